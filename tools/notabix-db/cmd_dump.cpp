// notabix-db dump FILE [--password PW] [--show-password]: the whole database
// as JSON on stdout. Without a password option the password setting is used,
// as by every other command; --password "" means none. The JSON says whether
// the file has a password ("passwordSet"); the password itself ("password")
// only with --show-password, so that a dump saved to a file or pasted into a
// report does not carry it.
#include <optional>
#include <sstream>

#include "engine/database.h"
#include "tools/notabix-db/command.h"
#include "tools/notabix-db/dump_json.h"

namespace notabix_db {
namespace {

constexpr char kUsage[] = "dump FILE [--password PW | --password-file PATH] [--show-password]";

int runDump(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "dump", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args);
    const bool showPassword = std::erase(args, std::string("--show-password")) > 0;
    if (args.size() != 1) throw UsageError(std::string("usage: notabix-db ") + kUsage);
    jet::Database db = openDatabase(args[0], password, err, "dump");
    // Built whole first, so a damaged row gives an error and no partial JSON.
    std::ostringstream json;
    writeDatabaseJson(db, json, showPassword);
    out << json.str();
    return kExitOk;
  });
}

const CommandRegistration registration({"dump", kUsage,
                                        "print the header (whether a password is set; the password itself "
                                        "with --show-password), the user tables and all their rows as JSON",
                                        runDump});

}  // namespace
}  // namespace notabix_db
