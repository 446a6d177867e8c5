/*
 * Writes and reads the rollback journal that sits beside a database file. A journal is a
 * fixed-size header, then one record per changed page, then an optional block of hashes for
 * appended pages. write() puts the body down and syncs before the header, and invalidate() zeroes
 * the header, so the header alone decides whether read() sees a journal as hot. read() checks the
 * signature, the checksums and the sizes before it trusts anything, and reports damage as a state
 * with a reason instead of throwing. sectorsMatch() and holdsNewContent() compare a page now in
 * the database with a record's hashes of the sectors that replace it.
 */
#include "engine/pager/journal.h"

#include <chrono>
#include <cstring>
#include <random>

namespace jet::journal {
namespace {

constexpr char kMagic[8] = {'N', 'B', 'X', 'J', 'R', 'N', 'L', 2};
// The checksum itself sits right after these bytes, at offset 56.
constexpr size_t kHeaderFields = 56;  // bytes covered by the header checksum

// All integers are stored little-endian, lowest byte first, whatever the host's byte order.
void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
uint64_t get64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// The hash is chained: the salt seeds the hash of the page number, which seeds the hash of the
// content, which seeds the hash of the sector hashes. A record left from a journal with another
// salt therefore fails its checksum.
uint64_t recordChecksum(uint64_t salt, uint32_t pageNumber, const uint8_t* content, size_t size,
                        const uint8_t* hashes, size_t hashBytes) {
  uint8_t number[4];
  put32(number, pageNumber);
  return hash64(hashes, hashBytes, hash64(content, size, hash64(number, sizeof number, salt)));
}

uint64_t sectorHash(const uint8_t* sector, uint64_t salt) { return hash64(sector, kSectorSize, salt); }

std::vector<uint8_t> encodeHeader(const Header& header) {
  std::vector<uint8_t> bytes(kHeaderSize, 0);
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  put32(&bytes[8], header.pageSize);
  put32(&bytes[12], header.recordCount);
  put64(&bytes[16], header.salt);
  put64(&bytes[24], header.originalSize);
  put64(&bytes[32], header.finalSize);
  put32(&bytes[40], header.anchorPage);
  put32(&bytes[44], header.appendedCount);
  put64(&bytes[48], header.anchorHash);
  put64(&bytes[56], hash64(bytes.data(), kHeaderFields, header.salt));
  return bytes;
}

}  // namespace

std::string pathFor(const std::string& databasePath) { return databasePath + "-journal"; }

// Each byte is xored into the running value, which is then multiplied. The seed is xored into the
// start value, so the same bytes under two salts give different hashes.
uint64_t hash64(const void* data, size_t size, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull ^ seed;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

uint64_t newSalt() {
  // random_device alone may be deterministic on some MinGW runtimes; the
  // clock and an address make two transactions' salts differ regardless.
  std::random_device device;
  // Two 32-bit draws fill the 64 bits. The clock, a stack address and a counter are then mixed in,
  // and the counter alone makes two calls in one process differ.
  uint64_t salt = (uint64_t{device()} << 32) ^ device();
  salt ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  salt ^= reinterpret_cast<uintptr_t>(&salt);
  static uint64_t counter = 0;
  salt ^= hash64(&++counter, sizeof counter, salt);
  return salt;
}

// A record is a 4-byte page number, the page's original content, one 8-byte hash per sector of the
// new content, and an 8-byte checksum. With pageSize 4096 and 8 sectors, that is 4 + 4096 + 64 + 8
// = 4172 bytes.
uint64_t recordSize(uint32_t pageSize) { return 4 + uint64_t{pageSize} + 8 * (pageSize / kSectorSize) + 8; }

void writeBody(File& file, const Header& header, const std::vector<PageOriginal>& originals,
               const std::vector<uint64_t>& appendedHashes) {
  // appendedCount equal to kUnhashedAppends means no block of appended-page hashes is written. The
  // caller must then pass no hashes.
  const bool unhashed = header.appendedCount == kUnhashedAppends;
  const bool hashesMatch = unhashed ? appendedHashes.empty() : appendedHashes.size() == header.appendedCount;
  if (originals.size() != header.recordCount || !hashesMatch)
    throw std::logic_error("journal header counts " + std::to_string(header.recordCount) + " records and " +
                           std::to_string(header.appendedCount) + " appended pages but " +
                           std::to_string(originals.size()) + " and " + std::to_string(appendedHashes.size()) +
                           " were given");
  uint64_t offset = kHeaderSize;
  const size_t sectors = header.pageSize / kSectorSize;
  std::vector<uint8_t> buffer(recordSize(header.pageSize));
  for (const PageOriginal& original : originals) {
    // Each record needs both the original and its replacement, because the replacement is hashed
    // per sector for the check after a crash.
    if (original.content->size() != header.pageSize || original.replacement->size() != header.pageSize)
      throw std::logic_error("journal record of page " + std::to_string(original.pageNumber) +
                             " has the wrong size");
    put32(buffer.data(), original.pageNumber);
    std::memcpy(buffer.data() + 4, original.content->data(), header.pageSize);
    uint8_t* hashes = buffer.data() + 4 + header.pageSize;
    for (size_t i = 0; i < sectors; ++i)
      put64(hashes + 8 * i, sectorHash(original.replacement->data() + i * kSectorSize, header.salt));
    put64(hashes + 8 * sectors, recordChecksum(header.salt, original.pageNumber, original.content->data(),
                                               header.pageSize, hashes, 8 * sectors));
    file.write(offset, buffer.data(), buffer.size());
    offset += buffer.size();
  }
  // The appended hashes are followed by one checksum over all of them, seeded with the salt. With
  // 2 appended pages the block is 8 * 2 + 8 = 24 bytes.
  if (!unhashed) {
    std::vector<uint8_t> appended(8 * appendedHashes.size() + 8);
    for (size_t i = 0; i < appendedHashes.size(); ++i) put64(&appended[8 * i], appendedHashes[i]);
    put64(&appended[8 * appendedHashes.size()], hash64(appended.data(), 8 * appendedHashes.size(), header.salt));
    file.write(offset, appended.data(), appended.size());
  }
  // The body is synced before any header is written, so a valid header never points at records
  // that are not yet on disk.
  file.sync();
}

void writeHeader(File& file, const Header& header) {
  std::vector<uint8_t> headerBytes = encodeHeader(header);
  file.write(0, headerBytes.data(), headerBytes.size());
  file.sync();
}

// The order matters. A crash while the body is written leaves the old header in place, and after
// invalidate() that header is all zeros, which read() takes as finished.
void write(File& file, const Header& header, const std::vector<PageOriginal>& originals,
           const std::vector<uint64_t>& appendedHashes) {
  writeBody(file, header, originals, appendedHashes);
  writeHeader(file, header);
}

// True if every sector either still equals the original or hashes to the new content. A page torn
// part-way by this transaction passes; a sector changed by anything else fails.
bool sectorsMatch(const Record& record, const uint8_t* current, uint64_t salt) {
  for (size_t s = 0; s < record.newSectorHashes.size(); ++s) {
    const uint8_t* sector = current + s * kSectorSize;
    if (std::memcmp(sector, record.original.data() + s * kSectorSize, kSectorSize) != 0 &&
        sectorHash(sector, salt) != record.newSectorHashes[s])
      return false;
  }
  return true;
}

// True only if every sector hashes to the new content, that is, the page write finished
// completely.
bool holdsNewContent(const Record& record, const uint8_t* current, uint64_t salt) {
  for (size_t s = 0; s < record.newSectorHashes.size(); ++s)
    if (sectorHash(current + s * kSectorSize, salt) != record.newSectorHashes[s]) return false;
  return true;
}

uint64_t pageHash(const uint8_t* content, size_t pageSize, uint64_t salt) { return hash64(content, pageSize, salt); }

// Zeroing and syncing the header is enough to end the journal: read() treats an all-zero header as
// finished, whatever follows it.
void invalidate(File& file) {
  const std::vector<uint8_t> zeros(kHeaderSize, 0);
  file.write(0, zeros.data(), zeros.size());
  file.sync();
}

Contents read(File& file) {
  Contents contents;
  // A damaged journal keeps only its header and a reason. Records already parsed are dropped, so
  // none of them gets applied.
  auto damaged = [&](std::string problem) {
    contents.state = Contents::State::Damaged;
    contents.problem = std::move(problem);
    contents.records.clear();
    contents.appendedHashes.clear();
    return contents;
  };

  uint64_t fileSize = file.size();
  if (fileSize == 0) return contents;  // finished
  std::vector<uint8_t> head(kHeaderSize, 0);
  size_t got = file.read(0, head.data(), head.size());
  bool allZero = true;
  for (uint8_t b : head) allZero = allZero && b == 0;
  // This check comes before the length check, so a journal cut short while its header was zero
  // still counts as finished and not as damaged.
  if (allZero) return contents;  // finished (a file cut inside zeros included)
  if (got < kHeaderSize) return damaged("it is cut short inside its header");
  // The first seven bytes match but the last signature byte differs, which is read as a format
  // version and reported with its number.
  if (std::memcmp(head.data(), kMagic, 7) == 0 && head[7] != kMagic[7])
    return damaged("it is of another format version (" + std::to_string(head[7]) + ")");
  if (std::memcmp(head.data(), kMagic, sizeof kMagic) != 0)
    return damaged("it does not start with the journal's signature");

  Header& h = contents.header;
  h.pageSize = get32(&head[8]);
  h.recordCount = get32(&head[12]);
  h.salt = get64(&head[16]);
  h.originalSize = get64(&head[24]);
  h.finalSize = get64(&head[32]);
  h.anchorPage = get32(&head[40]);
  h.appendedCount = get32(&head[44]);
  h.anchorHash = get64(&head[48]);
  if (get64(&head[56]) != hash64(head.data(), kHeaderFields, h.salt))
    return damaged("the checksum of its header does not match");
  // A page size must be a whole number of sectors and at most 65536. Otherwise the record size and
  // the sector loop below could not be trusted.
  if (h.pageSize < kSectorSize || h.pageSize > 65536 || h.pageSize % kSectorSize != 0)
    return damaged("its page size " + std::to_string(h.pageSize) + " is impossible");

  const size_t sectors = h.pageSize / kSectorSize;
  const uint64_t size = recordSize(h.pageSize);
  const uint64_t appendedAt = kHeaderSize + size * h.recordCount;
  const bool unhashed = h.appendedCount == kUnhashedAppends;
  // With recordCount 3 and appendedCount 2, the file needs kHeaderSize + 3 * recordSize + 8 * 2 +
  // 8 bytes. The whole length is checked up front, before any record is read.
  const uint64_t needed = appendedAt + (unhashed ? 0 : 8 * uint64_t{h.appendedCount} + 8);
  if (fileSize < needed)
    return damaged("it is cut short: " + std::to_string(h.recordCount) + " page records and " +
                   std::to_string(h.appendedCount) + " appended pages need " + std::to_string(needed) +
                   " bytes, the file has " + std::to_string(fileSize));

  std::vector<uint8_t> buffer(size);
  for (uint32_t i = 0; i < h.recordCount; ++i) {
    uint64_t offset = kHeaderSize + size * i;
    if (file.read(offset, buffer.data(), buffer.size()) != buffer.size())
      return damaged("it is cut short in page record " + std::to_string(i));
    uint32_t pageNumber = get32(buffer.data());
    const uint8_t* content = buffer.data() + 4;
    const uint8_t* hashes = content + h.pageSize;
    // Each record's checksum is verified before its content is copied out.
    if (get64(hashes + 8 * sectors) != recordChecksum(h.salt, pageNumber, content, h.pageSize, hashes, 8 * sectors))
      return damaged("the checksum of page record " + std::to_string(i) + " does not match");
    Record record{pageNumber, PageImage(content, content + h.pageSize), {}};
    for (size_t s = 0; s < sectors; ++s) record.newSectorHashes.push_back(get64(hashes + 8 * s));
    contents.records.push_back(std::move(record));
  }
  // With no appended-hash block, a journal whose records all check out is already hot.
  if (unhashed) {
    contents.state = Contents::State::Hot;
    return contents;
  }
  std::vector<uint8_t> appended(8 * size_t{h.appendedCount} + 8);
  if (file.read(appendedAt, appended.data(), appended.size()) != appended.size())
    return damaged("it is cut short in the hashes of the appended pages");
  if (get64(&appended[8 * size_t{h.appendedCount}]) != hash64(appended.data(), 8 * size_t{h.appendedCount}, h.salt))
    return damaged("the checksum of the appended pages' hashes does not match");
  for (uint32_t i = 0; i < h.appendedCount; ++i) contents.appendedHashes.push_back(get64(&appended[8 * size_t{i}]));
  contents.state = Contents::State::Hot;
  return contents;
}

}  // namespace jet::journal
