#include "objects/rtchunk.h"

#include "objects/session.h"

TavloRTChunk::TavloRTChunk(LSXLsiSession* session, TavloRTItem* item) : Session(session), Item(item) {
  if (Session != nullptr) Session->AddToRTCHUNKList(this);
}

TavloRTChunk::~TavloRTChunk() {
  if (Session != nullptr) Session->RemoveFromRTCHUNKList(this);
}
