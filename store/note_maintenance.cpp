#include "store/note_maintenance.h"

#include "engine/database.h"

namespace store {

void compactNotesDatabase(const std::string& path, const std::string& password) {
  jet::Database::openForWriting(path, password).compact();
}

}  // namespace store
