// notabix-db delete FILE (--id N | --all) [--password PW]: deletes note N, or
// every note.
#include <charconv>

#include "store/note_store.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runDelete(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "delete", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args), id;
    bool all = std::erase(args, std::string("--all")) > 0;
    bool one = takeOption(args, "--id", id);
    if (one == all || args.size() != 1)
      throw UsageError("usage: notabix-db delete FILE (--id N | --all) [--password PW | --password-file PATH]");
    if (all) {
      openStore(args[0], password, err, "delete").removeAll();
      out << "deleted every record\n";
      return kExitOk;
    }
    int64_t number = 0;
    auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), number);
    if (ec != std::errc() || end != id.data() + id.size() || number < 1 || number > INT32_MAX)
      throw UsageError("--id takes a record number from 1 to 2147483647, not \"" + id + "\"");
    if (!openStore(args[0], password, err, "delete").remove(number)) {
      err << "notabix-db delete: there is no record " << number << "\n";
      return kExitFailure;
    }
    out << "deleted record " << number << "\n";
    return kExitOk;
  });
}

const CommandRegistration registration({"delete", "delete FILE (--id N | --all) [--password PW | --password-file PATH]",
                                        std::string("delete one note, or every note, of table ") + store::schema::kTable,
                                        runDelete});

}  // namespace
}  // namespace notabix_db
