#!/usr/bin/env python3
"""No empty line the sender does not have: each shape of the table below is imported with `tavlo
import`, rendered again (`tavlo html`, `tavlo html --xhtml`, `tavlo mime` read through its HTML part,
and the page as a received message, imported from an .eml and rendered by `tavlo html`), and the
sender's page and each rendering are read by html5lib (browser_reading.py) into the lines a browser
lays out, top to bottom: each line's text, and "" for a line that shows nothing. The two must read
alike: the same lines, the same empty lines between them, none before the first text or after the
last.

A browser draws a line where a block holds inline content (text other than folded blanks, a no-break
space, a picture, blanks kept by "white-space: pre") and where a line break ends a line, empty or not;
a block with nothing of that kind draws no line at all, however many such blocks nest or follow each
other (their margins are gaps, not lines, and are no matter of this check). A line break that ends a
block's last line draws no line after it.

    empty_lines.py --tavlo TAVLO --work DIR [--only NAME]... [--ways html,xhtml,mime,received]
    empty_lines.py --read FILE      prints the lines of a page, one a line, between bars

Exit 0 when every shape reads alike in every way; 1 with the two readings side by side for each that
does not.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import browser_reading  # noqa: E402
import list_shapes  # noqa: E402

OUTLOOK_HEAD = ("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                "xmlns:w=\"urn:schemas-microsoft-com:office:word\"><head><title>t</title>"
                "<meta name=Generator content=\"Microsoft Word 15 (filtered medium)\"></head>")

# name -> the sender's body (a whole page when it begins with "<html").
SHAPES = [
    # A cell whose first block is a table or preformatted text.
    ("cell-begins-with-table", "<table><tr><td><table><tr><td>inner</td></tr></table>after</td></tr></table>"
     "<p>end</p>"),
    ("cell-only-table", "<table><tr><td><table><tr><td>a</td><td>b</td></tr></table></td></tr></table><p>end</p>"),
    ("cell-begins-with-pre", "<table><tr><td><pre>code\n  line</pre>after</td></tr></table><p>end</p>"),
    ("cell-only-pre", "<p>top</p><table><tr><td><pre>x = 1</pre></td><td>b</td></tr></table><p>end</p>"),
    # Outlook's section and its paragraphs.
    ("outlook-section", OUTLOOK_HEAD + "<body lang=EN-US><div class=WordSection1><p class=MsoNormal>Hello"
     "<o:p></o:p></p><p class=MsoNormal><o:p>&nbsp;</o:p></p><p class=MsoNormal>Bye<o:p></o:p></p></div>"
     "</body></html>"),
    ("outlook-section-plain", "<div class=WordSection1><p class=MsoNormal>Hello</p><p class=MsoNormal>Bye</p>"
     "</div>"),
    # Styled wrappers around a block.
    ("wrapper-list", "<div style=\"text-align:right\"><ul><li>item</li></ul></div><p>out</p>"),
    ("wrapper-paragraph", "<div style=\"color:#336699\"><p>inside</p></div><p>out</p>"),
    ("wrapper-nested", "<div style=\"margin-left:20px\"><div style=\"color:#aa0000\">inner</div>after</div>"
     "<p>end</p>"),
    # Quotes inside quotes.
    ("inner-quote", "<blockquote>outer<blockquote>inner</blockquote>after</blockquote><p>end</p>"),
    ("inner-quote-paragraphs", "<p>top</p><blockquote><p>outer</p><blockquote><p>inner</p></blockquote>"
     "<p>after</p></blockquote><p>end</p>"),
    ("quote-in-styled-div", "<div style=\"padding-left:8px\"><blockquote>q</blockquote></div><p>after</p>"),
    # The page's last block.
    ("ends-with-table", "<p>a</p><table><tr><td>x</td></tr></table>"),
    ("ends-with-quote", "<p>a</p><blockquote>q</blockquote>"),
    ("ends-with-nested-quote", "<p>a</p><blockquote><blockquote>q</blockquote></blockquote>"),
    # Replies as mail programs write them.
    ("web-mail-reply", "<div dir=\"ltr\">Thanks!</div><br><div class=\"gmail_quote\"><div dir=\"ltr\" "
     "class=\"gmail_attr\">On Mon, A wrote:<br></div><blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px "
     "0.8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex\"><div dir=\"ltr\">Hi<div>there</div></div>"
     "</blockquote></div>"),
    ("outlook-reply", OUTLOOK_HEAD + "<body lang=EN-US><div class=WordSection1><p class=MsoNormal>Reply<o:p></o:p>"
     "</p><p class=MsoNormal><o:p>&nbsp;</o:p></p><div style='border:none;border-top:solid #E1E1E1 1.0pt;"
     "padding:3.0pt 0in 0in 0in'><p class=MsoNormal><b>From:</b> A<br><b>Sent:</b> Monday<o:p></o:p></p></div>"
     "<p class=MsoNormal><o:p>&nbsp;</o:p></p><p class=MsoNormal>Original<o:p></o:p></p></div></body></html>"),
    ("outlook-reply-empty-rule", OUTLOOK_HEAD + "<body lang=EN-US><div class=WordSection1><p class=MsoNormal>Reply"
     "<o:p></o:p></p><div style='border:none;border-top:solid #E1E1E1 1.0pt;padding:3.0pt 0in 0in 0in'></div>"
     "<p class=MsoNormal><b>From:</b> A<br><b>Sent:</b> Monday<o:p></o:p></p><p class=MsoNormal>Original<o:p></o:p>"
     "</p></div></body></html>"),
    # An empty bordered block is a line of no height, not an empty line inside a border.
    ("empty-bordered-div", "<p>a</p><div style=\"border-top:1px solid #ccc\"></div><p>b</p>"
     "<div style=\"border:1px solid #999;padding:4px\"></div><p>c</p>a<div style=\"border-bottom:1px solid red\">"
     "</div>b"),
    ("empty-bordered-div-in-item", "<ul><li>a<div style=\"border-top:1px solid #ccc\"></div>b</li>"
     "<li><div style=\"border:none\"></div>x</li></ul><p>end</p>"),
    ("nested-quotes-deep", "<p>top</p><blockquote><blockquote><blockquote>three</blockquote>two</blockquote>one"
     "</blockquote><p>end</p>"),
    # Empty lines the sender has stay.
    ("sender-empty-line", "<div>a</div><div><br></div><div>b</div>"),
    ("sender-breaks", "<p>a<br><br>b</p>"),
    ("sender-space-paragraph", "<p>a</p><p>&nbsp;</p><p>b</p>"),
    # A no-break space alone in a div or a span is text, in a page read from a file as in a message.
    ("sender-space-div", "x<div><span>&nbsp;</span></div>y<div>&nbsp;</div>z"),
    ("sender-break-after-table", "<table><tr><td>x</td></tr></table><br><p>b</p>"),
    # An empty line beside a bar: a quote's, web mail's, nested quotes', Outlook's, a block's own border.
    ("bar-quote-empty-line", "<blockquote style=\"border-left:2px solid #ccc;padding-left:8px\"><div>a</div>"
     "<div><br></div><div>b</div></blockquote>"),
    ("bar-two-empty-lines", "<blockquote style=\"border-left:2px solid #ccc;padding-left:8px\"><div>a</div>"
     "<div><br></div><div><br></div><div>b</div></blockquote>"),
    ("bar-web-mail-empty-line", "<div dir=\"ltr\">Thanks!</div><div class=\"gmail_quote\"><blockquote "
     "class=\"gmail_quote\" style=\"margin:0px 0px 0px 0.8ex;border-left:1px solid rgb(204,204,204);"
     "padding-left:1ex\"><div dir=\"ltr\"><div>a</div><div><br></div><div>b</div></div></blockquote></div>"),
    ("bar-nested-empty-line", "<p>top</p><blockquote style=\"border-left:2px solid #ccc;padding-left:8px\">"
     "<blockquote style=\"border-left:2px solid #00c;padding-left:8px\"><div>a</div><div><br></div><div>b</div>"
     "</blockquote></blockquote><p>end</p>"),
    ("bar-quote-in-quote-line", "<blockquote style=\"border-left:2px solid #ccc;padding-left:8px\"><div>a</div>"
     "<div><br></div><blockquote style=\"border-left:2px solid #00c;padding-left:8px\">b</blockquote></blockquote>"),
    ("bar-outlook-empty-line", "<div style='border:none;border-left:solid #1010ff 1.5pt;padding:0 0 0 4pt'>"
     "<p class=MsoNormal>a</p><p class=MsoNormal>&nbsp;</p><p class=MsoNormal>b</p></div>"),
    ("bar-own-border-empty-line", "<div style=\"border-left:3px solid #999;padding-left:6px\"><div>a</div>"
     "<div><br></div><div>b</div></div><p>end</p>"),
    ("ends-with-quote-in-quote", "<blockquote><div>a</div><blockquote>b</blockquote></blockquote>"),
    # The empty line a line break draws before the text of its block, and two breaks alone in one.
    ("break-before-text-div", "<div>a</div><div><br>text</div><div>b</div>"),
    ("breaks-before-text", "<div>a</div><div><br><br>text</div>"),
    ("break-before-text-first", "<div><br>text</div><div>b</div>"),
    ("break-before-text-span", "<div>a</div><div><span><br>text</span></div>"),
    ("break-before-link", "<div>a</div><div><br><a href=\"http://example.com/\">link</a></div>"),
    ("break-before-text-cell", "<table><tr><td><br>text</td><td><div><br>c</div></td></tr></table><p>b</p>"),
    ("break-before-text-quote", "<p>a</p><blockquote><br>q</blockquote><blockquote><div><br>r</div></blockquote>"),
    ("break-before-text-bar", "<blockquote style=\"border-left:2px solid #ccc;padding-left:8px\"><div>a</div>"
     "<div><br>text</div></blockquote>"),
    ("breaks-alone", "<div>a</div><div><br><br></div><div>b</div>"),
    # An empty block between words ends the line before it and draws none of its own.
    ("empty-blocks-between-words", "x<div></div>y<p></p>z<table></table>u<ul></ul>v<blockquote></blockquote>w"
     "<h2></h2>q<pre></pre>r<div> </div>s"),
    ("empty-block-in-span", "<span>a<div></div>b</span><p>c</p>x<div></div>"),
    # So does a block that holds nothing a reader sees: an empty span or font the parser keeps alone in
    # it, a comment, blanks, blocks of the same.
    ("unseen-blocks-between-words", "x<div><span></span></div>y<div><!-- c --><span></span> </div>z"
     "<div><div><font></font></div></div>w<p><span style=\"color:red\"></span></p>v"),
]

# The reader itself, on pages whose lines are known: it must see an empty line where a browser draws
# one, and none where it draws none.
READINGS = [
    ("<div><br></div>", ["||"]),
    ("<p></p><div><div></div></div><p>a</p><p></p>", ["|a|"]),
    ("<p>a<br></p><p>b<br><br></p>", ["|a|", "|b|", "||"]),
    ("<p>&nbsp;</p><p>a</p>", ["||", "|a|"]),
    ("<pre>\nx\n\ny\n</pre>", ["|x|", "||", "|y|"]),
    ("<table><tr><td></td><td>c</td></tr></table><br>d", ["|c|", "||", "|d|"]),
    ("<div style=\"display:none\"><br></div><div>e<img src=x.gif></div>", ["|e[picture]|"]),
    ("<div style=\"border-top:1px solid\"></div><div style=\"border:1px solid;padding:2px\"></div>x",
     ["|<rule>|", "|x|"]),
]

BLOCKS = {"address", "article", "aside", "blockquote", "body", "caption", "center", "dd", "details", "dir",
          "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
          "h6", "header", "hr", "html", "legend", "li", "listing", "main", "menu", "nav", "ol", "p", "plaintext",
          "pre", "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "ul", "xmp"}
HIDDEN = {"head", "script", "style", "title", "template", "noscript"}
PICTURES = {"img", "input", "button", "select", "textarea", "iframe", "object", "embed", "video", "audio"}
BLANKS = " \t\n\f\r"


def style_of(attrs):
    out = {}
    for part in (attrs.get("style") or "").split(";"):
        if ":" in part:
            name, value = part.split(":", 1)
            out[name.strip().lower()] = value.replace("!important", "").strip().lower()
    return out


class Lines(browser_reading.Handler):
    """The lines a browser lays out, in order: their text, "" for an empty one."""

    def __init__(self):
        self.stack = []      # (tag, preformatted, hidden)
        self.lines = []
        self.text = ""       # the open line's text
        self.filled = False  # whether the open line shows something
        self.shown = 0       # elements and text met so far: a div that met none holds nothing
        self.divs = []       # (style, what was shown before it) of each open div

    def preformatted(self):
        return bool(self.stack) and self.stack[-1][1]

    def hidden(self):
        return bool(self.stack) and self.stack[-1][2]

    def end_line(self, forced):
        """A block's edge ends the open line when it shows something; a line break ends it always."""
        if self.filled or forced:
            self.lines.append(" ".join(self.text.split()) if not self.preformatted() else self.text.rstrip())
        self.text, self.filled = "", False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        style = style_of(attrs)
        pre = self.preformatted()
        space = style.get("white-space")
        if tag in ("pre", "listing", "xmp", "plaintext") or space in ("pre", "pre-wrap", "break-spaces"):
            pre = True
        elif space in ("normal", "nowrap", "pre-line"):
            pre = False
        hidden = self.hidden() or tag in HIDDEN or style.get("display") == "none"
        self.shown += 1
        if tag == "br":
            if not hidden:
                self.end_line(True)
            return
        if tag in BLOCKS and not hidden:
            self.end_line(False)
        if tag == "hr" and not hidden:
            self.lines.append("<rule>")
        if tag in PICTURES and not hidden:
            self.text += "[picture]"
            self.filled = True
        if tag in ("img", "input", "hr", "meta", "link", "col", "area", "base", "param", "wbr", "embed", "source"):
            return
        if tag == "div":
            self.divs.append((None if hidden else attrs.get("style"), self.shown))
        self.stack.append((tag, pre, hidden))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag == "div" and self.divs:
            # A div that holds nothing draws the line its top and bottom borders make across it.
            style, shown = self.divs.pop()
            if shown == self.shown and browser_reading.empty_block_line(style) is not None:
                self.end_line(False)
                self.lines.append("<rule>")
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                if tag in BLOCKS and not self.hidden():
                    self.end_line(False)
                del self.stack[i:]
                return

    def handle_data(self, data):
        if data.strip(BLANKS):
            self.shown += 1
        if self.hidden():
            return
        if not self.preformatted():
            self.text += data.replace("\xa0", "\u2423")
            if data.strip(BLANKS):
                self.filled = True
            return
        for i, piece in enumerate(data.split("\n")):
            if i > 0:
                self.end_line(True)
            if piece:
                self.text += piece.replace("\xa0", " ")
                self.filled = True

    def finish(self):
        self.end_line(False)
        # A no-break space reads as a blank; a line of blanks only is empty to a reader.
        return ["|%s|" % line.replace("\u2423", " ").strip() for line in self.lines]


def read(text):
    reader = Lines()
    browser_reading.feed(reader, text)
    return reader.finish()


def page_of(body):
    if body.startswith("<html"):
        return body
    return "<html><head><title>t</title></head><body>%s</body></html>" % body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavlo")
    parser.add_argument("--work")
    parser.add_argument("--read")
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("--ways", default="html,xhtml,mime,received")
    args = parser.parse_args()
    if args.read:
        with open(args.read, "rb") as f:
            print("\n".join(read(f.read().decode("utf-8", "replace"))))
        return 0
    if not args.tavlo or not args.work:
        parser.error("--tavlo and --work are needed")
    for body, lines in READINGS:
        if read(page_of(body)) != lines:
            print("the reader reads %r as %r, not %r" % (body, read(page_of(body)), lines))
            return 1
    os.makedirs(args.work, exist_ok=True)
    ways = [w for w in args.ways.split(",") if w]
    shapes = [(n, b) for n, b in SHAPES if not args.only or n in args.only]
    return list_shapes.check_shapes(args.tavlo, args.work, ways, shapes, page_of, read)


if __name__ == "__main__":
    sys.exit(main())
