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
