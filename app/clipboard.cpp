#include "app/clipboard.h"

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

TClipboard& Clipboard() {
  static std::unique_ptr<TClipboard> clipboard;
  if (!clipboard) clipboard = std::make_unique<TClipboard>();
  return *clipboard;
}

}  // namespace Unit_Clipbrd
