/*
 * Holds the compile-time tables that describe the kinds of rich text elements, and the lookups
 * between kind numbers, kind names and property names. A kind's number is its position in the name
 * and property tables and its position plus one in the signature table, so the tables have to
 * change together. Text goes through the name search to a number, and that number then picks a
 * property row, in which a property name becomes an index or an index becomes a name. The compiler
 * checks the row order of the two record tables and the sizes of the property lists. The lookups
 * only read constant data, so they keep no state and may be called in any order.
 */
#include "store/elementkind.h"

#include <cstring>
#include <iterator>

#include "platform/lmbcs.h"
#include "platform/nocase.h"

// The position in this list is the kind's number: "Everything" is 0, "Table" 1, "DelimitedHTML"
// 37. No assertion covers the order of these names, so a name added or moved here needs the same
// change in ElementKindTable, KindPropertyNameTable and the kind constants. The order also settles
// which name wins when one is the beginning of another.
constexpr const char* ChunkKindNameTable[kChunkKindCount] = {
    "Everything",
    "Table",
    "Hotspot",
    "Button",
    "Section",
    "Row",
    "Column",
    "File",
    "Doclink",
    "Text",
    "StylizedText",
    "RawText",
    "Record",
    "OleObject",
    "Anchor",
    "Graphic",
    "Hyperlink",
    "ActionHotspot",
    "Popup",
    "Field",
    "Event",
    "Paragraph",
    "XML",
    "Subform",
    "ComputedText",
    "HTML",
    "XHTML",
    "HR",
    "PassthruHTML",
    "Layer",
    "LayoutRegion",
    "URLLink",
    "ImageMap",
    "GraphicHotspot",
    "Ignored",
    "NonBlankText",
    "ParagraphList",
    "DelimitedHTML",
};

// Row n-1 describes kind n, and fields a row leaves out keep their defaults. Many kinds share the
// signatures 0xFFAD, 0xFFA9, 0xFF7E and 0xFF74 and differ only by the selector: Button lists 3,
// File 4, Subform 14, while Hotspot lists none. Where the selector is shared too, a flag mask
// separates the kinds: Popup and ComputedText both list 1, but mask 0x00040000 at offset 6 is
// excluded for Popup and included for ComputedText. URLLink has Hyperlink's values 11 and 32 plus
// the included mask 0x00001000. Row and Column differ only in OrdinalOffset, 2 against 3.
constexpr ElementKind_Info ElementKindTable[kElementKindCount] = {
    // 1 Table
    {.Kind = 1,
     .BeginSignatures = {0x00A3, 0xFFFB, 0x00CF},
     .WrappedSignatures = {0x00A3, 0xFFFB, 0x00CF},
     .EndSignatures = {0x00A5, 0x00D1},
     .MemberSignatures = {0x00A3, 0x00A5, 0x00A4, 0xFFFB, 0x00CF, 0x00D0, 0x00D1}},
    // 2 Hotspot
    {.Kind = 2,
     .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .EndSignatures = {0x00AE, 0x00AA},
     .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
    // 3 Button
    {.Kind = 3,
     .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .SelectorOffset = 4,
     .SelectorCount = 1,
     .SelectorValues = {3},
     .EndSignatures = {0x00AE, 0x00AA},
     .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
    // 4 Section
    {.Kind = 4,
     .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .SelectorOffset = 4,
     .SelectorCount = 3,
     .SelectorValues = {12, 7, 13},
     .EndSignatures = {0x00AE, 0x00AA},
     .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA, 0xFFAC}},
    // 5 Row
    {.Kind = 5,
     .BeginSignatures = {0x00A4, 0x00D0},
     .WrappedSignatures = {0x00A4, 0x00D0},
     .OrdinalOffset = 2,
     .EndSignatures = {0x00A4, 0x00A5, 0x00D0, 0x00D1},
     .MemberSignatures = {0x00A4, 0x00D0},
     .EndsOutside = 1},
    // 6 Column
    {.Kind = 6,
     .BeginSignatures = {0x00A4, 0x00D0},
     .WrappedSignatures = {0x00A4, 0x00D0},
     .OrdinalOffset = 3,
     .EndSignatures = {0x00A4, 0x00A5, 0x00D0, 0x00D1},
     .MemberSignatures = {0x00A4, 0x00D0},
     .EndsOutside = 1},
    // 7 File
    {.Kind = 7,
     .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .SelectorOffset = 4,
     .SelectorCount = 1,
     .SelectorValues = {4},
     .EndSignatures = {0x00AE, 0x00AA},
     .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
    // 8 Doclink
    {.Kind = 8,
     .BeginSignatures = {0xFF92, 0xFF91},
     .WrappedSignatures = {0xFF92, 0xFF91},
     .EndSignatures = {0xFF92, 0xFF91},
     .SingleRecord = 1,
     .EndsOutside = 1},
    // 9 Text
    {.Kind = 9,
     .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
     .WrappedSignatures = {0xFF85, 0xFFE4},
     .EndSignatures = {0xFF85, 0xFFE4},
     .MemberSignatures = {0xFF85, 0xFFE4},
     .SingleRecord = 1,
     .EndsOutside = 1},
    // 10 StylizedText
    {.Kind = 10,
     .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
     .WrappedSignatures = {0xFF85, 0xFFE4},
     .EndSignatures = {0xFF85, 0xFFE4},
     .MemberSignatures = {0xFF85, 0x0083, 0x0081, 0xFF82, 0xFFE4},
     .EndsOutside = 1},
    // 11 RawText
    {.Kind = 11,
     .BeginSignatures = {0xFF85, 0xFFE4},
     .WrappedSignatures = {0xFF85, 0xFFE4},
     .EndSignatures = {0xFF85, 0xFFE4},
     .MemberSignatures = {0xFF85, 0xFFE4},
     .SingleRecord = 1,
     .EndsOutside = 1},
    // 12 Record
    {.Kind = 12,
     .SingleRecord = 1},
    // 13 OleObject
    {.Kind = 13,
     .BeginSignatures = {0xFFA7},
     .WrappedSignatures = {0xFFA7},
     .EndSignatures = {0xFFA8},
     .MemberSignatures = {0xFFA7, 0xFFA8}},
    // 14 Anchor
    {.Kind = 14,
     .BeginSignatures = {0xFFCB},
     .WrappedSignatures = {0xFFCB},
     .EndSignatures = {0xFFCB},
     .MemberSignatures = {0xFFCB},
     .SingleRecord = 1,
     .EndsOutside = 1},
    // 15 Graphic
    {.Kind = 15,
     .BeginSignatures = {0x0099},
     .WrappedSignatures = {0x0099},
     .EndSignatures = {0x0099, 0xFF85, 0x0081, 0x00AA, 0x00AE, 0xFFF4, 0xFF68},
     .EndsOutside = 1},
    // 16 Hyperlink
    {.Kind = 16,
     .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .SelectorOffset = 4,
     .SelectorCount = 2,
     .SelectorValues = {11, 32},
     .EndSignatures = {0x00AE, 0x00AA},
     .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
    // 17 ActionHotspot
    {.Kind = 17,
     .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .SelectorOffset = 4,
     .SelectorCount = 1,
     .SelectorValues = {2},
     .EndSignatures = {0x00AE, 0x00AA},
     .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
    // 18 Popup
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
    // 19 Field
    {.Kind = 19,
     .BeginSignatures = {0xFF8A, 0xFFFE, 0xFFF7},
     .WrappedSignatures = {0xFF8A, 0xFFF7, 0xFFFE},
     .EndSignatures = {0xFF8A, 0xFFB0, 0xFFFE, 0xFFF7},
     .MemberSignatures = {0xFF8A, 0xFFB0, 0xFFFE, 0xFFF7},
     .SingleRecord = 1},
    // 20 Event
    {.Kind = 20,
     .BeginSignatures = {0xFFF9},
     .WrappedSignatures = {0xFFF9},
     .EndSignatures = {0x00DE, 0xFF8A, 0xFFF7, 0xFF85, 0xFFF5, 0xFFE4},
     .EndsOutside = 1},
    // 21 Paragraph
    {.Kind = 21,
     .BeginSignatures = {0x0081, 0x0083, 0xFF82},
     .EndSignatures = {0x00A5, 0x00D1, 0x00A4, 0x00D0},
     .MemberSignatures = {0x0081, 0x0083, 0xFF82, 0x00BC, 0xFFBB},
     .EndsOutside = 1},
    // 22 XML
    {.Kind = 22,
     .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
     .WrappedSignatures = {0xFF85, 0xFFE4},
     .BeginMarkers = {"<?xml", "<xml"},
     .EndMarkers = {"<!-- /xml", "</xml>"},
     .EndSignatures = {0xFF85, 0xFFE4},
     .MemberSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5}},
    // 23 Subform
    {.Kind = 23,
     .BeginSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .WrappedSignatures = {0xFFAD, 0xFFA9, 0xFF7E, 0xFF74},
     .SelectorOffset = 4,
     .SelectorCount = 1,
     .SelectorValues = {14},
     .EndSignatures = {0x00AE, 0x00AA},
     .MemberSignatures = {0xFFAD, 0xFFA9, 0x00AE, 0x00AA}},
    // 24 ComputedText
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
    // 25 HTML
    {.Kind = 25,
     .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
     .WrappedSignatures = {0xFF85, 0xFFE4},
     .BeginMarkers = {"<html", "<!DOCTYPE html "},
     .EndMarkers = {"</html>", nullptr},
     .EndSignatures = {0xFF85, 0xFFE4},
     .MemberSignatures = {0xFF85, 0xFFE4}},
    // 26 XHTML
    {.Kind = 26,
     .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
     .WrappedSignatures = {0xFF85, 0xFFE4},
     .BeginMarkers = {"<!DOCTYPE xhtml ", nullptr},
     .EndMarkers = {"</html>", nullptr},
     .EndSignatures = {0xFF85, 0xFFE4},
     .MemberSignatures = {0xFF85, 0xFFE4}},
    // 27 HR
    {.Kind = 27,
     .BeginSignatures = {0xFFC9},
     .WrappedSignatures = {0xFFC9},
     .EndSignatures = {0xFFC9},
     .MemberSignatures = {0xFFC9},
     .SingleRecord = 1,
     .EndsOutside = 1},
    // 28 PassthruHTML
    {.Kind = 28,
     .BeginSignatures = {0xFFCC},
     .WrappedSignatures = {0xFFCC},
     .EndSignatures = {0xFFCD},
     .MemberSignatures = {0xFFCC, 0xFFCD}},
    // 29 Layer
    {.Kind = 29,
     .BeginSignatures = {0x006C},
     .WrappedSignatures = {0x006C},
     .EndSignatures = {0x006C},
     .MemberSignatures = {0x006C, 0xFF7A, 0x006B, 0x006A, 0x0072, 0x0063}},
    // 30 LayoutRegion
    {.Kind = 30,
     .BeginSignatures = {0x00B7},
     .WrappedSignatures = {0x00B7},
     .EndSignatures = {0x00B9},
     .MemberSignatures = {0x00B7, 0x00B9}},
    // 31 URLLink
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
    // 32 ImageMap
    {.Kind = 32,
     .BeginSignatures = {0xFFF4},
     .WrappedSignatures = {0xFFF4},
     .EndSignatures = {0xFFF4},
     .MemberSignatures = {0xFFF4}},
    // 33 GraphicHotspot
    {.Kind = 33,
     .BeginSignatures = {0xFFF5},
     .WrappedSignatures = {0xFFF5},
     .EndSignatures = {0xFFF5},
     .MemberSignatures = {0xFFF5}},
    // 34 Ignored
    {.Kind = 34,
     .BeginSignatures = {0x0059},
     .WrappedSignatures = {0x0059},
     .EndSignatures = {0x0059},
     .MemberSignatures = {0x0059}},
    // 35 NonBlankText
    {.Kind = 35,
     .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
     .WrappedSignatures = {0xFF85, 0xFFE4},
     .EndSignatures = {0xFF85, 0xFFE4},
     .MemberSignatures = {0xFF85, 0xFFE4},
     .SingleRecord = 1,
     .EndsOutside = 1},
    // 36 ParagraphList
    {.Kind = 36,
     .BeginSignatures = {0x0081, 0x0083, 0xFF82},
     .EndSignatures = {0x00A5, 0x00D1, 0x00A4, 0x00D0},
     .MemberSignatures = {0x0081, 0x0083, 0xFF82, 0x00BC, 0xFFBB},
     .EndsOutside = 1},
    // 37 DelimitedHTML
    {.Kind = 37,
     .BeginSignatures = {0xFF85, 0xFFC3, 0xFFE4, 0xFFE5},
     .WrappedSignatures = {0xFF85, 0xFFE4},
     .BeginMarkers = {"<html", "[<"},
     .EndMarkers = {">]", nullptr},
     .EndSignatures = {0xFF85, 0xFFE4},
     .MemberSignatures = {0xFF85, 0xFFE4}},
};

namespace {

// Proves at compile time that a row can be found by arithmetic instead of a search. Everything (0)
// has no row, so code that indexes with kind - 1 must deal with 0 first.
constexpr bool RowsInKindOrder() {
  for (size_t i = 0; i < kElementKindCount; ++i) {
    // The row's own number is compared with its position plus one: Table, at position 0, must say
    // 1, and DelimitedHTML, at position 36, must say 37.
    if (ElementKindTable[i].Kind != i + 1) return false;
  }
  return true;
}
// A row inserted in the middle stops the build here, unless the rows after it are renumbered as
// well.
static_assert(RowsInKindOrder(), "row n-1 must describe kind n");

// Every count must fit its array, or the matcher would read past it.
constexpr bool CountsFit() {
  for (const ElementKind_Info& row : ElementKindTable) {
    // The limit 3 is written out, not taken from the arrays, so it has to follow any change in the
    // size of the selector or mask arrays. Popup, for example, passes with two selectors and one
    // excluded mask.
    if (row.SelectorCount > 3 || row.ExcludeMaskCount > 3 || row.IncludeMaskCount > 3) return false;
  }
  return true;
}
static_assert(CountsFit());

// A name's position is the index FindKindPropertyName returns: "TableWidth" gives 0 and "TabFont"
// 28, while 29, the length of the list, stands for all table properties. Reordering the names
// therefore changes what an index means to those who use it.
constexpr const char* kTableProperties[] = {
    "TableWidth", "RowDisplay", "RowCycleMilliseconds", "Transition", "CellBorderStyle", "CellBorderColor",
    "TableColorStyle", "TableColor", "TableBodyColor", "BorderStyle", "BorderColor", "BorderEffects",
    "BorderShadow", "BorderThicknessLeft", "BorderThicknessTop", "BorderThicknessRight",
    "BorderThicknessBottom", "R4Spacing", "TableName", "TableHTMLId", "TableHTMLClass", "TableHTMLStyle",
    "TableHTMLTitle", "TableHTMLOther", "TableHTMLName", "TabSide", "TabsEqual", "TabsIndent", "TabFont",
};

// Slots 8-16 are empty, yet they count: 17 stays the index for all graphic properties.
constexpr const char* kGraphicProperties[] = {
    "AltText", "Caption", "GraphicHTMLId", "GraphicHTMLClass", "GraphicHTMLStyle", "GraphicHTMLTitle",
    "GraphicHTMLOther", "GraphicHTMLName", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};

// "Top" is index 0 and "Height" 16, so 17 means all layer properties. "Width" and "Height" are
// also in the rule list, at 10 and 11, so an index has a meaning only together with its kind.
constexpr const char* kLayerProperties[] = {
    "Top", "Left", "LayerHTMLId", "LayerHTMLClass", "LayerHTMLStyle", "LayerHTMLTitle", "LayerHTMLOther",
    "LayerHTMLName", "Scheme", "ZIndex", "BrowserLeftOffset", "BrowserRightOffset", "BackgroundImage",
    "BackgroundRepeat", "BackgroundColor", "Width", "Height",
};

// The section writers number their keys in this order and take 17 for all of them.
constexpr const char* kSectionProperties[] = {
    "BorderColor", "BorderStyle", "BorderInvisible", "ExpandEditing", "ExpandPreview", "ExpandPrinting",
    "ExpandReading", "Expanded", "PreviewOnly", "EditorsOnly", "TitleHiddenExpanded", "SectionHTMLId",
    "SectionHTMLClass", "SectionHTMLStyle", "SectionHTMLTitle", "SectionHTMLOther", "SectionHTMLName",
};

// The rule writer numbers its keys in this order (Color and GradientColor ride on UseColor and
// UseGradient) and takes 12 for all of them.
constexpr const char* kHRProperties[] = {
    "FitToWindow", "HRHTMLId", "HRHTMLClass", "HRHTMLStyle", "HRHTMLTitle", "HRHTMLOther", "HRHTMLName",
    "No3DShadow", "UseColor", "UseGradient", "Width", "Height",
};

// The field writer writes the name whatever index it is given.
constexpr const char* kFieldProperties[] = {
    "Fieldname",
};

// Taking the array by reference lets the compiler deduce N, so the count in the row cannot differ
// from the length of the list. Null slots are counted too, which is how the graphic list reaches
// 17. The row keeps a pointer to the array, which must therefore have static lifetime, as the
// lists above do.
template <size_t N>
constexpr KindPropertyNames_Info Listed(ChunkTargetType kind, const char* const (&names)[N]) {
  return {kind, static_cast<uint16_t>(N), names};
}
// A row without names. FindKindPropertyName then answers with the count for whatever name it is
// given, 0 by default, and KindPropertyName answers null.
constexpr KindPropertyNames_Info Unlisted(ChunkTargetType kind, uint16_t count = 0) {
  return {kind, count, nullptr};
}

// The length of a list doubles as the index for "all properties", so these numbers are a contract
// with the code that takes the index. Adding a name moves that value, and the failing assertion is
// the reminder to change both sides together.
static_assert(std::size(kTableProperties) == 29);
static_assert(std::size(kGraphicProperties) == 17);
static_assert(std::size(kLayerProperties) == 17);
static_assert(std::size(kSectionProperties) == 17);
static_assert(std::size(kHRProperties) == 12);
// With a single name, "Fieldname" gives index 0 and any other name gives 1.
static_assert(std::size(kFieldProperties) == 1);

}  // namespace

// Image maps and their areas have writers (all = 1 and 8) but no name lists: every name asks for all
// properties and the caller picks the asked one out of the answer.
constexpr KindPropertyNames_Info KindPropertyNameTable[kChunkKindCount] = {
    Unlisted(kKindEverything),
    Listed(kKindTable, kTableProperties),
    Unlisted(kKindHotspot),
    Unlisted(kKindButton),
    Listed(kKindSection, kSectionProperties),
    Unlisted(kKindRow),
    Unlisted(kKindColumn),
    Unlisted(kKindFile),
    Unlisted(kKindDoclink),
    Unlisted(kKindText),
    Unlisted(kKindStylizedText),
    Unlisted(kKindRawText),
    Unlisted(kKindRecord),
    Unlisted(kKindOleObject),
    Unlisted(kKindAnchor),
    Listed(kKindGraphic, kGraphicProperties),
    Unlisted(kKindHyperlink),
    Unlisted(kKindActionHotspot),
    Unlisted(kKindPopup),
    Listed(kKindField, kFieldProperties),
    Unlisted(kKindEvent),
    Unlisted(kKindParagraph),
    Unlisted(kKindXML),
    Unlisted(kKindSubform),
    Unlisted(kKindComputedText),
    Unlisted(kKindHTML),
    Unlisted(kKindXHTML),
    Listed(kKindHR, kHRProperties),
    Unlisted(kKindPassthruHTML),
    Listed(kKindLayer, kLayerProperties),
    Unlisted(kKindLayoutRegion),
    Unlisted(kKindURLLink),
    Unlisted(kKindImageMap, 1),
    Unlisted(kKindGraphicHotspot, 8),
    Unlisted(kKindIgnored),
    Unlisted(kKindNonBlankText),
    Unlisted(kKindParagraphList),
    Unlisted(kKindDelimitedHTML),
};

namespace {

// Here the position equals the kind, without the offset of one used in ElementKindTable, because
// this table has a row for Everything as well. The two property lookups index it directly with the
// kind and rely on this.
constexpr bool PropertyRowsInKindOrder() {
  for (size_t i = 0; i < kChunkKindCount; ++i) {
    if (KindPropertyNameTable[i].Kind != i) return false;
  }
  return true;
}
static_assert(PropertyRowsInKindOrder(), "row n must hold kind n");

}  // namespace

// Turns the beginning of a text into a kind, ignoring case, so text may go on after the name.
// Null, empty or unknown text gives Everything, the same answer as the name "Everything" itself,
// so a caller cannot tell a failed search from that kind.
ChunkTargetType FindChunkKindByName(const char* text) {
  if (text == nullptr) return kKindEverything;
  // Number order decides: Graphic and Paragraph shadow GraphicHotspot and ParagraphList, which
  // callers reach through the definition language instead.
  for (size_t kind = 0; kind < kChunkKindCount; ++kind) {
    // The first name that begins the text wins: "graphichotspot" stops at Graphic (15) and never
    // gets to 33, and "ParagraphList" stops at Paragraph (21) before 36. A new name that begins
    // with an existing one is found only if it has the lower number.
    if (plat::StartsWithNoCase(text, ChunkKindNameTable[kind])) return static_cast<ChunkTargetType>(kind);
  }
  return kKindEverything;
}

// For a known kind the result points to constant text that stays valid. Otherwise the caller's own
// fallback pointer comes back, null included, so its lifetime is the caller's concern.
const char* ChunkKindName(ChunkTargetType kind, const char* fallback) {
  return kind < kChunkKindCount ? ChunkKindNameTable[kind] : fallback;
}

// Copies the name, or the fallback for an unknown kind, and cuts it to fit cap, which includes the
// terminator. The result is the number of bytes copied without the terminator; a cut is not
// reported otherwise. With no buffer or a cap of 0 nothing is written and the result is 0.
size_t CopyChunkKindName(ChunkTargetType kind, const char* fallback, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return 0;
  const char* name = ChunkKindName(kind, fallback);
  // The fallback may be null, and strlen needs a real string; the output then becomes an empty
  // string.
  if (name == nullptr) name = "";
  size_t len = std::strlen(name);
  size_t n = 0;
  while (n < len) {
    // Advances by whole LMBCS characters, since a fallback may hold characters of several bytes
    // and a cut inside one would leave a broken character at the end.
    size_t charLen = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(name) + n, len - n);
    // One byte stays reserved for the terminator, and cap is at least 1 here, so the subtraction
    // cannot wrap. "Paragraph" with a cap of 5 stops at n = 4 and yields "Para"; a cap of 1 yields
    // an empty string.
    if (n + charLen > cap - 1) break;
    n += charLen;
  }
  // memcpy requires that out does not overlap the source, which matters when the fallback is the
  // caller's own buffer.
  std::memcpy(out, name, n);
  out[n] = '\0';
  return n;
}

// Gives the index of a property within its kind, or the kind's count, meaning all properties, when
// no single one can be picked. An unknown name is thus not an error but a request for everything.
// A result of 0 is ambiguous: it is the first property of a listed kind, but also the answer for a
// kind out of range or one with a count of 0.
uint16_t FindKindPropertyName(ChunkTargetType kind, const char* name) {
  if (kind >= kChunkKindCount) return 0;
  const KindPropertyNames_Info& row = KindPropertyNameTable[kind];
  // A kind without a list, or a null or empty name, asks for all: 1 for an image map, 8 for a
  // graphic hotspot, 29 for a table.
  if (row.Names == nullptr || name == nullptr || name[0] == '\0') return row.Count;
  for (uint16_t i = 0; i < row.Count; ++i) {
    // The null test passes over the empty graphic slots. Whole names are compared, unlike in
    // FindChunkKindByName: for the rule, "usecolor" gives 8, but "Color" matches nothing and gives
    // 12.
    if (row.Names[i] != nullptr && plat::EqualNoCase(row.Names[i], name)) return i;
  }
  return row.Count;
}

// The way back from an index to its name. Null has several causes: a kind out of range, a kind
// without a list, the "all" index or anything above it, and an empty slot, such as 8 to 16 of
// Graphic. Callers must test for it before using the name.
const char* KindPropertyName(ChunkTargetType kind, uint16_t index) {
  if (kind >= kChunkKindCount) return nullptr;
  const KindPropertyNames_Info& row = KindPropertyNameTable[kind];
  // The count alone is not enough of a test: a graphic hotspot has a count of 8 but no list, so
  // index 3 would pass the range check and then read through a null pointer.
  if (row.Names == nullptr || index >= row.Count) return nullptr;
  return row.Names[index];
}
