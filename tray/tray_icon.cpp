/*
 * Shows the program's icon in the notification area through Shell_NotifyIconW. The icon is owned
 * by a TrayIcon, which keeps a hidden tool window of its own to receive the shell's callback
 * messages. The constructor loads an icon sized for the form's DPI, registers the window class
 * once, creates that window with `this` as its creation parameter, subclasses the form, and then
 * adds the icon if it should be visible. Data() builds the NOTIFYICONDATAW that every add, modify
 * and delete starts from. present_ tracks whether the shell currently holds the icon, and
 * icon_visible_ whether it should.
 */
#include "tray/tray_icon.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "winui/application.h"
#include "winui/dpi.h"
#include "winui/error.h"

namespace tray {

namespace {

constexpr wchar_t kTrayWindowClass[] = L"NotabixTrayIcon";
constexpr UINT_PTR kFormSubclassId = 0x7A1;

// Fits text into a fixed NOTIFYICONDATAW field: it is cut by winui::CutToAnsiBytes to the byte
// limit, then to N-1 wide characters. The field is zeroed before the copy, so it always ends in a
// terminator.
template <std::size_t N>
void CopyCut(wchar_t (&field)[N], const std::wstring& text, std::size_t max_ansi_bytes) {
  std::wstring cut = winui::CutToAnsiBytes(text, max_ansi_bytes);
  cut.resize(std::min(cut.size(), N - 1));
  std::fill(std::begin(field), std::end(field), L'\0');
  std::copy(cut.begin(), cut.end(), field);
}

}  // namespace

// Registered on the first call only. The static then holds the id that WindowProc compares
// against.
UINT TrayIcon::TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

TrayIcon::TrayIcon(winui::Form& form, const TrayIconDesc& desc, winui::Handler on_click)
    : winui::Component(desc.name), form_(form), desc_(desc), on_click_(std::move(on_click)) {
  // The icon first: when it is missing, nothing has been made that would leak.
  icon_ = LoadIconForDpi(form_.Dpi());
  // The class is registered at the first construction; later TrayIcons reuse it.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = winui::Application::Instance();
    wc.lpszClassName = kTrayWindowClass;
    RegisterClassExW(&wc);
    registered = true;
  }
  // Passing `this` as the creation parameter lets WindowProc store it at WM_NCCREATE. If creation
  // fails, the icon is freed here, because the destructor does not run after a constructor throws.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                          winui::Application::Instance(), this);
  if (!hwnd_) {
    DestroyIcon(icon_);
    throw winui::Error(L"Cannot create the tray icon's window");
  }
  // Showing the form by a show call brings the program to the front.
  SetWindowSubclass(form_.Handle(), FormSubclassProc, kFormSubclassId, reinterpret_cast<DWORD_PTR>(this));
  SetIconVisible(desc.icon_visible);
}

// Order matters: the shell icon is deleted while hwnd_ still exists, since the icon is identified
// by hwnd_ and kIconId. Clearing GWLP_USERDATA before DestroyWindow means messages sent during
// destruction find no object.
TrayIcon::~TrayIcon() {
  Delete();
  if (form_.Handle()) RemoveWindowSubclass(form_.Handle(), FormSubclassProc, kFormSubclassId);
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (icon_) DestroyIcon(icon_);
}

HICON TrayIcon::LoadIconForDpi(int dpi) {
  icon_size_ = winui::dpi::Metric(SM_CXSMICON, dpi);
  HICON icon = winui::dpi::LoadIconOfSize(winui::Application::Instance(), desc_.icon_resource, icon_size_);
  if (!icon) throw winui::Error(L"The program icon is missing from the executable");
  return icon;
}

// The new icon is loaded before the old one is destroyed, so the shell never holds a freed handle.
// If loading throws, icon_ keeps the old icon.
void TrayIcon::ChangeDpi(int dpi) {
  HICON previous = icon_;
  icon_ = LoadIconForDpi(dpi);
  if (present_) {
    NOTIFYICONDATAW data = Data(NIF_ICON);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  DestroyIcon(previous);
}

// hwnd_ and kIconId together identify the icon to the shell. The tip is cut to 127 ANSI bytes.
NOTIFYICONDATAW TrayIcon::Data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  CopyCut(data.szTip, desc_.hint, 127);
  return data;
}

bool TrayIcon::Add() {
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  // present_ becomes true only if the shell accepted NIM_ADD.
  present_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  return present_;
}

// NIM_DELETE is sent even when the icon is not present, and present_ is cleared either way.
void TrayIcon::Delete() {
  NOTIFYICONDATAW data = Data(0);
  Shell_NotifyIconW(NIM_DELETE, &data);
  present_ = false;
}

// icon_visible_ records the request even when Add fails, so a later TaskbarCreated tries the add
// again.
void TrayIcon::SetIconVisible(bool visible) {
  if (visible) {
    if (!present_) Add();
  } else {
    Delete();
  }
  icon_visible_ = visible;
}

// Any balloon already shown is removed first. shown_balloon_ keeps the last one asked for.
void TrayIcon::ShowBalloonHint(const std::wstring& title, const std::wstring& text, BalloonKind kind,
                               int timeout_s) {
  HideBalloonHint();
  NOTIFYICONDATAW data = BalloonData(title, text, kind, timeout_s);
  Shell_NotifyIconW(NIM_MODIFY, &data);
  shown_balloon_ = Balloon{title, text, kind, timeout_s};
}

NOTIFYICONDATAW TrayIcon::BalloonData(const std::wstring& title, const std::wstring& text, BalloonKind kind,
                                      int timeout_s) const {
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO);
  CopyCut(data.szInfo, text, 255);
  CopyCut(data.szInfoTitle, title, 63);
  // Seconds become milliseconds, so 10 gives 10000. BalloonKind's values go straight into
  // dwInfoFlags.
  data.uTimeout = static_cast<UINT>(timeout_s) * 1000;
  data.dwInfoFlags = static_cast<DWORD>(kind);
  return data;
}

void TrayIcon::HideBalloonHint() {
  // An NIF_INFO modify with an empty szInfo takes the balloon away.
  NOTIFYICONDATAW data = Data(NIF_INFO);
  data.szInfo[0] = L'\0';
  Shell_NotifyIconW(NIM_MODIFY, &data);
  shown_balloon_.reset();
}

void TrayIcon::Click() {
  if (on_click_) {
    winui::EventArgs e{this};
    on_click_(e);
  }
}

// An up with no down seen on the icon first is ignored, so a press that started elsewhere does not
// click.
void TrayIcon::HandleMouse(UINT mouse_message) {
  switch (mouse_message) {
    case WM_LBUTTONDOWN:
      left_pressed_ = true;
      break;
    case WM_LBUTTONUP:
      // A click is a press and a release on the icon. With no double-click
      // handler it fires at once; the second click of a double click is
      // another press and release and so another click.
      if (left_pressed_) {
        left_pressed_ = false;
        winui::Application::Guard([this] { Click(); });
      }
      break;
    case WM_RBUTTONDOWN:
      winui::Application::Guard([this] { PopupMenuAtCursor(); });
      break;
  }
}

// TPM_RETURNCMD makes TrackPopupMenu return the chosen item's id instead of posting it. A result
// of 0 means nothing was chosen; any other id goes to the form's command handler.
void TrayIcon::PopupMenuAtCursor() {
  if (desc_.popup_menu.empty()) return;
  winui::PopupMenu& menu = form_.FindMenu(desc_.popup_menu);
  // The menu closes when the user clicks elsewhere only if our window is
  // in the foreground, and the WM_NULL lets the shell see the menu is done.
  SetForegroundWindow(hwnd_);
  POINT at{};
  GetCursorPos(&at);
  UINT command = static_cast<UINT>(TrackPopupMenu(menu.Handle(), TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                                  at.x, at.y, 0, hwnd_, nullptr));
  PostMessageW(form_.Handle(), WM_NULL, 0, 0);
  if (command) form_.HandleMenuCommand(command);
}

// Messages that arrive before WM_NCCREATE, or after the destructor clears GWLP_USERDATA, find no
// object and go to DefWindowProcW. For the callback message, wparam carries the icon id and lparam
// the mouse message.
LRESULT CALLBACK TrayIcon::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (message == kCallbackMessage && wparam == kIconId) {
      self->HandleMouse(static_cast<UINT>(lparam));
      return 0;
    }
    if (message == TaskbarCreatedMessage()) {
      // The shell started anew and forgot every icon.
      if (self->icon_visible_) {
        // present_ is cleared so that Add sends NIM_ADD again.
        self->present_ = false;
        self->Add();
      }
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK TrayIcon::FormSubclassProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR data) {
  if (message == WM_DPICHANGED) {
    // The form lays itself out anew first; the icon follows its DPI.
    LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
    auto* self = reinterpret_cast<TrayIcon*>(data);
    winui::Application::Guard([self] { self->ChangeDpi(self->form_.Dpi()); });
    return result;
  }
  // A WM_SHOWWINDOW with wparam set and lparam 0 means a show call made the form visible. The
  // application window is brought forward first, then the form.
  if (message == WM_SHOWWINDOW && wparam && lparam == 0) {
    LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
    SetForegroundWindow(winui::Application::Handle());
    SetForegroundWindow(hwnd);
    return result;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace tray
