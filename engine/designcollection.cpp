#include "engine/designcollection.h"

RTStatus RefreshDesignCollection(uint32_t /*database*/) { return kRTNotAvailable; }
