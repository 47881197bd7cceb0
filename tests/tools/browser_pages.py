#!/usr/bin/env python3
"""The pages of hostile messages opened in a real browser: nothing of the sender's may run or load.

    browser_pages.py --tavlo TAVLO --cases DIR --work DIR [--chromium PATH]

Each DIR/*.eml is a message as a hostile sender writes it. `tavlo html` writes its page (a message
refused with status 5081 for its pictures from outside has no page, and shows nothing); headless
Chromium then opens every page, each in a frame of its own on a host of its own, with every host name
resolved to a small HTTP server of this script on 127.0.0.1 that logs each request. Any request but
those for the pages themselves fails the run: a script that runs is seen by what it loads, so a case's
script loads something (fetch('http://evil.example/NAME')). A page of this script's own, with a script
that loads one address, is opened beside them: the run fails unless that request comes, so that a
browser that runs nothing or a log that sees nothing cannot pass.

Exit 0 when no page ran or loaded anything, 1 when one did or a step failed, 77 (skip) when Chromium is
missing and TAVLO_REQUIRE_VALIDATORS is not 1. Every wait is bounded.
"""
import argparse
import concurrent.futures
import glob
import http.server
import os
import re
import socket
import subprocess
import sys
import threading

import headless_chromium

DOMAIN = "tavlo.test"
FRAMES = "frames." + DOMAIN
CONTROL = "control." + DOMAIN
# Chromium's own calls home that no flag turns off (its updater, its sign-in, its clock): a request to
# a host of these domains that names no page as its referrer is the browser's, not a page's. The cases
# load from other hosts.
BROWSER_DOMAINS = ("google.com", "googleapis.com", "gstatic.com", "gvt1.com")
# QUIC off, so that a page's https request comes over TCP, to the server's log; and Chromium's own
# calls home off, which would be logged as the pages' requests.
QUIET_FLAGS = ["--disable-quic",
               "--disable-features=NetworkTimeServiceQuerying,OptimizationHints,Translate,MediaRouter,"
               "AutofillServerCommunication,CertificateTransparencyComponentUpdater",
               "--disable-client-side-phishing-detection", "--disable-default-apps", "--disable-domain-reliability",
               "--no-pings", "--disable-field-trial-config"]
CHROMIUM_SECONDS = 60
TAVLO_SECONDS = 60


class Log:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []  # (host, method, path, referer)

    def add(self, entry):
        with self.lock:
            self.requests.append(entry)


def make_handler(pages, log):
    class Handler(http.server.BaseHTTPRequestHandler):
        def record(self):
            host = (self.headers.get("Host") or "").split(":")[0].lower()
            log.add((host, self.command, self.path, self.headers.get("Referer") or ""))
            return host

        def answer(self):
            host = self.record()
            body = pages.get((host, self.path)) if self.command == "GET" else None
            if body is None:
                self.send_response(404)
                body = b""
            else:
                self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = do_POST = do_HEAD = do_PUT = do_OPTIONS = do_DELETE = do_PATCH = answer

        def handle(self):
            # A connection for an https address opens with a TLS handshake: logged under the name it
            # asks for, and closed.
            self.connection.settimeout(5)
            try:
                first = self.connection.recv(1, socket.MSG_PEEK)
                if first == b"\x16":
                    hello = self.connection.recv(16384)
                    log.add((server_name(hello), "TLS", "", ""))
                    return
            except OSError:
                return
            super().handle()

        def send_error(self, code, message=None, explain=None):
            # What is no HTTP request (whatever else a page may send) is logged too.
            if getattr(self, "headers", None) is None:
                log.add(("?", "?", repr((getattr(self, "raw_requestline", b"") or b"")[:40]), ""))
            super().send_error(code, message, explain)

        def log_message(self, *args):
            pass

    return Handler


def server_name(hello):
    """The host a TLS client hello asks for (its server_name extension), or "?"."""
    try:
        at = 5 + 4 + 2 + 32
        at += 1 + hello[at]
        at += 2 + int.from_bytes(hello[at:at + 2], "big")
        at += 1 + hello[at]
        end = at + 2 + int.from_bytes(hello[at:at + 2], "big")
        at += 2
        while at + 4 <= end:
            kind = int.from_bytes(hello[at:at + 2], "big")
            length = int.from_bytes(hello[at + 2:at + 4], "big")
            if kind == 0:
                size = int.from_bytes(hello[at + 7:at + 9], "big")
                return hello[at + 9:at + 9 + size].decode("ascii", "replace")
            at += 4 + length
    except IndexError:
        pass
    return "?"


def host_of(name):
    return re.sub(r"[^a-z0-9-]", "-", name.lower()).strip("-")[:60] + "." + DOMAIN


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavlo", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    args = parser.parse_args()

    missing = headless_chromium.missing(args.chromium)
    if missing is not None:
        return missing

    cases = sorted(glob.glob(os.path.join(args.cases, "*.eml")))
    if not cases:
        print("no cases in %s" % args.cases, file=sys.stderr)
        return 1
    os.makedirs(args.work, exist_ok=True)
    failed = False
    pages = {}
    frames = []
    def convert(path):
        name = os.path.splitext(os.path.basename(path))[0]
        out = os.path.join(args.work, name + ".html")
        if os.path.exists(out):
            os.remove(out)
        try:
            run = subprocess.run([args.tavlo, "html", path, "-o", out], capture_output=True, text=True,
                                 timeout=TAVLO_SECONDS)
        except subprocess.TimeoutExpired:
            return name, out, None
        return name, out, run

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        converted = list(pool.map(convert, cases))
    for name, out, run in converted:
        if run is None:
            print("%s: tavlo html took over %d s" % (name, TAVLO_SECONDS), file=sys.stderr)
            failed = True
            continue
        if run.returncode == 1 and "(status 5081)" in run.stderr and not os.path.exists(out):
            print("%s: refused (pictures from outside), no page" % name)
            continue
        if run.returncode != 0:
            print("%s: tavlo html failed (%d): %s" % (name, run.returncode, run.stderr), file=sys.stderr)
            failed = True
            continue
        with open(out, "rb") as f:
            pages[(host_of(name), "/")] = f.read()
        frames.append((name, host_of(name)))

    # The control: a page not written by tavlo whose script must be seen.
    pages[(CONTROL, "/")] = (b"<!DOCTYPE html><title>control</title><img src=\"cid:none\" "
                             b"onerror=\"fetch('http://" + CONTROL.encode() + b"/ran')\">")
    frames.append(("control", CONTROL))
    pages[(FRAMES, "/")] = ("<!DOCTYPE html><title>pages</title>" + "".join(
        "<iframe width=\"400\" height=\"300\" src=\"http://%s/\"></iframe>" % host for _, host in frames)).encode()
    allowed = set(pages) | {(FRAMES, "/favicon.ico")}

    log = Log()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(pages, log))
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    port = server.server_address[1]
    try:
        browser = headless_chromium.dump_dom(args.chromium, "http://%s/" % FRAMES, port, 5000, CHROMIUM_SECONDS,
                                             QUIET_FLAGS)
        if browser is None:
            return 1
        if browser.returncode != 0 or b"<iframe" not in browser.stdout:
            print("chromium failed (%d): %s" % (browser.returncode, browser.stderr.decode("utf-8", "replace")[-2000:]),
                  file=sys.stderr)
            return 1
    finally:
        server.shutdown()
        server.server_close()

    seen_control = False
    loaded = set()
    by_host = {host: name for name, host in frames}
    for host, method, path, referer in log.requests:
        if (host, path) in allowed and method == "GET":
            loaded.add(host)
            continue
        if (host, path) == (CONTROL, "/ran"):
            seen_control = True
            continue
        if not referer and any(host == d or host.endswith("." + d) for d in BROWSER_DOMAINS):
            continue
        source = next((by_host[h] for h in by_host if h in referer), "a page")
        print("%s made a request: %s %s%s (referer %s)" % (source, method, host, path, referer or "none"),
              file=sys.stderr)
        failed = True
    if not seen_control:
        print("the control page's script was not seen to run: the check sees nothing", file=sys.stderr)
        failed = True
    for name, host in frames:
        if host not in loaded:
            print("%s: its page was never loaded" % name, file=sys.stderr)
            failed = True
    print("%d cases, %d pages opened in Chromium" % (len(cases), len(frames) - 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
