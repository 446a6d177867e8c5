// Helpers for the tests that build the real main window in this process.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/texts.h"
#include "app/main_window.h"
#include "winui/application.h"
#include "../winui/window_test_support.h"

namespace test_support {

using window_test::Pump;
using window_test::PumpUntil;

// The application under the title the real program has.
class WindowEnvironment : public window_test::WindowEnvironment {
 public:
  WindowEnvironment() : window_test::WindowEnvironment(texts::kApplicationTitle) {}
};

// Wine's clipboard manager opens the clipboard for a moment after every
// change, to offer it to X; these helpers wait for such a moment to pass.
inline bool OpenClipboardPatiently() {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

inline void LetClipboardSettle() {
  Pump(150);
  if (OpenClipboardPatiently()) CloseClipboard();
}

inline bool PutClipboardText(const std::wstring& text) {
  if (!OpenClipboardPatiently()) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  LetClipboardSettle();
  return put;
}

inline std::optional<std::wstring> ClipboardText() {
  if (!OpenClipboardPatiently()) return std::wstring(L"<clipboard locked>");
  std::optional<std::wstring> text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// Ends the current Form1 the way the process end does, and forgets any
// termination request, so the next test starts clean.
inline void DestroyForm1() {
  delete Form1;
  Form1 = nullptr;
  winui::Application::SetMainForm(nullptr);
  winui::Application::CancelTermination();
}

inline DWORD ExStyle(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)); }

}  // namespace test_support
