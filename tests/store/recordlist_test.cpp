/*
 * Checks how a stored item becomes a list of records, how that list is walked and measured, and
 * how it is written back to the note. The tests share a fixture that holds an open note, a
 * session, an item and at most one loaded list. A typical test stores hand-built records under one
 * item name, loads them, and compares nodes, segments and extra blocks with the bytes it stored.
 * The write tests delete the item after loading, so that what they find in the note afterwards
 * comes from the list alone. Fault injection, log capture and counts of live blocks cover the
 * failure paths and the release of memory and locks.
 */
#include "store/recordlist.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "store/outputstream.h"
#include "store/pool.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;
using Bytes = std::vector<uint8_t>;

constexpr const char* kBody = "Body";

// Holds what a test needs around one list. The order of setup and teardown matters: the list is
// freed through the session, and the item lives until the session is reset, so the session has to
// go after both the list and the note.
class RecordListTest : public ::testing::Test {
 protected:
  // The item is made with a plain new and has no owner here, because resetting the session deletes
  // it. The last check stops a test from running on a note that did not open.
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    item = new TavloRTItem(session.get());
    db = std::make_unique<testsupport::NotesDb>("records/list.nsf");
    noteId = db->AddDocument();
    note = db->Open(noteId);
    ASSERT_NE(0u, note);
  }
  // The list goes first, since FreeList passes the session to FreeCDRecordList and a borrowing
  // list can still hold a stored value locked. The note is closed before its database is dropped.
  void TearDown() override {
    FreeList();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    session.reset();  // deletes the item
    testsupport::ResetPlatform();
  }

  // Replaces the fixture's list with a fresh one, so a test can call it repeatedly without
  // leaking. The flags come in another order than LoadCDRecordList takes them: here translated,
  // textView, skipWrappers, there skipWrappers first and translated after textView. The null list
  // argument asks for a new list, which the fixture then owns.
  CDRecordList_Info* Load(int translated = 0, int textView = 0, int skipWrappers = 0) {
    FreeList();
    list = LoadCDRecordList(item, skipWrappers, nullptr, textView, translated, note, kBody, &status);
    return list;
  }
  // Freeing takes two steps: FreeCDRecordList releases what the list holds but leaves the
  // structure itself, which is then deleted. Clearing the pointer lets TearDown call this again
  // after a test has already done so.
  void FreeList() {
    if (list == nullptr) return;
    FreeCDRecordList(session.get(), list);
    delete list;
    list = nullptr;
  }
  // Collects the chain through NextCDRecord, where a null node means "start at the first". A null
  // or empty list therefore gives an empty vector. Segments, in contrast, reads the list directly
  // and needs one to be loaded.
  std::vector<CDRecordNode*> Nodes() const {
    std::vector<CDRecordNode*> nodes;
    for (CDRecordNode* n = NextCDRecord(list, nullptr); n != nullptr; n = NextCDRecord(list, n)) nodes.push_back(n);
    return nodes;
  }
  // Two paragraphs of 100 empty runs each, stored and loaded: the paragraph records stand at 0 and
  // 101; no records when the body cannot be stored or loaded.
  std::vector<CDRecordNode*> TwoParagraphsOfEmptyRuns() {
    Records r;
    for (int p = 0; p < 2; ++p) {
      r.Par();
      for (int i = 0; i < 100; ++i) r.Text("");
    }
    if (testsupport::AddRichTextInstance(note, kBody, r) != plat::kOK || Load() == nullptr) return {};
    return Nodes();
  }
  std::vector<CDSegment_Info*> Segments() const {
    std::vector<CDSegment_Info*> segments;
    for (CDSegment_Info* s = list->FirstSegment; s != nullptr; s = s->Next) segments.push_back(s);
    return segments;
  }
  // Takes just Length bytes, so the pad byte behind an odd-length record is not part of the
  // comparison.
  static Bytes DataOf(const CDRecordNode* n) { return Bytes(n->Data, n->Data + n->Length); }
  // True when each block in the session's pool is marked free. Freed blocks stay in the pool's
  // chain for reuse, so the test is the mark on the block and not an empty chain.
  bool PoolAllFree() const {
    for (PoolBlock* b = session->State->PoolList; b != nullptr; b = b->Next)
      if (!b->IsFree()) return false;
    return true;
  }

  std::unique_ptr<LSXLsiSession> session;
  TavloRTItem* item = nullptr;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteId noteId = 0;
  plat::NoteHandle note = 0;
  CDRecordList_Info* list = nullptr;
  RTStatus status = 0;
};

TEST_F(RecordListTest, ThreeInstancesLoadIntoOneChainWithRunningSequenceNumbers) {
  Records a, b, c;
  a.PabDef(1).PabRef(1).Text("one");
  b.Text("two").Par();
  c.Text("three").Par().Text("four");
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, a));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, b));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, c));

  ASSERT_NE(nullptr, Load());
  EXPECT_EQ(kRTOk, status);
  const auto nodes = Nodes();
  ASSERT_EQ(8u, nodes.size());
  // Sequence numbers start at 1 and do not restart at an instance boundary, and the Prev links run
  // across the boundaries as well.
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(i + 1, nodes[i]->Sequence);
    EXPECT_EQ(kNodeInArena, nodes[i]->Flags);
    EXPECT_EQ(i == 0 ? nullptr : nodes[i - 1], nodes[i]->Prev);
  }
  EXPECT_EQ(nodes.back(), list->LastNode);
  EXPECT_EQ(a.RecordBytes(0), DataOf(nodes[0]));
  EXPECT_EQ(c.RecordBytes(2), DataOf(nodes[7]));

  const auto segments = Segments();
  ASSERT_EQ(3u, segments.size());
  // Each row is instance, first sequence, last sequence. The instances hold 3, 2 and 3 records, so
  // the ranges are 1 to 3, 4 to 5 and 6 to 8, without gap or overlap.
  const uint16_t expected[3][3] = {{0, 1, 3}, {1, 4, 5}, {2, 6, 8}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], segments[i]->Instance);
    EXPECT_EQ(expected[i][1], segments[i]->FirstSequence);
    EXPECT_EQ(expected[i][2], segments[i]->LastSequence);
  }
  // A segment's length counts the two-byte data-type word in front of the records too.
  EXPECT_EQ(a.Size() + 2, segments[0]->Length);
  EXPECT_EQ(plat::kTypeRichText, list->DataType);
}

TEST_F(RecordListTest, OddLengthRecordIsCopiedWithAZeroAndTheNextIsReadBehindItsPadding) {
  Records r;
  r.Byte(0x50, {1, 2, 3, 4, 5}).Par();
  // The first record is a two-byte header and five data bytes, 7 in all, so the next one starts at
  // the even offset 8.
  ASSERT_EQ(8u, r.OffsetOf(1));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load());
  const auto nodes = Nodes();
  ASSERT_EQ(2u, nodes.size());
  EXPECT_EQ(7u, nodes[0]->Length);
  // Reads one byte past Length on purpose: Length stays at the true 7, while the copy in memory
  // also holds a zero at index 7.
  EXPECT_EQ((Bytes{0x50, 7, 1, 2, 3, 4, 5, 0}), Bytes(nodes[0]->Data, nodes[0]->Data + 8));
  EXPECT_EQ(0x0081, nodes[1]->Signature);
  EXPECT_EQ(2u, nodes[1]->Length);
}

TEST_F(RecordListTest, TextViewExtraPointsAtTheRecordsText) {
  Records r;
  r.Text("Hello").Par();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load(0, 1));
  const TextRunExtra* extra = TextRunExtraOf(Nodes()[0]);
  ASSERT_NE(nullptr, extra);
  // The extra block points into the record's own data, behind the 8 bytes that precede the text in
  // a text run. Nothing separate is allocated, which is why the flags checked below lack
  // kNodeOwnsText. The text is valid only as long as the record is.
  EXPECT_EQ(reinterpret_cast<char*>(Nodes()[0]->Data + 8), extra->Text);
  EXPECT_EQ(5, extra->Length);
  EXPECT_EQ(kNodeInArena, Nodes()[0]->Flags);
  EXPECT_EQ(nullptr, Nodes()[1]->Extra);
}

TEST_F(RecordListTest, TranslatedTextWritesMultiByteCharactersAsReferences) {
  // "a", the euro sign in the Unicode group (0x14, high byte first), "b"; then a run of plain text.
  const std::string euro = std::string("a") + "\x14\x20\xAC" + "b";
  Records r;
  r.Text(euro).Text("plain");
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load(1));
  const auto nodes = Nodes();
  const TextRunExtra* extra = TextRunExtraOf(nodes[0]);
  ASSERT_NE(nullptr, extra);
  // The two bytes behind 0x14 form 0x20AC, which is 8364 in decimal. The text is compared through
  // Length, so the check does not depend on a terminating zero.
  EXPECT_EQ("a&#8364;b", std::string(extra->Text, extra->Length));
  // The translated text is longer than the stored one and cannot lie inside the record, so it has
  // its own buffer and the node is flagged as owner of it.
  EXPECT_EQ(kNodeInArena | kNodeOwnsText, nodes[0]->Flags);
  // A text without multi-byte characters needs no translation.
  EXPECT_EQ(nullptr, nodes[1]->Extra);
  EXPECT_EQ(kNodeInArena, nodes[1]->Flags);
}

// A surrogate pair in two Unicode-group characters is one reference to its character, in either form
// of a unit whose low byte is zero (F6 and the high byte, as the converter writes it, or the zero
// byte); a half alone is no character.
TEST_F(RecordListTest, TranslatedTextWritesOneReferenceForASurrogatePair) {
  Records r;
  // Holds three pairs. D83D with DE00 gives 0x1F600, or 128512; D83C with DF89 gives 0x1F389, or
  // 127881; DBFF with DC00 gives 0x10FC00, or 1113088. The last pair is built with an explicit
  // length of 6, because its zero byte would otherwise end the string early.
  r.Text("a\x14\xD8\x3D\x14\xF6\xDE \x14\xD8\x3C\x14\xDF\x89 " + std::string("\x14\xDB\xFF\x14\xDC\x00", 6) + "b");
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load(1));
  const TextRunExtra* extra = TextRunExtraOf(Nodes()[0]);
  ASSERT_NE(nullptr, extra);
  EXPECT_EQ("a&#128512; &#127881; &#1113088;b", std::string(extra->Text, extra->Length));
}

TEST_F(RecordListTest, GraphicAndBitmapExtrasGiveTheirPlaceInTheInstance) {
  Records first, second;
  first.Text("x").Graphic().Par().Graphic();  // the second graphic ends its instance
  second.Par().BitmapHeader();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, first));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, second));
  ASSERT_NE(nullptr, Load());
  const auto nodes = Nodes();
  ASSERT_EQ(6u, nodes.size());
  const GraphicExtra* inside = GraphicExtraOf(nodes[1]);
  ASSERT_NE(nullptr, inside);
  // The sum is the data-type word, the text run "x" of 9 bytes padded to 10, and the 28 bytes of
  // the graphic record.
  EXPECT_EQ(2u + 10 + 28, inside->Offset);  // behind the graphic record
  EXPECT_EQ(0, inside->Instance);
  const GraphicExtra* atEnd = GraphicExtraOf(nodes[3]);
  ASSERT_NE(nullptr, atEnd);
  // For a graphic that is the last record of its instance, the place names instance 1 and counts
  // the data-type word plus the 28 bytes of the graphic. The text, the first graphic and the
  // paragraph ahead of it in instance 0 do not enter the sum.
  EXPECT_EQ(2u + 28, atEnd->Offset);  // its data goes on in the next instance
  EXPECT_EQ(1, atEnd->Instance);
  const GraphicExtra* bitmap = GraphicExtraOf(nodes[5]);
  ASSERT_NE(nullptr, bitmap);
  // The bitmap header follows a two-byte paragraph, so the offset is 4, the start of the record.
  // Graphics differ here: their offset lies behind their record.
  EXPECT_EQ(2u + 2, bitmap->Offset);  // where the record itself is
  EXPECT_EQ(1, bitmap->Instance);
}

TEST_F(RecordListTest, CellsNameTheirTableAndThePreTableRecord) {
  Records r;
  // Gives nine nodes: 0 is the pre-table record, 1 the first table, 2 to 4 its cells and 5 its
  // end; 6 is the second table, 7 its cell and 8 its end.
  r.PreTable().TableBegin().Cell(0, 0).Cell(0, 1).Cell(1, 0).TableEnd().TableBegin().Cell(0, 0).TableEnd();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load());
  const auto n = Nodes();
  ASSERT_EQ(9u, n.size());
  const TableExtra* table = TableExtraOf(n[1]);
  ASSERT_NE(nullptr, table);
  // Rows and columns come from the cells seen, as the highest index plus one. Cells (0,0), (0,1)
  // and (1,0) make 2 by 2, although there is no cell (1,1).
  EXPECT_EQ(2, table->Rows);
  EXPECT_EQ(2, table->Columns);
  for (size_t i : {2, 3, 4}) {
    const CellExtra* cell = CellExtraOf(n[i]);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(n[0], cell->PreTable);
    EXPECT_EQ(n[1], cell->Table);
  }
  // The second table had no pre-table record of its own.
  const CellExtra* later = CellExtraOf(n[7]);
  ASSERT_NE(nullptr, later);
  // The first table used up the pre-table record. Were it carried over, this cell would point at a
  // record that belongs to a different table.
  EXPECT_EQ(nullptr, later->PreTable);
  EXPECT_EQ(n[6], later->Table);
}

TEST_F(RecordListTest, ElevenNestedTablesShareTheDeepestLevel) {
  Records r;
  // Each turn adds two nodes, so table number k, counted from 1, stands at index 2(k - 1) with its
  // cell right behind it. The ninth is at 16 and the eleventh at 20. The two cells and the table
  // end added below are 22, 24 and 23.
  for (int i = 0; i < 11; ++i) r.TableBegin().Cell(0, 0);
  r.Cell(0, 1).TableEnd();  // cell of the eleventh table, which ends: depth 9
  r.Cell(1, 0);             // a cell of the ninth-level table
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load());
  const auto n = Nodes();
  ASSERT_EQ(25u, n.size());
  const CDRecordNode* eleventh = n[20];
  const CDRecordNode* ninth = n[16];
  ASSERT_EQ(0x00A3, eleventh->Signature);
  // Ten levels are kept, and the eleventh table takes the place of the tenth. Its own cells still
  // find it, but once it ends the depth is 9, so the next cell is given to the ninth table and not
  // to the tenth.
  EXPECT_EQ(eleventh, CellExtraOf(n[21])->Table);
  EXPECT_EQ(eleventh, CellExtraOf(n[22])->Table);
  // Cell (0,1) raises the eleventh table to 2 columns, and cell (1,0) after the table end raises
  // the ninth to 2 rows. These counts show which table each late cell was credited to.
  EXPECT_EQ(2, TableExtraOf(eleventh)->Columns);
  EXPECT_EQ(ninth, CellExtraOf(n[24])->Table);
  EXPECT_EQ(2, TableExtraOf(ninth)->Rows);
}

TEST_F(RecordListTest, CellOutsideAnyTableIsStoredAsAPlainCell) {
  Records r;
  r.Cell(0, 0, true).Cell(0, 0);
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load());
  for (const CDRecordNode* n : Nodes()) {
    // The first cell is stored with 0xD0 as its first byte, yet both nodes carry the plain cell
    // signature. Code that asks for a cell's kind has to use the node's Signature, since the raw
    // byte can differ from it.
    EXPECT_EQ(0x00A4, n->Signature);
    EXPECT_EQ(nullptr, n->Extra);
  }
  EXPECT_EQ(0xD0, Nodes()[0]->Data[0]);  // the record itself is unchanged
}

TEST_F(RecordListTest, TextAndTextListItemsLoadAsOneTextRun) {
  struct Case {
    const char* name;
    std::function<void()> add;
    std::string text;
  };
  const Case cases[] = {
      {"text", [&] { testsupport::AddText(note, kBody, "Plain words"); }, "Plain words"},
      {"list", [&] { testsupport::AddTextList(note, kBody, {"red", "green", "blue"}); }, "red;green;blue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the item of the case before, so that each load sees one kind of item only.
    plat::ItemDelete(note, kBody);
    c.add();
    ASSERT_NE(nullptr, Load());
    const auto nodes = Nodes();
    ASSERT_EQ(1u, nodes.size());
    const CDRecordNode* n = nodes[0];
    // There is no record in a text item, so the loader makes one: a text run with an 8-byte head
    // followed by the text. The entries of a text list are joined with semicolons.
    EXPECT_EQ(0xFF85, n->Signature);
    EXPECT_EQ(c.text.size() + 8, n->Length);
    EXPECT_EQ(1, n->Sequence);
    EXPECT_EQ(kNodeInArena, n->Flags);
    // The third and fourth bytes are the record length, low byte first: "Plain words" has 11
    // characters, which gives 19. Both texts keep the length below 256, so the high byte is zero.
    Bytes expected{0x85, 0xFF, static_cast<uint8_t>(c.text.size() + 8), 0, 1, 0, 0, 10};
    expected.insert(expected.end(), c.text.begin(), c.text.end());
    EXPECT_EQ(expected, DataOf(n));
    ASSERT_EQ(1u, Segments().size());
    EXPECT_EQ(c.text.size() + 8, Segments()[0]->Length);
    EXPECT_EQ(1, Segments()[0]->FirstSequence);
  }
}

TEST_F(RecordListTest, ABadRecordLengthEndsItsInstanceOnly) {
  struct Case {
    const char* name;
    Bytes bad;
  };
  // The second byte of a header selects its form: 0xFF means a length word follows, 0x00 a
  // four-byte length, and other values are the length itself. The headers take 4, 6 and 2 bytes,
  // so lengths of 3, 5 and 1 are too short to step over. The last two cases claim 64 and 65,536
  // bytes, more than the value has left.
  const Case cases[] = {
      {"empty header", {0x00, 0xFF, 0x00, 0x00}},
      {"byte form shorter than its header", {0x81, 0x01}},
      {"word form shorter than its header", {0x85, 0xFF, 0x03, 0x00}},
      {"long form shorter than its header", {0x99, 0x00, 0x05, 0x00, 0x00, 0x00}},
      {"longer than the value", {0x85, 0xFF, 0x40, 0x00, 1, 0, 0, 10}},
      {"long form past the value", {0x99, 0x00, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ItemDelete(note, kBody);
    Records first, second;
    // The record behind the bad one is intact, but its start cannot be found without a usable
    // length. It is lost with the rest of its instance, while the next instance loads normally and
    // the status stays good.
    first.Text("before").Raw(c.bad).Text("never");
    second.Text("next");
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, first));
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, second));
    ASSERT_NE(nullptr, Load());
    EXPECT_EQ(kRTOk, status);
    const auto nodes = Nodes();
    ASSERT_EQ(2u, nodes.size());
    EXPECT_EQ(first.RecordBytes(0), DataOf(nodes[0]));
    EXPECT_EQ(second.RecordBytes(0), DataOf(nodes[1]));
    EXPECT_EQ(2u, Segments().size());
  }
}

// Zero padding at the end of an instance (an empty record header) is its normal end; only a record
// that does not fit its value marks the list truncated, which refuses every edit.
TEST_F(RecordListTest, ZeroPaddingEndsAnInstanceWithoutTruncatingIt) {
  struct Case {
    const char* name;
    Bytes value;  // the instance after its data-type word
    size_t records;
    uint16_t truncated;
  };
  // The last two columns are the records loaded and the Truncated mark. In the third case a record
  // claims 64 bytes where 4 are left. The fourth has an empty header like the first two, but bytes
  // that are not zero follow it, so it does not count as padding and the mark is set. All four
  // cases load just the paragraph.
  const Case cases[] = {
      {"paragraph then an empty header", {0x81, 0x02, 0x00, 0x00}, 1, 0},
      {"paragraph then longer padding", {0x81, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 1, 0},
      {"paragraph then a record that does not fit", {0x81, 0x02, 0x85, 0xFF, 0x40, 0x00}, 1, 1},
      {"an empty header before more records", {0x81, 0x02, 0x00, 0x00, 0x81, 0x02}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ItemDelete(note, kBody);
    ASSERT_EQ(plat::kOK, testsupport::AddRichText(note, kBody, c.value));
    ASSERT_NE(nullptr, Load());
    EXPECT_EQ(kRTOk, status);
    EXPECT_EQ(c.records, Nodes().size());
    EXPECT_EQ(c.truncated, list->Truncated);
  }
}

TEST_F(RecordListTest, ExtraBlocksReadFixedOffsetsOnlyWhenTheRecordHoldsThem) {
  Records r;
  r.TableBegin().Byte(0xA4, {7}).Word(0xFF85, {}).TableEnd();  // a 3-byte cell, a 4-byte text run
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load(0, 1));
  const auto n = Nodes();
  ASSERT_EQ(4u, n.size());
  // The cell is too short to hold a row and column, and the text run ends before offset 8 where
  // its text would start. Both still get their extra block, with the values left at zero or null,
  // so code that uses TextRunExtra must expect a null Text.
  ASSERT_NE(nullptr, CellExtraOf(n[1]));
  EXPECT_EQ(0, TableExtraOf(n[0])->Rows);
  EXPECT_EQ(0, TableExtraOf(n[0])->Columns);
  ASSERT_NE(nullptr, TextRunExtraOf(n[2]));
  EXPECT_EQ(nullptr, TextRunExtraOf(n[2])->Text);
  EXPECT_EQ(0, TextRunExtraOf(n[2])->Length);
}

TEST_F(RecordListTest, SkipWrappersDropsTextWrappersAndBackgroundColours) {
  Records r;
  // Six records go in and three stay: the text run and the 0xFF92 begin and end pair. The begin
  // and end pair around the text run is dropped, and so is the 0xD2 record.
  r.Begin(0xFF85).Text("in").End(0xFF85).Begin(0xFF92).Byte(0xD2, {0, 0, 0, 0, 0, 0}).End(0xFF92);
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load(0, 0, 1));
  const auto nodes = Nodes();
  ASSERT_EQ(3u, nodes.size());
  EXPECT_EQ(0xFF85, nodes[0]->Signature);
  EXPECT_EQ(0x00DD, nodes[1]->Signature);
  EXPECT_EQ(0x00DE, nodes[2]->Signature);
  EXPECT_EQ(6, Segments()[0]->LastSequence);  // skipped records are still counted
}

TEST_F(RecordListTest, ArgumentsThatNameNoItemGiveNoList) {
  // These calls give a null result, which is distinct from the empty list that a valid name
  // without a stored item gives below.
  EXPECT_EQ(nullptr, LoadCDRecordList(nullptr, 0, nullptr, 0, 0, note, kBody));
  EXPECT_EQ(nullptr, LoadCDRecordList(item, 0, nullptr, 0, 0, note, ""));
  EXPECT_EQ(nullptr, LoadCDRecordList(item, 0, nullptr, 0, 0, note, nullptr));
  EXPECT_EQ(nullptr, LoadCDRecordList(item, 0, nullptr, 0, 0, 0, kBody));  // the item holds no note
  // A missing item gives an empty list.
  ASSERT_NE(nullptr, Load());
  EXPECT_EQ(kRTOk, status);
  EXPECT_EQ(nullptr, list->FirstNode);
  EXPECT_EQ(nullptr, list->FirstSegment);
}

TEST_F(RecordListTest, AGivenListIsEmptiedAndRefilled) {
  Records r;
  r.Text("a").Par();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load());
  // The list passed in is reused and comes back as the same pointer. The counts below would be 4
  // and 2 if its old content were kept.
  ASSERT_EQ(list, LoadCDRecordList(item, 0, list, 0, 0, note, kBody, &status));
  EXPECT_EQ(2u, Nodes().size());
  EXPECT_EQ(1u, Segments().size());
}

TEST_F(RecordListTest, FreeingGivesEveryPoolBlockBack) {
  Records r;
  r.Text("a").Table(2, 2);
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load(1));
  EXPECT_FALSE(PoolAllFree());
  // Only the contents are released; the structure remains and its pointers are cleared. That
  // matters for TearDown, which passes the same list to FreeCDRecordList a second time.
  FreeCDRecordList(session.get(), list);
  EXPECT_TRUE(PoolAllFree());
  EXPECT_EQ(nullptr, list->FirstNode);
  EXPECT_EQ(nullptr, list->FirstSegment);
  EXPECT_EQ(nullptr, list->ValueCopy);
  EXPECT_EQ(nullptr, list->ReadPosition);
  FreeCDRecordList(session.get(), nullptr);  // ignored
}

TEST_F(RecordListTest, OutOfMemoryForNodesIsLoggedAndStopsTheLoad) {
  Records r;
  r.Text("a").Text("b").Text("c");
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  struct Case {
    unsigned nth;
    const char* line;
    size_t loaded;
  };
  // The first node and the later ones are logged under different codes. Failing allocation 1
  // leaves nothing loaded, and failing allocation 3 leaves the two records before it.
  const Case cases[] = {{1, "Out of memory at CDR4150", 0}, {3, "Out of memory at CDR4164", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_NE(nullptr, Load());  // the pool now holds the blocks the load takes
    testsupport::LogCapture log;
    plat::FailNth(plat::FaultPoint::RecordAllocate, c.nth);
    // A list is returned even when memory runs out, so the caller learns of the failure from the
    // status and not from a null pointer. The records loaded up to then stay in the list.
    ASSERT_NE(nullptr, Load());
    EXPECT_EQ(kRTNoMemory, status);
    EXPECT_EQ(c.loaded, Nodes().size());
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ(std::string(c.line) + ": " + [] {
      char t[128];
      plat::StatusText(kRTNoMemory, t, sizeof t);
      return std::string(t);
    }(), log.Lines()[0]);
  }
}

TEST_F(RecordListTest, TraceLinesMarkTheLoadSteps) {
  Records r;
  r.Text("a");
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  EngineTraceLevel = 3;
  testsupport::LogCapture log;
  ASSERT_NE(nullptr, Load());
  std::vector<std::string> heads;
  // Compares only the text before the first colon, which names the step. What follows it can vary
  // with the data and is checked for a single line below.
  for (const std::string& line : log.Lines()) heads.push_back(line.substr(0, line.find(':')));
  const std::vector<std::string> expected = {"SIAR - IN",     "SIAR - Step 1", "SBR - Step 2", "SIAR - Step 2",
                                             "SIAR - Step 3", "SIAR - Step 4", "SBR - Step 35 (Oot)", "SIAR - OUT"};
  EXPECT_EQ(expected, heads);
  // The text run "a" takes 9 bytes and is padded to 10; the data-type word is not counted as
  // remaining.
  EXPECT_EQ("SBR - Step 2: Remaining length=10", log.Lines()[2]);
}

TEST_F(RecordListTest, WalkingForwardAndBack) {
  Records r;
  r.Text("a").Par();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load());
  CDRecordNode* first = NextCDRecord(list, nullptr);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first->Next, NextCDRecord(list, first));
  EXPECT_EQ(nullptr, NextCDRecord(list, first->Next));
  EXPECT_EQ(nullptr, PreviousCDRecord(list, first));
  EXPECT_EQ(first, PreviousCDRecord(list, first->Next));
  // A null node means different things in the two directions: NextCDRecord takes it as the start
  // of the list, while PreviousCDRecord returns null for it.
  EXPECT_EQ(nullptr, NextCDRecord(nullptr, nullptr));
  EXPECT_EQ(nullptr, PreviousCDRecord(list, nullptr));
  EXPECT_EQ(nullptr, PreviousCDRecord(nullptr, first));
}

TEST_F(RecordListTest, RecordItemOffsetCountsFromTheSegmentsFirstRecord) {
  Records a, b;
  a.Text("abc").Par();     // 12 + 2
  b.Text("x").Par().Par();  // 10 (9 padded) + 2 + 2
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, a));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, b));
  ASSERT_NE(nullptr, Load());
  const auto n = Nodes();
  const auto s = Segments();
  // The offset is the one behind the given record, so it includes the record with its padding, and
  // the leading 2 is the data-type word. "abc" makes 11 bytes, padded to 12, which gives 14 for
  // the first record.
  EXPECT_EQ(2 + 12, GetRecordItemOffset(item, s[0], n[0]));
  EXPECT_EQ(2 + 12 + 2, GetRecordItemOffset(item, s[0], n[1]));
  EXPECT_EQ(2 + 10, GetRecordItemOffset(item, s[1], n[2]));
  EXPECT_EQ(2 + 10 + 2 + 2, GetRecordItemOffset(item, s[1], n[4]));
}

// Offsets counted front to back with a memo are the offsets counted alone, in each segment and across
// the segments, and each record is visited once, however many are counted.
TEST_F(RecordListTest, RecordItemOffsetsCarriedAlongAWalkVisitEachRecordOnce) {
  Records a, b;
  for (int i = 0; i < 200; ++i) a.Text(i % 2 == 0 ? "ab" : "abc").Par();
  for (int i = 0; i < 100; ++i) b.Text("x").Par().Par();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, a));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, b));
  ASSERT_NE(nullptr, Load());
  const auto n = Nodes();
  const auto s = Segments();
  ASSERT_EQ(700u, n.size());
  // A null segment counts from the start of the whole list; the second segment starts at node 400,
  // behind the 200 pairs of the first instance. The casts give both elements of the braced list
  // one type, as the loop needs.
  for (const CDSegment_Info* segment : {static_cast<const CDSegment_Info*>(nullptr), static_cast<const CDSegment_Info*>(s[1])}) {
    RecordOffsetMemo memo{};
    uint64_t steps = 0;
    const size_t from = segment == nullptr ? 0 : 400;
    for (size_t i = from; i < n.size(); ++i)
      ASSERT_EQ(GetRecordItemOffset(item, segment, n[i]), GetRecordItemOffset(segment, n[i], &memo, &steps)) << i;
    // One step per record shows that the memo is used: each call adds a single record to the sum
    // before it. Counting each offset from its start would make the total grow with the square of
    // the number of records.
    EXPECT_EQ(n.size() - from, steps);
    // Asked again for a record behind the last one counted, the count walks back to the list's start.
    EXPECT_EQ(GetRecordItemOffset(item, segment, n[from + 1]), GetRecordItemOffset(segment, n[from + 1], &memo, &steps));
  }
  // A memo counted in another segment is not taken.
  RecordOffsetMemo memo{};
  uint64_t steps = 0;
  // Fills the memo with a sum taken over the whole list. Adding node 501 to it for the second
  // segment would wrongly include the first instance, so the memo has to be tied to the segment it
  // was counted in.
  GetRecordItemOffset(nullptr, n[500], &memo, &steps);
  EXPECT_EQ(GetRecordItemOffset(item, s[1], n[501]), GetRecordItemOffset(s[1], n[501], &memo, &steps));
}

// A walk back that reaches the start of the walk before it takes that walk's answer; one that does
// not reach it walks on.
TEST_F(RecordListTest, WalksBackRememberTheirLastWalk) {
  const auto n = TwoParagraphsOfEmptyRuns();
  ASSERT_EQ(202u, n.size());
  // The walk goes on while this holds, so it stops at the nearest record that is not a text run,
  // which may be the starting record itself.
  auto text = [](const CDRecordNode* node) { return node->Signature == kSigTextRun; };
  RecordWalkMemo memo{};
  uint64_t steps = 0;
  for (size_t i = 1; i < n.size(); ++i) {
    const CDRecordNode* expected = i < 101 ? n[0] : n[101];
    ASSERT_EQ(expected, WalkBackWhile(n[i], text, &memo, &steps)) << i;
  }
  // 201 walks take 202 steps. The first, from node 1, looks at nodes 1 and 0; each later one looks
  // at its own record and then either stops there or meets the start of the walk before it.
  EXPECT_EQ(n.size(), steps);
  // A condition that never fails runs off the front of the list, which gives null. It costs one
  // step, since node 0 has nothing before it.
  EXPECT_EQ(nullptr, WalkBackWhile(n[0], [](const CDRecordNode*) { return true; }, &memo, &steps));
  EXPECT_EQ(n.size() + 1, steps);
}

// A walk forward from inside the stretch the walk before it passed takes that walk's answer; the
// walks from one record after another visit each record a bounded number of times.
TEST_F(RecordListTest, WalksForwardRememberTheStretchTheyPassed) {
  const auto n = TwoParagraphsOfEmptyRuns();
  ASSERT_EQ(202u, n.size());
  auto text = [](const CDRecordNode* node) { return node->Signature == kSigTextRun; };
  RecordWalkMemo memo{};
  uint64_t steps = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    // Node 0 is a paragraph and stops its own walk. Walks from 1 to 101 end at the second
    // paragraph, and those from 102 on run off the end of the list, which gives null.
    const CDRecordNode* expected = i == 0 ? n[0] : i <= 101 ? n[101] : nullptr;
    ASSERT_EQ(expected, WalkForwardWhile(n[i], text, &memo, &steps)) << i;
  }
  // The bound is 606 steps. Without the memo, the same walks would look at more than ten thousand
  // records, since each would cross the rest of its paragraph again.
  EXPECT_LE(steps, 3 * n.size());
  // A walk from before the stretch walks on.
  EXPECT_EQ(n[101], WalkForwardWhile(n[50], text, &memo, &steps));
}

TEST_F(RecordListTest, InsertAfterAndInlineNodes) {
  CDRecordNode a, b, c;
  a.InsertAfter(&c);
  // Inserting behind the same node again puts b between a and c, so four links have to change.
  a.InsertAfter(&b);
  EXPECT_EQ(&b, a.Next);
  EXPECT_EQ(&c, b.Next);
  EXPECT_EQ(&b, c.Prev);
  EXPECT_EQ(&a, b.Prev);

  alignas(CDRecordNode) uint8_t area[sizeof(CDRecordNode) + 8];
  // Fills the area with a value other than zero, so the check at the end proves that InitInline
  // clears the data bytes itself.
  std::memset(area, 0xEE, sizeof area);
  auto* scratch = new (area) CDRecordNode;
  scratch->Sequence = 4;
  // The data area lies directly behind the node, so whoever calls this must have reserved that
  // room, here 8 bytes. The sequence number is raised from the one already there, 4 to 5, which
  // lets one scratch node be reused for record after record.
  scratch->InitInline(0x0081, 2, 8);
  EXPECT_EQ(5, scratch->Sequence);
  EXPECT_EQ(0x0081, scratch->Signature);
  EXPECT_EQ(2u, scratch->Length);
  EXPECT_EQ(kNodeOwnsData, scratch->Flags);
  EXPECT_EQ(area + sizeof(CDRecordNode), scratch->Data);
  EXPECT_EQ(Bytes(8, 0), Bytes(scratch->Data, scratch->Data + 8));
}

// ---------------------------------------------------------------------------------------------
// Writing back

class WriteBackTest : public RecordListTest {
 protected:
  // Loads the records as one instance, removes the item, and writes the list back.
  RTStatus LoadAndWrite(const Records& r) {
    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a status.
    EXPECT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
    EXPECT_NE(nullptr, Load());
    // The list holds its own copies of the records, so it survives the removal of the item it came
    // from. It also keeps the note and the item name, which is all WriteCDRecordList has to go by.
    plat::ItemDelete(note, kBody);
    return WriteCDRecordList(list);
  }
};

Records SixtyThousandBytes() {
  Records r;
  for (int i = 0; i < 60; ++i) r.Text(std::string(992, static_cast<char>('a' + i % 26)));  // 1,000 bytes each
  return r;
}

TEST_F(WriteBackTest, SixtyThousandBytesBecomeTwoInstances) {
  const Records r = SixtyThousandBytes();
  ASSERT_EQ(60000u, r.Size());
  ASSERT_EQ(kRTOk, LoadAndWrite(r));
  const auto values = testsupport::InstanceValues(note, kBody);
  ASSERT_EQ(2u, values.size());
  EXPECT_EQ(2u + 49 * 1000, values[0].size());  // one more record would pass 49,022 bytes
  EXPECT_EQ(2u + 11 * 1000, values[1].size());
  EXPECT_EQ(r.Instances(), values);
}

TEST_F(WriteBackTest, OddLengthRecordsAreWrittenWithTheirPadding) {
  Records r;
  // The records take 7 and 11 bytes, stored as 8 and 12. Writing only Length bytes would shift
  // each record behind an odd one.
  r.Byte(0x50, {1, 2, 3, 4, 5}).Text("odd").Par();
  ASSERT_EQ(kRTOk, LoadAndWrite(r));
  EXPECT_EQ(r.Instances(), testsupport::InstanceValues(note, kBody));
}

TEST_F(WriteBackTest, AnEmptyListWritesNothing) {
  Records none;
  EXPECT_EQ(kRTOk, LoadAndWrite(none));
  // Not even an instance with a bare data-type word is left behind.
  EXPECT_FALSE(plat::ItemIsPresent(note, kBody));
}

TEST_F(WriteBackTest, AFailingAppendStopsAndTakesBackWhatWasWritten) {
  // The records fill two instances. With 1 nothing has been written when the append fails; with 2
  // the first instance is already in the note and has to be removed again, so that no half-written
  // item remains.
  for (unsigned nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    plat::ItemDelete(note, kBody);
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, SixtyThousandBytes()));
    ASSERT_NE(nullptr, Load());
    plat::ItemDelete(note, kBody);
    plat::FailNth(plat::FaultPoint::ItemAppend, nth);
    EXPECT_EQ(plat::kErrInjected, WriteCDRecordList(list));
    EXPECT_FALSE(plat::ItemIsPresent(note, kBody));
    EXPECT_EQ(60u, Nodes().size());  // the list is untouched
    plat::ClearFaults();
  }
}

TEST_F(WriteBackTest, AListWithoutNoteOrNameIsRefused) {
  CDRecordList_Info empty;
  EXPECT_EQ(kRTBadArgument, WriteCDRecordList(&empty));
  EXPECT_EQ(kRTBadArgument, WriteCDRecordList(nullptr));
}

TEST_F(WriteBackTest, TheWriteBufferFailingIsReported) {
  Records r;
  r.Text("a");
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load());
  // Set after the load, so that the allocation it fails is the one made by the write.
  plat::FailNth(plat::FaultPoint::MemAllocate, 1);
  EXPECT_EQ(plat::kErrNoMemory, WriteCDRecordList(list));
}

// ---------------------------------------------------------------------------------------------
// Output segments

TEST_F(RecordListTest, OutputSegmentsChainWithTheirSequences) {
  // The output list takes its note from the item, as the check on its Note shows.
  item->NoteHandle = note;
  auto stream = std::make_unique<OutputStream_Info>();
  *stream = OutputStream_Info{};
  stream->Session = session.get();
  stream->Item = item;
  ASSERT_EQ(kRTOk, OpenOutputSegment(stream.get()));
  // The first open creates the output list and hangs it on the item's state, so it outlives the
  // stream and the local objects of this test.
  CDRecordList_Info* out = item->State->OutputList;
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(1u, out->IsOutputList);
  EXPECT_EQ(note, out->Note);
  EXPECT_EQ(kOutputSegmentCapacity, stream->SegmentCapacity);
  EXPECT_EQ(stream->SegmentStart, stream->SegmentCursor);
  EXPECT_EQ(out->ValueCopy, stream->SegmentStart);
  EXPECT_EQ(kOutputSegmentCapacity, out->ValueLength);
  CDSegment_Info* first = out->FirstSegment;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(1, first->FirstSequence);
  EXPECT_EQ(1, first->LastSequence);
  // An open segment has the full capacity as its length; closing it cuts the length down to the
  // bytes between SegmentStart and the cursor, 100 below.
  EXPECT_EQ(kOutputSegmentCapacity, first->Length);

  // Pretend three records went out.
  CDRecordNode last;
  // Closing reads the last sequence from the list's last node, and the next open continues from
  // it: 3 here, so the second segment starts at 4.
  last.Sequence = 3;
  out->LastNode = &last;
  stream->SegmentCursor += 100;
  ASSERT_EQ(kRTOk, CloseOutputSegment(stream.get()));
  EXPECT_EQ(100u, first->Length);
  EXPECT_EQ(3, first->LastSequence);

  ASSERT_EQ(kRTOk, OpenOutputSegment(stream.get()));
  CDSegment_Info* second = first->Next;
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(1, second->Instance);
  EXPECT_EQ(4, second->FirstSequence);
  EXPECT_EQ(4, second->LastSequence);
  EXPECT_EQ(second->Start, stream->SegmentStart);
  // The node is a local variable and the list lives on with the item, so the link must be cut
  // before the test ends.
  out->LastNode = nullptr;

  testsupport::LogCapture log;
  plat::FailNth(plat::FaultPoint::PoolMemAllocate, 1);
  EXPECT_EQ(kRTNoMemory, OpenOutputSegment(stream.get()));
  EXPECT_FALSE(log.Lines().empty());
  // The item lets go of the note before TearDown closes it, since the item itself is deleted later
  // with the session.
  item->NoteHandle = 0;
}

TEST_F(RecordListTest, AWalkContextOpensItsStreamsFirstSegment) {
  static_assert(offsetof(AlterContext_Info, writer) == sizeof(void*), "the stream follows the session");
  auto context = std::make_unique<AlterContext_Info>();
  *context = AlterContext_Info{};
  context->session = session.get();
  context->writer.Session = session.get();
  context->writer.Item = item;
  ASSERT_EQ(kRTOk, OpenOutputSegment(&context->writer));
  EXPECT_NE(nullptr, context->writer.SegmentStart);
  EXPECT_EQ(0u, context->writer.OutputTableDepth);
  EXPECT_EQ(item->State->OutputList->ValueCopy, context->writer.SegmentStart);
}

TEST_F(RecordListTest, BuildingInstancesStopsAtTheSinksFailure) {
  Records r;
  for (int i = 0; i < 60; ++i) r.Text(std::string(992, 'q'));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  ASSERT_NE(nullptr, Load());
  struct Sink {
    int calls = 0;
    static RTStatus Take(const uint8_t*, uint32_t, void* context) {
      // Accepts the first instance and refuses the second. The 60,000 bytes make just two, and the
      // status 77 has to come back unchanged.
      return ++static_cast<Sink*>(context)->calls == 1 ? kRTOk : RTStatus{77};
    }
  } sink;
  EXPECT_EQ(77, BuildCDRecordInstances(list, &Sink::Take, &sink));
  EXPECT_EQ(2, sink.calls);
}

TEST_F(RecordListTest, FreeOutputHandlesFreesFromTheGivenIndex) {
  auto stream = std::make_unique<OutputStream_Info>();
  *stream = OutputStream_Info{};
  const size_t before = plat::MemLiveCount(plat::MemFamily::Block);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 16,
                                           &stream->SavedOutputHandles[i]));
  stream->SavedOutputCount = 3;
  ASSERT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 16, &stream->MainOutputHandle));
  ASSERT_NE(nullptr, plat::MemLock(plat::MemFamily::Block, stream->MainOutputHandle));
  // Remembered because index 0 lies below the index passed to the call, so this handle is left
  // alone and the test has to free it.
  const plat::MemHandle kept = stream->SavedOutputHandles[0];
  EXPECT_EQ(kRTOk, FreeOutputHandles(stream.get(), 1));
  // The count drops to 0 and not to 1, although the handle at index 0 is still alive. The caller
  // must therefore keep track of the handles below the index. The main handle is freed even while
  // it is locked.
  EXPECT_EQ(0, stream->SavedOutputCount);
  EXPECT_EQ(0u, stream->MainOutputHandle);
  EXPECT_EQ(kept, stream->SavedOutputHandles[0]);
  EXPECT_EQ(before + 1, plat::MemLiveCount(plat::MemFamily::Block));
  plat::MemFree(plat::MemFamily::Block, kept);
}

// The loader takes its nodes, records and extra blocks from the list's arena: loading thousands of
// records asks the heap for a handful of blocks, not for two per record, and freeing the list gives
// them back.
TEST_F(RecordListTest, LoadingAsksTheHeapForAFewBlocksNotOnePerRecord) {
  Records body;
  for (int i = 0; i < 3000; ++i) body.Text("word").Par();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, kBody, body));
  // The 17th heap allocation from now on fails: the load must not reach it.
  plat::FailNth(plat::FaultPoint::HeapAllocate, 17);
  // The result is not checked until the fault has been cleared, so a failed check cannot leave the
  // fault set.
  Load();
  // A fault that is still pending was never hit, so the load made at most 16 heap allocations for
  // its 6,000 records.
  const bool reached = !plat::FaultPending(plat::FaultPoint::HeapAllocate);
  plat::ClearFaults();
  EXPECT_FALSE(reached);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(kRTOk, status);
  EXPECT_EQ(6000u, Nodes().size());
  EXPECT_GT(list->Records.BlockCount, 0u);
  EXPECT_LE(list->Records.BlockCount, 16u);
  for (const CDRecordNode* n : Nodes()) EXPECT_EQ(kNodeInArena, n->Flags);
  FreeCDRecordNodes(session.get(), list);
  EXPECT_EQ(0u, list->Records.BlockCount);
  EXPECT_EQ(nullptr, list->FirstNode);
}

}  // namespace

namespace {

// The stored value of the first item of the name, data-type word first.
const uint8_t* StoredValue(plat::NoteHandle note, const char* name, size_t* length) {
  // Unlocks the value before returning, so that the lock found by the caller later is the list's
  // and not one left from here. The caller uses the pointer for comparing addresses. Gives null
  // and leaves the length unset when there is no such item.
  plat::ItemInfo info{};
  if (plat::ItemInfoFirst(note, name, &info) != plat::kOK) return nullptr;
  const uint8_t* value = plat::LockValue(info.Value);
  plat::UnlockValue(info.Value);
  *length = info.ValueLength;
  return value;
}

}  // namespace

TEST_F(RecordListTest, ABorrowingLoadPointsIntoTheStoredValueWhichStaysLockedUntilTheListIsFreed) {
  Records r;
  r.PabDef(1).PabRef(1).Text("one").Par().Text("four");  // "one" is odd: its pad byte is stored as zero
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstance(note, kBody, r));
  size_t valueLength = 0;
  const uint8_t* value = StoredValue(note, kBody, &valueLength);
  ASSERT_NE(nullptr, value);

  // This switch on the item's state makes the loader point nodes at the stored bytes and not copy
  // them.
  item->State->BorrowStoredRecords = 1;
  ASSERT_NE(nullptr, Load());
  EXPECT_EQ(kRTOk, status);
  const auto nodes = Nodes();
  ASSERT_EQ(5u, nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(kNodeInArena | kNodeBorrowed, nodes[i]->Flags) << i;
    // Both ends of each record must lie within the value; together with the flag this proves that
    // nothing was copied.
    EXPECT_TRUE(nodes[i]->Data >= value && nodes[i]->Data + nodes[i]->Length <= value + valueLength) << i;
    EXPECT_EQ(r.RecordBytes(i), DataOf(nodes[i])) << i;
  }
  // Node 2 is the 11-byte text run "one". The byte behind an odd record has to read as zero for
  // borrowed records as it does for copied ones.
  EXPECT_EQ(0, nodes[2]->Data[nodes[2]->Length]);
  // Nothing replaces the value under the list: the delete is refused, not left to dangle.
  EXPECT_EQ(plat::kErrLocked, plat::ItemDelete(note, kBody));
  FreeList();
  EXPECT_TRUE(PoolAllFree());
  EXPECT_EQ(plat::kOK, plat::ItemDelete(note, kBody));
}

TEST_F(RecordListTest, ABorrowingLoadCopiesAnOddRecordWhosePadByteIsMissingOrNotZero) {
  Records text;
  text.Text("one");  // 11 bytes
  const Bytes record = text.RecordBytes(0);
  ASSERT_EQ(11u, record.size());
  struct Case {
    const char* Name;
    Bytes Value;  // the instance without its data-type word
    size_t Nodes;
  };
  // Builds the second case: 11 record bytes, a pad byte of 0x7F at index 11, and a paragraph from
  // offset 12.
  Bytes padded = record;
  padded.push_back(0x7F);  // a pad byte that is not zero
  Records paragraph;
  paragraph.Par();
  const Bytes par = paragraph.RecordBytes(0);
  padded.insert(padded.end(), par.begin(), par.end());  // and a paragraph behind it
  const Case cases[] = {{"no pad byte at the value's end", record, 1}, {"a pad byte that is not zero", padded, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::ItemDelete(note, kBody);
    ASSERT_EQ(plat::kOK, plat::ItemAppend(note, 0, kBody, plat::kTypeRichText, c.Value.data(),
                                          static_cast<uint32_t>(c.Value.size())));
    item->State->BorrowStoredRecords = 1;
    ASSERT_NE(nullptr, Load());
    const auto nodes = Nodes();
    ASSERT_EQ(c.Nodes, nodes.size());
    EXPECT_EQ(kNodeInArena, nodes[0]->Flags);
    EXPECT_EQ(record, DataOf(nodes[0]));
    // Pointing at the stored bytes would give no byte at all here in the first case and 0x7F in
    // the second, so the loader copies the record and adds the zero.
    EXPECT_EQ(0, nodes[0]->Data[11]);
    // The choice is made for each record: the paragraph has an even length, needs no pad byte, and
    // is still borrowed although the record before it was copied.
    if (c.Nodes == 2) {
      EXPECT_EQ(kNodeInArena | kNodeBorrowed, nodes[1]->Flags);
      EXPECT_EQ(par, DataOf(nodes[1]));
    }
    // Has to come before the next turn's delete, which would be refused while the list keeps the
    // value locked.
    FreeList();
  }
}

// A list read in steps copies each record straight from the stored value, which it holds locked only
// while it reads that value: a value it has read, and every value once the list is freed, may be
// replaced, and the list keeps its records.
TEST_F(RecordListTest, AListReadInStepsLocksOnlyTheValueItIsReading) {
  Records r;
  r.PabDef(1).PabRef(1);
  for (int i = 0; i < 600; ++i) r.Text("run " + std::to_string(i));
  r.Par();
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, kBody, r, 2000));
  ASSERT_GE(testsupport::InstanceValues(note, kBody).size(), 3u);
  char name[] = "Body";
  // The stepwise loader is given only the item, so the note and the name must be set on it first.
  item->NoteHandle = note;
  item->ItemName = name;
  // Follows the Next links directly, so it returns what has been read so far.
  auto records = [](CDRecordList_Info* read) {
    std::vector<Bytes> out;
    for (CDRecordNode* n = read->FirstNode; n != nullptr; n = n->Next) out.emplace_back(n->Data, n->Data + n->Length);
    return out;
  };
  std::vector<Bytes> expected;
  for (size_t i = 0; i < r.Count(); ++i) expected.push_back(r.RecordBytes(i));

  // Freed while it is still reading: nothing stays locked.
  list = LoadCDRecordListInSteps(item, 1, &status);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(kRTOk, status);
  ASSERT_TRUE(RecordsPending(list));
  // Only part of the item has been read, and the value being read is locked, so the delete that
  // follows is refused.
  EXPECT_LT(records(list).size(), expected.size());
  EXPECT_EQ(plat::kErrLocked, plat::ItemDelete(note, kBody));
  FreeList();
  EXPECT_TRUE(PoolAllFree());

  // Read on to the end: the records are the whole item's, each the list's own copy, and no value is
  // locked any more.
  list = LoadCDRecordListInSteps(item, 1, &status);
  ASSERT_NE(nullptr, list);
  // The largest possible amount asks for all that is left in one call.
  EXPECT_EQ(kRTOk, LoadMoreRecords(list, UINT32_MAX));
  EXPECT_FALSE(RecordsPending(list));
  for (CDRecordNode* n = list->FirstNode; n != nullptr; n = n->Next) EXPECT_EQ(0u, n->Flags & kNodeBorrowed);
  EXPECT_EQ(plat::kOK, plat::ItemDelete(note, kBody));
  // Compared after the item has been deleted, so a node that still pointed into a stored value
  // could not pass unnoticed as a copy.
  EXPECT_EQ(expected, records(list));
  FreeList();
  EXPECT_TRUE(PoolAllFree());
  // The name is a local array and the item outlives this test, so both fields are cleared before
  // it returns.
  item->NoteHandle = 0;
  item->ItemName = nullptr;
}
