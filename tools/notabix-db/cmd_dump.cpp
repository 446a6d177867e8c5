// notabix-db dump FILE [--password PW] [--show-password]: the whole database
// as JSON on stdout. Without a password option the password setting is used,
// as by every other command; --password "" means none. The JSON says whether
// the file has a password ("passwordSet"); the password itself ("password")
// only with --show-password, so that a dump saved to a file or pasted into a
// report does not carry it. A damaged file is read as far as it goes, as
// export reads it: the JSON holds every row that reads whole, stderr names
// those that could not be read and the exit code is 3 (kExitNotesUnread).
#include <sstream>

#include "engine/database.h"
#include "tools/notabix-db/command.h"
#include "tools/notabix-db/dump_json.h"

namespace notabix_db {

int runDump(const Invocation& run) {
  jet::Database db = run.openDatabase();
  // Built whole first, so an error that stops it leaves no partial JSON.
  std::ostringstream json;
  std::vector<std::pair<std::string, jet::UnreadPlace>> unread;
  const UnreadSink told = [&](const std::string& table, const jet::UnreadPlace& place) {
    unread.emplace_back(table, place);
  };
  writeDatabaseJson(db, json, run.given("--show-password"), told);
  run.out << json.str();
  return run.reportUnreadRows(db, db.tableNames(), unread);
}

}  // namespace notabix_db
