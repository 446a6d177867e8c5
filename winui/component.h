// What every part of a window has in common: a name from the description,
// the events it sends, and the handler an event runs.
//
// Invariants:
//  - A component's name is the one its description gives it; a form keeps
//    no two components of one name.
//  - RunHandler runs the handler bound to an event directly, outside any
//    guard, so its errors reach the caller; an event with no handler bound,
//    or one the component never sends, does nothing.
#pragma once

#include <functional>
#include <string>

namespace winui {

enum class Event { Click, DblClick, Change, CellClick, Timer, Create, Close };

// What closing a form does once its close handler has run.
enum class CloseAction { None, Hide };

// Anything with a name that can send an event: the form, its controls, menu
// items, timers and components such as the tray icon.
class Component {
 public:
  explicit Component(std::string name) : name_(std::move(name)) {}
  virtual ~Component() = default;
  const std::string& Name() const { return name_; }

  // Runs the handler this component has bound to `event`, as when the event
  // happens.
  virtual void RunHandler(Event) {}

 private:
  std::string name_;
};

struct EventArgs {
  Component* sender = nullptr;
  CloseAction* action = nullptr;  // Close only
  int column = -1;                // CellClick only
};

using Handler = std::function<void(EventArgs&)>;

}  // namespace winui
