#!/usr/bin/env python3
"""The pictures a page or a message shows, as a browser and a mail reader read them: for a page (.html)
the src of every img element as html5lib builds the document; for a message (.eml) also its image
parts (type, Content-ID, size of the decoded bytes), the src values read from its HTML part.
Prints a line "image TYPE CONTENT-ID SIZE" for each image part, then "source COUNT SRC" for each src."""
import collections
import email
import sys
from email import policy

import html5lib


def sources(html):
    document = html5lib.parse(html, namespaceHTMLElements=False)
    return collections.Counter(element.get("src") for element in document.iter("img"))


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    if not path.endswith(".eml"):
        report([], sources(raw))
        return
    message = email.message_from_bytes(raw, policy=policy.default)
    images, html = [], ""
    for part in message.walk():
        kind = part.get_content_type()
        if kind.startswith("image/"):
            images.append((kind, str(part.get("Content-ID", "")), len(part.get_payload(decode=True) or b"")))
        elif kind == "text/html" and not html:
            html = part.get_content()
    report(images, sources(html))


def report(images, counted):
    for kind, content_id, size in images:
        print(f"image {kind} {content_id or '-'} {size}")
    for src, count in counted.items():
        print(f"source {count} {src}")


if __name__ == "__main__":
    main(sys.argv[1])
