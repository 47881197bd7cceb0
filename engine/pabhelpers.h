// Paragraph-definition and cell helpers shared by the walk, the router, the actions, the HTML
// generation and the HTML import: the paragraph definition (0xFF82) of a PAB id in the item's
// working record list, the highest PAB id in use, the row and column of a target table cell and the
// merged cell that covers it, pairs of definitions that render alike, hotspot signatures, and
// unlinking a record node.
//
// The item is the walk context's chunk's item (the stream's item when the context has no chunk);
// its working record list is the list it holds (RTItemState::CachedRecords).
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/cdrecord.h"
#include "store/hostapi.h"

struct AlterContext_Info;
struct CDRecordList_Info;
struct CDRecordNode;
struct XMLGen_Info;

// Flags of SelectCurrentPABDefinition.
constexpr uint16_t kSelectBackward = 0x0001;     // walk back from the list's last node
constexpr uint16_t kSelectForward = 0x0002;      // walk forward from the list's first node
constexpr uint16_t kSelectFromCurrent = 0x0004;  // start at the walk's current node instead
constexpr uint16_t kSelectFirstFound = 0x0008;   // stop at the first definition taken
constexpr uint16_t kSelectAnyPABID = 4095;

// Stored-format positions of a paragraph definition that the helpers read.
constexpr size_t kPABIdOffset = 4;
constexpr size_t kPABJustifyOffset = 6;
constexpr size_t kPABLineSpacingOffset = 8;
constexpr size_t kPABSpacingBeforeOffset = 10;
constexpr size_t kPABSpacingAfterOffset = 12;
constexpr size_t kPABLeftMarginOffset = 14;
constexpr size_t kPABRightMarginOffset = 16;
constexpr size_t kPABFirstLineOffset = 18;
constexpr size_t kPABTabCountOffset = 20;
constexpr size_t kPABFirstTabOffset = 22;
constexpr size_t kPABFlagsOffset = 62;
constexpr size_t kPABFlags2Offset = 68;
constexpr size_t kPABExtensionOffset = 70;  // six words at 70 .. 80 in longer definitions
constexpr uint16_t kOdsPABDefinition = 110;

// Presets context->selectedPAB as the default paragraph definition (PAB id 0, margins 1440 left and
// first line, one tab at 720) and sets selectPABID; then, by the flags, walks the item's working
// list backward and/or forward and copies into selectedPAB (at most 90 bytes, the rest zero) every
// definition of the PAB id asked for (4095: any) whose id is at least the one selectedPAB holds. The
// forward walk is skipped when the backward walk found one under flag 8. Returns 0.
RTStatus SelectCurrentPABDefinition(uint16_t pabID, uint16_t flags, AlterContext_Info* context);

// Raises context->nextPABID to the highest PAB id of the definitions in the item's working list;
// never lowers it.
void FindHighestPABID(AlterContext_Info* context);

// Locates the target cell (record number targetRecord, counted over the item's stored instances):
// number3 and number4 get its row and column (1-based; 0 when the record is no cell), number1 and
// number2 the row and column of a spanning cell that covers it (0 when none). 0, or the failing
// status: 257 with error number 20029 in the stream when an instance is not rich text.
RTStatus LocateTargetCell(uint16_t targetRecord, AlterContext_Info* context);

// The per-record step of LocateTargetCell over one stored instance: 257 stops the instance, 0 goes on.
RTStatus LocateTargetCellCallback(const uint8_t* record, CDRecordSignature signature, uint32_t length,
                                  AlterContext_Info* context);

// Pairs the first 256 paragraph definitions of the item's working list that render alike: each
// later definition that may stand for an earlier one is stored in the generation context's
// ConsolidatedPABIDFrom with the earlier one's id in ConsolidatedPABIDTo (at most 256 pairs).
// Returns 0.
RTStatus FindDuplicatePABDefinitions(AlterContext_Info* context, XMLGen_Info* gen);

// Hotspot records: begin 0xFF74, 0xFF7E, 0xFFA9, 0xFFAD; end 0x7F, 0xAA, 0xAE. 1 or 0.
int IsHotspotBeginSignature(CDRecordSignature signature);
int IsHotspotEndSignature(CDRecordSignature signature);
int IsHotspotSignature(CDRecordSignature signature);

// Unlinks the node from its neighbours, moves the list's first and last node past it when it was
// either (the list may be null), frees the node with its extra block, translated text and owned
// data, and returns the node that followed it.
CDRecordNode* DeleteRecordNode(CDRecordList_Info* list, CDRecordNode* node);

// Twice the value.
uint32_t DoubleWord(uint16_t value);
