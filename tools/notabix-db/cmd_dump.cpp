// notabix-db dump FILE [--password PW]: the whole database as JSON on stdout.
// Without a password option the password setting is used, as by every other
// command; --password "" means none.
#include <optional>
#include <sstream>

#include "engine/database.h"
#include "tools/notabix-db/command.h"
#include "tools/notabix-db/dump_json.h"

namespace notabix_db {
namespace {

int runDump(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "dump", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args);
    if (args.size() != 1) throw UsageError("usage: notabix-db dump FILE [--password PW | --password-file PATH]");
    jet::Database db = openDatabase(args[0], password, err, "dump");
    // Built whole first, so a damaged row gives an error and no partial JSON.
    std::ostringstream json;
    writeDatabaseJson(db, json);
    out << json.str();
    return kExitOk;
  });
}

const CommandRegistration registration({"dump", "dump FILE [--password PW | --password-file PATH]",
                                        "print the header, the user tables and all their rows as JSON",
                                        runDump});

}  // namespace
}  // namespace notabix_db
