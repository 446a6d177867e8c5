// The window's statements: their texts as the window shows them, built from
// the schema's names, and what each runs against a real notes file (typed
// text bound as a value, never read as statement).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/value.h"
#include "store/note_statement.h"

namespace {

namespace fs = std::filesystem;
using store::NoteStatement;

// Texts must match to the character: CategoryFallback differs from FullList only by one more space
// on each side of the column list. ListsRows is true for selects and false for statements that
// only write.
TEST(NoteStatement, TextsReadAsTheWindowShowsThem) {
  struct Case {
    NoteStatement statement;
    const char* text;
    bool lists;
  } cases[] = {
      {NoteStatement::FullList(), "Select 编号,分类,标题,备注 from data", true},
      {NoteStatement::CategoryFallback(), "Select  编号,分类,标题,备注  from data", true},
      {NoteStatement::Search(store::SearchColumn::Title, u"x"), "Select 编号,分类,标题,备注 from data where 标题 like :pattern", true},
      {NoteStatement::Search(store::SearchColumn::Remark, u"x"), "Select 编号,分类,标题,备注 from data where 备注 like :pattern", true},
      {NoteStatement::Category(u"x"), "Select 编号,分类,标题,备注 from data where 分类 like :pattern", true},
      {NoteStatement::Insert({}), "insert into data (分类,标题,备注) values (:分类,:标题,:备注)", false},
      {NoteStatement::Update(1, {}), "update data set 分类=:分类,标题=:标题,备注=:备注 where 编号=:编号", false},
      {NoteStatement::DeleteAll(), "delete from (data)", false},
      {NoteStatement::SelectAll(), "select * from (data)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jet::toUtf8(c.statement.text), c.text);
    EXPECT_EQ(c.statement.ListsRows(), c.lists) << c.text;
  }
  // listedFieldNames gives the four column names in the order the select texts list them.
  const auto& names = store::listedFieldNames();
  EXPECT_EQ(jet::toUtf8(names[0] + u"," + names[1] + u"," + names[2] + u"," + names[3]), "编号,分类,标题,备注");
}

TEST(NoteStatement, RunsAgainstTheStoreWithTypedTextAsValues) {
  // The process id keeps concurrent runs apart; remove clears anything an earlier run left.
  const fs::path path = fs::temp_directory_path() / ("notabix-statement-" + std::to_string(::getpid()) + ".udb");
  fs::remove(path);
  store::NoteStore::create(path.string(), "pw");
  {
    store::NoteStore notes = store::NoteStore::open(path.string(), "pw");
    // The apostrophe, percent sign and double quote are bound as values, so they are stored as
    // typed.
    store::execute(notes, NoteStatement::Insert({u"网站", u"it's 100%", u"a\"b"}));
    store::execute(notes, NoteStatement::Insert({u"邮箱", u"other", u"c"}));
    EXPECT_EQ(store::listPlaces(notes, NoteStatement::FullList()).places.size(), 2u);
    // The pattern holds an apostrophe and still finds just "it's 100%", so it is matched as text
    // and never read as part of the statement.
    auto found = store::listPlaces(notes, NoteStatement::Search(store::SearchColumn::Title, u"'s 1")).places;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(notes.read(found[0]).remark, u"a\"b");
    store::execute(notes, NoteStatement::Update(notes.read(found[0]).number, {u"网站", u"new", u""}));
    // 网 matches the category 网站 and not 邮箱, so one note is listed.
    EXPECT_EQ(store::listPlaces(notes, NoteStatement::Category(u"网")).places.size(), 1u);
    EXPECT_EQ(notes.read(store::listPlaces(notes, NoteStatement::Category(u"网")).places[0]).title, u"new");
    // execute refuses statements that list rows, and listPlaces refuses statements that only
    // write; both throw NoteStoreError.
    EXPECT_THROW(store::execute(notes, NoteStatement::FullList()), store::NoteStoreError);
    EXPECT_THROW(store::listPlaces(notes, NoteStatement::DeleteAll()), store::NoteStoreError);
    store::execute(notes, NoteStatement::DeleteAll());
    EXPECT_TRUE(store::listPlaces(notes, NoteStatement::SelectAll()).places.empty());
  }
  fs::remove(path);
}

}  // namespace
