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

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/jet_format.h"
#include "engine/pager/durability.h"
#include "engine/notice.h"
#include "engine/schema.h"
#include "engine/pager/vfs.h"

namespace jet {

// Where a new file keeps what (the layout above). Pages 0 to 2, the header,
// the free-page map and the catalog's definition, are any Jet file's
// (jet_format.h).
inline constexpr uint32_t kAcesPage = 3;  // the other system tables' definitions
inline constexpr uint32_t kQueriesPage = 4;
inline constexpr uint32_t kRelationshipsPage = 5;
inline constexpr uint32_t kSystemMapsPage = 6;  // usage maps of the system tables
inline constexpr uint32_t kCatalogRowsPage = 14;
inline constexpr uint32_t kAceRowsPage = 15;
// The user table's definition page in a file made by createDatabase().
inline constexpr uint32_t kCreatedTablePage = 16;
inline constexpr uint32_t kUserMapsPage = 17;        // usage maps of the user table
inline constexpr uint32_t kUserIndexRootsPage = 18;  // root pages of its indexes, one each

// The rows of kSystemMapsPage that hold a system table's own usage maps (of
// the pages it owns and of those with free space), as Jet numbers them.
struct SystemTableMaps {
  uint8_t owned;
  uint8_t free;
};
inline constexpr SystemTableMaps kCatalogMaps{0, 1};
inline constexpr SystemTableMaps kAcesMaps{18, 19};
inline constexpr SystemTableMaps kQueriesMaps{21, 22};
inline constexpr SystemTableMaps kRelationshipsMaps{26, 27};

// One index of a system table: the table's definition page, the row of
// kSystemMapsPage holding the index's usage map, and its root page.
struct SystemIndex {
  uint32_t table;
  uint8_t mapRow;
  uint32_t rootPage;
};
inline constexpr SystemIndex kCatalogParentIdNameIndex{kCatalogPage, 16, 7};
inline constexpr SystemIndex kCatalogIdIndex{kCatalogPage, 17, 8};
inline constexpr SystemIndex kAcesObjectIdIndex{kAcesPage, 20, 9};
inline constexpr SystemIndex kQueriesObjectIdAttributeIndex{kQueriesPage, 25, 10};
inline constexpr SystemIndex kRelationshipsNameIndex{kRelationshipsPage, 28, 11};
inline constexpr SystemIndex kRelationshipsObjectIndex{kRelationshipsPage, 29, 12};
inline constexpr SystemIndex kRelationshipsReferencedObjectIndex{kRelationshipsPage, 30, 13};
inline constexpr std::array kSystemIndexes{kCatalogParentIdNameIndex,      kCatalogIdIndex,
                                           kAcesObjectIdIndex,             kQueriesObjectIdAttributeIndex,
                                           kRelationshipsNameIndex,        kRelationshipsObjectIndex,
                                           kRelationshipsReferencedObjectIndex};
// Rows of kSystemMapsPage: the last is the last index's.
inline constexpr uint8_t kSystemMapRows = kRelationshipsReferencedObjectIndex.mapRow + 1;

// The roots fill the pages between the system maps and the catalog's rows,
// one each, in the order of kSystemIndexes.
static_assert([] {
  for (size_t i = 0; i < kSystemIndexes.size(); ++i)
    if (kSystemIndexes[i].rootPage != kSystemMapsPage + 1 + i || kSystemIndexes[i].mapRow >= kSystemMapRows)
      return false;
  return kSystemMapsPage + 1 + kSystemIndexes.size() == kCatalogRowsPage;
}());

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
