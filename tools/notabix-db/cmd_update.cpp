// notabix-db update FILE --id N [--category T] [--title T] [--remark T]
// [--password PW]: changes the named fields of note N, the day's copy kept
// first when it is the first write of the day (store/backups.h).
#include "engine/value.h"
#include "store/note_store.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runUpdate(const Invocation& run) {
  store::NoteChanges changes;
  for (auto [option, field] : {std::pair{"--category", &store::NoteChanges::category},
                               std::pair{"--title", &store::NoteChanges::title},
                               std::pair{"--remark", &store::NoteChanges::remark}}) {
    if (auto value = run.values.find(option); value != run.values.end()) changes.*field = jet::toUtf16(value->second);
  }
  int64_t number = parseRecordNumber(run.values.at("--id"));
  store::NoteStore notes = run.openStore();
  run.backups().beforeWrite();
  if (!notes.update(number, changes)) {
    run.err << "notabix-db update: there is no record " << number << "\n";
    return kExitFailure;
  }
  run.out << "updated record " << number << "\n";
  return kExitOk;
}

}  // namespace notabix_db
