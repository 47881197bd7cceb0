// The walk's side of tables: a table element is measured and its whole skeleton written at once;
// each td and th then moves the insertion point into its own cell's records, so that its content
// lands there, and sets the cell's properties (alignment, borders, vertical alignment, background,
// header scope, tab label) on the records already written; the table's end moves the insertion point
// out again.
//
// A table nested deeper than the record store can hold is written as paragraphs of its enclosing
// cell; a cell that has no record (past the grid, or past what its row holds) keeps its text after
// its table rather than losing it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/pabhelpers.h"
#include "htmlimport/computedstyle.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/tables.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/pabdef.h"
#include "store/propstr.h"
#include "store/signatures.h"

namespace {

constexpr size_t kCellPropertiesSize = 2048;
constexpr uint32_t kScopeConstant = 2555771;
constexpr uint16_t kTabLabelFlags = 2;
constexpr uint8_t kCellColorUsed = 0x01;
constexpr uint8_t kCellMiddle = 0x20;
constexpr uint8_t kCellBottom = 0x80;
constexpr uint16_t kSideWidthMax = 15;
constexpr uint32_t kImageRecordFixed = 34;
constexpr uint32_t kRecordMax = 65406;

// Captions being walked ahead of their tables, one inside the other.
uint32_t gCaptionWalks = 0;

// A parser text freed when it goes out of scope.
struct ParserValue {
  char* text;
  explicit ParserValue(char* value) : text(value) {}
  ~ParserValue() { FreeParserMemory(text); }
  ParserValue(const ParserValue&) = delete;
  ParserValue& operator=(const ParserValue&) = delete;
  bool Has() const { return text != nullptr; }
  bool Is(const char* word) const { return plat::TextEqualNoCase(text, word); }
};

// A value the element's computed style keeps: read, not owned.
struct StyleWord {
  const char* text;
  bool Has() const { return text != nullptr; }
  bool Is(const char* word) const { return plat::TextEqualNoCase(text, word); }
};

bool IsCellRecord(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigTableCell || node->Signature == kSigLayoutTableCell);
}

// The cell record the insertion point lies behind (nothing past another cell or a table end).
CDRecordNode* CellRecordBehind(CDRecordNode* point) {
  for (CDRecordNode* node = point; node != nullptr; node = node->Prev) {
    if (IsCellRecord(node)) return node->Length >= 18 ? node : nullptr;
    if (node->Signature == kSigTableEnd || node->Signature == kSigLayoutTableEnd) return nullptr;
  }
  return nullptr;
}

// The record of the signature that the cell whose record this is keeps behind its content, past any
// table nested in it, before the next cell or table end of the cell's own table. Null when it has none.
const CDRecordNode* CellOwnRecord(const CDRecordNode* cell, uint16_t signature) {
  int nested = 0;
  for (const CDRecordNode* node = cell->Next; node != nullptr; node = node->Next) {
    if (IsTableBegin(node->Signature)) {
      ++nested;
    } else if (node->Signature == kSigTableEnd || node->Signature == kSigLayoutTableEnd) {
      if (nested == 0) return nullptr;
      --nested;
    } else if (nested == 0 && IsCellRecord(node)) {
      return nullptr;
    } else if (nested == 0 && node->Signature == signature) {
      return node;
    }
  }
  return nullptr;
}

const CDRecordNode* CellColorRecord(const CDRecordNode* cell) { return CellOwnRecord(cell, kSigTableCellColor); }

// A copy of a record of a merged cell (its colour, its background image) behind the (empty) content of
// the cell record it goes on in, where the walk writes a cell's own. The insertion point and the last
// record appended stay.
void CarryCellColor(HTMLImport_Info* import, CDRecordNode* cell, const CDRecordNode* color) {
  CDRecordNode* last = cell;
  while (last->Next != nullptr && !IsCellRecord(last->Next) && last->Next->Signature != kSigTableEnd &&
         last->Next->Signature != kSigLayoutTableEnd)
    last = last->Next;
  CDRecordNode* const point = import->InsertionPoint;
  CDRecordNode* const appended = import->LastAppended;
  const std::vector<uint8_t> bytes(color->Data, color->Data + color->Length);
  import->InsertionPoint = last;
  import->LastStatus = AppendPendingRecord(bytes.data(), color->Signature, color->Length, import);
  import->InsertionPoint = point;
  import->LastAppended = appended;
}

// A browser paints a merged cell's background over every slot it takes, the ones past a merged cell
// from the rows above it ran into as well: those slots get a copy of the cell's background image and
// colour. A slot that already has one (another cell ran into the same place first) keeps it.
void SpreadBackgroundOverOverrun(HTMLImport_Info* import, const CDRecordNode* cell,
                                 const std::vector<CDRecordNode*>& slots) {
  if (const CDRecordNode* image = CellOwnRecord(cell, kSigTableCellHref); image != nullptr)
    for (CDRecordNode* slot : slots)
      if (slot != cell && CellOwnRecord(slot, kSigTableCellHref) == nullptr) CarryCellColor(import, slot, image);
  if (cell->Length < 18 || (cell->Data[11] & kCellColorUsed) == 0) return;
  const CDRecordNode* color = CellColorRecord(cell);
  if (color == nullptr) return;
  for (CDRecordNode* slot : slots) {
    if (slot == cell || slot->Length < 18 || (slot->Data[11] & kCellColorUsed) != 0) continue;
    std::memcpy(slot->Data + 16, cell->Data + 16, 2);
    slot->Data[11] = static_cast<uint8_t>(slot->Data[11] | kCellColorUsed);
    CarryCellColor(import, slot, color);
  }
}

// The slots a merged cell takes past a merged cell from above, and its records in the 64-row parts
// below the one its text stands in, are its own: its text's vertical alignment is theirs, so that
// the empty cells they stand as say no other than it.
void SpreadVerticalOverOverrun(const CDRecordNode* cell, const std::vector<CDRecordNode*>& slots) {
  if (cell == nullptr || cell->Data == nullptr || cell->Length < 18) return;
  const uint8_t vertical = static_cast<uint8_t>(cell->Data[11] & (kCellMiddle | kCellBottom));
  for (CDRecordNode* slot : slots)
    if (slot != cell && slot->Data != nullptr && slot->Length >= 18)
      slot->Data[11] = static_cast<uint8_t>((slot->Data[11] & ~(kCellMiddle | kCellBottom)) | vertical);
}

// A record just inserted stays behind the cell's content: the insertion point goes back before it.
void StepBackOver(HTMLImport_Info* import, CDRecordNode* written) {
  if (written != nullptr && import->InsertionPoint == written) import->InsertionPoint = written->Prev;
}

int32_t BorderAttributeWidth(const HTMLNode_Info* node) {
  const HTMLAttr_Info* attr = FindAttribute(node, "border");
  if (attr == nullptr) return -1;
  if (attr->value == nullptr || attr->value[0] == '\0') return 1;
  return static_cast<int32_t>(std::strtol(attr->value, nullptr, 10));
}

uint16_t SideWidth(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, kSideWidthMax)); }

// Step 3: the cell's alignment into every paragraph definition of the cell.
void ApplyCellAlignment(HTMLImport_Info* import, HTMLNode_Info* cell) {
  ParserValue align(GetAttributeValue(cell, "align"));
  ParserValue css(align.Has() ? nullptr : ImportStyleValue(import, cell, CSSProperty::TextAlign));
  const char* value = align.Has() ? align.text : css.text;
  int mode = -1;
  if (plat::TextEqualNoCase(value, "center")) mode = 3;
  if (plat::TextEqualNoCase(value, "right")) mode = 1;
  if (plat::TextEqualNoCase(value, "justify")) mode = 2;
  if (mode < 0) return;
  for (CDRecordNode* node = import->InsertionPoint; node != nullptr && !IsCellRecord(node); node = node->Prev) {
    if (node->Signature == kSigTableEnd || node->Signature == kSigLayoutTableEnd) return;
    if (node->Signature == kSigPABDefinition && node->Length >= 8)
      plat::PutU16(node->Data + 6, static_cast<uint16_t>(mode));
  }
}

// Step 4: the four border widths of v42Border (left 0-3, right 4-7, top 8-11, bottom 12-15).
void ApplyCellBorders(HTMLImport_Info* import, HTMLNode_Info* cell, uint8_t* record) {
  uint16_t v42 = 0;
  import->CellBorderAttr = 0;
  if (import->OfficeHTML != 0) {
    const int32_t own = BorderAttributeWidth(cell);
    if (own >= 0) import->CellBorderAttr = SideWidth(own);
  }
  struct Side {
    CSSProperty Style;
    CSSProperty Width;
    int Shift;
  };
  static constexpr Side kSides[4] = {{CSSProperty::BorderTopStyle, CSSProperty::BorderTopWidth, 8},
                                     {CSSProperty::BorderBottomStyle, CSSProperty::BorderBottomWidth, 12},
                                     {CSSProperty::BorderLeftStyle, CSSProperty::BorderLeftWidth, 0},
                                     {CSSProperty::BorderRightStyle, CSSProperty::BorderRightWidth, 4}};
  HTMLNode_Info* row = FindAncestorOf(cell, "tr", nullptr);
  for (int i = 0; i < 4; ++i) {
    const Side& side = kSides[i];
    auto orWidth = [&](int64_t width) {
      v42 = static_cast<uint16_t>(v42 | (SideWidth(width) << side.Shift));
      import->CellBorderSet = 1;
    };
    if (i == 2) {
      const StyleWord left{ComputedText(import, cell, CSSProperty::BorderLeft)};
      if (left.Is("none")) import->CellBorderSet = 1;
    }
    const StyleWord style{ComputedText(import, cell, side.Style)};
    if (style.Is("none")) {
      orWidth(import->CellBorderAttr);
      continue;
    }
    const StyleWord width{ComputedText(import, cell, side.Width)};
    if (width.Is("none")) {
      orWidth(import->CellBorderAttr);
      continue;
    }
    const StyleWord rowWidth{width.Has() || row == nullptr ? nullptr : ComputedText(import, row, side.Width)};
    const char* text = width.Has() ? width.text : rowWidth.text;
    if (text != nullptr) {
      const int32_t drawn = DrawnBorderPixels(import, text);
      int64_t n = drawn >= 0 ? drawn : std::strtol(text, nullptr, 10);
      if (n == 0) {
        if (FindNoCase(text, "thin") != nullptr) n = 1;
        else if (FindNoCase(text, "medium") != nullptr) n = 2;
        else if (FindNoCase(text, "thick") != nullptr) n = 4;
      }
      orWidth(n);
    } else if (import->CellBorderAttr != 0) {
      orWidth(import->CellBorderAttr);
    }
  }
  if (import->CellBorderSet == 0) {
    const int32_t tableBorder = BorderAttributeWidth(FindAncestorOf(cell, "table", nullptr));
    if (tableBorder > 0) {
      const uint16_t w = SideWidth(tableBorder);
      v42 = static_cast<uint16_t>(v42 | w | (w << 4) | (w << 8) | (w << 12));
    }
  }
  plat::PutU16(record + 12, v42);
}

// A vertical alignment as a browser reads it for a table part: top, middle or bottom (baseline, the
// text-relative words and lengths stand the text at the top of a cell, as a baseline does in a cell
// of one line); Unset for a value that says none (inherit, or one a browser drops as invalid: a valign
// of "center"), which leaves the part above to say it.
enum class CellVertical : uint8_t { Unset, Top, Middle, Bottom };

CellVertical CellVerticalOf(const char* text) {
  if (text == nullptr) return CellVertical::Unset;
  std::string_view value(text);
  value = value.substr(0, value.find('!'));  // "middle !important" says middle
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == ';')) value.remove_suffix(1);
  if (plat::EqualNoCase(value, "middle")) return CellVertical::Middle;
  if (plat::EqualNoCase(value, "bottom")) return CellVertical::Bottom;
  for (const char* word : {"top", "baseline", "text-top", "text-bottom", "sub", "super"})
    if (plat::EqualNoCase(value, word)) return CellVertical::Top;
  if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value.front())) != 0 || value.front() == '-' ||
                         value.front() == '+' || value.front() == '.'))
    return CellVertical::Top;
  return CellVertical::Unset;
}

// What a table part says of its cells' vertical alignment: its own CSS vertical-align (its style or a
// rule), which a browser puts above a presentational attribute, else its valign attribute.
CellVertical PartVertical(const HTMLImport_Info* import, HTMLNode_Info* part) {
  const CellVertical own = CellVerticalOf(ComputedText(import, part, CSSProperty::VerticalAlign));
  if (own != CellVertical::Unset) return own;
  const HTMLAttr_Info* valign = FindAttribute(part, "valign");
  return valign != nullptr ? CellVerticalOf(valign->value != nullptr ? valign->value : "") : CellVertical::Unset;
}

// A cell's vertical alignment is the cell's own, else its row's, else its row group's, as a browser
// passes vertical-align down from a tbody, thead or tfoot through the tr to the td; where none gives
// one, the middle a browser's own style sheet gives the row groups: a cell that a rowspan or a taller
// neighbour makes tall stands its text in its middle. A table's own valign is none of the parts' and
// a browser does not read it.
void ApplyVerticalAlignment(HTMLImport_Info* import, HTMLNode_Info* cell, uint8_t* record) {
  CellVertical vertical = PartVertical(import, cell);
  HTMLNode_Info* row = cell->parent;
  if (vertical == CellVertical::Unset && ElementNameIs(row, "tr")) {
    vertical = PartVertical(import, row);
    HTMLNode_Info* group = row->parent;
    if (vertical == CellVertical::Unset &&
        (ElementNameIs(group, "tbody") || ElementNameIs(group, "thead") || ElementNameIs(group, "tfoot")))
      vertical = PartVertical(import, group);
  }
  uint8_t flags = static_cast<uint8_t>(record[11] & ~(kCellMiddle | kCellBottom));
  if (vertical == CellVertical::Unset || vertical == CellVertical::Middle) flags |= kCellMiddle;
  if (vertical == CellVertical::Bottom) flags |= kCellBottom;
  record[11] = flags;
}

// The image name of a CSS url(cid:name) value, with or without quotes; empty for any other form
// (an address on the web or on disk names no image of the note).
std::string BackgroundImageName(const char* value) {
  std::string_view text(value != nullptr ? value : "");
  if (!plat::StartsWithNoCase(text, "url(")) return {};
  text.remove_prefix(4);
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return {};
  text = text.substr(0, close);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  if (!plat::StartsWithNoCase(text, "cid:")) return {};
  text.remove_prefix(4);
  if (text.size() > kRecordMax - kImageRecordFixed - 1) return {};
  return std::string(text);
}

void WriteBackgroundImage(HTMLImport_Info* import, const std::string& name) {
  const uint32_t length = kImageRecordFixed + static_cast<uint32_t>(name.size());
  std::string record(length + (length & 1), '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(record.data());
  plat::PutU16(bytes, kSigTableCellHref);
  plat::PutU16(bytes + 2, static_cast<uint16_t>(length));
  plat::PutU16(bytes + 8, 3);
  plat::PutU16(bytes + 10, 19);
  plat::PutU16(bytes + 12, static_cast<uint16_t>(name.size()));
  std::memcpy(bytes + kImageRecordFixed, name.data(), name.size());
  import->LastStatus = AppendPendingRecord(bytes, kSigTableCellHref, static_cast<uint32_t>(record.size()), import);
}

// Step 6: the first background colour the cell, its row or its table gives.
void ApplyBackgroundColor(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* cell) {
  HTMLNode_Info* row = FindAncestorOf(cell, "tr", nullptr);
  HTMLNode_Info* table = row != nullptr ? FindAncestorOf(row, "table", nullptr) : nullptr;
  HTMLNode_Info* const holders[3] = {cell, row, table};
  char* found = nullptr;
  for (HTMLNode_Info* holder : holders) {
    if (holder == nullptr) continue;
    found = ImportStyleValue(import, holder, CSSProperty::BackgroundColor);
    if (found != nullptr) break;
  }
  for (int i = 0; found == nullptr && i < 3; ++i)
    if (holders[i] != nullptr) found = GetAttributeValue(holders[i], "bgcolor");
  ParserValue color(found);
  if (!color.Has() || color.text[0] == '\0' || color.Is("transparent")) return;
  uint16_t index = ImportCurrentFont(walk)[kFontIDColor];
  ColorValue value = 0;
  if (ParseColorName(color.text, &index, &value) != kRTOk) return;
  if (color.Is("windowtext")) value = 0;
  if (import->SuppressBlackBackground != 0 && index == 0 && value == 0) return;
  if (CDRecordNode* record = CellRecordBehind(import->InsertionPoint); record != nullptr) {
    plat::PutU16(record->Data + 16, index);
    record->Data[11] = static_cast<uint8_t>(record->Data[11] | kCellColorUsed);
  }
  import->LastStatus = AppendColorRecord(static_cast<uint8_t>(kSigTableCellColor), value, 0x0001, &walk->writer);
  StepBackOver(import, import->LastAppended);
}

void WriteHeaderScope(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* cell) {
  ParserValue scope(GetAttributeValue(cell, "scope"));
  uint32_t value = 1;
  if (scope.Has() && FindNoCase(scope.text, "row") != nullptr)
    value = FindNoCase(scope.text, "col") != nullptr ? 3 : 2;
  import->LastStatus = AppendCellScopeRecord(static_cast<uint8_t>(kSigCellDataFlags), value, kScopeConstant, &walk->writer);
  StepBackOver(import, import->LastAppended);
}

void WriteTabLabel(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* cell) {
  HTMLNode_Info* row = cell->parent;
  if (row == nullptr || row->firstChild != cell || row->prevSibling == nullptr) return;
  char caption[kTabCaptionSize] = {};
  if (IsTabbedTableMarkup(import, row->prevSibling, caption) == 0) return;
  import->LastStatus =
      AppendNameRecord(kTabLabelFlags, caption, static_cast<uint16_t>(std::strlen(caption)), &walk->writer);
  StepBackOver(import, import->LastAppended);
}

// The " CellBorder='xxxx' <cell border keys>" or " <cell border keys>" the table's cells take.
std::string TableOptionEntries(HTMLImport_Info* import, HTMLNode_Info* table) {
  char properties[kCellPropertiesSize] = {};
  BuildCellBorderProperties(import, table, properties, sizeof properties);
  const HTMLAttr_Info* border = FindAttribute(table, "border");
  std::string entries;
  if (border == nullptr || FindNoCase(import->OptionsText, "CellBorder=") != nullptr) {
    entries = " ";
    entries += properties;
    return entries;
  }
  const char c = border->value != nullptr && border->value[0] != '\0' ? border->value[0] : '1';
  const char sides[5] = {c, c, c, c, '\0'};
  const char quote = ChoosePropertyQuote(sides);
  entries = " ";
  if (quote != 0) {
    entries += "CellBorder=";
    entries += std::string(1, quote) + sides + std::string(1, quote);
  }
  entries += ' ';
  entries += properties;
  return entries;
}

// Where the insertion point goes after a nested table, from the walk's last record when the table
// has no records of its own to go by.
CDRecordNode* AfterNestedTableFallback(HTMLImport_Info* import) {
  CDRecordNode* node = import->LastAppended;
  if (node == nullptr) return nullptr;
  auto isEnd = [](const CDRecordNode* n) {
    return n != nullptr && (n->Signature == kSigTableEnd || n->Signature == kSigLayoutTableEnd);
  };
  if (isEnd(node->Next)) {
    node = node->Next;
  } else if (node->Next != nullptr && node->Next->Signature == kSigTableCellColor && isEnd(node->Next->Next)) {
    node = node->Next->Next;
  }
  while (node->Next != nullptr && !IsCellRecord(node->Next) && !isEnd(node->Next)) node = node->Next;
  return node;
}

// A cell without a record of its own: its text goes behind everything its table holds so far.
CDRecordNode* AfterTableContent(const HTMLImport_Info* import, HTMLNode_Info* table) {
  CDRecordNode* node = RecordAfterTable(import, table);
  if (node == nullptr) return nullptr;
  while (node->Next != nullptr && !IsCellRecord(node->Next) && node->Next->Signature != kSigTableEnd &&
         node->Next->Signature != kSigLayoutTableEnd && node->Next->Signature != kSigTableCellColor &&
         node->Next->Signature != kSigCellDataFlags && node->Next->Signature != kSigTableLabel)
    node = node->Next;
  return node;
}

// The table's parts of the level, or null past the levels kept.
TablePart_Info* LevelPart(HTMLImport_Info* import) {
  const uint32_t level = import->TableLevel;
  if (import->TableGrids == nullptr || level == 0 || level > kImportTableLevels) return nullptr;
  return &import->TableGrids->Parts[level - 1];
}

// The quote of an option value that the text leaves open at its end ('\0' when none is open): a
// value quoted by ' " | or ~ right after its "=" runs to the same quote, or to the text's end.
char OpenQuoteAtEnd(std::string_view text) {
  for (size_t at = 0; at + 1 < text.size(); ++at) {
    const char quote = text[at + 1];
    if (text[at] != '=' || (quote != '\'' && quote != '"' && quote != '|' && quote != '~')) continue;
    const size_t close = text.find(quote, at + 2);
    if (close == std::string_view::npos) return quote;
    at = close;
  }
  return '\0';
}

// Writes the skeleton of the table's part with the table's own option entries joined to the options
// for the emission only, in a copy of its own size. The entries are made once for the whole table.
void EmitTablePart(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  TablePart_Info* part = LevelPart(import);
  std::string entries;
  if (part != nullptr && part->FirstRow > 0 && part->Entries[0] != '\0') {
    entries = part->Entries;
  } else {
    entries = TableOptionEntries(import, node);
    if (part != nullptr && entries.size() < sizeof part->Entries)
      std::memcpy(part->Entries, entries.c_str(), entries.size() + 1);
  }
  char* const options = import->OptionsText;
  std::string extended = options != nullptr ? options : "";
  // A caller's last value may run to the end of its text unclosed (a received message's
  // "Charset='utf-8"): closed first, it does not swallow the table's entries.
  if (const char quote = OpenQuoteAtEnd(extended); quote != '\0') extended += quote;
  extended += entries;
  char* copy = CopyOwnedText(extended.data(), extended.size());
  if (copy != nullptr) import->OptionsText = copy;
  import->LastStatus = EmitHTMLTable(import->TableColumns, import->TableRows, import, walk, node);
  if (copy != nullptr) {
    import->OptionsText = options;
    plat::HeapFree(copy);
  }
  import->InsertionPoint = import->LastAppended;
}

// The first row of the table among its children, or null.
HTMLNode_Info* FirstRowOf(HTMLNode_Info* table) {
  for (HTMLNode_Info* child = table->firstChild; child != nullptr; child = child->nextSibling)
    if (IsElementNamed(child, "tr")) return child;
  return nullptr;
}

// The implied, empty td the parser gives a row without cells (the XHTML it writes holds no row
// without one).
bool IsImpliedEmptyCell(const HTMLNode_Info* cell) {
  return cell->implied != 0 && cell->firstChild == nullptr && cell->attributes == nullptr &&
         IsElementNamed(cell, "td");
}

// Whether the row holds no cell of the sender's: none at all (a comment, say) or the implied one.
bool HoldsNoCellOfItsOwn(const HTMLNode_Info* tr) {
  for (const HTMLNode_Info* child = tr->firstChild; child != nullptr; child = child->nextSibling)
    if ((IsElementNamed(child, "td") || IsElementNamed(child, "th")) && !IsImpliedEmptyCell(child)) return false;
  return true;
}

// A browser draws no cell in a row without cells. Where merged cells from the rows above run into
// it, the row keeps its height through them alone, so its implied cell leaves it before the table is
// measured (it would take a slot of the grid and push a column onto the table). Where none does, the
// row is drawn as nothing (no more than the table's spacing) and leaves the table: it has no record
// form, and a cell of it would add a row and a column a reader does not see. Rows are counted as the
// page has them, so a merged cell of the rows above still ends where the sender ends it; none crosses
// a row that leaves, as none reaches it.
void LeaveOutEmptyRows(HTMLNode_Info* table) {
  long row = 0;
  long coveredTo = 0;  // the first row below every merged cell met so far
  auto visit = [&](HTMLNode_Info* tr) {
    if (HoldsNoCellOfItsOwn(tr)) {
      if (row < coveredTo) {
        for (HTMLNode_Info* child = tr->firstChild; child != nullptr;)
          child = IsElementNamed(child, "td") ? DiscardNode(child) : child->nextSibling;
      } else {
        DiscardNode(tr);
      }
    } else {
      for (const HTMLNode_Info* cell = tr->firstChild; cell != nullptr; cell = cell->nextSibling) {
        if (!IsElementNamed(cell, "td") && !IsElementNamed(cell, "th")) continue;
        const HTMLAttr_Info* span = FindAttribute(cell, "rowspan");
        const long rows = span != nullptr && span->value != nullptr ? std::strtol(span->value, nullptr, 10) : 1;
        if (rows > 1) coveredTo = std::max(coveredTo, row + std::min(rows, 65534L));
      }
    }
    ++row;
  };
  // Each row is looked at once, its next sibling taken before it may leave.
  auto visitRows = [&](HTMLNode_Info* first) {
    for (HTMLNode_Info* tr = first; tr != nullptr;) {
      HTMLNode_Info* next = tr->nextSibling;
      if (IsElementNamed(tr, "tr")) visit(tr);
      tr = next;
    }
  };
  for (HTMLNode_Info* child = table->firstChild; child != nullptr;) {
    HTMLNode_Info* next = child->nextSibling;
    if (IsElementNamed(child, "tr")) {
      visit(child);
    } else if (IsElementNamed(child, "tbody") || IsElementNamed(child, "thead") || IsElementNamed(child, "tfoot")) {
      // A browser ends a group's merged cells at the group's end: none reaches into the next group.
      coveredTo = row;
      visitRows(child->firstChild);
      coveredTo = row;
    }
    child = next;
  }
}

// Whether a table without rows has text to write: a caption that holds something (the parser keeps
// nothing else in a table but its row groups and columns, which hold no rows).
bool HoldsCaption(const HTMLNode_Info* table) {
  for (const HTMLNode_Info* child = table->firstChild; child != nullptr; child = child->nextSibling)
    if (IsElementNamed(child, "caption") && child->firstChild != nullptr) return true;
  return false;
}

// Whether something follows the table that would go on its line: anything but a block, which starts
// a line of its own anyway.
bool FollowedOnItsLine(const HTMLImport_Info* import, HTMLNode_Info* table) {
  const HTMLNode_Info* next = NextMeaningfulSibling(import, table);
  return next != nullptr && !StartsOwnParagraph(next);
}

// The row the walk opens lies past the part written: the next part is written right behind it, its
// grid filled from this row on with the merged cells of the part above that go on into it.
void StartTablePart(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* table, HTMLNode_Info* row,
                    int32_t index, bool tabbed) {
  TablePart_Info* part = LevelPart(import);
  const uint32_t level = import->TableLevel;
  auto& records = import->TableGrids->CellRecords[level - 1];
  // The merged cells that go on keep the borders and the background their cells took in the part
  // above (their records there hold the spans at the part's last row).
  struct Carried {
    int Rows = 0;
    int Columns = 0;
    uint8_t Border = 0;
    uint16_t Sides = 0;
    uint16_t ColorIndex = 0;
    const CDRecordNode* Color = nullptr;  // the cell's colour record, null when it has none
    const CDRecordNode* Above = nullptr;  // the cell's record in the part above
  };
  Carried carried[kSpanGridSize];
  const int lastRow = std::clamp<int>(part->Rows, 1, static_cast<int>(kSpanGridSize)) - 1;
  for (size_t q = 0; q < kSpanGridSize; ++q) {
    if (part->CarriedRows[q] == 0) continue;
    carried[q].Rows = part->CarriedRows[q];
    carried[q].Columns = std::max<int>(part->CarriedColumns[q], 1);
    const size_t column = std::min(q + carried[q].Columns - 1, kSpanGridSize - 1);
    const CDRecordNode* above = records[lastRow][column];
    if (above != nullptr && above->Data != nullptr && above->Length >= 14) {
      carried[q].Border = above->Data[10];
      carried[q].Sides = plat::GetU16(above->Data + 12);
      carried[q].Above = above;
    }
    if (above != nullptr && above->Data != nullptr && above->Length >= 18 && (above->Data[11] & kCellColorUsed) != 0) {
      carried[q].ColorIndex = plat::GetU16(above->Data + 16);
      carried[q].Color = CellColorRecord(above);
    }
  }
  // The slots that merged cells running into others still take in this part are drawn as those
  // cells' own, with their borders and background (a browser draws the cell over them).
  uint16_t overrunRows[kSpanGridSize];
  const CDRecordNode* overrunCells[kSpanGridSize];
  std::copy(std::begin(part->OverrunRows), std::end(part->OverrunRows), overrunRows);
  std::copy(std::begin(part->OverrunCells), std::end(part->OverrunCells), overrunCells);
  part->FirstRow = index;
  bool more = false;
  part->Rows = CountPartRows(import, row, tabbed, static_cast<uint8_t>(kSpanGridSize), &more);
  part->Continues = more ? 1 : 0;
  import->TableRows = part->Rows;
  import->TableColumns = part->Columns;
  std::memset(&import->TableGrids->SpanGrid[level - 1], 0, sizeof(SpanGrid_Info));
  FillSpanGrid(import, row);
  // Such slots that go on past this part too still belong to the same cell there.
  for (size_t c = 0; c < kSpanGridSize; ++c)
    if (part->OverrunRows[c] != 0 && overrunRows[c] > part->Rows) part->OverrunCells[c] = overrunCells[c];
  if (CDRecordNode* end = import->TableEndRecords[level - 1]; end != nullptr) import->InsertionPoint = end;
  EmitTablePart(walk, import, table);
  for (size_t q = 0; q < kSpanGridSize; ++q) {
    if (carried[q].Rows == 0 || q >= part->Columns) continue;
    const size_t r = static_cast<size_t>(std::min<int>(carried[q].Rows, part->Rows)) - 1;
    const size_t column = std::min<size_t>(q + carried[q].Columns, part->Columns) - 1;
    CDRecordNode* record = records[r][column];
    if (record == nullptr || record->Data == nullptr || record->Length < 14) continue;
    record->Data[10] = carried[q].Border;
    plat::PutU16(record->Data + 12, carried[q].Sides);
    SpreadVerticalOverOverrun(carried[q].Above, {record});
    if (carried[q].Color != nullptr && record->Length >= 18) {
      plat::PutU16(record->Data + 16, carried[q].ColorIndex);
      record->Data[11] = static_cast<uint8_t>(record->Data[11] | kCellColorUsed);
      CarryCellColor(import, record, carried[q].Color);
    }
  }
  const SpanGrid_Info& grid = import->TableGrids->SpanGrid[level - 1];
  for (size_t c = 0; c < kSpanGridSize && c < part->Columns; ++c) {
    const CDRecordNode* owner = overrunCells[c];
    if (owner == nullptr || owner->Data == nullptr || owner->Length < 14) continue;
    std::vector<CDRecordNode*> slots;
    const size_t rows = std::min<size_t>(overrunRows[c], part->Rows);
    for (size_t r = 0; r < rows; ++r) {
      CDRecordNode* slot = records[r][c];
      if (grid.Covered[r][c] != kGridOverrun || slot == nullptr || slot->Data == nullptr || slot->Length < 14) continue;
      slot->Data[10] = owner->Data[10];
      std::memcpy(slot->Data + 12, owner->Data + 12, 2);
      slots.push_back(slot);
    }
    SpreadBackgroundOverOverrun(import, owner, slots);
    SpreadVerticalOverOverrun(owner, slots);
  }
}

// The right edge of a caption's paragraph for a table at the page's left that fills a share of the
// page (width="50%"), as " RightMarginPercent='50'"; empty for any other table. The paragraph is as
// wide as the table so that the caption is centred over it, as a browser centres it. (A width in
// pixels has no such edge that a rendering shows: the HTML writer writes a right margin in percent
// only, so such a caption stays centred on the page.)
std::string CaptionRightEdge(HTMLImport_Info* import, HTMLNode_Info* table) {
  if (table == nullptr || import->TableLevel > 0) return {};
  const ParserValue styled(ImportStyleValue(import, table, CSSProperty::Width));
  const ParserValue given(styled.Has() ? nullptr : GetAttributeValue(table, "width"));
  const char* width = styled.Has() ? styled.text : given.text;
  if (width == nullptr) return {};
  const ParserValue align(GetAttributeValue(table, "align"));
  if (align.Has() && !align.Is("left")) return {};
  const std::string_view text(width);
  const size_t first = text.find_first_not_of(" ");
  if (first == std::string_view::npos) return {};
  char* end = nullptr;
  const double percent = std::strtod(text.data() + first, &end);
  if (end == nullptr || *end != '%' || !(percent >= 1 && percent < 100)) return {};
  return " RightMarginPercent='" + std::to_string(static_cast<int>(percent + 0.5)) + "'";
}

// A caption is centred above its table: its paragraph, ahead of the table, is centred (and, over a
// table that fills a share of the page, as wide as the table); what follows the table stands as
// before the caption.
void WriteCaption(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* caption, int32_t depth) {
  uint8_t* current = ImportCurrentDefinition(walk);
  uint8_t saved[kWalkPABImageSize];
  std::memcpy(saved, current, kWalkPABImageSize);
  const uint16_t before = ImportCurrentReference(walk);
  uint8_t definition[kWalkPABImageSize] = {};
  const std::string edge = CaptionRightEdge(import, caption->parent);
  const uint16_t length = MakeNewDefinition(walk, import, edge.empty() ? nullptr : edge.c_str(), definition, false);
  plat::PutU16(definition + kPABJustifyOffset, kJustifyCenter);
  WriteDefinitionAsCurrent(walk, import, definition, length);
  SetImportReference(walk, plat::GetU16(definition + kPABIdOffset));
  WriteParagraphBreak(walk, import);
  if (caption->firstChild != nullptr) {
    ++gCaptionWalks;
    WalkHTMLNodes(walk, import, caption->firstChild, depth + 2);
    --gCaptionWalks;
  }
  std::memcpy(ImportCurrentDefinition(walk), saved, kWalkPABImageSize);
  SetImportReference(walk, before);
}

}  // namespace

WalkStep OpenTable(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t depth) {
  if (import->FlattenedTables > 0 || import->TableLevel >= kMaxImportTableLevel) {
    // Deeper than the store nests: the rows and cells become paragraphs where the table stands.
    ++import->FlattenedTables;
    return WalkStep::Continue;
  }
  LeaveOutEmptyRows(node);
  if (import->TableLevel > 0 && GetTabCaption(import, node, nullptr) != 0) return WalkStep::SkipNode;
  if (IsCollapsedSectionMarkup(import, node, nullptr, nullptr, nullptr) != 0) return WalkStep::SkipNode;
  uint8_t rows = 0;
  uint8_t columns = 0;
  CountTableGrid(import, node->firstChild, &rows, &columns);
  if (rows == 0) {
    // A table without rows is no table the store accepts (it would refuse the whole import): what
    // the element holds is written where it stands, on lines of its own, as a browser draws a table
    // as a block even when it shows nothing of it.
    ++import->FlattenedTables;
    if (import->ParagraphBytes > 0 && (HoldsCaption(node) || FollowedOnItsLine(import, node)))
      WriteParagraphBreak(walk, import);
    return WalkStep::Continue;
  }
  // A caption is read before the rows: its text is a paragraph ahead of the table, not one after it.
  // Captions holding tables with captions are walked so at most as deep as tables nest; deeper ones
  // are left to the walk, which writes their text where it stands.
  HTMLNode_Info* caption = nullptr;
  for (HTMLNode_Info* child = node->firstChild; child != nullptr && gCaptionWalks < kMaxImportTableLevel;
       child = child->nextSibling) {
    if (!IsElementNamed(child, "caption")) continue;
    caption = child;
    WriteCaption(walk, import, child, depth);
    break;
  }

  if (import->TableGrids == nullptr) {
    // Without its grid the table could not place a cell: the import fails as one out of memory.
    import->TableGrids = static_cast<ImportTableGrids_Info*>(plat::HeapAllocate(sizeof(ImportTableGrids_Info)));
    if (import->TableGrids == nullptr) throw std::bad_alloc();
    std::memset(import->TableGrids, 0, sizeof(ImportTableGrids_Info));
  }
  if (import->TableLevel == 0) import->OuterTableInserted = import->InsertionPoint != nullptr ? 1 : 0;
  // A table in the caption has come and gone: the counts are this table's again.
  FitToWindow = 0;
  import->TableRows = rows;
  import->TableColumns = columns;
  ++import->TableLevel;
  const uint32_t level = import->TableLevel;
  import->WalkedCaptions[level - 1] = caption;
  import->TablePABID[level - 1] = ImportCurrentReference(walk);
  std::memset(&import->TableGrids->SpanGrid[level - 1], 0, sizeof(SpanGrid_Info));
  // Rows past the grid's go on in parts after this one.
  TablePart_Info* part = &import->TableGrids->Parts[level - 1];
  std::memset(part, 0, sizeof(TablePart_Info));
  part->Rows = rows;
  part->Columns = columns;
  bool more = false;
  CountPartRows(import, FirstRowOf(node), IsTabbedTableMarkup(import, node->firstChild, nullptr) != 0, rows, &more);
  part->Continues = more ? 1 : 0;
  FillSpanGrid(import, node->firstChild);
  EmitTablePart(walk, import, node);
  return WalkStep::Continue;
}

void CloseTable(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import->FlattenedTables > 0) {
    --import->FlattenedTables;
    // The end of a table without rows (not of one deeper than the store nests, whose cells were
    // paragraphs): what follows on its line starts one.
    if (import->FlattenedTables == 0 && import->TableLevel < kMaxImportTableLevel && import->ParagraphBytes > 0 &&
        FollowedOnItsLine(import, node))
      WriteParagraphBreak(walk, import);
    return;
  }
  if (import->TableLevel == 0) return;
  // Behind the table and behind the text of its cells that had no record, before the enclosing
  // cell's own colour, scope and label records.
  CDRecordNode* after = import->TableLevel > 1 ? AfterTableContent(import, node) : nullptr;
  // A table in a list item of a cell: what the item holds after it, and the items after it, go right
  // behind it (and its paragraph), before the cell's own paragraph that the list leaves at its end.
  CDRecordNode* itemEnd = import->TableLevel > 1 ? RecordAfterTable(import, node) : nullptr;
  // The outermost table written inside earlier records (a section's, a layer's) is followed there by
  // what comes after it, not at the end of the records after that section.
  CDRecordNode* const outerEnd =
      import->TableLevel == 1 && import->OuterTableInserted != 0 ? RecordAfterTable(import, node) : nullptr;
  if (import->TableLevel <= kImportTableLevels) {
    import->IndexedTables[import->TableLevel - 1] = nullptr;
    import->WalkedCaptions[import->TableLevel - 1] = nullptr;
  }
  --import->TableLevel;
  if (import->TableLevel == 0) {
    import->InsertionPoint = outerEnd != nullptr && outerEnd->Next != nullptr ? outerEnd : nullptr;
    import->OuterTableInserted = 0;
    const uint16_t saved = import->TablePABID[0];
    if (saved == 0) return;
    if (EndTableInItem(walk, import, node, saved)) {
      import->TablePABID[0] = 0;
      return;
    }
    HTMLNode_Info* next = NextMeaningfulSibling(import, node);
    if (!StartsOwnParagraph(node->parent) && (next == nullptr || !StartsOwnParagraph(next))) {
      SetImportReference(walk, saved);
      WriteParagraphBreak(walk, import);
    }
    import->TablePABID[0] = 0;
    return;
  }
  import->InsertionPoint = after != nullptr ? after : AfterNestedTableFallback(import);
  if (import->TableLevel < kImportTableLevels && itemEnd != nullptr &&
      EndTableInItem(walk, import, node, import->TablePABID[import->TableLevel]))
    import->InsertionPoint = itemEnd;
}

WalkStep OpenTableCaption(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  const uint32_t level = import->TableLevel;
  const bool walked = level >= 1 && level <= kImportTableLevels && import->FlattenedTables == 0 &&
                      import->WalkedCaptions[level - 1] == node;
  return walked ? WalkStep::SkipNode : WalkStep::Continue;
}

WalkStep OpenTableRow(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  if (import->FlattenedTables > 0 || import->TableLevel == 0) return WalkStep::Continue;
  if (IsTabbedTableMarkup(import, node, nullptr) != 0) return WalkStep::SkipNode;
  TablePart_Info* part = LevelPart(import);
  HTMLNode_Info* table = TableOfCell(node);
  if (part == nullptr || part->Continues == 0 || table == nullptr ||
      table != import->IndexedTables[import->TableLevel - 1])
    return WalkStep::Continue;
  const bool tabbed = import->TabbedTable[import->TableLevel - 1] != 0;
  const int32_t index = TableRowNumber(import, node, tabbed);
  if (index >= part->FirstRow + part->Rows) StartTablePart(walk, import, table, node, index, tabbed);
  return WalkStep::Continue;
}

WalkStep OpenTableCell(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  if (import->TableLevel == 0) return WalkStep::Continue;
  if (import->FlattenedTables > 0) {
    // A cell of a table too deep for the store: its content is a paragraph of the enclosing cell.
    WriteParagraphBreak(walk, import);
    return WalkStep::Continue;
  }
  const uint32_t level = import->TableLevel;
  CDRecordNode* point = LocateTableCell(node, import, nullptr, nullptr, import->TabbedTable[level - 1] != 0);
  if (point == nullptr) {
    // No record for this cell: its text goes after the table (at the end, after the outermost one),
    // with no cell to carry its properties. A cell of no table leaves its text where it stands.
    HTMLNode_Info* table = TableOfCell(node);
    if (table == nullptr) return WalkStep::Continue;
    if (level == 1) {
      import->InsertionPoint = nullptr;
    } else if (CDRecordNode* after = AfterTableContent(import, table); after != nullptr) {
      import->InsertionPoint = after;
    }
    return WalkStep::Continue;
  }
  if (point->Signature == kSigTableCellColor && point->Prev != nullptr) point = point->Prev;
  import->InsertionPoint = point;
  import->CellBorderSet = 0;
  ApplyCellAlignment(import, node);
  if (CDRecordNode* cell = CellRecordBehind(import->InsertionPoint); cell != nullptr) {
    ApplyCellBorders(import, node, cell->Data);
    ApplyVerticalAlignment(import, node, cell->Data);
  }
  {
    ParserValue image(ImportStyleValue(import, node, CSSProperty::BackgroundImage));
    if (image.Has()) {
      const std::string name = BackgroundImageName(image.text);
      if (!name.empty()) WriteBackgroundImage(import, name);
    }
  }
  ApplyBackgroundColor(walk, import, node);
  if (CDRecordNode* cell = CellRecordBehind(import->InsertionPoint); cell != nullptr) {
    std::vector<CDRecordNode*> slots;
    SpreadBordersOverOverrun(import, node, &slots);
    SpreadBackgroundOverOverrun(import, cell, slots);
    SpreadVerticalOverOverrun(cell, slots);
  }
  if (IsElementNamed(node, "th")) WriteHeaderScope(walk, import, node);
  if (import->TabbedTable[level - 1] != 0) WriteTabLabel(walk, import, node);
  const TablePart_Info* part = LevelPart(import);
  KeepCellWidth(import, node, part != nullptr && part->ContentWidth[0] != '\0');
  return WalkStep::Continue;
}
