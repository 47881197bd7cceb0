// The record dispatcher of the HTML writer: which writer each record reaches, nesting and nested-run
// ends, line breaks between paragraphs, flushing, the status rules, overflow and the nesting limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gen_fixture.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/output.h"
#include "htmlgen/tagstack.h"
#include "store/session.h"
#include "platform/faults.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;
using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// A writer seam that records which writer each record reached and writes a little of its own, so
// that the order of the output shows where each writer ran.

struct Seam {
  // One entry for each writer call, in order: the writer's name, a colon, the signature of the
  // current record in hex, then what the writer adds, as in "Text:FF85/0" or "Graphic:99@1". The
  // signature is read on entry, before the writer moves on.
  Strings calls;
  std::string failWriter;     // the writer that returns failStatus
  RTStatus failStatus = 0;
  std::string headMarker = "[head]";
  bool stuckText = false;     // the text writer leaves CurrentRecord where it is
  // The block the head writer took, kept so that a test can look up its pool block after the run
  // has given it back. It is only compared as an address.
  char* headScratch = nullptr;
  // The context's two layer counters as they stood while the layer writer ran. They are back at 0
  // when the run ends, so a test could not read them afterwards.
  uint16_t layerDepthSeen = 0;
  uint16_t layerRunDepthSeen = 0;
};
// The writers are plain functions without a user pointer, so they reach the running test's seam
// through this global. They use it unchecked: it must be set before the first run and may be
// cleared only when no run can follow.
Seam* gSeam = nullptr;

// Gives the current record's signature as upper-case hex without a prefix, or "0" when the context
// stands behind the last record.
std::string SigOf(const XMLGen_Info* ctx) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%X", ctx->CurrentRecord != nullptr ? ctx->CurrentRecord->Signature : 0u);
  return buf;
}

// Logs the call first and only then looks whether this writer is the one set to fail, so a failing
// writer still shows up in the log. *fail is written only when the answer is true, and the caller
// must then return it at once, before writing output or moving on.
bool Note(const std::string& name, XMLGen_Info* ctx, const std::string& extra, RTStatus* fail) {
  gSeam->calls.push_back(name + ":" + SigOf(ctx) + extra);
  if (gSeam->failWriter == name) {
    *fail = gSeam->failStatus;
    return true;
  }
  return false;
}

// The depth as it appears in the log: At(1) gives "@1".
std::string At(uint16_t depth) { return "@" + std::to_string(depth); }

void MoveOn(XMLGen_Info* ctx) {
  if (ctx->CurrentRecord != nullptr) ctx->CurrentRecord = ctx->CurrentRecord->Next;
}

// Takes a scratch block and does not give it back, which leaves the release to the end of the run.
// The marker goes into the output so that tests can see that the head was written, and before
// what.
RTStatus TestHead(XMLGen_Info* ctx, XMLScratch_Info* scratch) {
  RTStatus st = 0;
  if (Note("Head", ctx, "", &st)) return st;
  gSeam->headScratch = TakeXMLScratch(scratch);
  AppendOutputText(ctx, gSeam->headMarker.c_str());
  return 0;
}

RTStatus TestParagraph(XMLGen_Info* ctx, uint32_t* firstInCell) {
  RTStatus st = 0;
  if (Note("Par", ctx, "", &st)) return st;
  // Clearing the pending break is what makes a paragraph reference swallow it: text, paragraph,
  // reference, text comes out without a line break. Inside a large paragraph the break is left
  // pending.
  if (!ctx->LargeParagraphOpen) ctx->PendingLineBreak = 0;
  *firstInCell = 1;
  MoveOn(ctx);
  return 0;
}

// Only logs and does not move on: the table record it is called for must still be the current one
// when the table writer is called next.
RTStatus TestBreak(XMLGen_Info* ctx, uint32_t firstInCell) {
  RTStatus st = 0;
  if (Note("Break", ctx, "/" + std::to_string(firstInCell), &st)) return st;
  return 0;
}

RTStatus TestText(XMLGen_Info* ctx, uint16_t /*began*/, uint16_t lineBreak) {
  RTStatus st = 0;
  if (Note("Text", ctx, "/" + std::to_string(lineBreak), &st)) return st;
  const CDRecordNode* node = ctx->CurrentRecord;
  std::string text;
  // The text starts after the first 8 bytes of the record's data, and Length counts those 8 too. A
  // record of 8 bytes or fewer therefore gives an empty text instead of a size that wraps below
  // zero.
  if (node->Length > 8) text.assign(reinterpret_cast<const char*>(node->Data) + 8, node->Length - 8);
  if (text.rfind("URL:", 0) == 0) {
    // Opens an automatic link the way the text-run writer does and leaves it open.
    AppendOutputText(ctx, "<a href=\"");
    // Points into the output buffer just behind the opening quote, where the address is written
    // next. Whoever completes the link reads the address back from here, so the pointer holds only
    // as long as the buffer's content stays in place.
    ctx->AutoLinkStart = ctx->OutputCursor;
    text = text.substr(4);
  }
  AppendOutput(ctx, text.data(), text.size());
  // With stuckText the record stays current, which puts the duty to go on to the next record on
  // the dispatcher.
  if (!gSeam->stuckText) MoveOn(ctx);
  return 0;
}

// Both checks answer false for null, so the table writer can ask them about CurrentRecord even
// after a nested run has reached the end of the list.
bool IsCell(const CDRecordNode* n) { return n != nullptr && (n->Signature == 0xA4 || n->Signature == 0xD0); }
bool IsTableEnd(const CDRecordNode* n) { return n != nullptr && (n->Signature == 0xA5 || n->Signature == 0xD1); }

// A small table writer: one level per table, each cell's content through the dispatcher.
RTStatus TestTable(XMLGen_Info* ctx, uint16_t began, uint16_t depth) {
  RTStatus st = 0;
  if (Note("Table", ctx, At(depth), &st)) return st;
  // The dispatcher may call with the pre-table record still current; the table begin is the record
  // behind it.
  if (ctx->CurrentRecord->Signature == 0xFFFB) MoveOn(ctx);
  if (ctx->CurrentRecord == nullptr) return 0;
  // The level is entered after the call is logged and before anything is written, so a refused
  // table leaves an entry in the log but no tag in the output.
  if (EnterTableLevel(ctx) != 0) return kRTNestingError;
  AppendOutputText(ctx, "<table>");
  // Steps over the table begin. A table may also start directly on a cell, and then the cell must
  // stay current, or the loop below would not write its <td>.
  if (!IsCell(ctx->CurrentRecord)) MoveOn(ctx);
  while (ctx->CurrentRecord != nullptr) {
    if (IsTableEnd(ctx->CurrentRecord)) {
      AppendOutputText(ctx, "</table>");
      LeaveTableLevel(ctx);
      MoveOn(ctx);
      return 0;
    }
    if (IsCell(ctx->CurrentRecord)) {
      AppendOutputText(ctx, "<td>");
      MoveOn(ctx);
    }
    // The nested run writes the cell's content and comes back with the next cell or the table end
    // as the current record. For a table of one row and two cells the loop goes round three times:
    // cell, cell, end.
    st = PrXMLStr(ctx, began, depth, 0);
    // The table level is not left on a failure, so TableDepth afterwards tells how many tables
    // were open when the run stopped.
    if (st != 0) return st;
    // The nested run came back at something that is neither a cell nor a table end, for instance
    // at the end of the list. Going round again would start on the same record, so the table is
    // given up without its end tag.
    if (!IsCell(ctx->CurrentRecord) && !IsTableEnd(ctx->CurrentRecord)) return 0;
  }
  return 0;
}

// A hotspot writer: the content through the dispatcher, then past the end record (and an END
// record right after it).
RTStatus TestHotspot(XMLGen_Info* ctx, uint16_t stop, uint16_t depth) {
  RTStatus st = 0;
  if (Note("Hotspot", ctx, At(depth), &st)) return st;
  AppendOutputText(ctx, "<a>");
  MoveOn(ctx);
  st = PrXMLStr(ctx, stop, depth, 0);
  if (st != 0) return st;
  const CDRecordNode* n = ctx->CurrentRecord;
  // The nested run stops on the end record without consuming it, so this writer has to write the
  // end tag and step over it. When the run ended for another reason, the anchor stays without its
  // end tag.
  if (n != nullptr && (n->Signature == 0xAE || n->Signature == 0xAA || n->Signature == 0x7F)) {
    AppendOutputText(ctx, "</a>");
    MoveOn(ctx);
    // This may step over the END record of a group that encloses the hotspot. The dispatcher's run
    // for that group then never sees its end and has to notice by other means that the group is
    // over.
    if (ctx->CurrentRecord != nullptr && ctx->CurrentRecord->Signature == 0xDE) MoveOn(ctx);
  }
  return 0;
}

RTStatus TestLayer(XMLGen_Info* ctx, uint16_t /*stop*/, uint16_t depth) {
  RTStatus st = 0;
  if (Note("Layer", ctx, At(depth), &st)) return st;
  gSeam->layerDepthSeen = ctx->LayerDepth;
  gSeam->layerRunDepthSeen = ctx->LayerRunDepth;
  AppendOutputText(ctx, "<div>");
  // The end tag is only put on the stack, not written: closing the division is left to the
  // dispatcher when it meets the layer's end.
  PushCloseTag(ctx, kMainTagStack, "</div>");
  MoveOn(ctx);
  return 0;
}

RTStatus TestLayout(XMLGen_Info* ctx, uint16_t depth) {
  RTStatus st = 0;
  if (Note("Layout", ctx, At(depth), &st)) return st;
  MoveOn(ctx);
  return 0;
}

// Leaves the current record where it is, as the graphic and the field writer do, so runs over such
// records also rely on the dispatcher stepping on by itself.
RTStatus TestDoclink(XMLGen_Info* ctx, uint16_t /*stop*/, uint16_t depth, uint16_t withIcon, uint32_t* /*out*/) {
  RTStatus st = 0;
  if (Note("Doclink", ctx, At(depth) + "/" + std::to_string(withIcon), &st)) return st;
  return 0;
}

RTStatus TestGraphic(XMLGen_Info* ctx, uint16_t /*stop*/, uint16_t depth) {
  RTStatus st = 0;
  if (Note("Graphic", ctx, At(depth), &st)) return st;
  AppendOutputText(ctx, "<img>");
  return 0;
}

RTStatus TestField(XMLGen_Info* ctx, uint16_t /*stop*/) {
  RTStatus st = 0;
  // The condition is evaluated before either branch, so st already holds the status that Note
  // stored when it is returned.
  return Note("Field", ctx, "", &st) ? st : 0;
}

// Shared body of the writers of which a test only wants to know that they were reached: it logs,
// steps over one record and writes nothing.
RTStatus MovingWriter(const char* name, XMLGen_Info* ctx) {
  RTStatus st = 0;
  if (Note(name, ctx, "", &st)) return st;
  MoveOn(ctx);
  return 0;
}
RTStatus TestPassthru(XMLGen_Info* ctx, uint16_t /*stop*/) { return MovingWriter("Passthru", ctx); }
RTStatus TestRule(XMLGen_Info* ctx) { return MovingWriter("Rule", ctx); }
RTStatus TestAnchor(XMLGen_Info* ctx) { return MovingWriter("Anchor", ctx); }
RTStatus TestSection(XMLGen_Info* ctx) { return MovingWriter("Section", ctx); }

// The entries are matched to the members of XMLWriterSet by position alone, so their order must
// follow that of the struct. The dispatcher is given the address of this table, which therefore
// has to outlive each run.
constexpr XMLWriterSet kTestWriters = {TestHead,    TestParagraph, TestBreak,    TestText,    TestTable,
                                       TestHotspot, TestLayer,     TestLayout,   TestDoclink, TestGraphic,
                                       TestField,   TestPassthru,  TestRule,     TestAnchor,  TestSection};

std::string gEventText;
int gEventCalls = 0;
// Collects the pieces in one string and counts the calls, so that a test can check both the whole
// text and how it was cut. The text is taken by its length and need not end with a null. Answering
// 0 tells the caller that the piece was accepted.
RTStatus CaptureEvent(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  gEventText.append(text, length);
  ++gEventCalls;
  return 0;
}

// Records for the begin of a V4 hotspot (type 11) and its end.
Records& HotspotBegin(Records& r) { return r.Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}); }
Records& HotspotEnd(Records& r) { return r.Byte(0xAE); }
// The third data byte tells the begin (1) from the end (0); both use the same signature.
Records& LargeParagraph(Records& r, bool begin) { return r.Record(0xFF68, {0, 0, static_cast<uint8_t>(begin ? 1 : 0), 0}); }

// ---------------------------------------------------------------------------------------------

class DispatchTest : public gentest::GenerationFixture {
 protected:
  // The seam is in place before the writers are installed, since they use it unchecked. The event
  // text and its counter are globals too and are reset here, or a test would start with the pieces
  // of the one before.
  void SetUp() override {
    GenerationFixture::SetUp();
    seam_ = std::make_unique<Seam>();
    gSeam = seam_.get();
    SetXMLWriters(&kTestWriters);
    db_ = std::make_unique<testsupport::NotesDb>();
    gEventText.clear();
    gEventCalls = 0;
  }
  // The order matters. The process-wide hooks and faults go first, so that nothing reaches the
  // next test; the record list is freed while its session still exists, and the note is closed
  // before its database goes. The base class comes last.
  void TearDown() override {
    SetXMLWriters(nullptr);
    SetActOnTextRaiser(nullptr);
    plat::ClearFaults();
    if (list_ != nullptr) {
      // Frees what the list holds through the session; the list structure itself is a separate
      // allocation and is deleted after it.
      FreeCDRecordList(session.get(), list_);
      delete list_;
      list_ = nullptr;
    }
    if (note_ != 0) plat::NoteClose(note_);
    note_ = 0;
    db_.reset();
    gSeam = nullptr;
    GenerationFixture::TearDown();
  }

  // Loads the records as the item's record list and sets up a context for the whole run.
  XMLGen_Info* Prepare(const Records& r, const char* options = nullptr, const char* mode = nullptr) {
    // To be called once in a test: a second call would overwrite list_ and note_, and TearDown
    // frees only what they hold at the end.
    list_ = LoadBody(db_.get(), r, &note_);
    XMLGen_Info* g = SetupMode(options, mode);
    EXPECT_EQ(0, status);
    WalkOver(g, list_);
    return g;
  }
  // Counts from 0 and gives null for a number past the last record. The list must have been loaded
  // by Prepare.
  CDRecordNode* Node(size_t n) const {
    CDRecordNode* node = list_->FirstNode;
    while (n-- > 0 && node != nullptr) node = node->Next;
    return node;
  }
  // What stands in the buffer up to the cursor. Text that was handed on to the event sink is no
  // longer there, so this is empty after a run that was flushed completely.
  std::string Output() const { return std::string(ctx->OutputBuffer, ctx->OutputCursor); }
  Strings OpenTags() const {
    Strings tags;
    for (const CloseTagNode_Info* e = ctx->OpenTags; e != nullptr; e = e->next) tags.emplace_back(e->closingTag);
    return tags;
  }
  Strings& Calls() { return seam_->calls; }
  // Looks the address up among the session's pool blocks without reading the memory behind it. An
  // address that no block holds answers false, so a wrong pointer fails the check instead of
  // passing as freed.
  bool PoolBlockFree(const void* data) const {
    for (const PoolBlock* b = session->State->PoolList; b != nullptr; b = b->Next)
      if (b->Data == data) return b->IsFree();
    return false;
  }

  std::unique_ptr<Seam> seam_;
  std::unique_ptr<testsupport::NotesDb> db_;
  plat::NoteHandle note_ = 0;
  CDRecordList_Info* list_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Which writer each record reaches

TEST_F(DispatchTest, EachRecordReachesTheWriterOfItsKind) {
  Records r;
  r.PabDef(1).Par().PabRef(1).Text("a").Graphic().Record(0xA6, {1, 0}).Record(0xB7, {0, 0});
  r.Record(0xFF8A).Record(0xFF91).Record(0xFF92).Record(0xFFAC).Record(0xFFC9).Record(0xFFCB);
  r.Record(0xFFCC).Text("raw").Record(0xFFCD).Byte(0x55, {1, 2}).Record(0xFF68, {0, 0, 0, 0});
  HotspotBegin(r).Text("h");
  HotspotEnd(r).Table(1, 1).Text("z");
  Prepare(r);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  // The paragraph definition, the plain paragraph record and the records 0xA6, 0x55, 0xFF68 and
  // 0xFFCD leave no entry of their own. Graphics and document links get the depth of the run
  // itself (0), while layout, hotspot and table get one more.
  EXPECT_EQ((Strings{"Head:FF82", "Par:83", "Text:FF85/0", "Graphic:99@0", "Layout:B7@1", "Field:FF8A",
                     "Doclink:FF91@0/1", "Doclink:FF92@0/1", "Section:FFAC", "Rule:FFC9", "Anchor:FFCB",
                     "Passthru:FFCC", "Text:FF85/0", "Hotspot:FFAD@1", "Text:FF85/0", "Break:A3/1", "Table:A3@1",
                     "Text:FF85/0", "Text:FF85/0"}),
            Calls());
  EXPECT_EQ("[head]a<img>raw<a>h</a><table><td>0,0</table>z", Output());
}

// With the real writers, records whose writers are not built yet leave nothing visible and the run goes
// on to the end; the built writers write the text.
TEST_F(DispatchTest, EveryRunEndsWithTheDefaultWriters) {
  // Null puts the built-in writers back in place of those SetUp installed.
  SetXMLWriters(nullptr);
  Records r;
  r.PabDef(1).PabRef(1).Text("a").Graphic().Record(0xFFCC).Text("raw").Record(0xFFCD);
  HotspotBegin(r).Text("h");
  HotspotEnd(r).Table(2, 2).Begin(0x6C).Byte(0x6C, {0, 0}).Text("in").End(0x6C).Begin(0x1234);
  r.Record(0xB7, {0, 0}).End(0x1234).Record(0xFF91).Record(0xFFAC).Record(0xFFC9).Record(0xFFCB).Record(0xFF8A);
  Prepare(r);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  const std::string out = Output();
  EXPECT_NE(std::string::npos, out.find('a')) << out;
  EXPECT_NE(std::string::npos, out.find('h')) << out;
  EXPECT_EQ(nullptr, ctx->CurrentRecord);
  EXPECT_EQ(0, ctx->LayerDepth);
  EXPECT_EQ(0, ctx->BeginDepth);
}

// If the dispatcher relied on the writer to advance, this run would write "a" without end. It has
// to notice that the record is unchanged and go on, so that each text is written exactly once.
TEST_F(DispatchTest, AWriterThatDoesNotMoveOnIsSteppedOver) {
  seam_->stuckText = true;
  Prepare(Records().Text("a").Text("b"));
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:FF85", "Text:FF85/0", "Text:FF85/0"}), Calls());
  EXPECT_EQ("[head]ab", Output());
}

struct PassthruCase {
  const char* name;
  const char* options;
  Strings calls;
};
// GoogleTest finds this overload through the type's namespace and uses it to name the case in its
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const PassthruCase& c, std::ostream* os) { *os << c.name; }
class PassthruTest : public DispatchTest, public ::testing::WithParamInterface<PassthruCase> {};

TEST_P(PassthruTest, SkipPassthruPassesOnlyTheBeginRecord) {
  const PassthruCase& c = GetParam();
  Prepare(Records().Record(0xFFCC).Text("<b>").Record(0xFFCD), c.options);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  Strings calls = Calls();
  // The head writer's entry comes first in each of these runs and is of no interest here.
  calls.erase(calls.begin());
  EXPECT_EQ(c.calls, calls);
}

// The option takes "yes" in lower case, but the whole value has to match: "Yess" counts as not
// set. With the option on, only the begin record is passed over, and the text behind it still goes
// to the text writer.
INSTANTIATE_TEST_SUITE_P(Cases, PassthruTest,
                         ::testing::Values(PassthruCase{"absent", nullptr, {"Passthru:FFCC", "Text:FF85/0"}},
                                           PassthruCase{"yes", "SkipPassthru=yes", {"Text:FF85/0"}},
                                           PassthruCase{"no", "SkipPassthru=No", {"Passthru:FFCC", "Text:FF85/0"}},
                                           PassthruCase{"other", "SkipPassthru=Yess",
                                                        {"Passthru:FFCC", "Text:FF85/0"}}));

// ---------------------------------------------------------------------------------------------
// Paragraph breaks and text runs

struct BreakCase {
  const char* name;
  const char* mode;
  Records records;
  std::string output;
};
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }
class LineBreakTest : public DispatchTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(LineBreakTest, AParagraphRecordPutsABreakBeforeTheNextText) {
  const BreakCase& c = GetParam();
  Prepare(c.records, nullptr, c.mode);
  // The cell is marked empty beforehand, so that the check at the end can see whether a line break
  // took the mark away.
  ctx->CellEmpty[0] = 1;
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(c.output, Output());
  // The expected flag follows from the expected output: where a break is written the cell no
  // longer counts as empty (0), otherwise the mark set above must still be there (1).
  EXPECT_EQ(c.output.find("<br") == std::string::npos ? 1u : 0u, ctx->CellEmpty[0]);
}

// There are two paragraph records, but only the second has text before it, so the expected output
// holds a single break, between "a" and "b".
Records LargeParagraphRun() {
  Records r;
  LargeParagraph(r, true).Par().PabRef(1).Text("a");
  LargeParagraph(r, false).Par().Text("b");
  return r;
}

// A break is held back until text follows: a paragraph record at the end of the run therefore
// writes none. With a reference in between, the paragraph writer of this test clears the pending
// break.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakTest,
    ::testing::Values(BreakCase{"html", "HTML", Records().Text("a").Par().Text("b"), "[head]a<br>b"},
                      BreakCase{"xhtml", "XHTML", Records().Text("a").Par().Text("b"), "[head]a<br />b"},
                      BreakCase{"reference between", "HTML", Records().Text("a").Par().PabRef(1).Text("b"),
                                "[head]ab"},
                      BreakCase{"large paragraph", "HTML", LargeParagraphRun(), "[head]a<br>b"},
                      BreakCase{"no text after", "HTML", Records().Text("a").Par(), "[head]a"}));

struct EmptyRunCase {
  const char* name;
  Records records;
  Strings texts;
};
void PrintTo(const EmptyRunCase& c, std::ostream* os) { *os << c.name; }
class EmptyRunTest : public DispatchTest, public ::testing::WithParamInterface<EmptyRunCase> {};

TEST_P(EmptyRunTest, AnEmptyRunAfterAReferenceAsksForAnEmptyLine) {
  const EmptyRunCase& c = GetParam();
  Prepare(c.records);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  Strings texts;
  for (const std::string& call : Calls())
    if (call.rfind("Text:", 0) == 0) texts.push_back(call);
  EXPECT_EQ(c.texts, texts);
}

// Builds a reference, an empty text run and then the record that next selects. The values are
// mostly signatures, but 0x9900 is a selector of this function alone, for a picture wrapped in a
// begin and end pair, and 0 adds nothing, which leaves the empty run last.
Records EmptyThen(uint16_t next) {
  Records r;
  r.PabRef(1).Text("");
  if (next == 0xFFAD) HotspotBegin(r);
  if (next == 0xDD) r.Begin(0xFFAD);
  if (next == 0xFF85) r.Text("x");
  if (next == 0x99) r.Graphic();
  if (next == 0x9900) r.Begin(0x99).Graphic().End(0x99);
  return r;
}

// The number after the slash is the line-break argument of the text writer. It is 1 only in the
// first case, for the empty run that stands between a reference and further text.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyRunTest,
    ::testing::Values(EmptyRunCase{"text follows", EmptyThen(0xFF85), {"Text:FF85/1", "Text:FF85/0"}},
                      EmptyRunCase{"layout hotspot follows", EmptyThen(0xFFAD), {"Text:FF85/0"}},
                      EmptyRunCase{"begin of a layout hotspot follows", EmptyThen(0xDD), {"Text:FF85/0"}},
                      // A picture stands on the paragraph's first line: no empty line before it.
                      EmptyRunCase{"picture follows", EmptyThen(0x99), {"Text:FF85/0"}},
                      EmptyRunCase{"begin of a picture follows", EmptyThen(0x9900), {"Text:FF85/0"}},
                      EmptyRunCase{"last record", EmptyThen(0), {"Text:FF85/0"}},
                      EmptyRunCase{"after a paragraph", Records().Par().Text("").Text("x"),
                                   {"Text:FF85/0", "Text:FF85/0"}}));

TEST_F(DispatchTest, PresetModeWritesBracketedMarkupAsItStands) {
  Records r;
  // Text from "[<" to a closing "]" is written without its brackets, and the null byte inside
  // comes out as a space; the explicit length 7 keeps that byte in the string. "[<ab]" is long
  // enough to be taken as markup, but the shorter "[<a]" and the text without a closing bracket go
  // to the text writer unchanged.
  r.Text("[<b>bold</b>]").Text(std::string("[<i>\0x]", 7)).Text("[<ab]").Text("[<a]").Text("[<b>bold</b");
  Prepare(r, "iVornastel=Yes");
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("[head]<b>bold</b><i> x<ab[<a][<b>bold</b", Output());
  EXPECT_EQ((Strings{"Head:FF85", "Text:FF85/0", "Text:FF85/0"}), Calls());
}

TEST_F(DispatchTest, WithoutPresetModeBracketedMarkupGoesToTheTextWriter) {
  Prepare(Records().Text("[<b>bold</b>]"));
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:FF85", "Text:FF85/0"}), Calls());
}

// ---------------------------------------------------------------------------------------------
// Depth 0: head, end of run, finish

TEST_F(DispatchTest, TheEndOfADepthZeroRunClosesEveryTagAndFinishes) {
  Prepare(Records().Text("a"));
  // These tags stand for what earlier writers left open. The end of the run writes them from the
  // last pushed to the first, then the end tags of the enclosing row and table, and the closing
  // text last of all.
  PushCloseTag(ctx.get(), kMainTagStack, "</div>");
  PushCloseTag(ctx.get(), kMainTagStack, "</p>");
  ctx->EnclosingTableOpen = 1;
  ctx->EnclosingRowOpen = 1;
  ctx->ClosingText = "</font>";
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("[head]a</p></div></tr></table></font>", Output());
  EXPECT_EQ(Strings{}, OpenTags());
}

TEST_F(DispatchTest, RenderOnlyClosesTheTagsButDoesNotFinish) {
  Prepare(Records().Text("a"));
  PushCloseTag(ctx.get(), kMainTagStack, "</p>");
  ctx->EnclosingTableOpen = 1;
  ctx->ClosingText = "</font>";
  // The last argument 1 asks for the content only: the stack is emptied, but the enclosing table
  // and the closing text are left to a later call.
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 1));
  EXPECT_EQ("[head]a</p>", Output());
}

TEST_F(DispatchTest, ARunBeyondTheRangeWritesOnlyTheHeadAndTheFinish) {
  Prepare(Records().Text("a").Text("b"));
  ctx->CurrentRecord = Node(1);
  // The range ends before the record at which the run starts, so no record may be written. The run
  // must see this at the start: the range's last record would not come up again by walking
  // forward.
  ctx->RangeEndRecord = Node(0);
  ctx->ClosingText = "</font>";
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("[head]</font>", Output());
  EXPECT_EQ((Strings{"Head:FF85"}), Calls());
}

TEST_F(DispatchTest, TheRangeEndsTheRun) {
  Prepare(Records().Text("a").Text("b").Text("c"));
  // The last record of the range is still written: "b" comes out, and the run stops with the
  // record behind it as the current one.
  ctx->RangeEndRecord = Node(1);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("[head]ab", Output());
  EXPECT_EQ(Node(2), ctx->CurrentRecord);
}

TEST_F(DispatchTest, FinishModeClosesTheEnclosingTableAndAddsTheClosingText) {
  Prepare(Records().Text("a"));
  // The text is copied into the buffer without moving the cursor. That "x" is still there in the
  // result shows that the run continues behind text it finds in the buffer.
  std::strcpy(ctx->OutputBuffer, "x");
  ctx->EnclosingTableOpen = 1;
  ctx->EnclosingRowOpen = 1;
  ctx->ClosingText = "</font>";
  testsupport::LogCapture log;
  plat::SettingsSet("iVornastelDebug", "3");
  // The last argument 2 asks for the finish alone: no head and no record is written, although
  // there is a text record to write.
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 2));
  EXPECT_EQ("x</tr></table></font>", Output());
  EXPECT_EQ(Strings{}, Calls());
  EXPECT_EQ((Strings{"PrXMLStr - IN", "PrXMLStr - Step 2"}), log.Lines());
}

TEST_F(DispatchTest, ARunAtDepthZeroContinuesInsideTheEnclosingTable) {
  Prepare(Records().Text("b"));
  seam_->headMarker = "";
  std::strcpy(ctx->OutputBuffer, "<table><tr><td>a</td></table>");
  // With the enclosing table marked open, the end tag at the end of the buffer is taken back, "b"
  // is written into the still open row, and then row and table are closed. The empty head marker
  // keeps the head from adding text of its own in between.
  ctx->EnclosingTableOpen = 1;
  ctx->EnclosingRowOpen = 1;
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("<table><tr><td>a</td>b</tr></table>", Output());
}

TEST_F(DispatchTest, WithoutAnEnclosingTableTheEndTagStays) {
  Prepare(Records().Text("b"));
  seam_->headMarker = "";
  std::strcpy(ctx->OutputBuffer, "<table></table>");
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("<table></table>b", Output());
}

TEST_F(DispatchTest, TheScratchBlockAndTheClassRulesAreGivenBack) {
  Prepare(Records().Text("a"));
  ctx->PABClassRules[0] = DuplicatePoolText(session.get(), POOL_HERE, "div.pabid1 {} ", 0);
  ctx->PABClassIDs[0] = 1;
  ctx->PABClassCount = 1;
  // Only the fourth slot is filled while the count says 4, so the release also has to pass over
  // three empty slots.
  ctx->BorderClassRules[3] = DuplicatePoolText(session.get(), POOL_HERE, "td.brdr1111 {", 0);
  ctx->BorderClassCount = 4;
  // The addresses are saved now because the run sets the slots to null when it gives the rules
  // back.
  char* pabRule = ctx->PABClassRules[0];
  char* borderRule = ctx->BorderClassRules[3];
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  ASSERT_NE(nullptr, seam_->headScratch);
  EXPECT_TRUE(PoolBlockFree(seam_->headScratch));
  EXPECT_TRUE(PoolBlockFree(pabRule));
  EXPECT_TRUE(PoolBlockFree(borderRule));
  EXPECT_EQ(0, ctx->PABClassCount);
  EXPECT_EQ(0, ctx->BorderClassCount);
  EXPECT_EQ(nullptr, ctx->PABClassRules[0]);
  EXPECT_EQ(nullptr, ctx->BorderClassRules[3]);
}

// Past the context's 1,024 slots the class rules are kept too, and a paragraph finds the first rule
// of its id, in the slots or past them; the run's end gives them all back.
TEST_F(DispatchTest, ClassRulesPastTheSlotsAreKeptAndFoundByID) {
  Prepare(Records().Text("a"));
  constexpr uint16_t kRules = 3000;
  for (uint16_t i = 1; i <= kRules; ++i)
    ASSERT_EQ(kRTOk, KeepClassRule(ctx.get(), i, ("div.pabid" + std::to_string(i) + " {} ").c_str()));
  // A second rule of an id answers nothing: the first stays the id's.
  ASSERT_EQ(kRTOk, KeepClassRule(ctx.get(), 7, "second"));
  // 7 lies within the slots and 2500 past them, so the rule that the first entry wins is tested in
  // both places. The second entries are still stored: 3,002 rules in all, of which 1,978 lie past
  // the 1,024 slots.
  ASSERT_EQ(kRTOk, KeepClassRule(ctx.get(), 2500, "second"));
  EXPECT_EQ(kMaxPABClassRules, ctx->PABClassCount);
  EXPECT_EQ(kRules + 2u - kMaxPABClassRules, ClassRulesPastSlots(ctx.get()));
  // The ids include the last slot and the first one past it, where a look-up that is off by one
  // would find the wrong rule or none.
  for (const uint16_t id : {uint16_t{1}, uint16_t{7}, kMaxPABClassRules, uint16_t{kMaxPABClassRules + 1}, uint16_t{2500},
                            kRules}) {
    ASSERT_NE(nullptr, ClassRuleOf(ctx.get(), id)) << id;
    EXPECT_EQ("div.pabid" + std::to_string(id) + " {} ", ClassRuleOf(ctx.get(), id)) << id;
  }
  EXPECT_EQ(nullptr, ClassRuleOf(ctx.get(), kRules + 1));
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(0, ctx->PABClassCount);
  EXPECT_EQ(0u, ClassRulesPastSlots(ctx.get()));
  EXPECT_EQ(nullptr, ClassRuleOf(ctx.get(), 1));
}

TEST_F(DispatchTest, AScratchBlockThePoolCannotGiveIsNull) {
  // A session of its own, so that no block left in the fixture's pool can answer the request in
  // place of the allocation that is made to fail.
  LSXLsiSession fresh;
  XMLScratch_Info scratch;
  scratch.Session = &fresh;
  plat::FailAlways(plat::FaultPoint::RecordAllocate);
  EXPECT_EQ(nullptr, TakeXMLScratch(&scratch));
  plat::ClearFaults();
  char* block = TakeXMLScratch(&scratch);
  ASSERT_NE(nullptr, block);
  // The scratch keeps its block until it is released, so asking again gives the same one and does
  // not allocate a second time.
  EXPECT_EQ(block, TakeXMLScratch(&scratch));
  ReleaseXMLScratch(&scratch);
  EXPECT_EQ(nullptr, scratch.Block);
}

// A failure in the head differs from one in a later writer: nothing is closed or finished, the
// output stays empty and the tag remains on the stack.
TEST_F(DispatchTest, AFailingHeadStopsTheRunAtOnce) {
  seam_->failWriter = "Head";
  seam_->failStatus = kRTNoMemory;
  Prepare(Records().Text("a"));
  PushCloseTag(ctx.get(), kMainTagStack, "</p>");
  ctx->ClosingText = "</font>";
  EXPECT_EQ(kRTNoMemory, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("", Output());
  EXPECT_EQ((Strings{"Head:FF85"}), Calls());
  EXPECT_EQ((Strings{"</p>"}), OpenTags());
}

// ---------------------------------------------------------------------------------------------
// Nesting

TEST_F(DispatchTest, ABeginGroupIsWrittenOneLevelDeeperUpToItsEnd) {
  Prepare(Records().Begin(0x1234).Graphic().End(0x1234).Graphic());
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:DD", "Graphic:99@1", "Graphic:99@0"}), Calls());
  EXPECT_EQ(0, ctx->BeginDepth);
}

// The hotspot writer steps over the hotspot end and the END record behind it, so the group's run
// does not see its own end. It must still stop there: the graphic behind the group is written at
// depth 0, not 1.
TEST_F(DispatchTest, ANestedRunEndsWhenAWriterStopsBehindTheEndOfItsGroup) {
  Records r;
  r.Begin(0x1111);
  HotspotBegin(r).Text("x");
  HotspotEnd(r).End(0x1111).Graphic();
  Prepare(r);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:DD", "Hotspot:FFAD@2", "Text:FF85/0", "Graphic:99@0"}), Calls());
  EXPECT_EQ("[head]<a>x</a><img>", Output());
}

// The inner END has the same kind as the outer group. If ends were matched by kind alone, the
// third graphic would already be at depth 0; the expected depths are 1, 2, 1 and 0.
TEST_F(DispatchTest, AGroupInsideAGroupOfTheSameKindEndsOnlyItself) {
  Prepare(Records().Begin(0x1111).Graphic().Begin(0x1111).Graphic().End(0x1111).Graphic().End(0x1111).Graphic());
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:DD", "Graphic:99@1", "Graphic:99@2", "Graphic:99@1", "Graphic:99@0"}), Calls());
  EXPECT_EQ(0, ctx->BeginDepth);
}

TEST_F(DispatchTest, HotspotContentReturnsAtTheHotspotEnd) {
  Records r;
  HotspotBegin(r).Text("in").Graphic();
  HotspotEnd(r).Text("out");
  Prepare(r);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:FFAD", "Hotspot:FFAD@1", "Text:FF85/0", "Graphic:99@1", "Text:FF85/0"}), Calls());
  EXPECT_EQ("[head]<a>in<img></a>out", Output());
}

TEST_F(DispatchTest, CellsAndTableEndsEndTheNestedRunsOfATable) {
  Prepare(Records().Table(2, 2).Text("after"));
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("[head]<table><td>0,0<td>0,1<td>1,0<td>1,1</table>after", Output());
  EXPECT_EQ(0, ctx->TableDepth);
  // The table writer's record is the table begin here, as no pre-table record stands before it.
  EXPECT_EQ(ctx->TableWriterRecord, Node(0));
  EXPECT_EQ(nullptr, ctx->PreTableRecord);
}

TEST_F(DispatchTest, APreTableRecordIsRememberedForTheTableWriter) {
  Prepare(Records().PreTable().Table(1, 1));
  // Set beforehand to show that the dispatcher clears it at a pre-table record.
  ctx->TableFitsWindow = 1;
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(Node(0), ctx->PreTableRecord);
  EXPECT_EQ(0u, ctx->TableFitsWindow);
  EXPECT_EQ((Strings{"Head:FFFB", "Break:FFFB/0", "Table:FFFB@1", "Text:FF85/0"}), Calls());
}

// Two runs at depth 1 inside one table level. The first writes "a" and stops on the cell without
// consuming it. The second starts on that cell with a resume record pending for the level: it goes
// straight to "c", clears both entries and writes nothing, so "b" is skipped.
TEST_F(DispatchTest, ACellEndsANestedRunAndGoesToThePendingResumeRecord) {
  Prepare(Records().Text("a").Cell(0, 1).Text("b").Text("c"));
  ctx->TableDepth = 1;
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 1, 0));
  EXPECT_EQ(Node(1), ctx->CurrentRecord);
  ctx->ResumeRecord[1] = Node(3);
  ctx->ResumePending[1] = 1;
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 1, 0));
  EXPECT_EQ(Node(3), ctx->CurrentRecord);
  EXPECT_EQ(nullptr, ctx->ResumeRecord[1]);
  EXPECT_EQ(0u, ctx->ResumePending[1]);
  EXPECT_EQ("a", Output());
}

// There is no table begin, so the cell itself has to start the table writer. It is still the
// current record at that point, which is why its <td> is written.
TEST_F(DispatchTest, ACellAtDepthZeroStartsTheTableWriter) {
  Prepare(Records().Cell(0, 1).Text("b").TableEnd());
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:A4", "Table:A4@1", "Text:FF85/0"}), Calls());
  EXPECT_EQ("[head]<table><td>b</table>", Output());
}

// No table writer is at work here, so the dispatcher closes the tags itself: the cell, the row and
// the table, but not the division below them, which stays open until the end of the run.
TEST_F(DispatchTest, ATableEndAtDepthZeroClosesUpToTheTable) {
  Prepare(Records().Text("x").TableEnd().Text("y"));
  PushCloseTag(ctx.get(), kMainTagStack, "</div>");
  PushCloseTag(ctx.get(), kMainTagStack, "</table>");
  PushCloseTag(ctx.get(), kMainTagStack, "</tr>");
  PushCloseTag(ctx.get(), kMainTagStack, "</td>");
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("[head]x</td></tr></table>y</div>", Output());
}

TEST_F(DispatchTest, ALayerGoesToTheLayerWriterAndItsEndClosesTheDivision) {
  Prepare(Records().Begin(0x6C).Byte(0x6C, {0, 0}).Text("in").End(0x6C).Text("out"));
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:DD", "Layer:DD@1", "Text:FF85/0", "Text:FF85/0"}), Calls());
  EXPECT_EQ("[head]<div>in</div>out", Output());
  EXPECT_EQ(1, seam_->layerDepthSeen);
  EXPECT_EQ(1, seam_->layerRunDepthSeen);
  EXPECT_EQ(0, ctx->LayerDepth);
  EXPECT_EQ(0, ctx->LayerRunDepth);
}

TEST_F(DispatchTest, WithStandardFontTagsALayerIsAPlainGroup) {
  Prepare(Records().Begin(0x6C).Graphic().End(0x6C).Graphic(), "StandardFontTags=Yes");
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:DD", "Graphic:99@1", "Graphic:99@0"}), Calls());
  EXPECT_EQ(0, ctx->LayerDepth);
}

// Each case sets the hotspot depth, the two open marks and the options under which a hotspot end
// may close divisions.
struct SectionCase {
  const char* name;
  const char* options;
  uint16_t hotspotDepth;
  uint32_t linkOpen;
  uint32_t attachmentOpen;
  std::string output;
};
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }
class SectionEndTest : public DispatchTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(SectionEndTest, AHotspotEndClosesTheDivisionsOfItsSectionLevel) {
  const SectionCase& c = GetParam();
  Records r;
  HotspotEnd(r).Text("x");
  Prepare(r, c.options);
  // From the bottom the stack holds a division of level 1, a paragraph, a division of level 2, one
  // without a level, another of level 2 and a bold tag. At hotspot depth 2 all is closed down to
  // the lowest division of level 2, which is four tags. The paragraph and the level 1 division
  // wait for the end of the run.
  PushCloseTagValue(ctx.get(), kMainTagStack, "</div>", 1);
  PushCloseTag(ctx.get(), kMainTagStack, "</p>");
  PushCloseTagValue(ctx.get(), kMainTagStack, "</div>", 2);
  PushCloseTag(ctx.get(), kMainTagStack, "</div>");
  PushCloseTagValue(ctx.get(), kMainTagStack, "</div>", 2);
  PushCloseTag(ctx.get(), kMainTagStack, "</b>");
  ctx->HotspotDepth = c.hotspotDepth;
  ctx->LinkAnchorOpen = c.linkOpen;
  ctx->AttachmentHotspotOpen = c.attachmentOpen;
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(c.output, Output());
}

// In the last five cases one condition each is not met, so the hotspot end closes nothing: "x"
// follows the head directly and all six tags are closed at the end of the run.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionEndTest,
    ::testing::Values(
        SectionCase{"css sections", "SectionsInCSS=Yes", 2, 0, 0, "[head]</b></div></div></div>x</p></div>"},
        SectionCase{"vornastel sections", "iVornastelSections=Yes", 2, 0, 0,
                    "[head]</b></div></div></div>x</p></div>"},
        SectionCase{"other level", "SectionsInCSS=Yes", 1, 0, 0, "[head]x</b></div></div></div></p></div>"},
        SectionCase{"level 0", "SectionsInCSS=Yes", 0, 0, 0, "[head]x</b></div></div></div></p></div>"},
        SectionCase{"link open", "SectionsInCSS=Yes", 2, 1, 0, "[head]x</b></div></div></div></p></div>"},
        SectionCase{"attachment", "SectionsInCSS=Yes", 2, 0, 1, "[head]x</b></div></div></div></p></div>"},
        SectionCase{"no sections", nullptr, 2, 0, 0, "[head]x</b></div></div></div></p></div>"}));

// ---------------------------------------------------------------------------------------------
// Status rules

struct FailCase {
  const char* name;
  std::string writer;
  RTStatus status;
  Strings calls;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
class WriterFailureTest : public DispatchTest, public ::testing::WithParamInterface<FailCase> {};

// A failing writer stops the loop; the end of the run still closes the tags and finishes the
// output, and the writer's status is what the call returns.
TEST_P(WriterFailureTest, StopsTheLoopFinishesTheOutputAndReturnsTheStatus) {
  const FailCase& c = GetParam();
  seam_->failWriter = c.writer;
  seam_->failStatus = c.status;
  Records r;
  r.PabRef(1).Text("a").Begin(0x1234).Graphic().End(0x1234);
  HotspotBegin(r).Text("h");
  HotspotEnd(r).Text("after");
  Prepare(r);
  PushCloseTag(ctx.get(), kMainTagStack, "</div>");
  ctx->ClosingText = "</font>";
  EXPECT_EQ(c.status, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(c.calls, Calls());
  const std::string out = Output();
  ASSERT_GE(out.size(), 13u);
  // The last 13 characters are the division's end tag (6) and the closing text (7), so both were
  // written after the failure and in this order.
  EXPECT_EQ("</div></font>", out.substr(out.size() - 13));
  // The graphic fails inside a group, so the group's level must be given back on the way out as
  // well.
  EXPECT_EQ(0, ctx->BeginDepth);
}

// Each list ends with the writer that fails, since it logs itself before it returns its status; a
// further entry would mean that the loop had gone on.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFailureTest,
    ::testing::Values(FailCase{"paragraph", "Par", 546, {"Head:83", "Par:83"}},
                      FailCase{"text", "Text", 1028, {"Head:83", "Par:83", "Text:FF85/0"}},
                      FailCase{"nested graphic", "Graphic", 259, {"Head:83", "Par:83", "Text:FF85/0", "Graphic:99@1"}},
                      FailCase{"hotspot", "Hotspot", 263,
                               {"Head:83", "Par:83", "Text:FF85/0", "Graphic:99@1", "Hotspot:FFAD@1"}}));

// ---------------------------------------------------------------------------------------------
// Buffer rules, flushing and overflow

Records TextRecords(int count, size_t length) {
  Records r;
  // Each run has a letter of its own, from a to z and then again from a, so that a lost or
  // repeated run shows in the output.
  for (int i = 0; i < count; ++i) r.Text(std::string(length, static_cast<char>('a' + i % 26)));
  return r;
}

TEST_F(DispatchTest, AFullBufferWithoutFlushingStopsWith263AndNoClosingTags) {
  Prepare(TextRecords(5, 300));
  seam_->headMarker = "";
  ctx->EventChunkSize = 0;
  ctx->OutputSize = 1000;
  // The tag shows that this stop is not a normal end of the run: there may be no room for end
  // tags, so it stays on the stack and is not written.
  PushCloseTag(ctx.get(), kMainTagStack, "</div>");
  EXPECT_EQ(kRTNoMemory, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(3u, Calls().size());  // head and two runs: 600 characters leave less than 500 free
  EXPECT_EQ(std::string(300, 'a') + std::string(300, 'b'), Output());
  EXPECT_EQ((Strings{"</div>"}), OpenTags());
}

TEST_F(DispatchTest, AnAppendThatDoesNotFitStopsTheRunWith263) {
  Prepare(TextRecords(5, 300));
  seam_->headMarker = "";
  // With this size in place of 0 the run does not stop after 600 characters. Three texts fill 900,
  // and the fourth would need 1,200 in a buffer of 1,000, so it is the append itself that fails.
  ctx->EventChunkSize = 8192;
  ctx->OutputSize = 1000;
  EXPECT_EQ(kRTNoMemory, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(5u, Calls().size());  // the fourth run did not fit
  EXPECT_EQ(900u, Output().size());
  // Nothing of the text that did not fit is written: the terminating null stands right behind the
  // last complete one.
  EXPECT_EQ('\0', ctx->OutputBuffer[900]);
  EXPECT_EQ(1u, ctx->OutputOverflow);
}

TEST_F(DispatchTest, WithoutASinkTheBufferMustHoldTheWholeOutput) {
  Prepare(TextRecords(30, 100));
  seam_->headMarker = "";
  // Each text is longer than this size, but with no raiser set there is nobody to take the pieces,
  // so the text stays in the buffer until its room runs short.
  ctx->EventChunkSize = 80;
  ctx->OutputSize = 2000;
  EXPECT_EQ(kRTNoMemory, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(17u, Calls().size());  // head and 16 runs: 1,600 characters leave less than 500 free
  EXPECT_EQ(1600u, Output().size());
  EXPECT_EQ(0, gEventCalls);
}

TEST_F(DispatchTest, WithASinkTheSameRunIsHandedOnInPieces) {
  Prepare(TextRecords(30, 100), "OutputToEvent=Yes OutputAllToEvent=Yes");
  SetActOnTextRaiser(CaptureEvent);
  seam_->headMarker = "";
  ctx->EventChunkSize = 80;
  ctx->OutputSize = 2000;
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(3000u, gEventText.size());
  // Each text of 100 characters exceeds the chunk size of 80 and is handed on by itself, so there
  // are 30 calls. As the buffer is emptied each time, 2,000 characters are enough for an output of
  // 3,000.
  EXPECT_EQ(30, gEventCalls);
  EXPECT_EQ(std::string(100, 'a'), gEventText.substr(0, 100));
  EXPECT_EQ("", Output());
}

TEST_F(DispatchTest, AnOpenAutomaticLinkIsCompletedBeforeAFlush) {
  Records r;
  // The first text, the 9 characters of the opening tag and the address of 20 come to 8,169
  // characters; completing the link adds 26 more and passes the chunk size of 8,192. The link has
  // to be completed before the buffer is handed on, because AutoLinkStart points into that buffer.
  r.Text(std::string(8140, 'x')).Text("URL:http://example.com/a").Text("tail");
  Prepare(r, "OutputToEvent=Yes OutputAllToEvent=Yes");
  SetActOnTextRaiser(CaptureEvent);
  seam_->headMarker = "";
  EXPECT_EQ(8192u, ctx->EventChunkSize);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(2, gEventCalls);
  EXPECT_EQ(std::string(8140, 'x') + "<a href=\"http://example.com/a\">http://example.com/a</a>tail", gEventText);
  EXPECT_EQ(nullptr, ctx->AutoLinkStart);
}

// ---------------------------------------------------------------------------------------------
// Nesting limits against crafted input

TEST_F(DispatchTest, BeginGroupsNestedBeyondTheLimitAreRefused) {
  Records r;
  for (int i = 0; i < 60; ++i) r.Begin(0x1234);
  r.Graphic();
  for (int i = 0; i < 60; ++i) r.End(0x1234);
  Prepare(r);
  PushCloseTag(ctx.get(), kMainTagStack, "</p>");
  EXPECT_EQ(kRTNestingError, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:DD"}), Calls());
  // The levels entered before the refusal are all given back, and the end of the run still closes
  // the paragraph.
  EXPECT_EQ(0, ctx->BeginDepth);
  EXPECT_EQ("[head]</p>", Output());
}

TEST_F(DispatchTest, FiftyBeginGroupsAreWritten) {
  Records r;
  for (int i = 0; i < 50; ++i) r.Begin(0x1234);
  r.Graphic();
  for (int i = 0; i < 50; ++i) r.End(0x1234);
  Prepare(r);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:DD", "Graphic:99@50"}), Calls());
}

TEST_F(DispatchTest, LayersBeyondTheLimitAreRefused) {
  Records r;
  // No end records follow, so the layer level is never lowered and must stand at the limit when
  // the 51st layer is refused.
  for (int i = 0; i < 51; ++i) r.Begin(0x6C);
  Prepare(r);
  EXPECT_EQ(kRTNestingError, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(51u, Calls().size());  // head and 50 layers
  EXPECT_EQ(kMaxBeginDepth, ctx->LayerDepth);
}

TEST_F(DispatchTest, TablesNestedBeyondTenLevelsAreRefused) {
  Records r;
  for (int i = 0; i < 11; ++i) r.TableBegin().Cell(0, 0);
  r.Graphic();
  for (int i = 0; i < 11; ++i) r.TableEnd();
  Prepare(r);
  EXPECT_EQ(kRTNestingError, PrXMLStr(ctx.get(), 0, 0, 0));
  int tables = 0;
  for (const std::string& call : Calls()) tables += call.rfind("Table:", 0) == 0 ? 1 : 0;
  // The table writer logs itself before it enters its level, so a count of 10 shows that the
  // dispatcher refused the eleventh table without calling the writer.
  EXPECT_EQ(10, tables);
  EXPECT_EQ(10, ctx->TableDepth);  // the test writer leaves the levels of a failed table open
}

TEST_F(DispatchTest, TenNestedTablesAreWritten) {
  Records r;
  for (int i = 0; i < 10; ++i) r.TableBegin().Cell(0, 0);
  r.Text("deep");
  for (int i = 0; i < 10; ++i) r.TableEnd();
  Prepare(r);
  seam_->headMarker = "";
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "<table><td>";
  expected += "deep";
  for (int i = 0; i < 10; ++i) expected += "</table>";
  EXPECT_EQ(expected, Output());
}

TEST_F(DispatchTest, ACallDeeperThanTheDispatchLimitIsRefused) {
  Prepare(Records().Text("a"));
  EXPECT_EQ(kRTNestingError, PrXMLStr(ctx.get(), 0, kMaxXMLDispatchDepth + 1, 0));
  EXPECT_EQ(Strings{}, Calls());
  // The limit itself is still allowed; only a depth above it is refused, and then before the head
  // is written.
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, kMaxXMLDispatchDepth, 0));
}

TEST_F(DispatchTest, AContextWithoutABufferIsRefused) {
  // All members are zero, so the output buffer is null. A null context gets the same status.
  XMLGen_Info empty{};
  EXPECT_EQ(kRTBadArgument, PrXMLStr(&empty, 0, 0, 0));
  EXPECT_EQ(kRTBadArgument, PrXMLStr(nullptr, 0, 0, 0));
}

TEST_F(DispatchTest, CraftedRecordsTooShortForTheirFieldsAreReadSafely) {
  Records r;
  // Begin, END, large paragraph, text and cell records without the data their kinds normally
  // carry. Values that would be read from them must be treated as absent, not taken from the bytes
  // behind the record.
  r.Byte(0xDD).Graphic().Byte(0xDE).Word(0xFF68, {}).Par().Text("a").Word(0xFF85, {}).Byte(0xA4);
  Prepare(r);
  ctx->TableDepth = 200;  // a level no table writer could have left
  EXPECT_EQ(kRTNestingError, PrXMLStr(ctx.get(), 0, 0, 0));
  ctx->TableDepth = 0;
  // The first run moved the context forward until the cell was refused, so the second has to be
  // set back to the first record, with a valid table level and an empty log.
  ctx->CurrentRecord = Node(0);
  Calls().clear();
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ((Strings{"Head:DD", "Graphic:99@1", "Text:FF85/0", "Text:FF85/0", "Table:A4@1"}), Calls());
}

// ---------------------------------------------------------------------------------------------
// Trace level and plain text

TEST_F(DispatchTest, TheTraceLevelIsReadAtEveryCall) {
  Prepare(Records().PabRef(1).Text("a").Graphic().Record(0xFF91));
  testsupport::LogCapture log;
  plat::SettingsSet("iVornastelDebug", "3");
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(3, EngineTraceLevel);
  EXPECT_EQ((Strings{"PrXMLStr - IN", "PrXMLStr - Step 3", "PrXMLStr - Step 5", "PrXMLStr - Step 5",
                     "PrXMLStr - Step 5b", "PrXMLStr - Step 5b - after", "PrXMLStr - Step 5", "About to enter PXMLGr",
                     "After PXMLGr", "PrXMLStr - Step 5", "PrXMLStr - About to ProcessXMLDoclink",
                     "PrXMLStr - Done with ProcessXMLDoclink"}),
            log.Lines());
  log.Clear();
  plat::SettingsSet("iVornastelDebug", "2");
  // The same records again at level 2: the run does the same work but writes no line, so these
  // lines need a level of at least 3.
  ctx->CurrentRecord = Node(0);
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(2, EngineTraceLevel);
  EXPECT_EQ(Strings{}, log.Lines());
  plat::SettingsRemove("iVornastelDebug");
  // With the setting removed, the next call must put the level back to 0 instead of keeping the
  // value from before. The finish-only call is enough, since the level is read on entry.
  EngineTraceLevel = 5;
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 2));
  EXPECT_EQ(0, EngineTraceLevel);
}

TEST_F(DispatchTest, PlainTextCopiesTheTextOfTextRecordsOnly) {
  Records r;
  // The null byte becomes a line end and the byte 0xFF a space. The literal is split before "e"
  // because the hex escape would otherwise take that letter as one of its digits. The paragraph
  // record adds a line end, and the 0xFFE4 record gives the "f" that follows its first four data
  // bytes.
  r.Text(std::string("ab\0cd\xff" "e", 7)).Par().PabRef(1).Graphic().Record(0xFFE4, {1, 0, 0, 10, 'f'});
  r.Begin(0x1234).Text("g");
  Prepare(r, "NewlineOnParagraph=Yes", "Plain Text");
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("ab\r\ncd e\r\nfg", Output());
  // Plain text is written by the dispatcher alone; not even the head writer is called.
  EXPECT_EQ(Strings{}, Calls());
}

// Without the option the paragraph record leaves no trace, and the two texts run together.
TEST_F(DispatchTest, PlainTextWithoutNewlinesOnParagraphs) {
  Prepare(Records().Text("a").Par().Text("b"), nullptr, "Plain Text");
  EXPECT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 1));
  EXPECT_EQ("ab", Output());
}

TEST_F(DispatchTest, PlainTextIsFlushedToTheSinkAndBoundedWithoutOne) {
  // No raiser is set, so the limit is the same as for HTML: after 16 texts 1,600 of the 2,000
  // characters are used, and the run stops with less than 500 free.
  Prepare(TextRecords(30, 100), nullptr, "Plain Text");
  ctx->EventChunkSize = 80;
  ctx->OutputSize = 2000;
  EXPECT_EQ(kRTNoMemory, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ(1600u, Output().size());
}

}  // namespace
