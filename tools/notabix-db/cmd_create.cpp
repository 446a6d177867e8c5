// notabix-db create FILE [--password PW]: a new, empty notes database (the
// notes table of store/notes_schema.h). An existing file is never replaced.
#include "store/note_store.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runCreate(const Invocation& run) {
  store::NoteStore::create(run.file, run.password, run.noticePrinter());
  run.out << "created " << run.file << "\n";
  return kExitOk;
}

}  // namespace notabix_db
