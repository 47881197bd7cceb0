#include "store/stylemapping.h"

#include <cstring>
#include <new>

#include "store/rtitem.h"
#include "store/librarylock.h"

namespace {

// Copies at most capacity - 1 bytes of text (a null text is empty); the rest of the field stays zero.
void CopyCut(char* field, size_t capacity, const char* text) {
  if (text == nullptr) return;
  std::memcpy(field, text, strnlen(text, capacity - 1));
}

}  // namespace

void TavloRTItem::ClearStyleMappings(int list) {
  const LibraryGuard guard;
  if (State == nullptr) return;
  _StyleMapping_Info*& head = list != 0 ? State->StyleMappingList1 : State->StyleMappingList0;
  for (_StyleMapping_Info* node = head; node != nullptr;) {
    _StyleMapping_Info* next = node->Next;
    delete node;
    node = next;
  }
  head = nullptr;
}

void TavloRTItem::CreateInternalStyleMapping(const char* openText, const char* closeText, uint32_t fontID) {
  const LibraryGuard guard;
  if (State == nullptr) return;
  auto* node = new (std::nothrow) _StyleMapping_Info{};
  if (node == nullptr) return;
  node->FontID = fontID;
  node->Flags = kStyleMappingInternal;
  CopyCut(node->OpenText, sizeof node->OpenText, openText);
  CopyCut(node->CloseText, sizeof node->CloseText, closeText);
  // Appended at the end, so the first mapping made for a FONTID stays the one found.
  _StyleMapping_Info** link = &State->StyleMappingList1;
  while (*link != nullptr) link = &(*link)->Next;
  *link = node;
}

_StyleMapping_Info* TavloRTItem::GetStyleMappingByFontID(uint32_t fontID, int list) {
  const LibraryGuard guard;
  if (State == nullptr) return nullptr;
  for (_StyleMapping_Info* node = list != 0 ? State->StyleMappingList1 : State->StyleMappingList0; node != nullptr;
       node = node->Next) {
    if ((node->Flags & (kStyleMappingByCaller | kStyleMappingInternal)) != 0 && node->FontID == fontID) return node;
  }
  return nullptr;
}
