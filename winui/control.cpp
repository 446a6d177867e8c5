// One control of a form (control.h): its text and the handlers of its events.
#include "winui/control.h"

#include "winui/layout.h"

namespace winui {

Control::Control(Form& form, const ControlDesc& desc, Control* parent)
    : Component(desc.name), form_(form), desc_(desc), parent_(parent),
      window_proc_([this](Message& message) { OwnWindowProc(message); }) {}

Control::~Control() = default;

std::wstring Control::Text() const {
  int length = GetWindowTextLengthW(hwnd_);
  // The extra character is for the terminator, and the string is then cut to the count
  // GetWindowTextW copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(hwnd_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

void Control::SetText(const std::wstring& text) {
  SetWindowTextW(hwnd_, text.c_str());
  if (desc_.kind == Kind::Label) layout::FitLabelToCaption(hwnd_);
}

const Handler& Control::HandlerFor(Event event) const {
  // A shared empty handler, so a reference can be returned even when nothing is bound.
  static const Handler none;
  auto it = handlers_.find(event);
  return it == handlers_.end() ? none : it->second;
}

void Control::RunHandler(Event event) {
  // An empty std::function tests false, so an unbound event does nothing.
  if (const Handler& handler = HandlerFor(event)) {
    EventArgs e{this};
    handler(e);
  }
}

}  // namespace winui
