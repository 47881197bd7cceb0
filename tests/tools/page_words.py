#!/usr/bin/env python3
"""Each word of a page's body where a browser draws it, read by an HTML5 tree builder (html5lib).

page_words.py [--message] FILE
                     one line per word of the body (with --message, of the message's first HTML
                     part), in document order:
                     "WORD<TAB>LISTS<TAB>CELLS<TAB>ALIGN", where
                     LISTS  the lists around the word from the outermost, each its kind and the
                            number of its item that holds the word ("ol2/ul1"), empty outside lists;
                     CELLS  the tables around the word, each the row and cell of the cell that holds
                            it ("r0c1"), joined by "/";
                     ALIGN  "center" where the word's line is centred, else empty.
                     An empty line a browser draws (a br that begins a line) is the word "[empty]".
Exit 0 when read, 2 when the file cannot be read.
"""
import email
import email.policy
import re
import sys

import html5lib

NAMESPACE = "{http://www.w3.org/1999/xhtml}"
BLOCKS = {"p", "div", "li", "ul", "ol", "table", "tbody", "thead", "tfoot", "tr", "td", "th", "center",
          "blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "dl", "dt", "dd", "hr", "caption"}
ALIGNED = re.compile(r"text-align\s*:\s*([a-z-]+)", re.I)


def own_alignment(name, element):
    """The alignment the element gives its lines, or None for the one around it."""
    if name == "center":
        return "center"
    style = ALIGNED.search(element.get("style") or "")
    if style:
        return style.group(1).lower()
    align = (element.get("align") or "").lower()
    if align and name in ("div", "p", "td", "th", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "caption"):
        return "center" if align == "middle" else align
    return None


class Reader:
    def __init__(self, out):
        self.out = out
        self.line_start = True

    def word(self, word, state):
        lists = "/".join(kind + str(item) for kind, item in state["lists"])
        cells = "/".join("r%dc%d" % cell for cell in state["cells"])
        align = "center" if state["align"] == "center" else ""
        self.out.append("%s\t%s\t%s\t%s" % (word, lists, cells, align))

    def text(self, text, state):
        for word in text.split():
            self.word(word, state)
            self.line_start = False

    def walk(self, element, state):
        name = element.tag[len(NAMESPACE):] if isinstance(element.tag, str) else ""
        if name in ("script", "style", "head", "title"):
            return
        if name == "br":
            if self.line_start:
                self.word("[empty]", state)
            self.line_start = True
            return
        inner = dict(state)
        if name in BLOCKS:
            self.line_start = True
        align = own_alignment(name, element)
        if align is not None:
            inner["align"] = align
        if name in ("ul", "ol"):
            inner["lists"] = state["lists"] + [(name, 0)]
            inner["items"] = [0]
        elif name == "li" and state["lists"]:
            state["items"][0] += 1
            kind, _ = state["lists"][-1]
            inner["lists"] = state["lists"][:-1] + [(kind, state["items"][0])]
        elif name == "table":
            inner["rows"] = [-1]
        elif name == "tr" and "rows" in state:
            state["rows"][0] += 1
            inner["columns"] = [-1]
        elif name in ("td", "th") and "columns" in state:
            state["columns"][0] += 1
            inner["cells"] = state["cells"] + [(state["rows"][0], state["columns"][0])]
            inner.pop("rows", None)
            inner.pop("columns", None)
        self.text(element.text or "", inner)
        for child in element:
            self.walk(child, inner)
            self.text(child.tail or "", inner)
        if name in BLOCKS:
            self.line_start = True


def html_part(data):
    """The decoded bytes of a message's first HTML part, or None."""
    message = email.message_from_bytes(data, policy=email.policy.compat32)
    for part in message.walk():
        if part.get_content_type() == "text/html":
            return part.get_payload(decode=True)
    return None


def main():
    args = sys.argv[1:]
    message = bool(args) and args[0] == "--message"
    if message:
        args = args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(args[0], "rb") as f:
            data = f.read()
    except OSError as e:
        print(e, file=sys.stderr)
        return 2
    if message:
        data = html_part(data)
        if data is None:
            print("no HTML part", file=sys.stderr)
            return 2
    tree = html5lib.parse(data, treebuilder="etree", transport_encoding="utf-8")
    body = tree.find(NAMESPACE + "body")
    lines = []
    if body is not None:
        Reader(lines).walk(body, {"lists": [], "items": [0], "cells": [], "align": None})
    sys.stdout.buffer.write("".join(line + "\n" for line in lines).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
