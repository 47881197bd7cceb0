// Tables as HTML: rich-text tables built record by record as the editor writes them (merged cells at
// their last position, covered positions flagged), run through the record dispatcher with the real
// table writer. Shapes are read back by Python's XML parser from the XHTML output; tags and
// attributes are checked as bytes; whole documents go to the validators. The style sheet is a seam
// that only sets the base font, unless a test asks for the real one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlgen/writers.h"
#include "render_fixture.h"
#include "store/recordlist.h"
#include "support/records_fixture.h"

namespace {

using rendertest::Has;
using rendertest::RenderFixture;
using testsupport::CellSpec;
using testsupport::HtmlAttributesSpec;
using testsupport::PreTableSpec;
using testsupport::Records;

using TableTest = RenderFixture;

// ---------------------------------------------------------------------------------------------
// Shapes

// 2 x 2, the left column one merged cell: its content is in the bottom-left record.
Records MergedLeftColumn() {
  Records r;
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{.Row = 0, .Column = 0, .Flags = 0x08}).Text("covered");
  r.Cell(CellSpec{.Row = 0, .Column = 1}).Text("TR");
  r.Cell(CellSpec{.Row = 1, .Column = 0, .RowSpan = 2}).Text("merged");
  r.Cell(CellSpec{.Row = 1, .Column = 1}).Text("BR");
  return r.TableEnd();
}

TEST_F(TableTest, TableShapesReadBackAsWritten) {
  struct Case {
    const char* name;
    Records records;
    const char* shape;
  };
  Records nested;
  nested.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("outer");
  nested.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("in1").Cell(CellSpec{.Column = 1}).Text("in2").TableEnd();
  nested.Cell(CellSpec{.Column = 1}).Text("after").TableEnd();
  Records columns;  // a row whose first two positions are one cell
  columns.TableBegin(0, 0, 0);
  columns.Cell(CellSpec{.Row = 0, .Column = 0, .Flags = 0x04}).Text("");
  columns.Cell(CellSpec{.Row = 0, .Column = 1, .ColumnSpan = 2}).Text("wide");
  columns.Cell(CellSpec{.Row = 0, .Column = 2}).Text("right");
  columns.Cell(CellSpec{.Row = 1, .Column = 0}).Text("a").Cell(CellSpec{.Row = 1, .Column = 1}).Text("b");
  columns.Cell(CellSpec{.Row = 1, .Column = 2}).Text("c").TableEnd();
  Records lastMerged;  // the right column merged: its span record is the table's last cell
  lastMerged.TableBegin(0, 0, 0);
  lastMerged.Cell(CellSpec{.Row = 0, .Column = 0}).Text("TL");
  lastMerged.Cell(CellSpec{.Row = 0, .Column = 1, .Flags = 0x08}).Text("");
  lastMerged.Cell(CellSpec{.Row = 1, .Column = 0}).Text("BL");
  lastMerged.Cell(CellSpec{.Row = 1, .Column = 1, .RowSpan = 2}).Text("right").TableEnd();
  Records wide;  // more columns than the column layout has slots
  wide.TableBegin(0, 0, 0);
  for (int c = 0; c < 70; ++c) wide.Cell(CellSpec{.Column = static_cast<uint8_t>(c)}).Text(std::to_string(c));
  wide.TableEnd();
  std::string wideShape = "table\n";
  for (int c = 0; c < 70; ++c) wideShape += (c != 0 ? " | td:" : "td:") + std::to_string(c);
  wideShape += "\n";

  const Case cases[] = {
      {"merged left column", MergedLeftColumn(), "table\ntd r2:merged | td:TR\ntd:BR\n"},
      {"nested table", nested, "table\ntd:outer{td:in1|td:in2} | td:after\n"},
      {"column span", columns, "table\ntd c2:wide | td:right\ntd:a | td:b | td:c\n"},
      {"span record last", lastMerged, "table\ntd:TL | td r2:right\ntd:BL\n"},
      {"seventy columns", wide, wideShape.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xhtml = Xhtml(c.records);
    EXPECT_EQ(0, renderStatus);
    EXPECT_EQ(c.shape, Shape(xhtml)) << xhtml;
    EXPECT_EQ(std::vector<std::string>{}, Findings(xhtml, true)) << xhtml;
    EXPECT_EQ(std::vector<std::string>{}, Findings(Render(c.records), false));
  }
}

// A row that spans cover completely is no row in HTML 4.01 or XHTML: it is left out, and the spans
// that cover it are one row shorter each.
TEST_F(TableTest, ARowCoveredWholeIsLeftOut) {
  Records r;
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{.Row = 0, .Column = 0, .Flags = 0x08}).Text("");
  r.Cell(CellSpec{.Row = 0, .Column = 1, .Flags = 0x08}).Text("");
  r.Cell(CellSpec{.Row = 1, .Column = 0, .Flags = 0x08}).Text("");
  r.Cell(CellSpec{.Row = 1, .Column = 1, .Flags = 0x08}).Text("");
  r.Cell(CellSpec{.Row = 2, .Column = 0, .RowSpan = 3}).Text("L");
  r.Cell(CellSpec{.Row = 2, .Column = 1, .RowSpan = 3}).Text("R").TableEnd();
  const std::string html = Render(r);
  // Rows 1 and 2 are covered whole by the spans from row 0.
  EXPECT_FALSE(Has(html, "rowspan")) << html;
  EXPECT_FALSE(Has(html, "<tr></tr>")) << html;
  EXPECT_TRUE(Has(html, "R</td></tr></table>")) << html;
  EXPECT_EQ("table\ntd:L | td:R\n", Shape(Xhtml(r)));
  EXPECT_EQ(std::vector<std::string>{}, Findings(Xhtml(r), true));
  EXPECT_EQ(std::vector<std::string>{}, Findings(html, false));

  // A span over a row of its own and a row covered whole keeps the one it really spans.
  Records partly;
  partly.TableBegin(0, 0, 0);
  partly.Cell(CellSpec{.Row = 0, .Column = 0, .Flags = 0x08}).Text("");
  partly.Cell(CellSpec{.Row = 0, .Column = 1}).Text("a");
  partly.Cell(CellSpec{.Row = 1, .Column = 0, .Flags = 0x08}).Text("");
  partly.Cell(CellSpec{.Row = 1, .Column = 1, .Flags = 0x08}).Text("");
  partly.Cell(CellSpec{.Row = 2, .Column = 0, .RowSpan = 3}).Text("L");
  partly.Cell(CellSpec{.Row = 2, .Column = 1, .RowSpan = 2}).Text("R").TableEnd();
  const std::string partial = Render(partly);
  EXPECT_TRUE(Has(partial, "rowspan='2'")) << partial;
  EXPECT_FALSE(Has(partial, "<tr></tr>")) << partial;
  EXPECT_EQ(std::vector<std::string>{}, Findings(partial, false)) << partial;
  EXPECT_EQ(std::vector<std::string>{}, Findings(Xhtml(partly), true));
}

// Spans that push each row's cell one column on (a staircase: row r's cell spans down to the last row,
// so rows x rows positions): each position is answered from the table's grid, read once, and the
// walks from cell to cell visit a bounded number of records per record of the table, however many
// rows it has. Each row still writes its one cell with the rows it spans.
TEST_F(TableTest, AStaircaseOfRowSpansCostsWhatItsRecordsCost) {
  const auto staircase = [](int rows) {
    Records r;
    r.TableBegin(0, 0, 0);
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < rows; ++column) {
        CellSpec cell{.Row = static_cast<uint8_t>(row), .Column = static_cast<uint8_t>(column)};
        if (row == rows - 1 && column < rows - 1) {
          cell.RowSpan = static_cast<uint8_t>(rows - column);  // the span record, at the area's last position
        } else if (column <= row && row < rows - 1) {
          cell.Flags = 0x08;  // covered by the span of its column
        }
        r.Cell(cell).Text(row == rows - 1 ? "c" + std::to_string(column) : column > row ? "." : "");
      }
    }
    return r.TableEnd();
  };
  for (const int rows : {8, 40}) {
    SCOPED_TRACE(rows);
    const Records r = staircase(rows);
    const std::string html = Render(r);
    EXPECT_EQ(0, renderStatus);
    for (int column = 0; column < rows - 1; ++column) {
      const std::string cell = "rowspan='" + std::to_string(rows - column) + "'";
      EXPECT_TRUE(Has(html, cell)) << cell;
    }
    EXPECT_TRUE(Has(html, "<tr valign='top'><td width='96' border=\"0\" style=\"border: 0px solid black;\">c" +
                              std::to_string(rows - 1) + "</td></tr></table>"))
        << html;
    EXPECT_LE(ctx->RecordsWalked, 8 * r.Count());
  }
}

TEST_F(TableTest, EmptyCellsAreFilledOnlyWhenAsked) {
  Records r;
  r.TableBegin(0, 0, 0).Cell(CellSpec{}).Cell(CellSpec{.Column = 1}).Text("x").TableEnd();
  EXPECT_FALSE(Has(Render(r), "<br"));
  EXPECT_TRUE(Has(Render(r, "FillEmptyTableCells=Yes"), "><br></td><td"));
  const std::string xhtml = Xhtml(r, "FillEmptyTableCells=Yes");
  EXPECT_TRUE(Has(xhtml, "><br /></td><td")) << xhtml;
}

TEST_F(TableTest, ATableEndsTheParagraphItStandsIn) {
  Records r;
  r.PabDef(1).PabRef(1).Text("before").TableBegin(0, 0, 0).Cell(CellSpec{}).Text("x").TableEnd();
  const std::string html = Render(r, "UsePTags=Yes");
  EXPECT_TRUE(Has(html, "<p")) << html;
  EXPECT_TRUE(Has(html, "before</p><table")) << html;
  Records after;
  after.PabDef(1).PabRef(1).Text("a").Par().PabRef(1).TableBegin(0, 0, 0).Cell(CellSpec{}).Text("x").TableEnd();
  const std::string html2 = Render(after, "UsePTags=Yes");
  EXPECT_TRUE(Has(html2, "<br></p><table")) << html2;
  EXPECT_EQ(std::vector<std::string>{}, Findings(Xhtml(after, "UsePTags=Yes"), true));
}

TEST_F(TableTest, GeneratedIdsFollowTheLevelAndTheTableNumber) {
  Records r;
  r.TableBegin(0, 0, 0).Cell(CellSpec{});
  r.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("in").TableEnd();
  r.TableEnd();
  const std::string html = Render(r, "AutoTag=All");
  EXPECT_TRUE(Has(html, "<table id='tbl1'")) << html;
  EXPECT_TRUE(Has(html, "<table id='n2tbl2'")) << html;
  EXPECT_TRUE(Has(html, "<tr id='tbl1_r1'")) << html;
  EXPECT_TRUE(Has(html, "<tr id='n2tbl2_r1'")) << html;
  EXPECT_TRUE(Has(html, " id='n2tbl2_r1_c1'")) << html;
}

// A chunk that starts inside a table gets the table's start tag and, past column 0, a row.
TEST_F(TableTest, ARunThatStartsInACellIsEnclosedInATable) {
  Records r;
  r.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("a").Cell(CellSpec{.Column = 1}).Text("b");
  r.Cell(CellSpec{.Row = 1}).Text("c").TableEnd().PabDef(1).PabRef(1).Text("after");
  XMLGen_Info* g = Prepare(r, "EncapsulateTable=Yes", "XHTML");
  CDRecordNode* cell = list_->FirstNode;
  while (cell->Signature != 0xA4 || cell->Data[3] != 1) cell = cell->Next;
  g->CurrentRecord = cell;
  ASSERT_EQ(0, PrXMLStr(g, 0, 0, 0));
  const std::string out(g->OutputBuffer, g->OutputCursor);
  EXPECT_EQ(0u, out.find("<table id='tbl0'")) << out;
  EXPECT_TRUE(Has(out, "><tr><td")) << out;
  EXPECT_EQ("table\ntd:b\ntd:c\n", Shape(out)) << out;
  EXPECT_TRUE(Has(out, "</table>after") || Has(out, "</table><div")) << out;
}

// ---------------------------------------------------------------------------------------------
// Start tag, caption and attributes

TEST_F(TableTest, AttributeTextsAreEscapedAndTheCaptionComesOutOfTheOtherText) {
  Records r;
  r.HtmlAttributes(HtmlAttributesSpec{.Id = "t'1\"<", .Class = "c&d", .Style = "color: red", .Title = "It's <b>",
                                      .Other = "Caption='Q&A <1> \"x\"' border=2 onclick=go(1)", .Name = "n'm"});
  r.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("x").TableEnd();
  const std::string html = Render(r, "CSSBorders=Yes");
  EXPECT_TRUE(Has(html, "<table id=\"t&#39;1&quot;&lt;\" name=\"n&#39;m\" class=\"c&amp;d\" style=\"color: red\" "
                        "title=\"It&#39;s &lt;b&gt;\" border=2 onclick=go(1)"))
      << html;
  EXPECT_TRUE(Has(html, "><caption>Q&amp;A &lt;1&gt; &quot;x&quot;</caption><tr")) << html;
  // The author's border stands once.
  EXPECT_FALSE(Has(html, "border='0'")) << html;
  const std::string xhtml = Xhtml(r, "CSSBorders=Yes");
  EXPECT_TRUE(Has(xhtml, " border=\"2\" onclick=\"go(1)\"")) << xhtml;
  // Attribute values of the author's that the DTDs accept stay valid.
  Records plain;
  plain.HtmlAttributes(HtmlAttributesSpec{.Id = "prices", .Class = "c&d", .Title = "It's <b>",
                                          .Other = "Caption='Q&A <1>' border=2 summary=Prices"});
  plain.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("x").TableEnd();
  const std::string valid = Render(plain, "CSSBorders=Yes");
  EXPECT_EQ(std::vector<std::string>{}, Findings(valid, false)) << valid;
  const std::string validX = Xhtml(plain, "CSSBorders=Yes");
  EXPECT_EQ(std::vector<std::string>{}, Findings(validX, true)) << validX;
}

TEST_F(TableTest, WidthsFollowTheFirstRowAndTheFixedColumns) {
  auto table = [](uint32_t sizing) {
    Records r;
    r.PreTable(PreTableSpec{.Flags = 0x0001, .Sizing1 = sizing});
    r.TableBegin(0x0001, 0, 0);
    r.Cell(CellSpec{.Left = 144, .Right = 2880}).Text("a");
    r.Cell(CellSpec{.Column = 1, .Left = 2880, .Right = 5760}).Text("b");
    return r.TableEnd();
  };
  const std::string proportional = Render(table(0));
  EXPECT_TRUE(Has(proportional, "<table width='100%'")) << proportional;
  EXPECT_TRUE(Has(proportional, "<td width='49%'")) << proportional;
  EXPECT_TRUE(Has(proportional, "<td width='51%'")) << proportional;
  EXPECT_EQ(5616, ctx->TableWidth[1]);
  const std::string fixed = Render(table(0x3));
  EXPECT_TRUE(Has(fixed, "<td width='182'")) << fixed;
  EXPECT_TRUE(Has(fixed, "<td width='192'")) << fixed;
}

// A table whose own attributes carry the content-width key (an imported table a browser sizes from
// its cells' contents and its own width) gives its cells no width of their own: each would be a
// minimum a browser keeps. The table's width text stays, the key never reaches the page, and a table
// nested in such a cell, and one without the key, keep theirs. A table as wide as the window with the
// key (an imported one whose cells a browser sizes) is so once, by its own width text.
TEST_F(TableTest, ATableSizedByItsContentsGivesItsCellsNoWidth) {
  auto table = [](const char* other, uint16_t flags) {
    Records r;
    r.HtmlAttributes(HtmlAttributesSpec{.Other = other});
    r.TableBegin(flags, 0, 0);
    r.Cell(CellSpec{.Left = 144, .Right = 2880}).Text("a");
    r.Cell(CellSpec{.Column = 1, .Left = 2880, .Right = 5760}).Text("b");
    r.TableBegin(0, 0, 0).Cell(CellSpec{.Left = 0, .Right = 1440}).Text("in").TableEnd();
    return r.TableEnd();
  };
  const struct {
    const char* Other;
    const char* Table;  // the outer table's start tag up to its borders
    int Widths;         // cells written with a width
    uint16_t Flags = 0;  // the outer table's flags: 1 as wide as the window
  } cases[] = {
      {"OrvelContentWidth=Yes", "<table border=", 1},
      {"width=\"600\" OrvelContentWidth=Yes", "<table width=\"600\" border=", 1},
      {"align=\"center\" OrvelContentWidth=yes", "<table align=\"center\" border=", 1},
      {"OrvelContentWidth=No", "<table border=", 3},
      {"", "<table border=", 3},
      {"width=\"100%\" OrvelContentWidth=Yes", "<table width=\"100%\" border=", 1, 1},
      {"", "<table width='100%' border=", 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Other);
    for (const bool xhtml : {false, true}) {
      const std::string html = xhtml ? Xhtml(table(c.Other, c.Flags)) : Render(table(c.Other, c.Flags));
      EXPECT_TRUE(Has(html, c.Table) || xhtml) << html;
      EXPECT_FALSE(Has(html, "OrvelContentWidth")) << html;
      int widths = 0;
      for (size_t at = html.find("<td"); at != std::string::npos; at = html.find("<td", at + 1))
        if (html.compare(at, 10, "<td width=") == 0) ++widths;
      EXPECT_EQ(widths, c.Widths) << html;
      EXPECT_TRUE(Has(html, "<td width='96'") || Has(html, "<td width=\"96\"")) << html;
    }
  }
}

TEST_F(TableTest, UniformBordersGoOnTheTableTag) {
  Records r;
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{.Border = 0x55}).Text("a").Cell(CellSpec{.Column = 1, .Border = 0x55}).Text("b").TableEnd();
  const std::string html = Render(r, "CSSBorders=Yes");
  EXPECT_TRUE(Has(html, "<table cellspacing='0' cellpadding='0' style='border-collapse: collapse; '>")) << html;
  EXPECT_EQ(1, ctx->TableBorderMode[1]);
  EXPECT_TRUE(Has(html, " border=\"1\" style=\"border: 1px solid black;\">a")) << html;

  Records none;
  none.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("a").TableEnd();
  const std::string plain = Render(none, "CSSBorders=Yes");
  EXPECT_TRUE(Has(plain, "<table cellspacing='0' cellpadding='0' border='0'>")) << plain;
  EXPECT_TRUE(Has(plain, " border=\"0\" style=\"border: 0px solid black;\">a")) << plain;
}

// The table's spacing between cells (horizontal 0.1 inch, vertical 0.05 inch) pads each cell: after
// the border in the plain forms, before it in the styled form of an embossed table, alone beside a
// border class; a table without spacing pads nothing.
TEST_F(TableTest, TheTablesSpacingPadsEachCell) {
  struct Case {
    const char* Name;
    uint16_t TableFlags;
    uint8_t Border;  // both cells'
    uint16_t SpacingH, SpacingV;
    const char* Options;
    const char* Cell;  // the first cell's attributes and its text
  } cases[] = {
      {"plain", 0, 0, 144, 72, nullptr,
       " border=\"0\" style=\"border: 0px solid black; padding: 0.0500in 0.1000in;\">a"},
      {"embossed", 0x0004, 0, 144, 72, nullptr,
       " border=\"0\" style=\"padding: 0.0500in 0.1000in; border: 0px groove black;\">a"},
      {"border class", 0, 0x11, 144, 72, "CSSBorders=Yes",
       " class='brdr1001' style=\"padding: 0.0500in 0.1000in;\">a"},
      {"no spacing", 0, 0, 0, 0, nullptr, " border=\"0\" style=\"border: 0px solid black;\">a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Records r;
    r.TableBegin(c.TableFlags, c.SpacingH, c.SpacingV);
    r.Cell(CellSpec{.Border = c.Border}).Text("a").Cell(CellSpec{.Column = 1, .Border = c.Border}).Text("b").TableEnd();
    const std::string html = Render(r, c.Options);
    EXPECT_TRUE(Has(html, c.Cell)) << html;
    EXPECT_EQ(c.SpacingH != 0, Has(html, "padding")) << html;
  }
}

// A cell that keeps its own padding (an imported cell padded otherwise than its table's cells) is drawn
// with it, in place of the table's own or the fields' padding, in the plain and the CSS forms; the key
// never reaches the page, and one that says anything but four numbers of pixels pads nothing of its own.
TEST_F(TableTest, ACellsOwnPaddingIsWrittenInItsStyle) {
  const struct {
    const char* TableOther;
    const char* CellOther;
    const char* Options;
    const char* Cell;  // what the second cell's start tag holds
  } cases[] = {
      {"cellspacing=\"0\" cellpadding=\"0\"", "OrvelPadding=\"0 32 0 32\"", nullptr, "padding: 0px 32px 0px 32px;\">b"},
      {"cellspacing=\"0\" cellpadding=\"0\"", "OrvelPadding=\"0 32 0 32\"", "CSSBorders=Yes",
       "padding: 0px 32px 0px 32px;\">b"},
      {"", "width=\"90\" OrvelPadding=\"10 20 10 20\"", nullptr, "<td width=\"90\" border=\"0\" style=\"border: 0px solid "
       "black; padding: 10px 20px 10px 20px;\">b"},
      {"", "OrvelPadding=\"1 2 3\"", nullptr, "padding: 0.0500in 0.1000in;\">b"},
      {"", "OrvelPadding=\"1 2 3 4;color:red\"", nullptr, "padding: 0.0500in 0.1000in;\">b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CellOther);
    Records r;
    r.HtmlAttributes(HtmlAttributesSpec{.Other = c.TableOther});
    r.TableBegin(0, 144, 72);
    r.Cell(CellSpec{}).Text("a").Cell(CellSpec{.Column = 1}).Text("b");
    r.HtmlAttributes(HtmlAttributesSpec{.Other = c.CellOther}, true);
    r.TableEnd();
    const std::string html = Render(r, c.Options);
    EXPECT_TRUE(Has(html, c.Cell)) << html;
    EXPECT_FALSE(Has(html, "OrvelPadding")) << html;
    EXPECT_FALSE(Has(html, "red")) << html;
  }
}

// A table whose own attributes say its cells' spacing and padding (an imported page's) is drawn by them:
// they go on the table tag once, in the CSS form too, and the records' spacing fields pad no cell. A
// spacing alone leaves the fields' padding as it was.
TEST_F(TableTest, ATablesOwnSpacingAndPaddingAreWrittenOnItsTag) {
  const struct {
    const char* Other;
    const char* Options;
    const char* Table;  // the table's start tag
    bool Padded;        // the cells carry the fields' padding
  } cases[] = {
      {"cellspacing=\"0\" cellpadding=\"0\"", nullptr, "<table cellspacing=\"0\" cellpadding=\"0\" border='0'>",
       false},
      {"cellspacing=\"10\" cellpadding=\"5\"", nullptr, "<table cellspacing=\"10\" cellpadding=\"5\" border='0'>",
       false},
      {"cellspacing=\"0\"", nullptr, "<table cellspacing=\"0\" border='0'>", true},
      {"cellspacing=\"0\" cellpadding=\"0\"", "CSSBorders=Yes",
       "<table cellspacing=\"0\" cellpadding=\"0\" border='0'>", false},
      {"", nullptr, "<table border='0'>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Other);
    Records r;
    r.HtmlAttributes(HtmlAttributesSpec{.Other = c.Other});
    r.TableBegin(0, 144, 72);
    r.Cell(CellSpec{}).Text("a").Cell(CellSpec{.Column = 1}).Text("b").TableEnd();
    const std::string html = Render(r, c.Options);
    EXPECT_TRUE(Has(html, c.Table)) << html;
    EXPECT_EQ(c.Padded, Has(html, "padding:")) << html;
  }
}

// A cell's first paragraph gives the cell its alignment, whatever its span; a cell ruled on some
// sides only keeps those rules where its borders are written in CSS on the cell.
TEST_F(TableTest, CellsKeepTheirAlignmentAndTheirSideBorders) {
  Records r;
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{}).PabDef(testsupport::PabSpec{.Id = 2, .Justify = 1}).PabRef(2).Text("$24.00");
  r.Cell(CellSpec{.Column = 1}).PabDef(testsupport::PabSpec{.Id = 3, .Justify = 3}).PabRef(3).Text("centred");
  r.Cell(CellSpec{.Column = 2}).PabDef(testsupport::PabSpec{.Id = 4}).PabRef(4).Text("left");
  r.Cell(CellSpec{.Column = 3, .Flags = 0x02, .BorderWord = 0x0100}).Text("ruled above");  // top 1 only
  r.TableEnd();
  const std::string html = Render(r, nullptr);
  EXPECT_TRUE(Has(html, " align='right' style=\"border: 0px solid black;\">")) << html;
  EXPECT_TRUE(Has(html, " align='center' style=\"border: 0px solid black;\">")) << html;
  size_t aligned = 0;
  for (size_t at = html.find(" align='"); at != std::string::npos; at = html.find(" align='", at + 1)) ++aligned;
  EXPECT_EQ(2u, aligned) << html;
  EXPECT_TRUE(Has(html, "style=\"border-top: 1px solid black; border-left: 0px solid black; border-right: 0px solid "
                        "black; border-bottom: 0px solid black;\">"))
      << html;
}

// A cell takes its first paragraph's alignment on its start tag, which every paragraph of the cell
// inherits: a later left-aligned paragraph says left, in every form a paragraph takes; one of the
// cell's own alignment, an empty one, or one in a cell left as it is, says nothing more.
TEST_F(TableTest, ALeftParagraphAfterACentredOneInACellStaysLeft) {
  Records r;
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{}).PabDef(testsupport::PabSpec{.Id = 2, .Justify = 3}).PabRef(2).Text("Total");
  r.Par().PabDef(testsupport::PabSpec{.Id = 4}).PabRef(4).Text("left below");
  r.Par().PabRef(2).Text("centred again").Par().PabRef(4).Text("");  // shows nothing either way
  r.Cell(CellSpec{.Column = 1}).PabRef(4).Text("plain").Par().PabRef(4).Text("plain too").TableEnd();
  const struct {
    const char* Options;
    const char* FirstCell;
    const char* SecondCell;
  } cases[] = {
      {"", "align='center' style=\"border: 0px solid black;\">Total<div align='left' class=\"pabid4\">left below</div>"
           "<div align='center' class=\"pabid2\">centred again</div><div class=\"pabid4\"></div></td>",
       "style=\"border: 0px solid black;\">plain<div class=\"pabid4\">plain too</div></td>"},
      {"UsePTags=Yes", ">Total<p align='left' class=\"pabid4\">left below</p><p align='center' class=\"pabid2\">",
       ">plain<p class=\"pabid4\">plain too</p></td>"},
      {"StandardFontTags=Yes", ">Total<div align='left'>left below</div><div align='center'>centred again</div><br></td>",
       ">plain<br>plain too</td>"},
      {"MoveStylesInline=Yes",
       ">Total<div align='left'>left below</div><div align='center'>centred again</div><div></div></td>",
       ">plain<div>plain too</div></td>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string html = Render(r, c.Options);
    EXPECT_TRUE(Has(html, c.FirstCell)) << html;
    EXPECT_TRUE(Has(html, c.SecondCell)) << html;
  }
}

// Cells with different widths take border classes, one per set of four widths: a width of ten or
// more never shares a class (or a rule) with another set.
TEST_F(TableTest, BorderClassesNameEachSetOfWidthsOnce) {
  UseHeadSeam(false);
  Records r;
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{.Border = 0x11}).Text("a");  // top 1, right 0, bottom 1... as bits: left 1, top 1
  r.Cell(CellSpec{.Column = 1, .Flags = 0x02, .BorderWord = 0x0A01}).Text("b");  // top 10, left 1
  r.Cell(CellSpec{.Column = 2, .Flags = 0x02, .BorderWord = 0x0B01}).Text("c");  // top 11, left 1
  r.TableEnd();
  const std::string html = Render(r, "CSSBorders=Yes");
  EXPECT_TRUE(Has(html, "<td width='95' class='brdr1001'>a")) << html;
  EXPECT_TRUE(Has(html, " class='brdr10-0-0-1'>b")) << html;
  EXPECT_TRUE(Has(html, " class='brdr11-0-0-1'>c")) << html;
  // The style sheet holds each class's rule.
  EXPECT_TRUE(Has(html, "td.brdr1001, th.brdr1001 {border-top:1px solid black; border-left:1px solid black; "
                        "border-right:none; border-bottom:none; }"))
      << html;
  EXPECT_TRUE(Has(html, "td.brdr10-0-0-1, th.brdr10-0-0-1 {border-top:10px solid black; ")) << html;
  EXPECT_TRUE(Has(html, "td.brdr11-0-0-1, th.brdr11-0-0-1 {border-top:11px solid black; ")) << html;

  const std::string inlined = Render(r, "CSSBorders=Yes Generation=Fragment MoveStylesInline=Yes");
  EXPECT_TRUE(Has(inlined, "style=\"border-top:11px solid black; border-left:1px solid black; border-right:none; "
                           "border-bottom:none;\">c"))
      << inlined;
}

TEST_F(TableTest, BackgroundColoursComeFromRecordsPaletteOrStyle) {
  Records r;
  r.PreTable(PreTableSpec{.Color1 = 0x0000FF, .Color2 = 0x00FF00});
  r.TableBegin(0x0800, 0, 0);
  r.Cell(CellSpec{}).CellColor(0x10, 0x20, 0x30).Text("record");
  r.Cell(CellSpec{.Column = 1, .Background = 2}).Text("palette");
  r.Cell(CellSpec{.Row = 1}).Text("odd row").Cell(CellSpec{.Row = 1, .Column = 1}).Text("odd");
  r.Cell(CellSpec{.Row = 2}).Text("even row").TableEnd();
  const std::string html = Render(r);
  EXPECT_TRUE(Has(html, " bgcolor=\"#102030\"")) << html;
  EXPECT_TRUE(Has(html, " bgcolor='#ff0000'")) << html;
  EXPECT_TRUE(Has(html, " bgcolor=\"#ff0000\" style=\"border: 0px solid black;\">odd row")) << html;
  EXPECT_TRUE(Has(html, " bgcolor=\"#00ff00\" style=\"border: 0px solid black;\">even row")) << html;
}

TEST_F(TableTest, ABackgroundImageNameIsSafeInTheURL) {
  Records r;
  r.PreTable(PreTableSpec{.InnerFlags = 1});
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{}).CellImage("dir/it's \"x\").gif|alias").CellBackground(5).Text("a").TableEnd();
  const std::string html = Render(r);
  EXPECT_TRUE(Has(html, " background=\"cid:dir_it%27s%20%22x%22%29.gif\"")) << html;
  EXPECT_TRUE(Has(html, "background-image: url(cid:dir_it%27s%20%22x%22%29.gif);background-position:left "
                        "top;background-size:100%;"))
      << html;
}

TEST_F(TableTest, AFailedBackgroundFormulaNamesNoImage) {
  Records r;
  r.PreTable(PreTableSpec{.InnerFlags = 1});
  r.TableBegin(0, 0, 0).Cell(CellSpec{}).CellImage("\x01\x02garbage", true).Text("a").TableEnd();
  const std::string html = Render(r);
  EXPECT_FALSE(Has(html, "background")) << html;
  EXPECT_TRUE(Has(html, ">a</td>")) << html;
}

// ---------------------------------------------------------------------------------------------
// Data tables and header cells

TEST_F(TableTest, DataTableKindsMarkHeaderCells) {
  auto table = [](const char* other) {
    Records r;
    r.HtmlAttributes(HtmlAttributesSpec{.Other = other});
    r.TableBegin(0, 0, 0);
    r.Cell(CellSpec{}).Text("h1").Cell(CellSpec{.Column = 1}).Text("h2");
    r.Cell(CellSpec{.Row = 1}).Text("d1").Cell(CellSpec{.Row = 1, .Column = 1}).Text("d2");
    return r.TableEnd();
  };
  const std::string one = Render(table("OrvelDataTable=1"), "AutoTag=Cell");
  EXPECT_TRUE(Has(one, "<th width='96' id='c1'")) << one;
  EXPECT_TRUE(Has(one, "<th width='96' id='c2'")) << one;
  EXPECT_TRUE(Has(one, "<td width='96' headers='c1' id='tbl1_r2_c1'")) << one;
  EXPECT_FALSE(Has(one, "OrvelDataTable")) << one;
  EXPECT_FALSE(Has(Render(table("OrvelDataTable=5")), "<th")) << "5 counts as 0";
  const std::string four = Render(table("OrvelDataTable=4"));
  EXPECT_TRUE(Has(four, "<th width='96' id='r2'")) << four;
  EXPECT_TRUE(Has(four, "<td width='96' headers='r2'")) << four;
  EXPECT_EQ(std::vector<std::string>{}, Findings(Xhtml(table("OrvelDataTable=1")), true));
}

TEST_F(TableTest, CellMarksMakeHeaderCellsAndRowGroups) {
  Records r;
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{}).HtmlAttributes(HtmlAttributesSpec{.Other = "OrvelTHEAD=Yes OrvelTH=yes"}, true).Text("head");
  r.Cell(CellSpec{.Row = 1}).DataFlags(0x57, 131, {0x0, 0x2}).Text("row header");
  r.Cell(CellSpec{.Row = 1, .Column = 1});
  r.TableBegin(0, 0, 0).Cell(CellSpec{}).DataFlags(0x57, 131, {0x1}).Text("nested").TableEnd();
  r.Cell(CellSpec{.Row = 2}).HtmlAttributes(HtmlAttributesSpec{.Other = "OrvelTFOOT=Yes"}, true).Text("foot");
  r.TableEnd();
  const std::string html = Render(r);
  EXPECT_TRUE(Has(html, "<table border='0'><thead><tr valign='top'><th width='96'")) << html;
  EXPECT_TRUE(Has(html, "<th scope=\"row\" width='96'")) << html;
  // The data flags of a nested table's cell belong to that cell only.
  EXPECT_TRUE(Has(html, "<td width='96' border=\"0\" style=\"border: 0px solid black;\"><table border='0'><tr "
                        "valign='top'><th scope=\"col\""))
      << html;
  EXPECT_TRUE(Has(html, "</thead><tfoot><tr")) << html;
  EXPECT_FALSE(Has(html, "Orvel")) << html;
}

// ---------------------------------------------------------------------------------------------
// Tabbed and accordion tables

Records TabbedTable() {
  Records r;
  r.PreTable(PreTableSpec{.Viewer = 4});
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{}).TableLabel("One & <two>").Text("first");
  r.Cell(CellSpec{.Row = 1}).TableLabel("It's \"2\"").Text("second");
  r.Cell(CellSpec{.Row = 2}).TableLabel("Three").Text("third");
  return r.TableEnd();
}

TEST_F(TableTest, TabbedTablesGetTheirNavigationWithCSSTabs) {
  const std::string html = Render(TabbedTable(), "TabbedTablesInCSS=Yes");
  EXPECT_TRUE(Has(html, "<a name=\"ttbl1\"></a><ul id=\"tabnav\"><li class=\"tab1\"><a href=\"#ttbl1\" id='t1link1' "
                        "onClick=\"switchTab(3, 1, 1)\" style=\"color: #ffffcc; background: #cccc99\">"
                        "One&nbsp;&amp;&nbsp;&lt;two&gt;</a></li>"))
      << html;
  EXPECT_TRUE(Has(html, "onClick=\"switchTab(3, 1, 2)\" style=\"color: #333333; background: #999966\">"
                        "It&#39;s&nbsp;&quot;2&quot;</a></li>"))
      << html;
  EXPECT_TRUE(Has(html, "<div id=\"ttbl1row1\" style=\"display: block\">")) << html;
  EXPECT_TRUE(Has(html, "<div id=\"ttbl1row2\" style=\"display: none\">")) << html;
  const std::string xhtml = Xhtml(TabbedTable(), "TabbedTablesInCSS=Yes");
  EXPECT_TRUE(Has(xhtml, "onclick=\"switchTab(3, 1, 1)\"")) << xhtml;
  EXPECT_EQ(std::vector<std::string>{}, Findings(xhtml, true)) << xhtml;
  EXPECT_EQ(std::vector<std::string>{}, Findings(html, false)) << html;

  // A second tabbed table gets a navigation of its own with an id of its own.
  Records two = TabbedTable();
  two.PabDef(1).PabRef(1).Text("between");
  const Records second = TabbedTable();
  two.Raw(second.Bytes());
  const std::string both = Xhtml(two, "TabbedTablesInCSS=Yes");
  EXPECT_TRUE(Has(both, "<ul id=\"tabnav2\" class=\"tabnav\">")) << both;
  EXPECT_EQ(std::vector<std::string>{}, Findings(both, true)) << both;
}

TEST_F(TableTest, TabLabelRowsShowEachRowsLabel) {
  Records r = TabbedTable();
  r.PreTable(PreTableSpec{.Viewer = 4}).TableBegin(0, 0, 0).Cell(CellSpec{}).Text("no label").TableEnd();
  const std::string html = Render(r, "iVornastelTabs=Yes");
  EXPECT_TRUE(Has(html, "<img src='/icons/folderp.gif' border='0' width='10' height='9' alt='TableTab'>One&nbsp;&amp;"))
      << html;
  EXPECT_TRUE(Has(html, " width='10%'><tr><td><span")) << html;
  EXPECT_TRUE(Has(html, "&lt;No&nbsp;tab&nbsp;label&gt;&nbsp;</span>")) << html;
  const std::string xhtml = Xhtml(r, "iVornastelTabs=Yes");
  EXPECT_TRUE(Has(xhtml, "alt='TableTab' />")) << xhtml;
  EXPECT_EQ(std::vector<std::string>{}, Findings(xhtml, true)) << xhtml;
  EXPECT_EQ(std::vector<std::string>{}, Findings(html, false)) << html;
}

// In a message the tab icon is a part of its own, which the message carries only when a tab row
// shows it: the flag tells the MIME builder so.
TEST_F(TableTest, TheTabIconIsFlaggedOnlyWhenATabRowShowsIt) {
  struct Case {
    const char* options;
    const char* mode;
    int mime;
    bool picture;
    uint32_t flag;
  };
  const Case cases[] = {
      {"iVornastelTabs=Yes", "HTML", 1, true, 1},
      {"", "HTML", 1, false, 0},
      {"iVornastelTabs=Yes", "HTML", 0, true, 0},
      // A picture of the author's in the tabs: the built-in icon is nowhere on the page.
      {"iVornastelTabs=Yes TabGraphic=cid:mytab", "HTML", 1, true, 0},
      {"iVornastelTabs=Yes TabGraphic=http://example.com/tab.gif", "HTML", 1, true, 0},
      // Named by the author, the built-in icon is still the one shown.
      {"iVornastelTabs=Yes TabGraphic=cid:_a_tabletab", "HTML", 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.mime != 0 ? " MIME" : ""));
    FreeList();
    if (note_ != 0) plat::NoteClose(note_);
    list_ = LoadBody(db_.get(), TabbedTable(), &note_);
    XMLGen_Info* g = SetupMode(c.options, c.mode, c.mime);
    ASSERT_EQ(0, status);
    WalkOver(g, list_);
    IndexDefinitions(g, list_);
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0));
    const std::string html(g->OutputBuffer, g->OutputCursor);
    EXPECT_EQ(c.picture, Has(html, "alt='TableTab'")) << html;
    EXPECT_EQ(c.flag != 0, Has(html, "src='cid:_a_tabletab'")) << html;
    EXPECT_EQ(c.flag, g->UsedTabIcon);
  }
}

TEST_F(TableTest, AccordionFramesCloseFully) {
  Records r;
  r.PreTable(PreTableSpec{.Viewer = 8});
  r.TableBegin(0, 0, 0);
  r.Cell(CellSpec{}).TableLabel("First").Text("one");
  r.Cell(CellSpec{.Row = 1}).TableLabel("Second").Text("two").TableEnd();
  r.PabDef(1).PabRef(1).Text("after");
  const std::string xhtml = Xhtml(r, "SupportRico=Yes");
  EXPECT_TRUE(Has(xhtml, "<div id=\"accordionTblDiv1\"><div id=\"ricoTbl1Row1\"><div id=\"ricoTbl1Caption1\" "
                         "class=\"accordionTabTitleBar\">First</div><div id=\"ricoTbl1Content1\" "
                         "class=\"accordionTabContentBox\"><table border=\"0\"><tr"))
      << xhtml;
  EXPECT_TRUE(Has(xhtml, "</td></tr></table></div></div></div><script type=\"text/javascript\">{new Rico.Accordion( "
                         "$('accordionTblDiv1') );}</script>"))
      << xhtml;
  EXPECT_EQ(std::vector<std::string>{}, Findings(xhtml, true)) << xhtml;
  EXPECT_EQ(std::vector<std::string>{}, Findings(Render(r, "SupportRico=Yes"), false));
}

// ---------------------------------------------------------------------------------------------
// Damaged and extreme input

TEST_F(TableTest, CutAndOverDeepRecordsNeverOverrun) {
  Records cut;
  cut.TableBegin(0, 0, 0).Byte(0xA4, {}).Text("short cell").Byte(0xA4, {1}).Text("shorter");
  cut.Word(0xFF7A, {}).Byte(0xA3, {}).Byte(0xA4, {}).Byte(0xA5, {});
  cut.HtmlAttributes(HtmlAttributesSpec{}).Byte(0xA5, {});
  // An attributes record whose lengths claim more than it holds.
  cut.Word(0xFF7A, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'i', 'd'});
  cut.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("x").TableEnd();
  Render(cut);
  EXPECT_TRUE(renderStatus == 0 || renderStatus == kRTNestingError) << renderStatus;

  Records deep;
  for (int i = 0; i < 12; ++i) deep.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("level");
  for (int i = 0; i < 12; ++i) deep.TableEnd();
  Render(deep);
  EXPECT_EQ(kRTNestingError, renderStatus);
  EXPECT_LE(ctx->TableDepth, kMaxTableLevels);

  Records noEnd;
  noEnd.TableBegin(0, 0, 0).Cell(CellSpec{}).Text("a").Cell(CellSpec{.Row = 0, .Column = 1, .Flags = 0x08});
  Render(noEnd);
  EXPECT_EQ(0, renderStatus);
  Records spans;  // spans past the table's edge
  spans.TableBegin(0, 0, 0).Cell(CellSpec{.Flags = 0x0C}).Cell(CellSpec{.Column = 1, .RowSpan = 200, .ColumnSpan = 250});
  spans.Text("edge").TableEnd();
  const std::string html = Render(spans);
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(html, "edge")) << html;
}

// ---------------------------------------------------------------------------------------------
// Navigation

TEST_F(TableTest, NavigationPassesOverNestedTables) {
  Records r = MergedLeftColumn();
  Prepare(r, nullptr, "HTML");
  std::vector<CDRecordNode*> cells;
  CDRecordNode* begin = list_->FirstNode;
  for (CDRecordNode* n = begin; n != nullptr; n = n->Next)
    if (n->Signature == 0xA4) cells.push_back(n);
  ASSERT_EQ(4u, cells.size());
  EXPECT_EQ(cells[1], NextCellOrTableEnd(ctx.get(), cells[0]));
  EXPECT_EQ(begin, PreviousCellOrTableBegin(ctx.get(), cells[0]));
  EXPECT_EQ(cells[2], FindSpanningCell(ctx.get(), cells[0]));
  EXPECT_EQ(cells[1], FindSpanningCell(ctx.get(), cells[1]));
  EXPECT_EQ(1, IsCoveredBySpan(ctx.get(), cells[0], cells[2]));
  EXPECT_EQ(0, IsCoveredBySpan(ctx.get(), cells[2], cells[2]));
  EXPECT_EQ(1, StartsTableRow(ctx.get(), cells[0]));
  EXPECT_EQ(0, StartsTableRow(ctx.get(), cells[1]));
  EXPECT_EQ(1, StartsTableRow(ctx.get(), cells[3]));
  EXPECT_EQ(0xA5, FindTableEnd(ctx.get(), cells[0])->Signature);
  EXPECT_EQ(nullptr, NextCellOrTableEnd(ctx.get(), begin));
}

}  // namespace
