// notabix-db export FILE [--password PW]: the notes as CSV on standard output
// (store/notes_csv.h), in the table's physical order.
#include "store/note_store.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runExport(const Invocation& run) {
  run.out << run.openStore().exportCsv();
  return kExitOk;
}

}  // namespace notabix_db
