// The writers of the records that stand on their own line in rich text: the horizontal rule, the
// named anchor, the section bar, the form field (a placeholder control) and the pass-through HTML,
// which is copied into the output unescaped.
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "htmlgen/cellrecord.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/escape.h"
#include "htmlgen/fontmarkup.h"
#include "htmlgen/links.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "htmlparser/xmltext.h"
#include "platform/lmbcs.h"
#include "store/color.h"
#include "store/pabdef.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

// Horizontal rule (CDHRULE).
constexpr size_t kRuleFlagsAt = 4;
constexpr size_t kRuleWidthAt = 8;
constexpr size_t kRuleHeightAt = 10;
constexpr size_t kRuleColorAt = 12;
constexpr uint32_t kRulePercent = 0x04;
constexpr uint32_t kRuleNoShade = 0x08;
constexpr uint16_t kNoRuleColour = 0xFFFF;
constexpr char kBrowserRuleGrey[] = "#808080";

// Anchor (CDANCHOR): the name from kAnchorNameAt (store/signatures.h).

// Section bar (CDBAR).
constexpr size_t kBarFlagsAt = 4;
constexpr size_t kBarFontAt = 8;
constexpr size_t kBarCaptionAt = 14;
constexpr uint32_t kBarExpanded = 0x10;
constexpr uint32_t kBarFormula = 0x2000;
constexpr uint16_t kMailHeaderElement = 128;

// Field (CDFIELD).
constexpr size_t kFieldTypeAt = 6;
constexpr size_t kFieldDefaultLengthAt = 22;
constexpr size_t kFieldTranslationLengthAt = 24;
constexpr size_t kFieldValidationLengthAt = 28;
constexpr size_t kFieldNameLengthAt = 30;
constexpr size_t kFieldVariableAt = 36;
constexpr uint16_t kFieldRichText = 1;
constexpr uint16_t kFieldText = 1280;
constexpr uint16_t kFieldTextList = 1281;

// Colour record (CDCOLOR): flags word, red, green, blue.
constexpr size_t kColorFlagsAt = 2;
constexpr size_t kColorRGBAt = 4;

bool XHTML(const XMLGen_Info* ctx) { return ctx->GenerationMode != kGenerationHTML; }
const char* EmptyEnd(const XMLGen_Info* ctx) { return XHTML(ctx) ? " />" : ">"; }

void Put(XMLGen_Info* ctx, std::string_view text) { AppendOutput(ctx, text.data(), text.size()); }

template <typename... Args>
void PutFormat(XMLGen_Info* ctx, const char* format, Args... args) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, format, args...);
  if (n > 0) Put(ctx, std::string_view(text, std::min(static_cast<size_t>(n), sizeof text - 1)));
}

void PutEscaped(XMLGen_Info* ctx, std::string_view text) {
  if (!text.empty())
    WriteEscapedText(ctx, text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)), 1, 0, 0);
}

void MoveOn(XMLGen_Info* ctx) {
  if (ctx->CurrentRecord != nullptr) ctx->CurrentRecord = ctx->CurrentRecord->Next;
}

RTStatus Status(const XMLGen_Info* ctx) { return ctx->OutputOverflow ? kRTNoMemory : kRTOk; }

void MoveCursorToEnd(XMLGen_Info* ctx) {
  const size_t room = static_cast<size_t>(ctx->OutputBuffer + ctx->OutputSize - ctx->OutputCursor);
  ctx->OutputCursor += strnlen(ctx->OutputCursor, room);
}

// A block element ends an open paragraph of the current cell first: a paragraph holds no block.
void CloseParagraph(XMLGen_Info* ctx) {
  if (IsTagOpenBeforeAny(ctx, kMainTagStack, "</p>", "</td>", "</th>", "</table>"))
    CloseTags(ctx, kMainTagStack, "</p>", 1, 1, 0, 0, 1);
}

// The value of an option, or null when it is absent.
const char* OptionText(XMLGen_Info* ctx, const char* key) {
  char* value = ctx->Session->OptionValue;
  if (ctx->OptionText == nullptr || GetOptionValue(ctx->OptionText, key, value, sizeof ctx->Session->OptionValue) == 0)
    return nullptr;
  return value;
}

// The colour value of a colour record (0xD2) when it holds red, green and blue.
bool RGBOf(const CDRecordNode* n, unsigned* r, unsigned* g, unsigned* b) {
  if (n == nullptr || n->Signature != kSigColor || (NodeU16(n, kColorFlagsAt) & 0x0001) == 0) return false;
  *r = NodeU8(n, kColorRGBAt);
  *g = NodeU8(n, kColorRGBAt + 1);
  *b = NodeU8(n, kColorRGBAt + 2);
  return true;
}

// The caption of a bar (all but the record's last byte from byte 14), escaped for text and
// attributes; evaluated first when it is a formula.
std::string EscapedCaption(XMLGen_Info* ctx, const CDRecordNode* bar) {
  if (bar->Data == nullptr || bar->Length <= kBarCaptionAt + 1) return {};
  const char* caption = reinterpret_cast<const char*>(bar->Data + kBarCaptionAt);
  size_t length = bar->Length - kBarCaptionAt - 1;
  std::vector<char> result;
  if ((NodeU32(bar, kBarFlagsAt) & kBarFormula) != 0) {
    result.resize(kFormulaBufferSize);
    uint16_t textLength = 0;
    if (EvaluateFormulaToText(ctx, caption, static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF)), result.data(),
                              &textLength) != kRTOk)
      return {};
    caption = result.data();
    length = strnlen(result.data(), textLength);
  } else {
    length = strnlen(caption, length);
  }
  if (length == 0) return {};
  // Room for the widest escape of every byte.
  std::vector<char> escaped(length * 10 + 16, '\0');
  if (EscapeTextToOutput(ctx, caption, static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF)), escaped.data(),
                         escaped.size(), 1, 0, 0) != kRTOk)
    return {};
  return escaped.data();
}

// The caption markup of a bar: its font's markup, the caption, and the end of that markup.
void PutCaptionMarkup(XMLGen_Info* ctx, const CDRecordNode* bar, const std::string& caption) {
  const CloseTagNode_Info* before = ctx->OpenTags;
  if (bar->Data != nullptr && bar->Length >= kBarFontAt + 4) WriteFontTags(bar->Data + kBarFontAt, nullptr, ctx, 0, 0, 0);
  Put(ctx, caption);
  // Every tag the font markup opened ends with the caption.
  while (ctx->OpenTags != nullptr && ctx->OpenTags != before) CloseTags(ctx, kMainTagStack, nullptr, 1, 0, 0, 0, 0);
}

void PutCollapseImage(XMLGen_Info* ctx) {
  const char* image = ctx->CollapseGraphic;
  if (image == nullptr || *image == '\0') image = ctx->MimeMode != 0 ? "cid:_a_collapse" : "/icons/graycol.gif";
  Put(ctx, "<img src='");
  PutEscaped(ctx, image);
  Put(ctx, "' border='0' width='16' height='16' alt='");
  Put(ctx, ctx->MimeMode != 0 ? "Inactive - section collapsed" : "Click to collapse section");
  Put(ctx, "'");
  Put(ctx, EmptyEnd(ctx));
  if (ctx->MimeMode != 0) ctx->UsedCollapseIcon = 1;
}

// The colour of a bar: a colour record right after it, else the colour of its caption's font.
void BarColour(const CDRecordNode* bar, char* colour, size_t cap) {
  unsigned r, g, b;
  if (RGBOf(bar->Next, &r, &g, &b))
    std::snprintf(colour, cap, "#%02x%02x%02x", r, g, b);
  else
    ColorIndexToText(NodeU8(bar, kBarFontAt + 2), colour, cap, 1);
}

void RememberBar(XMLGen_Info* ctx, CDRecordNode* bar) {
  if (ctx->HotspotDepth <= kMaxSectionBarLevels) ctx->SectionBarRecords[ctx->HotspotDepth] = bar;
}

// The bar-table forms.
void WriteBarTable(XMLGen_Info* ctx, CDRecordNode* bar) {
  const std::string caption = EscapedCaption(ctx, bar);
  char colour[32];
  BarColour(bar, colour, sizeof colour);
  // A data-flags record of the mail-header kind, right after the bar or one record later.
  bool mailHeader = false;
  const CDRecordNode* n = bar->Next;
  for (int i = 0; i < 2 && n != nullptr; ++i, n = n->Next)
    if (n->Signature == kSigDataFlags && NodeU16(n, 4) == kMailHeaderElement) mailHeader = true;
  const unsigned type = (NodeU32(bar, kBarFlagsAt) >> 28) & 0x7;
  const char* lineBreak = XHTML(ctx) ? "<br />" : "<br>";

  if (type == 7 && mailHeader) {
    Put(ctx, "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td width='1%'>&nbsp;</td>");
    PutFormat(ctx, "<td width='40%%' bgcolor='%s' style='border: none; '>", colour);
    PutCaptionMarkup(ctx, bar, caption);
    Put(ctx, "</td><td width='59%' ");
    const uint16_t level = ctx->TableDepth;
    if (level != 0 && level <= kMaxTableLevels && ctx->CellBackgroundColors[level][0] != '\0') {
      Put(ctx, "bgcolor='");
      PutEscaped(ctx, ctx->CellBackgroundColors[level]);
      Put(ctx, "'>");
    } else {
      Put(ctx, "bgcolor='#ffffff'>");
    }
    PutFormat(ctx, "&nbsp;</td></tr><tr><td colspan='3' bgcolor='%s' height='2px'></td></tr></table>", colour);
    RememberBar(ctx, bar);
  } else if (type != 0) {
    Put(ctx, "<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td>");
    Put(ctx, "&nbsp;</td><td width='100%' style='border: none; '>");
    PutCollapseImage(ctx);
    PutCaptionMarkup(ctx, bar, caption);
    Put(ctx, "</td></tr></table>");
    RememberBar(ctx, bar);
  } else if (mailHeader) {
    // The mail header: caption, subject and date, split at "---". Its division holds the header
    // table only and ends with it.
    std::string title = caption, subject, date;
    const size_t first = title.find("---");
    if (first != std::string::npos) {
      subject = title.substr(first + 3);
      title.resize(first);
      const size_t second = subject.find("---");
      if (second != std::string::npos) {
        date = subject.substr(second + 3);
        subject.resize(second);
      }
    }
    PutFormat(ctx,
              "<div id='sctn%up' style='border-top: none; border-left: none; border-right: none; border-bottom: 1px "
              "solid %s;'>",
              ctx->SectionCount + 1u, colour);
    // Open until the section of this depth ends (one more than the depth, so that 0 means none).
    ctx->MailSectionOpen = ctx->HotspotDepth + 1u;
    Put(ctx, "<table width='100%' cellspacing='0' style='border-collapse: collapse; '><tr valign='middle'><td width='16' ");
    PutFormat(ctx,
              "style='padding: 0.0000in 0.0403in; border-top: 1px solid %s; border-left: 1px solid %s; border-right: "
              "none; border-bottom: 1px solid %s;'>",
              colour, colour, colour);
    PutCollapseImage(ctx);
    Put(ctx, lineBreak);
    PutFormat(ctx,
              "</td><td width='22%%' style='padding: 0.0000in 0.0403in; border-top: 1px solid %s; border-left: none; "
              "border-right: 1px solid %s; border-bottom: 1px solid %s;'>",
              colour, colour, colour);
    PutCaptionMarkup(ctx, bar, title);
    PutFormat(ctx,
              "</td><td width='53%%' style='padding: 0.0000in 0.0403in; border: 1px solid %s; border-right: none;' "
              "bgcolor='#e0f1ff' valign='middle'>",
              colour);
    Put(ctx, "<span style='font-size: 10pt; color: rgb(66,66,130); font-family: sans-serif; '>");
    Put(ctx, subject.empty() ? "No Subject" : subject);
    PutFormat(ctx,
              "</span></td><td width='192' style='padding: 0.0000in 0.0403in; border: 1px solid %s; border-left: "
              "none;' bgcolor='#e0f1ff' valign='middle'><span style='font-size: 10pt; color: rgb(66,66,130); "
              "font-family: sans-serif; '>",
              colour);
    Put(ctx, date.empty() ? "No Date" : date);
    Put(ctx, "</span></td></tr></table></div>");
  } else {
    PutFormat(ctx,
              "<div style='border-left: 1px solid %s; border-top: 1px solid %s; border-right: 3px solid %s; "
              "border-bottom: 2px solid %s;'>",
              colour, colour, colour, colour);
    PutCollapseImage(ctx);
    PutCaptionMarkup(ctx, bar, caption);
    Put(ctx, "</div>");
    RememberBar(ctx, bar);
  }
}

// The plain and expand/collapse forms.
void WriteBarBlocks(XMLGen_Info* ctx, CDRecordNode* bar) {
  const bool css = (ctx->StyleFlags & StyleFlags::SectionsInCSS) != 0;
  const bool expanded = (NodeU32(bar, kBarFlagsAt) & kBarExpanded) != 0;
  const unsigned number = ctx->SectionCount + 1u;
  const std::string caption = EscapedCaption(ctx, bar);
  const bool includeTitle = [&] {
    const char* v = OptionText(ctx, "SectionIncludeTitle=");
    return v != nullptr && strcasecmp(v, "YES") == 0;
  }();
  const char* end = EmptyEnd(ctx);

  bool withCaption = false;
  if (const char* open = OptionText(ctx, "SectionOpenTag=")) {
    // The caller's own markup.
    Put(ctx, open);
  } else if (css) {
    if (IsTagOpen(ctx, kMainTagStack, "</div>", 1)) CloseTags(ctx, kMainTagStack, "</div>", 1, 1, 0, 0, 0);
    const char* image = ctx->ExpandGraphic != nullptr && *ctx->ExpandGraphic != '\0' ? ctx->ExpandGraphic : "/icons/expand.gif";
    PutFormat(ctx, "\n<div id=\"sctn%uc\" style=\"display: %s\">\n", number, expanded ? "none" : "block");
    // The link stands inside the heading: a heading is no inline content of a link.
    PutFormat(ctx, "<h3><a href=\"#\" onclick=\"expandCollapseSection(%u,'e')\">\n", number);
    Put(ctx, "<img src='");
    PutEscaped(ctx, image);
    Put(ctx, "' alt='expand section' border='0'");
    Put(ctx, end);
    Put(ctx, "\n");
    withCaption = true;
  } else {
    PutFormat(ctx, "<hr%s", end);
    if (includeTitle) {
      Put(ctx, "<h3>");
      withCaption = true;
    }
  }
  if (withCaption) Put(ctx, caption);

  if (const char* close = OptionText(ctx, "SectionCloseTag=")) {
    Put(ctx, close);
  } else if (css) {
    const char* image =
        ctx->CollapseGraphic != nullptr && *ctx->CollapseGraphic != '\0' ? ctx->CollapseGraphic : "/icons/collapse.gif";
    Put(ctx, "</a></h3></div>\n");
    PutFormat(ctx, "<div id=\"sctn%ue\" style=\"display: %s\">\n", number, expanded ? "block" : "none");
    PutFormat(ctx, "<h3><a href=\"#\" onclick=\"expandCollapseSection(%u,'c')\">\n", number);
    Put(ctx, "<img src='");
    PutEscaped(ctx, image);
    Put(ctx, "' alt='collapse section' border='0'");
    Put(ctx, end);
    Put(ctx, "\n");
    Put(ctx, caption);
    Put(ctx, "</a></h3>\n");
    if (PushCloseTagValue(ctx, kMainTagStack, "</div>", ctx->HotspotDepth) != kRTOk) ctx->OutputOverflow = 1;
  } else if (includeTitle) {
    Put(ctx, "</h3>");
  }
}

}  // namespace

RTStatus WriteSectionBarRecord(XMLGen_Info* ctx, CDRecordNode* bar) {
  if (ctx == nullptr || bar == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  MoveCursorToEnd(ctx);
  CloseParagraph(ctx);
  if ((ctx->FeatureFlags & FeatureFlags::VornastelSections) != 0)
    WriteBarTable(ctx, bar);
  else
    WriteBarBlocks(ctx, bar);
  ++ctx->SectionCount;
  return Status(ctx);
}

RTStatus WriteSectionClosingRule(XMLGen_Info* ctx, const CDRecordNode* bar) {
  if (ctx == nullptr || bar == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  MoveCursorToEnd(ctx);
  const unsigned type = (NodeU32(bar, kBarFlagsAt) >> 28) & 0x7;
  if (type == 1) return kRTOk;
  char colour[32];
  BarColour(bar, colour, sizeof colour);
  const char* size = type == 3 ? "2px" : type == 4 ? "3px" : "1px";
  CloseParagraph(ctx);
  PutFormat(ctx, "<hr width='100%%' size='%s' color='%s' style='margin-top: 0.25em;'%s", size, colour, EmptyEnd(ctx));
  if (type == 5) {
    Put(ctx, XHTML(ctx) ? "<br />" : "<br>");
    PutFormat(ctx, "<hr width='100%%' size='1px' color='%s'%s", colour, EmptyEnd(ctx));
  }
  return Status(ctx);
}

RTStatus WriteSectionBar(XMLGen_Info* ctx) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr) return kRTBadArgument;
  const RTStatus st = WriteSectionBarRecord(ctx, ctx->CurrentRecord);
  MoveOn(ctx);
  return st;
}

namespace {

// The alignment a narrow rule's HTML-attributes record, right after it, gives it (align="left",
// "right" or "center"), as an attribute; null when it gives none.
const char* RuleOwnAlignment(const CDRecordNode* rule) {
  const CDRecordNode* next = rule->Next;
  if (next == nullptr || next->Signature != kSigHTMLAttributes) return nullptr;
  const AttributeText other = HTMLAttributeText(next, kAttributeOther);
  const std::string_view text(other.Text != nullptr ? other.Text : "", other.Text != nullptr ? other.Length : 0);
  static constexpr std::pair<std::string_view, const char*> kAligned[] = {
      {"align=\"left\"", " align='left'"}, {"align=\"right\"", " align='right'"}, {"align=\"center\"", " align='center'"}};
  for (const auto& [given, attribute] : kAligned)
    if (text == given) return attribute;
  return nullptr;
}

// The style of an empty div's line that the import keeps for the rule drawn for it, in the style text
// of the rule's HTML-attributes record (right after the rule, or after its colour record):
// "border-style: STYLE; border-width: Tpx 0 Bpx", STYLE dashed, dotted, double, groove, ridge, inset or
// outset. The declarations that draw the line so, after a blank; empty when the record keeps none.
// Only a style of that table and the digits of the widths reach the page.
std::string RuleLineStyle(const CDRecordNode* rule) {
  const CDRecordNode* look = rule->Next;
  if (look != nullptr && look->Signature == kSigColor) look = look->Next;
  if (look == nullptr || look->Signature != kSigHTMLAttributes) return {};
  const AttributeText style = HTMLAttributeText(look, kAttributeStyle);
  std::string_view text(style.Text != nullptr ? style.Text : "", style.Text != nullptr ? style.Length : 0);
  static constexpr std::string_view kStyles[] = {"dashed", "dotted", "double", "groove", "ridge", "inset", "outset"};
  const auto take = [&](std::string_view word) {
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
  };
  const auto pixels = [&](unsigned* out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
    if (error != std::errc() || *out > 100) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return take("px");
  };
  if (!take("border-style: ")) return {};
  std::string_view shown;
  for (const std::string_view s : kStyles)
    if (take(s)) shown = s;
  unsigned top = 0, bottom = 0;
  if (shown.empty() || !take("; border-width: ") || !pixels(&top) || !take(" 0 ") || !pixels(&bottom) || !text.empty())
    return {};
  char out[96];
  std::snprintf(out, sizeof out, " border-style: %.*s; border-width: %upx 0 %upx; height: 0;",
                static_cast<int>(shown.size()), shown.data(), top, bottom);
  return out;
}

// The pixels a browser draws for a rule's thickness in twips, to the nearest pixel and at least one
// for a rule of any thickness: the editor's default rule (25 twips, a pixel and two thirds) is a
// browser's default rule of two pixels, not one; a size of 0 would draw a browser's default instead.
unsigned RulePixels(unsigned twips) {
  if (twips == 0) return 0;
  return std::max(1u, (twips * 96u + 720u) / 1440u);
}

}  // namespace

RTStatus WriteHorizontalRule(XMLGen_Info* ctx) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr) return kRTBadArgument;
  const CDRecordNode* rule = ctx->CurrentRecord;
  CloseParagraph(ctx);
  const uint32_t flags = NodeU32(rule, kRuleFlagsAt);
  const unsigned width = NodeU16(rule, kRuleWidthAt), height = NodeU16(rule, kRuleHeightAt);
  Put(ctx, "<hr");
  if ((flags & kRulePercent) != 0)
    PutFormat(ctx, " width=\"%u%%\"", width);
  else
    PutFormat(ctx, " width=\"%u\"", width * 96u / 1440u);
  PutFormat(ctx, " size=\"%u\"", RulePixels(height));

  // The alignment of the paragraph the rule stands in.
  const CDRecordNode* reference = WalkBackWhile(
      rule->Prev,
      [](const CDRecordNode* n) {
        return n->Signature != kSigPABReference && !IsTableCell(n->Signature) && !IsTableBegin(n->Signature) &&
               !IsTableEnd(n->Signature);
      },
      &ctx->ParagraphBeforeRule, &ctx->RecordsWalked);
  uint16_t id = 0;
  _CDPABDEFEXT def;
  if (const char* own = RuleOwnAlignment(rule)) {
    Put(ctx, own);
  } else if (reference != nullptr && PABReferenceID(reference, &id) && DefinitionBeforeNode(ctx, reference, id, &def)) {
    if (def.JustifyMode == 0)
      Put(ctx, " align='left'");
    else if (def.JustifyMode == 1)
      Put(ctx, " align='right'");
    else if (def.JustifyMode == 3)
      Put(ctx, " align='center'");
  }
  if ((flags & kRuleNoShade) != 0) Put(ctx, XHTML(ctx) ? " noshade=\"noshade\"" : " noshade");

  unsigned r, g, b;
  const CDRecordNode* next = rule->Next;
  char colour[32];
  bool given = true;
  if (RGBOf(next, &r, &g, &b) || (next != nullptr && RGBOf(next->Next, &r, &g, &b))) {
    std::snprintf(colour, sizeof colour, "rgb(%u,%u,%u)", r, g, b);
  } else if (NodeU16(rule, kRuleColorAt) == kNoRuleColour) {
    // No colour of its own: a browser's rule grey, whatever the text's colour around it.
    std::snprintf(colour, sizeof colour, "%s", kBrowserRuleGrey);
    given = false;
  } else {
    ColorIndexToText(NodeU16(rule, kRuleColorAt), colour, sizeof colour, 1);
  }
  PutFormat(ctx, " style=\"color: %s;", colour);
  // A browser draws a rule without shading solid in dark grey, whatever its text colour: a rule's own
  // colour is its lines' and its inside's too.
  if ((flags & kRuleNoShade) != 0 && given) PutFormat(ctx, " background-color: %s; border-color: %s;", colour, colour);
  Put(ctx, RuleLineStyle(rule));
  // A rule as wide as its line is as wide as a browser's own rule, its side lines inside that width:
  // a width of 100% is the width of its inside, two pixels more than the line (the attribute stays
  // for a reader that draws no style).
  if ((flags & kRulePercent) != 0 && width >= 100) Put(ctx, " width: auto;");
  Put(ctx, "\"");
  Put(ctx, EmptyEnd(ctx));
  MoveOn(ctx);
  return Status(ctx);
}

RTStatus WriteAnchor(XMLGen_Info* ctx) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr) return kRTBadArgument;
  const CDRecordNode* anchor = ctx->CurrentRecord;
  size_t length = NodeU16(anchor, kAnchorNameLengthAt);
  const size_t available = anchor->Length > kAnchorNameAt ? anchor->Length - kAnchorNameAt : 0;
  if (length > available) length = available;
  Put(ctx, "<a name=\"");
  // Named as the links to it name it.
  WriteAnchorName(ctx, length > 0 ? reinterpret_cast<const char*>(anchor->Data + kAnchorNameAt) : nullptr, length);
  Put(ctx, "\"></a>");
  MoveOn(ctx);
  return Status(ctx);
}

RTStatus WriteFieldMarkup(XMLGen_Info* ctx, uint16_t /*stopSignature*/) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  MoveCursorToEnd(ctx);
  const CDRecordNode* field = ctx->CurrentRecord;
  const uint16_t type = NodeU16(field, kFieldTypeAt);
  if (type != kFieldRichText && type != kFieldText && type != kFieldTextList) return kRTOk;
  const size_t at = kFieldVariableAt + NodeU16(field, kFieldDefaultLengthAt) + NodeU16(field, kFieldTranslationLengthAt) +
                    NodeU16(field, kFieldValidationLengthAt);
  size_t length = NodeU16(field, kFieldNameLengthAt);
  std::string_view name;
  if (field->Data != nullptr && at < field->Length) {
    length = std::min<size_t>(length, field->Length - at);
    const char* text = reinterpret_cast<const char*>(field->Data + at);
    name = std::string_view(text, strnlen(text, length));
  }
  if (type == kFieldRichText) {
    Put(ctx, "<textarea name=\"");
    PutEscaped(ctx, name);
    Put(ctx, "\" rows=\"7\" cols=\"50\"></textarea>");
  } else {
    Put(ctx, "<input name=\"");
    PutEscaped(ctx, name);
    Put(ctx, "\" value=\"\"");
    Put(ctx, EmptyEnd(ctx));
  }
  return Status(ctx);
}

namespace {

// After a piece of pass-through text: with output to events, a full enough buffer goes out.
RTStatus FlushPassthruIfDue(XMLGen_Info* ctx) {
  const uint32_t chunk = ctx->EventChunkSize;
  const size_t used = static_cast<size_t>(ctx->OutputCursor - ctx->OutputBuffer);
  if (chunk == 0 || used + 7 <= chunk) return kRTOk;
  CompleteAutoLink(ctx);
  return RunOutputStage(ctx, 0);
}

// Pass-through text cleaned for XHTML, appended in pieces that end on a character, each followed by
// the flush the records' text gets.
constexpr size_t kPassthruPiece = 4096;

RTStatus AppendCleanedPassthru(XMLGen_Info* ctx, std::string_view html) {
  const std::string clean = CleanHtmlTokensForXhtml(html);
  for (size_t at = 0; at < clean.size();) {
    size_t n = plat::LmbcsFitLength(clean.data() + at, clean.size() - at, kPassthruPiece);
    if (n == 0) n = std::min(clean.size() - at, kPassthruPiece);
    if (AppendOutput(ctx, clean.data() + at, n) != kRTOk) return kRTNoMemory;
    at += n;
    if (const RTStatus st = FlushPassthruIfDue(ctx); st != kRTOk) return st;
  }
  return kRTOk;
}

}  // namespace

// In XHTML the text of the run is gathered and cleaned token by token as a whole (a tag may stand in
// two text records); the run is the unit, so an element the author opened here and closes in a later
// run stays as written.
RTStatus WritePassthruHTML(XMLGen_Info* ctx, uint16_t /*stopSignature*/) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  MoveCursorToEnd(ctx);
  static constexpr char kLineEnd[] = "\r\n";
  const bool clean = ctx->GenerationMode == kGenerationXHTML;
  std::string gathered;
  auto put = [&](const uint8_t* text, size_t length) {
    if (clean) {
      gathered.append(reinterpret_cast<const char*>(text), length);
    } else {
      AppendOutput(ctx, reinterpret_cast<const char*>(text), length);
    }
  };
  CDRecordNode* node = ctx->CurrentRecord;
  for (; node != nullptr && node->Signature != kSigHTMLEnd &&
         (ctx->RangeEndRecord == nullptr || node->Sequence <= ctx->RangeEndRecord->Sequence);
       node = node->Next) {
    const CDRecordSignature s = node->Signature;
    if ((s == kSigTextRun || s == kSigBidiTextRun) && node->Data != nullptr && node->Length > kTextRunFixedSize) {
      const uint8_t* text = node->Data + kTextRunFixedSize;
      const size_t length = node->Length - kTextRunFixedSize;
      size_t runStart = 0;
      for (size_t at = 0; at < length;) {
        size_t n = plat::LmbcsCharLength(text + at, length - at);
        if (n == 0) n = 1;
        if (n == 1 && text[at] == 0) {
          put(text + runStart, at - runStart);
          put(reinterpret_cast<const uint8_t*>(kLineEnd), 2);
          runStart = at + 1;
        }
        at += n;
      }
      put(text + runStart, length - runStart);
      if (!clean) {
        if (const RTStatus st = FlushPassthruIfDue(ctx); st != kRTOk) {
          ctx->CurrentRecord = node;
          return st;
        }
      }
    } else if (s == kSigParagraph && ctx->NewlineOnParagraph != 0) {
      put(reinterpret_cast<const uint8_t*>(kLineEnd), 2);
    }
    if (ctx->OutputOverflow) {
      ctx->CurrentRecord = node;
      return kRTNoMemory;
    }
  }
  ctx->CurrentRecord = node;
  if (clean) {
    if (const RTStatus st = AppendCleanedPassthru(ctx, gathered); st != kRTOk) return st;
  }
  MoveCursorToEnd(ctx);
  return kRTOk;
}
