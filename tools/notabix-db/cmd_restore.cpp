// notabix-db restore FILE --from COPY [--password PW]: puts COPY (one of the
// copies `backups` lists, or any copy of the database) back as FILE
// (store::Backups::restore): COPY must pass the check with the password, FILE
// as it is now is kept as a copy first, and the copy replaces it in one
// renaming, so a crash leaves FILE as it was or as COPY. Close the program
// first: the file is replaced under anything that has it open.
#include "store/backups.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runRestore(const Invocation& run) {
  store::Backups backups = run.backups();
  backups.restore(run.values.at("--from"));
  run.out << "restored " << run.file << " from " << run.values.at("--from") << "; the file as it was is kept as "
          << backups.pathOf(1) << "\n";
  return kExitOk;
}

}  // namespace notabix_db
