// The application's program-wide state: the instance, the application
// window and its title, the main form, and whether the message loop is to end.
#include "winui/application.h"

#include <commctrl.h>
#include <objbase.h>

#include "winui/error.h"

namespace winui {

namespace {

constexpr wchar_t kApplicationClass[] = L"NotabixApplication";

// One State per process, created on the first call to state() and shared by every static member of
// Application.
struct State {
  HWND handle = nullptr;
  std::wstring title;
  Form* main_form = nullptr;
  bool terminated = false;
  bool com_initialised = false;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void Application::Initialize(const std::wstring& title) {
  State& s = state();
  // A second call does nothing, so the title, COM and the window are set up only once.
  if (s.handle) return;
  s.title = title;
  // Remembered so that Finalize calls CoUninitialize only to match a CoInitialize that succeeded.
  s.com_initialised = SUCCEEDED(CoInitialize(nullptr));
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                                                      ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ApplicationProc;
  wc.hInstance = Instance();
  // The class icon is resource 1 of the executable, which the taskbar button shows.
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
  // The main form pointer is dropped with the window, so MainForm() is null afterwards.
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

void Application::Terminate() {
  state().terminated = true;
  // The flag records the request; the WM_QUIT message is what ends GetMessage in the loop.
  PostQuitMessage(0);
}

bool Application::Terminated() { return state().terminated; }

void Application::SetTerminated(bool terminated) { state().terminated = terminated; }

void Application::CancelTermination() {
  MSG msg;
  // Removes every WM_QUIT waiting in this thread's queue, including the one Terminate posted, so a
  // later loop does not end at once.
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  state().terminated = false;
}

}  // namespace winui
