/*
 * Compares the element-kind tables with values written out by hand and checks the look-ups that
 * read them. The kind number ties the tables together: names and property lists stand at the index
 * of their kind, while element rows stand one lower because kind 0, Everything, has none. The
 * look-ups go from a kind to its row or name, from a text to a kind, and between property names
 * and their slots. The tests change no shared state and need no order among themselves. A new kind
 * or a moved entry has to be entered here as well as in the tables.
 */
#include "store/elementkind.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Markers compare as texts; null (no marker) only equals null.
void ExpectSameText(const char* actual, const char* expected, const char* field) {
  // Adds the field's name to any failure below, which would otherwise point at this helper without
  // saying what was compared.
  SCOPED_TRACE(field);
  if (expected == nullptr) {
    EXPECT_EQ(actual, nullptr);
  } else {
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual, expected);
  }
}

// Both arrays are taken by reference with the same N, so a difference in length does not compile.
// All slots are compared, including the zeros after the last value in use.
template <typename T, size_t N>
void ExpectSameArray(const T (&actual)[N], const T (&expected)[N], const char* field) {
  for (size_t i = 0; i < N; ++i) {
    EXPECT_EQ(actual[i], expected[i]) << field << "[" << i << "]";
  }
}

// An expected row names just the fields that are set; the others are zero or null and are compared
// as well, so a stray value in the table is caught. A field that has no line here goes unchecked,
// so a new one in ElementKind_Info needs its own comparison.
void ExpectSameRow(const ElementKind_Info& a, const ElementKind_Info& e) {
  EXPECT_EQ(a.Kind, e.Kind);
  ExpectSameArray(a.BeginSignatures, e.BeginSignatures, "BeginSignatures");
  ExpectSameArray(a.WrappedSignatures, e.WrappedSignatures, "WrappedSignatures");
  EXPECT_EQ(a.OrdinalOffset, e.OrdinalOffset);
  EXPECT_EQ(a.SelectorOffset, e.SelectorOffset);
  EXPECT_EQ(a.SelectorCount, e.SelectorCount);
  ExpectSameArray(a.SelectorValues, e.SelectorValues, "SelectorValues");
  EXPECT_EQ(a.ExcludeFlagsOffset, e.ExcludeFlagsOffset);
  EXPECT_EQ(a.ExcludeMaskCount, e.ExcludeMaskCount);
  ExpectSameArray(a.ExcludeMasks, e.ExcludeMasks, "ExcludeMasks");
  EXPECT_EQ(a.IncludeFlagsOffset, e.IncludeFlagsOffset);
  EXPECT_EQ(a.IncludeMaskCount, e.IncludeMaskCount);
  ExpectSameArray(a.IncludeMasks, e.IncludeMasks, "IncludeMasks");
  ExpectSameText(a.BeginMarkers[0], e.BeginMarkers[0], "BeginMarkers[0]");
  ExpectSameText(a.BeginMarkers[1], e.BeginMarkers[1], "BeginMarkers[1]");
  ExpectSameText(a.EndMarkers[0], e.EndMarkers[0], "EndMarkers[0]");
  ExpectSameText(a.EndMarkers[1], e.EndMarkers[1], "EndMarkers[1]");
  ExpectSameArray(a.EndSignatures, e.EndSignatures, "EndSignatures");
  ExpectSameArray(a.MemberSignatures, e.MemberSignatures, "MemberSignatures");
  EXPECT_EQ(a.SingleRecord, e.SingleRecord);
  EXPECT_EQ(a.EndsOutside, e.EndsOutside);
}

TEST(ElementKindTables, HaveOneRowPerKind) {
  EXPECT_EQ(std::size(ChunkKindNameTable), 38u);
  EXPECT_EQ(std::size(ElementKindTable), 37u);
  EXPECT_EQ(std::size(KindPropertyNameTable), 38u);
  // The first row is kind 1, hence i + 1. The property table in the next line starts at kind 0 and
  // needs no shift.
  for (size_t i = 0; i < std::size(ElementKindTable); ++i) EXPECT_EQ(ElementKindTable[i].Kind, i + 1);
  for (size_t i = 0; i < std::size(KindPropertyNameTable); ++i) EXPECT_EQ(KindPropertyNameTable[i].Kind, i);
}

TEST(ElementKindTables, NamesStandAtTheirNumbers) {
  // The position in this list is the kind number, so HR, for example, must be 27. The order also
  // matters to FindChunkKindByName, which takes the first name that fits.
  const char* const expected[] = {
      "Everything", "Table", "Hotspot", "Button", "Section", "Row", "Column", "File", "Doclink", "Text",
      "StylizedText", "RawText", "Record", "OleObject", "Anchor", "Graphic", "Hyperlink", "ActionHotspot",
      "Popup", "Field", "Event", "Paragraph", "XML", "Subform", "ComputedText", "HTML", "XHTML", "HR",
      "PassthruHTML", "Layer", "LayoutRegion", "URLLink", "ImageMap", "GraphicHotspot", "Ignored",
      "NonBlankText", "ParagraphList", "DelimitedHTML",
  };
  // Stops the build if a name is dropped or added here, before the loop could read past the end of
  // the name table.
  static_assert(std::size(expected) == 38);
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_STREQ(ChunkKindNameTable[i], expected[i]) << i;
}

TEST(ElementKindTables, ElementKindRowFindsTheRowOfAKind) {
  // Everything has no row, so callers must be ready for null even with a valid kind. 38 is the
  // first number past the end.
  EXPECT_EQ(ElementKindRow(kKindEverything), nullptr);
  EXPECT_EQ(ElementKindRow(kKindTable), &ElementKindTable[0]);
  // The address is compared, not the content: the look-up returns the table's own row, for kind 37
  // the one at index 36.
  EXPECT_EQ(ElementKindRow(kKindDelimitedHTML), &ElementKindTable[36]);
  EXPECT_EQ(ElementKindRow(38), nullptr);
  EXPECT_EQ(ElementKindRow(0xFFFF), nullptr);
}

// The record signatures that open a hotspot, in table order. The ten hotspot kinds checked further
// down all use them.
constexpr CDRecordSignature kH[4] = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74};

// Rows written out from the kind descriptions, independently of the table's own source.
TEST(ElementKindTables, RowsMatchFieldByField) {
  // Covers 15 of the 37 rows. Kinds 18 and 24 both accept selector 1 and the same records; what
  // parts them is the mask 0x00040000, which 18 lists as excluded and 24 as included. Changing one
  // of them without the other would let a record fit both kinds or neither.
  const ElementKind_Info expected[] = {
      {.Kind = 1,
       .BeginSignatures = {0x00A3, 0xFFFB, 0x00CF},
       .WrappedSignatures = {0x00A3, 0xFFFB, 0x00CF},
       .EndSignatures = {0x00A5, 0x00D1},
       .MemberSignatures = {0x00A3, 0x00A5, 0x00A4, 0xFFFB, 0x00CF, 0x00D0, 0x00D1}},
      {.Kind = 4,
       .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
       .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
       .SelectorOffset = 4,
       .SelectorCount = 3,
       .SelectorValues = {12, 7, 13},
       .EndSignatures = {0x00AE, 0x00AA},
       .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA, 0xFFAC}},
      {.Kind = 6,
       .BeginSignatures = {0x00A4, 0x00D0},
       .WrappedSignatures = {0x00A4, 0x00D0},
       .OrdinalOffset = 3,
       .EndSignatures = {0x00A4, 0x00A5, 0x00D0, 0x00D1},
       .MemberSignatures = {0x00A4, 0x00D0},
       .EndsOutside = 1},
      {.Kind = 9,
       .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
       .WrappedSignatures = {0xFF85, 0xFFE4},
       .EndSignatures = {0xFF85, 0xFFE4},
       .MemberSignatures = {0xFF85, 0xFFE4},
       .SingleRecord = 1,
       .EndsOutside = 1},
      {.Kind = 12, .SingleRecord = 1},
      {.Kind = 15,
       .BeginSignatures = {0x0099},
       .WrappedSignatures = {0x0099},
       .EndSignatures = {0x0099, 0xFF85, 0x0081, 0x00AA, 0x00AE, 0xFFF4, 0xFF68},
       .EndsOutside = 1},
      {.Kind = 18,
       .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
       .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
       .SelectorOffset = 4,
       .SelectorCount = 2,
       .SelectorValues = {1, 22},
       .ExcludeFlagsOffset = 6,
       .ExcludeMaskCount = 1,
       .ExcludeMasks = {0x00040000},
       .EndSignatures = {0x00AE, 0x00AA},
       .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
      {.Kind = 19,
       .BeginSignatures = {0xFF8A, 0xFFFE, 0xFFF7},
       .WrappedSignatures = {0xFF8A, 0xFFF7, 0xFFFE},
       .EndSignatures = {0xFF8A, 0xFFB0, 0xFFFE, 0xFFF7},
       .MemberSignatures = {0xFF8A, 0xFFB0, 0xFFFE, 0xFFF7},
       .SingleRecord = 1},
      {.Kind = 21,
       .BeginSignatures = {0x0081, 0x0083, 0xFF82},
       .EndSignatures = {0x00A5, 0x00D1, 0x00A4, 0x00D0},
       .MemberSignatures = {0x0081, 0x0083, 0xFF82, 0x00BC, 0xFFBB},
       .EndsOutside = 1},
      {.Kind = 22,
       .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
       .WrappedSignatures = {0xFF85, 0xFFE4},
       .BeginMarkers = {"<?xml", "<xml"},
       .EndMarkers = {"<!-- /xml", "</xml>"},
       .EndSignatures = {0xFF85, 0xFFE4},
       .MemberSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5}},
      {.Kind = 24,
       .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
       .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
       .SelectorOffset = 4,
       .SelectorCount = 1,
       .SelectorValues = {1},
       .IncludeFlagsOffset = 6,
       .IncludeMaskCount = 1,
       .IncludeMasks = {0x00040000},
       .EndSignatures = {0x00AE, 0x00AA},
       .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
      {.Kind = 25,
       .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
       .WrappedSignatures = {0xFF85, 0xFFE4},
       .BeginMarkers = {"<html", "<!DOCTYPE html "},
       .EndMarkers = {"</html>", nullptr},
       .EndSignatures = {0xFF85, 0xFFE4},
       .MemberSignatures = {0xFF85, 0xFFE4}},
      {.Kind = 29,
       .BeginSignatures = {0x006C},
       .WrappedSignatures = {0x006C},
       .EndSignatures = {0x006C},
       .MemberSignatures = {0x006C, 0xFF7A, 0x006B, 0x006A, 0x0072, 0x0063}},
      {.Kind = 31,
       .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
       .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
       .SelectorOffset = 4,
       .SelectorCount = 2,
       .SelectorValues = {11, 32},
       .IncludeFlagsOffset = 6,
       .IncludeMaskCount = 1,
       .IncludeMasks = {0x00001000},
       .EndSignatures = {0x00AE, 0x00AA},
       .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
      {.Kind = 37,
       .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
       .WrappedSignatures = {0xFF85, 0xFFE4},
       .BeginMarkers = {"<html", "[<"},
       .EndMarkers = {">]", nullptr},
       .EndSignatures = {0xFF85, 0xFFE4},
       .MemberSignatures = {0xFF85, 0xFFE4}},
  };
  for (const ElementKind_Info& e : expected) {
    SCOPED_TRACE(ChunkKindNameTable[e.Kind]);
    const ElementKind_Info* row = ElementKindRow(e.Kind);
    // Ends the test for a kind without a row, because the next line dereferences the pointer.
    ASSERT_NE(row, nullptr);
    ExpectSameRow(*row, e);
  }
}

TEST(ElementKindTables, HotspotKindsShareTheHotspotRecordsAndDifferBySelector) {
  struct Case {
    ChunkTargetType kind;
    uint16_t count;
    uint16_t values[3];
  };
  // Since the records are the same, the selector values decide the kind. Hotspot lists none and so
  // does not narrow the choice by selector. Hyperlink and URLLink list the same two values, 11 and
  // 32, and cannot be told apart by selector alone.
  const Case cases[] = {
      {kKindHotspot, 0, {}},       {kKindButton, 1, {3}},        {kKindSection, 3, {12, 7, 13}},
      {kKindFile, 1, {4}},         {kKindHyperlink, 2, {11, 32}}, {kKindActionHotspot, 1, {2}},
      {kKindPopup, 2, {1, 22}},    {kKindSubform, 1, {14}},      {kKindComputedText, 1, {1}},
      {kKindURLLink, 2, {11, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ChunkKindNameTable[c.kind]);
    const ElementKind_Info& row = *ElementKindRow(c.kind);
    ExpectSameArray(row.BeginSignatures, kH, "BeginSignatures");
    ExpectSameArray(row.WrappedSignatures, kH, "WrappedSignatures");
    // The five slots not given are zero, so the comparison also demands that the rows list no
    // further end signature.
    const CDRecordSignature ends[7] = {0x00AE, 0x00AA};
    ExpectSameArray(row.EndSignatures, ends, "EndSignatures");
    EXPECT_EQ(row.SelectorCount, c.count);
    EXPECT_EQ(row.SelectorOffset, c.count ? 4 : 0);
    ExpectSameArray(row.SelectorValues, c.values, "SelectorValues");
    EXPECT_EQ(row.SingleRecord, 0u);
    EXPECT_EQ(row.EndsOutside, 0u);
  }
}

TEST(ElementKindTables, OffsetsAndMarkersHoldOnlyWhereUsed) {
  for (const ElementKind_Info& row : ElementKindTable) {
    SCOPED_TRACE(ChunkKindNameTable[row.Kind]);
    // An offset without a count would be meaningless, so it has to be 0. Where values are listed,
    // the selector lies at offset 4 and the flags at offset 6.
    EXPECT_EQ(row.SelectorOffset, row.SelectorCount ? 4 : 0);
    EXPECT_EQ(row.ExcludeFlagsOffset, row.ExcludeMaskCount ? 6u : 0u);
    EXPECT_EQ(row.IncludeFlagsOffset, row.IncludeMaskCount ? 6u : 0u);
    EXPECT_LE(row.SelectorCount, 3);
    EXPECT_LE(row.ExcludeMaskCount, 1);
    EXPECT_LE(row.IncludeMaskCount, 1);
    // Four kinds are recognised by their text and carry markers. The others must have null in the
    // first slot, for the start as well as the end.
    bool marked = row.Kind == kKindXML || row.Kind == kKindHTML || row.Kind == kKindXHTML ||
                  row.Kind == kKindDelimitedHTML;
    EXPECT_EQ(row.BeginMarkers[0] != nullptr, marked);
    EXPECT_EQ(row.EndMarkers[0] != nullptr, marked);
    EXPECT_EQ(row.OrdinalOffset != 0, row.Kind == kKindRow || row.Kind == kKindColumn);
  }
  // Row and Column share their records, and the ordinal is what they read differently: at offset 2
  // for a row and at offset 3 for a column.
  EXPECT_EQ(ElementKindRow(kKindRow)->OrdinalOffset, 2);
  EXPECT_EQ(ElementKindRow(kKindColumn)->OrdinalOffset, 3);
}

TEST(ElementKindTables, SignatureListHasSkipsEmptySlots) {
  const ElementKind_Info& text = *ElementKindRow(kKindText);
  EXPECT_TRUE(SignatureListHas(text.BeginSignatures, 4, 0xFFE4));  // bidirectional text starts one too
  EXPECT_TRUE(SignatureListHas(text.BeginSignatures, 4, 0xFF85));
  EXPECT_FALSE(SignatureListHas(text.WrappedSignatures, 4, 0xFFC3));
  // Unused slots are filled with 0, so a plain comparison would find signature 0 in any list that
  // is not full. The search must answer false instead.
  EXPECT_FALSE(SignatureListHas(text.WrappedSignatures, 4, 0));  // the empty slots
  const ElementKind_Info& para = *ElementKindRow(kKindParagraph);
  EXPECT_FALSE(SignatureListHas(para.WrappedSignatures, 4, 0x0081));  // no BEGIN opens a paragraph
  EXPECT_FALSE(SignatureListHas(nullptr, 4, 0xFF85));
  // 0xFFE4 is in the list but not in its first slot, so a count of 1 must hide it. The count
  // passed in is the limit, not the array's real length.
  EXPECT_FALSE(SignatureListHas(text.BeginSignatures, 1, 0xFFE4));  // only the given slots count
}

TEST(FindChunkKindByName, TakesTheFirstNameThatBeginsTheText) {
  struct Case {
    const char* text;
    ChunkTargetType kind;
  };
  // A name matches when the text begins with it, case ignored, and whatever follows is not looked
  // at: "Tablexyz" is a Table. The names are tried in table order, so "GraphicHotspot 1" meets
  // Graphic at 15 before its own name at 33. Text that fits nothing gives Everything, the same
  // answer as the word Everything itself, so the caller cannot tell the two apart.
  const Case cases[] = {
      {"GraphicHotspot 1", kKindGraphic},  // Graphic comes first
      {"ParagraphList", kKindParagraph},
      {"hr", kKindHR},
      {"XHTML", kKindXHTML},
      {"Tablexyz", kKindTable},
      {"graphic 1", kKindGraphic},
      {"DELIMITEDHTML 2", kKindDelimitedHTML},
      {"Everything", kKindEverything},
      {"Tab", kKindEverything},  // shorter than every name it begins
      {"Image", kKindEverything},
      {" Table", kKindEverything},  // no blank skipping
      {"", kKindEverything},
      {"Unknown", kKindEverything},
      {nullptr, kKindEverything},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(FindChunkKindByName(c.text), c.kind);
  }
}

TEST(FindChunkKindByName, ReachesEveryKindButTheTwoShadowedOnes) {
  for (ChunkTargetType kind = 0; kind < kChunkKindCount; ++kind) {
    SCOPED_TRACE(ChunkKindNameTable[kind]);
    ChunkTargetType expected = kind;
    // These two names begin with an earlier name and can never be reached by text. A new kind
    // whose name begins with an earlier one would need an exception here too.
    if (kind == kKindGraphicHotspot) expected = kKindGraphic;
    if (kind == kKindParagraphList) expected = kKindParagraph;
    EXPECT_EQ(FindChunkKindByName(ChunkKindNameTable[kind]), expected);
    std::string lower = ChunkKindNameTable[kind];
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(FindChunkKindByName((lower + " 3").c_str()), expected);
  }
}

TEST(ChunkKindName, GivesTheNameOrTheFallback) {
  // The fallback is returned as given for a number outside the table, so a null fallback comes
  // back as null, as the last line shows.
  EXPECT_STREQ(ChunkKindName(38, "Error"), "Error");
  EXPECT_STREQ(ChunkKindName(0xFFFF, "Error"), "Error");
  EXPECT_STREQ(ChunkKindName(0, "Error"), "Everything");
  EXPECT_STREQ(ChunkKindName(27, "Error"), "HR");
  EXPECT_STREQ(ChunkKindName(37, nullptr), "DelimitedHTML");
  EXPECT_EQ(ChunkKindName(38, nullptr), nullptr);
}

TEST(CopyChunkKindName, CopiesWithinTheCapacity) {
  struct Case {
    ChunkTargetType kind;
    const char* fallback;
    size_t cap;
    const char* text;
  };
  // The capacity includes the terminator: "Table" needs 6, and with 5 it becomes "Tabl". In the
  // last two rows a capacity of 5 leaves room for 4 bytes; "ab" and the 3-byte character need 5,
  // so the whole character is dropped. A capacity of 6 just fits it, and the z is lost.
  const Case cases[] = {
      {kKindTable, "Error", 16, "Table"},
      {kKindTable, "Error", 6, "Table"},
      {kKindTable, "Error", 5, "Tabl"},
      {kKindTable, "Error", 1, ""},
      {40, "Error", 16, "Error"},
      {40, nullptr, 16, ""},
      {40, "ab\x10\x41\x42z", 5, "ab"},     // a 3-byte character is not cut in two
      {40, "ab\x10\x41\x42z", 6, "ab\x10\x41\x42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    char out[16];
    // Filling the buffer with a known character lets the loop below notice any write at or beyond
    // the capacity.
    std::memset(out, '#', sizeof out);
    size_t n = CopyChunkKindName(c.kind, c.fallback, out, c.cap);
    EXPECT_EQ(n, std::strlen(c.text));
    EXPECT_STREQ(out, c.text);
    for (size_t i = c.cap; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << "byte " << i << " written past cap";
  }
  char untouched = '#';
  // With a capacity of 0 there is no room even for the terminator, so nothing may be written. A
  // null buffer is likewise answered with 0.
  EXPECT_EQ(CopyChunkKindName(kKindTable, "Error", &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(CopyChunkKindName(kKindTable, "Error", nullptr, 8), 0u);
}

TEST(FindKindPropertyName, FindsTheSlotOrAnswersTheCount) {
  struct Case {
    ChunkTargetType kind;
    const char* name;
    uint16_t index;
  };
  // A name that is not found gives the row's count, 29 for Table and 17 for Graphic, so the result
  // must be compared with the count before it is used as a slot. An answer of 0 has two meanings:
  // for Layer it is the slot of Top, while for Hotspot, which lists nothing, it means not found.
  // Whole names are compared, without regard to case.
  const Case cases[] = {
      {kKindTable, "tablewidth", 0},
      {kKindTable, "TabFont", 28},
      {kKindTable, "TabsIndent", 27},
      {kKindTable, "", 29},
      {kKindTable, nullptr, 29},
      {kKindTable, "TabIndent", 29},    // the writers' key, not the listed name
      {kKindTable, "TableWidthX", 29},  // whole names only
      {kKindTable, "TableWidt", 29},
      {kKindGraphic, "GraphicHTMLName", 7},
      {kKindGraphic, "Width", 17},
      {kKindLayer, "Height", 16},
      {kKindLayer, "TOP", 0},
      {kKindHotspot, "TableWidth", 0},
      {kKindHotspot, "", 0},
      {kKindEverything, "Top", 0},
      {kKindSection, "SectionHTMLName", 16},
      {kKindSection, "BorderColor", 0},
      {kKindSection, "", 17},
      {kKindHR, "Width", 10},
      {kKindHR, "No3DShadow", 7},
      {kKindHR, "Color", 12},
      {kKindHR, "", 12},
      {kKindField, "FieldName", 0},
      {kKindField, "Other", 1},
      {kKindImageMap, "MapName", 1},
      {kKindGraphicHotspot, "Shape", 8},
      {38, "TableWidth", 0},  // no such kind
      {0xFFFF, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + (c.name ? c.name : "(null)"));
    EXPECT_EQ(FindKindPropertyName(c.kind, c.name), c.index);
  }
}

TEST(KindPropertyName, GivesTheNameInASlot) {
  struct Case {
    ChunkTargetType kind;
    uint16_t index;
    const char* name;
  };
  // Null has several causes: an empty slot inside the list, as in slot 8 of Graphic, an index at
  // or past the count, a kind outside the table, or a kind without a list. ImageMap has a count of
  // 1 but no names, so the count alone does not promise a name.
  const Case cases[] = {
      {kKindGraphic, 8, nullptr},  // an empty slot
      {kKindGraphic, 17, nullptr},
      {kKindGraphic, 0, "AltText"},
      {kKindLayer, 0, "Top"},
      {kKindTable, 28, "TabFont"},
      {kKindTable, 29, nullptr},
      {kKindSection, 11, "SectionHTMLId"},
      {kKindHR, 11, "Height"},
      {kKindField, 0, "Fieldname"},
      {kKindHotspot, 0, nullptr},
      {kKindImageMap, 0, nullptr},
      {38, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.index));
    ExpectSameText(KindPropertyName(c.kind, c.index), c.name, "name");
  }
}

// Goes from slot to name and back again. If a name stood twice in one list, even in different
// case, the search could return just one of the two slots and the other would fail here.
TEST(KindPropertyName, EveryListedNameFindsItsOwnSlot) {
  for (const KindPropertyNames_Info& row : KindPropertyNameTable) {
    if (row.Names == nullptr) continue;
    for (uint16_t i = 0; i < row.Count; ++i) {
      const char* name = KindPropertyName(row.Kind, i);
      // Empty slots lie inside the count and have nothing to look up, so they are passed over and
      // do not end the loop.
      if (name == nullptr) continue;
      EXPECT_EQ(FindKindPropertyName(row.Kind, name), i) << name;
    }
  }
}

TEST(KindPropertyName, CountsOfTheRows) {
  struct Case {
    ChunkTargetType kind;
    uint16_t count;
    bool listed;
  };
  const Case cases[] = {
      {kKindTable, 29, true}, {kKindSection, 17, true},  {kKindGraphic, 17, true},
      {kKindField, 1, true},  {kKindHR, 12, true},       {kKindLayer, 17, true},
      {kKindImageMap, 1, false}, {kKindGraphicHotspot, 8, false},
  };
  size_t withCount = 0;
  // Adds 1 for each row with a nonzero count. The total must equal the number of cases, so a count
  // given to a kind not listed above is noticed too.
  for (const KindPropertyNames_Info& row : KindPropertyNameTable) withCount += row.Count != 0;
  EXPECT_EQ(withCount, std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(ChunkKindNameTable[c.kind]);
    EXPECT_EQ(KindPropertyNameTable[c.kind].Count, c.count);
    // ImageMap and GraphicHotspot have counts but a null list, so code that walks a list must test
    // Names and not rely on Count.
    EXPECT_EQ(KindPropertyNameTable[c.kind].Names != nullptr, c.listed);
  }
}

}  // namespace
