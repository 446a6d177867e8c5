#include "winui/application.h"

#include <commctrl.h>
#include <objbase.h>

#include "winui/dialogs.h"
#include "winui/error.h"
#include "winui/form.h"

namespace winui {

namespace {

constexpr wchar_t kApplicationClass[] = L"NotabixApplication";

struct State {
  HWND handle = nullptr;
  std::wstring title;
  Form* main_form = nullptr;
  bool terminated = false;
  bool com_initialised = false;
  Application::ErrorText errorText;
};

State& state() {
  static State s;
  return s;
}

LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // A close request for the taskbar button is one for the main window.
      if (Form* form = state().main_form) Application::Guard([form] { form->Close(); });
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      // The application window is never drawn; its focus belongs to the main form.
      if (Form* form = state().main_form; form && IsWindowVisible(form->Handle())) {
        SetFocus(form->Handle());
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void Application::Initialize(const std::wstring& title) {
  State& s = state();
  if (s.handle) return;
  s.title = title;
  s.com_initialised = SUCCEEDED(CoInitialize(nullptr));
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                                                      ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ApplicationProc;
  wc.hInstance = Instance();
  wc.hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(1));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kApplicationClass;
  RegisterClassExW(&wc);
  // The classic application-window style: a caption and system menu for the
  // taskbar button's menu, a size of nothing so that it is never drawn.
  s.handle = CreateWindowExW(0, kApplicationClass, title.c_str(),
                             WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                             GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                             nullptr, nullptr, Instance(), nullptr);
  if (!s.handle) throw Error(L"Cannot create the application window");
}

void Application::Finalize() {
  State& s = state();
  if (s.handle) DestroyWindow(s.handle);
  s.handle = nullptr;
  s.main_form = nullptr;
  if (s.com_initialised) CoUninitialize();
  s.com_initialised = false;
}

HINSTANCE Application::Instance() { return GetModuleHandleW(nullptr); }
HWND Application::Handle() { return state().handle; }
const std::wstring& Application::Title() { return state().title; }

void Application::SetTitle(const std::wstring& title) {
  state().title = title;
  if (state().handle) SetWindowTextW(state().handle, title.c_str());
}

Form* Application::MainForm() { return state().main_form; }
void Application::SetMainForm(Form* form) { state().main_form = form; }

void Application::Run(int show_command) {
  State& s = state();
  if (Form* form = s.main_form) {
    int command = SW_SHOWNORMAL;
    if (show_command == SW_SHOWMAXIMIZED || show_command == SW_SHOWMINNOACTIVE) command = show_command;
    Guard([form, command] { form->ShowFirstTime(command); });
  }
  MSG msg;
  while (!s.terminated) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    Dispatch(msg);
  }
  s.terminated = true;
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
      state().terminated = true;
      PostQuitMessage(static_cast<int>(msg.wParam));  // the loop still has to see it
      return;
    }
    Dispatch(msg);
  }
}

void Application::Terminate() {
  state().terminated = true;
  PostQuitMessage(0);
}

bool Application::Terminated() { return state().terminated; }

void Application::SetErrorText(ErrorText text) { state().errorText = std::move(text); }

void Application::CancelTermination() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  state().terminated = false;
}

void Application::HandleException() {
  try {
    throw;
  } catch (const std::exception& error) {
    const ErrorText& text = state().errorText;
    dialogs::ReportError(text ? text(error) : MessageOf(error));
  } catch (...) {
    dialogs::ReportError(L"Unknown error");
  }
}

}  // namespace winui
