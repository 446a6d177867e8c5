// notabix-db compact FILE [--password PW]: rewrites the database in place with
// no free space inside (same rows, record numbers, auto-number and password).
#include "engine/compact.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runCompact(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "compact", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args);
    if (args.size() != 1) throw UsageError("usage: notabix-db compact FILE [--password PW | --password-file PATH]");
    jet::CompactResult r = jet::compactDatabase(jet::Vfs::platform(), args[0], password);
    out << "compacted " << args[0] << ": " << r.rows << " rows, " << r.bytesBefore << " -> " << r.bytesAfter
        << " bytes\n";
    return kExitOk;
  });
}

const CommandRegistration registration({"compact", "compact FILE [--password PW | --password-file PATH]",
                                        "rewrite the database in place without free space", runCompact});

}  // namespace
}  // namespace notabix_db
