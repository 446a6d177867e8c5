/*
 * Routes every message box through Show. While a Script lives, the innermost one records the box,
 * runs its open-box action and answers it from its queue; otherwise the box is really shown.
 * Scripts form a stack through each one's saved predecessor, so they must end in the reverse order
 * of their making.
 */
#include "winui/dialogs.h"

#include <windows.h>

#include "winui/application.h"
#include "winui/error.h"

namespace winui::dialogs {

namespace {
Script* active_script = nullptr;
}

Script::Script(std::deque<int> answers) : answers_(std::move(answers)), previous_(active_script) {
  active_script = this;
}

Script::~Script() { active_script = previous_; }

int Show(const std::wstring& text, const std::wstring& caption, unsigned flags) {
  if (Script* script = active_script) {
    script->boxes_.push_back({text, caption, flags});
    if (script->while_open_) {
      // A copy is handed over: the action may show further boxes, and their push_back could
      // reallocate boxes_ under a reference.
      ShownBox shown = script->boxes_.back();
      script->while_open_(shown);
    }
    if (!script->answers_.empty()) {
      int answer = script->answers_.front();
      script->answers_.pop_front();
      return answer;
    }
    ++script->unscripted_;
    return (flags & MB_TYPEMASK) == MB_OK ? IDOK : IDNO;
  }
  // Owned by the application window, which exists from start-up on, so the
  // box belongs to the program even while the main window is hidden.
  return MessageBoxW(Application::Handle(), text.c_str(), caption.c_str(), flags);
}

void Information(const std::wstring& text) { Show(text, Application::Title(), MB_OK); }

bool ConfirmWarning(const std::wstring& text, const std::wstring& caption) {
  return Show(text, caption, kWarningFlags) == IDYES;
}

void ReportError(const std::wstring& message) {
  Show(WithFullStop(message), Application::Title(), MB_ICONERROR | MB_OK);
}

}  // namespace winui::dialogs
