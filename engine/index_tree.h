// Keeping a table's B-tree indexes exact while rows are written.
//
// Index pages and entries are drawn in jet_format.h. A node entry repeats the
// last entry of its child, so a child holds the entries in (previous node
// entry, its node entry].
//
// Invariants kept here:
//  - Leaves hold exactly one entry per row of the table, sorted by their
//    bytes (key, then row pointer); nodes route every entry to its leaf.
//  - A page that overflows is split in two and its parent gets the new
//    boundary, up to a new root when the root splits; a leaf emptied by a
//    delete stays in the tree, keeping its parent's bound.
//  - Only keys of whole-number, date and floating-point columns are encoded
//    (their byte order is the value order). Text keys need Jet's collation,
//    which this engine does not reproduce: indexSupported() says so
//    beforehand, and the writer refuses to change a table with such an index
//    at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/pager/pager.h"
#include "engine/row.h"
#include "engine/tabledef.h"
#include "engine/value.h"

namespace jet {

using IndexEntry = std::vector<uint8_t>;  // key bytes + 4-byte row pointer

// The column types whose index keys this engine encodes: byte, integer,
// long, float, double and date. The structure check verifies the keys of
// exactly these types, with an encoder of its own (see check.h).
bool indexKeyTypeSupported(ColumnType type);

// True when every column of `index` has a type this engine can encode.
bool indexSupported(const TableDef& table, const RealIndex& index);

// The key bytes of `index` for a row given as one Value per table column
// (by position in table.columns). Throws std::logic_error for an unsupported
// column type (callers check indexSupported first).
std::vector<uint8_t> encodeIndexKey(const TableDef& table, const RealIndex& index,
                                    const std::vector<Value>& row);

// The values a key made by encodeIndexKey() holds, one per column of
// `index` in its order (null for a null key column): what a key still says
// of a row that can no longer be read. Throws FormatError for bytes that are
// no such key, std::logic_error for an index that is not indexSupported().
std::vector<Value> decodeIndexKey(const TableDef& table, const RealIndex& index, ByteSpan key);

// Key + the row's location, as stored in a leaf.
IndexEntry makeIndexEntry(std::vector<uint8_t> key, RowLocation row);
// The row a leaf entry points at, and its key bytes: the inverse of
// makeIndexEntry(). Throws FormatError for an entry too short to hold both.
RowLocation entryRow(ByteSpan entry);
ByteSpan entryKey(ByteSpan entry);
// The child page a node entry (a leaf entry + 4-byte child page) leads to.
// Throws FormatError for an entry too short to hold a row and a child.
uint32_t entryChild(ByteSpan nodeEntry);

// True when two entries hold the same key (row pointers aside) and that key
// is not made of nulls only: what a unique index refuses.
bool sameKey(const IndexEntry& a, const IndexEntry& b);

// Key of a single-column ascending long index for `value` (record lookups).
std::vector<uint8_t> encodeLongKey(int32_t value);

class IndexTree {
 public:
  // `tablePage` goes into the header of new pages, which `allocate` provides
  // (a fresh page number of the open transaction). The root page never moves:
  // when it splits, its entries move down into two new pages.
  IndexTree(Pager& pager, uint32_t tablePage, uint32_t rootPage,
            std::function<uint32_t()> allocate);

  // Adds `entry`. With `unique`, throws DuplicateKeyError when an entry with
  // the same key bytes (row pointer aside) is present; nothing is changed then.
  void insert(const IndexEntry& entry, bool unique, const std::string& indexName);
  // Removes `entry`; false when it is absent (nothing changed).
  bool remove(const IndexEntry& entry);
  // The row of the first entry whose key bytes equal `key`, if any.
  std::optional<RowLocation> find(const std::vector<uint8_t>& key);
  // True when the tree holds no entry (its root is an empty leaf).
  bool empty();
  // Every page of the tree, root first (for clearing and checking).
  std::vector<uint32_t> pages();
  // Makes the root an empty leaf; returns the other pages, now unused.
  std::vector<uint32_t> clear();
  // Every leaf entry in tree order (a node's children in entry order, its
  // tail child last); `pages`, if given, receives every page of the tree.
  // Throws FormatError for a page that is no index page or is reached twice.
  std::vector<IndexEntry> entries(std::vector<uint32_t>* pages = nullptr);

  uint32_t rootPage() const { return root_; }

 private:
  // One page's entries, back to back with the shared prefix restored, in one
  // buffer: a leaf holds a thousand entries or more, and one allocation per
  // entry made every insert spend its time in the allocator.
  struct Node {
    uint32_t page = 0;
    bool leaf = true;
    uint32_t prev = 0, next = 0, tail = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> ends;  // entry i is bytes [ends[i - 1] or 0, ends[i])

    size_t count() const { return ends.size(); }
    bool empty() const { return ends.empty(); }
    ByteSpan entry(size_t i) const;
    ByteSpan back() const { return entry(count() - 1); }
    // First entry whose bytes are not less than `e`.
    size_t lowerBound(ByteSpan e) const;
    // `e` must not point into this node.
    void append(ByteSpan e);
    void insertAt(size_t i, ByteSpan e);
    void replaceAt(size_t i, ByteSpan e);
    void eraseAt(size_t i);
    // Entries [from, to) on their own, for the two halves of a split.
    void takeEntries(const Node& from, size_t begin, size_t end);
  };
  Node load(uint32_t page);
  void store(const Node& node);
  // Bytes the node's entries take on its page with prefix compression.
  static size_t encodedSize(const Node& node);
  static bool fits(const Node& node);
  struct PathStep {
    Node node;
    size_t childPos;  // index into entries, or entries.size() for the tail
  };
  std::vector<PathStep> descend(const IndexEntry& target, Node& leaf);
  // Stores `changed` (the last page reached by `path`), splitting pages that
  // overflow and correcting parents' bounds up the path.
  void propagate(std::vector<PathStep>& path, Node changed);
  static uint32_t childOf(const Node& node, size_t pos);
  static IndexEntry boundFor(const Node& child);

  Pager& pager_;
  uint32_t tablePage_;
  uint32_t root_;
  std::function<uint32_t()> allocate_;

  friend void buildIndexTree(Pager&, uint32_t, const std::vector<IndexEntry>&, uint32_t,
                             const std::function<uint32_t()>&);
};

// Writes a fresh tree holding `sorted` (ascending, no duplicates) with its
// root on `rootPage`; further pages come from `allocate`. Pages are filled
// as far as they go (no slack) and every child has an entry (no tail
// pointers).
void buildIndexTree(Pager& pager, uint32_t tablePage, const std::vector<IndexEntry>& sorted,
                    uint32_t rootPage, const std::function<uint32_t()>& allocate);

}  // namespace jet
