// The main window class TForm1 and its one instance Form1.
//
// TForm1 holds every event handler of the window; the window description
// (main_window_layout.cpp) binds them by name through the handler table in
// main_window.cpp, never in code. Handlers are short: each runs named operations.
//
// Start-up runs in FormCreate as numbered steps in a fixed order. Steps [1]
// to [5] form one guarded block with one failure text; [6] and [7] follow.
// The step lists are the place where each feature adds its step when it is
// built; a step not built is simply not in the list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

  // Numbers of the start-up steps that ran to their end, in order; [1] is
  // listed when the database file was found.
  const std::vector<int>& CompletedStartupSteps() const { return completed_steps_; }

  // Handler names the class provides, and those of features not built yet
  // (bound to nothing). A name is never in both.
  static std::vector<std::string_view> ProvidedHandlerNames();
  static std::vector<std::string_view> NotYetProvidedHandlerNames();

  // Start-up step [4]: load "class.dat" into Edit_FenLei and ComboBoxClass,
  // creating it from Edit_FenLei's entries when it is missing.
  void LoadCategoryList();
  // Start-up step [6].
  void MakeTrayIconVisible();
  // Start-up step [7]: the shortcut "Notabix" on the desktop to the program.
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
  void ShowWindowFromTray();
  void HideWindowToTray();
  void TakeBalloonDown();
  void WriteCategoryFile();
  void ReadCategoryFileInto(std::string_view box_name);

  StartupPlan plan_;
  std::vector<int> completed_steps_;
};

// The program-wide reference to the main window: set as soon as the object
// exists, before its window is built and FormCreate runs.
extern TForm1* Form1;

namespace app {

// The full path of the running executable.
std::wstring ExecutablePath();
// The directory of the running executable, with a trailing backslash.
std::wstring ExecutableDirectory();
// The database file: the executable directory followed by "_.udb".
std::wstring DatabaseFilePath();
// The start-up failure text: fixed text, customer-service number, one space.
std::wstring StartupFailureText();

// Creates Form1 as the entry does: assigns Form1, builds the window (which
// runs FormCreate) and only then makes it the application's main window.
// When the window cannot be built, Form1 is reset and the error leaves.
TForm1* CreateForm1(StartupPlan plan = TForm1::DefaultStartupPlan());

}  // namespace app
