#!/usr/bin/env python3
"""What a reader's links lead to, in a MIME message or an HTML page.

check_links.py --eml FILE   one line per part ("part<TAB>type<TAB>content-id<TAB>filename"), then one
                            line per src/href of the HTML part ("link<TAB>kind<TAB>value<TAB>verdict"):
                            "part" for a cid: that names a part, "missing" for one that names none,
                            "host" for a path or file: URL on the converting host, "nowhere" for a
                            relative address, "web" for the rest;
                            "defect<TAB>..." for each defect Python's email package finds.
check_links.py --page FILE  one line per src/href ("link<TAB>kind<TAB>value<TAB>verdict"): "file" for a
                            relative address that names a file beside the page, "missing" for one that
                            names nothing, "host" for an absolute path or file: URL, "web" for the rest.
Exit 0 when every line was written, 2 when the file cannot be read.
"""
import email
import email.policy
import html.parser
import os
import sys
import urllib.parse


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("src", "href") and value is not None:
                self.links.append((name, value))

    handle_startendtag = handle_starttag


def verdict(value, page_dir, content_ids):
    low = value.lower()
    if low.startswith("cid:"):
        if content_ids is None:
            return "web"
        return "part" if urllib.parse.unquote(value[4:]) in content_ids else "missing"
    if low.startswith("file:") or value.startswith("/") or value.startswith("\\") or (len(value) > 1 and value[1] == ":"):
        return "host"
    parsed = urllib.parse.urlsplit(value)
    if parsed.scheme or value.startswith("#") or value == "":
        return "web"
    if page_dir is None:
        return "nowhere"  # a relative address in a message names nothing the message holds
    path = os.path.join(page_dir, urllib.parse.unquote(parsed.path))
    return "file" if os.path.isfile(path) else "missing"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--eml", "--page"):
        print(__doc__)
        return 2
    path = sys.argv[2]
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        print("unreadable\t%s" % e)
        return 2
    if sys.argv[1] == "--page":
        parser = Links()
        parser.feed(data.decode("utf-8", "replace"))
        for kind, value in parser.links:
            print("link\t%s\t%s\t%s" % (kind, value, verdict(value, os.path.dirname(os.path.abspath(path)), None)))
        return 0
    message = email.message_from_bytes(data, policy=email.policy.default)
    content_ids = set()
    pages = []
    for part in message.walk():
        for defect in part.defects:
            print("defect\t%s" % type(defect).__name__)
        if part.is_multipart():
            continue
        cid = (part.get("Content-ID") or "").strip()
        if cid.startswith("<") and cid.endswith(">"):
            cid = cid[1:-1]
        if cid:
            content_ids.add(cid)
        print("part\t%s\t%s\t%s" % (part.get_content_type(), cid, part.get_filename() or ""))
        if part.get_content_type() == "text/html":
            pages.append(part.get_content())
    for page in pages:
        parser = Links()
        parser.feed(page)
        for kind, value in parser.links:
            print("link\t%s\t%s\t%s" % (kind, value, verdict(value, None, content_ids)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
