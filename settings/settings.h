// Every value of the implementer's choosing lives here, in one place: the
// database password setting, the publisher's contact numbers and addresses.
// Nothing else in the program spells these values.
#pragma once

#include <string>

namespace settings {

// Password of the note database. The program never shows, logs or stores it.
// The default is what shipped databases carry; the environment variable
// NOTABIX_DB_PASSWORD replaces it (for a user who changed the password of the
// file, and for tests), since the program has no configuration file of its own.
std::string DatabasePassword();
#ifdef _WIN32
// The same in the system's own wide form: the narrow one is in the ANSI code
// page, which turns characters it lacks into '?'. For the program and the
// Windows build of the tools.
std::wstring DatabasePasswordW();
#endif
inline constexpr const char* kDefaultDatabasePassword = "kvr.5190.qtz";
inline constexpr const char* kDatabasePasswordVariable = "NOTABIX_DB_PASSWORD";

// File names beside the executable.
inline constexpr const char* kDatabaseFileName = "_.udb";
inline constexpr const char* kCategoryFileName = "class.dat";

// The publisher's support QQ group (status bar) and customer-service QQ
// account (start-up failure text).
inline constexpr const char* kSupportGroupNumber = "40112358";
inline constexpr const char* kCustomerServiceNumber = "80012345";

// The publisher's pages, opened with the version text appended.
inline constexpr const char* kDownloadPageUrl = "https://www.zembrook.example/download/?ver=";
inline constexpr const char* kHomePageUrl = "https://www.zembrook.example/?ver=";

}  // namespace settings
