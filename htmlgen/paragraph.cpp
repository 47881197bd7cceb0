#include "htmlgen/paragraph.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "htmlgen/fontmarkup.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "htmlparser/xmltext.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "store/color.h"
#include "store/elemprops.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

constexpr size_t kColorRecordMinimum = kColorValueAt + 5;
constexpr size_t kCellFlagsOffset = 11;
constexpr uint8_t kCellFlagsPlainFirst = 0x04 | 0x08;
constexpr size_t kHideWhenIDOffset = 4;
constexpr size_t kHideWhenFormulaOffset = 14;
// Outer (margin) widths of a border record: top, left, bottom, right.
constexpr size_t kBorderOuterTop = 34, kBorderOuterLeft = 36, kBorderOuterBottom = 38, kBorderOuterRight = 40;
constexpr size_t kBorderRecordMinimum = 42;
constexpr size_t kBorderTextSize = 1024;
constexpr size_t kDeclarationsSize = 2048;

constexpr char kMarginZero[] = "margin-left: 0.00in;";
constexpr char kListStyleType[] = "list-style-type: ";

constexpr const char* kCellBarriers[] = {"</td>", "</th>", "</tr>", "</table>"};
// The blocks that draw the bars of the blocks around a paragraph are marked by this value on their
// entries, so that no other blockquote is closed for them.
constexpr uint16_t kBarBlockValue = 0xBA25;
constexpr size_t kMaxBars = 16;
constexpr char kBarBlockEnd[] = "</blockquote>";

uint16_t InnerSignature(const CDRecordNode* node) {
  if (node == nullptr || node->Data == nullptr || node->Length < kBeginEndWrappedAt + 2) return 0;
  return plat::GetU16(node->Data + kBeginEndWrappedAt);
}

bool IsTextSignature(CDRecordSignature s) { return s == kSigTextRun || s == kSigBidiTextRun; }

// The colour value of the colour record right after a text run, or null.
const uint8_t* ColorAfter(const CDRecordNode* run) {
  const CDRecordNode* after = run->Next;
  return after != nullptr && after->Signature == kSigColor && after->Data != nullptr &&
                 after->Length >= kColorRecordMinimum
             ? after->Data + kColorValueAt
             : nullptr;
}
bool IsCell(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigTableCell || node->Signature == kSigLayoutTableCell);
}
bool IsTableBegin(CDRecordSignature s) { return s == kSigTableBegin || s == kSigLayoutTableBegin; }
bool IsTableEnd(CDRecordSignature s) { return s == kSigTableEnd || s == kSigLayoutTableEnd; }

uint16_t ReferenceID(const CDRecordNode* reference) {
  if (reference->Data == nullptr || reference->Length < kPABReferenceIDAt + 2) return 0;
  return plat::GetU16(reference->Data + kPABReferenceIDAt);
}

bool ReadDefinition(const CDRecordNode* node, _CDPABDEFEXT* def) {
  if (node == nullptr || node->Signature != kSigPABDefinition || node->Data == nullptr) return false;
  return ReadPABDefinition(node->Data, node->Length, def) == kRTOk;
}

bool IsNumbered(const _CDPABDEFEXT& def) { return (def.Flags & kPABNumberedList) != 0; }

// The slot of PABDefinitionNodes that defines id for a reference: the latest definition before it.
uint16_t FindDefinitionIndex(const XMLGen_Info* ctx, const CDRecordNode* reference, uint16_t id) {
  return DefinitionSlotBefore(ctx, reference, id);
}

bool DefinitionAt(const XMLGen_Info* ctx, uint16_t index, _CDPABDEFEXT* def) {
  // A long body (a table of many cells, each with a definition of its own) has more definitions than
  // the context's slots: a paragraph past them reads its own through the look-ups, not the look of none.
  if (index == kPABIndexPastSlots)
    return ctx->CurrentPABReference != nullptr && DefinitionBeforeNode(ctx, ctx->CurrentPABReference, ctx->CurrentPABID, def);
  return index != 0 && index < kPABDefinitionSlots && ReadDefinition(ctx->PABDefinitionNodes[index], def);
}

// Evaluates a compiled hide-when formula on the item's note: a number (or the first number of a list)
// that is not 0 hides. Anything else, or a formula that cannot run, shows the paragraph.
bool HideWhenFormulaHides(const XMLGen_Info* ctx, const uint8_t* formula, size_t length) {
  plat::ComputeHandle compute = 0;
  if (plat::ComputeStart(formula, length, &compute) != plat::kOK) return false;
  const plat::NoteHandle note = ctx->Item != nullptr ? ctx->Item->NoteHandle : 0;
  plat::MemHandle result = plat::kNullHandle;
  uint32_t resultLength = 0;
  bool hides = false;
  if (plat::ComputeEvaluate(compute, note, &result, &resultLength) == plat::kOK) {
    const auto* value = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, result));
    if (value != nullptr) {
      const uint32_t size = plat::MemSize(plat::MemFamily::Block, result);
      const uint32_t available = resultLength < size ? resultLength : size;
      if (available >= 2 + 8 && plat::GetU16(value) == 0x0300) {
        hides = plat::GetF64(value + 2) != 0.0;
      } else if (available >= 2 + 4 + 8 && plat::GetU16(value) == 0x0301 && plat::GetU16(value + 2) >= 1) {
        hides = plat::GetF64(value + 6) != 0.0;
      }
      plat::MemUnlock(plat::MemFamily::Block, result);
    }
    plat::MemFree(plat::MemFamily::Block, result);
  }
  plat::ComputeStop(compute);
  return hides;
}

// The paragraph is hidden for this rendering: by its hide flags, or by its hide-when formula (the
// nearest hide-when record before the reference that names the reference's own id).
bool ParagraphHidden(const XMLGen_Info* ctx, const CDRecordNode* reference, uint16_t unmappedID,
                     const _CDPABDEFEXT& def) {
  const bool preview = (ctx->ContentFlags & ContentFlags::PreviewMode) != 0;
  const bool web = (ctx->ContentFlags & ContentFlags::WebMode) != 0;
  if (!preview && (def.Flags & kPABHideRead) != 0) return true;
  if (preview && (def.Flags & kPABHidePrint) != 0) return true;
  if (!web && (def.Flags & kPABHideNotes) != 0) return true;
  if (web && (def.Flags2 & kPAB2HideWeb) != 0) return true;
  if ((def.Flags & kPABHideIf) == 0) return false;
  for (const CDRecordNode* p = reference->Prev; p != nullptr; p = p->Prev) {
    if (p->Signature != kSigPABHide || p->Data == nullptr || p->Length < kHideWhenIDOffset + 2) continue;
    if (plat::GetU16(p->Data + kHideWhenIDOffset) != unmappedID) continue;
    if (p->Length <= kHideWhenFormulaOffset) return false;
    return HideWhenFormulaHides(ctx, p->Data + kHideWhenFormulaOffset, p->Length - kHideWhenFormulaOffset);
  }
  return false;
}

// Records that belong to a hidden paragraph's text and are left out with it.
bool IsHiddenContent(const CDRecordNode* node) {
  switch (node->Signature) {
    case kSigTextRun:
    case kSigBidiTextRun:
    case kSigTextEffect:
    case kSigBidiTextEffect:
    case kSigColor:
    case kSigParagraph:
    case kSigLargeParagraph:
      return true;
    case kSigBegin:
    case kSigEnd:
      return IsTextSignature(InnerSignature(node));
    default:
      return false;
  }
}

// Records passed over when looking back for what precedes a paragraph.
bool IsFiller(const CDRecordNode* node) {
  switch (node->Signature) {
    case kSigLargeParagraph:
    case kSigParagraph:
    case kSigPABDefinition:
    case kSigStyleName:
    case kSigPABFormRef:
      return true;
    default:
      return IsTextSignature(node->Signature) && node->Length <= kTextRunFixedSize;
  }
}

struct FillerWalk {
  const CDRecordNode* stop = nullptr;  // the first record that is not filler, or null
  bool paragraphPassed = false;
};

FillerWalk WalkBackOverFiller(const CDRecordNode* reference) {
  FillerWalk walk;
  const CDRecordNode* p = reference->Prev;
  for (; p != nullptr && IsFiller(p); p = p->Prev)
    if (p->Signature == kSigParagraph) walk.paragraphPassed = true;
  walk.stop = p;
  return walk;
}

bool AtReference(const FillerWalk& walk) { return walk.stop != nullptr && walk.stop->Signature == kSigPABReference; }

// Alignment is written unless the paragraph is the very first of the record list.
bool AlignmentApplies(const XMLGen_Info* ctx, const CDRecordNode* reference) {
  if (ctx->CurrentPABIndex == 0) return false;
  const CDRecordNode* before = reference->Prev;
  return before != nullptr && !(before->Signature == kSigPABDefinition && before->Prev == nullptr);
}

const char* AlignmentAttribute(uint16_t justification) {
  switch (justification) {
    case kJustifyRight: return " align='right'";
    case kJustifyCenter: return " align='center'";
    case kJustifyFull: return " align='justify'";
    default: return nullptr;
  }
}

// The justification the innermost open table cell's start tag gives its content (the table writer
// keeps it with the cell's end tag); kJustifyLeft outside a table.
uint16_t CellJustification(const XMLGen_Info* ctx) {
  for (const CloseTagNode_Info* e = ctx->OpenTags; e != nullptr; e = e->next)
    if (strcasecmp(e->closingTag, "</td>") == 0 || strcasecmp(e->closingTag, "</th>") == 0) return e->value;
  return kJustifyLeft;
}

const char* AlignedDivision(uint16_t justification) {
  switch (justification) {
    case kJustifyRight: return "<div align='right'>";
    case kJustifyCenter: return "<div align='center'>";
    case kJustifyFull: return "<div align='justify'>";
    default: return nullptr;
  }
}

// The type attribute of a list start tag, named by the "list-style-type: " value of a class text.
const char* ListTypeAttribute(const char* classText) {
  const char* at = FindNoCase(classText, kListStyleType);
  if (at == nullptr) return "";
  const std::string_view value(at + sizeof kListStyleType - 1);
  struct Type {
    std::string_view name;
    const char* attribute;
  };
  static constexpr Type kTypes[] = {
      {"decimal", " type=\"1\""},     {"upper-alpha", " type=\"A\""}, {"lower-alpha", " type=\"a\""},
      {"upper-roman", " type=\"I\""}, {"lower-roman", " type=\"i\""},
  };
  for (const Type& t : kTypes)
    if (value.substr(0, t.name.size()) == t.name) return t.attribute;
  return "";
}

// The value of one attribute in the other attributes of the HTML-attributes record right after an
// item's reference (where the import keeps what the sender gave an item: value="N" type="NAME"), or
// none.
std::optional<std::string_view> ItemAttribute(const CDRecordNode* reference, std::string_view key) {
  const CDRecordNode* record = reference->Next;
  if (record == nullptr || record->Signature != kSigHTMLAttributes || record->Data == nullptr ||
      record->Length < kHTMLAttributesFixedSize)
    return std::nullopt;
  size_t at = kHTMLAttributesFixedSize;
  for (size_t part = 0; part < 4; ++part) at += plat::GetU16(record->Data + 4 + 2 * part);
  const size_t length = plat::GetU16(record->Data + kHTMLAttributesOtherLengthAt);
  if (at + length > record->Length) return std::nullopt;
  std::string_view other(reinterpret_cast<const char*>(record->Data) + at, length);
  while (!other.empty()) {
    while (!other.empty() && other.front() == ' ') other.remove_prefix(1);
    const size_t equals = other.find('=');
    if (equals == std::string_view::npos) break;
    const std::string_view name = other.substr(0, equals);
    other.remove_prefix(equals + 1);
    std::string_view value = other;
    if (!other.empty() && (other.front() == '"' || other.front() == '\'')) {
      const char quote = other.front();
      const size_t close = other.find(quote, 1);
      value = other.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      other.remove_prefix(close == std::string_view::npos ? other.size() : close + 1);
    } else {
      const size_t blank = other.find(' ');
      value = other.substr(0, blank);
      other.remove_prefix(blank == std::string_view::npos ? other.size() : blank);
    }
    if (name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0) return value;
  }
  return std::nullopt;
}

// The number an item of a numbered list shows when its sender gave it (an imported <ol start>,
// <li value> or a reversed list's count). Only the digits are taken, so nothing of the record's text
// reaches the page as it is.
std::optional<unsigned> GivenItemNumber(const CDRecordNode* reference) {
  const std::optional<std::string_view> other = ItemAttribute(reference, "value");
  if (!other.has_value()) return std::nullopt;
  unsigned value = 0;
  size_t digits = 0;
  for (; digits < other->size() && (*other)[digits] >= '0' && (*other)[digits] <= '9'; ++digits) {
    if (digits == 9) return std::nullopt;
    value = value * 10 + static_cast<unsigned>((*other)[digits] - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// The margins the import kept for a block where its definition's spacing cannot say them (a
// heading's, a block's in a list item): space="TOP BOTTOM", pixels to a tenth, as CSS declarations
// after a blank; empty when the record says none or says it otherwise. Only digits and one point a
// number reach the page.
std::string SpaceDeclarations(const CDRecordNode* reference) {
  const std::optional<std::string_view> space = ItemAttribute(reference, "space");
  if (!space.has_value()) return {};
  const auto pixels = [](std::string_view word) {
    const size_t point = word.find('.');
    const std::string_view whole = word.substr(0, point);
    const std::string_view tenths = point == std::string_view::npos ? std::string_view() : word.substr(point + 1);
    const auto digits = [](std::string_view d) { return d.find_first_not_of("0123456789") == std::string_view::npos; };
    return !whole.empty() && whole.size() <= 4 && digits(whole) && digits(tenths) &&
           (point == std::string_view::npos || tenths.size() == 1);
  };
  const size_t blank = space->find(' ');
  if (blank == std::string_view::npos) return {};
  const std::string_view top = space->substr(0, blank);
  const std::string_view bottom = space->substr(blank + 1);
  if (!pixels(top) || !pixels(bottom)) return {};
  std::string out = " margin-top: ";
  out.append(top);
  out += "px; margin-bottom: ";
  out.append(bottom);
  out += "px;";
  return out;
}

// The line height the import kept for a block where its definition's spacing cannot say it:
// lineheight="N" (a factor of each text's size) or lineheight="Npx", as a CSS declaration after a
// blank; empty when the record says none or says it otherwise. Only digits, one point with at most two
// decimals and the unit reach the page.
std::string LineHeightDeclaration(const CDRecordNode* reference) {
  const std::optional<std::string_view> kept = ItemAttribute(reference, "lineheight");
  if (!kept.has_value()) return {};
  std::string_view number = *kept;
  const bool pixels = number.size() > 2 && number.substr(number.size() - 2) == "px";
  if (pixels) number.remove_suffix(2);
  const size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view decimals = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  const auto digits = [](std::string_view d) { return d.find_first_not_of("0123456789") == std::string_view::npos; };
  if (whole.empty() || whole.size() > 4 || !digits(whole) || !digits(decimals) || decimals.size() > 2 ||
      (point != std::string_view::npos && decimals.empty()))
    return {};
  std::string out = " line-height: ";
  out.append(number);
  if (pixels) out += "px";
  out += ";";
  return out;
}

// The mark an item shows of its own (another type than its list's, or none; the first item of a list
// says so with begins="list"), a name of
// kListItemMarks; null for an item that shows its list's.
const char* ItemOwnMark(const CDRecordNode* reference) {
  const std::optional<std::string_view> type = ItemAttribute(reference, "type");
  if (!type.has_value()) return nullptr;
  for (uint8_t i = 1; i < kListItemMarkCount; ++i)
    if (*type == kListItemMarks[i]) return kListItemMarks[i];
  return nullptr;
}

// The type attribute of HTML for a mark (where the page says it by attributes).
const char* MarkTypeAttribute(const char* mark) {
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {"disc", " type=\"disc\""},       {"circle", " type=\"circle\""},   {"square", " type=\"square\""},
      {"decimal", " type=\"1\""},       {"lower-alpha", " type=\"a\""},   {"upper-alpha", " type=\"A\""},
      {"lower-roman", " type=\"i\""},   {"upper-roman", " type=\"I\""}};
  for (const auto& [name, attribute] : kTypes)
    if (name == mark) return attribute;
  return "";
}

class ParagraphWriter {
 public:
  explicit ParagraphWriter(XMLGen_Info* ctx) : ctx_(ctx) {}

  RTStatus Reference(uint32_t* firstInCell);
  RTStatus TableBreak(uint32_t firstInCell);
  int TableHidden(CDRecordNode** record);

 private:
  // State
  void LookUpDefinition(const CDRecordNode* reference, uint16_t mappedID);
  bool HiddenByCurrentDefinition(const CDRecordNode* reference, uint16_t unmappedID);
  void SkipHidden(CDRecordNode* reference);
  bool KeepOpen(const CDRecordNode* reference) const;
  void CloseForNewParagraph(const CDRecordNode* reference, uint16_t unmappedID, uint16_t mappedID);
  uint32_t FirstInCell(const CDRecordNode* reference) const;

  // Lists
  CDRecordNode* ListDefinition(uint16_t unmappedID, uint16_t mappedID) const;
  void WriteListParagraph(const CDRecordNode* reference, CDRecordNode* list, uint16_t mappedID);
  void OpenListLevel(const CDRecordNode* reference, CDRecordNode* list, const _CDPABDEFEXT& def, uint16_t mappedID);
  bool CloseListLevel();
  void CloseEveryListLevel();
  bool CloseListLevelsInside(const CDRecordNode* reference, uint16_t unmappedID, bool afterTable);
  void CloseLayerListLevels(const CDRecordNode* reference, uint16_t unmappedID, uint16_t mappedID);
  bool StartsAnotherList(const CDRecordNode* reference, const _CDPABDEFEXT& def) const;
  void CloseLevelsFurtherIn(const _CDPABDEFEXT& listDef);
  bool ItemOpen() const;
  void SetItemOpen(bool open) {
    if (ctx_->ListDepth != 0 && ctx_->ListDepth <= kMaxListLevels) ctx_->ListItemOpen[ctx_->ListDepth] = open ? 1 : 0;
  }
  bool AfterTable(const CDRecordNode* reference) const;
  bool WritesItem(const CDRecordNode* reference) const;
  void WriteListItem(const CDRecordNode* reference, const _CDPABDEFEXT& def, uint16_t mappedID);
  void WriteEmptyListItem();
  bool OpensListInEmptyItem(const _CDPABDEFEXT& listDef, bool haveList) const;
  bool BeginsOpenItem(const CDRecordNode* reference, uint16_t mappedID, bool haveList) const;
  bool StaysInOpenList(const CDRecordNode* reference, const _CDPABDEFEXT& def, CDRecordNode* list);
  void WriteListSpacing(const _CDPABDEFEXT& def);
  void WriteItemAlignment(const _CDPABDEFEXT& def, const _CDPABDEFEXT& level);
  void WriteFontDeclarations(const CDRecordNode* reference);

  // Other paragraphs
  void WriteOtherParagraph(const CDRecordNode* reference, uint16_t mappedID, bool pageTop);
  struct Bars {
    std::vector<std::string> blocks;  // the start tag of the block that draws each, outermost first
    std::string text;                 // the record's bars text as it came
    unsigned rest = 0;
    size_t count = 0;
  };
  static bool ReadBars(const CDRecordNode* reference, Bars* bars);
  std::optional<int> MarginInItem(const CDRecordNode* reference, const _CDPABDEFEXT* found) const;
  void CloseBarBlocks();
  size_t OpenBarsKept(const Bars& bars);
  void OpenBarBlocks(const Bars& bars);
  bool LeftInAlignedCell(const CDRecordNode* reference) const;
  void BorderText(const CDRecordNode* border, char* out, size_t cap);
  void WriteSpacingAttributes(const CDRecordNode* border);
  void WriteAlignment(const CDRecordNode* reference);

  // Stack and output
  const char* Innermost(std::initializer_list<const char*> tags) const;
  bool IsInnermost(const char* tag, std::initializer_list<const char*> tags) const {
    const char* innermost = Innermost(tags);
    return innermost != nullptr && std::strcmp(innermost, tag) == 0;
  }
  bool CloseUpTo(const char* tag) { return CloseTags(ctx_, kMainTagStack, tag, 1, 1, 0, 0, 1) != 0; }
  void Push(const char* tag) {
    if (PushCloseTag(ctx_, kMainTagStack, tag) != kRTOk) Fail();
  }
  void Put(std::string_view text) {
    if (AppendOutput(ctx_, text.data(), text.size()) != kRTOk) Fail();
  }
  // A text with one "%u" (the only conversion the writer uses), put in one piece as snprintf would
  // make it; the number is written without a formatted print, which a list of many items pays often.
  void PutFormat(std::string_view format, unsigned value) {
    const size_t mark = format.find("%u");
    char text[64];
    if (mark == std::string_view::npos || format.size() + 8 > sizeof text) {
      const std::string copy(format);
      const int n = std::snprintf(text, sizeof text, copy.c_str(), value);
      if (n > 0) Put(std::string_view(text, std::min(static_cast<size_t>(n), sizeof text - 1)));
      return;
    }
    std::memcpy(text, format.data(), mark);
    char* at = std::to_chars(text + mark, text + sizeof text, value).ptr;
    const std::string_view rest = format.substr(mark + 2);
    std::memcpy(at, rest.data(), rest.size());
    Put(std::string_view(text, static_cast<size_t>(at - text) + rest.size()));
  }
  void PutAttributeText(const char* text);
  // Writes text at the cursor without moving it (a helper goes on from there).
  bool Place(std::string_view text);
  void MoveCursorToEnd() {
    const size_t room = static_cast<size_t>(ctx_->OutputBuffer + ctx_->OutputSize - ctx_->OutputCursor);
    ctx_->OutputCursor += strnlen(ctx_->OutputCursor, room);
  }
  size_t Used() const { return static_cast<size_t>(ctx_->OutputCursor - ctx_->OutputBuffer); }
  void CutBackTo(size_t used) {
    char* at = ctx_->OutputBuffer + used;
    std::memset(at, 0, static_cast<size_t>(ctx_->OutputCursor - at));
    ctx_->OutputCursor = at;
  }
  bool OutputEndsWith(std::string_view tail) const {
    return Used() >= tail.size() && std::string_view(ctx_->OutputCursor - tail.size(), tail.size()) == tail;
  }
  bool OutputEndsWithNoCase(std::string_view tail) const {
    return Used() >= tail.size() &&
           strncasecmp(ctx_->OutputCursor - tail.size(), tail.data(), tail.size()) == 0;
  }
  void Fail() { ctx_->OutputOverflow = 1; }
  void ClearCellEmpty() {
    if (ctx_->TableDepth <= kMaxTableLevels) ctx_->CellEmpty[ctx_->TableDepth] = 0;
  }
  std::string_view LineBreak() const { return ctx_->GenerationMode == kGenerationHTML ? "<br>" : "<br />"; }
  bool XHTML() const { return ctx_->GenerationMode != kGenerationHTML; }
  bool Flag(uint32_t word, uint32_t bit) const { return (word & bit) != 0; }
  bool StandardFontTags() const { return Flag(ctx_->OutputFlags, OutputFlags::StandardFontTags); }
  const char* BraceOpen() const { return ctx_->InlineBraceOpen != nullptr ? ctx_->InlineBraceOpen : ""; }
  const char* BraceClose() const { return ctx_->InlineBraceClose != nullptr ? ctx_->InlineBraceClose : ""; }
  const char* ClassText(uint16_t mappedID) const;
  RTStatus Status() const { return ctx_->OutputOverflow ? kRTNoMemory : kRTOk; }

  XMLGen_Info* ctx_;
};

// ---------------------------------------------------------------------------------------------
// The reference

RTStatus ParagraphWriter::Reference(uint32_t* firstInCell) {
  CDRecordNode* reference = ctx_->CurrentRecord;
  if (ctx_->LargeParagraphOpen) {
    ctx_->CurrentRecord = reference->Next;
    return Status();
  }
  ctx_->PendingLineBreak = 0;
  const uint16_t unmappedID = ReferenceID(reference);
  const uint16_t mappedID = MapPABID(ctx_, unmappedID);
  LookUpDefinition(reference, mappedID);

  if (HiddenByCurrentDefinition(reference, unmappedID)) {
    SkipHidden(reference);
    return Status();
  }

  if (!KeepOpen(reference))
    CloseForNewParagraph(reference, unmappedID, mappedID);
  else if (ctx_->LayerRunDepth != 0)
    CloseLayerListLevels(reference, unmappedID, mappedID);
  if (Flag(ctx_->OutputFlags, OutputFlags::ForceParagraphs)) CloseUpTo("</p>");

  const uint32_t first = FirstInCell(reference);
  if (firstInCell != nullptr) *firstInCell = first;
  const bool pageTop = ctx_->PageTopOpen != 0 && ctx_->TableDepth == 0;
  if (ctx_->TableDepth == 0) ctx_->PageTopOpen = 0;
  // The bar blocks stay open for a paragraph that is drawn with the same bars, the outer ones of them
  // for one that shares those: each block's bar is drawn once beside all the paragraphs it holds.
  if (ctx_->OpenBars[0] != '\0') {
    Bars bars;
    if (StandardFontTags() || ListDefinition(unmappedID, mappedID) != nullptr || first != 0 ||
        !ReadBars(reference, &bars))
      CloseBarBlocks();
    else
      (void)OpenBarsKept(bars);
  }

  if (CDRecordNode* list = ListDefinition(unmappedID, mappedID)) {
    WriteListParagraph(reference, list, mappedID);
  } else if (first == 0) {
    WriteOtherParagraph(reference, mappedID, pageTop);
  }

  ctx_->LastPABID = mappedID;
  ctx_->CurrentRecord = reference->Next;
  return Status();
}

void ParagraphWriter::LookUpDefinition(const CDRecordNode* reference, uint16_t mappedID) {
  ctx_->PreviousPABIndex = ctx_->CurrentPABIndex;
  ctx_->CurrentPABIndex = FindDefinitionIndex(ctx_, reference, mappedID);
  ctx_->CurrentPABReference = reference;
  ctx_->CurrentPABID = mappedID;
  _CDPABDEFEXT past;
  if (ctx_->CurrentPABIndex == 0 && ctx_->PABDefinitionCount >= kPABDefinitionSlots - 1 &&
      DefinitionBeforeNode(ctx_, reference, mappedID, &past))
    ctx_->CurrentPABIndex = kPABIndexPastSlots;
}

bool ParagraphWriter::HiddenByCurrentDefinition(const CDRecordNode* reference, uint16_t unmappedID) {
  if (!Flag(ctx_->StyleFlags, StyleFlags::RespectHiddenFormulas)) return false;
  _CDPABDEFEXT def;
  if (!DefinitionAt(ctx_, ctx_->CurrentPABIndex, &def)) return false;
  return ParagraphHidden(ctx_, reference, unmappedID, def);
}

// The hidden paragraph's text goes with it; what is not text (graphics, tables, links) still shows.
void ParagraphWriter::SkipHidden(CDRecordNode* reference) {
  CDRecordNode* node = reference->Next;
  while (node != nullptr && node->Signature != kSigPABReference && IsHiddenContent(node)) node = node->Next;
  ctx_->CurrentRecord = node;
}

bool ParagraphWriter::KeepOpen(const CDRecordNode* reference) const {
  bool keep = false;
  const uint16_t level = ctx_->TableDepth;
  if (Flag(ctx_->StyleFlags, StyleFlags::TabbedTablesInCSS) && level <= kMaxTableLevels && ctx_->TabbedTable[level] &&
      FindOpenTagValue(ctx_, kMainTagStack, "</div>", 0) != 0 && IsTagOpen(ctx_, kMainTagStack, "</td>", 0)) {
    // The first column of a tabbed table holds the tab's division, which its paragraphs share.
    for (const CDRecordNode* p = reference->Prev; p != nullptr; p = p->Prev) {
      if (p->Signature == kSigPABReference) break;
      if (IsCell(p)) {
        keep = p->Data != nullptr && p->Length > kTableCellColumnAt && p->Data[kTableCellColumnAt] == 0;
        break;
      }
    }
  }
  if (ctx_->LayerRunDepth != 0) {
    for (const CDRecordNode* p = reference->Prev; p != nullptr; p = p->Prev) {
      const CDRecordSignature s = p->Signature;
      if (s == kSigPABReference || IsTableEnd(s) || s == kSigBoxSize || s == kSigPositioning ||
          s == kSigLayer) {
        if (s != kSigLayer) keep = true;
        break;
      }
    }
  }
  if (Flag(ctx_->StyleFlags, StyleFlags::SectionsInCSS) && FindOpenTagValue(ctx_, kMainTagStack, "</div>", 0) != 0)
    keep = true;
  return keep;
}

void ParagraphWriter::CloseForNewParagraph(const CDRecordNode* reference, uint16_t unmappedID, uint16_t mappedID) {
  bool afterDivision = false;
  if (IsInnermost("</div>", {"</div>", "</p>", "</ol>", "</ul>"})) {
    afterDivision = true;
    const FillerWalk walk = WalkBackOverFiller(reference);
    CloseUpTo("</div>");
    static constexpr std::string_view kEmptyDivision = "<div></div>";
    if (!walk.paragraphPassed && std::string_view(ctx_->OutputBuffer, Used()) == kEmptyDivision) CutBackTo(0);
    // A division in a list is a paragraph that goes on in an item: what follows it ends the list
    // levels it is no item or paragraph of, as after any paragraph of the list.
    if (Innermost({"</ol>", "</ul>"}) == nullptr || IsInnermost("</div>", {"</div>", "</ol>", "</ul>"})) return;
  }
  if (Flag(ctx_->MarkupFlags, MarkupFlags::UsePTags) &&
      IsInnermost("</p>", {"</p>", "</div>", "</ol>", "</ul>"})) {
    const FillerWalk walk = WalkBackOverFiller(reference);
    if (AtReference(walk) && walk.paragraphPassed) {
      Put(LineBreak());
      ClearCellEmpty();
    }
    CloseUpTo("</p>");
    return;
  }
  const char* innermostList = Innermost({"</ol>", "</ul>"});
  if (innermostList == nullptr) return;
  CDRecordNode* list = ListDefinition(unmappedID, mappedID);
  _CDPABDEFEXT listDef;
  const bool haveList = ReadDefinition(list, &listDef);
  // A paragraph that says it is the open item's goes on in it (a description or a quote in an item).
  const bool itemParagraph = !haveList && ItemAttribute(reference, "in") == std::optional<std::string_view>("item");
  // (An empty division before the paragraph was no item; nor is the item's own paragraph before a
  // table or picture of the same list that begins the item: it stays in that item, see WritesItem.)
  if (!afterDivision && !itemParagraph && AtReference(WalkBackOverFiller(reference)) &&
      !OpensListInEmptyItem(listDef, haveList) && !BeginsOpenItem(reference, mappedID, haveList))
    WriteEmptyListItem();
  if (ctx_->LastPABID == mappedID) return;
  if (haveList && StaysInOpenList(reference, listDef, list)) return;

  if (!haveList) {
    // A paragraph that is no list item ends the list: every level it has open in this cell, whatever
    // their kinds, or the paragraph stands inside the list (an item of the outer level holds it).
    // Only a paragraph right after a nested list or a table, on an open outer level's own
    // definition without its list marks (what the import writes for text that goes on in the item),
    // stays in that level's item: the levels inside it end. Elsewhere a plain paragraph may well say
    // what a list's definition says but for the marks, and it ends the list, a numbered one as a
    // bullet one also right after a table that ends its last item (a heading or text after the list).
    // The levels inside the one the paragraph continues end first: after a table that ends an item
    // of a nested numbered list, text on the outer item's definition goes on in the outer item.
    const bool afterTable = AfterTable(reference);
    if (CloseListLevelsInside(reference, unmappedID, afterTable)) return;
    if (itemParagraph) return;
    CloseEveryListLevel();
    return;
  }

  _CDPABDEFEXT inner;
  const bool haveInner = ctx_->ListDepth != 0 && ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &inner);
  if (std::strcmp(innermostList, "</ol>") == 0) {
    const bool sameNumberedLevel = haveInner && haveList && inner.FirstLineLeftMargin == listDef.FirstLineLeftMargin &&
                                   IsNumbered(inner) && IsNumbered(listDef);
    const bool deeper = haveInner && haveList && listDef.FirstLineLeftMargin > inner.FirstLineLeftMargin;
    // (Also right after a table: an item further out ends the nested level the table's item stood in.)
    if (sameNumberedLevel || deeper) return;
    if (CloseUpTo("</ol>") && ctx_->ListDepth != 0) PopListLevel(ctx_);
    if (haveList) CloseLevelsFurtherIn(listDef);
    return;
  }
  // A bullet list: the levels inside the new paragraph's margin end, down to the level the paragraph
  // returns to (the one of its own definition), which stays open for it.
  for (;;) {
    _CDPABDEFEXT level;
    if (ctx_->ListDepth != 0 && haveList && ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &level) &&
        (level.FirstLineLeftMargin < listDef.FirstLineLeftMargin || level.PABID == mappedID ||
         StaysInOpenList(reference, listDef, list)))
      break;
    if (!CloseUpTo("</ul>")) break;
    if (ctx_->ListDepth != 0) PopListLevel(ctx_);
    if (ctx_->ListDepth == 0 || !IsInnermost("</ul>", {"</ul>", "</ol>", "</td>", "</th>"})) break;
  }
  if (haveList) CloseLevelsFurtherIn(listDef);
}

// Every level of this cell further in than the list paragraph ends: the paragraph stands in a list
// further out, or beside it as a list of its own, which the levels between would hide.
void ParagraphWriter::CloseLevelsFurtherIn(const _CDPABDEFEXT& listDef) {
  for (_CDPABDEFEXT level; ctx_->ListDepth != 0 && ctx_->ListDepth <= kMaxListLevels &&
                           ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &level) &&
                           level.FirstLineLeftMargin > listDef.FirstLineLeftMargin;) {
    const char* tag = Innermost({"</ol>", "</ul>", "</td>", "</th>"});
    if (tag == nullptr || (std::strcmp(tag, "</ol>") != 0 && std::strcmp(tag, "</ul>") != 0) || !CloseUpTo(tag)) break;
    PopListLevel(ctx_);
  }
}

uint32_t ParagraphWriter::FirstInCell(const CDRecordNode* reference) const {
  if (Flag(ctx_->OutputFlags, OutputFlags::ForceParagraphs)) return 0;
  const CDRecordNode* p = reference->Prev;
  if (p != nullptr && p->Signature == kSigPABDefinition && p->Prev != nullptr) p = p->Prev;
  if (p != nullptr && p->Signature == kSigParagraph) p = p->Prev;
  if (p != nullptr && p->Signature == kSigLargeParagraph) p = p->Prev;
  // Only a cell makes a first-in-cell paragraph, and only one whose element the table writer has
  // opened: the item's own first paragraph (the editor writes its definition between the paragraph
  // record and the reference) and a cell's paragraph with no cell element around it need their own
  // element, or their text runs into what stands before it.
  if (!IsCell(p)) return 0;
  if (!IsTagOpen(ctx_, kMainTagStack, "</td>", 0) && !IsTagOpen(ctx_, kMainTagStack, "</th>", 0)) return 0;
  // A first paragraph that keeps margins of its own (a browser draws a block's margins at a cell's
  // top in a page in standards mode) is a block of its own that carries them.
  if (!SpaceDeclarations(reference).empty() || !LineHeightDeclaration(reference).empty()) return 0;
  const bool cellFlags = p->Data != nullptr && p->Length > kCellFlagsOffset &&
                         (p->Data[kCellFlagsOffset] & kCellFlagsPlainFirst) != 0;
  return StandardFontTags() || IsCellParagraphPlain(ctx_, p) != 0 || cellFlags ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Lists

CDRecordNode* ParagraphWriter::ListDefinition(uint16_t unmappedID, uint16_t mappedID) const {
  if (CDRecordNode* numbered = FindNumberedListPAB(ctx_, unmappedID)) return numbered;
  return FindBulletListPAB(ctx_, mappedID);
}

void ParagraphWriter::WriteListParagraph(const CDRecordNode* reference, CDRecordNode* list, uint16_t mappedID) {
  _CDPABDEFEXT def;
  if (!ReadDefinition(list, &def)) return;

  // Another numbered list beside the open one is a list of its own, numbered from its start.
  if (StartsAnotherList(reference, def)) CloseListLevel();

  bool openLevel = false;
  _CDPABDEFEXT inner;
  const bool haveInner = ctx_->ListDepth != 0 && ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &inner);
  if ((ctx_->ListDepth == 0 || !haveInner || inner.PABID != mappedID) && !StaysInOpenList(reference, def, list)) {
    // Returning into a list that is open already, or opening a new one. The item open at the
    // innermost level stays open only for a deeper list, which goes inside it.
    bool back = true;
    if (ctx_->ListDepth != 0 && haveInner) {
      back = def.FirstLineLeftMargin < inner.FirstLineLeftMargin ||
             (def.FirstLineLeftMargin == inner.FirstLineLeftMargin && IsNumbered(def) && IsNumbered(inner));
    }
    const bool sameNumberedLevel = haveInner && inner.FirstLineLeftMargin == def.FirstLineLeftMargin &&
                                   IsNumbered(inner) && IsNumbered(def);
    if (ctx_->ListDepth != 0 && !sameNumberedLevel) {
      uint16_t stop = 0;
      for (uint16_t d = ctx_->ListDepth; d >= 1; --d) {
        _CDPABDEFEXT level;
        if (!ReadDefinition(ctx_->ListLevels[d], &level)) continue;
        const bool sameMargin = level.FirstLineLeftMargin == def.FirstLineLeftMargin;
        if (level.PABID == mappedID || level.FirstLineLeftMargin < def.FirstLineLeftMargin ||
            (sameMargin && (!IsNumbered(level) || !IsNumbered(def)))) {
          stop = d;
          break;
        }
      }
      if (stop != 0) {
        bool progress = true;
        while (progress && ctx_->ListDepth > stop) progress = CloseListLevel();
        // A level at the paragraph's margin of the other kind is a list beside it, never around it:
        // it ends too, as it does when no deeper level was open; so does one of the same kind when
        // the item begins a list of its own there.
        _CDPABDEFEXT level;
        const auto besideAtMargin = [&](const _CDPABDEFEXT& open) {
          return open.FirstLineLeftMargin == def.FirstLineLeftMargin &&
                 (IsNumbered(open) != IsNumbered(def) || ItemAttribute(reference, "begins").has_value());
        };
        if (progress && ctx_->ListDepth == stop && ReadDefinition(ctx_->ListLevels[stop], &level) &&
            level.PABID != mappedID && !StaysInOpenList(reference, def, list) && (back || besideAtMargin(level))) {
          back = false;
          CloseListLevel();
        }
      }
    }
    openLevel = ctx_->ListDepth == 0 || !back;
  }

  if (openLevel && ctx_->ListDepth < kMaxListLevels) {
    // A list holds only items: a deeper list goes inside the item open at the level above, and
    // where none is open, inside an item of its own that shows no bullet. A level above that stands
    // outside the current table cell holds the table, and the cell the new list alone.
    if (ctx_->ListDepth != 0 && Innermost({"</ol>", "</ul>"}) != nullptr && !ItemOpen()) {
      Put("<li style=\"list-style-type: none\">");
      Push("</li>");
      SetItemOpen(true);
    }
    OpenListLevel(reference, list, def, mappedID);
  } else if (WritesItem(reference)) {
    // The paragraph continues the innermost level (a level past the limit is written into it too).
    // A table or picture, which has no item of its own, stays in the item open before it.
    if (CloseUpTo("</li>")) SetItemOpen(false);
  }

  // (An item of a mark of its own does not tell where the list's next items come from: a level that
  // such an item opened keeps none, see StaysInOpenList.)
  if (ctx_->ListDepth != 0 && ctx_->ListDepth <= kMaxListLevels) {
    if (ItemOwnMark(reference) == nullptr)
      ctx_->ListLevelReferenceIDs[ctx_->ListDepth] = ReferenceID(reference);
    else if (openLevel)
      ctx_->ListLevelReferenceIDs[ctx_->ListDepth] = 0;
  }

  if (WritesItem(reference)) WriteListItem(reference, def, mappedID);
}

// Whether the paragraph comes right after a table: the page so far ends with one. Where the page has
// just gone out to its file (a long page, or a small output chunk, is written out as it grows) there is
// nothing left to look at, and the records tell instead: a table's end before the paragraph's own.
bool ParagraphWriter::AfterTable(const CDRecordNode* reference) const {
  if (Used() != 0) return OutputEndsWithNoCase("</table>");
  const FillerWalk walk = WalkBackOverFiller(reference);
  return walk.stop != nullptr && IsTableEnd(walk.stop->Signature);
}

// A list paragraph that holds a table or a picture first writes no item of its own. (The record of
// the other attributes the import keeps right after the reference, the margin above a table among
// them, is the paragraph's own, not what it holds.)
bool ParagraphWriter::WritesItem(const CDRecordNode* reference) const {
  const CDRecordNode* next = reference->Next;
  if (next != nullptr && next->Signature == kSigHTMLAttributes) next = next->Next;
  if (next == nullptr) return true;
  const CDRecordSignature s = next->Signature == kSigBegin ? InnerSignature(next) : next->Signature;
  return !(s == kSigPreTableBegin || IsTableBegin(s) || s == kSigGraphic);
}

// Two numbered lists side by side at one margin read, paragraph by paragraph, as one list that
// changes its definition. The import keeps them apart by their definitions: each list has its own,
// and a list never takes the definition of the paragraph before it (htmlimport/pabsharing.cpp), so
// the second list's first item names another id whose definition says the same as the one the first
// list's last item names. A list's paragraphs keep one id, or change to a definition that differs
// (other spacing, another number type); either way the list goes on. The ids are compared as the
// references name them, so that definitions merged for the style sheet ("ConsolidatePABIDS=") still
// tell the lists apart.
//
// A list of another number type beside the open one reads, paragraph by paragraph, as an item that
// changes its own type. Its first item carries the number it starts at (the import writes it for a
// list that follows another): an item that carries its number and changes the number type begins a
// list of its own.
bool ParagraphWriter::StartsAnotherList(const CDRecordNode* reference, const _CDPABDEFEXT& def) const {
  if (ctx_->ListDepth == 0 || ctx_->ListDepth > kMaxListLevels || !IsNumbered(def)) return false;
  _CDPABDEFEXT inner;
  if (!ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &inner) || !IsNumbered(inner) ||
      inner.FirstLineLeftMargin != def.FirstLineLeftMargin)
    return false;
  // An item of a mark of its own is an item of the open list, unless it says that it begins a list.
  if (ItemOwnMark(reference) != nullptr) return ItemAttribute(reference, "begins").has_value();
  const uint16_t id = ReferenceID(reference);
  const uint16_t last = ctx_->ListLevelReferenceIDs[ctx_->ListDepth];
  _CDPABDEFEXT before;
  if (last == 0 || last == id || !ReadDefinition(ListDefinition(last, MapPABID(ctx_, last)), &before)) return false;
  if ((before.Flags2 & kPAB2ListStyleBits) != (def.Flags2 & kPAB2ListStyleBits))
    return GivenItemNumber(reference).has_value();
  _CDPABDEFEXT same = def;
  same.PABID = before.PABID;
  return same == before;
}

// Whether an item of the innermost list is open, as the writer noted it: a list closed last was
// nested in an item that is still open. (The output is never read back for it: a piece of the page
// may just have gone out to its file.)
bool ParagraphWriter::ItemOpen() const {
  return ctx_->ListDepth != 0 && ctx_->ListDepth <= kMaxListLevels && ctx_->ListItemOpen[ctx_->ListDepth] != 0;
}

// Whether the paragraph continues the item of an open level, its definition that level's without
// the list marks, below a deeper level or after a table; the levels inside that one end. False, with
// nothing closed, for any other paragraph.
bool ParagraphWriter::CloseListLevelsInside(const CDRecordNode* reference, uint16_t unmappedID, bool afterTable) {
  _CDPABDEFEXT own;
  // (A definition past the slots of the item's definitions is found by the record index.)
  if (!DefinitionAt(ctx_, FindDefinitionIndex(ctx_, reference, unmappedID), &own) &&
      !DefinitionBeforeNode(ctx_, reference, unmappedID, &own))
    return false;
  if ((own.Flags & kPABListBits) != 0) return false;
  const uint16_t depth = ctx_->ListDepth > kMaxListLevels ? kMaxListLevels : ctx_->ListDepth;
  uint16_t continued = 0;
  for (uint16_t level = depth; level != 0 && continued == 0; --level) {
    _CDPABDEFEXT listed;
    if (!ReadDefinition(ctx_->ListLevels[level], &listed)) continue;
    listed.PABID = own.PABID;
    listed.Flags &= static_cast<uint16_t>(~kPABListBits);
    listed.Flags2 &= static_cast<uint16_t>(~kPAB2ListStyleBits);
    if (listed == own) continued = level;
  }
  if (continued == 0 || (continued == depth && !afterTable)) return false;
  while (ctx_->ListDepth > continued) {
    const char* tag = Innermost({"</ol>", "</ul>"});
    if (tag == nullptr || !CloseUpTo(tag)) break;
    PopListLevel(ctx_);
  }
  return true;
}

// Inside a layer the paragraphs stay open one in another, but a list still ends before a paragraph
// that is no item of it: the levels the layer opened end, unless the paragraph continues the item of
// one of them (a list paragraph finds its own level as it is written).
void ParagraphWriter::CloseLayerListLevels(const CDRecordNode* reference, uint16_t unmappedID, uint16_t mappedID) {
  if (ctx_->ListDepth <= ctx_->LayerListDepth || ListDefinition(unmappedID, mappedID) != nullptr) return;
  if (CloseListLevelsInside(reference, unmappedID, AfterTable(reference))) return;
  while (ctx_->ListDepth > ctx_->LayerListDepth) {
    const char* tag = Innermost({"</ol>", "</ul>"});
    if (tag == nullptr || !CloseUpTo(tag)) break;
    PopListLevel(ctx_);
  }
}

// Every list level open in the current table cell ends (the ones outside it are the cell's
// container's and stay).
void ParagraphWriter::CloseEveryListLevel() {
  while (const char* tag = Innermost({"</ol>", "</ul>"})) {
    if (!CloseUpTo(tag)) break;
    if (ctx_->ListDepth != 0) PopListLevel(ctx_);
  }
}

// The innermost level's list ends; false when nothing could be closed (it lies outside the current
// table cell), and the level then stays.
bool ParagraphWriter::CloseListLevel() {
  _CDPABDEFEXT level;
  const bool numbered = ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &level) && IsNumbered(level);
  if (!CloseUpTo(numbered ? "</ol>" : "</ul>")) return false;
  PopListLevel(ctx_);
  return true;
}

void ParagraphWriter::OpenListLevel(const CDRecordNode* reference, CDRecordNode* list, const _CDPABDEFEXT& def,
                                    uint16_t mappedID) {
  const bool numbered = IsNumbered(def);
  const char* classText = ClassText(mappedID);
  if (StandardFontTags()) {
    if (numbered) {
      Put("<ol");
      Put(ListTypeAttribute(classText));
      Put(">");
    } else {
      Put("<ul>");
    }
  } else {
    const bool inlineStyles = Flag(ctx_->StyleFlags, StyleFlags::MoveStylesInline);
    char start[64];
    const std::string_view brace = BraceOpen();
    std::memcpy(start, numbered ? "<ol style=\"" : "<ul style=\"", 11);
    const size_t braceLength = std::min(brace.size(), sizeof start - 12);
    std::memcpy(start + 11, brace.data(), braceLength);
    start[11 + braceLength] = '\0';
    if (Place(start)) {
      const char* before = ctx_->OutputCursor;
      OpenBulletList(ctx_, reference, inlineStyles ? classText : nullptr);
      const bool indented = ctx_->OutputCursor != before;
      MoveCursorToEnd();
      if (inlineStyles) {
        if (*classText != '\0' || ctx_->ListDepth != 0) Put(classText);
      } else if (!indented) {
        Put("margin-left: 0.0in; padding-left: 0.25in; ");
      }
      Put(BraceClose());
      Put("\"");
      if (!inlineStyles) PutFormat(" class=\"pabid%u\"", mappedID);
      Put(">");
    }
  }
  if (PushListLevel(ctx_, list) != kRTOk) return;
  Push(numbered ? "</ol>" : "</ul>");
}

void ParagraphWriter::WriteListItem(const CDRecordNode* reference, const _CDPABDEFEXT& def, uint16_t mappedID) {
  Put("<li");
  if (IsNumbered(def)) {
    if (const std::optional<unsigned> number = GivenItemNumber(reference)) PutFormat(" value=\"%u\"", *number);
  }
  _CDPABDEFEXT inner;
  if (ctx_->ListDepth != 0 && ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &inner) &&
      inner.FirstLineLeftMargin == def.FirstLineLeftMargin) {
    const bool standard = StandardFontTags();
    const char* classText = ClassText(mappedID);
    size_t styleStart = 0;
    size_t styleOpen = 0;
    if (!standard) {
      styleOpen = Used();
      Put(" style=\"");
      Put(BraceOpen());
      styleStart = Used();
    }
    const char* ownMark = ItemOwnMark(reference);
    if (standard && ownMark != nullptr) {
      Put(std::strcmp(ownMark, "none") == 0 ? " style=\"list-style-type: none\"" : MarkTypeAttribute(ownMark));
    } else if (standard) {
      Put(ListTypeAttribute(classText));
    } else if (ownMark != nullptr) {
      Put(kListStyleType);
      Put(ownMark);
      Put("; ");
    } else if (const char* type = FindNoCase(classText, kListStyleType)) {
      const char* end = std::strchr(type, ';');
      Put(end != nullptr ? std::string_view(type, static_cast<size_t>(end - type)) : std::string_view(type));
      Put("; ");
    }
    if (!standard) {
      WriteListSpacing(def);
      WriteItemAlignment(def, inner);
      // The margins the sender's blocks give the item's top and bottom, past the definition's spacing.
      const std::string space = SpaceDeclarations(reference);
      if (!space.empty()) {
        Put(std::string_view(space).substr(1));
        Put(" ");
      }
      WriteFontDeclarations(reference);
      if (Used() == styleStart) {
        CutBackTo(styleOpen);
      } else {
        Put(BraceClose());
        Put("\"");
      }
    }
  }
  Put(">");
  if (XHTML()) Push("</li>");
  SetItemOpen(true);
}

// Whether the paragraph opens a deeper list right after an item that holds nothing yet: that item
// holds the deeper list (an item that begins with a list), and no empty item of its own is written.
bool ParagraphWriter::OpensListInEmptyItem(const _CDPABDEFEXT& listDef, bool haveList) const {
  _CDPABDEFEXT inner;
  return haveList && ctx_->ListDepth != 0 && ctx_->ListDepth <= kMaxListLevels &&
         ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &inner) &&
         listDef.FirstLineLeftMargin > inner.FirstLineLeftMargin && ItemOpen();
}

// Whether the list paragraph holds a table or picture first, on the definition of the item open
// right before it, which holds nothing yet: the item begins with it (the import writes such an item's
// paragraph, then the table's), and no empty item of its own is written before it.
bool ParagraphWriter::BeginsOpenItem(const CDRecordNode* reference, uint16_t mappedID, bool haveList) const {
  return haveList && ItemOpen() && ctx_->LastPABID == mappedID && !WritesItem(reference);
}

// An item whose sender gave it a mark of its own (another type than its list's, or none) stands in
// the open list at that list's margin: the list goes on around it, whatever its definition's type.
// A list whose first items carry marks of their own was opened on such an item's definition: the
// first item on the list's own definition (of the same kind, at the same margin) goes on in it, and
// the level takes that definition for the items after it. An item that begins a list (the first of
// a list beside another) never goes on in the open one.
bool ParagraphWriter::StaysInOpenList(const CDRecordNode* reference, const _CDPABDEFEXT& def, CDRecordNode* list) {
  _CDPABDEFEXT inner;
  if (ctx_->ListDepth == 0 || ctx_->ListDepth > kMaxListLevels ||
      !ReadDefinition(ctx_->ListLevels[ctx_->ListDepth], &inner) ||
      inner.FirstLineLeftMargin != def.FirstLineLeftMargin || ItemAttribute(reference, "begins").has_value())
    return false;
  if (ItemOwnMark(reference) != nullptr) return true;
  if (list == nullptr || ctx_->ListLevelReferenceIDs[ctx_->ListDepth] != 0 || IsNumbered(inner) != IsNumbered(def))
    return false;
  ctx_->ListLevels[ctx_->ListDepth] = list;
  return true;
}

// An item aligned otherwise than the list it stands in (a paragraph change of one item gives it a
// definition of its own, which keeps it in the list): the list's rule holds the list's alignment, so
// the item's own goes on the item.
void ParagraphWriter::WriteItemAlignment(const _CDPABDEFEXT& def, const _CDPABDEFEXT& level) {
  if (def.JustifyMode == level.JustifyMode) return;
  switch (def.JustifyMode) {
    case kJustifyRight:
      Put("text-align: right; ");
      break;
    case kJustifyCenter:
      Put("text-align: center; ");
      break;
    case kJustifyFull:
      Put("text-align: justify; ");
      break;
    default:
      Put("text-align: left; ");
      break;
  }
}

// A list paragraph without content of its own.
void ParagraphWriter::WriteEmptyListItem() {
  // In XHTML the item open before it ends first, so that the items stand side by side.
  if (XHTML() && IsTagOpen(ctx_, kMainTagStack, "</li>", 1)) CloseUpTo("</li>");
  Put("<li></li>");
  SetItemOpen(false);
}

void ParagraphWriter::WriteListSpacing(const _CDPABDEFEXT& def) {
  if (def.LineSpacing == kSpacingDouble)
    Put("line-height: 2em; ");
  else if (def.LineSpacing != 0)
    Put("line-height: 1.5em; ");
  if (def.ParagraphSpacingBefore == kSpacingDouble)
    Put("margin-top: 1em; ");
  else if (def.ParagraphSpacingBefore != 0)
    Put("margin-top: 0.5em; ");
  if (def.ParagraphSpacingAfter == kSpacingDouble)
    Put("margin-bottom: 1em; ");
  else if (def.ParagraphSpacingAfter != 0 || Flag(ctx_->MarkupFlags, MarkupFlags::UsePTags))
    Put("margin-bottom: 0.5em; ");
}

// The font of the item's first text, when it differs from the body font and no span already shows it.
// The bullet takes it from the item, and so does every run of the item that does not state its own:
// a declaration goes on the item only where it changes no other run. Decorations and highlights
// (which no run can undo) never go there; a size, colour or face only when each other run of the item
// has the same one or states its own.
void ParagraphWriter::WriteFontDeclarations(const CDRecordNode* reference) {
  const CDRecordNode* run = reference->Next;
  while (run != nullptr && !IsTextSignature(run->Signature)) run = run->Next;
  if (run == nullptr || run->Data == nullptr || run->Length < kTextRunFixedSize) return;
  const uint8_t* font = run->Data + kTextRunFontIDAt;
  const uint8_t* body = ctx_->BaseFont;
  const uint8_t* color = ColorAfter(run);
  const bool bidi = run->Signature == kSigBidiTextRun;
  const bool forced = ctx_->ForceFontSize != 0 || ctx_->ForceFontFace != 0 || ctx_->ForceFontColor != 0;
  const bool differs = std::memcmp(font, body, kFontIDSize) != 0 || color != nullptr || forced;
  const bool shownBySpan = IsTagOpen(ctx_, kMainTagStack, "</span>", 1) &&
                           std::memcmp(font, ctx_->LastFont, kFontIDSize) == 0 && color == nullptr && !bidi &&
                           ctx_->RightToLeftSeen == 0;
  if (!differs || shownBySpan) return;

  // Whether every other run of the item has the first run's value of a FONTID field or states its own.
  auto othersAgree = [&](size_t field, bool forcedField) {
    if (forcedField) return true;
    // The item's own paragraphs (a block in it with margins, a quote) stand inside it and take its
    // declarations too.
    for (const CDRecordNode* n = run->Next;
         n != nullptr && (n->Signature != kSigPABReference || ItemAttribute(n, "in") == std::optional<std::string_view>("item"));
         n = n->Next) {
      if (!IsTextSignature(n->Signature) || n->Data == nullptr || n->Length <= kTextRunFixedSize) continue;
      const uint8_t value = n->Data[kTextRunFontIDAt + field];
      const bool statesOwn = value != body[field] || (field == kFontIDColor && ColorAfter(n) != nullptr);
      const bool same = value == font[field] && (field != kFontIDColor || (color == nullptr && ColorAfter(n) == nullptr));
      if (!statesOwn && !same) return false;
    }
    return true;
  };

  if ((ctx_->ForceFontSize != 0 || font[kFontIDPointSize] != body[kFontIDPointSize]) &&
      othersAgree(kFontIDPointSize, ctx_->ForceFontSize != 0))
    PutFormat("font-size: %upt; ", font[kFontIDPointSize]);
  if ((ctx_->ForceFontColor != 0 || font[kFontIDColor] != body[kFontIDColor] || color != nullptr) &&
      othersAgree(kFontIDColor, ctx_->ForceFontColor != 0)) {
    Put("color: ");
    if (color != nullptr) {
      char rgb[32] = "rgb(";
      char* at = rgb + 4;
      for (int i = 2; i <= 4; ++i) {
        at = std::to_chars(at, rgb + sizeof rgb - 1, color[i]).ptr;
        *at++ = i < 4 ? ',' : ')';
      }
      Put(std::string_view(rgb, static_cast<size_t>(at - rgb)));
    } else {
      char text[32];
      ColorIndexToText(font[kFontIDColor], text, sizeof text, 1);
      PutAttributeText(text);
    }
    Put("; ");
  }
  char face[kFontFamilyValueSize];
  if ((ctx_->ForceFontFace != 0 || font[kFontIDFace] != body[kFontIDFace]) &&
      !Flag(ctx_->ContentFlags, ContentFlags::SuppressFontFace) && othersAgree(kFontIDFace, ctx_->ForceFontFace != 0) &&
      FontFamilyValue(ctx_, font[kFontIDFace], face, sizeof face)) {
    Put("font-family: ");
    Put(face);
    Put("; ");
  }
  if (bidi) {
    Put("direction: rtl;");
    ctx_->RightToLeftSeen = 1;
  } else if (ctx_->RightToLeftSeen != 0) {
    Put("direction: ltr;");
  }
}

// ---------------------------------------------------------------------------------------------
// Other paragraphs

void ParagraphWriter::WriteOtherParagraph(const CDRecordNode* reference, uint16_t mappedID, bool pageTop) {
  _CDPABDEFEXT def;
  const bool haveDef = DefinitionAt(ctx_, ctx_->CurrentPABIndex, &def);
  if (StandardFontTags()) {
    if (IsTagOpen(ctx_, kMainTagStack, "</p>", 1)) CloseTags(ctx_, kMainTagStack, "</p>", 1, 1, 0, 0, 0);
    if (!AlignmentApplies(ctx_, reference)) return;
    const char* division = AlignedDivision(haveDef ? def.JustifyMode : kJustifyLeft);
    if (division == nullptr && LeftInAlignedCell(reference)) division = "<div align='left'>";
    if (division != nullptr) {
      Put(division);
      Push("</div>");
    } else {
      Put(LineBreak());
      ClearCellEmpty();
    }
    return;
  }

  const CDRecordNode* border = nullptr;
  for (const CDRecordNode* n = reference->Next; n != nullptr; n = n->Next) {
    const CDRecordSignature s = n->Signature;
    if (s == kSigTextRun || s == kSigBegin || s == kSigPABReference || IsTableBegin(s)) break;
    if (s == kSigBorderInfo) {
      border = n;
      break;
    }
  }
  char borderText[kBorderTextSize] = {};
  BorderText(border, borderText, sizeof borderText);
  Bars bars;
  bool marginInItem = false;
  if (ReadBars(reference, &bars)) {
    OpenBarBlocks(bars);
    // The paragraph stands past the last bar by what is left of its margin.
    const size_t used = std::strlen(borderText);
    std::snprintf(borderText + used, sizeof borderText - used, "%smargin-left: %upx;", used == 0 ? " " : "", bars.rest);
  } else if (const std::optional<int> twips = MarginInItem(reference, haveDef ? &def : nullptr)) {
    // Inside an item the list's own margin and padding already put the text where the item's
    // stands: the paragraph's margin counts from there, or its words stand the list's indent too far in.
    const size_t used = std::strlen(borderText);
    std::snprintf(borderText + used, sizeof borderText - used, "%smargin-left: %.2fin;", used == 0 ? " " : "",
                  *twips / 1440.0);
    marginInItem = true;
  }
  std::string space = SpaceDeclarations(reference);
  // A browser gives the page's first block no space above it (in a page without a document type, as
  // mail's pages are), whatever the definition's spacing or a p element's own margin says; a margin
  // the record keeps is the sender's own and stands.
  if (pageTop && space.empty() &&
      ((haveDef && def.ParagraphSpacingBefore != 0) || Flag(ctx_->MarkupFlags, MarkupFlags::UsePTags)))
    space = " margin-top: 0px;";
  space += LineHeightDeclaration(reference);
  if (!space.empty()) {
    // Whole or not at all: a cut declaration would say another margin.
    const size_t used = std::strlen(borderText);
    if (used + space.size() < sizeof borderText) std::memcpy(borderText + used, space.c_str(), space.size() + 1);
  }
  const std::string_view borderDeclarations(borderText);
  const bool usePTags = Flag(ctx_->MarkupFlags, MarkupFlags::UsePTags);
  const char* tag = usePTags ? "p" : "div";
  const char* endTag = usePTags ? "</p>" : "</div>";

  auto openPlain = [&] {
    Put("<");
    Put(tag);
    if (borderDeclarations.size() >= 2) {
      Put(" style=\"");
      Put(BraceOpen());
      Put(borderDeclarations);
      Put(BraceClose());
      Put("\"");
    }
    Push(endTag);
  };

  if (Flag(ctx_->StyleFlags, StyleFlags::MoveStylesInline)) {
    const std::string_view classText = ClassText(mappedID);
    // A left margin of zero says nothing and is left out of a division's style.
    const char* zero = FindNoCase(classText.data(), "margin-left: ");
    if (zero != nullptr && strncasecmp(zero, kMarginZero, sizeof kMarginZero - 1) != 0) zero = nullptr;
    bool endedByZero = false;
    if (zero != nullptr) {
      endedByZero = true;
      for (const char* c = zero + sizeof kMarginZero - 1; *c != '\0'; ++c)
        if (*c != ' ') endedByZero = false;
    }
    if (!classText.empty() && !endedByZero) {
      Put("<");
      Put(tag);
      Put(" style=\"");
      Put(BraceOpen());
      if (!usePTags && zero != nullptr) {
        const size_t at = static_cast<size_t>(zero - classText.data());
        size_t after = at + sizeof kMarginZero - 1;
        if (after < classText.size() && classText[after] == ' ') ++after;
        Put(classText.substr(0, at));
        Put(classText.substr(after));
      } else {
        Put(classText);
      }
      Put(borderDeclarations);
      Put(BraceClose());
      Put("\"");
      Push(endTag);
    } else if (Flag(ctx_->MarkupFlags, MarkupFlags::AllowEmptyDivs) || border != nullptr || marginInItem ||
               LeftInAlignedCell(reference)) {
      openPlain();
    } else {
      return;
    }
    WriteSpacingAttributes(border);
    WriteAlignment(reference);
    Put(">");
    return;
  }

  openPlain();
  WriteSpacingAttributes(border);
  WriteAlignment(reference);
  if (Flag(ctx_->MarkupFlags, MarkupFlags::SuppressDivInfo))
    Put(">");
  else
    PutFormat(" class=\"pabid%u\">", mappedID);
}

// How far a paragraph written inside an open list item stands in from the item's text, in twips: its
// left margin less the innermost level's (none below it). None outside an item, or where either
// margin is a share of the line's width.
std::optional<int> ParagraphWriter::MarginInItem(const CDRecordNode* reference, const _CDPABDEFEXT* found) const {
  if (ctx_->ListDepth == 0 || Innermost({"</ol>", "</ul>"}) == nullptr) return std::nullopt;
  // (A definition past the slots of the item's definitions is found by the record index.)
  _CDPABDEFEXT def;
  if (found != nullptr)
    def = *found;
  else if (!DefinitionBeforeNode(ctx_, reference, ReferenceID(reference), &def))
    return std::nullopt;
  _CDPABDEFEXT level;
  if (!ReadDefinition(ctx_->ListLevels[std::min<uint16_t>(ctx_->ListDepth, kMaxListLevels)], &level))
    return std::nullopt;
  const auto textMargin = [](const _CDPABDEFEXT& d) -> std::optional<int> {
    const bool extended = d.Length > kPABDefinitionFixedSize;
    if (extended && (d.Flags2 & kPAB2LeftPercent) != 0 && d.LeftMarginPercent != 0) return std::nullopt;
    return extended && (d.Flags2 & kPAB2LeftOffset) != 0 ? d.LeftMarginOffset : d.LeftMargin;
  };
  const std::optional<int> own = textMargin(def);
  const std::optional<int> item = textMargin(level);
  if (!own.has_value() || !item.has_value()) return std::nullopt;
  return std::max(0, *own - *item);
}

// The bars of the record right after the reference: bars="M W STYLE RRGGBB;..." and rest="R", each
// number of at most four digits, each style one of a browser's, each colour six hex digits.
bool ParagraphWriter::ReadBars(const CDRecordNode* reference, Bars* bars) {
  const std::optional<std::string_view> text = ItemAttribute(reference, "bars");
  const std::optional<std::string_view> rest = ItemAttribute(reference, "rest");
  if (!text.has_value() || !rest.has_value() || text->empty() || text->size() >= kOpenBarsTextSize) return false;
  auto number = [](std::string_view word, unsigned* value) {
    if (word.empty() || word.size() > 4) return false;
    *value = 0;
    for (const char c : word) {
      if (c < '0' || c > '9') return false;
      *value = *value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
  };
  static constexpr std::string_view kStyles[] = {"solid", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset"};
  if (!number(*rest, &bars->rest)) return false;
  std::string_view left = *text;
  while (!left.empty()) {
    const size_t end = left.find(';');
    std::string_view bar = left.substr(0, end);
    left.remove_prefix(end == std::string_view::npos ? left.size() : end + 1);
    std::string_view words[4];
    size_t count = 0;
    while (!bar.empty() && count < 4) {
      const size_t blank = bar.find(' ');
      words[count++] = bar.substr(0, blank);
      bar.remove_prefix(blank == std::string_view::npos ? bar.size() : blank + 1);
    }
    unsigned margin = 0, width = 0;
    if (count != 4 || !bar.empty() || !number(words[0], &margin) || !number(words[1], &width)) return false;
    if (std::find(std::begin(kStyles), std::end(kStyles), words[2]) == std::end(kStyles)) return false;
    if (words[3].size() != 6 || words[3].find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
      return false;
    if (++bars->count > kMaxBars) return false;
    char tag[160];
    std::snprintf(tag, sizeof tag,
                  "<blockquote style=\"margin: 0 0 0 %upx; padding: 0; border-left: %upx %.*s #%.*s\">", margin,
                  width, static_cast<int>(words[2].size()), words[2].data(), static_cast<int>(words[3].size()),
                  words[3].data());
    bars->blocks.emplace_back(tag);
  }
  bars->text = std::string(*text);
  return bars->count != 0;
}

// Closes the bar blocks open round the paragraphs, those on top of the open tags.
void ParagraphWriter::CloseBarBlocks() {
  while (ctx_->OpenTags != nullptr && ctx_->OpenTags->value == kBarBlockValue &&
         std::strcmp(ctx_->OpenTags->closingTag, kBarBlockEnd) == 0)
    CloseTags(ctx_, kMainTagStack, nullptr, 1, 0, 0, 0, 0);
  ctx_->OpenBars[0] = '\0';
}

// Of the bar blocks open round the paragraphs, keeps those the paragraph's bars begin with (the same
// bars, outermost first, the same number of them on top of the open tags) and closes the others; how
// many are kept.
size_t ParagraphWriter::OpenBarsKept(const Bars& bars) {
  size_t onTop = 0;
  for (const CloseTagNode_Info* t = ctx_->OpenTags;
       t != nullptr && t->value == kBarBlockValue && std::strcmp(t->closingTag, kBarBlockEnd) == 0; t = t->next)
    ++onTop;
  const std::string_view open = ctx_->OpenBars;
  const size_t opened = open.empty() ? 0 : static_cast<size_t>(std::count(open.begin(), open.end(), ';')) + 1;
  if (open.empty() || onTop != opened) {
    // Tags closed round them since (a table's, a section's): the text no longer tells what is open.
    CloseBarBlocks();
    return 0;
  }
  // The bars both begin with: whole entries, each up to its ';'.
  const std::string_view want = bars.text;
  size_t kept = 0, length = 0;
  for (size_t at = 0; at <= open.size() && at <= want.size(); ++at) {
    const bool endOpen = at == open.size() || open[at] == ';';
    const bool endWant = at == want.size() || want[at] == ';';
    if (endOpen || endWant) {
      if (!(endOpen && endWant)) break;
      ++kept;
      length = at;
      if (at == open.size() || at == want.size()) break;
      continue;
    }
    if (open[at] != want[at]) break;
  }
  if (kept == opened) return kept;
  for (size_t i = kept; i < opened; ++i) CloseTags(ctx_, kMainTagStack, nullptr, 1, 0, 0, 0, 0);
  ctx_->OpenBars[length] = '\0';
  return kept;
}

// Opens the blocks that draw the paragraph's bars, those open round it already kept.
void ParagraphWriter::OpenBarBlocks(const Bars& bars) {
  const size_t kept = OpenBarsKept(bars);
  if (kept == bars.count) return;
  for (size_t i = kept; i < bars.count; ++i) {
    Put(bars.blocks[i]);
    if (PushCloseTagValue(ctx_, kMainTagStack, kBarBlockEnd, kBarBlockValue) != kRTOk) Fail();
  }
  std::snprintf(ctx_->OpenBars, sizeof ctx_->OpenBars, "%s", bars.text.c_str());
}

// A blank and the border's declarations, or nothing when they say nothing.
void ParagraphWriter::BorderText(const CDRecordNode* border, char* out, size_t cap) {
  out[0] = '\0';
  if (border == nullptr || border->Data == nullptr || cap < 2) return;
  out[0] = ' ';
  out[1] = '\0';
  if (WriteBorderStyle(border->Data, border->Length, ctx_, out + 1, cap - 1) != kRTOk || strnlen(out + 1, cap - 1) < 2)
    out[0] = '\0';
}

void ParagraphWriter::WriteSpacingAttributes(const CDRecordNode* border) {
  if (border == nullptr || border->Data == nullptr || border->Length < kBorderRecordMinimum) return;
  const uint8_t* b = border->Data;
  const uint16_t top = plat::GetU16(b + kBorderOuterTop), bottom = plat::GetU16(b + kBorderOuterBottom);
  const uint16_t left = plat::GetU16(b + kBorderOuterLeft), right = plat::GetU16(b + kBorderOuterRight);
  if (top != 0 || bottom != 0) PutFormat(" vspace=\"%u\"", top > bottom ? top : bottom);
  if (left != 0 || right != 0) PutFormat(" hspace=\"%u\"", left > right ? left : right);
}

void ParagraphWriter::WriteAlignment(const CDRecordNode* reference) {
  if (!AlignmentApplies(ctx_, reference)) return;
  _CDPABDEFEXT def;
  if (!DefinitionAt(ctx_, ctx_->CurrentPABIndex, &def)) return;
  if (const char* attribute = AlignmentAttribute(def.JustifyMode))
    Put(attribute);
  else if (LeftInAlignedCell(reference) || ItemAttribute(reference, "align") == std::optional<std::string_view>("left"))
    Put(" align='left'");
}

// A paragraph without an alignment of its own takes the one its cell's start tag gives (that of the
// cell's first paragraph): a left-aligned one in a cell aligned otherwise has to say left, unless it
// holds nothing (runs without text at most) and so shows nothing either way.
bool ParagraphWriter::LeftInAlignedCell(const CDRecordNode* reference) const {
  if (!AlignmentApplies(ctx_, reference) || CellJustification(ctx_) == kJustifyLeft) return false;
  const CDRecordNode* next = reference->Next;
  while (next != nullptr && ((next->Signature == kSigTextRun && next->Length <= kTextRunFontIDAt + 4) ||
                             next->Signature == kSigTableCellColor || next->Signature == kSigPABDefinition))
    next = next->Next;
  if (next == nullptr || next->Signature == kSigParagraph || next->Signature == kSigPABReference || IsCell(next) ||
      IsTableEnd(next->Signature))
    return false;
  _CDPABDEFEXT def;
  return AlignmentAttribute(DefinitionAt(ctx_, ctx_->CurrentPABIndex, &def) ? def.JustifyMode : kJustifyLeft) == nullptr;
}

// ---------------------------------------------------------------------------------------------
// Table breaks and hidden tables

RTStatus ParagraphWriter::TableBreak(uint32_t firstInCell) {
  if (!StandardFontTags()) return Status();
  if (IsTagOpen(ctx_, kMainTagStack, "</p>", 1)) CloseTags(ctx_, kMainTagStack, "</p>", 1, 1, 0, 0, 0);
  _CDPABDEFEXT def;
  const bool haveDef = DefinitionAt(ctx_, ctx_->CurrentPABIndex, &def);
  const uint16_t justification = haveDef ? def.JustifyMode : kJustifyLeft;
  const std::string_view lineBreak = LineBreak();
  if (justification == kJustifyLeft) {
    // One line break before the table, however the paragraph before it ended.
    if (firstInCell == 0) {
      if (!OutputEndsWith(lineBreak)) Put(lineBreak);
      ClearCellEmpty();
    }
  } else if (const char* division = AlignedDivision(justification)) {
    Put(division);
    Push("</div>");
  } else if (firstInCell == 0) {
    Put(lineBreak);
    ClearCellEmpty();
  }
  return Status();
}

int ParagraphWriter::TableHidden(CDRecordNode** record) {
  if (record == nullptr || *record == nullptr || !Flag(ctx_->StyleFlags, StyleFlags::RespectHiddenFormulas)) return 0;
  int depth = 0;
  CDRecordNode* node = *record;
  for (; node != nullptr; node = node->Next) {
    const CDRecordSignature s = node->Signature;
    if (IsTableBegin(s)) {
      ++depth;
    } else if (IsTableEnd(s)) {
      if (--depth < 1) break;
    } else if (s == kSigPABReference) {
      const uint16_t unmappedID = ReferenceID(node);
      LookUpDefinition(node, MapPABID(ctx_, unmappedID));
      _CDPABDEFEXT def;
      if (!DefinitionAt(ctx_, ctx_->CurrentPABIndex, &def) || !ParagraphHidden(ctx_, node, unmappedID, def)) return 0;
    }
  }
  *record = node != nullptr && IsTableEnd(node->Signature) ? node->Next : node;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Helpers

const char* ParagraphWriter::Innermost(std::initializer_list<const char*> tags) const {
  for (const CloseTagNode_Info* e = ctx_->OpenTags; e != nullptr; e = e->next) {
    for (const char* tag : tags)
      if (std::strcmp(e->closingTag, tag) == 0) return tag;
    // What is open outside the current table cell is not this paragraph's to close.
    for (const char* barrier : kCellBarriers)
      if (strcasecmp(e->closingTag, barrier) == 0) return nullptr;
  }
  return nullptr;
}

const char* ParagraphWriter::ClassText(uint16_t mappedID) const {
  const char* rule = ClassRuleOf(ctx_, mappedID);
  return rule != nullptr ? rule : "";
}

bool ParagraphWriter::Place(std::string_view text) {
  const size_t room = ctx_->OutputSize - Used();
  if (text.size() + 1 > room) {
    Fail();
    return false;
  }
  std::memcpy(ctx_->OutputCursor, text.data(), text.size());
  ctx_->OutputCursor[text.size()] = '\0';
  return true;
}

// Text inside a double-quoted attribute: what would end it or start markup becomes a reference.
void ParagraphWriter::PutAttributeText(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const size_t length = std::strlen(text);
  for (size_t at = 0; at < length;) {
    size_t n = plat::LmbcsCharLength(p + at, length - at);
    if (n == 0) n = 1;
    bool plain = true;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = p[at + i];
      if (b == '"' || b == '\'' || b == '&' || b == '<' || b == '>' || b < 0x20 || b == 0x7F) plain = false;
    }
    if (plain) {
      Put(std::string_view(text + at, n));
    } else if (n == 1) {
      PutFormat("&#%u;", PageChar(p[at]));
    } else {
      PutFormat("&#%u;", PageChar(plat::LmbcsDecodeChar(p + at, n, nullptr)));
    }
    at += n;
  }
}

}  // namespace

RTStatus WriteParagraphReference(XMLGen_Info* ctx, uint32_t* firstInCell) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  ParagraphWriter writer(ctx);
  return writer.Reference(firstInCell);
}

RTStatus WriteTableBeginBreak(XMLGen_Info* ctx, uint32_t firstInCell) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr) return kRTBadArgument;
  ParagraphWriter writer(ctx);
  return writer.TableBreak(firstInCell);
}

int IsTableRowHidden(XMLGen_Info* ctx, CDRecordNode** record) {
  if (ctx == nullptr) return 0;
  ParagraphWriter writer(ctx);
  return writer.TableHidden(record);
}
