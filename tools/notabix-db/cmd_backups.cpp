// notabix-db backups FILE [--password PW]: lists the copies kept beside FILE
// (store/backups.h), newest first, one line each: its name, when it was
// made (local time), how many notes it holds, its size, and whether it
// passes the check (and if not, the first fault). "no copies" when there are
// none. Reads the copies only.
#include <cstdio>
#include <ctime>

#include "engine/database.h"
#include "store/backups.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

std::string timeText(const std::optional<std::chrono::system_clock::time_point>& time) {
  if (!time) return "time unknown";
  const std::tm local = store::localTime(*time);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// "1234 notes, check ok", or what is wrong with the copy.
std::string contentText(const std::string& path, const std::string& password) {
  const std::vector<std::string> faults = jet::Database::checkFile(path, password);
  if (!faults.empty()) return "check FAILED: " + faults.front();
  jet::Database db = jet::Database::open(path, password);
  if (!db.hasTable(store::schema::kTable)) return std::string("no table ") + store::schema::kTable + ", check ok";
  uint64_t notes = 0;
  db.scan(db.table(store::schema::kTable), [&](const jet::RowView&) {
    ++notes;
    return true;
  });
  return std::to_string(notes) + (notes == 1 ? " note" : " notes") + ", check ok";
}

}  // namespace

int runBackups(const Invocation& run) {
  const std::vector<store::Backup> copies = run.backups().list();
  if (copies.empty()) run.out << "no copies of " << run.file << "\n";
  int failed = 0;
  for (const store::Backup& copy : copies) {
    std::string content;
    try {
      content = contentText(copy.path, run.password);
    } catch (const jet::Error& e) {
      content = std::string("check FAILED: ") + e.what();
    }
    if (content.starts_with("check FAILED")) ++failed;
    run.out << copy.path << "  " << timeText(copy.time) << "  " << content << ", " << copy.bytes << " bytes\n";
  }
  return failed ? kExitFailure : kExitOk;
}

}  // namespace notabix_db
