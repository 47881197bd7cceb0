"""A page read as a browser reads it: the HTML5 tokeniser and tree builder of html5lib (Debian's
python3-html5lib), which know that title and textarea hold text, that style, script, xmp and the other
raw-text elements end only at their own end tag, where the head ends and the body begins.

    import browser_reading
    browser_reading.feed(handler, text)

walks the document a browser builds from the text and calls the handler as Python's html.parser
would: handle_starttag(tag, attrs) for each element (attrs a list of (name, value) pairs, character
references read), handle_startendtag(tag, attrs) for an element that never has content (br, img, ...),
handle_endtag(tag) when an element ends, handle_data(text) for each text; comments and the doctype
are left out. A tree builder's elements (html, head, body, tbody) are there as a browser makes them.

Imported from a script, it runs that script again under the system's Python when the Python that runs
it has no html5lib (a Python of another install does not see Debian's packages); without html5lib at
all the import fails, and so does the script.
"""
import os
import re
import sys

try:
    import html5lib
except ImportError:
    _SYSTEM = "/usr/bin/python3"
    if os.path.exists(_SYSTEM) and os.path.realpath(sys.executable) != os.path.realpath(_SYSTEM):
        os.execv(_SYSTEM, [_SYSTEM] + sys.argv)
    raise


class Handler:
    """What a handler does not handle it leaves alone."""

    def handle_starttag(self, tag, attrs):
        pass

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        pass

    def handle_data(self, data):
        pass


def feed(handler, text):
    document = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)
    walker = html5lib.getTreeWalker("etree")
    for token in walker(document):
        kind = token["type"]
        if kind in ("StartTag", "EmptyTag"):
            attrs = [(name, value) for (_, name), value in token["data"].items()]
            if kind == "StartTag":
                handler.handle_starttag(token["name"], attrs)
            else:
                handler.handle_startendtag(token["name"], attrs)
        elif kind == "EndTag":
            handler.handle_endtag(token["name"])
        elif kind in ("Characters", "SpaceCharacters"):
            handler.handle_data(token["data"])


BORDER_STYLES = ("none", "hidden", "solid", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset")
BORDER_KEYWORDS = {"thin": 1, "medium": 3, "thick": 5}


def border_pixels(width):
    """The whole pixels a browser draws for a border width (at least one for any width above 0)."""
    if width in BORDER_KEYWORDS:
        return BORDER_KEYWORDS[width]
    m = re.match(r"^([0-9.]+)(px|pt)?$", width or "")
    if not m or float(m.group(1)) <= 0:
        return 0
    pixels = float(m.group(1)) * (4.0 / 3.0 if m.group(2) == "pt" else 1.0)
    return max(1, int(pixels + 1e-6))


def empty_block_line(style):
    """The line a browser draws across a block that holds nothing, from its style attribute's border and
    padding: (pixels from its top line to its bottom line, colour text or None for the text's), or None
    when it draws none or draws a box with room inside (two lines)."""
    sides = {"top": ["none", "medium", None], "bottom": ["none", "medium", None]}
    room = False
    for part in (style or "").split(";"):
        if ":" not in part:
            continue
        name, value = part.split(":", 1)
        name, words = name.strip().lower(), value.replace("!important", "").strip().lower().split()
        if name in ("border", "border-top", "border-bottom"):
            shown, width, colour = "none", "medium", None
            for w in words:
                if w in BORDER_STYLES:
                    shown = w
                elif re.match(r"^[0-9.]", w) or w in BORDER_KEYWORDS:
                    width = w
                else:
                    colour = w
            for side in (("top", "bottom") if name == "border" else (name[7:],)):
                sides[side] = [shown, width, colour]
        elif name in ("border-style", "border-width", "border-color") and words:
            at = {"border-style": 0, "border-width": 1, "border-color": 2}[name]
            sides["top"][at] = words[0]
            sides["bottom"][at] = words[2] if len(words) >= 3 else words[0]
        elif re.match(r"^border-(top|bottom)-(style|width|color)$", name) and words:
            side, part_name = name.split("-")[1:]
            sides[side][{"style": 0, "width": 1, "color": 2}[part_name]] = words[0]
        elif name in ("height", "padding", "padding-top", "padding-bottom") and words:
            vertical = [words[0], words[2] if len(words) >= 3 else words[0]] if name == "padding" else words[:1]
            room = room or any(re.match(r"^0*\.?0*[1-9]", w) for w in vertical)
    drawn = {side: (0 if shown in ("none", "hidden") else border_pixels(width), colour)
             for side, (shown, width, colour) in sides.items()}
    top, bottom = drawn["top"][0], drawn["bottom"][0]
    if top == 0 and bottom == 0:
        return None
    if top > 0 and bottom > 0 and room:
        return None
    return top + bottom, (drawn["top"] if top > 0 else drawn["bottom"])[1]
