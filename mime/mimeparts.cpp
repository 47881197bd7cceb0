/*
 * Builds, stores and reads back the note items of a MIME message: part items, the MIME version
 * item and the message id item. For a part, the texts are laid out behind a packed descriptor in
 * the caller's buffer and appended to the note; the walk goes the other way, locking a stored
 * value, checking its stated lengths and handing the located texts to a callback. The two renewed
 * items are deleted first and appended afresh, so repeated runs do not pile up instances. No state
 * is kept between calls; the note holds the results.
 */
#include "mime/mimeparts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/bytes.h"

namespace {

// Values read from a note begin with this data-type word and count it in their length. Values
// given to ItemAppend lack it, because the type is passed as an argument.
constexpr size_t kTypeWordSize = 2;

// The texts of the RFC 822 descriptor, stored back to back as one literal.
constexpr std::string_view kMimeVersionNative = "1.0";
constexpr std::string_view kMimeVersionName = "MIME-Version";
constexpr std::string_view kMimeVersionDelimiter = ": ";
constexpr std::string_view kMimeVersionBody = "1.0\r\n";
// These are the bytes actually written; the pieces above supply the lengths, so the order here
// must match the order of the length fields in BuildMimeVersionValue.
constexpr std::string_view kMimeVersionTexts = "1.0MIME-Version: 1.0\r\n";
// Compares sizes only (3 + 12 + 2 + 5 = 22), so a changed piece of equal length must be carried
// into the joined literal by hand.
static_assert(kMimeVersionTexts.size() == kMimeVersionNative.size() + kMimeVersionName.size() +
                                              kMimeVersionDelimiter.size() + kMimeVersionBody.size());
static_assert(kRfc822DescSize + kMimeVersionTexts.size() == kMimeVersionValueSize);

// Offsets in the RFC 822 descriptor.
constexpr size_t kRfc822NativeLengthAt = 6;

// An item that does not exist counts as deleted, which lets the renewing functions work on a note
// that never had one.
RTStatus DeleteAll(plat::NoteHandle note, std::string_view name) {
  const plat::Status st = plat::ItemDelete(note, name);
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

}  // namespace

// Decodes field by field because the stored form is packed: the 32-bit flags sit at offset 2,
// where the host struct would normally have padding.
bool ReadMimePartDesc(const uint8_t* src, size_t avail, MimePartDesc_Info* out) {
  if (src == nullptr || out == nullptr || avail < kMimePartDescSize) return false;
  out->Version = plat::GetU16(src);
  out->Flags = plat::GetU32(src + 2);
  out->PartType = src[6];
  out->Reserved1 = src[7];
  out->ByteCount = plat::GetU16(src + 8);
  out->BoundaryLength = plat::GetU16(src + 10);
  out->HeadersLength = plat::GetU16(src + 12);
  out->Reserved2 = plat::GetU16(src + 14);
  out->Reserved3 = plat::GetU32(src + 16);
  return true;
}

// Must use the same offsets as ReadMimePartDesc, or stored parts can no longer be read back.
bool WriteMimePartDesc(const MimePartDesc_Info& desc, uint8_t* dst, size_t cap) {
  if (dst == nullptr || cap < kMimePartDescSize) return false;
  plat::PutU16(dst, desc.Version);
  plat::PutU32(dst + 2, desc.Flags);
  dst[6] = desc.PartType;
  dst[7] = desc.Reserved1;
  plat::PutU16(dst + 8, desc.ByteCount);
  plat::PutU16(dst + 10, desc.BoundaryLength);
  plat::PutU16(dst + 12, desc.HeadersLength);
  plat::PutU16(dst + 14, desc.Reserved2);
  plat::PutU32(dst + 16, desc.Reserved3);
  return true;
}

// The texts must not lie inside buffer, since the descriptor and the copies overwrite it from the
// start. All size checks come before the first write.
RTStatus BuildMimePartValue(uint8_t* buffer, size_t cap, uint32_t flags, uint8_t partType, std::string_view boundary,
                            std::string_view headers, std::string_view body, uint32_t* valueLength) {
  if (valueLength != nullptr) *valueLength = 0;
  if (buffer == nullptr) return kRTBadArgument;
  const size_t limit = cap < kMimePartValueLimit ? cap : kMimePartValueLimit;
  // Each text is checked on its own first, so the sum below cannot wrap.
  if (boundary.size() > limit || headers.size() > limit || body.size() > limit) return kRTNoMemory;
  const size_t total = kMimePartDescSize + boundary.size() + headers.size() + body.size();
  if (total > limit) return kRTNoMemory;

  MimePartDesc_Info desc;
  desc.Flags = flags;
  desc.PartType = partType;
  // The count leaves out the descriptor: texts of 40, 100 and 1000 bytes give a total of 1160 and
  // a count of 1140. The largest possible count is 65394 - 20 = 65374, so the cast loses nothing.
  desc.ByteCount = static_cast<uint16_t>(total - kMimePartDescSize);
  desc.BoundaryLength = static_cast<uint16_t>(boundary.size());
  desc.HeadersLength = static_cast<uint16_t>(headers.size());
  // The result needs no check: total is at least 20 and within cap by now.
  WriteMimePartDesc(desc, buffer, cap);
  uint8_t* at = buffer + kMimePartDescSize;
  for (std::string_view text : {boundary, headers, body}) {
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at += text.size();
  }
  if (valueLength != nullptr) *valueLength = static_cast<uint32_t>(total);
  return kRTOk;
}

RTStatus AppendMimePart(plat::NoteHandle note, std::string_view itemName, uint8_t* buffer, size_t cap,
                        uint32_t flags, uint8_t partType, std::string_view boundary, std::string_view headers,
                        std::string_view body) {
  uint32_t length = 0;
  const RTStatus st = BuildMimePartValue(buffer, cap, flags, partType, boundary, headers, body, &length);
  if (st != kRTOk) return st;
  return plat::ItemAppend(note, kMimePartItemFlags, itemName, plat::kTypeMimePart, buffer, length);
}

RTStatus LocateMimePart(const uint8_t* value, size_t valueLength, MimePartDesc_Info* desc,
                        MimePartLayout_Info* layout) {
  if (value == nullptr || desc == nullptr || layout == nullptr) return kRTBadArgument;
  if (valueLength < kTypeWordSize + kMimePartDescSize || plat::GetU16(value) != plat::kTypeMimePart)
    return kRTBadArgument;
  if (!ReadMimePartDesc(value + kTypeWordSize, valueLength - kTypeWordSize, desc)) return kRTBadArgument;
  // Added in 32 bits, so two large 16-bit lengths cannot wrap and slip past the check below.
  const uint32_t texts = static_cast<uint32_t>(desc->BoundaryLength) + desc->HeadersLength;
  // Bytes behind the stated count are tolerated; a count reaching past the value is not.
  if (texts > desc->ByteCount || kTypeWordSize + kMimePartDescSize + desc->ByteCount > valueLength)
    return kRTBadArgument;
  // Offsets count from behind the type word. With boundary 10, headers 30 and byte count 100, the
  // headers start at 30, the body at 60, and the body is 60 bytes long.
  layout->BoundaryOffset = kMimePartDescSize;
  layout->BoundaryLength = desc->BoundaryLength;
  layout->HeadersOffset = kMimePartDescSize + desc->BoundaryLength;
  layout->HeadersLength = desc->HeadersLength;
  layout->BodyOffset = layout->HeadersOffset + desc->HeadersLength;
  layout->BodyLength = desc->ByteCount - texts;
  return kRTOk;
}

RTStatus WalkMimeParts(plat::NoteHandle note, std::string_view itemName, MimePartRoutine routine, void* context) {
  if (routine == nullptr) return kRTBadArgument;
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, itemName, &info);
  // A missing first item is reported to the caller, whereas the same status from a later step just
  // ends the walk.
  if (st != plat::kOK) return st;
  while (st == plat::kOK) {
    RTStatus result;
    {
      // The lock lasts for this block only, so the routine must copy whatever it wants to keep;
      // the pointers it gets are not valid afterwards.
      const plat::LockedValue locked(info.Value);
      const uint8_t* value = locked.Data();
      if (value == nullptr) return plat::kErrBadHandle;
      MimePartDesc_Info desc;
      MimePartLayout_Info layout;
      result = LocateMimePart(value, info.ValueLength, &desc, &layout);
      if (result == kRTOk) result = routine(desc, value + kTypeWordSize, layout, context);
    }
    if (result != kRTOk) return result;
    st = plat::ItemInfoNext(note, info.Item, itemName, &info);
  }
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

size_t BuildMimeVersionValue(uint8_t* dst, size_t cap) {
  if (dst == nullptr || cap < kMimeVersionValueSize) return 0;
  // The descriptor opens with its own size, 14. The four text lengths follow the flags, and the
  // native text comes first behind the descriptor, where GetRfc822NativeText looks for it.
  plat::PutU16(dst, static_cast<uint16_t>(kRfc822DescSize));
  plat::PutU32(dst + 2, kMimeVersionFlags);
  plat::PutU16(dst + 6, static_cast<uint16_t>(kMimeVersionNative.size()));
  plat::PutU16(dst + 8, static_cast<uint16_t>(kMimeVersionName.size()));
  plat::PutU16(dst + 10, static_cast<uint16_t>(kMimeVersionDelimiter.size()));
  plat::PutU16(dst + 12, static_cast<uint16_t>(kMimeVersionBody.size()));
  std::memcpy(dst + kRfc822DescSize, kMimeVersionTexts.data(), kMimeVersionTexts.size());
  return kMimeVersionValueSize;
}

RTStatus RenewMimeVersionItem(plat::NoteHandle note) {
  if (const RTStatus st = DeleteAll(note, kMimeVersionItem)) return st;
  uint8_t value[kMimeVersionValueSize];
  // The array has exactly the required size, so the builder cannot return 0 here.
  const size_t length = BuildMimeVersionValue(value, sizeof value);
  return plat::ItemAppend(note, plat::kItemSummary, kMimeVersionItem, kTypeRfc822Text, value,
                          static_cast<uint32_t>(length));
}

RTStatus GetRfc822NativeText(plat::NoteHandle note, std::string_view itemName, char* buffer, size_t cap,
                             size_t* length) {
  if (length != nullptr) *length = 0;
  if (buffer == nullptr || cap == 0) return kRTBadArgument;
  buffer[0] = '\0';
  plat::ItemInfo info{};
  if (const plat::Status st = plat::ItemInfoFirst(note, itemName, &info)) return st;
  if (info.DataType != kTypeRfc822Text) return kRTBadArgument;
  const uint8_t* value = plat::LockValue(info.Value);
  if (value == nullptr) return plat::kErrBadHandle;
  // Stays in force when either length check below fails, so a malformed value ends as a bad
  // argument. From here on there is a single way out, through the unlock.
  RTStatus result = kRTBadArgument;
  const size_t available = info.ValueLength;
  if (available >= kTypeWordSize + kRfc822DescSize) {
    const uint8_t* desc = value + kTypeWordSize;
    const size_t native = plat::GetU16(desc + kRfc822NativeLengthAt);
    if (kTypeWordSize + kRfc822DescSize + native <= available) {
      // The NUL needs room too: "1.0" takes a cap of at least 4.
      if (native + 1 > cap) {
        result = plat::kErrBufferTooSmall;
      } else {
        std::memcpy(buffer, desc + kRfc822DescSize, native);
        buffer[native] = '\0';
        if (length != nullptr) *length = native;
        result = kRTOk;
      }
    }
  }
  plat::UnlockValue(info.Value);
  return result;
}

size_t FormatMessageId(const plat::UniversalNoteId& unid, char* buffer, size_t cap) {
  if (buffer == nullptr || cap == 0) return 0;
  // The id is composed here and copied only when complete, so the caller never gets a cut one.
  char id[kMessageIdMax + 1];
  int n = std::snprintf(id, sizeof id, "<OF%.8lx.%.8lx-ON%.8lx.%.8lx", static_cast<unsigned long>(unid.File[1]),
                        static_cast<unsigned long>(unid.File[0]), static_cast<unsigned long>(unid.Note.Innards[1]),
                        static_cast<unsigned long>(unid.Note.Innards[0]));
  // Runs before the domain is added, so only the first part is upper-cased and the domain keeps
  // its spelling.
  for (int i = 0; i < n; ++i) id[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
  const int total = std::snprintf(id + n, sizeof id - static_cast<size_t>(n), "@%.*s>",
                                  static_cast<int>(kMessageIdDomain.size()), kMessageIdDomain.data());
  n += total;
  // The first part is 40 characters and "@tavlo.local>" adds 13, so the id is 53 long and needs a
  // cap of 54. A longer domain that overruns the local array is caught here as well.
  if (total < 0 || static_cast<size_t>(n) >= sizeof id || static_cast<size_t>(n) + 1 > cap) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, id, static_cast<size_t>(n) + 1);
  return static_cast<size_t>(n);
}

// The new id is ready before the old item is deleted, so a failure to read the identity leaves the
// existing item in place.
RTStatus RenewMessageIdItem(plat::NoteHandle note) {
  plat::OriginatorId oid{};
  if (const plat::Status st = plat::NoteGetOriginatorId(note, &oid)) return st;
  char id[kMessageIdMax + 1];
  const size_t length = FormatMessageId(plat::UnidOf(oid), id, sizeof id);
  if (length == 0) return kRTBadArgument;
  if (const RTStatus st = DeleteAll(note, kMessageIdItem)) return st;
  return plat::ItemAppend(note, plat::kItemSummary, kMessageIdItem, plat::kTypeText, id,
                          static_cast<uint32_t>(length));
}
