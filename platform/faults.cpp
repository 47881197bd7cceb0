#include "platform/faults.h"

#include <atomic>
#include <mutex>

namespace plat {

std::atomic<bool> gFaultsArmed{false};

namespace {

// The calls of a point are counted from the moment failures are armed; a call fails when its number
// lies in the run [RunFirst, RunFirst + RunCount) (RunCount 0: no end) or equals Single.
struct FaultState {
  std::atomic<bool> armed{false};
  std::atomic<bool> always{false};
  std::mutex lock;
  unsigned calls = 0;
  unsigned runFirst = 0;
  unsigned runCount = 0;
  bool runOpen = false;  // a run without end
  unsigned single = 0;
};

FaultState g_faults[static_cast<int>(FaultPoint::kCount)];

void Arm(FaultPoint point, unsigned runFirst, unsigned runCount, bool runOpen, unsigned single) {
  FaultState& f = g_faults[static_cast<int>(point)];
  std::lock_guard<std::mutex> g(f.lock);
  f.calls = 0;
  f.runFirst = runFirst;
  f.runCount = runCount;
  f.runOpen = runOpen;
  f.single = single;
  f.armed = runFirst != 0 || single != 0;
  if (f.armed) gFaultsArmed = true;
}

// The number of the last call that is still to fail; 0 when none is.
unsigned LastFailing(const FaultState& f) {
  unsigned last = f.single;
  if (f.runFirst != 0) {
    const unsigned runLast = f.runOpen ? f.runFirst : f.runFirst + f.runCount - 1;
    if (runLast > last) last = runLast;
  }
  return last > f.calls ? last : 0;
}

}  // namespace

void FailNth(FaultPoint point, unsigned n) { Arm(point, n, n != 0 ? 1 : 0, false, 0); }

void FailRun(FaultPoint point, unsigned first, unsigned count) { Arm(point, first, count, count == 0, 0); }

void FailPair(FaultPoint point, unsigned n, unsigned m) { Arm(point, n, n != 0 ? 1 : 0, false, m); }

void FailAlways(FaultPoint point) {
  g_faults[static_cast<int>(point)].always = true;
  gFaultsArmed = true;
}

void ClearFaults() {
  gFaultsArmed = false;
  for (auto& f : g_faults) {
    std::lock_guard<std::mutex> g(f.lock);
    f.armed = false;
    f.always = false;
    f.calls = 0;
    f.runFirst = f.runCount = f.single = 0;
    f.runOpen = false;
  }
}

bool FaultPending(FaultPoint point) {
  FaultState& f = g_faults[static_cast<int>(point)];
  std::lock_guard<std::mutex> g(f.lock);
  return f.armed && LastFailing(f) != 0;
}

unsigned FaultCalls(FaultPoint point) {
  FaultState& f = g_faults[static_cast<int>(point)];
  std::lock_guard<std::mutex> g(f.lock);
  return f.calls;
}

bool ShouldFailArmed(FaultPoint point) {
  FaultState& f = g_faults[static_cast<int>(point)];
  if (f.always) return true;
  if (!f.armed.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> g(f.lock);
  if (!f.armed) return false;
  const unsigned n = ++f.calls;
  const bool inRun = f.runFirst != 0 && n >= f.runFirst && (f.runOpen || n < f.runFirst + f.runCount);
  return inRun || n == f.single;
}

}  // namespace plat
