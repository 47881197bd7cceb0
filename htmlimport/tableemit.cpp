// Writing an HTML table's skeleton into the pending list once it is measured: the paragraph that
// holds it, the bracketed pre-table block with its border, the table begin, a cell with its own
// paragraph definition and empty run for every grid position, the table end and the paragraph after
// it. The walk fills the cells afterwards. Also the recognisers of the engine's own tabbed-table
// export, which is rebuilt as a tabbed table rather than imported as nested tables.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/pabhelpers.h"
#include "htmlimport/computedstyle.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/tables.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/elemprops.h"
#include "store/hostapi.h"
#include "store/propstr.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr uint32_t kParagraphSize = 2;
constexpr uint32_t kReferenceSize = 4;
constexpr uint32_t kCellSize = 18;
constexpr uint32_t kTableEndSize = 6;
constexpr uint32_t kBorderSize = 58;
constexpr uint32_t kDefinitionSize = 90;
constexpr uint16_t kBracketVersion = 1;
constexpr int32_t kDefaultLeftEdge = 1440;
constexpr int32_t kPageRight = 12240;
constexpr int32_t kFitLeftEdge = 1080;
constexpr int32_t kFitExtent = 11520;
constexpr int32_t kCellGap = 45;
constexpr uint32_t kFractionWhole = 28800;
constexpr size_t kOptionValueSize = 256;
constexpr size_t kBorderStringSize = 1024;
// Room for the table name the options may give the pre-table block.
constexpr size_t kPreTableRoom = kPreTableFixedSize + 1024;

constexpr uint16_t kCellFlagsBase = 0x02;
constexpr uint16_t kCellDefinitionFlags = 0x0186;
constexpr uint16_t kCellDefinitionFlags2 = 0x0494;
constexpr uint16_t kCellDefinitionFitFlags2 = 0x0794;
constexpr uint16_t kCellDefinitionPercent = 100;  // the word at +80

RTStatus AppendParagraph(HTMLImport_Info* import) {
  const uint8_t record[kParagraphSize] = {static_cast<uint8_t>(kSigParagraph), kParagraphSize};
  return AppendPendingRecord(record, kSigParagraph, kParagraphSize, import);
}

RTStatus AppendReference(HTMLImport_Info* import, uint16_t id) {
  uint8_t record[kReferenceSize] = {static_cast<uint8_t>(kSigPABReference), kReferenceSize};
  plat::PutU16(record + 2, id);
  return AppendPendingRecord(record, kSigPABReference, kReferenceSize, import);
}

// The value of an option key of the import's options, or empty.
bool OptionValue(const HTMLImport_Info* import, const char* key, char (&value)[kOptionValueSize]) {
  value[0] = '\0';
  return import->OptionsText != nullptr && GetOptionValue(import->OptionsText, key, value) != 0;
}

int32_t InchesToTwips(const char* text) { return static_cast<int32_t>(std::strtod(text, nullptr) * 1440.0); }

uint16_t RoundedTwips(double inches) {
  const double twips = std::floor(inches * 1440.0 + 0.5);
  if (!(twips > 0)) return 0;
  return twips >= 65535.0 ? 65535 : static_cast<uint16_t>(twips);
}

uint16_t Clamp16(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535)); }

// An attribute's integer, 0 when absent.
int32_t AttributeInteger(const HTMLNode_Info* node, const char* name) {
  const HTMLAttr_Info* attr = FindAttribute(node, name);
  if (attr == nullptr || attr->value == nullptr) return 0;
  return static_cast<int32_t>(std::strtol(attr->value, nullptr, 10));
}

// Step 6: the left edge a paragraph definition of the lead paragraph gives.
int32_t LeftEdgeFromDefinition(const CDRecordNode* lead) {
  if (lead == nullptr || lead->Signature != kSigPABReference || lead->Length < 4) return kDefaultLeftEdge;
  const uint16_t id = plat::GetU16(lead->Data + 2);
  for (const CDRecordNode* node = lead->Prev; node != nullptr; node = node->Prev) {
    if (node->Signature != kSigPABDefinition || node->Length < 20 || plat::GetU16(node->Data + 4) != id) continue;
    const uint16_t flags2 = node->Length >= 70 ? plat::GetU16(node->Data + 68) : 0;
    if ((flags2 & 0x0010) != 0 && node->Length >= 76) return plat::GetU16(node->Data + 74);
    if ((flags2 & 0x0004) != 0 && node->Length >= 72) return plat::GetU16(node->Data + 70);
    if ((flags2 & 0x0300) != 0) return kDefaultLeftEdge;
    const uint16_t firstLine = plat::GetU16(node->Data + 18);
    return firstLine > 0 ? firstLine : plat::GetU16(node->Data + 14);
  }
  return kDefaultLeftEdge;
}

// The sides of "CellBorder=": none 0, single 1, double 2; -1 for a character of no kind.
int BorderKind(char c) {
  switch (c) {
    case '0': case 'N': case 'n': return 0;
    case '1': case 'S': case 's': return 1;
    case '2': case 'D': case 'd': return 2;
    default: return -1;
  }
}

// Border and v42Border bits of the cells from "CellBorder=" (top, bottom, left, right).
void CellBorderBits(const char* value, uint8_t* border, uint16_t* v42) {
  *border = 0;
  *v42 = 0;
  int kinds[4] = {};
  if (value == nullptr || BorderKind(value[0]) < 0) return;
  int previous = 0;
  bool ended = false;
  for (int side = 0; side < 4; ++side) {
    const char c = ended ? '\0' : value[side];
    if (c == '\0') ended = true;
    const int kind = ended ? -1 : BorderKind(c);
    kinds[side] = kind < 0 ? previous : kind;
    previous = kinds[side];
  }
  static constexpr uint8_t kBorderBits[4][2] = {{0x10, 0x20}, {0x40, 0x80}, {0x01, 0x02}, {0x04, 0x08}};
  static constexpr uint16_t kV42Bits[4][2] = {{0x0100, 0x0200}, {0x1000, 0x2000}, {0x0001, 0x0002}, {0x0010, 0x0020}};
  for (int side = 0; side < 4; ++side) {
    if (kinds[side] == 0) continue;
    *border = static_cast<uint8_t>(*border | kBorderBits[side][kinds[side] - 1]);
    *v42 = static_cast<uint16_t>(*v42 | kV42Bits[side][kinds[side] - 1]);
  }
}

// A CSS padding of the first cell, in twips rounded; -1 when the cell has none.
int32_t FirstCellPadding(HTMLImport_Info* import, HTMLNode_Info* cell, CSSProperty property) {
  if (cell == nullptr) return -1;
  const char* value = ComputedText(import, cell, property);
  if (value == nullptr) return -1;
  return RoundedTwips(CSSLengthToInches(import, value, 0.0));
}

// A table attribute's number as a browser reads it (a non-negative integer, "10px" as 10), capped at
// what a table record's twips hold; -1 when absent or when a browser would not read it either.
int32_t BrowserCount(const HTMLNode_Info* node, const char* name) {
  constexpr int32_t kMost = 65535 / 20;
  const HTMLAttr_Info* attr = FindAttribute(node, name);
  if (attr == nullptr || attr->value == nullptr) return -1;
  const char* p = attr->value;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') ++p;
  if (*p == '+') ++p;
  if (*p < '0' || *p > '9') return -1;
  int32_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) n = std::min<int32_t>(n * 10 + (*p - '0'), kMost);
  return n;
}

// The spacing and padding a browser draws for the sender's cells, as the writer is to put them on the
// table tag: the records' spacing fields say them otherwise (the horizontal one the spacing, or the
// first cell's right padding, each drawn by the writer as the cells' padding), and without them a
// browser draws its own 2 px spacing and 1 px padding. The padding is the first cell's own where all
// its sides are alike (the writer then leaves out the fields' padding), or else the table's
// attribute, or, behind a spacing of the sender's, the browser's own pixel, which the fields' padding
// would stand for otherwise; a cell padded unevenly keeps the fields' padding (top and right, as
// before). Nothing where the sender says neither, or the caller's options set them.
std::string CellSpaceText(HTMLImport_Info* import, HTMLNode_Info* table, HTMLNode_Info* firstCell) {
  char value[kOptionValueSize];
  if (OptionValue(import, "cellspacing=", value) || OptionValue(import, "cellpadding=", value)) return {};
  const int32_t attributeSpacing = BrowserCount(table, "cellspacing");
  int32_t spacing = attributeSpacing;
  // A style's spacing is over the attribute; borders that collapse leave none between the cells.
  {
    const bool collapsed = plat::TextEqualNoCase(ComputedText(import, table, CSSProperty::BorderCollapse), "collapse");
    const int32_t twips = collapsed ? 0 : FirstCellPadding(import, table, CSSProperty::BorderSpacing);
    if (twips >= 0) spacing = std::min<int32_t>((twips + 7) / 15, 65535 / 20);
  }
  int32_t padding = BrowserCount(table, "cellpadding");
  static constexpr CSSProperty kSides[] = {CSSProperty::PaddingTop, CSSProperty::PaddingRight,
                                           CSSProperty::PaddingBottom, CSSProperty::PaddingLeft};
  int32_t sides[4];
  bool styled = false, even = true;
  for (int i = 0; i < 4; ++i) {
    sides[i] = FirstCellPadding(import, firstCell, kSides[i]);
    styled = styled || sides[i] >= 0;
    even = even && sides[i] == sides[0];
  }
  if (styled && !even) {
    padding = -1;
  } else if (styled) {
    padding = static_cast<int32_t>((sides[0] + 7) / 15);  // twips to whole pixels, rounded
  } else if (padding < 0 && (spacing > 0 || attributeSpacing > 0)) {
    // (The attribute's spacing is in the records' fields, which would pad the cells otherwise.)
    padding = 1;
  }
  std::string text;
  if (spacing >= 0) text = "cellspacing=\"" + std::to_string(spacing) + "\"";
  if (padding >= 0) text += (text.empty() ? "cellpadding=\"" : " cellpadding=\"") + std::to_string(padding) + "\"";
  return text;
}

// A table the sender draws no frame around (no border attribute, or 0) whose first cell draws its own
// top border by a style (a bordered button's cell): the HTML writer would take that cell's border for
// the table's border attribute, a frame around the whole table the sender's has not. Said as the
// table's own border="0".
std::string NoFrameText(const HTMLImport_Info* import, const HTMLNode_Info* table, HTMLNode_Info* firstCell) {
  if (firstCell == nullptr || (FindAttribute(table, "border") != nullptr && BrowserCount(table, "border") != 0))
    return {};
  const char* style = ComputedText(import, firstCell, CSSProperty::BorderTopStyle);
  if (style == nullptr || plat::TextStartsWithNoCase(style, "none") || plat::TextStartsWithNoCase(style, "hidden"))
    return {};
  const CSSLength width = ComputedLength(import, firstCell, CSSProperty::BorderTopWidth);
  if (width.Number && width.Value <= 0) return {};
  return "border=\"0\"";
}

// Step 15 at a nested level: the paragraph after the table goes back to the definition in force
// before it, with the extended margins a cell takes off.
void RestoreNestedDefinition(AlterContext_Info* walk, HTMLImport_Info* import, uint32_t level) {
  uint16_t& saved = import->TablePABID[level - 1];
  import->LastStatus = SelectCurrentPABDefinition(saved, kSelectBackward, walk);
  std::memcpy(walk->currentPAB, walk->selectedPAB, kWalkPABImageSize);
  walk->haveCurrentPAB = 1;
  const uint16_t id = NextImportPABID(walk, import);
  uint8_t* current = ImportCurrentDefinition(walk);
  const uint16_t length = std::min<uint16_t>(plat::GetU16(current + 2), kWalkPABImageSize);
  const bool lower74 = import->LastStatus == kRTOk && length > 70 && length >= 76 && plat::GetU16(current + 74) >= 1440;
  const bool lower70 = length >= 72 && plat::GetU16(current + 70) >= 1440;
  if (!lower74 && !lower70) return;
  if (lower74) plat::PutU16(current + 74, static_cast<uint16_t>(plat::GetU16(current + 74) - 1440));
  if (lower70) plat::PutU16(current + 70, static_cast<uint16_t>(plat::GetU16(current + 70) - 1440));
  plat::PutU16(current + 4, id);
  uint8_t copy[kWalkPABImageSize];
  std::memcpy(copy, current, kWalkPABImageSize);
  WriteDefinitionAsCurrent(walk, import, copy, length);
  saved = id;
  SetImportReference(walk, id);
}

}  // namespace

bool StartsOwnParagraph(const HTMLNode_Info* node) {
  return node != nullptr && node->tagDef != nullptr && (node->tagDef->model & ModelLineBlock) != 0;
}

HTMLNode_Info* NextMeaningfulSibling(const HTMLImport_Info* import, HTMLNode_Info* node) {
  if (node == nullptr) return nullptr;
  for (HTMLNode_Info* next = node->nextSibling; next != nullptr; next = next->nextSibling) {
    if (next->nodeType == kHTMLComment) continue;
    if (next->nodeType == kHTMLText) {
      // White space between a table and what follows writes nothing: it is not what follows.
      const std::string_view text =
          import != nullptr && import->Lexer != nullptr ? NodeText(import->Lexer, next) : std::string_view();
      if (text.find_first_not_of(" \t\r\n\f") == std::string_view::npos) continue;
    }
    return next;
  }
  return nullptr;
}

namespace {

// Whether the parser's copy says the word; the copy is freed.
bool Says(char* value, const char* word) {
  const bool is = value != nullptr && plat::TextEqualNoCase(value, word);
  FreeParserMemory(value);
  return is;
}

// How deep the look for the block that aligns a table's place goes.
constexpr int kMaxAlignDepth = 64;

// How the nearest block around the table that says an alignment says it. A centre element or an
// align attribute places the blocks inside as well, a table among them; a text-align of a style
// (its own or its rules') places only lines, never a table.
struct AlignmentAround {
  enum Kind { None, Centres, PlacesOtherwise, Style } Is = None;
  bool StyleMovesLines = false;  // Style: centre or right, which the paragraph holding the table takes
  HTMLNode_Info* Cell = nullptr;  // None: the cell the look stopped at, if any
};

AlignmentAround FindAlignmentAround(HTMLImport_Info* import, HTMLNode_Info* table) {
  AlignmentAround found;
  HTMLNode_Info* up = table->parent;
  for (int depth = 0; up != nullptr && depth < kMaxAlignDepth; ++depth, up = up->parent) {
    if (!IsElementNamed(up, "div") && !IsElementNamed(up, "p") && !IsElementNamed(up, "center") &&
        !IsElementNamed(up, "blockquote") && !IsElementNamed(up, "span") && !IsElementNamed(up, "font"))
      break;
    StyleAttrQuery own;
    own.Property = "text-align";
    if (char* aligned = StyleAttrElem(import, up, own, nullptr)) {
      found.Is = AlignmentAround::Style;
      found.StyleMovesLines = plat::TextEqualNoCase(aligned, "center") || plat::TextEqualNoCase(aligned, "right");
      FreeParserMemory(aligned);
      return found;
    }
    if (IsElementNamed(up, "center")) {
      found.Is = AlignmentAround::Centres;
      return found;
    }
    if (FindAttribute(up, "align") != nullptr) {
      found.Is = Says(GetAttributeValue(up, "align"), "center") ? AlignmentAround::Centres
                                                                 : AlignmentAround::PlacesOtherwise;
      return found;
    }
  }
  if (IsElementNamed(up, "td") || IsElementNamed(up, "th")) found.Cell = up;
  return found;
}

}  // namespace

// A table its sender centres on the page or in its cell: align="center", or both side margins "auto",
// or the nearest block around it that aligns says so by a centre element or align="center", or, with
// none between, its cell's align="center" or its row's. A browser centres the blocks of such a block
// or cell, a table too, where a text-align of a style centres only lines; the paragraphs take its
// alignment, but not always the one the table stands in.
bool TableIsCentred(HTMLImport_Info* import, HTMLNode_Info* table) {
  if (FindAttribute(table, "align") != nullptr) return Says(GetAttributeValue(table, "align"), "center");
  if (Says(ImportStyleValue(import, table, CSSProperty::MarginLeft), "auto") &&
      Says(ImportStyleValue(import, table, CSSProperty::MarginRight), "auto"))
    return true;
  const AlignmentAround around = FindAlignmentAround(import, table);
  if (around.Is != AlignmentAround::None) return around.Is == AlignmentAround::Centres;
  HTMLNode_Info* cell = around.Cell;
  if (cell == nullptr) return false;
  // A text-align of the cell's own style (or its rules) is over the attributes, and centres no table.
  StyleAttrQuery own;
  own.Property = "text-align";
  if (char* aligned = StyleAttrElem(import, cell, own, nullptr)) {
    FreeParserMemory(aligned);
    return false;
  }
  if (FindAttribute(cell, "align") != nullptr) return Says(GetAttributeValue(cell, "align"), "center");
  HTMLNode_Info* row = cell->parent;
  return IsElementNamed(row, "tr") && FindAttribute(row, "align") != nullptr &&
         Says(GetAttributeValue(row, "align"), "center");
}

// Whether the paragraph of the block the table begins would move the table: its lines are centred or
// right-aligned by a style's text-align, which places no table in a browser.
bool StyleAlignsTheBlocksLines(HTMLImport_Info* import, HTMLNode_Info* table) {
  const AlignmentAround around = FindAlignmentAround(import, table);
  return around.Is == AlignmentAround::Style && around.StyleMovesLines;
}

// An HTML-attributes record holding only the other attributes' text (of a table, of a cell, or the
// margins of the paragraph that holds a table); a text past what the record holds here is left out.
RTStatus AppendOtherAttributes(HTMLImport_Info* import, CDRecordSignature signature, std::string_view text) {
  constexpr size_t kMaxText = 128;
  if (text.size() > kMaxText) return kRTOk;
  uint8_t record[kHTMLAttributesFixedSize + kMaxText + 1] = {};
  const size_t length = kHTMLAttributesFixedSize + text.size();
  const size_t even = length + (length & 1u);
  plat::PutU16(record, signature);
  plat::PutU16(record + 2, static_cast<uint16_t>(even));
  plat::PutU16(record + kHTMLAttributesOtherLengthAt, static_cast<uint16_t>(text.size()));
  std::memcpy(record + kHTMLAttributesFixedSize, text.data(), text.size());
  return AppendPendingRecord(record, signature, static_cast<uint32_t>(even), import);
}

namespace {

// The padding a browser draws in the cell, in whole pixels (top, right, bottom, left): each side its
// own style gives, else the table's cellpadding, else a browser's own pixel.
struct CellPadding {
  int32_t Sides[4];
  bool Styled = false;  // the cell's style gives a side
  bool operator!=(const CellPadding& o) const { return !std::equal(Sides, Sides + 4, o.Sides); }
};

CellPadding BrowserCellPadding(HTMLImport_Info* import, HTMLNode_Info* cell, HTMLNode_Info* table) {
  static constexpr CSSProperty kSides[] = {CSSProperty::PaddingTop, CSSProperty::PaddingRight,
                                           CSSProperty::PaddingBottom, CSSProperty::PaddingLeft};
  const int32_t attribute = BrowserCount(table, "cellpadding");
  CellPadding padding;
  for (int i = 0; i < 4; ++i) {
    const int32_t twips = FirstCellPadding(import, cell, kSides[i]);
    padding.Styled = padding.Styled || twips >= 0;
    padding.Sides[i] = twips >= 0 ? (twips + 7) / 15 : attribute >= 0 ? attribute : 1;
  }
  return padding;
}

// The table's first cell and its padding, worked out once per table and kept with its style: every
// cell of the table compares its own with it.
struct FirstCell {
  HTMLNode_Info* Cell = nullptr;
  CellPadding Padding{};
};

FirstCell TableFirstCell(HTMLImport_Info* import, HTMLNode_Info* table) {
  uintptr_t* memo = StyleMemoOf(import, table, StyleMemo::TableFirstCell);
  if (memo != nullptr && *memo != 0) return *reinterpret_cast<const FirstCell*>(*memo);
  FirstCell first;
  first.Cell = table->firstChild != nullptr ? FindNextElement(table->firstChild, "td", "th", nullptr, nullptr) : nullptr;
  if (first.Cell != nullptr) first.Padding = BrowserCellPadding(import, first.Cell, table);
  if (memo != nullptr) {
    auto* kept = static_cast<FirstCell*>(KeepWithComputedStyles(import, sizeof(FirstCell)));
    *kept = first;
    *memo = reinterpret_cast<uintptr_t>(kept);
  }
  return first;
}

}  // namespace

// A cell padded otherwise than the table's first cell, whose padding the table's attributes or
// fields give every cell (or every cell, where the first one's sides are not alike, which those
// cannot say): its own padding as a browser draws it, "OrvelPadding="T R B L"" in pixels, which the
// HTML writer writes as the cell's padding. None where the caller's options set the table's padding.
std::string CellPaddingText(HTMLImport_Info* import, HTMLNode_Info* cell) {
  char value[kOptionValueSize];
  if (OptionValue(import, "cellspacing=", value) || OptionValue(import, "cellpadding=", value)) return {};
  HTMLNode_Info* table = TableOfCell(cell);
  if (table == nullptr) return {};
  const FirstCell first = TableFirstCell(import, table);
  const CellPadding own = BrowserCellPadding(import, cell, table);
  bool firstUneven = false;
  if (first.Cell != nullptr && first.Cell != cell) {
    const CellPadding& firsts = first.Padding;
    firstUneven = firsts.Styled && !std::all_of(firsts.Sides, firsts.Sides + 4, [&](int32_t s) { return s == firsts.Sides[0]; });
    if (!firstUneven && !(own != firsts)) return {};
  } else if (!own.Styled || std::all_of(own.Sides, own.Sides + 4, [&](int32_t s) { return s == own.Sides[0]; })) {
    return {};
  }
  return "OrvelPadding=\"" + std::to_string(own.Sides[0]) + " " + std::to_string(own.Sides[1]) + " " +
         std::to_string(own.Sides[2]) + " " + std::to_string(own.Sides[3]) + "\"";
}

void KeepCellWidth(HTMLImport_Info* import, HTMLNode_Info* cell, bool width) {
  try {
    std::string text = width ? WidthAttributeText(import, cell) : std::string();
    // A browser draws the cell (a spacer row's, say) at least as tall as its height says.
    if (const std::string height = HeightAttributeText(import, cell); !height.empty())
      text += (text.empty() ? "" : " ") + height;
    const std::string padding = CellPaddingText(import, cell);
    if (!padding.empty()) text += (text.empty() ? "" : " ") + padding;
    if (text.empty()) return;
    import->LastStatus = AppendOtherAttributes(import, kSigCellHTMLAttributes, text);
    if (import->LastStatus == kRTOk && import->InsertionPoint == import->LastAppended)
      import->InsertionPoint = import->LastAppended->Prev;
  } catch (const std::bad_alloc&) {
    // Only the cell's own width and padding are lost: a browser sizes it from its contents.
  }
}

// Whether a cell stands at the grid position in the HTML a writer makes of the table: a position of
// the page's or a merged cell's first, not one a merged cell covers (nor its last, where its spans are
// kept).
bool IsWrittenPosition(const SpanGrid_Info* grid, int r, int c) {
  if (grid->Covered[r][c] == 0) return false;
  const uint16_t flags = grid->SpanFlags[r][c];
  if ((flags & kSpanStart) != 0) return true;
  return (flags & (kSpanHiddenAcross | kSpanHiddenDown)) == 0 && grid->RowSpan[r][c] <= 1 && grid->ColSpan[r][c] <= 1;
}

// The table's own HTML attributes, read by the writer behind its pre-table record: a centred table
// keeps align="center" there (no table record says it, and a centred paragraph around the table
// would centre the text of its cells as well); a table that a browser sizes from its cells' contents
// keeps the width it is to be drawn at there (the records' table has none but the page's or a
// column's in twips, which the writer would give every cell); a table whose sender says its cells'
// spacing or padding keeps them there in pixels (CellSpaceText).
RTStatus AppendTableAttributes(HTMLImport_Info* import, bool centred, const std::string& width,
                               const std::string& space) {
  if (!centred && width.empty() && space.empty()) return kRTOk;
  std::string text = centred ? "align=\"center\"" : "";
  for (const std::string* piece : {&width, &space}) {
    if (piece->empty()) continue;
    if (!text.empty()) text += ' ';
    text += *piece;
  }
  return AppendOtherAttributes(import, kSigHTMLAttributes, text);
}

namespace {

// Whether a table the sender made as wide as the window (FitToWindow) has a browser share its room as
// the sender's does: by the widths its cells give in pixels and its cells' contents, where the records'
// shares would draw its columns otherwise. One column fills the table either way, and columns that
// all give their share of it are the records' own. A table of more rows than one part holds keeps the
// records' widths, which line its parts' columns up under each other: a browser would size each part
// by its own cells.
bool SizedLikeABrowserAcrossTheWindow(const TablePart_Info* part, int columns, bool everyColumnAShare) {
  return FitToWindow != 0 && part != nullptr && part->Continues == 0 && columns > 1 && !everyColumnAShare;
}

}  // namespace

RTStatus EmitHTMLTable(uint8_t columnCount, uint8_t rowCount, HTMLImport_Info* import, AlterContext_Info* walk,
                       HTMLNode_Info* table) {
  if (import == nullptr || walk == nullptr || table == nullptr) return kRTBadArgument;
  const uint32_t level = import->TableLevel;
  if (level == 0 || level > kMaxImportTableLevel) return kRTBadArgument;
  const int columns = std::clamp<int>(columnCount, 1, static_cast<int>(kSpanGridSize));
  const int rows = std::clamp<int>(rowCount, 0, static_cast<int>(kSpanGridSize));
  LSXLsiSession* session = import->Session != nullptr ? import->Session : walk->session;
  const bool nested = level > 1;
  RTStatus status = kRTOk;
  // A later part of a long table takes the widths and the place its first part found.
  TablePart_Info* part = import->TableGrids != nullptr ? &import->TableGrids->Parts[level - 1] : nullptr;
  const bool continued = part != nullptr && part->FirstRow > 0;

  // 1. Widths.
  uint16_t fixedWidth = 0;
  bool everyColumnAShare = false;
  if (continued) {
    fixedWidth = part->FixedWidth;
    FitToWindow = part->FitToWindow;
    import->TabbedTable[level - 1] = part->Tabbed;
  } else {
    fixedWidth = ApplyTableWidth(import, table, static_cast<uint8_t>(columns));
    import->TabbedTable[level - 1] = static_cast<uint32_t>(IsTabbedTableMarkup(import, table->firstChild, nullptr));
    everyColumnAShare = ComputeColumnWidths(import, table, static_cast<uint8_t>(columns));
    if (part != nullptr) {
      part->FixedWidth = fixedWidth;
      part->FitToWindow = FitToWindow;
      part->Tabbed = static_cast<uint8_t>(import->TabbedTable[level - 1]);
    }
  }
  const bool tabbed = import->TabbedTable[level - 1] != 0;

  // 2. The paragraph that holds the table.
  CDRecordNode* lead = import->InsertionPoint;
  bool reused = false;
  // Records appended at the end go behind the last one: that is where the block's paragraph stands.
  CDRecordNode* point = import->InsertionPoint != nullptr ? import->InsertionPoint : import->PendingTail;
  if (point != nullptr && point->Signature == kSigTextRun && point->Length == 8 && point->Prev != nullptr &&
      point->Prev->Signature == kSigPABReference &&
      (IsElementNamed(table->parent, "div") || IsElementNamed(table->parent, "p") ||
       IsElementNamed(table->parent, "center") || IsElementNamed(table->parent, "ol") ||
       IsElementNamed(table->parent, "ul")) &&
      !StyleAlignsTheBlocksLines(import, table)) {
    import->InsertionPoint = point->Prev;
    lead = point->Prev;
    reused = true;
    // The block's paragraph, which says no margins, stands below the margin that meets its top. (No
    // memory for its text fails the import as a whole, as elsewhere: no page without it.)
    const std::string space = TableSpaceText(import, table);
    if (!space.empty()) status = AppendOtherAttributes(import, kSigHTMLAttributes, space);
  } else {
    status = AppendParagraph(import);
    status = AppendReference(import, ItemTableReference(walk, import, table, 1));
    // A table right after a block stands below it by the block's bottom margin.
    const std::string space = TableSpaceText(import, table);
    if (!space.empty()) status = AppendOtherAttributes(import, kSigHTMLAttributes, space);
  }

  // 3, 4. The border string and the bracket.
  char borderString[kBorderStringSize];
  CalcBorderSetFromHTML(import, table, borderString, sizeof borderString, 0);
  const bool bracket = tabbed || reused || borderString[0] != '\0';
  if (bracket) status = AppendPendingBegin(kSigPreTableBegin, kBracketVersion, import);

  // 5. The pre-table block.
  uint8_t preTable[kPreTableRoom] = {};
  plat::PutU16(preTable, kSigPreTableBegin);
  plat::PutU16(preTable + 2, static_cast<uint16_t>(kPreTableFixedSize));
  uint32_t preFlags = FitToWindow != 0 ? 1u : 0u;
  plat::PutU32(preTable + 4, preFlags);
  preTable[8] = static_cast<uint8_t>(rows);
  preTable[9] = static_cast<uint8_t>(columns);
  if (import->OptionsText != nullptr)
    ReadTableProperties(session, walk, kSigPreTableBegin, preTable, sizeof preTable, import->OptionsText, 0);
  if (tabbed) preTable[18] = 4;

  // 6. Left edge.
  char value[kOptionValueSize];
  int32_t left = kDefaultLeftEdge;
  if (OptionValue(import, "TableMarginLeft=", value)) {
    left = InchesToTwips(value);
  } else {
    left = LeftEdgeFromDefinition(lead);
  }
  // 7. Extent.
  int32_t extent = 0;
  if (fixedWidth != 0) {
    extent = fixedWidth;
  } else if (OptionValue(import, "TableMarginRight=", value)) {
    extent = InchesToTwips(value) - left;
  } else {
    extent = kPageRight - left;
  }
  // 8. Fit to window.
  preFlags = plat::GetU32(preTable + 4);
  if (OptionValue(import, "TableWidth=", value) && plat::TextEqualNoCase(value, "FIT_TO_WINDOW")) {
    if (fixedWidth == 0) {
      left = kFitLeftEdge;
      extent = kFitExtent;
    }
    preFlags |= 1;
  }
  if (FitToWindow != 0) preFlags |= 1;
  plat::PutU32(preTable + 4, preFlags);
  if (continued) {
    left = part->Left;
    extent = part->Extent;
  } else if (part != nullptr) {
    part->Left = left;
    part->Extent = extent;
  }
  const uint32_t preLength = std::clamp<uint32_t>(plat::GetU16(preTable + 2), kPreTableFixedSize, sizeof preTable);
  status = AppendPendingRecord(preTable, kSigPreTableBegin, preLength, import);
  // 9. Cells are found from here.
  import->PreTableRecords[level - 1] = status == kRTOk ? import->LastAppended : nullptr;
  if (table->importRecord == nullptr && status == kRTOk) table->importRecord = import->LastAppended;
  if (status == kRTOk) {
    try {
      // A later part takes the first part's: the table's cells are looked at once.
      std::string width;
      if (continued)
        width = part->ContentWidth;
      else if (((preFlags & (0x0001u | 0x0040u)) == 0 || SizedLikeABrowserAcrossTheWindow(part, columns,
                                                                                          everyColumnAShare)) &&
               !tabbed)
        width = ContentWidthText(import, table);
      if (part != nullptr && !continued && width.size() < sizeof part->ContentWidth)
        std::memcpy(part->ContentWidth, width.c_str(), width.size() + 1);
      HTMLNode_Info* firstCell =
          table->firstChild != nullptr ? FindNextElement(table->firstChild, "td", "th", nullptr, nullptr) : nullptr;
      std::string space = CellSpaceText(import, table, firstCell);
      if (const std::string frame = NoFrameText(import, table, firstCell); !frame.empty())
        space += space.empty() ? frame : " " + frame;
      status = AppendTableAttributes(import, TableIsCentred(import, table), width, space);
    } catch (const std::bad_alloc&) {
      status = AppendTableAttributes(import, TableIsCentred(import, table), {}, {});
    }
  }

  // 10. Border and the bracket's end.
  if (bracket) {
    CalcBorderSetFromHTML(import, table, borderString, sizeof borderString, 0);
    const char* options = import->OptionsText;
    if (borderString[0] != '\0' || FindNoCase(options, "BorderColor=") != nullptr ||
        FindNoCase(options, "BorderEffects=") != nullptr || FindNoCase(options, "BorderThickness") != nullptr) {
      uint8_t border[kBorderSize] = {};
      plat::PutU16(border, kSigBorderInfo);
      plat::PutU16(border + 2, static_cast<uint16_t>(kBorderSize));
      if (options != nullptr) ReadBorderProperties(session, kSigBorderInfo, border, sizeof border, options, 1);
      if (borderString[0] != '\0')
        import->LastStatus = ReadBorderProperties(session, kSigBorderInfo, border, sizeof border, borderString, 0);
      status = AppendPendingRecord(border, kSigBorderInfo, kBorderSize, import);
    }
    status = AppendPendingEnd(kSigPreTableBegin, kBracketVersion, import);
  }

  // 11. Table begin.
  const CDRecordSignature beginSignature = nested ? kSigLayoutTableBegin : kSigTableBegin;
  uint8_t begin[kTableBeginSize] = {static_cast<uint8_t>(beginSignature), static_cast<uint8_t>(kTableBeginSize)};
  uint16_t horizontal = 40;
  uint16_t vertical = 60;
  uint16_t v4Horizontal = OptionValue(import, "cellspacing=", value)
                              ? RoundedTwips(std::strtod(value, nullptr))
                              : Clamp16(static_cast<int64_t>(AttributeInteger(table, "cellspacing")) * 20);
  uint16_t v4Vertical = OptionValue(import, "cellpadding=", value)
                            ? RoundedTwips(std::strtod(value, nullptr))
                            : Clamp16(static_cast<int64_t>(AttributeInteger(table, "cellpadding")) * 20);
  HTMLNode_Info* firstCell =
      table->firstChild != nullptr ? FindNextElement(table->firstChild, "td", "th", nullptr, nullptr) : nullptr;
  if (const int32_t top = FirstCellPadding(import, firstCell, CSSProperty::PaddingTop); top >= 0)
    v4Vertical = static_cast<uint16_t>(top);
  if (const int32_t right = FirstCellPadding(import, firstCell, CSSProperty::PaddingRight); right >= 0)
    v4Horizontal = static_cast<uint16_t>(right);
  horizontal = std::max(horizontal, v4Horizontal);
  vertical = std::max(vertical, v4Vertical);
  const bool noOptions = import->OptionsText == nullptr || import->OptionsText[0] == '\0';
  plat::PutU16(begin + 2, Clamp16(left));
  plat::PutU16(begin + 4, horizontal);
  plat::PutU16(begin + 6, vertical);
  plat::PutU16(begin + 8, v4Horizontal);
  plat::PutU16(begin + 10, v4Vertical);
  plat::PutU16(begin + 12, static_cast<uint16_t>(2 + ((noOptions || FitToWindow != 0) ? 1 : 0)));
  if (!noOptions) ReadTableProperties(session, walk, beginSignature, begin, sizeof begin, import->OptionsText, 0);
  status = AppendPendingRecord(begin, beginSignature, kTableBeginSize, import);
  const int32_t spacing = plat::GetU16(begin + 8);

  // 12. The cell template.
  uint8_t borderBits = 0;
  uint16_t v42Bits = 0;
  if (OptionValue(import, "CellBorder=", value)) CellBorderBits(value, &borderBits, &v42Bits);

  // 13. The cells, indexed by grid position for the walk that fills them.
  import->IndexedTables[level - 1] = table;
  import->TableEndRecords[level - 1] = nullptr;  // the pre-table record is kept above
  std::memset(import->TableGrids->CellRecords[level - 1], 0, sizeof import->TableGrids->CellRecords[level - 1]);
  const SpanGrid_Info* grid = &import->TableGrids->SpanGrid[level - 1];
  const uint16_t* widths = LevelColumnWidths(import, level);
  const uint16_t tableWidth = *LevelTableWidth(import, level);
  const CDRecordSignature cellSignature = nested ? kSigLayoutTableCell : kSigTableCell;
  const uint32_t columnShare = extent > 0 ? static_cast<uint32_t>(extent) / static_cast<uint32_t>(columns) : 0;
  const uint8_t* font = ImportTextTemplate(walk);
  for (int r = 0; r < rows; ++r) {
    int64_t x = left;
    // Only positions past the row's last cell can be left out of it: one before a cell holds its place.
    int lastWritten = -1;
    for (int c = 0; c < columns; ++c)
      if (IsWrittenPosition(grid, r, c)) lastWritten = c;
    for (int c = 0; c < columns; ++c) {
      const uint32_t w = widths[c];
      uint32_t fraction = 0;
      if (FitToWindow != 0) {
        fraction = tableWidth != 0 ? w * kFractionWhole / tableWidth : kFractionWhole / columns;
      } else {
        fraction = extent > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(columnShare) * kFractionWhole /
                                                      static_cast<uint32_t>(extent))
                              : kFractionWhole / columns;
      }
      uint8_t cell[kCellSize] = {static_cast<uint8_t>(cellSignature), static_cast<uint8_t>(kCellSize)};
      const uint16_t cellLeft = Clamp16(x + spacing);
      const uint16_t cellRight = Clamp16(x + spacing + w);
      cell[2] = static_cast<uint8_t>(r);
      cell[3] = static_cast<uint8_t>(c);
      plat::PutU16(cell + 4, cellLeft);
      plat::PutU16(cell + 6, cellRight);
      plat::PutU16(cell + 8, Clamp16(fraction));
      // A position no cell of the page reaches (a row shorter than the others) is drawn empty. The
      // grid of a tabbed table counts its tab strip among the rows, its cells do not: its cells keep
      // the table's borders.
      const bool drawn = tabbed || grid->Covered[r][c] != 0;
      cell[10] = drawn ? borderBits : 0;
      cell[11] = static_cast<uint8_t>(kCellFlagsBase | (grid->SpanFlags[r][c] & 0xFF & ~kSpanStart));
      plat::PutU16(cell + 12, drawn ? v42Bits : 0);
      cell[14] = grid->RowSpan[r][c] != 0 ? grid->RowSpan[r][c] : 1;
      cell[15] = grid->ColSpan[r][c] != 0 ? grid->ColSpan[r][c] : 1;
      walk->fitLastRight[level] = cellRight;
      x += static_cast<int64_t>(w) + kCellGap;
      status = AppendPendingRecord(cell, cellSignature, kCellSize, import);
      if (status == kRTOk) import->TableGrids->CellRecords[level - 1][r][c] = import->LastAppended;
      status = AppendParagraph(import);
      uint8_t definition[kDefinitionSize] = {};
      const uint16_t id = NextImportPABID(walk, import);
      plat::PutU16(definition, kSigPABDefinition);
      plat::PutU16(definition + 2, static_cast<uint16_t>(kDefinitionSize));
      plat::PutU16(definition + 4, id);
      plat::PutU16(definition + 14, cellLeft);
      plat::PutU16(definition + 16, cellRight);
      plat::PutU16(definition + 18, cellLeft);
      plat::PutU16(definition + 62, kCellDefinitionFlags);
      plat::PutU16(definition + 68, FitToWindow != 0 ? kCellDefinitionFitFlags2 : kCellDefinitionFlags2);
      plat::PutU16(definition + 80, kCellDefinitionPercent);
      status = AppendPendingRecord(definition, kSigPABDefinition, kDefinitionSize, import);
      status = AppendReference(import, id);
      status = AppendPendingText("", 0, font, import);
      // A browser draws nothing where no cell of the page stands: no cell record says so, the cell's
      // own HTML attributes do, for the writer (an engine key, never written out).
      if (!drawn && c > lastWritten) status = AppendOtherAttributes(import, kSigCellHTMLAttributes, "OrvelNoCell=Yes");
    }
  }

  // 14. Table end.
  const CDRecordSignature endSignature = nested ? kSigLayoutTableEnd : kSigTableEnd;
  const uint8_t end[kTableEndSize] = {static_cast<uint8_t>(endSignature), static_cast<uint8_t>(kTableEndSize)};
  status = AppendPendingRecord(end, endSignature, kTableEndSize, import);
  if (status == kRTOk) import->TableEndRecords[level - 1] = import->LastAppended;
  if (EngineTraceLevel > 2)
    ServerLog("%s: Sig=%ld Len=%ld sizeof=%ld", kRTOk, nested ? "NestedTableEnd" : "TableEnd",
              static_cast<long>(endSignature), static_cast<long>(kTableEndSize), static_cast<long>(kTableEndSize));

  // 15. The paragraph after the table, unless a block that starts its own follows, or the table's
  // next part, which reads as the same table only right behind it.
  if (part != nullptr && part->Continues != 0) return status;
  HTMLNode_Info* next = NextMeaningfulSibling(import, table);
  if (next != nullptr &&
      (IsElementNamed(next, "div") || IsElementNamed(next, "p") || IsElementNamed(next, "h1") ||
       IsElementNamed(next, "h2") || IsElementNamed(next, "h3") || IsElementNamed(next, "center") ||
       (next->elementName != nullptr && StartsOwnParagraph(next))))
    return status;
  if (WriteParagraphAfterItemTable(walk, import, table)) return import->LastStatus;
  status = AppendParagraph(import);
  if (nested) RestoreNestedDefinition(walk, import, level);
  status = AppendReference(import, import->TablePABID[level - 1]);
  status = AppendPendingText("", 0, font, import);
  return status;
}

int IsTabbedTableMarkup(HTMLImport_Info* import, HTMLNode_Info* node, char* caption) {
  if (node == nullptr || node->firstChild == nullptr) return 0;
  // A spacer row (an attribute-less row whose first cell is empty) may stand before the tab row.
  auto isSpacerRow = [](const HTMLNode_Info* row) {
    return IsElementNamed(row, "tr") && row->attributes == nullptr && IsElementNamed(row->firstChild, "td") &&
           row->firstChild->firstChild == nullptr;
  };
  if (IsElementNamed(node, "table") && isSpacerRow(node->firstChild)) {
    HTMLNode_Info* after = node->firstChild->nextSibling;
    if (after != nullptr && after->firstChild != nullptr) node = after;
  } else if (isSpacerRow(node)) {
    HTMLNode_Info* after = node->nextSibling;
    if (after != nullptr && after->firstChild != nullptr) node = after;
  }
  HTMLNode_Info* inner = FindNextElement(node->firstChild, "table", nullptr, nullptr, nullptr);
  if (inner == nullptr || inner->parent == nullptr) return 0;
  HTMLNode_Info* cell = inner->parent;
  if (IsElementNamed(cell, "div") && cell->firstChild == inner && cell->parent != nullptr &&
      cell->parent->firstChild == cell) {
    cell = cell->parent;
  } else if (cell->firstChild != inner) {
    return 0;
  }
  if (!IsElementNamed(cell, "td")) return 0;
  if (FindDescendantWithAttribute(cell->firstChild, "img", "src", "cid:_a_tabletab") == nullptr &&
      FindDescendantWithAttribute(cell->firstChild, "img", "alt", "TableTab") == nullptr)
    return 0;
  HTMLNode_Info* text = FindTextNodeAfter(cell->parent, nullptr, 0);
  if (text == nullptr) return 0;
  if (caption != nullptr) CopyTextNodeText(import, text, caption, kTabCaptionSize, nullptr);
  return 1;
}

int GetTabCaption(HTMLImport_Info* import, HTMLNode_Info* table, char* caption) {
  if (!IsElementNamed(table, "table") || table->firstChild == nullptr) return 0;
  HTMLNode_Info* image = FindDescendantWithAttribute(table->firstChild, "img", "src", "cid:_a_tabletab");
  if (image == nullptr) image = FindDescendantWithAttribute(table->firstChild, "img", "alt", "TableTab");
  if (image == nullptr || FindAncestorOf(image, "table", nullptr) != table) return 0;
  if (caption != nullptr) {
    caption[0] = '\0';
    HTMLNode_Info* text = FindTextNodeAfter(image->parent, nullptr, 0);
    if (text != nullptr) CopyTextNodeText(import, text, caption, kTabCaptionSize, nullptr);
  }
  return 1;
}
