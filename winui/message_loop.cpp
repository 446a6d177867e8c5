// The application's message loop: the first show of the main form, the
// dispatch of each message (a form's navigation and dialog keys first), and
// the draining of waiting messages.
#include "winui/application.h"
#include "winui/form.h"

namespace winui {

void Application::Run(int show_command) {
  if (Form* form = MainForm()) {
    int command = SW_SHOWNORMAL;
    if (show_command == SW_SHOWMAXIMIZED || show_command == SW_SHOWMINNOACTIVE) command = show_command;
    Guard([form, command] { form->ShowFirstTime(command); });
  }
  MSG msg;
  while (!Terminated()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    Dispatch(msg);
  }
  SetTerminated(true);
}

void Application::Dispatch(MSG& msg) {
  if (Form* form = Form::OfWindow(msg.hwnd)) {
    if (form->HandleNavigationKey(msg)) return;
    if (IsDialogMessageW(form->Handle(), &msg)) return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

void Application::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      SetTerminated(true);
      PostQuitMessage(static_cast<int>(msg.wParam));  // the loop still has to see it
      return;
    }
    Dispatch(msg);
  }
}

}  // namespace winui
