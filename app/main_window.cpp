#include "app/main_window.h"
#include "app/program_files.h"


#include <windows.h>

#include <vector>

#include "app/main_window_layout.h"
#include "app/failure_texts.h"
#include "app/texts.h"
#include "app/clipboard.h"
#include "settings/settings.h"
#include "winui/application.h"
#include "winui/dialogs.h"
#include "winui/error.h"

TForm1* Form1 = nullptr;

namespace {

// The handlers TForm1 provides, by the names the window description uses.
const std::vector<winui::Bind<TForm1>>& HandlerTable() {
  static const std::vector<winui::Bind<TForm1>> table{
      {"FormCreate", &TForm1::FormCreate},
      {"FormClose", &TForm1::FormClose},
      {"CloseMeClick", &TForm1::CloseMeClick},
      {"Timer_CloseMeTimer", &TForm1::Timer_CloseMeTimer},
      {"CoolTrayIcon1Click", &TForm1::CoolTrayIcon1Click},
      {"ShowMEClick", &TForm1::ShowMEClick},
      {"HideMEClick", &TForm1::HideMEClick},
      {"Button4Click", &TForm1::Button4Click},
      {"Button_HIdeClick", &TForm1::Button_HIdeClick},
      {"Timer_HideHitTimer", &TForm1::Timer_HideHitTimer},
      {"Button_Edit_FenLei_addClick", &TForm1::Button_Edit_FenLei_addClick},
      {"Button_Edit_FenLei_DelClick", &TForm1::Button_Edit_FenLei_DelClick},
      {"AboutmeClick", &TForm1::AboutmeClick},
      {"ButtonWEBClick", &TForm1::ButtonWEBClick},
      {"Label2Click", &TForm1::Label2Click},
      {"Button_RefreshClick", &TForm1::Button_RefreshClick},
      {"Button_SearchClick", &TForm1::Button_SearchClick},
      {"ComboBoxClassChange", &TForm1::ComboBoxClassChange},
      {"searchkeywordClick", &TForm1::searchkeywordClick},
      {"searchkeywordDblClick", &TForm1::searchkeywordDblClick},
      {"Button_ClearAllEditClick", &TForm1::Button_ClearAllEditClick},
      {"DBGrid1CellClick", &TForm1::DBGrid1CellClick},
      {"Button1Click", &TForm1::Button1Click},
      {"Button2Click", &TForm1::Button2Click},
      {"Button3Click", &TForm1::Button3Click},
      {"Button11Click", &TForm1::Button11Click},
      {"Button9Click", &TForm1::Button9Click},
  };
  return table;
}

}  // namespace

TForm1::TForm1(StartupPlan plan) : winui::Form("Form1"), plan_(std::move(plan)) {}

TForm1::~TForm1() {
  // The tray icon leaves the notification area with the window.
  CoolTrayIcon1.reset();
  // The grid's windows outlive this object's members: the wheel hook, which
  // calls into them, goes before they do.
  if (OldDBGridWndProc) DBGrid1->SetWindowProc(OldDBGridWndProc);
}

StartupPlan TForm1::DefaultStartupPlan() {
  StartupPlan plan;
  // Guarded block after the database check [1], in this order:
  //   [2] connection string, [3] initial listing (RefreshList),
  //   [4] category list, [5] the grid's mouse-wheel hook.
  plan.guarded = {
      {2, [](TForm1& form) { form.SetConnectionString(); }},
      {3, [](TForm1& form) { form.ShowInitialListing(); }},
      {4, [](TForm1& form) { form.LoadCategoryList(); }},
      {5, [](TForm1& form) { form.HookGridMouseWheel(); }},
  };
  plan.later = {
      {6, [](TForm1& form) { form.MakeTrayIconVisible(); }},
      {7, [](TForm1& form) { form.WriteDesktopShortcut(); }},
  };
  return plan;
}

std::vector<std::string_view> TForm1::ProvidedHandlerNames() {
  std::vector<std::string_view> names;
  for (const auto& entry : HandlerTable()) names.push_back(entry.name);
  return names;
}

winui::Handler TForm1::ResolveHandler(std::string_view name) {
  return winui::ResolveFrom<TForm1>(*this, HandlerTable(), name);
}

void TForm1::CreateComponents() {
  Timer_CloseMe = &FindTimer("Timer_CloseMe");
  Timer_HideHit = &FindTimer("Timer_HideHit");
  PopupMenu1 = &FindMenu("PopupMenu1");
  DBGrid1 = &Find("DBGrid1");
  ADOConnection1 = std::make_unique<store::NoteConnection>();
  ADOQuery1 = std::make_unique<app::ListingQuery>(*ADOConnection1);
  DataSource1 = std::make_unique<app::GridDataSource>(*ADOQuery1, *DBGrid1);
  ADOQuery1->SetOnRelisted([this] { ReportCount(); });
  const tray::TrayIconDesc& tray = app::GetMainWindowLayout().tray_icon;
  CoolTrayIcon1 = std::make_unique<tray::TrayIcon>(*this, tray, ResolveHandler(tray.on_click));
  AddComponent(*CoolTrayIcon1);
}

// ---------------------------------------------------------------- start-up

void TForm1::FormCreate(winui::Component*) {
  try {
    if (!DatabaseFileExists()) {
      TakeMissingDatabasePath();
      return;
    }
    completed_steps_.push_back(1);
    for (const StartupStep& step : plan_.guarded) RunStep(step);
  } catch (...) {
    ReportStartupFailure();
  }
  for (const StartupStep& step : plan_.later) RunStep(step);
}

void TForm1::RunStep(const StartupStep& step) {
  step.run(*this);
  completed_steps_.push_back(step.number);
}

bool TForm1::DatabaseFileExists() const {
  DWORD attributes = GetFileAttributesW(app::DatabaseFilePath().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void TForm1::TakeMissingDatabasePath() {
  winui::dialogs::Information(texts::kMissingDatabase);
  Timer_CloseMe->SetEnabled(true);
}

void TForm1::ReportStartupFailure() {
  // The error's own message is not shown; the window is closed, which during
  // start-up only runs FormClose, since it is not yet the main window. What
  // was done about a journal before the failure is told first.
  ReportDatabaseNotices();
  winui::dialogs::Information(app::StartupFailureText());
  Close();
}

void TForm1::MakeTrayIconVisible() { CoolTrayIcon1->SetIconVisible(true); }

// ---------------------------------------------------------------- shut-down

void TForm1::FormClose(winui::Component*, winui::CloseAction&) {
  CloseConnection();
  Unit_Clipbrd::Clipboard().Clear();
}

void TForm1::CloseConnection() {
  // The listing query closes with its connection, and the grid empties.
  ADOQuery1->Close();
  ADOConnection1->close();
}

void TForm1::CloseMeClick(winui::Component*) { Close(); }

void TForm1::Timer_CloseMeTimer(winui::Component*) {
  // The timer stays enabled: should the close fail, the next tick tries again.
  Close();
}

// ---------------------------------------------------------------- texts

namespace app {

std::wstring StartupFailureText() {
  return std::wstring(texts::kStartupFailure) + winui::Widen(settings::kCustomerServiceNumber) + L" ";
}

TForm1* CreateForm1(StartupPlan plan) {
  // From here on an error no handler catches is told in the program's words.
  winui::Application::SetErrorText(FailureReport);
  Form1 = new TForm1(std::move(plan));
  try {
    Form1->Build(GetMainWindowLayout().form);
  } catch (...) {
    delete Form1;
    Form1 = nullptr;
    throw;
  }
  winui::Application::SetMainForm(Form1);
  return Form1;
}

}  // namespace app
