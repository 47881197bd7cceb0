// The hotspot writer: everything between a hotspot begin record and its end record. Links to URLs and
// to notes, popups, computed text and script hotspots write the start of their anchor here; the
// content inside goes back to the record dispatcher one level deeper, and the hotspot end closes what
// the hotspot opened: lists begun inside it, its anchor, the divisions of its section.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "htmlgen/attachments.h"
#include "htmlgen/cellrecord.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/escape.h"
#include "htmlgen/fontmarkup.h"
#include "htmlgen/links.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/textrun.h"
#include "htmlgen/writers.h"
#include "platform/nocase.h"
#include "store/fontspec.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/signatures.h"

namespace {

bool IsText(CDRecordSignature s) { return s == kSigTextRun || s == kSigBidiTextRun; }

// The signature of the construct a BEGIN or END brackets.
uint16_t Wrapped(const CDRecordNode* node) { return NodeU16(node, kBeginEndWrappedAt); }

// Follows the BEGIN groups of text runs in a walk over records: the HTML-attributes record inside
// one is the run's own look, never the anchor's.
class TextGroups {
 public:
  // Whether n is a record of a text run's group, its BEGIN and END included.
  bool Inside(const CDRecordNode* n) {
    const bool text = IsText(Wrapped(n));
    if (n->Signature == kSigBegin && text) ++depth_;
    const bool inside = depth_ > 0;
    if (n->Signature == kSigEnd && text && depth_ > 0) --depth_;
    return inside;
  }

 private:
  size_t depth_ = 0;
};

// The font of a button record (zero unless the button was given a text font of its own), and the
// size of a colour value (flags, red, green, blue).
constexpr size_t kButtonFontAt = 12;
constexpr size_t kColorValueSize = 5;

// Hotspot types and flags of the begin records (0xFFA9, 0xFFAD).
constexpr uint16_t kTypePopup = 1;
constexpr uint16_t kTypeAction = 2;
constexpr uint16_t kTypeFile = 4;
constexpr uint16_t kTypeLink = 11;
constexpr uint16_t kTypeSection = 12;
constexpr uint16_t kTypeSection2 = 13;
constexpr uint16_t kTypeMouseOver = 22;
constexpr uint32_t kFlagLinkRecords = 0x1;
constexpr uint32_t kFlagFormula = 0x10;
constexpr uint32_t kFlagURL = 0x1000;
constexpr uint32_t kFlagComputed = 0x40000;
constexpr uint32_t kFlagScript = 0x200000;

// Resource link records (0xFFF6): the URL is a stored formula; the type words that name links.
constexpr uint32_t kResourceFormula = 0x1;
constexpr uint16_t kResourceURL = 1;
constexpr uint16_t kResourceNoteLink = 2;
constexpr size_t kResourceHintsAt = 26;

// Target frame (0xFFF2): the name's length at +4, the name at +12.
constexpr size_t kTargetLengthAt = 4;
constexpr size_t kTargetNameAt = 12;

// Script events (0xFFF9) and their blob parts (0xFFDC).
constexpr size_t kEventTypeAt = 8;
constexpr size_t kEventActionTypeAt = 10;
constexpr size_t kEventActionLengthAt = 12;
constexpr uint16_t kActionJavaScript = 4;
constexpr size_t kBlobDataAt = 18;

// The longest popup text and URL a hotspot writes.
constexpr size_t kPopupTextMax = 65341;

// Attribute names of the script events, by event type (1 to 21); any other type is a click.
constexpr const char* kEventAttributes[] = {
    "OnClick",   "OnClick",    "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseOver", "OnMouseMove", "OnMouseOut",
    "OnKeyPress", "OnKeyDown", "OnKeyUp",    "OnFocus",     "OnBlur",    "OnLoad",      "OnUnload",    "Header",
    "OnSubmit",  "OnReset",    "OnChange",   "OnError",     "OnHelp",    "OnSelect",
};

void Trace(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

bool IsHotspotEnd(CDRecordSignature s) { return s == kSigV5HotspotEnd || s == kSigHotspotEnd || s == kSigV4HotspotEnd; }

// Whether an anchor's HTML-attributes record takes the link's underline away: in its style text, or
// in the style attribute among its other attributes (where the import keeps the look of a sender's
// link, "style=\"text-decoration: none\"").
bool TakesUnderlineAway(const CDRecordNode* record) {
  auto says = [](std::string_view style) {
    return plat::HoldsNoCase(style, "text-decoration: none") || plat::HoldsNoCase(style, "text-decoration:none");
  };
  const AttributeText style = HTMLAttributeText(record, kAttributeStyle);
  if (says(std::string_view(style.Text, style.Length))) return true;
  const AttributeText other = HTMLAttributeText(record, kAttributeOther);
  const std::string_view others(other.Text, other.Length);
  for (size_t at = plat::FindNoCaseIn(others, "style="); at != std::string_view::npos;
       at = plat::FindNoCaseIn(others, "style=", at + 1)) {
    // The attribute's own name only (not the end of another's, "data-style="), its value in quotes.
    const size_t open = at + 6;
    if ((at > 0 && others[at - 1] != ' ') || open >= others.size()) continue;
    const char quote = others[open];
    if (quote != '"' && quote != '\'') continue;
    const size_t close = others.find(quote, open + 1);
    if (close == std::string_view::npos) continue;
    return says(others.substr(open + 1, close - open - 1));
  }
  return false;
}

// Whether the anchor of the hotspot that begins at node draws its text's underline (a browser's link
// does, unless an HTML-attributes record of the hotspot takes it away); the records of its text runs'
// groups are the runs' own. The hotspot's own records stand ahead of its text's paragraphs: the look
// goes no further, so that a hotspot without its end costs no walk to the body's end for each link.
bool AnchorUnderlines(const CDRecordNode* node) {
  TextGroups text;
  for (const CDRecordNode* n = node->Next; n != nullptr && !IsHotspotEnd(n->Signature) && n->Signature != kSigParagraph;
       n = n->Next) {
    if (text.Inside(n) || n->Signature != kSigHTMLAttributes) continue;
    if (TakesUnderlineAway(n)) return false;
  }
  return true;
}

bool IsLinkRecord(CDRecordSignature s) { return s == kSigLink2 || s == kSigLinkExport2; }

void Put(XMLGen_Info* ctx, std::string_view text) { AppendOutput(ctx, text.data(), text.size()); }

void MoveCursorToEnd(XMLGen_Info* ctx) {
  const size_t room = static_cast<size_t>(ctx->OutputBuffer + ctx->OutputSize - ctx->OutputCursor);
  ctx->OutputCursor += strnlen(ctx->OutputCursor, room);
}

// Takes a final ">" back from the output, so that attributes can follow the tag's last one.
bool TakeBackTagEnd(XMLGen_Info* ctx) {
  if (ctx->OutputCursor <= ctx->OutputBuffer || ctx->OutputCursor[-1] != '>') return false;
  *--ctx->OutputCursor = '\0';
  return true;
}

// The data of a hotspot begin record, never past the record's end.
std::string_view HotspotData(const CDRecordNode* node) {
  const size_t length = NodeU16(node, kHotspotDataLengthAt);
  if (node->Data == nullptr || node->Length <= kHotspotDataAt) return {};
  return {reinterpret_cast<const char*>(node->Data + kHotspotDataAt), std::min(length, node->Length - kHotspotDataAt)};
}

// A text of the data: up to its first zero.
// An empty view may have no storage at all (a name offset past its record): no byte is looked at.
std::string_view UpToZero(std::string_view data) {
  return data.empty() ? data : data.substr(0, strnlen(data.data(), data.size()));
}

class HotspotWalk {
 public:
  HotspotWalk(XMLGen_Info* ctx, uint16_t stop, uint16_t depth) : ctx_(ctx), stop_(stop), depth_(depth) {}

  RTStatus Run();

 private:
  enum class After { Go, Return };

  bool InRange(const CDRecordNode* node) const {
    return node != nullptr && (ctx_->RangeEndRecord == nullptr || node->Sequence <= ctx_->RangeEndRecord->Sequence);
  }
  void Next() { ctx_->CurrentRecord = ctx_->CurrentRecord->Next; }
  bool SuppressLinks() const { return (ctx_->ContentFlags & ContentFlags::SuppressLinks) != 0; }
  bool XHTML() const { return ctx_->GenerationMode != kGenerationHTML; }
  // An anchor inside another is no markup a reader takes: none is started while one is open.
  bool AnchorOpen() const { return IsTagOpen(ctx_, kMainTagStack, "</a>", 0) != 0; }
  bool PushAnchorEnd() {
    if (PushCloseTag(ctx_, kMainTagStack, "</a>") != kRTOk) {
      status_ = kRTNoMemory;
      return false;
    }
    ctx_->LinkOpen = 1;
    return true;
  }

  void EnterHotspot() {
    if (ctx_->HotspotDepth < UINT16_MAX) ++ctx_->HotspotDepth;
    if (ctx_->HotspotDepth <= kMaxSectionBarLevels) ctx_->SectionBarRecords[ctx_->HotspotDepth] = nullptr;
  }
  void LeaveHotspot() {
    if (ctx_->HotspotDepth > 0) --ctx_->HotspotDepth;
  }

  After Content();
  RTStatus End();
  void Doclink();
  void ClassicBegin(const CDRecordNode* node);
  After V4Begin(const CDRecordNode* node);
  void Resource(const CDRecordNode* node);
  void ButtonLabel(const CDRecordNode* node);
  void URLHotspot(const CDRecordNode* node, uint32_t flags);
  RTStatus NamedElement(const CDRecordNode* node);
  void Script(const CDRecordNode* node);
  void Popup(const CDRecordNode* node, uint32_t flags);
  void AnchorTail(const CDRecordNode* begin, bool* targetWritten);
  void PutTarget(const CDRecordNode* target);
  void OpenURLAnchor(const CDRecordNode* node, const std::string& url);
  void WriteHref(const std::string& url);
  bool TextOf(std::string_view data, bool formula, size_t cap, std::string* text);

  XMLGen_Info* ctx_;
  uint16_t stop_;
  uint16_t depth_;
  RTStatus status_ = kRTOk;
};

RTStatus HotspotWalk::Run() {
  Trace("PXMLH - IN");
  ctx_->AttachmentHotspotOpen = 0;
  while (status_ == kRTOk && InRange(ctx_->CurrentRecord)) {
    CDRecordNode* node = ctx_->CurrentRecord;
    const CDRecordSignature s = node->Signature;
    if (IsHotspotEnd(s)) return End();
    switch (s) {
      case kSigParagraph:
      case kSigPABReference:
      case kSigGraphic:
      case kSigTableBegin:
      case kSigStyleName:
      case kSigLayoutTableBegin:
      case kSigPABDefinition:
      case kSigPreTableBegin:
        if (Content() == After::Return) return kRTOk;
        break;
      case kSigTextRun:
      case kSigBidiTextRun:
        if (node->Length <= kTextRunFixedSize)
          Next();
        else if (Content() == After::Return)
          return kRTOk;
        break;
      case kSigTableCell:
      case kSigLayoutTableCell:
        Next();
        break;
      case kSigTableEnd:
      case kSigLayoutTableEnd:
        // The table writer up the call chain takes its end.
        return kRTOk;
      case kSigBegin:
        if (IsLinkRecord(Wrapped(node)))
          Next();
        else if (Content() == After::Return)
          return kRTOk;
        break;
      case kSigEnd:
        if (!IsLinkRecord(Wrapped(node))) return kRTOk;
        Next();
        break;
      case kSigLink2:
      case kSigLinkExport2:
        Doclink();
        break;
      case kSigHotspotBegin:
        ClassicBegin(node);
        break;
      case kSigSectionBar:
        status_ = WriteSectionBar(ctx_);
        break;
      case kSigV4HotspotBegin:
        if (V4Begin(node) == After::Return) return status_;
        break;
      case kSigResource:
        Resource(node);
        break;
      case kSigButton:
        ButtonLabel(node);
        break;
      default:
        Next();
        break;
    }
  }
  Trace("PXMLH - OUT");
  return status_;
}

HotspotWalk::After HotspotWalk::Content() {
  const CDRecordNode* before = ctx_->CurrentRecord;
  status_ = PrXMLStr(ctx_, stop_, static_cast<uint16_t>(depth_ + 1), kXMLRenderAndFinish);
  if (status_ != kRTOk) return After::Go;
  // A record no writer took must not come back forever.
  if (ctx_->CurrentRecord == before) Next();
  // The group around the walk has ended, unless the content stopped at this hotspot's end: an END
  // before that is the end of a group inside the hotspot.
  const CDRecordNode* at = ctx_->CurrentRecord;
  if (stop_ != 0 && at != nullptr && !IsHotspotEnd(at->Signature) && at->Prev != nullptr &&
      at->Prev->Signature == kSigEnd && Wrapped(at->Prev) == stop_)
    return After::Return;
  return After::Go;
}

RTStatus HotspotWalk::End() {
  Trace("PXMLH - #5");
  // Lists begun inside the hotspot end with it, but not across a division, paragraph, quotation or
  // table cell that holds them, nor across the link's own anchor: a list the link stands in goes on
  // after it.
  for (bool closed = true; closed;) {
    closed = false;
    for (const char* list : {"</ul>", "</ol>"}) {
      if (IsTagOpenBeforeAny(ctx_, kMainTagStack, list, "</div>", "</p>", "</blockquote>") &&
          IsTagOpenBeforeAny(ctx_, kMainTagStack, list, "</td>", "</th>", "</a>")) {
        CloseTags(ctx_, kMainTagStack, list, 1, 1, 0, 0, 0);
        closed = true;
      }
    }
  }
  const uint16_t level = ctx_->HotspotDepth;
  if (level != 0 && level <= kMaxSectionBarLevels) {
    const CDRecordNode* bar = ctx_->SectionBarRecords[level];
    if ((ctx_->FeatureFlags & FeatureFlags::VornastelSections) != 0 && bar != nullptr)
      status_ = WriteSectionClosingRule(ctx_, bar);
    ctx_->SectionBarRecords[level] = nullptr;
  }
  // The mail header's section ends here: the tables after it are no longer part of the header.
  if (ctx_->MailSectionOpen != 0 && level < ctx_->MailSectionOpen) ctx_->MailSectionOpen = 0;
  if (ctx_->LinkOpen) CloseTags(ctx_, kMainTagStack, "</a>", 1, 1, 0, 0, 0);
  if ((ctx_->StyleFlags & StyleFlags::SectionsInCSS) != 0 && ctx_->AttachmentHotspotOpen == 0) {
    while (level != 0 && FindOpenTagValue(ctx_, kMainTagStack, "</div>", 0) == level)
      CloseTags(ctx_, kMainTagStack, "</div>", 1, 1, 0, 0, 0);
  }
  LeaveHotspot();
  ctx_->AttachmentHotspotOpen = 0;
  ctx_->LinkAnchorOpen = 0;
  ctx_->LinkAnchorUnderlines = 0;
  MoveCursorToEnd(ctx_);
  Next();
  if (ctx_->CurrentRecord != nullptr && ctx_->CurrentRecord->Signature == kSigEnd) Next();
  if (status_ == kRTOk && ctx_->OutputOverflow) status_ = kRTNoMemory;
  return status_;
}

void HotspotWalk::Doclink() {
  const CDRecordNode* link = ctx_->CurrentRecord;
  if (!ctx_->LinkOpen && !AnchorOpen() && PushAnchorEnd()) {
    Trace("PXMLH - About to ProcessXMLDoclink #3");
    uint32_t inPage = 0;
    status_ = ProcessXMLDoclink(ctx_, stop_, depth_, 0, &inPage);
    if (inPage != 0 && TakeBackTagEnd(ctx_)) Put(ctx_, " target=\"_self\">");
    // The link of a hotspot: its anchor draws its text's underline, as a URL link's does.
    if (ctx_->HotspotDepth != 0) ctx_->LinkAnchorUnderlines = AnchorUnderlines(link) ? 1 : 0;
  }
  Next();
}

// The text of a hotspot: its data up to a zero, or the result of the stored formula it holds; either
// cut to cap bytes. False when the formula fails (its status is the walk's).
bool HotspotWalk::TextOf(std::string_view data, bool formula, size_t cap, std::string* text) {
  if (!formula) {
    *text = std::string(UpToZero(data).substr(0, cap));
    return true;
  }
  std::vector<char> result(cap + 1);
  size_t n = 0;
  const RTStatus st = FormulaText(ctx_, data.data(), data.size(), result.data(), result.size(), &n);
  if (st != kRTOk) {
    status_ = st;
    return false;
  }
  text->assign(result.data(), n);
  return true;
}

void HotspotWalk::ClassicBegin(const CDRecordNode* node) {
  // A classic begin right behind a V4 begin is the same hotspot.
  if (node->Prev != nullptr && node->Prev->Signature != kSigV4HotspotBegin) EnterHotspot();
  const uint16_t type = NodeU16(node, kHotspotTypeAt);
  const uint32_t flags = NodeU32(node, kHotspotFlagsAt);
  if (type == kTypePopup || type == kTypeMouseOver) {
    Popup(node, flags);
    return;
  }
  if (type == kTypeFile) {
    const RTStatus st = AttachmentHotspotOpen(ctx_);
    // Until attachments are written their hotspot's content is written as it stands.
    if (st == kRTNotAvailable && ctx_->CurrentRecord == node)
      Next();
    else
      status_ = st;
    return;
  }
  Next();
}

void HotspotWalk::Popup(const CDRecordNode* node, uint32_t flags) {
  const std::string_view data = HotspotData(node);
  const bool formula = (flags & kFlagFormula) != 0;
  if (formula && (flags & kFlagComputed) != 0) {
    // Computed text: the formula's result stands in the hotspot's place.
    std::string text;
    if (!data.empty() && TextOf(data, true, kPopupTextMax, &text) && !text.empty())
      WriteEscapedText(ctx_, text.data(), static_cast<uint16_t>(text.size()), 1, 0, 0);
    if (status_ == kRTOk && ctx_->OutputOverflow) status_ = kRTNoMemory;
    Next();
    return;
  }
  if ((flags & kFlagComputed) == 0) {
    std::string text;
    if (!data.empty() && !AnchorOpen() && TextOf(data, formula, kPopupTextMax, &text)) {
      MoveCursorToEnd(ctx_);
      Put(ctx_, "<a onclick=\"return false;\" title=\"");
      if (!text.empty()) WriteEscapedText(ctx_, text.data(), static_cast<uint16_t>(text.size()), 1, 0, 0);
      Put(ctx_, "\"");
      if ((ctx_->OutputFlags & OutputFlags::StandardFontTags) != 0)
        Put(ctx_, " href=\"\"");
      else
        Put(ctx_, " style=\"text-decoration: none; background: #ffffc2\"");
      Put(ctx_, ">");
      PushAnchorEnd();
    }
    Next();
    return;
  }
  if (NodeU16(node, kHotspotTypeAt) == kTypePopup) {
    // Its content is not shown: the walk goes on at its classic end record, or ends without one.
    CDRecordNode* n = node->Next;
    while (n != nullptr && n->Signature != kSigHotspotEnd) n = n->Next;
    ctx_->CurrentRecord = n;
    return;
  }
  Next();
}

HotspotWalk::After HotspotWalk::V4Begin(const CDRecordNode* node) {
  EnterHotspot();
  const uint16_t type = NodeU16(node, kHotspotTypeAt);
  const uint32_t flags = NodeU32(node, kHotspotFlagsAt);
  if (type == kTypeSection || type == kTypeSection2 || ctx_->LinkOpen || SuppressLinks()) {
    Next();
    return After::Go;
  }
  if (type == kTypeLink && (flags & kFlagURL) != 0) {
    URLHotspot(node, flags);
  } else if (type == kTypeLink && (flags & kFlagLinkRecords) != 0) {
    status_ = NamedElement(node);
    return After::Return;
  } else if (type == kTypeAction && (flags & kFlagScript) != 0) {
    Script(node);
  }
  Next();
  return After::Go;
}

// The href of a URL link: the caller's answer to the link event when it gives one, else the URL.
void HotspotWalk::WriteHref(const std::string& url) {
  std::string href = url;
  TavloRTChunk* chunk = ctx_->Chunk;
  if ((ctx_->OutputFlags & OutputFlags::RaiseLinkEventURL) != 0 && chunk != nullptr) {
    chunk->CleanupEventRetString(1);
    chunk->RaiseQueryLinkData("", 0, 2, url.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    const char* answer = chunk->GetEventRetString(1);
    if (answer != nullptr && answer[0] != '\0') href = answer;
  }
  Put(ctx_, "<a href=\"");
  WriteURLAttribute(ctx_, href.data(), href.size());
  Put(ctx_, "\"");
}

// The frame of a target record (0xFFF2) as the anchor's target attribute.
void HotspotWalk::PutTarget(const CDRecordNode* n) {
  const size_t held = n->Length > kTargetNameAt ? n->Length - kTargetNameAt : 0;
  const size_t length = std::min<size_t>(NodeU16(n, kTargetLengthAt), held);
  Put(ctx_, " target=\"");
  if (length > 0)
    WriteEscapedText(ctx_, reinterpret_cast<const char*>(n->Data + kTargetNameAt), static_cast<uint16_t>(length), 1, 0,
                     0);
  Put(ctx_, "\"");
}

void HotspotWalk::AnchorTail(const CDRecordNode* begin, bool* targetWritten) {
  MoveCursorToEnd(ctx_);
  TextGroups text;
  for (const CDRecordNode* n = begin->Next; n != nullptr && !IsHotspotEnd(n->Signature); n = n->Next) {
    if (text.Inside(n)) continue;
    if (n->Signature == kSigTarget) {
      PutTarget(n);
      if (targetWritten != nullptr) *targetWritten = true;
    } else if (n->Signature == kSigHTMLAttributes) {
      const RTStatus st = WriteHTMLAttributes(n->Data, n->Length, ctx_, nullptr);
      if (st != kRTOk && status_ == kRTOk) status_ = st;
    }
  }
}

void HotspotWalk::URLHotspot(const CDRecordNode* node, uint32_t flags) {
  std::string url;
  const bool formula = (flags & kFlagFormula) != 0;
  if (!TextOf(HotspotData(node), formula, kLinkURLSize - 1, &url) || AnchorOpen()) return;
  // A formula that gave no address (or could not be evaluated) leaves the text without its link.
  if (formula && url.empty()) return;
  OpenURLAnchor(node, url);
}

// The anchor of a URL link: its start, the target and attributes the hotspot holds, its "</a>" owed.
void HotspotWalk::OpenURLAnchor(const CDRecordNode* node, const std::string& url) {
  MoveCursorToEnd(ctx_);
  WriteHref(url);
  ctx_->LinkAnchorOpen = 1;
  // A browser underlines the anchor's whole text in the anchor's own colour, unless its style takes
  // the underline away.
  ctx_->LinkAnchorUnderlines = AnchorUnderlines(node) ? 1 : 0;
  AnchorTail(node, nullptr);
  Put(ctx_, ">");
  PushAnchorEnd();
}

RTStatus HotspotWalk::NamedElement(const CDRecordNode* node) {
  MoveCursorToEnd(ctx_);
  uint32_t inPage = 0;
  bool targetWritten = false;
  bool started = false;
  CDRecordNode* n = node->Next;
  TextGroups text;
  // First pass: the anchor's start from the first link record, its target and attributes.
  for (; n != nullptr && !IsHotspotEnd(n->Signature); n = n->Next) {
    const CDRecordSignature s = n->Signature;
    if (text.Inside(n)) continue;
    if ((IsLinkRecord(s) || s == kSigResource) && !started && !AnchorOpen()) {
      CDRecordNode* held = ctx_->CurrentRecord;
      ctx_->CurrentRecord = n;
      const RTStatus st = ProcessXMLDoclink(ctx_, stop_, depth_, 0, &inPage);
      ctx_->CurrentRecord = held;
      if (st != kRTOk) return st;
      TakeBackTagEnd(ctx_);
      started = true;
    } else if (started && s == kSigTarget) {
      PutTarget(n);
      targetWritten = true;
    } else if (started && s == kSigHTMLAttributes) {
      const RTStatus st = WriteHTMLAttributes(n->Data, n->Length, ctx_, nullptr);
      if (st != kRTOk) return st;
    }
  }
  if (started) {
    if (inPage != 0 && !targetWritten) Put(ctx_, " target=\"_self\"");
    Put(ctx_, ">");
  }
  // Second pass: the texts inside are the anchor's text; nothing else of the hotspot is written. The
  // anchor draws their underline, as a URL link's does.
  const uint32_t outerUnderlines = ctx_->LinkAnchorUnderlines;
  ctx_->LinkAnchorUnderlines = started && AnchorUnderlines(node) ? kAnchorTextUnderlined : 0;
  for (CDRecordNode* t = node->Next; t != nullptr && !IsHotspotEnd(t->Signature);) {
    if (IsText(t->Signature) && t->Length > kTextRunFixedSize) {
      CDRecordNode* held = ctx_->CurrentRecord;
      ctx_->CurrentRecord = t;
      const RTStatus st = ProcessXMLText(ctx_, kSigV4HotspotBegin, 0);
      // A run may take the text records that follow it with it.
      CDRecordNode* after = ctx_->CurrentRecord;
      ctx_->CurrentRecord = held;
      if (st != kRTOk) {
        ctx_->LinkAnchorUnderlines = outerUnderlines;
        return st;
      }
      t = after != nullptr && after != t ? after : t->Next;
      continue;
    }
    t = t->Next;
  }
  ctx_->LinkAnchorUnderlines = outerUnderlines;
  ctx_->CurrentRecord = n;
  if (n != nullptr && IsHotspotEnd(n->Signature)) {
    ctx_->CurrentRecord = n->Next;
    LeaveHotspot();
  }
  MoveCursorToEnd(ctx_);
  if (started) Put(ctx_, "</a>");
  return ctx_->OutputOverflow ? kRTNoMemory : kRTOk;
}

void HotspotWalk::Script(const CDRecordNode* node) {
  MoveCursorToEnd(ctx_);
  bool opened = false;
  std::vector<std::string> written;
  for (const CDRecordNode* n = node->Next; n != nullptr && !IsHotspotEnd(n->Signature); n = n->Next) {
    if (n->Signature != kSigEvent || NodeU16(n, kEventActionTypeAt) != kActionJavaScript) continue;
    const uint16_t type = NodeU16(n, kEventTypeAt);
    std::string name = type < std::size(kEventAttributes) ? kEventAttributes[type] : kEventAttributes[1];
    // XHTML names its attributes in lower case.
    if (XHTML())
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A tag holds an attribute once: a second handler of the same event is left out.
    if (std::find(written.begin(), written.end(), name) != written.end()) continue;
    written.push_back(name);
    if (!opened) {
      if (AnchorOpen()) return;
      Put(ctx_, "<a href=\"\" ");
      ctx_->LinkAnchorOpen = 1;
      if (!PushAnchorEnd()) return;
      opened = true;
    } else {
      Put(ctx_, " ");
    }
    Put(ctx_, name);
    Put(ctx_, "=\"");
    // The action text, from the blob parts right behind the event, as long as the event says.
    uint32_t remaining = NodeU32(n, kEventActionLengthAt);
    while (remaining > 0 && n->Next != nullptr && n->Next->Signature == kSigBlobPart) {
      n = n->Next;
      const size_t held = n->Length > kBlobDataAt ? n->Length - kBlobDataAt : 0;
      const size_t piece = std::min<size_t>({NodeU16(n, kBlobLengthAt), held, remaining});
      if (piece > 0)
        WriteEscapedText(ctx_, reinterpret_cast<const char*>(n->Data + kBlobDataAt), static_cast<uint16_t>(piece), 1, 0,
                         0);
      remaining -= static_cast<uint32_t>(piece);
    }
    if (ctx_->OutputCursor <= ctx_->OutputBuffer || ctx_->OutputCursor[-1] != ';') Put(ctx_, "; ");
    Put(ctx_, "return false;\"");
  }
  if (opened) Put(ctx_, ">");
}

void HotspotWalk::Resource(const CDRecordNode* node) {
  const uint16_t type = NodeU16(node, kResourceTypeAt);
  if (type == kResourceURL) {
    const size_t at = kResourceHintsAt + NodeU16(node, kResourceServerHintAt) + NodeU16(node, kResourceFileHintAt);
    const size_t length = NodeU16(node, kResourceNameLengthAt);
    std::string_view data;
    if (node->Data != nullptr && at < node->Length)
      data = {reinterpret_cast<const char*>(node->Data + at), std::min(length, node->Length - at)};
    std::string url;
    if (!SuppressLinks() && TextOf(data, (NodeU32(node, 4) & kResourceFormula) != 0, kLinkURLSize - 1, &url) &&
        !url.empty() && !AnchorOpen())
      OpenURLAnchor(node, url);
  } else if (type == kResourceNoteLink) {
    ctx_->LinkAnchorOpen = 1;
    Trace("PXMLH - About to ProcessXMLDoclink #2");
    if ((!ctx_->LinkOpen || !IsTagOpen(ctx_, kMainTagStack, "</a>", 1)) && !AnchorOpen()) {
      uint32_t inPage = 0;
      bool targetWritten = false;
      // Its anchor draws its text's underline, as a URL link's does.
      ctx_->LinkAnchorUnderlines = AnchorUnderlines(node) ? 1 : 0;
      status_ = ProcessXMLDoclink(ctx_, stop_, depth_, 0, &inPage);
      if (status_ == kRTOk && PushAnchorEnd()) {
        MoveCursorToEnd(ctx_);
        if (TakeBackTagEnd(ctx_)) {
          AnchorTail(node, &targetWritten);
          if (inPage != 0 && !targetWritten) Put(ctx_, " target=\"_self\"");
          Put(ctx_, ">");
        }
      }
    }
  }
  Next();
}

// A button cannot be pressed in a page, but its label is text a reader of the message reads: it stands
// in the button's place, on the line the button stands on.
void HotspotWalk::ButtonLabel(const CDRecordNode* node) {
  const size_t length = node->Data != nullptr && node->Length > kButtonLabelAt ? node->Length - kButtonLabelAt : 0;
  const std::string_view label = UpToZero(
      length > 0 ? std::string_view(reinterpret_cast<const char*>(node->Data + kButtonLabelAt), length) : std::string_view());
  if (!label.empty()) {
    MoveCursorToEnd(ctx_);
    if (ctx_->PendingLineBreak) {
      ctx_->PendingLineBreak = 0;
      Put(ctx_, XHTML() ? "<br />" : "<br>");
    }
    if (ctx_->TableDepth <= kMaxTableLevels) ctx_->CellEmpty[ctx_->TableDepth] = 0;
    // A button given a text font of its own shows its label in that font (and in the colour of the
    // colour record right after it); one without shows it in the text's around it.
    const CloseTagNode_Info* before = ctx_->OpenTags;
    const uint8_t* font = node->Length >= kButtonFontAt + kFontIDSize ? node->Data + kButtonFontAt : nullptr;
    if (font != nullptr && (font[0] | font[1] | font[2] | font[3]) != 0) {
      const CDRecordNode* after = node->Next;
      const uint8_t* color = after != nullptr && after->Signature == kSigColor && after->Data != nullptr &&
                                     after->Length >= kColorValueAt + kColorValueSize
                                 ? after->Data + kColorValueAt
                                 : nullptr;
      status_ = WriteFontTags(font, color, ctx_, 0, 0, 0);
    }
    if (status_ == kRTOk) status_ = WriteEscapedText(ctx_, label.data(), static_cast<uint16_t>(label.size()), 1, 0, 0);
    // The markup of the button's font ends with its label.
    while (ctx_->OpenTags != nullptr && ctx_->OpenTags != before) CloseTags(ctx_, kMainTagStack, nullptr, 1, 0, 0, 0, 0);
  }
  Next();
}

}  // namespace

RTStatus PXMLH(XMLGen_Info* ctx, uint16_t stopSignature, uint16_t depth) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  // LinkOpen belongs to one hotspot: a hotspot nested in another keeps its own.
  const uint32_t outerLinkOpen = ctx->LinkOpen;
  ctx->LinkOpen = 0;
  HotspotWalk walk(ctx, stopSignature, depth);
  const RTStatus status = walk.Run();
  ctx->LinkOpen = outerLinkOpen;
  return status;
}
