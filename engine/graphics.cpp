// Graphic actions: sizes, pixels, format, offset, ratio, unit, generated names and storage of the
// target's pictures, ConvertBitmaps, ExportGraphic, the captioned icons of file attachments
// (RefreshAttachmentIcon, RenameAttachment) and image-map areas (SetImageHotspot). The image work
// itself is the images folder's and the builders'; these actions find the records and hand them on.
#include <cstdio>
#include <cstring>
#include <new>

#include "builders/hotspots.h"
#include "engine/actionfamilies.h"
#include "images/images.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/base64.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

// Values of context->actionCode that ApplyGraphicAction dispatches on. A code ending in Set
// changes the record; its partner without Set only writes an answer into the session's text and
// sets context->answered.
constexpr uint16_t kCodeHeight = 29;
constexpr uint16_t kCodeHeightSet = 30;
constexpr uint16_t kCodeWidth = 31;
constexpr uint16_t kCodeWidthSet = 32;
constexpr uint16_t kCodePixels = 39;
constexpr uint16_t kCodePixelsSet = 40;
constexpr uint16_t kCodeFormat = 50;
constexpr uint16_t kCodeOffset = 51;
constexpr uint16_t kCodeRatio = 52;
constexpr uint16_t kCodeUnit = 53;
constexpr uint16_t kCodeImageName = 56;
constexpr uint16_t kCodeStorage = 67;
constexpr uint16_t kCodeStorageSet = 68;

// CDGRAPHIC.
constexpr size_t kGraphicWidthAt = 6;
constexpr size_t kGraphicHeightAt = 8;
// Nonzero when the record states a display size of its own. Size (for the height) and Unit pass
// over a graphic whose word here is 0, and SizeSet writes 1 or 0.
constexpr size_t kGraphicResizeAt = 22;
constexpr size_t kGraphicVersionAt = 24;
constexpr size_t kGraphicFlagsAt = 25;
// The least length at which all the offsets above may be read: the flags byte at 25 is the last of
// them.
constexpr size_t kGraphicSize = 26;
// Set in the flags byte when width and height are pixels; clear when they are 1/1440 inch.
constexpr uint8_t kGraphicPixels = 0x01;
// CDIMAGEHEADER and CDBITMAPHEADER.
constexpr size_t kImageTypeAt = 6;
constexpr size_t kImageWidthAt = 8;
constexpr size_t kImageHeightAt = 10;
// A 32-bit count of inline segments. Zero makes Format and ResourceOfGraphic look for an
// image-resource reference behind the header.
constexpr size_t kImageSegmentsAt = 16;
constexpr uint16_t kImageGIF = 1;
constexpr uint16_t kImageJPEG = 2;
constexpr size_t kBitmapWidthAt = 22;
constexpr size_t kBitmapHeightAt = 24;
// CDSTORAGELINK.
constexpr size_t kStorageTypeAt = 4;
constexpr size_t kStorageLengthAt = 10;  // behind the load type and the flags, as the picture store writes it
constexpr size_t kStorageNameAt = 24;
constexpr uint16_t kStorageAttachment = 1;
constexpr uint16_t kStorageURL = 4;
// Image-resource references: a resource of type 3 and class 19.
constexpr uint16_t kResourceNamed = 3;
constexpr uint16_t kResourceImage = 19;
// Bit of the 32-bit flags at byte 4 of a resource record; when set, the record holds a formula
// rather than a plain name.
constexpr uint32_t kResourceFormula = 0x1;
// The server hint, the file hint and then the name follow one another from here, so the name's
// start depends on both hint lengths.
constexpr size_t kResourceHintsAt = 26;
// File-attachment hotspots.
constexpr uint16_t kTypeFile = 4;
constexpr uint32_t kCaptionMax = 130;
constexpr uint32_t kIconBlock = 65406;
constexpr uint32_t kHotspotDataMax = 0xFFFF;

// Reads a 16-bit field, or gives 0 when the record is too short to hold it. Callers rely on 0
// meaning "no value", so a cut record is passed over rather than read beyond its end.
uint16_t Word(const uint8_t* record, uint32_t length, size_t at) {
  return length >= at + 2 ? plat::GetU16(record + at) : 0;
}
uint16_t Word(const CDRecordNode* node, size_t at) { return Word(node->Data, node->Length, at); }
uint16_t Word(const AlterActionStep* step, size_t at) { return Word(step->Record, step->Length, at); }

bool IsResourceRecord(uint16_t s) {
  return s == kSigResource || s == kSigCellBackground || s == kSigHref2 || s == kSigTableCellHref;
}
// A record too short for these fields reads as type 0 and class 0, which match neither constant,
// so it is not taken for an image resource.
bool IsImageResource(const CDRecordNode* node) {
  return IsResourceRecord(node->Signature) && Word(node, kResourceTypeAt) == kResourceNamed &&
         Word(node, kResourceClassAt) == kResourceImage;
}
// The name of an image-resource reference, bounded by the record.
uint32_t ResourceName(const CDRecordNode* node, const uint8_t** name) {
  // With a server hint of 5 bytes and no file hint the name starts at 26 + 5 + 0 = 31.
  const uint32_t at = static_cast<uint32_t>(kResourceHintsAt) + Word(node, kResourceServerHintAt) + Word(node, kResourceFileHintAt);
  *name = node->Data + (at < node->Length ? at : node->Length);
  if (at >= node->Length) return 0;
  // The declared length is cut to what the record still holds: a name at 31 in a 40-byte record
  // that declares 20 bytes yields 9.
  const uint32_t declared = Word(node, kResourceNameLengthAt);
  return declared < node->Length - at ? declared : node->Length - at;
}

void Answer(char* out, size_t cap, const char* format, double value) { std::snprintf(out, cap, format, value); }

LSXLsiSession* SessionOf(const AlterContext_Info* context) { return context->session; }

// ---------------------------------------------------------------------------------------------
// Sizes, pixels, ratio, unit, format

RTStatus Size(const AlterActionStep* step, AlterContext_Info* context, bool height) {
  // The first record with a nonzero size answers, and later records are skipped. A graphic that
  // states no size leaves the question open, so the bitmap or image header behind it can answer
  // with the picture's own pixels.
  if (context->answered) return kRTOk;
  char* out = SessionOf(context)->PropertyText;
  const size_t cap = sizeof SessionOf(context)->PropertyText;
  const uint16_t s = step->Signature;
  if (s == kSigGraphic && step->Length >= kGraphicSize) {
    // A height counts only when the resize word is set; the width is taken as it is stored.
    if (height && Word(step, kGraphicResizeAt) == 0) return kRTOk;
    const uint16_t size = Word(step, height ? kGraphicHeightAt : kGraphicWidthAt);
    // Pixels are printed whole, other sizes as inches: a stored 2160 without the pixel flag gives
    // 2160 / 1440 = "1.500".
    if ((step->Record[kGraphicFlagsAt] & kGraphicPixels) != 0)
      std::snprintf(out, cap, "%ld", static_cast<long>(size));
    else
      Answer(out, cap, "%5.3f", size / 1440.0);
    // A zero has been printed by now but does not count as the answer, so the next record with a
    // real size overwrites it.
    if (size != 0) context->answered = 1;
    return kRTOk;
  }
  uint16_t size = 0;
  if (s == kSigBitmapHeader) size = Word(step, height ? kBitmapHeightAt : kBitmapWidthAt);
  else if (s == kSigImageHeader) size = Word(step, height ? kImageHeightAt : kImageWidthAt);
  else if (s == kSigImageSegment && context->currentNode != nullptr) {
    uint16_t w = 0, h = 0;
    // A segment has no size field that this code reads, so the size is obtained from the node.
    // This is reached only while no earlier record has given a size.
    GetGraphicSize(context->currentNode, &w, &h);
    size = height ? h : w;
  }
  if (size == 0) return kRTOk;
  std::snprintf(out, cap, "%ld", static_cast<long>(size));
  context->answered = 1;
  return kRTOk;
}

// A copy of a graphic record that the action may change.
uint8_t* EditableGraphic(AlterActionStep* step, AlterContext_Info* context) {
  // Null stands for a record that is no full graphic as well as for a failed copy. Callers that
  // report null as lack of memory must therefore test the record first.
  if (step->Signature != kSigGraphic || step->Length < kGraphicSize) return nullptr;
  return EditableCopy(step, context);
}

// Stores context->number2 as the new height or width. The flags byte is cleared, so both
// dimensions then count as 1/1440 inch: 720 reads back through Size as "0.500". For a size in
// pixels, PixelsSet has to run after this, not before.
RTStatus SizeSet(AlterActionStep* step, AlterContext_Info* context, bool height) {
  if (step->Signature != kSigGraphic || step->Length < kGraphicSize) return kRTOk;
  uint8_t* copy = EditableGraphic(step, context);
  if (copy == nullptr) return kRTNoMemory;
  plat::PutU16(copy + (height ? kGraphicHeightAt : kGraphicWidthAt), context->number2);
  copy[kGraphicFlagsAt] = 0;
  copy[kGraphicVersionAt] = 2;
  // The resize word is shared by both dimensions: setting either one to 0 clears it, and Size and
  // Unit then no longer take a height from this record.
  plat::PutU16(copy + kGraphicResizeAt, context->number2 != 0 ? 1 : 0);
  return kRTOk;
}

RTStatus Pixels(const AlterActionStep* step, AlterContext_Info* context) {
  // The first full graphic record settles the answer, whichever way its flag stands. The text goes
  // to WorkText, while the numeric answers of Size and Ratio go to PropertyText.
  if (context->answered || step->Signature != kSigGraphic || step->Length < kGraphicSize) return kRTOk;
  std::snprintf(SessionOf(context)->WorkText, sizeof SessionOf(context)->WorkText, "%s",
                (step->Record[kGraphicFlagsAt] & kGraphicPixels) != 0 ? "TRUE" : "FALSE");
  context->answered = 1;
  return kRTOk;
}

RTStatus PixelsSet(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigGraphic || step->Length < kGraphicSize) return kRTOk;
  uint8_t* copy = EditableGraphic(step, context);
  if (copy == nullptr) return kRTNoMemory;
  // Only the unit bit changes and the stored numbers are not converted: a width of 1440 reads as
  // "1.000" before the bit is set and as "1440" after.
  if (context->number2 != 0) copy[kGraphicFlagsAt] |= kGraphicPixels;
  else copy[kGraphicFlagsAt] = static_cast<uint8_t>(copy[kGraphicFlagsAt] & ~kGraphicPixels);
  return kRTOk;
}

RTStatus Ratio(const AlterActionStep* step, AlterContext_Info* context) {
  // The ratio comes from the picture's own header or segment, not from the graphic record, so a
  // display size set with SizeSet does not alter it. A picture of 640 by 480 gives "1.3333".
  if (context->answered) return kRTOk;
  uint16_t w = 0, h = 0;
  if (step->Signature == kSigBitmapHeader) w = Word(step, kBitmapWidthAt), h = Word(step, kBitmapHeightAt);
  else if (step->Signature == kSigImageHeader) w = Word(step, kImageWidthAt), h = Word(step, kImageHeightAt);
  else if (step->Signature == kSigImageSegment && context->currentNode != nullptr) GetGraphicSize(context->currentNode, &w, &h);
  // Keeps a zero height out of the division below, and leaves the question open for a later record
  // that knows both dimensions.
  if (w == 0 || h == 0) return kRTOk;
  Answer(SessionOf(context)->PropertyText, sizeof SessionOf(context)->PropertyText, "%5.4f", static_cast<double>(w) / h);
  context->answered = 1;
  return kRTOk;
}

RTStatus Unit(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered) return kRTOk;
  const char* answer = nullptr;
  const uint16_t s = step->Signature;
  // The same conditions under which Size takes a height from the graphic record, so the unit named
  // here fits the height answered there. Otherwise the picture's own records answer, and those
  // count in pixels.
  if (s == kSigGraphic && step->Length >= kGraphicSize && Word(step, kGraphicResizeAt) != 0 && Word(step, kGraphicHeightAt) != 0)
    answer = (step->Record[kGraphicFlagsAt] & kGraphicPixels) != 0 ? "pixels" : "inches";
  else if ((s == kSigBitmapHeader && Word(step, kBitmapHeightAt) != 0) ||
           (s == kSigImageHeader && Word(step, kImageHeightAt) != 0) || s == kSigImageSegment)
    answer = "pixels";
  if (answer == nullptr) return kRTOk;
  std::snprintf(SessionOf(context)->WorkText, sizeof SessionOf(context)->WorkText, "%s", answer);
  context->answered = 1;
  return kRTOk;
}

// The first text run, hotspot end or resource record after a node.
const CDRecordNode* FirstAfter(const CDRecordNode* node) {
  // Text or a hotspot end stops the search, so a resource reference beyond them is not credited to
  // this picture. A null node gives null.
  for (const CDRecordNode* p = node != nullptr ? node->Next : nullptr; p != nullptr; p = p->Next)
    if (p->Signature == kSigTextRun || p->Signature == kSigHotspotEnd || IsResourceRecord(p->Signature)) return p;
  return nullptr;
}

RTStatus Format(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered) return kRTOk;
  char* out = SessionOf(context)->WorkText;
  const size_t cap = sizeof SessionOf(context)->WorkText;
  if (step->Signature == kSigBitmapHeader) {
    std::snprintf(out, cap, "Notes Bitmap");
  } else if (step->Signature == kSigImageHeader) {
    // Any type other than JPEG is reported as GIF.
    const bool jpeg = Word(step, kImageTypeAt) == kImageJPEG;
    // A header too short to hold the count is treated like one with no inline segments, so a
    // reference behind it is still looked for.
    const uint32_t segments = step->Length >= kImageSegmentsAt + 4 ? plat::GetU32(step->Record + kImageSegmentsAt) : 0;
    const CDRecordNode* next = segments == 0 ? FirstAfter(context->currentNode) : nullptr;
    if (next != nullptr && IsImageResource(next)) {
      // The flags are read only from a record of at least 8 bytes; a GIF header with a formula
      // reference behind it answers "GIF Image Resource (formula)".
      const bool formula = next->Length >= 8 && (plat::GetU32(next->Data + 4) & kResourceFormula) != 0;
      std::snprintf(out, cap, "%s Image Resource%s", jpeg ? "JPEG" : "GIF", formula ? " (formula)" : "");
    } else {
      std::snprintf(out, cap, "%s", jpeg ? "JPEG" : "GIF");
    }
  } else {
    return kRTOk;
  }
  context->answered = 1;
  return kRTOk;
}

// The image-resource reference that names the picture behind a graphic node (the image header right
// after it, or after one record in between, without inline segments); null when there is none.
const CDRecordNode* ResourceOfGraphic(const CDRecordNode* graphic) {
  const CDRecordNode* header = graphic->Next;
  // One other record may stand between the graphic and its image header; with two or more the
  // picture counts as having no reference.
  if (header != nullptr && header->Signature != kSigImageHeader) header = header->Next;
  if (header == nullptr || header->Signature != kSigImageHeader) return nullptr;
  // Inline segments mean that the picture is in the body itself, so a resource record further on
  // is not its source.
  if (header->Length >= kImageSegmentsAt + 4 && plat::GetU32(header->Data + kImageSegmentsAt) != 0) return nullptr;
  const CDRecordNode* next = FirstAfter(header);
  if (next == nullptr || !IsImageResource(next)) return nullptr;
  // A formula is not a usable name, so OffsetOrName goes on to an offset or a generated name
  // instead.
  if (next->Length >= 8 && (plat::GetU32(next->Data + 4) & kResourceFormula) != 0) return nullptr;
  return next;
}

RTStatus OffsetOrName(const AlterActionStep* step, AlterContext_Info* context) {
  const CDRecordNode* node = context->currentNode;
  if (context->answered || step->Signature != kSigGraphic || node == nullptr) return kRTOk;
  const GraphicExtra* extra = GraphicExtraOf(node);
  // A graphic node without this extra data does not answer, which leaves a later graphic the
  // chance to do so.
  if (extra == nullptr) return kRTOk;
  LSXLsiSession* session = SessionOf(context);
  char* out = session->WorkText;
  const size_t cap = sizeof session->WorkText;
  // Set here because each path below writes an answer.
  context->answered = 1;
  // A picture named by an image resource answers with that name for both action codes, offset and
  // image name.
  if (const CDRecordNode* resource = ResourceOfGraphic(node)) {
    const uint8_t* name = nullptr;
    const uint32_t n = ResourceName(resource, &name);
    CopyBoundedText(out, cap, name, n);
    return kRTOk;
  }
  const GraphicExtra* taken = extra;
  if (context->actionCode == kCodeOffset) {
    // The position reported is that of the first later text run or bitmap header that carries
    // extra data; without one the graphic's own is used.
    for (const CDRecordNode* p = node->Next; p != nullptr; p = p->Next)
      if ((p->Signature == kSigTextRun || p->Signature == kSigBitmapHeader) && GraphicExtraOf(p) != nullptr) {
        taken = GraphicExtraOf(p);
        break;
      }
    // The instance is decimal and the offset hexadecimal: instance 2 at offset 416 gives "2.1a0".
    std::snprintf(out, cap, "%d.%x", taken->Instance, taken->Offset);
    return kRTOk;
  }
  uint16_t type = kImageGIF;
  // The first image header behind the graphic decides between 1 (GIF) and 2 (JPEG); a graphic
  // without one keeps the GIF number.
  for (const CDRecordNode* p = node->Next; p != nullptr; p = p->Next)
    if (p->Signature == kSigImageHeader) {
      type = Word(p, kImageTypeAt) == kImageJPEG ? 2 : 1;
      break;
    }
  plat::OriginatorId oid{};
  plat::NoteGetInfo(context->writer.Item->NoteHandle, plat::kNoteMemberOriginatorId, &oid, sizeof oid);
  // The name joins the type, the instance in at least six decimal digits, the offset in at least
  // six hexadecimal digits and two numbers of the note's originator id. A GIF of instance 2 at
  // offset 416 begins "_1_0000020001A0" once upper-cased, so the same picture in an unchanged note
  // gets the same name again.
  std::snprintf(out, cap, "_%d_%.6d%.6x%.8lx%.8lx", type, extra->Instance, extra->Offset,
                static_cast<unsigned long>(oid.Note.Innards[1]), static_cast<unsigned long>(oid.Note.Innards[0]));
  for (char* p = out; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Storage

// The first record after a graphic that tells where its picture lives.
const CDRecordNode* StorageRecord(const CDRecordNode* graphic) {
  // Headers and other records in between are skipped. A text run or hotspot end is returned as
  // well: it marks the end of the search, and Storage then keeps its "Undetermined" answer.
  for (const CDRecordNode* p = graphic != nullptr ? graphic->Next : nullptr; p != nullptr; p = p->Next) {
    const uint16_t s = p->Signature;
    if (s == kSigStorageLink || s == kSigImageSegment || s == kSigBitmapSegment || s == kSigTextRun ||
        s == kSigHotspotEnd || IsResourceRecord(s))
      return p;
  }
  return nullptr;
}

RTStatus Storage(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || step->Signature != kSigGraphic) return kRTOk;
  const CDRecordNode* found = StorageRecord(context->currentNode);
  const char* answer = "Undetermined";
  if (found != nullptr) {
    const uint16_t s = found->Signature;
    if (s == kSigImageSegment || s == kSigBitmapSegment) {
      answer = "Inline";
    } else if (s == kSigStorageLink) {
      const uint16_t type = Word(found, kStorageTypeAt);
      answer = type == kStorageAttachment ? "Storage Link Attachment" : type == kStorageURL ? "Storage Link URL" : "Storage Link";
    } else if (IsImageResource(found)) {
      answer = found->Length >= 8 && (plat::GetU32(found->Data + 4) & kResourceFormula) != 0 ? "Image Resource (formula)"
                                                                                             : "Image Resource";
    } else if (IsResourceRecord(s)) {
      // A resource record that is no named image resource; the image test has to come first, since
      // those records pass this wider test too.
      answer = "Unknown";
    }
  }
  std::snprintf(SessionOf(context)->WorkText, sizeof SessionOf(context)->WorkText, "%s", answer);
  context->answered = 1;
  return kRTOk;
}

bool IsPictureRecord(uint16_t s) {
  return s == kSigImageHeader || s == kSigImageSegment || s == kSigBitmapHeader || s == kSigBitmapSegment ||
         s == kSigWindowsMetafileHeader || s == kSigMetafile;
}

RTStatus StorageSet(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigGraphic) return kRTOk;
  CDRecordNode* node = context->currentNode;
  const CDRecordNode* found = StorageRecord(node);
  // The mode is "storage" (inline picture to attachment) or "inline" (attachment back into the
  // body), case ignored; other text, or none, leaves the record as it is.
  const char* mode = context->text1 != nullptr ? context->text1 : "";
  if (plat::TextEqualNoCase(mode, "storage")) {
    // Only a picture whose data is in the body can be moved out; one already linked or taken from
    // a resource is left alone without an error.
    if (found == nullptr || (found->Signature != kSigImageSegment && found->Signature != kSigBitmapSegment)) return kRTOk;
    // Finds the end of the unbroken run of picture records behind the graphic and marks each of
    // them touched. The run from node to last is what gets stored, and it equals the graphic alone
    // when no picture record follows directly.
    CDRecordNode* last = node;
    for (CDRecordNode* p = node->Next; p != nullptr && IsPictureRecord(p->Signature); p = p->Next) {
      if (p->Signature == kSigStorageLink) return kRTOk;
      p->Flags |= kNodeTouched;
      last = p;
    }
    const RTStatus status = StoreGraphicAsAttachment(context, node, last);
    // The note holds an attachment more than the walk's index knew.
    if (context->attachments != nullptr) context->attachments->Reset();
    // The index was reset before this test, so a failed store does not leave an index that may no
    // longer fit the note. The graphic record is dropped only after a success.
    if (status != kRTOk) return status;
    MarkModified(context);
    return DropRecord(step);
  }
  if (plat::TextEqualNoCase(mode, "inline")) {
    // Links to a URL or of another type are not brought inline, only those to an attachment.
    if (found == nullptr || found->Signature != kSigStorageLink || Word(found, kStorageTypeAt) != kStorageAttachment)
      return kRTOk;
    LSXLsiSession* session = SessionOf(context);
    // The name is bounded by the record as well as by its declared length: a 40-byte record holds
    // 40 - 24 = 16 name bytes, so a declared 20 is cut to 16.
    const uint32_t declared = Word(found, kStorageLengthAt);
    const uint32_t available = found->Length > kStorageNameAt ? found->Length - static_cast<uint32_t>(kStorageNameAt) : 0;
    CopyBoundedText(session->OptionValue, sizeof session->OptionValue, found->Data + kStorageNameAt,
                    declared < available ? declared : available);
    // Each graphic finds its attachment through one index of the note's attachments that the walk
    // keeps: a body may show thousands of pictures kept in attachments.
    if (context->attachments == nullptr) context->attachments = new (std::nothrow) AttachmentIndex;
    // In this mode a picture that could not be restored is no error: the graphic and its link stay
    // as they are and the walk goes on. answered is set once at least one picture came back. In
    // the other mode the status alone tells whether the restore worked.
    if (context->number3 == kStorageInlineEach) {
      bool restored = false;
      const RTStatus status = RestoreGraphicWhereItCan(context, session->OptionValue, &restored);
      if (status != kRTOk || !restored) return status;
      context->answered = 1;
    } else if (const RTStatus status = RestoreGraphicFromAttachment(context, session->OptionValue); status != kRTOk) {
      return status;
    }
    // The search hands out const nodes, but this one belongs to the same list as the modifiable
    // current node, so its flags may be changed.
    auto* link = const_cast<CDRecordNode*>(found);
    link->Flags |= kNodeTouched;
    if (link->Next != nullptr && link->Next->Signature == kSigBitmapHeader) link->Next->Flags |= kNodeTouched;
    MarkModified(context);
    return DropRecord(step);
  }
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// ConvertBitmaps, ExportGraphic

RTStatus ConvertBitmaps(AlterActionStep* step, AlterContext_Info* context) {
  // A bitmap is replaced at its header, and the tables and segments behind it follow the header's
  // fate through context->keepBitmapRun: 0 drops them, 1 keeps them. The walk must therefore pass
  // the records in their order.
  const uint16_t s = step->Signature;
  if (s == kSigBitmapHeader) {
    context->keepBitmapRun = 0;
    const CDRecordNode* node = context->currentNode;
    if (node != nullptr && node->Prev != nullptr && node->Prev->Signature == kSigStorageLink) return kRTOk;
    const RTStatus status = ConvertBitmapToGIFRecords(context, node);
    // A bitmap past the walk's budget stays a bitmap (a warning told so), and the walk goes on.
    if (status == kRTBitmapLeftOut) {
      // Keeps the tables and segments that follow; without this the header would stay while its
      // data was dropped.
      context->keepBitmapRun = 1;
      return kRTOk;
    }
    if (status != kRTOk) return status;
    MarkModified(context);
    // The header goes only after the conversion succeeded; on an error the return above leaves it
    // in place.
    return DropRecord(step);
  }
  if (s == kSigBitmapSegment || s == kSigColorTable || s == kSigPatternTable || s == kSigTransparentTable)
    return context->keepBitmapRun != 0 ? kRTOk : DropRecord(step);
  // A record of another kind ends the bitmap's run, so a decision to keep one bitmap does not
  // carry over to later records.
  context->keepBitmapRun = 0;
  return kRTOk;
}

bool HasNoCase(const char* text, const char* part) {
  // Finds the part anywhere in the text, not only at its end: "photo.gif.bak" holds ".gif". A null
  // text holds nothing.
  for (const char* p = text; p != nullptr && *p != '\0'; ++p)
    if (plat::TextStartsWithNoCase(p, part)) return true;
  return false;
}

RTStatus ExportGraphic(const AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  if (context->answered || (s != kSigBitmapHeader && s != kSigImageHeader)) return kRTOk;
  // Set before the work is done, so one walk tries a single picture even when its export fails.
  context->answered = 1;
  LSXLsiSession* session = SessionOf(context);
  char* path = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  const bool bitmap = s == kSigBitmapHeader;
  // Any image type but GIF is given the ".jpg" ending.
  const bool jpeg = !bitmap && Word(step, kImageTypeAt) != kImageGIF;
  const char* given = context->text1 != nullptr ? context->text1 : "";
  // A path that already names a fitting format is used as given. A bitmap is written as a GIF, so
  // ".jpg" does not fit it: "a.jpg" becomes "a.jpg.gif".
  if (HasNoCase(given, ".gif") || (!bitmap && HasNoCase(given, ".jpg"))) {
    std::snprintf(path, cap, "%s", given);
  } else {
    const char* base = given;
    char stem[1024];
    if (base[0] == '\0') {
      // The item keeps no file name of its own: its name stands for it.
      const char* fallback = context->writer.Item->ItemName != nullptr ? context->writer.Item->ItemName : "graphic";
      std::snprintf(stem, sizeof stem, "%s", fallback);
      const size_t n = std::strlen(stem);
      // An item named "Body.cd" gives the stem "Body", and the picture's ending is added to that.
      if (n >= 3 && plat::TextEqualNoCase(stem + n - 3, ".cd")) stem[n - 3] = '\0';
      base = stem;
    }
    // snprintf returns the length the whole path needs, so a result of cap or more means it was
    // cut; the export is refused rather than written under a shortened name.
    if (std::snprintf(path, cap, "%s%s", base, jpeg ? ".jpg" : ".gif") >= static_cast<int>(cap)) return kRTBadArgument;
  }
  return bitmap ? ConvertBitmapToGIFFile(session, path, context->currentNode)
                : ExportGraphicToFile(session, path, context->currentNode);
}

// ---------------------------------------------------------------------------------------------
// Attachment icons

bool IsFileHotspot(const AlterActionStep* step) {
  // The length test leaves at least one byte of hotspot data, which AttachmentIcon relies on when
  // it subtracts kHotspotDataAt from the length.
  return (step->Signature == kSigHotspotBegin || step->Signature == kSigV4HotspotBegin) &&
         Word(step, kHotspotTypeAt) == kTypeFile && step->Length > kHotspotDataAt;
}

// Captions a GIF (base64 "NAME,data" or null for the built-in icon) into out.
RTStatus Caption(const char* base, const char* caption, uint8_t* out, uint32_t* length, AlterContext_Info* context,
                 int fontSize, const char* extension, const char* background) {
  // Goes in as the room in the buffer and comes back as the bytes written. An empty result counts
  // as a failure, and *length is set only on success.
  unsigned int size = kAnnotateBufferSize;
  const int result = AnnotateGifToBuffer(base, caption, out, &size, context->number1, fontSize, extension, background);
  if (result != 0 || size == 0) return kRTErrorNumberSet;
  *length = size;
  return kRTOk;
}

RTStatus NewIcon(AlterContext_Info* context) {
  // Builds the GIF that replaces an attachment's old picture and embeds it at the current place.
  // The base picture comes from the FileIcon option, else from a resource named after the file's
  // extension, else it is the built-in icon. One or two captioning passes follow, the second
  // drawing on the result of the first.
  LSXLsiSession* session = SessionOf(context);
  RTSessionState* state = session->State;
  const char* caption = context->iconCaption;
  const char* dot = std::strrchr(caption, '.');
  const char* options = state->OptionsText;
  PoolBlock* block = AllocatePoolBlock(session, POOL_HERE, kIconBlock, 1);
  if (block == nullptr || block->Data == nullptr) {
    if (block != nullptr) ReleasePoolBlock(session, block);
    return kRTNoMemory;
  }
  auto* gif = static_cast<uint8_t*>(block->Data);
  char value[256];
  char* base = nullptr;
  TavloRTItem* item = context->writer.Item;
  // An option that names an icon wins over the extension, even when the lookup yields no picture;
  // the extension is not tried after that.
  if (GetOptionValue(options, "FileIcon=", value, sizeof value) != 0 && value[0] != '\0') {
    base = GetImageResourceBase64(session, item->Database, value, nullptr, "CUSTOM,", 0, 0);
  } else if (dot != nullptr && dot[1] != '\0') {
    char resource[300];
    // "report.pdf" asks for "custom/fileicon/pdf.gif". A name without a dot, or ending in one,
    // does not get here and uses the built-in icon.
    std::snprintf(resource, sizeof resource, "custom/fileicon/%s.gif", dot + 1);
    base = GetImageResourceBase64(session, item->Database, resource, nullptr, "CUSTOM,", 0, 0);
  }
  // When an attachment is renamed, the PrefixColor and SuffixColor options are not applied.
  const bool renaming = context->actionCode == kActionRenameAttachment;
  uint32_t length = 0;
  RTStatus status = kRTOk;
  char prefix[256];
  char color[64];
  // A prefix takes precedence: SuffixText is looked at only when there is no PrefixText. The
  // prefix is drawn before the file name, a suffix after it.
  if (GetOptionValue(options, "PrefixText=", prefix, sizeof prefix) != 0) {
    const bool rgba = !renaming && GetOptionValue(options, "PrefixColor=", color, sizeof color) != 0 &&
                      plat::TextStartsWithNoCase(color, "rgba");
    status = Caption(base, prefix, gif, &length, context, 10, dot, rgba ? color : nullptr);
    if (status == kRTOk) {
      // The captioned icon becomes the base of the file name's caption.
      char* text = session->TextBuffer;
      // The captioning takes its base as base64 text behind a name and a comma, so the GIF just
      // made is encoded behind the 7 bytes of "CUSTOM,". As the next pass reads this text, it can
      // write its result over the same gif buffer.
      std::memcpy(text, "CUSTOM,", 7);
      const size_t encoded = Base64EncodeBuffer(text + 7, sizeof session->TextBuffer - 7, gif, static_cast<uint16_t>(length), 0, 0);
      // The 8 is the 7-byte head and the terminating NUL.
      if (encoded + 8 > sizeof session->TextBuffer) status = kRTNoMemory;
      text[7 + (encoded < sizeof session->TextBuffer - 8 ? encoded : 0)] = '\0';
      if (status == kRTOk) status = Caption(text, caption, gif, &length, context, 12, dot, nullptr);
    }
  } else {
    status = Caption(base, caption, gif, &length, context, 12, dot, nullptr);
    char suffix[256];
    if (status == kRTOk && GetOptionValue(options, "SuffixText=", suffix, sizeof suffix) != 0) {
      const bool rgba = !renaming && GetOptionValue(options, "SuffixColor=", color, sizeof color) != 0 &&
                        plat::TextStartsWithNoCase(color, "rgba");
      char* text = session->TextBuffer;
      std::memcpy(text, "CUSTOM,", 7);
      const size_t encoded = Base64EncodeBuffer(text + 7, sizeof session->TextBuffer - 7, gif, static_cast<uint16_t>(length), 0, 0);
      if (encoded + 8 > sizeof session->TextBuffer) status = kRTNoMemory;
      text[7 + (encoded < sizeof session->TextBuffer - 8 ? encoded : 0)] = '\0';
      status = Caption(text, suffix, gif, &length, context, 10, dot, rgba ? color : "rgba(239,239,239,0)");
    }
  }
  if (status == kRTOk) status = EmbedImageData(gif, length, kImageGIF, context, 0, 0, nullptr);
  // Reached after a failed pass too, so the base picture and the work block are given back on
  // success and on error alike. The base is null for the built-in icon.
  if (base != nullptr) FreePoolMemory(session, base);
  ReleasePoolBlock(session, block);
  if (status == kRTOk) MarkModified(context);
  return status;
}

RTStatus AttachmentIcon(AlterActionStep* step, AlterContext_Info* context) {
  // Works as a small state machine over the records of a file hotspot. The begin record puts the
  // file name into context->iconCaption, the graphic inside is replaced by a newly captioned icon,
  // the old picture's data is dropped, and the end record clears the caption. A rename also
  // rewrites the begin record.
  const uint16_t s = step->Signature;
  if (IsFileHotspot(step)) {
    const uint8_t* data = step->Record + kHotspotDataAt;
    const uint32_t n = step->Length - kHotspotDataAt;
    // The hotspot data is two NUL-terminated names, one after the other. A result equal to n means
    // that no NUL was found, so there is no second name.
    const uint32_t first = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(data), n));
    if (context->actionCode == kActionRefreshAttachmentIcon) {
      // The second name is the caption. In "a.tmp", NUL, "report.pdf", NUL the data has 17 bytes
      // and first is 5, so the name starts at byte 6 with 17 - 5 - 1 = 11 bytes to search.
      const uint8_t* name = first < n ? data + first + 1 : data + n;
      const uint32_t rest = first < n ? n - first - 1 : 0;
      CopyBoundedText(context->iconCaption, kCaptionMax + 1, name, strnlen(reinterpret_cast<const char*>(name), rest));
      return kRTOk;
    }
    const char* newName = context->text2 != nullptr ? context->text2 : "";
    const uint32_t second = static_cast<uint32_t>(strnlen(newName, kHotspotDataMax));
    // The 2 counts the NULs behind the two names. The record is padded to an even length below,
    // but the data length field keeps the unpadded count.
    uint32_t total = static_cast<uint32_t>(kHotspotDataAt) + first + second + 2;
    if (total & 1u) ++total;
    // The record's length is written into a 16-bit field, which cannot hold more.
    if (total > 0xFFFF) return kRTBadArgument;
    uint8_t* record = TakeReplacement(step, context, total);
    if (record == nullptr) return kRTNoMemory;
    std::memcpy(record, step->Record, kHotspotDataAt);
    plat::PutU16(record + 2, static_cast<uint16_t>(total));
    plat::PutU16(record + kHotspotDataLengthAt, static_cast<uint16_t>(first + second + 2));
    // The first name is carried over unchanged; only the second one is replaced.
    std::memcpy(record + kHotspotDataAt, data, first);
    std::memcpy(record + kHotspotDataAt + first + 1, newName, second);
    step->EmitRecord = record;
    step->EmitLength = total;
    // The graphic that follows in this hotspot is captioned with the new name, not the one in the
    // old record.
    CopyBoundedText(context->iconCaption, kCaptionMax + 1, reinterpret_cast<const uint8_t*>(newName), second);
    MarkModified(context);
    return kRTOk;
  }
  const bool open = context->writer.InFileHotspot != 0 || context->writer.InLayoutFileHotspot != 0;
  if (s == kSigHotspotEnd || s == kSigV4HotspotEnd) {
    // Without this, the name could still be there when a later hotspot's pictures are met.
    if (open) context->iconCaption[0] = '\0';
    return kRTOk;
  }
  // Pictures outside a file hotspot, or in one that gave no name, stay as they are; NewIcon can
  // therefore count on a caption that is not empty.
  if (!open || context->iconCaption[0] == '\0') return kRTOk;
  // Every record of the old picture goes, a bitmap's transparency table too: left behind, it would
  // stand alone in the hotspot beside the new GIF.
  if (s == kSigImageSegment || s == kSigImageHeader || s == kSigBitmapHeader || s == kSigBitmapSegment ||
      s == kSigColorTable || s == kSigPatternTable || s == kSigTransparentTable)
    return DropRecord(step);
  if (s == kSigGraphic) {
    // The new icon is embedded before the old graphic is dropped, and a failure returns with the
    // old one still in place.
    const RTStatus status = NewIcon(context);
    if (status != kRTOk) return status;
    return DropRecord(step);
  }
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// SetImageHotspot

RTStatus ImageMapArea(AlterActionStep* step, AlterContext_Info* context) {
  // Adds one image-map area to the first picture that can take it, acting only on END records. A
  // picture without a map gets the area right behind its own END; one with a map gets it at the
  // end of that map.
  const CDRecordNode* node = context->currentNode;
  if (context->answered || step->Signature != kSigEnd || node == nullptr) return kRTOk;
  const uint16_t wrapped = Word(step, kBeginEndWrappedAt);
  RTSessionState* state = SessionOf(context)->State;
  if (wrapped == kSigGraphic) {
    const CDRecordNode* next = node->Next;
    // The picture has a map already, so nothing is added here; the END of that map is met later
    // and handled below.
    if (next != nullptr && next->Signature == kSigBegin && Word(next, kBeginEndWrappedAt) == kSigMapElement) return kRTOk;
    // The area has to come after the graphic's END, so that END is written by hand first. The
    // step's own copy is then dropped, or it would appear twice.
    RTStatus status = AppendCDRecord(step->Record, step->Signature, step->Length, &context->writer);
    if (status == kRTOk)
      status = EmitImageMapHotspot(state->HotspotType, state->HotspotFlags, context->text2, context->text1,
                                   context->number3, context);
    if (status != kRTOk) return status;
    context->answered = 1;
    MarkModified(context);
    return DropRecord(step);
  }
  if (wrapped == kSigMapElement) {
    // Here the END is not dropped or written by hand: the area is emitted first and the map's END
    // follows it, which keeps the new area inside the map.
    const RTStatus status = EmitImageMapHotspot(state->HotspotType, state->HotspotFlags, context->text2, context->text1,
                                                context->number3, context);
    if (status != kRTOk) return status;
    context->answered = 1;
    MarkModified(context);
  }
  return kRTOk;
}

}  // namespace

RTStatus ApplyGraphicAction(AlterActionStep* step, AlterContext_Info* context) {
  // Called with one record at a time; what must last from record to record, such as answered,
  // keepBitmapRun and iconCaption, is kept in the context. The actions return kRTOk for records
  // that do not concern them.
  switch (context->actionCode) {
    case kCodeHeight:
      return Size(step, context, true);
    case kCodeWidth:
      return Size(step, context, false);
    case kCodeHeightSet:
      return SizeSet(step, context, true);
    case kCodeWidthSet:
      return SizeSet(step, context, false);
    case kCodePixels:
      return Pixels(step, context);
    case kCodePixelsSet:
      return PixelsSet(step, context);
    case kCodeFormat:
      return Format(step, context);
    // Both codes share one routine because a picture with a named resource answers the same for
    // either; only without one do the answers differ.
    case kCodeOffset:
    case kCodeImageName:
      return OffsetOrName(step, context);
    case kCodeRatio:
      return Ratio(step, context);
    case kCodeUnit:
      return Unit(step, context);
    case kCodeStorage:
      return Storage(step, context);
    case kCodeStorageSet:
      return StorageSet(step, context);
    case kActionConvertBitmaps:
      return ConvertBitmaps(step, context);
    case kActionExportGraphic:
      return ExportGraphic(step, context);
    case kActionRefreshAttachmentIcon:
    case kActionRenameAttachment:
      return AttachmentIcon(step, context);
    case kActionSetImageHotspot:
      return ImageMapArea(step, context);
    default:
      return kRTOk;
  }
}
