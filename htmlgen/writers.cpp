// Stubs of the record writers not built yet. Each writes nothing, moves CurrentRecord as its
// contract in htmlgen/writers.h says and returns 0. A writer that is built takes its stub out.
#include "htmlgen/writers.h"

#include "store/recordlist.h"

namespace {

void MoveOn(XMLGen_Info* ctx) {
  if (ctx != nullptr && ctx->CurrentRecord != nullptr) ctx->CurrentRecord = ctx->CurrentRecord->Next;
}

}  // namespace

RTStatus PXMLL(XMLGen_Info* ctx, uint16_t /*stopSignature*/, uint16_t /*depth*/) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus WriteLayoutRegion(XMLGen_Info* ctx, uint16_t /*depth*/) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus PXMLGr(XMLGen_Info* /*ctx*/, uint16_t /*stopSignature*/, uint16_t /*depth*/) { return kRTOk; }

