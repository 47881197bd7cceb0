#!/usr/bin/env python3
"""Compares the start and end tags `tavlo parse --tokens` reads from HTML pages with those of Python's
own html.parser, an independent reader of the same markup.

usage: check_tokens.py TAVLO [--shard K/N] PACKAGE... | check_tokens.py TAVLO --files PAGE...

With packages, the pages are the .html/.htm files the Debian packages install under /usr/share/doc; a
package that is not installed or installs no page fails the run. Each page is read in the encoding it
declares (a meta charset or an XML declaration; Latin-1, HTML's old default, without one). With
--shard K/N only every N-th page from the K-th on (K from 0) is read, so that several runs share the work.

What the two readers are allowed to differ in, and is normalised before the comparison:
- tavlo keeps a tag's attributes in reverse source order (the list is reversed back);
- tavlo drops line ends inside quoted values and collapses white space to one blank; "&nbsp;" reads as
  a blank; URL values have backslashes turned into slashes;
- tavlo reads the end tag of a script or style element with its content (it is no token of its own);
- tavlo adds the attributes a page left out (script type, style type, stylesheet link type), which are
  removed again when the page did not have them.
Exit status 0 when every page agrees, 1 otherwise (one line per difference on standard error).
"""
import html.parser
import json
import os
import re
import subprocess
import sys

URL_ATTRIBUTES = {"href", "src", "action", "cite", "classid", "codebase", "data", "longdesc", "profile",
                  "background", "datasrc", "lowsrc"}
ADDED = {("script", "type", "text/javascript"), ("style", "type", "text/css"), ("link", "type", "text/css")}
ENCODINGS = {"utf-8": "utf8", "utf8": "utf8", "us-ascii": "ascii", "ascii": "ascii", "iso-8859-1": "latin1",
             "latin1": "latin1", "latin-1": "latin1", "windows-1252": "latin1", "iso-2022-jp": "iso2022",
             "macintosh": "mac", "x-mac-roman": "mac"}
PYTHON_CODECS = {"utf8": "utf-8", "ascii": "latin-1", "latin1": "latin-1", "mac": "mac-roman", "iso2022": "iso2022_jp"}


def declared_encoding(data):
    head = data[:4096].decode("latin-1")
    m = re.search(r"<meta[^>]*charset\s*=\s*[\"']?([A-Za-z0-9_.:-]+)", head, re.I) or \
        re.search(r"<\?xml[^>]*encoding\s*=\s*[\"']([A-Za-z0-9_.:-]+)", head, re.I)
    if m is None:
        return "latin1"
    return ENCODINGS.get(m.group(1).lower(), "latin1")


def windows_1252(text):
    """The C1 controls as the Windows character set has them (the parser maps them the same way)."""
    out = []
    for ch in text:
        if 0x80 <= ord(ch) <= 0x9F:
            try:
                out.append(bytes([ord(ch)]).decode("cp1252"))
            except UnicodeDecodeError:
                pass
        else:
            out.append(ch)
    return "".join(out)


def normal_value(name, value):
    if value is None:
        return None
    value = value.replace("\r", "").replace("\n", "").replace("\u00a0", " ")
    value = re.sub(r"[ \t\f]+", " ", value)
    if name in URL_ATTRIBUTES:
        value = value.replace("\\", "/")
    return value


class Collector(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(("start", tag, [(n, normal_value(n, v)) for n, v in attrs]))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        # tavlo's script reader takes the end tag of script and style content with the content.
        if tag not in ("script", "style"):
            self.tags.append(("end", tag, []))


def python_tags(data, encoding):
    text = data.decode(PYTHON_CODECS[encoding], errors="replace")
    text = windows_1252(text)
    collector = Collector()
    collector.feed(text)
    collector.close()
    return collector.tags


def tavlo_tags(tavlo, page, encoding):
    run = subprocess.run([tavlo, "parse", page, "--tokens", "--encoding", encoding], capture_output=True)
    if run.returncode != 0:
        raise RuntimeError("tavlo exited with %d: %s" % (run.returncode, run.stderr.decode(errors="replace").strip()))
    tags = []
    lines = run.stdout.decode("utf-8").splitlines()
    if not lines or "warnings" not in json.loads(lines[-1]):
        raise RuntimeError("the token stream does not end with the counts")
    for line in lines[:-1]:
        token = json.loads(line)
        kind = token["type"]
        if kind not in ("start", "empty", "end"):
            continue
        if kind == "end":
            tags.append(("end", token["name"], []))
            continue
        given = [(n, v) for n, v in reversed(token["attrs"])]
        tags.append(("start", token["name"], [(n, normal_value(n, v)) for n, v in given]))
    return tags


def drop_added(ours, theirs):
    """Removes the attributes tavlo added that the page did not have."""
    out = []
    for (kind, name, attrs), (_, other_name, other_attrs) in zip(ours, theirs):
        names = {n for n, _ in other_attrs} if name == other_name else set()
        kept = [(n, v) for n, v in attrs if not ((name, n, v) in ADDED and n not in names)]
        out.append((kind, name, kept))
    return out + ours[len(theirs):]


def pages_of(packages):
    pages = []
    for package in packages:
        listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
        found = [p for p in listing.stdout.split("\n")
                 if p.startswith("/usr/share/doc/") and re.search(r"\.html?$", p) and os.path.isfile(p)]
        if listing.returncode != 0 or not found:
            raise RuntimeError("package %s: not installed or no HTML page under /usr/share/doc" % package)
        pages.extend(found)
    return pages


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    tavlo = argv[1]
    rest = argv[2:]
    shard, shards = 0, 1
    if rest[0] == "--shard":
        m = re.fullmatch(r"(\d+)/(\d+)", rest[1] if len(rest) > 1 else "")
        if not m or int(m.group(1)) >= int(m.group(2)):
            print("check_tokens.py: --shard needs K/N with K < N", file=sys.stderr)
            return 2
        shard, shards = int(m.group(1)), int(m.group(2))
        rest = rest[2:]
    try:
        pages = rest[1:] if rest[0] == "--files" else pages_of(rest)
    except (RuntimeError, IndexError) as e:
        print(e if isinstance(e, RuntimeError) else __doc__, file=sys.stderr)
        return 1
    pages = pages[shard::shards]
    failures = 0
    for page in pages:
        with open(page, "rb") as f:
            data = f.read()
        encoding = declared_encoding(data)
        try:
            theirs = python_tags(data, encoding)
            ours = drop_added(tavlo_tags(tavlo, page, encoding), theirs)
        except (RuntimeError, ValueError) as e:
            print("%s: %s" % (page, e), file=sys.stderr)
            failures += 1
            continue
        if ours != theirs:
            failures += 1
            for i, (a, b) in enumerate(zip(ours, theirs)):
                if a != b:
                    print("%s: tag %d differs: tavlo %r, html.parser %r" % (page, i, a, b), file=sys.stderr)
                    break
            else:
                print("%s: %d tags against %d" % (page, len(ours), len(theirs)), file=sys.stderr)
    print("%d pages, %d differ" % (len(pages), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
