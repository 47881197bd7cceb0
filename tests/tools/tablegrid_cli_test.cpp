// The grid a browser builds for the sender's table, through `tavlo import` and back out through
// `tavlo html`, byte for byte: a merged cell that runs into a merged cell from the rows above keeps
// the slots past it from the rows below (whose cells stand after them, as a browser places them),
// where no cell of a short row stands, none is written, and a row without cells that no merged cell
// reaches is no row.
#include <gtest/gtest.h>

#include <string>

#include "scratch_cli.h"

namespace {

class TableGridCliTest : public clitest::ScratchCliTest {
 protected:
  // The table `tavlo html` writes for the page body after `tavlo import`, from "<table" to its end;
  // the whole page when it holds no table.
  std::string TableWritten(const std::string& body) {
    Write("page.html", "<html><body>" + body + "</body></html>");
    const testsupport::CommandRunApart imported = Tavlo("import page.html -o page.cd");
    EXPECT_EQ(imported.Exit, 0) << imported.Err;
    const testsupport::CommandRunApart rendered = Tavlo("html page.cd -o page.out.html");
    EXPECT_EQ(rendered.Exit, 0) << rendered.Err;
    const std::string page = Read("page.out.html");
    const size_t begin = page.find("<table");
    const size_t end = page.rfind("</table>");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return page;
    return page.substr(begin, end + 8 - begin);
  }
};

TEST_F(TableGridCliTest, TheTableWrittenIsTheGridABrowserBuilds) {
  struct Case {
    const char* Body;
    const char* Table;
  };
  // c with a yellow background, as the two cases below give it: the empty cells of the slots c takes
  // past b are yellow as c is.
  const char* const yellow =
      R"(<table border='0'>)"
      R"(<tr valign='middle'>)"
      R"(<td border="0" style="border: 0px solid black;">a</td>)"
      R"(<td border="0" rowspan='2' style="border: 0px solid black;">b</td></tr>)"
      R"(<tr valign='middle'>)"
      R"(<td border="0" bgcolor="#ffff00" rowspan='2' style="border: 0px solid black;">c</td>)"
      R"(<td border="0" bgcolor="#ffff00" style="border: 0px solid black;"></td>)"
      R"(<td border="0" style="border: 0px solid black;">d</td></tr>)"
      R"(<tr valign='middle'>)"
      R"(<td border="0" bgcolor="#ffff00" style="border: 0px solid black;"></td>)"
      R"(<td border="0" bgcolor="#ffff00" style="border: 0px solid black;"></td>)"
      R"(<td border="0" style="border: 0px solid black;">e</td></tr>)"
      R"(</table>)";
  const Case cases[] = {
      // c takes columns 0-2 of rows 1-2, running into b: d and e stand in column 3, the slots c takes
      // past b are empty cells, and row 1 has no cells in columns 2 and 3.
      {"<table border=1><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2>c</td><td>d</td></tr>"
       "<tr><td>e</td></tr></table>",
       R"(<table border='1'>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">a</td>)"
       R"(<td border="1" rowspan='2' style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" rowspan='2' style="border: 1px solid black;">c</td>)"
       R"(<td border="1" style="border: 1px solid black;"></td>)"
       R"(<td border="1" style="border: 1px solid black;">d</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;"></td>)"
       R"(<td border="1" style="border: 1px solid black;"></td>)"
       R"(<td border="1" style="border: 1px solid black;">e</td></tr>)"
       R"(</table>)"},
      // c's background, as a style or as bgcolor, covers the slots it takes past b too.
      {"<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2 style=\"background:#ff0\">c</td>"
       "<td>d</td></tr><tr><td>e</td></tr></table>",
       yellow},
      {"<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2 bgcolor=#ff0>c</td>"
       "<td>d</td></tr><tr><td>e</td></tr></table>",
       yellow},
      // So does its background image.
      {"<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2 "
       "style=\"background-image:url(cid:x)\">c</td><td>d</td></tr><tr><td>e</td></tr></table>",
       R"(<table border='0'>)"
       R"(<tr valign='middle'>)"
       R"(<td border="0" style="border: 0px solid black;">a</td>)"
       R"(<td border="0" rowspan='2' style="border: 0px solid black;">b</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="0" rowspan='2' style="background-image: url(cid:x);)"
       R"(background-repeat:repeat;border: 0px solid black;">c</td>)"
       R"(<td border="0" style="background-image: url(cid:x);)"
       R"(background-repeat:repeat;border: 0px solid black;"></td>)"
       R"(<td border="0" style="border: 0px solid black;">d</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="0" style="background-image: url(cid:x);)"
       R"(background-repeat:repeat;border: 0px solid black;"></td>)"
       R"(<td border="0" style="background-image: url(cid:x);)"
       R"(background-repeat:repeat;border: 0px solid black;"></td>)"
       R"(<td border="0" style="border: 0px solid black;">e</td></tr>)"
       R"(</table>)"},
      // A browser draws nothing at row 2, column 2: no cell is written there.
      {"<table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", R"(<table border='1'>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">a</td>)"
       R"(<td border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">c</td></tr>)"
       R"(</table>)"},
      // An empty row the merged cells above run into holds no cell: no column is added, and a browser
      // draws the row only through them.
      {"<table border=1><tr><td rowspan=2>a</td><td rowspan=2>b</td></tr><tr></tr><tr><td>c</td><td>d</td></tr>"
       "</table>",
       R"(<table border='1'>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">a</td>)"
       R"(<td border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">c</td>)"
       R"(<td border="1" style="border: 1px solid black;">d</td></tr>)"
       R"(</table>)"},
      {"<table border=1><tr><td rowspan=3>a</td><td>b</td></tr><tr></tr><tr><td>c</td></tr></table>",
       R"(<table border='1'>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" rowspan='2' style="border: 1px solid black;">a</td>)"
       R"(<td border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">c</td></tr>)"
       R"(</table>)"},
      // A merged cell ends at its row group's end: an empty row of the next group is no row it runs
      // into. A browser draws it as nothing, and it is left out: c and d on the row below a and b.
      {"<table border=1><tbody><tr><td rowspan=3>a</td><td>b</td></tr></tbody><tbody><tr></tr>"
       "<tr><td>c</td><td>d</td></tr></tbody></table>",
       R"(<table border='1'>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">a</td>)"
       R"(<td border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">c</td>)"
       R"(<td border="1" style="border: 1px solid black;">d</td></tr>)"
       R"(</table>)"},
      // So is one between rows of one group, or first, holding a comment alone; the table's border is
      // its first cell's still.
      {"<table border=1><tr><!-- x --></tr><tr><td>a</td><td>b</td></tr><tr></tr><tr><td>c</td></tr></table>",
       R"(<table border='1'>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">a</td>)"
       R"(<td border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='middle'>)"
       R"(<td border="1" style="border: 1px solid black;">c</td></tr>)"
       R"(</table>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(TableWritten(c.Body), c.Table);
  }
}

// A browser draws a table whose rows all hold no cell as a dot of its border at most, on a line of
// its own: no table is written, the words around it stand on lines of their own, its caption on one
// between them.
TEST_F(TableGridCliTest, ATableOfRowsWithoutCellsIsNoTable) {
  struct Case {
    const char* Body;
    const char* Written;  // what the page body holds
  };
  const Case cases[] = {
      {"x<table border=1><tr></tr></table>y", R"(<div class="pabid1">x</div><div class="pabid1">y</div>)"},
      {"x<table border=1><tr></tr><tr><!-- c --></tr></table>", R"(<div class="pabid1">x</div>)"},
      {"x<table border=1><caption>cap</caption><tbody><tr></tr></tbody></table>y",
       R"(<div class="pabid1">x</div><div class="pabid1">cap</div><div class="pabid1">y</div>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    const std::string page = TableWritten(c.Body);
    const size_t body = page.find("<body");
    const size_t begin = body == std::string::npos ? body : page.find('>', body);
    const size_t end = page.rfind("</body>");
    ASSERT_NE(begin, std::string::npos) << page;
    ASSERT_NE(end, std::string::npos) << page;
    EXPECT_EQ(page.substr(begin + 1, end - begin - 1), c.Written);
  }
}

}  // namespace
