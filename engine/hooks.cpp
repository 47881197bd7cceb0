// The engine's services to the layers below it, installed into their hooks (store/hooks.h) once as
// the library loads.
#include "engine/hooks.h"

#include "engine/designcollection.h"
#include "engine/pabhelpers.h"
#include "store/hooks.h"

void InstallEngineHooks() {
  LayerHooks.CollectMatchingNotes = &CollectMatchingNotes;
  LayerHooks.RefreshDesignCollection = &RefreshDesignCollection;
  LayerHooks.FindHighestPABID = &FindHighestPABID;
}

namespace {

const bool gEngineHooksInstalled = (InstallEngineHooks(), true);

}  // namespace
