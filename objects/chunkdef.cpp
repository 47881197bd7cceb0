/*
 * Refuses both parsing and printing of chunk definitions with kRTNotAvailable, clearing the
 * caller's outputs so no stale result is read.
 */
#include "objects/chunkdef.h"

#include <cstddef>

#include "objects/rtchunk.h"

chunkdef_info* ParseChunkDefinition(LSXLsiSession* /*session*/, chunkdef_info* /*context*/, const char* /*definition*/,
                                    uint32_t* simple, RTStatus* status) {
  if (simple != nullptr) *simple = 0;
  if (status != nullptr) *status = kRTNotAvailable;
  return nullptr;
}

RTStatus TavloRTChunk::CalculateDefinition(const chunkdef_info* /*clauses*/, char* output, size_t capacity) {
  // A capacity of 1 suffices for the terminator; at 0 nothing is written.
  if (output != nullptr && capacity > 0) output[0] = '\0';
  return kRTNotAvailable;
}
