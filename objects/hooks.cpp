// The front door's services to the layers below it, installed into their hooks (store/hooks.h) once
// as the library loads.
#include "objects/hooks.h"

#include "objects/genentry.h"
#include "store/hooks.h"
#include "store/rtchunk.h"

namespace {

// An imported page's script offered to the chunk; without a chunk nobody wants it.
RTStatus ReplaceHTMLScripting(TavloRTChunk* chunk, const char* element, const char* attribute, const char* language,
                              const char* script, const char* options) {
  if (chunk == nullptr) return kRTOk;
  return chunk->RaiseReplaceHTMLScripting(element, attribute, language, script, options);
}

}  // namespace

void InstallObjectHooks() {
  LayerHooks.RenderHTMLToMime = &GenerateHTMLToMime;
  LayerHooks.ReplaceHTMLScripting = &ReplaceHTMLScripting;
}

namespace {

const bool gObjectHooksInstalled = (InstallObjectHooks(), true);

}  // namespace
