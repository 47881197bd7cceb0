#include "htmlgen/dispatch.h"

#include <strings.h>

#include <cstring>

#include "htmlgen/fontmarkup.h"
#include "htmlgen/output.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "store/pabdef.h"
#include "platform/bytes.h"
#include "platform/settings.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

constexpr size_t kBeginEndLength = 6;  // a BEGIN or END record holds its inner signature at bytes 4-5
constexpr char kTableEndTag[] = "</table>";

constexpr XMLWriterSet kDefaultWriters = {
    WriteStyleSheetAndHead, WriteParagraphReference, WriteTableBeginBreak, ProcessXMLText, ProcessXMLTable,
    PXMLH,                  PXMLL,                   WriteLayoutRegion,    ProcessXMLDoclink, PXMLGr,
    WriteFieldMarkup,       WritePassthruHTML,       WriteHorizontalRule,  WriteAnchor,       WriteSectionBar,
};
XMLWriterSet gWriters = kDefaultWriters;

void Trace(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

class ScratchGuard {
 public:
  explicit ScratchGuard(LSXLsiSession* session) { info.Session = session; }
  ~ScratchGuard() { ReleaseXMLScratch(&info); }
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;
  XMLScratch_Info info;
};

// ---------------------------------------------------------------------------------------------
// Records

uint16_t InnerSignature(const CDRecordNode* node) {
  if (node == nullptr || node->Data == nullptr || node->Length < kBeginEndLength) return 0;
  return plat::GetU16(node->Data + 4);
}

bool IsText(CDRecordSignature s) { return s == kSigTextRun || s == kSigBidiTextRun; }

// Whether the record ends a paragraph's opening: its reference, or the border and HTML attributes
// (the bars of the blocks around it) that stand right behind the reference.
bool IsParagraphStart(const CDRecordNode* node) {
  // A paragraph opens with one border and one attributes record at most.
  for (int i = 0; i < 3 && node != nullptr; ++i, node = node->Prev) {
    if (node->Signature == kSigPABReference) return true;
    if (node->Signature != kSigBorderInfo && node->Signature != kSigHTMLAttributes) return false;
  }
  return false;
}

// The reference of the paragraph whose opening the record ends (see IsParagraphStart), or null.
const CDRecordNode* OpeningReference(const CDRecordNode* node) {
  for (int i = 0; i < 3 && node != nullptr; ++i, node = node->Prev)
    if (node->Signature == kSigPABReference) return node;
  return nullptr;
}

// Whether the paragraph that begins at `next` (a paragraph record) is one of the list item open
// around `reference`'s paragraph, on the same definition, and holds a table first: the item's own
// paragraph before it holds nothing, and the table stands on the item's first line, beside its mark,
// as a browser draws an item that begins with a table.
bool TableBeginsOpenItem(const XMLGen_Info* ctx, const CDRecordNode* reference, const CDRecordNode* next) {
  if (reference == nullptr || next == nullptr || next->Signature != kSigParagraph || ctx->ListDepth == 0 ||
      ctx->ListDepth > kMaxListLevels || ctx->ListItemOpen[ctx->ListDepth] == 0)
    return false;
  const CDRecordNode* other = next->Next;
  if (other != nullptr && other->Signature == kSigPABDefinition) other = other->Next;
  if (other == nullptr || other->Signature != kSigPABReference || other->Data == nullptr || other->Length < 4 ||
      reference->Data == nullptr || reference->Length < 4 ||
      plat::GetU16(other->Data + 2) != plat::GetU16(reference->Data + 2))
    return false;
  const CDRecordNode* first = other->Next;
  if (first != nullptr && first->Signature == kSigHTMLAttributes) first = first->Next;
  if (first == nullptr) return false;
  const CDRecordSignature s = first->Signature == kSigBegin ? InnerSignature(first) : first->Signature;
  return s == kSigPreTableBegin || IsTableBegin(s);
}

bool InRange(const XMLGen_Info* ctx, const CDRecordNode* node) {
  if (node == nullptr) return false;
  return ctx->RangeEndRecord == nullptr || node->Sequence <= ctx->RangeEndRecord->Sequence;
}

void MoveNext(XMLGen_Info* ctx) {
  if (ctx->CurrentRecord != nullptr) ctx->CurrentRecord = ctx->CurrentRecord->Next;
}

// A nested run whose last writer stopped right behind the END record of the group that encloses
// the run is over.
bool NestedGroupEnded(const XMLGen_Info* ctx, uint16_t enclosing, uint16_t depth) {
  if (depth == 0 || enclosing == 0 || ctx->CurrentRecord == nullptr) return false;
  const CDRecordNode* prev = ctx->CurrentRecord->Prev;
  return prev != nullptr && prev->Signature == kSigEnd && InnerSignature(prev) == enclosing;
}

// The editor brackets a hotspot with a BEGIN around its begin record and an END around its end
// record: that END closes the hotspot's group as well. Without it every such hotspot would leave its
// run one level deeper, until a paragraph of fifty links passes the deepest nesting allowed.
bool HotspotGroupEnded(const XMLGen_Info* ctx, uint16_t enclosing, uint16_t depth) {
  if (NestedGroupEnded(ctx, enclosing, depth)) return true;
  if (depth == 0 || ctx->CurrentRecord == nullptr) return false;
  if (enclosing != kSigV5HotspotBegin && enclosing != kSigHotspotBegin && enclosing != kSigV4HotspotBegin)
    return false;
  const CDRecordNode* prev = ctx->CurrentRecord->Prev;
  if (prev == nullptr || prev->Signature != kSigEnd) return false;
  const uint16_t inner = InnerSignature(prev);
  return inner == kSigV5HotspotEnd || inner == kSigHotspotEnd || inner == kSigV4HotspotEnd;
}

// ---------------------------------------------------------------------------------------------
// Output

uint32_t TextLength(const XMLGen_Info* ctx) { return static_cast<uint32_t>(ctx->OutputCursor - ctx->OutputBuffer); }

// Puts OutputCursor at the end of the text it points at, inside the buffer. A buffer without room
// for a terminator counts as overflowed.
void MoveCursorToEnd(XMLGen_Info* ctx) {
  char* end = ctx->OutputBuffer + ctx->OutputSize;
  if (ctx->OutputCursor == nullptr || ctx->OutputCursor < ctx->OutputBuffer || ctx->OutputCursor >= end)
    ctx->OutputCursor = ctx->OutputBuffer;
  const size_t avail = static_cast<size_t>(end - ctx->OutputCursor);
  const size_t n = strnlen(ctx->OutputCursor, avail);
  if (n == avail) {
    ctx->OutputCursor = end - 1;
    ctx->OutputOverflow = 1;
    return;
  }
  ctx->OutputCursor += n;
}

// A run continued at depth 0 while an enclosing table is open goes on inside that table: the
// "</table>" the previous run ended with is taken back.
void ReopenEnclosingTable(XMLGen_Info* ctx) {
  constexpr size_t kTagLength = sizeof(kTableEndTag) - 1;
  if (!ctx->EnclosingTableOpen || TextLength(ctx) <= kTagLength) return;
  char* tag = ctx->OutputCursor - kTagLength;
  if (std::memcmp(tag, kTableEndTag, kTagLength) != 0) return;
  std::memset(tag, 0, kTagLength);
  ctx->OutputCursor = tag;
}

// The buffer is the whole destination for now and has no room left for the run to go on.
bool BufferFull(const XMLGen_Info* ctx) {
  return static_cast<uint64_t>(TextLength(ctx)) + kOutputReserve > ctx->OutputSize;
}

// Appends bytes of a record's text: a zero byte becomes `zero`, a byte 0xFF (plain text only)
// becomes a blank.
void AppendRecordText(XMLGen_Info* ctx, const uint8_t* text, size_t length, const char* zero, bool blankFF) {
  size_t runStart = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = text[i];
    if (b != 0 && !(blankFF && b == 0xFF)) continue;
    AppendOutput(ctx, reinterpret_cast<const char*>(text + runStart), i - runStart);
    AppendOutputText(ctx, b == 0 ? zero : " ");
    runStart = i + 1;
  }
  AppendOutput(ctx, reinterpret_cast<const char*>(text + runStart), length - runStart);
}

void ReleaseClassRules(XMLGen_Info* ctx) {
  for (char*& rule : ctx->PABClassRules) {
    if (rule != nullptr) FreePoolMemory(ctx->Session, rule);
    rule = nullptr;
  }
  for (char*& rule : ctx->BorderClassRules) {
    if (rule != nullptr) FreePoolMemory(ctx->Session, rule);
    rule = nullptr;
  }
  ctx->PABClassCount = 0;
  ctx->BorderClassCount = 0;
  ReleaseClassIndex(ctx);
}

const char* LineBreakTag(const XMLGen_Info* ctx) { return ctx->GenerationMode == kGenerationHTML ? "<br>" : "<br />"; }

void ClearCellEmpty(XMLGen_Info* ctx) {
  if (ctx->TableDepth <= kMaxTableLevels) ctx->CellEmpty[ctx->TableDepth] = 0;
}

bool OptionIsYes(const XMLGen_Info* ctx, const char* key) {
  char value[8];
  return GetOptionValue(ctx->OptionText, key, value) != 0 && strcasecmp(value, "Yes") == 0;
}

// ---------------------------------------------------------------------------------------------
// One call

enum class Next {
  Loop,    // go on with the loop (buffer rules first)
  Return,  // the nested run is over
};

class Run {
 public:
  Run(XMLGen_Info* ctx, uint16_t enclosing, uint16_t depth, uint16_t mode)
      : ctx_(ctx), enclosing_(enclosing), depth_(depth), mode_(mode), scratch_(ctx->Session) {}

  RTStatus Finish();
  RTStatus RenderPlain();
  RTStatus RenderHTML();

 private:
  Next Dispatch(RTStatus* status);
  Next TextRun(RTStatus* status);
  Next TableBegin(CDRecordNode* node, RTStatus* status);
  Next BeginGroup(CDRecordNode* node, RTStatus* status);
  Next EndGroup(CDRecordNode* node);
  void CloseSectionMarkup();
  RTStatus EndOfRun(RTStatus status);

  XMLGen_Info* ctx_;
  uint16_t enclosing_;
  uint16_t depth_;
  uint16_t mode_;
  ScratchGuard scratch_;
  uint32_t firstInCell_ = 0;
};

RTStatus Run::Finish() {
  Trace("PrXMLStr - Step 2");
  if (ctx_->EnclosingTableOpen) {
    if (ctx_->EnclosingRowOpen) AppendOutputText(ctx_, "</tr>");
    AppendOutputText(ctx_, kTableEndTag);
  }
  if (ctx_->ClosingText != nullptr) AppendOutputText(ctx_, ctx_->ClosingText);
  const RTStatus overflow = ctx_->OutputOverflow ? kRTNoMemory : kRTOk;
  const RTStatus st = RunOutputStage(ctx_, 1);
  return overflow != kRTOk ? overflow : st;
}

RTStatus Run::RenderPlain() {
  while (InRange(ctx_, ctx_->CurrentRecord)) {
    const CDRecordNode* node = ctx_->CurrentRecord;
    bool check = false;
    if (node->Signature == kSigParagraph) {
      if (ctx_->NewlineOnParagraph) AppendOutputText(ctx_, "\r\n");
      check = true;
    } else if (IsText(node->Signature)) {
      if (node->Data != nullptr && node->Length > kTextRunFixedSize)
        AppendRecordText(ctx_, node->Data + kTextRunFixedSize, node->Length - kTextRunFixedSize, "\r\n", true);
      check = true;
    }
    MoveNext(ctx_);
    if (ctx_->OutputOverflow) return kRTNoMemory;
    if (check) {
      const RTStatus st = ApplyBufferRules(ctx_);
      if (st != kRTOk) return st;
    }
  }
  return RunOutputStage(ctx_, 1);
}

RTStatus Run::RenderHTML() {
  if (depth_ == 0) {
    Trace("PrXMLStr - Step 3");
    const RTStatus st = gWriters.StyleSheetAndHead(ctx_, &scratch_.info);
    if (st != kRTOk) return st;
  }
  RTStatus st = ApplyBufferRules(ctx_);
  if (st != kRTOk) return st;

  RTStatus status = kRTOk;
  while (status == kRTOk && InRange(ctx_, ctx_->CurrentRecord)) {
    Trace("PrXMLStr - Step 5");
    const CDRecordNode* before = ctx_->CurrentRecord;
    const Next next = Dispatch(&status);
    if (next == Next::Return) break;
    // A writer that made no progress would have the loop meet the same record forever.
    if (status == kRTOk && ctx_->CurrentRecord == before) MoveNext(ctx_);
    st = ApplyBufferRules(ctx_);
    if (st != kRTOk) return st;
  }
  return EndOfRun(status);
}

RTStatus Run::EndOfRun(RTStatus status) {
  if (depth_ != 0) return status;
  CloseTags(ctx_, kMainTagStack, "*", 1, 0, 0, 0, 0);
  if (mode_ == kXMLRenderAndFinish) {
    if (ctx_->EnclosingTableOpen) {
      if (ctx_->EnclosingRowOpen) AppendOutputText(ctx_, "</tr>");
      AppendOutputText(ctx_, kTableEndTag);
    }
    if (ctx_->ClosingText != nullptr) AppendOutputText(ctx_, ctx_->ClosingText);
    if (status == kRTOk && ctx_->OutputOverflow) status = kRTNoMemory;
    const int final = (ctx_->ContentFlags & ContentFlags::OutputAllToEvent) != 0 ? 0 : 1;
    const RTStatus st = RunOutputStage(ctx_, final);
    if (status == kRTOk) status = st;
  } else if (status == kRTOk && ctx_->OutputOverflow) {
    status = kRTNoMemory;
  }
  return status;
}

// Sections written as collapsible divisions end with their hotspot: every division pushed for the
// hotspot level that ends is closed.
void Run::CloseSectionMarkup() {
  const bool collapsible = (ctx_->StyleFlags & StyleFlags::SectionsInCSS) != 0 ||
                           (ctx_->FeatureFlags & FeatureFlags::VornastelSections) != 0;
  if (!collapsible) return;
  while (!ctx_->LinkAnchorOpen && !ctx_->AttachmentHotspotOpen && ctx_->HotspotDepth != 0) {
    if (FindOpenTagValue(ctx_, kMainTagStack, "</div>", 0) != ctx_->HotspotDepth) break;
    CloseTags(ctx_, kMainTagStack, "</div>", 1, 0, 0, 0, 0);
  }
}

Next Run::TextRun(RTStatus* status) {
  CDRecordNode* node = ctx_->CurrentRecord;
  if (ctx_->PendingLineBreak) {
    ctx_->PendingLineBreak = 0;
    AppendOutputText(ctx_, LineBreakTag(ctx_));
    ClearCellEmpty(ctx_);
  }
  if (node->Length <= kTextRunFixedSize && IsParagraphStart(node->Prev)) {
    // An empty line of its own, unless a layout hotspot or a picture follows to fill it (the picture
    // stands on the paragraph's first line, as in the editor). A paragraph with a border or bars is a
    // line all the same: without a line break its block has no height and the line is lost between
    // its neighbours' bars.
    const CDRecordNode* following = node->Next;
    const CDRecordSignature next =
        following == nullptr ? 0 : following->Signature == kSigBegin ? InnerSignature(following) : following->Signature;
    const bool fills = next == kSigV4HotspotBegin || next == kSigGraphic ||
                       TableBeginsOpenItem(ctx_, OpeningReference(node->Prev), following);
    const uint16_t lineBreak = following != nullptr && !fills ? 1 : 0;
    Trace("PrXMLStr - Step 5b");
    *status = gWriters.Text(ctx_, enclosing_, lineBreak);
    Trace("PrXMLStr - Step 5b - after");
    return Next::Loop;
  }
  const size_t length = node->Length;
  if ((ctx_->FeatureFlags & FeatureFlags::PresetMode) != 0 && node->Data != nullptr && length > 12 &&
      node->Data[kTextRunFixedSize] == '[' && node->Data[kTextRunFixedSize + 1] == '<' && node->Data[length - 1] == ']') {
    // Markup typed between brackets goes out as it stands.
    AppendRecordText(ctx_, node->Data + kTextRunFixedSize + 1, length - kTextRunFixedSize - 2, " ", false);
    MoveNext(ctx_);
    return Next::Loop;
  }
  Trace("PrXMLStr - Step 5b");
  *status = gWriters.Text(ctx_, enclosing_, 0);
  Trace("PrXMLStr - Step 5b - after");
  return Next::Loop;
}

Next Run::TableBegin(CDRecordNode* node, RTStatus* status) {
  ctx_->TableFitsWindow = 0;
  if (node->Signature == kSigPreTableBegin) {
    ctx_->PreTableRecord = node;
  } else {
    ctx_->TableWriterRecord = node;
    ctx_->PreTableRecord = nullptr;
  }
  *status = gWriters.TableBeginBreak(ctx_, firstInCell_);
  if (*status != kRTOk) return Next::Loop;
  if (NestedGroupEnded(ctx_, enclosing_, depth_)) return Next::Return;
  if (ctx_->TableDepth >= kMaxTableLevels) {
    *status = kRTNestingError;
    return Next::Loop;
  }
  *status = gWriters.Table(ctx_, enclosing_, static_cast<uint16_t>(depth_ + 1));
  return Next::Loop;
}

Next Run::BeginGroup(CDRecordNode* node, RTStatus* status) {
  const uint16_t inner = InnerSignature(node);
  const uint16_t inside = static_cast<uint16_t>(depth_ + 1);
  if (inner == kSigLayer) {
    *status = EnterLayerLevel(ctx_);
    if (*status != kRTOk) return Next::Loop;
    if ((ctx_->OutputFlags & OutputFlags::StandardFontTags) == 0) {
      if (ctx_->LayerRunDepth == 0) ctx_->LayerRunDepth = inside;
      *status = gWriters.Layer(ctx_, enclosing_, inside);
      if (inside >= ctx_->LayerRunDepth) ctx_->LayerRunDepth = 0;
      return Next::Loop;
    }
  }
  if (ctx_->BeginDepth >= kMaxBeginDepth) {
    *status = kRTNestingError;
    return Next::Loop;
  }
  MoveNext(ctx_);
  ++ctx_->BeginDepth;
  *status = PrXMLStr(ctx_, inner, inside, kXMLRenderAndFinish);
  --ctx_->BeginDepth;
  // The END behind the cursor is the inner group's own, even when it wraps the same kind as the group
  // around this run: that group's END is still to come.
  return Next::Loop;
}

Next Run::EndGroup(CDRecordNode* node) {
  if (InnerSignature(node) == kSigLayer) {
    LeaveLayerLevel(ctx_);
    if ((ctx_->OutputFlags & OutputFlags::StandardFontTags) == 0)
      CloseTags(ctx_, kMainTagStack, "</div>", 1, 1, 0, 0, 0);
    if (depth_ != 0) {
      MoveNext(ctx_);
      return Next::Return;
    }
  }
  MoveNext(ctx_);
  ReleaseXMLScratch(&scratch_.info);
  return depth_ != 0 ? Next::Return : Next::Loop;
}

Next Run::Dispatch(RTStatus* status) {
  CDRecordNode* node = ctx_->CurrentRecord;
  const uint16_t inside = static_cast<uint16_t>(depth_ + 1);
  switch (node->Signature) {
    case kSigV5HotspotEnd:
    case kSigHotspotEnd:
    case kSigV4HotspotEnd:
      CloseSectionMarkup();
      if (depth_ != 0) return Next::Return;
      MoveNext(ctx_);
      return Next::Loop;

    case kSigParagraph:
      if (!ctx_->LargeParagraphOpen) ctx_->PendingLineBreak = 1;
      MoveNext(ctx_);
      return Next::Loop;

    case kSigPABReference:
      *status = gWriters.ParagraphReference(ctx_, &firstInCell_);
      return Next::Loop;

    case kSigGraphic:
      Trace("About to enter PXMLGr");
      *status = gWriters.Graphic(ctx_, enclosing_, depth_);
      Trace("After PXMLGr");
      if (*status == kRTOk) MoveNext(ctx_);
      return Next::Loop;

    case kSigTableBegin:
    case kSigLayoutTableBegin:
    case kSigPreTableBegin:
      return TableBegin(node, status);

    case kSigTableCell:
    case kSigLayoutTableCell:
      if (depth_ != 0) {
        // The cell's content ends here; a row span written before sends the table writer back.
        const uint16_t level = ctx_->TableDepth;
        if (level <= kMaxTableLevels && ctx_->ResumePending[level] && ctx_->ResumeRecord[level] != nullptr) {
          ctx_->CurrentRecord = ctx_->ResumeRecord[level];
          ctx_->ResumeRecord[level] = nullptr;
          ctx_->ResumePending[level] = 0;
        }
        return Next::Return;
      }
      if (ctx_->TableDepth >= kMaxTableLevels) {
        *status = kRTNestingError;
        return Next::Loop;
      }
      *status = gWriters.Table(ctx_, enclosing_, inside);
      return Next::Loop;

    case kSigTableEnd:
    case kSigLayoutTableEnd:
      if (depth_ != 0) {
        ReleaseXMLScratch(&scratch_.info);
        return Next::Return;
      }
      CloseTags(ctx_, kMainTagStack, kTableEndTag, 1, 1, 0, 0, 0);
      MoveNext(ctx_);
      return Next::Loop;

    case kSigStyleName:
    case kSigPABDefinition:  // read through PABDefinitionNodes
    case kSigHTMLEnd:
      MoveNext(ctx_);
      return Next::Loop;

    case kSigLayout:
      *status = gWriters.LayoutRegion(ctx_, inside);
      return Next::Loop;

    case kSigBegin:
      return BeginGroup(node, status);

    case kSigEnd:
      return EndGroup(node);

    case kSigLargeParagraph:
      ctx_->LargeParagraphOpen =
          node->Data != nullptr && node->Length >= kLargeParagraphFlagsAt + 2 &&
                  (plat::GetU16(node->Data + kLargeParagraphFlagsAt) & 0x0001) != 0
              ? 1
              : 0;
      MoveNext(ctx_);
      return Next::Loop;

    case kSigV5HotspotBegin:
    case kSigHotspotBegin:
    case kSigV4HotspotBegin:
      *status = gWriters.Hotspot(ctx_, enclosing_, inside);
      if (*status == kRTOk && HotspotGroupEnded(ctx_, enclosing_, depth_)) return Next::Return;
      return Next::Loop;

    case kSigTextRun:
    case kSigBidiTextRun:
      return TextRun(status);

    case kSigField:
      *status = gWriters.Field(ctx_, enclosing_);
      if (*status == kRTOk) MoveNext(ctx_);
      return Next::Loop;

    case kSigLink2:
    case kSigLinkExport2:
      // Anchors never nest: a link that stands inside an open anchor (a URL hotspot around it) has no
      // text of its own to write, so nothing is written for it.
      if (ctx_->LinkOpen != 0 || IsTagOpen(ctx_, kMainTagStack, "</a>", 0) != 0) {
        MoveNext(ctx_);
        return Next::Loop;
      }
      Trace("PrXMLStr - About to ProcessXMLDoclink");
      *status = gWriters.Doclink(ctx_, enclosing_, depth_, 1, nullptr);
      Trace("PrXMLStr - Done with ProcessXMLDoclink");
      if (*status == kRTOk) MoveNext(ctx_);
      return Next::Loop;

    case kSigSectionBar:
      *status = gWriters.SectionBar(ctx_);
      return Next::Loop;

    case kSigHRule:
      *status = gWriters.HorizontalRule(ctx_);
      return Next::Loop;

    case kSigAnchor:
      *status = gWriters.Anchor(ctx_);
      return Next::Loop;

    case kSigHTMLBegin:
      if (OptionIsYes(ctx_, "SkipPassthru=")) {
        MoveNext(ctx_);
        return Next::Loop;
      }
      *status = gWriters.Passthru(ctx_, enclosing_);
      return Next::Loop;

    default:
      MoveNext(ctx_);
      return Next::Loop;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// Completes an automatic link still open: the URL written so far becomes the visible text too.
void CompleteAutoLink(XMLGen_Info* ctx) {
  char* start = ctx->AutoLinkStart;
  ctx->AutoLinkStart = nullptr;
  if (start == nullptr || start < ctx->OutputBuffer || start > ctx->OutputCursor) return;
  const size_t urlLength = static_cast<size_t>(ctx->OutputCursor - start);
  if (AppendOutput(ctx, "\">", 2) != kRTOk) return;
  // The copy lands behind the quote, so source and destination never overlap.
  if (AppendOutput(ctx, start, urlLength) != kRTOk) return;
  AppendOutputText(ctx, "</a>");
}

// Translation, transfer encoding and flush, in that order; the first failure is returned.
RTStatus RunOutputStage(XMLGen_Info* ctx, int final) {
  RTStatus st = kRTOk;
  if ((ctx->OutputFlags & OutputFlags::Translation) != 0) st = TranslateOutputCharset(ctx, final);
  if (st == kRTOk && ctx->EncodingFlags != 0) st = EncodeOutputTransfer(ctx, final);
  if (st == kRTOk) st = FlushXMLOutput(ctx, final);
  return st;
}

RTStatus ApplyBufferRules(XMLGen_Info* ctx) {
  if (ctx->OutputOverflow) return kRTNoMemory;
  const uint32_t n = ctx->EventChunkSize;
  if (n == 0) return BufferFull(ctx) ? kRTNoMemory : kRTOk;
  const uint32_t limit = n > kFlushMargin ? n - kFlushMargin : 0;
  if (TextLength(ctx) <= limit) return kRTOk;
  CompleteAutoLink(ctx);
  if (ctx->OutputOverflow) return kRTNoMemory;
  const RTStatus st = RunOutputStage(ctx, 0);
  if (st != kRTOk) return st;
  if (ctx->OutputOverflow) return kRTNoMemory;
  // Without a sink the flush keeps the text in the buffer, which then has to hold the whole output.
  if (TextLength(ctx) > 0 && BufferFull(ctx)) return kRTNoMemory;
  return kRTOk;
}

char* TakeXMLScratch(XMLScratch_Info* scratch) {
  if (scratch == nullptr) return nullptr;
  if (scratch->Block == nullptr)
    scratch->Block = static_cast<char*>(AllocatePoolMemory(scratch->Session, POOL_HERE, kXMLScratchSize, 1));
  return scratch->Block;
}

void ReleaseXMLScratch(XMLScratch_Info* scratch) {
  if (scratch == nullptr || scratch->Block == nullptr) return;
  FreePoolMemory(scratch->Session, scratch->Block);
  scratch->Block = nullptr;
}

const XMLWriterSet& DefaultXMLWriters() { return kDefaultWriters; }

void SetXMLWriters(const XMLWriterSet* writers) { gWriters = writers != nullptr ? *writers : kDefaultWriters; }

// The writers' walk memos name records of the list as the last run saw it; a later run may find it
// changed, so each depth-0 run starts with none.
static void ForgetRecordWalks(XMLGen_Info* ctx) {
  ctx->TextBeforeRun = {};
  ctx->ParagraphBeforeEmptyRun = {};
  ctx->ParagraphAfterEmptyRun = {};
  ctx->ParagraphBeforeRule = {};
  ctx->PictureOffset = {};
}

RTStatus PrXMLStr(XMLGen_Info* ctx, uint16_t enclosing, uint16_t depth, uint16_t mode) {
  // The trace level follows the host's setting while a generation runs.
  EngineTraceLevel = static_cast<int16_t>(plat::SettingNumber("iVornastelDebug"));
  Trace("PrXMLStr - IN");
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputSize == 0) return kRTBadArgument;
  if (depth > kMaxXMLDispatchDepth) return kRTNestingError;

  MoveCursorToEnd(ctx);
  if (depth == 0) ReopenEnclosingTable(ctx);

  Run run(ctx, enclosing, depth, mode);
  if (mode == kXMLFinishOnly) return run.Finish();
  if (ctx->GenerationMode == kGenerationPlainText) return run.RenderPlain();
  if (depth == 0) {
    ForgetFontFamilies(ctx);
    ForgetRecordWalks(ctx);
  }
  const RTStatus st = run.RenderHTML();
  // The class rules and the font-family values live from the start of a depth-0 run to its end,
  // whichever way it ends.
  if (depth == 0) {
    ReleaseClassRules(ctx);
    ForgetFontFamilies(ctx);
  }
  return st;
}
