// notabix-db compact FILE [--password PW]: rewrites the database in place with
// no free space inside (every table with its rows, record numbers,
// auto-number and password). A file with structural faults is repaired
// (engine/compact/compact.h): the tool prints what was mended, the rows recovered
// per table, every note or remark that could not be read (by 编号 and 标题
// as far as the file still holds them; a row of another table by its place)
// and where the original was kept, and exits 0 when nothing was lost, 3 when
// something could not be read. A file that cannot be repaired is left
// unchanged (1). Compaction keeps whole databases, not only notes, so it
// runs on the database handle rather than through the note store; only the
// naming of lost notes comes from the store. A sound file is kept as a copy
// beside it first (store/backups.h), as the window keeps one; a damaged one
// is kept by the repair itself.
#include "engine/database.h"
#include "store/note_maintenance.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runCompact(const Invocation& run) {
  std::ostream& out = run.out;
  jet::Database db = run.openDatabase(jet::Access::ReadWrite);
  run.backups().beforeCompaction();
  jet::CompactResult r = db.compact();
  if (!r.repair) {
    out << "compacted " << run.file << ": " << r.tables << " tables, " << r.rows << " rows in user tables, "
        << r.bytesBefore << " -> " << r.bytesAfter << " bytes\n";
    if (r.staleRows) out << "left out " << r.staleRows << " navigation-pane rows naming objects that no longer exist\n";
    return kExitOk;
  }
  const jet::RepairReport& repair = *r.repair;
  out << "repaired " << run.file << ": " << r.tables << " tables, " << r.rows << " rows in user tables, "
      << r.bytesBefore << " -> " << r.bytesAfter << " bytes\n";
  out << "the original was kept as " << repair.keptOriginal << "\n";
  out << "faults mended (" << repair.faults.size() << "):\n";
  for (const jet::CheckFault& f : repair.faults) out << "  " << f.text << "\n";
  out << "rows recovered:\n";
  for (const auto& [table, rows] : repair.rowsRecovered) out << "  " << table << ": " << rows << "\n";
  if (r.staleRows) out << "left out " << r.staleRows << " navigation-pane rows naming objects that no longer exist\n";
  if (repair.lossless()) {
    out << "nothing was lost\n";
    return kExitOk;
  }
  const std::vector<std::string> losses = store::describeLosses(repair.unread);
  out << "could not be read (" << losses.size() << "):\n";
  for (const std::string& loss : losses) out << "  " << loss << "\n";
  return kExitRepairedWithLoss;
}

}  // namespace notabix_db
