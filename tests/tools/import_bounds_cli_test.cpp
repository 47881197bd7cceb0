// Pages at the bounds of what an import builds, each imported with `tavlo import` and the .CD file it
// made rendered with html, xhtml and mime (and, for names, routed): a digest of hundreds of lists,
// a thousand paragraphs with margins of their own, lists nested 25,000 deep, and names as long as a
// record holds. Every one renders with every character of its text, read from the page as a browser
// reads it (page_text.py, html5lib); what the import cannot keep whole it says then, in one warning
// line, and the renderers never fail on it later.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "scratch_cli.h"
#include "support/command.h"

namespace {

// This folder, where the build found check_html.py.
const std::string kHere = std::string(TAVLO_CHECK_HTML).substr(0, std::string(TAVLO_CHECK_HTML).find_last_of('/'));

// Debian's python3-html5lib is Debian's python's: that interpreter where it stands.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

class ImportBoundsCliTest : public clitest::ScratchCliTest {
 protected:
  // Imports page.html into page.cd: the command's warning lines (standard error).
  std::string Import(const std::string& page) {
    Write("page.html", page);
    const testsupport::CommandRunApart run = Tavlo("import page.html -o page.cd");
    EXPECT_EQ(0, run.Exit) << run.Err.substr(0, 2000);
    return run.Err;
  }
  // Renders page.cd as page.html (HTML 4.01), page.xhtml and page.eml; each must succeed.
  void RenderAll() {
    for (const char* args : {"html page.cd -o out.html", "html page.cd --xhtml -o out.xhtml", "mime page.cd -o out.eml"}) {
      SCOPED_TRACE(args);
      const testsupport::CommandRunApart run = Tavlo(args);
      EXPECT_EQ(0, run.Exit) << run.Err;
      EXPECT_EQ("", run.Err);
    }
  }
  // The texts of the page's elements of the tags, in document order (page_text.py's notation).
  std::vector<std::string> Texts(const std::string& name, const std::string& tags) {
    const testsupport::CommandRunApart run =
        testsupport::RunCommandApart(Python() + " '" + kHere + "/page_text.py' '" + dir_ + "/" + name + "' " + tags);
    EXPECT_EQ(0, run.Exit) << run.Err;
    return Lines(run.Out);
  }
  // Per element of the tags: its text and the declarations its class takes from the page's style
  // sheet, "-" for a class without a rule (page_classes.py's notation).
  std::vector<std::string> Classes(const std::string& name, const std::string& tags) {
    const testsupport::CommandRunApart run = testsupport::RunCommandApart(Python() + " '" + kHere +
                                                                          "/page_classes.py' '" + dir_ + "/" +
                                                                          name + "' " + tags);
    EXPECT_EQ(0, run.Exit) << run.Err;
    return Lines(run.Out);
  }
  off_t Size(const std::string& name) {
    struct stat st {};
    return stat((dir_ + "/" + name).c_str(), &st) == 0 ? st.st_size : -1;
  }
};

// A digest of mail: a list for each of 950 messages. Each list is a definition alike, which the
// import writes once; the page's style sheet, longer than an output buffer, goes out whole, and every
// item is an item of a list.
TEST_F(ImportBoundsCliTest, DigestOfNineHundredFiftyListsRendersEveryItem) {
  std::string page = "<html><body>";
  std::vector<std::string> items;
  for (int i = 0; i < 950; ++i) {
    const std::string n = std::to_string(i);
    page += "<ul><li>a" + n + "</li><li>b" + n + "</li></ul>";
    items.push_back("li\ta" + n);
    // The line break before a list is not written into the last item of the list before it.
    items.push_back("li\tb" + n);
  }
  page += "</body></html>";
  EXPECT_EQ("", Import(page));
  RenderAll();
  EXPECT_EQ(items, Texts("out.html", "li"));
  EXPECT_EQ(items, Texts("out.xhtml", "li"));
  const std::string mail = Read("out.eml");
  EXPECT_NE(std::string::npos, mail.find(">b949")) << mail.substr(0, 500);
  // Two definitions of the lists at most (two lists side by side keep two), not 950.
  EXPECT_LT(Size("page.cd"), 3 * static_cast<off_t>(page.size()));
}

// A thousand paragraphs, each with margins, indent and spacing of its own: a thousand class rules,
// some 90 bytes each, in the style sheet of one page.
TEST_F(ImportBoundsCliTest, ThousandParagraphsWithMarginsOfTheirOwnRender) {
  std::string page = "<html><body>";
  // The sender's first paragraph is the body's first: no empty one before it.
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    page += "<p style=\"margin-left:" + std::to_string(20 + i) + "px; margin-right:" + std::to_string(1 + i % 90) +
            "%; text-indent:" + std::to_string(i % 50) + "px; line-height:2\">p" + n + "</p>";
    paragraphs.push_back("div\tp" + n);
  }
  page += "</body></html>";
  EXPECT_EQ("", Import(page));
  RenderAll();
  EXPECT_EQ(paragraphs, Texts("out.html", "div"));
  const std::string html = Read("out.html");
  size_t rules = 0;
  for (size_t at = html.find("div.pabid"); at != std::string::npos; at = html.find("div.pabid", at + 1)) ++rules;
  EXPECT_GE(rules, 1000u);
  EXPECT_LT(html.find("</style>"), html.find("<body"));
}

// A digest of 1,200 quoted replies, each a reply line, a quote of two paragraphs with a web mailer's
// border and margins, and a bare quote: every quoted paragraph of the last message keeps the indent
// of the first, in html and xhtml, and no class of the page is without its rule.
TEST_F(ImportBoundsCliTest, DigestOfQuotedRepliesKeepsEveryIndent) {
  constexpr int kMessages = 1200;
  std::string page = "<html><body>";
  for (int i = 0; i < kMessages; ++i) {
    const std::string n = std::to_string(i);
    page += "<p>Reply " + n +
            "</p><blockquote type=\"cite\" style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">"
            "<p>quoted " + n + "</p><p>second " + n + "</p></blockquote><blockquote><div>plain " + n +
            "</div></blockquote>";
  }
  page += "<p>End</p></body></html>";
  EXPECT_EQ("", Import(page));
  RenderAll();
  const std::string spaced = "margin-top: 1em;";
  // .8ex of margin: the quote's border and its 1ex of padding the paragraph draws itself.
  const std::string mailer = "margin-left: 0.06in; " + spaced;
  const std::string bare = "margin-left: 0.42in; " + spaced;    // a quote's own indent, 40 pixels
  // Per message, from the first one on: no empty line before it, none after a quote (a browser draws
  // none there either).
  std::vector<std::string> expected;
  for (int i = 0; i < kMessages; ++i) {
    const std::string n = std::to_string(i);
    expected.push_back("div\tReply " + n + "\t" + spaced);
    expected.push_back("div\tquoted " + n + "\t" + mailer);
    expected.push_back("div\tsecond " + n + "\t" + mailer);
    expected.push_back("div\tplain " + n + "\t" + bare);
  }
  expected.push_back("div\tEnd\t" + spaced);
  for (const char* out : {"out.html", "out.xhtml"}) {
    SCOPED_TRACE(out);
    const std::vector<std::string> got = Classes(out, "div");
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(expected[i], got[i]) << "div " << i;
  }
}

// 1,500 paragraphs, each with a margin of its own (a hundredth of an inch more each): past the style
// sheet's first 1,024 rules every paragraph still has its rule, with its margin, in html and xhtml.
TEST_F(ImportBoundsCliTest, ParagraphsPastTheFirstThousandRulesKeepTheirMargins) {
  constexpr int kParagraphs = 1500;
  std::string page = "<html><body>";
  std::vector<std::string> expected;
  for (int i = 1; i <= kParagraphs; ++i) {
    char inches[16];
    std::snprintf(inches, sizeof inches, "%d.%02d", i / 100, i % 100);
    page += "<p style=\"margin-left:" + std::string(inches) + "in\">p" + std::to_string(i) + "</p>";
    expected.push_back("div\tp" + std::to_string(i) + "\tmargin-left: " + inches + "in; margin-top: 1em;");
  }
  page += "</body></html>";
  EXPECT_EQ("", Import(page));
  RenderAll();
  for (const char* out : {"out.html", "out.xhtml"}) {
    SCOPED_TRACE(out);
    const std::vector<std::string> got = Classes(out, "div");
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(expected[i], got[i]) << "div " << i;
  }
}

// 25,000 lists nested in each other: the import goes no deeper than 50 levels, says so once, and keeps
// every item at the deepest level; the rich text stays near the page's size, and renders.
TEST_F(ImportBoundsCliTest, ListsNestedDeeperThanFiftyLevelsGoOnAtTheDeepest) {
  constexpr int kLevels = 25000;
  std::string page = "<html><body>";
  for (int i = 0; i < kLevels; ++i) page += "<ol><li>x";
  page += "</body></html>";
  EXPECT_EQ("tavlo: warning: page.html: lists nested deeper than 50 levels go on at the 50th level: their items "
            "are kept there\n",
            Import(page));
  EXPECT_LT(Size("page.cd"), 2 * static_cast<off_t>(page.size()));
  RenderAll();
  const std::vector<std::string> body = Texts("out.html", "body");
  ASSERT_EQ(1u, body.size());
  EXPECT_EQ(kLevels, std::count(body[0].begin(), body[0].end(), 'x'));
  const std::string html = Read("out.html");
  size_t items = 0;
  for (size_t at = html.find("<li"); at != std::string::npos; at = html.find("<li", at + 1)) ++items;
  EXPECT_EQ(static_cast<size_t>(kLevels), items);
}

// A name as long as a record holds is cut at import to what every conversion carries, at a whole
// character, with one warning line; the page then renders, converts and routes, the name's first
// 4,095 bytes in it.
TEST_F(ImportBoundsCliTest, LongNamesAreCutAtImportAndRender) {
  struct Case {
    const char* What;     // as the warning names it
    const char* Before;   // the markup around the value
    const char* After;
    std::string Value;    // as the page holds it (UTF-8, quotes and ampersands as references)
    size_t Length;        // the value's length in bytes of the page's text
  };
  const std::string mixed = "&quot;&amp;&lt;\xC3\xA9\xE2\x82\xAC=";  // " & < é € =
  std::string mixedValue;
  size_t mixedLength = 0;
  while (mixedLength < 63500) {
    mixedValue += mixed;
    mixedLength += 9;  // its UTF-8 bytes
  }
  const std::vector<Case> cases = {
      {"anchor name", "<a name=\"", "\">here</a>", std::string(63198, 'n'), 63198},
      {"anchor name", "<a name=\"", "\">here</a>", std::string(65394, 'n'), 65394},
      {"link's anchor", "<a href=\"#", "\">go</a>", std::string(63157, 'h'), 63157},
      {"link's anchor", "<a href=\"#", "\">go</a>", std::string(65337, 'h'), 65337},
      {"picture's alternate text", "<img src=\"cid:x\" alt=\"", "\">", std::string(65393, 'a'), 65393},
      {"anchor name", "<a name=\"", "\">here</a>", mixedValue, mixedLength},
      {"picture's alternate text", "<img src=\"cid:x\" alt=\"", "\">", mixedValue, mixedLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.What) + " of " + std::to_string(c.Length));
    const std::string err = Import(std::string("<html><body><p>") + c.Before + c.Value + c.After + "</p></body></html>");
    const std::string cut = " cut at a whole character to at most 4095 bytes, all the conversions carry\n";
    ASSERT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err.substr(0, 500);
    EXPECT_EQ(0u, err.find(std::string("tavlo: warning: page.html: ") + c.What + " '")) << err.substr(0, 500);
    EXPECT_NE(std::string::npos, err.find("...' (" + std::to_string(c.Length) + " bytes)" + cut)) << err.substr(0, 500);
    RenderAll();
    const std::string html = Read("out.html");
    if (c.Value[0] != '&') {
      EXPECT_NE(std::string::npos, html.find(c.Value.substr(0, 4095) + "\"")) << html.substr(0, 500);
      EXPECT_EQ(std::string::npos, html.find(c.Value.substr(0, 4096)));
    }
    // A character cut in two would leave a byte of it behind: the page is plain ASCII, every other
    // character a reference.
    EXPECT_TRUE(std::all_of(html.begin(), html.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    const testsupport::CommandRunApart routed = Tavlo("route page.cd -o routed --to reader@example.com");
    EXPECT_EQ(0, routed.Exit) << routed.Err;
    EXPECT_EQ("page.cd: converted to MIME, routed/page.eml\n", routed.Out);
  }
}

// A character beyond the basic plane (U+1F600) is kept or left whole: where a long name is cut to
// 4,095 bytes, and where a long paragraph's text is split into runs; no half of it ever reaches a page
// (as U+FFFD). The paragraph's text, read as a browser reads it, is the page's text.
TEST_F(ImportBoundsCliTest, ACharacterBeyondTheBasicPlaneIsNeverCutInHalf) {
  const std::string smile = "\xF0\x9F\x98\x80";
  const std::string letters(4092, 'a');
  std::string err = Import("<html><body><p><img src=\"cid:x\" alt=\"" + letters + smile + "\"><a name=\"" + letters +
                           smile + "\">here</a></p></body></html>");
  EXPECT_EQ(2, std::count(err.begin(), err.end(), '\n')) << err.substr(0, 500);
  RenderAll();
  for (const char* name : {"out.html", "out.xhtml"}) {
    SCOPED_TRACE(name);
    const std::string page = Read(name);
    EXPECT_NE(std::string::npos, page.find("alt=\"" + letters + "\"")) << page.substr(0, 300);
    EXPECT_EQ(std::string::npos, page.find("&#65533;"));
    EXPECT_EQ(std::string::npos, page.find("\xEF\xBF\xBD"));
  }
  // A run holds at most 65,342 bytes: the pair's first half would be its last three.
  const std::string text = std::string(65339, 'a') + smile + "b";
  err = Import("<html><body><p>" + text + "</p></body></html>");
  EXPECT_EQ("", err);
  RenderAll();
  const std::vector<std::string> read = Texts("out.html", "body");
  ASSERT_EQ(1u, read.size());
  // The body ends with the paragraph's text (after the empty paragraph the import starts with),
  // compared whole and shown around the character when they differ.
  const std::string& body = read[0];
  EXPECT_TRUE(body.size() > text.size() && body.compare(body.size() - text.size(), text.size(), text) == 0)
      << body.substr(0, 20) << "..." << body.substr(body.size() > 30 ? body.size() - 30 : 0);
  EXPECT_EQ(std::string::npos, read[0].find("\xEF\xBF\xBD"));
}

}  // namespace
