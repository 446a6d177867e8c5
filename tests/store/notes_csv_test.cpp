// The notes CSV: RFC 4180 quoting, BOM, line ends, and faults named by line.
#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <streambuf>

#include "store/notes_csv.h"
#include "engine/value.h"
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
      {"blank lines at the end are no records", "a,b,c\r\n\r\n\n\r\n", {{"a", "b", "c"}}},
      {"only blank lines", "\r\n\n", {}},
      {"a blank line between records is one empty field", "a,b,c\r\n\r\nd,e,f\n\n", {{"a", "b", "c"}, {""}, {"d", "e", "f"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCsv(c.text), c.records) << c.name;
}

TEST(NotesCsv, RecordsKnowTheLineTheyStartOn) {
  std::vector<size_t> lines;
  std::vector<CsvRecord> records = parseCsv("h\r\n\"x\r\ny\",\"1\n2\n3\"\r\n\r\nlast\rnext\r\n\r\n", &lines);
  EXPECT_EQ(records, (std::vector<CsvRecord>{{"h"}, {"x\r\ny", "1\n2\n3"}, {""}, {"last"}, {"next"}}));
  EXPECT_EQ(lines, (std::vector<size_t>{1, 2, 6, 7, 8}));
}

// Each fault is named by the line its record starts on (and, when it lies
// further on, its own line too), never by the line the parser stopped at.
TEST(NotesCsv, FaultsNameTheLineTheirRecordStartsOn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a,b,c\r\nd,e,f\r\n\"open,b,c\r\nmore\r\nlines\r\n", "line 3: a quoted field is not closed"},
      {"a,b,c\r\nx,\"two\r\nlines\",\"opens here\r\nnever closed\r\n",
       "line 2: the quoted field opened on line 3 is not closed"},
      {"a,b,c\r\nx,\"q\"tail,c\r\n", "line 2: text after the closing quote of a field"},
      {"a,b,c\r\n\"l1\r\nl2\"x,c\r\n", "line 2: text after the closing quote of a field (on line 3)"},
      {"a,b,c\r\nx,y,c\r\nx,ab\"c,d\r\n", "line 3: a quote inside an unquoted field"},
      {"a,b,c\r\nx,\xB1\xEA\xCC\xE2,z\r\n", "line 2: field 2 is not valid UTF-8 text (byte 0xB1)"},
      {"a,\"1\r\n2\",c\r\nx,y,ok\xFF\r\n", "line 3: field 3 is not valid UTF-8 text (byte 0xFF)"},
      {"\xEF\xBB\xBF\xC3,b\r\n", "line 1: field 1 is not valid UTF-8"},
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

// The reader takes its input in chunks of 64 KiB and copies runs between the
// characters that mean something: every such character (an escaped quote, a
// closing quote, a comma, CR LF inside and after a quoted field, a lone CR)
// is moved across a chunk's edge, one byte at a time, and every record must
// come back as it was written, starting on the line it starts on.
TEST(NotesCsv, RecordsParseTheSameWhereverAChunkEnds) {
  constexpr size_t kChunk = size_t{1} << 16;
  const std::vector<CsvRecord> tail = {
      {"l1\r\nl2", "say \"\"hi\"\"", "z"},  // line breaks: one inside, one after
      {"a", "b\"", "\"c"},
      {"e\rf", ",", "g"},  // a lone CR is a line break too
      {"last", "", ""}};
  const std::vector<size_t> tailLines = {0, 2, 3, 5};  // after the padding's record
  for (size_t pad = kChunk - 48; pad <= kChunk + 2; ++pad) {
    SCOPED_TRACE("padding " + std::to_string(pad));
    std::vector<CsvRecord> records = {{std::string(pad, 'p'), "q"}};
    records.insert(records.end(), tail.begin(), tail.end());
    std::string text;
    for (const CsvRecord& r : records) text += store::formatCsvRecord(r);
    std::vector<size_t> lines;
    ASSERT_EQ(parseCsv(text, &lines), records);
    for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(lines[i + 1], 2 + tailLines[i]) << "record " << i + 1;
  }
}

// A field longer than several chunks, with quotes and line ends inside and
// at the chunk edges, and a BOM before the header, reads back whole.
TEST(NotesCsv, AFieldSpanningChunksReadsBackWhole) {
  std::string remark;
  while (remark.size() < 200000) remark += "备注 \"quoted\", line\r\n";
  remark.resize(3 * (size_t{1} << 16) + 7);
  remark += "\"\"";  // ends in quotes
  const store::NoteFields note{u"类", u"a, b", jet::toUtf16(remark)};
  const std::string text = "\xEF\xBB\xBF" + store::formatCsvRecord(store::notesCsvHeader()) +
                           store::formatCsvRecord(store::notesCsvRecord(note)) + "x,y,z";
  const std::vector<store::NoteFields> notes = store::parseNotesCsv(text);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], note);
  EXPECT_EQ(notes[1], (store::NoteFields{u"x", u"y", u"z"}));
}

// The writer's output is exactly the records formatCsvRecord() makes, across
// its own chunks too, and the reader gives the notes back one by one.
TEST(NotesCsv, TheNotesWriterAndReaderRoundTripInTodaysFormat) {
  std::vector<store::NoteFields> notes = {
      {u"网站", u"Forum, \"x\"", u"line\r\nbreak"},
      {u"", u" leading", u"trailing "},
      {u"\U0001F600", u"\n", u","},
      {u"", u"", u""}};
  for (int i = 0; notes.size() < 5000; ++i)
    notes.push_back({u"类" + jet::toUtf16(std::to_string(i)), u"t", std::u16string(size_t(i % 97), u'\"')});
  std::ostringstream out;
  store::NotesCsvWriter writer(out);
  std::string expected = store::formatCsvRecord(store::notesCsvHeader());
  for (const store::NoteFields& note : notes) {
    writer.write(note);
    expected += store::formatCsvRecord(store::notesCsvRecord(note));
  }
  writer.finish();
  ASSERT_GT(expected.size(), 4 * store::NotesCsvWriter::kChunk);
  EXPECT_EQ(out.str(), expected);

  std::istringstream in(out.str());
  store::NotesCsvReader reader(in, "the test's input");
  std::vector<store::NoteFields> back;
  for (store::NoteFields note; reader.next(note);) back.push_back(note);
  EXPECT_EQ(back, notes);
}

// A stream that begins with `head` and then never ends: one byte of `fill`
// after another. Only a reader that stops at a limit ever returns from it.
class EndlessInput : public std::streambuf {
 public:
  EndlessInput(std::string head, char fill) : head_(std::move(head)), block_(1 << 16, fill) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }
  size_t served = 0;  // bytes of `fill` handed out

 protected:
  int_type underflow() override {
    served += block_.size();
    setg(block_.data(), block_.data(), block_.data() + block_.size());
    return traits_type::to_int_type(block_[0]);
  }

 private:
  std::string head_, block_;
};

// Each field is refused as soon as it passes its column's limit, naming its
// line and the limit: reading an endless field stops there, so the memory a
// field costs is bounded by the limit and not by the input.
TEST(NotesCsv, AFieldIsRefusedAsSoonAsItPassesItsLimit) {
  const std::string header = "分类,标题,备注\r\n";
  struct Case {
    std::string head;
    char fill;
    std::string message;
    size_t limitBytes;  // bytes of `fill` the limit allows
  };
  const std::vector<Case> cases = {
      {header + "a,b,c\r\nd,e,\"x\r\ny", 'r', "line 3: 备注 holds at most 1048576 UTF-16 code units",
       notes::kRemarkCharacters},
      {header + "a,b,c\r\n", 't', "line 3: 分类 holds at most 50 UTF-16 code units", notes::kCategoryCharacters},
      {header + "\r\n\r\nc,", 't', "line 4: 标题 holds at most 255", notes::kTitleCharacters},
      {header + "c,t,r,", 'x', "line 2: field 4 holds at most 1048576", notes::kRemarkCharacters},
      {"", 'h', "the CSV must begin with the header", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EndlessInput endless(c.head, c.fill);
    std::istream in(&endless);
    try {
      store::parseNotesCsv(in, "the test's input");
      ADD_FAILURE() << "an endless field was taken";
    } catch (const store::CsvError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Read a chunk at a time: at most a chunk past the limit.
    EXPECT_LE(endless.served, c.limitBytes + (size_t{1} << 17));
  }
}

// Text of characters outside the Basic Multilingual Plane counts two code
// units a character, as the column stores it: 25 such characters fill 分类.
TEST(NotesCsv, LimitsCountUtf16CodeUnits) {
  std::string emoji;
  for (int i = 0; i < 25; ++i) emoji += "\xF0\x9F\x98\x80";
  const std::string header = "分类,标题,备注\r\n";
  EXPECT_EQ(store::parseNotesCsv(header + emoji + ",t,r\r\n").size(), 1u);
  EXPECT_THROW(store::parseNotesCsv(header + emoji + "x,t,r\r\n"), store::CsvError);
}

}  // namespace
