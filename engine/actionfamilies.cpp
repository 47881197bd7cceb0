// Placeholders for the engine parts not built yet: each reports that it is not available, never a
// silent success. A part that is built replaces its entry here; every family declared in
// engine/actionfamilies.h is built now, so none is left.
#include "engine/actionfamilies.h"
