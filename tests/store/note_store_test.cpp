// The note store's three listings on a copy of the 2000-row notes sample.
// Expected rows come from the sample's expected JSON, filtered here with
// plain substring tests, never from the code under test.
#include "store/note_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "engine/like.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace {

namespace fs = std::filesystem;
using store::NoteRow;
using store::NoteStore;
using store::SearchColumn;

// The sample file's password; WrongPasswordIsRefused changes only the case of its last letter.
const std::string kPassword = "kvr.5190.qtz";
const fs::path kSamples = NOTABIX_SAMPLES_DIR;

// Expected rows, with the source JSON's nulls kept apart from empty texts.
struct ExpectedRow {
  // Nulls become empty text here, as the store returns them; the flags keep them apart for the
  // wildcard test, and the UTF-8 copies feed the probes' plain find calls.
  NoteRow row;
  bool categoryNull, titleNull, remarkNull;
  std::string categoryUtf8, titleUtf8, remarkUtf8;
};

// Only ASCII letters are lowered; bytes from 0x80 up, the parts of multibyte UTF-8 characters, are
// left alone, so Chinese text stays intact while A–Z match a–z.
std::string asciiLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : c; });
  return s;
}

class NoteStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set up once for the whole suite and freed in TearDownTestSuite; every test shares this one
    // copy.
    dir_ = new fs::path(fs::temp_directory_path() / ("notabix-store-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    // The tests work on a copy, so the sample itself is never opened by the store.
    fs::copy_file(kSamples / "notes-2000.mdb", *dir_ / "_.udb", fs::copy_options::overwrite_existing);
    // The copy keeps the sample's read-only permission, so owner write is added back.
    fs::permissions(*dir_ / "_.udb", fs::perms::owner_write, fs::perm_options::add);  // samples are read-only
    std::ifstream in(kSamples / "notes-2000.mdb.expected.json");
    nlohmann::json json = nlohmann::json::parse(in);
    expected_ = new std::vector<ExpectedRow>;
    for (const auto& table : json["tables"]) {
      // Only the notes table's rows are expected; other tables in the JSON are skipped.
      if (table["name"] != notes::kTable) continue;
      for (const auto& r : table["rows"]) {
        ExpectedRow e;
        e.row.number = r[notes::kNumber].get<int64_t>();
        // Records whether the JSON value is null, keeps its UTF-8 ("" for null), and returns the
        // UTF-16 text the NoteRow compares with.
        auto text = [](const nlohmann::json& v, bool& isNull, std::string& utf8) {
          isNull = v.is_null();
          utf8 = isNull ? "" : v.get<std::string>();
          return jet::toUtf16(utf8);
        };
        e.row.category = text(r[notes::kCategory], e.categoryNull, e.categoryUtf8);
        e.row.title = text(r[notes::kTitle], e.titleNull, e.titleUtf8);
        e.row.remark = text(r[notes::kRemark], e.remarkNull, e.remarkUtf8);
        expected_->push_back(std::move(e));
      }
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete expected_;
  }

  static std::string path() { return (*dir_ / "_.udb").string(); }

  // Rows are kept in JSON order, which every listing here is compared against.
  static std::vector<NoteRow> expectedWhere(const std::function<bool(const ExpectedRow&)>& keep) {
    std::vector<NoteRow> rows;
    for (const auto& e : *expected_)
      if (keep(e)) rows.push_back(e.row);
    return rows;
  }

  static fs::path* dir_;
  static std::vector<ExpectedRow>* expected_;
};
fs::path* NoteStoreTest::dir_ = nullptr;
std::vector<ExpectedRow>* NoteStoreTest::expected_ = nullptr;

TEST_F(NoteStoreTest, FullListIsEveryRowInPhysicalOrderWithNullsAsEmptyText) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  auto rows = notes.listAll();
  ASSERT_EQ(rows.size(), expected_->size());
  // Whole rows are compared, so order, numbers and null-to-empty conversion are all checked at
  // once.
  ASSERT_EQ(rows, expectedWhere([](const ExpectedRow&) { return true; }));
  // The sample has NULL remarks; they come back as empty text.
  size_t nullRemarks = std::count_if(expected_->begin(), expected_->end(),
                                     [](const ExpectedRow& e) { return e.remarkNull; });
  // Ensures the sample has null remarks, so the conversion above was actually tested.
  EXPECT_GT(nullRemarks, 0u);
}

TEST_F(NoteStoreTest, RemarkSearchFindsTheMarkerRowsWhateverTheCase) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  auto expected = expectedWhere(
      [](const ExpectedRow& e) { return e.remarkUtf8.find("Z9Q-4471") != std::string::npos; });
  // The marker is in exactly two remarks, notes 997 and 1994, and the lower-case search must find
  // the same two.
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(expected[0].number, 997);
  EXPECT_EQ(expected[1].number, 1994);
  EXPECT_EQ(notes.search(SearchColumn::Remark, u"Z9Q-4471"), expected);
  EXPECT_EQ(notes.search(SearchColumn::Remark, u"z9q-4471"), expected);
  // The marker is in the remark, not the title.
  EXPECT_TRUE(notes.search(SearchColumn::Title, u"Z9Q-4471").empty());
  EXPECT_TRUE(notes.search(SearchColumn::Remark, u"Z9Q-4471-not-there").empty());
}

TEST_F(NoteStoreTest, SearchAndFilterMatchSubstringsOfTheirOwnColumn) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  struct Probe {
    const char* label;
    std::function<std::vector<NoteRow>()> run;
    std::function<bool(const ExpectedRow&)> expected;
  };
  const std::vector<Probe> probes = {
      {"title 清华", [&] { return notes.search(SearchColumn::Title, u"清华"); },
       [](const ExpectedRow& e) { return e.titleUtf8.find("清华") != std::string::npos; }},
      {"title 'root' in another case",
       [&] { return notes.search(SearchColumn::Title, u"ROOT"); },
       [](const ExpectedRow& e) { return asciiLower(e.titleUtf8).find("root") != std::string::npos; }},
      {"remark 密码", [&] { return notes.search(SearchColumn::Remark, u"密码"); },
       [](const ExpectedRow& e) { return e.remarkUtf8.find("密码") != std::string::npos; }},
      {"category 网银", [&] { return notes.filterByCategory(u"网银"); },
       [](const ExpectedRow& e) { return e.categoryUtf8.find("网银") != std::string::npos; }},
      {"category 'server' in lower case", [&] { return notes.filterByCategory(u"server"); },
       [](const ExpectedRow& e) { return asciiLower(e.categoryUtf8).find("server") != std::string::npos; }},
      // A keyword of one space is searched for, space included.
      {"category ' '", [&] { return notes.filterByCategory(u" "); },
       [](const ExpectedRow& e) { return e.categoryUtf8.find(' ') != std::string::npos; }},
  };
  for (const auto& probe : probes) {
    auto expected = expectedWhere(probe.expected);
    // Each probe must find some rows but not all of them, so a search that found nothing or
    // everything could not pass by chance.
    EXPECT_FALSE(expected.empty()) << probe.label << ": the probe should find something";
    EXPECT_LT(expected.size(), expected_->size()) << probe.label << ": the probe should not find all";
    EXPECT_EQ(probe.run(), expected) << probe.label;
  }
}

TEST_F(NoteStoreTest, TypedWildcardsKeepTheirMeaningAndNullNeverMatches) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  // '%' typed by the user: every remark that is not NULL, empty ones included.
  auto notNull = expectedWhere([](const ExpectedRow& e) { return !e.remarkNull; });
  ASSERT_LT(notNull.size(), expected_->size());
  EXPECT_EQ(notes.search(SearchColumn::Remark, u"%"), notNull);
  // '_' needs one character: every non-empty remark.
  auto nonEmpty = expectedWhere([](const ExpectedRow& e) { return !e.remarkUtf8.empty(); });
  // _ needs one character, so empty remarks drop out too; the assert makes sure some exist.
  ASSERT_LT(nonEmpty.size(), notNull.size());
  EXPECT_EQ(notes.search(SearchColumn::Remark, u"_"), nonEmpty);
  // A class: categories with a q or a v in either case.
  auto qOrV = expectedWhere([](const ExpectedRow& e) {
    auto lower = asciiLower(e.categoryUtf8);
    return lower.find('q') != std::string::npos || lower.find('v') != std::string::npos;
  });
  // The class is matched without regard to case: [qv] also finds Q and V.
  EXPECT_EQ(notes.filterByCategory(u"[qv]"), qOrV);
}

TEST_F(NoteStoreTest, MalformedPatternIsAClearError) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  // An unclosed bracket is refused with LikePatternError rather than matching nothing.
  EXPECT_THROW(notes.search(SearchColumn::Title, u"[abc"), jet::LikePatternError);
  EXPECT_THROW(notes.filterByCategory(u"网["), jet::LikePatternError);
}

TEST_F(NoteStoreTest, WrongPasswordIsRefused) {
  EXPECT_THROW(NoteStore::open(path(), "kvr.5190.qtZ"), jet::WrongPasswordError);
  EXPECT_THROW(NoteStore::open(path(), ""), jet::WrongPasswordError);
}

TEST(NoteStoreErrors, ADatabaseWithoutTableDataIsAClearError) {
  fs::path dir = fs::temp_directory_path() / ("notabix-store-nodata-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // This sample has no table data and is opened with an empty password; the error must name "data"
  // in quotes.
  fs::copy_file(kSamples / "V2000_no-password.mdb", dir / "_.udb", fs::copy_options::overwrite_existing);
  fs::permissions(dir / "_.udb", fs::perms::owner_write, fs::perm_options::add);  // samples are read-only
  try {
    NoteStore::open((dir / "_.udb").string(), "");
    ADD_FAILURE() << "opened a database without table data";
  } catch (const store::NoteStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("\"data\""), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}

TEST(NoteStoreErrors, AMissingFileIsAnIoError) {
  // A path under a directory that does not exist gives an IoError.
  EXPECT_THROW(NoteStore::open("/nonexistent/notabix/_.udb", kPassword), jet::IoError);
}

}  // namespace
