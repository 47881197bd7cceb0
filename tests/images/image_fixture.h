// Shared helpers of the image and archive tests: temporary files, and independent readers run as child
// processes (Python's zipfile and PIL, unzip), whose output the tests hold the engine's bytes against.
// A missing reader fails the test that needs it; nothing is skipped.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "mime/python_reader.h"
#include "support/command.h"

namespace imagetest {

// The shell runner every command test shares.
using CommandResult = testsupport::CommandRun;
using testsupport::RunCommand;

// Temporary paths and whole-file reads and writes, as the MIME tests have them.
using mimetest::ReadFile;
using mimetest::TempPath;
using mimetest::WriteFile;

inline bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Runs a Python script (written to a temporary file) with the arguments, each quoted.
inline CommandResult RunPython(std::string_view script, std::initializer_list<std::string> args = {}) {
  const std::string path = TempPath("script.py");
  WriteFile(path, script);
  // Debian's own interpreter: it is the one that has PIL (dev.sh installs python3-pil).
  std::string command = std::string(FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3") + " '" + path + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  CommandResult result = RunCommand(command);
  std::remove(path.c_str());
  return result;
}

}  // namespace imagetest
