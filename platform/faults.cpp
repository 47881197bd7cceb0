#include "platform/faults.h"

#include <atomic>

namespace plat {
namespace {

struct FaultState {
  std::atomic<unsigned> countdown{0};
  std::atomic<bool> always{false};
};

FaultState g_faults[static_cast<int>(FaultPoint::kCount)];

}  // namespace

void FailNth(FaultPoint point, unsigned n) { g_faults[static_cast<int>(point)].countdown = n; }

void FailAlways(FaultPoint point) { g_faults[static_cast<int>(point)].always = true; }

void ClearFaults() {
  for (auto& f : g_faults) {
    f.countdown = 0;
    f.always = false;
  }
}

bool FaultPending(FaultPoint point) { return g_faults[static_cast<int>(point)].countdown.load() != 0; }

bool ShouldFail(FaultPoint point) {
  auto& f = g_faults[static_cast<int>(point)];
  if (f.always) return true;
  unsigned n = f.countdown.load();
  while (n != 0) {
    if (f.countdown.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

}  // namespace plat
