#include "store/notes_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "engine/value.h"
#include "store/notes_schema.h"

namespace store {
namespace {

// A field longer than its limit (CsvReader::FieldLimit).
class FieldTooLong : public CsvError {
 public:
  using CsvError::CsvError;
};

}  // namespace

CsvReader::CsvReader(std::istream& in, std::string source, Limit limit)
    : in_(in), source_(std::move(source)), limit_(std::move(limit)) {}

bool CsvReader::fill() {
  if (at_ < buffer_.size()) return true;
  if (ended_) return false;
  buffer_.resize(kChunk);
  errno = 0;
  in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.resize(static_cast<size_t>(in_.gcount()));
  at_ = 0;
  if (in_.bad()) {
    const int error = errno;
    throw CsvError("cannot read " + source_ + (error ? ": " + std::generic_category().message(error) : ""));
  }
  if (buffer_.empty()) {
    ended_ = true;
    return false;
  }
  if (!bomChecked_) {
    // A leading BOM (as Notepad saves UTF-8) is no part of the first field.
    while (buffer_.size() < 3 && !in_.eof()) {
      char more[3];
      in_.read(more, static_cast<std::streamsize>(3 - buffer_.size()));
      buffer_.append(more, static_cast<size_t>(in_.gcount()));
      if (in_.bad()) throw CsvError("cannot read " + source_);
    }
    bomChecked_ = true;
    if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
    return fill();
  }
  return true;
}

int CsvReader::peek() { return fill() ? static_cast<unsigned char>(buffer_[at_]) : -1; }

CsvError CsvReader::fault(const std::string& what) const {
  std::string at = line_ == recordLine_ ? "" : " (on line " + std::to_string(line_) + ")";
  return CsvError("line " + std::to_string(recordLine_) + ": " + what + at);
}

void CsvReader::take(char c) {
  // UTF-16 code units: one per character, two for one outside the Basic
  // Multilingual Plane (a 4-byte UTF-8 sequence); continuation bytes none.
  const auto byte = static_cast<uint8_t>(c);
  if ((byte & 0xC0) != 0x80) fieldUnits_ += (byte & 0xF8) == 0xF0 ? 2 : 1;
  if (limit_ && fieldUnits_ > fieldLimit_.units)
    throw FieldTooLong("line " + std::to_string(recordLine_) + ": " + fieldLimit_.name + " holds at most " +
                   std::to_string(fieldLimit_.units) +
                   " UTF-16 code units (characters outside the Basic Multilingual Plane count as 2), this one "
                   "has more; nothing was imported");
  field_ += c;
}

void CsvReader::endField() {
  if (size_t bad = jet::findInvalidUtf8(field_); bad != std::string::npos) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(field_[bad])));
    throw CsvError("line " + std::to_string(recordLine_) + ": field " + std::to_string(record_.size() + 1) +
                   " is not valid UTF-8 text (byte " + byte + "); save the file as UTF-8");
  }
  record_.push_back(std::move(field_));
  field_.clear();
  startField();
}

void CsvReader::startField() {
  fieldStarted_ = afterQuote_ = false;
  fieldUnits_ = 0;
  if (limit_) fieldLimit_ = limit_(records_ + blankCount_, record_.size());
}

bool CsvReader::readRecord(CsvRecord& record, size_t& line, bool& blank) {
  record_.clear();
  startField();
  size_t quoteLine = line_;
  bool quoted = false;
  for (int c; (c = peek()) >= 0;) {
    ++at_;
    if (quoted) {
      if (c == '"') {
        if (peek() == '"') {
          ++at_;
          take('"');
          continue;
        }
        quoted = false;
        afterQuote_ = true;
        continue;
      }
      if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
      take(static_cast<char>(c));
      continue;
    }
    if (c == ',') {
      endField();
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && peek() == '\n') ++at_;
      line = recordLine_;
      blank = record_.empty() && !fieldStarted_ && !afterQuote_;
      if (!blank) endField();
      recordLine_ = ++line_;
      record = std::move(record_);
      return true;
    }
    if (afterQuote_) throw fault("text after the closing quote of a field");
    if (c == '"') {
      if (fieldStarted_) throw fault("a quote inside an unquoted field");
      quoted = true;
      fieldStarted_ = true;
      quoteLine = line_;
      continue;
    }
    take(static_cast<char>(c));
    fieldStarted_ = true;
  }
  if (quoted) {
    line_ = recordLine_;  // the fault is where the field opens, not at the end of the file
    throw fault(quoteLine == recordLine_ ? "a quoted field is not closed"
                                         : "the quoted field opened on line " + std::to_string(quoteLine) +
                                               " is not closed");
  }
  if (!fieldStarted_ && !afterQuote_ && record_.empty()) return false;
  endField();
  line = recordLine_;
  blank = false;
  record = std::move(record_);
  return true;
}

bool CsvReader::next(CsvRecord& record, size_t& line) {
  // Blank lines are records of one empty field only when a record follows
  // them; the record found after them waits its turn.
  if (held_) {
    if (blankCount_ > 0) {
      record = {std::string()};
      line = firstBlank_++;
      --blankCount_;
    } else {
      record = std::move(heldRecord_);
      line = heldLine_;
      held_ = false;
    }
    ++records_;
    return true;
  }
  bool blank = false;
  for (;;) {
    if (!readRecord(heldRecord_, heldLine_, blank)) return false;
    if (!blank) break;
    if (blankCount_++ == 0) firstBlank_ = heldLine_;
  }
  held_ = true;
  return next(record, line);
}

std::vector<CsvRecord> parseCsv(std::string_view text, std::vector<size_t>* lines) {
  std::istringstream in{std::string(text)};
  CsvReader reader(in, "the text");
  std::vector<CsvRecord> records;
  std::vector<size_t> starts;
  CsvRecord record;
  size_t line = 0;
  while (reader.next(record, line)) {
    records.push_back(std::move(record));
    starts.push_back(line);
  }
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

std::vector<NoteFields> parseNotesCsv(std::istream& in, const std::string& source) {
  const CsvRecord& header = notesCsvHeader();
  auto headerMissing = [] {
    return CsvError(std::string("the CSV must begin with the header ") + schema::kCategory + "," + schema::kTitle +
                    "," + schema::kRemark);
  };
  // Every field is refused as soon as it outgrows its column, so a huge one
  // costs no more memory than its limit; the header's fields are no longer
  // than its names, and a field past the third no longer than a remark.
  size_t headerUnits = 0;
  for (const std::string& name : header) headerUnits = std::max(headerUnits, jet::toUtf16(name).size());
  CsvReader reader(in, source, [&](size_t record, size_t field) -> CsvReader::FieldLimit {
    if (record == 0) return {headerUnits, "the header"};
    if (field == 0) return {schema::kCategoryCharacters, schema::kCategory};
    if (field == 1) return {schema::kTitleCharacters, schema::kTitle};
    if (field == 2) return {schema::kRemarkCharacters, schema::kRemark};
    return {schema::kRemarkCharacters, "field " + std::to_string(field + 1)};
  });
  CsvRecord record;
  size_t line = 0;
  try {
    if (!reader.next(record, line) || record != header) throw headerMissing();
  } catch (const FieldTooLong&) {
    throw headerMissing();
  }
  std::vector<NoteFields> notes;
  while (reader.next(record, line)) {
    if (record.size() != 3)
      throw CsvError("line " + std::to_string(line) + " has " + std::to_string(record.size()) +
                     (record.size() == 1 ? " field" : " fields") + ", not 3; nothing was imported");
    notes.push_back({jet::toUtf16(record[0]), jet::toUtf16(record[1]), jet::toUtf16(record[2])});
  }
  return notes;
}

std::vector<NoteFields> parseNotesCsv(std::string_view text) {
  std::istringstream in{std::string(text)};
  return parseNotesCsv(in, "the text");
}

CsvRecord notesCsvRecord(const NoteFields& note) {
  return {jet::toUtf8(note.category), jet::toUtf8(note.title), jet::toUtf8(note.remark)};
}

}  // namespace store
