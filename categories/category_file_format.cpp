/*
 * Splits the bytes into entries at each line end before decoding. Formats by encoding each entry
 * with the caller's codec and appending CR LF.
 */
#include "categories/category_file_format.h"

namespace categories {

std::vector<std::wstring> ParseCategoryFile(std::string_view bytes, const AnsiCodec& codec) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::vector<std::wstring> entries;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    entries.push_back(codec.decode(bytes.substr(start, end - start)));
    start = end;
    // This takes an optional CR, then an optional LF, so "a\r\nb" gives a and b. LF CR instead
    // leaves the CR to end an empty entry.
    if (start < bytes.size() && bytes[start] == '\r') ++start;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return entries;
}

std::string FormatCategoryFile(std::span<const std::wstring> entries, const AnsiCodec& codec) {
  std::string bytes;
  for (const std::wstring& entry : entries) {
    bytes += codec.encode(entry);
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace categories
