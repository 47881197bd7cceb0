// `tavlo parse --tokens` as a user runs it: the token streams of the shipped sample pages against
// their expected files, the command line's faults, and the tags of every HTML page that five Debian
// packages install, compared with Python's html.parser by check_tokens.py.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/command.h"
#include "support/notes_fixture.h"

namespace {

const std::string kHere = std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/'));
const std::string kSource = kHere.substr(0, kHere.find_last_of('/', kHere.find_last_of('/') - 1));

class ParseCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-parse-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  using Run = testsupport::CommandRunApart;
  static Run Shell(const std::string& command) { return testsupport::RunCommandApart(command); }
  static Run Tavlo(const std::string& args) { return Shell(std::string("'") + TAVLO_CLI + "' " + args); }

  std::string dir_;
};

TEST_F(ParseCliTest, SamplePagesGiveTheirExpectedTokens) {
  for (const char* name : {"oldstyle", "word2000"}) {
    const std::string page = kSource + "/samples/html/" + name + ".html";
    const Run r = Tavlo("parse '" + page + "' --tokens --encoding latin1");
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, testsupport::ReadFileBytes(kSource + "/tests/data/htmlparser/" + name + ".tokens")) << name;
  }
}

TEST_F(ParseCliTest, OutputFileHoldsTheSameStream) {
  const std::string page = kSource + "/samples/html/oldstyle.html";
  const Run r = Tavlo("parse '" + page + "' --tokens --encoding latin1 -o '" + dir_ + "/t.json'");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ + "/t.json"),
            testsupport::ReadFileBytes(kSource + "/tests/data/htmlparser/oldstyle.tokens"));
}

TEST_F(ParseCliTest, TokensAreJsonLines) {
  FILE* f = std::fopen((dir_ + "/p.html").c_str(), "wb");
  std::fputs("<p class=\"a\tb\" hidden>x \"q\" \\ &lt;<!--c-->", f);
  std::fclose(f);
  const Run r = Tavlo("parse '" + dir_ + "/p.html' --tokens");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "{\"type\":\"start\",\"name\":\"p\",\"attrs\":[[\"hidden\",null],[\"class\",\"a b\"]],\"line\":1,\"column\":1}\n"
            "{\"type\":\"text\",\"text\":\"x \\\"q\\\" \\\\ <\",\"line\":1,\"column\":23}\n"
            "{\"type\":\"comment\",\"text\":\"c--\",\"line\":1,\"column\":39}\n"
            "{\"warnings\":1,\"errors\":0}\n");
}

TEST_F(ParseCliTest, FaultsOfTheCommandLineAndTheInput) {
  struct Case {
    std::string args;
    int exit;
    std::string err;
  };
  const Case cases[] = {
      {"parse --tokens", 2, "tavlo: no input HTML file given\nTry 'tavlo --help'.\n"},
      {"parse a.html b.html --tokens", 2, "tavlo: more than one input file given ('b.html')\nTry 'tavlo --help'.\n"},
      {"parse a.html --tokens --encoding ebcdic", 2,
       "tavlo: option --encoding needs ascii, latin1, raw, utf8, iso2022 or mac\nTry 'tavlo --help'.\n"},
      {"html a.cd --tokens", 2, "tavlo: --tokens, --xml and --encoding belong to the parse job\nTry 'tavlo --help'.\n"},
      {"parse '" + dir_ + "/missing.html' --tokens", 1,
       "tavlo: cannot read " + dir_ + "/missing.html: No such file or directory\n"},
      {"parse '" + dir_ + "' --tokens", 1, "tavlo: cannot read " + dir_ + "\n"},
  };
  for (const Case& c : cases) {
    const Run r = Tavlo(c.args);
    EXPECT_EQ(r.Exit, c.exit) << c.args;
    EXPECT_EQ(r.Err, c.err) << c.args;
  }
}

// Every page Debian installs for these packages reads to its end under the sanitizers, and its tags
// with their attributes agree with Python's html.parser. A package that is missing fails the test.
// The pages are shared out over several tests so that they run side by side.
constexpr int kPageShards = 6;

class DebianPagesTest : public ParseCliTest, public ::testing::WithParamInterface<int> {};

TEST_P(DebianPagesTest, AgreeWithPythonsParser) {
  const Run r = Shell("python3 '" + kHere + "/check_tokens.py' '" + TAVLO_CLI + "' --shard " +
                           std::to_string(GetParam()) + "/" + std::to_string(kPageShards) +
                           " opensp liblqr-1-0-dev libexpat1-dev zlib1g-dev sgml-data");
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find(" 0 differ"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find(" 0 pages"), std::string::npos) << r.Out;
}

INSTANTIATE_TEST_SUITE_P(Shard, DebianPagesTest, ::testing::Range(0, kPageShards));

TEST_F(ParseCliTest, SamplePagesAgreeWithPythonsParser) {
  const Run r = Shell("python3 '" + kHere + "/check_tokens.py' '" + TAVLO_CLI + "' --files '" + kSource +
                      "/samples/html/oldstyle.html' '" + kSource + "/samples/html/word2000.html'");
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
}

}  // namespace
