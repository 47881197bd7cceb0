// The writer of the tools' output files and folders (see pendingoutput.h): the temporary names, the
// signal handler that removes them, the removal of what a killed run left, and the targets that are
// not regular files.
#include "tools/pendingoutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// ".tavlo-" PID "-" six random characters, then the target's extension.
constexpr std::string_view kPrefix = ".tavlo-";
constexpr size_t kRandomLength = 6;
// The extension a temporary name keeps (the engine reads it: ".eml" decides where attachments go);
// a longer one is left out, so that the name stays short.
constexpr size_t kMaxExtension = 16;
// Symbolic links followed before a target counts as a loop, as the kernel counts.
constexpr int kMaxLinks = 40;

// ---------------------------------------------------------------------------------------------
// The names the signal handler removes: fixed slots, each filled before its file or folder exists (the
// signals blocked meanwhile) and emptied before it is renamed or removed, so that the handler reads a
// whole name or none.

constexpr int kSlots = 8;
struct PendingName {
  volatile sig_atomic_t Used = 0;
  volatile sig_atomic_t Folder = 0;
  char Path[PATH_MAX] = {};
  // A folder put in place whose file has not followed yet: the handler moves it back to Path (and
  // removes it there), and returns the earlier target from Earlier (inside Aside) to Target. Filled,
  // with the signals blocked, for the time between Place and Finish.
  volatile sig_atomic_t Placed = 0;
  volatile sig_atomic_t Moved = 0;  // the folder stands at Target (an empty one is never placed)
  char Target[PATH_MAX] = {};
  char Aside[PATH_MAX] = {};    // "" when there was no earlier target
  char Earlier[PATH_MAX] = {};  // Aside + "/earlier"
};
PendingName g_pending[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes what the folder `dir` holds, folders in it too (to a few levels: the pictures of a page, the
// earlier folder moved aside with them), with async-signal-safe calls only.
void EmptyFolderInHandler(int dir, int levels) {
  alignas(8) char entries[2048];
  for (bool removed = true; removed;) {
    removed = false;
    lseek(dir, 0, SEEK_SET);
    for (long n; (n = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0;) {
      for (long at = 0; at < n;) {
        unsigned short length = 0;
        std::memcpy(&length, entries + at + 16, sizeof length);  // d_reclen; d_name follows d_type
        const char* name = entries + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
          if (unlinkat(dir, name, 0) == 0) {
            removed = true;
          } else if (levels > 0) {
            const int inner = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
              EmptyFolderInHandler(inner, levels - 1);
              close(inner);
            }
            if (unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
          }
        }
        if (length == 0) break;
        at += length;
      }
    }
  }
}

void RemoveFolderInHandler(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    EmptyFolderInHandler(fd, 4);
    close(fd);
  }
  rmdir(path);
}

void RemovePendingNames(int signal) {
  const int saved = errno;
  for (PendingName& slot : g_pending) {
    if (slot.Used == 0) continue;
    bool asideGoes = slot.Aside[0] != '\0';
    if (slot.Placed != 0) {
      // Back as it was before the run: the page has not taken its place, so its folder goes too and
      // the earlier folder returns (kept aside, not lost, when it cannot).
      if (slot.Moved != 0 && rename(slot.Target, slot.Path) != 0) RemoveFolderInHandler(slot.Target);
      if (asideGoes && rename(slot.Earlier, slot.Target) != 0) asideGoes = false;
    }
    // Once the page took its place, the earlier folder aside is the one that goes.
    if (asideGoes) RemoveFolderInHandler(slot.Aside);
    if (slot.Folder != 0)
      RemoveFolderInHandler(slot.Path);
    else
      unlink(slot.Path);
  }
  errno = saved;
  // The handler was reset on entry: the signal, raised again, ends the process as it would have.
  raise(signal);
}

// Blocks the handled signals for a scope.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Installs the handler once; a signal the process was started ignoring stays ignored.
void InstallHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = &RemovePendingNames;
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

// Takes a slot for the name; -1 with errno set when none is free or the name is too long.
int TakeSlot(const std::string& path, bool folder) {
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  InstallHandler();
  for (int i = 0; i < kSlots; ++i) {
    if (g_pending[i].Used != 0) continue;
    std::memcpy(g_pending[i].Path, path.c_str(), path.size() + 1);
    g_pending[i].Folder = folder ? 1 : 0;
    g_pending[i].Placed = 0;
    g_pending[i].Moved = 0;
    g_pending[i].Aside[0] = '\0';
    g_pending[i].Used = 1;
    return i;
  }
  errno = EMFILE;
  return -1;
}

// Empties the slot that holds the name, before the name is renamed or removed.
void ReleaseSlot(const std::string& path) {
  for (PendingName& slot : g_pending)
    if (slot.Used != 0 && path == slot.Path) slot.Used = 0;
}

// The slot that holds the name, or null.
PendingName* SlotOf(const std::string& path) {
  for (PendingName& slot : g_pending)
    if (slot.Used != 0 && path == slot.Path) return &slot;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Names

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// A temporary name in the folder ("" is the current one) for a template of mkstemps or mkdtemp.
std::string TemporaryName(const std::string& folder, std::string_view extension) {
  return folder + std::string(kPrefix) + std::to_string(getpid()) + "-" + std::string(kRandomLength, 'X') +
         std::string(extension);
}

// The extension a temporary name for the target keeps: from its name's last dot, when short.
std::string_view ExtensionOf(const std::string& path) {
  const std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtension) return {};
  return name.substr(dot);
}

// The process id of a temporary name of ours, or 0 when the name is none.
pid_t PidOfTemporaryName(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  name.remove_prefix(kPrefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() < dash + 1 + kRandomLength) return 0;
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Removes from the folder the temporary files and folders of this user whose process is gone: the PID
// in the name names no process, and no process holds the lock (a process of another PID namespace
// sharing the folder still holds it).
void RemoveLeftovers(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const pid_t pid = PidOfTemporaryName(entry->d_name);
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + entry->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid() || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
      continue;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);  // removes links, never what they point to
    }
    close(fd);
  }
  closedir(dir);
}

// Holds the new temporary file or folder open and locked, so that a later run knows this process
// still writes it.
int LockedHandle(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

// The path the target names once its symbolic links are followed: a link's text is read relative to
// the link's folder. A path whose last link names nothing yet is where the file is to be made. False
// with errno set (ELOOP for a loop).
bool FollowLinks(const std::string& target, std::string* path) {
  *path = target;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (lstat(path->c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t n = readlink(path->c_str(), text.data(), text.size());
    if (n <= 0) {
      if (n == 0) errno = ENOENT;
      return false;
    }
    text.resize(static_cast<size_t>(n));
    *path = text.front() == '/' ? text : FolderOf(*path) + text;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PendingOutput

PendingOutput::~PendingOutput() { Discard(); }

void PendingOutput::Discard() {
  if (!temp_.empty()) {
    SignalsBlocked blocked;
    ReleaseSlot(temp_);
    unlink(temp_.c_str());
    temp_.clear();
  }
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

bool PendingOutput::Create() {
  // What the target names, its links followed by the kernel (a node behind /proc/self/fd/1 too).
  struct stat st {};
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  intoNode_ = exists && !S_ISREG(st.st_mode);
  if (intoNode_) {
    resolved_ = target_;
  } else if (!FollowLinks(target_, &resolved_)) {
    return false;
  }
  const std::string folder = intoNode_ ? TemporaryFolder() : FolderOf(resolved_);
  RemoveLeftovers(folder);
  const std::string_view extension = intoNode_ ? std::string_view() : ExtensionOf(resolved_);
  std::string name = TemporaryName(folder, extension);
  // Blocked until the name is in its slot: a signal that comes meanwhile removes the file after.
  SignalsBlocked blocked;
  const int fd = mkstemps(name.data(), static_cast<int>(extension.size()));
  if (fd < 0) return false;
  if (TakeSlot(name, false) < 0) {
    const int saved = errno;
    close(fd);
    unlink(name.c_str());
    errno = saved;
    return false;
  }
  flock(fd, LOCK_EX | LOCK_NB);
  lock_ = fd;
  temp_ = name;
  return true;
}

bool PendingOutput::Commit(PendingFolder* folder) {
  if (intoNode_) {
    if (!CopyIntoNode()) {
      const int saved = errno;
      Discard();
      errno = saved;
      return false;
    }
    Discard();
    if (folder != nullptr) folder->Finish();
    return true;
  }
  const mode_t mask = umask(0);
  umask(mask);
  chmod(temp_.c_str(), 0666 & ~mask);
  {
    SignalsBlocked blocked;
    ReleaseSlot(temp_);
    if (rename(temp_.c_str(), resolved_.c_str()) != 0) {
      const int saved = errno;
      TakeSlot(temp_, false);
      errno = saved;
      return false;
    }
    temp_.clear();
    if (folder != nullptr) folder->Settle();
  }
  Discard();
  if (folder != nullptr) folder->Finish();
  return true;
}

// Copies the finished file into the node: opened for writing as it is (a FIFO waits for its reader),
// never created, truncated or replaced. A reader that goes away fails the copy rather than end the
// process.
bool PendingOutput::CopyIntoNode() const {
  const int in = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (out < 0) {
    const int saved = errno;
    close(in);
    errno = saved;
    return false;
  }
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  bool copied = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copied = n == 0;
      break;
    }
    for (ssize_t done = 0; copied && done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) copied = false;
      else done += w;
    }
    if (!copied) break;
  }
  const int saved = errno;
  sigaction(SIGPIPE, &old, nullptr);
  close(in);
  if (close(out) != 0 && copied) return false;
  errno = saved;
  return copied;
}

// ---------------------------------------------------------------------------------------------
// PendingFolder

namespace {

// The name the earlier target takes inside the folder it is moved aside into.
constexpr const char* kEarlier = "/earlier";

void RemoveFolder(std::string& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);  // removes links, never what they point to
  folder.clear();
}

}  // namespace

PendingFolder::~PendingFolder() {
  Undo();
  DiscardTemp();
}

void PendingFolder::DiscardTemp() {
  RemoveFolder(temp_);
  RemoveFolder(aside_);
  for (int* lock : {&lock_, &asideLock_}) {
    if (*lock >= 0) close(*lock);
    *lock = -1;
  }
  if (!slotName_.empty()) {
    SignalsBlocked blocked;
    ReleaseSlot(slotName_);
    slotName_.clear();
  }
}

bool PendingFolder::Create() {
  const std::string folder = target_.empty() ? TemporaryFolder() : FolderOf(target_);
  RemoveLeftovers(folder);
  std::string name = TemporaryName(folder, {});
  SignalsBlocked blocked;
  if (mkdtemp(name.data()) == nullptr) return false;
  if (TakeSlot(name, true) < 0) {
    const int saved = errno;
    rmdir(name.c_str());
    errno = saved;
    return false;
  }
  lock_ = LockedHandle(name, O_RDONLY | O_DIRECTORY);
  temp_ = name;
  slotName_ = name;
  return true;
}

bool PendingFolder::Place() {
  if (target_.empty()) return true;
  std::error_code error;
  const bool empty = std::filesystem::is_empty(temp_, error) && !error;
  // Blocked until the slot tells the handler what stands where: a signal that comes meanwhile puts
  // everything back after.
  SignalsBlocked blocked;
  PendingName* slot = SlotOf(temp_);
  const std::string earlierPath = TemporaryName(FolderOf(target_), {});
  if (slot == nullptr || target_.size() >= PATH_MAX || earlierPath.size() + std::strlen(kEarlier) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat st {};
  if (lstat(target_.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
      errno = EEXIST;
      return false;
    }
    std::memcpy(slot->Target, target_.c_str(), target_.size() + 1);
    // Of the pattern a later run removes: what a run killed outright leaves aside goes with the next.
    std::string aside = earlierPath;
    if (mkdtemp(aside.data()) == nullptr) return false;
    const int lock = LockedHandle(aside, O_RDONLY | O_DIRECTORY);
    if (rename(target_.c_str(), (aside + kEarlier).c_str()) != 0) {
      const int saved = errno;
      if (lock >= 0) close(lock);
      rmdir(aside.c_str());
      errno = saved;
      return false;
    }
    aside_ = aside;
    asideLock_ = lock;
    const std::string earlier = aside + kEarlier;
    std::memcpy(slot->Aside, aside.c_str(), aside.size() + 1);
    std::memcpy(slot->Earlier, earlier.c_str(), earlier.size() + 1);
    slot->Placed = 1;
  }
  if (empty) return true;
  std::memcpy(slot->Target, target_.c_str(), target_.size() + 1);
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    const int saved = errno;
    Undo();
    errno = saved;
    return false;
  }
  placed_ = true;
  slot->Moved = 1;
  slot->Placed = 1;
  return true;
}

void PendingFolder::Settle() {
  if (target_.empty() || settled_) return;
  settled_ = true;
  // The handler no longer puts anything back; it removes the earlier folder aside.
  if (PendingName* slot = SlotOf(slotName_)) slot->Placed = 0;
  // The placed folder is the target's now: its temporary name is no longer ours to remove.
  if (placed_) temp_.clear();
}

void PendingFolder::Finish() {
  {
    SignalsBlocked blocked;
    Settle();
  }
  DiscardTemp();
}

// What Place changed, put back: the placed folder goes (back to its temporary name, which the
// destructor removes), the earlier target returns. An earlier target that cannot return is kept aside
// rather than be lost.
void PendingFolder::Undo() {
  if (settled_ || target_.empty()) return;
  SignalsBlocked blocked;
  PendingName* slot = SlotOf(temp_);
  if (placed_ && rename(target_.c_str(), temp_.c_str()) != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(target_, ignored);
  }
  placed_ = false;
  if (slot != nullptr) slot->Moved = 0;
  if (!aside_.empty()) {
    const std::string earlier = aside_ + kEarlier;
    if (rename(earlier.c_str(), target_.c_str()) != 0) {
      // Kept under a name no run removes (the aside's own is one a later run would).
      std::string kept = FolderOf(target_) + ".tavlo-earlier-XXXXXX";
      if (mkdtemp(kept.data()) == nullptr) {
        aside_.clear();
      } else if (rename(earlier.c_str(), (kept + kEarlier).c_str()) != 0) {
        rmdir(kept.c_str());
        aside_.clear();
      }
    }
    if (slot != nullptr) slot->Aside[0] = '\0';
  }
  if (slot != nullptr) slot->Placed = 0;
}
