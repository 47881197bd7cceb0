// One rich-text item of one document, seen through a session.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTChunk;
class PoolBlock;
struct CDRecordList_Info;
struct _StyleMapping_Info;

constexpr size_t kConversionBufferSize = 65406;
constexpr size_t kFaceTableSlots = 255;
constexpr size_t kFaceEntrySize = 34;

// A pool block held with its data pointer.
struct PoolBuffer {
  // Ownership goes with Block, which is what the item's destructor releases; Data is never
  // released by itself and must not be used after that.
  PoolBlock* Block = nullptr;
  uint8_t* Data = nullptr;
};

// Has no destructor of its own, so deleting it frees nothing its pointers refer to; the item's
// destructor hands back both conversion blocks first.
struct RTItemState {
  uint16_t ReplacedByMime = 0;
  uint32_t BorrowedHandles = 0;
  PoolBuffer ConversionBuffer;
  PoolBuffer ConversionInput;
  CDRecordList_Info* CachedRecords = nullptr;
  CDRecordList_Info* OutputList = nullptr;
  CDRecordList_Info* ImportList1 = nullptr;
  CDRecordList_Info* ImportList2 = nullptr;
  // Held inside the state, not behind a pointer: 255 slots of 34 bytes add 8670 bytes to each
  // item's state.
  uint8_t FaceTable[kFaceTableSlots][kFaceEntrySize] = {};
  uint16_t FaceCount = 0;
  // ClearStyleMappings takes this list for 0 and StyleMappingList1 for any other number.
  _StyleMapping_Info* StyleMappingList0 = nullptr;
  _StyleMapping_Info* StyleMappingList1 = nullptr;
  uint16_t ForceToWindow = 0;
  uint8_t TextTemplate[8] = {};
  uint32_t DesignBody = 0;
};

class TAVLO_EXPORT TavloRTItem {
 public:
  // May be null: the constructor and destructor then skip the session's lists, and no chunks are
  // deleted with the item.
  LSXLsiSession* Session = nullptr;
  TavloRTItem* Next = nullptr;
  // Not deleted through this pointer: the item's destructor finds its chunks in the session's
  // list, and the chunk's own destructor sets this to null.
  TavloRTChunk* DefaultChunk = nullptr;
  char* Server = nullptr;
  char* DatabasePath = nullptr;
  char* ItemName = nullptr;
  uint32_t Database = 0;
  uint32_t NoteID = 0;
  uint32_t NoteHandle = 0;
  char* ActionHotspotFont = nullptr;
  uint16_t AutoDecrypt = 1;
  uint16_t AutoMergeText = 1;
  uint16_t AutoSave = 0;
  uint16_t CacheRecords = 0;
  uint16_t CacheLinkMatching = 1;
  uint16_t ImportNativeImages = 1;
  char* URLFont = nullptr;
  char* HyperlinkFont = nullptr;
  char* HighlightFont = nullptr;
  char* PermanentPenFont = nullptr;
  char* PopUpFont = nullptr;
  uint16_t PermanentPen = 0;
  char* ImportExportFile = nullptr;
  uint16_t SuppressMessages = 0;
  uint8_t DefaultFontSize = 10;
  uint8_t DefaultFontColor = 0;
  uint8_t DefaultFontAttributes = 0;
  uint8_t DefaultFontFace = 1;
  uint16_t DefaultTableWidth = 8640;
  uint16_t IsConnected = 0;
  uint16_t Modified = 0;
  uint16_t LastStatus = 0;
  uint16_t ErrorNumber = 0;
  uint8_t AttachmentKey[19] = {};
  // Null when the constructor could not get the memory; the item still exists and is still listed
  // in its session, so test this before use.
  RTItemState* State = nullptr;

  explicit TavloRTItem(LSXLsiSession* session);
  ~TavloRTItem();
  // A copy would share State, and the second destructor would delete it again.
  TavloRTItem(const TavloRTItem&) = delete;
  TavloRTItem& operator=(const TavloRTItem&) = delete;

  // Record conversion between the on-disk and the host layout, in the item's conversion buffers.
  uint16_t CanonicalLength(uint16_t signature, uint16_t length);
  uint16_t NonCanonicalLength(uint16_t signature, uint16_t length);
  uint8_t* ConvertFromCanonicalData(const uint8_t* record, uint16_t signature, uint32_t* length);
  uint8_t* ConvertToCanonicalData(const uint8_t* record, uint16_t signature, uint32_t* length);
};
