// What every test that makes real windows in its own process needs: the
// application set up once around all tests, and a message loop to run while
// a test waits for timers, posted messages or a form to react.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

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

}  // namespace window_test
