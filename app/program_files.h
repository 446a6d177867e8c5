// Where the program's own files are: the executable, the folder beside it
// that holds the note database and the category list, and the database
// password setting in the window's text form.
#pragma once

#include <string>

namespace app {

// The full path of the running executable.
std::wstring ExecutablePath();
// The directory of the running executable, with a trailing backslash.
std::wstring ExecutableDirectory();
// The database file: the executable directory followed by "_.udb".
std::wstring DatabaseFilePath();
// The database password setting as text.
std::wstring DatabasePassword();

}  // namespace app
