// Command lines the tests run through the shell: the built programs, the independent readers and
// validators. One runner for all of them, so that each test reads a command's exit status and output
// the same way.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// What a command line did.
struct CommandRun {
  int Exit = -1;       // its exit status; -1 when it could not be started or ended by a signal
  std::string Output;  // standard output and standard error, in the order written
};

// Runs the command line with /bin/sh, standard error into the same pipe as standard output, and waits
// for it.
CommandRun RunCommand(const std::string& command);

// What a command line did, its two streams kept apart.
struct CommandRunApart {
  int Exit = -1;    // its exit status; -1 when it could not be started or ended by a signal
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// Runs the command line with /bin/sh, standard output and standard error each into a pipe of its own
// (both read as they come, so that neither fills and stalls the command), and waits for it.
CommandRunApart RunCommandApart(const std::string& command);

// The text as one shell word: in single quotes, each quote in it written as '\''.
std::string ShellQuoted(const std::string& text);

// The names in a folder, without "." and "..", sorted (none for a folder that is not there).
std::vector<std::string> FolderNames(const std::string& dir);

}  // namespace testsupport
