#!/usr/bin/env python3
"""The HTML round trip of one sample message, as a user would run it with tavlo.

    roundtrip.py --tavlo TAVLO --work DIR [--tables] [--links] [--import-options TEXT] [--via-mime] SAMPLE.cd

H1 is `tavlo html SAMPLE.cd`; H1 is imported with `tavlo import` into R.cd (with --via-mime the sample
goes out with `tavlo mime` and the .eml is imported instead); H2 is `tavlo html R.cd`. The round trip
keeps the message when htmlkeeps.py finds that H1 and H2 read alike (--tables, --links passed on) and
H2 passes onsgmls with the HTML 4.01 DTD, but for the attributes the writers give mail programs that the
DTD lacks (border and background on td and th; vspace and hspace on table, p and div; color on hr).

Exit 0 when the round trip keeps the message; 1 with the step that failed and what it printed; 77 when
onsgmls or its catalogs are missing and the run does not require them (TAVLO_REQUIRE_VALIDATORS unset or
0); where it does, a missing validator is a failure.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "htmlkeeps.py")
HTML401_CATALOG = "/usr/share/sgml/html/dtd/4.01/catalog"
ENTITY_CATALOG = "/usr/share/sgml/html/entities/catalog"
SKIP = 77

# Attributes the DTD lacks that the writers write on purpose, by element.
ALLOWED_ATTRIBUTES = {
    "td": {"border", "background"}, "th": {"border", "background"},
    "table": {"vspace", "hspace"}, "p": {"vspace", "hspace"}, "div": {"vspace", "hspace"},
    "hr": {"color"},
}


def validators_required():
    value = os.environ.get("TAVLO_REQUIRE_VALIDATORS", "")
    return value not in ("", "0")


def have_html401_validator():
    return shutil.which("onsgmls") is not None and all(os.access(p, os.R_OK) for p in (HTML401_CATALOG, ENTITY_CATALOG))


def tag_at(lines, line, column):
    """The name of the tag that stands at or before a line and column (both from 1)."""
    if line < 1 or line > len(lines):
        return ""
    text = "\n".join(lines[:line - 1] + [lines[line - 1][:column]])
    at = text.rfind("<")
    m = re.match(r"<([A-Za-z0-9]+)", text[at:]) if at >= 0 else None
    return m.group(1).lower() if m else ""


def html401_findings(path):
    """onsgmls's findings on the file, less the attributes the writers give on purpose."""
    env = dict(os.environ, SGML_CATALOG_FILES="")
    result = subprocess.run(["onsgmls", "-s", "-c", HTML401_CATALOG, "-c", ENTITY_CATALOG, path],
                            capture_output=True, text=True, env=env)
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    findings = []
    output = (result.stdout + result.stderr).splitlines()
    if result.returncode != 0 and not output:
        findings.append("onsgmls exited with %d and said nothing" % result.returncode)
    for finding in output:
        m = re.match(r'^onsgmls:.*:(\d+):(\d+):E: there is no attribute "([A-Za-z]+)"$', finding)
        if m and m.group(3).lower() in ALLOWED_ATTRIBUTES.get(tag_at(lines, int(m.group(1)), int(m.group(2))), ()):
            continue
        findings.append(finding)
    return findings


def run(step, command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        print("roundtrip: %s failed (exit %d): %s" % (step, result.returncode, " ".join(command)))
        sys.stdout.write(result.stdout + result.stderr)
        return False
    return True


def main(argv):
    parser = argparse.ArgumentParser(description="The HTML round trip of one sample message.")
    parser.add_argument("--tavlo", required=True, help="the tavlo program")
    parser.add_argument("--work", required=True, help="a folder for the files of the round trip")
    parser.add_argument("--tables", action="store_true", help="the tables must be kept too")
    parser.add_argument("--links", action="store_true", help="the links must be kept too")
    parser.add_argument("--import-options", default="", help="the import options")
    parser.add_argument("--via-mime", action="store_true", help="import the sample's MIME message")
    parser.add_argument("sample")
    args = parser.parse_args(argv)

    if not have_html401_validator():
        if validators_required():
            print("roundtrip: onsgmls or the HTML 4.01 DTDs of sgml-data are missing, and this run requires them")
            return 1
        print("roundtrip: onsgmls or the HTML 4.01 DTDs are not installed: skipped")
        return SKIP
    os.makedirs(args.work, exist_ok=True)
    name = os.path.splitext(os.path.basename(args.sample))[0] + (".mime" if args.via_mime else "")
    first = os.path.join(args.work, name + ".h1.html")
    again = os.path.join(args.work, name + ".r.cd")
    second = os.path.join(args.work, name + ".h2.html")
    for path in (first, again, second):
        if os.path.exists(path):
            os.remove(path)

    if not run("rendering the sample", [args.tavlo, "html", args.sample, "-o", first]):
        return 1
    source = first
    if args.via_mime:
        source = os.path.join(args.work, name + ".eml")
        if not run("converting the sample to MIME", [args.tavlo, "mime", args.sample, "-o", source, "--from",
                                                     "ana@example.com", "--to", "team@example.com", "--subject",
                                                     "Round trip"]):
            return 1
    command = [args.tavlo, "import", source, "-o", again]
    if args.import_options:
        command += ["--options", args.import_options]
    if not run("importing " + os.path.basename(source), command):
        return 1
    if not run("rendering the import", [args.tavlo, "html", again, "-o", second]):
        return 1

    failed = False
    keeps = [sys.executable, CHECKER] + (["--tables"] if args.tables else []) + (["--links"] if args.links else [])
    result = subprocess.run(keeps + [first, second], capture_output=True, text=True)
    if result.returncode != 0:
        print("roundtrip: the import does not keep what a reader sees (%s against %s)" % (first, second))
        sys.stdout.write(result.stdout + result.stderr)
        failed = True
    findings = html401_findings(second)
    if findings:
        print("roundtrip: %s is not valid HTML 4.01:" % second)
        print("\n".join(findings[:20]))
        failed = True
    if not failed:
        print("roundtrip: %s kept" % args.sample)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
