// The process entry: one instance per logon session, then the main window and
// the message loop. Every path the program takes by itself exits with 0.
#include <windows.h>

#include "app/texts.h"
#include "app/main_window.h"
#include "winui/application.h"
#include "winui/dialogs.h"
#include "winui/error.h"

namespace {

// How the process was asked to show its window.
int StartupShowCommand() {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The guard goes by the name only. Its handle stays open for the life of
  // the process and is never waited on or released.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "Notabix");
  if (!mutex) return 0;  // the name is taken by another kind of object, or refused
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);  // another instance runs; it is not told
    return 0;
  }

  const int show_command = StartupShowCommand();
  try {
    winui::Application::Initialize(texts::kApplicationTitle);
    app::CreateForm1();
  } catch (const std::exception& error) {
    winui::dialogs::ReportError(winui::MessageOf(error));
    return 1;
  }
  winui::Application::Run(show_command);

  delete Form1;  // the tray icon leaves the notification area here
  Form1 = nullptr;
  winui::Application::Finalize();
  return 0;
}
