#include "store/notes_csv.h"

#include <cstdint>
#include <cstdio>
#include <tuple>

#include "engine/value.h"
#include "store/notes_schema.h"

namespace store {

std::vector<CsvRecord> parseCsv(std::string_view text, std::vector<size_t>* lines) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  std::vector<size_t> starts;
  CsvRecord record;
  std::string field;
  // line: where the parser is; recordLine: where the current record began;
  // quoteLine: where the open quoted field began.
  size_t line = 1, recordLine = 1, quoteLine = 1, i = 0;
  // Blank lines seen since the last record: records only if one follows.
  std::vector<size_t> blankLines;
  bool quoted = false, fieldStarted = false, afterQuote = false;
  auto fault = [&](const std::string& what) {
    std::string at = line == recordLine ? "" : " (on line " + std::to_string(line) + ")";
    return CsvError("line " + std::to_string(recordLine) + ": " + what + at);
  };
  auto endField = [&] {
    if (size_t bad = jet::findInvalidUtf8(field); bad != std::string::npos) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(field[bad])));
      throw CsvError("line " + std::to_string(recordLine) + ": field " + std::to_string(record.size() + 1) +
                     " is not valid UTF-8 text (byte " + byte + "); save the file as UTF-8");
    }
    record.push_back(std::move(field));
    field.clear();
    fieldStarted = false;
    afterQuote = false;
  };
  auto endRecord = [&] {
    endField();
    for (size_t blank : blankLines) {
      records.push_back({std::string()});
      starts.push_back(blank);
    }
    blankLines.clear();
    records.push_back(std::move(record));
    starts.push_back(recordLine);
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
      if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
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
      if (record.empty() && !fieldStarted && !afterQuote) blankLines.push_back(line);
      else endRecord();
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      recordLine = ++line;
      continue;
    }
    if (afterQuote) throw fault("text after the closing quote of a field");
    if (c == '"') {
      if (fieldStarted) throw fault("a quote inside an unquoted field");
      quoted = true;
      fieldStarted = true;
      quoteLine = line;
      ++i;
      continue;
    }
    field += c;
    fieldStarted = true;
    ++i;
  }
  if (quoted) {
    line = recordLine;  // the fault is where the field opens, not at the end of the file
    throw fault(quoteLine == recordLine ? "a quoted field is not closed"
                                        : "the quoted field opened on line " + std::to_string(quoteLine) +
                                              " is not closed");
  }
  if (fieldStarted || afterQuote || !record.empty()) endRecord();
  if (lines) *lines = std::move(starts);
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
  std::vector<size_t> lines;
  std::vector<CsvRecord> records = parseCsv(text, &lines);
  if (records.empty() || records.front() != notesCsvHeader())
    throw CsvError(std::string("the CSV must begin with the header ") + schema::kCategory + "," + schema::kTitle +
                   "," + schema::kRemark);
  std::vector<NoteFields> notes;
  notes.reserve(records.size() - 1);
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.size() != 3)
      throw CsvError("line " + std::to_string(lines[r]) + " has " + std::to_string(record.size()) +
                     (record.size() == 1 ? " field" : " fields") + ", not 3; nothing was imported");
    NoteFields note{jet::toUtf16(record[0]), jet::toUtf16(record[1]), jet::toUtf16(record[2])};
    // Checked here, where the line is known, rather than by the store, which
    // would name the note but not where it is in the file.
    for (auto [name, text, limit] : {std::tuple{schema::kCategory, &note.category, schema::kCategoryCharacters},
                                     std::tuple{schema::kTitle, &note.title, schema::kTitleCharacters}}) {
      if (text->size() > limit)
        throw CsvError("line " + std::to_string(lines[r]) + ": " + name + " holds at most " + std::to_string(limit) +
                       " UTF-16 code units (characters outside the Basic Multilingual Plane count as 2), this one "
                       "has " + std::to_string(text->size()) + "; nothing was imported");
    }
    notes.push_back(std::move(note));
  }
  return notes;
}

CsvRecord notesCsvRecord(const NoteFields& note) {
  return {jet::toUtf8(note.category), jet::toUtf8(note.title), jet::toUtf8(note.remark)};
}

}  // namespace store
