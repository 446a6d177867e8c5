#include "tools/notabix-db/command.h"

#include <algorithm>

#include "engine/errors.h"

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
