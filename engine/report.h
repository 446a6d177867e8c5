// What the engine tells its callers besides errors: the faults of the
// structure check (engine/check.h) and the outcome of a compaction or a
// repair (engine/compact/compact.h). Part of the engine's public face: database.h
// includes it.
//
// Invariants:
//  - A RepairReport exists only when the structure check found faults
//    (damage or derived data to rebuild); a compaction of a sound file, one
//    with notes only included, has none and keeps no copy of the original.
//  - Every row or value a repair could not carry over is in `unread`, by
//    table, page and slot (a page whose rows are all lost: page alone),
//    with what the file still says of the row (its values that still read,
//    the key its primary key holds for it); nothing else was left out, apart
//    from the `staleRows` (rows naming objects that no longer exist, see
//    compact.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/value.h"

namespace jet {

// What a finding of the structure check is, and so what the check and a
// compaction do about it. The kind of every finding is decided by one table,
// kindOf(); engine/compact/compact.h says which findings are which and why.
enum class FindingKind : uint8_t {
  // Bytes that cannot be trusted: a repair keeps the original first and may
  // lose what they hide (it says what).
  Damage,
  // Derived data to rebuild (an index, a usage map, a free-space field): a
  // repair rebuilds it from the rows without loss, and still keeps the
  // original, since something wrote wrong bytes.
  Rebuild,
  // What sound Jet writers leave: a note, never a fault (the check exits 0),
  // mended by every compaction in passing, with no repair and no copy kept.
  Note,
};

// Every finding the structure check makes, by what it is about.
enum class Finding : uint8_t {
  // Damage.
  Header,              // the header page, page 1, a file with no page
  PageShared,          // a page used in two roles
  MapUnreadable,       // a usage map row that does not read, or a bitmap page it cannot own (usage_map.h)
  Definition,          // a table definition that does not read or contradicts itself
  Catalog,             // the catalog's own columns
  Slots,               // a data page's row offset table or row flags
  Row,                 // a row that does not decode
  MovedRow,            // a moved row nothing leads to, an overflow pointer leading nowhere
  LongValue,           // a long value whose chain does not read whole
  IndexUnrebuildable,  // an index with keys the engine cannot encode
  LostRows,            // rows the row count, an index or a usage map lists, on a page that no longer holds them
  Journal,             // a journal that could not be applied, or damage that stops an ordinary open
  // Derived data to rebuild.
  Index,       // an index whose keys the engine rebuilds from the rows
  IndexEntry,  // an index entry for no live row, or a second one for a row
  TableMap,    // a table's usage map listing a wrong page or missing one; any map of it listing pages past the end
  FreeSpace,   // the free-space field of a data page
  GlobalMap,   // a page in use marked free
  // What sound Jet writers leave.
  RowCount,  // a stored row count that differs from the live rows
};

constexpr FindingKind kindOf(Finding finding) {
  switch (finding) {
    case Finding::Index:
    case Finding::IndexEntry:
    case Finding::TableMap:
    case Finding::FreeSpace:
    case Finding::GlobalMap: return FindingKind::Rebuild;
    case Finding::RowCount: return FindingKind::Note;
    default: return FindingKind::Damage;
  }
}

struct CheckFault {
  Finding finding = Finding::Row;
  std::string text;
  FindingKind kind() const { return kindOf(finding); }
  bool note() const { return kind() == FindingKind::Note; }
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
  std::optional<uint16_t> slot;  // none: the whole page could not be read (its rows are lost)
  std::string column;            // empty: the whole row
  std::string reason;
  // The rows lost here as far as the file still names them: for a row or
  // one of its long values, that row; for a whole page, one for each entry
  // of the table's primary key that points into the page (none when no
  // entry does, or the table has no primary key whose keys decode).
  std::vector<KnownRow> known;
  std::string describe() const;  // "table "data" page 7 slot 3 column "备注": reason"
};

// A page a table's usage map lists whose rows can no longer be read, by the
// rule of engine/table_scan.h (lostDataPages()).
struct LostPage {
  uint32_t page = 0;
  uint64_t indexEntries = 0;  // entries of the table's indexes that name rows on it
  std::string why;            // "it lies beyond the end of the file", ...
  // "page 20 (it is a page of type 0, not a data page): 63 index entries name rows on it"
  std::string describe() const;
};

struct RepairReport {
  std::vector<CheckFault> faults;                               // what the check found in the original, notes left out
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
