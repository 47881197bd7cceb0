#!/usr/bin/env python3
"""Checks the floor plan: a file of a layer folder includes headers of its own folder and of the
folders below it, never of a folder above.

The order is the layer table of the README's "Layout" section, read from the top row (the lowest
layer) down; every folder holding C++ sources must have a row there. Prints one line per fault and
exits with 1 when there is any.

usage: check_includes.py SOURCE_ROOT
"""
import os
import re
import sys

ROW = re.compile(r"^\|\s*\d+\s*\|\s*`([a-z0-9_]+)/`")
INCLUDE = re.compile(r'^\s*#\s*include\s*"(([a-z0-9_]+)/[^"]+)"')
SOURCE_SUFFIXES = (".h", ".cpp")
# Folders outside the layers: they may use any layer.
NOT_LAYERS = {"tests", "bench", "build", "out"}


def read_layers(readme):
    layers = []
    in_layout = False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                in_layout = line.strip() == "## Layout"
                continue
            m = ROW.match(line) if in_layout else None
            if m:
                layers.append(m.group(1))
    return layers


def main(root):
    layers = read_layers(os.path.join(root, "README.md"))
    if not layers:
        print("README.md: no layer table in its Layout section")
        return 1
    rank = {name: i for i, name in enumerate(layers)}
    faults = []
    for entry in sorted(os.listdir(root)):
        folder = os.path.join(root, entry)
        if entry.startswith(".") or entry.startswith("build-") or entry in NOT_LAYERS:
            continue
        if not os.path.isdir(folder):
            continue
        sources = [n for n in sorted(os.listdir(folder)) if n.endswith(SOURCE_SUFFIXES)]
        if not sources:
            continue
        if entry not in rank:
            faults.append(f"{entry}/: holds sources but has no row in the README's layer table")
            continue
        for name in sources:
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header, target = m.group(1), m.group(2)
                    if target not in rank:
                        if os.path.isdir(os.path.join(root, target)):
                            faults.append(f"{entry}/{name}:{number}: includes from {target}/, which is no layer")
                        continue
                    if rank[target] > rank[entry]:
                        faults.append(f"{entry}/{name}:{number}: includes {header}, "
                                      f"but {target}/ is above {entry}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the floor plan ({' < '.join(layers)})")
        return 1
    print(f"floor plan holds: {' < '.join(layers)}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
