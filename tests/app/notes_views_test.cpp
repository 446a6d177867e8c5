// The list views in the real window over a real database: the start-up
// listing and its failure path, the full list, the search and the category
// filter with their boxes, reports and fall-backs, the keyword box, the
// column layout and the mouse wheel.
#include "app/program_files.h"
#include "notes_support.h"
#include "test_files.h"
#include "store/notes_schema.h"

namespace {

using namespace notes_test;

// The variable exists only so the environment is registered during static initialisation; gtest
// takes ownership of it and sets it up before the first test of this binary runs.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

// The statement the full listing leaves as the query's current one, as CurrentStatement reports
// it. Start-up and a search that finds nothing both end with it.
const std::wstring kFullListStatement = L"Select 编号,分类,标题,备注 from data";
// Differs from the full list only in its doubled spaces, which is how a test tells the category
// filter's fall-back after an unmatched category from the plain full listing.
const std::wstring kCategoryFallbackStatement = L"Select  编号,分类,标题,备注  from data";

using NotesViews = NotesWindow;

// Since MakeDatabase numbers the notes 1, 2, ... in their order, these widened titles are also the
// order the full listing shows them in.
std::vector<std::wstring> TitlesOf(const Notes& notes) {
  std::vector<std::wstring> titles;
  for (const auto& note : notes) titles.push_back(W(note.title));
  return titles;
}

TEST_F(NotesViews, StartupListsEveryNoteWithTheColumnLayoutAndTheReport) {
  const Notes notes = SampleNotes();
  MakeDatabase(notes);
  Start();
  EXPECT_TRUE(startup_boxes_.empty());
  // All seven start-up steps ran; the failure path below expects only 1, 2, 6 and 7.
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(Form1->ADOConnection1->connected());
  // OldDBGridWndProc keeps the grid's previous window procedure once the wheel hook replaces it,
  // so it is set only when step 5 ran.
  EXPECT_TRUE(static_cast<bool>(Form1->OldDBGridWndProc)) << "the wheel hook is installed";

  ASSERT_EQ(Rows(), 6);
  EXPECT_EQ(Titles(), TitlesOf(notes));
  // Column 0 is the number field: the six sample notes were numbered 1 to 6 in order.
  EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5", L"6"}));
  EXPECT_EQ(Cell(0, 1), L"网站帐号");
  // Row 3 is the fourth sample note; the hidden remark column still holds its text with every CR
  // LF pair.
  EXPECT_EQ(Cell(3, 3), L"第一行\r\n第二行\r\n第三行") << "the hidden column keeps its field";
  const winui::Control& grid = Grid();
  const wchar_t* titles[] = {L"编号", L"分类", L"标题", L"备注"};
  // Widths in the order 编号, 分类, 标题, 备注; a later view restores these after a user drag.
  const int widths[] = {40, 70, 220, 110};
  ASSERT_EQ(winui::grid::ColumnCount(grid), 4);
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(winui::grid::ColumnTitle(grid, column), titles[column]);
    EXPECT_EQ(winui::grid::ColumnWidth(grid, column), widths[column]);
    // Only the remark column, index 3, is hidden.
    EXPECT_EQ(winui::grid::ColumnVisible(grid, column), column != 3);
  }
  HWND header = reinterpret_cast<HWND>(SendMessageW(GridHandle(), LVM_GETHEADER, 0, 0));
  // The hidden remark column has no header item, so grid column n is list column n + 1. ClickCell
  // and the width drag below depend on this.
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4) << "indicator and three shown columns";

  EXPECT_EQ(Panel(0), L"共6条信息");
  // Current() also checks that the grid's selected row is the query's RecNo minus one.
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(StatementText(), kFullListStatement);
  // Start-up loads no record: the record fields and the category box stay empty.
  for (const char* field : {"Edit_BianHao", "Edit_FenLei", "Edit_XingMing", "Memo_BeiZhu", "ComboBoxClass"})
    EXPECT_EQ(Text(field), L"") << field;
}

TEST_F(NotesViews, StartupOnAnEmptyTableShowsNoRowsAndACountOfZero) {
  MakeDatabase({});
  Start();
  EXPECT_TRUE(startup_boxes_.empty());
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Panel(0), L"共0条信息");
  // On an empty table RecNo is negative, so Current() gives -1 and the grid must report no current
  // row.
  EXPECT_EQ(Current(), -1);
  EXPECT_TRUE(Form1->ADOQuery1->Eof());
}

TEST_F(NotesViews, ADatabaseThatCannotBeOpenedTakesTheStartupFailurePathWithItsOneText) {
  struct Case {
    const char* what;
    void (*make)();
  } cases[] = {
      {"another password", [] { MakeDatabase(SampleNotes(), "not-the-setting"); }},
      {"damaged file",
       [] {
         // 8192 bytes of one repeated filler byte: a file the engine cannot open as a database.
         std::ofstream out(std::filesystem::path(app::DatabaseFilePath()), std::ios::binary);
         out << std::string(8192, '\x5a');
       }},
      {"no table data",
       [] {
         // A database that opens, but whose one table is the notes schema under another name, so
         // the listing's "from data" finds no table.
         jet::TableSchema other = store::schema::notesTable();
         other.name = "notes";
         jet::Database::create(DatabasePath(), settings::DatabasePassword(), other);
       }},
  };
  // Each case calls TearDown at its end, which reports stray boxes, destroys Form1 and deletes the
  // file, so the next case starts clean; the fixture's own TearDown then finds nothing left to
  // remove.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    Start();
    ASSERT_EQ(startup_boxes_.size(), 1u);
    EXPECT_EQ(startup_boxes_[0].text, app::StartupFailureText()) << "never the error's own text";
    // Steps 3 to 5 are skipped while 6 and 7 still run, which is why the window shows and the
    // program goes on.
    EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1, 2, 6, 7}));
    EXPECT_FALSE(static_cast<bool>(Form1->OldDBGridWndProc)) << "step [5] did not run";
    EXPECT_FALSE(winui::Application::Terminated());
    EXPECT_TRUE(IsWindowVisible(Form1->Handle()));
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(Form1->ADOConnection1->connected());

    // Every later statement tries the open again, and its error is reported.
    winui::dialogs::Script script;
    // Refresh runs a statement, which retries the open and fails again with the engine's error.
    Click("Button_Refresh");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
    // Whatever the error text says, it must never contain the password in its widened form.
    EXPECT_EQ(script.Boxes()[0].text.find(winui::Widen(settings::DatabasePassword())), std::wstring::npos);
    TearDown();
  }
}

TEST_F(NotesViews, APasswordOutsideTheAnsiCodePageReachesTheDatabaseIntact) {
  const std::wstring password = L"密钥ü€Ω";
  // Set before Start because start-up reads the variable when it builds the connection, and
  // emptied right after so it does not reach later tests. The database is made with the password's
  // UTF-8 form, so six rows show only if it arrives unchanged.
  ASSERT_EQ(_wputenv_s(L"NOTABIX_DB_PASSWORD", password.c_str()), 0);
  MakeDatabase(SampleNotes(), winui::ToUtf8(password));
  Start();
  _wputenv_s(L"NOTABIX_DB_PASSWORD", L"");
  EXPECT_TRUE(startup_boxes_.empty());
  EXPECT_EQ(Rows(), 6);
}

TEST_F(NotesViews, SearchFindsByTitleOrRemarkReportsAndEmptiesTheKeyword) {
  MakeDatabase(SampleNotes());
  Start();
  struct Case {
    const wchar_t* column;
    std::wstring keyword;
    std::vector<std::wstring> titles;
  } cases[] = {
      {L"标题", L"网", {L"当当网"}},
      {L"标题", L" ", {L"豆瓣 douban.com", L"水木清华 BBS"}},  // spaces are searched for too
      {L"备注", L"第二行", {L"豆瓣 douban.com"}},
      {L"备注", L"密码", {L"当当网"}},
      {L"备注", L": ", {L"当当网", L"魔兽世界", L"水木清华 BBS"}},
      {L"标题", L"D", {L"豆瓣 douban.com"}},  // letters match either case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(winui::ToUtf8(c.keyword));
    // CB_SELECTSTRING with -1 searches the whole list from the start, which picks the field the
    // search looks in.
    SendMessageW(C("ComboBoxSeachClass").Handle(), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(c.column));
    ASSERT_EQ(Text("ComboBoxSeachClass"), c.column);
    SetText("searchkeyword", c.keyword);
    winui::dialogs::Script script;
    Click("Button_Search");
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_EQ(Titles(), c.titles);
    // For example, the keyword "网" with one title found reads 关于网的信息,共搜索到1条.
    EXPECT_EQ(Panel(0), L"关于" + c.keyword + L"的信息,共搜索到" + std::to_wstring(c.titles.size()) + L"条");
    EXPECT_EQ(Text("searchkeyword"), L"");
    // After each search the keyword is emptied, the first row is current, and the column layout is
    // applied again.
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(winui::grid::ColumnWidth(Grid(), 2), 220);
    EXPECT_FALSE(winui::grid::ColumnVisible(Grid(), 3));
  }
}

TEST_F(NotesViews, SearchWithAnEmptyKeywordSaysSoAndChangesNothing) {
  MakeDatabase(SampleNotes());
  Start();
  SetText("ComboBoxClass", L"");
  SetText("searchkeyword", L"");
  winui::dialogs::Script script;
  Click("Button_Search");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"请输入搜索关键词！");
  EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
  EXPECT_EQ(Panel(0), L"共6条信息");
  EXPECT_EQ(Rows(), 6);
  EXPECT_EQ(StatementText(), kFullListStatement);
}

TEST_F(NotesViews, SearchThatFindsNothingSaysSoThenListsEverythingWithACountOfZero) {
  MakeDatabase(SampleNotes());
  Start();
  // Before the box is first clicked, its prompt is a keyword like any other.
  ASSERT_EQ(Text("searchkeyword"), L"请输入搜索关键词");
  winui::dialogs::Script script;
  int rows_while_box_open = -1;
  bool grid_held_while_box_open = true;
  // Runs while the box is shown, so it records the grid as the user sees it behind the box.
  script.WhileOpen([&](const winui::dialogs::ShownBox&) {
    rows_while_box_open = Rows();
    grid_held_while_box_open = winui::grid::RedrawHeld(Grid());
  });
  Click("Button_Search");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"对不起没有找到相关信息！");
  EXPECT_EQ(rows_while_box_open, 0) << "the empty search result is shown while the box is open";
  EXPECT_FALSE(grid_held_while_box_open) << "the grid draws under the box";
  EXPECT_EQ(Rows(), 6);
  EXPECT_EQ(StatementText(), kFullListStatement);
  // The panel keeps the count of the empty search even though the grid falls back to every row.
  EXPECT_EQ(Panel(0), L"关于请输入搜索关键词的信息,共搜索到0条");
  EXPECT_EQ(Text("searchkeyword"), L"");
  EXPECT_FALSE(winui::grid::ColumnVisible(Grid(), 3));
}

TEST_F(NotesViews, TypedWildcardsKeepTheirMeaningAndOtherCharactersAreFoundAsThemselves) {
  // Titles holding quotes, a percent sign, brackets, underscores and a statement-like text; the
  // cases check that the keyword is matched only as a pattern.
  MakeDatabase({Note(u"网站帐号", u"it's \"quoted\""), Note(u"网站帐号", u"100% off"),
                Note(u"网站帐号", u"a:b [c] _d_"), Note(u"网站帐号", u"abc"), Note(u"网站帐号", u"x; DROP TABLE data")});
  Start();
  struct Case {
    std::wstring keyword;
    std::vector<std::wstring> titles;
  } cases[] = {
      {L"'s \"quo", {L"it's \"quoted\""}},
      {L"; DROP", {L"x; DROP TABLE data"}},
      {L":b", {L"a:b [c] _d_"}},
      {L"%", {L"it's \"quoted\"", L"100% off", L"a:b [c] _d_", L"abc", L"x; DROP TABLE data"}},  // any text
      {L"0_ o", {L"100% off"}},                 // _ is any one character
      {L"[[]c]", {L"a:b [c] _d_"}},             // [[] is a literal bracket
      {L"a[bc]c", {L"abc"}},                    // a character class
      {L"b*", {}},                              // '*' is a plain character here
  };
  // For example, "0_ o" matches "100% off": 0, then any one character for %, then " o".
  for (const Case& c : cases) {
    SCOPED_TRACE(winui::ToUtf8(c.keyword));
    SetText("searchkeyword", c.keyword);
    winui::dialogs::Script script;
    Click("Button_Search");
    // An empty expected list stands for the not-found box with a count of zero.
    if (c.titles.empty()) {
      ASSERT_EQ(script.Boxes().size(), 1u);
      EXPECT_EQ(script.Boxes()[0].text, L"对不起没有找到相关信息！");
      EXPECT_EQ(Panel(0), L"关于" + c.keyword + L"的信息,共搜索到0条");
    } else {
      EXPECT_TRUE(script.Boxes().empty());
      EXPECT_EQ(Titles(), c.titles);
    }
  }
}

TEST_F(NotesViews, AKeywordThatIsNoPatternIsReportedAndLeavesTheGridEmpty) {
  MakeDatabase(SampleNotes());
  Start();
  // An opening bracket with no closing one is not a valid pattern, so the search statement fails.
  SetText("searchkeyword", L"[未闭合");
  winui::dialogs::Script script;
  bool grid_held_while_box_open = true;
  script.WhileOpen([&](const winui::dialogs::ShownBox&) { grid_held_while_box_open = winui::grid::RedrawHeld(Grid()); });
  Click("Button_Search");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_FALSE(grid_held_while_box_open) << "the failed view let the grid draw again";
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(Rows(), 0) << "the view stopped at the failing step";
  EXPECT_FALSE(Form1->ADOQuery1->Active());
  // The keyword stays as typed, because emptying it comes only after a view that succeeds.
  EXPECT_EQ(Text("searchkeyword"), L"[未闭合");
  // Refresh runs the full listing again and recovers the six rows.
  Click("Button_Refresh");
  EXPECT_EQ(Rows(), 6);
}

TEST_F(NotesViews, CategoryFilterNarrowsAsTheUserTypesAndFallsBackWhenNothingMatches) {
  MakeDatabase(SampleNotes());
  Start();
  winui::dialogs::Script script;
  // TypeInto sends one WM_CHAR per character, so every character changes the box's text and runs a
  // new filter. "网" is part of only 网站帐号, which has two notes.
  TypeInto("ComboBoxClass", L"网");
  EXPECT_TRUE(script.Boxes().empty());
  EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"当当网", L"豆瓣 douban.com"}));
  EXPECT_EQ(Panel(0), L"网分类下共有2条");

  // "网站" still matches; "网站x" matches nothing: its box, then every row.
  TypeInto("ComboBoxClass", L"站");
  EXPECT_EQ(Panel(0), L"网站分类下共有2条");
  // "网站x" is part of no category: the box comes first, then the fall-back lists every row while
  // the panel still reports 0.
  TypeInto("ComboBoxClass", L"x");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"对不起该分类下还没有信息");
  EXPECT_EQ(Rows(), 6);
  EXPECT_EQ(StatementText(), kCategoryFallbackStatement);
  EXPECT_EQ(Panel(0), L"网站x分类下共有0条");
  EXPECT_FALSE(winui::grid::ColumnVisible(Grid(), 3));

  // "帐号" is in every default category.
  SetText("ComboBoxClass", L"");
  // Drops the earlier box so only boxes of the next filter are counted.
  script.Clear();
  TypeInto("ComboBoxClass", L"帐号");
  EXPECT_EQ(Rows(), 6);
  EXPECT_EQ(Panel(0), L"帐号分类下共有6条");
  EXPECT_TRUE(script.Boxes().empty());
}

TEST_F(NotesViews, ChoosingACategoryFromTheListFiltersByTheChosenEntry) {
  MakeDatabase(SampleNotes());
  Start();
  HWND box = C("ComboBoxClass").Handle();
  for (const wchar_t* category : {L"银行帐号", L"游戏帐号"})
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(category));
  // What the box tells its parent when the user picks an entry.
  SendMessageW(box, CB_SETCURSEL, SendMessageW(box, CB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(L"游戏帐号")), 0);
  // WM_COMMAND carries the control id 0 in the low word and CBN_SELCHANGE in the high word, with
  // the box itself as lParam.
  SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"魔兽世界"}));
  EXPECT_EQ(Panel(0), L"游戏帐号分类下共有1条");
}

TEST_F(NotesViews, EmptyingTheCategoryBoxLeavesTheListingAsItIs) {
  MakeDatabase(SampleNotes());
  Start();
  TypeInto("ComboBoxClass", L"邮箱");
  ASSERT_EQ(Rows(), 1);
  winui::dialogs::Script script;
  Form1->Perform(winui::Event::Click, "Button_ClearAllEdit");
  EXPECT_EQ(Text("ComboBoxClass"), L"");
  Form1->Perform(winui::Event::Change, "ComboBoxClass");  // an empty text does nothing at all
  // The listing and panel remain those of the last filter, "邮箱".
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Panel(0), L"邮箱分类下共有1条");
  EXPECT_TRUE(script.Boxes().empty());
}

TEST_F(NotesViews, ClickOrDoubleClickInTheKeywordBoxEmptiesItEvenAfterTyping) {
  MakeDatabase(SampleNotes());
  Start();
  HWND box = C("searchkeyword").Handle();
  for (UINT message : {WM_LBUTTONUP, WM_LBUTTONDBLCLK}) {
    SetText("searchkeyword", L"刚输入的关键词");
    // The click case sends a down and then an up; the double-click case sends only
    // WM_LBUTTONDBLCLK. Either way the keyword must be emptied.
    SendMessageW(box, message == WM_LBUTTONUP ? WM_LBUTTONDOWN : WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    if (message == WM_LBUTTONUP) SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(Text("searchkeyword"), L"") << message;
  }
}

TEST_F(NotesViews, ColumnWidthsTheUserDraggedReturnWithTheNextView) {
  MakeDatabase(SampleNotes());
  Start();
  // List column 2 is grid column 1, because the indicator takes list column 0.
  SendMessageW(GridHandle(), LVM_SETCOLUMNWIDTH, 2, 90);  // the 标题 column, dragged narrower
  ASSERT_EQ(winui::grid::ColumnWidth(Grid(), 1), 90);
  TypeInto("ComboBoxClass", L"网站");
  // The filter runs a new view, and that view applies the fixed widths again.
  EXPECT_EQ(winui::grid::ColumnWidth(Grid(), 1), 70);
  EXPECT_EQ(winui::grid::ColumnWidth(Grid(), 2), 220);
}

TEST_F(NotesViews, TheWheelMovesOneRecordPerMessageAndStopsAtBothEnds) {
  MakeDatabase(SampleNotes());
  Start();
  ASSERT_EQ(Current(), 1);
  // WM_MOUSEWHEEL carries the delta in the high word of wParam. A positive delta moves one record
  // up and a negative one moves one record down, whatever its size.
  Wheel(WHEEL_DELTA);  // away from the user on the first row
  EXPECT_EQ(Current(), 1);
  Wheel(-WHEEL_DELTA);
  EXPECT_EQ(Current(), 2);
  Wheel(-2 * WHEEL_DELTA);  // a fast turn in one message
  // A delta of -240 still moves one row, from 2 to 3.
  EXPECT_EQ(Current(), 3);
  Wheel(0);  // no delta counts as away from the user
  EXPECT_EQ(Current(), 2);
  // Ten moves down from row 2 go past the end, and row 6 stays current.
  for (int i = 0; i < 10; ++i) Wheel(-WHEEL_DELTA);
  EXPECT_EQ(Current(), 6) << "the last row stays current";
  // The wheel only moves: nothing is loaded and no panel changes.
  EXPECT_EQ(Text("Edit_BianHao"), L"");
  EXPECT_EQ(Panel(0), L"共6条信息");
  // Panel 1 keeps the text it was designed with.
  EXPECT_EQ(Panel(1), Form1->Find("StatusBar1").Description().panels[1].text);
}

TEST_F(NotesViews, KeysAndClicksInTheGridMoveTheQueryAlong) {
  MakeDatabase(SampleNotes());
  Start();
  SetFocus(GridHandle());
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(Current(), 3);
  Key(VK_END);
  EXPECT_EQ(Current(), 6);
  Key(VK_HOME);
  EXPECT_EQ(Current(), 1);
  winui::dialogs::Script script;
  // Row 4, list column 2, is the fifth record's title; the click moves the query there.
  ClickCell(4, 1);
  EXPECT_EQ(Current(), 5);
  EXPECT_EQ(Form1->ADOQuery1->FieldAsText(2), u"魔兽世界");
}

TEST_F(NotesViews, WithoutTheHookTheGridKeepsItsOwnWheelBehaviour) {
  MakeDatabase(SampleNotes(), "another password");
  Start();
  ASSERT_FALSE(static_cast<bool>(Form1->OldDBGridWndProc));
  // The password now fits: the listing opens, but the hook stays uninstalled.
  _wputenv_s(L"NOTABIX_DB_PASSWORD", L"another password");
  // The connection string is rebuilt while the variable holds the matching password, so the
  // refresh opens the database. Step 5 still never ran.
  Form1->SetConnectionString();
  _wputenv_s(L"NOTABIX_DB_PASSWORD", L"");
  winui::dialogs::Script script;
  Click("Button_Refresh");
  ASSERT_EQ(Rows(), 6);
  Wheel(-WHEEL_DELTA);
  EXPECT_EQ(Current(), 1) << "the list's own wheel scrolls but does not move the current row";
}

}  // namespace

namespace {

using namespace notes_test;

// The host path of a sample as this Windows program sees it (drive Z:).
std::wstring SamplePath(const char* name) {
  return test_files::HostPath(std::string(NOTABIX_SAMPLES_DIR) + "/" + name);
}

TEST_F(NotesViews, SavesAScreenshotOfTheNotesTabWithALoadedRecord) {
  MakeDatabase(SampleNotes());
  Start();
  ClickCell(3, 2);
  ASSERT_EQ(Text("Edit_XingMing"), L"豆瓣 douban.com");
  SetForegroundWindow(Form1->Handle());
  // The window is brought to the front first, so the saved bitmap shows the form and not what
  // covers it.
  EXPECT_TRUE(test_support::SaveWindowPicture(Form1->Handle(), NOTABIX_BUILD_DIR "/screenshot-notes.bmp"));
}

TEST_F(NotesViews, ListsTheHundredThousandNoteFileAndSavesAScreenshot) {
  const std::wstring sample = SamplePath("bench/notes-100k.mdb");
  // The test is skipped when the large sample is absent from the samples folder.
  if (GetFileAttributesW(sample.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no 100,000-note sample";
  ASSERT_TRUE(CopyFileW(sample.c_str(), app::DatabaseFilePath().c_str(), FALSE));
  // CopyFileW carries the sample's attributes over, so any read-only mark is cleared here to let
  // the program write the file and the teardown delete it.
  SetFileAttributesW(app::DatabaseFilePath().c_str(), FILE_ATTRIBUTE_NORMAL);
  Start();
  EXPECT_TRUE(startup_boxes_.empty());
  EXPECT_EQ(Rows(), 100000);
  EXPECT_EQ(Panel(0), L"共100000条信息");
  EXPECT_EQ(Cell(0, 0), L"1");
  // The numbers run from 1 to 100000 in row order.
  EXPECT_EQ(Cell(99999, 0), L"100000");
  SetForegroundWindow(Form1->Handle());
  EXPECT_TRUE(test_support::SaveWindowPicture(Form1->Handle(), NOTABIX_BUILD_DIR "/screenshot-notes-100k.bmp"));
  SetText("searchkeyword", L"Z9Q-4471");
  SendMessageW(C("ComboBoxSeachClass").Handle(), CB_SETCURSEL, 1, 0);  // 备注
  Click("Button_Search");
  // The count of 93 is a property of the sample file: the notes whose remark holds the keyword.
  EXPECT_EQ(Panel(0), L"关于Z9Q-4471的信息,共搜索到93条");
  ClickCell(0, 2);
  // Clicking the title of the first row found loads that record, and its remark must contain the
  // keyword.
  EXPECT_NE(Text("Memo_BeiZhu").find(L"Z9Q-4471"), std::wstring::npos);
}

}  // namespace
