/*
 * Forwards output text and link data to the chunk's own raising methods, turning a null chunk into
 * an error status first.
 */
#include "store/chunkevents.h"

#include "store/rtchunk.h"

RTStatus RaiseActOnText(TavloRTChunk* chunk, const char* text, uint16_t length) {
  if (chunk == nullptr) return kRTBadArgument;
  chunk->RaiseActOnText(text, length);
  // Reports only that a chunk was there; a text dropped for want of a callback also gives kRTOk.
  return kRTOk;
}

RTStatus RaiseQueryLinkData(TavloRTChunk* chunk, const char* text, uint16_t value, uint16_t linkKind,
                            const char* replicaText, const char* viewUnidText, const char* noteUnidText,
                            const char* textA, const char* textB, const char* textC) {
  if (chunk == nullptr) return kRTBadArgument;
  // Neighbouring arguments share types, so a swapped pair would still compile.
  chunk->RaiseQueryLinkData(text, value, linkKind, replicaText, viewUnidText, noteUnidText, textA, textB, textC);
  return kRTOk;
}
