// The file attachment builder: a file attached to the note and shown in the rich text as a file
// hotspot with the icon of its type, captioned with its name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "builders/builders.h"
#include "builders/buildersigs.h"
#include "images/imagerecords.h"
#include "builders/buildutil.h"
#include "store/altercontext.h"
#include "images/images.h"
#include "store/rtchunk.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/nocase.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/signing.h"
#include "store/appender.h"
#include "store/editorfilter.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"

using buildutil::Append;
using buildutil::Option;

namespace {

// The icon written when no captioned icon can be drawn: a page with a folded corner, 23 x 32 pixels.
constexpr uint8_t kFallbackIcon[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x17, 0x00, 0x20, 0x00, 0x81, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
    0x00, 0xA0, 0xA0, 0xA0, 0x28, 0x50, 0xC8, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
    0x00, 0x00, 0x17, 0x00, 0x20, 0x00, 0x00, 0x02, 0x5C, 0x84, 0x8F, 0xA9, 0x18, 0xED, 0xEF, 0xD6, 0x09, 0x72,
    0x52, 0x79, 0x6B, 0x10, 0x39, 0xF5, 0xB5, 0x71, 0x60, 0x65, 0x84, 0xA2, 0x47, 0x02, 0xE6, 0x39, 0xA5, 0x50,
    0xC3, 0xA4, 0x4A, 0xF7, 0xC9, 0xB4, 0x8C, 0xB6, 0xC0, 0xC0, 0xF7, 0x7E, 0x5F, 0x8A, 0xE1, 0x74, 0xC1, 0x61,
    0xB1, 0x28, 0x48, 0x2A, 0x97, 0xCA, 0xA3, 0xCA, 0xE8, 0xAC, 0xB9, 0x84, 0xCC, 0x6A, 0x32, 0x0A, 0x7D, 0x12,
    0x87, 0x37, 0x80, 0xB5, 0x8A, 0x85, 0x76, 0x8D, 0xDD, 0x2F, 0x33, 0x4C, 0x16, 0xA6, 0x75, 0xE6, 0x25, 0x9A,
    0xAB, 0x86, 0x6F, 0x71, 0xB4, 0x97, 0x1D, 0x92, 0x95, 0x14, 0x00, 0x00, 0x3B};
constexpr uint16_t kFallbackWidth = 23;
constexpr uint16_t kFallbackHeight = 32;

constexpr uint32_t kIconBlockSize = 65406;
constexpr int kIconFontSize = 12;
constexpr uint16_t kImageGif = 1;

RTStatus LowBits(plat::Status st) { return static_cast<RTStatus>(st & plat::kStatusMask); }

// The part of the path after its last '/' or '\'.
std::string_view FileNameOf(const char* path) {
  std::string_view p(path);
  const size_t cut = p.find_last_of("/\\");
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

// Removes the attachment this call made: its "$FILE" item and the database object behind it.
void TakeBack(plat::NoteHandle note, plat::BlockId item) {
  plat::ItemInfo info{};
  uint32_t objectId = 0;
  bool haveObject = false;
  for (plat::Status st = plat::ItemInfoFirst(note, plat::kFileItemName, &info); st == plat::kOK;
       st = plat::ItemInfoNext(note, info.Item, plat::kFileItemName, &info)) {
    if (!plat::SameBlockId(info.Item, item)) continue;
    if (const uint8_t* value = plat::LockValue(info.Value)) {
      plat::FileObject file{};
      if (info.ValueLength >= 2 + plat::kFileObjectSize && plat::ReadFileObject(value + 2, info.ValueLength - 2, &file)) {
        objectId = file.ObjectId;
        haveObject = true;
      }
      plat::UnlockValue(info.Value);
    }
    break;
  }
  plat::ItemDeleteAt(note, item);
  plat::DbHandle db = 0;
  if (haveObject && plat::NoteGetDatabase(note, &db) == plat::kOK) plat::DbObjectFree(db, objectId);
}

// The hotspot's begin record, built in the session's text buffer: the attachment and display names,
// each with its NUL, and their signature when signing was asked for and succeeded.
RTStatus AppendHotspotBegin(AlterContext_Info* context, std::string_view attachment, std::string_view display,
                            bool sign) {
  LSXLsiSession* session = context->session;
  const size_t dataLength = attachment.size() + 1 + display.size() + 1;
  uint8_t* r = reinterpret_cast<uint8_t*>(session->TextBuffer);
  if (buildsig::kHotspotBeginFixedSize + dataLength > sizeof session->TextBuffer) return kRTNoMemory;
  std::memset(r, 0, buildsig::kHotspotBeginFixedSize + dataLength);
  plat::PutU16(r, kSigHotspotBegin);
  plat::PutU16(r + 4, buildsig::kHotspotTypeFile);
  uint32_t flags = buildsig::kHotspotFlagsFile;
  plat::PutU16(r + 10, static_cast<uint16_t>(dataLength));
  uint8_t* data = r + buildsig::kHotspotBeginFixedSize;
  std::memcpy(data, attachment.data(), attachment.size());
  std::memcpy(data + attachment.size() + 1, display.data(), display.size());
  size_t length = buildsig::kHotspotBeginFixedSize + dataLength;
  if (sign) {
    plat::MemHandle signature = plat::kNullHandle;
    uint32_t signatureLength = 0;
    if (plat::SignData(data, static_cast<uint32_t>(dataLength), &signature, &signatureLength) == plat::kOK) {
      const void* bytes = plat::MemLock(plat::MemFamily::Block, signature);
      // A signature that would not fit the record is left out, as a failed signing is.
      if (bytes != nullptr && signatureLength <= UINT16_MAX &&
          length + 2 + signatureLength <= std::min<size_t>(sizeof session->TextBuffer, kMaxAppendRecord)) {
        plat::PutU16(r + length, static_cast<uint16_t>(signatureLength));
        std::memcpy(r + length + 2, bytes, signatureLength);
        length += 2 + signatureLength;
        flags |= buildsig::kHotspotFlagsSigned;
      }
      if (bytes != nullptr) plat::MemUnlock(plat::MemFamily::Block, signature);
      plat::MemFree(plat::MemFamily::Block, signature);
    }
  }
  if (length > kMaxAppendRecord) return kRTNoMemory;
  plat::PutU32(r + 6, flags);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  return Append(context, r, kSigHotspotBegin, static_cast<uint32_t>(length));
}

// The captioned icon: drawn and embedded when the picture routines can, else false.
bool EmbedCaptionedIcon(AlterContext_Info* context, const char* props, const char* display, int large) {
  LSXLsiSession* session = context->session;
  PoolBlock* block = AllocatePoolBlock(session, POOL_HERE, kIconBlockSize, 1);
  if (block == nullptr || block->Data == nullptr) {
    if (block != nullptr) ReleasePoolBlock(session, block);
    return false;
  }
  TavloRTItem* item = context->writer.Item;
  const uint32_t database = item != nullptr ? item->Database : 0;
  char* icon = nullptr;
  const char* extension = nullptr;
  Option custom;
  if (custom.Read(props, "FileIcon=") == kRTOk && custom.Present()) {
    icon = GetImageResourceBase64(session, database, custom.Text(), nullptr, "CUSTOM,", 0, 0);
  } else if (const char* dot = std::strrchr(display, '.'); dot != nullptr) {
    char name[kSessionTextSize];
    const int n = std::snprintf(name, sizeof name, "custom/fileicon/%s.gif", dot + 1);
    if (n > 0 && static_cast<size_t>(n) < sizeof name)
      icon = GetImageResourceBase64(session, database, name, nullptr, "CUSTOM,", 0, 0);
    extension = dot;
  }
  uint32_t length = kIconBlockSize;
  auto* gif = static_cast<uint8_t*>(block->Data);
  // The note's name is LMBCS; the caption is drawn from the characters, which the drawing reads as
  // UTF-8.
  const std::string caption = plat::LmbcsToUtf8(display);
  const int drawn = AnnotateGifToBuffer(icon, caption.c_str(), gif, &length, large, kIconFontSize, extension, nullptr);
  if (icon != nullptr) FreePoolMemory(session, icon);
  bool embedded = false;
  if (drawn == 0 && length > 0 && length <= kIconBlockSize)
    embedded = EmbedImageData(gif, length, kImageGif, context, 0, 0, nullptr) == kRTOk;
  ReleasePoolBlock(session, block);
  return embedded;
}

// The built-in icon: graphic, image header and one segment holding the whole picture, then
// " - name".
RTStatus AppendFallbackIcon(AlterContext_Info* context, std::string_view display) {
  uint8_t graphic[kGraphicRecordSize] = {};
  plat::PutU16(graphic, kSigGraphic);
  plat::PutU32(graphic + 2, kGraphicRecordSize);
  graphic[24] = 2;
  RTStatus st = Append(context, graphic, kSigGraphic, sizeof graphic);
  if (st != kRTOk) return st;
  uint8_t header[kImageHeaderSize] = {};
  plat::PutU16(header, kSigImageHeader);
  plat::PutU32(header + 2, kImageHeaderSize);
  plat::PutU16(header + 6, kImageGif);
  plat::PutU16(header + 8, kFallbackWidth);
  plat::PutU16(header + 10, kFallbackHeight);
  plat::PutU32(header + 12, sizeof kFallbackIcon);
  plat::PutU32(header + 16, 1);
  if ((st = Append(context, header, kSigImageHeader, sizeof header)) != kRTOk) return st;
  uint8_t segment[kImageSegmentDataAt + sizeof kFallbackIcon] = {};
  plat::PutU16(segment, kSigImageSegment);
  plat::PutU32(segment + 2, sizeof segment);
  plat::PutU16(segment + 6, sizeof kFallbackIcon);
  plat::PutU16(segment + 8, sizeof kFallbackIcon);
  std::memcpy(segment + kImageSegmentDataAt, kFallbackIcon, sizeof kFallbackIcon);
  if ((st = Append(context, segment, kSigImageSegment, sizeof segment)) != kRTOk) return st;
  constexpr std::string_view kDash = " - ";
  buildutil::RecordBuffer text(context->session);
  if ((st = text.Allocate(kDash.size() + display.size())) != kRTOk) return st;
  std::memcpy(text.Data(), kDash.data(), kDash.size());
  std::memcpy(text.Data() + kDash.size(), display.data(), display.size());
  return buildutil::AppendTemplateText(context, reinterpret_cast<const char*>(text.Data()),
                                       kDash.size() + display.size());
}

// Everything after the attachment: the hotspot with its picture and text.
RTStatus AppendHotspot(AlterContext_Info* context, const char* path, const char* attachment, const char* displayName,
                       int large, const char* props) {
  LSXLsiSession* session = context->session;
  OutputStream_Info* w = &context->writer;
  Option text, graphic;
  RTStatus st = text.Read(props, "UseText=");
  if (st == kRTOk) st = graphic.Read(props, "UseGraphic=");
  if (st != kRTOk) return st;
  // The display name as a text of its own: the caption routines want it NUL-terminated.
  const std::string_view name = displayName != nullptr ? std::string_view(displayName) : FileNameOf(path);
  buildutil::RecordBuffer displayCopy(session);
  if ((st = displayCopy.Allocate(name.size() + 1)) != kRTOk) return st;
  std::memcpy(displayCopy.Data(), name.data(), name.size());
  const char* displayText = reinterpret_cast<const char*>(displayCopy.Data());

  const bool sign = GetOptionValue(props, "Sign=", session->OptionValue, sizeof session->OptionValue) != 0 &&
                    plat::TextEqualNoCase(session->OptionValue, "Yes");
  if ((st = AppendBeginRecord(kSigV4HotspotBegin, 0, w)) != kRTOk) return st;
  if ((st = AppendHotspotBegin(context, attachment, name, sign)) != kRTOk) return st;
  if (graphic.Given()) {
    // A picture file shown in place of the icon, converted by the editor's import filter for it; a
    // GIF or JPEG file without one is embedded directly, a BMP file as the GIF the bitmap converter
    // makes of it; any other file without a filter shows nothing. A failure leaves the hotspot open.
    EditorFilter_Info filter{};
    const bool filtered = FindEditorFilter(session, graphic.Text(), &filter, true, false);
    const uint16_t type = filtered ? 0 : PictureFileType(graphic.Text());
    if (filtered)
      st = CopyFilteredFile(graphic.Text(), filter, context);
    else if (type != 0)
      st = EmbedImageFile(graphic.Text(), type, context, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (st != kRTOk) {
      if (context->chunk != nullptr && context->chunk->ErrorNumber == 0) context->chunk->ErrorNumber = kChunkErrorNotesCall;
      return st;
    }
  }
  if (!graphic.Present() && !EmbedCaptionedIcon(context, props, displayText, large) &&
      (st = AppendFallbackIcon(context, name)) != kRTOk)
    return st;
  if (text.Given() && (st = buildutil::AppendTemplateText(context, text.Text(), text.Length())) != kRTOk) return st;
  const uint8_t end[2] = {static_cast<uint8_t>(kSigHotspotEnd), 2};
  if ((st = Append(context, end, kSigHotspotEnd, sizeof end)) != kRTOk) return st;
  return AppendEndRecord(kSigV4HotspotEnd, 0, w);
}

}  // namespace

RTStatus EmitFileAttachment(const char* path, const char* attachmentName, const char* displayName, int large,
                            const char* properties, AlterContext_Info* context) {
  if (context == nullptr || context->session == nullptr || context->session->State == nullptr ||
      context->writer.Item == nullptr || context->writer.Item->State == nullptr || path == nullptr ||
      attachmentName == nullptr || attachmentName[0] == '\0')
    return kRTBadArgument;
  LSXLsiSession* session = context->session;
  const std::string_view name = displayName != nullptr ? std::string_view(displayName) : FileNameOf(path);
  // The hotspot's names must fit its record: refused before the file is attached.
  if (buildsig::kHotspotBeginFixedSize + std::strlen(attachmentName) + name.size() + 2 > sizeof session->TextBuffer)
    return kRTNoMemory;

  const bool attached = GetOptionValue(properties, "AlreadyAttached=", session->OptionValue,
                                       sizeof session->OptionValue) != 0 &&
                        plat::TextEqualNoCase(session->OptionValue, "Yes");
  plat::BlockId item = plat::kNullBlockId;
  if (!attached) {
    const plat::Status st = plat::AttachFromFile(context->noteHandle, path, attachmentName, &item);
    if (st != plat::kOK) return LowBits(st);
  }
  const RTStatus st = AppendHotspot(context, path, attachmentName, displayName, large, properties);
  if (st != kRTOk && !attached) TakeBack(context->noteHandle, item);
  return st;
}
