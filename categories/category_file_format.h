// The bytes of the category file "class.dat" and the entries they hold.
//
// The file is plain text in the system's ANSI code page: no byte-order mark,
// no header, no count, no escaping; one entry per line.
//  - Writing puts CR LF after every entry, the last one included; no entries
//    give no bytes at all.
//  - Reading ends an entry at CR LF, at a lone CR or at a lone LF (so LF CR
//    is two line ends with an empty entry between them). A last entry without
//    a line end is still an entry; a line end at the very end adds none. The
//    first NUL byte ends the text. Blank lines are empty entries; nothing is
//    trimmed and duplicates stay.
// Splitting happens on the bytes, before the code-page conversion: in the
// ANSI code pages CR, LF and NUL never occur inside a double-byte character.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace categories {

// Turns one entry's bytes into text and back. The program converts with the
// system's ANSI code page; the format itself does not depend on which.
struct AnsiCodec {
  std::function<std::wstring(std::string_view)> decode;
  std::function<std::string(std::wstring_view)> encode;
};

std::vector<std::wstring> ParseCategoryFile(std::string_view bytes, const AnsiCodec& codec);
std::string FormatCategoryFile(std::span<const std::wstring> entries, const AnsiCodec& codec);

}  // namespace categories
