// The link, anchor and popup builders.
#include "builders/links.h"

char LinkPartFlags[3] = {'N', 'N', 'N'};

RTStatus EmitDocLink(const char*, uint16_t, AlterContext_Info*, int, int) { return kRTNotAvailable; }

RTStatus EmitURLLink(const char*, uint16_t, const char*, uint16_t, AlterContext_Info*, int) {
  return kRTNotAvailable;
}

RTStatus EmitAnchorLink(const char*, const char*, uint32_t, const char*, AlterContext_Info*) {
  return kRTNotAvailable;
}

RTStatus EmitTextLink(const char*, const char*, const char*, AlterContext_Info*) { return kRTNotAvailable; }

RTStatus EmitPopup(const char*, const char*, const char*, AlterContext_Info*, int) { return kRTNotAvailable; }

RTStatus EmitHotspotEnd(AlterContext_Info*, uint16_t, int) { return kRTNotAvailable; }

RTStatus EmitDocLinkHotspot(const char*, uint16_t, AlterContext_Info*, int) { return kRTNotAvailable; }

RTStatus EmitURLLinkHotspot(const char*, uint16_t, const char*, uint16_t, AlterContext_Info*) {
  return kRTNotAvailable;
}

RTStatus EmitPopupHotspot(const char*, const char*, const char*, AlterContext_Info*) { return kRTNotAvailable; }
