// notabix-db create FILE [--password PW]: a new, empty notes database (the
// notes table of store/notes_schema.h). An existing file is never replaced.
#include "store/note_store.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runCreate(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "create", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args);
    if (args.size() != 1) throw UsageError("usage: notabix-db create FILE [--password PW | --password-file PATH]");
    store::NoteStore::create(args[0], password, noticePrinter(err, "create"));
    out << "created " << args[0] << "\n";
    return kExitOk;
  });
}

const CommandRegistration registration({"create", "create FILE [--password PW | --password-file PATH]",
                                        std::string("make a new, empty notes database (table ") +
                                            store::schema::kTable + ")",
                                        runCreate});

}  // namespace
}  // namespace notabix_db
