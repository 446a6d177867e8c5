#include "engine/compact.h"

#include "engine/check.h"
#include "engine/compact_plan.h"
#include "engine/database.h"
#include "engine/header.h"
#include "engine/pager.h"

namespace jet {
namespace {

std::string faultSummary(const std::vector<std::string>& faults) {
  std::string text;
  for (size_t i = 0; i < faults.size() && i < 3; ++i) text += (i ? "; " : "") + faults[i];
  if (faults.size() > 3) text += "; and " + std::to_string(faults.size() - 3) + " more";
  return text;
}

}  // namespace

std::string compactionCopyPath(const std::string& path) { return path + ".compacting"; }

CompactResult compactDatabase(Vfs& vfs, const std::string& path, const std::optional<std::string>& password) {
  // Held for writing from here to the commit: no other writer meanwhile, and
  // a transaction a crash cut short is rolled back before anything is read.
  Pager out = Pager::open(vfs, path, OpenMode::ReadWrite);
  // The original through a handle of its own, which shows the file as it is
  // on disk: untouched until the commit, whatever the transaction holds.
  Pager source(vfs.open(path, OpenMode::ReadOnly), out.pageSize());
  if (source.pageCount() == 0) throw FormatError("\"" + path + "\" is cut short inside its header page");
  Header header = parseHeader(*source.get(0));
  if (!header.password.empty() && password.value_or("") != header.password)
    throw WrongPasswordError(password ? "wrong database password for \"" + path + "\""
                                      : "\"" + path + "\" is protected by a database password, and none was given");
  if (header.encodingKey != 0)
    throw UnsupportedFormatError("\"" + path + "\" is an encrypted database (RC4 page encryption), which is not supported");

  // A copy an earlier version's interrupted compaction left holds every
  // note and the password.
  vfs.remove(compactionCopyPath(path));

  CompactResult result;
  result.bytesBefore = uint64_t{source.pageCount()} * source.pageSize();
  std::vector<std::string> faults = checkDatabase(source);
  if (!faults.empty())
    throw CompactError("\"" + path + "\" was not compacted and is unchanged: its structure check found " +
                       std::to_string(faults.size()) + (faults.size() == 1 ? " fault" : " faults") +
                       ", and compacting would lose whatever the damage hides (" + faultSummary(faults) + ")");
  compaction::Plan plan(source);

  Transaction transaction(out);
  uint32_t pages = compaction::writeCompacted(plan, source, out);
  faults = checkDatabase(out);
  if (!faults.empty())
    throw CompactError("the compacted database failed its structure check (" + faultSummary(faults) +
                       "); \"" + path + "\" was left as it was");
  compaction::verifyCompacted(plan, source, out);
  transaction.commit();

  result.bytesAfter = uint64_t{pages} * out.pageSize();
  for (const compaction::TablePlan& table : plan.tables()) {
    ++result.tables;
    if (table.user) result.rows += table.liveRows;
  }
  return result;
}

}  // namespace jet
