#include "mime/mimebuilder.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "images/images.h"
#include "mime/imageparts.h"
#include "mime/mimefile.h"
#include "mime/mimeheaders.h"
#include "mime/mimeparts.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/nocase.h"
#include "platform/bytes.h"
#include "platform/directory.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "store/partimages.h"
#include "store/propstr.h"
#include "store/signatures.h"
#include "store/librarylock.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeadersEnd = "\r\n\r\n";
constexpr const char kDefaultExportPath[] = "export.mht";
constexpr size_t kBoundaryTextSize = 128;  // a delimiter or closing line with its line ends
constexpr size_t kHeadTextSize = 256;      // a container head
constexpr size_t kOptionWordSize = 64;     // room for an option value that is compared with a word
constexpr size_t kPageTextSize = 24;
constexpr size_t kFileBufferSize = 64 * 1024;  // the export file's stream buffer
constexpr unsigned kBoundaryKeyAttempts = 4;  // boundary keys tried before a message is given up

// Record fields the pre-scan reads, in bytes from the start of the record, header included.
constexpr uint16_t kHotspotTypeFile = 4;
constexpr uint16_t kTabLabelIconFlag = 0x0002;
constexpr uint16_t kResourceNoteLink = 2;
constexpr uint16_t kResourceNamedElement = 3;
constexpr uint16_t kResourceClassSharedImage = 19;

constexpr const char* ContainerName(uint16_t container) {
  return container == kMimeMixed ? "mixed" : container == kMimeRelated ? "related" : "alternative";
}




bool IsSharedImageReference(const CDRecordNode* node) {
  uint16_t type = 0, cls = 0, name = 0, server = 0, file = 0;
  return MimeRecordField16(node, kResourceTypeAt, &type) && type == kResourceNamedElement &&
         MimeRecordField16(node, kResourceClassAt, &cls) && cls == kResourceClassSharedImage &&
         MimeRecordField16(node, kResourceNameLengthAt, &name) && name > 0 && MimeRecordField16(node, kResourceServerHintAt, &server) &&
         server == 0 && MimeRecordField16(node, kResourceFileHintAt, &file) && file == 0;
}


bool OptionIsYes(const char* options, const char* key) {
  char value[8];
  return GetYesNoOption(options, key, value, sizeof value, 0) == 1;
}

// The option's whole value equals the word without regard to case.
bool OptionEquals(const char* options, const char* key, const char* word) {
  char value[kOptionWordSize];
  if (!GetOptionValue(options, key, value, sizeof value)) return false;
  return plat::TextEqualNoCase(value, word);
}

std::string_view Formatted(char* out, size_t cap, int n) {
  if (n < 0 || static_cast<size_t>(n) >= cap) return {};
  return {out, static_cast<size_t>(n)};
}

// "--=_<kind> KEY_=" or, closing, "--=_<kind> KEY_=--", between lead and lineEnd.
std::string_view DelimiterLine(char* out, size_t cap, uint16_t container, const char* key, bool closing,
                               std::string_view lead, std::string_view lineEnd) {
  return Formatted(out, cap,
                   std::snprintf(out, cap, "%.*s--=_%s %.16s_=%s%.*s", static_cast<int>(lead.size()),
                                 lead.empty() ? "" : lead.data(), ContainerName(container), key != nullptr ? key : "",
                                 closing ? "--" : "", static_cast<int>(lineEnd.size()),
                                 lineEnd.empty() ? "" : lineEnd.data()));
}

// ---------------------------------------------------------------------------------------------
// Part output of the three forms

void AppendNotePart(MimeBodyParts_Info* parts, uint32_t flags, uint8_t partType, std::string_view boundary,
                    std::string_view headers, std::string_view body) {
  // A message that already failed is removed again: nothing more goes into the note.
  if (parts->LastStatus != kRTOk) return;
  if (parts->PartBuffer == nullptr || parts->Target == nullptr) {
    RecordMimeFailure(parts, kRTBadArgument);
    return;
  }
  const RTStatus st = AppendMimePart(parts->Note, parts->Target, parts->PartBuffer, parts->PartBufferSize, flags,
                                     partType, boundary, headers, body);
  if (st != kRTOk) RecordMimeFailure(parts, st);
}

void WriteStream(MimeBodyParts_Info* parts, std::string_view text) {
  if (text.empty()) return;
  const RTStatus st = WriteMimeText(&parts->Output, text.data(), text.size());
  if (st != kRTOk) RecordMimeFailure(parts, st);
}

// A prologue part item: the container head and its closing empty line, under the delimiter of the
// enclosing container when there is one.
void AppendPrologue(MimeBodyParts_Info* parts, uint16_t container, int hasEnclosing, uint16_t enclosing,
                    std::string_view body) {
  char boundary[kBoundaryTextSize];
  char head[kHeadTextSize];
  const std::string_view delimiter =
      hasEnclosing ? DelimiterLine(boundary, sizeof boundary, enclosing, parts->BoundaryKey, false, {}, kCrLf)
                   : std::string_view();
  const std::string_view headers = Formatted(
      head, sizeof head,
      std::snprintf(head, sizeof head, "Content-Type: multipart/%s; boundary=\"=_%s %.16s_=\"%s",
                    ContainerName(container), ContainerName(container), parts->BoundaryKey, kHeadersEnd.data()));
  const uint32_t flags = kMimePartHasHeaders | (hasEnclosing ? kMimePartHasBoundary : 0);
  AppendNotePart(parts, flags, kMimePartProlog, delimiter, headers, body);
}

// ---------------------------------------------------------------------------------------------
// The note edit of one conversion: new part items go in behind the old target item, which is deleted
// only once the whole message is there; a failure takes back what the call added.

class MimeNoteEdit {
 public:
  MimeNoteEdit() = default;
  MimeNoteEdit(const MimeNoteEdit&) = delete;
  MimeNoteEdit& operator=(const MimeNoteEdit&) = delete;

  bool Begun() const { return begun_; }

  // Remembers the target's instances and the note's attachments as they are now.
  RTStatus Begin(plat::NoteHandle note, const char* target) {
    note_ = note;
    target_ = target;
    std::vector<plat::BlockId> oldFiles;
    RTStatus st = Positions(target_, &oldParts_);
    if (st == kRTOk) st = Positions(plat::kFileItemName, &oldFiles);
    if (st == kRTOk) st = Remember(oldParts_, &oldPartBlocks_);
    if (st == kRTOk) st = Remember(oldFiles, &oldFileBlocks_);
    begun_ = st == kRTOk;
    return st;
  }

  // Part items of the target added by the call.
  size_t NewPartCount() const {
    std::vector<plat::BlockId> now;
    if (Positions(target_, &now) != kRTOk) return 0;
    size_t n = 0;
    for (const plat::BlockId& at : now)
      if (!Holds(oldPartBlocks_, at)) ++n;
    return n;
  }

  // Removes the part items and the attachments the call added.
  void Rollback() {
    std::vector<Added> added;
    FindAdded(target_, oldPartBlocks_, false, &added);
    FindAdded(plat::kFileItemName, oldFileBlocks_, true, &added);
    Remove(added);
  }

  // Deletes the old target instances. When they cannot be deleted, the target is put back as it was
  // (the old instances in their order, no new part) and the call's attachments are removed.
  RTStatus Commit() {
    std::vector<Saved> saved;
    RTStatus st = Save(&saved);
    if (st != kRTOk) {
      Rollback();
      return st;
    }
    // All at once: one walk over the note's items however many instances the old body had.
    st = plat::ItemDeleteEach(note_, oldParts_);
    if (st == kRTOk) return kRTOk;
    plat::ItemDelete(note_, target_);
    for (const Saved& s : saved) {
      const size_t dataLength = s.Value.size() >= 2 ? s.Value.size() - 2 : 0;
      const uint16_t type = s.Value.size() >= 2 ? plat::GetU16(s.Value.data()) : 0;
      plat::ItemAppend(note_, s.Flags, target_, type, s.Value.data() + (s.Value.size() - dataLength),
                       static_cast<uint32_t>(dataLength));
    }
    std::vector<Added> added;
    FindAdded(plat::kFileItemName, oldFileBlocks_, true, &added);
    Remove(added);
    return st;
  }

 private:
  struct Saved {
    uint16_t Flags;
    std::vector<uint8_t> Value;
  };
  struct Added {
    plat::BlockId Item;
    uint32_t ObjectId;
    bool HasObject;
  };

  // The block numbers of positions of the note, sorted: whether an item was there before is a look-up.
  static RTStatus Remember(const std::vector<plat::BlockId>& positions, std::vector<uint16_t>* blocks) {
    try {
      blocks->clear();
      for (const plat::BlockId& at : positions) blocks->push_back(at.Block);
      std::sort(blocks->begin(), blocks->end());
    } catch (const std::bad_alloc&) {
      return kRTNoMemory;
    }
    return kRTOk;
  }

  bool Holds(const std::vector<uint16_t>& blocks, plat::BlockId at) const {
    return at.Pool == note_ && std::binary_search(blocks.begin(), blocks.end(), at.Block);
  }

  RTStatus Positions(std::string_view name, std::vector<plat::BlockId>* out) const {
    out->clear();
    plat::ItemInfo info{};
    plat::Status st = plat::ItemInfoFirst(note_, name, &info);
    try {
      while (st == plat::kOK) {
        out->push_back(info.Item);
        st = plat::ItemInfoNext(note_, info.Item, name, &info);
      }
    } catch (const std::bad_alloc&) {
      return kRTNoMemory;
    }
    return st == plat::kErrNoSuchItem ? kRTOk : st;
  }

  RTStatus Save(std::vector<Saved>* saved) const {
    plat::ItemInfo info{};
    plat::Status st = plat::ItemInfoFirst(note_, target_, &info);
    try {
      while (st == plat::kOK) {
        if (Holds(oldPartBlocks_, info.Item)) {
          const plat::LockedValue locked(info.Value);
          const uint8_t* value = locked.Data();
          if (value == nullptr) return plat::kErrBadHandle;
          saved->push_back({info.Flags, {}});
          saved->back().Value.assign(value, value + info.ValueLength);
        }
        st = plat::ItemInfoNext(note_, info.Item, target_, &info);
      }
    } catch (const std::bad_alloc&) {
      return kRTNoMemory;
    }
    return st == plat::kErrNoSuchItem ? kRTOk : st;
  }

  // The items of the name that are not among the old positions; an attachment with the database
  // object it owns (the call made those objects for them alone).
  void FindAdded(std::string_view name, const std::vector<uint16_t>& old, bool attachments,
                 std::vector<Added>* added) const {
    plat::ItemInfo info{};
    plat::Status st = plat::ItemInfoFirst(note_, name, &info);
    try {
      while (st == plat::kOK) {
        if (!Holds(old, info.Item)) {
          Added a{info.Item, 0, false};
          const uint8_t* value = attachments ? plat::LockValue(info.Value) : nullptr;
          if (value != nullptr) {
            plat::FileObject file{};
            if (info.ValueLength >= 2 && plat::ReadFileObject(value + 2, info.ValueLength - 2, &file)) {
              a.ObjectId = file.ObjectId;
              a.HasObject = true;
            }
            plat::UnlockValue(info.Value);
          }
          added->push_back(a);
        }
        st = plat::ItemInfoNext(note_, info.Item, name, &info);
      }
    } catch (const std::bad_alloc&) {
      // What was found so far is still taken out.
    }
  }

  // Deletes the items in one walk over the note; when that cannot be had, one by one from the last,
  // each as far as it goes. Attachments take their objects with them.
  void Remove(const std::vector<Added>& added) {
    std::vector<bool> deleted(added.size(), false);
    bool together = false;
    try {
      std::vector<plat::BlockId> items;
      items.reserve(added.size());
      for (const Added& a : added) items.push_back(a.Item);
      together = plat::ItemDeleteEach(note_, items) == plat::kOK;
    } catch (const std::bad_alloc&) {
    }
    for (size_t i = added.size(); i-- > 0;)
      deleted[i] = together || plat::ItemDeleteAt(note_, added[i].Item) == plat::kOK;
    plat::DbHandle db = 0;
    plat::NoteGetDatabase(note_, &db);
    for (size_t i = 0; i < added.size(); ++i)
      if (deleted[i] && added[i].HasObject && db != 0) plat::DbObjectFree(db, added[i].ObjectId);
  }

  plat::NoteHandle note_ = 0;
  const char* target_ = "";
  std::vector<plat::BlockId> oldParts_;
  std::vector<uint16_t> oldPartBlocks_;
  std::vector<uint16_t> oldFileBlocks_;
  bool begun_ = false;
};

// The picture index lent to the item's state while the HTML part is rendered, taken back on every way
// out.
class LentPictures {
 public:
  LentPictures(RTItemState* state, PictureParts_Info* pictures) : state_(state) {
    state_->MimePictures = pictures;
  }
  ~LentPictures() { state_->MimePictures = nullptr; }
  LentPictures(const LentPictures&) = delete;
  LentPictures& operator=(const LentPictures&) = delete;

 private:
  RTItemState* state_;
};

// A copy of an option text that ends in a NUL, whatever the caller handed in.
class OwnedOptions {
 public:
  OwnedOptions() = default;
  OwnedOptions(const OwnedOptions&) = delete;
  OwnedOptions& operator=(const OwnedOptions&) = delete;
  ~OwnedOptions() { delete[] text_; }

  // A length of 0 measures the text; the copy stops at a NUL inside the given length. False when
  // the copy cannot be had.
  bool Take(const char* text, uint16_t length) {
    if (text == nullptr) return true;
    const size_t n = strnlen(text, length != 0 ? length : 0xFFFFu);
    text_ = new (std::nothrow) char[n + 1];
    if (text_ == nullptr) return false;
    std::memcpy(text_, text, n);
    text_[n] = '\0';
    length_ = static_cast<uint16_t>(n);
    return true;
  }
  const char* Text() const { return text_; }
  uint16_t Length() const { return length_; }

 private:
  char* text_ = nullptr;
  uint16_t length_ = 0;
};

struct MimeArguments {
  const char* Target;
  const char* HtmlHeader;
  const char* PlainHeader;
  const char* WriterFormat;
  const char* Options;
  uint16_t OptionsLength;
  const char* WriterOptions;
  uint16_t WriterOptionsLength;
  char* Buffer;
  uint32_t* Length;
  int HtmlPartMode;
  int ToFile;
  ActOnTextFn OutputCallback;
  QueryLinkDataFn QueryLinkData;
};

// One call of the builder: what it holds lives for the call and is released by the destructor.
class MimeBuild {
 public:
  // attempt: how many builds of the message before this one found a delimiter line in a body.
  MimeBuild(TavloRTItem* item, unsigned attempt) : item_(item), attempt_(attempt) {}
  MimeBuild(const MimeBuild&) = delete;
  MimeBuild& operator=(const MimeBuild&) = delete;
  ~MimeBuild() {
    if (file_ != nullptr) std::fclose(file_);
    if (partBlock_ != plat::kNullHandle) {
      plat::MemUnlock(plat::MemFamily::Block, partBlock_);
      plat::MemFree(plat::MemFamily::Block, partBlock_);
    }
  }

  void Run(const MimeArguments& args);
  // Whether the build gave up because a body held a delimiter line of its boundary key.
  bool DelimiterInBody() const { return parts_.DelimiterInBody; }

 private:
  void Fail(RTStatus status) { RecordMimeFailure(&parts_, status); }
  bool Failed() const { return parts_.LastStatus != kRTOk; }
  bool Prepare(const MimeArguments& args);
  bool LoadRecords();
  void Scan();
  bool OpenFile();
  void WriteBody();
  void CheckRendering();
  void End(const MimeArguments& args);
  void StampAndSave(const MimeArguments& args);

  TavloRTItem* item_;
  unsigned attempt_;
  char boundaryKey_[kBoundaryKeySize + 1] = {};
  MimeBodyParts_Info parts_;
  MimeOutputHold hold_;  // declared after the parts it gives the callback back to
  MimeStructure_Info structure_;
  MimeKey_Info key_;
  PictureParts_Info pictures_;
  MimeNoteEdit edit_;
  OwnedOptions options_;
  OwnedOptions writerOptions_;
  char htmlHeader_[kMimeHeaderTextSize] = {};
  std::string htmlHeaderText_;
  std::string writerRenderOptions_;
  std::string plainRenderOptions_;
  char attachedName_[kSessionTextSize] = {};
  char pageText_[kPageTextSize] = {};
  const char* target_ = nullptr;
  plat::MemHandle partBlock_ = plat::kNullHandle;
  std::unique_ptr<char[]> fileBuffer_;  // the file's stream buffer, released after the file is closed
  FILE* file_ = nullptr;
  bool multipart_ = false;
  bool copyNativeMime_ = false;
};

// Form, defaults, copies of the options and the HTML part header.
bool MimeBuild::Prepare(const MimeArguments& args) {
  long page = -1;
  if (args.Buffer != nullptr && args.Target != nullptr)
    page = args.Target[0] != '\0' ? std::strtol(args.Target, nullptr, 10) : 0;
  parts_.Form = page >= 0 ? kMimeFormBuffer : args.ToFile != 0 ? kMimeFormFile : kMimeFormNote;
  parts_.Session = item_->Session;
  parts_.Item = item_;
  parts_.Note = item_->NoteHandle;
  parts_.HtmlPartMode = args.HtmlPartMode != 0 ? kHtmlPartRendered : kHtmlPartAttachedOrPlain;
  parts_.WriterFormat = args.WriterFormat != nullptr ? args.WriterFormat : "";
  parts_.PlainHeader = args.PlainHeader;
  parts_.OutputCallback = args.OutputCallback;
  parts_.QueryLinkData = args.QueryLinkData;

  const bool given = args.Target != nullptr && args.Target[0] != '\0';
  switch (parts_.Form) {
    case kMimeFormNote:
      target_ = given ? args.Target : item_->ItemName;
      break;
    case kMimeFormFile:
      target_ = given ? args.Target : kDefaultExportPath;
      break;
    default:
      std::snprintf(pageText_, sizeof pageText_, "%ld", page);
      target_ = pageText_;
      break;
  }
  parts_.Target = target_;

  if (parts_.Form == kMimeFormBuffer) {
    if (args.Length == nullptr) {
      Fail(kRTBadArgument);
      return false;
    }
    parts_.Output.Buffer = args.Buffer;
    parts_.Output.Capacity = *args.Length;
    if (*args.Length > 0) args.Buffer[0] = '\0';
  }

  if (!options_.Take(args.Options, args.OptionsLength) ||
      !writerOptions_.Take(args.WriterOptions, args.WriterOptionsLength)) {
    Fail(kRTNoMemory);
    return false;
  }
  parts_.Options = options_.Text();
  parts_.OptionsLength = options_.Length();
  parts_.WriterOptions = writerOptions_.Text();
  parts_.WriterOptionsLength = writerOptions_.Length();

  const char* header = args.HtmlHeader;
  if (header == nullptr || header[0] == '\0') {
    const RTStatus st = BuildDefaultHtmlHeader(parts_.Options, htmlHeader_, sizeof htmlHeader_);
    if (st != kRTOk) {
      Fail(st);
      return false;
    }
    header = htmlHeader_;
  }
  // One line end in the whole output, and a body encoded exactly as its header says. The body is an
  // attached file only in HTML-part mode 0 with a file option.
  char fileOption[8];
  const bool attachedBody = args.HtmlPartMode == 0 &&
                            (GetOptionValue(parts_.Options, "UseAttachedFile=", fileOption, sizeof fileOption) ||
                             GetOptionValue(parts_.Options, "AttachedFile=", fileOption, sizeof fileOption));
  bool quotedPrintable = true;
  RTStatus settled = SettlePartHeader(header, parts_.Form == kMimeFormNote ? kCrLf : std::string_view("\n"),
                                      !attachedBody, &htmlHeaderText_, &quotedPrintable);
  if (settled == kRTOk)
    settled = PartRenderOptions(quotedPrintable, writerOptions_.Text(), writerOptions_.Length(), &writerRenderOptions_);
  if (settled == kRTOk)
    settled = PartRenderOptions(quotedPrintable, options_.Text(), options_.Length(), &plainRenderOptions_);
  if (settled != kRTOk) {
    Fail(settled);
    return false;
  }
  parts_.HtmlBodyUnencoded = attachedBody || !quotedPrintable;
  // A buffer-form body sent as it is may still call for another key: nothing reaches the caller's
  // callback before it has been checked.
  if (parts_.Form == kMimeFormBuffer && parts_.HtmlBodyUnencoded) hold_.Begin(&parts_);
  parts_.HtmlHeader = htmlHeaderText_.c_str();
  parts_.WriterOptions = writerRenderOptions_.c_str();
  parts_.WriterOptionsLength = static_cast<uint16_t>(writerRenderOptions_.size());
  parts_.PlainRenderOptions = plainRenderOptions_.c_str();
  parts_.PlainRenderOptionsLength = static_cast<uint16_t>(plainRenderOptions_.size());

  const RTStatus st = ReadMimeKey(parts_.Note, &key_);
  if (st != kRTOk) {
    Fail(st);
    return false;
  }
  parts_.BoundaryKey = key_.BoundaryKey();
  if (attempt_ > 0) {
    // A key of the note's id that a body held as a delimiter line: the next one is derived from it,
    // so that the outcome stays the same for the same message.
    const unsigned long long id = std::strtoull(key_.BoundaryKey(), nullptr, 16);
    std::snprintf(boundaryKey_, sizeof boundaryKey_, "%016llX", id + attempt_ * 0x9E3779B97F4A7C15ull);
    parts_.BoundaryKey = boundaryKey_;
  }
  return true;
}

// The working record list: cached changes written back first, loaded when there is none.
bool MimeBuild::LoadRecords() {
  RTItemState* state = item_->State;
  if (state->CachedRecords != nullptr && item_->CacheRecords != 0) {
    const RTStatus st = item_->Commit();
    if (st != kRTOk) {
      Fail(st);
      return false;
    }
  }
  if (state->CachedRecords == nullptr) {
    RTStatus st = kRTOk;
    CDRecordList_Info* list = LoadCDRecordList(item_, 0, nullptr, 0, 0, 0, nullptr, &st);
    if (list == nullptr || st != kRTOk) {
      if (list != nullptr) {
        FreeCDRecordList(item_->Session, list);
        delete list;
      }
      Fail(kRTNoMemory);
      return false;
    }
    state->CachedRecords = list;
  }
  // Records that stopped at bytes which are no record would convert into a message without the rest.
  if (state->CachedRecords->Truncated != 0) {
    Fail(kRTBadArgument);
    return false;
  }
  return true;
}

// The pre-scan, before anything is written; a file export of a body that is already MIME copies it
// instead.
void MimeBuild::Scan() {
  const CDRecordList_Info* list = item_->State->CachedRecords;
  copyNativeMime_ = parts_.Form == kMimeFormFile && OptionIsYes(parts_.Options, "UseMailFields=") &&
                    list->DataType == plat::kTypeMimePart;
  if (copyNativeMime_) return;
  structure_.Note = parts_.Note;
  ScanMimeStructure(list, &structure_);
}

bool MimeBuild::OpenFile() {
  file_ = std::fopen(target_, "wb");
  if (file_ != nullptr) {
    // The message leaves in large writes: with the stream's default buffer of a few KB every few
    // dozen lines would be a call into the system.
    fileBuffer_.reset(new (std::nothrow) char[kFileBufferSize]);
    if (fileBuffer_ != nullptr) std::setvbuf(file_, fileBuffer_.get(), _IOFBF, kFileBufferSize);
    parts_.Output.File = file_;
    return true;
  }
  LSXLsiSession* session = item_->Session;
  std::snprintf(session->MessageBuffer, sizeof session->MessageBuffer, "ORVEL: Export to MIME filename '%s' invalid",
                target_);
  ShowHostMessage(session->MessageBuffer);
  item_->ErrorNumber = kRTNotFound;
  return false;
}

// A failed rendering, or none where the body is the rendering, is a failed part: the message would
// carry an empty or cut body in place of the rich text.
void MimeBuild::CheckRendering() {
  if (Failed()) return;
  if (parts_.Form != kMimeFormBuffer && OptionIsYes(parts_.Options, "SkipHTML=")) return;
  TavloRTChunk* chunk = item_->DefaultChunk;
  if (parts_.HtmlPartMode == kHtmlPartRendered) {
    if (chunk == nullptr || chunk->Item != item_ || item_->IsConnected == 0) {
      Fail(kRTBadTarget);
      return;
    }
  } else if (attachedName_[0] != '\0' || chunk == nullptr) {
    return;
  }
  if (chunk->Status != kRTOk && chunk->Status != kRTNothingToSave) Fail(chunk->Status);
}

// The multipart heads, the body parts and the closing lines.
void MimeBuild::WriteBody() {
  // Inside the multipart block the body parts always stand in the alternative container.
  if (multipart_) structure_.Alternative = 1;
  parts_.Alternative = structure_.Alternative;

  if (multipart_ && parts_.Form != kMimeFormBuffer) WriteMimePrologue(&parts_, structure_.Mixed, structure_.Related);

  if (parts_.Form == kMimeFormNote) {
    // The old target stays in the note until the message is complete; named as the alternative item
    // it would be read together with the new parts, so it gives no text/plain part (as it would not
    // once deleted).
    char altName[kAltMimeFieldMax + 1];
    const bool altIsTarget =
        GetAltMimeFieldName(parts_.Options, altName, sizeof altName) > 0 && plat::TextEqualNoCase(altName, target_);
    // The second item of the text/plain part is the only thing that can fail for want of memory:
    // the message is then given up with that status.
    if (!altIsTarget && WriteAltTextPart(&parts_) == kRTNoMemory) {
      Fail(kRTNoMemory);
      return;
    }
    parts_.LineEndBeforeDelimiter =
        parts_.Alternative != 0 && LastMimePartEndsWithLineEnd(parts_.Note, target_, &parts_.LastPart) == 0 ? 1 : 0;
  }

  // Each picture goes out once however many graphics show it: the HTML names its one part at every
  // place, from the index the image pass sends the parts by.
  if (structure_.Related != 0) {
    if (const RTStatus ps = pictures_.Build(item_->State->CachedRecords); ps != kRTOk) {
      Fail(ps);
      return;
    }
    parts_.Pictures = &pictures_;
  }
  if (item_->DefaultChunk != nullptr) item_->DefaultChunk->Status = kRTOk;
  {
    const LentPictures lent(item_->State, parts_.Pictures != nullptr ? &pictures_ : nullptr);
    WriteHtmlPart(&parts_);
  }
  CheckRendering();

  if (multipart_ && parts_.Form != kMimeFormBuffer) WriteMimeEpilogue(&parts_, kMimeAlternative);
  const CDRecordList_Info* list = item_->State->CachedRecords;
  if (structure_.Related != 0) {
    WriteMimeImageParts(&parts_, list, key_.ShortKey());
    WriteMimeEpilogue(&parts_, kMimeRelated);
  }
  if (structure_.Mixed != 0 && parts_.Form != kMimeFormBuffer) {
    if (parts_.Form == kMimeFormNote || FileFormWritesAttachments(target_, parts_.Options) != 0)
      WriteMimeAttachmentParts(&parts_, list);
    WriteMimeEpilogue(&parts_, kMimeMixed);
  }
}

void MimeBuild::StampAndSave(const MimeArguments& args) {
  const plat::NoteHandle note = parts_.Note;
  // A stamp that cannot be set does not stop the call.
  plat::ItemSetText(note, kNativeMimeItem, "1");
  plat::ItemSetText(note, kMsgTrackFlagsItem, "0");
  LSXLsiSession* session = item_->Session;
  const size_t n = BuildMimeTrackText(parts_.Options, session->WorkText, sizeof session->WorkText);
  plat::ItemSetText(note, kMimeTrackItem, std::string_view(session->WorkText, n));

  bool save;
  if (args.HtmlPartMode != 0)
    save = OptionEquals(parts_.Options, "ForceSave=", "YES");
  else
    save = !OptionEquals(parts_.Options, "OverrideSave=", "YES");
  if (!save) return;
  const plat::Status st = plat::NoteUpdate(note, plat::kUpdateForce);
  if (st == plat::kOK) return;
  if (args.HtmlPartMode != 0) {
    LoadStatusText(st, session->WorkText, sizeof session->WorkText);
    ShowHostMessage(session->WorkText);
    ServerLog("Error: %s", kRTOk, session->WorkText);
  }
  Fail(st);
}

void MimeBuild::End(const MimeArguments& args) {
  // The message would end a part early where the body holds the line: it is not let go.
  if (parts_.DelimiterInBody) Fail(kRTErrorNumberSet);
  if (file_ != nullptr) {
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    parts_.Output.File = nullptr;
    if (!flushed || !closed) Fail(kRTErrorNumberSet);
  }
  if (parts_.Form == kMimeFormNote && edit_.Begun()) {
    // A note without its body is never the outcome: a message that put no part in is a failure too.
    if (!Failed() && edit_.NewPartCount() == 0) Fail(kRTBadArgument);
    if (Failed()) {
      edit_.Rollback();
    } else if (const RTStatus st = edit_.Commit(); st != kRTOk) {
      Fail(st);
    } else {
      // The engine goes on working from the loaded records once the stored item is gone.
      if (plat::TextEqualNoCase(target_, item_->ItemName)) item_->State->ReplacedByMime = 2;
      StampAndSave(args);
    }
  }
  MimeFlushPoint(&parts_);
  if (hold_.Holding()) {
    // Held to the end: a failure before the body was checked hands on what was made, as without a
    // hold; a message under a key its body holds, or one whose pieces could not all be kept, never.
    if (hold_.Failed()) Fail(kRTNoMemory);
    if (parts_.DelimiterInBody || hold_.Failed())
      hold_.Drop();
    else
      hold_.Release();
  }
  if (args.Length != nullptr) *args.Length = parts_.Form == kMimeFormBuffer ? parts_.Output.Used : 0;
}

void MimeBuild::Run(const MimeArguments& args) {
  if (item_->Session == nullptr || item_->State == nullptr) return;
  item_->LastStatus = kRTOk;
  item_->ErrorNumber = 0;
  if (!Prepare(args)) {
    if (args.Length != nullptr && parts_.Form == kMimeFormBuffer) *args.Length = 0;
    return;
  }
  if (!LoadRecords()) {
    End(args);
    return;
  }

  Scan();

  const plat::Status st = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable,
                                            static_cast<uint32_t>(kMimePartBufferSize), &partBlock_);
  if (st != plat::kOK) {
    partBlock_ = plat::kNullHandle;
    Fail(st);
    End(args);
    return;
  }
  parts_.PartBuffer = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, partBlock_));
  if (parts_.PartBuffer == nullptr) {
    plat::MemFree(plat::MemFamily::Block, partBlock_);
    partBlock_ = plat::kNullHandle;
    Fail(plat::kErrBadHandle);
    End(args);
    return;
  }
  parts_.PartBufferSize = kMimePartBufferSize;

  AttachDefaultChunk(item_);

  if (parts_.Form == kMimeFormFile && !OpenFile()) {
    End(args);
    return;
  }

  if (parts_.Form != kMimeFormNote) {
    if (const RTStatus hs =
            WriteMimeHeaderLines(item_->Session, parts_.Note, item_->ItemName, parts_.Options, &parts_.Output);
        hs != kRTOk)
      Fail(hs);
    if (copyNativeMime_) {
      if (const RTStatus ms = WriteMimeItemToFile(item_->Session, parts_.Note, item_->ItemName, file_); ms != kRTOk)
        Fail(ms);
      End(args);
      return;
    }
    // The buffer form's head goes with the header lines: the related container it opens is what
    // makes the pages one message.
    if (parts_.Form == kMimeFormBuffer) WriteMimePrologue(&parts_, 0, 1);
  }

  if (parts_.Form == kMimeFormNote) {
    // The router writes the header lines from the note's address items: one it would have to fold
    // leaves the message as it is.
    if (const RTStatus as = CheckAddressItems(parts_.Note); as != kRTOk) {
      Fail(as);
      End(args);
      return;
    }
    // The renewals say nothing of the target: their failures are not the message's.
    RenewMimeVersionItem(parts_.Note);
    RenewMessageIdItem(parts_.Note);
    if (plat::ItemIsPresent(parts_.Note, target_ != nullptr ? target_ : "") &&
        !OptionIsYes(parts_.Options, "Overwrite=")) {
      Fail(kRTTargetExists);
      End(args);
      return;
    }
    if (const RTStatus es = edit_.Begin(parts_.Note, target_ != nullptr ? target_ : ""); es != kRTOk) {
      Fail(es);
      End(args);
      return;
    }
  }

  RTStatus attachStatus = kRTOk;
  if (parts_.Form != kMimeFormBuffer) {
    attachStatus = ReadAttachedFileOption(parts_.Note, parts_.Options, attachedName_, sizeof attachedName_);
    if (attachedName_[0] != '\0') parts_.AttachedFileName = attachedName_;
  }
  if (parts_.Form == kMimeFormBuffer) MimeFlushPoint(&parts_);

  if (parts_.Form != kMimeFormNote) structure_.Related = 1;
  if (structure_.Related != 0) structure_.Alternative = 1;
  char altName[kAltMimeFieldMax + 1];
  multipart_ = structure_.Related != 0 || structure_.Mixed != 0 || OptionIsYes(parts_.Options, "MultiPart=") ||
               GetAltMimeFieldName(parts_.Options, altName, sizeof altName) > 0;
  // A file that did not attach is the body's loss when it is the body (mode 0) or when the message
  // is a single part; in a multipart message of mode 1 it is forgotten.
  if (attachStatus != kRTOk && (!multipart_ || args.HtmlPartMode == 0)) Fail(attachStatus);

  WriteBody();
  End(args);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Boundary key

void FormatMimeKey(const plat::UniversalNoteId& unid, MimeKey_Info* key) {
  if (key == nullptr) return;
  std::snprintf(key->Digits, sizeof key->Digits, "%08lX%08lX%08lX%08lX", static_cast<unsigned long>(unid.File[1]),
                static_cast<unsigned long>(unid.File[0]), static_cast<unsigned long>(unid.Note.Innards[1]),
                static_cast<unsigned long>(unid.Note.Innards[0]));
}

RTStatus ReadMimeKey(plat::NoteHandle note, MimeKey_Info* key) {
  if (key == nullptr) return kRTBadArgument;
  plat::OriginatorId oid{};
  const plat::Status st = plat::NoteGetOriginatorId(note, &oid);
  if (st != plat::kOK) oid = plat::OriginatorId{};
  FormatMimeKey(plat::UnidOf(oid), key);
  return st;
}

// ---------------------------------------------------------------------------------------------
// Pre-scan

bool MimeRecordField16(const CDRecordNode* node, size_t offset, uint16_t* value) {
  if (node == nullptr || node->Data == nullptr || node->Length < offset + 2) return false;
  *value = plat::GetU16(node->Data + offset);
  return true;
}

bool IsMimeResourceRecord(CDRecordSignature signature, bool withFF5B) {
  return signature == kSigResource || signature == kSigHref2 || signature == kSigTableCellHref ||
         signature == kSigCellBackground || (withFF5B && signature == kSigBorderImage);
}

int MimeListIconOf(const CDRecordNode* node) {
  // Paragraph definition flags (16 bits at 62) and second flags (16 bits at 68).
  constexpr size_t kFlagsAt = 62, kFlags2At = 68;
  constexpr uint16_t kBullet = 0x0400, kNumbered = 0x1000;
  constexpr uint16_t kUnchecked = 0x2000, kUncheckedExcludes = 0x1802, kChecked = 0x0002, kCheckedExcludes = 0x3800;
  uint16_t flags = 0, flags2 = 0;
  if (!MimeRecordField16(node, kFlagsAt, &flags) || !MimeRecordField16(node, kFlags2At, &flags2)) return 0;
  if ((flags & kBullet) == 0 || (flags & kNumbered) != 0) return 0;
  if ((flags2 & kUnchecked) != 0 && (flags2 & kUncheckedExcludes) == 0) return 1;
  if ((flags2 & kChecked) != 0 && (flags2 & kCheckedExcludes) == 0) return 2;
  return 0;
}

void ScanMimeRecord(const CDRecordNode* node, MimeStructure_Info* scan) {
  if (node == nullptr || scan == nullptr) return;
  const CDRecordSignature signature = node->Signature;
  uint16_t value = 0;
  switch (signature) {
    case kSigImageHeader:
      if (scan->InsideFileHotspot == 0) {
        scan->Related = 1;
        scan->Found |= kMimeHasPicture;
      }
      return;
    case kSigStorageLink: {
      // A picture kept in an attachment of the note travels as a part of its own too: each name is
      // read once, until one holds a picture.
      if (scan->InsideFileHotspot != 0 || scan->Note == 0 || (scan->Found & kMimeHasPicture) != 0) return;
      const std::string name = StorageLinkAttachmentName(node);
      std::string folded = name;
      for (char& c : folded) c = static_cast<char>(plat::FoldAscii(c));
      uint16_t kind = 0;
      if (!name.empty() && scan->LinksSeen.insert(std::move(folded)).second &&
          ReadStoredPicture(&scan->Attachments, scan->Note, name, nullptr, &kind) == kRTOk) {
        scan->Related = 1;
        scan->Found |= kMimeHasPicture;
      }
      return;
    }
    case kSigHotspotBegin: {
      uint16_t dataLength = 0;
      if (MimeRecordField16(node, kHotspotTypeAt, &value) && value == kHotspotTypeFile &&
          MimeRecordField16(node, kHotspotDataLengthAt, &dataLength) && dataLength > 0) {
        scan->Mixed = 1;
        scan->InsideFileHotspot = 1;
        scan->Found |= kMimeHasAttachment;
      }
      return;
    }
    case kSigHotspotEnd:
      scan->InsideFileHotspot = 0;
      return;
    case kSigSectionBar:
      scan->Related = 1;
      scan->Found |= kMimeHasBuiltInIcon;
      return;
    case kSigTableLabel:
      if (MimeRecordField16(node, kTableLabelFlagsAt, &value) && (value & kTabLabelIconFlag) != 0) {
        scan->Related = 1;
        scan->Found |= kMimeHasBuiltInIcon;
      }
      return;
    case kSigPABDefinition:
      if (MimeListIconOf(node) != 0) {
        scan->Related = 1;
        scan->Found |= kMimeHasBuiltInIcon;
      }
      return;
    case kSigLink2:
    case kSigLinkExport2:
      scan->Related = 1;
      scan->Alternative = 1;
      scan->Found |= kMimeHasLinkIcon;
      return;
    default:
      break;
  }
  if (IsMimeResourceRecord(signature, false) && MimeRecordField16(node, kResourceTypeAt, &value) && value == kResourceNoteLink) {
    scan->Related = 1;
    scan->Alternative = 1;
    scan->Found |= kMimeHasLinkIcon;
  } else if (IsMimeResourceRecord(signature, true) && IsSharedImageReference(node)) {
    scan->Related = 1;
    scan->Alternative = 1;
    scan->Found |= kMimeHasImageResource;
  }
}

void ScanMimeStructure(const CDRecordList_Info* list, MimeStructure_Info* scan) {
  if (list == nullptr || scan == nullptr) return;
  for (const CDRecordNode* node = NextCDRecord(list, nullptr); node != nullptr; node = NextCDRecord(list, node))
    ScanMimeRecord(node, scan);
}

int FileFormWritesAttachments(const char* path, const char* options) {
  char handling[kSessionTextSize] = {};
  GetOptionValue(options, "FileHandling=", handling, sizeof handling);
  const bool eml = FindNoCase(path, ".eml") != nullptr;
  if (!eml) return FindNoCase(handling, "PLACE") != nullptr ? 1 : 0;
  return FindNoCase(handling, "DISK") == nullptr ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Containers

void WriteMimePrologue(MimeBodyParts_Info* parts, uint32_t mixed, uint32_t related) {
  if (parts == nullptr) return;
  const char* key = parts->BoundaryKey != nullptr ? parts->BoundaryKey : "";
  char text[kHeadTextSize];
  switch (parts->Form) {
    case kMimeFormNote: {
      char prologue[sizeof kMimePrologueText + 2];
      std::snprintf(prologue, sizeof prologue, "%s\r\n", kMimePrologueText);
      if (mixed != 0) AppendPrologue(parts, kMimeMixed, 0, kMimeMixed, prologue);
      if (related != 0) AppendPrologue(parts, kMimeRelated, mixed != 0, kMimeMixed, mixed != 0 ? kCrLf : prologue);
      AppendPrologue(parts, kMimeAlternative, related != 0 || mixed != 0, related != 0 ? kMimeRelated : kMimeMixed,
                     kCrLf);
      return;
    }
    case kMimeFormFile:
      WriteStream(parts, Formatted(text, sizeof text,
                                   std::snprintf(text, sizeof text,
                                                 "Content-Type: multipart/%s;\n\tboundary=\"=_%s %.16s_=\";\n"
                                                 "\ttype=\"text/html\"\n\n\n%s\n\n",
                                                 mixed != 0 ? "mixed" : "related", mixed != 0 ? "mixed" : "related",
                                                 key, kMimePrologueText)));
      if (mixed != 0)
        WriteStream(parts,
                    Formatted(text, sizeof text,
                              std::snprintf(text, sizeof text,
                                            "--=_mixed %.16s_=\nContent-Type: multipart/related;\n"
                                            "\ttype=\"multipart/alternative\";\n\tboundary=\"=_related %.16s_=\"\n\n",
                                            key, key)));
      WriteStream(parts, Formatted(text, sizeof text,
                                   std::snprintf(text, sizeof text,
                                                 "--=_related %.16s_=\nContent-Type: multipart/alternative;\n"
                                                 "\tboundary=\"=_alternative %.16s_=\"\n\n",
                                                 key, key)));
      return;
    default:
      WriteStream(parts, Formatted(text, sizeof text,
                                   std::snprintf(text, sizeof text,
                                                 "Content-Type: multipart/related;\n\tboundary=\"=_related %.16s_=\";\n"
                                                 "\ttype=\"text/html\"\n\n\n%s\n\n",
                                                 key, kMimePrologueText)));
      return;
  }
}

void WriteMimeEpilogue(MimeBodyParts_Info* parts, uint16_t container) {
  if (parts == nullptr) return;
  char line[kBoundaryTextSize];
  switch (parts->Form) {
    case kMimeFormNote: {
      if (parts->LastStatus != kRTOk) return;
      const std::string_view lead =
          LastMimePartEndsWithLineEnd(parts->Note, parts->Target, &parts->LastPart) != 0 ? std::string_view() : kCrLf;
      AppendNotePart(parts, kMimePartHasBoundary, kMimePartEpilog,
                     DelimiterLine(line, sizeof line, container, parts->BoundaryKey, true, lead, kCrLf), {}, {});
      return;
    }
    case kMimeFormFile: {
      // Only the alternative container closes right behind rendered text.
      const std::string_view lead = container == kMimeAlternative ? "\n" : "";
      WriteStream(parts, DelimiterLine(line, sizeof line, container, parts->BoundaryKey, true, lead, "\n\n"));
      return;
    }
    default:
      if (container == kMimeRelated)
        WriteStream(parts, DelimiterLine(line, sizeof line, container, parts->BoundaryKey, true, "\n", "\n"));
      return;
  }
}

int LastMimePartEndsWithLineEnd(plat::NoteHandle note, const char* itemName, plat::ItemInfo* lastSeen) {
  if (itemName == nullptr) return 1;
  plat::ItemInfo info{};
  plat::ItemInfo last{};
  bool any = false;
  plat::Status st = plat::kErrBadHandle;
  if (lastSeen != nullptr && !plat::IsNullBlockId(lastSeen->Item)) {
    st = plat::ItemInfoNext(note, lastSeen->Item, itemName, &info);
    if (st == plat::kOK || st == plat::kErrNoSuchItem) {
      last = *lastSeen;
      any = true;
    }
  }
  // No earlier position, or one that is gone: from the first.
  if (!any) st = plat::ItemInfoFirst(note, itemName, &info);
  while (st == plat::kOK) {
    last = info;
    any = true;
    st = plat::ItemInfoNext(note, info.Item, itemName, &info);
  }
  if (lastSeen != nullptr && any) *lastSeen = last;
  if (!any || last.ValueLength <= 2) return 1;
  const uint8_t* value = plat::LockValue(last.Value);
  if (value == nullptr) return 1;
  const int ends = value[last.ValueLength - 1] == '\n' ? 1 : 0;
  plat::UnlockValue(last.Value);
  return ends;
}

// ---------------------------------------------------------------------------------------------
// Stamps

size_t BuildMimeTrackText(const char* options, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return 0;
  out[0] = '\0';
  char value[kSessionTextSize];
  // Every piece is bounded (the option value by its buffer, the names by kMaxUserName), so the whole
  // text fits here before it is cut to the caller's room.
  char text[kSessionTextSize + kGeneratorTextMax + 2 * plat::kMaxUserName];
  int n;
  if (GetOptionValue(options, "MimeTrack=", value, sizeof value)) {
    n = std::snprintf(text, sizeof text, "%s", value);
  } else {
    char user[plat::kMaxUserName + 1];
    char canonical[plat::kMaxUserName + 1];
    char abbreviated[plat::kMaxUserName + 1];
    const bool named = plat::GetCurrentUserName(user, sizeof user, nullptr) == plat::kOK &&
                       plat::NameCanonicalize(user, canonical, sizeof canonical, nullptr) == plat::kOK &&
                       plat::NameAbbreviate(canonical, abbreviated, sizeof abbreviated, nullptr) == plat::kOK;
    if (!named)
      n = std::snprintf(text, sizeof text, "Itemized by %s", GeneratorText);
    else if (GetOptionValue(options, "ProcName=", value, sizeof value) && value[0] != '\0')
      n = std::snprintf(text, sizeof text, "Itemized by %s in '%s' on %s", GeneratorText, value, abbreviated);
    else
      n = std::snprintf(text, sizeof text, "Itemized by %s on %s", GeneratorText, abbreviated);
  }
  if (n < 0) return 0;
  const size_t total = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  // A cut never leaves half a character behind.
  size_t length = 0;
  while (length < total) {
    const size_t step = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text) + length, total - length);
    if (step == 0 || length + step > cap - 1) break;
    length += step;
  }
  std::memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

// ---------------------------------------------------------------------------------------------
// The builder

void TavloRTItem::SaveAsMimeInternal(const char* target, const char* htmlHeader, const char* plainHeader,
                                     const char* writerFormat, const char* options, uint16_t optionsLength,
                                     const char* writerOptions, uint16_t writerOptionsLength, char* buffer,
                                     uint32_t* length, int htmlPartMode, int toFile, ActOnTextFn outputCallback,
                                     QueryLinkDataFn queryLinkData) try {
  const LibraryGuard guard;
  const MimeArguments args{target,        htmlHeader,    plainHeader,         writerFormat, options,
                           optionsLength, writerOptions, writerOptionsLength, buffer,       length,
                           htmlPartMode,  toFile,        outputCallback,      queryLinkData};
  // The part buffer, the copies and the file are held by the call's object and released with it. A
  // build whose body held a delimiter line took back what it wrote (the buffer form handed nothing on)
  // and goes again under another key, in the caller's whole buffer again.
  const uint32_t capacity = length != nullptr ? *length : 0;
  for (unsigned attempt = 0;; ++attempt) {
    std::unique_ptr<MimeBuild> build(new (std::nothrow) MimeBuild(this, attempt));
    if (build == nullptr) {
      LastStatus = kRTNoMemory;
      ErrorNumber = kMimeBuilderError;
      return;
    }
    if (length != nullptr) *length = capacity;
    build->Run(args);
    if (!build->DelimiterInBody() || attempt + 1 == kBoundaryKeyAttempts) break;
  }
} catch (...) {
  // The conversion entries (ConvertToMIME, ExportToMIME, GenerateMIMEForRTItem) all pass here; a
  // caller learns of the failure from the item, as of any other, and the add-in restores the note.
  const LibraryGuard guard;
  LogStoppedEntry("SaveAsMimeInternal");
  LastStatus = kRTNoMemory;
  ErrorNumber = kMimeBuilderError;
}
