// Where controls go and how large they are drawn (layout.h): scaling, the
// alignment check, and the sizes that follow from a control's contents.
#include "winui/layout.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "winui/dpi.h"
#include "winui/error.h"

namespace winui::layout {

namespace {

// Client-area insets of containers: where aligned children may go, in
// 96-DPI pixels like the rest of a description.
struct Insets {
  int left, top, right, bottom;
};

// A tab sheet fills the tab control less its border and the tab row.
constexpr Insets kPageControlInsets{4, 24, 4, 4};
constexpr Insets kPanelInsets{1, 1, 1, 1};  // the one-pixel bevel

// A group box leaves room for its caption line and its etched frame.
Insets GroupBoxInsets(const FontDesc& font) { return {2, (font.height < 0 ? -font.height : font.height) + 2, 2, 2}; }

Insets InsetsOf(Kind kind, const FontDesc& font) {
  switch (kind) {
    case Kind::PageControl: return kPageControlInsets;
    case Kind::Panel: return kPanelInsets;
    case Kind::GroupBox: return GroupBoxInsets(font);
    default: return {0, 0, 0, 0};
  }
}

}  // namespace

// Bounds of the description at `dpi`: each edge scaled, so that controls
// that touch at 96 DPI touch at every DPI (an aligned control keeps filling
// its place) and rounding never adds up along a row of them. Positions are
// the scaled positions; a size is within a pixel of the scaled size.
Bounds ScaledBounds(const Bounds& b, int dpi) {
  const int left = dpi::Scale(b.left, dpi), top = dpi::Scale(b.top, dpi);
  return {left, top, dpi::Scale(b.left + b.width, dpi) - left, dpi::Scale(b.top + b.height, dpi) - top};
}

// Makes the closed combo box exactly `height` pixels high, whatever its font
// and frame. The box is its selection field's height and a frame that
// depends on the system and the DPI, so the frame is measured: the field is
// set once, the box measured, and the field set again to what is left.
void FitComboBoxHeight(HWND box, int height) {
  constexpr int kTrialField = 16;
  SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kTrialField);
  RECT r;
  GetWindowRect(box, &r);
  const int frame = (r.bottom - r.top) - kTrialField;
  SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height - frame);
}

void SetStatusPanels(HWND status_bar, const std::vector<StatusPanel>& panels, int dpi) {
  std::vector<int> edges;
  int right = 0;
  for (const StatusPanel& panel : panels) edges.push_back(right += dpi::Scale(panel.width, dpi));
  if (!edges.empty()) edges.back() = -1;  // the last panel runs to the end
  SendMessageW(status_bar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

// Sizes a label to its caption drawn in its font, as a label that sizes itself
// does: the font the system actually substitutes decides, not the stored size.
// An empty caption keeps the height of one line.
void FitLabelToCaption(HWND label) {
  const int length = GetWindowTextLengthW(label);
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  caption.resize(static_cast<std::size_t>(GetWindowTextW(label, caption.data(), length + 1)));
  if (caption.empty()) caption = L" ";
  HDC dc = GetDC(label);
  HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT extent{0, 0, 0, 0};
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &extent, DT_CALCRECT | DT_EXPANDTABS);
  SelectObject(dc, old_font);
  ReleaseDC(label, dc);
  SetWindowPos(label, nullptr, 0, 0, extent.right, extent.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CheckAlignment(const FormDescription& form) {
  // Per parent: top-aligned children from the top down, bottom-aligned ones
  // from the bottom up (the lowest stored top first), then one client-aligned
  // child takes what is left. The result must be the stored bounds.
  struct Parent {
    std::string name;
    Bounds bounds;
    Insets insets;
  };
  std::vector<Parent> parents{{"", {0, 0, form.client_width, form.client_height}, {0, 0, 0, 0}}};
  for (const ControlDesc& cd : form.controls) parents.push_back({cd.name, cd.bounds, InsetsOf(cd.kind, form.font)});
  for (const auto& [parent_name, parent_bounds, in] : parents) {
    int left = in.left, top = in.top;
    int right = parent_bounds.width - in.right, bottom = parent_bounds.height - in.bottom;
    std::vector<const ControlDesc*> tops, bottoms, clients;
    for (const ControlDesc& cd : form.controls) {
      if (cd.parent != parent_name) continue;
      if (cd.align == Align::Top) tops.push_back(&cd);
      if (cd.align == Align::Bottom) bottoms.push_back(&cd);
      if (cd.align == Align::Client) clients.push_back(&cd);
    }
    std::stable_sort(tops.begin(), tops.end(), [](auto* a, auto* b) { return a->bounds.top < b->bounds.top; });
    std::stable_sort(bottoms.begin(), bottoms.end(),
                     [](auto* a, auto* b) { return a->bounds.top > b->bounds.top; });
    auto check = [](const ControlDesc& cd, Bounds given) {
      if (given != cd.bounds)
        throw Error(L"The stored bounds of " + Widen(cd.name) + L" differ from what its alignment gives");
    };
    for (const ControlDesc* cd : tops) {
      check(*cd, {left, top, right - left, cd->bounds.height});
      top += cd->bounds.height;
    }
    for (const ControlDesc* cd : bottoms) {
      bottom -= cd->bounds.height;
      check(*cd, {left, bottom, right - left, cd->bounds.height});
    }
    for (const ControlDesc* cd : clients) check(*cd, {left, top, right - left, bottom - top});
  }
}

}  // namespace winui::layout
