#!/usr/bin/env python3
"""Text keeps the sender's look through the import: each shape of the table below is imported with
`tavlo import`, the .CD file rendered again (`tavlo html`, `tavlo html --xhtml`, `tavlo mime` read
through its HTML part, and the page as a received message, imported from an .eml and rendered by
`tavlo html`), and the rendered page and the sender's page are both read by html5lib
(browser_reading.py) as a reader sees them: the lines of text, with their white space where it is
preformatted (a pre, "white-space: pre", "pre-wrap", "pre-line"; tabs at stops of 8), and each
word's look: its size in pixels, weight, slant, underline, strike-through, fixed pitch and raise or
lowering, its colour and background, the alignment of its line and the bars (drawn left borders of
the blocks around it) beside it; and each rule's width, thickness, place and line style (an empty div's line, by its style and the page's class rules, too). The two must read alike. The look is worked out as a browser's style sheet and the page's
own give it (inline styles, and rules of element, class and element.class selectors); a link's
underline is drawn by the link itself, and no style inside it takes it away.

    text_shapes.py --tavlo TAVLO --work DIR [--only NAME]... [--ways html,xhtml,mime,received]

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

# name -> the sender's body.
SHAPES = [
    # Preformatted text.
    ("pre-indent", "<pre>a\n    b</pre>"),
    ("pre-run-of-blanks", "<pre>x     y</pre>"),
    ("pre-tabs", "<pre>name\tvalue\n\tindented\nab\tc</pre>"),
    ("pre-tab-after-element", "<pre><b>ab</b>\tc\n<i>d</i> e</pre>"),
    ("pre-columns", "<pre>Item      Qty   Price\nStapler     1    7.00\nPaper      10   12.50</pre><p>after</p>"),
    ("pre-leading-blank", "<pre> one\n  two</pre>"),
    ("pre-between-paragraphs", "<p>Before</p><pre>if (a)\n    b();</pre><p>After  the  code</p>"),
    ("white-space-pre", "<div style=\"white-space:pre\">a\nb</div>"),
    ("white-space-pre-blanks", "<div style=\"white-space: pre\">x   y\n  z</div>"),
    ("white-space-pre-wrap", "<p style=\"white-space: pre-wrap\">Total:    12\nTax:       3</p>"),
    ("white-space-pre-line", "<p style=\"white-space: pre-line\">one   two\n   three</p>"),
    ("white-space-leading-blanks", "<p style=\"white-space: pre-wrap\">  two  x</p><div style=\"white-space: pre\">   three</div>"),
    ("white-space-normal-inside", "<div style=\"white-space: pre\"><span style=\"white-space: normal\">a   b</span></div>"),
    ("folded-text", "<p>a   b\n  c</p><p>  d  </p>"),
    # Headings.
    ("headings-default", "<h1>One</h1><h2>Two</h2><h3>Three</h3><h4>Four</h4><h5>Five</h5><h6>Six</h6><p>text</p>"),
    ("ten-points", "<p>plain <small>small</small> <font size=\"2\">two</font> <span style=\"font-size:10pt\">pt</span> "
     "<span style=\"font-size:13px\">px</span> <a href=\"http://g.example/\" style=\"font-size:10pt\">link</a></p>"),
    ("font-relative-sizes", "<p>plain <font size=\"-1\">less</font> <font size=\"+0\">same</font> "
     "<span style=\"font-size:20px\"><font size=\"-1\">in</font></span> <font face=\"Arial\" size=\"-1\">"
     "face</font></p>"),
    ("font-element-sizes", "<p>%s plain</p><h2>in <font size=\"1\">one</font></h2>" % " ".join(
        "<font size=\"%s\">s%s</font>" % (s, s) for s in ("1", "2", "3", "4", "5", "6", "7", "+1", "+2", "-2", "+9"))),
    ("heading-own-size", "<h1 style=\"font-size:12px\">x</h1><p>t</p>"),
    ("heading-normal-weight", "<h2 style=\"font-weight:normal\">y</h2><p>t</p>"),
    ("heading-sheet", "<style>h3 {font-weight: normal; font-size: 24px}</style><h3>z</h3><p>t</p>"),
    ("heading-class-rule", "<style>.title {font-size: 20px}</style><h1 class=\"title\">T</h1><p>t</p>"),
    ("heading-inner-span", "<h2><span style=\"font-size: 12px\">s</span></h2><p>t</p>"),
    ("heading-in-sized-block", "<div style=\"font-size: 20px\"><h1>big</h1></div><p>t</p>"),
    # Links.
    ("link-no-underline", "<p><a href=\"http://a.example/\" style=\"text-decoration:none\">Button</a> text</p>"),
    ("link-underline", "<p><a href=\"http://a.example/\">link</a> text</p>"),
    ("link-sheet-none", "<style>a.btn {text-decoration: none}</style><p><a class=\"btn\" href=\"http://b.example/\">Go</a></p>"),
    ("link-button-colour", "<table><tr><td><a href=\"http://c.example/\" style=\"color:#ffffff; text-decoration:none; "
     "background:#336699\">Open</a></td></tr></table>"),
    ("link-bold-inside", "<p><a href=\"http://d.example/\" style=\"text-decoration: none\"><b>Bold</b> plain</a></p>"),
    ("named-anchor", "<p><a name=\"n\">target</a> after</p>"),
    ("page-top-link", "<p><a href=\"#\">top</a></p>"),
    ("id-target", "<p id=\"top\">head</p><p><a href=\"#top\">go</a></p>"),
    # Phrase elements and CSS that carry meaning.
    ("del-ins", "<p><del>old</del> new <ins>added</ins></p>"),
    ("s-strike", "<p><s>was</s> <strike>gone</strike></p>"),
    ("code-kbd-samp", "<p>Run <code>make</code>, press <kbd>Enter</kbd>, see <samp>ok</samp>, <tt>tt</tt></p>"),
    ("var-cite", "<p>Let <var>x</var> be as in <cite>The Book</cite>.</p>"),
    ("vertical-align", "<p>E = mc<span style=\"vertical-align: super\">2</span> and H<span style=\"vertical-align:sub\">2</span>O</p>"),
    ("sup-sub", "<p>x<sup>2</sup> y<sub>i</sub></p>"),
    # Quotation marks are text a reader sees.
    ("q-marks", "<p>She said <q>see you</q>.</p>"),
    ("q-nested", "<p><q>He wrote <q>no</q> and <b><q>yes</q></b></q> today</p>"),
    # Alignment, colours and bars.
    ("heading-centred", "<p>a</p><h1 align=\"center\">Title</h1><h2 style=\"text-align:center\">Sub</h2><p>b</p>"),
    ("justified", "<p style=\"text-align:justify\">both edges</p><p>after</p>"),
    ("centred-block", "<div style=\"text-align:center\"><p>in</p><div>deeper</div></div><p>out</p>"),
    ("centred-element", "<center><p>in</p></center><p>out</p>"),
    ("right-list", "<div style=\"text-align:right\"><ul><li>item</li></ul></div><p>out</p>"),
    ("centred-table", "<table align=\"center\" width=\"300\"><tr><td>cell text</td></tr></table><p>after</p>"),
    ("link-button", "<p><a href=\"http://e.example/\" style=\"background-color:#1a73e8;color:#ffffff;"
     "padding:10px 20px;text-decoration:none\">Confirm</a></p>"),
    ("link-inherits-colour", "<p style=\"color:#cc0000\">see <a href=\"http://f.example/\" "
     "style=\"color:inherit\">this</a></p>"),
    ("relative-sizes", "<div style=\"font-size:24px\">big <span style=\"font-size:50%\">half</span> "
     "<span style=\"font-size:1.5em\">more</span></div>"),
    ("small-big-sized-block", "<div style=\"font-size:24px\">a <small>less</small> <big>more</big> "
     "<span style=\"font-size:smaller\">s</span> <span style=\"font-size:larger\">l</span></div>"),
    ("heading-inner-small", "<h1>Big <small>less</small></h1><h2>Sub <span style=\"font-size:50%\">half</span></h2><p>t</p>"),
    ("outlook-quote-bar", "<p>Reply</p><div style=\"border:none;border-left:solid #1010ff 1.5pt;"
     "padding:0 0 0 4pt\"><p>quoted</p></div>"),
    ("quote-bar", "<p>top</p><blockquote style=\"border-left:2px solid #888888;padding-left:4px\">one</blockquote>"),
    ("quote-bars-nested", "<p>top</p>" + "".join(
        "<blockquote style=\"border-left:2px solid #888888;padding-left:4px\">%s" % word
        for word in ("one", "two", "three", "four")) + "</blockquote>" * 4 + "<p>after</p>"),
    ("quote-bars-nested-paragraphs", "<blockquote style=\"border-left:3px solid #0000ff\"><p>outer</p>"
     "<blockquote style=\"border-left:2px solid #888888\"><p>inner one</p><p>inner two</p></blockquote>"
     "<p>outer again</p></blockquote><p>after</p>"),
    ("abbr-dotted", "<p>an <abbr title=\"World Health\">WHO</abbr> and <abbr>bare</abbr></p>"),
    # Rules: their width, thickness and place; a rule of no given thickness is a browser's two pixels.
    ("rule-sizes", "<p>a</p><hr width=50% size=4 align=left><p>b</p><hr style=\"width:200px;height:3px\">"
     "<hr width=\"75%\" align=\"right\" size=\"2\"><hr size=\"3\"><p>c</p><hr><hr width=50%><p>d</p>"),
    # An empty block's border draws a line across it: a top border, Outlook's rule above a quoted header
    # with its content after it, a box of no height.
    ("empty-bordered-blocks", "<p>a</p><div style=\"border-top:1px solid #cccccc\"></div><p>b</p>"
     "<div style=\"border:none;border-top:solid #E1E1E1 1.0pt;padding:3.0pt 0 0 0\"></div><p><b>From:</b> c</p>"
     "<div style=\"border:1px solid #000000\"></div><div style=\"border-bottom:3px solid #ff0000\"></div><p>d</p>"
     "<div style=\"border:1px solid #000000;padding:4px\"></div><p>e</p>"),
    # The style of an empty div's line, and a line a style sheet's class rule draws.
    ("empty-div-line-styles", "<p>a</p><div style=\"border-top:3px dashed #cc0000\"></div><p>b</p>"
     "<div style=\"border:1px dotted #000000\"></div><p>c</p><div style=\"border-bottom:4px double #0000ff\"></div>"
     "<p>d</p><div style=\"border-top:4px groove #888888\"></div><p>e</p><div style=\"border-bottom:3px ridge red\">"
     "</div><p>f</p><div style=\"border:2px inset #000000\"></div><p>g</p><div style=\"border-top:2px outset\"></div>"
     "<p>h</p>"),
    ("empty-div-sheet-border", "<style>.sep {border-top: 2px solid #cccccc} .dash {border-bottom: 1px dashed #ff0000}"
     "</style><p>a</p><div class=\"sep\"></div><p>b</p><div class=\"dash\"></div><div class=\"none\"></div><p>c</p>"),
    ("outlook-header-bar", "<p>Reply</p><div style=\"border:none;border-left:solid #1010ff 1.5pt;padding:0 0 0 4pt\">"
     "<div style=\"border:none;border-top:solid #E1E1E1 1.0pt;padding:3.0pt 0 0 0\"><p><b>From:</b> a</p>"
     "<p><b>Sent:</b> b</p></div><p>quoted text</p></div>"),
]

BLOCKS = {"p", "div", "br", "li", "td", "th", "tr", "table", "blockquote", "pre", "hr", "ul", "ol", "dl", "dt",
          "dd", "h1", "h2", "h3", "h4", "h5", "h6", "body", "center", "caption"}
HIDDEN = {"head", "script", "style", "title"}
HEADING_EM = {"h1": 2.0, "h2": 1.5, "h3": 1.17, "h4": 1.0, "h5": 0.83, "h6": 0.67}
FONT_SIZES = {1: 10, 2: 13, 3: 16, 4: 18, 5: 24, 6: 32, 7: 48}
KEYWORD_PX = {"xx-small": 9, "x-small": 10, "small": 13, "medium": 16, "large": 18, "x-large": 24, "xx-large": 32}
SELECTOR = re.compile(r"^([a-z0-9]*)(?:\.([A-Za-z0-9_-]+))?(?::link)?$")


def declarations(text):
    out = {}
    for part in (text or "").split(";"):
        if ":" in part:
            name, value = part.split(":", 1)
            out[name.strip().lower()] = value.replace("!important", "").strip().lower()
    return out


def read_sheet(text):
    """[(element, class, declarations)] of the rules a simple reader can match, in sheet order."""
    rules = []
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    for selectors, body in re.findall(r"([^{}]+)\{([^{}]*)\}", text):
        found = declarations(body)
        for selector in selectors.split(","):
            m = SELECTOR.match(selector.strip())
            if m:
                rules.append((m.group(1), m.group(2), found))
    return rules


COLOUR_NAMES = {"white": "#ffffff", "black": "#000000", "red": "#ff0000", "blue": "#0000ff", "green": "#008000"}
# What a browser's own style sheet aligns.
ALIGNED = {"center": "center", "caption": "center", "th": "center"}


def colour(value):
    """A colour as #rrggbb, or None for what says none."""
    value = (value or "").strip().lower()
    if value in COLOUR_NAMES:
        return COLOUR_NAMES[value]
    m = re.match(r"^#([0-9a-f]{3}|[0-9a-f]{6})$", value)
    if m:
        h = m.group(1)
        return "#" + ("".join(c * 2 for c in h) if len(h) == 3 else h)
    m = re.match(r"^rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)$", value)
    if m:
        return "#%02x%02x%02x" % tuple(int(x) for x in m.groups())
    return None


def ordered_declarations(text):
    out = []
    for part in (text or "").split(";"):
        if ":" in part:
            name, value = part.split(":", 1)
            out.append((name.strip().lower(), value.replace("!important", "").strip().lower()))
    return out


def draws_left_border(style):
    """Whether the declarations draw a left border, in the cascade of their shorthands and longhands."""
    width, shown = None, "none"
    for name, value in ordered_declarations(style):
        words = value.split()
        if name in ("border", "border-left"):
            width, shown = "medium", "none"
            for w in words:
                if w in ("none", "hidden", "solid", "dashed", "dotted", "double", "groove", "ridge", "inset",
                         "outset"):
                    shown = w
                elif re.match(r"^[0-9.]", w) or w in ("thin", "medium", "thick"):
                    width = w
        elif name in ("border-style", "border-left-style") and words:
            shown = words[-1] if name == "border-left-style" else (words + words[-1:] * 3)[[0, 1, 0, 1][len(words) - 1]
                                                                                           if len(words) < 4 else 3]
        elif name in ("border-width", "border-left-width") and words:
            width = words[-1] if name == "border-left-width" else (words[1] if len(words) in (2, 3) else words[-1])
    if shown in ("none", "hidden"):
        return False
    return width is None or not re.match(r"^0*\.?0*(px|pt|em)?$", width)


KEPT_LINE_STYLES = ("dashed", "dotted", "double", "groove", "ridge", "inset", "outset")


def line_style(style):
    """The style of the line an empty block's top (else bottom) border draws: one of KEPT_LINE_STYLES,
    or solid for any other."""
    sides = {"top": "none", "bottom": "none"}
    for name, value in ordered_declarations(style):
        words = value.split()
        if name in ("border", "border-top", "border-bottom"):
            shown = next((w for w in words if w in browser_reading.BORDER_STYLES), "none")
            for side in (("top", "bottom") if name == "border" else (name[7:],)):
                sides[side] = shown
        elif name == "border-style" and words:
            sides["top"], sides["bottom"] = words[0], words[2] if len(words) >= 3 else words[0]
        elif name in ("border-top-style", "border-bottom-style") and words:
            sides[name.split("-")[1]] = words[0]
    shown = sides["top"] if sides["top"] not in ("none", "hidden") else sides["bottom"]
    return shown if shown in KEPT_LINE_STYLES else "solid"


def rule_reading(attrs, own):
    """A rule as a browser draws it: its width (a percentage, or the pixels of a width given in pixels),
    the pixels from its top line to its bottom line, and where it stands when narrower than its line."""
    width = (own.get("width") or attrs.get("width") or "100%").strip().lower()
    m = re.match(r"^([0-9.]+)\s*(%|px)?$", width)
    if not m:
        width = "100%"
    elif m.group(2) == "%":
        width = "%g%%" % float(m.group(1))
    else:
        width = "%gpx" % float(m.group(1))
    # Two border lines of a pixel (a size attribute counts them, a style's height does not); a size of 1
    # or less draws the top line alone.
    borders = 0 if any(name.startswith("border") for name in own) else 2
    widths = own.get("border-width", "").split()
    if widths and all(re.match(r"^[0-9.]+(px)?$", w) for w in widths):
        # Its own top and bottom borders, around a height of its own.
        borders = float(widths[0].replace("px", "")) + float((widths[2] if len(widths) >= 3 else widths[0]).replace("px", ""))
    height = own.get("height")
    size = (attrs.get("size") or "").strip()
    if height is not None and re.match(r"^[0-9.]+(px)?$", height):
        drawn = float(height.replace("px", "")) + borders
    elif re.match(r"^[0-9]+$", size):
        drawn = max(int(size), 1)
    else:
        drawn = 2
    align = "full"
    if width != "100%":
        align = (attrs.get("align") or "center").strip().lower()
    # Its lines' colour, or a browser's grey (a rule without shading and a shaded one alike).
    drawn_colour = colour(own.get("border-color")) or colour(attrs.get("color")) or "grey"
    drawn_style = own.get("border-style") if own.get("border-style") in KEPT_LINE_STYLES else "solid"
    return "rule %s %gpx %s %s %s" % (width, drawn, align, drawn_colour, drawn_style)


def length_px(value, parent):
    value = value.strip()
    if value in KEYWORD_PX:
        return KEYWORD_PX[value]
    if value in ("smaller", "larger"):
        return parent / 1.2 if value == "smaller" else parent * 1.2
    m = re.match(r"^([0-9.]+)\s*(px|pt|em|%|rem)?$", value)
    if not m:
        return None
    number, unit = float(m.group(1)), m.group(2) or "px"
    return {"px": number, "pt": number * 4 / 3, "em": number * parent, "rem": number * 16,
            "%": number * parent / 100}[unit]


class Reader(browser_reading.Handler):
    """Reads the characters of a page with the look each one has, and where lines break."""

    def __init__(self):
        base = {"ws": "normal", "size": 16.0, "bold": False, "italic": False, "deco": frozenset(), "mono": False,
                "shift": "", "color": "#000000", "background": None, "align": "left", "bars": 0}
        self.stack = [("", base)]
        self.rules = []
        self.chars = []  # (character, look, kept) or ("\n", None, True)
        self.sheet = None
        self.rules_drawn = []  # each rule's reading, in page order
        self.shown = 0  # elements and text met so far: a div that met none holds nothing
        self.divs = []  # (style, text colour, what was shown before it) of each open div

    def style_of(self, tag, attrs):
        own = {}
        classes = set((attrs.get("class") or "").split())
        for element, cls, found in self.rules:
            if (not element or element == tag) and (not cls or cls in classes):
                own.update(found)
        own.update(declarations(attrs.get("style")))
        return own

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        parent = self.stack[-1][1]
        look = dict(parent)
        if tag in BLOCKS:
            self.chars.append(("\n", None, True))
        if tag == "style":
            self.sheet = ""
        if tag == "br":
            return
        own = self.style_of(tag, attrs)
        self.shown += 1
        if tag == "hr":
            self.rules_drawn.append(rule_reading(attrs, own))
        if tag == "div":
            # The declarations of the rules it matches, before its own.
            classes = set((attrs.get("class") or "").split())
            sheet = "; ".join("%s: %s" % pair for element, cls, found in self.rules
                              if (not element or element == tag) and (not cls or cls in classes) for pair in found.items())
            self.divs.append((sheet + "; " + (attrs.get("style") or ""), parent["color"], self.shown))
        deco = set()
        if tag in ("b", "strong", "th") or tag in HEADING_EM:
            look["bold"] = True
        if tag in ("i", "em", "var", "cite", "dfn"):
            look["italic"] = True
        if tag in ("u", "ins") or (tag == "a" and "href" in attrs):
            deco.add("underline")
        if tag in ("s", "strike", "del"):
            deco.add("line-through")
        if tag in ("abbr", "acronym") and "title" in attrs:
            deco.add("dotted-underline")
        if tag in ("tt", "code", "kbd", "samp", "pre"):
            look["mono"] = True
        if tag == "pre":
            look["ws"] = "pre"
        if tag in ("sup", "sub"):
            look["shift"] = tag
        if tag in HEADING_EM:
            look["size"] = HEADING_EM[tag] * parent["size"]
        if tag in ("small", "big"):
            look["size"] = parent["size"] / 1.2 if tag == "small" else parent["size"] * 1.2
        if tag == "font":
            size = attrs.get("size", "").strip()
            if size.isdigit():
                look["size"] = FONT_SIZES.get(int(size), 16)
            elif re.match(r"^[+-][0-9]+$", size):
                # Counted from the middle size, 3, whatever the size around.
                look["size"] = FONT_SIZES[min(max(3 + int(size), 1), 7)]
            if "courier" in attrs.get("face", "").lower():
                look["mono"] = True
        weight = own.get("font-weight")
        if weight is not None:
            look["bold"] = weight in ("bold", "bolder") or (weight.isdigit() and int(weight) >= 600)
        slant = own.get("font-style")
        if slant is not None:
            look["italic"] = slant in ("italic", "oblique")
        if "font-size" in own:
            size = length_px(own["font-size"], parent["size"])
            if size is not None:
                look["size"] = size
        if "font-family" in own:
            family = own["font-family"]
            look["mono"] = "monospace" in family or "courier" in family or "monotype" in family
        # Colour: a link is the reader's link blue (#0000ee, as the writer's #0000ff to a reader) unless the
        # anchor gives its own.
        if tag == "font" and colour(attrs.get("color")):
            look["color"] = colour(attrs.get("color"))
        if tag == "a" and "href" in attrs:
            look["color"] = "#0000ff"
        if "color" in own:
            given = own["color"]
            if given in ("inherit", "currentcolor"):
                look["color"] = parent["color"]
            elif colour(given):
                look["color"] = colour(given)
        if tag == "body" and colour(attrs.get("text")):
            look["color"] = colour(attrs.get("text"))
        background = own.get("background-color") or (own.get("background") or "").split(" ")[0]
        if colour(background) and tag not in ("body", "table", "tr", "td", "th"):
            look["background"] = None if colour(background) == "#ffffff" else colour(background)
        # The alignment of the lines: the block's own align attribute or text-align, else the one around it.
        aligned = ALIGNED.get(tag)
        if tag in ("div", "p", "h1", "h2", "h3", "h4", "h5", "h6", "td", "th", "tr") and attrs.get("align"):
            aligned = attrs["align"].strip().lower()
        if own.get("text-align") in ("left", "right", "center", "justify"):
            aligned = own["text-align"]
        if aligned:
            look["align"] = aligned
        if tag in BLOCKS and draws_left_border(attrs.get("style")):
            look["bars"] = parent["bars"] + 1
        if "text-decoration" in own:
            value = own["text-decoration"]
            deco = {d for d in ("underline", "line-through") if d in value}
            if "underline" in deco and "dotted" in value:
                deco = (deco - {"underline"}) | {"dotted-underline"}
        if own.get("vertical-align") in ("super", "sub"):
            look["shift"] = "sup" if own["vertical-align"] == "super" else "sub"
        space = own.get("white-space")
        if space in ("pre", "pre-wrap", "break-spaces"):
            look["ws"] = "pre"
        elif space == "pre-line":
            look["ws"] = "pre-line"
        elif space in ("normal", "nowrap"):
            look["ws"] = "normal"
        # A decoration is drawn by the element that has it, over all its text: none inside undoes it.
        look["deco"] = parent["deco"] | frozenset(deco)
        if tag in HIDDEN:
            look["hidden"] = True
        self.stack.append((tag, look))
        if tag == "q":
            # The marks a browser draws around a quotation, in its look: single ones inside another.
            self.handle_data("\u2018" if self.quotes_open() > 1 else "\u201c")

    def quotes_open(self):
        return sum(1 for entry in self.stack if entry[0] == "q")

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag != "br" and self.stack[-1][0] == tag:
            self.stack.pop()

    def handle_endtag(self, tag):
        if tag == "div" and self.divs:
            # A div that holds nothing draws the line its top and bottom borders make across it.
            style, text_colour, shown = self.divs.pop()
            line = browser_reading.empty_block_line(style) if shown == self.shown else None
            if line is not None:
                self.rules_drawn.append("rule 100%% %gpx full %s %s" % (line[0], colour(line[1]) or text_colour,
                                                                      line_style(style)))
        if tag == "q" and self.stack[-1][0] == "q":
            self.handle_data("\u2019" if self.quotes_open() > 1 else "\u201d")
        if tag in BLOCKS:
            self.chars.append(("\n", None, True))
        if tag == "style" and self.sheet is not None:
            self.rules.extend(read_sheet(self.sheet))
            self.sheet = None
        for i in range(len(self.stack) - 1, 0, -1):
            if self.stack[i][0] == tag:
                del self.stack[i:]
                break

    def handle_data(self, data):
        look = self.stack[-1][1]
        if data.strip():
            self.shown += 1
        if self.sheet is not None:
            self.sheet += data
            return
        if look.get("hidden"):
            return
        key = (round(look["size"]), look["bold"], look["italic"], tuple(sorted(look["deco"])), look["mono"],
               look["shift"], look["color"], look["background"], look["align"], look["bars"])
        for c in data:
            if c == "\r":
                continue
            if look["ws"] == "normal" or (look["ws"] == "pre-line" and c in " \t"):
                self.chars.append((" " if c in " \t\n\f" else c, key, c not in " \t\n\f"))
            elif c == "\n":
                self.chars.append(("\n", None, True))
            else:
                self.chars.append((c, key, True))

    def reading(self):
        """(lines, words): the text of each line as a reader sees it, and each word with its look."""
        lines, words = [], []
        line, looks = [], []

        def end_line():
            # Blanks a browser folds: a run of folded blanks is one, none at a line's start or end.
            text, kept_looks, column = [], [], 0
            i = 0
            while i < len(line):
                c, look, kept = line[i], looks[i], line_kept[i]
                if c == " " and not kept:
                    j = i
                    while j < len(line) and line[j] == " " and not line_kept[j]:
                        j += 1
                    if text and j < len(line):
                        text.append(" ")
                        kept_looks.append(None)
                        column += 1
                    i = j
                    continue
                if c == "\t":
                    blanks = 8 - column % 8
                    text.extend(" " * blanks)
                    kept_looks.extend([None] * blanks)
                    column += blanks
                elif c == "\xa0":
                    text.append(" ")
                    kept_looks.append(None)
                    column += 1
                else:
                    text.append(c)
                    kept_looks.append(look)
                    column += 1
                i += 1
            shown = "".join(text).rstrip()
            if shown.strip():
                lines.append(shown)
                word, word_look = "", None
                for c, look in zip(text, kept_looks):
                    if c == " ":
                        if word:
                            words.append("%s %s" % (word, word_look))
                        word, word_look = "", None
                    else:
                        word += c
                        word_look = look if word_look is None else word_look
                if word:
                    words.append("%s %s" % (word, word_look))

        line_kept = []
        for c, look, kept in self.chars:
            if c == "\n" and look is None:
                end_line()
                line, looks, line_kept = [], [], []
                continue
            line.append(c)
            looks.append(look)
            line_kept.append(kept)
        end_line()
        return lines, words


def read(text):
    reader = Reader()
    browser_reading.feed(reader, text)
    lines, words = reader.reading()
    return ["line |%s|" % line for line in lines] + ["word " + word for word in words] + reader.rules_drawn


def page_of(body):
    return "<html><head><title>t</title></head><body>%s</body></html>" % body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavlo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("--ways", default="html,xhtml,mime,received")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    ways = [w for w in args.ways.split(",") if w]
    shapes = [(n, b) for n, b in SHAPES if not args.only or n in args.only]
    return list_shapes.check_shapes(args.tavlo, args.work, ways, shapes, page_of, read)

if __name__ == "__main__":
    sys.exit(main())
