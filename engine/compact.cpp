#include "engine/compact.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "engine/check.h"
#include "engine/create.h"
#include "engine/database.h"
#include "engine/index_tree.h"
#include "engine/pager.h"
#include "engine/write_table.h"

namespace jet {
namespace {

// The definition of `def` as a spec for a new table; throws for what a new
// file cannot carry (an index whose keys cannot be built).
TableSchema specOf(const TableDef& def) {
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
  CompactResult result;
  // The original, held for writing: no other writer meanwhile, and a
  // transaction a crash cut short is rolled back before it is read.
  auto hold = std::make_unique<Pager>(Pager::open(vfs, path, OpenMode::ReadWrite));
  result.bytesBefore = uint64_t{hold->pageCount()} * hold->pageSize();
  // Optional so that it can be closed before the replace: Windows refuses to
  // rename over a file that any handle still holds.
  std::optional<Database> opened(Database::open(path, password, vfs));
  Database& source = *opened;
  if (source.tableNames().size() != 1)
    throw std::runtime_error("cannot compact \"" + path + "\": it holds " +
                             std::to_string(source.tableNames().size()) +
                             " user tables, and compaction carries over a database of one table");
  const TableDef& def = source.table(source.tableNames().front());
  TableSchema spec = specOf(def);

  const std::string copy = compactionCopyPath(path);
  vfs.remove(copy);  // a copy left by a crash holds nothing the original lacks
  try {
    CreateOptions options;
    options.password = source.password();
    options.creationDate = source.creationDate().days;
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
      source.scan(def, [&](const RowView& view) {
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
    {
      Pager check = Pager::open(vfs, copy, OpenMode::ReadOnly);
      std::vector<std::string> faults = checkDatabase(check);
      if (!faults.empty())
        throw std::runtime_error("the compacted copy failed its check (" + faults.front() +
                                 "); the database was left as it was");
    }
    opened.reset();
    hold.reset();
    vfs.replace(copy, path);
  } catch (...) {
    try {
      vfs.remove(copy);
    } catch (...) {
    }
    throw;
  }
  return result;
}

}  // namespace jet
