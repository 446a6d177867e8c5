// Database maintenance in the real window over a real database: compaction
// in place and its failures, clear-all, and the connection's life around
// them.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/program_files.h"
#include "engine/database.h"
#include "notes_support.h"
#include "test_files.h"

namespace {

using namespace notes_test;
namespace fs = std::filesystem;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

using Maintenance = NotesWindow;

std::vector<NoteRow> Numbered(const Notes& notes) {
  std::vector<NoteRow> rows;
  for (std::size_t i = 0; i < notes.size(); ++i)
    rows.push_back({static_cast<int64_t>(i + 1), notes[i].category, notes[i].title, notes[i].remark});
  return rows;
}

// Names in the system's temporary folder and beside the database.
std::set<std::wstring> NamesIn(const std::wstring& folder) {
  std::set<std::wstring> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(folder), error)) names.insert(entry.path().filename().wstring());
  return names;
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  return path;
}

void ChooseSettingsTab() { test_support::ChooseTab(1); }

// The copy kept beside the database in `slot` (1: the newest).
std::wstring CopyPath(int slot) { return app::DatabaseFilePath() + L".bak" + std::to_wstring(slot); }

std::vector<NoteRow> NotesInCopy(int slot) {
  return store::NoteStore::open(winui::ToUtf8(CopyPath(slot)), settings::DatabasePassword()).listAll();
}

std::vector<char> BytesOf(const std::wstring& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Maintenance, CompactionRewritesTheFileInPlaceKeepingNotesAndPasswordAndTheGridWaitsForTheNextListing) {
  Notes notes = SampleNotes();
  for (int i = 0; i < 40; ++i) notes.push_back(Note(u"网站帐号", u"填充", std::u16string(3000, u'备')));
  MakeDatabase(notes);
  // Deleted notes leave free space for the compaction to drop.
  {
    jet::Database writable = jet::Database::openForWriting(DatabasePath(), settings::DatabasePassword());
    for (int64_t number = 7; number <= 46; ++number) writable.remove("data", number);
  }
  notes.resize(6);
  const uintmax_t size_before = fs::file_size(app::DatabaseFilePath());
  const std::set<std::wstring> temp_before = NamesIn(TempFolder());
  Start();
  const std::set<std::wstring> beside_before = NamesIn(app::ExecutableDirectory());
  ASSERT_EQ(Rows(), 6);
  ChooseSettingsTab();

  winui::dialogs::Script script;
  Click("Button11");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"数据库压缩完成.");
  EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
  EXPECT_LT(fs::file_size(app::DatabaseFilePath()), size_before);
  EXPECT_EQ(StoredNotes(), Numbered(notes));
  EXPECT_THROW(jet::Database::open(DatabasePath(), std::string("wrong")), jet::WrongPasswordError)
      << "the compacted file keeps its password";
  EXPECT_TRUE(Faults().empty());
  EXPECT_EQ(NamesIn(TempFolder()), temp_before) << "nothing went through the temporary folder";
  std::set<std::wstring> beside_after = beside_before;
  beside_after.insert(L"_.udb.bak1");
  EXPECT_EQ(NamesIn(app::ExecutableDirectory()), beside_after) << "one copy is kept beside the database";
  EXPECT_EQ(NotesInCopy(1), Numbered(notes)) << "the notes as they were before the compaction";

  // The connection was closed with the listing: the grid is empty until a
  // statement runs, which opens the connection again by itself.
  EXPECT_FALSE(Form1->ADOConnection1->connected());
  EXPECT_FALSE(Form1->ADOQuery1->Active());
  EXPECT_EQ(Rows(), 0);
  Click("Button_Refresh");
  EXPECT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(Rows(), 6);
  EXPECT_TRUE(Form1->ADOConnection1->connected());

  // A write after the compaction lands in the new file.
  SetText("Edit_FenLei", L"QQ帐号");
  SetText("Edit_XingMing", L"压缩之后");
  Click("Button1");
  EXPECT_EQ(StoredNotes().back(), (NoteRow{47, u"QQ帐号", u"压缩之后", u""})) << "numbering goes on";
  EXPECT_TRUE(Faults().empty());
}

TEST_F(Maintenance, CompactionWithTheDatabaseMissingSaysSoAndTouchesNothing) {
  MakeDatabase(SampleNotes());
  Start();
  // The open connection holds the file; after a compaction it is released
  // and can go.
  winui::dialogs::Script script;
  Click("Button11");
  ASSERT_TRUE(DeleteFileW(app::DatabaseFilePath().c_str()));
  script.Clear();
  Click("Button11");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"没有发现数据库\"_.udb\"文件.");
  EXPECT_FALSE(Form1->ADOConnection1->connected());
  EXPECT_EQ(GetFileAttributesW(app::DatabaseFilePath().c_str()), INVALID_FILE_ATTRIBUTES) << "nothing was made";
}

TEST_F(Maintenance, AFailedCompactionSaysSoLeavesTheFileByteForByteAndNoCopy) {
  std::vector<WriteRefusal> cases = WriteRefusals();
  cases.push_back({"the file carries another password", [] {
                     _wputenv_s(L"NOTABIX_DB_PASSWORD", L"another");
                     return std::shared_ptr<void>(nullptr, [](void*) { _wputenv_s(L"NOTABIX_DB_PASSWORD", L""); });
                   }});
  for (const WriteRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDatabase(SampleNotes());
    const std::vector<char> before = FileBytes();
    const std::set<std::wstring> beside_before = NamesIn(app::ExecutableDirectory());
    std::shared_ptr<void> hold = c.refuse();
    Start();
    winui::dialogs::Script script;
    Click("Button11");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, L"数据库压缩失败.");
    EXPECT_EQ(Rows(), 0) << "the connection was closed all the same";
    hold.reset();
    EXPECT_EQ(FileBytes(), before);
    // The copy kept before the compaction (of a file that can be written,
    // whose password fits) is the file as it is, and nothing else is left.
    std::set<std::wstring> beside_after = NamesIn(app::ExecutableDirectory());
    if (beside_after.erase(L"_.udb.bak1")) EXPECT_EQ(BytesOf(CopyPath(1)), before);
    EXPECT_EQ(beside_after, beside_before);
    TearDown();
  }
}

TEST_F(Maintenance, CompactJetDatabaseIsTrueOnlyWhenTheCompactionWasCommittedInPlace) {
  MakeDatabase(SampleNotes());
  const std::wstring password = app::DatabasePassword();
  EXPECT_TRUE(Unit_DB::CompactJetDatabase(app::DatabaseFilePath(), password));
  EXPECT_FALSE(Unit_DB::CompactJetDatabase(app::DatabaseFilePath(), L"wrong"));
  EXPECT_FALSE(Unit_DB::CompactJetDatabase(app::ExecutableDirectory() + L"none.udb", password));
  {
    std::ofstream damaged(fs::path(app::ExecutableDirectory() + L"damaged.udb"), std::ios::binary);
    damaged << std::string(4096 * 3, '\x11');
  }
  // A file whose header and catalog cannot be read is refused, unchanged,
  // and nothing is kept beside it.
  EXPECT_FALSE(Unit_DB::CompactJetDatabase(app::ExecutableDirectory() + L"damaged.udb", password));
  EXPECT_EQ(fs::file_size(fs::path(app::ExecutableDirectory() + L"damaged.udb")), 4096u * 3);
  EXPECT_FALSE(fs::exists(fs::path(app::ExecutableDirectory() + L"damaged.udb.damaged-1")));
  DeleteFileW((app::ExecutableDirectory() + L"damaged.udb").c_str());
  EXPECT_EQ(StoredNotes().size(), 6u);
  EXPECT_TRUE(Faults().empty());
}

// Damage that a repair mends, to the database MakeDatabase(notes) wrote.
// Each sets the stored row count of table data off, and may cost notes.
enum class Loss { Nothing, OneNote, OneRemark, OnePage };

struct RowPlace {
  uint32_t page = 0;
  uint16_t slot = 0;
};

// Where each note lies (by number), where its remark's first long-value
// part lies when the remark is a chain of parts, and table data's page.
struct Places {
  uint32_t table_page = 0;
  std::map<int64_t, RowPlace> rows;
  std::map<int64_t, RowPlace> chains;
};

Places PlacesOfNotes() {
  Places places;
  jet::Database db = jet::Database::open(DatabasePath(), settings::DatabasePassword());
  const jet::TableDef& table = db.table("data");
  places.table_page = table.page;
  const std::size_t number = *table.columnPosition("编号"), remark = *table.columnPosition("备注");
  db.scan(table, [&](const jet::RowView& row) {
    const int64_t n = std::get<int64_t>(row.value(number));
    places.rows[n] = {row.location().page, row.location().slot};
    const jet::ByteSpan raw = row.rawBytes(remark);
    if (raw.size() >= 12 && (raw[3] >> 6) == 0) places.chains[n] = {uint32_t(raw[5] | raw[6] << 8 | raw[7] << 16), raw[4]};
    return true;
  });
  return places;
}

// Damages the database; returns the notes (by number) the repair loses.
std::set<int64_t> DamageDatabase(Loss loss, int64_t note) {
  const Places places = PlacesOfNotes();
  std::vector<char> bytes = FileBytes();
  auto at = [&](uint32_t page, std::size_t offset) -> uint8_t& { return reinterpret_cast<uint8_t&>(bytes[std::size_t{page} * 4096 + offset]); };
  auto row_start = [&](RowPlace place) { return std::size_t(at(place.page, 14 + 2 * place.slot) | (at(place.page, 15 + 2 * place.slot) & 0x1F) << 8); };
  // The free-space field of the first note's page: derived data, rebuilt
  // without loss, but bytes something wrote wrong, so a repair all the same.
  at(places.rows.begin()->second.page, 2) ^= 0x05;
  std::set<int64_t> lost;
  if (loss == Loss::OneNote) {
    // The note's count of variable columns, just before its one-byte null
    // mask: the note no longer reads.
    const RowPlace place = places.rows.at(note);
    const std::size_t end = place.slot == 0 ? 4096 : row_start({place.page, uint16_t(place.slot - 1)});
    at(place.page, end - 3) = at(place.page, end - 2) = 0xFF;
    lost.insert(note);
  } else if (loss == Loss::OneRemark) {
    // The link of the remark's first part: its lengths no longer add up.
    const RowPlace first = places.chains.at(note);
    for (int i = 0; i < 4; ++i) at(first.page, row_start(first) + i) = 0;
  } else if (loss == Loss::OnePage) {
    // The row count of the note's page, past what the page can hold.
    const uint32_t page = places.rows.at(note).page;
    at(page, 12) = 0xFF, at(page, 13) = 0x7F;
    for (const auto& [n, place] : places.rows)
      if (place.page == page) lost.insert(n);
  }
  std::ofstream(fs::path(app::DatabaseFilePath()), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return lost;
}

// A damaged database is repaired: the success text, then one box saying it
// was repaired, the notes that could not be read, by number and title as
// far as the file still holds them (at most ten, then how many more), and
// where the original was kept, byte for byte.
TEST_F(Maintenance, CompactionRepairsADamagedDatabaseNamesTheLostNotesAndSaysWhereTheOriginalWent) {
  Notes many = SampleNotes();
  for (int i = 0; i < 60; ++i) {
    const std::string digits = std::to_string(i);
    many.push_back(Note(u"银行帐号", u"工商银行-" + std::u16string(digits.begin(), digits.end()), u"卡号"));
  }
  Notes long_remark = SampleNotes();
  long_remark[2].remark = std::u16string(3000, u'备');  // a chain of long-value parts
  struct Case {
    const char* what;
    const Notes& notes;
    Loss loss;
    int64_t note;
    std::vector<std::wstring> lines;  // what the box lists, in order
  };
  const Case cases[] = {
      {"nothing lost", SampleNotes(), Loss::Nothing, 0, {L"所有记录都已恢复，没有丢失任何内容。"}},
      // Its number still reads from the row's fixed part; its title lies
      // among the variable columns, which no longer frame.
      {"a note that cannot be read", SampleNotes(), Loss::OneNote, 2, {L"以下内容无法读取，未能恢复：", L"编号 2 无法读取"}},
      {"a remark that cannot be read", long_remark, Loss::OneRemark, 3,
       {L"以下内容无法读取，未能恢复：", L"编号 3 \"工商银行\" 的备注无法读取"}},
      // Every note the primary key places on the page, by number: ten
      // lines, then how many more.
      {"a page that cannot be read", many, Loss::OnePage, 1, {L"以下内容无法读取，未能恢复："}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDatabase(c.notes);
    const std::set<int64_t> lost = DamageDatabase(c.loss, c.note);
    std::vector<std::wstring> lines = c.lines;
    if (c.loss == Loss::OnePage) {
      ASSERT_GT(lost.size(), 10u);
      for (int64_t n : lost)
        if (lines.size() <= 10) lines.push_back(L"编号 " + std::to_wstring(n) + L" 无法读取");
      lines.push_back(L"另有 " + std::to_wstring(lost.size() - 10) + L" 条无法读取。");
    }
    const std::vector<char> damaged = FileBytes();
    const std::wstring kept = app::DatabaseFilePath() + L".damaged-1";
    Start();
    ChooseSettingsTab();
    winui::dialogs::Script script;
    Click("Button11");
    ASSERT_EQ(script.Boxes().size(), 2u);
    EXPECT_EQ(script.Boxes()[0].text, L"数据库压缩完成.");
    EXPECT_EQ(script.Boxes()[1].caption, L"Notabix");
    std::wstring expected = L"数据库文件有损坏，压缩时已经修复。\n";
    for (const std::wstring& line : lines) expected += line + L"\n";
    expected += L"损坏前的数据库文件已原样保存为：" + kept;
    EXPECT_EQ(script.Boxes()[1].text, expected) << winui::ToUtf8(script.Boxes()[1].text);
    std::vector<NoteRow> kept_notes;
    for (const NoteRow& row : Numbered(c.notes))
      if (!lost.count(row.number)) kept_notes.push_back(row);
    if (c.loss == Loss::OneRemark) kept_notes[std::size_t(c.note - 1)].remark.clear();
    EXPECT_EQ(StoredNotes(), kept_notes) << "every intact note is kept";
    std::ifstream in(fs::path(kept), std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), {}), damaged);
    in.close();
    EXPECT_TRUE(Faults().empty());
    Click("Button_Refresh");
    EXPECT_EQ(Rows(), static_cast<int>(StoredNotes().size()));
    TearDown();
    DeleteFileW(kept.c_str());
  }
}

// A stored row count off from the rows is what Jet writers leave (Access
// keeps such counts loosely): the compaction mends it in passing, with no
// repair box and no copy of the original.
TEST_F(Maintenance, ALooseRowCountIsCompactedWithoutARepair) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  std::vector<char> bytes = FileBytes();
  bytes[std::size_t{PlacesOfNotes().table_page} * 4096 + 16] ^= 0x05;  // the stored row count
  std::ofstream(fs::path(app::DatabaseFilePath()), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Start();
  ChooseSettingsTab();
  winui::dialogs::Script script;
  Click("Button11");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"数据库压缩完成.");
  EXPECT_FALSE(test_files::Exists(app::DatabaseFilePath() + L".damaged-1"));
  EXPECT_TRUE(Faults().empty());
  EXPECT_EQ(StoredNotes(), Numbered(notes));
}

TEST_F(Maintenance, ClearAllAnsweredNoChangesNothing) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  Click("Button_Refresh");
  TypeInto("ComboBoxClass", L"网站");
  SetText("Edit_XingMing", L"表单");
  winui::dialogs::Script script({IDNO});
  Click("Button9");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"您真的要删除数据库中所有的记录吗?");
  EXPECT_EQ(script.Boxes()[0].caption, L"警告");
  EXPECT_EQ(script.Boxes()[0].flags, 0x40234u);
  EXPECT_EQ(StoredNotes(), Numbered(notes));
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(Text("Edit_XingMing"), L"表单");
  EXPECT_EQ(Text("ComboBoxClass"), L"网站");
}

TEST_F(Maintenance, ClearAllAnsweredYesEmptiesTableFormAndGridWithoutAWord) {
  for (const Notes& notes : {SampleNotes(), Notes{}}) {
    SCOPED_TRACE(notes.size());
    MakeDatabase(notes);
    Start();
    {
      winui::dialogs::Script filter_boxes;  // the empty table has nothing under any category
      TypeInto("ComboBoxClass", L"帐号");
    }
    if (!notes.empty()) ClickCell(0, 2);
    winui::dialogs::Script script({IDYES});
    Click("Button9");
    EXPECT_EQ(script.Boxes().size(), 1u) << "only the confirmation";
    EXPECT_TRUE(StoredNotes().empty());
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Panel(0), L"共0条信息");
    EXPECT_EQ(StatementText(), L"Select 编号,分类,标题,备注 from data");
    for (const char* field : {"Edit_BianHao", "Edit_FenLei", "Edit_XingMing", "Memo_BeiZhu", "ComboBoxClass"})
      EXPECT_EQ(Text(field), L"") << field;
    EXPECT_TRUE(Faults().empty());
    TearDown();
  }
}

TEST_F(Maintenance, ClearAllOnAReadOnlyDatabaseFailsSilentlyAndKeepsEverything) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  SetFileAttributesW(app::DatabaseFilePath().c_str(), FILE_ATTRIBUTE_READONLY);
  Start();
  SetText("Edit_XingMing", L"表单");
  winui::dialogs::Script script({IDYES});
  Click("Button9");
  EXPECT_EQ(script.Boxes().size(), 1u) << "only the confirmation";
  EXPECT_EQ(Text("Edit_XingMing"), L"表单") << "the steps after the failing one did not run";
  SetFileAttributesW(app::DatabaseFilePath().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(StoredNotes(), Numbered(notes));
}

// ---------------------------------------------------------------- copies kept beside the database

// Sets the file's time of last write a day back, as yesterday's copy has it.
void MadeYesterday(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
  ticks.QuadPart -= 24ull * 3600 * 10000000;
  const FILETIME yesterday{ticks.LowPart, ticks.HighPart};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &yesterday));
  CloseHandle(file);
}

// "清空数据" keeps every note in a copy first, without a word; six of them in
// a day leave four copies: the three newest and the day's first, which holds
// the notes as the day began.
TEST_F(Maintenance, ClearAllKeepsEveryNoteInACopyFirstAndTheCopiesStayWithinTheLimit) {
  MakeDatabase(SampleNotes());
  Start();
  ChooseSettingsTab();
  std::vector<std::vector<NoteRow>> cleared;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    cleared.push_back(StoredNotes());
    winui::dialogs::Script script({IDYES});
    Click("Button9");
    EXPECT_EQ(script.Boxes().size(), 1u) << "only the confirmation";
    EXPECT_TRUE(StoredNotes().empty());
    EXPECT_EQ(NotesInCopy(1), cleared.back());
    EXPECT_FALSE(test_files::Exists(CopyPath(store::kBackupCount + 1)));
    store::NoteStore::open(DatabasePath(), settings::DatabasePassword())
        .add(Note(u"网站帐号", u"第" + std::u16string(1, char16_t(u'1' + round)) + u"条"));
  }
  EXPECT_EQ(NotesInCopy(1), cleared[5]);
  EXPECT_EQ(NotesInCopy(2), cleared[4]);
  EXPECT_EQ(NotesInCopy(3), cleared[3]);
  EXPECT_EQ(NotesInCopy(4), Numbered(SampleNotes())) << "the day's first copy stays";
  EXPECT_TRUE(Faults().empty());
}

// The first write of a day keeps the notes as they were in a copy (here a
// "删除", answered "是"); yesterday's copy moves one down; the day's later
// writes keep none.
TEST_F(Maintenance, TheFirstDeleteOfADayLeavesTheNotesOfTheDayBeforeInACopy) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  ASSERT_TRUE(CopyFileW(app::DatabaseFilePath().c_str(), CopyPath(1).c_str(), TRUE));
  MadeYesterday(CopyPath(1));
  const std::vector<char> yesterday = BytesOf(CopyPath(1));
  Start();
  ClickCell(0, 2);
  {
    winui::dialogs::Script script({IDYES});
    Click("Button3");
    EXPECT_EQ(script.Boxes().size(), 1u) << "only the confirmation";
  }
  EXPECT_EQ(StoredNotes().size(), notes.size() - 1);
  EXPECT_EQ(NotesInCopy(1), Numbered(notes)) << "the notes as the day began";
  EXPECT_EQ(BytesOf(CopyPath(2)), yesterday);

  ClickCell(0, 2);
  {
    winui::dialogs::Script script({IDYES});
    Click("Button3");
  }
  SetText("Edit_FenLei", L"QQ帐号");
  SetText("Edit_XingMing", L"今天的");
  {
    winui::dialogs::Script script;
    Click("Button1");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, L"添加成功.");
  }
  EXPECT_EQ(StoredNotes().size(), notes.size() - 1);
  EXPECT_FALSE(test_files::Exists(CopyPath(3))) << "one copy a day";
  EXPECT_EQ(NotesInCopy(1), Numbered(notes));
}

// A copy that cannot be made (here a folder stands where it is written)
// stops "清空数据" and "删除" with every note in place, and says why: the
// one box the clear-all and the delete show on a failure.
TEST_F(Maintenance, ACopyThatCannotBeMadeStopsClearAllAndDeleteWithEveryNoteInPlace) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  ASSERT_TRUE(CreateDirectoryW((app::DatabaseFilePath() + L".bak.partial").c_str(), nullptr));
  Start();
  ClickCell(0, 2);
  for (const char* button : {"Button9", "Button3"}) {
    SCOPED_TRACE(button);
    winui::dialogs::Script script({IDYES});
    Click(button);
    ASSERT_EQ(script.Boxes().size(), 2u) << "the confirmation, then why nothing was deleted";
    EXPECT_EQ(script.Boxes()[1].caption, L"Notabix");
    EXPECT_EQ(script.Boxes()[1].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
    EXPECT_NE(script.Boxes()[1].text.find(L"no copy of"), std::wstring::npos) << winui::ToUtf8(script.Boxes()[1].text);
    EXPECT_EQ(StoredNotes(), Numbered(notes));
    EXPECT_EQ(Rows(), static_cast<int>(notes.size())) << "the grid still lists them";
    EXPECT_NE(Text("Edit_XingMing"), L"") << "the form keeps the loaded note";
  }
  EXPECT_FALSE(test_files::Exists(CopyPath(1)));
}

}  // namespace
