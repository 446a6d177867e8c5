// notabix_bench: the note store's listings and searches on the 100,000-row
// benchmark file, side by side with mdb-export and mdb-reader doing the same
// and with a plain read of the file's bytes. Every measurement runs in a fresh process,
// so its peak memory (from wait4) is its own; times are wall-clock medians.
//
// usage: notabix_bench [--file PATH] [--password PW] [--runs N]
//                      [--mdb-reader-dir DIR] [--no-external]
// Prints a table and the three targets (listing >= 5x faster than mdb-export,
// <= 3x the plain read, memory <= 2x the returned text) with their outcome.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "store/note_store.h"
#include "store/notes_schema.h"

namespace notes = store::schema;

namespace {

using Clock = std::chrono::steady_clock;

// One run of a child as the parent sees it: wall time including fork and exec, the peak resident
// size wait4 reports (KiB on Linux), and the first line the child printed.
struct Sample {
  double seconds = 0;
  long peakKiB = 0;
  std::string report;  // what the child printed (rows, text bytes)
};

// Runs `argv` as a child with stdout captured; returns wall time, peak RSS
// and the output's first line.
Sample runChild(const std::vector<std::string>& argv, bool discardOutput = false) {
  // The pipe carries the child's stdout back, and the clock starts before fork, so process
  // start-up counts in the time.
  int pipeFd[2];
  if (pipe(pipeFd) != 0) throw std::runtime_error("pipe failed");
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Discarded output goes to /dev/null, so a large dump such as mdb-export's whole table is
    // never read through the pipe; the report then stays empty.
    if (discardOutput) {
      FILE* null = std::fopen("/dev/null", "w");
      dup2(fileno(null), 1);
    } else {
      dup2(pipeFd[1], 1);
    }
    // After dup2 the child drops both original pipe ends, leaving fd 1 as its only handle on the
    // pipe.
    close(pipeFd[0]);
    close(pipeFd[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execvp searches PATH, so "node" and "mdb-export" are found by name; if it returns, exec
    // failed and the child exits with 127, which the parent turns into an error.
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
  }
  // The parent closes its write end, so read returns 0 once the child, the only remaining writer,
  // exits.
  close(pipeFd[1]);
  std::string output;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeFd[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
  close(pipeFd[0]);
  int status = 0;
  rusage usage{};
  // wait4 gives the exit status and this child's own resource usage, so the peak memory belongs to
  // this one run.
  wait4(pid, &status, 0, &usage);
  Sample s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.peakKiB = usage.ru_maxrss;
  // A child that fails or dies from a signal throws, so one failed tool ends the whole benchmark
  // instead of adding a row.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed (status " + std::to_string(status) + ")");
  s.report = output.substr(0, output.find('\n'));
  return s;
}

// --- The child side: one operation, timed inside, result on stdout. ---

int childMain(const std::string& what, const std::string& file, const std::string& password) {
  // The child times its own work too, excluding process start; the printed line is what field()
  // later parses.
  auto start = Clock::now();
  size_t rows = 0, textBytes = 0;
  // "read" loads the whole file into memory; the bytes actually read stand in as its text size,
  // and this time is the yardstick for the speed targets.
  if (what == "read") {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    textBytes = static_cast<size_t>(in.gcount());
  } else if (what == "idle") {
    // Baseline: the process and the engine's static tables, no database.
  } else {
    // At most one of the modes below matches; any other name leaves zero rows.
    store::NoteStore notes = store::NoteStore::open(file, password);
    std::vector<store::NoteRow> result;
    if (what == "list") result = notes.listAll();
    if (what == "remark") result = notes.search(store::SearchColumn::Remark, u"Z9Q-4471");
    if (what == "remark-miss") result = notes.search(store::SearchColumn::Remark, u"Z9Q-4471-not-there");
    if (what == "title") result = notes.search(store::SearchColumn::Title, u"银行");
    if (what == "category") result = notes.filterByCategory(u"网银");
    rows = result.size();
    // Text size counts UTF-16 code units at two bytes each: a category of 4, title of 6 and remark
    // of 20 units adds 60 bytes.
    for (const auto& r : result)
      textBytes += 2 * (r.category.size() + r.title.size() + r.remark.size());
  }
  double inside = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("rows=%zu bytes=%zu inside=%.4f\n", rows, textBytes, inside);
  return 0;
}

// Returns the value after "key=" up to the next space or the end; for "rows=93 bytes=4120
// inside=0.0312" and key "bytes" it gives "4120", and an absent key gives "".
std::string field(const std::string& report, const std::string& key) {
  auto at = report.find(key + "=");
  if (at == std::string::npos) return "";
  auto end = report.find(' ', at);
  return report.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

struct Row {
  std::string name;
  double seconds;
  long peakKiB;
  std::string report;
};

// Runs the command `runs` times and sorts by time; the median is samples[size/2] (the middle of 3,
// the upper middle of 4), its report is kept, and the peak is the largest over all runs.
Row measure(const std::string& name, const std::vector<std::string>& argv, int runs, bool discard = false) {
  std::vector<Sample> samples;
  for (int i = 0; i < runs; ++i) samples.push_back(runChild(argv, discard));
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
  const Sample& median = samples[samples.size() / 2];
  long peak = 0;
  for (const auto& s : samples) peak = std::max(peak, s.peakKiB);
  return {name, median.seconds, peak, median.report};
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = std::string(NOTABIX_SAMPLES_DIR) + "/bench/notes-100k.mdb";
  std::string password = "kvr.5190.qtz";
  std::string readerDir = std::string(NOTABIX_SOURCE_DIR) + "/tests/external";
  std::string self = argv[0];
  int runs = 3;
  bool external = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    // The program re-runs itself with "--child", the operation, the file and the password, so
    // every measurement is a fresh process with its own peak memory.
    if (a == "--child") {
      std::string what = next(), f = next(), pw = next();
      return childMain(what, f, pw);
    }
    if (a == "--file") file = next();
    else if (a == "--password") password = next();
    else if (a == "--runs") runs = std::max(1, std::stoi(next()));
    else if (a == "--mdb-reader-dir") readerDir = next();
    else if (a == "--no-external") external = false;
    else {
      std::cerr << "usage: notabix_bench [--file PATH] [--password PW] [--runs N] [--mdb-reader-dir DIR] [--no-external]\n";
      return 64;
    }
  }

  std::vector<Row> rows;
  // Measures this same binary in child mode, appends the row and returns a copy of it for the
  // targets below.
  auto ours = [&](const std::string& name, const std::string& what) {
    rows.push_back(measure(name, {self, "--child", what, file, password}, runs));
    return rows.back();
  };
  // The idle baseline's peak is subtracted from the listing's peak, leaving the memory the listing
  // itself costs.
  Row idle = ours("process baseline (no database)", "idle");
  Row read = ours("plain read of the file's bytes", "read");
  Row list = ours("notabix full listing (4 columns)", "list");
  Row remark = ours("notabix remark search Z9Q-4471", "remark");
  Row remarkMiss = ours("notabix remark search, no hit", "remark-miss");
  ours("notabix title search 银行", "title");
  Row category = ours("notabix category filter 网银", "category");
  std::optional<Row> exportRow, readerList, readerRemark, readerCategory;
  if (external) {
    // mdb-export's output is discarded; only its time and memory count.
    exportRow = measure("mdb-export data (full table)", {"mdb-export", file, notes::kTable}, runs, true);
    rows.push_back(*exportRow);
    // The node script finds the reader library through this variable, which each child inherits.
    setenv("NOTABIX_MDB_READER_DIR", readerDir.c_str(), 1);
    // The script is told the table and its columns, so the store stays the
    // one place that spells them.
    const std::vector<std::string> script{"node",
                                          std::string(NOTABIX_SOURCE_DIR) + "/bench/mdb-reader-list.mjs",
                                          file,
                                          password,
                                          notes::kTable,
                                          notes::kNumber,
                                          notes::kCategory,
                                          notes::kTitle,
                                          notes::kRemark};
    // Puts the script's fixed arguments before the mode: {"all"} becomes node, script, file,
    // password, table, the four columns, then "all".
    auto reader = [&](const std::string& name, std::vector<std::string> listing) {
      listing.insert(listing.begin(), script.begin(), script.end());
      rows.push_back(measure(name, listing, runs));
      return rows.back();
    };
    readerList = reader("mdb-reader full listing", {"all"});
    readerRemark = reader("mdb-reader remark search", {"remark", "Z9Q-4471"});
    readerCategory = reader("mdb-reader category filter", {"category", "网银"});
  }

  std::printf("%s (median of %d runs; peak RSS per process)\n\n", file.c_str(), runs);
  std::printf("%-36s %10s %12s  %s\n", "operation", "seconds", "peak MiB", "result");
  for (const Row& r : rows)
    std::printf("%-36s %10.3f %12.1f  %s\n", r.name.c_str(), r.seconds, r.peakKiB / 1024.0, r.report.c_str());

  double textMiB = std::stod(field(list.report, "bytes")) / (1024.0 * 1024.0);
  // For example, a listing peak of 150,000 KiB over an idle 20,000 KiB gives about 127 MiB.
  double listingMiB = (list.peakKiB - idle.peakKiB) / 1024.0;
  std::printf("\nfull listing returns %s rows, %.1f MiB of UTF-16 text\n", field(list.report, "rows").c_str(), textMiB);
  std::printf("remark search finds %s rows (expected 93)\n", field(remark.report, "rows").c_str());
  std::printf("remark search without a hit: %.1fx the plain read\n", remarkMiss.seconds / read.seconds);
  auto verdict = [](bool ok) { return ok ? "met" : "MISSED"; };
  // The mdb-export target is judged only when the external tools ran.
  if (exportRow)
    std::printf("target: listing >= 5x faster than mdb-export: %.1fx  %s\n", exportRow->seconds / list.seconds,
                verdict(exportRow->seconds / list.seconds >= 5));
  // A listing of 0.9 s against a read of 0.3 s is 3.0x, which still meets the target.
  std::printf("target: listing <= 3x the plain read: %.1fx  %s\n", list.seconds / read.seconds,
              verdict(list.seconds / read.seconds <= 3));
  // The memory target divides the listing's memory above baseline by the UTF-16 text it returned.
  std::printf("target: listing memory <= 2x the returned text: %.1f MiB above baseline, %.2fx  %s\n", listingMiB,
              listingMiB / textMiB, verdict(listingMiB / textMiB <= 2));
  return 0;
}
