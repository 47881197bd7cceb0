// The grid a browser builds for the sender's table, through `tavlo import` and back out through
// `tavlo html`, byte for byte: a merged cell that runs into a merged cell from the rows above keeps
// the slots past it from the rows below (whose cells stand after them, as a browser places them),
// and where no cell of a short row stands, none is written.
#include <gtest/gtest.h>

#include <string>

#include "scratch_cli.h"

namespace {

class TableGridCliTest : public clitest::ScratchCliTest {
 protected:
  // The table `tavlo html` writes for the page body after `tavlo import`, from "<table" to its end.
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
      R"(<tr valign='top'>)"
      R"(<td width='144' border="0" style="border: 0px solid black;">a</td>)"
      R"(<td width='144' border="0" rowspan='2' style="border: 0px solid black;">b</td></tr>)"
      R"(<tr valign='top'>)"
      R"(<td width='144' border="0" bgcolor="#ffff00" rowspan='2' style="border: 0px solid black;">c</td>)"
      R"(<td width='170' border="0" bgcolor="#ffff00" style="border: 0px solid black;"></td>)"
      R"(<td width='144' border="0" style="border: 0px solid black;">d</td></tr>)"
      R"(<tr valign='top'>)"
      R"(<td width='144' border="0" bgcolor="#ffff00" style="border: 0px solid black;"></td>)"
      R"(<td width='170' border="0" bgcolor="#ffff00" style="border: 0px solid black;"></td>)"
      R"(<td width='144' border="0" style="border: 0px solid black;">e</td></tr>)"
      R"(</table>)";
  const Case cases[] = {
      // c takes columns 0-2 of rows 1-2, running into b: d and e stand in column 3, the slots c takes
      // past b are empty cells, and row 1 has no cells in columns 2 and 3.
      {"<table border=1><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2>c</td><td>d</td></tr>"
       "<tr><td>e</td></tr></table>",
       R"(<table border='1'>)"
       R"(<tr valign='top'>)"
       R"(<td width='143' border="1" style="border: 1px solid black;">a</td>)"
       R"(<td width='143' border="1" rowspan='2' style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='143' border="1" rowspan='2' style="border: 1px solid black;">c</td>)"
       R"(<td width='169' border="1" style="border: 1px solid black;"></td>)"
       R"(<td width='143' border="1" style="border: 1px solid black;">d</td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='143' border="1" style="border: 1px solid black;"></td>)"
       R"(<td width='169' border="1" style="border: 1px solid black;"></td>)"
       R"(<td width='143' border="1" style="border: 1px solid black;">e</td></tr>)"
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
       R"(<tr valign='top'>)"
       R"(<td width='144' border="0" style="border: 0px solid black;">a</td>)"
       R"(<td width='144' border="0" rowspan='2' style="border: 0px solid black;">b</td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='144' border="0" rowspan='2' style="background-image: url(cid:x);)"
       R"(background-repeat:repeat;border: 0px solid black;">c</td>)"
       R"(<td width='170' border="0" style="background-image: url(cid:x);)"
       R"(background-repeat:repeat;border: 0px solid black;"></td>)"
       R"(<td width='144' border="0" style="border: 0px solid black;">d</td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='144' border="0" style="background-image: url(cid:x);)"
       R"(background-repeat:repeat;border: 0px solid black;"></td>)"
       R"(<td width='170' border="0" style="background-image: url(cid:x);)"
       R"(background-repeat:repeat;border: 0px solid black;"></td>)"
       R"(<td width='144' border="0" style="border: 0px solid black;">e</td></tr>)"
       R"(</table>)"},
      // A browser draws nothing at row 2, column 2: no cell is written there.
      {"<table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", R"(<table border='1'>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">a</td>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">c</td></tr>)"
       R"(</table>)"},
      // An empty row the merged cells above run into holds no cell: no column is added, and a browser
      // draws the row only through them.
      {"<table border=1><tr><td rowspan=2>a</td><td rowspan=2>b</td></tr><tr></tr><tr><td>c</td><td>d</td></tr>"
       "</table>",
       R"(<table border='1'>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">a</td>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">c</td>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">d</td></tr>)"
       R"(</table>)"},
      {"<table border=1><tr><td rowspan=3>a</td><td>b</td></tr><tr></tr><tr><td>c</td></tr></table>",
       R"(<table border='1'>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" rowspan='2' style="border: 1px solid black;">a</td>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">c</td></tr>)"
       R"(</table>)"},
      // A merged cell ends at its row group's end: an empty row of the next group is no row it runs
      // into, and keeps the one empty cell an empty row is given, c and d on the row below it.
      {"<table border=1><tbody><tr><td rowspan=3>a</td><td>b</td></tr></tbody><tbody><tr></tr>"
       "<tr><td>c</td><td>d</td></tr></tbody></table>",
       R"(<table border='1'>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">a</td>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">b</td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" style="border: 1px solid black;"></td></tr>)"
       R"(<tr valign='top'>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">c</td>)"
       R"(<td width='287' border="1" style="border: 1px solid black;">d</td></tr>)"
       R"(</table>)"},
      // A table of nothing but an empty row stays a table of one empty cell, the words after it kept.
      {"<table border=1><tr></tr></table>",
       R"(<table border='1'>)"
       R"(<tr valign='top'>)"
       R"(<td width='575' border="1" style="border: 1px solid black;"></td></tr>)"
       R"(</table>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(TableWritten(c.Body), c.Table);
  }
}

}  // namespace
