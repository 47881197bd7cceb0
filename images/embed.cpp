// Pictures into the rich text being built: a GIF or JPEG from a file, from bytes or from an attachment
// becomes a graphic record with its image header and segments, wrapped with its alternate text,
// border, spacing and alignment when any is given. Also the copy of an attachment between notes under
// a name the target does not hold yet.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "store/altercontext.h"
#include "images/images.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/elemprops.h"
#include "store/propstr.h"

namespace {

// Stands in for each dimension the caller left at 0 when SniffSize does not measure the picture.
constexpr uint16_t kDefaultSize = 100;
// SniffSize reads a GIF's second size word from bytes 8 and 9, so ten bytes are the least it can
// work with.
constexpr uint32_t kMinimumPicture = 10;
// The most of a picture that is read to find its size: what one host memory block holds.
constexpr uint32_t kSniffLimit = 65406;
constexpr uint16_t kBorderStyleSolid = 1;
constexpr uint16_t kBorderStyleOffset = 8;
// AppendWrapperContents writes the same width into all four of these words.
constexpr size_t kBorderWidthOffsets[] = {10, 12, 14, 16};
constexpr uint16_t kFloatLeft = 1;
constexpr uint16_t kFloatRight = 2;
constexpr uint16_t kAlignTop = 2;
constexpr uint16_t kAlignMiddle = 1;
constexpr uint16_t kAlignBottom = 5;
// Copies are numbered from 2, so up to 998 candidates are tried before the copy is refused.
constexpr int kMaxCopyNumber = 999;
constexpr size_t kShortNameLimit = 24;

// The float side for "left" / "right", else 0.
uint16_t FloatSide(const char* alignment) {
  if (alignment == nullptr) return 0;
  if (strcasecmp(alignment, "left") == 0) return kFloatLeft;
  if (strcasecmp(alignment, "right") == 0) return kFloatRight;
  return 0;
}

// The words are tried in the order top, middle, bottom and the first one found wins. Null or a
// text with none of them gives 0, which AppendWrapperContents takes as no vertical alignment.
uint16_t VerticalAlignment(const char* alignment) {
  if (alignment == nullptr) return 0;
  if (FindNoCase(alignment, "top") != nullptr) return kAlignTop;
  if (FindNoCase(alignment, "middle") != nullptr) return kAlignMiddle;
  if (FindNoCase(alignment, "bottom") != nullptr) return kAlignBottom;
  return 0;
}

uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Found means both outputs are set. NoFrame comes from a JPEG whose scan met no start-of-frame.
// NotMeasured covers a GIF that is too short and types other than GIF and JPEG. The last two leave
// the outputs untouched, so callers preset them with their fallback size.
enum class Sniff { Found, NoFrame, NotMeasured };

// The picture's size from its first bytes: GIF words at 6 and 8; the first JPEG start-of-frame that
// lies wholly inside the bytes.
Sniff SniffSize(const uint8_t* bytes, uint32_t length, uint16_t imageType, uint16_t* width, uint16_t* height) {
  if (imageType == kImageTypeGIF) {
    if (length < kMinimumPicture) return Sniff::NotMeasured;
    *width = plat::GetU16(bytes + 6);
    *height = plat::GetU16(bytes + 8);
    return Sniff::Found;
  }
  if (imageType != kImageTypeJPEG) return Sniff::NotMeasured;
  // The scan starts behind the two-byte start marker. For FF D8 FF E0 00 10 it finds FF at 2 and
  // the marker E0 at 3, reads the length 16 at 4, and moves on by 17 to 20, where the next marker
  // begins. The bound of at + 10 keeps every read below inside the bytes, as the furthest is seven
  // bytes past the marker.
  for (uint32_t at = 2; at + 10 < length;) {
    // Between segments an FF is expected; other bytes are stepped over one at a time until one
    // turns up.
    if (bytes[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at + 10 < length && bytes[at] == 0xFF) ++at;
    // The run of FF bytes may have carried the position up to the bound, so it is tested again
    // before the marker is read.
    if (at + 10 >= length) break;
    const uint8_t marker = bytes[at];
    // Behind the marker come two length bytes and one precision byte, then the height and after it
    // the width, both big-endian.
    if (marker >= 0xC0 && marker <= 0xC3) {
      *height = BigEndian16(bytes + at + 4);
      *width = BigEndian16(bytes + at + 6);
      return Sniff::Found;
    }
    // The length word counts itself but not the marker byte, hence the extra 1. It also makes the
    // scan advance when the length is 0, so the loop ends.
    at += BigEndian16(bytes + at + 1) + 1u;
  }
  return Sniff::NoFrame;
}

// A spacing value as it may stand between the apostrophes of an HTML attribute.
std::string AttributeValue(const char* value) {
  std::string out;
  // One pass over the source characters, so the ampersands that the replacements bring in are not
  // escaped again: a'b&c becomes a&#39;b&amp;c.
  for (const char* p = value; *p != '\0'; ++p) {
    switch (*p) {
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += *p;
    }
  }
  return out;
}

// The options behind the picture, as pointers borrowed from the caller that must outlive the
// embedding call. Null means not given. Callers fill it by position, so a change in the order of
// the fields must be matched in each initializer.
struct Wrapper {
  const char* AltText = nullptr;
  const char* Alignment = nullptr;
  const char* HSpace = nullptr;
  const char* VSpace = nullptr;
  const char* BorderWidth = nullptr;
  const char* BorderText = nullptr;
};

// Builds the graphic record in a zeroed buffer, so whatever is not set here goes out as 0. The
// destination size is written just for sizeInPixels; the callers that pass false put the size into
// a later header record instead.
RTStatus AppendGraphic(AlterContext_Info* context, uint16_t width, uint16_t height, bool sizeInPixels,
                       const char* alignment) {
  uint8_t record[kGraphicRecordSize] = {};
  plat::PutU16(record, kSigGraphic);
  plat::PutU32(record + 2, kGraphicRecordSize);
  uint8_t flags = 0;
  // One nonzero dimension is enough: 200 by 0 stores both words as they are and sets the resize
  // word and the pixel flag.
  if (sizeInPixels && (width != 0 || height != 0)) {
    plat::PutU16(record + kGraphicDestWidth, width);
    plat::PutU16(record + kGraphicDestHeight, height);
    plat::PutU16(record + kGraphicResize, 1);
    flags |= kGraphicSizeInPixels;
  }
  // Only an alignment that is exactly left or right, in either case, sets this flag; vertical
  // alignments travel in their own record from AppendWrapperContents.
  if (FloatSide(alignment) != 0) flags |= kGraphicFloats;
  record[kGraphicVersion] = kGraphicVersionValue;
  record[kGraphicFlags] = flags;
  return AppendCDRecord(record, kSigGraphic, kGraphicRecordSize, &context->writer);
}

// A word-form record of a fixed part and a text, cut between characters to what a record can hold;
// appended with a pad byte when its length is odd.
RTStatus AppendTextRecord(AlterContext_Info* context, CDRecordSignature signature, size_t fixed, size_t lengthAt,
                          const std::string& text) {
  // One byte is held back for the pad, so the padded record still fits kMaxAppendRecord.
  const size_t room = kMaxAppendRecord - fixed - 1;
  const size_t n = text.size() <= room ? text.size() : plat::LmbcsFitLength(text.data(), text.size(), room);
  // The spare zero byte at the end is the pad. With a fixed part of 6 and a text of 5 the record's
  // length word says 11, while 12 bytes are appended.
  std::vector<uint8_t> record(fixed + n + 1, 0);
  plat::PutU16(record.data(), signature);
  plat::PutU16(record.data() + 2, static_cast<uint16_t>(fixed + n));
  // The text's own length goes where the caller says: at 4 for the alternate text, at 12 for the
  // HTML attributes.
  plat::PutU16(record.data() + lengthAt, static_cast<uint16_t>(n));
  std::memcpy(record.data() + fixed, text.data(), n);
  const uint32_t length = static_cast<uint32_t>(fixed + n);
  return AppendCDRecord(record.data(), signature, length + (length & 1u), &context->writer);
}

// The records inside the wrapper behind the picture, each only when it is asked for.
RTStatus AppendWrapperContents(AlterContext_Info* context, const Wrapper& w) {
  // An empty alternate text writes no record, although a non-null pointer to it still makes the
  // embedding functions open the wrapper.
  if (w.AltText != nullptr && w.AltText[0] != '\0') {
    if (RTStatus st = AppendTextRecord(context, kSigAltText, kAltTextFixedSize, 4, w.AltText)) return st;
  }
  const bool borderText = w.BorderText != nullptr && w.BorderText[0] != '\0';
  if (w.BorderWidth != nullptr || borderText) {
    uint8_t border[kBorderRecordSize] = {};
    plat::PutU16(border, kSigBorderInfo);
    plat::PutU16(border + 2, kBorderRecordSize);
    plat::PutU16(border + kBorderStyleOffset, kBorderStyleSolid);
    // A width that is not a number reads as 0 through atoi, and so does a missing one when just
    // the border text is given.
    const uint16_t width = w.BorderWidth != nullptr ? static_cast<uint16_t>(std::atoi(w.BorderWidth)) : 0;
    for (size_t offset : kBorderWidthOffsets) plat::PutU16(border + offset, width);
    if (borderText) {
      // The border text is applied to a record that already holds the solid style and the width,
      // so this call has to come after them. If it fails, the border record is not appended.
      if (RTStatus st = ReadBorderProperties(context->session, kSigBorderInfo, border, sizeof border, w.BorderText, 0))
        return st;
    }
    if (RTStatus st = AppendCDRecord(border, kSigBorderInfo, kBorderRecordSize, &context->writer)) return st;
  }
  // Both spacings share one record. An hspace of 5 and a vspace of 3 give hspace='5' vspace='3',
  // the blank after the first keeping the two apart.
  if (w.HSpace != nullptr || w.VSpace != nullptr) {
    std::string attributes;
    if (w.HSpace != nullptr) attributes += "hspace='" + AttributeValue(w.HSpace) + "' ";
    if (w.VSpace != nullptr) attributes += "vspace='" + AttributeValue(w.VSpace) + "'";
    if (RTStatus st = AppendTextRecord(context, kSigHTMLAttributes, kHTMLAttributesFixedSize, 12, attributes)) return st;
  }
  const uint16_t side = FloatSide(w.Alignment);
  const uint16_t vertical = VerticalAlignment(w.Alignment);
  // At most one alignment record is written, and a float side takes precedence. FloatSide compares
  // the whole text, so "left top" has no side and is left to the vertical words.
  if (side != 0 || vertical != 0) {
    // This short record form has the signature's low byte first and the length in the second byte,
    // unlike the word-form records above; the value follows at 2.
    uint8_t record[kSmallRecordSize] = {static_cast<uint8_t>(side != 0 ? kSigFloat : kSigVerticalAlign),
                                        kSmallRecordSize};
    plat::PutU16(record + 2, side != 0 ? side : vertical);
    return AppendCDRecord(record, side != 0 ? kSigFloat : kSigVerticalAlign, kSmallRecordSize, &context->writer);
  }
  return kRTOk;
}

// A block of the host's memory that is freed with the object.
class HostBlock {
 public:
  // Allocates and locks in one step. Status must be checked before Data is used, because Data
  // stays null when the allocation fails.
  explicit HostBlock(uint32_t size) {
    status_ = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, size, &handle_);
    if (status_ == 0) data_ = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle_));
  }
  // A zero handle means that nothing was allocated. Otherwise the block is unlocked before it is
  // freed.
  ~HostBlock() {
    if (handle_ == 0) return;
    plat::MemUnlock(plat::MemFamily::Block, handle_);
    plat::MemFree(plat::MemFamily::Block, handle_);
  }
  // A copy would hold the same handle, and both destructors would then free it.
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  plat::Status Status() const { return status_; }
  uint8_t* Data() const { return data_; }

 private:
  plat::MemHandle handle_ = 0;
  uint8_t* data_ = nullptr;
  plat::Status status_ = 0;
};

// A BMP file converted to GIF, embedded as that GIF in the wrapper the options ask for. Nothing is
// written when the conversion fails.
RTStatus EmbedConvertedBitmap(const char* path, AlterContext_Info* context, uint16_t width, uint16_t height,
                              const Wrapper& w, bool wrapped) {
  std::vector<uint8_t> gif;
  // Conversion and measuring both come before the first append, so a failure in either leaves the
  // rich text as it was.
  if (RTStatus st = ConvertBmpFileToGIF(context->session, path, &gif)) return st;
  uint16_t gifWidth = kDefaultSize, gifHeight = kDefaultSize;
  if (SniffSize(gif.data(), static_cast<uint32_t>(gif.size()), kImageTypeGIF, &gifWidth, &gifHeight) != Sniff::Found)
    return kRTNoMemory;
  // From here each step runs only while the status is kRTOk. The first failure is returned, with
  // the records appended before it left in place and no end record written.
  RTStatus status = wrapped ? AppendBeginRecord(kSigGraphic, 0, &context->writer) : kRTOk;
  if (status == kRTOk) status = AppendGraphic(context, 0, 0, false, w.Alignment);
  // Each dimension is chosen by itself: a requested 200 by 0 for a GIF of 50 by 40 gives 200 by
  // 40.
  if (status == kRTOk)
    status = AppendImageRecords(&context->writer, gif.data(), static_cast<uint32_t>(gif.size()), kImageTypeGIF,
                                width != 0 ? width : gifWidth, height != 0 ? height : gifHeight,
                                kImageSegmentBlockSize + 1);
  if (status == kRTOk) status = AppendWrapperContents(context, w);
  if (status == kRTOk && wrapped) status = AppendEndRecord(kSigGraphic, 0, &context->writer);
  return status;
}

}  // namespace

// Streams the file rather than loading it whole: begin record if wrapped, graphic record, a first
// read to measure the picture, image header, segments, wrapper contents, end record. A BMP takes
// the conversion path instead. Errors found after the begin or graphic record leave those already
// appended.
RTStatus EmbedImageFile(const char* path, uint16_t imageType, AlterContext_Info* context, uint16_t width,
                        uint16_t height, const char* altText, const char* alignment, const char* hspace,
                        const char* vspace, const char* borderWidth, const char* borderText) {
  if (context == nullptr || path == nullptr) return kRTBadArgument;
  const Wrapper w{altText, alignment, hspace, vspace, borderWidth, borderText};
  // An empty border text does not open the wrapper, but an empty string for one of the other
  // options tested here does.
  const bool wrapped = altText != nullptr || alignment != nullptr || hspace != nullptr || vspace != nullptr ||
                       (borderText != nullptr && borderText[0] != '\0');
  if (imageType == kImageTypeBMP) return EmbedConvertedBitmap(path, context, width, height, w, wrapped);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kRTFileOpenFailed;
  struct stat st {};
  // The open file itself is examined, so the size belongs to what is read below. The upper limit
  // lets the size fit the 32-bit length.
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
    std::fclose(file);
    return kRTFileOpenFailed;
  }
  const auto length = static_cast<uint32_t>(st.st_size);
  RTStatus status = wrapped ? AppendBeginRecord(kSigGraphic, 0, &context->writer) : kRTOk;
  if (status == kRTOk) status = AppendGraphic(context, 0, 0, false, alignment);
  uint16_t sniffedWidth = kDefaultSize, sniffedHeight = kDefaultSize;
  if (status == kRTOk) {
    const uint32_t sniff = std::min(length, kSniffLimit);
    // The extra byte keeps the request above zero for an empty file, which is then turned down by
    // the check on the bytes read.
    HostBlock block(sniff + 1);
    if (block.Status() != 0) {
      status = block.Status();
    } else {
      const size_t got = std::fread(block.Data(), 1, sniff, file);
      if (got < kMinimumPicture)
        status = kRTNoMemory;
      else if (SniffSize(block.Data(), static_cast<uint32_t>(got), imageType, &sniffedWidth, &sniffedHeight) ==
               Sniff::NoFrame)
        status = kRTErrorNumberSet;
    }
  }
  if (status == kRTOk) {
    // Measuring moved the file position. Without going back, the segments would miss the beginning
    // of the picture.
    std::rewind(file);
    status = AppendImageHeader(&context->writer, length, imageType, width != 0 ? width : sniffedWidth,
                               height != 0 ? height : sniffedHeight);
  }
  if (status == kRTOk) {
    // One buffer serves all segments. The file bytes are read in at kImageSegmentDataAt, leaving
    // the front of the block free, and AppendImageSegment gets both positions.
    HostBlock segment(kImageSegmentBlockSize + 1);
    status = segment.Status();
    // A file of two and a half times kImageSegmentMaxData takes three full reads, the last one
    // half the size. A failed allocation skips the loop through the status.
    for (uint32_t done = 0; status == kRTOk && done < length;) {
      const uint32_t want = std::min(length - done, kImageSegmentMaxData);
      const size_t got = std::fread(segment.Data() + kImageSegmentDataAt, 1, want, file);
      if (got == 0) break;
      status = AppendImageSegment(&context->writer, segment.Data(), segment.Data() + kImageSegmentDataAt,
                                  static_cast<uint32_t>(got));
      done += static_cast<uint32_t>(got);
    }
  }
  if (status == kRTOk) status = AppendWrapperContents(context, w);
  if (status == kRTOk && wrapped) status = AppendEndRecord(kSigGraphic, 0, &context->writer);
  // Every path past the size check comes through here, so new steps should set the status rather
  // than return early.
  std::fclose(file);
  return status;
}

// Writes no wrapper, so the alignment acts solely through the float flag of the graphic record;
// top, middle and bottom have no effect here. Null data is accepted as an argument only with
// length 0, and then ends at the minimum length check.
RTStatus EmbedImageData(const uint8_t* data, uint32_t length, uint16_t imageType, AlterContext_Info* context,
                        uint16_t width, uint16_t height, const char* alignment) {
  if (context == nullptr || (data == nullptr && length > 0)) return kRTBadArgument;
  if (RTStatus st = AppendGraphic(context, 0, 0, false, alignment)) return st;
  if (length < kMinimumPicture) return kRTNoMemory;
  uint16_t sniffedWidth = kDefaultSize, sniffedHeight = kDefaultSize;
  // NotMeasured is let through, so a type other than GIF or JPEG goes in at 100 by 100 unless the
  // caller gives a size.
  if (SniffSize(data, std::min(length, kSniffLimit), imageType, &sniffedWidth, &sniffedHeight) == Sniff::NoFrame)
    return kRTErrorNumberSet;
  return AppendImageRecords(&context->writer, data, length, imageType, width != 0 ? width : sniffedWidth,
                            height != 0 ? height : sniffedHeight, kImageSegmentBlockSize + 1);
}

// The picture's bytes are not written. They serve to measure it, while the records hold a link to
// the attachment by name and a header with the display size. All argument and picture checks come
// before the first append, so a refused picture leaves nothing behind.
RTStatus EmbedStoredPicture(const uint8_t* data, uint32_t length, uint16_t imageType, std::string_view attachmentName,
                            AlterContext_Info* context, uint16_t width, uint16_t height, const char* alignment) {
  if (context == nullptr || (data == nullptr && length > 0)) return kRTBadArgument;
  // The name must fit one record together with the fixed part and a pad byte, since it is never
  // cut.
  if (attachmentName.empty() || attachmentName.size() > kMaxAppendRecord - kStorageLinkSize - 1) return kRTBadArgument;
  if (length < kMinimumPicture) return kRTNoMemory;
  uint16_t sniffedWidth = kDefaultSize, sniffedHeight = kDefaultSize;
  if (SniffSize(data, std::min(length, kSniffLimit), imageType, &sniffedWidth, &sniffedHeight) == Sniff::NoFrame)
    return kRTErrorNumberSet;
  if (RTStatus st = AppendGraphic(context, 0, 0, false, alignment)) return st;
  const uint32_t linkLength = kStorageLinkSize + static_cast<uint32_t>(attachmentName.size());
  // The buffer has the padded length and is zeroed, while the length word inside the record keeps
  // the unpadded one.
  std::vector<uint8_t> link(PaddedRecordLength(linkLength), 0);
  plat::PutU16(link.data(), kSigStorageLink);
  plat::PutU16(link.data() + 2, static_cast<uint16_t>(linkLength));
  plat::PutU16(link.data() + kStorageLinkType, kStorageTypeAttachment);
  plat::PutU16(link.data() + kStorageLinkLoad, 1);
  plat::PutU16(link.data() + kStorageLinkDataLength, static_cast<uint16_t>(attachmentName.size()));
  std::memcpy(link.data() + kStorageLinkName, attachmentName.data(), attachmentName.size());
  if (RTStatus st = AppendCDRecord(link.data(), kSigStorageLink, static_cast<uint32_t>(link.size()), &context->writer))
    return st;
  // The size the picture is shown at, where the image header of an inline picture carries it.
  uint8_t header[kBitmapHeaderSize] = {};
  plat::PutU16(header, kSigBitmapHeader);
  plat::PutU32(header + 2, kBitmapHeaderSize);
  plat::PutU16(header + kBitmapWidth, width != 0 ? width : sniffedWidth);
  plat::PutU16(header + kBitmapHeight, height != 0 ? height : sniffedHeight);
  return AppendCDRecord(header, kSigBitmapHeader, kBitmapHeaderSize, &context->writer);
}

// Applies the same length and frame tests as EmbedImageData and EmbedStoredPicture, so a caller
// can ask before anything is appended. Data of a type that is not measured counts as a picture
// once it has ten bytes.
bool ImageDataMakesPicture(const uint8_t* data, uint32_t length, uint16_t imageType) {
  if (data == nullptr || length < kMinimumPicture) return false;
  uint16_t width = kDefaultSize, height = kDefaultSize;
  return SniffSize(data, std::min(length, kSniffLimit), imageType, &width, &height) != Sniff::NoFrame;
}

// Reads the whole attachment into memory and embeds its bytes. The requested size goes into the
// graphic record in pixels, while the image header keeps the picture's own size when that can be
// measured. The database handle is not used.
RTStatus EmbedAttachedImage(plat::DbHandle /*database*/, plat::NoteHandle note, const char* attachmentName,
                            uint16_t imageType, AlterContext_Info* context, uint16_t width, uint16_t height,
                            const char* altText, const char* alignment, const char* hspace, const char* vspace,
                            const char* borderWidth) {
  if (context == nullptr || attachmentName == nullptr) return kRTBadArgument;
  plat::FileObject file{};
  RTStatus status = FindAttachmentItem(note, attachmentName, nullptr, &file);
  if (status == kRTNotFound) return kRTBadArgument;
  if (status != kRTOk) return status;
  uint8_t* bytes = nullptr;
  uint32_t objectSize = 0;
  // The buffer belongs to this function from here on and is released on the failure path as well
  // as at the end.
  status = ReadAttachment(note, attachmentName, &bytes, &objectSize);
  if (status != kRTOk) {
    plat::HeapFree(bytes);
    return status;
  }
  // The picture is what the object holds, whatever size its file object claims.
  const uint32_t length = std::min(file.FileSize, objectSize);
  const Wrapper w{altText, alignment, hspace, vspace, borderWidth, nullptr};
  const bool wrapped = altText != nullptr || alignment != nullptr || hspace != nullptr || vspace != nullptr;
  status = wrapped ? AppendBeginRecord(kSigGraphic, 0, &context->writer) : kRTOk;
  if (status == kRTOk) status = AppendGraphic(context, width, height, true, alignment);
  uint16_t pictureWidth = 0, pictureHeight = 0;
  // A JPEG without a frame is not an error here, unlike in the other embedding functions. A
  // requested 200 by 0 that cannot be measured gives a header of 200 by 100.
  if (SniffSize(bytes, std::min(length, kSniffLimit), imageType, &pictureWidth, &pictureHeight) != Sniff::Found) {
    pictureWidth = width != 0 ? width : kDefaultSize;
    pictureHeight = height != 0 ? height : kDefaultSize;
  }
  if (status == kRTOk)
    status = AppendImageRecords(&context->writer, bytes, length, imageType, pictureWidth, pictureHeight,
                                kImageSegmentBlockSize + 1);
  if (status == kRTOk) status = AppendWrapperContents(context, w);
  if (status == kRTOk && wrapped) status = AppendEndRecord(kSigGraphic, 0, &context->writer);
  plat::HeapFree(bytes);
  return status;
}

// Picks a free name, copies the stored bytes into a new object of the database, then appends an
// item to the target note that refers to it. The nameOut buffer must hold kAttachmentNameOut
// bytes. It is empty until the item is appended, so it can carry the name even when the final note
// update returns an error.
RTStatus CopyAttachmentsFromNote(plat::DbHandle database, plat::NoteHandle sourceNote, plat::NoteHandle targetNote,
                                 const char* attachmentName, char* nameOut) {
  if (attachmentName == nullptr || nameOut == nullptr) return kRTBadArgument;
  nameOut[0] = '\0';
  plat::FileObject source{};
  RTStatus status = FindAttachmentItem(sourceNote, attachmentName, nullptr, &source);
  if (status == kRTNotFound) return kRTBadArgument;
  if (status != kRTOk) return status;

  // A name the target does not hold: the name, else name_2.ext ... (att2.ext ... for long names).
  std::vector<std::string> held;
  if (RTStatus st = ListAttachmentNamesLower(targetNote, &held)) return st;
  // The list holds lower-case names, so the lambda lowers its own copy of the candidate, ASCII
  // letters only, and the name that is stored keeps its case.
  const auto holds = [&held](std::string name) {
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::find(held.begin(), held.end(), name) != held.end();
  };
  const std::string original = attachmentName;
  const size_t dot = original.rfind('.');
  // The extension starts at the last dot and includes it: a.b.txt splits into a.b and .txt.
  // Without a dot the whole name is the base.
  const std::string extension = dot == std::string::npos ? std::string() : original.substr(dot);
  const std::string base = original.substr(0, original.size() - extension.size());
  std::string chosen;
  if (!holds(original)) {
    chosen = original;
  } else {
    // When report.pdf is taken, report_2.pdf is tried, then report_3.pdf. A name of 24 bytes or
    // more becomes att2.pdf, which keeps the result short.
    for (int n = 2; n <= kMaxCopyNumber && chosen.empty(); ++n) {
      const std::string candidate = original.size() < kShortNameLimit
                                        ? base + "_" + std::to_string(n) + extension
                                        : "att" + std::to_string(n) + extension;
      if (!holds(candidate)) chosen = candidate;
    }
    if (chosen.empty()) return kRTBadArgument;
  }
  // The comparison leaves room for the terminating zero in nameOut. It is made before any object
  // exists, so there is nothing to undo.
  if (chosen.size() >= kAttachmentNameOut) return kRTBadArgument;

  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  status = ReadAttachment(sourceNote, attachmentName, &bytes, &size);
  if (status != kRTOk) {
    plat::HeapFree(bytes);
    return status;
  }
  // The bytes go into their object before an item names it.
  uint32_t objectId = 0;
  // If the write fails the new object is freed at once, since no item refers to it yet.
  plat::Status st = plat::DbObjectAllocate(database, size, plat::kObjectFile, &objectId);
  if (st == 0) {
    st = plat::DbObjectWrite(database, objectId, 0, bytes, size);
    if (st != 0) plat::DbObjectFree(database, objectId);
  }
  plat::HeapFree(bytes);
  if (st != 0) return static_cast<RTStatus>(st & plat::kStatusMask);
  plat::FileObject file{};
  file.ObjectType = plat::kObjectFile;
  file.ObjectId = objectId;
  file.NameLength = static_cast<uint16_t>(chosen.size());
  // The source's compression and file size stay: a compressed attachment's object is not its file.
  file.CompressionType = source.CompressionType;
  file.FileSize = source.FileSize;
  // The item's value is the file object followed directly by the name, without a terminating zero;
  // NameLength tells where it ends.
  std::vector<uint8_t> value(plat::kFileObjectSize + chosen.size());
  plat::WriteFileObject(file, value.data(), value.size());
  std::memcpy(value.data() + plat::kFileObjectSize, chosen.data(), chosen.size());
  st = plat::ItemAppend(targetNote, plat::kItemFlagsAttachment, plat::kFileItemName, plat::kTypeObject, value.data(),
                        static_cast<uint32_t>(value.size()));
  // Without the item nothing would lead to the object any more, so it is freed again.
  if (st != 0) {
    plat::DbObjectFree(database, objectId);
    return static_cast<RTStatus>(st & plat::kStatusMask);
  }
  std::memcpy(nameOut, chosen.c_str(), chosen.size() + 1);
  return plat::NoteUpdate(targetNote, plat::kUpdateForce);
}

// Goes by the extension alone and does not open the file: 1 for GIF, 2 for JPEG, kImageTypeBMP for
// a bitmap, 0 for null or anything else.
uint16_t PictureFileType(const char* path) {
  if (path == nullptr) return 0;
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  // The larger pointer is the later separator, so both slash styles may be mixed. For
  // dir.gif/photo the name is photo, and the dot in the folder is not taken for an extension.
  const char* name = std::max(slash != nullptr ? slash + 1 : path, backslash != nullptr ? backslash + 1 : path);
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return 0;
  if (strcasecmp(dot, ".gif") == 0) return 1;
  if (strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".jpeg") == 0 || strcasecmp(dot, ".jpe") == 0) return 2;
  if (strcasecmp(dot, ".bmp") == 0) return kImageTypeBMP;
  return 0;
}
