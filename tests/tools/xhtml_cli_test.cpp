// XHTML pages of `tavlo html --xhtml` as an XML parser reads them: a mail body whose pass-through HTML
// is written as authors write it (unquoted values, upper-case names, empty elements left open, a bare
// "&", an element opened in one pass-through run and closed in the next) gives a well-formed, valid
// page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "scratch_cli.h"
#include "support/validators.h"

namespace {

using testsupport::Records;

using testsupport::RunCommand;
using testsupport::ShellQuoted;

TEST(XhtmlCliTest, AuthoredPassThroughHtmlGivesAWellFormedPage) {
  char folder[] = "/tmp/tavlo-xhtml-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string dir = folder;
  Records r;
  r.PabDef(1).PabRef(1).Text("Dear customer,").Par().PabRef(1);
  r.PassthruBegin().Text("<TABLE class=text-info WIDTH=100%><TR><TD>Order & delivery&nbsp;&copy;<BR>");
  r.Text("<IMG SRC=\"http://example.com/logo.png\" ALT=Logo WIDTH=20></TD></TR></TABLE><P><SPAN class=note>")
      .PassthruEnd();
  r.Text("written in rich text");
  r.PassthruBegin().Text("</SPAN></P>").PassthruEnd().Par().PabRef(1).Text("Regards");
  std::string file("\x01\x00", 2);
  file.append(r.Bytes().begin(), r.Bytes().end());
  std::ofstream(dir + "/body.cd", std::ios::binary) << file;

  const testsupport::CommandRun rendered = RunCommand(ShellQuoted(TAVLO_CLI) + " html " + ShellQuoted(dir + "/body.cd") +
                                                      " --xhtml -o " + ShellQuoted(dir + "/body.xhtml"));
  ASSERT_EQ(0, rendered.Exit) << rendered.Output;
  const std::string page = testsupport::ReadFileBytes(dir + "/body.xhtml");
  for (const char* part :
       {"<table class=\"text-info\" width=\"100%\"><tr><td>Order &amp; delivery&#160;&#169;<br />",
        "<img src=\"http://example.com/logo.png\" alt=\"Logo\" width=\"20\" /></td></tr></table><p><span class=\"note\">",
        "written in rich text</span></p>"})
    EXPECT_NE(std::string::npos, page.find(part)) << part << "\n" << page;

  // Python's XML parser reads the page (the one named entity the writers use given its number).
  std::string readable = page;
  for (size_t at = readable.find("&nbsp;"); at != std::string::npos; at = readable.find("&nbsp;", at))
    readable.replace(at, 6, "&#160;");
  std::ofstream(dir + "/readable.xml", std::ios::binary) << readable;
  const testsupport::CommandRun parsed = RunCommand(
      "python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' " + ShellQuoted(dir + "/readable.xml"));
  EXPECT_EQ(0, parsed.Exit) << parsed.Output;
  if (testsupport::HaveXhtmlValidator()) {
    EXPECT_EQ(std::vector<std::string>{}, testsupport::HtmlFindings(dir + "/body.xhtml", true)) << page;
  } else {
    EXPECT_FALSE(testsupport::ValidatorsRequired()) << "xmllint is missing, and this run requires it";
  }
  if (!getenv("KEEP")) RunCommand("rm -rf " + ShellQuoted(dir));
}

}  // namespace

namespace {

// A control character a sender wrote ("&#1;", "&#11;", DEL, a C1 control, a noncharacter, a raw
// control byte, which the parser drops) is written as a browser shows it, U+FFFD: on the page of the
// received message, and in the HTML, the XHTML and the MIME rendering of its import (the import's
// renderings wrote "&#1;", which no XML parser reads; the page wrote the raw controls). The XHTML page
// is read by an XML parser.
class ControlCharacterCliTest : public clitest::ScratchCliTest {};

TEST_F(ControlCharacterCliTest, AControlASenderWroteIsWrittenAsABrowserShowsIt) {
  const std::string body = "<html><body><p>a&#1;b&#11;c&#x7F;d&#x85;e&#xFFFE;f\x02g</p></body></html>";
  Write("page.html", body);
  Write("m.eml", "From: a@example.com\r\nTo: b@example.com\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: text/html; charset=utf-8\r\n\r\n" + body + "\r\n");
  ASSERT_EQ(0, Tavlo("import page.html -o page.cd").Exit);
  const std::string replaced = "a&#65533;b&#65533;c&#65533;d&#65533;e&#65533;fg";
  const std::string utf8 = "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d\xEF\xBF\xBD" "e\xEF\xBF\xBD" "fg";
  struct Case {
    const char* Args;
    const char* Output;
    std::string Text;
  };
  const Case cases[] = {
      {"html page.cd -o p.html", "p.html", replaced},
      {"html --xhtml page.cd -o p.xhtml", "p.xhtml", replaced},
      {"mime page.cd -o p.eml", "p.eml", replaced},
      {"html m.eml -o m.html", "m.html", utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const testsupport::CommandRunApart run = Tavlo(c.Args);
    ASSERT_EQ(0, run.Exit) << run.Err;
    // Quoted-printable's soft line breaks joined.
    std::string page = Read(c.Output);
    for (size_t at = page.find("=\n"); at != std::string::npos; at = page.find("=\n", at)) page.erase(at, 2);
    for (size_t at = page.find("=\r\n"); at != std::string::npos; at = page.find("=\r\n", at)) page.erase(at, 3);
    EXPECT_NE(std::string::npos, page.find(c.Text)) << page;
    for (const char* reference : {"&#1;", "&#11;", "&#127;", "&#133;", "&#65534;"})
      EXPECT_EQ(std::string::npos, page.find(reference)) << reference;
    for (const char control : {'\x01', '\x02', '\x0B', '\x7F'}) EXPECT_EQ(std::string::npos, page.find(control));
  }
}

}  // namespace
