// A test of the command in a scratch folder of its own: messages are written there, `tavlo` runs
// there and its outputs are read back from there; the folder goes with the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/notes_fixture.h"
#include "support/validators.h"

namespace clitest {

class ScratchCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-cli-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Every XHTML page a run writes is read by an XML parser.
  testsupport::CommandRunApart Tavlo(const std::string& args) {
    testsupport::CommandRunApart run = testsupport::RunCommandApart("cd '" + dir_ + "' && '" + TAVLO_CLI + "' " + args);
    testsupport::ExpectWellFormedPage(run.Exit, testsupport::XhtmlOutputOf(args), dir_);
    return run;
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string Read(const std::string& name) { return testsupport::ReadFileBytes(dir_ + "/" + name); }

  // A reader's output, a line each.
  static std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return lines;
  }

  std::string dir_;
};

}  // namespace clitest
