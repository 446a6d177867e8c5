#include "tools/notabix-db/command.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/errors.h"
#include "engine/value.h"
#include "settings/settings.h"

namespace notabix_db {
namespace {

std::vector<Command>& table() {
  static std::vector<Command> all;
  return all;
}

}  // namespace

CommandRegistration::CommandRegistration(Command command) {
  auto& all = table();
  all.push_back(std::move(command));
  std::sort(all.begin(), all.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
}

const std::vector<Command>& commands() { return table(); }

const Command* findCommand(const std::string& name) {
  for (const auto& c : table())
    if (c.name == name) return &c;
  return nullptr;
}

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

namespace {

void requireUtf8(const std::string& password, const std::string& source) {
  if (jet::findInvalidUtf8(password) != std::string::npos)
    throw UsageError("the password " + source +
                     " is not valid UTF-8 text (typed or saved in another encoding?); "
                     "nothing was read or changed");
}

std::filesystem::path utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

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

jet::NoticeSink noticePrinter(std::ostream& err, const std::string& command) {
  return [&err, command](const jet::Notice& notice) {
    err << "notabix-db " << command << ": warning: " << notice.message << "\n";
    err.flush();
  };
}

jet::Database openDatabase(const std::string& path, const std::optional<std::string>& password, std::ostream& err,
                           const std::string& command, jet::Access access) {
  jet::Database::Options options;
  options.access = access;
  options.onNotice = noticePrinter(err, command);
  return jet::Database::open(path, password, jet::Vfs::platform(), options);
}

store::NoteStore openStore(const std::string& path, const std::string& password, std::ostream& err,
                           const std::string& command) {
  return store::NoteStore::open(path, password, noticePrinter(err, command));
}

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

}  // namespace notabix_db
