// Images: not built yet. A page with an image stops the import with kRTNotAvailable.
#include "htmlimport/walk.h"

RTStatus ImportImage(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) {
  import->UnbuiltMet = 1;
  return kRTNotAvailable;
}
