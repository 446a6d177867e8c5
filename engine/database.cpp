#include "engine/database.h"

#include <set>

#include "engine/data_page.h"
#include "engine/jet_format.h"
#include "engine/usage_map.h"

namespace jet {
namespace {

constexpr uint32_t kSystemObjectFlags = kObjectFlagSystem | kObjectFlagSystemOld;

}  // namespace

Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Database Database::open(const std::string& path, const std::optional<std::string>& password, Vfs& vfs) {
  // A first look at the header with a plain read: a file that is no Jet 4
  // database is refused before the pager deals with any journal beside it.
  {
    std::unique_ptr<File> file = vfs.open(path, OpenMode::ReadOnly);
    std::vector<uint8_t> first(static_cast<size_t>(std::min<uint64_t>(file->size(), kJet4PageSize)));
    first.resize(file->read(0, first.data(), first.size()));
    if (first.empty()) throw UnsupportedFormatError("not a Jet database: \"" + path + "\" is empty");
    parseHeader(first);
  }

  Database db;
  // The pager undoes an interrupted change first (a hot journal), so that
  // everything below, the header included, is read from a whole database.
  db.pager_ = std::make_unique<Pager>(Pager::open(vfs, path, OpenMode::ReadOnly));
  if (db.pager_->pageCount() == 0) throw FormatError("\"" + path + "\" is cut short inside its header page");
  db.header_ = parseHeader(*db.pager_->get(0));
  if (!db.header_.password.empty() && password.value_or("") != db.header_.password)
    throw WrongPasswordError(password ? "wrong database password for \"" + path + "\""
                                      : "\"" + path + "\" is protected by a database password, and none was given");
  if (db.header_.encodingKey != 0)
    throw UnsupportedFormatError("\"" + path + "\" is an encrypted database (RC4 page encryption), which is not supported");
  // Jet writes whole pages only; a partial last page means the file was cut.
  // (Measured after the pager's recovery, which may have cut the file back.)
  uint64_t fileSize = vfs.open(path, OpenMode::ReadOnly)->size();
  if (fileSize % kJet4PageSize != 0)
    throw FormatError("\"" + path + "\" is " + std::to_string(fileSize) + " bytes, not a whole number of " +
                      std::to_string(kJet4PageSize) + "-byte pages");

  TableDef catalog = readTableDef(*db.pager_, kCatalogPage);
  catalog.name = "MSysObjects";
  auto id = catalog.columnPosition("Id"), name = catalog.columnPosition("Name"),
       type = catalog.columnPosition("Type"), flags = catalog.columnPosition("Flags");
  if (!id || !name || !type || !flags)
    throw FormatError("the catalog on page 2 lacks one of its columns Id, Name, Type and Flags");
  db.scan(catalog, [&](const RowView& row) {
    Value t = row.value(*type), f = row.value(*flags), i = row.value(*id);
    auto asInt = [](const Value& v) -> int64_t {
      return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : 0;
    };
    if ((asInt(t) & kObjectTypeMask) != kObjectTypeTable) return true;
    if (static_cast<uint32_t>(asInt(f)) & kSystemObjectFlags) return true;
    std::u16string n;
    if (!row.textInto(*name, n)) return true;
    std::string utf8 = toUtf8(n);
    if (db.tablePages_.emplace(utf8, static_cast<uint32_t>(asInt(i)) & kObjectIdPageMask).second)
      db.tableNames_.push_back(utf8);
    return true;
  });
  return db;
}

bool Database::hasTable(const std::string& name) const { return tablePages_.count(name) != 0; }

const TableDef& Database::table(const std::string& name) const {
  auto cached = tables_.find(name);
  if (cached != tables_.end()) return *cached->second;
  auto page = tablePages_.find(name);
  if (page == tablePages_.end()) throw std::out_of_range("no table named \"" + name + "\"");
  auto def = std::make_unique<TableDef>(readTableDef(*pager_, page->second));
  def->name = name;
  return *tables_.emplace(name, std::move(def)).first->second;
}

namespace {

// Visits one slot; returns false when the visitor asked to stop.
bool visitSlot(Pager& pager, PageSource& pages, const TableDef& table, const DataPage& page, uint16_t slot,
               const std::function<bool(const RowView&)>& visit) {
  RowSlot s = page.slot(slot);
  if (!s.live()) return true;
  RowLocation location{page.number(), slot};
  if (!s.overflow()) return visit(RowView(table, page.rowBytes(s), location, pager, pages));
  ByteSpan pointer = page.rowBytes(s);
  RowPointer target = RowPointer::fromRaw(u32At(pointer, 0, "overflow row pointer"));
  // The target holds the data itself; Jet never chains overflow rows.
  PinnedRow moved = readRowAt(pages, target, "overflow row pointer");
  return visit(RowView(table, moved.bytes, location, pager, pages));
}

}  // namespace

void Database::scan(const TableDef& table, const std::function<bool(const RowView&)>& visit) const {
  pager_->forgetCleanPages();  // each scan sees the file as it is now
  std::vector<uint32_t> pages = readUsageMap(*pager_, table.ownedPages);
  CachedPages cache(*pager_);
  for (uint32_t number : pages) {
    PageRef image = pager_->get(number);
    if ((*image)[kPageTypeOffset] != kPageTypeData) continue;  // index and other owned pages
    DataPage page(*image, number);
    if (page.owner() != table.page) continue;
    for (uint16_t slot = 0; slot < page.rowCount(); ++slot)
      if (!visitSlot(*pager_, cache, table, page, slot, visit)) return;
  }
}

void Database::readRow(const TableDef& table, RowLocation location,
                       const std::function<void(const RowView&)>& visit) const {
  pager_->forgetCleanPages();
  PageRef image = pager_->get(location.page);
  DataPage page(*image, location.page);
  if (page.owner() != table.page)
    throw FormatError("page " + std::to_string(location.page) + " does not belong to table \"" + table.name + "\"");
  RowSlot s = page.slot(location.slot);
  if (!s.live())
    throw FormatError("row " + std::to_string(location.slot) + " of page " + std::to_string(location.page) +
                      " is not a live row");
  DirectPages direct(*pager_);
  visitSlot(*pager_, direct, table, page, location.slot, [&](const RowView& row) {
    visit(row);
    return true;
  });
}

}  // namespace jet
