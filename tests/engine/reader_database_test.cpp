// The read API on the samples: catalog, table definitions, indexes, scans
// and row locations.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/data_page.h"
#include "engine/database.h"
#include "reader_fixture.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace reader_test {
namespace {

class NotesSample : public ::testing::Test {
 protected:
  TempDir dir;
  jet::Database db = jet::Database::open(dir.copySample("notes-2000.mdb").string(), "kvr.5190.qtz");
};

TEST_F(NotesSample, DescribesTableData) {
  EXPECT_EQ(db.tableNames(), std::vector<std::string>{notes::kTable});
  EXPECT_EQ(db.password(), "kvr.5190.qtz");
  const jet::TableDef& t = db.table(notes::kTable);
  EXPECT_EQ(t.rowCount, 2000u);
  ASSERT_EQ(t.columns.size(), 4u);
  struct Expect {
    const char* name;
    jet::ColumnType type;
    bool autoLong, compressed;
  } expect[] = {{notes::kNumber, jet::ColumnType::Long, true, false},
                {notes::kCategory, jet::ColumnType::Text, false, true},
                {notes::kTitle, jet::ColumnType::Text, false, true},
                {notes::kRemark, jet::ColumnType::Memo, false, true}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expect[i].name);
    EXPECT_EQ(t.columns[i].name, expect[i].name);
    EXPECT_EQ(t.columns[i].type(), expect[i].type);
    EXPECT_EQ(t.columns[i].autoLong(), expect[i].autoLong);
    EXPECT_EQ(t.columns[i].compressedUnicode(), expect[i].compressed);
    EXPECT_EQ(t.columnPosition(expect[i].name), i);
  }
  EXPECT_EQ(t.columns[1].size, 100);  // TEXT(50)
  EXPECT_EQ(t.column("no such column"), nullptr);

  // The primary key on 编号, with a B-tree root inside the file.
  auto pk = std::find_if(t.indexes.begin(), t.indexes.end(), [](const jet::Index& x) { return x.primaryKey(); });
  ASSERT_NE(pk, t.indexes.end());
  EXPECT_EQ(pk->name, "PrimaryKey");
  const jet::RealIndex& real = t.realIndexes.at(pk->realIndex);
  ASSERT_EQ(real.columns.size(), 1u);
  EXPECT_EQ(real.columns[0].columnNumber, t.columns[0].number);
  EXPECT_TRUE(real.unique());
  EXPECT_GT(real.rootPage, 2u);
  EXPECT_LT(real.rootPage, fs::file_size(db.path()) / kPage);
  // The memo column keeps its own long-value maps.
  ASSERT_FALSE(t.longValueMaps.empty());
  EXPECT_EQ(t.longValueMaps[0].columnNumber, t.columns[3].number);
}

TEST_F(NotesSample, ScanReadsEveryNote) {
  const jet::TableDef& t = db.table(notes::kTable);
  size_t rows = 0, nullRemarks = 0, emptyRemarks = 0, markers = 0, longest = 0;
  std::set<int64_t> numbers;
  std::u16string remark;
  db.scan(t, [&](const jet::RowView& row) {
    ++rows;
    numbers.insert(std::get<int64_t>(row.value(0)));
    if (!row.textInto(3, remark)) {
      ++nullRemarks;
      EXPECT_TRUE(row.isNull(3));
      EXPECT_TRUE(jet::isNull(row.value(3)));
    } else if (remark.empty()) {
      ++emptyRemarks;
    }
    if (remark.find(u"Z9Q-4471") != std::u16string::npos) ++markers;
    longest = std::max(longest, remark.size());
    return true;
  });
  EXPECT_EQ(rows, 2000u);
  EXPECT_EQ(numbers.size(), 2000u);
  EXPECT_EQ(nullRemarks, 121u);
  EXPECT_EQ(emptyRemarks, 60u);
  EXPECT_EQ(markers, 2u);
  EXPECT_EQ(longest, 9457u);  // a multi-page long-value chain
}

TEST_F(NotesSample, VisitorStopsTheScan) {
  size_t seen = 0;
  db.scan(db.table(notes::kTable), [&](const jet::RowView&) { return ++seen < 5; });
  EXPECT_EQ(seen, 5u);
}

TEST_F(NotesSample, LocationsReadTheSameRowBack) {
  const jet::TableDef& t = db.table(notes::kTable);
  std::vector<std::pair<jet::RowLocation, std::vector<jet::Value>>> picked;
  size_t index = 0;
  db.scan(t, [&](const jet::RowView& row) {
    if (index++ % 397 == 0) {
      std::vector<jet::Value> values;
      for (size_t c = 0; c < t.columns.size(); ++c) values.push_back(row.value(c));
      picked.push_back({row.location(), values});
    }
    return true;
  });
  ASSERT_GE(picked.size(), 5u);
  for (const auto& [location, values] : picked) {
    bool visited = false;
    db.readRow(t, location, [&](const jet::RowView& row) {
      visited = true;
      EXPECT_EQ(row.location(), location);
      for (size_t c = 0; c < t.columns.size(); ++c) EXPECT_EQ(row.value(c), values[c]);
    });
    EXPECT_TRUE(visited);
  }
  // A slot that does not exist is an error, not a row.
  EXPECT_THROW(db.readRow(t, {picked[0].first.page, 4000}, [](const jet::RowView&) {}), jet::FormatError);
}

TEST_F(NotesSample, UnknownTableIsNamedInTheError) {
  EXPECT_FALSE(db.hasTable("Data "));
  try {
    db.table("nope");
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("nope"), std::string::npos);
  }
}

// A table of 100,000 rows lists its data pages in usage-map pages (a map
// of type 1), not inline; every row and every marked remark must come back.
TEST(UsageMaps, ReferenceMapOfALargeTable) {
  fs::path big = samplesDir() / "bench" / "notes-100k.mdb";
  if (!fs::exists(big)) GTEST_SKIP() << "no " << big;
  TempDir dir;
  fs::path copy = dir.path() / "notes-100k.mdb";
  fs::copy_file(big, copy);
  jet::Database db = jet::Database::open(copy.string(), "kvr.5190.qtz");
  const jet::TableDef& t = db.table(notes::kTable);
  jet::Pager pager = jet::Pager::open(jet::Vfs::platform(), copy.string(), jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
  jet::PinnedRow map = jet::readRowAt(pager, t.ownedPages, "owned pages map");
  EXPECT_EQ(map.bytes[0], 1) << "the sample should use a usage-map page";
  size_t rows = 0, markers = 0;
  std::set<int64_t> numbers;
  std::u16string remark;
  db.scan(t, [&](const jet::RowView& row) {
    ++rows;
    numbers.insert(std::get<int64_t>(row.value(0)));
    if (row.textInto(3, remark) && remark.find(u"Z9Q-4471") != std::u16string::npos) ++markers;
    return true;
  });
  EXPECT_EQ(rows, 100000u);
  EXPECT_EQ(numbers.size(), 100000u);
  EXPECT_EQ(markers, 93u);
}

// Definitions spread over several pages, joined through their next-page
// pointers.
TEST(TableDefinitions, SpanSeveralPages) {
  struct Case {
    const char* file;
    const char* table;
    std::vector<uint32_t> pages;
    size_t columns;
  } cases[] = {{"test2V2000.mdb", "MSP_PROJECTS", {15, 19}, 74}, {"testV2000.mdb", "Table2", {30, 708}, 89}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    jet::Database db = jet::Database::open(dir.copySample(c.file).string(), std::nullopt);
    const jet::TableDef& t = db.table(c.table);
    EXPECT_EQ(t.definitionPages, c.pages);
    EXPECT_EQ(t.columns.size(), c.columns);
  }
}

// After two columns were deleted the column numbers have gaps; old rows still
// carry the deleted columns' data and null bits.
TEST(TableDefinitions, DeletedColumnsLeaveGapsInColumnNumbers) {
  TempDir dir;
  jet::Database db = jet::Database::open(dir.copySample("delColTestV2000.mdb").string(), std::nullopt);
  const jet::TableDef& t = db.table("Table1");
  std::vector<uint16_t> numbers;
  for (const auto& c : t.columns) numbers.push_back(c.number);
  EXPECT_EQ(numbers, (std::vector<uint16_t>{0, 2, 3, 5}));
  size_t rows = 0;
  db.scan(t, [&](const jet::RowView& row) {
    ++rows;
    EXPECT_FALSE(row.isNull(0));
    return true;
  });
  EXPECT_EQ(rows, 2u);
}

// Indexes with several columns, and the unique / ignore-nulls flags.
TEST(TableDefinitions, IndexFlagsAndColumns) {
  TempDir dir;
  jet::Database db = jet::Database::open(dir.copySample("testIndexPropertiesV2000.mdb").string(), std::nullopt);
  size_t unique = 0, ignoreNulls = 0, multiColumn = 0;
  for (const auto& name : db.tableNames()) {
    const jet::TableDef& t = db.table(name);
    for (const auto& r : t.realIndexes) {
      unique += r.unique();
      ignoreNulls += r.ignoreNulls();
      multiColumn += r.columns.size() > 1;
      for (const auto& ic : r.columns)
        EXPECT_TRUE(std::any_of(t.columns.begin(), t.columns.end(),
                                [&](const jet::Column& c) { return c.number == ic.columnNumber; }))
            << name << " index names a column that does not exist";
    }
  }
  EXPECT_GT(unique, 0u);
  EXPECT_GT(ignoreNulls, 0u);
  EXPECT_GT(multiColumn, 0u);
}

}  // namespace
}  // namespace reader_test
