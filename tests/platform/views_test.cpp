// The stand-in's views and their collections (selection formula, first sorted column, categories,
// keys, reads from a position with a limit), the design collection, the search by selection formula
// and note-id tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/views.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// Compiles a formula and returns its bytes as a vector. The bytes are copied before the block is
// unlocked and freed, so the caller has no handle to release.
std::vector<uint8_t> Compiled(std::string_view text) {
  plat::MemHandle h = 0;
  uint16_t length = 0;
  EXPECT_EQ(plat::kOK, plat::FormulaCompile(text.data(), text.size(), &h, &length));
  const auto* bytes = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, h));
  std::vector<uint8_t> out(bytes, bytes + length);
  plat::MemUnlock(plat::MemFamily::Block, h);
  plat::MemFree(plat::MemFamily::Block, h);
  return out;
}

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    owned = std::make_unique<testsupport::NotesDb>("views/test.nsf");
  }
  void TearDown() override {
    // The database is destroyed first, while the platform state it was opened on still exists.
    owned.reset();
    testsupport::ResetPlatform();
  }

  plat::NoteId Doc(std::string_view subject, std::string_view form) {
    return db().AddDocument([&](plat::NoteHandle n) {
      testsupport::AddText(n, "Subject", subject);
      testsupport::AddText(n, "Form", form);
    });
  }
  // An empty sort or formula leaves that item off the note. As the tests below show, a view
  // without a formula takes in every document. The formula is stored compiled, not as text.
  plat::NoteId View(std::string_view name, std::string_view sort, std::string_view formula, bool categorized) {
    return db().AddDesignNote(name, plat::kNoteClassView, "", [&](plat::NoteHandle n) {
      if (!sort.empty()) testsupport::AddText(n, plat::kViewSortColumnItem, sort);
      if (categorized) testsupport::AddText(n, plat::kViewCategorizedItem, "1");
      if (!formula.empty()) testsupport::AddRaw(n, plat::kViewFormulaItem, plat::kTypeFormula, Compiled(formula));
    });
  }
  // Reads in rounds until no more is reported. The position carries over from one round to the
  // next and names the last entry read, so only the first round may include the entry it points
  // at. The limit shrinks by what each round returned, so it covers the whole read.
  std::vector<plat::NoteId> ReadAll(plat::CollectionHandle c, uint32_t position, uint32_t limit) {
    std::vector<plat::NoteId> all, ids;
    bool more = true;
    bool first = true;
    while (more) {
      EXPECT_EQ(plat::kOK, plat::CollectionReadFrom(c, &position, first, limit, &ids, &more));
      first = false;
      all.insert(all.end(), ids.begin(), ids.end());
      limit -= static_cast<uint32_t>(ids.size());
    }
    return all;
  }

  std::unique_ptr<testsupport::NotesDb> owned;
  // Valid only between SetUp and TearDown, while the database exists.
  testsupport::NotesDb& db() { return *owned; }
};

TEST_F(ViewsTest, SelectionSortKeysAndCategories) {
  // Created out of alphabetical order, so the order read back must come from the sort column.
  const plat::NoteId b = Doc("beta", "Topic");
  const plat::NoteId a = Doc("Alpha", "Topic");
  const plat::NoteId x = Doc("alpha", "Other");
  const plat::NoteId topics = View("Topics", "Subject", "SELECT Form = \"Topic\"", false);
  const plat::NoteId byForm = View("ByForm", "Form", "", true);

  plat::CollectionHandle c = 0;
  ASSERT_EQ(plat::kOK, plat::CollectionOpen(db().Handle(), topics, &c));
  // The note x is left out by the formula, although its subject would sort among these.
  EXPECT_EQ((std::vector<plat::NoteId>{a, b}), ReadAll(c, 0, UINT32_MAX));
  uint32_t position = 0, count = 0;
  // The key matches without regard to case. Positions start at 0, so "beta" after "Alpha" is at 1.
  ASSERT_EQ(plat::kOK, plat::CollectionFindByKey(c, "BETA", &position, &count));
  EXPECT_EQ(1u, position);
  EXPECT_EQ(1u, count);
  EXPECT_EQ(plat::kErrNotFound, plat::CollectionFindByKey(c, "gamma", &position, &count));
  // A document added later shows after an update.
  const plat::NoteId a2 = Doc("ALPHA", "Topic");
  // An open collection does not see the new document until it is updated.
  EXPECT_EQ((std::vector<plat::NoteId>{a, b}), ReadAll(c, 0, UINT32_MAX));
  ASSERT_EQ(plat::kOK, plat::CollectionUpdate(c));
  // "Alpha" and "ALPHA" are equal in the sort, and the one created first stays first.
  EXPECT_EQ((std::vector<plat::NoteId>{a, a2, b}), ReadAll(c, 0, UINT32_MAX));
  EXPECT_EQ(plat::kOK, plat::CollectionClose(c));

  ASSERT_EQ(plat::kOK, plat::CollectionOpen(db().Handle(), byForm, &c));
  const std::vector<plat::NoteId> entries = ReadAll(c, 0, UINT32_MAX);
  // Each category row comes before its documents and carries the category bit with a number
  // counted from 1. Within "Topic" the documents are in creation order, b, a, a2, because the view
  // sorts by form and not by subject.
  const std::vector<plat::NoteId> expected = {plat::kCategoryEntryBit | 1, x, plat::kCategoryEntryBit | 2, b, a, a2};
  EXPECT_EQ(expected, entries);
  ASSERT_EQ(plat::kOK, plat::CollectionFindByKey(c, "topic", &position, &count));
  // Category rows take up positions too: "Other" and x fill 0 and 1, so "Topic" starts at 2. Its
  // count of 4 is the category row and three documents.
  EXPECT_EQ(2u, position);
  EXPECT_EQ(4u, count);
  EXPECT_EQ(plat::kOK, plat::CollectionClose(c));
}

TEST_F(ViewsTest, ReadsStopAtTheBufferAndSayMoreToDo) {
  // Five more documents than one read can return, so a second read is needed.
  for (uint32_t i = 0; i < plat::kCollectionReadBuffer + 5; ++i) db().AddDocument();
  const plat::NoteId all = View("All", "", "", false);
  plat::CollectionHandle c = 0;
  ASSERT_EQ(plat::kOK, plat::CollectionOpen(db().Handle(), all, &c));
  uint32_t position = 0;
  std::vector<plat::NoteId> ids;
  bool more = false;
  ASSERT_EQ(plat::kOK, plat::CollectionReadFrom(c, &position, true, UINT32_MAX, &ids, &more));
  EXPECT_EQ(plat::kCollectionReadBuffer, ids.size());
  EXPECT_TRUE(more);
  // Passing false continues after the position the first read left, and returns the remaining
  // five.
  ASSERT_EQ(plat::kOK, plat::CollectionReadFrom(c, &position, false, UINT32_MAX, &ids, &more));
  EXPECT_EQ(5u, ids.size());
  EXPECT_FALSE(more);
  // A limit ends the read without "more to do".
  position = 0;
  ASSERT_EQ(plat::kOK, plat::CollectionReadFrom(c, &position, true, 3, &ids, &more));
  EXPECT_EQ(3u, ids.size());
  EXPECT_FALSE(more);
  // Three entries from position 0 end at 2: the position stays on the last entry read and does not
  // move past it.
  EXPECT_EQ(2u, position);
  EXPECT_EQ(plat::kOK, plat::CollectionClose(c));
  plat::FailNth(plat::FaultPoint::CollectionOpen, 1);
  EXPECT_NE(plat::kOK, plat::CollectionOpen(db().Handle(), all, &c));
  // The variable still held the closed handle, so zero here shows that the failed open cleared it.
  EXPECT_EQ(0u, c);
}

TEST_F(ViewsTest, TheDesignCollectionListsTheDesignNotes) {
  Doc("a", "Topic");
  const plat::NoteId view = View("Topics", "", "", false);
  const plat::NoteId form = db().AddDesignNote("Memo", plat::kNoteClassForm);
  plat::CollectionHandle c = 0;
  // The special id goes where a view's note id would, and no view has to exist for it.
  ASSERT_EQ(plat::kOK, plat::CollectionOpen(db().Handle(), plat::kDesignCollectionId, &c));
  // The document is not listed; the view and the form are, in the order they were made.
  EXPECT_EQ((std::vector<plat::NoteId>{view, form}), ReadAll(c, 0, UINT32_MAX));
  EXPECT_EQ(plat::kOK, plat::CollectionClose(c));
}

TEST_F(ViewsTest, HandlesAreSixteenBitAndNeverZero) {
  const plat::NoteId view = View("Topics", "", "", false);
  plat::CollectionHandle first = 0;
  ASSERT_EQ(plat::kOK, plat::CollectionOpen(db().Handle(), view, &first));
  // 70,000 opens are more than the 65,535 non-zero values of 16 bits, so the numbers must come
  // round again. They have to skip zero and also the handle held open throughout.
  for (int i = 0; i < 70000; ++i) {
    plat::CollectionHandle c = 0;
    ASSERT_EQ(plat::kOK, plat::CollectionOpen(db().Handle(), view, &c));
    ASSERT_NE(0u, c);
    ASSERT_NE(first, c);
    plat::CollectionClose(c);
  }
  EXPECT_EQ(plat::kOK, plat::CollectionClose(first));
}

TEST_F(ViewsTest, SearchHandsEveryNoteToTheRoutine) {
  const plat::NoteId a = Doc("a", "Topic");
  const plat::NoteId b = Doc("b", "Other");
  const std::vector<uint8_t> formula = Compiled("SELECT Form = \"Topic\"");
  std::vector<std::pair<plat::NoteId, uint8_t>> seen;
  ASSERT_EQ(plat::kOK, plat::DbSearch(db().Handle(), formula.data(), formula.size(), plat::kNoteClassDocument,
                                      plat::kNoTime,
                                      [](void* context, const plat::SearchMatch& m) {
                                        // The routine captures nothing and reaches the vector
                                        // through the context pointer, so the type in the cast
                                        // must match the address passed as the last argument.
                                        static_cast<decltype(seen)*>(context)->push_back({m.Id, m.Flags});
                                        return plat::kOK;
                                      },
                                      &seen));
  // The document that does not match is handed over as well, with flags of 0; the routine has to
  // look at the flags to tell them apart.
  const std::vector<std::pair<plat::NoteId, uint8_t>> expected = {{a, plat::kSearchMatchSelected}, {b, 0}};
  EXPECT_EQ(expected, seen);
  // The routine's failure ends the search with its status.
  EXPECT_EQ(plat::kErrNoMemory,
            plat::DbSearch(db().Handle(), formula.data(), formula.size(), plat::kNoteClassDocument, plat::kNoTime,
                           [](void*, const plat::SearchMatch&) { return plat::kErrNoMemory; }, nullptr));
}

TEST_F(ViewsTest, NoteIdTablesKeepEachIdOnceInOrder) {
  plat::MemHandle table = 0;
  ASSERT_EQ(plat::kOK, plat::IdTableCreate(&table));
  bool inserted = false;
  // Inserted downwards from 4000 to 4, so that insertion order and numeric order differ.
  for (plat::NoteId id = 1000; id > 0; --id) ASSERT_EQ(plat::kOK, plat::IdTableInsert(table, id * 4));
  // The id 8 went in when the loop reached 2. Inserting it again succeeds but reports that nothing
  // was added, and the count stays at 1000.
  ASSERT_EQ(plat::kOK, plat::IdTableInsert(table, 8, &inserted));
  EXPECT_FALSE(inserted);
  EXPECT_EQ(1000u, plat::IdTableCount(table));
  const std::vector<plat::NoteId> ids = plat::IdTableEntries(table);
  ASSERT_EQ(1000u, ids.size());
  // The largest id comes first, so the table keeps insertion order and does not sort.
  EXPECT_EQ(4000u, ids.front());
  EXPECT_EQ(4u, ids.back());
  EXPECT_EQ(plat::kOK, plat::IdTableFree(table));
  // The handle is stale after the free, and using it is refused with a status.
  EXPECT_EQ(plat::kErrBadHandle, plat::IdTableInsert(table, 4));
}

}  // namespace
