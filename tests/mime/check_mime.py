#!/usr/bin/env python3
"""Reads a MIME message (or a bare header block) with Python's own email package and describes what
that parser saw, one line each, so that a test can compare the engine's output with an independent
reading of it.

    check_mime.py PATH

Lines printed (fields separated by a tab):
    header  NAME  VALUE          each header of the message, in order, as the parser unfolded it
    date    NAME  ISO-TIME       Date, Delivery-date and the date after ';' of Received, as parsed
    part    PATH  CONTENT-TYPE  CONTENT-ID  TRANSFER-ENCODING  PAYLOAD
                                 each part of the tree (PATH "0", "0.1", ...); PAYLOAD is the decoded
                                 payload of a leaf as a Python bytes literal, "-" for a multipart
    defect  PATH  NAME           every defect the parser recorded

Exit status: 0 when the parser recorded no defect, 1 when it did, 2 when the file cannot be read.
"""
import email
import email.policy
import email.utils
import re
import sys


def dates(msg):
    out = []
    for name, value in msg.items():
        lower = name.lower()
        text = None
        if lower in ("date", "delivery-date"):
            text = value
        elif lower == "received" and ";" in value:
            text = value.rsplit(";", 1)[1].strip()
        if text is None:
            continue
        try:
            parsed = email.utils.parsedate_to_datetime(text)
            out.append("date\t%s\t%s" % (name, parsed.isoformat()))
        except (TypeError, ValueError, IndexError):
            out.append("date\t%s\tunparsable" % name)
    return out


def walk(part, path, lines, defects):
    for defect in part.defects:
        defects.append("defect\t%s\t%s" % (path, type(defect).__name__))
    if part.is_multipart():
        lines.append("part\t%s\t%s\t%s\t%s\t-" % (path, part.get_content_type(), part.get("Content-ID", ""),
                                                 part.get("Content-Transfer-Encoding", "")))
        for i, child in enumerate(part.get_payload()):
            walk(child, "%s.%d" % (path, i + 1), lines, defects)
    else:
        payload = part.get_payload(decode=True)
        lines.append("part\t%s\t%s\t%s\t%s\t%r" % (path, part.get_content_type(), part.get("Content-ID", ""),
                                                  part.get("Content-Transfer-Encoding", ""), payload))


def main(argv):
    if len(argv) != 2:
        print("usage: check_mime.py PATH", file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as f:
            data = f.read()
    except OSError as e:
        print("cannot read %s: %s" % (argv[1], e), file=sys.stderr)
        return 2
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    lines = ["header\t%s\t%s" % (name, re.sub(r"\r?\n", "", value)) for name, value in msg.items()]
    lines += dates(msg)
    defects = []
    walk(msg, "0", lines, defects)
    for line in lines + defects:
        print(line)
    return 1 if defects else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
