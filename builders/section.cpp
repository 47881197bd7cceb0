// The collapsible section builder.
#include "builders/section.h"

RTStatus EmitCollapsibleSection(AlterContext_Info*) { return kRTNotAvailable; }
