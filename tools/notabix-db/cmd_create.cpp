// notabix-db create FILE [--password PW]: a new, empty notes database with
// the notes table of store/notes_schema.h. An existing file is never replaced.
#include "engine/create.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runCreate(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "create", [&] {
    std::vector<std::string> args = argsIn;
    jet::CreateOptions options;
    options.password = takePasswordOrDefault(args);
    if (args.size() != 1) throw UsageError("usage: notabix-db create FILE [--password PW | --password-file PATH]");
    jet::createDatabase(jet::Vfs::platform(), args[0], store::schema::notesTable(), options);
    out << "created " << args[0] << "\n";
    return kExitOk;
  });
}

const CommandRegistration registration({"create", "create FILE [--password PW | --password-file PATH]",
                                        "make a new, empty notes database (table data)", runCreate});

}  // namespace
}  // namespace notabix_db
