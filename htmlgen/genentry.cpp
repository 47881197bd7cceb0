/*
 * Answers a request to generate HTML with kRTNotAvailable, recorded in the chunk as well, and
 * leaves the caller's output and spill name empty.
 */
#include "htmlgen/genentry.h"

#include <cstring>

#include "objects/rtchunk.h"

RTStatus GenerateHTMLToMime(TavloRTChunk* chunk, int32_t /*first*/, int32_t /*mimeSwitch*/,
                            const char* /*generationMode*/, const char* /*options*/, uint16_t /*optionsLength*/,
                            char* output, uint32_t* outputLength, uint16_t /*partNumber*/, char* spillName,
                            size_t spillNameCap, FILE* /*outputFile*/, const char* /*fileName*/,
                            ActOnTextFn /*actOnText*/, QueryLinkDataFn /*queryLinkData*/, uint32_t /*iconFlags*/[4],
                            uint32_t* /*collapseFlag*/) {
  if (outputLength != nullptr) {
    // The length comes in as the room in output, so it is read before it is zeroed. This precedes
    // the chunk check, so a null chunk also leaves empty results.
    if (output != nullptr && *outputLength > 0) output[0] = '\0';
    *outputLength = 0;
  }
  if (spillName != nullptr) std::memset(spillName, 0, spillNameCap < 4 ? spillNameCap : 4);
  if (chunk == nullptr) return kRTBadArgument;
  chunk->Status = kRTNotAvailable;
  return kRTNotAvailable;
}
