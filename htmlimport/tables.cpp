// Tables: not built yet. A page with a table stops the import with kRTNotAvailable.
#include "htmlimport/walk.h"

WalkStep OpenTable(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) {
  import->UnbuiltMet = 1;
  import->SkipChildren = 1;
  return WalkStep::SkipNode;
}
void CloseTable(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) { import->UnbuiltMet = 1; }
WalkStep OpenTableRow(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) {
  import->UnbuiltMet = 1;
  return WalkStep::SkipNode;
}
WalkStep OpenTableCell(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) {
  import->UnbuiltMet = 1;
  return WalkStep::SkipNode;
}
