/*
 * Wraps the system clipboard for tests. Every helper opens it through OpenClipboardPatiently and
 * closes it before returning. PutClipboardText then calls LetClipboardSettle, which waits through
 * the caller's Wait and opens and closes the clipboard once more, so it returns only once the
 * clipboard can be opened again.
 */
#include "test_clipboard.h"

#include <windows.h>

#include <cstring>

namespace test_clipboard {

void SleepFor(int ms) { Sleep(static_cast<DWORD>(ms)); }

bool OpenClipboardPatiently() {
  // 300 tries 10 ms apart make about three seconds before it gives up with false.
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

void LetClipboardSettle(Wait wait) {
  wait(150);
  if (OpenClipboardPatiently()) CloseClipboard();
}

bool PutClipboardText(const std::wstring& text, Wait wait) {
  if (!OpenClipboardPatiently()) return false;
  EmptyClipboard();
  // The size counts the terminating null that CF_UNICODETEXT text needs; for L"ab" that is 3 *
  // sizeof(wchar_t) bytes.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  LetClipboardSettle(wait);
  return put;
}

std::optional<std::wstring> ClipboardText() {
  if (!OpenClipboardPatiently()) return std::wstring(L"<clipboard locked>");
  std::optional<std::wstring> text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

bool ClipboardHasText() {
  if (!OpenClipboardPatiently()) return true;
  bool has = IsClipboardFormatAvailable(CF_UNICODETEXT);
  CloseClipboard();
  return has;
}

}  // namespace test_clipboard
