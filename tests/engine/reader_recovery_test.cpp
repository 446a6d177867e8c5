// A reader never sees half of an interrupted change: opening a database whose
// last commit was cut short by power loss reads it as before that change (or,
// past the commit point, as after it), never a mixture.
#include <gtest/gtest.h>

#include "engine/data_page.h"
#include "engine/database.h"
#include "engine/pager/testing/vfs_fault.h"
#include "reader_fixture.h"
#include "store/notes_schema.h"
#include "tests/engine/told_notices.h"

namespace notes = store::schema;

namespace reader_test {
namespace {

const std::string kPath = "dir/_.udb";
const std::string kPassword = "kvr.5190.qtz";

size_t countRows(jet::FaultVfs& vfs, std::vector<std::string>* warnings = nullptr) {
  jet::Database db = jet::Database::open(kPath, kPassword, vfs);
  if (warnings) *warnings = notice_log::messages(db.takeNotices());
  size_t rows = 0;
  db.scan(db.table(notes::kTable), [&](const jet::RowView& row) {
    row.value(3);
    ++rows;
    return true;
  });
  return rows;
}

// Marks every row of the first data page of table data deleted, in one
// transaction; returns how many rows that removes.
size_t deleteFirstPage(jet::FaultVfs& vfs, uint32_t tablePage) {
  jet::Pager pager = jet::Pager::open(vfs, kPath, jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize));
  jet::Transaction t(pager);
  for (uint32_t p = 3; p < pager.pageCount(); ++p) {
    jet::PageRef image = pager.get(p);
    if ((*image)[0] != jet::kPageTypeData || get32(*image, 4) != tablePage) continue;
    jet::PageImage& page = t.modify(p);
    uint16_t rows = get16(page, 12);
    for (uint16_t s = 0; s < rows; ++s) put16(page, 14 + 2 * size_t{s}, get16(page, 14 + 2 * size_t{s}) | 0xC000);
    t.commit();
    return rows;
  }
  throw std::runtime_error("no data page");
}

TEST(Recovery, InterruptedChangeIsUndoneBeforeReading) {
  FileBytes original = readFile(samplesDir() / "notes-2000.mdb");
  uint32_t tablePage;
  size_t removed, mutations;
  {
    jet::FaultVfs vfs;
    vfs.addFile(kPath, original);
    tablePage = jet::Database::open(kPath, kPassword, vfs).table(notes::kTable).page;
    uint64_t before = vfs.mutations();
    removed = deleteFirstPage(vfs, tablePage);
    mutations = vfs.mutations() - before;
    ASSERT_GT(removed, 0u);
    ASSERT_EQ(countRows(vfs), 2000u - removed);
  }
  size_t undone = 0;
  for (uint64_t crashAt = 1; crashAt <= mutations; ++crashAt) {
    SCOPED_TRACE("power lost at mutation " + std::to_string(crashAt));
    jet::FaultVfs vfs;
    vfs.addFile(kPath, original);
    vfs.crashAfter(crashAt);
    try {
      deleteFirstPage(vfs, tablePage);
    } catch (const jet::SimulatedCrash&) {
    }
    ASSERT_TRUE(vfs.crashed());
    vfs.reboot(jet::FaultVfs::Unsynced::Keep);
    std::vector<std::string> warnings;
    size_t rows = countRows(vfs, &warnings);
    EXPECT_TRUE(rows == 2000u || rows == 2000u - removed) << rows << " rows";
    if (!warnings.empty() && rows == 2000u) ++undone;
  }
  // Some crash points leave the data page written and the journal hot.
  EXPECT_GT(undone, 0u);
}

}  // namespace
}  // namespace reader_test
