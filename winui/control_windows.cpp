// Making the window of each control of a form's description: its window
// class and styles by kind, its place at the form's DPI, its position in
// the tab order, and what it starts with (items, panels, tab sheets). The
// form's own window is made in form.cpp; messages are handled in
// window_procs.cpp.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <climits>

#include "winui/application.h"
#include "winui/form.h"
#include "winui/grid.h"
#include "winui/layout.h"

namespace winui {

namespace {

constexpr UINT_PTR kControlSubclassId = 1;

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

}  // namespace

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
  const wchar_t* window_class = kContainerWindowClass;
  const Bounds b = layout::ScaledBounds(cd.bounds, dpi_);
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
      height = b.height + Scale(layout::kDroppedListHeight);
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
  if (!control.hwnd_) throw Error(L"Cannot create the control " + Widen(cd.name));
  HWND hwnd = control.hwnd_;
  by_handle_[hwnd] = &control;
  SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (cd.kind == Kind::Label) layout::FitLabelToCaption(hwnd);

  if (IsContainer(cd.kind)) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
  } else {
    SetWindowSubclass(hwnd, ControlSubclassProc, kControlSubclassId, reinterpret_cast<DWORD_PTR>(&control));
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
      layout::FitComboBoxHeight(hwnd, b.height);
      break;
    case Kind::StatusBar: {
      layout::SetStatusPanels(hwnd, cd.panels, dpi_);
      for (std::size_t i = 0; i < cd.panels.size(); ++i)
        SendMessageW(hwnd, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(cd.panels[i].text.c_str()));
      break;
    }
    case Kind::DataGrid:
      grid::Attach(control, dpi_);
      break;
    default: break;
  }
}

}  // namespace winui
