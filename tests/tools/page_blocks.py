#!/usr/bin/env python3
"""The blocks of a page as a reader sees them, read as a browser reads the page (browser_reading.py:
html5lib).

page_blocks.py FILE   reads an HTML page (UTF-8) and prints one line per block (p, div, li, td, th,
                      h1-h6) that holds text of its own:
                        block<TAB>ALIGN<TAB>TEXT<TAB>BOLD
                      ALIGN the block's align attribute or its style's text-align ("-" for none),
                      TEXT the block's own text (blanks squeezed), BOLD the pieces of that text inside
                      b or strong, each in brackets (pieces that touch read as one).
Exit 0 when read, 2 when the file cannot be read.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_reading  # noqa: E402

BLOCKS = {"p", "div", "li", "td", "th", "h1", "h2", "h3", "h4", "h5", "h6"}


class Blocks(browser_reading.Handler):
    def __init__(self):
        self.stack = []   # open blocks: [align, text, marked]
        self.bold = 0
        self.hidden = 0
        self.lines = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in BLOCKS:
            align = attrs.get("align") or "-"
            style = re.search(r"text-align\s*:\s*([a-z]+)", attrs.get("style") or "")
            if style:
                align = style.group(1)
            self.stack.append([align.lower(), "", ""])
        if tag in ("b", "strong"):
            self.bold += 1
        if tag in ("script", "style", "title"):
            self.hidden += 1

    def handle_startendtag(self, tag, attrs):
        if tag == "br" and self.stack:
            self.stack[-1][1] += " "
            self.stack[-1][2] += " "

    def handle_endtag(self, tag):
        if tag in BLOCKS and self.stack:
            align, text, marked = self.stack.pop()
            text = " ".join(text.split())
            if text:
                marked = marked.replace("][", "")
                bold = " ".join(re.findall(r"\[[^\]]*\]", marked))
                self.lines.append("block\t%s\t%s\t%s" % (align, text, bold))
        if tag in ("b", "strong") and self.bold > 0:
            self.bold -= 1
        if tag in ("script", "style", "title") and self.hidden > 0:
            self.hidden -= 1

    def handle_data(self, data):
        if self.hidden or not self.stack:
            return
        self.stack[-1][1] += data
        self.stack[-1][2] += "[%s]" % data if self.bold else data


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError as e:
        print("cannot read %s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 2
    reader = Blocks()
    browser_reading.feed(reader, text)
    for line in reader.lines:
        print(line.replace("\n", " ").replace("\r", " "))
    return 0


if __name__ == "__main__":
    sys.exit(main())
