/*
 * Keeps the database path and password and opens the note store from them only when store() is
 * first called, keeping it until close(). backups() builds a new Backups from the same pair on
 * each call.
 */
#include "store/note_connection.h"

#include <utility>

namespace store {

void NoteConnection::setDatabase(std::string path, std::string password) {
  path_ = std::move(path);
  password_ = std::move(password);
}

NoteStore& NoteConnection::store() {
  if (!store_) {
    if (path_.empty()) throw NoteStoreError("the connection names no database file");
    // The lambda captures this, so notices land in notices_. store_ is set only after open
    // returns, so a throwing open leaves the connection closed and the next call tries again.
    store_.emplace(NoteStore::open(path_, password_, [this](const jet::Notice& notice) { notices_.push_back(notice); }));
  }
  return *store_;
}

Backups NoteConnection::backups() const {
  if (path_.empty()) throw NoteStoreError("the connection names no database file");
  return Backups(path_, password_);
}

void NoteConnection::close() { store_.reset(); }

std::vector<jet::Notice> NoteConnection::takeNotices() { return std::exchange(notices_, {}); }

}  // namespace store
