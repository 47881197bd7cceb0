// The body, quoted mail and block elements: not built yet; each step answers kRTNotAvailable.
#include "htmlimport/walk.h"

WalkStep OpenBody(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) {
  import->UnbuiltMet = 1;
  return WalkStep::Continue;
}
WalkStep OpenBlock(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t, WalkFrame&) {
  import->UnbuiltMet = 1;
  return WalkStep::Continue;
}
WalkStep CloseBlockquote(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, WalkFrame&) {
  import->UnbuiltMet = 1;
  return WalkStep::Continue;
}
