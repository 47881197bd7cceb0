/*
 * Creates files and folders under names that must not be taken yet. CreateFileExclusive and
 * CreateFreshFolder check the name, have CreateFolderPath make the parent, then try the wanted
 * name and its numbered variants. There is no separate look whether a name is free: the creating
 * call itself decides, so two processes racing for one name cannot both get it. Failures come back
 * through errno.
 */
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string Join(std::string_view folder, std::string_view name) {
  std::string full(folder);
  if (!full.empty() && full.back() != '/') full += '/';
  full += name;
  return full;
}

// The n-th other name: "stem-n.ext", the extension being what follows the last dot (none for a name
// that begins with its only dot, such as ".profile").
std::string NumberedName(std::string_view name, int n) {
  // With n = 2, "a.tar.gz" becomes "a.tar-2.gz" and ".profile" becomes ".profile-2".
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string_view::npos && dot > 0;
  std::string out(hasExt ? name.substr(0, dot) : name);
  out += '-';
  out += std::to_string(n);
  if (hasExt) out += name.substr(dot);
  return out;
}

}  // namespace

bool CreateFolderPath(std::string_view path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string partial;
  size_t at = 0;
  // For "a/b" the rounds make "a" and then "a/b"; at is then 4, past the size of 3, which ends the
  // loop.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    partial.assign(path.substr(0, slash));
    at = slash + 1;
    if (partial.empty()) continue;  // the root of an absolute path
    // EEXIST does not tell a folder from a file, so the stat below decides whether the path can go
    // on through it.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st{};
    if (::stat(partial.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
  }
  return true;
}

std::FILE* CreateFileExclusive(std::string_view folder, std::string_view name, std::string* path,
                               std::string* chosen, TakenName taken) {
  if (!IsPlainName(name)) {
    errno = EINVAL;
    return nullptr;
  }
  if (!folder.empty() && !CreateFolderPath(folder)) return nullptr;
  // Renumber allows the plain name plus kExclusiveNameTries others; Fail leaves the single round n
  // = 0.
  const int tries = taken == TakenName::Renumber ? kExclusiveNameTries : 0;
  for (int n = 0; n <= tries; ++n) {
    const std::string candidate = n == 0 ? std::string(name) : NumberedName(name, n);
    const std::string full = Join(folder, candidate);
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
      // Saved because close and unlink may overwrite errno before the caller reads it.
      const int error = errno;
      ::close(fd);
      ::unlink(full.c_str());  // created just now by this call, so it is ours
      errno = error;
      return nullptr;
    }
    if (path != nullptr) *path = full;
    if (chosen != nullptr) *chosen = candidate;
    return stream;
  }
  errno = EEXIST;
  return nullptr;
}

bool CreateFreshFolder(std::string_view parent, std::string_view stem, std::string* path) {
  if (!IsPlainName(stem)) {
    errno = EINVAL;
    return false;
  }
  if (!parent.empty() && !CreateFolderPath(parent)) return false;
  for (int n = 0; n <= kExclusiveNameTries; ++n) {
    std::string candidate(stem);
    if (n > 0) candidate += "-" + std::to_string(n);
    const std::string full = Join(parent, candidate);
    if (::mkdir(full.c_str(), 0700) == 0) {
      if (path != nullptr) *path = full;
      return true;
    }
    // Another number helps only against a taken name; any other error would repeat, so it ends the
    // search.
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace plat
