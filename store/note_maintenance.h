// Upkeep of the notes database file as a whole, and the notes a repair of it
// loses, named as a user knows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/report.h"

namespace store {

// Compacts the notes database at `path` (UTF-8) in place with the engine's
// compaction (jet::Database::compact()): one journaled transaction under the
// file's write lock, so a failure or a crash at any point leaves the file as
// it was. A sound file is first kept as a copy beside it (store/backups.h;
// BackupError, and no compaction, when that fails); nothing is written to
// the temporary folder. A damaged file is repaired instead, its original
// kept beside it (engine/compact/compact.h); the result's `repair` says so.
// The file must not be open in this program (close the connection first).
// Throws the engine's errors (wrong password, file locked or read-only, disk
// full, damage that leaves nothing to repair from).
jet::CompactResult compactNotesDatabase(const std::string& path, const std::string& password);

// A note that a repair could not carry over whole, named as far as the file
// still says: by 编号 and 标题 when they still read, by its page when
// nothing of it is left.
struct LostNote {
  std::optional<int64_t> number;        // 编号
  std::optional<std::u16string> title;  // 标题
  std::string field;                    // the column lost (备注), empty: the whole note
  uint32_t page = 0;                    // where it lay
  std::optional<uint16_t> slot;         // none: a page that does not read, and no note of it is known
  std::string reason;                   // the engine's words for what is wrong
};

// The notes `row` costs when it is a row (or a page) of the notes table:
// one per note the file still names, or one naming only the place when it
// names none. Empty for a row of any other table: that is no note.
std::vector<LostNote> lostNotes(const jet::UnreadRow& row);

// One line for the command line: `note 360 "工商银行-359": remark could not
// be read (page 46 slot 10: why)`, `note 201 could not be read (...)`, `a
// note on page 46 could not be read (...)`.
std::string describe(const LostNote& note);

// One line per loss of `unread`, for the command line: each note lost as
// describe() says it, a row of any other table by its place
// (jet::UnreadRow::describe()).
std::vector<std::string> describeLosses(const std::vector<jet::UnreadRow>& unread);

}  // namespace store
