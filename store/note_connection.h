// The one connection to the notes database: a connection string that names
// the file and its password, and the note store opened from it on demand.
//
// Invariants:
//  - Setting the string opens nothing; the first use of store() opens the
//    file with the string of that moment, never asking for anything (the
//    password is in the string), and the store stays open until close().
//  - After close() the file is released, and the next store() opens it
//    again with the same string; a failed open leaves the connection closed,
//    so each later use tries again.
//  - No error message carries the password.
//  - Every warning of the store's handle (a journal dealt with as the file
//    was opened or a write began: engine/journal.h) is kept until
//    takeNotices() hands it out, once; so are the journals kept aside. A
//    failed open's warnings are kept too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/note_store.h"

namespace store {

// The connection string of the notes database "_.udb" in `directory` (which
// ends with its path separator), protected by `password`: fixed pieces with
// the directory and the password put in as they are.
std::u16string notesConnectionString(std::u16string_view directory, std::u16string_view password);

// What a connection string of that form names, in UTF-8. Throws
// NoteStoreError when the text is not of that form. The file name runs to
// the fixed piece that follows it and the password to the end, so either may
// hold semicolons.
struct ConnectionTarget {
  std::string path;
  std::string password;
};
ConnectionTarget parseConnectionString(std::u16string_view text);

// What the store said since the last takeNotices().
struct ConnectionNotices {
  std::vector<std::string> warnings;      // the engine's texts, in order
  std::vector<std::string> keptJournals;  // journals set aside, UTF-8 paths
  bool empty() const { return warnings.empty(); }
};

class NoteConnection {
 public:
  NoteConnection() = default;
  // The store's warnings come back to this object: it stays where it is.
  NoteConnection(const NoteConnection&) = delete;
  NoteConnection& operator=(const NoteConnection&) = delete;

  void setConnectionString(std::u16string text);
  bool connected() const { return store_.has_value(); }
  // The open store, opened first when the connection is closed.
  NoteStore& store();
  void close();
  ConnectionNotices takeNotices();

 private:
  std::u16string connectionString_;
  std::optional<NoteStore> store_;
  std::vector<std::string> pendingWarnings_;
  size_t keptJournalsTaken_ = 0;  // of the open store's
};

}  // namespace store
