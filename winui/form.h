// A form built from a FormDescription, its controls, menus and timers, and the
// binding of their events to handlers by name: the form's life (build, find,
// close, show) and its scaling to a DPI. The rest of its work is one file per
// job: its controls' windows (control_windows.cpp), keyboard navigation
// (navigation.cpp), window procedures (window_procs.cpp), the layout rules
// (layout.h), menus and timers (menu_timer.h).
//
// Invariants:
//  - After Build() every control, menu, menu item and timer of the description
//    exists and is found by its name; their geometry is the description's,
//    and an aligned control's stored bounds equal what its alignment gives
//    (Build refuses a description where they differ).
//  - The description is in 96-DPI pixels; the window shows it at Dpi(): every
//    edge of every control (so its position exactly, its size within a
//    pixel), the client area, the status panels, the font and the icons are
//    scaled by Dpi()/96 as Windows rounds (MulDiv). Controls that touch at
//    96 DPI touch at every DPI. At 96 DPI the window is the description to
//    the pixel. Dpi() is the window's DPI when it is made and follows
//    WM_DPICHANGED, which also takes the window to the place the system
//    suggests.
//  - Every handler name of the description resolves through ResolveHandler()
//    before any window is made; an unknown name fails the build.
//  - Siblings are ordered by tab order (GetWindow(GW_HWNDNEXT) walks them in
//    that order); controls without a tab order follow in description order.
//  - Keyboard navigation follows the tab order through every level of
//    panels, group boxes and tab sheets: Tab and Shift+Tab visit the visible,
//    enabled tab stops depth first, a page control before the controls of its
//    shown sheet, and wrap around; Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and
//    Ctrl+PageUp show the next or previous page. The first focus is the first
//    tab stop.
//  - A label is as large as its caption drawn in the form's font, whatever
//    face the system substitutes for it: its stored size is only where it
//    starts. Changing its text sizes it again.
//  - Events from Win32 run their handler inside Application::Guard: an error
//    is reported and the program goes on. Perform() runs a handler directly,
//    so its errors reach the caller; it is how a test sends an event.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winui/component.h"
#include "winui/control.h"
#include "winui/description.h"
#include "winui/error.h"
#include "winui/menu_timer.h"

namespace winui {

// The window classes of forms and of their containers (panels, group boxes,
// tab sheets); their procedures are in window_procs.cpp.
inline constexpr wchar_t kFormWindowClass[] = L"NotabixForm";
inline constexpr wchar_t kContainerWindowClass[] = L"NotabixContainer";

LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ContainerProc(HWND, UINT, WPARAM, LPARAM);

class Form : public Component {
 public:
  explicit Form(std::string name) : Component(std::move(name)) {}
  ~Form() override;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Makes the window and everything in `description` (which must outlive the
  // form), then runs the create handler. Errors in the description or in
  // making a window leave as winui::Error; an error of the create handler is
  // reported, and the form stands.
  void Build(const FormDescription& description);

  HWND Handle() const { return hwnd_; }
  HFONT Font() const { return font_; }
  // The DPI the window is laid out for, and a length of the description
  // (96-DPI pixels) at that DPI.
  int Dpi() const { return dpi_; }
  int Scale(int design_pixels) const;
  // Lays the window out for `dpi`: font, every control, the icons and the
  // window's size (its client area the description's, scaled). The window
  // keeps its top left corner, or takes that of `suggested`.
  void ChangeDpi(int dpi, const RECT* suggested = nullptr);
  // The size of the whole window (frame and caption) at `dpi`.
  SIZE WindowSizeAt(int dpi) const;
  HICON Icon() const { return icon_; }
  const FormDescription& Description() const { return *desc_; }

  // Lookup by name; the Find* forms throw winui::Error for an unknown name.
  Component* FindComponent(std::string_view name) const;
  Control& Find(std::string_view name) const;
  Control* TryFind(std::string_view name) const;
  Control* FromHandle(HWND hwnd) const;
  Timer& FindTimer(std::string_view name) const;
  PopupMenu& FindMenu(std::string_view name) const;
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }

  // Runs the handler bound to `event` of the named component, directly, as
  // when the event happens: a menu item's or a button's click, a combo box's
  // change, a timer's tick. Nothing happens when no handler is bound.
  void Perform(Event event, std::string_view name);

  // The close operation: runs the close handler with the action "hide"; then
  // ends the application when this is its main form, otherwise hides the
  // window. An error of the close handler leaves Close, and nothing closes.
  void Close();
  // First show: centred on the desktop, then shown with `show_command`.
  void ShowFirstTime(int show_command);
  // The framework's show: visible and brought to the top of the window order.
  void Show();

  // A menu command that reached a window: runs the item's click, guarded.
  bool HandleMenuCommand(UINT command);

  // The form that `window` belongs to (the form's own window or any window
  // inside it), or nullptr.
  static Form* OfWindow(HWND window);
  // The navigation keys, before the dialog manager sees them: Tab and
  // Shift+Tab (unless the focused control takes tabs itself), and the page
  // keys Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown, Ctrl+PageUp. True when the
  // key was used.
  bool HandleNavigationKey(const MSG& msg);
  // The visible, enabled tab stops in the order Tab visits them.
  std::vector<HWND> TabStops() const;
  // Moves the focus to the next (or previous) tab stop after the one that
  // holds the focus, wrapping around; with no focus inside, to the first (or
  // last). An edit field that receives the focus has its text selected.
  void SelectNext(bool forward);
  // Shows the next (or previous) page of the page control that holds the
  // focus, or of the form's first page control; false when there is none.
  bool SelectNextPage(bool forward);

 protected:
  // Turns a handler name of the description into a handler. Returns an empty
  // handler for a name the form knows but does not provide yet; throws
  // winui::Error for an unknown name.
  virtual Handler ResolveHandler(std::string_view name) = 0;
  // Makes the form's own components (after the controls, before the create
  // handler). They register themselves with AddComponent.
  virtual void CreateComponents() {}
  void AddComponent(Component& component);

 private:
  friend LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK ContainerProc(HWND, UINT, WPARAM, LPARAM);
  friend class Control;

  void CheckNames() const;
  Handler Bound(const std::string& name);
  void CreateFormWindow();
  // control_windows.cpp
  void CreateChildren(const std::string& parent_name);
  void CreateControlWindow(Control& control);
  void PlaceControl(Control& control, const Bounds& bounds);
  HFONT MakeFont(int dpi) const;
  // Makes the client area the description's at Dpi(), whatever the frame.
  void FitClientArea();
  // The window's size around a client area of the given size, with the
  // frame it has now.
  SIZE FrameAround(int client_width, int client_height) const;
  void LoadIcons();
  void Fire(Control& control, Event event, int column = -1);
  // window_procs.cpp
  bool HandleChildMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void TakeChosenEntryAsText(Control& combo_box);
  // navigation.cpp
  void ShowPage(Control& page_control);
  void FocusControl(HWND target);

  const FormDescription* desc_ = nullptr;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  HICON icon_ = nullptr;
  HICON small_icon_ = nullptr;
  bool shown_once_ = false;
  bool destroying_ = false;
  HWND last_focus_ = nullptr;
  Handler on_create_;
  Handler on_close_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<std::unique_ptr<PopupMenu>> menus_;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::map<std::string, Component*, std::less<>> by_name_;
  std::map<std::string, Control*, std::less<>> controls_by_name_;
  std::map<HWND, Control*> by_handle_;
};

// Handler table entry of a form class F: a handler name and the member
// function it names. Three shapes of handler exist: (sender), (sender, close
// action) for the close event, (sender, column) for a grid's cell click.
template <class F>
struct Bind {
  std::string_view name;
  std::function<void(F&, EventArgs&)> call;

  Bind(std::string_view n, void (F::*method)(Component*))
      : name(n), call([method](F& form, EventArgs& e) { (form.*method)(e.sender); }) {}
  Bind(std::string_view n, void (F::*method)(Component*, CloseAction&))
      : name(n), call([method](F& form, EventArgs& e) {
          CloseAction fallback = CloseAction::Hide;
          (form.*method)(e.sender, e.action ? *e.action : fallback);
        }) {}
  Bind(std::string_view n, void (F::*method)(Component*, int))
      : name(n), call([method](F& form, EventArgs& e) { (form.*method)(e.sender, e.column); }) {}
};

// Looks `name` up in a form class's table; a name not in it is a
// description error.
template <class F>
Handler ResolveFrom(F& form, std::span<const Bind<F>> table, std::string_view name);

std::wstring UnknownHandlerMessage(std::string_view name);

template <class F>
Handler ResolveFrom(F& form, std::span<const Bind<F>> table, std::string_view name) {
  for (const Bind<F>& entry : table) {
    if (entry.name == name) {
      auto call = entry.call;
      return [&form, call](EventArgs& e) { call(form, e); };
    }
  }
  throw Error(UnknownHandlerMessage(name));
}

}  // namespace winui
