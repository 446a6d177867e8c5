// The plan of a compaction (engine/compact.h), made from the original file
// alone: what every page is, which pages stay and the number each takes,
// what every table holds and every index lists; and the two steps that use
// it, the rewrite (compact_write.cpp) and the check of its rows
// (compact_verify.cpp).
//
// Making the plan reads every structure the rewrite will touch and refuses
// (CompactError) whatever it could not carry over faithfully: a page used in
// two roles, an index whose entries do not match the rows one to one, a
// moved row nothing points at, a long value that does not resolve, an
// object id inside an index key that cannot be re-encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/compact.h"
#include "engine/index_tree.h"
#include "engine/page_source.h"
#include "engine/pager.h"
#include "engine/row.h"
#include "engine/row_pointer.h"
#include "engine/tabledef.h"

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
struct MapPlan {
  enum class Lists : uint8_t { TableData, TableFreeSpace, LongValues, IndexPages, FreePages };
  RowPointer where;        // the map row (original numbers)
  Lists lists = Lists::TableData;
  size_t table = 0;        // position in Plan::tables (not for FreePages)
  size_t realIndex = 0;    // IndexPages only
  bool reference = false;  // type 1: bitmaps on pages of their own
  uint32_t inlineStart = 0;
  size_t rowSize = 0;
  std::vector<uint32_t> pages;     // listed pages that lie inside the file
  std::vector<uint32_t> mapPages;  // reference maps: bitmap page per slot, 0 for none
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
  std::vector<IndexPlan> indexes;  // by real index
};

// Calls `visit` for every live row of `table` on `dataPages` (pages of
// other tables are passed over), in the order readers see them: slots in
// page order, a moved row at its pointer's slot.
void scanTable(Pager& pager, PageSource& pages, const TableDef& table, const std::vector<uint32_t>& dataPages,
               const std::function<void(const RowView&)>& visit);

class Plan {
 public:
  // Reads the original through `source` (never written). Throws CompactError
  // or FormatError.
  explicit Plan(Pager& source);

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
  // Whether the original marks pages past its end as free in the global map
  // (Jet and Jackcess do); the new map keeps the habit.

 private:
  void claim(uint32_t page, Role role, size_t table, const std::string& what);
  MapPlan readMap(RowPointer where, MapPlan::Lists lists, size_t table, size_t realIndex,
                  const std::string& what);
  void readFreePageMap();
  void readCatalog();
  void planTable(size_t t);
  void planRows(size_t t, const std::vector<uint32_t>& dataPages,
                std::vector<std::unordered_set<uint64_t>>& nullKeyRows, std::unordered_set<uint64_t>& live);
  void reachLongValue(const std::string& where, ByteSpan field);
  void planIndex(size_t t, size_t realIndex, const std::unordered_set<uint64_t>& live,
                 const std::unordered_set<uint64_t>& nullKeyRows);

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
