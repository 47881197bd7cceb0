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

// Keeps one selection across the walks of one call that changes the body more than once (wiki
// matching formats the names before it links them), for as long as it lives: the first walk reads the
// selection from the index; each walk after it acts on the records the walk before wrote for its
// targets, not on the definition read afresh over records an earlier walk has cut (a "Text 1" cut
// into five runs is then the five runs, not the first).
class SelectionAcrossWalks {
 public:
  explicit SelectionAcrossWalks(TavloRTChunk* chunk);
  ~SelectionAcrossWalks();
  SelectionAcrossWalks(const SelectionAcrossWalks&) = delete;
  SelectionAcrossWalks& operator=(const SelectionAcrossWalks&) = delete;

 private:
  TavloRTChunk* Chunk;
};

// Walks begun since the library was loaded, in every session: what a count or a search costs, told in
// walks, for the tests that count them.
uint32_t AlterWalksBegun();
