// Output of the command-line tools: a temporary file beside the target, renamed into place only
// when it was written whole, so that no half-written file is ever left under the target's name.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
