/*
 * Shares a mutex between processes by placing a pthread mutex in a POSIX shared memory object.
 * NamedMutexOpen creates or joins the object, maps it and enters it in this process's table; wait
 * and release find the mapping there; NamedMutexClose drops the entry and, for the last handle,
 * the object's name. The flock on the object orders opening and closing across processes, while
 * TableLock guards the table and the next handle inside this one.
 */
#include "platform/namedmutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

namespace plat {
namespace {

// The shared object. Opening and the last close run under an flock of the object, so a closer that
// removes the object and an opener that finds it never cross: the opener sees Removed and starts
// again with a fresh object.
struct SharedMutex {
  pthread_mutex_t Mutex;
  // Zero in a freshly sized object, because ftruncate fills it with zeros; set once the mutex is
  // ready for use.
  uint32_t Initialised;
  uint32_t Removed;
  uint32_t Handles;  // handles open in all processes
};

struct OpenMutex {
  int Fd = -1;
  SharedMutex* Shared = nullptr;
  std::string ObjectName;
};

std::mutex& TableLock() {
  static std::mutex m;
  return m;
}
std::map<NamedMutexHandle, OpenMutex>& Table() {
  static std::map<NamedMutexHandle, OpenMutex> table;
  return table;
}
NamedMutexHandle g_next_handle = 1;

// Leaving out '/' keeps the name a single component after the "/tavlo-mutex-" prefix.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxMutexName) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Robust makes the next waiter learn that an owner died instead of hanging. Recursive lets the
// owning thread lock again, and each successful wait then needs its own release.
bool InitialiseMutex(pthread_mutex_t* m) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(m, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

// The table lock ends on return, so the mapping stays valid only until the handle is closed; a
// handle must not be closed while another thread still uses it.
SharedMutex* Lookup(NamedMutexHandle handle) {
  std::lock_guard<std::mutex> g(TableLock());
  auto it = Table().find(handle);
  return it == Table().end() ? nullptr : it->second.Shared;
}

}  // namespace

Status NamedMutexOpen(std::string_view name, NamedMutexHandle* handle, bool* existed) {
  if (handle != nullptr) *handle = 0;
  if (existed != nullptr) *existed = false;
  if (handle == nullptr || !ValidName(name)) return kErrBadArgument;
  const std::string objectName = "/tavlo-mutex-" + std::string(name);
  // Each retry opens the name anew, and the limit keeps repeated removals from holding the caller
  // here forever.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return kErrFileIo;
    if (flock(fd, LOCK_EX) != 0) {
      close(fd);
      return kErrFileIo;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      close(fd);
      return kErrFileIo;
    }
    bool made = false;
    // The size is read under the flock, so zero means that no opener has sized the object yet. The
    // error paths below need no explicit unlock: closing the descriptor drops the flock.
    if (st.st_size == 0) {
      if (ftruncate(fd, sizeof(SharedMutex)) != 0) {
        close(fd);
        return kErrFileIo;
      }
      made = true;
    }
    void* map = mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      return kErrFileIo;
    }
    auto* shared = static_cast<SharedMutex*>(map);
    if (shared->Removed != 0) {  // the last closer removed it meanwhile: open the new one
      munmap(map, sizeof(SharedMutex));
      close(fd);
      continue;
    }
    // The second test covers an opener that sized the object but ended before its mutex was ready.
    // Such a repair is reported as newly made.
    if (made || shared->Initialised == 0) {
      if (!InitialiseMutex(&shared->Mutex)) {
        munmap(map, sizeof(SharedMutex));
        close(fd);
        return kErrFileIo;
      }
      shared->Initialised = 1;
      made = true;
    }
    // Counted before the flock is dropped, so a closer cannot see zero and remove the object in
    // between.
    ++shared->Handles;
    flock(fd, LOCK_UN);
    std::lock_guard<std::mutex> g(TableLock());
    *handle = g_next_handle++;
    Table()[*handle] = OpenMutex{fd, shared, objectName};
    if (existed != nullptr) *existed = !made;
    return kOK;
  }
  return kErrFileIo;
}

MutexWait NamedMutexWait(NamedMutexHandle handle, uint32_t milliseconds) {
  SharedMutex* shared = Lookup(handle);
  if (shared == nullptr) return MutexWait::Failed;
  struct timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // The wait takes an absolute time. With 1500 ms and a clock at 10 s 700000000 ns, the sums give
  // 11 s 1200000000 ns, which the carry turns into 12 s 200000000 ns.
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  const int rc = pthread_mutex_clocklock(&shared->Mutex, CLOCK_MONOTONIC, &deadline);
  if (rc == 0) return MutexWait::Acquired;
  if (rc == EOWNERDEAD) {
    // The dead owner's mutex now belongs to this caller, but must be marked consistent or its
    // release would make it unusable for everyone. Abandoned therefore also means acquired, with
    // shared data perhaps half changed.
    pthread_mutex_consistent(&shared->Mutex);
    return MutexWait::Abandoned;
  }
  if (rc == ETIMEDOUT) return MutexWait::Timeout;
  return MutexWait::Failed;
}

Status NamedMutexRelease(NamedMutexHandle handle) {
  SharedMutex* shared = Lookup(handle);
  if (shared == nullptr) return kErrBadHandle;
  // Unlocking fails when the calling thread does not own the mutex.
  return pthread_mutex_unlock(&shared->Mutex) == 0 ? kOK : kErrBadArgument;
}

Status NamedMutexClose(NamedMutexHandle handle) {
  OpenMutex open;
  {
    std::lock_guard<std::mutex> g(TableLock());
    auto it = Table().find(handle);
    if (it == Table().end()) return kErrBadHandle;
    open = it->second;
    Table().erase(it);
  }
  // The table lock is already released here, so waiting for another process does not block other
  // handles.
  flock(open.Fd, LOCK_EX);
  if (open.Shared->Handles > 0) --open.Shared->Handles;
  if (open.Shared->Handles == 0) {
    // Marked before the name goes: an opener already waiting on this object's flock finds the mark
    // and retries.
    open.Shared->Removed = 1;
    shm_unlink(open.ObjectName.c_str());
  }
  flock(open.Fd, LOCK_UN);
  munmap(open.Shared, sizeof(SharedMutex));
  close(open.Fd);
  return kOK;
}

unsigned NamedMutexOpenCount() {
  std::lock_guard<std::mutex> g(TableLock());
  return static_cast<unsigned>(Table().size());
}

}  // namespace plat

namespace plat {
// Removes just the name. Processes with the object open keep their mapping, and the next open
// creates a separate mutex.
void NamedMutexDiscard(std::string_view name) {
  if (!ValidName(name)) return;
  const std::string objectName = "/tavlo-mutex-" + std::string(name);
  shm_unlink(objectName.c_str());
}
}  // namespace plat
