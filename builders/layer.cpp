// The layer builder: a positioned block of rich text with its stacking order, offsets, box size,
// background and its own paragraph with text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "builders/builders.h"
#include "builders/buildersigs.h"
#include "builders/buildutil.h"
#include "store/altercontext.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/nocase.h"
#include "platform/bytes.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/csslength.h"
#include "store/elemprops.h"
#include "store/fontspec.h"
#include "store/propstr.h"
#include "store/recordlist.h"

using buildutil::Append;
using buildutil::Option;

namespace {

// An absent or unrecognised scheme gives 1 (absolute), because AppendPositioning starts from that
// value and changes it just for the other three names.
constexpr uint8_t kSchemeStatic = 0, kSchemeAbsolute = 1, kSchemeRelative = 2, kSchemeFixed = 3;
constexpr uint8_t kRepeatOnce = 1, kRepeatVertical = 2, kRepeatHorizontal = 3, kRepeatTile = 4, kRepeatSize = 5,
                  kRepeatCenter = 6;
// Order matters, since the builders index the pieces by position: "10px;20px;200px;50px" is top
// 10px, left 20px, width 200px, height 50px.
constexpr size_t kGeometryPieces = 4;  // top, left, width, height

// Positioning fields.
constexpr size_t kPosScheme = 2, kPosZIndex = 4, kPosTop = 8, kPosLeft = 20, kPosBottom = 32, kPosRight = 44,
                 kPosBrowserLeft = 56, kPosBrowserRight = 64;
// Box size fields.
constexpr size_t kBoxWidth = 2, kBoxHeight = 14;

// The semicolon-separated pieces of the geometry text, each NUL-terminated in a copy of its own.
class GeometryPieces {
 public:
  // Deleting null does nothing, so an object whose Split received a null geometry needs no special
  // case here.
  ~GeometryPieces() { delete[] copy_; }
  // Meant to run once per object. A null geometry leaves the count at 0, while an empty text
  // counts as one empty piece.
  RTStatus Split(const char* geometry) {
    if (geometry == nullptr) return kRTOk;
    const size_t length = std::strlen(geometry);
    copy_ = new (std::nothrow) char[length + 1];
    if (copy_ == nullptr) return kRTNoMemory;
    std::memcpy(copy_, geometry, length + 1);
    char* at = copy_;
    // With "1;2;3;4;5" the fourth pass still cuts at its semicolon, so the last piece is "4" and
    // the "5" is dropped. With "1;2" the second pass finds no semicolon and stops at a count of 2.
    while (count_ < kGeometryPieces) {
      pieces_[count_++] = at;
      char* semicolon = std::strchr(at, ';');
      if (semicolon == nullptr) break;
      *semicolon = '\0';
      at = semicolon + 1;
    }
    return kRTOk;
  }
  size_t Count() const { return count_; }
  // The pointer leads into copy_ and is valid while this object lives. Entries from Count() on are
  // null, so callers test Count() before they index.
  const char* operator[](size_t i) const { return pieces_[i]; }

 private:
  char* copy_ = nullptr;
  const char* pieces_[kGeometryPieces] = {};
  size_t count_ = 0;
};

// A CSS length from the key's value, when the key is given (the record's unit stays for bare numbers).
void ReadLength(LSXLsiSession* session, const char* props, const char* key, CSSLength_Info* length) {
  // A missing key leaves *length untouched, which lets geometry pieces and defaults survive. The
  // value passes through the session's OptionValue and replaces whatever an earlier lookup left
  // there.
  if (GetOptionValue(props, key, session->OptionValue, sizeof session->OptionValue) != 0)
    ParseCSSLength(length, session->OptionValue, 1);
}

// "Key=", else the second key.
int ValueOfEither(LSXLsiSession* session, const char* props, const char* key, const char* other) {
  // The first key wins when both are present. The found text stays in OptionValue, so the caller
  // has to use it before the next lookup overwrites it.
  char* value = session->OptionValue;
  return GetOptionValue(props, key, value, sizeof session->OptionValue) != 0 ||
                 GetOptionValue(props, other, value, sizeof session->OptionValue) != 0
             ? 1
             : 0;
}

// Offsets are settled in two passes, geometry text first and named keys second. Geometry
// "10px;20px" with "left=5px" therefore gives top 10px and left 5px.
RTStatus AppendPositioning(AlterContext_Info* context, uint16_t zIndex, const char* props,
                           const GeometryPieces& geometry) {
  LSXLsiSession* session = context->session;
  // Byte 0 holds the low byte of the signature and byte 1 the record length. The remaining bytes
  // start as zero, so positions not filled below go out as zero.
  uint8_t record[buildsig::kLayerPositionSize] = {static_cast<uint8_t>(kSigPositioning),
                                                  static_cast<uint8_t>(buildsig::kLayerPositionSize)};
  uint8_t scheme = kSchemeAbsolute;
  if (ValueOfEither(session, props, "Scheme=", "position=") != 0) {
    const char* value = session->OptionValue;
    if (plat::TextEqualNoCase(value, "static")) scheme = kSchemeStatic;
    else if (plat::TextEqualNoCase(value, "relative")) scheme = kSchemeRelative;
    else if (plat::TextEqualNoCase(value, "fixed")) scheme = kSchemeFixed;
  }
  record[kPosScheme] = scheme;
  plat::PutU32(record + kPosZIndex, zIndex);
  CSSLength_Info top, left, bottom, right;
  // Top and left are taken independently, so a geometry of one piece still sets the top.
  // AppendBoxSize, in contrast, wants four pieces before it reads its two.
  if (geometry.Count() > 0) ParseCSSLength(&top, geometry[0], 1);
  if (geometry.Count() > 1) ParseCSSLength(&left, geometry[1], 1);
  ReadLength(session, props, "top=", &top);
  ReadLength(session, props, "left=", &left);
  ReadLength(session, props, "bottom=", &bottom);
  ReadLength(session, props, "right=", &right);
  WriteCSSLength(top, record + kPosTop, kCSSLengthSize);
  WriteCSSLength(left, record + kPosLeft, kCSSLengthSize);
  WriteCSSLength(bottom, record + kPosBottom, kCSSLengthSize);
  WriteCSSLength(right, record + kPosRight, kCSSLengthSize);
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  // The number is converted before the next lookup reuses the same buffer. A missing key stores
  // 0.0.
  plat::PutF64(record + kPosBrowserLeft,
               GetOptionValue(props, "BrowserLeftOffset=", value, cap) != 0 ? LeadingDecimalNumber(value) : 0.0);
  plat::PutF64(record + kPosBrowserRight,
               GetOptionValue(props, "BrowserRightOffset=", value, cap) != 0 ? LeadingDecimalNumber(value) : 0.0);
  return Append(context, record, kSigPositioning, sizeof record);
}

// Sizes are settled in three steps, later ones winning: 100px by 100px, then the geometry, then
// "width=" and "height=" separately.
RTStatus AppendBoxSize(AlterContext_Info* context, const char* props, const GeometryPieces& geometry) {
  LSXLsiSession* session = context->session;
  uint8_t record[buildsig::kLayerBoxSize] = {static_cast<uint8_t>(kSigBoxSize),
                                             static_cast<uint8_t>(buildsig::kLayerBoxSize)};
  CSSLength_Info width, height;
  ParseCSSLength(&width, "100px", 1);
  ParseCSSLength(&height, "100px", 1);
  // Split stops at four pieces, so this means exactly four. "10px;20px;200px" has three, and its
  // 200px is ignored in favour of the 100px default.
  if (geometry.Count() >= kGeometryPieces) {
    ParseCSSLength(&width, geometry[2], 1);
    ParseCSSLength(&height, geometry[3], 1);
  }
  ReadLength(session, props, "width=", &width);
  ReadLength(session, props, "height=", &height);
  WriteCSSLength(width, record + kBoxWidth, kCSSLengthSize);
  WriteCSSLength(height, record + kBoxHeight, kCSSLengthSize);
  return Append(context, record, kSigBoxSize, sizeof record);
}

// "once" and "tile" must match as whole words, the others by their beginning: "vert" and
// "vertical" both give 2, "center" and "centered" both give 6. Unknown words such as "no-repeat"
// fall through to tiling.
uint8_t RepeatMode(const char* value) {
  if (plat::TextEqualNoCase(value, "once")) return kRepeatOnce;
  if (plat::TextEqualNoCase(value, "tile")) return kRepeatTile;
  if (plat::TextStartsWithNoCase(value, "vert")) return kRepeatVertical;
  if (plat::TextStartsWithNoCase(value, "horiz")) return kRepeatHorizontal;
  if (plat::TextStartsWithNoCase(value, "cente")) return kRepeatCenter;
  if (plat::TextStartsWithNoCase(value, "size")) return kRepeatSize;
  return kRepeatTile;
}

// The background image: its resource record and how it repeats.
RTStatus AppendBackgroundImage(AlterContext_Info* context, const char* props, const Option& image) {
  LSXLsiSession* session = context->session;
  buildutil::ResourceHints hints;
  RTStatus st = hints.Read(props, "BackgroundServer=", "BackgroundFilePath=", "BackgroundReplica=", true);
  if (st != kRTOk) return st;
  buildutil::ResourceRecord r;
  r.Signature = kSigResource;
  r.Flags = hints.FileGiven() ? 0x000C : 0;
  char* value = session->OptionValue;
  // This option replaces the flags instead of adding to them: "5" gives 0x0005 even when a file
  // was named and 0x000C had been set. Text without a leading decimal number gives 0.
  if (GetOptionValue(props, "TempOption=", value, sizeof session->OptionValue) != 0)
    r.Flags = static_cast<uint16_t>(std::strtol(value, nullptr, 10));
  r.Type = 3;
  r.Class = 19;
  hints.ApplyTo(&r);
  r.Name = image.View();
  // The resource record goes out ahead of the repeat settings, and a refusal here means the
  // settings are not written either.
  if ((st = buildutil::AppendResource(context, r)) != kRTOk) return st;

  uint8_t background[buildsig::kBackgroundPropertiesSize] = {
      static_cast<uint8_t>(kSigBackgroundProperties), static_cast<uint8_t>(buildsig::kBackgroundPropertiesSize)};
  background[2] = kRepeatTile;
  if (GetOptionValue(props, "BackgroundRepeat=", value, sizeof session->OptionValue) != 0)
    background[2] = RepeatMode(value);
  return Append(context, background, kSigBackgroundProperties, sizeof background);
}

// The layer's paragraph definition (the next free id, the parsed paragraph changes, hidden by a
// formula when the session holds one) and its hide-when record.
RTStatus AppendLayerParagraph(AlterContext_Info* context) {
  LSXLsiSession* session = context->session;
  uint8_t current[kPABDefinitionMaxSize];
  buildutil::CurrentDefinition(context, current);
  _CDPABDEFEXT def;
  ReadPABDefinition(current, kPABDefinitionMaxSize, &def);
  // The counter is raised before it is used, so nextPABID holds the id last given out: from 7,
  // this layer's paragraph gets 8 and the counter stays at 8.
  context->nextPABID = static_cast<uint16_t>(context->nextPABID + 1);
  const uint16_t id = context->nextPABID;
  def.PABID = id;
  // The returned size is both stored in the definition and used as the byte count of the append,
  // so this has to come before WritePABDefinition.
  def.Length = ApplyParagraphChanges(def, context->pabChanges, context->setImpliedProperties, 0);
  if (context->writer.Item != nullptr) context->writer.Item->Modified = 1;
  // A non-zero TextLength means TextBuffer holds a hide-when formula. The flag must be set before
  // the definition is serialised, or the paragraph would not announce the record that follows.
  const uint16_t formulaLength = session->TextLength;
  if (formulaLength != 0) def.Flags |= kPABHideIf;
  uint8_t record[kPABDefinitionMaxSize] = {};
  WritePABDefinition(def, record, sizeof record);
  RTStatus st = Append(context, record, kSigPABDefinition, def.Length);
  if (st != kRTOk) return st;
  if (formulaLength != 0) {
    // Clamping to the size of TextBuffer keeps the copy below inside it, whatever TextLength says.
    const size_t length = std::min<size_t>(formulaLength, sizeof session->TextBuffer) + buildsig::kPABHideFixedSize;
    buildutil::RecordBuffer buffer(session);
    // The spare byte covers rounding the record up to an even size: a length of 21 becomes 22,
    // while 20 stays 20.
    if ((st = buffer.Allocate(length + 1)) != kRTOk) return st;
    uint8_t* hide = buffer.Data();
    plat::PutU16(hide, kSigPABHide);
    plat::PutU16(hide + 2, static_cast<uint16_t>((length + 1) & ~size_t{1}));
    // The same id as in the definition ties the formula to this paragraph.
    plat::PutU16(hide + 4, id);
    std::memcpy(hide + buildsig::kPABHideFixedSize, session->TextBuffer, length - buildsig::kPABHideFixedSize);
    context->LastPABHideID = id;
    context->PABHideWritten = 1;
    if ((st = Append(context, hide, kSigPABHide, plat::GetU16(hide + 2))) != kRTOk) return st;
  }
  // The template's id is replaced after the definition has been appended, so the reference written
  // next points to a paragraph that already exists in the stream.
  plat::PutU16(context->writer.PABRefTemplate + 2, id);
  return buildutil::AppendPABReference(context);
}

}  // namespace

RTStatus EmitLayer(uint16_t zIndex, AlterContext_Info* context, const char* properties, const char* geometry) {
  // The helpers below dereference these pointers without testing them again. A null geometry is
  // accepted and simply yields no pieces.
  if (context == nullptr || context->session == nullptr || context->session->State == nullptr ||
      context->writer.Item == nullptr || context->writer.Item->State == nullptr)
    return kRTBadArgument;
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  OutputStream_Info* w = &context->writer;
  const char* props = properties;
  GeometryPieces pieces;
  // Splitting, option reading and the text length check come before the first append, so a refusal
  // at this stage leaves no half-written layer.
  RTStatus st = pieces.Split(geometry);
  if (st != kRTOk) return st;
  Option image, text;
  if ((st = image.Read(props, "BackgroundImage=")) != kRTOk) return st;
  // The CSS spelling is consulted just when "BackgroundImage=" is absent, so the first spelling
  // wins if both are given.
  if (!image.Present() && (st = image.Read(props, "background-image=")) != kRTOk) return st;
  if ((st = text.Read(props, "Text=")) != kRTOk) return st;
  // Eight bytes are kept for the text record's head, so a text of exactly kMaxAppendRecord - 8
  // bytes still passes.
  if (text.Length() > kMaxAppendRecord - 8) return kRTBadArgument;

  if ((st = AppendBeginRecord(kSigLayer, 2, w)) != kRTOk) return st;
  const uint8_t layer[buildsig::kLayerSize] = {static_cast<uint8_t>(kSigLayer),
                                               static_cast<uint8_t>(buildsig::kLayerSize)};
  if ((st = Append(context, layer, kSigLayer, sizeof layer)) != kRTOk) return st;
  if (FindNoCase(props, "LayerHTML") != nullptr &&
      (st = buildutil::AppendHTMLAttributes(context, kSigHTMLAttributes, "Layer", props, false)) != kRTOk)
    return st;
  if ((st = AppendPositioning(context, zIndex, props, pieces)) != kRTOk) return st;
  if ((st = AppendBoxSize(context, props, pieces)) != kRTOk) return st;

  // The background bracket opens before the colour, so with an image the colour record lies inside
  // it. Without an image the colour record stands alone.
  if (image.Present() && (st = AppendBeginRecord(kSigBackgroundProperties, 1, w)) != kRTOk) return st;
  // A colour name that cannot be parsed ends this chain without an error, and the layer continues
  // without a colour record. The parsed colour is left in the session state.
  if (ValueOfEither(session, props, "BackgroundColor=", "background-color=") != 0 &&
      ParseColorName(session->OptionValue, &state->ParsedColorIndex, &state->ParsedColor) == kRTOk &&
      (st = AppendColorRecord(static_cast<uint8_t>(kSigLayerColor), state->ParsedColor, 0, w)) != kRTOk)
    return st;
  if (image.Present()) {
    if ((st = AppendBackgroundImage(context, props, image)) != kRTOk) return st;
    if ((st = AppendEndRecord(kSigBackgroundProperties, 1, w)) != kRTOk) return st;
  }

  if ((st = buildutil::AppendParagraph(context)) != kRTOk) return st;
  if ((st = AppendLayerParagraph(context)) != kRTOk) return st;

  uint8_t* font = buildutil::TextTemplate(context);
  // "TextFont=" takes precedence and stores its result in the context's fontSpec and fontMask.
  // Without it, a permanent pen applies the values already held there. The offset of 4 skips the
  // template's signature and length, and a null template is left alone.
  if (GetOptionValue(props, "TextFont=", session->OptionValue, sizeof session->OptionValue) != 0) {
    ParseFontSpec(session->OptionValue, nullptr, w->Item, context->fontSpec, context->fontMask);
    if (font != nullptr)
      ApplyFontSpec(font + 4, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0], &context->fontMask[0]);
  } else if (w->Item->PermanentPen != 0 && font != nullptr) {
    ApplyFontSpec(font + 4, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0], &context->fontMask[0]);
  }
  if ((st = buildutil::AppendTemplateText(context, text.Text(), text.Length())) != kRTOk) return st;
  // The signature and the 2 repeat those of the opening record, which is what pairs the two.
  return AppendEndRecord(kSigLayer, 2, w);
}
