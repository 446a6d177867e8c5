#include "settings/settings.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace settings {

#ifdef _WIN32

std::wstring DatabasePasswordW() {
  // Straight from the process's environment block: _wgetenv may build its
  // copy from the narrow environment, through the code page. Both names are
  // ASCII, so widening them byte by byte is exact.
  const std::string narrowName = kDatabasePasswordVariable, fallback = kDefaultDatabasePassword;
  const std::wstring name(narrowName.begin(), narrowName.end());
  std::wstring value(GetEnvironmentVariableW(name.c_str(), nullptr, 0), L'\0');
  if (value.empty()) return std::wstring(fallback.begin(), fallback.end());
  for (;;) {  // until the value fits, should it grow meanwhile
    DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    bool fits = length < value.size();
    value.resize(length);
    if (fits) return value;
  }
}

// The environment in its UTF-16 form: the narrow form is in the ANSI code
// page and would turn a character outside it into '?', so a password with
// such a character would never match.
std::string DatabasePassword() {
  const std::wstring value = DatabasePasswordW();
  if (value.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}

#else

std::string DatabasePassword() {
  if (const char* value = std::getenv(kDatabasePasswordVariable)) return value;
  return kDefaultDatabasePassword;
}

#endif

}  // namespace settings
