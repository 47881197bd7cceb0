#include "objects/rtchunk.h"

#include "objects/rtitem.h"
#include "objects/session.h"

TavloRTChunk::TavloRTChunk(LSXLsiSession* session, TavloRTItem* item) : Session(session), Item(item) {
  if (Session != nullptr) Session->AddToRTCHUNKList(this);
}

TavloRTChunk::~TavloRTChunk() {
  // An item's default chunk may be deleted by its caller: the item then has none.
  if (Item != nullptr && Item->DefaultChunk == this) Item->DefaultChunk = nullptr;
  if (Session != nullptr) Session->RemoveFromRTCHUNKList(this);
}
