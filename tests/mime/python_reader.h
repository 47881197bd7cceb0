// Reads a written MIME file with Python's own email package (check_mime.py beside this file): an
// independent parser to hold the engine's header lines and messages against.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/command.h"

namespace mimetest {

struct PythonReading {
  int ExitCode = -1;               // 0 no defect, 1 defects, 2 unreadable; -1 the script did not run
  // "header\tName\tValue", "address\tName\tDisplay\tAddress", "date\tName\tISO", "lines\t...",
  // "part\t...", "words\tPath\tWords", "defect\t...", "headerdefect\tName\tDefect"
  std::vector<std::string> Lines;

  // The lines of one kind ("header", "date", "part", "defect") without the kind and its tab.
  std::vector<std::string> Of(std::string_view kind) const {
    std::vector<std::string> out;
    for (const std::string& line : Lines)
      if (line.size() > kind.size() && line.compare(0, kind.size(), kind) == 0 && line[kind.size()] == '\t')
        out.push_back(line.substr(kind.size() + 1));
    return out;
  }

  // The words of the first text/html part (or of the HTML file), without their path.
  std::string Words() const {
    const std::vector<std::string> words = Of("words");
    return words.empty() ? std::string() : words[0].substr(words[0].find('\t') + 1);
  }
};

// The folder of this file, ending in "/", whatever the current folder: a build that names its
// sources relatively gives __FILE__ relative to the folder it compiled the tests in, which is the
// folder of the test program.
inline std::string SourceFolder() {
  const std::string file = __FILE__;
  const std::string here = file.substr(0, file.find_last_of('/') + 1);
  if (here.empty() || here[0] == '/') return here;
  char program[4096];
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) return here;
  const std::string path(program, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + here;
}

inline std::string ScriptPath() { return SourceFolder() + "check_mime.py"; }

// Runs the script on the file: the message's reading, or with htmlWords the words a reader sees in
// an HTML file (one "words" line).
inline PythonReading ReadWithPython(const std::string& path, bool htmlWords = false) {
  PythonReading reading;
  const testsupport::CommandRun run =
      testsupport::RunCommand("python3 '" + ScriptPath() + "' " + (htmlWords ? "--html-words '" : "'") + path + "'");
  reading.ExitCode = run.Exit;
  std::istringstream lines(run.Output);
  for (std::string line; std::getline(lines, line);) reading.Lines.push_back(line);
  return reading;
}

// A file path of this test process under the temporary directory.
inline std::string TempPath(std::string_view name) {
  return "/tmp/tavlo-mimetest-" + std::to_string(getpid()) + "-" + std::string(name);
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A part payload as the Python reader prints it (a bytes literal).
inline std::string PyBytes(std::string_view bytes) {
  std::string out = "b'";
  for (unsigned char c : bytes) {
    char hex[5];
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

}  // namespace mimetest
