#include "builders/richtextcopy.h"

RTStatus CopyRichTextItem(TavloRTItem* /*source*/, TavloRTItem* /*target*/, int /*sameNote*/, int /*spare*/) {
  return kRTNotAvailable;
}

RTStatus AppendRichTextSource(TavloRTChunk* /*chunk*/, AlterContext_Info* /*context*/, uint16_t /*mode*/) {
  return kRTNotAvailable;
}

RTStatus CopyCompositeBuffer(const char* /*path*/, AlterContext_Info* /*context*/) { return kRTNotAvailable; }
