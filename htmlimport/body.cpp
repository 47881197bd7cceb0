// The body element and the open step of the block elements div, p, blockquote and center.
#include "htmlimport/walk.h"

WalkStep OpenBody(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) {
  import->UnbuiltMet = 1;
  return WalkStep::Continue;
}

WalkStep OpenBlock(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, int32_t, WalkFrame&) {
  OpenBlockDirection(import, node);
  OpenBlockParagraph(walk, import, node, false);
  return WalkStep::Continue;
}

WalkStep CloseBlockquote(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node, WalkFrame&) {
  CloseIndentedBlockquote(walk, import, node);
  return WalkStep::Continue;
}
