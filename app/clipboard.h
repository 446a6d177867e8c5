// The program's clipboard object.
//
// One TClipboard exists, made on first use and freed when the program ends.
// It opens the system clipboard with the application window as owner and
// counts nested openings: only the first really opens, only the last really
// closes. A failed opening raises "Cannot open clipboard" and leaves the
// count at 0, so nothing is left half open.
#pragma once

#include <windows.h>

#include <string>

namespace Unit_Clipbrd {

class TClipboard {
 public:
  TClipboard() = default;
  virtual ~TClipboard();
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  // Empties the system clipboard: open, EmptyClipboard, close.
  virtual void Clear();
  virtual void Close();
  virtual void Open();

  int OpenCount() const { return open_count_; }
  HWND OwnerWindow() const { return owner_window_; }

 private:
  int open_count_ = 0;
  HWND owner_window_ = nullptr;
  bool allocated_window_ = false;  // never needed: the application window always exists
  bool emptied_ = false;           // emptied during the current opening
};

// The one clipboard object, made on its first use.
TClipboard& Clipboard();

// Puts `text` on the clipboard as Unicode text, opened with `owner`, together
// with the formats by which Windows' clipboard history and cloud clipboard
// and clipboard managers know to leave the content out:
// "ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
// "CanUploadToCloudClipboard" and "Clipboard Viewer Ignore", each a DWORD 0.
// False, with the clipboard left as it was, when another program holds it
// open (as an edit field's own copy does, nothing is reported).
bool CopyTextKeptOutOfHistory(HWND owner, const std::wstring& text);

}  // namespace Unit_Clipbrd
