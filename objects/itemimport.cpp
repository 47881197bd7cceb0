// HTML and MIME import into an item.
#include "store/rtitem.h"

// Not built yet: the item is left as it is and the caller sees that nothing was converted.
RTStatus TavloRTItem::ConvertFromMIMEBackend(uint32_t /*note*/, const char* /*mimeItem*/, const char* /*options*/,
                                             uint16_t /*unused1*/, const char* /*unusedText*/, uint16_t /*unused2*/) {
  return kRTNotAvailable;
}
