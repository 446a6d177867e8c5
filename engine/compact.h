// Compaction: the database rewritten into a fresh file with no free space,
// which then takes the original's place atomically (Database::compact()).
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

#include <optional>
#include <string>

#include "engine/database.h"

namespace jet {

class Pager;

// Opens the database at `path` for writing and compacts it. Throws
// WrongPasswordError and what Database::compact() throws.
CompactResult compactDatabase(Vfs& vfs, const std::string& path, const std::optional<std::string>& password);

// Where the copy is written while compaction runs.
std::string compactionCopyPath(const std::string& path);

// Writes, syncs and checks the compacted copy of `table` of `source` (whose
// header gives the password and creation date) at `copy`. The caller holds
// the source's write lock and removes the copy if this throws.
CompactResult writeCompactedCopy(Vfs& vfs, Pager& source, const Header& header, const TableDef& table,
                                 const std::string& copy);

}  // namespace jet
