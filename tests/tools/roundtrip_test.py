#!/usr/bin/env python3
"""Tests of roundtrip.py with the real tavlo for rendering and a stand-in for its import.

The stand-in answers `tavlo import IN -o OUT` by copying a .CD file the test names (a perfect import,
or the wrong message), or fails as an import that is not built does; every other job goes to the real
tavlo. So the round trip's steps, its comparison and its validation are tested before the import exists.

    roundtrip_test.py TAVLO SAMPLES_DIR
"""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROUNDTRIP = os.path.join(HERE, "roundtrip.py")
TAVLO = None
SAMPLES = None

STAND_IN = """#!/usr/bin/env python3
import os, shutil, sys
args = sys.argv[1:]
if args and args[0] == "import":
    given = os.environ["ROUNDTRIP_TEST_IMPORT"]
    if given == "fail":
        sys.stderr.write("tavlo: %s: the HTML import failed (status 1299: not built)\\n" % args[1])
        sys.exit(1)
    shutil.copyfile(given, args[args.index("-o") + 1])
    sys.exit(0)
os.execv(os.environ["ROUNDTRIP_TEST_TAVLO"], [os.environ["ROUNDTRIP_TEST_TAVLO"]] + args)
"""


def load_roundtrip():
    import importlib.util
    spec = importlib.util.spec_from_file_location("roundtrip", ROUNDTRIP)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class RoundTripTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.tavlo = os.path.join(self.folder.name, "tavlo")
        with open(self.tavlo, "w") as f:
            f.write(STAND_IN)
        os.chmod(self.tavlo, os.stat(self.tavlo).st_mode | stat.S_IXUSR)
        if not load_roundtrip().have_html401_validator() and not load_roundtrip().validators_required():
            self.skipTest("onsgmls or the HTML 4.01 DTDs are not installed")

    def tearDown(self):
        self.folder.cleanup()

    def round_trip(self, sample, imported, options=()):
        env = dict(os.environ, ROUNDTRIP_TEST_TAVLO=TAVLO, ROUNDTRIP_TEST_IMPORT=imported)
        command = [sys.executable, ROUNDTRIP, "--tavlo", self.tavlo, "--work", os.path.join(self.folder.name, "work")]
        command += list(options) + [os.path.join(SAMPLES, sample + ".cd")]
        return subprocess.run(command, capture_output=True, text=True, env=env)

    def test_an_import_that_gives_the_message_back_keeps_it(self):
        for sample, options in (("letter", []), ("lists", []), ("tables", ["--tables"]),
                                ("links", ["--links", "--import-options", "ResolveDoclinks='Yes'"]),
                                ("fonts", ["--via-mime"])):
            with self.subTest(sample):
                result = self.round_trip(sample, os.path.join(SAMPLES, sample + ".cd"), options)
                self.assertEqual(0, result.returncode, result.stdout + result.stderr)
                self.assertIn("kept", result.stdout)

    def test_an_import_that_loses_the_message_fails(self):
        for sample, other, options, shown in (("letter", "fonts", [], "text:"),
                                              ("tables", "editor", ["--tables"], "tables:")):
            with self.subTest(sample):
                result = self.round_trip(sample, os.path.join(SAMPLES, other + ".cd"), options)
                self.assertEqual(1, result.returncode, result.stdout + result.stderr)
                self.assertIn("does not keep what a reader sees", result.stdout)
                self.assertIn(shown, result.stdout)

    def test_a_failed_import_fails_the_round_trip_with_its_message(self):
        result = self.round_trip("letter", "fail")
        self.assertEqual(1, result.returncode)
        self.assertIn("importing letter.h1.html failed", result.stdout)
        self.assertIn("(status 1299", result.stdout)

    def test_only_the_writers_own_attributes_pass_the_validator(self):
        roundtrip = load_roundtrip()
        head = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">\n<html><head><title>t</title>'
                '</head><body>\n')
        cases = (('<table><tr><td border="1" background="x.gif">a</td></tr></table>\n<hr color="red">', 0),
                 ('<table><tr><td bogus="1">a</td></tr></table>', 1),
                 ('<div><blink>a</blink></div>', 1))
        for body, findings in cases:
            with self.subTest(body):
                path = os.path.join(self.folder.name, "page.html")
                with open(path, "w") as f:
                    f.write(head + body + "\n</body></html>\n")
                self.assertEqual(findings, min(1, len(roundtrip.html401_findings(path))),
                                 roundtrip.html401_findings(path))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: roundtrip_test.py TAVLO SAMPLES_DIR")
    TAVLO, SAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main()
