// Helpers for the tests that build the real main window in this process.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/texts.h"
#include "app/unit1.h"
#include "winui/application.h"

namespace test_support {

class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { winui::Application::Initialize(texts::kApplicationTitle); }
  void TearDown() override { winui::Application::Finalize(); }
};

// Dispatches messages for up to `ms` milliseconds, until `done` holds.
template <class Done>
bool PumpUntil(int ms, Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;  // Application::Terminated() tells
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return done();
}

inline void Pump(int ms) {
  PumpUntil(ms, [] { return false; });
}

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
