/*
 * Locates the program's own files: the executable path from GetModuleFileNameW, its folder, and
 * the database path and password text taken from the settings.
 */
#include "app/program_files.h"

#include <windows.h>

#include "settings/settings.h"
#include "winui/error.h"

namespace app {

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw winui::Error(L"Cannot find the program's own file");
    // A length equal to the buffer size means the name was cut off, so the buffer doubles (260,
    // 520, 1040 characters) and the call repeats.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ExecutableDirectory() {
  const std::wstring path = ExecutablePath();
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring DatabaseFilePath() { return ExecutableDirectory() + winui::Widen(settings::kDatabaseFileName); }

std::wstring DatabasePassword() { return settings::DatabasePasswordW(); }

}  // namespace app
