// Pictures out of rich text: a graphic to a file, an image resource to a file or to base64 text, and a
// new image resource from a graphic of the rich text.
#include <cstring>
#include <new>

#include "images/images.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "store/base64.h"
#include "store/hooks.h"
#include "store/pool.h"
#include "store/recordlist.h"

namespace {

// Pictures leave rich text here in two ways and enter a database in one. The file exports come
// down to a search for a header record, after which a bitmap goes to the GIF converter and image
// data is joined from its segments and written unchanged. The base64 export hands a request struct
// to a visitor, whose callback fills in the result. The creation path runs the other way: it
// copies a graphic's records into a new design note, which is stored only if each checked step
// before the update succeeds.
constexpr uint16_t kImageResourceClass = plat::kNoteClassForm;
constexpr const char* kImageResourcePattern = "+i";
constexpr const char* kImageDataItem = "$ImageData";
constexpr const char* kImageResourceFlags = "34CiQP";


bool EndsSearch(CDRecordSignature s) { return s == kSigTextRun || s == kSigParagraph || s == kSigPABReference; }

// The data of the image segments that follow the header, joined, to the file.
RTStatus WriteImageSegments(const PictureFileTarget& target, const CDRecordNode* header) {
  // The first segment must stand directly behind the header; with any other record between them
  // the picture is refused and no file is written.
  if (header == nullptr || header->Next == nullptr || header->Next->Signature != kSigImageSegment) return kRTBadArgument;
  std::vector<uint8_t> bytes;
  for (const CDRecordNode* n = header->Next; n != nullptr && n->Signature == kSigImageSegment; n = n->Next) {
    // A record too short for its fixed part ends the joining, but what was gathered before it is
    // still written.
    if (n->Length < kImageSegmentDataAt) break;
    const uint32_t room = n->Length - kImageSegmentDataAt;
    const uint16_t size = plat::GetU16(n->Data + kImageSegmentDataSize);
    const uint8_t* data = n->Data + kImageSegmentDataAt;
    // The declared size is capped by what the record really holds: a segment that claims 500 bytes
    // with room for 300 gives 300, so the copy stays inside the record.
    bytes.insert(bytes.end(), data, data + (size < room ? size : room));
  }
  return WritePictureFile(target, bytes.data(), bytes.size());
}

// Carries the arguments through the visitor's untyped context pointer and brings the block back in
// Result, which stays null unless the encoding got as far as a block.
struct Base64Request {
  LSXLsiSession* Session;
  const char* Prefix;
  int LFLineEnds;
  int LineBreaks;
  uint32_t* Length;
  char* Result;
};

void EncodeResource(const CDRecordNode* header, void* context) {
  auto* r = static_cast<Base64Request*>(context);
  if (header == nullptr) return;
  const uint32_t length = Base64ImageLength(header, r->LFLineEnds, r->LineBreaks);
  if (length == 0) return;
  // A prefix has at most 511 characters, so behind it at least length + 1 bytes remain. With a
  // length of 1,000 and a prefix of 5, the block is 1,512 bytes and the encoder gets 1,507.
  const uint32_t size = length + static_cast<uint32_t>(kBase64PrefixMax);
  auto* block = static_cast<char*>(AllocatePoolMemory(r->Session, POOL_HERE, size, 1));
  if (block == nullptr) return;
  const size_t prefix = r->Prefix != nullptr ? std::strlen(r->Prefix) : 0;
  // The empty string stands in for a null prefix because memcpy must not be given a null pointer,
  // even for zero bytes.
  std::memcpy(block, r->Prefix != nullptr ? r->Prefix : "", prefix);
  const uint32_t written = Base64EncodeImage(block + prefix, size - prefix, header, nullptr, r->LFLineEnds, r->LineBreaks);
  if (r->Length != nullptr) *r->Length = written;
  r->Result = block;
}

}  // namespace


RTStatus ExportGraphicToFile(LSXLsiSession* session, const char* path, const CDRecordNode* first) {
  if (path == nullptr) return kRTBadArgument;
  PictureFileTarget target;
  target.Path = path;
  return ExportGraphicToTarget(session, target, first);
}

RTStatus ExportGraphicToTarget(LSXLsiSession* session, const PictureFileTarget& target, const CDRecordNode* first) {
  if (first == nullptr) return kRTBadArgument;
  const CDRecordNode* found = nullptr;
  // The search starts at the given record itself and stops at text, so a picture that belongs to a
  // later part of the rich text is not taken for this one. Whichever header comes first decides
  // the format.
  for (const CDRecordNode* n = first; n != nullptr && !EndsSearch(n->Signature); n = n->Next)
    if (n->Signature == kSigBitmapHeader || n->Signature == kSigImageHeader) {
      found = n;
      break;
    }
  if (found == nullptr || found->Next == nullptr) return kRTBadArgument;
  if (found->Signature == kSigBitmapHeader) return ConvertBitmapToGIFTarget(session, target, found);
  return WriteImageSegments(target, found);
}

RTStatus ExportImageResourceToFile(LSXLsiSession* session, const char* server, const char* databasePath,
                                   const char* resourceName, const char* path) {
  if (path == nullptr) return kRTBadArgument;
  PictureFileTarget target;
  target.Path = path;
  return ExportImageResourceToTarget(session, server, databasePath, resourceName, target);
}

RTStatus ExportImageResourceToTarget(LSXLsiSession* session, const char* server, const char* databasePath,
                                     const char* resourceName, const PictureFileTarget& target) {
  if (session == nullptr) return kRTNoMemory;
  TavloRTItem* item = new (std::nothrow) TavloRTItem(session);
  if (item == nullptr) return kRTNoMemory;
  // This result stands when the resource does not connect, its records do not load, or no image
  // header is among them.
  RTStatus status = kRTBadArgument;
  item->ConnectImageResource(server, databasePath, resourceName, nullptr);
  if (item->IsConnected != 0) {
    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
    if (list != nullptr) {
      for (const CDRecordNode* n = NextCDRecord(list, nullptr); n != nullptr; n = NextCDRecord(list, n))
        if (n->Signature == kSigImageHeader) {
          // The node belongs to the list, so the file has to be written before the list is freed
          // below.
          status = WriteImageSegments(target, n);
          break;
        }
      FreeCDRecordList(session, list);
      delete list;
    }
  }
  delete item;
  return status;
}

char* GetImageResourceBase64(LSXLsiSession* session, plat::DbHandle database, const char* resourceName,
                             uint32_t* length, const char* prefix, int lfLineEnds, int lineBreaks) {
  if (database == 0 || session == nullptr || resourceName == nullptr) return nullptr;
  // The prefix lives in the block's spare 512 bytes, with the text's terminating zero behind it.
  if (prefix != nullptr && std::strlen(prefix) >= kBase64PrefixMax) return nullptr;
  Base64Request request{session, prefix, lfLineEnds, lineBreaks, length, nullptr};
  // The request lives on this stack frame and is read as soon as the visit returns; if the
  // callback was not run, Result is still the null set above.
  VisitImageResourceHeader(session, database, resourceName, EncodeResource, &request);
  return request.Result;
}

RTStatus CreateImageResourceNote(const char* resourceName, const CDRecordNode* graphic, plat::DbHandle database,
                                 bool replace) {
  // The graphic must open with exactly graphic, image header, image segment. The tests run in that
  // order so that each Next is known to be non-null before it is followed.
  if (resourceName == nullptr || graphic == nullptr || graphic->Signature != kSigGraphic || graphic->Next == nullptr ||
      graphic->Next->Signature != kSigImageHeader || graphic->Next->Next == nullptr ||
      graphic->Next->Next->Signature != kSigImageSegment)
    return kRTBadArgument;
  plat::NoteId existing = 0;
  if (plat::DesignFindByName(database, resourceName, kImageResourceClass, kImageResourcePattern, &existing) == plat::kOK) {
    // An existing resource counts as success when it may not be replaced: the note stays as it was
    // and the given graphic is not stored.
    if (!replace) return kRTOk;
    plat::NoteDelete(database, existing, 0);
  }
  plat::NoteHandle note = 0;
  if (plat::Status st = plat::NoteCreate(database, &note)) return st;
  plat::Status status = plat::ItemSetText(note, "$TITLE", resourceName);
  if (status == 0) status = plat::ItemSetText(note, "$ImageNames", resourceName);
  if (status == 0) status = plat::ItemSetText(note, "$Flags", kImageResourceFlags);
  if (status == 0) status = plat::ItemSetNumber(note, "$ImagesWide", 1);
  if (status == 0) status = plat::ItemSetNumber(note, "$ImagesHigh", 1);
  if (status == 0) status = plat::ItemSetNumber(note, "$ImagesColorize", 0);
  // Closing without an update discards the note, so a failed field leaves no partial resource
  // behind.
  if (status != 0) {
    plat::NoteClose(note);
    return status;
  }
  plat::MemHandle handle = 0;
  if (plat::Status st = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, kInstanceFillLimit, &handle)) {
    plat::NoteClose(note);
    return st;
  }
  auto* block = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
  uint32_t used = 0;
  // Copying ends at the first record of another type, so the rest of the rich text stays out of
  // the resource.
  for (const CDRecordNode* n = graphic; n != nullptr && status == 0 &&
                                        (n->Signature == kSigGraphic || n->Signature == kSigImageHeader ||
                                         n->Signature == kSigImageSegment);
       n = n->Next) {
    const uint32_t even = PaddedRecordLength(n->Length);
    // The block holds kInstanceFillLimit bytes, so a larger record could not fit even after a
    // flush.
    if (even > kInstanceFillLimit) {
      status = kRTBadArgument;
      break;
    }
    // The full block becomes one item and filling restarts at 0. A large picture thus spans
    // several items of the same name, with no record split between two.
    if (used + even > kInstanceFillLimit) {
      status = plat::ItemAppend(note, 0, kImageDataItem, plat::kTypeRichText, block, used);
      used = 0;
      if (status != 0) break;
    }
    std::memcpy(block + used, n->Data, n->Length);
    // Clears the display size and the resize mark in the copy only; the caller's record keeps its
    // own. With the mark at 0, GetGraphicSize passes over these fields and takes the size from the
    // image header.
    if (n->Signature == kSigGraphic && n->Length >= kGraphicRecordSize) {
      plat::PutU16(block + used + kGraphicDestWidth, 0);
      plat::PutU16(block + used + kGraphicDestHeight, 0);
      plat::PutU16(block + used + kGraphicResize, 0);
    }
    // An odd record is padded with a zero: one of 7 bytes takes 8, and byte 7 is cleared because
    // the block is reused and may hold old data.
    if (n->Length & 1u) block[used + n->Length] = 0;
    used += even;
  }
  // Writes the records still in the block; after a failure nothing more is appended, but the block
  // is still released.
  if (status == 0 && used > 0) status = plat::ItemAppend(note, 0, kImageDataItem, plat::kTypeRichText, block, used);
  plat::MemUnlock(plat::MemFamily::Block, handle);
  plat::MemFree(plat::MemFamily::Block, handle);
  if (status == 0) status = plat::NoteSetClass(note, kImageResourceClass);
  if (status == 0) status = plat::NoteUpdate(note, 0);
  plat::NoteClose(note);
  // The engine's design refresh, through its hook; its status is not used.
  if (status == 0) CallRefreshDesignCollection(database);
  return status;
}

RTStatus WriteBytesToFile(const char* path, const void* bytes, uint16_t length) {
  return WriteOwnerFile(path, bytes, length);
}
