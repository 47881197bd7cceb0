// Finding a database of the stand-in by its replica id, as the host's data-directory search does: the
// local databases (no server part) whose path lies in the data directory, a relative path counting as
// lying there.
#pragma once

#include <cstddef>

#include "platform/status.h"
#include "platform/timedate.h"

namespace plat {

// The path of the first such database (in path order) whose replica id equals replicaId, written
// NUL-terminated into buf. kErrNoSuchDatabase when none has it, kErrBufferTooSmall when the path does
// not fit (an empty text is written), or the status of reading the data directory.
Status DbFindByReplicaId(const TimeDate& replicaId, char* buf, size_t cap);

}  // namespace plat
