// notabix-db export FILE [--password PW]: the notes of table data as CSV on
// standard output (header 分类,标题,备注), in the table's physical order.
#include <sstream>

#include "engine/database.h"
#include "store/notes_csv.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runExport(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "export", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args);
    if (args.size() != 1) throw UsageError("usage: notabix-db export FILE [--password PW | --password-file PATH]");
    jet::Database db = jet::Database::open(args[0], password);
    const jet::TableDef& def = db.table(store::schema::kTable);
    std::vector<size_t> columns;
    for (const char* name : {store::schema::kCategory, store::schema::kTitle, store::schema::kRemark}) {
      auto pos = def.columnPosition(name);
      if (!pos) throw std::runtime_error(std::string("table data has no column ") + name);
      columns.push_back(*pos);
    }
    // Built whole first: a damaged row gives an error and no partial CSV.
    std::ostringstream csv;
    csv << store::formatCsvRecord({store::schema::kCategory, store::schema::kTitle, store::schema::kRemark});
    std::u16string text;
    db.scan(def, [&](const jet::RowView& row) {
      store::CsvRecord rec;
      for (size_t c : columns) rec.push_back(row.textInto(c, text) ? jet::toUtf8(text) : std::string());
      csv << store::formatCsvRecord(rec);
      return true;
    });
    out << csv.str();
    return kExitOk;
  });
}

const CommandRegistration registration({"export", "export FILE [--password PW | --password-file PATH]",
                                        "print the notes of table data as CSV (分类,标题,备注)", runExport});

}  // namespace
}  // namespace notabix_db
