/*
 * Forwards calls through a shared table of function pointers, so that code here can reach
 * functions it does not call by name. Each wrapper tests its own entry in LayerHooks and returns
 * kRTNotAvailable when it is null; otherwise it passes its arguments on unchanged. An entry must
 * therefore be filled before the matching wrapper can do any work, and entries can be filled
 * independently of each other.
 */
#include "store/hooks.h"

// Constant initialisation makes every entry null before any dynamic initialiser runs, so an entry
// set during start-up is not wiped by a later construction of the table.
constinit LayerHooks_Info LayerHooks = {};

RTStatus CallCollectMatchingNotes(LSXLsiSession* session, uint32_t database, const char* selection,
                                  const char* key, uint32_t* noteIdTable, uint16_t listSwitch) {
  // On this path noteIdTable is not written, so a caller must check the status before using it.
  if (LayerHooks.CollectMatchingNotes == nullptr) return kRTNotAvailable;
  return LayerHooks.CollectMatchingNotes(session, database, selection, key, noteIdTable, listSwitch);
}

RTStatus CallRefreshDesignCollection(uint32_t database) {
  if (LayerHooks.RefreshDesignCollection == nullptr) return kRTNotAvailable;
  return LayerHooks.RefreshDesignCollection(database);
}

RTStatus CallFindHighestPABID(AlterContext_Info* context) {
  if (LayerHooks.FindHighestPABID == nullptr) return kRTNotAvailable;
  // The hook hands back no status here: kRTOk means only that it was called, and any result has to
  // travel through context.
  LayerHooks.FindHighestPABID(context);
  return kRTOk;
}

RTStatus CallImportLinkText(AlterContext_Info* context, int* written, const char** linkFont) {
  // Cleared before the hook is tested, so a caller that gets kRTNotAvailable still reads 0 and
  // null. Either pointer may be null here, but the hook receives it as given.
  if (written != nullptr) *written = 0;
  if (linkFont != nullptr) *linkFont = nullptr;
  if (LayerHooks.ImportLinkText == nullptr) return kRTNotAvailable;
  return LayerHooks.ImportLinkText(context, written, linkFont);
}

RTStatus CallImportHTML(AlterContext_Info* context, uint16_t kind, const char* source, const char* options) {
  if (LayerHooks.ImportHTML == nullptr) return kRTNotAvailable;
  return LayerHooks.ImportHTML(context, kind, source, options);
}

RTStatus CallRenderHTMLToMime(TavloRTChunk* chunk, int32_t first, int32_t mimeSwitch, const char* generationMode,
                              const char* options, uint16_t optionsLength, char* output, uint32_t* outputLength,
                              uint16_t partNumber, char* spillName, size_t spillNameCap, FILE* outputFile,
                              const char* fileName, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                              uint32_t iconFlags[4], uint32_t* collapseFlag) {
  // Unlike CallImportLinkText, nothing is cleared first: output, outputLength and collapseFlag
  // keep the caller's values when the hook is absent.
  if (LayerHooks.RenderHTMLToMime == nullptr) return kRTNotAvailable;
  return LayerHooks.RenderHTMLToMime(chunk, first, mimeSwitch, generationMode, options, optionsLength, output,
                                     outputLength, partNumber, spillName, spillNameCap, outputFile, fileName,
                                     actOnText, queryLinkData, iconFlags, collapseFlag);
}

RTStatus CallReplaceHTMLScripting(TavloRTChunk* chunk, const char* element, const char* attribute,
                                  const char* language, const char* script, const char* options) {
  if (LayerHooks.ReplaceHTMLScripting == nullptr) return kRTNotAvailable;
  return LayerHooks.ReplaceHTMLScripting(chunk, element, attribute, language, script, options);
}
