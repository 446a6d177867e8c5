// The plan of a compaction (engine/compact/compact.h), made from the original file
// alone: what every page is, which pages stay and the number each takes,
// what every table holds and every index lists; and the two steps that use
// it, the rewrite (compact_write.cpp) and the check of its rows
// (compact_verify.cpp).
//
// Making the plan reads every structure the rewrite will touch. A
// compaction (Mode::Compact, a file the check found sound) refuses
// (CompactError) whatever it could not carry over faithfully: a page used in
// two roles, an index whose entries do not match the rows one to one, a
// moved row nothing points at, a long value that does not resolve, an
// object id inside an index key that cannot be re-encoded. A repair
// (Mode::Repair) instead leaves out the rows and values it cannot read,
// lists them (unread()), and builds every index it can from the rows; it
// refuses only what it cannot rebuild (compact.h).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/index_tree.h"
#include "engine/page_source.h"
#include "engine/pager/pager.h"
#include "engine/report.h"
#include "engine/row.h"
#include "engine/row_pointer.h"
#include "engine/tabledef.h"
#include "engine/usage_map.h"

namespace jet::compaction {

inline constexpr uint32_t kDropped = std::numeric_limits<uint32_t>::max();

// What a page of the original is. Index pages are not kept: every index is
// written afresh after the kept pages.
enum class Role : uint8_t {
  Unused,
  Header,
  GlobalMap,   // page 1: the global usage map
  MapHolder,   // a data page holding usage-map rows
  MapPage,     // a bitmap page (type 5) of a reference usage map
  Definition,  // a page of a table definition
  Data,        // a data page of a table with at least one row that stays
  LongValue,   // a long-value page with at least one part a row reaches
  Index,       // a page of an index tree
};

// Parts of long values on a long-value page, by slot.
enum class Part : uint8_t {
  None,     // reached by no live row: emptied
  Whole,    // the whole value, no link
  Chained,  // a link to the next part (4 bytes), then data
};

// One usage-map row and what it lists.
struct MapPlan : UsageMap {
  enum class Lists : uint8_t { TableData, TableFreeSpace, LongValues, IndexPages, FreePages };
  RowPointer where;      // the map row (original numbers)
  Lists lists = Lists::TableData;
  size_t table = 0;      // position in Plan::tables (not for FreePages)
  size_t realIndex = 0;  // IndexPages only
};

// Where an index key holds a fixed-width value: enough to find and re-encode
// object ids inside keys.
struct KeySegment {
  size_t width = 0;  // payload bytes after the flag byte
  bool ascending = true;
  bool objectId = false;
};

struct IndexPlan {
  std::vector<IndexEntry> entries;  // as read: key bytes, original row pointers
  std::vector<KeySegment> segments;  // up to the last object-id column; empty if none
};

struct TablePlan {
  std::string name;
  bool user = false;  // a user table, not a system one
  TableDef def;       // as read from the original
  std::vector<size_t> objectIdColumns;  // positions in def.columns
  uint64_t liveRows = 0;
  uint32_t highestAutoNumber = 0;  // of the rows carried over
  std::vector<uint32_t> dataPages;  // kept data pages, ascending
  size_t dataMap = 0;               // position of its data usage map in Plan::maps
  std::vector<IndexPlan> indexes;  // by real index
};

enum class Mode : uint8_t { Compact, Repair };

// Calls `visit` for every live row of `table` on `dataPages` (pages of
// other tables are passed over), in the order readers see them: slots in
// page order, a moved row at its pointer's slot.
void scanTable(Pager& pager, PageSource& pages, const TableDef& table, const std::vector<uint32_t>& dataPages,
               const std::function<void(const RowView&)>& visit);

class Plan {
 public:
  // Reads the original through `source` (never written). Throws CompactError
  // or FormatError.
  Plan(Pager& source, Mode mode);

  bool repairing() const { return repair_; }
  // Slots written as deleted: rows a repair could not read, stale rows.
  bool dropped(uint32_t page, uint16_t slot) const { return dropped_.count(RowLocation::packed(page, slot)) != 0; }
  // Long-value columns (positions) of the row stored at page/slot that a
  // repair could not read and writes as null; nullptr when none.
  const std::vector<size_t>* nulled(uint32_t page, uint16_t slot) const;
  const std::vector<UnreadRow>& unread() const { return unread_; }
  // Slots flagged as moved rows that a repair found to be live rows (an
  // index entry names them): written with the flag cleared.
  bool relived(uint32_t page, uint16_t slot) const { return relive_.count(RowLocation::packed(page, slot)) != 0; }
  uint64_t staleRows() const { return staleRows_; }
  // The rows of table `t` that are carried over, as the compacted file will
  // show them (kept data pages ascending, slots in order, moved rows at
  // their pointer), with the columns written as null.
  void scanKept(size_t t, PageSource& pages,
                const std::function<void(const RowView&, const std::vector<size_t>* nulled)>& visit) const;

  // Kept pages in their original order; kept()[n] becomes page n.
  const std::vector<uint32_t>& kept() const { return kept_; }
  Role role(uint32_t page) const { return roles_[page]; }
  // The new number of a kept page; CompactError for one that is not kept.
  uint32_t newNumber(uint32_t page, const char* what) const;
  // Kept pages below `page`: where a page numbered `page` would land.
  uint32_t rank(uint32_t page) const;
  // The table a data page belongs to (position in tables()).
  size_t dataOwner(uint32_t page) const { return dataOwner_.at(page); }
  Part part(uint32_t page, uint16_t slot) const;
  // An object id with a table's definition page replaced by its new page;
  // any other id unchanged.
  uint32_t objectId(uint32_t id) const;
  bool isTableId(uint32_t id) const { return tableByPage_.count(id) != 0; }

  const std::vector<TablePlan>& tables() const { return tables_; }
  const std::vector<MapPlan>& maps() const { return maps_; }
  // The global usage map (page 1, row 0): it lists free pages.
  const MapPlan& freePageMap() const { return freePages_; }

 private:
  void claim(uint32_t page, Role role, size_t table, const std::string& what);
  // A row (or value, or page) that cannot be carried over: CompactError in a
  // compaction, one more unread entry in a repair.
  void lose(size_t t, uint32_t page, std::optional<uint16_t> slot, const std::string& column,
            const std::string& reason);
  void drop(uint64_t identity, uint64_t stored);
  // Fills in what the file still says of every unread row (UnreadRow::known).
  void traceUnread();
  std::vector<std::pair<size_t, Value>> readableRow(size_t t, uint32_t page, uint16_t slot) const;
  std::map<uint64_t, std::vector<std::pair<size_t, Value>>> primaryKeyRows(size_t t) const;
  void findOwnedPages();
  std::vector<uint32_t> candidatePages(size_t t);
  MapPlan readMap(RowPointer where, MapPlan::Lists lists, size_t table, size_t realIndex,
                  const std::string& what);
  void readFreePageMap();
  void readCatalog();
  void planStructures(size_t t);
  void planTable(size_t t);
  void planRows(size_t t, const std::vector<uint32_t>& dataPages,
                std::vector<std::unordered_set<uint64_t>>& nullKeyRows, std::unordered_set<uint64_t>& live,
                std::vector<std::vector<IndexEntry>>& rebuilt);
  void recoverRow(size_t t, const RowView& row, uint64_t identity, uint64_t stored,
                  std::vector<std::unordered_set<uint64_t>>& nullKeyRows, std::unordered_set<uint64_t>& live,
                  std::vector<std::vector<IndexEntry>>& rebuilt);
  // The parts of a long value, in chain order; CompactError naming what is
  // wrong. Claims nothing.
  std::vector<std::pair<RowPointer, Part>> longValueParts(ByteSpan field);
  void claimLongValue(const std::string& where, const std::vector<std::pair<RowPointer, Part>>& parts);
  void planIndex(size_t t, size_t realIndex, const std::unordered_set<uint64_t>& live,
                 const std::unordered_set<uint64_t>& nullKeyRows, std::vector<IndexEntry>* rebuilt);
  void checkStaleIds() const;
  const std::unordered_set<uint64_t>& indexedRows(size_t t);

  Pager& source_;
  uint32_t pageCount_;
  std::vector<Role> roles_;
  std::vector<std::string> claimedBy_;
  std::unordered_map<uint32_t, size_t> dataOwner_;
  std::unordered_map<uint32_t, std::vector<Part>> parts_;
  std::vector<uint32_t> kept_;
  std::vector<uint32_t> newNumbers_;
  std::vector<TablePlan> tables_;
  std::unordered_map<uint32_t, size_t> tableByPage_;
  std::vector<MapPlan> maps_;
  std::unordered_set<uint32_t> mapRows_;  // where every map row lies
  MapPlan freePages_;
  bool repair_ = false;
  std::unordered_set<uint32_t> freeSet_;  // pages the global map marks free
  std::unordered_map<uint32_t, std::vector<uint32_t>> ownedBy_;  // repair: data pages by owner
  std::unordered_set<int64_t> objectIds_;  // every MSysObjects.Id
  std::unordered_set<uint32_t> staleIds_;  // object-id values that name no object
  std::unordered_set<uint64_t> dropped_;
  std::unordered_set<uint64_t> relive_;
  std::unordered_map<size_t, std::unordered_set<uint64_t>> indexedRows_;
  std::unordered_map<uint64_t, std::vector<size_t>> nulled_;
  std::vector<UnreadRow> unread_;
  uint64_t staleRows_ = 0;
};

// Writes the compacted database described by `plan` into `out`: the
// original file, opened for writing, inside an open transaction. Kept pages
// go to their new numbers, the indexes after them, then the usage maps, the
// definitions and the global map are rewritten and the pages past the new
// end cut off. Reads the original through `source` only. Returns the new
// page count.
uint32_t writeCompacted(const Plan& plan, Pager& source, Pager& out);

// Reads every table back from `out` and from `source` and throws
// CompactError at the first row that differs (long values included, object
// ids compared through the renumbering).
void verifyCompacted(const Plan& plan, Pager& source, Pager& out);

}  // namespace jet::compaction
