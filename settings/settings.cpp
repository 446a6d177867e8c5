#include "settings/settings.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace settings {

std::string DatabasePassword() {
  if (const char* value = std::getenv(kDatabasePasswordVariable)) return value;
  return kDefaultDatabasePassword;
}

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
#endif

}  // namespace settings
