#include "tools/attachfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "images/images.h"
#include "platform/memory.h"
#include "platform/timedate.h"
#include "store/attach.h"
#include "store/filename.h"

namespace {

constexpr char kBodyItem[] = "Body";

// A platform status in words, for an error line.
std::string StatusText(plat::Status status) {
  char text[kStatusTextMax + 1];
  LoadStatusText(status, text, sizeof text);
  return text;
}

// The regular file `name` of the open folder, opened for reading without following a link: -1 when
// the folder holds no such file (nothing of the name, a link, a folder, ...: *absent set) or it
// cannot be opened (errno says why).
int OpenFolderFile(int folder, const std::string& name, bool* absent) {
  *absent = false;
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *absent = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (S_ISREG(info.st_mode)) return fd;
  close(fd);
  *absent = true;
  return -1;
}

// The open file, read whole, attached to the note under `storedName`; the descriptor is closed.
// errno tells a failure that has one.
plat::Status AttachOpenedFile(int fd, const std::string& storedName, plat::NoteHandle note) {
  struct stat info {};
  plat::Status st = plat::kOK;
  std::string bytes;
  if (fstat(fd, &info) != 0) {
    st = plat::kErrFileIo;
  } else if (static_cast<uint64_t>(info.st_size) > plat::kMaxObjectSize) {
    st = plat::kErrNoMemory;
  } else {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != bytes.size()) st = plat::kErrFileIo;
  }
  close(fd);
  if (st != plat::kOK) return st;
  plat::TimeDate when{};
  if (plat::TimeDateFromTime(info.st_mtime, &when) != plat::kOK) when = plat::kNoTime;
  return plat::AttachBytes(note, storedName, bytes.data(), static_cast<uint32_t>(bytes.size()), when, when);
}

// The entries of the open folder by their names without case, each list in name order; read once,
// when a name is first not found as it is.
class FolderNamesWithoutCase {
 public:
  explicit FolderNamesWithoutCase(int folder) : folder_(folder) {}

  // The entries whose names equal `name` without case; false with *error.
  bool Find(const std::string& path, const std::string& name, const std::vector<std::string>** found,
            std::string* error) {
    if (!read_ && !Read(path, error)) return false;
    const auto at = names_.find(FoldedName(name));
    *found = at == names_.end() ? nullptr : &at->second;
    return true;
  }

 private:
  bool Read(const std::string& path, std::string* error) {
    read_ = true;
    // The listing reads through a copy of the descriptor, which it closes.
    const int listed = dup(folder_);
    DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
    if (entries == nullptr) {
      *error = "cannot read the attachments folder " + path + ": " + std::strerror(errno);
      if (listed >= 0) close(listed);
      return false;
    }
    for (const dirent* entry = readdir(entries); entry != nullptr; entry = readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names_[FoldedName(name)].push_back(name);
    }
    closedir(entries);
    for (auto& [folded, names] : names_) std::sort(names.begin(), names.end());
    return true;
  }

  int folder_;
  bool read_ = false;
  std::unordered_map<std::string, std::vector<std::string>> names_;
};

}  // namespace

std::string AttachmentsFolderOf(const std::string& cd) {
  const size_t slash = cd.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : cd.substr(0, slash == 0 ? 1 : slash);
  std::string stem = slash == std::string::npos ? cd : cd.substr(slash + 1);
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  constexpr std::string_view kSuffix = "_attachments";
  return (parent == "/" ? parent : parent + "/") + FolderStemFor(stem, kSuffix.size()) + std::string(kSuffix);
}

std::string FolderStemFor(const std::string& stem, size_t suffixLength) {
  // The longest name the folders of the systems we run on take.
  constexpr size_t kMaxName = 255;
  // "~" and eight hexadecimal digits.
  constexpr size_t kDigestLength = 9;
  if (stem.size() + suffixLength <= kMaxName) return stem;
  uint32_t digest = 2166136261u;  // FNV-1a
  for (const char c : stem) digest = (digest ^ static_cast<unsigned char>(c)) * 16777619u;
  size_t keep = suffixLength + kDigestLength < kMaxName ? kMaxName - suffixLength - kDigestLength : 0;
  while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shortened = stem.substr(0, keep) + "~";
  for (int shift = 28; shift >= 0; shift -= 4) shortened += kHex[(digest >> shift) & 0xF];
  return shortened;
}

bool AttachImportedFiles(const std::string& folder, plat::NoteHandle note, std::string* error) {
  std::vector<std::string> named;
  std::vector<NoteAttachment> held;
  if (ListHotspotAttachmentNames(note, kBodyItem, &named) != kRTOk || ListAttachments(note, &held) != kRTOk) {
    *error = "the message's attachments could not be read";
    return false;
  }
  // A picture the message showed many times is kept once in an attachment its graphics link.
  for (std::string& picture : StoredPictureNames(note, kBodyItem)) named.push_back(std::move(picture));
  std::unordered_set<std::string> given;
  for (const NoteAttachment& attachment : held) given.insert(FoldedName(attachment.StoredName));
  std::erase_if(named, [&given](const std::string& name) { return given.count(FoldedName(name)) != 0; });
  if (named.empty()) return true;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return true;
    *error = "cannot read the attachments folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  FolderNamesWithoutCase withoutCase(dir);
  bool ok = true;
  for (const std::string& name : named) {
    const std::string file = DiskFileNameOf(name);
    if (file.empty()) continue;
    // The file as it is named first; then the entries of that name without case, in name order: the
    // first regular file among them.
    std::string opened = file;
    bool absent = false;
    errno = 0;
    int fd = OpenFolderFile(dir, file, &absent);
    if (fd < 0 && absent) {
      const std::vector<std::string>* others = nullptr;
      if (!withoutCase.Find(folder, file, &others, error)) {
        ok = false;
        break;
      }
      for (size_t i = 0; others != nullptr && i < others->size() && fd < 0 && absent; ++i) {
        if ((*others)[i] == file) continue;
        opened = (*others)[i];
        errno = 0;
        fd = OpenFolderFile(dir, opened, &absent);
      }
    }
    if (fd < 0 && absent) continue;  // the rendering says which file to give
    if (fd >= 0) errno = 0;
    const plat::Status st = fd < 0 ? plat::kErrFileIo : AttachOpenedFile(fd, name, note);
    if (st != plat::kOK) {
      *error = "cannot attach " + folder + "/" + opened + ": " + (errno != 0 ? std::strerror(errno) : StatusText(st));
      ok = false;
      break;
    }
  }
  close(dir);
  return ok;
}

RTStatus ReadNewAttachments(plat::NoteHandle note, const std::unordered_set<std::string>& before,
                            std::vector<std::pair<std::string, std::string>>* files) {
  // Listed once and each read where it stands: a look-up by name would walk the items again.
  std::vector<NoteAttachment> attachments;
  RTStatus status = ListAttachments(note, &attachments);
  for (const NoteAttachment& attachment : attachments) {
    if (status != kRTOk) break;
    if (before.count(attachment.StoredName) != 0) continue;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    status = ReadListedAttachment(note, attachment, &data, &size);
    // The file takes the name the page and the caption show for the attachment.
    if (status == kRTOk)
      files->emplace_back(DiskFileNameOf(attachment.StoredName), std::string(reinterpret_cast<char*>(data), size));
    if (data != nullptr) plat::HeapFree(data);
  }
  return status;
}
