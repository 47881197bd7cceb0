/*
 * Checks the paragraph definition helpers against small rich text documents built record by
 * record: picking a definition by id and direction, finding the highest id, locating table cells
 * and pairing definitions that look alike. Pab and CellPayload make raw record bytes; Open stores
 * them in a note and loads them as the item's linked list, so it has to run before a test uses
 * item or Node. The helpers leave their results in the context or the generator, where the tests
 * read them. The hotspot signature and node deletion tests need no note.
 */
#include "engine/pabhelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "htmlgen/xmlgen.h"
#include "store/pabdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;

constexpr const char* kBody = "Body";

// The payload (after the 4-byte header) of an 82-byte paragraph definition.
struct Pab {
  uint16_t Id = 1;
  uint16_t Justify = 0;
  uint16_t LineSpacing = 0;
  uint16_t LeftMargin = 1440;
  uint16_t Flags = 0;
  uint16_t Flags2 = 0;
  uint16_t Ext74 = 0;

  // Offsets are those of the whole record, so put takes off the 4 header bytes: offset 74 lands at
  // p[70]. The last word that fits starts at record offset 80.
  std::vector<uint8_t> Payload() const {
    std::vector<uint8_t> p(78, 0);
    auto put = [&](size_t recordOffset, uint16_t v) { plat::PutU16(p.data() + recordOffset - 4, v); };
    put(kPABIdOffset, Id);
    put(kPABJustifyOffset, Justify);
    put(kPABLineSpacingOffset, LineSpacing);
    put(kPABLeftMarginOffset, LeftMargin);
    put(kPABFirstLineOffset, 1440);
    put(kPABFlagsOffset, Flags);
    put(kPABFlags2Offset, Flags2);
    put(74, Ext74);
    return p;
  }
};

// A table cell (byte form, 18 bytes) with its spans.
std::vector<uint8_t> CellPayload(uint8_t row, uint8_t column, uint8_t rowSpan = 1, uint8_t columnSpan = 1) {
  std::vector<uint8_t> p(16, 0);
  p[0] = row;
  p[1] = column;
  p[12] = rowSpan;
  p[13] = columnSpan;
  return p;
}

class PabHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("pabhelpers/doc.nsf");
    context = std::make_unique<AlterContext_Info>();
    context->session = session.get();
  }
  // The context holds a raw pointer to the session, so it goes first, and the note is closed while
  // its database object still exists. Setting note to 0 lets this run twice in one test, as the
  // pairing cases do, without closing a handle again.
  void TearDown() override {
    context.reset();
    session.reset();
    if (note != 0) plat::NoteClose(note);
    note = 0;
    db.reset();
    testsupport::ResetPlatform();
  }
  // One document holding the records (as explicit instances when given several), an item on it
  // with its working list loaded, and a chunk for the context.
  void Open(const std::vector<Records>& instances) {
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) {
      for (const Records& r : instances) ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(n, kBody, r));
    });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    context->chunk = item->DefineChunk("Everything");
    ASSERT_NE(nullptr, context->chunk);
    item->State->CachedRecords = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(nullptr, item->State->CachedRecords);
  }
  // Sequence numbers start at 1 in document order; null when no node has the number.
  CDRecordNode* Node(size_t sequence) const {
    for (CDRecordNode* n = item->State->CachedRecords->FirstNode; n != nullptr; n = n->Next)
      if (n->Sequence == sequence) return n;
    return nullptr;
  }
  uint16_t Selected(size_t offset) const { return plat::GetU16(context->selectedPAB + offset); }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  std::unique_ptr<AlterContext_Info> context;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Selecting a definition

TEST_F(PabHelpersTest, WithoutAListTheDefaultDefinitionIsSelected) {
  auto own = std::make_unique<AlterContext_Info>();
  // A stray byte past the 70-byte default definition. The last check expects 0 there, so the call
  // has to clear the buffer beyond the part it fills.
  own->selectedPAB[80] = 0xEE;
  EXPECT_EQ(kRTOk, SelectCurrentPABDefinition(7, kSelectForward, own.get()));
  EXPECT_EQ(7, own->selectPABID);
  const uint8_t* p = own->selectedPAB;
  EXPECT_EQ(kSigPABDefinition, plat::GetU16(p));
  EXPECT_EQ(70, plat::GetU16(p + 2));
  EXPECT_EQ(0, plat::GetU16(p + kPABIdOffset));
  EXPECT_EQ(1440, plat::GetU16(p + kPABLeftMarginOffset));
  EXPECT_EQ(0, plat::GetU16(p + kPABRightMarginOffset));
  EXPECT_EQ(1440, plat::GetU16(p + kPABFirstLineOffset));
  EXPECT_EQ(0, plat::GetU16(p + kPABTabCountOffset));
  EXPECT_EQ(720, plat::GetU16(p + kPABFirstTabOffset));
  EXPECT_EQ(0, plat::GetU16(p + kPABFlagsOffset));
  EXPECT_EQ(0, p[80]);
}

// The ids in order are 3, 9, 9, 4. A margin of 300 rather than 200 shows that the later 9 wins,
// and a length of 82 that the document's record replaced the 70-byte default.
TEST_F(PabHelpersTest, AnyIdForwardTakesTheLastOfTheHighest) {
  Records r;
  r.PabDef(3, 100).Text("a").PabDef(9, 200).Text("b").PabDef(9, 300).PabDef(4, 400);
  Open({r});
  SelectCurrentPABDefinition(kSelectAnyPABID, kSelectForward, context.get());
  EXPECT_EQ(9, Selected(kPABIdOffset));
  EXPECT_EQ(300, Selected(kPABLeftMarginOffset));
  EXPECT_EQ(82, Selected(2));
}

TEST_F(PabHelpersTest, DirectionsStartsAndStops) {
  Records r;
  r.PabDef(5, 100).Text("a").PabDef(5, 200).Text("b").PabDef(5, 300).PabDef(6, 600);  // 1 .. 6
  Open({r});
  // Node 4 is the text "b", between definitions 3 and 5. Going back from it meets 3 first, margin
  // 200; without the first-found flag the walk goes on to 1, margin 100. Going forward meets 5,
  // margin 300.
  context->currentNode = Node(4);
  struct Case {
    const char* Name;
    uint16_t Id;
    uint16_t Flags;
    uint16_t LeftMargin;
  } cases[] = {
      {"nearest before the current node", 5, kSelectBackward | kSelectFromCurrent | kSelectFirstFound, 200},
      {"back to the first without stopping", 5, kSelectBackward | kSelectFromCurrent, 100},
      {"back from the end", 5, kSelectBackward | kSelectFirstFound, 300},
      {"forward from the current node", 5, kSelectForward | kSelectFromCurrent | kSelectFirstFound, 300},
      {"forward from the start", 5, kSelectForward | kSelectFirstFound, 100},
      {"found backward, no forward walk", 5, kSelectBackward | kSelectForward | kSelectFirstFound, 300},
      {"another id", 6, kSelectForward, 600},
      {"an id not there keeps the default", 8, kSelectForward | kSelectBackward, 1440},
  };
  // The context is reused, so a call has to start from the default again: the last case expects
  // 1440 although the one before it left 600 selected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SelectCurrentPABDefinition(c.Id, c.Flags, context.get());
    EXPECT_EQ(c.LeftMargin, Selected(kPABLeftMarginOffset));
  }
}

TEST_F(PabHelpersTest, HighestIdIsOnlyEverRaised) {
  Records r;
  r.PabDef(3).Text("a").PabDef(12).PabDef(7);
  Open({r});
  FindHighestPABID(context.get());
  EXPECT_EQ(12, context->nextPABID);
  context->nextPABID = 20;
  FindHighestPABID(context.get());
  EXPECT_EQ(20, context->nextPABID);

  auto own = std::make_unique<AlterContext_Info>();  // no item: unchanged
  own->nextPABID = 4;
  FindHighestPABID(own.get());
  EXPECT_EQ(4, own->nextPABID);
}

// ---------------------------------------------------------------------------------------------
// Locating a table cell

Records SpannedTable() {
  Records r;
  r.TableBegin();                                                    // 1
  r.Record(kSigTableCell, CellPayload(0, 0)).Text("a");              // 2, 3
  r.Record(kSigTableCell, CellPayload(1, 0)).Text("b");              // 4, 5
  r.Record(kSigTableCell, CellPayload(2, 0)).Text("c");              // 6, 7
  r.Record(kSigTableCell, CellPayload(3, 0, 2)).Text("d");           // 8, 9: covers rows 3 and 4
  r.TableEnd();                                                      // 10
  // This cell spans 3 by 3 from the top left, so it would cover the position of target 4 if the
  // scan ran on past record 10 into this table.
  r.TableBegin().Record(kSigTableCell, CellPayload(0, 0, 3, 3)).TableEnd();  // 11 .. 13
  return r;
}

TEST_F(PabHelpersTest, TargetCellAndTheMergedCellCoveringIt) {
  Open({SpannedTable()});
  // Target is a record number in SpannedTable, while the results count rows and columns from 1:
  // record 8 has row byte 3 and is reported as row 4, column 1. Zeros mean no such cell, as for
  // record 3, which is text.
  struct Case {
    uint16_t Target;
    uint16_t Row, Column, MergedRow, MergedColumn;
  } cases[] = {
      {6, 3, 1, 4, 1},  // covered by the later cell with row span 2
      {4, 2, 1, 0, 0},  // not covered; the table end stops the scan
      {8, 4, 1, 4, 1},  // a spanning cell covers itself
      {3, 0, 0, 0, 0},  // not a cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    // No case expects 99, so a field left unwritten shows up even where 0 is the right answer.
    context->number1 = context->number2 = context->number3 = context->number4 = 99;
    EXPECT_EQ(kRTOk, LocateTargetCell(c.Target, context.get()));
    EXPECT_EQ(c.Row, context->number3);
    EXPECT_EQ(c.Column, context->number4);
    EXPECT_EQ(c.MergedRow, context->number1);
    EXPECT_EQ(c.MergedColumn, context->number2);
    EXPECT_EQ(0, context->writer.ErrorNumber);
    EXPECT_EQ(item->NoteHandle, context->scanNoteHandle);
    EXPECT_EQ(item->Database, context->dbHandle);
  }
}

// Target 4 is the first record of the second instance, and its Cell(1, 0) is reported as row 2,
// column 1. A counter that restarted with each instance would end at 3, not 6.
TEST_F(PabHelpersTest, RecordsAreCountedAcrossInstances) {
  Records first;
  first.TableBegin().Cell(0, 0).Text("a");  // 1 .. 3
  Records second;
  second.Cell(1, 0).Text("b").TableEnd();   // 4 .. 6
  Open({first, second});
  EXPECT_EQ(kRTOk, LocateTargetCell(4, context.get()));
  EXPECT_EQ(2, context->number3);
  EXPECT_EQ(1, context->number4);
  EXPECT_EQ(6, context->recordCounter);
}

// The target lies in the first instance, so its row is already stored when the scan reaches the
// plain text one: number3 is 1 although the call fails. The status only says that an error was
// set; the code itself is in the writer.
TEST_F(PabHelpersTest, AnInstanceThatIsNotRichTextEndsTheScan) {
  Records r;
  r.TableBegin().Cell(0, 0).Text("a");
  Open({r});
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, kBody, "plain"));
  EXPECT_EQ(kRTErrorNumberSet, LocateTargetCell(2, context.get()));
  EXPECT_EQ(kErrorNotRichText, context->writer.ErrorNumber);
  EXPECT_EQ(1, context->number3);
}

// ---------------------------------------------------------------------------------------------
// Pairing definitions

class DuplicatePabTest : public PabHelpersTest {
 protected:
  // The count starts at 77 so that a call which fails to reset it would make Pairs() list 77
  // entries.
  void Pair(const std::vector<Pab>& pabs, uint32_t styleFlags = 0) {
    Records r;
    for (const Pab& p : pabs) r.Record(kSigPABDefinition, p.Payload()).Text("x");
    Open({r});
    gen = std::make_unique<XMLGen_Info>();
    gen->StyleFlags = styleFlags;
    gen->ConsolidatedPABIDCount = 77;
    EXPECT_EQ(kRTOk, FindDuplicatePABDefinitions(context.get(), gen.get()));
  }
  std::vector<std::pair<uint16_t, uint16_t>> Pairs() const {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (uint16_t i = 0; i < gen->ConsolidatedPABIDCount; ++i)
      out.emplace_back(gen->ConsolidatedPABIDFrom[i], gen->ConsolidatedPABIDTo[i]);
    return out;
  }
  std::unique_ptr<XMLGen_Info> gen;
};

using PairList = std::vector<std::pair<uint16_t, uint16_t>>;

// A definition is paired with each equal one before it, not just the first: 2 with 1, then 3 with
// both 1 and 2.
TEST_F(DuplicatePabTest, DefinitionsThatDifferOnlyInTheirIdPair) {
  Pair({{.Id = 1}, {.Id = 2}, {.Id = 3}});
  EXPECT_EQ((PairList{{2, 1}, {3, 1}, {3, 2}}), Pairs());
}

TEST_F(DuplicatePabTest, DifferencesThatKeepDefinitionsApart) {
  // Later is compared with a plain definition of id 1. Left margins of 1440 and 100 still pair
  // while Flags2 has no offset bit. With 0x0010 set in both, the word at 74 counts, but 0 and 1440
  // are taken as equal, whereas 0 and 100 are not.
  struct Case {
    const char* Name;
    Pab Later;
    uint32_t StyleFlags;
    bool Pairs;
  } cases[] = {
      {"justification", {.Id = 2, .Justify = kJustifyCenter}, 0, false},
      {"list bits of the flags", {.Id = 2, .Flags = kPABBulletList}, 0, false},
      {"line spacing", {.Id = 2, .LineSpacing = 1}, 0, false},
      {"margins without an offset bit", {.Id = 2, .LeftMargin = 100}, 0, true},
      {"hide bits by default", {.Id = 2, .Flags = kPABHideRead}, 0, true},
      {"hide bits respected", {.Id = 2, .Flags = kPABHideRead}, StyleFlags::RespectHiddenFormulas, false},
      {"extension 74: 0 and 1440", {.Id = 2, .Flags2 = 0x0010, .Ext74 = 1440}, 0, true},
      {"extension 74: 0 and 100", {.Id = 2, .Flags2 = 0x0010, .Ext74 = 100}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Pab earlier{.Id = 1};
    earlier.Flags2 = c.Later.Flags2;  // the offset bits themselves must agree
    // The framework calls SetUp once per test, so each case rebuilds the fixture by hand to get a
    // fresh database and note.
    TearDown();
    SetUp();
    Pair({earlier, c.Later}, c.StyleFlags);
    EXPECT_EQ(c.Pairs ? (PairList{{2, 1}}) : PairList{}, Pairs());
  }
}

TEST_F(DuplicatePabTest, WithoutAListNothingPairs) {
  auto own = std::make_unique<AlterContext_Info>();
  auto g = std::make_unique<XMLGen_Info>();
  g->ConsolidatedPABIDCount = 5;
  EXPECT_EQ(kRTOk, FindDuplicatePABDefinitions(own.get(), g.get()));
  EXPECT_EQ(0, g->ConsolidatedPABIDCount);
}

// ---------------------------------------------------------------------------------------------
// Signatures and node removal

TEST(HotspotSignatureTest, BeginsEndsAndOthers) {
  // The high byte matters as much as the low one: 0xFFA9 begins a hotspot but 0x00A9 does not, and
  // 0x00AE ends one but 0xFFAE does not.
  struct Case {
    CDRecordSignature Signature;
    int Begin, End;
  } cases[] = {
      {0xFF74, 1, 0}, {0xFF7E, 1, 0}, {0xFFA9, 1, 0}, {0xFFAD, 1, 0}, {0x007F, 0, 1},
      {0x00AA, 0, 1}, {0x00AE, 0, 1}, {0xFF85, 0, 0}, {0x00A9, 0, 0}, {0xFFAE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Signature);
    EXPECT_EQ(c.Begin, IsHotspotBeginSignature(c.Signature));
    EXPECT_EQ(c.End, IsHotspotEndSignature(c.Signature));
    EXPECT_EQ(c.Begin | c.End, IsHotspotSignature(c.Signature));
  }
  // The result has to be wider than 16 bits; cut to 16 it would be 64464.
  EXPECT_EQ(130000u, DoubleWord(65000));
}

// Each test starts with nodes 1 to 4 linked both ways. TearDown frees whatever FirstNode still
// reaches, so a deleted node that stayed linked would be freed twice.
class DeleteNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDRecordNode* prev = nullptr;
    for (uint16_t i = 1; i <= 4; ++i) {
      CDRecordNode* node = NewCDRecordNode();
      ASSERT_NE(nullptr, node);
      node->Sequence = i;
      node->Prev = prev;
      if (prev != nullptr) prev->Next = node;
      else list.FirstNode = node;
      prev = node;
    }
    list.LastNode = prev;
  }
  void TearDown() override {
    for (CDRecordNode* n = list.FirstNode; n != nullptr;) {
      CDRecordNode* next = n->Next;
      FreeCDRecordNode(n);
      n = next;
    }
  }
  // The sequence numbers forward and backward.
  std::string Walk() const {
    // The untouched list gives "1234/4321". The second half must mirror the first; a stale Next,
    // Prev or end pointer breaks that.
    std::string out;
    for (const CDRecordNode* n = list.FirstNode; n != nullptr; n = n->Next) out += std::to_string(n->Sequence);
    out += "/";
    for (const CDRecordNode* n = list.LastNode; n != nullptr; n = n->Prev) out += std::to_string(n->Sequence);
    return out;
  }
  CDRecordList_Info list;
};

// The return value is the node after the deleted one, so a caller can delete while walking:
// deleting 1 gives 2, deleting 3 gives 4, deleting 4 gives null. Removing the only node left must
// null both ends, and a null node is accepted.
TEST_F(DeleteNodeTest, FirstMiddleAndLastKeepTheListInStep) {
  CDRecordNode* next = DeleteRecordNode(&list, list.FirstNode);
  EXPECT_EQ(2, next->Sequence);
  EXPECT_EQ("234/432", Walk());
  next = DeleteRecordNode(&list, list.FirstNode->Next);
  EXPECT_EQ(4, next->Sequence);
  EXPECT_EQ("24/42", Walk());
  next = DeleteRecordNode(&list, list.LastNode);
  EXPECT_EQ(nullptr, next);
  EXPECT_EQ("2/2", Walk());
  EXPECT_EQ(nullptr, DeleteRecordNode(&list, list.FirstNode));
  EXPECT_EQ(nullptr, list.FirstNode);
  EXPECT_EQ(nullptr, list.LastNode);
  EXPECT_EQ(nullptr, DeleteRecordNode(&list, nullptr));
}

TEST_F(DeleteNodeTest, ANodeWithOwnedDataAndTextIsFreedWhole) {
  // A text run whose node owns its data and a translated text: freed under the sanitizer's eye.
  CDRecordNode* node = list.FirstNode->Next;
  node->Signature = kSigTextRun;
  node->Data = static_cast<uint8_t*>(plat::HeapAllocate(12));
  // These flags hand Data and the translated text to the node, which is why the test frees neither
  // itself.
  node->Flags = kNodeOwnsData | kNodeOwnsText;
  auto* extra = static_cast<TextRunExtra*>(plat::HeapAllocate(sizeof(TextRunExtra)));
  extra->Text = static_cast<char*>(plat::HeapAllocate(4));
  extra->Length = 4;
  node->Extra = extra;
  // Node 2 is at neither end, so the list's own pointers stay right. Deleting node 1 or 4 this way
  // would leave FirstNode or LastNode pointing at freed memory.
  EXPECT_EQ(3, DeleteRecordNode(nullptr, node)->Sequence);  // without a list only the neighbours change
  EXPECT_EQ("134/431", Walk());
}

}  // namespace
