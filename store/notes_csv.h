// CSV of notes as notabix-db imports and exports it: UTF-8 (a leading BOM is
// accepted), RFC 4180 quoting, CR LF or LF line ends. A notes file begins
// with the header 分类,标题,备注 (notesCsvHeader()) and then holds one record
// of those three fields per note.
//
// Invariants:
//  - CsvReader reads a stream record by record, a chunk at a time: it holds
//    one record, never the whole input; NotesCsvReader and NotesCsvWriter
//    read and write notes one at a time, so an import or export of any size
//    holds one note and one chunk.
//  - Parsing and formatting go by runs: the next quote, comma or line end is
//    found with one search and the bytes before it copied at once. With a limit, a field is refused as
//    soon as it passes it, so however long the field in the input, reading
//    it costs no more memory than its limit.
//  - parseCsv() and parseNotesCsv() either return every record or throw
//    CsvError naming the line where the first faulty record starts (a line of
//    the file, never a record number); they never return part of a file.
//    parseNotesCsv() refuses a field longer than its column takes (a remark
//    longer than schema::kRemarkCharacters) naming the line and the limit.
//  - Every field is valid UTF-8: bytes that are not are refused, not replaced.
//  - Blank lines at the end of the file are no records (editors leave them);
//    a blank line between records is a record of one empty field.
//  - A field is quoted on output when it holds a comma, a quote, CR or LF (or
//    begins or ends with a space), so parseCsv(formatCsv(x)) == x.
#pragma once

#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "store/note.h"

namespace store {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using CsvRecord = std::vector<std::string>;

// Records one at a time from `in`; `source` names the input in a read error
// ("\"notes.csv\"", "standard input").
class CsvReader {
 public:
  // The most UTF-16 code units (a character outside the Basic Multilingual
  // Plane counts 2) a field may hold, and its name in the refusal.
  struct FieldLimit {
    size_t units;
    std::string name;
  };
  // The limit of field `field` (from 0) of record `record` (from 0, blank
  // lines included); none when not given.
  using Limit = std::function<FieldLimit(size_t record, size_t field)>;

  CsvReader(std::istream& in, std::string source, Limit limit = {});
  // The next record and the line it starts on (from 1); false at the end.
  // Throws CsvError for a malformed record or a field past its limit.
  bool next(CsvRecord& record, size_t& line);

 private:
  static constexpr size_t kChunk = size_t{1} << 16;
  bool fill();
  int peek();
  void take(std::string_view run);
  void startField();
  void endField();
  bool readRecord(CsvRecord& record, size_t& line, bool& blank);
  CsvError fault(const std::string& what) const;

  std::istream& in_;
  std::string source_;
  Limit limit_;
  std::string buffer_;
  size_t at_ = 0;
  bool ended_ = false, bomChecked_ = false;
  // line_: where the reader is; recordLine_: where the current record began.
  size_t line_ = 1, recordLine_ = 1;
  CsvRecord record_;
  std::string field_;
  size_t fieldUnits_ = 0;
  FieldLimit fieldLimit_{0, ""};
  bool fieldStarted_ = false, afterQuote_ = false;
  size_t records_ = 0;  // handed out so far
  // Blank lines seen before the record held back (they are records only
  // because it follows them): how many, and the first one's line.
  size_t blankCount_ = 0, firstBlank_ = 0;
  bool held_ = false;
  CsvRecord heldRecord_;
  size_t heldLine_ = 0;
};

// `lines`, when given, receives the line each record starts on (from 1).
std::vector<CsvRecord> parseCsv(std::string_view text, std::vector<size_t>* lines = nullptr);
std::string formatCsvRecord(const CsvRecord& fields);  // with CR LF at the end
// The same, appended to `out`.
void appendCsvRecord(std::string& out, std::span<const std::string_view> fields);

// The header record of a notes file.
const CsvRecord& notesCsvHeader();
// The notes of a notes file, read from `in` as it goes (`source` names it in
// a read error). Throws CsvError for a malformed file, a missing header, a
// record without exactly three fields or a field longer than its column
// takes.
std::vector<NoteFields> parseNotesCsv(std::istream& in, const std::string& source);
std::vector<NoteFields> parseNotesCsv(std::string_view text);
// One note as a record of a notes file.
CsvRecord notesCsvRecord(const NoteFields& note);

// The notes of a notes file one at a time, as parseNotesCsv() reads them
// (the same errors, thrown as the faulty record is reached; the header is
// checked by the constructor).
class NotesCsvReader {
 public:
  NotesCsvReader(std::istream& in, const std::string& source);
  // The next note into `note`; false at the end.
  bool next(NoteFields& note);

 private:
  CsvReader reader_;
  CsvRecord record_;
};

// A notes file written to `out` note by note: the header at once, then the
// notes in chunks of about kChunk bytes (and the rest by finish()), so memory
// stays the same however many notes go out. Throws std::runtime_error when
// `out` fails.
class NotesCsvWriter {
 public:
  static constexpr size_t kChunk = size_t{1} << 16;
  explicit NotesCsvWriter(std::ostream& out);
  void write(const NoteFields& note);
  void finish();

 private:
  void flush();

  std::ostream& out_;
  std::string buffer_;
  std::string category_, title_, remark_;  // UTF-8, reused from note to note
};

}  // namespace store
