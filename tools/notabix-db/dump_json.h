// A whole database as JSON: header facts (whether a password is set; the
// password itself only when `showPassword` asks, since a dump is saved and
// passed around), the user tables with their columns
// and every row in physical order. Values are written the way common Jet
// readers print them, so dumps compare directly:
//   text, memo   strings             null           null
//   date/time    "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC, rounded to the millisecond)
//   currency, numeric  decimal strings ("3.5000")
//   binary, OLE  {"base64": "..."}  GUID           "{XXXXXXXX-XXXX-...}"
//   numbers      as JavaScript prints them
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "engine/database.h"

namespace notabix_db {

// Every fault of the file throws (FormatError) once part of the JSON is out.
void writeDatabaseJson(const jet::Database& db, std::ostream& out, bool showPassword = false);

// What a dump that goes on past damage passed over: a row (or a page, or a
// usage map) of `table` (jet::ReadTransaction::scanReadable).
using UnreadSink = std::function<void(const std::string& table, const jet::UnreadPlace& place)>;

// The same, going on past damage: a row that cannot be read whole is left
// out of the JSON and told to `unread`, every other row is written.
void writeDatabaseJson(const jet::Database& db, std::ostream& out, bool showPassword, const UnreadSink& unread);

// Helpers, exposed for other commands.
void writeJsonString(std::ostream& out, std::u16string_view text);
void writeJsonString(std::ostream& out, std::string_view utf8);
std::string jsNumber(double value);  // JavaScript's Number#toString
std::string base64(const std::vector<uint8_t>& bytes);
void writeJsonValue(std::ostream& out, const jet::Value& value);

}  // namespace notabix_db
