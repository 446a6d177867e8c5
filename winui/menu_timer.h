// The form's popup menus with their items, and its window timers.
//
// Invariants:
//  - A menu item's command number is unique in its form; a separator is an
//    item whose caption is "-".
//  - Enabling a running timer changes nothing (the period is not restarted);
//    changing the interval of a running one restarts it. A tick that arrives
//    while the same timer's tick is still running (inside a box that tick
//    opened) is dropped.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "winui/component.h"
#include "winui/description.h"

namespace winui {

class Form;

class MenuItem : public Component {
 public:
  MenuItem(const MenuItemDesc& desc, UINT command, Handler on_click)
      : Component(desc.name), desc_(desc), command_(command), on_click_(std::move(on_click)) {}
  const MenuItemDesc& Description() const { return desc_; }
  UINT Command() const { return command_; }
  bool IsSeparator() const { return desc_.caption == L"-"; }
  // Runs the item's own click handler, exactly as when the user picks it.
  void Click();
  void RunHandler(Event event) override;

 private:
  const MenuItemDesc& desc_;
  UINT command_;
  Handler on_click_;
};

class PopupMenu : public Component {
 public:
  explicit PopupMenu(const MenuDesc& desc);
  ~PopupMenu() override;
  HMENU Handle() const { return menu_; }
  const std::vector<std::unique_ptr<MenuItem>>& Items() const { return items_; }
  MenuItem* ItemByCommand(UINT command) const;
  // Appends `item` to the menu's end.
  MenuItem& Add(std::unique_ptr<MenuItem> item);

 private:
  HMENU menu_ = nullptr;
  std::vector<std::unique_ptr<MenuItem>> items_;
};

// A window timer of the window `owner`, which must outlive it.
class Timer : public Component {
 public:
  Timer(HWND owner, const TimerDesc& desc, UINT_PTR id, Handler on_timer);
  ~Timer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return interval_ms_; }
  void SetInterval(unsigned interval_ms);
  UINT_PTR Id() const { return id_; }
  // Runs the tick handler.
  void Tick();
  // A tick from the system: guarded, and dropped while a tick is running.
  void TickFromSystem();
  void RunHandler(Event event) override;

 private:
  void Apply();
  HWND owner_;
  UINT_PTR id_;
  bool enabled_ = false;
  unsigned interval_ms_ = 1000;
  bool in_tick_ = false;
  Handler on_timer_;
};

}  // namespace winui
