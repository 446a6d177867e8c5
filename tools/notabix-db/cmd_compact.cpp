// notabix-db compact FILE [--password PW]: rewrites the database in place with
// no free space inside (every table with its rows, record numbers,
// auto-number and password); a damaged file is refused and left unchanged.
// Compaction keeps whole databases, not only notes, so it runs on the
// database handle rather than through the note store.
#include "engine/database.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runCompact(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "compact", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args);
    if (args.size() != 1) throw UsageError("usage: notabix-db compact FILE [--password PW | --password-file PATH]");
    jet::CompactResult r = openDatabase(args[0], password, err, "compact", jet::Access::ReadWrite).compact();
    out << "compacted " << args[0] << ": " << r.tables << " tables, " << r.rows << " rows in user tables, "
        << r.bytesBefore << " -> " << r.bytesAfter << " bytes\n";
    return kExitOk;
  });
}

const CommandRegistration registration({"compact", "compact FILE [--password PW | --password-file PATH]",
                                        "rewrite the database in place without free space", runCompact});

}  // namespace
}  // namespace notabix_db
