// The subcommands of notabix-db, as one table (commands.cpp): each row gives
// a command's name, usage line, summary, the options it takes beyond the
// password options, and the function that runs it (one cmd_*.cpp each).
// runCommand() does what every command shares: it takes the password
// options, then the command's own options, checks that exactly one FILE is
// left, and turns every error into a message and an exit code.
//
// Conventions for every command:
//  - args are UTF-8, without the program and command names;
//  - results go to `out` (UTF-8), messages to `err`;
//  - exit code 0 success, 2 wrong database password, 1 any other failure
//    (usage mistakes included, with the usage line);
//  - the database or the store is opened through the Invocation, so that
//    every notice of the handle (a journal undone, or kept aside because it
//    could not be applied: engine/notice.h) is printed on `err` as
//    "notabix-db CMD: warning: ...". Notices leave the exit code as the
//    command's own result makes it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/database.h"
#include "store/backups.h"
#include "store/note_store.h"

namespace notabix_db {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitWrongPassword = 2;
// compact: the file was repaired, but some rows or values could not be read
// (a repair that lost nothing exits 0).
inline constexpr int kExitRepairedWithLoss = 3;
// export, dump: the file holds or lists notes (rows) that could not be read;
// the others came out, and stderr says which were left out.
inline constexpr int kExitNotesUnread = 3;
// A usage mistake is a failure like any other for scripts: exit 1, with the
// usage line on standard error.
inline constexpr int kExitUsage = kExitFailure;

// A usage mistake: its message goes to standard error, the exit code is 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An option of one command. Options are taken from the arguments in the
// order the command lists them, after the password options.
struct Option {
  enum class Takes {
    Nothing,  // a flag: "--all"
    Value,    // "--from CSV"
    Text,     // a value stored as text, so refused unless it is UTF-8
  };
  std::string name;  // "--id"
  Takes takes = Takes::Value;
  // A required option's value, as named in "CMD needs NAME VALUE"; empty for
  // an optional one.
  std::string requiredValue = {};
};

struct Command;

// One run of a command, its arguments taken apart.
struct Invocation {
  const Command& command;
  std::string file = {};  // the one argument left once every option is taken
  std::string password = {};
  bool passwordFromStandardInput = false;
  std::set<std::string> flags = {};                // the flags given
  std::map<std::string, std::string> values = {};  // the value options given
  std::ostream& out;
  std::ostream& err;

  bool given(const std::string& option) const { return flags.contains(option) || values.contains(option); }
  // "usage: notabix-db USAGE", to throw when the arguments do not fit.
  UsageError usageError() const;
  // Prints each notice of a database handle on `err`, as it arises (so
  // even when the open then fails).
  jet::NoticeSink noticePrinter() const;
  // The database handle or the note store of `file`, its notices printed.
  // Read-only, a file cut short inside a page opens too, as its whole pages
  // (jet::OpenOptions::readCutFile): export and dump read what it still holds.
  jet::Database openDatabase(jet::Access access = jet::Access::ReadOnly) const;
  store::NoteStore openStore() const;
  store::NoteStore openStoreToRead() const;
  // After an export or dump of `tables` that went on past damage: when the
  // reading passed over something (`unread`, by table) or the file lists rows
  // that no longer read (Database::lostPages), says on `err` which notes
  // could not be read, named as a repair would lose them
  // (Database::forecastRepair, by 编号 and 标题 where the file still holds
  // them, as compact lists them), or by the places passed over when the
  // repair's plan names none; returns kExitNotesUnread then, kExitOk
  // otherwise.
  int reportUnreadRows(const jet::Database& db, const std::vector<std::string>& tables,
                       const std::vector<std::pair<std::string, jet::UnreadPlace>>& unread) const;
  // The copies kept beside `file` (store/backups.h).
  store::Backups backups() const;
};

struct Command {
  std::string name;
  std::string usage;    // e.g. "dump FILE [--password PW] [--show-password]"
  std::string summary;  // one line
  std::vector<Option> options;
  int (*run)(const Invocation& invocation);
};

// Every command, sorted by name.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

// Runs `command` on `args` as described at the top; returns the exit code.
int runCommand(const Command& command, std::vector<std::string> args, std::ostream& out, std::ostream& err);

// The number of a record given as "--id N": 1 to 2^31-1, or a UsageError.
int64_t parseRecordNumber(const std::string& text);

// The commands' own work, one cmd_*.cpp each.
int runCheck(const Invocation& invocation);
int runCompact(const Invocation& invocation);
int runCreate(const Invocation& invocation);
int runDelete(const Invocation& invocation);
int runDump(const Invocation& invocation);
int runExport(const Invocation& invocation);
int runImport(const Invocation& invocation);
int runUpdate(const Invocation& invocation);
int runBackups(const Invocation& invocation);
int runRestore(const Invocation& invocation);

}  // namespace notabix_db
