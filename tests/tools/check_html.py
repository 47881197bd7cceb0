#!/usr/bin/env python3
"""Reads an HTML file with Python's own parser and prints what a reader sees of its body.

Each line is one block of text (paragraph, list item, table cell), with its characters decoded and its
blanks collapsed. The first line names the element that opens the body's first block and its align
attribute: "first\t<tag>\t<align>".
"""
import sys
from html.parser import HTMLParser

BLOCKS = {"div", "p", "li", "ul", "ol", "td", "th", "tr", "table", "br", "h1", "h2", "h3", "h4", "h5", "h6",
          "blockquote", "pre", "hr"}


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.in_body = False
        self.skip = 0
        self.blocks = []
        self.current = []
        self.first = None

    def end_block(self):
        text = " ".join("".join(self.current).split())
        if text:
            self.blocks.append(text)
        self.current = []

    def handle_starttag(self, tag, attrs):
        if tag == "body":
            self.in_body = True
            return
        if tag in ("script", "style"):
            self.skip += 1
        if not self.in_body:
            return
        if tag in BLOCKS:
            if self.first is None and tag != "br":
                self.first = (tag, dict(attrs).get("align", ""))
            self.end_block()

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self.skip -= 1
        if tag == "body":
            self.end_block()
            self.in_body = False
        elif self.in_body and tag in BLOCKS:
            self.end_block()

    def handle_data(self, data):
        if self.in_body and self.skip == 0:
            if self.first is None and data.strip():
                self.first = ("(text)", "")
            self.current.append(data)


def main():
    with open(sys.argv[1], encoding="ascii", errors="strict") as f:
        document = f.read()
    reader = Reader()
    reader.feed(document)
    reader.close()
    reader.end_block()
    tag, align = reader.first or ("(none)", "")
    out = sys.stdout.buffer
    out.write(("first\t%s\t%s\n" % (tag, align)).encode("utf-8"))
    for block in reader.blocks:
        out.write((block + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
