// Lists in the walk. Rich text has no list structure: a list item is a paragraph on a definition that
// carries a list type (bullet, circle, square, check mark, number, letter, roman numeral) and an
// indentation. A ul or ol start derives such a definition from the list's CSS and attributes; each li
// gets a paragraph on it (or on an earlier definition that matches); the list's end returns to the
// definition in force before the outermost list, or to one fitted to the enclosing list.
//
// The definitions of the open lists are remembered per level in ListDefinitions, which has a fixed
// number of entries: lists nested deeper than its last entry share that entry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pabhelpers.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/csslength.h"
#include "store/elemprops.h"
#include "store/hostapi.h"
#include "store/pabdef.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

struct ParserFree {
  void operator()(char* text) const { FreeParserMemory(text); }
};
using ParserString = std::unique_ptr<char, ParserFree>;

bool Named(const HTMLNode_Info* node, const char* name) {
  return node != nullptr && plat::TextEqualNoCase(node->elementName, name);
}

bool IsList(const HTMLNode_Info* node) { return Named(node, "ul") || Named(node, "ol"); }

// The neighbour starts a paragraph of its own.
bool CarriesBlockFlag(const HTMLNode_Info* node) {
  return node != nullptr && node->tagDef != nullptr && (node->tagDef->model & ModelLineBlock) != 0;
}

// The entry of ListDefinitions for a level: levels past the last entry share it.
size_t ListSlot(uint16_t level) { return std::min<size_t>(level, kImportListLevels - 1); }

// ---- The list type ---------------------------------------------------------------------------------------

// Level rule: the bullet of a nesting level, as a browser draws it (disc, circle, then square at
// every deeper level).
const char* LevelListType(uint16_t level) {
  if (level <= 1) return "+BULLET";
  return level == 2 ? "+CIRCLE_LIST" : "+SQUARE_LIST";
}

struct ListWord {
  const char* word;  // searched in the value, case ignored
  const char* type;
};
constexpr ListWord kListWords[] = {
    {"_a_checked", "+CHECKED_LIST"},          {"_a_unchecked", "+UNCHECKED_LIST"},
    {"disc", "+BULLET"},                      {"circle", "+CIRCLE_LIST"},
    {"square", "+SQUARE_LIST"},               {"decimal", "+NUMBERED_LIST"},
    {"upper-roman", "+UPPER_ROMAN_LIST"},     {"lower-roman", "+LOWER_ROMAN_LIST"},
    {"upper-latin", "+UPPER_ALPHA_LIST"},     {"upper-alpha", "+UPPER_ALPHA_LIST"},
    {"lower-latin", "+LOWER_ALPHA_LIST"},     {"lower-alpha", "+LOWER_ALPHA_LIST"},
};

// The list type a style value names. An unmatched value of an ol is read as its type attribute
// ("a", "A", "i", "I", else numbers); of any other element it takes the level rule.
const char* ListTypeOfValue(const char* value, bool orderedTest, uint16_t level) {
  for (const ListWord& w : kListWords)
    if (FindNoCase(value, w.word) != nullptr) return w.type;
  if (!orderedTest) return LevelListType(level);
  if (std::strcmp(value, "a") == 0) return "+LOWER_ALPHA_LIST";
  if (std::strcmp(value, "A") == 0) return "+UPPER_ALPHA_LIST";
  if (std::strcmp(value, "i") == 0) return "+LOWER_ROMAN_LIST";
  if (std::strcmp(value, "I") == 0) return "+UPPER_ROMAN_LIST";
  return "+NUMBERED_LIST";
}

// An item's own list type: the words of the value, the type letters of HTML ("1", "a", "A", "i",
// "I"), else the level rule.
const char* ItemListType(const char* value, uint16_t level) {
  for (const ListWord& w : kListWords)
    if (FindNoCase(value, w.word) != nullptr) return w.type;
  for (const char* letter : {"1", "a", "A", "i", "I"})
    if (std::strcmp(value, letter) == 0) return ListTypeOfValue(value, true, level);
  return LevelListType(level);
}

// A style value that shows no mark: "none" with no list type beside it ("list-style: none").
bool ShowsNoMark(const char* value) {
  for (const ListWord& w : kListWords)
    if (FindNoCase(value, w.word) != nullptr) return false;
  return FindNoCase(value, "none") != nullptr;
}

// The first mark of kListItemMarks that is a number ("decimal"); the bullets come before it.
constexpr uint8_t kFirstNumberMark = 4;

// The mark of a list type, as kListItemMarks names it (0 for the check lists, which have no name).
uint8_t MarkOfListType(const char* type) {
  static constexpr struct {
    const char* type;
    uint8_t mark;
  } kMarks[] = {{"+BULLET", 1},           {"+CIRCLE_LIST", 2},      {"+SQUARE_LIST", 3},
                {"+NUMBERED_LIST", 4},    {"+LOWER_ALPHA_LIST", 5}, {"+UPPER_ALPHA_LIST", 6},
                {"+LOWER_ROMAN_LIST", 7}, {"+UPPER_ROMAN_LIST", 8}};
  for (const auto& m : kMarks)
    if (std::strcmp(type, m.type) == 0) return m.mark;
  return 0;
}

// The mark a list's definition shows, as kListItemMarks names it (0 for none that has a name).
uint8_t MarkOfDefinition(const _CDPABDEFEXT& def) {
  static constexpr struct {
    uint32_t set;
    uint8_t mark;
  } kMarks[] = {{kListCircle, 2},     {kListSquare, 3},     {kListLowerAlpha, 5}, {kListUpperAlpha, 6},
                {kListLowerRoman, 7}, {kListUpperRoman, 8}, {kListNumbered, 4},   {kListBullet, 1}};
  for (const auto& m : kMarks)
    if (IsOfListType(def, m.set)) return m.mark;
  return 0;
}

// The element's list style value: CSS list-style-type, else list-style, else the type attribute.
ParserString ListStyleValue(const HTMLImport_Info* import, HTMLNode_Info* node) {
  for (const char* property : {"list-style-type", "list-style"}) {
    ParserString value(ImportStyleValue(import, node, property));
    if (value != nullptr) return value;
  }
  return ParserString(GetAttributeValue(node, "type"));
}

// ---- The paragraph state ----------------------------------------------------------------------------------

// A given margin brings the values it implies, as in every definition the walk derives.
constexpr int kRelativeChanges = 1;

uint16_t ReferenceID(AlterContext_Info* walk) { return ImportCurrentReference(walk); }

void SetReferenceID(AlterContext_Info* walk, uint16_t id) { SetImportReference(walk, id); }

// The walk's current definition (the item's default one when the walk has read none yet).
_CDPABDEFEXT CurrentDefinition(AlterContext_Info* walk) {
  _CDPABDEFEXT def;
  if (ReadPABDefinition(ImportCurrentDefinition(walk), kWalkPABImageSize, &def) != kRTOk) def = _CDPABDEFEXT{};
  return def;
}

void SetCurrentDefinition(AlterContext_Info* walk, const _CDPABDEFEXT& def) {
  if (WritePABDefinition(def, walk->currentPAB, sizeof walk->currentPAB) == kRTOk) walk->haveCurrentPAB = 1;
}

bool IsDefinitionNode(const CDRecordNode* node) {
  return node != nullptr && node->Signature == kSigPABDefinition && node->Data != nullptr &&
         node->Length >= kPABDefinitionFixedSize;
}

bool NodeDefinition(const CDRecordNode* node, _CDPABDEFEXT* def) {
  return IsDefinitionNode(node) && ReadPABDefinition(node->Data, node->Length, def) == kRTOk;
}

bool IsReferenceNode(const CDRecordNode* node) {
  return node != nullptr && node->Signature == kSigPABReference && node->Data != nullptr && node->Length >= 4;
}

bool IsTextRunNode(const CDRecordNode* node) { return node != nullptr && node->Signature == kSigTextRun; }

bool IsParagraphNode(const CDRecordNode* node) { return node != nullptr && node->Signature == kSigParagraph; }

// The changes of the last parse, as criteria: the definition already has what they would set.
bool MatchesChanges(const _CDPABDEFEXT& def, const ParagraphChanges_Info& changes) {
  return MatchParagraphDefinition(def, changes.Records[0], changes.IncludeLists[0], changes.ExcludeLists[0],
                                  changes.Given[0]) != 0;
}

void Record(HTMLImport_Info* import, RTStatus status) { import->LastStatus = status; }

void WriteParagraphRecord(HTMLImport_Info* import) {
  const uint8_t record[2] = {static_cast<uint8_t>(kSigParagraph), 2};
  Record(import, AppendPendingRecord(record, kSigParagraph, sizeof record, import));
}

void WriteReference(HTMLImport_Info* import, uint16_t id) {
  uint8_t record[4] = {static_cast<uint8_t>(kSigPABReference), 4, 0, 0};
  plat::PutU16(record + 2, id);
  Record(import, AppendPendingRecord(record, kSigPABReference, sizeof record, import));
}

void WriteRun(AlterContext_Info* walk, HTMLImport_Info* import, const char* text, uint16_t length) {
  Record(import, AppendPendingText(text, length, ImportTextTemplate(walk), import));
}

// The definition as a record image, written at the insertion point; forTable: with the table
// adjustment.
void WriteDefinition(HTMLImport_Info* import, const _CDPABDEFEXT& def, bool forTable) {
  uint8_t image[kPABDefinitionMaxSize] = {};
  const RTStatus status = WritePABDefinition(def, image, sizeof image);
  if (status != kRTOk) {
    Record(import, status);
    return;
  }
  if (forTable) AdjustDefinitionForTable(import, image, def.Length);
  Record(import, AppendPendingRecord(image, kSigPABDefinition, def.Length, import));
}

// The id after the highest in use, which becomes the highest.
uint16_t NextPABID(AlterContext_Info* walk, HTMLImport_Info* import) { return NextImportPABID(walk, import); }

// ---- ul / ol open ----------------------------------------------------------------------------------------

// How far the searches for an earlier definition walk back through the pending records. Each list and
// each item searches afresh, so an unbounded walk makes a page of many lists (or of many items that
// differ) cost the square of its records; a definition further away is not looked for, and a new one
// is made, or the list ends as one without a known base does.
constexpr size_t kDefinitionSearchReach = 512;

bool HasListFlags(const CDRecordNode* node) {
  return (plat::GetU16(node->Data + kPABFlagsOffset) & kPABListBits) != 0;
}

void MarkItemParagraphDefinition(HTMLImport_Info* import, uint16_t id) {
  import->ItemParagraphIDs[id / 8] = static_cast<uint8_t>(import->ItemParagraphIDs[id / 8] | (1u << (id % 8)));
}

bool IsItemParagraphDefinition(const HTMLImport_Info* import, const CDRecordNode* node) {
  const uint16_t id = plat::GetU16(node->Data + kPABIdOffset);
  return (import->ItemParagraphIDs[id / 8] & (1u << (id % 8))) != 0;
}

// A definition that stood before a list: none of a list's own, nor one of an item's paragraphs.
bool StoodBeforeList(const HTMLImport_Info* import, const CDRecordNode* node) {
  return IsDefinitionNode(node) && !HasListFlags(node) && !IsItemParagraphDefinition(import, node);
}

// The definition in force before the outermost list: walking back from the insertion point, the first
// definition without list marks that no item's paragraph took (a list right after another must not
// stand on a centred block's line of that list's last item); once a cell or layer has been passed,
// the earliest such definition before it. A table that ended before the list is passed whole: its cells' definitions were in force
// only inside it (a list whose last item ends with a table is followed by what stood before the list).
CDRecordNode* FindBaseDefinition(const HTMLImport_Info* import) {
  const CDRecordNode* boundary = nullptr;
  size_t reach = kDefinitionSearchReach;
  size_t closedTables = 0;
  for (CDRecordNode* n = import->InsertionPoint; n != nullptr && reach-- > 0; n = n->Prev) {
    if (IsTableEnd(n->Signature)) {
      ++closedTables;
      continue;
    }
    if (closedTables != 0) {
      if (IsTableBegin(n->Signature)) --closedTables;
      continue;
    }
    if (IsTableCell(n->Signature) || n->Signature == kSigLayer) {
      boundary = n;
      break;
    }
    if (StoodBeforeList(import, n)) return n;
  }
  if (boundary == nullptr) return nullptr;
  reach = kDefinitionSearchReach;
  for (CDRecordNode* n = import->PendingHead; n != nullptr && n != boundary && reach-- > 0; n = n->Next)
    if (StoodBeforeList(import, n)) return n;
  return nullptr;
}

bool HoldsPercent(const char* text) { return text != nullptr && std::strchr(text, '%') != nullptr; }

void AppendFormat(std::string& out, const char* format, double a, double b, double c, double d) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  out += text;
}

// Spacing from the list's own CSS: the key with DOUBLE above the threshold, '1.5' up to it.
void AppendListSpacing(const HTMLImport_Info* import, HTMLNode_Info* node, std::string& props) {
  struct Spacing {
    const char* property;
    const char* key;
    const char* doubleWord;  // the value that gives DOUBLE
    const char* halfWord;    // the value that gives '1.5'
    double threshold;
  };
  static constexpr Spacing kSpacings[] = {
      {"margin-bottom", "Below", "1em", "0.5em", 0.1},
      {"margin-top", "Above", "1em", "0.5em", 0.1},
      {"line-height", "InterLine", "2em", "1.5em", 0.25},
  };
  for (const Spacing& s : kSpacings) {
    const ParserString value(ImportStyleValue(import, node, s.property));
    // The definition is derived from the one in force, which may be a paragraph's before the list:
    // its margins are that paragraph's, not every item's.
    const bool margin = std::strcmp(s.key, "InterLine") != 0;
    if (value == nullptr) {
      if (margin) props += std::string(" ") + s.key + "=SINGLE";
      continue;
    }
    bool doubled = false;
    bool half = false;
    if (plat::TextEqualNoCase(value.get(), s.doubleWord)) {
      doubled = true;
    } else if (plat::TextEqualNoCase(value.get(), s.halfWord)) {
      half = true;
    } else {
      const double inches = CSSLengthToInches(import, value.get(), 0);
      doubled = inches > s.threshold;
      half = inches > 0 && inches <= s.threshold;
    }
    if (doubled) props += std::string(" ") + s.key + "=DOUBLE";
    if (half) props += std::string(" ") + s.key + "='1.5'";
    if (!doubled && !half && margin) props += std::string(" ") + s.key + "=SINGLE";
  }
}

// A browser stands a list's items in by the list's left padding: 40 pixels where the sender gives none.
constexpr double kListPaddingInches = 40.0 / 96.0;

// A list's left margin or padding in inches; a plain "0" (which CSSLengthToInches does not count as a
// length) is none. The fallback where the value is absent or no length.
double ListLength(const HTMLImport_Info* import, const char* text, double fallback) {
  if (text == nullptr) return fallback;
  const double inches = CSSLengthToInches(import, text, std::nan(""));
  if (!std::isnan(inches)) return inches;
  while (*text == ' ') ++text;
  return (*text == '0' || *text == '.') && LeadingDecimalNumber(text) == 0 ? 0 : fallback;
}

// How far the list and the lists around it (inside the nearest cell) stand its items in, in inches:
// each one's own left margin and padding, a browser's padding where the sender gives none (a share of
// the page is read as none given), and the blocks around the outermost of them (a quote, an indented
// div) stand them in further, as they do their own text.
double ListIndentInches(HTMLImport_Info* import, HTMLNode_Info* list) {
  double inches = 0;
  HTMLNode_Info* outermost = nullptr;
  for (HTMLNode_Info* n = list; n != nullptr && !Named(n, "td") && !Named(n, "th"); n = n->parent) {
    if (!IsList(n)) continue;
    outermost = n;
    const char* margin = ComputedText(import, n, CSSProperty::MarginLeft);
    const char* padding = ComputedText(import, n, CSSProperty::PaddingLeft);
    inches += HoldsPercent(margin) ? 0 : ListLength(import, margin, 0);
    inches += HoldsPercent(padding) ? kListPaddingInches : ListLength(import, padding, kListPaddingInches);
  }
  if (outermost != nullptr && outermost->parent != nullptr && !Named(outermost->parent, "td") &&
      !Named(outermost->parent, "th"))
    inches += BlockIndentInches(import, outermost->parent);
  return std::max(inches, 0.0);
}

// Inches as the paragraph parser reads them to the twip it truncates to: 1.833333 inches would be
// 2639 twips, not the 2640 meant.
double WholeTwipInches(double inches) { return (static_cast<double>(std::lround(inches * 1440)) + 0.25) / 1440; }

// The lists of ListIndentInches whose sender gives them no left padding: each stands in by a browser's.
int ListsWithoutPadding(const HTMLImport_Info* import, HTMLNode_Info* list) {
  int count = 0;
  for (HTMLNode_Info* n = list; n != nullptr && !Named(n, "td") && !Named(n, "th"); n = n->parent)
    if (IsList(n) && ComputedText(import, n, CSSProperty::PaddingLeft) == nullptr)
      ++count;
  return count;
}

// Indentation from the list's own margin-left and padding-left.
void AppendListIndentation(HTMLImport_Info* import, HTMLNode_Info* node, std::string& props) {
  const ParserString margin(ImportStyleValue(import, node, "margin-left"));
  const ParserString padding(ImportStyleValue(import, node, "padding-left"));
  const bool inTable = import->TableLevel > 0;
  if (margin != nullptr && HoldsPercent(margin.get())) {
    double step = 0.25;
    if (padding != nullptr && HoldsPercent(padding.get())) step = std::atof(padding.get());
    const double percent = std::atof(margin.get()) + step;
    char text[128];
    std::snprintf(text, sizeof text, " LeftMarginPercent='%3.0f%%' FirstLineLeftMarginPercent='%3.0f%%'", percent,
                  percent);
    props += text;
    return;
  }
  if (margin != nullptr) {
    const double a = SumAncestorSpacing(import, node, "margin-left", SpacingDepth::All, true) +
                     SumAncestorSpacing(import, node, "padding-left", SpacingDepth::All, true) +
                     kListPaddingInches * ListsWithoutPadding(import, node) + QuoteIndentInches(import, node);
    AppendFormat(props,
                 " LeftMargin='%3.2fin' LeftMarginFirst='%3.2fin' LeftMarginOffset='%3.2fin' "
                 "FirstLineLeftMarginOffset='%3.2fin'",
                 a + 1, a + 1, inTable ? a : a + 1, inTable ? a : a + 1);
    return;
  }
  const double indent = ListIndentInches(import, node);
  const double margins = WholeTwipInches(1 + indent);
  const double offsets = inTable ? WholeTwipInches(indent) : margins;
  AppendFormat(props, " LeftMargin='%f' LeftMarginFirst='%f' LeftMarginOffset='%f' FirstLineLeftMarginOffset='%f'",
               margins, margins, offsets, offsets);
}

// A list that is the only content of a table cell takes over the cell's own definition (the cell's
// pre-built definition, reference and empty run) instead of writing one. True when it did.
bool TakeOverEmptyCell(AlterContext_Info* walk, HTMLImport_Info* import) {
  CDRecordNode* run = import->InsertionPoint;
  if (import->TableLevel == 0 || !IsTextRunNode(run) || run->Length != 8) return false;
  CDRecordNode* reference = run->Prev;
  if (!IsReferenceNode(reference)) return false;
  CDRecordNode* definition = reference->Prev;
  if (!IsDefinitionNode(definition) || definition->Length <= 89) return false;
  _CDPABDEFEXT def;
  if (!NodeDefinition(definition, &def)) return false;

  NextPABID(walk, import);
  // What the cell holds after the list (another list, a block) goes on from the cell's definition, as
  // the list did: a list beside this one then says what this one says, and stands apart from it as a
  // list of its own (see the writer's StartsAnotherList).
  uint8_t before[kImportPABImageSize] = {};
  if (WritePABDefinition(def, before, sizeof before) != kRTOk) return false;
  ApplyParagraphChanges(def, walk->pabChanges, kRelativeChanges, 0);
  uint8_t image[kPABDefinitionMaxSize] = {};
  if (WritePABDefinition(def, image, sizeof image) != kRTOk) return false;
  std::memcpy(import->ListSavedDefinition[ListSlot(import->ListLevel)], before, sizeof before);
  // The record keeps its header and length; the fields past the new length read as zero.
  const size_t body = std::min<size_t>(definition->Length, sizeof image);
  std::memcpy(definition->Data + 4, image + 4, body - 4);

  import->ReuseCellDefinition = 1;
  import->ListDefinitions[ListSlot(import->ListLevel)] = definition;
  SetCurrentDefinition(walk, def);
  std::memcpy(walk->currentPABRef, reference->Data, sizeof walk->currentPABRef);
  import->InsertionPoint = definition;
  SetReferenceID(walk, def.PABID);
  return true;
}

// ---- Numbers the sender gave -----------------------------------------------------------------------------

const HTMLNode_Info* PreviousContent(const HTMLImport_Info* import, const HTMLNode_Info* node);
bool FollowsList(const HTMLImport_Info* import, const HTMLNode_Info* list);

// The largest number an item keeps; a larger or a negative one numbers the item as its place does.
constexpr long kLargestItemNumber = 999999999;

std::optional<long> WholeNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  if (*text == '+') ++text;
  if (*text < '0' || *text > '9') return std::nullopt;
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > kLargestItemNumber) return std::nullopt;
  }
  return value;
}

bool IsElementNode(const HTMLNode_Info* node) {
  return node != nullptr && node->elementName != nullptr &&
         (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag);
}

// The number an item of a numbered list shows when the sender gave it: its own value, or, for the
// list's first item, the list's start (which the first item takes, whatever it shows). None for an
// item numbered by its place.
std::optional<long> GivenItemNumber(HTMLImport_Info* import, HTMLNode_Info* item) {
  const size_t slot = ListSlot(import->ListLevel);
  uint32_t& kept = import->ListStart[slot];
  const uint32_t start = kept;
  kept = 0;
  if (!Named(item->parent, "ol")) return std::nullopt;
  std::optional<long> given;
  if (const ParserString value(GetAttributeValue(item, "value")); value != nullptr) given = WholeNumber(value.get());
  if (import->ListCountsDown[slot] != 0) {
    // A reversed list counts down from its start: each item carries its number, the next one less.
    const long number = given.value_or(import->ListNextNumber[slot]);
    import->ListNextNumber[slot] = static_cast<int32_t>(number - 1);
    if (number < 0) return std::nullopt;
    return number;
  }
  if (given.has_value()) return given;
  if (start != 0) return static_cast<long>(start - 1);
  return std::nullopt;
}

// The longest other-attributes text an item's or an item paragraph's record holds: a number, a mark,
// that it begins a list, and its margins.
constexpr size_t kOtherAttributesMax = 128;

void WriteOtherAttributes(HTMLImport_Info* import, CDRecordNode* after, std::string_view other);

// The item's given number, in the HTML-attributes record that the rich text keeps an element's HTML
// attributes in, its other attributes "value=\"N\"": written right after the item's paragraph
// reference (after), where the writer reads it back as the item's value attribute.
void WriteItemNumber(HTMLImport_Info* import, HTMLNode_Info* item, CDRecordNode* after, uint8_t mark) {
  const std::optional<long> number = GivenItemNumber(import, item);
  // The first item of a list says that it begins a list where the page could not tell otherwise: the
  // first item of a mark of its own (which otherwise goes on in the list open before it), and the
  // first of a list right after another that carries no number (one that does begins a list of its own).
  const bool first = PreviousContent(import, item) == nullptr;
  const bool besideList = first && item->parent != nullptr && FollowsList(import, item->parent);
  // The margins of the item's blocks that a browser collapses through its top and bottom.
  const std::string space = import->ListsPastDeepest == 0 ? ItemSpaceText(import, item) : std::string();
  if ((!number.has_value() && mark == 0 && !besideList && space.empty()) || after == nullptr) return;
  char other[kOtherAttributesMax];
  int length = 0;
  if (number.has_value()) length = std::snprintf(other, sizeof other, "value=\"%ld\"", *number);
  // The first item of a list says so beside its mark: an item of a mark of its own otherwise goes on
  // in the list open before it.
  if (mark != 0 && mark < kListItemMarkCount && length >= 0 && static_cast<size_t>(length) < sizeof other)
    length += std::snprintf(other + length, sizeof other - static_cast<size_t>(length), "%stype=\"%s\"",
                            length > 0 ? " " : "", kListItemMarks[mark]);
  if (((besideList && !number.has_value()) || (first && mark != 0)) && length >= 0 &&
      static_cast<size_t>(length) < sizeof other)
    length += std::snprintf(other + length, sizeof other - static_cast<size_t>(length), "%sbegins=\"list\"",
                            length > 0 ? " " : "");
  if (!space.empty() && length >= 0 && static_cast<size_t>(length) < sizeof other)
    length += std::snprintf(other + length, sizeof other - static_cast<size_t>(length), "%s%s", length > 0 ? " " : "",
                            space.c_str());
  if (length <= 0 || static_cast<size_t>(length) >= sizeof other) return;
  WriteOtherAttributes(import, after, std::string_view(other, static_cast<size_t>(length)));
}

// An HTML-attributes record of the other attributes given, right after the record `after` (an
// item's or a paragraph's reference), where the HTML writer reads them.
void WriteOtherAttributes(HTMLImport_Info* import, CDRecordNode* after, std::string_view other) {
  constexpr size_t kOtherMax = kOtherAttributesMax;
  if (after == nullptr || other.empty() || other.size() > kOtherMax) return;
  uint8_t record[kHTMLAttributesFixedSize + kOtherMax + 1] = {};
  const size_t size = kHTMLAttributesFixedSize + other.size();
  plat::PutU16(record, kSigHTMLAttributes);
  plat::PutU16(record + 2, static_cast<uint16_t>(size));
  plat::PutU16(record + kHTMLAttributesOtherLengthAt, static_cast<uint16_t>(other.size()));
  std::memcpy(record + kHTMLAttributesFixedSize, other.data(), other.size());
  CDRecordNode* resume = import->InsertionPoint;
  const bool appending = resume == nullptr;
  import->InsertionPoint = after;
  Record(import, AppendPendingRecord(record, kSigHTMLAttributes, static_cast<uint32_t>(size + (size & 1)), import));
  // Records go on where they went before: at the end, or after what stood at the insertion point.
  if (appending) {
    import->InsertionPoint = nullptr;
  } else if (resume != after) {
    import->InsertionPoint = resume;
  }
}

// The reference record just written: at the insertion point, or the last appended.
CDRecordNode* LastWritten(const HTMLImport_Info* import) {
  return import->InsertionPoint != nullptr ? import->InsertionPoint : import->LastAppended;
}

// ---- Blocks inside items ------------------------------------------------------------------------------

// The first sibling after the node that is not blank text or a comment, or null.
HTMLNode_Info* NextContent(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  HTMLNode_Info* next = node->nextSibling;
  while (next != nullptr && (IsBlankText(import, next) || next->nodeType == kHTMLComment)) next = next->nextSibling;
  return next;
}

// The sibling before the node that is not blank text or a comment, or null.
const HTMLNode_Info* PreviousContent(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  const HTMLNode_Info* before = node->prevSibling;
  while (before != nullptr && (IsBlankText(import, before) || before->nodeType == kHTMLComment))
    before = before->prevSibling;
  return before;
}

// A list right after another one, nothing between them: in the records the two meet paragraph to
// paragraph, as the items of one list do.
bool FollowsList(const HTMLImport_Info* import, const HTMLNode_Info* list) {
  return IsList(PreviousContent(import, list));
}

// The start an ol gives its first item, kept for that item (see GivenItemNumber). An ol right after
// another list keeps its start even when it is 1: the number its first item carries tells the writer
// that a list of its own begins there, where a list of another number type would otherwise read as
// the items of one list that change their type.
void KeepListStart(HTMLImport_Info* import, HTMLNode_Info* list, size_t slot) {
  import->ListStart[slot] = 0;
  import->ListCountsDown[slot] = 0;
  if (!Named(list, "ol")) return;
  const ParserString start(GetAttributeValue(list, "start"));
  const std::optional<long> number = WholeNumber(start.get());
  if (FindAttribute(list, "reversed") != nullptr) {
    // Without a start a reversed list counts down from the number of its items.
    long items = 0;
    for (const HTMLNode_Info* child = list->firstChild; child != nullptr; child = child->nextSibling)
      if (Named(child, "li")) ++items;
    import->ListCountsDown[slot] = 1;
    import->ListNextNumber[slot] = static_cast<int32_t>(number.value_or(items));
    return;
  }
  if (number.has_value() && *number != 1)
    import->ListStart[slot] = static_cast<uint32_t>(*number) + 1;
  else if (FollowsList(import, list))
    import->ListStart[slot] = 2;
}

// Text or an inline element (not a block, a table, a rule, a line break): what goes on in the line
// the node's end leaves.
bool IsInlineContent(const HTMLNode_Info* node) {
  if (node == nullptr) return false;
  if (node->nodeType == kHTMLText) return true;
  if (!IsElementNode(node) || node->tagDef == nullptr) return false;
  // (A term and a description are blocks as a browser draws them.)
  return (node->tagDef->model & (ModelBlock | ModelLineBlock | ModelDefList)) == 0 && !Named(node, "br") &&
         !IsList(node);
}

// Whether the node stands in a list item as part of the item's own content: an li comes before any
// table cell, caption or list without an item around the node.
bool InListItem(const HTMLNode_Info* node) {
  for (const HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
    if (Named(up, "li")) return true;
    if (IsList(up) || Named(up, "td") || Named(up, "th") || Named(up, "caption") || Named(up, "table") ||
        Named(up, "body"))
      return false;
  }
  return false;
}

// The node has no content but blank text and comments.
bool HoldsNothing(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  for (const HTMLNode_Info* child = node->firstChild; child != nullptr; child = child->nextSibling)
    if (!IsBlankText(import, child) && child->nodeType != kHTMLComment) return false;
  return true;
}

// The picture or table that is the item's first content (inside inline elements, a few deep), or null.
const HTMLNode_Info* FirstPictureOrTable(const HTMLImport_Info* import, const HTMLNode_Info* item) {
  const HTMLNode_Info* node = item->firstChild;
  for (int depth = 0; depth < 4 && node != nullptr; ++depth) {
    while (node != nullptr && (IsBlankText(import, node) || node->nodeType == kHTMLComment)) node = node->nextSibling;
    if (!IsElementNode(node)) return nullptr;
    if (Named(node, "img") || Named(node, "table")) return node;
    if (!IsInlineContent(node)) return nullptr;
    node = node->firstChild;
  }
  return nullptr;
}

// ---- ul / ol close ---------------------------------------------------------------------------------------

// A list that took over its table cell's definition leaves the cell's own paragraph (its reference
// and empty run) after its items, where it would read as one more, empty, item: it goes. (A list
// nested in an item may have given that reference its own id, which the reference still holds.)
void DropCellParagraphAfterList(HTMLImport_Info* import, size_t slot) {
  _CDPABDEFEXT def;
  CDRecordNode* at = import->InsertionPoint;
  if (at == nullptr || !NodeDefinition(import->ListDefinitions[slot], &def)) return;
  CDRecordNode* reference = at->Next;
  if (!IsReferenceNode(reference)) return;
  CDRecordNode* run = reference->Next;
  if (!IsTextRunNode(run) || run->Length != kTextRunFixedSize) return;
  const CDRecordNode* after = run->Next;
  if (after != nullptr && !IsTableCell(after->Signature) && !IsTableEnd(after->Signature)) return;
  DeletePendingNode(import, run);
  DeletePendingNode(import, reference);
}

static_assert(kImportPABImageSize == kWalkPABImageSize, "a list keeps the walk's definition whole");

// The walk goes back to what was in force when the list of the slot opened.
void RestoreBeforeList(AlterContext_Info* walk, HTMLImport_Info* import, size_t slot) {
  std::memcpy(walk->currentPAB, import->ListSavedDefinition[slot], sizeof import->ListSavedDefinition[slot]);
  walk->haveCurrentPAB = 1;
  SetReferenceID(walk, import->ListSavedReference[slot]);
}

// A new definition for paragraphs that go on in an item of the list level `slot`: the level's own
// definition (or the one in force) without the list marks, so at the indentation of the item's text.
_CDPABDEFEXT ItemTextDefinition(AlterContext_Info* walk, HTMLImport_Info* import, size_t slot) {
  _CDPABDEFEXT def;
  if (!NodeDefinition(import->ListDefinitions[slot], &def)) def = CurrentDefinition(walk);
  def.PABID = NextPABID(walk, import);
  MarkItemParagraphDefinition(import, def.PABID);
  def.Flags &= static_cast<uint16_t>(~kPABListBits);
  def.Flags2 &= static_cast<uint16_t>(~kPAB2ListStyleBits);
  return def;
}

// What follows a nested list inside its item goes on in that item, without a mark of its own: a
// paragraph on the enclosing list's definition without the list marks, so at the indentation of the
// item's text (one such definition for each open list, written with its first paragraph). The
// enclosing list's next items refer to its own definition again.
void WriteItemContinuation(AlterContext_Info* walk, HTMLImport_Info* import, uint16_t enclosingLevel,
                           const std::string& space = std::string()) {
  const size_t slot = ListSlot(enclosingLevel);
  const uint16_t itemReference = ReferenceID(walk);
  WriteParagraphRecord(import);
  uint16_t id = import->ListContinuationID[slot];
  if (id == 0) {
    _CDPABDEFEXT def = ItemTextDefinition(walk, import, slot);
    WriteDefinition(import, def, false);
    id = def.PABID;
    import->ListContinuationID[slot] = id;
  }
  WriteReference(import, id);
  if (!space.empty()) WriteOtherAttributes(import, LastWritten(import), space);
  WriteRun(walk, import, "", 0);
  import->ParagraphBytes = 0;
  import->ItemIndentTwips = 0;
  import->ItemJustify = 0;
  SetReferenceID(walk, itemReference);
}

// The definition after a list that ends inside another list, or after the outermost one when the
// base is not known: fitted to the enclosing list, or with the list marks removed.
void FitDefinitionAfterList(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* list,
                            const HTMLNode_Info* last) {
  ResetChangeSet(walk, import);
  std::string props;
  if (HTMLNode_Info* outer = FindAncestorOf(list, "ol", "ul")) {
    const ParserString value = ListStyleValue(import, outer);
    if (value != nullptr) {
      props = ListTypeOfValue(value.get(), Named(list, "ol"), import->ListLevel);
    } else {
      props = Named(outer, "ol") ? "+NUMBERED_LIST" : LevelListType(import->ListLevel);
    }
    char text[64];
    std::snprintf(text, sizeof text, " LeftMarginOffset='%f'", WholeTwipInches(1 + ListIndentInches(import, outer)));
    props += text;
  } else {
    AppendFormat(props,
                 "-NUMBERED_LIST -BULLET LeftMargin='%f'  FirstLineLeftMargin='%f' LeftMarginOffset='%f' "
                 "FirstLeftMarginOffset='%f'",
                 1.0, 1.0, 1.0, 1.0);
  }
  ParseParagraphString(walk->session, props.c_str(), "", &walk->pabChanges);
  _CDPABDEFEXT def = CurrentDefinition(walk);
  def.PABID = NextPABID(walk, import);
  def.Length = ApplyParagraphChanges(def, walk->pabChanges, kRelativeChanges, 1);
  SetCurrentDefinition(walk, def);
  if (FindAncestorOf(list, "ol", "ul") != nullptr) MarkItemParagraphDefinition(import, def.PABID);

  const HTMLNode_Info* next = last->nextSibling;
  if (Named(next, "div") || Named(next, "table")) return;
  WriteParagraphRecord(import);
  uint8_t image[kPABDefinitionMaxSize] = {};
  if (WritePABDefinition(def, image, sizeof image) != kRTOk) return;
  AdjustDefinitionForTable(import, image, def.Length);
  plat::PutU16(image + kPABFlagsOffset, plat::GetU16(image + kPABFlagsOffset) & 0xF801);
  plat::PutU16(image + kPABFlags2Offset, plat::GetU16(image + kPABFlags2Offset) & 0xC7FD);
  std::memcpy(walk->currentPAB, image, sizeof image);
  Record(import, AppendPendingRecord(image, kSigPABDefinition, def.Length, import));
  SetReferenceID(walk, def.PABID);
  WriteReference(import, def.PABID);
  // Text after an outermost list (in a cell) stands below the list's bottom margin.
  if (FindAncestorOf(list, "ol", "ul") == nullptr && IsInlineContent(NextContent(import, list)))
    WriteOtherAttributes(import, LastWritten(import), AfterItemBlockSpaceText(import, list));
  WriteRun(walk, import, "", 0);
  import->ParagraphBytes = 0;
  import->ReuseCellDefinition = 0;
}

}  // namespace

WalkStep OpenList(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t, WalkFrame&) {
  if (walk == nullptr || import == nullptr || node == nullptr) return WalkStep::Continue;
  if (import->ListLevel >= kImportListLevels) {
    // Past the deepest level every list would cost definitions of its own (a page nested 100,000
    // deep, twenty times its size in records); its items go on as items of the deepest list.
    ++import->ListsPastDeepest;
    if (import->ListNestingWarned == 0) {
      import->ListNestingWarned = 1;
      static const std::string line = "lists nested deeper than " + std::to_string(kImportListLevels) +
                                      " levels go on at the " + std::to_string(kImportListLevels) +
                                      "th level: their items are kept there";
      ReportImportWarning(line.c_str());
    }
    return WalkStep::Continue;
  }
  const bool ordered = Named(node, "ol");
  if (import->ListLevel == 0) {
    import->ListDefinitions[0] = FindBaseDefinition(import);
  }
  if (import->ListLevel < UINT16_MAX) ++import->ListLevel;
  const size_t slot = ListSlot(import->ListLevel);
  import->ListSavedReference[slot] = ReferenceID(walk);
  std::memcpy(import->ListSavedDefinition[slot], ImportCurrentDefinition(walk), sizeof import->ListSavedDefinition[slot]);
  import->ListTookCell[slot] = 0;
  import->ListContinuationID[slot] = 0;
  import->ListIndentedID[slot] = 0;
  import->ListIndentedTwips[slot] = 0;
  KeepListStart(import, node, slot);
  ResetChangeSet(walk, import);

  const ParserString value = ListStyleValue(import, node);
  std::string props = value != nullptr ? ListTypeOfValue(value.get(), ordered, import->ListLevel)
                                       : (ordered ? "+NUMBERED_LIST" : LevelListType(import->ListLevel));
  // A list that shows no mark keeps its kind (an ol still counts its items); its items carry the mark.
  import->ListItemMark[slot] = value != nullptr && ShowsNoMark(value.get()) ? kListItemMarkNone : 0;
  import->ListItemID[slot] = 0;
  AppendListSpacing(import, node, props);
  AppendListIndentation(import, node, props);
  // The items take the alignment of the blocks around the list (a right-aligned reply's list).
  if (const char* align = ClimbedStyle(import, node, CSSProperty::TextAlign); align != nullptr) {
    for (const char* known : {"right", "center"})
      if (plat::TextEqualNoCase(align, known)) props += std::string(" Justify='") + known + "'";
  }
  ParseParagraphString(walk->session, props.c_str(), "", &walk->pabChanges);

  if (TakeOverEmptyCell(walk, import)) {
    import->ListTookCell[slot] = 1;
    import->ListItemID[slot] = ReferenceID(walk);
    return WalkStep::Continue;
  }

  _CDPABDEFEXT def = CurrentDefinition(walk);
  // In a table cell the outermost list goes on from the cell's paragraph before it, as what follows
  // the list does (see CloseList): a list right after it then goes on from that one too, says what
  // it says, and stands apart from it.
  _CDPABDEFEXT cellDef;
  if (import->TableLevel != 0 && import->ListLevel == 1 && !FollowsList(import, node) &&
      NodeDefinition(import->ListDefinitions[0], &cellDef) && (cellDef.Flags & kPABListBits) == 0)
    def = cellDef;
  def.PABID = NextPABID(walk, import);
  def.Length = ApplyParagraphChanges(def, walk->pabChanges, kRelativeChanges, 1);
  const HTMLNode_Info* parent = node->parent;
  // The line break that ends the text before the list; after another list there is none, and the
  // break would stand in that list's last item; a list the page begins with has no text before it.
  const bool opensBody = Named(parent, "body") && PreviousContent(import, node) == nullptr;
  // A block around the list that holds nothing before it has no line to end; a table ends its own
  // (a break after it would draw an empty line between the table and the list).
  const CDRecordNode* last = import->InsertionPoint != nullptr ? import->InsertionPoint : import->PendingTail;
  const bool afterTable = last != nullptr && IsTableEnd(last->Signature);
  if (!Named(parent, "td") && !Named(parent, "th") && !Named(parent, "li") && !FollowsList(import, node) && !opensBody &&
      !afterTable && !ParagraphHoldsNothing(import))
    WriteRun(walk, import, "", 1);
  WriteDefinition(import, def, true);
  // The definition just written, also when records go to the end of the list (the insertion point
  // is then none): the items of a list at the page's start find it as well.
  import->ListDefinitions[ListSlot(import->ListLevel)] =
      import->InsertionPoint != nullptr ? import->InsertionPoint : import->LastAppended;
  if (import->InsertionPoint != nullptr && IsReferenceNode(import->InsertionPoint->Next))
    plat::PutU16(import->InsertionPoint->Next->Data + 2, def.PABID);
  // The items refer to the list's definition; the walk's current definition stays the one before it.
  SetReferenceID(walk, def.PABID);
  import->ListItemID[slot] = def.PABID;
  import->ParagraphBytes = 0;
  return WalkStep::Continue;
}

WalkStep OpenListItem(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  if (walk == nullptr || import == nullptr || node == nullptr) return WalkStep::Continue;
  const size_t slot = ListSlot(import->ListLevel);
  import->ItemIndentTwips = 0;
  import->ItemJustify = 0;
  std::string props;
  // The mark the item shows of its own: its own type, or none where it or its list shows none.
  uint8_t mark = import->ListItemMark[slot];
  bool plain = true;
  if (import->ReuseCellDefinition != 0) {
    // The cell's definition serves the item as it is; a mark of the item's own is kept by its record.
    import->ReuseCellDefinition = 0;
    plain = false;
    if (const ParserString value = ListStyleValue(import, node); value != nullptr)
      mark = ShowsNoMark(value.get()) ? kListItemMarkNone : MarkOfListType(ItemListType(value.get(), import->ListLevel));
  } else if (const ParserString value = ListStyleValue(import, node); value != nullptr) {
    if (ShowsNoMark(value.get())) {
      mark = kListItemMarkNone;
    } else {
      props = ItemListType(value.get(), import->ListLevel);
      mark = MarkOfListType(props.c_str());
      // A list's first item of the other kind (a number in a bullet list, a bullet in a numbered one)
      // opens the list on the list's own definition and shows its mark by its record alone: a
      // definition of its own would open a list of the item's kind, and the items after it would
      // stand in another list.
      _CDPABDEFEXT listDef;
      const bool otherKind = NodeDefinition(import->ListDefinitions[slot], &listDef) &&
                             ((listDef.Flags & kPABNumberedList) != 0) != (mark >= kFirstNumberMark);
      plain = mark != 0 && otherKind && PreviousContent(import, node) == nullptr;
    }
  }
  if (plain) {
    // A plain item: a paragraph on the list's definition (not on the one of an item before it with
    // a type of its own). An item that begins with a list is one too: its mark stands beside the
    // inner list, which goes inside it.
    if (import->ListItemID[slot] != 0) SetReferenceID(walk, import->ListItemID[slot]);
    // An item that holds nothing still shows its mark and takes its place in the count. A paragraph
    // of its own with nothing in it would read as two items: it carries the mark its list shows.
    if (_CDPABDEFEXT listDef; mark == 0 && HoldsNothing(import, node) && NodeDefinition(import->ListDefinitions[slot], &listDef))
      mark = MarkOfDefinition(listDef);
    WriteParagraphRecord(import);
    WriteReference(import, ReferenceID(walk));
    WriteItemNumber(import, node, LastWritten(import), mark);
    // A list paragraph whose first record is a picture or a table is written without an item of its
    // own: an item that starts with either starts with an empty run (a table's paragraph follows, and
    // stays in this item: a line before it would draw an empty line above the table).
    if (FirstPictureOrTable(import, node) != nullptr) WriteRun(walk, import, "", 0);
    import->ParagraphBytes = 0;
    return WalkStep::Continue;
  }
  ParseParagraphString(walk->session, props.c_str(), "", &walk->pabChanges);

  CDRecordNode* at = import->InsertionPoint;
  _CDPABDEFEXT def;
  bool itemDone = false;
  // The definition right before the item (the list's own, or a table cell's the list took over) serves
  // the item when it already is what the item asks for; an item with a type of its own gets its own.
  if (NodeDefinition(at, &def) && def.PABID == ReferenceID(walk) && MatchesChanges(def, walk->pabChanges)) {
    SetCurrentDefinition(walk, def);
    if (IsReferenceNode(at->Next)) {
      WriteParagraphRecord(import);
      itemDone = true;
    }
  } else {
    _CDPABDEFEXT current = CurrentDefinition(walk);
    CDRecordNode* listDefinition = import->ListDefinitions[ListSlot(import->ListLevel)];
    _CDPABDEFEXT listDef;
    const bool haveListDef = NodeDefinition(listDefinition, &listDef);
    // An item of a type of its own stands in its list: its definition is the list's with its type.
    if (mark != 0 && haveListDef) current = listDef;
    if (MatchesChanges(current, walk->pabChanges)) {
      SetReferenceID(walk, current.PABID);
    } else if (haveListDef && listDef.PABID != current.PABID && MatchesChanges(listDef, walk->pabChanges)) {
      SetCurrentDefinition(walk, listDef);
      SetReferenceID(walk, listDef.PABID);
    } else {
      // An earlier definition of this list's items with the same indentation.
      bool found = false;
      if (haveListDef) {
        size_t reach = kDefinitionSearchReach;
        for (CDRecordNode* n = at; n != nullptr && n != listDefinition && reach-- > 0; n = n->Prev) {
          _CDPABDEFEXT candidate;
          if (!NodeDefinition(n, &candidate) || !MatchesChanges(candidate, walk->pabChanges)) continue;
          if (candidate.LeftMargin != listDef.LeftMargin || candidate.LeftMarginOffset != listDef.LeftMarginOffset ||
              candidate.FirstLineLeftMarginOffset != listDef.FirstLineLeftMarginOffset)
            continue;
          SetCurrentDefinition(walk, candidate);
          SetReferenceID(walk, candidate.PABID);
          found = true;
          break;
        }
      }
      if (!found) {
        const uint16_t id = NextPABID(walk, import);
        current.Length = ApplyParagraphChanges(current, walk->pabChanges, kRelativeChanges, 1);
        current.PABID = id;
        SetCurrentDefinition(walk, current);
        WriteDefinition(import, current, false);
        SetReferenceID(walk, id);
      }
    }
  }

  at = import->InsertionPoint;
  if (!itemDone && NodeDefinition(at, &def) && def.PABID == ReferenceID(walk) && IsReferenceNode(at->Next)) {
    // The reference after the definition (a table cell's own paragraph) becomes the item's: it names
    // the item's definition, whatever id a list nested before it gave it.
    CDRecordNode* reference = at->Next;
    plat::PutU16(reference->Data + 2, ReferenceID(walk));
    import->InsertionPoint = reference;
    if (IsTextRunNode(import->InsertionPoint->Next)) import->InsertionPoint = import->InsertionPoint->Next;
    WriteItemNumber(import, node, reference, mark);
    return WalkStep::Continue;
  }
  if (!IsParagraphNode(import->InsertionPoint)) WriteParagraphRecord(import);
  WriteReference(import, ReferenceID(walk));
  WriteItemNumber(import, node, LastWritten(import), mark);
  WriteRun(walk, import, "", 0);
  import->ParagraphBytes = 0;
  import->ReuseCellDefinition = 0;
  return WalkStep::Continue;
}

namespace {

// The paragraph after an outermost list. What goes on the list's own level on a line (text, a
// picture) stands below the list by the list's bottom margin, which a browser gives the list and
// the paragraph's spacing cannot say: it is kept as that paragraph's top margin. A block after the
// list meets the list's margin with its own.
void WriteBreakAfterList(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* list) {
  const std::string space = IsInlineContent(NextContent(import, list)) ? AfterItemBlockSpaceText(import, list) : "";
  if (space.empty()) {
    WriteParagraphBreak(walk, import);
    return;
  }
  WriteParagraphRecord(import);
  WriteReference(import, ReferenceID(walk));
  WriteOtherAttributes(import, LastWritten(import), space);
  WriteRun(walk, import, "", 0);
  import->ParagraphBytes = 0;
}

}  // namespace

void CloseList(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame&) {
  if (walk == nullptr || import == nullptr || node == nullptr) return;
  // The element whose next sibling follows the list in the text: the list, or the item or list it
  // ends last.
  HTMLNode_Info* last = node;
  while (last->nextSibling == nullptr && last->parent != nullptr &&
         (Named(last, "li") || Named(last, "ol") || Named(last, "ul")))
    last = last->parent;

  if (import->ListsPastDeepest != 0) {
    // A list past the deepest level: what follows it in its item starts a paragraph of its own there.
    --import->ListsPastDeepest;
    if (node->nextSibling != nullptr && !CarriesBlockFlag(node->nextSibling)) {
      WriteParagraphRecord(import);
      WriteReference(import, ReferenceID(walk));
      import->ParagraphBytes = 0;
    }
    return;
  }

  const uint16_t level = import->ListLevel;
  const size_t slot = ListSlot(level);
  CDRecordNode* base = import->ListDefinitions[0];
  _CDPABDEFEXT baseDef;
  if (import->ListTookCell[slot] != 0) DropCellParagraphAfterList(import, slot);
  if (level >= 2 && import->ListTookCell[slot] == 0) {
    // A nested list ends where its item goes on: the enclosing list's items refer to its definition
    // again, and what follows in the item (text, a block) continues that item without a mark. The
    // item's end writes nothing: the next item, or what follows the enclosing list, writes its own.
    RestoreBeforeList(walk, import, slot);
    HTMLNode_Info* next = NextContent(import, node);
    // What goes on in the item stands below the list by the margins that meet there.
    if (next != nullptr && !IsList(next) && InListItem(node))
      WriteItemContinuation(walk, import, level - 1, ItemBlockSpaceText(import, next));
    import->ReuseCellDefinition = 0;
  } else if (import->ListLevel < 2 && NodeDefinition(base, &baseDef) && (baseDef.Flags & kPABListBits) == 0) {
    // (A base that carries list marks is the cell definition the list took over.)
    SetCurrentDefinition(walk, baseDef);
    SetReferenceID(walk, baseDef.PABID);
    if (node->nextSibling != nullptr && !CarriesBlockFlag(node->nextSibling)) WriteBreakAfterList(walk, import, node);
    import->ReuseCellDefinition = 0;
  } else if (level == 1 && import->ListTookCell[slot] == 0) {
    // Without an earlier definition the outermost list still ends where the sender ends it: what
    // follows (a heading, a pre, text) is on what was in force before the list, never on the list's.
    RestoreBeforeList(walk, import, slot);
    // A block or a table writes a paragraph of its own; text, a rule or a picture goes in this one.
    const HTMLNode_Info* next = NextContent(import, node);
    if (next != nullptr && !CarriesBlockFlag(next) && !Named(next, "table")) WriteBreakAfterList(walk, import, node);
    import->ReuseCellDefinition = 0;
  } else if (import->ListTookCell[slot] != 0 && !IsInlineContent(NextContent(import, node))) {
    // The cell's own definition is the list's now: what the cell holds after the list (a table's
    // paragraph, a block) takes one without the list marks, or it would read as more items.
    _CDPABDEFEXT def;
    if (ReadPABDefinition(import->ListSavedDefinition[slot], sizeof import->ListSavedDefinition[slot], &def) != kRTOk)
      def = CurrentDefinition(walk);
    def.PABID = NextPABID(walk, import);
    def.Flags &= static_cast<uint16_t>(~kPABListBits);
    def.Flags2 &= static_cast<uint16_t>(~kPAB2ListStyleBits);
    WriteDefinition(import, def, false);
    SetCurrentDefinition(walk, def);
    SetReferenceID(walk, def.PABID);
    import->ReuseCellDefinition = 0;
  } else if (last->nextSibling != nullptr && !CarriesBlockFlag(last->nextSibling)) {
    FitDefinitionAfterList(walk, import, node, last);
    // The paragraph written after a nested list continues the enclosing item without its mark; the
    // enclosing list's next items are items again, on that list's definition, not on the mark-less one.
    _CDPABDEFEXT enclosing;
    if (Named(last->nextSibling, "li") && import->ListLevel >= 2 &&
        NodeDefinition(import->ListDefinitions[ListSlot(import->ListLevel - 1)], &enclosing))
      SetReferenceID(walk, enclosing.PABID);
  }

  // A closed list's entry is not read again (the next list of its level sets its own); clearing it
  // keeps no pointer to a record that a later step may take out of the pending list. Levels past the
  // last entry share it with the list that owns it, which clears it itself.
  if (import->ListLevel < kImportListLevels) import->ListDefinitions[import->ListLevel] = nullptr;
  if (import->ListLevel <= 1) import->ListDefinitions[0] = nullptr;
  if (import->ListLevel > 0) --import->ListLevel;
}

namespace {

// A block inside an item climbs this many blocks at most for its indentation: a page of blocks nested
// a hundred thousand deep in one item costs a bounded climb per block, not the square of the depth.
constexpr size_t kItemIndentClimb = 32;
// An indentation inside an item is held to what a definition's margin holds beside the item's own.
constexpr double kItemIndentMaxInches = 20.0;

// How far the text of the block (or of the item's own content, for the item) stands in from the
// item's text, in twips: the left margins and paddings of the blocks from it up to its item, a
// description's and a quote's 40 pixels where the page gives no margin, as a browser draws them.
uint16_t IndentInItem(HTMLImport_Info* import, HTMLNode_Info* node) {
  double inches = 0;
  size_t climbed = 0;
  for (HTMLNode_Info* n = node; n != nullptr && !Named(n, "li") && climbed < kItemIndentClimb;
       n = n->parent, ++climbed) {
    if (!IsElementNode(n) || IsInlineContent(n)) continue;
    for (const char* property : {"margin-left", "padding-left"}) {
      const ParserString value(ImportStyleValue(import, n, property));
      if (value == nullptr) {
        if (std::strcmp(property, "margin-left") == 0 && (Named(n, "dd") || Named(n, "blockquote")))
          inches += CSSLengthToInches(import, "40px", 0);
        continue;
      }
      // A share of the line's width has no length here; the block stands where its item's text does.
      if (std::strchr(value.get(), '%') != nullptr) continue;
      const double given = CSSLengthToInches(import, value.get(), 0);
      if (std::isfinite(given)) inches += given;
    }
  }
  if (!(inches > 0)) return 0;
  return static_cast<uint16_t>(std::lround(std::min(inches, kItemIndentMaxInches) * 1440));
}

// The item's paragraph ends in a line break: a block that begins there (a term at the start of its
// definition list) starts on that line, and one more break would draw an empty line.
bool EndsInLineBreak(const HTMLImport_Info* import) {
  const CDRecordNode* last = LastWritten(import);
  return IsTextRunNode(last) && last->Data != nullptr && last->Length == kTextRunFixedSize + 1 &&
         last->Data[kTextRunFixedSize] == '\0';
}

// A paragraph that goes on in the open item of the walk's list level, `twips` further in than the
// item's text, without a mark: the level's definition without the list marks, moved in (one such
// definition for the level's last indentation), and an HTML-attributes record that says the paragraph
// is the item's (a plain paragraph after a list ends it), with the margins `space` says.
void WriteItemParagraph(AlterContext_Info* walk, HTMLImport_Info* import, uint16_t twips,
                        const std::string& space = std::string(), uint16_t justify = 0) {
  const size_t slot = ListSlot(import->ListLevel);
  const uint16_t itemReference = ReferenceID(walk);
  // The line the paragraph before would begin for a block (a list's own paragraph begins it now).
  if (EndsInLineBreak(import)) DeletePendingNode(import, LastWritten(import));
  WriteParagraphRecord(import);
  // A paragraph aligned on its own has a definition of its own.
  uint16_t id = justify != 0 ? 0
                : twips == 0 ? import->ListContinuationID[slot]
                             : (import->ListIndentedTwips[slot] == twips ? import->ListIndentedID[slot] : 0);
  if (id == 0) {
    _CDPABDEFEXT def = ItemTextDefinition(walk, import, slot);
    if (justify != 0) def.JustifyMode = static_cast<uint16_t>(justify - 1);
    const auto movedIn = [twips](uint16_t margin) {
      return static_cast<uint16_t>(std::min<uint32_t>(uint32_t{margin} + twips, UINT16_MAX));
    };
    def.LeftMargin = movedIn(def.LeftMargin);
    def.FirstLineLeftMargin = movedIn(def.FirstLineLeftMargin);
    if (def.Length > kPABDefinitionFixedSize) {
      if ((def.Flags2 & kPAB2LeftOffset) != 0) def.LeftMarginOffset = movedIn(def.LeftMarginOffset);
      if ((def.Flags2 & kPAB2FirstOffset) != 0) def.FirstLineLeftMarginOffset = movedIn(def.FirstLineLeftMarginOffset);
    }
    WriteDefinition(import, def, false);
    id = def.PABID;
    if (justify != 0) {
    } else if (twips == 0) {
      import->ListContinuationID[slot] = id;
    } else {
      import->ListIndentedID[slot] = id;
      import->ListIndentedTwips[slot] = twips;
    }
  }
  WriteReference(import, id);
  WriteOtherAttributes(import, LastWritten(import), space.empty() ? std::string("in=\"item\"") : "in=\"item\" " + space);
  WriteRun(walk, import, "", 0);
  import->ParagraphBytes = 0;
  import->ItemIndentTwips = twips;
  import->ItemJustify = justify;
  SetReferenceID(walk, itemReference);
}

// The alignment of its own (plus one; 0: none, the item's) that the lines of a block in an item take
// from it and the blocks around it in the item: a centre centres, a div or p as its text-align or
// align says.
uint16_t JustifyInItem(HTMLImport_Info* import, HTMLNode_Info* node) {
  const char* climbed = ClimbedStyle(import, node, CSSProperty::TextAlign);
  std::string align = climbed != nullptr ? climbed : "";
  const bool styled = climbed != nullptr;
  for (HTMLNode_Info* up = node; !styled && up != nullptr && !Named(up, "li"); up = up->parent) {
    if (Named(up, "center")) return kJustifyCenter + 1;
    if (!(Named(up, "div") || Named(up, "p"))) continue;
    if (const ParserString value(GetAttributeValue(up, "align")); value != nullptr) {
      align = value.get();
      break;
    }
  }
  if (plat::TextEqualNoCase(align.c_str(), "center")) return kJustifyCenter + 1;
  if (plat::TextEqualNoCase(align.c_str(), "right")) return kJustifyRight + 1;
  if (plat::TextEqualNoCase(align.c_str(), "justify")) return kJustifyFull + 1;
  if (plat::TextEqualNoCase(align.c_str(), "left")) return kJustifyLeft + 1;
  return 0;
}

}  // namespace

// A block in an item goes on in the item: on a line of the item's paragraph, or where it stands in
// further than the text before it (a description, a quote), in a paragraph of the item of its own.
bool OpenItemBlock(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr || import->ListLevel == 0 || !InListItem(node))
    return false;
  if (import->ListsPastDeepest == 0) {
    // After content of the item, a block a browser sets apart by a margin begins a paragraph of the
    // item that keeps it; a line break would draw it right below.
    // (A block that begins with a block leaves that to the inner one, which counts its margin.)
    const HTMLNode_Info* first = node->firstChild;
    while (first != nullptr && (IsBlankText(import, first) || first->nodeType == kHTMLComment)) first = first->nextSibling;
    const bool leadsBlock = first != nullptr && !IsInlineContent(first);
    const std::string space =
        import->ParagraphBytes > 0 && !leadsBlock ? ItemBlockSpaceText(import, node) : std::string();
    const uint16_t justify = JustifyInItem(import, node);
    if (const uint16_t indent = IndentInItem(import, node);
        indent != import->ItemIndentTwips || !space.empty() || justify != import->ItemJustify) {
      WriteItemParagraph(walk, import, indent, space, justify);
      return true;
    }
  }
  if (import->ParagraphBytes > 0 && !EndsInLineBreak(import)) WriteRun(walk, import, "", 1);
  return true;
}

bool CloseItemBlock(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr || import->ListLevel == 0 || !InListItem(node))
    return false;
  if (!IsInlineContent(NextContent(import, node))) return true;
  // The text after the block stands where the text around the block does, as far below it as the
  // block's bottom margin.
  if (import->ListsPastDeepest == 0) {
    const std::string space = AfterItemBlockSpaceText(import, node);
    const uint16_t justify = Named(node->parent, "li") ? 0 : JustifyInItem(import, node->parent);
    if (const uint16_t indent = IndentInItem(import, node->parent);
        indent != import->ItemIndentTwips || !space.empty() || justify != import->ItemJustify) {
      WriteItemParagraph(walk, import, indent, space, justify);
      return true;
    }
  }
  WriteRun(walk, import, "", 1);
  return true;
}

namespace {

bool TableInItem(const HTMLImport_Info* import, const HTMLNode_Info* table) {
  return table != nullptr && import->ListLevel != 0 && import->ListsPastDeepest == 0 && InListItem(table);
}

}  // namespace

uint16_t ItemTableReference(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* table,
                            uint16_t otherwise) {
  if (walk == nullptr || import == nullptr || !TableInItem(import, table)) return otherwise;
  return ReferenceID(walk);
}

bool WriteParagraphAfterItemTable(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* table) {
  if (walk == nullptr || import == nullptr || !TableInItem(import, table)) return false;
  HTMLNode_Info* next = NextContent(import, table);
  if (next != nullptr && !IsList(next)) WriteItemContinuation(walk, import, import->ListLevel);
  return true;
}

bool EndTableInItem(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* table, uint16_t itemReference) {
  if (walk == nullptr || import == nullptr || !TableInItem(import, table)) return false;
  SetReferenceID(walk, itemReference);
  return true;
}
