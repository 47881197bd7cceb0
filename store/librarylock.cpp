#include "store/librarylock.h"

#include <exception>

#include "platform/log.h"

std::recursive_mutex& LibraryLock() {
  // An object of the module, not of the heap: the module may be unloaded while its host runs on.
  static std::recursive_mutex lock;
  return lock;
}

void LogStoppedEntry(const char* entry) noexcept {
  const char* name = entry != nullptr ? entry : "call";
  // The line itself may find no memory either; then it is not written.
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      plat::LogWrite(0, "Tavlo: %s stopped: %s", name, e.what());
    }
  } catch (...) {
    try {
      plat::LogWrite(0, "Tavlo: %s stopped on an exception", name);
    } catch (...) {
    }
  }
}
