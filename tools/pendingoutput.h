// Output of the command-line tools: a temporary file beside the target, renamed into place only
// when it was written whole, so that no half-written file is ever left under the target's name; and
// likewise a folder of files that belongs to a page.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class PendingOutput {
 public:
  explicit PendingOutput(const std::string& target) : target_(target) {}
  ~PendingOutput() {
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Creates the temporary file; false with errno set when the target's folder takes no file. The
  // name keeps the target's own name inside it, so a test of the name (".eml") still sees it.
  bool Create() {
    const size_t slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string name = dir + "." + base + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    close(fd);
    temp_ = name;
    return true;
  }
  const std::string& Path() const { return temp_; }

  // Moves the finished file into place with the permissions a new file gets.
  bool Commit() {
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp_.c_str(), 0666 & ~mask);
    if (rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    return true;
  }

 private:
  std::string target_;
  std::string temp_;
};

// A folder that a job fills and then puts in place of the target folder as a whole, together with the
// file it belongs to: a new, empty folder (mode 0700) beside the target until Place; a target of an
// earlier run is replaced. Until Finish, the destructor puts everything back as it was: so a job puts
// the folder in place, then its file, and finishes only when the file took its place too. A folder
// never placed is removed with what it holds.
class PendingFolder {
 public:
  explicit PendingFolder(const std::string& target) : target_(target) {}
  ~PendingFolder() {
    Undo();
    Discard(temp_);
  }
  PendingFolder(const PendingFolder&) = delete;
  PendingFolder& operator=(const PendingFolder&) = delete;

  // Makes the temporary folder; false with errno set.
  bool Create() {
    std::string name = Beside(".tmp.XXXXXX");
    if (mkdtemp(name.data()) == nullptr) return false;
    temp_ = name;
    return true;
  }
  const std::string& Path() const { return temp_; }

  // Puts the folder in place: the target an earlier run left (a folder, or a symbolic link, which is
  // moved itself and never followed) is moved aside and kept until Finish, and an empty folder is not
  // placed. False with errno set, and nothing changed, when the target is something else or a rename
  // fails.
  bool Place() {
    std::error_code error;
    const bool empty = std::filesystem::is_empty(temp_, error) && !error;
    struct stat st {};
    if (lstat(target_.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
        errno = EEXIST;
        return false;
      }
      std::string aside = Beside(".old.XXXXXX");
      if (mkdtemp(aside.data()) == nullptr) return false;
      if (rename(target_.c_str(), (aside + kEarlier).c_str()) != 0) {
        const int saved = errno;
        rmdir(aside.c_str());
        errno = saved;
        return false;
      }
      aside_ = aside;
    }
    if (empty) {
      Discard(temp_);
      return true;
    }
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
      const int saved = errno;
      Undo();
      errno = saved;
      return false;
    }
    placed_ = true;
    return true;
  }

  // The folder stays where Place put it; the earlier target goes.
  void Finish() {
    placed_ = false;
    temp_.clear();
    Discard(aside_);
  }

 private:
  // The name the earlier target takes inside the folder it is moved aside into.
  static constexpr const char* kEarlier = "/earlier";

  // A name beside the target: its folder, a dot, its own name and the suffix.
  std::string Beside(const char* suffix) const {
    const size_t slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    return dir + "." + base + suffix;
  }
  static void Discard(std::string& folder) {
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);  // removes links, never what they point to
    folder.clear();
  }
  // What Place changed, put back: the placed folder goes (back to its temporary name, which the
  // destructor removes), the earlier target returns. An earlier target that cannot return stays aside
  // rather than be lost.
  void Undo() {
    if (placed_ && rename(target_.c_str(), temp_.c_str()) != 0) {
      std::error_code ignored;
      std::filesystem::remove_all(target_, ignored);
    }
    placed_ = false;
    if (aside_.empty()) return;
    if (rename((aside_ + kEarlier).c_str(), target_.c_str()) == 0) {
      Discard(aside_);
    } else {
      aside_.clear();
    }
  }

  std::string target_;
  std::string temp_;
  std::string aside_;  // the folder the earlier target was moved into, until Finish
  bool placed_ = false;
};
