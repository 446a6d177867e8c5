#include "engine/write_database.h"

#include <stdexcept>

#include "engine/compact.h"
#include "engine/database.h"

namespace jet {

WritableDatabase WritableDatabase::open(const std::string& path, const std::optional<std::string>& password,
                                        Vfs& vfs, Durability durability) {
  WritableDatabase db;
  // Taken for writing first: that locks out other writers and rolls back a
  // transaction a crash cut short, so the catalog below is read whole.
  PagerOptions options;
  options.durability = durability;
  db.pager_ = std::make_unique<Pager>(Pager::open(vfs, path, OpenMode::ReadWrite, options));
  // Compaction rewrites the file in place now; a copy found beside it was
  // left by an earlier version's interrupted compaction. It holds every note
  // and the password: it goes at once.
  vfs.remove(compactionCopyPath(path));
  {
    // The reader checks the header and the password and knows the catalog.
    Database reader = Database::open(path, password, vfs);
    for (const std::string& name : reader.tableNames()) db.tablePages_[name] = reader.table(name).page;
  }
  return db;
}

TableWriter& WritableDatabase::writer(const std::string& table) {
  auto it = writers_.find(table);
  if (it != writers_.end()) return *it->second;
  auto page = tablePages_.find(table);
  if (page == tablePages_.end()) throw std::out_of_range("the database has no table \"" + table + "\"");
  auto w = std::make_unique<TableWriter>(*pager_, page->second, table);
  TableWriter& ref = *w;
  writers_[table] = std::move(w);
  return ref;
}

template <class F>
auto WritableDatabase::inTransaction(const std::string& table, F&& work) {
  TableWriter& w = writer(table);
  w.requireWritable();
  Transaction t(*pager_);
  try {
    if constexpr (std::is_void_v<decltype(work(w))>) {
      work(w);
      t.commit();
    } else {
      auto result = work(w);
      t.commit();
      return result;
    }
  } catch (...) {
    // The writer's cached counters may be ahead of the file now.
    writers_.erase(table);
    throw;
  }
}

size_t WritableDatabase::autoNumberColumn(const TableDef& def) const {
  for (size_t i = 0; i < def.columns.size(); ++i)
    if (def.columns[i].autoLong()) return i;
  throw std::invalid_argument("table \"" + def.name + "\" has no auto-number column to find rows by");
}

std::vector<Value> WritableDatabase::rowFromFields(const TableDef& def, const Fields& fields) {
  std::vector<Value> row(def.columns.size());
  for (const auto& [name, value] : fields) {
    auto pos = def.columnPosition(name);
    if (!pos) throw ValueError("table \"" + def.name + "\" has no column \"" + name + "\"");
    row[*pos] = value;
  }
  return row;
}

int64_t WritableDatabase::insert(const std::string& table, const Fields& fields) {
  return inTransaction(table, [&](TableWriter& w) -> int64_t {
    std::vector<Value> row = rowFromFields(w.definition(), fields);
    w.insert(row);
    for (size_t i = 0; i < row.size(); ++i)
      if (w.definition().columns[i].autoLong()) return std::get<int64_t>(row[i]);
    return 0;
  });
}

bool WritableDatabase::update(const std::string& table, int64_t number, const Fields& changes) {
  return inTransaction(table, [&](TableWriter& w) -> bool {
    size_t col = autoNumberColumn(w.definition());
    auto at = w.findByNumber(col, int32_t(number));
    if (!at) return false;
    std::vector<Value> row = w.read(*at);
    for (const auto& [name, value] : changes) {
      auto pos = w.definition().columnPosition(name);
      if (!pos) throw ValueError("table \"" + table + "\" has no column \"" + name + "\"");
      row[*pos] = value;
    }
    w.update(*at, row);
    return true;
  });
}

bool WritableDatabase::remove(const std::string& table, int64_t number) {
  return inTransaction(table, [&](TableWriter& w) -> bool {
    auto at = w.findByNumber(autoNumberColumn(w.definition()), int32_t(number));
    if (!at) return false;
    w.remove(*at);
    return true;
  });
}

void WritableDatabase::removeAll(const std::string& table) {
  inTransaction(table, [&](TableWriter& w) { w.removeAll(); });
}

void WritableDatabase::insertAll(const std::string& table, std::vector<std::vector<Value>>& rows) {
  inTransaction(table, [&](TableWriter& w) { w.insertMany(rows); });
}

void WritableDatabase::batch(const std::string& table, const std::function<void(TableWriter&)>& work) {
  inTransaction(table, [&](TableWriter& w) { work(w); });
}

}  // namespace jet
