// Placeholders for the engine parts not built yet: each reports that it is not available, never a
// silent success. A part that is built replaces its entry here.
#include "engine/actionfamilies.h"

RTStatus ApplyMatchingAction(AlterActionStep* /*step*/, AlterContext_Info* /*context*/) { return kRTNotAvailable; }
