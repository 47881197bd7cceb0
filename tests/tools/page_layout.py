#!/usr/bin/env python3
"""The lines of an imported page stand where the sender's stand, as headless Chromium lays both out:
each shape of the table below is imported with `tavlo import`, rendered again (`tavlo html`, `tavlo
html --xhtml`, `tavlo mime` read through its HTML part, and the page as a received message), and the
sender's page and every rendering are opened side by side in frames of one width. A script of the
frames' page (the frames are of its origin; nothing of it goes into the pages) reads where each line
of text begins: the top of its first word, counted from the top of the page. The tops of the
rendering's lines must be the sender's, each within TOLERANCE pixels, and its lines the same text;
for the shapes of LEFT_EDGES their left edges (the first word's) as well, for those of LOOKS each word's
underline colours, the left borders beside it and its cell's border style, for those of RULE_LOOKS what each
rule draws (band by band, its width and left edge).
This is what decides the space above a page's first block (which a browser drops in a page without a
document type, as most of the sender's pages here are, and keeps in one whose document type puts it
in standards mode), above a heading, between the blocks of a list item and around a paragraph: only
a layout says where margins that touch collapse into one. The pages with a document type are also
shown as a received message as it is (`page`: tavlo html of the message).

    page_layout.py --tavlo TAVLO --work DIR [--only NAME]... [--ways html,xhtml,mime,received]
                   [--chromium PATH]

Exit 0 when every shape's lines stand alike in every way; 1 with both readings for each that does
not, or when a step fails; 77 (skip) when Chromium is missing and TAVLO_REQUIRE_VALIDATORS is not 1.
"""
import argparse
import http.server
import json
import os
import re
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import headless_chromium  # noqa: E402
import list_shapes  # noqa: E402
import page_markup  # noqa: E402

# Pixels a line may stand off the sender's: fonts round a line's height to whole pixels differently
# in a span and in a block, but a lost or doubled margin is ten pixels and more.
TOLERANCE = 3
CHROMIUM_SECONDS = 120
WIDTH = 700
HOST = "layout.tavlo.test"

# name -> the sender's body.
SHAPES = [
    # Headings: the space a browser gives above and below them, collapsed with the blocks around.
    ("headings-after-paragraph", "<p>before</p><h1>One</h1><p>text</p><h2>Two</h2><p>text</p><h3>Three</h3>"
     "<p>text</p><h4>Four</h4><p>text</p><h5>Five</h5><p>text</p><h6>Six</h6><p>after</p>"),
    ("headings-one-after-another", "<h1>One</h1><h2>Two</h2><h3>Three</h3><p>text</p>"),
    ("heading-first", "<h2>First</h2><p>text</p>"),
    ("heading-after-text", "text<h3>Title</h3>more"),
    ("heading-own-margins", "<p>a</p><h2 style=\"margin-top:40px;margin-bottom:4px\">Spaced</h2><p>b</p>"
     "<h3 style=\"margin:0\">Tight</h3><p>c</p>"),
    ("heading-sized", "<p>a</p><h1 style=\"font-size:20px\">Smaller</h1><p>b</p>"),
    ("heading-in-div", "<div><p>a</p></div><div><h2>Inside</h2><p>b</p></div>"),
    # The page's first block stands where the sender's does: a browser gives it no margin of its own
    # above it in a page without a document type, but for one the sender's style gives.
    ("page-first-paragraph", "<p>first</p><p>second</p>"),
    ("page-first-paragraph-in-div", "<div><p>first</p></div><p>second</p>"),
    ("page-first-quote", "<blockquote>q</blockquote><p>x</p>"),
    ("page-first-heading-own-margin", "<h2 style=\"margin-top:30px\">First</h2><p>text</p>"),
    # A heading in a table cell keeps its margins, but for its own margin at the cell's top.
    ("heading-first-in-cell", "<table border=1><tr><td><h2>t</h2>text</td></tr></table><p>after</p>"),
    ("headings-in-cell", "<table border=1><tr><td>x<h2>t</h2>text<h3>u</h3></td></tr></table><p>after</p>"),
    ("headings-in-cells-own-margins", "<table border=1><tr><td><h2 style=\"margin-top:30px\">t</h2>text</td>"
     "<td>a<h3 style=\"margin-bottom:25px\">u</h3>b</td></tr></table><p>after</p>"),
    # A paragraph in a table cell keeps its margins between the cell's lines, as one outside a cell does;
    # a browser drops them only at the cell's top and bottom.
    ("p-then-text", "<p>a</p>b"),
    # A table after a paragraph stands below it by the paragraph's bottom margin, whether the page ends
    # with the table or text follows it.
    ("p-then-table-last", "<p>text</p><table border=1><tr><td>a</td></tr></table>"),
    ("p-then-table-then-text", "<p>text</p><table border=1><tr><td>a</td></tr></table>after"),
    ("p-then-table-then-p", "<p>text</p><table border=1><tr><td>a</td></tr></table><p>after</p>"),
    ("p-in-cell-then-text", "<table><tr><td><p>a</p>b</td></tr></table><p>after</p>"),
    ("paragraphs-in-cell", "<table border=1><tr><td><p>a</p><p>b</p>c</td></tr></table><p>after</p>"),
    ("text-then-p-in-cell", "<table border=1><tr><td>x<p>a</p></td></tr></table><p>after</p>"),
    ("p-own-margins-in-cell", "<table border=1><tr><td>x<p style=\"margin:4px 0 30px\">a</p>b<p>c</p></td></tr>"
     "</table><p>after</p>"),
    ("p-in-div-in-cell", "<table border=1><tr><td><div><p>a</p>b</div></td></tr></table><p>after</p>"),
    # A paragraph in a div keeps its margins where the div stands between lines: its top passes in
    # through the div's, its bottom out through the div's bottom, in a cell, an item and a quote too.
    ("p-in-div-between-text", "x<div><p>d</p></div>e"),
    ("p-in-nested-divs-between-text", "x<div><div><p>d</p></div></div>e"),
    ("paragraphs-in-div-between-text", "x<div><p>a</p><p>b</p></div>e<div><p>c</p>f</div>g"),
    ("p-in-div-in-cell-between-text", "<table border=1><tr><td>x<div><p>d</p></div>e</td></tr></table><p>after</p>"),
    ("p-in-div-in-quote-between-text", "<blockquote>x<div><p>d</p></div>e</blockquote><p>after</p>"),
    ("p-in-div-own-margins", "x<div><p style=\"margin:5px 0 30px\">d</p></div>e"),
    ("p-in-div-then-text-in-cell", "<table border=1><tr><td><div><p>a</p>b</div>c</td></tr></table><p>after</p>"),
    ("p-in-div-then-text-in-item", "<ul><li><div><p>a</p>b</div>c</li><li>z</li></ul><p>after</p>"),
    ("p-in-div-then-text-in-quote", "<blockquote><div><p>a</p>b</div>c</blockquote><p>after</p>"),
    ("p-in-nested-divs-then-text", "<div><div><p>a</p>b</div>c</div>d"),
    ("p-in-div-then-bold", "<div><p>a</p>b</div><b>c</b><div><p>d</p><i>e</i></div><br>f"),
    ("heading-in-div-between-text", "x<div><h3>t</h3></div>y<div style=\"margin:20px 0 25px\"><p>d</p></div>e"),
    # A div's own margins, collapsed with those around it as a browser collapses them (nested, in a cell,
    # at a cell's top, a div that holds blocks); a p's margin of the sender's style at a cell's top in
    # quirks mode; a table right after a heading, a list, a quote or a div.
    ("div-own-margin-bottom", "<div style=\"margin-bottom:20px\">a</div>b"),
    ("div-own-margins-between-text", "x<div style=\"margin-top:20px\">a</div>b<div style=\"margin:20px 0\">c</div>d"
     "<div style=\"margin:2em 0\">e</div><p>f</p>"),
    ("div-own-margins-nested", "x<div style=\"margin:10px 0\"><div style=\"margin:25px 0\">a</div></div>b"
     "<div style=\"margin-bottom:10px\"><div style=\"margin-top:25px\">c</div>d</div>e"),
    ("div-own-margins-in-cell", "<table border=1><tr><td><div style=\"margin:20px 0\">a</div>b<div style=\"margin:"
     "20px 0\">c</div>d<div style=\"margin-bottom:20px\">e</div></td></tr></table><p>after</p>"),
    ("div-own-margins-holding-blocks", "x<div style=\"margin:30px 0\">a<p>c</p></div><p>b</p><div style=\"margin:30px 0"
     "\"><div>d</div><div>e</div></div>f<p>g</p><div>h</div><div>i</div>"),
    ("p-own-margin-at-cell-top", "<table border=1><tr><td><p style=\"margin-top:12px\">a</p></td></tr></table><p>after</p>"),
    ("p-own-margins-at-cell-top-then-text", "<table border=1><tr><td><p style=\"margin:30px 0\">a</p>b</td></tr></table>"
     "<p>after</p>"),
    ("p-own-margin-in-div-at-cell-top", "<table border=1><tr><td><div><p style=\"margin-top:30px\">a</p></div>b</td></tr>"
     "</table><p>after</p>"),
    ("p-own-margin-at-cell-bottom", "<table border=1><tr><td>x<p style=\"margin-bottom:25px\">a</p></td></tr></table>"
     "<p>after</p>"),
    ("p-own-margin-at-page-top", "<p style=\"margin-top:30px\">a</p><p>b</p>"),
    ("table-after-heading", "<h2>T</h2><table border=1><tr><td>a</td></tr></table><p>after</p>"),
    ("table-after-list", "<ul><li>a</li></ul><table border=1><tr><td>b</td></tr></table><p>after</p>"),
    ("table-after-quote", "<blockquote>q</blockquote><table border=1><tr><td>b</td></tr></table><p>after</p>"),
    ("table-after-div-of-p", "<div><p>d</p></div><table border=1><tr><td>b</td></tr></table><p>after</p>"),
    ("table-after-div-own-margin", "<div style=\"margin-bottom:20px\">d</div><table border=1><tr><td>b</td></tr></table>"),
    ("table-in-div-after-list", "<ul><li>a</li></ul><div><table border=1><tr><td>b</td></tr></table></div><p>after</p>"),
    ("table-after-list-in-cell", "<table border=1><tr><td><ul><li>a</li></ul><table border=1><tr><td>b</td></tr>"
     "</table></td></tr></table>"),
    ("table-after-quote-in-cell", "<table border=1><tr><td><blockquote>q</blockquote><table border=1><tr><td>b</td>"
     "</tr></table>c</td></tr></table>"),
    ("div-border-top-in-quote-bar", "<p>Reply</p><div style='border:none;border-left:solid #1010ff 1.5pt'><div style='"
     "border:none;border-top:solid #E1E1E1 1.0pt'><b>From:</b> a</div><p>quoted</p></div>"),
    ("div-after-p-in-centred-div", "<div style='text-align:center'><p>in</p><div>deeper</div></div><p>out</p>"),
    ("centre-past-many-definitions", "".join("<p style=\"margin-left:%dpx\">x%d</p>" % (i, i) for i in range(1, 301))
     + "a<center>middle</center>b<div align=right>right</div>c"),
    # A block after text in a cell its align or text-align centres (or aligns right), and the text after
    # it, stand as the cell's lines do (LEFT_EDGES).
    ("cell-centred-blocks-after-text", "<table width=\"400\" border=\"1\"><tr><td align=\"center\">first<div>second"
     "</div></td></tr></table><table width=\"400\" border=\"1\"><tr><td align=\"center\">Thanks<br><div style=\""
     "font-size:12px\">Order 5512</div><p>Questions?</p>Reply</td><td style=\"text-align:right\">a<div>b</div>c"
     "</td></tr></table><p>after</p>"),
    ("heading-centred", "<p>a</p><h1 align=\"center\">Title</h1><h2 style=\"text-align:center\">Sub</h2><p>b</p>"),
    # Blocks inside list items.
    ("item-paragraphs", "<ul><li><p>a</p><p>b</p></li><li><p>c</p></li></ul><p>after</p>"),
    ("item-text-then-div", "<ul><li>x<div>y</div></li><li>z</li></ul><p>after</p>"),
    ("item-heading", "<ul><li><h3>t</h3>text</li><li>next</li></ul><p>after</p>"),
    ("item-nested-paragraphs", "<ol><li><p>one</p><ul><li><p>inner a</p><p>inner b</p></li></ul></li>"
     "<li><p>two</p></li></ol><p>after</p>"),
    ("item-quote", "<ul><li>x<blockquote>quoted</blockquote>y</li><li>z</li></ul>"),
    ("item-styled-blocks", "<ol><li><div style=\"margin-top:10px;margin-bottom:20px\">a</div>b</li>"
     "<li><div><p>c</p></div><p>d</p></li></ol><p>after</p>"),
    ("list-after-paragraph", "<p>before</p><ul><li><p>a</p></li></ul><h2>Title</h2><ul><li>b</li></ul>"),
    ("list-after-text", "x<ul><li>a</li><li>b</li></ul><p>y</p><ol style=\"margin:30px 0 0\"><li>c</li></ol><p>z</p>"),
    ("item-after-nested-list", "<ol><li>a<ul><li>b</li></ul><p>after</p>more</li><li>c</li></ol>"),
    ("item-heading-own-margin", "<ul><li>x<h2 style=\"margin:4px 0\">t</h2>y</li></ul>"),
    # The small size of a font element counted from the size around it.
    ("font-relative-size", "<p>plain <font size=\"-1\">small</font> <font size=\"+1\">big</font></p><p>after</p>"),
    # A list's own bottom margin between it and what follows it at its level.
    ("list-then-text", "<ul><li>a</li></ul>text<ol><li>b</li><li>c</li></ol>more"),
    ("list-then-paragraph", "<ol><li>a</li></ol><p>x</p><ul><li>b</li></ul><div>y</div>"),
    ("list-then-text-in-div", "<div><ul><li>a</li></ul>text</div><p>after</p>"),
    ("list-then-text-in-cell", "<table><tr><td><ul><li>a</li></ul>text</td></tr></table><p>after</p>"),
    ("nested-list-then-text", "<ul><li>a<ul><li>b</li></ul></li></ul>text"),
    ("list-own-margin-then-text", "<ul style=\"margin-bottom:40px\"><li>a</li></ul>text<ul style=\"margin:0\">"
     "<li>b</li></ul>more"),
    # Font elements' sizes, each on a line of its own: a line's height follows its size.
    ("font-element-sizes", "".join("<div><font size=\"%s\">size %s</font> x</div>" % (s, s)
                                   for s in ("1", "2", "3", "4", "5", "6", "7", "+1", "+2", "+3", "+4", "-2", "-1"))
     + "<p>after</p>"),
    # The lines of empty bordered divs: their thickness stands between the lines around them.
    ("empty-div-border-styles", "<p>a</p><div style=\"border-top:3px dashed #cc0000\"></div><p>b</p>"
     "<div style=\"border-top:4px double #000000\"></div><p>c</p><div style=\"border-bottom:2px dotted blue\"></div>"
     "<p>d</p><div style=\"border-top:4px groove #888888\"></div><p>e</p><div style=\"border:3px ridge red\"></div>"
     "<p>f</p><div style=\"border-bottom:2px inset #000000\"></div><p>g</p><div style=\"border-top:5px outset\">"
     "</div><p>h</p>"),
    # A style's text-align centres the lines of its block, not a table in it; a centre or an align
    # attribute centres the table, after text too.
    ("style-centre-places-no-table", "<div style=\"text-align:center\"><table width=\"400\" border=\"1\"><tr><td>"
     "In</td></tr></table>after</div>"),
    ("centre-after-text-centres-table", "<center>text<table width=\"400\"><tr><td>In</td></tr>"
     "</table></center>"),
    ("align-after-text-centres-table", "<div align=\"center\">text<table width=\"400\"><tr><td>In"
     "</td></tr></table></div>"),
    # Columns a cell's align centres: the table right in it stands in its middle, as in the sender's; a
    # style's text-align centres lines, not the table. The lines' left edges are read as well.
    ("cell-centres-its-table", "<table width=\"100%\"><tr><td align=\"center\"><table width=\"400\"><tr><td>In"
     " the cell</td></tr></table></td></tr></table><table width=\"100%\"><tr align=\"center\"><td><table "
     "width=\"300\"><tr><td>In the row</td></tr></table></td></tr></table><table width=\"100%\"><tr><td style="
     "\"text-align:center\"><table width=\"300\"><tr><td>By a style</td></tr></table></td></tr></table>"),
    # Rules as a browser draws them: a plain hr a hollow inset line, size=1 noshade one pixel, a
    # newsletter's divider in its background colour, a colour attribute solid in that colour.
    ("rule-plain", "<p>a</p><hr><p>b</p>"),
    ("rule-thin-noshade", "<p>a</p><hr size=1 noshade><p>b</p><hr noshade><p>c</p><hr size=\"6\"><p>d</p>"),
    ("rule-background-divider", "<p>a</p><hr style=\"background-color:#ccc;border:0;height:1px\"><p>b</p>"
     "<hr style=\"border:none;height:3px;background:#1a73e8\"><p>c</p>"),
    ("rule-coloured", "<p>a</p><hr color=\"#cc0000\"><p>b</p><hr style=\"color:#00aa00\"><p>c</p>"),
    # Quotes indent their text as a browser's 40 pixels a level where they give no margin of their
    # own; Gmail's quotes keep theirs.
    ("quote-indents", "<p>a</p><blockquote>one<blockquote>two<blockquote>three</blockquote>two</blockquote>"
     "one</blockquote><p>b</p>"),
    ("quote-gmail-nested", "<div class=\"gmail_quote\">On a day, A wrote:<blockquote class=\"gmail_quote\" style="
     "\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">one<blockquote class=\"gmail_quote\" style="
     "\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">two<blockquote class=\"gmail_quote\" "
     "style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">three</blockquote></blockquote>"
     "</blockquote></div><p>b</p>"),
    ("empty-div-sheet-border", "<style>.sep {border-top: 6px solid #cccccc} .big {font-size: 20px}</style><p>a</p>"
     "<div class=\"sep\"></div><p>b</p><div class=\"big\"></div><p>c</p>"),
    # Table widths: a table without a width is as wide as its cells' contents, one with a width or a
    # share of the page that wide, whether centred or nested; read by where their cells' lines begin.
    ("table-width-button", "<table align=\"center\"><tr><td style=\"background-color:#1a73e8;padding:10px 20px\">"
     "<a href=\"http://x.test/\" style=\"color:#ffffff;text-decoration:none\">Confirm</a></td></tr></table>"
     "<p>after</p>"),
    ("table-width-nested", "<table align=\"center\"><tr><td><table border=\"1\"><tr><td>inner</td><td>two</td>"
     "</tr></table>outer text</td></tr></table><p>after</p>"),
    ("table-width-centred", "<table align=\"center\" width=\"600\" border=\"1\"><tr><td>Centred</td><td>two"
     "</td></tr></table><table align=\"center\" width=\"600\"><tr><td>Plain</td></tr></table><p>after</p>"),
    ("table-width-cells", "<table width=\"600\" align=\"center\" border=\"1\"><tr><td width=\"200\">a</td><td>b</td>"
     "</tr><tr><td colspan=\"2\" align=\"right\">end</td></tr></table><table><tr><td style=\"width:150px\">c</td>"
     "<td>d</td></tr><tr><td colspan=\"2\" align=\"right\">last</td></tr></table><p>after</p>"),
    ("table-width-share", "<table width=\"60%\" align=\"center\"><tr><td>sixty</td></tr></table><table width="
     "\"100%\"><tr><td align=\"right\">full</td></tr></table><p>after</p>"),
    # Tables as wide as the window whose cells are not all sized in shares: a browser keeps a cell's width
    # in pixels and shares the rest of the room by the cells' contents, in a newsletter's nested
    # full-width tables too (their cells' lines begin where they stand: LEFT_EDGES).
    ("full-width-pixel-cell", "<table width=\"100%\" border=\"1\"><tr><td width=\"200\">a</td><td>b</td></tr>"
     "</table><p>after</p>"),
    ("full-width-unequal-text", "<table width=\"100%\" border=\"1\"><tr><td>short</td><td>a long text that takes"
     " most of the room the table has across the window</td></tr></table><p>after</p>"),
    ("full-width-share-beside-free", "<table width=\"100%\" border=\"1\"><tr><td width=\"30%\">a</td><td>b</td>"
     "<td>c</td></tr></table><table width=\"100%\" border=\"1\"><tr><td width=\"25%\">d</td><td width=\"75%\">e"
     "</td></tr></table><p>after</p>"),
    ("full-width-style-pixel-cell", "<table style=\"width:100%\" border=\"1\"><tr><td style=\"width:150px\">a</td>"
     "<td>b</td><td width=\"90\">c</td></tr></table><p>after</p>"),
    ("full-width-nested-newsletter", "<table width=\"100%\" bgcolor=\"#eeeeee\">"
     "<tr><td align=\"center\"><table width=\"600\"><tr><td><table width="
     "\"100%\"><tr><td width=\"120\">Logo</td><td align=\"right\">View online</td></tr></table><table width="
     "\"100%\"><tr><td>News of the week</td><td width=\"180\">Side note</td></tr></table></td></tr></table></td>"
     "</tr></table><p>after</p>"),
    # Blanks between elements are their parent's size, and a picture a browser draws as nothing (an empty
    # alt, no part of the message holds it) keeps the blanks around it apart: every word stands where
    # the sender's does along its line (WORD_EDGES).
    ("heading-blank-sizes", "<h4><font size=7>Big</font> <font size=1>s</font> x</h4><h2><span style=\"font-size:"
     "40px\">Big</span> <small>s</small> x</h2><h1><font size=5>Big</font> <small>small</small> <font size=2>x</font>"
     " y</h1><p><font size=7>Big</font> <small>s</small> x</p>"),
    ("blanks-around-empty-picture", "<p>a <img alt=\"\" src=\"cid:missing\"> b</p><p><b>c </b><img alt=\"\" "
     "src=\"cid:missing\"> d</p>"),
    # A picture a browser cannot show draws its alternate text in its place: a received message's picture
    # no part carries, a file's picture whose file is not there. The words stay on their line, in the
    # look of the text around (in a link, its colour and underline), beside an empty alt's two blanks.
    ("missing-picture-alt", "<p>before <img src=\"cid:nothere@x\" alt=\"Company Logo\"> after</p><p>next "
     "<img src=\"cid:gone@x\" alt=\" Two\n\twords \"> and <b>bold <img src=\"cid:gone@x\" alt=\"Bold &lt;alt&gt;\">"
     "</b></p>"),
    ("missing-picture-alt-in-link", "<p><a href=\"http://x.example/\">see <img src=\"cid:nothere@x\" alt=\"the "
     "logo\"> here</a> <span style=\"color:#cc0000\">red <img src=\"cid:nothere@x\" alt=\"Red\"></span></p>"),
    ("missing-picture-alt-beside-empty", "<p>a <img alt=\"\" src=\"cid:missing\"> b <img alt=\"Logo\" "
     "src=\"cid:missing\"> c <img alt=\"\" src=\"cid:missing\"><img alt=\"Mark\" src=\"cid:missing\"> d</p>"),
    # The box a page gives the picture is drawn around the words: they stand at its top (what the box
    # adds to the line's height is not kept: docs/import.md, "Not yet as a browser shows them").
    ("missing-picture-sized-alt", "<p><img src=\"cid:nothere@x\" alt=\"Company Logo\" width=\"200\" "
     "height=\"50\"></p>"),
    ("missing-file-picture-alt", "<p>before <img src=\"missing.png\" alt=\"Company Logo\"> after</p><p><a href="
     "\"x.html\">see <img src=\"pics/missing.gif\" alt=\"the chart\"></a> end</p>"),
    # Underlines and bars as drawn (each shape in LOOKS): a link's underline in its anchor's colour,
    # none where the sender took it away, a border width in the whole pixels a browser draws.
    ("link-own-colour-underline", "<p>a <a href=\"http://x.example/\" style=\"color:#cc0000\">red link</a> b</p>"),
    ("link-span-colour-underline", "<p><a href=\"http://y.example/\"><span style=\"color:#00aa00\">green</span> "
     "and blue</a></p>"),
    ("link-inherits-colour-underline", "<p style=\"color:#cc0000\">see <a href=\"http://z.example/\" "
     "style=\"color:inherit\">this</a></p>"),
    ("link-not-underlined-colour", "<p><a href=\"http://w.example/\" style=\"color:#cc0000;text-decoration:none\">"
     "plain</a> <a href=\"http://v.example/\" style=\"text-decoration:none\"><span style=\"color:#00aa00\">own"
     "</span></a></p>"),
    ("outlook-quote-bar-width", "<div style='border:none;border-left:solid #1010ff 1.5pt;padding:0 0 0 4pt'>"
     "<p class=MsoNormal>quoted</p></div><p>after</p>"),
    # A border's colour given by its name, as often as by its hex digits.
    ("border-colour-names", "<p>a</p><div style=\"border-left:2px solid red;padding-left:4px\">named</div>"
     "<blockquote style=\"border: none; border-left: solid Navy 1.5pt\">quoted</blockquote><p>after</p>"),
    # Cell spacing and padding as the sender's table says them (attribute, or the cells' own padding):
    # a browser's own 2 px spacing and 1 px padding would move every word of each table level right
    # and each row down.
    ("spacing-zero-layout-table", "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td>a</td><td>b</td></tr>"
     "<tr><td>c</td><td>d</td></tr><tr><td>e</td><td>f</td></tr></table><p>after</p>"),
    ("spacing-zero-nested-newsletter", "<table width=\"100%\" bgcolor=\"#eeeeee\" border=\"0\" cellspacing="
     "\"0\" cellpadding=\"0\"><tr><td align=\"center\"><table width=\"600\" border=\"0\" cellspacing=\"0\" "
     "cellpadding=\"0\"><tr><td><table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
     "<td width=\"120\">Logo</td><td align=\"right\">View online</td></tr></table><table width=\"100%\" "
     "border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>News of the week</td><td width=\"180\">Side "
     "note</td></tr><tr><td>More news</td><td>More notes</td></tr></table></td></tr></table></td></tr></table>"
     "<p>after</p>"),
    ("spacing-outlook-normal-table", "<table class=MsoNormalTable border=0 cellspacing=0 cellpadding=0 "
     "width=\"100%\" style=\"width:100.0%\"><tr><td style=\"padding:0in 0in 0in 0in\"><table border=0 "
     "cellspacing=0 cellpadding=0><tr><td style=\"padding:0in 0in 0in 0in\">From: a</td></tr><tr><td style="
     "\"padding:0in 0in 0in 0in\">To: b</td></tr></table></td></tr><tr><td style=\"padding:0in 0in 0in 0in\">"
     "Sent: c</td></tr></table><p>after</p>"),
    ("spacing-ten-padding-five-bordered", "<table border=1 cellspacing=10 cellpadding=5><tr><td>a</td><td>b</td>"
     "</tr><tr><td>c</td><td>d</td></tr></table><p>after</p>"),
    # Links drawn as buttons (WORD_EDGES): a box of its own (inline-block, block) as tall and wide as its
    # padding, its borders of the background's colour, its line height and width make it.
    ("link-button-inline-block-padding", "<table><tr><td bgcolor=\"#c62828\"><a href=\"http://x.test/\" style=\""
     "display:inline-block;padding:10px 22px;color:#fff;text-decoration:none\">Buy now</a></td></tr></table>"
     "<p>after</p>"),
    ("link-button-borders", "<table><tr><td><a href=\"http://x.test/\" style=\"border:solid #348eda;border-width:10px "
     "20px;background-color:#348eda;color:#fff;display:inline-block;text-decoration:none\">Bordered</a></td></tr>"
     "</table><p>after</p>"),
    ("link-button-line-height-width", "<table><tr><td><a href=\"http://x.test/\" style=\"display:inline-block;"
     "line-height:44px;width:200px;text-align:center;background-color:#222;color:#fff\">Sized</a></td></tr></table>"
     "<p>after</p>"),
    ("link-block-padding-then-row", "<table><tr><td> <a href=\"http://x.test/\" style=\"display:block;padding:12px "
     "24px;background-color:#0a0;color:#fff\">Call To Action</a> </td></tr><tr><td>below</td></tr></table>"),
    # Cells each with their own padding (WORD_EDGES): a column whose first row is a spacer keeps its
    # content cells' padding, and a spacer between two buttons takes none of theirs.
    ("cell-own-padding-after-spacer", "<table width=\"600\" cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"#eeeeee\">"
     "<tr><td>&nbsp;</td></tr><tr><td style=\"padding:0 32px\">Content with its own padding</td></tr><tr><td style="
     "\"padding:16px 32px 24px\">More content</td></tr></table><p>after</p>"),
    ("cell-own-padding-beside-spacer", "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"padding:10px 20px\" "
     "bgcolor=\"#1a73e8\">One</td><td width=\"10\"></td><td style=\"padding:10px 20px\" bgcolor=\"#1a73e8\">Two</td>"
     "<td>Three</td></tr></table><table cellpadding=\"6\"><tr><td>a</td><td style=\"padding-left:30px\">b</td></tr>"
     "</table><p>after</p>"),
    # A table's spacing from a style (WORD_EDGES): border-spacing over the attribute, none where the
    # borders collapse.
    ("table-style-border-spacing", "<table style=\"border-spacing:0\" bgcolor=\"#eeeeee\"><tr><td>a</td><td>b</td></tr>"
     "<tr><td>c</td><td>d</td></tr></table><table style=\"border-spacing:12px\" cellspacing=\"0\"><tr><td>e</td><td>f"
     "</td></tr><tr><td>g</td><td>h</td></tr></table><table style=\"border-collapse:collapse\" cellspacing=\"8\"><tr>"
     "<td>i</td><td>j</td></tr><tr><td>k</td><td>l</td></tr></table><p>after</p>"),
    ("border-widths-in-points", "<div style=\"border-left:3pt solid #00aa00\">three</div><div style=\"border-left:"
     "0.5pt solid #00aa00\">half</div><p>after</p>"),
    # An underline of the sender's own inside a link whose anchor takes its underline away (each in
    # LOOKS): the u's or the span's line, in the text's colour, under its words alone.
    ("link-none-own-underline", "<p><a href=\"http://x.example/\" style=\"color:#cc0000;text-decoration:none\">"
     "<u>under</u> plain</a> <a href=\"http://y.example/\" style=\"color:#cc0000;text-decoration:none\"><span "
     "style=\"text-decoration:underline\">own</span> rest</a> <a href=\"http://z.example/\" style=\"text-decoration:"
     "none;color:#00aa00\"><b><u>bold</u></b> <s>gone</s></a></p>"),
    # A div's top and bottom padding stands between its lines and those around it, with a border or
    # without (Outlook's reply header, a newsletter's padded block in a cell); a p first in a div with a
    # top border keeps its top margin inside, below the border.
    ("div-padding", "<div style=\"padding:20px\">a</div>b<div style=\"padding-top:15px\">c</div>d"
     "<div style=\"padding-bottom:12px\">e</div><p>f</p>"),
    ("div-padding-bordered", "<p>a</p><div style=\"border:1px solid #cccccc;padding:10px\">in</div><p>b</p>"
     "<div style=\"border-top:2px solid #cccccc;padding:6px 0 18px\">c</div>d"),
    ("div-padding-outlook-header", "<style>p.MsoNormal {margin:0in}</style><p class=MsoNormal>Reply</p><div style='border:none;border-top:solid #E1E1E1 1.0pt;"
     "padding:3.0pt 0in 0in 0in'><p class=MsoNormal><b>From:</b> a<br><b>Sent:</b> b</p></div>"
     "<p class=MsoNormal>quoted</p>"),
    ("div-padding-bordered-own-paragraphs", "<p>a</p><div style=\"border:1px solid #cccccc;padding:10px\">"
     "<p class=\"c\">x</p><p>y</p></div><p>b</p><div style=\"border-top:1px solid #cccccc\">t<p>u</p></div>"),
    ("div-padding-around-blocks", "x<div style=\"padding:20px 0\"><p>a</p><p>b</p></div>c<div style=\"padding:"
     "10px 0\"><p>d</p></div><p>e</p><div style=\"padding-bottom:10px;margin-bottom:20px\">f</div><p>g</p>"
     "<div style=\"margin:10px 0;padding-top:10px\">h</div>i"),
    ("div-padding-in-cell", "<table><tr><td><div style=\"padding:20px 10px\">a</div>b<div style=\"padding:8px\">"
     "c</div></td></tr></table><p>after</p>"),
    ("p-first-in-top-bordered-div", "<p>Reply</p><div style=\"border-top:1px solid #cccccc\"><p><b>From:</b> a"
     "</p></div><p>quoted</p>"),
    ("paragraphs-in-top-bordered-div", "<p>a</p><div style=\"border-top:1px solid #cccccc\"><p>x</p><p>y</p></div>"
     "<p>z</p>"),
    ("office-paragraphs-in-top-bordered-div", "<style>p.MsoNormal {margin:0in}</style><p class=MsoNormal>a</p><div style=\"border-top:1px solid #cccccc\">"
     "<p class=MsoNormal>x</p><p class=MsoNormal>y</p></div><p class=MsoNormal>z</p>"),
    # The text after a div that stands its lines in (a margin, a padding at the left) stands where the
    # text around the div does (each in WORD_EDGES).
    ("text-after-indented-div", "<div style=\"margin-left:20px\">a</div>b<p>c</p>x<div style=\"padding-left:30px\">"
     "d</div><b>e</b> f<div style=\"margin-left:40px\"><div style=\"margin-left:20px\">g</div>h</div>i"),
    # Margins between the page's blocks that a definition's spacing cannot say: a quote's bottom margin
    # above the text after it, a p's own margin other than a browser's, a negative margin.
    ("quote-then-text", "<blockquote>q</blockquote>c"),
    ("quote-of-p-then-text", "<blockquote><p>q</p></blockquote>c<blockquote><p>r</p></blockquote><b>d</b>"),
    ("text-then-quote", "x<blockquote>q</blockquote>z<blockquote><div>a</div><blockquote>b</blockquote></blockquote>"
     "<p>c</p>"),
    ("quote-own-margins-then-text", "<p>a</p><blockquote style=\"margin:10px 0 25px 40px\">q</blockquote>c"
     "<blockquote class=\"gmail_quote\" style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">"
     "g</blockquote>h"),
    ("quote-then-p", "<blockquote>q</blockquote><p>c</p><blockquote style=\"margin-bottom:30px\">r</blockquote>"
     "<p>d</p>"),
    ("p-own-margin-bottom-then-p", "<p style=\"margin:0 0 20px\">a</p><p>b</p>"),
    ("p-no-margin-bottom-then-p", "<p style=\"margin-bottom:0\">a</p><p>b</p><p style=\"margin-bottom:0\">c</p>"
     "<p style=\"margin-top:0\">d</p>"),
    ("p-small-margins", "<p>a</p><p style=\"margin:4px\">b</p><p style=\"margin:4px\">c</p><p>d</p>"),
    ("p-negative-margin-top", "<p>a</p><p style=\"margin-top:-10px\">b</p><p>c</p>"),
    ("p-negative-margin-bottom", "<p style=\"margin-bottom:-10px\">a</p><p>b</p><p style=\"margin:-4px 0\">c</p>"
     "<p>d</p>"),
    # Lists as a browser draws them: right below a table by their margin alone, their items set apart
    # by nothing a paragraph before them gives (a definition list's terms and descriptions too), each
    # level 40 pixels in where the list gives no padding of its own, and none where it gives none
    # (LEFT_EDGES).
    ("list-after-table", "<table border=1><tr><td>a</td></tr></table><ul><li>one</li><li>two</li></ul><p>after</p>"),
    ("list-items-after-paragraph", "<p>para</p><ul><li>one</li><li>two</li></ul><dl><dt>t</dt><dd>d</dd><dt>u</dt>"
     "<dd>e</dd></dl><p>after</p>"),
    ("list-without-padding", "<ul style=\"list-style-type:none;padding-left:0\"><li>one</li><li>two</li></ul>"
     "<p>after</p>"),
    ("list-indents", "<ul><li>one<ul><li>two<ul><li>three</li></ul></li></ul></li></ul><ol><li>x</li></ol>"
     "<ul style=\"padding-left:20px\"><li>y</li></ul><p>after</p>"),
    # Line heights, counted from the text's size or given as a length; sizes in rem, counted from a
    # browser's 16 pixels.
    ("line-heights", "<p style=\"line-height:2\">one<br>two</p><p style=\"line-height:150%\">three<br>four</p>"
     "<div style=\"line-height:1.5\">five<br>six</div><p>after</p><p>more</p>"),
    ("rem-sizes", "<p style=\"font-size:1.5rem\">big</p><p style=\"font-size:2rem\">bigger</p><div style=\"font-size:"
     "0.875rem\">small</div><div style=\"font-size:2.25rem\">large</div><p>after</p>"),
    # Word's paragraphs without margins (margin-bottom:.0001pt is none) around a div; two line breaks
    # before a block: the empty line the second draws.
    ("office-normal-around-div", "<style>p.MsoNormal, li.MsoNormal, div.MsoNormal {margin:0in;margin-bottom:"
     ".0001pt;font-size:11.0pt}</style><div class=WordSection1><p class=MsoNormal>a</p><div><p class=MsoNormal>b"
     "</p></div><p class=MsoNormal>c</p><div>d</div></div>"),
    ("two-breaks-before-block", "To: x<br><br><div>Hello!</div><p>a<br>\n<br>\n</p><div>b<br><br><p>c</p></div>"),
    # Lists inside quotes and indented divs stand in by the block's indentation as well as their own.
    ("list-in-quote", "<p>a</p><blockquote><ul><li>one</li><li>two</li></ul></blockquote><p>after</p>"),
    ("list-in-indented-div", "<div style=\"margin-left:40px\"><ol><li>x</li><li>y</li></ol></div><p>after</p>"
     "<div style=\"padding-left:20px\"><ul><li>z</li></ul>w</div><p>end</p>"),
    ("list-in-nested-quotes", "<blockquote><blockquote><ul><li>deep</li></ul>t</blockquote></blockquote><p>after</p>"
     "<blockquote><ul style=\"margin-left:10px\"><li>own</li></ul><ol><li>a<ul><li>b</li></ul></li></ol></blockquote>"
     "<table><tr><td><blockquote><ul><li>cell</li></ul></blockquote></td></tr></table>"),
    # The text after a definition list stands where the text around the list does; a definition list
    # without margins right after a p stands below the p's bottom margin.
    ("text-after-definition-list", "<dl><dt>t</dt><dd>d</dd></dl>after<p>p</p><blockquote><dl><dt>q</dt><dd>e</dd>"
     "</dl>in</blockquote><div style=\"padding-left:20px\"><dl><dt>u</dt><dd>f</dd></dl>g</div><p>end</p>"),
    ("definition-list-no-margin-after-p", "<p>para</p><dl style=\"margin:0\"><dt>t</dt><dd>d</dd></dl><p>after</p>"
     "<dl style=\"margin:0\"><dt>u</dt><dd>e</dd></dl><div><p>in div</p></div><dl style=\"margin-top:0\"><dt>v</dt>"
     "<dd>f</dd></dl>"),
    # A break that ends inside an inline element, then another before a block: the empty line between.
    ("break-in-bold-before-block", "<b>t<br></b><br><div>x</div><p>y</p><font color=\"#cc0000\"><b>u<br></b>"
     "<!-- c --> </font><br><p>z</p><span>v<br></span><div>w</div><table><tr><td><i>c<br></i><br><div>d</div>"
     "</td></tr></table>"),
    # Line heights that no definition's spacing says: a number, a share, a length, inherited, counted
    # from the size of the text of the element that gives them.
    ("line-heights-other", "<p style=\"line-height:28px\">one<br>two</p><p style=\"line-height:1.2\">three<br>"
     "four</p><div style=\"line-height:130%\">five<br>six</div><p>after</p>"),
    ("line-heights-inherited", "<div style=\"line-height:28px\"><p>a<br>b</p></div><div style=\"font-size:20px;"
     "line-height:120%\"><p style=\"font-size:12px\">c<br>d</p></div><p>after</p>"),
    ("line-heights-own-text-sizes", "<p style=\"line-height:1.2em;font-size:20px\">e<br>f</p><p style=\"line-height:"
     "18pt\">g<br><span style=\"font-size:24px\">h</span></p><div style=\"line-height:1.8\">i<br><span style=\""
     "font-size:24px\">j</span></div><p>after</p>"),
    ("line-height-in-cell", "<div style=\"line-height:1.8\">i<br>j</div><table><tr><td><p style=\"line-height:30px\">"
     "k<br>l</p></td><td style=\"line-height:24px\">m<br>n</td></tr></table><p>after</p>"),
    # Spaced letters: a length or ems of the text's size, inherited by what the element holds.
    ("letter-spacing", "<p>plain <span style=\"letter-spacing:4px\">spaced out</span> end</p><p style=\""
     "letter-spacing:0.2em\">all <b>of</b> <a href=\"http://x.test/\">it here</a></p><p><span style=\"letter-spacing:"
     "-1px;font-size:20px\">tight words</span> after</p><table><tr><td style=\"letter-spacing:3px\">in a cell</td>"
     "</tr></table>"),
    # The text after a p inside an aligned block stands as the block aligns it.
    ("text-after-p-in-centred-div", "<div align=center><p>a</p>b<p>c</p>d</div>e<div style=\"text-align:right\"><p>"
     "f</p>g</div><center><p style=\"margin-bottom:0\">h</p>i<br>j</center><p>after</p>"),
    # A spacer row as tall as its cell's height says, by the attribute or a style.
    ("spacer-row-height", "<table cellspacing=0 cellpadding=0><tr><td>a</td></tr><tr><td height=\"20\"></td></tr>"
     "<tr><td>b</td></tr><tr><td height=\"40\">&nbsp;</td></tr><tr><td>c</td></tr><tr><td style=\"height:30px\">"
     "</td></tr><tr><td>d</td></tr></table><p>after</p>"),
    # Cells a rowspan makes taller than their text: the text stands where the cell's, its row's or its
    # style's vertical alignment puts it (the middle, the bottom), as the sender's.
    ("valign-rowspan-cell", "<table border=1><tr><td rowspan=3 valign=middle>mid</td><td>a</td></tr><tr><td>b</td>"
     "</tr><tr><td>c</td></tr></table><table border=1><tr><td rowspan=2 valign=bottom>low</td><td>d</td></tr><tr><td>"
     "e</td></tr></table><p>after</p>"),
    ("valign-rowspan-row", "<table border=1><tr valign=middle><td rowspan=3>mid</td><td>a</td></tr><tr><td>b</td>"
     "</tr><tr><td>c</td></tr></table><table border=1><tr valign=bottom><td rowspan=2>low</td><td>d</td></tr><tr>"
     "<td>e</td></tr></table><p>after</p>"),
    ("valign-rowspan-style", "<table border=1><tr><td rowspan=3 style=\"vertical-align:middle\">mid</td><td>a</td>"
     "</tr><tr><td>b</td></tr><tr><td>c</td></tr></table><table border=1><tr><td rowspan=2 style=\"vertical-align:"
     "bottom\">low</td><td>d</td></tr><tr><td>e</td></tr></table><p>after</p>"),
    ("valign-rowspan-second", "<table border=1><tr><td>a</td><td rowspan=3 valign=middle>mid</td><td>x</td></tr><tr>"
     "<td>b</td><td>y</td></tr><tr><td>c</td><td>z</td></tr></table><p>after</p>"),
    ("valign-default-middle", "<table border=1><tr><td rowspan=3>mid</td><td>a</td></tr><tr><td>b</td></tr><tr><td>"
     "c</td></tr></table><table border=1><tr><td>tall<br>two</td><td>short</td></tr></table><p>after</p>"),
    # Newsletter columns whose cells pad their text themselves (WORD_EDGES): a block in such a cell
    # stands in by its own margins alone, not by the cell's padding a second time.
    ("padded-columns-blocks", "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\"><tr>"
     "<td width=\"300\" valign=\"top\" style=\"padding:10px\"><h3 style=\"margin:0 0 8px\">Left title</h3><p style=\""
     "margin:0\">Some text in the left column that runs to two lines or more at this width.</p></td><td width=\"300\" "
     "valign=\"top\" style=\"padding:10px\"><h3 style=\"margin:0 0 8px\">Right title</h3><p style=\"margin:0\">Short."
     "</p><div style=\"margin-left:12px\">In by its own margin</div></td></tr></table><p>after</p>"),
    # Text sized in pixels that whole points do not say (mail's 14px and 15px: 11pt would be 14.67 and
    # 16 pixels): each word stands where the sender's does, and a long line breaks at the same word
    # (WORD_EDGES).
    ("font-size-pixels", "<div style=\"font-family:Arial;font-size:14px\"><div>Hi Anna,</div><div><br></div><div>"
     "Thanks for the note.</div></div><table width=\"480\" cellpadding=\"0\" cellspacing=\"0\"><tr><td style=\""
     "font-size:15px\">Body text of the column, long enough to wrap onto a second line at this width of four "
     "hundred and eighty.</td></tr></table><p style=\"font-size:18px\">after</p>"),
    # Outlook's list between Word's paragraphs without margins: the list's own bottom margin stands
    # between its last item and the paragraph after it.
    ("office-list-then-paragraph", "<style>p.MsoNormal, li.MsoNormal {margin:0in;margin-bottom:.0001pt;font-size:"
     "11.0pt} p.MsoListParagraph, li.MsoListParagraph {margin:0in 0in 0in .5in;margin-bottom:.0001pt}</style><div "
     "class=WordSection1><p class=MsoNormal>Hello,<o:p></o:p></p><p class=MsoNormal><o:p>&nbsp;</o:p></p>\n<ul "
     "style=\"margin-top:0in\" type=disc>\n<li class=MsoListParagraph style=\"margin-left:0in\">one<o:p></o:p></li>\n"
     "<li class=MsoListParagraph style=\"margin-left:0in\">two<o:p></o:p></li>\n</ul>\n<!-- x -->\n<p class=MsoNormal>"
     "Regards<o:p></o:p></p><ol style=\"margin-top:0in\" start=1 type=1><li class=MsoListParagraph style=\""
     "margin-left:0in\">first</li></ol><p class=MsoNormal>end</p></div>"),
    # Buttons drawn by their cells' own borders in tables the sender draws no frame around: no frame
    # stands around the table in ours either (WORD_EDGES).
    ("bordered-cells-no-frame", "<table cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"border:2px solid #333;"
     "padding:0\"><a href=\"https://x.test/\" style=\"display:block;padding:10px 20px;color:#333;text-decoration:none;"
     "font-weight:bold\">Read more</a></td><td width=\"20\">&nbsp;</td><td style=\"border:1px solid #cc0000;padding:8px"
     " 16px\"><a href=\"https://y.test/\" style=\"color:#cc0000\">Unsubscribe</a></td></tr></table><table border=\"0\">"
     "<tr><td style=\"border-top:3px solid red\">top</td><td>x</td></tr></table><p>Thanks</p>"),
    # A list that ends a cell keeps its bottom margin inside the cell, in quirks mode too (a browser
    # drops its own margin at a cell's bottom for a paragraph alone).
    ("list-at-cell-bottom", "<table border=1><tr><td><ul><li>one</li></ul></td></tr></table><table border=1><tr><td>x"
     "<ol><li>one</li><li>two</li></ol></td><td>y</td></tr></table><table border=1><tr><td><div><ul><li>one</li></ul>"
     "</div></td></tr></table><table border=1><tr><td><ul style=\"margin-bottom:5px\"><li>one</li></ul></td></tr>"
     "</table><table border=1><tr><td><p>para</p><ul><li><p>a</p></li></ul></td></tr></table><p>after</p>"),
    # A link that takes its colour from the text around it, where nothing gives one (in LOOKS).
    ("link-inherits-no-colour", "<p>see <a href=\"http://z.example/\" style=\"color:inherit\">plain</a></p>"
     "<style>a.i{color:inherit}</style><p>x <a class=\"i\" href=\"http://q.example/\">sheet</a></p>"),
]

# name -> (a sample of samples/, the look its editor gives it as a page): samples made by the editor's
# own calls, rendered by `tavlo html` and `tavlo mime` and each in LOOKS. Keyword and wiki matching's
# links: each underlined once, in the link's colour (its anchor's, as a URL link's), the compose
# button's name in its own green.
SAMPLE_SHAPES = [
    ("matched-links-underlined-once", "matched.cd",
     "<div>The <a href=\"http://a.example/\">cat</a> sat on the <a href=\"http://a.example/\">mat</a> by the "
     "catalog.</div><div>See <a href=\"http://x.example\">Example</a>, <a href=\"http://a.example/\">Page</a> and "
     "<u style=\"color:#008000\">New Page</u>.</div>"),
]
SAMPLES = os.path.join(HERE, "..", "..", "samples")


def sample_pages(tavlo, work, name, cd, ways):
    """{way: page text} of a sample rendered (html, xhtml, mime), or (None, message) on a failing step."""
    pages = {}
    for way in [w for w in ways if w in ("html", "xhtml", "mime")]:
        out = os.path.join(work, name + (".out.eml" if way == "mime" else ".%s.html" % way))
        ok, said = list_shapes.run([tavlo, "mime" if way == "mime" else "html", cd, "-o", out] +
                                   (["--xhtml"] if way == "xhtml" else []))
        if not ok:
            return None, "%s failed: %s" % (way, said)
        with open(out, "rb") as f:
            data = f.read()
        pages[way] = page_markup.html_of_message(data) if way == "mime" else data.decode("utf-8", "replace")
    return pages, ""


# Document types and the mode a browser lays their pages out in.
HTML5 = "<!DOCTYPE html>"
STRICT401 = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
# Limited-quirks mode, which lays blocks out as no-quirks mode does.
XHTML_TRANSITIONAL = ("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
                      "  \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">")
TRANSITIONAL401_SYSTEM = ("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                          "\"http://www.w3.org/TR/html4/loose.dtd\">")
# Quirks mode, as a page without one.
TRANSITIONAL401 = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
HTML32 = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">"

# name -> (the sender's document type, body): a page in standards mode keeps the margins a browser's
# own style sheet gives the blocks at its top and at a cell's top and bottom; one in quirks mode drops
# them, with or without a document type. Each is also shown as a received message as it is (`page`).
TYPED_SHAPES = [
    ("standards-first-paragraph", HTML5, "<p>first</p><p>second</p>"),
    ("standards-first-paragraph-in-div", STRICT401, "<div><p>first</p></div><p>second</p>"),
    ("standards-first-heading", XHTML_TRANSITIONAL, "<h2>First</h2><p>text</p>"),
    ("standards-first-heading-in-div", HTML5, "<div><h1>First</h1></div>text"),
    ("standards-first-list", TRANSITIONAL401_SYSTEM, "<ul><li>a</li><li>b</li></ul><p>after</p>"),
    ("standards-first-quote", HTML5, "<blockquote>q</blockquote><p>x</p>"),
    ("standards-first-paragraph-own-margin", HTML5, "<p style=\"margin-top:4px\">first</p><p>second</p>"),
    ("standards-p-at-cell-top-and-bottom", HTML5, "<table border=1><tr><td><p>a</p>b<p>c</p></td><td>d</td></tr>"
     "</table><p>after</p>"),
    ("standards-p-in-div-in-cell", STRICT401, "<table border=1><tr><td><div><p>a</p></div></td></tr></table>"
     "<p>after</p>"),
    ("standards-heading-in-cell", HTML5, "<table border=1><tr><td><h2>t</h2>text</td></tr></table><p>after</p>"),
    ("standards-p-in-div-after-text-in-cell", HTML5, "<table border=1><tr><td>x<div><p>a</p></div></td></tr></table>"
     "<p>after</p>"),
    ("standards-list-in-cell", HTML5, "<table border=1><tr><td><ul><li>a</li></ul></td></tr></table><p>after</p>"),
    ("quirks-typed-page", TRANSITIONAL401, "<p>first</p>second<table border=1><tr><td><p>a</p>b<p>c</p></td>"
     "</tr></table>"),
    ("quirks-old-type", HTML32, "<h2>First</h2><table border=1><tr><td><h3>t</h3><p>a</p></td></tr></table>"),
    # A div's padding and a p's margin inside a border, in standards mode.
    ("standards-div-padding", HTML5, "<p>a</p><div style=\"border-top:1px solid #cccccc\"><p>x</p></div>"
     "<div style=\"border:1px solid #cccccc;padding:10px\">in</div>b<div style=\"padding:20px 0\">c</div>d"),
]

# The shapes whose lines' left edges must be the sender's too (each within TOLERANCE pixels): where a
# block stands across the page decides them.
LEFT_EDGES = {"cell-centres-its-table", "style-centre-places-no-table", "centre-after-text-centres-table",
              "align-after-text-centres-table",
              "quote-indents", "quote-gmail-nested", "cell-centred-blocks-after-text"}
# The shapes whose every word's left edge must be the sender's (each within TOLERANCE pixels).
WORD_EDGES = {"heading-blank-sizes", "blanks-around-empty-picture"}

# Tables sized by their cells' contents or their own width: their cells' lines begin where they stand.
LEFT_EDGES |= {"table-width-button", "table-width-nested", "table-width-centred", "table-width-cells",
               "table-width-share"}
# Tables as wide as the window whose cells are not all sized in shares: each word stands where the sender's does.
WORD_EDGES |= {"full-width-pixel-cell", "full-width-unequal-text", "full-width-share-beside-free",
               "full-width-style-pixel-cell", "full-width-nested-newsletter"}
WORD_EDGES |= {"text-after-indented-div", "cell-centred-blocks-after-text", "cell-own-padding-after-spacer",
               "cell-own-padding-beside-spacer", "link-button-inline-block-padding", "link-button-borders",
               "link-button-line-height-width", "link-block-padding-then-row", "table-style-border-spacing"}
LEFT_EDGES |= {"list-without-padding", "list-indents"}
WORD_EDGES |= {"padded-columns-blocks", "valign-rowspan-second", "font-size-pixels",
               "bordered-cells-no-frame"}
WORD_EDGES |= {"list-in-quote", "list-in-indented-div", "list-in-nested-quotes", "text-after-definition-list",
               "letter-spacing", "text-after-p-in-centred-div"}

# The ways some shapes are shown in (all others: every way asked for). A received message refuses a
# picture loaded from outside; a sized box of words is a received message's missing part.
SHAPE_WAYS = {"missing-file-picture-alt": {"html", "xhtml", "mime"}, "missing-picture-sized-alt": {"received"}}
LOOKS_ALT = {"missing-picture-alt", "missing-picture-alt-in-link"}
# Tables whose sender says their cells' spacing and padding: each word stands where the sender's does.
WORD_EDGES |= {"spacing-zero-layout-table", "spacing-zero-nested-newsletter", "spacing-outlook-normal-table",
               "spacing-ten-padding-five-bordered"}

# The shapes whose rules (each band of each hr: pixels, how and in what colour it is drawn; its width
# and left edge) must be the sender's too.
RULE_LOOKS = {"rule-plain", "rule-thin-noshade", "rule-background-divider", "rule-coloured"}

# The shapes whose lines must look as the sender's too: each word's underline colours, the left
# borders beside it (width, style, colour of each element around it that draws one) and the top
# border style of its cell and table.
LOOKS = {"link-own-colour-underline", "link-span-colour-underline", "link-inherits-colour-underline",
         "link-not-underlined-colour", "outlook-quote-bar-width", "border-widths-in-points",
         "border-colour-names"} | LOOKS_ALT
LOOKS |= {"link-none-own-underline", "matched-links-underlined-once", "link-inherits-no-colour"}

# The frames' page reads each frame's lines once all have loaded: the text nodes of the body in
# order, each word's first box; a word whose top is more than half a line below the last one's
# begins a new line, and the line's left edge is its first word's.
SCRIPT = r"""
// What a page draws for its rules: each rule's bands from top to bottom (its top border, its inside,
// its bottom border: pixels, how and in what colour they are drawn; a solid border and a filled
// inside of one colour are one band), its width and left edge.
function rulesOf(win, doc) {
  var rules = [];
  var hrs = doc.getElementsByTagName('hr');
  for (var h = 0; h < hrs.length; h++) {
    var s = win.getComputedStyle(hrs[h]), box = hrs[h].getBoundingClientRect(), bands = [];
    var add = function (px, how, colour) {
      if (px <= 0 || how === 'none' || how === 'hidden') return;
      if (how === 'solid' || how === 'fill') how = 'solid';
      var last = bands.length ? bands[bands.length - 1] : null;
      if (last && how === 'solid' && last[1] === 'solid' && last[2] === colour) last[0] += px;
      else bands.push([px, how, colour]);
    };
    var top = parseFloat(s.borderTopWidth), bottom = parseFloat(s.borderBottomWidth);
    add(top, s.borderTopStyle, s.borderTopColor);
    var inside = Math.round(box.height - (s.borderTopStyle === 'none' ? 0 : top) -
                            (s.borderBottomStyle === 'none' ? 0 : bottom));
    var fill = s.backgroundColor;
    add(inside, fill === 'rgba(0, 0, 0, 0)' ? 'empty' : 'fill', fill === 'rgba(0, 0, 0, 0)' ? '' : fill);
    add(bottom, s.borderBottomStyle, s.borderBottomColor);
    rules.push([bands, Math.round(box.width), Math.round(box.left)]);
  }
  return {rules: rules};
}

// A word's look: the colours of the underlines drawn under it (each element around it whose own
// decoration underlines), the left borders of the elements around it and its cell's and table's top
// border style.
function lookOf(win, element) {
  var under = [], bars = [], cells = [];
  for (var up = element; up && up.nodeType === 1 && up.tagName.toLowerCase() !== 'html'; up = up.parentNode) {
    var s = win.getComputedStyle(up), tag = up.tagName.toLowerCase();
    if (s.textDecorationLine.indexOf('underline') >= 0 && under.indexOf(s.textDecorationColor) < 0)
      under.push(s.textDecorationColor);
    if (s.borderLeftStyle !== 'none' && parseFloat(s.borderLeftWidth) > 0)
      bars.push(s.borderLeftWidth + ' ' + s.borderLeftStyle + ' ' + s.borderLeftColor);
    if (tag === 'td' || tag === 'th' || tag === 'table') cells.push(tag + ' ' + s.borderTopStyle);
  }
  under.sort();
  return 'underline ' + under.join(',') + '; bars ' + bars.join(',') + '; cells ' + cells.join(',');
}

window.addEventListener('load', function () {
  var out = {};
  var frames = document.getElementsByTagName('iframe');
  for (var i = 0; i < frames.length; i++) {
    var doc = frames[i].contentDocument, lines = [];
    if (!doc || !doc.body) { out[frames[i].name] = null; continue; }
    var walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, null);
    var last = null;
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      // A picture the browser cannot show draws its alternate text in its place (behind a broken-picture
      // icon, at the top of its box): its words are read as the page's, each at the box's top and left.
      var picture = node.nodeType === 1 && node.tagName.toLowerCase() === 'img' && node.complete &&
                    node.naturalWidth === 0 && /\S/.test(node.alt);
      if (node.nodeType === 1 && !picture) continue;
      var parent = picture ? node : node.parentNode, hidden = false;
      for (var up = parent; up && up.nodeType === 1; up = up.parentNode) {
        var tag = up.tagName.toLowerCase();
        if (tag === 'style' || tag === 'script' || tag === 'title' || tag === 'head') { hidden = true; break; }
      }
      if (hidden) continue;
      var text = picture ? node.alt : node.data, re = /\S+/g, m;
      while ((m = re.exec(text)) !== null) {
        var boxes;
        if (picture) {
          boxes = [node.getBoundingClientRect()];
        } else {
          var range = doc.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          boxes = range.getClientRects();
        }
        if (boxes.length === 0 || boxes[0].height === 0) continue;
        var top = boxes[0].top + frames[i].contentWindow.scrollY, height = boxes[0].height;
        // A picture's box may be taller than a line: a line below it begins half a line of its text lower.
        if (picture) height = Math.min(height, 1.2 * parseFloat(frames[i].contentWindow.getComputedStyle(node).fontSize));
        var look = lookOf(frames[i].contentWindow, parent);
        if (last === null || top > last.top + last.height / 2) {
          last = {top: top, height: height, text: m[0], left: boxes[0].left, lefts: [], looks: [look]};
          lines.push(last);
        } else {
          last.text += ' ' + m[0];
          if (last.looks[last.looks.length - 1] !== look) last.looks.push(look);
        }
        last.lefts.push(Math.round(boxes[0].left));
      }
    }
    out[frames[i].name] = lines.map(function (l) {
      return [Math.round(l.top), l.text, Math.round(l.left), l.looks.join(' | ')];
    });
    out[frames[i].name + '#words'] = lines.map(function (l) { return l.lefts; });
    out[frames[i].name + '|rules'] = rulesOf(frames[i].contentWindow, doc);
  }
  var pre = document.createElement('pre');
  pre.id = 'layout';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
});
"""


def page_of(body, doctype=""):
    return "%s<html><head><title>t</title></head><body>%s</body></html>" % (doctype, body)


def serve(pages):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = pages.get(self.path)
            self.send_response(200 if body is not None else 404)
            body = body or b""
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def lay_out(chromium, pages):
    """{path: [[top, text], ...]} of every page, laid out by Chromium; None when Chromium failed."""
    served = {path: text.encode("utf-8") for path, text in pages.items()}
    frames = "".join("<iframe name=\"%s\" src=\"%s\" width=\"%d\" height=\"3000\"></iframe>" % (path, path, WIDTH)
                     for path in pages)
    served["/"] = ("<!DOCTYPE html><html><head><title>layout</title><script>%s</script></head><body>%s</body>"
                   "</html>" % (SCRIPT, frames)).encode("utf-8")
    server = serve(served)
    try:
        browser = headless_chromium.dump_dom(chromium, "http://%s/" % HOST, server.server_address[1], 10000,
                                             CHROMIUM_SECONDS)
        if browser is None:
            return None
    finally:
        server.shutdown()
        server.server_close()
    m = re.search(rb"<pre id=\"layout\">(.*?)</pre>", browser.stdout, re.S)
    if browser.returncode != 0 or m is None:
        print("chromium failed (%d): %s" % (browser.returncode, browser.stderr.decode("utf-8", "replace")[-2000:]),
              file=sys.stderr)
        return None
    text = m.group(1).decode("utf-8").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"")
    return json.loads(text.replace("&amp;", "&"))


def findings_of(sender, rendered, way, lefts=False, words=None, looks=False):
    """What the rendering's lines say otherwise than the sender's (with lefts, their left edges too;
    with words, the sender's and the rendering's words' left edges, each word's too; with looks, their
    words' underlines and borders): empty when they stand alike."""
    if rendered is None:
        return ["%s: the page has no body" % way]
    if [line[1] for line in sender] != [line[1] for line in rendered]:
        return ["%s: other lines\n    sender:   %s\n    rendered: %s" % (way, [line[1] for line in sender],
                                                                      [line[1] for line in rendered])]
    off = ["%r at %d, the sender's at %d" % (t, got, want) for (want, t, *_), (got, *_) in zip(sender, rendered)
           if abs(got - want) > TOLERANCE]
    if lefts:
        off += ["%r from %d px, the sender's from %d px" % (t, got, want)
                for (_, t, want, *_), (_, _, got, *_) in zip(sender, rendered) if abs(got - want) > TOLERANCE]
    if words:
        off += ["%r: words from %s px, the sender's from %s px" % (t, got, want)
                for (_, t, *_), want, got in zip(sender, words[0] or [], words[1] or [])
                if len(want) != len(got) or any(abs(g - w) > TOLERANCE for w, g in zip(want, got))]
    if looks:
        off += ["%r looks %r, the sender's %r" % (t, got, want)
                for (_, t, _, want), (_, _, _, got) in zip(sender, rendered) if got != want]
    return ["%s: %s" % (way, "; ".join(off))] if off else []


def rule_findings_of(sender, rendered, way):
    """What the rendering draws otherwise than the sender's for its rules."""
    if rendered is None:
        return ["%s: no rules read" % way]
    found = []
    if rendered["rules"] != sender["rules"]:
        found.append("%s: other rules\n    sender:   %s\n    rendered: %s" % (way, sender["rules"], rendered["rules"]))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavlo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("--ways", default="html,xhtml,mime,received")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    args = parser.parse_args()
    missing = headless_chromium.missing(args.chromium)
    if missing is not None:
        return missing
    os.makedirs(args.work, exist_ok=True)
    ways = [w for w in args.ways.split(",") if w]
    shapes = [(n, "", b) for n, b in SHAPES] + TYPED_SHAPES + [(n, "", b) for n, _, b in SAMPLE_SHAPES]
    samples = {n: os.path.join(SAMPLES, f) for n, f, _ in SAMPLE_SHAPES}
    shapes = [(n, d, b) for n, d, b in shapes if not args.only or n in args.only]

    def render(shape):
        name, doctype, body = shape
        if name in samples:
            return sample_pages(args.tavlo, args.work, name, samples[name], ways)
        source = os.path.join(args.work, name + ".html")
        with open(source, "w", encoding="utf-8") as f:
            f.write(page_of(body, doctype))
        shown = [w for w in ways if w in SHAPE_WAYS.get(name, ways)]
        return list_shapes.rendered_pages(args.tavlo, args.work, name, source, shown + (["page"] if doctype else []))

    rendered = list_shapes.each_at_once(render, shapes)
    pages = {}
    for (name, doctype, body), (_, (got, _)) in zip(shapes, rendered):
        pages["/%s/sender" % name] = page_of(body, doctype)
        for way, text in (got or {}).items():
            pages["/%s/%s" % (name, way)] = text
    laid = lay_out(args.chromium, pages)
    if laid is None:
        return 1
    results = []
    for (name, _, _), (_, (got, said)) in zip(shapes, rendered):
        if got is None:
            results.append((name, [said]))
            continue
        sender = laid.get("/%s/sender" % name)
        findings = [] if sender else ["the sender's page shows no line"]
        for way in got:
            if sender:
                words = ((laid.get("/%s/sender#words" % name), laid.get("/%s/%s#words" % (name, way)))
                         if name in WORD_EDGES else None)
                findings += findings_of(sender, laid.get("/%s/%s" % (name, way)), way, name in LEFT_EDGES, words,
                                        name in LOOKS)
                if name in RULE_LOOKS:
                    findings += rule_findings_of(laid.get("/%s/sender|rules" % name),
                                                  laid.get("/%s/%s|rules" % (name, way)), way)
        if sender and os.environ.get("TAVLO_LAYOUT_VERBOSE") == "1":
            print("%s: %s" % (name, sender))
        results.append((name, findings))
    return list_shapes.report(results)


if __name__ == "__main__":
    sys.exit(main())
