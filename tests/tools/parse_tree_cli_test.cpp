// `tavlo parse` writing the document tree as XHTML, as a user runs it: every HTML page five Debian
// packages install and the shipped sample pages come out well-formed under the sanitizers (xmllint);
// the pages that are valid as they stand and broken fixtures whose repairs the parser defines come
// out valid XHTML 1.0 Transitional; the writer keeps hostile trees well-formed; the faults of the
// command line and the input get their exit status and one line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/notes_fixture.h"
#include "support/validators.h"

namespace {

const std::string kHere = std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/'));
const std::string kSource = kHere.substr(0, kHere.find_last_of('/', kHere.find_last_of('/') - 1));
constexpr const char* kXmlCatalog = "/etc/xml/catalog";

class ParseTreeCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-tree-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  using Run = testsupport::CommandRunApart;
  static Run Shell(const std::string& command) { return testsupport::RunCommandApart(command); }
  static Run Tavlo(const std::string& args) { return Shell(std::string("'") + TAVLO_CLI + "' " + args); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  static bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }
  // xmllint's findings on a file: empty when well-formed (and valid, with valid set).
  std::string Xmllint(const std::string& path, bool valid) {
    const Run r = Shell(std::string("XML_CATALOG_FILES=") + kXmlCatalog + " xmllint --noout --nonet --huge " +
                        (valid ? "--valid " : "") + "'" + path + "'");
    return r.Exit == 0 && r.Err.empty() ? std::string() : r.Err + "(exit " + std::to_string(r.Exit) + ")";
  }

  std::string dir_;
};

std::vector<std::string> DebianPages() {
  std::vector<std::string> pages;
  for (const char* package : {"opensp", "liblqr-1-0-dev", "libexpat1-dev", "zlib1g-dev", "sgml-data"}) {
    FILE* list = popen((std::string("dpkg -L ") + package + " 2>/dev/null").c_str(), "r");
    if (list == nullptr) continue;
    char line[4096];
    while (std::fgets(line, sizeof line, list) != nullptr) {
      std::string path(line);
      while (!path.empty() && path.back() == '\n') path.pop_back();
      const bool html = path.ends_with(".html") || path.ends_with(".htm");
      if (html && path.rfind("/usr/share/doc/", 0) == 0 && std::filesystem::is_regular_file(path)) pages.push_back(path);
    }
    pclose(list);
  }
  return pages;
}

// The pages are shared out over several tests so that they run side by side; the samples go with the
// first.
constexpr size_t kPageShards = 6;

class EveryPageTest : public ParseTreeCliTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(EveryPageTest, GivesWellFormedXhtml) {
  TAVLO_REQUIRE_VALIDATOR(HaveXmllint(), "xmllint (libxml2-utils)");
  const std::vector<std::string> pages = DebianPages();
  ASSERT_GT(pages.size(), 100u) << "the packages' pages are missing: install them (bash dev.sh)";
  for (size_t i = GetParam(); i < pages.size(); i += kPageShards) {
    const std::string& page = pages[i];
    const std::string out = dir_ + "/page.xhtml";
    const Run r = Tavlo("parse '" + page + "' -o '" + out + "'");
    ASSERT_EQ(r.Exit, 0) << page << ": " << r.Err;
    EXPECT_EQ(r.Err, "") << page;
    EXPECT_EQ(Xmllint(out, false), "") << page;
  }
  if (GetParam() != 0) return;
  for (const char* name : {"oldstyle", "word2000"}) {
    const std::string out = dir_ + "/" + name + ".xhtml";
    const Run r = Tavlo("parse '" + kSource + "/samples/html/" + name + ".html' --encoding latin1 -o '" + out + "'");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(Xmllint(out, false), "") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, EveryPageTest, ::testing::Range(size_t{0}, kPageShards));

// The frameset example of sgml-data is left out: the document is written with the Transitional
// doctype, which has no frameset, and noframes content stands in an inferred body.
TEST_F(ParseTreeCliTest, ValidPagesStayValid) {
  TAVLO_REQUIRE_VALIDATOR(HaveXmllint() && access(kXmlCatalog, R_OK) == 0,
                          "xmllint (libxml2-utils) or the XML catalog with w3c-sgml-lib");
  for (const char* page : {"/usr/share/doc/libexpat1-dev/expat.html/index.html",
                           "/usr/share/doc/libexpat1-dev/expat.html/reference.html",
                           "/usr/share/doc/sgml-data/examples/html-4.01.html",
                           "/usr/share/doc/sgml-data/examples/html-4.01-transitional.html"}) {
    ASSERT_EQ(access(page, R_OK), 0) << page << " is missing";
    const std::string out = dir_ + "/valid.xhtml";
    ASSERT_EQ(Tavlo(std::string("parse '") + page + "' -o '" + out + "'").Exit, 0) << page;
    EXPECT_EQ(Xmllint(out, true), "") << page;
  }
}

TEST_F(ParseTreeCliTest, RepairedFixturesAreValid) {
  TAVLO_REQUIRE_VALIDATOR(HaveXmllint() && access(kXmlCatalog, R_OK) == 0,
                          "xmllint (libxml2-utils) or the XML catalog with w3c-sgml-lib");
  const char* const fixtures[] = {
      "just text, no html, head, title or body",
      "<title>t</title><p>a<p>b",
      "<ul><li>a<li>b</ul>",
      "<table><tr><td>a<td>b</table>",
      "<li>an item outside a list",
      "before<table>text in a table<tr><td>y</table>",
      "<b>bold<p>across paragraphs</b>c",
      "a</p>stray end of paragraph",
      "<ol>text first<li>a</ol>",
      "<table><td>cell outside a row</table>",
      "<ul><li>a<ul><li>b</ul></ul>",
  };
  for (const char* html : fixtures) {
    const std::string in = Write("f.html", html);
    const std::string out = dir_ + "/f.xhtml";
    ASSERT_EQ(Tavlo("parse '" + in + "' -o '" + out + "'").Exit, 0) << html;
    EXPECT_EQ(Xmllint(out, true), "") << html;
  }
}

// What the tree may hold that XML does not take: each stays well-formed, and the text is kept.
TEST_F(ParseTreeCliTest, WriterKeepsHostileTreesWellFormed) {
  TAVLO_REQUIRE_VALIDATOR(HaveXmllint(), "xmllint (libxml2-utils)");
  struct Case {
    const char* html;
    const char* args;
    const char* kept;
  };
  const Case cases[] = {
      {"<p title=a title=b hidden>x &amp; &lt;y&gt; \"q\"</p>", "", "<p title=\"a\" hidden=\"hidden\">x &amp; &lt;y&gt; \"q\"</p>"},
      {"<!-- a -- b -->-<p>x", "", "b - - -->"},
      {"<p>bell\x01 and del\x7f</p>", "", "bell and del\x7f"},
      {"<html xmlns:o=\"urn:o\"><o:p>x</o:p><p v:shape=1>y", "", "xmlns:v=\"urn:x-prefix:v\""},
      {"<?xml:namespace prefix = o ?><p>x", "", "<!--?xml:namespace prefix = o ?-->"},
      {"<a>1</a><b>2</b>", "--xml", "<a>1<b>2</b></a>"},
      {"<p a\"b=1 c=2>x", "", "<p c=\"2\">x</p>"},
      {"<script>if (a < b && c) x = \"</p>\";</script>", "", "if (a &lt; b &amp;&amp; c)"},
  };
  for (const Case& c : cases) {
    const std::string in = Write("w.html", c.html);
    const std::string out = dir_ + "/w.xhtml";
    const Run r = Tavlo("parse '" + in + "' " + c.args + " -o '" + out + "'");
    ASSERT_EQ(r.Exit, 0) << c.html << ": " << r.Err;
    EXPECT_EQ(Xmllint(out, false), "") << c.html;
    const std::string written = testsupport::ReadFileBytes(out);
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << written;
    EXPECT_NE(written.find(c.kept), std::string::npos) << c.html << "\n" << written;
  }
}

TEST_F(ParseTreeCliTest, FaultsOfTheCommandLineAndTheInput) {
  const std::string page = Write("p.html", "<p>x");
  struct Case {
    std::string args;
    int exit;
    std::string err;
  };
  const Case cases[] = {
      {"parse '" + page + "' --tokens --xml", 2,
       "tavlo: --xml belongs to the tree (parse without --tokens)\nTry 'tavlo --help'.\n"},
      {"html a.cd --xml", 2, "tavlo: --tokens, --xml and --encoding belong to the parse job\nTry 'tavlo --help'.\n"},
      {"parse '" + dir_ + "/missing.html'", 1, "tavlo: cannot read " + dir_ + "/missing.html: No such file or directory\n"},
      {"parse '" + dir_ + "'", 1, "tavlo: cannot read " + dir_ + "\n"},
      {"parse '" + page + "' -o '" + dir_ + "/no/such/dir/x.xhtml'", 1,
       "tavlo: cannot write " + dir_ + "/no/such/dir/x.xhtml: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Run r = Tavlo(c.args);
    EXPECT_EQ(r.Exit, c.exit) << c.args;
    EXPECT_EQ(r.Err, c.err) << c.args;
  }
  // To standard output without -o.
  const Run r = Tavlo("parse '" + page + "'");
  EXPECT_EQ(r.Exit, 0);
  EXPECT_NE(r.Out.find("<body><p>x</p></body>"), std::string::npos) << r.Out;
}

}  // namespace
