// A table as a new database is to hold it: the input of Database::create()
// and createDatabase(). Tables read from a file are described by TableDef
// (engine/tabledef.h) instead, which carries what the file stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tabledef.h"

namespace jet {

struct ColumnSchema {
  std::string name;  // UTF-8
  ColumnType type = ColumnType::Long;
  uint16_t size = 0;       // bytes: TEXT(n) is 2n; fixed types their width; memo 0
  bool autoNumber = false;
  bool compressedUnicode = false;
};

struct IndexSchema {
  std::string name;
  std::vector<std::string> columns;  // ascending
  bool primaryKey = false;
  bool unique = false;
};

struct TableSchema {
  std::string name;
  std::vector<ColumnSchema> columns;
  std::vector<IndexSchema> indexes;
};

}  // namespace jet
