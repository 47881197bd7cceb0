#include "images/fileicon.h"

#include "store/hostapi.h"

int AnnotateGifToBuffer(const char* /*inlineImage*/, const char* /*caption*/, uint8_t* /*output*/,
                        uint32_t* lengthOut, int /*large*/, int /*fontSize*/, const char* /*extension*/,
                        const char* /*background*/) {
  if (lengthOut != nullptr) *lengthOut = 0;
  return kRTNotAvailable;
}
