#include "settings/settings.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace settings {

#ifdef _WIN32

// The environment in its UTF-16 form: the narrow form is in the ANSI code
// page and would turn a character outside it into '?', so a password with
// such a character would never match.
std::string DatabasePassword() {
  const std::string_view ascii_name = kDatabasePasswordVariable;
  const std::wstring name(ascii_name.begin(), ascii_name.end());
  const wchar_t* value = _wgetenv(name.c_str());
  if (!value) return kDefaultDatabasePassword;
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
