// The copy kept before the first write of each day, on the 100,000-note
// sample (36 MB): one note added with the day's copy made first (the copy
// written, flushed, read back and checked, the database checked, the
// rotation), against the same add alone, a plain write, as every later write
// of the day is. The copy alone is timed too, to split the two.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "store/backups.h"
#include "store/note_store.h"

namespace {

namespace fs = std::filesystem;
const std::string kPassword = "kvr.5190.qtz";

fs::path benchDir() {
  fs::path dir = fs::temp_directory_path() / "notabix-backup-bench";
  fs::create_directories(dir);
  return dir;
}

// A writable copy of the sample; empty (and the benchmark skipped) without it.
fs::path sampleCopy(benchmark::State& state) {
  const char* dir = std::getenv("NOTABIX_SAMPLES_DIR");
  const fs::path sample = fs::path(dir && *dir ? dir : NOTABIX_SAMPLES_DIR) / "bench" / "notes-100k.mdb";
  if (!fs::exists(sample)) {
    state.SkipWithError(("no sample " + sample.string()).c_str());
    return {};
  }
  const fs::path path = benchDir() / "_.udb";
  fs::copy_file(sample, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  return path;
}

void removeCopies(const fs::path& database) {
  const store::Backups backups(database.string(), kPassword);
  for (int slot = 1; slot <= store::kBackupCount; ++slot) fs::remove(backups.pathOf(slot));
}

const store::NoteFields kNote{u"网站帐号", u"今天的第一条", u"用户名: user\r\n密码: ********"};

// Times `step` on the sample with no copies beside it at the start of each
// iteration (removed while the clock is stopped).
void timeWithoutCopies(benchmark::State& state, const std::function<void(const fs::path&)>& step) {
  const fs::path path = sampleCopy(state);
  if (path.empty()) return;
  for (auto _ : state) {
    state.PauseTiming();
    removeCopies(path);
    state.ResumeTiming();
    step(path);
  }
  removeCopies(path);
}

// Each iteration is a first write of the day.
void BM_FirstWriteOfTheDayWithItsCopy(benchmark::State& state) {
  timeWithoutCopies(state, [&](const fs::path& path) {
    if (!store::Backups(path.string(), kPassword).beforeWrite()) state.SkipWithError("no copy was made");
    store::NoteStore::open(path.string(), kPassword).add(kNote);
  });
}
BENCHMARK(BM_FirstWriteOfTheDayWithItsCopy)->Iterations(5)->Unit(benchmark::kMillisecond);

// A later write of the day: today's copy is there, so the check for it is all
// the add costs beyond itself.
void BM_LaterWriteOfTheDay(benchmark::State& state) {
  const fs::path path = sampleCopy(state);
  if (path.empty()) return;
  removeCopies(path);
  store::Backups(path.string(), kPassword).beforeWrite();
  for (auto _ : state) {
    store::Backups backups(path.string(), kPassword);
    if (backups.beforeWrite()) state.SkipWithError("a second copy was made");
    store::NoteStore::open(path.string(), kPassword).add(kNote);
  }
  removeCopies(path);
}
BENCHMARK(BM_LaterWriteOfTheDay)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same add with no copy in the picture at all.
void BM_PlainWrite(benchmark::State& state) {
  const fs::path path = sampleCopy(state);
  if (path.empty()) return;
  for (auto _ : state) store::NoteStore::open(path.string(), kPassword).add(kNote);
}
BENCHMARK(BM_PlainWrite)->Iterations(5)->Unit(benchmark::kMillisecond);

// The copy alone, as a step that destroys makes it.
void BM_CopyAlone(benchmark::State& state) {
  timeWithoutCopies(state, [](const fs::path& path) { store::Backups(path.string(), kPassword).beforeDestroying(); });
}
BENCHMARK(BM_CopyAlone)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
