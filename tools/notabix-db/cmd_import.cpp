// notabix-db import FILE [--password PW] [--from CSV]: adds the notes of a
// CSV file (header 分类,标题,备注; standard input without --from) to table
// data. Every record is checked before the first is written; the rows then go
// in in one transaction: all of them, or after any failure or crash none, so
// an import can simply be run again.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "store/notes_csv.h"
#include "store/notes_schema.h"
#include "engine/write_database.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int runImport(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "import", [&] {
    std::vector<std::string> args = argsIn;
    bool passwordFromStandardInput = false;
    std::string password = takePasswordOrDefault(args, &passwordFromStandardInput), from;
    bool fromFile = takeOption(args, "--from", from);
    if (args.size() != 1)
      throw UsageError("usage: notabix-db import FILE [--password PW | --password-file PATH] [--from CSV]");
    if (passwordFromStandardInput && !fromFile)
      throw UsageError("with --password-file - the CSV cannot come from standard input too: name it with --from");
    std::string text;
    if (fromFile) {
      std::ifstream in(from, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read \"" + from + "\"");
      text.assign(std::istreambuf_iterator<char>(in), {});
    } else {
      std::ostringstream buffer;
      buffer << std::cin.rdbuf();
      text = buffer.str();
    }
    std::vector<size_t> lines;
    std::vector<store::CsvRecord> records = store::parseCsv(text, &lines);
    const store::CsvRecord header{store::schema::kCategory, store::schema::kTitle, store::schema::kRemark};
    if (records.empty() || records.front() != header)
      throw std::runtime_error("the CSV must begin with the header 分类,标题,备注");

    jet::WritableDatabase db = jet::WritableDatabase::open(args[0], password);
    const jet::TableDef& def = db.writer(store::schema::kTable).definition();
    std::vector<size_t> columns;
    for (const std::string& name : header) {
      auto pos = def.columnPosition(name);
      if (!pos) throw std::runtime_error("table data has no column " + name);
      columns.push_back(*pos);
    }
    std::vector<std::vector<jet::Value>> rows;
    for (size_t r = 1; r < records.size(); ++r) {
      const store::CsvRecord& rec = records[r];
      const std::string line = "line " + std::to_string(lines[r]);
      if (rec.size() != 3)
        throw std::runtime_error(line + " has " + std::to_string(rec.size()) +
                                 (rec.size() == 1 ? " field" : " fields") + ", not 3; nothing was imported");
      std::vector<jet::Value> row(def.columns.size());
      for (size_t f = 0; f < 3; ++f) {
        const jet::Column& col = def.columns[columns[f]];
        std::u16string value = jet::toUtf16(rec[f]);
        if (col.type() == jet::ColumnType::Text && value.size() * 2 > col.size)
          throw std::runtime_error(line + ": " + col.name + " holds at most " + std::to_string(col.size / 2) +
                                   " UTF-16 code units (characters outside the Basic Multilingual Plane count "
                                   "as 2), this one has " + std::to_string(value.size()) + "; nothing was imported");
        row[columns[f]] = std::move(value);
      }
      rows.push_back(std::move(row));
    }
    db.insertAll(store::schema::kTable, rows);
    out << "imported " << rows.size() << " records\n";
    return kExitOk;
  });
}

const CommandRegistration registration({"import", "import FILE [--password PW | --password-file PATH] [--from CSV]",
                                        "add the notes of a CSV file (分类,标题,备注) to table data",
                                        runImport});

}  // namespace
}  // namespace notabix_db
