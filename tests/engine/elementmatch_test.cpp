// Element start and end tests on small runs of records, kind by kind, and the replacement template.
#include "engine/elementmatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "platform/bytes.h"
#include "store/cdrecord.h"
#include "store/recordlist.h"
#include "support/records_fixture.h"

namespace {

using testsupport::FontId;
using testsupport::Records;

// A record run with a walk context positioned on one of its records.
class RecordRun {
 public:
  // Copies each record's bytes into data_ and builds a linked node list over them, the shape the
  // matchers walk. Building it by hand lets a test ask about one record without running a whole
  // walk.
  explicit RecordRun(const Records& records) : ctx_(std::make_unique<AlterContext_Info>()) {
    CDRecordNode* prev = nullptr;
    for (size_t i = 0; i < records.Count(); ++i) {
      data_.push_back(records.RecordBytes(i));
      auto node = std::make_unique<CDRecordNode>();
      uint32_t length = 0;
      CDRecordSignature signature = 0;
      if (ReadCDRecordHeader(data_.back().data(), data_.back().size(), &length, &signature) != kRTOk) {
        // Records too short for their own header are taken as given.
        signature = data_.back().size() >= 1 ? data_.back()[0] : 0;
        // Taking the length from the real byte count keeps the matchers' own length checks the
        // thing under test: a one-byte record reaches them with Length 1.
        length = static_cast<uint32_t>(data_.back().size());
      }
      node->Signature = signature;
      node->Length = length;
      // Sequence counts from 1, in step with the recordCounter that At sets, so record index 0
      // carries 1 in both.
      node->Sequence = static_cast<uint16_t>(i + 1);
      // The pointer stays good while data_ grows, because moving an inner vector hands over its
      // heap buffer and leaves the bytes where they are. Changing a stored record's size later
      // would break it.
      node->Data = data_.back().data();
      node->Prev = prev;
      if (prev != nullptr) prev->Next = node.get();
      prev = node.get();
      nodes_.push_back(std::move(node));
    }
  }
  // Gives a test access to the walk state (beginDepth, beginStack, preTableOpen, inFF68Stretch).
  // Start and End set just the position themselves, so a test that depends on what earlier records
  // left behind has to put it here first.
  AlterContext_Info& Ctx() { return *ctx_; }

  // The start and end tests on record `index` (0-based) with the signature of the one before it.
  int Start(chunkdef_info& clause, size_t index, int32_t* single = nullptr) {
    // At has to run before the match call, since it positions the context on this record; a test
    // that depends on following records needs that position.
    CDRecordNode* n = At(index);
    int32_t ignored = 0;
    return MatchElementStart(&clause, n->Data, n->Signature, n->Length, PrevSignature(index),
                             single != nullptr ? single : &ignored, ctx_.get());
  }
  // Asks whether the record ends the clause's element. startMatched is handed on as given and says
  // that the element began at this same record; closeBefore receives 1 where the element ends
  // ahead of the record and 0 where the record is its last.
  int End(chunkdef_info& clause, size_t index, int startMatched = 0, int32_t* closeBefore = nullptr) {
    CDRecordNode* n = At(index);
    int32_t ignored = 0;
    return MatchElementEnd(&clause, n->Data, n->Signature, n->Length, PrevSignature(index), startMatched,
                           closeBefore != nullptr ? closeBefore : &ignored, ctx_.get());
  }

 private:
  // Moves the context to the record. The checked at() throws for an index past the list, so the
  // plain subscript below is reached with a valid index.
  CDRecordNode* At(size_t index) {
    ctx_->currentNode = nodes_.at(index).get();
    ctx_->recordCounter = static_cast<uint16_t>(index + 1);
    return nodes_[index].get();
  }
  // The first record has no predecessor and reports 0. The matchers get this value as an argument,
  // which is how a record that merely continues the one before it can be told from a new element.
  uint16_t PrevSignature(size_t index) const { return index == 0 ? 0 : nodes_[index - 1]->Signature; }

  // The context points at nodes and the nodes point at bytes, so the three members live and die
  // together. Nodes are held by pointer so that Prev and Next stay valid when the vector grows.
  std::unique_ptr<AlterContext_Info> ctx_;
  std::vector<std::vector<uint8_t>> data_;
  std::vector<std::unique_ptr<CDRecordNode>> nodes_;
};

// A clause of one kind with a single index (0: every instance).
chunkdef_info Clause(ChunkTargetType kind, uint16_t index = 1, ChunkRelation relation = kRelationContains) {
  // Zeroing matters beyond tidiness: matchCount starts at 0, MatchText is null so no text is
  // compared, and IndexEnd 0 marks a single index. With index 0 the IndexCount stays 0, which
  // admits any instance number.
  chunkdef_info c{};
  c.Relation = relation;
  c.TargetType = kind;
  if (index != 0) {
    c.IndexCount = 1;
    c.IndexStart[0] = index;
  }
  return c;
}

// Builds type (2 bytes), flags (4 bytes) and a data length left at 0. Behind the four-byte header
// of a word record, the type lands at byte 4 and the flags at byte 6.
std::vector<uint8_t> HotspotPayload(uint16_t type, uint32_t flags) {
  std::vector<uint8_t> p(8, 0);
  plat::PutU16(p.data(), type);
  plat::PutU32(p.data() + 2, flags);
  return p;
}

// ---------------------------------------------------------------------------------------------
// Index ranges

struct RangeCase {
  std::vector<std::pair<uint16_t, uint16_t>> Ranges;  // (from, to); to 0 is a single index
  uint16_t N;
  bool In;
};

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

// Loads the pairs into the clause's parallel start and end arrays, with IndexCount as the next
// free slot, then asks about the instance number directly, without any records.
TEST_P(RangeTest, Decides) {
  chunkdef_info c{};
  for (const auto& [from, to] : GetParam().Ranges) {
    c.IndexStart[c.IndexCount] = from;
    c.IndexEnd[c.IndexCount] = to;
    ++c.IndexCount;
  }
  EXPECT_EQ(GetParam().In, InstanceInRanges(c, GetParam().N));
}

// An empty list admits 7. Both ends of (2, 4) belong to the range. The reversed pair (5, 3) is not
// turned round: it admits its start 5 but not 4. With (1, 0) and (4, 6), 5 is found in the second
// range and 3 falls between them.
INSTANTIATE_TEST_SUITE_P(Ranges, RangeTest,
                         ::testing::Values(RangeCase{{}, 7, true}, RangeCase{{{3, 0}}, 3, true},
                                           RangeCase{{{3, 0}}, 4, false}, RangeCase{{{2, 4}}, 2, true},
                                           RangeCase{{{2, 4}}, 4, true}, RangeCase{{{2, 4}}, 5, false},
                                           RangeCase{{{5, 3}}, 5, true}, RangeCase{{{5, 3}}, 4, false},
                                           RangeCase{{{1, 0}, {4, 6}}, 5, true},
                                           RangeCase{{{1, 0}, {4, 6}}, 3, false}));

// ---------------------------------------------------------------------------------------------
// Hotspot kinds: the type word at byte 4 and the flags at byte 6

struct HotspotCase {
  ChunkTargetType Kind;
  uint16_t Type;
  uint32_t Flags;
  int Match;
};

class HotspotKindTest : public ::testing::TestWithParam<HotspotCase> {};

// The clause asks for instance 1 and the run holds a single record, so a 0 here comes from the
// type or flags and not from the index.
TEST_P(HotspotKindTest, SelectsByTypeAndFlags) {
  Records r;
  r.Word(0xFFAD, HotspotPayload(GetParam().Type, GetParam().Flags));
  RecordRun run(r);
  chunkdef_info c = Clause(GetParam().Kind);
  EXPECT_EQ(GetParam().Match, run.Start(c, 0));
}

// Some types are settled by their flags. Type 1 with 0x00040000 is computed text and no popup;
// type 2 is an action hotspot with 0x10 or 0x100 but not with 0x1; type 11 needs 0x1000 to be a
// URL link. The general hotspot kind takes even type 99.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HotspotKindTest,
    ::testing::Values(HotspotCase{kKindHotspot, 99, 0, 1}, HotspotCase{kKindButton, 3, 0, 1},
                      HotspotCase{kKindButton, 2, 0, 0}, HotspotCase{kKindActionHotspot, 2, 0x10, 1},
                      HotspotCase{kKindActionHotspot, 2, 0x100, 1}, HotspotCase{kKindActionHotspot, 2, 0x1, 0},
                      HotspotCase{kKindSection, 7, 0, 1}, HotspotCase{kKindSection, 13, 0, 1},
                      HotspotCase{kKindSection, 3, 0, 0}, HotspotCase{kKindFile, 4, 0, 1},
                      HotspotCase{kKindHyperlink, 32, 0, 1}, HotspotCase{kKindPopup, 22, 0, 1},
                      HotspotCase{kKindPopup, 1, 0x00040000, 0}, HotspotCase{kKindComputedText, 1, 0x00040000, 1},
                      HotspotCase{kKindComputedText, 1, 0, 0}, HotspotCase{kKindURLLink, 11, 0x1000, 1},
                      HotspotCase{kKindURLLink, 11, 0, 0}, HotspotCase{kKindSubform, 14, 0, 1}));

TEST(MatchElementStart, OneHotspotWrittenTwiceCountsOnce) {
  Records r;
  r.Word(0xFFAD, HotspotPayload(3, 0)).Word(0xFFA9, HotspotPayload(3, 0));
  RecordRun run(r);
  // Index 0 admits any instance, so the 0 for the second record must mean that it was not taken as
  // a new element, which matchCount staying at 1 confirms.
  chunkdef_info c = Clause(kKindHotspot, 0);
  EXPECT_EQ(1, run.Start(c, 0));
  EXPECT_EQ(0, run.Start(c, 1));
  EXPECT_EQ(1, c.matchCount);
}

TEST(MatchElementStart, ABeginStandsForTheRecordItWraps) {
  Records r;
  r.Begin(0xFFAD).Word(0xFFAD, HotspotPayload(3, 0)).Text("b").End(0xFFAD);
  RecordRun run(r);
  chunkdef_info c = Clause(kKindButton);
  int32_t single = 1;
  // The flag goes in as 1, so the 0 checked below must have been written by the call: an element
  // opened by a BEGIN spans more than one record.
  EXPECT_EQ(1, run.Start(c, 0, &single));
  EXPECT_EQ(0, single);
  // The wrapped record itself was met at its BEGIN.
  run.Ctx().beginDepth = 1;
  // The open BEGIN sits at the index equal to beginDepth, so depth 1 uses entry 1 and not entry 0.
  run.Ctx().beginStack[1] = 0xFFAD;
  EXPECT_EQ(0, run.Start(c, 1));
  // A BEGIN that wraps what the kind does not begin with.
  chunkdef_info table = Clause(kKindTable);
  // Back to depth 0, so that the BEGIN is judged as an outermost record again.
  run.Ctx().beginDepth = 0;
  EXPECT_EQ(0, run.Start(table, 0));
}

// ---------------------------------------------------------------------------------------------
// Tables

TEST(MatchElementStart, ATableBeginAfterAPreTableRecordIsNoSecondTable) {
  Records r;
  r.PreTable().TableBegin();
  RecordRun run(r);
  chunkdef_info c = Clause(kKindTable, 0);
  EXPECT_EQ(1, run.Start(c, 0));
  // Stands in for the walk having passed the pre-table record. While it is set, the table begin
  // belongs to the table already counted.
  run.Ctx().preTableOpen = 1;
  EXPECT_EQ(0, run.Start(c, 1));
  EXPECT_EQ(1, c.matchCount);
  run.Ctx().preTableOpen = 0;
  // The same record with the flag cleared does begin a table, so the refusal above came from the
  // flag and not from the record before it.
  EXPECT_EQ(1, run.Start(c, 1));
}

// ---------------------------------------------------------------------------------------------
// Text kinds

struct TextModeCase {
  ChunkMatchMode Mode;
  const char* Pattern;
  const char* Run;
  int Match;
};

class TextModeTest : public ::testing::TestWithParam<TextModeCase> {};

TEST_P(TextModeTest, ComparesWithoutCase) {
  Records r;
  r.Text(GetParam().Run);
  RecordRun run(r);
  chunkdef_info c = Clause(kKindText);
  // The clause holds a pointer to the characters and not a copy, so this string has to outlive the
  // match call.
  std::string pattern = GetParam().Pattern;
  c.MatchText = pattern.data();
  c.MatchMode = GetParam().Mode;
  EXPECT_EQ(GetParam().Match, run.Start(c, 0));
}

// "ab" against "ABAB" in the ends mode guards against stopping at the first occurrence, which is
// at 0 and not at the end. A pattern longer than the run, "abcd" against "ABC", does not match.
// The unlisted mode 5 compares nothing and lets the run through.
INSTANTIATE_TEST_SUITE_P(
    Modes, TextModeTest,
    ::testing::Values(TextModeCase{kMatchStarts, "ab", "ABC", 1}, TextModeCase{kMatchExact, "ab", "ABC", 0},
                      TextModeCase{kMatchExact, "abc", "ABC", 1}, TextModeCase{kMatchEnds, "bc", "ABC", 1},
                      TextModeCase{kMatchEnds, "ab", "ABAB", 1}, TextModeCase{kMatchEnds, "ab", "ABC", 0},
                      TextModeCase{kMatchSubstring, "b", "ABC", 1}, TextModeCase{kMatchSubstring, "x", "ABC", 0},
                      TextModeCase{kMatchStarts, "abcd", "ABC", 0}, TextModeCase{5, "zz", "ABC", 1}));

TEST(MatchElementStart, AnyKindWithMatchTextLooksAtItsFirstRunWithText) {
  Records r;
  r.Word(0xFFAD, HotspotPayload(3, 0)).Text("").Text("Press me").Record(0xAA);
  RecordRun run(r);
  chunkdef_info c = Clause(kKindButton);
  std::string pattern = "press";
  c.MatchText = pattern.data();
  c.MatchMode = kMatchStarts;
  EXPECT_EQ(1, run.Start(c, 0));
  // MatchText still points into this string, so the new pattern takes effect without being set
  // again; that relies on the shorter text reusing the buffer.
  pattern = "me";
  // Without the reset the button would be instance 2 and fail the index 1, hiding whether the text
  // was compared. Now the 0 comes from "Press me" not starting with "me".
  c.matchCount = 0;
  EXPECT_EQ(0, run.Start(c, 0));
}

TEST(MatchElementStart, ARunRightAfterATextEffectIsNoNewText) {
  Records r;
  r.Word(0xFFC3, {0, 0, 0, 0}).Text("abc");
  RecordRun run(r);
  chunkdef_info c = Clause(kKindText, 0);
  int32_t single = 1;
  EXPECT_EQ(1, run.Start(c, 0, &single));
  EXPECT_EQ(0, single);  // the element begins at the effect and takes its run along
  // The record before is the effect, so this run continues the element that began there.
  EXPECT_EQ(0, run.Start(c, 1));
}

TEST(MatchElementStart, NonBlankTextSkipsEmptyRuns) {
  Records r;
  r.Text("").Par().Text("").PabRef(1).Text("x");
  RecordRun run(r);
  chunkdef_info c = Clause(kKindNonBlankText, 0);
  EXPECT_EQ(0, run.Start(c, 0));
  EXPECT_EQ(0, run.Start(c, 2));
  EXPECT_EQ(1, run.Start(c, 4));
  // Empty runs take no instance number: "x" is the first non-blank text although it is the third
  // run, so "Text 1" style indices count visible text.
  EXPECT_EQ(1, c.matchCount);
}

TEST(MatchElementStart, MarkedKindsBeginWithEitherMarker) {
  Records r;
  // The two opening forms differ in the question mark and in case, and both count as starts of
  // their own. Plain text takes no number, which leaves the count at 2.
  r.Text("<?XML version=1>").Text("<xml>").Text("plain");
  RecordRun run(r);
  chunkdef_info c = Clause(kKindXML, 0);
  EXPECT_EQ(1, run.Start(c, 0));
  EXPECT_EQ(1, run.Start(c, 1));
  EXPECT_EQ(0, run.Start(c, 2));
  EXPECT_EQ(2, c.matchCount);
  chunkdef_info d = Clause(kKindDelimitedHTML, 0);
  Records q;
  // The delimiter is the bracket together with the angle bracket; a lone "[" is not enough.
  q.Text("[<b>bold</b>]").Text("[");
  RecordRun second(q);
  EXPECT_EQ(1, second.Start(d, 0));
  EXPECT_EQ(0, second.Start(d, 1));
}

TEST(MatchElementEnd, MarkedKindsEndWithEitherEndMarker) {
  Records r;
  r.Text("data</XML>").Text("<!-- /xml").Text("more").Text("/xml>");
  RecordRun run(r);
  chunkdef_info c = Clause(kKindXML, 1);
  // Set by hand because no Start ran: the end test checks the current instance number against the
  // clause's ranges.
  c.matchCount = 1;
  EXPECT_EQ(1, run.End(c, 0));
  EXPECT_EQ(1, run.End(c, 1));
  EXPECT_EQ(0, run.End(c, 2));
  EXPECT_EQ(0, run.End(c, 3));
  c.matchCount = 2;  // an instance outside the ranges does not end the target
  EXPECT_EQ(0, run.End(c, 0));
}

TEST(MatchElement, StylizedTextRunsUntilTheFontChanges) {
  Records r;
  r.Text("a").Text("b").Text("c", FontId{2, 0, 0, 12}).Par();
  RecordRun run(r);
  chunkdef_info c = Clause(kKindStylizedText, 0);
  EXPECT_EQ(1, run.Start(c, 0));
  // The font the record builder gives a run when none is named. Start keeps it in runFont, and the
  // end tests below compare later runs with it.
  const uint8_t plain[4] = {1, 0, 0, 10};
  EXPECT_EQ(0, std::memcmp(plain, c.runFont, 4));
  int32_t before = 0;
  EXPECT_EQ(0, run.End(c, 1, 0, &before));
  // "b" has the stored font and goes on; "c" differs, so the element closes ahead of it and "c"
  // stays outside. The paragraph record closes it in the same way.
  EXPECT_EQ(1, run.End(c, 2, 0, &before));
  EXPECT_EQ(1, before);
  EXPECT_EQ(1, run.End(c, 3, 0, &before));
  EXPECT_EQ(1, before);
}

// ---------------------------------------------------------------------------------------------
// Paragraphs

TEST(MatchElementStart, AParagraphReferenceAfterAParagraphIsNoSecondParagraph) {
  Records r;
  // Three paragraphs are counted: at record 0, at the paragraph record 1 and at the reference 4.
  // The reference at 2 directly follows a paragraph record and belongs to what that one began.
  r.Text("first").Par().PabRef(1).Text("x").PabRef(2);
  RecordRun run(r);
  chunkdef_info c = Clause(kKindParagraph, 0);
  EXPECT_EQ(1, run.Start(c, 0));  // the item's first record begins paragraph 1
  EXPECT_EQ(1, run.Start(c, 1));
  EXPECT_EQ(0, run.Start(c, 2));
  EXPECT_EQ(0, run.Start(c, 3));
  EXPECT_EQ(1, run.Start(c, 4));
  EXPECT_EQ(3, c.matchCount);
}

// A reader sees no new paragraph where definitions stand without a paragraph reference behind them;
// definitions and a style name in front of a reference are one paragraph's, which begins at the first.
TEST(MatchElementStart, ADefinitionBeginsAParagraphOnlyInFrontOfItsReference) {
  Records r;
  // Records 1 to 3 and 5 are definitions and a style name that run into text without a reference,
  // so they begin nothing. Records 7 to 10 lead up to a reference, so the paragraph begins at 7,
  // even though that definition has number 6 and the reference names 7. Deciding this takes a look
  // ahead from the current record.
  r.Text("x").PabDef(3).Record(0xA6, {0, 0}).PabDef(4).Text("y").PabDef(5).Text("w");
  r.PabDef(6).Record(0xA6, {0, 0}).PabDef(7).PabRef(7).Text("z");
  RecordRun run(r);
  chunkdef_info c = Clause(kKindParagraph, 0);
  EXPECT_EQ(0, run.Start(c, 1));
  EXPECT_EQ(0, run.Start(c, 3));
  EXPECT_EQ(0, run.Start(c, 5));
  EXPECT_EQ(1, run.Start(c, 7));
  EXPECT_EQ(0, run.Start(c, 9));
  EXPECT_EQ(0, run.Start(c, 10));
}

TEST(MatchElementStart, InsideAStretchOnlyItsEndRecordCounts) {
  Records r;
  r.Text("x").Par();
  RecordRun run(r);
  chunkdef_info c = Clause(kKindParagraph, 0);
  // Outside a stretch this paragraph record would begin a paragraph; the flag alone turns the
  // answer to 0.
  run.Ctx().inFF68Stretch = 1;
  EXPECT_EQ(0, run.Start(c, 1));
}

// ---------------------------------------------------------------------------------------------
// Graphics

TEST(MatchElementEnd, AGraphicRunsOnOverItsOwnRecords) {
  Records r;
  r.Graphic().BitmapHeader().Record(0xFFF4, {0, 0}).Text("after");
  RecordRun run(r);
  chunkdef_info c = Clause(kKindGraphic);
  EXPECT_EQ(1, run.Start(c, 0));
  int32_t before = 0;
  // startMatched is 1 here because the graphic began at this very record, which must not end it at
  // once.
  EXPECT_EQ(0, run.End(c, 0, 1));
  EXPECT_EQ(0, run.End(c, 1));
  EXPECT_EQ(0, run.End(c, 2));
  EXPECT_EQ(1, run.End(c, 3, 0, &before));
  EXPECT_EQ(1, before);
}

TEST(MatchElementEnd, AGraphicsEndRecordEndsItUnlessAnImageMapFollows) {
  Records r;
  r.End(0x99).Text("x").End(0x99).Begin(0xFFF4).End(0xFF85);
  RecordRun run(r);
  chunkdef_info c = Clause(kKindGraphic);
  c.matchCount = 1;
  // Starts at 1 so that the 0 below is seen to be written: the graphic's own END is part of the
  // element.
  int32_t before = 1;
  EXPECT_EQ(1, run.End(c, 0, 0, &before));
  EXPECT_EQ(0, before);
  // The same END record as at index 0, but a BEGIN wrapping 0xFFF4 comes next, so the graphic
  // stays open to take the image map in.
  EXPECT_EQ(0, run.End(c, 2));
  EXPECT_EQ(1, run.End(c, 4, 0, &before));  // any other END closes before itself
  EXPECT_EQ(1, before);
}

// ---------------------------------------------------------------------------------------------
// Single records

TEST(MatchElementStart, SingleRecordKindsSayTheyAreOneRecord) {
  Records r;
  r.Text("a").Record(0xFFCB, {0, 0});
  RecordRun run(r);
  chunkdef_info text = Clause(kKindText);
  chunkdef_info anchor = Clause(kKindAnchor);
  chunkdef_info stylized = Clause(kKindStylizedText);
  int32_t single = 0;
  EXPECT_EQ(1, run.Start(text, 0, &single));
  EXPECT_EQ(1, single);
  EXPECT_EQ(1, run.Start(stylized, 0, &single));
  // A stylized element may run on over further runs of the same font, so it is not reported as one
  // record even where it starts on a text run.
  EXPECT_EQ(0, single);
  EXPECT_EQ(1, run.Start(anchor, 1, &single));
  EXPECT_EQ(1, single);
}

// ---------------------------------------------------------------------------------------------
// Records too short for their fields

TEST(MatchElement, ShortRecordsAreRefusedNotRead) {
  Records r;
  // Each record lacks something a matcher might want. The expected answer depends on the kind: one
  // that needs the missing field says no, and one that can decide without it still says yes.
  r.Byte(0xA4)                               // 0: a cell without its row and column bytes (no kind reads them)
      .Word(0xFFAD, {})                      // 1: a hotspot begin without its type
      .Word(0xFFAD, {2, 0})                  // 2: a type but no flags
      .Byte(0xDD)                            // 3: a BEGIN without the signature it wraps
      .Byte(0xDE)                            // 4: an END without it
      .Word(0xFF68, {})                      // 5: a stretch record without its flags (none reads them)
      .Word(0xFF85, {1, 0})                  // 6: a text run shorter than its font
      .Word(0xFF7A, {4, 0, 0, 0, 0, 0, 0, 0})  // 7: an ID record whose strings are missing (none reads them)
      .Word(0xFFAD, {1, 0, 0, 0});           // 8: flags cut short
  RecordRun run(r);
  chunkdef_info button = Clause(kKindButton);
  EXPECT_EQ(0, run.Start(button, 1));
  chunkdef_info hotspot = Clause(kKindHotspot);
  EXPECT_EQ(1, run.Start(hotspot, 1));  // no field of it is needed
  chunkdef_info action = Clause(kKindActionHotspot);
  EXPECT_EQ(0, run.Start(action, 2));
  chunkdef_info any = Clause(kKindHotspot, 0);
  EXPECT_EQ(0, run.Start(any, 3));
  chunkdef_info ole = Clause(kKindOleObject);
  // Makes the open instance one the clause wants, so the 0 below is due to the END lacking the
  // signature it closes.
  ole.matchCount = 1;
  EXPECT_EQ(0, run.End(ole, 4));
  chunkdef_info text = Clause(kKindText, 0);
  std::string pattern = "a";
  text.MatchText = pattern.data();
  text.MatchMode = kMatchSubstring;
  EXPECT_EQ(0, run.Start(text, 6));
  chunkdef_info xml = Clause(kKindXML, 0);
  EXPECT_EQ(0, run.Start(xml, 6));
  chunkdef_info stylized = Clause(kKindStylizedText, 0);
  // A run of any length can begin stylized text, so the start is accepted although the font is
  // incomplete.
  EXPECT_EQ(1, run.Start(stylized, 6));
  chunkdef_info popup = Clause(kKindPopup);
  // The type word is there and reads 1, but just two of the four flag bytes follow, and for type 1
  // the flags decide between popup and computed text.
  EXPECT_EQ(0, run.Start(popup, 8));
}

TEST(MatchElement, NullArgumentsAnswerNo) {
  auto ctx = std::make_unique<AlterContext_Info>();
  chunkdef_info c = Clause(kKindTable);
  int32_t flag = 7;
  // The record data is null throughout this test, so the checks on the clause and context must
  // come before any byte is read.
  EXPECT_EQ(0, MatchElementStart(nullptr, nullptr, 0xA3, 0, 0, &flag, ctx.get()));
  EXPECT_EQ(0, MatchElementStart(&c, nullptr, 0xA3, 14, 0, &flag, nullptr));
  EXPECT_EQ(0, MatchElementEnd(&c, nullptr, 0xA5, 6, 0, 0, &flag, nullptr));
  // The flag went in as 7; the 0 shows that a caller finds the out value cleared even when the
  // answer is no.
  EXPECT_EQ(0, flag);
  chunkdef_info everything = Clause(kKindEverything);
  EXPECT_EQ(0, MatchElementStart(&everything, nullptr, 0xA3, 0, 0, nullptr, ctx.get()));
}

// ---------------------------------------------------------------------------------------------
// Replacement templates

struct TemplateCase {
  const char* Template;
  size_t Capacity;
  const char* Output;
};

class SubstituteTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(SubstituteTest, FillsReferences) {
  const char* source = "abc";
  // Spans are start and end offsets, with the end not included: {0, 3} is the whole "abc" and {1,
  // 2} is "b". Read as a length, the second would give "bc".
  const MatchSpan_Info spans[2] = {{0, 3}, {1, 2}};
  char out[32];
  // The filler makes a missing terminator show up, since the string comparison would run on into
  // the Z characters.
  std::memset(out, 'Z', sizeof out);
  const size_t n = SubstituteMatchReferences(out, GetParam().Capacity, source, spans, 2, GetParam().Template);
  EXPECT_STREQ(GetParam().Output, out);
  EXPECT_EQ(std::strlen(GetParam().Output), n);
}

// A null or empty template yields the whole match. A backslash keeps "$1" literal and stays in the
// output itself. "$x" gives the whole match and swallows the x, while a trailing "$" and a "$2"
// beyond the two spans are copied as they stand. Capacity includes the terminator: with 3,
// "$1$1$1" stops at "bb", and "x$0" is cut inside the reference to "xa".
INSTANTIATE_TEST_SUITE_P(
    Templates, SubstituteTest,
    ::testing::Values(TemplateCase{"x$1y", 32, "xby"}, TemplateCase{"x\\$1y", 32, "x\\$1y"},
                      TemplateCase{nullptr, 32, "abc"}, TemplateCase{"", 32, "abc"},
                      TemplateCase{"[$0]", 32, "[abc]"}, TemplateCase{"$x!", 32, "abc!"},
                      TemplateCase{"end$", 32, "end$"}, TemplateCase{"$2", 32, "$2"},
                      TemplateCase{"$1$1$1", 3, "bb"}, TemplateCase{"x$0", 3, "xa"}));

TEST(SubstituteMatchReferences, NoRoomWritesNothing) {
  char out[1] = {'Z'};
  EXPECT_EQ(0u, SubstituteMatchReferences(out, 0, "abc", nullptr, 0, "x"));
  EXPECT_EQ('Z', out[0]);
  // One byte of room is taken by the terminator, so the result is an empty string of length 0;
  // with no room at all, the buffer above is left untouched.
  EXPECT_EQ(0u, SubstituteMatchReferences(out, 1, "abc", nullptr, 0, "x"));
  EXPECT_EQ('\0', out[0]);
}

}  // namespace
