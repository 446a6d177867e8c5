#include "store/note_connection.h"

#include "engine/value.h"

namespace store {
namespace {

constexpr std::u16string_view kBeforeDirectory = u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
constexpr std::u16string_view kFileName = u"_.udb";
constexpr std::u16string_view kBeforePassword = u";Persist Security Info=False;Jet OLEDB:Database Password=";

}  // namespace

std::u16string notesConnectionString(std::u16string_view directory, std::u16string_view password) {
  std::u16string text(kBeforeDirectory);
  text.append(directory);
  text.append(kFileName);
  text.append(kBeforePassword);
  text.append(password);
  return text;
}

ConnectionTarget parseConnectionString(std::u16string_view text) {
  const std::size_t passwordPiece = text.find(kBeforePassword, kBeforeDirectory.size());
  if (!text.starts_with(kBeforeDirectory) || passwordPiece == std::u16string_view::npos ||
      passwordPiece == kBeforeDirectory.size())
    throw NoteStoreError("the connection string names no database file");
  ConnectionTarget target;
  target.path = jet::toUtf8(text.substr(kBeforeDirectory.size(), passwordPiece - kBeforeDirectory.size()));
  target.password = jet::toUtf8(text.substr(passwordPiece + kBeforePassword.size()));
  return target;
}

void NoteConnection::setConnectionString(std::u16string text) { connectionString_ = std::move(text); }

NoteStore& NoteConnection::store() {
  if (!store_) {
    ConnectionTarget target = parseConnectionString(connectionString_);
    keptJournalsTaken_ = 0;
    store_.emplace(NoteStore::open(target.path, target.password,
                                   [this](const std::string& warning) { pendingWarnings_.push_back(warning); }));
  }
  return *store_;
}

void NoteConnection::close() {
  store_.reset();
  keptJournalsTaken_ = 0;
}

ConnectionNotices NoteConnection::takeNotices() {
  ConnectionNotices notices;
  notices.warnings = std::move(pendingWarnings_);
  pendingWarnings_.clear();
  if (store_) {
    const std::vector<std::string>& kept = store_->keptJournals();
    notices.keptJournals.assign(kept.begin() + static_cast<std::ptrdiff_t>(keptJournalsTaken_), kept.end());
    keptJournalsTaken_ = kept.size();
  }
  return notices;
}

}  // namespace store
