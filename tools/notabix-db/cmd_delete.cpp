// notabix-db delete FILE (--id N | --all) [--password PW]: deletes note N, or
// every note. As in the window, deleting every note keeps a copy of the file
// beside it first, and deleting one keeps the day's copy when it is the
// first write of the day (store/backups.h); without the copy nothing is
// deleted.
#include "store/note_store.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runDelete(const Invocation& run) {
  if (run.given("--all") == run.given("--id")) throw run.usageError();
  if (run.given("--all")) {
    run.backups().beforeDestroying();
    run.openStore().removeAll();
    run.out << "deleted every record\n";
    return kExitOk;
  }
  int64_t number = parseRecordNumber(run.values.at("--id"));
  store::NoteStore notes = run.openStore();
  run.backups().beforeWrite();
  if (!notes.remove(number)) {
    run.err << "notabix-db delete: there is no record " << number << "\n";
    return kExitFailure;
  }
  run.out << "deleted record " << number << "\n";
  return kExitOk;
}

}  // namespace notabix_db
