// Copying an item's rich text into an item of another note: the item's door to the rich-text copy.
#include "store/rtitem.h"

#include <new>

#include "builders/richtextcopy.h"
#include "platform/notesdb.h"

RTStatus TavloRTItem::CopyBackend(uint32_t note, const char* itemName, uint16_t replace) {
  if (note == 0 || itemName == nullptr || itemName[0] == '\0') return kRTBadArgument;
  // Without replace an existing item is left as it is. Asked before the target is made, since
  // making it creates the item.
  if (!replace && plat::ItemIsPresent(note, itemName)) return kRTOk;
  auto* target = new (std::nothrow) TavloRTItem(Session);
  if (target == nullptr || target->State == nullptr) {
    delete target;
    return kRTErrorNumberSet;
  }
  const RTStatus created = target->CreateBackend(note, itemName, replace);
  if (created != kRTOk) {
    target->State->BorrowedHandles = 1;
    delete target;
    return created;
  }
  const bool sameNote = target->Database == Database && target->NoteHandle == NoteHandle;
  target->State->BorrowedHandles = 1;
  target->IsConnected = 0;
  if (plat::ItemIsPresent(note, target->ItemName)) target->ConnectFontTable();
  RTStatus result = CopyRichTextItem(this, target, sameNote ? 1 : 0, 0);
  if (result == kRTOk) {
    target->Modified = 1;
    if (target->AutoSave != 0 || (sameNote && AutoSave != 0)) result = plat::NoteUpdate(target->NoteHandle, plat::kUpdateForce);
  }
  if (result == kRTNothingToSave) result = kRTOk;
  delete target;
  return result;
}
