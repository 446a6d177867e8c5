// The main window class TForm1 and its one instance Form1.
//
// TForm1 holds every event handler of the window; the window description
// (main_window_layout.cpp) binds them by name through the handler table in
// main_window.cpp, once, when the window is built. A handler is a line or
// two over TForm1's named operations (RefreshList, ClearForm, HideToTray,
// CompactDatabase, ...); operations call each other directly, never a
// handler, and nothing looks a handler up by a control's name.
//
// Start-up runs in FormCreate as numbered steps in a fixed order. Steps [1]
// to [5] form one guarded block with one failure text; [6] and [7] follow.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/grid_data_source.h"
#include "app/listing_query.h"
#include "engine/report.h"
#include "store/note_connection.h"
#include "tray/tray_icon.h"
#include "winui/form.h"

class TForm1;

struct StartupStep {
  int number;
  std::function<void(TForm1&)> run;
};

struct StartupPlan {
  std::vector<StartupStep> guarded;  // steps [2] to [5], after the database check [1]
  std::vector<StartupStep> later;    // steps [6] and [7]
};

class TForm1 : public winui::Form {
 public:
  explicit TForm1(StartupPlan plan = DefaultStartupPlan());
  ~TForm1() override;

  static StartupPlan DefaultStartupPlan();

  // Components of the window, valid once it is built.
  winui::Timer* Timer_CloseMe = nullptr;
  winui::Timer* Timer_HideHit = nullptr;
  winui::PopupMenu* PopupMenu1 = nullptr;
  std::unique_ptr<tray::TrayIcon> CoolTrayIcon1;
  winui::Control* DBGrid1 = nullptr;
  // The connection to "_.udb", the listing query over it, and the data
  // source that shows the query in DBGrid1 (declared in this order, so the
  // data source goes first when the window goes).
  std::unique_ptr<store::NoteConnection> ADOConnection1;
  std::unique_ptr<app::ListingQuery> ADOQuery1;
  std::unique_ptr<app::GridDataSource> DataSource1;
  // The grid's window procedure before the mouse-wheel hook; empty until
  // start-up step [5] installs the hook.
  winui::WindowProcedure OldDBGridWndProc;

  // Start-up and shut-down.
  void FormCreate(winui::Component* Sender);
  void FormClose(winui::Component* Sender, winui::CloseAction& Action);
  void CloseMeClick(winui::Component* Sender);
  void Timer_CloseMeTimer(winui::Component* Sender);

  // Tray icon and window visibility.
  void CoolTrayIcon1Click(winui::Component* Sender);
  void ShowMEClick(winui::Component* Sender);
  void HideMEClick(winui::Component* Sender);
  void Button4Click(winui::Component* Sender);
  void Button_HIdeClick(winui::Component* Sender);
  void Timer_HideHitTimer(winui::Component* Sender);

  // Category list: the "+" and "-" buttons beside Edit_FenLei.
  void Button_Edit_FenLei_addClick(winui::Component* Sender);
  void Button_Edit_FenLei_DelClick(winui::Component* Sender);

  // Web links: the download page (tray item Aboutme, ButtonWEB) and the home
  // page (Label2).
  void AboutmeClick(winui::Component* Sender);
  void ButtonWEBClick(winui::Component* Sender);
  void Label2Click(winui::Component* Sender);

  // List views.
  void Button_RefreshClick(winui::Component* Sender);
  void Button_SearchClick(winui::Component* Sender);
  void ComboBoxClassChange(winui::Component* Sender);
  void searchkeywordClick(winui::Component* Sender);
  void searchkeywordDblClick(winui::Component* Sender);
  void Button_ClearAllEditClick(winui::Component* Sender);
  void DBGridWindowProc(winui::Message& Message);

  // Record editing.
  void DBGrid1CellClick(winui::Component* Sender, int Column);
  void Button1Click(winui::Component* Sender);
  void Button2Click(winui::Component* Sender);
  void Button3Click(winui::Component* Sender);

  // Database maintenance.
  void Button11Click(winui::Component* Sender);
  void Button9Click(winui::Component* Sender);

  // Named operations, what the handlers do.
  // Notes tab: the list views and the record form.
  void RefreshList();         // the full list, reported in the status bar; then ClearForm
  void SearchNotes();         // by the keyword and the chosen column; the full list when nothing matches
  void FilterByCategory();    // by ComboBoxClass's text; the fallback listing when nothing matches
  void ClearSearchKeyword();
  void ClearForm();           // the record form and the category filter's text
  void LoadCurrentRecord();   // the query's current record into the record form
  void AddNote();             // the form as a new note, then ClearForm and RefreshList
  void ModifyNote();          // the loaded note from the form, then back to its row
  void DeleteCurrentNote();   // the grid's current row, once confirmed
  // Category list.
  void AddCategory();
  void RemoveCategory();
  // Window and tray.
  void ShowFromTray();
  void HideToTray();
  void TakeBalloonDown();
  // Web links.
  void OpenDownloadPage();
  void OpenHomePage();
  // Maintenance.
  void CompactDatabase();     // in place; a repair is told in one more box
  void ClearAllNotes();       // every note, once confirmed

  // Numbers of the start-up steps that ran to their end, in order; [1] is
  // listed when the database file was found.
  const std::vector<int>& CompletedStartupSteps() const { return completed_steps_; }

  // Handler names the class provides: every name the window description
  // binds is one of them.
  static std::vector<std::string_view> ProvidedHandlerNames();

  // The start-up steps, in their order (DefaultStartupPlan).
  void SetConnectionString();  // [2]
  void ShowInitialListing();   // [3]
  // [4]: load "class.dat" into Edit_FenLei and ComboBoxClass, creating it
  // from Edit_FenLei's entries when it is missing.
  void LoadCategoryList();
  void HookGridMouseWheel();   // [5]
  void MakeTrayIconVisible();  // [6]
  // [7]: the shortcut "Notabix" on the desktop to the program.
  void WriteDesktopShortcut();

 protected:
  winui::Handler ResolveHandler(std::string_view name) override;
  void CreateComponents() override;

 private:
  bool DatabaseFileExists() const;
  void TakeMissingDatabasePath();
  void ReportStartupFailure();
  void RunStep(const StartupStep& step);
  void CloseConnection();
  void WriteCategoryFile();
  void ReadCategoryFileInto(std::string_view box_name);

  // Listing query and grid.
  // The text of status panel 0 for a view's count.
  using CountReport = std::function<std::wstring(int count)>;
  void ShowView(app::Statement statement, CountReport report = {});
  void RunWrite(app::Statement statement);
  void KeepCopyBeforeWrite();
  void ReportDatabaseNotices();
  void ReportUnreadableNotes();
  void ReportCount();
  void ApplyColumnLayout();
  void ReportInPanel(int panel, const std::wstring& text);
  std::wstring TextOf(std::string_view control) const;
  void SetTextOf(std::string_view control, const std::wstring& text);
  store::SearchColumn ChosenSearchColumn() const;

  // Record form.
  void CopyRemarkToClipboard();
  void AnnounceCopiedRecord();
  store::NoteFields FormFields() const;
  int64_t LoadedRecordNumber() const;
  int RememberedRow() const;

  StartupPlan plan_;
  std::vector<int> completed_steps_;
  // The report of the view shown, kept for when it is listed again because
  // another program changed the table; empty for a view that leaves panel 0
  // as the one before it left it.
  CountReport count_report_;
};

// The program-wide reference to the main window: set as soon as the object
// exists, before its window is built and FormCreate runs.
extern TForm1* Form1;

namespace app {

// The start-up failure text: fixed text, customer-service number, one space.
std::wstring StartupFailureText();

// Creates Form1 as the entry does: assigns Form1, builds the window (which
// runs FormCreate) and only then makes it the application's main window.
// When the window cannot be built, Form1 is reset and the error leaves.
TForm1* CreateForm1(StartupPlan plan = TForm1::DefaultStartupPlan());

}  // namespace app

namespace Unit_DB {

// Compacts the database `database_file` in place, with `password` for reading
// and writing it, as one journaled transaction. True only when the whole
// compaction was committed to the file; false on every failure, which leaves
// the file as it was. A damaged file is repaired, its original kept beside it: then
// `repair`, when given, receives what was repaired. Shows nothing.
bool CompactJetDatabase(const std::wstring& database_file, const std::wstring& password,
                        std::optional<jet::RepairReport>* repair = nullptr);

}  // namespace Unit_DB
