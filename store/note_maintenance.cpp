#include "store/note_maintenance.h"

#include "engine/database.h"

namespace store {

jet::CompactResult compactNotesDatabase(const std::string& path, const std::string& password) {
  return jet::Database::openForWriting(path, password).compact();
}

}  // namespace store
