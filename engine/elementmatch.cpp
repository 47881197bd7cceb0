#include "engine/elementmatch.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/alterwalk.h"
#include "store/altercontext.h"
#include "engine/pabhelpers.h"
#include "store/signatures.h"
#include "store/chunkdef.h"
#include "platform/bytes.h"
#include "store/elementkind.h"
#include "store/recordlist.h"

namespace {

constexpr uint32_t kActionHotspotFlags = 0x10 | 0x100;
constexpr size_t kIdNameHeadSize = 26;       // six string lengths at 4 .. 14, strings from byte 26
constexpr size_t kIdNameStrings = 6;

// A record as the tests see it: every field read is checked against its length.
struct RecordView {
  const uint8_t* Data = nullptr;
  uint32_t Length = 0;
  CDRecordSignature Signature = 0;

  bool Holds(size_t offset, size_t width) const { return Data != nullptr && offset + width <= Length; }
  bool Byte(size_t offset, uint8_t* value) const {
    if (!Holds(offset, 1)) return false;
    *value = Data[offset];
    return true;
  }
  bool Word(size_t offset, uint16_t* value) const {
    if (!Holds(offset, 2)) return false;
    *value = plat::GetU16(Data + offset);
    return true;
  }
  bool DWord(size_t offset, uint32_t* value) const {
    if (!Holds(offset, 4)) return false;
    *value = plat::GetU32(Data + offset);
    return true;
  }
  // The signature a BEGIN or END record wraps; 0 when the record is too short to say.
  uint16_t Wrapped() const {
    uint16_t w = 0;
    return Word(kBeginEndWrappedAt, &w) ? w : 0;
  }
};

RecordView ViewOf(const CDRecordNode* node) {
  if (node == nullptr) return {};
  return {node->Data, node->Length, node->Signature};
}

bool IsTextRun(CDRecordSignature s) { return s == kSigTextRun || s == kSigBidiTextRun; }
bool IsTextEffect(CDRecordSignature s) { return s == kSigTextEffect || s == kSigBidiTextEffect; }

bool IsTextKind(ChunkTargetType t) {
  return t == kKindText || t == kKindStylizedText || t == kKindXML || t == kKindHTML || t == kKindXHTML ||
         t == kKindNonBlankText || t == kKindDelimitedHTML;
}
bool IsHotspotKind(ChunkTargetType t) {
  return t == kKindButton || t == kKindSection || t == kKindFile || t == kKindHyperlink || t == kKindActionHotspot ||
         t == kKindPopup || t == kKindSubform || t == kKindComputedText || t == kKindURLLink;
}
bool IsParagraphKind(ChunkTargetType t) { return t == kKindParagraph || t == kKindParagraphList; }

// The records that say how a paragraph looks, written in front of its paragraph reference: a
// definition, its hide-when formula, a style name.
bool IsParagraphDefinition(CDRecordSignature s) {
  return s == kSigPABDefinition || s == kSigPABHide || s == kSigStyleName;
}

// Where a reader sees a new paragraph begin: at a paragraph record, or at the first record of the
// definitions and the reference that a paragraph carries without a paragraph record before them (after
// text, after a table, in a cell). The definitions at the head of a body, or right after a paragraph
// record, belong to the paragraph already begun; a definition that no reference follows begins nothing.
bool BeginsReadersParagraph(CDRecordSignature s, CDRecordSignature prev, const AlterContext_Info& ctx) {
  if (s == kSigParagraph) {
    // The paragraph record behind the definitions a body begins with marks the body's first paragraph.
    if (!IsParagraphDefinition(prev) || ctx.currentNode == nullptr) return true;
    for (const CDRecordNode* n = ctx.currentNode->Prev; n != nullptr; n = n->Prev)
      if (!IsParagraphDefinition(n->Signature)) return true;
    return false;
  }
  if (s != kSigPABReference && s != kSigPABDefinition) return false;
  if (prev == kSigParagraph || IsParagraphDefinition(prev)) return false;
  if (s == kSigPABReference) return true;
  const CDRecordNode* at = ctx.currentNode;
  if (at == nullptr) return false;
  for (const CDRecordNode* n = WalkAhead(ctx, at); n != nullptr; n = WalkAhead(ctx, n)) {
    if (n->Signature == kSigPABReference) return true;
    if (!IsParagraphDefinition(n->Signature)) return false;
  }
  return false;
}

// Whole lists: every slot of a row takes part in its test.
bool InBegin(const ElementKind_Info& r, CDRecordSignature s) {
  return SignatureListHas(r.BeginSignatures, std::size(r.BeginSignatures), s);
}
bool InWrapped(const ElementKind_Info& r, CDRecordSignature s) {
  return SignatureListHas(r.WrappedSignatures, std::size(r.WrappedSignatures), s);
}
bool InEnd(const ElementKind_Info& r, CDRecordSignature s) {
  return SignatureListHas(r.EndSignatures, std::size(r.EndSignatures), s);
}

// The signature the innermost open BEGIN wraps; 0 when none is open.
uint16_t InnermostWrapped(const AlterContext_Info& ctx) {
  if (ctx.beginDepth <= 0) return 0;
  const auto depth = static_cast<size_t>(ctx.beginDepth);
  return depth < kBeginStackSlots ? ctx.beginStack[depth] : 0;
}

const CDRecordNode* NextNode(const AlterContext_Info& ctx) {
  return WalkAhead(ctx, ctx.currentNode);
}

// The text of a run: from byte 8 to its length.
struct RunText {
  const char* Text = nullptr;
  uint16_t Length = 0;
};

bool TextOfRun(const RecordView& run, RunText* out) {
  if (run.Data == nullptr || run.Length < kTextRunFixedSize) return false;
  const uint32_t n = run.Length - static_cast<uint32_t>(kTextRunFixedSize);
  out->Text = reinterpret_cast<const char*>(run.Data + kTextRunFixedSize);
  out->Length = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
  return true;
}

uint16_t PatternLength(const char* text) {
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

// Element texts are compared without regard to case, with no wildcards.
int CompareText(const char* text, uint16_t length, const char* pattern, uint16_t patternLength,
                ChunkMatchMode mode) {
  return MatchTextByMode(text, length, pattern, patternLength, mode, 0, 0, 1, 0, 0, nullptr, nullptr);
}

bool BeginsWithNoCase(const RunText& run, const char* pattern) {
  const uint16_t n = PatternLength(pattern);
  if (n > run.Length) return false;
  return CompareText(run.Text, n, pattern, n, kMatchExact) != 0;
}

bool EndsWithNoCase(const RunText& run, const char* pattern) {
  const uint16_t n = PatternLength(pattern);
  if (n > run.Length) return false;
  return CompareText(run.Text + (run.Length - n), n, pattern, n, kMatchExact) != 0;
}

// The text run that stands for a record that may begin or end a text-marked element: the record
// itself, the run a BEGIN wraps, or the run a text effect applies to.
RecordView RunFor(const RecordView& x, const AlterContext_Info& ctx, bool anyTextRun) {
  if (anyTextRun ? IsTextRun(x.Signature) : x.Signature == kSigTextRun) return x;
  const CDRecordNode* next = NextNode(ctx);
  if (x.Signature == kSigBegin) {
    const uint16_t w = x.Wrapped();
    const bool wrapsRun = anyTextRun ? IsTextRun(w) : w == kSigTextRun;
    if (wrapsRun && next != nullptr && (anyTextRun ? IsTextRun(next->Signature) : next->Signature == kSigTextRun))
      return ViewOf(next);
    return {};
  }
  if (x.Signature == kSigTextEffect && next != nullptr) {
    if (next->Signature == kSigTextRun) return ViewOf(next);
    const CDRecordNode* behind = WalkAhead(ctx, next);
    if (next->Signature == kSigBegin && ViewOf(next).Wrapped() == kSigTextRun && behind != nullptr &&
        behind->Signature == kSigTextRun)
      return ViewOf(behind);
  }
  return {};
}

// The first text run with text from the current node on.
RecordView FirstNonEmptyRun(const AlterContext_Info& ctx) {
  for (const CDRecordNode* n = ctx.currentNode; n != nullptr; n = WalkAhead(ctx, n))
    if (n->Signature == kSigTextRun && n->Length > kTextRunFixedSize) return ViewOf(n);
  return {};
}

// NonBlankText: the first text run, cell, hotspot end or paragraph reference from the current node
// on must be a text run with text.
bool NextRunHasText(const AlterContext_Info& ctx) {
  for (const CDRecordNode* n = ctx.currentNode; n != nullptr; n = WalkAhead(ctx, n)) {
    const CDRecordSignature s = n->Signature;
    if (IsTextRun(s)) return n->Length > kTextRunFixedSize;
    if (IsTableCell(s) || IsHotspotEndSignature(s) != 0 || s == kSigPABReference) return false;
  }
  return false;
}

// String `index` (0-5) of an ID and name record, when the record holds it whole.
bool IdNameString(const RecordView& r, size_t index, const uint8_t** text, uint16_t* length) {
  size_t offset = kIdNameHeadSize;
  for (size_t i = 0; i < kIdNameStrings; ++i) {
    uint16_t n = 0;
    if (!r.Word(4 + 2 * i, &n)) return false;
    if (i == index) {
      if (!r.Holds(offset, n)) return false;
      *text = r.Data + offset;
      *length = n;
      return true;
    }
    offset += n;
  }
  return false;
}

// The clause's match text (exact, start, end, substring) against a run's text.
bool TextMatches(const chunkdef_info& k, const RunText& text) {
  const uint16_t n = PatternLength(k.MatchText);
  switch (k.MatchMode) {
    case kMatchExact: return text.Length == n && BeginsWithNoCase(text, k.MatchText);
    case kMatchStarts: return BeginsWithNoCase(text, k.MatchText);
    case kMatchEnds: return EndsWithNoCase(text, k.MatchText);
    case kMatchSubstring: return CompareText(text.Text, text.Length, k.MatchText, n, kMatchSubstring) != 0;
    default: return true;
  }
}

// The clause's match text, or the row's begin markers, against the element's text.
bool TextTestPasses(const chunkdef_info& k, const ElementKind_Info& r, const RecordView& x,
                    const AlterContext_Info& ctx) {
  const bool hasText = k.MatchText != nullptr && k.MatchMode != kMatchNone;
  RecordView run;
  if (k.TargetType == kKindText || !hasText)
    run = RunFor(x, ctx, true);
  else
    run = FirstNonEmptyRun(ctx);
  RunText text;
  const bool haveRun = TextOfRun(run, &text);

  if (hasText) return haveRun && TextMatches(k, text);
  if (!haveRun) return false;
  for (const char* marker : r.BeginMarkers)
    if (marker != nullptr && BeginsWithNoCase(text, marker)) return true;
  return false;
}

}  // namespace

bool RunMatchesText(const chunkdef_info& clause, const uint8_t* record, uint32_t length) {
  if (clause.MatchText == nullptr || clause.MatchMode == kMatchNone) return true;
  RunText text;
  return TextOfRun(RecordView{record, record != nullptr ? length : 0, kSigTextRun}, &text) && TextMatches(clause, text);
}

bool IdNameRecordMatches(const chunkdef_info& clause, const uint8_t* record, uint32_t length) {
  if (record == nullptr || clause.MatchText == nullptr) return false;
  const RecordView r{record, length, kSigHTMLAttributes};
  const uint8_t* text = nullptr;
  uint16_t n = 0;
  if (!IdNameString(r, clause.MatchMode == kMatchID ? 0 : 5, &text, &n)) return false;
  const size_t want = std::strlen(clause.MatchText);
  return want == n && std::memcmp(text, clause.MatchText, want) == 0;
}

bool InstanceInRanges(const chunkdef_info& clause, uint32_t n) {
  if (clause.IndexCount == 0) return true;
  const size_t count = clause.IndexCount < kMaxClauseIndexes ? clause.IndexCount : kMaxClauseIndexes;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t from = clause.IndexStart[i];
    const uint16_t to = clause.IndexEnd[i];
    if (from < to ? (from <= n && n <= to) : n == from) return true;
  }
  return false;
}

int MatchElementStart(chunkdef_info* clause, const uint8_t* record, uint16_t signature, uint32_t length,
                      uint16_t prevSignature, int32_t* singleRecord, AlterContext_Info* context) {
  if (clause == nullptr || context == nullptr) return 0;
  const ElementKind_Info* row = ElementKindRow(clause->TargetType);
  if (row == nullptr) return 0;
  chunkdef_info& k = *clause;
  const ElementKind_Info& r = *row;
  const AlterContext_Info& ctx = *context;
  const ChunkTargetType t = k.TargetType;
  const RecordView x{record, record != nullptr ? length : 0, signature};
  const CDRecordSignature s = signature;

  // One hotspot written twice, in its new and its old form.
  if (s == kSigHotspotBegin && prevSignature == kSigV4HotspotBegin) return 0;

  if (IsParagraphKind(t)) {
    const bool firstOfBody = ctx.currentNode != nullptr && ctx.currentNode->Sequence == 1;
    if ((s == kSigParagraph || s == kSigPABReference || s == kSigPABDefinition) && !firstOfBody &&
        !BeginsReadersParagraph(s, prevSignature, ctx))
      return 0;
    if (ctx.inFF68Stretch != 0 && s != kSigLargeParagraph) return 0;
  }

  if (IsTextKind(t) && IsTextEffect(prevSignature) &&
      (IsTextRun(s) || (s == kSigBegin && IsTextRun(x.Wrapped()))))
    return 0;

  if (t == kKindNonBlankText && !NextRunHasText(ctx)) return 0;

  // The pre-table record began the table already.
  if (t == kKindTable && IsTableBegin(s) && ctx.preTableOpen != 0) return 0;

  // The record that represents the element: the construct a BEGIN opens stands in for the BEGIN.
  RecordView y = x;
  if (s == kSigBegin) {
    const uint16_t wrapped = x.Wrapped();
    if (wrapped == 0 || !InWrapped(r, wrapped)) return 0;
    const CDRecordNode* next = NextNode(ctx);
    const CDRecordNode* found = nullptr;
    for (const CDRecordNode* n = next; n != nullptr; n = WalkAhead(ctx, n)) {
      if (n->Signature == wrapped || n->Signature == kSigBegin || n->Signature == kSigEnd) {
        found = n;
        break;
      }
    }
    if (found != nullptr && found->Signature == wrapped)
      y = ViewOf(found);
    else if (next != nullptr)
      y = ViewOf(next);
  }
  const CDRecordSignature d = y.Signature;

  // Met at its BEGIN already.
  if (s != kSigBegin) {
    const uint16_t open = InnermostWrapped(ctx);
    if (open != 0 && InBegin(r, open)) return 0;
  }

  const bool firstOfItem = ctx.currentNode != nullptr && ctx.currentNode->Sequence == 1;
  if (!(t == kKindRecord || (IsParagraphKind(t) && firstOfItem) || InBegin(r, d))) return 0;

  if (r.SelectorCount > 0) {
    const size_t offset = IsHotspotKind(t) ? kHotspotTypeAt : r.SelectorOffset;
    uint16_t selector = 0;
    if (!y.Word(offset, &selector)) return 0;
    bool selected = false;
    const size_t values = std::min<size_t>(r.SelectorCount, std::size(r.SelectorValues));
    for (size_t i = 0; i < values && !selected; ++i) {
      if (r.SelectorValues[i] != selector) continue;
      if (t == kKindActionHotspot) {
        uint32_t flags = 0;
        selected = y.DWord(kHotspotFlagsAt, &flags) && (flags & kActionHotspotFlags) != 0;
      } else {
        selected = true;
      }
    }
    if (!selected) return 0;
  }

  if (r.ExcludeMaskCount > 0) {
    uint32_t flags = 0;
    if (!y.DWord(r.ExcludeFlagsOffset, &flags)) return 0;
    const size_t masks = std::min<size_t>(r.ExcludeMaskCount, std::size(r.ExcludeMasks));
    for (size_t i = 0; i < masks; ++i)
      if ((flags & r.ExcludeMasks[i]) != 0) return 0;
  }
  if (r.IncludeMaskCount > 0) {
    uint32_t flags = 0;
    if (!y.DWord(r.IncludeFlagsOffset, &flags)) return 0;
    const size_t masks = std::min<size_t>(r.IncludeMaskCount, std::size(r.IncludeMasks));
    bool shared = false;
    for (size_t i = 0; i < masks; ++i) shared = shared || (flags & r.IncludeMasks[i]) != 0;
    if (!shared) return 0;
  }

  // The text test: the clause's match text when it has one, else the row's begin markers.
  const bool hasText = k.MatchText != nullptr && k.MatchMode != kMatchNone;
  const bool hasMarker = r.BeginMarkers[0] != nullptr || r.BeginMarkers[1] != nullptr;
  if (hasText || hasMarker) {
    if (!TextTestPasses(k, r, x, ctx)) return 0;
  }

  uint32_t n = 0;
  if (r.OrdinalOffset != 0) {
    uint8_t position = 0;
    if (!y.Byte(r.OrdinalOffset, &position)) return 0;
    n = static_cast<uint16_t>(position + 1);
    k.matchCount = n;
  } else {
    if (k.matchCount < UINT32_MAX) ++k.matchCount;
    n = k.matchCount;
  }
  const int32_t single =
      (s == kSigBegin || (IsTextKind(t) && d == kSigTextEffect)) ? 0 : static_cast<int32_t>(r.SingleRecord);
  if (!InstanceInRanges(k, n)) return 0;

  if (singleRecord != nullptr) *singleRecord = single;

  if (t == kKindStylizedText && d == kSigTextRun && y.Holds(4, sizeof k.runFont))
    std::memcpy(k.runFont, y.Data + 4, sizeof k.runFont);
  return 1;
}

int MatchElementEnd(chunkdef_info* clause, const uint8_t* record, uint16_t signature, uint32_t length,
                    uint16_t prevSignature, int startMatched, int32_t* closeBefore, AlterContext_Info* context) {
  int32_t ignored = 0;
  int32_t& before = closeBefore != nullptr ? *closeBefore : ignored;
  before = 0;
  if (clause == nullptr || context == nullptr) return 0;
  const ElementKind_Info* row = ElementKindRow(clause->TargetType);
  if (row == nullptr) return 0;
  const chunkdef_info& k = *clause;
  const ElementKind_Info& r = *row;
  const AlterContext_Info& ctx = *context;
  const ChunkTargetType t = k.TargetType;
  const RecordView x{record, record != nullptr ? length : 0, signature};
  const CDRecordSignature s = signature;
  const bool isEnd = s == kSigEnd;
  const uint16_t wrapped = (s == kSigBegin || isEnd) ? x.Wrapped() : 0;

  if (s == kSigHotspotBegin && prevSignature == kSigV4HotspotBegin) return 0;

  if (r.EndMarkers[0] != nullptr) {
    RunText text;
    if (!TextOfRun(RunFor(x, ctx, false), &text)) return 0;
    const bool marked =
        EndsWithNoCase(text, r.EndMarkers[0]) || (r.EndMarkers[1] != nullptr && EndsWithNoCase(text, r.EndMarkers[1]));
    if (!marked) return 0;
  }

  // An image map that follows the graphic's END belongs to the graphic.
  const CDRecordNode* next = NextNode(ctx);
  const bool imageMapFollows =
      next != nullptr && next->Signature == kSigBegin && ViewOf(next).Wrapped() == kSigMapElement;

  if (!isEnd) {
    const uint16_t open = InnermostWrapped(ctx);
    if (open != 0 && InBegin(r, open)) return 0;
  } else if (t == kKindOleObject) {
    if (wrapped != kSigOLEBegin) return 0;
  } else if (t == kKindGraphic) {
    if (wrapped == kSigGraphic && imageMapFollows) return 0;
    if (wrapped != kSigGraphic) before = 1;
  } else if (wrapped == 0 || !(InEnd(r, wrapped) || (IsHotspotBeginSignature(wrapped) != 0 && InWrapped(r, wrapped)))) {
    // The END of a hotspot's bracket names either the hotspot's end record or the begin record its
    // BEGIN named: both close the hotspot.
    return 0;
  }

  const bool ends = r.EndsOutside != 0;
  const bool m = startMatched != 0;
  if (t == kKindStylizedText || t == kKindRawText) {
    if (s == kSigTextRun) {
      if (t == kKindRawText) return 0;
      if (x.Holds(4, sizeof k.runFont) && std::memcmp(x.Data + 4, k.runFont, sizeof k.runFont) == 0) return 0;
    }
    // The record after a run of one style is not part of it, unless an END closes the run.
    if (!isEnd) before = ends ? 1 : 0;
  } else if (t == kKindGraphic) {
    if (s >= 0x0095 && s <= 0x00A0 && (m || s != kSigGraphic)) return 0;
    switch (s) {
      case 0x007C: case 0x007D: case 0xFF76: case kSigHTMLAttributes: case 0xFFC4: case 0xFFCA:
      case kSigMapElement: case kSigAreaElement: case 0xFFF9:
        return 0;
      default: break;
    }
    if ((s == kSigBegin || isEnd) && (wrapped == kSigMapElement || wrapped == kSigAreaElement)) return 0;
    if (isEnd) {
      if (wrapped == kSigGraphic) before = 0;
    } else if (ends) {
      before = 1;
    }
  } else if (t != kKindRecord) {
    if (!isEnd) {
      if (!InEnd(r, s)) return 0;
      before = ends ? 1 : 0;
    }
  }

  // No instance has begun while the count is 0: nothing can end.
  return k.matchCount != 0 && InstanceInRanges(k, k.matchCount) ? 1 : 0;
}

size_t SubstituteMatchReferences(char* output, size_t capacity, const char* source, const MatchSpan_Info* spans,
                                 uint16_t spanCount, const char* tmpl) {
  if (output == nullptr || capacity == 0) return 0;
  size_t written = 0;
  output[0] = '\0';
  auto put = [&](const char* text, size_t n) {
    const size_t room = capacity - 1 - written;
    if (n > room) n = room;
    if (n > 0) std::memcpy(output + written, text, n);
    written += n;
    output[written] = '\0';
  };
  auto putSpan = [&](uint16_t index) {
    if (source == nullptr || spans == nullptr) return;
    const MatchSpan_Info& span = spans[index];
    if (span.End > span.Start) put(source + span.Start, span.End - span.Start);
  };
  if (tmpl == nullptr || tmpl[0] == '\0') {
    if (spanCount > 0) putSpan(0);
    return written;
  }
  constexpr unsigned kMaxReference = 33;
  const size_t length = std::strlen(tmpl);
  for (size_t i = 0; i < length; ++i) {
    const char c = tmpl[i];
    if (c == '$' && i + 1 < length && (i == 0 || tmpl[i - 1] != '\\')) {
      unsigned n = 0;
      size_t digits = 0;
      while (i + 1 + digits < length && tmpl[i + 1 + digits] >= '0' && tmpl[i + 1 + digits] <= '9' && digits < 3) {
        n = n * 10 + static_cast<unsigned>(tmpl[i + 1 + digits] - '0');
        ++digits;
      }
      if (n <= kMaxReference && n < spanCount) {
        putSpan(static_cast<uint16_t>(n));
        i += n > 9 ? 2 : 1;
        continue;
      }
    }
    put(&c, 1);
  }
  return written;
}
