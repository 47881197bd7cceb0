// Paragraphs and block elements: not built yet; each step answers kRTNotAvailable.
#include <cstring>

#include "htmlimport/walk.h"

namespace {
WalkStep Unbuilt(HTMLImport_Info* import) {
  import->UnbuiltMet = 1;
  return WalkStep::Continue;
}
}  // namespace

void WriteParagraphBreak(AlterContext_Info*, HTMLImport_Info* import) { Unbuilt(import); }
void ResetChangeSet(AlterContext_Info*, HTMLImport_Info*) {}
uint16_t MakeNewDefinition(AlterContext_Info*, HTMLImport_Info* import, const char*, uint8_t*, bool) {
  Unbuilt(import);
  return 0;
}
void AdjustDefinitionForTable(HTMLImport_Info*, uint8_t*, uint16_t) {}
void BuildParagraphProperties(HTMLImport_Info*, HTMLNode_Info*, char* out, size_t capacity) {
  if (capacity != 0) out[0] = '\0';
}
WalkStep OpenBreak(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) { return Unbuilt(import); }
WalkStep OpenRule(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) { return Unbuilt(import); }
WalkStep OpenPre(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) { return Unbuilt(import); }
void ClosePre(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) { Unbuilt(import); }
WalkStep OpenDefinitionList(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t) {
  return Unbuilt(import);
}
void CloseDefinitionList(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) { Unbuilt(import); }
WalkStep OpenHeading(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, int32_t, WalkFrame&) {
  return Unbuilt(import);
}
void CloseHeading(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*, WalkFrame&) { Unbuilt(import); }
void CloseDiv(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) { Unbuilt(import); }
void CloseParagraph(AlterContext_Info*, HTMLImport_Info* import, HTMLNode_Info*) { Unbuilt(import); }
