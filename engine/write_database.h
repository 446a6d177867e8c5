// A database opened for writing: one Pager transaction per operation.
//
// Invariants:
//  - open() checks the password (WrongPasswordError) and takes the file for
//    writing (a second writer gets IoError Locked) before anything changes.
//  - Each of insert / update / remove / removeAll is one transaction: when it
//    returns the change is durable; when it throws the file is as before.
//    insertAll() and batch() group many inserts into one transaction
//    (imports).
//  - A table with an index this engine cannot maintain refuses every write
//    (ReadOnlyTableError) and the file stays byte for byte unchanged.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/pager.h"
#include "engine/value.h"
#include "engine/vfs.h"
#include "engine/write_table.h"

namespace jet {

class WritableDatabase {
 public:
  static WritableDatabase open(const std::string& path, const std::optional<std::string>& password,
                               Vfs& vfs = Vfs::platform(), Durability durability = Durability::Journal);

  // Column values by column name (UTF-8); columns left out are null (an
  // auto-number then gets its next value). Returns the auto-number given, or
  // 0 when the table has none.
  using Fields = std::map<std::string, Value>;
  int64_t insert(const std::string& table, const Fields& fields);
  // Changes the named columns of the row whose auto-number is `number`.
  // Returns false (nothing changed) when there is no such row.
  bool update(const std::string& table, int64_t number, const Fields& changes);
  bool remove(const std::string& table, int64_t number);
  void removeAll(const std::string& table);
  // Inserts every row (one Value per column) in one transaction: all of them
  // or, on any error, none. Auto-numbers given are written back into `rows`.
  void insertAll(const std::string& table, std::vector<std::vector<Value>>& rows);
  // Runs `work` with one transaction around all its inserts.
  void batch(const std::string& table, const std::function<void(TableWriter&)>& work);

  TableWriter& writer(const std::string& table);
  Pager& pager() { return *pager_; }

  // Values of one row given as fields, as the writer takes them.
  static std::vector<Value> rowFromFields(const TableDef& def, const Fields& fields);

 private:
  WritableDatabase() = default;
  template <class F>
  auto inTransaction(const std::string& table, F&& work);
  size_t autoNumberColumn(const TableDef& def) const;

  std::unique_ptr<Pager> pager_;
  std::map<std::string, uint32_t> tablePages_;
  std::map<std::string, std::unique_ptr<TableWriter>> writers_;
};

}  // namespace jet
