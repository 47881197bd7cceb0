// The command engine's entry: one action on the records of a chunk's target.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

class TavloRTChunk;
struct chunkdef_info;

// Walks the item's records for the chunk's target (its clauses, then the extra clauses for this
// call) and applies the action with its four numbers and two texts; the second chunk is the source
// of actions that copy from another chunk. The definition text is not read (callers pass null).
// 0 success, 1298 success with nothing to save, 1028 for a null chunk, any other value a failure.
RTStatus AlterRichTextInternal(TavloRTChunk* chunk, uint32_t noteHandle, const char* itemName, uint16_t actionCode,
                               uint16_t number1, uint16_t number2, uint16_t number3, uint16_t number4,
                               const char* text1, const char* text2, const char* unusedDefinition,
                               chunkdef_info* extraClauses, TavloRTChunk* secondChunk);

// Walks begun since the library was loaded, in every session: what a count or a search costs, told in
// walks, for the tests that count them.
uint32_t AlterWalksBegun();
