/*
 * Converts lengths and system measures between 96-DPI design pixels and a window's DPI. It prefers
 * the per-monitor functions of user32 and comctl32 when they exist and falls back to the
 * system-wide ones. Each function is looked up once, on first use, and kept in a function-local
 * static.
 */
#include "winui/dpi.h"

#include <commctrl.h>

namespace winui::dpi {

namespace {

// A function of a system library that older systems do not have; null then.
template <class Function>
Function Lookup(const wchar_t* library, const char* name) {
  // GetModuleHandleW loads nothing: a library not already in the process gives null, and so does
  // every function looked up in it.
  HMODULE module = GetModuleHandleW(library);
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using LoadIconWithScaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);

}  // namespace

// Example: 10 at 144 DPI gives 15; 7 at 120 DPI is 8.75, giving 9.
int Scale(int design_pixels, int dpi) { return MulDiv(design_pixels, dpi, kDesign); }

int System() {
  static const auto get = Lookup<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
  if (get) return static_cast<int>(get());
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // A zero or failed reading counts as 96.
  return dpi > 0 ? dpi : kDesign;
}

int OfWindow(HWND window) {
  static const auto get = Lookup<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  // A null window, or a zero answer, falls back to the system DPI.
  const int dpi = get && window ? static_cast<int>(get(window)) : 0;
  return dpi > 0 ? dpi : System();
}

int Metric(int index, int dpi) {
  static const auto get = Lookup<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
  return get ? get(index, static_cast<UINT>(dpi)) : GetSystemMetrics(index);
}

void FrameAroundClient(RECT& rect, DWORD style, DWORD ex_style, int dpi) {
  static const auto adjust = Lookup<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjust) {
    adjust(&rect, style, FALSE, ex_style, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
}

HICON LoadIconOfSize(HINSTANCE instance, int resource, int size) {
  // Common Controls 6 has it; version 5 (a program without the manifest) not.
  static const auto load = Lookup<LoadIconWithScaleDownFn>(L"comctl32.dll", "LoadIconWithScaleDown");
  HICON icon = nullptr;
  // On failure the older loader is tried, which can stretch a smaller image.
  if (load && SUCCEEDED(load(instance, MAKEINTRESOURCEW(resource), size, size, &icon))) return icon;
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size, 0));
}

}  // namespace winui::dpi
