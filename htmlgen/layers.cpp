// Positioned content: a layer becomes a division with its position, box and background in an inline
// style and its content inside; a layout region becomes a relatively positioned division with an
// absolutely positioned division for each of its fields.
#include <cctype>
#include <cstring>
#include <string>

#include "htmlgen/cellrecord.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/fontmarkup.h"
#include "htmlgen/markupout.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/textrun.h"
#include "htmlgen/writers.h"
#include "store/csslength.h"
#include "store/recordlist.h"
#include "store/session.h"
#include "store/signatures.h"

using namespace markupout;

namespace {

// Layer records.
constexpr size_t kPositionSchemeAt = 2;
constexpr size_t kPositionZIndexAt = 4;
constexpr size_t kPositionTopAt = 8;
constexpr size_t kPositionLeftAt = 20;
constexpr size_t kBoxWidthAt = 2;
constexpr size_t kBoxHeightAt = 14;
constexpr size_t kLayerColorFlagsAt = 2;
constexpr size_t kLayerColorRGBAt = 4;
constexpr uint16_t kColorRGBValid = 0x0001;
constexpr size_t kBeginInnerAt = 4;

// Layout region and field records (twips).
constexpr size_t kRegionLeftAt = 2;
constexpr size_t kRegionWidthAt = 4;
constexpr size_t kRegionHeightAt = 6;
constexpr size_t kFieldLeftAt = 2;
constexpr size_t kFieldTopAt = 4;
constexpr size_t kFieldWidthAt = 6;
constexpr size_t kFieldHeightAt = 8;
constexpr size_t kFieldFontAt = 10;
constexpr size_t kFieldColorFlagsAt = 16;
constexpr size_t kFieldRGBAt = 18;
constexpr size_t kFieldFlagsAt = 22;
constexpr uint32_t kFieldCentre = 0x20000000;
constexpr uint32_t kFieldRight = 0x40000000;
constexpr uint32_t kFieldVerticalCentre = 0x80000000;
constexpr uint32_t kFieldLeftToRight = 0x01000000;
constexpr uint32_t kFieldRightToLeft = 0x02000000;
constexpr uint32_t kFieldTransparent = 0x10000000;
constexpr uint32_t kFieldSingleLine = 0x00000001;
constexpr unsigned kPageLeftMargin = 1440;

unsigned Pixels(unsigned twips) { return twips * 96u / 1440u; }

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

void PutLength(XMLGen_Info* ctx, const CDRecordNode* node, size_t at) {
  CSSLength_Info length;
  char text[64] = "";
  if (node->Data != nullptr && node->Length > at && ReadCSSLength(node->Data + at, node->Length - at, &length))
    FormatCSSLength(length, text, sizeof text);
  // A length is digits, a point and a unit; anything else a corrupt record could spell stays out.
  for (const char* c = text; *c != '\0'; ++c)
    if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '%' || *c == '-')) {
      text[0] = '\0';
      break;
    }
  Put(ctx, text[0] != '\0' ? text : "auto");
}

bool IsLayerStart(const CDRecordNode* node) {
  if (node == nullptr) return false;
  if (node->Signature == kSigLayer) return true;
  return node->Signature == kSigBegin && NodeU16(node, kBeginInnerAt) == kSigLayer;
}

bool IsLayerEnd(const CDRecordNode* node) {
  return node->Signature == kSigEnd && NodeU16(node, kBeginInnerAt) == kSigLayer;
}

// A layer holds content unless only paragraph references and definitions, text effects and colour
// records stand between the cursor and its end.
bool LayerHasContent(const CDRecordNode* from) {
  for (const CDRecordNode* node = from; node != nullptr && !IsLayerEnd(node); node = node->Next) {
    const CDRecordSignature s = node->Signature;
    if (s != kSigPABReference && s != kSigPABDefinition && s != kSigTextEffect && s != kSigColor) return true;
  }
  return false;
}

bool StackHolds(const XMLGen_Info* ctx, const CloseTagNode_Info* entry) {
  for (const CloseTagNode_Info* e = ctx->OpenTags; e != nullptr; e = e->next)
    if (e == entry) return true;
  return false;
}

}  // namespace

RTStatus PXMLL(XMLGen_Info* ctx, uint16_t /*stopSignature*/, uint16_t depth) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr) return kRTBadArgument;
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, "PXMLL - IN");
  CDRecordNode* start = ctx->CurrentRecord;
  if (!IsLayerStart(start)) return kRTOk;
  const bool bracketed = start->Signature == kSigBegin;

  // The layer's own records run to an END record or the first paragraph.
  CDRecordNode* end = start->Next;
  if (end != nullptr && end->Signature == kSigLayer) end = end->Next;
  CDRecordNode* first = end;
  while (end != nullptr && end->Signature != kSigEnd && end->Signature != kSigParagraph) end = end->Next;

  Put(ctx, "<div");
  for (CDRecordNode* node = first; node != end; node = node->Next) {
    if (node->Signature == kSigHTMLAttributes) {
      if (RTStatus st = WriteHTMLAttributes(node->Data, node->Length, ctx, nullptr)) return st;
      break;
    }
  }
  Put(ctx, " style=\"");
  Put(ctx, OrEmpty(ctx->InlineBraceOpen));
  for (CDRecordNode* node = first; node != end; node = node->Next) {
    switch (node->Signature) {
      case kSigPositioning: {
        static constexpr const char* kSchemes[] = {"static; ", "absolute; ", "relative; ", "fixed; "};
        const uint8_t scheme = NodeU8(node, kPositionSchemeAt);
        Put(ctx, "position: ");
        Put(ctx, scheme < 4 ? kSchemes[scheme] : "absolute; ");
        Put(ctx, "top: ");
        PutLength(ctx, node, kPositionTopAt);
        Put(ctx, "; left: ");
        PutLength(ctx, node, kPositionLeftAt);
        PutFormat(ctx, "; z-index: %ld; ", static_cast<long>(static_cast<int32_t>(NodeU32(node, kPositionZIndexAt))));
        break;
      }
      case kSigBoxSize:
        Put(ctx, "width: ");
        PutLength(ctx, node, kBoxWidthAt);
        Put(ctx, "; height: ");
        PutLength(ctx, node, kBoxHeightAt);
        Put(ctx, "; ");
        break;
      case kSigLayerColor:
        if ((NodeU16(node, kLayerColorFlagsAt) & kColorRGBValid) != 0)
          PutFormat(ctx, "background-color: rgb(%d,%d,%d); ", NodeU8(node, kLayerColorRGBAt),
                    NodeU8(node, kLayerColorRGBAt + 1), NodeU8(node, kLayerColorRGBAt + 2));
        break;
      default: break;
    }
  }
  Put(ctx, OrEmpty(ctx->InlineBraceClose));
  Put(ctx, "\">");

  ctx->CurrentRecord = end;
  if (end != nullptr && end->Signature == kSigEnd) ctx->CurrentRecord = end->Next;
  RTStatus status = kRTOk;
  if (ctx->CurrentRecord != nullptr && end != nullptr && !IsLayerEnd(end) &&
      LayerHasContent(ctx->CurrentRecord->Next)) {
    // The layer's END record closes the division (the dispatcher pops "</div>" there); whatever the
    // walk leaves open is closed here, down to this layer's entry.
    // The lists the layer's paragraphs open are the layer's: they end with it at the latest, and the
    // levels open outside it are not its paragraphs' to end.
    const CloseTagNode_Info* below = ctx->OpenTags;
    if ((status = PushCloseTag(ctx, kMainTagStack, "</div>")) != kRTOk) return status;
    const CloseTagNode_Info* mine = ctx->OpenTags;
    const uint16_t outerListDepth = ctx->LayerListDepth;
    const uint16_t listsOutside = ctx->ListDepth;
    ctx->LayerListDepth = listsOutside;
    status = PrXMLStr(ctx, kSigLayer, depth, 0);
    if (StackHolds(ctx, mine)) {
      char closing[1024] = "";
      PopCloseTagsToNode(ctx, kMainTagStack, below, closing, sizeof closing);
      Put(ctx, closing);
      if (bracketed) LeaveLayerLevel(ctx);
    }
    while (ctx->ListDepth > listsOutside) PopListLevel(ctx);
    ctx->LayerListDepth = outerListDepth;
  } else {
    Put(ctx, "</div>");
    // An empty layer: the walk goes on after its END record.
    CDRecordNode* node = end != nullptr && IsLayerEnd(end) ? end : ctx->CurrentRecord;
    while (node != nullptr && !IsLayerEnd(node)) node = node->Next;
    if (node != nullptr) ctx->CurrentRecord = node->Next;
    if (bracketed) LeaveLayerLevel(ctx);
  }
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, "PXMLL - OUT");
  if (status == kRTOk && ctx->OutputOverflow) status = kRTNoMemory;
  return status;
}

RTStatus WriteLayoutRegion(XMLGen_Info* ctx, uint16_t /*depth*/) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  RTStatus status = kRTOk;
  CDRecordNode* node = ctx->CurrentRecord;
  const char* open = OrEmpty(ctx->InlineBraceOpen);
  const char* close = OrEmpty(ctx->InlineBraceClose);
  for (; node != nullptr; node = node->Next) {
    const CDRecordSignature s = node->Signature;
    if (s == kSigLayout) {
      const unsigned left = NodeU16(node, kRegionLeftAt);
      Put(ctx, "<div style=\"");
      Put(ctx, open);
      PutFormat(ctx, "position:relative;top:0px;left:%upx;z-index:1; ",
                left >= kPageLeftMargin ? Pixels(left - kPageLeftMargin) : 0u);
      PutFormat(ctx, "width:%upx;height:%upx; ", Pixels(NodeU16(node, kRegionWidthAt)),
                Pixels(NodeU16(node, kRegionHeightAt)));
      Put(ctx, close);
      Put(ctx, "\">");
    } else if (s == kSigLayoutField) {
      const unsigned left = NodeU16(node, kFieldLeftAt);
      const uint32_t flags = NodeU32(node, kFieldFlagsAt);

      // The field's font as a style: built before the division starts, since building may close
      // an open span at the cursor, and its pushed end tags popped again.
      std::string fontStyle;
      if (node->Data != nullptr && node->Length >= kFieldFontAt + 4) {
        const CloseTagNode_Info* top = ctx->OpenTags;
        if (WriteFontTags(node->Data + kFieldFontAt, nullptr, ctx, 1, 0, 0) == kRTOk) {
          const char* built = FontTagsText(ctx);
          const char* style = built != nullptr ? std::strstr(built, "style=\"") : nullptr;
          if (style != nullptr) {
            style += 7;
            const char* stop = std::strchr(style, '"');
            if (stop != nullptr) fontStyle.assign(style, static_cast<size_t>(stop - style));
          }
        }
        if (StackHolds(ctx, top)) {
          char discarded[1024] = "";
          PopCloseTagsToNode(ctx, kMainTagStack, top, discarded, sizeof discarded);
        }
      }

      Put(ctx, "<div style=\"");
      Put(ctx, open);
      PutFormat(ctx, "position:absolute;top:%upx;left:%upx;z-index:2; ", Pixels(NodeU16(node, kFieldTopAt)),
                left >= kPageLeftMargin ? Pixels(left - kPageLeftMargin) : 0u);
      PutFormat(ctx, "width:%upx;height:%upx; ", Pixels(NodeU16(node, kFieldWidthAt)),
                Pixels(NodeU16(node, kFieldHeightAt)));
      // The built markup is already an attribute value (escaped when it was made).
      if (!fontStyle.empty()) {
        Put(ctx, " ");
        Put(ctx, fontStyle);
        Put(ctx, " ");
      }
      if ((NodeU16(node, kFieldColorFlagsAt) & kColorRGBValid) != 0)
        PutFormat(ctx, "background-color:rgb(%d,%d,%d); ", NodeU8(node, kFieldRGBAt), NodeU8(node, kFieldRGBAt + 1),
                  NodeU8(node, kFieldRGBAt + 2));
      if ((flags & kFieldCentre) != 0)
        Put(ctx, "text-align:center; ");
      else if ((flags & kFieldRight) != 0)
        Put(ctx, "text-align:right; ");
      if ((flags & kFieldVerticalCentre) != 0) Put(ctx, "vertical-align:middle; ");
      if ((flags & kFieldLeftToRight) != 0)
        Put(ctx, "direction: ltr;");
      else if ((flags & kFieldRightToLeft) != 0)
        Put(ctx, "direction: rtl;");
      if ((flags & kFieldSingleLine) != 0 && (flags & kFieldTransparent) == 0) Put(ctx, "border:1px solid black;");
      Put(ctx, close);
      Put(ctx, "\">");
      CDRecordNode* text = node->Next;
      while (text != nullptr && text->Signature != kSigTextRun && text->Signature != kSigBidiTextRun &&
             text->Signature != kSigLayoutText && text->Signature != kSigLayoutField && text->Signature != kSigLayoutEnd)
        text = text->Next;
      if (text != nullptr && (text->Signature == kSigTextRun || text->Signature == kSigBidiTextRun)) {
        ctx->CurrentRecord = text;
        const CloseTagNode_Info* top = ctx->OpenTags;
        status = ProcessXMLText(ctx, kSigLayout, 1);
        // The run's own markup stays inside the field's division.
        if (StackHolds(ctx, top)) {
          char closing[1024] = "";
          PopCloseTagsToNode(ctx, kMainTagStack, top, closing, sizeof closing);
          Put(ctx, closing);
        }
        node = text;
      }
      Put(ctx, "</div>");
    } else if (s == kSigLayoutEnd) {
      Put(ctx, "</div>");
      ctx->CurrentRecord = node->Next;
      return status != kRTOk ? status : OutputStatus(ctx);
    }
  }
  // No region end: the division is closed at the end of the list.
  Put(ctx, "</div>");
  ctx->CurrentRecord = nullptr;
  return status != kRTOk ? status : OutputStatus(ctx);
}
