// Positioned divs as layers: not built yet.
#include "htmlimport/walk.h"

int IsPositionedDiv(HTMLImport_Info*, HTMLNode_Info*) { return 0; }
RTStatus ImportPositionedDiv(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) {
  import->UnbuiltMet = 1;
  return kRTNotAvailable;
}
void AppendLayerStyleProperties(HTMLNode_Info*, const char* const*, CSSRule_Info*, CSSRule_Info*, char*, size_t) {}
