#include "images/embed.h"

RTStatus EmbedImageData(const uint8_t* /*data*/, uint32_t /*length*/, uint16_t /*imageType*/,
                        AlterContext_Info* /*context*/, uint16_t /*width*/, uint16_t /*height*/,
                        const char* /*alignment*/) {
  return kRTNotAvailable;
}
