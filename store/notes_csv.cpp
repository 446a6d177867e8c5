/*
 * Reads and writes the notes as CSV. CsvReader pulls the stream in chunks and splits it into
 * records, run by run. It tracks line numbers for its messages, checks each field's UTF-16 length
 * against a per-field limit, and checks UTF-8 when a field ends; next() holds back blank lines
 * until a record follows them. NotesCsvReader adds the notes' limits, requires the header first,
 * then hands out three-field notes as UTF-16. NotesCsvWriter buffers the header and records and
 * writes them to the stream once the buffer reaches a chunk, and at finish(), which must come last
 * or the tail is lost.
 */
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

// True while an unread byte is in buffer_; it reads again only once at_ has passed the end. On the
// first chunk it tops the buffer up to 3 bytes, skips a BOM and recurses, so a file holding only a
// BOM reads as ended.
bool CsvReader::fill() {
  if (at_ < buffer_.size()) return true;
  if (ended_) return false;
  buffer_.resize(kChunk);
  // Cleared so that a failed read names a system error only when this read set one.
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

// The byte as 0..255, or -1 at the end, so a byte such as 0xFF is never taken for the end.
int CsvReader::peek() { return fill() ? static_cast<unsigned char>(buffer_[at_]) : -1; }

CsvError CsvReader::fault(const std::string& what) const {
  std::string at = line_ == recordLine_ ? "" : " (on line " + std::to_string(line_) + ")";
  return CsvError("line " + std::to_string(recordLine_) + ": " + what + at);
}

// A byte counts 1 unless it is a continuation, and a 4-byte lead counts 2: "é" (C3 A9) is 1 unit.
// The check runs before the run is appended, so an overlong field never grows past its limit.
void CsvReader::take(std::string_view run) {
  // UTF-16 code units: one per character, two for one outside the Basic
  // Multilingual Plane (a 4-byte UTF-8 sequence); continuation bytes none.
  if (limit_) {
    for (char c : run) {
      const auto byte = static_cast<uint8_t>(c);
      fieldUnits_ += ((byte & 0xC0) != 0x80) + ((byte & 0xF8) == 0xF0);
    }
  }
  if (limit_ && fieldUnits_ > fieldLimit_.units)
    throw FieldTooLong("line " + std::to_string(recordLine_) + ": " + fieldLimit_.name + " holds at most " +
                   std::to_string(fieldLimit_.units) +
                   " UTF-16 code units (characters outside the Basic Multilingual Plane count as 2), this one "
                   "has more; nothing was imported");
  field_.append(run);
}

// UTF-8 is checked on the whole field, since a chunk boundary can split a sequence between runs;
// the field is numbered from 1.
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

// The limit is chosen by the record's index (records handed out plus blank lines held back) and
// the field's position.
void CsvReader::startField() {
  fieldStarted_ = afterQuote_ = false;
  fieldUnits_ = 0;
  if (limit_) fieldLimit_ = limit_(records_ + blankCount_, record_.size());
}

// False when the input ends with nothing begun. `blank` is set only for a line with no text and no
// quotes, so a line holding just "" is a record of one empty field.
bool CsvReader::readRecord(CsvRecord& record, size_t& line, bool& blank) {
  record_.clear();
  startField();
  size_t quoteLine = line_;
  bool quoted = false;
  // Run by run: everything up to the next character that means something
  // (a quote, a comma, a line end) is copied at once; a run that reaches the
  // end of the chunk goes on in the next one.
  while (fill()) {
    const std::string_view rest = std::string_view(buffer_).substr(at_);
    // Inside quotes a comma is text; line ends still stop the run, so that they are counted.
    const size_t stop = rest.find_first_of(quoted ? std::string_view("\"\r\n") : std::string_view(",\"\r\n"));
    const std::string_view run = rest.substr(0, stop);
    // Unquoted text after a closing quote, as in "a"b, is refused.
    if (!quoted && !run.empty()) {
      if (afterQuote_) throw fault("text after the closing quote of a field");
      fieldStarted_ = true;
    }
    take(run);
    if (stop == std::string_view::npos) {
      at_ = buffer_.size();
      continue;
    }
    const char c = rest[stop];
    at_ += stop + 1;
    if (quoted) {
      if (c == '"') {
        if (peek() == '"') {
          ++at_;
          take("\"");
          continue;
        }
        quoted = false;
        afterQuote_ = true;
        continue;
      }
      take(std::string_view(&c, 1));
      // Line ends inside quotes stay in the field. A "\r\n" pair counts once, at its '\n'; a lone
      // '\r' or '\n' counts itself.
      if (c == '\n' || peek() != '\n') ++line_;
      continue;
    }
    if (c == ',') {
      endField();
      continue;
    }
    if (c == '\r' || c == '\n') {
      // "\r\n" ends the record as one line end.
      if (c == '\r' && peek() == '\n') ++at_;
      line = recordLine_;
      blank = record_.empty() && !fieldStarted_ && !afterQuote_;
      if (!blank) endField();
      recordLine_ = ++line_;
      record = std::move(record_);
      return true;
    }
    // A quote opens a quoted field only at the field's start.
    if (afterQuote_) throw fault("text after the closing quote of a field");
    if (fieldStarted_) throw fault("a quote inside an unquoted field");
    quoted = true;
    fieldStarted_ = true;
    quoteLine = line_;
  }
  if (quoted) {
    // Set back so fault() reports the record's line alone.
    line_ = recordLine_;  // the fault is where the field opens, not at the end of the file
    throw fault(quoteLine == recordLine_ ? "a quoted field is not closed"
                                         : "the quoted field opened on line " + std::to_string(quoteLine) +
                                               " is not closed");
  }
  // A final line end gives no extra empty record; a last line without one is still a record.
  if (!fieldStarted_ && !afterQuote_ && record_.empty()) return false;
  endField();
  line = recordLine_;
  blank = false;
  record = std::move(record_);
  return true;
}

// Blank lines before a record come out first, each as one empty field with its own line number,
// then the record itself. "a\n\n\nb" gives a, "", "", b, while "a\n\n" gives only a: blank lines
// at the end are dropped.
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

// `lines`, when given, receives the line each record began on.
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

namespace {

// Quoted when the field holds a comma, quote or line end, or begins or ends with a space. Inside,
// each quote is doubled: say "hi" becomes "say ""hi""".
void appendCsvField(std::string& out, std::string_view field) {
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) {
    out += field;
    return;
  }
  out += '"';
  // Each run up to a quote at once, the quote doubled.
  for (size_t from = 0;;) {
    const size_t quoteAt = field.find('"', from);
    // With no quote left, the count is npos and substr takes the rest.
    out += field.substr(from, quoteAt - from);
    if (quoteAt == std::string_view::npos) break;
    out += "\"\"";
    from = quoteAt + 1;
  }
  out += '"';
}

}  // namespace

void appendCsvRecord(std::string& out, std::span<const std::string_view> fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    appendCsvField(out, fields[i]);
  }
  // Every record ends with "\r\n", the last one included.
  out += "\r\n";
}

std::string formatCsvRecord(const CsvRecord& fields) {
  std::string out;
  const std::vector<std::string_view> views(fields.begin(), fields.end());
  appendCsvRecord(out, views);
  return out;
}

const CsvRecord& notesCsvHeader() {
  static const CsvRecord header{schema::kCategory, schema::kTitle, schema::kRemark};
  return header;
}

namespace {

// Every field is refused as soon as it outgrows its column, so a huge one
// costs no more memory than its limit; the header's fields are no longer
// than its names, and a field past the third no longer than a remark.
CsvReader::Limit notesFieldLimit() {
  // The longest header name in UTF-16 units: any longer header field cannot match, so the limit
  // stops it early.
  size_t headerUnits = 0;
  for (const std::string& name : notesCsvHeader()) headerUnits = std::max(headerUnits, jet::toUtf16(name).size());
  return [headerUnits](size_t record, size_t field) -> CsvReader::FieldLimit {
    if (record == 0) return {headerUnits, "the header"};
    if (field == 0) return {schema::kCategoryCharacters, schema::kCategory};
    if (field == 1) return {schema::kTitleCharacters, schema::kTitle};
    if (field == 2) return {schema::kRemarkCharacters, schema::kRemark};
    // Fields past the third are bounded like a remark, so a record with too many fields is still
    // refused at the count check without first growing without bound.
    return {schema::kRemarkCharacters, "field " + std::to_string(field + 1)};
  };
}

}  // namespace

NotesCsvReader::NotesCsvReader(std::istream& in, const std::string& source)
    : reader_(in, source, notesFieldLimit()) {
  auto headerMissing = [] {
    return CsvError(std::string("the CSV must begin with the header ") + schema::kCategory + "," + schema::kTitle +
                    "," + schema::kRemark);
  };
  size_t line = 0;
  try {
    if (!reader_.next(record_, line) || record_ != notesCsvHeader()) throw headerMissing();
  } catch (const FieldTooLong&) {
    throw headerMissing();
  }
}

bool NotesCsvReader::next(NoteFields& note) {
  size_t line = 0;
  if (!reader_.next(record_, line)) return false;
  // A blank line between notes arrives as one empty field and is refused here as "1 field".
  if (record_.size() != 3)
    throw CsvError("line " + std::to_string(line) + " has " + std::to_string(record_.size()) +
                   (record_.size() == 1 ? " field" : " fields") + ", not 3; nothing was imported");
  jet::assignUtf16(note.category, record_[0]);
  jet::assignUtf16(note.title, record_[1]);
  jet::assignUtf16(note.remark, record_[2]);
  return true;
}

std::vector<NoteFields> parseNotesCsv(std::istream& in, const std::string& source) {
  NotesCsvReader reader(in, source);
  std::vector<NoteFields> notes;
  // The note is reused each round and copied into the vector.
  for (NoteFields note; reader.next(note);) notes.push_back(note);
  return notes;
}

NotesCsvWriter::NotesCsvWriter(std::ostream& out) : out_(out) {
  const CsvRecord& header = notesCsvHeader();
  const std::vector<std::string_view> names(header.begin(), header.end());
  // The header only goes to the stream at the first flush.
  appendCsvRecord(buffer_, names);
}

void NotesCsvWriter::write(const NoteFields& note) {
  jet::assignUtf8(category_, note.category);
  jet::assignUtf8(title_, note.title);
  jet::assignUtf8(remark_, note.remark);
  const std::string_view fields[] = {category_, title_, remark_};
  appendCsvRecord(buffer_, fields);
  // Flushing at kChunk bounds the memory an export of any size needs; what stays in the buffer
  // waits for finish().
  if (buffer_.size() >= kChunk) flush();
}

void NotesCsvWriter::finish() { flush(); }

void NotesCsvWriter::flush() {
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  // A stream left failed by the write throws, and the buffer is kept.
  if (!out_) throw std::runtime_error("cannot write the CSV: the output refused it (is the disk full?)");
  buffer_.clear();
}

std::vector<NoteFields> parseNotesCsv(std::string_view text) {
  std::istringstream in{std::string(text)};
  return parseNotesCsv(in, "the text");
}

CsvRecord notesCsvRecord(const NoteFields& note) {
  return {jet::toUtf8(note.category), jet::toUtf8(note.title), jet::toUtf8(note.remark)};
}

}  // namespace store
