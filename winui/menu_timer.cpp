// The form's popup menus and window timers (menu_timer.h).
#include "winui/menu_timer.h"

#include "winui/application.h"
#include "winui/error.h"

namespace winui {

// ---------------------------------------------------------------- Menus

void MenuItem::Click() {
  if (on_click_) {
    EventArgs e{this};
    on_click_(e);
  }
}

void MenuItem::RunHandler(Event event) {
  if (event == Event::Click) Click();
}

PopupMenu::PopupMenu(const MenuDesc& desc) : Component(desc.name), menu_(CreatePopupMenu()) {
  if (!menu_) throw Error(L"Cannot create the menu " + Widen(desc.name));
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

MenuItem& PopupMenu::Add(std::unique_ptr<MenuItem> item) {
  if (item->IsSeparator()) {
    AppendMenuW(menu_, MF_SEPARATOR, item->Command(), nullptr);
  } else {
    AppendMenuW(menu_, MF_STRING, item->Command(), item->Description().caption.c_str());
  }
  items_.push_back(std::move(item));
  return *items_.back();
}

// ---------------------------------------------------------------- Timer

Timer::Timer(HWND owner, const TimerDesc& desc, UINT_PTR id, Handler on_timer)
    : Component(desc.name), owner_(owner), id_(id), interval_ms_(desc.interval_ms), on_timer_(std::move(on_timer)) {}

Timer::~Timer() {
  if (enabled_ && owner_) KillTimer(owner_, id_);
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
  KillTimer(owner_, id_);
  if (enabled_ && interval_ms_ > 0) {
    if (!SetTimer(owner_, id_, interval_ms_, nullptr)) throw Error(L"Not enough timers available");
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

void Timer::RunHandler(Event event) {
  if (event == Event::Timer) Tick();
}

}  // namespace winui
