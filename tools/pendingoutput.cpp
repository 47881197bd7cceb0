// The writer of the tools' output files and folders (see pendingoutput.h): the marked temporary
// folders, the signal handler that removes them, the removal of what a killed run left (and the
// return of an earlier folder it had moved aside), the links it follows, and the targets that are not
// regular files.
#include "tools/pendingoutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// ".tavlo-" PID "-" six characters mkdtemp picks (letters and digits): the form of every temporary
// folder of ours, and the only form the clean-up removes.
constexpr std::string_view kPrefix = ".tavlo-";
constexpr size_t kRandomLength = 6;
// What each temporary folder holds: the mark, the file a job writes (with the target's extension,
// which the engine reads: ".eml" decides where attachments go), the folder it fills, and an earlier
// target moved aside.
constexpr const char kMark[] = "/mark";
constexpr const char kOutput[] = "/output";
constexpr const char kFiles[] = "/files";
constexpr const char kEarlier[] = "/earlier";
constexpr const char kPlacedBack[] = "/placed";
// The mark's text: a plain temporary folder; or a folder aside, the note of what it belongs to after
// the first line.
constexpr std::string_view kPendingMark = "tavlo pending output\n";
constexpr std::string_view kAsideMark = "tavlo earlier folder\n";
// A mark is a few lines; a longer file is none of ours.
constexpr off_t kMaxMarkSize = 2 * PATH_MAX;
// The extension a temporary file keeps; a longer one is left out, so that the name stays short.
constexpr size_t kMaxExtension = 16;
// Symbolic links followed before a target counts as a loop, as the kernel counts.
constexpr int kMaxLinks = 40;

// ---------------------------------------------------------------------------------------------
// The names the signal handler removes: fixed slots, each filled before its folder exists (the
// signals blocked meanwhile) and emptied before it is removed, so that the handler reads a whole
// name or none. Every slot names a marked temporary folder, removed with what it holds.

constexpr int kSlots = 8;
struct PendingName {
  volatile sig_atomic_t Used = 0;
  char Path[PATH_MAX] = {};
  // A folder put in place whose file has not followed yet: the handler moves it back to Inner (and
  // removes it there), and returns the earlier target from Earlier (inside Aside) to Target. Filled,
  // with the signals blocked, for the time between Place and Finish.
  volatile sig_atomic_t Placed = 0;
  volatile sig_atomic_t Moved = 0;  // the folder stands at Target (an empty one is never placed)
  char Inner[PATH_MAX] = {};        // the folder the job fills, inside Path
  char Target[PATH_MAX] = {};
  char Aside[PATH_MAX] = {};    // "" when nothing was moved aside
  char Earlier[PATH_MAX] = {};  // Aside + "/earlier"; "" when there was no earlier target
};
PendingName g_pending[kSlots];
// The page locks this process holds (see LockPage), whose files the handler removes.
struct LockSlot {
  volatile sig_atomic_t Used = 0;
  int Fd = -1;
  char Path[PATH_MAX] = {};
};
LockSlot g_locks[4];

void RemoveLocksInHandler() {
  for (LockSlot& slot : g_locks)
    if (slot.Used != 0) unlink(slot.Path);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes what the folder `dir` holds but the name `keep` (may be null), folders in it too (to a few
// levels: the pictures of a page, the earlier folder moved aside with them), with async-signal-safe
// calls only.
void EmptyFolderInHandler(int dir, int levels, const char* keep = nullptr) {
  alignas(8) char entries[2048];
  for (bool removed = true; removed;) {
    removed = false;
    lseek(dir, 0, SEEK_SET);
    for (long n; (n = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0;) {
      for (long at = 0; at < n;) {
        unsigned short length = 0;
        std::memcpy(&length, entries + at + 16, sizeof length);  // d_reclen; d_name follows d_type
        const char* name = entries + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
            (keep == nullptr || std::strcmp(name, keep) != 0)) {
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

// The mark goes last, as in RemoveFolder.
void RemoveFolderInHandler(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    EmptyFolderInHandler(fd, 4, kMark + 1);
    unlinkat(fd, kMark + 1, 0);
    close(fd);
  }
  rmdir(path);
}

void RemovePendingNames(int signal) {
  const int saved = errno;
  RemoveLocksInHandler();
  for (PendingName& slot : g_pending) {
    if (slot.Used == 0) continue;
    bool asideGoes = slot.Aside[0] != '\0';
    if (slot.Placed != 0) {
      // Back as it was before the run: the page has not taken its place, so its folder goes too and
      // the earlier folder returns (kept aside, not lost, when it cannot).
      if (slot.Moved != 0 && rename(slot.Target, slot.Inner) != 0) RemoveFolderInHandler(slot.Target);
      if (slot.Earlier[0] != '\0' && rename(slot.Earlier, slot.Target) != 0) asideGoes = false;
    }
    // Once the page took its place, the earlier folder aside is the one that goes.
    if (asideGoes) RemoveFolderInHandler(slot.Aside);
    RemoveFolderInHandler(slot.Path);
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

void CopyName(char (&slot)[PATH_MAX], const std::string& path) { std::memcpy(slot, path.c_str(), path.size() + 1); }

// Takes a slot for the temporary folder (and the folder a job fills in it, or ""); -1 with errno set
// when none is free or a name is too long.
int TakeSlot(const std::string& path, const std::string& inner) {
  if (path.size() >= PATH_MAX || inner.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  InstallHandler();
  for (int i = 0; i < kSlots; ++i) {
    if (g_pending[i].Used != 0) continue;
    CopyName(g_pending[i].Path, path);
    CopyName(g_pending[i].Inner, inner);
    g_pending[i].Placed = 0;
    g_pending[i].Moved = 0;
    g_pending[i].Aside[0] = '\0';
    g_pending[i].Earlier[0] = '\0';
    g_pending[i].Used = 1;
    return i;
  }
  errno = EMFILE;
  return -1;
}

// Empties the slot that holds the name.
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

std::string BaseNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

const char* FolderForCalls(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// The extension a temporary file for the target keeps: from its name's last dot, when short.
std::string_view ExtensionOf(const std::string& path) {
  const std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtension) return {};
  return name.substr(dot);
}

// The process id of a name of exactly our temporary folders' form, or 0 for any other name.
pid_t PidOfTemporaryName(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  name.remove_prefix(kPrefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() != dash + 1 + kRandomLength) return 0;
  for (const char c : name.substr(dash + 1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Removes a marked folder of ours with what it holds, its mark last: a run killed meanwhile leaves a
// folder that a later run still knows for ours.
void RemoveFolder(std::string& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::vector<std::filesystem::path> held;
  for (auto it = std::filesystem::directory_iterator(folder, ignored);
       !ignored && it != std::filesystem::directory_iterator(); it.increment(ignored))
    if (it->path().filename() != kMark + 1) held.push_back(it->path());
  for (const std::filesystem::path& path : held) std::filesystem::remove_all(path, ignored);  // links, never what they name
  std::filesystem::remove_all(folder, ignored);
  folder.clear();
}

void CloseHandle(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Holds the folder open and locked, so that a later run knows this process still has it.
int LockedHandle(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

// Makes a temporary folder of ours in `folder` holding the mark `text`, held locked: its name in
// *path, the lock's handle in *lock. Called with the signals blocked. False with errno set, nothing
// left.
bool MakeMarkedFolder(const std::string& folder, std::string_view text, std::string* path, int* lock) {
  std::string name = folder + std::string(kPrefix) + std::to_string(getpid()) + "-" + std::string(kRandomLength, 'X');
  if (mkdtemp(name.data()) == nullptr) return false;
  const std::string mark = name + kMark;
  const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool marked = fd >= 0 && WriteWhole(fd, text);
  if (fd >= 0 && close(fd) != 0) marked = false;
  if (!marked) {
    const int saved = errno;
    unlink(mark.c_str());
    rmdir(name.c_str());
    errno = saved;
    return false;
  }
  *lock = LockedHandle(name);
  *path = std::move(name);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The locks of this user's runs on a page

// The lock of a page is a file of this user's own making beside it, ".tavlo-lock-UID-DIGEST" (the
// digest that of the page's name), mode 0600: no other user may open it, so no other user can hold
// it, as any user who may read a folder (or a page) could hold a lock on that. A run of this user
// that holds it (one stopped with Ctrl-Z) is waited for kLockWaitSeconds at most; then the run says
// which lock and stops. The run that holds a lock removes its file as it lets it go (a waiting run
// then finds the name gone and makes it anew), the signal handler too.
constexpr std::string_view kLockPrefix = ".tavlo-lock-";
constexpr int kLockWaitSeconds = 10;

// The lock that a run waited for in vain, named in the line the run stops with.
std::string g_lockHeld;
// Why Place refused an earlier folder, for the line the run stops with (EPERM).
std::string g_folderRefusal;

// The name of the page's lock file.
std::string LockNameOf(const std::string& page) {
  uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (const char c : BaseNameOf(page)) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return FolderOf(page) + std::string(kLockPrefix) + std::to_string(geteuid()) + "-" + hex;
}

int LockWaitSeconds() {
#ifdef TAVLO_TEST_STOPS
  // The tests' build waits as long as TAVLO_LOCK_WAIT says (seconds), so that a test of the wait
  // running out is short.
  if (const char* wait = std::getenv("TAVLO_LOCK_WAIT"); wait != nullptr && *wait >= '0' && *wait <= '9')
    return std::atoi(wait);
#endif
  return kLockWaitSeconds;
}

void WakeUp(int) {}

// Takes the lock on the open file, waiting at most `seconds` (a timer breaks the wait, which the kernel
// lists meanwhile as any other). False with errno set: EWOULDBLOCK when the wait ran out.
bool LockWithin(int fd, int seconds) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK || seconds <= 0) return false;
  struct sigaction wake {}, oldAction {};
  wake.sa_handler = &WakeUp;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGALRM, &wake, &oldAction);
  struct itimerval timer {}, oldTimer {};
  timer.it_value.tv_sec = seconds;
  setitimer(ITIMER_REAL, &timer, &oldTimer);
  bool locked = false;
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) {
      locked = true;
      break;
    }
    struct itimerval left {};
    if (errno != EINTR || getitimer(ITIMER_REAL, &left) != 0 ||
        (left.it_value.tv_sec == 0 && left.it_value.tv_usec == 0)) {
      if (errno == EINTR) errno = EWOULDBLOCK;
      break;
    }
  }
  const int saved = errno;
  struct itimerval off {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &oldAction, nullptr);
  errno = saved;
  return locked;
}

// Locks the page for this user's runs while its pair goes in place: the handle, or -1. -1 with
// *timedOut set when a run of this user held it all the time waited (g_lockHeld names it); -1 alone
// when no lock of this user's can be had there (a folder this user may not write, a name another
// user took), and the pair goes unlocked, as it would without any other run of this user.
int LockPage(const std::string& page, bool* timedOut) {
  *timedOut = false;
  const std::string path = LockNameOf(page);
  if (path.size() >= PATH_MAX) return -1;
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
      close(fd);
      return -1;
    }
    if (!LockWithin(fd, LockWaitSeconds())) {
      const int saved = errno;
      close(fd);
      if (saved != EWOULDBLOCK) return -1;
      g_lockHeld = path;
      *timedOut = true;
      errno = ETIMEDOUT;
      return -1;
    }
    // The run that held it may have removed its name meanwhile: the lock counts only on the file that
    // still has the name.
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      SignalsBlocked blocked;
      for (LockSlot& slot : g_locks) {
        if (slot.Used != 0) continue;
        slot.Fd = fd;
        CopyName(slot.Path, path);
        slot.Used = 1;
        break;
      }
      return fd;
    }
    close(fd);
  }
  return -1;
}

// Lets the page's lock go, its file removed first (while it is still held, so that the name never
// goes from under another run's lock).
void UnlockPage(int& fd) {
  if (fd < 0) return;
  {
    SignalsBlocked blocked;
    for (LockSlot& slot : g_locks) {
      if (slot.Used == 0 || slot.Fd != fd) continue;
      unlink(slot.Path);
      slot.Used = 0;
    }
  }
  CloseHandle(fd);
}

// What a file is, to tell later whether it was replaced meanwhile: its inode and the time it was
// last written (an inode freed and given again is new), or that there is none.
struct FileIdentity {
  bool Present = false;
  unsigned long long Device = 0;
  unsigned long long Inode = 0;
  long long Seconds = 0;
  long long Nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return identity;
  identity.Present = true;
  identity.Device = st.st_dev;
  identity.Inode = st.st_ino;
  identity.Seconds = st.st_mtim.tv_sec;
  identity.Nanoseconds = st.st_mtim.tv_nsec;
  return identity;
}

std::string IdentityText(const FileIdentity& identity) {
  return std::to_string(identity.Present ? 1 : 0) + " " + std::to_string(identity.Device) + " " +
         std::to_string(identity.Inode) + " " + std::to_string(identity.Seconds) + " " +
         std::to_string(identity.Nanoseconds);
}

// The note a folder aside keeps: the page it belongs to and the folder placed in its stead as they
// stood when it was moved aside, and their names in the folder.
std::string AsideNote(const std::string& page, const std::string& target, const FileIdentity& placed) {
  std::string note(kAsideMark);
  note += IdentityText(IdentityOf(page)) + "\n" + IdentityText(placed) + "\n";
  note += BaseNameOf(page);
  note += '\0';
  note += BaseNameOf(target);
  note += '\0';
  return note;
}

struct AsideRecord {
  FileIdentity Page;
  FileIdentity Placed;
  std::string PageName;
  std::string FolderName;
};

bool ReadIdentity(std::string_view* text, FileIdentity* identity) {
  const size_t end = text->find('\n');
  if (end == std::string_view::npos) return false;
  long long fields[5] = {};
  std::string_view line = text->substr(0, end);
  text->remove_prefix(end + 1);
  for (long long& field : fields) {
    const size_t space = line.find(' ');
    const std::string_view digits = line.substr(0, space);
    if (digits.empty() || digits.size() > 20) return false;
    unsigned long long value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    field = static_cast<long long>(value);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  }
  if (!line.empty()) return false;
  identity->Present = fields[0] == 1;
  identity->Device = static_cast<unsigned long long>(fields[1]);
  identity->Inode = static_cast<unsigned long long>(fields[2]);
  identity->Seconds = fields[3];
  identity->Nanoseconds = fields[4];
  if (!identity->Present) *identity = FileIdentity{};
  return true;
}

bool ReadName(std::string_view* text, std::string* name) {
  const size_t end = text->find('\0');
  if (end == std::string_view::npos) return false;
  *name = std::string(text->substr(0, end));
  text->remove_prefix(end + 1);
  return !name->empty() && *name != "." && *name != ".." && name->find('/') == std::string::npos;
}

bool ReadAsideNote(std::string_view text, AsideRecord* record) {
  if (text.substr(0, kAsideMark.size()) != kAsideMark) return false;
  text.remove_prefix(kAsideMark.size());
  return ReadIdentity(&text, &record->Page) && ReadIdentity(&text, &record->Placed) &&
         ReadName(&text, &record->PageName) && ReadName(&text, &record->FolderName) && text.empty();
}

// Keeps an earlier folder that cannot return, under a name no run removes (the folder aside has one a
// later run would remove).
void KeepEarlier(const std::string& folder, const std::string& earlier) {
  std::string kept = folder + ".tavlo-earlier-XXXXXX";
  if (mkdtemp(kept.data()) != nullptr && rename(earlier.c_str(), (kept + kEarlier).c_str()) != 0) rmdir(kept.c_str());
}

// What a run killed between placing a folder and its page left aside, settled under the folder's lock:
// while the page is as it was, the folder placed in its stead goes and the earlier one returns; once
// the page was replaced, the earlier folder goes with the folder aside. Anything else standing at the
// folder's name is left, and the earlier folder kept under a name of its own.
void SettleAside(const std::string& folder, std::string aside, const AsideRecord& record) {
  // A run of this user that holds the page's lock all the while leaves the folder aside for a later run.
  bool timedOut = false;
  int lock = LockPage(folder + record.PageName, &timedOut);
  if (timedOut) return;
  const std::string earlier = aside + kEarlier;
  if (IdentityOf(folder + record.PageName) == record.Page) {
    const std::string target = folder + record.FolderName;
    const FileIdentity standing = IdentityOf(target);
    const bool placedStands = standing.Present && record.Placed.Present && standing.Device == record.Placed.Device &&
                              standing.Inode == record.Placed.Inode;
    const bool free = !standing.Present || (placedStands && rename(target.c_str(), (aside + kPlacedBack).c_str()) == 0);
    if (IdentityOf(earlier).Present && (!free || rename(earlier.c_str(), target.c_str()) != 0))
      KeepEarlier(folder, earlier);
    // An earlier folder that found no place stays where it lies.
    if (IdentityOf(earlier).Present) aside.clear();
  }
  RemoveFolder(aside);
  UnlockPage(lock);
}

// The mark a temporary folder of ours holds, read through its open handle: "" when it holds none (a
// file of another owner, of another kind or of another size is none).
std::string MarkOf(int dir) {
  const int fd = openat(dir, kMark + 1, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size <= kMaxMarkSize) {
    text.resize(static_cast<size_t>(st.st_size));
    if (read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) text.clear();
  }
  close(fd);
  return text;
}

// Removes from the folder the temporary folders of this user whose process is gone: a name of exactly
// our form, the PID in it names no process, no process holds the lock (a process of another PID
// namespace sharing the folder still holds it), and it holds our mark. A folder aside of a killed run
// is settled (SettleAside) rather than removed. Anything else is left as it is.
void RemoveLeftovers(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(FolderForCalls(folder))) {
    while (const dirent* entry = readdir(dir))
      if (PidOfTemporaryName(entry->d_name) > 0) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  for (const std::string& name : names) {
    const pid_t pid = PidOfTemporaryName(name);
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::string path = folder + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid() || !S_ISDIR(st.st_mode)) continue;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      const std::string mark = MarkOf(fd);
      AsideRecord record;
      if (mark == kPendingMark)
        RemoveFolder(path);
      else if (ReadAsideNote(mark, &record))
        SettleAside(folder, path, record);
      else if (mark.empty())
        rmdir(path.c_str());  // emptied by a run killed as it removed it (an empty folder loses nothing)
    }
    close(fd);
  }
}

// Whether the kernel would let this user follow the link (its lstat) in a path opened for writing,
// were its protection of links on: in a sticky folder that every user may write, only a link of this
// user's or of the folder's owner's is followed.
bool MayFollow(const struct stat& link, const std::string& folder) {
  if (link.st_uid == geteuid()) return true;
  struct stat dir {};
  if (stat(FolderForCalls(folder), &dir) != 0) return false;
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return dir.st_uid == link.st_uid;
}

bool RefuseLink(const std::string& path, const struct stat& link, std::string* refusal) {
  *refusal = "the link " + path + " belongs to another user (uid " + std::to_string(link.st_uid) +
             ") in a folder every user may write, and is not followed";
  errno = EACCES;
  return false;
}

// Whether every link the folders of the path pass through (and the links those name) may be followed
// (MayFollow): the kernel follows them when the file is made or renamed, and would refuse one with
// its protection on. *budget counts the links, as for a loop. False with errno set (and *refusal).
bool MayPassFolders(const std::string& path, int* budget, std::string* refusal) {
  const std::string folders = FolderOf(path);
  std::string prefix = !folders.empty() && folders.front() == '/' ? "/" : "";
  for (size_t at = 0; at < folders.size();) {
    const size_t slash = folders.find('/', at);
    const std::string part = folders.substr(at, slash - at);
    at = slash == std::string::npos ? folders.size() : slash + 1;
    if (part.empty() || part == ".") continue;
    prefix += part;
    struct stat st {};
    if (lstat(prefix.c_str(), &st) != 0) return true;  // the kernel says what is missing
    if (S_ISLNK(st.st_mode)) {
      if (--*budget < 0) {
        errno = ELOOP;
        return false;
      }
      if (!MayFollow(st, FolderOf(prefix))) return RefuseLink(prefix, st, refusal);
      std::string text(PATH_MAX, '\0');
      const ssize_t n = readlink(prefix.c_str(), text.data(), text.size());
      if (n <= 0) return true;
      text.resize(static_cast<size_t>(n));
      if (!MayPassFolders((text.front() == '/' ? text : FolderOf(prefix) + text) + "/", budget, refusal)) return false;
    }
    prefix += '/';
  }
  return true;
}

// The path the target names once its symbolic links are followed: a link's text is read relative to
// the link's folder. A path whose last link names nothing yet is where the file is to be made. False
// with errno set (ELOOP for a loop; EACCES, and *refusal in words, for a link on the way this user
// may not follow).
bool FollowLinks(const std::string& target, std::string* path, std::string* refusal) {
  *path = target;
  int budget = kMaxLinks;
  for (int links = 0;; ++links) {
    if (!MayPassFolders(*path, &budget, refusal)) return false;
    struct stat st {};
    if (lstat(path->c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    if (!MayFollow(st, FolderOf(*path))) return RefuseLink(*path, st, refusal);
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

// Whether the entry (its lstat) may be replaced in the folder, by the rule the kernel keeps for links
// and files there (MayFollow): in a sticky folder every user may write, only an entry of this user's
// or of the folder's owner's. Root may remove any entry, but a page of root's must not take another
// user's folder from a folder they share.
bool MayRemove(const struct stat& entry, const std::string& folder) { return MayFollow(entry, folder); }

// Gives the folder and what it holds (never what a link in it names) to the owner and group, as far
// as this user may.
void GiveTree(const std::string& folder, uid_t owner, gid_t group) {
  if (lchown(folder.c_str(), owner, group) != 0) return;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    static_cast<void>(lchown(it->path().c_str(), owner, group));
}

// The new file takes the permissions of the file it replaces (not its set-user or set-group bit, which
// would give a page the rights of a program), and its owner and group where this user may give them
// (root, or a group of this user's); a new file gets what a new file gets.
void KeepModeAndOwner(const std::string& temp, const std::string& replaced) {
  struct stat earlier {};
  if (stat(replaced.c_str(), &earlier) != 0 || !S_ISREG(earlier.st_mode)) {
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp.c_str(), 0666 & ~mask);
    return;
  }
  // What this user may not give stays this user's; the permissions are kept all the same.
  if ((earlier.st_uid != geteuid() || earlier.st_gid != getegid()) && chown(temp.c_str(), earlier.st_uid, earlier.st_gid) != 0)
    static_cast<void>(chown(temp.c_str(), static_cast<uid_t>(-1), earlier.st_gid));
  chmod(temp.c_str(), earlier.st_mode & 0777);
}

}  // namespace

// A build for the tests alone: with TAVLO_STOP_AT=placed in its environment, a run stops itself
// (SIGSTOP, which its parent sees) once a folder is in place and before its file follows; with
// "loaded", once chunk read its input. The command a user runs never stops.
void StopHereForTests([[maybe_unused]] const char* point) {
#ifdef TAVLO_TEST_STOPS
  const char* at = std::getenv("TAVLO_STOP_AT");
  if (at != nullptr && std::strcmp(at, point) == 0) raise(SIGSTOP);
#endif
}

// ---------------------------------------------------------------------------------------------
// PendingOutput

PendingOutput::~PendingOutput() { Discard(); }

void PendingOutput::Discard() {
  if (!tempFolder_.empty()) {
    SignalsBlocked blocked;
    const std::string slotName = tempFolder_;
    RemoveFolder(tempFolder_);
    ReleaseSlot(slotName);
  }
  temp_.clear();
  CloseHandle(lock_);
}

bool PendingOutput::Create() {
  refusal_.clear();
  std::string followed;
  if (!FollowLinks(target_, &followed, &refusal_)) return false;
  // What the target names, its links followed by the kernel (a node behind /proc/self/fd/1 too).
  struct stat st {};
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  intoNode_ = exists && !S_ISREG(st.st_mode);
  resolved_ = intoNode_ ? target_ : followed;
  const std::string folder = intoNode_ ? TemporaryFolder() : FolderOf(resolved_);
  RemoveLeftovers(folder);
  const std::string_view extension = intoNode_ ? std::string_view() : ExtensionOf(resolved_);
  // Blocked until the folder's name is in its slot: a signal that comes meanwhile removes it after.
  SignalsBlocked blocked;
  std::string made;
  int lock = -1;
  if (!MakeMarkedFolder(folder, kPendingMark, &made, &lock)) return false;
  const std::string file = made + kOutput + std::string(extension);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || TakeSlot(made, {}) < 0) {
    const int saved = errno;
    if (fd >= 0) close(fd);
    CloseHandle(lock);
    RemoveFolder(made);
    errno = saved;
    return false;
  }
  close(fd);
  lock_ = lock;
  tempFolder_ = made;
  temp_ = file;
  return true;
}

bool PendingOutput::Commit(PendingFolder* folder) {
  if (folder != nullptr && !folder->target_.empty()) StopHereForTests("placed");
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
  KeepModeAndOwner(temp_, resolved_);
  // The folder is locked already when a folder of the file's went in place; else it is locked here,
  // so that no earlier folder is returned beside a page this run replaces.
  bool timedOut = false;
  int lock = folder != nullptr && folder->folderLock_ >= 0 ? -1 : LockPage(resolved_, &timedOut);
  if (timedOut) return false;
  {
    SignalsBlocked blocked;
    if (rename(temp_.c_str(), resolved_.c_str()) != 0) {
      const int saved = errno;
      UnlockPage(lock);
      errno = saved;
      return false;
    }
    temp_.clear();
    if (folder != nullptr) folder->Settle();
  }
  UnlockPage(lock);
  Discard();
  if (folder != nullptr) folder->Finish();
  return true;
}

std::string PendingOutput::Why(int error) const {
  if (!refusal_.empty()) return refusal_;
  if (error == EPERM && !g_folderRefusal.empty()) return g_folderRefusal;
  if (error == ETIMEDOUT && !g_lockHeld.empty())
    return "the lock " + g_lockHeld + " is held by another run of this user (waited " +
           std::to_string(LockWaitSeconds()) + " s)";
  if (error == ENOSPC) return "no space left on the device";
  if (error == EDQUOT) return "no space left on the device within this user's disk quota";
  return std::strerror(error);
}

bool PendingOutput::NoSpaceLeft(int error) const {
  if (error == ENOSPC || error == EDQUOT) return true;
  if (resolved_.empty()) return false;
  struct statvfs device {};
  if (statvfs(FolderForCalls(intoNode_ ? TemporaryFolder() : FolderOf(resolved_)), &device) != 0) return false;
  return (geteuid() == 0 ? device.f_bfree : device.f_bavail) == 0;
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

PendingFolder::~PendingFolder() {
  Undo();
  DiscardTemp();
}

void PendingFolder::Unlock() { UnlockPage(folderLock_); }

void PendingFolder::DiscardTemp() {
  Unlock();
  const std::string slotName = tempFolder_;
  RemoveFolder(tempFolder_);
  RemoveFolder(aside_);
  temp_.clear();
  CloseHandle(lock_);
  CloseHandle(asideLock_);
  if (!slotName.empty()) {
    SignalsBlocked blocked;
    ReleaseSlot(slotName);
  }
}

bool PendingFolder::Create() {
  const std::string folder = target_.empty() ? TemporaryFolder() : FolderOf(target_);
  RemoveLeftovers(folder);
  SignalsBlocked blocked;
  std::string made;
  int lock = -1;
  if (!MakeMarkedFolder(folder, kPendingMark, &made, &lock)) return false;
  const std::string inner = made + kFiles;
  if (mkdir(inner.c_str(), 0700) != 0 || TakeSlot(made, inner) < 0) {
    const int saved = errno;
    CloseHandle(lock);
    RemoveFolder(made);
    errno = saved;
    return false;
  }
  lock_ = lock;
  tempFolder_ = made;
  temp_ = inner;
  return true;
}

bool PendingFolder::Place(const std::string& page) {
  if (target_.empty()) return true;
  std::error_code error;
  const bool empty = std::filesystem::is_empty(temp_, error) && !error;
  // Waits for a run of this user's that is putting its own pair in place here, before anything moves.
  bool timedOut = false;
  folderLock_ = LockPage(page, &timedOut);
  if (timedOut) return false;
  // Blocked until the slot tells the handler what stands where: a signal that comes meanwhile puts
  // everything back after.
  SignalsBlocked blocked;
  PendingName* slot = SlotOf(tempFolder_);
  if (slot == nullptr || target_.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat st {};
  const bool exists = lstat(target_.c_str(), &st) == 0;
  if (exists && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errno = EEXIST;
    return false;
  }
  if (exists && !MayRemove(st, FolderOf(target_))) {
    g_folderRefusal = "the folder " + target_ + " belongs to another user (uid " + std::to_string(st.st_uid) +
                      ") in a folder every user may write, and is not replaced";
    errno = EPERM;
    return false;
  }
  if (!exists && empty) return true;
  // The folder of another user's page is that user's, as the page stays theirs (where this user may
  // give it: root).
  struct stat earlierPage {};
  if (!empty && stat(page.c_str(), &earlierPage) == 0 && S_ISREG(earlierPage.st_mode) &&
      (earlierPage.st_uid != geteuid() || earlierPage.st_gid != getegid()))
    GiveTree(temp_, earlierPage.st_uid, earlierPage.st_gid);
  // Of the form a later run settles: what a run killed outright leaves aside returns with the next
  // run while the page is as it was, and goes once the page was replaced.
  std::string aside;
  int asideLock = -1;
  if (!MakeMarkedFolder(FolderOf(target_), AsideNote(page, target_, empty ? FileIdentity{} : IdentityOf(temp_)), &aside,
                        &asideLock))
    return false;
  const std::string earlier = aside + kEarlier;
  if (earlier.size() >= PATH_MAX || (exists && rename(target_.c_str(), earlier.c_str()) != 0)) {
    const int saved = earlier.size() >= PATH_MAX ? ENAMETOOLONG : errno;
    CloseHandle(asideLock);
    RemoveFolder(aside);
    errno = saved;
    return false;
  }
  aside_ = aside;
  asideLock_ = asideLock;
  earlier_ = exists;
  CopyName(slot->Target, target_);
  CopyName(slot->Aside, aside);
  CopyName(slot->Earlier, exists ? earlier : std::string());
  slot->Placed = 1;
  if (empty) return true;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    const int saved = errno;
    Undo();
    errno = saved;
    return false;
  }
  placed_ = true;
  slot->Moved = 1;
  return true;
}

void PendingFolder::Settle() {
  if (target_.empty() || settled_) return;
  settled_ = true;
  // The handler no longer puts anything back; it removes the earlier folder aside.
  if (PendingName* slot = SlotOf(tempFolder_)) slot->Placed = 0;
}

void PendingFolder::Finish() {
  {
    SignalsBlocked blocked;
    Settle();
  }
  DiscardTemp();
}

// What Place changed, put back: the placed folder goes (back into its temporary folder, which
// DiscardTemp removes), the earlier target returns. An earlier target that cannot return is kept
// under a name of its own rather than be lost.
void PendingFolder::Undo() {
  if (settled_ || target_.empty()) return;
  SignalsBlocked blocked;
  PendingName* slot = SlotOf(tempFolder_);
  if (placed_ && rename(target_.c_str(), temp_.c_str()) != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(target_, ignored);
  }
  placed_ = false;
  if (slot != nullptr) slot->Moved = 0;
  if (earlier_) {
    const std::string earlier = aside_ + kEarlier;
    if (rename(earlier.c_str(), target_.c_str()) != 0) KeepEarlier(FolderOf(target_), earlier);
    // Still there: the folder aside stays, and a later run settles it.
    if (IdentityOf(earlier).Present) aside_.clear();
    earlier_ = false;
  }
  if (slot != nullptr) {
    slot->Aside[0] = '\0';
    slot->Placed = 0;
  }
}

bool NamesSameFile(const std::string& one, const std::string& other) {
  struct stat a {}, b {};
  return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
