// New Jet 4 database files, generated page by page.
//
// The layout follows an empty database made by Jet through ADOX: header,
// free-page map, the four system tables Jet needs (MSysObjects, MSysACEs,
// MSysQueries, MSysRelationships) with their usage maps, indexes and rows,
// and then one user table given by a TableSchema:
//   0 header  1 free-page map  2-5 system table definitions  6 their usage
//   maps  7-13 their indexes  14 catalog rows  15 permission rows
//   16 the user table's definition  17 its usage maps  18.. its index roots
// Data pages follow as rows arrive.
//
// Invariants:
//  - The file is complete (and synced) before createDatabase() returns; a
//    failure removes what was written. An existing file is never replaced.
//  - The password is stored masked exactly as Jet stores it (header RC4 mask,
//    then XOR with the creation date), at most 20 characters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/pager/durability.h"
#include "engine/notice.h"
#include "engine/schema.h"
#include "engine/pager/vfs.h"

namespace jet {

// The user table's definition page in a file made by createDatabase().
inline constexpr uint32_t kCreatedTablePage = 16;

struct CreateOptions {
  std::string password;                // empty: none
  std::optional<double> creationDate;  // Jet days; default: now
  Durability durability = Durability::SyncOnly;
  // Told about a journal found where the new file goes (kept aside unless
  // finished: engine/pager/journal.h).
  NoticeSink onNotice;
};

// Writes a new database at `path` holding the one table `schema` describes
// (no rows). Throws std::invalid_argument for a password that is not UTF-8 or
// is longer than 20 characters, or a schema this engine cannot lay out,
// IoError when the file exists or cannot be made.
void createDatabase(Vfs& vfs, const std::string& path, const TableSchema& schema, const CreateOptions& options);

// The current time as a Jet date (days since 1899-12-30, local time ignored:
// UTC).
double jetNow();

}  // namespace jet
