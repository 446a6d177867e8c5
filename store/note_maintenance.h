// Upkeep of the notes database file as a whole.
#pragma once

#include <string>

namespace store {

// Compacts the notes database at `path` (UTF-8) in place with the engine's
// compaction: a compacted copy is written beside the file, checked, and only
// then renamed over it in one step, so a failure at any point leaves the file
// as it was and no copy behind; nothing goes through the temporary folder.
// The file must not be open in this program (close the connection first).
// Throws the engine's errors (wrong password, file locked or read-only, disk
// full, damage).
void compactNotesDatabase(const std::string& path, const std::string& password);

}  // namespace store
