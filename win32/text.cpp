/*
 * Converts text between UTF-16 and either UTF-8 or the ANSI code page with the two-pass Win32
 * conversion calls, measures and cuts text by its ANSI byte length, and turns an error code into
 * trimmed system text. Decode and Encode do the conversions, and CutToAnsiBytes calls Encode once
 * per character.
 */
#include "win32/text.h"

#include <windows.h>

#include <cwchar>

namespace win32 {

namespace {

std::wstring Decode(std::string_view bytes, UINT code_page) {
  // An empty input returns at once, because the conversion calls fail on a length of zero.
  if (bytes.empty()) return {};
  // The first call only measures. If it fails it returns 0, and the result below is then empty.
  int length = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), length);
  return out;
}

std::string Encode(std::wstring_view text, UINT code_page) {
  if (text.empty()) return {};
  // Same two passes as Decode: measure, then fill a string of exactly that many bytes.
  int length = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

}  // namespace

std::wstring Widen(std::string_view utf8) { return Decode(utf8, CP_UTF8); }

std::wstring FromAnsi(std::string_view bytes) { return Decode(bytes, CP_ACP); }

std::string ToAnsi(std::wstring_view text) { return Encode(text, CP_ACP); }

std::string ToUtf8(std::wstring_view text) { return Encode(text, CP_UTF8); }

std::wstring CutToAnsiBytes(std::wstring_view text, std::size_t max_bytes) {
  // Measured character by character (surrogate pairs kept together), so the
  // cut never falls inside a character.
  std::size_t used = 0;
  std::size_t kept = 0;
  while (kept < text.size()) {
    // A high surrogate at the very end has no partner and is measured alone.
    std::size_t step = (IS_HIGH_SURROGATE(text[kept]) && kept + 1 < text.size()) ? 2 : 1;
    std::size_t bytes = Encode(text.substr(kept, step), CP_ACP).size();
    // For example, with a double-byte code page and max_bytes 3, "a" uses 1 and a two-byte
    // character brings it to 3; a further one-byte letter would make 4, so the loop stops there.
    if (used + bytes > max_bytes) break;
    used += bytes;
    kept += step;
  }
  return std::wstring(text.substr(0, kept));
}

std::wstring SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // If FormatMessageW fails, buffer stays null and length 0, so text starts empty and the number
  // fallback below applies.
  std::wstring text(buffer ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.' || text.back() == L'\x3002')) text.pop_back();
  if (text.empty()) {
    wchar_t number[32];
    // For example, code 5 with no system text gives "System error 0x00000005".
    swprintf(number, 32, L"System error 0x%08lX", code);
    text = number;
  }
  return text;
}

}  // namespace win32
