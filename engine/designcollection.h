// The design collection of a database: refreshed after a design note was created or saved.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

// Opens the design collection of the database, updates its index and closes it; the status of the
// close, or of a failing open. Returns kRTNotAvailable until note collections are built.
RTStatus RefreshDesignCollection(uint32_t database);
