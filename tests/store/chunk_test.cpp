/*
 * Runs chunk definitions through their whole life: text is parsed into linked clauses, printed
 * back in normal form, attached to chunks of a rich text item, and handed to the engine. The first
 * tests need no session and work on clause lists and text matching alone. The later ones share a
 * fixture that builds a session, a database document and a connected item for each test. Gateway
 * tests put a recording function in the engine's place, so they can compare the arguments it
 * received with the status, saving and clause state left after the call. Callbacks and that
 * recorder store into file-level variables, which tests clear before they raise anything.
 */
#include "store/rtchunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "engine/alterrichtext.h"
#include "store/chunkdef.h"
#include "store/chunkevents.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/textsearch.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/pool.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;
using Clauses = std::unique_ptr<chunkdef_info, decltype(&FreeChunkClauses)>;

constexpr const char* kPath = "chunks/doc.nsf";
constexpr const char* kBody = "Body";

// Status and Simple start at 0xFFFF, a value no test expects, so a parse that leaves an output
// unwritten shows up as a failed comparison instead of passing by chance.
struct Parsed {
  // Owns the whole clause chain and releases it through FreeChunkClauses. The unique_ptr makes
  // Parsed movable but not copyable, so a chain has one owner.
  Clauses List{nullptr, &FreeChunkClauses};
  RTStatus Status = 0xFFFF;
  uint32_t Simple = 0xFFFF;
};

// The context chain is only borrowed: callers pass List.get() of another Parsed, which stays its
// owner and frees it later.
Parsed Parse(const char* definition, chunkdef_info* context = nullptr) {
  Parsed p;
  p.List.reset(ParseChunkDefinition(nullptr, context, definition, &p.Simple, &p.Status));
  return p;
}

// Returns a std::string copy of the printed text, since the buffer ends with the call. It uses
// EXPECT because the gtest ASSERT macros only work in functions returning void. A null list is
// allowed and prints as "Everything", so callers that must tell "no clauses" apart have to check
// for null first.
std::string Print(const chunkdef_info* clauses) {
  char buffer[kSessionTextSize];
  EXPECT_EQ(kRTOk, TavloRTChunk::CalculateDefinition(clauses, buffer, sizeof buffer));
  return buffer;
}

// Follows Next only. Clauses that the engine hangs on chainNext during a call are not counted. A
// null list counts 0.
size_t ClauseCount(const chunkdef_info* c) {
  size_t n = 0;
  for (; c != nullptr; c = c->Next) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Parsing and printing

struct DefinitionCase {
  const char* Definition;
  // The normal form. It is also parsed again by the test, so it must itself be a valid definition.
  const char* Printed;
  // In these rows 1 means that each clause is a Contains relation with one single index. "Table 1;
  // Row 2" style chains qualify, while a list ("1,2"), a range ("2-3"), "*", a relation such as
  // Inside, or a bare Everything gives 0.
  uint32_t Simple;
};

// Normal form settles spelling, defaults and redundancy. "Table 5-5" shrinks to "Table 5", and
// "Table 2,*" to "Table *" because the star covers the 2. "Graphic " with a trailing blank gets
// index 1, whereas "Graphic" without the blank is refused further below. Texts print in double
// quotes unless they contain one, in which case single quotes are used. A match word without a
// text, as in "Text STARTS 2", is dropped.
TEST(ChunkDefinitionTest, DefinitionsPrintBackInNormalForm) {
  const DefinitionCase cases[] = {
      {"Graphic 1", "Graphic 1", 1},
      {"Everything", "Everything", 0},
      {"everything;Graphic 2", "Everything; Graphic 2", 0},
      {"Table 1; Row 2; Column 3", "Table 1; Row 2; Column 3", 1},
      {"Table 1; Column 3", "Table 1; Column 3", 1},
      {"Inside Table 1; Row 2-3", "Inside Table 1; Row 2-3", 0},
      {"TABLE 1,3-5,7", "Table 1,3-5,7", 0},
      {"Table *", "Table *", 0},
      {"Table 2,*", "Table *", 0},
      {"Table 5-5", "Table 5", 1},
      {"Table 1 , 2", "Table 1,2", 0},
      {"Graphic ", "Graphic 1", 1},
      {"Text 'Dear' 1", "Text \"Dear\" 1", 1},
      {"Text STARTS |Dear| 2", "Text Starts \"Dear\" 2", 1},
      {"Text STARTS 2", "Text 2", 1},
      {"Text SUBSTR \"x y\" *", "Text Substring \"x y\" *", 0},
      {"Text ends 'ly'", "Text Ends \"ly\" 1", 1},
      {"Table ID 'main' 2", "Table ID \"main\" 2", 1},
      {"Table name \"t1\"", "Table NAME \"t1\" 1", 1},
      {"Text 'say \"hi\"' 1", "Text 'say \"hi\"' 1", 1},
      {"Text ''", "Text \"\" 1", 1},
      {"End With Table 1", "Ends With Table 1", 0},
      {"Ends With Table 1", "Ends With Table 1", 0},
      {"Starts With Table 1", "Starts With Table 1", 0},
      {"Before Graphic 2", "Before Graphic 2", 0},
      {"After Paragraph 1", "After Paragraph 1", 0},
      {"Outside Section 3", "Outside Section 3", 0},
      {"Contains Table 2", "Table 2", 1},
      {"Contains Everything 2", "Contains Everything 2", 1},
      {"GraphicHotspot 1", "GraphicHotspot 1", 1},
      {"ImageHotspot 1", "GraphicHotspot 1", 1},
      {"Graphics 3", "Graphic 3", 1},
      {"ParagraphList 1", "ParagraphList 1", 1},
      {"Paragraph 2", "Paragraph 2", 1},
      {"HorizontalRule 1", "HR 1", 1},
      {"hr 2", "HR 2", 1},
      {"Layout 1", "LayoutRegion 1", 1},
      {"Ignore 1", "Ignored 1", 1},
      {"  Table 1", "Table 1", 1},
  };
  for (const DefinitionCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    Parsed p = Parse(c.Definition);
    // Stops here on a null list, because Print would turn it into "Everything" and hide the failed
    // parse behind a misleading text difference.
    ASSERT_NE(nullptr, p.List);
    EXPECT_EQ(kRTOk, p.Status);
    EXPECT_EQ(c.Simple, p.Simple);
    EXPECT_EQ(c.Printed, Print(p.List.get()));
    // The printed form reads back to the same clauses.
    Parsed again = Parse(c.Printed);
    ASSERT_NE(nullptr, again.List);
    EXPECT_EQ(c.Printed, Print(again.List.get()));
  }
}

// Looks at the clause fields themselves, which the printed form can only show indirectly.
TEST(ChunkDefinitionTest, ClausesHoldRelationKindIndexesAndMatchText) {
  Parsed p = Parse("Inside Table 1; Row 2-3");
  ASSERT_EQ(2u, ClauseCount(p.List.get()));
  const chunkdef_info& table = *p.List;
  EXPECT_EQ(kRelationInside, table.Relation);
  EXPECT_EQ(kKindTable, table.TargetType);
  EXPECT_EQ(1, table.IndexCount);
  EXPECT_EQ(1, table.IndexStart[0]);
  const chunkdef_info& row = *table.Next;
  EXPECT_EQ(kRelationContains, row.Relation);
  EXPECT_EQ(kKindRow, row.TargetType);
  // A range takes one slot: "2-3" is stored as start 2 and end 3 at the same position, not as two
  // entries.
  EXPECT_EQ(2, row.IndexStart[0]);
  EXPECT_EQ(3, row.IndexEnd[0]);
  EXPECT_EQ(nullptr, row.Next);
  EXPECT_EQ(nullptr, row.MatchText);
  EXPECT_EQ(0, row.matchCount);
  // A freshly parsed clause has no chainNext. That link belongs to the engine, which uses it for
  // the length of a call, while Next joins the clauses of one definition.
  EXPECT_EQ(nullptr, row.chainNext);

  Parsed text = Parse("Text 'Dear' 1");
  EXPECT_STREQ("Dear", text.List->MatchText);  // as written, not upper-cased
  EXPECT_EQ(kMatchExact, text.List->MatchMode);
  Parsed starts = Parse("Text STARTS |dear| 2");
  EXPECT_STREQ("dear", starts.List->MatchText);
  EXPECT_EQ(kMatchStarts, starts.List->MatchMode);
  EXPECT_EQ(2, starts.List->IndexStart[0]);
  // Without a quoted text the word STARTS leaves no trace: the mode falls back to none, so a
  // clause never claims a match mode while its text is null.
  Parsed none = Parse("Text STARTS 2");
  EXPECT_EQ(nullptr, none.List->MatchText);
  EXPECT_EQ(kMatchNone, none.List->MatchMode);
  Parsed id = Parse("Table ID 'a' 1");
  EXPECT_EQ(kMatchID, id.List->MatchMode);
  Parsed name = Parse("Table NAME 'a' 1");
  EXPECT_EQ(kMatchName, name.List->MatchMode);

  const struct {
    const char* Definition;
    ChunkRelation Relation;
    ChunkTargetType Kind;
  } kinds[] = {
      {"End With Table 1", kRelationEndsWith, kKindTable},
      {"Starts With Table 1", kRelationStartsWith, kKindTable},
      {"Everything", kRelationEverything, kKindEverything},
      {"GraphicHotspot 1", kRelationContains, kKindGraphicHotspot},
      {"ImageHotspot 1", kRelationContains, kKindGraphicHotspot},
      {"ParagraphList 1", kRelationContains, kKindParagraphList},
      {"NonBlankText 1", kRelationContains, kKindNonBlankText},
      {"XHTML 1", kRelationContains, kKindXHTML},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.Definition);
    Parsed q = Parse(k.Definition);
    ASSERT_NE(nullptr, q.List);
    EXPECT_EQ(k.Relation, q.List->Relation);
    EXPECT_EQ(k.Kind, q.List->TargetType);
  }
  // Everything carries no index at all, not a default of 1. The temporary Parsed lives until the
  // end of the full expression, so reading through List here is valid.
  EXPECT_EQ(0, Parse("Everything").List->IndexCount);
}

// Guards the name table against the parser: a kind whose printed name the parser does not know, or
// maps to another kind, fails here. The loop starts at 1, so kind 0 is not covered.
TEST(ChunkDefinitionTest, EveryKindNameReadsBack) {
  for (ChunkTargetType kind = 1; kind < kChunkKindCount; ++kind) {
    const std::string name = ChunkKindName(kind, "Error");
    const bool inTable = kind == kKindRow || kind == kKindColumn;
    // Row and Column are refused without a table before them, so those two are tested as "Table 1;
    // Row 4" and "Table 1; Column 4", the others as, for instance, "Graphic 4".
    const std::string definition = (inTable ? "Table 1; " : "") + name + " 4";
    SCOPED_TRACE(definition);
    Parsed p = Parse(definition.c_str());
    ASSERT_NE(nullptr, p.List);
    // With the table prefix the kind under test sits in the second clause, so the last clause is
    // examined, not the head.
    EXPECT_EQ(kind, LastChunkClause(p.List.get())->TargetType);
    EXPECT_EQ(definition, Print(p.List.get()));
  }
}

// Parsing is all or nothing. One bad clause discards the good ones before it, so "Table 1; " gives
// no list, although "Table 1" alone is valid. Each refusal must also write kRTBadArgument and set
// Simple to 0, never leaving the caller's old values in place.
TEST(ChunkDefinitionTest, BadDefinitionsYieldNoClauses) {
  std::string hundredAndOne = "Table 1";
  // "Table 1" plus one hundred times ",1" makes 101 entries, one over the limit. Repeated indexes
  // still count, so the limit applies to entries as written, not to distinct numbers.
  for (int i = 0; i < 100; ++i) hundredAndOne += ",1";
  // "Table " has 6 characters and 4,096 digits follow, so the definition is 4,102 characters long,
  // more than the 4,095 that the work text holds.
  const std::string tooLong = "Table " + std::string(kSessionTextSize, '1');
  // The array borrows the c_str() pointers of the two strings above, so those must stay alive and
  // unchanged while the loop runs.
  const char* cases[] = {
      "",
      "Graphic",
      "Row 2",
      "Column 1",
      "Section 1; Row 2",
      "Before Table 1; Row 2",
      "Table 1; ",
      "Table 1; ;Row 2",
      // A ";" with no clause behind it, and a number after Everything, say nothing clear.
      "Table 1;",
      "Paragraph 1;",
      "Table 1;;Row 2",
      ";Table 1",
      "Everything 2",
      "Everything *",
      "Everything 5 and more",
      "Everything; ",
      "   ",
      "Frobnicate 1",
      "Inside ",
      "Before",
      "Table 65536",
      "Table 1-99999",
      hundredAndOne.c_str(),
      tooLong.c_str(),
      // Index lists and words that say nothing clear.
      "Paragraph *-3",
      "Paragraph **",
      "Paragraph 2-*",
      "Paragraph 5-3",
      "Table 1; Row 5-3",
      "Paragraph 2 3",
      "Paragraph 1.5",
      "Paragraph -1",
      "Paragraph 1-",
      "Paragraph -",
      "Paragraph 1,",
      "Paragraph ,2",
      "Paragraph 1 'x'",
      "Graphic  anything",
      "Text 'abc",
      "Text STARTS 'abc 2",
      "Table 1; Column 2; Row 1",
      nullptr,
  };
  for (const char* c : cases) {
    // The prefix keeps the trace readable for the two very long cases, and the null case needs its
    // own text because a std::string cannot be built from a null pointer.
    SCOPED_TRACE(c != nullptr ? std::string(c).substr(0, 40) : "(null)");
    Parsed p = Parse(c);
    EXPECT_EQ(nullptr, p.List);
    EXPECT_EQ(kRTBadArgument, p.Status);
    EXPECT_EQ(0u, p.Simple);
  }
}

// The limit is inclusive: exactly 100 entries are accepted, where 101 are refused in the test
// above.
TEST(ChunkDefinitionTest, IndexListsHoldAtMostOneHundredEntries) {
  std::string hundred = "Table 1";
  for (int i = 2; i <= 100; ++i) hundred += "," + std::to_string(i);
  Parsed p = Parse(hundred.c_str());
  ASSERT_NE(nullptr, p.List);
  EXPECT_EQ(100, p.List->IndexCount);
  // Slot i holds i + 1 in this list, so the last slot, 99, holds 100.
  EXPECT_EQ(100, p.List->IndexStart[99]);
  // Neighbouring single indexes are not merged: the list prints as "1,2,3" and so on, not as
  // "1-100".
  EXPECT_EQ(hundred, Print(p.List.get()));
  // 65535 is the largest index accepted; 65536 is among the refused definitions.
  Parsed max = Parse("Table 65535");
  ASSERT_NE(nullptr, max.List);
  EXPECT_EQ(65535, max.List->IndexStart[0]);
}

TEST(ChunkDefinitionTest, DefinitionsUpToTheWorkTextSizeAreRead) {
  // 4,095 characters: the longest definition the work text holds.
  std::string definition = "Text '" + std::string(kSessionTextSize - 1 - 9, 'a') + "' 1";
  ASSERT_EQ(kSessionTextSize - 1, definition.size());
  Parsed p = Parse(definition.c_str());
  ASSERT_NE(nullptr, p.List);
  EXPECT_EQ(kSessionTextSize - 1 - 9, std::strlen(p.List->MatchText));
}

// The context stands for clauses that come before the new text, so "Row 3" is valid alone once a
// table clause is passed in. Both the kind and the relation of the context count: "Table 2" and
// "Inside Table 2" can hold rows, "After Table 1" and "Section 1" cannot.
TEST(ChunkDefinitionTest, RowAndColumnNeedATableContext) {
  Parsed table = Parse("Table 2");
  Parsed row = Parse("Row 3", table.List.get());
  ASSERT_NE(nullptr, row.List);
  EXPECT_EQ(kKindRow, row.List->TargetType);
  // A row is a valid context for a column, which permits "Table 1; Row 2; Column 1". The opposite
  // order, "Table 1; Column 2; Row 1", is refused in the test of bad definitions.
  Parsed column = Parse("Column 1", row.List.get());
  EXPECT_NE(nullptr, column.List);
  Parsed inside = Parse("Inside Table 2");
  EXPECT_NE(nullptr, Parse("Row 1", inside.List.get()).List);
  Parsed section = Parse("Section 1");
  EXPECT_EQ(nullptr, Parse("Row 1", section.List.get()).List);
  Parsed after = Parse("After Table 1");
  EXPECT_EQ(nullptr, Parse("Column 1", after.List.get()).List);
}

TEST(ChunkDefinitionTest, MultiByteCharactersAreNeverTakenForSyntax) {
  // A three-byte character whose trail bytes are a quote and a semicolon.
  const std::string mb = "\x10\x27\x3B";
  // The pieces are joined at run time because, inside one literal, the "b" would be read as one
  // more hex digit of the escape before it.
  const std::string definition = "Text 'a" + mb + "b' 2";
  Parsed p = Parse(definition.c_str());
  ASSERT_NE(nullptr, p.List);
  // A scanner going byte by byte would close the text at the quote byte and start a new clause at
  // the semicolon byte. One clause with all five bytes of text shows that whole characters were
  // stepped over.
  EXPECT_EQ(1u, ClauseCount(p.List.get()));
  EXPECT_EQ("a" + mb + "b", std::string(p.List->MatchText));
  EXPECT_EQ(2, p.List->IndexStart[0]);
}

// The buffer size includes the terminator, and a text that does not fit is never handed out cut
// short: the result is kRTNoMemory and an empty string.
TEST(ChunkDefinitionTest, ThePrinterKeepsToItsBuffer) {
  Parsed p = Parse("Inside Table 1; Row 2-3");
  // Filled with "x" beforehand, so the empty string checked below must have been written by the
  // failing call.
  char small[10] = "xxxxxxxxx";
  EXPECT_EQ(kRTNoMemory, TavloRTChunk::CalculateDefinition(p.List.get(), small, sizeof small));
  EXPECT_STREQ("", small);
  char exact[24];  // "Inside Table 1; Row 2-3" and its terminator
  EXPECT_EQ(kRTOk, TavloRTChunk::CalculateDefinition(p.List.get(), exact, sizeof exact));
  EXPECT_STREQ("Inside Table 1; Row 2-3", exact);
  // The text has 23 characters, so it would fit here without its terminator; one byte less than
  // the exact size must already fail.
  char one[23];
  EXPECT_EQ(kRTNoMemory, TavloRTChunk::CalculateDefinition(p.List.get(), one, sizeof one));
  // A null buffer and a size of 0 are caller mistakes and answer kRTBadArgument, distinct from the
  // kRTNoMemory of a buffer that is merely too small.
  EXPECT_EQ(kRTBadArgument, TavloRTChunk::CalculateDefinition(p.List.get(), nullptr, 10));
  EXPECT_EQ(kRTBadArgument, TavloRTChunk::CalculateDefinition(p.List.get(), exact, 0));
  // A null clause list means no restriction and prints as "Everything".
  EXPECT_EQ("Everything", Print(nullptr));
  // Values no parse gives.
  chunkdef_info odd{};
  odd.Relation = 9;
  odd.TargetType = 40;
  odd.IndexCount = 1;
  // IndexEnd[0] stays 0 from the braces above, and the expected text shows that it prints as the
  // single index 2, not as a range. The unknown relation and kind each print as "Error" instead of
  // indexing past a name table.
  odd.IndexStart[0] = 2;
  EXPECT_EQ("Error Error 2", Print(&odd));
}

// This parser differs from the main one in several ways. It writes the text to a buffer of the
// caller, upper-cased and without trailing blanks, so 'dear sir  ' becomes "DEAR SIR". It takes
// the index before the text, accepts braces and a missing closing quote, and leaves the match mode
// at none. For a kind other than Text the quoted part is skipped and the buffer stays as it was.
TEST(ChunkDefinitionTest, TheOlderFormTakesATextOnlyForTextClauses) {
  char scratch[64] = {};
  struct TwinCase {
    const char* Definition;
    const char* Text;  // null: none
    uint16_t Index;
    const char* Scratch;
  };
  const TwinCase cases[] = {
      {"Text 2 'dear sir  '", "DEAR SIR", 2, "DEAR SIR"},
      {"Text {abc}", "ABC", 1, "ABC"},
      {"Text 3 'open", "OPEN", 3, "OPEN"},
      {"Table 4 'x'", nullptr, 4, ""},
      {"Text STARTS 2", nullptr, 2, ""},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.Definition);
    // Emptied before each case, so the expected "" of the last two rows shows that nothing was
    // written and not what an earlier row left.
    scratch[0] = '\0';
    uint32_t simple = 9;
    RTStatus status = 9;
    Clauses list(ParseChunkDefinitionTwin(scratch, sizeof scratch, nullptr, c.Definition, &simple, &status),
                 &FreeChunkClauses);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(kRTOk, status);
    EXPECT_EQ(kMatchNone, list->MatchMode);
    if (c.Text == nullptr)
      EXPECT_EQ(nullptr, list->MatchText);
    else
      EXPECT_STREQ(c.Text, list->MatchText);
    EXPECT_EQ(c.Index, list->IndexStart[0]);
    EXPECT_STREQ(c.Scratch, scratch);
  }
  // "ABC" and its terminator need 4 bytes, so 3 are too few and the parse fails as a whole with
  // kRTNoMemory. The calls here also show that the pointer for the simple flag may be null.
  char tiny[3];
  RTStatus status = 0;
  EXPECT_EQ(nullptr, ParseChunkDefinitionTwin(tiny, sizeof tiny, nullptr, "Text 'abc'", nullptr, &status));
  EXPECT_EQ(kRTNoMemory, status);
  EXPECT_EQ(nullptr, ParseChunkDefinitionTwin(scratch, sizeof scratch, nullptr, "Row 1", nullptr, &status));
  EXPECT_EQ(kRTBadArgument, status);
}

// The copy is freed separately from its source, so it must have its own clause blocks and its own
// text storage. Equal contents at different addresses are what the test looks for.
TEST(ChunkDefinitionTest, ClauseCopiesOwnTheirTexts) {
  Parsed p = Parse("Table 1; Text SUBSTR 'abc' 2-4");
  Clauses copy(CopyChunkClauses(p.List.get()), &FreeChunkClauses);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(Print(p.List.get()), Print(copy.get()));
  const chunkdef_info* text = copy->Next;
  ASSERT_NE(nullptr, text);
  EXPECT_NE(p.List->Next->MatchText, text->MatchText);
  EXPECT_STREQ("abc", text->MatchText);
  EXPECT_EQ(nullptr, CopyChunkClauses(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Text comparison by match mode

struct MatchCase {
  const char* Text;
  const char* Pattern;
  ChunkMatchMode Mode;
  uint16_t Wildcards;
  uint16_t Case;
  uint16_t Words;
  // 1 when the mode accepts the text, 0 when not.
  int Result;
  // The length reported for the match, which may be non-zero even when Result is 0: a match can be
  // found and then rejected by the mode.
  uint16_t Length;
};

// The first match is located, then the mode judges its position and extent. "De" in "Dear" is
// found with length 2, but Exact rejects it because it does not cover the text, giving 0 with
// length 2; "xy" is not found and gives length 0. With wildcards "a*c" takes the shortest stretch:
// in "xxabbbcyc" that is "abbbc", length 5, not the 7 characters up to the last c. The modes none,
// ID, name and 5 accept a text without comparing it and report 0.
TEST(MatchTextByModeTest, ModesDecideOnTheFirstMatch) {
  const MatchCase cases[] = {
      {"Dear", "Dear", kMatchExact, 0, 0, 0, 1, 4},
      {"Dear", "De", kMatchExact, 0, 0, 0, 0, 2},
      {"Dear", "De", kMatchStarts, 0, 0, 0, 1, 2},
      {"Dear", "ea", kMatchStarts, 0, 0, 0, 0, 2},
      {"Dear", "ar", kMatchEnds, 0, 0, 0, 1, 2},
      {"Dear", "Dea", kMatchEnds, 0, 0, 0, 0, 3},
      {"Dear", "ea", kMatchSubstring, 0, 0, 0, 1, 2},
      {"Dear", "xy", kMatchSubstring, 0, 0, 0, 0, 0},
      {"Dear", "xy", kMatchNone, 0, 0, 0, 1, 0},
      {"Dear", "xy", 5, 0, 0, 0, 1, 0},
      {"Dear", "xy", kMatchID, 0, 0, 0, 1, 0},
      {"Dear", "xy", kMatchName, 0, 0, 0, 1, 0},
      {"", "", kMatchExact, 0, 0, 0, 1, 0},
      {"abc", "", kMatchExact, 0, 0, 0, 0, 0},
      {"abc", "", kMatchStarts, 0, 0, 0, 1, 0},
      {"", "a", kMatchSubstring, 0, 0, 0, 0, 0},
      {"DEAR", "dear", kMatchExact, 0, 0, 0, 1, 4},
      {"DEAR", "dear", kMatchExact, 0, 1, 0, 0, 0},
      {"caf\x82", "CAFE", kMatchExact, 0, 0, 0, 1, 4},  // é (code page 850) without its accent
      {"xxabbbcyc", "a*c", kMatchSubstring, 1, 0, 0, 1, 5},
      {"xxabbbcyc", "a*c", kMatchSubstring, 0, 0, 0, 0, 0},
      {"xxabbbcyc", "a*c", kMatchStarts, 1, 0, 0, 0, 5},
      {"abcdef", "ab*", kMatchExact, 1, 0, 0, 1, 6},
      {"a-c", "a?c", kMatchExact, 1, 0, 0, 1, 3},
      {"a*c", "a*c", kMatchExact, 0, 0, 0, 1, 3},
      {"cats and dogs", "cat", kMatchSubstring, 0, 0, 1, 0, 0},
      {"the cat sat", "cat", kMatchSubstring, 0, 0, 1, 1, 3},
      {"cats", "cat", kMatchStarts, 0, 0, 1, 0, 0},
      {"concat", "cat", kMatchSubstring, 0, 0, 1, 0, 0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Pattern + " mode " + std::to_string(c.Mode));
    // Preset to a value no row expects, so the length must be written on a failed comparison as
    // well.
    uint16_t length = 999;
    EXPECT_EQ(c.Result,
              MatchTextByMode(c.Text, static_cast<uint16_t>(std::strlen(c.Text)), c.Pattern,
                              static_cast<uint16_t>(std::strlen(c.Pattern)), c.Mode, c.Wildcards, c.Case, 0, c.Words,
                              0, &length, nullptr));
    EXPECT_EQ(c.Length, length);
  }
  uint16_t length = 7;
  EXPECT_EQ(1, MatchTextByMode("caf\x82", 4, "cafe", 4, kMatchExact, 0, 0, 0, 0, 0, &length, nullptr));
  // The eighth argument is the accent switch: with 0 the accented letter equals a plain e, with 1
  // it does not.
  EXPECT_EQ(0, MatchTextByMode("caf\x82", 4, "cafe", 4, kMatchExact, 0, 0, 1, 0, 0, &length, nullptr));
  // A null text is no match whatever length is claimed for it, and the pointer for the length may
  // be null.
  EXPECT_EQ(0, MatchTextByMode(nullptr, 5, "a", 1, kMatchSubstring, 0, 0, 0, 0, 0, nullptr, nullptr));
}

// Ends mode with wildcards: a match that ends with the text is found whatever its start, as a search
// from each character on finds it (the oracle: FindTextMatch from every start that begins a word, the
// first whose match runs to the text's end), on every text of two letters, a blank and a dash up to six
// characters long.
TEST(MatchTextByModeTest, EndsFindsTheMatchThatEndsTheTextAsEachStartFindsIt) {
  const char* const patterns[] = {"a*b", "ab", "?b", "a?", "*b", "a*", "a*?", "?*a", "a*b?", "b*a*b", "a-?"};
  const char alphabet[] = {'a', 'b', ' ', '-'};
  size_t compared = 0, found = 0;
  for (size_t size = 1; size <= 6; ++size) {
    // There are 4 to the power of size texts of each length, 5,460 in all. With 11 patterns and
    // the word option off and on, that gives 120,120 comparisons.
    size_t combinations = 1;
    for (size_t i = 0; i < size; ++i) combinations *= std::size(alphabet);
    for (size_t code = 0; code < combinations; ++code) {
      std::string text;
      // Reads code as a base-4 number, lowest digit first, and maps each digit to a letter. For
      // size 3, code 6 has the digits 2, 1, 0 and yields " ba". Each code gives a different text,
      // so none is skipped or repeated.
      for (size_t i = 0, rest = code; i < size; ++i, rest /= std::size(alphabet)) text += alphabet[rest % std::size(alphabet)];
      for (const char* pattern : patterns) {
        for (const uint16_t words : {0, 1}) {
          const auto patternLength = static_cast<uint16_t>(std::strlen(pattern));
          int expected = 0;
          uint16_t expectedLength = 0;
          for (size_t start = 0; start < text.size() && expected == 0; ++start) {
            // FindTextMatch receives only the rest of the text and cannot see the character before
            // it. The loop therefore has to reject starts in the middle of a word itself when
            // whole words are asked for.
            if (words != 0 && start > 0 && text[start - 1] != ' ' && text[start - 1] != '-') continue;
            uint16_t length = 0;
            const auto rest = static_cast<uint16_t>(text.size() - start);
            // A return of 0 means the match begins right at this start; together with length ==
            // rest it covers everything up to the end of the text.
            if (FindTextMatch(text.data() + start, rest, pattern, patternLength, 1, 0, 0, words, 0, &length, nullptr) ==
                    0 &&
                length == rest) {
              expected = 1;
              expectedLength = length;
            }
          }
          uint16_t length = 999;
          const int result = MatchTextByMode(text.data(), static_cast<uint16_t>(text.size()), pattern, patternLength,
                                             kMatchEnds, 1, 0, 0, words, 0, &length, nullptr);
          ++compared;
          found += static_cast<size_t>(expected);
          // ASSERT, so that the first difference ends the run instead of printing thousands of
          // related failures.
          ASSERT_EQ(expected, result) << "'" << text << "' / " << pattern << " words " << words;
          // On a miss the length is not compared, since the oracle has no length to offer there.
          if (expected != 0) {
            EXPECT_EQ(expectedLength, length) << "'" << text << "' / " << pattern << " words " << words;
          }
        }
      }
    }
  }
  // Keeps the comparison from passing on misses alone: more than 6,006 of the 120,120 cases must
  // be real matches.
  EXPECT_GT(found, compared / 20);
}

// Ends mode with a "*": a text whose first match ends early and that holds one more match is searched
// once, not once from each later start (8 times the text at most 10 times the characters examined).
TEST(MatchTextByModeTest, EndsWithAStarIsLinearInTheText) {
  struct Outcome {
    int Found = 0;
    int Missed = 0;
    uint64_t Examined = 0;
  };
  // In "aaa...bab" the match from the first letter ends at the first b, too early, and the
  // accepted one is the final "ab" of length 2. In "aaa...bxb" the shortest match from each a
  // stops at the first b, so none reaches the end and the answer is 0, although a longer stretch
  // would get there.
  auto search = [](size_t as) {
    const std::string found = std::string(as, 'a') + "bab";
    const std::string missed = std::string(as, 'a') + "bxb";
    Outcome outcome;
    // The count runs on across calls, so only the difference between the two readings belongs to
    // these searches.
    const uint64_t before = TextCharactersExamined();
    uint16_t length = 0;
    outcome.Found = MatchTextByMode(found.data(), static_cast<uint16_t>(found.size()), "a*b", 3, kMatchEnds, 1, 0, 0,
                                    0, 0, &length, nullptr);
    EXPECT_EQ(2, length);
    outcome.Missed = MatchTextByMode(missed.data(), static_cast<uint16_t>(missed.size()), "a*b", 3, kMatchEnds, 1, 0,
                                     0, 0, 0, nullptr, nullptr);
    outcome.Examined = TextCharactersExamined() - before;
    return outcome;
  };
  const Outcome small = search(2000);
  // 16,003 characters still fit the uint16_t length parameter; a larger size has to stay below
  // 65,536.
  const Outcome large = search(16000);
  EXPECT_EQ(1, small.Found);
  EXPECT_EQ(0, small.Missed);
  EXPECT_EQ(1, large.Found);
  EXPECT_EQ(0, large.Missed);
  // The text grows 8 times. Linear work stays under the factor 10, whereas restarting from each a
  // would grow about 64 times.
  EXPECT_LE(large.Examined, 10u * small.Examined);
  // An absolute bound for both searches together: 320,000 characters examined, about 10 for each
  // character in each search. It catches work that is proportional but wasteful.
  EXPECT_LE(large.Examined, 20u * 16000u);
}

// ---------------------------------------------------------------------------------------------
// Chunks, items and the gateway

class ChunkTest : public ::testing::Test {
 protected:
  // Platform and database are reset before anything is built on them. The document is stored first
  // and then opened, so tests can tell the open note from its stored state. The connect comes near
  // the end because it needs both the session and the open note.
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
    Records body;
    body.PabDef(1).PabRef(1).Text("Hello").Par().Graphic().Table(2, 2);
    id = db->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddRichTextInstances(n, kBody, body);
      testsupport::AddText(n, "Subject", "Hi");
    });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    // Clears any engine replacement, so the real engine is used until a test installs its own
    // function.
    SetAlterRichTextEntry(nullptr);
  }
  void TearDown() override {
    SetAlterRichTextEntry(nullptr);
    // The session goes first: it owns the item and the chunks, and the item is connected to the
    // note closed on the next line.
    session.reset();
    // A failed set-up still reaches this point, possibly without an open note, hence the check for
    // 0.
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  // The item's default chunk is in this list too, so tests compare counts before and after instead
  // of expecting fixed numbers.
  size_t ChunksInSession() const {
    size_t n = 0;
    for (TavloRTChunk* c = session->ChunkList; c != nullptr; c = c->Next) ++n;
    return n;
  }
  // The list may still contain blocks that were released, so each is asked whether it is free; the
  // length of the list alone would count too much.
  size_t PoolBlocksInUse() const {
    size_t n = 0;
    for (PoolBlock* b = session->State->PoolList; b != nullptr; b = b->Next)
      if (!b->IsFree()) ++n;
    return n;
  }
  bool StoredNoteHas(const char* name) const {
    // Opens the document anew instead of asking the fixture's note, which would also show changes
    // that were never saved.
    const plat::NoteHandle n = db->Open(id);
    const bool has = plat::ItemIsPresent(n, name);
    plat::NoteClose(n);
    return has;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteId id = 0;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;  // the session's
};

TEST_F(ChunkTest, ANewChunkHasItsDefaultsAndIsListed) {
  auto* chunk = new TavloRTChunk(session.get(), item);
  EXPECT_EQ(chunk, session->ChunkList);
  EXPECT_EQ(1, chunk->AccentSensitive);
  EXPECT_EQ(0, chunk->CaseSensitive);
  EXPECT_EQ(0, chunk->TextWildcards);
  EXPECT_EQ(1u, chunk->AppendAtEnd);
  EXPECT_EQ(nullptr, chunk->Definition);
  ASSERT_NE(nullptr, chunk->State);
  EXPECT_EQ(kChunkStateTag, chunk->State->Tag);
  // Without a definition there are no clauses, and asking a null chunk gives the same null, so
  // callers need no check of their own.
  EXPECT_EQ(nullptr, GetChunkClauseList(chunk));
  EXPECT_EQ(nullptr, GetChunkClauseList(nullptr));
  delete chunk;
  EXPECT_NE(chunk, session->ChunkList);
}

// Fills each kind of storage a chunk state can hold, as if work had stopped halfway, and then
// relies on the destructor alone to give everything back.
TEST_F(ChunkTest, DeletingAChunkReleasesWhatItHolds) {
  // Read before the chunk exists, so the comparison at the end covers whatever the definition
  // allocated as well.
  const size_t baseBlocks = plat::MemLiveCount(plat::MemFamily::Block);
  auto* chunk = item->DefineChunk("Table 1; Text 'x' 2");
  ASSERT_NE(nullptr, chunk);
  RTChunkState* st = chunk->State;
  // Pool blocks recorded for release, in a pool list of their own.
  auto** blocks = static_cast<void**>(AllocatePoolMemory(session.get(), POOL_HERE, 2 * sizeof(void*), 1));
  blocks[0] = AllocatePoolMemory(session.get(), POOL_HERE, 32, 1);
  blocks[1] = AllocatePoolMemory(session.get(), POOL_HERE, 64, 1);
  st->PoolBlocks = blocks;
  st->PoolBlockCount = 2;
  // Row keys of a sort that never ran: one read key, one still the shared empty text.
  static char empty[] = "";
  auto* keys = static_cast<RowKey_Info*>(AllocatePoolMemory(session.get(), POOL_HERE, 2 * sizeof(RowKey_Info), 1));
  keys[0].KeyText = DuplicatePoolText(session.get(), POOL_HERE, "key", 3);
  keys[0].KeyLength = 3;
  keys[1].KeyText = empty;
  st->RowKeys = keys;
  st->RowKeyCount = 2;
  // The five are the pointer array, its two blocks, the row key array and the text "key". The
  // shared empty text does not count.
  ASSERT_EQ(5u, PoolBlocksInUse());
  // An event block of an insertion that did not complete.
  ASSERT_EQ(plat::kOK, plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 65406,
                                         &st->EventBlockHandles[0]));
  st->EventBlocks[0] = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, st->EventBlockHandles[0]));
  st->OwnedBlock1 = plat::HeapAllocate(16);
  st->OwnedBlock2 = plat::HeapAllocate(16);
  // Adopting hands the heap block over: from here on the chunk frees it and the test must not.
  ASSERT_TRUE(st->AdoptNode(plat::HeapAllocate(24)));
  ASSERT_TRUE(st->AdoptNode(plat::HeapAllocate(8)));
  ASSERT_EQ(kRTOk, chunk->SetEventRetString(3, "three", 5));
  testsupport::LogCapture log;
  delete chunk;
  EXPECT_EQ(0u, PoolBlocksInUse());
  EXPECT_EQ(baseBlocks, plat::MemLiveCount(plat::MemFamily::Block));
  EXPECT_TRUE(log.Lines().empty());  // nothing released that was not the pool's
}

TEST_F(ChunkTest, DefineChunkNeedsAConnectedItem) {
  std::unique_ptr<TavloRTItem> loose(new TavloRTItem(session.get()));
  EXPECT_EQ(nullptr, loose->DefineChunk("Everything"));

  const size_t before = ChunksInSession();
  TavloRTChunk* everything = item->DefineChunk("Everything");
  ASSERT_NE(nullptr, everything);
  EXPECT_STREQ("Everything", everything->Definition);
  // LastTargetType is the kind of the last clause; for Everything it is 0.
  EXPECT_EQ(0, everything->LastTargetType);
  EXPECT_EQ(item, everything->Item);
  EXPECT_EQ(0u, everything->State->SimpleDefinition);

  // The chunk keeps the normal form, not the text it was given, so case and spacing are settled at
  // this point.
  TavloRTChunk* row = item->DefineChunk("inside TABLE 1;row 2-3");
  ASSERT_NE(nullptr, row);
  EXPECT_STREQ("Inside Table 1; Row 2-3", row->Definition);
  EXPECT_EQ(kKindRow, row->LastTargetType);
  TavloRTChunk* graphic = item->DefineChunk("Graphic 1");
  ASSERT_NE(nullptr, graphic);
  EXPECT_EQ(1u, graphic->State->SimpleDefinition);
  EXPECT_EQ(before + 3, ChunksInSession());

  EXPECT_EQ(nullptr, item->DefineChunk("Graphic"));
  EXPECT_EQ(nullptr, item->DefineChunk("Row 2"));
  // The count covers refusals for both a missing index and a row without a table.
  EXPECT_EQ(before + 3, ChunksInSession());  // a refused definition leaves no chunk behind
}

// A sub-chunk starts from a deep copy of its parent's clauses and appends the new ones, read in
// the parent's context. Parent and sub-chunk can then be zoomed or deleted independently.
TEST_F(ChunkTest, SubChunksCopyTheClausesAndLeaveTheChunkAlone) {
  TavloRTChunk* table = item->DefineChunk("Table 1");
  ASSERT_NE(nullptr, table);
  TavloRTChunk* row = table->DefineSubChunk("Row 2");
  ASSERT_NE(nullptr, row);
  EXPECT_STREQ("Table 1; Row 2", row->Definition);
  EXPECT_EQ(kKindRow, row->LastTargetType);
  EXPECT_EQ(1u, row->State->SimpleDefinition);
  EXPECT_EQ(item, row->Item);
  EXPECT_STREQ("Table 1", table->Definition);
  EXPECT_EQ(nullptr, table->State->Clauses->Next);
  // Different addresses: sharing the list would let one chunk's destructor free clauses the other
  // still uses.
  EXPECT_NE(table->State->Clauses, row->State->Clauses);

  TavloRTChunk* texts = item->DefineChunk("Text 'abc' 1");
  TavloRTChunk* more = texts->DefineSubChunk("Graphic 2-3");
  ASSERT_NE(nullptr, more);
  EXPECT_STREQ("Text \"abc\" 1; Graphic 2-3", more->Definition);
  // The range "2-3" makes the joined definition not simple, although the parent's own clause is.
  EXPECT_EQ(0u, more->State->SimpleDefinition);
  EXPECT_NE(texts->State->Clauses->MatchText, more->State->Clauses->MatchText);

  const size_t before = ChunksInSession();
  EXPECT_EQ(nullptr, table->DefineSubChunk("Frobnicate 1"));
  EXPECT_EQ(nullptr, texts->DefineSubChunk("Row 1"));  // no table to hold the row
  EXPECT_EQ(before, ChunksInSession());
}

// Zooming appends clauses to the chunk itself, unlike a sub-chunk. The state from before the first
// zoom is kept, and one ZoomOut returns to it however many zooms followed.
TEST_F(ChunkTest, ZoomingNarrowsAndZoomingOutRestores) {
  TavloRTChunk* chunk = item->DefineChunk("Table 1");
  ASSERT_NE(nullptr, chunk);
  chunk->ZoomOut();  // not zoomed: nothing happens
  EXPECT_STREQ("Table 1", chunk->Definition);
  EXPECT_EQ(nullptr, chunk->UnzoomedDefinition);

  // "Section 1" alone would parse, but the row behind it does not, so the whole zoom is refused
  // and definition, clauses and saved text remain untouched.
  EXPECT_EQ(0, chunk->ZoomIn("Section 1; Row 2"));
  EXPECT_STREQ("Table 1", chunk->Definition);
  EXPECT_EQ(nullptr, chunk->UnzoomedDefinition);
  EXPECT_EQ(1u, ClauseCount(chunk->State->Clauses));

  EXPECT_EQ(1, chunk->ZoomIn("Row 2"));
  EXPECT_STREQ("Table 1; Row 2", chunk->Definition);
  EXPECT_STREQ("Table 1", chunk->UnzoomedDefinition);
  EXPECT_EQ(kKindRow, chunk->LastTargetType);
  EXPECT_EQ(1u, chunk->State->SimpleDefinition);
  EXPECT_EQ(1, chunk->ZoomIn("Column 1-2"));
  EXPECT_STREQ("Table 1; Row 2; Column 1-2", chunk->Definition);
  // The second zoom does not replace the saved definition; otherwise ZoomOut would stop at "Table
  // 1; Row 2".
  EXPECT_STREQ("Table 1", chunk->UnzoomedDefinition);
  EXPECT_EQ(kKindColumn, chunk->LastTargetType);
  EXPECT_EQ(0u, chunk->State->SimpleDefinition);

  chunk->ZoomOut();
  EXPECT_STREQ("Table 1", chunk->Definition);
  EXPECT_EQ(nullptr, chunk->UnzoomedDefinition);
  EXPECT_EQ(kKindTable, chunk->LastTargetType);
  // The flag had become 0 through the range "1-2" and must return to 1 together with the
  // definition.
  EXPECT_EQ(1u, chunk->State->SimpleDefinition);
  EXPECT_EQ(1u, ClauseCount(chunk->State->Clauses));
}

// The given length decides how much is stored, so "hello" with 3 becomes "hel" and a length of 0
// becomes an empty string. A null text is stored as empty whatever its length. An empty slot reads
// as null, which keeps "never set" distinct from "set to nothing".
TEST_F(ChunkTest, EventStringsHoldCopiesInSlotsOneToSix) {
  TavloRTChunk* chunk = item->DefineChunk("Everything");
  ASSERT_NE(nullptr, chunk);
  EXPECT_EQ(kRTOk, chunk->SetEventRetString(1, "text", 0));
  EXPECT_STREQ("", chunk->GetEventRetString(1));
  EXPECT_EQ(kRTOk, chunk->SetEventRetString(6, "hello", 3));
  EXPECT_STREQ("hel", chunk->GetEventRetString(6));
  EXPECT_EQ(kRTOk, chunk->SetEventRetString(2, nullptr, 5));
  EXPECT_STREQ("", chunk->GetEventRetString(2));
  // The new text may be the old one.
  EXPECT_EQ(kRTOk, chunk->SetEventRetString(6, chunk->GetEventRetString(6), 2));
  EXPECT_STREQ("he", chunk->GetEventRetString(6));

  // A refused slot number lowers CallKind by one each time: 3 becomes 2 after slot 7 and 1 after
  // slot 0.
  chunk->CallKind = 3;
  EXPECT_EQ(kRTBadArgument, chunk->SetEventRetString(7, "x", 1));
  EXPECT_EQ(2, chunk->CallKind);
  EXPECT_EQ(kRTBadArgument, chunk->SetEventRetString(0, "x", 1));
  EXPECT_EQ(1, chunk->CallKind);
  EXPECT_EQ(nullptr, chunk->GetEventRetString(7));

  chunk->CleanupEventRetString(6);
  EXPECT_EQ(nullptr, chunk->GetEventRetString(6));
  // A slot number out of range is ignored, and slot 1 keeps its text.
  chunk->CleanupEventRetString(9);
  EXPECT_STREQ("", chunk->GetEventRetString(1));
}

// Holds copies of what the callback was given, so the test can look at the values after the call
// without relying on the caller's pointers.
struct LinkEvent {
  TavloRTChunk* Chunk = nullptr;
  uint16_t Kind = 0;
  std::string Replica;
  uint16_t ReplicaLength = 0;
  plat::TimeDate ReplicaId{};
  plat::UniversalNoteId View{};
  plat::UniversalNoteId Note{};
  std::string A, B, C;
  uint16_t LengthA = 0, LengthB = 0, LengthC = 0;
  int Calls = 0;
};
// The callbacks are plain functions without a place for user data, so they record into globals.
// Each test clears the one it uses, since the values outlive a test.
LinkEvent gLink;
std::vector<std::string> gTexts;

uint16_t RecordText(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  // Takes exactly the given length, so a text cut by its length is recorded as cut: "abcdef" with
  // 3 gives "abc".
  gTexts.emplace_back(text, length);
  // An arbitrary non-zero answer. RaiseActOnText must still return kRTOk, which shows that the
  // callback's result is not passed on.
  return 77;
}

// The three identity pointers are read without a check, so the raising code has to supply valid
// ones even where the text could not be converted. Null texts are stored as "(null)" to keep them
// apart from empty ones.
uint16_t RecordLink(TavloRTChunk* chunk, uint16_t kind, const char* replica, uint16_t replicaLength,
                    plat::TimeDate* replicaId, plat::UniversalNoteId* view, plat::UniversalNoteId* note, const char* a,
                    uint16_t la, const char* b, uint16_t lb, const char* c, uint16_t lc) {
  gLink.Chunk = chunk;
  gLink.Kind = kind;
  gLink.Replica = replica != nullptr ? replica : "(null)";
  gLink.ReplicaLength = replicaLength;
  gLink.ReplicaId = *replicaId;
  gLink.View = *view;
  gLink.Note = *note;
  gLink.A = a != nullptr ? a : "(null)";
  gLink.B = b != nullptr ? b : "(null)";
  gLink.C = c != nullptr ? c : "(null)";
  gLink.LengthA = la;
  gLink.LengthB = lb;
  gLink.LengthC = lc;
  ++gLink.Calls;
  return 0;
}

// With no callback the text is dropped and the call still succeeds; only a null chunk is an error.
TEST_F(ChunkTest, ActOnTextReachesTheCallerOnlyWhenSet) {
  TavloRTChunk* chunk = item->DefineChunk("Everything");
  gTexts.clear();
  chunk->RaiseActOnText("dropped", 7);
  EXPECT_EQ(kRTOk, RaiseActOnText(chunk, "dropped", 7));
  EXPECT_TRUE(gTexts.empty());
  chunk->State->ActOnText = RecordText;
  chunk->RaiseActOnText("abcdef", 3);
  EXPECT_EQ(kRTOk, RaiseActOnText(chunk, "<p>", 3));
  EXPECT_EQ((std::vector<std::string>{"abc", "<p>"}), gTexts);
  EXPECT_EQ(kRTBadArgument, RaiseActOnText(nullptr, "x", 1));
}

TEST_F(ChunkTest, QueryLinkDataConvertsIdentitiesFromText) {
  TavloRTChunk* chunk = item->DefineChunk("Everything");
  gLink = {};
  chunk->RaiseQueryLinkData("", 0, 0, "85255E01001356A8", "0123456789ABCDEF0011223344556677", nullptr, "c", nullptr,
                            "anchor");
  EXPECT_EQ(0, gLink.Calls);  // no callback yet
  chunk->State->QueryLinkData = RecordLink;

  chunk->RaiseQueryLinkData("", 0, 0, "85255e01001356a8", "0123456789ABCDEF0011223344556677",
                            "FEDCBA98765432100000000100000002", "comment", nullptr, "anchor");
  ASSERT_EQ(1, gLink.Calls);
  EXPECT_EQ(chunk, gLink.Chunk);
  EXPECT_EQ(0, gLink.Kind);
  EXPECT_EQ("85255e01001356a8", gLink.Replica);
  EXPECT_EQ(16, gLink.ReplicaLength);
  // Of the 16 hex digits the first eight go to Innards[1] and the last eight to Innards[0].
  // Lower-case digits convert too, while the text itself is passed on as written.
  EXPECT_EQ(0x85255E01u, gLink.ReplicaId.Innards[1]);
  EXPECT_EQ(0x001356A8u, gLink.ReplicaId.Innards[0]);
  // A note identity has 32 digits, filled in the order File[1], File[0], Note.Innards[1],
  // Note.Innards[0], again with the high word first.
  EXPECT_EQ(0x01234567u, gLink.View.File[1]);
  EXPECT_EQ(0x89ABCDEFu, gLink.View.File[0]);
  EXPECT_EQ(0x00112233u, gLink.View.Note.Innards[1]);
  EXPECT_EQ(0x44556677u, gLink.View.Note.Innards[0]);
  EXPECT_EQ(0xFEDCBA98u, gLink.Note.File[1]);
  EXPECT_EQ(0x00000002u, gLink.Note.Note.Innards[0]);
  EXPECT_EQ("comment", gLink.A);
  EXPECT_EQ(7, gLink.LengthA);
  EXPECT_EQ("(null)", gLink.B);
  EXPECT_EQ(0, gLink.LengthB);
  EXPECT_EQ(6, gLink.LengthC);

  const struct {
    const char* Replica;
    uint32_t High, Low;
  } replicas[] = {
      {"85255E01:001356A8", 0x85255E01, 0x001356A8},
      {"__85255E01001356A8.nsf", 0x85255E01, 0x001356A8},
      {"85255E01001356A", 0, 0},
      {"85255E01x01356A8", 0, 0},
      {"mail/jdoe.nsf", 0, 0},
  };
  for (const auto& r : replicas) {
    SCOPED_TRACE(r.Replica);
    // Neither identity text converts: the first has 31 digits, the second has 32 characters but
    // ends in "ZZ". The callback is still called, with zeroes in place of the identities. The
    // earlier call left non-zero values in gLink, so the zeroes must be new.
    EXPECT_EQ(kRTOk, RaiseQueryLinkData(chunk, "", 0, 2, r.Replica, "0123456789ABCDEF001122334455667",
                                        "0123456789ABCDEF00112233445566ZZ", nullptr, nullptr, nullptr));
    EXPECT_EQ(2, gLink.Kind);
    EXPECT_EQ(r.High, gLink.ReplicaId.Innards[1]);
    EXPECT_EQ(r.Low, gLink.ReplicaId.Innards[0]);
    EXPECT_EQ(0u, gLink.View.File[0] | gLink.View.File[1] | gLink.View.Note.Innards[0] | gLink.View.Note.Innards[1]);
    EXPECT_EQ(0u, gLink.Note.File[0] | gLink.Note.File[1] | gLink.Note.Note.Innards[0] | gLink.Note.Note.Innards[1]);
  }
  EXPECT_EQ(kRTBadArgument, RaiseQueryLinkData(nullptr, "", 0, 2, "x", nullptr, nullptr, nullptr, nullptr, nullptr));
}

// ---------------------------------------------------------------------------------------------
// The gateway

struct EngineCall {
  int Calls = 0;
  TavloRTChunk* Chunk = nullptr;
  uint32_t Note = 0;
  std::string ItemName;
  RTAction Code = 0;
  uint16_t Numbers[4] = {};
  std::string Text1, Text2;
  // Starts as non-null, so the later check for null shows that null was really passed.
  const char* Unused = "not null";
  std::string Chain;        // own clauses and extra clauses as the engine sees them
  std::string Extra;        // the extra clauses alone
  uint32_t Simple = 9;
  TavloRTChunk* Second = nullptr;
  RTStatus Result = kRTOk;  // what the engine answers
  RTStatus SetsStatus = 0;  // what it leaves in the chunk's status word
};
// Works both ways: tests set Result and SetsStatus before a call to steer the engine's answer and
// read the other fields afterwards.
EngineCall gCall;

// Joins the two lists as, for instance, "Table 1 + Row 2". Null lists are left out here, because
// Print would show them as "Everything".
std::string PrintChain(const chunkdef_info* own, const chunkdef_info* extra) {
  std::string out = own != nullptr ? Print(own) : "";
  if (extra != nullptr) out += (out.empty() ? "" : " + ") + Print(extra);
  return out;
}

RTStatus RecordingEngine(TavloRTChunk* chunk, uint32_t noteHandle, const char* itemName, RTAction code,
                         uint16_t n1, uint16_t n2, uint16_t n3, uint16_t n4, const char* text1, const char* text2,
                         const char* unusedDefinition, chunkdef_info* extra, TavloRTChunk* second) {
  ++gCall.Calls;
  gCall.Chunk = chunk;
  gCall.Note = noteHandle;
  gCall.ItemName = itemName != nullptr ? itemName : "(null)";
  gCall.Code = code;
  gCall.Numbers[0] = n1;
  gCall.Numbers[1] = n2;
  gCall.Numbers[2] = n3;
  gCall.Numbers[3] = n4;
  gCall.Text1 = text1 != nullptr ? text1 : "(null)";
  gCall.Text2 = text2 != nullptr ? text2 : "(null)";
  gCall.Unused = unusedDefinition;
  gCall.Chain = PrintChain(GetChunkClauseList(chunk), extra);
  gCall.Extra = extra != nullptr ? Print(extra) : "(none)";
  // Read during the call, because the gateway changes the flag for the call and puts the old value
  // back afterwards.
  gCall.Simple = chunk->State->SimpleDefinition;
  gCall.Second = second;
  // The engine chains the extra clauses behind the chunk's own for the walk.
  chunkdef_info* last = LastChunkClause(GetChunkClauseList(chunk));
  // Leaves the link in place on purpose: the gateway has to remove it after the call, which the
  // tests check.
  if (last != nullptr) last->chainNext = extra;
  // 0 stands for leaving the chunk's status as it is.
  if (gCall.SetsStatus != 0) chunk->Status = gCall.SetsStatus;
  return gCall.Result;
}

class GatewayTest : public ChunkTest {
 protected:
  void SetUp() override {
    ChunkTest::SetUp();
    gCall = {};
    // Comes after the base set-up, which clears the entry and would otherwise undo this. The base
    // tear-down removes it again.
    SetAlterRichTextEntry(RecordingEngine);
  }
};

// Through the real engine: the HTML import converts a page; presence is answered.
TEST_F(GatewayTest, TheRealEngineConvertsHTMLAndAnswersPresence) {
  SetAlterRichTextEntry(nullptr);
  TavloRTChunk* chunk = item->DefineChunk("Graphic 1");
  chunk->AlterRichText(kActionAppendHTML, 3, 0, 0, 0, "<p>Hello</p>", nullptr, nullptr, nullptr);
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_NE(kRTNotAvailable, AlterRichTextInternal(chunk, note, kBody, 1, 2315, 0, 0, 0, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr));
}

TEST_F(GatewayTest, TheEngineGetsTheCallAsGiven) {
  TavloRTChunk* chunk = item->DefineChunk("Table 1");
  TavloRTChunk* source = item->DefineChunk("Graphic 1");
  // A leftover from some earlier call; the gateway must not let it survive into the result of this
  // one.
  chunk->Status = 4711;
  chunk->AlterRichText(kActionAppendRTChunk, 1, 2, 3, 4, "one", "two", "Row 2", source);
  ASSERT_EQ(1, gCall.Calls);
  EXPECT_EQ(chunk, gCall.Chunk);
  EXPECT_EQ(note, gCall.Note);
  EXPECT_EQ(kBody, gCall.ItemName);
  EXPECT_EQ(kActionAppendRTChunk, gCall.Code);
  EXPECT_EQ(1, gCall.Numbers[0]);
  EXPECT_EQ(2, gCall.Numbers[1]);
  EXPECT_EQ(3, gCall.Numbers[2]);
  EXPECT_EQ(4, gCall.Numbers[3]);
  EXPECT_EQ("one", gCall.Text1);
  EXPECT_EQ("two", gCall.Text2);
  // The definition text "Row 2" is not forwarded. The gateway parses it and passes the clauses
  // instead, leaving this argument null.
  EXPECT_EQ(nullptr, gCall.Unused);
  EXPECT_EQ("Table 1 + Row 2", gCall.Chain);  // the row is read in the table's context
  EXPECT_EQ(1u, gCall.Simple);
  EXPECT_EQ(source, gCall.Second);
  EXPECT_EQ(kRTOk, chunk->Status);
  // The extra clauses were the chunk's for the call only.
  EXPECT_EQ(nullptr, chunk->State->Clauses->Next);
  EXPECT_EQ(nullptr, chunk->State->Clauses->chainNext);
  EXPECT_STREQ("Table 1", chunk->Definition);
  EXPECT_EQ(1u, chunk->State->SimpleDefinition);
}

// During the call the flag is 1 only if both the chunk's own clauses and the extra ones are
// simple. An empty or null extra part leaves the chunk's own flag. One that does not parse turns
// the flag to 0, yet the engine is still called, without extra clauses.
TEST_F(GatewayTest, TheSimpleFlagHoldsForTheCallOnly) {
  struct SimpleCase {
    const char* Own;
    const char* Extra;
    const char* SeenExtra;
    uint32_t SeenSimple;
  };
  const SimpleCase cases[] = {
      {"Table 1", "Row 2", "Row 2", 1},
      {"Table 1", "Row 2-3", "Row 2-3", 0},
      {"Table 1", "", "(none)", 1},
      {"Table 1", nullptr, "(none)", 1},
      {"Table 1", "Frobnicate 2", "(none)", 0},  // an extra part that does not parse adds nothing
      {"Inside Table 1", "Row 2", "Row 2", 0},
      {"Inside Table 1", nullptr, "(none)", 0},
  };
  for (const SimpleCase& c : cases) {
    SCOPED_TRACE(std::string(c.Own) + " + " + (c.Extra != nullptr ? c.Extra : "(null)"));
    TavloRTChunk* chunk = item->DefineChunk(c.Own);
    ASSERT_NE(nullptr, chunk);
    const uint32_t before = chunk->State->SimpleDefinition;
    gCall.Calls = 0;
    chunk->AlterRichText(kActionPresence, kPresenceExists, 0, 0, 0, nullptr, nullptr, c.Extra, nullptr);
    EXPECT_EQ(1, gCall.Calls);
    EXPECT_EQ(c.SeenExtra, gCall.Extra);
    EXPECT_EQ(c.SeenSimple, gCall.Simple);
    EXPECT_EQ(before, chunk->State->SimpleDefinition);
    delete chunk;
  }
}

// The note is saved only when AutoSave is on, the engine answers kRTOk and it leaves no other
// status. Nothing-to-save, whether returned or left in the chunk, reaches the caller as kRTOk
// without a save. A failure returned by the engine wins over a status it has set.
TEST_F(GatewayTest, StatusRules) {
  struct StatusCase {
    const char* Name;
    RTStatus Result;
    RTStatus SetsStatus;
    uint16_t AutoSave;
    RTStatus Status;
    bool Saved;
  };
  const StatusCase cases[] = {
      {"modifying call, AutoSave off", kRTOk, 0, 0, kRTOk, false},
      {"modifying call, AutoSave on", kRTOk, 0, 1, kRTOk, true},
      {"call that changed nothing", kRTOk, kRTNothingToSave, 1, kRTOk, false},
      {"engine answers nothing to save", kRTNothingToSave, 0, 1, kRTOk, false},
      {"failure", kRTNotFound, 0, 1, kRTNotFound, false},
      {"failure over a set status", kRTBadTarget, kRTNothingToSave, 1, kRTBadTarget, false},
      {"engine leaves another status", kRTOk, kRTErrorNumberSet, 1, kRTErrorNumberSet, false},
  };
  int marker = 0;
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TavloRTChunk* chunk = item->DefineChunk("Graphic 1");
    item->AutoSave = c.AutoSave;
    gCall.Result = c.Result;
    gCall.SetsStatus = c.SetsStatus;
    // A change made to the open note shows in the database only once the note is updated.
    const std::string name = "Marker" + std::to_string(++marker);
    ASSERT_EQ(plat::kOK, testsupport::AddText(note, name, "x"));
    chunk->AlterRichText(kActionAppendText, 0, 1, 0, 0, "x", nullptr, nullptr, nullptr);
    EXPECT_EQ(c.Status, chunk->Status);
    EXPECT_EQ(c.Saved, StoredNoteHas(name.c_str()));
  }
}

TEST_F(GatewayTest, AMissingItemMakesTheCallANoOp) {
  TavloRTChunk* chunk = item->DefineChunk("Graphic 1");
  item->AutoSave = 1;
  ASSERT_EQ(plat::kOK, plat::ItemDelete(note, kBody));
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, "Marker", "x"));
  // The skipped call still has to clear the old status.
  chunk->Status = 99;
  chunk->AlterRichText(kActionAppendText, 0, 1, 0, 0, "x", nullptr, nullptr, nullptr);
  EXPECT_EQ(0, gCall.Calls);
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_FALSE(StoredNoteHas("Marker"));
  // Once MIME conversion replaced the item, the engine works from the loaded records.
  item->State->ReplacedByMime = 2;
  chunk->AlterRichText(kActionAppendText, 0, 1, 0, 0, "x", nullptr, nullptr, nullptr);
  EXPECT_EQ(1, gCall.Calls);
  EXPECT_TRUE(StoredNoteHas("Marker"));
}

TEST_F(GatewayTest, AChunkWithoutItemIsRefused) {
  // A local object, destroyed at the end of the test body and so before the session it is
  // registered with.
  TavloRTChunk loose(session.get(), nullptr);
  loose.AlterRichText(kActionAppendText, 0, 1, 0, 0, "x", nullptr, nullptr, nullptr);
  EXPECT_EQ(kRTBadArgument, loose.Status);
  EXPECT_EQ(0, gCall.Calls);
}

// ---------------------------------------------------------------------------------------------
// Which actions rebuild the item

TEST(CommandAttributeTableTest, RowsCoverTheirRangesInOrder) {
  size_t modifying = 0;
  for (size_t i = 0; i < kCommandAttributeLowRows; ++i) {
    const CommandAttribute_Info& row = CommandAttributeTable.Low[i];
    // Rows must lie without gaps in code order, so that a row's position equals its code minus the
    // first code of its range.
    EXPECT_EQ(kCommandAttributeLowFirst + i, row.Code);
    EXPECT_EQ(0, row.Reserved);
    modifying += row.Modifies;
  }
  for (size_t i = 0; i < kCommandAttributeHighRows; ++i) {
    const CommandAttribute_Info& row = CommandAttributeTable.High[i];
    EXPECT_EQ(kCommandAttributeHighFirst + i, row.Code);
    EXPECT_EQ(0, row.Reserved);
    modifying += row.Modifies;
  }
  EXPECT_EQ(99u, kCommandAttributeLowRows);
  EXPECT_EQ(21u, kCommandAttributeHighRows);
  // Modifies is summed, so with 120 rows and the 26 codes listed below at 0, the other 94 must add
  // up to 94. Adding a row or changing its flag means adjusting both this number and the list.
  EXPECT_EQ(120u - 26u, modifying);
  const RTAction nonModifying[] = {2365, 2367, 2368, 2369, 2370, 2371, 2398, 2400, 2401, 2402, 2403, 2407, 2408,
                                   2414, 2418, 2419, 2420, 2421, 2427, 2431, 2432, 2435, 2436, 2444, 2804, 2818};
  for (const RTAction code : nonModifying) {
    SCOPED_TRACE(code);
    const CommandAttribute_Info* row = FindCommandAttribute(code);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(code, row->Code);
    EXPECT_EQ(0, row->Modifies);
  }
  for (const RTAction code : {kActionAppendText, kActionRemove, kActionAppendHTML, kActionConvertBitmaps,
                              kActionWikiMatching, kActionRegexReplace}) {
    SCOPED_TRACE(code);
    ASSERT_NE(nullptr, FindCommandAttribute(code));
    EXPECT_EQ(1, FindCommandAttribute(code)->Modifies);
  }
  // These lie before, between and after the two ranges; the neighbours 2350, 2450, 2800 and 2822
  // check the exact limits.
  for (const RTAction code : {0, 1, 2350, 2450, 2600, 2800, 2822, 65535}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(nullptr, FindCommandAttribute(static_cast<RTAction>(code)));
  }
}

// The answer can depend on the first number as well as the code: link matching modifies when it
// appends but not when it collects keywords, and the regex link action behaves likewise. Low codes
// such as 4 and 19 modify although they have no table row, so they are decided separately. For the
// graphic storage action the number 2367 is itself the code of a non-modifying row, and it must
// not influence the answer.
TEST(CommandAttributeTableTest, ActionModifies) {
  struct ModifiesCase {
    RTAction Code;
    uint16_t Number1;
    int Modifies;
  };
  const ModifiesCase cases[] = {
      {kActionPresence, kPresenceExists, 0},
      {4, 0, 1},
      {5, 0, 0},
      {18, 0, 0},
      {19, 0, 1},  // HotspotBorder set rebuilds the hotspot records
      {kActionGetProperty, kPropertyIdText, 0},
      {kActionSetProperty, kPropertyIdText, 1},
      {kActionCollectSortKeys, 0, 0},
      {kActionPrepareInsertion, 3, 0},
      {kActionSetPassthruHTML, 0, 1},
      {kActionRemoveEmptyText, 0, 1},
      {kActionSetGraphicStorage, 2367, 1},
      {kActionExpandPabDefs, 0, 1},
      {70, 0, 0},
      {2350, 0, 0},
      {kActionAppendAnchor, 0, 1},
      {kActionExportGraphic, 0, 0},
      {kActionFontInUse, 0, 0},
      {kActionRender, 0, 0},
      {kActionLinkMatching, kLinkMatchAppend, 1},
      {kActionLinkMatching, kLinkMatchKeyword, 0},
      {kActionRegexLink, 0, 1},
      {kActionRegexLink, kActionRegexKeywords, 0},
      {kActionRegexKeywords, 0, 0},
      {2449, 0, 1},
      {2450, 0, 0},  // codes without a row do not modify
      {2700, 0, 0},
      {2800, 0, 0},
      {2822, 0, 0},
      {65535, 0, 0},
  };
  for (const ModifiesCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + "/" + std::to_string(c.Number1));
    EXPECT_EQ(c.Modifies, ActionModifies(c.Code, c.Number1));
  }
}

// ---------------------------------------------------------------------------------------------
// The item's default chunk

TEST_F(ChunkTest, ConnectingGivesTheItemAnEverythingChunk) {
  TavloRTChunk* everything = item->DefaultChunk;
  ASSERT_NE(nullptr, everything);
  EXPECT_EQ(item, everything->Item);
  EXPECT_STREQ("Everything", everything->Definition);
  EXPECT_EQ(0, everything->LastTargetType);
  ASSERT_NE(nullptr, everything->State->Clauses);
  EXPECT_EQ(kRelationEverything, everything->State->Clauses->Relation);
  // Connecting again keeps the chunk.
  ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  EXPECT_EQ(everything, item->DefaultChunk);
  EXPECT_STREQ("Everything", everything->Definition);

  std::unique_ptr<TavloRTItem> text(new TavloRTItem(session.get()));
  EXPECT_EQ(kRTOk, text->ConnectBackend(note, "Subject", 0));
  EXPECT_EQ(nullptr, text->DefaultChunk);  // not rich text: not connected, no chunk
}

// Cleaning up empties the default chunk but does not delete it, so a caller's pointer to it stays
// usable. The item's other chunks are deleted.
TEST_F(ChunkTest, CleanupDetachesTheDefaultChunkAndAConnectAttachesItAgain) {
  TavloRTChunk* everything = item->DefaultChunk;
  ASSERT_NE(nullptr, everything);
  // The zoom, event string and owned block give the chunk something of each sort to lose.
  ASSERT_TRUE(everything->ZoomIn("Graphic 1"));
  everything->SetEventRetString(1, "url", 3);
  everything->State->OwnedBlock1 = plat::HeapAllocate(12);
  TavloRTChunk* other = item->DefineChunk("Table 1");
  ASSERT_NE(nullptr, other);
  const size_t before = ChunksInSession();

  item->CleanupTraces();
  EXPECT_EQ(everything, item->DefaultChunk);
  EXPECT_EQ(nullptr, everything->Item);
  EXPECT_EQ(nullptr, everything->State->Clauses);
  EXPECT_EQ(nullptr, everything->State->OwnedBlock1);
  EXPECT_EQ(nullptr, everything->Definition);
  EXPECT_EQ(nullptr, everything->UnzoomedDefinition);
  EXPECT_EQ(nullptr, everything->GetEventRetString(1));
  EXPECT_EQ(before - 1, ChunksInSession());  // the item's other chunks are gone

  // A second item with its own connection to the same note, from which the first one then borrows.
  std::unique_ptr<TavloRTItem> owner(new TavloRTItem(session.get()));
  ASSERT_EQ(kRTOk, owner->ConnectBackend(note, kBody, 0));
  ASSERT_EQ(kRTOk, item->ConnectBackendInternal(owner.get(), kBody));
  EXPECT_EQ(everything, item->DefaultChunk);
  EXPECT_EQ(item, everything->Item);
  // The chunk comes back as a plain Everything; the zoom from before the cleanup is not restored.
  EXPECT_STREQ("Everything", everything->Definition);
  EXPECT_EQ(0, everything->LastTargetType);
  ASSERT_NE(nullptr, everything->State->Clauses);
  EXPECT_EQ(kRelationEverything, everything->State->Clauses->Relation);
}

// The borrowing item gets a default chunk of its own, tied to itself and not to the item it
// borrows from.
TEST_F(ChunkTest, ConnectBackendInternalDefinesADefaultChunkWhenThereIsNone) {
  std::unique_ptr<TavloRTItem> borrower(new TavloRTItem(session.get()));
  ASSERT_EQ(kRTOk, borrower->ConnectBackendInternal(item, kBody));
  ASSERT_NE(nullptr, borrower->DefaultChunk);
  EXPECT_EQ(borrower.get(), borrower->DefaultChunk->Item);
  EXPECT_STREQ("Everything", borrower->DefaultChunk->Definition);
}

// After the cleanup the chunk's Item is null, so that pointer cannot lead its destructor to the
// item. The item must still drop its DefaultChunk pointer, or it would later use a deleted object.
TEST_F(ChunkTest, ADetachedDefaultChunkDeletedByItsCallerIsForgotten) {
  TavloRTChunk* everything = item->DefaultChunk;
  item->CleanupTraces();
  delete everything;
  EXPECT_EQ(nullptr, item->DefaultChunk);
}

}  // namespace
