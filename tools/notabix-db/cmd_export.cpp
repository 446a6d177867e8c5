// notabix-db export FILE [--password PW]: the notes as CSV on standard output
// (store/notes_csv.h), in the table's physical order, written as they are
// read: memory stays the same at any size. A damaged file (a data
// page that no longer reads as one, a note or remark that does not read, a
// file cut short) is read as far as it goes: every note that reads whole is
// written, stderr names the notes that could not be (Invocation::
// reportUnreadRows) and the exit code is 3 (kExitNotesUnread). A file whose
// header, catalog or notes table no longer reads is refused (1).
#include "store/note_store.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runExport(const Invocation& run) {
  std::vector<std::pair<std::string, jet::UnreadPlace>> unread;
  run.openStoreToRead().exportCsv(
      run.out, [&](const jet::UnreadPlace& place) { unread.emplace_back(store::schema::kTable, place); });
  return run.reportUnreadRows(run.openDatabase(), {store::schema::kTable}, unread);
}

}  // namespace notabix_db
