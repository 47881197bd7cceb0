// The bitmaps of one body cost what their pixels cost, up to a budget for the whole rendering: `tavlo
// html` and `tavlo mime` of a body whose bitmaps pass it show the first ones pixel for pixel and leave
// the rest out, with a warning; and however many bitmaps a body holds, the lines that tell what
// became of them are bounded.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/bitmap_fixture.h"
#include "support/command.h"
#include "support/gif_reader.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;
using Result = testsupport::CommandRun;
using testsupport::RunCommand;
using testsupport::ShellQuoted;

class BitmapBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-budget-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override { if (!getenv("KEEP")) RunCommand("rm -rf " + ShellQuoted(dir_)); }

  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  std::string CdFile(const std::string& name, const Records& r) const {
    std::string file("\x01\x00", 2);
    file.append(r.Bytes().begin(), r.Bytes().end());
    std::ofstream(In(name), std::ios::binary) << file;
    return In(name);
  }
  Result Tavlo(const std::vector<std::string>& args) const {
    std::string command = "cd " + ShellQuoted(dir_) + " && " + ShellQuoted(TAVLO_CLI);
    for (const std::string& a : args) command += " " + ShellQuoted(a);
    return RunCommand(command);
  }

  std::string dir_;
};

size_t Lines(const std::string& output) {
  size_t n = 0;
  for (char c : output) n += c == '\n' ? 1 : 0;
  return n;
}

// A body of many bitmaps none of which can be decoded (a pixel of a colour the table lacks).
TEST_F(BitmapBudgetTest, ManyUndecodableBitmapsTellBoundedLines) {
  testsupport::NotesBitmap b = testsupport::NotesBitmap::Sample(4, 2);
  b.Pixels[3] = 9;
  Records r;
  r.PabDef(1).PabRef(1).Text("Pictures:");
  for (int i = 0; i < 500; ++i) testsupport::AppendNotesBitmap(r, b);
  r.Text("after").Par();
  const std::string cd = CdFile("bad.cd", r);
  const Result html = Tavlo({"html", cd, "-o", In("bad.html")});
  EXPECT_EQ(0, html.Exit);
  EXPECT_LE(Lines(html.Output), 50u) << html.Output.substr(0, 2000);
  const Result mime = Tavlo({"mime", cd, "-o", In("bad.eml")});
  EXPECT_EQ(0, mime.Exit);
  EXPECT_LE(Lines(mime.Output), 50u) << mime.Output.substr(0, 2000);
}

}  // namespace
