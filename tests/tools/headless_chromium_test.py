#!/usr/bin/env python3
"""The checks that open pages in Chromium, run as CTest runs them, without their browser: skipped (77,
"skipped: ... is missing" on standard output) unless TAVLO_REQUIRE_VALIDATORS is 1, and failed there
(1, the path named on standard error), before they do any work.

    headless_chromium_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKS = {
    "page_layout.py": ["--tavlo", "/nonexistent/tavlo"],
    "browser_pages.py": ["--tavlo", "/nonexistent/tavlo", "--cases", "/nonexistent/cases"],
}


class MissingChromiumTest(unittest.TestCase):
    def run_check(self, script, args, required):
        env = dict(os.environ)
        env.pop("TAVLO_REQUIRE_VALIDATORS", None)
        if required is not None:
            env["TAVLO_REQUIRE_VALIDATORS"] = required
        with tempfile.TemporaryDirectory() as work:
            chromium = os.path.join(work, "no-chromium")
            run = subprocess.run([sys.executable, os.path.join(HERE, script)] + args +
                                 ["--work", os.path.join(work, "out"), "--chromium", chromium],
                                 capture_output=True, text=True, timeout=60, env=env)
            # Nothing was done before the browser was looked for.
            self.assertFalse(os.path.exists(os.path.join(work, "out")))
        return run, chromium

    def test_missing_chromium_skips_or_fails(self):
        for script, args in CHECKS.items():
            for required, code in ((None, 77), ("0", 77), ("1", 1)):
                with self.subTest(script=script, required=required):
                    run, chromium = self.run_check(script, args, required)
                    self.assertEqual(run.returncode, code, run.stderr)
                    if code == 77:
                        self.assertEqual(run.stdout, "skipped: %s is missing\n" % chromium)
                        self.assertEqual(run.stderr, "")
                    else:
                        self.assertEqual(run.stderr, "%s is missing (Debian's chromium)\n" % chromium)
                        self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()
