// Read access to a Jet 4 database file (.mdb / .udb): its header, its user
// tables and their rows. This is the engine's public face; the structures it
// hands out (TableDef, Column, RowLocation) are the ones the writer reuses.
//
// Invariants:
//  - open() checks the header and the password before anything else is read:
//    a wrong or missing password throws WrongPasswordError and no row is read.
//  - Every page, offset, length and chain taken from the file is checked; a
//    damaged file throws FormatError (pager.h) with a message naming the page,
//    never reads outside a page and never loops.
//  - scan() visits the live rows of a table in physical order (data pages in
//    the order of the table's usage map, row slots in page order, overflow
//    pointers followed from their slot). Deleted rows and overflow targets are
//    never visited on their own.
//  - A RowView is valid only during the visitor call that receives it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/header.h"
#include "engine/pager.h"
#include "engine/row.h"
#include "engine/tabledef.h"
#include "engine/value.h"
#include "engine/vfs.h"

namespace jet {

class Database {
 public:
  // Opens `path` read-only. `password` is compared with the stored database
  // password exactly (case-sensitive); a file without a password opens with
  // any password or none. Throws WrongPasswordError, UnsupportedFormatError,
  // FormatError or IoError.
  static Database open(const std::string& path, const std::optional<std::string>& password,
                       Vfs& vfs = Vfs::platform());

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  const Header& header() const { return header_; }
  // The stored database password (empty when the file has none), UTF-8.
  const std::string& password() const { return header_.password; }
  // The creation date as the stored Jet date value.
  DateTime creationDate() const { return header_.creationDate; }

  // User tables (no system or linked tables), in catalog order.
  const std::vector<std::string>& tableNames() const { return tableNames_; }
  bool hasTable(const std::string& name) const;
  // Throws std::out_of_range naming the table when there is no such table.
  const TableDef& table(const std::string& name) const;

  // Calls `visit` for every live row of `table` in physical order until it
  // returns false. Columns are decoded only when the visitor asks for them.
  void scan(const TableDef& table, const std::function<bool(const RowView&)>& visit) const;

  // The row at `location` (a slot that scan() reported), overflow followed.
  // Throws FormatError when the slot holds no live row.
  void readRow(const TableDef& table, RowLocation location,
               const std::function<void(const RowView&)>& visit) const;

  Pager& pager() const { return *pager_; }

 private:
  Database() = default;
  std::unique_ptr<Pager> pager_;
  Header header_;
  std::vector<std::string> tableNames_;
  std::map<std::string, uint32_t> tablePages_;  // name -> definition page
  mutable std::map<std::string, std::unique_ptr<TableDef>> tables_;
};

}  // namespace jet
