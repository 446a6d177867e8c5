#include "tools/notabix-db/command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "engine/errors.h"
#include "engine/value.h"
#include "settings/settings.h"
#include "store/note_maintenance.h"

namespace notabix_db {
namespace {

// Removes "--name VALUE" from args; throws UsageError when the value is
// missing.
bool takeOption(std::vector<std::string>& args, const std::string& name, std::string& value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
    value = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return true;
  }
  return false;
}

void requireUtf8(const std::string& password, const std::string& source) {
  if (jet::findInvalidUtf8(password) != std::string::npos)
    throw UsageError("the password " + source +
                     " is not valid UTF-8 text (typed or saved in another encoding?); "
                     "nothing was read or changed");
}

std::filesystem::path utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// The password options of every command: "--password PW", which every user
// can read in the process list, or "--password-file PATH", the first line of
// PATH without its line end ("-": standard input). Removes them from args and
// returns the password, or nullopt when neither is given; `fromStandardInput`
// says whether it was read from there. Throws UsageError for both at once, or
// a password that is not UTF-8 (stored as UTF-16, it could never match).
std::optional<std::string> takePassword(std::vector<std::string>& args, bool* fromStandardInput) {
  if (fromStandardInput) *fromStandardInput = false;
  std::string password, file;
  bool given = takeOption(args, "--password", password);
  if (!takeOption(args, "--password-file", file)) {
    if (!given) return std::nullopt;
    requireUtf8(password, "of --password");
    return password;
  }
  if (given) throw UsageError("give --password or --password-file, not both");
  std::ifstream opened;
  if (file != "-") {
    opened.open(utf8Path(file), std::ios::binary);
    if (!opened) throw std::runtime_error("cannot read the password file \"" + file + "\"");
  } else if (fromStandardInput) {
    *fromStandardInput = true;
  }
  std::istream& in = file == "-" ? std::cin : opened;
  std::getline(in, password);
  if (in.bad()) throw std::runtime_error("cannot read the password file \"" + file + "\"");
  if (size_t cr = password.find('\r'); cr != std::string::npos) password.resize(cr);
  if (password.starts_with("\xEF\xBB\xBF")) password.erase(0, 3);  // as Notepad saves UTF-8
  requireUtf8(password, file == "-" ? "on standard input" : "in \"" + file + "\"");
  return password;
}

// takePassword(), or when neither option is given NOTABIX_DB_PASSWORD (read
// in its wide form on Windows, so every character arrives), else the
// password of shipped databases; refused as takePassword() refuses.
std::string takePasswordOrDefault(std::vector<std::string>& args, bool* fromStandardInput) {
  if (std::optional<std::string> given = takePassword(args, fromStandardInput)) return *given;
#ifdef _WIN32
  // The narrow environment is in the ANSI code page and loses what it lacks.
  std::wstring wide = settings::DatabasePasswordW();
  std::u16string utf16(wide.begin(), wide.end());
  std::string password = jet::toUtf8(utf16);
  if (jet::toUtf16(password) != utf16)
    throw UsageError(std::string("the password in ") + settings::kDatabasePasswordVariable +
                     " holds a broken UTF-16 sequence; nothing was read or changed");
#else
  std::string password = settings::DatabasePassword();
  requireUtf8(password, std::string("in ") + settings::kDatabasePasswordVariable);
#endif
  return password;
}

// Takes the command's own options from `args` into `invocation`, in the
// order the command lists them.
void takeOptions(const Command& command, std::vector<std::string>& args, Invocation& invocation) {
  for (const Option& option : command.options) {
    if (option.takes == Option::Takes::Nothing) {
      if (std::erase(args, option.name) > 0) invocation.flags.insert(option.name);
      continue;
    }
    std::string value;
    if (!takeOption(args, option.name, value)) {
      if (!option.requiredValue.empty())
        throw UsageError(command.name + " needs " + option.name + " " + option.requiredValue);
      continue;
    }
    if (option.takes == Option::Takes::Text && jet::findInvalidUtf8(value) != std::string::npos)
      throw UsageError("the text of " + option.name + " is not valid UTF-8; nothing was changed");
    invocation.values[option.name] = value;
  }
}

// Runs `body`, turning the engine's errors into a message on `err` and the
// exit code (2 for a wrong password, 1 for anything else, usage mistakes
// included).
int runGuarded(std::ostream& err, const std::string& command, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    err << "notabix-db " << command << ": " << e.what() << "\n";
    return kExitUsage;
  } catch (const jet::WrongPasswordError& e) {
    err << "notabix-db " << command << ": " << e.what() << "\n";
    return kExitWrongPassword;
  } catch (const jet::UnsupportedFormatError& e) {
    err << "notabix-db " << command << ": " << e.what() << "\n";
  } catch (const jet::FormatError& e) {
    err << "notabix-db " << command << ": damaged database: " << e.what() << "\n";
  } catch (const jet::IoError& e) {
    err << "notabix-db " << command << ": " << e.what() << "\n";
  } catch (const std::exception& e) {
    err << "notabix-db " << command << ": " << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace

UsageError Invocation::usageError() const { return UsageError("usage: notabix-db " + command.usage); }

jet::NoticeSink Invocation::noticePrinter() const {
  return [&err = err, name = command.name](const jet::Notice& notice) {
    err << "notabix-db " << name << ": warning: " << notice.message << "\n";
    err.flush();
  };
}

jet::Database Invocation::openDatabase(jet::Access access) const {
  jet::Database::Options options;
  options.access = access;
  options.onNotice = noticePrinter();
  options.readCutFile = access == jet::Access::ReadOnly;
  return jet::Database::open(file, password, jet::Vfs::platform(), options);
}

int Invocation::reportUnreadRows(const jet::Database& db, const std::vector<std::string>& tables,
                                 const std::vector<std::pair<std::string, jet::UnreadPlace>>& unread) const {
  // What the reading itself met, one line each: the fallback when the
  // repair's plan names nothing.
  std::vector<std::string> places;
  for (const auto& [table, place] : unread) {
    std::string where = "table \"" + table + "\" page " + std::to_string(place.where.page);
    if (!place.wholePage) where += " slot " + std::to_string(place.where.slot);
    places.push_back(where + ": " + place.reason);
  }
  for (const std::string& table : tables)
    for (const jet::LostPage& lost : db.lostPages(db.table(table)))
      places.push_back("table \"" + table + "\" " + lost.describe());
  if (places.empty()) return kExitOk;

  std::vector<std::string> lines;
  const jet::RepairForecast forecast = jet::Database::forecastRepair(file, password);
  if (forecast.refusal.empty()) lines = store::describeLosses(forecast.unread);
  if (lines.empty()) lines = std::move(places);
  err << "notabix-db " << command.name << ": notes could not be read; the others were written (" << lines.size()
      << "):\n";
  for (const std::string& line : lines) err << "  " << line << "\n";
  return kExitNotesUnread;
}

store::NoteStore Invocation::openStore() const { return store::NoteStore::open(file, password, noticePrinter()); }

store::NoteStore Invocation::openStoreToRead() const {
  return store::NoteStore::openToRead(file, password, noticePrinter());
}
store::Backups Invocation::backups() const { return store::Backups(file, password); }

int64_t parseRecordNumber(const std::string& text) {
  int64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || number < 1 || number > INT32_MAX)
    throw UsageError("--id takes a record number from 1 to 2147483647, not \"" + text + "\"");
  return number;
}

const Command* findCommand(const std::string& name) {
  for (const Command& command : commands())
    if (command.name == name) return &command;
  return nullptr;
}

int runCommand(const Command& command, std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  return runGuarded(err, command.name, [&] {
    Invocation invocation{.command = command, .out = out, .err = err};
    invocation.password = takePasswordOrDefault(args, &invocation.passwordFromStandardInput);
    takeOptions(command, args, invocation);
    if (args.size() != 1) throw invocation.usageError();
    invocation.file = args[0];
    return command.run(invocation);
  });
}

}  // namespace notabix_db
