// Text nodes: not built yet; each answers kRTNotAvailable and writes nothing.
#include "htmlimport/walk.h"

RTStatus EmitHTMLTextNode(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) {
  import->UnbuiltMet = 1;
  return kRTNotAvailable;
}
