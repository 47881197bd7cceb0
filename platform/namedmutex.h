// Named mutexes that hold across processes: a robust process-shared mutex in a shared-memory object
// named after the mutex. Opening makes the object or finds it ("existed"); the object goes away when
// the last handle of any process is closed. The owner is a thread: a thread that ends while holding
// the mutex abandons it, and the next waiter gets it with that news. The owning thread may take it
// again (each take is released once).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/status.h"

namespace plat {

using NamedMutexHandle = uint32_t;

enum class MutexWait : int {
  Acquired,   // the caller holds the mutex
  Abandoned,  // the caller holds it; its last holder ended without releasing it
  Timeout,    // the time ran out; not held
  Failed,     // the wait could not be made; not held
};

// Longest mutex name: letters, digits, '-', '_' and '.' only (the name becomes an object name).
constexpr size_t kMaxMutexName = 200;

// Opens the mutex of the name, making it when no process has it open, without taking it. *existed
// (may be null) says whether it was there already. kErrBadArgument for an empty or over-long name or
// one with other characters; kErrFileIo when the shared object cannot be made or mapped.
Status NamedMutexOpen(std::string_view name, NamedMutexHandle* handle, bool* existed);
// Waits at most milliseconds for the mutex (0: only tries).
MutexWait NamedMutexWait(NamedMutexHandle handle, uint32_t milliseconds);
// Releases one take; kErrBadArgument when the calling thread does not hold it, kErrBadHandle for a
// handle that names nothing.
Status NamedMutexRelease(NamedMutexHandle handle);
// Closes the handle; the last close of all processes removes the object.
Status NamedMutexClose(NamedMutexHandle handle);
// Handles open in this process.
unsigned NamedMutexOpenCount();

}  // namespace plat

namespace plat {
// Removes the name's shared object whatever handles remain (a test whose holder died cleans up with
// it); handles still open keep working on the removed object.
void NamedMutexDiscard(std::string_view name);
}  // namespace plat
