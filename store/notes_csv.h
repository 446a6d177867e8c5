// CSV of notes as notabix-db imports and exports it: UTF-8 (a leading BOM is
// accepted), RFC 4180 quoting, CR LF or LF line ends; the notes' file begins
// with the header kNotesCsvHeader (分类,标题,备注).
//
// Invariants:
//  - parseCsv() either returns every record or throws CsvError naming the line
//    of the first fault; it never returns part of a file.
//  - A field is quoted on output when it holds a comma, a quote, CR or LF (or
//    begins or ends with a space), so parseCsv(formatCsv(x)) == x.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace store {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using CsvRecord = std::vector<std::string>;

std::vector<CsvRecord> parseCsv(std::string_view text);
std::string formatCsvRecord(const CsvRecord& fields);  // with CR LF at the end

}  // namespace store
