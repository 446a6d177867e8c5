// The application: its never-drawn top-level window, its title, its main
// form, the message loop and the one place where escaped errors are reported.
// The program-wide state is kept in application.cpp; the message loop is
// message_loop.cpp, the error report error_report.cpp and the application
// window's procedure window_procs.cpp, each over this state alone.
//
// Invariants:
//  - Initialize() runs once before any form is built; from then on Handle()
//    is the application window, which owns every form and carries the
//    program's taskbar button (forms, being owned, get none of their own).
//  - The application window is 0 x 0 pixels and so never draws anything.
//  - MainForm() is null until SetMainForm(); closing the main form ends the
//    message loop, closing any other form only hides it.
//  - No exception leaves a window procedure: every event runs inside Guard(),
//    which shows an escaped error with the default error report and lets the
//    message loop go on.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace winui {

class Form;

class Application {
 public:
  // Initialises COM for this thread (single-threaded apartment), the common
  // controls, and creates the application window titled `title`.
  static void Initialize(const std::wstring& title);
  // Destroys the application window and uninitialises COM.
  static void Finalize();

  static HINSTANCE Instance();
  static HWND Handle();
  static const std::wstring& Title();
  static void SetTitle(const std::wstring& title);

  static Form* MainForm();
  static void SetMainForm(Form* form);

  // Shows the main form in `show_command` (SW_SHOWMAXIMIZED and
  // SW_SHOWMINNOACTIVE are honoured, anything else shows it normally) and
  // dispatches messages until Terminate().
  static void Run(int show_command);
  // Dispatches every message already waiting, then returns.
  static void ProcessMessages();
  // Hands one message to its window as the message loop does: a form's
  // navigation keys and dialog keys first (form.h), then translation and
  // dispatch.
  static void Dispatch(MSG& msg);
  // Asks the message loop to end.
  static void Terminate();
  static bool Terminated();
  // Forgets a termination request and the quit message it posted, for a
  // caller that closed the main form and carries on (tests do).
  static void CancelTermination();

  // To be called inside a catch block: reports the current exception, in the
  // words SetErrorText() gives (by default its message, MessageOf()).
  static void HandleException();
  // The program's own words for an error the default report shows; the
  // toolkit knows no error kinds beyond its own.
  using ErrorText = std::function<std::wstring(const std::exception&)>;
  static void SetErrorText(ErrorText text);

  template <class Action>
  static void Guard(Action&& action) {
    try {
      action();
    } catch (...) {
      HandleException();
    }
  }

 private:
  static void SetTerminated(bool terminated);
};

// The application window's procedure (window_procs.cpp).
LRESULT CALLBACK ApplicationProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace winui
