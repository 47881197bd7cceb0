#!/usr/bin/env python3
"""The style each element of a page takes from its class, read as a browser reads the page (html5lib).

page_classes.py FILE TAG...   one line per element of the tags named, in document order:
                              "TAG<TAB>TEXT<TAB>DECLARATIONS", TEXT the element's own text and its
                              children's (as page_text.py reads it, a br written "[br]"), DECLARATIONS
                              those of the style sheet's rules whose selector is the tag with one of
                              the element's classes ("div.name"), joined by " | " in sheet order
                              (with their blanks folded), "-" when a class of the element has no rule,
                              "" when the element has no class.
Exit 0 when read, 2 when the file cannot be read.
"""
import re
import sys

import html5lib

NAMESPACE = "{http://www.w3.org/1999/xhtml}"
RULE = re.compile(r"([^{}]+)\{([^{}]*)\}")


def text_of(element):
    parts = [element.text or ""]
    for child in element:
        if child.tag == NAMESPACE + "br":
            parts.append("[br]")
        elif isinstance(child.tag, str):
            parts.append(text_of(child))
        parts.append(child.tail or "")
    return "".join(parts)


def rules_of(tree):
    rules = {}
    for style in tree.iter(NAMESPACE + "style"):
        for selectors, declarations in RULE.findall(style.text or ""):
            folded = " ".join(declarations.split())
            for selector in selectors.split(","):
                rules.setdefault(selector.strip().lower(), []).append(folded)
    return rules


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
    except OSError as e:
        print(e, file=sys.stderr)
        return 2
    tree = html5lib.parse(data, treebuilder="etree", transport_encoding="utf-8")
    rules = rules_of(tree)
    tags = set(sys.argv[2:])
    out = []
    for element in tree.iter():
        if not isinstance(element.tag, str) or not element.tag.startswith(NAMESPACE):
            continue
        tag = element.tag[len(NAMESPACE):]
        if tag not in tags:
            continue
        text = text_of(element).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
        found = []
        for name in (element.get("class") or "").split():
            declared = rules.get(tag + "." + name.lower())
            if declared is None:
                found = ["-"]
                break
            found.extend(declared)
        out.append(tag + "\t" + text + "\t" + " | ".join(found))
    sys.stdout.buffer.write(("\n".join(out) + ("\n" if out else "")).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
