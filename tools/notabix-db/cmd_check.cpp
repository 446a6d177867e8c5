// notabix-db check FILE [--password PW]: walks the whole file and prints every
// structural fault, one per line, marking those a repair mends without loss,
// and a closing count (exit 1), or "ok" (exit 0). A wrong password
// exits 2 before anything else is read. A journal that this run found beside
// the file and had to keep aside (damaged, or of another state) is a fault
// too: the file may hold part of a change the walk cannot see. Once kept
// aside it is no longer beside the file, and the next run judges the
// structure alone.
#include "engine/database.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {

int runCheck(const Invocation& run) {
  // The password is checked first; damage that stops an ordinary open is
  // one more fault, and the page walk still runs.
  jet::Database::Options options;
  options.onNotice = run.noticePrinter();
  std::vector<jet::CheckFault> faults =
      jet::Database::checkFileFaults(run.file, run.password, jet::Vfs::platform(), options);

  if (faults.empty()) {
    run.out << "ok\n";
    return kExitOk;
  }
  size_t lossless = 0;
  for (const jet::CheckFault& fault : faults) {
    run.out << fault.text << (fault.lossless ? " [compact repairs this without loss]" : "") << "\n";
    lossless += fault.lossless;
  }
  run.out << faults.size() << (faults.size() == 1 ? " fault" : " faults") << "; ";
  if (lossless == faults.size())
    run.out << "notabix-db compact repairs " << (faults.size() == 1 ? "it" : "all of them") << " without loss\n";
  else
    run.out << "notabix-db compact repairs " << lossless << " without loss; the others may cost what they hide\n";
  return kExitFailure;
}

}  // namespace notabix_db
