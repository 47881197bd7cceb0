// The front door's services to the layers below it, installed into their hooks (store/hooks.h) once
// as the library loads.
#include "objects/hooks.h"

#include "objects/genentry.h"
#include "store/hooks.h"

void InstallObjectHooks() { LayerHooks.RenderHTMLToMime = &GenerateHTMLToMime; }

namespace {

const bool gObjectHooksInstalled = (InstallObjectHooks(), true);

}  // namespace
