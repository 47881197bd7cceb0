#!/usr/bin/env python3
"""Received HTML keeps the sender's lists and in-page links through the import and the writers: each
shape of the table is imported with `tavlo import`, the .CD rendered with `tavlo html`, `tavlo html
--xhtml`, `tavlo html` with "ConsolidatePABIDS=Yes" and `tavlo mime` (and `tavlo route`, given the
settings file), and every page is read as a browser reads it
(browser_reading.py: html5lib), as the sender's HTML is.

    list_writer_shapes.py --tavlo TAVLO --work DIR [--ini ROUTE_INI] [SHAPE...]

Quotes: every word stands at the left indentation of its depth of quotes (a definition's description
counts as one), a deeper depth further in.
Lists: every word of the page stands with the list items around it, outermost first, each as its
list (the lists numbered in page order), the list's kind and the item's number (an ol's items counted
from its start, a ul's items counted too): "b ol1#1/ol2#1" is the word b in the first item of the second
list, which stands in the first item of the first list. The rendered page must give every word of the
sender's the same items, lists and numbers. Links: every href of the page must be a fragment that
names an anchor of the page (as a browser finds it: the fragment itself, else percent-decoded as
UTF-8), and every link of the sender's stays one (the add-in's link pass, given its settings, makes
no file of a link within the page); the items hold the line breaks the sender's hold, no more.
Addresses: the page's links go where the sender's go, as a browser reads them. Every page must be
valid UTF-8.

Exit 0 when every check holds; 1 with one line per check that failed; 2 on a wrong command line.
"""
import argparse
import os
import re
import subprocess
import sys
import urllib.parse
import xml.parsers.expat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_reading  # noqa: E402  (runs this script under the system's Python when it has html5lib)
import html5lib  # noqa: E402
import list_shapes  # noqa: E402
from page_markup import html_of_message  # noqa: E402

# name: (the sender's body, what it holds: "lists", "quotes", "links" or "addresses")
SHAPES = {
    # A list whose last item holds a nested list: the paragraph after it stands outside both.
    "nested_numbered_then_paragraph": ("<ol><li>a<ol><li>b</li></ol></li></ol><p>text</p>", "lists"),
    # (Bullets in bullets ended together before too: it stands here as a guard.)
    "nested_bullets_then_paragraph": ("<ul><li>a<ul><li>b</li></ul></li></ul><p>text</p>", "lists"),
    # Of other kinds: the paragraph and the second list stand outside the first.
    "mixed_nested_then_paragraph_and_list": (
        "<ul><li>a<ol><li>b</li></ol></li></ul><p>text</p><ul><li>c</li></ul>", "lists"),
    "numbered_in_bullets_then_numbered": (
        "<ul><li>a<ol><li>b</li><li>c</li></ol></li></ul><p>text</p><ol><li>d</li></ol>", "lists"),
    "nested_in_a_quote_then_paragraph": (
        "<blockquote><ol><li>a<ol><li>b</li></ol></li></ol><p>text</p></blockquote><p>after</p>", "lists"),
    "nested_then_division_and_list": (
        "<ol><li>a<ol><li>b</li></ol></li></ol><div>text</div><ol><li>c</li></ol>", "lists"),
    # Two numbered lists side by side are two lists, each numbered from 1.
    "two_numbered_lists": ("<ol><li>a</li><li>b</li></ol><ol><li>c</li></ol>", "lists"),
    "three_numbered_lists": ("<ol><li>a</li></ol><ol><li>b</li><li>c</li></ol><ol><li>d</li></ol><p>end</p>",
                             "lists"),
    "numbered_lists_after_text": ("<p>one</p><ol><li>a</li><li>b</li></ol><ol><li>c</li><li>d</li></ol>", "lists"),
    # Lists side by side of other number or bullet types are lists of their own too.
    "numbered_then_roman": ("<ol><li>a</li></ol><ol type=i><li>b</li></ol>", "lists"),
    "numbered_then_letters": ("<ol><li>a</li><li>b</li></ol><ol type=a><li>c</li><li>d</li></ol><p>end</p>", "lists"),
    "bullets_then_squares": ("<ul><li>a</li></ul><ul style=\"list-style-type:square\"><li>b</li></ul>", "lists"),
    "roman_then_numbered_in_a_cell": (
        "<table><tr><td><ol type=i><li>a</li></ol><ol><li>b</li></ol></td></tr></table>", "lists"),
    # Lists in a positioned division (a layer) end where the sender ends them too, and what follows
    # the layer stands in no list.
    "lists_in_a_layer": (
        "<div style=\"position:absolute;left:10px;top:10px;width:200px\"><ul><li>a</li><li>b</li></ul>"
        "<p>after</p><ol><li>c</li><li>d</li></ol>text</div><p>out</p>", "lists"),
    # A side bar as a documentation page has it: a title, a list, then sections each of a title and
    # a list, in a fixed division.
    "side_bar_layer": (
        "<div style=\"position:fixed;top:0;left:0;width:220px\"><a href=\"#top\">Title</a>"
        "<ul><li>one</li><li>two</li></ul><div><a href=\"#s\">Section</a><ul><li>three</li></ul></div>"
        "<div><a href=\"#t\">Other</a><ul><li>four</li><li>five</li></ul></div></div>"
        "<p><a name=\"top\">Body</a> <a name=\"s\">text</a> <a name=\"t\">here</a></p>", "lists"),
    "list_in_an_item_layer": (
        "<ul><li>a<div style=\"position:absolute;left:10px;top:10px;width:200px\"><ol><li>b</li></ol>c</div></li>"
        "<li>d</li></ul><p>out</p>", "lists"),
    # One list stays one list (a guard).
    "one_numbered_list": ("<p>top</p><ol><li>a</li><li>b</li><li>c</li></ol><p>end</p>", "lists"),
    # Quotes in quotes: each stands further in than the one around it, and what follows an inner
    # quote in the outer one stands where the outer one's text does.
    "quote_in_a_quote": (
        "<p>top</p><blockquote>outer<blockquote>inner</blockquote>after</blockquote><p>out</p>", "quotes"),
    "quote_paragraphs_in_a_quote": (
        "<p>top</p><blockquote><p>one</p><blockquote><p>two</p><blockquote><p>three</p></blockquote>"
        "<p>back</p></blockquote><p>again</p></blockquote><p>out</p>", "quotes"),
    # Quotes that set their own margins (as a widely used web mail quotes replies): an inner one's
    # margin adds to the outer one's, as in a browser.
    "quotes_with_own_margins": (
        "<p>top</p><blockquote style=\"margin-left:10px\">one<blockquote style=\"margin-left:10px\">two"
        "</blockquote>back</blockquote><p>out</p>", "quotes"),
    "quotes_with_borders_and_padding": (
        "<p>top</p><blockquote style=\"margin:0 0 0 .8ex;border-left:1px solid #ccc;padding-left:1ex\">one"
        "<blockquote style=\"margin:0 0 0 .8ex;border-left:1px solid #ccc;padding-left:1ex\">two</blockquote>"
        "</blockquote><p>out</p>", "quotes"),
    # A definition list: a description stands in as a quote does (a depth of its own).
    "definition_list": ("<p>top</p><dl><dt>term</dt><dd>description</dd><dt>next</dt></dl><p>out</p>", "quotes"),
    # A table of contents: links to the message's own anchors, one of them beyond ASCII.
    "own_anchors": (
        '<p><a href="#plain">Plain</a> <a href="#caf\u00e9">Caf\u00e9</a> <a href="#two words">Two</a></p>'
        '<p>x</p><p><a name="plain">here</a></p><p><a name="caf\u00e9">there</a></p>'
        '<p><a name="two words">both</a></p>', "links"),
    # Addresses beyond ASCII: the page keeps the address the sender wrote, and stays valid UTF-8.
    "addresses_beyond_ascii": (
        '<p><a href="http://example.com/caf\u00e9?q=\u00fc">one</a> <a href="http://example.com/\u03b1">two</a></p>',
        "addresses"),
}

# html, html --xhtml, mime, and html with the definitions that render alike merged ("ConsolidatePABIDS=").
WAYS = ("html", "xhtml", "mime", "merged")


def document_of(text):
    return html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)


def list_words(text):
    """(word, items) for every word of the page's body, items as the module text says."""
    root = document_of(text)
    body = root.find("body")
    words = []
    lists = [0]

    def walk(element, items):
        if element.tag in ("script", "style", "head", "title"):
            return
        if element.text:
            words.extend((w, "/".join(items)) for w in element.text.split())
        if element.tag in ("ol", "ul"):
            lists[0] += 1
            name = "%s%d" % (element.tag, lists[0])
            number = int(element.get("start", "1") or "1") if element.tag == "ol" else 1
            for child in element:
                if child.tag == "li":
                    if child.get("value"):
                        number = int(child.get("value"))
                    walk(child, items + ["%s#%d" % (name, number)])
                    number += 1
                else:
                    walk(child, items)
                if child.tail:
                    words.extend((w, "/".join(items)) for w in child.tail.split())
            return
        for child in element:
            walk(child, items)
            if child.tail:
                words.extend((w, "/".join(items)) for w in child.tail.split())

    if body is not None:
        walk(body, [])
    return words


def renumbered(words):
    """The lists named by the order the words meet them, so that lists without words do not count."""
    names = {}
    out = []
    for word, items in words:
        parts = []
        for item in items.split("/") if items else []:
            name, number = item.split("#")
            kind = name[:2]
            if name not in names:
                names[name] = "%s%d" % (kind, len(names) + 1)
            parts.append("%s#%s" % (names[name], number))
        out.append((word, "/".join(parts)))
    return out


BLOCKS = {"div", "p", "table", "ol", "ul", "blockquote", "pre", "h1", "h2", "h3", "h4", "h5", "h6"}


def item_breaks(text):
    """The line breaks that stand in list items' own text (not in a block inside an item): a list
    side by side with another gets none of the other's."""
    count = 0

    def walk(element, in_item):
        nonlocal count
        if element.tag == "br" and in_item:
            count += 1
        for child in element:
            walk(child, element.tag == "li" or (in_item and element.tag not in BLOCKS))

    walk(document_of(text), False)
    return count


MARGIN = re.compile(r"margin-left:\s*(-?[\d.]+)(in|px|pt)")
UNITS = {"in": 1.0, "px": 1 / 96.0, "pt": 1 / 72.0}


def quote_words(text, sender):
    """(word, level) for every word of the page's body: in the sender's page the quotes it stands
    in; in a rendered page its left indentation (the margin-left of every element around it, from
    the style sheet's class rules and the style attributes, in inches)."""
    root = document_of(text)
    rules = {}
    for style in root.iter("style"):
        for name, declarations in re.findall(r"\.([\w-]+)\s*\{([^}]*)\}", style.text or ""):
            rules[name] = declarations

    def margin(element):
        total = 0.0
        texts = [rules.get(c, "") for c in (element.get("class") or "").split()] + [element.get("style") or ""]
        for declarations in texts:
            found = MARGIN.findall(declarations)
            if found:
                total += float(found[-1][0]) * UNITS[found[-1][1]]
        return total

    words = []

    def walk(element, level):
        if element.tag in ("script", "style", "head", "title"):
            return
        level += (1 if element.tag in ("blockquote", "dd") else 0) if sender else margin(element)
        if element.text:
            words.extend((w, level) for w in element.text.split())
        for child in element:
            walk(child, level)
            if child.tail:
                words.extend((w, level) for w in child.tail.split())

    body = root.find("body")
    if body is not None:
        walk(body, 0)
    return words


def quote_faults(sender, page):
    """The page must indent the words as the sender nests them: the words of one depth of quotes at
    one indentation, a deeper one further in."""
    expected = quote_words(sender, True)
    got = quote_words(page, False)
    if [w for w, _ in expected] != [w for w, _ in got]:
        return ["other words: %s, the sender's %s" % ([w for w, _ in got], [w for w, _ in expected])]
    indents = {}
    for (word, depth), (_, indent) in zip(expected, got):
        indents.setdefault(depth, set()).add(round(indent, 3))
    faults = []
    for depth, found in sorted(indents.items()):
        if len(found) != 1:
            faults.append("the words in %d quotes stand at %s" % (depth, sorted(found)))
    levels = [min(found) for _, found in sorted(indents.items())]
    if any(b <= a for a, b in zip(levels, levels[1:])):
        faults.append("deeper quotes do not stand further in: %s" %
                      ", ".join("%d quotes at %s" % (d, sorted(f)) for d, f in sorted(indents.items())))
    return faults


def link_faults(text):
    root = document_of(text)
    names = set()
    for element in root.iter():
        for attribute in ("name", "id"):
            if element.tag == "a" or attribute == "id":
                value = element.get(attribute)
                if value is not None:
                    names.add(value)
    faults = []
    for element in root.iter("a"):
        href = element.get("href")
        if href is None:
            continue
        if not href.startswith("#"):
            faults.append("link %r is no fragment of the page" % href)
            continue
        fragment = href[1:]
        if fragment not in names and urllib.parse.unquote(fragment, errors="strict") not in names:
            faults.append("link %r names no anchor of the page (anchors: %s)" % (href, sorted(names)))
    return faults


def hrefs(text):
    return [a.get("href") for a in document_of(text).iter("a") if a.get("href") is not None]


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr.decode("utf-8", "replace")))


def rendered(tavlo, work, name, way, ini):
    cd = os.path.join(work, name + ".cd")
    if way == "html":
        out = os.path.join(work, name + ".html")
        run([tavlo, "html", cd, "-o", out])
    elif way == "xhtml":
        out = os.path.join(work, name + ".xhtml.html")
        run([tavlo, "html", cd, "--xhtml", "-o", out])
    elif way == "merged":
        out = os.path.join(work, name + ".merged.html")
        run([tavlo, "html", cd, "--options", "ConsolidatePABIDS=Yes", "-o", out])
    elif way == "mime":
        out = os.path.join(work, name + ".eml")
        run([tavlo, "mime", cd, "-o", out])
    else:
        # A folder a shape: the shapes are routed at once.
        folder = os.path.join(work, "route", name)
        run([tavlo, "route", cd, "-o", folder, "--ini", ini, "--to", "reader@example.com"])
        out = os.path.join(folder, name + ".eml")
    with open(out, "rb") as f:
        data = f.read()
    if way == "xhtml":
        # An XHTML page is XML first: expat (which reads no DTD) must read it.
        try:
            xml.parsers.expat.ParserCreate().Parse(data, True)
        except xml.parsers.expat.ExpatError as error:
            raise RuntimeError("%s is not well-formed XML: %s" % (out, error))
    if way in ("html", "xhtml", "merged"):
        return data.decode("utf-8")  # strict: a page that is not UTF-8 fails here
    message = html_of_message(data)
    if message is None:
        raise RuntimeError("%s: no text/html part" % out)
    return message


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavlo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--ini")
    parser.add_argument("shapes", nargs="*")
    args = parser.parse_args()
    chosen = args.shapes or list(SHAPES)
    unknown = [s for s in chosen if s not in SHAPES]
    if unknown:
        print("unknown shapes: %s" % ", ".join(unknown), file=sys.stderr)
        return 2
    os.makedirs(args.work, exist_ok=True)

    def check(shape):
        """(checks, failures) of one shape."""
        name, = shape
        body, kind = SHAPES[name]
        sender = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>%s</body></html>" % body
        source = os.path.join(args.work, name + ".in.html")
        with open(source, "w", encoding="utf-8") as f:
            f.write(sender)
        try:
            run([args.tavlo, "import", source, "-o", os.path.join(args.work, name + ".cd")])
        except RuntimeError as e:
            return 0, ["%s: %s" % (name, e)]
        failures = []
        checks = 0
        expected = renumbered(list_words(sender))
        ways = WAYS + (("route",) if args.ini else ())
        for way in ways:
            checks += 1
            try:
                page = rendered(args.tavlo, args.work, name, way, args.ini)
            except (RuntimeError, UnicodeDecodeError) as e:
                failures.append("%s (%s): %s" % (name, way, e))
                continue
            if kind == "lists":
                got = renumbered(list_words(page))
                if got != expected:
                    failures.append("%s (%s): the words stand in other items\n  sender:   %s\n  rendered: %s" %
                                    (name, way, expected, got))
                if item_breaks(page) != item_breaks(sender):
                    failures.append("%s (%s): %d line breaks in items, the sender's %d" %
                                    (name, way, item_breaks(page), item_breaks(sender)))
            elif kind == "quotes":
                failures.extend("%s (%s): %s" % (name, way, fault) for fault in quote_faults(sender, page))
            elif kind == "links":
                failures.extend("%s (%s): %s" % (name, way, fault) for fault in link_faults(page))
                if len(hrefs(page)) != len(hrefs(sender)):
                    failures.append("%s (%s): %d links, the sender's %d" %
                                    (name, way, len(hrefs(page)), len(hrefs(sender))))
            else:
                got = hrefs(page)
                if got != hrefs(sender):
                    failures.append("%s (%s): other addresses\n  sender:   %s\n  rendered: %s" %
                                    (name, way, hrefs(sender), got))
        return checks, failures

    # The shapes run a few at a time (each writes files of its own name), reported in the table's order.
    failures = []
    checks = 0
    for _, (shape_checks, shape_failures) in list_shapes.each_at_once(check, [(name,) for name in chosen]):
        checks += shape_checks
        failures.extend(shape_failures)
    for failure in failures:
        print(failure)
    failed = len({f.split(":")[0] for f in failures})
    print("shapes: %d checks, %d failed" % (checks, failed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
