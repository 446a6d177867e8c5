// notabix-db check FILE [--password PW]: walks the whole file and prints every
// structural fault, one per line (exit 1), or "ok" (exit 0). A wrong password
// exits 2 before anything else is read.
#include <optional>

#include "engine/check.h"
#include "engine/database.h"
#include "engine/header.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runCheck(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "check", [&] {
    std::vector<std::string> args = argsIn;
    std::optional<std::string> password = takePassword(args);
    if (args.size() != 1) throw UsageError("usage: notabix-db check FILE [--password PW | --password-file PATH]");

    // Opening checks the header and the password first; any damage it meets
    // after that is one more fault, and the page walk still runs.
    std::vector<std::string> faults;
    try {
      jet::Database::open(args[0], password);
    } catch (const jet::FormatError& e) {
      faults.push_back(std::string("the database does not open: ") + e.what());
    }
    jet::Pager pager(jet::Vfs::platform().open(args[0], jet::OpenMode::ReadOnly), jet::kJet4PageSize);
    for (std::string& fault : jet::checkDatabase(pager)) faults.push_back(std::move(fault));

    if (faults.empty()) {
      out << "ok\n";
      return kExitOk;
    }
    for (const std::string& fault : faults) out << fault << "\n";
    return kExitFailure;
  });
}

const CommandRegistration registration({"check", "check FILE [--password PW | --password-file PATH]",
                                        "walk the whole file and list every structural fault",
                                        runCheck});

}  // namespace
}  // namespace notabix_db
