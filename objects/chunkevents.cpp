#include "objects/chunkevents.h"

// The chunk does not keep its callbacks yet, so there is nobody to hand the text to: say so rather
// than drop the text as if it had been delivered.
RTStatus RaiseActOnText(TavloRTChunk* /*chunk*/, const char* /*text*/, uint16_t /*length*/) {
  return kRTNotAvailable;
}
