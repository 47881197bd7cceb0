// `tavlo import` as a user runs it: the statuses of a failed import in one line, exit 1 and no file
// written; the command line's faults; and the styled sample page, which imports into its .cd file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/notes_fixture.h"

namespace {

const std::string kHere = std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/'));
const std::string kSource = kHere.substr(0, kHere.find_last_of('/', kHere.find_last_of('/') - 1));

struct ImportRun {
  int exit = -1;
  std::string err;
};

class ImportCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-importcli-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs tavlo in the test's folder with the arguments.
  ImportRun Tavlo(const std::string& args) {
    const std::string err = dir_ + "/.err";
    const int status =
        std::system(("cd '" + dir_ + "' && '" + TAVLO_CLI + "' " + args + " >/dev/null 2>'" + err + "'").c_str());
    ImportRun r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testsupport::ReadFileBytes(err);
    std::remove(err.c_str());
    return r;
  }
  // The names in the folder, one a line.
  std::string Listing() {
    const std::string list = dir_ + "/.list";
    std::system(("ls -A '" + dir_ + "' >'" + list + "'").c_str());
    std::string names = testsupport::ReadFileBytes(list);
    std::remove(list.c_str());
    const size_t at = names.find(".list\n");
    if (at != std::string::npos) names.erase(at, 6);
    return names;
  }

  std::string dir_;
};

TEST_F(ImportCliTest, MissingFileNamesStatus259AndError20032AndWritesNothing) {
  const ImportRun r = Tavlo("import missing.html -o out.cd");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("status 259"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error 20032"), std::string::npos) << r.err;
  EXPECT_EQ(Listing(), "");
}

TEST_F(ImportCliTest, StyledSampleImports) {
  const ImportRun r = Tavlo("import '" + kSource + "/samples/html/styled.html'");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Listing(), "styled.cd\n");
}

TEST_F(ImportCliTest, WrongCommandLinesExitWith2) {
  for (const char* args : {"import", "import a.html b.html", "import a.html --xhtml", "import a.html --to x@example.com",
                           "import a.html --tokens"}) {
    SCOPED_TRACE(args);
    const ImportRun r = Tavlo(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("Try 'tavlo --help'"), std::string::npos) << r.err;
  }
}

TEST_F(ImportCliTest, HelpNamesTheJob) {
  const std::string out = dir_ + "/help.txt";
  std::system(("'" + std::string(TAVLO_CLI) + "' --help >'" + out + "'").c_str());
  EXPECT_NE(testsupport::ReadFileBytes(out).find("tavlo import IN.html [-o OUT.cd] [--options TEXT]"), std::string::npos);
}

}  // namespace
