// What the engine tells its caller on the side of a call, neither a result
// nor an error: a journal it undid or had to keep aside, a file it found
// beside the database. With errors.h the floor under every room of the
// engine (the pager raises notices too, and knows nothing above it), and
// part of the engine's public face (database.h includes it). The answer a
// call was made for (a compaction's CompactResult, with a repair's report)
// is that call's return value, not a notice.
//
// Invariants:
//  - Every notice has a message: the engine's own text, complete on its own
//    (it names the files involved), as notabix-db prints it.
//  - `path` is set for the kinds that name a file of their own (see Kind);
//    the message names the same file.
//  - A notice travels one way: raised by the pager (journals) or the handle
//    (files beside the database), queued by the handle or told to the one
//    NoticeSink its caller gave (OpenOptions::onNotice), and passed on
//    unchanged above it.
#pragma once

#include <functional>
#include <string>

namespace jet {

struct Notice {
  enum class Kind {
    // An interrupted change was undone from its journal, or found written in
    // full and kept (its journal retired).
    JournalUndone,
    // A journal that could not be applied (damaged, or of another database
    // or another state of this one) was renamed aside; `path` is where it
    // was kept.
    JournalKept,
    // A journal that could not be applied could not be moved aside either;
    // `path` is the journal, which stays where it is.
    JournalLeftInPlace,
    // A Jet database lies where an earlier version's compaction wrote its
    // copy (compact.h); `path` is that file, left alone.
    CompactionCopy,
  };

  Kind kind;
  std::string message;
  std::string path;

  bool operator==(const Notice&) const = default;
};

using NoticeSink = std::function<void(const Notice&)>;

}  // namespace jet
