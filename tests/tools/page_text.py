#!/usr/bin/env python3
"""The text of a page's elements as a browser holds it, read by an HTML5 tokeniser (html5lib).

page_text.py FILE TAG...   one line per element of the tags named, in document order:
                           "TAG<TAB>TEXT", TEXT all the text inside it as the browser's tree holds it
                           (character references read, the line end a browser drops after a pre's
                           start tag gone), a br inside written "[br]", and a backslash, a tab and a
                           line end written "\\\\", "\\t" and "\\n"; every other character as it is, in
                           UTF-8.
Exit 0 when read, 2 when the file cannot be read.
"""
import sys

import html5lib

NAMESPACE = "{http://www.w3.org/1999/xhtml}"


def text_of(element):
    parts = [element.text or ""]
    for child in element:
        if child.tag == NAMESPACE + "br":
            parts.append("[br]")
        elif isinstance(child.tag, str):
            parts.append(text_of(child))
        parts.append(child.tail or "")
    return "".join(parts)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
    except OSError as e:
        print(e, file=sys.stderr)
        return 2
    tree = html5lib.parse(data, treebuilder="etree", transport_encoding="utf-8")
    wanted = {NAMESPACE + t for t in sys.argv[2:]}
    out = sys.stdout.buffer
    for element in tree.iter():
        if element.tag in wanted:
            text = text_of(element).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            out.write((element.tag[len(NAMESPACE):] + "\t" + text + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
