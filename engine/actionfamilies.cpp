// Placeholders for the engine parts not built yet: each reports that it is not available, never a
// silent success. A part that is built replaces its entry here.
#include "engine/actionfamilies.h"

#include "store/altercontext.h"
#include "engine/render.h"
#include "store/rtchunk.h"

RTStatus ApplyTargetPropertyAction(AlterActionStep* step, AlterContext_Info* context) {
  // Of this family only the render action is built; the property, attribute and field actions are not.
  if (context != nullptr && context->actionCode == kActionRender) return ApplyRenderAction(step, context);
  return kRTNotAvailable;
}
