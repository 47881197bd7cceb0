// The hooks: how a lower layer reaches a service of a higher one without including it.
//
// The pattern, used for every upward call: the lower layer (here, for all layers) declares a plain
// function pointer in LayerHooks, empty at load; the higher layer that provides the service installs
// its function there from one installer of its own (InstallEngineHooks in engine/hooks.cpp,
// InstallObjectHooks in objects/hooks.cpp), which runs once as the library loads. The lower layer
// calls through the pointer; while a hook is empty the call answers kRTNotAvailable (1299), as a call
// into an unbuilt part does. Nothing else of the higher layer is named below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "store/chunkevents.h"
#include "store/hostapi.h"

class LSXLsiSession;
class TavloRTChunk;
struct AlterContext_Info;

// Note ids of the documents that a selection formula or a view (under a key) selects, in a note-id
// table the caller receives and frees (engine/, note collections for matching). The table is a
// note-id table of the platform (platform/views.h): a 32-bit count, then that many 32-bit note ids in
// the order of the selection; the caller frees it with plat::IdTableFree.
using CollectMatchingNotesFn = RTStatus (*)(LSXLsiSession* session, uint32_t database, const char* selection,
                                            const char* key, uint32_t* noteIdTable, uint16_t listSwitch);

// Raises the walk context's nextPABID to the highest paragraph-definition id in the working records
// of the context's item (engine/); never lowers it.
using FindHighestPABIDFn = void (*)(AlterContext_Info* context);

// Refreshes the design collection of a database after a design note was saved (engine/).
using RefreshDesignCollectionFn = RTStatus (*)(uint32_t database);

// Renders a chunk to HTML for a MIME part (objects/, the chunk's GenerateHTMLToMime); the MIME
// builder asks it for the HTML and plain-text parts.
using RenderHTMLToMimeFn = RTStatus (*)(TavloRTChunk* chunk, int32_t first, int32_t mimeSwitch,
                                        const char* generationMode, const char* options, uint16_t optionsLength,
                                        char* output, uint32_t* outputLength, uint16_t partNumber, char* spillName,
                                        size_t spillNameCap, FILE* outputFile, const char* fileName,
                                        ActOnTextFn actOnText, QueryLinkDataFn queryLinkData, uint32_t iconFlags[4],
                                        uint32_t* collapseFlag);

// The visible text of a link written during an HTML import (htmlimport/): when the import's current
// node is a text node, writes it as the link's text and sets *written (else leaves it 0); *linkFont
// receives the import's link font text (null or empty: none). Called only while the context's stream
// has an ImportContext.
using ImportLinkTextFn = RTStatus (*)(AlterContext_Info* context, int* written, const char** linkFont);

// Runs an HTML import inside the walk (htmlimport/), as AppendHTML and the file import ask: kind 1 a
// file (source: its path), 3 a text in memory (or the parse the session keeps), 4 the item's own
// HTML; options: the import options. Sets the chunk's error number where the import says.
using ImportHTMLFn = RTStatus (*)(AlterContext_Info* context, uint16_t kind, const char* source, const char* options);

// Offers a script of an imported page to the chunk's ReplaceHTMLScripting event (objects/): the
// element and attribute that carried it, its language and text, and the import's options. Non-zero:
// the chunk wants the element as a hotspot.
using ReplaceHTMLScriptingFn = RTStatus (*)(TavloRTChunk* chunk, const char* element, const char* attribute,
                                            const char* language, const char* script, const char* options);

struct LayerHooks_Info {
  // Installed by engine/ (InstallEngineHooks).
  CollectMatchingNotesFn CollectMatchingNotes;
  RefreshDesignCollectionFn RefreshDesignCollection;
  FindHighestPABIDFn FindHighestPABID;
  // Installed by objects/ (InstallObjectHooks).
  RenderHTMLToMimeFn RenderHTMLToMime;
  ReplaceHTMLScriptingFn ReplaceHTMLScripting;
  // Installed by htmlimport/ once the import's text writer is built: empty until then.
  ImportLinkTextFn ImportLinkText;
  // Installed by htmlimport/ (InstallImportHooks).
  ImportHTMLFn ImportHTML;
};

// Empty at load (constant-initialized, so no installer can run before it is ready).
extern constinit LayerHooks_Info LayerHooks;

// The calls through the hooks; each answers kRTNotAvailable while its hook is empty.
RTStatus CallCollectMatchingNotes(LSXLsiSession* session, uint32_t database, const char* selection,
                                  const char* key, uint32_t* noteIdTable, uint16_t listSwitch);
RTStatus CallRefreshDesignCollection(uint32_t database);
RTStatus CallFindHighestPABID(AlterContext_Info* context);
RTStatus CallImportLinkText(AlterContext_Info* context, int* written, const char** linkFont);
RTStatus CallImportHTML(AlterContext_Info* context, uint16_t kind, const char* source, const char* options);
RTStatus CallReplaceHTMLScripting(TavloRTChunk* chunk, const char* element, const char* attribute,
                                  const char* language, const char* script, const char* options);
RTStatus CallRenderHTMLToMime(TavloRTChunk* chunk, int32_t first, int32_t mimeSwitch, const char* generationMode,
                              const char* options, uint16_t optionsLength, char* output, uint32_t* outputLength,
                              uint16_t partNumber, char* spillName, size_t spillNameCap, FILE* outputFile,
                              const char* fileName, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                              uint32_t iconFlags[4], uint32_t* collapseFlag);
