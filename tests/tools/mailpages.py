#!/usr/bin/env python3
"""Received HTML mail keeps its look through the import: the hand-written samples newsletter.html (a
template-style newsletter) and gmailreply.html (a web-mail reply) are imported with `tavlo import` and
rendered again with `tavlo html`; the rendering is read back with html.parser and its key elements are
found with the face, size, colours, alignment and picture size of the source.

    mailpages.py --tavlo TAVLO --samples DIR --work DIR

Exit 0 when every check holds; 1 with one line per check that failed.
"""
import argparse
import html.parser
import os
import re
import subprocess
import sys

VOID = {"img", "br", "hr", "meta", "link", "input", "col", "area", "base", "param"}


class Reader(html.parser.HTMLParser):
    """Each text of the page with the elements open around it (name and attributes), and every img."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.texts = []
        self.images = []
        self.empty_aligned = []  # aligned blocks that close without text or picture
        self.filled = []         # per open element: whether text or a picture came inside it

    def handle_starttag(self, tag, attrs):
        attributes = {k: (v or "") for k, v in attrs}
        if tag == "img":
            self.images.append(attributes)
            self.filled = [True] * len(self.filled)
        if tag not in VOID:
            self.stack.append((tag, attributes))
            self.filled.append(False)

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                if tag in ("div", "p") and "align" in self.stack[i][1] and not self.filled[i]:
                    self.empty_aligned.append(self.stack[i][1])
                del self.stack[i:]
                del self.filled[i:]
                return

    def handle_data(self, data):
        text = " ".join(data.split())
        if text:
            self.texts.append((text, list(self.stack)))
            self.filled = [True] * len(self.filled)


def read(path):
    reader = Reader()
    with open(path, encoding="utf-8", errors="replace") as f:
        reader.feed(f.read())
    return reader


def style_of(stack, prop):
    """The nearest value of a CSS property in the style attributes around a text."""
    for _, attrs in reversed(stack):
        m = re.search(r"(?:^|;)\s*" + re.escape(prop) + r"\s*:\s*([^;]+)", attrs.get("style", ""), re.I)
        if m:
            return m.group(1).strip()
    return None


def attr_of(stack, name, tags=None):
    for tag, attrs in reversed(stack):
        if name in attrs and (tags is None or tag in tags):
            return attrs[name]
    return None


def own_alignment(stack):
    """The alignment a text takes from the blocks of its own table cell, up to and with that cell."""
    for tag, attrs in reversed(stack):
        if "align" in attrs and tag in ("td", "th", "div", "p"):
            return attrs["align"].lower()
        if tag in ("td", "th"):
            return None
    return None


class Checks:
    def __init__(self):
        self.failed = []

    def that(self, ok, what):
        if not ok:
            self.failed.append(what)


def find(reader, words):
    for i, (text, stack) in enumerate(reader.texts):
        if words in text:
            return i, stack
    return -1, None


def check_newsletter(reader, c):
    all_text = " ".join(t for t, _ in reader.texts)
    c.that("This is an invoice for your purchase on 15 December" not in all_text, "newsletter: the hidden preheader is shown")
    for words in ("Hi Ann,", "Thanks for shopping", "Pay Invoice", "$24.00", "$36.50", "Example Shop, 1 Market Street"):
        c.that(words in all_text, f"newsletter: {words!r} is missing")
    # The descendant rule .bodyContent div gives the lead paragraph Arial at 16px (12pt), its colour.
    _, lead = find(reader, "Thanks for shopping")
    if lead is not None:
        c.that("arial" in (style_of(lead, "font-family") or "").lower(), "newsletter: the lead text is not in Arial")
        c.that((style_of(lead, "font-size") or "") == "12pt", "newsletter: the lead text is not 12pt (16px)")
        c.that((style_of(lead, "color") or "").replace(" ", "") == "rgb(81,84,94)", "newsletter: the lead text lost its colour")
    _, heading = find(reader, "Hi Ann,")
    if heading is not None:
        c.that("arial" in (style_of(heading, "font-family") or "").lower(), "newsletter: the heading is not in Arial")
    # The footer's .footer p rule beats the earlier p rule: its grey.
    _, footer = find(reader, "Example Shop, 1 Market Street")
    if footer is not None:
        c.that((style_of(footer, "color") or "").replace(" ", "") == "rgb(168,170,175)", "newsletter: the footer lost its grey")
        # Its own cell (or a block inside it) centres it, not only the outer page cell around the card.
        c.that(own_alignment(footer) == "center", "newsletter: the footer is not centred")
    # A paragraph aligned in a cell: its text carries the alignment, and no empty aligned block follows it.
    _, invoice = find(reader, "Invoice 1234, 15 December")
    c.that(invoice is not None, "newsletter: the invoice line is missing")
    if invoice is not None:
        c.that(own_alignment(invoice) == "right", "newsletter: the invoice line is not right-aligned")
    c.that(not reader.empty_aligned, f"newsletter: empty aligned blocks {reader.empty_aligned}")
    # The card keeps its 600 pixels; the amounts stand right, the logo centred.
    for words in ("$24.00", "$12.50", "$36.50"):
        _, cell = find(reader, words)
        if cell is not None:
            c.that((attr_of(cell, "align", {"td", "div", "p"}) or "").lower() == "right", f"newsletter: {words} is not right-aligned")
    _, amount = find(reader, "$24.00")
    if amount is not None:
        c.that(any(attrs.get("width") == "600" for tag, attrs in amount if tag in ("td", "table")),
               "newsletter: the card is not 600 wide")
    # The link button: readable (not white on the white card: white only on its own green), centred,
    # its address kept.
    _, button = find(reader, "Pay Invoice")
    if button is not None:
        colour = (style_of(button, "color") or "").replace(" ", "").lower()
        background = (style_of(button, "background-color") or "").replace(" ", "").lower()
        c.that(colour not in ("rgb(255,255,255)", "#ffffff", "white") or background == "#22bc66",
               "newsletter: the button's text is white on white")
        c.that(attr_of(button, "href", {"a"}) == "https://example.com/pay", "newsletter: the button lost its link")
        c.that((attr_of(button, "align") or "").lower() == "center", "newsletter: the button is not centred")
    # The logo: its alternate text, and no size the source did not give.
    logos = [i for i in reader.images if i.get("alt") == "Example Shop logo"]
    c.that(len(logos) == 1, "newsletter: the logo or its alternate text is missing")
    for logo in logos:
        c.that("width" not in logo and "height" not in logo, f"newsletter: the unsized logo got a size {logo}")


def check_reply(reader, c):
    texts = [t for t, _ in reader.texts]
    order = []
    for words in ("Sounds good", "Tail text after my answer.", "wrote:", "Shall we meet on Friday", "Text after the quote."):
        i, _ = find(reader, words)
        c.that(i >= 0, f"reply: {words!r} is missing")
        order.append(i)
    c.that(order == sorted(order), f"reply: the texts are out of order: {texts}")
    i, answer = find(reader, "Sounds good")
    if answer is not None:
        c.that("arial" in (style_of(answer, "font-family") or "").lower(), "reply: the answer is not in Arial")
    wrote, _ = find(reader, "wrote:")
    quoted, quote = find(reader, "Shall we meet on Friday")
    if quote is not None:
        # Its own block, with the quote's left rule, not run into the attribution line.
        c.that(wrote != quoted, "reply: the quote runs into its attribution line")
        c.that("border" in " ".join(a.get("style", "") for _, a in quote), "reply: the quote lost its left rule")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavlo", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    c = Checks()
    for name, check in (("newsletter", check_newsletter), ("gmailreply", check_reply)):
        cd = os.path.join(args.work, name + ".cd")
        out = os.path.join(args.work, name + ".imported.html")
        for command in ([args.tavlo, "import", os.path.join(args.samples, name + ".html"), "-o", cd],
                        [args.tavlo, "html", cd, "-o", out]):
            run = subprocess.run(command, capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{' '.join(command)} exited {run.returncode}: {run.stderr.strip()}")
                return 1
        check(read(out), c)
    for line in c.failed:
        print(line)
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
