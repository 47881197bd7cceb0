#!/usr/bin/env python3
"""Tests of realpages.py with a stand-in tavlo, so that the check is known to work before the import does.

The stand-in's import writes the page's path into the .CD file and its html job copies that page back,
whole or with something lost (a word, a table row) as the test asks, or fails.
"""
import importlib.util
import os
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REALPAGES = os.path.join(HERE, "realpages.py")

STAND_IN = """#!/usr/bin/env python3
import os, sys
args = sys.argv[1:]
out = args[args.index("-o") + 1]
mode = os.environ["REALPAGES_TEST_MODE"]
if args[0] == "import":
    if mode == "fail":
        sys.stderr.write("tavlo: %s: the HTML import failed (status 1299: not built)\\n" % args[1])
        sys.exit(1)
    open(out, "w").write(args[1])
    sys.exit(0)
page = open(open(args[1]).read(), encoding="utf-8").read()
if mode == "word":
    page = page.replace("Gamma", "")
elif mode == "row":
    page = page.replace("<tr><td>3</td><td>4</td></tr>", "")
elif mode == "extra":
    page = page.replace("Alpha", "Alpha (linked)")
open(out, "w", encoding="utf-8").write(page)
"""

PAGE = ("<html><head><title>Title words</title></head><body><h1>Alpha Beta</h1><p>Gamma <b>Delta</b></p>"
        "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table></body></html>")


class RealPagesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = self.folder.name
        self.tavlo = os.path.join(root, "tavlo")
        with open(self.tavlo, "w") as f:
            f.write(STAND_IN)
        os.chmod(self.tavlo, os.stat(self.tavlo).st_mode | stat.S_IXUSR)
        self.pages = os.path.join(root, "doc")
        os.makedirs(os.path.join(self.pages, "sub"))
        for name in ("a.html", "sub/b.htm"):
            with open(os.path.join(self.pages, name), "w") as f:
                f.write(PAGE)
        with open(os.path.join(self.pages, "notes.txt"), "w") as f:
            f.write("not a page")

    def tearDown(self):
        self.folder.cleanup()

    def run_check(self, mode, folders=None):
        env = dict(os.environ, REALPAGES_TEST_MODE=mode)
        command = [sys.executable, REALPAGES, "--tavlo", self.tavlo, "--work", os.path.join(self.folder.name, "w")]
        return subprocess.run(command + (folders or [self.pages]), capture_output=True, text=True, env=env)

    def test_pages_that_come_back_whole_are_kept(self):
        for mode in ("whole", "extra"):
            with self.subTest(mode):
                result = self.run_check(mode)
                self.assertEqual(0, result.returncode, result.stdout + result.stderr)
                self.assertEqual(2, result.stdout.count(": kept"), result.stdout)

    def test_a_lost_word_a_lost_row_or_a_failed_import_is_reported(self):
        for mode, said in (("word", "'Gamma', is lost"), ("row", "the page has [(2, 2)], the import [(1, 2)]"),
                           ("fail", "(status 1299")):
            with self.subTest(mode):
                result = self.run_check(mode)
                self.assertEqual(1, result.returncode, result.stdout + result.stderr)
                self.assertEqual(2, result.stdout.count("NOT kept"), result.stdout)
                self.assertIn(said, result.stdout)

    def test_a_folder_without_pages_fails(self):
        empty = os.path.join(self.folder.name, "empty")
        os.makedirs(empty)
        result = self.run_check("whole", [self.pages, empty])
        self.assertEqual(1, result.returncode)
        self.assertIn("holds no HTML page", result.stdout)

    def test_words_are_found_in_order(self):
        spec = importlib.util.spec_from_file_location("realpages", REALPAGES)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        for source, result, lost in ((["a", "b"], ["a", "x", "b"], None), (["a", "b"], ["b", "a"], 1),
                                     (["a", "a"], ["a"], 1), ([], [], None), (["a"], [], 0)):
            with self.subTest(source=source, result=result):
                self.assertEqual(lost, module.missing_word(source, result))


if __name__ == "__main__":
    unittest.main()
