// The hotspot, button, embedded-control and image-map builders. A hotspot's code arrives in the
// session's TextBuffer; EmitHotspot finds it 12 bytes in and writes the record head in front of it,
// so that the head and the code go to the appender as one record without a copy.
#include "builders/hotspots.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "builders/buildersigs.h"
#include "builders/buildutil.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/signing.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/csslength.h"
#include "store/fontspec.h"
#include "store/noteids.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

using buildutil::Append;
using buildutil::Option;

namespace {

constexpr uint32_t kFlagsEmbedded = 0x08;      // subform, embedded view, file upload, embedded editor
constexpr uint32_t kFlagsActive = 0x0C;        // action, button, popup
constexpr uint32_t kFlagsSigned = 0x10000;

constexpr size_t kButtonFixedSize = 16;
constexpr size_t kButtonFontAt = 12;
constexpr uint16_t kButtonDefaultWidth = 2880;
constexpr uint16_t kButtonFlagWrap = 0x0002;
// Keeps every bit except 0x0200, 0x0400, 0x0800 and 0x4000. The first three are the fit choices
// that AppendButton sets, so a new fit can be put in without touching the wrap bit 0x0002.
constexpr uint16_t kButtonFitKeep = 0xB1FF;

constexpr size_t kEventSize = 32;
constexpr size_t kEventTypeAt = 8;
constexpr size_t kEventActionTypeAt = 10;
constexpr size_t kEventActionLengthAt = 12;
constexpr uint16_t kEventClick = 1;
constexpr uint16_t kActionFormula = 1;
constexpr uint16_t kActionJavaScript = 4;

constexpr uint16_t kHotspotBlobMaximum = 20000;

constexpr size_t kTargetFixedSize = 12;
constexpr size_t kPlaceholderSize = 62;
constexpr uint32_t kPlaceholderFlags = 0x4408;
constexpr uint32_t kPlaceholderScrollbars = 0x0008;
constexpr uint16_t kPlaceholderDefaultWidth = 5040;
constexpr uint16_t kPlaceholderDefaultHeight = 2880;
// Byte offsets inside the 62-byte placeholder record. They are not evenly spaced, so
// AppendPlaceholder goes through this table instead of computing them.
constexpr size_t kPlaceholderFontAt[3] = {14, 26, 30};
constexpr size_t kPlaceholderColorAt[2] = {36, 42};
constexpr size_t kEmbeddedViewSize = 32;
constexpr uint32_t kEmbeddedViewFlags = 2;
constexpr size_t kEmbeddedEditorFixedSize = 64;
constexpr uint32_t kEditorNamed = 0x0001;
constexpr uint32_t kEditorHideActionBar = 0x0004;

constexpr size_t kMapElementFixedSize = 34;
constexpr size_t kMapNameLengthAt = 8;
// The slots are found as 10 + 2 * RegionSlot, which puts default at 10, rectangle at 12, circle at
// 14 and polygon at 16.
constexpr size_t kMapRegionIdAt = 10;          // default, rectangle, circle, polygon: a WORD each
constexpr size_t kAreaFixedSize = 30;
constexpr size_t kAreaShapeAt = 8;
constexpr size_t kAreaTabIndexAt = 10;
constexpr uint16_t kMapVersion = 1;

// Shapes of an area, in the order of the map's region ids (default first); the word that names each
// in a shape text.
enum Shape : uint16_t { kShapeRectangle = 1, kShapeCircle = 2, kShapePolygon = 3, kShapeDefault = 4 };
// RegionSlot is kept apart from Kind because the two orders differ: default has shape number 4 but
// region slot 0, while the other three have the same number in both.
struct ShapeWord {
  const char* Word;
  Shape Kind;
  size_t RegionSlot;
};
// The order of the rows matters: EmitImageMapHotspot takes the first word found anywhere in the
// shape text, so a text that contains both "default" and "rect" counts as default. The words are
// stems, so "polygon" and "rectangle" match as well.
constexpr ShapeWord kShapeWords[] = {
    {"default", kShapeDefault, 0}, {"rect", kShapeRectangle, 1}, {"circle", kShapeCircle, 2}, {"poly", kShapePolygon, 3}};

// An absent key never matches, so callers can use this for switches that are off by default. Case
// is ignored.
bool OptionIs(const Option& option, const char* value) {
  return option.Present() && plat::TextEqualNoCase(option.Text(), value);
}

// A size in inches as twips, clamped to [low, high] inches with the host's message at either end.
uint16_t ClampedTwips(const Option& option, uint16_t fallback, double low, double high, const char* lowMessage,
                      const char* highMessage) {
  // The fallback is already in twips and is returned without a range check or a message.
  if (!option.Given()) return fallback;
  double inches = LeadingDecimalNumber(option.Text());
  if (inches < low) {
    ShowHostMessage(lowMessage);
    inches = low;
  } else if (inches > high) {
    ShowHostMessage(highMessage);
    inches = high;
  }
  // An inch is 1440 twips and the fraction is cut off, so 0.25 gives 360 and 0.167 gives 240. The
  // largest bound used here, 22.75, gives 32760, which fits the WORD; a caller passing a higher
  // bound must keep the product below 65536.
  return static_cast<uint16_t>(inches * 1440.0);
}

// Parses the font text into the context's work font description and applies it to the FONTID.
void ApplyFontText(AlterContext_Info* context, const Option& font, uint8_t* fontId) {
  RTSessionState* state = context->session->State;
  // The colour lives in the session state and is shared by successive fonts, so it is zeroed
  // before each parse. TextColorFlags is handed on as it stands.
  state->TextColor = 0;
  ParseFontSpec(font.Text(), nullptr, context->writer.Item, context->fontSpec, context->fontMask);
  ApplyFontSpec(fontId, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0], &context->fontMask[0]);
}

// Writes the visible text of a hotspot as one text record. When the context has a link text writer
// and the length is not zero, that writer is called instead and the text given here is not used. A
// length of zero goes past the writer and appends an empty run.
RTStatus AppendRunText(AlterContext_Info* context, const char* text, size_t length) {
  if (context->linkTextWriter != nullptr && length > 0) return context->linkTextWriter(context, context->linkTextArgument);
  // Eight bytes of the largest appendable record are held back, and longer text is refused rather
  // than split.
  if (length > kMaxAppendRecord - 8) return kRTNoMemory;
  uint8_t run[8];
  buildutil::StyledTextTemplate(context, nullptr, run);
  return AppendTextRecord(text != nullptr ? text : "", static_cast<int>(length), run, &context->writer);
}

// The begin record, written in place in the session's TextBuffer: the 12-byte head, the code (already
// there), a terminating zero when asked, the signature when asked and signing works. Signed data is
// the code.
RTStatus AppendCodeHead(AlterContext_Info* context, CDRecordSignature signature, uint16_t kind, uint32_t flags,
                        size_t codeLength, bool terminate, bool sign) {
  LSXLsiSession* session = context->session;
  auto* r = reinterpret_cast<uint8_t*>(session->TextBuffer);
  const size_t capacity = sizeof session->TextBuffer;
  const size_t dataLength = codeLength + (terminate ? 1 : 0);
  // The room test includes the terminating zero, since the next line writes it directly behind the
  // code. The data length must also fit the WORD it is stored in at the end.
  if (kHotspotCodeOffset + dataLength > capacity || dataLength > UINT16_MAX) return kRTNoMemory;
  if (terminate) r[kHotspotCodeOffset + codeLength] = 0;
  size_t length = kHotspotCodeOffset + dataLength;
  // Signing is best effort: if SignData fails, the record is written without a signature and
  // without kFlagsSigned. If it succeeds, the signature is placed behind the data as a length WORD
  // and its bytes. With 100 bytes of code, no zero and a 64-byte signature, the record is 12 + 100
  // + 2 + 64 = 178 bytes long.
  if (sign) {
    plat::MemHandle signatureHandle = plat::kNullHandle;
    uint32_t signatureLength = 0;
    if (plat::SignData(r + kHotspotCodeOffset, static_cast<uint32_t>(codeLength), &signatureHandle,
                       &signatureLength) == plat::kOK) {
      const void* bytes = plat::MemLock(plat::MemFamily::Block, signatureHandle);
      // The 2 is the signature's own length WORD. A failed lock also makes this false, but that
      // case goes on to an unsigned record instead of an error.
      const bool fits = bytes != nullptr && signatureLength <= UINT16_MAX && length + 2 + signatureLength <= capacity;
      if (fits) {
        plat::PutU16(r + length, static_cast<uint16_t>(signatureLength));
        std::memcpy(r + length + 2, bytes, signatureLength);
        length += 2 + signatureLength;
        flags |= kFlagsSigned;
      }
      // The handle is unlocked only if the lock worked, and freed in either case, before the
      // return below can leave the function.
      if (bytes != nullptr) plat::MemUnlock(plat::MemFamily::Block, signatureHandle);
      plat::MemFree(plat::MemFamily::Block, signatureHandle);
      // A code that leaves no room for its signature is refused rather than written unsigned.
      if (!fits && bytes != nullptr) return kRTNoMemory;
    }
  }
  // The head is filled in last because the total length and the signed flag are known only after
  // signing. It goes into the 12 bytes that callers keep free in front of the code.
  plat::PutU16(r, signature);
  plat::PutU16(r + 2, static_cast<uint16_t>(std::min<size_t>(length, UINT16_MAX)));
  plat::PutU16(r + kHotspotTypeAt, kind);
  plat::PutU32(r + kHotspotFlagsAt, flags);
  // Counts the code and its terminating zero but not the signature, so a reader can find where the
  // signature starts.
  plat::PutU16(r + kHotspotDataLengthAt, static_cast<uint16_t>(dataLength));
  return Append(context, r, signature, static_cast<uint32_t>(length));
}

// A hotspot head without data.
RTStatus AppendEmptyHead(AlterContext_Info* context, uint16_t kind, uint32_t flags) {
  // The array starts zeroed, so the data length WORD stays 0. This head serves JavaScript, whose
  // code follows in an event, and kinds 24 and 34 when they have neither formula nor LotusScript.
  uint8_t head[buildsig::kHotspotBeginFixedSize] = {};
  plat::PutU16(head, kSigV4HotspotBegin);
  plat::PutU16(head + 2, sizeof head);
  plat::PutU16(head + kHotspotTypeAt, kind);
  plat::PutU32(head + kHotspotFlagsAt, flags);
  return Append(context, head, kSigV4HotspotBegin, sizeof head);
}

// A click event whose code follows in blob parts of at most 20,000 bytes each (each part's data
// length raised to even), under the event and blob signatures given.
RTStatus AppendBlobEvent(AlterContext_Info* context, CDRecordSignature eventSignature,
                         CDRecordSignature blobSignature, const uint8_t* code, size_t codeLength) {
  uint8_t event[kEventSize] = {};
  plat::PutU16(event, eventSignature);
  plat::PutU16(event + 2, kEventSize);
  plat::PutU16(event + kEventTypeAt, kEventClick);
  plat::PutU16(event + kEventActionTypeAt, kActionJavaScript);
  // This is the length of the whole code, not of one part. For 45,000 bytes of code the event says
  // 45,000 and the parts hold 20,000, 20,000 and 5,000.
  plat::PutU32(event + kEventActionLengthAt, static_cast<uint32_t>(codeLength));
  const RTStatus st = Append(context, event, eventSignature, sizeof event);
  if (st != kRTOk) return st;
  // The parts are given the event's signature along with their own, so the two must be passed as a
  // matching pair: the ordinary event with the ordinary blob part, or the script event with the
  // script blob part.
  return buildutil::AppendBlobParts(context, blobSignature, eventSignature, kHotspotBlobMaximum, code, codeLength);
}

// Builds the button record with its label directly behind the 16 fixed bytes. With readKeys false
// the properties are ignored and the button gets the default width of 2880 twips, no flags and no
// font from the text; JavaScript buttons are written this way.
RTStatus AppendButton(AlterContext_Info* context, const char* label, size_t labelLength, const char* properties,
                      bool readKeys) {
  const size_t length = kButtonFixedSize + labelLength;
  buildutil::RecordBuffer buffer(context->session);
  RTStatus st = buffer.Allocate(length);
  // A size that Allocate rejects as a bad argument is reported as lack of memory, because the
  // length comes from the content and not from a wrong call. The other record builders here map
  // the status in the same way.
  if (st != kRTOk) return st == kRTBadArgument ? kRTNoMemory : st;
  uint8_t* r = buffer.Data();
  uint16_t flags = 0;
  uint16_t width = kButtonDefaultWidth;
  if (readKeys) {
    Option widthKey, wrap, fit, font;
    // ButtonWidth= takes precedence, and Width= is read only when it is absent. Each later read is
    // skipped once one has failed, so the first failure is the status returned.
    if ((st = widthKey.Read(properties, "ButtonWidth=")) == kRTOk && !widthKey.Present())
      st = widthKey.Read(properties, "Width=");
    if (st == kRTOk) st = wrap.Read(properties, "ButtonWrap=");
    if (st == kRTOk) st = fit.Read(properties, "ButtonFit=");
    if (st == kRTOk) st = font.Read(properties, "TextFont=");
    if (st != kRTOk) return st;
    width = ClampedTwips(widthKey, kButtonDefaultWidth, 0.25, 22.75, "ORVEL: Minimum button width of 0.25 used.",
                         "ORVEL: Maximum button width of 22.75 used.");
    if (wrap.Present() && std::strcmp(wrap.Text(), "YES") != 0) flags |= kButtonFlagWrap;
    if (fit.Present()) {
      // The old fit bits are cleared before one is chosen, so at most one of 0x0200, 0x0400 and
      // 0x0800 is set. A word that matches none of the three leaves them all clear.
      flags &= kButtonFitKeep;
      // Three letters decide, in either case, so "Max" and "maximum" are the same choice. A
      // shorter value gives a shorter view and matches nothing.
      const std::string_view word = fit.View().substr(0, 3);
      if (plat::EqualNoCase(word, "Max")) flags |= 0x0400;
      else if (plat::EqualNoCase(word, "Min")) flags |= 0x0200;
      else if (plat::EqualNoCase(word, "Fit")) flags |= 0x0800;
    }
    if (font.Present()) ApplyFontText(context, font, r + kButtonFontAt);
  }
  plat::PutU16(r, kSigButton);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  plat::PutU16(r + 4, flags);
  plat::PutU16(r + 6, width);
  // The label pointer may be null when the length is zero, so the copy is skipped then.
  if (labelLength != 0) std::memcpy(r + kButtonLabelAt, label, labelLength);
  return Append(context, r, kSigButton, static_cast<uint32_t>(length));
}

// Writes the record that gives an embedded view or editor its size, fonts and colours. All keys
// are read before anything is built, so a failed read appends nothing.
RTStatus AppendPlaceholder(AlterContext_Info* context, uint16_t kind, const char* properties) {
  Option width, height, scrollbars, fonts[3];
  RTStatus st = width.Read(properties, "Width=");
  if (st == kRTOk) st = height.Read(properties, "Height=");
  if (st == kRTOk) st = scrollbars.Read(properties, "Scrollbars=");
  if (st == kRTOk) st = fonts[0].Read(properties, "TextFont=");
  if (st == kRTOk) st = fonts[1].Read(properties, "Sub1Font=");
  if (st == kRTOk) st = fonts[2].Read(properties, "Sub2Font=");
  if (st != kRTOk) return st;
  uint8_t r[kPlaceholderSize] = {};
  plat::PutU16(r, kSigPlaceholder);
  plat::PutU16(r + 2, kPlaceholderSize);
  plat::PutU16(r + 4, kind);
  uint32_t flags = kPlaceholderFlags;
  if (scrollbars.Present() && plat::TextEqualNoCase(scrollbars.Text(), "yes")) flags &= ~kPlaceholderScrollbars;
  plat::PutU32(r + 6, flags);
  // Without keys the control is 5040 by 2880 twips, that is 3.5 by 2 inches.
  plat::PutU16(r + 10, ClampedTwips(width, kPlaceholderDefaultWidth, 0.25, 22.75,
                                    "ORVEL: Minimum embedded control width of 0.25 used.",
                                    "ORVEL: Maximum embedded control width of 22.75 used."));
  plat::PutU16(r + 12, ClampedTwips(height, kPlaceholderDefaultHeight, 0.167, 22.75,
                                    "ORVEL: Minimum embedded control height of 0.167 used.",
                                    "ORVEL: Maximum embedded control height of 22.75 used."));
  // The first font needs a face and a point size of its own, because TextFont= may be absent and
  // the other two fonts are derived from this one.
  uint8_t* first = r + kPlaceholderFontAt[0];
  first[kFontIDFace] = 1;
  first[kFontIDPointSize] = 10;
  // Each font starts as a copy of the one before and takes its own key.
  for (size_t i = 0; i < 3; ++i) {
    uint8_t* font = r + kPlaceholderFontAt[i];
    // The copy has to come before the font's own key is applied, or it would overwrite the result.
    // With TextFont= alone, all three fonts end up the same; with Sub1Font= added, the third
    // follows the second and not the first.
    if (i > 0) std::memcpy(font, r + kPlaceholderFontAt[i - 1], kFontIDSize);
    if (fonts[i].Present()) ApplyFontText(context, fonts[i], font);
  }
  // The two colours are six bytes apart. Each gets a WORD and three bytes of 255, and the sixth
  // byte stays zero from the initialisation.
  for (size_t at : kPlaceholderColorAt) {
    plat::PutU16(r + at, 5);
    r[at + 2] = 255;
    r[at + 3] = 255;
    r[at + 4] = 255;
  }
  return Append(context, r, kSigPlaceholder, sizeof r);
}

// Writes the editor's own record, with the name directly behind its 64 fixed bytes. The name is
// optional: without one the record is exactly 64 bytes long and kEditorNamed is clear.
RTStatus AppendEmbeddedEditor(AlterContext_Info* context, const char* name, size_t nameLength,
                              const char* properties) {
  Option hide;
  RTStatus st = hide.Read(properties, "HideActionBar=");
  if (st != kRTOk) return st;
  const size_t length = kEmbeddedEditorFixedSize + nameLength;
  buildutil::RecordBuffer buffer(context->session);
  if ((st = buffer.Allocate(length)) != kRTOk) return st == kRTBadArgument ? kRTNoMemory : st;
  uint8_t* r = buffer.Data();
  uint32_t flags = nameLength != 0 ? kEditorNamed : 0;
  if (hide.Present() && std::strcmp(hide.Text(), "Yes") != 0) flags |= kEditorHideActionBar;
  plat::PutU16(r, kSigEmbeddedEditControl);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  plat::PutU32(r + 4, flags);
  plat::PutU16(r + 8, static_cast<uint16_t>(nameLength));
  if (nameLength != 0) std::memcpy(r + kEmbeddedEditorFixedSize, name, nameLength);
  return Append(context, r, kSigEmbeddedEditControl, static_cast<uint32_t>(length));
}

// The note link of an embedded editor: "REPID=" (16 digits), "VIEWID=" and "UNID=" (32 digits each).
RTStatus AppendEditorLink(AlterContext_Info* context, const char* properties) {
  Option replica, view, unid;
  RTStatus st = replica.Read(properties, "REPID=");
  if (st == kRTOk) st = view.Read(properties, "VIEWID=");
  if (st == kRTOk) st = unid.Read(properties, "UNID=");
  if (st != kRTOk) return st;
  uint8_t link[buildutil::kNoteLinkSize] = {};
  // The replica id only from exactly 16 digits; the universal ids' reader takes only 32.
  if (replica.Length() == 16) PutReplica(link, ReadReplicaId(replica.Text()));
  const Option* unids[2] = {&view, &unid};
  // The view's id lands at byte 8 and the note's id at byte 24, behind the eight bytes of the
  // replica id.
  for (size_t i = 0; i < 2; ++i) PutUnid(link + 8 + 16 * i, ReadUnid(unids[i]->Text()));
  return buildutil::AppendNoteLinkResource(context, kSigHref2, {}, {}, link, {});
}

// Closes a hotspot from the inside out: first the two-byte end record, made of a signature byte
// and the length 2, then the END that matches the BEGIN EmitHotspot wrote at its start. Swapping
// them would break the nesting.
RTStatus AppendEnd(AlterContext_Info* context, uint8_t endSignature) {
  const uint8_t end[2] = {endSignature, 2};
  const RTStatus st = Append(context, end, endSignature, sizeof end);
  if (st != kRTOk) return st;
  return AppendEndRecord(kSigV4HotspotEnd, 0, &context->writer);
}

bool InSet(uint16_t kind, std::initializer_list<uint16_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

// The code must already stand in the session's TextBuffer from byte 12, with its length in
// TextLength; the length parameter is not used. Records go out in a fixed order: BEGIN, a link for
// embedded kinds, the head with code and label, the target, the placeholder and control, the HTML
// attributes, and the ends. The first failing status is returned at once.
RTStatus EmitHotspot(uint16_t kind, uint32_t runFlags, const char* text, uint16_t textLength, const char* properties,
                     uint16_t /*codeLength*/, AlterContext_Info* context) {
  if (!buildutil::ContextReady(context)) return kRTBadArgument;
  LSXLsiSession* session = context->session;
  const size_t codeLength = session->TextLength;
  // Tested before anything is appended, because the code is also read directly below, as a
  // resource name and as blob data, and not just through AppendCodeHead.
  if (kHotspotCodeOffset + codeLength > sizeof session->TextBuffer) return kRTNoMemory;
  const uint8_t* code = reinterpret_cast<const uint8_t*>(session->TextBuffer) + kHotspotCodeOffset;
  // A null text counts as empty, a zero textLength means the whole string, and any other value is
  // an upper limit. A four-byte text holding "OK" and two zeros therefore has a label length of 2.
  const size_t labelLength = text == nullptr ? 0 : textLength != 0 ? strnlen(text, textLength) : std::strlen(text);
  OutputStream_Info* w = &context->writer;

  Option target, sign, common;
  RTStatus st = target.Read(properties, "Target=");
  if (st == kRTOk) st = sign.Read(properties, "Sign=");
  if (st == kRTOk) st = common.Read(properties, "CommonJavaScript=");
  if (st != kRTOk) return st;
  const bool html = properties != nullptr && FindNoCase(properties, "HotspotHTML") != nullptr;
  const bool signCode = OptionIs(sign, "Yes");
  // The listed kinds always get the outer BEGIN and END. Any other kind gets them only if it has a
  // target or HTML attributes.
  const bool bracket = InSet(kind, {1, 2, 3, 14, 19, 22, 24, 34}) || target.Present() || html;

  if (bracket && (st = AppendBeginRecord(kSigV4HotspotBegin, 0, w)) != kRTOk) return st;
  if (kind == kHotspotKindEmbeddedView) {
    buildutil::ResourceRecord link;
    link.Signature = kSigHref2;
    link.Type = 3;
    link.Class = 2;
    // For an embedded view the code text is the name of the resource. It is a view into
    // TextBuffer, not a copy, so the resource has to be appended while the buffer still holds the
    // code.
    link.Name = std::string_view(reinterpret_cast<const char*>(code), codeLength);
    link.EvenHeader = true;
    if ((st = buildutil::AppendResource(context, link)) != kRTOk) return st == kRTBadArgument ? kRTNoMemory : st;
  } else if (kind == kHotspotKindEmbeddedEditor && properties != nullptr) {
    Option unid;
    if ((st = unid.Read(properties, "UNID=")) != kRTOk) return st;
    // UNID= alone decides whether a link is written; REPID= or VIEWID= without it produce none.
    if (unid.Present() && (st = AppendEditorLink(context, properties)) != kRTOk) return st;
  }

  const bool formulaOrScript = (runFlags & (kHotspotRunFormula | kHotspotRunLotusScript)) != 0;
  const bool javaScript = (runFlags & kHotspotRunJavaScript) != 0;
  // This test has to come first. Kinds 14, 19, 24 and 34 come up again below for the case without
  // formula or LotusScript, and for kinds 2 and 3 a formula or LotusScript takes precedence when
  // the JavaScript flag is set too.
  if (InSet(kind, {2, 3, 14, 19, 24, 34}) && formulaOrScript) {
    const uint32_t flags = runFlags | (kind == 2 || kind == 3 ? kFlagsActive : kFlagsEmbedded);
    if ((st = AppendCodeHead(context, kSigV4HotspotBegin, kind, flags, codeLength, false, signCode)) != kRTOk)
      return st;
    if (kind == kHotspotKindAction) st = AppendRunText(context, text, labelLength);
    else if (kind == kHotspotKindButton) st = AppendButton(context, text, labelLength, properties, true);
    if (st != kRTOk) return st;
  } else if ((kind == 2 || kind == 3) && javaScript) {
    // The head carries no JavaScript. The code goes into the click event behind it, where it can
    // be longer than one record because it is cut into blob parts.
    if ((st = AppendEmptyHead(context, kind, runFlags | kFlagsActive)) != kRTOk) return st;
    if ((st = AppendBlobEvent(context, kSigEvent, kSigBlobPart, code, codeLength)) != kRTOk) return st;
    // CommonJavaScript=Yes writes the same code a second time under the script signatures,
    // directly after the first event and ahead of the label.
    if (OptionIs(common, "Yes") &&
        (st = AppendBlobEvent(context, kSigScriptEvent, kSigScriptBlobPart, code, codeLength)) != kRTOk)
      return st;
    if (kind == kHotspotKindAction) st = AppendRunText(context, text, labelLength);
    else st = AppendButton(context, text, labelLength, properties, false);
    if (st != kRTOk) return st;
  } else if (kind == 1 || kind == 22) {
    const bool formula = (runFlags & kHotspotRunFormula) != 0;
    // Kinds 1 and 22 open with kSigHotspotBegin instead of the V4 signature and must be closed
    // with kSigHotspotEnd further down. Their code is signed only when it is a formula.
    if ((st = AppendCodeHead(context, kSigHotspotBegin, kind, runFlags | kFlagsActive, codeLength, false,
                             formula && signCode)) != kRTOk)
      return st;
    // Computed text comes from the formula, so the given label is dropped: a length of 0 makes
    // AppendRunText write an empty run and leave the link text writer alone.
    const bool computed = formula && (runFlags & kHotspotRunComputedText) != 0;
    if ((st = AppendRunText(context, text, computed ? 0 : labelLength)) != kRTOk) return st;
  } else if (kind == 24 || kind == 34) {
    if ((st = AppendEmptyHead(context, kind, runFlags | kFlagsEmbedded)) != kRTOk) return st;
  } else if (kind == 19 || kind == 14) {
    // Here the data is plain text ended by a zero, which counts as data: five characters give a
    // data length of 6 and a record of 18 bytes. It is never signed, whatever Sign= says.
    if ((st = AppendCodeHead(context, kSigV4HotspotBegin, kind, runFlags | kFlagsEmbedded, codeLength, true,
                             false)) != kRTOk)
      return st;
  }

  // The target name follows 12 fixed bytes, and its length is stored without those bytes. Other
  // kinds with Target= get just the outer BEGIN and END from it here.
  if (kind == kHotspotKindEmbeddedView && target.Given()) {
    buildutil::RecordBuffer buffer(session);
    const size_t length = kTargetFixedSize + target.Length();
    if ((st = buffer.Allocate(length)) != kRTOk) return st == kRTBadArgument ? kRTNoMemory : st;
    uint8_t* r = buffer.Data();
    plat::PutU16(r, kSigTarget);
    plat::PutU16(r + 2, static_cast<uint16_t>(length));
    plat::PutU16(r + 4, static_cast<uint16_t>(target.Length()));
    std::memcpy(r + kTargetFixedSize, target.Text(), target.Length());
    if ((st = Append(context, r, kSigTarget, static_cast<uint32_t>(length))) != kRTOk) return st;
  }
  // Both embedded kinds put the placeholder in front of their own control record.
  if ((kind == kHotspotKindEmbeddedView || kind == kHotspotKindEmbeddedEditor) &&
      (st = AppendPlaceholder(context, kind, properties)) != kRTOk)
    return st;
  if (kind == kHotspotKindEmbeddedEditor) {
    if ((st = AppendEmbeddedEditor(context, text, labelLength, properties)) != kRTOk) return st;
  } else if (kind == kHotspotKindEmbeddedView) {
    uint8_t view[kEmbeddedViewSize] = {};
    plat::PutU16(view, kSigEmbeddedView);
    plat::PutU16(view + 2, kEmbeddedViewSize);
    plat::PutU32(view + 4, kEmbeddedViewFlags);
    if ((st = Append(context, view, kSigEmbeddedView, sizeof view)) != kRTOk) return st;
  }
  if (html && (st = buildutil::AppendHTMLAttributes(context, kSigHTMLAttributes, "Hotspot", properties, false)) != kRTOk)
    return st;

  // The ends must mirror what was opened. These kinds began with the V4 signature inside the outer
  // BEGIN, so both are closed; the cast keeps the low byte, which is the signature of a two-byte
  // end record.
  if (InSet(kind, {2, 3, 14, 19, 24, 34})) return AppendEnd(context, static_cast<uint8_t>(kSigV4HotspotEnd));
  if (kind == 1 || kind == 22) return AppendEnd(context, static_cast<uint8_t>(kSigHotspotEnd));
  // Here nothing but the outer BEGIN was opened, so the inner end record is left out.
  if (bracket) return AppendEndRecord(kSigV4HotspotEnd, 0, w);
  return kRTOk;
}

// Turns a shape text into coordinates and returns the number of bytes written, or 0 if an argument
// is null, the buffer is too small or the point count is unusable. Polygons have their own layout;
// every other shape, circles included, is stored as four 32-bit edges. The session's OptionValue
// is the scratch buffer and is overwritten by each key read.
uint16_t ParseImageMapShape(LSXLsiSession* session, const char* shape, uint8_t* buffer, size_t capacity) {
  if (session == nullptr || shape == nullptr || buffer == nullptr) return 0;
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  auto number = [&](const char* key, long* out) {
    // When no value is found, the caller's variable keeps what it held. The defaults below depend
    // on that.
    if (GetOptionValue(shape, key, value, cap) == 0) return false;
    *out = std::strtol(value, nullptr, 10);
    return true;
  };
  long n = 0;
  if (FindNoCase(shape, "poly") != nullptr) {
    if (!number("NumPoints=", &n) || n <= 0 || n > 100) return 0;
    // A count WORD and two 32-bit numbers for each point: 3 points take 26 bytes and the limit of
    // 100 points takes 802.
    const size_t size = 2 + 8 * static_cast<size_t>(n);
    if (capacity < size) return 0;
    plat::PutU16(buffer, static_cast<uint16_t>(n));
    for (long i = 1; i <= n; ++i) {
      char key[32];
      long x = 0, y = 0;
      std::snprintf(key, sizeof key, "x%ld=", i);
      // The result is ignored on purpose of the defaults: a missing coordinate stays 0 and the
      // point still counts.
      number(key, &x);
      std::snprintf(key, sizeof key, "y%ld=", i);
      number(key, &y);
      // Keys count from 1 and offsets from 0, so x2 goes to byte 10 and y2 to byte 14.
      plat::PutU32(buffer + 2 + 8 * (i - 1), static_cast<uint32_t>(static_cast<int32_t>(x)));
      plat::PutU32(buffer + 6 + 8 * (i - 1), static_cast<uint32_t>(static_cast<int32_t>(y)));
    }
    return static_cast<uint16_t>(size);
  }
  if (capacity < 16) return 0;
  // Without any keys the shape is a 20 by 20 square at the origin. The steps below keep right
  // greater than left and bottom greater than top for ordinary coordinates.
  long left = 0, top = 0, right = 20, bottom = 20, size = 0;
  // The left edge is read first because width is measured from it. With left=50 alone, the default
  // right edge of 20 would lie before it, so it moves to 70.
  if (number("left=", &left) && right <= left) right = left + 20;
  if (number("top=", &top) && bottom <= top) bottom = top + 20;
  // A width takes precedence over right=, and a width of zero or less becomes 20. If right= is
  // used and lies at or before left, the left edge gives way instead: left=50 with right=30
  // becomes 10 to 30. Height and bottom work the same way.
  if (number("width=", &size)) {
    right = left + size;
    if (right <= left) right = left + 20;
  } else if (number("right=", &right) && right <= left) {
    left = right - 20;
  }
  if (number("height=", &size)) {
    bottom = top + size;
    if (bottom <= top) bottom = top + 20;
  } else if (number("bottom=", &bottom) && bottom <= top) {
    top = bottom - 20;
  }
  const long values[4] = {left, top, right, bottom};
  for (size_t i = 0; i < 4; ++i) plat::PutU32(buffer + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(values[i])));
  return 16;
}

// Adds one clickable area to an image map. The current node decides whether the map is already
// there, must be copied with its counter raised, or has to be started. The area then follows as
// BEGIN, shape, optional HTML attributes, optional click events and END, and closeMap records
// whether the map's END is still owed.
RTStatus EmitImageMapHotspot(uint16_t /*kind*/, uint32_t /*runFlags*/, const char* shape, const char* properties,
                             uint16_t /*areaKind*/, AlterContext_Info* context) {
  if (!buildutil::ContextReady(context)) return kRTBadArgument;
  LSXLsiSession* session = context->session;
  OutputStream_Info* w = &context->writer;
  const char* shapeText = shape != nullptr ? shape : "";
  const ShapeWord* named = nullptr;
  for (const ShapeWord& s : kShapeWords) {
    if (FindNoCase(shapeText, s.Word) != nullptr) {
      named = &s;
      break;
    }
  }
  RTStatus st = kRTOk;
  bool closeMap = true;
  const CDRecordNode* node = context->currentNode;
  // BEGIN and END records carry the signature of the element they enclose. The length is checked
  // before that WORD is read, so a short record counts as no match.
  const auto wraps = [](const CDRecordNode* n, CDRecordSignature sig, CDRecordSignature wrapped) {
    return n != nullptr && n->Signature == sig && n->Length >= kBeginEndWrappedAt + 2 &&
           plat::GetU16(n->Data + kBeginEndWrappedAt) == wrapped;
  };
  // The current node is already the END of a map, so no map is opened and none is closed here.
  if (wraps(node, kSigEnd, kSigMapElement)) {
    closeMap = false;
  } else if (node != nullptr && wraps(node->Next, kSigBegin, kSigMapElement)) {
    // The picture's map follows: written again up to its END, with the new area's region counted.
    bool sawMap = false;
    buildutil::RecordBuffer copy(session);
    for (const CDRecordNode* n = node->Next; n != nullptr && !wraps(n, kSigEnd, kSigMapElement); n = n->Next) {
      // Records are copied at an even length. The length kept inside the record is raised with it
      // for signatures from 0xFF00 up, whose length is the WORD at byte 2: 35 becomes 36 there.
      // Other records keep their length field.
      const uint32_t even = n->Length + (n->Length & 1);
      if ((st = copy.Allocate(even)) != kRTOk) return st == kRTBadArgument ? kRTNoMemory : st;
      std::memcpy(copy.Data(), n->Data, n->Length);
      if (even != n->Length && n->Signature >= 0xFF00) plat::PutU16(copy.Data() + 2, static_cast<uint16_t>(even));
      if (n->Signature == kSigMapElement && n->Length >= kMapElementFixedSize) {
        sawMap = true;
        // A shape text that names no shape is treated as a rectangle, slot 1, so the WORD at byte
        // 12 is raised; a circle raises the one at byte 14.
        const size_t at = kMapRegionIdAt + 2 * (named != nullptr ? named->RegionSlot : 1);
        plat::PutU16(copy.Data() + at, static_cast<uint16_t>(plat::GetU16(copy.Data() + at) + 1));
      }
      if ((st = Append(context, copy.Data(), n->Signature, even)) != kRTOk) return st;
      if (n->Next == nullptr) break;
    }
    // The loop stops in front of the END without copying it. It is written at the bottom of this
    // function only if no map element was met on the way.
    closeMap = !sawMap;
  } else {
    if ((st = AppendBeginRecord(kSigMapElement, kMapVersion, w)) != kRTOk) return st;
    uint8_t map[kMapElementFixedSize] = {};
    plat::PutU16(map, kSigMapElement);
    plat::PutU16(map + 2, kMapElementFixedSize);
    // Each WORD is the next free region id for its shape. The area added below uses up id 1 of the
    // shape it names, so a circle gives 1, 1, 2, 1.
    for (const ShapeWord& s : kShapeWords)
      plat::PutU16(map + kMapRegionIdAt + 2 * s.RegionSlot, FindNoCase(shapeText, s.Word) != nullptr ? 2 : 1);
    if ((st = Append(context, map, kSigMapElement, sizeof map)) != kRTOk) return st;
  }

  const Shape areaShape = named != nullptr ? named->Kind : kShapeRectangle;
  uint8_t area[kAreaFixedSize + kImageMapCoordinatesMax] = {};
  size_t areaLength = kAreaFixedSize;
  // A default area has no coordinates and stays at 30 bytes. A rectangle comes to 46, and a
  // polygon that the parser refuses adds nothing, leaving the 30 fixed bytes.
  if (areaShape != kShapeDefault) areaLength += ParseImageMapShape(session, shapeText, area + kAreaFixedSize,
                                                                     kImageMapCoordinatesMax);
  Option tabIndex, common;
  if ((st = tabIndex.Read(properties, "TabIndex=")) == kRTOk) st = common.Read(properties, "CommonJavaScript=");
  if (st != kRTOk) return st;
  plat::PutU16(area, kSigAreaElement);
  plat::PutU16(area + 2, static_cast<uint16_t>(areaLength));
  plat::PutU16(area + kAreaShapeAt, areaShape);
  plat::PutU16(area + kAreaTabIndexAt, static_cast<uint16_t>(std::atoi(tabIndex.Text())));
  if ((st = AppendBeginRecord(kSigAreaElement, kMapVersion, w)) != kRTOk) return st;
  if ((st = Append(context, area, kSigAreaElement, static_cast<uint32_t>(areaLength))) != kRTOk) return st;
  if (properties != nullptr && FindNoCase(properties, "HotspotHTML") != nullptr &&
      (st = buildutil::AppendHTMLAttributes(context, kSigHTMLAttributes, "Hotspot", properties, false)) != kRTOk)
    return st;

  // The area's click event: its code from the first byte of TextBuffer, the kind of code as the action
  // type (1 formula, 3 LotusScript, 4 JavaScript).
  const uint32_t codeKind = session->State->HotspotFlags;
  if (codeKind == kActionFormula || codeKind == 3 || codeKind == kActionJavaScript) {
    const size_t codeLength = std::min<size_t>(session->TextLength, sizeof session->TextBuffer);
    // Unlike the JavaScript of EmitHotspot, this code is stored in the event record itself, behind
    // its 32 fixed bytes, and not in blob parts.
    const size_t length = kEventSize + codeLength;
    buildutil::RecordBuffer event(session);
    if ((st = event.Allocate(length)) != kRTOk) return st == kRTBadArgument ? kRTNoMemory : st;
    uint8_t* r = event.Data();
    plat::PutU16(r, kSigEvent);
    plat::PutU16(r + 2, static_cast<uint16_t>(length));
    plat::PutU16(r + kEventTypeAt, kEventClick);
    plat::PutU16(r + kEventActionTypeAt, static_cast<uint16_t>(codeKind));
    plat::PutU32(r + kEventActionLengthAt, static_cast<uint32_t>(codeLength));
    std::memcpy(r + kEventSize, session->TextBuffer, codeLength);
    if ((st = Append(context, r, kSigEvent, static_cast<uint32_t>(length))) != kRTOk) return st;
    if (OptionIs(common, "Yes")) {
      // The second event is the same record with only its first WORD changed, so the code is not
      // copied again.
      plat::PutU16(r, kSigScriptEvent);
      if ((st = Append(context, r, kSigScriptEvent, static_cast<uint32_t>(length))) != kRTOk) return st;
    }
  }
  if ((st = AppendEndRecord(kSigAreaElement, kMapVersion, w)) != kRTOk) return st;
  // The map is closed after the area, as the area is nested inside it.
  if (closeMap) return AppendEndRecord(kSigMapElement, kMapVersion, w);
  return kRTOk;
}
