// The rollback journal: the original content of every page a transaction
// changes, kept beside the database so that a transaction cut short by a crash
// or a power loss can be undone at the next open.
//
// File name: the database path followed by "-journal" ("_.udb" ->
// "_.udb-journal"), in the same folder. A journal that cannot be applied is
// never deleted: it is renamed aside to "_.udb-journal.damaged-N" or
// "_.udb-journal.foreign-N" (the first N not yet taken), and reported.
//
// Format, version 2 (all numbers little-endian):
//
//   Header, padded with zeros to kHeaderSize (512) bytes, one disk sector, so
//   that writing or invalidating it never touches a record:
//     0  magic "NBXJRNL" + format version byte 2         8 bytes
//     8  page size of the database                       u32
//    12  number of page records                          u32
//    16  salt: a random nonce, new for every transaction u64
//    24  database size in bytes before the transaction   u64
//    32  database size in bytes after the transaction    u64
//    40  anchor page number, or kNoAnchor                u32
//    44  number of pages the transaction appends         u32
//    48  hash of the anchor page's content               u64
//    56  checksum of bytes 0..55, seeded with the salt   u64
//
//   Then, from offset kHeaderSize, one record per page that existed before
//   the transaction and is changed or cut off by it, each
//     page number                                        u32
//     the page's original content                        page size bytes
//     hash of each 512-byte sector of the page's new
//     content, seeded with the salt (page size / 512)    u64 each
//     checksum of salt, page number, content and hashes  u64
//   and after the records a hash of the new content of each appended page, in
//   page order (u64 each, seeded with the salt), then their checksum (u64).
//
//   A transaction too large for memory writes the pages it appends in place
//   before its commit (Pager::spill()); its header counts kUnhashedAppends
//   appended pages and nothing follows the records. Before each such write the
//   header is rewritten (one sector, synced) with the size the file may have
//   reached and no records, so that the records the commit writes later are
//   covered by no header until they are synced. Such a journal is undone by
//   cutting the file back to its old size and writing back its records; it is
//   never taken for a complete transaction.
//
// Order of writing: the records and the appended pages' hashes first, synced;
// then the header, synced. Only then is the database written in place. So a
// journal whose header is zeros (or an empty file) never stood for a change
// that reached the database: it is "finished" and removed quietly, and a
// crash while the journal is being written leaves exactly that. A header that
// checks out vouches for records that were durable before it was written.
//
// A journal is "hot" (its transaction may have changed the database in place
// and must be undone) when its header and every record check out. Anything
// else (a header that fails its checksum or has a foreign magic, or a valid
// header whose records are cut short or fail their checksums) is "damaged":
// not something a crash of this engine leaves, so it is evidence of damage
// from elsewhere, and the database beside it may hold part of a change that
// can no longer be undone. It is never applied, kept aside and reported.
//
// Identity (a hot journal belongs to the database state beside it): the
// anchor is the lowest page that existed before the transaction and is not
// changed by it, so its content at recovery time must still hash to the
// recorded value; the database's size must lie between its sizes before and
// after the transaction; and every sector of every journaled page must hold
// either its original content or its new one (a crash may tear a page
// between the two, but only along sectors). A journal failing any test is
// "foreign": it belongs to another database or to an older or newer state of
// this one, is never applied, and is kept aside and reported.
//
// A stale journal (one of this very database, put back after later commits
// by a backup restore or a sync folder) passes those tests when the later
// commits left its pages alone. So one more rule: when the database already
// holds the transaction's whole result (its final size, the new content of
// every journaled page still in the file and of every appended page), the
// transaction is complete and nothing is undone; the journal is retired and
// the keeping reported. For a crash of this engine that is a transaction cut
// short after its last page write, and keeping it is as atomic as undoing
// it. A stale journal is undone, then, only if later commits put some, but
// not all, of its pages back to the very bytes they held before it, left its
// anchor page alone and the size within its range. Ruling that out too would
// need a fingerprint of every other page of the file (a read of the whole
// file at every commit) or a change counter kept in the database file, which
// the Jet format has no place for; this engine does neither.
//
// The salt is mixed into every checksum, so stale bytes of an earlier journal
// at the same place never pass as part of the current one.
//
// Life of the file: a writer creates it at its first commit, keeps it between
// transactions with its header zeroed (a writer that takes the write lock
// per transaction closes it in between, and the next one takes it over), and
// deletes it on closing the database, with the readers locked out. It is not
// made and deleted for each transaction: that costs a folder flush and two
// name changes per commit (one-record writes 1.4 to 2 times as long) and
// buys no safety, because correctness never rests on the deletion: zeroing
// the header (and syncing) is what ends a transaction, and a deletion can be
// lost in a power loss. A journal is the only copy of the pages an
// interrupted transaction overwrote: deleting a hot one by hand, or opening
// the database with another Jet reader before this engine has rolled it
// back, sees a half-written file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pager/vfs.h"

namespace jet {

using PageImage = std::vector<uint8_t>;

namespace journal {

constexpr size_t kHeaderSize = 512;
constexpr uint32_t kNoAnchor = 0xFFFFFFFFu;
// The appended-page count of a journal whose transaction wrote its appended
// pages before the commit and recorded no hashes of them.
constexpr uint32_t kUnhashedAppends = 0xFFFFFFFFu;

std::string pathFor(const std::string& databasePath);

// 64-bit FNV-1a: enough to catch torn and stale writes; not a defence
// against deliberate forgery, which the journal does not try to be.
uint64_t hash64(const void* data, size_t size, uint64_t seed);

struct Header {
  uint32_t pageSize = 0;
  uint32_t recordCount = 0;
  uint64_t salt = 0;
  uint64_t originalSize = 0;
  uint64_t finalSize = 0;
  uint32_t anchorPage = kNoAnchor;
  uint32_t appendedCount = 0;
  uint64_t anchorHash = 0;
};

constexpr size_t kSectorSize = 512;

struct Record {
  uint32_t pageNumber;
  PageImage original;
  std::vector<uint64_t> newSectorHashes;  // one per sector of the new content
};

// Whether `current` (a page as found in the database) is, sector by sector,
// the record's original or its new content.
bool sectorsMatch(const Record& record, const uint8_t* current, uint64_t salt);
// Whether `current` is the record's new content in every sector.
bool holdsNewContent(const Record& record, const uint8_t* current, uint64_t salt);
// The hash an appended page's new content is recorded by.
uint64_t pageHash(const uint8_t* content, size_t pageSize, uint64_t salt);

// A page's original content as write() takes it, without a copy, and the
// content the transaction gives it (the original again for a page it cuts off).
struct PageOriginal {
  uint32_t pageNumber;
  const PageImage* content;
  const PageImage* replacement;
};

// Writes the records and the appended pages' hashes (one per appended page,
// in page order) and syncs the file. The header stays zeros: the journal is
// not hot yet. The counts must match the header's.
void writeBody(File& file, const Header& header, const std::vector<PageOriginal>& originals,
               const std::vector<uint64_t>& appendedHashes);
// Writes the header and syncs: when this returns, the journal is durable and
// hot, and the database may be written in place.
void writeHeader(File& file, const Header& header);
// Both, in that order.
void write(File& file, const Header& header, const std::vector<PageOriginal>& originals,
           const std::vector<uint64_t>& appendedHashes = {});

// Zeros the header and syncs: the journal no longer undoes anything. This is
// the point at which a transaction counts as committed.
void invalidate(File& file);

struct Contents {
  enum class State { Finished, Hot, Damaged };
  State state = State::Finished;
  std::string problem;  // what is wrong with a damaged journal
  Header header;
  std::vector<Record> records;
  std::vector<uint64_t> appendedHashes;  // one per appended page
};

// Reads and checks a journal. Never throws for bad content (that is the
// Damaged state); throws IoError when the file cannot be read.
Contents read(File& file);

// A random nonce for the salt.
uint64_t newSalt();

}  // namespace journal
}  // namespace jet
