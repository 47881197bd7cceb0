// The engine serves one thread at a time: a session and everything reached from it, and the engine's
// process-wide values (the parser's run state, the inbound options, the last walk's state, shared
// buffers), must not be used by two threads at once. Every exported entry therefore takes this one
// lock for its whole call: the three classes' methods, the icon functions and the add-in's entry
// points. It is recursive because methods call methods and the add-in calls them while holding it.
#pragma once

#include <mutex>

std::recursive_mutex& LibraryLock();

// Held for the scope of one exported call.
class LibraryGuard {
 public:
  LibraryGuard() : lock_(LibraryLock()) {}
  LibraryGuard(const LibraryGuard&) = delete;
  LibraryGuard& operator=(const LibraryGuard&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

// Logs the exception being handled (call it inside a catch block) as the failure of the entry named:
// nothing may leave an exported call, so its callers learn of it from a status and this line.
void LogStoppedEntry(const char* entry) noexcept;
