#include "engine/alterrichtext.h"

// The walk is not built yet: every action reports that the engine is not available.
RTStatus AlterRichTextInternal(TavloRTChunk* /*chunk*/, uint32_t /*noteHandle*/, const char* /*itemName*/,
                               uint16_t /*actionCode*/, uint16_t /*number1*/, uint16_t /*number2*/,
                               uint16_t /*number3*/, uint16_t /*number4*/, const char* /*text1*/,
                               const char* /*text2*/, const char* /*unusedDefinition*/,
                               chunkdef_info* /*extraClauses*/, TavloRTChunk* /*secondChunk*/) {
  return kRTNotAvailable;
}
