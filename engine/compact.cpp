#include "engine/compact.h"

#include <memory>
#include <stdexcept>

#include "engine/check.h"
#include "engine/create.h"
#include "engine/index_tree.h"
#include "engine/pager.h"
#include "engine/table_scan.h"
#include "engine/write_table.h"

namespace jet {
namespace {

// The definition of `def` as a schema for a new table; throws for what a new
// file cannot carry (an index whose keys cannot be built).
TableSchema schemaOf(const TableDef& def) {
  TableSchema spec;
  spec.name = def.name;
  for (const Column& c : def.columns)
    spec.columns.push_back({c.name, c.type(), c.size, c.autoLong(), c.compressedUnicode()});
  for (const Index& ix : def.indexes) {
    const RealIndex* real = nullptr;
    for (const RealIndex& r : def.realIndexes)
      if (r.number == ix.realIndex) real = &r;
    if (!real) throw FormatError("index \"" + ix.name + "\" names a real index the table does not have");
    if (!indexSupported(def, *real))
      throw std::runtime_error("cannot compact: index \"" + ix.name + "\" of table \"" + def.name +
                               "\" orders values by Jet's collation, which this engine cannot rebuild");
    IndexSchema s{ix.name, {}, ix.primaryKey(), real->unique()};
    for (const IndexColumn& ic : real->columns) {
      if (!ic.ascending)
        throw std::runtime_error("cannot compact: index \"" + ix.name + "\" has a descending column");
      for (const Column& c : def.columns)
        if (c.number == ic.columnNumber) s.columns.push_back(c.name);
    }
    spec.indexes.push_back(std::move(s));
  }
  return spec;
}

}  // namespace

std::string compactionCopyPath(const std::string& path) { return path + ".compacting"; }

CompactResult compactDatabase(Vfs& vfs, const std::string& path, const std::optional<std::string>& password) {
  return Database::openForWriting(path, password, vfs).compact();
}

CompactResult writeCompactedCopy(Vfs& vfs, Pager& source, const Header& header, const TableDef& def,
                                 const std::string& copy) {
  CompactResult result;
  result.bytesBefore = uint64_t{source.pageCount()} * source.pageSize();
  TableSchema spec = schemaOf(def);
  vfs.remove(copy);  // a copy left by a crash holds nothing the original lacks
  CreateOptions options;
  options.password = header.password;
  options.creationDate = header.creationDate.days;
  // Nothing uses the copy before the sync after its rows below, which makes
  // the empty file's pages durable as well.
  options.durability = Durability::None;
  createDatabase(vfs, copy, spec, options);
  {
    PagerOptions po;
    po.durability = Durability::SyncOnly;
    Pager out = Pager::open(vfs, copy, OpenMode::ReadWrite, po);
    Transaction t(out);
    TableWriter writer(out, kCreatedTablePage, def.name);
    std::vector<Value> row;
    std::vector<std::vector<IndexEntry>> entries;
    scanTable(source, def, [&](const RowView& view) {
      row.clear();
      for (size_t i = 0; i < def.columns.size(); ++i) row.push_back(view.value(i));
      writer.insertWithoutIndexes(row, &entries);
      ++result.rows;
      return true;
    });
    writer.buildIndexes(entries);
    writer.setAutoNumber(std::max(writer.autoNumber(), def.nextAutoNumber));
    t.commit();
    result.bytesAfter = uint64_t{out.pageCount()} * out.pageSize();
  }
  Pager check = Pager::open(vfs, copy, OpenMode::ReadOnly);
  std::vector<std::string> faults = checkDatabase(check);
  if (!faults.empty())
    throw std::runtime_error("the compacted copy failed its check (" + faults.front() +
                             "); the database was left as it was");
  return result;
}

}  // namespace jet
