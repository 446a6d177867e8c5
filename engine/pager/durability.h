// How much a commit does to survive a crash, chosen when a database is opened
// or created.
#pragma once

namespace jet {

enum class Durability {
  Journal,   // atomic and durable: rollback journal and syncs (the normal case)
  SyncOnly,  // pages written in place, then synced; no journal. Only for a new
             // file that nobody uses until it is complete and put in place.
  None,      // neither journal nor sync: scratch files and benchmarks
};

}  // namespace jet
