#include "builders/richtextcopy.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builders/buildutil.h"
#include "builders/fields.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/oleobject.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/cdrecord.h"
#include "store/cdimage.h"
#include "store/dbaccess.h"
#include "store/fonttable.h"
#include "store/fontspec.h"
#include "store/color.h"
#include "store/pabdef.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

PabIdRemapTable_Info PabIdRemapTable;

namespace {

// The image-resource copy of the graphic builder (the code its inline pictures run under).
constexpr RTAction kActionCopyImageResource = 2424;
constexpr uint16_t kErrorRowHasMergedCells = 20017;
constexpr uint16_t kErrorLinkAllocation = 20024;
constexpr uint16_t kErrorCompositeWalk = 20032;
// A .CD file's paragraph ids go this far above the target's highest id.
constexpr uint16_t kCompositePABShift = 125;
// An item whose first instance holds no more than this has no object worth looking for.
constexpr uint32_t kSmallestObjectItem = 120;

const char* const kMsgBrokenLink = "ORVEL: Broken $Links reference";
const char* const kMsgRowMergeCrossed =
    "Orvel: AppendRow: the row it is modelled on holds a cell of a row merge (one that spans rows, or one "
    "such a cell covers); a new row is modelled only on a row that no row merge crosses";
const char* const kMsgLinkAllocation = "ORVEL: Memory allocation error";

// Field offsets of the records the copy rewrites (header included).
constexpr size_t kPABDefIDAt = 4;
constexpr size_t kPABDefFlagsAt = 62;
constexpr size_t kPABRefIDAt = 2;
constexpr size_t kPABFormRefFirstAt = 2;
constexpr size_t kPABFormRefSecondAt = 4;
constexpr size_t kStyleNameIDAt = 6;
constexpr size_t kPABHideIDAt = 4;
constexpr size_t kCellRowAt = 2;
constexpr size_t kCellColumnAt = 3;
constexpr size_t kCellFlagsAt = 11;
constexpr size_t kCellRowSpanAt = 14;
constexpr uint8_t kCellMerged = 0x08;
constexpr uint8_t kCellCoveredByColumns = 0x04;  // the position belongs to the column span of a cell after it
constexpr uint8_t kCellColored = 0x01;
constexpr uint8_t kCellCenter = 0x20;
constexpr uint8_t kCellBottom = 0x80;
constexpr size_t kCellBackgroundAt = 16;
// AppendRow's property strings reach this many columns.
constexpr uint16_t kRowColumnSlots = 64;
// A record the row skeleton leaves to the copy's usual writing.
constexpr RTStatus kRTContinue = 0xFFFF;
// A field block as the field builder keeps them.
constexpr size_t kCopiedFieldBlockSize = 65406;
constexpr size_t kImageWidthAt = 8;
constexpr size_t kImageHeightAt = 10;
constexpr size_t kGraphicByteAt = 24;
constexpr size_t kGraphicFlagsAt = 25;
constexpr size_t kWrappedSignatureAt = 4;
// Links: the index form 0xFF91 (6-byte fixed part: header, index WORD) becomes 0xFF92 (44 bytes:
// header and the 40-byte note link).
constexpr size_t kIndexLinkFixed = 6;
constexpr size_t kIndexLinkIndexAt = 4;
constexpr size_t kInlineLinkFixed = 44;
constexpr size_t kNoteLinkSize = 40;
// Resource links: flags DWORD 4, kind WORD 8, data length 12, hint lengths 14 and 16, 26-byte fixed part.
constexpr size_t kResourceFlagsAt = 4;
constexpr size_t kResourceKindAt = 8;
constexpr size_t kResourceDataLengthAt = 12;
constexpr size_t kResourceServerHintAt = 14;
constexpr size_t kResourceFileHintAt = 16;
constexpr size_t kResourceFixed = 26;
constexpr uint32_t kResourceInline = 0x0002;
constexpr uint16_t kResourceNoteLink = 2;
// OLE object begin: attachment-name length WORD at 12, the name after the 18-byte fixed part.
constexpr size_t kOLENameLengthAt = 12;
constexpr size_t kOLEBeginFixed = 18;
// Hotspot begin: kind WORD at 4 (4: a file attachment), its unique file name (zero-terminated) after
// the 12-byte fixed part.
constexpr size_t kHotspotKindAt = 4;
constexpr size_t kHotspotBeginFixed = 12;
constexpr uint16_t kHotspotFile = 4;
constexpr uint16_t kChunkTargetSection = 4;

uint16_t Word(const uint8_t* record, uint32_t length, size_t at) {
  return at + 2 <= length ? plat::GetU16(record + at) : 0;
}
void SetWord(uint8_t* record, uint32_t length, size_t at, uint16_t value) {
  if (at + 2 <= length) plat::PutU16(record + at, value);
}

bool IsIndexResourceLink(const uint8_t* record, uint16_t signature, uint32_t length) {
  if (signature != kSigResource && signature != kSigHref2 && signature != kSigTableCellHref &&
      signature != kSigCellBackground)
    return false;
  return length >= kResourceFixed && Word(record, length, kResourceKindAt) == kResourceNoteLink &&
         (plat::GetU32(record + kResourceFlagsAt) & kResourceInline) == 0;
}

bool IsFileHotspot(const uint8_t* record, uint16_t signature, uint32_t length) {
  return (signature == kSigHotspotBegin || signature == kSigV4HotspotBegin) && length > kHotspotBeginFixed &&
         Word(record, length, kHotspotKindAt) == kHotspotFile;
}

// The name a file hotspot gives its attachment (up to its NUL or the record's end).
std::string HotspotFileName(const uint8_t* record, uint32_t length) {
  const char* name = reinterpret_cast<const char*>(record + kHotspotBeginFixed);
  return std::string(name, strnlen(name, length - kHotspotBeginFixed));
}

// The attachment name of an OLE object begin record; empty when the record is too short to hold it.
std::string OLEName(const uint8_t* record, uint32_t length) {
  const size_t n = Word(record, length, kOLENameLengthAt);
  if (length < kOLEBeginFixed || n > length - kOLEBeginFixed) return {};
  return std::string(reinterpret_cast<const char*>(record + kOLEBeginFixed), n);
}

// ---------------------------------------------------------------------------------------------
// Paragraph ids

void NoteTargetPABID(uint16_t id) {
  if (id > PabIdRemapTable.Highest) PabIdRemapTable.Highest = id;
}

void BeginRemapRun() {
  PabIdRemapTable.Count = 0;
  PabIdRemapTable.Highest = 0;
  if (++PabIdRemapTable.CurrentRun == 0) {
    // After 2^32 runs the stamps would repeat: start them afresh.
    std::memset(PabIdRemapTable.Run, 0, sizeof PabIdRemapTable.Run);
    PabIdRemapTable.CurrentRun = 1;
  }
}

bool LookUpPABID(uint16_t source, uint16_t* target) {
  if (PabIdRemapTable.Run[source] != PabIdRemapTable.CurrentRun) return false;
  *target = PabIdRemapTable.TargetIds[source];
  return true;
}

void StorePABID(uint16_t source, uint16_t target) {
  if (PabIdRemapTable.Run[source] != PabIdRemapTable.CurrentRun) {
    PabIdRemapTable.Run[source] = PabIdRemapTable.CurrentRun;
    ++PabIdRemapTable.Count;
  }
  PabIdRemapTable.TargetIds[source] = target;
  NoteTargetPABID(target);
}

uint16_t MappedPABID(uint16_t id) {
  uint16_t mapped = id;
  return LookUpPABID(id, &mapped) ? mapped : id;
}

uint16_t ShiftedPABID(uint16_t id, uint16_t shift) {
  const uint32_t raised = uint32_t{id} + shift;
  // An id that would pass the largest id keeps its value rather than wrap onto a low one.
  return raised > 0xFFFF ? id : static_cast<uint16_t>(raised);
}

// The id of a definition in the target's working list equal to this one (ids aside); 0 when none.
uint16_t EqualTargetDefinition(TavloRTItem* target, const uint8_t* record, uint32_t length) {
  if (target == nullptr || target->State == nullptr || target->State->CachedRecords == nullptr) return 0;
  _CDPABDEFEXT wanted;
  if (ReadPABDefinition(record, length, &wanted) != kRTOk) return 0;
  const CDRecordList_Info* list = target->State->CachedRecords;
  for (const CDRecordNode* n = NextCDRecord(list, nullptr); n != nullptr; n = NextCDRecord(list, n)) {
    if (n->Signature != kSigPABDefinition) continue;
    _CDPABDEFEXT held;
    if (ReadPABDefinition(n->Data, n->Length, &held) == kRTOk &&
        SameParagraphDefinition(target->Session, held, wanted, 0) != 0)
      return held.PABID;
  }
  return 0;
}

// The default definition a copy starts from: id 1, 1-inch margins, the first tab stop at half an inch.
void ResetCurrentDefinition(OutputStream_Info* stream) {
  _CDPABDEFEXT def;
  def.Length = kPABDefinitionFixedSize;
  def.PABID = 1;
  def.LeftMargin = 1440;
  def.FirstLineLeftMargin = 1440;
  def.Tab[0] = 720;
  std::memset(stream->CurrentPABDefinition, 0, kPABDefinitionMax);
  WritePABDefinition(def, stream->CurrentPABDefinition, kPABDefinitionMax);
}

uint16_t StoredLength(const uint8_t* record) { return plat::GetU16(record + 2); }

// ---------------------------------------------------------------------------------------------
// The copy's working state beside the walk context

struct CopyRun {
  TavloRTItem* Target = nullptr;
  uint32_t SourceNote = 0;
  const char* SourceItem = nullptr;
  bool FormLinks = false;        // links resolve against "$FormLinks"
  const CDRecordList_Info* List = nullptr;  // the source records being walked
  // A field's companions met since the last field record, by field block (none for the field).
  std::vector<uint8_t> FieldParts[kChunkEventBlocks];
  bool InFieldBracket = false;               // inside a BEGIN that wraps a field or a control
  const CDRecordNode* TakenHTML = nullptr;   // the HTML attributes a field took from ahead of it
  // AppendRTChunk: the records of the source chunk's targets, by record number (empty: the whole
  // range from the first target's first record to the last one's last).
  std::vector<bool> Targets;
  // Between targets that stood apart: whether a target record was copied, whether the text copied
  // last ends in a character a word goes on from, and whether records (among them a paragraph or a
  // cell) lay between it and the record copied now.
  bool TargetBefore = false;
  bool WordOpen = false;
  bool RecordsBetween = false;
  bool ParagraphBetween = false;
};

// The records of a source chunk's targets, which a presence walk marked in the source item's list:
// a chunk of separate targets ("Graphic *") is copied as those targets, not the text between them.
std::vector<bool> MarkedTargets(const TavloRTChunk* source) {
  std::vector<bool> marked;
  const CDRecordList_Info* list = source != nullptr && source->Item != nullptr && source->Item->State != nullptr
                                      ? source->Item->State->CachedRecords
                                      : nullptr;
  if (list == nullptr) return marked;
  for (const CDRecordNode* node = list->FirstNode; node != nullptr; node = node->Next) {
    if ((node->Flags & kNodeInTarget) == 0) continue;
    if (marked.size() <= node->Sequence) marked.resize(size_t{node->Sequence} + 1);
    marked[node->Sequence] = true;
  }
  return marked;
}
CopyRun* ActiveRun = nullptr;

bool IsCopyingCode(const AlterContext_Info* context) {
  switch (context->actionCode) {
    case kActionAppendRTChunk:
    case kActionAppendRTItem:
    case kActionAppendSubformBody:
    case kActionLinkMatching:
    case kActionCopyImageResource:
    case kActionAppendFormBody:
    case kActionAppendPageBody:
      return true;
    case kActionAppendRow:
      return context->number3 != 0;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Links

// The 40-byte note link at the index of the note's link list: "$FormLinks" for design bodies, else
// "$Links" or, when the note has none, "$FormLinks". False when there is no list or the index is not
// inside it (both its count and the value's length bound it).
bool LinkEntry(uint32_t note, bool formLinks, uint16_t index, uint8_t out[kNoteLinkSize]) {
  plat::ItemInfo info{};
  plat::Status st = formLinks ? plat::kErrNoSuchItem : plat::ItemInfoFirst(note, "$Links", &info);
  if (st != plat::kOK) st = plat::ItemInfoFirst(note, "$FormLinks", &info);
  if (st != plat::kOK) return false;
  const uint8_t* value = plat::LockValue(info.Value);
  if (value == nullptr) return false;
  bool found = false;
  if (info.ValueLength >= 4) {
    const uint16_t count = plat::GetU16(value + 2);
    const size_t end = 4 + kNoteLinkSize * (size_t{index} + 1);
    if (index < count && end <= info.ValueLength) {
      std::memcpy(out, value + end - kNoteLinkSize, kNoteLinkSize);
      found = true;
    }
  }
  plat::UnlockValue(info.Value);
  return found;
}

// Appends the inline form of an index link or an index-form resource link. A link the list does not
// hold is dropped with the host's message (0).
RTStatus AppendInlineLink(const uint8_t* record, uint16_t signature, uint32_t length, uint32_t sourceNote,
                          bool formLinks, OutputStream_Info* stream) {
  std::vector<uint8_t> built;
  uint16_t index = 0;
  size_t hints = 0;
  size_t dataLength = 0;
  bool wellFormed;
  if (signature == kSigLink2) {
    wellFormed = length >= kIndexLinkFixed;
    index = Word(record, length, kIndexLinkIndexAt);
  } else {
    hints = size_t{Word(record, length, kResourceServerHintAt)} + Word(record, length, kResourceFileHintAt);
    dataLength = Word(record, length, kResourceDataLengthAt);
    wellFormed = kResourceFixed + hints + 2 + dataLength <= length;
    if (wellFormed) index = plat::GetU16(record + kResourceFixed + hints);
  }
  uint8_t link[kNoteLinkSize];
  if (!wellFormed || !LinkEntry(sourceNote, formLinks, index, link)) {
    ShowHostMessage(kMsgBrokenLink);
    return kRTOk;
  }
  const size_t newLength = signature == kSigLink2 ? length - kIndexLinkFixed + kInlineLinkFixed
                                                  : kResourceFixed + hints + kNoteLinkSize + dataLength;
  if (newLength > kMaxAppendRecord) {
    ShowHostMessage(kMsgLinkAllocation);
    stream->ErrorNumber = kErrorLinkAllocation;
    return kRTNoMemory;
  }
  built.assign(newLength + (newLength & 1u), 0);
  uint16_t outSignature = signature;
  if (signature == kSigLink2) {
    outSignature = kSigLinkExport2;
    plat::PutU16(built.data(), kSigLinkExport2);
    std::memcpy(built.data() + 4, link, kNoteLinkSize);
    std::memcpy(built.data() + kInlineLinkFixed, record + kIndexLinkFixed, length - kIndexLinkFixed);
  } else {
    std::memcpy(built.data(), record, kResourceFixed + hints);
    plat::PutU32(built.data() + kResourceFlagsAt, plat::GetU32(record + kResourceFlagsAt) | kResourceInline);
    std::memcpy(built.data() + kResourceFixed + hints, link, kNoteLinkSize);
    std::memcpy(built.data() + kResourceFixed + hints + kNoteLinkSize, record + kResourceFixed + hints + 2, dataLength);
  }
  const uint32_t appended = static_cast<uint32_t>(built.size());
  plat::PutU16(built.data() + 2, static_cast<uint16_t>(appended));
  return AppendCDRecord(built.data(), outSignature, appended, stream);
}

// ---------------------------------------------------------------------------------------------
// Objects carried to another note

// A temporary file of its own in the engine's directory, removed when the object goes.
class TempFile {
 public:
  TempFile() {
    std::string pattern(EngineTempDirectory, EngineTempDirectoryLength);
    if (pattern.empty()) pattern = "/tmp/";
    pattern += "tavlocopyXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
      close(fd);
      path_ = name.data();
    }
  }
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool Made() const { return !path_.empty(); }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Copies the OLE object the record names from the source note to the target note. An object the
// source does not describe is no error: nothing is attached.
RTStatus CopyOLEObject(const uint8_t* record, uint32_t length, uint32_t sourceNote, uint32_t targetNote,
                       const char* targetItem) {
  const std::string name = OLEName(record, length);
  if (name.empty()) return kRTOk;
  plat::OleObjectInfo info;
  if (plat::OleObjectFindInfo(sourceNote, name, &info) != plat::kOK) return kRTOk;
  TempFile file;
  if (!file.Made()) return kRTFileOpenFailed;
  if (const plat::Status st = plat::OleObjectWriteToFile(sourceNote, name, file.Path()))
    return st == plat::kErrNoSuchItem ? kRTOk : st;
  info.Flags &= plat::kOleFlagScripted | plat::kOleFlagRunReadOnly;
  plat::OleObjectInfo held;
  const bool replaces = plat::OleObjectFindInfo(targetNote, name, &held) == plat::kOK;
  if (const plat::Status st =
          plat::OleObjectAttachFromFile(targetNote, file.Path(), info, targetItem != nullptr ? targetItem : ""))
    return st;
  // The earlier object of the name comes first in the note: it is the one deleted.
  return replaces ? plat::OleObjectDelete(targetNote, name) : kRTOk;
}

// Copies the attachment a file hotspot names from the source note to the target note under the same
// name. An attachment the source does not hold is no error.
RTStatus CopyAttachment(const uint8_t* record, uint32_t length, uint32_t sourceNote, uint32_t targetNote) {
  const std::string name = HotspotFileName(record, length);
  if (name.empty()) return kRTOk;
  plat::BlockId item = plat::kNullBlockId;
  if (FindAttachmentItem(sourceNote, name.c_str(), &item, nullptr) != kRTOk) return kRTOk;
  TempFile file;
  if (!file.Made()) return kRTFileOpenFailed;
  if (const plat::Status st = plat::ExtractToFile(sourceNote, item, nullptr, file.Path())) return st;
  // An attachment of the name that the target holds already (an earlier copy) gives way to the
  // source's, so that the name stays unique in the note.
  plat::BlockId old = plat::kNullBlockId;
  const bool replaces = FindAttachmentItem(targetNote, name.c_str(), &old, nullptr) == kRTOk;
  if (const plat::Status st = plat::AttachFromFile(targetNote, file.Path(), name)) return st;
  return replaces ? plat::ItemDeleteAt(targetNote, old) : kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Faces

// Writes a text record with its face taken through the session's face-id remap, from a copy; the
// built-in faces (below 5) stay.
RTStatus AppendRemappedText(const uint8_t* record, uint32_t length, OutputStream_Info* stream) {
  RTSessionState* state = stream->Session != nullptr ? stream->Session->State : nullptr;
  if (state == nullptr || state->FontRemapCount == 0 || length <= kTextRunFontIDAt)
    return AppendCDRecord(record, kSigTextRun, length, stream);
  const uint8_t face = record[kTextRunFontIDAt];
  if (face < 5) return AppendCDRecord(record, kSigTextRun, length, stream);
  for (uint16_t i = 0; i < state->FontRemapCount && i < 255; ++i) {
    if (state->FontRemapFrom[i] != face || state->FontRemapTo[i] >= 200) continue;
    std::vector<uint8_t> copy(record, record + length);
    copy[kTextRunFontIDAt] = state->FontRemapTo[i];
    return AppendCDRecord(copy.data(), kSigTextRun, length, stream);
  }
  return AppendCDRecord(record, kSigTextRun, length, stream);
}

// Raises the paragraph ids of a record by the shift (the .CD form of the fix-up).
void ShiftPABIDs(uint8_t* record, uint16_t signature, uint32_t length, uint16_t shift) {
  auto raise = [&](size_t at) { SetWord(record, length, at, ShiftedPABID(Word(record, length, at), shift)); };
  switch (signature) {
    case kSigPABReference: raise(kPABRefIDAt); break;
    case kSigPABFormRef: raise(kPABFormRefFirstAt); raise(kPABFormRefSecondAt); break;
    case kSigStyleName: raise(kStyleNameIDAt); break;
    case kSigPABDefinition: raise(kPABDefIDAt); break;
    case kSigPABHide: raise(kPABHideIDAt); break;
    default: break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// AppendRichTextSource

namespace {

// A paragraph reference whose id the table does not know: the definition it names lies before the
// copied range. It is found backwards from the current node, mapped onto an equal target definition
// or copied ahead with its shifted id. A reference that opens the source with no definition before
// it gets the stream's current definition first.
RTStatus MapReferenceOutsideRange(uint8_t* record, uint32_t length, AlterContext_Info* context, const CopyRun& run) {
  const uint16_t id = Word(record, length, kPABRefIDAt);
  const CDRecordNode* found = nullptr;
  const CDRecordNode* node = context->currentNode;
  if (run.List != nullptr && node != nullptr)
    for (const CDRecordNode* n = PreviousCDRecord(run.List, node); n != nullptr && found == nullptr;
         n = PreviousCDRecord(run.List, n))
      if (n->Signature == kSigPABDefinition && Word(n->Data, n->Length, kPABDefIDAt) == id) found = n;
  if (found != nullptr) {
    const uint16_t equal = EqualTargetDefinition(run.Target, found->Data, found->Length);
    if (equal != 0) {
      StorePABID(id, equal);
      SetWord(record, length, kPABRefIDAt, equal);
      return kRTOk;
    }
    const uint16_t shifted = ShiftedPABID(id, context->PABShift);
    std::vector<uint8_t> copy(found->Data, found->Data + found->Length);
    SetWord(copy.data(), found->Length, kPABDefIDAt, shifted);
    context->writer.NextPABID = shifted;
    if (const RTStatus st = AppendCDRecord(copy.data(), kSigPABDefinition, found->Length, &context->writer)) return st;
    StorePABID(id, shifted);
    SetWord(record, length, kPABRefIDAt, shifted);
    return kRTOk;
  }
  if (node != nullptr && node->Sequence == 1) {
    uint8_t* current = context->writer.CurrentPABDefinition;
    SetWord(current, kPABDefinitionMax, kPABDefIDAt, id);
    const uint16_t currentLength = StoredLength(current);
    if (currentLength >= kPABDefinitionFixedSize && currentLength <= kPABDefinitionMax) {
      context->writer.NextPABID = id;
      return AppendCDRecord(current, kSigPABDefinition, currentLength, &context->writer);
    }
  }
  return kRTOk;
}

// Rule 4: paragraph ids of a record, when the run shifts them.
RTStatus FixPABIDs(uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context,
                   const CopyRun& run) {
  switch (signature) {
    case kSigPABDefinition: {
      const uint16_t id = Word(record, length, kPABDefIDAt);
      const uint16_t equal = EqualTargetDefinition(run.Target, record, length);
      const uint16_t target = equal != 0 ? equal : ShiftedPABID(id, context->PABShift);
      StorePABID(id, target);
      SetWord(record, length, kPABDefIDAt, target);
      return kRTOk;
    }
    case kSigPABReference: {
      uint16_t mapped = 0;
      if (LookUpPABID(Word(record, length, kPABRefIDAt), &mapped)) {
        SetWord(record, length, kPABRefIDAt, mapped);
        return kRTOk;
      }
      return MapReferenceOutsideRange(record, length, context, run);
    }
    case kSigPABFormRef:
      SetWord(record, length, kPABFormRefFirstAt, MappedPABID(Word(record, length, kPABFormRefFirstAt)));
      SetWord(record, length, kPABFormRefSecondAt, MappedPABID(Word(record, length, kPABFormRefSecondAt)));
      return kRTOk;
    case kSigPABHide:
      SetWord(record, length, kPABHideIDAt, MappedPABID(Word(record, length, kPABHideIDAt)));
      return kRTOk;
    case kSigStyleName:
      SetWord(record, length, kStyleNameIDAt, MappedPABID(Word(record, length, kStyleNameIDAt)));
      return kRTOk;
    default:
      return kRTOk;
  }
}

// Rule 8: where the record goes, by the table state of the stream.
RTStatus WriteCopiedRecord(uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context,
                           bool copying) {
  OutputStream_Info* w = &context->writer;
  const size_t depth = w->OutputTableDepth < kOutputTableDepths ? w->OutputTableDepth : kOutputTableDepths - 1;
  const bool firstRowCell = w->InTable[depth] != 0 && w->CellAwaitingPAB[depth] != 0 && w->CellRow[depth] == 0;
  const uint16_t code = context->actionCode;
  const bool rowCode = code == kActionAppendRow || code == kActionSortRows;
  if (signature == kSigPABReference && rowCode && firstRowCell) {
    const uint16_t column = w->CellColumn[depth];
    if (column < kColumnPABSlots) {
      const uint8_t* slot = w->ColumnPABs[depth] + kColumnPABsHead + size_t{column} * kPABDefinitionMax;
      const uint16_t id = plat::GetU16(slot + kPABDefIDAt);
      const uint16_t slotLength = plat::GetU16(slot + 2);
      if (plat::GetU16(slot) == kSigPABDefinition && id != 0 && slotLength >= kPABDefinitionFixedSize &&
          slotLength <= kPABDefinitionMax) {
        w->NextPABID = id;
        if (const RTStatus st = AppendCDRecord(slot, kSigPABDefinition, slotLength, w)) return st;
        w->NextPABID = id;
      }
    }
    return AppendCDRecord(record, signature, length, w);
  }
  if (signature == kSigPABReference && copying && w->InTable[depth] != 0 && w->CellAwaitingPAB[depth] != 0 &&
      w->CellRow[depth] != 0 && w->CellPABRefID[depth] != 0) {
    w->NextPABID = w->CellPABRefID[depth];
    SetWord(record, length, kPABRefIDAt, w->CellPABRefID[depth]);
    return AppendCDRecord(record, signature, length, w);
  }
  if (signature == kSigTextRun && copying) return AppendRemappedText(record, length, w);
  if (signature == kSigBegin && copying) context->WrappedSignature = Word(record, length, kWrappedSignatureAt);
  return AppendCDRecord(record, signature, length, w);
}

// The property string AppendRow was given for a column; null when none.
const char* ColumnProperties(const AlterContext_Info* context, uint16_t column) {
  if (column >= kRowColumnSlots) return nullptr;
  const char* spec = context->session->State->CellProperties[column];
  return spec != nullptr && spec[0] != '\0' ? spec : nullptr;
}

// A cell of a row added without its contents: it starts a new cell of the row and takes its colour
// and vertical alignment from the column's property string; what the string does not name stays.
void StartSkeletonCell(uint8_t* record, uint32_t length, AlterContext_Info* context) {
  context->FirstParagraphInCell = 1;
  context->FirstPABRefInCell = 1;
  context->FirstTextInCell = 1;
  // The texts go to the cells a reader sees, in order: a position that a column span covers shows
  // nothing (the merged cell's content stands in its last position), so it takes no text.
  const bool covered = length > kCellFlagsAt && (record[kCellFlagsAt] & kCellCoveredByColumns) != 0;
  context->CurrentColumn = covered ? kRowColumnSlots : context->VisibleCellsBuilt++;
  const char* spec = ColumnProperties(context, context->CurrentColumn);
  if (spec == nullptr || length <= kCellFlagsAt) return;
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  if (GetOptionValue(spec, "CellColor=", value, cap) != 0) {
    for (char* c = value; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (ParseColorName(value, &state->ParsedColorIndex, &state->ParsedColor) == kRTOk) {
      SetWord(record, length, kCellBackgroundAt, state->ParsedColorIndex);
      record[kCellFlagsAt] |= kCellColored;
    }
  }
  if (const char* align = FindNoCase(spec, "VertAlign=")) {
    align += std::strlen("VertAlign=");
    if (plat::TextStartsWithNoCase(align, "Center")) record[kCellFlagsAt] |= kCellCenter;
    else if (plat::TextStartsWithNoCase(align, "Bottom")) record[kCellFlagsAt] |= kCellBottom;
  }
}

// The first run of the cell the node lies in, at the row's own level; null when the cell has none.
const CDRecordNode* FirstRunOfCell(const CDRecordList_Info* list, const CDRecordNode* node) {
  int nested = 0;
  for (const CDRecordNode* n = NextCDRecord(list, node); n != nullptr; n = NextCDRecord(list, n)) {
    if (IsTableBegin(n->Signature)) {
      ++nested;
    } else if (IsTableEnd(n->Signature)) {
      if (nested-- == 0) return nullptr;
    } else if (nested == 0 && IsTableCell(n->Signature)) {
      return nullptr;
    } else if (nested == 0 && n->Signature == kSigTextRun) {
      return n;
    }
  }
  return nullptr;
}

// The run every cell of the new row starts with, behind its paragraph reference: empty, in the font
// of the source cell's first run when no text is given for the column (the cell stays empty but keeps
// its font), else in the item's text font, the given text following it.
RTStatus WriteSkeletonRun(AlterContext_Info* context) {
  if (ColumnProperties(context, context->CurrentColumn) != nullptr || ActiveRun == nullptr)
    return buildutil::AppendTemplateText(context, "", 0);
  const CDRecordNode* first = FirstRunOfCell(ActiveRun->List, context->currentNode);
  if (first == nullptr || first->Length < kTextRunFixedSize) return buildutil::AppendTemplateText(context, "", 0);
  uint8_t run[kTextRunFixedSize];
  std::memcpy(run, first->Data, kTextRunFixedSize);
  plat::PutU16(run + 2, static_cast<uint16_t>(kTextRunFixedSize));
  return AppendCDRecord(run, kSigTextRun, kTextRunFixedSize, &context->writer);
}

// The first text of a cell of a row added without its contents: the column's text in the source's
// font (changed by "TextFont=" when the string also gives "Text="), then the cell's other records.
// Without a string for the column the cell's empty run is already written.
RTStatus WriteSkeletonText(const uint8_t* record, uint32_t length, AlterContext_Info* context) {
  const uint16_t column = context->CurrentColumn;
  const char* spec = ColumnProperties(context, column);
  if (spec == nullptr) return kRTOk;
  uint8_t run[kTextRunFixedSize] = {};
  std::memcpy(run, record, length < kTextRunFixedSize ? length : kTextRunFixedSize);
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  state->TextColor = 0;
  state->TextColorFlags = 0;
  const char* const textKey = "Text=";
  std::string text;
  if (GetOptionValue(spec, textKey, session->OptionValue, sizeof session->OptionValue) != 0) {
    text = session->OptionValue;
    if (GetOptionValue(spec, "TextFont=", session->OptionValue, sizeof session->OptionValue) != 0) {
      ParseFontSpec(session->OptionValue, nullptr, context->writer.Item, context->fontSpec, context->fontMask);
      ApplyFontSpec(run + kTextRunFontIDAt, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0],
                    &context->fontMask[0]);
    }
  } else {
    text = spec;
  }
  RTStatus st = buildutil::AppendColoredText(context, text.data(), text.size(), run);
  if (st == kRTOk) st = buildutil::AppendCellExtras(context, spec, column);
  return st;
}

// AppendRow without the contents keeps the row's skeleton: its cells, the first paragraph and
// paragraph reference of each, and in place of each cell's first text the text given for its column;
// tables inside the row and everything else go. kRTContinue for a record the copy writes as usual.
RTStatus KeepRowSkeleton(uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (signature == kSigTableBegin || signature == kSigLayoutTableBegin) {
    ++context->NestedTableCount;
    return kRTOk;
  }
  if (signature == kSigTableEnd || signature == kSigLayoutTableEnd) {
    if (context->NestedTableCount > 0) --context->NestedTableCount;
    return kRTOk;
  }
  if (context->NestedTableCount != 0) return kRTOk;
  switch (signature) {
    case kSigTableCell:
    case kSigLayoutTableCell:
      StartSkeletonCell(record, length, context);
      return kRTContinue;
    case kSigParagraph:
      if (context->FirstParagraphInCell == 0) return kRTOk;
      context->FirstParagraphInCell = 0;
      return kRTContinue;
    case kSigPABReference: {
      if (context->FirstPABRefInCell == 0) return kRTOk;
      context->FirstPABRefInCell = 0;
      if (const RTStatus st = WriteCopiedRecord(record, signature, length, context, false)) return st;
      return WriteSkeletonRun(context);
    }
    case kSigTextRun:
      if (context->FirstTextInCell == 0) return kRTOk;
      context->FirstTextInCell = 0;
      return WriteSkeletonText(record, length, context);
    default:
      return kRTOk;
  }
}

// The five field blocks of the chunk state for one field's rebuild, holding the records given;
// the chunk's own blocks are put back when the rebuild is done.
class CopiedFieldBlocks {
 public:
  explicit CopiedFieldBlocks(RTChunkState* state) : state_(state) {
    for (size_t i = 0; i < kChunkEventBlocks; ++i) {
      saved_[i] = state_->EventBlocks[i];
      savedHandles_[i] = state_->EventBlockHandles[i];
      state_->EventBlocks[i] = nullptr;
      state_->EventBlockHandles[i] = plat::kNullHandle;
    }
  }
  ~CopiedFieldBlocks() {
    for (size_t i = 0; i < kChunkEventBlocks; ++i) {
      if (state_->EventBlockHandles[i] != plat::kNullHandle) {
        if (state_->EventBlocks[i] != nullptr) plat::MemUnlock(plat::MemFamily::Block, state_->EventBlockHandles[i]);
        plat::MemFree(plat::MemFamily::Block, state_->EventBlockHandles[i]);
      }
      state_->EventBlocks[i] = saved_[i];
      state_->EventBlockHandles[i] = savedHandles_[i];
    }
  }
  CopiedFieldBlocks(const CopiedFieldBlocks&) = delete;
  CopiedFieldBlocks& operator=(const CopiedFieldBlocks&) = delete;

  // A zeroed block holding the record (none: empty). kRTNoMemory when it cannot be had.
  RTStatus Fill(size_t index, const uint8_t* record, size_t length) {
    if (length > kCopiedFieldBlockSize) return kRTBadArgument;
    plat::MemHandle handle = plat::kNullHandle;
    if (plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, kCopiedFieldBlockSize, &handle) != plat::kOK)
      return kRTNoMemory;
    auto* data = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
    if (data == nullptr) {
      plat::MemFree(plat::MemFamily::Block, handle);
      return kRTNoMemory;
    }
    std::memset(data, 0, kCopiedFieldBlockSize);
    if (length > 0) std::memcpy(data, record, length);
    state_->EventBlocks[index] = data;
    state_->EventBlockHandles[index] = handle;
    return kRTOk;
  }

 private:
  RTChunkState* state_;
  uint8_t* saved_[kChunkEventBlocks];
  plat::MemHandle savedHandles_[kChunkEventBlocks];
};

// The field block a companion record of a field goes to; -1 for any other record.
int FieldBlockOf(uint16_t signature) {
  switch (signature) {
    case kSigExtField: return kFieldBlockExtended;
    case kSigExt2Field: return kFieldBlockExtended2;
    case kSigEmbeddedControl: return kFieldBlockControl;
    case kSigHTMLAttributes: return kFieldBlockHTML;
    default: return -1;
  }
}

// A copied field is rebuilt by the field builder, so that it gets a name of its own in the target
// note and the note lists it: its companions (extensions, embedded control, HTML attributes inside
// its bracket) are held until the field record comes, which takes the HTML attributes that follow
// it. kRTContinue for a record the copy writes as usual.
RTStatus CopyFieldRecord(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  CopyRun& run = *ActiveRun;
  if (signature == kSigBegin || signature == kSigEnd) {
    const uint16_t wrapped = Word(record, length, kWrappedSignatureAt);
    if (wrapped == kSigField || wrapped == kSigEmbeddedControl) run.InFieldBracket = signature == kSigBegin;
    return kRTContinue;
  }
  const int block = FieldBlockOf(signature);
  if (block >= 0) {
    if (signature == kSigHTMLAttributes) {
      if (context->currentNode != nullptr && context->currentNode == run.TakenHTML) return kRTOk;
      if (!run.InFieldBracket) return kRTContinue;
    }
    run.FieldParts[block].assign(record, record + length);
    return kRTOk;
  }
  if (signature != kSigField) return kRTContinue;
  if (context->chunk == nullptr || context->chunk->State == nullptr) return kRTBadArgument;

  const CDRecordNode* html = nullptr;
  for (const CDRecordNode* n = NextCDRecord(run.List, context->currentNode); n != nullptr; n = NextCDRecord(run.List, n)) {
    if (n->Signature == kSigHTMLAttributes) html = n;
    if (n->Signature == kSigHTMLAttributes || n->Signature == kSigParagraph || n->Signature == kSigTextRun) break;
  }
  if (html != nullptr) {
    run.FieldParts[kFieldBlockHTML].assign(html->Data, html->Data + html->Length);
    run.TakenHTML = html;
  }
  RTStatus st = kRTOk;
  {
    CopiedFieldBlocks blocks(context->chunk->State);
    st = blocks.Fill(kFieldBlockField, record, length);
    for (size_t i = kFieldBlockExtended; st == kRTOk && i < kChunkEventBlocks; ++i)
      st = blocks.Fill(i, run.FieldParts[i].data(), run.FieldParts[i].size());
    if (st == kRTOk) st = EmitField(nullptr, nullptr, 0, "Copy", context);
  }
  for (std::vector<uint8_t>& part : run.FieldParts) part.clear();
  return st;
}

// The first text a target shows from `node` on (its own records, in order); null when a paragraph
// begins first or the target shows no text.
const CDRecordNode* FirstTextOfTarget(const CDRecordNode* node, const std::vector<bool>& targets) {
  for (; node != nullptr && node->Length > 0 && node->Sequence < targets.size() && targets[node->Sequence];
       node = node->Next) {
    if (node->Signature == kSigParagraph) return nullptr;
    if (node->Signature == kSigTextRun && node->Length > kTextRunFixedSize) return node;
  }
  return nullptr;
}

// A copy of targets that stood apart ("Text *" of several paragraphs, "Hotspot *", the runs of several
// cells) keeps their words apart: where a word would go on into the next target's, a paragraph break
// comes between them when a paragraph or a cell began between the two, else a blank in the next
// text's font.
RTStatus SeparateFromTargetBefore(AlterContext_Info* context) {
  CopyRun& run = *ActiveRun;
  const CDRecordNode* node = context->currentNode;
  const bool apart = run.TargetBefore && run.RecordsBetween;
  const bool paragraph = run.ParagraphBetween;
  run.RecordsBetween = false;
  run.ParagraphBetween = false;
  if (!apart || !run.WordOpen) return kRTOk;
  const CDRecordNode* text = FirstTextOfTarget(node, run.Targets);
  if (text == nullptr) return kRTOk;
  const uint8_t first = text->Data[kTextRunFixedSize];
  if (first == ' ' || first == '\t' || first == 0) return kRTOk;
  run.WordOpen = false;
  if (paragraph) {
    const uint8_t mark[2] = {static_cast<uint8_t>(kSigParagraph), 2};
    return AppendCDRecord(mark, kSigParagraph, sizeof mark, &context->writer);
  }
  uint8_t blank[kTextRunFixedSize + 1];
  std::memcpy(blank, text->Data, kTextRunFixedSize);
  plat::PutU16(blank + 2, static_cast<uint16_t>(sizeof blank));
  blank[kTextRunFixedSize] = ' ';
  return AppendRemappedText(blank, sizeof blank, &context->writer);
}

}  // namespace

RTStatus CopySourceRecord(uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (record == nullptr || context == nullptr || ActiveRun == nullptr) return kRTBadArgument;
  const CopyRun& run = *ActiveRun;
  if (context->resultFirst != 0 && context->currentNode != nullptr) {
    const uint32_t sequence = context->currentNode->Sequence;
    if (sequence < context->resultFirst) return kRTOk;
    if (sequence > context->resultLast) return kRTNotFound;
    if (!run.Targets.empty() && (sequence >= run.Targets.size() || !run.Targets[sequence])) {
      ActiveRun->RecordsBetween = true;
      if (signature == kSigParagraph || IsTableCell(signature)) ActiveRun->ParagraphBetween = true;
      return kRTOk;
    }
    if (!run.Targets.empty()) {
      if (const RTStatus st = SeparateFromTargetBefore(context); st != kRTOk) return st;
      ActiveRun->TargetBefore = true;
      if (signature == kSigTextRun && length > kTextRunFixedSize) {
        const uint8_t last = record[length - 1];
        ActiveRun->WordOpen = last != ' ' && last != '\t' && last != 0;
      }
    }
  }
  const uint16_t code = context->actionCode;
  if (signature == kSigPABDefinition && code == kActionAppendRow) return kRTOk;
  if (context->PABShift != 0)
    if (const RTStatus st = FixPABIDs(record, signature, length, context, run)) return st;
  if (signature == kSigPABDefinition) NoteTargetPABID(Word(record, length, kPABDefIDAt));

  const bool copying = IsCopyingCode(context);
  if (code == kActionCopyImageResource || context->CopyProperties != nullptr) {
    if (signature == kSigImageHeader) {
      if (context->number3 != 0) SetWord(record, length, kImageWidthAt, context->number3);
      if (context->number4 != 0) SetWord(record, length, kImageHeightAt, context->number4);
    } else if (signature == kSigGraphic && length > kGraphicFlagsAt) {
      record[kGraphicByteAt] = 1;
      char wrap[16] = {};
      if (GetOptionValue(context->CopyProperties, "WrapText=", wrap, sizeof wrap) != 0 &&
          plat::StartsWithNoCase(wrap, "WRAP"))
        record[kGraphicFlagsAt] |= 0x02;
    }
  }
  if (code == kActionAppendRow && (signature == kSigTableCell || signature == kSigLayoutTableCell)) {
    const uint8_t flags = length > kCellFlagsAt ? record[kCellFlagsAt] : 0;
    const uint8_t span = length > kCellRowSpanAt ? record[kCellRowSpanAt] : 0;
    if ((flags & kCellMerged) != 0 || span > 1) {
      // The new row would take part of a merge it cannot close; the caller hears why, where the
      // copy refuses, not only the number.
      ShowHostMessage(kMsgRowMergeCrossed);
      context->writer.ErrorNumber = kErrorRowHasMergedCells;
      return kRTErrorNumberSet;
    }
  }
  if (code == kActionAppendRow && context->number3 == 0) {
    if (const RTStatus st = KeepRowSkeleton(record, signature, length, context); st != kRTContinue) return st;
  }

  if (copying) {
    if (const RTStatus st = CopyFieldRecord(record, signature, length, context); st != kRTContinue) return st;
  }
  if (copying && (signature == kSigLink2 || IsIndexResourceLink(record, signature, length)))
    return AppendInlineLink(record, signature, length, run.SourceNote, run.FormLinks, &context->writer);

  if (const RTStatus st = WriteCopiedRecord(record, signature, length, context, copying)) return st;

  if (copying && run.Target != nullptr && run.SourceNote != run.Target->NoteHandle) {
    if (signature == kSigOLEBegin)
      return CopyOLEObject(record, length, run.SourceNote, run.Target->NoteHandle, run.Target->ItemName);
    if (IsFileHotspot(record, signature, length))
      return CopyAttachment(record, length, run.SourceNote, run.Target->NoteHandle);
  }
  return kRTOk;
}

RTStatus AppendRichTextSource(TavloRTChunk* chunk, AlterContext_Info* context, uint16_t base) {
  if (context == nullptr) return kRTBadArgument;
  context->PABShift = 0;
  BeginRemapRun();
  const uint16_t code = context->CopyProperties != nullptr ? kActionCopyImageResource : context->actionCode;
  const char* designPattern = nullptr;
  const char* itemName = nullptr;
  bool mergeFonts = true;
  switch (code) {
    case kActionAppendRTChunk:
    case kActionAppendRTItem:
    case kActionLinkMatching:
    case kActionAppendRow:
    case kActionSortRows:
      break;
    case kActionCopyImageResource: designPattern = "+i"; itemName = "$ImageData"; break;
    case kActionAppendFormBody: designPattern = "-UW"; itemName = "$Body"; break;
    case kActionAppendPageBody: designPattern = "+W"; itemName = "$Body"; break;
    case kActionAppendSubformBody: designPattern = "+U"; itemName = "$Body"; break;
    default:
      return kRTOk;
  }
  if (chunk == nullptr || chunk->Item == nullptr || context->session == nullptr ||
      context->session->State == nullptr)
    return kRTBadArgument;
  if (code == kActionAppendRow && context->number3 == 0) {
    context->FirstParagraphInCell = 1;
    context->FirstPABRefInCell = 1;
    context->FirstTextInCell = 1;
    context->NestedTableCount = 0;
  }

  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  TavloRTItem* target = context->writer.Item != nullptr ? context->writer.Item : chunk->Item;
  CopyRun run;
  run.Target = target;
  uint32_t sourceDatabase = 0;
  plat::NoteHandle designNote = 0;
  RTStatus status = kRTOk;
  switch (code) {
    case kActionAppendRTChunk: {
      TavloRTChunk* other = context->otherChunk;
      if (other == nullptr || other->Item == nullptr) return kRTBadArgument;
      run.SourceNote = other->Item->NoteHandle;
      run.SourceItem = other->Item->ItemName;
      sourceDatabase = other->Item->Database;
      context->resultFirst = state->QueryResult;
      context->resultLast = state->QueryResult2;
      run.Targets = MarkedTargets(other);
      break;
    }
    case kActionAppendRTItem:
      run.SourceNote = state->OpenNote;
      run.SourceItem = state->AppendSource != nullptr ? state->AppendSource : context->text1;
      sourceDatabase = state->CachedDatabase;
      break;
    case kActionLinkMatching:
      run.SourceNote = state->OpenNote;
      run.SourceItem = context->text1;
      sourceDatabase = state->CachedDatabase;
      break;
    case kActionAppendRow:
    case kActionSortRows:
      run.SourceNote = chunk->Item->NoteHandle;
      run.SourceItem = chunk->Item->ItemName;
      sourceDatabase = chunk->Item->Database;
      mergeFonts = false;
      break;
    default:
      status = OpenNoteByNameOrID(session, chunk->Item->Database, 0, context->text1, designPattern, nullptr,
                                  &designNote, 0, 0, nullptr);
      chunk->Status = status;
      run.SourceNote = designNote;
      run.SourceItem = itemName;
      run.FormLinks = true;
      sourceDatabase = chunk->Item->Database;
      break;
  }
  if (status == kRTOk && (run.SourceNote == 0 || run.SourceItem == nullptr || run.SourceItem[0] == '\0'))
    status = kRTBadArgument;
  if (status == kRTOk && mergeFonts) status = MergeFontTables(target, run.SourceNote);
  if (status == kRTOk && mergeFonts) context->PABShift = base != 0 ? ShiftedPABID(base, 1) : 0;

  if (code != kActionAppendRow && code != kActionSortRows) {
    // A copy that keeps its paragraph definitions starts with none in force.
    if (code == kActionAppendRTChunk && context->number2 != 0)
      std::memset(context->writer.CurrentPABDefinition, 0, kPABDefinitionMax);
    else
      ResetCurrentDefinition(&context->writer);
  }
  context->SourceNote = run.SourceNote;
  if (status != kRTOk) {
    if (designNote != 0) plat::NoteClose(designNote);
    state->FontRemapCount = 0;
    return status;
  }

  // The source's records: the target's own working list when the source is the target item.
  const bool own = run.SourceNote == target->NoteHandle && sourceDatabase == target->Database &&
                   plat::TextEqualNoCase(run.SourceItem, target->ItemName);
  CDRecordList_Info* list = nullptr;
  bool loaded = false;
  if (own) {
    if (target->State->CachedRecords == nullptr)
      target->State->CachedRecords = LoadCDRecordList(target, 0, nullptr, 0, 0, 0, nullptr, &status);
    list = target->State->CachedRecords;
  } else {
    list = LoadCDRecordList(target, 0, nullptr, 0, 0, run.SourceNote, run.SourceItem, &status);
    loaded = true;
  }
  if (list == nullptr && status == kRTOk) status = kRTNoMemory;
  run.List = list;

  CopyRun* const outer = ActiveRun;
  ActiveRun = &run;
  if (status == kRTOk) {
    context->prevSignature = 0;
    OutputStream_Info* w = &context->writer;
    for (CDRecordNode* node = NextCDRecord(list, nullptr); node != nullptr; node = NextCDRecord(list, node)) {
      context->currentNode = node;
      const uint16_t signature = node->Signature;
      // Counted past the deepest level too, so that every end finds its own begin.
      if (context->modifies == 0 && (signature == kSigTableBegin || signature == kSigLayoutTableBegin))
        ++w->OutputTableDepth;
      RTStatus st = CopySourceRecord(node->Data, signature, node->Length, context);
      if (st == kRTNotFound || st == 1540) st = kRTOk;
      if (st != kRTOk) {
        status = st;
        break;
      }
      if (context->modifies == 0 && (signature == kSigTableEnd || signature == kSigLayoutTableEnd) &&
          w->OutputTableDepth > 0)
        --w->OutputTableDepth;
      context->prevSignature = signature;
    }
  }
  ActiveRun = outer;
  if (loaded) FreeListAndHead(session, list);

  if (status == kRTOk && chunk->LastTargetType == kChunkTargetSection) {
    OutputStream_Info* w = &context->writer;
    w->PABRefTemplate[0] = static_cast<uint8_t>(kSigPABReference);
    w->PABRefTemplate[1] = 4;
    status = AppendCDRecord(w->PABRefTemplate, kSigPABReference, 4, w);
  }
  if (designNote != 0) plat::NoteClose(designNote);
  state->FontRemapCount = 0;
  return status;
}

// ---------------------------------------------------------------------------------------------
// .CD files

RTStatus CopyCompositeRecord(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (record == nullptr || context == nullptr) return kRTBadArgument;
  OutputStream_Info* w = &context->writer;
  if (signature == kSigFontTable) return MergeWithCDFONTTABLE(w->Item, record, 0, length);
  if (signature == kSigTextRun) return AppendRemappedText(record, length, w);
  if (context->PABShift == 0) return AppendCDRecord(record, signature, length, w);
  std::vector<uint8_t> copy(record, record + length);
  ShiftPABIDs(copy.data(), signature, length, context->PABShift);
  return AppendCDRecord(copy.data(), signature, length, w);
}

RTStatus CopyCompositeBuffer(const char* path, AlterContext_Info* context) {
  if (path == nullptr || context == nullptr || context->writer.Item == nullptr || context->session == nullptr ||
      context->session->State == nullptr)
    return kRTBadArgument;
  TavloRTItem* target = context->writer.Item;
  context->PABShift = ShiftedPABID(context->session->State->AppendPABID, kCompositePABShift);
  ResetCurrentDefinition(&context->writer);

  // Every record header is checked before the first record is copied: a file that does not hold
  // together writes nothing.
  CDFileBytes image;
  std::vector<CDImageRecord> records;
  CDFileLoad_Info info;
  RTStatus status = ReadCDFileImage(path, &image, &info);
  if (status == kRTOk) status = ScanCDImage(image, &records, &info);
  for (size_t i = 0; status == kRTOk && i < records.size(); ++i) {
    const uint8_t* onDisk = image.data() + records[i].Offset;
    uint32_t length = 0;
    CDRecordSignature signature = 0;
    ReadCDRecordHeader(onDisk, records[i].Length, &length, &signature);
    const uint8_t* host = target->ConvertFromCanonicalData(onDisk, signature, &length);
    status = host == nullptr ? kRTNoMemory : CopyCompositeRecord(host, signature, length, context);
  }
  if (status != kRTOk && context->chunk != nullptr) context->chunk->ErrorNumber = kErrorCompositeWalk;
  context->session->State->FontRemapCount = 0;
  return status;
}

// ---------------------------------------------------------------------------------------------
// Item copy

namespace {

// What a copy walk carries besides the copy context: the first failing status.
struct ItemWalk {
  ItemCopy_Info* Copy;
  RTStatus Status;
};

plat::Status CopyItemRecordRoutine(const uint8_t* record, uint16_t signature, uint32_t length, void* context) {
  auto* walk = static_cast<ItemWalk*>(context);
  ItemCopy_Info* copy = walk->Copy;
  uint32_t hostLength = length;
  const uint8_t* host = copy->Source->ConvertFromCanonicalData(record, signature, &hostLength);
  RTStatus st = host == nullptr ? kRTNoMemory : CopyItemRecord(host, signature, hostLength, copy);
  if (st == kRTNotFound || st == 1540) st = kRTOk;
  walk->Status = st;
  return st;
}

// The names of the objects (OLE objects, attached files) the records of an item name.
struct ObjectNames {
  std::vector<std::string> OLE;
  std::vector<std::string> Files;
};

void CollectObjectName(const uint8_t* record, uint16_t signature, uint32_t length, ObjectNames* names) {
  if (signature == kSigOLEBegin) {
    std::string name = OLEName(record, length);
    if (!name.empty()) names->OLE.push_back(std::move(name));
  } else if (IsFileHotspot(record, signature, length)) {
    std::string name = HotspotFileName(record, length);
    if (!name.empty()) names->Files.push_back(std::move(name));
  }
}

plat::Status CollectObjectNameRoutine(const uint8_t* record, uint16_t signature, uint32_t length, void* context) {
  CollectObjectName(record, signature, length, static_cast<ObjectNames*>(context));
  return plat::kOK;
}

bool Names(const std::vector<std::string>& list, const std::string& name, bool caseCounts) {
  for (const std::string& held : list)
    if (caseCounts ? held == name : plat::EqualNoCase(held, name)) return true;
  return false;
}

// Positions of every instance of the item's name in its note.
RTStatus InstancePositions(uint32_t note, const char* name, std::vector<plat::BlockId>* positions) {
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  for (; st == plat::kOK; st = plat::ItemInfoNext(note, info.Item, name, &info)) positions->push_back(info.Item);
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

// Walks every instance of the item with the routine; an instance that is not rich text ends the walk
// with 257 and the error number in *errorNumber.
RTStatus WalkInstances(uint32_t note, const char* name, plat::RecordRoutine routine, void* context,
                       uint16_t* errorNumber) {
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  for (; st == plat::kOK; st = plat::ItemInfoNext(note, info.Item, name, &info)) {
    if (info.DataType != plat::kTypeRichText) {
      *errorNumber = kErrorNotRichText;
      return kRTErrorNumberSet;
    }
    plat::Status walked;
    {
      const plat::LockedValue value(info.Value);
      if (value.Data() == nullptr) return plat::kErrBadHandle;
      walked = plat::WalkRecords(value.Data(), info.ValueLength, routine, context);
    }
    if (walked != plat::kOK) return walked;
  }
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

}  // namespace

RTStatus CopyItemRecord(const uint8_t* record, uint16_t signature, uint32_t length, ItemCopy_Info* copy) {
  if (record == nullptr || copy == nullptr || copy->Source == nullptr || copy->Target == nullptr)
    return kRTBadArgument;
  const uint32_t sourceNote = copy->Source->NoteHandle;
  if (signature == kSigLink2 || IsIndexResourceLink(record, signature, length))
    return AppendInlineLink(record, signature, length, sourceNote, false, &copy->Stream);
  if (const RTStatus st = AppendCDRecord(record, signature, length, &copy->Stream)) return st;
  if (copy->SameNote != 0) return kRTOk;
  if (signature == kSigOLEBegin)
    return CopyOLEObject(record, length, sourceNote, copy->Target->NoteHandle, copy->Target->ItemName);
  if (IsFileHotspot(record, signature, length))
    return CopyAttachment(record, length, sourceNote, copy->Target->NoteHandle);
  return kRTOk;
}

RTStatus CopyRichTextItem(TavloRTItem* source, TavloRTItem* target, int sameNote, int spare) {
  if (source == nullptr || target == nullptr || target->State == nullptr || target->NoteHandle == 0 ||
      target->ItemName == nullptr)
    return kRTBadArgument;
  if (sameNote == 0)
    if (const RTStatus st = MergeFontTables(target, source->NoteHandle)) return st;

  auto copy = std::make_unique<ItemCopy_Info>();
  copy->Session = target->Session;
  copy->Stream.Session = target->Session;
  copy->Stream.Item = target;
  copy->Stream.UncheckedMode = 1;
  copy->Stream.TargetNote = target->NoteHandle;
  copy->Stream.TargetItemName = target->ItemName;
  copy->Source = source;
  copy->Target = target;
  copy->SameNote = sameNote != 0 ? 1 : 0;
  copy->Spare = static_cast<uint16_t>(spare);
  if (const RTStatus st = OpenOutputSegment(&copy->Stream)) return st;

  // What the target holds now: its instances and the objects they name, found before anything is
  // written, so that the copy's own objects are told from the old ones afterwards.
  std::vector<plat::BlockId> oldInstances;
  ObjectNames oldObjects;
  uint16_t ignored = 0;
  RTStatus status = InstancePositions(target->NoteHandle, target->ItemName, &oldInstances);
  if (status == kRTOk && !oldInstances.empty())
    status = WalkInstances(target->NoteHandle, target->ItemName, CollectObjectNameRoutine, &oldObjects, &ignored);

  if (status == kRTOk && source->NoteHandle != 0 && source->ItemName != nullptr &&
      plat::ItemIsPresent(source->NoteHandle, source->ItemName)) {
    ItemWalk walk{copy.get(), kRTOk};
    status = WalkInstances(source->NoteHandle, source->ItemName, CopyItemRecordRoutine, &walk, &source->ErrorNumber);
    if (walk.Status != kRTOk) status = walk.Status;
    if (status == kRTNotFound) status = kRTOk;
  }
  if (status == kRTOk) status = CloseOutputSegment(&copy->Stream);

  CDRecordList_Info* written = target->State->OutputList;
  if (status == kRTOk && written != nullptr) status = WriteCDRecordList(written);
  if (written != nullptr) {
    FreeListAndHead(target->Session, target->State->OutputList);
  }
  if (status != kRTOk) {
    FreeOutputHandles(&copy->Stream, 0);
    return status;
  }

  // The copy is in place: the old instances go by position, and with them the objects only they named.
  ObjectNames newObjects;
  if (written != nullptr) {
    for (const plat::BlockId& position : oldInstances) plat::ItemDeleteAt(target->NoteHandle, position);
  } else {
    // Nothing to copy: the target keeps one instance that holds no record.
    plat::BlockId empty = plat::kNullBlockId;
    status = plat::ItemAppend(target->NoteHandle, 0, target->ItemName, plat::kTypeRichText, nullptr, 0, &empty);
    if (status != kRTOk) {
      FreeOutputHandles(&copy->Stream, 0);
      return status;
    }
    for (const plat::BlockId& position : oldInstances) plat::ItemDeleteAt(target->NoteHandle, position);
  }
  status = WalkInstances(target->NoteHandle, target->ItemName, CollectObjectNameRoutine, &newObjects, &ignored);
  for (const std::string& name : oldObjects.OLE)
    if (status == kRTOk && !Names(newObjects.OLE, name, true)) {
      const plat::Status st = plat::OleObjectDelete(target->NoteHandle, name);
      if (st != plat::kOK && st != plat::kErrNoSuchItem) status = st;
    }
  for (const std::string& name : oldObjects.Files)
    if (status == kRTOk && !Names(newObjects.Files, name, false)) {
      const RTStatus st = DeleteAttachmentByName(target->NoteHandle, name.c_str());
      if (st != kRTOk && st != kRTNotFound) status = st;
    }
  FreeOutputHandles(&copy->Stream, 0);
  return status;
}

// ---------------------------------------------------------------------------------------------
// Object clean-up

namespace {

// Set while CollectRemovedObjects walks: DeleteRecordObject then notes names instead of deleting.
thread_local RemovedObjects* g_collecting = nullptr;

plat::Status DeleteRecordObjectRoutine(const uint8_t* record, uint16_t signature, uint32_t length, void* context) {
  return DeleteRecordObject(record, signature, length, static_cast<AlterContext_Info*>(context));
}

// Walks every instance of the item with DeleteRecordObject; 546 ends an instance, not the clean-up.
RTStatus WalkForDeletion(uint32_t note, const char* name, AlterContext_Info* context) {
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  bool first = true;
  for (; st == plat::kOK; st = plat::ItemInfoNext(note, info.Item, name, &info), first = false) {
    if (!first && info.DataType != plat::kTypeRichText) {
      context->writer.ErrorNumber = kErrorNotRichText;
      return kRTErrorNumberSet;
    }
    plat::Status walked;
    {
      const plat::LockedValue value(info.Value);
      if (value.Data() == nullptr) return plat::kErrBadHandle;
      walked = plat::WalkRecords(value.Data(), info.ValueLength, DeleteRecordObjectRoutine, context);
    }
    if (walked == kRTNotFound || walked == 1540) {
      if (first) return kRTOk;
      continue;
    }
    if (walked != plat::kOK) return walked;
  }
  return st == plat::kErrNoSuchItem || st == 1540 ? kRTOk : st;
}

}  // namespace

RTStatus DeleteRecordObject(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (record == nullptr || context == nullptr) return kRTBadArgument;
  ++context->recordCounter;
  if (context->resultFirst != 0 &&
      (context->recordCounter < context->resultFirst || context->recordCounter > context->resultLast))
    return kRTOk;
  if (signature == kSigOLEBegin) {
    const std::string name = OLEName(record, length);
    if (name.empty()) return kRTOk;
    if (g_collecting != nullptr) {
      g_collecting->OleObjects.push_back(name);
      return kRTOk;
    }
    const plat::Status st = plat::OleObjectDelete(context->SourceNote, name);
    return st == plat::kErrNoSuchItem ? kRTOk : st;
  }
  if (IsFileHotspot(record, signature, length)) {
    const std::string name = HotspotFileName(record, length);
    if (name.empty()) return kRTOk;
    if (g_collecting != nullptr) {
      g_collecting->Attachments.push_back(name);
      return kRTOk;
    }
    const RTStatus st = DeleteAttachmentByName(context->SourceNote, name.c_str());
    return st == kRTNotFound ? kRTOk : st;
  }
  return kRTOk;
}

RTStatus DeleteRemovedObjects(TavloRTChunk* chunk, AlterContext_Info* context) {
  if (chunk == nullptr || chunk->Item == nullptr || context == nullptr) return kRTBadArgument;
  chunk->Status = kRTOk;
  TavloRTItem* item = chunk->Item;
  context->SourceNote = item->NoteHandle;
  context->recordCounter = 0;
  if (item->NoteHandle == 0 || item->ItemName == nullptr) return kRTBadArgument;
  return WalkForDeletion(item->NoteHandle, item->ItemName, context);
}

RTStatus CollectRemovedObjects(TavloRTChunk* chunk, AlterContext_Info* context, RemovedObjects* out) {
  if (out == nullptr) return kRTBadArgument;
  out->OleObjects.clear();
  out->Attachments.clear();
  g_collecting = out;
  const RTStatus st = DeleteRemovedObjects(chunk, context);
  g_collecting = nullptr;
  return st;
}

RTStatus DeleteCollectedObjects(uint32_t note, const RemovedObjects& objects) {
  for (const std::string& name : objects.OleObjects) {
    const plat::Status st = plat::OleObjectDelete(note, name);
    if (st != plat::kOK && st != plat::kErrNoSuchItem) return st;
  }
  for (const std::string& name : objects.Attachments) {
    const RTStatus st = DeleteAttachmentByName(note, name.c_str());
    if (st != kRTOk && st != kRTNotFound) return st;
  }
  return kRTOk;
}

RTStatus DeleteItemObjects(TavloRTItem* item) {
  if (item == nullptr || item->NoteHandle == 0 || item->ItemName == nullptr) return kRTBadArgument;
  plat::ItemInfo first{};
  if (plat::ItemInfoFirst(item->NoteHandle, item->ItemName, &first) != plat::kOK ||
      first.ValueLength <= kSmallestObjectItem)
    return kRTOk;
  auto context = std::make_unique<AlterContext_Info>();
  context->session = item->Session;
  context->writer.Session = item->Session;
  context->writer.Item = item;
  context->SourceNote = item->NoteHandle;
  const RTStatus st = WalkForDeletion(item->NoteHandle, item->ItemName, context.get());
  if (st == kRTErrorNumberSet) item->ErrorNumber = context->writer.ErrorNumber;
  return st;
}

RTStatus DeleteAttachmentByName(uint32_t note, const char* fileName) {
  if (note == 0 || fileName == nullptr || fileName[0] == '\0') return kRTBadArgument;
  plat::BlockId item = plat::kNullBlockId;
  if (const RTStatus st = FindAttachmentItem(note, fileName, &item, nullptr)) return st;
  return plat::ItemDeleteAt(note, item);
}
