// Design elements and blank items.
#include "store/designelements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/ods.h"
#include "platform/timedate.h"
#include "store/dbaccess.h"
#include "store/pabdef.h"
#include "store/recordlist.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "store/librarylock.h"

// FindDesignKind hands out pointers into this table, so its rows must stay in place for the whole
// run. The "*" of the shared field is compared literally in CreateDesignNote, and the flags of the
// file resource row are the fallback of DesignFlagsOf.
const DesignKind_Info kDesignKinds[kDesignKindCount] = {
    {"Form", DesignKind::Form, "-U-W", "$Body", ""},
    {"Page", DesignKind::Page, "(+-*W", "$Body", "C34WQ"},
    {"Subform", DesignKind::Subform, "+U", "$Body", "CUA3"},
    {"Shared Field", DesignKind::SharedField, "*", "$Body", ""},
    {"Image Resource", DesignKind::ImageResource, "+i", "$ImageData", "34CiQ"},
    {"File Resource", DesignKind::FileResource, "(+g=-/*", "$FileData", "345CgQ"},
};

namespace {

// The kOds values are record types handed to plat::OdsLength, which gives the stored size of each
// record's fixed part; the signatures written into the records are separate constants.
constexpr uint16_t kOdsDocument = 114;
constexpr uint16_t kOdsPABReference = 111;
constexpr uint16_t kOdsFileHeader = 835;
constexpr uint16_t kOdsFileSegment = 836;
constexpr uint16_t kBlockType = 0x8000;
// A rich-text value begins with a two-byte data-type word. ItemAppendBlock is given that word as
// part of the block, while ItemAppend takes the type as an argument and the data without it.
constexpr uint16_t kDataTypeSize = 2;

// The part of a name after its last '/' (else its last '\'), or the whole name.
const char* LastNamePart(const char* name) {
  // A backslash counts when the name has no '/': "img\logo.gif" gives "logo.gif", but "x/y\z"
  // gives "y\z". A name that ends in its separator gives an empty part.
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) slash = std::strrchr(name, '\\');
  return slash != nullptr ? slash + 1 : name;
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  // The length test comes first because the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= end.size() && plat::EqualNoCase(text.substr(text.size() - end.size()), end);
}

// Puts a whole rich-text value (data-type word first) under the item's name: the new value is
// appended from a memory block first, and only then are the former instances deleted, so that a
// failing append leaves the item as it was.
RTStatus ReplaceRichTextValue(uint32_t note, const char* itemName, const std::vector<uint8_t>& value) {
  // The positions are collected before the append, because the new value has the same item name
  // and a later walk would find it too and delete it.
  std::vector<plat::BlockId> old;
  plat::ItemInfo info{};
  plat::Status status = plat::ItemInfoFirst(note, itemName, &info);
  for (; status == plat::kOK; status = plat::ItemInfoNext(note, info.Item, itemName, &info)) old.push_back(info.Item);
  // Running out of instances is the normal end of the walk, also when the item did not exist at
  // all. Another status means the list may be incomplete, so nothing is changed.
  if (status != plat::kErrNoSuchItem) return status;

  plat::MemHandle block = 0;
  if (plat::MemAllocate(plat::MemFamily::Block, kBlockType, static_cast<uint32_t>(value.size()), &block) != plat::kOK)
    return kRTNoMemory;
  void* data = plat::MemLock(plat::MemFamily::Block, block);
  if (data == nullptr) {
    plat::MemFree(plat::MemFamily::Block, block);
    return kRTNoMemory;
  }
  std::memcpy(data, value.data(), value.size());
  plat::MemUnlock(plat::MemFamily::Block, block);
  plat::BlockId added{};
  status = plat::ItemAppendBlock(note, 0, itemName, block, static_cast<uint32_t>(value.size()), &added);
  if (status != plat::kOK) {
    // The block is freed here when the append fails. After a successful append it is part of the
    // item and must not be freed by this function.
    plat::MemFree(plat::MemFamily::Block, block);
    return status;
  }
  // A former instance that cannot be deleted would stay beside the new value: the new one goes
  // again and the failure is the caller's.
  for (const plat::BlockId& position : old) {
    status = plat::ItemDeleteAt(note, position);
    if (status != plat::kOK) {
      plat::ItemDeleteAt(note, added);
      return status;
    }
  }
  // The change is made in the open note; saving it is left to the caller.
  return kRTOk;
}

void ShowUnlessSuppressed(const char* text) {
  if (SuppressMessagesFlag == 0) ShowHostMessage(text);
}

// The items of a new design note of the kind.
RTStatus WriteCreationItems(uint32_t note, const DesignKind_Info& kind, const char* name) {
  // Each later write runs when the status is still good, so the first failure skips the rest and
  // is the one returned.
  plat::Status st = plat::ItemSetText(note, plat::kTitleItemName, name);
  const bool resource = kind.Kind == DesignKind::ImageResource || kind.Kind == DesignKind::FileResource;
  if (st == plat::kOK && !resource) {
    // The buffer holds the data-type word and one document record. The six words fill bytes 2 to
    // 13 after the two signature and length bytes, so the record must be at least 14 bytes long;
    // anything beyond stays zero.
    std::vector<uint8_t> info(kDataTypeSize + plat::OdsLength(kOdsDocument), 0);
    plat::PutU16(info.data(), plat::kTypeRichText);
    uint8_t* record = info.data() + kDataTypeSize;
    record[0] = static_cast<uint8_t>(kSigDocument);
    record[1] = static_cast<uint8_t>(plat::OdsLength(kOdsDocument));
    const uint16_t words[] = {1, 0x80, 0, 0, 0, 1};
    for (size_t i = 0; i < std::size(words); ++i) plat::PutU16(record + 2 + 2 * i, words[i]);
    // Starts after the data-type word, since the type is passed separately.
    st = plat::ItemAppend(note, 0, "$Info", plat::kTypeRichText, info.data() + kDataTypeSize,
                          static_cast<uint32_t>(info.size() - kDataTypeSize));
  }
  if (st == plat::kOK) st = plat::ItemSetText(note, "$DesignerVersion", "5");
  if (st == plat::kOK) st = plat::ItemSetText(note, plat::kFlagsItemName, DesignFlagsOf(kind, name));
  if (st == plat::kOK && kind.Kind == DesignKind::FileResource) st = plat::ItemSetText(note, "$FlagsExt", "D");
  const char* last = LastNamePart(name);
  if (st == plat::kOK && kind.Kind == DesignKind::ImageResource) {
    st = plat::ItemSetText(note, "$ImageNames", last);
    if (st == plat::kOK) st = plat::ItemSetNumber(note, "$ImagesWide", 1);
    if (st == plat::kOK) st = plat::ItemSetNumber(note, "$ImagesHigh", 1);
    if (st == plat::kOK) st = plat::ItemSetNumber(note, "$ImagesColorize", 0);
  }
  if (st == plat::kOK && kind.Kind == DesignKind::FileResource) {
    st = plat::ItemSetText(note, "$FileNames", last);
    // Must follow the general "5" above, so that a file resource ends up with "6".
    if (st == plat::kOK) st = plat::ItemSetText(note, "$DesignerVersion", "6");
    const char* mime = nullptr;
    // The name's ending decides, in any case: "Help.HTML" gives "text/html". Names with other
    // endings get no "$MimeType".
    if (EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html"))
      mime = "text/html";
    else if (EndsWithNoCase(name, ".txt"))
      mime = "text/plain";
    if (st == plat::kOK && mime != nullptr) st = plat::ItemSetText(note, "$MimeType", mime);
    if (st == plat::kOK) st = plat::ItemSetTime(note, "$FileModDT", plat::Now());
  }
  if (st == plat::kOK)
    st = plat::NoteSetClass(note, kind.Kind == DesignKind::SharedField ? plat::kNoteClassField : plat::kNoteClassForm);
  return st;
}

}  // namespace

const DesignKind_Info* FindDesignKind(const char* name) {
  if (name == nullptr) return nullptr;
  for (const DesignKind_Info& kind : kDesignKinds)
    if (plat::EqualNoCase(name, kind.Name)) return &kind;
  return nullptr;
}

const char* DesignFlagsOf(const DesignKind_Info& kind, const char* name) {
  // The name matters for file resources alone; the other kinds, and a null name, take the flags of
  // their row.
  if (kind.Kind != DesignKind::FileResource || name == nullptr) return kind.Flags;
  if (EndsWithNoCase(name, ".css")) return "D34C=Q";
  // Both endings are tested because "page.html" does not end in ".htm".
  if (EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html")) return "345Cg>Q";
  return kind.Flags;
}

// Looks the note up first and then takes one of four ways: create it, return the look-up's
// failure, leave the existing note alone, or empty its body. The first and the last meet at one
// save and one clean-up at the end.
RTStatus CreateDesignNote(LSXLsiSession* session, const DesignNoteArgs& args) {
  if (session == nullptr || args.Kind == nullptr || args.Name == nullptr || args.Name[0] == '\0')
    return kRTBadArgument;
  // Both results are cleared before the database is opened, so they are defined on the later
  // returns; after refused arguments they are untouched.
  if (args.Created != nullptr) *args.Created = 0;
  if (args.Found != nullptr) *args.Found = false;
  const DesignKind_Info& kind = *args.Kind;
  const char* server = args.Server != nullptr ? args.Server : "";
  const char* database = args.Database != nullptr ? args.Database : "";
  plat::DbHandle db = 0;
  const RTStatus opened = OpenDatabaseByName(session, server, database, &db);
  if (opened != kRTOk) {
    // Replaces the status text that OpenDatabaseByName left in the same buffer.
    std::snprintf(session->MessageBuffer, sizeof session->MessageBuffer,
                  "ORVEL: Database '%s' on server '%s' could not be accessed.", database, server);
    ShowUnlessSuppressed(session->MessageBuffer);
    return opened;
  }

  const bool shared = std::strcmp(kind.Pattern, "*") == 0;
  plat::NoteId id = 0;
  const plat::Status found = plat::DesignFindByName(db, args.Name, shared ? plat::kNoteClassField : plat::kNoteClassForm,
                                                    kind.Pattern, &id);
  plat::NoteHandle note = 0;
  RTStatus status = kRTOk;
  if (found == plat::kOK && args.Found != nullptr) *args.Found = true;
  if (found == plat::kErrNotFound) {
    status = plat::NoteCreate(db, &note);
    if (status == kRTOk) status = WriteCreationItems(note, kind, args.Name);
  } else if (found != plat::kOK) {
    // No note is open here, and the bad status keeps the save below from running.
    status = found;
  } else if (!args.Overwrite) {
    std::snprintf(session->MessageBuffer, sizeof session->MessageBuffer, "ORVEL: %s '%s' already exists.", kind.Name,
                  args.Name);
    ShowUnlessSuppressed(session->MessageBuffer);
    plat::DbClose(db);
    // An existing note is not an error: the caller tells the case by Found being true and Created
    // being 0.
    return kRTOk;
  } else if (args.KeepBody) {
    plat::DbClose(db);
    return kRTOk;
  } else {
    status = plat::NoteOpen(db, id, 0, &note);
    if (status == kRTOk) {
      const plat::Status deleted = plat::ItemDelete(note, kind.BodyItem);
      // A note without a body item is already in the wanted state, so a missing item is no
      // failure.
      if (deleted != plat::kOK && deleted != plat::kErrNoSuchItem) status = deleted;
    }
  }
  // After a failed step the note is closed without being saved, so half-written items do not reach
  // the database.
  if (status == kRTOk) status = plat::NoteUpdate(note, 0);
  if (args.Created != nullptr) {
    plat::NoteId created = 0;
    // The id is read after the save and before the note is closed. If it cannot be read, the
    // caller gets 0 although the note was saved.
    if (status == kRTOk && found == plat::kErrNotFound && plat::NoteGetId(note, &created) != plat::kOK) created = 0;
    *args.Created = created;
  }
  CloseNoteAndDatabase(db, note);
  return status;
}

// Builds the whole value in one buffer: data-type word, paragraph definition, a reference to that
// definition and a text run without text. ReplaceRichTextValue then swaps it in for the item's
// former instances.
RTStatus TavloRTItem::CreateBlankRichTextItem() {
  const LibraryGuard guard;
  if (NoteHandle == 0 || ItemName == nullptr || ItemName[0] == '\0') return kRTBadArgument;
  _CDPABDEFEXT pab;
  pab.Length = kPABDefinitionExtSize;
  // The reference record below names the same number 1; the two must change together.
  pab.PABID = 1;
  pab.LeftMargin = 1440;
  pab.FirstLineLeftMargin = 1440;
  pab.Tab[0] = 720;
  pab.Flags = kPABTouched;
  pab.Flags2 = 0x0494;
  pab.LeftMarginOffset = 1440;
  pab.FirstLineLeftMarginOffset = 1440;
  pab.RightMarginPercent = 100;

  const uint16_t referenceSize = plat::OdsLength(kOdsPABReference);
  std::vector<uint8_t> value(kDataTypeSize + kPABDefinitionExtSize + referenceSize + kTextRunFixedSize, 0);
  uint8_t* at = value.data();
  plat::PutU16(at, plat::kTypeRichText);
  at += kDataTypeSize;
  if (const RTStatus st = WritePABDefinition(pab, at, kPABDefinitionExtSize); st != kRTOk) return st;
  at += kPABDefinitionExtSize;
  at[0] = static_cast<uint8_t>(kSigPABReference);
  at[1] = static_cast<uint8_t>(referenceSize);
  plat::PutU16(at + 2, 1);
  at += referenceSize;
  // The empty text run takes the item's template font; before any walk has set the template, the
  // item's default font.
  const uint8_t* font = State != nullptr ? State->TextTemplate : nullptr;
  plat::PutU16(at, kSigTextRun);
  // A length equal to the fixed part means that no text follows.
  plat::PutU16(at + 2, kTextRunFixedSize);
  // The template is used when it really starts with a text-run signature; its bytes 4 to 7 are the
  // font, in the order face, attributes, color and size used below.
  if (font != nullptr && plat::GetU16(font) == kSigTextRun) {
    std::memcpy(at + 4, font + 4, 4);
  } else {
    at[4] = DefaultFontFace;
    at[5] = DefaultFontAttributes;
    at[6] = DefaultFontColor;
    at[7] = DefaultFontSize;
  }
  return ReplaceRichTextValue(NoteHandle, ItemName, value);
}

// Reads the file into a value made of a header, the padded extension and a chain of segments, and
// replaces the item once all of it has been read.
RTStatus TavloRTItem::CreateFileResourceRichTextItem(const char* extension, const char* path) {
  const LibraryGuard guard;
  if (NoteHandle == 0 || ItemName == nullptr || ItemName[0] == '\0' || path == nullptr) return kRTBadArgument;
  if (extension == nullptr) extension = "";
  // Opened without waiting, and only a regular file is read: a FIFO or a device would hold the call
  // until another program wrote to it.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) return kRTFileOpenFailed;
  // The check is made on the open descriptor, so it concerns the very file that is read. After
  // fdopen succeeds, fclose also closes the descriptor; before that it must be closed by hand.
  std::FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    ::close(fd);
    return kRTFileOpenFailed;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return kRTFileOpenFailed;
  }
  const size_t extensionLength = std::strlen(extension);
  const uint16_t headerSize = plat::OdsLength(kOdsFileHeader);
  const uint16_t segmentHeader = plat::OdsLength(kOdsFileSegment);
  const uint32_t fileSize = static_cast<uint32_t>(size);
  // Rounds up: 25,000 bytes give (25,000 + 10,239) / 10,240 = 3 segments of 10,240, 10,240 and
  // 4,520 bytes. An empty file has none.
  const uint32_t segments = (fileSize + kFileSegmentData - 1) / kFileSegmentData;
  const size_t paddedExtension = extensionLength + (extensionLength & 1u);
  // Counts one pad byte for each segment, which is an upper limit: full segments are even, so at
  // most the last one is padded.
  const size_t total = kDataTypeSize + headerSize + paddedExtension + segments * segmentHeader + fileSize + segments;
  // Tests the measured size itself, not fileSize, which a huge file would have cut to 32 bits. Too
  // large a file is reported as kRTNoMemory.
  if (size > static_cast<long>(kMaxFileResourceSize) || total > kConversionBufferSize) {
    std::fclose(file);
    return kRTNoMemory;
  }

  std::vector<uint8_t> value(kDataTypeSize + headerSize + paddedExtension, 0);
  plat::PutU16(value.data(), plat::kTypeRichText);
  uint8_t* header = value.data() + kDataTypeSize;
  plat::PutU16(header, kSigFileHeader);
  // The record length covers the pad byte, the extension length does not: "gif" counts 3 there but
  // takes 4 bytes.
  plat::PutU32(header + 2, static_cast<uint32_t>(headerSize + paddedExtension));
  plat::PutU16(header + 6, static_cast<uint16_t>(extensionLength));
  plat::PutU32(header + 8, fileSize);
  plat::PutU32(header + 12, segments);
  std::memcpy(header + headerSize, extension, extensionLength);

  bool complete = true;
  // The extra byte is room for the padding of an odd segment.
  std::vector<uint8_t> segment(segmentHeader + kFileSegmentData + 1);
  for (uint32_t left = fileSize; left > 0;) {
    const uint32_t dataSize = left < kFileSegmentData ? left : kFileSegmentData;
    // An odd last part of 4,521 bytes is stored as 4,522; both numbers go into the segment header.
    const uint32_t padded = dataSize + (dataSize & 1u);
    // Clears what the previous segment left, so that the pad byte is zero.
    std::fill(segment.begin(), segment.end(), 0);
    plat::PutU16(segment.data(), kSigFileSegment);
    plat::PutU32(segment.data() + 2, segmentHeader + dataSize);
    plat::PutU16(segment.data() + 6, static_cast<uint16_t>(dataSize));
    plat::PutU16(segment.data() + 8, static_cast<uint16_t>(padded));
    // A file that gives fewer bytes than it measured would leave a header that lies about it.
    if (std::fread(segment.data() + segmentHeader, 1, dataSize, file) != dataSize) {
      complete = false;
      break;
    }
    value.insert(value.end(), segment.begin(), segment.begin() + segmentHeader + padded);
    left -= dataSize;
  }
  std::fclose(file);
  // Returns before the item is touched, so a short read keeps the former value.
  if (!complete) return kRTFileOpenFailed;
  if (const RTStatus st = ReplaceRichTextValue(NoteHandle, ItemName, value); st != kRTOk) return st;
  // Written after the body is in place, with the size of the file without padding.
  return plat::ItemSetNumber(NoteHandle, "$FileSize", fileSize);
}
