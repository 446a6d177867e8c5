// notabix-db check FILE [--password PW]: walks the whole file and prints
// every finding, one per line, of the kind engine/report.h gives it:
//  - notes ("note: ..."), what sound Jet writers leave (a loose row count):
//    no fault, and any compaction mends them;
//  - derived data that compact rebuilds without loss, marked so;
//  - damage, marked so: what it hides may be lost ("notes on it could not
//    be read" when rows the file lists no longer read).
// Then a closing count: exit 1 when anything but notes was found, otherwise
// "ok" and exit 0. A wrong password exits 2 before anything else is read. A
// journal that this run found beside the file and had to keep aside
// (damaged, or of another state) is damage too: the file may hold part of a
// change the walk cannot see. Once kept aside it is no longer beside the
// file, and the next run judges the structure alone. A file with faults is
// then judged as compact would repair it, by the repair's own plan with
// nothing written: whether it would refuse, and every note it would lose
// (by 编号 and 标题 where the file still holds them), as compact lists them.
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
  std::vector<jet::CheckFault> findings =
      jet::Database::checkFileFaults(run.file, run.password, jet::Vfs::platform(), options);

  size_t notes = 0, rebuilt = 0, damage = 0;
  for (const jet::CheckFault& f : findings) {
    switch (f.kind()) {
      case jet::FindingKind::Note:
        ++notes;
        run.out << "note: " << f.text << "\n";
        break;
      case jet::FindingKind::Rebuild:
        ++rebuilt;
        run.out << f.text << " [compact rebuilds this without loss]\n";
        break;
      case jet::FindingKind::Damage:
        ++damage;
        run.out << f.text << " [damage]\n";
        break;
    }
  }
  if (rebuilt + damage == 0) {
    run.out << "ok";
    if (notes)
      run.out << " (" << notes << (notes == 1 ? " note" : " notes")
              << ": what sound Jet writers leave; any compaction mends " << (notes == 1 ? "it" : "them") << ")";
    run.out << "\n";
    return kExitOk;
  }
  const size_t faults = rebuilt + damage;
  run.out << faults << (faults == 1 ? " fault" : " faults") << "; ";
  if (damage == 0)
    run.out << "notabix-db compact rebuilds " << (faults == 1 ? "it" : "all of them") << " without loss\n";
  else
    run.out << damage << " damage, which may cost what it hides; notabix-db compact rebuilds " << rebuilt
            << " without loss\n";
  printRepairForecast(run);
  return kExitFailure;
}

}  // namespace notabix_db
