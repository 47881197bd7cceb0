// Lists that hold lists and tables keep the sender's nesting through `tavlo import` and `tavlo html`:
// each page below is imported and rendered again, and the lists, items, tables and cells of the
// rendered body, with their text (every other tag and every attribute left out), must be the bytes a
// browser reads as the sender's levels and items.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "scratch_cli.h"

namespace {

struct Nesting {
  const char* body;
  const char* skeleton;  // the rendered body: list, item, table and cell tags and the text
};

class ListNestingCliTest : public clitest::ScratchCliTest {
 protected:
  std::string RenderedBody(const std::string& body) {
    Write("page.html", "<html><head><title>t</title></head><body>" + body + "</body></html>");
    const testsupport::CommandRunApart imported = Tavlo("import page.html -o page.cd");
    EXPECT_EQ(0, imported.Exit) << imported.Err;
    EXPECT_EQ(0, Tavlo("html page.cd -o page.out.html").Exit);
    const std::string page = Read("page.out.html");
    const size_t open = page.find("<body");
    const size_t start = open == std::string::npos ? std::string::npos : page.find('>', open);
    const size_t end = page.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos || end < start) return page;
    return page.substr(start + 1, end - start - 1);
  }

  // The tags of lists, items, definition lists, tables and cells without their attributes, and the
  // text; every other tag dropped. With margins, a division keeps the left margin its style attribute
  // gives ("<div 0.42in>"), or none ("<div>").
  static std::string Skeleton(const std::string& html, bool margins = false) {
    static const char* const kKept[] = {"ul", "ol", "li", "dl", "dt", "dd", "table", "td"};
    std::string out;
    for (size_t at = 0; at < html.size();) {
      if (html[at] != '<') {
        out += html[at++];
        continue;
      }
      const size_t close = html.find('>', at);
      if (close == std::string::npos) break;
      const bool ending = at + 1 < html.size() && html[at + 1] == '/';
      const size_t nameAt = at + (ending ? 2 : 1);
      size_t nameEnd = nameAt;
      while (nameEnd < close && std::isalnum(static_cast<unsigned char>(html[nameEnd]))) ++nameEnd;
      const std::string name = html.substr(nameAt, nameEnd - nameAt);
      for (const char* kept : kKept)
        if (name == kept) out += std::string(ending ? "</" : "<") + name + ">";
      if (margins && name == "div") {
        const std::string tag = html.substr(at, close - at);
        static const std::string kMargin = "margin-left: ";
        const size_t margin = ending ? std::string::npos : tag.find(kMargin);
        const size_t end = margin == std::string::npos ? margin : tag.find(';', margin);
        out += ending ? "</div>"
               : end == std::string::npos
                   ? "<div>"
                   : "<div " + tag.substr(margin + kMargin.size(), end - margin - kMargin.size()) + ">";
      }
      at = close + 1;
    }
    return out;
  }
};

TEST_F(ListNestingCliTest, ListsHoldingListsAndTablesKeepTheirLevelsAndItems) {
  const Nesting cases[] = {
      // A bulleted list after one whose last item ends in a numbered sublist stands at the first level.
      {"<ul><li>a<ol><li>b</li></ol></li></ul><ul><li>c</li></ul>", "<ul><li>a<ol><li>b</ol></ul><ul><li>c</ul>"},
      // Text after a numbered sublist whose last item holds a table goes on in the outer item.
      {"<ol><li>a<ol><li>b</li><li><table><tr><td>c</td></tr></table></li></ol>tail</li></ol>",
       "<ol><li>a<ol><li>b<li><table><td>c</td></table></ol>tail</ol>"},
      {"<ul><li>a<ul><li>b</li><li><table><tr><td>c</td></tr></table></li></ul>tail</li></ul>",
       "<ul><li>a<ul><li>b<li><table><td>c</td></table></ul>tail</ul>"},
      // A list item holding a table, inside a cell: the list goes on around the inner table.
      {"<table><tr><td><ol><li>a<table><tr><td>T</td></tr></table></li><li>b</li></ol></td></tr></table>",
       "<table><td><ol><li>a<table><td>T</td></table><li>b</ol></td></table>"},
      {"<table><tr><td><ul><li>a<table><tr><td>T</td></tr></table>after</li><li>b</li></ul></td></tr></table>",
       "<table><td><ul><li>a<table><td>T</td></table>after<li>b</ul></td></table>"},
      // An item that holds only an empty list, or nothing, is one item.
      {"<ol><li>a</li><li><ol start=23></ol></li><li>b</li></ol>", "<ol><li>a<li><li>b</ol>"},
      {"<ul><li></li><li>b</li></ul>", "<ul><li><li>b</ul>"},
      // A list whose last item ends with a table ends there: the next list of its kind begins anew.
      {"<ol><li>a<table><tr><td>t</td></tr></table></li></ol><ol><li>b<ul><li>d</li></ul>e</li></ol>",
       "<ol><li>a<table><td>t</td></table></ol><ol><li>b<ul><li>d</ul>e</ol>"},
      {"<ol><li><table><tr><td>t</td></tr></table></li><li>b</li></ol><ol><li>c</li></ol><ol><li><ul><li>d</li></ul>e</li></ol>",
       "<ol><li><table><td>t</td></table><li>b</ol><ol><li>c</ol><ol><li><ul><li>d</ul>e</ol>"},
      {"<ul><li>a<table><tr><td>t</td></tr></table></li></ul><ul><li>b<ol><li>d</li></ol>e</li></ul>",
       "<ul><li>a<table><td>t</td></table></ul><ul><li>b<ol><li>d</ol>e</ul>"},
      {"<ol><li>a<ol><li>x<table><tr><td>t</td></tr></table></li></ol></li></ol><ol><li>b</li></ol>",
       "<ol><li>a<ol><li>x<table><td>t</td></table></ol></ol><ol><li>b</ol>"},
      {"<ol><li>a<ol><li>x<table><tr><td>t</td></tr></table></li></ol></li><li>b</li></ol>",
       "<ol><li>a<ol><li>x<table><td>t</td></table></ol><li>b</ol>"},
      // A list after one whose last item ends two levels further in stands at the first level.
      {"<ol><li>a<ol><li>b<ol><li>c</li></ol></li></ol></li></ol><ol><li>d</li></ol>",
       "<ol><li>a<ol><li>b<ol><li>c</ol></ol></ol><ol><li>d</ol>"},
      {"<ol><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li></ol><ol><li>d</li></ol>",
       "<ol><li>a<ul><li>b<ol><li>c</ol></ul></ol><ol><li>d</ol>"},
      {"<ol><li>a<ol><li>b<ul><li>c</li></ul></li></ol></li></ol><ol><li>e</li></ol>",
       "<ol><li>a<ol><li>b<ul><li>c</ul></ol></ol><ol><li>e</ol>"},
      {"<ol><li>a<ol><li>b<ol><li>c</li></ol></li></ol></li><li>d</li></ol>",
       "<ol><li>a<ol><li>b<ol><li>c</ol></ol><li>d</ol>"},
      // So too inside a table cell, where the first list takes over the cell's own paragraph.
      {"<table><tr><td><ol><li>a<table><tr><td>t</td></tr></table></li></ol><ol><li>b</li></ol></td></tr></table>",
       "<table><td><ol><li>a<table><td>t</td></table></ol><ol><li>b</ol></td></table>"},
      {"<table><tr><td><ol><li>a<ol><li>b<ol><li>c</li></ol></li></ol></li></ol><ol><li>d</li></ol></td></tr></table>",
       "<table><td><ol><li>a<ol><li>b<ol><li>c</ol></ol></ol><ol><li>d</ol></td></table>"},
      {"<table><tr><td><ol><li>a</li></ol><ol><li>b</li></ol><ol><li>c</li></ol></td></tr></table>",
       "<table><td><ol><li>a</ol><ol><li>b</ol><ol><li>c</ol></td></table>"},
      {"<table><tr><td><ul><li>a<ol><li>b</li></ol></li></ul><ul><li>c</li></ul></td></tr></table>",
       "<table><td><ul><li>a<ol><li>b</ol></ul><ul><li>c</ul></td></table>"},
      {"<table><tr><td><ol><li>a</li></ol><p>x</p><ol><li>b</li></ol></td></tr></table>",
       "<table><td><ol><li>a</ol>x<ol><li>b</ol></td></table>"},
      // ... and where the cell's text stands before the first list.
      {"<table><tr><td>x<ol><li>a</li></ol><ol><li>b</li></ol></td></tr></table>",
       "<table><td>x<ol><li>a</ol><ol><li>b</ol></td></table>"},
      {"<table><tr><td>x<ol><li>a<ol><li>b<ul><li>c</li></ul><table><tr><td>t</td></tr></table></li></ol></li></ol>"
       "<ol><li>d</li></ol></td></tr></table>",
       "<table><td>x<ol><li>a<ol><li>b<ul><li>c</ul><table><td>t</td></table></ol></ol><ol><li>d</ol></td></table>"},
  };
  for (const Nesting& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.skeleton, Skeleton(RenderedBody(c.body)));
  }
}

// A description or a quote inside an item stands in the item, as far in from the item's text as a
// browser draws it (40 pixels where the page gives no margin), and what follows stands at the item's
// text again; the list's items and numbering go on around them.
TEST_F(ListNestingCliTest, BlocksInsideAnItemStandInFromItsText) {
  const Nesting cases[] = {
      // (A definition list and a paragraph are set apart by their margins: a division of their own.)
      {"<ul><li>a<dl><dt>term</dt><dd>desc</dd></dl>b</li><li>c</li></ul>",
       "<ul><li>a<div 0.00in>term</div><div 0.42in>desc</div><div 0.00in>b</div><li>c</ul>"},
      {"<ol><li>a<ol><li>x<dl><dd>d1</dd><dd style='margin-left:20px'>d2</dd></dl>y</li></ol>z</li><li>c</li></ol>",
       "<ol><li>a<ol><li>x<div 0.42in>d1</div><div 0.21in>d2</div><div 0.00in>y</div></ol><div 0.00in>z</div>"
       "<li>c</ol>"},
      {"<ul><li>a<blockquote>q</blockquote>b</li><li>c</li></ul>",
       "<ul><li>a<div 0.42in>q</div><div 0.00in>b</div><li>c</ul>"},
      // A block that stands at the item's text is a line of the item, or a division at the item's text
      // where its margin sets it apart.
      {"<ul><li><div>one</div><div>two</div></li><li>c</li></ul>", "<ul><li>onetwo<li>c</ul>"},
      {"<ul><li><p>one</p><p>two</p></li><li>c</li></ul>", "<ul><li>one<div 0.00in>two</div><li>c</ul>"},
  };
  for (const Nesting& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.skeleton, Skeleton(RenderedBody(c.body), true));
  }
}

// Text that goes on in an item after a nested list stays in it also when the page has more paragraph
// definitions before the list than the writer keeps slots for (each cell of a long table has one).
TEST_F(ListNestingCliTest, TextAfterANestedListStaysInItsItemAfterALongTable) {
  std::string rows;
  for (int r = 0; r < 100; ++r) rows += "<tr><td>x</td><td>y</td><td>z</td></tr>";
  const std::string skeleton = Skeleton(RenderedBody("<table>" + rows + "</table><ul><li>a<ul><li>b</li></ul>tail</li><li>c</li></ul>"));
  EXPECT_EQ("<ul><li>a<ul><li>b</ul>tail<li>c</ul>", skeleton.substr(skeleton.find("<ul>")));
}

}  // namespace
