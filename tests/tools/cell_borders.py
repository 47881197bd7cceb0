#!/usr/bin/env python3
"""Reads a page as a browser does (html5lib) and prints each table cell, one line each: its text and
the widths of its borders in pixels as its style gives them, left, right, top, bottom, comma-separated
(a side the style does not name: 0).

  cell_borders.py PAGE.html
"""
import re
import sys

import html5lib


def width(style, side):
    found = re.search(r"border-" + side + r"\s*:\s*(\d+)px", style)
    if found:
        return found.group(1)
    whole = re.search(r"border\s*:\s*(\d+)px", style)
    return whole.group(1) if whole else "0"


def main(path):
    with open(path, "rb") as f:
        doc = html5lib.parse(f.read(), namespaceHTMLElements=False)
    for td in doc.iter("td"):
        style = td.get("style", "")
        text = "".join(td.itertext()).strip()
        print(text, ",".join(width(style, side) for side in ("left", "right", "top", "bottom")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
