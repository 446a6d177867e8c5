// Upkeep of the notes database file as a whole.
#pragma once

#include <string>

#include "engine/report.h"

namespace store {

// Compacts the notes database at `path` (UTF-8) in place with the engine's
// compaction (jet::Database::compact()): one journaled transaction under the
// file's write lock, so a failure or a crash at any point leaves the file as
// it was; no copy is written anywhere, the temporary folder included.
// A damaged file is repaired instead, its original kept beside it
// (engine/compact.h); the result's `repair` says so.
// The file must not be open in this program (close the connection first).
// Throws the engine's errors (wrong password, file locked or read-only, disk
// full, damage that leaves nothing to repair from).
jet::CompactResult compactNotesDatabase(const std::string& path, const std::string& password);

}  // namespace store
