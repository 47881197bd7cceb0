// HTML and MIME import into an item: the item's value is replaced by the rich text that the HTML
// import makes of HTML already in the note, either another item's HTML styled by a CSS file resource
// of the database, or the HTML part of the item's own native MIME value with its pictures.
//
// Both make the rich text under a working name; the item's value gives way only to a complete
// conversion, so that a note saved after a failed one still holds what it held before.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "builders/richtextcopy.h"
#include "htmlimport/htmlimport.h"
#include "htmlimport/walk.h"
#include "mime/mimereader.h"
#include "objects/itemimport.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/altercontext.h"
#include "store/attach.h"
#include "store/fonttable.h"
#include "store/hostapi.h"
#include "store/itemutil.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "store/librarylock.h"

namespace {

constexpr const char kDefaultCSSResource[] = "fck_editorarea.css";
constexpr const char kFileDataItem[] = "$FileData";
constexpr const char kPrefixKey[] = "LocalResourcePrefix=";
// The item in which an import makes its rich text before that takes the item's place.
constexpr const char kWorkingItem[] = "$TavloImport";
// Room for a file resource's name read from the options.
constexpr size_t kResourceNameSize = 257;

struct HeapText {
  void operator()(char* text) const { plat::HeapFree(text); }
};
using OwnedText = std::unique_ptr<char, HeapText>;

void Trace(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

size_t BoundedLength(const char* text, size_t limit) { return text != nullptr ? strnlen(text, limit) : 0; }

// The outcome an import left in the chunk: 0 (also "nothing to save"), 1299 when it reached a part
// that is not available, else the chunk's error number, else its status.
RTStatus ChunkOutcome(const TavloRTChunk* chunk) {
  if (chunk->Status == kRTNotAvailable) return kRTNotAvailable;
  if (chunk->ErrorNumber != 0) return chunk->ErrorNumber;
  if (chunk->Status == kRTNothingToSave) return kRTOk;
  return chunk->Status;
}

// Why a received message was not converted goes to the log: the caller's status alone does not say
// which step failed.
void LogFailedStep(const TavloRTItem* item, const char* step, RTStatus status, uint16_t errorNumber) {
  ServerLog("Tavlo: the received message in item %s was not converted: %s failed (status %u, error %u)", kRTOk,
            item->ItemName != nullptr ? item->ItemName : "", step, static_cast<unsigned>(status),
            static_cast<unsigned>(errorNumber));
}

// The session's output blocks that a MIME conversion takes for one call: the first block of the
// session's list keeps the parse for the conversion that AppendHTML runs (the import looks there);
// the blocks this call appended are released again, and only those.
class CachedBlocks {
 public:
  explicit CachedBlocks(LSXLsiSession* session) : session_(session) {}
  CachedBlocks(const CachedBlocks&) = delete;
  CachedBlocks& operator=(const CachedBlocks&) = delete;
  ~CachedBlocks() {
    ReleaseKept();
    if (session_->State == nullptr) return;
    for (CachedBlock_Info*& mine : blocks_) {
      for (CachedBlock_Info** at = &session_->State->CachedBlockList; *at != nullptr; at = &(*at)->Next) {
        if (*at == mine) {
          *at = mine->Next;
          plat::HeapFree(mine->Data);
          delete mine;
          break;
        }
      }
      mine = nullptr;
    }
  }

  // Two blocks, each beginning with the session; false when either cannot be had.
  bool Create() {
    for (CachedBlock_Info*& block : blocks_) {
      block = session_->CreateCachedStuff();
      if (block == nullptr || block->Data == nullptr) return false;
      std::memcpy(block->Data, &session_, sizeof session_);
    }
    return true;
  }

  // A zero-filled import context kept where the text import's conversion finds it; null without
  // memory.
  HTMLImport_Info* Keep() {
    ReleaseKept();
    auto* import = static_cast<HTMLImport_Info*>(plat::HeapAllocate(sizeof(HTMLImport_Info)));
    if (import == nullptr) return nullptr;
    std::memset(static_cast<void*>(import), 0, sizeof *import);
    session_->State->CachedBlockList->KeptImport = import;
    return import;
  }

  // A parse the conversion did not take is freed with what it holds.
  void ReleaseKept() {
    if (session_->State == nullptr || session_->State->CachedBlockList == nullptr) return;
    HTMLImport_Info*& kept = session_->State->CachedBlockList->KeptImport;
    if (kept == nullptr) return;
    ReleaseImportContents(kept);
    plat::HeapFree(kept);
    kept = nullptr;
  }

 private:
  LSXLsiSession* session_;
  CachedBlock_Info* blocks_[2] = {};
};

struct ImageListFree {
  void operator()(MimeImageList_Info* list) const { FreeMimeImageList(list); }
};
using OwnedImageList = std::unique_ptr<MimeImageList_Info, ImageListFree>;

// Items a conversion works with for one call; deleted with it (they borrow the note and close
// nothing).
struct ItemDeleter {
  void operator()(TavloRTItem* item) const { delete item; }
};
using OwnedItem = std::unique_ptr<TavloRTItem, ItemDeleter>;

// The item's rich text is made under a working name and takes the item's place only once it is
// complete: a conversion that fails leaves the item as it was.
class WorkingName {
 public:
  explicit WorkingName(TavloRTItem* item) : item_(item) {}
  WorkingName(const WorkingName&) = delete;
  WorkingName& operator=(const WorkingName&) = delete;
  ~WorkingName() {
    if (real_ != nullptr) Finish(kRTNoMemory);
  }

  // The item goes by the working name from now on; false without memory.
  bool Begin() {
    char* working = CopyText(kWorkingItem);
    if (working == nullptr) return false;
    real_ = item_->ItemName;
    item_->ItemName = working;
    return true;
  }

  // The item gets its name back; after a conversion that answered 0 the working item's value
  // becomes the item's. The working item goes in any case. The status, or the failing status of the
  // move.
  RTStatus Finish(RTStatus status) {
    RTItemState* state = item_->State;
    if (status == kRTOk && state->CachedRecords != nullptr) status = item_->Commit();
    // Records loaded under the working name are not the item's.
    FreeListAndHead(item_->Session, state->CachedRecords);
    FreeListAndHead(item_->Session, state->OutputList);
    FreeText(item_->ItemName);
    item_->ItemName = real_;
    real_ = nullptr;
    if (status == kRTOk) {
      SavedInstances converted;
      status = converted.Take(item_->NoteHandle, kWorkingItem);
      if (status == kRTOk) status = converted.PutBack(item_->NoteHandle, item_->ItemName);
    }
    plat::ItemDelete(item_->NoteHandle, kWorkingItem);
    return status;
  }

 private:
  TavloRTItem* item_;
  char* real_ = nullptr;
};

// The walks of a conversion keep the item's records in memory (the item's CacheRecords) for as long
// as it runs.
class KeptRecords {
 public:
  explicit KeptRecords(TavloRTItem* item) : item_(item), was_(item->CacheRecords) { item->CacheRecords = 1; }
  KeptRecords(const KeptRecords&) = delete;
  KeptRecords& operator=(const KeptRecords&) = delete;
  ~KeptRecords() { item_->CacheRecords = was_; }

 private:
  TavloRTItem* item_;
  uint16_t was_;
};

// The attachments a conversion adds to the note: taken out again when the conversion fails, so that
// the note holds what it held before.
class AddedAttachments {
 public:
  explicit AddedAttachments(plat::NoteHandle note) : note_(note) {}
  AddedAttachments(const AddedAttachments&) = delete;
  AddedAttachments& operator=(const AddedAttachments&) = delete;
  ~AddedAttachments() {
    if (!kept_) Remove();
  }

  // Notes the attachments the note has now. 0 or the failing status.
  RTStatus Before() {
    std::vector<std::string> names;
    const RTStatus st = ListAttachmentNamesLower(note_, &names);
    before_.insert(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    return st;
  }
  void Keep() { kept_ = true; }

 private:
  void Remove() {
    std::vector<std::string> now;
    if (ListAttachmentNamesLower(note_, &now) != kRTOk) return;
    for (const std::string& name : now)
      if (before_.count(name) == 0) DeleteAttachmentByName(note_, name.c_str());
  }

  plat::NoteHandle note_;
  std::unordered_set<std::string> before_;  // lower case
  bool kept_ = false;
};

}  // namespace

char* ReadImportStyleSheet(TavloRTItem* item, const char* options, uint32_t* length) {
  *length = 0;
  if (item == nullptr || item->Session == nullptr) return nullptr;
  char name[kResourceNameSize] = {};
  if (GetOptionValue(options, "UseCSSFile=", name) == 0) std::snprintf(name, sizeof name, "%s", kDefaultCSSResource);
  if (name[0] == '\0') return nullptr;
  OwnedItem resource(new (std::nothrow) TavloRTItem(item->Session));
  if (resource == nullptr || resource->State == nullptr) return nullptr;
  if (resource->ConnectFileResource(item->Server, item->DatabasePath, name, nullptr) != kRTOk ||
      resource->NoteHandle == 0)
    return nullptr;
  char* text = nullptr;
  uint32_t collected = 0;
  if (CollectItemText(resource->NoteHandle, kFileDataItem, &text, &collected, false, true) != kRTOk) {
    plat::HeapFree(text);
    return nullptr;
  }
  if (text == nullptr) return nullptr;
  for (uint32_t i = 0; i < collected; ++i)
    if (text[i] == '\0' || text[i] == '\r' || text[i] == '\n' || text[i] == '\t') text[i] = ' ';
  *length = collected;
  return text;
}

// A prefix holding every quote is left out: it could not be read back whole, and what followed its
// first quote would pass as keys of their own.
std::string PrefixedImportOptions(const char* options, uint16_t optionsLength, const char* prefix,
                              uint16_t prefixLength) {
  const std::string value(prefix != nullptr ? prefix : "", BoundedLength(prefix, prefixLength));
  std::string out;
  if (options != nullptr) {
    const size_t kept = optionsLength != 0 ? BoundedLength(options, optionsLength) : std::strlen(options);
    out.assign(options, kept);
  }
  const char quote = ChoosePropertyQuote(value.c_str());
  if (quote == 0) return out;
  if (options != nullptr) out += ' ';
  out += kPrefixKey;
  out += quote;
  out += value;
  out += quote;
  return out;
}

// ---------------------------------------------------------------------------------------------
// HTML of another item

RTStatus TavloRTItem::ConvertFromHTMLBackend(uint32_t /*note*/, const char* sourceItem, const char* options,
                                             uint16_t optionsLength, const char* prefix, uint16_t prefixLength) try {
  const LibraryGuard guard;
  if (State == nullptr || Session == nullptr) return kRTNoMemory;
  EngineTraceLevel = static_cast<int>(plat::SettingNumber("QuorEditDebug"));

  uint32_t cssLength = 0;
  OwnedText css(ReadImportStyleSheet(this, options, &cssLength));
  delete DefaultChunk;

  OwnedItem source(new (std::nothrow) TavloRTItem(Session));
  OwnedItem self(new (std::nothrow) TavloRTItem(Session));
  if (source == nullptr || source->State == nullptr || self == nullptr || self->State == nullptr)
    return kRTErrorNumberSet;
  Trace("Debug CvtFromHtmlBckEnd: #1 Before ConnebdBackends");
  if (sourceItem == nullptr || sourceItem[0] == '\0' || source->ConnectBackendInternal(this, sourceItem) != kRTOk ||
      self->ConnectBackendInternal(this, ItemName) != kRTOk)
    return kRTErrorNumberSet;
  Trace("Debug CvtFromHtmlBckEnd: #2 Before StoreItemsAndRecords");
  // The lists name the names of the items they were loaded from: they go before those items do.
  struct ListsRelease {
    TavloRTItem* Item;
    ~ListsRelease() {
      FreeListAndHead(Item->Session, Item->State->ImportList1);
      FreeListAndHead(Item->Session, Item->State->ImportList2);
    }
  } lists{this};
  FreeListAndHead(Session, State->ImportList1);
  FreeListAndHead(Session, State->ImportList2);
  RTStatus loaded = kRTOk;
  State->ImportList1 = LoadCDRecordList(source.get(), 0, nullptr, 0, 0, 0, nullptr, &loaded);
  if (State->ImportList1 == nullptr || loaded != kRTOk) return kRTErrorNumberSet;
  State->ImportList2 = LoadCDRecordList(self.get(), 0, nullptr, 0, 0, 0, nullptr, &loaded);
  if (State->ImportList2 == nullptr || loaded != kRTOk) return kRTErrorNumberSet;
  Trace("Debug CvtFromHtmlBckEnd: #3 After StoreItemsandRecords");

  const uint16_t wasModified = Modified;
  WorkingName working(this);
  if (!working.Begin()) return kRTNoMemory;
  Trace("Debug CvtFromHtmlBckEnd: #4 Before CreateBlankRichTextItem");
  RTStatus status = CreateBlankRichTextItem();
  Trace("Debug CvtFromHtmlBckEnd: #5 After CreateBlankRichTextItem");
  if (status == kRTOk && IsConnected != 1) ConnectFontTable();
  TavloRTChunk* chunk = status == kRTOk ? AttachDefaultChunk(this) : nullptr;
  if (status == kRTOk && (chunk == nullptr || chunk->Item != this || chunk->State == nullptr)) status = kRTNoMemory;
  if (status == kRTOk) {
    chunk->ErrorNumber = 0;
    const std::string withPrefix =
        prefixLength != 0 ? PrefixedImportOptions(options, optionsLength, prefix, prefixLength) : std::string();
    const char* importOptions = prefixLength != 0 ? withPrefix.c_str() : (options != nullptr ? options : "");
    Trace("Debug CvtFromHtmlBckEnd: #6 Before AppendHTML(BodyContext)");
    plat::HeapFree(chunk->State->StyleSheetText);
    chunk->State->StyleSheetText = css.release();
    chunk->State->StyleSheetLength = cssLength;
    chunk->AppendHTML("BodyContext", nullptr, importOptions);
    plat::HeapFree(chunk->State->StyleSheetText);
    chunk->State->StyleSheetText = nullptr;
    chunk->State->StyleSheetLength = 0;
    status = ChunkOutcome(chunk);
  }
  Trace("Debug CvtFromHtmlBckEnd: #7 Before ReleaseItems");
  status = working.Finish(status);
  if (status != kRTOk) Modified = wasModified;
  return status;
} catch (...) {
  // An import that throws (memory running out) answers the no-memory status; the item keeps its value.
  const LibraryGuard guard;
  LogStoppedEntry("ConvertFromHTMLBackend");
  return kRTNoMemory;
}

// ---------------------------------------------------------------------------------------------
// The HTML part of a received message

RTStatus TavloRTItem::ConvertFromMIMEBackend(uint32_t /*note*/, const char* mimeItem, const char* options,
                                             uint16_t /*unused1*/, const char* /*unusedText*/, uint16_t /*unused2*/) try {
  const LibraryGuard guard;
  if (State == nullptr || Session == nullptr || Session->State == nullptr) return kRTNoMemory;
  if (NoteHandle == 0 || mimeItem == nullptr || mimeItem[0] == '\0' || ItemName == nullptr) return kRTBadArgument;
  EngineTraceLevel = static_cast<int>(plat::SettingNumber("QuorEditDebug"));
  // The message's lines, of its text and of its files together, counted past the first of each kind.
  const ImportWarningScope warnings;
  delete DefaultChunk;
  State->ReplacedByMime = 0;

  InboundCharsetOptions[0] = '\0';
  if (!plat::ItemIsPresent(NoteHandle, mimeItem)) return kRTOk;
  // The message is read once for the body, the pictures and the attachments.
  InboundMessage_Info message;
  if (const RTStatus st = ReadInboundMessage(NoteHandle, mimeItem, false, &message); st != kRTOk) {
    LogFailedStep(this, "the reading of the message", st, 0);
    return st;
  }
  char* read = nullptr;
  uint32_t length = 0;
  // Whether the text loads pictures from outside the message is the parse's question below: the
  // text is read once.
  RTStatus status = ReadMimeHtmlBody(NoteHandle, &message, &read, &length, OutsidePictureCheck::ByCaller);
  OwnedText text(read);
  if (status != kRTOk) {
    // A message without an HTML part (546) is no failure of the conversion: the caller hears why.
    if (status != kRTNotFound) LogFailedStep(this, "the reading of its HTML part", status, 0);
    return status;
  }
  if (text == nullptr) return kRTOk;
  // The reader leaves a zero byte after the text; the text only shrinks here, so there is room for it.
  length = MimeHtmlLineEnds(text.get(), length);
  text.get()[length] = '\0';
  const std::string importOptions = options != nullptr && options[0] != '\0' ? options : InboundCharsetOptions;

  CachedBlocks blocks(Session);
  if (!blocks.Create()) return kRTNoMemory;

  // The text decides first, then the pictures: a message that cannot be rendered leaves the note as
  // it is.
  if (length > 0) {
    HTMLImport_Info* kept = blocks.Keep();
    std::unique_ptr<AlterContext_Info> walk(new (std::nothrow) AlterContext_Info{});
    if (kept == nullptr || walk == nullptr) return kRTNoMemory;
    walk->session = Session;
    walk->writer.Session = Session;
    walk->ImportReceivedMail = 1;
    walk->ImportRefusedPicture = NoteAllowsOutsidePictures(NoteHandle) ? nullptr : &message.OutsidePicture;
    status = ImportHTMLText(text.get(), length, importOptions.c_str(), walk.get(), kept, ImportMode::ParseOnly);
    if (status == kMimeExternalImageRefused) {
      // The caller learns why from the error number: the message loads pictures from outside itself;
      // the log names the first.
      ServerLog("Tavlo: the received message in item %s loads the picture %s from outside it",
                kRTOk, ItemName, DescribeOutsidePicture(message.OutsidePicture).c_str());
      ErrorNumber = kMimeExternalImageRefused;
      return kRTErrorNumberSet;
    }
    if (status != kRTOk) {
      LogFailedStep(this, "the parse of its HTML part", status, 0);
      IsConnected = 0;
      return status;
    }
  }

  RTStatus imageStatus = kRTOk;
  OwnedImageList images(ReadMimeImages(NoteHandle, message, nullptr, &imageStatus, Session));
  if (imageStatus == kRTRenderingSkipped) {
    IsConnected = 0;
    return kRTRenderingSkipped;
  }
  if (images == nullptr || imageStatus == kRTNoMemory) return kRTNoMemory;

  AddedAttachments attachments(NoteHandle);
  if (const RTStatus st = attachments.Before(); st != kRTOk) return st;
  std::vector<std::string> attached;

  // The message's parts give way only to a complete conversion.
  const uint16_t wasModified = Modified;
  WorkingName working(this);
  if (!working.Begin()) return kRTNoMemory;
  // The conversion's walks hand their records on in memory; the item is written once, when the
  // working name gives way.
  const KeptRecords inMemory(this);
  status = CreateBlankRichTextItem();
  IsConnected = 1;
  if (status == kRTOk) status = InitialFontTable(this);
  TavloRTChunk* chunk = status == kRTOk ? AttachDefaultChunk(this) : nullptr;
  if (status == kRTOk && (chunk == nullptr || chunk->Item != this || chunk->State == nullptr)) status = kRTNoMemory;
  const char* step = "the blank item for its rich text";
  uint16_t errorNumber = 0;
  if (status == kRTOk && length > 0) {
    step = "the import of its HTML part";
    // The message's files are attached after the import and keep their names: a picture the import
    // stores takes none of them.
    const std::vector<std::string> files = MessageFileNames(message);
    chunk->State->MimeImages = images->FirstImage;
    chunk->State->ReceivedMail = 1;
    chunk->State->MessageFileNames = files.data();
    chunk->State->MessageFileNameCount = files.size();
    chunk->AppendHTML("IN", text.get(), options != nullptr ? options : "");
    chunk->State->MessageFileNames = nullptr;
    chunk->State->MessageFileNameCount = 0;
    chunk->State->ReceivedMail = 0;
    chunk->State->MimeImages = nullptr;
    status = ChunkOutcome(chunk);
    errorNumber = chunk->ErrorNumber;
  }
  // Every part that is not the text or a picture it showed is a file of the note: the import has
  // said which pictures it showed.
  if (status == kRTOk) {
    step = "the storing of its attachments";
    status = ImportMimeAttachments(NoteHandle, message, images.get(), &attached);
  }
  // The message's attachments stay where a reader finds them: a hotspot for each at the end, all in
  // one walk.
  if (status == kRTOk && !attached.empty()) {
    step = "the hotspots of its attachments";
    std::vector<const char*> names;
    names.reserve(attached.size());
    for (const std::string& name : attached) names.push_back(name.c_str());
    // The chunk lends the names for this one call, whichever way it ends.
    struct Lent {
      RTChunkState* State;
      ~Lent() {
        State->ReceivedAttachments = nullptr;
        State->ReceivedAttachmentCount = 0;
      }
    } lent{chunk->State};
    chunk->State->ReceivedAttachments = names.data();
    chunk->State->ReceivedAttachmentCount = names.size();
    chunk->AppendFileAttachment(names.front(), names.front(), 0, "AlreadyAttached=Yes");
    status = ChunkOutcome(chunk);
    errorNumber = chunk->ErrorNumber;
  }
  if (status == kRTOk) step = "the saving of its rich text";
  const RTStatus converted = status;
  status = working.Finish(status);
  if (status != kRTOk) {
    LogFailedStep(this, step, status, converted != kRTOk ? errorNumber : 0);
    delete DefaultChunk;
    IsConnected = 0;
    Modified = wasModified;
    return status;
  }
  attachments.Keep();
  Modified = 1;
  return kRTOk;
} catch (...) {
  // An import that throws (memory running out) answers the no-memory status; the item keeps its value.
  const LibraryGuard guard;
  LogStoppedEntry("ConvertFromMIMEBackend");
  return kRTNoMemory;
}

RTStatus TavloRTItem::ConvertFromHTML(const char* /*text1*/, const char* /*text2*/, uint16_t /*number1*/,
                                      const char* /*text3*/, const char* /*text4*/, uint16_t /*number2*/) {
  const LibraryGuard guard;
  return kRTOk;
}
