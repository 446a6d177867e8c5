/*
 * Compacts a Jet database in place and warns about a leftover compaction copy. compactDatabase
 * opens the database for writing and hands the work to its compact(). compactPages reads the
 * original through its own read-only pager and refuses it if the structure check finds any fault.
 * It then plans the renumbering, writes the new image into a transaction on the caller's pager,
 * checks and verifies that image, and commits.
 */
#include "engine/compact.h"

#include "engine/check.h"
#include "engine/compact_plan.h"
#include "engine/database.h"
#include "engine/header.h"
#include "engine/jet_format.h"
#include "engine/pager.h"

namespace jet {
namespace {

// Joins at most the first three faults with "; " and counts the rest: five faults give "a; b; c;
// and 2 more". No faults give an empty string.
std::string faultSummary(const std::vector<std::string>& faults) {
  std::string text;
  for (size_t i = 0; i < faults.size() && i < 3; ++i) text += (i ? "; " : "") + faults[i];
  if (faults.size() > 3) text += "; and " + std::to_string(faults.size() - 3) + " more";
  return text;
}

}  // namespace

std::string compactionCopyPath(const std::string& path) { return path + ".compacting"; }

std::optional<std::string> compactionCopyNotice(Vfs& vfs, const std::string& path) {
  const std::string copy = compactionCopyPath(path);
  if (!vfs.exists(copy)) return std::nullopt;
  std::vector<uint8_t> first(kJet4PageSize);
  try {
    std::unique_ptr<File> file = vfs.open(copy, OpenMode::ReadOnly);
    // Trimmed to the bytes actually read, so a short file is judged on what it holds; any Error
    // from opening, reading or parsing means no notice.
    first.resize(file->read(0, first.data(), first.size()));
    parseHeader(first);
  } catch (const Error&) {
    return std::nullopt;  // a folder, an unreadable file or no Jet database: someone else's
  }
  return "\"" + copy + "\" is a Jet database, perhaps a copy of \"" + path +
         "\" that an interrupted compaction of an earlier version left; such a copy holds every note and the "
         "password. It was left alone: delete it if it is not needed.";
}

CompactResult compactDatabase(Vfs& vfs, const std::string& path, const std::optional<std::string>& password) {
  return Database::openForWriting(path, password, vfs).compact();
}

CompactResult compactPages(Vfs& vfs, Pager& out, const std::string& path) {
  // The original through a file handle of its own, which shows the file as
  // it is on disk: untouched until the commit, whatever the transaction on
  // `out` holds. The caller's write lock keeps other writers away meanwhile.
  Pager source(vfs.open(path, OpenMode::ReadOnly), out.pageSize());
  // A zero-length file has no header page, so it is refused before any check runs.
  if (source.pageCount() == 0) throw FormatError("\"" + path + "\" is cut short inside its header page");

  CompactResult result;
  // Widened to 64 bits before multiplying, so large files cannot overflow 32 bits.
  result.bytesBefore = uint64_t{source.pageCount()} * source.pageSize();
  std::vector<std::string> faults = checkDatabase(source);
  if (!faults.empty())
    throw CompactError("\"" + path + "\" was not compacted and is unchanged: its structure check found " +
                       std::to_string(faults.size()) + (faults.size() == 1 ? " fault" : " faults") +
                       ", and compacting would lose whatever the damage hides (" + faultSummary(faults) + ")");
  compaction::Plan plan(source);

  Transaction transaction(out);
  uint32_t pages = compaction::writeCompacted(plan, source, out);
  // Checked through `out`, which sees the uncommitted writes; a throw here or in verifyCompacted
  // leaves the file unchanged.
  faults = checkDatabase(out);
  if (!faults.empty())
    throw CompactError("the compacted database failed its structure check (" + faultSummary(faults) +
                       "); \"" + path + "\" was left as it was");
  compaction::verifyCompacted(plan, source, out);
  transaction.commit();

  // Sized from the page count writeCompacted returned.
  result.bytesAfter = uint64_t{pages} * out.pageSize();
  for (const compaction::TablePlan& table : plan.tables()) {
    ++result.tables;
    // Tables counts every table, system ones included, while rows counts only user tables.
    if (table.user) result.rows += table.liveRows;
  }
  return result;
}

}  // namespace jet
