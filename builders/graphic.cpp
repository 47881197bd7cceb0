// The graphic builder: pictures that name an image resource or a URL (the reader of the rich text
// fetches the picture), a table cell's background image, and text written as pass-through HTML.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "builders/builders.h"
#include "builders/buildersigs.h"
#include "images/imagerecords.h"
#include "builders/buildutil.h"
#include "store/altercontext.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/nocase.h"
#include "platform/bytes.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/elemprops.h"
#include "store/fontspec.h"
#include "store/propstr.h"
#include "store/recordlist.h"

using buildutil::Append;
using buildutil::Option;

namespace {

// The class EmitGraphic accepts. Its resource record swaps it for kClassFilePicture when the
// properties give a file.
constexpr uint16_t kClassImageResource = 19;
constexpr uint16_t kClassFilePicture = 8;
constexpr uint16_t kTypeStoredBackground = 6;
// Stands in separately for a width or height that nothing else gives: "ImageWidth=300" alone makes
// a 300 by 100 picture.
constexpr uint16_t kDefaultPictureSize = 100;
constexpr uint32_t kResourceFileHint = 0x0008;
constexpr uint8_t kGraphicVersion = 2;
constexpr uint16_t kImageGif = 1, kImageJpeg = 2;
constexpr uint16_t kBorderStyleSolid = 1;

// 1 when the text holds the word anywhere, ASCII case ignored.
bool ContainsNoCase(const char* text, const char* word) { return FindNoCase(text, word) != nullptr; }

// A whole number from a key's value, held to the 16 bits of a size field.
bool ReadSize(LSXLsiSession* session, const char* props, const char* key, uint16_t* size) {
  // A missing key leaves *size untouched, so callers put their default there first. The lookup
  // overwrites session->OptionValue, and whatever an earlier lookup left in that shared buffer is
  // lost.
  if (GetOptionValue(props, key, session->OptionValue, sizeof session->OptionValue) == 0) return false;
  // Digits are read up to the first other character: "120px" gives 120, "70000" is held to 65535,
  // "-5" becomes 0. Text without a number gives 0 and still counts as found, so it replaces the
  // caller's default.
  const long value = std::strtol(session->OptionValue, nullptr, 10);
  *size = static_cast<uint16_t>(std::clamp<long>(value, 0, 0xFFFF));
  return true;
}

// Fills the six-byte head of a long record, a signature word and a 32-bit length, and appends it.
// The caller's own fields therefore start at offset 6, and length must be the size of the whole
// buffer.
RTStatus AppendLongRecord(AlterContext_Info* context, uint8_t* record, CDRecordSignature signature, uint32_t length) {
  plat::PutU16(record, signature);
  plat::PutU32(record + 2, length);
  return Append(context, record, signature, length);
}

// Width and height may be 0: EmitURLImage passes 0 for both and puts the size in the bitmap header
// that follows, and EmitGraphic passes its arguments as they came.
RTStatus AppendGraphicRecord(AlterContext_Info* context, uint16_t width, uint16_t height, uint8_t flags) {
  uint8_t record[kGraphicRecordSize] = {};
  plat::PutU16(record + 6, width);
  plat::PutU16(record + 8, height);
  record[24] = kGraphicVersion;
  record[25] = flags;
  return AppendLongRecord(context, record, kSigGraphic, sizeof record);
}

// A record of a fixed head, a text length word at 4 and the text behind the head.
RTStatus AppendTextRecordOf(AlterContext_Info* context, CDRecordSignature signature, size_t head, uint8_t* headBytes,
                            std::string_view text) {
  // The text's length has a 16-bit word at offset 4, so a longer text is refused before a buffer
  // is allocated.
  if (text.size() > UINT16_MAX) return kRTBadArgument;
  const size_t length = head + text.size();
  buildutil::RecordBuffer buffer(context->session);
  const RTStatus st = buffer.Allocate(length);
  if (st != kRTOk) return st;
  uint8_t* r = buffer.Data();
  // The head is copied first and its first six bytes are then overwritten with signature, record
  // length and text length. Callers need to fill in just the bytes from 6 on.
  std::memcpy(r, headBytes, head);
  plat::PutU16(r, signature);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  plat::PutU16(r + 4, static_cast<uint16_t>(text.size()));
  if (!text.empty()) std::memcpy(r + head, text.data(), text.size());
  return Append(context, r, signature, static_cast<uint32_t>(length));
}

// An empty text writes no record and counts as success, so callers pass their text on without
// testing it.
RTStatus AppendAltText(AlterContext_Info* context, std::string_view text) {
  if (text.empty()) return kRTOk;
  uint8_t head[kAltTextFixedSize] = {};
  return AppendTextRecordOf(context, kSigAltText, sizeof head, head, text);
}

// "Caption=" with its position and font; nothing for an empty caption.
RTStatus AppendCaption(AlterContext_Info* context, const char* props) {
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  Option caption;
  // The caption is written last, after the position and font lookups have reused
  // session->OptionValue, so it is held in an Option and not in that buffer.
  RTStatus st = caption.Read(props, "Caption=");
  if (st != kRTOk || !caption.Given()) return st;
  uint8_t head[kCaptionFixedSize] = {};
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  // The head starts zeroed, so a missing or unknown position gives the same 0 as "Bottom";
  // "Center" changes the byte to 1.
  if (GetOptionValue(props, "CaptionPosition=", value, cap) != 0) {
    if (plat::TextStartsWithNoCase(value, "Center")) head[6] = 1;
    else if (plat::TextStartsWithNoCase(value, "Bottom")) head[6] = 0;
  }
  uint8_t* font = head + 7;
  font[kFontIDPointSize] = 10;
  plat::PutU16(head + 11, 8);
  if (GetOptionValue(props, "CaptionFont=", value, cap) != 0) {
    // Cleared so that a colour left in the session state by earlier text cannot pass for this
    // caption's. After ApplyFontSpec a zero here is read as no RGB value set.
    state->TextColor = 0;
    // Two steps that belong together: the font text is parsed into the context's fontSpec and
    // fontMask, then these are applied to the font bytes inside the head and to the state's text
    // colour.
    ParseFontSpec(value, nullptr, context->writer.Item, context->fontSpec, context->fontMask);
    ApplyFontSpec(font, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0], &context->fontMask[0]);
    // A font that names a colour by its standard index gets the RGB value from the palette. The
    // bound check keeps the index inside the table.
    if (font[kFontIDColor] < kStandardColorCount && state->TextColor == 0)
      state->TextColor = NotesPaletteTable[font[kFontIDColor]];
    // The word at 11 is 8 for a caption without "CaptionFont=" and 1 with it. Bytes 13 to 15 then
    // hold the colour, lowest byte of TextColor first.
    plat::PutU16(head + 11, 1);
    head[13] = static_cast<uint8_t>(state->TextColor);
    head[14] = static_cast<uint8_t>(state->TextColor >> 8);
    head[15] = static_cast<uint8_t>(state->TextColor >> 16);
  }
  return AppendTextRecordOf(context, kSigCaption, sizeof head, head, caption.View());
}

// Builds a record with a short head: the signature's low byte, then the record size in a single
// byte, then one word of data at offset 2.
RTStatus AppendWordRecord(AlterContext_Info* context, CDRecordSignature signature, uint16_t word) {
  uint8_t record[kSmallRecordSize] = {static_cast<uint8_t>(signature), static_cast<uint8_t>(kSmallRecordSize)};
  plat::PutU16(record + 2, word);
  return Append(context, record, signature, sizeof record);
}

// Float or vertical alignment from a wrap word. plainWords: the words left, right, top, middle and
// bottom count too (the picture's own argument and "WrapText=" of a resource picture).
RTStatus AppendWrap(AlterContext_Info* context, const char* wrap, bool plainWords) {
  if (wrap == nullptr || wrap[0] == '\0') return kRTOk;
  const bool left = plainWords && plat::TextEqualNoCase(wrap, "left");
  const bool right = plainWords && plat::TextEqualNoCase(wrap, "right");
  // WRAP_AROUND is kept out of the float branch because it is written as a vertical alignment
  // below. Any other word starting with WRAP gives a float record, with mode 0 unless it names
  // left or right.
  if (left || right || (plat::TextStartsWithNoCase(wrap, "WRAP") && !plat::TextStartsWithNoCase(wrap, "WRAP_AROUND"))) {
    uint16_t mode = 0;
    if (plat::TextStartsWithNoCase(wrap, "WRAP_FLOAT_LEFT") || left) mode = 1;
    else if (plat::TextStartsWithNoCase(wrap, "WRAP_FLOAT_RIGHT") || right) mode = 2;
    return AppendWordRecord(context, kSigFloat, mode);
  }
  // Unlike left and right, which must match whole, these words count anywhere in the text.
  // "ALIGN_MIDDLE" thus gives 1 when plainWords is set; without it the same word matches just the
  // ALIGN prefix and gives 0.
  const bool top = plainWords && ContainsNoCase(wrap, "top");
  const bool middle = plainWords && ContainsNoCase(wrap, "middle");
  const bool bottom = plainWords && ContainsNoCase(wrap, "bottom");
  if (!(plat::TextStartsWithNoCase(wrap, "ALIGN") || plat::TextStartsWithNoCase(wrap, "WRAP_AROUND") || top || middle || bottom)) return kRTOk;
  uint16_t align = 0;
  // The order settles mixed words, top before middle before bottom. Examples: "WRAP_AROUND" gives
  // 2, "ALIGN_CENTER" 1, "ALIGN_BOTTOM" 5, and a bare "ALIGN" keeps 0.
  if (plat::TextStartsWithNoCase(wrap, "ALIGN_TOP") || plat::TextStartsWithNoCase(wrap, "WRAP_AROUND") || top) align = 2;
  else if (plat::TextStartsWithNoCase(wrap, "ALIGN_CENTER") || middle) align = 1;
  else if (plat::TextStartsWithNoCase(wrap, "ALIGN_BOTTOM") || bottom) align = 5;
  return AppendWordRecord(context, kSigVerticalAlign, align);
}

// The value of an "ImageHTML..." key: the character after its "=" delimits it. Empty when the key,
// the closing delimiter or the value is missing.
std::string_view DelimitedValue(const char* props, const char* key) {
  // The first match in the property string counts. With ImageHTMLTitle=|Bob's cat| the delimiter
  // is the bar, so the value may hold apostrophes, quotes or separators, but not a bar.
  const char* at = FindNoCase(props, key);
  if (at == nullptr) return {};
  const char* start = at + std::strlen(key);
  const char delimiter = *start;
  if (delimiter == '\0') return {};
  const char* close = std::strchr(start + 1, delimiter);
  if (close == nullptr) return {};
  // The view points into props and copies nothing, so props must stay unchanged while the result
  // is in use.
  return {start + 1, static_cast<size_t>(close - start - 1)};
}

// A space value goes into an apostrophe-quoted attribute: one holding an apostrophe cannot.
bool UsableSpace(const char* value) {
  return value != nullptr && value[0] != '\0' && std::strchr(value, '\'') == nullptr;
}

// The picture's HTML attributes: the six "ImageHTML..." keys, and the spaces as other attributes
// when "ImageHTMLOther=" gives none.
RTStatus AppendImageHTML(AlterContext_Info* context, const char* props, const char* hspace, const char* vspace) {
  // In record order: id, class, style, title, other, name.
  static const char* const kKeys[kHTMLAttributeParts] = {"ImageHTMLID=",    "ImageHTMLClass=", "ImageHTMLStyle=",
                                                         "ImageHTMLTitle=", "ImageHTMLOther=", "ImageHTMLName="};
  // These are views into props or into the spaces buffer below, and both must last until the texts
  // are copied into the record.
  std::string_view parts[kHTMLAttributeParts];
  for (size_t i = 0; i < kHTMLAttributeParts; ++i) parts[i] = props != nullptr ? DelimitedValue(props, kKeys[i]) : "";
  constexpr size_t kOther = 4;
  // Room for both attributes at full length: each adds ten fixed characters, such as hspace='' and
  // a blank, to a value cut at kSessionTextSize - 1.
  char spaces[2 * 16 + 2 * kSessionTextSize] = {};
  // A given "ImageHTMLOther=" wins and the spaces are dropped. Otherwise hspace "5" and vspace "3"
  // become hspace='5' vspace='3' with a blank after each; if neither is usable the part stays
  // empty.
  if (parts[kOther].empty()) {
    size_t used = 0;
    if (UsableSpace(hspace))
      used += static_cast<size_t>(std::snprintf(spaces + used, sizeof spaces - used, "hspace='%.*s' ",
                                                static_cast<int>(kSessionTextSize - 1), hspace));
    if (UsableSpace(vspace) && used < sizeof spaces)
      used += static_cast<size_t>(std::snprintf(spaces + used, sizeof spaces - used, "vspace='%.*s' ",
                                                static_cast<int>(kSessionTextSize - 1), vspace));
    parts[kOther] = std::string_view(spaces, std::min(used, sizeof spaces - 1));
  }
  size_t length = kHTMLAttributesFixedSize;
  for (const std::string_view& p : parts) {
    // Each part has its own 16-bit length word in the record, so a longer one is refused before
    // the buffer is made.
    if (p.size() > UINT16_MAX) return kRTBadArgument;
    length += p.size();
  }
  buildutil::RecordBuffer buffer(context->session);
  const RTStatus st = buffer.Allocate(length);
  if (st != kRTOk) return st;
  uint8_t* r = buffer.Data();
  plat::PutU16(r, kSigHTMLAttributes);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  uint8_t* at = r + kHTMLAttributesFixedSize;
  // Six length words run from offset 4 to 15, and the texts follow the fixed part back to back
  // without terminators. A reader can split them by the lengths alone, so both must keep the order
  // of kKeys.
  for (size_t i = 0; i < kHTMLAttributeParts; ++i) {
    plat::PutU16(r + 4 + 2 * i, static_cast<uint16_t>(parts[i].size()));
    if (!parts[i].empty()) std::memcpy(at, parts[i].data(), parts[i].size());
    at += parts[i].size();
  }
  return Append(context, r, kSigHTMLAttributes, static_cast<uint32_t>(length));
}

// The resource name up to its last '?', else its last '!'.
std::string_view ResourceName(const char* name) {
  if (name == nullptr) return {};
  std::string_view n(name);
  // "logo.gif?OpenImageResource" gives "logo.gif". A '!' is looked for just when there is no '?',
  // so "a!b.gif?Open" keeps its '!' and gives "a!b.gif". The result is a view into name.
  size_t cut = n.rfind('?');
  if (cut == std::string_view::npos) cut = n.rfind('!');
  return cut == std::string_view::npos ? n : n.substr(0, cut);
}

// Matches by prefix, so "REPEAT_ONCE" gives 1. A word that fits none, such as a bare "REPEAT",
// gives 4 like "TILE", which is also the caller's value when the key is absent.
uint8_t CellRepeat(const char* value) {
  if (plat::TextStartsWithNoCase(value, "REPEAT_O")) return 1;
  if (plat::TextStartsWithNoCase(value, "REPEAT_V")) return 2;
  if (plat::TextStartsWithNoCase(value, "REPEAT_H")) return 3;
  if (plat::TextStartsWithNoCase(value, "TILE")) return 4;
  if (plat::TextStartsWithNoCase(value, "SIZE_TO")) return 5;
  if (plat::TextStartsWithNoCase(value, "CENTER")) return 6;
  return 4;
}

// A table cell's background image: its resource record and how it repeats.
RTStatus AppendCellBackground(AlterContext_Info* context, uint16_t type, uint16_t resourceClass, std::string_view name,
                              const char* props) {
  LSXLsiSession* session = context->session;
  buildutil::ResourceHints hints;
  RTStatus st = hints.Read(props, nullptr, "FilePath=", "ReplicaID=", false);
  if (st != kRTOk) return st;
  buildutil::ResourceRecord r;
  r.Signature = kSigCellBackground;
  r.Flags = hints.FileGiven() ? kResourceFileHint : 0;
  r.Type = type;
  r.Class = resourceClass;
  hints.ApplyTo(&r);
  r.Name = name;
  // The key's presence is what counts, its text is not looked at. This comes after the hints are
  // applied so that the stored type, class and missing replica override what they set.
  if (GetOptionValue(props, "BackgroundStorage=", session->OptionValue, sizeof session->OptionValue) != 0) {
    r.Type = kTypeStoredBackground;
    r.Class = kClassFilePicture;
    r.WithReplica = false;
  }
  if ((st = buildutil::AppendResource(context, r)) != kRTOk) return st;
  // The data record follows its resource record directly and says how the image repeats.
  uint8_t data[buildsig::kCellBackgroundDataSize] = {};
  plat::PutU16(data, kSigCellBackgroundData);
  plat::PutU16(data + 2, static_cast<uint16_t>(buildsig::kCellBackgroundDataSize));
  data[4] = 4;
  if (GetOptionValue(props, "Repeat=", session->OptionValue, sizeof session->OptionValue) != 0)
    data[4] = CellRepeat(session->OptionValue);
  return Append(context, data, kSigCellBackgroundData, sizeof data);
}

// The entry check of the three Emit functions. The helpers behind them use the session's state and
// the writer's item without testing them again.
bool Ready(const AlterContext_Info* context) {
  return context != nullptr && context->session != nullptr && context->session->State != nullptr &&
         context->writer.Item != nullptr && context->writer.Item->State != nullptr;
}

}  // namespace

// Writes the picture as a run of records between BEGIN and END: picture, alt text, border,
// caption, wrap, resource name, HTML attributes. Non-empty altText and wrap arguments win over
// their keys, while for the size the keys win over the arguments. The first step that fails ends
// the run with its status.
RTStatus EmitGraphic(uint16_t resourceType, uint16_t resourceClass, const char* name, const char* properties,
                     int background, AlterContext_Info* context, uint16_t width, uint16_t height,
                     const char* altText, const char* wrap, const char* hspace, const char* vspace,
                     const char* border) {
  if (!Ready(context)) return kRTBadArgument;
  // Another class writes nothing and still reports success, so kRTOk alone does not tell the
  // caller that a picture was written.
  if (resourceClass != kClassImageResource) return kRTOk;
  LSXLsiSession* session = context->session;
  const char* props = properties;
  const std::string_view resource = ResourceName(name);
  // A cell background is complete with its two records; size, alt text, wrap, spaces and border
  // are not used for it.
  if (background != 0) return AppendCellBackground(context, resourceType, resourceClass, resource, props);

  OutputStream_Info* w = &context->writer;
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  const bool wrapGiven = wrap != nullptr && wrap[0] != '\0';
  RTStatus st = AppendBeginRecord(kSigGraphic, 1, w);
  if (st != kRTOk) return st;
  const bool inline_ = GetOptionValue(props, "MakeInLine=", value, cap) != 0 && plat::TextEqualNoCase(value, "Yes");
  if (inline_) {
    // The size for the inline picture travels in the context. A zero argument leaves the number
    // already there, and the image keys, read afterwards, override both.
    if (width != 0) context->number3 = width;
    if (height != 0) context->number4 = height;
    ReadSize(session, props, "ImageWidth=", &context->number3);
    ReadSize(session, props, "ImageHeight=", &context->number4);
    // The nested append works on this same context, so the walk's counter and node are saved and
    // put back, also when it fails. CopyProperties points at the caller's string and is cleared
    // for the same reason: it is meant for this one call.
    const uint32_t counter = context->recordCounter;
    CDRecordNode* node = context->currentNode;
    context->CopyProperties = props;
    st = AppendRichTextSource(context->chunk, context, 0);
    context->CopyProperties = nullptr;
    context->recordCounter = counter;
    context->currentNode = node;
    if (st != kRTOk) return st;
  } else {
    uint8_t flags = kGraphicSizeInPixels;
    if ((wrapGiven && (plat::TextEqualNoCase(wrap, "left") || plat::TextEqualNoCase(wrap, "right"))) ||
        (GetOptionValue(props, "WrapText=", value, cap) != 0 && plat::TextStartsWithNoCase(value, "WRAP")))
      flags |= kGraphicFloats;
    if ((st = AppendGraphicRecord(context, width, height, flags)) != kRTOk) return st;
    uint8_t header[kImageHeaderSize] = {};
    uint16_t type = kImageGif;
    if (GetOptionValue(props, "ImageType=", value, cap) != 0 && plat::TextStartsWithNoCase(value, "JP")) type = kImageJpeg;
    // Each side is settled by itself: "ImageWidth=", else "GraphicWidth=", else the argument, else
    // 100. With width 50 and "GraphicWidth=320" the header gets 320, while the graphic record
    // above keeps 50.
    uint16_t pictureWidth = width != 0 ? width : kDefaultPictureSize;
    uint16_t pictureHeight = height != 0 ? height : kDefaultPictureSize;
    if (!ReadSize(session, props, "ImageWidth=", &pictureWidth)) ReadSize(session, props, "GraphicWidth=", &pictureWidth);
    if (!ReadSize(session, props, "ImageHeight=", &pictureHeight))
      ReadSize(session, props, "GraphicHeight=", &pictureHeight);
    plat::PutU16(header + 6, type);
    plat::PutU16(header + 8, pictureWidth);
    plat::PutU16(header + 10, pictureHeight);
    if ((st = AppendLongRecord(context, header, kSigImageHeader, sizeof header)) != kRTOk) return st;
  }

  const bool altGiven = altText != nullptr && altText[0] != '\0';
  Option alt;
  if (!altGiven && (st = alt.Read(props, "AltText=")) != kRTOk) return st;
  if ((st = AppendAltText(context, altGiven ? std::string_view(altText) : alt.View())) != kRTOk) return st;
  // Null means no border record. An empty or non-numeric text still writes one, with thickness 0.
  if (border != nullptr) {
    uint8_t record[kBorderRecordSize] = {};
    plat::PutU16(record, kSigBorderInfo);
    plat::PutU16(record + 2, static_cast<uint16_t>(kBorderRecordSize));
    plat::PutU16(record + 8, kBorderStyleSolid);
    const auto thickness = static_cast<uint16_t>(std::clamp<long>(std::strtol(border, nullptr, 10), 0, 0xFFFF));
    // The same thickness goes into the four words at 10, 12, 14 and 16.
    for (size_t at = 10; at <= 16; at += 2) plat::PutU16(record + at, thickness);
    if ((st = Append(context, record, kSigBorderInfo, sizeof record)) != kRTOk) return st;
  }
  if ((st = AppendCaption(context, props)) != kRTOk) return st;
  Option wrapText;
  if (!wrapGiven && (st = wrapText.Read(props, "WrapText=")) != kRTOk) return st;
  if ((st = AppendWrap(context, wrapGiven ? wrap : wrapText.Text(), true)) != kRTOk) return st;

  // An inline picture was already written above by AppendRichTextSource, so it gets no reference
  // to a resource.
  if (!inline_) {
    buildutil::ResourceHints hints;
    if ((st = hints.Read(props, nullptr, "FilePath=", "ReplicaID=", false)) != kRTOk) return st;
    buildutil::ResourceRecord r;
    r.Signature = kSigResource;
    r.Flags = hints.FileGiven() ? kResourceFileHint : 0;
    r.Type = resourceType;
    r.Class = hints.FileGiven() ? kClassFilePicture : resourceClass;
    hints.ApplyTo(&r);
    r.Name = resource;
    if ((st = buildutil::AppendResource(context, r)) != kRTOk) return st;
  }
  // Spaces alone are enough for an attribute record, even when the properties have no "ImageHTML"
  // key.
  const bool spaces = (hspace != nullptr && hspace[0] != '\0') || (vspace != nullptr && vspace[0] != '\0');
  if ((ContainsNoCase(props, "ImageHTML") || spaces) && (st = AppendImageHTML(context, props, hspace, vspace)) != kRTOk)
    return st;
  return AppendEndRecord(kSigGraphic, 1, w);
}

// The link record carries its fixed part and the URL in one append. Subtracting from the limit,
// and not adding to urlLength, keeps a huge length from wrapping round.
bool URLImageFits(size_t urlLength) { return urlLength <= kMaxAppendRecord - kStorageLinkSize; }

// Writes a graphic whose picture is a link record holding the URL, followed by a bitmap header
// with the display size. A null url is taken as an empty one.
RTStatus EmitURLImage(uint16_t kind, const char* url, const char* properties, AlterContext_Info* context) {
  if (!Ready(context)) return kRTBadArgument;
  LSXLsiSession* session = context->session;
  OutputStream_Info* w = &context->writer;
  const char* props = properties;
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  const std::string_view target = url != nullptr ? std::string_view(url) : std::string_view();
  // Tested before the first append, so a URL that is too long leaves the rich text as it was.
  if (!URLImageFits(target.size())) return kRTBadArgument;

  RTStatus st = buildutil::AppendTemplateText(context, nullptr, 0);
  if (st == kRTOk) st = AppendBeginRecord(kSigGraphic, 1, w);
  if (st != kRTOk) return st;
  // Read once into its own Option because it is needed twice: here for the float flag and near the
  // end for the wrap record, after the shared value buffer has been reused.
  Option wrap;
  if ((st = wrap.Read(props, "WrapText=")) != kRTOk) return st;
  const uint8_t flags = plat::TextStartsWithNoCase(wrap.Text(), "WRAP") ? kGraphicFloats : 0;
  if ((st = AppendGraphicRecord(context, 0, 0, flags)) != kRTOk) return st;

  {
    const size_t length = kStorageLinkSize + target.size();
    buildutil::RecordBuffer buffer(session);
    if ((st = buffer.Allocate(length)) != kRTOk) return st;
    uint8_t* r = buffer.Data();
    plat::PutU16(r, kSigStorageLink);
    plat::PutU16(r + 2, static_cast<uint16_t>(length));
    plat::PutU16(r + 4, kind == 2 ? 4 : 1);
    uint16_t load = 0;
    // Three cases: no "LoadType=" gives 0, "Deferred" in any case gives 1, and any other value
    // gives 2.
    if (GetOptionValue(props, "LoadType=", value, cap) != 0) load = plat::TextEqualNoCase(value, "Deferred") ? 1 : 2;
    plat::PutU16(r + 6, load);
    plat::PutU16(r + 10, static_cast<uint16_t>(target.size()));
    if (!target.empty()) std::memcpy(r + kStorageLinkSize, target.data(), target.size());
    if ((st = Append(context, r, kSigStorageLink, static_cast<uint32_t>(length))) != kRTOk) return st;
  }

  uint8_t bitmap[kBitmapHeaderSize] = {};
  uint16_t width = kDefaultPictureSize, height = kDefaultPictureSize;
  ReadSize(session, props, "ImageWidth=", &width);
  ReadSize(session, props, "ImageHeight=", &height);
  plat::PutU16(bitmap + 22, width);
  plat::PutU16(bitmap + 24, height);
  if ((st = AppendLongRecord(context, bitmap, kSigBitmapHeader, sizeof bitmap)) != kRTOk) return st;

  Option alt;
  if ((st = alt.Read(props, "AltText=")) != kRTOk || (st = AppendAltText(context, alt.View())) != kRTOk) return st;
  if ((st = AppendCaption(context, props)) != kRTOk) return st;
  // Plain words are off here: "WrapText=left" writes no record for a URL picture, though it does
  // for a resource picture.
  if ((st = AppendWrap(context, wrap.Text(), false)) != kRTOk) return st;
  if (ContainsNoCase(props, "ImageHTML") && (st = AppendImageHTML(context, props, nullptr, nullptr)) != kRTOk)
    return st;
  return AppendEndRecord(kSigGraphic, 1, w);
}

// Appends text inside a pass-through HTML block, opening one when the writer is not in a block
// yet. The flag is just read here and no closing record is written, so ending the block is left to
// the caller's side.
RTStatus EmitPassthruText(const char* text, uint16_t length, AlterContext_Info* context) {
  if (!Ready(context) || text == nullptr) return kRTBadArgument;
  if (context->writer.InHTMLBlock == 0) {
    uint8_t begin[buildsig::kHTMLBracketSize] = {};
    plat::PutU16(begin, kSigHTMLBegin);
    plat::PutU16(begin + 2, static_cast<uint16_t>(buildsig::kHTMLBracketSize));
    const RTStatus st = Append(context, begin, kSigHTMLBegin, sizeof begin);
    if (st != kRTOk) return st;
  }
  // A non-zero length lets the caller pass text without a terminating zero; with 0 the text must
  // have one.
  return buildutil::AppendTemplateText(context, text, length != 0 ? length : std::strlen(text));
}
