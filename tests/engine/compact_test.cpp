// Compaction of whole databases: every sample keeps every table (system
// tables included) row for row, with its object ids moved consistently;
// damaged files are refused and left byte for byte as they were; no writer
// gets in while a compaction runs; files keep their access and their place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/compact/compact.h"
#include "engine/data_page.h"
#include "engine/header.h"
#include "engine/pager/pager.h"
#include "engine/tabledef.h"
#include "engine/usage_map.h"
#include "tests/engine/stepped_vfs.h"
#include "tests/engine/writer_fixture.h"

namespace compact_test {
namespace {

namespace fs = std::filesystem;
using engine_test::SteppedVfs;
using jet::FaultVfs;
using jet::Value;
using writer_test::Bytes;
using writer_test::kDb;
using writer_test::kPassword;
using writer_test::Notes;

constexpr uint32_t kPage = 4096;

// Every table of a database, system tables included.
struct Table {
  uint32_t id = 0;  // its catalog id: the page of its definition
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};
using Tables = std::map<std::string, Table>;

Tables everyTable(jet::Vfs& vfs, const std::string& path, const std::optional<std::string>& password) {
  jet::Database db = jet::Database::open(path, password, vfs);
  jet::Pager pager = jet::Pager::open(vfs, path, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
  jet::TableDef catalog = jet::readTableDef(pager, 2);
  size_t id = *catalog.columnPosition("Id"), type = *catalog.columnPosition("Type"),
         name = *catalog.columnPosition("Name");
  std::map<std::string, uint32_t> pages;
  db.scan(catalog, [&](const jet::RowView& row) {
    if (std::get<int64_t>(row.value(type)) == 1)
      pages[jet::toUtf8(std::get<std::u16string>(row.value(name)))] = uint32_t(std::get<int64_t>(row.value(id)));
    return true;
  });
  Tables tables;
  for (const auto& [tableName, page] : pages) {
    jet::TableDef def = jet::readTableDef(pager, page);
    def.name = tableName;
    Table& t = tables[tableName];
    t.id = page;
    for (const jet::Column& c : def.columns) t.columns.push_back(c.name);
    db.scan(def, [&](const jet::RowView& row) {
      std::vector<Value> values;
      for (size_t c = 0; c < def.columns.size(); ++c) values.push_back(row.value(c));
      t.rows.push_back(std::move(values));
      return true;
    });
  }
  return tables;
}

// Columns whose values are object ids: a table's id follows its definition.
const std::set<std::pair<std::string, std::string>> kObjectIdColumns = {
    {"MSysObjects", "Id"},
    {"MSysObjects", "ParentId"},
    {"MSysACEs", "ObjectId"},
    {"MSysQueries", "ObjectId"},
    {"MSysNavPaneObjectIDs", "Id"},
    {"MSysNavPaneGroupToObjects", "ObjectID"},
    {"MSysNavPaneGroups", "ObjectID"},
};

std::vector<int64_t> columnValues(const Tables& tables, const std::string& table, const std::string& column) {
  std::vector<int64_t> out;
  auto t = tables.find(table);
  if (t == tables.end()) return out;
  size_t c = size_t(std::find(t->second.columns.begin(), t->second.columns.end(), column) - t->second.columns.begin());
  for (const auto& row : t->second.rows)
    if (c < row.size() && std::holds_alternative<int64_t>(row[c])) out.push_back(std::get<int64_t>(row[c]));
  return out;
}

// How many values of table.column name an object MSysObjects lists.
size_t resolving(const Tables& tables, const std::string& table, const std::string& column) {
  std::vector<int64_t> ids = columnValues(tables, "MSysObjects", "Id");
  std::set<int64_t> known(ids.begin(), ids.end());
  size_t n = 0;
  for (int64_t v : columnValues(tables, table, column)) n += known.count(v);
  return n;
}

struct SampleCase {
  const char* file;
  std::optional<std::string> password;
};

const SampleCase kSamples[] = {
    {"V2000_no-password.mdb", std::nullopt}, {"V2000_with-password.mdb", "password"},
    {"adox_jet4.mdb", std::nullopt},         {"compIndexTestV2000.mdb", std::nullopt},
    {"delColTestV2000.mdb", std::nullopt},   {"delTestV2000.mdb", std::nullopt},
    {"empty.mdb", std::nullopt},             {"fixedNumericTestV2000.mdb", std::nullopt},
    {"fixedTextTestV2000.mdb", std::nullopt}, {"indexTestV2000.mdb", std::nullopt},
    {"notes-2000.mdb", kPassword},           {"overflowTestV2000.mdb", std::nullopt},
    {"test2V2000.mdb", std::nullopt},        {"testIndexPropertiesV2000.mdb", std::nullopt},
    {"testUnicodeCompV2003.mdb", std::nullopt}, {"testV2000.mdb", std::nullopt},
};

class SampleCompaction : public ::testing::TestWithParam<SampleCase> {};

// Every table reads the same, row by row, long values (the properties Access
// keeps) included; ids move with their tables and every reference that
// resolved still does; header, password and creation date stay; the file is
// no larger, passes the check, and a second compaction changes nothing.
TEST_P(SampleCompaction, KeepsEveryTableRowAndReference) {
  const SampleCase& sample = GetParam();
  FaultVfs vfs;
  vfs.addFile(kDb, writer_test::readSample(sample.file));
  const Bytes original = vfs.contents(kDb);
  Tables before = everyTable(vfs, kDb, sample.password);
  // Navigation-pane rows naming an object that no longer exists are left
  // out, so that no renumbered table comes to take their id.
  uint64_t stale = 0;
  {
    std::vector<int64_t> ids = columnValues(before, "MSysObjects", "Id");
    std::set<int64_t> known(ids.begin(), ids.end());
    for (const auto& [table, column] : {std::pair<std::string, std::string>{"MSysNavPaneGroupToObjects", "ObjectID"},
                                        {"MSysNavPaneObjectIDs", "Id"}}) {
      auto t = before.find(table);
      if (t == before.end()) continue;
      size_t c = size_t(std::find(t->second.columns.begin(), t->second.columns.end(), column) -
                        t->second.columns.begin());
      stale += std::erase_if(t->second.rows, [&](const std::vector<Value>& row) {
        return std::holds_alternative<int64_t>(row[c]) && !known.count(std::get<int64_t>(row[c]));
      });
    }
  }

  jet::CompactResult result = jet::Database::openForWriting(kDb, sample.password, vfs).compact();
  const Bytes compacted = vfs.contents(kDb);
  EXPECT_SOUND(vfs, kDb);
  EXPECT_EQ(result.staleRows, stale);
  // Every sample is compacted and keeps nothing, testV2000.mdb too, whose
  // loose stored row count of a system table is a note the compaction
  // recounts.
  EXPECT_FALSE(result.repair.has_value());
  EXPECT_FALSE(vfs.exists(kDb + ".damaged-1"));
  EXPECT_LE(compacted.size(), original.size());
  EXPECT_EQ(result.bytesAfter, compacted.size());
  EXPECT_EQ(result.bytesBefore, original.size());
  EXPECT_EQ(result.tables, before.size());
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + kPage, compacted.begin()))
      << "the header page (password, creation date, sort order) changed";
  EXPECT_FALSE(vfs.exists(kDb + "-journal"));

  const Tables after = everyTable(vfs, kDb, sample.password);
  ASSERT_EQ(before.size(), after.size());
  std::map<int64_t, int64_t> movedIds;
  for (const auto& [name, table] : before) {
    ASSERT_TRUE(after.count(name)) << "table " << name << " is gone";
    movedIds[table.id] = after.at(name).id;
  }
  for (const auto& [name, table] : before) {
    const Table& now = after.at(name);
    ASSERT_EQ(table.columns, now.columns) << name;
    ASSERT_EQ(table.rows.size(), now.rows.size()) << name;
    for (size_t r = 0; r < table.rows.size(); ++r) {
      for (size_t c = 0; c < table.columns.size(); ++c) {
        Value expected = table.rows[r][c];
        if (kObjectIdColumns.count({name, table.columns[c]}) && std::holds_alternative<int64_t>(expected)) {
          auto moved = movedIds.find(std::get<int64_t>(expected));
          if (moved != movedIds.end()) expected = moved->second;
        }
        EXPECT_EQ(expected, now.rows[r][c]) << name << " row " << r << " column " << table.columns[c];
      }
    }
  }
  for (const auto& [table, column] : kObjectIdColumns)
    EXPECT_EQ(resolving(before, table, column), resolving(after, table, column)) << table << "." << column;

  EXPECT_FALSE(jet::Database::openForWriting(kDb, sample.password, vfs).compact().repair.has_value());
  EXPECT_EQ(vfs.contents(kDb), compacted) << "a second compaction changed the file";
  EXPECT_FALSE(vfs.exists(kDb + ".damaged-2"));
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleCompaction, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A notes file after deletes and edits gives back whole pages, and the
// compacted file takes writes as before.
TEST(Compaction, DropsEmptiedPagesAndTakesWritesAfterwards) {
  FaultVfs vfs;
  vfs.addFile(kDb, writer_test::readSample("notes-2000.mdb"));
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
    for (int64_t id = 1; id <= 2000; ++id)
      if (id % 4 != 0) db.remove(notes::kTable, id);
  }
  Notes kept = writer_test::dumpNotes(vfs, kDb);
  uint64_t size = vfs.contents(kDb).size();
  jet::CompactResult r = jet::Database::openForWriting(kDb, kPassword, vfs).compact();
  EXPECT_EQ(r.rows, kept.size());
  EXPECT_LT(r.bytesAfter, r.bytesBefore);
  EXPECT_EQ(vfs.contents(kDb).size(), r.bytesAfter);
  EXPECT_EQ(r.bytesBefore, size);
  EXPECT_EQ(writer_test::dumpNotes(vfs, kDb), kept);
  jet::Database db = jet::Database::openForWriting(kDb, kPassword, vfs);
  EXPECT_EQ(db.insert(notes::kTable, writer_test::fieldsOf({u"c", u"after", writer_test::textOfLength(5000, 3, true)})),
            2001)
      << "the auto-number position is kept";
  EXPECT_SOUND(vfs, kDb);
}

// Raw access to a copy of notes-2000.mdb, for damaging it.
struct NotesFile {
  Bytes bytes = writer_test::readSample("notes-2000.mdb");
  FaultVfs vfs;
  jet::TableDef table;
  std::vector<uint32_t> dataPages;
  jet::RowPointer chainedRemark;  // the first part of a remark stored as a chain
  NotesFile() {
    vfs.addFile(kDb, bytes);
    jet::Database db = jet::Database::open(kDb, kPassword, vfs);
    table = db.table(notes::kTable);
    jet::Pager pager = jet::Pager::open(vfs, kDb, jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    dataPages = jet::readUsageMap(pager, table.ownedPages);
    size_t remark = *table.columnPosition(notes::kRemark);
    db.scan(table, [&](const jet::RowView& row) {
      jet::ByteSpan raw = row.rawBytes(remark);
      if (raw.size() < 12 || (jet::u32At(raw, 0, "head") >> 30) != 0) return true;
      chainedRemark = jet::RowPointer::fromRaw(jet::u32At(raw, 4, "pointer"));
      return false;
    });
  }
  uint8_t* at(uint32_t page, size_t offset) { return bytes.data() + size_t{page} * kPage + offset; }
  uint16_t u16(uint32_t page, size_t offset) { return uint16_t(at(page, offset)[0] | at(page, offset)[1] << 8); }
  uint16_t rowStart(uint32_t page, uint16_t slot) { return u16(page, 14 + 2 * size_t{slot}) & 0x1FFF; }
};

struct Damage {
  const char* name;
  std::function<void(NotesFile&)> apply;
};

const Damage kDamages[] = {
    // A data page of 60-odd notes drops out of the table's usage map.
    {"usage map bit cleared",
     [](NotesFile& f) {
       jet::RowPointer map = f.table.ownedPages;
       uint16_t row = f.rowStart(map.page, map.row);
       ASSERT_EQ(*f.at(map.page, row), 1) << "expected a reference map";
       uint32_t bitmap = jet::u32At(f.bytes, size_t{map.page} * kPage + row + 1, "map page");
       uint32_t p = f.dataPages[3];
       *f.at(bitmap, 4 + p / 8) &= uint8_t(~(1u << (p % 8)));
     }},
    // A live note's slot carries the "moved row" flag with no pointer to it.
    {"row wrongly flagged as moved",
     [](NotesFile& f) {
       uint32_t p = f.dataPages[5];
       jet::putU16(f.at(p, 14 + 2 * 3), f.u16(p, 14 + 2 * 3) | jet::kRowFlagNotLive);
     }},
    // A leaf of the primary key loses its entries.
    {"index page broken",
     [](NotesFile& f) {
       for (uint32_t p = 0; p < f.bytes.size() / kPage; ++p) {
         if (*f.at(p, 0) != jet::kPageTypeIndexLeaf || jet::u32At(f.bytes, size_t{p} * kPage + 4, "owner") !=
                                                           f.table.page)
           continue;
         std::fill(f.at(p, 0x1B), f.at(p, 0x1E0), 0);
         return;
       }
       FAIL() << "no leaf";
     }},
    // A long remark's chain is cut after its first part.
    {"long-value chain cut",
     [](NotesFile& f) {
       jet::RowPointer first = f.chainedRemark;
       ASSERT_FALSE(first.isNone()) << "no remark stored as a chain";
       std::fill_n(f.at(first.page, f.rowStart(first.page, first.row)), 4, 0);
     }},
};

class DamagedCompaction : public ::testing::TestWithParam<Damage> {};

// A damaged file is repaired instead (tests/engine/repair_test.cpp has the
// whole table): the result passes the check, and the original is kept
// beside it byte for byte.
TEST_P(DamagedCompaction, IsRepairedAndItsOriginalKept) {
  NotesFile file;
  GetParam().apply(file);
  file.vfs.addFile(kDb, file.bytes);
  jet::CompactResult result = jet::Database::openForWriting(kDb, kPassword, file.vfs).compact();
  ASSERT_TRUE(result.repair.has_value());
  EXPECT_FALSE(result.repair->faults.empty());
  EXPECT_EQ(file.vfs.contents(kDb + ".damaged-1"), file.bytes);
  EXPECT_SOUND(file.vfs, kDb);
  EXPECT_FALSE(file.vfs.exists(kDb + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCompaction, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The notes of table data in the order the reader finds them, nothing
// assumed about them (a damaged file may hold anything).
using NumberedNote = std::pair<int64_t, writer_test::Note>;
std::vector<NumberedNote> notesInOrder(jet::Vfs& vfs) {
  jet::Database db = jet::Database::open(kDb, kPassword, vfs);
  const jet::TableDef& t = db.table(notes::kTable);
  std::vector<NumberedNote> out;
  db.scan(t, [&](const jet::RowView& row) {
    Value number = row.value(*t.columnPosition(notes::kNumber));
    out.emplace_back(std::holds_alternative<int64_t>(number) ? std::get<int64_t>(number) : -1,
                     writer_test::Note{writer_test::textOf(row.value(*t.columnPosition(notes::kCategory))),
                                       writer_test::textOf(row.value(*t.columnPosition(notes::kTitle))),
                                       writer_test::textOf(row.value(*t.columnPosition(notes::kRemark)))});
    return true;
  });
  return out;
}

// Random bytes of random pages overwritten: a compaction (the check found
// nothing) keeps every note the damaged file holds; a repair gives a sound
// file and keeps the original; a refusal comes with a message and leaves
// the file byte for byte as it was.
TEST(Compaction, RandomDamageLosesNoNoteOrChangesNothing) {
  const Bytes clean = writer_test::readSample("notes-2000.mdb");
  const uint32_t pages = uint32_t(clean.size() / kPage);
  size_t compacted = 0, refused = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Bytes damaged = clean;
    for (int n = 1 + int(random() % 6); n > 0; --n) {
      uint32_t page = 1 + random() % (pages - 1);
      size_t offset = random() % kPage;
      damaged[size_t{page} * kPage + offset] = uint8_t(random());
    }
    FaultVfs vfs;
    vfs.addFile(kDb, damaged);
    std::optional<std::vector<NumberedNote>> notes;
    try {
      notes = notesInOrder(vfs);
    } catch (const std::exception&) {
    }
    try {
      jet::CompactResult result = jet::Database::openForWriting(kDb, kPassword, vfs).compact();
      ++compacted;
      EXPECT_SOUND(vfs, kDb);
      if (result.repair) {
        EXPECT_EQ(vfs.contents(kDb + ".damaged-1"), damaged);
        continue;
      }
      ASSERT_TRUE(notes.has_value()) << "compacted a file whose notes cannot be read";
      EXPECT_EQ(notesInOrder(vfs), *notes);
    } catch (const jet::CompactError& e) {
      ++refused;
      EXPECT_GT(std::string(e.what()).size(), 20u);
      EXPECT_EQ(vfs.contents(kDb), damaged);
    } catch (const jet::FormatError& e) {
      ++refused;
      EXPECT_GT(std::string(e.what()).size(), 20u);
      EXPECT_EQ(vfs.contents(kDb), damaged);
    }
  }
  EXPECT_GT(compacted, 0u);
  EXPECT_GT(refused, 0u);
  std::cout << "[ damage   ] " << compacted << " damaged copies compacted or repaired, " << refused
            << " refused unchanged\n";
}

// At every read, write, flush and truncate of a compaction, from its first
// to its commit, a writer tries to change a note: it is refused every time,
// and the compaction ends with the notes as they were.
TEST(Compaction, NoWriterGetsInAtAnyStep) {
  FaultVfs disk;
  writer_test::createNotes(disk, kDb);
  {
    jet::Database db = jet::Database::openForWriting(kDb, kPassword, disk);
    for (int i = 0; i < 60; ++i)
      db.insert(notes::kTable, writer_test::fieldsOf({u"c", writer_test::textOfLength(20, i, true),
                                               writer_test::textOfLength(i * 97 % 3000, i, false)}));
    for (int64_t id = 1; id <= 60; id += 3) db.remove(notes::kTable, id);
  }
  Notes before = writer_test::dumpNotes(disk, kDb);
  SteppedVfs stepped(disk);
  // The handle is opened first: opening takes no write lock, so writers may
  // come and go until the compaction itself takes the file.
  jet::Database compacting = jet::Database::openForWriting(kDb, kPassword, stepped);
  size_t steps = 0, refused = 0, written = 0;
  stepped.onStep = [&] {
    ++steps;
    std::u16string remark = u"written at step " + jet::toUtf16(std::to_string(steps));
    try {
      // One thread: waiting for the compaction's commit could not help.
      jet::Database::Options options;
      options.access = jet::Access::ReadWrite;
      options.busyTimeout = std::chrono::milliseconds{0};
      jet::Database writer = jet::Database::open(kDb, kPassword, disk, options);
      writer.update(notes::kTable, 2, {{notes::kRemark, Value(remark)}});
      EXPECT_EQ(refused, 0u) << "a writer changed the file at step " << steps << ", inside the compaction";
      before.at(2).remark = remark;
      ++written;
    } catch (const jet::IoError& e) {
      EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << e.what();
      ++refused;
    }
  };
  jet::CompactResult r = compacting.compact();
  stepped.onStep = nullptr;
  EXPECT_LT(r.bytesAfter, r.bytesBefore);
  EXPECT_GT(refused, 20u);
  EXPECT_LE(written, 1u) << "only before the compaction takes the file may a writer change it";
  EXPECT_EQ(writer_test::dumpNotes(disk, kDb), before);
  EXPECT_SOUND(disk, kDb);
}

// Real files, two threads: compactions one after another, and a writer
// changing notes whenever it gets the file. Every change the writer saw
// succeed is in the file at the end.
TEST(Compaction, RacingWriterIsRefusedOrKept) {
  fs::path dir = fs::temp_directory_path() / ("notabix-compact-race-" + std::to_string(
                                                  std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const std::string path = (dir / "_.udb").string();
  jet::Vfs& vfs = jet::Vfs::platform();
  writer_test::createNotes(vfs, path);
  {
    jet::Database db = jet::Database::openForWriting(path, kPassword, vfs);
    for (int i = 0; i < 40; ++i)
      db.insert(notes::kTable, writer_test::fieldsOf({u"c", u"t", writer_test::textOfLength(i * 131 % 2500, i, true)}));
  }
  std::atomic<bool> done{false};
  std::atomic<size_t> compactions{0};
  std::string compactionFailure, writerFailure;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::thread compactor([&] {
    while (compactions < 100 && compactionFailure.empty() && std::chrono::steady_clock::now() < deadline) {
      try {
        jet::Database::openForWriting(path, kPassword, vfs).compact();
        ++compactions;
      } catch (const jet::IoError& e) {
        if (e.kind() != jet::IoError::Kind::Locked) compactionFailure = e.what();
        std::this_thread::yield();
      } catch (const std::exception& e) {
        compactionFailure = e.what();
      }
    }
    done = true;
  });
  // Notes as the writer left them: updated ones and added ones.
  std::map<int64_t, std::u16string> saved;
  size_t writes = 0, locked = 0;
  for (uint32_t n = 0; !done && writerFailure.empty(); ++n) {
    std::u16string remark = u"round " + jet::toUtf16(std::to_string(n)) + writer_test::textOfLength(n % 300, n, true);
    try {
      jet::Database db = jet::Database::openForWriting(path, kPassword, vfs);
      int64_t id = 1 + n % 40;
      if (n % 7 == 0) id = db.insert(notes::kTable, writer_test::fieldsOf({u"added", u"t", remark}));
      else if (!db.update(notes::kTable, id, {{notes::kRemark, Value(remark)}})) writerFailure = "note " + std::to_string(id) + " is gone";
      saved[id] = remark;
      ++writes;
    } catch (const jet::IoError& e) {
      if (e.kind() != jet::IoError::Kind::Locked) writerFailure = e.what();
      ++locked;
    } catch (const std::exception& e) {
      writerFailure = e.what();
    }
  }
  compactor.join();
  EXPECT_EQ(compactionFailure, "");
  EXPECT_EQ(writerFailure, "");
  EXPECT_EQ(compactions.load(), 100u);
  EXPECT_GT(writes, 0u);
  Notes notes = writer_test::dumpNotes(vfs, path);
  for (const auto& [id, remark] : saved) EXPECT_EQ(notes.at(id).remark, remark) << "note " << id;
  EXPECT_SOUND(vfs, path);
  std::cout << "[ race     ] " << compactions << " compactions, " << writes << " writes, " << locked
            << " refused\n";
  fs::remove_all(dir);
}

#ifndef _WIN32
// The journal of a private database is private, and belongs to the
// database's owner; compaction keeps the database's inode, mode and owner;
// a symbolic link stays a link and its target is compacted.
TEST(Compaction, FilesKeepTheirAccessOwnerAndPlace) {
  fs::path dir = fs::temp_directory_path() / ("notabix-compact-access-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  jet::Vfs& vfs = jet::Vfs::platform();
  const std::string target = (dir / "real.udb").string();
  const std::string link = (dir / "link.udb").string();
  writer_test::createNotes(vfs, target);
  fs::create_symlink("real.udb", link);
  const bool root = ::geteuid() == 0;
  for (mode_t mode : {mode_t{0600}, mode_t{0640}}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    }
    struct stat db {};
    ASSERT_EQ(::stat(target.c_str(), &db), 0);
    {
      jet::Database writer = jet::Database::openForWriting(link, kPassword, vfs);
      std::vector<int64_t> added;
      for (int i = 0; i < 30; ++i)
        added.push_back(
            writer.insert(notes::kTable, writer_test::fieldsOf({u"c", u"t", writer_test::textOfLength(900, i, true)})));
      for (int64_t id : added) writer.remove(notes::kTable, id);
      // The journal stays open between transactions, its header zeroed.
      struct stat journal {};
      // It lies beside the file, not beside the link.
      EXPECT_FALSE(fs::exists(link + "-journal"));
      ASSERT_EQ(::stat((target + "-journal").c_str(), &journal), 0);
      EXPECT_EQ(journal.st_mode & 07777, mode);
      EXPECT_EQ(journal.st_uid, db.st_uid);
      EXPECT_EQ(journal.st_gid, db.st_gid);
    }
    Notes notes = writer_test::dumpNotes(vfs, link);
    ASSERT_EQ(::stat(target.c_str(), &db), 0);
    jet::Database::openForWriting(link, kPassword, vfs).compact();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "real.udb");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, db.st_ino);
    EXPECT_EQ(after.st_mode, db.st_mode);
    EXPECT_EQ(after.st_uid, db.st_uid);
    EXPECT_EQ(after.st_gid, db.st_gid);
    EXPECT_LT(after.st_size, db.st_size) << "the deleted notes' pages were not given back";
    EXPECT_EQ(writer_test::dumpNotes(vfs, target), notes);
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"link.udb", "real.udb"})) << "no copy or journal is left behind";
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace compact_test
