// Paragraphs and block elements: rich text has no nested blocks, only a flat run of paragraphs each
// bound to a numbered definition. A block that starts derives a new definition from the one in force
// (changed by the block's property string) and writes the paragraph records; its end gives the
// paragraph that follows the definition it should have.
//
// Every record goes through the walk's appender, which diverts it to the pending list; each status
// lands in LastStatus and never stops the walk.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/pabhelpers.h"
#include "htmlimport/computedstyle.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/elemprops.h"
#include "store/pabdef.h"
#include "store/recordlist.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr uint16_t kTableChangeFlags = 134;     // keep with next, keep together, display right
constexpr uint16_t kChangeFlags3 = 4;           // the layer uses the right margin
constexpr int kRelativeChanges = 1;             // a given margin brings the values it implies
constexpr uint16_t kBlockFlagsMask = 0xF801;    // what a block keeps of the Flags word it inherits
constexpr uint16_t kTableMarginStep = 1440;     // one inch, taken off the extended margins in cells
constexpr size_t kExtendedLeftAt = 70;          // the extended left-margin words
constexpr size_t kExtendedFirstAt = 74;
constexpr uint16_t kLongDefinition = 70;        // definitions past this hold the extended words
constexpr uint32_t kLongParagraphBytes = 16001; // a paragraph this long is cut at its next line break
constexpr uint16_t kBorderRecordSize = 58;
constexpr uint16_t kRuleRecordSize = 16;
constexpr size_t kBorderTextSize = 1024;
constexpr uint16_t kTwipsPerPixel = 15;
// A browser indents a quote that gives no left margin of its own by 40 pixels, 600 twips.
constexpr int32_t kQuoteIndentTwips = 40 * kTwipsPerPixel;
constexpr double kQuoteIndentInches = kQuoteIndentTwips / 1440.0;

struct ParserTextFree {
  void operator()(char* text) const { FreeParserMemory(text); }
};
using ParserText = std::unique_ptr<char, ParserTextFree>;

bool Named(const HTMLNode_Info* node, std::string_view name) { return ElementNameIs(node, name); }

bool IsElement(const HTMLNode_Info* node) {
  return node != nullptr && node->elementName != nullptr &&
         (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag);
}

bool IsCell(const HTMLNode_Info* node) { return Named(node, "td") || Named(node, "th"); }

bool HasBlockFlag(const HTMLNode_Info* node) {
  return IsElement(node) && node->tagDef != nullptr && (node->tagDef->model & ModelLineBlock) != 0;
}

bool IsBodyStart(const HTMLNode_Info* node) {
  return node != nullptr && node->nodeType == kHTMLStartTag && Named(node, "body");
}

// The first block of the body continues the paragraph the item already ends with.
bool FirstInBody(const HTMLNode_Info* node) { return node->prevSibling == nullptr && IsBodyStart(node->parent); }

OutputStream_Info* Writer(AlterContext_Info* walk) { return &walk->writer; }

void Append(AlterContext_Info* walk, HTMLImport_Info* import, const uint8_t* record, CDRecordSignature signature,
            uint32_t length) {
  import->LastStatus = AppendCDRecord(record, signature, length, Writer(walk));
}

void WriteParagraphRecord(AlterContext_Info* walk, HTMLImport_Info* import) {
  const uint8_t record[2] = {static_cast<uint8_t>(kSigParagraph), 2};
  Append(walk, import, record, kSigParagraph, sizeof record);
}

void WriteReference(AlterContext_Info* walk, HTMLImport_Info* import, uint16_t id) {
  uint8_t record[4] = {static_cast<uint8_t>(kSigPABReference), 4};
  plat::PutU16(record + kPABReferenceIDAt, id);
  Append(walk, import, record, kSigPABReference, sizeof record);
}

void WriteEmptyRun(HTMLImport_Info* import, const uint8_t* fontTemplate) {
  import->LastStatus = AppendPendingText(nullptr, 0, fontTemplate, import);
}

// A run of one NUL byte: the rich-text line break.
void WriteLineBreak(AlterContext_Info* walk, HTMLImport_Info* import) {
  const char nul = '\0';
  import->LastStatus = AppendPendingText(&nul, 1, ImportTextTemplate(walk), import);
}

bool IsRun(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigTextRun || node->Signature == kSigBidiTextRun);
}
bool IsCellRecord(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigTableCell || node->Signature == kSigLayoutTableCell);
}

uint16_t DefinitionLength(const uint8_t* definition) { return plat::GetU16(definition + 2); }

// The last record written: the insertion point, or the list's end when records go there.
CDRecordNode* LastWritten(HTMLImport_Info* import) {
  return import->InsertionPoint != nullptr ? import->InsertionPoint : import->PendingTail;
}

// A line break alone in its block is a line a browser draws, empty as it is: when the paragraph it
// stands in holds nothing yet, its empty run is marked so that the paragraph stays (emptylines.cpp).
void MarkSenderLine(AlterContext_Info* walk, HTMLImport_Info* import) {
  if (!ParagraphHoldsNothing(import)) return;
  CDRecordNode* last = LastWritten(import);
  if (!IsRun(last) || last->Length > kTextRunFixedSize) {
    WriteEmptyRun(import, ImportTextTemplate(walk));
    last = LastWritten(import);
  }
  if (IsRun(last)) last->Flags |= kNodeSenderLine;
}

// Whether the block holds neither text nor anything else a reader sees, looking through inline
// elements only (a block inside is its own): an empty p of a page read from a file may be the
// sender's "<p>&nbsp;</p>", whose no-break space such a parse reads as a blank and folds away.
bool HoldsNoContent(const HTMLNode_Info* block, int32_t depth = 0) {
  if (depth > 16) return false;
  for (const HTMLNode_Info* child = block->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->nodeType == kHTMLText) {
      if (child->textEnd > child->textStart) return false;
      continue;
    }
    if (!IsElement(child)) continue;
    const uint32_t model = child->tagDef != nullptr ? child->tagDef->model : ModelInline;
    if ((model & ModelInline) == 0 || (model & (ModelEmpty | ModelImage | ModelField | ModelObject)) != 0) return false;
    if (!HoldsNoContent(child, depth + 1)) return false;
  }
  return true;
}

// Whether anything a reader sees follows the node in its block before a block inside it begins:
// text other than blanks, a line break, a picture, an inline element holding such. A line break
// that something follows ends a line of its own (empty when nothing stands before it); one that
// ends its block draws no line after it.
bool DrawnAfter(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  for (const HTMLNode_Info* next = node->nextSibling; next != nullptr; next = next->nextSibling) {
    if (next->nodeType == kHTMLText) {
      if (import->Lexer == nullptr) {
        if (next->textEnd > next->textStart) return true;
        continue;
      }
      for (const char c : NodeText(import->Lexer, next))
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return true;
      continue;
    }
    if (!IsElement(next)) continue;
    if (HasBlockFlag(next) || Named(next, "table")) return false;
    const uint32_t model = next->tagDef != nullptr ? next->tagDef->model : ModelInline;
    if ((model & ModelInline) == 0 || (model & (ModelEmpty | ModelImage | ModelField | ModelObject)) != 0) return true;
    if (!HoldsNoContent(next)) return true;
  }
  return false;
}

}  // namespace

bool ParagraphHoldsNothing(HTMLImport_Info* import) {
  if (import == nullptr) return false;
  // Back over the paragraph's own records only: the walk stops at the first that shows something.
  for (const CDRecordNode* n = LastWritten(import); n != nullptr && n->Signature != kSigParagraph; n = n->Prev) {
    if (IsCellRecord(n)) break;
    // A paragraph's own border and attributes draw no line: a bordered block holds nothing yet.
    const bool opening =
        n->Signature == kSigBorderInfo ||
        (n->Signature == kSigHTMLAttributes && n->Prev != nullptr && n->Prev->Signature == kSigPABReference);
    const bool neutral = n->Signature == kSigPABDefinition || n->Signature == kSigPABReference ||
                         n->Signature == kSigPABHide || n->Signature == kSigStyleName || opening ||
                         (IsRun(n) && n->Length <= kTextRunFixedSize);
    if (!neutral) return false;
  }
  return true;
}

// ---- The walk's paragraph state -------------------------------------------------------------------------

uint8_t* ImportCurrentDefinition(AlterContext_Info* walk) {
  uint8_t* pab = walk->currentPAB;
  const uint16_t length = DefinitionLength(pab);
  if (plat::GetU16(pab) != kSigPABDefinition || length < kPABDefinitionFixedSize || length > kWalkPABImageSize) {
    // A walk that has not read a definition yet stands on the item's default one.
    std::memset(pab, 0, kWalkPABImageSize);
    plat::PutU16(pab, kSigPABDefinition);
    plat::PutU16(pab + 2, kPABDefinitionExtSize);
    plat::PutU16(pab + kPABIdOffset, 1);
    plat::PutU16(pab + kPABLeftMarginOffset, 1440);
    plat::PutU16(pab + kPABFirstLineOffset, 1440);
    plat::PutU16(pab + kPABFirstTabOffset, 720);
    plat::PutU16(pab + kPABFlagsOffset, kPABTouched);
    plat::PutU16(pab + kPABFlags2Offset, 0x0494);
    const uint16_t words[6] = {1440, 0, 1440, 0, 0, 100};
    for (size_t i = 0; i < 6; ++i) plat::PutU16(pab + kPABExtensionOffset + 2 * i, words[i]);
    walk->haveCurrentPAB = 1;
  }
  return pab;
}

uint16_t ImportCurrentReference(AlterContext_Info* walk) {
  if (walk->currentPABRef[0] != static_cast<uint8_t>(kSigPABReference) || walk->currentPABRef[1] != 4)
    SetImportReference(walk, plat::GetU16(ImportCurrentDefinition(walk) + kPABIdOffset));
  return plat::GetU16(walk->currentPABRef + kPABReferenceIDAt);
}

void SetImportReference(AlterContext_Info* walk, uint16_t id) {
  walk->currentPABRef[0] = static_cast<uint8_t>(kSigPABReference);
  walk->currentPABRef[1] = 4;
  plat::PutU16(walk->currentPABRef + kPABReferenceIDAt, id);
}

void WriteDefinitionAsCurrent(AlterContext_Info* walk, HTMLImport_Info* import, const uint8_t* definition,
                              uint16_t length) {
  if (length < kPABDefinitionFixedSize || length > kWalkPABImageSize) return;
  Append(walk, import, definition, kSigPABDefinition, length);
  std::memset(walk->currentPAB, 0, kWalkPABImageSize);
  std::memcpy(walk->currentPAB, definition, length);
}

uint16_t NextImportPABID(AlterContext_Info* walk, HTMLImport_Info* import) {
  // The item's records do not change while the import fills its pending list: one read of the
  // highest id in use serves the whole conversion (a read per paragraph would walk every record).
  if (import->HighestPABIDRead == 0) {
    FindHighestPABID(walk);
    import->HighestPABIDRead = 1;
  }
  if (walk->nextPABID < plat::GetU16(ImportCurrentDefinition(walk) + kPABIdOffset))
    walk->nextPABID = plat::GetU16(walk->currentPAB + kPABIdOffset);
  // Ids are 16-bit: once they run out the last one is shared, never wrapped round to ids in use.
  if (walk->nextPABID < 0xFFFF) ++walk->nextPABID;
  if (import->FirstImportPABID == 0) import->FirstImportPABID = walk->nextPABID;
  return walk->nextPABID;
}

namespace {
void ParseChanges(AlterContext_Info* walk, HTMLImport_Info* import, const char* properties);
}  // namespace

// ---- The procedures other families call -----------------------------------------------------------------

void WriteParagraphBreak(AlterContext_Info* walk, HTMLImport_Info* import) {
  if (walk == nullptr || import == nullptr) return;
  WriteParagraphRecord(walk, import);
  WriteReference(walk, import, ImportCurrentReference(walk));
  WriteEmptyRun(import, ImportTextTemplate(walk));
  import->ParagraphBytes = 0;
}

void ResetChangeSet(AlterContext_Info* walk, HTMLImport_Info* import) {
  if (walk == nullptr || import == nullptr) return;
  ParagraphChanges_Info& changes = walk->pabChanges;
  for (_CDPABDEFEXT& record : changes.Records) record.Flags = record.Flags2 = 0;
  changes.AddFlags = import->TableLevel > 0 ? kTableChangeFlags : 0;
  changes.RemoveFlags = 0;
  changes.AddFlags2 = 0;
  changes.RemoveFlags2 = 0;
  changes.AddFlags3 = kChangeFlags3;
  changes.RemoveFlags3 = 0;
}

uint16_t MakeNewDefinition(AlterContext_Info* walk, HTMLImport_Info* import, const char* properties, uint8_t* out,
                           bool clearFlags) {
  if (walk == nullptr || import == nullptr || out == nullptr) return 0;
  const bool changed = properties != nullptr;
  if (changed) ParseChanges(walk, import, properties);
  const uint16_t id = NextImportPABID(walk, import);
  std::memcpy(out, ImportCurrentDefinition(walk), kWalkPABImageSize);
  plat::PutU16(out + kPABIdOffset, id);
  if (clearFlags) plat::PutU16(out + kPABFlagsOffset, plat::GetU16(out + kPABFlagsOffset) & kBlockFlagsMask);
  uint16_t length = DefinitionLength(out);
  if (!changed) return length;
  _CDPABDEFEXT definition;
  if (ReadPABDefinition(out, kWalkPABImageSize, &definition) != kRTOk) return length;
  length = ApplyParagraphChanges(definition, walk->pabChanges, kRelativeChanges, 1);
  if (WritePABDefinition(definition, out, kWalkPABImageSize) != kRTOk) return DefinitionLength(out);
  AdjustDefinitionForTable(import, out, length);
  return length;
}

void AdjustDefinitionForTable(HTMLImport_Info* import, uint8_t* definition, uint16_t length) {
  if (import == nullptr || definition == nullptr || import->TableLevel == 0 || length <= kLongDefinition) return;
  for (const size_t at : {kExtendedLeftAt, kExtendedFirstAt}) {
    if (length < at + 2) continue;
    const uint16_t word = plat::GetU16(definition + at);
    if (word >= kTableMarginStep) plat::PutU16(definition + at, static_cast<uint16_t>(word - kTableMarginStep));
  }
}

// ---- What blocks inherit, cached per node --------------------------------------------------------------

// Margins and styles that a block takes from its ancestors are asked of every block; climbing all
// ancestors each time would make a deeply nested page quadratic. Each node's answer is kept once
// worked out, and a node's answer is its own value or its parent's answer.
namespace {

// The properties a block stands in by (its left margin, padding and border), in the order of the
// answers; and those a block takes from the blocks around it when it gives none.
constexpr size_t kSpacingProperties = 3;
constexpr CSSProperty kSpacingOf[kSpacingProperties] = {CSSProperty::MarginLeft, CSSProperty::PaddingLeft,
                                                         CSSProperty::BorderLeftWidth};
constexpr size_t kMarginLeftAt = 0;
constexpr size_t kPaddingLeftAt = 1;
constexpr size_t kBorderLeftAt = 2;
constexpr size_t kClimbProperties = 5;
constexpr CSSProperty kClimbOf[kClimbProperties] = {CSSProperty::TextIndent, CSSProperty::MarginRight,
                                                     CSSProperty::TextAlign, CSSProperty::Direction,
                                                     CSSProperty::LineHeight};
constexpr size_t kClimbModes = 3;  // from a block, from a table part, from anything else
constexpr size_t kTextIndentClimb = 0;
constexpr size_t kMarginRightClimb = 1;
constexpr size_t kTextAlignClimb = 2;
constexpr size_t kDirectionClimb = 3;

size_t SpacingIndex(CSSProperty property) {
  for (size_t i = 0; i < kSpacingProperties; ++i)
    if (kSpacingOf[i] == property) return i;
  return kSpacingProperties;
}

size_t ClimbIndex(CSSProperty property) {
  for (size_t i = 0; i < kClimbProperties; ++i)
    if (kClimbOf[i] == property) return i;
  return kClimbProperties;
}

struct SpacingAnswer {
  double Nearest = 0;  // every value from the node up to its table cell (the cell's own included)
  double Total = 0;    // every value from the node up to the root
};

// A climb's answer: kNoValue when nothing gives the property, else a text the cache keeps (Texts).
constexpr char kNoValueMark = '\0';
constexpr const char* kNoValue = &kNoValueMark;
using ClimbAnswer = const char*;

struct NodeAnswers {
  // The spacing and the quotes are worked out together: each is the node's own value and its
  // parent's answer.
  bool SpacingKnown = false;
  SpacingAnswer Spacing[kSpacingProperties];
  int32_t Quotes = 0;  // the blockquotes at or above the node in its table cell that indent
  uint8_t ClimbsKnown = 0;  // a bit per mode: Climb holds its answers
  ClimbAnswer Climb[kClimbProperties][kClimbModes] = {};
  // The left border the element's own style draws, as a bar beside the paragraphs inside it.
  bool BarWidthKnown = false;
  bool BarWidthGiven = false;  // its style gives a left border width
  bool BarKnown = false;
  bool BarDrawn = false;       // ... and draws a bar of it (BarWidth, BarStyle, BarColour)
  int32_t BarWidth = 0;
  const char* BarStyle = nullptr;
  ColorValue BarColour = 0;
};

// An element's answers, naming the element they were worked out for.
struct ElementAnswers {
  const HTMLNode_Info* Node = nullptr;
  NodeAnswers Answers;
};
constexpr size_t kAnswersPerBlock = 256;

// A div that opened a collapsible section, and the section's last record.
struct OpenSection {
  const HTMLNode_Info* Div;
  CDRecordNode* End;
  bool WasAppending;  // records were appended at the end when the section was written
};

// A definition of the item as SelectCurrentPABDefinition gave it, with its status.
struct SelectedDefinition {
  RTStatus Status;
  uint8_t Image[kWalkPABImageSize];
};

}  // namespace

struct ParagraphCache_Info {
  // An element's answers by the number of its computed style, each naming its element, in blocks of
  // their own (answers already handed out never move); other nodes' by their address.
  std::vector<ElementAnswers*> Elements;
  std::vector<std::unique_ptr<ElementAnswers[]>> Blocks;
  size_t BlockUsed = kAnswersPerBlock;
  std::unordered_map<const HTMLNode_Info*, NodeAnswers> Nodes;
  std::deque<std::string> Texts;  // the values of the climbs' answers
  std::vector<OpenSection> Sections;
  std::unordered_map<uint16_t, SelectedDefinition> Selected;
  // Change sets as the reset and the parse of a property string leave them, by the string (with the
  // table mark first): most blocks of a page share their string.
  std::unordered_map<std::string, ParagraphChanges_Info> Parsed;
  // The quote each alignment value is placed in (SafeJustifyQuote), by the value.
  std::unordered_map<std::string, char> JustifyQuotes;
};

namespace {

ParagraphCache_Info* Cache(HTMLImport_Info* import) {
  if (import->ParagraphCache == nullptr) import->ParagraphCache = new (std::nothrow) ParagraphCache_Info;
  return import->ParagraphCache;
}

// The node's answers, made (none worked out) when absent: an element's are found through its computed
// style's number, not a hash of its address. Throws std::bad_alloc.
NodeAnswers& AnswersOf(ParagraphCache_Info* cache, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (ComputedStyleOf(import, node) == nullptr) return cache->Nodes[node];
  const uint32_t slot = node->styleSlot;
  if (cache->Elements.size() < slot) cache->Elements.resize(slot, nullptr);
  ElementAnswers*& entry = cache->Elements[slot - 1];
  if (entry == nullptr) {
    if (cache->BlockUsed == kAnswersPerBlock) {
      cache->Blocks.push_back(std::make_unique<ElementAnswers[]>(kAnswersPerBlock));
      cache->BlockUsed = 0;
    }
    entry = &cache->Blocks.back()[cache->BlockUsed++];
  }
  if (entry->Node != node) *entry = ElementAnswers{node, NodeAnswers{}};
  return entry->Answers;
}

constexpr size_t kParsedStringsKept = 512;
constexpr size_t kJustifyQuotesKept = 256;

// The change-set reset and the parse of the string into the walk's change set.
void ParseChanges(AlterContext_Info* walk, HTMLImport_Info* import, const char* properties) {
  ParagraphCache_Info* cache = Cache(import);
  std::string key;
  if (cache != nullptr) {
    try {
      key = import->TableLevel > 0 ? "T" : "O";
      key += properties;
      if (auto found = cache->Parsed.find(key); found != cache->Parsed.end()) {
        walk->pabChanges = found->second;
        return;
      }
    } catch (const std::bad_alloc&) {
      cache = nullptr;
    }
  }
  ResetChangeSet(walk, import);
  // A property string the parser cannot use changes nothing.
  (void)ParseParagraphString(walk->session, properties, "", &walk->pabChanges);
  if (cache == nullptr) return;
  try {
    if (cache->Parsed.size() >= kParsedStringsKept) cache->Parsed.clear();
    cache->Parsed.emplace(std::move(key), walk->pabChanges);
  } catch (const std::bad_alloc&) {
    // Parsed again next time.
  }
}

bool IsBlockName(const HTMLNode_Info* node) {
  return Named(node, "div") || Named(node, "p") || Named(node, "blockquote") || Named(node, "center");
}
bool IsHeadingElement(const HTMLNode_Info* node) {
  return Named(node, "h1") || Named(node, "h2") || Named(node, "h3") || Named(node, "h4") || Named(node, "h5") ||
         Named(node, "h6");
}
bool IsTablePartName(const HTMLNode_Info* node) {
  return Named(node, "table") || Named(node, "tr") || Named(node, "td") || Named(node, "th");
}
size_t ClimbMode(const HTMLNode_Info* node) { return IsBlockName(node) ? 0 : IsTablePartName(node) ? 1 : 2; }
// Whether a climb of that mode goes on to the ancestor.
bool ClimbPasses(size_t mode, const HTMLNode_Info* ancestor) {
  return mode == 0 ? IsBlockName(ancestor) : mode == 1 ? IsTablePartName(ancestor) : true;
}

// The width of the left border a browser draws for the element, in inches: none without a style
// that draws one (a width alone draws nothing), a browser's medium (3 pixels) without a width.
bool OwnLeftBorder(HTMLImport_Info* import, HTMLNode_Info* node, double* inches) {
  const char* style = ComputedText(import, node, CSSProperty::BorderLeftStyle);
  if (style == nullptr) return false;
  std::string_view word(style);
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  word = word.substr(0, word.find_first_of(" !;"));
  if (word.empty() || plat::EqualNoCase(word, "none") || plat::EqualNoCase(word, "hidden")) return false;
  const char* width = ComputedText(import, node, CSSProperty::BorderLeftWidth);
  const std::string_view given = width != nullptr ? std::string_view(width) : std::string_view();
  const char* pixels = given.empty() || plat::EqualNoCase(given, "medium") ? "3px"
                       : plat::EqualNoCase(given, "thin")                  ? "1px"
                       : plat::EqualNoCase(given, "thick")                 ? "5px"
                                                                           : nullptr;
  *inches = CSSLengthToInches(import, pixels != nullptr ? pixels : width, 0);
  return *inches > 0;
}

// The node's own spacing value in inches; false when it has none.
bool OwnSpacing(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property, double* inches) {
  if (property == CSSProperty::BorderLeftWidth) return IsElement(node) && OwnLeftBorder(import, node, inches);
  const char* value = ComputedText(import, node, property);
  if (value == nullptr && property == CSSProperty::MarginLeft && Named(node, "dd")) {
    // A description stands in by a browser's 40 pixels where the page says nothing else.
    *inches = CSSLengthToInches(import, "40px", 0);
    return true;
  }
  if (value == nullptr) return false;
  *inches = std::strchr(value, '%') != nullptr ? std::strtod(value, nullptr) * 0.075
                                               : CSSLengthToInches(import, value, 0);
  return true;
}

// The same answers worked out without a cache (no memory for one): a climb per question.
double UncachedSpacing(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property, SpacingDepth depth) {
  if (depth != SpacingDepth::Nearest)
    return SumAncestorSpacing(import, node, kCSSProperties[static_cast<size_t>(property)].Name.data(), depth, false);
  double sum = 0;
  for (HTMLNode_Info* n = node; n != nullptr && !IsCell(n); n = n->parent) {
    double own = 0;
    if (OwnSpacing(import, n, property, &own)) sum += own;
  }
  return sum;
}

}  // namespace

void EnterSection(HTMLImport_Info* import, const HTMLNode_Info* div, CDRecordNode* end, bool wasAppending) {
  if (import == nullptr || div == nullptr || end == nullptr) return;
  ParagraphCache_Info* cache = Cache(import);
  // Without the open section the content after the div would stay inside it: memory that runs out
  // throws instead.
  if (cache == nullptr) throw std::bad_alloc();
  cache->Sections.push_back({div, end, wasAppending});
}

void LeaveSection(HTMLImport_Info* import, const HTMLNode_Info* div) {
  ParagraphCache_Info* cache = import != nullptr ? import->ParagraphCache : nullptr;
  if (cache == nullptr || cache->Sections.empty() || cache->Sections.back().Div != div) return;
  const OpenSection section = cache->Sections.back();
  cache->Sections.pop_back();
  import->InsertionPoint = section.WasAppending && section.End->Next == nullptr ? nullptr : section.End;
}

RTStatus SelectImportDefinition(AlterContext_Info* walk, HTMLImport_Info* import, uint16_t id) {
  if (walk == nullptr || import == nullptr) return kRTBadArgument;
  // The item's records stay as they are while the import fills its pending list: each id is looked
  // for once per conversion, not by a walk over the item for every paragraph that asks.
  ParagraphCache_Info* cache = Cache(import);
  if (cache != nullptr) {
    if (auto found = cache->Selected.find(id); found != cache->Selected.end()) {
      std::memcpy(walk->selectedPAB, found->second.Image, kWalkPABImageSize);
      walk->selectPABID = id;
      return found->second.Status;
    }
  }
  const RTStatus status = SelectCurrentPABDefinition(id, kSelectBackward, walk);
  if (cache != nullptr) {
    try {
      SelectedDefinition& entry = cache->Selected[id];
      entry.Status = status;
      std::memcpy(entry.Image, walk->selectedPAB, kWalkPABImageSize);
    } catch (const std::bad_alloc&) {
      // Asked again next time.
    }
  }
  return status;
}

void ForgetParagraphAnswers(HTMLImport_Info* import) {
  if (import == nullptr || import->ParagraphCache == nullptr) return;
  import->ParagraphCache->Nodes.clear();
  import->ParagraphCache->Elements.clear();
  import->ParagraphCache->Blocks.clear();
  import->ParagraphCache->BlockUsed = kAnswersPerBlock;
  import->ParagraphCache->Texts.clear();
}

void ReleaseParagraphCache(HTMLImport_Info* import) {
  if (import == nullptr) return;
  delete import->ParagraphCache;
  import->ParagraphCache = nullptr;
}

namespace {

// The nodes a climb meets before their answers are worked out downward, each with where its answer
// goes: held in place for the few a climb mostly meets, in the heap past them. Throws std::bad_alloc.
template <typename Slot>
class ClimbPath {
 public:
  void Push(HTMLNode_Info* node, Slot slot) {
    if (size_ < kHeld) {
      held_[size_].Node = node;
      held_[size_].Where = slot;
    } else {
      more_.emplace_back(node, slot);
    }
    ++size_;
  }
  size_t Size() const { return size_; }
  HTMLNode_Info* Node(size_t at) const { return at < kHeld ? held_[at].Node : more_[at - kHeld].first; }
  Slot Item(size_t at) const { return at < kHeld ? held_[at].Where : more_[at - kHeld].second; }

 private:
  static constexpr size_t kHeld = 16;
  struct Held {
    HTMLNode_Info* Node;
    Slot Where;
  };
  Held held_[kHeld];  // the first size_ are set
  std::vector<std::pair<HTMLNode_Info*, Slot>> more_;
  size_t size_ = 0;
};

// The node's spacing and quotes from its parent's answers (none above the root).
void FillSpacing(HTMLImport_Info* import, HTMLNode_Info* node, const NodeAnswers* above, NodeAnswers& answers) {
  // A block stands in by its own value and by those of the blocks around it, as in a browser; a
  // table cell starts the count afresh.
  const bool cell = IsCell(node);
  bool marginGiven = false;
  for (size_t i = 0; i < kSpacingProperties; ++i) {
    double own = 0;
    const bool given = OwnSpacing(import, node, kSpacingOf[i], &own);
    if (!given) own = 0;
    if (i == kMarginLeftAt) marginGiven = given;
    // A cell's own padding and border stand around its text, which the cell draws itself: not
    // counted again for the blocks in it.
    answers.Spacing[i].Nearest = cell ? 0 : own + (above == nullptr ? 0 : above->Spacing[i].Nearest);
    answers.Spacing[i].Total = own + (above != nullptr ? above->Spacing[i].Total : 0);
  }
  // A blockquote that gives no left margin of its own indents what it holds by the quote's
  // indentation (one that gives one, by that margin).
  const bool indenting = !marginGiven && Named(node, "blockquote");
  answers.Quotes = cell ? 0 : (above != nullptr ? above->Quotes : 0) + (indenting ? 1 : 0);
  answers.SpacingKnown = true;
}

// The node's answers with its spacing worked out: from the parent's when those are known (a block's
// parent mostly is), else down from the nearest ancestor whose are. Throws std::bad_alloc.
const NodeAnswers& SpacingAnswersOf(ParagraphCache_Info* cache, HTMLImport_Info* import, HTMLNode_Info* node) {
  NodeAnswers& answers = AnswersOf(cache, import, node);
  if (answers.SpacingKnown) return answers;
  HTMLNode_Info* parent = node->parent;
  NodeAnswers* above = parent != nullptr ? &AnswersOf(cache, import, parent) : nullptr;
  if (above != nullptr && !above->SpacingKnown) {
    ClimbPath<NodeAnswers*> path;
    const NodeAnswers* up = nullptr;
    for (HTMLNode_Info* n = parent; n != nullptr; n = n->parent) {
      NodeAnswers* kept = n == parent ? above : &AnswersOf(cache, import, n);
      if (kept->SpacingKnown) {
        up = kept;
        break;
      }
      path.Push(n, kept);
    }
    for (size_t at = path.Size(); at-- > 0;) {
      FillSpacing(import, path.Node(at), up, *path.Item(at));
      up = path.Item(at);
    }
  }
  FillSpacing(import, node, above, answers);
  return answers;
}

// How far the blocks from the node up stand it in: per spacing property the values up to its table
// cell (Nearest) and up to the root (Total), and the indenting quotes up to its cell.
struct BlockStand {
  double Nearest[kSpacingProperties] = {};
  double Total[kSpacingProperties] = {};
  int32_t Quotes = 0;
};

BlockStand StandOf(HTMLImport_Info* import, HTMLNode_Info* node) {
  BlockStand stand;
  if (ParagraphCache_Info* cache = Cache(import); cache != nullptr) {
    try {
      const NodeAnswers& answers = SpacingAnswersOf(cache, import, node);
      for (size_t i = 0; i < kSpacingProperties; ++i) {
        stand.Nearest[i] = answers.Spacing[i].Nearest;
        stand.Total[i] = answers.Spacing[i].Total;
      }
      stand.Quotes = answers.Quotes;
      return stand;
    } catch (const std::bad_alloc&) {
      // Worked out by climbs below.
    }
  }
  for (size_t i = 0; i < kSpacingProperties; ++i) {
    stand.Nearest[i] = UncachedSpacing(import, node, kSpacingOf[i], SpacingDepth::Nearest);
    stand.Total[i] = UncachedSpacing(import, node, kSpacingOf[i], SpacingDepth::All);
  }
  for (HTMLNode_Info* n = node; n != nullptr && !IsCell(n); n = n->parent) {
    double own = 0;
    if (Named(n, "blockquote") && !OwnSpacing(import, n, CSSProperty::MarginLeft, &own)) ++stand.Quotes;
  }
  return stand;
}

int32_t QuotesAround(HTMLImport_Info* import, HTMLNode_Info* node) { return StandOf(import, node).Quotes; }

// The value a climb meets at the node: its own, or what stands for it (a block's dir and align
// attributes, a center element); null when the node gives none.
const char* OwnClimbValue(HTMLImport_Info* import, HTMLNode_Info* node, size_t which) {
  if (which == kDirectionClimb) {
    if (const HTMLAttr_Info* dir = FindAttribute(node, "dir"); dir != nullptr) return dir->value != nullptr ? dir->value : "";
  }
  const char* own = ComputedText(import, node, kClimbOf[which]);
  if (own == nullptr && which == kTextAlignClimb) {
    // A block's align attribute, and a center element, align what they hold as the style would.
    if (IsBlockName(node) || IsCell(node)) {
      if (const HTMLAttr_Info* align = FindAttribute(node, "align"); align != nullptr)
        return align->value != nullptr ? align->value : "";
    }
    if (Named(node, "center")) return "center";
  }
  return own;
}

// Whether a climb of the mode goes on to the parent for some property: a block's alignment comes from
// the blocks around it and from the table cell they stand in (its align attribute or text-align), as
// a browser's lines after text in a centred cell are centred; the other properties stop there.
bool ClimbReaches(size_t mode, const HTMLNode_Info* parent) {
  return ClimbPasses(mode, parent) || (mode == 0 && IsCell(parent));
}

// The node's answers of every climbing property in the mode, from its own values and the answers of
// the parent (null: the climb does not reach it), which are known. A direction is asked only in the
// mode that goes through every element.
void FillClimbs(ParagraphCache_Info* cache, HTMLImport_Info* import, HTMLNode_Info* node, size_t mode,
                const NodeAnswers* above, NodeAnswers& answers) {
  const bool passes = above != nullptr && ClimbPasses(mode, node->parent);
  for (size_t which = 0; which < kClimbProperties; ++which) {
    if (which == kDirectionClimb && mode != 2) continue;
    ClimbAnswer answer = kNoValue;
    if (const char* own = OwnClimbValue(import, node, which); own != nullptr)
      answer = cache->Texts.emplace_back(own).c_str();
    else if (above != nullptr && (passes || which == kTextAlignClimb))
      answer = above->Climb[which][mode];
    answers.Climb[which][mode] = answer;
  }
  answers.ClimbsKnown = static_cast<uint8_t>(answers.ClimbsKnown | (1u << mode));
}

// The node's value, else its ancestors' in turn while the climb its kind starts passes them (the
// style's values only), without a cache.
const char* UncachedClimb(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  const StyleClimb climb = StyleClimbFrom(node);
  for (HTMLNode_Info* n = node; n != nullptr; n = n->parent) {
    if (n != node && !StyleClimbPasses(climb, n)) return nullptr;
    if (const char* value = ComputedText(import, n, property)) return value;
  }
  return nullptr;
}

}  // namespace

double BlockSpacing(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property, SpacingDepth depth) {
  if (import == nullptr || node == nullptr) return 0;
  const size_t which = SpacingIndex(property);
  if (which == kSpacingProperties || (depth != SpacingDepth::Nearest && depth != SpacingDepth::All))
    return UncachedSpacing(import, node, property, depth);
  const BlockStand stand = StandOf(import, node);
  return depth == SpacingDepth::Nearest ? stand.Nearest[which] : stand.Total[which];
}

namespace {

// The node's answers with every climbing property of the mode worked out; null without room to keep
// them (the climbs are made whole then).
const NodeAnswers* ClimbAnswersOf(HTMLImport_Info* import, HTMLNode_Info* node, size_t mode) {
  ParagraphCache_Info* cache = Cache(import);
  if (cache == nullptr) return nullptr;
  try {
    NodeAnswers& answers = AnswersOf(cache, import, node);
    if ((answers.ClimbsKnown & (1u << mode)) == 0) {
      // Up to the first node answered in this mode (or where the climb ends), then the answers
      // downward, every property of the mode at once: a block asks them all.
      ClimbPath<NodeAnswers*> path;
      const NodeAnswers* up = nullptr;
      for (HTMLNode_Info* n = node; n != nullptr;) {
        NodeAnswers* kept = n == node ? &answers : &AnswersOf(cache, import, n);
        if ((kept->ClimbsKnown & (1u << mode)) != 0) {
          up = kept;
          break;
        }
        path.Push(n, kept);
        n = n->parent != nullptr && ClimbReaches(mode, n->parent) ? n->parent : nullptr;
      }
      for (size_t at = path.Size(); at-- > 0;) {
        FillClimbs(cache, import, path.Node(at), mode, up, *path.Item(at));
        up = path.Item(at);
      }
    }
    return &answers;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The value of one climbing property from the node's answers (null: a climb of its own).
const char* ClimbValue(HTMLImport_Info* import, HTMLNode_Info* node, const NodeAnswers* answers, size_t which,
                       size_t mode) {
  if (answers == nullptr) return UncachedClimb(import, node, kClimbOf[which]);
  const ClimbAnswer answer = answers->Climb[which][mode];
  return answer != kNoValue ? answer : nullptr;
}

}  // namespace

const char* ClimbedStyle(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  if (import == nullptr || node == nullptr) return nullptr;
  const size_t which = ClimbIndex(property);
  if (which == kClimbProperties) return UncachedClimb(import, node, property);
  // A direction is inherited through every element, as CSS inherits it.
  const size_t mode = which == kDirectionClimb ? 2 : ClimbMode(node);
  return ClimbValue(import, node, ClimbAnswersOf(import, node, mode), which, mode);
}

// ---- The paragraph property string ------------------------------------------------------------------

namespace {

// A margin's inches as the property string says them: with two decimals where those say it exactly
// (1.25in), else to the twip in four decimals, which the reader (it cuts the twips off toward zero)
// reads as that twip: a quote's 40 pixels are 600 twips ("0.4167in"), not the 604 of "0.42in".
// Empty when the number does not fit.
std::string_view MarginInchesText(double inches, char (&digits)[64]) {
  if (!std::isfinite(inches)) inches = 0;
  double value = inches;
  int decimals = 2;
  if (std::fabs(inches * 100 - std::round(inches * 100)) > 1e-6) {
    const double twips = std::fabs(std::round(inches * 1440));
    value = std::round(twips / 1440 * 10000) / 10000;
    // Nearest four decimals that read a twip short: a little above the twip instead.
    if (std::trunc(value * 1440) != twips) value = std::ceil((twips + 0.25) / 1440 * 10000) / 10000;
    if (inches < 0) value = -value;
    decimals = 4;
  }
  // The value is within a hair of a whole number of hundredths (ten-thousandths): that number, in
  // whole digits, is what the exact rounding says; a value out of the range of such counts is
  // rounded as it stands.
  const double scale = decimals == 2 ? 100 : 10000;
  if (std::fabs(value) < 1e9) {
    const long long count = std::llround(std::fabs(value) * scale);
    const long long unit = static_cast<long long>(scale);
    char* at = digits;
    if (std::signbit(value)) *at++ = '-';
    const auto whole = std::to_chars(at, digits + sizeof digits, count / unit);
    at = whole.ptr;
    *at++ = '.';
    long long fraction = count % unit;
    for (int place = decimals - 1; place >= 0; --place) {
      at[place] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    at += decimals;
    return std::string_view(digits, static_cast<size_t>(at - digits));
  }
  const auto done = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  return done.ec == std::errc() ? std::string_view(digits, static_cast<size_t>(done.ptr - digits)) : std::string_view();
}

// The twips the paragraph reader takes from the inches the property string says for a margin.
int32_t MarginTwips(double inches) {
  char digits[64];
  const std::string_view text = MarginInchesText(inches, digits);
  if (text.empty() || text.size() >= sizeof digits) return 0;
  digits[text.size()] = '\0';
  return static_cast<int32_t>(std::trunc(std::strtod(digits, nullptr) * 1440));
}

// Pieces of a property string in the caller's buffer; a piece that does not fit whole is left out,
// so the text never ends inside a quoted value. A piece is put together from texts and numbers
// (every block writes one: no format string is parsed for it), and one of 256 bytes or more is
// dropped, as a piece that does not fit.
class PropertyText {
 public:
  PropertyText(char* out, size_t capacity) : out_(out), capacity_(capacity) {
    if (capacity_ != 0) out_[0] = '\0';
  }
  // The texts as one piece.
  void Add(std::initializer_list<std::string_view> parts) {
    Piece piece;
    for (const std::string_view part : parts) piece.Text(part);
    Put(piece);
  }
  // Key, the value in inches (MarginInchesText) and "in", each in quotes: " LeftMargin='1.00in'".
  void AddInches(std::string_view key1, double inches1, std::string_view key2, double inches2) {
    Piece piece;
    piece.Text(key1).Text("='").Inches(inches1).Text("in'");
    if (!key2.empty()) piece.Text(key2).Text("='").Inches(inches2).Text("in'");
    Put(piece);
  }
  // The bytes put so far.
  size_t Size() const { return used_; }
  // Key and a whole number with what follows it: " RightMarginPercent='40'".
  void AddWhole(std::string_view key, long value, std::string_view after) {
    Piece piece;
    piece.Text(key).Text("='").Whole(value).Text(after);
    Put(piece);
  }

 private:
  struct Piece {
    char Bytes[256];
    size_t Used = 0;
    bool TooLong = false;
    Piece& Text(std::string_view text) {
      if (TooLong || text.size() >= sizeof Bytes - Used) {
        TooLong = true;
        return *this;
      }
      std::memcpy(Bytes + Used, text.data(), text.size());
      Used += text.size();
      return *this;
    }
    // As "%3.2f" writes it where two decimals say it (the values are held at or above 0, so the width
    // never pads), else to the twip.
    Piece& Inches(double value) {
      char digits[64];
      return Text(MarginInchesText(value, digits));
    }
    Piece& Whole(long value) {
      char digits[24];
      const auto done = std::to_chars(digits, digits + sizeof digits, value);
      return Text(std::string_view(digits, static_cast<size_t>(done.ptr - digits)));
    }
  };

  void Put(const Piece& piece) {
    if (piece.TooLong || capacity_ == 0) return;
    if (used_ + piece.Used + 1 > capacity_) return;
    std::memcpy(out_ + used_, piece.Bytes, piece.Used);
    used_ += piece.Used;
    out_[used_] = '\0';
  }

  char* out_;
  size_t capacity_;
  size_t used_ = 0;
};

// The node's own CSS value (no climb), borrowed from its computed style: read it, do not keep it.
const char* Own(HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property) {
  return ComputedText(import, node, property);
}

// An attribute's value as the parser keeps it ("" for one without a value); null without the attribute.
const char* AttributeText(const HTMLNode_Info* node, const char* name) {
  const HTMLAttr_Info* attribute = FindAttribute(node, name);
  if (attribute == nullptr) return nullptr;
  return attribute->value != nullptr ? attribute->value : "";
}

std::string_view Trimmed(const char* text) {
  std::string_view v = text != nullptr ? std::string_view(text) : std::string_view();
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// " Key=DOUBLE" or " Key='1.5'" from a spacing value: the two em forms by name, else by inches.
void AddSpacing(PropertyText& text, HTMLImport_Info* import, const char* value, const char* key,
                const char* doubleForm, const char* halfForm, double doubleFrom, double halfFrom) {
  const std::string_view v = Trimmed(value);
  if (plat::EqualNoCase(v, doubleForm)) {
    text.Add({" ", key, "=DOUBLE"});
    return;
  }
  if (plat::EqualNoCase(v, halfForm)) {
    text.Add({" ", key, "='1.5'"});
    return;
  }
  const double inches = CSSLengthToInches(import, value, 0);
  // Less than half a pixel draws no space (Word's margin-bottom:.0001pt, which means none).
  constexpr double kLeastDrawnInches = 0.5 / 96;
  if (inches >= doubleFrom) {
    text.Add({" ", key, "=DOUBLE"});
  } else if (inches >= kLeastDrawnInches && inches >= halfFrom) {
    text.Add({" ", key, "='1.5'"});
  }
}

// The spacing key of a line-height: a number without a unit or a share counts the text's size (as
// the definition's spacing does), twice it and more double, from one and a quarter one and a half; a
// length by its inches (half an inch double, a quarter one and a half); single for anything else.
const char* LineHeightKey(HTMLImport_Info* import, const char* value) {
  const std::string v(Trimmed(value));
  if (plat::EqualNoCase(v, "2em")) return " InterLine=DOUBLE";
  if (plat::EqualNoCase(v, "1.5em")) return " InterLine='1.5'";
  char* end = nullptr;
  const double number = std::strtod(v.c_str(), &end);
  const std::string_view unit = end != v.c_str() ? Trimmed(end) : std::string_view("?");
  const bool relative = unit.empty() || unit == "%";
  const double times = unit.empty() ? number : number / 100;
  const double inches = relative ? 0 : CSSLengthToInches(import, value, 0);
  if (relative ? times >= 1.75 : inches >= 0.5) return " InterLine=DOUBLE";
  if (relative ? times >= 1.25 : inches >= 0.25) return " InterLine='1.5'";
  return " InterLine=SINGLE";
}

// An outside alignment value is placed in a quoted value that the reader takes as it stands; a value
// that would make the paragraph parser see anything but the justification (a key of its own after a
// separator, a flag or list word) is not placed. Answers the quote, 0 to drop the value.
char ProbeJustifyQuote(HTMLImport_Info* import, const char* value) {
  const char quote = ChoosePropertyQuote(value);
  if (quote == 0) return 0;
  std::string piece = "Justify=";
  piece += quote;
  piece += value;
  piece += quote;
  ParagraphChanges_Info probe;
  if (ParseParagraphString(import->Session, piece.c_str(), "", &probe) != kRTOk) return 0;
  for (size_t column = 0; column < kPABGivenColumns; ++column)
    if (column != kGivenJustify && probe.Given[0][column] != 0) return 0;
  if (probe.AddFlags != 0 || probe.RemoveFlags != 0 || probe.AddFlags2 != 0 || probe.RemoveFlags2 != 0 ||
      probe.AddFlags3 != 0 || probe.RemoveFlags3 != 0)
    return 0;
  return quote;
}

// The same, each value probed once: most blocks of a page say one of a few alignments.
char SafeJustifyQuote(HTMLImport_Info* import, const char* value) {
  ParagraphCache_Info* cache = Cache(import);
  if (cache == nullptr) return ProbeJustifyQuote(import, value);
  try {
    std::string key(value);
    if (const auto found = cache->JustifyQuotes.find(key); found != cache->JustifyQuotes.end()) return found->second;
    const char quote = ProbeJustifyQuote(import, value);
    if (cache->JustifyQuotes.size() >= kJustifyQuotesKept) cache->JustifyQuotes.clear();
    cache->JustifyQuotes.emplace(std::move(key), quote);
    return quote;
  } catch (const std::bad_alloc&) {
    return ProbeJustifyQuote(import, value);
  }
}

// A margin in inches held to what a paragraph definition's 16-bit twips hold (0 to 45.5 inches): a
// page's -50in would otherwise wrap round to some 41 inches.
double HeldMargin(double inches) {
  if (std::isnan(inches)) return 0;
  return std::clamp(inches, 0.0, 65535.0 / 1440.0 - 0.005);
}

// The spacing of a term's or a description's paragraph on one side, where it gives no margin there:
// none (not the spacing of a paragraph before it, from which its definition is derived), but for the
// first or the last of its list, which stands at the list's edge and takes the list's margin (a
// browser's 1em, or the list's own).
void DefinitionListSpacing(PropertyText& text, HTMLImport_Info* import, HTMLNode_Info* node, CSSProperty property,
                           const char* key) {
  const bool above = std::strcmp(key, "Above") == 0;
  const HTMLNode_Info* list = node->parent;
  const HTMLNode_Info* beside = above ? node->prevSibling : node->nextSibling;
  while (beside != nullptr && (beside->nodeType == kHTMLComment || IsBlankText(import, beside)))
    beside = above ? beside->prevSibling : beside->nextSibling;
  if (Named(list, "dl") && beside == nullptr) {
    const char* own = Own(import, node->parent, property);
    if (own == nullptr) {
      text.Add({" ", key, "=DOUBLE"});
      return;
    }
    const size_t before = text.Size();
    // The bottom margin of the block before the list collapses with the list's own top margin: the
    // larger stands (the block before is written with no spacing below it).
    const double meeting = above ? MarginMeetingTopPixels(import, node->parent) : 0;
    if (meeting > CSSLengthToInches(import, own, 0) * 96) {
      char pixels[32];
      std::snprintf(pixels, sizeof pixels, "%.1fpx", std::min(meeting, 10000.0));
      AddSpacing(text, import, pixels, key, "1em", "0.5em", 0.15, 0);
    } else {
      AddSpacing(text, import, own, key, "1em", "0.5em", 0.15, 0);
    }
    if (text.Size() != before) return;
  }
  text.Add({" ", key, "=SINGLE"});
}

bool IsMsoNormal(const HTMLNode_Info* node) {
  const HTMLAttr_Info* attr = FindAttribute(node, "class");
  return attr != nullptr && attr->value != nullptr && plat::TextEqualNoCase(attr->value, "MsoNormal");
}

// A Word paragraph right after a list (blanks and comments between): the list's bottom margin meets
// its top, which none of the steps that leave Word's paragraphs to their sheet's margins says.
bool MsoNormalAfterList(const HTMLImport_Info* import, const HTMLNode_Info* node) {
  if (!IsMsoNormal(node)) return false;
  const HTMLNode_Info* before = node->prevSibling;
  while (before != nullptr && (before->nodeType == kHTMLComment || IsBlankText(import, before)))
    before = before->prevSibling;
  return ElementNameIs(before, "ul") || ElementNameIs(before, "ol") || ElementNameIs(before, "dl");
}

}  // namespace

namespace {

// How far the block's text stands in, in the twips its property string gives it.
int32_t BlockIndentation(HTMLImport_Info* import, HTMLNode_Info* node) {
  const BlockStand stand = StandOf(import, node);
  double m1 = stand.Nearest[kMarginLeftAt];
  if (import->TableLevel == 0) m1 += 1.0;
  m1 += kQuoteIndentInches * stand.Quotes;
  const double p1 = stand.Nearest[kPaddingLeftAt] + stand.Nearest[kBorderLeftAt];
  return MarginTwips(HeldMargin(m1 + p1));
}

}  // namespace

double QuoteIndentInches(HTMLImport_Info* import, HTMLNode_Info* node) {
  return import == nullptr || node == nullptr ? 0 : kQuoteIndentInches * QuotesAround(import, node);
}

double BlockIndentInches(HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import == nullptr || node == nullptr) return 0;
  const BlockStand stand = StandOf(import, node);
  const double inches = stand.Nearest[kMarginLeftAt] + kQuoteIndentInches * stand.Quotes +
                        stand.Nearest[kPaddingLeftAt] + stand.Nearest[kBorderLeftAt];
  return std::max(inches, 0.0);
}

namespace {

// The left and right margins of the block's text: its own and those of the blocks around it, as a
// browser stands it in.
// The block's climbed text-indent and margin-right are given (ClimbedStyle's).
void AddSideMargins(PropertyText& text, HTMLImport_Info* import, HTMLNode_Info* node, double drawnLeft,
                    const char* indent, const char* right) {
  const BlockStand stand = StandOf(import, node);
  double m1 = stand.Nearest[kMarginLeftAt];
  double m2 = stand.Total[kMarginLeftAt] + 1.0;
  if (import->TableLevel == 0) m1 += 1.0;
  // Each quote the block stands in (the block itself one) that gives no margin of its own indents it
  // by a browser's 40 pixels: a quote in a quote stands further in, and what follows the inner one in
  // the outer stays at the outer one's indentation. The margins given add to these, as in a browser.
  {
    const double quotes = kQuoteIndentInches * stand.Quotes;
    m1 += quotes;
    m2 += quotes;
  }
  // The paddings and the left borders of the block and the blocks around it stand its text in; the
  // border and padding its own border record draws stand inside its margin.
  const double p1 = stand.Nearest[kPaddingLeftAt] + stand.Nearest[kBorderLeftAt] - drawnLeft;
  const double p2 = stand.Total[kPaddingLeftAt] + stand.Total[kBorderLeftAt] - drawnLeft;
  text.AddInches(" LeftMargin", HeldMargin(m2 + p2), " LeftMarginOffset", HeldMargin(m1 + p1));

  if (indent == nullptr) {
    text.AddInches(" LeftMarginFirst", HeldMargin(m2 + p2), " FirstLeftMarginOffset", HeldMargin(m1 + p1));
  } else if (std::strchr(indent, '%') != nullptr) {
    const double percent = std::clamp(m2 + std::strtod(indent, nullptr), 0.0, 100.0);
    text.AddWhole(" FirstLeftMarginPercent", static_cast<long>(percent), "%'");
  } else {
    const double v = CSSLengthToInches(import, indent, 0);
    text.AddInches(" LeftMarginFirst", HeldMargin(m2 + p2 + v), " FirstLeftMarginOffset", HeldMargin(m1 + p1 + v));
  }

  if (right == nullptr) {
    text.Add({" RightMarginPercent='100%'"});
  } else if (std::strchr(right, '%') != nullptr) {
    const long n = std::strtol(right, nullptr, 10);
    if (n > 0) text.AddWhole(" RightMarginPercent", n < 100 ? 100 - n : 0L, "'");
  } else {
    const double v = CSSLengthToInches(import, right, 0);
    if (v > m2 + 0.01) text.AddInches(" RightMarginOffset", HeldMargin(v + 1.0), "", 0);
  }
}

}  // namespace

void BuildParagraphProperties(HTMLImport_Info* import, HTMLNode_Info* node, char* out, size_t capacity,
                              double drawnLeft) {
  if (out == nullptr || capacity == 0) return;
  PropertyText text(out, capacity);
  if (import == nullptr || node == nullptr) return;

  // A browser sets a heading apart by margins of .67em (h1) to 2.33em (h6) of its own size, above and
  // below: 1.17 to 1.56 times the text around it, more than the most a definition holds (double, one
  // line of that text), which is what it gets on both sides.
  const bool spaced = !IsCell(node->parent) && !IsMsoNormal(node);
  // What the block takes from the blocks around it, worked out once for the steps below.
  const size_t mode = ClimbMode(node);
  const NodeAnswers* climbs = ClimbAnswersOf(import, node, mode);
  {
    const char* below = Own(import, node, CSSProperty::MarginBottom);
    if (below != nullptr) {
      AddSpacing(text, import, below, "Below", "1em", "0.5em", 0.15, 0);
    } else if (IsHeadingElement(node) && spaced) {
      text.Add({" Below=DOUBLE"});
    } else if (Named(node, "dt") || Named(node, "dd")) {
      DefinitionListSpacing(text, import, node, CSSProperty::MarginBottom, "Below");
    }
  }
  {
    const char* above = Own(import, node, CSSProperty::MarginTop);
    if (above != nullptr) {
      AddSpacing(text, import, above, "Above", "1em", "0.5em", 0.15, 0);
    } else if ((Named(node, "p") || IsHeadingElement(node)) && spaced) {
      text.Add({" Above='double'"});
    } else if (Named(node, "dt") || Named(node, "dd")) {
      DefinitionListSpacing(text, import, node, CSSProperty::MarginTop, "Above");
    }
  }
  {
    const char* interLine = Own(import, node, CSSProperty::LineHeight);
    if (interLine != nullptr) {
      const std::string_view key = LineHeightKey(import, interLine);
      if (key != " InterLine=SINGLE") text.Add({key});
    }
  }
  {
    const char* align = AttributeText(node, "align");
    if (align == nullptr) align = Own(import, node, CSSProperty::TextAlign);
    if (align == nullptr) {
      // Alignment is inherited: a paragraph in a centred block is centred.
      if (const char* inherited = ClimbValue(import, node, climbs, kTextAlignClimb, mode); inherited != nullptr) {
        const std::string_view word = Trimmed(inherited);
        for (const char* known : {"left", "right", "center", "justify"})
          if (plat::EqualNoCase(word, known)) align = known;
      }
    }
    // CSS says "justify" where a paragraph definition says "full".
    if (align != nullptr && plat::TextEqualNoCase(align, "justify")) align = "full";
    const char quote = align != nullptr ? SafeJustifyQuote(import, align) : 0;
    if (quote != 0) {
      const std::string_view mark(&quote, 1);
      text.Add({" Justify=", mark, align, mark});
    } else {
      text.Add({" Justify='", Named(node, "center") ? "center" : "left", "'"});
    }
  }
  text.Add({import->RightToLeft != 0 ? " +RTL" : " -RTL"});

  AddSideMargins(text, import, node, drawnLeft, ClimbValue(import, node, climbs, kTextIndentClimb, mode),
                 ClimbValue(import, node, climbs, kMarginRightClimb, mode));
}

// ---- Blocks -----------------------------------------------------------------------------------------

namespace {

// A block's lines are spaced as the blocks around it space theirs (line-height is inherited), never
// as a paragraph before it, whose definition its own is derived from: where the definition in force
// spaces its lines and the block gives no spacing of its own, the enclosing blocks' (or single) is
// added to its properties.
void KeepLineHeightOwn(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, char* properties,
                       size_t capacity) {
  _CDPABDEFEXT current;
  if (ReadPABDefinition(ImportCurrentDefinition(walk), kWalkPABImageSize, &current) != kRTOk ||
      current.LineSpacing == kSpacingSingle)
    return;
  const char* key = " InterLine=SINGLE";
  if (const char* climbed = ClimbedStyle(import, node, CSSProperty::LineHeight); climbed != nullptr)
    key = LineHeightKey(import, climbed);
  const size_t used = std::strlen(properties);
  const size_t length = std::strlen(key);
  if (used + length < capacity) std::memcpy(properties + used, key, length + 1);
}

// The element that declares the line height the node's lines inherit, climbing at most this far; an
// element further up counts its share or ems from the node's own text size.
constexpr int kLineHeightClimb = 32;

// A number as the attribute keeps it: at most two decimals, no trailing zeros.
std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out(text);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// The line height of the block's lines where the definition's spacing (single, one and a half,
// double) does not say it: lineheight="N" for a number without a unit, which each text's own size
// multiplies as in the sender's page, or lineheight="Npx" for a length or a share, resolved against
// the text size of the element that gives it (a length is inherited as it is, not as a factor).
// Empty where nothing gives one, it is normal, or the spacing says it.
std::string LineHeightText(HTMLImport_Info* import, HTMLNode_Info* node) {
  const char* value = ClimbedStyle(import, node, CSSProperty::LineHeight);
  if (value == nullptr) return {};
  const std::string text(Trimmed(value));
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(number) || number <= 0) return {};
  const std::string_view unit = Trimmed(end);
  constexpr double kMostFactor = 20;
  constexpr double kMostPixels = 1000;
  const auto spacingSays = [](double factor) { return std::fabs(factor - 2) < 0.005 || std::fabs(factor - 1.5) < 0.005; };
  if (unit.empty()) {
    if (number > kMostFactor || spacingSays(number)) return {};
    return "lineheight=\"" + ShortNumber(number) + "\"";
  }
  if (unit == "%" && spacingSays(number / 100)) return {};
  // A share and ems count from the text size of the element that declares them.
  HTMLNode_Info* declaring = node;
  int climbed = 0;
  for (HTMLNode_Info* n = node; n != nullptr && !Named(n, "html"); n = n->parent) {
    if (IsElement(n) && ComputedText(import, n, CSSProperty::LineHeight) != nullptr) {
      declaring = n;
      break;
    }
    if (++climbed >= kLineHeightClimb) break;
  }
  while (declaring != nullptr && !IsElement(declaring)) declaring = declaring->parent;
  if (declaring == nullptr) return {};
  const double em = ComputedTextPixels(import, declaring);
  const double pixels = unit == "%" ? number / 100 * em : CSSLengthPixels(ReadCSSLength(text), em, 0);
  if (!(pixels > 0) || pixels > kMostPixels) return {};
  return "lineheight=\"" + ShortNumber(pixels) + "px\"";
}

constexpr size_t kLocalPropertySize = 2048;

bool FirstChildOf(const HTMLNode_Info* node, const char* a, const char* b = nullptr, const char* c = nullptr) {
  const HTMLNode_Info* parent = node->parent;
  if (parent == nullptr || parent->firstChild != node) return false;
  return Named(parent, a) || (b != nullptr && Named(parent, b)) || (c != nullptr && Named(parent, c));
}

bool Bare(const HTMLNode_Info* node) { return node->attributes == nullptr; }

// Bare, or with only the default direction (mail programs write dir="ltr" on every block).
bool BareButLeftToRight(const HTMLNode_Info* node) {
  const HTMLAttr_Info* only = node->attributes;
  return only == nullptr || (only->next == nullptr && only->name != nullptr && only->value != nullptr &&
                             plat::TextEqualNoCase(only->name, "dir") && plat::TextEqualNoCase(only->value, "ltr"));
}

// Whether a bare p goes on in the block's paragraph: first in it, or first in bare divs first in it,
// none of which writes a paragraph of its own.
bool ParagraphGoesOnInBlock(const HTMLNode_Info* block) {
  const HTMLNode_Info* first = block->firstChild;
  for (int depth = 0; first != nullptr && depth < 16 && Bare(first); ++depth) {
    if (Named(first, "p")) return true;
    if (!Named(first, "div")) return false;
    first = first->firstChild;
  }
  return false;
}

// No attributes, and no alignment from the page's style sheet either (".footer p {text-align:center}"
// aligns a bare p as its own attribute would).
bool BareOfStyle(HTMLImport_Info* import, HTMLNode_Info* node) {
  return Bare(node) && Own(import, node, CSSProperty::TextAlign) == nullptr;
}

// The table's own paragraph id of the current level (levels 1 to 10), or null outside tables.
uint16_t* LevelTablePABID(HTMLImport_Info* import) {
  if (import->TableLevel == 0 || import->TableLevel > kImportTableLevels) return nullptr;
  return &import->TablePABID[import->TableLevel - 1];
}

// The session's text buffer for a property string, or the caller's local one without a session.
char* PropertyBuffer(HTMLImport_Info* import, char* local, size_t* capacity) {
  if (import->Session != nullptr) {
    *capacity = sizeof import->Session->TextBuffer;
    return import->Session->TextBuffer;
  }
  *capacity = kLocalPropertySize;
  return local;
}

// Back from the record before the insertion point to the first record the test accepts; null when none.
template <typename Test>
CDRecordNode* BackFromInsertion(HTMLImport_Info* import, Test accept) {
  for (CDRecordNode* n = import->InsertionPoint != nullptr ? import->InsertionPoint->Prev : nullptr; n != nullptr;
       n = n->Prev)
    if (accept(n)) return n;
  return nullptr;
}

// A cell's own definition is being replaced: the references of the cell that named it (the cell's
// pre-built paragraph behind the insertion point) name the replacement instead, so that no
// reference is left pointing at a definition that is gone.
void RenameCellReferences(HTMLImport_Info* import, uint16_t removedID, uint16_t replacementID) {
  for (CDRecordNode* n = import->InsertionPoint != nullptr ? import->InsertionPoint->Next : nullptr; n != nullptr;
       n = n->Next) {
    if (IsCellRecord(n) || n->Signature == kSigPABDefinition || n->Signature == kSigTableEnd ||
        n->Signature == kSigLayoutTableEnd || n->Signature == kSigTableBegin || n->Signature == kSigLayoutTableBegin)
      break;
    if (n->Signature == kSigPABReference && n->Length >= kPABReferenceIDAt + 2 &&
        plat::GetU16(n->Data + kPABReferenceIDAt) == removedID)
      plat::PutU16(n->Data + kPABReferenceIDAt, replacementID);
  }
}

// Takes the cell's own definition out when the block or heading is the first thing of a cell; the
// insertion point moves before it. Answers the removed definition's id, 0 when none was removed.
// The cell's pre-built reference and its empty run go with it: left behind the block's text they
// would open a second, empty paragraph after it, in the block's alignment once renamed.
uint16_t RemoveCellDefinition(HTMLImport_Info* import, CDRecordNode* definition) {
  if (definition == nullptr || definition->Signature != kSigPABDefinition) return 0;
  const uint16_t id = definition->Length >= kPABIdOffset + 2 ? plat::GetU16(definition->Data + kPABIdOffset) : 0;
  CDRecordNode* reference = definition->Next;
  import->InsertionPoint = definition;  // the removal moves it before the definition
  DeletePendingNode(import, definition);
  if (reference != nullptr && reference != import->InsertionPoint && reference->Signature == kSigPABReference &&
      reference->Length >= kPABReferenceIDAt + 2 && plat::GetU16(reference->Data + kPABReferenceIDAt) == id) {
    CDRecordNode* run = reference->Next;
    DeletePendingNode(import, reference);
    if (IsRun(run) && run->Length == kTextRunFixedSize && run != import->InsertionPoint) DeletePendingNode(import, run);
  }
  return id;
}

// The right margin of a cell's block: the width of the column of the nearest cell of this level.
void FillCellRightMargin(HTMLImport_Info* import, uint8_t* definition) {
  if (plat::GetU16(definition + kPABRightMarginOffset) != 0 || import->Session == nullptr ||
      import->Session->State == nullptr || import->TableLevel == 0 || import->TableLevel > kImportTableLevels)
    return;
  int32_t depth = 0;
  for (CDRecordNode* n = import->InsertionPoint != nullptr ? import->InsertionPoint : import->PendingTail; n != nullptr;
       n = n->Prev) {
    if (n->Signature == kSigTableEnd || n->Signature == kSigLayoutTableEnd) {
      ++depth;
    } else if (n->Signature == kSigTableBegin || n->Signature == kSigLayoutTableBegin) {
      --depth;
    } else if (IsCellRecord(n) && depth == 0) {
      if (n->Length < 4) return;
      const size_t column = n->Data[3];
      if (column >= kMaxTableCells) return;
      const size_t slot = (import->TableLevel - 1) * kMaxTableCells + column;
      if (slot < kColumnWidthSlots)
        plat::PutU16(definition + kPABRightMarginOffset, import->Session->State->ColumnWidths[slot]);
      return;
    }
  }
}

// The inches of left border and padding a border string draws: none when it draws no border.
double DrawnLeft(HTMLImport_Info* import, const char* border) {
  const std::string_view set(border);
  auto entry = [&](std::string_view key) -> std::string {
    const size_t at = set.find(key);
    if (at == std::string_view::npos) return {};
    size_t from = at + key.size();
    if (from < set.size() && (set[from] == '\'' || set[from] == '"')) ++from;
    const size_t end = set.find_first_of(" '\"", from);
    return std::string(set.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
  };
  const std::string style = entry("BorderStyle=");
  if (style.empty() || plat::EqualNoCase(style, "none")) return 0;
  double inches = 0;
  if (const std::string width = entry("BorderThicknessLeft="); !width.empty()) {
    const bool bare = width.find_first_not_of("0123456789.") == std::string::npos;
    inches += CSSLengthToInches(import, (bare ? width + "px" : width).c_str(), 0);
  }
  if (const std::string padding = entry("PaddingLeft="); !padding.empty())
    inches += CSSLengthToInches(import, (padding + "px").c_str(), 0);
  return inches;
}

// Whether a border string draws a border: it names a style other than none.
bool DrawsBorderRecord(const char* border) {
  const std::string_view set(border);
  const size_t at = set.find("BorderStyle=");
  if (at == std::string_view::npos) return false;
  std::string_view style = set.substr(at + 12);
  if (!style.empty() && (style.front() == '\'' || style.front() == '"')) style.remove_prefix(1);
  return !(style.size() >= 4 && plat::EqualNoCase(style.substr(0, 4), "none"));
}

// The border record's style word (0: none) and its inner widths above and below.
constexpr size_t kBorderStyleAt = 8;
constexpr size_t kBorderInnerTopAt = 26;
constexpr size_t kBorderInnerBottomAt = 30;

void WriteBorder(AlterContext_Info* walk, HTMLImport_Info* import, const char* border,
                 const BorderInnerSpace& inner = {}) {
  if (border[0] == '\0') return;
  uint8_t record[kBorderRecordSize] = {};
  plat::PutU16(record, kSigBorderInfo);
  plat::PutU16(record + 2, kBorderRecordSize);
  // A string the reader rejects still leaves the record with what it set.
  (void)ReadBorderProperties(walk->session, kSigBorderInfo, record, sizeof record, border, 1);
  // The room inside the border above and below the lines: the record's inner top and bottom widths.
  if (plat::GetU16(record + kBorderStyleAt) != 0) {
    plat::PutU16(record + kBorderInnerTopAt, inner.Top);
    plat::PutU16(record + kBorderInnerBottomAt, inner.Bottom);
  }
  Append(walk, import, record, kSigBorderInfo, sizeof record);
}

// ---- Bars of the blocks around a paragraph ------------------------------------------------------------

// A paragraph has one border record: the left border of the nearest block that declares one. Each
// block further out that draws a left border draws a bar beside the paragraph too (a quote in a quote
// shows one bar per level). Those are kept in the HTML-attributes record right after the paragraph's
// reference, as bars="M W STYLE RRGGBB;..." (outermost first; M the pixels from the edge the bar
// before it ends at, W its width) and rest="R" (the pixels from the last bar to the paragraph's own
// border), which the HTML writer draws as blocks around the paragraph.
// More than this many levels show the outermost ones: those the paragraphs of the deeper levels share
// with the ones around them, so that each is written once beside them all.
constexpr size_t kMaxOuterBars = 16;
constexpr size_t kMaxBarClimb = 64;       // blocks looked at above a paragraph
constexpr int32_t kMaxBarPixels = 4000;

struct OuterBar {
  int32_t At = 0;     // pixels from the paragraph's origin to the bar's outer edge
  int32_t Width = 0;  // pixels
  const char* Style = "solid";
  ColorValue Colour = 0;
};

bool IsBarBlock(const HTMLNode_Info* node) {
  return Named(node, "div") || Named(node, "p") || Named(node, "blockquote") || Named(node, "center");
}

int32_t InchesToPixels(double inches) {
  if (std::isnan(inches)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(inches * 96.0, 0.0, static_cast<double>(kMaxBarPixels))));
}

// The left border the block's own style draws: its width, style and colour.
bool OwnLeftBar(HTMLImport_Info* import, HTMLNode_Info* node, OuterBar* bar) {
  const char* width = Own(import, node, CSSProperty::BorderLeftWidth);
  const char* style = Own(import, node, CSSProperty::BorderLeftStyle);
  if (width == nullptr || style == nullptr) return false;
  static constexpr const char* kStyles[] = {"solid", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset"};
  const std::string_view shown = Trimmed(style);
  bar->Style = nullptr;
  for (const char* known : kStyles)
    if (plat::EqualNoCase(shown, known)) bar->Style = known;
  if (bar->Style == nullptr) return false;
  const std::string_view w = Trimmed(width);
  std::string given(w);
  if (plat::EqualNoCase(w, "thin")) given = "1px";
  if (plat::EqualNoCase(w, "medium")) given = "3px";
  if (plat::EqualNoCase(w, "thick")) given = "5px";
  if (!given.empty() && given.find_first_not_of("0123456789.") == std::string::npos) given += "px";
  bar->Width = std::clamp(InchesToPixels(CSSLengthToInches(import, given.c_str(), 0)), 0, 100);
  if (bar->Width == 0 && CSSLengthToInches(import, given.c_str(), 0) > 0) bar->Width = 1;
  if (bar->Width == 0) return false;
  // No colour of its own draws in the text's colour, black here.
  uint16_t index = 0;
  bar->Colour = 0;
  const char* colour = Own(import, node, CSSProperty::BorderLeftColor);
  if (colour != nullptr && ParseColorName(colour, &index, &bar->Colour) != kRTOk) bar->Colour = 0;
  return true;
}

// How far in (inches, from the origin every paragraph's left margin counts from) a paragraph of the
// block stands when its own border record draws `drawn` inches of border and padding: where the
// block's border box begins.
double StandsIn(HTMLImport_Info* import, HTMLNode_Info* node, double drawn) {
  const BlockStand stand = StandOf(import, node);
  return stand.Total[kMarginLeftAt] + kQuoteIndentInches * stand.Quotes + stand.Total[kPaddingLeftAt] +
         stand.Total[kBorderLeftAt] - drawn;
}

// bars="..." rest="..." for a paragraph of the node whose border record draws `drawn` inches on its
// left; empty when no block further out draws a bar.
// Whether the block's own style gives a left border width, and (needBar) the bar that border draws:
// each worked out once per element (every paragraph inside asks), or each time without room to keep
// them.
struct LeftBar {
  bool WidthGiven = false;
  bool Drawn = false;
  OuterBar Bar;
};
LeftBar LeftBarOf(HTMLImport_Info* import, HTMLNode_Info* node, bool needBar) {
  NodeAnswers* answers = nullptr;
  if (ParagraphCache_Info* cache = Cache(import); cache != nullptr) {
    try {
      answers = &AnswersOf(cache, import, node);
    } catch (const std::bad_alloc&) {
      answers = nullptr;
    }
  }
  LeftBar left;
  if (answers == nullptr) {
    left.WidthGiven = Own(import, node, CSSProperty::BorderLeftWidth) != nullptr;
    left.Drawn = needBar && OwnLeftBar(import, node, &left.Bar);
    return left;
  }
  if (!answers->BarWidthKnown) {
    answers->BarWidthGiven = Own(import, node, CSSProperty::BorderLeftWidth) != nullptr;
    answers->BarWidthKnown = true;
  }
  left.WidthGiven = answers->BarWidthGiven;
  if (!needBar) return left;
  if (!answers->BarKnown) {
    OuterBar bar;
    answers->BarDrawn = OwnLeftBar(import, node, &bar);
    answers->BarWidth = bar.Width;
    answers->BarStyle = bar.Style;
    answers->BarColour = bar.Colour;
    answers->BarKnown = true;
  }
  left.Drawn = answers->BarDrawn;
  left.Bar.Width = answers->BarWidth;
  left.Bar.Style = answers->BarStyle;
  left.Bar.Colour = answers->BarColour;
  return left;
}

std::string OuterBarsText(HTMLImport_Info* import, HTMLNode_Info* node, double drawn) {
  std::vector<OuterBar> bars;  // innermost first
  std::vector<HTMLNode_Info*> holders;
  bool ownSkipped = drawn <= 0;
  size_t climbed = 0;
  for (HTMLNode_Info* n = node; n != nullptr && IsBarBlock(n) && climbed < kMaxBarClimb; n = n->parent, ++climbed) {
    if (!ownSkipped) {
      // The nearest block that says what its left border is: the paragraph's own record draws it.
      if (!LeftBarOf(import, n, false).WidthGiven) continue;
      ownSkipped = true;
      continue;
    }
    const LeftBar own = LeftBarOf(import, n, true);
    if (!own.Drawn) continue;
    bars.push_back(own.Bar);
    holders.push_back(n);
  }
  if (bars.size() > kMaxOuterBars) {
    bars.erase(bars.begin(), bars.end() - kMaxOuterBars);
    holders.erase(holders.begin(), holders.end() - kMaxOuterBars);
  }
  for (size_t i = 0; i < bars.size(); ++i) {
    const char* padding = Own(import, holders[i], CSSProperty::PaddingLeft);
    double own = CSSLengthToInches(import, (std::to_string(bars[i].Width) + "px").c_str(), 0);
    if (padding != nullptr) own += std::max(0.0, CSSLengthToInches(import, padding, 0));
    bars[i].At = InchesToPixels(StandsIn(import, holders[i], own));
  }
  if (bars.empty()) return {};
  std::string text = "bars=\"";
  int32_t edge = 0;
  for (auto at = bars.rbegin(); at != bars.rend(); ++at) {
    // "M W STYLE RRGGBB", the colour's bytes in hexadecimal.
    const int32_t margin = std::max(0, at->At - edge);
    if (at != bars.rbegin()) text += ';';
    text += std::to_string(margin);
    text += ' ';
    text += std::to_string(at->Width);
    text += ' ';
    text += at->Style;
    text += ' ';
    static constexpr char kHex[] = "0123456789abcdef";
    for (const unsigned shift : {0u, 8u, 16u}) {
      const unsigned byte = (at->Colour >> shift) & 0xFF;
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
    edge = std::max(edge, at->At) + at->Width;
  }
  const int32_t rest = std::max(0, InchesToPixels(StandsIn(import, node, drawn)) - edge);
  text += "\" rest=\"" + std::to_string(rest) + "\"";
  return text;
}

// Whether the block's text is aligned left by the block or the blocks around it.
bool AlignedLeft(HTMLImport_Info* import, HTMLNode_Info* node) {
  const char* align = AttributeText(node, "align");
  if (align == nullptr) align = Own(import, node, CSSProperty::TextAlign);
  if (align != nullptr) return plat::EqualNoCase(Trimmed(align), "left");
  const char* inherited = ClimbedStyle(import, node, CSSProperty::TextAlign);
  return inherited != nullptr && plat::EqualNoCase(Trimmed(inherited), "left");
}

// The paragraph's HTML-attributes record, right after its reference, with the other attributes given.
void WriteParagraphAttributes(AlterContext_Info* walk, HTMLImport_Info* import, const std::string& other) {
  if (other.empty() || other.size() > 1024) return;
  std::vector<uint8_t> record(kHTMLAttributesFixedSize + other.size() + 1, 0);
  const size_t size = kHTMLAttributesFixedSize + other.size();
  plat::PutU16(record.data(), kSigHTMLAttributes);
  plat::PutU16(record.data() + 2, static_cast<uint16_t>(size));
  plat::PutU16(record.data() + kHTMLAttributesOtherLengthAt, static_cast<uint16_t>(other.size()));
  std::memcpy(record.data() + kHTMLAttributesFixedSize, other.data(), other.size());
  Append(walk, import, record.data(), kSigHTMLAttributes, static_cast<uint32_t>(size + (size & 1)));
}

// The rule record: its flags, width (percent or twips) and thickness (twips), in no colour of its own
// (the colour record right after it, when one is given, gives it one). A shaded rule is drawn as a
// browser's own hr, a hollow line; one without shading solid, in its colour.
void WriteRuleRecord(AlterContext_Info* walk, HTMLImport_Info* import, bool percent, uint16_t width,
                     uint16_t height, const ColorValue* colour, bool shaded = false) {
  uint8_t rule[kRuleRecordSize] = {};
  plat::PutU16(rule, kSigHRule);
  plat::PutU16(rule + 2, kRuleRecordSize);
  // The rule the editor draws by default: full width, 25 twips high, in no colour of its own; or
  // the sender's width and thickness.
  uint32_t flags = percent ? 13 : 13 & ~0x04u;
  if (shaded) flags &= ~0x08u;
  plat::PutU32(rule + 4, flags);
  plat::PutU16(rule + 8, width);
  plat::PutU16(rule + 10, height);
  plat::PutU16(rule + 12, 0xFFFF);
  plat::PutU16(rule + 14, 0xFFFF);
  Append(walk, import, rule, kSigHRule, sizeof rule);
  if (colour == nullptr || import->LastStatus != kRTOk) return;
  uint8_t record[kColorRecordSize] = {static_cast<uint8_t>(kSigColor), static_cast<uint8_t>(kColorRecordSize)};
  plat::PutU16(record + kColorValueAt, kColorRecordRGB);
  record[4] = static_cast<uint8_t>(*colour & 0xFF);
  record[5] = static_cast<uint8_t>((*colour >> 8) & 0xFF);
  record[6] = static_cast<uint8_t>((*colour >> 16) & 0xFF);
  Append(walk, import, record, kSigColor, sizeof record);
}

// The line a browser draws for an empty div from its own border: the pixels from its top line to
// its bottom line, and their colour. A div that holds nothing is as high as its borders and padding;
// its top and bottom borders are a line across it (Outlook's rule above a quoted header, a box of no
// height), the left and right ones draw nothing more.
struct BorderLine {
  long Pixels = 0;
  long Top = 0;           // ... of which the top border draws these
  ColorValue Colour = 0;  // black, as a border of no colour takes the text's
  const char* Style = nullptr;  // a style of kKeptLineStyles; null: solid (as a rule draws any other)
};

// The border styles a rule record cannot say, which its HTML-attributes record keeps.
constexpr const char* kKeptLineStyles[] = {"dashed", "dotted", "double", "groove", "ridge", "inset", "outset"};
constexpr size_t kAttributesStyleLengthAt = 8;  // the length word of an HTML-attributes record's style text

// The properties of the top and the bottom side of a border.
struct BorderSide {
  CSSProperty Style;
  CSSProperty Width;
  CSSProperty Colour;
};
constexpr BorderSide kTopSide{CSSProperty::BorderTopStyle, CSSProperty::BorderTopWidth, CSSProperty::BorderTopColor};
constexpr BorderSide kBottomSide{CSSProperty::BorderBottomStyle, CSSProperty::BorderBottomWidth,
                                 CSSProperty::BorderBottomColor};

// The kept style of the line, or null for a solid one.
const char* KeptLineStyle(HTMLImport_Info* import, HTMLNode_Info* node, const BorderSide& side) {
  const char* style = Own(import, node, side.Style);
  if (style == nullptr) return nullptr;
  const std::string_view shown = Trimmed(style);
  for (const char* kept : kKeptLineStyles)
    if (plat::EqualNoCase(shown, kept)) return kept;
  return nullptr;
}

// The pixels a side of the node's own border draws: none unless its style draws one; a width
// keyword as a browser draws it, a length in whole pixels and at least one.
long SidePixels(HTMLImport_Info* import, HTMLNode_Info* node, const BorderSide& side) {
  const char* style = Own(import, node, side.Style);
  if (style == nullptr) return 0;
  const std::string_view shown = Trimmed(style);
  if (shown.empty() || plat::EqualNoCase(shown, "none") || plat::EqualNoCase(shown, "hidden")) return 0;
  const char* width = Own(import, node, side.Width);
  const std::string_view given = width != nullptr ? Trimmed(width) : std::string_view("medium");
  static constexpr std::pair<std::string_view, long> kKeywords[] = {{"thin", 1}, {"medium", 3}, {"thick", 5}};
  for (const auto& [keyword, pixels] : kKeywords)
    if (plat::EqualNoCase(given, keyword)) return pixels;
  std::string text(given);
  if (!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos) text += "px";
  if (std::strtod(text.c_str(), nullptr) <= 0) return 0;
  return std::clamp(static_cast<long>(CSSLengthToPixels(import, text.c_str(), 0)), 1L, 100L);
}

// Whether the node is an empty div that its style attribute names a border for.
bool StyleNamesBorder(const HTMLNode_Info* node) {
  if (!Named(node, "div") || node->firstChild != nullptr) return false;
  const HTMLAttr_Info* style = FindAttribute(node, "style");
  return style != nullptr && style->value != nullptr && ContainsTextNoCase(style->value, "border");
}

// Whether the node is an empty div of a class whose own border (by its style or the page's rules)
// draws its top or bottom: the sides of a box of no height draw nothing.
bool ClassDrawsBorder(HTMLImport_Info* import, HTMLNode_Info* node) {
  if (!Named(node, "div") || node->firstChild != nullptr || FindAttribute(node, "class") == nullptr) return false;
  return SidePixels(import, node, kTopSide) > 0 || SidePixels(import, node, kBottomSide) > 0;
}

// Whether the node is an empty div that the parser kept for its border: one its style attribute
// names, or one of a class the page's rules give it.
bool KeptForItsBorder(HTMLImport_Info* import, HTMLNode_Info* node) {
  return StyleNamesBorder(node) || ClassDrawsBorder(import, node);
}

// Whether an empty div's own border draws a line across it, and which. A box with room between its
// top and bottom lines (a height, a padding) draws two lines and is no rule.
bool EmptyDivLine(HTMLImport_Info* import, HTMLNode_Info* node, BorderLine* line) {
  if (!Named(node, "div") || node->firstChild != nullptr) return false;
  const long top = SidePixels(import, node, kTopSide);
  const long bottom = SidePixels(import, node, kBottomSide);
  if (top == 0 && bottom == 0) return false;
  if (top > 0 && bottom > 0) {
    for (const CSSProperty room : {CSSProperty::Height, CSSProperty::PaddingTop, CSSProperty::PaddingBottom}) {
      const char* value = Own(import, node, room);
      if (value != nullptr && CSSLengthToPixels(import, value, 0) > 0) return false;
    }
  }
  line->Pixels = std::min(top + bottom, 100L);
  line->Top = std::min(top, line->Pixels);
  const BorderSide& drawn = top > 0 ? kTopSide : kBottomSide;
  line->Style = KeptLineStyle(import, node, drawn);
  const char* colour = Own(import, node, drawn.Colour);
  uint16_t index = 0;
  ColorValue value = 0;
  if (colour != nullptr && ParseColorName(colour, &index, &value) == kRTOk) line->Colour = value;
  return true;
}

// The rule of an empty div's line, with its colour; a style a rule record has no field for is kept in
// the rule's HTML-attributes record after them (style text "border-style: dashed; border-width: Tpx
// 0 Bpx"), which the HTML writer draws the rule with.
void WriteLineRule(AlterContext_Info* walk, HTMLImport_Info* import, const BorderLine& line) {
  WriteRuleRecord(walk, import, true, 100, static_cast<uint16_t>(line.Pixels * kTwipsPerPixel), &line.Colour);
  if (line.Style == nullptr || import->LastStatus != kRTOk) return;
  char style[96];
  const int length = std::snprintf(style, sizeof style, "border-style: %s; border-width: %ldpx 0 %ldpx", line.Style,
                                   line.Top, line.Pixels - line.Top);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof style) return;
  uint8_t record[kHTMLAttributesFixedSize + sizeof style + 1] = {};
  const size_t size = kHTMLAttributesFixedSize + static_cast<size_t>(length);
  plat::PutU16(record, kSigHTMLAttributes);
  plat::PutU16(record + 2, static_cast<uint16_t>(size + (size & 1)));
  plat::PutU16(record + kAttributesStyleLengthAt, static_cast<uint16_t>(length));
  std::memcpy(record + kHTMLAttributesFixedSize, style, static_cast<size_t>(length));
  Append(walk, import, record, kSigHTMLAttributes, static_cast<uint32_t>(size + (size & 1)));
}

}  // namespace

bool UndrawnEmptyClassDiv(HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import == nullptr || !Named(node, "div") || node->firstChild != nullptr || FindAttribute(node, "class") == nullptr)
    return false;
  // Kept for something else as well: as before.
  if (StyleNamesBorder(node) || FindAttribute(node, "id") != nullptr || FindAttribute(node, "name") != nullptr)
    return false;
  return !ClassDrawsBorder(import, node);
}

bool OpenEmptyBorderedDivInList(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr || import->ListLevel == 0 || !KeptForItsBorder(import, node))
    return false;
  BorderLine line;
  if (EmptyDivLine(import, node, &line)) {
    WriteEmptyRun(import, ImportTextTemplate(walk));
    WriteLineRule(walk, import, line);
    WriteEmptyRun(import, ImportTextTemplate(walk));
  }
  return true;
}

void OpenBlockDirection(HTMLImport_Info* import, HTMLNode_Info* node) {
  import->RightToLeft = 0;
  const char* dir = AttributeText(node, "dir");
  if (dir == nullptr) dir = Own(import, node, CSSProperty::Direction);
  if (dir != nullptr) {
    if (plat::TextEqualNoCase(dir, "rtl")) import->RightToLeft = 1;
    return;
  }
  // The direction is inherited: a paragraph in a right-to-left block runs right to left.
  const char* inherited = node->parent != nullptr ? ClimbedStyle(import, node->parent, CSSProperty::Direction) : nullptr;
  if (inherited != nullptr && plat::EqualNoCase(Trimmed(inherited), "rtl")) import->RightToLeft = 1;
}

// The margins a block's paragraph keeps where its definition's spacing cannot say them: a paragraph's
// in a cell, a block's at the top of the page or at a cell's edge in a page in standards mode.
namespace {
std::string EdgeSpaceText(HTMLImport_Info* import, HTMLNode_Info* node) {
  return Named(node, "p") && IsCell(node->parent) ? CellParagraphSpaceText(import, node)
                                                  : EdgeBlockSpaceText(import, node);
}
}  // namespace

void OpenBlockParagraph(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, bool sectionTitle) {
  if (sectionTitle) return;
  // An empty div that the parser kept for its border: the line its border draws is a rule at full
  // width, of the border's thickness and colour, in the paragraph of its own a block has (an empty
  // bordered paragraph would be an empty line inside a border); one that draws no line draws nothing.
  BorderLine line;
  const bool emptyDiv = KeptForItsBorder(import, node);
  const bool drawsLine = emptyDiv && EmptyDivLine(import, node, &line);
  const auto writeLine = [&] {
    if (!drawsLine) return;
    WriteLineRule(walk, import, line);
    WriteEmptyRun(import, ImportTextTemplate(walk));
  };
  if (node->firstChild == nullptr && FirstChildOf(node, "body")) {
    if (drawsLine) WriteEmptyRun(import, ImportTextTemplate(walk));
    writeLine();
    return;
  }
  // A definition list holds its terms and descriptions, each a paragraph of its own: one of the
  // list's own before them would be an empty line.
  if (Named(node, "dl")) return;
  const bool divOrP = Named(node, "div") || Named(node, "p");
  // Word's normal paragraph has its own spacing: asked once for the steps below.
  const bool msoNormal = IsMsoNormal(node);
  // In a page in standards mode a paragraph that begins a cell keeps the margins a browser draws there:
  // it needs a paragraph of its own to hold them (the innermost block at the cell's top writes it).
  // (Not where it goes on in a div's paragraph that says the margins passing through it.)
  HTMLNode_Info* holder = node->parent;
  const bool inSpacedDiv = IsElement(holder) && (Named(holder, "div") || Named(holder, "center")) && Bare(holder) &&
                           ParagraphGoesOnInBlock(holder) && !DivParagraphSpaceText(import, holder, false).empty();
  // (In quirks mode only a margin the sender's style gives stands there.)
  const bool keepsCellEdge = Named(node, "p") && import->TableLevel > 0 && !msoNormal && !inSpacedDiv &&
                             !EdgeSpaceText(import, node).empty();
  if (divOrP && Bare(node) && FirstChildOf(node, "div", "p", "center") && !keepsCellEdge) return;
  // The quote's own paragraph, with its border, holds its first block: one of the block's own would
  // leave the quote's empty before it, an empty bordered line.
  if (divOrP && BareButLeftToRight(node) && FirstChildOf(node, "blockquote")) return;
  if (import->OfficeHTML != 0 && Named(node, "p") && FirstChildOf(node, "div")) return;
  if (divOrP && FirstChildOf(node, "td", "th") && BareOfStyle(import, node) && !keepsCellEdge) return;

  char border[kBorderTextSize] = {};
  CalcBorderSetFromHTML(import, node, border, sizeof border, 1);
  // The empty div's border is its rule: no border record stands its paragraph in.
  if (emptyDiv) border[0] = '\0';
  char local[kLocalPropertySize];
  size_t capacity = 0;
  char* properties = PropertyBuffer(import, local, &capacity);
  BuildParagraphProperties(import, node, properties, capacity, DrawnLeft(import, border));
  KeepLineHeightOwn(walk, import, node, properties, capacity);
  uint8_t definition[kWalkPABImageSize] = {};
  const uint16_t length = MakeNewDefinition(walk, import, properties, definition, true);
  const uint16_t id = plat::GetU16(definition + kPABIdOffset);

  BorderInnerSpace inner;
  uint16_t removedID = 0;
  if (import->TableLevel > 0 && import->InsertionPoint != nullptr && FirstChildOf(node, "td", "th")) {
    CDRecordNode* found = BackFromInsertion(import, [](const CDRecordNode* n) {
      return IsCellRecord(n) || n->Signature == kSigPABDefinition || IsRun(n);
    });
    removedID = RemoveCellDefinition(import, found);
  }
  if (FirstInBody(node)) {
    import->ContinueFirstParagraph = 1;
  } else if (import->InsertionPoint == nullptr || import->InsertionPoint->Signature != kSigParagraph) {
    WriteParagraphRecord(walk, import);
  }
  SetImportReference(walk, id);
  if (import->TableLevel > 0) FillCellRightMargin(import, definition);
  WriteDefinitionAsCurrent(walk, import, definition, length);
  WriteReference(walk, import, id);
  if (removedID != 0) RenameCellReferences(import, removedID, id);
  // No memory for the paragraph's other attributes (the bars of the blocks further out, its margins)
  // fails the import as a whole, as elsewhere: no page without them.
  {
    std::string other = border[0] != '\0' ? OuterBarsText(import, node, DrawnLeft(import, border)) : std::string();
    if (DrawsBorderRecord(border)) inner = BorderPaddingOf(import, node);
    // Left alignment is no default in a right-to-left paragraph (that aligns right): it is said.
    if (import->RightToLeft != 0 && AlignedLeft(import, node)) other += other.empty() ? "align=\"left\"" : " align=\"left\"";
    // A paragraph in a cell has no spacing in its definition: its margin after the cell's content
    // before it is kept here.
    // A div's definition says no spacing: the margin of a paragraph inside that goes on in the div's
    // paragraph (a bare one first in it, which writes none of its own) is kept here. One record says
    // both ends: the first space the writer finds is the one it draws.
    // So does a div's that its style gives margins above or below.
    // Padding: a div's without a border stands in its margins; one inside a border keeps the first
    // block's top margin inside it, and says what stands outside.
    std::string space = msoNormal ? std::string() : PaddedDivSpaceText(import, node);
    if (space.empty() && (Named(node, "div") || Named(node, "center")) &&
        (ParagraphGoesOnInBlock(node) || (!msoNormal && GivesOwnMargin(import, node))))
      space = DivParagraphSpaceText(import, node, HoldsOneParagraph(import, node));
    // A block at the top of the page or of a cell keeps the margins a browser draws there (in quirks
    // mode those the sender's style gives).
    if (space.empty()) space = inner.Space;
    if (space.empty() && !msoNormal) space = EdgeSpaceText(import, node);
    if (space.empty() && (Named(node, "div") || Named(node, "p")) && !msoNormal)
      space = BlockAfterPaddedDivSpaceText(import, node);
    // A block right after a div that holds blocks says the div's own bottom margin above it.
    if (space.empty() && (Named(node, "div") || Named(node, "p")) && !msoNormal)
      space = BlockAfterDivSpaceText(import, node);
    // A div without margins of its own has the spacing of the definition it goes on from (a
    // paragraph's before it, an outer div's): where that is not the margin that meets its top, and
    // none below it, the margins are said.
    if (space.empty() && (Named(node, "div") || Named(node, "center")) && !msoNormal)
      space = PlainDivSpaceText(import, node, plat::GetU16(definition + kPABSpacingBeforeOffset),
                                plat::GetU16(definition + kPABSpacingAfterOffset));
    // A p or a quote between the page's blocks says the margins its definition's spacing does not.
    if (space.empty() && (!msoNormal || MsoNormalAfterList(import, node)))
      space = PageBlockSpaceText(import, node, plat::GetU16(definition + kPABSpacingBeforeOffset),
                                 plat::GetU16(definition + kPABSpacingAfterOffset));
    if (!space.empty()) other += other.empty() ? space : " " + space;
    if (const std::string lineHeight = LineHeightText(import, node); !lineHeight.empty())
      other += other.empty() ? lineHeight : " " + lineHeight;
    WriteParagraphAttributes(walk, import, other);
  }
  WriteBorder(walk, import, border, inner);
  WriteEmptyRun(import, ImportTextTemplate(walk));
  import->ParagraphBytes = 0;
  if (emptyDiv) {
    writeLine();
    return;
  }
  // Mail and a file keep their no-break spaces: there an empty block is one, and a browser draws no
  // line for it. A text handed in reads them as blanks, so its empty p or div may be one.
  if (import->ReceivedMail == 0 && import->FileImport == 0 && (Named(node, "p") || Named(node, "div")) &&
      HoldsNoContent(node))
    MarkSenderLine(walk, import);
}

namespace {

// The alignment of the text around a block, for what follows its end: that of the nearest block
// holding it that gives one (a centre element centres), else its table cell's; left in a list or the
// body.
// The alignment the element itself decides for what its blocks hold (a center element, a block's or
// a cell's align or text-align), a stop (a cell that gives none, an item, the body: the left), or -1
// to ask its parent.
int32_t OwnAlignment(HTMLImport_Info* import, HTMLNode_Info* up) {
  if (Named(up, "li") || Named(up, "body")) return kJustifyLeft;
  if (Named(up, "center")) return kJustifyCenter;
  const bool cell = IsCell(up);
  if (!(cell || Named(up, "div") || Named(up, "p") || Named(up, "blockquote"))) return -1;
  const int32_t none = cell ? kJustifyLeft : -1;
  const HTMLAttr_Info* attribute = FindAttribute(up, "align");
  const char* value = attribute != nullptr ? (attribute->value != nullptr ? attribute->value : "")
                                           : ComputedText(import, up, CSSProperty::TextAlign);
  if (value == nullptr) return none;
  if (plat::TextEqualNoCase(value, "center")) return kJustifyCenter;
  if (plat::TextEqualNoCase(value, "right")) return kJustifyRight;
  if (plat::TextEqualNoCase(value, "justify")) return kJustifyFull;
  if (plat::TextEqualNoCase(value, "left")) return kJustifyLeft;
  return none;
}

// The alignment a block's paragraph after the node's close takes from the blocks around it: the
// nearest that decides one, up to the cell, item or body. Each element's answer (from it upward) is
// kept with its computed style, worked out from its parent's: nested blocks cost no climb each.
uint16_t AlignmentAround(HTMLImport_Info* import, HTMLNode_Info* node) {
  std::vector<std::pair<uintptr_t*, HTMLNode_Info*>> path;
  int32_t answer = kJustifyLeft;
  for (HTMLNode_Info* up = node->parent; up != nullptr; up = up->parent) {
    uintptr_t* memo = StyleMemoOf(import, up, StyleMemo::AlignmentFrom);
    if (memo != nullptr && *memo != 0) {
      answer = static_cast<int32_t>(*memo - 1);
      break;
    }
    const int32_t own = OwnAlignment(import, up);
    if (own >= 0) {
      answer = own;
      if (memo != nullptr) *memo = static_cast<uintptr_t>(own) + 1;
      break;
    }
    if (memo != nullptr) path.emplace_back(memo, up);
  }
  for (const auto& [memo, element] : path) {
    (void)element;
    *memo = static_cast<uintptr_t>(answer) + 1;
  }
  return static_cast<uint16_t>(answer);
}

}  // namespace

void CloseDiv(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr) return;
  LeaveSection(import, node);
  if (CloseItemBlock(walk, import, node)) return;
  plat::PutU16(ImportCurrentDefinition(walk) + kPABJustifyOffset, AlignmentAround(import, node));
  const HTMLNode_Info* next = node->nextSibling;
  const HTMLNode_Info* prev = node->prevSibling;
  if (next == nullptr || Named(next, "table") || (prev != nullptr && Named(prev, "table"))) return;
  if (import->OfficeHTML != 0 && Named(node->firstChild, "p")) return;
  if (HasBlockFlag(next) || (Named(next, "br") && HasBlockFlag(next->nextSibling))) return;
  // A term or description after another writes its own paragraph.
  if (Named(next, "dt") || Named(next, "dd")) return;
  WriteParagraphRecord(walk, import);
  // The text after a div that stands its lines in (its margin, padding or border at the left)
  // stands where the text around the div does, not at the div's indentation. (Not in a cell, whose
  // own definition says where its text stands.)
  char sides[kLocalPropertySize];
  const char* properties = nullptr;
  HTMLNode_Info* around = node->parent;
  // A definition list's last description stands in by its own margin, which its close leaves in force.
  HTMLNode_Info* last = Named(node, "dl") ? node->lastChild : nullptr;
  while (last != nullptr && !IsElement(last)) last = last->prevSibling;
  if (IsElement(around) && !IsCell(around) && !Named(around, "html") &&
      (BlockIndentation(import, node) != BlockIndentation(import, around) ||
       (IsElement(last) && BlockIndentation(import, last) != BlockIndentation(import, around)))) {
    PropertyText text(sides, sizeof sides);
    AddSideMargins(text, import, around, 0, ClimbedStyle(import, around, CSSProperty::TextIndent),
                   ClimbedStyle(import, around, CSSProperty::MarginRight));
    properties = sides;
  }
  uint8_t definition[kWalkPABImageSize] = {};
  const uint16_t length = MakeNewDefinition(walk, import, properties, definition, false);
  const uint16_t id = plat::GetU16(definition + kPABIdOffset);
  // The text after a block has no margins of its own (the current definition may be that of a
  // paragraph inside the block, spaced as a paragraph is): what stands above it is said below.
  plat::PutU16(definition + kPABSpacingBeforeOffset, kSpacingSingle);
  plat::PutU16(definition + kPABSpacingAfterOffset, kSpacingSingle);
  WriteDefinitionAsCurrent(walk, import, definition, length);
  SetImportReference(walk, id);
  WriteReference(walk, import, id);
  // The text after the div goes on in a definition of no spacing: the bottom margin of the div's last
  // paragraph, which passes out through the div, stands above it.
  if ((Named(node, "div") || Named(node, "center")) && !IsMsoNormal(node->lastChild)) {
    try {
      std::string space = AfterPaddedDivSpaceText(import, node);
      WriteParagraphAttributes(walk, import, space.empty() ? AfterDivSpaceText(import, node) : space);
    } catch (const std::bad_alloc&) {
      // Only the exact margin is lost: the text stands right below the div.
    }
  }
  // The text after a block starts in the list's default font, not the item's template.
  WriteEmptyRun(import, nullptr);
}

void CloseParagraph(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr) return;
  if (CloseItemBlock(walk, import, node)) return;
  SetImportReference(walk, import->BasePABID);
  const HTMLNode_Info* next = node->nextSibling;
  const HTMLNode_Info* prev = node->prevSibling;
  if (next == nullptr || Named(next, "table") || (prev != nullptr && Named(prev, "table")) || HasBlockFlag(next))
    return;
  if (FirstInBody(node)) {
    import->ContinueFirstParagraph = 1;
  } else {
    WriteParagraphRecord(walk, import);
  }
  if (uint16_t* tableID = LevelTablePABID(import); tableID != nullptr) {
    const RTStatus selected = SelectImportDefinition(walk, import, *tableID);
    std::memcpy(walk->currentPAB, walk->selectedPAB, kWalkPABImageSize);
    uint8_t* current = ImportCurrentDefinition(walk);
    SetImportReference(walk, *tableID);
    const uint16_t length = DefinitionLength(current);
    const bool longFirst = selected == kRTOk && length > kLongDefinition && length >= kExtendedFirstAt + 2 &&
                           plat::GetU16(current + kExtendedFirstAt) >= kTableMarginStep;
    const bool longLeft = length >= kExtendedLeftAt + 2 && plat::GetU16(current + kExtendedLeftAt) >= kTableMarginStep;
    if (longFirst || longLeft) {
      const uint16_t id = NextImportPABID(walk, import);
      for (const size_t at : {kExtendedLeftAt, kExtendedFirstAt}) {
        if (length < at + 2) continue;
        const uint16_t word = plat::GetU16(current + at);
        if (word >= kTableMarginStep) plat::PutU16(current + at, static_cast<uint16_t>(word - kTableMarginStep));
      }
      plat::PutU16(current + kPABIdOffset, id);
      uint8_t copy[kWalkPABImageSize];
      std::memcpy(copy, current, kWalkPABImageSize);
      WriteDefinitionAsCurrent(walk, import, copy, length);
      *tableID = id;
      SetImportReference(walk, id);
    }
  }
  // The text after it stands as the blocks around it, or its cell, align it. (Outside tables it goes
  // on in the base definition, whose alignment is what counts, not the paragraph's still in force.)
  const uint16_t around = AlignmentAround(import, node);
  if (around != kJustifyLeft && LevelTablePABID(import) == nullptr &&
      SelectImportDefinition(walk, import, import->BasePABID) == kRTOk)
    std::memcpy(walk->currentPAB, walk->selectedPAB, kWalkPABImageSize);
  if (around != kJustifyLeft && plat::GetU16(ImportCurrentDefinition(walk) + kPABJustifyOffset) != around) {
    uint8_t definition[kWalkPABImageSize] = {};
    const uint16_t length = MakeNewDefinition(walk, import, nullptr, definition, false);
    plat::PutU16(definition + kPABJustifyOffset, around);
    WriteDefinitionAsCurrent(walk, import, definition, length);
    SetImportReference(walk, plat::GetU16(definition + kPABIdOffset));
  }
  WriteReference(walk, import, ImportCurrentReference(walk));
  // The text after the paragraph goes on in a definition of no spacing: the paragraph's bottom
  // margin stands above it.
  if (!IsMsoNormal(node)) {
    try {
      WriteParagraphAttributes(walk, import, AfterItemBlockSpaceText(import, node));
    } catch (const std::bad_alloc&) {
      // Only the exact margin is lost: the text stands right below the paragraph.
    }
  }
  WriteEmptyRun(import, ImportTextTemplate(walk));
  import->ParagraphBytes = 0;
}

void CloseIndentedBlockquote(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr) return;
  // The quote's open moved only its left margin in, so its close moves only that back. A right
  // margin moved out as well would grow by a quote's indent with every quote of the page (from none,
  // the window's edge, to one left of the text, and round past 16 bits), and no paragraph after a
  // quote would ever be one the import shares with an earlier one.
  // The quote moved it in by its own margin (a browser's 40 pixels where it gives none) and padding:
  // what follows stands where the text around the quote does, to the twip.
  int32_t back = kQuoteIndentTwips;
  if (node->parent != nullptr) back = BlockIndentation(import, node) - BlockIndentation(import, node->parent);
  char digits[64];
  const std::string_view inches = MarginInchesText(std::max(back, 0) / 1440.0, digits);
  char shift[96];
  std::snprintf(shift, sizeof shift, "ShiftLeftOffset='-%.*s'", static_cast<int>(inches.size()), inches.data());
  uint8_t definition[kWalkPABImageSize] = {};
  const uint16_t length = MakeNewDefinition(walk, import, shift, definition, false);
  const uint16_t id = plat::GetU16(definition + kPABIdOffset);
  if (FirstInBody(node)) {
    import->ContinueFirstParagraph = 1;
  } else {
    WriteParagraphRecord(walk, import);
  }
  WriteDefinitionAsCurrent(walk, import, definition, length);
  SetImportReference(walk, id);
  WriteReference(walk, import, id);
  // The text after the quote has the spacing of the quote's last block: the margin that passes out
  // through the quote's bottom stands above it. (No memory for it fails the import as a whole: no
  // page without it.)
  WriteParagraphAttributes(walk, import, AfterQuoteSpaceText(import, node));
  WriteEmptyRun(import, ImportTextTemplate(walk));
  import->ParagraphBytes = 0;
}

// ---- Headings ---------------------------------------------------------------------------------------

namespace {

// Gives a definition record of the pending list the changes of a property string, in place (its node
// grows to the new length when it must).
void ChangeDefinitionInPlace(AlterContext_Info* walk, HTMLImport_Info* import, CDRecordNode* record,
                             const char* properties) {
  _CDPABDEFEXT definition;
  if (ReadPABDefinition(record->Data, record->Length, &definition) != kRTOk) return;
  (void)ParseParagraphString(walk->session, properties, "", &walk->pabChanges);
  const uint16_t length = ApplyParagraphChanges(definition, walk->pabChanges, kRelativeChanges, 1);
  uint8_t image[kWalkPABImageSize] = {};
  if (WritePABDefinition(definition, image, sizeof image) != kRTOk) return;
  AdjustDefinitionForTable(import, image, length);
  if (length > record->Length || (record->Flags & kNodeOwnsData) == 0) {
    auto* data = static_cast<uint8_t*>(plat::HeapAllocate(kWalkPABImageSize));
    if (data == nullptr) {
      import->LastStatus = kRTNoMemory;
      return;
    }
    if ((record->Flags & kNodeOwnsData) != 0) plat::HeapFree(record->Data);
    record->Data = data;
    record->Flags |= kNodeOwnsData;
  }
  std::memcpy(record->Data, image, length);
  record->Length = length;
}

// The definition's double spacing is what other readers show; the margins a browser gives the
// heading (in a table cell too) go with it for the HTML writer.
void WriteHeadingSpace(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (IsMsoNormal(node)) return;
  try {
    WriteParagraphAttributes(walk, import, HeadingSpaceText(import, node));
  } catch (const std::bad_alloc&) {
    // Only the exact margins are lost: the definition's spacing stands.
  }
}

}  // namespace

WalkStep OpenHeading(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t,
                     WalkFrame& frame) {
  if (walk == nullptr || import == nullptr || node == nullptr) return WalkStep::Continue;
  if (OpenItemBlock(walk, import, node)) {
    OpenHeadingFont(walk, import, node, frame);
    return WalkStep::Continue;
  }
  if (import->TableLevel > 0 && import->InsertionPoint != nullptr && FirstChildOf(node, "td", "th")) {
    CDRecordNode* found = BackFromInsertion(import, [](const CDRecordNode* n) {
      return IsCellRecord(n) || n->Signature == kSigPABDefinition || (IsRun(n) && n->Length > kTextRunFixedSize);
    });
    if (found != nullptr && IsRun(found)) {
      OpenHeadingFont(walk, import, node, frame);
      CDRecordNode* definition = found;
      while (definition != nullptr && !IsCellRecord(definition) && definition->Signature != kSigPABDefinition)
        definition = definition->Prev;
      if (definition != nullptr && definition->Signature == kSigPABDefinition) {
        ResetChangeSet(walk, import);
        walk->pabChanges.AddFlags = 0;
        char local[kLocalPropertySize];
        size_t capacity = 0;
        char* properties = PropertyBuffer(import, local, &capacity);
        BuildParagraphProperties(import, node, properties, capacity);
        if (properties[0] != '\0') ChangeDefinitionInPlace(walk, import, definition, properties);
      }
      return WalkStep::Continue;
    }
    const uint16_t removedID = RemoveCellDefinition(import, found);
    if (removedID != 0) {
      WriteParagraphRecord(walk, import);
      const uint16_t id = ImportCurrentReference(walk);
      WriteReference(walk, import, id);
      RenameCellReferences(import, removedID, id);
      WriteHeadingSpace(walk, import, node);
      OpenHeadingFont(walk, import, node, frame);
      WriteEmptyRun(import, ImportTextTemplate(walk));
      import->ParagraphBytes = 0;
      return WalkStep::Continue;
    }
  }
  WriteParagraphRecord(walk, import);
  // The heading's own definition: its alignment (align="center", text-align) and the space above it.
  frame.SavedReference = ImportCurrentReference(walk);
  char local[kLocalPropertySize];
  size_t capacity = 0;
  char* properties = PropertyBuffer(import, local, &capacity);
  BuildParagraphProperties(import, node, properties, capacity);
  KeepLineHeightOwn(walk, import, node, properties, capacity);
  uint8_t definition[kWalkPABImageSize] = {};
  const uint16_t length = MakeNewDefinition(walk, import, properties, definition, true);
  const uint16_t id = plat::GetU16(definition + kPABIdOffset);
  SetImportReference(walk, id);
  if (import->TableLevel > 0) FillCellRightMargin(import, definition);
  WriteDefinitionAsCurrent(walk, import, definition, length);
  WriteReference(walk, import, id);
  WriteHeadingSpace(walk, import, node);
  frame.StepFlags |= kHeadingOwnDefinition;
  OpenHeadingFont(walk, import, node, frame);
  WriteEmptyRun(import, ImportTextTemplate(walk));
  import->ParagraphBytes = 0;
  return WalkStep::Continue;
}

void CloseHeading(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame& frame) {
  if (walk == nullptr || import == nullptr || node == nullptr) return;
  CloseHeadingFont(walk, import, node, frame);
  if (CloseItemBlock(walk, import, node)) return;
  if ((frame.StepFlags & kHeadingOwnDefinition) != 0) {
    // What follows is written in the definition in force around the heading, not in the heading's.
    frame.StepFlags &= ~kHeadingOwnDefinition;
    if (SelectImportDefinition(walk, import, frame.SavedReference) == kRTOk) {
      std::memcpy(walk->currentPAB, walk->selectedPAB, kWalkPABImageSize);
      SetImportReference(walk, frame.SavedReference);
    }
  }
  const HTMLNode_Info* next = node->nextSibling;
  if (next == nullptr) return;
  for (const char* name : {"div", "p", "blockquote", "table", "center", "h1", "h2", "h3", "h4", "h5", "h6"})
    if (Named(next, name)) return;
  WriteParagraphBreak(walk, import);
}

// ---- Line breaks, rules, preformatted text, definition lists ----------------------------------------------

namespace {

// A break that ends the node's line: the node itself, or the last thing drawn inside an inline element
// (`<b>t<br></b>`), which ends the line the element's text stands on just as well.
constexpr int kBreakClimb = 32;
bool EndsWithBreak(HTMLImport_Info* import, const HTMLNode_Info* node) {
  for (int depth = 0; node != nullptr && depth < kBreakClimb; ++depth) {
    if (Named(node, "br")) return true;
    if (!IsElement(node) || node->tagDef == nullptr ||
        (node->tagDef->model & (ModelBlock | ModelLineBlock | ModelDefList)) != 0 || Named(node, "table") ||
        Named(node, "ul") || Named(node, "ol") || Named(node, "img") || Named(node, "hr"))
      return false;
    const HTMLNode_Info* last = node->lastChild;
    while (last != nullptr && (last->nodeType == kHTMLComment || IsBlankText(import, last))) last = last->prevSibling;
    node = last;
  }
  return false;
}

}  // namespace

WalkStep OpenBreak(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  if (walk == nullptr || import == nullptr || node == nullptr) return WalkStep::Continue;
  if (import->ParagraphBytes >= kLongParagraphBytes) {
    WriteParagraphBreak(walk, import);
    return WalkStep::Continue;
  }
  const HTMLNode_Info* parent = node->parent;
  const bool leadsBlock = node->prevSibling == nullptr &&
                          ((Named(parent, "span") && FirstChildOf(parent, "div")) || Named(parent, "div"));
  // A line break that begins its block before text draws an empty line above the text.
  const bool beforeText =
      leadsBlock && (DrawnAfter(import, node) || (Named(parent, "span") && DrawnAfter(import, parent)));
  // A break right after another, before a block: the line the other ended is followed by one of its
  // own, empty, which a browser draws (the break before a block otherwise draws none).
  const HTMLNode_Info* before = node->prevSibling;
  while (before != nullptr && (before->nodeType == kHTMLComment || IsBlankText(import, before)))
    before = before->prevSibling;
  if (!leadsBlock && EndsWithBreak(import, before) && HasBlockFlag(node->nextSibling)) {
    WriteLineBreak(walk, import);
    return WalkStep::Continue;
  }
  if ((leadsBlock && !beforeText) || HasBlockFlag(node->nextSibling)) {
    // The block that follows starts a paragraph of its own; the break only keeps a run in place.
    if (import->InsertionPoint != nullptr && !IsRun(import->InsertionPoint))
      WriteEmptyRun(import, ImportTextTemplate(walk));
    // Between two blocks the break is a line of its own, which a browser draws empty.
    const HTMLNode_Info* prev = node->prevSibling;
    if (!leadsBlock && (HasBlockFlag(prev) || Named(prev, "table")) && !ParagraphHoldsNothing(import))
      WriteParagraphBreak(walk, import);
    MarkSenderLine(walk, import);
    return WalkStep::Continue;
  }
  WriteLineBreak(walk, import);
  return WalkStep::Continue;
}

namespace {

// The rule's width and thickness as its sender gives them (the width and size attributes, or the
// width and height of its style): the width in percent (percent set) or twips, the height in twips;
// a value that gives none leaves the default.
struct RuleSize {
  bool Percent = true;
  uint16_t Width = 100;
  uint16_t Height = 25;
};

constexpr long kRuleMaxPixels = 4000;

// Whether the rule's own style sets a border of its top or bottom.
bool SetsRuleBorder(HTMLImport_Info* import, HTMLNode_Info* node) {
  using P = CSSProperty;
  for (const CSSProperty property : {P::Border, P::BorderStyle, P::BorderWidth, P::BorderTop, P::BorderBottom,
                                     P::BorderTopStyle, P::BorderTopWidth, P::BorderBottomStyle, P::BorderBottomWidth})
    if (Own(import, node, property) != nullptr) return true;
  return false;
}

RuleSize RuleSizeOf(HTMLImport_Info* import, HTMLNode_Info* node) {
  RuleSize size;
  const char* width = Own(import, node, CSSProperty::Width);
  if (width == nullptr) width = AttributeText(node, "width");
  if (width != nullptr) {
    const std::string_view w = Trimmed(width);
    char* end = nullptr;
    const std::string text(w);
    const double number = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && number > 0 && std::isfinite(number)) {
      if (w.find('%') != std::string_view::npos) {
        size.Width = static_cast<uint16_t>(std::clamp(std::lround(number), 1L, 100L));
      } else {
        const std::string withUnit = text.find_first_not_of("0123456789.") == std::string::npos ? text + "px" : text;
        const long pixels = std::clamp(static_cast<long>(CSSLengthToPixels(import, withUnit.c_str(), 0)), 0L, kRuleMaxPixels);
        if (pixels > 0) {
          size.Percent = false;
          size.Width = static_cast<uint16_t>(pixels * kTwipsPerPixel);
        }
      }
    }
  }
  const char* height = Own(import, node, CSSProperty::Height);
  // The size attribute is the height a browser draws, its two border lines of a pixel included; a
  // style's height is the room between them (the rule's own borders, when its style sets any, are
  // not counted).
  const long borders = height != nullptr && !SetsRuleBorder(import, node) ? 2 : 0;
  if (height == nullptr) height = AttributeText(node, "size");
  if (height != nullptr) {
    std::string text(Trimmed(height));
    if (!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos) text += "px";
    const long given = static_cast<long>(CSSLengthToPixels(import, text.c_str(), 0));
    const long pixels = std::clamp(given > 0 ? given + borders : 0L, 0L, 100L);
    if (pixels > 0) size.Height = static_cast<uint16_t>(pixels * kTwipsPerPixel);
  }
  return size;
}

// How a browser draws the rule: hollow (its own inset lines) unless the sender says otherwise, and
// in a colour of the sender's when one is given. A color attribute, a noshade one, or a style that
// takes its borders away (the newsletter's divider, drawn by its background alone) draw it solid; a
// style's colour is the colour of a hollow rule's lines.
struct RuleLook {
  bool Shaded = true;
  bool Coloured = false;
  ColorValue Colour = 0;
};

bool ColourOf(const char* text, ColorValue* value) {
  const std::string_view given = Trimmed(text);
  char colour[64];
  if (text == nullptr || given.empty() || given.size() >= sizeof colour) return false;
  std::memcpy(colour, given.data(), given.size());
  colour[given.size()] = '\0';
  uint16_t index = 0;
  return ParseColorName(colour, &index, value) == kRTOk;
}

RuleLook RuleLookOf(HTMLImport_Info* import, HTMLNode_Info* node) {
  RuleLook look;
  if (FindAttribute(node, "noshade") != nullptr) look.Shaded = false;
  const ParserText attribute(GetAttributeValue(node, "color"));
  if (ColourOf(attribute.get(), &look.Colour)) {
    look.Shaded = false;
    look.Coloured = true;
    return look;
  }
  // No border drawn: what shows is the rule's inside, in its background.
  if (SetsRuleBorder(import, node) && SidePixels(import, node, kTopSide) == 0 && SidePixels(import, node, kBottomSide) == 0) {
    if (ColourOf(Own(import, node, CSSProperty::BackgroundColor), &look.Colour)) {
      look.Shaded = false;
      look.Coloured = true;
      return look;
    }
  }
  // A noshade rule's lines are a browser's grey whatever the style's colour.
  if (look.Shaded) {
    look.Coloured = ColourOf(Own(import, node, CSSProperty::Color), &look.Colour);
  }
  return look;
}

// Where a rule narrower than its line stands: its align attribute, else the middle, as a browser
// draws it. Null for a rule that fills its line.
const char* RuleAlignment(HTMLNode_Info* node, const RuleSize& size) {
  if (size.Percent && size.Width >= 100) return nullptr;
  const ParserText align(GetAttributeValue(node, "align"));
  if (align != nullptr) {
    const std::string_view a = Trimmed(align.get());
    if (plat::EqualNoCase(a, "left")) return "left";
    if (plat::EqualNoCase(a, "right")) return "right";
  }
  return "center";
}

}  // namespace

WalkStep OpenRule(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  if (walk == nullptr || import == nullptr) return WalkStep::Continue;
  WriteEmptyRun(import, ImportTextTemplate(walk));
  const RuleSize size = node != nullptr ? RuleSizeOf(import, node) : RuleSize();
  const RuleLook look = node != nullptr ? RuleLookOf(import, node) : RuleLook();
  WriteRuleRecord(walk, import, size.Percent, size.Width, size.Height, look.Coloured ? &look.Colour : nullptr,
                  look.Shaded);
  // No rule record says where a narrow rule stands: its HTML-attributes record, right after it, does.
  if (const char* align = node != nullptr ? RuleAlignment(node, size) : nullptr) {
    try {
      WriteParagraphAttributes(walk, import, std::string("align=\"") + align + "\"");
    } catch (const std::bad_alloc&) {
      // The rule stands where its paragraph aligns it.
    }
  }
  WriteEmptyRun(import, ImportTextTemplate(walk));
  return WalkStep::Continue;
}

WalkStep OpenPre(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t) {
  if (walk == nullptr || import == nullptr) return WalkStep::Continue;
  import->InPre = 1;
  if (OpenItemBlock(walk, import, node)) return WalkStep::Continue;
  // In a quote or a block that stands in: a block of its own, standing in as a paragraph there does.
  if (StandsIn(import, node, 0) > 0)
    OpenBlockParagraph(walk, import, node, false);
  else
    WriteParagraphBreak(walk, import);
  return WalkStep::Continue;
}

void ClosePre(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (import == nullptr) return;
  import->InPre = 0;
  if (walk == nullptr || node == nullptr) return;
  if (CloseItemBlock(walk, import, node)) return;
  // Text that follows the preformatted block starts a line of its own, as a reader sees it; without a
  // break its first word runs into the block's last one. A block that follows writes its own break.
  const HTMLNode_Info* next = node->nextSibling;
  if (next == nullptr || HasBlockFlag(next)) return;
  for (const char* name : {"div", "p", "blockquote", "table", "center", "h1", "h2", "h3", "h4", "h5", "h6"})
    if (Named(next, name)) return;
  WriteParagraphBreak(walk, import);
}

