// Copying an item's rich text into an item of another note: the item's door to the rich-text copy.
#include "store/rtitem.h"

#include <new>

#include "builders/richtextcopy.h"
#include "platform/notesdb.h"
#include "store/librarylock.h"

RTStatus TavloRTItem::CopyBackend(uint32_t note, const char* itemName, uint16_t replace) {
  const LibraryGuard guard;
  if (note == 0 || itemName == nullptr || itemName[0] == '\0') return kRTBadArgument;
  // Without replace an existing item is left as it is. Asked before the target is made, since
  // making it creates the item.
  if (!replace && plat::ItemIsPresent(note, itemName)) return kRTOk;
  auto* target = new (std::nothrow) TavloRTItem(Session);
  if (target == nullptr || target->State == nullptr) {
    delete target;
    return kRTErrorNumberSet;
  }
  // An item that is there is not blanked first: the copy replaces its instances only once it is
  // written, and keeps the objects the copy names. A missing item starts as one empty instance.
  plat::BlockId made = plat::kNullBlockId;
  if (!plat::ItemIsPresent(note, itemName)) {
    const plat::Status st = plat::ItemAppend(note, 0, itemName, plat::kTypeRichText, nullptr, 0, &made);
    if (st != plat::kOK) {
      delete target;
      return st;
    }
  }
  const RTStatus created = target->CreateBackend(note, itemName, 0);
  if (created != kRTOk) {
    if (!plat::IsNullBlockId(made)) plat::ItemDeleteAt(note, made);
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
