// The grid as the file is, while another program writes it and when pages
// are damaged: another handle inserts, deletes, updates and compacts between
// the window's views, scrolls, clicks and modifies, and the grid shows real
// notes only, never a blank cell or a "damaged" box, with panel 0 counting
// the rows shown; a damaged data page and a damaged long-value page leave
// every readable note listed, the rest marked, and one box per view.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "app/program_files.h"
#include "app/texts.h"
#include "notes_support.h"
#include "store/backups.h"
#include "store/note_maintenance.h"

namespace {

using namespace notes_test;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

constexpr size_t kPageSize = 4096;

std::u16string Digits(int64_t n) {
  const std::string text = std::to_string(n);
  return {text.begin(), text.end()};
}

// Note n: its remark carries "<<n>>" and is long enough to live on a
// long-value page of its own table.
store::NoteFields Numbered(int64_t n, std::size_t remark_length = 40) {
  std::u16string remark = u"<<" + Digits(n) + u">>\r\n";
  remark.append(remark_length, u'备');
  return Note(n % 2 ? u"网站帐号" : u"银行帐号", u"标题 " + Digits(n), remark);
}

Notes NumberedNotes(int count, std::size_t remark_length = 40) {
  Notes notes;
  for (int n = 1; n <= count; ++n) notes.push_back(Numbered(n, remark_length));
  return notes;
}

std::wstring CountReport(std::size_t count) { return L"共" + std::to_wstring(count) + L"条信息"; }

class GridAsTheFile : public NotesWindow {
 protected:
  // A click on row `row`, scrolled into view first.
  static void ClickRow(int row) {
    SendMessageW(GridHandle(), LVM_ENSUREVISIBLE, row, FALSE);
    Pump(30);
    ClickCell(row, 2);
  }

  // Every row of the grid is the note the file holds at that place of the full
  // list, its cells (the hidden remark too) as the file has them; panel 0
  // counts the rows.
  static void ExpectGridShowsTheFile(const std::string& when) {
    SCOPED_TRACE(when);
    Pump(50);
    const std::vector<NoteRow> stored = StoredNotes();
    ASSERT_EQ(static_cast<std::size_t>(Rows()), stored.size());
    EXPECT_EQ(Panel(0), CountReport(stored.size()));
    for (std::size_t row = 0; row < stored.size(); ++row) {
      const int r = static_cast<int>(row);
      const NoteRow& note = stored[row];
      ASSERT_EQ(Cell(r, 0), std::to_wstring(note.number)) << "row " << row;
      EXPECT_EQ(Cell(r, 1), W(note.category)) << "row " << row;
      EXPECT_EQ(Cell(r, 2), W(note.title)) << "row " << row;
      EXPECT_EQ(Cell(r, 3), W(note.remark)) << "row " << row;
    }
  }

  // The form holds note `number` as the file has it.
  static void ExpectFormHolds(int64_t number) {
    for (const NoteRow& note : StoredNotes()) {
      if (note.number != number) continue;
      EXPECT_EQ(Text("Edit_BianHao"), std::to_wstring(number));
      EXPECT_EQ(Text("Edit_XingMing"), W(note.title));
      EXPECT_EQ(Text("Memo_BeiZhu"), W(note.remark));
      return;
    }
    ADD_FAILURE() << "the file has no note " << number;
  }

  // The grid lists every note of `sound` in order, those in `unreadable` with
  // the marker in the fields the damage took (`whole`: every field, else the
  // remark), the others as they are.
  static void ExpectListedWithMarks(const std::vector<NoteRow>& sound, const std::set<int64_t>& unreadable, bool whole) {
    Pump(50);
    const std::wstring marker = texts::kUnreadableField;
    ASSERT_EQ(static_cast<std::size_t>(Rows()), sound.size());
    for (std::size_t row = 0; row < sound.size(); ++row) {
      const int r = static_cast<int>(row);
      const NoteRow& note = sound[row];
      const bool marked = unreadable.count(note.number) != 0;
      SCOPED_TRACE("row " + std::to_string(row) + ", note " + std::to_string(note.number));
      EXPECT_EQ(Cell(r, 0), marked && whole ? marker : std::to_wstring(note.number));
      EXPECT_EQ(Cell(r, 1), marked && whole ? marker : W(note.category));
      EXPECT_EQ(Cell(r, 2), marked && whole ? marker : W(note.title));
      EXPECT_EQ(Cell(r, 3), marked ? marker : W(note.remark));
    }
  }
};

using OtherPrograms = GridAsTheFile;
using DamagedFile = GridAsTheFile;

// What another program does, and what the user does next in the window.
struct Step {
  const char* what;
  std::function<void(store::NoteStore& other)> write;
  std::function<void()> act;
};

TEST_F(OtherPrograms, WritesBetweenTheWindowsActionsNeverLeaveAStaleOrBlankRow) {
  MakeDatabase(NumberedNotes(300));
  Start();
  ASSERT_TRUE(startup_boxes_.empty());
  ExpectGridShowsTheFile("start-up");
  int64_t next = 301;
  auto add = [&](store::NoteStore& other, int count) {
    for (int i = 0; i < count; ++i) other.add(Numbered(next++));
  };
  const std::vector<Step> steps = {
      {"100 deletes, then End",
       [](store::NoteStore& other) {
         for (int64_t n = 10; n < 110; ++n) ASSERT_TRUE(other.remove(n));
       },
       [] { Key(VK_END); }},
      {"a compaction, then Home", [](store::NoteStore&) { store::compactNotesDatabase(DatabasePath(), settings::DatabasePassword()); },
       [] { Key(VK_HOME); }},
      {"adds, then the wheel", [&](store::NoteStore& other) { add(other, 70); }, [] { Wheel(-120); }},
      {"an update of a row in view, then a page down",
       [](store::NoteStore& other) { ASSERT_TRUE(other.modify(3, {u"游戏帐号", u"改过的标题", u"改过的备注"})); },
       [] { Key(VK_NEXT); }},
      {"deletes and adds, then 刷新",
       [&](store::NoteStore& other) {
         for (int64_t n = 200; n < 230; ++n) ASSERT_TRUE(other.remove(n));
         add(other, 5);
       },
       [] { Click("Button_Refresh"); }},
  };
  for (const Step& step : steps) {
    {
      store::NoteStore other = store::NoteStore::open(DatabasePath(), settings::DatabasePassword());
      step.write(other);
    }
    step.act();
    ExpectGridShowsTheFile(step.what);
  }
}

TEST_F(OtherPrograms, AClickAfterAnotherProgramsWriteLoadsTheNoteItShowsAndKeepsItCurrent) {
  MakeDatabase(NumberedNotes(200));
  Start();
  ClickRow(150);
  Pump(50);
  ASSERT_EQ(Cell(150, 0), L"151");
  {
    // Deletes before the current row move it up by 50 rows.
    store::NoteStore other = store::NoteStore::open(DatabasePath(), settings::DatabasePassword());
    for (int64_t n = 1; n <= 50; ++n) ASSERT_TRUE(other.remove(n));
    store::compactNotesDatabase(DatabasePath(), settings::DatabasePassword());
  }
  // The wheel reads the listing first: listed again, the current row is note
  // 151's, then one row on.
  Wheel(-120);
  ExpectGridShowsTheFile("the wheel after deletes and a compaction");
  EXPECT_EQ(Cell(Current() - 1, 0), L"152");
  {
    store::NoteStore other = store::NoteStore::open(DatabasePath(), settings::DatabasePassword());
    for (int64_t n = 51; n <= 60; ++n) ASSERT_TRUE(other.remove(n));
    ASSERT_TRUE(other.modify(152, {u"邮箱帐号", u"另一个程序改的", u"第一行\r\n第二行"}));
  }
  // The click reads the row as the file holds it now.
  ClickRow(Current() - 1);
  ExpectGridShowsTheFile("a click after deletes and an update");
  ExpectFormHolds(152);
  EXPECT_EQ(Panel(1), std::to_wstring(Current()));
}

TEST_F(OtherPrograms, ModifyReturnsToItsRowOfTheFileAsAnotherProgramLeftIt) {
  MakeDatabase(NumberedNotes(150));
  Start();
  ClickRow(120);
  Pump(50);
  SetText("Edit_XingMing", L"窗口改的");
  winui::dialogs::Script script;
  script.WhileOpen([](const winui::dialogs::ShownBox&) {
    // While the success box is up, another program deletes and adds.
    store::NoteStore other = store::NoteStore::open(DatabasePath(), settings::DatabasePassword());
    for (int64_t n = 1; n <= 30; ++n) ASSERT_TRUE(other.remove(n));
    other.add(Numbered(999));
  });
  Click("Button2");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"修改成功.");
  ExpectGridShowsTheFile("modify with deletes while its box was up");
  EXPECT_EQ(Current(), 121) << "row 121 of the full list, as the load left it";
}

// ---------------------------------------------------------------- damaged pages

// Overwrites the first two bytes of page `page` of "_.udb".
void DamagePage(std::size_t page) {
  std::fstream file(std::filesystem::path(app::DatabaseFilePath()), std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(page * kPageSize));
  file.write("\xFF\xFF", 2);
}

// The long-value page that holds the remark of note `number` ("<<n>>" in
// UTF-16), and every note whose remark is on it.
std::pair<std::size_t, std::set<int64_t>> LongValuePageOf(int64_t number, int notes) {
  const std::vector<char> bytes = FileBytes();
  auto marker = [](int64_t n) {
    std::string utf16;
    for (char16_t c : u"<<" + Digits(n) + u">>") {
      utf16 += static_cast<char>(c & 0xFF);
      utf16 += static_cast<char>(c >> 8);
    }
    return utf16;
  };
  const std::string wanted = marker(number);
  for (std::size_t page = 1; page * kPageSize < bytes.size(); ++page) {
    const std::string image(bytes.data() + page * kPageSize, kPageSize);
    if (image.compare(4, 4, "LVAL") != 0 || image.find(wanted) == std::string::npos) continue;
    std::set<int64_t> on_page;
    for (int n = 1; n <= notes; ++n)
      if (image.find(marker(n)) != std::string::npos) on_page.insert(n);
    return {page, on_page};
  }
  ADD_FAILURE() << "no long-value page holds the remark of note " << number;
  return {};
}

std::wstring UnreadableBox(std::size_t count) {
  return texts::kUnreadableNotesBefore + std::to_wstring(count) + texts::kUnreadableNotesAfter;
}

TEST_F(DamagedFile, ALongValuePageMarksTheRemarksOnItAndEachViewSaysSoOnce) {
  MakeDatabase(NumberedNotes(120, 900));
  const std::vector<NoteRow> sound = StoredNotes();
  const auto [page, unreadable] = LongValuePageOf(40, 120);
  ASSERT_FALSE(unreadable.empty());
  DamagePage(page);
  Start();
  ASSERT_EQ(startup_boxes_.size(), 1u);
  EXPECT_EQ(startup_boxes_[0].text, UnreadableBox(unreadable.size()));
  EXPECT_NE(startup_boxes_[0].text.find(L"\"软件设置\"中点击\"压缩修复\""), std::wstring::npos);
  EXPECT_EQ(Panel(0), CountReport(sound.size()));
  ExpectListedWithMarks(sound, unreadable, false);
  {
    winui::dialogs::Script script;
    Click("Button_Refresh");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, UnreadableBox(unreadable.size()));
  }
  ExpectListedWithMarks(sound, unreadable, false);
  {
    // A click on a marked note loads what can be read, the marker for the
    // rest, and says nothing more.
    winui::dialogs::Script script;
    const auto at = std::find_if(sound.begin(), sound.end(), [&](const NoteRow& n) { return unreadable.count(n.number); });
    const int row = static_cast<int>(at - sound.begin());
    ClickRow(row);
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_EQ(Text("Edit_XingMing"), W(at->title));
    EXPECT_EQ(Text("Memo_BeiZhu"), texts::kUnreadableField);
  }
  {
    // A search by remark cannot tell whether the unreadable remarks match:
    // they are listed, marked, beside the one that does.
    winui::dialogs::Script script;
    SendMessageW(C("ComboBoxSeachClass").Handle(), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(L"备注"));
    SetText("searchkeyword", L"<<7>>");
    Click("Button_Search");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, UnreadableBox(unreadable.size()));
    EXPECT_EQ(static_cast<std::size_t>(Rows()), unreadable.size() + (unreadable.count(7) ? 0 : 1));
  }
}

TEST_F(DamagedFile, ADataPageListsItsNotesMarkedWhereTheyStoodAndEachViewSaysSoOnce) {
  MakeDatabase(NumberedNotes(300));
  const std::vector<NoteRow> sound = StoredNotes();
  const std::vector<store::NotePlace> places =
      store::NoteStore::open(DatabasePath(), settings::DatabasePassword()).placesAll();
  ASSERT_EQ(places.size(), sound.size());
  const uint32_t page = places[150].page;
  std::set<int64_t> unreadable;
  for (std::size_t i = 0; i < places.size(); ++i)
    if (places[i].page == page) unreadable.insert(sound[i].number);
  ASSERT_GT(unreadable.size(), 1u);
  DamagePage(page);
  Start();
  ASSERT_EQ(startup_boxes_.size(), 1u);
  EXPECT_EQ(startup_boxes_[0].text, UnreadableBox(unreadable.size()));
  EXPECT_EQ(Panel(0), CountReport(sound.size()));
  ExpectListedWithMarks(sound, unreadable, true);
  for (const wchar_t* category : {L"网", L"银"}) {
    winui::dialogs::Script script;
    SetText("ComboBoxClass", L"");
    TypeInto("ComboBoxClass", category);
    ASSERT_EQ(script.Boxes().size(), 1u) << winui::ToUtf8(category);
    EXPECT_EQ(script.Boxes()[0].text, UnreadableBox(unreadable.size()));
  }
}

// "修改" of a marked note writes nothing, whatever the form holds: a note
// whose remark is on a damaged long-value page is refused by the store, one
// whose row is on a damaged data page (its 编号 marked too) by the window
// before it; both in the one box that advises the repair. A note that reads
// whole still changes. The file is damaged after today's first copy was
// kept (a damaged file gets no copy, so the day's first write on it is
// refused before any of this: see the maintenance tests).
TEST_F(DamagedFile, AModifyOfANoteThatDoesNotReadWholeWritesNothing) {
  struct Case {
    const char* what;
    bool whole;  // every field marked, else the remark
  } cases[] = {{"its remark on a damaged long-value page", false}, {"its row on a damaged data page", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDatabase(NumberedNotes(120, 900));
    const std::vector<NoteRow> sound = StoredNotes();
    std::size_t page = 0;
    std::set<int64_t> unreadable;
    if (!c.whole) {
      std::tie(page, unreadable) = LongValuePageOf(40, 120);
    } else {
      const std::vector<store::NotePlace> places =
          store::NoteStore::open(DatabasePath(), settings::DatabasePassword()).placesAll();
      page = places[60].page;
      for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i].page == page) unreadable.insert(sound[i].number);
    }
    ASSERT_FALSE(unreadable.empty());
    store::Backups copies(DatabasePath(), settings::DatabasePassword());
    copies.beforeWrite();
    ASSERT_TRUE(copies.copiedToday());
    DamagePage(page);
    Start();
    ASSERT_EQ(startup_boxes_.size(), 1u);
    const std::vector<char> before = FileBytes();
    const auto marked =
        std::find_if(sound.begin(), sound.end(), [&](const NoteRow& n) { return unreadable.count(n.number) != 0; });
    ClickRow(static_cast<int>(marked - sound.begin()));
    EXPECT_EQ(Text("Memo_BeiZhu"), texts::kUnreadableField);
    EXPECT_EQ(Text("Edit_BianHao"), c.whole ? std::wstring(texts::kUnreadableField) : std::to_wstring(marked->number));
    SetText("Edit_FenLei", L"网站帐号");
    SetText("Edit_XingMing", L"窗口改的");
    {
      winui::dialogs::Script script;
      Click("Button2");
      ASSERT_EQ(script.Boxes().size(), 1u);
      const winui::dialogs::ShownBox& box = script.Boxes()[0];
      EXPECT_EQ(box.text.substr(0, box.text.find(L'\n')), texts::kUnreadableNoteNotModified);
      EXPECT_EQ(box.flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
    }
    EXPECT_TRUE(FileBytes() == before) << "the file was changed";
    EXPECT_EQ(Text("Edit_XingMing"), L"窗口改的") << "the form is kept";

    {
      winui::dialogs::Script script;  // the refused write closed the listing; its box again
      Click("Button_Refresh");
    }
    const auto readable =
        std::find_if(sound.begin(), sound.end(), [&](const NoteRow& n) { return unreadable.count(n.number) == 0; });
    ClickRow(static_cast<int>(readable - sound.begin()));
    SetText("Edit_XingMing", L"窗口改的");
    {
      winui::dialogs::Script script;
      Click("Button2");
      ASSERT_GE(script.Boxes().size(), 1u);
      EXPECT_EQ(script.Boxes()[0].text, texts::kModified);
    }
    TearDown();
  }
}

}  // namespace
