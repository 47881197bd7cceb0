// The node walker, which writes the tree into the pending list, is not built yet: a conversion
// reaches it and stops with kRTNotAvailable, having written nothing.
#include "htmlimport/htmlimport.h"

RTStatus WalkHTMLNodes(AlterContext_Info* /*walk*/, HTMLImport_Info* /*import*/, HTMLNode_Info* /*node*/,
                       int32_t /*depth*/) {
  return kRTNotAvailable;
}
