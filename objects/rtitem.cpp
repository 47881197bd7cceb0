/*
 * Sets up and tears down an item: construction allocates its state and enters it in the session's
 * list, destruction deletes its chunks, leaves the list and then releases the conversion blocks
 * and the state.
 */
#include "objects/rtitem.h"

#include <new>

#include "objects/rtchunk.h"
#include "objects/session.h"
#include "store/pool.h"

TavloRTItem::TavloRTItem(LSXLsiSession* session) : Session(session) {
  State = new (std::nothrow) RTItemState{};
  if (Session != nullptr) Session->AddToRTITEMList(this);
}

TavloRTItem::~TavloRTItem() {
  if (Session != nullptr) {
    // The item's chunks go with it.
    for (TavloRTChunk* c = Session->ChunkList; c != nullptr;) {
      // Read before the delete, which takes the chunk out of this list and frees it.
      TavloRTChunk* next = c->Next;
      if (c->Item == this) delete c;
      c = next;
    }
    Session->RemoveFromRTITEMList(this);
  }
  if (State != nullptr) {
    ReleasePoolBlock(Session, State->ConversionBuffer.Block);
    ReleasePoolBlock(Session, State->ConversionInput.Block);
    delete State;
    State = nullptr;
  }
}
