// Compaction: the whole database rewritten without free space, in place
// (Database::compact()).
//
// What moves: only pages. Every table (system tables included) keeps its
// definition, every row its bytes, every long value (memo, OLE, the
// properties Access keeps in MSysObjects) its bytes, and the header page
// (password, creation date, sort order) is kept as it is. Pages nothing
// uses go: free pages, data pages whose rows are all deleted, long-value
// pages no live row reaches, released definitions and index pages.
//
// How (design and the reasons for it):
//  - An order-preserving renumbering: every page still in use keeps its
//    role and its place relative to the others, and takes as its new number
//    its rank among them. Because the order stays, a usage map of the
//    inline kind still covers its pages after the move (ranks never spread
//    pages further apart), so every map keeps its row and its length.
//  - Every page reference is rewritten through the renumbering: the next
//    definition page, usage-map row pointers, the related table of a
//    foreign-key index, the owner of data and index pages, overflow row
//    pointers, long-value pointers in rows and chains, the bitmaps of every
//    usage map. The global usage map (page 1) is written afresh for the
//    new file (engine/global_usage_map.h): no page of it is free.
//  - A table's object id is the page of its definition, so where the
//    definition moves its id moves with it, consistently: MSysObjects.Id and
//    .ParentId, MSysACEs.ObjectId, MSysQueries.ObjectId and the object ids
//    that Access's navigation-pane tables copy from MSysObjects.
//  - Slot numbers stay: a row keeps its slot on its (renumbered) page, so
//    index entries need only their row pointers remapped, and index keys are
//    never recomputed; text keys (Jet's collation) carry over byte for byte.
//    Keys that embed an object id are re-encoded (whole numbers only). Each
//    index tree is then written afresh, packed, from its entries, after the
//    other pages, which also frees the slack that page splits leave.
//  - Rows are not moved between pages (that would change the row pointers of
//    every index and every overflow row), but each data and long-value page
//    is repacked: deleted rows take no bytes any more and their contents are
//    gone from the file.
//  - The file is rewritten in place in one journaled transaction
//    (engine/pager.h) instead of a copy renamed over it: the write lock is
//    held from the first read to the commit, so no other writer can change
//    the file in between or write into a file that is being replaced; the
//    file keeps its identity, mode, owner, links and hard links (a symbolic
//    link stays a link, its target is compacted); and a crash at any point
//    leaves the old or the new database, never a mixture. The journal takes
//    the database's mode and owner (Vfs::createLike).
//
// Damage: the structure check (engine/check.h) runs first, and every index
// is read and matched against the rows. A file with any fault is refused
// with a CompactError naming the first faults, and is left byte for byte as
// it was. A compaction keeps only what the structures lead to, so whatever
// the damage hides (rows on a page its usage map lost, a row wrongly marked
// as moved) would be gone for good. Repairing instead would mean guessing
// which of two structures that disagree is right, and the damage looks the
// same either way: a page that names the table as its owner but is missing
// from its usage map may be a page Jet released with its old rows still in
// it, and a row marked as moved that nothing points at may be a deleted row
// that lost its other flag. A wrong guess brings deleted notes back or drops
// live ones, so the file stays as it is, with the check's report saying
// what is wrong.
//
// Verification: before the commit, the new image passes the structure check
// and every table's rows, read from it, equal the rows read from the
// original (long values included, object ids through the renumbering).
// Otherwise the transaction is rolled back and the file is unchanged.
//
// The auto-number position of every table stays where it was, as every
// other byte of the definitions does: a deleted record's number never comes
// back, the behaviour the program's record numbers rely on.
#pragma once

#include <optional>
#include <string>

#include "engine/database.h"

namespace jet {

class Pager;

// Opens the database at `path` for writing and compacts it in place. Throws
// WrongPasswordError, UnsupportedFormatError, IoError (locked, read-only,
// disk full), FormatError, or CompactError (errors.h) naming what is wrong or
// cannot be carried over; in every case the file is as it was.
CompactResult compactDatabase(Vfs& vfs, const std::string& path, const std::optional<std::string>& password);

// Where compaction wrote its copy before it rewrote files in place. No copy
// is written any more, and nothing at that path is ever deleted: the engine
// cannot tell a copy an interrupted compaction left from a user's own file of
// that name, so it deletes neither.
std::string compactionCopyPath(const std::string& path);

// A warning when a Jet database lies at compactionCopyPath(path): it may be a
// copy an interrupted compaction left, which holds every note and the
// password. Nothing for a path that holds no such file (absent, a folder,
// anything else). Reads the copy's first page only, and changes nothing.
std::optional<std::string> compactionCopyNotice(Vfs& vfs, const std::string& path);

// The work of Database::compact() on the handle's own pager `file`, whose
// write lock the caller holds, with no transaction open. Returns once the
// compacted file is committed; on any error the transaction is rolled back.
CompactResult compactPages(Vfs& vfs, Pager& file, const std::string& path);

}  // namespace jet
