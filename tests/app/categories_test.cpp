// The category list on the real main window: start-up step [4] loading or
// creating "class.dat" beside the program, and the "+" and "-" buttons, with
// scripted message boxes. The test makes and removes "_.udb" and "class.dat"
// beside itself.
//
// The PreparedFolder cases need a folder the test cannot make from inside
// Wine; they run only through prepared_folder.sh (see CMakeLists.txt).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/program_files.h"
#include "support.h"
#include "test_files.h"
#include "winui/combo_box.h"
#include "winui/dialogs.h"

namespace {

using Entries = std::vector<std::wstring>;
using test_files::Exists;
using test_files::HeldFile;
using test_files::ReadBytes;
using test_files::WriteBytes;
namespace combo_box = winui::combo_box;

// Registering at namespace scope runs during static initialization, so gtest sets the window
// environment up before any test here; the pointer is kept only so that the call is made.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

const Entries kDefaults{L"网站帐号", L"论坛帐号", L"邮箱帐号", L"QQ帐号", L"银行帐号", L"游戏帐号"};
// The six defaults in GBK, each followed by CR LF: 58 bytes.
const std::string kDefaultFile =
    "\xcd\xf8\xd5\xbe\xd5\xca\xba\xc5\r\n"
    "\xc2\xdb\xcc\xb3\xd5\xca\xba\xc5\r\n"
    "\xd3\xca\xcf\xe4\xd5\xca\xba\xc5\r\n"
    "\x51\x51\xd5\xca\xba\xc5\r\n"
    "\xd2\xf8\xd0\xd0\xd5\xca\xba\xc5\r\n"
    "\xd3\xce\xcf\xb7\xd5\xca\xba\xc5\r\n";
// "新分类" and "帐号" in GBK.
const std::string kNewCategoryBytes = "\xd0\xc2\xb7\xd6\xc0\xe0";
const std::string kZhangHaoBytes = "\xd5\xca\xba\xc5";
const std::wstring kAddedText = L"新分类添加成功.";

// Every file the tests touch is built on app::ExecutableDirectory(), the folder the program reads
// class.dat from and the one prepared_folder.sh prepares.
std::wstring Beside(const wchar_t* name) { return app::ExecutableDirectory() + name; }
std::wstring CategoryPath() { return Beside(L"class.dat"); }
// The situation prepared_folder.sh made this run's folder in, if any.
bool PreparedAs(const char* situation) {
  // An unset variable gives null and counts as no prepared situation, so ordinary runs skip the
  // PreparedFolder cases.
  const char* prepared = std::getenv("NOTABIX_PREPARED_FOLDER");
  return prepared && std::string(prepared) == situation;
}

// Only step [4] in the guarded block: the category list does not depend on
// the other steps, and the tests need no database content.
StartupPlan CategoryStartup() {
  StartupPlan plan;
  // With step 4 as the only guarded step, the tests still expect CompletedStartupSteps() to be {1,
  // 4}, and only {1} when step 4 fails.
  plan.guarded = {{4, [](TForm1& form) { form.LoadCategoryList(); }}};
  return plan;
}

class CategoryList : public ::testing::Test {
 protected:
  void SetUp() override {
    // On the full-disk preparation class.dat.new is the link to /dev/full that the test needs, so
    // SetUp must not delete it there; TearDown removes the files in every case.
    if (!PreparedAs("full-disk")) RemoveCategoryFiles();
    // An empty "_.udb" is enough, since CategoryStartup runs no database step; it is written only
    // when missing, so a prepared folder's own file is kept.
    if (!Exists(app::DatabaseFilePath())) WriteBytes(app::DatabaseFilePath(), "");
  }
  void TearDown() override {
    // The form goes first, then the category files and the database, so each test starts as a
    // first start with no class.dat.
    test_support::DestroyForm1();
    RemoveCategoryFiles();
    DeleteFileW(app::DatabaseFilePath().c_str());
  }
  static void RemoveCategoryFiles() {
    DeleteFileW(CategoryPath().c_str());
    DeleteFileW(Beside(L"class.dat.new").c_str());
  }

  // Each start builds a new Form1 that reads or creates class.dat again; Restart destroys the old
  // form first, so the second start sees the file the first one left.
  static void Start() { app::CreateForm1(CategoryStartup()); }
  static void Restart() {
    test_support::DestroyForm1();
    Start();
  }

  static winui::Control& Field() { return Form1->Find("Edit_FenLei"); }
  static winui::Control& Filter() { return Form1->Find("ComboBoxClass"); }
  // Both lists are compared as whole vectors, in order, blank entries included.
  static Entries FieldEntries() { return combo_box::Items(Field()); }
  static Entries FilterEntries() { return combo_box::Items(Filter()); }

  // As the user does it: a pick from the drop-down list, or typing.
  static void Pick(int index) { SendMessageW(Field().Handle(), CB_SETCURSEL, index, 0); }
  static void Type(const std::wstring& text) {
    // The combo box's child Edit is found, its text selected and cleared, then each character sent
    // as WM_CHAR, so the text arrives as typing does rather than through SetText.
    HWND edit = FindWindowExW(Field().Handle(), nullptr, L"Edit", nullptr);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
  }
  // SendMessageW is synchronous, so when Click returns the handler has run and every scripted
  // message box it showed has been recorded.
  static void Click(const char* button) { SendMessageW(Form1->Find(button).Handle(), BM_CLICK, 0, 0); }
  static void Add(const std::wstring& text) {
    Type(text);
    Click("Button_Edit_FenLei_add");
  }

  // Only the texts, in the order shown, so a whole sequence of boxes is checked in one comparison.
  static std::vector<std::wstring> Texts(const winui::dialogs::Script& script) {
    std::vector<std::wstring> texts;
    for (const auto& box : script.Boxes()) texts.push_back(box.text);
    return texts;
  }
  // The record form is emptied by the clear-form click, once the notes tab
  // provides it.
  static bool ClearFormProvided() {
    // The remove test checks the emptied form only when this handler name is provided.
    for (std::string_view name : TForm1::ProvidedHandlerNames())
      if (name == "Button_ClearAllEditClick") return true;
    return false;
  }
};

TEST_F(CategoryList, FirstStartCreatesTheFiftyEightByteFileFromTheDefaultsAndFillsBothBoxes) {
  winui::dialogs::Script script;
  Start();
  EXPECT_TRUE(script.Boxes().empty());
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1, 4}));
  EXPECT_EQ(ReadBytes(CategoryPath()), kDefaultFile);
  EXPECT_EQ(FieldEntries(), kDefaults);
  EXPECT_EQ(FilterEntries(), kDefaults);
  // The new content is written to class.dat.new first, so its absence shows that the finished
  // write left nothing behind.
  EXPECT_FALSE(Exists(Beside(L"class.dat.new")));
}

TEST_F(CategoryList, FilesAreLoadedAsTheyAreAndTheNextAddRewritesThemWithCrLf) {
  struct Case {
    const char* what;
    std::string bytes;
    Entries entries;
    std::string rewritten;  // after adding "新分类"
  } cases[] = {
      {"empty file stays empty", "", {}, kNewCategoryBytes + "\r\n"},
      {"lone LF", "a\nb\n", {L"a", L"b"}, "a\r\nb\r\n" + kNewCategoryBytes + "\r\n"},
      {"lone CR", "a\rb\r", {L"a", L"b"}, "a\r\nb\r\n" + kNewCategoryBytes + "\r\n"},
      {"LF CR", "a\n\rb\n", {L"a", L"", L"b"}, "a\r\n\r\nb\r\n" + kNewCategoryBytes + "\r\n"},
      {"no line end at the end", "a\r\n" + kZhangHaoBytes, {L"a", L"帐号"},
       "a\r\n" + kZhangHaoBytes + "\r\n" + kNewCategoryBytes + "\r\n"},
      {"NUL in the middle", std::string("a\r\nb\0c\r\nd\r\n", 11), {L"a", L"b"},
       "a\r\nb\r\n" + kNewCategoryBytes + "\r\n"},
      {"blank line kept", "a\r\n\r\nb\r\n", {L"a", L"", L"b"}, "a\r\n\r\nb\r\n" + kNewCategoryBytes + "\r\n"},
  };
  // Each case writes raw bytes and restarts. For example, "a\n\rb\n" loads as a, empty, b: LF and
  // then CR count as two line ends. In the NUL case the string is built with length 11 so the NUL
  // is kept; loading ends there, giving b and dropping c and d. The add then rewrites every entry
  // with CR LF.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(CategoryPath(), c.bytes);
    // A new Script for each case records only that case's boxes.
    winui::dialogs::Script script;
    Restart();
    EXPECT_EQ(FieldEntries(), c.entries);
    EXPECT_EQ(FilterEntries(), c.entries);
    EXPECT_EQ(ReadBytes(CategoryPath()), c.bytes) << "start-up only reads an existing file";

    Add(L"新分类");
    EXPECT_EQ(Texts(script), (std::vector<std::wstring>{kAddedText}));
    EXPECT_EQ(ReadBytes(CategoryPath()), c.rewritten);
    Entries added = c.entries;
    added.push_back(L"新分类");
    EXPECT_EQ(FieldEntries(), added);
    EXPECT_EQ(FilterEntries(), added);
  }
}

TEST_F(CategoryList, AddRefusesAnEmptyTextAndDuplicatesIgnoringCaseButTakesATrailingSpace) {
  Start();
  // The filter box gets its text first, so the check after the add shows that reloading the list
  // keeps it.
  Filter().SetText(L"银行");
  winui::dialogs::Script script;

  Add(L"");
  // "qq帐号" differs from the default "QQ帐号" only in case and is refused, while "QQ帐号 " below
  // differs by a trailing space and is taken.
  Add(L"qq帐号");
  EXPECT_EQ(Texts(script), (std::vector<std::wstring>{L"请填写分类.", L"该分类已经存在."}));
  EXPECT_EQ(Field().Text(), L"qq帐号") << "a refused text stays in the field";
  EXPECT_EQ(FieldEntries(), kDefaults);
  EXPECT_EQ(ReadBytes(CategoryPath()), kDefaultFile);

  // Clear drops the boxes recorded so far, so the next checks see only this add's box.
  script.Clear();
  Add(L"QQ帐号 ");
  ASSERT_EQ(Texts(script), (std::vector<std::wstring>{kAddedText}));
  EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_OK));
  Entries added = kDefaults;
  added.push_back(L"QQ帐号 ");
  EXPECT_EQ(FieldEntries(), added);
  EXPECT_EQ(FilterEntries(), added);
  // The new entry is appended after the 58 default bytes, its trailing space kept before the CR
  // LF.
  EXPECT_EQ(ReadBytes(CategoryPath()), kDefaultFile + "QQ" + kZhangHaoBytes + " \r\n");
  EXPECT_EQ(Field().Text(), L"") << "emptied once the box was closed";
  EXPECT_EQ(Filter().Text(), L"银行") << "the filter box keeps its text when reloaded";

  script.Clear();
  Add(L"  ");
  EXPECT_EQ(Texts(script), (std::vector<std::wstring>{kAddedText})) << "spaces are text";
  EXPECT_EQ(FieldEntries().back(), L"  ");
}

TEST_F(CategoryList, RemovePicksByIndexSoADuplicateElsewhereStays) {
  // The file holds 帐号, b, 帐号. Picking index 2 and removing drops only the third line, so removal
  // goes by position and the equal first entry stays.
  WriteBytes(CategoryPath(), kZhangHaoBytes + "\r\nb\r\n" + kZhangHaoBytes + "\r\n");
  Start();
  // The script answers the confirmation box with Yes.
  winui::dialogs::Script script({IDYES});
  Pick(2);
  Click("Button_Edit_FenLei_Del");
  ASSERT_EQ(script.Boxes().size(), 1u) << "only the confirmation; no message after a removal";
  EXPECT_EQ(script.Boxes()[0].text, L"您真的要删除该分类吗?");
  EXPECT_EQ(script.Boxes()[0].caption, L"警告");
  EXPECT_EQ(script.Boxes()[0].flags, 0x40234u);
  EXPECT_EQ(FieldEntries(), (Entries{L"帐号", L"b"}));
  EXPECT_EQ(FilterEntries(), (Entries{L"帐号", L"b"}));
  EXPECT_EQ(ReadBytes(CategoryPath()), kZhangHaoBytes + "\r\nb\r\n");
  if (ClearFormProvided()) {
    EXPECT_EQ(Field().Text(), L"") << "the record form is emptied";
  }
}

// Typing "a" replaces the pick of index 0, so nothing is removed, yet the file is rewritten with
// CR LF in place of the LF line ends.
TEST_F(CategoryList, RemoveAfterTypingByHandRemovesNothingButRewritesTheFile) {
  WriteBytes(CategoryPath(), "a\nb\n");
  Start();
  winui::dialogs::Script script({IDYES});
  Pick(0);
  Type(L"a");
  Click("Button_Edit_FenLei_Del");
  EXPECT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(FieldEntries(), (Entries{L"a", L"b"}));
  EXPECT_EQ(FilterEntries(), (Entries{L"a", L"b"}));
  EXPECT_EQ(ReadBytes(CategoryPath()), "a\r\nb\r\n");
}

TEST_F(CategoryList, RemoveRefusesAnEmptyFieldAndNoChangesNothing) {
  Start();
  // The answer No is scripted, but the first click with an empty field shows only the refusal, so
  // just the second click, after picking the fourth default, reaches the confirmation.
  winui::dialogs::Script script({IDNO});
  Click("Button_Edit_FenLei_Del");
  Pick(3);
  Click("Button_Edit_FenLei_Del");
  EXPECT_EQ(Texts(script), (std::vector<std::wstring>{L"请选择要删除的分类.", L"您真的要删除该分类吗?"}));
  EXPECT_EQ(FieldEntries(), kDefaults);
  EXPECT_EQ(Field().Text(), L"QQ帐号");
  EXPECT_EQ(ReadBytes(CategoryPath()), kDefaultFile);
}

// After the only entry is removed the file is zero bytes long, and the restart reads that empty
// file instead of treating it as missing.
TEST_F(CategoryList, RemovingTheLastEntryLeavesAnEmptyFileAndEmptyBoxesAtTheNextStart) {
  WriteBytes(CategoryPath(), "x\r\n");
  Start();
  winui::dialogs::Script script({IDYES});
  Pick(0);
  Click("Button_Edit_FenLei_Del");
  EXPECT_EQ(ReadBytes(CategoryPath()), "");
  Restart();
  EXPECT_TRUE(FieldEntries().empty()) << "the defaults do not come back";
  EXPECT_TRUE(FilterEntries().empty());
  EXPECT_EQ(ReadBytes(CategoryPath()), "");
}

TEST_F(CategoryList, AFileHeldOpenByAnotherProgramRefusesTheAddWithTheFileErrorAndKeepsTheFile) {
  Start();
  // The handle is held from here to the end of the test, so the add's write runs while another
  // handle is open on class.dat.
  HeldFile held(CategoryPath(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(held.Holding());
  winui::dialogs::Script script;
  Add(L"新分类");
  ASSERT_EQ(script.Boxes().size(), 1u) << "no success box after the error";
  const std::wstring& shown = script.Boxes()[0].text;
  const std::wstring prefix = L"Cannot create file \"" + CategoryPath() + L"\". ";
  EXPECT_EQ(shown.substr(0, prefix.size()), prefix);
  EXPECT_GT(shown.size(), prefix.size() + 1) << "the system's text follows";
  EXPECT_EQ(shown.back(), L'.');
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(ReadBytes(CategoryPath()), kDefaultFile);
  EXPECT_FALSE(Exists(Beside(L"class.dat.new")));
  EXPECT_EQ(Field().Text(), L"新分类") << "the typed text stays";
  // The two lists differ after a failed write: the field list already holds the new entry, while
  // the filter list is not reloaded.
  EXPECT_EQ(FieldEntries().back(), L"新分类") << "the master list keeps the appended entry";
  EXPECT_EQ(FilterEntries(), kDefaults);
}

TEST_F(CategoryList, AFileLockedForWritingAtStartUpTakesTheFailurePath) {
  WriteBytes(CategoryPath(), "a\r\n");
  // Held for writing before Start, so step 4 fails and only step 1 completes. The field list still
  // shows the defaults, while the filter list stays empty.
  HeldFile held(CategoryPath(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(held.Holding());
  winui::dialogs::Script script;
  Start();
  EXPECT_EQ(Texts(script), (std::vector<std::wstring>{app::StartupFailureText()}));
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1}));
  EXPECT_EQ(FieldEntries(), kDefaults);
  EXPECT_TRUE(FilterEntries().empty());
}

// ---------------------------------------------------------------- prepared folders

TEST_F(CategoryList, PreparedReadOnlyFolderOnAFirstStartTakesTheFailurePath) {
  if (!PreparedAs("read-only")) GTEST_SKIP() << "runs through prepared_folder.sh read-only";
  const std::wstring probe = Beside(L"probe.txt");
  // Creating a new file must fail here, confirming the folder takes no new files before the test
  // relies on that. The database must exist and class.dat must not, so this is a first start.
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_EQ(file, INVALID_HANDLE_VALUE) << "the folder takes new files";
  ASSERT_TRUE(Exists(app::DatabaseFilePath()));
  ASSERT_FALSE(Exists(CategoryPath()));

  winui::dialogs::Script script;
  Start();
  EXPECT_EQ(Texts(script), (std::vector<std::wstring>{app::StartupFailureText()}));
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1}));
  EXPECT_EQ(FieldEntries(), kDefaults);
  EXPECT_TRUE(FilterEntries().empty());
  EXPECT_FALSE(Exists(CategoryPath()));
  EXPECT_FALSE(Exists(Beside(L"class.dat.new")));
}

TEST_F(CategoryList, PreparedFullDiskDuringAWriteKeepsTheOldFile) {
  if (!PreparedAs("full-disk")) GTEST_SKIP() << "runs through prepared_folder.sh full-disk";
  // The new content goes into "class.dat.new" first, which here is a link to
  // /dev/full: every write into it fails as on a full disk.
  WriteBytes(CategoryPath(), kDefaultFile);
  Start();
  // The script is made after Start, so it records only the boxes the add shows.
  winui::dialogs::Script script;
  Add(L"新分类");
  EXPECT_EQ(Texts(script), (std::vector<std::wstring>{L"Stream write error."}));
  EXPECT_EQ(ReadBytes(CategoryPath()), kDefaultFile);
  EXPECT_FALSE(Exists(Beside(L"class.dat.new")));
  EXPECT_EQ(FilterEntries(), kDefaults);
  EXPECT_EQ(Field().Text(), L"新分类");
}

}  // namespace
