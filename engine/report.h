// What the engine tells its callers besides errors: the faults of the
// structure check (engine/check.h) and the outcome of a compaction or a
// repair (engine/compact.h). Part of the engine's public face: database.h
// includes it.
//
// Invariants:
//  - A RepairReport exists only when the structure check found faults; a
//    compaction of a sound file has none and keeps no copy of the original.
//  - Every row or value a repair could not carry over is in `unread`, by
//    table, page and slot, with what the file still says of the row (its
//    values that still read, the key its primary key holds for it);
//    nothing else was left out, apart from the `staleRows` (rows naming
//    objects that no longer exist, see compact.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/value.h"

namespace jet {

struct CheckFault {
  std::string text;
  bool lossless = false;  // a repair mends it without losing anything
};

// What the file still says of a row that could not be read: its slot, and
// the values of its columns that still read, by column name (long values
// aside). They come from whatever of the row still decodes (all of it but
// a long value, or its fixed-length columns alone) and from the key its
// table's primary key holds for the slot; where the two disagree the row's
// bytes are not the row's, and the key alone counts. Empty when nothing is
// left.
struct KnownRow {
  uint16_t slot = 0;
  std::vector<std::pair<std::string, Value>> values;
  // The value of column `name`, nullptr when it is not known.
  const Value* value(const std::string& name) const;
};

// A row, or one long value of a row, that a repair could not read.
struct UnreadRow {
  std::string table;
  uint32_t page = 0;
  std::optional<uint16_t> slot;  // none: the whole page could not be read
  std::string column;            // empty: the whole row
  std::string reason;
  // The rows lost here as far as the file still names them: for a row or
  // one of its long values, that row; for a whole page, one for each entry
  // of the table's primary key that points into the page (none when no
  // entry does, or the table has no primary key whose keys decode).
  std::vector<KnownRow> known;
  std::string describe() const;  // "table "data" page 7 slot 3 column "备注": reason"
};

struct RepairReport {
  std::vector<CheckFault> faults;  // what the check found in the original
  std::vector<std::pair<std::string, uint64_t>> rowsRecovered;  // per table, catalog order
  std::vector<UnreadRow> unread;
  std::string keptOriginal;  // where the original was kept, byte for byte
  bool lossless() const { return unread.empty(); }
};

// What a repair of a damaged file would do, foreseen without writing
// anything (jet::forecastRepair, Database::forecastRepair).
struct RepairForecast {
  std::vector<UnreadRow> unread;  // what it would leave out, as RepairReport::unread
  std::string refusal;            // not empty: it would refuse, leaving the file unchanged, for this reason
};

struct CompactResult {
  uint64_t bytesBefore = 0;
  uint64_t bytesAfter = 0;
  uint64_t rows = 0;    // live rows of the user tables
  uint64_t tables = 0;  // tables carried over, system tables included
  // Navigation-pane rows that named objects which no longer exist, left
  // out so that a renumbered table never takes their id.
  uint64_t staleRows = 0;
  std::optional<RepairReport> repair;  // set when the file had faults
};

}  // namespace jet
