// Chunk calls through the exported classes, each case as a caller meets it: on the sample bodies and
// on small bodies built for the one rule they show (what a change may touch, the paragraph around a
// table, the ID of a container, rows behind Everything, a row merge, the paragraph ids of an item).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/alterrichtext.h"
#include "objects/cdfile.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/editorbodies.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;
using Rec = testsupport::StoredRecord;

constexpr const char* kPath = "chunkcases/doc.nsf";

class ChunkCasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
  }
  void TearDown() override {
    session.reset();
    for (plat::NoteHandle n : notes) plat::NoteClose(n);
    db.reset();
    testsupport::ResetPlatform();
  }
  // A note whose Body is the sample, and its item.
  TavloRTItem* Sample(const char* name) {
    const plat::NoteHandle note = db->Open(db->AddDocument());
    notes.push_back(note);
    const std::string path = std::string(TAVLO_SAMPLES_DIR) + "/" + name;
    EXPECT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), note, "Body", nullptr)) << path;
    return Connect(note);
  }
  TavloRTItem* Body(const Records& records, plat::NoteId* id = nullptr) {
    const plat::NoteId added =
        db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", records); });
    if (id != nullptr) *id = added;
    const plat::NoteHandle note = db->Open(added);
    notes.push_back(note);
    return Connect(note);
  }
  TavloRTItem* Connect(plat::NoteHandle note) {
    auto* item = new TavloRTItem(session.get());
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
    return item;
  }
  std::vector<Rec> Stored() { return testsupport::StoredRecords(notes.back(), "Body"); }
  static std::string Text(TavloRTItem* item, const char* definition) {
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
    char text[2048];
    const uint16_t n = chunk->GetText(definition, text, sizeof text, 1, "|");
    return std::string(text, n);
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  std::vector<plat::NoteHandle> notes;
};

std::vector<std::vector<uint8_t>> Bytes(const std::vector<Rec>& records) {
  std::vector<std::vector<uint8_t>> out;
  for (const Rec& r : records) out.push_back(r.Bytes);
  return out;
}

// The text records and their texts, in order.
std::vector<std::string> Runs(const std::vector<Rec>& records) {
  std::vector<std::string> out;
  for (const Rec& r : records)
    if (r.Signature == 0xFF85 && r.Bytes.size() >= 8) out.emplace_back(r.Bytes.begin() + 8, r.Bytes.end());
  return out;
}

// "Paragraph 3" of tables.cd only stands around table 1 and has no reference of its own: a paragraph
// change gives it none, which would open a block of the new look around the table (a found fault:
// the table was written in a right-aligned block).
TEST_F(ChunkCasesTest, TheParagraphAroundATableLeavesTheTableAsItWas) {
  TavloRTItem* item = Sample("tables.cd");
  const std::vector<Rec> before = Stored();
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Paragraph 3"));
  ASSERT_EQ(1, chunk->Exists());
  EXPECT_EQ(kRTOk, chunk->ChangeParagraph("Justify=Right", "", 0));
  ASSERT_EQ(kRTOk, item->Save());
  EXPECT_EQ(Bytes(before), Bytes(Stored()));
}

// The paragraph around a table may carry a reference of its own (the editor writes one in front of
// the table's head): it shows nothing but the table all the same, so a change of it leaves the
// reference, and with it the table and its paragraphs, as they were (a found fault: it took a changed
// definition, and cells without a reference of their own took the new look too). A range with the
// paragraph before it changes that one alone.
TEST_F(ChunkCasesTest, TheParagraphAroundATableWithItsOwnReferenceLeavesTheTableAsItWas) {
  const auto body = [](bool cellsHaveReferences, bool tableId) {
    Records r;
    r.PabDef(1).PabDef(testsupport::PabSpec{.Id = 2, .Justify = 3}).PabRef(1).Text("before");
    r.Par().PabRef(2);
    if (tableId) r.HtmlAttributes({.Id = "prices"});
    r.TableBegin().Cell(0, 0);
    if (cellsHaveReferences) r.PabRef(1);
    r.Text("A").Par();
    if (cellsHaveReferences) r.PabRef(1);
    r.Text("B").Cell(0, 1);
    if (cellsHaveReferences) r.PabRef(1);
    r.Text("C").TableEnd();
    r.Par().PabRef(1).Text("after");
    return r;
  };
  for (const bool cellsHaveReferences : {true, false})
    for (const bool tableId : {false, true}) {
      SCOPED_TRACE(cellsHaveReferences ? "cells with references" : "cells without");
      SCOPED_TRACE(tableId ? "table with an ID" : "table without");
      TavloRTItem* item = Body(body(cellsHaveReferences, tableId));
      const std::vector<Rec> before = Stored();
      std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Paragraph 2"));
      ASSERT_EQ(1, chunk->Exists());
      EXPECT_EQ(kRTOk, chunk->ChangeParagraph("Justify=Right", "", 0));
      ASSERT_EQ(kRTOk, item->Save());
      EXPECT_EQ(Bytes(before), Bytes(Stored()));

      // With the paragraph before it: that one takes a new definition; from the paragraph around the
      // table on, every record is as it was.
      item = Body(body(cellsHaveReferences, tableId));
      std::unique_ptr<TavloRTChunk> range(item->DefineChunk("Paragraph 1-2"));
      EXPECT_EQ(kRTOk, range->ChangeParagraph("Justify=Right", "", 0));
      ASSERT_EQ(kRTOk, item->Save());
      const std::vector<Rec> after = Stored();
      const auto fromAround = [](const std::vector<Rec>& records) {
        size_t at = 0;
        while (at < records.size() && records[at].Signature != 0x0081) ++at;
        return std::vector<Rec>(records.begin() + static_cast<std::ptrdiff_t>(at), records.end());
      };
      EXPECT_EQ(Bytes(fromAround(before)), Bytes(fromAround(after)));
      EXPECT_NE(Bytes(before), Bytes(after));
    }
}

// A cell's paragraph that the editor carried over a cut of the item's values (a large paragraph:
// between its marks a paragraph record and a reference behind the picture) stays one paragraph when
// a change elsewhere writes the body again (a found fault: its line break became a paragraph of its
// own, one more empty centred line in every such cell).
TEST_F(ChunkCasesTest, AChangeElsewhereLeavesALargeParagraphInACellOneParagraph) {
  const struct {
    const char* Definition;
    const char* Method;
  } cases[] = {{"Paragraph 1", "ChangeFont"}, {"Paragraph 1", "ChangeParagraph"}, {"Paragraph 1", "Remove"},
               {"Inside Paragraph 4", "Remove"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + " " + c.Method);
    TavloRTItem* item = Body(editorbodies::PicturesWithLineBreaksInCells());
    std::unique_ptr<TavloRTChunk> all(item->DefineChunk("Everything"));
    const int16_t paragraphs = all->GetCount("Paragraph");
    ASSERT_EQ(7, paragraphs);
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    const std::string method = c.Method;
    const RTStatus status = method == "ChangeFont"        ? chunk->ChangeFont("+Bold", "", 0)
                            : method == "ChangeParagraph" ? chunk->ChangeParagraph("Justify=Right", "", 0)
                                                          : chunk->Remove();
    ASSERT_EQ(kRTOk, status);
    ASSERT_EQ(kRTOk, item->Save());
    std::unique_ptr<TavloRTChunk> again(item->DefineChunk("Everything"));
    EXPECT_EQ(method == "Remove" && std::string(c.Definition) == "Paragraph 1" ? 6 : 7, again->GetCount("Paragraph"));
    // The cell's line break and caption, runs joined by "|" (taken by the removal of its inside).
    EXPECT_EQ(std::string(c.Definition) == "Inside Paragraph 4" ? "" : "\n|room 2", Text(item, "Table 1; Row 1; Column 2"));
  }
}

// Everything after a clause is that clause's instance, a table too, so a row behind it is looked for
// in the table; a chunk of rows counted in rows (of columns in columns) answers how many it holds.
TEST_F(ChunkCasesTest, RowsBehindEverythingAndCountsOfRowsInRows) {
  TavloRTItem* item = Sample("tables.cd");
  EXPECT_EQ("Weekday|Hours", Text(item, "Table 2; Row 1"));
  EXPECT_EQ(Text(item, "Table 2; Row 1"), Text(item, "Table 2; Everything; Row 1"));
  EXPECT_EQ(Text(item, "Table 1; Row 2; Column 3"), Text(item, "Table 1; Everything; Row 2; Column 3"));
  struct Count {
    const char* Definition;
    const char* Kind;
    int16_t Answer;
  };
  const Count counts[] = {{"Table 1; Row 1-2", "Row", 2},     {"Table 1; Row *", "Row", 5},
                          {"Table 1; Column 2", "Column", 1}, {"Table 1; Column *", "Column", 3},
                          {"Table 1; Row 1-2", "Column", 6}};
  for (const Count& c : counts) {
    SCOPED_TRACE(c.Definition);
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(c.Answer, chunk->GetCount(c.Kind));
  }
}

// A row that a row merge crosses is no model for a new row: the call fails as before (257, error
// 20017) and now says why, and the body stays as it was.
TEST_F(ChunkCasesTest, AppendRowOnARowAMergeCrossesSaysWhy) {
  for (uint16_t row : {2, 3}) {
    SCOPED_TRACE(row);
    TavloRTItem* item = Sample("tables.cd");
    const std::vector<Rec> before = Stored();
    testsupport::MessageCapture messages;
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Table 3"));
    const char* texts[] = {"a", "b", "c"};
    EXPECT_EQ(kRTErrorNumberSet, chunk->AppendRow(0, row, texts, 3));
    EXPECT_EQ(kChunkErrorArgument, chunk->ErrorNumber);
    ASSERT_EQ(1u, messages.Messages().size());
    EXPECT_NE(std::string::npos, messages.Messages()[0].find("row merge")) << messages.Messages()[0];
    EXPECT_EQ(Bytes(before), Bytes(Stored()));
  }
}

// The words of a row merge come from where the row copy refuses the merge: another refusal that
// sets the same error number (20017) gets none of them.
RTStatus RefuseTheRowWithoutAMerge(TavloRTChunk* chunk, uint32_t note, const char* itemName, RTAction code,
                                   uint16_t n1, uint16_t n2, uint16_t n3, uint16_t n4, const char* text1,
                                   const char* text2, const char* definition, chunkdef_info* extra,
                                   TavloRTChunk* second) {
  if (code == kActionAppendRow) {
    chunk->ErrorNumber = kChunkErrorArgument;
    return kRTErrorNumberSet;
  }
  return AlterRichTextInternal(chunk, note, itemName, code, n1, n2, n3, n4, text1, text2, definition, extra, second);
}

TEST_F(ChunkCasesTest, AnotherRefusalOfAppendRowHasNoWordsOfARowMerge) {
  TavloRTItem* item = Sample("tables.cd");
  testsupport::MessageCapture messages;
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Table 3"));
  const char* texts[] = {"a", "b", "c"};
  SetAlterRichTextEntry(RefuseTheRowWithoutAMerge);
  const RTStatus status = chunk->AppendRow(0, 1, texts, 3);
  SetAlterRichTextEntry(nullptr);
  EXPECT_EQ(kRTErrorNumberSet, status);
  EXPECT_EQ(kChunkErrorArgument, chunk->ErrorNumber);
  for (const std::string& message : messages.Messages())
    EXPECT_EQ(std::string::npos, message.find("row merge")) << message;
}

// A container's own ID stands in its frame; the IDs of the paragraphs and tables it holds are theirs
// (a found fault: "Section ID 'x'" took the section that held a paragraph with that id, and Remove
// took the whole section).
TEST_F(ChunkCasesTest, AContainerHasNoIdOfWhatItHolds) {
  Records r;
  r.PabDef(1).PabRef(1).Text("before");
  r.Par().PabRef(1).Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0}).HtmlAttributes({.Name = "sec"});
  r.Text("title").Par().PabRef(1).HtmlAttributes({.Id = "inner"}).Text("held paragraph");
  r.Par().PabRef(1).HtmlAttributes({.Id = "tab"}).TableBegin().Cell(0, 0).PabRef(1).Text("cell").TableEnd();
  r.Par().PabRef(1).Text("last of it").Byte(0xAE).End(0x00AE);
  r.Par().PabRef(1).Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0}).Text("second");
  r.Par().PabRef(1).HtmlAttributes({.Id = "deep"}).Text("in the second");
  r.HtmlAttributes({.Id = "own"}).Byte(0xAE).End(0x00AE);
  r.Par().PabRef(1).Text("after");
  TavloRTItem* item = Body(r);
  struct Case {
    const char* Definition;
    int Exists;
  };
  const Case cases[] = {{"Section Name 'sec' 1", 1}, {"Section ID 'inner' 1", 0}, {"Section ID 'tab' 1", 0},
                        {"Section ID 'deep' 1", 0},  {"Section ID 'own' 1", 1},   {"Paragraph ID 'inner' 1", 1},
                        {"Table ID 'tab' 1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(c.Definition));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(c.Exists, chunk->Exists());
  }
  EXPECT_EQ(Text(item, "Section 2"), Text(item, "Section ID 'own' 1"));
  std::unique_ptr<TavloRTChunk> inner(item->DefineChunk("Section ID 'inner' 1"));
  EXPECT_EQ(kRTNotFound, inner->Remove());
}

// A change joins runs of one font only around what it changed: two runs outside it stay two, so that
// "Text k" names the same run after the call (a found fault: a bold second paragraph joined the
// first paragraph's runs, and "Text 2" named another run).
TEST_F(ChunkCasesTest, AChangeJoinsRunsOnlyAroundIt) {
  Records r;
  r.PabDef(1).PabRef(1).Text("one ").Text("two ").Text("three");
  r.Par().PabRef(1).Text("changed");
  r.Par().PabRef(1).Text("four ").Text("five");
  TavloRTItem* item = Body(r);
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Paragraph 2"));
  ASSERT_EQ(kRTOk, chunk->ChangeFont("+Bold", "", 0));
  ASSERT_EQ(kRTOk, item->Save());
  const std::vector<std::string> runs = Runs(Stored());
  EXPECT_EQ((std::vector<std::string>{"one ", "two ", "three", "changed", "four ", "five"}), runs);
  EXPECT_EQ("two ", Text(item, "Text 2"));
}

// A paragraph change gives the paragraphs in force under one definition one changed copy of it: the
// ids of an item (65,535) are not used up one a paragraph (a found fault: "Text *" of some 25,550
// paragraphs failed with 263). Where no id is left at all the call fails with 263 and says so, and the
// body stays as it was.
TEST_F(ChunkCasesTest, AParagraphChangeDoesNotUseAnIdAParagraph) {
  Records r;
  r.PabDef(65520).PabRef(65520).Text("w0");
  for (int i = 1; i < 40; ++i) r.Par().Text("w" + std::to_string(i));
  TavloRTItem* item = Body(r);
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Text *"));
  EXPECT_EQ(kRTOk, chunk->ChangeParagraph("Justify=Right", "", 0));
  ASSERT_EQ(kRTOk, item->Save());
  size_t definitions = 0;
  for (const Rec& rec : Stored()) definitions += rec.Signature == 0xFF82 ? 1 : 0;
  EXPECT_EQ(2u, definitions);

  Records full;
  full.PabDef(65535).PabRef(65535).Text("a").Par().Text("b");
  TavloRTItem* last = Body(full);
  const std::vector<Rec> before = Stored();
  testsupport::MessageCapture messages;
  std::unique_ptr<TavloRTChunk> all(last->DefineChunk("Text *"));
  EXPECT_EQ(kRTNoMemory, all->ChangeParagraph("Justify=Right", "", 0));
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_NE(std::string::npos, messages.Messages()[0].find("65,535")) << messages.Messages()[0];
  EXPECT_EQ(Bytes(before), Bytes(Stored()));
}

// A copy of targets that stood apart keeps their words apart: a paragraph break where a paragraph or
// a cell began between them, a blank where they stood apart in one paragraph (a found fault:
// "bowl.Order", "minutestask").
TEST_F(ChunkCasesTest, ACopyOfSeparateTargetsKeepsTheirWordsApart) {
  Records source;
  source.PabDef(1).PabRef(1).Text("a bowl.").Par().PabRef(1).Text("Order now");
  source.Par().PabRef(1).Text("ten").Text(" and ").Text("minutes");
  source.Par().PabRef(1).TableBegin().Cell(0, 0).PabRef(1).Text("cell").Cell(0, 1).PabRef(1).Text("work");
  source.TableEnd();
  source.Par().PabRef(1).Begin(0xFFAD).Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}).Text("link");
  source.Byte(0xAE).End(0x00AE).Text(" and ").Begin(0xFFAD).Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}).Text("task");
  source.Byte(0xAE).End(0x00AE).Text(" to ").Begin(0xFFAD).Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}).Text(" list");
  source.Byte(0xAE).End(0x00AE);
  struct Case {
    const char* Definition;
    const char* Expected;  // the target's paragraphs after the call, joined by '/'
  };
  const Case cases[] = {
      {"Text 1-2", "Start/a bowl./Order now"},
      {"Paragraph 3; Text 1,3", "Start/ten minutes"},
      {"Text 1-3", "Start/a bowl./Order now/ten"},
      {"Paragraph 3", "Start//ten and minutes"},  // the paragraph's own record comes with it
      {"Table 1; Text *", "Start/cell/work"},
      {"Hotspot *", "Start/link task list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    plat::NoteId sourceId = 0;
    Body(source, &sourceId);
    Records start;
    start.PabDef(1).PabRef(1).Text("Start").Par().PabRef(1);
    TavloRTItem* item = Body(start);
    std::unique_ptr<TavloRTChunk> all(item->DefineChunk("Everything"));
    EXPECT_EQ(kRTOk, all->AppendRTChunk("", kPath, sourceId, "Body", c.Definition, 0));
    std::string paragraphs;
    const int16_t count = all->GetCount("Paragraph");
    for (int16_t k = 1; k <= count; ++k) {
      const std::string definition = "Paragraph " + std::to_string(k);
      std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("Everything"));
      char text[512];
      const uint16_t n = chunk->GetText(definition.c_str(), text, sizeof text, 1, "");
      paragraphs += (k > 1 ? "/" : "") + std::string(text, n);
    }
    EXPECT_EQ(c.Expected, paragraphs);
  }
}

}  // namespace
