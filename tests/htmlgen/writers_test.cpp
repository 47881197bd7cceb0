// The border and HTML-attribute writers, and the writers of rules, anchors, section bars, fields and
// pass-through HTML: bytes of the markup for records built as the editor writes them, and the
// section-bar forms held against the validators in both modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "render_fixture.h"
#include "store/pabdef.h"
#include "support/records_fixture.h"

namespace {

using rendertest::Has;
using testsupport::BorderSpec;
using testsupport::FontId;
using testsupport::HtmlAttributesSpec;
using testsupport::Records;

class WritersTest : public rendertest::RenderFixture {
 protected:
  // The record bytes of the first record of a one-record list.
  std::vector<uint8_t> Bytes(const Records& r) { return r.RecordBytes(0); }
  std::string Border(const BorderSpec& b, const char* mode = nullptr) {
    Records r;
    r.Border(b);
    const std::vector<uint8_t> bytes = Bytes(r);
    char out[512];
    XMLGen_Info* g = mode != nullptr ? Prepare(Records().Text("x"), nullptr, mode) : nullptr;
    EXPECT_EQ(0, WriteBorderStyle(bytes.data(), static_cast<uint32_t>(bytes.size()), g, out, sizeof out));
    return out;
  }
  std::string Attributes(const HtmlAttributesSpec& spec, const char* options = nullptr, const char* mode = "HTML",
                         char* replacement = nullptr) {
    Records r;
    r.HtmlAttributes(spec);
    XMLGen_Info* g = Prepare(Records().Text("x"), options, mode);
    const std::vector<uint8_t> bytes = Bytes(r);
    EXPECT_EQ(0, WriteHTMLAttributes(bytes.data(), static_cast<uint32_t>(bytes.size()), g, replacement));
    return std::string(g->OutputBuffer, g->OutputCursor);
  }
};

TEST_F(WritersTest, BorderDeclarations) {
  struct Case {
    const char* name;
    BorderSpec border;
    const char* css;
  };
  const Case cases[] = {
      {"shadow, solid, no colour", {.Style = 1, .Top = 1, .Left = 1, .Bottom = 1, .Right = 1, .Flags = 1},
       "border-style:inset;border-color:rgb(211,211,211);border-width: 1px 12px 12px 1px;"},
      {"equal widths", {.Style = 6, .Top = 2, .Left = 2, .Bottom = 2, .Right = 2},
       "border-style:groove;border-width:2;"},
      {"unequal widths", {.Style = 8, .Top = 1, .Left = 4, .Bottom = 3, .Right = 2},
       "border-style:dashed;border-width: 1 2 3 4;"},
      {"colour and margin", {.Style = 2, .Top = 1, .Left = 1, .Bottom = 1, .Right = 1, .OuterTop = 5,
                             .ColorFlags = 1, .Red = 10, .Green = 20, .Blue = 30},
       "border-style:double;border-color:rgb(10,20,30);border-width:1;margin: 5 0 0 0;"},
      {"equal padding", {.Style = 99, .InnerTop = 3, .InnerLeft = 3, .InnerBottom = 3, .InnerRight = 3},
       "border-style:solid;border-width:0;padding:3;"},
      {"shadow, unequal widths", {.Style = 0, .Top = 1, .Left = 2, .Flags = 1, .ColorFlags = 1, .Red = 1},
       "border-style:inset;border-color:rgb(1,0,0);border-width:0px 12px 12px 0px;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.css, Border(c.border)) << c.name;
  char out[8] = "x";
  EXPECT_EQ(0, WriteBorderStyle(nullptr, 0, nullptr, out, sizeof out));
  EXPECT_STREQ("", out);
  // A cut record reads its missing fields as 0.
  const uint8_t cut[] = {0xFC, 0xFF, 12, 0, 0, 0, 0, 0, 5, 0, 3, 0};
  char text[256];
  EXPECT_EQ(0, WriteBorderStyle(cut, sizeof cut, nullptr, text, sizeof text));
  EXPECT_STREQ("border-style:ridge;border-width: 3 0 0 0;", text);
  EXPECT_EQ(kRTBadArgument, WriteBorderStyle(cut, sizeof cut, nullptr, out, sizeof out));
}

// An XHTML page is read in standards mode, where a length without a unit is dropped (and a border
// drawn three pixels wide on every side): its lengths are pixels; an HTML page's stay as they were.
TEST_F(WritersTest, BorderLengthsOfAnXHTMLPageArePixels) {
  struct Case {
    const char* mode;
    BorderSpec border;
    const char* css;
  };
  const Case cases[] = {
      {"XHTML", {.Style = 1, .Top = 1, .ColorFlags = 1, .Red = 225, .Green = 225, .Blue = 225},
       "border-style:solid;border-color:rgb(225,225,225);border-width: 1px 0px 0px 0px;"},
      {"HTML", {.Style = 1, .Top = 1, .ColorFlags = 1, .Red = 225, .Green = 225, .Blue = 225},
       "border-style:solid;border-color:rgb(225,225,225);border-width: 1 0 0 0;"},
      {"XHTML", {.Style = 6, .Top = 2, .Left = 2, .Bottom = 2, .Right = 2, .OuterTop = 5},
       "border-style:groove;border-width:2px;margin: 5px 0px 0px 0px;"},
      {"XHTML", {.Style = 99, .InnerTop = 3, .InnerLeft = 3, .InnerBottom = 3, .InnerRight = 3},
       "border-style:solid;border-width:0px;padding:3px;"},
      {"XHTML", {.Style = 1, .Top = 1, .Left = 1, .Bottom = 1, .Right = 1, .Flags = 1},
       "border-style:inset;border-color:rgb(211,211,211);border-width: 1px 12px 12px 1px;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.css, Border(c.border, c.mode)) << c.mode << " " << c.css;
}

TEST_F(WritersTest, HTMLAttributesAreEscapedAndTheOtherTextNeverEndsTheTag) {
  EXPECT_EQ(" class=\"c\"", Attributes({.Class = "c"}));
  EXPECT_EQ(" id=\"i\" name=\"n\" title=\"t\"", Attributes({.Id = "i", .Title = "t", .Name = "n"}));
  EXPECT_EQ(" id=\"a&quot;&#39;&lt;&amp;\"", Attributes({.Id = "a\"'<&"}));
  // The author's attributes stay; the engine's keys go; "<" and ">" never end the tag.
  EXPECT_EQ(" border=0 onmouseover=\"a&lt;b&gt;c\"",
            Attributes({.Other = "Caption=x border=0 OrvelTH=Yes onmouseover=\"a<b>c\" src=y.gif"}));
  // Quoted when asked, and always in XHTML; an equals sign inside a value stays in it.
  const char* other = "border=0 onclick=go(1) href=a?b=1 title='a b'";
  const std::string quoted = " border=\"0\" onclick=\"go(1)\" href=\"a?b=1\" title='a b'";
  EXPECT_EQ(quoted, Attributes({.Other = other}, nullptr, "XHTML"));
  EXPECT_EQ(quoted, Attributes({.Other = other}, "AutoQuoteHTMLParams=Yes"));
  EXPECT_EQ(" x=\"a&quot;b\" y=\"\"", Attributes({.Other = "x=a\"b y="}, nullptr, "XHTML"));
  // A caller's own text replaces the record's and loses the engine's keys.
  char replacement[] = "OrvelTBODY=Yes width=3";
  EXPECT_EQ(" id=\"i\" width=3", Attributes({.Id = "i", .Other = "ignored=1"}, nullptr, "HTML", replacement));
}

TEST_F(WritersTest, RulesTakeWidthAlignmentAndColour) {
  auto rule = [&](Records r, const char* mode = "HTML") {
    const std::string out = Render(r, "SuppressDivInfo=Yes", mode);
    const size_t at = out.find("<hr");
    return at == std::string::npos ? out : out.substr(at, out.find('>', at) - at + 1);
  };
  Records pixels;
  pixels.HRule(0, 7200, 30, 2);
  EXPECT_EQ("<hr width=\"480\" size=\"2\" style=\"color: #ff0000;\">", rule(pixels));
  Records percent;
  percent.HRule(0x04 | 0x08, 50, 0, 0).Color(1, 2, 3);
  // A browser draws a rule without shading in dark grey unless its lines and inside take its colour.
  EXPECT_EQ("<hr width=\"50%\" size=\"0\" noshade style=\"color: rgb(1,2,3); background-color: rgb(1,2,3); "
            "border-color: rgb(1,2,3);\">",
            rule(percent));
  EXPECT_EQ("<hr width=\"50%\" size=\"0\" noshade=\"noshade\" style=\"color: rgb(1,2,3); background-color: rgb(1,2,3); "
            "border-color: rgb(1,2,3);\" />",
            rule(percent, "XHTML"));
  // The editor's default rule, in no colour of its own, is drawn in a browser's grey.
  Records plain;
  plain.HRule(0x01 | 0x04 | 0x08, 100, 25, 0xFFFF);
  EXPECT_EQ(std::string::npos, rule(plain).find("border-color")) << rule(plain);
  Records centred;
  centred.PabDef(testsupport::PabSpec{.Id = 3, .Justify = 3}).PabRef(3).HRule(0, 1440, 15, 1);
  EXPECT_TRUE(Has(rule(centred), " align='center'")) << rule(centred);
  Records justified;
  justified.PabDef(testsupport::PabSpec{.Id = 3, .Justify = 2}).PabRef(3).HRule(0, 1440, 15, 1);
  EXPECT_FALSE(Has(rule(justified), "align")) << rule(justified);
  // A rule ends the paragraph it stands in.
  const std::string inParagraph = Render(centred, "UsePTags=Yes");
  EXPECT_TRUE(Has(inParagraph, "</p><hr")) << inParagraph;
}

// The style of an empty div's line that the import kept behind the rule's colour (or right behind
// the rule) draws the rule with that style and those borders alone; a style text of any other form
// says nothing, and none of it reaches the page but a style of the table and digits.
TEST_F(WritersTest, RulesDrawTheLineStyleKeptForThem) {
  struct Case {
    const char* style;
    bool colour;
    const char* drawn;  // the declarations after the colour's; "" none
  };
  const Case cases[] = {
      {"border-style: dashed; border-width: 3px 0 0px", true, " border-style: dashed; border-width: 3px 0 0px; height: 0;"},
      {"border-style: dotted; border-width: 0px 0 2px", false, " border-style: dotted; border-width: 0px 0 2px; height: 0;"},
      {"border-style: double; border-width: 2px 0 2px", true, " border-style: double; border-width: 2px 0 2px; height: 0;"},
      {"border-style: groove; border-width: 4px 0 0px", true, " border-style: groove; border-width: 4px 0 0px; height: 0;"},
      {"border-style: ridge; border-width: 0px 0 2px", true, " border-style: ridge; border-width: 0px 0 2px; height: 0;"},
      {"border-style: inset; border-width: 3px 0 3px", false, " border-style: inset; border-width: 3px 0 3px; height: 0;"},
      {"border-style: outset; border-width: 1px 0 0px", true, " border-style: outset; border-width: 1px 0 0px; height: 0;"},
      {"border-style: grooved; border-width: 1px 0 0px", true, ""},
      {"border-style: Ridge; border-width: 1px 0 0px", true, ""},
      {"border-style: solid; border-width: 1px 0 0px", true, ""},
      {"border-style: dashed; border-width: 1px 0 0px; background: url(x)", true, ""},
      {"border-style: dashed; border-width: 1000px 0 0px", true, ""},
      {"border-style: dashed\"; border-width: 1px 0 0px", true, ""},
      {"border-style: dashed; border-width: 1px 0 0", true, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Records r;
    r.HRule(0x01 | 0x04 | 0x08, 100, 45, 0xFFFF);
    if (c.colour) r.Color(204, 0, 0);
    r.HtmlAttributes({.Style = c.style}).Text("");
    const std::string out = Render(r, "SuppressDivInfo=Yes");
    const std::string colour = c.colour ? "color: rgb(204,0,0); background-color: rgb(204,0,0); border-color: rgb(204,0,0);"
                                        : "color: #808080;";
    EXPECT_TRUE(Has(out, std::string("<hr width=\"100%\" size=\"3\" noshade style=\"") + colour + c.drawn +
                             " width: auto;\">"))
        << out;
  }
}

// A rule in no colour of its own is a browser's own rule, grey, hollow unless it is without shading;
// one as wide as its line is as wide as the line (its side lines inside it, as a browser's own rule),
// one of another width keeps the width of its inside; a colour of the editor's stays its colour.
TEST_F(WritersTest, RulesInNoColourAreABrowsersGreyAndAsWideAsTheirLine) {
  struct Case {
    uint32_t flags;
    uint16_t width;
    uint16_t colour;
    const char* written;
  };
  const Case cases[] = {
      {0x01 | 0x04, 100, 0xFFFF, "<hr width=\"100%\" size=\"2\" style=\"color: #808080; width: auto;\">"},
      {0x01 | 0x04 | 0x08, 100, 0xFFFF,
       "<hr width=\"100%\" size=\"2\" noshade style=\"color: #808080; width: auto;\">"},
      {0x04, 50, 0xFFFF, "<hr width=\"50%\" size=\"2\" style=\"color: #808080;\">"},
      {0x04, 100, 4, "<hr width=\"100%\" size=\"2\" style=\"color: #0000ff; width: auto;\">"},
      {0, 7200, 0xFFFF, "<hr width=\"480\" size=\"2\" style=\"color: #808080;\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Records r;
    r.HRule(c.flags, c.width, 25, c.colour);
    const std::string out = Render(r, "SuppressDivInfo=Yes");
    const size_t at = out.find("<hr");
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_EQ(c.written, out.substr(at, out.find('>', at) - at + 1));
  }
}

// A rule is as thick as a browser draws it, to the nearest pixel: the editor's default rule of 25
// twips is a browser's default rule of two pixels, and a rule of any thickness draws at least one.
TEST_F(WritersTest, RulesAreWrittenToTheNearestPixel) {
  struct Case {
    uint16_t twips;
    const char* size;
  };
  const Case cases[] = {{25, " size=\"2\""}, {15, " size=\"1\""}, {20, " size=\"1\""}, {5, " size=\"1\""},
                        {30, " size=\"2\""}, {40, " size=\"3\""}, {0, " size=\"0\""}, {1500, " size=\"100\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twips);
    Records r;
    r.HRule(0x04 | 0x08, 100, c.twips, 0xFFFF);
    const std::string out = Render(r, "SuppressDivInfo=Yes");
    EXPECT_TRUE(Has(out, std::string("<hr width=\"100%\"") + c.size + " ")) << out;
  }
}

// Many rules in one paragraph or one cell, each followed by the empty run the import writes behind
// it, or each behind a word: every rule takes its paragraph's alignment and its own colour, the long
// paragraph is written as its rules are alone, and finding each rule's paragraph (and whether each
// empty run stands alone in it) visits each record once, not every rule before it.
TEST_F(WritersTest, RulesOfOneParagraphWalkItOnce) {
  constexpr int kRules = 400;
  struct Case {
    const char* name;
    bool inCell;
    bool word;
  };
  for (const Case c : {Case{"paragraph", false, false}, Case{"cell", true, false}, Case{"words", false, true}}) {
    SCOPED_TRACE(c.name);
    auto body = [&](int rules) {
      Records r;
      if (c.inCell) r.TableBegin().Cell(0, 0);
      r.PabDef(testsupport::PabSpec{.Id = 3, .Justify = 3}).PabRef(3);
      for (int i = 0; i < rules; ++i) {
        if (c.word) r.Text("").Text("x");
        r.Text("").HRule(0, 1440, 15, 1);
        if (i % 2 == 1) r.Color(1, 2, 3);
      }
      r.Text("");
      if (c.inCell) r.TableEnd();
      return r;
    };
    const std::string two = Render(body(2), "SuppressDivInfo=Yes");
    const std::string rule = c.word ? "x<hr width=\"96\" size=\"1\" align='center' style=\"color: #ffffff;\">"
                                    : "<hr width=\"96\" size=\"1\" align='center' style=\"color: #ffffff;\">";
    const std::string coloured = c.word ? "x<hr width=\"96\" size=\"1\" align='center' style=\"color: rgb(1,2,3);\">"
                                        : "<hr width=\"96\" size=\"1\" align='center' style=\"color: rgb(1,2,3);\">";
    const size_t at = two.find(rule + coloured);
    ASSERT_NE(std::string::npos, at) << two;
    std::string expected = two.substr(0, at);
    for (int i = 0; i < kRules / 2; ++i) expected += rule + coloured;
    expected += two.substr(at + rule.size() + coloured.size());
    const Records r = body(kRules);
    EXPECT_EQ(expected, Render(r, "SuppressDivInfo=Yes"));
    EXPECT_EQ(0, renderStatus);
    EXPECT_LE(ctx->RecordsWalked, 4 * r.Count());
  }
}

TEST_F(WritersTest, AnchorsAndFieldsEscapeTheirNames) {
  Records r;
  r.PabDef(1).PabRef(1).Anchor("top \"1\"<").Field(1, "Body").Field(1280, "Sub'ject").Field(768, "Number");
  const std::string html = Render(r, "SuppressDivInfo=Yes");
  EXPECT_TRUE(Has(html, "<a name=\"top &quot;1&quot;&lt;\"></a>")) << html;
  EXPECT_TRUE(Has(html, "<textarea name=\"Body\" rows=\"7\" cols=\"50\"></textarea>")) << html;
  EXPECT_TRUE(Has(html, "<input name=\"Sub&#39;ject\" value=\"\"></div>")) << html;
  EXPECT_FALSE(Has(html, "Number")) << html;
  const std::string xhtml = Render(r, "SuppressDivInfo=Yes", "XHTML");
  EXPECT_TRUE(Has(xhtml, "<input name=\"Sub&#39;ject\" value=\"\" />")) << xhtml;
  Records plain;
  plain.PabDef(1).PabRef(1).Anchor("top").Field(1, "Body").Field(1281, "Topics");
  const std::string valid = Render(plain, "SuppressDivInfo=Yes", "XHTML");
  EXPECT_EQ(std::vector<std::string>{}, Findings(valid, true)) << valid;
  EXPECT_EQ(std::vector<std::string>{}, Findings(Render(plain, "SuppressDivInfo=Yes"), false));
}

TEST_F(WritersTest, PassthroughHTMLIsCopiedUnlessSkipped) {
  Records r;
  r.PabDef(1).PabRef(1).PassthruBegin();
  r.Text(std::string("<b>bold</b>\0<i>x</i>", 20)).PassthruEnd().Text(" & after");
  const std::string html = Render(r, "SuppressDivInfo=Yes");
  EXPECT_TRUE(Has(html, "<b>bold</b>\r\n<i>x</i> &amp; after")) << html;
  const std::string skipped = Render(r, "SuppressDivInfo=Yes SkipPassthru=Yes");
  EXPECT_TRUE(Has(skipped, "&lt;b&gt;bold&lt;/b&gt;")) << skipped;
  // Without an end record the copy stops at the end of the run.
  Records open;
  open.PabDef(1).PabRef(1).PassthruBegin().Text("<u>a</u>").Text("<u>b</u>");
  EXPECT_TRUE(Has(Render(open, "SuppressDivInfo=Yes"), "<u>a</u><u>b</u>"));
}

// A mail body's pass-through HTML as authors write it: unquoted and upper-case names, empty elements
// left open, a bare "&", an HTML entity, a tag cut between two text records, and a span opened in one
// run and closed in the next with rich text between.
Records AuthoredPassthru() {
  Records r;
  r.PabDef(1).PabRef(1).Text("Hello ");
  r.PassthruBegin().Text("<DIV class=text-info><B>Order & delivery</B>&nbsp;&copy; 2026<br>");
  r.Text("<IMG SRC=\"cid:logo.png\" ALT=Logo ").Text("WIDTH=20 border=0><SPAN style='color:#31708f'>").PassthruEnd();
  r.Text("kept as rich text");
  r.PassthruBegin().Text("</SPAN></DIV>").PassthruEnd().Text(" and after.");
  return r;
}

TEST_F(WritersTest, PassthroughHTMLIsWellFormedInXhtml) {
  const std::string xhtml = Render(AuthoredPassthru(), "SuppressDivInfo=Yes", "XHTML");
  const std::string expected =
      "Hello <div class=\"text-info\"><b>Order &amp; delivery</b>&#160;&#169; 2026<br />"
      "<img src=\"cid:logo.png\" alt=\"Logo\" width=\"20\" border=\"0\" /><span style=\"color:#31708f\">"
      "kept as rich text</span></div> and after.";
  EXPECT_TRUE(Has(xhtml, expected)) << xhtml;
  EXPECT_EQ("", XmlReads(xhtml)) << xhtml;
  EXPECT_EQ(std::vector<std::string>{}, Findings(xhtml, true)) << xhtml;
  // HTML 4.01 keeps the author's text as written.
  const std::string html = Render(AuthoredPassthru(), "SuppressDivInfo=Yes");
  EXPECT_TRUE(Has(html, "Hello <DIV class=text-info><B>Order & delivery</B>&nbsp;&copy; 2026<br><IMG SRC=\"cid:logo.png\" "
                        "ALT=Logo WIDTH=20 border=0><SPAN style='color:#31708f'>kept as rich text</SPAN></DIV> and after."))
      << html;
}

Records Bars(uint32_t flags, const char* first, const char* second) {
  Records r;
  r.PabDef(1).PabRef(1).Text("intro");
  r.SectionBar(flags, FontId{}, first).PabRef(1).Text("one");
  r.SectionBar(flags | 0x10, FontId{}, second).PabRef(1).Text("two");
  return r;
}

TEST_F(WritersTest, SectionBarsInEveryForm) {
  const Records bars = Bars(0, "First <1>", "Second & 'more'");
  struct Case {
    const char* name;
    const char* options;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"plain", "", {"<hr>", "one"}},
      {"plain with titles", "SectionIncludeTitle=Yes", {"<hr><h3>First &lt;1&gt;</h3>", "Second &amp; &#39;more&#39;</h3>"}},
      {"expand and collapse", "SectionsInCSS=Yes",
       {"<div id=\"sctn1c\" style=\"display: block\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">",
        "<div id=\"sctn1e\" style=\"display: none\">\n<h3><a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">",
        "<div id=\"sctn2c\" style=\"display: none\">", "<div id=\"sctn2e\" style=\"display: block\">",
        "expandCollapseSection(2,'c')"}},
      {"bar tables", "iVornastelSections=Yes",
       {"<div style='border-left: 1px solid #000000; border-top: 1px solid #000000; border-right: 3px solid #000000; "
        "border-bottom: 2px solid #000000;'><img src='/icons/graycol.gif' border='0' width='16' height='16' "
        "alt='Click to collapse section'>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = Render(bars, c.options);
    for (const std::string& part : c.parts) EXPECT_TRUE(Has(html, part)) << html;
    EXPECT_EQ(std::vector<std::string>{}, Findings(html, false)) << html;
    const std::string xhtml = Render(bars, c.options, "XHTML");
    EXPECT_EQ(std::vector<std::string>{}, Findings(xhtml, true)) << xhtml;
  }
  // Bordered bars stand in a table.
  const std::string boxed = Render(Bars(3u << 28, "Boxed", "Box"), "iVornastelSections=Yes");
  EXPECT_TRUE(Has(boxed, "<td>&nbsp;</td><td width='100%' style='border: none; '><img")) << boxed;
  EXPECT_EQ(std::vector<std::string>{}, Findings(Render(Bars(3u << 28, "Boxed", "Box"), "iVornastelSections=Yes", "XHTML"), true));
}

TEST_F(WritersTest, MailHeaderBarsSplitTheirCaption) {
  Records r;
  r.PabDef(1).PabRef(1).SectionBar(0, FontId{}, "Memo").DataFlags(0x62, 128, {}).PabRef(1).Text("body");
  r.SectionBar(0, FontId{}, "Minutes---Budget & plan---May 3").DataFlags(0x62, 128, {}).PabRef(1).Text("more");
  const std::string html = Render(r, "iVornastelSections=Yes");
  EXPECT_TRUE(Has(html, ">Memo</td>")) << html;
  EXPECT_TRUE(Has(html, ">No Subject</span>")) << html;
  EXPECT_TRUE(Has(html, ">No Date</span>")) << html;
  EXPECT_TRUE(Has(html, ">Budget &amp; plan</span>")) << html;
  EXPECT_TRUE(Has(html, ">May 3</span>")) << html;
  EXPECT_EQ(1u, ctx->MailSectionOpen);
  const std::string xhtml = Render(r, "iVornastelSections=Yes", "XHTML");
  EXPECT_EQ(std::vector<std::string>{}, Findings(xhtml, true)) << xhtml;
  EXPECT_EQ(std::vector<std::string>{}, Findings(html, false)) << html;
}

TEST_F(WritersTest, BarsInMimeModeUseTheCollapseIconPart) {
  const Records bars = Bars(0, "A", "B");
  XMLGen_Info* g = Prepare(bars, "iVornastelSections=Yes", "HTML");
  g->MimeMode = 1;
  ASSERT_EQ(0, PrXMLStr(g, 0, 0, 0));
  const std::string html(g->OutputBuffer, g->OutputCursor);
  EXPECT_TRUE(Has(html, "<img src='cid:_a_collapse' border='0' width='16' height='16' "
                        "alt='Inactive - section collapsed'>"))
      << html;
  EXPECT_EQ(1u, g->UsedCollapseIcon);
}

}  // namespace
