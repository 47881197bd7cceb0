// A chunk: a caller's handle on a part of one rich-text item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTItem;
struct chunkdef_info;

class TAVLO_EXPORT TavloRTChunk {
 public:
  LSXLsiSession* Session = nullptr;
  TavloRTItem* Item = nullptr;
  TavloRTChunk* Next = nullptr;

  TavloRTChunk(LSXLsiSession* session, TavloRTItem* item);
  ~TavloRTChunk();
  TavloRTChunk(const TavloRTChunk&) = delete;
  TavloRTChunk& operator=(const TavloRTChunk&) = delete;

  // Prints a clause list in normalised form into output (capacity bytes, always terminated).
  RTStatus CalculateDefinition(const chunkdef_info* clauses, char* output, size_t capacity);
};
