// Every modal message box of the program goes through this one service.
//
// Show() is the single gate to MessageBoxW. While a Script is alive, boxes are
// not shown: each one is recorded (text, caption, flags) and answered from the
// script's queue, so tests drive handlers that ask the user. An unscripted box
// is answered with its harmless button (IDOK for an OK box, IDNO otherwise)
// and counted, so a test can tell that a box it did not expect came up.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace winui {

namespace dialogs {

// MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON3 | MB_TOPMOST.
inline constexpr unsigned kWarningFlags = 0x40234;

struct ShownBox {
  std::wstring text;
  std::wstring caption;
  unsigned flags = 0;
};

int Show(const std::wstring& text, const std::wstring& caption, unsigned flags);

// Information box: caption = application title, an OK button.
void Information(const std::wstring& text);

// Warning confirmation with Yes and No; true only when the answer is IDYES
// (Wine's box has no default button: Return gives IDOK and Esc IDCANCEL).
bool ConfirmWarning(const std::wstring& text, const std::wstring& caption);

// The default error report: the message with the full-stop rule applied,
// caption = application title, the error icon and an OK button.
void ReportError(const std::wstring& message);

class Script {
 public:
  explicit Script(std::deque<int> answers = {});
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void Answer(int answer) { answers_.push_back(answer); }
  const std::vector<ShownBox>& Boxes() const { return boxes_; }
  int Unscripted() const { return unscripted_; }
  void Clear() { boxes_.clear(); unscripted_ = 0; }
  // Runs while each box is "open", as a real box's message loop would run;
  // tests use it to dispatch messages during a box.
  void WhileOpen(std::function<void(const ShownBox&)> action) { while_open_ = std::move(action); }

 private:
  friend int Show(const std::wstring&, const std::wstring&, unsigned);
  std::deque<int> answers_;
  std::vector<ShownBox> boxes_;
  int unscripted_ = 0;
  std::function<void(const ShownBox&)> while_open_;
  Script* previous_;
};

}  // namespace dialogs
}  // namespace winui
