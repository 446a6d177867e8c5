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
#include "store/notes_schema.h"
#include "store/notes_csv.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runImport(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "import", [&] {
    std::vector<std::string> args = argsIn;
    bool passwordFromStandardInput = false;
    std::string password = takePasswordOrDefault(args, &passwordFromStandardInput), from;
    bool fromFile = takeOption(args, "--from", from);
    if (args.size() != 1)
      throw UsageError("usage: notabix-db import FILE [--password PW | --password-file PATH] [--from CSV]");
    if (passwordFromStandardInput && !fromFile)
      throw UsageError("with --password-file - the CSV cannot come from standard input too: name it with --from");
    // Read as it goes: a field longer than its column takes is refused as
    // soon as it passes the limit, before the rest of the input is read.
    std::vector<store::NoteFields> notes;
    if (fromFile) {
      std::error_code failed;
      if (std::filesystem::is_directory(from, failed))
        throw std::runtime_error("cannot read \"" + from + "\": it is a folder, not a CSV file");
      std::ifstream in(from, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read \"" + from + "\": " + std::generic_category().message(errno));
      notes = store::parseNotesCsv(in, "\"" + from + "\"");
    } else {
      notes = store::parseNotesCsv(std::cin, "standard input");
    }
    size_t added = openStore(args[0], password, err, "import").addAll(notes);
    out << "imported " << added << " records\n";
    return kExitOk;
  });
}

const CommandRegistration registration({"import", "import FILE [--password PW | --password-file PATH] [--from CSV]",
                                        std::string("add the notes of a CSV file (") + store::schema::kCategory +
                                            "," + store::schema::kTitle + "," + store::schema::kRemark +
                                            ") to table " + store::schema::kTable,
                                        runImport});

}  // namespace
}  // namespace notabix_db
