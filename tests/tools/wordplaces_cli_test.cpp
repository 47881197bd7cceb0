// Each word of the sender stands where a browser draws it on the sender's page, by every road a page
// takes: `tavlo import` and `tavlo html` of the .CD file, the HTML part of `tavlo mime` of it, and the
// page as a received message (its import rendered by `tavlo html`, and the page `tavlo html IN.eml`
// writes). The pages are read by an HTML5 tree builder (page_words.py, html5lib): each word with the
// lists and items, the table cells around it, whether its line is centred, and the empty lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scratch_cli.h"

namespace {

// This folder, where the build found check_html.py.
const std::string kHere = std::string(TAVLO_CHECK_HTML).substr(0, std::string(TAVLO_CHECK_HTML).find_last_of('/'));

// Debian's python3-html5lib is Debian's python's: that interpreter where it stands.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

struct Shape {
  const char* name;
  std::string body;
  // The words compared, in their order on the page, without where they stand; empty: every word of
  // the page with its lists, cells and alignment.
  std::vector<std::string> only = {};
};

class WordPlacesCliTest : public clitest::ScratchCliTest {
 protected:
  // page_words.py's reading of a file of the scratch folder (a message's HTML part with "--message").
  std::vector<std::string> Words(const std::string& file, bool message = false) {
    const testsupport::CommandRunApart run = testsupport::RunCommandApart(
        Python() + " '" + kHere + "/page_words.py' " + (message ? "--message " : "") + "'" + dir_ + "/" + file + "'");
    EXPECT_EQ(0, run.Exit) << run.Err;
    return Lines(run.Out.empty() ? run.Out : run.Out.substr(0, run.Out.size() - 1));
  }

  static std::vector<std::string> Only(const std::vector<std::string>& reading, const std::vector<std::string>& words) {
    if (words.empty()) return reading;
    std::vector<std::string> kept;
    for (const std::string& line : reading) {
      const std::string word = line.substr(0, line.find('\t'));
      for (const std::string& w : words)
        if (w == word) kept.push_back(word);
    }
    return kept;
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  // The sender's page and every road's page read alike.
  void ExpectEveryRoadReadsAsTheSender(const Shape& shape) {
    SCOPED_TRACE(shape.name);
    const std::string page = "<html><head><title>t</title></head><body>" + shape.body + "</body></html>";
    Write("page.html", page);
    const std::vector<std::string> sender = Only(Words("page.html"), shape.only);
    ASSERT_FALSE(sender.empty());

    ASSERT_EQ(0, Tavlo("import page.html -o page.cd").Exit);
    ASSERT_EQ(0, Tavlo("html page.cd -o page.out.html").Exit);
    EXPECT_EQ(Joined(sender), Joined(Only(Words("page.out.html"), shape.only))) << "html\n" << Read("page.out.html");
    const testsupport::CommandRunApart mime =
        Tavlo("mime page.cd -o page.eml --from a@example.com --to b@example.com --subject s");
    ASSERT_EQ(0, mime.Exit) << mime.Err;
    EXPECT_EQ(Joined(sender), Joined(Only(Words("page.eml", true), shape.only))) << "mime\n" << Read("page.eml");

    Write("received.eml",
          "From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
          "Content-Type: text/html; charset=utf-8\r\n\r\n" +
              page + "\r\n");
    ASSERT_EQ(0, Tavlo("import received.eml -o received.cd").Exit);
    ASSERT_EQ(0, Tavlo("html received.cd -o received.out.html").Exit);
    EXPECT_EQ(Joined(sender), Joined(Only(Words("received.out.html"), shape.only)))
        << "received, imported\n" << Read("received.out.html");
    ASSERT_EQ(0, Tavlo("html received.eml -o received.page.html").Exit);
    EXPECT_EQ(Joined(sender), Joined(Only(Words("received.page.html"), shape.only)))
        << "received page\n" << Read("received.page.html");
  }
};

const std::string kTable = "<table border=1><tr><td>c</td></tr></table>";

// What follows a numbered list whose last item ends with a table stands after the list, as after a
// bullet list.
TEST_F(WordPlacesCliTest, TextAfterAListWhoseLastItemEndsWithATableStandsAfterIt) {
  const Shape shapes[] = {
      {"paragraph after ol", "<ol><li>a</li><li>" + kTable + "</li></ol><p>tail</p>"},
      {"heading after ol", "<ol><li>a</li><li>" + kTable + "</li></ol><h2>head</h2><p>tail</p>"},
      {"paragraph after ul", "<ul><li>a</li><li>" + kTable + "</li></ul><p>tail</p>"},
      {"text after the item's table", "<ol><li>a</li><li>b" + kTable + "</li></ol><p>tail</p>"},
      {"in a cell", "<table><tr><td><ol><li>a</li><li>" + kTable + "</li></ol><p>tail</p></td></tr></table>"},
  };
  for (const Shape& shape : shapes) ExpectEveryRoadReadsAsTheSender(shape);
}

// An item that begins with a table is one item, its mark beside the table's first line: no empty item
// before it, no empty line above the table.
TEST_F(WordPlacesCliTest, AnItemThatBeginsWithATableIsOneItem) {
  const Shape shapes[] = {
      {"ul in a cell", "<table><tr><td><ul><li>" + kTable + "</li><li>y</li></ul></td></tr></table>"},
      {"ol in a cell", "<table><tr><td><ol><li>" + kTable + "</li><li>y</li></ol></td></tr></table>"},
      {"text first in a cell", "<table><tr><td>x<ul><li>" + kTable + "</li><li>y</li></ul></td></tr></table>"},
      {"ul", "<ul><li>" + kTable + "</li><li>y</li></ul>"},
      {"ol after text", "<p>x</p><ol><li>" + kTable + "</li><li>y</li></ol>"},
  };
  for (const Shape& shape : shapes) ExpectEveryRoadReadsAsTheSender(shape);
}

// The words after a centred block in an item stand in the item's alignment, also in a table cell.
TEST_F(WordPlacesCliTest, AWordAfterACentredBlockInAnItemIsNotCentred) {
  const Shape shapes[] = {
      {"alone", "<ul><li>w1<center>w2</center>w3</li></ul>"},
      {"in a cell", "<table border=1><tr><td>c1<ul><li>w1<center>w2</center>w3</li></ul></td></tr></table>"},
      {"in a cell, the list first", "<table border=1><tr><td><ul><li>w1<center>w2</center>w3</li></ul></td></tr></table>"},
      {"in a cell, a division", "<table><tr><td><ol><li>w1<div align=center>w2</div>w3</li></ol></td></tr></table>"},
  };
  for (const Shape& shape : shapes) ExpectEveryRoadReadsAsTheSender(shape);
}

// A collapsible section as the HTML writer exports it (a table whose first cell holds the section's
// picture, then the section's paragraphs) holding a table: what follows the table stays in the
// section, before what follows the section.
TEST_F(WordPlacesCliTest, WhatFollowsATableInAnImportedSectionStaysInIt) {
  const std::string bar =
      "<table><tr><td><img src=\"cid:_a_collapse\" alt=\"Inactive - section collapsed\"></td><td>Ann</td>"
      "<td>Budget</td></tr></table>";
  const std::vector<std::string> words = {"Before.", "A.", "table", "B.", "After."};
  const Shape shapes[] = {
      {"paragraphs", "<p>Before.</p><div>" + bar + "<p>A.</p><table border=1><tr><td>table</td></tr></table><p>B.</p></div>"
                     "<p>After.</p>", words},
      {"text", "<p>Before.</p><div>" + bar + "A.<table border=1><tr><td>table</td></tr></table>B.</div>After.", words},
  };
  for (const Shape& shape : shapes) ExpectEveryRoadReadsAsTheSender(shape);
}

}  // namespace
