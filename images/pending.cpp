// The routines of this folder that are not built yet answer kRTNotAvailable.
#include "images/images.h"

// Each function returns one fixed status without reading its arguments, so no record reaches the
// context's writer and calls share no state or order.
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
  // nameOut is left unwritten, so a caller must check the status before reading its buffer.
  return kRTNotAvailable;
}
