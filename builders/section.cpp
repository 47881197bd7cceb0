// The collapsible section builder: the section's paragraph, its hotspot and its title bar. The
// section's body is whatever the caller writes next; EmitHotspotEnd closes it.
#include "builders/section.h"

#include <cstring>
#include <string_view>

#include "builders/buildutil.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/fontspec.h"
#include "store/hooks.h"
#include "store/pabdef.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

using buildutil::Append;
using buildutil::Option;

namespace {

constexpr size_t kSectionHotspotSize = 12;
constexpr uint16_t kSectionHotspotType = 12;
constexpr uint32_t kSectionHotspotFlags = 8;
constexpr size_t kBarFixedSize = 15;           // the head and the title's terminating zero
constexpr size_t kBarFontAt = 8;
constexpr size_t kBarColorAt = 12;
constexpr size_t kBarTitleAt = 14;
constexpr uint32_t kBarStartFlags = 0x04000000;
// The style fills the top four bits of the bar's flag word, clear of kBarStartFlags and every flag
// in kBarFlags. Double, style 3, gives 0x30000000.
constexpr unsigned kBorderStyleShift = 28;
constexpr uint32_t kPostReplyFlags = 0x8000 | 0x10;
constexpr size_t kTabRecordSize = 14;
constexpr uint16_t kTabElementType = 0x80;
constexpr char kPostReply[] = "PostReply";
constexpr char kPostReplyParagraph[] = "Justify='Left' ShiftLeftOffset='-0.25in' ";

// "BorderStyle=" values, compared whole without regard to case; any other value gives style 1.
struct BorderStyle {
  const char* Value;
  uint32_t Style;
};
// Several values share a style. TAB and DIAGTAB look like Gradient here, so the style alone cannot
// tell a tabbed section; TabFlagOf goes back to the text for that.
constexpr BorderStyle kBorderStyles[] = {
    {"None", 1},     {"PostReply", 0}, {"Single", 2},        {"Double", 3},   {"Triple", 4},
    {"Shadow", 0},   {"Box", 0},       {"Caption", 6},       {"WindowCaption", 6},
    {"Gradient", 7}, {"TAB", 7},       {"DIAGTAB", 7},
};
constexpr uint32_t kStyleTwoLine = 5;          // any value beginning "TWO"
constexpr uint32_t kStyleDefault = 1;

// The bar flags that keys of the option string set (values compared without regard to case).
struct BarFlag {
  const char* Key;
  const char* Value;
  uint32_t Flag;
};
// Keys that take two values have a row for each. A value can equal only one of them, so a section
// never carries both the expand and the collapse flag for the same situation.
constexpr BarFlag kBarFlags[] = {
    {"EditorsOnly=", "Yes", 0x01},
    {"Expanded=", "Yes", 0x02},
    {"PreviewOnly=", "Yes", 0x04},
    {"ExpandReading=", "Auto-Expand", 0x10},
    {"ExpandPreview=", "Auto-Expand", 0x20},
    {"ExpandEditing=", "Auto-Expand", 0x40},
    {"ExpandPrinting=", "Auto-Expand", 0x80},
    {"ExpandReading=", "Auto-Collapse", 0x100},
    {"ExpandPreview=", "Auto-Collapse", 0x200},
    {"ExpandEditing=", "Auto-Collapse", 0x400},
    {"ExpandPrinting=", "Auto-Collapse", 0x800},
    {"BorderInvisible=", "Yes", 0x1000},
    {"TitleHiddenExpanded=", "Yes", 0x4000},
};

uint32_t StyleOf(const Option& border) {
  if (!border.Present()) return kStyleDefault;
  // Whole values are tried before the "TWO" prefix. A missing option and an unknown value both end
  // at the default style.
  for (const BorderStyle& s : kBorderStyles)
    if (plat::TextEqualNoCase(border.Text(), s.Value)) return s.Style;
  if (plat::TextStartsWithNoCase(border.Text(), "TWO")) return kStyleTwoLine;
  return kStyleDefault;
}

// The section's tab flag: 19 for a reply, 1 for a tab, 2 for a diagonal tab; 0 when it has none.
uint32_t TabFlagOf(const Option& border, uint32_t style) {
  // This test must come before the style test: PostReply has style 0 and would otherwise leave
  // with no tab flag.
  if (plat::TextEqualNoCase(border.Text(), kPostReply)) return 19;
  if (style != 7) return 0;
  if (plat::TextEqualNoCase(border.Text(), "TAB")) return 1;
  if (plat::TextEqualNoCase(border.Text(), "DIAGTAB")) return 2;
  return 0;
}

// Writes the id into the writer's shared reference template, where it stays after the call. A
// caller that uses an id other than the one in effect has to put the old one back.
RTStatus AppendReference(AlterContext_Info* context, uint16_t id) {
  uint8_t* reference = context->writer.PABRefTemplate;
  plat::PutU16(reference + kPABReferenceIDAt, id);
  return buildutil::AppendPABReference(context);
}

RTStatus AppendEmptyText(AlterContext_Info* context) { return buildutil::AppendTemplateText(context, "", 0); }

}  // namespace

RTStatus EmitCollapsibleSection(AlterContext_Info* context) {
  if (context == nullptr || context->session == nullptr || context->session->State == nullptr ||
      context->writer.Item == nullptr || context->writer.Item->State == nullptr)
    return kRTBadArgument;
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  OutputStream_Info* w = &context->writer;
  const std::string_view title = context->text1 != nullptr ? std::string_view(context->text1) : std::string_view();
  // The size is checked before anything is appended, so a title that is too long leaves no
  // half-built section behind.
  if (kBarFixedSize + title.size() > kMaxAppendRecord) return kRTNoMemory;

  uint8_t image[kPABDefinitionMaxSize];
  buildutil::CurrentDefinition(context, image);
  _CDPABDEFEXT definition;
  RTStatus st = ReadPABDefinition(image, sizeof image, &definition);
  if (st != kRTOk) return st;
  // Kept apart because the reply branch overwrites definition.PABID. The template and the closing
  // reference both need the id that was in effect on entry.
  const uint16_t inEffect = definition.PABID;
  const char* options = state->OptionsText;
  Option border;
  if ((st = border.Read(options, "BorderStyle=")) != kRTOk) return st;
  const bool postReply = plat::TextEqualNoCase(border.Text(), kPostReply);

  uint16_t sectionId = inEffect;
  if (!postReply) {
    if ((st = buildutil::AppendParagraph(context)) != kRTOk) return st;
  } else {
    context->pabChanges = ParagraphChanges_Info{};
    if ((st = ParseParagraphString(session, kPostReplyParagraph, "", &context->pabChanges)) != kRTOk) return st;
    // The reply's definition starts as a copy of the current one, so whatever the paragraph string
    // does not change carries over.
    ApplyParagraphChanges(definition, context->pabChanges, 0, 0);
    definition.Length = kPABDefinitionMaxSize;
    if ((st = CallFindHighestPABID(context)) != kRTOk) return st;
    // The counter is raised before use: if nextPABID is 12, the section gets 13 and 13 is then the
    // highest id taken.
    sectionId = ++context->nextPABID;
    definition.PABID = sectionId;
    uint8_t record[kPABDefinitionMaxSize] = {};
    if ((st = WritePABDefinition(definition, record, sizeof record)) != kRTOk) return st;
    if ((st = buildutil::AppendParagraph(context)) != kRTOk) return st;
    // The definition goes in ahead of the reference that names its id.
    if ((st = Append(context, record, kSigPABDefinition, definition.Length)) != kRTOk) return st;
  }
  st = AppendReference(context, sectionId);
  // Restored before the status is tested, so that a failed append also leaves the template with
  // the id in effect.
  plat::PutU16(w->PABRefTemplate + kPABReferenceIDAt, inEffect);
  if (st != kRTOk) return st;
  if ((st = AppendEmptyText(context)) != kRTOk) return st;

  if ((st = AppendBeginRecord(kSigV4HotspotBegin, 0, w)) != kRTOk) return st;
  uint8_t hotspot[kSectionHotspotSize] = {};
  plat::PutU16(hotspot, kSigV4HotspotBegin);
  plat::PutU16(hotspot + 2, kSectionHotspotSize);
  plat::PutU16(hotspot + kHotspotTypeAt, kSectionHotspotType);
  plat::PutU32(hotspot + kHotspotFlagsAt, kSectionHotspotFlags);
  if ((st = Append(context, hotspot, kSigHotspotBegin, sizeof hotspot)) != kRTOk) return st;
  if ((st = AppendBeginRecord(kSigSectionBar, 0, w)) != kRTOk) return st;

  const uint32_t style = StyleOf(border);
  // Example: Double with "Expanded=Yes" gives 0x34000002. PostReply has style 0 and gives
  // 0x04008010 before any option is added.
  uint32_t flags = kBarStartFlags | (style << kBorderStyleShift);
  if (postReply) flags |= kPostReplyFlags;
  if (options != nullptr) {
    for (const BarFlag& f : kBarFlags) {
      Option value;
      if ((st = value.Read(options, f.Key)) != kRTOk) return st;
      if (value.Present() && plat::TextEqualNoCase(value.Text(), f.Value)) flags |= f.Flag;
    }
  }
  const size_t length = kBarFixedSize + title.size();
  buildutil::RecordBuffer bar(session);
  // A refused length is reported as kRTNoMemory, the same status as the title check above gives.
  if ((st = bar.Allocate(length)) != kRTOk) return st == kRTBadArgument ? kRTNoMemory : st;
  uint8_t* r = bar.Data();
  plat::PutU16(r, kSigSectionBar);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  plat::PutU32(r + 4, flags);
  const TavloRTItem* item = w->Item;
  uint8_t* font = r + kBarFontAt;
  // The item's default font is laid down first, because ApplyFontSpec works on these four bytes in
  // place with the context's spec and mask.
  font[kFontIDFace] = item->DefaultFontFace;
  font[kFontIDAttributes] = item->DefaultFontAttributes;
  font[kFontIDColor] = item->DefaultFontColor;
  font[kFontIDPointSize] = item->DefaultFontSize;
  ApplyFontSpec(font, nullptr, nullptr, &context->fontSpec[0], &context->fontMask[0]);
  plat::PutU16(r + kBarColorAt, state->ParsedColorIndex);
  // The title is copied without a terminator. A 5-byte title makes a 20-byte record: the text
  // fills bytes 14 to 18 and byte 19 is left for the zero.
  if (!title.empty()) std::memcpy(r + kBarTitleAt, title.data(), title.size());
  if ((st = Append(context, r, kSigSectionBar, static_cast<uint32_t>(length))) != kRTOk) return st;

  if (const uint32_t tab = TabFlagOf(border, style); tab != 0) {
    // This record has a two-byte head, signature then length, where the bar has two 16-bit words.
    // Bytes 6 to 9 stay zero from the initializer.
    uint8_t record[kTabRecordSize] = {static_cast<uint8_t>(kSigDataFlags), kTabRecordSize};
    plat::PutU16(record + 2, 1);
    plat::PutU16(record + 4, kTabElementType);
    plat::PutU32(record + 10, tab);
    if ((st = Append(context, record, kSigDataFlags, sizeof record)) != kRTOk) return st;
  }
  if ((st = AppendColorRecord(static_cast<uint8_t>(kSigColor), 0, 0, w)) != kRTOk) return st;
  // Closes the bar's begin record, so the title bar is complete before the body starts. The
  // hotspot opened above stays open.
  if ((st = AppendEndRecord(kSigSectionBar, 0, w)) != kRTOk) return st;

  if ((st = AppendEmptyText(context)) != kRTOk) return st;
  if ((st = buildutil::AppendParagraph(context)) != kRTOk) return st;
  // The body starts in a new paragraph under the definition in effect on entry, so a reply's
  // shifted margin applies to its title paragraph only.
  if ((st = AppendReference(context, inEffect)) != kRTOk) return st;
  // If the walk stands on a record other than a text run, an empty run is added. With no current
  // node nothing is added and the section still succeeds.
  if (context->currentNode != nullptr && context->currentNode->Signature != kSigTextRun)
    return AppendEmptyText(context);
  return kRTOk;
}
