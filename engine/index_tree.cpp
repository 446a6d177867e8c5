#include "engine/index_tree.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "engine/bytes.h"
#include "engine/data_page.h"
#include "engine/header.h"

namespace jet {
namespace {

constexpr size_t kPrevOffset = 0x0C;
constexpr size_t kNextOffset = 0x10;
constexpr size_t kTailOffset = 0x14;
constexpr size_t kPrefixOffset = 0x18;
constexpr size_t kLevelOffset = 0x1A;
constexpr size_t kMaskOffset = 0x1B;
constexpr size_t kEntriesOffset = 0x1E0;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

const Column& columnByNumber(const TableDef& table, uint16_t number, size_t* position) {
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (table.columns[i].number == number) {
      if (position) *position = i;
      return table.columns[i];
    }
  throw FormatError("table " + table.name + ": an index names column number " +
                    std::to_string(number) + ", which the table does not have");
}

bool typeSupported(ColumnType t) {
  switch (t) {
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

// Big-endian bytes whose unsigned order is the numeric order.
void appendOrderedFloat(std::vector<uint8_t>& out, uint64_t bits, int bytes) {
  uint64_t sign = uint64_t{1} << (bytes * 8 - 1);
  uint64_t all = bytes == 8 ? ~uint64_t{0} : ((uint64_t{1} << (bytes * 8)) - 1);
  bits = (bits & sign) ? (~bits & all) : (bits | sign);
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(bits >> (8 * i)));
}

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

bool lessBytes(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  return std::lexicographical_compare(a, a + an, b, b + bn);
}

}  // namespace

bool indexSupported(const TableDef& table, const RealIndex& index) {
  for (const IndexColumn& c : index.columns)
    if (!typeSupported(columnByNumber(table, c.columnNumber, nullptr).type())) return false;
  return !index.columns.empty();
}

std::vector<uint8_t> encodeIndexKey(const TableDef& table, const RealIndex& index,
                                    const std::vector<Value>& row) {
  std::vector<uint8_t> key;
  for (const IndexColumn& ic : index.columns) {
    size_t pos = 0;
    const Column& col = columnByNumber(table, ic.columnNumber, &pos);
    const Value& v = row.at(pos);
    if (isNull(v)) {
      key.push_back(ic.ascending ? 0x00 : 0xFF);
      continue;
    }
    key.push_back(ic.ascending ? 0x7F : 0x80);
    size_t start = key.size();
    switch (col.type()) {
      case ColumnType::Integer: {
        uint16_t u = uint16_t(int16_t(wholeNumber(v))) ^ 0x8000;
        key.push_back(uint8_t(u >> 8));
        key.push_back(uint8_t(u));
        break;
      }
      case ColumnType::Long: {
        uint32_t u = uint32_t(int32_t(wholeNumber(v))) ^ 0x80000000u;
        putBe32(key, u);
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
        float f = float(floatNumber(v));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        appendOrderedFloat(key, bits, 4);
        break;
      }
      default:
        throw std::logic_error("index column " + col.name + " has a type whose keys are not encoded");
    }
    if (!ic.ascending)
      for (size_t i = start; i < key.size(); ++i) key[i] = uint8_t(~key[i]);
  }
  return key;
}

std::vector<uint8_t> encodeLongKey(int32_t value) {
  std::vector<uint8_t> key{0x7F};
  putBe32(key, uint32_t(value) ^ 0x80000000u);
  return key;
}

IndexEntry makeIndexEntry(std::vector<uint8_t> key, RowLocation row) {
  key.push_back(uint8_t(row.page >> 16));
  key.push_back(uint8_t(row.page >> 8));
  key.push_back(uint8_t(row.page));
  key.push_back(uint8_t(row.slot));
  return key;
}

IndexTree::IndexTree(Pager& pager, uint32_t tablePage, uint32_t rootPage,
                     std::function<uint32_t()> allocate)
    : pager_(pager), tablePage_(tablePage), root_(rootPage), allocate_(std::move(allocate)) {}

IndexTree::Node IndexTree::load(uint32_t page) {
  PageRef ref = pager_.get(page);
  ByteSpan p(*ref);
  uint8_t type = p[0];
  if (type != kPageTypeIndexLeaf && type != kPageTypeIndexNode)
    throw FormatError("page " + std::to_string(page) + " should be an index page but has type " +
                      std::to_string(type));
  Node n;
  n.page = page;
  n.leaf = type == kPageTypeIndexLeaf;
  n.prev = u32At(p, kPrevOffset, "index previous page");
  n.next = u32At(p, kNextOffset, "index next page");
  n.tail = u32At(p, kTailOffset, "index tail page");
  size_t prefix = u16At(p, kPrefixOffset, "index prefix length");
  size_t start = kEntriesOffset;
  size_t minSize = n.leaf ? 5 : 9;
  for (size_t bit = 0; kMaskOffset + bit / 8 < kEntriesOffset; ++bit) {
    if (!(p[kMaskOffset + bit / 8] & (1u << (bit % 8)))) continue;
    size_t end = kEntriesOffset + bit;
    if (end <= start || end > p.size())
      throw FormatError("index page " + std::to_string(page) + " has an entry out of order");
    IndexEntry e;
    if (!n.entries.empty()) {
      if (prefix > n.entries.front().size())
        throw FormatError("index page " + std::to_string(page) + " has a prefix longer than its first entry");
      e.assign(n.entries.front().begin(), n.entries.front().begin() + prefix);
    }
    e.insert(e.end(), p.begin() + start, p.begin() + end);
    if (e.size() < minSize)
      throw FormatError("index page " + std::to_string(page) + " has an entry too short to point at a row");
    n.entries.push_back(std::move(e));
    start = end;
  }
  return n;
}

size_t IndexTree::encodedSize(const std::vector<IndexEntry>& entries) {
  if (entries.empty()) return 0;
  const IndexEntry& a = entries.front();
  const IndexEntry& b = entries.back();
  size_t prefix = 0;
  if (entries.size() > 1)
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t total = a.size();
  for (size_t i = 1; i < entries.size(); ++i) total += entries[i].size() - prefix;
  return total;
}

bool IndexTree::fits(const std::vector<IndexEntry>& entries) {
  return encodedSize(entries) <= kJet4PageSize - kEntriesOffset;
}

void IndexTree::store(const Node& n) {
  PageImage& p = pager_.modify(n.page);
  std::fill(p.begin(), p.end(), 0);
  p[0] = n.leaf ? kPageTypeIndexLeaf : kPageTypeIndexNode;
  p[1] = 0x01;
  putU32(&p[4], tablePage_);
  putU32(&p[kPrevOffset], n.prev);
  putU32(&p[kNextOffset], n.next);
  putU32(&p[kTailOffset], n.tail);
  size_t prefix = 0;
  if (n.entries.size() > 1) {
    const IndexEntry& a = n.entries.front();
    const IndexEntry& b = n.entries.back();
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  }
  putU16(&p[kPrefixOffset], uint16_t(prefix));
  p[kLevelOffset] = 0;
  size_t at = kEntriesOffset;
  for (size_t i = 0; i < n.entries.size(); ++i) {
    const IndexEntry& e = n.entries[i];
    size_t skip = i == 0 ? 0 : prefix;
    if (at + e.size() - skip > p.size())
      throw std::logic_error("index page overfilled");
    std::memcpy(&p[at], e.data() + skip, e.size() - skip);
    at += e.size() - skip;
    size_t bit = at - kEntriesOffset;
    p[kMaskOffset + bit / 8] |= uint8_t(1u << (bit % 8));
  }
  putU16(&p[2], uint16_t(p.size() - at));
}

uint32_t IndexTree::childOf(const Node& node, size_t pos) {
  if (pos < node.entries.size()) return be32(node.entries[pos].data() + node.entries[pos].size() - 4);
  return node.tail;
}

IndexEntry IndexTree::boundFor(const Node& child) {
  IndexEntry b = child.entries.back();
  if (!child.leaf) b.resize(b.size() - 4);
  putBe32(b, child.page);
  return b;
}

std::vector<IndexTree::PathStep> IndexTree::descend(const IndexEntry& target, Node& leaf) {
  std::vector<PathStep> path;
  Node n = load(root_);
  std::set<uint32_t> seen{root_};
  while (!n.leaf) {
    size_t pos = 0;
    while (pos < n.entries.size()) {
      const IndexEntry& e = n.entries[pos];
      // Entry without its child pointer vs target.
      if (!lessBytes(e.data(), e.size() - 4, target.data(), target.size())) break;
      ++pos;
    }
    if (pos == n.entries.size() && n.tail == 0) {
      if (n.entries.empty())
        throw FormatError("index node page " + std::to_string(n.page) + " has no children");
      pos = n.entries.size() - 1;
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

IndexTree::Node IndexTree::newPage(bool leaf) {
  Node n;
  n.page = allocate_();
  n.leaf = leaf;
  return n;
}

void IndexTree::propagate(std::vector<PathStep>& path, Node cur) {
  for (;;) {
    if (fits(cur.entries)) {
      store(cur);
      if (path.empty() || cur.entries.empty()) return;
      PathStep& step = path.back();
      if (step.childPos >= step.node.entries.size()) return;  // the tail needs no bound
      IndexEntry bound = boundFor(cur);
      if (bound == step.node.entries[step.childPos]) return;
      bool wasLast = step.childPos + 1 == step.node.entries.size();
      step.node.entries[step.childPos] = std::move(bound);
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
    size_t total = encodedSize(cur.entries), acc = 0, cut = 0;
    while (cut + 1 < cur.entries.size() && acc + cur.entries[cut].size() <= total / 2)
      acc += cur.entries[cut++].size();
    if (cut == 0) cut = 1;
    std::vector<IndexEntry> left(cur.entries.begin(), cur.entries.begin() + cut);
    std::vector<IndexEntry> right(cur.entries.begin() + cut, cur.entries.end());

    if (path.empty()) {  // the root: its entries move down, the page stays the root
      Node l = newPage(cur.leaf), r = newPage(cur.leaf);
      l.entries = std::move(left);
      r.entries = std::move(right);
      l.next = r.page;
      r.prev = l.page;
      r.tail = cur.leaf ? 0 : cur.tail;  // the old tail child stays last, under r
      store(l);
      store(r);
      Node root;
      root.page = cur.page;
      root.leaf = false;
      root.entries = {boundFor(l)};
      // r's last entry bounds r only when r has no tail child of its own.
      if (r.tail) root.tail = r.page;
      else root.entries.push_back(boundFor(r));
      store(root);
      return;
    }
    PathStep& step = path.back();
    Node& parent = step.node;
    Node fresh = newPage(cur.leaf);
    if (step.childPos >= parent.entries.size()) {
      // cur is its parent's tail child: the left half moves out and gets an
      // entry; the right half stays the tail.
      fresh.entries = std::move(left);
      cur.entries = std::move(right);
      fresh.prev = cur.prev;
      fresh.next = cur.page;
      if (cur.prev) {
        Node before = load(cur.prev);
        before.next = fresh.page;
        store(before);
      }
      cur.prev = fresh.page;
      parent.entries.push_back(boundFor(fresh));
    } else {
      fresh.entries = std::move(right);
      cur.entries = std::move(left);
      fresh.prev = cur.page;
      fresh.next = cur.next;
      if (cur.next) {
        Node after = load(cur.next);
        after.prev = fresh.page;
        store(after);
      }
      cur.next = fresh.page;
      if (!cur.leaf && cur.tail) {
        fresh.tail = cur.tail;
        cur.tail = 0;
      }
      parent.entries[step.childPos] = boundFor(cur);
      parent.entries.insert(parent.entries.begin() + step.childPos + 1, boundFor(fresh));
    }
    store(cur);
    store(fresh);
    Node up = std::move(parent);
    path.pop_back();
    cur = std::move(up);
  }
}

void IndexTree::insert(const IndexEntry& entry, bool unique, const std::string& indexName) {
  if (unique) {
    std::vector<uint8_t> key(entry.begin(), entry.end() - 4);
    bool allNull = true;  // a key of nulls only never collides
    for (size_t i = 0; i < key.size(); ++i)
      if (key[i] != 0x00 && key[i] != 0xFF) allNull = false;
    if (!allNull && find(key))
      throw DuplicateKeyError("the unique index " + indexName +
                              " already holds this value; the row was not written");
  }
  Node leaf;
  std::vector<PathStep> path = descend(entry, leaf);
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), entry);
  if (it != leaf.entries.end() && *it == entry) return;
  leaf.entries.insert(it, entry);
  propagate(path, std::move(leaf));
}

bool IndexTree::remove(const IndexEntry& entry) {
  Node leaf;
  std::vector<PathStep> path = descend(entry, leaf);
  auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), entry);
  if (it == leaf.entries.end() || *it != entry) return false;
  leaf.entries.erase(it);
  propagate(path, std::move(leaf));
  return true;
}

std::optional<RowLocation> IndexTree::find(const std::vector<uint8_t>& key) {
  IndexEntry target = key;
  target.insert(target.end(), 4, 0);
  Node leaf;
  descend(target, leaf);
  std::set<uint32_t> seen{leaf.page};
  for (;;) {
    auto it = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), target);
    if (it != leaf.entries.end()) {
      if (it->size() == key.size() + 4 && std::equal(key.begin(), key.end(), it->begin())) {
        const uint8_t* p = it->data() + key.size();
        return RowLocation{(uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2], p[3]};
      }
      return std::nullopt;
    }
    if (leaf.next == 0 || !seen.insert(leaf.next).second) return std::nullopt;
    leaf = load(leaf.next);
  }
}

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
    for (size_t i = 0; i < n.entries.size(); ++i) todo.push_back(childOf(n, i));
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
  all.erase(all.begin());
  return all;
}

void buildIndexTree(Pager& pager, uint32_t tablePage, const std::vector<IndexEntry>& sorted,
                    uint32_t rootPage, const std::function<uint32_t()>& allocate) {
  IndexTree tree(pager, tablePage, rootPage, allocate);
  bool leaf = true;
  std::vector<IndexEntry> level = sorted;
  for (;;) {
    std::vector<std::vector<IndexEntry>> groups(1);
    for (const IndexEntry& e : level) {
      groups.back().push_back(e);
      if (!IndexTree::fits(groups.back())) {
        groups.back().pop_back();
        groups.push_back({e});
      }
    }
    if (groups.size() == 1) {  // the top of the tree goes on the root page
      IndexTree::Node root;
      root.page = rootPage;
      root.leaf = leaf;
      root.entries = std::move(groups.front());
      tree.store(root);
      return;
    }
    std::vector<IndexTree::Node> nodes(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
      nodes[i].page = allocate();
      nodes[i].leaf = leaf;
      nodes[i].entries = std::move(groups[i]);
    }
    std::vector<IndexEntry> bounds;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) nodes[i].prev = nodes[i - 1].page;
      if (i + 1 < nodes.size()) nodes[i].next = nodes[i + 1].page;
      tree.store(nodes[i]);
      bounds.push_back(IndexTree::boundFor(nodes[i]));
    }
    level = std::move(bounds);
    leaf = false;
  }
}

}  // namespace jet
