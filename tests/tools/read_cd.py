#!/usr/bin/env python3
"""Reads a .CD file apart from the engine: the data-type word, the font table, then CD records in
their three header forms. Prints what it finds, one line each, tab-separated:

  table  N  rows  columns  cells  complete(0/1)  pretable(0/1)
  layer  N  positioning(0/1)  box(0/1)
  link   URL
  text   TEXT  (the text of every non-empty text run, as Latin-1)
  face   ID  NAME  (each face of the font table)
  pabs   DEFINITIONS  REFERENCES  (counts of paragraph definitions and references)
  unresolved  ID  OFFSET  (a paragraph reference whose definition no earlier record gave)
  redefined   ID  OFFSET  (a paragraph definition whose id an earlier one already took)

Exits 2 when the file is not a .CD file or a record runs past its end.
"""
import struct
import sys

TABLE_BEGIN, TABLE_CELL, TABLE_END = 0xA3, 0xA4, 0xA5
PRE_TABLE, BEGIN, END = 0xFFFB, 0xDD, 0xDE
LAYER, POSITIONING, BOX = 0x6C, 0x6B, 0x6A
STORAGE_LINK, TEXT = 0xFFC4, 0xFF85
PAB_DEFINITION, PAB_REFERENCE = 0xFF82, 0x83
# Font table: header (signature, length), WORD face count, then 34-byte faces (id, family, 32-byte name).
FONT_ENTRY, FONT_NAME_AT, FONT_NAME_SIZE = 34, 2, 32


def records(data, at):
    while at < len(data):
        if at + 2 > len(data):
            raise ValueError("header past the end at %d" % at)
        high = data[at + 1]
        if high == 0xFF:
            signature, length = struct.unpack_from("<HH", data, at)
        elif high == 0x00:
            signature, length = struct.unpack_from("<HI", data, at)
        else:
            signature, length = data[at], data[at + 1]
        if length < 2 or at + length > len(data):
            raise ValueError("record 0x%04X at %d runs past the end" % (signature, at))
        yield signature, data[at:at + length], at
        at += length + (length & 1)


def main(path):
    data = open(path, "rb").read()
    if len(data) < 2 or struct.unpack_from("<H", data, 0)[0] != 1:
        print("not a .CD file", file=sys.stderr)
        return 2
    tables, layers, out = [], [], []
    pretable_pending = False
    table = None
    layer = None
    try:
        stream = records(data, 2)
        _, fonts, _ = next(stream)  # the font table
        count = struct.unpack_from("<H", fonts, 4)[0]
        for i in range(count):
            entry = fonts[6 + FONT_ENTRY * i:6 + FONT_ENTRY * (i + 1)]
            if len(entry) == FONT_ENTRY:
                name = entry[FONT_NAME_AT:FONT_NAME_AT + FONT_NAME_SIZE].split(b"\0")[0].decode("latin-1")
                out.append("face\t%d\t%s" % (entry[0], name))
        defined = set()
        definitions = references = 0
        for signature, record, offset in stream:
            if signature == PAB_DEFINITION:
                pab = struct.unpack_from("<H", record, 4)[0]
                if pab in defined:
                    out.append("redefined\t%d\t%d" % (pab, offset))
                defined.add(pab)
                definitions += 1
            elif signature == PAB_REFERENCE:
                pab = struct.unpack_from("<H", record, 2)[0]
                if pab not in defined:
                    out.append("unresolved\t%d\t%d" % (pab, offset))
                references += 1
            if signature == PRE_TABLE:
                pretable_pending = True
            elif signature == TABLE_BEGIN:
                table = {"cells": set(), "pretable": pretable_pending}
                pretable_pending = False
            elif signature == TABLE_CELL and table is not None:
                table["cells"].add((record[2], record[3]))
            elif signature == TABLE_END and table is not None:
                tables.append(table)
                table = None
            elif signature == BEGIN and struct.unpack_from("<H", record, 4)[0] == LAYER:
                layer = {"positioning": False, "box": False}
            elif signature == POSITIONING and layer is not None and len(record) == 72:
                layer["positioning"] = True
            elif signature == BOX and layer is not None and len(record) == 90:
                layer["box"] = True
            elif signature == END and struct.unpack_from("<H", record, 4)[0] == LAYER and layer is not None:
                layers.append(layer)
                layer = None
            elif signature == STORAGE_LINK:
                length = struct.unpack_from("<H", record, 10)[0]
                out.append("link\t" + record[24:24 + length].decode("latin-1"))
            elif signature == TEXT and len(record) > 8:
                out.append("text\t" + record[8:].decode("latin-1"))
        out.append("pabs\t%d\t%d" % (definitions, references))
    except (ValueError, StopIteration, struct.error) as e:
        print(e, file=sys.stderr)
        return 2
    for n, t in enumerate(tables, 1):
        cells = t["cells"]
        rows = 1 + max(r for r, _ in cells) if cells else 0
        columns = 1 + max(c for _, c in cells) if cells else 0
        complete = int(len(cells) == rows * columns)
        print("table\t%d\t%d\t%d\t%d\t%d\t%d" % (n, rows, columns, len(cells), complete, int(t["pretable"])))
    for n, l in enumerate(layers, 1):
        print("layer\t%d\t%d\t%d" % (n, int(l["positioning"]), int(l["box"])))
    for line in out:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
