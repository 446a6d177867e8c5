// CSV of notes as notabix-db imports and exports it: UTF-8 (a leading BOM is
// accepted), RFC 4180 quoting, CR LF or LF line ends. A notes file begins
// with the header 分类,标题,备注 (notesCsvHeader()) and then holds one record
// of those three fields per note.
//
// Invariants:
//  - parseCsv() and parseNotesCsv() either return every record or throw
//    CsvError naming the line where the first faulty record starts (a line of
//    the file, never a record number); they never return part of a file.
//  - Every field is valid UTF-8: bytes that are not are refused, not replaced.
//  - Blank lines at the end of the file are no records (editors leave them);
//    a blank line between records is a record of one empty field.
//  - A field is quoted on output when it holds a comma, a quote, CR or LF (or
//    begins or ends with a space), so parseCsv(formatCsv(x)) == x.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "store/note.h"

namespace store {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using CsvRecord = std::vector<std::string>;

// `lines`, when given, receives the line each record starts on (from 1).
std::vector<CsvRecord> parseCsv(std::string_view text, std::vector<size_t>* lines = nullptr);
std::string formatCsvRecord(const CsvRecord& fields);  // with CR LF at the end

// The header record of a notes file.
const CsvRecord& notesCsvHeader();
// The notes of a notes file. Throws CsvError for a malformed file, a missing
// header or a record without exactly three fields.
std::vector<NoteFields> parseNotesCsv(std::string_view text);
// One note as a record of a notes file.
CsvRecord notesCsvRecord(const NoteFields& note);

}  // namespace store
