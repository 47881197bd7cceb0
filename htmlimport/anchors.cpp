// Links: not built yet. A page with a link stops the import with kRTNotAvailable.
#include "htmlimport/walk.h"

RTStatus ImportAnchor(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) {
  import->UnbuiltMet = 1;
  return kRTNotAvailable;
}
