// One control of a form: its description, its window, the handlers bound to
// its events and the window procedure its messages go through.
//
// Invariants:
//  - A control lives as long as its form; its description outlives both.
//  - Handle() is the control's window once the form has made it (the form's
//    control windows: control_windows.cpp); messages reach WindowProc() from
//    then on (window_procs.cpp).
//  - A label is as large as its caption drawn in the form's font: changing
//    its text sizes it again.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "winui/component.h"
#include "winui/description.h"

namespace winui {

class Form;

// One window message on its way through a control's window procedure; the
// procedure leaves its answer in `result`.
struct Message {
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  LRESULT result = 0;
};

// A control's window procedure. A replacement usually keeps the one it
// replaced and passes on the messages it does not handle itself.
using WindowProcedure = std::function<void(Message&)>;

// What a toolkit module keeps for one control (the grid its columns and rows).
struct ControlData {
  virtual ~ControlData() = default;
};

LRESULT CALLBACK ControlSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

class Control : public Component {
 public:
  Control(Form& form, const ControlDesc& desc, Control* parent);
  ~Control() override;

  Form& Owner() const { return form_; }
  const ControlDesc& Description() const { return desc_; }
  Kind GetKind() const { return desc_.kind; }
  Control* Parent() const { return parent_; }
  HWND Handle() const { return hwnd_; }

  std::wstring Text() const;
  void SetText(const std::wstring& text);

  const Handler& HandlerFor(Event event) const;
  void Bind(Event event, Handler handler) { handlers_[event] = std::move(handler); }
  void RunHandler(Event event) override;

  // The procedure every message of the control goes through, and its
  // replacement. At first it is the control's own: the toolkit's handling,
  // then the system's. A replaced procedure runs guarded: an error it raises
  // is reported and the message counts as handled with result 0.
  const WindowProcedure& WindowProc() const { return window_proc_; }
  void SetWindowProc(WindowProcedure procedure) { window_proc_ = std::move(procedure); }

  ControlData* Data() const { return data_.get(); }
  void SetData(std::unique_ptr<ControlData> data) { data_ = std::move(data); }

 private:
  friend class Form;
  friend LRESULT CALLBACK ControlSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  void OwnWindowProc(Message& message);
  Form& form_;
  const ControlDesc& desc_;
  Control* parent_;
  HWND hwnd_ = nullptr;
  std::map<Event, Handler> handlers_;
  WindowProcedure window_proc_;
  std::unique_ptr<ControlData> data_;
};

}  // namespace winui
