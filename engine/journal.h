// The rollback journal: the original content of every page a transaction
// changes, kept beside the database so that a transaction cut short by a crash
// or a power loss can be undone at the next open.
//
// File name: the database path followed by "-journal" ("_.udb" ->
// "_.udb-journal"), in the same folder.
//
// Format (all numbers little-endian):
//
//   Header, padded with zeros to kHeaderSize (512) bytes, one disk sector, so
//   that invalidating it never touches a record:
//     0  magic "NBXJRNL" + format version byte 1         8 bytes
//     8  page size of the database                       u32
//    12  number of page records                          u32
//    16  salt: a random nonce, new for every transaction u64
//    24  database size in bytes before the transaction   u64
//    32  database size in bytes after the transaction    u64
//    40  anchor page number, or kNoAnchor                u32
//    44  (zero)                                          u32
//    48  hash of the anchor page's content               u64
//    56  checksum of bytes 0..55, seeded with the salt   u64
//
//   Then, from offset kHeaderSize, one record per page, each
//     page number                                        u32
//     the page's original content                        page size bytes
//     hash of each 512-byte sector of the page's new
//     content, seeded with the salt (page size / 512)    u64 each
//     checksum of salt, page number, content and hashes  u64
//
// A journal is "hot" (its transaction may have changed the database in place
// and must be undone) when its header and every record check out. A header of
// zeros (or an empty file) marks a journal whose transaction finished: it is
// removed quietly. Anything else (a truncated file, a checksum that fails, a
// foreign magic) is damaged: it cannot be trusted, so it is ignored, removed and
// reported.
//
// Identity: the anchor is the lowest page that existed before the transaction
// and is not changed by it, so its content at recovery time must still hash to
// the recorded value; the database's size must lie between its sizes before
// and after the transaction; and every sector of every journaled page must
// hold either its original content or its new one (a crash may have torn a
// page between the two, but only along sectors). A journal failing any test
// belongs to another database (or to an older or newer copy of this one) and
// is ignored and reported, so a journal never overwrites anything but the
// very bytes its own transaction wrote.
//
// The salt is mixed into every checksum, so stale bytes of an earlier journal
// at the same place never pass as part of the current one.
//
// Life of the file: a writer creates it at its first commit, keeps it open
// between transactions with its header zeroed, and deletes it on closing the
// database. Correctness never rests on the deletion: zeroing the header (and
// syncing) is what ends a transaction, because a deletion can be lost in a
// power loss and, on Windows, is refused while another program has the file
// open. A journal is the only copy of the pages an interrupted transaction
// overwrote: deleting a hot one by hand, or opening the database with another
// Jet reader before this engine has rolled it back, sees a half-written file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/vfs.h"

namespace jet {

using PageImage = std::vector<uint8_t>;

namespace journal {

constexpr size_t kHeaderSize = 512;
constexpr uint32_t kNoAnchor = 0xFFFFFFFFu;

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

// A page's original content as write() takes it, without a copy, and the
// content the transaction gives it (the original again for a page it cuts off).
struct PageOriginal {
  uint32_t pageNumber;
  const PageImage* content;
  const PageImage* replacement;
};

// Writes header and records and syncs the file: when this returns, the
// journal is durable and hot. The records' count must match the header's.
void write(File& file, const Header& header, const std::vector<PageOriginal>& originals);

// Zeros the header and syncs: the journal no longer undoes anything. This is
// the point at which a transaction counts as committed.
void invalidate(File& file);

struct Contents {
  enum class State { Finished, Hot, Damaged };
  State state = State::Finished;
  std::string problem;  // what is wrong with a damaged journal
  Header header;
  std::vector<Record> records;
};

// Reads and checks a journal. Never throws for bad content (that is the
// Damaged state); throws IoError when the file cannot be read.
Contents read(File& file);

// A random nonce for the salt.
uint64_t newSalt();

}  // namespace journal
}  // namespace jet
