// The routines of this folder that are not built yet answer kRTNotAvailable.
#include "images/images.h"

RTStatus EmbedImageFile(const char*, uint16_t, AlterContext_Info*, uint16_t, uint16_t, const char*, const char*,
                        const char*, const char*, const char*, const char*) {
  return kRTNotAvailable;
}
RTStatus EmbedImageData(const uint8_t*, uint32_t, uint16_t, AlterContext_Info*, uint16_t, uint16_t, const char*) {
  return kRTNotAvailable;
}
RTStatus EmbedAttachedImage(plat::DbHandle, plat::NoteHandle, const char*, uint16_t, AlterContext_Info*, uint16_t,
                            uint16_t, const char*, const char*, const char*, const char*, const char*) {
  return kRTNotAvailable;
}
RTStatus CopyAttachmentsFromNote(plat::DbHandle, plat::NoteHandle, plat::NoteHandle, const char*, char*) {
  return kRTNotAvailable;
}
RTStatus ExportGraphicToFile(LSXLsiSession*, const char*, const CDRecordNode*) { return kRTNotAvailable; }
RTStatus ExportImageResourceToFile(LSXLsiSession*, const char*, const char*, const char*, const char*) {
  return kRTNotAvailable;
}
char* GetImageResourceBase64(LSXLsiSession*, plat::DbHandle, const char*, uint32_t*, const char*, int, int) {
  return nullptr;
}
RTStatus CreateImageResourceNote(const char*, const CDRecordNode*, plat::DbHandle, bool) { return kRTNotAvailable; }
RTStatus WriteBytesToFile(const char*, const void*, uint16_t) { return kRTNotAvailable; }
void InstallDesignRefreshRoutine(DesignRefreshRoutine) {}
