// The last guard of compaction: every table read back from the new image
// must give the rows the plan carries over from the original (all of them in
// a compaction; in a repair, those that read, with the long values that did
// not read as null), in the same order.
#include <algorithm>
#include <functional>
#include <string_view>

#include "engine/compact/compact_plan.h"
#include "engine/long_value.h"
#include "engine/usage_map.h"

namespace jet::compaction {
namespace {

// A digest of one row: each column's presence and bytes, long values by
// their stored header and their whole content, object ids through `id`.
template <typename Id>
uint64_t rowDigest(const RowView& row, const TablePlan& table, PageSource& pages, Id&& id, Bytes& scratch,
                   const std::vector<size_t>* nulled) {
  const TableDef& def = row.table();
  uint64_t h = 0x6A09E667F3BCC909ull;
  auto mix = [&](const void* data, size_t size) {
    h = (h ^ std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size))) *
        0x9E3779B97F4A7C15ull;
  };
  for (size_t c = 0; c < def.columns.size(); ++c) {
    const Column& column = def.columns[c];
    uint8_t present = column.inNullMaskOnly() ? std::get<bool>(row.value(c)) : !row.isNull(c);
    if (nulled && std::find(nulled->begin(), nulled->end(), c) != nulled->end()) present = 0;
    mix(&present, 1);
    if (column.inNullMaskOnly() || !present) continue;
    ByteSpan raw = row.rawBytes(c);
    uint32_t size = uint32_t(raw.size());
    mix(&size, sizeof size);
    if (column.isLongValue() && raw.size() >= kLongValueReferenceSize) {
      mix(raw.data(), 4);  // length and storage kind
      scratch.clear();
      readLongValue(pages, raw, scratch);
      mix(scratch.data(), scratch.size());
    } else if (raw.size() == 4 && std::find(table.objectIdColumns.begin(), table.objectIdColumns.end(), c) !=
                                      table.objectIdColumns.end()) {
      uint32_t value = id(u32At(raw, 0, "object id"));
      mix(&value, sizeof value);
    } else {
      mix(raw.data(), raw.size());
    }
  }
  return h;
}

}  // namespace

void verifyCompacted(const Plan& plan, Pager& source, Pager& out) {
  Bytes scratch;
  for (size_t t = 0; t < plan.tables().size(); ++t) {
    const TablePlan& table = plan.tables()[t];
    const std::string who = "table \"" + table.name + "\"";
    std::vector<uint64_t> before;
    {
      CachedPages pages(source);
      plan.scanKept(t, pages, [&](const RowView& row, const std::vector<size_t>* nulled) {
        before.push_back(rowDigest(row, table, pages, [&](uint32_t v) { return plan.objectId(v); }, scratch, nulled));
      });
    }
    TableDef after = readTableDef(out, plan.newNumber(table.def.page, "a table"));
    after.name = table.name;
    if (after.columns.size() != table.def.columns.size())
      throw CompactError("after compaction " + who + " has another number of columns");
    size_t n = 0;
    CachedPages pages(out);
    scanTable(out, pages, after, readUsageMap(out, after.ownedPages), [&](const RowView& row) {
      if (n >= before.size() ||
          rowDigest(row, table, pages, [](uint32_t v) { return v; }, scratch, nullptr) != before[n])
        throw CompactError("after compaction row " + std::to_string(n + 1) + " of " + who +
                           " does not read as before; the file was left as it was");
      ++n;
    });
    if (n != before.size())
      throw CompactError("after compaction " + who + " has " + std::to_string(n) + " rows instead of " +
                         std::to_string(before.size()) + "; the file was left as it was");
  }
}

}  // namespace jet::compaction
