// Record editing in the real window over a real database: loading a record
// by a click (form, clipboard with the formats that keep it out of clipboard
// histories, balloon, panel 1), add, modify with the return to the row of
// the load, delete of the grid's current row, every check and text, and the
// errors that reach the default error report or are swallowed.
#include <functional>
#include <map>
#include <memory>

#include "app/program_files.h"
#include "notes_support.h"

namespace {

using namespace notes_test;
using test_support::OpenClipboardPatiently;

// Registers the window environment with googletest at static initialization; googletest owns the
// object, and the pointer is kept only so the call has a place to run.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

using RecordEditing = NotesWindow;

// Registered clipboard format names that each copied remark must carry beside its text;
// RegisterClipboardFormatW returns the same id for the same name in every process, so
// ReadClipboard can look them up by name.
const wchar_t* const kKeptOutFormats[] = {L"ExcludeClipboardContentFromMonitorProcessing",
                                          L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard",
                                          L"Clipboard Viewer Ignore"};

// Snapshot of the clipboard: `text` stays empty when there is no CF_UNICODETEXT, which is
// different from an empty string on the clipboard.
struct ClipboardContent {
  std::optional<std::wstring> text;
  // Raw bytes of each kept-out format that is present; an absent format has no entry, so
  // `contains` tells absent from empty.
  std::map<std::wstring, std::vector<unsigned char>> formats;  // by name, those present
};

// Waits for the clipboard to settle, opens it, and copies the text and each kept-out format. If it
// cannot open the clipboard, it records a non-fatal failure and returns empty content, so the
// caller's comparisons fail instead of reading a clipboard it does not hold.
ClipboardContent ReadClipboard() {
  ClipboardContent content;
  test_support::LetClipboardSettle();
  if (!OpenClipboardPatiently()) {
    ADD_FAILURE() << "the clipboard stays locked";
    return content;
  }
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    // The characters are copied into the wstring while the handle is locked, up to the first NUL,
    // because the pointer is not valid after GlobalUnlock.
    content.text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  for (const wchar_t* name : kKeptOutFormats) {
    // GetClipboardData returns null for a format that was not put there, so that name gets no map
    // entry.
    if (HANDLE data = GetClipboardData(RegisterClipboardFormatW(name))) {
      const auto* bytes = static_cast<const unsigned char*>(GlobalLock(data));
      // GlobalSize can be larger than the bytes written, so the checks read only the leading
      // DWORD.
      content.formats[name].assign(bytes, bytes + GlobalSize(data));
      GlobalUnlock(data);
    }
  }
  // Closed before returning so the window under test can open the clipboard on its next copy.
  CloseClipboard();
  return content;
}

// What a paste into another program's edit field gives.
std::wstring PastedText() {
  // A hidden popup edit (no WS_VISIBLE); ES_MULTILINE keeps the remark's CR LF line breaks in the
  // pasted text.
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | ES_MULTILINE, 0, 0, 300, 200, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  SendMessageW(edit, WM_PASTE, 0, 0);
  const int length = GetWindowTextLengthW(edit);
  // One extra character for the terminator that GetWindowTextW writes, dropped by the resize. For
  // "ab": buffer of 3, resized to 2.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(edit, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  DestroyWindow(edit);
  return text;
}

NoteRow Row(int64_t number, const store::NoteFields& fields) {
  return {number, fields.category, fields.title, fields.remark};
}

// Numbers notes 1, 2, 3… in order, the numbering a freshly made database gives them, so that
// StoredNotes() can be compared as a whole.
std::vector<NoteRow> Numbered(const Notes& notes) {
  std::vector<NoteRow> rows;
  for (std::size_t i = 0; i < notes.size(); ++i) rows.push_back(Row(static_cast<int64_t>(i + 1), notes[i]));
  return rows;
}

// Names the failing field in the message, so one call checks all four without hiding which one
// kept text.
void ExpectFormEmpty() {
  for (const char* field : {"Edit_BianHao", "Edit_FenLei", "Edit_XingMing", "Memo_BeiZhu"})
    EXPECT_EQ(Form1->Find(field).Text(), L"") << field;
}

// ---------------------------------------------------------------- load

TEST_F(RecordEditing, ACellClickLoadsTheRecordCopiesTheWholeRemarkAndAnnouncesIt) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  // Other text goes on the clipboard first, so the final check shows that the click replaced it.
  ASSERT_TRUE(test_support::PutClipboardText(L"别的内容"));
  winui::dialogs::Script script;
  // Row indices are zero-based: row 3 is the fourth note, hence Current() 4 and number "4".
  ClickCell(3, 2);
  // Loading announces itself only through the balloon, never through a message box.
  EXPECT_TRUE(script.Boxes().empty());
  EXPECT_EQ(Current(), 4);
  EXPECT_EQ(Text("Edit_BianHao"), L"4");
  EXPECT_EQ(Text("Edit_FenLei"), L"网站帐号");
  EXPECT_EQ(Text("Edit_XingMing"), L"豆瓣 douban.com");
  EXPECT_EQ(Text("Memo_BeiZhu"), L"第一行\r\n第二行\r\n第三行");
  DWORD start = 0, end = 0;
  // EM_GETSEL writes the selection bounds; a selection from 0 to the text length is the whole
  // remark.
  SendMessageW(C("Memo_BeiZhu").Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, static_cast<DWORD>(Text("Memo_BeiZhu").size())) << "the whole remark is selected";
  EXPECT_EQ(Panel(1), L"4");
  ASSERT_TRUE(Form1->CoolTrayIcon1->ShownBalloon().has_value());
  EXPECT_EQ(*Form1->CoolTrayIcon1->ShownBalloon(),
            (tray::Balloon{L"提示", L"\"豆瓣 douban.com\"已经复制到剪切板.", tray::BalloonKind::Info, 10}));
  EXPECT_TRUE(Form1->Timer_HideHit->Enabled());
  EXPECT_EQ(ReadClipboard().text, L"第一行\r\n第二行\r\n第三行");
}

TEST_F(RecordEditing, ALongRemarkIsShownFromItsFirstLineWholeSelectedAndCopied) {
  // Thirty lines, so the memo must scroll, which makes the first-visible-line check meaningful.
  std::u16string remark = u"用户: first-line";
  for (int line = 2; line <= 30; ++line) {
    const std::string digits = std::to_string(line);
    // The digits are ASCII, so widening them char by char into u16string keeps their value.
    remark += u"\r\n第" + std::u16string(digits.begin(), digits.end()) + u"行";
  }
  MakeDatabase({Note(u"网站帐号", u"三十行", remark)});
  Start();
  ClickCell(0, 2);
  HWND memo = C("Memo_BeiZhu").Handle();
  ASSERT_EQ(Text("Memo_BeiZhu"), W(remark));
  // The view stays at the top even though the selection ends on the last line.
  EXPECT_EQ(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "the first line is in view";
  DWORD start = 0, end = 0;
  SendMessageW(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, static_cast<DWORD>(remark.size())) << "the whole remark is selected";
  EXPECT_EQ(ReadClipboard().text, W(remark));
}

TEST_F(RecordEditing, TheCopiedRemarkCarriesTheFormatsThatKeepItOutOfClipboardHistoryAndPastesUnchanged) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  struct Case {
    int row;
    std::wstring remark;
  } cases[] = {{0, L"用户: reader\r\n密码: 1234"}, {2, L""}, {3, L"第一行\r\n第二行\r\n第三行"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(test_support::PutClipboardText(L"之前的内容"));
    ClickCell(c.row, 1);
    ClipboardContent content = ReadClipboard();
    EXPECT_EQ(content.text, c.remark);
    for (const wchar_t* name : kKeptOutFormats) {
      SCOPED_TRACE(winui::ToUtf8(name));
      ASSERT_TRUE(content.formats.contains(name)) << "format missing";
      const std::vector<unsigned char>& data = content.formats[name];
      // Each format must hold at least a DWORD, which is read and must be zero.
      ASSERT_GE(data.size(), sizeof(DWORD));
      DWORD value = 0;
      // memcpy avoids an unaligned read of the clipboard bytes.
      memcpy(&value, data.data(), sizeof value);
      EXPECT_EQ(value, 0u);
    }
    // A paste elsewhere must give the same text, so the extra formats do not change what is
    // pasted.
    EXPECT_EQ(PastedText(), c.remark);
  }
}

TEST_F(RecordEditing, AClickOnTheRowIndicatorMovesTheRowButLoadsNothing) {
  MakeDatabase(SampleNotes());
  Start();
  RECT row{};
  // LVM_GETITEMRECT reads the rectangle kind from `left` on input; LVIR_BOUNDS asks for the whole
  // third row (index 2).
  row.left = LVIR_BOUNDS;
  SendMessageW(GridHandle(), LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
  // Five pixels in from the row's left edge, at its vertical middle: the spot that moves the row
  // without loading it.
  ClickAt(row.left + 5, (row.top + row.bottom) / 2);
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(Text("Edit_BianHao"), L"");
  EXPECT_FALSE(Form1->CoolTrayIcon1->ShownBalloon().has_value());
}

TEST_F(RecordEditing, ClickingTheEmptyRowOfAnEmptyListingLoadsEmptyTexts) {
  MakeDatabase({});
  Start();
  SetText("Edit_XingMing", L"旧标题");
  ASSERT_TRUE(test_support::PutClipboardText(L"之前的内容"));
  // The header's screen rectangle, mapped into grid client coordinates by treating the RECT as two
  // POINTs.
  HWND header = reinterpret_cast<HWND>(SendMessageW(GridHandle(), LVM_GETHEADER, 0, 0));
  RECT title{};
  GetWindowRect(header, &title);
  MapWindowPoints(nullptr, GridHandle(), reinterpret_cast<POINT*>(&title), 2);
  // Six pixels below the header is where the first row would be; the listing has no notes.
  ClickAt(120, title.bottom + 6);
  ExpectFormEmpty();
  ASSERT_TRUE(Form1->CoolTrayIcon1->ShownBalloon().has_value());
  EXPECT_EQ(Form1->CoolTrayIcon1->ShownBalloon()->text, L"\"\"已经复制到剪切板.");
  // "-1" stands where a loaded record's number would be shown.
  EXPECT_EQ(Panel(1), L"-1");
  EXPECT_EQ(ReadClipboard().text, L"");
  // No record is loaded, so modify refuses.
  winui::dialogs::Script script;
  Click("Button2");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"不可编辑");
}

// ---------------------------------------------------------------- add

TEST_F(RecordEditing, AddChecksCategoryThenTitleAndWritesNothingOnAFailedCheck) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  struct Case {
    std::wstring category, title, box;
  } cases[] = {{L"", L"标题", L"请选择分类."}, {L"网站帐号", L"", L"请填写标题."}, {L"", L"", L"请选择分类."}};
  for (const Case& c : cases) {
    SetText("Edit_FenLei", c.category);
    SetText("Edit_XingMing", c.title);
    SetText("Memo_BeiZhu", L"备注");
    winui::dialogs::Script script;
    Click("Button1");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, c.box);
    EXPECT_EQ(Text("Memo_BeiZhu"), L"备注") << "the form keeps its content";
  }
  // After all three refused adds, the database still holds exactly the sample notes.
  EXPECT_EQ(StoredNotes(), Numbered(notes));
}

TEST_F(RecordEditing, AddStoresTheFormAsANewRecordWithTextsUnchangedThenShowsTheFullList) {
  Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  struct Case {
    store::NoteFields fields;
  } cases[] = {
      {Note(u"QQ'帐号\"", u"100% [x] _y_: z", u"a\r\nb ' \" % : [ ] ;--")},
      {Note(u"游戏帐号", u"空备注", u"")},
      {Note(u" ", u" ", u" ")},  // spaces are text
  };
  // The first case mixes quotes, percent, brackets, underscore, semicolon and dashes; each stored
  // field must match the typed text character for character.
  for (const Case& c : cases) {
    SetText("Edit_FenLei", W(c.fields.category));
    SetText("Edit_XingMing", W(c.fields.title));
    SetText("Memo_BeiZhu", W(c.fields.remark));
    winui::dialogs::Script script;
    Click("Button1");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, L"添加成功.");
    notes.push_back(c.fields);
    EXPECT_EQ(StoredNotes(), Numbered(notes));
    EXPECT_EQ(Rows(), static_cast<int>(notes.size()));
    EXPECT_EQ(Panel(0), L"共" + std::to_wstring(notes.size()) + L"条信息");
    // The new note is the last row of the full list, while the current row returns to 1.
    EXPECT_EQ(Cell(static_cast<int>(notes.size()) - 1, 2), W(c.fields.title));
    EXPECT_EQ(Current(), 1);
    ExpectFormEmpty();
    EXPECT_TRUE(Faults().empty());
  }
}

TEST_F(RecordEditing, AddWhileARecordIsLoadedStoresASecondRecordAndLeavesTheFirst) {
  Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  ClickCell(1, 2);
  winui::dialogs::Script script;
  Click("Button1");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"添加成功.");
  // Adding with note 2 loaded appends a copy of its fields under a new number and leaves note 2 as
  // it was.
  notes.push_back(notes[1]);
  EXPECT_EQ(StoredNotes(), Numbered(notes));
  EXPECT_TRUE(Faults().empty());
}

// ---------------------------------------------------------------- modify

TEST_F(RecordEditing, ModifyChecksTheLoadedRecordCategoryAndNameInThisOrder) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  // Visible fields filled, no record loaded.
  SetText("Edit_FenLei", L"网站帐号");
  SetText("Edit_XingMing", L"标题");
  winui::dialogs::Script script;
  // Three clicks under one script: no record loaded, then loaded with both fields cleared, then
  // with only the title empty. Each reports the first check that fails.
  Click("Button2");
  ClickCell(0, 2);
  SetText("Edit_FenLei", L"");
  SetText("Edit_XingMing", L"");
  Click("Button2");
  SetText("Edit_FenLei", L"网站帐号");
  Click("Button2");
  ASSERT_EQ(script.Boxes().size(), 3u);
  EXPECT_EQ(script.Boxes()[0].text, L"不可编辑");
  EXPECT_EQ(script.Boxes()[1].text, L"请选择分类.");
  EXPECT_EQ(script.Boxes()[2].text, L"请填写姓名.");
  EXPECT_EQ(StoredNotes(), Numbered(notes));
}

TEST_F(RecordEditing, ModifyWritesTheLoadedRecordAndReturnsToItsRowInTheFullList) {
  Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  ClickCell(2, 2);
  SetText("Edit_FenLei", L"银行帐号");
  SetText("Edit_XingMing", L"建设银行 'ccb'");
  SetText("Memo_BeiZhu", L"卡号: 6217\r\n密码: %_[");
  winui::dialogs::Script script;
  bool grid_empty_while_box_open = false;
  // Runs while the success box is open, to show that the listing was closed before the box
  // appeared.
  script.WhileOpen([&](const winui::dialogs::ShownBox&) {
    grid_empty_while_box_open = Rows() == 0 && !Form1->ADOQuery1->Active();
  });
  Click("Button2");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"修改成功.");
  EXPECT_TRUE(grid_empty_while_box_open);
  notes[2] = Note(u"银行帐号", u"建设银行 'ccb'", u"卡号: 6217\r\n密码: %_[");
  EXPECT_EQ(StoredNotes(), Numbered(notes)) << "only the loaded record changed, its number kept";
  EXPECT_EQ(Rows(), 6);
  // The current row goes back to the row of the load (index 2), now in the full list.
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(Cell(2, 2), L"建设银行 'ccb'");
  ExpectFormEmpty();
  EXPECT_EQ(Panel(0), L"共6条信息");
  EXPECT_TRUE(Faults().empty());
}

TEST_F(RecordEditing, ModifyFromTheThirdRowOfASearchReturnsToTheThirdRowOfTheFullList) {
  Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  SendMessageW(C("ComboBoxSeachClass").Handle(), CB_SETCURSEL, 1, 0);  // 备注
  // Searches the remarks for ": ", which three notes contain.
  SetText("searchkeyword", L": ");
  Click("Button_Search");
  ASSERT_EQ(Titles(), (std::vector<std::wstring>{L"当当网", L"魔兽世界", L"水木清华 BBS"}));
  ClickCell(2, 2);
  ASSERT_EQ(Text("Edit_BianHao"), L"6");
  SetText("Edit_XingMing", L"水木社区");
  winui::dialogs::Script script;
  Click("Button2");
  notes[5].title = u"水木社区";
  EXPECT_EQ(StoredNotes(), Numbered(notes));
  // The modify returns to row 3 by position. In the full list that row holds a different note than
  // the edited number 6.
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(Form1->ADOQuery1->FieldAsText(2), u"工商银行") << "row 3 of the full list, another record";
}

// ---------------------------------------------------------------- delete

TEST_F(RecordEditing, DeleteAnsweredNoChangesNothing) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  ClickCell(1, 2);
  // The scripted answer IDNO declines the confirmation.
  winui::dialogs::Script script({IDNO});
  Click("Button3");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"您真的要删除该记录吗?");
  EXPECT_EQ(script.Boxes()[0].caption, L"警告");
  EXPECT_EQ(script.Boxes()[0].flags, 0x40234u);
  EXPECT_EQ(StoredNotes(), Numbered(notes));
  EXPECT_EQ(Rows(), 6);
  EXPECT_EQ(Text("Edit_BianHao"), L"2");
}

TEST_F(RecordEditing, DeleteRemovesTheGridsCurrentRowWhichTheWheelMayHaveMovedAndKeepsThePanels) {
  Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  TypeInto("ComboBoxClass", L"帐号");
  ClickCell(1, 2);
  ASSERT_EQ(Text("Edit_BianHao"), L"2");
  // Two notches down move the grid's current row from index 1 to index 3 without loading it;
  // delete then removes that row, not the loaded note 2.
  Wheel(-WHEEL_DELTA);
  Wheel(-WHEEL_DELTA);
  winui::dialogs::Script script({IDYES});
  Click("Button3");
  EXPECT_EQ(script.Boxes().size(), 1u) << "only the confirmation";
  notes.erase(notes.begin() + 3);  // two rows below the loaded one
  std::vector<NoteRow> expected = Numbered(SampleNotes());
  // Numbers are not reused: removing index 3 leaves notes 1, 2, 3, 5 and 6.
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(StoredNotes(), expected);
  EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"当当网", L"新浪邮箱", L"工商银行", L"魔兽世界", L"水木清华 BBS"}));
  // The current row is the one that followed the deleted row.
  EXPECT_EQ(Current(), 4) << "the row after the deleted one";
  ExpectFormEmpty();
  // The panel keeps the filtered count from before the delete.
  EXPECT_EQ(Panel(0), L"帐号分类下共有6条") << "delete does not report";
  EXPECT_EQ(Panel(1), L"2");
  EXPECT_EQ(StatementText(), L"Select 编号,分类,标题,备注 from data where 分类 like :pattern");
  EXPECT_TRUE(Faults().empty());
}

TEST_F(RecordEditing, DeleteOnAnEmptyListingShowsNothingFurther) {
  MakeDatabase({});
  Start();
  SetText("Edit_XingMing", L"留下");
  winui::dialogs::Script script({IDYES});
  Click("Button3");
  // Only the confirmation appears; with no row, the delete fails without a further box.
  EXPECT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(Text("Edit_XingMing"), L"留下") << "the failed delete leaves the form";
  EXPECT_TRUE(StoredNotes().empty());
}

// ---------------------------------------------------------------- files that refuse writes

TEST_F(RecordEditing, WritesToADatabaseThatRefusesThemAreReportedOrSwallowedAsEachCommandSays) {
  // Each case's `refuse()` makes the file refuse writes for as long as its returned handle lives.
  const std::vector<WriteRefusal> cases = WriteRefusals();
  const Notes notes = SampleNotes();
  for (const WriteRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDatabase(notes);
    // The file's bytes before the refusal, compared at the end to show that nothing was written.
    const std::vector<char> before = FileBytes();
    std::shared_ptr<void> hold = c.refuse();
    Start();
    EXPECT_TRUE(startup_boxes_.empty()) << "reading is not refused";
    ASSERT_EQ(Rows(), 6);

    // Add: the error reaches the default error report; no success box, the
    // form keeps its content and the grid is empty until the next view.
    ClickCell(0, 2);
    SetText("Edit_XingMing", L"新的");
    winui::dialogs::Script script;
    Click("Button1");
    ASSERT_EQ(script.Boxes().size(), 1u);
    // The default error report: an error icon and an OK button.
    EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
    EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
    EXPECT_EQ(Text("Edit_XingMing"), L"新的");
    // The failed add leaves the listing closed, hence no rows.
    EXPECT_EQ(Rows(), 0);

    // Modify likewise.
    script.Clear();
    Click("Button2");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));

    // Delete swallows its error; the form keeps its content.
    Click("Button_Refresh");
    SetText("Edit_XingMing", L"留下");
    script.Clear();
    script.Answer(IDYES);
    Click("Button3");
    EXPECT_EQ(script.Boxes().size(), 1u) << "only the confirmation";
    EXPECT_EQ(Text("Edit_XingMing"), L"留下");

    // Ends the refusal before the bytes are read back.
    hold.reset();
    EXPECT_EQ(FileBytes(), before) << "nothing was written";
    // Closes the window inside the loop, so each case starts from its own MakeDatabase and Start.
    TearDown();
  }
}

}  // namespace
