#include "store/appender.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "store/altercontext.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "store/signatures.h"

const char* const kMsgInvalidTableFormat = "ORVEL: Invalid table format.  Operation failed!";
const char* const kMsgCellOutsideTable = "ORVEL: Table cell outside of table.  Operation failed!";
const char* const kMsgLayoutInTable = "ORVEL: Layout region cannot be inside table.  Operation failed!";
const char* const kMsgTableWithoutCell = "ORVEL: Table must contain at least one cell. Operation failed!";
const char* const kMsgTableEndOutsideTable = "ORVEL: Table end outside of table.  Operation failed!";
const char* const kMsgNonNestableFileHotspot = "ORVEL: Non-nestable file hotspot.  Operation failed!";

uint16_t LastAppendedSignature = 0;

namespace {

// Out-of-memory lines name the appender's module as the engine always has.
constexpr const char* kModuleName = "rtproc3";

// Field offsets of the records the appender reads and changes.
constexpr uint32_t kPABRefID = 2;
constexpr uint32_t kPABDefLength = 2;
constexpr uint32_t kPABDefID = 4;
constexpr uint32_t kPABDefLeft = 14;
constexpr uint32_t kPABDefRight = 16;
constexpr uint32_t kPABDefFirstLeft = 18;
constexpr uint32_t kPABDefFlags = 62;
constexpr uint16_t kPABCellBits = 0x0004 | 0x0080 | 0x0100;
constexpr uint32_t kTableSpacing = 8;
constexpr uint8_t kTableBeginLength = 14;
constexpr uint32_t kCellRow = 2;
constexpr uint32_t kCellColumn = 3;
constexpr uint32_t kCellLeft = 4;
constexpr uint32_t kCellRight = 6;
constexpr uint32_t kCellBorders2 = 10;
constexpr uint32_t kCellFlags = 11;
constexpr uint32_t kCellBorders4 = 12;
constexpr uint32_t kCellSpan = 15;
constexpr uint8_t kCellLength = 18;
constexpr uint8_t kCellFlagBorders4 = 0x02;
constexpr uint8_t kCellFlagsUnclamped = 0x04 | 0x08;
constexpr uint32_t kWrappedSignature = 4;
constexpr uint32_t kResourceKind = 8;
constexpr uint32_t kTextFont = 4;

bool IsLinkResource(CDRecordSignature s) { return s == 0xFF5A || s == 0xFF71 || s == 0xFF78 || s == 0xFFF6; }

// The record copy being appended. Fields that lie past the record's length read as 0 and are not
// written, so a short or malformed record never reaches stale scratch bytes.
struct RecordCopy {
  uint8_t* Bytes;
  uint32_t Length;

  uint8_t Byte(uint32_t at) const { return at < Length ? Bytes[at] : 0; }
  uint16_t Word(uint32_t at) const { return at + 2 <= Length ? plat::GetU16(Bytes + at) : 0; }
  void SetByte(uint32_t at, uint8_t v) {
    if (at < Length) Bytes[at] = v;
  }
  void SetWord(uint32_t at, uint16_t v) {
    if (at + 2 <= Length) plat::PutU16(Bytes + at, v);
  }
  // Sets the length byte of a record of a fixed-size kind and makes the record that long: a longer
  // one is cut, a shorter one filled with zeros (the scratch copy has room), so that the length the
  // header states is always the length appended.
  void SetFixedLength(uint8_t fixed) {
    if (Length < fixed) std::memset(Bytes + Length, 0, fixed - Length);
    Length = fixed;
    Bytes[1] = fixed;
  }
};

// The stream's depth as an index of its by-depth tables; a depth that a caller set out of range is
// held to the deepest level.
size_t DepthOf(const OutputStream_Info* stream) {
  return std::min<size_t>(stream->OutputTableDepth, kMaxOutputTableDepth);
}

// The paragraph definition slot of a column of the first row, or null for a column without one.
uint8_t* ColumnSlot(OutputStream_Info* stream, size_t depth, uint32_t column) {
  if (column >= kColumnPABSlots) return nullptr;
  return stream->ColumnPABs[depth] + kColumnPABsHead + column * kPABDefinitionMax;
}

// Length word of a 90-byte definition image, cut to the image.
uint32_t ImageLength(const uint8_t* image) {
  return std::min<uint32_t>(plat::GetU16(image + kPABDefLength), kPABDefinitionMax);
}

RTStatus Refuse(OutputStream_Info* stream, const char* message) {
  ShowHostMessage(message);
  stream->ErrorNumber = kErrorNumberRefused;
  return kRTNestingError;
}

RTStatus OutOfMemory(int line) {
  ServerLog("Out of memory at %d in %s", kRTNoMemory, line, kModuleName);
  return kRTNoMemory;
}

uint32_t SegmentUsed(const OutputStream_Info* stream) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stream->SegmentCursor) -
                               reinterpret_cast<uintptr_t>(stream->SegmentStart));
}

// Writes bytes (and a padding byte for an odd count) at the segment cursor. Skipped when no segment
// is open or the bytes would not fit in what is left of it.
void WriteToSegment(OutputStream_Info* stream, const uint8_t* bytes, uint32_t count) {
  if (stream->SegmentStart == nullptr || stream->SegmentCursor == nullptr) return;
  const uint32_t used = SegmentUsed(stream);
  const uint32_t padded = PaddedRecordLength(count);
  if (used > stream->SegmentCapacity || stream->SegmentCapacity - used < padded) return;
  std::memcpy(stream->SegmentCursor, bytes, count);
  if (padded != count) stream->SegmentCursor[count] = 0;
  stream->SegmentCursor += padded;
}

// The item's output list; made (as the first output segment would make it) when the item has none.
CDRecordList_Info* OutputListOf(TavloRTItem* item) {
  CDRecordList_Info*& list = item->State->OutputList;
  if (list == nullptr) {
    list = new (std::nothrow) CDRecordList_Info{};
    if (list == nullptr) return nullptr;
    list->Note = item->NoteHandle;
    list->ItemName = item->ItemName;
    list->IsOutputList = 1;
  }
  return list;
}

CDRecordNode* LastNodeOf(CDRecordList_Info* list) {
  if (list == nullptr) return nullptr;
  if (list->LastNode != nullptr) return list->LastNode;
  CDRecordNode* node = list->FirstNode;
  while (node != nullptr && node->Next != nullptr) node = node->Next;
  return node;
}

// A new node holding a copy of the record in the list's arena, linked at the end of the list.
RTStatus AppendNode(CDRecordList_Info* list, const LSXLsiSession* session, const uint8_t* data,
                    CDRecordSignature signature, uint32_t length, CDRecordNode** made) {
  CDRecordNode* node = NewArenaRecordNode(list, data, length);
  if (node == nullptr) return OutOfMemory(__LINE__);
  node->Signature = signature;
  if (session->State->MarkAppendedRecords != 0) node->Flags |= kNodeMarkedAppended;
  CDRecordNode* last = LastNodeOf(list);
  if (last == nullptr) {
    node->Sequence = 1;
    list->FirstNode = node;
  } else {
    node->Sequence = last->Sequence + 1;
    last->InsertAfter(node);
  }
  list->LastNode = node;
  if (made != nullptr) *made = node;
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Held-back paragraph definitions

int FindSavedDefinition(const RTSessionState* state, uint16_t id) {
  const size_t count = std::min<size_t>(state->SavedPABCount, kMaxSavedPABDefinitions);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = state->SavedPABDefinitions[i];
    if (entry != nullptr && plat::GetU16(entry + kPABDefID) == id) return static_cast<int>(i);
  }
  return -1;
}

// Frees an entry and closes the gap, keeping the order; trailing empty entries stop counting.
void RemoveSavedDefinition(LSXLsiSession* session, size_t index) {
  RTSessionState* state = session->State;
  size_t count = std::min<size_t>(state->SavedPABCount, kMaxSavedPABDefinitions);
  if (index >= count) return;
  FreePoolMemory(session, state->SavedPABDefinitions[index]);
  for (size_t i = index; i + 1 < count; ++i) state->SavedPABDefinitions[i] = state->SavedPABDefinitions[i + 1];
  state->SavedPABDefinitions[count - 1] = nullptr;
  --count;
  while (count > 0 && state->SavedPABDefinitions[count - 1] == nullptr) --count;
  state->SavedPABCount = static_cast<uint32_t>(count);
}

// Puts the held-back definition of the id ahead of the reference being appended.
RTStatus ReleaseSavedDefinition(OutputStream_Info* stream, LSXLsiSession* session, CDRecordList_Info* list,
                                uint16_t id) {
  const int index = FindSavedDefinition(session->State, id);
  if (index < 0) return kRTOk;
  const uint8_t* entry = session->State->SavedPABDefinitions[index];
  // The copy holds 90 bytes: a longer length word is cut to them.
  uint8_t definition[kPABDefinitionMax];
  std::memcpy(definition, entry, sizeof definition);
  const uint32_t length = ImageLength(definition);
  if (length >= kWordHeaderSize) {
    plat::PutU16(definition + kPABDefLength, static_cast<uint16_t>(length));
    const RTStatus st = AppendNode(list, session, definition, plat::GetU16(definition), length, nullptr);
    if (st != kRTOk) return st;
    WriteToSegment(stream, definition, length);
  }
  RemoveSavedDefinition(session, static_cast<size_t>(index));
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// The paragraph being written

}  // namespace

// Whether a record shows in its paragraph: not a definition, a hide-when formula or a style name,
// which only say how a paragraph looks.
bool ShowsInParagraph(CDRecordSignature s) {
  switch (s) {
    case kSigPABDefinition:
    case kSigPABHide:
    case kSigStyleName:
    case kSigPABReference:
    case kSigParagraph:
    case kSigHTMLAttributes:
    case kSigCellHTMLAttributes:
    case kSigTableLabel:
    case kSigTableCellColor:
    case kSigCellDataFlags:
    case kSigCellBackgroundData:
    case kSigBorderInfo:
      return false;
    default:
      return !IsTableCell(s) && !IsTableEnd(s);
  }
}

CDRecordNode* LinkNodeBehind(CDRecordList_Info* list, CDRecordNode* after, const uint8_t* record,
                             CDRecordSignature signature, uint32_t length) {
  CDRecordNode* node = NewArenaRecordNode(list, record, length);
  if (node == nullptr) return nullptr;
  node->Signature = signature;
  node->Sequence = after->Sequence;
  after->InsertAfter(node);
  if (list->LastNode == after) list->LastNode = node;
  return node;
}

namespace {

void NoteParagraphShape(OutputStream_Info* stream, CDRecordSignature s, CDRecordNode* node) {
  if (s == kSigParagraph || IsTableCell(s) || IsTableBegin(s) || IsTableEnd(s)) {
    stream->ParagraphAnchor = node;
    stream->ParagraphReference = nullptr;
    stream->ParagraphShown = 0;
    if (stream->RestorePABID != 0) stream->RestoreArmed = 1;
  } else if (s == kSigPABReference) {
    // A reference after what a paragraph shows, or after its own reference, begins a paragraph.
    if (stream->ParagraphShown != 0 || stream->ParagraphReference != nullptr) stream->ParagraphAnchor = nullptr;
    stream->ParagraphReference = node;
    stream->ParagraphShown = 0;
    stream->LastReferenceID = node->Length >= kPABRefID + 2 ? plat::GetU16(node->Data + kPABRefID) : 0;
    stream->RestorePABID = 0;
    stream->RestoreArmed = 0;
  } else if (ShowsInParagraph(s)) {
    stream->ParagraphShown = 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Per-signature rules

RTStatus ParagraphReferenceRule(OutputStream_Info* stream, LSXLsiSession* session, CDRecordList_Info* list,
                                RecordCopy& rec) {
  rec.SetFixedLength(4);
  const size_t depth = DepthOf(stream);
  uint16_t id;
  if (stream->NextPABID != 0) {
    id = stream->NextPABID;
    stream->NextPABID = 0;
    stream->PendingPABRefID = 0;
  } else if (stream->PendingPABRefID != 0) {
    id = stream->PendingPABRefID;
    stream->PendingPABRefID = 0;
  } else if (rec.Word(kPABRefID) == 0) {
    if (stream->CurrentPABID == 0) stream->CurrentPABID = 1;
    id = stream->CurrentPABID;
  } else {
    id = rec.Word(kPABRefID);
  }
  rec.SetWord(kPABRefID, id);
  if (stream->InTable[depth] != 0) stream->CellPABRefID[depth] = id;
  rec.SetByte(0, static_cast<uint8_t>(kSigPABReference));
  return ReleaseSavedDefinition(stream, session, list, id);
}

void ParagraphDefinitionRule(OutputStream_Info* stream, LSXLsiSession* session, RecordCopy& rec) {
  const size_t depth = DepthOf(stream);
  uint16_t id;
  if (stream->NextPABID != 0) {
    id = stream->NextPABID;
    stream->NextPABID = 0;
  } else if (rec.Word(kPABDefID) == 0) {
    ++stream->CurrentPABID;
    id = stream->CurrentPABID;
  } else {
    id = rec.Word(kPABDefID);
  }
  rec.SetWord(kPABDefID, id);

  const bool force = stream->ForceCellMargins[depth] != 0;
  const bool fitToCell = stream->KeepCellMargins == 0 || force;
  const auto cellLeft = static_cast<uint16_t>(stream->CellLeft[depth] + stream->CellSpacing[depth]);
  const auto cellRight = static_cast<uint16_t>(stream->CellRight[depth] - stream->CellSpacing[depth]);
  if (stream->InTable[depth] != 0 && fitToCell) {
    const bool unclamped = stream->CellUnclamped[depth] != 0;
    if (!unclamped && stream->CellSpansColumns[depth] == 0) {
      for (uint32_t at : {kPABDefLeft, kPABDefFirstLeft}) {
        const uint16_t margin = rec.Word(at);
        if (margin < cellLeft || (force && margin > cellLeft)) rec.SetWord(at, cellLeft);
      }
    }
    if (!unclamped && (force || rec.Word(kPABDefRight) > cellRight)) rec.SetWord(kPABDefRight, cellRight);
    rec.SetWord(kPABDefFlags, static_cast<uint16_t>(rec.Word(kPABDefFlags) | kPABCellBits));
  }
  stream->CurrentPABID = id;

  if (stream->CellAwaitingPAB[depth] != 0 && stream->CellRow[depth] == 0) {
    uint8_t* slot = ColumnSlot(stream, depth, stream->CellColumn[depth]);
    if (slot != nullptr) {
      // A slot holds 90 bytes; a longer definition keeps its first 90.
      const uint32_t n = std::min<uint32_t>(rec.Length, kPABDefinitionMax);
      std::memcpy(slot, rec.Bytes, n);
      std::memset(slot + n, 0, kPABDefinitionMax - n);
      if (fitToCell) {
        plat::PutU16(slot + kPABDefLeft, cellLeft);
        plat::PutU16(slot + kPABDefRight, cellRight);
        plat::PutU16(slot + kPABDefFirstLeft, cellLeft);
      }
    }
  }
  stream->CellAwaitingPAB[depth] = 0;

  const int saved = FindSavedDefinition(session->State, id);
  if (saved >= 0) RemoveSavedDefinition(session, static_cast<size_t>(saved));
}

void TableBeginRule(OutputStream_Info* stream, RecordCopy& rec) {
  rec.SetFixedLength(kTableBeginLength);
  const size_t depth = DepthOf(stream);
  std::memcpy(stream->SavedPABDefinition[depth], stream->CurrentPABDefinition,
              ImageLength(stream->CurrentPABDefinition));
  std::memcpy(stream->SavedPABRefTemplate[depth], stream->PABRefTemplate, sizeof stream->PABRefTemplate);
  stream->InTable[depth] = 1;
  stream->TableHasNoCell[depth] = 1;
  stream->RowCounter[depth] = 0;
  stream->SavedPABID[depth] = stream->CurrentPABID;
  stream->CellSpacing[depth] = rec.Word(kTableSpacing);
  // A table must follow a paragraph break: put one into the segment when the output has none.
  if (LastAppendedSignature != kSigParagraph && LastAppendedSignature != kSigEnd &&
      LastAppendedSignature != kSigPreTableBegin) {
    static const uint8_t kParagraph[2] = {static_cast<uint8_t>(kSigParagraph), 2};
    WriteToSegment(stream, kParagraph, sizeof kParagraph);
    LastAppendedSignature = kSigParagraph;
  }
}

// Takes the bottom border of a cell as its column's and gives the cell the bottom border of the cell
// above as its top border.
void MatchBorders(OutputStream_Info* stream, RecordCopy& rec, uint32_t column) {
  const uint16_t above = stream->ColumnBottomBorder[column];
  const bool wide = (rec.Byte(kCellFlags) & kCellFlagBorders4) != 0;
  const uint16_t borders4 = rec.Word(kCellBorders4);
  const uint8_t borders2 = rec.Byte(kCellBorders2);
  stream->ColumnBottomBorder[column] = wide ? static_cast<uint16_t>((borders4 >> 12) & 0x0F)
                                            : static_cast<uint16_t>((borders2 >> 6) & 0x03);
  if (rec.Byte(kCellRow) == 0) return;
  const uint16_t top =
      wide ? static_cast<uint16_t>((borders4 >> 8) & 0x0F) : static_cast<uint16_t>((borders2 >> 4) & 0x03);
  if (top == above) return;
  if (wide) {
    rec.SetWord(kCellBorders4, static_cast<uint16_t>((borders4 & ~0x0F00u) | ((above & 0x0Fu) << 8)));
    return;
  }
  // The 2-bit form keeps only the values 1 and 2 of each side.
  const uint16_t sides[4] = {static_cast<uint16_t>(borders2 & 0x03), static_cast<uint16_t>((borders2 >> 2) & 0x03),
                             above, static_cast<uint16_t>((borders2 >> 6) & 0x03)};
  uint8_t rebuilt = 0;
  for (unsigned i = 0; i < 4; ++i)
    if (sides[i] == 1 || sides[i] == 2) rebuilt = static_cast<uint8_t>(rebuilt | (sides[i] << (2 * i)));
  rec.SetByte(kCellBorders2, rebuilt);
}

void TableCellRule(OutputStream_Info* stream, RecordCopy& rec) {
  rec.SetFixedLength(kCellLength);
  const size_t depth = DepthOf(stream);
  const uint8_t column = rec.Byte(kCellColumn);
  if (stream->TableHasNoCell[depth] != 0)
    rec.SetByte(kCellRow, 0);
  else if (column == 0)
    ++stream->RowCounter[depth];
  stream->CellUnclamped[depth] = (rec.Byte(kCellFlags) & kCellFlagsUnclamped) != 0 ? 1 : 0;
  stream->CellSpansColumns[depth] = rec.Byte(kCellSpan) >= 2 ? 1 : 0;
  const uint16_t left = rec.Word(kCellLeft);
  const uint16_t right = rec.Word(kCellRight);
  if (uint8_t* slot = ColumnSlot(stream, depth, column)) {
    const auto slotLeft = static_cast<uint16_t>(left + stream->CellSpacing[depth]);
    plat::PutU16(slot + kPABDefLeft, slotLeft);
    plat::PutU16(slot + kPABDefRight, static_cast<uint16_t>(right - stream->CellSpacing[depth]));
    plat::PutU16(slot + kPABDefFirstLeft, slotLeft);
  }
  stream->CellLeft[depth] = left;
  stream->CellRight[depth] = right;
  rec.SetByte(kCellRow, stream->RowCounter[depth]);
  stream->CellColumn[depth] = column;
  stream->CellRow[depth] = rec.Byte(kCellRow);
  stream->TableHasNoCell[depth] = 0;
  stream->CellAwaitingPAB[depth] = 1;
  stream->CellPABRefID[depth] = 0;
  if (stream->MatchCellBorders != 0 && column < kBorderColumns) MatchBorders(stream, rec, column);
}

RTStatus TableEndRule(OutputStream_Info* stream) {
  const size_t depth = DepthOf(stream);
  std::memcpy(stream->CurrentPABDefinition, stream->SavedPABDefinition[depth],
              ImageLength(stream->SavedPABDefinition[depth]));
  std::memcpy(stream->PABRefTemplate, stream->SavedPABRefTemplate[depth], sizeof stream->PABRefTemplate);
  if (stream->TableHasNoCell[depth] != 0) return Refuse(stream, kMsgTableWithoutCell);
  if (stream->InTable[depth] == 0) return Refuse(stream, kMsgTableEndOutsideTable);
  stream->TableHasNoCell[depth] = 0;
  stream->InTable[depth] = 0;
  stream->CellAwaitingPAB[depth] = 0;
  stream->CellPABRefID[depth] = 0;
  stream->LastWasTableEnd = 1;
  return kRTOk;
}

RTStatus HotspotBeginRule(OutputStream_Info* stream, CDRecordSignature signature, const RecordCopy& rec) {
  const uint16_t type = rec.Word(kHotspotTypeAt);
  if (type == 12 || (type & (0x0001 | 0x0004 | 0x0008)) != 0) {
    stream->HotspotPABNoted = 1;
    stream->HotspotPABID =
        stream->CurrentPABID > 1 ? static_cast<uint16_t>(stream->CurrentPABID - 1) : stream->CurrentPABID;
  }
  if (type == 11) stream->InLinkHotspot = 1;
  if (type == 4) {
    if (signature == kSigHotspotBegin) {
      if (stream->InFileHotspot != 0 || stream->InLayoutFileHotspot != 0)
        return Refuse(stream, kMsgNonNestableFileHotspot);
      stream->InFileHotspot = 1;
    } else {
      if (stream->InLayoutFileHotspot != 0) return Refuse(stream, kMsgNonNestableFileHotspot);
      stream->InLayoutFileHotspot = 1;
    }
  }
  if (type == 1 || type == 22) stream->InPopupHotspot = 1;
  return kRTOk;
}

RTStatus ApplySignatureRule(OutputStream_Info* stream, LSXLsiSession* session, CDRecordList_Info* list,
                            CDRecordSignature signature, RecordCopy& rec) {
  const size_t depth = DepthOf(stream);
  switch (signature) {
    case kSigParagraph:
      stream->LastWasTableEnd = 0;
      return kRTOk;
    case kSigPABReference:
      return ParagraphReferenceRule(stream, session, list, rec);
    case kSigTableBegin:
    case kSigLayoutTableBegin:
      TableBeginRule(stream, rec);
      return kRTOk;
    case kSigTableCell:
      if (stream->InTable[depth] == 0) return Refuse(stream, kMsgCellOutsideTable);
      TableCellRule(stream, rec);
      return kRTOk;
    case kSigLayoutTableCell:
      TableCellRule(stream, rec);
      return kRTOk;
    case kSigTableEnd:
    case kSigLayoutTableEnd:
      return TableEndRule(stream);
    case kSigHotspotEnd:
    case kSigV4HotspotEnd:
      stream->InFileHotspot = 0;
      stream->InLayoutFileHotspot = 0;
      stream->InLinkHotspot = 0;
      stream->InPopupHotspot = 0;
      stream->HotspotPABNoted = 0;
      return kRTOk;
    case kSigLayout:
      if (stream->InTable[depth] != 0) return Refuse(stream, kMsgLayoutInTable);
      return kRTOk;
    case kSigPABDefinition:
      ParagraphDefinitionRule(stream, session, rec);
      return kRTOk;
    case kSigHotspotBegin:
    case kSigV4HotspotBegin:
      return HotspotBeginRule(stream, signature, rec);
    case kSigHTMLBegin:
      stream->InHTMLBlock = 1;
      return kRTOk;
    case kSigHTMLEnd:
      stream->InHTMLBlock = 0;
      return kRTOk;
    default:
      if (IsLinkResource(signature)) {
        const uint16_t kind = rec.Word(kResourceKind);
        if (kind == 1 || kind == 2) stream->InLinkHotspot = 1;
      }
      return kRTOk;
  }
}

void UpdateTextState(OutputStream_Info* stream, TavloRTItem* item, CDRecordSignature signature,
                     const RecordCopy& rec) {
  if (signature == kSigTextRun) {
    if (rec.Length <= kTextRunFixedSize) {
      if (stream->InTextWrapper != 0) item->State->EmptyTextInWrapper = 1;
      stream->TextState = 1;
    } else {
      stream->TextState = 2;
    }
  } else if (signature == kSigEnd && rec.Word(kWrappedSignature) == kSigTextRun) {
    stream->TextState = 3;
    stream->InTextWrapper = 0;
  } else if (signature == kSigBegin && rec.Word(kWrappedSignature) == kSigTextRun) {
    stream->InTextWrapper = 1;
  } else {
    stream->TextState = 0;
  }
}

bool IsImageResourceDrop(CDRecordSignature signature, const RecordCopy& rec) {
  switch (signature) {
    case kSigPABReference:
    case kSigPABDefinition:
    case kSigTextRun:
    case kSigTextEffect:
      return true;
    case kSigBegin:
    case kSigEnd:
      return rec.Word(kWrappedSignature) == kSigTextRun;
    default:
      return false;
  }
}

// Joins a text run to the merge candidate under the item's AutoMergeText. 0 with *joined set when
// the run went into the candidate (or, empty, was absorbed); 0 with *joined clear when it is to be
// appended; 263 when the joined copy cannot be had. Only runs of the candidate's own font are
// joined: the joined text takes the candidate's font.
RTStatus MergeTextRun(OutputStream_Info* stream, const TavloRTItem* item, const CDRecordList_Info* list,
                      CDRecordSignature signature, const RecordCopy& rec, bool* joined) {
  *joined = false;
  CDRecordNode* candidate = stream->MergeCandidate;
  // The candidate is always the last node appended; anything else (a list freed and made anew)
  // is not joined to.
  const bool mergeable = signature == kSigTextRun && item->AutoMergeText != 0 && candidate != nullptr &&
                         list != nullptr && list->FirstNode != nullptr && candidate == list->LastNode &&
                         candidate->Length >= kTextRunFixedSize && rec.Length >= kTextRunFixedSize &&
                         std::memcmp(candidate->Data + kTextFont, rec.Bytes + kTextFont, 4) == 0 &&
                         candidate->Length + rec.Length < kMergeLimit;
  if (!mergeable) {
    stream->MergeCandidate = nullptr;
    stream->MergePosition = nullptr;
    stream->PreviousRunEmpty = 0;
    return kRTOk;
  }
  if (rec.Length <= kTextRunFixedSize) {
    stream->PreviousRunEmpty = 1;
    *joined = true;
    return kRTOk;
  }
  const uint32_t textLength = rec.Length - static_cast<uint32_t>(kTextRunFixedSize);
  const uint32_t length = candidate->Length + textLength;
  auto* data = static_cast<uint8_t*>(plat::HeapAllocate(PaddedRecordLength(length)));
  if (data == nullptr) return OutOfMemory(__LINE__);
  std::memcpy(data, candidate->Data, candidate->Length);
  std::memcpy(data + candidate->Length, rec.Bytes + kTextRunFixedSize, textLength);
  if ((length & 1u) != 0) data[length] = 0;
  plat::PutU16(data + kPABDefLength, static_cast<uint16_t>(length));
  if ((candidate->Flags & kNodeOwnsData) != 0) plat::HeapFree(candidate->Data);
  candidate->Data = data;
  candidate->Length = length;
  candidate->Flags |= kNodeOwnsData;
  *joined = true;
  return kRTOk;
}

}  // namespace

RTStatus AppendCDRecord(const void* record, CDRecordSignature signature, uint32_t length, OutputStream_Info* stream) {
  if (record == nullptr || stream == nullptr || length < kByteHeaderSize || length > kMaxAppendRecord)
    return kRTBadArgument;

  // A running import takes every record as it is.
  if (stream->ImportContext != nullptr || stream->AppendPendingRecord != nullptr) {
    if (stream->AppendPendingRecord == nullptr) return kRTBadArgument;
    return stream->AppendPendingRecord(static_cast<const uint8_t*>(record), signature, length, stream->ImportContext);
  }

  TavloRTItem* item = stream->Item;
  LSXLsiSession* session = stream->Session != nullptr ? stream->Session : (item != nullptr ? item->Session : nullptr);
  if (item == nullptr || item->State == nullptr || session == nullptr || session->State == nullptr)
    return kRTBadArgument;
  RTItemState* itemState = item->State;

  // Ids, lengths, margins and borders change in a private copy; the caller's record stays as it is.
  RecordCopy rec{reinterpret_cast<uint8_t*>(session->State->RecordScratch), length};
  std::memmove(rec.Bytes, record, length);

  // A table begin opens the next level (nine at most). A tenth would leave its end to close a level
  // it never opened and misplace the cells of the tables around it: it is refused. Unchecked, the
  // records go in as they come and the count goes on, so that the ends still balance.
  if (IsTableBegin(signature)) {
    if (stream->OutputTableDepth >= kMaxOutputTableDepth && stream->UncheckedMode == 0)
      return Refuse(stream, kMsgInvalidTableFormat);
    ++stream->OutputTableDepth;
  }

  // Silent drops.
  if (signature == kSigTextRun && length == kTextRunFixedSize && stream->TextState == 1) return kRTOk;
  if (signature == kSigLargeParagraph && itemState->SkipFF68Records != 0) {
    // The editor carries a paragraph that its values cut (a cell's picture and the line break behind
    // it) over the cut with a paragraph record and a reference between these marks; without the
    // marks each would begin a paragraph of its own, so they go with them.
    const uint16_t flags = rec.Length >= kLargeParagraphFlagsAt + 2 ? rec.Word(kLargeParagraphFlagsAt) : 0;
    if ((flags & 0x0002) != 0)
      stream->InLargeParagraph = 0;
    else if ((flags & 0x0001) != 0)
      stream->InLargeParagraph = 1;
    return kRTOk;
  }
  if (stream->InLargeParagraph != 0) {
    if (signature == kSigParagraph || signature == kSigPABReference) return kRTOk;
    // No paragraph runs over a table's begin, cells or end: a large paragraph never ended stops there.
    if (IsTableBegin(signature) || IsTableCell(signature) || IsTableEnd(signature)) stream->InLargeParagraph = 0;
  }
  if (itemState->ImageResourceItem != 0 && IsImageResourceDrop(signature, rec)) return kRTOk;

  CDRecordList_Info* list = OutputListOf(item);
  if (list == nullptr) return OutOfMemory(__LINE__);

  if (signature == kSigPABReference) {
    // The import restarts the body: everything written so far is marked.
    if (stream->RestartBody != 0) {
      if (plat::SettingNumber("QuorEditDebug") > 2) ServerLog("Restarting Body field", kRTOk);
      for (CDRecordNode* node = LastNodeOf(list); node != nullptr; node = node->Prev) node->Flags |= kNodeTouched;
    }
    // A reference right after a reference replaces its id.
    CDRecordNode* last = LastNodeOf(list);
    if (last != nullptr && last->Signature == kSigPABReference) {
      const uint16_t id = rec.Word(kPABRefID);
      if (last->Length >= kPABRefID + 2 && plat::GetU16(last->Data + kPABRefID) != id)
        plat::PutU16(last->Data + kPABRefID, id);
      stream->LastReferenceID = id;
      return kRTOk;
    }
  }

  // Segment roll-over, well before the buffer fills.
  if (SegmentUsed(stream) + length > stream->SegmentCapacity - kSegmentReserve) {
    RTStatus st = CloseOutputSegment(stream);
    if (st != kRTOk) return st;
    st = OpenOutputSegment(stream);
    if (st != kRTOk) return st;
  }

  // Nesting rules and the table-format check.
  if (stream->UncheckedMode == 0) {
    const RTStatus st = ApplySignatureRule(stream, session, list, signature, rec);
    if (st != kRTOk) return st;
    const size_t depth = DepthOf(stream);
    if (stream->InTable[depth] != 0 && stream->TableHasNoCell[depth] != 0 && !IsTableBegin(signature) &&
        !IsTableCell(signature))
      return Refuse(stream, kMsgInvalidTableFormat);
  }

  // What the last record was.
  UpdateTextState(stream, item, signature, rec);

  // A table end closes its level.
  if (IsTableEnd(signature) && stream->OutputTableDepth > 0) {
    stream->ColumnPABs.Clear(DepthOf(stream));
    --stream->OutputTableDepth;
  }

  bool joined = false;
  const RTStatus merged = MergeTextRun(stream, item, list, signature, rec, &joined);
  if (merged != kRTOk) return merged;
  if (joined) {
    LastAppendedSignature = signature;
    return kRTOk;
  }

  // A paragraph after a paragraph change without a reference of its own takes the id it had, behind
  // where it began.
  if (stream->RestoreArmed != 0 && ShowsInParagraph(signature)) {
    uint8_t reference[4] = {static_cast<uint8_t>(kSigPABReference), 4};
    plat::PutU16(reference + kPABRefID, stream->RestorePABID);
    stream->RestorePABID = 0;
    stream->RestoreArmed = 0;
    CDRecordNode* anchor = stream->ParagraphAnchor;
    CDRecordNode* restored = anchor != nullptr ? LinkNodeBehind(list, anchor, reference, kSigPABReference, sizeof reference)
                                               : nullptr;
    if (restored == nullptr) {
      const RTStatus st = AppendNode(list, session, reference, kSigPABReference, sizeof reference, &restored);
      if (st != kRTOk) return st;
    }
    stream->ParagraphReference = restored;
    stream->LastReferenceID = plat::GetU16(reference + kPABRefID);
  }

  // The node.
  CDRecordNode* node = nullptr;
  const RTStatus st = AppendNode(list, session, rec.Bytes, signature, rec.Length, &node);
  if (st != kRTOk) return st;
  NoteParagraphShape(stream, signature, node);
  if (signature == kSigTextRun && length < kMergeLimit && LastAppendedSignature != kSigTextEffect) {
    stream->MergeCandidate = node;
    stream->MergePosition = stream->SegmentCursor;
  }

  LastAppendedSignature = signature;
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Emitters

int DropBlankFirstParagraph(OutputStream_Info* stream) {
  if (stream == nullptr || stream->Item == nullptr || stream->Item->State == nullptr) return 0;
  if (stream->OutputTableDepth != 0 || stream->InTextWrapper != 0) return 0;
  CDRecordList_Info* list = stream->Item->State->OutputList;
  if (list == nullptr) return 0;
  // The head of definitions stays: later references of the new text may name them.
  CDRecordNode* node = list->FirstNode;
  while (node != nullptr && (node->Signature == kSigFontTable || node->Signature == kSigPABDefinition ||
                             node->Signature == kSigPABHide || node->Signature == kSigStyleName))
    node = node->Next;
  CDRecordNode* const first = node;
  if (node != nullptr && node->Signature == kSigParagraph) node = node->Next;
  if (node == nullptr || node->Signature != kSigPABReference) return 0;
  for (node = node->Next; node != nullptr; node = node->Next)
    if (node->Signature != kSigTextRun || node->Length > kTextRunFixedSize) return 0;

  CDRecordNode* const head = first->Prev;
  if (head != nullptr) head->Next = nullptr;
  else list->FirstNode = nullptr;
  list->LastNode = head;
  for (node = first; node != nullptr;) {
    CDRecordNode* next = node->Next;
    if (stream->MergeCandidate == node) {
      stream->MergeCandidate = nullptr;
      stream->MergePosition = nullptr;
    }
    FreeCDRecordNode(node);
    node = next;
  }
  stream->PreviousRunEmpty = 0;
  stream->TextState = 0;
  return 1;
}

RTStatus AppendTextRecord(const char* text, int textLength, const uint8_t* fontTemplate, OutputStream_Info* stream) {
  if (stream == nullptr || textLength < 0 || (textLength > 0 && text == nullptr) ||
      static_cast<uint32_t>(textLength) > kMaxAppendRecord - kTextRunFixedSize)
    return kRTBadArgument;
  LSXLsiSession* session =
      stream->Session != nullptr ? stream->Session : (stream->Item != nullptr ? stream->Item->Session : nullptr);
  const auto length = static_cast<uint32_t>(textLength) + static_cast<uint32_t>(kTextRunFixedSize);
  PoolBlock* block = AllocatePoolBlock(session, POOL_HERE, length, 0);
  if (block == nullptr) return kRTNoMemory;
  auto* run = static_cast<uint8_t*>(block->Data);
  if (run == nullptr) {
    ReleasePoolBlock(session, block);
    return kRTNoMemory;
  }
  if (fontTemplate != nullptr) {
    std::memcpy(run, fontTemplate, kTextRunFixedSize);
  } else {
    static const uint8_t kDefaultFont[4] = {1, 0, 0, 10};
    std::memcpy(run + kTextFont, kDefaultFont, sizeof kDefaultFont);
  }
  plat::PutU16(run, kSigTextRun);
  plat::PutU16(run + 2, static_cast<uint16_t>(length));
  if (textLength > 0) std::memcpy(run + kTextRunFixedSize, text, static_cast<size_t>(textLength));
  const RTStatus st = AppendCDRecord(run, kSigTextRun, length, stream);
  ReleasePoolBlock(session, block);
  return st;
}

namespace {

RTStatus AppendWrapper(uint8_t signature, uint16_t wrappedSignature, uint16_t version, OutputStream_Info* stream) {
  uint8_t record[6] = {signature, 6};
  plat::PutU16(record + 2, version);
  plat::PutU16(record + 4, wrappedSignature);
  return AppendCDRecord(record, signature, sizeof record, stream);
}

}  // namespace

RTStatus AppendBeginRecord(uint16_t wrappedSignature, uint16_t version, OutputStream_Info* stream) {
  return AppendWrapper(static_cast<uint8_t>(kSigBegin), wrappedSignature, version, stream);
}

RTStatus AppendEndRecord(uint16_t wrappedSignature, uint16_t version, OutputStream_Info* stream) {
  return AppendWrapper(static_cast<uint8_t>(kSigEnd), wrappedSignature, version, stream);
}

RTStatus AppendColorRecord(uint8_t signature, ColorValue color, uint16_t flags, OutputStream_Info* stream) {
  uint8_t record[8] = {signature, 8};
  plat::PutU16(record + 2, static_cast<uint16_t>(flags | 0x0001));
  record[4] = static_cast<uint8_t>(color);
  record[5] = static_cast<uint8_t>(color >> 8);
  record[6] = static_cast<uint8_t>(color >> 16);
  return AppendCDRecord(record, signature, sizeof record, stream);
}

RTStatus AppendCellScopeRecord(uint8_t signature, uint32_t firstValue, uint32_t secondValue,
                               OutputStream_Info* stream) {
  uint8_t record[18] = {signature, 18};
  plat::PutU16(record + 2, 2);
  plat::PutU16(record + 4, 131);
  plat::PutU32(record + 10, firstValue);
  plat::PutU32(record + 14, secondValue);
  return AppendCDRecord(record, signature, sizeof record, stream);
}

RTStatus AppendNameRecord(uint16_t flags, const char* text, uint16_t textLength, OutputStream_Info* stream) {
  if (text == nullptr && textLength > 0) return kRTBadArgument;
  uint8_t record[kNameRecordSize] = {};
  plat::PutU16(record, kSigTableLabel);
  plat::PutU16(record + 2, static_cast<uint16_t>(kNameRecordSize));
  const size_t n = std::min<size_t>(textLength, kNameRecordLabel - 1);
  if (n > 0) std::memcpy(record + 4, text, n);
  plat::PutU16(record + kNameRecordSize - 2, flags);
  return AppendCDRecord(record, kSigTableLabel, sizeof record, stream);
}

// ---------------------------------------------------------------------------------------------
// Pending wrapper records

namespace {

RTStatus AppendPendingNode(const CDRecordNode* node, OutputStream_Info* stream) {
  return AppendCDRecord(node->Data, node->Signature, node->Length, stream);
}

// The records ahead of the replaced run: up to the first text run or END. Returns where it stopped.
const CDRecordNode* ReplayLeading(const CDRecordNode* node, OutputStream_Info* stream, bool* sawBegin,
                                  RTStatus* last) {
  for (; node != nullptr && node->Signature != kSigTextRun && node->Signature != kSigEnd; node = node->Next) {
    if (node->Signature == kSigBegin) *sawBegin = true;
    *last = AppendPendingNode(node, stream);
    if (*last != kRTOk) return nullptr;
  }
  return node;
}

// The records behind the replaced run: text runs skipped, the rest appended up to and with the END.
void ReplayTrailing(const CDRecordNode* node, OutputStream_Info* stream, RTStatus* last) {
  for (; node != nullptr; node = node->Next) {
    if (node->Signature == kSigTextRun) continue;
    *last = AppendPendingNode(node, stream);
    if (*last != kRTOk || node->Signature == kSigEnd) break;
  }
}

}  // namespace

RTStatus AppendTextWithPending(const char* text, int textLength, const uint8_t* fontTemplate,
                               AlterContext_Info* context) {
  if (context == nullptr) return kRTBadArgument;
  OutputStream_Info* stream = &context->writer;
  const CDRecordNode* first = context->PendingWrapperList;
  bool sawBegin = false;
  RTStatus last = kRTOk;
  const CDRecordNode* stop = ReplayLeading(first, stream, &sawBegin, &last);
  if (last != kRTOk) return last;
  last = AppendTextRecord(text, textLength, fontTemplate, stream);
  if (last == kRTOk && first != nullptr && sawBegin) ReplayTrailing(stop, stream, &last);
  return last;
}

RTStatus ReplayPendingRecords(const void* /*unused*/, AlterContext_Info* context) {
  if (context == nullptr) return kRTBadArgument;
  OutputStream_Info* stream = &context->writer;
  const CDRecordNode* first = context->PendingWrapperList;
  bool sawBegin = false;
  RTStatus last = kRTOk;
  const CDRecordNode* stop = ReplayLeading(first, stream, &sawBegin, &last);
  if (stop == nullptr) return last;
  last = AppendPendingNode(stop, stream);
  if (last == kRTOk && sawBegin && stop->Signature == kSigTextRun) ReplayTrailing(stop, stream, &last);
  return last;
}

// ---------------------------------------------------------------------------------------------
// Attachments from memory

namespace {

RTStatus LowBits(plat::Status st) { return static_cast<RTStatus>(st & plat::kStatusMask); }

}  // namespace

RTStatus AttachBufferAsFile(uint32_t database, uint32_t note, const char* fileName, const void* data, uint32_t size) {
  if (fileName == nullptr || fileName[0] == '\0' || (data == nullptr && size > 0)) return kRTBadArgument;
  const size_t nameLength = std::strlen(fileName);
  const size_t valueLength = 2 + plat::kFileObjectSize + nameLength;
  if (nameLength > UINT16_MAX || valueLength > plat::kMaxItemValue) return kRTBadArgument;

  uint32_t objectId = 0;
  plat::Status st = plat::DbObjectAllocate(database, size, plat::kObjectFile, &objectId);
  if (st != plat::kOK) return LowBits(st);

  // Whatever fails from here leaves neither the object nor the item behind.
  plat::BlockId itemPosition = plat::kNullBlockId;
  bool itemAppended = false;
  auto undo = [&](plat::Status failed) {
    if (itemAppended) plat::ItemDeleteAt(note, itemPosition);
    plat::DbObjectFree(database, objectId);
    return LowBits(failed);
  };

  plat::MemHandle value = plat::kNullHandle;
  st = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, static_cast<uint32_t>(valueLength), &value);
  if (st != plat::kOK) return undo(st);
  auto* bytes = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, value));
  if (bytes == nullptr) {
    plat::MemFree(plat::MemFamily::Block, value);
    return undo(plat::kErrBadHandle);
  }
  plat::FileObject file{};
  file.ObjectType = plat::kObjectFile;
  file.ObjectId = objectId;
  file.NameLength = static_cast<uint16_t>(nameLength);
  file.FileSize = size;
  plat::PutU16(bytes, plat::kTypeObject);
  plat::WriteFileObject(file, bytes + 2, valueLength - 2);
  std::memcpy(bytes + 2 + plat::kFileObjectSize, fileName, nameLength);
  plat::MemUnlock(plat::MemFamily::Block, value);

  st = plat::ItemAppendBlock(note, plat::kItemFlagsAttachment, plat::kFileItemName, value,
                             static_cast<uint32_t>(valueLength), &itemPosition);
  if (st != plat::kOK) {
    plat::MemFree(plat::MemFamily::Block, value);
    return undo(st);
  }
  itemAppended = true;

  plat::MemHandle contents = plat::kNullHandle;
  st = plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, size, &contents);
  if (st != plat::kOK) return undo(st);
  void* buffer = plat::MemLock(plat::MemFamily::Block, contents);
  if (buffer == nullptr) {
    plat::MemFree(plat::MemFamily::Block, contents);
    return undo(plat::kErrBadHandle);
  }
  if (size > 0) std::memcpy(buffer, data, size);
  st = plat::DbObjectWrite(database, objectId, 0, buffer, size);
  plat::MemUnlock(plat::MemFamily::Block, contents);
  plat::MemFree(plat::MemFamily::Block, contents);
  if (st != plat::kOK) return undo(st);
  return kRTOk;
}
