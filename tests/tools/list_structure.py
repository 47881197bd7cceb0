#!/usr/bin/env python3
"""The list structure of a page as a reader sees it, read as a browser reads it (browser_reading.py:
html5lib).

    list_structure.py --page FILE | --eml FILE

One line per list item and per run of text between two block boundaries, in the page's order:

    item  ol:decimal#1 > ul#2
    text  ol:decimal#1 > ul#2 | the words
    text  ol:decimal#1 +40px | the words


The path names every list item the line stands in, from the outermost: the mark a browser shows
for the item ("ol:" and its numbering style: decimal, lower-alpha, upper-alpha, lower-roman,
upper-roman; "ul:" and its bullet: disc, circle, square, or none) and the number a browser shows for
it (for a numbered item the start attribute, the li's value attribute and the count of items, counted
down in a reversed list; else the item's place in its list); a table cell adds "cell". The mark is
the item's own (its CSS list-style-type or list-style, else its type attribute), else its list's
(the same, the type of an ol read as a browser reads it), else the browser's default: decimal for an
ol, and by the lists around a ul, disc, circle, then square. A line feed of a pre
ends a run of text as a line break does. Text outside every
list and cell has an empty path. Text inside an item that stands further in than the item's own text
says how far, in whole pixels ("+40px"): the left margins and paddings of the blocks between the item
and the text (their style attributes and class rules; a description's and a quote's 40 pixels where
none is given), as a browser draws them. Item lines show empty items, which hold no text; a rule (hr)
and a picture (img) have a line of their own ("rule  PATH", "picture  PATH").

Used as a module (read_structure(text)) by list_shapes.py, which compares the sender's page with the
page the import of it renders. Exit 0 when read, 2 when the file cannot be read or holds no HTML part.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_reading  # noqa: E402
import page_markup  # noqa: E402

# Elements at whose start and end a run of text ends.
BLOCKS = {"p", "div", "br", "li", "td", "th", "tr", "table", "blockquote", "pre", "hr", "ul", "ol",
          "h1", "h2", "h3", "h4", "h5", "h6", "body", "dl", "dt", "dd", "center", "img", "caption"}
TYPE_ATTRIBUTE = {"1": "decimal", "a": "lower-alpha", "A": "upper-alpha", "i": "lower-roman",
                  "I": "upper-roman"}
BULLETS = ("disc", "circle", "square", "none")
NUMBERED_STYLES = {"decimal", "lower-alpha", "upper-alpha", "lower-roman", "upper-roman",
                   "lower-latin", "upper-latin"}
SAME_STYLE = {"lower-latin": "lower-alpha", "upper-latin": "upper-alpha"}
# Blocks whose left margin and padding move the lines they hold in (lists, items and cells begin a
# path entry of their own instead).
INDENTING = {"p", "div", "blockquote", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "dl", "dt", "dd", "center"}
# A browser's left margin for the blocks that have one.
DEFAULT_LEFT_MARGIN = {"dd": 40.0, "blockquote": 40.0}
PIXELS_PER_UNIT = {"px": 1.0, "in": 96.0, "pt": 96.0 / 72, "pc": 16.0, "cm": 96.0 / 2.54, "mm": 96.0 / 25.4,
                   "em": 16.0, "rem": 16.0}


def declarations(text):
    found = {}
    for piece in (text or "").split(";"):
        if ":" in piece:
            name, value = piece.split(":", 1)
            found[name.strip().lower()] = value.strip().lower()
    return found


def list_style(decls):
    """The list-style-type of a set of declarations (list-style-type, else a word of list-style)."""
    if "list-style-type" in decls:
        return decls["list-style-type"].split()[0] if decls["list-style-type"] else None
    for word in decls.get("list-style", "").split():
        if word in NUMBERED_STYLES or word in ("disc", "circle", "square", "none"):
            return word
    return None


def pixels(value):
    """A CSS length in pixels (an em counted as 16), None for anything else (a share, auto)."""
    m = re.match(r"^\s*(-?[0-9]*\.?[0-9]+)\s*([a-z]*)\s*(!important)?\s*$", value or "")
    if not m:
        return None
    unit = m.group(2) or "px"
    if unit not in PIXELS_PER_UNIT:
        return None
    return float(m.group(1)) * PIXELS_PER_UNIT[unit]


def left_side(decls, prop):
    """The left value of a property from its longhand, else from its shorthand (1 to 4 values)."""
    if prop + "-left" in decls:
        return decls[prop + "-left"]
    words = decls.get(prop, "").replace("!important", "").split()
    if not words:
        return None
    return words[{1: 0, 2: 1, 3: 1, 4: 3}.get(len(words), 3)]


class Reader(browser_reading.Handler):
    def __init__(self, reversed_counts=()):
        self.reversed_counts = list(reversed_counts)  # the items of each reversed ol, in page order
        self.lines = []
        self.path = []       # open lists, cells and items: dicts
        self.words = []
        self.hidden = 0
        self.class_rules = {}  # class name -> declarations
        self.style_open = False
        self.pre = 0           # open pre elements: a line feed there ends a line

    # -- style -------------------------------------------------------------------------------
    def read_style_sheet(self, text):
        for selector, body in re.findall(r"([^{}]+)\{([^}]*)\}", text):
            for one in selector.split(","):
                m = re.search(r"\.([A-Za-z0-9_-]+)\s*$", one.strip())
                if m:
                    self.class_rules.setdefault(m.group(1), {}).update(declarations(body))

    def own_style(self, attrs):
        """The list-style-type of the element's CSS, else of its type attribute (the letters of HTML
        as they are written, the bullets in any case), else None."""
        decls = {}
        for name in (attrs.get("class") or "").split():
            decls.update(self.class_rules.get(name, {}))
        decls.update(declarations(attrs.get("style")))
        style = list_style(decls)
        if style is not None:
            return style
        kind = (attrs.get("type") or "").strip()
        if kind in TYPE_ATTRIBUTE:
            return TYPE_ATTRIBUTE[kind]
        return kind.lower() if kind.lower() in BULLETS else None

    # -- lines -------------------------------------------------------------------------------
    def path_text(self):
        parts = []
        for entry in self.path:
            if entry["kind"] == "cell":
                parts.append("cell")
            elif entry["kind"] == "item":
                parts.append("%s#%d" % (entry["list"], entry["number"]))
        return " > ".join(parts)

    def indent_text(self):
        """" +Npx" for text that stands N pixels further in than its item's text, else empty."""
        indent = 0.0
        for entry in reversed(self.path):
            if entry["kind"] != "block":
                if entry["kind"] != "item":
                    return ""
                break
            indent += entry["indent"]
        else:
            return ""
        indent = round(indent)
        return " +%dpx" % indent if indent > 0 else ""

    def block_indent(self, tag, attrs):
        """How far the block moves its lines in: its left margin and padding, in pixels."""
        decls = {}
        for name in (attrs.get("class") or "").split():
            decls.update(self.class_rules.get(name, {}))
        decls.update(declarations(attrs.get("style")))
        margin = left_side(decls, "margin")
        margin = DEFAULT_LEFT_MARGIN.get(tag, 0.0) if margin is None else (pixels(margin) or 0.0)
        padding = pixels(left_side(decls, "padding")) or 0.0
        return margin + padding

    def flush(self):
        text = " ".join("".join(self.words).replace("\xa0", " ").split())
        self.words = []
        if text:
            self.lines.append("text  %s%s | %s" % (self.path_text(), self.indent_text(), text))

    def innermost(self, kind):
        for entry in reversed(self.path):
            if entry["kind"] == kind:
                return entry
        return None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in BLOCKS:
            self.flush()
        if tag in ("script", "style", "title"):
            self.hidden += 1
            self.style_open = tag == "style"
        if tag == "pre":
            self.pre += 1
        if tag in ("ul", "ol"):
            style = self.own_style(attrs)
            if style is None:
                depth = sum(1 for entry in self.path if entry["kind"] == "list")
                style = "decimal" if tag == "ol" else ("disc", "circle", "square")[min(depth, 2)]
            reversed_ = tag == "ol" and "reversed" in attrs
            try:
                start = int(attrs["start"]) if "start" in attrs else None
            except ValueError:
                start = None
            if start is None:
                # A reversed list without a start counts down from the number of its items.
                start = self.reversed_counts.pop(0) if reversed_ and self.reversed_counts else 1
            self.path.append({"kind": "list", "tag": tag, "style": style, "next": start, "count": 0,
                              "step": -1 if reversed_ else 1})
        elif tag == "li":
            lst = self.innermost("list")
            if lst is None:
                return
            style = self.own_style(attrs) or lst["style"]
            numbered = style in NUMBERED_STYLES
            lst["count"] += 1
            if "value" in attrs:
                try:
                    lst["next"] = int(attrs["value"])
                except ValueError:
                    pass
            if numbered:
                name = "ol:%s" % SAME_STYLE.get(style, style)
                number = lst["next"]
            else:
                name = "ul:%s" % style
                number = lst["count"]
            lst["next"] += lst["step"]
            self.path.append({"kind": "item", "list": name, "number": number})
            self.lines.append("item  %s" % self.path_text())
        elif tag in ("td", "th"):
            self.path.append({"kind": "cell"})
        elif tag in INDENTING:
            self.path.append({"kind": "block", "tag": tag, "indent": self.block_indent(tag, attrs)})

    def handle_startendtag(self, tag, attrs):
        if tag in BLOCKS:
            self.flush()
        if tag in ("hr", "img"):
            self.lines.append("%s  %s" % ("rule" if tag == "hr" else "picture", self.path_text()))

    def close(self, kinds):
        """Ends the innermost open entry of the kinds and whatever stands inside it."""
        for at in range(len(self.path) - 1, -1, -1):
            if self.path[at]["kind"] in kinds:
                del self.path[at:]
                return

    def handle_endtag(self, tag):
        if tag in BLOCKS:
            self.flush()
        if tag in ("script", "style", "title") and self.hidden > 0:
            self.hidden -= 1
            self.style_open = False
        if tag == "pre" and self.pre > 0:
            self.pre -= 1
        if tag in ("ul", "ol"):
            self.close(("list",))
        elif tag == "li":
            self.close(("item",))
        elif tag in ("td", "th"):
            self.close(("cell",))
        elif tag in INDENTING:
            # The block's own entry, if nothing that ends outside it was closed first.
            for at in range(len(self.path) - 1, -1, -1):
                if self.path[at]["kind"] != "block":
                    break
                if self.path[at]["tag"] == tag:
                    del self.path[at:]
                    break

    def handle_data(self, data):
        if self.hidden:
            if self.style_open:
                self.read_style_sheet(data)
            return
        lines = data.split("\n") if self.pre else [data]
        for i, line in enumerate(lines):
            if i > 0:
                self.flush()
            self.words.append(line)


def reversed_counts(text):
    """The number of items of each reversed ol without a start, in the page's order."""
    document = browser_reading.html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)
    return [sum(1 for child in element if child.tag == "li") for element in document.iter("ol")
            if element.get("reversed") is not None and element.get("start") is None]


def read_structure(text):
    reader = Reader(reversed_counts(text))
    browser_reading.feed(reader, text)
    reader.flush()
    return reader.lines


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
    text = data.decode("utf-8", "replace") if sys.argv[1] == "--page" else page_markup.html_of_message(data)
    if text is None:
        print("no text/html part", file=sys.stderr)
        return 2
    for line in read_structure(text):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
