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
// UTF-8; on Windows read from the UTF-16 environment, so any character survives.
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

// Hosts of the publisher's download page and home page (desktop/web_links.h
// adds the fixed path, query and version). They stay under the reserved
// top-level domain .example, so no click ever reaches somebody's real site.
inline constexpr const char* kDownloadPageHost = "www.zembrook.example";
inline constexpr const char* kHomePageHost = "www.zembrook.example";

}  // namespace settings
