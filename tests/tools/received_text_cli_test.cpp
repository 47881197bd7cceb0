// The text of a received message as a reader sees it, on the page of `tavlo html IN.eml` and in the
// rendering of what `tavlo import` made of it: non-breaking spaces stay (empty lines, aligned amounts,
// indentation), preformatted text keeps its tabs and line ends, and the five bytes windows-1252
// leaves undefined are their control characters, not lost. Pages are read by an HTML5 tokeniser
// (page_text.py, html5lib), as a browser reads them, and their bytes are searched as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../mime/received_fixture.h"
#include "support/command.h"
#include "scratch_cli.h"
#include "support/notes_fixture.h"

namespace {

using received::Leaf;
using received::Message;

// This folder, where the build found check_html.py.
const std::string kHere = std::string(TAVLO_CHECK_HTML).substr(0, std::string(TAVLO_CHECK_HTML).find_last_of('/'));

// Debian's python3-html5lib is Debian's python's: that interpreter where it stands.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

const std::string kNbsp = "\xC2\xA0";

class ReceivedTextCliTest : public clitest::ScratchCliTest {
 protected:

  // The texts of the page's elements of the tags, in document order ("tag\ttext", page_text.py's
  // notation: a br is "[br]", a tab "\t" and a line end "\n" written as two characters).
  std::vector<std::string> Texts(const std::string& name, const std::string& tags) {
    const testsupport::CommandRunApart run = testsupport::RunCommandApart(
        Python() + " '" + kHere + "/page_text.py' '" + dir_ + "/" + name + "' " + tags);
    EXPECT_EQ(0, run.Exit) << run.Err;
    return Lines(run.Out);
  }

  // The message's page, and the rendering of the .CD file its import made: each read for the tags.
  struct Readings {
    std::string Page;
    std::vector<std::string> PageTexts, ImportTexts;
  };
  Readings Both(const std::string& message, const std::string& pageTags, const std::string& importTags) {
    Readings r;
    Write("m.eml", message);
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o page.html");
    EXPECT_EQ(0, page.Exit) << page.Err;
    r.Page = Read("page.html");
    r.PageTexts = Texts("page.html", pageTags);
    const testsupport::CommandRunApart imported = Tavlo("import m.eml -o m.cd");
    EXPECT_EQ(0, imported.Exit) << imported.Err;
    const testsupport::CommandRunApart rendered = Tavlo("html m.cd -o m.html");
    EXPECT_EQ(0, rendered.Exit) << rendered.Err;
    r.ImportTexts = Texts("m.html", importTags);
    return r;
  }
};

// Every form of a non-breaking space is one on the page (written as U+00A0) and in the import, so an
// empty line made of one stays, amounts aligned with them stay apart and an indented line stays
// indented (they were blanks, which a browser collapses, and "<p>&#160;</p>" was dropped by the import).
TEST_F(ReceivedTextCliTest, NonBreakingSpacesStay) {
  struct Case {
    const char* Html;
    std::string Text;
  } cases[] = {
      {"&nbsp;", kNbsp},
      {"&#160;", kNbsp},
      {"&#xa0;", kNbsp},
      {"\xC2\xA0", kNbsp},
      {"Total:&nbsp;&nbsp;&nbsp;12.50", "Total:" + kNbsp + kNbsp + kNbsp + "12.50"},
      {"&nbsp;&nbsp;&nbsp;&nbsp;Kind regards", kNbsp + kNbsp + kNbsp + kNbsp + "Kind regards"},
      {"a &nbsp; b&nbsp;", "a " + kNbsp + " b" + kNbsp},
  };
  std::string body = "<html><body>\r\n<p>first</p>\r\n";
  std::vector<std::string> expected = {"p\tfirst"};
  for (const Case& c : cases) {
    body += std::string("<p>") + c.Html + "</p>\r\n";
    expected.push_back("p\t" + c.Text);
  }
  body += "<p>last</p>\r\n</body></html>\r\n";
  expected.push_back("p\tlast");
  const Readings r = Both(Message(Leaf("text/html; charset=utf-8", "quoted-printable", body)), "p", "div");
  EXPECT_EQ(expected, r.PageTexts);
  EXPECT_NE(std::string::npos, r.Page.find("<p>" + kNbsp + "</p>")) << r.Page;
  EXPECT_EQ(std::string::npos, r.Page.find("<p> </p>")) << r.Page;
  // The import's paragraphs are the rendering's divisions, after the empty one it begins with.
  std::vector<std::string> imported;
  for (const std::string& line : r.ImportTexts)
    if (line != "div\t[br]") imported.push_back("p" + line.substr(3));
  EXPECT_EQ(expected, imported);
}

// Preformatted text reads as the sender wrote it: a tab is a tab (it was blanks up to the next stop of
// the source's column), a line end after a br or a block's tag stays (it was dropped), and so do the
// blank lines a pre begins with. An element styled to keep white space is preformatted too; outside,
// the text is as it was.
TEST_F(ReceivedTextCliTest, PreformattedTextKeepsTabsAndLineEnds) {
  struct Case {
    const char* Name;
    const char* Html;
    const char* Tag;
    const char* Text;  // page_text.py's notation
    const char* Bytes;  // on the page, when not empty
  } cases[] = {
      {"tabs", "<pre>\tName\tAmount\nCoffee\t\t3.50</pre>", "pre", "\\tName\\tAmount\\nCoffee\\t\\t3.50",
       "<pre>\tName\tAmount\nCoffee\t\t3.50</pre>"},
      {"a tab first", "<pre>\tx</pre>", "pre", "\\tx", "<pre>\tx</pre>"},
      {"line ends after br", "<pre>one<br>\ntwo<br/>\r\nthree</pre>", "pre", "one[br]\\ntwo[br]\\nthree",
       "<pre>one<br>\ntwo<br>\nthree</pre>"},
      {"line ends after a block's tags", "<pre>a\n<div>\n\tb</div>\nc</pre>", "pre", "a\\n\\n\\tb\\nc",
       "<pre>a\n<div>\n\tb</div>\nc</pre>"},
      {"blank lines first", "<pre>\n\nx</pre>", "pre", "\\nx", ""},
      {"one line end first", "<pre>\nx</pre>", "pre", "x", ""},
      {"a sheet's line end is the sheet's", "<pre>a<style>\np{}</style>b</pre>", "pre", "ap{}b", ""},
      {"pre-wrap", "<div style=\"white-space: pre-wrap\">\ta<br>\nb</div>", "div", "\\ta[br]\\nb", ""},
      {"pre, a line end first", "<div style='WHITE-SPACE:pre'>\nx\ty</div>", "div", "\\nx\\ty", ""},
      {"nested alike", "<div style=\"white-space:pre\"><div>x</div>\ty<p>\tz</p></div>", "p", "\\tz", ""},
      {"after it", "<div style=\"white-space:pre\"><div>x</div>\ty</div><p>\tz</p>", "p", "  z", ""},
      {"pre-line is not", "<div style=\"white-space:pre-line\">\tx<br>\ny</div>", "div", "  x[br]y", ""},
      {"outside", "<p>a\tb<br>\nc</p>", "p", "a    b[br]c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case begins a line of its own: the blanks of a tab outside depend on its column.
    Write("m.eml", Message(Leaf("text/html; charset=utf-8", "8bit",
                                std::string("<html><body>\r\n") + c.Html + "\r\n</body></html>\r\n")));
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o page.html");
    ASSERT_EQ(0, page.Exit) << page.Err;
    const std::vector<std::string> texts = Texts("page.html", c.Tag);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(std::string(c.Tag) + "\t" + c.Text, texts.back());
    if (*c.Bytes != '\0') {
      EXPECT_NE(std::string::npos, Read("page.html").find(c.Bytes)) << Read("page.html");
    }
  }
}

// The five bytes windows-1252 leaves undefined (81, 8D, 8F, 90, 9D), read by sequence in a part whose
// UTF-8 they break, in a part labelled windows-1252, and as valid UTF-8 (C2 81 ...), are the C1
// controls U+0081, U+008D, U+008F, U+0090 and U+009D (they were dropped): each comes through as one
// character, which the page and the import's rendering write as U+FFFD, as they write every control
// that conforming HTML does not hold.
TEST_F(ReceivedTextCliTest, TheFiveUndefinedBytesComeThrough) {
  const std::string controls = "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD";
  struct Case {
    const char* Name;
    const char* Charset;
    std::string Text;
    const char* Warning;
  } cases[] = {
      {"stray bytes in UTF-8", "utf-8", "caf\xC3\xA9 \x81|\x8D|\x8F|\x90|\x9D \x80", "6 bytes"},
      {"windows-1252", "windows-1252", "caf\xE9 \x81|\x8D|\x8F|\x90|\x9D \x80", ""},
      {"valid UTF-8", "utf-8", "caf\xC3\xA9 " + controls + " \xE2\x82\xAC", ""},
      {"unlabelled", "", "caf\xC3\xA9 \x81|\x8D|\x8F|\x90|\x9D \x80", "6 bytes"},
  };
  const std::string expected = "p\tcaf\xC3\xA9 " + controls + " \xE2\x82\xAC";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string type = *c.Charset != '\0' ? std::string("text/html; charset=") + c.Charset : "text/html";
    const Readings r =
        Both(Message(Leaf(type, "8bit", "<html><body><p>" + c.Text + "</p></body></html>\r\n")), "p", "div");
    EXPECT_EQ(std::vector<std::string>{expected}, r.PageTexts);
    EXPECT_NE(std::string::npos, r.Page.find(controls)) << r.Page;
    std::vector<std::string> imported;
    for (const std::string& line : r.ImportTexts)
      if (line != "div\t[br]") imported.push_back("p" + line.substr(3));
    EXPECT_EQ(std::vector<std::string>{expected}, imported);
    // The warning says what the bytes were read as, and so they are.
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o page.html");
    if (*c.Warning != '\0') {
      EXPECT_NE(std::string::npos, page.Err.find(c.Warning)) << page.Err;
    }
  }
}

}  // namespace
