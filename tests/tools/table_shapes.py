#!/usr/bin/env python3
"""Tables keep what the sender's page shows through the import: each shape of the table below is
imported with `tavlo import`, the .CD file rendered again (`tavlo html`, `tavlo html --xhtml`, `tavlo
mime` read through its HTML part, and the page as a received message, imported from an .eml and
rendered by `tavlo html`), and both pages are read by html5lib as a browser reads them (read_tables):

    text  ALIGN | the words            text outside tables, with the alignment it is shown with
    row   COLUMN:text COLUMN:text ...  a row of a table, in the order a browser draws the rows (the first
                                       header group first, the first footer group last), each cell's
                                       text at the grid column it starts in (empty cells left out)
    drawn COLUMN COLUMN ...            the grid columns of the row a cell is drawn on (a border, a
                                       background or text)
    cells COLUMN COLUMN ...            the grid columns of the row that a cell stands on at all (where
                                       none does, a browser lays out nothing, not even an empty cell)
    blank                              an empty line between two tables

A table's caption is a line of text shown above it (centred unless the sender aligns it otherwise).
Tables that follow one another with nothing between them read as one table: their rows run on.

    table_shapes.py --tavlo TAVLO --work DIR [--only NAME]... [--ways html,xhtml,mime,received]

Exit 0 when every shape reads alike in every way; 1 with the two readings side by side for each that
does not.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import browser_reading  # noqa: E402  (runs the script again under the Python that has html5lib)
import list_shapes  # noqa: E402

html5lib = browser_reading.html5lib

BLANKS = re.compile(r"[\s\u00a0]+")


def long_table(rows, spans):
    """A table of rows rows and three columns; spans: {row: rowspan} of first cells that merge down."""
    html = ["<table border=1><tr><th>No</th><th>Item</th><th>Sum</th></tr>"]
    covered = 0
    for r in range(rows):
        cells = []
        if covered > 0:
            covered -= 1
        elif r in spans:
            cells.append("<td rowspan=%d>m%d</td>" % (spans[r], r))
            covered = spans[r] - 1
        else:
            cells.append("<td>n%d</td>" % r)
        cells.append("<td>item %d</td><td>%d.00</td>" % (r, r * 3))
        html.append("<tr>%s</tr>" % "".join(cells))
    return "".join(html) + "</table><p>Total</p>"


# name -> the sender's body.
SHAPES = [
    # Row order: header rows first, footer rows last, wherever they stand.
    ("tfoot-first", "<table border=1><tfoot><tr><td>foot</td></tr></tfoot><tr><td>body</td></tr></table>"),
    ("thead-last", "<table border=1><tbody><tr><td>b1</td></tr><tr><td>b2</td></tr></tbody>"
                   "<thead><tr><th>head</th></tr></thead></table><p>after</p>"),
    ("foot-head-body", "<table border=1><tfoot><tr><td>f</td><td>f2</td></tr></tfoot><thead><tr><td>h</td>"
                       "<td>h2</td></tr></thead><tbody><tr><td>b</td><td>b2</td></tr></tbody></table>"),
    ("two-heads-two-feet", "<table border=1><thead><tr><td>h1</td></tr></thead><tfoot><tr><td>f1</td></tr>"
                           "</tfoot><tr><td>b</td></tr><thead><tr><td>h2</td></tr></thead><tfoot><tr>"
                           "<td>f2</td></tr></tfoot><tr><td>b2</td></tr></table>"),
    ("nested-tfoot", "<table border=1><tr><td><table border=1><tfoot><tr><td>inner foot</td></tr></tfoot>"
                     "<tr><td>inner body</td></tr></table></td><td>x</td></tr></table>"),
    # Long tables: parts of 64 rows that read as one table, merged cells over a part's edge.
    ("rows-65", long_table(64, {})),
    ("rows-150-merged-over-edges", long_table(150, {60: 6, 62 + 64: 3})),
    ("rows-200-merged-long", long_table(200, {10: 100})),
    ("long-then-text", "<p>Before</p>" + long_table(70, {}) + "<p>After</p>"),
    ("long-in-cell", "<table border=1><tr><td>" + long_table(80, {63: 2}) + "</td><td>side</td></tr></table>"),
    # Captions and short rows.
    ("caption", "<table border=1><caption>Prices</caption><tr><td>a</td><td>b</td></tr></table><p>after</p>"),
    ("caption-styled", "<p>x</p><table border=1><caption><b>Bold</b> caption</caption><tr><td>a</td></tr></table>"),
    ("short-row", "<table border=1><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td></tr></table>"),
    ("short-row-spans", "<table border=1><tr><td rowspan=2>a</td><td>b</td><td>c</td></tr><tr><td>d</td></tr>"
                        "<tr><td colspan=2>e</td></tr></table>"),
    ("short-row-plain", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"),
    ("short-row-coloured", "<table border=1 bgcolor=#eee><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"),
    ("short-row-nested", "<table border=1><tr><td><table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td>"
                         "</tr></table></td><td>d</td></tr><tr><td>e</td></tr></table>"),
    # A merged cell running into a merged cell from the rows above keeps the slots a browser gives it
    # past that one: the cells of the rows below stand after them.
    ("overlapping-spans", "<table border=1><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2>c"
                          "</td><td>d</td></tr><tr><td>e</td></tr></table><p>after</p>"),
    ("overlapping-spans-longer", "<table border=1><tr><td>a</td><td rowspan=2>b</td><td>x</td></tr><tr>"
                                "<td colspan=2 rowspan=3>c</td><td>d</td></tr><tr><td>e</td></tr><tr><td>f</td>"
                                "</tr></table>"),
    # Its background too covers those slots, though no border shows them.
    ("overlapping-spans-coloured", "<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=3 rowspan=2"
                                   " style=\"background:#ff0\">c</td><td>d</td></tr><tr><td>e</td></tr></table>"),
    # The grid a browser builds: a cell pushed past the longest row by a merged cell adds a column; a
    # merged cell ends at its row group's end (a rowspan of 0 reaches there) and at the table's, so
    # that no row is added and the next group's cells stand where they are drawn.
    ("pushed-past-row", "<table border=1><tr><td>one</td><td rowspan=2>two</td></tr><tr><td>three</td>"
                        "<td>four</td></tr></table><p>after</p>"),
    ("span-cut-at-head", "<table border=1><thead><tr><td>A</td><td rowspan=3>B</td></tr></thead><tbody><tr>"
                         "<td>C</td><td>D</td><td>F</td></tr></tbody></table>"),
    ("span-cut-at-body", "<table border=1><tbody><tr><td rowspan=5>a</td><td>b</td></tr><tr><td>c</td></tr>"
                         "</tbody><tbody><tr><td>d</td><td>e</td></tr></tbody><tfoot><tr><td>f</td><td>g</td>"
                         "</tr></tfoot></table>"),
    ("rowspan-zero", "<table border=1><tbody><tr><td rowspan=0>a</td><td>b</td></tr><tr><td>c</td></tr><tr>"
                     "<td>d</td></tr></tbody><tr><td>e</td><td>f</td></tr></table>"),
    ("short-row-span-last", "<table border=1><tr><td>a</td><td>b</td></tr><tr><td rowspan=2>c</td></tr></table>"
                            "<p>after</p>"),
    ("row-of-spans", "<table border=1><tr><td rowspan=2>a</td><td rowspan=2>b</td></tr><tr><td>c</td></tr>"
                     "<tr><td>d</td><td>e</td></tr></table>"),
    # A block ends its line: the words after it start a line of their own, in the alignment around it.
    ("center-in-paragraph", "<p>Hello<center>middle</center>Thank you,<br>name</p>"),
    ("center-in-right-block", "<div align=right>Hello<center>middle</center>Thank you,<br>name</div><p>end</p>"),
    ("div-in-right-block", "<div style='text-align: right'>Hello<div align=center>middle</div>Thank you</div>"
                           "<p>end</p>"),
    ("long-pushed-over-edges", long_table(130, {61: 5, 125: 4}).replace("<td>item 63</td>",
                                                                         "<td>item 63</td><td>x63</td>")),
]


def shown_text(element):
    """The text of an element in the order it is shown: a nested table's caption, then its rows in the
    order a browser draws them."""
    if element.tag == "table":
        caption = element.find("caption")
        parts = [shown_text(caption)] if caption is not None else []
        parts += [shown_text(cell) for row in display_rows(element) for cell in row if cell.tag in ("td", "th")]
        return " %s " % " ".join(parts)
    parts = [element.text or ""]
    for child in element:
        if isinstance(child.tag, str):
            parts.append(" " if child.tag == "br" else shown_text(child))
        parts.append(child.tail or "")
    # A block stands on lines of its own.
    return " %s " % "".join(parts) if element.tag in BLOCKS else "".join(parts)


def words(element):
    return BLANKS.sub(" ", shown_text(element)).strip()


def declarations(element):
    out = {}
    for part in (element.get("style") or "").split(";"):
        if ":" in part:
            name, value = part.split(":", 1)
            out[name.strip().lower()] = value.strip().lower()
    return out


def alignment(element, parents):
    """The text alignment the element is shown with: its own or the nearest ancestor's."""
    node = element
    while node is not None:
        value = declarations(node).get("text-align") or (node.get("align") or "").lower()
        if value in ("center", "right", "left", "justify"):
            return value
        if node.tag in ("caption", "center"):
            return "center"
        node = parents.get(node)
    return "left"


def table_border(table):
    value = table.get("border")
    if value is None:
        return 0
    match = re.match(r"\s*(\d+)", value)
    return int(match.group(1)) if match else 1


def is_drawn(cell, border):
    """A cell is drawn when it has a border, a background or text."""
    decls = declarations(cell)
    if words(cell):
        return True
    if cell.get("bgcolor") or decls.get("background-color") or decls.get("background"):
        return True
    shorthand = decls.get("border")
    if shorthand is not None:
        match = re.search(r"(\d+(?:\.\d+)?)\s*px", shorthand)
        return "none" not in shorthand and "hidden" not in shorthand and (match is None or float(match.group(1)) > 0)
    if decls.get("border-style") in ("none", "hidden"):
        return False
    return border > 0


def display_groups(table):
    """The row groups of a table in the order a browser draws them, each a list of its rows; a run of
    rows outside any group is a body of its own."""
    groups = []
    run = None
    for child in table:
        if child.tag == "tr":
            if run is None:
                run = ("tbody", [])
                groups.append(run)
            run[1].append(child)
        elif child.tag in ("thead", "tbody", "tfoot"):
            run = None
            groups.append((child.tag, [r for r in child if r.tag == "tr"]))
    head = next((g for g in groups if g[0] == "thead"), None)
    foot = next((g for g in groups if g[0] == "tfoot"), None)
    ordered = ([head] if head is not None else []) + [g for g in groups if g is not head and g is not foot]
    ordered += [foot] if foot is not None else []
    return [rows for _, rows in ordered]


def display_rows(table):
    """The rows of a table in the order a browser draws them."""
    return [row for rows in display_groups(table) for row in rows]


def span(cell, name):
    """A span as the HTML table model reads it; a rowspan of 0 is returned as 0 (to the group's end)."""
    match = re.match(r"[ \t\n\f\r]*\+?(\d+)", cell.get(name) or "")
    if match is None:
        return 1
    value = int(match.group(1))
    if name == "rowspan":
        return min(value, 65534)
    return max(1, min(value, 1000))


def table_lines(table):
    """The row and drawn lines of a table, cells placed as the HTML table model places them: a merged
    cell ends at its row group's last row."""
    border = table_border(table)
    taken = {}  # (row, column) -> drawn
    lines = []
    first = 0
    for group in display_groups(table):
        end = first + len(group)
        for r, row in enumerate(group, first):
            column = 0
            texts = []
            for cell in row:
                if cell.tag not in ("td", "th"):
                    continue
                while (r, column) in taken:
                    column += 1
                drawn = is_drawn(cell, border)
                colspan, rowspan = span(cell, "colspan"), span(cell, "rowspan")
                rowspan = end - r if rowspan == 0 else min(rowspan, end - r)
                for dr in range(rowspan):
                    for dc in range(colspan):
                        taken[(r + dr, column + dc)] = drawn
                text = words(cell)
                if text:
                    texts.append("%d:%s" % (column, text))
                column += colspan
            lines.append("row   " + " ".join(texts))
            lines.append("drawn " + " ".join(str(c) for (rr, c), d in sorted(taken.items()) if rr == r and d))
            lines.append("cells " + " ".join(str(c) for (rr, c) in sorted(taken) if rr == r))
        first = end
    return lines


BLOCKS = {"div", "p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "pre", "center",
          "dl", "dt", "dd", "hr", "address", "body", "form"}


def read_tables(text):
    """The reading of a page described at the top."""
    document = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)
    parents = {child: parent for parent in document.iter() for child in parent}
    body = document.find(".//body")
    lines = []
    state = {"after_table": False, "break": False, "line": [], "block": body}

    def flush():
        value = BLANKS.sub(" ", "".join(state["line"])).strip()
        state["line"] = []
        if value:
            lines.append("text  %s | %s" % (alignment(state["block"], parents), value))
            state["after_table"] = False

    def visit(element):
        if element.tag == "table":
            flush()
            if state["after_table"] and state["break"]:
                lines.append("blank")
            caption = element.find("caption")
            if caption is not None:
                lines.append("text  %s | %s" % (alignment(caption, parents), words(caption)))
            lines.extend(table_lines(element))
            state.update(after_table=True, **{"break": False})
            return
        if element.tag == "br":
            flush()
            state["break"] = True
            return
        block = element.tag in BLOCKS
        if block:
            flush()
            state["block"] = element
        state["line"].append(element.text or "")
        for child in element:
            if isinstance(child.tag, str):
                visit(child)
            state["line"].append(child.tail or "")
        if block:
            flush()
            state["block"] = parents.get(element, body)

    if body is not None:
        visit(body)
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavlo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("--ways", default="html,xhtml,mime,received")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    ways = [w for w in args.ways.split(",") if w]
    shapes = [(n, b) for n, b in SHAPES if not args.only or n in args.only]

    def check(shape):
        name, body = shape
        source = os.path.join(args.work, name + ".html")
        page = list_shapes.page_of(body)
        with open(source, "w", encoding="utf-8") as f:
            f.write(page)
        pages, said = list_shapes.rendered_pages(args.tavlo, args.work, name, source, ways)
        return list_shapes.findings_of(read_tables(page), pages, said, read_tables)

    return list_shapes.report(list_shapes.each_at_once(check, shapes))

if __name__ == "__main__":
    sys.exit(main())
