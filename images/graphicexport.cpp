#include "images/graphicexport.h"

char* GetImageResourceBase64(LSXLsiSession* /*session*/, uint32_t /*database*/, const char* /*name*/,
                             uint32_t* lengthOut, const char* /*prefix*/, int /*lfLineEnds*/, int /*lineBreaks*/) {
  if (lengthOut != nullptr) *lengthOut = 0;
  return nullptr;
}
