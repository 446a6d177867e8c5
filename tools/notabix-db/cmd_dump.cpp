// notabix-db dump FILE [--password PW] [--show-password]: the whole database
// as JSON on stdout. Without a password option the password setting is used,
// as by every other command; --password "" means none. The JSON says whether
// the file has a password ("passwordSet"); the password itself ("password")
// only with --show-password, so that a dump saved to a file or pasted into a
// report does not carry it. When the file lists rows that could not be read
// (a data page that no longer reads as one: engine/table_scan.h), the JSON
// holds the others, stderr names the pages left out and the exit code is 3
// (kExitNotesUnread).
#include <sstream>

#include "engine/database.h"
#include "tools/notabix-db/command.h"
#include "tools/notabix-db/dump_json.h"

namespace notabix_db {

int runDump(const Invocation& run) {
  jet::Database db = run.openDatabase();
  // Built whole first, so a damaged row gives an error and no partial JSON.
  std::ostringstream json;
  writeDatabaseJson(db, json, run.given("--show-password"));
  run.out << json.str();
  return run.reportUnreadRows(db, db.tableNames());
}

}  // namespace notabix_db
