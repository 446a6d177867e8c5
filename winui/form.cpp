/*
 * Builds a form from its description, owns its controls, menus and timers, and lays them out again
 * when the DPI changes. Build checks the names, binds handlers, makes the form window, then the
 * controls, menus and timers, and last runs the create handler. Components are found by name
 * through by_name_, and controls also by name and by window handle. ChangeDpi remakes the font and
 * icons and places every made control again from its 96-DPI bounds. Events reach handlers through
 * Fire or HandleMenuCommand inside Application::Guard; Close and the two show functions decide
 * visibility.
 */
#include "winui/form.h"

#include <commctrl.h>

#include <algorithm>
#include <set>

#include "winui/application.h"
#include "winui/dpi.h"
#include "winui/grid.h"
#include "winui/layout.h"

namespace winui {

namespace {

// Menu items get consecutive command ids from 100 up, in description order across all menus;
// HandleMenuCommand finds an item by its id.
constexpr UINT kFirstMenuCommand = 100;

std::wstring Wide(std::string_view name) { return Widen(name); }

void RegisterClasses() {
  // Both classes are registered once per process; they share everything except procedure and name.
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FormProc;
  wc.hInstance = Application::Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one is how a class names that colour's brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormWindowClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = ContainerProc;
  wc.lpszClassName = kContainerWindowClass;
  RegisterClassExW(&wc);
  done = true;
}

}  // namespace

std::wstring UnknownHandlerMessage(std::string_view name) {
  return L"The window description names a handler that does not exist: " + Wide(name);
}

// ---------------------------------------------------------------- life

Form::~Form() {
  // The derived form is gone already: no handler may run while the windows
  // are torn down.
  destroying_ = true;
  timers_.clear();
  if (hwnd_) {
    // Zeroing the user data before DestroyWindow leaves no pointer to this form on the window
    // while it is torn down.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (font_) DeleteObject(font_);
  if (icon_) DestroyIcon(icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

void Form::AddComponent(Component& component) {
  // On a duplicate name the map keeps the first component, and the build stops with an error.
  if (!by_name_.emplace(component.Name(), &component).second)
    throw Error(L"Two components are named " + Wide(component.Name()));
}

Component* Form::FindComponent(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

Control* Form::TryFind(std::string_view name) const {
  auto it = controls_by_name_.find(name);
  return it == controls_by_name_.end() ? nullptr : it->second;
}

Control& Form::Find(std::string_view name) const {
  if (Control* control = TryFind(name)) return *control;
  throw Error(L"No control named " + Wide(name));
}

Control* Form::FromHandle(HWND hwnd) const {
  auto it = by_handle_.find(hwnd);
  return it == by_handle_.end() ? nullptr : it->second;
}

Timer& Form::FindTimer(std::string_view name) const {
  for (const auto& timer : timers_) {
    if (timer->Name() == name) return *timer;
  }
  throw Error(L"No timer named " + Wide(name));
}

PopupMenu& Form::FindMenu(std::string_view name) const {
  for (const auto& menu : menus_) {
    if (menu->Name() == name) return *menu;
  }
  throw Error(L"No menu named " + Wide(name));
}

void Form::CheckNames() const {
  // The form's own name is seeded, so no component may take it.
  std::set<std::string, std::less<>> seen{Name()};
  auto add = [&seen](const std::string& name) {
    if (name.empty()) throw Error(L"The window description has a component without a name");
    if (!seen.insert(name).second) throw Error(L"The window description names two components " + Wide(name));
  };
  for (const ControlDesc& control : desc_->controls) {
    // A parent must be among the names seen so far, so it precedes its child. Controls come first,
    // so no menu or timer can be a parent; the form's own name passes.
    if (!control.parent.empty() && !seen.contains(control.parent))
      throw Error(L"The parent of " + Wide(control.name) + L" is not described before it: " +
                  Wide(control.parent));
    add(control.name);
  }
  for (const MenuDesc& menu : desc_->menus) {
    add(menu.name);
    for (const MenuItemDesc& item : menu.items) add(item.name);
  }
  for (const TimerDesc& timer : desc_->timers) add(timer.name);
}

Handler Form::Bound(const std::string& name) {
  // An empty name binds nothing without asking ResolveHandler, which throws for an unknown name.
  if (name.empty()) return {};
  return ResolveHandler(name);
}

void Form::Build(const FormDescription& description) {
  desc_ = &description;
  // Names are checked first, before the form registers itself or makes any window.
  CheckNames();
  AddComponent(*this);
  on_create_ = Bound(desc_->on_create);
  on_close_ = Bound(desc_->on_close);

  RegisterClasses();
  CreateFormWindow();

  for (const ControlDesc& cd : desc_->controls) {
    // An empty parent, or one naming the form (not in controls_by_name_), gives nullptr: the
    // control sits on the form.
    Control* parent = cd.parent.empty() ? nullptr : TryFind(cd.parent);
    auto control = std::make_unique<Control>(*this, cd, parent);
    const std::pair<Event, const std::string*> events[] = {{Event::Click, &cd.on_click},
                                                           {Event::DblClick, &cd.on_dbl_click},
                                                           {Event::Change, &cd.on_change},
                                                           {Event::CellClick, &cd.on_cell_click}};
    for (auto [event, name] : events) {
      if (Handler handler = Bound(*name)) control->Bind(event, std::move(handler));
    }
    AddComponent(*control);
    controls_by_name_.emplace(control->Name(), control.get());
    controls_.push_back(std::move(control));
  }
  // Alignment is checked once every control exists and before any control window is made; the
  // empty name starts from the form's direct children.
  layout::CheckAlignment(*desc_);
  CreateChildren("");

  UINT command = kFirstMenuCommand;
  for (const MenuDesc& md : desc_->menus) {
    auto menu = std::make_unique<PopupMenu>(md);
    for (const MenuItemDesc& id : md.items) {
      AddComponent(menu->Add(std::make_unique<MenuItem>(id, command++, Bound(id.on_click))));
    }
    AddComponent(*menu);
    menus_.push_back(std::move(menu));
  }

  // Timer ids start at 1 and follow description order.
  UINT_PTR timer_id = 1;
  for (const TimerDesc& td : desc_->timers) {
    auto timer = std::make_unique<Timer>(hwnd_, td, timer_id++, Bound(td.on_timer));
    AddComponent(*timer);
    timer->SetEnabled(td.enabled);
    timers_.push_back(std::move(timer));
  }

  // Form-specific components come after every described one, so they can look those up by name,
  // and before the create handler, which may use them.
  CreateComponents();

  if (on_create_) {
    // An error in the create handler is reported; the form stays built.
    Application::Guard([this] {
      EventArgs e{this};
      on_create_(e);
    });
  }
}

// ---------------------------------------------------------------- scaling to a DPI

// A fixed single border and a caption without any buttons: no system menu,
// so neither minimise, maximise nor close; no sizing frame.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT | WS_EX_WINDOWEDGE;

int Form::Scale(int design_pixels) const { return dpi::Scale(design_pixels, dpi_); }

SIZE Form::WindowSizeAt(int dpi) const {
  // Example: a 400 x 300 client area at 144 DPI becomes 600 x 450, and the frame for that DPI is
  // added around it.
  RECT frame{0, 0, dpi::Scale(desc_->client_width, dpi), dpi::Scale(desc_->client_height, dpi)};
  dpi::FrameAroundClient(frame, kFormStyle, kFormExStyle, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

SIZE Form::FrameAround(int client_width, int client_height) const {
  RECT client, frame;
  GetClientRect(hwnd_, &client);
  GetWindowRect(hwnd_, &frame);
  // The frame's extra width and height are measured from the live window; GetClientRect always
  // gives left and top 0, so right and bottom are the client size.
  return {client_width + (frame.right - frame.left) - client.right,
          client_height + (frame.bottom - frame.top) - client.bottom};
}

void Form::FitClientArea() {
  // The frame the system draws may differ from what it computed for the DPI
  // (a system whose frames follow only its own DPI); the client area counts.
  RECT client;
  GetClientRect(hwnd_, &client);
  const int width = Scale(desc_->client_width), height = Scale(desc_->client_height);
  // Already the right size: no resize happens.
  if (client.right == width && client.bottom == height) return;
  const SIZE size = FrameAround(width, height);
  // Sized with the frame actually measured, the client area comes out exact even when the frame
  // WindowSizeAt assumed was off.
  SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT Form::MakeFont(int dpi) const {
  const FontDesc& fd = desc_->font;
  // A negative height is a character height, and scaling keeps its sign: -11 at 144 DPI is -16.5,
  // giving -17.
  HFONT font = CreateFontW(dpi::Scale(fd.height, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           static_cast<BYTE>(fd.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, fd.face.c_str());
  if (!font) throw Error(L"Cannot create the font " + fd.face);
  return font;
}

void Form::CreateFormWindow() {
  // Made at the system's DPI; a per-monitor aware window on a monitor of
  // another DPI is sized again for its own before anything goes into it.
  dpi_ = dpi::System();
  const SIZE size = WindowSizeAt(dpi_);
  hwnd_ = CreateWindowExW(kFormExStyle, kFormWindowClass, desc_->caption.c_str(), kFormStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, size.cx, size.cy, Application::Handle(), nullptr, Application::Instance(),
                          this);
  if (!hwnd_) throw Error(L"Cannot create the window " + Wide(Name()));
  // dpi_ must be the window's own before FitClientArea and MakeFont, which both scale by it.
  dpi_ = dpi::OfWindow(hwnd_);
  FitClientArea();
  font_ = MakeFont(dpi_);
  // FALSE asks for no redraw; nothing is shown yet.
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  LoadIcons();
}

void Form::LoadIcons() {
  if (!desc_->icon_resource) return;
  // The big icon is 48 pixels at 96 DPI, scaled; the small one is the
  // system's small-icon size at the window's DPI. Each is drawn from the
  // image of its size, or scaled down from a larger one.
  HICON big = dpi::LoadIconOfSize(Application::Instance(), desc_->icon_resource, Scale(48));
  // Only a missing big icon is an error; without a small one the big icon serves both sizes.
  if (!big) throw Error(L"The program icon is missing from the executable");
  HICON small = dpi::LoadIconOfSize(Application::Instance(), desc_->icon_resource, dpi::Metric(SM_CXSMICON, dpi_));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : big));
  // The old icons are destroyed only after the window holds the new ones, so it never refers to a
  // destroyed icon.
  if (icon_) DestroyIcon(icon_);
  if (small_icon_) DestroyIcon(small_icon_);
  icon_ = big;
  small_icon_ = small;
}

void Form::ChangeDpi(int dpi, const RECT* suggested) {
  // A non-positive DPI, or a form whose window is not made, changes nothing.
  if (dpi <= 0 || !hwnd_) return;
  dpi_ = dpi;
  // The old font stays alive until every control holds the new one, and is deleted after the loop.
  HFONT old_font = font_;
  font_ = MakeFont(dpi_);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  // The window first, so that the controls are placed in a client area of
  // their size. The system suggests where the window goes on the monitor of
  // the new DPI; its size is ours.
  RECT frame;
  GetWindowRect(hwnd_, &frame);
  if (suggested) frame = *suggested;
  const SIZE size = WindowSizeAt(dpi_);
  SetWindowPos(hwnd_, nullptr, frame.left, frame.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  FitClientArea();

  for (const auto& control : controls_) {
    if (!control->Handle()) continue;  // a change while the window is being built
    SendMessageW(control->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Bounds are scaled from the 96-DPI description every time, never from current geometry, so
    // repeated DPI changes pile up no rounding.
    PlaceControl(*control, layout::ScaledBounds(control->Description().bounds, dpi_));
    if (control->GetKind() == Kind::DataGrid) grid::ChangeScale(*control, dpi_);
  }
  if (old_font) DeleteObject(old_font);
  LoadIcons();
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Moves a made control to `bounds` (in its parent) and fits what depends on
// the scale: a combo box's closed height, a label's size, the status panels.
void Form::PlaceControl(Control& control, const Bounds& b) {
  const ControlDesc& cd = control.Description();
  HWND hwnd = control.Handle();
  const bool combo_box = cd.kind == Kind::ComboBox || cd.kind == Kind::ComboBoxList;
  // A combo box's window height includes its dropped-down list.
  const int height = combo_box ? b.height + Scale(layout::kDroppedListHeight) : b.height;
  SetWindowPos(hwnd, nullptr, b.left, b.top, b.width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  switch (cd.kind) {
    case Kind::Label: layout::FitLabelToCaption(hwnd); break;
    case Kind::ComboBox:
    case Kind::ComboBoxList: layout::FitComboBoxHeight(hwnd, b.height); break;
    case Kind::StatusBar: layout::SetStatusPanels(hwnd, cd.panels, dpi_); break;
    default: break;
  }
}

// ---------------------------------------------------------------- events, closing and showing

void Form::Fire(Control& control, Event event, int column) {
  const Handler& handler = control.HandlerFor(event);
  // No handler runs once destruction has begun.
  if (!handler || destroying_) return;
  Application::Guard([&] {
    // column stays -1 except for a grid's cell click.
    EventArgs e{&control, nullptr, column};
    handler(e);
  });
}

void Form::Perform(Event event, std::string_view name) {
  Component* component = FindComponent(name);
  if (!component) throw Error(L"No component named " + Wide(name));
  component->RunHandler(event);
}

bool Form::HandleMenuCommand(UINT command) {
  for (const auto& menu : menus_) {
    if (MenuItem* item = menu->ItemByCommand(command)) {
      // Command ids are handed out in sequence, so at most one item across the menus matches.
      Application::Guard([item] { item->Click(); });
      return true;
    }
  }
  return false;
}

void Form::Close() {
  // Hide is the default the close handler may change; None cancels the close entirely.
  CloseAction action = CloseAction::Hide;
  if (on_close_) {
    EventArgs e{this, &action};
    on_close_(e);
  }
  if (action == CloseAction::None) return;
  // Only the main form ends the application; any other form is merely hidden.
  if (Application::MainForm() == this) {
    Application::Terminate();
  } else {
    ShowWindow(hwnd_, SW_HIDE);
  }
}

void Form::ShowFirstTime(int show_command) {
  if (!shown_once_) {
    shown_once_ = true;
    RECT frame;
    GetWindowRect(hwnd_, &frame);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Centred on the primary screen only on the first show; later shows keep wherever the window
    // was moved. Example: a window 600 wide on a screen 1920 wide gets left 660.
    SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The application window carries the taskbar button; being 0 x 0 it shows nothing.
  if (!IsWindowVisible(Application::Handle())) ShowWindow(Application::Handle(), SW_SHOWNOACTIVATE);
  ShowWindow(hwnd_, show_command);
  // A minimised show that must not activate is kept out of the foreground.
  if (show_command != SW_SHOWMINNOACTIVE) SetForegroundWindow(hwnd_);
}

void Form::Show() {
  // A window already visible is not shown again, only raised.
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  BringWindowToTop(hwnd_);
}

}  // namespace winui
