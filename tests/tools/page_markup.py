#!/usr/bin/env python3
"""The markup a browser builds from a page, read as a browser reads it (browser_reading.py: html5lib).

page_markup.py --page FILE   reads an HTML page (UTF-8)
page_markup.py --eml FILE    reads the first text/html part of a MIME message, decoded by Python's
                             email package
One line per start tag ("tag<TAB>name"), per attribute ("attr<TAB>tag<TAB>name<TAB>value", the value
with its character references read as a browser reads them), per link ("link<TAB>href<TAB>text", the
text the link shows) and one "text<TAB>..." line with all the text a reader sees, blanks squeezed (a block or a line break separates words).
Exit 0 when read, 2 when the file cannot be read or holds no HTML part.
"""
import email
import email.policy
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_reading  # noqa: E402

# Elements that stand apart from the text around them.
BLOCKS = {"p", "div", "br", "li", "td", "th", "tr", "table", "blockquote", "pre", "hr", "ul", "ol",
          "h1", "h2", "h3", "h4", "h5", "h6", "body"}


class Markup(browser_reading.Handler):
    def __init__(self):
        self.lines = []
        self.words = []
        self.links = []  # open links: [href, text]
        self.hidden = 0

    def handle_starttag(self, tag, attrs):
        if tag in BLOCKS:
            self.words.append(" ")
        self.lines.append("tag\t%s" % tag)
        for name, value in attrs:
            self.lines.append("attr\t%s\t%s\t%s" % (tag, name, "" if value is None else value))
        if tag == "a":
            self.links.append([dict(attrs).get("href"), ""])
        if tag in ("script", "style", "title"):
            self.hidden += 1

    def handle_startendtag(self, tag, attrs):
        if tag in BLOCKS:
            self.words.append(" ")
        self.lines.append("tag\t%s" % tag)
        for name, value in attrs:
            self.lines.append("attr\t%s\t%s\t%s" % (tag, name, "" if value is None else value))

    def handle_endtag(self, tag):
        if tag in BLOCKS:
            self.words.append(" ")
        if tag == "a" and self.links:
            href, text = self.links.pop()
            if href is not None:
                self.lines.append("link\t%s\t%s" % (href, " ".join(text.split())))
        if tag in ("script", "style", "title") and self.hidden > 0:
            self.hidden -= 1

    def handle_data(self, data):
        if self.hidden:
            return
        self.words.append(data)
        for link in self.links:
            link[1] += data


def html_of_message(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    for part in msg.walk():
        if part.get_content_type() == "text/html":
            payload = part.get_payload(decode=True)
            charset = part.get_content_charset() or "utf-8"
            return payload.decode(charset, "replace")
    return None


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--page", "--eml"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[2], "rb") as f:
            data = f.read()
    except OSError as e:
        print("cannot read %s: %s" % (sys.argv[2], e), file=sys.stderr)
        return 2
    text = data.decode("utf-8", "replace") if sys.argv[1] == "--page" else html_of_message(data)
    if text is None:
        print("no text/html part", file=sys.stderr)
        return 2
    reader = Markup()
    browser_reading.feed(reader, text)
    for line in reader.lines:
        print(line.replace("\n", " ").replace("\r", " "))
    print("text\t%s" % " ".join("".join(reader.words).split()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
