// The conversion mutex: with "iVornastelSemaphoreWait" above 0, conversions of every process on the
// machine take the named mutex one after another; one that cannot get it logs why and goes on.
#include <chrono>
#include <string>

#include "addin/addin.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace {

// Takes and gives back one named mutex around a conversion. LockConversionMutex answers 1 when the
// caller now holds the mutex and 0 otherwise, with a non-null handle zeroed; UnlockConversionMutex
// needs that same answer and handle back. The name is shared state that SetConversionMutexName may
// change at run time, so it is read and written under its own lock.
std::mutex& NameLock() {
  static std::mutex m;
  return m;
}
// Returns a reference, so the caller must hold NameLock for as long as it uses it.
std::string& MutexName() {
  static std::string name = kConversionMutexName;
  return name;
}

// Enters the guard when start-up made it.
std::unique_lock<std::mutex> EnterGuard() {
  return ConversionMutexGuard != nullptr ? std::unique_lock<std::mutex>(*ConversionMutexGuard)
                                         : std::unique_lock<std::mutex>();
}

}  // namespace

void SetConversionMutexName(const char* name) {
  std::lock_guard<std::mutex> g(NameLock());
  // A null or empty name brings the default back; a mutex already opened is not affected.
  MutexName() = (name != nullptr && name[0] != '\0') ? name : kConversionMutexName;
}

int LockConversionMutex(plat::NamedMutexHandle* handle) {
  if (handle == nullptr) return 0;
  *handle = 0;
  const long seconds = plat::SettingNumber("iVornastelSemaphoreWait");
  if (seconds <= 0) return 0;
  // Multiplied in 64 bits, then capped: 5,000,000 seconds make 5,000,000,000 ms, which is above
  // 4,294,967,295 and would otherwise wrap to a much shorter wait.
  const uint64_t wait = static_cast<uint64_t>(seconds) * 1000u;
  const uint32_t milliseconds = wait > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wait);

  std::unique_lock<std::mutex> guard = EnterGuard();
  std::string name;
  {
    std::lock_guard<std::mutex> g(NameLock());
    name = MutexName();
  }
  bool existed = false;
  if (plat::NamedMutexOpen(name, handle, &existed) != plat::kOK) {
    *handle = 0;
    plat::LogWrite(0, "%s: Unable to attach to semephore - proceeding with processing", kProductText);
  } else if (existed) {
    plat::LogWrite(0, "%s: Attached semephore, but not initial owner", kProductText);
  }
  const long pid = static_cast<long>(plat::ProcessId());
  const long tid = static_cast<long>(plat::ThreadId());
  const auto start = std::chrono::steady_clock::now();
  if (*handle == 0) return 0;

  switch (plat::NamedMutexWait(*handle, milliseconds)) {
    case plat::MutexWait::Acquired:
      return 1;
    // An abandoned mutex belongs to the waiter just as an acquired one does, so the answer is 1
    // here too and the caller must release it.
    case plat::MutexWait::Abandoned: {
      const auto waited = std::chrono::steady_clock::now() - start;
      if (std::chrono::duration_cast<std::chrono::seconds>(waited).count() >= 1000)
        plat::LogWrite(0, "%s: Locked semaphore thread abandoned - proceeding [pid=%ld tid=%ld]", kProductText, pid,
                       tid);
      return 1;
    }
    case plat::MutexWait::Timeout:
      plat::LogWrite(0, "%s: Locked semaphore timeout - proceeding [pid=%ld tid=%ld]", kProductText, pid, tid);
      break;
    case plat::MutexWait::Failed:
      plat::LogWrite(0, "%s: Failed to lock semaphore", kProductText);
      break;
  }
  // Not owned after a timeout or a failure: the handle is closed without a release and zeroed, as
  // UnlockConversionMutex expects when taken is 0.
  plat::NamedMutexClose(*handle);
  *handle = 0;
  return 0;
}

int UnlockConversionMutex(plat::NamedMutexHandle* handle, int taken) {
  if (handle == nullptr) return 0;
  if (taken == 0) {
    if (*handle != 0) {
      plat::LogWrite(0, "%s: Semaphore not locked, but semaphore handle exists.", kProductText);
      plat::NamedMutexClose(*handle);
    }
    *handle = 0;
    return 0;
  }
  std::unique_lock<std::mutex> guard = EnterGuard();
  if (plat::NamedMutexRelease(*handle) != plat::kOK) plat::LogWrite(0, "%s: Unable to release semaphore", kProductText);
  plat::NamedMutexClose(*handle);
  *handle = 0;
  return 0;
}
