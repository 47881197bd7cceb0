// Record signatures and fixed sizes that the element builders write and that no lower header names
// yet. Kept together here so that they can move into the store's one signature table in one step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/cdrecord.h"

namespace buildsig {

// Tables.
constexpr CDRecordSignature kCellColor = 0x00D3;         // cell background colour, 8 bytes
constexpr CDRecordSignature kRowHeight = 0x00E2;         // row height, 4 bytes: WORD twips at 2
constexpr CDRecordSignature kBorderImage = 0xFF5B;       // table border image, resource layout
constexpr size_t kTableBeginSize = 14;
constexpr size_t kTableCellSize = 18;
constexpr size_t kTableEndSize = 6;
constexpr size_t kRowHeightSize = 4;
constexpr size_t kRowTimerSize = 14;

// Layers.
constexpr CDRecordSignature kLayer = 0x006C;              // 18 bytes, zero after the header
constexpr CDRecordSignature kLayerColor = 0x0072;         // background colour, 8 bytes
constexpr CDRecordSignature kBackgroundProperties = 0x0063;  // 44 bytes: repeat mode BYTE at 2
constexpr CDRecordSignature kPABHide = 0xFFBB;            // PABID WORD at 4, formula from 14
constexpr size_t kLayerSize = 18;
constexpr size_t kLayerPositionSize = 72;
constexpr size_t kLayerBoxSize = 90;
constexpr size_t kBackgroundPropertiesSize = 44;
constexpr size_t kPABHideFixedSize = 14;

// Pictures.
constexpr CDRecordSignature kResource = 0xFFF6;           // named resource: flags, type, class, hints
constexpr CDRecordSignature kCellBackground = 0xFF5A;     // the same layout, for a cell background
constexpr CDRecordSignature kCellBackgroundData = 0xFFEE; // 10 bytes: repeat mode BYTE at 4
constexpr CDRecordSignature kFloat = 0x00E0;              // 4 bytes: WORD float mode at 2
constexpr CDRecordSignature kVerticalAlign = 0x00DF;      // 4 bytes: WORD alignment at 2
constexpr CDRecordSignature kStorageLink = 0xFFC4;        // 24-byte head, then the URL
constexpr CDRecordSignature kImageHeader = 0x007D;        // long form, 28 bytes
constexpr CDRecordSignature kImageSegment = 0x007C;       // long form, 10-byte head, then the data
constexpr CDRecordSignature kHTMLBegin = 0xFFCC;          // pass-through HTML, 8 bytes
constexpr CDRecordSignature kHTMLEnd = 0xFFCD;
constexpr size_t kGraphicSize = 28;
constexpr size_t kImageHeaderSize = 28;
constexpr size_t kImageSegmentHead = 10;
constexpr size_t kBitmapHeaderSize = 38;
constexpr size_t kResourceFixedSize = 26;                 // hints follow, then the replica id and name
constexpr size_t kReplicaIdSize = 8;
constexpr size_t kCellBackgroundDataSize = 10;
constexpr size_t kFloatSize = 4;
constexpr size_t kStorageLinkFixedSize = 24;
constexpr size_t kHTMLBracketSize = 8;

// File hotspots.
constexpr CDRecordSignature kHotspotBegin = 0xFFA9;       // type WORD at 4, flags DWORD at 6, data length WORD at 10
constexpr CDRecordSignature kHotspotEnd = 0x00AA;         // 2 bytes
constexpr CDRecordSignature kWrappedHotspot = 0xFFAD;     // what the BEGIN of a file hotspot names
constexpr CDRecordSignature kWrappedHotspotEnd = 0x00AE;  // what its END names
constexpr size_t kHotspotBeginFixedSize = 12;
constexpr uint16_t kHotspotTypeFile = 4;
constexpr uint32_t kHotspotFlagsFile = 0x0008;
constexpr uint32_t kHotspotFlagsSigned = 0x10000;

}  // namespace buildsig
