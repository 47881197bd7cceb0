// The state of one output stream of the record appender: where the records written by a walk, a
// builder, a copy or an import go, and the model of the tables and paragraphs written so far. The
// stream lives inside its context (the walk context, the copy context), is zeroed with it and lives
// as long as it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/memory.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTItem;
struct CDRecordNode;
struct HTMLImport_Info;

// Takes one record for a running HTML import's pending list (record in host form, its signature,
// its length with the header). The import installs it with its context; its status is the
// appender's result.
using PendingRecordRoutine = RTStatus (*)(const uint8_t* record, uint16_t signature, uint32_t length,
                                          HTMLImport_Info* import);

// The by-depth tables have one entry per open table level; entry 0 is outside any table.
constexpr size_t kOutputTableDepths = 10;
constexpr uint32_t kMaxOutputTableDepth = 9;
// One column paragraph slot per column of the first row of a table.
constexpr size_t kColumnPABSlots = 64;
constexpr size_t kPABDefinitionMax = 90;
constexpr size_t kColumnPABsHead = 14;
constexpr size_t kColumnPABsTail = 4;
constexpr size_t kColumnPABsSize = kColumnPABsHead + kColumnPABSlots * kPABDefinitionMax + kColumnPABsTail;  // 5,778
constexpr size_t kBorderColumns = 30;
// The saved output buffers of a stream, freed by FreeOutputHandles.
constexpr size_t kMaxSavedOutputHandles = 125;
// Capacity of one output segment buffer.
constexpr uint32_t kOutputSegmentCapacity = 64382;
// A segment rolls over when a record would come closer than this to its end.
constexpr uint32_t kSegmentReserve = 16384;

// The column paragraph definitions of the first row of each open table level (kColumnPABsSize bytes
// a level). Made zero-filled on first use, so that a walk that writes no table neither zeroes nor
// copies them: a stream without tables stays a few kilobytes. A copy of the stream copies them.
class ColumnPABTable {
 public:
  ColumnPABTable() = default;
  ColumnPABTable(const ColumnPABTable& other) { *this = other; }
  ColumnPABTable& operator=(const ColumnPABTable& other) {
    if (this == &other) return *this;
    if (other.levels_ == nullptr) {
      levels_.reset();
    } else if (levels_ == nullptr) {
      levels_ = std::make_unique<Levels>(*other.levels_);
    } else {
      *levels_ = *other.levels_;
    }
    return *this;
  }
  ColumnPABTable(ColumnPABTable&&) noexcept = default;
  ColumnPABTable& operator=(ColumnPABTable&&) noexcept = default;
  ~ColumnPABTable() = default;

  // The level's kColumnPABsSize bytes (depth < kOutputTableDepths).
  uint8_t* operator[](size_t depth) {
    if (levels_ == nullptr) levels_ = std::make_unique<Levels>();
    return (*levels_)[depth].data();
  }
  // Zero-fills a level; one never used is zero already.
  void Clear(size_t depth) {
    if (levels_ != nullptr) (*levels_)[depth].fill(0);
  }

 private:
  using Levels = std::array<std::array<uint8_t, kColumnPABsSize>, kOutputTableDepths>;
  std::unique_ptr<Levels> levels_;
};

struct OutputStream_Info {
  LSXLsiSession* Session;
  uint8_t* SegmentStart;
  uint8_t* SegmentCursor;
  uint32_t SegmentCapacity;
  TavloRTItem* Item;
  uint32_t OutputTableDepth;
  uint16_t CurrentPABID;
  uint16_t NextPABID;
  uint16_t SavedPABID[kOutputTableDepths];
  uint16_t CellColumn[kOutputTableDepths];
  uint16_t CellRow[kOutputTableDepths];
  uint16_t PendingPABRefID;
  uint16_t HotspotPABID;
  ColumnPABTable ColumnPABs;
  uint16_t CellSpacing[kOutputTableDepths];
  uint16_t CellLeft[kOutputTableDepths];
  uint16_t CellRight[kOutputTableDepths];
  uint32_t CellUnclamped[kOutputTableDepths];
  uint32_t CellSpansColumns[kOutputTableDepths];
  uint16_t ColumnBottomBorder[kBorderColumns];
  uint32_t MatchCellBorders;
  uint32_t InTable[kOutputTableDepths];
  uint32_t HotspotPABNoted;
  uint32_t InHTMLBlock;
  uint32_t TableHasNoCell[kOutputTableDepths];
  uint32_t CellAwaitingPAB[kOutputTableDepths];
  uint32_t ForceCellMargins[kOutputTableDepths];
  uint16_t CellPABRefID[kOutputTableDepths];
  uint32_t InLinkHotspot;
  uint32_t InFileHotspot;
  uint32_t InLayoutFileHotspot;
  uint32_t InPopupHotspot;
  uint32_t InTextWrapper;
  uint32_t UncheckedMode;
  uint32_t LastWasTableEnd;
  // Between the begin and the end of a large paragraph whose marks the item drops (SkipFF68Records):
  // the paragraph records and references there only carry the one paragraph over the item's values.
  uint32_t InLargeParagraph;
  uint8_t TextState;
  uint8_t RowCounter[kOutputTableDepths];
  uint16_t ErrorNumber;
  CDRecordNode* MergeCandidate;
  uint8_t* MergePosition;
  uint32_t PreviousRunEmpty;
  uint32_t KeepCellMargins;
  uint8_t CurrentPABDefinition[kPABDefinitionMax];
  uint32_t RestartBody;
  uint8_t SavedPABDefinition[kOutputTableDepths][kPABDefinitionMax];
  uint8_t PABRefTemplate[4];
  uint8_t SavedPABRefTemplate[kOutputTableDepths][4];
  HTMLImport_Info* ImportContext;
  // The paragraph being written, as a reader tells paragraphs apart: the node it began after (its
  // paragraph record, a cell record, a table's begin or end; null when it began with its reference),
  // its own reference's node (null while it has none), and whether anything it shows was written yet.
  // A paragraph change whose target begins inside a paragraph changes that paragraph where it stands.
  CDRecordNode* ParagraphAnchor;
  CDRecordNode* ParagraphReference;
  uint32_t ParagraphShown;
  uint16_t LastReferenceID;  // the id of the last reference written: the one in force
  // A paragraph that begins after a paragraph change's target without a reference of its own would
  // take the changed definition in force: it is given a reference to this id before what it shows
  // (0: none due; armed once the next paragraph begins).
  uint16_t RestorePABID;
  uint32_t RestoreArmed;
  // Set together with ImportContext by the import: while either is set every record goes here.
  PendingRecordRoutine AppendPendingRecord;

  // Carried for the stream's owners; the appender itself does not read them.
  plat::MemHandle MainOutputHandle;  // main output buffer, unlocked and freed by FreeOutputHandles
  plat::MemHandle SavedOutputHandles[kMaxSavedOutputHandles];
  uint16_t SavedOutputCount;
  uint32_t TargetNote;               // the rich-text copy's target note and item name
  const char* TargetItemName;

  // Kept by the command engine during one walk. Its own names for fields above: the item is Item,
  // the last paragraph id given is CurrentPABID, the open table count is OutputTableDepth, the
  // walk's error number is ErrorNumber and the running import is ImportContext.
  uint32_t appendRowMode;                     // AppendRow is rebuilding a row
  uint32_t cellReplaced[kOutputTableDepths];  // by depth: the current cell is being rebuilt
  uint32_t passThruOpen;                      // an HTML pass-through begin is open
  uint8_t anythingWritten;                    // some record has gone to the output
  uint32_t mergeRuns;                         // fit paragraph margins of rebuilt cells only on request
};
