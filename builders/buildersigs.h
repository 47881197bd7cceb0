// Fixed sizes and field values of the records the element builders write; the records' signatures are
// the store's (store/signatures.h), the picture records' sizes those of images/imagerecords.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/cdrecord.h"
#include "store/signatures.h"

namespace buildsig {

// Tables.
constexpr size_t kTableBeginSize = 14;
constexpr size_t kTableCellSize = 18;
constexpr size_t kTableEndSize = 6;
constexpr size_t kRowHeightSize = 4;
constexpr size_t kRowTimerSize = 14;

// Layers.
constexpr size_t kLayerSize = 18;
constexpr size_t kLayerPositionSize = 72;
constexpr size_t kLayerBoxSize = 90;
constexpr size_t kBackgroundPropertiesSize = 44;
constexpr size_t kPABHideFixedSize = 14;

// Pictures.
constexpr size_t kResourceFixedSize = 26;                 // hints follow, then the replica id and name
constexpr size_t kReplicaIdSize = 8;
constexpr size_t kCellBackgroundDataSize = 10;
constexpr size_t kHTMLBracketSize = 8;

// File hotspots.
constexpr size_t kHotspotBeginFixedSize = 12;
constexpr uint16_t kHotspotTypeFile = 4;
constexpr uint32_t kHotspotFlagsFile = 0x0008;
constexpr uint32_t kHotspotFlagsSigned = 0x10000;

}  // namespace buildsig
