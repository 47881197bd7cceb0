// The import's services to the engine below it, installed into its hook (store/hooks.h) once as the
// library loads: AppendHTML and the file import reach the front ends through it.
#include "htmlimport/htmlimport.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "platform/memory.h"
#include "store/altercontext.h"
#include "store/hooks.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace {

// The parse the session keeps for a later conversion, or null.
HTMLImport_Info** KeptImportOf(AlterContext_Info* context) {
  LSXLsiSession* session = context->session;
  if (session == nullptr || session->State == nullptr || session->State->CachedBlockList == nullptr) return nullptr;
  return &session->State->CachedBlockList->KeptImport;
}

RTStatus RunImport(AlterContext_Info* context, uint16_t kind, const char* source, const char* options) {
  if (context == nullptr) return kRTBadArgument;
  switch (kind) {
    case 1:
      return ImportHTMLFile(source, options, context);
    case 3: {
      HTMLImport_Info** kept = KeptImportOf(context);
      if (kept != nullptr && *kept != nullptr) {
        // The kept parse is converted once; the context goes with it.
        HTMLImport_Info* import = *kept;
        *kept = nullptr;
        const RTStatus status = ImportHTMLText(source, 0, options, context, import, ImportMode::ConvertKept);
        plat::HeapFree(import);
        return status;
      }
      return ImportHTMLText(source, 0, options, context, nullptr, ImportMode::ParseAndConvert);
    }
    case 4: {
      TavloRTItem* item = context->writer.Item;
      CDRecordList_Info* list = item != nullptr && item->State != nullptr ? item->State->ImportList1 : nullptr;
      return ImportHTMLField(list, 0, options, context);
    }
    default:
      return kRTBadArgument;
  }
}

// A link's visible text during an import: the import's current node, written by the text writer
// where the link builder stands in the pending list.
RTStatus WriteLinkText(AlterContext_Info* context, int* written, const char** linkFont) {
  if (written != nullptr) *written = 0;
  if (linkFont != nullptr) *linkFont = nullptr;
  HTMLImport_Info* import = context != nullptr ? context->writer.ImportContext : nullptr;
  if (import == nullptr) return kRTOk;
  if (linkFont != nullptr) *linkFont = import->LinkFontText;
  HTMLNode_Info* node = import->CurrentNode;
  if (node == nullptr || node->nodeType != kHTMLText) return kRTOk;
  const RTStatus status = EmitHTMLTextNode(context, import, node);
  if (written != nullptr) *written = 1;
  return status;
}

}  // namespace

void InstallImportHooks() {
  LayerHooks.ImportHTML = &RunImport;
  LayerHooks.ImportLinkText = &WriteLinkText;
}

namespace {

const bool gImportHooksInstalled = (InstallImportHooks(), true);

}  // namespace
