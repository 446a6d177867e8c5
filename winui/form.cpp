#include "winui/form.h"

#include <commctrl.h>

#include <algorithm>
#include <set>

#include "winui/application.h"
#include "winui/dpi.h"
#include "winui/grid.h"

namespace winui {

LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ContainerProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ControlSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

namespace {

constexpr wchar_t kFormClass[] = L"NotabixForm";
constexpr wchar_t kContainerClass[] = L"NotabixContainer";
constexpr UINT_PTR kSubclassId = 1;
constexpr UINT kFirstMenuCommand = 100;

// Client-area insets of containers: where aligned children may go, in
// 96-DPI pixels like the rest of a description.
struct Insets {
  int left, top, right, bottom;
};

// The dropped-down list of a combo box: room for eight entries.
constexpr int kDroppedListHeight = 8 * 16;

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

COLORREF ColourValue(Colour colour) {
  switch (colour) {
    case Colour::Blue: return RGB(0, 0, 255);
    case Colour::Red: return RGB(255, 0, 0);
    case Colour::Green: return RGB(0, 128, 0);
    case Colour::WindowText: break;
  }
  return GetSysColor(COLOR_WINDOWTEXT);
}

bool IsContainer(Kind kind) {
  return kind == Kind::Panel || kind == Kind::GroupBox || kind == Kind::TabSheet;
}

bool TakesFocus(Kind kind) {
  switch (kind) {
    case Kind::Button:
    case Kind::Edit:
    case Kind::ComboBox:
    case Kind::ComboBoxList:
    case Kind::Memo:
    case Kind::DataGrid:
    case Kind::PageControl: return true;
    default: return false;
  }
}

std::wstring Wide(std::string_view name) { return Widen(name); }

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

bool IsShownAndEnabled(HWND window) {
  return (GetWindowLongW(window, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

// Depth first in window order, which is tab order. Unlike the dialog
// manager, a control parent that is a tab stop itself (the page control)
// is visited before the controls inside it.
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsShownAndEnabled(child)) continue;
    if (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) stops.push_back(child);
    if (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) CollectTabStops(child, stops);
  }
}

// The tab stop that holds `focus`: the deepest one that is `focus` or one of
// its ancestors (a combo box's edit field belongs to the combo box), or -1.
int StopHolding(const std::vector<HWND>& stops, HWND focus) {
  int holding = -1;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (stops[i] == focus || IsChild(stops[i], focus)) holding = static_cast<int>(i);
  }
  return holding;
}

bool KeyDown(int key) { return GetKeyState(key) < 0; }

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FormProc;
  wc.hInstance = Application::Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = ContainerProc;
  wc.lpszClassName = kContainerClass;
  RegisterClassExW(&wc);
  done = true;
}

}  // namespace

std::wstring UnknownHandlerMessage(std::string_view name) {
  return L"The window description names a handler that does not exist: " + Wide(name);
}

// ---------------------------------------------------------------- Control

Control::Control(Form& form, const ControlDesc& desc, Control* parent)
    : Component(desc.name), form_(form), desc_(desc), parent_(parent),
      window_proc_([this](Message& message) { OwnWindowProc(message); }) {}

Control::~Control() = default;

std::wstring Control::Text() const {
  int length = GetWindowTextLengthW(hwnd_);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(hwnd_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

void Control::SetText(const std::wstring& text) {
  SetWindowTextW(hwnd_, text.c_str());
  if (desc_.kind == Kind::Label) FitLabelToCaption(hwnd_);
}

const Handler& Control::HandlerFor(Event event) const {
  static const Handler none;
  auto it = handlers_.find(event);
  return it == handlers_.end() ? none : it->second;
}

// ---------------------------------------------------------------- Menus

void MenuItem::Click() {
  if (on_click_) {
    EventArgs e{this};
    on_click_(e);
  }
}

PopupMenu::PopupMenu(const MenuDesc& desc) : Component(desc.name), menu_(CreatePopupMenu()) {
  if (!menu_) throw Error(L"Cannot create the menu " + Wide(desc.name));
}

PopupMenu::~PopupMenu() {
  if (menu_) DestroyMenu(menu_);
}

MenuItem* PopupMenu::ItemByCommand(UINT command) const {
  for (const auto& item : items_) {
    if (item->Command() == command) return item.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------- Timer

Timer::Timer(Form& form, const TimerDesc& desc, UINT_PTR id)
    : Component(desc.name), form_(form), id_(id), interval_ms_(desc.interval_ms) {}

Timer::~Timer() {
  if (enabled_ && form_.Handle()) KillTimer(form_.Handle(), id_);
}

void Timer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;  // a running timer keeps its period
  enabled_ = enabled;
  Apply();
}

void Timer::SetInterval(unsigned interval_ms) {
  if (interval_ms == interval_ms_) return;
  interval_ms_ = interval_ms;
  Apply();
}

void Timer::Apply() {
  KillTimer(form_.Handle(), id_);
  if (enabled_ && interval_ms_ > 0) {
    if (!SetTimer(form_.Handle(), id_, interval_ms_, nullptr)) throw Error(L"Not enough timers available");
  }
}

void Timer::TickFromSystem() {
  // A box opened by a tick (an error report, say) runs its own message loop,
  // which goes on delivering this timer's ticks; they are dropped until the
  // tick and its report are over, so one failure is reported once.
  if (in_tick_) return;
  in_tick_ = true;
  Application::Guard([this] { Tick(); });
  in_tick_ = false;
}

void Timer::Tick() {
  if (on_timer_) {
    EventArgs e{this};
    on_timer_(e);
  }
}

// ---------------------------------------------------------------- Form

Form::~Form() {
  // The derived form is gone already: no handler may run while the windows
  // are torn down.
  destroying_ = true;
  timers_.clear();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (font_) DeleteObject(font_);
  if (icon_) DestroyIcon(icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

void Form::AddComponent(Component& component) {
  if (!by_name_.emplace(component.Name(), &component).second)
    throw Error(L"Two components are named " + Wide(component.Name()));
}

Component* Form::FindComponent(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

Control* Form::TryFind(std::string_view name) const { return dynamic_cast<Control*>(FindComponent(name)); }

Control& Form::Find(std::string_view name) const {
  if (Control* control = TryFind(name)) return *control;
  throw Error(L"No control named " + Wide(name));
}

Control* Form::FromHandle(HWND hwnd) const {
  auto it = by_handle_.find(hwnd);
  return it == by_handle_.end() ? nullptr : it->second;
}

Timer& Form::FindTimer(std::string_view name) const {
  if (auto* timer = dynamic_cast<Timer*>(FindComponent(name))) return *timer;
  throw Error(L"No timer named " + Wide(name));
}

PopupMenu& Form::FindMenu(std::string_view name) const {
  if (auto* menu = dynamic_cast<PopupMenu*>(FindComponent(name))) return *menu;
  throw Error(L"No menu named " + Wide(name));
}

void Form::CheckNames() const {
  std::set<std::string, std::less<>> seen{Name()};
  auto add = [&seen](const std::string& name) {
    if (name.empty()) throw Error(L"The window description has a component without a name");
    if (!seen.insert(name).second) throw Error(L"The window description names two components " + Wide(name));
  };
  for (const ControlDesc& control : desc_->controls) {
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
  if (name.empty()) return {};
  return ResolveHandler(name);
}

void Form::Build(const FormDescription& description) {
  desc_ = &description;
  CheckNames();
  AddComponent(*this);
  on_create_ = Bound(desc_->on_create);
  on_close_ = Bound(desc_->on_close);

  RegisterClasses();
  CreateFormWindow();

  for (const ControlDesc& cd : desc_->controls) {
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
    controls_.push_back(std::move(control));
  }
  CheckAlignment();
  CreateChildren("");

  UINT command = kFirstMenuCommand;
  for (const MenuDesc& md : desc_->menus) {
    auto menu = std::make_unique<PopupMenu>(md);
    for (const MenuItemDesc& id : md.items) {
      auto item = std::make_unique<MenuItem>(id, command++);
      item->on_click_ = Bound(id.on_click);
      if (item->IsSeparator()) {
        AppendMenuW(menu->menu_, MF_SEPARATOR, item->Command(), nullptr);
      } else {
        AppendMenuW(menu->menu_, MF_STRING, item->Command(), id.caption.c_str());
      }
      AddComponent(*item);
      menu->items_.push_back(std::move(item));
    }
    AddComponent(*menu);
    menus_.push_back(std::move(menu));
  }

  UINT_PTR timer_id = 1;
  for (const TimerDesc& td : desc_->timers) {
    auto timer = std::make_unique<Timer>(*this, td, timer_id++);
    timer->on_timer_ = Bound(td.on_timer);
    AddComponent(*timer);
    timer->SetEnabled(td.enabled);
    timers_.push_back(std::move(timer));
  }

  CreateComponents();

  if (on_create_) {
    Application::Guard([this] {
      EventArgs e{this};
      on_create_(e);
    });
  }
}

// A fixed single border and a caption without any buttons: no system menu,
// so neither minimise, maximise nor close; no sizing frame.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT | WS_EX_WINDOWEDGE;

int Form::Scale(int design_pixels) const { return dpi::Scale(design_pixels, dpi_); }

SIZE Form::WindowSizeAt(int dpi) const {
  RECT frame{0, 0, dpi::Scale(desc_->client_width, dpi), dpi::Scale(desc_->client_height, dpi)};
  dpi::FrameAroundClient(frame, kFormStyle, kFormExStyle, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

SIZE Form::FrameAround(int client_width, int client_height) const {
  RECT client, frame;
  GetClientRect(hwnd_, &client);
  GetWindowRect(hwnd_, &frame);
  return {client_width + (frame.right - frame.left) - client.right,
          client_height + (frame.bottom - frame.top) - client.bottom};
}

void Form::FitClientArea() {
  // The frame the system draws may differ from what it computed for the DPI
  // (a system whose frames follow only its own DPI); the client area counts.
  RECT client;
  GetClientRect(hwnd_, &client);
  const int width = Scale(desc_->client_width), height = Scale(desc_->client_height);
  if (client.right == width && client.bottom == height) return;
  const SIZE size = FrameAround(width, height);
  SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT Form::MakeFont(int dpi) const {
  const FontDesc& fd = desc_->font;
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
  hwnd_ = CreateWindowExW(kFormExStyle, kFormClass, desc_->caption.c_str(), kFormStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, size.cx, size.cy, Application::Handle(), nullptr, Application::Instance(),
                          this);
  if (!hwnd_) throw Error(L"Cannot create the window " + Wide(Name()));
  dpi_ = dpi::OfWindow(hwnd_);
  FitClientArea();
  font_ = MakeFont(dpi_);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  LoadIcons();
}

void Form::LoadIcons() {
  if (!desc_->icon_resource) return;
  // The big icon is 48 pixels at 96 DPI, scaled; the small one is the
  // system's small-icon size at the window's DPI. Each is drawn from the
  // image of its size, or scaled down from a larger one.
  HICON big = dpi::LoadIconOfSize(Application::Instance(), desc_->icon_resource, Scale(48));
  if (!big) throw Error(L"The program icon is missing from the executable");
  HICON small = dpi::LoadIconOfSize(Application::Instance(), desc_->icon_resource, dpi::Metric(SM_CXSMICON, dpi_));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : big));
  if (icon_) DestroyIcon(icon_);
  if (small_icon_) DestroyIcon(small_icon_);
  icon_ = big;
  small_icon_ = small;
}

void Form::ChangeDpi(int dpi, const RECT* suggested) {
  if (dpi <= 0 || !hwnd_) return;
  dpi_ = dpi;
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
    PlaceControl(*control, ScaledBounds(control->Description().bounds, dpi_));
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
  const int height = combo_box ? b.height + Scale(kDroppedListHeight) : b.height;
  SetWindowPos(hwnd, nullptr, b.left, b.top, b.width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  switch (cd.kind) {
    case Kind::Label: FitLabelToCaption(hwnd); break;
    case Kind::ComboBox:
    case Kind::ComboBoxList: FitComboBoxHeight(hwnd, b.height); break;
    case Kind::StatusBar: SetStatusPanels(hwnd, cd.panels, dpi_); break;
    default: break;
  }
}

void Form::CheckAlignment() const {
  // Per parent: top-aligned children from the top down, bottom-aligned ones
  // from the bottom up (the lowest stored top first), then one client-aligned
  // child takes what is left. The result must be the stored bounds.
  std::vector<std::pair<std::string, Bounds>> parents{{"", {0, 0, desc_->client_width, desc_->client_height}}};
  for (const ControlDesc& cd : desc_->controls) parents.push_back({cd.name, cd.bounds});
  for (const auto& [parent_name, parent_bounds] : parents) {
    Insets in{0, 0, 0, 0};
    if (!parent_name.empty()) in = InsetsOf(Find(parent_name).GetKind(), desc_->font);
    int left = in.left, top = in.top;
    int right = parent_bounds.width - in.right, bottom = parent_bounds.height - in.bottom;
    std::vector<const ControlDesc*> tops, bottoms, clients;
    for (const ControlDesc& cd : desc_->controls) {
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
        throw Error(L"The stored bounds of " + Wide(cd.name) + L" differ from what its alignment gives");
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

void Form::CreateChildren(const std::string& parent_name) {
  std::vector<Control*> children;
  for (const auto& control : controls_) {
    if (control->Description().parent == parent_name) children.push_back(control.get());
  }
  // Window order is tab order; controls that take no focus come last.
  std::stable_sort(children.begin(), children.end(), [](Control* a, Control* b) {
    auto key = [](Control* c) { return c->Description().tab_order < 0 ? INT_MAX : c->Description().tab_order; };
    return key(a) < key(b);
  });
  for (Control* child : children) {
    CreateControlWindow(*child);
    CreateChildren(child->Name());
  }
}

void Form::CreateControlWindow(Control& control) {
  const ControlDesc& cd = control.Description();
  HWND parent = control.Parent() ? control.Parent()->Handle() : hwnd_;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD ex_style = 0;
  const wchar_t* window_class = kContainerClass;
  const Bounds b = ScaledBounds(cd.bounds, dpi_);
  int height = b.height;

  if (cd.visible) style |= WS_VISIBLE;
  if (cd.tab_order >= 0 && TakesFocus(cd.kind)) style |= WS_TABSTOP;
  if (cd.kind == Kind::TabSheet) {
    // A sheet covers its page control's display area; only the active one shows.
    const ControlDesc& pc = control.Parent()->Description();
    if (pc.active_page != cd.name) style &= ~WS_VISIBLE;
  }

  switch (cd.kind) {
    case Kind::PageControl:
      window_class = WC_TABCONTROLW;
      style |= WS_CLIPCHILDREN;
      ex_style |= WS_EX_CONTROLPARENT;
      break;
    case Kind::TabSheet:
    case Kind::Panel:
    case Kind::GroupBox:
      style |= WS_CLIPCHILDREN;
      ex_style |= WS_EX_CONTROLPARENT;
      break;
    case Kind::Label:
      window_class = L"STATIC";
      style |= SS_LEFTNOWORDWRAP | SS_NOTIFY;
      break;
    case Kind::Button:
      window_class = L"BUTTON";
      style |= BS_PUSHBUTTON;
      break;
    case Kind::Edit:
    case Kind::Memo:
      window_class = L"EDIT";
      style |= cd.kind == Kind::Memo ? (ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN) : ES_AUTOHSCROLL;
      if (cd.vertical_scroll_bar) style |= WS_VSCROLL;
      if (cd.read_only) style |= ES_READONLY;
      if (cd.border == Border::Sunken) {
        ex_style |= WS_EX_CLIENTEDGE;
      } else {
        style |= WS_BORDER;
      }
      break;
    case Kind::ComboBox:
    case Kind::ComboBoxList:
      window_class = L"COMBOBOX";
      style |= WS_VSCROLL | (cd.kind == Kind::ComboBox ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST);
      height = b.height + Scale(kDroppedListHeight);
      break;
    case Kind::StatusBar:
      window_class = STATUSCLASSNAMEW;
      style |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
      break;
    case Kind::DataGrid:
      // Owner data: the list holds no items of its own and asks for the
      // text of each cell it draws (grid.h).
      window_class = WC_LISTVIEWW;
      style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA;
      ex_style |= WS_EX_CLIENTEDGE;
      break;
  }

  const std::wstring caption = cd.kind == Kind::PageControl ? L"" : cd.text;
  control.hwnd_ = CreateWindowExW(ex_style, window_class, caption.c_str(), style, b.left, b.top, b.width, height,
                                  parent, nullptr, Application::Instance(), nullptr);
  if (!control.hwnd_) throw Error(L"Cannot create the control " + Wide(cd.name));
  HWND hwnd = control.hwnd_;
  by_handle_[hwnd] = &control;
  SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (cd.kind == Kind::Label) FitLabelToCaption(hwnd);

  if (IsContainer(cd.kind)) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
  } else {
    SetWindowSubclass(hwnd, ControlSubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(&control));
  }

  switch (cd.kind) {
    case Kind::TabSheet: {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<wchar_t*>(cd.text.c_str());
      HWND tabs = control.Parent()->Handle();
      int index = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
      SendMessageW(tabs, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
      if (control.Parent()->Description().active_page == cd.name) SendMessageW(tabs, TCM_SETCURSEL, index, 0);
      break;
    }
    case Kind::ComboBox:
    case Kind::ComboBoxList:
      for (const std::wstring& item : cd.items)
        SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
      if (cd.item_index >= 0) SendMessageW(hwnd, CB_SETCURSEL, cd.item_index, 0);
      // The closed box is exactly as high as described, whatever the font.
      FitComboBoxHeight(hwnd, b.height);
      break;
    case Kind::StatusBar: {
      SetStatusPanels(hwnd, cd.panels, dpi_);
      for (std::size_t i = 0; i < cd.panels.size(); ++i)
        SendMessageW(hwnd, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(cd.panels[i].text.c_str()));
      break;
    }
    case Kind::DataGrid:
      grid::Attach(control);
      break;
    default: break;
  }
}

void Form::ShowPage(Control& page_control) {
  const int selected = static_cast<int>(SendMessageW(page_control.Handle(), TCM_GETCURSEL, 0, 0));
  const HWND focus = GetFocus();
  Control* shown = nullptr;
  std::vector<Control*> hidden;
  bool focus_was_on_hidden_page = false;
  int index = 0;
  for (const auto& control : controls_) {
    if (control->Parent() != &page_control || control->GetKind() != Kind::TabSheet) continue;
    if (index++ == selected) {
      shown = control.get();
    } else {
      hidden.push_back(control.get());
      if (focus && IsChild(control->Handle(), focus)) focus_was_on_hidden_page = true;
    }
  }
  if (shown) ShowWindow(shown->Handle(), SW_SHOW);
  for (Control* sheet : hidden) ShowWindow(sheet->Handle(), SW_HIDE);
  // The focus never stays on a page that is no longer seen: it goes to the
  // first tab stop of the page shown, or to the page control itself.
  if (focus_was_on_hidden_page) {
    std::vector<HWND> stops;
    if (shown) CollectTabStops(shown->Handle(), stops);
    FocusControl(stops.empty() ? page_control.Handle() : stops.front());
  }
}

// ---------------------------------------------------------------- keyboard navigation

Form* Form::OfWindow(HWND window) {
  HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
  if (!root) return nullptr;
  DWORD process = 0;
  GetWindowThreadProcessId(root, &process);
  if (process != GetCurrentProcessId()) return nullptr;
  wchar_t window_class[std::size(kFormClass) + 1] = {};
  GetClassNameW(root, window_class, static_cast<int>(std::size(window_class)));
  if (wcscmp(window_class, kFormClass) != 0) return nullptr;
  return reinterpret_cast<Form*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

std::vector<HWND> Form::TabStops() const {
  std::vector<HWND> stops;
  if (hwnd_) CollectTabStops(hwnd_, stops);
  return stops;
}

void Form::FocusControl(HWND target) {
  // As the dialog manager does: an edit field entered from the keyboard has
  // its whole text selected, ready to be typed over.
  if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
  SetFocus(target);
}

void Form::SelectNext(bool forward) {
  const std::vector<HWND> stops = TabStops();
  if (stops.empty()) return;
  const int count = static_cast<int>(stops.size());
  const int current = StopHolding(stops, GetFocus());
  int next = forward ? 0 : count - 1;
  if (current >= 0) next = (current + (forward ? 1 : count - 1)) % count;
  FocusControl(stops[static_cast<std::size_t>(next)]);
}

bool Form::SelectNextPage(bool forward) {
  const HWND focus = GetFocus();
  Control* pages = nullptr;
  for (const auto& control : controls_) {
    if (control->GetKind() != Kind::PageControl || !IsShownAndEnabled(control->Handle())) continue;
    if (!pages) pages = control.get();
    if (focus && (control->Handle() == focus || IsChild(control->Handle(), focus))) {
      pages = control.get();
      break;
    }
  }
  if (!pages) return false;
  const HWND tabs = pages->Handle();
  const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  if (count < 1) return false;
  const int selected = std::max(0, static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0)));
  SendMessageW(tabs, TCM_SETCURSEL, (selected + (forward ? 1 : count - 1)) % count, 0);
  ShowPage(*pages);
  return true;
}

bool Form::HandleNavigationKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || KeyDown(VK_MENU)) return false;
  const bool control = KeyDown(VK_CONTROL);
  const bool shift = KeyDown(VK_SHIFT);
  switch (msg.wParam) {
    case VK_TAB: {
      if (control) return SelectNextPage(!shift);
      // A control that takes Tab itself keeps it.
      const LRESULT code = SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
      if (code & (DLGC_WANTTAB | DLGC_WANTMESSAGE)) return false;
      SelectNext(!shift);
      return true;
    }
    case VK_NEXT:
    case VK_PRIOR:
      if (!control || shift) return false;
      return SelectNextPage(msg.wParam == VK_NEXT);
    default: return false;
  }
}

void Form::Fire(Control& control, Event event, int column) {
  const Handler& handler = control.HandlerFor(event);
  if (!handler || destroying_) return;
  Application::Guard([&] {
    EventArgs e{&control, nullptr, column};
    handler(e);
  });
}

void Form::Perform(Event event, std::string_view name) {
  Component* component = FindComponent(name);
  if (!component) throw Error(L"No component named " + Wide(name));
  if (auto* item = dynamic_cast<MenuItem*>(component)) {
    if (event == Event::Click) item->Click();
    return;
  }
  if (auto* timer = dynamic_cast<Timer*>(component)) {
    if (event == Event::Timer) timer->Tick();
    return;
  }
  if (auto* control = dynamic_cast<Control*>(component)) {
    if (const Handler& handler = control->HandlerFor(event)) {
      EventArgs e{control};
      handler(e);
    }
  }
}

bool Form::HandleMenuCommand(UINT command) {
  for (const auto& menu : menus_) {
    if (MenuItem* item = menu->ItemByCommand(command)) {
      Application::Guard([item] { item->Click(); });
      return true;
    }
  }
  return false;
}

void Form::Close() {
  CloseAction action = CloseAction::Hide;
  if (on_close_) {
    EventArgs e{this, &action};
    on_close_(e);
  }
  if (action == CloseAction::None) return;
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
    SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The application window carries the taskbar button; being 0 x 0 it shows nothing.
  if (!IsWindowVisible(Application::Handle())) ShowWindow(Application::Handle(), SW_SHOWNOACTIVATE);
  ShowWindow(hwnd_, show_command);
  if (show_command != SW_SHOWMINNOACTIVE) SetForegroundWindow(hwnd_);
}

void Form::Show() {
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  BringWindowToTop(hwnd_);
}

bool Form::HandleChildMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      if (lparam == 0) return HandleMenuCommand(LOWORD(wparam));
      Control* control = FromHandle(reinterpret_cast<HWND>(lparam));
      if (!control) return false;
      const WORD code = HIWORD(wparam);
      switch (control->GetKind()) {
        case Kind::Button:
          if (code == BN_CLICKED) Fire(*control, Event::Click);
          break;
        case Kind::Label:
          if (code == STN_CLICKED) Fire(*control, Event::Click);
          if (code == STN_DBLCLK) Fire(*control, Event::DblClick);
          break;
        case Kind::ComboBox:
          // A choice from the list reaches the edit part only after this
          // notification; the change handler reads the text, so the chosen
          // entry is put there first.
          if (code == CBN_SELCHANGE) TakeChosenEntryAsText(*control);
          if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) Fire(*control, Event::Change);
          break;
        case Kind::ComboBoxList:
          if (code == CBN_SELCHANGE) Fire(*control, Event::Change);
          break;
        case Kind::Edit:
        case Kind::Memo:
          if (code == EN_CHANGE) Fire(*control, Event::Change);
          break;
        default: break;
      }
      result = 0;
      return true;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      Control* control = FromHandle(header->hwndFrom);
      if (!control) return false;
      result = 0;
      if (control->GetKind() == Kind::PageControl && header->code == TCN_SELCHANGE) ShowPage(*control);
      if (control->GetKind() == Kind::DataGrid) {
        grid::Notification answer = grid::HandleNotification(*control, *header);
        result = answer.result;
        if (answer.clicked_column) Fire(*control, Event::CellClick, *answer.clicked_column);
      }
      return true;
    }
    case WM_CTLCOLORSTATIC: {
      Control* control = FromHandle(reinterpret_cast<HWND>(lparam));
      if (!control || control->GetKind() != Kind::Label) return false;
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, ColourValue(control->Description().colour));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- window procedures

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (form) {
    LRESULT result = 0;
    switch (message) {
      case WM_CLOSE:
        Application::Guard([form] { form->Close(); });
        return 0;
      case WM_TIMER:
        for (const auto& timer : form->timers_) {
          if (timer->Id() == wparam) timer->TickFromSystem();
        }
        return 0;
      case WM_ACTIVATE:
        // Keyboard focus stays with the control that had it when the window
        // was left; at first it goes to the first tab stop.
        if (LOWORD(wparam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus && IsChild(hwnd, focus)) form->last_focus_ = focus;
        } else if (!IsIconic(hwnd)) {
          HWND target = form->last_focus_ && IsWindow(form->last_focus_) && IsWindowVisible(form->last_focus_)
                            ? form->last_focus_
                            : nullptr;
          if (!target) {
            const std::vector<HWND> stops = form->TabStops();
            if (!stops.empty()) target = stops.front();
          }
          if (target) SetFocus(target);
        }
        return 0;
      case WM_NEXTDLGCTL:
        // Asked for by a multi-line edit field on Tab (through the containers
        // it sits in) and by the dialog manager: lParam set means wParam is
        // the control to focus; otherwise wParam set means backwards.
        if (LOWORD(lparam)) {
          if (wparam) form->FocusControl(reinterpret_cast<HWND>(wparam));
        } else {
          form->SelectNext(wparam == 0);
        }
        return 0;
      case WM_GETMINMAXINFO:
        if (form->desc_) {
          auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
          if (form->desc_->min_width > 0) limits->ptMinTrackSize.x = form->Scale(form->desc_->min_width);
          // The window has the one size of its DPI, even where that is more
          // than the screen (a high DPI on a small screen): never cut.
          const SIZE needed = form->FrameAround(form->Scale(form->desc_->client_width),
                                                form->Scale(form->desc_->client_height));
          limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x, needed.cx);
          limits->ptMaxTrackSize.y = std::max<LONG>(limits->ptMaxTrackSize.y, needed.cy);
        }
        return 0;
      case WM_GETDPISCALEDSIZE:
        // The window's size at the new DPI is the description's, scaled:
        // the system's suggested rectangle is made of it.
        if (form->desc_) {
          *reinterpret_cast<SIZE*>(lparam) = form->WindowSizeAt(LOWORD(wparam));
          return TRUE;
        }
        break;
      case WM_DPICHANGED:
        Application::Guard([&] { form->ChangeDpi(LOWORD(wparam), reinterpret_cast<const RECT*>(lparam)); });
        return 0;
      default:
        if (form->HandleChildMessage(message, wparam, lparam, result)) return result;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK ContainerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!control) return DefWindowProcW(hwnd, message, wparam, lparam);
  Form& form = control->Owner();
  switch (message) {
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(form.Font());
    case WM_NEXTDLGCTL:
      // Only the form moves the focus between its nested containers.
      return SendMessageW(form.Handle(), WM_NEXTDLGCTL, wparam, lparam);
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC: {
      LRESULT result = 0;
      if (form.HandleChildMessage(message, wparam, lparam, result)) return result;
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rect;
      GetClientRect(hwnd, &rect);
      const ControlDesc& cd = control->Description();
      HGDIOBJ old_font = SelectObject(dc, form.Font());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      if (cd.kind == Kind::Panel) {
        DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
        if (!cd.text.empty())
          DrawTextW(dc, cd.text.c_str(), -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      } else if (cd.kind == Kind::GroupBox) {
        SIZE text_size{};
        GetTextExtentPoint32W(dc, L"0", 1, &text_size);
        RECT frame = rect;
        frame.top += text_size.cy / 2;
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        if (!cd.text.empty()) {
          const int indent = form.Scale(8), gap = form.Scale(2);
          RECT caption{indent, 0, rect.right - indent, text_size.cy};
          DrawTextW(dc, cd.text.c_str(), -1, &caption, DT_SINGLELINE | DT_CALCRECT);
          InflateRect(&caption, gap, 0);
          FillRect(dc, &caption, GetSysColorBrush(COLOR_BTNFACE));
          InflateRect(&caption, -gap, 0);
          DrawTextW(dc, cd.text.c_str(), -1, &caption, DT_SINGLELINE);
        }
      }
      SelectObject(dc, old_font);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Form::TakeChosenEntryAsText(Control& combo_box) {
  HWND box = combo_box.Handle();
  const LRESULT chosen = SendMessageW(box, CB_GETCURSEL, 0, 0);
  if (chosen == CB_ERR) return;
  const LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, chosen, 0);
  if (length == CB_ERR) return;
  std::wstring entry(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(box, CB_GETLBTEXT, chosen, reinterpret_cast<LPARAM>(entry.data()));
  entry.resize(static_cast<std::size_t>(length));
  combo_box.SetText(entry);
}

// The control's own procedure; it runs inside ControlSubclassProc, so the
// system's handling is the next procedure of the subclass chain.
void Control::OwnWindowProc(Message& m) {
  switch (m.msg) {
    case WM_GETDLGCODE:
      if (desc_.kind == Kind::Memo) {
        // The memo types no tab characters: Tab moves on to the next control
        // (the edit control of the system would take it for itself).
        LRESULT code = DefSubclassProc(hwnd_, m.msg, m.wparam, m.lparam) & ~DLGC_WANTTAB;
        const auto* key = reinterpret_cast<const MSG*>(m.lparam);
        if (key && (key->message == WM_KEYDOWN || key->message == WM_CHAR) && key->wParam == VK_TAB)
          code &= ~DLGC_WANTMESSAGE;
        m.result = code;
        return;
      }
      break;
    case WM_SETCURSOR:
      if (desc_.help_cursor) {
        SetCursor(LoadCursorW(nullptr, IDC_HELP));
        m.result = TRUE;
        return;
      }
      break;
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      // Edit fields tell nothing of clicks; their click and double click are
      // taken from the mouse, after the field has handled it.
      if (desc_.kind == Kind::Edit || desc_.kind == Kind::Memo) {
        m.result = DefSubclassProc(hwnd_, m.msg, m.wparam, m.lparam);
        form_.Fire(*this, m.msg == WM_LBUTTONUP ? Event::Click : Event::DblClick);
        return;
      }
      break;
  }
  m.result = DefSubclassProc(hwnd_, m.msg, m.wparam, m.lparam);
}

LRESULT CALLBACK ControlSubclassProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                     DWORD_PTR data) {
  auto* control = reinterpret_cast<Control*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, ControlSubclassProc, kSubclassId);
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }
  Message m{message, wparam, lparam, 0};
  Application::Guard([&] { control->window_proc_(m); });
  return m.result;
}

}  // namespace winui
