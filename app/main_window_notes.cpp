// TForm1's notes tab: the list views (full list, search, category filter)
// with their reports, the keyword box, the grid's mouse wheel, the clear
// form, and the record editing (load on a cell click, add, modify, delete).
// Every statement goes through the listing query ADOQuery1; typed text only
// ever reaches it as a parameter value.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwchar>

#include "app/clipboard.h"
#include "app/main_window.h"
#include "app/program_files.h"
#include "app/texts.h"
#include "store/backups.h"
#include "winui/dialogs.h"
#include "winui/grid.h"
#include "winui/status_bar.h"

namespace {

constexpr int kCountPanel = 0;     // the report of the last view
constexpr int kPositionPanel = 1;  // the row of the last load

// The column layout every view applies once it has opened its result:
// widths of 编号, 分类, 标题 and 备注 (at 96 DPI; the grid scales them to the
// window's); then the remark column is hidden.
constexpr int kColumnWidths[] = {40, 70, 220, 110};
constexpr int kHiddenColumn = 3;

constexpr int kBalloonTimeoutSeconds = 10;

// The fields of the record form, in the order of the listing's fields.
constexpr std::string_view kRecordForm[] = {"Edit_BianHao", "Edit_FenLei", "Edit_XingMing", "Memo_BeiZhu"};

// `text` as a whole number, all of it; otherwise the conversion's error.
long long WholeNumber(const std::wstring& text) {
  wchar_t* end = nullptr;
  errno = 0;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
    throw winui::Error(L"'" + text + L"' is not a valid integer value");
  return value;
}

}  // namespace

// ---------------------------------------------------------------- start-up steps

void TForm1::SetConnectionString() {
  ADOConnection1->setDatabase(jet::toUtf8(app::ToStoreText(app::DatabaseFilePath())),
                              jet::toUtf8(app::ToStoreText(app::DatabasePassword())));
}

void TForm1::ShowInitialListing() { RefreshList(); }

void TForm1::HookGridMouseWheel() {
  OldDBGridWndProc = DBGrid1->WindowProc();
  DBGrid1->SetWindowProc([this](winui::Message& message) { DBGridWindowProc(message); });
}

// ---------------------------------------------------------------- handlers

void TForm1::Button_RefreshClick(winui::Component*) { RefreshList(); }

void TForm1::Button_SearchClick(winui::Component*) { SearchNotes(); }

void TForm1::ComboBoxClassChange(winui::Component*) { FilterByCategory(); }

void TForm1::searchkeywordClick(winui::Component*) { ClearSearchKeyword(); }

void TForm1::searchkeywordDblClick(winui::Component*) { ClearSearchKeyword(); }

void TForm1::Button_ClearAllEditClick(winui::Component*) { ClearForm(); }

void TForm1::DBGrid1CellClick(winui::Component*, int) {
  if (!ADOQuery1->Active()) return;  // after a failed view or write: no fields to load
  LoadCurrentRecord();
  CopyRemarkToClipboard();
  AnnounceCopiedRecord();
  Timer_HideHit->SetEnabled(true);  // a running period is kept
  ReportInPanel(kPositionPanel, std::to_wstring(ADOQuery1->RecNo()));
}

void TForm1::Button1Click(winui::Component*) { AddNote(); }

void TForm1::Button2Click(winui::Component*) { ModifyNote(); }

void TForm1::Button3Click(winui::Component*) { DeleteCurrentNote(); }

// ---------------------------------------------------------------- list views

void TForm1::RefreshList() {
  ShowView(app::Statement::FullList(), [](int count) {
    return texts::kFullListReportBefore + std::to_wstring(count) + texts::kFullListReportAfter;
  });
  ClearForm();
}

void TForm1::SearchNotes() {
  const std::wstring keyword = TextOf("searchkeyword");
  if (keyword.empty()) {
    winui::dialogs::Information(texts::kEnterSearchKeyword);
    return;
  }
  ShowView(app::Statement::Search(ChosenSearchColumn(), app::ToStoreText(keyword)), [keyword](int count) {
    return texts::kSearchReportBefore + keyword + texts::kSearchReportMiddle + std::to_wstring(count) +
           texts::kSearchReportAfter;
  });
  if (ADOQuery1->Eof()) {
    winui::dialogs::Information(texts::kNothingFound);
    ShowView(app::Statement::FullList());
  }
  SetTextOf("searchkeyword", L"");
}

void TForm1::FilterByCategory() {
  const std::wstring category = TextOf("ComboBoxClass");
  if (category.empty()) return;
  ShowView(app::Statement::Category(app::ToStoreText(category)), [category](int count) {
    return category + texts::kCategoryReportMiddle + std::to_wstring(count) + texts::kCategoryReportAfter;
  });
  if (ADOQuery1->Eof()) {
    winui::dialogs::Information(texts::kNothingInCategory);
    ShowView(app::Statement::CategoryFallback());
  }
}

void TForm1::ClearSearchKeyword() { SetTextOf("searchkeyword", L""); }

void TForm1::ClearForm() {
  for (std::string_view field : kRecordForm) SetTextOf(field, L"");
  SetTextOf("ComboBoxClass", L"");
}

void TForm1::DBGridWindowProc(winui::Message& Message) {
  if (Message.msg == WM_MOUSEWHEEL) {
    // One record per message whatever the delta, toward the user forward;
    // the grid's own wheel scrolling never runs.
    const short delta = GET_WHEEL_DELTA_WPARAM(Message.wparam);
    DataSource1->DataSet().MoveBy(delta < 0 ? 1 : -1);
    return;
  }
  OldDBGridWndProc(Message);
}

// ---------------------------------------------------------------- record editing

void TForm1::AddNote() {
  if (TextOf("Edit_FenLei").empty()) {
    winui::dialogs::Information(texts::kChooseCategory);
    return;
  }
  if (TextOf("Edit_XingMing").empty()) {
    winui::dialogs::Information(texts::kFillInTitle);
    return;
  }
  RunWrite(app::Statement::Insert(FormFields()));
  winui::dialogs::Information(texts::kAdded);
  ClearForm();
  RefreshList();
}

void TForm1::ModifyNote() {
  if (TextOf("Edit_BianHao").empty()) {
    winui::dialogs::Information(texts::kNotEditable);
    return;
  }
  // A note loaded without its 编号 cannot even be named to the store; the
  // store refuses one any other field of which does not read.
  if (TextOf("Edit_BianHao") == texts::kUnreadableField) {
    winui::dialogs::ReportError(texts::kUnreadableNoteNotModified);
    return;
  }
  if (TextOf("Edit_FenLei").empty()) {
    winui::dialogs::Information(texts::kChooseCategory);
    return;
  }
  if (TextOf("Edit_XingMing").empty()) {
    winui::dialogs::Information(texts::kFillInName);
    return;
  }
  RunWrite(app::Statement::Update(LoadedRecordNumber(), FormFields()));
  ClearForm();
  winui::dialogs::Information(texts::kModified);
  RefreshList();
  // Back to the row of the load, counted in the full list.
  ADOQuery1->MoveBy(RememberedRow() - 1);
}

void TForm1::DeleteCurrentNote() {
  if (!winui::dialogs::ConfirmWarning(texts::kReallyDeleteRecord, texts::kWarningCaption)) return;
  try {
    // The day's copy comes before a delete that has a row to delete.
    if (ADOQuery1->Active() && ADOQuery1->RecNo() > 0) KeepCopyBeforeWrite();
    ADOQuery1->Delete();  // the grid's current row, which the wheel may have moved since the load
    ClearForm();
  } catch (const store::BackupError&) {
    throw;  // unlike the delete, a copy that cannot be made says why
  } catch (...) {
    // A delete that fails shows nothing and leaves the form as it was.
  }
}

// ---------------------------------------------------------------- listing query and form fields

// A view of the notes tab: the listing of `statement` with the column layout
// applied to it, and its count in panel 0 by `report` (none: panel 0 is left
// as it is). The grid is drawn once, with its new rows and columns, rather
// than once for each change to them (see winui::grid::RedrawHold); any box
// comes after.
void TForm1::ShowView(app::Statement statement, CountReport report) {
  count_report_ = std::move(report);
  {
    winui::grid::RedrawHold hold(*DBGrid1);
    ADOQuery1->Close();
    ADOQuery1->SetStatement(std::move(statement));
    ADOQuery1->Open();
    ApplyColumnLayout();
  }
  ReportCount();
  ReportDatabaseNotices();
  ReportUnreadableNotes();
}

// Panel 0 after a view, and again whenever the view is listed anew.
void TForm1::ReportCount() {
  if (count_report_) ReportInPanel(kCountPanel, count_report_(ADOQuery1->RecordCount()));
}

// Notes the view met but could not read are listed, marked; one box says so.
void TForm1::ReportUnreadableNotes() {
  const int unreadable = ADOQuery1->UnreadableCount();
  if (unreadable > 0)
    winui::dialogs::Information(texts::kUnreadableNotesBefore + std::to_wstring(unreadable) +
                                texts::kUnreadableNotesAfter);
}

// The write closes the listing first, which empties the grid: drawn once too.
void TForm1::RunWrite(app::Statement statement) {
  KeepCopyBeforeWrite();
  {
    winui::grid::RedrawHold hold(*DBGrid1);
    ADOQuery1->SetStatement(std::move(statement));
    ADOQuery1->Execute();
  }
  ReportDatabaseNotices();
}

// The first write of each calendar day keeps the notes as they were in a copy
// beside the database (store/backups.h); a copy that cannot be made stops the
// write with store::BackupError, the file unchanged.
void TForm1::KeepCopyBeforeWrite() { ADOConnection1->backups().beforeWrite(); }

namespace {

// The box text for what the connection said about the database's journal:
// where each journal kept aside went (or that one was dealt with), then the
// engine's own text of every notice.
std::wstring DatabaseNoticeText(const std::vector<jet::Notice>& notices) {
  std::wstring text;
  for (const jet::Notice& notice : notices)
    if (notice.kind == jet::Notice::Kind::JournalKept)
      text += texts::kJournalKeptBefore + winui::Widen(notice.path) + texts::kJournalKeptAfter + L"\n";
  if (text.empty()) text = std::wstring(texts::kJournalDealtWith) + L"\n";
  for (const jet::Notice& notice : notices) text += L"\n" + winui::Widen(notice.message);
  return text;
}

}  // namespace

// A journal undone or kept aside as the database was opened or a write began
// is told once, after the listing or the write, never from inside it.
void TForm1::ReportDatabaseNotices() {
  const std::vector<jet::Notice> notices = ADOConnection1->takeNotices();
  if (!notices.empty()) winui::dialogs::Information(DatabaseNoticeText(notices));
}

void TForm1::ApplyColumnLayout() {
  for (int column = 0; column < static_cast<int>(std::size(kColumnWidths)); ++column)
    winui::grid::SetColumnWidth(*DBGrid1, column, kColumnWidths[column]);
  winui::grid::SetColumnVisible(*DBGrid1, kHiddenColumn, false);
}

void TForm1::ReportInPanel(int panel, const std::wstring& text) {
  winui::status_bar::SetPanelText(Find("StatusBar1"), panel, text);
}

std::wstring TForm1::TextOf(std::string_view control) const { return Find(control).Text(); }

void TForm1::SetTextOf(std::string_view control, const std::wstring& text) { Find(control).SetText(text); }

store::SearchColumn TForm1::ChosenSearchColumn() const {
  const std::wstring column = TextOf("ComboBoxSeachClass");
  if (column == texts::kSearchByTitle) return store::SearchColumn::Title;
  if (column == texts::kSearchByRemark) return store::SearchColumn::Remark;
  throw winui::Error(L"No search column named " + column);
}

void TForm1::LoadCurrentRecord() {
  // By the listing's field positions, so the hidden remark column is read too.
  for (int field = 0; field < app::ListingQuery::kFieldCount; ++field)
    SetTextOf(kRecordForm[field], app::ToWindowText(ADOQuery1->FieldAsText(field)));
}

void TForm1::CopyRemarkToClipboard() {
  winui::Control& memo = Find("Memo_BeiZhu");
  // The whole text selected with the caret at its start, so the memo shows
  // the remark's first lines (a long remark's user name and password).
  SendMessageW(memo.Handle(), EM_SETSEL, static_cast<WPARAM>(GetWindowTextLengthW(memo.Handle())), 0);
  SendMessageW(memo.Handle(), EM_SCROLLCARET, 0, 0);
  // As the memo's own copy does, a clipboard that another program holds
  // open is left as it was, without a word.
  Unit_Clipbrd::CopyTextKeptOutOfHistory(memo.Handle(), memo.Text());
}

void TForm1::AnnounceCopiedRecord() {
  CoolTrayIcon1->ShowBalloonHint(texts::kCopiedBalloonTitle,
                                 L"\"" + TextOf("Edit_XingMing") + L"\"" + texts::kCopiedToClipboard,
                                 tray::BalloonKind::Info, kBalloonTimeoutSeconds);
}

store::NoteFields TForm1::FormFields() const {
  return {app::ToStoreText(TextOf("Edit_FenLei")), app::ToStoreText(TextOf("Edit_XingMing")),
          app::ToStoreText(TextOf("Memo_BeiZhu"))};
}

int64_t TForm1::LoadedRecordNumber() const { return WholeNumber(TextOf("Edit_BianHao")); }

int TForm1::RememberedRow() const {
  const long long row = WholeNumber(winui::status_bar::PanelText(Find("StatusBar1"), kPositionPanel));
  return static_cast<int>(std::clamp<long long>(row, INT_MIN + 1, INT_MAX));
}
