// How much a commit does to survive a crash, chosen when a database is opened
// or created.
#pragma once

#include <cstddef>

namespace jet {

enum class Durability {
  Journal,   // atomic and durable: rollback journal and syncs (the normal case)
  SyncOnly,  // pages written in place, then synced; no journal. Only for a new
             // file that nobody uses until it is complete and put in place.
  None,      // neither journal nor sync: scratch files and benchmarks
};

// How many pages a transaction appends before it writes them to the file
// ahead of its commit (Pager::spill()), 16 MiB of 4 KiB pages: bulk inserts
// of any size so stay in bounded memory, all or nothing all the same.
constexpr size_t kSpillPages = 4096;

}  // namespace jet
