// notabix-db update FILE --id N [--category T] [--title T] [--remark T]
// [--password PW]: changes the named fields of note N.
#include <charconv>

#include "engine/value.h"
#include "store/note_store.h"
#include "store/notes_schema.h"
#include "tools/notabix-db/command.h"

namespace notabix_db {
namespace {

int64_t parseId(const std::string& text) {
  int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || id < 1 || id > INT32_MAX)
    throw UsageError("--id takes a record number from 1 to 2147483647, not \"" + text + "\"");
  return id;
}

int runUpdate(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
  return runGuarded(err, "update", [&] {
    std::vector<std::string> args = argsIn;
    std::string password = takePasswordOrDefault(args), id, value;
    if (!takeOption(args, "--id", id)) throw UsageError("update needs --id N");
    store::NoteChanges changes;
    for (auto [option, field] : {std::pair{"--category", &store::NoteChanges::category},
                                 std::pair{"--title", &store::NoteChanges::title},
                                 std::pair{"--remark", &store::NoteChanges::remark}}) {
      if (!takeOption(args, option, value)) continue;
      if (jet::findInvalidUtf8(value) != std::string::npos)
        throw UsageError(std::string("the text of ") + option + " is not valid UTF-8; nothing was changed");
      changes.*field = jet::toUtf16(value);
    }
    if (args.size() != 1)
      throw UsageError("usage: notabix-db update FILE --id N [--category T] [--title T] [--remark T] "
                       "[--password PW | --password-file PATH]");
    int64_t number = parseId(id);
    if (!openStore(args[0], password, err, "update").update(number, changes)) {
      err << "notabix-db update: there is no record " << number << "\n";
      return kExitFailure;
    }
    out << "updated record " << number << "\n";
    return kExitOk;
  });
}

const CommandRegistration registration(
    {"update", "update FILE --id N [--category T] [--title T] [--remark T] [--password PW | --password-file PATH]",
     std::string("change fields of one note of table ") + store::schema::kTable, runUpdate});

}  // namespace
}  // namespace notabix_db
