#include "engine/appends.h"

#include <cstring>
#include <string>
#include <string_view>

#include "builders/builders.h"
#include "engine/actions.h"
#include "engine/pabhelpers.h"
#include "engine/paragraphs.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/chunkdef.h"
#include "store/color.h"
#include "store/elementkind.h"
#include "store/elemprops.h"
#include "store/fontspec.h"
#include "store/pabdef.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr uint16_t kCodeWrapInSection = 2404;
constexpr uint16_t kCodeInsertField = 2411;
constexpr uint16_t kCodeSetHTMLValue = 2422;
constexpr uint16_t kCodeAppendImageResource = 2424;
constexpr uint16_t kCodeSetTargetProperties = 2437;
constexpr uint16_t kCodeAppendTableNoMethod = 2443;

constexpr size_t kAnchorFixed = 10;
constexpr size_t kTextRunPiece = 16000;      // bytes of appended text written per run
// The flag word of the page-break paragraph definition as the editor writes it: 0x0001 starts a new
// page before the paragraph.
constexpr uint16_t kPageBreakFlags = 0x0101;
constexpr uint16_t kHiddenByFormula = 0x0800;
constexpr size_t kAttachNameMax = 255;

OutputStream_Info* Writer(AlterContext_Info* context) { return &context->writer; }
TavloRTItem* ItemOf(const AlterContext_Info* context) { return context->writer.Item; }

// The caller's text with its stated length: `length` bytes that must all be there (a length of 0
// takes the text to its NUL).
bool CallerText(const char* text, uint32_t length, std::string_view* out) {
  if (length == 0) {
    *out = text != nullptr ? std::string_view(text) : std::string_view();
    return true;
  }
  if (text == nullptr || strnlen(text, length) != length) return false;
  *out = std::string_view(text, length);
  return true;
}

RTStatus WriteParagraphRecord(AlterContext_Info* context) {
  return AppendCDRecord(context->paragraphRecord, kSigParagraph, sizeof context->paragraphRecord, Writer(context));
}

RTStatus WritePABReference(AlterContext_Info* context, uint16_t id) {
  uint8_t reference[sizeof context->currentPABRef];
  std::memcpy(reference, context->currentPABRef, sizeof reference);
  reference[0] = static_cast<uint8_t>(kSigPABReference);
  reference[1] = sizeof reference;
  plat::PutU16(reference + kPABReferenceIDAt, id);
  return AppendCDRecord(reference, kSigPABReference, sizeof reference, Writer(context));
}

RTStatus WriteCurrentPABReference(AlterContext_Info* context) {
  return AppendCDRecord(context->currentPABRef, kSigPABReference, sizeof context->currentPABRef, Writer(context));
}

// The default paragraph definition: margins of an inch, a tab every half inch.
_CDPABDEFEXT DefaultDefinition() {
  _CDPABDEFEXT def;
  def.LeftMargin = 1440;
  def.FirstLineLeftMargin = 1440;
  def.Tab[0] = 720;
  return def;
}

// The paragraph definition in force, or the default one when the walk has met none.
_CDPABDEFEXT CurrentDefinition(const AlterContext_Info* context) {
  _CDPABDEFEXT def;
  if (context->haveCurrentPAB != 0 &&
      ReadPABDefinition(context->currentPAB, sizeof context->currentPAB, &def) == kRTOk)
    return def;
  return DefaultDefinition();
}

RTStatus WriteDefinition(const _CDPABDEFEXT& def, AlterContext_Info* context) {
  uint8_t image[kPABDefinitionMax];
  const RTStatus status = WritePABDefinition(def, image, sizeof image);
  if (status != kRTOk) return status;
  return AppendCDRecord(image, kSigPABDefinition, def.Length, Writer(context));
}

// The font of an inserted text run: the item's template, changed by the walk's font
// when the item writes with a permanent pen or, for text and paragraphs, when a font text is given.
void InsertedFont(AlterContext_Info* context, bool fontTextApplies, uint8_t (&head)[kTextRunFixedSize]) {
  TavloRTItem* item = ItemOf(context);
  std::memcpy(head, item->State->TextTemplate, sizeof head);
  if (item->PermanentPen != 0 || (fontTextApplies && context->text2 != nullptr)) {
    RTSessionState* state = context->session->State;
    ApplyFontSpec(head + 4, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0], &context->fontMask[0]);
  }
}

RTStatus WriteEmptyTemplateRun(AlterContext_Info* context) {
  return AppendTextRecord("", 0, ItemOf(context)->State->TextTemplate, Writer(context));
}

// Text in runs the appender takes, cut between characters.
RTStatus WriteTextRuns(std::string_view text, const uint8_t* head, AlterContext_Info* context) {
  if (text.empty()) return AppendTextRecord("", 0, head, Writer(context));
  while (!text.empty()) {
    size_t n = plat::LmbcsFitLength(text.data(), text.size(), kTextRunPiece);
    if (n == 0) n = text.size() < kTextRunPiece ? text.size() : kTextRunPiece;
    const RTStatus status = AppendTextRecord(text.data(), static_cast<int>(n), head, Writer(context));
    if (status != kRTOk) return status;
    text.remove_prefix(n);
  }
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Text, line breaks, tabs

bool TakesTextDirectly(uint16_t s, const CDRecordNode* node) {
  if (s == kSigTextRun || IsTableCell(s) || IsTableEnd(s) || s == kSigV4HotspotBegin || s == kSigHotspotBegin ||
      s == kSigHotspotEnd || s == kSigV4HotspotEnd)
    return true;
  if (s != kSigEnd || node->Length < 6) return false;
  const uint16_t wrapped = plat::GetU16(node->Data + 4);
  return wrapped == kSigTextRun || wrapped == kSigTableBegin || wrapped == kSigTableEnd ||
         wrapped == kSigV4HotspotBegin || wrapped == kSigHotspotBegin || wrapped == kSigHotspotEnd ||
         wrapped == kSigV4HotspotEnd;
}

RTStatus AppendText(AlterContext_Info* context) {
  std::string_view text;
  if (!CallerText(context->text1, context->number2, &text)) return kRTBadArgument;
  // Where the new text lands: before the record that ends the target, or, for a target that ends
  // inside or before its container, before the record after it.
  const CDRecordNode* node = context->currentNode;
  // The target is an instance of the chain's last clause: its relation says where the target ends.
  const chunkdef_info* clause = context->currentClause;
  while (clause != nullptr && clause->chainNext != nullptr) clause = clause->chainNext;
  if (node != nullptr && clause != nullptr && context->insideTarget && node->Next != nullptr &&
      (clause->Relation == kRelationInside || clause->Relation == kRelationOutside ||
       clause->Relation == kRelationBefore))
    node = node->Next;
  MarkModified(context);
  // Behind a paragraph the text is a paragraph of its own: where another paragraph follows, its
  // definition's reference opens it; behind the body's last paragraph, or a cell's, nothing follows
  // that would, so the paragraph record goes first (the text is not glued to the paragraph's words).
  const bool paragraphTarget = context->chunk != nullptr && context->chunk->LastTargetType == kKindParagraph;
  // A paragraph that ended with the record at hand (one of a table the paragraphs took whole) has it
  // written already: the text goes behind it, and the record after it tells where the paragraph ends.
  if (paragraphTarget && node != nullptr && context->recordConsumed != 0) node = node->Next;
  const bool paragraphEndsHere =
      paragraphTarget && (node == nullptr || IsTableCell(node->Signature) || IsTableEnd(node->Signature));
  if (paragraphEndsHere || (node != nullptr && !TakesTextDirectly(node->Signature, node))) {
    RTStatus status = kRTOk;
    if (paragraphEndsHere || IsTableBegin(node->Signature)) status = WriteParagraphRecord(context);
    if (status == kRTOk && context->haveCurrentPAB != 0) {
      const uint16_t length = plat::GetU16(context->currentPAB + 2);
      if (length >= 4 && length <= sizeof context->currentPAB)
        status = AppendCDRecord(context->currentPAB, kSigPABDefinition, length, Writer(context));
    }
    if (status == kRTOk) status = WriteCurrentPABReference(context);
    if (status != kRTOk) return status;
  }
  uint8_t head[kTextRunFixedSize];
  InsertedFont(context, true, head);
  RTSessionState* state = context->session->State;
  const bool colored = state->TextColor != 0 || state->TextColorFlags != 0;
  RTStatus status = colored ? AppendBeginRecord(kSigTextRun, 0, Writer(context)) : kRTOk;
  if (status == kRTOk) status = WriteTextRuns(text, head, context);
  if (status == kRTOk && colored)
    status = AppendColorRecord(static_cast<uint8_t>(kSigColor), state->TextColor, state->TextColorFlags, Writer(context));
  if (status == kRTOk && colored) status = AppendEndRecord(kSigTextRun, 0, Writer(context));
  return status;
}

// AppendNewLines (a NUL is a line break inside a text run) and AppendTabs: the count is written
// whole, in runs of at most 32 characters.
RTStatus AppendCharacters(char character, bool newParagraph, AlterContext_Info* context) {
  uint8_t head[kTextRunFixedSize];
  InsertedFont(context, false, head);
  MarkModified(context);
  const std::string piece(kInsertedCharsPerRun, character);
  uint32_t left = context->number1;
  RTStatus status = kRTOk;
  do {
    const uint32_t n = left < kInsertedCharsPerRun ? left : kInsertedCharsPerRun;
    status = AppendTextRecord(piece.data(), static_cast<int>(n), head, Writer(context));
    left -= n;
  } while (status == kRTOk && left > 0);
  if (status == kRTOk && newParagraph) status = WriteParagraphRecord(context);
  if (status == kRTOk && newParagraph) status = WriteCurrentPABReference(context);
  return status;
}

// ---------------------------------------------------------------------------------------------
// Page breaks and paragraphs

// A page break: a paragraph of its own whose definition starts a new page. The paragraph definition
// in force before it is referenced again behind it, so that what follows does not start a new page
// too.
RTStatus AppendPageBreak(AlterContext_Info* context) {
  MarkModified(context);
  RTStatus status = WriteParagraphRecord(context);
  if (status != kRTOk) return status;
  FindHighestPABID(context);
  _CDPABDEFEXT def = DefaultDefinition();
  def.PABID = static_cast<uint16_t>(++context->nextPABID);
  def.Flags = kPageBreakFlags;
  if ((status = WriteDefinition(def, context)) != kRTOk) return status;
  if ((status = WritePABReference(context, def.PABID)) != kRTOk) return status;
  const RTStatus run = WriteEmptyTemplateRun(context);
  if ((status = WriteParagraphRecord(context)) != kRTOk) return status;
  if ((status = WriteCurrentPABReference(context)) != kRTOk) return status;
  return run;
}

RTStatus AppendParagraph(AlterContext_Info* context) {
  MarkModified(context);
  RTStatus status = WriteParagraphRecord(context);
  if (status != kRTOk) return status;
  FindHighestPABID(context);
  _CDPABDEFEXT def = CurrentDefinition(context);
  def.PABID = static_cast<uint16_t>(++context->nextPABID);
  def.Length = ApplyParagraphChanges(def, context->pabChanges, context->setImpliedProperties, 0);
  const bool formula = context->session->TextLength > 0;
  if (formula) def.Flags = static_cast<uint16_t>(def.Flags | kHiddenByFormula);
  if ((status = WriteDefinition(def, context)) != kRTOk) return status;
  if (formula && (status = WriteHideRecord(context, def.PABID)) != kRTOk) return status;
  plat::PutU16(context->currentPABRef + kPABReferenceIDAt, def.PABID);
  if ((status = WriteCurrentPABReference(context)) != kRTOk) return status;
  uint8_t head[kTextRunFixedSize];
  InsertedFont(context, true, head);
  return AppendTextRecord("", 0, head, Writer(context));
}

// ---------------------------------------------------------------------------------------------
// Anchors, hotspots, attachments

RTStatus AppendAnchor(AlterContext_Info* context) {
  std::string_view name;
  if (!CallerText(context->text1, context->number2, &name)) return kRTBadArgument;
  // The anchor is built in the context's work area: a name that does not fit is refused whole.
  if (kAnchorFixed + name.size() + 1 > sizeof context->RecordWorkArea) return kRTBadArgument;
  MarkModified(context);
  RTStatus status = AppendTextRecord("", 0, nullptr, Writer(context));
  if (status != kRTOk) return status;
  uint8_t* record = context->RecordWorkArea;
  uint32_t length = static_cast<uint32_t>(kAnchorFixed + name.size());
  std::memset(record, 0, length + 1);
  if (length & 1u) ++length;
  plat::PutU16(record, kSigAnchor);
  plat::PutU16(record + 2, static_cast<uint16_t>(length));
  plat::PutU16(record + kAnchorNameLengthAt, static_cast<uint16_t>(name.size()));
  std::memcpy(record + kAnchorFixed, name.data(), name.size());
  return AppendCDRecord(record, kSigAnchor, length, Writer(context));
}

// AppendHotspot leaves the prepared code at the start of the text buffer; the hotspot builder reads
// it 12 bytes in, where it writes the record head in front of it.
RTStatus AppendHotspot(AlterContext_Info* context) {
  LSXLsiSession* session = context->session;
  const size_t length = session->TextLength;
  if (length + kHotspotCodeOffset > sizeof session->TextBuffer) return kRTNoMemory;
  std::memmove(session->TextBuffer + kHotspotCodeOffset, session->TextBuffer, length);
  std::memset(session->TextBuffer, 0, kHotspotCodeOffset);
  MarkModified(context);
  const RTSessionState* state = session->State;
  return EmitHotspot(state->HotspotType, state->HotspotFlags, context->text2, context->number4, context->text1,
                     context->number3, context);
}

// The last path component, after the last '\' or '/', stepping by characters so that the second
// byte of a double-byte character is never taken for a separator.
std::string_view NamePart(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(path.data() + i);
    size_t n = plat::LmbcsCharLength(p, path.size() - i);
    if (n == 0) n = 1;
    if (n == 1 && (path[i] == '/' || path[i] == '\\')) start = i + 1;
    i += n;
  }
  return path.substr(start);
}

// The extension of a file name, from its last '.' (empty when it has none).
std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// One file and its hotspot: the file is attached under a name the note does not hold yet unless the
// caller attached it already.
RTStatus AppendOneAttachment(AlterContext_Info* context, const char* path, const char* name, bool alreadyAttached) {
  if (path == nullptr || path[0] == '\0') return kRTBadArgument;
  const bool named = name != nullptr && name[0] != '\0';
  const std::string_view display = NamePart(named ? name : path);
  const std::string_view fileName = NamePart(path);
  std::string stored(display.substr(0, plat::LmbcsFitLength(display.data(), display.size(), kAttachNameMax)));
  // A file the caller attached already keeps its name: the hotspot must name that attachment.
  if (!alreadyAttached) {
    stored = FreeAttachmentName(context->noteHandle, stored, ExtensionOf(fileName));
    if (stored.empty()) return kRTTargetExists;
  }
  MarkModified(context);
  const std::string displayName(display);
  return EmitFileAttachment(path, stored.c_str(), displayName.c_str(), context->number1 != 0 ? 1 : 0,
                            context->session->State->OptionsText, context);
}

// The call's file, or every attachment of a received message that the chunk holds for this walk,
// one after the other at the same place.
RTStatus AppendFileAttachment(AlterContext_Info* context) {
  char value[8];
  const bool alreadyAttached =
      GetOptionValue(context->session->State->OptionsText, "AlreadyAttached=", value, sizeof value) != 0 &&
      plat::TextEqualNoCase(value, "Yes");
  const RTChunkState* chunk = context->chunk != nullptr ? context->chunk->State : nullptr;
  if (chunk == nullptr || chunk->ReceivedAttachmentCount == 0 || chunk->ReceivedAttachments == nullptr)
    return AppendOneAttachment(context, context->text1, context->text2, alreadyAttached);
  for (size_t i = 0; i < chunk->ReceivedAttachmentCount; ++i) {
    const char* name = chunk->ReceivedAttachments[i];
    if (const RTStatus status = AppendOneAttachment(context, name, name, alreadyAttached); status != kRTOk)
      return status;
  }
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Records a target lacks (target properties set, HTML value set)

// An HTML-attribute record of the signature from the "<prefix>HTML..." keys, built in the context's
// work area: texts that would not fit are refused, not cut.
RTStatus AppendAttributeRecord(uint16_t signature, const char* prefix, AlterContext_Info* context) {
  uint8_t* record = context->RecordWorkArea;
  std::memset(record, 0, kHTMLAttributesFixedSize);
  plat::PutU16(record, signature);
  plat::PutU16(record + 2, static_cast<uint16_t>(kHTMLAttributesFixedSize));
  RTStatus filled = kRTOk;
  // One byte is kept for the pad of an odd length.
  if (ReadHTMLAttributeProperties(context->session, record, sizeof context->RecordWorkArea - 1, prefix,
                                  context->text1, &filled) == 0)
    return kRTOk;
  if (filled != kRTOk) return kRTBadArgument;
  uint32_t length = plat::GetU16(record + 2);
  if (length & 1u) record[length++] = 0;
  plat::PutU16(record + 2, static_cast<uint16_t>(length));
  return AppendCDRecord(record, signature, length, Writer(context));
}

RTStatus AppendAltTextRecord(const char* text, AlterContext_Info* context) {
  const size_t n = std::strlen(text);
  if (kAltTextFixedSize + n + 1 > sizeof context->RecordWorkArea) return kRTBadArgument;
  uint8_t* record = context->RecordWorkArea;
  std::memset(record, 0, kAltTextFixedSize + n + 1);
  uint32_t length = static_cast<uint32_t>(kAltTextFixedSize + n);
  if (length & 1u) ++length;
  plat::PutU16(record, kSigAltText);
  plat::PutU16(record + 2, static_cast<uint16_t>(length));
  plat::PutU16(record + 4, static_cast<uint16_t>(n));
  std::memcpy(record + kAltTextFixedSize, text, n);
  return AppendCDRecord(record, kSigAltText, length, Writer(context));
}

constexpr size_t kCaptionPositionAt = 6;
constexpr size_t kCaptionFontAt = 7;
constexpr size_t kCaptionColorAt = 11;

RTStatus AppendCaptionRecord(const char* props, AlterContext_Info* context) {
  LSXLsiSession* session = context->session;
  const std::string caption = session->OptionValue;
  if (kCaptionFixedSize + caption.size() + 1 > sizeof context->RecordWorkArea) return kRTBadArgument;
  uint8_t* record = context->RecordWorkArea;
  std::memset(record, 0, kCaptionFixedSize + caption.size() + 1);
  uint32_t length = static_cast<uint32_t>(kCaptionFixedSize + caption.size());
  if (length & 1u) ++length;
  plat::PutU16(record, kSigCaption);
  plat::PutU16(record + 2, static_cast<uint16_t>(length));
  plat::PutU16(record + 4, static_cast<uint16_t>(caption.size()));
  char value[kSessionTextSize];
  if (GetOptionValue(props, "CaptionPosition=", value, sizeof value) != 0 && plat::StartsWithNoCase(value, "Center"))
    record[kCaptionPositionAt] = 1;
  std::memcpy(record + kCaptionFontAt, ItemOf(context)->State->TextTemplate + 4, kFontIDSize);
  ColorValue color = 0;
  if (GetOptionValue(props, "CaptionFont=", value, sizeof value) != 0) {
    FontSpec_Info specs[2] = {};
    FontSpecMask_Info masks[2] = {};
    ParseFontSpec(value, nullptr, ItemOf(context), specs, masks);
    ApplyFontSpec(record + kCaptionFontAt, &color, nullptr, &specs[0], &masks[0]);
    const uint8_t index = record[kCaptionFontAt + kFontIDColor];
    if (masks[0].ColorGiven == 0 || color == 0) color = index < 16 ? NotesPaletteTable[index] : 0;
  }
  plat::PutU16(record + kCaptionColorAt, 1);
  record[kCaptionColorAt + 2] = static_cast<uint8_t>(color);
  record[kCaptionColorAt + 3] = static_cast<uint8_t>(color >> 8);
  record[kCaptionColorAt + 4] = static_cast<uint8_t>(color >> 16);
  std::memcpy(record + kCaptionFixedSize, caption.data(), caption.size());
  return AppendCDRecord(record, kSigCaption, length, Writer(context));
}

bool AsksForBorder(const char* props, bool graphic, char* value, size_t cap) {
  return GetOptionValue(props, "BorderColor=", value, cap) != 0 || GetOptionValue(props, "BorderStyle=", value, cap) != 0 ||
         GetOptionValue(props, "BorderEffects=", value, cap) != 0 || FindNoCase(props, "BorderThickness") != nullptr ||
         (graphic && std::strstr(props, "Outer") != nullptr);
}

RTStatus AppendBorderRecord(const char* props, AlterContext_Info* context) {
  uint8_t record[kBorderRecordSize] = {};
  plat::PutU16(record, kSigBorderInfo);
  plat::PutU16(record + 2, static_cast<uint16_t>(kBorderRecordSize));
  plat::PutU16(record + 24, 12);
  const RTStatus status = ReadBorderProperties(context->session, kSigBorderInfo, record, sizeof record, props, 1);
  if (status != kRTOk) return status;
  return AppendCDRecord(record, kSigBorderInfo, sizeof record, Writer(context));
}

RTStatus AddTargetProperties(AlterContext_Info* context) {
  const char* props = context->text1;
  const uint16_t kind = context->number1;
  if (props == nullptr) props = "";
  char value[kSessionTextSize];
  RTStatus status = kRTOk;
  if (kind == kKindSection || kind == kKindGraphic) {
    LSXLsiSession* session = context->session;
    if (!context->targetHasAltText && GetOptionValue(props, "AltText=", value, sizeof value) != 0)
      status = AppendAltTextRecord(value, context);
    if (status == kRTOk && !context->targetHasCaption &&
        GetOptionValue(props, "Caption=", session->OptionValue, sizeof session->OptionValue) != 0)
      status = AppendCaptionRecord(props, context);
    if (status == kRTOk && !context->targetHasHTMLAttributes && FindNoCase(props, "GraphicHTML") != nullptr) {
      status = AppendAttributeRecord(kSigHTMLAttributes, "Graphic", context);
      context->targetHasHTMLAttributes = 1;
    }
    if (status == kRTOk && !context->targetHasBorder && AsksForBorder(props, kind == kKindGraphic, value, sizeof value)) {
      status = AppendBorderRecord(props, context);
      context->targetHasBorder = 1;
    }
    if (status == kRTOk && context->graphicBracketOpened) {
      status = AppendEndRecord(kSigGraphic, 1, Writer(context));
      context->graphicBracketOpened = 0;
    }
  } else if (kind == kKindLayer && !context->targetHasLayerHTML && FindNoCase(props, "LayerHTML") != nullptr) {
    status = AppendAttributeRecord(kSigHTMLAttributes, "Layer", context);
  }
  MarkModified(context);
  return status;
}

// The HTML value setter on a row or a column: the cell attributes record with the one value.
RTStatus AddCellHTMLValue(AlterContext_Info* context) {
  const TavloRTChunk* chunk = context->chunk;
  if (context->answered || chunk == nullptr || (context->number2 != 0 && context->number2 != 2) ||
      (chunk->LastTargetType != kKindRow && chunk->LastTargetType != kKindColumn))
    return kRTOk;
  const std::string_view value = context->text2 != nullptr ? context->text2 : "";
  if (kHTMLAttributesFixedSize + value.size() + 1 > sizeof context->RecordWorkArea) return kRTBadArgument;
  uint8_t* record = context->RecordWorkArea;
  std::memset(record, 0, kHTMLAttributesFixedSize + value.size() + 1);
  uint32_t length = static_cast<uint32_t>(kHTMLAttributesFixedSize + value.size());
  if (length & 1u) ++length;
  plat::PutU16(record, kSigCellHTMLAttributes);
  plat::PutU16(record + 2, static_cast<uint16_t>(length));
  size_t slot = 4;  // other
  switch (context->number1) {
    case 1: slot = 5; break;
    case 2: slot = 0; break;
    case 3: slot = 1; break;
    case 4: slot = 2; break;
    case 5: slot = 3; break;
    default: break;
  }
  plat::PutU16(record + kHTMLAttributesLengthAt + 2 * slot, static_cast<uint16_t>(value.size()));
  std::memcpy(record + kHTMLAttributesFixedSize, value.data(), value.size());
  context->answered = 1;
  MarkModified(context);
  return AppendCDRecord(record, kSigCellHTMLAttributes, length, Writer(context));
}

}  // namespace

RTStatus StartCollapsibleSection(AlterContext_Info* context) {
  const CDRecordNode* next = context->currentNode != nullptr ? context->currentNode->Next : nullptr;
  MarkModified(context);
  if (next != nullptr && next->Signature != kSigTextRun) {
    const RTStatus status = WriteEmptyTemplateRun(context);
    if (status != kRTOk) return status;
  }
  return EmitCollapsibleSection(context);
}

RTStatus StartHTMLValueBracket(uint16_t signature, AlterContext_Info* context) {
  if (context->chunk == nullptr || context->chunk->LastTargetType != kKindTable || signature != kSigPreTableBegin)
    return kRTOk;
  MarkModified(context);
  return AppendBeginRecord(kSigPreTableBegin, 1, Writer(context));
}

RTStatus AppendAtTargetEnd(uint16_t /*signature*/, AlterContext_Info* context, bool* handled) {
  *handled = true;
  switch (context->actionCode) {
    case kActionAppendAnchor:
      return AppendAnchor(context);
    case kActionAppendLink:
      MarkModified(context);
      return EmitDocLinkHotspot(context->text1, context->number1, context, 0);
    case kActionAppendNewLines:
      return AppendCharacters('\0', context->number2 != 0, context);
    case kActionAppendTabs:
      return AppendCharacters('\t', false, context);
    case kActionAppendRTChunk:
    case kActionAppendRTItem:
    case kActionAppendSubformBody:
    case kActionAppendFormBody:
    case kActionAppendPageBody: {
      const uint32_t counter = context->recordCounter;
      CDRecordNode* node = context->currentNode;
      MarkModified(context);
      const RTStatus status = AppendRichTextSource(context->chunk, context, context->number1);
      context->recordCounter = counter;
      context->currentNode = node;
      return status;
    }
    case kActionAppendTable:
    case kCodeAppendTableNoMethod:
      MarkModified(context);
      return EmitTable(context->number1, context->number2, context);
    case kActionAppendText:
      return AppendText(context);
    case kCodeWrapInSection: {
      // The section's end: its hotspot end, then a paragraph in the definition in force.
      RTStatus status = EmitHotspotEnd(context, kSigV4HotspotEnd, 0);
      if (status == kRTOk) status = WriteParagraphRecord(context);
      if (status == kRTOk) status = WriteCurrentPABReference(context);
      return status;
    }
    case kActionAppendPageBreak:
      return AppendPageBreak(context);
    case kCodeInsertField: {
      // The property string makes the field's records; they are written here, in the font text.
      MarkModified(context);
      const RTStatus status = BuildFieldFromProperties(context->text1, context->text2, context);
      return status != kRTOk ? status : EmitField(nullptr, context->text1, 1, "Add", context);
    }
    case kActionAppendParagraph:
      return AppendParagraph(context);
    case kCodeSetHTMLValue:
      return AddCellHTMLValue(context);
    case kActionAppendHotspot:
      return AppendHotspot(context);
    case kCodeAppendImageResource:
      MarkModified(context);
      return EmitGraphic(context->number1, context->number2, context->text1, context->text2, 0, context, 0, 0,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    case kCodeSetTargetProperties:
      return AddTargetProperties(context);
    case kActionAppendGraphic:
      MarkModified(context);
      return EmitURLImage(context->number1, context->text1, context->text2, context);
    case kActionAppendLayer:
      MarkModified(context);
      return EmitLayer(context->number1, context, context->text1, context->text2);
    case kActionAppendFileAttachment:
      return AppendFileAttachment(context);
    default:
      *handled = false;
      return kRTOk;
  }
}
