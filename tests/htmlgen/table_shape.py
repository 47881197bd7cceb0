#!/usr/bin/env python3
"""Reads an XHTML fragment with Python's XML parser and prints the shape of its tables.

The fragment must be well-formed XML (it is wrapped in one root element; &nbsp; is the only named
entity it may use). Each table is printed as its rows, one a line, each row as its cells separated by
" | ", a cell as its tag, its spans ("r2", "c3") and its text with blanks collapsed; a table nested in
a cell stands in the cell's text as "{row / row}" with its rows' cells separated by "|". A line
"table" starts each top-level table; "caption: TEXT" follows it when it has one.
"""
import sys
import xml.dom.minidom


def text_of(node):
    parts = []
    for child in node.childNodes:
        if child.nodeType == child.TEXT_NODE:
            parts.append(child.data)
        elif child.nodeType == child.ELEMENT_NODE:
            if child.tagName == "table":
                parts.append("{" + " / ".join("|".join(row) for row in rows_of(child)) + "}")
            else:
                parts.append(text_of(child))
    return " ".join("".join(parts).split())


def rows_of(table):
    rows = []

    def walk(node):
        for child in node.childNodes:
            if child.nodeType != child.ELEMENT_NODE:
                continue
            if child.tagName == "tr":
                cells = []
                for cell in child.childNodes:
                    if cell.nodeType == cell.ELEMENT_NODE and cell.tagName in ("td", "th"):
                        spans = ""
                        if cell.getAttribute("rowspan"):
                            spans += " r" + cell.getAttribute("rowspan")
                        if cell.getAttribute("colspan"):
                            spans += " c" + cell.getAttribute("colspan")
                        cells.append(cell.tagName + spans + ":" + text_of(cell))
                rows.append(cells)
            elif child.tagName in ("thead", "tbody", "tfoot", "div") or (child.tagName == "table" and child is not table and not in_cell(child, table)):
                walk(child)

    walk(table)
    return rows


def in_cell(node, table):
    parent = node.parentNode
    while parent is not None and parent is not table:
        if getattr(parent, "tagName", None) in ("td", "th"):
            return True
        parent = parent.parentNode
    return False


def main():
    fragment = open(sys.argv[1], encoding="utf-8").read().replace("&nbsp;", "&#160;")
    document = xml.dom.minidom.parseString("<root>" + fragment + "</root>")
    for table in document.getElementsByTagName("table"):
        if any(getattr(a, "tagName", None) in ("td", "th") for a in ancestors(table)):
            continue
        print("table")
        for caption in table.getElementsByTagName("caption"):
            print("caption: " + text_of(caption))
        for row in rows_of(table):
            print(" | ".join(row))


def ancestors(node):
    parent = node.parentNode
    while parent is not None:
        yield parent
        parent = parent.parentNode


if __name__ == "__main__":
    main()
