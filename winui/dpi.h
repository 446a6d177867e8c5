// Dots per inch: the scale between the 96-DPI pixels in which windows are
// described and the pixels of the DPI a window is shown at.
//
// Invariants:
//  - Scale(v, 96) == v for every v: at 96 DPI nothing moves by a pixel.
//  - Scaling rounds as Windows does (MulDiv: half away from zero).
//  - Every call works on every supported Windows: the per-monitor functions
//    of newer systems are looked up at run time, and without them the
//    system-wide DPI and metrics stand in.
#pragma once

#include <windows.h>

namespace winui::dpi {

// The DPI every description is written for.
constexpr int kDesign = 96;

// `design_pixels`, a length at 96 DPI, at `dpi`.
int Scale(int design_pixels, int dpi);

// The DPI of the system (of the primary monitor when the process started).
int System();
// The DPI `window` is shown at: its monitor's for a per-monitor aware
// program, otherwise the system's.
int OfWindow(HWND window);

// GetSystemMetrics as it is at `dpi`.
int Metric(int index, int dpi);
// AdjustWindowRectEx at `dpi`: turns client area `rect` into the window
// rectangle around it.
void FrameAroundClient(RECT& rect, DWORD style, DWORD ex_style, int dpi);

// The icon resource `resource` at `size` x `size` pixels: the image of that
// size, or a larger one scaled down (never a smaller one blown up) where
// the system can. Null when the resource is missing. Free with DestroyIcon.
HICON LoadIconOfSize(HINSTANCE instance, int resource, int size);

}  // namespace winui::dpi
