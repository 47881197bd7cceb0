#!/usr/bin/env python3
"""Prints the conversion benchmarks of a Google Benchmark JSON report as one table, then the targets,
then the HTML parser's throughput against the memcpy floor and libxml2 over the same pages, one large
page parsed and imported, and one page parsed after 10 and after 1,000 others."""
import json
import sys

STAGES = {"BM_Floor": "floor", "BM_Load": "load", "BM_Html": "html", "BM_Mime": "mime", "BM_GMime": "gmime"}
PARSER = {"BM_MemcpyFloor": "memcpy", "BM_TavloLexer": "lexer", "BM_TavloParse": "parse",
          "BM_LibxmlHtmlReadMemory": "libxml2", "BM_GumboParse": "gumbo", "BM_TavloImport": "import"}
SIZES = {20: "20 KB", 1024: "1 MB", 10240: "10 MB"}


def main(path):
    with open(path) as f:
        report = json.load(f)
    rows = {}
    parser = {}
    for b in report["benchmarks"]:
        if b["name"] in PARSER and b.get("run_type") != "aggregate":
            parser[PARSER[b["name"]]] = {"mbs": b.get("bytes_per_second", 0) / (1024 * 1024),
                                         "error": b.get("error_message")}
            continue
        family, _, arg = b["name"].partition("/kb:")
        if family not in STAGES or b.get("run_type") == "aggregate":
            continue
        kb = int(arg.split("/")[0])
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        rows[(STAGES[family], kb)] = {
            "ms": b["cpu_time"] * scale,
            "mbs": b.get("bytes_per_second", 0) / (1024 * 1024),
            "floor": b.get("floor"),
            "peak": b.get("peak_MB"),
            "budget": b.get("budget_MB"),
            "error": b.get("error_message"),
        }
    print(f"{'stage':<6} {'size':>6} {'time (ms)':>11} {'MB/s':>9} {'x floor':>8} {'peak MB':>8} {'budget MB':>10}")
    for stage in STAGES.values():
        for kb, size in SIZES.items():
            r = rows.get((stage, kb))
            if r is None:
                continue
            if r["error"]:
                print(f"{stage:<6} {size:>6}  failed: {r['error']}")
                continue
            peak = f"{r['peak']:8.1f}" if r["peak"] is not None else f"{'':8}"
            budget = f"{r['budget']:10.1f}" if r["budget"] is not None else f"{'':10}"
            print(f"{stage:<6} {size:>6} {r['ms']:11.3f} {r['mbs']:9.1f} {r['floor']:8.2f} {peak} {budget}")

    print("\ntargets (processor time of one core):")
    def verdict(ok):
        return "met" if ok else "MISSED"
    for stage in ("load", "html", "mime"):
        a, b = rows.get((stage, 1024)), rows.get((stage, 10240))
        if a and b and not a["error"] and not b["error"]:
            growth = b["ms"] / a["ms"]
            print(f"  {stage}: 10 times the records cost {growth:.1f} times the time (at most 12): {verdict(growth <= 12)}")
    for kb in (1024, 10240):
        r = rows.get(("html", kb))
        if r and not r["error"]:
            print(f"  html {SIZES[kb]}: {r['mbs']:.1f} MB/s (50 or better): {verdict(r['mbs'] >= 50)}")
    r = rows.get(("mime", 20))
    if r and not r["error"]:
        print(f"  mime 20 KB: {r['ms']:.3f} ms (under 1): {verdict(r['ms'] < 1)}")
    for kb in SIZES:
        r = rows.get(("mime", kb))
        if r and not r["error"]:
            print(f"  mime {SIZES[kb]}: {r['floor']:.1f} times the floor (at most 20): {verdict(r['floor'] <= 20)}")
    for stage in ("html", "mime"):
        r = rows.get((stage, 10240))
        if r and not r["error"] and r["peak"] is not None:
            print(f"  {stage} 10 MB: peak {r['peak']:.1f} MB (below {r['budget']:.1f}): {verdict(r['peak'] < r['budget'])}")
    # The MIME layer (the message less its HTML rendering) against GMime wrapping the same HTML.
    for kb in SIZES:
        html, mime, gmime = rows.get(("html", kb)), rows.get(("mime", kb)), rows.get(("gmime", kb))
        if html and mime and gmime and not (html["error"] or mime["error"] or gmime["error"]) and gmime["ms"] > 0:
            layer = max(mime["ms"] - html["ms"], 0.0)
            times = layer / gmime["ms"]
            print(f"  mime layer {SIZES[kb]}: {layer:.3f} ms, {times:.2f} times GMime's {gmime['ms']:.3f} ms "
                  f"(at most 1): {verdict(times <= 1)}")

    print_parser(parser)
    print_large_pages(report)
    print_parse_after_pages(report)
    print_styles(report)
    print_style_classes(report)
    print_nested_styles(report)
    print_start(report)
    print_command(report)
    print_attachments(report)
    print_received(report)
    print_received_attachments(report)
    print_received_memory(report)
    print_received_parts_command(report)
    print_received_picture(report)
    print_route_pictures(report)
    print_highlight_text(report)
    print_chunk_selection(report)
    print_picture_places(report)
    print_received_page(report)
    print_table_cells(report)
    print_staircase(report)
    print_attachment_lookups(report)
    print_received_paragraph(report)
    print_sweep(report)


def runs_by_count(report, family, argument, clock):
    """The runs of one benchmark family by its count argument ("FAMILY/ARGUMENT:N"): N -> (milliseconds
    of the clock given, error message or None)."""
    runs = {}
    for b in report["benchmarks"]:
        name, _, arg = b["name"].partition(f"/{argument}:")
        if name != family or b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        runs[int(arg.split("/")[0])] = (b[clock] * scale, b.get("error_message"))
    return runs


def counter_by_count(report, family, argument, counter):
    """A counter of the runs of one benchmark family by its count argument: N -> value."""
    values = {}
    for b in report["benchmarks"]:
        name, _, arg = b["name"].partition(f"/{argument}:")
        if name != family or b.get("run_type") == "aggregate" or counter not in b:
            continue
        values[int(arg.split("/")[0])] = b[counter]
    return values


def print_eightfold(report, family, argument, clock, title, noun):
    """A benchmark at two counts eight times apart: the time of each, then the growth (eight times the
    count at most ten times the time)."""
    runs = runs_by_count(report, family, argument, clock)
    if not runs:
        return
    print(f"\n{title}:")
    for n in sorted(runs):
        ms, error = runs[n]
        print(f"  {n:>6} {noun}: " + (f"failed: {error}" if error else f"{ms:10.1f} ms" if ms >= 1 else f"{ms:10.3f} ms"))
    counts = sorted(runs)
    if len(counts) == 2 and not any(runs[n][1] for n in counts) and runs[counts[0]][0] > 0:
        growth = runs[counts[1]][0] / runs[counts[0]][0]
        factor = counts[1] / counts[0]
        limit = 10 * factor / 8
        print(f"  {factor:.0f} times the {noun} cost {growth:.1f} times the time (at most {limit:.0f}): "
              f"{'met' if growth <= limit else 'MISSED'}")


def print_table_cells(report):
    """The import of a table with as many columns (col elements) as cells in its one row."""
    print_eightfold(report, "BM_ImportTableCells", "cells", "cpu_time",
                    "HTML import of a table, columns and cells of one row", "columns and cells")


def print_staircase(report):
    """tavlo html and tavlo mime of an imported table whose row spans push each row's cell one column on."""
    for family, job in (("BM_StaircaseHtml", "html"), ("BM_StaircaseMime", "mime")):
        print_eightfold(report, family, "rows", "real_time",
                        f"tavlo {job} of a staircase of row spans (processor time)", "rows")


def print_attachments(report):
    """A received message imported with 0, 1, 8 and 32 attachments: the time of 32 against none (at
    most 2 times), and the peak memory of one import, which must not grow with the attachments (32 at
    most 1 MB above 1)."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/attachments:")
        if family != "BM_ImportAttachments" or b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        runs[int(arg.split("/")[0])] = (b["cpu_time"] * scale, b.get("peak_MB"), b.get("error_message"))
    if not runs:
        return
    print("\nreceived message with attachments (import, processor time):")
    for n in sorted(runs):
        ms, peak, error = runs[n]
        if error:
            print(f"  {n:>3} attachments: failed: {error}")
            continue
        line = f"  {n:>3} attachments: {ms:9.1f} ms, peak {peak:.1f} MB"
        if n and 0 in runs and not runs[0][2]:
            line += f", {(ms - runs[0][0]) / n:.2f} ms an attachment"
        print(line)
    none, many, one = runs.get(0), runs.get(32), runs.get(1)
    if none and many and not none[2] and not many[2] and none[0] > 0:
        ratio = many[0] / none[0]
        print(f"  32 attachments cost {ratio:.1f} times the message without any (at most 2): "
              f"{'met' if ratio <= 2 else 'MISSED'}")
    if one and many and not one[2] and not many[2] and one[1] is not None and many[1] is not None:
        growth = many[1] - one[1]
        print(f"  peak of 32 attachments {growth:+.1f} MB against 1 (at most +1): {'met' if growth <= 1 else 'MISSED'}")


RECEIVED = {"BM_ReceivedReferences": "cid: references of a received message, read",
            "BM_ReceivedReferencesImport": "cid: references of a received message, imported",
            "BM_ReceivedHtmlAttachments": "attachments of a received message, tavlo html IN.eml"}


def print_received(report):
    """Received mail whose sender sets the counts, each at two counts ten times apart: the growth of
    the time (processor time; the command's child for tavlo html) for ten times the count (at most 12)."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/")
        if family not in RECEIVED or b.get("run_type") == "aggregate":
            continue
        count = int(arg.split("/")[0].split(":")[-1])
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        ms = (b["real_time"] if family == "BM_ReceivedHtmlAttachments" else b["cpu_time"]) * scale
        runs.setdefault(family, {})[count] = (ms, b.get("error_message"))
    if not runs:
        return
    print("\nreceived mail:")
    for family, what in RECEIVED.items():
        counts = sorted(runs.get(family, {}))
        for count in counts:
            ms, error = runs[family][count]
            print(f"  {count:>7} {what}: " + (f"failed: {error}" if error else f"{ms:10.1f} ms"))
        if len(counts) == 2 and not any(runs[family][c][1] for c in counts) and runs[family][counts[0]][0] > 0:
            growth = runs[family][counts[1]][0] / runs[family][counts[0]][0]
            factor = counts[1] / counts[0]
            verdict = "met" if growth <= 12 * factor / 10 else "MISSED"
            print(f"  {what}: {factor:.0f} times the count costs {growth:.1f} times the time (at most 12): {verdict}")


def print_received_attachments(report):
    """Received mail whose sender counts the attachments (the conversion, processor time): text parts
    of one byte each, every one an attachment with its captioned icon, at 0, 1,248 and 9,984 (8 times
    the attachments at most 10 times the time; at most 2 ms an attachment, its icon included), and a
    body of 100,000 paragraphs with 0 and 10 attachments (at most 1.3 times the body alone)."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/")
        if family not in ("BM_ReceivedTextParts", "BM_ReceivedLongBody") or b.get("run_type") == "aggregate":
            continue
        count = int(arg.split("/")[0].split(":")[-1])
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        runs.setdefault(family, {})[count] = (b["cpu_time"] * scale, b.get("error_message"))
    if not runs:
        return
    print("\nreceived mail, attachments (the conversion, processor time):")
    labels = {"BM_ReceivedTextParts": "one-byte text parts", "BM_ReceivedLongBody": "attachments on 100,000 paragraphs"}
    for family, label in labels.items():
        for count in sorted(runs.get(family, {})):
            ms, error = runs[family][count]
            print(f"  {count:>7} {label}: " + (f"failed: {error}" if error else f"{ms:10.1f} ms"))

    def ok(family, count):
        r = runs.get(family, {}).get(count)
        return r is not None and not r[1] and r[0] > 0

    parts = "BM_ReceivedTextParts"
    if ok(parts, 1248) and ok(parts, 9984):
        growth = runs[parts][9984][0] / runs[parts][1248][0]
        print(f"  8 times the attachments cost {growth:.1f} times the time (at most 10): "
              f"{'met' if growth <= 10 else 'MISSED'}")
    if ok(parts, 0) and ok(parts, 9984):
        each = (runs[parts][9984][0] - runs[parts][0][0]) / 9984
        print(f"  {each:.2f} ms an attachment, its captioned icon included (at most 2): "
              f"{'met' if each <= 2 else 'MISSED'}")
    body = "BM_ReceivedLongBody"
    if ok(body, 0) and ok(body, 10):
        ratio = runs[body][10][0] / runs[body][0][0]
        print(f"  10 attachments on 100,000 paragraphs: {ratio:.2f} times the body alone (at most 1.3): "
              f"{'met' if ratio <= 1.3 else 'MISSED'}")


def print_received_memory(report):
    """Received mail: the peak memory of `tavlo html` and `tavlo import` on 16 MB messages of bytes
    that are not UTF-8 and of ASCII, over the message's size (at most 5), and the loader's time on a
    header block of 100 KB and of 1 MB (10 times the block at most 12 times the time)."""
    peaks, blocks = [], {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/")
        if b.get("run_type") == "aggregate":
            continue
        if family == "BM_ReceivedPeak":
            args = dict(part.split(":") for part in arg.split("/") if ":" in part)
            peaks.append((args.get("ascii") == "1", args.get("import") == "1", b))
        elif family == "BM_ReceivedHeaderBlock":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            blocks[int(arg.split("/")[0].split(":")[-1])] = (b["cpu_time"] * scale, b.get("error_message"))
    if not peaks and not blocks:
        return
    print("\nreceived mail, memory and header blocks:")
    for ascii, imported, b in peaks:
        what = f"tavlo {'import' if imported else 'html'} of {b.get('message_MB', 0):.0f} MB " + \
               ("of ASCII" if ascii else "of bytes that are not UTF-8")
        if b.get("error_message"):
            print(f"  {what}: failed: {b['error_message']}")
            continue
        ratio = b.get("ratio", 0)
        print(f"  {what}: peak {b.get('peak_MB', 0):.0f} MB, {ratio:.1f} times the message (at most 5): "
              f"{'met' if ratio <= 5 else 'MISSED'}")
    for kb in sorted(blocks):
        ms, error = blocks[kb]
        print(f"  a header block of {kb} KB stored: " + (f"failed: {error}" if error else f"{ms:.2f} ms"))
    if 100 in blocks and 1000 in blocks and not blocks[100][1] and not blocks[1000][1] and blocks[100][0] > 0:
        growth = blocks[1000][0] / blocks[100][0]
        print(f"  10 times the header block costs {growth:.1f} times the time (at most 12): "
              f"{'met' if growth <= 12 else 'MISSED'}")


def print_received_picture(report):
    """A received message whose one picture of 180 KB its text shows 1 and 1,000 times: the body the
    import makes of it (the .CD file and the files beside it) over the message (at most 4 at 1,000
    places), the import's peak (at most 64 MB), and the image parts `tavlo mime` sends (one)."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/shows:")
        if family != "BM_ReceivedPictureShown" or b.get("run_type") == "aggregate":
            continue
        runs[int(arg.split("/")[0])] = b
    if not runs:
        return
    print("\nreceived mail, one picture shown many times (tavlo import, then tavlo mime):")
    for shows in sorted(runs):
        b = runs[shows]
        if b.get("error_message"):
            print(f"  {shows:>5} places: failed: {b['error_message']}")
            continue
        print(f"  {shows:>5} places: message {b.get('message_KB', 0):.0f} KB, body {b.get('body_KB', 0):.0f} KB "
              f"({b.get('body_ratio', 0):.2f} times), peak {b.get('peak_MB', 0):.1f} MB, "
              f"{b.get('image_parts', 0):.0f} image part(s) sent")
    b = runs.get(1000)
    if b and not b.get("error_message"):
        ratio, peak, parts = b.get("body_ratio", 0), b.get("peak_MB", 0), b.get("image_parts", 0)
        print(f"  1,000 places: body {ratio:.2f} times the message (at most 4): {'met' if ratio <= 4 else 'MISSED'}")
        print(f"  1,000 places: peak {peak:.1f} MB (at most 64): {'met' if peak <= 64 else 'MISSED'}")
        print(f"  1,000 places: the picture sent {parts:.0f} time(s) (once): {'met' if parts == 1 else 'MISSED'}")
def print_received_page(report):
    """The page of a received message (WriteReceivedPage) on 10 MB of real pages against the HTML
    parser's whole parse of the same text in the same run (at most 1.5 times its processor time), and
    the peak memory of `tavlo html` on the message (at most 5 times the message)."""
    runs = {}
    for b in report["benchmarks"]:
        family = b["name"].split("/")[0]
        if family in ("BM_ReceivedPageWrite", "BM_ReceivedPageParse", "BM_ReceivedPagePeak") \
                and b.get("run_type") != "aggregate":
            runs[family] = b
    if not runs:
        return
    print("\nthe page of a received message, 10 MB of real pages:")
    failed = [f"  {family}: failed: {b['error_message']}" for family, b in runs.items() if b.get("error_message")]
    for line in failed:
        print(line)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    write, parse, peak = (runs.get(f) for f in ("BM_ReceivedPageWrite", "BM_ReceivedPageParse", "BM_ReceivedPagePeak"))
    if write and parse and not write.get("error_message") and not parse.get("error_message"):
        w = write["cpu_time"] * scale[write["time_unit"]]
        p = parse["cpu_time"] * scale[parse["time_unit"]]
        print(f"  the page written: {w:.0f} ms, the parse of the same HTML: {p:.0f} ms; {w / p:.2f} times the parse "
              f"(at most 1.5): {'met' if w <= 1.5 * p else 'MISSED'}")
        if peak and not peak.get("error_message") and peak.get("command_ms"):
            print(f"  tavlo html on the message, the whole command: {peak['command_ms']:.0f} ms, "
                  f"{peak['command_ms'] / p:.2f} times the parse")
    if peak and not peak.get("error_message"):
        ratio = peak.get("ratio", 0)
        print(f"  tavlo html on the message: peak {peak.get('peak_MB', 0):.0f} MB, {ratio:.1f} times the message "
              f"(at most 5): {'met' if ratio <= 5 else 'MISSED'}")


def print_command(report):
    """The command as a user runs it, one child process a run: `tavlo html` at 35 MB/s or better of
    records (its processor time), and a peak resident set of at most 3 MB per MB of records for
    `tavlo html` and of at most 5 for `tavlo mime`."""
    runs = []
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/kb:")
        if family not in ("BM_CommandHtml", "BM_CommandMime") or b.get("run_type") == "aggregate":
            continue
        job = "html" if family == "BM_CommandHtml" else "mime"
        mb = int(arg.split("/")[0]) / 1024
        runs.append((job, mb, b))
    if not runs:
        return
    print("\ncommand (one process a run):")
    for job, mb, b in runs:
        if b.get("error_message"):
            print(f"  tavlo {job} {mb:.0f} MB: failed: {b['error_message']}")
            continue
        # The manual time: the child's processor time; bytes per second follow from it.
        speed = b.get("bytes_per_second", 0) / (1024 * 1024)
        line = f"  tavlo {job} {mb:.0f} MB: {speed:.1f} MB/s"
        per = b.get("peak_per_MB", 0)
        if job == "html":
            line += f" (35 or better): {'met' if speed >= 35 else 'MISSED'}"
            line += f"; peak {b.get('peak_MB', 0):.0f} MB, {per:.1f} MB per MB (at most 3): {'met' if per <= 3 else 'MISSED'}"
        else:
            line += f"; peak {b.get('peak_MB', 0):.0f} MB, {per:.1f} MB per MB (at most 5): {'met' if per <= 5 else 'MISSED'}"
        print(line)


def print_start(report):
    """The command's start: the processor time of one `tavlo --help` against that of /bin/true, what
    any program costs to start on the machine, measured the same way (at most 1.5 times)."""
    times = {}
    for b in report["benchmarks"]:
        family = b["name"].split("/")[0]
        if family not in ("BM_StartHelp", "BM_StartTrue") or b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        # The manual time: the child's processor time.
        times[family] = (b["real_time"] * scale, b.get("error_message"))
    ms, error = times.get("BM_StartHelp", (None, None))
    if ms is None:
        return
    if error:
        print(f"\nstart: failed: {error}")
        return
    floor, floor_error = times.get("BM_StartTrue", (None, None))
    if floor is None or floor_error or floor <= 0:
        print(f"\nstart: tavlo --help {ms:.2f} ms of processor time (/bin/true not measured)")
        return
    ratio = ms / floor
    print(f"\nstart: tavlo --help {ms:.2f} ms of processor time, /bin/true {floor:.2f} ms: {ratio:.2f} times "
          f"(at most 1.5): {'met' if ratio <= 1.5 else 'MISSED'}")


STYLES = {"BM_ImportStyleRules": "rules", "BM_ImportStyleSelectors": "selectors in one rule",
          "BM_ImportStyleOpen": "KB of an open style element"}


def print_styles(report):
    """The import of pages with large style sheets, each at two sizes ten times apart: the growth of
    the time against the growth of the sheet (at most 12 for 10)."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/")
        if family not in STYLES or b.get("run_type") == "aggregate":
            continue
        size = int(arg.split("/")[0].split(":")[-1])  # "rules:10000/min_time:2.000"
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        runs.setdefault(family, {})[size] = (b["cpu_time"] * scale, b.get("error_message"))
    if not runs:
        return
    print("\nHTML import of large style sheets:")
    for family, what in STYLES.items():
        sizes = sorted(runs.get(family, {}))
        for size in sizes:
            ms, error = runs[family][size]
            print(f"  {size:>7} {what}: " + (f"failed: {error}" if error else f"{ms:10.1f} ms"))
        if len(sizes) == 2 and not any(runs[family][s][1] for s in sizes) and runs[family][sizes[0]][0] > 0:
            growth = runs[family][sizes[1]][0] / runs[family][sizes[0]][0]
            factor = sizes[1] / sizes[0]
            verdict = "met" if growth <= 12 * factor / 10 else "MISSED"
            print(f"  {what}: {factor:.0f} times the sheet costs {growth:.1f} times the time (at most 12): {verdict}")


def print_style_classes(report):
    """The import of one element of many classes, each named by a rule of its own."""
    print_eightfold(report, "BM_ImportStyleClasses", "classes", "cpu_time",
                    "HTML import of one element of many classes, a rule for each", "classes")


# The template's import against the parser's parse of the same page: the import paid this before it
# read each element's style once.
TEMPLATE_TIMES_PARSE = 9


def print_nested_styles(report):
    """Nested divs with margins, padding and a border against the same divs without a style, at two
    depths eight times apart (the styled at most 3 times the plain at each depth, eight times the
    depth at most 9 times the time), and the import of a long mail template against the parser's parse
    of it."""
    plain = runs_by_count(report, "BM_ImportStyleNestedPlain", "divs", "cpu_time")
    styled = runs_by_count(report, "BM_ImportStyleNestedStyled", "divs", "cpu_time")
    template = runs_by_count(report, "BM_ImportStyleTemplate", "articles", "cpu_time")
    parse = runs_by_count(report, "BM_ParseStyleTemplate", "articles", "cpu_time")
    if not plain and not styled and not template:
        return
    print("\nHTML import of nested styled divs and of a mail template:")
    for depth in sorted(set(plain) | set(styled)):
        p, s = plain.get(depth, (0, None)), styled.get(depth, (0, None))
        if p[1] or s[1] or p[0] <= 0 or s[0] <= 0:
            print(f"  {depth:>6} divs: not measured ({p[1] or s[1] or 'missing'})")
            continue
        ratio = s[0] / p[0]
        print(f"  {depth:>6} divs: plain {p[0]:8.1f} ms, styled {s[0]:8.1f} ms, {ratio:.1f} times (at most 3): "
              f"{'met' if ratio <= 3 else 'MISSED'}")
    depths = sorted(styled)
    if len(depths) == 2 and not any(styled[d][1] for d in depths) and styled[depths[0]][0] > 0:
        growth = styled[depths[1]][0] / styled[depths[0]][0]
        factor = depths[1] / depths[0]
        limit = 9 * factor / 8
        print(f"  styled: {factor:.0f} times the depth costs {growth:.1f} times the time (at most {limit:.0f}): "
              f"{'met' if growth <= limit else 'MISSED'}")
    for articles, (ms, error) in sorted(template.items()):
        parsed, parse_error = parse.get(articles, (0, "missing"))
        if error or parse_error or parsed <= 0:
            print(f"  template of {articles} articles: not measured ({error or parse_error})")
            continue
        ratio = ms / parsed
        print(f"  template of {articles} articles: import {ms:8.1f} ms, the parser's parse {parsed:6.2f} ms, "
              f"{ratio:.1f} times (at most {TEMPLATE_TIMES_PARSE}, what the import paid before it read each "
              f"element's style once): {'met' if ratio <= TEMPLATE_TIMES_PARSE else 'MISSED'}")


def page_label(arg):
    """The page of a large-page benchmark: its megabytes, or (negative) its paragraphs."""
    return f"{-arg:,} paragraphs" if arg < 0 else f"{arg} MB"


def print_large_pages(report):
    """One large page: the parse of 50 MB at 1.5 times libxml2's speed or better with at most its peak
    memory, 10 times the page at most 11 times the time; the import of 20 MB and more at most 8 MB of
    peak memory per MB of HTML and at most 1,500 times the memcpy floor of the same page."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/page:")
        arg = arg.split("/")[0]
        if family not in ("BM_MemcpyPage", "BM_TavloParsePage", "BM_LibxmlPage", "BM_TavloImportPage") or \
                b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        # The parses run in child processes: their manual time is the child's processor time.
        manual = family in ("BM_TavloParsePage", "BM_LibxmlPage")
        runs[(family, int(arg.split("/")[0]))] = {
            "ms": (b["real_time"] if manual else b["cpu_time"]) * scale, "mbs": b.get("bytes_per_second", 0) / (1024 * 1024),
            "peak": b.get("peak_MB"), "per": b.get("peak_per_MB"), "error": b.get("error_message")}
    if not runs:
        return

    def ok(r):
        return r is not None and not r["error"] and r["ms"] > 0

    print("\none large page:")
    print(f"  {'run':<8} {'page':>20} {'time (ms)':>11} {'MB/s':>9} {'peak MB':>9} {'MB per MB':>10}")
    names = {"BM_MemcpyPage": "memcpy", "BM_TavloParsePage": "parse", "BM_LibxmlPage": "libxml2",
             "BM_TavloImportPage": "import"}
    for (family, arg), r in sorted(runs.items(), key=lambda kv: (list(names).index(kv[0][0]), kv[0][1])):
        if r["error"]:
            print(f"  {names[family]:<8} {page_label(arg):>20}  failed: {r['error']}")
            continue
        peak = f"{r['peak']:9.1f}" if r["peak"] is not None else f"{'':9}"
        per = f"{r['per']:10.2f}" if r["per"] is not None else f"{'':10}"
        print(f"  {names[family]:<8} {page_label(arg):>20} {r['ms']:11.1f} {r['mbs']:9.1f} {peak} {per}")
    ours, theirs = runs.get(("BM_TavloParsePage", 50)), runs.get(("BM_LibxmlPage", 50))
    if ok(ours) and ok(theirs):
        speed = theirs["ms"] / ours["ms"]
        print(f"  parse 50 MB: {speed:.2f} times libxml2's speed (at least 1.5): {'met' if speed >= 1.5 else 'MISSED'}")
        if ours["peak"] is not None and theirs["peak"] is not None:
            print(f"  parse 50 MB: peak {ours['peak']:.0f} MB, libxml2's {theirs['peak']:.0f} MB (at most its peak): "
                  f"{'met' if ours['peak'] <= theirs['peak'] else 'MISSED'}")
    small = runs.get(("BM_TavloParsePage", 5))
    if ok(ours) and ok(small):
        growth = ours["ms"] / small["ms"]
        print(f"  parse: 10 times the page costs {growth:.1f} times the time (at most 11): "
              f"{'met' if growth <= 11 else 'MISSED'}")
    for (family, arg), r in sorted(runs.items()):
        if family != "BM_TavloImportPage" or not ok(r):
            continue
        if r["per"] is not None:
            print(f"  import {page_label(arg)}: {r['per']:.1f} MB of peak per MB of HTML (at most 8): "
                  f"{'met' if r['per'] <= 8 else 'MISSED'}")
        floor = runs.get(("BM_MemcpyPage", arg))
        if ok(floor):
            times = r["ms"] / floor["ms"]
            print(f"  import {page_label(arg)}: {times:,.0f} times the memcpy floor (at most 1,500): "
                  f"{'met' if times <= 1500 else 'MISSED'}")


def print_parse_after_pages(report):
    """The same page parsed after 10 and after 1,000 other pages in one process: the time per page
    after 1,000 against that after 10 (at most 1.05: no slower, within the noise of a run)."""
    times = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/pages:")
        if family != "BM_TavloParseAfterPages" or b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        times[int(arg.split("/")[0])] = (b["cpu_time"] * scale, b.get("error_message"))
    if 10 not in times or 1000 not in times:
        return
    (early, e1), (late, e2) = times[10], times[1000]
    if e1 or e2 or early <= 0:
        print(f"\nparse after many pages: failed: {e1 or e2}")
        return
    ratio = late / early
    print(f"\nparse of one page after 10 pages {early:.3f} ms, after 1,000 pages {late:.3f} ms: "
          f"{ratio:.2f} times (at most 1.05): {'met' if ratio <= 1.05 else 'MISSED'}")


def print_parser(parser):
    """The parser and the import over the system's HTML pages: MB/s and how many times slower than the
    memcpy floor."""
    floor = parser.get("memcpy")
    if not parser or floor is None or floor["error"] or not floor["mbs"]:
        return
    print("\nHTML parser and import over the same pages:")
    print(f"{'run':<8} {'MB/s':>9} {'x floor':>8}")
    for name in PARSER.values():
        r = parser.get(name)
        if r is None:
            continue
        if r["error"] or not r["mbs"]:
            print(f"{name:<8}  failed: {r['error']}")
            continue
        print(f"{name:<8} {r['mbs']:9.1f} {floor['mbs'] / r['mbs']:8.1f}")
    ours = parser.get("parse")
    for peer, label, goal in (("libxml2", "libxml2's htmlReadMemory", 1.5), ("gumbo", "Gumbo", None)):
        theirs = parser.get(peer)
        if ours and theirs and not ours["error"] and not theirs["error"] and ours["mbs"] and theirs["mbs"]:
            ratio = ours["mbs"] / theirs["mbs"]
            line = f"  parse against {label}: {ratio:.2f} times its speed"
            if goal is not None:
                line += f" (at least {goal}): {'met' if ratio >= goal else 'MISSED'}"
            print(line)
    imported = parser.get("import")
    if imported and not imported["error"] and imported["mbs"]:
        times = floor["mbs"] / imported["mbs"]
        print(f"  import: {times:.0f} times the floor (at most 1500): {'met' if times <= 1500 else 'MISSED'}")


def print_received_parts_command(report):
    """Received mail whose sender counts the parts, through the command: `tavlo import` (the child's
    processor time) of a message of 1,248 and of 9,984 one-byte text parts, each an attachment written
    beside the .CD file (8 times the parts at most 10 times the time)."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/")
        if family != "BM_ReceivedPartsCommand" or b.get("run_type") == "aggregate":
            continue
        count = int(arg.split("/")[0].split(":")[-1])
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        runs[count] = (b["real_time"] * scale, b.get("error_message"))
    if not runs:
        return
    print("\nreceived mail, parts through `tavlo import` (the command's processor time):")
    for count in sorted(runs):
        ms, error = runs[count]
        print(f"  {count:>7} one-byte text parts: " + (f"failed: {error}" if error else f"{ms:10.1f} ms"))
    small, large = runs.get(1248), runs.get(9984)
    if small and large and not small[1] and not large[1] and small[0] > 0:
        growth = large[0] / small[0]
        print(f"  8 times the parts cost {growth:.1f} times the time (at most 10): {'met' if growth <= 10 else 'MISSED'}")

def print_highlight_text(report):
    """HighlightText of "a" through `tavlo chunk` (the child's processor time) on one paragraph of
    "a " 4,000 and 32,000 times."""
    print_eightfold(report, "BM_HighlightTextRun", "pairs", "real_time",
                    "HighlightText of every \"a\" of one paragraph (tavlo chunk, processor time of the child)",
                    "matches")


def print_chunk_selection(report):
    """Chunk selection through `tavlo chunk` (the child's processor time) on bodies of 5,000 and 40,000
    instances: a call naming the first instance costs at most a tenth of one naming every instance."""
    for family, title in (("BM_ChunkFirstRunText", "\"Text 1\" GetText of one paragraph of runs"),
                          ("BM_ChunkEveryRunText", "\"Text *\" GetText of one paragraph of runs"),
                          ("BM_ChunkEveryRunRemove", "\"Text *\" Remove of one paragraph of runs"),
                          ("BM_ChunkEveryParagraphRemove", "\"Paragraph *\" Remove of a body of paragraphs"),
                          ("BM_ChunkTableColumnParagraphText",
                           "\"Table *; Row *; Column 2; Paragraph 'x' 1\" GetText of a body of tables"),
                          ("BM_ChunkTableColumnFont", "\"Table *; Row *; Column 2\" ChangeFont of a body of tables"),
                          ("BM_ChunkLastTableAppendRow", "AppendRow on the last table of a body of tables")):
        print_eightfold(report, family, "instances", "real_time", title + " (tavlo chunk, processor time)",
                        "instances")
    for family, title in (("BM_ChunkCallFirstRunText", "\"Text 1\" GetText of one paragraph of runs"),
                          ("BM_ChunkCallEveryRunText", "\"Text *\" GetText of one paragraph of runs")):
        print_eightfold(report, family, "instances", "real_time",
                        title + " (the library call on an open note, processor time)", "instances")
    # The command's floor: its start and a body of two runs, which every run pays whatever the body.
    floors = runs_by_count(report, "BM_ChunkFloor", "instances", "real_time")
    floor = next((ms for ms, error in floors.values() if not error), None)
    faults_floor = next(iter(counter_by_count(report, "BM_ChunkFloor", "instances", "faults").values()), None)
    if floor is not None:
        print(f"\n\"Text 1\" GetText of a body of two runs (tavlo chunk, the floor of every run): {floor:.1f} ms")
    for first_family, every_family, how in (("BM_ChunkFirstRunText", "BM_ChunkEveryRunText", "tavlo chunk"),
                                            ("BM_ChunkCallFirstRunText", "BM_ChunkCallEveryRunText",
                                             "the library call")):
        first = runs_by_count(report, first_family, "instances", "real_time")
        every = runs_by_count(report, every_family, "instances", "real_time")
        for n in sorted(set(first) & set(every)):
            if first[n][1] or every[n][1] or every[n][0] <= 0:
                continue
            share = first[n][0] / every[n][0]
            print(f"  {n:>6} instances, {how}: \"Text 1\" takes {share:.2f} of the time of \"Text *\" "
                  f"(at most 0.10): {'met' if share <= 0.10 else 'MISSED'}")
            if how == "tavlo chunk" and floor is not None and every[n][0] > floor:
                above = max(first[n][0] - floor, 0.0) / (every[n][0] - floor)
                print(f"  {n:>6} instances, {how} above the floor: \"Text 1\" takes {above:.2f} of \"Text *\" "
                      f"(at most 0.10): {'met' if above <= 0.10 else 'MISSED'}")
            # Page faults are counted, not timed: a loaded machine does not blur them.
            faults = {f: counter_by_count(report, f, "instances", "faults") for f in (first_family, every_family)}
            a, b = faults[first_family].get(n), faults[every_family].get(n)
            if a is not None and b is not None:
                base = faults_floor if how == "tavlo chunk" and faults_floor is not None else 0.0
                share = f", {max(a - base, 0.0) / (b - base):.2f} of them" if b > base else ""
                print(f"  {n:>6} instances, {how}: page faults \"Text 1\" {a:.0f}, \"Text *\" {b:.0f}"
                      + (f" (above the floor's {base:.0f}{share})" if base else share))


def print_route_pictures(report):
    """The add-in's outgoing conversion (tavlo route, the child's processor time) of a body showing a
    picture 1,250 and 10,000 times."""
    print_eightfold(report, "BM_RoutePictures", "pictures", "real_time",
                    "routing a body of pictures (tavlo route, processor time of the child)", "pictures")


SWEEP_COMMANDS = ("import", "page", "html", "xhtml", "mime", "route")
# How a sweep run ended, beyond an exit status of its own: killed by a signal, over the cap of processor
# time (SIGXCPU), not run because the import it needed failed, route exited with 0 but left the message
# in rich text.
SWEEP_SIGNAL, SWEEP_OVER_CAP, SWEEP_NOT_RUN, SWEEP_LEFT = 1000, 1024, -1, -2
# The work above the start (each time less that of the message of no count): 8 times the count whose
# work grows more than this, by at least SWEEP_WORK_MS, is named though its whole time met the goal; a
# 1x work below SWEEP_WORK_FLOOR_MS counts as that much (below it, the figure is the noise of a start).
SWEEP_WORK_GROWTH, SWEEP_WORK_MS, SWEEP_WORK_FLOOR_MS = 16, 50, 25.0


def print_sweep(report):
    """The growth sweep: each count a sender controls at 1 and 8 times, through import, the page of the
    message, html, xhtml, mime and route (each the processor time of its child); per count and command
    the ratio of 8 times to 1 time (at most 10), then every miss with its times, then the runs whose work
    above the start of the command grows much faster than the count though the whole time met."""
    runs = {}
    for b in report["benchmarks"]:
        parts = b["name"].split("/")
        if parts[0] != "BM_Sweep" or len(parts) < 3 or b.get("run_type") == "aggregate":
            continue
        runs.setdefault(parts[1], {})[parts[2]] = b
    if not runs:
        return

    def ended(b, command):
        if b.get("error_message"):
            return "failed: " + b["error_message"]
        end = int(b.get(command + "_end", SWEEP_NOT_RUN))
        words = {0: None, SWEEP_NOT_RUN: "not run", SWEEP_OVER_CAP: "over cap", SWEEP_LEFT: "left in RT"}
        if end in words:
            return words[end]
        return f"signal {end - SWEEP_SIGNAL}" if end > SWEEP_SIGNAL else f"exit {end}"

    base = runs.pop("none", {}).get("1x", {})
    print("\ngrowth sweep, 8 times the count against 1 time (processor time of each command; at most 10):")
    print(f"  {'start (message of no count), ms':<37} " +
          " ".join(f"{base.get(c + '_ms', 0):>13.0f}" for c in SWEEP_COMMANDS))
    print(f"  {'count':<30} {'1x':>6} " + " ".join(f"{c:>13}" for c in SWEEP_COMMANDS))
    misses, steep = [], []
    for name, sizes in runs.items():
        one, eight = sizes.get("1x"), sizes.get("8x")
        if one is None or eight is None:
            continue
        cells = []
        for command in SWEEP_COMMANDS:
            a, b = one.get(command + "_ms", 0), eight.get(command + "_ms", 0)
            why = ended(one, command) or ended(eight, command)
            if why:
                cells.append(f"{why[:13]:>13}")
                misses.append(f"  {name}, {command}: 1x {a:.0f} ms ({ended(one, command) or 'done'}), "
                              f"8x {b:.0f} ms ({ended(eight, command) or 'done'}): MISSED")
                continue
            ratio = b / a if a > 0 else float("inf")
            verdict = "met" if ratio <= 10 else "MISSED"
            cells.append(f"{ratio:6.1f} {verdict:>6}")
            if verdict == "MISSED":
                misses.append(f"  {name}, {command}: 1x {a:.0f} ms, 8x {b:.0f} ms, {ratio:.1f} times: MISSED")
                continue
            start = base.get(command + "_ms", 0)
            work1, work8 = max(a - start, SWEEP_WORK_FLOOR_MS), b - start
            if work8 >= SWEEP_WORK_MS and work8 / work1 > SWEEP_WORK_GROWTH:
                steep.append(f"  {name}, {command}: 1x {a:.0f} ms, 8x {b:.0f} ms; above the start "
                             f"{work1:.0f} -> {work8:.0f} ms, {work8 / work1:.1f} times")
        print(f"  {name:<30} {int(one.get('count', 0)):>6} " + " ".join(cells))
    if misses:
        print("  misses:")
        for line in misses:
            print(line)
    if steep:
        print(f"  met, but the work above the start grows more than {SWEEP_WORK_GROWTH} times:")
        for line in steep:
            print(line)


def print_picture_places(report):
    """A received message's one small picture shown at 10,000 and 80,000 places, each with its own
    copy, through tavlo mime and tavlo route (the child's processor time): 8 times the places at most
    10 times the time, and the picture sent once."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/places:")
        if family not in ("BM_MimePicturePlaces", "BM_RoutePicturePlaces") or b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        runs.setdefault(family, {})[int(arg.split("/")[0])] = b | {"ms": b["real_time"] * scale}
    if not runs:
        return
    print("\na received picture shown at many places (processor time of the child):")
    for family, job in (("BM_MimePicturePlaces", "mime"), ("BM_RoutePicturePlaces", "route")):
        counts = runs.get(family, {})
        for n in sorted(counts):
            b = counts[n]
            if b.get("error_message"):
                print(f"  {job:<5} {n:>6} places: failed: {b['error_message']}")
                continue
            print(f"  {job:<5} {n:>6} places: {b['ms']:9.1f} ms, {b.get('image_parts', 0):.0f} image part(s), "
                  f"message {b.get('message_ratio', 0):.2f} times the one received")
        few, many = counts.get(10000), counts.get(80000)
        if few and many and not few.get("error_message") and not many.get("error_message") and few["ms"] > 0:
            ratio = many["ms"] / few["ms"]
            print(f"  {job}: 8 times the places cost {ratio:.1f} times the time (at most 10): "
                  f"{'met' if ratio <= 10 else 'MISSED'}")
            parts = many.get("image_parts", 0)
            print(f"  {job}: the picture sent {parts:.0f} time(s) at 80,000 places (once): "
                  f"{'met' if parts == 1 else 'MISSED'}")


def print_attachment_lookups(report):
    """The commands on an imported message whose sender sets the count: tavlo html, mime and route
    (the child's processor time) of a note of 1,248 and 9,984 attachments (one-byte parts), and of 500
    and 4,000 pictures kept once in attachments and shown 5 times each: 8 times the count at most 10
    times the time."""
    groups = (("BM_Attachments", "parts", 1248, 9984, "attachments"),
              ("BM_StoredPictures", "pictures", 500, 4000, "pictures kept in attachments"))
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/")
        if b.get("run_type") == "aggregate":
            continue
        for prefix, name, _, _, _ in groups:
            if family.startswith(prefix) and arg.startswith(name + ":"):
                job = family[len(prefix):].lower()
                count = int(arg.split("/")[0].split(":")[1])
                scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
                runs[(prefix, job, count)] = (b["real_time"] * scale, b.get("error_message"))
    if not runs:
        return
    print("\nlook-ups of attachments by name (the command's processor time):")
    for prefix, _, few, many, what in groups:
        for job in ("html", "mime", "route"):
            a, b = runs.get((prefix, job, few)), runs.get((prefix, job, many))
            for count, r in ((few, a), (many, b)):
                if r:
                    print(f"  {job:<5} {count:>6} {what}: " + (f"failed: {r[1]}" if r[1] else f"{r[0]:9.1f} ms"))
            if a and b and not a[1] and not b[1] and a[0] > 0:
                ratio = b[0] / a[0]
                print(f"  {job:<5} 8 times the {what} cost {ratio:.1f} times the time (at most 10): "
                      f"{'met' if ratio <= 10 else 'MISSED'}")



PARAGRAPH_CONTENTS = {0: "places of one picture", 1: "bold and italic pairs", 2: "font sizes", 3: "rules"}
PARAGRAPH_JOBS = {0: "html", 1: "xhtml", 2: "mime", 3: "route"}


def print_received_paragraph(report):
    """Received mail whose one paragraph holds 2,500 and 20,000 places of one picture, bold and italic
    pairs, font sizes or rules, through `tavlo html`, `html --xhtml`, `mime` and `route` (the child's
    processor time): 8 times the count at most 10 times the time, for every content and command."""
    runs = {}
    for b in report["benchmarks"]:
        family, _, arg = b["name"].partition("/")
        if family != "BM_ReceivedParagraph" or b.get("run_type") == "aggregate":
            continue
        args = dict(part.split(":") for part in arg.split("/") if ":" in part)
        if not {"content", "job", "count"} <= args.keys():
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        key = (int(args["content"]), int(args["job"]))
        runs.setdefault(key, {})[int(args["count"])] = (b["real_time"] * scale, b.get("error_message"))
    if not runs:
        return
    print("\nreceived mail, one paragraph of many things (the command, processor time):")
    for (content, job), counts in sorted(runs.items()):
        what = f"{PARAGRAPH_CONTENTS.get(content, content)}, tavlo {PARAGRAPH_JOBS.get(job, job)}"
        cells = []
        for count in sorted(counts):
            ms, error = counts[count]
            cells.append(f"{count}: " + (f"failed: {error}" if error else f"{ms:.1f} ms"))
        line = f"  {what}: " + ", ".join(cells)
        small, large = counts.get(2500), counts.get(20000)
        if small and large and not small[1] and not large[1] and small[0] > 0:
            growth = large[0] / small[0]
            line += f"; 8 times the count costs {growth:.1f} times the time (at most 10): " \
                    f"{'met' if growth <= 10 else 'MISSED'}"
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
