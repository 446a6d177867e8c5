// The subcommands of notabix-db. Each lives in its own cmd_*.cpp and adds
// itself to the table with a static CommandRegistration, so a new command is
// one new file and no edit elsewhere.
//
// Conventions for every command:
//  - args are UTF-8, without the program and command names;
//  - results go to `out` (UTF-8), messages to `err`;
//  - exit code 0 success, 2 wrong database password, 1 any other failure
//    (usage mistakes included, with the usage line);
//  - the database or the store is opened through openDatabase(),
//    openStore() or the checkFile() and create() calls given
//    noticePrinter(), so that every notice of the handle (a journal undone,
//    or kept aside because it could not be applied: engine/notice.h) is
//    printed on `err` as "notabix-db CMD: warning: ...". Notices leave the
//    exit code as the command's own result makes it.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/database.h"
#include "store/note_store.h"

namespace notabix_db {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitWrongPassword = 2;
// compact: the file was repaired, but some rows or values could not be read
// (a repair that lost nothing exits 0).
inline constexpr int kExitRepairedWithLoss = 3;
// A usage mistake is a failure like any other for scripts: exit 1, with the
// usage line on standard error.
inline constexpr int kExitUsage = kExitFailure;

struct Command {
  std::string name;
  std::string usage;    // e.g. "dump FILE [--password PW]"
  std::string summary;  // one line
  int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

// All registered commands, sorted by name.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

struct CommandRegistration {
  explicit CommandRegistration(Command command);
};

// Shared option parsing: removes "--name VALUE" from args; throws
// UsageError when the value is missing.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
bool takeOption(std::vector<std::string>& args, const std::string& name, std::string& value);

// The password options of every command: "--password PW", which every user
// can read in the process list, or "--password-file PATH", the first line of
// PATH without its line end ("-": standard input). Removes them from args and
// returns the password, or nullopt when neither is given; `fromStandardInput`
// says whether it was read from there. Throws UsageError for both at once, or
// a password that is not UTF-8 (stored as UTF-16, it could never match).
std::optional<std::string> takePassword(std::vector<std::string>& args, bool* fromStandardInput = nullptr);

// takePassword(), or when neither option is given NOTABIX_DB_PASSWORD (read
// in its wide form on Windows, so every character arrives), else the
// password of shipped databases; refused as takePassword() refuses.
std::string takePasswordOrDefault(std::vector<std::string>& args, bool* fromStandardInput = nullptr);

// Prints each notice of a database handle on `err`, as it arises (so even
// when the open then fails).
jet::NoticeSink noticePrinter(std::ostream& err, const std::string& command);
// The database handle or the note store of a command, its notices printed.
jet::Database openDatabase(const std::string& path, const std::optional<std::string>& password, std::ostream& err,
                           const std::string& command, jet::Access access = jet::Access::ReadOnly);
store::NoteStore openStore(const std::string& path, const std::string& password, std::ostream& err,
                           const std::string& command);

// Runs `body`, turning the engine's errors into a message on `err` and the
// exit code (2 for a wrong password, 1 for anything else, usage mistakes included).
int runGuarded(std::ostream& err, const std::string& command, const std::function<int()>& body);

}  // namespace notabix_db
