/*
 * Encodes typed column values into index keys whose plain byte order is the value order, and keeps
 * B-tree pages of entries made of key bytes, a row pointer and, on node pages, a child page.
 * load() expands a page's prefix-compressed entries into a Node: one byte buffer plus the end
 * offset of each entry. The Node helpers edit that buffer in memory, and store() writes it back
 * compressed. insert() and remove() call descend() to reach a leaf and record the path, change the
 * leaf, then propagate() walks back up, storing pages, splitting any that overflow and rewriting
 * the parents' bounds. buildIndexTree() instead builds a whole tree bottom-up from sorted entries.
 * New pages come from the allocate callback.
 */
#include "engine/index_tree.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "engine/bytes.h"
#include "engine/data_page.h"
#include "engine/jet_format.h"

namespace jet {
namespace {

// Big-endian, so byte order matches numeric order for unsigned values.
void appendBe32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  putBe32(&out[out.size() - 4], v);
}

// Matches the column's stored number, not its position. *position receives its index in
// table.columns, which encodeIndexKey() also uses to pick the value from a row. Throws FormatError
// when no column has that number.
const Column& columnByNumber(const TableDef& table, uint16_t number, size_t* position) {
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (table.columns[i].number == number) {
      if (position) *position = i;
      return table.columns[i];
    }
  throw FormatError("table " + table.name + ": an index names column number " +
                    std::to_string(number) + ", which the table does not have");
}

// Big-endian bytes whose unsigned order is the numeric order.
void appendOrderedFloat(std::vector<uint8_t>& out, uint64_t bits, int bytes) {
  uint64_t sign = uint64_t{1} << (bytes * 8 - 1);
  // Shifting 1 by 64 is undefined, hence the separate 8-byte mask.
  uint64_t all = bytes == 8 ? ~uint64_t{0} : ((uint64_t{1} << (bytes * 8)) - 1);
  // A positive value gets its sign bit set, so it sorts above every negative one. A negative value
  // has every bit flipped, so larger magnitudes sort lower. With 4 bytes, 1.0f (0x3F800000)
  // becomes 0xBF800000 and -1.0f (0xBF800000) becomes 0x407FFFFF. The value -0.0 sorts just below
  // +0.0.
  bits = (bits & sign) ? (~bits & all) : (bits | sign);
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(bits >> (8 * i)));
}

// A bool counts as 1 or 0; any other kind throws std::invalid_argument.
int64_t wholeNumber(const Value& v) {
  if (auto i = std::get_if<int64_t>(&v)) return *i;
  if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  throw std::invalid_argument("an index column of whole numbers got a value of another kind");
}

double floatNumber(const Value& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto t = std::get_if<DateTime>(&v)) return t->days;
  if (auto i = std::get_if<int64_t>(&v)) return double(*i);
  throw std::invalid_argument("an index column of dates or numbers got a value of another kind");
}

// Unsigned lexicographic order; a key that is a prefix of another sorts first.
bool lessBytes(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  return std::lexicographical_compare(a, a + an, b, b + bn);
}

}  // namespace

// Only the fixed-width numeric and date types have encoders below.
bool indexKeyTypeSupported(ColumnType type) {
  switch (type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::DateTime:
    case ColumnType::Double:
    case ColumnType::Float:
      return true;
    default:
      return false;
  }
}

// Returns false for an index without columns. Throws FormatError through columnByNumber() for a
// column number the table lacks.
bool indexSupported(const TableDef& table, const RealIndex& index) {
  for (const IndexColumn& c : index.columns)
    if (!indexKeyTypeSupported(columnByNumber(table, c.columnNumber, nullptr).type())) return false;
  return !index.columns.empty();
}

// Each column adds a flag byte and then fixed-width value bytes, with no separators, so the widths
// alone let decodeIndexKey() split the key. Descending columns invert both flag and value, which
// reverses their order. Ascending Integer -1 becomes 0x7FFF and 1 becomes 0x8001, so -1 sorts
// first.
std::vector<uint8_t> encodeIndexKey(const TableDef& table, const RealIndex& index,
                                    const std::vector<Value>& row) {
  std::vector<uint8_t> key;
  for (const IndexColumn& ic : index.columns) {
    size_t pos = 0;
    const Column& col = columnByNumber(table, ic.columnNumber, &pos);
    // at() throws std::out_of_range when the row has fewer values than the column's position.
    const Value& v = row.at(pos);
    if (isNull(v)) {
      // A null adds only its flag, no value bytes.
      key.push_back(ic.ascending ? kIndexKeyNull : uint8_t(~kIndexKeyNull));
      continue;
    }
    key.push_back(ic.ascending ? kIndexKeyPresent : uint8_t(~kIndexKeyPresent));
    size_t start = key.size();
    switch (col.type()) {
      case ColumnType::Byte:  // unsigned: its byte is already in order
        // A Byte column keeps the low 8 bits of the number.
        key.push_back(uint8_t(wholeNumber(v)));
        break;
      case ColumnType::Integer: {
        // Flipping the sign bit maps -32768..32767 onto 0..65535 in order.
        uint16_t u = uint16_t(int16_t(wholeNumber(v))) ^ 0x8000;
        key.push_back(uint8_t(u >> 8));
        key.push_back(uint8_t(u));
        break;
      }
      case ColumnType::Long: {
        uint32_t u = uint32_t(int32_t(wholeNumber(v))) ^ 0x80000000u;
        appendBe32(key, u);
        break;
      }
      case ColumnType::DateTime:
      case ColumnType::Double: {
        double d = floatNumber(v);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        appendOrderedFloat(key, bits, 8);
        break;
      }
      case ColumnType::Float: {
        // Narrowed to float first, so a double is rounded the way a Float column stores it.
        float f = float(floatNumber(v));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        appendOrderedFloat(key, bits, 4);
        break;
      }
      default:
        throw std::logic_error("index column " + col.name + " has a type whose keys are not encoded");
    }
    // Starts at the value bytes; the flag was already written inverted.
    if (!ic.ascending)
      for (size_t i = start; i < key.size(); ++i) key[i] = uint8_t(~key[i]);
  }
  return key;
}

// Walks the index's columns in order, undoing each column's inversion. A null flag gives an empty
// value. Byte, Integer and Long come back as int64_t and Float as double. Throws FormatError for a
// key that ends early or holds an unknown flag.
std::vector<Value> decodeIndexKey(const TableDef& table, const RealIndex& index, ByteSpan key) {
  std::vector<Value> values;
  size_t at = 0;
  for (const IndexColumn& ic : index.columns) {
    const Column& col = columnByNumber(table, ic.columnNumber, nullptr);
    const uint8_t flip = ic.ascending ? 0x00 : 0xFF;
    if (at >= key.size()) throw FormatError("an index key of " + std::to_string(key.size()) + " bytes ends before column " + col.name);
    const uint8_t flag = key[at++] ^ flip;
    if (flag == kIndexKeyNull) {
      values.emplace_back(std::monostate{});
      continue;
    }
    if (flag != kIndexKeyPresent)
      throw FormatError("an index key holds the flag " + std::to_string(key[at - 1]) + " for column " + col.name);
    auto take = [&](size_t width) {
      if (at + width > key.size())
        throw FormatError("an index key of " + std::to_string(key.size()) + " bytes ends inside column " + col.name);
      uint64_t bits = 0;
      // Reads width bytes big-endian, with the column's inversion removed.
      for (size_t i = 0; i < width; ++i) bits = (bits << 8) | uint8_t(key[at + i] ^ flip);
      at += width;
      return bits;
    };
    // Floating point: the inverse of appendOrderedFloat().
    auto orderedFloat = [&](size_t width) {
      const uint64_t sign = uint64_t{1} << (width * 8 - 1);
      const uint64_t all = width == 8 ? ~uint64_t{0} : ((uint64_t{1} << (width * 8)) - 1);
      const uint64_t bits = take(width);
      // A set sign bit means the value was positive, so only that bit is cleared. Otherwise every
      // bit was flipped, so 0x407FFFFF turns back into 0xBF800000, which is -1.0f.
      return (bits & sign) ? (bits ^ sign) : (~bits & all);
    };
    switch (col.type()) {
      case ColumnType::Byte:
        values.emplace_back(int64_t(take(1)));
        break;
      case ColumnType::Integer:
        values.emplace_back(int64_t(int16_t(uint16_t(take(2) ^ 0x8000))));
        break;
      case ColumnType::Long:
        values.emplace_back(int64_t(int32_t(uint32_t(take(4) ^ 0x80000000u))));
        break;
      case ColumnType::DateTime:
      case ColumnType::Double: {
        const uint64_t bits = orderedFloat(8);
        double d;
        std::memcpy(&d, &bits, 8);
        if (col.type() == ColumnType::DateTime)
          values.emplace_back(DateTime{d});
        else
          values.emplace_back(d);
        break;
      }
      case ColumnType::Float: {
        const uint32_t bits = uint32_t(orderedFloat(4));
        float f;
        std::memcpy(&f, &bits, 4);
        values.emplace_back(double(f));
        break;
      }
      default:
        throw std::logic_error("index column " + col.name + " has a type whose keys are not encoded");
    }
  }
  return values;
}

// The same bytes encodeIndexKey() gives for one ascending Long column: 5 becomes the present flag
// then 0x80000005.
std::vector<uint8_t> encodeLongKey(int32_t value) {
  std::vector<uint8_t> key{kIndexKeyPresent};
  appendBe32(key, uint32_t(value) ^ 0x80000000u);
  return key;
}

namespace {
// Key bytes made of null flags only (ascending and descending): such a key
// never collides in a unique index.
bool nullsOnly(ByteSpan key) {
  // An empty key also passes.
  return std::all_of(key.begin(), key.end(),
                     [](uint8_t b) { return b == kIndexKeyNull || b == uint8_t(~kIndexKeyNull); });
}
}  // namespace

// Keys count as equal only when the entries' lengths match and both are at least the row pointer's
// size; the size check keeps entryKey() from throwing. A key of null flags alone is never the
// same, so rows whose key columns are all null never collide in a unique index.
bool sameKey(const IndexEntry& a, const IndexEntry& b) {
  if (a.size() != b.size() || a.size() < kIndexEntryRowSize || !std::ranges::equal(entryKey(a), entryKey(b)))
    return false;
  return !nullsOnly(entryKey(a));
}

// Appends the row page as 24 bits big-endian, then the slot's low 8 bits as the last byte. Entries
// of one key therefore sort by page, then slot.
IndexEntry makeIndexEntry(std::vector<uint8_t> key, RowLocation row) {
  key.resize(key.size() + kIndexEntryRowSize);
  putBe24(&key[key.size() - kIndexEntryRowSize], row.page);
  key.back() = uint8_t(row.slot);
  return key;
}

// Throws FormatError when the entry is shorter than a row pointer.
ByteSpan entryKey(ByteSpan entry) {
  if (entry.size() < kIndexEntryRowSize)
    throw FormatError("an index entry of " + std::to_string(entry.size()) + " bytes is too short for its row pointer");
  return entry.first(entry.size() - kIndexEntryRowSize);
}

RowLocation entryRow(ByteSpan entry) {
  const size_t at = entryKey(entry).size();
  return RowLocation{be24At(entry, at, "index entry row page"), entry[at + 3]};
}

uint32_t entryChild(ByteSpan nodeEntry) {
  if (nodeEntry.size() < kIndexEntryRowSize + kIndexEntryChildSize)
    throw FormatError("an index node entry of " + std::to_string(nodeEntry.size()) +
                      " bytes is too short for its row and child pointers");
  // The child page is the last kIndexEntryChildSize bytes, big-endian.
  return be32At(nodeEntry, nodeEntry.size() - kIndexEntryChildSize, "index entry child page");
}

// tablePage is written into every stored page as its owner. allocate supplies the new pages that
// splits need.
IndexTree::IndexTree(Pager& pager, uint32_t tablePage, uint32_t rootPage,
                     std::function<uint32_t()> allocate)
    : pager_(pager), tablePage_(tablePage), root_(rootPage), allocate_(std::move(allocate)) {}

ByteSpan IndexTree::Node::entry(size_t i) const {
  // ends[i] is the exclusive end of entry i within bytes; entry i starts where entry i-1 ends.
  size_t begin = i == 0 ? 0 : ends[i - 1];
  return ByteSpan(bytes.data() + begin, ends[i] - begin);
}

// The first entry not below e, or count() when every entry is below it.
size_t IndexTree::Node::lowerBound(ByteSpan e) const {
  size_t lo = 0, hi = count();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    ByteSpan m = entry(mid);
    if (lessBytes(m.data(), m.size(), e.data(), e.size())) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void IndexTree::Node::append(ByteSpan e) {
  bytes.insert(bytes.end(), e.begin(), e.end());
  ends.push_back(uint32_t(bytes.size()));
}

void IndexTree::Node::insertAt(size_t i, ByteSpan e) {
  // The new bytes go where entry i starts. A new end equal to that start is inserted, then it and
  // every later end move up by the entry's size. With ends {4, 9}, inserting 3 bytes at 1 gives
  // {4, 7, 12}.
  size_t at = i == 0 ? 0 : ends[i - 1];
  bytes.insert(bytes.begin() + ptrdiff_t(at), e.begin(), e.end());
  ends.insert(ends.begin() + ptrdiff_t(i), uint32_t(at));
  for (size_t j = i; j < ends.size(); ++j) ends[j] += uint32_t(e.size());
}

void IndexTree::Node::replaceAt(size_t i, ByteSpan e) {
  // Erase then insert, because the new entry may differ in size.
  eraseAt(i);
  insertAt(i, e);
}

void IndexTree::Node::eraseAt(size_t i) {
  size_t begin = i == 0 ? 0 : ends[i - 1];
  uint32_t size = ends[i] - uint32_t(begin);
  bytes.erase(bytes.begin() + ptrdiff_t(begin), bytes.begin() + ptrdiff_t(ends[i]));
  ends.erase(ends.begin() + ptrdiff_t(i));
  // Later ends move down by the removed size.
  for (size_t j = i; j < ends.size(); ++j) ends[j] -= size;
}

// Replaces this node's entries with from's entries [begin, end), with ends rebased to start at 0.
// The page, links, tail and leaf flag are not copied.
void IndexTree::Node::takeEntries(const Node& from, size_t begin, size_t end) {
  size_t first = begin == 0 ? 0 : from.ends[begin - 1];
  size_t last = end == 0 ? 0 : from.ends[end - 1];
  bytes.assign(from.bytes.begin() + ptrdiff_t(first), from.bytes.begin() + ptrdiff_t(last));
  ends.clear();
  for (size_t j = begin; j < end; ++j) ends.push_back(from.ends[j] - uint32_t(first));
}

// An entry's end is marked by a bit in the page's mask bytes: bit k set means an entry ends k
// bytes past kIndexPageEntriesOffset. Each entry after the first is stored without the prefix it
// shares with the first, so load() copies that prefix back from the already expanded first entry.
// Throws FormatError for a wrong page type, ends out of order, a prefix longer than the first
// entry, or an entry too short for its pointers.
IndexTree::Node IndexTree::load(uint32_t page) {
  PageRef ref = pager_.get(page);
  ByteSpan p(*ref);
  uint8_t type = p[kPageTypeOffset];
  if (type != kPageTypeIndexLeaf && type != kPageTypeIndexNode)
    throw FormatError("page " + std::to_string(page) + " should be an index page but has type " +
                      std::to_string(type));
  Node n;
  n.page = page;
  n.leaf = type == kPageTypeIndexLeaf;
  n.prev = u32At(p, kIndexPagePrevOffset, "index previous page");
  n.next = u32At(p, kIndexPageNextOffset, "index next page");
  n.tail = u32At(p, kIndexPageTailOffset, "index tail page");
  size_t prefix = u16At(p, kIndexPagePrefixOffset, "index prefix length");
  size_t start = kIndexPageEntriesOffset;
  // At least a flag byte and the row, and in nodes the child.
  size_t minSize = 1 + kIndexEntryRowSize + (n.leaf ? 0 : kIndexEntryChildSize);
  // First the entries' ends on the page, then one buffer of the right size.
  std::vector<uint32_t>& ends = n.ends;
  for (size_t maskByte = kIndexPageMaskOffset; maskByte < kIndexPageEntriesOffset; ++maskByte) {
    uint8_t mask = p[maskByte];
    for (size_t bitInByte = 0; mask != 0; ++bitInByte, mask >>= 1) {
      if (!(mask & 1)) continue;
      size_t end = kIndexPageEntriesOffset + (maskByte - kIndexPageMaskOffset) * 8 + bitInByte;
      // Ends must rise strictly and stay within the page, so no entry is empty.
      if (end <= start || end > p.size())
        throw FormatError("index page " + std::to_string(page) + " has an entry out of order");
      ends.push_back(uint32_t(end));
      start = end;
    }
  }
  if (ends.empty()) return n;
  size_t firstSize = ends[0] - kIndexPageEntriesOffset;
  if (ends.size() > 1 && prefix > firstSize)
    throw FormatError("index page " + std::to_string(page) + " has a prefix longer than its first entry");
  // With one entry there is nothing to share, whatever the stored prefix says.
  if (ends.size() == 1) prefix = 0;
  // Stored bytes plus the prefix restored to every entry after the first: 3 entries stored in 30
  // bytes with a prefix of 5 expand to 40.
  n.bytes.resize(ends.back() - kIndexPageEntriesOffset + prefix * (ends.size() - 1));
  uint8_t* out = n.bytes.data();
  size_t from = kIndexPageEntriesOffset;
  for (size_t i = 0; i < ends.size(); ++i) {
    uint8_t* begin = out;
    if (i > 0) {
      // The first entry is already in place at the start of bytes, and prefix is at most its size.
      std::memcpy(out, n.bytes.data(), prefix);
      out += prefix;
    }
    std::memcpy(out, p.data() + from, ends[i] - from);
    out += ends[i] - from;
    from = ends[i];
    // The minimum size is checked after the prefix is restored.
    if (size_t(out - begin) < minSize)
      throw FormatError("index page " + std::to_string(page) + " has an entry too short to point at a row");
    ends[i] = uint32_t(out - n.bytes.data());
  }
  return n;
}

namespace {
size_t sharedPrefix(ByteSpan a, ByteSpan b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}
bool sameBytes(ByteSpan a, ByteSpan b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
}  // namespace

// Every entry but the first drops the shared prefix: 3 entries of 10 bytes sharing 4 take 30 - 8 =
// 22.
size_t IndexTree::encodedSize(const Node& node) {
  if (node.empty()) return 0;
  // Entries are sorted, so what the first and last share, all share.
  size_t prefix = node.count() > 1 ? sharedPrefix(node.entry(0), node.back()) : 0;
  return node.bytes.size() - prefix * (node.count() - 1);
}

// Measured against the fixed kJet4PageSize, not the pager's page size.
bool IndexTree::fits(const Node& node) { return encodedSize(node) <= kJet4PageSize - kIndexPageEntriesOffset; }

// The page is rebuilt from zeros, so stale mask bits and bytes go, and the level byte is 0 unless
// buildIndexTree() sets it afterwards. Each entry's end sets its mask bit, the inverse of load().
// Callers check fits() first; an overfull node throws std::logic_error.
void IndexTree::store(const Node& n) {
  PageImage& p = pager_.modify(n.page);
  std::fill(p.begin(), p.end(), 0);
  p[kPageTypeOffset] = n.leaf ? kPageTypeIndexLeaf : kPageTypeIndexNode;
  p[kPageMarkerOffset] = kPageMarker;
  putU32(&p[kIndexPageOwnerOffset], tablePage_);
  putU32(&p[kIndexPagePrevOffset], n.prev);
  putU32(&p[kIndexPageNextOffset], n.next);
  putU32(&p[kIndexPageTailOffset], n.tail);
  size_t prefix = n.count() > 1 ? sharedPrefix(n.entry(0), n.back()) : 0;
  putU16(&p[kIndexPagePrefixOffset], uint16_t(prefix));
  p[kIndexPageLevelOffset] = 0;
  size_t at = kIndexPageEntriesOffset;
  for (size_t i = 0; i < n.count(); ++i) {
    ByteSpan e = n.entry(i);
    size_t skip = i == 0 ? 0 : prefix;
    if (at + e.size() - skip > p.size())
      throw std::logic_error("index page overfilled");
    std::memcpy(&p[at], e.data() + skip, e.size() - skip);
    at += e.size() - skip;
    size_t bit = at - kIndexPageEntriesOffset;
    p[kIndexPageMaskOffset + bit / 8] |= uint8_t(1u << (bit % 8));
  }
  putU16(&p[kIndexPageFreeSpaceOffset], uint16_t(p.size() - at));
}

// A position equal to count() means the tail child, which has no entry.
uint32_t IndexTree::childOf(const Node& node, size_t pos) {
  return pos < node.count() ? entryChild(node.entry(pos)) : node.tail;
}

// A parent's entry for a child is the child's last entry, minus its own child pointer on a node
// page, followed by the child's page. Every entry in the child is therefore at most that bound.
IndexEntry IndexTree::boundFor(const Node& child) {
  ByteSpan last = child.back();
  IndexEntry b(last.begin(), last.end() - (child.leaf ? 0 : kIndexEntryChildSize));
  appendBe32(b, child.page);
  return b;
}

// Each step records the node and the child position taken. The binary search compares only the
// part of an entry before its child pointer. seen stops a cycle of pages with FormatError.
std::vector<IndexTree::PathStep> IndexTree::descend(const IndexEntry& target, Node& leaf) {
  std::vector<PathStep> path;
  Node n = load(root_);
  std::set<uint32_t> seen{root_};
  while (!n.leaf) {
    // The first child whose bound (its entry without the child pointer) is
    // not below the target.
    size_t lo = 0, hi = n.count();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      ByteSpan e = n.entry(mid);
      if (lessBytes(e.data(), e.size() - kIndexEntryChildSize, target.data(), target.size())) lo = mid + 1;
      else hi = mid;
    }
    size_t pos = lo;
    if (pos == n.count() && n.tail == 0) {
      if (n.empty())
        throw FormatError("index node page " + std::to_string(n.page) + " has no children");
      pos = n.count() - 1;
    }
    uint32_t child = childOf(n, pos);
    if (!seen.insert(child).second)
      throw FormatError("index tree of page " + std::to_string(root_) + " loops at page " +
                        std::to_string(child));
    path.push_back({std::move(n), pos});
    n = load(child);
  }
  leaf = std::move(n);
  return path;
}

// A node that fits is stored. Its bound in the parent changes only when its last entry did, and
// the parent's own last entry, and so its bound further up, changes only when that child sits
// last. The walk therefore climbs only in that case. A node that does not fit is split, and the
// parent, now holding one entry more, goes round the loop the same way.
void IndexTree::propagate(std::vector<PathStep>& path, Node cur) {
  for (;;) {
    if (fits(cur)) {
      store(cur);
      if (path.empty() || cur.empty()) return;
      PathStep& step = path.back();
      // A tail child has no entry in its parent to update.
      if (step.childPos >= step.node.count()) return;  // the tail needs no bound
      IndexEntry bound = boundFor(cur);
      if (sameBytes(bound, step.node.entry(step.childPos))) return;
      bool wasLast = step.childPos + 1 == step.node.count();
      step.node.replaceAt(step.childPos, bound);
      Node parent = std::move(step.node);
      path.pop_back();
      if (!wasLast) {
        store(parent);
        return;
      }
      cur = std::move(parent);
      continue;
    }
    // Split by bytes, so both halves fit whatever the entry sizes.
    size_t total = encodedSize(cur), acc = 0, cut = 0;
    // The cut moves right while the raw sizes stay within half the encoded size, keeping at least
    // one entry on each side. Four 100-byte entries with no shared prefix total 400, so the cut
    // comes after the second.
    while (cut + 1 < cur.count() && acc + cur.entry(cut).size() <= total / 2)
      acc += cur.entry(cut++).size();
    if (cut == 0) cut = 1;
    Node left, right;
    left.takeEntries(cur, 0, cut);
    right.takeEntries(cur, cut, cur.count());

    // The root page keeps its number: both halves move to new pages linked to each other, and the
    // root becomes a node over them.
    if (path.empty()) {  // the root: its entries move down, the page stays the root
      Node& l = left;
      Node& r = right;
      l.leaf = r.leaf = cur.leaf;
      l.page = allocate_();
      r.page = allocate_();
      l.next = r.page;
      r.prev = l.page;
      r.tail = cur.leaf ? 0 : cur.tail;  // the old tail child stays last, under r
      store(l);
      store(r);
      Node root;
      root.page = cur.page;
      root.leaf = false;
      root.append(boundFor(l));
      // r's last entry bounds r only when r has no tail child of its own.
      if (r.tail) root.tail = r.page;
      else root.append(boundFor(r));
      store(root);
      return;
    }
    PathStep& step = path.back();
    Node& parent = step.node;
    Node fresh;
    fresh.leaf = cur.leaf;
    fresh.page = allocate_();
    if (step.childPos >= parent.count()) {
      // cur is its parent's tail child: the left half moves out and gets an
      // entry; the right half stays the tail.
      fresh.bytes = std::move(left.bytes);
      fresh.ends = std::move(left.ends);
      cur.bytes = std::move(right.bytes);
      cur.ends = std::move(right.ends);
      fresh.prev = cur.prev;
      fresh.next = cur.page;
      if (cur.prev) {
        Node before = load(cur.prev);
        before.next = fresh.page;
        store(before);
      }
      cur.prev = fresh.page;
      parent.append(boundFor(fresh));
    } else {
      fresh.bytes = std::move(right.bytes);
      fresh.ends = std::move(right.ends);
      cur.bytes = std::move(left.bytes);
      cur.ends = std::move(left.ends);
      fresh.prev = cur.page;
      fresh.next = cur.next;
      if (cur.next) {
        Node after = load(cur.next);
        after.prev = fresh.page;
        store(after);
      }
      cur.next = fresh.page;
      // The tail child holds the highest keys, so it follows the upper half into fresh.
      if (!cur.leaf && cur.tail) {
        fresh.tail = cur.tail;
        cur.tail = 0;
      }
      // cur's last entry changed, so its bound is replaced, and fresh's bound goes right after it.
      parent.replaceAt(step.childPos, boundFor(cur));
      parent.insertAt(step.childPos + 1, boundFor(fresh));
    }
    store(cur);
    store(fresh);
    Node up = std::move(parent);
    path.pop_back();
    // The parent goes round the loop: it is stored, split if it overflows, and its own bound is
    // checked.
    cur = std::move(up);
  }
}

namespace {
// True when `e` is an entry of `key` (for any row).
bool holdsKey(ByteSpan e, ByteSpan key) {
  return e.size() >= kIndexEntryRowSize && std::ranges::equal(entryKey(e), key);
}
}  // namespace

void IndexTree::insert(const IndexEntry& entry, bool unique, const std::string& indexName) {
  Node leaf;
  std::vector<PathStep> path = descend(entry, leaf);
  // The position where the entry goes among the leaf's entries, with the key's existing entries
  // sorting next to it.
  size_t pos = leaf.lowerBound(entry);
  if (unique) {
    ByteSpan key = entryKey(entry);
    // Entries of one key sort together, so a duplicate sits next to where
    // this one goes; only at the leaf's edge can it be on the neighbour.
    bool duplicate = false;
    if (!nullsOnly(key)) {
      if ((pos > 0 && holdsKey(leaf.entry(pos - 1), key)) ||
          (pos < leaf.count() && holdsKey(leaf.entry(pos), key)))
        duplicate = true;
      else if ((pos == 0 && leaf.prev) || (pos == leaf.count() && leaf.next))
        duplicate = find(std::vector<uint8_t>(key.begin(), key.end())).has_value();
    }
    if (duplicate)
      throw DuplicateKeyError("the unique index " + indexName +
                              " already holds this value; the row was not written");
  }
  // The same key with the same row is already present, so inserting again changes nothing.
  if (pos < leaf.count() && sameBytes(leaf.entry(pos), entry)) return;
  leaf.insertAt(pos, entry);
  propagate(path, std::move(leaf));
}

bool IndexTree::remove(const IndexEntry& entry) {
  Node leaf;
  std::vector<PathStep> path = descend(entry, leaf);
  size_t pos = leaf.lowerBound(entry);
  // Only an entry with the same key and row is removed; returns false when there is none.
  if (pos == leaf.count() || !sameBytes(leaf.entry(pos), entry)) return false;
  leaf.eraseAt(pos);
  propagate(path, std::move(leaf));
  return true;
}

std::optional<RowLocation> IndexTree::find(const std::vector<uint8_t>& key) {
  // The first entry of `key`: row pointers sort after the key.
  const IndexEntry target = makeIndexEntry(key, RowLocation{});
  Node leaf;
  descend(target, leaf);
  std::set<uint32_t> seen{leaf.page};
  for (;;) {
    size_t pos = leaf.lowerBound(target);
    if (pos < leaf.count()) {
      ByteSpan e = leaf.entry(pos);
      if (holdsKey(e, key)) return entryRow(e);
      return std::nullopt;
    }
    // The key's first entry may start on the next leaf. seen stops a cycle of next links.
    if (leaf.next == 0 || !seen.insert(leaf.next).second) return std::nullopt;
    leaf = load(leaf.next);
  }
}

bool IndexTree::empty() {
  // A root that is a node counts as not empty, even when its leaves hold no entries.
  Node root = load(root_);
  return root.leaf && root.empty();
}

// Every page reachable from the root, root first. A page reached twice is skipped, where entries()
// throws instead.
std::vector<uint32_t> IndexTree::pages() {
  std::vector<uint32_t> out;
  std::vector<uint32_t> todo{root_};
  std::set<uint32_t> seen;
  while (!todo.empty()) {
    uint32_t pg = todo.back();
    todo.pop_back();
    if (!seen.insert(pg).second) continue;
    out.push_back(pg);
    Node n = load(pg);
    if (n.leaf) continue;
    for (size_t i = 0; i < n.count(); ++i) todo.push_back(childOf(n, i));
    if (n.tail) todo.push_back(n.tail);
  }
  return out;
}

std::vector<uint32_t> IndexTree::clear() {
  std::vector<uint32_t> all = pages();
  Node root;
  root.page = root_;
  root.leaf = true;
  store(root);
  // pages() lists the root first, so the pages returned are all the others, left for the caller to
  // release.
  all.erase(all.begin());
  return all;
}

// Collects leaf entries in key order, and, when pages is given, every page visited. A page reached
// twice throws FormatError.
std::vector<IndexEntry> IndexTree::entries(std::vector<uint32_t>* pages) {
  std::vector<IndexEntry> out;
  std::set<uint32_t> seen;
  // Depth first with an explicit stack: children are pushed last first, so
  // they come off in order.
  std::vector<uint32_t> todo{root_};
  while (!todo.empty()) {
    uint32_t page = todo.back();
    todo.pop_back();
    if (!seen.insert(page).second)
      throw FormatError("index tree of page " + std::to_string(root_) + " reaches page " + std::to_string(page) +
                        " twice");
    if (pages) pages->push_back(page);
    Node n = load(page);
    if (n.leaf) {
      for (size_t i = 0; i < n.count(); ++i) {
        ByteSpan e = n.entry(i);
        out.emplace_back(e.begin(), e.end());
      }
      continue;
    }
    // The tail is pushed first so it comes off last, after every child with an entry.
    if (n.tail) todo.push_back(n.tail);
    for (size_t i = n.count(); i-- > 0;) todo.push_back(childOf(n, i));
  }
  return out;
}

// Builds bottom-up. Each level's entries fill pages in order until the next entry does not fit,
// and that entry starts a new page. When a level needs more than one page, its pages are
// allocated, linked as siblings and stored, and their bounds become the entries of the level
// above. No node gets a tail child. Empty input leaves an empty leaf on rootPage.
void buildIndexTree(Pager& pager, uint32_t tablePage, const std::vector<IndexEntry>& sorted,
                    uint32_t rootPage, const std::function<uint32_t()>& allocate) {
  IndexTree tree(pager, tablePage, rootPage, allocate);
  bool leaf = true;
  const std::vector<IndexEntry>* level = &sorted;
  std::vector<IndexEntry> bounds;
  // Each page records its height above the leaves, as Access writes it.
  auto store = [&](const IndexTree::Node& node, uint8_t height) {
    tree.store(node);
    // Set after store(), which writes the level as 0.
    pager.modify(node.page)[kIndexPageLevelOffset] = height;
  };
  for (uint8_t height = 0;; ++height) {
    std::vector<IndexTree::Node> nodes(1);
    for (const IndexEntry& e : *level) {
      nodes.back().append(e);
      if (!IndexTree::fits(nodes.back())) {
        nodes.back().eraseAt(nodes.back().count() - 1);
        nodes.emplace_back().append(e);
      }
    }
    for (IndexTree::Node& n : nodes) n.leaf = leaf;
    // For example, 1000 entries filling 3 leaves give 3 bounds at height 1; these fit one page,
    // which is stored on rootPage with height 1.
    if (nodes.size() == 1) {  // the top of the tree goes on the root page
      nodes.front().page = rootPage;
      store(nodes.front(), height);
      return;
    }
    // A level's pages are all allocated before any is stored, so each can point at its neighbours.
    for (IndexTree::Node& n : nodes) n.page = allocate();
    std::vector<IndexEntry> upper;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) nodes[i].prev = nodes[i - 1].page;
      if (i + 1 < nodes.size()) nodes[i].next = nodes[i + 1].page;
      store(nodes[i], height);
      upper.push_back(IndexTree::boundFor(nodes[i]));
    }
    bounds = std::move(upper);
    level = &bounds;
    leaf = false;
  }
}

}  // namespace jet
