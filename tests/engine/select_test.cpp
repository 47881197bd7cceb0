// Chunk selection through the real walk: definitions, sub-chunks and relations on the shared tree,
// answered by the presence action (first and last record of the targets), and a modifying walk that
// changes nothing leaves the stored item as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/alterrichtext.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "support/tree_fixture.h"

namespace {

constexpr const char* kBody = "Body";

class SelectTest : public ::testing::Test {
 protected:
  // Writes the tree into a stored note first and opens that note by its id, so the item reads
  // records that have been through the store. A failed ASSERT here skips the test body, but
  // TearDown still runs.
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("select/test.nsf");
    const plat::NoteId id = db->AddDocument(
        [](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, testsupport::SelectionTree()); });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  }
  void TearDown() override {
    session.reset();
    // The note is closed while its database still exists; 0 means that none was opened.
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  // First and last record of the chunk's targets, as the presence action leaves them.
  std::pair<uint16_t, uint16_t> Locate(TavloRTChunk* chunk) {
    // The results live in the session and outlast a query. Zeroing them first makes a chunk
    // without a target read as 0, 0 and not as the answer of the query before.
    session->State->QueryResult = session->State->QueryResult2 = 0;
    EXPECT_EQ(kRTOk, AlterRichTextInternal(chunk, note, kBody, kActionPresence, kPresenceLocate, 0, 0, 0, nullptr,
                                           nullptr, nullptr, nullptr, nullptr));
    return {session->State->QueryResult, session->State->QueryResult2};
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
};

// Record numbers count from 1, so 0, 0 stands for a definition that selects nothing, such as
// "Graphic 3" in a tree with two graphics.
struct SelectCase {
  const char* Definition;
  uint16_t First;
  uint16_t Last;
};

TEST_F(SelectTest, DefinitionsSelectTheirRecords) {
  // With several targets the pair spans from the first record of the first to the last record of
  // the last: "Graphic *" gives 33 to 37, although records 35 and 36 belong to neither graphic.
  const SelectCase cases[] = {
      {"Everything", 1, 38},
      {"Table 1", 8, 23},
      {"Table 2", 16, 21},
      {"Graphic 1", 33, 34},
      {"Graphic 2", 37, 37},
      {"Graphic *", 33, 37},
      {"Graphic 3", 0, 0},
      {"Text 'abc' 1", 4, 4},
      {"Text Starts 'mo'", 5, 5},
      {"Inside Table 1; Row 2", 13, 22},
      {"Table 1; Row 2; Column 1", 13, 14},
      {"Table 2; Row 2", 19, 20},
      {"Section 1", 29, 31},
      {"Inside Hotspot 1", 26, 26},
      {"Button 1", 0, 0},
      {"Before Table 1", 1, 7},
      {"After Table 2", 22, 38},
      {"Ends With Table 2", 1, 21},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    TavloRTChunk* chunk = item->DefineChunk(c.Definition);
    ASSERT_NE(nullptr, chunk);
    const auto [first, last] = Locate(chunk);
    EXPECT_EQ(c.First, first);
    EXPECT_EQ(c.Last, last);
    delete chunk;
  }
}

// A sub-chunk counts within its parent. The nested table is "Table 2" of the whole item but "Table
// 1" of the row, and both select records 16 to 21.
TEST_F(SelectTest, SubChunksNarrowTheirParent) {
  TavloRTChunk* table = item->DefineChunk("Table 1");
  ASSERT_NE(nullptr, table);
  TavloRTChunk* row = table->DefineSubChunk("Row 2");
  ASSERT_NE(nullptr, row);
  EXPECT_EQ((std::pair<uint16_t, uint16_t>{13, 22}), Locate(row));
  TavloRTChunk* nested = row->DefineSubChunk("Table 1");
  ASSERT_NE(nullptr, nested);
  EXPECT_EQ((std::pair<uint16_t, uint16_t>{16, 21}), Locate(nested));
}

TEST_F(SelectTest, NavigationAndCountsWalkTheGraphicsAndRows) {
  TavloRTChunk* everything = item->DefineChunk("Everything");
  ASSERT_NE(nullptr, everything);
  EXPECT_EQ(2, everything->GetCount("Graphic"));
  EXPECT_EQ(2, everything->GetCount("Table"));
  TavloRTChunk* table = item->DefineChunk("Table 1");
  ASSERT_NE(nullptr, table);
  // The nested table has rows too, but they don't count as rows of the outer one.
  EXPECT_EQ(2, table->GetCount("Row"));
  TavloRTChunk* graphic = item->DefineChunk("Graphic 1");
  ASSERT_NE(nullptr, graphic);
  EXPECT_EQ(1, graphic->Exists());
  // Moves the chunk itself on, from the graphic at 33 to the one at 37, so the Locate below has to
  // come after it. The second call finds no further graphic, answers 0 and ends the sequence.
  EXPECT_EQ(1, graphic->GetNextTarget(0));
  EXPECT_EQ((std::pair<uint16_t, uint16_t>{37, 37}), Locate(graphic));
  EXPECT_EQ(0, graphic->GetNextTarget(0));
}

TEST_F(SelectTest, AModifyingWalkThatChangesNothingKeepsTheStoredItem) {
  // Taken once, before the loop, so every pass is compared with the bytes first stored; a change
  // that one definition let through would show up in the later passes as well.
  const std::vector<std::vector<uint8_t>> before = testsupport::InstanceValues(note, kBody);
  for (const char* definition : {"Everything", "Table 1", "Inside Table 1; Row 2", "Graphic 2"}) {
    SCOPED_TRACE(definition);
    TavloRTChunk* chunk = item->DefineChunk(definition);
    ASSERT_NE(nullptr, chunk);
    // Setting a section title on a chunk without a section rebuilds the item and changes nothing.
    const RTStatus status = AlterRichTextInternal(chunk, note, kBody, 8, 0, 0, 0, 0, "", nullptr, nullptr, nullptr,
                                                  nullptr);
    // Either answer will do, because the test is about the stored bytes and not about whether the
    // walk saved them again.
    EXPECT_TRUE(status == kRTOk || status == kRTNothingToSave) << status;
    EXPECT_EQ(before, testsupport::InstanceValues(note, kBody));
    delete chunk;
  }
}

}  // namespace
