#!/usr/bin/env python3
"""Lists keep the sender's structure through the import: each shape of the table below (and each page
or message given) is imported with `tavlo import`, the .CD file rendered again (`tavlo html`, `tavlo
html --xhtml`, and `tavlo mime` read through its HTML part; and the page as a received message,
imported from an .eml and rendered by `tavlo html`), and the rendered page and the sender's
page are both read by list_structure.py (html5lib): which text stands in which item of which list, at
what depth, under what number, and what stands outside every list. The two must read alike.

    list_shapes.py --tavlo TAVLO --work DIR [--only NAME]... [--ways html,xhtml,mime,received]
                   [--random N [--seed S]] [--shard INDEX/COUNT] [PAGE.html|MSG.eml]...

--random N adds N pages of random nested lists (RandomLists: the same seed, the same pages), each
rendered by html and xhtml: every item the sender has stands in the same lists, at the same depth,
with the same mark and number, and the page has no item the sender has not.

A page or message given compares the lines that stand in list items only: whatever else differs on
a real page (a hidden preheader, say) is not the lists'.

Exit 0 when every shape reads alike in every way; 1 with the two structures side by side for each
that does not.
"""
import argparse
import base64
import concurrent.futures
import difflib
import os
import random
import re
import subprocess
import sys
import xml.parsers.expat

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import list_structure  # noqa: E402
import page_markup  # noqa: E402

SPACED = re.compile(r">\s*<")
OL2 = "<ol><li>c</li><li>d</li></ol>"
UL2 = "<ul><li>c</li><li>d</li></ul>"

# name -> the sender's body.
SHAPES = [
    # Blocks between two lists.
    ("heading-between", "<h2>One</h2><ol><li>a</li><li>b</li></ol><h2>Two</h2>" + OL2),
    ("heading-between-ul", "<h2>One</h2><ul><li>a</li><li>b</li></ul><h3>Two</h3>" + UL2),
    ("paragraph-between", "<ol><li>a</li><li>b</li></ol><p>Two</p>" + OL2),
    ("pre-between", "<ol><li>a</li><li>b</li></ol><pre>Two\nlines</pre>" + OL2),
    ("table-between", "<ol><li>a</li><li>b</li></ol><table border=1><tr><td>Two</td><td>Three</td></tr></table>" + OL2),
    ("rule-between", "<ul><li>a</li><li>b</li></ul><hr><p>Two</p>" + UL2),
    ("quote-between", "<ol><li>a</li><li>b</li></ol><blockquote>Two</blockquote>" + OL2),
    ("div-between", "<ul><li>a</li><li>b</li></ul><div>Two</div>" + UL2),
    ("picture-between", "<ol><li>a</li><li>b</li></ol><p>Two <img src='x.gif' alt='pic'></p>" + OL2),
    ("heading-between-after-text", "<p>Intro</p><h2>One</h2><ol><li>a</li><li>b</li></ol><h2>Two</h2>" + OL2),
    ("text-after-list", "<p>Intro</p><ul><li>a</li><li>b</li></ul>Two words"),
    ("heading-after-list", "<ol><li>a</li><li>b</li></ol><h1>Two</h1><p>Three</p>"),
    ("list-then-table", "<ul><li>a</li><li>b</li><li>c</li></ul><table border=1><tr><td>Two</td></tr></table><p>Three</p>"),
    ("list-then-table-last", "<ul><li>a</li><li>b</li><li>c</li></ul><table border=1><tr><td>Two</td></tr></table>"),
    ("list-then-table-in-div", "<div><ul><li>a</li><li>b</li><li>c</li></ul><table border=1><tr><td>Two</td></tr></table></div><p>Three</p>"),
    ("list-then-table-in-cell", "<table border=1><tr><td><ul><li>a</li><li>b</li></ul><table border=1><tr><td>Two</td></tr></table></td></tr></table>"),
    ("list-then-table-in-item", "<ol><li>a<ul><li>b</li></ul><table border=1><tr><td>Two</td></tr></table></li><li>c</li></ol>"),
    ("table-in-item", "<ol><li>a<table border=1><tr><td>T</td></tr></table>after</li><li>c</li></ol><p>Two</p>"),
    ("table-ends-item", "<ul><li>a<table border=1><tr><td>T</td></tr></table></li><li>c</li></ul>"),
    ("list-then-centered-table", "<ul><li>a</li><li>b</li></ul><table align=center border=1><tr><td>Two</td></tr></table>"),
    # Nested lists.
    ("nested-same-kind-text-after", "<ul><li>a<ul><li>b</li></ul>after</li><li>c</li></ul><p>Two</p>"),
    ("nested-block-after", "<ol><li>a<ul><li>b</li></ul><p>after</p><p>more</p></li><li>c</li></ol>"),
    ("nested-two-inner-lists", "<ol><li>a<ul><li>b</li></ul><ol><li>x</li></ol></li><li>c</li></ol>"),
    ("nested-text-after", "<ol><li>a<ol><li>b</li></ol>after</li><li>c</li></ol><p>Two</p>"),
    ("nested-other-kind", "<ol><li>a<ul><li>b</li><li>b2</li></ul></li><li>c</li></ol><p>Two</p>"),
    ("nested-same-kind", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul><p>Two</p>"),
    ("nested-numbers", "<ol><li>one<ol><li>x</li><li>y</li></ol></li><li>two</li><li>three</li></ol>"),
    ("three-levels", "<ul><li>a<ul><li>b<ul><li>c</li></ul></li><li>b2</li></ul></li><li>a2</li></ul><p>Two</p>"),
    ("nested-last-then-text", "<ol><li>a<ol><li>b</li></ol></li></ol><p>text</p>"),
    ("nested-last-then-list", "<ul><li>a<ol><li>b</li></ol></li></ul><p>text</p><ul><li>c</li></ul>"),
    # Numbers the sender gave.
    ("start", "<ol start=5><li>a</li><li>b</li></ol><p>Two</p>"),
    ("start-roman", "<ol start=3 type=i><li>a</li><li>b</li></ol>"),
    ("value", "<ol><li>a</li><li value=10>b</li><li>c</li></ol>"),
    ("nested-starts", "<ol start=4><li>a<ol start=2><li>b</li><li>b2</li></ol></li><li>c</li></ol>"),
    ("value-in-ul", "<ul><li>a</li><li value=10>b</li></ul>"),
    ("two-numbered-lists", "<ol><li>a</li><li>b</li></ol><ol><li>c</li></ol>"),
    ("two-lists-other-types", "<ol><li>a</li></ol><ol type=i><li>b</li><li>b2</li></ol><ol type=a><li>c</li></ol><p>Two</p>"),
    ("bullets-then-squares", "<ul><li>a</li></ul><ul style='list-style-type:square'><li>b</li></ul><p>Two</p>"),
    ("other-types-in-cell", "<table border=1><tr><td><ol><li>a</li></ol><ol type=A><li>b</li></ol></td></tr></table>"),
    ("two-lists-second-start", "<ol><li>a</li><li>b</li></ol><p>x</p><ol start=7><li>c</li></ol>"),
    # Items holding paragraphs.
    ("item-paragraphs", "<ol><li><p>one</p><p>two</p></li><li><p>three</p></li></ol><p>Four</p>"),
    ("item-div-break", "<ul><li><div>one</div><br>two</li><li>three</li></ul>"),
    ("item-paragraph-then-list", "<ul><li><p>one</p><ul><li>x</li></ul></li><li><p>two</p></li></ul>"),
    ("picture-in-item", "<ul><li><img src='x.gif' alt='p'> a</li><li>b <img src='x.gif' alt='q'></li></ul><p>Two</p>"),
    ("table-first-in-item", "<ul><li><table border=1><tr><td>T</td></tr></table></li><li>b</li></ul>"),
    ("text-after-table-in-bullet-item", "<ul><li><table border=1><tr><td>T</td></tr></table>a</li><li>b</li></ul>"),
    ("item-heading", "<ol><li><h3>Title</h3>body</li><li>c</li></ol>"),
    ("item-pre-and-quote", "<ul><li><pre>x\ny</pre><blockquote>q</blockquote>z</li><li>c</li></ul>"),
    # Lists in cells and in quotes.
    ("list-then-text-in-cell", "<table border=1><tr><td><ul><li>a</li><li>b</li></ul>Tail</td></tr></table>"),
    ("two-lists-in-cell", "<table border=1><tr><td><ul><li>a</li></ul><p>mid</p><ol><li>b</li></ol></td></tr></table>"),
    ("list-in-cell", "<table border=1><tr><td><ul><li>a</li><li>b</li></ul></td><td>Two</td></tr></table>"),
    ("list-and-text-in-cell", "<table border=1><tr><td>Head<ol><li>a</li><li>b</li></ol>Tail</td></tr></table>"),
    ("list-in-quote", "<blockquote><ul><li>a</li><li>b</li></ul></blockquote><p>Two</p>"),
    ("lists-in-quote", "<blockquote><p>Hi</p><ol><li>a</li></ol><h3>T</h3><ol><li>b</li></ol></blockquote><p>Two</p>"),
    # Marks: an item's own type marks that item within its list; a reversed list counts down; no
    # mark where the sender shows none; a mark of one item is not the next one's; the bullets of
    # deep levels.
    ("item-own-type", "<ol><li>a</li><li type=\"i\">b</li><li>c</li></ol>"),
    ("item-own-types", "<ol type=a><li>a</li><li type=I>b</li><li style='list-style-type:decimal'>c</li><li>d</li></ol>"),
    ("item-own-bullet-in-ol", "<ol><li>a</li><li style='list-style-type:square'>b</li><li>c</li></ol><p>Two</p>"),
    ("first-item-own-type", "<ul><li style='list-style-type:circle'>a</li><li>b</li><li>c</li></ul>"),
    ("item-circle-not-inherited", "<ul><li>a</li><li style='list-style-type:circle'>b</li><li>c</li></ul>"),
    ("reversed", "<ol reversed><li>a</li><li>b</li><li>c</li></ol><p>Two</p>"),
    ("reversed-start", "<ol reversed start=10><li>a</li><li>b</li><li>c</li></ol>"),
    ("reversed-value", "<ol reversed start=10><li>a</li><li value=4>b</li><li>c</li></ol>"),
    ("no-marks-list", "<ul style='list-style-type:none'><li>a</li><li>b</li></ul><p>Two</p>"),
    ("no-marks-ol", "<ol style='list-style:none'><li>a</li><li>b</li></ol>"),
    ("no-mark-item", "<ol><li>a</li><li style='list-style-type:none'>b</li><li>c</li></ol>"),
    ("no-marks-from-sheet", "<style>.plain{list-style-type:none}</style><ul class=plain><li>a</li><li>b</li></ul>"
                            "<ol><li class=plain>c</li><li>d</li></ol>"),
    ("five-levels", "<ul><li>1<ul><li>2<ul><li>3<ul><li>4<ul><li>5</li></ul></li></ul></li></ul></li></ul></li></ul>"),
    ("ul-type-attribute", "<ul type=square><li>a</li></ul><ul><li type=circle>b</li><li>c</li></ul>"),
    # Lists in cells and items that begin with a list.
    ("nested-in-cell-then-item", "<table border=1><tr><td><ul><li>x<ul><li>a</li></ul></li><li>d</li></ul></td></tr></table>"),
    ("item-begins-with-list", "<ol><li><ul><li>a</li></ul></li><li>d</li></ol>"),
    ("item-text-after-nested-then-paragraph", "<ul><li>a<ul><li>b</li></ul>c</li></ul><p>after</p>"),
    ("list-after-nested-numbered", "<ol><li>a<ul><li>b</li></ul></li></ol><ul><li>c</li></ul>"),
    ("text-after-three-deep", "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>text"),
    ("texts-after-three-deep", "<ul><li>a<ul><li>b<ul><li>c</li></ul>t3</li></ul>t2</li></ul>t1"),
    # Lists that hold lists and tables.
    ("bullets-after-item-ending-in-numbers", "<ul><li>a<ol><li>b</li></ol></li></ul><ul><li>c</li></ul>"),
    ("text-after-numbers-ending-in-table",
     "<ol><li>a<ol><li>b</li><li><table border=1><tr><td>c</td></tr></table></li></ol>tail</li></ol>"),
    ("item-table-in-cell",
     "<table border=1><tr><td><ol><li>a<table border=1><tr><td>T</td></tr></table></li><li>b</li></ol></td></tr></table>"),
    ("text-after-item-table-in-cell",
     "<table border=1><tr><td><ul><li>a<table border=1><tr><td>T</td></tr></table>after</li><li>b</li></ul></td></tr></table>"),
    ("item-only-table-in-cell",
     "<table border=1><tr><td><ol><li>a</li><li><table border=1><tr><td>T</td></tr></table></li><li>b</li></ol>"
     "</td></tr></table>"),
    ("definitions-in-item", "<ul><li>a<dl><dt>term</dt><dd>meaning</dd></dl></li><li>b</li></ul>"),
    # Blocks inside an item: a description and a quote stand in from the item's text, what follows
    # them stands at it again.
    ("definitions-in-item-text-after", "<ul><li>a<dl><dt>term</dt><dd>desc</dd></dl>b</li><li>c</li></ul>"),
    ("definitions-in-nested-item",
     "<ol><li>a<ol><li>x<dl><dt>t1</dt><dd>d1</dd><dt>t2</dt><dd>d2<p>more</p></dd></dl>y</li></ol>z</li>"
     "<li>c</li></ol>"),
    ("description-own-margin", "<ul><li>a<dl><dd style='margin-left:20px'>d</dd><dd>e</dd></dl></li><li>b</li></ul>"),
    ("quote-in-item", "<ul><li>a<blockquote>q</blockquote>b</li><li>c</li></ul>"),
    ("quote-in-numbered-item", "<ol><li>a<blockquote>q<blockquote>qq</blockquote>q2</blockquote></li><li>c</li></ol>"),
    ("item-only-empty-list", "<ol><li>a</li><li><ol start=23></ol></li><li>b</li></ol>"),
]



class RandomLists:
    """Random nested lists, as a fuzzer of lists builds them: ul and ol (types, starts, reversed,
    marks of items of their own), items with text, lists nested in items (first, in the middle, last,
    up to four deep), text and paragraphs after a nested list, lists side by side, in a table cell and
    between paragraphs. The same seed builds the same pages."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.words = 0

    def word(self):
        self.words += 1
        return "w%d" % self.words

    def list_start(self):
        rng = self.rng
        if rng.random() < 0.5:
            return "<ul%s>" % rng.choice(["", "", " type=square", " style='list-style-type:circle'"]), "</ul>"
        attributes = rng.choice(["", "", " type=i", " type=A", " start=4", " reversed", " reversed start=7",
                                 " style='list-style-type:lower-alpha'"])
        return "<ol%s>" % attributes, "</ol>"

    def item_start(self, ordered):
        return self.rng.choice(["<li>"] * 6 + ["<li type=i>", "<li style='list-style-type:square'>",
                                               "<li style='list-style-type:none'>"] +
                               (["<li value=9>"] if ordered else []))

    def list_(self, depth):
        rng = self.rng
        start, end = self.list_start()
        items = []
        for _ in range(rng.randint(1, 3)):
            parts = []
            if depth < 4 and rng.random() < 0.15:
                parts.append(self.list_(depth + 1))  # an item that begins with a list
            else:
                parts.append(self.word())
            if depth < 4 and rng.random() < 0.4:
                parts.append(self.list_(depth + 1))
                if rng.random() < 0.4:
                    parts.append(rng.choice([self.word(), "<p>%s</p>" % self.word()]))
            items.append(self.item_start(start.startswith("<ol")) + "".join(parts) + "</li>")
        return start + "".join(items) + end

    def fragment(self):
        rng = self.rng
        shape = rng.random()
        if shape < 0.15:
            return "<table border=1><tr><td>%s</td></tr></table>" % self.list_(1)
        if shape < 0.3:
            return self.list_(1) + self.list_(1)
        body = self.list_(1)
        return body + rng.choice(["", "<p>%s</p>" % self.word(), self.word()])

    def page(self, fragments):
        return "".join("<p>%s</p>%s" % (self.word(), self.fragment()) for _ in range(fragments))


def page_of(body):
    return "<html><head><title>t</title></head><body>%s</body></html>" % body


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, errors="replace")
    return result.returncode == 0, result.stdout + result.stderr


# A picture of one pixel: beside each shape's page as x.gif, and a part of the received message.
PIXEL = base64.b64decode("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7")


def received_message(body):
    """The page as a received message; its picture x.gif a part of the message (a message that loads
    a picture from outside itself is refused)."""
    head = b"From: a@example.com\r\nTo: b@example.com\r\nSubject: lists\r\nMIME-Version: 1.0\r\n"
    if b"'x.gif'" not in body:
        return head + b"Content-Type: text/html; charset=utf-8\r\n\r\n" + body
    body = body.replace(b"'x.gif'", b"'cid:x.gif'")
    return (head + b'Content-Type: multipart/related; boundary="b"\r\n\r\n--b\r\n'
            b"Content-Type: text/html; charset=utf-8\r\n\r\n" + body + b"\r\n--b\r\n"
            b"Content-Type: image/gif\r\nContent-ID: <x.gif>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            base64.b64encode(PIXEL) + b"\r\n--b--\r\n")


def message_of(source, message):
    """Writes the page file source as a received message to the path message, and gives that path."""
    with open(source, "rb") as f:
        body = f.read()
    with open(message, "wb") as f:
        f.write(received_message(body))
    return message


def rendered_pages(tavlo, work, name, source, ways):
    """{way: page text} of the import of source, or (None, message) on a failing step."""
    cd = os.path.join(work, name + ".cd")
    ok, said = run([tavlo, "import", source, "-o", cd])
    if not ok:
        return None, "import failed: " + said
    pages = {}
    for way in ways:
        if way == "page":
            # The page a received message shows as it is (tavlo html of the message): the sender's
            # page written anew under the rules for received mail, not imported.
            if not source.endswith(".html"):
                continue
            message = message_of(source, os.path.join(work, name + ".page.eml"))
            out = os.path.join(work, name + ".page.html")
            ok, said = run([tavlo, "html", message, "-o", out])
        elif way == "received":
            # The page as the HTML part of a received message: imported under the rules for
            # received mail, rendered by tavlo html.
            if not source.endswith(".html"):
                continue
            message = message_of(source, os.path.join(work, name + ".in.eml"))
            received = os.path.join(work, name + ".received.cd")
            ok, said = run([tavlo, "import", message, "-o", received])
            if not ok:
                return None, "import of the message failed: " + said
            out = os.path.join(work, name + ".received.html")
            ok, said = run([tavlo, "html", received, "-o", out])
        elif way == "mime":
            out = os.path.join(work, name + ".out.eml")
            ok, said = run([tavlo, "mime", cd, "-o", out])
        else:
            out = os.path.join(work, name + ".%s.html" % way)
            ok, said = run([tavlo, "html", cd, "-o", out] + (["--xhtml"] if way == "xhtml" else []))
        if not ok:
            return None, "%s failed: %s" % (way, said)
        with open(out, "rb") as f:
            data = f.read()
        if way == "xhtml":
            # An XHTML page is XML first: expat (which reads no DTD) must read it.
            try:
                xml.parsers.expat.ParserCreate().Parse(data, True)
            except xml.parsers.expat.ExpatError as error:
                return None, "xhtml is not well-formed XML: %s" % error
        pages[way] = page_markup.html_of_message(data) if way == "mime" else data.decode("utf-8", "replace")
    return pages, ""


def in_items(lines):
    """The lines that stand in a list item (a page's other differences are not the lists')."""
    return [line for line in lines if "#" in line.split("|")[0]]


def findings_of(expected, pages, said, read):
    """What each rendered page reads other than the sender's (a unified diff a way), or what kept the
    pages from being read: empty when the shape reads alike in every way."""
    if pages is None:
        return [said]
    findings = []
    for way, text in pages.items():
        got = read(text or "")
        if got != expected:
            diff = difflib.unified_diff(expected, got, "sender", "rendered (%s)" % way, lineterm="", n=1)
            findings.append("\n".join(diff))
    return findings


def report(results):
    """Prints each shape's findings, in order, and how many differ; the exit status."""
    failed = 0
    for name, findings in results:
        if not findings:
            print("ok        %s" % name)
            continue
        print("FAILED    %s" % name)
        failed += 1
        for finding in findings:
            print("    " + finding.replace("\n", "\n    "))
    print("%d of %d shapes differ" % (failed, len(results)))
    return 1 if failed else 0


# The checks run this many at a time: each case's commands run one after another, and a case writes
# only files of its own name.
AT_ONCE = 4


def each_at_once(check_case, cases):
    """[(name, findings)] of check_case on each case (a tuple that begins with its name), AT_ONCE at
    a time, in the cases' order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=AT_ONCE) as pool:
        return list(zip([case[0] for case in cases], pool.map(check_case, cases)))


def check_shapes(tavlo, work, ways, shapes, page, read):
    """Writes each shape (name, body) as the sender's page `page(body)`, renders it every way and
    reports where a rendering reads otherwise than the sender's page, both read by `read`; the
    process's exit status."""
    def check_one(shape):
        name, body = shape
        source = os.path.join(work, name + ".html")
        with open(source, "w", encoding="utf-8") as f:
            f.write(page(body))
        pages, said = rendered_pages(tavlo, work, name, source, ways)
        return findings_of(read(page(body)), pages, said, read)

    return report(each_at_once(check_one, shapes))


def check(tavlo, work, name, source, sender_text, ways, lists_only):
    """A list of findings (empty when the shape reads alike in every way)."""
    project = in_items if lists_only else (lambda lines: lines)
    expected = project(list_structure.read_structure(sender_text))
    pages, said = rendered_pages(tavlo, work, name, source, ways)
    return findings_of(expected, pages, said, lambda text: project(list_structure.read_structure(text)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavlo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", action="append", default=[],
                        help="only the shapes of these names (a name of none: only the random pages)")
    parser.add_argument("--ways", default="html,xhtml,mime,received")
    parser.add_argument("--random", type=int, default=0,
                        help="also this many pages of random nested lists (html and xhtml)")
    parser.add_argument("--seed", type=int, default=72)
    parser.add_argument("--shard", default="0/1",
                        help="INDEX/COUNT: only every COUNT-th case, from the INDEX-th (0 the first)")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    shard, shards = (int(n) for n in args.shard.split("/"))
    os.makedirs(args.work, exist_ok=True)
    with open(os.path.join(args.work, "x.gif"), "wb") as f:
        f.write(PIXEL)
    ways = [w for w in args.ways.split(",") if w]

    cases = []
    for name, body in SHAPES:
        if args.only and name not in args.only:
            continue
        # Each shape as written in one line, and as mail programs write it: a line feed and an indent
        # between the tags (blank text the import must not take for content).
        for form, text in ((name, body), (name + ".spaced", SPACED.sub(">\n  <", body))):
            source = os.path.join(args.work, form + ".html")
            with open(source, "w", encoding="utf-8") as f:
                f.write(page_of(text))
            cases.append((form, source, page_of(text), False))
    lists = RandomLists(args.seed)
    for number in range(args.random):
        # Each page holds several random fragments: one import checks them all.
        form = "random-%d-%d" % (args.seed, number)
        text = page_of(lists.page(6))
        source = os.path.join(args.work, form + ".html")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        cases.append((form, source, text, False))
    for path in args.pages:
        with open(path, "rb") as f:
            data = f.read()
        # A page's bytes go to the reader as they are, which finds their encoding as a browser does.
        text = page_markup.html_of_message(data) if path.endswith(".eml") else data
        cases.append((path.strip("/").replace("/", "_").replace(".", "_"), path, text or "", True))

    def run_case(case):
        name, source, text, lists_only = case
        # A page or message given is read as it is (a page that loads its pictures from beside it is
        # no message a reader receives).
        case_ways = [w for w in ways if w != "received"] if lists_only else ways
        if name.startswith("random-"):
            case_ways = [w for w in case_ways if w in ("html", "xhtml")]
        return check(args.tavlo, args.work, name, source, text, case_ways, lists_only)

    # A shard of the cases: the shards of one table are separate tests that run side by side.
    return report(each_at_once(run_case, cases[shard::shards]))


if __name__ == "__main__":
    sys.exit(main())
