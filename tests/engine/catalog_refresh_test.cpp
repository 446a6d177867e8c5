// A handle that lives long (the window's, a command's) meets a compaction by
// another handle or program between two of its transactions as a new state
// of the file: every transaction reads the catalog afresh, so table `data`,
// whose definition the compaction moves, is listed, added to, changed and
// removed from where it now is, never reported as damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/compact/compact.h"
#include "engine/database.h"
#include "engine/pager/testing/vfs_fault.h"
#include "store/note_store.h"
#include "tests/engine/writer_fixture.h"

namespace writer_test {
namespace {

namespace fs = std::filesystem;
using jet::FaultVfs;

// A scratch folder of real files, removed afterwards.
struct ScratchDir {
  fs::path dir = fs::temp_directory_path() /
                 ("notabix-catalog-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  ScratchDir() { fs::create_directories(dir); }
  ~ScratchDir() { fs::remove_all(dir); }
};

Notes notesThrough(const jet::Database& db) {
  const jet::TableDef& t = db.table(notes::kTable);
  size_t id = *t.columnPosition(notes::kNumber), cat = *t.columnPosition(notes::kCategory),
         title = *t.columnPosition(notes::kTitle), remark = *t.columnPosition(notes::kRemark);
  Notes out;
  db.scan(t, [&](const jet::RowView& row) {
    out[std::get<int64_t>(row.value(id))] = {textOf(row.value(cat)), textOf(row.value(title)), textOf(row.value(remark))};
    return true;
  });
  return out;
}

// Notes with deletions among them, so that a compaction moves pages.
Notes fillNotes(jet::Database& db) {
  Notes model;
  for (int i = 0; i < 60; ++i) {
    Note n{u"c", textOfLength(20, i, true), textOfLength(i * 97 % 3000, i, false)};
    model[db.insert(notes::kTable, fieldsOf(n))] = n;
  }
  for (int64_t id = 1; id <= 60; id += 4) {
    db.remove(notes::kTable, id);
    model.erase(id);
  }
  return model;
}

// Lists, adds, changes and removes through `db`, keeping `model`.
void editThrough(jet::Database& db, Notes& model, const std::string& when) {
  EXPECT_EQ(notesThrough(db), model) << when;
  EXPECT_EQ(db.tableNames(), std::vector<std::string>{notes::kTable}) << when;
  Note added{u"新", u"after " + jet::toUtf16(when), textOfLength(4000, 5, true)};
  model[db.insert(notes::kTable, fieldsOf(added))] = added;
  int64_t changed = model.rbegin()->first - 3;
  ASSERT_TRUE(db.update(notes::kTable, changed, {{notes::kTitle, jet::Value(std::u16string(u"改"))}})) << when;
  model[changed].title = u"改";
  int64_t removed = model.begin()->first;
  ASSERT_TRUE(db.remove(notes::kTable, removed)) << when;
  model.erase(removed);
  EXPECT_EQ(notesThrough(db), model) << when;
}

TEST(CatalogRefresh, AnotherHandlesCompactionIsANewStateOfTheFile) {
  for (bool realFile : {false, true}) {
    const std::string what = realFile ? "real file" : "in memory";
    FaultVfs memory;
    ScratchDir scratch;
    jet::Vfs& vfs = realFile ? jet::Vfs::platform() : static_cast<jet::Vfs&>(memory);
    const std::string path = realFile ? (scratch.dir / "_.udb").string() : kDb;
    createNotes(vfs, path);
    jet::Database lasting = jet::Database::openForWriting(path, kPassword, vfs);
    Notes model = fillNotes(lasting);
    const uint32_t before = lasting.table(notes::kTable).page;

    for (int round = 0; round < 2; ++round) {
      jet::Database other = jet::Database::openForWriting(path, kPassword, vfs);
      other.compact();
      if (round == 0) {
        EXPECT_NE(other.table(notes::kTable).page, before) << what << ": the definition did not move";
      }
      editThrough(lasting, model, what + ", round " + std::to_string(round));
    }
    EXPECT_EQ(dumpNotes(vfs, path), model) << what;
    EXPECT_SOUND(vfs, path);
  }
}

// At every write, flush and truncation of another handle's compaction, the
// lasting handle lists the notes: as they were (the compaction's commit not
// yet begun or already done, the same notes either way) or, while the
// commit writes in place, "in use"; never a damaged file.
TEST(CatalogRefresh, ListingAtEveryStepOfACompactionSeesTheFileBeforeOrAfter) {
  FaultVfs disk;
  createNotes(disk, kDb);
  jet::Database::Options options;
  options.access = jet::Access::ReadWrite;
  options.busyTimeout = std::chrono::milliseconds{0};  // one thread: waiting could not help
  jet::Database lasting = jet::Database::open(kDb, kPassword, disk, options);
  Notes model = fillNotes(lasting);
  jet::Database compacting = jet::Database::openForWriting(kDb, kPassword, disk);
  size_t steps = 0, listed = 0, locked = 0;
  disk.observeMutations([&] {
    ++steps;
    try {
      EXPECT_EQ(notesThrough(lasting), model) << "step " << steps;
      ++listed;
    } catch (const jet::IoError& e) {
      EXPECT_EQ(e.kind(), jet::IoError::Kind::Locked) << "step " << steps << ": " << e.what();
      ++locked;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "step " << steps << ": " << e.what();
    }
  });
  compacting.compact();
  disk.observeMutations(nullptr);
  EXPECT_GT(listed, 0u);
  EXPECT_GT(locked, 0u) << "no step fell inside the commit's writes in place";
  editThrough(lasting, model, "after the compaction");
  EXPECT_SOUND(disk, kDb);
}

// The note store keeps its handle (and the table's definition) for the
// window's life: it too meets another program's compaction as a new state.
TEST(CatalogRefresh, TheStoreGoesOnAfterAnotherProgramsCompaction) {
  ScratchDir scratch;
  const std::string path = (scratch.dir / "_.udb").string();
  store::NoteStore::create(path, kPassword);
  store::NoteStore lasting = store::NoteStore::open(path, kPassword);
  for (int i = 0; i < 40; ++i)
    lasting.add({u"类" + jet::toUtf16(std::to_string(i % 3)), u"t" + jet::toUtf16(std::to_string(i)),
                 textOfLength(i * 131 % 2500, i, true)});
  for (int64_t id = 2; id <= 40; id += 3) lasting.remove(id);
  std::vector<store::NoteRow> before = lasting.listAll();

  jet::Database::openForWriting(path, kPassword, jet::Vfs::platform()).compact();

  EXPECT_EQ(lasting.listAll(), before);
  EXPECT_EQ(lasting.placesAll().size(), before.size());
  EXPECT_EQ(lasting.read(lasting.placesAll().front()).number, before.front().number);
  EXPECT_EQ(lasting.filterByCategory(u"类1").size(),
            size_t(std::count_if(before.begin(), before.end(), [](const auto& n) { return n.category == u"类1"; })));
  int64_t added = lasting.add({u"c", u"after", u"r"});
  EXPECT_TRUE(lasting.modify(1, {u"c", u"changed", u"r"}));
  EXPECT_TRUE(lasting.remove(added));
  EXPECT_EQ(lasting.listAll().size(), before.size());
  EXPECT_NE(lasting.exportCsv().find("changed"), std::string::npos);
  EXPECT_SOUND(jet::Vfs::platform(), path);
}

}  // namespace
}  // namespace writer_test
