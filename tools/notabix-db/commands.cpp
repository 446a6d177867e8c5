// The table of notabix-db's commands, in name order (the order of the usage
// text). Each command's work is in its cmd_*.cpp.
#include "store/backups.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

using Takes = Option::Takes;
namespace schema = store::schema;

// "category,title,remark": the columns of a notes CSV file.
const std::string kCsvColumns = std::string(schema::kCategory) + "," + schema::kTitle + "," + schema::kRemark;

}  // namespace

// Builds the table once, on the first call, as a function-local static, so the returned reference
// stays valid until the program exits, and every later call and findCommand see the same rows.
const std::vector<Command>& commands() {
  // Rows stay in name order, as command.h promises and the usage text follows, so a new command
  // goes in its alphabetical place. An option written as {"--id"} takes a value and is optional,
  // because requiredValue is empty. Only restore's --from and update's --id are required, and they
  // name their values COPY and N. Delete lists --all and --id but marks neither required. Update's
  // three field options are Takes::Text, so a value that is not UTF-8 is refused. Usage strings
  // take the table name from the schema and the last copy's number from store::kBackupCount.
  static const std::vector<Command> all{
      {"backups", "backups FILE [--password PW | --password-file PATH]",
       "list the copies kept beside FILE (FILE.bak1, the newest, to FILE.bak" + std::to_string(store::kBackupCount) +
           "): when made, notes, size, check (exit 1 when one fails it)",
       {}, runBackups},
      {"check", "check FILE [--password PW | --password-file PATH]",
       "walk the whole file and list every structural fault (exit 1) and note (exit 0), and the notes a repair would lose",
       {}, runCheck},
      {"compact", "compact FILE [--password PW | --password-file PATH]",
       "rewrite the database in place without free space; repair a damaged one "
       "(exit 3 when rows could not be read)",
       {}, runCompact},
      {"create", "create FILE [--password PW | --password-file PATH]",
       std::string("make a new, empty notes database (table ") + schema::kTable + ")", {}, runCreate},
      {"delete", "delete FILE (--id N | --all) [--password PW | --password-file PATH]",
       std::string("delete one note, or every note, of table ") + schema::kTable,
       {{"--all", Takes::Nothing}, {"--id"}}, runDelete},
      {"dump", "dump FILE [--password PW | --password-file PATH] [--show-password]",
       "print the header (whether a password is set; the password itself "
       "with --show-password), the user tables and all their rows as JSON; "
       "exit 3 when rows the file lists could not be read (stderr names them)",
       {{"--show-password", Takes::Nothing}}, runDump},
      {"export", "export FILE [--password PW | --password-file PATH]",
       std::string("print the notes of table ") + schema::kTable + " as CSV (" + kCsvColumns +
           "); exit 3 when notes the file lists could not be read (stderr names them)",
       {}, runExport},
      {"import", "import FILE [--password PW | --password-file PATH] [--from CSV]",
       "add the notes of a CSV file (" + kCsvColumns + ") to table " + schema::kTable, {{"--from"}}, runImport},
      {"restore", "restore FILE --from COPY [--password PW | --password-file PATH]",
       "put COPY back as FILE, keeping FILE as it was as a copy first (close the program first)",
       {{"--from", Takes::Value, "COPY"}}, runRestore},
      {"update", "update FILE --id N [--category T] [--title T] [--remark T] [--password PW | --password-file PATH]",
       std::string("change fields of one note of table ") + schema::kTable,
       {{"--id", Takes::Value, "N"}, {"--category", Takes::Text}, {"--title", Takes::Text}, {"--remark", Takes::Text}},
       runUpdate},
  };
  return all;
}

}  // namespace notabix_db
