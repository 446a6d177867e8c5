// The write side on notes databases of 1,000 to 100,000 records: import,
// insert / update / delete of one record (one durable transaction each, with
// the rollback journal), compaction, repair and the structure check. Besides the time, each benchmark
// reports the database pages written per operation, which must not grow
// with the size of the table, and the pages read (the catalog, the table's
// definition and the pages the change touches, read afresh by every
// transaction).
//
// The yardsticks run in the same process: writing the 100,000-record file's
// bytes plainly (to the page cache, and flushed to the disk, as the import's
// transactions are), and a full listing of its four columns. Targets: import
// within 10x the plain write; compaction within 3x the listing plus the
// plain write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/pager/testing/counting_vfs.h"
#include "engine/compact/compact.h"
#include "engine/create.h"
#include "engine/database.h"
#include "engine/pager/pager.h"
#include "engine/usage_map.h"
#include "store/note_store.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace {

namespace fs = std::filesystem;
const std::string kPassword = "kvr.5190.qtz";

using jet::testing::CountingVfs;
using Counts = jet::testing::WriteCounts;

// A note like the ones people keep: short fields, remarks mostly short and
// now and then long.
struct NoteTexts {
  std::u16string category, title, remark;
};
NoteTexts noteTexts(uint64_t i) {
  static const std::u16string categories[] = {u"网站账号", u"论坛账号", u"邮箱账号", u"QQ账号", u"银行账号", u"游戏账号"};
  uint64_t x = i * 2654435761u + 7;
  std::u16string title = u"账号 " + jet::toUtf16(std::to_string(x % 100000));
  std::u16string remark = u"用户名: user" + jet::toUtf16(std::to_string(i)) + u"\r\n密码: ********";
  if (x % 100 == 0) remark += std::u16string(3000 + x % 3000, u'备');
  else if (x % 10 == 0) remark += std::u16string(200, u'x');
  return {categories[x % 6], std::move(title), std::move(remark)};
}
jet::Database::Fields note(uint64_t i) {
  NoteTexts n = noteTexts(i);
  return {{notes::kCategory, std::move(n.category)}, {notes::kTitle, std::move(n.title)}, {notes::kRemark, std::move(n.remark)}};
}

fs::path benchDir() {
  fs::path dir = fs::temp_directory_path() / "notabix-writer-bench";
  fs::create_directories(dir);
  return dir;
}

// A notes database of `records` records, built once per size.
fs::path databaseOf(size_t records) {
  static std::map<size_t, fs::path> built;
  auto it = built.find(records);
  if (it != built.end()) return it->second;
  fs::path path = benchDir() / ("notes-" + std::to_string(records) + ".udb");
  fs::remove(path);
  jet::CreateOptions options;
  options.password = kPassword;
  jet::createDatabase(jet::Vfs::platform(), path.string(), notes::notesTable(), options);
  jet::Database db =
      jet::Database::openForWriting(path.string(), kPassword, jet::Vfs::platform(), jet::Durability::None);
  for (size_t start = 0; start < records; start += 1000) {
    jet::WriteTransaction t = db.write();
    for (size_t i = start; i < std::min(records, start + 1000); ++i) {
      std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(t.table(notes::kTable), note(i));
      t.insertRow(notes::kTable, row);
    }
    t.commit();
  }
  built[records] = path;
  return path;
}

// A private copy, so one benchmark's writes do not change another's input.
fs::path copyOf(size_t records, const char* tag) {
  fs::path to = benchDir() / (std::string(tag) + "-" + std::to_string(records) + ".udb");
  fs::copy_file(databaseOf(records), to, fs::copy_options::overwrite_existing);
  return to;
}

void report(benchmark::State& state, const Counts& c) {
  double ops = double(state.iterations());
  state.counters["db_pages_written_per_op"] = double(c.databaseBytes) / 4096.0 / ops;
  state.counters["journal_KiB_per_op"] = double(c.journalBytes) / 1024.0 / ops;
  state.counters["db_pages_read_per_op"] = double(c.databaseBytesRead) / 4096.0 / ops;
}

// The bytes of the 100,000-record file written to a new file in one go.
void plainWrite(benchmark::State& state, bool flush) {
  std::ifstream in(databaseOf(size_t(state.range(0))), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::path path = benchDir() / "plain-write.bin";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("cannot write " + path.string());
      done += size_t(n);
    }
    if (flush) ::fsync(fd);
    ::close(fd);
  }
  state.counters["MiB"] = double(bytes.size()) / 1048576.0;
}
void BM_PlainWrite(benchmark::State& state) { plainWrite(state, false); }
void BM_PlainWriteFlushed(benchmark::State& state) { plainWrite(state, true); }
BENCHMARK(BM_PlainWrite)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteFlushed)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Every row with its four columns decoded, as the program's list shows them.
void BM_FullListing(benchmark::State& state) {
  fs::path path = databaseOf(size_t(state.range(0)));
  size_t rows = 0;
  for (auto _ : state) {
    jet::Database db = jet::Database::open(path.string(), kPassword);
    const jet::TableDef& table = db.table(notes::kTable);
    std::vector<jet::Value> values;
    values.reserve(4 * size_t(state.range(0)));
    rows = 0;
    db.scan(table, [&](const jet::RowView& row) {
      for (size_t c = 0; c < table.columns.size(); ++c) values.push_back(row.value(c));
      ++rows;
      return true;
    });
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_FullListing)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Import(benchmark::State& state) {
  size_t records = size_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = benchDir() / "import.udb";
    fs::remove(path);
    jet::CreateOptions options;
    options.password = kPassword;
    jet::createDatabase(jet::Vfs::platform(), path.string(), notes::notesTable(), options);
    state.ResumeTiming();
    // As notabix-db import: the notes checked and added by the store, every
    // record in one durable transaction.
    store::NoteStore noteStore = store::NoteStore::open(path.string(), kPassword);
    std::vector<store::NoteFields> batch;
    batch.reserve(records);
    for (size_t i = 0; i < records; ++i) {
      NoteTexts n = noteTexts(i);
      batch.push_back({std::move(n.category), std::move(n.title), std::move(n.remark)});
    }
    noteStore.addAll(batch);
  }
  state.counters["records_per_s"] = benchmark::Counter(double(records) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Import)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InsertOne(benchmark::State& state) {
  fs::path path = copyOf(size_t(state.range(0)), "insert");
  CountingVfs vfs;
  jet::Database db = jet::Database::openForWriting(path.string(), kPassword, vfs);
  vfs.counts = {};
  uint64_t i = 0;
  for (auto _ : state) db.insert(notes::kTable, note(1000000 + i++));
  report(state, vfs.counts);
}
BENCHMARK(BM_InsertOne)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_UpdateOne(benchmark::State& state) {
  size_t records = size_t(state.range(0));
  fs::path path = copyOf(records, "update");
  CountingVfs vfs;
  jet::Database db = jet::Database::openForWriting(path.string(), kPassword, vfs);
  vfs.counts = {};
  uint64_t i = 0;
  for (auto _ : state) {
    int64_t id = int64_t(1 + (i * 7919) % records);
    db.update(notes::kTable, id, note(2000000 + i++));
  }
  report(state, vfs.counts);
}
BENCHMARK(BM_UpdateOne)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_DeleteOne(benchmark::State& state) {
  size_t records = size_t(state.range(0));
  fs::path path = copyOf(records, "delete");
  CountingVfs vfs;
  jet::Database db = jet::Database::openForWriting(path.string(), kPassword, vfs);
  vfs.counts = {};
  int64_t id = 1;
  for (auto _ : state) {
    db.remove(notes::kTable, id);
    id += int64_t(records / 300);
  }
  report(state, vfs.counts);
}
BENCHMARK(BM_DeleteOne)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_Compact(benchmark::State& state) {
  size_t records = size_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = copyOf(records, "compact");
    state.ResumeTiming();
    jet::CompactResult r = jet::Database::openForWriting(path.string(), kPassword, jet::Vfs::platform()).compact();
    benchmark::DoNotOptimize(r);
    state.counters["MiB_after"] = double(r.bytesAfter) / 1048576.0;
    state.counters["MiB_before"] = double(r.bytesBefore) / 1048576.0;
  }
}
BENCHMARK(BM_Compact)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Compaction of the shared 100,000-note sample, which Jackcess wrote: long
// values on pages of their own, a reference usage map, Access's system tables.
void BM_CompactSample(benchmark::State& state) {
  const char* dir = std::getenv("NOTABIX_SAMPLES_DIR");
  fs::path sample = fs::path(dir && *dir ? dir : NOTABIX_SAMPLES_DIR) / "bench" / "notes-100k.mdb";
  if (!fs::exists(sample)) {
    state.SkipWithError(("no sample " + sample.string()).c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = benchDir() / "compact-sample.mdb";
    fs::copy_file(sample, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    state.ResumeTiming();
    jet::CompactResult r = jet::Database::openForWriting(path.string(), kPassword, jet::Vfs::platform()).compact();
    benchmark::DoNotOptimize(r);
    state.counters["MiB_after"] = double(r.bytesAfter) / 1048576.0;
    state.counters["MiB_before"] = double(r.bytesBefore) / 1048576.0;
  }
}
BENCHMARK(BM_CompactSample)->Iterations(1)->Unit(benchmark::kMillisecond);

fs::path sampleCopy(benchmark::State& state, const std::string& name) {
  const char* dir = std::getenv("NOTABIX_SAMPLES_DIR");
  fs::path sample = fs::path(dir && *dir ? dir : NOTABIX_SAMPLES_DIR) / "bench" / "notes-100k.mdb";
  if (!fs::exists(sample)) {
    state.SkipWithError(("no sample " + sample.string()).c_str());
    return {};
  }
  fs::path path = benchDir() / name;
  fs::copy_file(sample, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  return path;
}

// The whole-file structure check of the 100,000-note sample, as notabix-db
// check runs it.
void BM_CheckSample(benchmark::State& state) {
  fs::path path = sampleCopy(state, "check-sample.mdb");
  if (path.empty()) return;
  for (auto _ : state) {
    std::vector<std::string> faults = jet::Database::checkFile(path.string(), kPassword);
    if (!faults.empty()) state.SkipWithError(faults.front().c_str());
    benchmark::DoNotOptimize(faults);
  }
}
BENCHMARK(BM_CheckSample)->Iterations(3)->Unit(benchmark::kMillisecond);

// Repair of the 100,000-note sample with the free-space field of table
// data's first data page off (derived data: a stored row count, the damage
// this used to make, is a note that a compaction mends without a repair): a
// compaction plus the search for pages the maps lost, every index built from
// the rows, and the copy of the original kept beside it.
void BM_RepairSample(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = sampleCopy(state, "repair-sample.mdb");
    if (path.empty()) return;
    uint32_t firstDataPage = 0;
    {
      jet::Database db = jet::Database::open(path.string(), kPassword);
      jet::Pager pager = jet::Pager::open(jet::Vfs::platform(), path.string(), jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
      firstDataPage = jet::readUsageMap(pager, db.table("data").ownedPages).at(0);
    }
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(std::streamoff(firstDataPage) * 4096 + 2);  // the free-space field
      const char freeSpace[2] = {1, 0};
      file.write(freeSpace, 2);
    }
    for (int n = 1; n < 10; ++n) fs::remove(path.string() + ".damaged-" + std::to_string(n));
    state.ResumeTiming();
    jet::CompactResult r = jet::Database::openForWriting(path.string(), kPassword, jet::Vfs::platform()).compact();
    benchmark::DoNotOptimize(r);
    if (!r.repair) state.SkipWithError("the damaged copy was not repaired");
    state.counters["MiB_after"] = double(r.bytesAfter) / 1048576.0;
  }
}
BENCHMARK(BM_RepairSample)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
