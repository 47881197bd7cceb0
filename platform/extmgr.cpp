/*
 * Keeps one process-wide table of event handlers and calls the matching ones when an event is
 * raised. A caller creates a recursion id, registers with it, and later removes the row by the
 * handle it got. The table is read and changed under its lock, but EmRaise copies the matching
 * rows and lets go of the lock before it calls out. A per-thread stack of recursion ids stops a
 * handler from being entered again through an event it raised itself.
 */
#include "platform/extmgr.h"

#include <mutex>
#include <vector>

#include "platform/faults.h"

namespace plat {
namespace {

struct Registration {
  EmHandle Handle;
  uint16_t EventId;
  uint16_t Flags;
  EmHandler Handler;
  EmRecursionId RecursionId;
};

struct Registry {
  std::mutex Lock;
  std::vector<Registration> Rows;
  EmHandle NextHandle = 1;
  EmRecursionId NextRecursionId = 1;
};

// Built on first use, so a registration made while other globals are still being initialised finds
// a constructed table.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The recursion ids whose handlers this thread is inside.
thread_local std::vector<EmRecursionId> t_active;

bool IsActive(EmRecursionId id) {
  for (EmRecursionId a : t_active)
    if (a == id) return true;
  return false;
}

}  // namespace

Status EmCreateRecursionId(EmRecursionId* id) {
  if (id == nullptr) return kErrBadArgument;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.Lock);
  if (r.NextRecursionId == 0) return kErrNoMemory;  // all 65,535 handed out
  *id = r.NextRecursionId++;
  return kOK;
}

Status EmRegister(uint16_t eventId, uint16_t flags, EmHandler handler, EmRecursionId recursionId, EmHandle* handle) {
  // Cleared ahead of the checks, so a refused registration leaves 0 in the caller's handle.
  if (handle != nullptr) *handle = 0;
  if (handler == nullptr || (flags & (kEmRegisterBefore | kEmRegisterAfter)) == 0 || recursionId == 0)
    return kErrBadArgument;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.Lock);
  if (recursionId >= r.NextRecursionId) return kErrBadArgument;
  if (ShouldFail(FaultPoint::EmRegister)) return kErrInjected;
  const EmHandle h = r.NextHandle++;
  r.Rows.push_back({h, eventId, flags, handler, recursionId});
  if (handle != nullptr) *handle = h;
  return kOK;
}

Status EmDeregister(EmHandle handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (auto it = r.Rows.begin(); it != r.Rows.end(); ++it) {
    if (it->Handle == handle) {
      // Erasing keeps the remaining rows in registration order, which is the order EmRaise calls
      // them in.
      r.Rows.erase(it);
      return kOK;
    }
  }
  return kErrBadHandle;
}

Status EmRaise(uint16_t eventId, uint16_t notification, Status hostStatus, const EmArgument* arguments,
               int argumentCount) {
  (void)argumentCount;
  const uint16_t wanted = notification == kEmBefore ? kEmRegisterBefore : kEmRegisterAfter;
  // The handlers run without the registry's lock (they may register or raise themselves); a copy of
  // the rows taken now is the order they run in.
  std::vector<Registration> rows;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.Lock);
    for (const Registration& row : r.Rows)
      if (row.EventId == eventId && (row.Flags & wanted) != 0) rows.push_back(row);
  }
  for (const Registration& row : rows) {
    // A row passed over has no say in the outcome: if it was the one match, the event still
    // answers kEmContinue.
    if (IsActive(row.RecursionId)) continue;
    EmRecord record{eventId, notification, hostStatus, arguments};
    t_active.push_back(row.RecursionId);
    const Status st = row.Handler(&record);
    t_active.pop_back();
    if (notification == kEmBefore && st != kEmContinue) return st;
  }
  return kEmContinue;
}

unsigned EmRegistrationCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.Lock);
  return static_cast<unsigned>(r.Rows.size());
}

void EmReset() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.Lock);
  // The counters stay as they are, so handles do not start again at 1.
  r.Rows.clear();
}

}  // namespace plat
