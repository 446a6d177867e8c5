// Helpers for the tests that build the real main window in this process.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/texts.h"
#include "app/main_window.h"
#include "winui/application.h"
#include "../winui/window_test_support.h"
#include "test_clipboard.h"

namespace test_support {

using window_test::Pump;
using window_test::PumpUntil;

// The application under the title the real program has.
class WindowEnvironment : public window_test::WindowEnvironment {
 public:
  WindowEnvironment() : window_test::WindowEnvironment(texts::kApplicationTitle) {}
};

// The clipboard helpers, keeping this process's windows answering while
// they wait.
using test_clipboard::ClipboardText;
using test_clipboard::OpenClipboardPatiently;
inline void LetClipboardSettle() { test_clipboard::LetClipboardSettle(Pump); }
inline bool PutClipboardText(const std::wstring& text) { return test_clipboard::PutClipboardText(text, Pump); }

// Ends the current Form1 the way the process end does, and forgets any
// termination request, so the next test starts clean.
inline void DestroyForm1() {
  delete Form1;
  Form1 = nullptr;
  winui::Application::SetMainForm(nullptr);
  winui::Application::CancelTermination();
}

inline DWORD ExStyle(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)); }

// Brings up tab `index` of the page control as a click on its tab does.
inline void ChooseTab(int index) {
  HWND tabs = Form1->Find("PageControl1").Handle();
  SendMessageW(tabs, TCM_SETCURSEL, index, 0);
  NMHDR change{tabs, 0, static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(Form1->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&change));
}

// Copies the window from the screen into a 24-bit BMP file, for a person to
// look at (what of it is on the screen); true when the picture is not one
// flat colour.
inline bool SaveWindowPicture(HWND window, const char* path) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
  Pump(300);
  RECT frame, whole;
  GetWindowRect(window, &whole);
  const RECT screen_area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  IntersectRect(&frame, &whole, &screen_area);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  bool copied = BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  GdiFlush();
  const int stride = ((width * 3 + 3) / 4) * 4;
  BITMAPFILEHEADER file{0x4D42,
                        static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + stride * height), 0,
                        0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&bmi.bmiHeader), sizeof(bmi.bmiHeader));
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride) * height);
  const auto* pixels = static_cast<const unsigned char*>(bits);
  bool varied = false;
  for (int i = 3; i < stride * height && !varied; i += 3) varied = pixels[i] != pixels[0];
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return copied && out.good() && varied;
}

}  // namespace test_support
