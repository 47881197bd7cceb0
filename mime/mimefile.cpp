#include "mime/mimefile.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "mime/mimeparts.h"
#include "platform/memory.h"
#include "store/attach.h"
#include "store/propstr.h"

namespace {

RTStatus WriteRaw(FILE* file, const uint8_t* bytes, size_t length) {
  if (length == 0) return kRTOk;
  return std::fwrite(bytes, 1, length, file) == length ? kRTOk : kRTErrorNumberSet;
}

// The part items end their lines with CR LF and the export file with a line feed: each CR that
// stands before a line feed is left out.
RTStatus WriteBytes(FILE* file, const uint8_t* bytes, size_t length) {
  size_t start = 0;
  for (size_t i = 0; i + 1 < length; ++i) {
    if (bytes[i] != '\r' || bytes[i + 1] != '\n') continue;
    if (i > start && std::fwrite(bytes + start, 1, i - start, file) != i - start) return kRTErrorNumberSet;
    start = i + 1;
  }
  if (length > start && std::fwrite(bytes + start, 1, length - start, file) != length - start) return kRTErrorNumberSet;
  return kRTOk;
}

// A body sent as "binary" is not made of lines: it keeps its bytes, CR LF included.
bool DeclaresBinaryBody(const uint8_t* headers, size_t length) {
  const std::string text(reinterpret_cast<const char*>(headers), length);
  const char* field = FindNoCase(text.c_str(), "Content-Transfer-Encoding:");
  if (field == nullptr) return false;
  field += std::strlen("Content-Transfer-Encoding:");
  while (*field == ' ' || *field == '\t') ++field;
  return strncasecmp(field, "binary", 6) == 0;
}

// The bytes of the attachment a body in a database object names; the name itself when the note has
// no such attachment, so the part still says where its body was.
RTStatus WriteObjectBody(AttachmentIndex* attachments, plat::NoteHandle note, const uint8_t* name, size_t nameLength,
                         FILE* file, bool binary) {
  const std::string attachment(reinterpret_cast<const char*>(name), nameLength);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  const NoteAttachment* found = nullptr;
  RTStatus st = attachment.find('\0') == std::string::npos ? attachments->Find(note, attachment, &found)
                                                            : static_cast<RTStatus>(kRTNotFound);
  if (st == kRTOk) st = ReadListedAttachment(note, *found, &data, &size);
  RTStatus result;
  if (st == kRTOk)
    result = binary ? WriteRaw(file, data, size) : WriteBytes(file, data, size);
  else if (st == kRTNotFound)
    result = WriteBytes(file, name, nameLength);
  else
    result = st;
  if (data != nullptr) plat::HeapFree(data);
  return result;
}

// WriteMimePartToFile, the attachment a body names found through the index.
RTStatus WritePart(AttachmentIndex* attachments, plat::NoteHandle note, plat::BlockId value, uint32_t valueLength,
                   FILE* file) {
  const plat::LockedValue locked(value);
  const uint8_t* bytes = locked.Data();
  if (bytes == nullptr) return kRTBadArgument;
  MimePartDesc_Info desc;
  MimePartLayout_Info layout;
  // The texts lie behind the data-type word; the layout counts from there.
  RTStatus st = LocateMimePart(bytes, valueLength, &desc, &layout);
  if (st == kRTOk) {
    const uint8_t* part = bytes + 2;
    if (desc.Flags & kMimePartHasBoundary) st = WriteBytes(file, part + layout.BoundaryOffset, layout.BoundaryLength);
    if (st == kRTOk && (desc.Flags & kMimePartHasHeaders))
      st = WriteBytes(file, part + layout.HeadersOffset, layout.HeadersLength);
    const bool binary = (desc.Flags & kMimePartHasHeaders) != 0 &&
                        DeclaresBinaryBody(part + layout.HeadersOffset, layout.HeadersLength);
    if (st == kRTOk) {
      if (desc.Flags & kMimePartBodyInObject)
        st = WriteObjectBody(attachments, note, part + layout.BodyOffset, layout.BodyLength, file, binary);
      else if (binary)
        st = WriteRaw(file, part + layout.BodyOffset, layout.BodyLength);
      else
        st = WriteBytes(file, part + layout.BodyOffset, layout.BodyLength);
    }
  }
  return st;
}

}  // namespace

RTStatus WriteMimePartToFile(LSXLsiSession* /*session*/, plat::NoteHandle note, plat::BlockId /*item*/,
                             plat::BlockId value, uint32_t valueLength, FILE* file) {
  if (file == nullptr) return kRTBadArgument;
  AttachmentIndex attachments;
  return WritePart(&attachments, note, value, valueLength, file);
}

RTStatus WriteMimeItemToFile(LSXLsiSession* /*session*/, plat::NoteHandle note, const char* itemName, FILE* file) {
  if (itemName == nullptr || file == nullptr) return kRTBadArgument;
  // One index for every part: a message of many pictures names as many attachments.
  AttachmentIndex attachments;
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, itemName, &info);
  RTStatus result = kRTOk;
  while (st == plat::kOK) {
    const RTStatus part = WritePart(&attachments, note, info.Value, info.ValueLength, file);
    if (part != kRTOk && result == kRTOk) result = part;
    st = plat::ItemInfoNext(note, info.Item, itemName, &info);
  }
  return result;
}
