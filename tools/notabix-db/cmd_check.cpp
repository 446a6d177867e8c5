// notabix-db check FILE [--password PW]: walks the whole file and prints every
// structural fault, one per line, marking those a repair mends without loss,
// and a closing count (exit 1), or "ok" (exit 0). A wrong password
// exits 2 before anything else is read. A journal that this run found beside
// the file and had to keep aside (damaged, or of another state) is a fault
// too: the file may hold part of a change the walk cannot see. Once kept
// aside it is no longer beside the file, and the next run judges the
// structure alone. A file with faults is then judged as compact would
// repair it, by the repair's own plan with nothing written: whether it would
// refuse, and every note it would lose (by 编号 and 标题 where the file still
// holds them), as compact lists them.
#include "engine/database.h"
#include "store/note_maintenance.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

// What a repair would leave out, by the repair's own plan made without
// writing: the notes it would lose, named as compact names them.
void printRepairForecast(const Invocation& run) {
  jet::RepairForecast forecast = jet::Database::forecastRepair(run.file, run.password);
  if (!forecast.refusal.empty()) {
    run.out << "notabix-db compact would refuse to repair it and leave it unchanged: " << forecast.refusal << "\n";
    return;
  }
  const std::vector<std::string> losses = store::describeLosses(forecast.unread);
  if (losses.empty()) {
    run.out << "a repair would carry every row over\n";
    return;
  }
  run.out << "a repair would not carry over (" << losses.size() << "):\n";
  for (const std::string& loss : losses) run.out << "  " << loss << "\n";
}

}  // namespace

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
  printRepairForecast(run);
  return kExitFailure;
}

}  // namespace notabix_db
