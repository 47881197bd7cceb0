#!/usr/bin/env python3
"""Tests of htmlkeeps.py, the reader's comparison of two HTML files that the round-trip tests rely on.

Pairs that a reader sees alike must pass however differently they are marked up (elements against
styles, the writer's classes, implied end tags, blanks); pairs that differ in one kept property must
fail and name that property. The checker is run as the tests run it: a program with two files.

    htmlkeeps_test.py [PATH/TO/htmlkeeps.py]
"""
import contextlib
import importlib.util
import io
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "htmlkeeps.py")

WRITER_HEAD = ('<head><title></title><style type="text/css">div.pabid1 {} div.pabid2 {margin-bottom: 0.5em; } '
               'div.pabid3 {text-align: center; } ul.pabid4 {list-style-type: square; } '
               'span.big {font-size: 18pt; font-weight: bold; }</style></head>')


def page(body, head=WRITER_HEAD):
    return ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN"><html>%s<body text="#000000">%s'
            '</body></html>' % (head, body))


# Pairs a reader sees alike: (name, first body, second body, options).
SAME = [
    ("classes and inline styles against elements",
     '<div class="pabid3"><span style="font-weight: bold; font-style: italic">Title</span></div>',
     '<p align="center"><b><i>Title</i></b></p>', []),
    ("font attributes against CSS",
     '<font color="red" size="4" face="Arial, Helvetica">Warm</font>',
     '<span style="color: rgb(255,0,0); font-size: 14pt; font-family: \'Arial\'; ">Warm</span>', []),
    ("a class rule's size and weight", '<span class="big">Big</span>',
     '<b><span style="font-size: 24px">Big</span></b>', []),
    ("black is the default colour", '<div>plain <span style="color: #000">text</span></div>',
     '<div>plain text</div>', []),
    ("blanks collapse, non-breaking ones too", '<div>a \n  b&nbsp;&nbsp;c </div>', '<div>a b c</div>', []),
    ("equal neighbours merge", '<div><b>ab</b><b>cd</b> <b>ef</b></div>', '<div><b>abcd ef</b></div>', []),
    ("a blank carries no effect", '<div><u>one</u> <u>two</u></div>', '<div><u>one two</u></div>', []),
    ("a break ends a paragraph as a new block does", '<div align="right">one<br>two</div>',
     '<div align="right">one</div><div align="right">two</div>', []),
    ("empty blocks are no paragraphs", '<div>one</div><div><br></div><p></p><div>two</div>',
     '<div>one</div><div>two</div>', []),
    ("implied end tags of list items", '<ul class="pabid4"><li>a<li>b<ul><li>c</ul><li>d</ul>',
     '<ul><li style="list-style-type: square">a</li><li style="list-style: square inside">b<ul><li>c</li></ul>'
     '</li><li type="square">d</li></ul>', []),
    ("heading defaults against spans", '<h2>Head</h2>',
     '<div><span style="font-size: 18pt"><b>Head</b></span></div>', []),
    ("implied cells, rows and row groups", '<table><tr><td>a<td>b<tr><td colspan=2>c</table>',
     '<table border="1"><tbody><tr><td>a</td><td>b</td></tr><tr><td colspan="2">c</td></tr></tbody></table>',
     ["--tables"]),
    ("a nested table is a table of its own",
     '<table><tr><td>x<table><tr><td>in</td></tr></table></td></tr></table>',
     '<table><tr><td><div>x</div><table><tr><td><div>in</div></td></tr></table></td></tr></table>', ["--tables"]),
    ("link texts across markup", '<div><a href="http://x.example/?a=1&amp;b=2"><b>go</b> there</a></div>',
     '<div><a href="http://x.example/?a=1&b=2"><b>go</b> there</a></div>', ["--links"]),
    ("the head is not read", '<div>body</div>', '<div>body</div>', []),
]

# Pairs that differ in one kept property: (name, first body, second body, options, the kind named).
DIFFERENT = [
    ("a word", '<div>one two</div>', '<div>one too</div>', [], "text:"),
    ("a paragraph boundary", '<div>one two</div>', '<div>one</div><div>two</div>', [], "paragraphs:"),
    ("alignment", '<div align="center">one</div>', '<div style="text-align: right">one</div>', [], "paragraphs:"),
    ("alignment by class", '<div class="pabid3">one</div>', '<div class="pabid1">one</div>', [], "paragraphs:"),
    ("bold", '<div><b>one</b> two</div>', '<div>one two</div>', [], "runs:"),
    ("bold over other text", '<div><b>one</b> two</div>', '<div><b>one two</b></div>', [], "runs:"),
    ("italic", '<div><i>one</i></div>', '<div>one</div>', [], "runs:"),
    ("underline", '<div><span style="text-decoration: underline">one</span></div>', '<div>one</div>', [], "runs:"),
    ("strikethrough", '<div><strike>one</strike></div>', '<div><u>one</u></div>', [], "runs:"),
    ("superscript", '<div>x<sup>2</sup></div>', '<div>x<sub>2</sub></div>', [], "runs:"),
    ("subscript", '<div>x<sub>2</sub></div>', '<div>x2</div>', [], "runs:"),
    ("colour", '<div><font color="#ff0000">one</font></div>', '<div><font color="#0000ff">one</font></div>', [],
     "runs:"),
    ("point size", '<div><span style="font-size: 10pt">one</span></div>',
     '<div><span style="font-size: 12pt">one</span></div>', [], "runs:"),
    ("face", '<div><span style="font-family: \'Arial\'">one</span></div>',
     '<div><span style="font-family: \'Courier New\'">one</span></div>', [], "runs:"),
    ("list depth", '<ul><li>a<ul><li>b</ul></ul>', '<ul><li>a<li>b</ul>', [], "list items:"),
    ("ordered or not", '<ul><li>a</ul>', '<ol><li>a</ol>', [], "list items:"),
    ("list-style-type", '<ul><li>a</ul>', '<ul class="pabid4"><li>a</ul>', [], "list items:"),
    ("table rows", '<table><tr><td>a<tr><td>b</table>', '<table><tr><td>a<td>b</table>', ["--tables"], "tables:"),
    ("table columns", '<table><tr><td>a<td>b</table>', '<table><tr><td>a<td>b<td></table>', ["--tables"], "tables:"),
    ("column span", '<table><tr><td colspan=2>a<tr><td>b<td>c</table>',
     '<table><tr><td>a<td><tr><td>b<td>c</table>', ["--tables"], "tables:"),
    ("row span", '<table><tr><td rowspan=2>a<td>b<tr><td>c</table>',
     '<table><tr><td>a<td>b<tr><td>c</table>', ["--tables"], "tables:"),
    ("cell text", '<table><tr><td>a b<td>c</table>', '<table><tr><td>a<td>b c</table>', ["--tables"], "tables:"),
    ("link href", '<div><a href="http://a.example/">go</a></div>', '<div><a href="http://b.example/">go</a></div>',
     ["--links"], "links:"),
    ("link text", '<div><a href="#x">go</a> on</div>', '<div><a href="#x">go on</a></div>', ["--links"], "links:"),
]


_module = None


def checker():
    global _module
    if _module is None:
        spec = importlib.util.spec_from_file_location("htmlkeeps", CHECKER)
        _module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(_module)
    return _module


class HtmlKeepsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    # The checker's main function in this process (a program start per case is slow on a busy machine);
    # the exit statuses of the program itself are tested below.
    def run_checker(self, first, second, options):
        a = self.write("first.html", page(first))
        b = self.write("second.html", page(second))
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = checker().main(options + [a, b])
        return subprocess.CompletedProcess([], code, out.getvalue(), err.getvalue())

    def test_pairs_a_reader_sees_alike_pass(self):
        for name, first, second, options in SAME:
            with self.subTest(name):
                result = self.run_checker(first, second, options)
                self.assertEqual(0, result.returncode, result.stdout + result.stderr)
                self.assertEqual("", result.stdout)

    def test_pairs_that_differ_in_a_kept_property_fail_and_name_it(self):
        for name, first, second, options, kind in DIFFERENT:
            with self.subTest(name):
                result = self.run_checker(first, second, options)
                self.assertEqual(1, result.returncode, result.stdout + result.stderr)
                self.assertIn("\n" + kind, result.stdout)
                # Either way round.
                result = self.run_checker(second, first, options)
                self.assertEqual(1, result.returncode, result.stdout + result.stderr)

    def test_tables_and_links_are_compared_only_when_asked(self):
        for name, first, second, options, kind in DIFFERENT:
            if kind in ("tables:", "links:") and name not in ("cell text", "link text", "table columns"):
                with self.subTest(name):
                    self.assertEqual(0, self.run_checker(first, second, []).returncode)

    def test_a_difference_is_shown_with_its_context(self):
        result = self.run_checker('<div>Alpha</div><div>Beta</div><div>Gamma</div>',
                                  '<div>Alpha</div><div align="center">Beta</div><div>Gamma</div>', [])
        self.assertEqual(1, result.returncode)
        self.assertIn("paragraphs: differ at first #2, second #2", result.stdout)
        self.assertIn("after:  'Alpha' (left)", result.stdout)
        self.assertIn("first:  'Beta' (left)", result.stdout)
        self.assertIn("second: 'Beta' (center)", result.stdout)

    def test_many_differences_are_cut_to_the_first_few(self):
        first = "".join("<div>w%d</div>" % i for i in range(40))
        second = "".join("<div><b>w%d</b></div><div>x</div>" % i for i in range(40))
        result = self.run_checker(first, second, [])
        self.assertEqual(1, result.returncode)
        self.assertIn("more differences", result.stdout)
        self.assertLess(len(result.stdout.splitlines()), 80)

    def test_a_file_compared_with_itself_passes(self):
        path = self.write("one.html", page('<div>x</div><table><tr><td>a</table><a href="h">l</a>'))
        result = subprocess.run([sys.executable, CHECKER, "--tables", "--links", path, path], capture_output=True)
        self.assertEqual(0, result.returncode)

    def test_bad_calls_exit_2(self):
        path = self.write("one.html", page("<div>x</div>"))
        for args in ([path], [path, path, path], [path, os.path.join(self.folder.name, "missing.html")]):
            with self.subTest(args=len(args)):
                self.assertEqual(2, subprocess.run([sys.executable, CHECKER] + args, capture_output=True).returncode)

    def test_dump_shows_the_reading(self):
        path = self.write("one.html", page('<ol><li><font color="navy">One</font></ol>'))
        result = subprocess.run([sys.executable, CHECKER, "--dump", path], capture_output=True, text=True)
        self.assertEqual(0, result.returncode)
        self.assertIn("run: 'One' [color=#000080]", result.stdout)
        self.assertIn("item: ol depth 1 decimal 'One'", result.stdout)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].endswith(".py"):
        CHECKER = sys.argv.pop(1)
    unittest.main()
