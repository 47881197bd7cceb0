// Test helpers: capture the server log and the host messages, and reset the stand-in's global state.
#pragma once

#include <string>
#include <vector>

class PoolBlock;

namespace testsupport {

// Collects server log lines while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

// Collects host messages (text and code) while it lives.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  const std::vector<std::string>& Messages() const;
  const std::vector<int>& Codes() const;
  void Clear();
};

// Clears settings, injected faults, overridden on-disk lengths, the stand-in databases and the trace level.
void ResetPlatform();

// True when every block of a session's pool (its PoolList) is free again.
bool PoolAllFree(const PoolBlock* first);

}  // namespace testsupport
