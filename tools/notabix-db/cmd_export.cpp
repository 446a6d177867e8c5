// notabix-db export FILE [--password PW]: the notes as CSV on standard output
// (store/notes_csv.h), in the table's physical order, written as they are
// read: memory stays the same at any size. When the file lists
// notes that could not be read (a data page that no longer reads as one:
// engine/table_scan.h), the others are written all the same, stderr names
// the pages left out and the exit code is 3 (kExitNotesUnread).
#include "store/note_store.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runExport(const Invocation& run) {
  run.openStore().exportCsv(run.out);
  return run.reportUnreadRows(run.openDatabase(), {store::schema::kTable});
}

}  // namespace notabix_db
