// XML text for the XHTML writers: the token-level clean-up of HTML an author wrote, case by case as
// bytes in and bytes out, every output also read by Python's XML parser inside one root element; and
// the helpers the tree writer of `tavlo parse` shares with it.
#include "htmlparser/xmltext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace {

// What Python's XML parser (with namespaces, as ElementTree reads) says of each text inside a root
// element: "ok" or its error, one line per text. One run reads them all.
std::vector<std::string> PythonReads(const std::vector<std::string>& fragments) {
  const std::string base = "/tmp/tavlo-xmltext-" + std::to_string(getpid()) + "-";
  std::string paths;
  for (size_t i = 0; i < fragments.size(); ++i) {
    const std::string path = base + std::to_string(i) + ".xml";
    std::ofstream(path, std::ios::binary) << "<root>" << fragments[i] << "</root>";
    paths += " '" + path + "'";
  }
  const std::string command =
      "python3 -c 'import sys, xml.etree.ElementTree as E\n"
      "for p in sys.argv[1:]:\n"
      "  try:\n"
      "    E.parse(p); print(\"ok\")\n"
      "  except Exception as e:\n"
      "    print(str(e).replace(chr(10), \" \"))\n'" +
      paths;
  const std::string output = testsupport::RunCommand(command).Output;
  for (size_t i = 0; i < fragments.size(); ++i) unlink((base + std::to_string(i) + ".xml").c_str());
  std::vector<std::string> lines;
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find('\n', at);
    lines.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return lines;
}

struct CleanCase {
  const char* name;
  std::string html;
  std::string xhtml;
  bool readAlone = true;  // the output is well-formed XML by itself
};

TEST(CleanTest, TokensBecomeWellFormed) {
  const CleanCase cases[] = {
        // Names and values.
        CleanCase{"unquoted value", "<div class=text-info>x</div>", "<div class=\"text-info\">x</div>"},
        CleanCase{"upper-case names", "<DIV CLASS=\"a\" Style='color:red'>x</DIV>",
                  "<div class=\"a\" style=\"color:red\">x</div>"},
        CleanCase{"quote inside single quotes", "<p title='say \"hi\" & go'>x</p>",
                  "<p title=\"say &quot;hi&quot; &amp; go\">x</p>"},
        CleanCase{"attribute without value", "<input type=checkbox checked>", "<input type=\"checkbox\" checked=\"checked\" />"},
        CleanCase{"a name given twice keeps its first value", "<td ALIGN=left align=right>x</td>", "<td align=\"left\">x</td>"},
        CleanCase{"blanks around the equals sign", "<a href = \"#top\" >up</a>", "<a href=\"#top\">up</a>"},
        CleanCase{"line ends in a value", "<p title=\"a\r\nb\">x</p>", "<p title=\"a&#13;&#10;b\">x</p>"},
        CleanCase{"a value with a markup character", "<p title=a<b>x</p>", "<p title=\"a&lt;b\">x</p>"},
        CleanCase{"a name XML cannot read is left out", "<p \"odd\"=1 data-x=2>x</p>", "<p data-x=\"2\">x</p>"},
        // Empty elements.
        CleanCase{"br and img", "a<br>b<IMG SRC=\"cid:logo\" ALT=Logo><hr noshade>",
                  "a<br />b<img src=\"cid:logo\" alt=\"Logo\" /><hr noshade=\"noshade\" />"},
        CleanCase{"already closed", "<br/><br /><img src=x />", "<br /><br /><img src=\"x\" />"},
        CleanCase{"an empty element's end tag is dropped", "a<br></br>b<img src=x></img>", "a<br />b<img src=\"x\" />"},
        CleanCase{"another element closed at its start", "<p/><div class=\"x\"/>", "<p></p><div class=\"x\"></div>"},
        // No tree repair.
        CleanCase{"an element left open stays open", "<span class=x>open", "<span class=\"x\">open", false},
        CleanCase{"an end tag without its start stays", "closed</SPAN></div>", "closed</span></div>", false},
        // References.
        CleanCase{"bare ampersand", "a & b &c d&", "a &amp; b &amp;c d&amp;"},
        CleanCase{"references XML reads stay", "&amp; &lt; &gt; &quot; &apos; &#65; &#x42;",
                  "&amp; &lt; &gt; &quot; &apos; &#65; &#66;"},
        CleanCase{"HTML entity names become numbers", "&nbsp;&copy;&eacute;&euro;", "&#160;&#169;&#233;&#8364;"},
        CleanCase{"unknown or unfinished names", "&bogus; &copy &#; &#0; &#xD800; &#1114112;",
                  "&amp;bogus; &amp;copy &amp;#; &amp;#0; &amp;#xD800; &amp;#1114112;"},
        CleanCase{"references in a value", "<a href=\"?a=1&b=2&amp;c=3&nbsp;\">x</a>",
                  "<a href=\"?a=1&amp;b=2&amp;c=3&#160;\">x</a>"},
        // Text.
        CleanCase{"a less-than that starts no tag", "a < b, 3<4, <<b>y</b> >", "a &lt; b, 3&lt;4, &lt;<b>y</b> &gt;"},
        CleanCase{"a tag never closed is text", "ok <span class=\"x>never", "ok &lt;span class=\"x&gt;never"},
        CleanCase{"a tag at the very end is text", "<b>x</b><i", "<b>x</b>&lt;i"},
        CleanCase{"a name XML cannot read is text", "<a!b>x<b>y</b>", "&lt;a!b&gt;x<b>y</b>"},
        CleanCase{"control characters XML forbids", "a\x07" "b\x1F" "c\td", "abc\td"},
        // Comments and what XML cannot carry here.
        CleanCase{"comment with double hyphens", "<!-- a -- b --->", "<!-- a - - b - -->"},
        CleanCase{"comment left open", "x<!-- to the end", "x<!-- to the end-->"},
        CleanCase{"conditional sections and declarations", "<![if !mso]><p>x</p><![endif]><!DOCTYPE html>",
                  "<!--[if !mso]--><p>x</p><!--[endif]--><!--DOCTYPE html-->"},
        CleanCase{"processing instruction", "<?xml:namespace prefix = o ?>x", "<!--?xml:namespace prefix = o ?-->x"},
        CleanCase{"cdata section", "<![CDATA[a < b]]>", "<![CDATA[a < b]]>"},
        // Prefixes.
        CleanCase{"an undeclared prefix is declared on its element", "<o:p></o:p><v:shape v:ext=edit>x</v:shape>",
                  "<o:p xmlns:o=\"urn:x-prefix:o\"></o:p><v:shape v:ext=\"edit\" xmlns:v=\"urn:x-prefix:v\">x</v:shape>"},
        CleanCase{"a declared prefix is kept", "<w:x xmlns:w=\"urn:w\">y</w:x>", "<w:x xmlns:w=\"urn:w\">y</w:x>"},
        CleanCase{"no undeclaring", "<p xmlns:a=\"\" xml:lang=de>x</p>", "<p xml:lang=\"de\">x</p>"},
        // Script and style.
        CleanCase{"script with markup characters", "<SCRIPT>if (a < b && c) x();</SCRIPT>",
                  "<script>//<![CDATA[\nif (a < b && c) x();\n//]]></script>"},
        CleanCase{"style without", "<style>p > b { color: red }</style>", "<style>p > b { color: red }</style>"},
        CleanCase{"style with", "<style>a[href*='&'] { x: y }</style>",
                  "<style>/*<![CDATA[*/a[href*='&'] { x: y }/*]]>*/</style>"},
        // LMBCS: a character of several bytes is copied whole, even when a byte of it is "<" or "&".
        CleanCase{"multi-byte characters", std::string("\x14\x22\x3C" "a\x01\x82" "\x14\x26\x26", 9),
                  std::string("\x14\x22\x3C" "a\x01\x82" "\x14\x26\x26", 9), false},
        CleanCase{"multi-byte characters in markup", "<P TITLE=\"\x14\x4E\x22\" class=\x14\x4E\x3E>\x14\x4E\x3C</P><!--\x14\x2D\x2D-->",
                  "<p title=\"\x14\x4E\x22\" class=\"\x14\x4E\x3E\">\x14\x4E\x3C</p><!--\x14\x2D\x2D-->", false},
  };
  std::vector<std::string> names, outputs;
  for (const CleanCase& c : cases) {
    const std::string out = CleanHtmlTokensForXhtml(c.html);
    EXPECT_EQ(c.xhtml, out) << c.name;
    if (c.readAlone) {
      names.push_back(c.name);
      outputs.push_back(out);
    }
  }
  const std::vector<std::string> read = PythonReads(outputs);
  ASSERT_EQ(outputs.size(), read.size());
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ("ok", read[i]) << names[i] << ": " << outputs[i];
}

TEST(CleanTest, HostileTextStaysLinear) {
  // Starts of markup that never end: each search is made once, so this is quick even under ASan.
  std::string hostile;
  for (int i = 0; i < 20000; ++i) hostile += "<!<a b=\"<![CDATA[</x";
  const std::string out = CleanHtmlTokensForXhtml(hostile);
  EXPECT_GE(out.size(), hostile.size());
  // A start tag whose quoted value never ends runs to the end: everything after it is text, read
  // once.
  std::string unclosed;
  for (int i = 0; i < 20000; ++i) unclosed += "<a ";
  unclosed += "b='>";
  const std::string text = CleanHtmlTokensForXhtml(unclosed);
  EXPECT_EQ("&lt;a &lt;a ", text.substr(0, 12));
  EXPECT_EQ("b='&gt;", text.substr(text.size() - 7));
  EXPECT_EQ(std::vector<std::string>({"ok", "ok"}), PythonReads({out, text}));
}

TEST(XmlTextTest, TheTreeWritersHelpers) {
  EXPECT_EQ("a &amp; &lt;b&gt; \"q\"", XmlEscapedText("a & <b> \"q\"", false));
  EXPECT_EQ("&quot;&#9;&#10;", XmlEscapedText("\"\t\n", true));
  EXPECT_EQ("\xC3\xA9", XmlEscapedText("\xE9", false));  // a stray byte reads as Latin-1
  EXPECT_EQ("ab", XmlCharsOnly(std::string("a\x01" "b", 3)));
  EXPECT_EQ("a- -b- ", MendedXmlComment("a--b-"));
  EXPECT_EQ("o:p", XmlName("o:p"));
  EXPECT_EQ("", XmlName("xmlns:o"));
  EXPECT_EQ("xmlns:o", XmlName("xmlns:o", true));
  EXPECT_EQ("", XmlName("a:b:c"));
  EXPECT_EQ("", XmlName("1a"));
  EXPECT_TRUE(XmlRefusesDeclaration("xmlns:a", ""));
  EXPECT_TRUE(XmlRefusesDeclaration("xmlns:xml", "urn:x"));
  EXPECT_FALSE(XmlRefusesDeclaration("xmlns:a", "urn:a"));
  EXPECT_FALSE(XmlRefusesDeclaration("lang", ""));
}

}  // namespace
