// A chunk: a caller's handle on a part of one rich-text item.
#pragma once

#include <cstdint>

#include "platform/export.h"

class LSXLsiSession;
class TavloRTItem;

class TAVLO_EXPORT TavloRTChunk {
 public:
  LSXLsiSession* Session = nullptr;
  TavloRTItem* Item = nullptr;
  TavloRTChunk* Next = nullptr;

  TavloRTChunk(LSXLsiSession* session, TavloRTItem* item);
  ~TavloRTChunk();
  TavloRTChunk(const TavloRTChunk&) = delete;
  TavloRTChunk& operator=(const TavloRTChunk&) = delete;
};
