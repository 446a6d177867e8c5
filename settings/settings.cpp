#include "settings/settings.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace settings {

#ifdef _WIN32

// The environment in its UTF-16 form: the narrow form is in the ANSI code
// page and would turn a character outside it into '?', so a password with
// such a character would never match.
std::wstring DatabasePasswordW() {
  const std::string_view ascii_name = kDatabasePasswordVariable;
  const std::wstring name(ascii_name.begin(), ascii_name.end());
  if (const wchar_t* value = _wgetenv(name.c_str())) return value;
  const std::string_view fallback = kDefaultDatabasePassword;
  return std::wstring(fallback.begin(), fallback.end());
}

std::string DatabasePassword() {
  const std::wstring wide = DatabasePasswordW();
  const wchar_t* value = wide.c_str();
  const int length = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);  // the terminating zero
  return utf8;
}

#else

std::string DatabasePassword() {
  if (const char* value = std::getenv(kDatabasePasswordVariable)) return value;
  return kDefaultDatabasePassword;
}

#endif

}  // namespace settings
