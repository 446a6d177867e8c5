#include "store/notes_csv.h"

#include "engine/value.h"
#include "store/notes_schema.h"

namespace store {

std::vector<CsvRecord> parseCsv(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  size_t line = 1, i = 0;
  bool quoted = false, fieldStarted = false, afterQuote = false;
  auto endField = [&] {
    record.push_back(std::move(field));
    field.clear();
    fieldStarted = false;
    afterQuote = false;
  };
  auto endRecord = [&] {
    endField();
    records.push_back(std::move(record));
    record.clear();
  };
  while (i < text.size()) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
        afterQuote = true;
        ++i;
        continue;
      }
      if (c == '\n') ++line;
      field += c;
      ++i;
      continue;
    }
    if (c == ',') {
      endField();
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      endRecord();
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      ++line;
      continue;
    }
    if (afterQuote)
      throw CsvError("line " + std::to_string(line) + ": text after the closing quote of a field");
    if (c == '"') {
      if (fieldStarted)
        throw CsvError("line " + std::to_string(line) + ": a quote inside an unquoted field");
      quoted = true;
      fieldStarted = true;
      ++i;
      continue;
    }
    field += c;
    fieldStarted = true;
    ++i;
  }
  if (quoted) throw CsvError("line " + std::to_string(line) + ": a quoted field is not closed");
  if (fieldStarted || afterQuote || !record.empty()) endRecord();
  return records;
}

std::string formatCsvRecord(const CsvRecord& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string& f = fields[i];
    bool quote = f.find_first_of(",\"\r\n") != std::string::npos ||
                 (!f.empty() && (f.front() == ' ' || f.back() == ' '));
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
  return out;
}

const CsvRecord& notesCsvHeader() {
  static const CsvRecord header{schema::kCategory, schema::kTitle, schema::kRemark};
  return header;
}

std::vector<NoteFields> parseNotesCsv(std::string_view text) {
  std::vector<CsvRecord> records = parseCsv(text);
  if (records.empty() || records.front() != notesCsvHeader())
    throw CsvError(std::string("the CSV must begin with the header ") + schema::kCategory + "," + schema::kTitle +
                   "," + schema::kRemark);
  std::vector<NoteFields> notes;
  notes.reserve(records.size() - 1);
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.size() != 3)
      throw CsvError("record " + std::to_string(r) + " has " + std::to_string(record.size()) +
                     " fields, not 3; nothing was imported");
    notes.push_back({jet::toUtf16(record[0]), jet::toUtf16(record[1]), jet::toUtf16(record[2])});
  }
  return notes;
}

CsvRecord notesCsvRecord(const NoteFields& note) {
  return {jet::toUtf8(note.category), jet::toUtf8(note.title), jet::toUtf8(note.remark)};
}

}  // namespace store
