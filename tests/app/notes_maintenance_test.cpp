// Database maintenance in the real window over a real database: compaction
// in place and its failures, clear-all, and the connection's life around
// them.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <set>

#include "app/program_files.h"
#include "engine/database.h"
#include "notes_support.h"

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
  EXPECT_EQ(NamesIn(app::ExecutableDirectory()), beside_before) << "no copy is left beside the database";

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
    EXPECT_EQ(NamesIn(app::ExecutableDirectory()), beside_before);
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

// Damage that a repair mends: the stored row count of table data, and (for
// a repair that cannot read everything) one note whose count of variable
// columns, just before its null mask, is garbage, so that it does not read.
void DamageDatabase(bool lose_a_note) {
  uint32_t table_page = 0;
  std::pair<uint32_t, uint16_t> second_note;
  {
    jet::Database db = jet::Database::open(DatabasePath(), settings::DatabasePassword());
    const jet::TableDef& table = db.table("data");
    table_page = table.page;
    int seen = 0;
    db.scan(table, [&](const jet::RowView& row) {
      if (++seen == 2) second_note = {row.location().page, row.location().slot};
      return seen < 2;
    });
  }
  std::vector<char> bytes = FileBytes();
  bytes[size_t{table_page} * 4096 + 16] ^= 0x05;  // the stored row count
  if (lose_a_note) {
    const size_t page = size_t{second_note.first} * 4096;
    auto row_start = [&](size_t slot) {
      return size_t(uint8_t(bytes[page + 14 + 2 * slot]) | (uint8_t(bytes[page + 15 + 2 * slot]) & 0x1F) << 8);
    };
    const size_t end = second_note.second == 0 ? 4096 : row_start(second_note.second - 1u);
    bytes[page + end - 3] = bytes[page + end - 2] = '\xFF';  // one null-mask byte after it
  }
  std::ofstream(fs::path(app::DatabaseFilePath()), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A damaged database is repaired: the success text, then one box saying it
// was repaired, what could not be read and where the original was kept,
// byte for byte.
TEST_F(Maintenance, CompactionRepairsADamagedDatabaseAndSaysWhereTheOriginalWent) {
  for (bool lose_a_note : {false, true}) {
    SCOPED_TRACE(lose_a_note ? "a note cannot be read" : "nothing lost");
    MakeDatabase(SampleNotes());
    DamageDatabase(lose_a_note);
    const std::vector<char> damaged = FileBytes();
    const std::wstring kept = app::DatabaseFilePath() + L".damaged-1";
    Start();
    ChooseSettingsTab();
    winui::dialogs::Script script;
    Click("Button11");
    ASSERT_EQ(script.Boxes().size(), 2u);
    EXPECT_EQ(script.Boxes()[0].text, L"数据库压缩完成.");
    EXPECT_EQ(script.Boxes()[1].caption, L"Notabix");
    const std::wstring& text = script.Boxes()[1].text;
    EXPECT_EQ(text.rfind(L"数据库文件有损坏，压缩时已经修复。\n", 0), 0u) << winui::ToUtf8(text);
    EXPECT_NE(text.find(L"损坏前的数据库文件已原样保存为：" + kept), std::wstring::npos) << winui::ToUtf8(text);
    if (lose_a_note) {
      EXPECT_NE(text.find(L"以下内容无法读取，未能恢复：\n表“data”第 "), std::wstring::npos) << winui::ToUtf8(text);
      EXPECT_EQ(StoredNotes().size(), SampleNotes().size() - 1);
    } else {
      EXPECT_NE(text.find(L"所有记录都已恢复，没有丢失任何内容。\n"), std::wstring::npos) << winui::ToUtf8(text);
      EXPECT_EQ(StoredNotes(), Numbered(SampleNotes()));
    }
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

}  // namespace
