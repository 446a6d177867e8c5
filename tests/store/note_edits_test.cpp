// The note store's writes and its place-based listings, on fresh databases:
// what is written reads back the same through another store, places decode
// to the rows the full listings return, and a write is seen by the store
// that made it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "engine/create.h"
#include "engine/database.h"
#include "store/note_store.h"
#include "store/notes_schema.h"

namespace {

namespace notes = store::schema;
namespace fs = std::filesystem;
using store::NoteFields;
using store::NoteRow;
using store::NoteStore;
using store::SearchColumn;

const std::string kPassword = "kvr.5190.qtz";

class NoteEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("notabix-edits-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    jet::CreateOptions options;
    options.password = kPassword;
    jet::createDatabase(jet::Vfs::platform(), path(), notes::notesTable(), options);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path() const { return (dir_ / "_.udb").string(); }

  static std::vector<NoteRow> readAll(const NoteStore& notes, const std::vector<store::NotePlace>& places) {
    std::vector<NoteRow> rows;
    for (auto place : places) rows.push_back(notes.read(place));
    return rows;
  }

  fs::path dir_;
};

TEST_F(NoteEditsTest, TextsAreStoredAsValuesAndReadBackUnchanged) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  const std::vector<NoteFields> written = {
      {u"QQ帐号", u"it's \"quoted\"", u"line 1\r\nline 2\r\n"},
      {u"论坛帐号", u"100% off; DROP TABLE data --", u""},
      {u"[网]", u"a:b [c] _d_", u"密码: 'x' % _"},
      {u" ", u" ", u" "},
  };
  std::vector<int64_t> numbers;
  for (const auto& fields : written) numbers.push_back(notes.add(fields));
  // Numbers come from the database, each new one above the last.
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i], numbers[i - 1]);

  NoteStore reopened = NoteStore::open(path(), kPassword);
  auto rows = reopened.listAll();
  ASSERT_EQ(rows.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(rows[i].number, numbers[i]);
    EXPECT_EQ(rows[i].category, written[i].category);
    EXPECT_EQ(rows[i].title, written[i].title);
    EXPECT_EQ(rows[i].remark, written[i].remark);
  }
  // Typed characters that are not LIKE wildcards are found as themselves.
  EXPECT_EQ(reopened.search(SearchColumn::Title, u"\"quoted\"").size(), 1u);
  EXPECT_EQ(reopened.search(SearchColumn::Remark, u"密码: 'x'").size(), 1u);
}

TEST_F(NoteEditsTest, PlacesDecodeToTheRowsOfTheSameListing) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  for (int i = 0; i < 300; ++i) {
    std::u16string n;
    for (char c : std::to_string(i)) n += static_cast<char16_t>(c);
    notes.add({i % 3 ? u"网站帐号" : u"银行帐号", u"title " + n, std::u16string(i % 50, u'备') + n});
  }
  EXPECT_EQ(readAll(notes, notes.placesAll()), notes.listAll());
  // Many places read in one transaction, in the order given.
  std::vector<store::NotePlace> backwards = notes.placesAll();
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(notes.read(backwards), readAll(notes, backwards));
  EXPECT_EQ(readAll(notes, notes.placesSearch(SearchColumn::Title, u"title 1")),
            notes.search(SearchColumn::Title, u"title 1"));
  EXPECT_EQ(readAll(notes, notes.placesSearch(SearchColumn::Remark, u"备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备4")),
            notes.search(SearchColumn::Remark, u"备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备备4"));
  auto banks = notes.placesByCategory(u"银行");
  EXPECT_EQ(banks.size(), 100u);
  EXPECT_EQ(readAll(notes, banks), notes.filterByCategory(u"银行"));
}

// Long remarks are chained over pages; a search reads one only until a part
// holds the keyword, and reads the whole of one that does not.
TEST_F(NoteEditsTest, LongRemarksAreFoundWhereverTheKeywordLies) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  auto with = [](size_t before, std::u16string_view keyword, size_t after, char16_t filler) {
    return std::u16string(before, filler) + std::u16string(keyword) + std::u16string(after, filler);
  };
  std::vector<std::u16string> remarks = {
      with(0, u"Z9Q", 30000, u'a'),   with(15000, u"Z9Q", 15000, u'a'), with(30000, u"Z9Q", 0, u'a'),
      with(20000, u"z9q", 0, u'备'),   with(900, u"Z9Q", 0, u'a'),       with(30000, u"", 0, u'a'),
      with(30000, u"Z9", 0, u'a'),     with(1000, u"Z", 1000, u'9'),
  };
  // The keyword at every offset around where a chain's first part ends.
  for (size_t offset = 1990; offset < 2060; ++offset) remarks.push_back(with(offset, u"Z9Q", 5000 - offset, u'备'));
  std::vector<int64_t> expected;
  for (const std::u16string& remark : remarks) {
    const int64_t number = notes.add({u"网站帐号", u"t", remark});
    if (remark.find(u"Z9Q") != std::u16string::npos || remark.find(u"z9q") != std::u16string::npos)
      expected.push_back(number);
  }
  std::vector<int64_t> found;
  for (const NoteRow& row : notes.search(SearchColumn::Remark, u"z9Q")) found.push_back(row.number);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(readAll(notes, notes.placesSearch(SearchColumn::Remark, u"z9Q")), notes.search(SearchColumn::Remark, u"z9Q"));
}

TEST_F(NoteEditsTest, ModifyRemoveAndRemoveAllAreSeenByTheStoreThatWrote) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  int64_t first = notes.add({u"网站帐号", u"one", u"r1"});
  int64_t second = notes.add({u"网站帐号", u"two", u"r2"});
  int64_t third = notes.add({u"网站帐号", u"three", u"r3"});

  EXPECT_TRUE(notes.modify(second, {u"邮箱帐号", u"TWO", u""}));
  EXPECT_FALSE(notes.modify(third + 100, {u"x", u"y", u"z"}));
  const std::vector<store::NotePlace> before = notes.placesAll();
  EXPECT_TRUE(notes.remove(first));
  EXPECT_FALSE(notes.remove(first));
  // The removed row's place holds no row any more, read alone or among others.
  EXPECT_THROW(notes.read(before), jet::FormatError);

  auto rows = notes.listAll();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (NoteRow{second, u"邮箱帐号", u"TWO", u""}));
  EXPECT_EQ(rows[1], (NoteRow{third, u"网站帐号", u"three", u"r3"}));
  EXPECT_EQ(readAll(notes, notes.placesAll()), rows);

  notes.removeAll();
  EXPECT_TRUE(notes.listAll().empty());
  EXPECT_TRUE(notes.placesAll().empty());
  // A deleted record's number never comes back.
  EXPECT_GT(notes.add({u"a", u"b", u"c"}), third);
}

TEST_F(NoteEditsTest, AFailedWriteChangesNothing) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  int64_t kept = notes.add({u"网站帐号", u"kept", u"r"});
  // 分类 holds at most 50 characters: the write is refused whole.
  EXPECT_ANY_THROW(notes.add({std::u16string(51, u'类'), u"too long", u""}));
  EXPECT_ANY_THROW(notes.modify(kept, {std::u16string(51, u'类'), u"changed", u""}));
  auto rows = NoteStore::open(path(), kPassword).listAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (NoteRow{kept, u"网站帐号", u"kept", u"r"}));
}

}  // namespace
