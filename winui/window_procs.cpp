// The window procedures of the toolkit's windows: the form's, its
// containers' (panels, group boxes, tab sheets), the one every other control
// is subclassed with, and the application window's. They turn messages into
// events (Form::HandleChildMessage), paint the containers, and keep the
// focus, the timers and the DPI of a form. No exception leaves them: each
// event runs inside Application::Guard.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "winui/application.h"
#include "winui/form.h"
#include "winui/grid.h"

namespace winui {

namespace {

COLORREF ColourValue(Colour colour) {
  switch (colour) {
    case Colour::Blue: return RGB(0, 0, 255);
    case Colour::Red: return RGB(255, 0, 0);
    case Colour::Green: return RGB(0, 128, 0);
    case Colour::WindowText: break;
  }
  return GetSysColor(COLOR_WINDOWTEXT);
}

}  // namespace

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
    case WM_PAINT:
      if (desc_.kind == Kind::DataGrid) {
        grid::BeforePaint(*this);
        m.result = DefSubclassProc(hwnd_, m.msg, m.wparam, m.lparam);
        grid::AfterPaint(*this);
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

LRESULT CALLBACK ControlSubclassProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                     DWORD_PTR data) {
  auto* control = reinterpret_cast<Control*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, ControlSubclassProc, id);
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }
  Message m{message, wparam, lparam, 0};
  Application::Guard([&] { control->window_proc_(m); });
  return m.result;
}

LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // A close request for the taskbar button is one for the main window.
      if (Form* form = Application::MainForm()) Application::Guard([form] { form->Close(); });
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      // The application window is never drawn; its focus belongs to the main form.
      if (Form* form = Application::MainForm(); form && IsWindowVisible(form->Handle())) {
        SetFocus(form->Handle());
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace winui
