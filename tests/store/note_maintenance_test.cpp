// The note store's maintenance, as notabix-db and the window use it: partial
// updates, many notes added at once (all or none), export as CSV, compaction
// with the store kept open, two stores on one file seeing each other's
// writes, and a read-only file that lists but refuses writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "store/note_maintenance.h"
#include "store/note_store.h"
#include "store/notes_csv.h"

namespace {

namespace fs = std::filesystem;
using store::NoteFields;
using store::NoteRow;
using store::NoteStore;

// The password every fixture store is created with in SetUp and opened with in each test.
const std::string kPassword = "kvr.5190.qtz";

class NoteMaintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep concurrent runs and the suite's tests in separate
    // directories; remove_all clears anything an earlier run with the same name left behind.
    dir_ = fs::temp_directory_path() /
           ("notabix-maintenance-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Each test therefore starts from an empty store file at path().
    NoteStore::create(path(), kPassword);
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives the owner write permission back, which AReadOnlyFileListsButRefusesWrites takes away;
    // the error_code overloads keep TearDown from throwing when the file or directory is already
    // gone.
    fs::permissions(path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string path() const { return (dir_ / "_.udb").string(); }

  fs::path dir_;
};

TEST_F(NoteMaintenance, UpdateChangesOnlyTheFieldsGiven) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  // add returns the number the new note got; on this fresh store it is the only number in use.
  int64_t number = notes.add({u"网站帐号", u"title", u"remark"});
  store::NoteChanges title;
  title.title = u"新标题";
  // Only fields set in NoteChanges change: category and remark keep their values here.
  EXPECT_TRUE(notes.update(number, title));
  store::NoteChanges emptyRemark;
  emptyRemark.remark = u"";
  // An empty remark counts as given, so the remark is cleared rather than kept, as the listAll
  // check shows.
  EXPECT_TRUE(notes.update(number, emptyRemark));
  EXPECT_EQ(notes.listAll(), (std::vector<NoteRow>{{number, u"网站帐号", u"新标题", u""}}));
  // number + 1 names no note, so update reports false instead of throwing.
  EXPECT_FALSE(notes.update(number + 1, title));
}

TEST_F(NoteMaintenance, AddAllTakesEveryNoteOrNone) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  // The second remark is 5000 characters, so long values go in along with short ones; the count
  // returned is 3.
  EXPECT_EQ(notes.addAll({{u"a", u"1", u"r"}, {u"b", u"2", std::u16string(5000, u'备')}, {u"c", u"3", u""}}), 3u);
  const std::vector<NoteRow> before = notes.listAll();
  ASSERT_EQ(before.size(), 3u);
  try {
    // Record 2's category has 51 characters, one over the limit; the error names the record
    // (counting from 1) and the limit, and "d", which was fine, must be gone too.
    notes.addAll({{u"d", u"4", u"r"}, {std::u16string(51, u'类'), u"5", u"r"}});
    ADD_FAILURE() << "a category of 51 characters was taken";
  } catch (const store::NoteStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("record 2"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("at most 50"), std::string::npos) << e.what();
  }
  EXPECT_EQ(notes.listAll(), before);

  // Notes handed over one at a time: a source that fails half-way (a faulty
  // CSV record) takes the notes before it back too.
  int handed = 0;
  // The source fills one note per call and returns true to go on; on its 41st call (handed == 40)
  // it throws, like a reader hitting a bad line. Titles cycle "t", "tx" … "txxxx" by handed % 5.
  auto source = [&](NoteFields& note) {
    if (handed == 40) throw store::CsvError("line 42: a faulty record");
    note = {u"类", u"t" + std::u16string(size_t(handed++ % 5), u'x'), std::u16string(3000, u'备')};
    return true;
  };
  // The CsvError comes through addAll unchanged, and the 40 notes already taken are rolled back.
  EXPECT_THROW(notes.addAll(source), store::CsvError);
  EXPECT_EQ(notes.listAll(), before);
  handed = 0;
  // The && stops before a 41st call to source, so the input ends cleanly after 40 notes.
  EXPECT_EQ(notes.addAll([&](NoteFields& note) { return handed < 40 && source(note); }), 40u);
  const std::vector<NoteRow> after = notes.listAll();
  ASSERT_EQ(after.size(), 43u);
  // The last note is handed 39: 39 % 5 = 4 gives "txxxx", and 3 + 40 = 43 shows that the refused
  // adds used up no numbers.
  EXPECT_EQ(after.back(), (NoteRow{43, u"类", u"txxxx", std::u16string(3000, u'备')})) << "numbers follow on";
}

TEST_F(NoteMaintenance, ExportReadsBackAsTheNotesWritten) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  const std::vector<NoteFields> written = {
      {u"论坛", u"Forum, \"quoted\"", u"line 1\r\nline 2"},
      {u"", u" leading space", u"trailing space "},
      {u"银行", u"卡号", std::u16string(3000, u'x')},
  };
  notes.addAll(written);
  // The header line, up to the first CRLF, holds the three column names.
  std::string csv = notes.exportCsv();
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "分类,标题,备注");
  // The notes hold a comma, doubled quotes, a CRLF inside a remark, leading and trailing spaces,
  // an empty category and a long remark, so each quoting rule is exercised on the way back.
  EXPECT_EQ(store::parseNotesCsv(csv), written);
  std::ostringstream streamed;
  notes.exportCsv(streamed);
  EXPECT_EQ(streamed.str(), csv) << "written as read, the same text";
}

// The file is compacted through its own handle while the store keeps one
// open: the store goes on with the compacted file.
TEST_F(NoteMaintenance, CompactionKeepsTheNotesAndTheStoreGoesOn) {
  NoteStore notes = NoteStore::open(path(), kPassword);
  std::vector<NoteFields> many;
  // Every third note (i % 3 == 0) gets a 3000-character remark and the rest 20, so the file holds
  // both long and short values.
  for (int i = 0; i < 60; ++i) many.push_back({u"类", u"t", std::u16string(size_t(i % 3 ? 20 : 3000), u'备')});
  notes.addAll(many);
  // Numbers 1 to 60 were given on the fresh store; removing the odd ones deletes 30 notes and
  // leaves free space to reclaim.
  for (int64_t number = 1; number <= 60; number += 2) ASSERT_TRUE(notes.remove(number));
  const std::vector<NoteRow> kept = notes.listAll();
  const uintmax_t sizeBefore = fs::file_size(path());

  // The file is compacted by path while `notes` still has it open; rows counts the 30 notes kept.
  jet::CompactResult result = store::compactNotesDatabase(path(), kPassword);
  EXPECT_EQ(result.rows, 30u);
  EXPECT_LT(fs::file_size(path()), sizeBefore);
  EXPECT_EQ(notes.listAll(), kept);
  // Note 60 is the highest kept and highest given, so the next one is 61.
  EXPECT_EQ(notes.add({u"类", u"after", u""}), 61) << "numbers go on from the last one given";
  // A store opened afresh sees the 30 kept notes plus the one added after compaction.
  EXPECT_EQ(NoteStore::open(path(), kPassword).listAll().size(), 31u);
}

// The window keeps its store open while notabix-db writes the same file.
TEST_F(NoteMaintenance, TwoStoresOnOneFileSeeEachOthersWrites) {
  NoteStore window = NoteStore::open(path(), kPassword);
  EXPECT_TRUE(window.listAll().empty());
  // The second store lives only for this statement; the window, already open, must see its note
  // without reopening.
  int64_t fromTool = NoteStore::open(path(), kPassword).add({u"邮箱帐号", u"from the tool", u""});
  ASSERT_EQ(window.listAll().size(), 1u);
  // placesAll gives positions that read() turns back into notes.
  EXPECT_EQ(window.read(window.placesAll().front()).title, u"from the tool");
  NoteStore tool = NoteStore::open(path(), kPassword);
  // modify replaces all three fields; tool, opened before this write, finds the new title by its
  // substring.
  EXPECT_TRUE(window.modify(fromTool, {u"邮箱帐号", u"changed by the window", u""}));
  EXPECT_EQ(tool.search(store::SearchColumn::Title, u"window").size(), 1u);
  window.removeAll();
  EXPECT_TRUE(tool.listAll().empty());
}

TEST_F(NoteMaintenance, AReadOnlyFileListsButRefusesWrites) {
  // The note goes in through a short-lived store before the file loses its write bits.
  NoteStore::open(path(), kPassword).add({u"类", u"kept", u""});
  fs::permissions(path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Opening a read-only file still succeeds, and listing works.
  NoteStore notes = NoteStore::open(path(), kPassword);
  ASSERT_EQ(notes.listAll().size(), 1u);
  try {
    notes.add({u"类", u"refused", u""});
    ADD_FAILURE() << "a read-only file was written";
  } catch (const jet::IoError& e) {
    EXPECT_EQ(e.kind(), jet::IoError::Kind::ReadOnly) << e.what();
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  // The refused add left no row behind.
  EXPECT_EQ(notes.listAll().size(), 1u);
}

}  // namespace

// A repair's unread rows as notes: by 编号 and 标题 as far as the file still
// names them, by the place when nothing is left, each note of a page that
// does not read; rows of other tables are no notes.
TEST(LostNotes, AreNamedByNumberAndTitleAsFarAsKnown) {
  using Values = std::vector<std::pair<std::string, jet::Value>>;
  // What the damaged row still yields: number 360, a category and a title.
  const Values numberAndTitle = {{"编号", int64_t{360}}, {"分类", std::u16string(u"银行")},
                                 {"标题", std::u16string(u"工商银行-359")}};
  struct Case {
    const char* what;
    jet::UnreadRow row;
    std::vector<std::string> lines;
  };
  // Each UnreadRow gives the table, page, slot (nullopt for a whole page), the column lost ("" for
  // a whole row), the reason, and the values still known, keyed by slot.
  const Case cases[] = {
      {"a remark, the row known",
       {"data", 46, 10, "备注", "its long value cannot be read: it loops", {{10, numberAndTitle}}},
       {"note 360 \"工商银行-359\": remark could not be read (page 46 slot 10: its long value cannot be read: it "
        "loops)"}},
      {"a whole note, its number known",
       {"data", 46, 10, "", "damaged row", {{10, {{"编号", int64_t{201}}}}}},
       {"note 201 could not be read (page 46 slot 10: damaged row)"}},
      {"a note of which nothing is left", {"data", 46, 10, "", "damaged row", {{10, {}}}},
       {"a note on page 46 could not be read (page 46 slot 10: damaged row)"}},
      {"a page, its notes known by the primary key",
       {"data", 46, std::nullopt, "", "the page cannot be read", {{0, {{"编号", int64_t{201}}}}, {3, {{"编号", int64_t{204}}}}}},
       {"note 201 could not be read (page 46 slot 0: the page cannot be read)",
        "note 204 could not be read (page 46 slot 3: the page cannot be read)"}},
      {"a page, none of its notes known", {"data", 46, std::nullopt, "", "the page cannot be read", {}},
       {"the notes on page 46 could not be read (page 46: the page cannot be read)"}},
      {"a row of a system table", {"MSysObjects", 3, 2, "", "damaged row", {{2, {{"Id", int64_t{5}}}}}},
       {"table \"MSysObjects\" page 3 slot 2: damaged row"}},
  };
  // describeLosses gives one line per lost note, or one line for the whole page when no note on it
  // is known.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store::describeLosses({c.row}), c.lines);
    // lostNotes yields one entry per line for the table data and none for other tables such as
    // MSysObjects.
    EXPECT_EQ(store::lostNotes(c.row).size(), c.row.table == "data" ? c.lines.size() : 0u);
  }
  // A lost remark keeps the note's number and title and names the column that was lost.
  std::vector<store::LostNote> remark = store::lostNotes(cases[0].row);
  ASSERT_EQ(remark.size(), 1u);
  EXPECT_EQ(remark[0].number, 360);
  EXPECT_EQ(remark[0].title, std::u16string(u"工商银行-359"));
  EXPECT_EQ(remark[0].field, "备注");
}
