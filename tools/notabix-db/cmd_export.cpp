// notabix-db export FILE [--password PW]: the notes as CSV on standard output
// (store/notes_csv.h), in the table's physical order.
#include "store/note_store.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runExport(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "export", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args);
    if (args.size() != 1) throw UsageError("usage: notabix-db export FILE [--password PW | --password-file PATH]");
    out << openStore(args[0], password, err, "export").exportCsv();
    return kExitOk;
  });
}

const CommandRegistration registration({"export", "export FILE [--password PW | --password-file PATH]",
                                        std::string("print the notes of table ") + store::schema::kTable +
                                            " as CSV (" + store::schema::kCategory + "," + store::schema::kTitle +
                                            "," + store::schema::kRemark + ")",
                                        runExport});

}  // namespace
}  // namespace notabix_db
