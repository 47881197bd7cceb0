#!/usr/bin/env python3
"""Imports every HTML page a Debian package ships under /usr/share/doc and checks what survives.

    realpages.py --tavlo TAVLO --work DIR FOLDER...

Each .htm or .html file below each folder is imported with `tavlo import` and the .CD file rendered
again with `tavlo html`. The page is kept when the import and the rendering succeed, every word of the
page's body comes back in the same order (read by htmlkeeps.py: html.parser, body only, blanks
collapsed; the rendering may add words, such as a link's text where the page had none), and every table
comes back with as many rows and columns, in the same order. A folder without pages fails: the packages
are installed wherever the tests run. Run it with the sanitizers' build of tavlo to have the import's
memory checked on pages nobody wrote for it.

Exit 0 when every page is kept; 1 with a few lines for each page that is not.
"""
import argparse
import importlib.util
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load_checker():
    spec = importlib.util.spec_from_file_location("htmlkeeps", os.path.join(HERE, "htmlkeeps.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def pages_below(folder):
    found = []
    for top, _, names in os.walk(folder):
        found += [os.path.join(top, n) for n in names if n.lower().endswith((".htm", ".html"))]
    return sorted(found)


def missing_word(source, result):
    """The index of the first word of source that result lacks in order, or None when all are there."""
    at = 0
    for i, word in enumerate(source):
        while at < len(result) and result[at] != word:
            at += 1
        if at == len(result):
            return i
        at += 1
    return None


def check_page(page, tavlo, work, checker):
    name = page.strip("/").replace("/", "_")
    imported = os.path.join(work, name + ".cd")
    rendered = os.path.join(work, name + ".html")
    for path in (imported, rendered):
        if os.path.exists(path):
            os.remove(path)
    for step, command in (("import", [tavlo, "import", page, "-o", imported]),
                          ("html", [tavlo, "html", imported, "-o", rendered])):
        result = subprocess.run(command, capture_output=True, text=True, errors="replace")
        if result.returncode != 0:
            return ["tavlo %s exited with %d: %s" % (step, result.returncode, (result.stdout + result.stderr)[-2000:])]
    source, again = checker.Reading(page), checker.Reading(rendered)
    problems = []
    words, back = source.text.split(), again.text.split()
    lost = missing_word(words, back)
    if lost is not None:
        problems.append("word %d of %d, %r, is lost; the page reads: %s" % (
            lost + 1, len(words), words[lost], " ".join(words[max(0, lost - 8):lost + 8])))
    shapes, shapes_back = [t[:2] for t in source.tables], [t[:2] for t in again.tables]
    if shapes != shapes_back:
        problems.append("tables (rows, columns): the page has %s, the import %s" % (shapes, shapes_back))
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description="Imports the HTML pages of installed packages.")
    parser.add_argument("--tavlo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args(argv)
    os.makedirs(args.work, exist_ok=True)
    checker = load_checker()
    failed = 0
    for folder in args.folders:
        pages = pages_below(folder)
        if not pages:
            print("realpages: %s holds no HTML page (is its package installed?)" % folder)
            failed += 1
        for page in pages:
            problems = check_page(page, args.tavlo, args.work, checker)
            print("%s: %s" % (page, "kept" if not problems else "NOT kept"))
            for problem in problems:
                print("    " + problem)
            failed += 1 if problems else 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
