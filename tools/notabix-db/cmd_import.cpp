// notabix-db import FILE [--password PW] [--from CSV]: adds the notes of a
// CSV file (store/notes_csv.h; standard input without --from). Every record
// is checked before the first is written, as the file is read (a field too
// long for its column is refused at once, naming its line and the limit);
// the notes then go in in one transaction: all of them, or after any failure
// or crash none, so an import can simply be run again.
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
  // Read as it goes: a field longer than its column takes is refused as
  // soon as it passes the limit, before the rest of the input is read.
  std::vector<store::NoteFields> notes;
  if (from != run.values.end()) {
    const std::string& path = from->second;
    std::error_code failed;
    if (std::filesystem::is_directory(path, failed))
      throw std::runtime_error("cannot read \"" + path + "\": it is a folder, not a CSV file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read \"" + path + "\": " + std::generic_category().message(errno));
    notes = store::parseNotesCsv(in, "\"" + path + "\"");
  } else {
    notes = store::parseNotesCsv(std::cin, "standard input");
  }
  size_t added = run.openStore().addAll(notes);
  run.out << "imported " << added << " records\n";
  return kExitOk;
}

}  // namespace notabix_db
