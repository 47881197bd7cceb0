// Stubs of the record writers not built yet. Each writes nothing, moves CurrentRecord as its
// contract in htmlgen/writers.h says and returns 0. A writer that is built takes its stub out.
#include "htmlgen/writers.h"

#include "store/recordlist.h"

namespace {

void MoveOn(XMLGen_Info* ctx) {
  if (ctx != nullptr && ctx->CurrentRecord != nullptr) ctx->CurrentRecord = ctx->CurrentRecord->Next;
}

}  // namespace

RTStatus ProcessXMLTable(XMLGen_Info* ctx, uint16_t /*beganSignature*/, uint16_t /*depth*/) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus PXMLH(XMLGen_Info* ctx, uint16_t /*stopSignature*/, uint16_t /*depth*/) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus PXMLL(XMLGen_Info* ctx, uint16_t /*stopSignature*/, uint16_t /*depth*/) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus WriteLayoutRegion(XMLGen_Info* ctx, uint16_t /*depth*/) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus ProcessXMLDoclink(XMLGen_Info* /*ctx*/, uint16_t /*stopSignature*/, uint16_t /*depth*/,
                           uint16_t /*withIcon*/, uint32_t* anchorWithinPage) {
  if (anchorWithinPage != nullptr) *anchorWithinPage = 0;
  return kRTOk;
}

RTStatus PXMLGr(XMLGen_Info* /*ctx*/, uint16_t /*stopSignature*/, uint16_t /*depth*/) { return kRTOk; }

RTStatus WriteFieldMarkup(XMLGen_Info* /*ctx*/, uint16_t /*stopSignature*/) { return kRTOk; }

RTStatus WritePassthruHTML(XMLGen_Info* ctx, uint16_t /*stopSignature*/) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus WriteHorizontalRule(XMLGen_Info* ctx) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus WriteAnchor(XMLGen_Info* ctx) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus WriteSectionBar(XMLGen_Info* ctx) {
  MoveOn(ctx);
  return kRTOk;
}

RTStatus WriteBorderStyle(const uint8_t* /*border*/, uint32_t /*length*/, XMLGen_Info* /*ctx*/, char* out, size_t cap) {
  if (out != nullptr && cap > 0) out[0] = '\0';
  return kRTOk;
}
