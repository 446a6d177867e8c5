// Text at the Win32 edge, for every Windows layer of the program: UTF-8
// (the engine's and the settings' text) to and from UTF-16 (the system's),
// the ANSI code page's byte measure, and the system's own words for an error
// code. Nothing here knows a window.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

std::wstring Widen(std::string_view utf8);
std::string ToUtf8(std::wstring_view text);
// Bytes in the system's ANSI code page (936 for Simplified Chinese) to and
// from UTF-16.
std::wstring FromAnsi(std::string_view bytes);
std::string ToAnsi(std::wstring_view text);

// `text` in the system's ANSI code page, cut to at most `max_bytes` bytes
// without splitting a double-byte character, and back to UTF-16. The shell's
// tooltip and balloon fields are measured in ANSI bytes.
std::wstring CutToAnsiBytes(std::wstring_view text, std::size_t max_bytes);

// The system's own text for a Win32 error code or an HRESULT, without the
// line end and closing full stop the system puts after it (the error report
// adds its own). Never empty: an unknown code gives its number.
std::wstring SystemErrorText(unsigned long code);

}  // namespace win32
