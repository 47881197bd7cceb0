// Stubs of the record writers not built yet. Each writes nothing, moves CurrentRecord as its
// contract in htmlgen/writers.h says and returns 0. A writer that is built takes its stub out.
#include "htmlgen/writers.h"

#include "store/recordlist.h"

namespace {

void MoveOn(XMLGen_Info* ctx) {
  if (ctx != nullptr && ctx->CurrentRecord != nullptr) ctx->CurrentRecord = ctx->CurrentRecord->Next;
}

}  // namespace

RTStatus PXMLH(XMLGen_Info* ctx, uint16_t /*stopSignature*/, uint16_t /*depth*/) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus ProcessXMLDoclink(XMLGen_Info* /*ctx*/, uint16_t /*stopSignature*/, uint16_t /*depth*/,
                           uint16_t /*withIcon*/, uint32_t* anchorWithinPage) {
  if (anchorWithinPage != nullptr) *anchorWithinPage = 0;
  return kRTOk;
}

