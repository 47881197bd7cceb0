#!/usr/bin/env python3
"""Reads a MIME message (or a bare header block) with Python's own email package (policy.default, the
parser of today's mail programs) and describes what that parser saw, one line each, so that a test can
compare the engine's output with an independent reading of it.

    check_mime.py PATH             describe the message
    check_mime.py --html-words PATH
                                   print the words a reader sees in an HTML file (as "words" below)
    check_mime.py --pictures PATH  print what a mail reader would show broken or loose: "unnamed PATH
                                   CONTENT-ID" for each image part that no cid: reference of the
                                   message's HTML names (a reader lists it as a nameless attachment),
                                   "unloadable URL" for each picture source of the HTML that is neither
                                   a cid: reference nor a whole http(s) or data URL (a server path such
                                   as /icons/... loads nothing in a mail reader); nothing when every
                                   picture is carried and named
    check_mime.py --page PATH      print each character set the page's meta elements declare
                                   ("declared NAME"), then the words of the page read in the first
                                   of them (windows-1252 without one), in UTF-8

Lines printed (fields separated by a tab):
    header  NAME  VALUE          each header of the message, in order, decoded (encoded words) and
                                 unfolded as the parser gives it
    address NAME  DISPLAY  ADDR  each address of a From, To, Cc or Bcc header: its decoded display
                                 name and its address
    date    NAME  ISO-TIME       Date, Delivery-date and the date after ';' of Received, as parsed
    part    PATH  CONTENT-TYPE  CONTENT-ID  TRANSFER-ENCODING  PAYLOAD
                                 each part of the tree (PATH "0", "0.1", ...); PAYLOAD is the decoded
                                 payload of a leaf as a Python bytes literal, "-" for a multipart
    words   PATH  WORDS          the words of a text/html part as a reader sees them (tags and the
                                 contents of head, style and script left out, character references
                                 resolved), separated by single blanks
    lines   ENDS  LONGEST  LONGEST-HEADER
                                 the line ends of the raw file ("LF", "CRLF", "none" or "mixed"), the
                                 length of its longest line and of its longest header line (line
                                 ends not counted)
    file    PATH  NAME           the file name of a leaf that names one (Content-Disposition's
                                 filename, else Content-Type's name; RFC 2231 and 2047 decoded)
    defect  PATH  NAME           every defect the parser recorded for a part
    headerdefect  NAME  DEFECT   every defect the parser recorded for a header value

Exit status: 0 when the parser recorded no defect on any part, 1 when it did, 2 when the file cannot
be read.
"""
import email
import email.policy
import email.utils
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import browser_reading  # noqa: E402  (HTML as a browser reads it)

ADDRESS_HEADERS = ("from", "to", "cc", "bcc", "reply-to", "sender")


class WordCollector(browser_reading.Handler):
    """The text of an HTML document as a reader sees it: what stands outside tags, without the
    contents of head, title, style and script."""

    HIDDEN = ("head", "title", "style", "script")
    # Elements that begin a line, a cell or an item: the words on both sides stay apart. Inline
    # elements (b, span, font, a, ...) join what stands around them.
    BREAKING = ("html", "body", "p", "div", "br", "hr", "li", "ul", "ol", "dl", "dt", "dd", "table", "tr", "td",
                "th", "thead", "tbody", "tfoot", "caption", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote",
                "pre", "center", "address", "form", "fieldset", "legend", "img")

    def __init__(self):
        self.hidden = 0
        self.text = []

    def handle_starttag(self, tag, attrs):
        if tag in self.HIDDEN:
            self.hidden += 1
        if tag in self.BREAKING:
            self.text.append(" ")

    def handle_startendtag(self, tag, attrs):
        if tag in self.BREAKING:
            self.text.append(" ")

    def handle_endtag(self, tag):
        if tag in self.HIDDEN and self.hidden > 0:
            self.hidden -= 1
        if tag in self.BREAKING:
            self.text.append(" ")

    def handle_data(self, data):
        if self.hidden == 0:
            self.text.append(data)


def html_words(text):
    collector = WordCollector()
    browser_reading.feed(collector, text)
    return " ".join("".join(collector.text).split())


def line_report(data):
    crlf = data.count(b"\r\n")
    lf = data.count(b"\n") - crlf
    cr = data.count(b"\r") - crlf
    if crlf and not lf and not cr:
        ends = "CRLF"
    elif lf and not crlf and not cr:
        ends = "LF"
    elif not (crlf or lf or cr):
        ends = "none"
    else:
        ends = "mixed"
    lines = re.split(rb"\r\n|\n|\r", data)
    longest = max((len(line) for line in lines), default=0)
    header_longest = 0
    for line in lines:
        if line == b"":
            break
        header_longest = max(header_longest, len(line))
    return "lines\t%s\t%d\t%d" % (ends, longest, header_longest)


def dates(msg):
    out = []
    for name, value in msg.items():
        lower = name.lower()
        text = None
        if lower in ("date", "delivery-date"):
            text = str(value)
        elif lower == "received" and ";" in str(value):
            text = str(value).rsplit(";", 1)[1].strip()
        if text is None:
            continue
        try:
            parsed = email.utils.parsedate_to_datetime(text)
            out.append("date\t%s\t%s" % (name, parsed.isoformat()))
        except (TypeError, ValueError, IndexError):
            out.append("date\t%s\tunparsable" % name)
    return out


def headers(msg):
    lines = []
    defects = []
    for name, value in msg.items():
        lines.append("header\t%s\t%s" % (name, re.sub(r"\r?\n", "", str(value))))
        for defect in getattr(value, "defects", ()):
            defects.append("headerdefect\t%s\t%s" % (name, type(defect).__name__))
        if name.lower() in ADDRESS_HEADERS:
            for address in getattr(value, "addresses", ()):
                lines.append("address\t%s\t%s\t%s" % (name, address.display_name, address.addr_spec))
    return lines, defects


def walk(part, path, lines, defects):
    for defect in part.defects:
        defects.append("defect\t%s\t%s" % (path, type(defect).__name__))
    if part.is_multipart():
        lines.append("part\t%s\t%s\t%s\t%s\t-" % (path, part.get_content_type(), part.get("Content-ID", ""),
                                                 part.get("Content-Transfer-Encoding", "")))
        for i, child in enumerate(part.get_payload()):
            walk(child, "%s.%d" % (path, i + 1), lines, defects)
        return
    payload = part.get_payload(decode=True)
    lines.append("part\t%s\t%s\t%s\t%s\t%r" % (path, part.get_content_type(), part.get("Content-ID", ""),
                                              part.get("Content-Transfer-Encoding", ""), payload))
    if part.get_filename() is not None:
        lines.append("file\t%s\t%s" % (path, part.get_filename()))
    if part.get_content_type() == "text/html" and payload is not None:
        charset = part.get_content_charset() or "us-ascii"
        try:
            text = payload.decode(charset)
        except (LookupError, UnicodeDecodeError):
            defects.append("defect\t%s\tUndecodableText" % path)
            text = payload.decode("latin-1")
        lines.append("words\t%s\t%s" % (path, html_words(text)))


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        print("cannot read %s: %s" % (path, e), file=sys.stderr)
        return None


class DeclarationCollector(browser_reading.Handler):
    """The character sets a page's meta elements declare, as a browser reads them."""

    def __init__(self):
        self.declared = []

    def handle_starttag(self, tag, attrs):
        if tag != "meta":
            return
        values = {name.lower(): (value or "") for name, value in attrs}
        if "charset" in values:
            self.declared.append(values["charset"].strip())
        elif values.get("http-equiv", "").strip().lower() == "content-type":
            found = re.search(r"charset\s*=\s*[\"']?([^\"';\s]+)", values.get("content", ""), re.I)
            if found:
                self.declared.append(found.group(1))


def page_report(data):
    collector = DeclarationCollector()
    browser_reading.feed(collector, data.decode("latin-1"))
    lines = ["declared\t%s" % name for name in collector.declared]
    charset = collector.declared[0] if collector.declared else "windows-1252"
    try:
        text = data.decode(charset)
    except (LookupError, UnicodeDecodeError) as e:
        text = "(the page cannot be read as %s: %s)" % (charset, e)
    lines.append("words\t-\t%s" % html_words(text))
    return "".join(line + "\n" for line in lines)


class PictureCollector(browser_reading.Handler):
    """The picture sources and the cid: references of an HTML text."""

    SOURCES = (("img", "src"), ("input", "src"), ("body", "background"), ("table", "background"),
               ("td", "background"), ("th", "background"), ("tr", "background"))

    def __init__(self):
        self.sources = []
        self.references = set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            value = (value or "").strip()
            if value.lower().startswith("cid:"):
                self.references.add(value[4:])
            if (tag, name) in self.SOURCES:
                self.sources.append(value)
        for found in re.finditer(r"url\(\s*['\"]?cid:([^'\")\s]+)", dict(attrs).get("style") or "", re.I):
            self.references.add(found.group(1))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_data(self, data):
        # Style sheets name pictures too (list bullets).
        for found in re.finditer(r"url\(\s*['\"]?cid:([^'\")\s]+)", data, re.I):
            self.references.add(found.group(1))


def picture_report(msg):
    collector = PictureCollector()
    images = []
    for path, part in leaves(msg, "0"):
        if part.get_content_type() == "text/html":
            payload = part.get_payload(decode=True) or b""
            try:
                text = payload.decode(part.get_content_charset() or "us-ascii")
            except (LookupError, UnicodeDecodeError):
                text = payload.decode("latin-1")
            browser_reading.feed(collector, text)
        elif part.get_content_maintype() == "image":
            images.append((path, str(part.get("Content-ID", "")).strip()))
    lines = []
    for path, cid in images:
        if cid.strip("<>") == "" or cid.strip("<>") not in collector.references:
            lines.append("unnamed\t%s\t%s" % (path, cid))
    for source in collector.sources:
        if not re.match(r"(cid:|https?://|data:)", source, re.I):
            lines.append("unloadable\t%s" % source)
    return "".join(line + "\n" for line in lines)


def leaves(part, path):
    if part.is_multipart():
        for i, child in enumerate(part.get_payload()):
            yield from leaves(child, "%s.%d" % (path, i + 1))
    else:
        yield path, part


def main(argv):
    if len(argv) == 3 and argv[1] == "--pictures":
        data = read_bytes(argv[2])
        if data is None:
            return 2
        msg = email.message_from_bytes(data, policy=email.policy.default)
        sys.stdout.flush()
        sys.stdout.buffer.write(picture_report(msg).encode("utf-8"))
        return 0
    if len(argv) == 3 and argv[1] == "--page":
        data = read_bytes(argv[2])
        if data is None:
            return 2
        sys.stdout.flush()
        sys.stdout.buffer.write(page_report(data).encode("utf-8"))
        return 0
    if len(argv) == 3 and argv[1] == "--html-words":
        data = read_bytes(argv[2])
        if data is None:
            return 2
        print("words\t-\t%s" % html_words(data.decode("latin-1")))
        return 0
    if len(argv) != 2:
        print("usage: check_mime.py PATH | check_mime.py --html-words PATH | check_mime.py --pictures PATH",
              file=sys.stderr)
        return 2
    data = read_bytes(argv[1])
    if data is None:
        return 2
    msg = email.message_from_bytes(data, policy=email.policy.default)
    lines, header_defects = headers(msg)
    lines += dates(msg)
    lines.append(line_report(data))
    defects = []
    walk(msg, "0", lines, defects)
    for line in lines + defects + header_defects:
        print(line)
    return 1 if defects else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
