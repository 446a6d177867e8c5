// The real main window over a real notes database "_.udb" beside the test:
// the database made by the engine, the window built as the program builds
// it, and the user's actions as the messages the controls receive.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/program_files.h"
#include "engine/database.h"
#include "settings/settings.h"
#include "store/backups.h"
#include "store/note_store.h"
#include "support.h"
#include "winui/dialogs.h"
#include "winui/error.h"
#include "winui/grid.h"
#include "winui/status_bar.h"

namespace notes_test {

using Notes = std::vector<store::NoteFields>;
using store::NoteRow;
using test_support::Pump;

inline std::string DatabasePath() { return winui::ToUtf8(app::DatabaseFilePath()); }

// Another program in the middle of a write to "_.udb": it holds the file's
// write lock for as long as it lives.
struct WriterHoldingTheFile {
  jet::Database database = jet::Database::openForWriting(DatabasePath(), settings::DatabasePassword());
  jet::WriteTransaction writing = database.write();
};

// A way to make "_.udb" refuse writes: refuse() sets it up and returns what
// keeps it up for as long as it is held.
struct WriteRefusal {
  const char* what;
  std::function<std::shared_ptr<void>()> refuse;
};

// The file marked read-only, and another program in the middle of a write.
inline std::vector<WriteRefusal> WriteRefusals() {
  return {{"read-only file",
           [] {
             SetFileAttributesW(app::DatabaseFilePath().c_str(), FILE_ATTRIBUTE_READONLY);
             return std::shared_ptr<void>();
           }},
          {"another writer holds it",
           [] { return std::static_pointer_cast<void>(std::make_shared<WriterHoldingTheFile>()); }}};
}

// "_.udb" holding `notes`, which get the numbers 1, 2, ... in their order.
inline void MakeDatabase(const Notes& notes, const std::string& password = settings::DatabasePassword()) {
  store::NoteStore::create(DatabasePath(), password);
  store::NoteStore store = store::NoteStore::open(DatabasePath(), password);
  for (const store::NoteFields& note : notes) store.add(note);
}

// Every note in the file, read afresh.
inline std::vector<NoteRow> StoredNotes(const std::string& password = settings::DatabasePassword()) {
  return store::NoteStore::open(DatabasePath(), password).listAll();
}

// The engine's structure check of the file: empty when sound.
inline std::vector<std::string> Faults(const std::string& password = settings::DatabasePassword()) {
  return jet::Database::checkFile(DatabasePath(), password);
}

inline std::vector<char> FileBytes() {
  std::ifstream in(std::filesystem::path(app::DatabaseFilePath()), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline store::NoteFields Note(std::u16string category, std::u16string title, std::u16string remark = u"") {
  return {std::move(category), std::move(title), std::move(remark)};
}

inline std::wstring W(const std::u16string& text) { return {text.begin(), text.end()}; }

// Notes of several categories, titles and remarks, one with a remark of
// several lines and one with an empty remark.
inline Notes SampleNotes() {
  return {
      Note(u"网站帐号", u"当当网", u"用户: reader\r\n密码: 1234"),
      Note(u"邮箱帐号", u"新浪邮箱", u"mail@sina.example"),
      Note(u"银行帐号", u"工商银行", u""),
      Note(u"网站帐号", u"豆瓣 douban.com", u"第一行\r\n第二行\r\n第三行"),
      Note(u"游戏帐号", u"魔兽世界", u"服务器: 电信一区"),
      Note(u"论坛帐号", u"水木清华 BBS", u"id: smth"),
  };
}

class NotesWindow : public ::testing::Test {
 protected:
  // Also before each test: an interrupted run may have left its database.
  void SetUp() override { RemoveDatabase(); }
  void TearDown() override {
    for (const auto& box : stray_boxes_.Boxes()) ADD_FAILURE() << "unexpected box: " << winui::ToUtf8(box.text);
    stray_boxes_.Clear();
    test_support::DestroyForm1();
    RemoveDatabase();
  }
  static void RemoveDatabase() {
    const std::wstring path = app::DatabaseFilePath();
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    DeleteFileW((path + L".compacting").c_str());
    for (int slot = 1; slot <= store::kBackupCount; ++slot) {
      const std::wstring copy = path + L".bak" + std::to_wstring(slot);
      SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(copy.c_str());
    }
    DeleteFileW((path + L".bak.partial").c_str());
    RemoveDirectoryW((path + L".bak.partial").c_str());
    DeleteFileW((path + L".restoring").c_str());
  }

  // Builds Form1 as the program does (start-up runs) and shows it. The boxes
  // of the start-up are kept in startup_boxes_.
  void Start() {
    winui::dialogs::Script script;
    app::CreateForm1();
    startup_boxes_ = script.Boxes();
    Form1->ShowFirstTime(SW_SHOWNORMAL);
    Pump(50);
  }

  static winui::Control& C(std::string_view name) { return Form1->Find(name); }
  static std::wstring Text(std::string_view name) { return C(name).Text(); }
  static void SetText(std::string_view name, const std::wstring& text) { C(name).SetText(text); }
  static std::wstring Panel(int panel) { return winui::status_bar::PanelText(C("StatusBar1"), panel); }
  // A click of the button as the user's click reaches it: errors go to the
  // default error report.
  static void Click(std::string_view button) { SendMessageW(C(button).Handle(), BM_CLICK, 0, 0); }

  static winui::Control& Grid() { return *Form1->DBGrid1; }
  static HWND GridHandle() { return Form1->DBGrid1->Handle(); }
  static int Rows() { return winui::grid::RowCount(Grid()); }
  static std::wstring Cell(int row, int column) { return winui::grid::CellText(Grid(), row, column); }
  static std::vector<std::wstring> Column(int column) {
    std::vector<std::wstring> texts;
    for (int row = 0; row < Rows(); ++row) texts.push_back(Cell(row, column));
    return texts;
  }
  static std::vector<std::wstring> Titles() { return Column(2); }
  // The current row, 1-based, as the query has it; the grid must agree.
  static int Current() {
    const int recno = Form1->ADOQuery1->RecNo();
    EXPECT_EQ(winui::grid::CurrentRow(Grid()), recno < 0 ? -1 : recno - 1) << "grid and query disagree";
    return recno;
  }
  static std::wstring StatementText() {
    const auto& statement = Form1->ADOQuery1->CurrentStatement();
    return statement ? app::ToWindowText(statement->text) : L"";
  }

  // A left click in the middle of a data cell, as the mouse gives it.
  static void ClickCell(int row, int column) {
    RECT cell{};
    cell.top = column + 1;  // the list's column: the indicator comes first
    cell.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(GridHandle(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell)));
    ClickAt((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  }
  static void ClickAt(int x, int y) {
    // Posted: the list follows the button with its own message loop.
    PostMessageW(GridHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(GridHandle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    Pump(60);
  }
  static void Wheel(short delta) { SendMessageW(GridHandle(), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), 0); }
  static void Key(WORD key) {
    SendMessageW(GridHandle(), WM_KEYDOWN, key, 0);
    SendMessageW(GridHandle(), WM_KEYUP, key, 0);
  }

  // Types `text` into the edit part of a combo box, as keys do.
  static void TypeInto(std::string_view combo_box, const std::wstring& text) {
    HWND edit = FindWindowExW(C(combo_box).Handle(), nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 0);
  }

  std::vector<winui::dialogs::ShownBox> startup_boxes_;
  // Takes any box no script of the test expected, so none can wait for a
  // user who is not there.
  winui::dialogs::Script stray_boxes_;
};

}  // namespace notes_test
