#!/usr/bin/env python3
"""Compares two HTML files as a reader sees them, and says where they differ.

    htmlkeeps.py [--tables] [--links] FIRST SECOND    exit 0: the same reading; 1: they differ; 2: bad call
    htmlkeeps.py --dump [--tables] [--links] FILE     prints the reading of one file

Both files are read by Python's own html.parser, the body only, with every run of blanks (non-breaking
spaces included) collapsed to one. A file's reading is:

- its text, block by block;
- its paragraphs: each non-empty stretch of text between block boundaries (div, p, li, h1-h6 and the
  other blocks, and br), with its alignment;
- its runs: the text cut where the effects change (bold, italic, underline, strikethrough, super- or
  subscript, colour, point size, face), equal neighbours merged; blanks carry no effect;
- its list items: depth, ordered or not, list-style-type, and their own text;
- with --tables, its tables in the order they open: the rows, each cell with its text (without the
  tables nested in it), column span and row span, and the number of columns the spans make;
- with --links, its links: href and text.

Effects and alignment come from the elements (b, i, u, s, sup, font, center, h1-h6, ...), their
presentational attributes (align, color, face, size, type, text), the rules of the page's style
elements that name an element, a class or both, and inline styles, in that order of strength. Black
is the default colour. Each difference found is printed (the first few of each kind, with the items
around them).
"""
import argparse
import difflib
import re
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "basefont", "br", "col", "embed", "frame", "hr", "img", "input", "isindex", "keygen",
        "link", "meta", "param", "source", "track", "wbr"}
HEADINGS = {"h1", "h2", "h3", "h4", "h5", "h6"}
PARAGRAPHS = {"div", "p", "li"} | HEADINGS
# Elements that start and end a line of text where they stand.
BOUNDARIES = PARAGRAPHS | {"br", "hr", "ul", "ol", "dl", "dt", "dd", "dir", "menu", "table", "caption", "tr", "td",
                           "th", "thead", "tbody", "tfoot", "blockquote", "pre", "center", "address", "form",
                           "body", "fieldset", "legend", "noscript", "iframe", "object", "textarea", "select"}
# A start tag of these closes an open p.
CLOSES_P = {"address", "blockquote", "center", "dir", "div", "dl", "fieldset", "form", "h1", "h2", "h3", "h4", "h5",
            "h6", "hr", "menu", "ol", "p", "pre", "table", "ul", "li", "dd", "dt"}
# An open p is not closed across these.
P_SCOPE = {"table", "td", "th", "caption", "button", "object", "html"}
HEAD_ONLY = {"html", "head", "title", "meta", "link", "style", "script", "base", "noscript"}
SKIPPED = {"script", "style", "title", "textarea", "select"}
BLOCK_ALIGN = {"div", "p", "li", "td", "th", "tr", "caption", "center", "blockquote", "body", "dd", "dt", "pre",
               "ul", "ol", "dl", "form", "address"} | HEADINGS

HEADING_POINTS = {"h1": 24.0, "h2": 18.0, "h3": 14.0, "h4": 12.0, "h5": 10.0, "h6": 8.0}
FONT_SIZE_POINTS = {1: 8.0, 2: 10.0, 3: 12.0, 4: 14.0, 5: 18.0, 6: 24.0, 7: 36.0}
SIZE_KEYWORDS = {"xx-small": 7.0, "x-small": 7.5, "small": 10.0, "medium": 12.0, "large": 13.5, "x-large": 18.0,
                 "xx-large": 24.0}
DEFAULT_POINTS = 12.0

COLOR_NAMES = {
    "black": "#000000", "silver": "#c0c0c0", "gray": "#808080", "grey": "#808080", "white": "#ffffff",
    "maroon": "#800000", "red": "#ff0000", "purple": "#800080", "fuchsia": "#ff00ff", "magenta": "#ff00ff",
    "green": "#008000", "lime": "#00ff00", "olive": "#808000", "yellow": "#ffff00", "navy": "#000080",
    "blue": "#0000ff", "teal": "#008080", "aqua": "#00ffff", "cyan": "#00ffff", "orange": "#ffa500",
    "darkred": "#8b0000", "darkblue": "#00008b", "darkgreen": "#006400", "darkgray": "#a9a9a9",
    "darkgrey": "#a9a9a9", "lightgray": "#d3d3d3", "lightgrey": "#d3d3d3", "brown": "#a52a2a", "pink": "#ffc0cb",
}
LIST_TYPES = {"disc", "circle", "square", "decimal", "decimal-leading-zero", "lower-roman", "upper-roman",
              "lower-alpha", "upper-alpha", "lower-latin", "upper-latin", "lower-greek", "armenian", "georgian",
              "none"}
OL_TYPE_ATTR = {"1": "decimal", "a": "lower-alpha", "A": "upper-alpha", "i": "lower-roman", "I": "upper-roman"}
BLANKS = " \t\n\r\f\v\u00a0"

EFFECT_NAMES = ("bold", "italic", "underline", "strike", "position", "color", "size", "face")


# ---- CSS --------------------------------------------------------------------------------------------

def split_outside_quotes(text, separator):
    """Splits at each separator that stands outside quotes and parentheses."""
    parts, current, quote, depth = [], [], None, 0
    for c in text:
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "(":
            depth += 1
        elif c == ")" and depth:
            depth -= 1
        elif c == separator and depth == 0:
            parts.append("".join(current))
            current = []
            continue
        current.append(c)
    parts.append("".join(current))
    return parts


def parse_declarations(text):
    declarations = {}
    for part in split_outside_quotes(text, ";"):
        name, colon, value = part.partition(":")
        if colon and name.strip():
            value = re.sub(r"\s*!\s*important\s*$", "", value.strip(), flags=re.I)
            declarations[name.strip().lower()] = value
    return declarations


SIMPLE_SELECTOR = re.compile(r"^([a-zA-Z][a-zA-Z0-9]*)?(?:\.([-_a-zA-Z0-9]+))?$")


def parse_sheet(text):
    """The rules of a style sheet that name an element, a class or both: (element, class, declarations)."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S).replace("<!--", "").replace("-->", "")
    rules = []
    for selectors, body in re.findall(r"([^{}]*)\{([^{}]*)\}", text):
        declarations = parse_declarations(body)
        for selector in selectors.split(","):
            selector = re.sub(r":link$", "", selector.strip())
            m = SIMPLE_SELECTOR.match(selector)
            if selector and m:
                rules.append(((m.group(1) or "").lower(), m.group(2) or "", declarations))
    return rules


class SheetCollector(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.in_style = False
        self.texts = []

    def handle_starttag(self, tag, attrs):
        if tag == "style":
            self.in_style = True

    def handle_endtag(self, tag):
        if tag == "style":
            self.in_style = False

    def handle_data(self, data):
        if self.in_style:
            self.texts.append(data)


# ---- Values -----------------------------------------------------------------------------------------

def normal_color(value):
    value = (value or "").strip().lower()
    if not value:
        return None
    value = COLOR_NAMES.get(value, value)
    m = re.match(r"^#?([0-9a-f]{6})$", value)
    if m:
        value = "#" + m.group(1)
    elif re.match(r"^#[0-9a-f]{3}$", value):
        value = "#" + "".join(c * 2 for c in value[1:])
    else:
        m = re.match(r"^rgb\(\s*([\d.]+%?)\s*,\s*([\d.]+%?)\s*,\s*([\d.]+%?)\s*\)$", value)
        if m:
            channels = []
            for c in m.groups():
                n = float(c[:-1]) * 255 / 100 if c.endswith("%") else float(c)
                channels.append(max(0, min(255, int(round(n)))))
            value = "#%02x%02x%02x" % tuple(channels)
    return None if value == "#000000" else value


def normal_face(value):
    first = split_outside_quotes(value or "", ",")[0].strip().strip("'\"").strip()
    return " ".join(first.lower().split()) or None


def css_points(value, parent):
    """A CSS font-size in points, or None when it cannot be read."""
    value = value.strip().lower()
    base = parent if parent is not None else DEFAULT_POINTS
    if value in SIZE_KEYWORDS:
        return SIZE_KEYWORDS[value]
    if value == "larger":
        return base * 1.2
    if value == "smaller":
        return base / 1.2
    m = re.match(r"^([\d.]+)\s*(pt|px|em|ex|%|in|cm|mm|pc)?$", value)
    if not m:
        return None
    n = float(m.group(1))
    unit = m.group(2) or "px"
    factor = {"pt": 1.0, "px": 0.75, "em": base, "ex": base / 2, "%": base / 100, "in": 72.0, "cm": 72 / 2.54,
              "mm": 72 / 25.4, "pc": 12.0}[unit]
    return n * factor


def font_attr_points(value, parent):
    value = value.strip()
    m = re.match(r"^([+-]?)(\d+)$", value)
    if not m:
        return None
    n = int(m.group(2))
    if m.group(1) == "+":
        n = 3 + n
    elif m.group(1) == "-":
        n = 3 - n
    return FONT_SIZE_POINTS[max(1, min(7, n))]


def normal_align(value):
    value = (value or "").strip().lower()
    return {"middle": "center", "centre": "center", "start": "left", "end": "right"}.get(value, value) or None


def list_type_of(value):
    for token in (value or "").lower().split():
        if token in LIST_TYPES:
            return token
    return None


# ---- Reading ----------------------------------------------------------------------------------------

class Element:
    def __init__(self, tag, style, parent_style):
        self.tag = tag
        self.style = style
        self.parent_style = parent_style
        self.text = []        # list items and links: their own text
        self.cell = None      # td, th: the cell record


class Reader(HTMLParser):
    def __init__(self, rules):
        super().__init__(convert_charrefs=True)
        self.rules = rules
        self.stack = []
        self.base = {"bold": False, "italic": False, "underline": False, "strike": False, "position": None,
                     "color": None, "size": None, "face": None, "align": "left", "list": None}
        self.in_body = False
        self.body_done = False
        self.skip = 0
        self.segment = []     # (character, effects) of the line being read
        self.segment_align = None
        self.paragraphs = []  # (text, alignment)
        self.lines = []       # per paragraph: its (character, effects)
        self.items = []       # (depth, ordered, type, text)
        self.tables = []      # {"rows": [[cell, ...], ...]}, in the order they open
        self.open_tables = []
        self.links = []       # (href, text)

    # -- styles --
    def matched_declarations(self, tag, attrs):
        classes = (attrs.get("class") or "").split()
        found = {}
        for element, cls, declarations in self.rules:
            if element and element != tag:
                continue
            if cls and cls not in classes:
                continue
            if not element and not cls:
                continue
            found.update(declarations)
        inline = attrs.get("style")
        if inline:
            found.update(parse_declarations(inline))
        return found

    def compute(self, tag, attrs, parent):
        s = dict(parent)
        # Elements and presentational attributes.
        if tag in ("b", "strong") or tag in HEADINGS or tag == "th":
            s["bold"] = True
        if tag in ("i", "em", "cite", "var", "dfn", "address"):
            s["italic"] = True
        if tag in ("u", "ins"):
            s["underline"] = True
        if tag in ("s", "strike", "del"):
            s["strike"] = True
        if tag == "sup":
            s["position"] = "super"
        if tag == "sub":
            s["position"] = "sub"
        if tag in HEADINGS:
            s["size"] = HEADING_POINTS[tag]
        # A browser centres a header cell and a caption where no style says otherwise.
        if tag in ("center", "th", "caption"):
            s["align"] = "center"
        if tag == "table":
            s["align"] = "left"
        if tag in ("font", "basefont"):
            if "color" in attrs:
                s["color"] = normal_color(attrs["color"])
            if attrs.get("face"):
                s["face"] = normal_face(attrs["face"])
            if attrs.get("size"):
                points = font_attr_points(attrs["size"], parent["size"])
                if points is not None:
                    s["size"] = points
        if tag == "body" and attrs.get("text"):
            s["color"] = normal_color(attrs["text"])
        if tag in BLOCK_ALIGN and attrs.get("align"):
            s["align"] = normal_align(attrs["align"])
        if tag in ("ul", "ol", "li") and attrs.get("type"):
            t = attrs["type"]
            s["list"] = OL_TYPE_ATTR.get(t) if t in OL_TYPE_ATTR else list_type_of(t)
        if tag in ("ul", "ol"):
            s["list_kind"] = tag
        # Style rules, then the inline style.
        d = self.matched_declarations(tag, attrs)
        weight = d.get("font-weight", "").strip().lower()
        if weight in ("bold", "bolder") or (weight.isdigit() and int(weight) >= 600):
            s["bold"] = True
        elif weight in ("normal", "lighter") or (weight.isdigit() and int(weight) < 600):
            s["bold"] = False
        italic = d.get("font-style", "").strip().lower()
        if italic in ("italic", "oblique"):
            s["italic"] = True
        elif italic == "normal":
            s["italic"] = False
        decoration = d.get("text-decoration", "").lower()
        if "underline" in decoration:
            s["underline"] = True
        if "line-through" in decoration:
            s["strike"] = True
        position = d.get("vertical-align", "").strip().lower()
        if position in ("super", "sub"):
            s["position"] = position
        elif position == "baseline":
            s["position"] = None
        if "font" in d:
            self.apply_font_shorthand(d["font"], s, parent)
        if "color" in d:
            s["color"] = normal_color(d["color"])
        if "font-size" in d:
            points = css_points(d["font-size"], parent["size"])
            if points is not None:
                s["size"] = points
        if "font-family" in d:
            s["face"] = normal_face(d["font-family"])
        if "text-align" in d and tag in BLOCK_ALIGN:
            s["align"] = normal_align(d["text-align"])
        for name in ("list-style", "list-style-type"):
            if name in d and list_type_of(d[name]):
                s["list"] = list_type_of(d[name])
        return s

    @staticmethod
    def apply_font_shorthand(value, s, parent):
        tokens = split_outside_quotes(value.strip(), " ")
        tokens = [t for t in tokens if t]
        for i, token in enumerate(tokens):
            low = token.lower()
            if low in ("bold", "bolder") or (low.isdigit() and int(low) >= 600):
                s["bold"] = True
            elif low in ("italic", "oblique"):
                s["italic"] = True
            else:
                size = low.split("/")[0]
                points = css_points(size, parent["size"])
                if points is not None and (size in SIZE_KEYWORDS or re.match(r"^[\d.]+\D+$", size)):
                    s["size"] = points
                    s["face"] = normal_face(" ".join(tokens[i + 1:]))
                    return

    # -- the element stack --
    def top_style(self):
        return self.stack[-1].style if self.stack else self.base

    def find_open(self, tags, stop=()):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i].tag in tags:
                return i
            if self.stack[i].tag in stop:
                return -1
        return -1

    def pop_to(self, index):
        while len(self.stack) > index:
            self.end_element(self.stack.pop())

    def implied_closes(self, tag):
        if tag in CLOSES_P:
            i = self.find_open({"p"}, P_SCOPE)
            if i >= 0:
                self.pop_to(i)
        if tag == "li":
            i = self.find_open({"li"}, {"ul", "ol", "dir", "menu", "table"})
            if i >= 0:
                self.pop_to(i)
        elif tag in ("dt", "dd"):
            i = self.find_open({"dt", "dd"}, {"dl", "table"})
            if i >= 0:
                self.pop_to(i)
        elif tag == "tr":
            i = self.find_open({"tr"}, {"table"})
            if i >= 0:
                self.pop_to(i)
        elif tag in ("td", "th"):
            i = self.find_open({"td", "th"}, {"tr", "table"})
            if i >= 0:
                self.pop_to(i)
        elif tag in ("thead", "tbody", "tfoot"):
            i = self.find_open({"thead", "tbody", "tfoot"}, {"table"})
            if i >= 0:
                self.pop_to(i)
        elif tag in HEADINGS and self.stack and self.stack[-1].tag in HEADINGS:
            self.pop_to(len(self.stack) - 1)

    # -- text --
    def flush(self):
        chars = self.segment
        self.segment = []
        out = []
        blank = True
        for c, effects in chars:
            if c in BLANKS:
                if not blank:
                    out.append((" ", None))
                    blank = True
                continue
            out.append((c, effects))
            blank = False
        while out and out[-1][0] == " ":
            out.pop()
        if out:
            self.paragraphs.append(("".join(c for c, _ in out), self.segment_align or "left"))
            self.lines.append(out)
        self.segment_align = None

    def effects(self):
        s = self.top_style()
        return tuple(s[name] if name != "size" or s[name] is None else round(s[name] * 2) / 2 for name in EFFECT_NAMES)

    # -- parser events --
    def start_body(self):
        if not self.in_body and not self.body_done:
            self.in_body = True

    def handle_starttag(self, tag, attrs):
        attrs = {name: (value if value is not None else "") for name, value in reversed(attrs)}
        if tag in SKIPPED:
            self.skip += 1
            return
        if tag == "body":
            self.start_body()
        elif tag not in HEAD_ONLY and not self.in_body:
            self.start_body()
        if not self.in_body:
            return
        self.implied_closes(tag)
        if tag in BOUNDARIES:
            self.flush()
        parent = self.top_style()
        element = Element(tag, self.compute(tag, attrs, parent), parent)
        if tag == "li":
            lists = [e for e in self.stack if e.tag in ("ul", "ol", "dir", "menu")]
            ordered = bool(lists) and lists[-1].tag == "ol"
            kind = element.style["list"]
            if kind is None:
                kind = "decimal" if ordered else ("disc", "circle", "square")[min(len(lists), 3) - 1 if lists else 0]
            element.item = [max(len(lists), 1), ordered, kind, len(self.items)]
            self.items.append(None)  # filled when the item closes, so that items stay in document order
        if tag == "table":
            record = {"rows": []}
            self.tables.append(record)
            self.open_tables.append(record)
            element.table = record
        elif tag == "tr" and self.open_tables:
            self.open_tables[-1]["rows"].append([])
        elif tag in ("td", "th") and self.open_tables:
            table = self.open_tables[-1]
            if not table["rows"]:
                table["rows"].append([])
            element.cell = {"text": [], "colspan": span(attrs.get("colspan")), "rowspan": span(attrs.get("rowspan"))}
            table["rows"][-1].append(element.cell)
        if tag == "a" and "href" in attrs:
            element.link = (attrs["href"], len(self.links))
            self.links.append(None)
        if tag in VOID:
            if tag == "br":
                self.flush()
            return
        self.stack.append(element)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID and self.stack and self.stack[-1].tag == tag:
            self.end_element(self.stack.pop())

    def handle_endtag(self, tag):
        if tag in SKIPPED:
            self.skip = max(0, self.skip - 1)
            return
        if not self.in_body:
            return
        if tag in ("body", "html"):
            self.pop_to(0)
            self.flush()
            self.in_body = False
            self.body_done = True
            return
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i].tag == tag:
                self.pop_to(i)
                break
        if tag == "br":
            self.flush()

    def end_element(self, element):
        if element.tag in BOUNDARIES:
            self.flush()
        if hasattr(element, "item"):
            depth, ordered, kind, index = element.item
            self.items[index] = (depth, ordered, kind, collapse("".join(element.text)))
        if hasattr(element, "link"):
            href, index = element.link
            self.links[index] = (href, collapse("".join(element.text)))
        if hasattr(element, "table") and element.table in self.open_tables:
            self.open_tables.remove(element.table)

    def handle_data(self, data):
        if self.skip or not self.in_body:
            if not self.skip and not self.body_done and data.strip(BLANKS):
                self.start_body()
            else:
                return
        effects = self.effects()
        if self.segment_align is None and data.strip(BLANKS):
            self.segment_align = self.top_style()["align"]
        self.segment.extend((c, effects) for c in data)
        # The text of the innermost list item (not of a list nested in it), of each open link, and of
        # the innermost cell of the innermost open table.
        for element in reversed(self.stack):
            if element.tag in ("ul", "ol", "dir", "menu"):
                break
            if element.tag == "li":
                element.text.append(data)
                break
        cell_done = False
        for element in reversed(self.stack):
            if hasattr(element, "link"):
                element.text.append(data)
            if not cell_done and element.tag == "table":
                cell_done = True
            if not cell_done and element.cell is not None:
                element.cell["text"].append(data)
                cell_done = True

    def finish(self):
        self.close_all()

    def close_all(self):
        self.pop_to(0)
        self.flush()


def span(value):
    try:
        return max(1, int((value or "1").strip()))
    except ValueError:
        return 1


def collapse(text):
    return " ".join(text.replace("\u00a0", " ").split())


class Reading:
    def __init__(self, path):
        self.path = path
        document = read_document(path)
        collector = SheetCollector()
        collector.feed(document)
        collector.close()
        reader = Reader(parse_sheet("\n".join(collector.texts)))
        reader.feed(document)
        reader.close()
        reader.finish()
        self.text = " ".join(text for text, _ in reader.paragraphs)
        self.paragraphs = reader.paragraphs
        self.runs = make_runs(reader.lines)
        self.items = reader.items
        self.tables = [table_shape(t) for t in reader.tables]
        self.links = reader.links


def read_document(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", errors="replace")


def make_runs(lines):
    """(text, effects) runs over all paragraphs; a blank joins the runs on both sides when they are equal."""
    runs = []
    for line in lines:
        if runs:
            runs[-1][2].append(" ")  # the paragraph boundary, held until the next character
        for c, effects in line:
            if c == " ":
                if runs:
                    runs[-1][2].append(" ")
                continue
            if runs and runs[-1][1] == effects:
                runs[-1][0].extend(runs[-1][2])
                runs[-1][2].clear()
                runs[-1][0].append(c)
            else:
                if runs:
                    runs[-1][2].clear()
                runs.append([[c], effects, []])
    return [("".join(text), effects) for text, effects, _ in runs]


def table_shape(table):
    rows = []
    covered = {}  # column -> rows still covered by a row span from above
    columns = 0
    for row in table["rows"]:
        cells = []
        column = 0
        for cell in row:
            while covered.get(column, 0) > 0:
                column += 1
            for c in range(column, column + cell["colspan"]):
                covered[c] = max(covered.get(c, 0), cell["rowspan"])
            column += cell["colspan"]
            cells.append((collapse("".join(cell["text"])), cell["colspan"], cell["rowspan"]))
        columns = max(columns, column, max((c + 1 for c, n in covered.items() if n > 0), default=0))
        covered = {c: n - 1 for c, n in covered.items() if n > 1}
        rows.append(tuple(cells))
    return (len(rows), columns, tuple(rows))


# ---- Comparing --------------------------------------------------------------------------------------

MAX_PER_KIND = 5
MAX_ITEMS_SHOWN = 3


def shorten(text, limit=100):
    text = repr(text)
    return text if len(text) <= limit else text[:limit - 3] + "..."


def describe_run(run):
    text, effects = run
    marks = []
    for name, value in zip(EFFECT_NAMES, effects):
        if value is True:
            marks.append(name)
        elif value not in (None, False):
            marks.append("%s=%s" % (name, value))
    return "%s [%s]" % (shorten(text, 70), ", ".join(marks) or "plain")


def describe_item(item):
    depth, ordered, kind, text = item
    return "%s depth %d %s %s" % ("ol" if ordered else "ul", depth, kind, shorten(text, 70))


def describe_paragraph(paragraph):
    text, align = paragraph
    return "%s (%s)" % (shorten(text, 80), align)


def describe_table(table):
    rows, columns, cells = table
    parts = []
    for row in cells:
        parts.append(" | ".join(text + ("" if (cs, rs) == (1, 1) else " {%dx%d}" % (cs, rs)) for text, cs, rs in row))
    return "%d rows, %d columns: %s" % (rows, columns, shorten(" / ".join(parts), 160))


def describe_link(link):
    href, text = link
    return "%s -> %s" % (shorten(text, 60), shorten(href, 90))


def compare_lists(kind, first, second, describe, out):
    if first == second:
        return 0
    matcher = difflib.SequenceMatcher(a=first, b=second, autojunk=False)
    shown = 0
    found = 0
    for op, a1, a2, b1, b2 in matcher.get_opcodes():
        if op == "equal":
            continue
        found += 1
        if shown == MAX_PER_KIND:
            continue
        shown += 1
        out.append("%s: %s at first #%d, second #%d" % (kind, {"replace": "differ", "delete": "only in the first",
                                                              "insert": "only in the second"}[op], a1 + 1, b1 + 1))
        if a1 > 0:
            out.append("    after:  " + describe(first[a1 - 1]))
        for label, items in (("first:  ", first[a1:a2]), ("second: ", second[b1:b2])):
            for item in items[:MAX_ITEMS_SHOWN]:
                out.append("    " + label + describe(item))
            if len(items) > MAX_ITEMS_SHOWN:
                out.append("    %s(%d more)" % (label, len(items) - MAX_ITEMS_SHOWN))
    if found > shown:
        out.append("%s: %d more differences" % (kind, found - shown))
    return found


def compare_text(first, second, out):
    if first == second:
        return 0
    at = next((i for i, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
    out.append("text: differs at character %d" % (at + 1))
    out.append("    first:  " + shorten(first[max(0, at - 40):at + 40], 120))
    out.append("    second: " + shorten(second[max(0, at - 40):at + 40], 120))
    return 1


def compare(first, second, tables, links):
    out = []
    compare_text(first.text, second.text, out)
    compare_lists("paragraphs", first.paragraphs, second.paragraphs, describe_paragraph, out)
    compare_lists("runs", first.runs, second.runs, describe_run, out)
    compare_lists("list items", first.items, second.items, describe_item, out)
    if tables:
        compare_lists("tables", first.tables, second.tables, describe_table, out)
    if links:
        compare_lists("links", first.links, second.links, describe_link, out)
    return out


def dump(reading, tables, links):
    lines = ["text: " + reading.text]
    lines += ["paragraph: " + describe_paragraph(p) for p in reading.paragraphs]
    lines += ["run: " + describe_run(r) for r in reading.runs]
    lines += ["item: " + describe_item(i) for i in reading.items]
    if tables:
        lines += ["table: " + describe_table(t) for t in reading.tables]
    if links:
        lines += ["link: " + describe_link(l) for l in reading.links]
    return lines


def main(argv):
    parser = argparse.ArgumentParser(description="Compares two HTML files as a reader sees them.")
    parser.add_argument("--tables", action="store_true", help="compare the tables too")
    parser.add_argument("--links", action="store_true", help="compare the links too")
    parser.add_argument("--dump", action="store_true", help="print the reading of one file")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    if len(args.files) != (1 if args.dump else 2):
        parser.print_usage(sys.stderr)
        return 2
    try:
        readings = [Reading(path) for path in args.files]
    except OSError as e:
        print("htmlkeeps: %s" % e, file=sys.stderr)
        return 2
    if args.dump:
        sys.stdout.write("\n".join(dump(readings[0], args.tables, args.links)) + "\n")
        return 0
    differences = compare(readings[0], readings[1], args.tables, args.links)
    if differences:
        print("htmlkeeps: %s and %s differ" % (args.files[0], args.files[1]))
        print("\n".join(differences))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
