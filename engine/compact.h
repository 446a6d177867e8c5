// Compaction: the database rewritten into a fresh file with no free space,
// which then takes the original's place atomically.
//
// Invariants:
//  - The copy holds the same table definition, the same rows with the same
//    record numbers, the same auto-number position, password and creation
//    date; its pages are filled in record order and its indexes built packed.
//  - The copy is written beside the original (same folder, so the final
//    replace is a rename), synced and checked (engine check) before it
//    replaces the original. Until then the original is untouched; on any
//    failure the copy, which holds every note and the password, is removed.
//  - The original is held for writing throughout, so nobody changes it
//    between reading and replacing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/vfs.h"

namespace jet {

struct CompactResult {
  uint64_t bytesBefore = 0;
  uint64_t bytesAfter = 0;
  uint64_t rows = 0;
};

// Compacts the database at `path`, which must hold exactly one user table.
// Throws WrongPasswordError, IoError (locked, read-only, disk full),
// FormatError, or std::runtime_error naming what cannot be carried over.
CompactResult compactDatabase(Vfs& vfs, const std::string& path, const std::optional<std::string>& password);

// Where the copy is written while compaction runs.
std::string compactionCopyPath(const std::string& path);

}  // namespace jet
