// What the window says when the database refuses: each failure made real
// (a read-only file or folder, a full disk, a writer holding the file, a
// damaged page, a wrong password, an over-long field), and the box shows the
// Chinese sentence first, the engine's message only on the lines after it,
// and the file is left as it was.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/failure_texts.h"
#include "app/program_files.h"
#include "notes_support.h"
#include "store/notes_schema.h"

namespace {

using namespace notes_test;
namespace fs = std::filesystem;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

using FailureReports = NotesWindow;

bool PreparedAs(const char* situation) {
  const char* prepared = std::getenv("NOTABIX_PREPARED_FOLDER");
  return prepared && std::string(prepared) == situation;
}

std::wstring FirstLine(const std::wstring& text) { return text.substr(0, text.find(L'\n')); }

// The sentence holds no ASCII letter outside the paths it names: a user who
// reads no English still reads all of it.
void ExpectChineseSentence(const std::wstring& text) {
  std::wstring sentence = FirstLine(text);
  for (const std::wstring& path : {app::DatabaseFilePath(), app::ExecutableDirectory()})
    for (std::size_t at; (at = sentence.find(path)) != std::wstring::npos;) sentence.erase(at, path.size());
  for (wchar_t c : sentence)
    EXPECT_FALSE((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) << "English in: " << winui::ToUtf8(text);
}

// Fills the form and presses "添加", expecting one error report.
winui::dialogs::ShownBox AddAndReport(const std::wstring& title = L"新的标题") {
  Form1->Find("Edit_FenLei").SetText(L"网站帐号");
  Form1->Find("Edit_XingMing").SetText(title);
  Form1->Find("Memo_BeiZhu").SetText(L"备注");
  winui::dialogs::Script script;
  SendMessageW(Form1->Find("Button1").Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(script.Boxes().size(), 1u);
  return script.Boxes().empty() ? winui::dialogs::ShownBox{} : script.Boxes()[0];
}

// The data page that holds the notes' rows (found by a title stored on it),
// made unreadable: its row count says more rows than the page can hold. The
// catalog stays sound, so the database opens.
void DamageTheNotesDataPage() {
  std::vector<char> bytes = FileBytes();
  const std::u16string title = u"新浪邮箱";  // stored as UTF-16: it cannot be compressed
  const std::string needle(reinterpret_cast<const char*>(title.data()), title.size() * 2);
  const std::size_t at = std::string(bytes.begin(), bytes.end()).find(needle);
  ASSERT_NE(at, std::string::npos);
  constexpr std::size_t kPage = 4096;
  char* page = bytes.data() + at / kPage * kPage;
  ASSERT_EQ(page[0], 0x01) << "a data page";
  page[12] = '\xff';  // the row count, 2 bytes at offset 12
  page[13] = '\x0f';
  std::ofstream(fs::path(app::DatabaseFilePath()), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(FailureReports, EachRefusalOfTheDatabaseReadsAsItsChineseSentenceWithTheDetailAfterIt) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<void>()> make;  // what it returns keeps the failure up
    std::function<void(const std::wstring&)> expect;
  } cases[] = {
      {"read-only file",
       [] {
         SetFileAttributesW(app::DatabaseFilePath().c_str(), FILE_ATTRIBUTE_READONLY);
         return std::shared_ptr<void>();
       },
       [](const std::wstring& text) {
         EXPECT_EQ(FirstLine(text), texts::kFailureReadOnlyBefore + app::DatabaseFilePath() + texts::kFailureReadOnlyAfter);
         EXPECT_NE(text.find(L'\n'), std::wstring::npos) << "the detail follows";
       }},
      {"another program writes it",
       [] { return std::static_pointer_cast<void>(std::make_shared<WriterHoldingTheFile>()); },
       [](const std::wstring& text) {
         const std::wstring sentence = FirstLine(text);
         EXPECT_EQ(sentence.rfind(texts::kFailureInUseWriting, 0), 0u) << winui::ToUtf8(text);
         EXPECT_EQ(sentence.substr(sentence.size() - std::wcslen(texts::kFailureTryAgain)), texts::kFailureTryAgain);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDatabase(SampleNotes());
    const std::vector<char> before = FileBytes();
    {
      auto hold = c.make();
      Start();
      EXPECT_TRUE(startup_boxes_.empty()) << "reading is not refused";
      const winui::dialogs::ShownBox box = AddAndReport();
      EXPECT_EQ(box.caption, L"Notabix");
      EXPECT_EQ(box.flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
      ExpectChineseSentence(box.text);
      c.expect(box.text);
    }
    EXPECT_TRUE(FileBytes() == before) << "the file is unchanged";
    TearDown();
  }
}

TEST_F(FailureReports, ATooLongTitleNamesTheLimitsAndWritesNothing) {
  MakeDatabase(SampleNotes());
  Start();
  const std::vector<char> before = FileBytes();
  const std::wstring text = AddAndReport(std::wstring(store::schema::kTitleCharacters + 1, L'长')).text;
  EXPECT_EQ(FirstLine(text), texts::kFailureTooLongBefore + std::to_wstring(store::schema::kCategoryCharacters) +
                                 texts::kFailureTooLongMiddle + std::to_wstring(store::schema::kTitleCharacters) +
                                 texts::kFailureTooLongAfter);
  ExpectChineseSentence(text);
  EXPECT_TRUE(FileBytes() == before);
}

// A data page whose row table cannot be read no longer fails the listing:
// its notes are listed, marked, and one box per view advises the repair.
TEST_F(FailureReports, ADamagedPageAdvisesTheRepairAndTheListingLeavesTheFileAlone) {
  MakeDatabase(SampleNotes());
  DamageTheNotesDataPage();
  const std::vector<char> before = FileBytes();
  const std::wstring advice = texts::kUnreadableNotesBefore + std::to_wstring(SampleNotes().size()) +
                              texts::kUnreadableNotesAfter;
  Start();
  ASSERT_EQ(startup_boxes_.size(), 1u);
  EXPECT_EQ(startup_boxes_[0].text, advice);

  winui::dialogs::Script script;
  Click("Button_Refresh");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, advice);
  EXPECT_NE(advice.find(L"\"软件设置\"中点击\"压缩修复\""), std::wstring::npos);
  ExpectChineseSentence(advice);
  EXPECT_EQ(Rows(), static_cast<int>(SampleNotes().size()));
  EXPECT_EQ(Cell(0, 2), texts::kUnreadableField);
  EXPECT_TRUE(FileBytes() == before);
}

TEST_F(FailureReports, AWrongPasswordSettingIsToldWithoutTheDetailOrThePassword) {
  MakeDatabase(SampleNotes());
  const std::vector<char> before = FileBytes();
  ASSERT_EQ(_wputenv_s(L"NOTABIX_DB_PASSWORD", L"not-the-password"), 0);
  struct Restore {
    ~Restore() { _wputenv_s(L"NOTABIX_DB_PASSWORD", L""); }
  } restore;
  Start();
  ASSERT_EQ(startup_boxes_.size(), 1u);
  EXPECT_EQ(startup_boxes_[0].text, app::StartupFailureText());

  winui::dialogs::Script script;
  Click("Button_Refresh");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, texts::kFailureWrongPassword);
  EXPECT_TRUE(FileBytes() == before);
}

TEST_F(FailureReports, ErrorsOfTheWindowLayerKeepTheirOwnText) {
  // The texts the program fixes for itself (the clipboard, the category
  // file, a number that is no number) are already the user's.
  const winui::Error own(L"Cannot open clipboard");
  EXPECT_EQ(app::FailureReport(own), L"Cannot open clipboard");
  const std::wstring unexpected = app::FailureReport(std::runtime_error("bad thing"));
  EXPECT_EQ(unexpected, std::wstring(texts::kFailureUnexpected) + L"\nbad thing");
}

// The two that the folder must be made for, from outside Wine: the test's
// own database is copied over the prepared folder's empty "_.udb", which an
// immutable folder still lets the program rewrite.
void MakeDatabaseInPreparedFolder() {
  const std::wstring made = app::ExecutableDirectory();
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const fs::path scratch = fs::path(temp) / L"notabix-failure-source.udb";
  fs::remove(scratch);
  store::NoteStore::create(scratch.string(), settings::DatabasePassword());
  {
    store::NoteStore store = store::NoteStore::open(scratch.string(), settings::DatabasePassword());
    for (const store::NoteFields& note : SampleNotes()) store.add(note);
  }
  std::ifstream in(scratch, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  fs::remove(scratch);
  std::ofstream out(fs::path(app::DatabaseFilePath()), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "the database could not be written into " << winui::ToUtf8(made);
}

class PreparedFolder : public NotesWindow {
 protected:
  void SetUp() override {}  // the prepared database stays
  void TearDown() override {
    for (const auto& box : stray_boxes_.Boxes()) ADD_FAILURE() << "unexpected box: " << winui::ToUtf8(box.text);
    stray_boxes_.Clear();
    test_support::DestroyForm1();
  }
};

// What room is left goes to a filler file, as another program's would; its
// path, to remove.
std::wstring FillTheDisk() {
  const std::wstring filler = app::ExecutableDirectory() + L"filler.bin";
  HANDLE file = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<char> block(4096, 'x');
  DWORD written = 0;
  while (WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) && written) {
  }
  for (DWORD size : {1024u, 256u, 16u, 1u})
    while (WriteFile(file, block.data(), size, &written, nullptr) && written == size) {
    }
  CloseHandle(file);
  return filler;
}

// "清空数据" answered "是" where the copy it keeps first cannot be made: the
// confirmation, then the one box that says why (`sentence`, then the
// copy's own words), and every note still in "_.udb", nothing half-written
// beside it.
void ExpectClearAllStoppedAtTheCopy(const std::wstring& sentence) {
  const std::vector<char> before = FileBytes();
  winui::dialogs::Script script({IDYES});
  SendMessageW(Form1->Find("Button9").Handle(), BM_CLICK, 0, 0);
  ASSERT_EQ(script.Boxes().size(), 2u);
  const std::wstring& text = script.Boxes()[1].text;
  EXPECT_EQ(script.Boxes()[1].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(FirstLine(text), sentence) << winui::ToUtf8(text);
  EXPECT_NE(text.find(L"no copy of"), std::wstring::npos) << winui::ToUtf8(text);
  EXPECT_TRUE(FileBytes() == before);
  EXPECT_EQ(StoredNotes().size(), SampleNotes().size());
  EXPECT_EQ(GetFileAttributesW((app::DatabaseFilePath() + L".bak.partial").c_str()), INVALID_FILE_ATTRIBUTES);
}

// In a folder that takes no new file, and on a full disk, the add and
// "清空数据" stop at the copy they keep first (the day's first write).
TEST_F(PreparedFolder, PreparedReadOnlyFolderNamesTheFolder) {
  if (!PreparedAs("read-only")) GTEST_SKIP() << "runs through prepared_folder.sh read-only";
  MakeDatabaseInPreparedFolder();
  Start();  // "class.dat" cannot be made here: the start-up's own failure box
  for (const auto& box : startup_boxes_) EXPECT_EQ(box.text, app::StartupFailureText());
  const std::vector<char> before = FileBytes();
  const std::wstring text = AddAndReport().text;
  EXPECT_EQ(FirstLine(text),
            texts::kFailureAccessDeniedBefore + app::ExecutableDirectory() + texts::kFailureAccessDeniedAfter)
      << winui::ToUtf8(text);
  ExpectChineseSentence(text);
  EXPECT_TRUE(FileBytes() == before);
  ExpectClearAllStoppedAtTheCopy(FirstLine(text));
}

TEST_F(PreparedFolder, PreparedSmallDiskFullSaysTheDiskIsFull) {
  if (!PreparedAs("small-disk")) GTEST_SKIP() << "runs through prepared_folder.sh small-disk";
  MakeDatabaseInPreparedFolder();
  Start();
  ASSERT_TRUE(startup_boxes_.empty());
  const std::wstring filler = FillTheDisk();
  const std::vector<char> before = FileBytes();
  const std::wstring text = AddAndReport().text;
  EXPECT_EQ(FirstLine(text), texts::kFailureDiskFull) << winui::ToUtf8(text);
  ExpectChineseSentence(text);
  EXPECT_TRUE(FileBytes() == before);
  ExpectClearAllStoppedAtTheCopy(texts::kFailureDiskFull);
  DeleteFileW(filler.c_str());
}

}  // namespace
