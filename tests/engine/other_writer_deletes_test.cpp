// Another Jet writer's deleted moved rows (Jackcess's rule, simulated here):
// when it lengthens a row on a full page it moves the row (a 0x4000 pointer
// row naming a 0x8000 target elsewhere), and when it later deletes the row
// it sets 0xC000 on the pointer row alone; the pointer bytes still name the
// target, which keeps 0x8000. Such a file is sound: the check finds at most
// notes, compaction compacts it without a repair or a kept copy, and the
// rows left are exactly those that writer reads (the target stays deleted).
#include <gtest/gtest.h>

#include "engine/data_page.h"
#include "engine/usage_map.h"
#include "engine/write_space.h"
#include "tests/engine/writer_fixture.h"

namespace writer_test {
namespace {

using jet::FaultVfs;

struct MovedRow {
  int64_t number = 0;
  jet::RowLocation pointer, target;
};

// Every moved row of table data: a live slot flagged 0x4000 alone.
std::vector<MovedRow> movedRows(FaultVfs& vfs) {
  jet::Database db = jet::Database::open(kDb, kPassword, vfs);
  const jet::TableDef& def = db.table(notes::kTable);
  jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
  const size_t number = *def.columnPosition(notes::kNumber);
  std::vector<MovedRow> moved;
  for (uint32_t p : jet::readUsageMap(pager, def.ownedPages)) {
    jet::PageRef image = pager.get(p);
    if ((*image)[0] != jet::kPageTypeData || jet::isLongValuePage(*image)) continue;
    jet::DataPage page(*image, p);
    for (uint16_t s = 0; s < page.rowCount(); ++s) {
      jet::RowSlot slot = page.slot(s);
      if (slot.flags != jet::kRowFlagOverflow) continue;
      jet::RowPointer target = jet::RowPointer::fromRaw(jet::u32At(page.rowBytes(slot), 0, "pointer"));
      MovedRow row{0, {p, s}, {target.page, target.row}};
      db.readRow(def, row.pointer, [&](const jet::RowView& v) { row.number = std::get<int64_t>(v.value(number)); });
      moved.push_back(row);
    }
  }
  return moved;
}

// The other writer's delete of a moved row: the row leaves the indexes and
// the row count (done here by our own delete), and what stays on the pages
// is what that writer leaves: the pointer row with its bytes, flagged
// 0xC000, and the target with its bytes, still flagged 0x8000 alone.
void otherWriterDeletes(FaultVfs& vfs, const MovedRow& row) {
  Bytes pointerBytes, targetBytes;
  {
    jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    auto bytesOf = [&](jet::RowLocation at) {
      jet::PageRef image = pager.get(at.page);
      jet::DataPage page(*image, at.page);
      jet::ByteSpan b = page.rowBytes(page.slot(at.slot));
      return Bytes(b.begin(), b.end());
    };
    pointerBytes = bytesOf(row.pointer);
    targetBytes = bytesOf(row.target);
  }
  jet::Database::openForWriting(kDb, kPassword, vfs).remove(notes::kTable, row.number);
  jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadWrite, jet::PagerOptions(jet::kJet4PageSize));
  jet::Transaction t(pager);
  ASSERT_TRUE(jet::replaceRow(t.modify(row.pointer.page), row.pointer.slot, pointerBytes,
                              jet::kRowFlagNotLive | jet::kRowFlagOverflow));
  ASSERT_TRUE(jet::replaceRow(t.modify(row.target.page), row.target.slot, targetBytes, jet::kRowFlagNotLive));
  t.commit();
}

struct Case {
  size_t notes;
  bool longValues;  // the lengthened notes get remarks stored as long values
};

class OtherWriterDeletes : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Sizes, OtherWriterDeletes,
                         ::testing::Values(Case{167, false}, Case{167, true}, Case{3000, false}, Case{3000, true},
                                           Case{20000, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.notes) + (info.param.longValues ? "_long_values" : "");
                         });

TEST_P(OtherWriterDeletes, MovedRowsLeaveASoundFileThatCompactsWithoutARepair) {
  const Case c = GetParam();
  FaultVfs vfs;
  createNotes(vfs, kDb);
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    std::vector<std::vector<jet::Value>> rows;
    for (size_t i = 0; i < c.notes; ++i)
      rows.push_back(jet::WriteTransaction::rowFromFields(
          db.table(notes::kTable),
          fieldsOf({u"网站", u"t" + textOfLength(8, uint32_t(i), false), textOfLength(20, uint32_t(i), true)})));
    db.insertAll(notes::kTable, rows);
    // Every fifth note lengthened on its full page: moved.
    inOneTransaction(db, [&](jet::WriteTransaction& t) {
      for (int64_t id = 1; id <= int64_t(c.notes); id += 5) {
        jet::Database::Fields change{{notes::kTitle, jet::Value(textOfLength(200, uint32_t(id), true))}};
        if (c.longValues) change[notes::kRemark] = jet::Value(textOfLength(3000, uint32_t(id), true));
        t.update(notes::kTable, id, change);
      }
    });
  }
  std::vector<MovedRow> moved = movedRows(vfs);
  ASSERT_GT(moved.size(), c.notes / 20) << "the updates moved too few rows";
  // Every other moved row deleted by the other writer, the rest kept moved.
  for (size_t i = 0; i < moved.size(); i += 2) otherWriterDeletes(vfs, moved[i]);
  Notes expected = dumpNotes(vfs, kDb);
  ASSERT_EQ(expected.size(), c.notes - (moved.size() + 1) / 2);
  const size_t left = expected.size();
  for (size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(expected.count(moved[i].number), i % 2) << moved[i].number;

  std::vector<jet::CheckFault> findings = jet::Database::checkFileFaults(kDb, kPassword, vfs);
  for (const jet::CheckFault& f : findings) EXPECT_TRUE(f.note()) << f.text;

  // Our writer goes on writing beside those rows: an insert, an update of a
  // note still moved, and on a copy the removal of every note.
  {
    FaultVfs copy;
    copy.addFile(kDb, vfs.contents(kDb));
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, copy);
    db.removeAll(notes::kTable);
    EXPECT_SOUND(copy, kDb);
    EXPECT_TRUE(dumpNotes(copy, kDb).empty());
  }
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    int64_t number = db.insert(notes::kTable, fieldsOf({u"c", u"after the other writer", u"r"}));
    expected[number] = Note{u"c", u"after the other writer", u"r"};
    if (moved.size() > 1) {
      ASSERT_TRUE(db.update(notes::kTable, moved[1].number, {{notes::kTitle, jet::Value(std::u16string(u"短"))}}));
      expected[moved[1].number].title = u"短";
    }
  }
  EXPECT_SOUND(vfs, kDb);

  jet::CompactResult result = jet::Database::openForWriting(kDb, kPassword, vfs).compact();
  EXPECT_FALSE(result.repair.has_value());
  EXPECT_FALSE(vfs.exists(kDb + ".damaged-1"));
  EXPECT_EQ(result.rows, left + 1);
  EXPECT_TRUE(jet::Database::checkFileFaults(kDb, kPassword, vfs).empty());
  EXPECT_TRUE(dumpNotes(vfs, kDb) == expected) << "the compacted file holds other rows than the other writer reads";
  // The targets are gone, not brought back: every slot left is live or a
  // moved row's (a live pointer or the target it names).
  EXPECT_TRUE(movedRows(vfs).size() <= moved.size() / 2);
}

}  // namespace
}  // namespace writer_test
