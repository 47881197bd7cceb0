#!/usr/bin/env python3
"""Adds up the GoogleTest cases the shards of a run wrote (tests/CMakeLists.txt sets GTEST_OUTPUT).

CTest counts shards; this says how many cases ran, passed and failed in them, one line:
"Cases: N passed, N failed". A folder with no results is an error: a run that ran no case says so.
"""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree


def main(folder):
    files = sorted(pathlib.Path(folder).glob("*.xml"))
    if not files:
        print(f"no case results in {folder}", file=sys.stderr)
        return 1
    ran = failed = skipped = 0
    for path in files:
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            if case.get("status", "run") != "run" or case.find("skipped") is not None:
                skipped += 1
                continue
            ran += 1
            if case.find("failure") is not None or case.find("error") is not None:
                failed += 1
    line = f"Cases: {ran - failed} passed, {failed} failed"
    print(line + (f", {skipped} skipped" if skipped else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
