/*
 * Empties one of an item's two style-mapping lists, leaving its head null.
 */
#include "objects/stylemapping.h"

#include "objects/rtitem.h"

void TavloRTItem::ClearStyleMappings(int list) {
  if (State == nullptr) return;
  // A reference, so the final null reaches the state itself.
  _StyleMapping_Info*& head = list != 0 ? State->StyleMappingList1 : State->StyleMappingList0;
  for (_StyleMapping_Info* node = head; node != nullptr;) {
    _StyleMapping_Info* next = node->Next;
    delete node;
    node = next;
  }
  head = nullptr;
}
