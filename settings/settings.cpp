#include "settings/settings.h"

#include <cstdlib>

namespace settings {

std::string DatabasePassword() {
  if (const char* value = std::getenv(kDatabasePasswordVariable)) return value;
  return kDefaultDatabasePassword;
}

}  // namespace settings
