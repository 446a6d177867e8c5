// The notification-area icon of a form: icon, tooltip, click, right-button
// menu and balloons, through Shell_NotifyIconW.
//
// Invariants:
//  - The icon's messages go to a hidden top-level window of its own (not a
//    message-only window: those never hear the shell's "TaskbarCreated"
//    broadcast, on which the icon is added again while IconVisible is on).
//  - IconVisible() is what the program asked for; Present() is whether the
//    shell accepted the last add and nothing has deleted it since.
//  - Destroying the component deletes the icon.
//  - The icon is the system's small-icon size at the form's DPI, drawn from
//    the image of that size (or scaled down from a larger one); it follows
//    the form to another DPI (WM_DPICHANGED).
//  - Mouse events run inside winui::Application::Guard.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "winui/form.h"

namespace tray {

struct TrayIconDesc {
  std::string name;
  std::wstring hint;          // tooltip, cut to 127 ANSI bytes
  int icon_resource = 0;      // the same image as the form's icon
  bool icon_visible = false;  // added as soon as the component is made
  std::string popup_menu;     // opened on a right-button press
  std::string on_click;       // left button released over the icon
};

// Balloon icon kinds (the NIIF_ values).
enum class BalloonKind { None = 0, Info = 1, Warning = 2, Error = 3 };

// A balloon as the program asked for it, before the shell's cuts.
struct Balloon {
  std::wstring title;
  std::wstring text;
  BalloonKind kind = BalloonKind::None;
  int timeout_s = 0;
  bool operator==(const Balloon&) const = default;
};

class TrayIcon : public winui::Component {
 public:
  static constexpr UINT kCallbackMessage = WM_APP + 1;
  static constexpr UINT kIconId = 1;

  TrayIcon(winui::Form& form, const TrayIconDesc& desc, winui::Handler on_click);
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  HWND Handle() const { return hwnd_; }
  bool IconVisible() const { return icon_visible_; }
  // On adds the icon, tooltip and callback (adding a present icon changes
  // nothing); off deletes it.
  void SetIconVisible(bool visible);
  bool Present() const { return present_; }
  // Width and height of the icon handed to the shell, in pixels.
  int IconSize() const { return icon_size_; }
  HICON Icon() const { return icon_; }

  // Takes any balloon down first; title cut to 63 and text to 255 ANSI bytes.
  void ShowBalloonHint(const std::wstring& title, const std::wstring& text, BalloonKind kind, int timeout_s);
  void HideBalloonHint();
  // The balloon shown last, until it is taken down.
  const std::optional<Balloon>& ShownBalloon() const { return shown_balloon_; }

  // What ShowBalloonHint hands the shell: NIF_INFO added, the texts cut,
  // the timeout in milliseconds, the kind as the info flags.
  NOTIFYICONDATAW BalloonData(const std::wstring& title, const std::wstring& text, BalloonKind kind,
                              int timeout_s) const;

  // The click event: runs the bound handler.
  void Click();

  static UINT TaskbarCreatedMessage();

 private:
  static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK FormSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  NOTIFYICONDATAW Data(UINT flags) const;
  HICON LoadIconForDpi(int dpi);
  void ChangeDpi(int dpi);
  bool Add();
  void Delete();
  void HandleMouse(UINT mouse_message);
  void PopupMenuAtCursor();

  winui::Form& form_;
  const TrayIconDesc& desc_;
  winui::Handler on_click_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  int icon_size_ = 0;
  bool icon_visible_ = false;
  bool present_ = false;
  bool left_pressed_ = false;
  std::optional<Balloon> shown_balloon_;
};

}  // namespace tray
