/*
 * Answers questions about the running process through Linux calls and sets signal actions for a
 * fixed group of signals. The only shared state is the declared program path, guarded by one
 * mutex: SetHostProgramPath writes it and GetHostProgramPath prefers it to the kernel's link. The
 * address split at the end is plain text work and touches no state.
 */
#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace plat {
namespace {

// A static inside a function is built on first use, so the lock also works when it is called
// during another unit's static initialization.
std::mutex& ProcessLock() {
  static std::mutex m;
  return m;
}
std::string& DeclaredPath() {
  static std::string path;
  return path;
}


bool OfferedSignal(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGABRT || signal == SIGFPE || signal == SIGILL ||
         signal == SIGSEGV;
}

}  // namespace

Status GetHostProgramPath(char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  if (buf == nullptr || cap == 0) return kErrBufferTooSmall;
  buf[0] = '\0';
  std::string path;
  {
    std::lock_guard<std::mutex> g(ProcessLock());
    // The path is copied under the lock, so the rest runs without it and a concurrent
    // SetHostProgramPath cannot change the text midway.
    path = DeclaredPath();
  }
  if (path.empty()) {
    char link[4096];
    const ssize_t n = readlink("/proc/self/exe", link, sizeof link);
    // readlink adds no NUL and cuts silently, so a result that fills the whole buffer may be
    // incomplete and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return kErrFileIo;
    path.assign(link, static_cast<size_t>(n));
  }
  if (path.size() + 1 > cap) return kErrBufferTooSmall;
  std::memcpy(buf, path.data(), path.size());
  buf[path.size()] = '\0';
  if (len != nullptr) *len = path.size();
  return kOK;
}

void SetHostProgramPath(std::string_view path) {
  std::lock_guard<std::mutex> g(ProcessLock());
  DeclaredPath().assign(path);
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }
// This is the kernel's thread id, not a pthread_t.
uint32_t ThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

Status InstallSignalHandler(int signal, SignalRoutine routine) {
  if (!OfferedSignal(signal) || routine == nullptr) return kErrBadArgument;
  struct sigaction action {};
  action.sa_handler = routine;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets many interrupted system calls resume instead of failing with EINTR.
  // SA_RESETHAND is left out, which is why the handler stays installed after it ran.
  action.sa_flags = SA_RESTART;
  return sigaction(signal, &action, nullptr) == 0 ? kOK : kErrBadArgument;
}

Status ResetSignalHandler(int signal) {
  if (!OfferedSignal(signal)) return kErrBadArgument;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  return sigaction(signal, &action, nullptr) == 0 ? kOK : kErrBadArgument;
}

void SplitAddress(std::string_view address, char* local, size_t localCap, char* domain, size_t domainCap) {
  // The last '@' divides the address: "a@b@c" gives "a@b" and "c".
  const size_t at = address.rfind('@');
  const std::string_view head = at == std::string_view::npos ? address : address.substr(0, at);
  const std::string_view tail = at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
  auto put = [](std::string_view text, char* out, size_t cap) {
    if (out == nullptr || cap == 0) return;
    const size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    // An address without '@' leaves tail with a null data pointer, which must not reach memcpy
    // even for zero bytes.
    if (n > 0) std::memcpy(out, text.data(), n);
    out[n] = '\0';
  };
  put(head, local, localCap);
  put(tail, domain, domainCap);
}

}  // namespace plat
