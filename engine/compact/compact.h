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
//    (engine/pager/pager.h) instead of a copy renamed over it: the write lock is
//    held from the first read to the commit, so no other writer can change
//    the file in between or write into a file that is being replaced; the
//    file keeps its identity, mode, owner, links and hard links (a symbolic
//    link stays a link, its target is compacted); and a crash at any point
//    leaves the old or the new database, never a mixture. The journal takes
//    the database's mode and owner (Vfs::createLike).
//
// Findings: the structure check (engine/check.h) runs first, and each of its
// findings has one kind (FindingKind, decided by kindOf() in
// engine/report.h):
//  - What sound Jet writers leave (Note): listed by the check, never a
//    fault; every compaction mends it in passing, with no repair, no copy
//    kept and no report:
//     - a stored row count that differs from the live rows. Access keeps
//       counts loosely (testV2000.mdb, written by Access: MSysACEs stores 61
//       and holds 64 rows); the count is a statistic no row depends on, and
//       compaction writes the true count;
//     - a moved row's target (flag 0x8000 alone) that a deleted row names:
//       another Jet writer (Jackcess) deletes a moved row by flagging its
//       pointer row 0xC000 and leaves the pointer's bytes and the target as
//       they were, so the target is a deleted row. It is not brought back
//       and not reported (our own writer keeps those four bytes when it
//       repacks the page, engine/write_space.cpp, so the evidence stays);
//     - navigation-pane rows naming no object (Access rebuilds those
//       tables): left out and counted (staleRows, below).
//  - Derived data to rebuild (Rebuild): an index whose keys the engine
//    encodes, an index entry for no live row or a second one for a row, a
//    table's usage map listing a page that is not its data page (when
//    nothing says rows were there) or missing one, any other map of a table
//    (free-space, index, long-value) listing a page past the end of the
//    file, a data page's free-space field, a page in use marked free in the
//    global map. Everything in them is computed from the rows, so a repair
//    rebuilds them without loss; it still keeps the original, since
//    something wrote wrong bytes.
//  - Damage: everything else: bytes whose meaning cannot be rebuilt (the
//    header, a definition that does not read or contradicts itself, a page
//    in two roles, a usage map row that does not read as one, a bitmap page
//    a reference map cannot own (past the end, not a usage-map page, or
//    named by two of its slots: the rewrite reuses bitmap pages where they
//    lie, so it would overwrite that page; engine/usage_map.h), a
//    row, an overflow pointer, a long value, an index the engine cannot
//    encode, a journal it could not apply), and rows the file lists that no
//    longer read (a page its usage map lists that is no data page of the
//    table any more, while its indexes or its row count say rows were
//    there: the rule of engine/table_scan.h). A repair keeps the original
//    and reports every row it could not carry over.
// A file with notes only is compacted as above; a file with faults is
// repaired instead: the rewrite is the same, but what goes into it is what
// the file still holds, read by rules chosen so that a deleted note never
// comes back and a live one is never dropped unreported:
//  - Data pages: those the table's usage map lists that are data pages
//    naming the table as owner, and those that name it but are missing from
//    the map, unless the global map marks them free (a page Jet released
//    keeps its old rows: those rows are reported, not brought back).
//  - Data pages the usage map lists that no longer read as the table's
//    (zeroed, retyped, owned by another table, cut off by truncation) lose
//    their rows when the indexes or the row count say rows were there: each
//    is reported as a whole page (an UnreadRow with no slot).
//  - Rows: a slot with both deleted flags is deleted. A live row that
//    decodes is kept. A row marked as moved is kept when exactly one
//    overflow pointer of the table leads to it, or when an index entry of
//    the table names its own slot (only a live row's entries do: a moved
//    row's name its pointer, a deleted row's are removed), and is then
//    written live; one a deleted row's pointer bytes name is deleted (see
//    above); one that nothing points at and no index names may be a
//    deleted row that lost a flag, so it is reported, not kept. An
//    overflow pointer leading nowhere valid, or to a row another pointer
//    claims too, is reported (both pointers, in the second case).
//  - Long values: a value whose chain does not read whole (a loop, a part
//    off its long-value page, a part shared with another value, a length
//    that does not add up) is written as null in its row and reported by
//    table, page, slot and column; the rest of the row is kept.
//  - Indexes are never copied: every index whose keys this engine encodes
//    is built from the rows kept. One it cannot encode (text keys) keeps its
//    entries for rows kept, once each, when every kept row has one;
//    otherwise the repair is refused and the file left as it was.
//  - Usage maps, row counts and the auto-number (never below the highest
//    number of a kept row) are computed afresh.
//  - Anything else that cannot be read (a usage map row or a bitmap page it
//    cannot own, the free-space and long-value maps included, a table definition,
//    one that contradicts itself among them, the catalog, the global map,
//    the header) refuses the repair: CompactError (or FormatError when the
//    file does not open), and the file is left byte for byte as it was. A
//    definition is never read as a table without rows or without a column.
// Every row or value left out is reported by where it lay and by what the
// file still says of it (UnreadRow::known): the values of the row that
// still decode (the whole row but its long value, for a value that does not
// read; the fixed-length columns, when only the row's column count and null
// mask still frame it), and the key its table's primary key holds for the
// slot. A page that does not read at all is named by the primary key's
// entries pointing into it. The engine knows tables, not what their rows
// mean: its callers pick the columns that name a row to a user (store/
// names notes by 编号 and 标题).
// Before the repaired image is committed, the original is copied byte for
// byte beside the database, as "<db>.damaged-N" (the first N free, never
// overwriting an earlier copy; the database's mode and owner): written under
// "<db>.damaged-N.partial", synced, then renamed, so a crash leaves either no
// kept copy and the untouched original, or the whole copy and then the
// original or the repaired file. A compaction of a sound file keeps nothing.
//
// Stale references: navigation-pane rows (MSysNavPaneGroupToObjects,
// MSysNavPaneObjectIDs) that name an object MSysObjects no longer lists are
// left out, as Access rebuilds those tables, so that a table renumbered to
// that id is not listed twice; any other system row naming a missing object
// whose id a renumbered table would take refuses the compaction.
//
// Verification: before the commit, the new image passes the structure check
// and every table's rows, read from it, equal the rows the plan carries over
// from the original (long values included, object ids through the
// renumbering). Otherwise the transaction is rolled back and the file is
// unchanged.
//
// The auto-number position of every table stays where it was (a repair
// raises it to the highest number kept), as every other byte of the
// definitions does: a deleted record's number never comes back, the
// behaviour the program's record numbers rely on. Row counts are recounted.
#pragma once

#include <optional>
#include <string>

#include "engine/notice.h"
#include "engine/report.h"
#include "engine/pager/vfs.h"

namespace jet {

class Pager;

// Where compaction wrote its copy before it rewrote files in place. No copy
// is written any more, and nothing at that path is ever deleted: the engine
// cannot tell a copy an interrupted compaction left from a user's own file of
// that name, so it deletes neither.
std::string compactionCopyPath(const std::string& path);

// Where a repair keeps the original: "<path>.damaged-N", the first N free.
std::string keptOriginalPath(Vfs& vfs, const std::string& path);

// A notice (Kind::CompactionCopy) when a Jet database lies at
// compactionCopyPath(path): it may be a copy an interrupted compaction left,
// which holds every note and the password. Nothing for a path that holds no
// such file (absent, a folder, anything else). Reads the copy's first page
// only, and changes nothing.
std::optional<Notice> compactionCopyNotice(Vfs& vfs, const std::string& path);

// What a repair of the database behind `file` would leave out, by the plan
// the repair itself makes, without writing anything (the file may be open
// for reading only; the caller holds a read transaction): its unread rows,
// or why it would refuse the file. The check names the losses a repair
// would cost this way. Only I/O errors are thrown.
RepairForecast forecastRepair(Pager& file);

// The work of Database::compact(), the one way to compact a file, on the
// handle's own pager `file`, whose write lock the caller holds, with no
// transaction open. Returns once the compacted file is committed; on any
// error the transaction is rolled back (a copy of the original already kept
// stays).
CompactResult compactPages(Vfs& vfs, Pager& file, const std::string& path);

}  // namespace jet
