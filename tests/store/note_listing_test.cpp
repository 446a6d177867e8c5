// The store's full listing kept across its own writes: after every add,
// modify and remove of the window's store, with other handles and another
// process inserting, deleting, updating, importing and compacting in
// between, the listing is exactly what a store opened afresh lists, and the
// rows it names read the same.
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "engine/create.h"
#include "engine/database.h"
#include "engine/pager/testing/counting_vfs.h"
#include "store/note_maintenance.h"
#include "store/note_store.h"
#include "store/notes_schema.h"

namespace {

namespace fs = std::filesystem;
using store::NoteFields;
using store::NotePlace;
using store::NoteRow;
using store::NoteStore;

// One password for every store in this file; the child process in inAnotherProcess opens with it
// too, so any store opened by path matches the file that SetUp created.
const std::string kPassword = "kvr.5190.qtz";

// Widens each character of std::to_string(n) to char16_t, so 42 becomes u"42"; only ASCII digits
// and a possible '-' ever appear.
std::u16string digits(int64_t n) {
  std::u16string text;
  for (char c : std::to_string(n)) text += static_cast<char16_t>(c);
  return text;
}

// Gives the same fields for the same n: 银行帐号 when n is a multiple of 3, else 网站帐号; the remark is n
// % 40 copies of 备 followed by the digits. For example, n = 41 gives 网站帐号, "title 41" and "备41",
// and n = 0 gives 银行帐号 with remark "0".
NoteFields noteNumbered(int64_t n) {
  return {n % 3 ? u"网站帐号" : u"银行帐号", u"title " + digits(n), std::u16string(n % 40, u'备') + digits(n)};
}

// Each test works on one file, path(), in its own directory named after the process id and the
// test, holding an empty notes table under kPassword.
class NoteListingTest : public ::testing::Test {
 protected:
  // Removing the directory first drops anything left by an earlier run with the same pid and name;
  // tests below also call SetUp again to start over on a new file.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("notabix-listing-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    jet::CreateOptions options;
    options.password = kPassword;
    jet::createDatabase(jet::Vfs::platform(), path(), store::schema::notesTable(), options);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path() const { return (dir_ / "_.udb").string(); }

  // Asserts that `window`'s full listing is what a fresh store lists, place
  // for place and row for row.
  void expectFresh(const NoteStore& window, const std::string& when) {
    SCOPED_TRACE(when);
    // The window's places are taken before the fresh store is opened, so they are whatever the
    // window holds now, kept across its own edits or listed again.
    const std::vector<NotePlace> kept = window.placesAll();
    // A store opened now has no earlier listing to reuse, so its places are what the file holds at
    // this moment.
    NoteStore fresh = NoteStore::open(path(), kPassword);
    const std::vector<NotePlace> listed = fresh.placesAll();
    // On a mismatch this returns only from the helper; callers that go on must check
    // HasFatalFailure themselves.
    ASSERT_EQ(kept, listed);
    std::vector<NoteRow> rows;
    // The rows are read through the window, not the fresh store, so this also checks that the
    // window's places decode to the rows a fresh full listing returns.
    for (NotePlace place : kept) rows.push_back(window.read(place));
    EXPECT_EQ(rows, fresh.listAll());
  }

  fs::path dir_;
};

#ifndef _WIN32
// Runs `work` on a store of its own in a child process, as another program
// would.
void inAnotherProcess(const std::string& path, const std::function<void(NoteStore&)>& work) {
  // The child opens a store of its own by path, so it shares no store object with the parent, only
  // the file.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // In the child, any exception becomes exit status 1; _exit skips atexit handlers and stdio
  // flushing, so the child's copy of the test state is not torn down a second time.
  if (child == 0) {
    int status = 0;
    try {
      NoteStore notes = NoteStore::open(path, kPassword);
      work(notes);
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  // The parent blocks until the child ends; a throw, a nonzero exit or a signal fails this ASSERT,
  // which returns only from the helper.
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

// What another writer does between two of the window's edits.
struct ForeignWrite {
  const char* what;
  // run must keep `numbers` equal to the live notes' numbers after its writes, because the
  // window's later edits pick notes by index into that list.
  std::function<void(const std::string& path, std::vector<int64_t>& numbers)> run;
};

// For each case a new file gets 250 notes; the window lists once, then adds, modifies and removes,
// checking freshness after each; the foreign write runs three times in between.
TEST_F(NoteListingTest, ListingAfterEachEditIsAFreshListingWhateverOthersWroteBetween) {
  const std::vector<ForeignWrite> cases = {
      {"nothing", [](const std::string&, std::vector<int64_t>&) {}},
      {"an insert",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         // The other store is a temporary that is opened, adds a note and is closed within this
         // statement; its new number joins the list.
         numbers.push_back(NoteStore::open(path, kPassword).add(noteNumbered(7)));
       }},
      {"a delete",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         // Erasing index 3 right after the delete keeps the list in step, so later edits by index
         // never name a removed note.
         ASSERT_TRUE(NoteStore::open(path, kPassword).remove(numbers[3]));
         numbers.erase(numbers.begin() + 3);
       }},
      {"an insert and a delete (the same row count)",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         NoteStore other = NoteStore::open(path, kPassword);
         numbers.push_back(other.add(noteNumbered(8)));
         // One row in and one out, so the row count alone cannot show the window that anything
         // changed.
         ASSERT_TRUE(other.remove(numbers[5]));
         numbers.erase(numbers.begin() + 5);
       }},
      {"a delete and an insert into the room it left",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         NoteStore other = NoteStore::open(path, kPassword);
         // The removal comes first and the insert is small, so the new row can go where the
         // removed one was.
         ASSERT_TRUE(other.remove(numbers[1]));
         numbers.erase(numbers.begin() + 1);
         numbers.push_back(other.add({u"a", u"b", u"c"}));
       }},
      {"an update in place",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         // Only contents change, so the set of numbers stays as it is and the list is left alone.
         ASSERT_TRUE(NoteStore::open(path, kPassword).modify(numbers[2], {u"邮箱帐号", u"changed", u"r"}));
       }},
      {"updates that move rows off their full pages",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         NoteStore other = NoteStore::open(path, kPassword);
         // Every ninth note grows to a 50-character category (the column's limit) and a
         // 255-character title.
         for (size_t i = 0; i < numbers.size(); i += 9)
           ASSERT_TRUE(other.modify(numbers[i], {std::u16string(50, u'类'), std::u16string(255, u'长'), u"r"}));
       }},
      {"deletes that empty pages, then a compaction",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         NoteStore other = NoteStore::open(path, kPassword);
         // Sixty removals per run; with 251 notes to start, three runs and the window's own edits,
         // at least eight notes stay live, which the ASSERT below checks.
         for (int i = 0; i < 60; ++i) ASSERT_TRUE(other.remove(numbers[static_cast<size_t>(i)]));
         numbers.erase(numbers.begin(), numbers.begin() + 60);
         ASSERT_GE(numbers.size(), 8u);
         // The window stays open across the compaction, and its next listing must still match a
         // fresh one.
         store::compactNotesDatabase(path, kPassword);
       }},
      {"a compaction of a file without free space",
       [](const std::string& path, std::vector<int64_t>&) { store::compactNotesDatabase(path, kPassword); }},
      {"remove all, then an import",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         NoteStore other = NoteStore::open(path, kPassword);
         // Every earlier number is gone, and addAll returns none here, so the list is rebuilt from
         // a listing.
         other.removeAll();
         other.addAll({noteNumbered(1), noteNumbered(2), noteNumbered(3), noteNumbered(4), noteNumbered(5),
                       noteNumbered(6), noteNumbered(7), noteNumbered(8), noteNumbered(9), noteNumbered(10)});
         numbers.clear();
         for (const NoteRow& row : other.listAll()) numbers.push_back(row.number);
       }},
#ifndef _WIN32
      {"another process inserts, updates and deletes",
       [](const std::string& path, std::vector<int64_t>& numbers) {
         // The lambda reads `numbers` from the child's copy of memory; the child's edits cannot
         // pass new numbers back, so the parent lists again afterwards.
         inAnotherProcess(path, [&](NoteStore& other) {
           other.add(noteNumbered(9));
           other.modify(numbers[4], {u"x", std::u16string(200, u'长'), u"y"});
           other.remove(numbers[6]);
         });
         // The list is rebuilt from the file, so it reflects the child's insert, update and delete
         // whatever they returned.
         numbers = {};
         for (const NoteRow& row : NoteStore::open(path, kPassword).listAll()) numbers.push_back(row.number);
       }},
#endif
  };
  // Each case gets a new file in place of the last, so no case sees another's rows.
  for (const ForeignWrite& foreign : cases) {
    SCOPED_TRACE(foreign.what);
    fs::remove(path());
    jet::CreateOptions options;
    options.password = kPassword;
    jet::createDatabase(jet::Vfs::platform(), path(), store::schema::notesTable(), options);
    std::vector<int64_t> numbers;
    {
      NoteStore seed = NoteStore::open(path(), kPassword);
      std::vector<NoteFields> notes;
      for (int i = 0; i < 250; ++i) notes.push_back(noteNumbered(i));
      seed.addAll(notes);
      // Numbers are taken from a listing after addAll; the seed store closes at the end of the
      // block.
      for (const NoteRow& row : seed.listAll()) numbers.push_back(row.number);
    }
    NoteStore window = NoteStore::open(path(), kPassword);
    // A first full listing gives the window a listing to keep across its own edits.
    window.placesAll();
    // Each kind of edit by the window, before and after the other writer.
    numbers.push_back(window.add(noteNumbered(1000)));
    expectFresh(window, "the window's add");
    // The foreign write falls between two of the window's edits, so the window must notice the
    // other writer before it lists again.
    foreign.run(path(), numbers);
    // Later steps use numbers[2] and numbers[3] and remove the first and last notes, so a case
    // must leave at least eight live notes.
    ASSERT_GE(numbers.size(), 8u);
    numbers.push_back(window.add(noteNumbered(1001)));
    expectFresh(window, "an add after the other writer");
    ASSERT_TRUE(window.modify(numbers[2], {u"网站帐号", std::u16string(255, u'改'), u"modified"}));
    expectFresh(window, "a modify");
    foreign.run(path(), numbers);
    ASSERT_TRUE(window.modify(numbers[3], {u"网站帐号", u"m", u""}));
    expectFresh(window, "a modify after the other writer");
    ASSERT_TRUE(window.remove(numbers.front()));
    numbers.erase(numbers.begin());
    expectFresh(window, "a remove");
    foreign.run(path(), numbers);
    ASSERT_TRUE(window.remove(numbers.back()));
    numbers.pop_back();
    expectFresh(window, "a remove after the other writer");
  }
}

// A fixed seed makes the 300 steps the same on every run, so a failing step can be replayed.
TEST_F(NoteListingTest, RandomEditsOfTwoWritersKeepTheListingFresh) {
  NoteStore window = NoteStore::open(path(), kPassword);
  // Two stores on one file in one process; each one's edits are another handle's writes to the
  // other.
  NoteStore other = NoteStore::open(path(), kPassword);
  std::vector<int64_t> numbers;
  std::vector<NoteFields> seed;
  for (int i = 0; i < 200; ++i) seed.push_back(noteNumbered(i));
  window.addAll(seed);
  for (const NoteRow& row : window.listAll()) numbers.push_back(row.number);
  std::mt19937 random(20100526);
  // Returns a live number chosen uniformly; removals happen only while 20 or more notes are live,
  // so the list is never empty here.
  auto pick = [&] { return numbers[std::uniform_int_distribution<size_t>(0, numbers.size() - 1)(random)]; };
  for (int step = 0; step < 300; ++step) {
    // Mostly the window's own edits, now and then another writer's.
    NoteStore& writer = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? other : window;
    const int action = std::uniform_int_distribution<int>(0, 99)(random);
    // Draws 0–39 add, 40–69 modify, 70–97 remove, 98–99 compact; below 20 live notes every step
    // adds.
    if (action < 40 || numbers.size() < 20) {
      numbers.push_back(writer.add(noteNumbered(step)));
    } else if (action < 70) {
      const int64_t number = pick();
      const size_t length = std::uniform_int_distribution<size_t>(0, 255)(random);
      // The title has 0 to 255 characters and the remark four times as many, so a remark may reach
      // 1020 characters.
      ASSERT_TRUE(writer.modify(number, {u"类", std::u16string(length, u'改'), std::u16string(length * 4, u'备')}));
    } else if (action < 98) {
      const int64_t number = pick();
      ASSERT_TRUE(writer.remove(number));
      // Numbers are never reused, so the first match is the only one.
      numbers.erase(std::find(numbers.begin(), numbers.end(), number));
    } else {
      store::compactNotesDatabase(path(), kPassword);
    }
    // The window is checked after each of its own edits and every seventh step; the other store
    // only every seventh step.
    if (&writer == &window || step % 7 == 0) expectFresh(window, "the window, step " + std::to_string(step));
    if (step % 7 == 0) expectFresh(other, "the other store, step " + std::to_string(step));
    // Stops at the first failed ASSERT inside expectFresh instead of running the remaining steps
    // on a broken state.
    if (HasFatalFailure()) return;
  }
}

// With 3000 notes, a full listing reads enough of the table that a partial relisting shows up
// clearly in the byte counts.
TEST_F(NoteListingTest, OwnEditsKeepTheListingWithoutReadingTheTableAgain) {
  {
    NoteStore seed = NoteStore::open(path(), kPassword);
    std::vector<NoteFields> notes;
    for (int i = 0; i < 3000; ++i) notes.push_back(noteNumbered(i));
    seed.addAll(notes);
  }
  jet::testing::CountingVfs counting;
  NoteStore window = NoteStore::open(path(), kPassword, {}, counting);
  // Returns how many database bytes the work read, as the difference of the counter before and
  // after.
  auto bytesReadBy = [&](const std::function<void()>& work) {
    const uint64_t before = counting.counts.databaseBytesRead;
    work();
    return counting.counts.databaseBytesRead - before;
  };
  // The first listing reads the table in full, which is the baseline for the checks below.
  const uint64_t firstListing = bytesReadBy([&] { window.placesAll(); });
  const int64_t added = window.add(noteNumbered(5000));
  // After its own add, the window must list again while reading under a quarter of the baseline;
  // for example, a 400000-byte baseline allows under 100000 bytes.
  EXPECT_LT(bytesReadBy([&] { window.placesAll(); }) * 4, firstListing);
  window.modify(added, {u"类", u"changed", u"r"});
  EXPECT_LT(bytesReadBy([&] { window.placesAll(); }) * 4, firstListing);
  window.remove(added);
  EXPECT_LT(bytesReadBy([&] { window.placesAll(); }) * 4, firstListing);
  // Another writer's insert: listed again in full.
  NoteStore::open(path(), kPassword).add(noteNumbered(5001));
  // A write by another store makes the window read at least a quarter of the baseline, as a full
  // relisting does.
  EXPECT_GE(bytesReadBy([&] { window.placesAll(); }) * 4, firstListing);
  expectFresh(window, "after the other writer");
}

}  // namespace

// ---------------------------------------------------------------- the window's listing: stamp and damage

// Another handle's writes make the window's places stale: readListed()
// answers nothing instead of reading other rows or none; an update keeps
// every place and reads as the file holds it now. positionOf() finds a note
// in a listing, and nothing in a stale one.
TEST_F(NoteListingTest, ReadListedRefusesPlacesThatAnotherHandleMadeStale) {
  // `stale` says whether the window's listing taken before the write must be refused afterwards.
  struct Case {
    const char* what;
    std::function<void(NoteStore& other)> write;
    bool stale;
  };
  const std::vector<Case> cases = {
      {"nothing", [](NoteStore&) {}, false},
      {"an update", [](NoteStore& other) { ASSERT_TRUE(other.modify(5, {u"银行帐号", u"changed", u"new"})); }, false},
      {"an insert", [](NoteStore& other) { other.add(noteNumbered(99)); }, true},
      {"a delete", [](NoteStore& other) { ASSERT_TRUE(other.remove(7)); }, true},
      {"a compaction", [this](NoteStore&) { store::compactNotesDatabase(path(), kPassword); }, true},
  };
  // TearDown and SetUp give each case a new empty file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    {
      NoteStore seed = NoteStore::open(path(), kPassword);
      // On the new file the notes get numbers 1 to 150, which the position checks below rely on.
      for (int64_t n = 1; n <= 150; ++n) seed.add(noteNumbered(n));
      ASSERT_TRUE(seed.remove(20));  // a hole for the compaction to close
    }
    NoteStore window = NoteStore::open(path(), kPassword);
    const store::NoteListing listing = window.listingAll();
    // 150 notes minus the removed 20 gives 149 places.
    ASSERT_EQ(listing.places.size(), 149u);
    EXPECT_EQ(listing.unreadable, 0u);
    // Note 150 is last, at index 148; note 21 sits at index 19 because note 20 is gone. Both
    // results hold whatever the third argument is.
    EXPECT_EQ(window.positionOf(listing, 150, 0), 148u);
    EXPECT_EQ(window.positionOf(listing, 21, 140), 19u);
    EXPECT_EQ(window.positionOf(listing, 20, 19), std::nullopt) << "a removed note";
    {
      NoteStore other = NoteStore::open(path(), kPassword);
      // The other store closes at the end of the block, before the window reads.
      c.write(other);
    }
    // The stamp taken with the listing decides whether the places are still good for this file.
    const auto read = window.readListed(listing.places, listing.stamp);
    EXPECT_EQ(read.has_value(), !c.stale);
    EXPECT_EQ(window.positionOf(listing, 150, 0).has_value(), !c.stale);
    if (read) {
      // An update keeps every place, so the listed places read the notes as the file holds them
      // now.
      const std::vector<NoteRow> now = NoteStore::open(path(), kPassword).listAll();
      ASSERT_EQ(read->size(), now.size());
      for (size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ((*read)[i].note, now[i]);
        EXPECT_TRUE((*read)[i].unreadable.none());
      }
    }
    // A new listing is never stale and matches a fresh store's places.
    const store::NoteListing again = window.listingAll();
    ASSERT_TRUE(window.readListed(again.places, again.stamp).has_value());
    EXPECT_EQ(again.places, NoteStore::open(path(), kPassword).placesAll());
  }
}

// A remark search of the window reads a matching remark whole: the match
// also checks it, so damage after the keyword in a long remark is found.
TEST_F(NoteListingTest, ARemarkSearchFindsDamageAfterTheKeywordInALongRemark) {
  {
    NoteStore notes = NoteStore::open(path(), kPassword);
    notes.add({u"网站帐号", u"short", u"no keyword"});
    // Nine characters of keyword and a space, then 20000 copies of 备.
    notes.add({u"网站帐号", u"long", u"Z9Q-4471 " + std::u16string(20000, u'备')});  // a chain of ten parts
    ASSERT_EQ(notes.search(store::SearchColumn::Remark, u"z9q-4471").size(), 1u);
    const store::NoteListing sound = notes.listingSearch(store::SearchColumn::Remark, u"z9q-4471");
    ASSERT_EQ(sound.places.size(), 1u);
    ASSERT_EQ(sound.unreadable, 0u);
  }
  // The chain is written from its end: its first part, which holds the
  // keyword, lies on the file's last page, its second on the one before.
  const uint64_t pages = fs::file_size(path()) / 4096;
  {
    std::fstream file(path(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>((pages - 2) * 4096));
    // Zeroing the page's first two bytes damages that part.
    file.write("\0\0", 2);
  }
  NoteStore notes = NoteStore::open(path(), kPassword);
  // The keyword is still found in the first part, but the whole remark is read, so the match
  // counts as unreadable.
  const store::NoteListing found = notes.listingSearch(store::SearchColumn::Remark, u"z9q-4471");
  EXPECT_EQ(found.places.size(), 1u);
  EXPECT_EQ(found.unreadable, 1u);
  const store::NoteListing all = notes.listingAll();
  EXPECT_EQ(all.places.size(), 2u);
  EXPECT_EQ(all.unreadable, 1u) << "the full listing finds the same damage";
  // The damaged note is listed too, since its remark cannot be ruled out.
  const store::NoteListing missed = notes.listingSearch(store::SearchColumn::Remark, u"not there");
  EXPECT_EQ(missed.places.size(), 1u) << "it cannot tell whether the damaged remark matches";
  EXPECT_EQ(missed.unreadable, 1u);
}

// A copy of notes-2000.mdb with the first two bytes of one page overwritten.
class DamagedListingTest : public NoteListingTest {
 protected:
  // The base SetUp creates a file, which the sample then overwrites; the sound listing and places
  // are recorded before any damage.
  void SetUp() override {
    NoteListingTest::SetUp();
    fs::copy_file(fs::path(NOTABIX_SAMPLES_DIR) / "notes-2000.mdb", path(), fs::copy_options::overwrite_existing);
    // The samples are read-only; the copy is damaged and removed.
    fs::permissions(path(), fs::perms::owner_write, fs::perm_options::add);
    NoteStore sound = NoteStore::open(path(), kPassword);
    original_ = sound.listAll();
    places_ = sound.placesAll();
  }
  // Writes two zero bytes at the start of the page, with 4096-byte pages.
  void damagePage(uint32_t page) {
    std::fstream file(path(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff{page} * 4096);
    file.write("\0\0", 2);
  }
  // Reads `listing` whole and checks every note against the sound file:
  // readable fields as they were, the others marked. Returns the notes with
  // a field marked.
  size_t expectReadableAsBefore(const NoteStore& notes, const store::NoteListing& listing) {
    const auto read = notes.readListed(listing.places, listing.stamp);
    EXPECT_TRUE(read.has_value());
    if (!read) return 0;
    std::map<int64_t, NoteRow> before;
    for (const NoteRow& row : original_) before[row.number] = row;
    size_t marked = 0;
    for (const store::ListedNote& listed : *read) {
      if (listed.unreadable.any()) ++marked;
      // Bit 0 marks the number unreadable, and then every bit must be set and the note cannot be
      // matched to the sound file; bit 3 marks the remark, which then reads empty.
      if (listed.unreadable.test(0)) {
        EXPECT_TRUE(listed.unreadable.all()) << "a note without its number is unreadable whole";
        continue;
      }
      if (!before.count(listed.note.number)) {
        ADD_FAILURE() << "no note " << listed.note.number << " in the sound file";
        continue;
      }
      const NoteRow& was = before[listed.note.number];
      // Only the remark may be marked here, so the category and title must read as before.
      EXPECT_EQ(listed.note.category, was.category);
      EXPECT_EQ(listed.note.title, was.title);
      EXPECT_EQ(listed.note.remark, listed.unreadable.test(3) ? u"" : was.remark);
    }
    return marked;
  }
  std::vector<NoteRow> original_;
  std::vector<NotePlace> places_;
};

TEST_F(DamagedListingTest, ADamagedLongValuePageMarksTheRemarksOnItAndListsEveryNote) {
  damagePage(60);
  NoteStore notes = NoteStore::open(path(), kPassword);
  const store::NoteListing all = notes.listingAll();
  EXPECT_EQ(all.places, places_) << "every note keeps its place";
  EXPECT_EQ(all.unreadable, 6u);
  EXPECT_EQ(expectReadableAsBefore(notes, all), 6u);
  // A search by title reads no remark but tells the same notes unreadable.
  const store::NoteListing titles = notes.listingSearch(store::SearchColumn::Title, u"");
  EXPECT_EQ(titles.places, places_);
  EXPECT_EQ(titles.unreadable, 6u);
  // A search by remark lists the six, since it cannot tell whether they match.
  const store::NoteListing remarks = notes.listingSearch(store::SearchColumn::Remark, u"no remark holds this");
  EXPECT_EQ(remarks.places.size(), 6u);
  EXPECT_EQ(remarks.unreadable, 6u);
  EXPECT_EQ(expectReadableAsBefore(notes, remarks), 6u);
}

// A note the listing marks (its remark on a damaged long-value page, its row
// on a damaged data page) is never written, whichever fields a change names:
// what the window shows for an unreadable field would become its data.
// UnreadableNoteError, the file unchanged; a note that reads whole still
// changes.
TEST_F(DamagedListingTest, ANoteThatDoesNotReadWholeIsNeverChanged) {
  // The page holding the note at index 1000 of the sound listing is a data page.
  const uint32_t dataPage = places_[1000].page;
  for (const uint32_t page : {uint32_t{60}, dataPage}) {
    SCOPED_TRACE("page " + std::to_string(page));
    damagePage(page);
    int64_t marked = 0, whole = 0;
    {
      NoteStore notes = NoteStore::open(path(), kPassword);
      const store::NoteListing all = notes.listingAll();
      const auto read = notes.readListed(all.places, all.stamp);
      ASSERT_TRUE(read.has_value());
      // Stops once both a marked note and a whole note are found.
      for (size_t i = 0; i < read->size() && !(marked && whole); ++i) {
        const store::ListedNote& listed = (*read)[i];
        if (listed.unreadable.none() && !whole) whole = listed.note.number;
        // A note on the damaged data page is known by its number only in
        // the sound file.
        if (listed.unreadable.any() && !marked)
          marked = listed.unreadable.test(0) ? original_[i].number : listed.note.number;
      }
    }
    ASSERT_NE(marked, 0);
    ASSERT_NE(whole, 0);
    const auto bytes = [&] {
      std::ifstream in(path(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The whole file before the refused changes, to compare byte for byte.
    const std::string before = bytes();
    {
      NoteStore notes = NoteStore::open(path(), kPassword);
      // A full modify and two partial updates are all refused, whichever fields they name.
      EXPECT_THROW(notes.modify(marked, {u"类", u"标题", u"无法读取"}), store::UnreadableNoteError);
      EXPECT_THROW(notes.update(marked, {std::nullopt, u"只改标题", std::nullopt}), store::UnreadableNoteError);
      try {
        notes.update(marked, {u"类", std::nullopt, std::nullopt});
        ADD_FAILURE() << "changed";
      } catch (const store::UnreadableNoteError& e) {
        // The message must name the note's number.
        EXPECT_NE(std::string(e.what()).find("note " + std::to_string(marked) + " cannot be read whole ("),
                  std::string::npos)
            << e.what();
      }
    }
    EXPECT_EQ(bytes(), before) << "the file was changed";
    {
      NoteStore notes = NoteStore::open(path(), kPassword);
      // A note that reads whole still changes in the same damaged file.
      EXPECT_TRUE(notes.modify(whole, {u"类", u"改过", u"新备注"}));
      const store::NoteListing all = notes.listingAll();
      const auto read = notes.readListed(all.places, all.stamp);
      ASSERT_TRUE(read.has_value());
      const auto changed = std::find_if(read->begin(), read->end(),
                                        [&](const store::ListedNote& n) { return n.note.number == whole; });
      ASSERT_NE(changed, read->end());
      EXPECT_TRUE(changed->unreadable.none());
      EXPECT_EQ(changed->note.title, u"改过");
    }
    // Restores the sound copy before the next page is damaged.
    SetUp();  // the sound copy again
  }
}

TEST_F(DamagedListingTest, ADamagedDataPageListsItsNotesAsUnreadableWhereTheyStood) {
  const uint32_t page = places_[1000].page;
  const auto first = std::find_if(places_.begin(), places_.end(), [&](NotePlace p) { return p.page == page; });
  const size_t onPage = static_cast<size_t>(
      std::count_if(places_.begin(), places_.end(), [&](NotePlace p) { return p.page == page; }));
  // The damaged page must hold more than one note.
  ASSERT_GT(onPage, 1u);
  damagePage(page);
  NoteStore notes = NoteStore::open(path(), kPassword);
  const store::NoteListing all = notes.listingAll();
  ASSERT_EQ(all.places.size(), places_.size());
  EXPECT_EQ(all.unreadable, onPage);
  // The test takes the notes of one page to be contiguous in the listing, starting at index at.
  const size_t at = static_cast<size_t>(first - places_.begin());
  for (size_t i = 0; i < places_.size(); ++i) {
    // Places on the damaged page become kUnreadSlot; every other place stays as it was.
    if (i >= at && i < at + onPage)
      EXPECT_EQ(all.places[i].slot, store::NoteListing::kUnreadSlot) << i;
    else
      EXPECT_EQ(all.places[i], places_[i]) << i;
  }
  EXPECT_EQ(expectReadableAsBefore(notes, all), onPage);
  // Both categories contain 帐号, and the damaged notes cannot be tested, so a filter marks them as
  // well.
  EXPECT_EQ(notes.listingByCategory(u"帐号").unreadable, onPage) << "a filter cannot tell them either";
  EXPECT_EQ(notes.listingAll().places, all.places) << "listed again, the same";
}
