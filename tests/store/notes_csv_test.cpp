// The notes CSV: RFC 4180 quoting, BOM, line ends, and faults named by line.
#include <gtest/gtest.h>

#include "store/notes_csv.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace {

using store::CsvRecord;
using store::parseCsv;

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<CsvRecord> records;
};

TEST(NotesCsv, ParsesQuotingLineEndsAndBom) {
  const std::vector<ParseCase> cases = {
      {"plain CRLF", "a,b,c\r\nd,e,f\r\n", {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"LF and no final line end", "a,b,c\nd,e,f", {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"BOM dropped", "\xEF\xBB\xBF分类,标题,备注\r\n", {{notes::kCategory, notes::kTitle, notes::kRemark}}},
      {"empty fields", ",,\r\n", {{"", "", ""}}},
      {"quoted comma, quote, line breaks", "\"a,1\",\"say \"\"hi\"\"\",\"l1\r\nl2\nl3\"\r\n",
       {{"a,1", "say \"hi\"", "l1\r\nl2\nl3"}}},
      {"quoted empty", "\"\",x,\"\"\r\n", {{"", "x", ""}}},
      {"spaces kept", " a , b ,c\r\n", {{" a ", " b ", "c"}}},
      {"empty input", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCsv(c.text), c.records) << c.name;
}

TEST(NotesCsv, FaultsNameTheirLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a,b,c\r\n\"open,b,c\r\n", "not closed"},
      {"a,b,c\r\nx,\"q\"tail,c\r\n", "line 2: text after the closing quote"},
      {"a,b,c\r\nx,y,c\r\nx,ab\"c,d\r\n", "line 3: a quote inside an unquoted field"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parseCsv(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const store::CsvError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(NotesCsv, FormattedRecordsParseBackUnchanged) {
  const std::vector<CsvRecord> records = {
      {"网站", "Forum, \"x\"", "line\r\nbreak"}, {"", " leading", "trailing "}, {"a\"", "\n", ","}, {"", "", ""}};
  std::string text;
  for (const auto& r : records) text += store::formatCsvRecord(r);
  EXPECT_EQ(parseCsv(text), records);
  EXPECT_EQ(store::formatCsvRecord({"a", "b"}), "a,b\r\n");
}

}  // namespace
