#include "store/note_maintenance.h"

#include "engine/compact.h"

namespace store {

void compactNotesDatabase(const std::string& path, const std::string& password) {
  jet::compactDatabase(jet::Vfs::platform(), path, password);
}

}  // namespace store
