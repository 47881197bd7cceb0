// The target-property family: element properties, HTML attributes and field rebuilds. The family's
// entry, ApplyTargetPropertyAction (engine/actionfamilies.h), hands the render action to
// engine/render.h and runs the others here.
#include "engine/targetprops.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "builders/fields.h"
#include "engine/actionfamilies.h"
#include "engine/actions.h"
#include "engine/render.h"
#include "engine/tables.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/csslength.h"
#include "store/elementkind.h"
#include "store/elemprops.h"
#include "store/fontspec.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "store/textsearch.h"

namespace {

constexpr uint16_t kCodeFieldRebuild = 2416;
// The name's length word stands inside this part, at kAnchorNameLengthAt, so a record shorter than
// 12 bytes is passed over before that word is read.
constexpr size_t kTargetFixedSize = 12;       // a target record ahead of its name
// A field record (CDFIELD): its fixed part, then the default, translation and validation formulas and
// the name, each of the length its word says.
constexpr size_t kFieldRecordFixedSize = 36;
// The four length words are not adjacent: they sit at 22, 24, 28 and 30. The word at 26 takes no
// part in finding the name.
constexpr size_t kFieldDefaultFormulaLengthAt = 22;
constexpr size_t kFieldTranslationFormulaLengthAt = 24;
constexpr size_t kFieldValidationFormulaLengthAt = 28;
constexpr size_t kFieldNameTextLengthAt = 30;
constexpr uint16_t kCodeSetHTMLValue = 2422;
constexpr uint16_t kCodeSetTargetProperties = 2437;

// Both signatures share one layout, so ReadHTMLAttributeTexts and RebuildAttributes serve either.
// The difference matters only to SetHTMLValue, which must tell a table's record from a cell's.
bool IsHTMLAttributes(uint16_t signature) {
  return signature == kSigHTMLAttributes || signature == kSigCellHTMLAttributes;
}

// GetHTMLValue: the chosen text of every HTML-attribute record of the target; the last one met is
// the answer.
RTStatus GetHTMLValue(const AlterActionStep* step, AlterContext_Info* context) {
  // Records of other kinds, and attribute records too short to read, leave the buffer and the
  // answered mark as an earlier record set them.
  if (!IsHTMLAttributes(step->Signature)) return kRTOk;
  std::string_view texts[kHTMLAttributeSlots];
  if (!ReadHTMLAttributeTexts(step->Record, step->Length, texts)) return kRTOk;
  // The views point into the step's record, so the chosen text has to be copied out before the
  // call returns.
  const std::string_view chosen = texts[HTMLAttributeSlot(context->number1)];
  LSXLsiSession* session = context->session;
  // The copy is bounded by the buffer, and the length stored below is the copied one, not the
  // length that the record states.
  const size_t copied = CopyBoundedText(session->TextBuffer, sizeof session->TextBuffer,
                                        reinterpret_cast<const uint8_t*>(chosen.data()), chosen.size());
  session->TextLength = static_cast<uint16_t>(copied);
  // An attribute that is present but empty counts as answered too, with a text length of 0.
  context->answered = 1;
  return kRTOk;
}


// The session is reached through the context; its TextBuffer and OptionValue are shared work space
// that later calls overwrite.
LSXLsiSession* SessionOf(const AlterContext_Info* context) { return context->session; }

// Where a field record's name begins: behind its fixed part and its three formulas.
size_t FieldNameAt(const uint8_t* field) {
  // With formulas of 10, 0 and 6 bytes the name begins at 36 + 16 = 52. The caller must have
  // checked that the fixed part is there; the result can lie past the record's end, so callers
  // compare it with the length before reading the name.
  return kFieldRecordFixedSize + plat::GetU16(field + kFieldDefaultFormulaLengthAt) +
         plat::GetU16(field + kFieldTranslationFormulaLengthAt) + plat::GetU16(field + kFieldValidationFormulaLengthAt);
}

// The wrapped signature of the innermost open BEGIN bracket; 0 outside any.
uint16_t InnermostBegin(const AlterContext_Info* context) {
  // The depth is itself the index, so the first open bracket is read from slot 1. A depth at or
  // beyond kBeginStackSlots is answered like depth 0, which callers see as standing in no bracket.
  const int32_t depth = context->beginDepth;
  return depth > 0 && static_cast<size_t>(depth) < kBeginStackSlots ? context->beginStack[depth] : 0;
}

// ---------------------------------------------------------------------------------------------
// GetTargetProperties (2436): the writers append key and value pairs to the text buffer.

RTStatus GetTargetProperties(const AlterActionStep* step, AlterContext_Info* context) {
  // Runs once for each record of the target. The kind in number2 picks which signatures matter,
  // and the answer grows in the session's text buffer from one record to the next.
  LSXLsiSession* session = SessionOf(context);
  char* out = session->TextBuffer;
  const size_t cap = sizeof session->TextBuffer;
  // The writers append, so they need a terminated string to start from. A buffer without a
  // terminator is emptied; a terminated one is kept, since it may hold what earlier records of the
  // target gave.
  if (strnlen(out, cap) == cap) out[0] = '\0';
  const uint8_t* r = step->Record;
  const size_t n = step->Length;
  const uint16_t s = step->Signature;
  // Here number1 is the property asked for and number2 the kind; in SetTargetProperties the kind
  // comes in number1 instead.
  const uint16_t index = context->number1;
  // The same state is handed to the writers at each record, so what one of them notes as written
  // is known when the next record of the target arrives.
  WrittenKeys_Info* written = &context->tablePropertyState;
  RTStatus status = kRTOk;
  switch (context->number2) {
    // Returns straight away, so the length update and the status mapping at the end of this
    // function do not apply to tables.
    case kKindTable:
      return AnswerTableProperties(step, context);
    case kKindSection:
      // An attribute record belongs to the section only when the bracket directly around it is a
      // hotspot begin; one inside a deeper bracket belongs to something else.
      if (s == kSigHTMLAttributes && InnermostBegin(context) == kSigV4HotspotBegin)
        status = WriteHTMLAttributeProperties(r, n, out, cap, index, written, "Section", kSectionPropHTMLBase,
                                              kSectionPropertyAll);
      break;
    case kKindGraphic:
      if (s == kSigAltText)
        status = WriteAltTextProperty(r, n, out, cap, index, written);
      else if (s == kSigCaption)
        status = WriteCaptionProperty(r, n, out, cap, index, written);
      else if (s == kSigHTMLAttributes)
        status = WriteHTMLAttributeProperties(r, n, out, cap, index, written, "Graphic", kGraphicPropHTMLBase,
                                              kGraphicPropertyAll);
      break;
    case kKindField:
      // Unlike the appending writers, this prints from the start of the buffer and so replaces
      // what was there.
      if (s == kSigField && n >= kFieldRecordFixedSize) {
        const size_t at = FieldNameAt(r);
        const size_t stated = plat::GetU16(r + kFieldNameTextLengthAt);
        // The stated name length is cut to what the record holds: in a 60-byte record with the
        // name at 52, a stated length of 20 gives 8. A name that would begin past the end gives 0,
        // and the pointer then falls back to the record's start with nothing read from it.
        const size_t held = at >= n ? 0 : (at + stated <= n ? stated : n - at);
        std::snprintf(out, cap, "Fieldname=%.*s", static_cast<int>(held), reinterpret_cast<const char*>(r + (at < n ? at : 0)));
      }
      break;
    case kKindHR:
      // The rule writer takes the list node rather than the step's bytes, so without a current
      // node there is nothing to answer from.
      if (s == kSigHRule && context->currentNode != nullptr)
        status = WriteHRuleProperties(context->currentNode, out, cap, index, written);
      break;
    case kKindLayer:
      // A layer's answer is spread over three records, each adding its own keys when the walk
      // reaches it.
      if (s == kSigPositioning) {
        status = WriteLayerProperties(r, n, out, cap, index, written);
      } else if (s == kSigBoxSize) {
        // The layer's width and height are answered too: without them its geometry is half told.
        status = WriteLayerBoxProperties(r, n, out, cap, index, written);
      } else if (s == kSigHTMLAttributes) {
        status = WriteHTMLAttributeProperties(r, n, out, cap, index, written, "Layer", kLayerPropHTMLBase,
                                              kLayerPropertyAll);
      }
      break;
    case kKindURLLink:
      if (s == kSigTarget && n >= kTargetFixedSize) {
        const size_t stated = plat::GetU16(r + kAnchorNameLengthAt);
        // The test above keeps the subtraction from going below zero. In a 20-byte record a stated
        // length of 30 is cut to 8.
        const size_t held = kTargetFixedSize + stated <= n ? stated : n - kTargetFixedSize;
        std::snprintf(out, cap, "Target=%.*s", static_cast<int>(held), reinterpret_cast<const char*>(r + kTargetFixedSize));
      }
      break;
    case kKindImageMap:
      // No signature is tested here or for map areas: the writer sees each record of the target
      // and refuses those it does not take, which the return below turns into success.
      status = WriteImageMapProperties(r, n, out, cap, index, written);
      break;
    case kKindGraphicHotspot:
      status = WriteMapAreaProperties(r, n, out, cap, index, written);
      break;
    default:
      break;
  }
  // Measured afresh after each record, and at most one less than the buffer's size, so the length
  // stays right whether the writer appended, replaced or wrote nothing.
  session->TextLength = static_cast<uint16_t>(strnlen(out, cap - 1));
  // A record of a kind the writer does not take answers 1028 from it; only real failures count.
  return status == kRTBadArgument ? kRTOk : status;
}

// ---------------------------------------------------------------------------------------------
// HTML-attribute records rebuilt with new texts

// Rebuilds the step's HTML-attribute record with `values` in place of the slots that have one (null
// keeps the old text). The record is built in a replacement block; a record that would pass the
// appender's largest record is refused.
RTStatus RebuildAttributes(AlterActionStep* step, AlterContext_Info* context,
                           const std::string* (&values)[kHTMLAttributeSlots]) {
  // These views point into step->Record, which therefore has to stay unchanged until the new
  // record has been put together. A record that cannot be read is left as it is.
  std::string_view old[kHTMLAttributeSlots];
  if (!ReadHTMLAttributeTexts(step->Record, step->Length, old)) return kRTOk;
  size_t total = kHTMLAttributesFixedSize;
  // Counts the new text where a slot has one and the old text elsewhere, the same choice the copy
  // loop makes; the two must agree or the loop would run past the block.
  for (size_t k = 0; k < kHTMLAttributeSlots; ++k) total += values[k] != nullptr ? values[k]->size() : old[k].size();
  // Records are kept at an even length: a total of 45 becomes 46. The length words hold the real
  // text sizes, so the extra zero byte belongs to no text.
  const size_t padded = total + (total & 1u);
  // Checked before anything is taken or changed, and before the sizes are narrowed to 16 bits
  // below.
  if (padded > kMaxAppendRecord) return kRTBadArgument;
  // The old texts are read from the step's record: build into a block of its own before changing.
  std::string built(padded, '\0');
  // The fixed part brings the signature along, so a cell's attribute record stays a cell's and a
  // table's stays a table's.
  std::memcpy(built.data(), step->Record, kHTMLAttributesFixedSize);
  size_t at = kHTMLAttributesFixedSize;
  // The texts stand one after another in slot order with no separators. A reader finds each only
  // by adding up the lengths before it, so each length word and its text must be written in the
  // same pass and order.
  for (size_t k = 0; k < kHTMLAttributeSlots; ++k) {
    const std::string_view text = values[k] != nullptr ? std::string_view(*values[k]) : old[k];
    plat::PutU16(reinterpret_cast<uint8_t*>(built.data()) + kHTMLAttributesLengthAt + 2 * k,
                 static_cast<uint16_t>(text.size()));
    std::memcpy(built.data() + at, text.data(), text.size());
    at += text.size();
  }
  // Taken only once the new content is complete, so running out of memory leaves the step's record
  // to go out as it was.
  uint8_t* record = TakeReplacement(step, context, static_cast<uint32_t>(padded));
  if (record == nullptr) return kRTNoMemory;
  std::memcpy(record, built.data(), padded);
  // The copied fixed part still carries the old record length, which has to be replaced by the new
  // one.
  plat::PutU16(record + 2, static_cast<uint16_t>(padded));
  step->EmitRecord = record;
  step->EmitLength = static_cast<uint32_t>(padded);
  MarkModified(context);
  return kRTOk;
}

// The six keys of an attribute set in slot order (ID, Class, Style, Title, Other, Name), each with
// its value when the property string gives it.
struct AttributeKeys {
  // Values holds an empty text for a key that was not given, while Given holds null for it.
  // RebuildAttributes needs that difference to keep the old text; InsertAttributes reads Values
  // alone.
  std::string Values[kHTMLAttributeSlots];
  const std::string* Given[kHTMLAttributeSlots] = {};
  bool Any = false;
};

// The key is the prefix followed by the part: "GraphicHTML" and "ID=" make "GraphicHTMLID=", and
// an empty prefix, as used for links, leaves plain "ID=".
AttributeKeys ReadAttributeKeys(LSXLsiSession* session, const char* props, const char* prefix) {
  // The order must stay that of the record's slots, because the index of a part is used directly
  // as the slot number.
  static const char* const kParts[kHTMLAttributeSlots] = {"ID=", "Class=", "Style=", "Title=", "Other=", "Name="};
  AttributeKeys keys;
  for (size_t k = 0; k < kHTMLAttributeSlots; ++k) {
    const std::string key = std::string(prefix) + kParts[k];
    // Each lookup writes to the same session buffer, so a value is copied into its own string
    // before the next key is read.
    if (GetOptionValue(props, key.c_str(), session->OptionValue, sizeof session->OptionValue) == 0) continue;
    keys.Values[k] = session->OptionValue;
    keys.Given[k] = &keys.Values[k];
    keys.Any = true;
  }
  return keys;
}

// A new HTML-attribute record holding the given texts, appended in front of the current record.
RTStatus InsertAttributes(const AttributeKeys& keys, uint16_t signature, AlterContext_Info* context) {
  // Works from Values only: a slot without a text gets length 0. That lets SetHTMLValue fill a
  // single slot and leave the rest alone.
  size_t total = kHTMLAttributesFixedSize;
  for (const std::string& v : keys.Values) total += v.size();
  const size_t padded = total + (total & 1u);
  // The record is built in the context's work area, so the limit here is that area's size and not
  // the appender's largest record.
  if (padded > sizeof context->RecordWorkArea) return kRTBadArgument;
  uint8_t* record = context->RecordWorkArea;
  // Clears the padding byte and those fields of the fixed part that are not written below, as the
  // work area may hold an earlier record.
  std::memset(record, 0, padded);
  plat::PutU16(record, signature);
  plat::PutU16(record + 2, static_cast<uint16_t>(padded));
  size_t at = kHTMLAttributesFixedSize;
  for (size_t k = 0; k < kHTMLAttributeSlots; ++k) {
    plat::PutU16(record + kHTMLAttributesLengthAt + 2 * k, static_cast<uint16_t>(keys.Values[k].size()));
    std::memcpy(record + at, keys.Values[k].data(), keys.Values[k].size());
    at += keys.Values[k].size();
  }
  MarkModified(context);
  return AppendCDRecord(record, signature, static_cast<uint32_t>(padded), &context->writer);
}

// ---------------------------------------------------------------------------------------------
// Target properties set (2437)

bool Has(const char* props, const char* word) { return FindNoCase(props, word) != nullptr; }

// A record whose text behind a fixed part is replaced: rebuilt in a replacement block with the fixed
// part copied, the length word at lengthAt set and the record length made even.
RTStatus ReplaceTrailingText(AlterActionStep* step, AlterContext_Info* context, size_t fixed, size_t lengthAt,
                             std::string_view text) {
  // A record too short for its fixed part is passed on untouched, as the copy below reads that
  // many bytes from it.
  if (step->Length < fixed) return kRTOk;
  // Only the fixed part and the new text are kept; whatever followed the fixed part is left out.
  // With a fixed part of 12 and a text of 5 bytes the total is 17, the record length 18 and the
  // length word 5.
  const size_t total = fixed + text.size();
  const size_t padded = total + (total & 1u);
  if (padded > kMaxAppendRecord) return kRTBadArgument;
  uint8_t* record = TakeReplacement(step, context, static_cast<uint32_t>(padded));
  if (record == nullptr) return kRTNoMemory;
  std::memcpy(record, step->Record, fixed);
  plat::PutU16(record + 2, static_cast<uint16_t>(padded));
  plat::PutU16(record + lengthAt, static_cast<uint16_t>(text.size()));
  std::memcpy(record + fixed, text.data(), text.size());
  // From here on EmitRecord differs from Record. SetCaption tests exactly that to go on editing
  // this block.
  step->EmitRecord = record;
  step->EmitLength = static_cast<uint32_t>(padded);
  MarkModified(context);
  return kRTOk;
}

// Offsets in a caption's fixed part: the text length is a word at 4, the position a byte at 6, the
// font takes bytes 7 to 10, and the colour is a word at 11 followed by three bytes at 13 to 15.
constexpr size_t kCaptionLengthAt = 4;
constexpr size_t kCaptionPositionAt = 6;
constexpr size_t kCaptionFontAt = 7;
constexpr size_t kCaptionColorAt = 11;

// Changes the first caption of a target only; the mark is set even when the record is too short to
// change, so a later caption is never taken in its place. The text is replaced first because that
// creates a new block, and position and font are then edited inside it.
RTStatus SetCaption(AlterActionStep* step, AlterContext_Info* context) {
  const bool first = context->targetHasCaption == 0;
  context->targetHasCaption = 1;
  if (!first || step->Length < kCaptionFixedSize) return kRTOk;
  LSXLsiSession* session = SessionOf(context);
  const char* props = context->text1;
  char* value = session->OptionValue;
  if (GetOptionValue(props, "Caption=", value, sizeof session->OptionValue) != 0) {
    // Copied out because the session's option buffer is used again for the position below.
    const std::string caption = value;
    const RTStatus st = ReplaceTrailingText(step, context, kCaptionFixedSize, kCaptionLengthAt, caption);
    if (st != kRTOk) return st;
  }
  const bool position = GetOptionValue(props, "CaptionPosition=", value, sizeof session->OptionValue) != 0;
  const bool font = Has(props, "CaptionFont=");
  if (!position && !font) return kRTOk;
  // When the text was replaced, the edit goes on in that replacement, so the new caption is kept.
  // Otherwise a copy is made first, as the stored record must not be written to.
  uint8_t* record = step->EmitRecord == step->Record ? EditableCopy(step, context) : const_cast<uint8_t*>(step->EmitRecord);
  if (record == nullptr) return kRTNoMemory;
  // Only the beginning of the word is compared, so "Centered" works like "Center". Any other word
  // leaves the position byte as it was.
  if (position) {
    if (plat::StartsWithNoCase(value, "Center")) record[kCaptionPositionAt] = 1;
    else if (plat::StartsWithNoCase(value, "Bottom")) record[kCaptionPositionAt] = 0;
  }
  // Uses a buffer of its own, leaving the session's option buffer alone.
  char spec[kSessionTextSize];
  if (font && GetOptionValue(props, "CaptionFont=", spec, sizeof spec) != 0) {
    FontSpec_Info specs[2] = {};
    FontSpecMask_Info masks[2] = {};
    ParseFontSpec(spec, nullptr, context->writer.Item, specs, masks);
    ColorValue color = 0;
    // Updates the font bytes inside the record and reports a colour separately. Only the first of
    // the two parsed specs is applied to a caption.
    ApplyFontSpec(record + kCaptionFontAt, &color, nullptr, &specs[0], &masks[0]);
    const uint8_t index = record[kCaptionFontAt + kFontIDColor];
    // A colour of 0 is taken as none reported, and the palette entry for the font's colour index
    // is used instead: index 2 gives NotesPaletteTable[2]. The lookup is limited to indexes below
    // 16.
    if (color == 0 && index < 16) color = NotesPaletteTable[index];
    plat::PutU16(record + kCaptionColorAt, 1);
    // The low byte goes first: a colour of 0x332211 is stored as 11, 22, 33.
    record[kCaptionColorAt + 2] = static_cast<uint8_t>(color);
    record[kCaptionColorAt + 3] = static_cast<uint8_t>(color >> 8);
    record[kCaptionColorAt + 4] = static_cast<uint8_t>(color >> 16);
  }
  MarkModified(context);
  return kRTOk;
}

// The settings are written over a copy of the existing border record, so the record keeps its
// length. The last argument is 0 for such a change and 1 for the new border that
// SetParagraphBorder builds.
RTStatus ChangeBorder(AlterActionStep* step, AlterContext_Info* context) {
  uint8_t* record = EditableCopy(step, context);
  if (record == nullptr) return kRTNoMemory;
  return ReadBorderProperties(SessionOf(context), step->Signature, record, step->Length, context->text1, 0);
}

// Decides whether a paragraph that has no border gets one. Without this test any property call on
// a paragraph would add a border record.
bool AsksForBorder(const char* props) {
  return Has(props, "BorderStyle=") || Has(props, "BorderColor=") || Has(props, "BorderEffects=") ||
         Has(props, "BorderThickness");
}

// The records of one graphic arrive here one at a time, and the targetHas marks in the context
// note which of them were met, even when the properties change nothing in them.
RTStatus SetGraphicProperties(AlterActionStep* step, AlterContext_Info* context) {
  const char* props = context->text1;
  LSXLsiSession* session = SessionOf(context);
  switch (step->Signature) {
    case kSigGraphic:
      // The graphic gets a BEGIN bracket in front of it when properties are being set and it does
      // not already stand directly inside one. Only the BEGIN is written here, so the context has
      // to remember that a bracket is open.
      if (std::strchr(props, '=') != nullptr && InnermostBegin(context) != kSigGraphic) {
        MarkModified(context);
        const RTStatus st = AppendBeginRecord(kSigGraphic, 1, &context->writer);
        if (st != kRTOk) return st;
        context->graphicBracketOpened = 1;
      }
      return kRTOk;
    case kSigCaption:
      return SetCaption(step, context);
    case kSigHTMLAttributes: {
      context->targetHasHTMLAttributes = 1;
      // Without this test a call that names no HTML key would still rebuild the record from its
      // old texts and mark the item as modified.
      if (!Has(props, "GraphicHTML")) return kRTOk;
      AttributeKeys keys = ReadAttributeKeys(session, props, "GraphicHTML");
      return RebuildAttributes(step, context, keys.Given);
    }
    case kSigAltText: {
      // As with captions, only the first alternate text of the target is changed.
      const bool first = context->targetHasAltText == 0;
      context->targetHasAltText = 1;
      if (!first || GetOptionValue(props, "AltText=", session->OptionValue, sizeof session->OptionValue) == 0)
        return kRTOk;
      // The new text is copied out of the shared option buffer; the 4 passed below is the offset
      // of the record's text length word.
      const std::string alt = session->OptionValue;
      return ReplaceTrailingText(step, context, kAltTextFixedSize, 4, alt);
    }
    case kSigBorderInfo:
      context->targetHasBorder = 1;
      return ChangeBorder(step, context);
    default:
      return kRTOk;
  }
}

// An existing border record is changed when the walk reaches it. At the paragraph reference a new
// one is added, and only when no border follows.
RTStatus SetParagraphBorder(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature == kSigBorderInfo) return ChangeBorder(step, context);
  if (step->Signature != kSigPABReference || !AsksForBorder(context->text1)) return kRTOk;
  // Looks one record ahead, for a border or for a BEGIN that wraps one (its wrapped signature is
  // the word at 4, hence the length of 6). In both cases the border already exists, and adding
  // another would give the paragraph two.
  const CDRecordNode* next = context->currentNode != nullptr ? context->currentNode->Next : nullptr;
  if (next != nullptr && (next->Signature == kSigBorderInfo ||
                          (next->Signature == kSigBegin && next->Length >= 6 &&
                           plat::GetU16(next->Data + 4) == kSigBorderInfo)))
    return kRTOk;
  uint8_t record[kBorderRecordSize] = {};
  plat::PutU16(record, kSigBorderInfo);
  plat::PutU16(record + 2, static_cast<uint16_t>(kBorderRecordSize));
  plat::PutU16(record + 24, 12);
  // The properties are parsed before anything is appended, so a failure here leaves the output
  // without a half-written pair.
  RTStatus st = ReadBorderProperties(SessionOf(context), kSigBorderInfo, record, sizeof record, context->text1, 1);
  if (st != kRTOk) return st;
  // The border belongs behind the reference, where the renderer and a later call look for it: the
  // reference first, then its border; the reference is not written again.
  MarkModified(context);
  st = AppendCDRecord(step->Record, step->Signature, step->Length, &context->writer);
  if (st == kRTOk) st = AppendCDRecord(record, kSigBorderInfo, sizeof record, &context->writer);
  if (st != kRTOk) return st;
  return DropRecord(step);
}

// The rule record takes its own properties in an editable copy, while keys such as "HRHTMLID=" go
// to the attribute record.
RTStatus SetRuleProperties(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature == kSigHRule) {
    uint8_t* record = EditableCopy(step, context);
    if (record == nullptr) return kRTNoMemory;
    return ReadHRuleProperties(SessionOf(context), record, step->Length, context->text1);
  }
  if (step->Signature != kSigHTMLAttributes || !Has(context->text1, "HRHTML")) return kRTOk;
  AttributeKeys keys = ReadAttributeKeys(SessionOf(context), context->text1, "HRHTML");
  return RebuildAttributes(step, context, keys.Given);
}

// A CSS length key into a length field of the record copy.
void SetLength(uint8_t* record, size_t recordLength, size_t at, const char* props, const char* key, char* value,
               size_t cap) {
  // A length field takes 12 bytes, so the one at 8 ends just before the one at 20. A missing key
  // or a record too short for the field changes nothing.
  if (GetOptionValue(props, key, value, cap) == 0 || at + 12 > recordLength) return;
  CSSLength_Info length;
  // The stored length is read first, so the parser works on the present value rather than on an
  // empty one.
  ReadCSSLength(record + at, recordLength - at, &length);
  ParseCSSLength(&length, value, 0);
  WriteCSSLength(length, record + at, recordLength - at);
}

// This offset is into the background properties record; the resource offsets that follow belong to
// a different record, though the first has the same value.
constexpr size_t kBackgroundRepeatAt = 4;
// A resource record: flags, type, class, the name's and the hints' lengths; the hints and the
// replica id follow the fixed part, then the name.
constexpr size_t kResourceFlagsAt = 4;
constexpr size_t kResourceTypeAt = 8;
constexpr size_t kResourceClassAt = 10;
constexpr size_t kResourceNameLengthAt = 12;
constexpr size_t kResourceServerLengthAt = 14;
constexpr size_t kResourceFileLengthAt = 16;
constexpr size_t kResourceNameBase = 34;  // fixed part and replica id, ahead of the hints
constexpr uint32_t kResourceNameIsFormula = 0x1;

// The record lies inside the BEGIN bracket of a layer's background: the nearest bracket record
// before it is a BEGIN of the background properties.
bool InBackgroundBracket(const AlterContext_Info* context) {
  // Walks back over ordinary records until it meets a bracket. Meeting an END first means that an
  // earlier bracket has closed, which answers false; so does reaching the start of the list.
  for (const CDRecordNode* n = context->currentNode != nullptr ? context->currentNode->Prev : nullptr; n != nullptr;
       n = n->Prev) {
    if (n->Signature != kSigBegin && n->Signature != kSigEnd) continue;
    return n->Signature == kSigBegin && n->Length >= kBeginEndWrappedAt + 2 &&
           plat::GetU16(n->Data + kBeginEndWrappedAt) == kSigBackgroundProperties;
  }
  return false;
}

// "BackgroundImage=": the background picture's resource names the new image, in place when the
// name keeps its length, else in a rebuilt record.
RTStatus SetBackgroundImage(AlterActionStep* step, AlterContext_Info* context, const char* props, char* value,
                            size_t cap) {
  const uint8_t* r = step->Record;
  const uint32_t length = step->Length;
  // Only resources whose type and class words are 3 and 19, and which stand inside a background
  // bracket, are touched. A name held as a formula is left alone, because plain text cannot take
  // its place.
  if (length < kResourceNameBase || plat::GetU16(r + kResourceTypeAt) != 3 || plat::GetU16(r + kResourceClassAt) != 19 ||
      (plat::GetU32(r + kResourceFlagsAt) & kResourceNameIsFormula) != 0 || !InBackgroundBracket(context))
    return kRTOk;
  if (GetOptionValue(props, "BackgroundImage=", value, cap) == 0) return kRTOk;
  // The hints lie between the fixed part and the name: a server hint of 5 bytes and a file hint of
  // 7 put the name at 34 + 12 = 46.
  const size_t nameAt =
      kResourceNameBase + plat::GetU16(r + kResourceServerLengthAt) + plat::GetU16(r + kResourceFileLengthAt);
  const size_t oldName = plat::GetU16(r + kResourceNameLengthAt);
  if (nameAt + oldName > length) return kRTOk;  // a record that does not hold its own name stays
  const size_t newName = std::strlen(value);
  // A 50-byte record whose 4-byte name becomes 9 bytes long grows to 55. The check above ensures
  // that the old name lies within the length, so neither this nor the tail copy below goes under
  // zero.
  const size_t newLength = length - oldName + newName;
  if (newLength > kMaxAppendRecord) return kRTBadArgument;
  uint8_t* record = nullptr;
  if (newName == oldName) {
    record = EditableCopy(step, context);
    if (record == nullptr) return kRTNoMemory;
  } else {
    record = TakeReplacement(step, context, static_cast<uint32_t>(newLength + 1));
    if (record == nullptr) return kRTNoMemory;
    // Everything ahead of the name, hints and replica id included, is kept, and the bytes behind
    // the old name move to just behind the new one.
    std::memcpy(record, r, nameAt);
    std::memcpy(record + nameAt + newName, r + nameAt + oldName, length - nameAt - oldName);
    plat::PutU16(record + 2, static_cast<uint16_t>(newLength));
    plat::PutU16(record + kResourceNameLengthAt, static_cast<uint16_t>(newName));
    step->EmitRecord = record;
    step->EmitLength = static_cast<uint32_t>(newLength);
    MarkModified(context);
  }
  // Both ways meet here: the record is either the editable copy or the rebuilt block, and in each
  // the gap at nameAt is exactly as long as the new name.
  std::memcpy(record + nameAt, value, newName);
  return kRTOk;
}


// Each of a layer's records takes the keys that belong to it. The option buffer is shared by all
// keys, so each value has to be used up before the next one is looked up.
RTStatus SetLayerProperties(AlterActionStep* step, AlterContext_Info* context) {
  const char* props = context->text1;
  LSXLsiSession* session = SessionOf(context);
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  switch (step->Signature) {
    case kSigPositioning: {
      // The direct writes below reach as far as byte 71 (an eight-byte number at 64), and this
      // length test is the only guard they have.
      if (step->Length < kLayerPositionSize) return kRTOk;
      uint8_t* record = EditableCopy(step, context);
      if (record == nullptr) return kRTNoMemory;
      // A value that does not start with a number gives 0; a negative one is stored in its 32-bit
      // form, so -1 becomes 0xFFFFFFFF.
      if (GetOptionValue(props, "ZIndex=", value, cap) != 0) plat::PutU32(record + 4, static_cast<uint32_t>(std::atol(value)));
      SetLength(record, step->Length, 8, props, "Top=", value, cap);
      SetLength(record, step->Length, 20, props, "Left=", value, cap);
      // An unknown scheme word leaves the stored byte unchanged.
      if (GetOptionValue(props, "Scheme=", value, cap) != 0) {
        if (plat::TextEqualNoCase(value, "absolute")) record[2] = 1;
        else if (plat::TextEqualNoCase(value, "static")) record[2] = 0;
        else if (plat::TextEqualNoCase(value, "relative")) record[2] = 2;
        else if (plat::TextEqualNoCase(value, "fixed")) record[2] = 3;
      }
      if (GetOptionValue(props, "BrowserLeftOffset=", value, cap) != 0) plat::PutF64(record + 56, LeadingDecimalNumber(value));
      if (GetOptionValue(props, "BrowserRightOffset=", value, cap) != 0) plat::PutF64(record + 64, LeadingDecimalNumber(value));
      return kRTOk;
    }
    case kSigBoxSize: {
      if (step->Length < kLayerBoxSize) return kRTOk;
      uint8_t* record = EditableCopy(step, context);
      if (record == nullptr) return kRTNoMemory;
      // The width takes bytes 2 to 13 and the height bytes 14 to 25, each as one CSS length field.
      SetLength(record, step->Length, 2, props, "Width=", value, cap);
      SetLength(record, step->Length, 14, props, "Height=", value, cap);
      return kRTOk;
    }
    case kSigBackgroundProperties: {
      if (step->Length <= kBackgroundRepeatAt || GetOptionValue(props, "BackgroundRepeat=", value, cap) == 0) return kRTOk;
      // "once" and "tile" must match as whole words, the others only by their beginning, so
      // "vertical" gives 2 and "horizontal" gives 3. An unknown word returns before the copy is
      // made, so the record goes out untouched.
      uint8_t repeat = 0;
      if (plat::TextEqualNoCase(value, "once")) repeat = 1;
      else if (plat::TextEqualNoCase(value, "tile")) repeat = 4;
      else if (plat::StartsWithNoCase(value, "vert")) repeat = 2;
      else if (plat::StartsWithNoCase(value, "horiz")) repeat = 3;
      else if (plat::StartsWithNoCase(value, "cente")) repeat = 6;
      else if (plat::StartsWithNoCase(value, "size")) repeat = 5;
      else return kRTOk;
      uint8_t* record = EditableCopy(step, context);
      if (record == nullptr) return kRTNoMemory;
      record[kBackgroundRepeatAt] = repeat;
      return kRTOk;
    }
    case kSigResource:
      return SetBackgroundImage(step, context, props, value, cap);
    case kSigHTMLAttributes: {
      context->targetHasLayerHTML = 1;
      if (!Has(props, "LayerHTML")) return kRTOk;
      AttributeKeys keys = ReadAttributeKeys(session, props, "LayerHTML");
      return RebuildAttributes(step, context, keys.Given);
    }
    default:
      return kRTOk;
  }
}

// The link's records come in order, from the hotspot begin through its target and attributes to
// the end. A missing target is added at the begin, and missing attributes at the end, the first
// point where their absence is known.
RTStatus SetLinkProperties(AlterActionStep* step, AlterContext_Info* context) {
  const char* props = context->text1;
  LSXLsiSession* session = SessionOf(context);
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  switch (step->Signature) {
    case kSigV4HotspotBegin: {
      // When a target record directly follows, nothing is added here, because the walk reaches
      // that record next and its own case replaces the name.
      const CDRecordNode* next = context->currentNode != nullptr ? context->currentNode->Next : nullptr;
      if ((next != nullptr && next->Signature == kSigTarget) || GetOptionValue(props, "Target=", value, cap) == 0)
        return kRTOk;
      // The name is copied because the option buffer is shared; the extra 1 in the size test below
      // leaves room for the padding byte.
      const std::string name = value;
      if (kTargetFixedSize + name.size() + 1 > sizeof context->RecordWorkArea) return kRTBadArgument;
      // The hotspot begin first, then its new target record; the begin is not written again.
      MarkModified(context);
      RTStatus st = AppendCDRecord(step->Record, step->Signature, step->Length, &context->writer);
      if (st != kRTOk) return st;
      uint8_t* record = context->RecordWorkArea;
      // A name of 5 bytes makes 17, padded to 18. The length word still says 5, so the zero byte
      // at the end is not taken as part of the name.
      const size_t padded = kTargetFixedSize + name.size() + ((kTargetFixedSize + name.size()) & 1u);
      std::memset(record, 0, padded);
      plat::PutU16(record, kSigTarget);
      plat::PutU16(record + 2, static_cast<uint16_t>(padded));
      plat::PutU16(record + kAnchorNameLengthAt, static_cast<uint16_t>(name.size()));
      std::memcpy(record + kTargetFixedSize, name.data(), name.size());
      st = AppendCDRecord(record, kSigTarget, static_cast<uint32_t>(padded), &context->writer);
      if (st != kRTOk) return st;
      context->targetWritten = 1;
      return DropRecord(step);
    }
    case kSigTarget: {
      if (GetOptionValue(props, "Target=", value, cap) == 0) return kRTOk;
      const std::string name = value;
      context->answered = 1;
      return ReplaceTrailingText(step, context, kTargetFixedSize, kAnchorNameLengthAt, name);
    }
    case kSigHTMLAttributes: {
      AttributeKeys keys = ReadAttributeKeys(session, props, "");
      // Set whether or not any key was given: the link has an attribute record, so the hotspot end
      // must not add a second one.
      context->idNameWritten = 1;
      return keys.Any ? RebuildAttributes(step, context, keys.Given) : kRTOk;
    }
    case kSigV4HotspotEnd: {
      // Reached with the mark unset only when the link had no attribute record. The new one goes
      // in ahead of the end and so still lies inside the hotspot.
      if (context->idNameWritten) return kRTOk;
      AttributeKeys keys = ReadAttributeKeys(session, props, "");
      if (!keys.Any) return kRTOk;
      context->idNameWritten = 1;
      return InsertAttributes(keys, kSigHTMLAttributes, context);
    }
    default:
      return kRTOk;
  }
}

// Hands the record to the setter for the kind in number1. Without a property string there is
// nothing to set, and the setters rely on text1 not being null.
RTStatus SetTargetProperties(AlterActionStep* step, AlterContext_Info* context) {
  if (context->text1 == nullptr) return kRTOk;
  switch (context->number1) {
    case kKindGraphic:
      return SetGraphicProperties(step, context);
    case kKindParagraph:
    case kKindParagraphList:
      return SetParagraphBorder(step, context);
    case kKindHR:
      return SetRuleProperties(step, context);
    case kKindLayer:
      return SetLayerProperties(step, context);
    case kKindURLLink:
      return SetLinkProperties(step, context);
    default:
      return kRTOk;
  }
}

// ---------------------------------------------------------------------------------------------
// HTML value set (2422)

RTStatus SetHTMLValue(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t kind = context->number2;
  const uint16_t s = step->Signature;
  // A missing text is taken as an empty one, so the call then clears the attribute.
  const std::string value = context->text2 != nullptr ? context->text2 : "";
  const size_t slot = HTMLAttributeSlot(context->number1);
  // Kind 1 asks for the table's own attributes, kind 2 for those of cells, and kind 0 takes
  // whichever records exist. The signature tells the two apart.
  const bool tableRecord = s == kSigHTMLAttributes && (kind == 0 || kind == 1);
  const bool cellRecord = s == kSigCellHTMLAttributes && (kind == 0 || kind == 2);
  if (tableRecord || cellRecord) {
    const std::string* values[kHTMLAttributeSlots] = {};
    // Only the asked-for slot gets a value; the null entries make RebuildAttributes keep the other
    // texts.
    values[slot] = &value;
    context->answered = 1;
    return RebuildAttributes(step, context, values);
  }
  if ((kind == 0 || kind == 2) && IsTableBegin(s)) context->answered = 0;
  const bool cellEnd = kind == 2 && (IsTableCell(s) || IsTableEnd(s));
  // A new table record is added only when no attribute record has been answered so far, and only
  // for kind 1; kind 0 changes existing records without adding any.
  const bool preTable = kind == 1 && s == kSigPreTableBegin && !context->answered;
  if (!cellEnd && !preTable) return kRTOk;
  AttributeKeys keys;
  keys.Values[slot] = value;
  // A table's attributes stand in the pre-table bracket, behind its pre-table record; a cell's in
  // front of the record that ends the cell.
  RTStatus st = kRTOk;
  if (preTable) {
    MarkModified(context);
    st = AppendCDRecord(step->Record, s, step->Length, &context->writer);
    if (st == kRTOk) st = InsertAttributes(keys, kSigHTMLAttributes, context);
    // An END is written only when the pre-table record does not stand directly in its own bracket.
    // Inside one, the bracket is left open for the END it already has.
    if (st == kRTOk && InnermostBegin(context) != kSigPreTableBegin) st = AppendEndRecord(kSigPreTableBegin, 1, &context->writer);
    if (st != kRTOk) return st;
    context->answered = 1;
    return DropRecord(step);
  }
  st = InsertAttributes(keys, kSigCellHTMLAttributes, context);
  context->answered = 0;
  return st;
}

// ---------------------------------------------------------------------------------------------
// Field rebuild (2416)

const char* EventName(uint16_t type) {
  // The position in the list is the event's type less 1, so the order must not change: type 1 is
  // "OnClick", 15 is "Header" and 21 is "OnSelect".
  static const char* const kNames[] = {"OnClick", "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseOver",
                                       "OnMouseMove", "OnMouseOut", "OnKeyPress", "OnKeyDown", "OnKeyUp",
                                       "OnFocus", "OnBlur", "OnLoad", "OnUnload", "Header", "OnSubmit",
                                       "OnReset", "OnChange", "OnError", "OnHelp", "OnSelect"};
  return type >= 1 && type <= 21 ? kNames[type - 1] : "UNDEFINED_EVENT";
}

// Copies a record into a chunk event block (65,406 bytes) when the block is there.
bool KeepInBlock(const AlterActionStep* step, AlterContext_Info* context, int block) {
  // A false answer makes the caller leave a companion record in the item instead of dropping it,
  // so a record that could not be kept is not lost.
  RTChunkState* state = context->chunk != nullptr ? context->chunk->State : nullptr;
  if (state == nullptr || state->EventBlocks[block] == nullptr || step->Length > kMaxAppendRecord) return false;
  std::memcpy(state->EventBlocks[block], step->Record, step->Length);
  return true;
}

// These records stand in front of their field and are held in blocks until the field itself
// arrives.
bool IsFieldCompanion(uint16_t signature) {
  return signature == kSigExtField || signature == kSigExt2Field || signature == kSigEmbeddedControl;
}

// Whether the call rebuilds this field record: the field block is there and, with a pattern, the
// field's whole name matches it.
bool FieldPicked(const uint8_t* r, uint32_t length, const AlterContext_Info* context) {
  if (r == nullptr || length < kFieldRecordFixedSize) return false;
  const RTChunkState* state = context->chunk != nullptr ? context->chunk->State : nullptr;
  if (state == nullptr || state->EventBlocks[kFieldBlockField] == nullptr) return false;
  // number1 is the pattern's length in bytes, and 0 means that there is no pattern and each field
  // is rebuilt.
  if (context->number1 == 0) return true;
  const size_t at = FieldNameAt(r);
  // A name offset past the end is refused; one exactly at the end passes and gives an empty name.
  if (at > length) return false;
  const size_t stated = plat::GetU16(r + kFieldNameTextLengthAt);
  const size_t held = at + stated <= length ? stated : length - at;
  uint16_t matchLength = 0;
  const char* pattern = context->text1 != nullptr ? context->text1 : "";
  // The stated length never reads past the pattern's end.
  const auto patternLength = static_cast<uint16_t>(strnlen(pattern, context->number1));
  const int found = FindTextMatch(reinterpret_cast<const char*>(r + at), static_cast<uint16_t>(held), pattern,
                                  patternLength, 1, 0, 0, 0, 0, &matchLength, nullptr);
  // The match must cover the whole name: "Subject" matches 7 of the 11 bytes of "SubjectLine", so
  // that field is left alone.
  return found == 0 && static_cast<size_t>(matchLength) == held;
}

// A field's records stand around its field record: the bracket and the companions in front of it,
// then its events, its HTML attributes and the bracket's end. A record goes with the field only
// when that field is rebuilt, so a field the pattern leaves, or a table's attributes, stay whole.
bool FieldAheadPicked(const CDRecordNode* node, const AlterContext_Info* context) {
  while (node != nullptr && IsFieldCompanion(node->Signature)) node = node->Next;
  return node != nullptr && node->Signature == kSigField && FieldPicked(node->Data, node->Length, context);
}
// The bracket's END lies behind the attributes and so looks past them. An attribute record asks
// without that, so only the one directly behind the field and its events counts as the field's.
bool FieldBehindPicked(const CDRecordNode* node, bool pastAttributes, const AlterContext_Info* context) {
  while (node != nullptr && (node->Signature == kSigEvent || node->Signature == kSigBlobPart ||
                             (pastAttributes && node->Signature == kSigHTMLAttributes)))
    node = node->Prev;
  return node != nullptr && node->Signature == kSigField && FieldPicked(node->Data, node->Length, context);
}

// The HTML attributes that follow the field (behind its events) into their block; an empty block
// when it has none, so that no field takes another's.
void KeepFieldAttributes(const CDRecordNode* field, AlterContext_Info* context) {
  // Dereferences the chunk and its state unchecked; the caller reaches this only after FieldPicked
  // has found both.
  uint8_t* block = context->chunk->State->EventBlocks[kFieldBlockHTML];
  if (block == nullptr) return;
  // Clearing the first four bytes, the signature and length, marks the block as empty without
  // wiping all of it.
  std::memset(block, 0, 4);
  const CDRecordNode* node = field->Next;
  while (node != nullptr && (node->Signature == kSigEvent || node->Signature == kSigBlobPart)) node = node->Next;
  if (node != nullptr && node->Signature == kSigHTMLAttributes && node->Length <= kMaxAppendRecord)
    std::memcpy(block, node->Data, node->Length);
}

// Works across the whole group of a picked field. The bracket's BEGIN is dropped, the companions
// are kept in blocks, the field record triggers the new field, and the attributes and END behind
// it are dropped in turn. Each record asks FieldPicked about its field, so all of them reach the
// same decision.
RTStatus RebuildField(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  const CDRecordNode* node = context->currentNode;
  if (s == kSigBegin || s == kSigEnd) {
    // The wrapped signature is the word at 4, which takes six bytes to read; a shorter bracket
    // gives 0 and is passed on.
    const uint16_t wrapped = step->Length >= 6 ? plat::GetU16(step->Record + 4) : 0;
    if (wrapped != kSigField && !IsFieldCompanion(wrapped)) return kRTOk;
    // A BEGIN finds its field by looking ahead, an END by looking back over events and attributes.
    const bool picked = node != nullptr && (s == kSigBegin ? FieldAheadPicked(node->Next, context)
                                                           : FieldBehindPicked(node->Prev, true, context));
    return picked ? DropRecord(step) : kRTOk;
  }
  if (IsFieldCompanion(s)) {
    if (node == nullptr || !FieldAheadPicked(node->Next, context)) return kRTOk;
    // Each kind of companion has a block of its own, so one does not overwrite another while the
    // field is awaited.
    const int block = s == kSigExtField ? kFieldBlockExtended : s == kSigExt2Field ? kFieldBlockExtended2
                                                                                   : kFieldBlockControl;
    return KeepInBlock(step, context, block) ? DropRecord(step) : kRTOk;
  }
  if (s == kSigHTMLAttributes) {
    // Written with its field already.
    return node != nullptr && FieldBehindPicked(node->Prev, false, context) ? DropRecord(step) : kRTOk;
  }
  if (s != kSigField || !FieldPicked(step->Record, step->Length, context)) return kRTOk;
  // No null test is needed, as FieldPicked has just confirmed the chunk and its state.
  RTChunkState* state = context->chunk->State;
  KeepInBlock(step, context, kFieldBlockField);
  // Has to come before the field is emitted, because the attribute record lies behind the field
  // and the walk has not reached it yet.
  if (node != nullptr) KeepFieldAttributes(node, context);
  // The JavaScript events that follow the field go to the text buffer for the field builder.
  LSXLsiSession* session = SessionOf(context);
  // The search ends at the next field record, so events of a following field are not taken for
  // this one.
  for (const CDRecordNode* event = node != nullptr ? node->Next : nullptr;
       event != nullptr && event->Signature != kSigField; event = event->Next) {
    if (event->Signature != kSigEvent || event->Length < 8 || plat::GetU16(event->Data + 6) != 4) continue;
    const CDRecordNode* blob = event->Next;
    // The script text is in the blob part directly behind the event: 18 bytes of header, with the
    // text's length in the word at 6.
    if (blob == nullptr || blob->Signature != kSigBlobPart || blob->Length < 18) continue;
    // The text takes the form "JavaScript:OnClick:" followed by the script, here for an event of
    // type 1.
    std::string text = std::string("JavaScript:") + EventName(plat::GetU16(event->Data + 4)) + ":";
    const size_t stated = plat::GetU16(blob->Data + 6);
    // A stated length beyond the blob is cut: 40 bytes stated in a 50-byte blob gives 32.
    const size_t held = 18 + stated <= blob->Length ? stated : blob->Length - 18;
    text.append(reinterpret_cast<const char*>(blob->Data + 18), held);
    const size_t n = CopyBoundedText(session->TextBuffer, 65341, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    session->TextLength = static_cast<uint16_t>(n);
  }
  MarkModified(context);
  // The status is held back until the blocks are cleared, so that a failed field does not leave
  // its companions behind for the next one.
  const RTStatus st = EmitField(nullptr, context->text2, 1, "Modify", context);
  // The companions were this field's: the next field brings its own.
  for (const int block : {kFieldBlockExtended, kFieldBlockExtended2, kFieldBlockControl, kFieldBlockHTML})
    if (state->EventBlocks[block] != nullptr) std::memset(state->EventBlocks[block], 0, 4);
  // On failure the old field record is not dropped.
  if (st != kRTOk) return st;
  return DropRecord(step);
}

}  // namespace

// The codes used by callers do not follow the order in the record: Name is code 1 but the last
// slot. Any code outside 1 to 5 means the Other slot, so the result is always a valid index.
HTMLAttributeSlot_Index HTMLAttributeSlot(uint16_t attributeCode) {
  switch (attributeCode) {
    case 1: return kSlotName;
    case 2: return kSlotID;
    case 3: return kSlotClass;
    case 4: return kSlotStyle;
    case 5: return kSlotTitle;
    default: return kSlotOther;
  }
}

// Gives views into the record without copying, so they last only as long as the record does. On
// false the caller's texts are not touched.
bool ReadHTMLAttributeTexts(const uint8_t* record, uint32_t length, std::string_view (&texts)[kHTMLAttributeSlots]) {
  if (record == nullptr || length < kHTMLAttributesFixedSize) return false;
  size_t offset = kHTMLAttributesFixedSize;
  for (size_t k = 0; k < kHTMLAttributeSlots; ++k) {
    const size_t stated = plat::GetU16(record + kHTMLAttributesLengthAt + 2 * k);
    // Each length is cut to what is left, so the offset never passes the end. With 40 bytes, an
    // offset of 30 and a stated length of 15, the text gets 10 bytes and the slots after it are
    // empty.
    const size_t held = offset + stated <= length ? stated : length - offset;
    texts[k] = std::string_view(reinterpret_cast<const char*>(record + offset), held);
    offset += held;
  }
  return true;
}

// Takes one record per call and picks the handler by action code. The meaning of number1, number2,
// text1 and text2 depends on that code. An action unknown here answers success and leaves the
// record as it is.
RTStatus ApplyTargetPropertyAction(AlterActionStep* step, AlterContext_Info* context) {
  if (step == nullptr || context == nullptr) return kRTBadArgument;
  switch (context->actionCode) {
    case kActionRender:
      return ApplyRenderAction(step, context);
    case kActionGetHTMLValue:
      return GetHTMLValue(step, context);
    case kCodeFieldRebuild:
      return RebuildField(step, context);
    case kCodeSetHTMLValue:
      return SetHTMLValue(step, context);
    case kActionGetTargetProperties:
      return GetTargetProperties(step, context);
    case kCodeSetTargetProperties:
      return SetTargetProperties(step, context);
    default:
      return kRTOk;
  }
}
