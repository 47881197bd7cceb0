#include "builders/richtextcopy.h"

PabIdRemapTable_Info PabIdRemapTable;

RTStatus AppendRichTextSource(TavloRTChunk* /*chunk*/, AlterContext_Info* /*context*/, uint16_t /*base*/) {
  return kRTNotAvailable;
}

RTStatus CopySourceRecord(uint8_t* /*record*/, uint16_t /*signature*/, uint32_t /*length*/,
                          AlterContext_Info* /*context*/) {
  return kRTNotAvailable;
}

RTStatus CopyCompositeBuffer(const char* /*path*/, AlterContext_Info* /*context*/) { return kRTNotAvailable; }

RTStatus CopyCompositeRecord(const uint8_t* /*record*/, uint16_t /*signature*/, uint32_t /*length*/,
                             AlterContext_Info* /*context*/) {
  return kRTNotAvailable;
}

RTStatus CopyRichTextItem(TavloRTItem* /*source*/, TavloRTItem* /*target*/, int /*sameNote*/, int /*spare*/) {
  return kRTNotAvailable;
}

RTStatus CopyItemRecord(const uint8_t* /*record*/, uint16_t /*signature*/, uint32_t /*length*/,
                        ItemCopy_Info* /*copy*/) {
  return kRTNotAvailable;
}

RTStatus DeleteRemovedObjects(TavloRTChunk* /*chunk*/, AlterContext_Info* /*context*/) { return kRTNotAvailable; }

RTStatus DeleteItemObjects(TavloRTItem* /*item*/) { return kRTNotAvailable; }

RTStatus DeleteRecordObject(const uint8_t* /*record*/, uint16_t /*signature*/, uint32_t /*length*/,
                            AlterContext_Info* /*context*/) {
  return kRTNotAvailable;
}

RTStatus DeleteAttachmentByName(uint32_t /*note*/, const char* /*fileName*/) { return kRTNotAvailable; }
