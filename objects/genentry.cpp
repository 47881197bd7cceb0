/*
 * Renders a chunk's rich text as HTML and delivers it to a buffer, a file, an attachment or
 * another item of the note. GenerateXML is the core: prologue, walk of the records, closing.
 * GenerateHTML and GenerateHTMLToMime wrap it, each holding a generation context on the chunk's
 * state for one call. The item-level exports run the SaveAsHTML class, which readies records,
 * buffer and default chunk, renders through GenerateHTMLToMime and touches the target last.
 * Failures are kept on the chunk in the lower half and on the item in the upper.
 */
#include "objects/genentry.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "htmlgen/dispatch.h"
#include "htmlgen/output.h"
#include "htmlgen/prologue.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

constexpr char kDefaultExportFile[] = "export.htm";
constexpr char kEverything[] = "Everything";
constexpr uint16_t kResultLengthMax = UINT16_MAX;

// Records of the text item that "CreateRTItem=No" writes.
constexpr size_t kHTMLMarkerSize = 8;

void Trace(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

// Null options and a missing key both compare as false. A caller testing for "No" therefore treats
// an absent option as consent, which is how "CreateRTItem=" gets its default.
bool OptionEquals(const char* options, const char* key, const char* word) {
  char value[kSessionTextSize];
  return options != nullptr && GetOptionValue(options, key, value, sizeof value) != 0 && strcasecmp(value, word) == 0;
}

bool OptionGiven(const char* options, const char* key, char* value, size_t cap) {
  return options != nullptr && GetOptionValue(options, key, value, cap) != 0;
}

// The generation context of one entry point call: a zero-filled session pool block on the chunk's
// state, released with everything it holds when the call ends.
class ContextHolder {
 public:
  explicit ContextHolder(TavloRTChunk* chunk) : chunk_(chunk) {
    // A chunk renders one generation at a time: a call made from inside a running generation's
    // events finds the context taken.
    if (chunk->State->GenContext != nullptr) return;
    // Get() is null both when the context was taken and when this allocation fails. Callers tell
    // the two apart by the state's GenContext, which is still set only in the first case.
    void* block = AllocatePoolMemory(chunk->Session, POOL_HERE, sizeof(XMLGen_Info), 1);
    if (block == nullptr) return;
    // The constructor runs in place on pool memory, so the block must go back through
    // FreePoolMemory and never through delete.
    ctx_ = new (block) XMLGen_Info();
    chunk->State->GenContext = ctx_;
  }
  ~ContextHolder() {
    // A holder that found the context taken made nothing and must release nothing; the running
    // generation still uses the context.
    if (ctx_ == nullptr) return;
    ReleaseGenerationContext(ctx_);
    // The state lets go of the pointer before the block is freed, so that the next call finds the
    // place empty.
    if (chunk_->State->GenContext == ctx_) chunk_->State->GenContext = nullptr;
    FreePoolMemory(chunk_->Session, ctx_);
  }
  ContextHolder(const ContextHolder&) = delete;
  ContextHolder& operator=(const ContextHolder&) = delete;

  XMLGen_Info* Get() const { return ctx_; }

 private:
  TavloRTChunk* chunk_;
  XMLGen_Info* ctx_ = nullptr;
};

bool CanRender(const TavloRTChunk* chunk) {
  return chunk != nullptr && chunk->State != nullptr && chunk->Session != nullptr && chunk->Session->State != nullptr;
}

// Both arguments are evaluated before the call, so in FirstFailure(status, Step()) the step runs
// even when status already holds a failure. Only the reported status is the earlier one.
RTStatus FirstFailure(RTStatus first, RTStatus next) { return first != kRTOk ? first : next; }

void ClearSessionResult(LSXLsiSession* session) {
  session->OptionValue[0] = '\0';
  session->TextBuffer[0] = '\0';
  session->TextLength = 0;
}

// Length 0 means "measure the text". The measuring stops at 65535, so the callers' casts to 16
// bits lose nothing.
size_t OptionsLengthOf(const char* options, uint16_t optionsLength) {
  if (options == nullptr) return 0;
  if (optionsLength != 0) return optionsLength;
  return strnlen(options, UINT16_MAX);
}

// ---------------------------------------------------------------------------------------------
// Spill files

// The spill file of a MIME rendering becomes an attachment of the note and leaves the disk; its
// name goes back to the caller.
void AttachSpillFile(XMLGen_Info* ctx, TavloRTChunk* chunk, char* spillName, size_t spillNameCap) {
  if (ctx->SpillFile == nullptr) {
    if (spillName != nullptr) std::memset(spillName, 0, std::min<size_t>(spillNameCap, 4));
    return;
  }
  // The attachment is read from the disk by its path, so what is still buffered has to be written
  // and the stream closed first.
  std::fflush(ctx->SpillFile);
  std::fclose(ctx->SpillFile);
  ctx->SpillFile = nullptr;
  const uint32_t note = chunk->Item != nullptr ? chunk->Item->NoteHandle : 0;
  const plat::Status st = plat::AttachFromFile(note, ctx->SpillFilePath, ctx->SpillFileName, &chunk->State->SpillItem);
  // The file leaves the disk only once the note holds it. After a failed attach it stays where it
  // is and the status text is shown.
  if (st == plat::kOK) {
    ::unlink(ctx->SpillFilePath);
  } else {
    char* text = chunk->Session->MessageBuffer;
    LoadStatusText(st, text, sizeof chunk->Session->MessageBuffer);
    ShowHostMessage(text);
  }
  if (spillName != nullptr && spillNameCap > 0) {
    // One byte is kept for the NUL: a buffer of 8 takes at most 7 characters of the name.
    const size_t n = strnlen(ctx->SpillFileName, std::min(spillNameCap - 1, sizeof ctx->SpillFileName));
    std::memcpy(spillName, ctx->SpillFileName, n);
    spillName[n] = '\0';
  }
}

// ---------------------------------------------------------------------------------------------
// SaveAsHTMLInternal

// What the rendering of an item target handed to the events, kept until the new item can take it.
struct CollectedOutput {
  std::vector<std::string> Pieces;
  // Set when a piece could not be kept. The event always answers 0, so this flag is how the loss
  // reaches SaveToItem.
  bool Failed = false;
};
// The event's signature has no place for a context pointer, so the collector in use is found here.
// CollectScope sets and restores it.
CollectedOutput* gCollected = nullptr;

uint16_t CollectForReplay(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  if (gCollected == nullptr || text == nullptr || length == 0) return 0;
  try {
    // The text is copied, because it is replayed only after the rendering has ended. An empty
    // piece never gets this far, and the 16-bit length bounds each one to 65535 bytes.
    gCollected->Pieces.emplace_back(text, length);
  } catch (const std::bad_alloc&) {
    // The exception ends here instead of passing through the generator that called the event.
    gCollected->Failed = true;
  }
  return 0;
}

class CollectScope {
 public:
  // The former collector is remembered and put back, so scopes may nest.
  explicit CollectScope(CollectedOutput* collected) : previous_(gCollected) { gCollected = collected; }
  ~CollectScope() { gCollected = previous_; }
  CollectScope(const CollectScope&) = delete;
  CollectScope& operator=(const CollectScope&) = delete;

 private:
  CollectedOutput* previous_;
};

// One piece of output appended to the output chunk as text and a new line.
RTStatus AppendPiece(TavloRTChunk* output, const char* text, uint16_t length) {
  RTStatus st = output->AppendText(text, length, nullptr);
  if (st == kRTOk) st = output->AppendNewLines(0, 1);
  return st;
}

// The values of the items of one name, kept so that a replacement that fails can put them back.
struct SavedItem {
  uint16_t Flags;
  uint16_t DataType;
  std::vector<uint8_t> Data;  // without the data-type word
};

// Copies every item of the name, in note order, without changing the note. A note that has none
// gives an empty list and success.
RTStatus SaveItems(uint32_t note, const char* name, std::vector<SavedItem>* saved) {
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  try {
    while (st == plat::kOK) {
      const plat::LockedValue value(info.Value);
      if (value.Data() == nullptr) return kRTBadArgument;
      SavedItem item{info.Flags, info.DataType, {}};
      // Data drops the leading type word, which is kept in DataType: a value of 10 bytes leaves 8
      // here. A value of 2 bytes or fewer leaves Data empty.
      if (info.ValueLength > 2) item.Data.assign(value.Data() + 2, value.Data() + info.ValueLength);
      saved->push_back(std::move(item));
      st = plat::ItemInfoNext(note, info.Item, name, &info);
    }
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
  // "No such item" is how the walk normally ends, whether at the first look-up or after the last
  // item. Another status means that the copy is incomplete.
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

void RestoreItems(uint32_t note, const char* name, const std::vector<SavedItem>& saved) {
  // Clears whatever the failed replacement left under the name, so that the old values do not end
  // up beside a partial new one.
  plat::ItemDelete(note, name);
  for (const SavedItem& item : saved)
    plat::ItemAppend(note, item.Flags, name, item.DataType, item.Data.data(), static_cast<uint32_t>(item.Data.size()));
}

// The rendering as one rich-text value: a text record in the item's template font, framed as
// pass-through HTML when asked.
RTStatus AppendTextItem(TavloRTItem* item, const char* name, const char* text, uint32_t length, bool passThrough) {
  // A text of 5 bytes takes 6 in the record, and the record's length field counts the pad byte.
  const uint32_t padded = length + (length % 2);
  const uint32_t recordLength = kTextRunFixedSize + padded;
  const uint32_t total = recordLength + (passThrough ? 2 * kHTMLMarkerSize : 0);
  // The record length has to fit its 16-bit field, and the whole value needs two bytes to spare
  // for the data type word.
  if (recordLength > UINT16_MAX || total > plat::kMaxItemValue - 2) return plat::kErrItemTooLarge;
  std::vector<uint8_t> value;
  try {
    // The zero fill supplies the pad byte and the bytes of the markers that are not written below.
    value.assign(total, 0);
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
  uint8_t* at = value.data();
  if (passThrough) {
    plat::PutU16(at, kSigHTMLBegin);
    plat::PutU16(at + 2, kHTMLMarkerSize);
    at += kHTMLMarkerSize;
  }
  // The template brings the font. Its signature and length are then overwritten, so this copy has
  // to come first.
  std::memcpy(at, item->State->TextTemplate, kTextRunFixedSize);
  plat::PutU16(at, kSigTextRun);
  plat::PutU16(at + 2, static_cast<uint16_t>(recordLength));
  if (length > 0) std::memcpy(at + kTextRunFixedSize, text, length);
  at += recordLength;
  if (passThrough) {
    plat::PutU16(at, kSigHTMLEnd);
    plat::PutU16(at + 2, kHTMLMarkerSize);
  }
  return plat::ItemAppend(item->NoteHandle, 0, name, plat::kTypeRichText, value.data(), total);
}

// "PassthruHTML=" on the new item: all of it, or each run of text, becomes pass-through HTML.
void MarkPassThrough(TavloRTChunk* output, const char* options) {
  // "ALL" marks the output chunk in one step. "Text" visits the runs of non-blank text one after
  // the other; with other values, or without the option, the item stays as it is.
  if (OptionEquals(options, "PassthruHTML=", "ALL")) {
    output->SetPropertyNumber("PassthruHTML", -1);
    return;
  }
  if (!OptionEquals(options, "PassthruHTML=", "Text") || output->Item == nullptr) return;
  TavloRTChunk* texts = output->Item->DefineChunk("NonBlankText 1");
  if (texts == nullptr) return;
  if (texts->Exists()) {
    // Every step moves to a later target; the bound only guards against a chunk that never ends.
    for (uint32_t n = 0; n <= UINT16_MAX; ++n) {
      texts->SetPropertyNumber("PassthruHTML", -1);
      if (!texts->GetNextTarget(1)) break;
    }
  }
  // The chunk defined above belongs to this function; the item's own default chunk is not
  // involved.
  delete texts;
}

// The state of one export, built and used up within a single call. The caller's item, target, mode
// and buffers are only pointed at and must outlive it. The file and the memory block are its own,
// and the destructor releases them at whatever step the export stops.
class SaveAsHTML {
 public:
  SaveAsHTML(TavloRTItem* item, const char* target, const char* generationMode, const char* options,
             uint16_t optionsLength, char* outputBuffer, size_t outputCapacity, bool toFile, ActOnTextFn actOnText,
             QueryLinkDataFn queryLinkData)
      : item_(item),
        session_(item->Session),
        target_(target),
        generationMode_(generationMode),
        optionsLength_(static_cast<uint16_t>(OptionsLengthOf(options, optionsLength))),
        callerBuffer_(outputBuffer),
        callerCapacity_(outputCapacity),
        toFile_(toFile),
        actOnText_(actOnText),
        queryLinkData_(queryLinkData) {}
  ~SaveAsHTML() {
    if (file_ != nullptr) std::fclose(file_);
    // The block is unlocked before it is freed. The two tests are separate because an allocation
    // may have succeeded when its lock did not.
    if (blockData_ != nullptr) plat::MemUnlock(plat::MemFamily::Block, block_);
    if (block_ != plat::kNullHandle) plat::MemFree(plat::MemFamily::Block, block_);
  }
  SaveAsHTML(const SaveAsHTML&) = delete;
  SaveAsHTML& operator=(const SaveAsHTML&) = delete;

  void Run();
  // The options as the caller bounded them: the rendering and the checks here read the same text.
  bool TakeOptions(const char* options) {
    // Null options stay null: the option checks take that as nothing given.
    if (options == nullptr) return true;
    try {
      // The caller's text need not end at its length. A length of 10 on a longer text copies the
      // first 10 bytes, and the copy adds the NUL that the option look-ups need.
      optionsText_.assign(options, strnlen(options, optionsLength_));
    } catch (const std::bad_alloc&) {
      Fail(kRTNoMemory);
      return false;
    }
    options_ = optionsText_.c_str();
    return true;
  }

 private:
  // Records the failure on the item, where the caller finds it: the exports return nothing.
  void Fail(RTStatus status) {
    item_->LastStatus = status;
    item_->ErrorNumber = kErrorRenderingFailed;
  }
  bool ChooseTarget();
  bool ReadyRecords();
  bool PrepareBuffer();
  TavloRTChunk* ReadyDefaultChunk();
  bool MarkDelimitedRuns(TavloRTChunk* chunk);
  RTStatus Render(TavloRTChunk* chunk, ActOnTextFn events);
  void SaveToFile(TavloRTChunk* chunk);
  void SaveToItem(TavloRTChunk* chunk);
  RTStatus FillNewItem(const CollectedOutput& collected);

  TavloRTItem* item_;
  LSXLsiSession* session_;
  const char* target_;
  const char* generationMode_;
  uint16_t optionsLength_;
  std::string optionsText_;
  const char* options_ = nullptr;
  char* callerBuffer_;
  size_t callerCapacity_;
  bool toFile_;
  ActOnTextFn actOnText_;
  QueryLinkDataFn queryLinkData_;

  // A file path or an item name, depending on toFile_.
  std::string targetName_;
  FILE* file_ = nullptr;
  plat::MemHandle block_ = plat::kNullHandle;
  char* blockData_ = nullptr;
  char* text_ = nullptr;  // where the rendering goes, with textRoom_ bytes; null: the generator's own buffer
  uint32_t textRoom_ = 0;
  // The bytes of text_ that the last rendering filled; 0 when the generator used its own buffer.
  uint32_t textLength_ = 0;
};

bool SaveAsHTML::ChooseTarget() {
  try {
    // A given target comes first, then "export.htm" for a file or the source item's own name for
    // an item. In the last case the item is its own target, which SaveToItem accepts only with
    // "Overwrite=Yes".
    if (target_ != nullptr && target_[0] != '\0')
      targetName_ = target_;
    else if (toFile_)
      targetName_ = kDefaultExportFile;
    else if (item_->ItemName != nullptr)
      targetName_ = item_->ItemName;
  } catch (const std::bad_alloc&) {
    Fail(kRTNoMemory);
    return false;
  }
  return !targetName_.empty();
}

bool SaveAsHTML::ReadyRecords() {
  RTItemState* state = item_->State;
  // Pending changes are committed before the export. The pointer is then tested afresh, so records
  // are loaded both when there were none and when they went with the commit.
  if (state->CachedRecords != nullptr && item_->CacheRecords != 0) item_->Commit();
  if (state->CachedRecords == nullptr) {
    RTStatus st = kRTOk;
    CDRecordList_Info* list = LoadCDRecordList(item_, 0, nullptr, 0, 0, 0, nullptr, &st);
    // A list that comes with a failing status is not used. Its content is released through the
    // session and the structure itself by delete.
    if (list != nullptr && st != kRTOk) {
      FreeCDRecordList(session_, list);
      delete list;
      list = nullptr;
    }
    state->CachedRecords = list;
  }
  if (state->CachedRecords != nullptr) return true;
  Fail(kRTNoMemory);
  return false;
}

bool SaveAsHTML::PrepareBuffer() {
  if (callerBuffer_ != nullptr) {
    // A file target takes the caller's buffer from its start, an item target behind 8 bytes of it.
    const size_t offset = toFile_ ? 0 : kItemTargetOffset;
    // At least one character and the NUL must fit: a file target needs 2 bytes, an item target 10,
    // since its text starts behind the first 8. This test also keeps the subtraction below from
    // wrapping.
    if (callerCapacity_ <= offset + 1) {
      Fail(kRTBadArgument);
      return false;
    }
    text_ = callerBuffer_ + offset;
    textRoom_ = static_cast<uint32_t>(std::min<size_t>(callerCapacity_ - offset, kCallerBufferRoom));
  } else if (!toFile_) {
    // The handle goes straight into the member, so the destructor frees the block even when the
    // lock below fails. A file target without a caller's buffer skips both branches and leaves
    // text_ null, which makes the generator use its own buffer.
    const plat::Status st = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, kGenerationBufferSize,
                                              &block_);
    if (st != plat::kOK) {
      Fail(st);
      return false;
    }
    blockData_ = static_cast<char*>(plat::MemLock(plat::MemFamily::Block, block_));
    if (blockData_ == nullptr) {
      Fail(kRTNoMemory);
      return false;
    }
    text_ = blockData_ + kMemoryBlockOffset;
    textRoom_ = kMemoryBlockRoom;
  }
  if (text_ != nullptr) text_[0] = '\0';
  return true;
}

TavloRTChunk* SaveAsHTML::ReadyDefaultChunk() {
  TavloRTChunk* chunk = item_->DefaultChunk;
  // A default chunk that belongs to another item is not used; it is attached anew.
  if (chunk == nullptr || chunk->Item != item_) chunk = AttachDefaultChunk(item_);
  if (chunk == nullptr && item_->IsConnected != 0) {
    chunk = item_->DefineChunk(kEverything);
    // The chunk covering everything becomes the item's default chunk, so a later call finds it
    // there instead of defining another.
    item_->DefaultChunk = chunk;
  }
  return chunk;
}

// "MarkDelimitedHTML=Yes": every "[<" and ">]" is made a text run of its own, so that the writer can
// mark the runs between them as pass-through HTML.
bool SaveAsHTML::MarkDelimitedRuns(TavloRTChunk* chunk) {
  if (!OptionEquals(options_, "MarkDelimitedHTML=", "Yes")) return true;
  // Both settings belong to the item and are put back right after the two passes, before a status
  // is judged. HighlightFont would otherwise keep pointing at the local array after this function
  // returns.
  char* highlight = item_->HighlightFont;
  const uint16_t autoMerge = item_->AutoMergeText;
  char bold[] = "Bold Black";
  item_->HighlightFont = bold;
  item_->AutoMergeText = 0;
  RTStatus st = chunk->HighlightText("[<", 2);
  // "Nothing to save" is no failure here: the second mark is still looked for, and the export goes
  // on.
  if (st == kRTOk || st == kRTNothingToSave) st = chunk->HighlightText(">]", 2);
  item_->HighlightFont = highlight;
  item_->AutoMergeText = autoMerge;
  // Without its marks the export would write the delimited HTML as text: it stops here.
  if (st != kRTOk && st != kRTNothingToSave) {
    Fail(st);
    return false;
  }
  // The passes above may leave the item without loaded records, and the rendering needs them, so
  // they are loaded again.
  if (item_->State->CachedRecords == nullptr) return ReadyRecords();
  return true;
}

RTStatus SaveAsHTML::Render(TavloRTChunk* chunk, ActOnTextFn events) {
  Trace("SaveAsHTMLInternal - Step 10");
  // Goes in as the room and comes back as the length used. Without a buffer both the pointer and
  // the length are passed as null.
  uint32_t length = textRoom_;
  uint32_t icons[4] = {};
  uint32_t collapse = 0;
  char spillName[kMimeSpillNameSize] = {};
  GenerateHTMLToMime(chunk, 0, 0, generationMode_, options_, optionsLength_, text_, text_ != nullptr ? &length : nullptr,
                     2, spillName, sizeof spillName, file_, targetName_.c_str(), events, queryLinkData_, icons,
                     &collapse);
  // Limits the length to the room, so that AppendTextItem never copies beyond the buffer.
  textLength_ = text_ != nullptr ? std::min(length, textRoom_) : 0;
  // The outcome is read from the chunk, where the generation leaves its status and error number.
  if (chunk->Status != kRTOk) return chunk->Status;
  // The walk was skipped (the options named an image database that cannot be opened).
  if (chunk->ErrorNumber != 0) return kRTErrorNumberSet;
  return kRTOk;
}

void SaveAsHTML::SaveToFile(TavloRTChunk* chunk) {
  Trace("SaveAsHTMLInternal - Step 7");
  // Binary: the output stage writes the line ends the file gets (see htmlgen/genentry.h).
  file_ = std::fopen(targetName_.c_str(), "wb");
  if (file_ == nullptr) {
    char message[kSessionTextSize];
    std::snprintf(message, sizeof message, "ORVEL: Export to HTML filename '%s' invalid", targetName_.c_str());
    ShowHostMessage(message);
    item_->ErrorNumber = kRTNotFound;
    return;
  }
  RTStatus st = Render(chunk, actOnText_);
  Trace("SaveAsHTMLInternal - Step 11");
  // A write error may show only when buffered bytes go out, so flush and close are both checked.
  // Each call stands first in its condition and so runs even after a failed rendering, while the
  // first failure stays the one reported.
  if (std::fflush(file_) != 0 && st == kRTOk) st = kRTFileWriteFailed;
  if (std::fclose(file_) != 0 && st == kRTOk) st = kRTFileWriteFailed;
  // Keeps the destructor from closing the stream a second time.
  file_ = nullptr;
  if (st != kRTOk) Fail(st);
}

RTStatus SaveAsHTML::FillNewItem(const CollectedOutput& collected) {
  TavloRTItem* created = new (std::nothrow) TavloRTItem(session_);
  if (created == nullptr) return kRTNoMemory;
  // An item whose state could not be allocated cannot be worked with and counts as out of memory.
  RTStatus st = created->State != nullptr ? created->CreateBackend(item_->NoteHandle, targetName_.c_str(), 1)
                                          : kRTNoMemory;
  TavloRTChunk* output = created->DefaultChunk;
  if (st == kRTOk && output == nullptr) st = kRTBadArgument;
  if (st == kRTOk) {
    // The pieces gather in the new item's loaded records, and the single Commit below stores them
    // once all have been appended.
    created->CacheRecords = 1;
    // While the pieces are replayed the session names the output chunk, which is where
    // CollectHTMLOutput looks for it. It is cleared before the chunk goes away with the new item.
    session_->State->OutputChunk = output;
    for (const std::string& piece : collected.Pieces) {
      // The cast loses nothing, because each piece arrived with a 16-bit length.
      st = AppendPiece(output, piece.data(), static_cast<uint16_t>(piece.size()));
      if (st != kRTOk) break;
    }
    if (st == kRTOk) MarkPassThrough(output, options_);
    session_->State->OutputChunk = nullptr;
  }
  // Reached with success only when every piece was appended. After a failure nothing is committed
  // and SaveToItem puts the old items back.
  if (st == kRTOk) st = created->Commit();
  delete created;
  return st;
}

void SaveAsHTML::SaveToItem(TavloRTChunk* chunk) {
  Trace("SaveAsHTMLInternal - Step 8");
  const uint32_t note = item_->NoteHandle;
  const char* name = targetName_.c_str();
  // An existing target is refused before the rendering starts, unless the options allow it to be
  // replaced.
  if (plat::ItemIsPresent(note, name) && !OptionEquals(options_, "Overwrite=", "Yes")) {
    Fail(kRTTargetExists);
    return;
  }
  const bool newItem = !OptionEquals(options_, "CreateRTItem=", "No");

  // The rendering comes first: the item it replaces stays in the note until the new text exists.
  CollectedOutput collected;
  RTStatus st;
  {
    CollectScope scope(&collected);
    // For a new item the output is collected through the event. With "CreateRTItem=No" no event is
    // set, and the text is taken from text_ afterwards.
    st = Render(chunk, newItem ? CollectForReplay : nullptr);
  }
  // A piece lost for want of memory leaves the rendering's status good, so it is turned into a
  // failure here.
  if (st == kRTOk && collected.Failed) st = kRTNoMemory;
  if (st != kRTOk) {
    Fail(st);
    return;
  }

  std::vector<SavedItem> saved;
  // The copy has to be complete before the delete below. If it fails, the export stops with the
  // note unchanged.
  st = SaveItems(note, name, &saved);
  if (st != kRTOk) {
    Fail(st);
    return;
  }
  plat::ItemDelete(note, name);
  if (newItem) {
    st = FillNewItem(collected);
  } else {
    char value[kSessionTextSize];
    // A value other than "No" asks for the pass-through frame, so "Yes", "ALL" and "Text" have the
    // same effect here. An absent option gives plain text.
    const bool passThrough = OptionGiven(options_, "PassthruHTML=", value, sizeof value) && strcasecmp(value, "No") != 0;
    st = AppendTextItem(item_, name, text_, textLength_, passThrough);
  }
  if (st != kRTOk) {
    // The old values go back before the failure is recorded, flags and data types included.
    RestoreItems(note, name, saved);
    Fail(st);
    return;
  }
  // When the item replaced itself, its stored value is gone: later calls work from its loaded records.
  if (item_->ItemName != nullptr && strcasecmp(item_->ItemName, name) == 0) item_->State->ReplacedByMime = 2;
}

// Runs the steps in the order in which they depend on each other and stops at the first that
// answers false. The target itself is touched only by the last step, so a failure in the earlier
// ones leaves an existing file or item alone.
void SaveAsHTML::Run() {
  Trace("SaveAsHTMLInternal - IN");
  if (!ChooseTarget()) return;
  Trace("SaveAsHTMLInternal - Step 3");
  if (!ReadyRecords()) return;
  Trace("SaveAsHTMLInternal - Step 4");
  if (!PrepareBuffer()) return;
  Trace("SaveAsHTMLInternal - Step 5");
  TavloRTChunk* chunk = ReadyDefaultChunk();
  // Asked again because the chunk may be missing, the item may not be connected, or the chunk may
  // still belong to another item; each would render the wrong content or none.
  if (chunk == nullptr || item_->IsConnected == 0 || chunk->Item != item_) {
    Fail(kRTBadArgument);
    return;
  }
  Trace("SaveAsHTMLInternal - Step 6");
  if (!MarkDelimitedRuns(chunk)) return;
  if (toFile_)
    SaveToFile(chunk);
  else
    SaveToItem(chunk);
  Trace("SaveAsHTMLInternal - OUT");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void GenerateXML(TavloRTChunk* chunk, const GenerationArgs& args) {
  if (!CanRender(chunk)) return;
  XMLGen_Info* ctx = chunk->State->GenContext;
  // The context must already be on the state: GenerateHTML and GenerateHTMLToMime put it there
  // through ContextHolder and read the result from it afterwards. This function neither creates
  // nor frees it.
  if (ctx == nullptr) {
    chunk->Status = kRTBadArgument;
    return;
  }
  chunk->ErrorNumber = 0;
  chunk->State->ActOnText = args.ActOnText;
  chunk->State->QueryLinkData = args.QueryLinkData;

  uint16_t errorNumber = 0;
  RTStatus status = SetUpGenerationContext(ctx, chunk, args, &errorNumber);
  if (status != kRTOk) {
    // Nothing worth handing on was written: at most the generator comment.
    chunk->Status = status;
    ctx->ResultLength = 0;
    return;
  }
  // Set-up can succeed and still report an error number. The walk below is then skipped, but
  // prologue and closing are written all the same.
  chunk->ErrorNumber = errorNumber;
  status = WriteDocumentPrologue(ctx, args.ExtraDefinition);
  if (status != kRTOk) {
    chunk->Status = status;
    ctx->ResultLength = OutputTextLength(ctx);
    return;
  }

  if (chunk->ErrorNumber == 0) {
    // The render action walks the chunk's records and hands them to the writer, which counts them
    // in RecordsRendered. The outcome comes back in the chunk's Status.
    chunk->AlterRichText(kActionRender, 0, 0, 0, 0, nullptr, nullptr, args.ExtraDefinition, nullptr);
    status = chunk->Status;
  }
  if (ctx->RecordsRendered == 0) {
    // No record reached the writer (an empty chunk, or the walk did not run): the writer still ends
    // the head and opens the body, so that the document is whole.
    ctx->CurrentRecord = nullptr;
    ctx->RangeEndRecord = nullptr;
    status = FirstFailure(status, PrXMLStr(ctx, 0, 0, kXMLRenderAndFinish));
  }

  // The closing is appended at the cursor, so the cursor is first moved to the end of the text
  // that stands in the buffer.
  ctx->OutputCursor = ctx->OutputBuffer + OutputTextLength(ctx);
  status = FirstFailure(status, WriteDocumentClosing(ctx));
  // The closing texts take the road of the rest of the output: translated, encoded and cut like it,
  // and handed to the events when all of the output goes there.
  if (OutputTextLength(ctx) > ctx->ProcessedChars) {
    const int hold = (ctx->ContentFlags & ContentFlags::OutputAllToEvent) != 0 ? 0 : 1;
    status = FirstFailure(status, RunOutputStage(ctx, hold));
  }
  // Measured again, because the output stage may have changed how much text the buffer holds.
  ctx->ResultLength = OutputTextLength(ctx);
  ctx->OutputCursor = ctx->OutputBuffer + ctx->ResultLength;
  // The session's field has 16 bits: a result of 70000 bytes is noted there as 65535, while
  // ResultLength keeps the full number.
  chunk->Session->TextLength = static_cast<uint16_t>(std::min<uint32_t>(ctx->ResultLength, kResultLengthMax));
  chunk->Status = status;
}

char* GenerateHTML(TavloRTChunk* chunk, const char* extraDefinition, const char* generationMode, const char* options,
                   uint16_t optionsLength, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData, uint32_t* length) {
  // Cleared before the first check, so that every return without a document also reports length 0.
  if (length != nullptr) *length = 0;
  if (!CanRender(chunk)) return nullptr;
  RTChunkState* state = chunk->State;
  // A null callback keeps the one already on the state. ActOnText is cleared on the way out and so
  // serves one call; QueryLinkData stays for later ones.
  if (actOnText != nullptr) state->ActOnText = actOnText;
  if (queryLinkData != nullptr) state->QueryLinkData = queryLinkData;
  chunk->ErrorNumber = 0;
  ClearSessionResult(chunk->Session);

  // Declared outside the block below, because the holder frees the context and its buffer at the
  // closing brace. The document has to be copied into a pool block of its own before that.
  char* result = nullptr;
  {
    ContextHolder holder(chunk);
    XMLGen_Info* ctx = holder.Get();
    if (ctx == nullptr) {
      chunk->Status = state->GenContext != nullptr ? kRTBadArgument : kRTNoMemory;
      return nullptr;
    }
    GenerationArgs args;
    args.ExtraDefinition = extraDefinition;
    args.GenerationModeName = generationMode;
    args.Options = options;
    args.OptionsLength = static_cast<uint16_t>(OptionsLengthOf(options, optionsLength));
    args.ActOnText = state->ActOnText;
    args.QueryLinkData = state->QueryLinkData;
    GenerateXML(chunk, args);
    // A failed generation hands back no document: a cut one would pass for the whole.
    if (chunk->Status == kRTOk && ctx->ResultLength > kGenerationBufferSize - 1) chunk->Status = kRTNoMemory;
    if (chunk->Status != kRTOk || ctx->OutputBuffer == nullptr) {
      state->ActOnText = nullptr;
      return nullptr;
    }

    result = static_cast<char*>(AllocatePoolMemory(chunk->Session, POOL_HERE, kGenerationBufferSize, 1));
    if (result != nullptr) {
      // At most kGenerationBufferSize - 1, as checked above, so the NUL still fits in the block.
      const uint32_t n = ctx->ResultLength;
      std::memcpy(result, ctx->OutputBuffer, n);
      result[n] = '\0';
      if (length != nullptr) *length = n;
    }
  }
  state->ActOnText = nullptr;
  return result;
}

RTStatus GenerateHTMLToMime(TavloRTChunk* chunk, int32_t first, int32_t mimeSwitch, const char* generationMode,
                            const char* options, uint16_t optionsLength, char* output, uint32_t* outputLength,
                            uint16_t partNumber, char* spillName, size_t spillNameCap, FILE* outputFile,
                            const char* fileName, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                            uint32_t iconFlags[4], uint32_t* collapseFlag) {
  // The room is read before the same variable is cleared for the answer; an early return therefore
  // reports 0 bytes.
  const uint32_t room = outputLength != nullptr ? *outputLength : 0;
  if (outputLength != nullptr) *outputLength = 0;
  if (spillName != nullptr) std::memset(spillName, 0, std::min<size_t>(spillNameCap, 4));
  if (!CanRender(chunk)) return kRTBadArgument;
  chunk->ErrorNumber = 0;
  chunk->State->SpillItem = plat::kNullBlockId;
  ClearSessionResult(chunk->Session);

  // Lives until the function returns, because everything below still reads the context.
  ContextHolder holder(chunk);
  XMLGen_Info* ctx = holder.Get();
  if (ctx == nullptr) {
    chunk->Status = chunk->State->GenContext != nullptr ? kRTBadArgument : kRTNoMemory;
    return chunk->Status;
  }
  if (iconFlags != nullptr) {
    // The icon flags go in here and come back after the rendering, so a caller that renders in
    // several calls can carry them along in the same array.
    ctx->UsedDoclinkIcon = iconFlags[0];
    ctx->UsedViewLinkIcon = iconFlags[1];
    ctx->UsedDBLinkIcon = iconFlags[2];
    ctx->UsedAnchorLinkIcon = iconFlags[3];
  }
  if (collapseFlag != nullptr) ctx->UsedCollapseIcon = *collapseFlag;
  ctx->UsedTabIcon = chunk->State->UsedTabIcon;

  // The generation gets a length variable of its own; the caller's stays 0 until the end.
  uint32_t size = room;
  GenerationArgs args;
  args.FirstInteger = first;
  args.MimeSwitch = mimeSwitch;
  args.ExtraDefinition = "";
  args.GenerationModeName = generationMode;
  args.Options = options;
  args.OptionsLength = optionsLength;
  // Buffer and length are passed together or not at all. A buffer without room counts as none.
  args.OutputBuffer = output != nullptr && room > 0 ? output : nullptr;
  args.OutputLength = output != nullptr && room > 0 ? &size : nullptr;
  args.PartNumber = partNumber;
  args.OutputFile = outputFile;
  args.FileName = fileName;
  args.ActOnText = actOnText;
  args.QueryLinkData = queryLinkData;
  GenerateXML(chunk, args);

  if (iconFlags != nullptr) {
    iconFlags[0] = ctx->UsedDoclinkIcon;
    iconFlags[1] = ctx->UsedViewLinkIcon;
    iconFlags[2] = ctx->UsedDBLinkIcon;
    iconFlags[3] = ctx->UsedAnchorLinkIcon;
  }
  if (collapseFlag != nullptr) *collapseFlag = ctx->UsedCollapseIcon;
  chunk->State->UsedTabIcon = ctx->UsedTabIcon;

  if (ctx->OutputBuffer != nullptr && outputFile != nullptr) {
    // The file takes whatever is left in the buffer.
    const RTStatus st = RunOutputStage(ctx, 0);
    // An earlier failure of the generation is kept; the status of this last output counts only
    // when all went well before.
    if (chunk->Status == kRTOk) chunk->Status = st;
    if (std::fflush(outputFile) != 0 && chunk->Status == kRTOk) chunk->Status = kRTFileWriteFailed;
    ctx->ResultLength = OutputTextLength(ctx);
  } else if (outputFile == nullptr) {
    // Spill files are attached only when the output does not go to a file.
    AttachSpillFile(ctx, chunk, spillName, spillNameCap);
  }
  // A result of 5000 bytes with room for 4096 is reported as 4096, so the caller never reads past
  // its buffer.
  if (outputLength != nullptr && args.OutputBuffer != nullptr) *outputLength = std::min(ctx->ResultLength, room);
  return chunk->Status;
}

void SaveAsHTMLInternal(TavloRTItem* item, const char* target, const char* generationMode, const char* options,
                        uint16_t optionsLength, char* outputBuffer, size_t outputCapacity, int32_t toFile,
                        ActOnTextFn actOnText, QueryLinkDataFn queryLinkData) {
  if (item == nullptr || item->Session == nullptr || item->Session->State == nullptr || item->State == nullptr) return;
  SaveAsHTML save(item, target, generationMode, options, optionsLength, outputBuffer, outputCapacity, toFile != 0,
                  actOnText, queryLinkData);
  // The options are copied before the run, and a copy that fails has already been recorded on the
  // item.
  if (save.TakeOptions(options)) save.Run();
}

void ConvertToHTML(TavloRTItem* item, const char* itemName, const char* generationMode, const char* options,
                   uint16_t optionsLength, QueryLinkDataFn queryLinkData) {
  // The trace level is read from the settings at each call, before the first trace line.
  // ExportToHTML does not read it and traces at the level that is set.
  EngineTraceLevel = static_cast<int>(plat::SettingNumber("QuorEditDebug"));
  Trace("ConvertToHTML - IN");
  // Without a buffer or an event, the rendering goes through a memory block or the collector. A
  // null item name makes the item its own target.
  SaveAsHTMLInternal(item, itemName, generationMode, options, optionsLength, nullptr, 0, 0, nullptr, queryLinkData);
  Trace("ConvertToHTML - OUT");
}

void ExportToHTML(TavloRTItem* item, const char* fileName, const char* generationMode, const char* options,
                  uint16_t optionsLength, QueryLinkDataFn queryLinkData) {
  // A null or empty file name becomes "export.htm", relative to the current directory.
  SaveAsHTMLInternal(item, fileName, generationMode, options, optionsLength, nullptr, 0, 1, nullptr, queryLinkData);
}

uint16_t CollectHTMLOutput(TavloRTChunk* chunk, const char* text, uint16_t length) {
  if (chunk == nullptr || chunk->Session == nullptr || chunk->Session->State == nullptr) return 0;
  // FillNewItem sets this chunk while it replays. With no output chunk set, the event drops the
  // text and still answers 0.
  TavloRTChunk* output = chunk->Session->State->OutputChunk;
  if (output == nullptr || text == nullptr || length == 0) return 0;
  AppendPiece(output, text, length);
  return 0;
}
