#include "mime/mimefile.h"

#include <string>

#include "mime/mimeparts.h"
#include "platform/memory.h"
#include "store/attach.h"

namespace {

RTStatus WriteBytes(FILE* file, const uint8_t* bytes, size_t length) {
  if (length == 0) return kRTOk;
  return std::fwrite(bytes, 1, length, file) == length ? kRTOk : kRTErrorNumberSet;
}

// The bytes of the attachment a body in a database object names; the name itself when the note has
// no such attachment, so the part still says where its body was.
RTStatus WriteObjectBody(plat::NoteHandle note, const uint8_t* name, size_t nameLength, FILE* file) {
  const std::string attachment(reinterpret_cast<const char*>(name), nameLength);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  const RTStatus st = attachment.find('\0') == std::string::npos
                          ? ReadAttachment(note, attachment.c_str(), &data, &size)
                          : static_cast<RTStatus>(kRTNotFound);
  RTStatus result;
  if (st == kRTOk)
    result = WriteBytes(file, data, size);
  else if (st == kRTNotFound)
    result = WriteBytes(file, name, nameLength);
  else
    result = st;
  if (data != nullptr) plat::HeapFree(data);
  return result;
}

}  // namespace

RTStatus WriteMimePartToFile(LSXLsiSession* /*session*/, plat::NoteHandle note, plat::BlockId /*item*/,
                             plat::BlockId value, uint32_t valueLength, FILE* file) {
  if (file == nullptr) return kRTBadArgument;
  const uint8_t* bytes = plat::LockValue(value);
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
    if (st == kRTOk) {
      if (desc.Flags & kMimePartBodyInObject)
        st = WriteObjectBody(note, part + layout.BodyOffset, layout.BodyLength, file);
      else
        st = WriteBytes(file, part + layout.BodyOffset, layout.BodyLength);
    }
  }
  plat::UnlockValue(value);
  return st;
}

RTStatus WriteMimeItemToFile(LSXLsiSession* session, plat::NoteHandle note, const char* itemName, FILE* file) {
  if (itemName == nullptr || file == nullptr) return kRTBadArgument;
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, itemName, &info);
  RTStatus result = kRTOk;
  while (st == plat::kOK) {
    const RTStatus part = WriteMimePartToFile(session, note, info.Item, info.Value, info.ValueLength, file);
    if (part != kRTOk && result == kRTOk) result = part;
    st = plat::ItemInfoNext(note, info.Item, itemName, &info);
  }
  return result;
}
