"""Headless Chromium for the checks that open pages in a browser (page_layout.py, browser_pages.py).

    missing = headless_chromium.missing(path)   # None, or the exit code the check ends with
    browser = headless_chromium.dump_dom(path, url, port, budget_ms, timeout, extra_flags)

A check without its browser is skipped (77), unless TAVLO_REQUIRE_VALIDATORS is 1, as CI sets it:
there a missing validator fails the check (1), so that a run without one cannot pass unseen.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

# A fresh browser that asks nothing of anyone: no first-run pages, no updates, syncing or extensions.
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-extensions", "--no-default-browser-check"]


def missing(chromium):
    """None when the browser at `chromium` can be run; else the exit code of the check (said why)."""
    if os.access(chromium, os.X_OK):
        return None
    if os.environ.get("TAVLO_REQUIRE_VALIDATORS") == "1":
        print("%s is missing (Debian's chromium)" % chromium, file=sys.stderr)
        return 1
    print("skipped: %s is missing" % chromium)
    return SKIPPED


def dump_dom(chromium, url, port, budget_ms, timeout, extra_flags=()):
    """Chromium opens `url`, every host name resolved to 127.0.0.1:`port`, in a profile of its own that
    goes afterwards, and prints the page's DOM once `budget_ms` of the page's time have passed. The
    finished run (its output as bytes), or None when it took over `timeout` seconds (said on stderr)."""
    profile = tempfile.mkdtemp(prefix="tavlo-chromium-")
    try:
        command = [chromium] + FLAGS + list(extra_flags) + [
            "--user-data-dir=" + profile, "--host-resolver-rules=MAP * 127.0.0.1:%d" % port,
            "--virtual-time-budget=%d" % budget_ms, "--dump-dom", url]
        try:
            return subprocess.run(command, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            print("chromium took over %d s" % timeout, file=sys.stderr)
            return None
    finally:
        shutil.rmtree(profile, ignore_errors=True)
