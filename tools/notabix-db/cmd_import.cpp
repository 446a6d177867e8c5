// notabix-db import FILE [--password PW] [--from CSV]: adds the notes of a
// CSV file (store/notes_csv.h; standard input without --from). The header is
// checked before the database is opened; then each note is read, checked (a
// field too long for its column is refused at once, naming its line and the
// limit) and written as it comes, all in one transaction that may spill to
// the file (engine/pager.h), so memory stays bounded at any size: all of the
// notes go in, or after any faulty record, failure or crash none, so an
// import can simply be run again.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "store/note_store.h"
#include "store/notes_csv.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runImport(const Invocation& run) {
  auto from = run.values.find("--from");
  if (run.passwordFromStandardInput && from == run.values.end())
    throw UsageError("with --password-file - the CSV cannot come from standard input too: name it with --from");
  std::ifstream file;
  std::istream* in = &std::cin;
  std::string source = "standard input";
  if (from != run.values.end()) {
    const std::string& path = from->second;
    std::error_code failed;
    if (std::filesystem::is_directory(path, failed))
      throw std::runtime_error("cannot read \"" + path + "\": it is a folder, not a CSV file");
    file.open(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read \"" + path + "\": " + std::generic_category().message(errno));
    in = &file;
    source = "\"" + path + "\"";
  }
  store::NotesCsvReader notes(*in, source);
  size_t added = run.openStore().addAll([&](store::NoteFields& note) { return notes.next(note); });
  run.out << "imported " << added << " records\n";
  return kExitOk;
}

}  // namespace notabix_db
