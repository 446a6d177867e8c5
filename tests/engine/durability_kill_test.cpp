// Real processes killed with SIGKILL at seeded random moments, many times over:
//  - a writer running a seeded plan of inserts, batches, updates, deletes and
//    delete-alls, restarted after each kill where the file says it stopped;
//  - notabix-db import of thousands of notes, which lands whole or not at all.
// After every kill the next open must find the state after some whole number
// of steps (never less than the writer had reported done), the structure
// check must pass, and mdb-export must read the same notes.
//
// NOTABIX_KILL_SEED and NOTABIX_KILL_ROUNDS repeat a run or lengthen it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <iostream>
#include <thread>

#include "tests/engine/crash_plan.h"
#include "tests/engine/durability_fixture.h"
#include "store/notes_schema.h"
#include "tests/engine/told_notices.h"

namespace notes = store::schema;

namespace durability_test {
namespace {

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

struct Killed {
  std::string out, err;
  bool bySignal = false;
  int exitCode = -1;
};

// Starts `argv`, kills it with SIGKILL after `delay` (or lets it finish
// without one), and returns what it wrote.
Killed runAndKill(const std::vector<std::string>& argv, std::optional<std::chrono::microseconds> delay,
                  const fs::path& errFile) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(out[1], 1);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  if (delay) {
    std::this_thread::sleep_for(*delay);
    kill(child, SIGKILL);
  }
  Killed result;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.bySignal = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Bytes err = readFile(errFile);
  result.err.assign(err.begin(), err.end());
  return result;
}

// The last number a writer printed, one per line.
size_t lastReported(const std::string& out, size_t fallback) {
  size_t end = out.rfind('\n');
  if (end == std::string::npos) return fallback;
  size_t begin = out.rfind('\n', end - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return std::stoull(out.substr(begin, end - begin));
}

void createEmptyNotes(const fs::path& path) {
  jet::CreateOptions options;
  options.password = kPassword;
  jet::createDatabase(jet::Vfs::platform(), path.string(), notes::notesTable(), options);
}

// What every recovered file must satisfy: sound, no journal left that could
// undo anything, and the
// same notes for mdb-export as for our reader.
void expectSoundAndReadable(const fs::path& path, const Records& notes) {
  {
    jet::Pager pager = jet::Pager::open(jet::Vfs::platform(), path.string(), jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    std::vector<std::string> faults = jet::checkDatabase(pager);
    ASSERT_TRUE(faults.empty()) << joined(faults);
  }
  EXPECT_FALSE(journalCouldUndo(jet::Vfs::platform(), path.string()));
  EXPECT_EQ(mdbExport(path), notes) << "mdb-export reads other notes than the engine";
}

TEST(DurabilityKill, AWriterKilledAtRandomMomentsEndsAfterAWholeStep) {
  const uint64_t seed = envNumber("NOTABIX_KILL_SEED", 20261215);
  const uint64_t rounds = envNumber("NOTABIX_KILL_ROUNDS", 50);
  ScratchDir dir("durability-kill");
  const fs::path path = dir.path() / "_.udb";
  createEmptyNotes(path);

  // The model follows the plan step by step; states[k] is the notes after k
  // steps, kept as long as a kill may still land on them.
  const std::vector<crash_plan::Step> plan = crash_plan::makePlan(seed, 20000);
  crash_plan::Notes model;
  size_t modelSteps = 0;
  std::map<size_t, Records> states{{0, {}}};
  auto stateAfter = [&](size_t k) -> const Records& {
    while (modelSteps < k) {
      crash_plan::apply(plan[modelSteps], modelSteps, model);
      ++modelSteps;
      states[modelSteps] = Records(model.begin(), model.end());
    }
    return states.at(k);
  };

  std::mt19937 random(static_cast<uint32_t>(seed));
  size_t done = 0, undone = 0, stalled = 0;
  for (uint64_t round = 0; round < rounds; ++round) {
    // A step takes a few flushes (some 20 ms on a plain disk): most kills land
    // a few steps in, some during the start and the recovery. On a machine
    // so busy that rounds end before the writer gets a step done, the kills
    // wait longer, so that they still land inside transactions.
    const auto stretch = uint64_t{1} << std::min<size_t>(stalled, 4);
    const auto delay = std::chrono::microseconds((2000 + random() % 300000) * stretch);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", killed after " +
                 std::to_string(delay.count()) + " us, " + std::to_string(done) + " steps in the file");
    const Killed run = runAndKill({CRASH_WRITER_PROGRAM, path.string(), std::to_string(seed), std::to_string(done)},
                                  delay, dir.path() / "writer.err");
    ASSERT_TRUE(run.bySignal) << "the writer ended on its own (exit " << run.exitCode << "): " << run.err;
    const size_t reported = lastReported(run.out, done);
    ASSERT_GE(reported, done);

    std::vector<std::string> warnings;
    {
      jet::Database db = jet::Database::open(path.string(), kPassword);
      warnings = notice_log::messages(db.takeNotices());
    }
    const Records notes = recordsOf(jet::Vfs::platform(), path.string());
    size_t reached;
    if (notes == stateAfter(reported)) {
      reached = reported;
    } else if (notes == stateAfter(reported + 1)) {
      reached = reported + 1;  // committed, killed before it could say so
    } else {
      FAIL() << "the file holds " << notes.size() << " notes, neither the state after step " << reported
             << " (" << stateAfter(reported).size() << " notes) nor after step " << reported + 1 << " ("
             << stateAfter(reported + 1).size() << " notes)";
    }
    for (const std::string& w : warnings) undone += w.find("undone") != std::string::npos;
    expectSoundAndReadable(path, notes);
    if (::testing::Test::HasFatalFailure()) return;
    stalled = reached > done ? 0 : stalled + 1;
    done = reached;
    states.erase(states.begin(), states.lower_bound(done));
  }
  std::cout << "[ killed   ] " << rounds << " kills, seed " << seed << ": " << done << " steps done; "
            << undone << " interrupted transactions undone at the next open\n";
  ::testing::Test::RecordProperty("steps_done", static_cast<int>(done));
  ::testing::Test::RecordProperty("transactions_undone", static_cast<int>(undone));
  EXPECT_GE(done, rounds / 2) << "the writer hardly got anything done: the kills prove little";
}

// The size of the CSV file the import is killed in; notabix-db import takes
// all of it in one transaction.
constexpr size_t kImportRecords = 3500;

// notabix-db import killed at random moments, reaching the file through
// `throughLink` or by its own path; the file is then opened by its own path.
void killImportsAndCheck(bool throughLink) {
  const uint64_t seed = envNumber("NOTABIX_KILL_SEED", 20261215);
  const uint64_t rounds = std::max<uint64_t>(1, envNumber("NOTABIX_KILL_ROUNDS", 50) / 4);
  ScratchDir dir(throughLink ? "durability-import-link" : "durability-import");
  const fs::path path = dir.path() / "_.udb", csv = dir.path() / "notes.csv";
  // The link lies in another folder, so a journal beside it would not be
  // beside the file.
  const fs::path link = dir.path() / "elsewhere" / "notes.udb";
  if (throughLink) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(path, link);
  }

  // A database with three notes, and a CSV of many more.
  createEmptyNotes(path);
  {
    jet::Database db = jet::Database::openForWriting(path.string(), kPassword);
    for (int64_t n = 1; n <= 3; ++n) db.insert(notes::kTable, crash_plan::fieldsOf(n, 30, 0));
  }
  const Bytes initial = readFile(path);
  const Records base = recordsOf(jet::Vfs::platform(), path.string());
  std::vector<Record> imported;
  std::string text = store::formatCsvRecord({notes::kCategory, notes::kTitle, notes::kRemark});
  for (int64_t n = 0; n < static_cast<int64_t>(kImportRecords); ++n) {
    imported.push_back(crash_plan::recordOf(crash_plan::fieldsOf(100 + n, n % 40 == 0 ? 4000 : 40, 1)));
    text += store::formatCsvRecord(imported.back());
  }
  writeFile(csv, Bytes(text.begin(), text.end()));
  const std::vector<std::string> command = {NOTABIX_DB_PROGRAM, "import", (throughLink ? link : path).string(),
                                            "--password", kPassword,
                                            "--from", csv.string()};

  // An import left alone, timed: the kills are spread over its length.
  const auto started = std::chrono::steady_clock::now();
  const Killed whole = runAndKill(command, std::nullopt, dir.path() / "import.err");
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;

  std::mt19937 random(static_cast<uint32_t>(seed));
  std::map<size_t, int> outcomes;  // notes imported -> rounds that ended so
  size_t hotJournals = 0;          // kills that left a change to undo
  for (uint64_t round = 0; round <= rounds; ++round) {
    // Round 0 is the import left alone; then the kills.
    const auto delay = std::chrono::microseconds(random() % static_cast<uint64_t>(length.count() + 1));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", killed after " +
                 std::to_string(delay.count()) + " us of " + std::to_string(length.count()));
    if (round > 0) {
      writeFile(path, initial);
      const Killed run = runAndKill(command, delay, dir.path() / "import.err");
      ASSERT_TRUE(run.bySignal || run.exitCode == 0) << "exit " << run.exitCode << ": " << run.err;
      if (throughLink) EXPECT_FALSE(fs::exists(link.string() + "-journal")) << "a journal beside the link";
      hotJournals += journalCouldUndo(jet::Vfs::platform(), path.string());
    }
    const Records notes = recordsOf(jet::Vfs::platform(), path.string());
    ASSERT_GE(notes.size(), base.size());
    const size_t count = notes.size() - base.size();
    ASSERT_TRUE(count == 0 || count == imported.size()) << count << " notes imported: part of the import survived";
    Records expected = base;
    for (size_t i = 0; i < count; ++i) expected[static_cast<long>(base.size() + 1 + i)] = imported[i];
    ASSERT_TRUE(notes == expected) << "the notes kept are not the first " << count << " of the file";
    expectSoundAndReadable(path, notes);
    if (::testing::Test::HasFatalFailure()) return;
    ++outcomes[count];
  }
  ASSERT_EQ(outcomes.rbegin()->first, imported.size()) << "the import left alone imports everything";
  std::cout << "[ killed   ] import" << (throughLink ? " through a link" : "") << " of " << imported.size() << " notes (" << length.count() / 1000
            << " ms) killed " << rounds << " times, seed " << seed << "; notes kept:";
  for (const auto& [count, times] : outcomes) std::cout << " " << count << " x" << times;
  std::cout << "; " << hotJournals << " left a change half-written, undone by the next open\n";
}

TEST(DurabilityKill, AnImportKilledAtRandomMomentsKeepsAllOrNothing) { killImportsAndCheck(false); }

// The journal of a change made through a symbolic link lies beside the file
// itself: opened through its own path after a kill, the file is as before the
// import or after it, never half-written.
TEST(DurabilityKill, AnImportThroughALinkKilledAtRandomMomentsKeepsAllOrNothing) { killImportsAndCheck(true); }


}  // namespace
}  // namespace durability_test
