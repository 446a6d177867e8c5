// Writes into the notes table: new files, inserts filling many pages and
// splitting index pages, memo values moving between storage kinds, rows that
// outgrow their page, deletes, delete-all, unique keys, and compaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/compact/compact.h"
#include "engine/data_page.h"
#include "engine/index_tree.h"
#include "engine/like.h"
#include "engine/long_value.h"
#include "engine/write_table.h"
#include "tests/engine/writer_fixture.h"
#include "store/notes_schema.h"
#include "tests/engine/told_notices.h"

namespace notes = store::schema;

namespace writer_test {
namespace {

using jet::FaultVfs;

// Live rows on long-value pages: what the memo values of the table hold.
size_t liveLongValueRows(FaultVfs& vfs, const std::string& path) {
  Bytes file = vfs.contents(path);
  size_t live = 0;
  for (size_t p = 1; p * 4096 < file.size(); ++p) {
    const uint8_t* page = file.data() + p * 4096;
    if (page[0] != 0x01 || std::memcmp(page + 4, "LVAL", 4) != 0) continue;
    uint16_t rows = uint16_t(page[12] | (page[13] << 8));
    for (uint16_t s = 0; s < rows; ++s)
      if (!(page[15 + 2 * s] & 0x80)) ++live;
  }
  return live;
}

// What a repair names a lost row by: the values a key holds, read back as
// they were encoded, in either direction, nulls and the extremes included;
// bytes that are no such key are refused.
TEST(IndexKeys, DecodeGivesBackWhatWasEncoded) {
  jet::TableDef table;
  const std::pair<jet::ColumnType, const char*> types[] = {
      {jet::ColumnType::Byte, "byte"},     {jet::ColumnType::Integer, "integer"}, {jet::ColumnType::Long, "long"},
      {jet::ColumnType::Double, "double"}, {jet::ColumnType::Float, "float"},     {jet::ColumnType::DateTime, "date"}};
  for (const auto& [type, name] : types) {
    jet::Column c;
    c.name = name;
    c.rawType = uint8_t(type);
    c.number = uint16_t(table.columns.size());
    table.columns.push_back(c);
  }
  const std::vector<std::vector<jet::Value>> rows = {
      {int64_t{0}, int64_t{-32768}, int64_t{-2147483647 - 1}, -1.5, -0.25, jet::DateTime{-3.75}},
      {int64_t{255}, int64_t{32767}, int64_t{2147483647}, 1e300, 3.5, jet::DateTime{45000.5}},
      {int64_t{7}, int64_t{-1}, int64_t{360}, 0.0, 1.0, jet::DateTime{0}},
      {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}},
  };
  for (bool ascending : {true, false}) {
    jet::RealIndex index;
    for (const jet::Column& c : table.columns) index.columns.push_back({c.number, ascending});
    for (const std::vector<jet::Value>& row : rows) {
      std::vector<uint8_t> key = jet::encodeIndexKey(table, index, row);
      EXPECT_EQ(jet::decodeIndexKey(table, index, key), row) << (ascending ? "ascending" : "descending");
      jet::IndexEntry entry = jet::makeIndexEntry(key, jet::RowLocation{0x123456, 0xAB});
      EXPECT_EQ(jet::entryRow(entry), (jet::RowLocation{0x123456, 0xAB}));
      EXPECT_TRUE(std::ranges::equal(jet::entryKey(entry), key));
      if (jet::isNull(row[0])) continue;
      key.pop_back();
      EXPECT_THROW(jet::decodeIndexKey(table, index, key), jet::FormatError) << "a key cut short";
      key[0] = 0x42;
      EXPECT_THROW(jet::decodeIndexKey(table, index, key), jet::FormatError) << "a flag that is neither";
    }
  }
  EXPECT_THROW(jet::entryRow(jet::IndexEntry{1, 2, 3}), jet::FormatError);
}

class NotesFile : public ::testing::Test {
 protected:
  void SetUp() override { createNotes(vfs, kDb); }
  jet::Database open() { return jet::Database::openForWriting(kDb, kPassword, vfs); }
  FaultVfs vfs;
};

TEST_F(NotesFile, NewFileIsSoundEmptyAndCarriesThePassword) {
  EXPECT_SOUND(vfs, kDb);
  // Header, free-page map, 4 system tables with maps, 7 index roots, 2
  // catalog data pages, the table, its maps and its key: no unused page.
  EXPECT_EQ(vfs.contents(kDb).size(), 19u * 4096);
  jet::Database db = jet::Database::open(kDb, kPassword, vfs);
  EXPECT_EQ(db.password(), kPassword);
  ASSERT_EQ(db.tableNames(), std::vector<std::string>{notes::kTable});
  const jet::TableDef& t = db.table(notes::kTable);
  ASSERT_EQ(t.columns.size(), 4u);
  EXPECT_TRUE(t.columns[0].autoLong());
  EXPECT_EQ(t.columns[1].size, 100);  // TEXT(50)
  EXPECT_EQ(t.columns[2].size, 510);  // TEXT(255)
  EXPECT_EQ(t.columns[3].type(), jet::ColumnType::Memo);
  ASSERT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(t.indexes[0].name, "PrimaryKey");
  EXPECT_TRUE(t.indexes[0].primaryKey());
  EXPECT_TRUE(t.realIndexes[0].unique());
  EXPECT_TRUE(dumpNotes(vfs, kDb).empty());
  EXPECT_THROW(jet::Database::open(kDb, std::string("kvr.5190.qtZ"), vfs), jet::WrongPasswordError);
}

TEST_F(NotesFile, CreateRefusesAnExistingFileAndBadPasswords) {
  Bytes before = vfs.contents(kDb);
  EXPECT_THROW(createNotes(vfs, kDb), jet::IoError);
  EXPECT_EQ(vfs.contents(kDb), before);
  EXPECT_THROW(createNotes(vfs, "other.udb", std::string(21, 'x')), std::invalid_argument);
  EXPECT_FALSE(vfs.exists("other.udb"));
  // 密码 and 账号 in GBK: not UTF-8, so both would be stored as the same
  // replacement characters and match neither their own bytes nor each other.
  for (const std::string gbk : {"\xC3\xDC\xC2\xEB", "\xD5\xCB\xBA\xC5"}) {
    EXPECT_THROW(createNotes(vfs, "other.udb", gbk), std::invalid_argument);
    EXPECT_FALSE(vfs.exists("other.udb"));
  }
  createNotes(vfs, "twenty.udb", std::string(20, 'x'));
  EXPECT_EQ(jet::Database::open("twenty.udb", std::string(20, 'x'), vfs).password(), std::string(20, 'x'));
}

// Thousands of rows: many data pages, long values of every kind, and a
// primary key that splits into a tree of several levels.
TEST_F(NotesFile, ManyInsertsReadBackAndKeepTheIndexExact) {
  jet::Database db = open();
  Notes model;
  const size_t sizes[] = {0, 1, 64, 65, 500, 2040, 4080, 4081, 9000};
  inOneTransaction(db, [&](jet::WriteTransaction& w) {
    for (int i = 0; i < 3000; ++i) {
      Note n{u"分类" + jet::toUtf16(std::to_string(i % 6)), textOfLength(1 + i % 200, i, i % 2),
             textOfLength(sizes[i % 9], i, i % 3 == 0)};
      if (i % 17 == 0) n.remark.reset();
      std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(w.table(notes::kTable), fieldsOf(n));
      w.insertRow(notes::kTable, row);
      model[std::get<int64_t>(row[0])] = n;
    }
  });
  EXPECT_EQ(model.begin()->first, 1);
  EXPECT_EQ(model.rbegin()->first, 3000);
  EXPECT_EQ(dumpNotes(vfs, kDb), model);
  EXPECT_SOUND(vfs, kDb);
  // The primary key's root became a node page, and every record is found.
  jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
  EXPECT_EQ((*pager.get(18))[0], 0x03) << "3000 keys should have split the root leaf";
  jet::IndexTree tree(pager, jet::kCreatedTablePage, 18, [] { return 0u; });
  for (int64_t id : {1, 2, 1499, 2999, 3000}) EXPECT_TRUE(tree.find(jet::encodeLongKey(int32_t(id)))) << id;
  EXPECT_FALSE(tree.find(jet::encodeLongKey(3001)));
  EXPECT_GT(tree.pages().size(), 8u);
}

// One record's memo through inline, one-page and chained storage and back:
// each value reads back, and no long-value row is left behind.
TEST_F(NotesFile, MemoUpdatesMoveBetweenStorageKindsWithoutLeaks) {
  jet::Database db = open();
  int64_t id = db.insert(notes::kTable, fieldsOf({u"网站", u"t", u""}));
  db.insert(notes::kTable, fieldsOf({u"网站", u"neighbour", textOfLength(3000, 7, true)}));
  size_t baseline = liveLongValueRows(vfs, kDb);
  struct Step {
    size_t chars;
    bool cjk;
    size_t extraRows;  // long-value rows the value takes (4076 bytes per chained part)
  };
  // Text over 1024 characters is stored two bytes per character even when
  // it is all ASCII.
  const Step steps[] = {{10, false, 0},  {32, true, 0},      {2000, false, 1}, {2040, true, 1},
                        {5000, true, 3}, {30000, false, 15}, {40, false, 0},   {1500, true, 1},
                        {0, false, 0},   {9000, false, 5},   {3, true, 0},     {1024, false, 1}};
  for (const Step& s : steps) {
    std::u16string text = textOfLength(s.chars, uint32_t(s.chars), s.cjk);
    ASSERT_TRUE(db.update(notes::kTable, id, {{notes::kRemark, text}}));
    Notes notes = dumpNotes(vfs, kDb);
    ASSERT_EQ(notes.at(id).remark, text) << s.chars << " characters";
    EXPECT_EQ(notes.at(id).title, u"t");
    EXPECT_EQ(liveLongValueRows(vfs, kDb), baseline + s.extraRows) << s.chars << " characters";
    EXPECT_SOUND(vfs, kDb);
  }
  ASSERT_TRUE(db.update(notes::kTable, id, {{notes::kRemark, std::monostate{}}}));
  EXPECT_EQ(dumpNotes(vfs, kDb).at(id).remark, std::nullopt);
  EXPECT_EQ(liveLongValueRows(vfs, kDb), baseline);
}

// A remark search matches each remark in the form it is stored in: inline
// (compressed or not), on one long-value row, or in a chain whose parts are
// joined, so that a keyword across a part's end is found. Reading a chain
// only until the match is decided finds the same as reading it whole.
TEST_F(NotesFile, RemarkSearchMatchesEveryStoredFormAndAcrossChainParts) {
  const size_t partChars = (jet::kMaxRowSize - jet::kLongValueChainLinkSize) / 2;  // of a UTF-16 chain part
  const std::u16string wide(3 * partChars, u'备');
  const std::u16string keyword = u"Z9q-4471";
  struct Remark {
    const char* form;
    std::u16string text;
    bool holdsKeyword;
  } remarks[] = {
      {"inline, compressed", u"see z9Q-4471 here", true},
      {"inline, UTF-16", u"备注 Z9Q-4471", true},
      {"inline, near miss", u"Z9Q-447 1", false},
      {"one row, compressed", std::u16string(200, u'x') + u"Z9Q-4471", true},
      {"one row, UTF-16", std::u16string(200, u'备') + u"z9q-4471", true},
      {"one row, near miss", std::u16string(200, u'备') + u"z9q-447", false},
      {"chain, at its start", keyword + wide, true},
      {"chain, across the first part's end", wide.substr(0, partChars - 3) + keyword + wide, true},
      {"chain, in its last part", wide + keyword, true},
      {"chain, one-byte characters", std::u16string(3 * partChars, u'x') + keyword, true},
      {"chain, near miss across a part's end", wide.substr(0, partChars - 3) + u"Z9Q-447" + wide, false},
  };
  std::map<int64_t, const Remark*> byNumber;
  {
    jet::Database db = open();
    for (const Remark& r : remarks) byNumber[db.insert(notes::kTable, fieldsOf({u"网站", u"t", r.text}))] = &r;
  }
  jet::Database db = jet::Database::open(kDb, kPassword, vfs);
  const jet::TableDef& table = db.table(notes::kTable);
  const size_t number = *table.columnPosition(notes::kNumber), remark = *table.columnPosition(notes::kRemark);
  const jet::LikePattern pattern(u"%" + keyword + u"%");
  for (jet::LongValueReading reading : {jet::LongValueReading::UntilDecided, jet::LongValueReading::Whole}) {
    size_t seen = 0;
    db.scan(table, [&](const jet::RowView& row) {
      const Remark& r = *byNumber.at(std::get<int64_t>(row.value(number)));
      EXPECT_EQ(row.textMatches(remark, pattern, reading), r.holdsKeyword) << r.form;
      EXPECT_TRUE(row.textMatches(remark, jet::LikePattern(u"%")));
      ++seen;
      return true;
    });
    EXPECT_EQ(seen, std::size(remarks));
  }
}

// A row that no longer fits its page moves; its slot keeps an overflow
// pointer, so the index and the record's location stay valid.
TEST_F(NotesFile, RowOutgrowingItsPageMovesBehindAnOverflowPointer) {
  jet::Database db = open();
  const std::u16string wide = textOfLength(255, 3, true) + std::u16string(0, u' ');
  std::u16string longTitle(255, u'帐');
  int64_t first = db.insert(notes::kTable, fieldsOf({u"c", u"x", std::nullopt}));
  jet::RowLocation home = *db.write().find(notes::kTable, 0, int32_t(first));
  // Fill the page of the first record.
  for (int i = 0; i < 20; ++i) {
    int64_t id = db.insert(notes::kTable, fieldsOf({u"c", longTitle, std::nullopt}));
    if (db.write().find(notes::kTable, 0, int32_t(id))->page != home.page) break;
  }
  ASSERT_TRUE(db.update(notes::kTable, first, {{notes::kTitle, longTitle}, {notes::kRemark, std::u16string(60, u'r')}}));
  {
    jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    jet::PageRef page = pager.get(home.page);
    jet::RowSlot slot = jet::DataPage(*page, home.page).slot(home.slot);
    EXPECT_TRUE(slot.overflow()) << "the grown row should have moved";
    EXPECT_TRUE(slot.live());
  }
  Notes notes = dumpNotes(vfs, kDb);
  EXPECT_EQ(notes.at(first).title, longTitle);
  EXPECT_EQ(notes.at(first).remark, std::u16string(60, u'r'));
  EXPECT_EQ(db.write().find(notes::kTable, 0, int32_t(first)), home);
  EXPECT_SOUND(vfs, kDb);
  // Moving again (and shrinking) keeps one copy of the row.
  ASSERT_TRUE(db.update(notes::kTable, first, {{notes::kRemark, textOfLength(4000, 1, false)}}));
  ASSERT_TRUE(db.update(notes::kTable, first, {{notes::kTitle, std::u16string(u"short")}}));
  notes = dumpNotes(vfs, kDb);
  EXPECT_EQ(notes.at(first).title, u"short");
  EXPECT_SOUND(vfs, kDb);
  ASSERT_TRUE(db.remove(notes::kTable, first));
  notes = dumpNotes(vfs, kDb);
  EXPECT_EQ(notes.count(first), 0u);
  EXPECT_SOUND(vfs, kDb);
}

TEST_F(NotesFile, DeletesAndDeleteAllKeepCountsIndexAndAutoNumber) {
  jet::Database db = open();
  for (int i = 0; i < 600; ++i) db.insert(notes::kTable, fieldsOf({u"c", u"t", textOfLength(i % 3 ? 10 : 3000, i, false)}));
  for (int64_t id : {1, 2, 300, 599, 600}) EXPECT_TRUE(db.remove(notes::kTable, id));
  EXPECT_FALSE(db.remove(notes::kTable, 300)) << "already gone";
  EXPECT_FALSE(db.update(notes::kTable, 300, {{notes::kTitle, std::u16string(u"x")}}));
  Notes notes = dumpNotes(vfs, kDb);
  EXPECT_EQ(notes.size(), 595u);
  EXPECT_EQ(notes.count(300), 0u);
  EXPECT_SOUND(vfs, kDb);

  db.removeAll(notes::kTable);
  EXPECT_TRUE(dumpNotes(vfs, kDb).empty());
  EXPECT_EQ(liveLongValueRows(vfs, kDb), 0u);
  EXPECT_SOUND(vfs, kDb);
  EXPECT_EQ(jet::Database::open(kDb, kPassword, vfs).table(notes::kTable).rowCount, 0u);
  // Numbers are never given twice, as Jet keeps the counter after a delete.
  EXPECT_EQ(db.insert(notes::kTable, fieldsOf({u"c", u"after", std::nullopt})), 601);
  db.removeAll(notes::kTable);
  db.removeAll(notes::kTable);  // on an empty table: nothing to do, no error
  EXPECT_TRUE(dumpNotes(vfs, kDb).empty());
  EXPECT_SOUND(vfs, kDb);
}

TEST_F(NotesFile, DuplicateKeyAndBadValuesChangeNothing) {
  jet::Database db = open();
  db.insert(notes::kTable, fieldsOf({u"c", u"t", u"r"}));
  Bytes before = vfs.contents(kDb);
  std::vector<jet::Value> row =
      jet::WriteTransaction::rowFromFields(db.table(notes::kTable), fieldsOf({u"c", u"dup", u"r"}));
  row[0] = int64_t{1};
  EXPECT_THROW(inOneTransaction(db, [&](jet::WriteTransaction& t) { t.insertRow(notes::kTable, row); }),
               jet::DuplicateKeyError);
  EXPECT_THROW(db.insert(notes::kTable, fieldsOf({std::u16string(51, u'类'), u"t", u"r"})), jet::ValueError);
  EXPECT_THROW(db.insert(notes::kTable, {{"没有", std::u16string(u"x")}}), jet::ValueError);
  EXPECT_THROW(db.update(notes::kTable, 1, {{notes::kNumber, int64_t{7}}}), jet::ValueError);
  EXPECT_EQ(vfs.contents(kDb), before);
  // The writer is still usable and numbers continue where they were.
  EXPECT_EQ(db.insert(notes::kTable, fieldsOf({u"c", u"next", std::nullopt})), 2);
  EXPECT_SOUND(vfs, kDb);
}

// Where note `number` is stored: its row, or the single-page long value of
// its memo.
jet::RowPointer placeOf(FaultVfs& vfs, int64_t number, bool memo) {
  jet::Database db = jet::Database::open(kDb, kPassword, vfs);
  const jet::TableDef& t = db.table(notes::kTable);
  size_t id = *t.columnPosition(notes::kNumber), remark = *t.columnPosition(notes::kRemark);
  jet::RowPointer at;
  db.scan(t, [&](const jet::RowView& row) {
    if (std::get<int64_t>(row.value(id)) != number) return true;
    jet::ByteSpan ref = row.rawBytes(remark);
    at = memo ? jet::RowPointer::fromRaw(uint32_t(ref[4] | ref[5] << 8 | ref[6] << 16 | uint32_t(ref[7]) << 24))
              : jet::RowPointer{row.location().page, uint8_t(row.location().slot)};
    return false;
  });
  return at;
}

// A delete that meets a damaged page stops with FormatError and leaves the
// file byte for byte as it was, on the row's own page and on its memo's page
// alike (not the row kept while its memo and index entry are gone). The
// damage: the row table entry of a removed slot points at the page's end, as
// a torn or hostile write can leave it, so the next slot seems to reach over
// every row before it and the page's rows claim more room than it has.
TEST(NotesDamage, DeleteOnADamagedPageChangesNothing) {
  for (bool memo : {false, true}) {
    SCOPED_TRACE(memo ? "damage on the memo's page" : "damage on the row's page");
    FaultVfs vfs;
    createNotes(vfs, kDb);
    {
      // Rows of about 230 bytes fill a data page with 17, memos of 600 bytes
      // a long-value page with 6: notes 4, 5 and 6 share both pages.
      jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
      for (int i = 0; i < 20; ++i)
        db.insert(notes::kTable, fieldsOf({u"c", std::u16string(100, u'帐'), std::u16string(300, u'备')}));
    }
    jet::RowPointer removed = placeOf(vfs, 4, memo), victim = placeOf(vfs, 6, memo);
    ASSERT_EQ(victim.page, removed.page);
    ASSERT_EQ(victim.row, removed.row + 2);
    ASSERT_TRUE(jet::Database::openForWriting(kDb, kPassword, vfs).remove(notes::kTable, 4));
    Bytes file = vfs.contents(kDb);
    uint8_t* entry = file.data() + size_t{removed.page} * 4096 + jet::kDataPageRowTableOffset + 2 * size_t{removed.row};
    ASSERT_EQ(entry[1] & 0xC0, 0xC0) << "the slot of the deleted row is marked removed";
    entry[0] = 0x00;
    entry[1] = 0xC0 | 0x10;  // offset 4096, removed
    vfs.addFile(kDb, file);

    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    try {
      db.remove(notes::kTable, 6);
      ADD_FAILURE() << "the delete went through";
    } catch (const jet::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("page " + std::to_string(removed.page)), std::string::npos) << e.what();
    }
    EXPECT_TRUE(vfs.contents(kDb) == file) << "the failed delete changed the file";
    EXPECT_EQ(placeOf(vfs, 6, memo), victim) << "note 6 is still where it was";
  }
}

// Freeing the memos of the notes walks each chain whole before it frees a
// part: a chain that loops stops the delete of every note with FormatError
// and leaves the file as it was.
TEST(NotesDamage, DeleteAllMeetingALoopingMemoChangesNothing) {
  FaultVfs vfs;
  createNotes(vfs, kDb);
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    for (int i = 0; i < 3; ++i)
      db.insert(notes::kTable, fieldsOf({u"c", u"t", std::u16string(3000, u'备')}));  // 6,000 bytes: two parts
  }
  jet::RowPointer first = placeOf(vfs, 2, true);
  Bytes file = vfs.contents(kDb);
  const uint8_t* entry = file.data() + size_t{first.page} * 4096 + jet::kDataPageRowTableOffset + 2 * size_t{first.row};
  size_t start = (entry[0] | entry[1] << 8) & jet::kRowOffsetMask;
  jet::putU32(file.data() + size_t{first.page} * 4096 + start, first.raw());  // the first part names itself
  vfs.addFile(kDb, file);

  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  try {
    db.removeAll(notes::kTable);
    ADD_FAILURE() << "the delete went through";
  } catch (const jet::FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("loops back to " + first.describe()), std::string::npos) << e.what();
  }
  EXPECT_TRUE(vfs.contents(kDb) == file) << "the failed delete changed the file";
}

// insertAll: into the empty table the index is built once at the end, into a
// table with rows each row goes through the tree; either way the result reads
// back whole with every key found, and a duplicate key leaves the file as it
// was.
TEST_F(NotesFile, InsertAllIntoEmptyAndFilledTables) {
  jet::Database db = open();
  Notes model;
  auto rowsOf = [&](int from, int count) {
    std::vector<std::vector<jet::Value>> rows;
    for (int i = from; i < from + count; ++i) {
      Note n{u"分类", textOfLength(1 + i % 90, i, i % 2), textOfLength(i % 7 == 0 ? 3000 : 20, i, true)};
      rows.push_back(jet::WriteTransaction::rowFromFields(db.table(notes::kTable), fieldsOf(n)));
    }
    return rows;
  };
  auto addToModel = [&](const std::vector<std::vector<jet::Value>>& rows) {
    for (const auto& row : rows)
      model[std::get<int64_t>(row[0])] = Note{std::get<std::u16string>(row[1]), std::get<std::u16string>(row[2]),
                                              std::get<std::u16string>(row[3])};
  };
  for (int from : {0, 2500}) {  // empty table, then one holding 2,500 rows
    std::vector<std::vector<jet::Value>> rows = rowsOf(from, 2500);
    db.insertAll(notes::kTable, rows);
    addToModel(rows);
    EXPECT_EQ(dumpNotes(vfs, kDb), model);
    EXPECT_SOUND(vfs, kDb);
    jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    jet::IndexTree tree(pager, jet::kCreatedTablePage, 18, [] { return 0u; });
    for (int64_t id = 1; id <= from + 2500; ++id) ASSERT_TRUE(tree.find(jet::encodeLongKey(int32_t(id)))) << id;
  }
  EXPECT_EQ(model.rbegin()->first, 5000);

  // A key given twice within the rows (empty table), or one already stored.
  db.removeAll(notes::kTable);
  Bytes emptied = vfs.contents(kDb);
  std::vector<std::vector<jet::Value>> twice = rowsOf(0, 1500);
  twice[1400][0] = int64_t{9000};
  twice[20][0] = int64_t{9000};
  EXPECT_THROW(db.insertAll(notes::kTable, twice), jet::DuplicateKeyError);
  EXPECT_EQ(vfs.contents(kDb), emptied);
  db.insert(notes::kTable, fieldsOf({u"c", u"t", u"r"}));
  Bytes one = vfs.contents(kDb);
  std::vector<std::vector<jet::Value>> clash = rowsOf(0, 10);
  clash[9][0] = int64_t{5001};
  EXPECT_THROW(db.insertAll(notes::kTable, clash), jet::DuplicateKeyError);
  EXPECT_EQ(vfs.contents(kDb), one);
  EXPECT_EQ(dumpNotes(vfs, kDb).size(), 1u);
}

// insertAll from a source, spilling every few pages: a source that fails
// after many spills (a faulty record deep in an import) leaves the file as
// it was byte for byte, and one that runs to its end reads back whole and
// sound, into the empty table and into a filled one.
TEST_F(NotesFile, InsertAllFromASourceSpillsAndStaysAllOrNothing) {
  jet::Database::Options options;
  options.access = jet::Access::ReadWrite;
  options.spillPages = 4;
  jet::Database db = jet::Database::open(kDb, kPassword, vfs, options);
  Notes model;
  int64_t number = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "empty table" : "filled table");
    for (bool fails : {true, false}) {
      const Bytes before = vfs.contents(kDb);
      std::vector<jet::Value> row;
      Notes added;
      int n = 0;
      size_t midway = 0;  // the file's size while the import runs
      auto source = [&]() -> std::vector<jet::Value>* {
        if (n == 600) midway = vfs.contents(kDb).size();
        if (fails && n == 900) throw std::runtime_error("line 902: a faulty record");
        if (n == 1200) return nullptr;
        Note note{u"分类", textOfLength(1 + n % 90, n, n % 2), textOfLength(n % 7 == 0 ? 3000 : 20, n, true)};
        row = jet::WriteTransaction::rowFromFields(db.table(notes::kTable), fieldsOf(note));
        added[number + ++n] = note;
        return &row;
      };
      if (fails) {
        EXPECT_THROW(db.insertAll(notes::kTable, source), std::runtime_error);
        EXPECT_GT(midway, before.size() + 16 * 4096) << "pages must have gone to the file before the commit";
        EXPECT_TRUE(vfs.contents(kDb) == before) << "the failed import changed the file";
        continue;
      }
      db.insertAll(notes::kTable, source);
      EXPECT_GT(midway, before.size() + 16 * 4096);
      model.merge(added);
      number += 1200;
    }
    EXPECT_EQ(dumpNotes(vfs, kDb), model);
    EXPECT_SOUND(vfs, kDb);
  }
}

// A reader kept open while a writer changes the file (the program lists,
// saves, lists again) must not serve pages from before the change.
TEST_F(NotesFile, AReaderKeptOpenSeesLaterWrites) {
  {
    jet::Database db = open();
    for (int i = 0; i < 300; ++i) db.insert(notes::kTable, fieldsOf({u"c", textOfLength(40, i, true), u"r"}));
  }
  jet::Database reader = jet::Database::open(kDb, kPassword, vfs);
  auto titles = [&] {
    std::vector<std::u16string> out;
    const jet::TableDef& t = reader.table(notes::kTable);
    reader.scan(t, [&](const jet::RowView& row) {
      out.push_back(std::get<std::u16string>(row.value(2)));
      return true;
    });
    return out;
  };
  std::vector<std::u16string> before = titles();
  ASSERT_EQ(before.size(), 300u);
  {
    jet::Database db = open();
    db.update(notes::kTable, 1, {{notes::kTitle, std::u16string(u"改过的")}});
    db.remove(notes::kTable, 2);
    db.insert(notes::kTable, fieldsOf({u"c", u"新的", u"r"}));
  }
  std::vector<std::u16string> after = titles();
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(after.front(), u"改过的");
  EXPECT_EQ(after.back(), u"新的");
  EXPECT_EQ(std::count(after.begin(), after.end(), before[1]), 0);
}

// A new row sorts after the old one of the same key (its row pointer is
// higher), so for the last key of a leaf the new entry goes to the start of
// the next leaf: the duplicate must be found across that edge too.
TEST_F(NotesFile, DuplicateKeysAreRefusedAcrossIndexLeafEdges) {
  jet::Database db = open();
  const int kRows = 3000;
  inOneTransaction(db, [&](jet::WriteTransaction& w) {
    for (int i = 0; i < kRows; ++i) {
      std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(w.table(notes::kTable), fieldsOf({u"c", u"t", u"r"}));
      w.insertRow(notes::kTable, row);
    }
  });
  Bytes before = vfs.contents(kDb);
  int refused = 0;
  for (int64_t id = 1; id <= kRows; ++id) {
    try {
      inOneTransaction(db, [&](jet::WriteTransaction& w) {
        std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(w.table(notes::kTable), fieldsOf({u"c", u"d", u"r"}));
        row[0] = id;
        w.insertRow(notes::kTable, row);
      });
    } catch (const jet::DuplicateKeyError&) {
      ++refused;
    }
  }
  EXPECT_EQ(refused, kRows);
  EXPECT_EQ(vfs.contents(kDb), before);
  EXPECT_EQ(db.insert(notes::kTable, fieldsOf({u"c", u"next", u"r"})), kRows + 1);
  EXPECT_SOUND(vfs, kDb);
}

// Nothing at the name an earlier version gave its compaction's copy is the
// engine's to delete: it cannot tell such a copy from a user's own file. A
// Jet database there (such a copy holds every note and the password) is
// reported; anything else is left alone in silence.
TEST_F(NotesFile, AFileNamedAsACompactionCopyIsLeftAloneAndAJetOneReported) {
  const std::vector<uint8_t> database = vfs.contents(kDb);
  const std::vector<uint8_t> userText = {'m', 'i', 'n', 'e', '\n'};
  for (const auto& [content, reported] : {std::pair{database, true}, std::pair{userText, false}}) {
    SCOPED_TRACE(reported ? "a Jet database" : "a text file");
    vfs.addFile(jet::compactionCopyPath(kDb), content);
    {
      jet::Database db = open();
      db.insert(notes::kTable, fieldsOf({u"c", u"t", u"r"}));
      const std::vector<jet::Notice> notices = db.takeNotices();
      bool named = false;
      for (const jet::Notice& notice : notices)
        named = named || notice.message.find(jet::compactionCopyPath(kDb) + "\" is a Jet database") != std::string::npos;
      EXPECT_EQ(named, reported) << ::testing::PrintToString(notice_log::messages(notices));
      if (reported) {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, jet::Notice::Kind::CompactionCopy);
        EXPECT_EQ(notices[0].path, jet::compactionCopyPath(kDb));
      }
    }
    jet::Database::openForWriting(kDb, kPassword, vfs).compact();
    EXPECT_EQ(vfs.contents(jet::compactionCopyPath(kDb)), content);
  }
}

TEST_F(NotesFile, CompactionKeepsRowsNumbersPasswordAndShrinks) {
  {
    jet::Database db = open();
    for (int i = 0; i < 400; ++i) db.insert(notes::kTable, fieldsOf({u"c", textOfLength(50, i, true), textOfLength(i * 13 % 5000, i, false)}));
    for (int64_t id = 1; id <= 400; id += 3) db.remove(notes::kTable, id);
    for (int64_t id = 2; id <= 400; id += 7) db.update(notes::kTable, id, {{notes::kRemark, textOfLength(7000, uint32_t(id), true)}});
  }
  Notes before = dumpNotes(vfs, kDb);
  uint64_t sizeBefore = vfs.contents(kDb).size();
  jet::CompactResult r = jet::Database::openForWriting(kDb, kPassword, vfs).compact();
  EXPECT_EQ(r.rows, before.size());
  EXPECT_LT(r.bytesAfter, sizeBefore);
  EXPECT_EQ(vfs.contents(kDb).size(), r.bytesAfter);
  EXPECT_FALSE(vfs.exists(jet::compactionCopyPath(kDb)));
  EXPECT_EQ(dumpNotes(vfs, kDb), before);
  EXPECT_SOUND(vfs, kDb);
  EXPECT_EQ(jet::Database::open(kDb, kPassword, vfs).password(), kPassword);
  jet::Database db = open();
  EXPECT_EQ(db.insert(notes::kTable, fieldsOf({u"c", u"t", std::nullopt})), 401) << "the auto-number position is kept";
  EXPECT_SOUND(vfs, kDb);
}

TEST(NotesSampleWrites, InsertsPastTheTailPageAndCompactionOfTheAccessFile) {
  FaultVfs vfs;
  vfs.addFile(kDb, readSample("notes-2000.mdb"));
  Notes model = dumpNotes(vfs, kDb);
  ASSERT_EQ(model.size(), 2000u);
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    inOneTransaction(db, [&](jet::WriteTransaction& w) {
      for (int i = 0; i < 1500; ++i) {
        Note n{u"银行", textOfLength(20, i, true), textOfLength(i % 5 * 900, i, i % 2)};
        std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(w.table(notes::kTable), fieldsOf(n));
        w.insertRow(notes::kTable, row);
        model[std::get<int64_t>(row[0])] = n;
      }
    });
    EXPECT_TRUE(model.count(3500));
    for (int64_t id : {1, 997, 2000, 2001, 3500}) {
      ASSERT_TRUE(db.remove(notes::kTable, id));
      model.erase(id);
    }
  }
  EXPECT_EQ(dumpNotes(vfs, kDb), model);
  EXPECT_SOUND(vfs, kDb);
  jet::Database::openForWriting(kDb, kPassword, vfs).compact();
  EXPECT_EQ(dumpNotes(vfs, kDb), model);
  EXPECT_SOUND(vfs, kDb);
}

}  // namespace
}  // namespace writer_test
