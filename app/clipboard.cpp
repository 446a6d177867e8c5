#include "app/clipboard.h"

#include <cstring>
#include <memory>

#include "app/texts.h"
#include "winui/application.h"
#include "winui/error.h"

namespace Unit_Clipbrd {

TClipboard::~TClipboard() {
  if (open_count_ > 0) CloseClipboard();
}

void TClipboard::Open() {
  if (open_count_ == 0) {
    HWND owner = winui::Application::Handle();
    if (!OpenClipboard(owner)) throw winui::Error(texts::kCannotOpenClipboard);
    owner_window_ = owner;
    emptied_ = false;
  }
  ++open_count_;
}

void TClipboard::Close() {
  if (open_count_ == 0) return;
  if (--open_count_ == 0) {
    CloseClipboard();
    owner_window_ = nullptr;
  }
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  emptied_ = true;
  Close();
}

namespace {

// A remark is where users keep their passwords: content carrying any of
// these is kept out of the clipboard history (Win+V), away from the cloud
// clipboard, and out of the clipboard managers' own histories.
constexpr const wchar_t* kKeptOutOfHistoryFormats[] = {
    L"ExcludeClipboardContentFromMonitorProcessing",  // any data
    L"CanIncludeInClipboardHistory",                  // DWORD 0: no
    L"CanUploadToCloudClipboard",                     // DWORD 0: no
    L"Clipboard Viewer Ignore",                       // any data
};

// Hands `size` bytes to the clipboard as `format`; the clipboard owns them
// once it took them.
void PutOnClipboard(UINT format, const void* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return;
  memcpy(GlobalLock(memory), data, size);
  GlobalUnlock(memory);
  if (!SetClipboardData(format, memory)) GlobalFree(memory);
}

}  // namespace

bool CopyTextKeptOutOfHistory(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  const DWORD no = 0;
  for (const wchar_t* name : kKeptOutOfHistoryFormats) {
    if (UINT format = RegisterClipboardFormatW(name)) PutOnClipboard(format, &no, sizeof no);
  }
  PutOnClipboard(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  CloseClipboard();
  return true;
}

TClipboard& Clipboard() {
  static std::unique_ptr<TClipboard> clipboard;
  if (!clipboard) clipboard = std::make_unique<TClipboard>();
  return *clipboard;
}

}  // namespace Unit_Clipbrd
