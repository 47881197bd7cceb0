// Font elements and heading fonts: not built yet; each step answers kRTNotAvailable.
#include "htmlimport/walk.h"

WalkStep OpenFont(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) {
  import->UnbuiltMet = 1;
  return WalkStep::Continue;
}
void CloseFont(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) { import->UnbuiltMet = 1; }
void OpenHeadingFont(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, WalkFrame&) {
  import->UnbuiltMet = 1;
}
void CloseHeadingFont(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, WalkFrame&) {
  import->UnbuiltMet = 1;
}
