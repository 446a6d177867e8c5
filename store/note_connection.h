// The one connection to the notes database: the file and its password, and
// the note store opened from them on demand.
//
// Invariants:
//  - Naming the file and password opens nothing; the first use of store()
//    opens the file with the ones of that moment, never asking for anything,
//    and the store stays open until close().
//  - After close() the file is released, and the next store() opens it
//    again with the same file and password; a failed open leaves the
//    connection closed, so each later use tries again.
//  - The password is kept as given and goes to the store only: it is never
//    put into any text, and no error message carries it.
//  - Every notice of the store's handle (a journal dealt with as the file
//    was opened or a write began: engine/notice.h) is kept, as the engine
//    raised it, until takeNotices() hands it out, once. A failed open's
//    notices are kept too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/backups.h"
#include "store/note_store.h"

namespace store {

class NoteConnection {
 public:
  NoteConnection() = default;
  // The store's notices come back to this object: it stays where it is.
  NoteConnection(const NoteConnection&) = delete;
  NoteConnection& operator=(const NoteConnection&) = delete;

  // The notes database file and its password, both UTF-8.
  void setDatabase(std::string path, std::string password);
  bool connected() const { return store_.has_value(); }
  // The open store, opened first when the connection is closed.
  NoteStore& store();
  void close();
  // The copies kept beside the database file (store/backups.h).
  Backups backups() const;
  // What the store told since the last takeNotices(), oldest first.
  std::vector<jet::Notice> takeNotices();

 private:
  std::string path_;
  std::string password_;
  std::optional<NoteStore> store_;
  std::vector<jet::Notice> notices_;
};

}  // namespace store
