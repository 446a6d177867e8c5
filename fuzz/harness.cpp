#include "fuzz/harness.h"

#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/compact/compact.h"
#include "engine/database.h"
#include "engine/header.h"
#include "engine/like.h"
#include "engine/pager/testing/vfs_fault.h"
#include "engine/text.h"

namespace fuzz {
namespace {

[[noreturn]] void bug(const char* what) {
  std::fprintf(stderr, "fuzz harness: %s\n", what);
  std::abort();
}

// A reference LIKE for patterns made of '%', '_' and plain characters: the
// textbook O(n*m) table, nothing shared with the engine's segment matcher.
bool referenceLike(const std::u16string& text, const std::u16string& pattern) {
  const size_t n = text.size(), m = pattern.size();
  std::vector<std::vector<char>> ok(m + 1, std::vector<char>(n + 1, 0));
  ok[0][0] = 1;
  for (size_t i = 1; i <= m; ++i) {
    char16_t p = pattern[i - 1];
    for (size_t j = 0; j <= n; ++j) {
      if (p == u'%') {
        ok[i][j] = ok[i - 1][j] || (j > 0 && ok[i][j - 1]);
      } else if (j > 0) {
        bool same = p == u'_' || jet::foldCase(p) == jet::foldCase(text[j - 1]);
        ok[i][j] = same && ok[i - 1][j - 1];
      }
    }
  }
  return ok[m][n];
}

}  // namespace

void openAndDump(const uint8_t* data, size_t size) {
  jet::FaultVfs vfs;
  vfs.addFile("fuzz.mdb", std::vector<uint8_t>(data, data + size));
  try {
    std::optional<std::string> password;
    if (size >= jet::kJet4PageSize) {
      try {
        password = jet::parseHeader(jet::ByteSpan(data, jet::kJet4PageSize)).password;
      } catch (const std::runtime_error&) {
        // Database::open reports the same damage below.
      }
    }
    jet::Database db = jet::Database::open("fuzz.mdb", password, vfs);
    for (const std::string& name : db.tableNames()) {
      const jet::TableDef& table = db.table(name);
      size_t rows = 0;
      db.scan(table, [&](const jet::RowView& row) {
        for (size_t c = 0; c < table.columns.size(); ++c) (void)row.value(c);
        return ++rows < 100000;
      });
    }
    (void)db.check();
  } catch (const jet::FormatError&) {
  } catch (const jet::UnsupportedFormatError&) {
  } catch (const jet::WrongPasswordError&) {
  } catch (const jet::IoError&) {
  } catch (const std::out_of_range&) {
    // Database::table() for a name the catalog listed but could not define.
  }
}

namespace {

std::optional<std::string> storedPassword(const uint8_t* data, size_t size) {
  if (size < jet::kJet4PageSize) return std::nullopt;
  try {
    return jet::parseHeader(jet::ByteSpan(data, jet::kJet4PageSize)).password;
  } catch (const std::runtime_error&) {
    return std::nullopt;  // the engine reports the same damage
  }
}

// Every value of every user table, in scan order, as text.
std::vector<std::string> userRows(jet::Vfs& vfs, const std::string& path, const std::optional<std::string>& password) {
  std::vector<std::string> rows;
  jet::Database db = jet::Database::open(path, password, vfs);
  for (const std::string& name : db.tableNames()) {
    const jet::TableDef& table = db.table(name);
    db.scan(table, [&](const jet::RowView& row) {
      std::string line = name;
      for (size_t c = 0; c < table.columns.size(); ++c) {
        jet::Value v = row.value(c);
        line += '|' + std::to_string(v.index()) + ':';
        if (auto* text = std::get_if<std::u16string>(&v)) line += jet::toUtf8(*text);
        else if (auto* bytes = std::get_if<jet::Bytes>(&v)) line.append(bytes->begin(), bytes->end());
        else if (auto* whole = std::get_if<int64_t>(&v)) line += std::to_string(*whole);
      }
      rows.push_back(std::move(line));
      return rows.size() < 100000;
    });
  }
  return rows;
}

}  // namespace

void compactAndCheck(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  jet::FaultVfs vfs;
  vfs.addFile("fuzz.mdb", bytes);
  const std::optional<std::string> password = storedPassword(data, size);
  std::optional<std::vector<std::string>> before;
  try {
    before = userRows(vfs, "fuzz.mdb", password);
  } catch (const std::exception&) {
  }
  std::optional<jet::CompactResult> result;
  try {
    result = jet::Database::openForWriting("fuzz.mdb", password, vfs).compact();
  } catch (const jet::CompactError&) {
  } catch (const jet::FormatError&) {
  } catch (const jet::UnsupportedFormatError&) {
  } catch (const jet::WrongPasswordError&) {
  } catch (const jet::IoError&) {
  }
  const std::vector<uint8_t> after = vfs.contents("fuzz.mdb");
  if (!result) {
    if (after != bytes) bug("a refused compaction changed the file");
    return;
  }
  // Compacted or repaired: sound, and its rows read.
  {
    jet::Pager pager = jet::Pager::open(vfs, "fuzz.mdb", jet::OpenMode::ReadOnly, jet::PagerOptions(jet::kJet4PageSize));
    if (!jet::checkDatabase(pager).empty()) bug("a compacted file fails the structure check");
  }
  const std::vector<std::string> rows = userRows(vfs, "fuzz.mdb", password);
  if (result->repair) {
    // What a repair could not read it reports; the original stays beside
    // the file, byte for byte.
    if (vfs.contents(result->repair->keptOriginal) != bytes) bug("a repair did not keep the original byte for byte");
    return;
  }
  if (!before) bug("a file whose rows cannot be read was compacted without a repair");
  if (rows != *before) bug("compaction changed a row");
}

void likeMatch(const uint8_t* data, size_t size) {
  if (size < 1) return;
  // First byte: where the pattern ends (in characters); then UTF-16LE units.
  size_t units = (size - 1) / 2;
  std::u16string all(units, u'\0');
  for (size_t i = 0; i < units; ++i)
    all[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
  size_t split = std::min<size_t>(data[0], units);
  std::u16string pattern = all.substr(0, split), text = all.substr(split);
  std::optional<jet::LikePattern> compiled;
  try {
    compiled.emplace(pattern);
  } catch (const jet::LikePatternError&) {
    return;
  }
  const bool matched = compiled->matches(text);
  if (pattern.find(u'[') == std::u16string::npos && matched != referenceLike(text, pattern))
    bug("LIKE disagrees with the reference matcher");
  // Matched in its stored forms (plain, and compressed when it fits one
  // byte a character), text answers as the text it decodes to (the text
  // itself, unless its plain form starts as the compressed form's mark).
  for (bool compress : {false, true}) {
    const jet::Bytes stored = jet::encodeText(text, compress);
    std::u16string decoded;
    jet::decodeText(stored, decoded);
    if (jet::storedTextMatches(stored, *compiled) != compiled->matches(decoded))
      bug("LIKE on the stored text disagrees with LIKE on the text it holds");
  }
  // Every byte string is some stored text.
  const jet::ByteSpan raw(data + 1, size - 1);
  std::u16string decoded;
  jet::decodeText(raw, decoded);
  if (jet::storedTextMatches(raw, *compiled) != compiled->matches(decoded))
    bug("LIKE on stored bytes disagrees with LIKE on the text they decode to");
}

}  // namespace fuzz
