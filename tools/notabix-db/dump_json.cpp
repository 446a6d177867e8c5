/*
 * Writes a jet::Database as indented JSON: first the header facts, then each table in
 * db.tableNames() order with its columns and rows. writeJsonValue sends each variant alternative
 * of a Value to its writer: writeJsonString escapes UTF-16 text into UTF-8, jsNumber formats
 * doubles, and base64 encodes bytes. rowJson builds each row whole as a string before any of it is
 * written. With an UnreadSink, writeJson opens one read transaction of its own and uses
 * scanReadable, which reports each place passed over with the table's name. Without a sink it uses
 * db.scan, and any fault there propagates.
 */
#include "tools/notabix-db/dump_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "engine/value.h"

namespace notabix_db {
namespace {

// Starts a new line and pads it with one space per level, so level 3 gives "\n" followed by three
// spaces.
void indent(std::ostream& out, int level) {
  out << '\n';
  for (int i = 0; i < level; ++i) out << ' ';
}

void appendEscape(std::string& s, uint32_t unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  s += buf;
}

}  // namespace

void writeJsonString(std::ostream& out, std::u16string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'"': s += "\\\""; continue;
      case u'\\': s += "\\\\"; continue;
      case u'\b': s += "\\b"; continue;
      case u'\f': s += "\\f"; continue;
      case u'\n': s += "\\n"; continue;
      case u'\r': s += "\\r"; continue;
      case u'\t': s += "\\t"; continue;
      default: break;
    }
    if (c < 0x20) {
      appendEscape(s, c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      jet::appendUtf8(s, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      appendEscape(s, c);  // a lone surrogate has no UTF-8 form
    } else {
      jet::appendUtf8(s, c);
    }
  }
  s += '"';
  out << s;
}

// Converts to UTF-16 first, so both overloads share one escaping path.
void writeJsonString(std::ostream& out, std::string_view utf8) { writeJsonString(out, jet::toUtf16(utf8)); }

// JSON has no literal for NaN or the infinities, so they become strings. Other values take
// to_chars's shortest round-trip scientific form, which is split into a digit string and an
// exponent; the decimal point is then placed by the four cases below.
std::string jsNumber(double v) {
  if (std::isnan(v)) return "\"NaN\"";
  if (std::isinf(v)) return v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  // -0.0 compares equal to 0, so it prints "0" with no sign.
  if (v == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  size_t e = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // Example: 1234.5 gives "1.2345e+03", so digits is "12345", k is 5, exponent is 3 and n is 4.
  int exponent = std::stoi(sci.substr(e + 1));
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;  // position of the decimal point after the first digit
  std::string out = v < 0 ? "-" : "";
  // Whole numbers of up to 21 digits are padded with zeros. For 1e20, digits is "1" and n is 21,
  // giving "1" and twenty zeros; 1e21 has n = 22 and falls to exponent form.
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    // The exponent always carries a sign, for example "1.5e+300".
    out.append(n - 1 >= 0 ? "e+" : "e-");
    out.append(std::to_string(std::abs(n - 1)));
  }
  return out;
}

// Standard base64 with '=' padding: each three bytes form a 24-bit v, cut into four 6-bit indexes.
// The reserve is the exact output length. Example tail: one byte 0x4D gives v = 0x4D0000, then
// indexes 19 and 16, so "TQ==".
std::string base64(const std::vector<uint8_t>& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Each alternative of the Value variant needs its own overload here, or std::visit will not
// compile. Integers go to the stream as they are, while doubles go through jsNumber.
void writeJsonValue(std::ostream& out, const jet::Value& value) {
  struct Writer {
    std::ostream& out;
    void operator()(std::monostate) { out << "null"; }
    void operator()(bool b) { out << (b ? "true" : "false"); }
    void operator()(int64_t i) { out << i; }
    void operator()(double d) { out << jsNumber(d); }
    void operator()(const std::u16string& s) { writeJsonString(out, s); }
    void operator()(const jet::Bytes& b) { out << "{\"base64\": \"" << base64(b) << "\"}"; }
    void operator()(const jet::Guid& g) { out << '"' << g.toString() << '"'; }
    void operator()(const jet::Decimal& d) { out << '"' << d.toString() << '"'; }
    void operator()(const jet::DateTime& t) { out << '"' << t.toIso8601() << '"'; }
  };
  std::visit(Writer{out}, value);
}

namespace {

// The JSON object of one row; throws what its values throw.
std::string rowJson(const jet::TableDef& t, const jet::RowView& row) {
  std::ostringstream out;
  out << "{";
  // Column i of the definition is read as row.value(i), so the keys come out in the table's column
  // order.
  for (size_t i = 0; i < t.columns.size(); ++i) {
    out << (i ? ", " : "");
    writeJsonString(out, t.columns[i].name);
    out << ": ";
    writeJsonValue(out, row.value(i));
  }
  out << "}";
  return out.str();
}

// With `unread`, the scan goes on past damage and tells it there, in one
// read transaction of its own (the handle scans only in the strict way);
// without, each call joins the caller's transaction when one is open.
void writeJson(const jet::Database& db, std::ostream& out, bool showPassword, const UnreadSink* unread) {
  // The optional stays empty on the strict path, so no transaction is opened then. With a sink,
  // the one transaction lasts for every table of the dump.
  std::optional<jet::ReadTransaction> reading;
  if (unread) reading.emplace(db.read());
  out << "{";
  indent(out, 1);
  // int{} widens the version byte so the stream prints a number rather than a character.
  out << "\"jetVersionByte\": " << int{db.header().version} << ",";
  indent(out, 1);
  // passwordSet is always written. The password itself appears only with showPassword, and is null
  // when empty.
  out << "\"passwordSet\": " << (db.password().empty() ? "false" : "true") << ",";
  if (showPassword) {
    indent(out, 1);
    out << "\"password\": ";
    if (db.password().empty())
      out << "null";
    else
      writeJsonString(out, db.password());
    out << ",";
  }
  indent(out, 1);
  out << "\"creationDate\": \"" << db.creationDate().toIso8601() << "\",";
  indent(out, 1);
  out << "\"tables\": [";
  bool firstTable = true;
  for (const std::string& name : db.tableNames()) {
    const jet::TableDef& t = db.table(name);
    // A comma goes before every table but the first, so the array never ends in a trailing comma.
    out << (firstTable ? "" : ",");
    firstTable = false;
    indent(out, 2);
    out << "{";
    indent(out, 3);
    out << "\"name\": ";
    writeJsonString(out, name);
    out << ",";
    indent(out, 3);
    out << "\"rowCount\": " << t.rowCount << ",";
    indent(out, 3);
    out << "\"columns\": [";
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const jet::Column& c = t.columns[i];
      out << (i ? "," : "");
      indent(out, 4);
      out << "{\"name\": ";
      writeJsonString(out, c.name);
      out << ", \"type\": \"" << jet::typeName(c.rawType) << "\", \"size\": " << c.dataSize()
          << ", \"fixedLength\": " << (c.fixedLength() ? "true" : "false")
          << ", \"nullable\": " << (c.nullable() ? "true" : "false")
          << ", \"autoLong\": " << (c.autoLong() ? "true" : "false")
          << ", \"autoUUID\": " << (c.autoUuid() ? "true" : "false");
      // Precision and scale are written only for Numeric columns.
      if (c.type() == jet::ColumnType::Numeric)
        out << ", \"precision\": " << int{c.precision} << ", \"scale\": " << int{c.scale};
      out << "}";
    }
    indent(out, 3);
    out << "],";
    indent(out, 3);
    out << "\"rows\": [";
    bool firstRow = true;
    auto visit = [&](const jet::RowView& row) {
      // Made whole first, so that a row that throws leaves nothing behind.
      const std::string json = rowJson(t, row);
      out << (firstRow ? "" : ",");
      firstRow = false;
      indent(out, 4);
      out << json;
      return true;
    };
    // scanReadable reports each place it passed over through this lambda, which adds the table's
    // name for the sink.
    if (unread)
      reading->scanReadable(t, visit, [&](const jet::UnreadPlace& place) { (*unread)(name, place); });
    else
      db.scan(t, visit);
    indent(out, 3);
    out << "]";
    indent(out, 2);
    out << "}";
  }
  indent(out, 1);
  out << "]";
  // Closes the object at column 0 and ends the output with a newline.
  indent(out, 0);
  out << "}\n";
}

}  // namespace

// Passing no sink selects the strict scan in writeJson.
void writeDatabaseJson(const jet::Database& db, std::ostream& out, bool showPassword) {
  writeJson(db, out, showPassword, nullptr);
}

void writeDatabaseJson(const jet::Database& db, std::ostream& out, bool showPassword, const UnreadSink& unread) {
  writeJson(db, out, showPassword, &unread);
}

}  // namespace notabix_db
