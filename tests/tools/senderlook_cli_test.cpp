// A page keeps its sender's look through `tavlo import` and back out through `tavlo html` and
// `tavlo mime`: each shape of the tables below is imported from a page file and the two outputs (the
// message with quoted-printable's soft breaks taken out, "=3D" and "=20" read) must hold what a
// browser needs to draw it as the sender's page does, and must not hold what it would draw otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_cli.h"

namespace {

struct Shape {
  const char* body;
  std::vector<std::string> present;  // each in both outputs
  std::vector<std::string> absent;   // in neither
};

class SenderLookCliTest : public clitest::ScratchCliTest {
 protected:
  void ExpectShapes(const std::vector<Shape>& shapes) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(shape.body);
      for (const std::string& out : Outputs(shape.body)) {
        for (const std::string& part : shape.present) EXPECT_NE(std::string::npos, out.find(part)) << part << "\n" << out;
        for (const std::string& part : shape.absent) EXPECT_EQ(std::string::npos, out.find(part)) << part << "\n" << out;
      }
    }
  }

  // The page `tavlo html` writes and the HTML of the message `tavlo mime` writes, of the body.
  std::vector<std::string> Outputs(const std::string& body) {
    Write("page.html", "<html><head><title>t</title></head><body>" + body + "</body></html>");
    const testsupport::CommandRunApart imported = Tavlo("import page.html -o page.cd");
    EXPECT_EQ(0, imported.Exit) << imported.Err;
    EXPECT_EQ(0, Tavlo("html page.cd -o page.out.html").Exit);
    EXPECT_EQ(0, Tavlo("mime page.cd -o page.eml").Exit);
    return {Read("page.out.html"), Unquoted(Read("page.eml"))};
  }

  static std::string Unquoted(const std::string& message) {
    std::string out;
    for (size_t i = 0; i < message.size(); ++i) {
      if (message.compare(i, 3, "=\r\n") == 0) {
        i += 2;
      } else if (message.compare(i, 2, "=\n") == 0) {
        i += 1;
      } else if (message.compare(i, 3, "=3D") == 0) {
        out += '=';
        i += 2;
      } else if (message.compare(i, 3, "=20") == 0) {
        // A blank at the end of an encoded line.
        out += ' ';
        i += 2;
      } else {
        out += message[i];
      }
    }
    return out;
  }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }
};


// A side set after "border:none" is that side's own, as the cascade of shorthands and longhands
// gives it: Outlook's quote bar and the rule above its quoted header are drawn, in their colours.
TEST_F(SenderLookCliTest, ASideSetAfterNoBorderIsDrawn) {
  const std::vector<Shape> shapes = {
      {"<p>Reply</p><div style='border:none;border-left:solid #1010ff 1.5pt;padding:0 0 0 4pt'><p>quoted</p></div>",
       {"border-style:solid;border-color:rgb(16,16,255);border-width: 0 0 0 2;"},
       {"border-style:none"}},
      {"<div style='border:none;border-top:solid #E1E1E1 1.0pt;padding:3.0pt 0 0 0'><p>From: a</p></div>",
       {"border-style:solid;border-color:rgb(225,225,225);border-width: 1 0 0 0;"},
       {"border-style:none"}},
      // The side alone, and the whole border after a side, read as before.
      {"<div style='border-left:2px solid #888888'><p>bar</p></div>",
       {"border-style:solid;border-color:rgb(136,136,136);border-width: 0 0 0 2;"},
       {}},
      {"<div style='border-left:2px solid #888888;border:none'><p>no bar</p></div><p>after</p>", {}, {"border-width: 0 0 0 2"}},
  };
  ExpectShapes(shapes);
}

// A block further out than the one a paragraph's border draws draws its bar beside the paragraph too:
// a quote at depth four shows four bars, each where its quote begins, each drawn once beside all the
// paragraphs its quote holds; and the rule above Outlook's quoted header stands beside the reply's bar.
TEST_F(SenderLookCliTest, EachQuoteLevelDrawsItsBar) {
  const std::string bar = "<blockquote style=\"margin: 0 0 0 %spx; padding: 0; border-left: 2px solid #888888\">";
  auto at = [&](const char* margin) { return bar.substr(0, bar.find("%s")) + margin + bar.substr(bar.find("%s") + 2); };
  std::string nested = "<p>top</p>";
  for (const char* word : {"one", "two", "three", "four"})
    nested += std::string("<blockquote style='border-left:2px solid #888888;padding-left:4px'>") + word;
  nested += "</blockquote></blockquote></blockquote></blockquote><p>after</p>";
  const std::string own = "<div style=\" border-style:solid;border-color:rgb(136,136,136);border-width: 0 0 0 2;padding: 0 0 0 4;";
  const std::vector<Shape> shapes = {
      {nested.c_str(),
       {own + "\" class=\"pabid3\">one</div>" + at("40") + own + "margin-left: 44px;\" class=\"pabid4\">two</div>" +
        at("44") + own + "margin-left: 44px;\" class=\"pabid5\">three</div>" + at("44") + own +
        "margin-left: 44px;\" class=\"pabid6\">four</div></blockquote></blockquote></blockquote>"},
       {}},
      // The paragraphs of one level share their bars' blocks (the inner quote's first stands below the
      // margin that meets its top).
      {"<blockquote style='border-left:3px solid #0000ff'><p>outer</p><blockquote style='border-left:2px solid "
       "#888888'><p>inner one</p><p>inner two</p></blockquote></blockquote>",
       {"<blockquote style=\"margin: 0 0 0 40px; padding: 0; border-left: 3px solid #0000ff\"><div style=\" "
        "border-style:solid;border-color:rgb(136,136,136);border-width: 0 0 0 2;margin-left: 40px; margin-top: 16px; "
        "margin-bottom: 0px;\" class=\"pabid3\">inner "
        "one</div><div style=\" border-style:solid;border-color:rgb(136,136,136);border-width: 0 0 0 2;margin-left: "
        "40px;\" class=\"pabid4\">inner two</div></blockquote>"},
       {}},
      {"<p>Reply</p><div style='border:none;border-left:solid #1010ff 1.5pt;padding:0 0 0 4pt'><div "
       "style='border:none;border-top:solid #E1E1E1 1.0pt;padding:3.0pt 0 0 0'><p><b>From:</b> a</p></div><p>quoted</p></div>",
       {"<blockquote style=\"margin: 0 0 0 0px; padding: 0; border-left: 2px solid #1010ff\"><div style=\" "
        "border-style:solid;border-color:rgb(225,225,225);border-width: 1 0 0 0;padding: 20 0 0 0;margin-left: 5px; "
        "margin-top: 16px; margin-bottom: 0px;\"",
        "padding: 0 0 0 5;\" class=\"pabid"},
       {}},
      // One quote has one bar, drawn by its paragraph.
      {"<blockquote style='border-left:2px solid #888888'>one</blockquote>", {"border-width: 0 0 0 2"}, {"<blockquote"}},
  };
  ExpectShapes(shapes);
}

// Nested framed blocks (a reply quoted in framed replies, each a div with a border and padding): each
// block's bar is written once, beside all the paragraphs it holds, not once per paragraph; past 16
// levels the outermost 16 are drawn, which the deeper levels' paragraphs share. The page grows with
// its paragraphs, not with its paragraphs times its depth, and keeps every word.
TEST_F(SenderLookCliTest, NestedFramedBlocksDrawEachBarOnce) {
  struct Case {
    int depth;
    size_t bars;
  };
  for (const Case c : {Case{4, 3}, Case{24, 16}}) {
    SCOPED_TRACE(c.depth);
    std::string body;
    for (int i = 0; i < c.depth; ++i)
      body += "<div style='border:1px solid #c00000;padding:4px'><p>in " + std::to_string(i) + "</p>";
    for (int i = c.depth - 1; i >= 0; --i) body += "<p>out " + std::to_string(i) + "</p></div>";
    for (const std::string& out : Outputs(body)) {
      EXPECT_EQ(Count(out, "<blockquote"), c.bars);
      EXPECT_EQ(Count(out, "</blockquote>"), c.bars);
      for (int i = 0; i < c.depth; ++i) {
        EXPECT_NE(out.find(">in " + std::to_string(i) + "<"), std::string::npos) << i;
        EXPECT_NE(out.find(">out " + std::to_string(i) + "<"), std::string::npos) << i;
      }
    }
  }
}

// Left alignment in a right-to-left block is said, since such a block aligns right by itself; a
// paragraph inherits the block's direction.
TEST_F(SenderLookCliTest, LeftAlignmentInARightToLeftBlock) {
  const std::vector<Shape> shapes = {
      {"<div dir='rtl'><p>by dir</p><p style='text-align:left'>left one</p></div>",
       {"div.pabid3 { direction: rtl;", "<div align='left' class=\"pabid3\"><span style=\"direction: rtl;\">left one"},
       {}},
      {"<p dir='rtl' style='text-align:left'>own left</p><p>after</p>",
       {"<div style=\" margin-top: 0px;\" align='left' class=\"pabid2\">"}, {}},
      {"<div dir='rtl'><p>by dir</p></div>", {}, {"align='left'"}},
  };
  ExpectShapes(shapes);
}

// Text that keeps its blanks by its style keeps those it begins with; a pre in a quote in a quote
// stands at the inner quote's margin.
TEST_F(SenderLookCliTest, PreformattedBlocksKeepTheirBlanksAndPlace) {
  const std::vector<Shape> shapes = {
      {"<p style='white-space:pre-wrap'>  two  x</p>", {">&#160; two&#160; x</div>"}, {}},
      {"<div style='white-space:pre'>   three</div>", {">&#160;&#160; three</div>"}, {}},
      {"<div style='white-space:break-spaces'>  four</div>", {">&#160; four</div>"}, {}},
      {"<p>top</p><blockquote><p>outer</p><blockquote><p>inner</p><pre>code here</pre><p>inner after</p>"
       "</blockquote></blockquote><p>end</p>",
       {"div.pabid5 {margin-left: 0.83in; ", "<div class=\"pabid5\"><span style=\"font-family: monospace; \">code here"},
       {}},
  };
  ExpectShapes(shapes);
}

// Marked text is highlighted and an explained abbreviation underlined with a browser's dotted line; a
// rule keeps its width, thickness, place, shading and colour.
TEST_F(SenderLookCliTest, MarksAbbreviationsAndRules) {
  const std::vector<Shape> shapes = {
      {"<p>a <mark>marked</mark> and <abbr title='x'>ABBR</abbr> <abbr>bare</abbr></p>",
       {"<span style=\"background: #ffffc2;color: rgb(0,0,0); \">marked</span>",
        "<span style=\"text-decoration: underline dotted; \">ABBR</span>"},
       {"underline; \">ABBR", "ABBR bare"}},
      // Under a line drawn solid the abbreviation's is not seen.
      {"<p><u>a <abbr title='x'>ABBR</abbr></u></p>", {"<span style=\"text-decoration: underline; \">a ABBR</span>"},
       {"dotted"}},
      // Shaded, as a browser's own rule, in a browser's rule grey.
      {"<hr width='50%' align='left' size='4'>", {"<hr width=\"50%\" size=\"4\" align='left' style=\"color: #808080;\">"},
       {}},
      // A style's height is the room between the rule's two border lines.
      {"<hr style='width:200px;height:3px'>", {"<hr width=\"200\" size=\"5\" align='center' style="}, {"noshade"}},
      // A rule of no given thickness is a browser's two pixels thick.
      {"<hr width='75%' align='right'>", {"<hr width=\"75%\" size=\"2\" align='right' style="}, {"noshade"}},
      // As wide as its line, its side lines inside it.
      {"<hr>", {"<hr width=\"100%\" size=\"2\" align='left' style=\"color: #808080; width: auto;\">"}, {}},
      // Solid where the sender's is: a noshade, a color attribute, a divider drawn by its background.
      {"<hr size=1 noshade>", {"<hr width=\"100%\" size=\"1\" align='left' noshade style=\"color: #808080; width: auto;\">"},
       {}},
      {"<hr color='#cc0000'>",
       {"noshade style=\"color: rgb(204,0,0); background-color: rgb(204,0,0); border-color: rgb(204,0,0); width: auto;\">"},
       {}},
      {"<hr style='background-color:#ccc;border:0;height:1px'>",
       {"<hr width=\"100%\" size=\"1\" align='left' noshade style=\"color: rgb(204,204,204); background-color: "
        "rgb(204,204,204); border-color: rgb(204,204,204); width: auto;\">"},
       {}},
  };
  ExpectShapes(shapes);
}

// A column its sender centres stands in the middle; a heading and a block keep their alignment, and a
// paragraph or list takes the one of the blocks around it.
TEST_F(SenderLookCliTest, CentredColumnsAndAlignedBlocks) {
  const std::vector<Shape> shapes = {
      // The table itself is centred, not the paragraph around it, whose alignment its cells would take.
      {"<table align=center width=600><tr><td>col</td></tr></table>", {"<table align=\"center\" width=\"600\" border='0'"},
       {"<div align='center'"}},
      {"<table style='margin:0 auto' width=300><tr><td>col</td></tr></table>",
       {"<table align=\"center\" width=\"300\" border='0'"},
       {"<div align='center'"}},
      {"<table width=100%><tr><td><table align=center width=300><tr><td>inner</td></tr></table></td></tr></table>",
       {"<table align=\"center\" width=\"300\" border='0'"}, {}},
      {"<table align=left width=300><tr><td>col</td></tr></table>", {}, {"align='center'"}},
      {"<table width=100%><tr><td align=center><table width=400><tr><td>inner</td></tr></table></td></tr></table>",
       {"<table align=\"center\" width=\"400\" border='0'"}, {}},
      {"<table width=100%><tr align=center><td><table width=400><tr><td>inner</td></tr></table></td></tr></table>",
       {"<table align=\"center\" width=\"400\" border='0'"}, {}},
      {"<table width=100%><tr><td style='text-align:center'><table width=400><tr><td>in</td></tr></table></td></tr>"
       "</table>",
       {}, {"<table align=\"center\""}},
      {"<p>a</p><h1 align=center>Title</h1><p>b</p>",
       {"<div style=\" margin-top: 21.4px; margin-bottom: 21.4px;\" align='center' class=\"pabid3\"><span "
        "style=\"font-size: 24pt; \"><b>Title</b>",
        "<div class=\"pabid4\">b</div>"},
       {}},
      {"<h2 style='text-align:center'>Sub</h2>after",
       {"<div style=\" margin-top: 0px; margin-bottom: 19.9px;\" align='center'", "<div class=\"pabid1\">after"}, {}},
      {"<p style='text-align:justify'>both edges</p>", {"<div style=\" margin-top: 0px;\" align='justify'"}, {}},
      {"<div style='text-align:center'><p>in</p><div>deeper</div></div><p>out</p>",
       {"<div align='center' class=\"pabid2\">in</div>",
        "<div style=\" margin-top: 16px; margin-bottom: 0px;\" align='center' class=\"pabid3\">deeper</div>",
        "<div class=\"pabid4\">out</div>"},
       {}},
      {"<center><p>in</p></center><p>out</p>", {"<div align='center' class=\"pabid2\">in</div>"}, {}},
      {"<div style='text-align:right'><ul><li>item</li></ul></div>",
       {"ul.pabid3 {list-style-type: disc; margin-top: 0; margin-bottom: 0; text-align: right; }"}, {}},
  };
  ExpectShapes(shapes);
}

// A heading stands apart from what is above it and from what follows it by a browser's margins, .67em
// to 2.33em of the heading's own size, or its style's: its block says them in pixels, past its class's
// line of the text (the definition's double spacing, 1.17 to 1.56 lines of the text where a browser's
// are). A browser's margin above the page's first block is none.
TEST_F(SenderLookCliTest, AHeadingHasSpaceAboveAndBelowIt) {
  const std::vector<Shape> shapes = {
      {"<p>a</p><h2>Heading</h2>after", {"div.pabid3 {margin-top: 1em; margin-bottom: 1em; }",
                                        "<div style=\" margin-top: 19.9px; margin-bottom: 19.9px;\" class=\"pabid3\"><span",
                                        "div.pabid1 {}", "<div class=\"pabid1\">after"},
       {}},
      {"<h3 style='margin-bottom:0'>Tight</h3>after",
       {"div.pabid2 {margin-top: 1em; }", "<div style=\" margin-top: 0px; margin-bottom: 0px;\" class=\"pabid2\">"},
       {"margin-bottom: 1em"}},
  };
  ExpectShapes(shapes);
}

// A heading in a table cell keeps a browser's margins as elsewhere, but for the one above it at the
// cell's top, which a browser drops there.
TEST_F(SenderLookCliTest, AHeadingInACellKeepsItsMargins) {
  const std::vector<Shape> shapes = {
      {"<table><tr><td>x<h2>t</h2>text</td></tr></table>",
       {"x<div style=\" margin-top: 19.9px; margin-bottom: 19.9px;\" class=\"pabid3\"><span style=\"font-size: 18pt; "
        "\"><b>t</b></span></div><div class=\"pabid1\">text</div></td>"},
       {}},
      {"<table><tr><td><h2>t</h2>text</td></tr></table>",
       {"<td border=\"0\" style=\"border: 0px solid black;\"><div style=\" margin-top: 0px; margin-bottom: "
        "19.9px;\" class=\"pabid1\"><span style=\"font-size: 18pt; \"><b>t</b></span></div><div class=\"pabid1\">text"},
       {}},
  };
  ExpectShapes(shapes);
}

// The page of a received message keeps its sender's page colour, by attribute or by style sheet, as
// a value only: what the attribute's text holds besides stays inside its quotes.
TEST_F(SenderLookCliTest, AReceivedPageKeepsItsPageColour) {
  Write("colour.eml",
        "From: a@example.com\r\nTo: b@example.com\r\nSubject: c\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n<html><head><style>body{background-color:#ffeecc}</style></head>"
        "<body bgcolor=\"#ccffcc&quot; onload=&quot;x\"><p>x</p></body></html>");
  ASSERT_EQ(0, Tavlo("html colour.eml -o colour.html").Exit);
  const std::string page = Read("colour.html");
  EXPECT_NE(std::string::npos, page.find("<style>body{background-color:#ffeecc}</style>")) << page;
  EXPECT_NE(std::string::npos, page.find("<body bgcolor=\"#ccffcc&quot; onload=&quot;x\">")) << page;
  EXPECT_EQ(1u, Count(page, "<body")) << page;
}

// The blocks inside a list item stand apart as a browser sets them: the item's li and the divisions
// of its paragraphs say the margins of its blocks, collapsed where they touch; the font the li says
// is one that every paragraph of the item has. A list at the page's top has no browser's margin above
// its first item.
TEST_F(SenderLookCliTest, BlocksInsideAnItemKeepTheirSpace) {
  const std::vector<Shape> shapes = {
      {"<ul><li><p>a</p><p>b</p></li><li>c</li></ul>",
       {"<li style=\"list-style-type: disc; margin-top: 0px; margin-bottom: 16px; \">a<div style=\" margin-left: "
        "0.00in; margin-top: 16px; margin-bottom: 0px;\" class=\"pabid3\">b</div><li style=\"list-style-type: disc; \">c"},
       {}},
      {"<ul><li><h3>t</h3>text</li></ul>",
       {"<li style=\"list-style-type: disc; \"><span style=\"font-size: 14pt; "
        "\"><b>t</b></span><div style=\" margin-left: 0.00in; margin-top: 18.7px; margin-bottom: 0px;\""},
       {}},
      {"<ul><li>x<div>y</div></li></ul>", {"<li style=\"list-style-type: disc; \">x<br>y"}, {"px;"}},
  };
  ExpectShapes(shapes);
}

// Text the page sizes at 10 points (a heading of the fifth level at a browser's size, small, a font
// element's size 2, a style's 10pt or 13px) is written at its size, not at the reader's own, which
// unsized text keeps; a link's size stays on its text, never on its anchor.
TEST_F(SenderLookCliTest, TextSizedAtTenPointsKeepsItsSize) {
  const std::vector<Shape> shapes = {
      {"<h5>five</h5><p>plain</p>", {"<span style=\"font-size: 10pt; \"><b>five</b></span>", ">plain</div>"}, {}},
      {"<p><small>less</small> <font size=2>two</font> <span style='font-size:10pt'>pt</span> "
       "<span style='font-size:13px'>px</span> plain</p>",
       {"<span style=\"font-size: 10pt; \">less</span> <span style=\"font-size: 10pt; \">two</span> ",
        "<span style=\"font-size: 10pt; \">pt</span> ", "<span style=\"font-size: 10pt; \">px</span> plain</div>"},
       {}},
      // A font element's size counted from the middle one comes to 10 points as well.
      {"<p><font size=-1>minus</font> plain</p>", {"<span style=\"font-size: 10pt; \">minus</span> plain</div>"}, {}},
      {"<p><a href='http://x.example/' style='font-size:10pt;text-decoration:none'>small link</a></p>",
       {"<a href=\"http://x.example/\" style=\"text-decoration: none\"><span style=\"font-size: 10pt; "},
       {"style=\"font-size: 10pt\""}},
  };
  ExpectShapes(shapes);
}

// A link drawn as a button keeps its background and padding on its anchor, and its text its own
// colour; a link that inherits its colour shows the colour around it, not the reader's link blue. A
// value that is not a plain colour or length is not written at all.
TEST_F(SenderLookCliTest, ALinkButtonKeepsItsLook) {
  const std::vector<Shape> shapes = {
      {"<p><a href='http://x.example/' style='background-color:#1a73e8;color:#ffffff;padding:10px 20px;"
       "text-decoration:none'>Confirm</a></p>",
       {"<a href=\"http://x.example/\" style=\"text-decoration: none; background-color: #1a73e8; padding: 10px 20px "
        "10px 20px\"><span style=\"color: rgb(255,255,255); text-decoration: none; \">Confirm</span></a>"},
       {"#0000ff"}},
      {"<p><a href='http://x.example/' style='background:#336699;color:white'>Open</a></p>",
       {"style=\"color: white; background-color: #336699\"", "color: rgb(255,255,255)"}, {}},
      {"<p style='color:#cc0000'>see <a href='http://y.example/' style='color:inherit'>this</a></p>",
       {"<a href=\"http://y.example/\" style=\"color: #cc0000\"><span style=\"color: rgb(204,0,0); \">this</span>"}, {}},
      {"<p><a href='http://z.example/' style='background:url(&quot;x&quot;) red;padding:3px;color:red'>z</a></p>",
       {"style=\"color: red; padding: 3px 3px 3px 3px\""}, {"url(", "background"}},
  };
  ExpectShapes(shapes);
}

// A size relative to the one around it counts from that size, not from the reader's; the blanks
// between the spans are the div's, at its size.
TEST_F(SenderLookCliTest, RelativeSizesCountFromTheSizeAround) {
  ExpectShapes({{"<div style='font-size:20px'>big <span style='font-size:50%'>half</span> <span "
                 "style='font-size:1.5em'>more</span> <span style='font-size:50%'><span "
                 "style='font-size:200%'>back</span></span></div>",
                 {"<span style=\"font-size: 15pt; \">big </span><span style=\"font-size: 8pt; \">half</span><span "
                  "style=\"font-size: 15pt; \"> </span><span style=\"font-size: 23pt; \">more</span><span style=\"font-"
                  "size: 15pt; \"> </span><span style=\"font-size: 16pt; \">back</span>"},
                 {"font-size: 5pt"}}});
}

// smaller, larger, small and big step the size around them by a fifth, in a heading from the heading's
// size; a relative size with nothing sized above it counts from a browser's 12 points.
TEST_F(SenderLookCliTest, RelativeKeywordsAndElementsCountFromTheSizeAround) {
  const std::vector<Shape> shapes = {
      {"<div style='font-size:24px'>a <small>less</small> <big>more</big> <span style='font-size:smaller'>s</span> "
       "<span style='font-size:larger'>l</span></div>",
       {"<span style=\"font-size: 18pt; \">a </span><span style=\"font-size: 15pt; \">less</span><span "
        "style=\"font-size: 18pt; \"> </span><span style=\"font-size: 22pt; \">more</span><span style=\"font-size: "
        "18pt; \"> </span><span style=\"font-size: 15pt; \">s</span><span style=\"font-size: 18pt; \"> </span><span "
        "style=\"font-size: 22pt; \">l</span>"},
       {}},
      {"<h1>Big <small>less</small></h1><p>t</p>",
       {"<span style=\"font-size: 24pt; \"><b>Big </b></span><span style=\"font-size: 20pt; \"><b>less</b></span>"}, {}},
      {"<h2>Sub <span style='font-size:50%'>half</span></h2><p>t</p>", {"<span style=\"font-size: 9pt; \"><b>half</b>"}, {}},
      {"<p><span style='font-size:50%'>top half</span></p>", {"<span style=\"font-size: 6pt; \">top half</span>"}, {}},
  };
  ExpectShapes(shapes);
}

// A font element's size is written at a browser's size of it: in pixels where the rich text's points
// of it are not within half a pixel of them (1, 4 and 7; +1 is 4, -2 is 1), in points where they are.
TEST_F(SenderLookCliTest, FontElementSizesAreABrowsersSizes) {
  ExpectShapes({{"<p><font size=1>one</font> <font size=4>four</font> <font size=7>seven</font> <font size=+1>up</font> "
                 "<font size=-2>down</font> <font size=5>five</font> <font size=6>six</font> plain</p>",
                 {"<span style=\"font-size: 10px; \">one</span> <span style=\"font-size: 18px; \">four</span> "
                  "<span style=\"font-size: 48px; \">seven</span> <span style=\"font-size: 18px; \">up</span> "
                  "<span style=\"font-size: 10px; \">down</span> <span style=\"font-size: 18pt; \">five</span> "
                  "<span style=\"font-size: 24pt; \">six</span> plain</div>"},
                 {"font-size: 14pt", "font-size: 32pt", "font-size: 8pt"}}});
}

// Text that follows an outermost list on its level stands below the list by the list's bottom margin;
// a paragraph after it meets that margin with its own, and keeps no margin of the list's.
TEST_F(SenderLookCliTest, TextAfterAListStandsBelowItsMargin) {
  const std::vector<Shape> shapes = {
      {"<ul><li>a</li></ul>text", {"</ul><div style=\" margin-top: 16px; margin-bottom: 0px;\" class=\"pabid"}, {}},
      {"<ol><li>a</li><li>b</li></ol>more <b>bold</b>",
       {"</ol><div style=\" margin-top: 16px; margin-bottom: 0px;\" class=\"pabid"}, {}},
      {"<ul style='margin-bottom:40px'><li>a</li></ul>text",
       {"</ul><div style=\" margin-top: 40px; margin-bottom: 0px;\" class=\"pabid"}, {}},
      {"<table><tr><td><ul><li>a</li></ul>text</td></tr></table>",
       {"</ul><div style=\" margin-top: 16px; margin-bottom: 0px;\" class=\"pabid"}, {}},
      {"<ol><li>a</li></ol><p>x</p>", {"</ol><div class=\"pabid"}, {"margin-top: 16px; margin-bottom: 0px;\" class"}},
  };
  ExpectShapes(shapes);
}

// An empty div's line keeps its dashed, dotted or double style; an empty div of a class whose border the
// page's style sheet gives is a line too, and one of a class the sheet gives none leaves nothing.
TEST_F(SenderLookCliTest, EmptyDivLinesKeepTheirStyleAndTheirSheetsBorder) {
  const std::vector<Shape> shapes = {
      {"<p>a</p><div style='border-top:3px dashed #cc0000'></div><p>b</p>",
       {"<hr width=\"100%\" size=\"3\" align='left' noshade style=\"color: rgb(204,0,0); background-color: rgb(204,0,0); "
        "border-color: rgb(204,0,0); border-style: dashed; border-width: 3px 0 0px; height: 0; width: auto;\">"},
       {}},
      {"<p>a</p><div style='border:1px dotted #000000'></div><p>b</p>",
       {"border-style: dotted; border-width: 1px 0 1px; height: 0; width: auto;\">"}, {}},
      {"<p>a</p><div style='border-top:1px solid #cccccc'></div><p>b</p>", {"border-color: rgb(204,204,204); width: auto;\">"},
       {"border-style"}},
      {"<style>.sep {border-top: 6px double #cccccc}</style><p>a</p><div class='sep'></div><p>b</p>",
       {"<hr width=\"100%\" size=\"6\" align='left' noshade style=\"color: rgb(204,204,204); background-color: "
        "rgb(204,204,204); border-color: rgb(204,204,204); border-style: double; border-width: 6px 0 0px; height: 0; "
        "width: auto;\">"},
       {}},
      {"<style>.sep {border-top: 6px solid #cccccc}</style><p>a</p><div class='other'></div><p>b</p>", {">a</div>"},
       {"<hr"}},
  };
  ExpectShapes(shapes);
}

// A list inside a quote or an indented div stands in by the block's indentation besides its own.
TEST_F(SenderLookCliTest, AListInAnIndentedBlockStandsInByIt) {
  const std::vector<Shape> shapes = {
      {"<blockquote><ul><li>one</li></ul></blockquote>", {"<ul style=\"padding-left: 0.25in; margin-left: 0.58in; \""},
       {"margin-left: 0.17in"}},
      {"<div style='margin-left:40px'><ol><li>x</li></ol></div>",
       {"<ol style=\"padding-left: 0.25in; margin-left: 0.58in; \""}, {"margin-left: 0.17in"}},
      {"<ul><li>plain</li></ul>", {"<ul style=\"padding-left: 0.25in; margin-left: 0.17in; \""}, {}},
  };
  ExpectShapes(shapes);
}

// The text after a definition list stands where the text around the list does, not at its last
// description's indentation; a definition list without margins right after a p stands below the p's
// bottom margin.
TEST_F(SenderLookCliTest, DefinitionListsMeetTheirNeighbours) {
  const std::vector<Shape> shapes = {
      {"<dl><dt>t</dt><dd>d</dd></dl>after", {"div.pabid4 {} </style>", "<div class=\"pabid4\">after</div>"},
       {"div.pabid4 {margin-left"}},
      {"<p>para</p><dl style='margin:0'><dt>t</dt><dd>d</dd></dl>",
       {"div.pabid3 {margin-top: 1em; }", "<div class=\"pabid3\">t</div>"}, {}},
  };
  ExpectShapes(shapes);
}

// A break that ends inside an inline element and another right after it, before a block, draw the
// empty line between them, as two breaks side by side do.
TEST_F(SenderLookCliTest, TwoBreaksBeforeABlockKeepTheirEmptyLine) {
  const std::vector<Shape> shapes = {
      {"<b>t<br></b><br><div>x</div>", {"<b>t<br><br></b></div>"}, {}},
      {"To: x<br><br><div>Hello!</div>", {"To: x<br><br></div>"}, {}},
      {"<b>t<br></b><div>x</div>", {"<b>t<br></b></div>"}, {"<br><br>"}},
  };
  ExpectShapes(shapes);
}

// A line height that no definition's spacing says stands on its block: a number as it is, a length or
// a share in pixels of the text of the element that gives it.
TEST_F(SenderLookCliTest, LineHeightsKeepTheirSize) {
  const std::vector<Shape> shapes = {
      {"<p style='line-height:28px'>one</p>", {"line-height: 28px;\" class=\"pabid2\">one</div>"}, {}},
      {"<p style='line-height:1.2'>x</p>", {"line-height: 1.2;\" class=\"pabid2\">x</div>"}, {}},
      {"<div style='font-size:20px;line-height:120%'><p style='font-size:12px'>c</p></div>",
       {"margin-top: 0px; line-height: 24px;\" class=\"pabid3\"><span style=\"font-size: 9pt; \">c</span>"}, {}},
      // Double and one and a half are the definition's spacing.
      {"<p style='line-height:2'>d</p><p style='line-height:150%'>e</p>", {}, {"line-height: 2;", "line-height: 24px"}},
  };
  ExpectShapes(shapes);
}

// Spaced letters keep their room, a length or ems of the text's size, in the run's span alone.
TEST_F(SenderLookCliTest, LetterSpacingIsKeptForItsRun) {
  const std::vector<Shape> shapes = {
      {"<p>plain <span style='letter-spacing:4px'>spaced</span> end</p>",
       {"plain <span style=\"letter-spacing: 4px; \">spaced</span> end"}, {}},
      {"<p style='letter-spacing:0.1em'>all</p>", {"<span style=\"letter-spacing: 1.6px; \">all</span>"}, {}},
      {"<p style='letter-spacing:normal'>none</p>", {}, {"letter-spacing"}},
  };
  ExpectShapes(shapes);
}

// The text after a p inside an aligned block, outside tables, stands as the block aligns it.
TEST_F(SenderLookCliTest, TextAfterAParagraphInAnAlignedBlockKeepsItsAlignment) {
  const std::vector<Shape> shapes = {
      {"<div align=center><p>a</p>b</div>", {"align='center' class=\"pabid3\">b</div>"}, {}},
      {"<div style='text-align:right'><p>a</p>b</div>", {"align='right' class=\"pabid3\">b</div>"}, {}},
      {"<div><p>a</p>b</div>", {}, {"align='center'", "align='right'"}},
  };
  ExpectShapes(shapes);
}

// A cell keeps its height (a spacer row's), in whole pixels; a share of the table is not kept.
TEST_F(SenderLookCliTest, ASpacerCellKeepsItsHeight) {
  const std::vector<Shape> shapes = {
      {"<table><tr><td>a</td></tr><tr><td height='20'></td></tr></table>", {"<td height=\"20\""}, {}},
      {"<table><tr><td>a</td></tr><tr><td style='height:15pt'></td></tr></table>", {"<td height=\"20\""}, {}},
      {"<table><tr><td height='50%'>a</td></tr></table>", {}, {"height="}},
      {"<table><tr><td height='20\" onclick=\"x'>a</td></tr></table>", {}, {"onclick", "height="}},
  };
  ExpectShapes(shapes);
}

}  // namespace
