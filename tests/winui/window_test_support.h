// What every test that makes real windows in its own process needs: the
// application set up once around all tests, and a message loop to run while
// a test waits for timers, posted messages or a form to react.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "winui/application.h"

namespace window_test {

// Initializes the application under `title` (the caption its message boxes
// carry) before the first test and finalizes it after the last.
class WindowEnvironment : public ::testing::Environment {
 public:
  explicit WindowEnvironment(std::wstring title) : title_(std::move(title)) {}
  void SetUp() override { winui::Application::Initialize(title_); }
  void TearDown() override { winui::Application::Finalize(); }

 private:
  std::wstring title_;
};

// Dispatches messages for up to `ms` milliseconds, until `done` holds.
// WM_QUIT is taken from the queue but not acted on: whether the application
// was asked to end is for Application::Terminated() to tell.
template <class Done>
bool PumpUntil(int ms, Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return done();
}

// Dispatches messages for `ms` milliseconds.
inline void Pump(int ms) {
  PumpUntil(ms, [] { return false; });
}

// Hands messages to their windows for `ms` milliseconds exactly as the
// program's message loop does (navigation and dialog keys first).
inline void DispatchAsTheLoopDoes(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != WM_QUIT) winui::Application::Dispatch(msg);
    }
    Sleep(5);
  }
}

// Presses a chord on the keyboard as the user does: the keys go down in
// order and up in reverse through the system's input queue, so the key
// state (Shift, Ctrl) is what the program reads; the foreground window's
// thread receives them, and the loop's dispatch delivers them. Returns once
// every key has been delivered (they are queued when SendInput returns) and
// what they posted in turn has run.
inline void PressKeys(std::initializer_list<WORD> chord) {
  std::vector<INPUT> inputs;
  for (WORD key : chord) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    inputs.push_back(input);
  }
  for (auto it = chord.end(); it != chord.begin();) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *--it;
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (HIWORD(GetQueueStatus(QS_KEY)) != 0 && std::chrono::steady_clock::now() < end) {
    DispatchAsTheLoopDoes(5);
  }
  DispatchAsTheLoopDoes(30);
}

}  // namespace window_test
