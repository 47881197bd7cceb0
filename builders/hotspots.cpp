// The hotspot, button, embedded-control and image-map builders.
#include "builders/hotspots.h"

RTStatus EmitHotspot(uint16_t, uint32_t, const char*, uint16_t, const char*, uint16_t, AlterContext_Info*) {
  return kRTNotAvailable;
}

RTStatus EmitImageMapHotspot(uint16_t, uint32_t, const char*, const char*, uint16_t, AlterContext_Info*) {
  return kRTNotAvailable;
}

uint16_t ParseImageMapShape(LSXLsiSession*, const char*, uint8_t*, size_t) { return 0; }
