// Lists: not built yet; each step answers kRTNotAvailable.
#include "htmlimport/walk.h"

WalkStep OpenList(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t, WalkFrame&) {
  import->UnbuiltMet = 1;
  return WalkStep::Continue;
}
WalkStep OpenListItem(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) {
  import->UnbuiltMet = 1;
  return WalkStep::Continue;
}
void CloseList(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, WalkFrame&) {
  import->UnbuiltMet = 1;
}
