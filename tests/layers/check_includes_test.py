#!/usr/bin/env python3
"""The include check itself: on small trees, it passes the floor plan and finds each include from a
folder above, in every layer folder (one whose name begins like the build folders' too), and a
folder that has no row.

usage: check_includes_test.py CHECKER
"""
import os
import subprocess
import sys
import tempfile

README = """# t

## Layout

| row | folder | what it holds | uses |
| --- | --- | --- | --- |
| 1 | `store/` | x | x |
| 2 | `builders/` | x | x |
| 3 | `objects/` | x | x |

## Commands
"""


def run(checker, files):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "README.md"), "w") as f:
            f.write(README)
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
        return done.returncode, done.stdout


CASES = [
    # (files, expected exit, a text the report must hold)
    ({"store/a.h": '#include "store/b.h"\n', "builders/t.cpp": '#include "store/a.h"\n',
      "objects/o.cpp": '#include "builders/t.h"\n', "build-asan/x.cpp": '#include "objects/o.h"\n'},
     0, "floor plan holds"),
    ({"builders/t.cpp": '#include "objects/chunkmethods.h"\n'}, 1,
     "builders/t.cpp:1: includes objects/chunkmethods.h, but objects/ is above builders/"),
    ({"store/a.cpp": '#include <vector>\n  #  include "builders/b.h"\n'}, 1,
     "store/a.cpp:2: includes builders/b.h, but builders/ is above store/"),
    ({"extra/a.cpp": '#include "store/a.h"\n'}, 1, "extra/: holds sources but has no row"),
]


def main(checker):
    faults = 0
    for files, code, text in CASES:
        got, out = run(checker, files)
        if got != code or text not in out:
            faults += 1
            print(f"case {sorted(files)}: exit {got}, expected {code} with {text!r}; printed:\n{out}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
