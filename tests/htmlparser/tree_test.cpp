// The tree builder and the element parsers, row by row: each input is parsed into a tree, the part
// of it a row looks at is dumped a line per node (two blanks per level, the node as DumpToken writes
// it, " *" for an implied node), and the dump and the counted warnings and errors are compared. The
// rows hold the repairs users meet (missing html, head, title, body; unclosed p, li, td; text outside
// lists and tables; bold across paragraphs; stray end tags) and the inputs that used to loop, blow
// up or write into another node's text. The passes over a finished tree have rows of their own.
#include <string>

#include "htmlparser/passes.h"
#include "parser_fixture.h"
#include "platform/memory.h"

namespace {

// Siblings are walked by the loop and children by recursion, so a parent's line comes before those
// of its children. A null start writes nothing, which is how a missing body or an empty document
// gives an empty dump.
void DumpNode(const HTMLLexer_Info* lexer, const HTMLNode_Info* node, int depth, std::string* out) {
  for (; node != nullptr; node = node->nextSibling) {
    *out += std::string(static_cast<size_t>(depth) * 2, ' ') + DumpToken(lexer, node) + (node->implied ? " *" : "") + "\n";
    DumpNode(lexer, node->firstChild, depth + 1, out);
  }
}

// The search runs in document order: a node, then what lies below it, then its next sibling, so
// the first match in the source wins. It also covers the siblings of the start node. Text and
// comments are skipped by the null check on elementName.
const HTMLNode_Info* FindByName(const HTMLNode_Info* node, const char* name) {
  for (; node != nullptr; node = node->nextSibling) {
    if (node->elementName != nullptr && std::string(node->elementName) == name) return node;
    if (const HTMLNode_Info* below = FindByName(node->firstChild, name)) return below;
  }
  return nullptr;
}

enum Scope { kDocument, kBody, kHead };
// The values are single bits, so a row can join several with "|".
enum Options : unsigned { kNone = 0, kEncloseText = 1, kKeepEmptyParas = 2, kXml = 4, kPasses = 8 };

// The dump is a string of its own and the counts are copied, because the tree and the lexer are
// gone when Build returns.
struct TreeRun {
  std::string dump;
  uint32_t warnings = 0;
  uint32_t errors = 0;
  bool linksHold = false;
};


// One row's whole path: reset, options, derivation, lexer, tree, optional passes, then the checks
// and the dump. The order matters, since the options have to be final before the lexer reads its
// first token.
TreeRun Build(const std::string& html, unsigned options, Scope scope) {
  // The reset keeps rows apart. Without it the inputXml of an XML row would carry over into the
  // HTML row after it.
  PrepareHTMLParser(0);
  ParserOptions.dropEmptyParas = 1;
  if (options & kEncloseText) ParserOptions.encloseText = 1;
  if (options & kKeepEmptyParas) ParserOptions.dropEmptyParas = 0;
  if (options & kXml) ParserOptions.inputXml = 1;
  // Deriving comes after the row's own options are written, so that inputXml also brings the XML
  // settings that depend on it.
  DeriveDependentOptions();
  LexerRun run(html);
  HTMLNode_Info* root = (options & kXml) ? BuildXMLTree(run.lexer) : BuildHTMLTree(run.lexer);
  if (options & kPasses) RunFileImportPasses(run.lexer, root);
  TreeRun r;
  // The links are checked after the passes, so a pass that moves or removes nodes wrongly is
  // caught as well as the tree builder.
  r.linksHold = VerifyTreeLinks(root);
  const HTMLNode_Info* from = root->firstChild;
  // A tree without a body gives a null start and an empty dump, so the row fails on the comparison
  // instead of crashing.
  if (scope == kBody) from = FindByName(root, "body") != nullptr ? FindByName(root, "body")->firstChild : nullptr;
  if (scope == kHead) from = FindByName(root, "head") != nullptr ? FindByName(root, "head")->firstChild : nullptr;
  DumpNode(run.lexer, from, 0, &r.dump);
  r.warnings = run.lexer->warningCount;
  r.errors = run.lexer->errorCount;
  // The tree is freed before run goes out of scope, while the lexer that holds the nodes' text
  // still exists.
  FreeNodeChain(root);
  return r;
}

struct TreeCase {
  const char* name;
  const char* html;
  unsigned options;
  Scope scope;
  const char* dump;
  uint32_t warnings;
  uint32_t errors;
};

class TreeTest : public ParserTest {};

// A single word shows the minimum frame: html, head, title and body are all added and marked. A
// late document type moves in front of html, and content after a frameset goes into an added
// noframes with a body of its own. Only the second frameset and the stray XML end tag count as
// errors; the other repairs are warnings.
const TreeCase kDocumentCases[] = {
    {"empty input", "", kNone, kDocument, "", 0, 0},
    {"one word", "hello", kNone, kDocument,
     "<html> *\n  <head> *\n    <title> *\n  <body> *\n    'hello'\n", 1, 0},
    {"two titles", "<title>a</title><title>b</title>", kNone, kHead, "<title>\n  'a'\n<title>\n  'b'\n", 1, 0},
    {"head only gets an empty body", "<html><head><title>t</title></head></html>", kNone, kDocument,
     "<html>\n  <head>\n    <title>\n      't'\n  <body> *\n", 1, 0},
    {"doctype after elements", "x<!DOCTYPE html>", kNone, kDocument,
     "<!DOCTYPE html>\n<html> *\n  <head> *\n    <title> *\n  <body> *\n    'x'\n", 2, 0},
    {"frameset, then content into noframes", "<frameset><frame src=a></frameset><p>x</p><noframes>y</noframes>",
     kNone, kDocument,
     "<html> *\n  <head> *\n    <title> *\n  <frameset>\n    <frame src=a>\n    <noframes> *\n      <body> *\n"
     "        <p>\n          'x'\n        <noframes>\n          'y'\n",
     2, 0},
    {"second frameset is an error and stays", "<frameset></frameset><frameset></frameset>", kNone, kDocument,
     "<html> *\n  <head> *\n    <title> *\n  <frameset>\n  <frameset>\n", 2, 1},
    {"frame after the frameset's end joins it", "<frameset><frame></frameset><frame>", kNone, kDocument,
     "<html> *\n  <head> *\n    <title> *\n  <frameset>\n    <frame>\n    <frame>\n", 1, 0},
    {"xml: trailing blank goes unless preserved", "<a><b>x </b><c xml:space=preserve>y </c></a>", kXml,
     kDocument, "<a>\n  <b>\n    'x'\n  <c xml:space=preserve>\n    'y '\n", 0, 0},
    {"xml: stray end tag is an error", "<a>x</b></a>", kXml, kDocument, "<a>\n  'x'\n", 1, 1},
};

// The "*" also marks elements that were changed rather than added: dir turned into ul, listing
// turned into pre, and an implied body that took over later attributes. Comments dump as
// "<!--c---->" because the node's text is "c--" and DumpToken adds its own "-->". In
// "<b>a<p>b</b>" the paragraph ends the bold, and the inline stack opens it again inside p as an
// implied b.
const TreeCase kBodyCases[] = {
    {"text after the body's end stays, reported once", "<body>a</body>b c", kNone, kBody, "'a'\n'b c'\n", 2, 0},
    {"body attributes join the implied body", "x<body bgcolor=red>y", kNone, kDocument,
     "<html> *\n  <head> *\n    <title> *\n  <body bgcolor=red> *\n    'x'\n    'y'\n", 2, 0},
    {"stray frame in body is dropped and the body reads on", "a<frame>b", kNone, kBody, "'a'\n'b'\n", 3, 0},
    {"unclosed p", "<p>a<p>b", kNone, kBody, "<p>\n  'a'\n<p>\n  'b'\n", 1, 0},
    {"stray </p> gives two breaks", "a</p>b", kNone, kBody, "'a'\n<br> *\n<br> *\n'b'\n", 3, 0},
    {"empty p kept as two breaks", "<p></p>x", kKeepEmptyParas, kBody, "<br> *\n<br> *\n'x'\n", 2, 0},
    {"empty p dropped by default", "<p></p>x", kNone, kBody, "'x'\n", 2, 0},
    {"empty div dropped", "<div style=\"color:red\"></div>x", kNone, kBody, "'x'\n", 2, 0},
    {"empty div that draws a border stays", "<div style=\"border-top:1px solid\"></div>x", kNone, kBody,
     "<div style=border-top:1px solid>\n'x'\n", 1, 0},
    {"empty div of a class stays for the border a style sheet may give it", "<div class=\"sep\"></div>x", kNone,
     kBody, "<div class=sep>\n'x'\n", 1, 0},
    {"empty div of an empty class dropped", "<div class=\"\"></div>x", kNone, kBody, "'x'\n", 2, 0},
    {"bold carried into the next paragraph", "<b>a<p>b</b>", kNone, kBody,
     "<b>\n  'a'\n<p>\n  <b> *\n    'b'\n", 3, 0},
    {"b then i then a paragraph", "<b><i>x<p>y", kNone, kBody,
     "<b>\n  <i>\n    'x'\n<p>\n  <b> *\n    <i> *\n      'y'\n", 7, 0},
    {"li outside a list", "<li>a<li>b", kNone, kBody, "<ul class=noindent> *\n  <li>\n    'a'\n  <li>\n    'b'\n", 4, 0},
    {"text first in a list", "<ul>t<li>a</ul>", kNone, kBody,
     "<ul>\n  <li style=list-style: none> *\n    't'\n  <li>\n    'a'\n", 2, 0},
    {"nested list joins the item before", "<ul><li>a<ul><li>b</ul></ul>", kNone, kBody,
     "<ul>\n  <li>\n    'a'\n    <ul>\n      <li>\n        'b'\n", 1, 0},
    {"option in a list ends it instead of looping", "<ul><option>x", kNone, kBody, "'x'\n", 4, 0},
    {"dir becomes ul", "<dir><li>a</dir>", kNone, kBody, "<ul> *\n  <li>\n    'a'\n", 2, 0},
    {"unclosed td and td outside tr", "<table><td>a<td>b</table>", kNone, kBody,
     "<table>\n  <tr> *\n    <td>\n      'a'\n    <td>\n      'b'\n", 3, 0},
    {"text in a table moves in front of it", "<table>x<tr><td>a</td></tr></table>", kNone, kBody,
     "'x'\n<table>\n  <tr>\n    <td>\n      'a'\n", 3, 0},
    {"li in a td gets a noindent ul", "<table><tr><td><li>x</table>", kNone, kBody,
     "<table>\n  <tr>\n    <td>\n      <ul class=noindent> *\n        <li>\n          'x'\n", 4, 0},
    {"bold ends at the cell", "<table><tr><td><b>a<td>b</table>", kNone, kBody,
     "<table>\n  <tr>\n    <td>\n      <b>\n        'a'\n    <td>\n      'b'\n", 3, 0},
    {"empty row gets a cell", "<table><tr></tr></table>", kNone, kBody, "<table>\n  <tr>\n    <td> *\n", 3, 0},
    {"row of a comment alone gets a cell", "<table><tr><!--c--></tr></table>", kNone, kBody,
     "<table>\n  <tr>\n    <!--c---->\n    <td> *\n", 3, 0},
    {"listing becomes pre; p becomes br", "<listing>a<p>b</listing>", kNone, kBody,
     "<pre> *\n  'a'\n  <br>\n  'b'\n", 3, 0},
    {"table splits pre", "<pre>a<table><tr><td>b</td></tr></table>c</pre>", kNone, kBody,
     "<pre>\n  'a'\n<table>\n  <tr>\n    <td>\n      'b'\n<pre> *\n  'c'\n", 3, 0},
    {"optgroup in optgroup", "<select><optgroup><optgroup><option>x</select>", kNone, kBody,
     "<select>\n  <optgroup>\n    <optgroup>\n      <option>\n        'x'\n", 4, 0},
    {"h1 followed by div splits the heading", "<h1>a<div>b</div>c</h1>", kNone, kBody,
     "<h1>\n  'a'\n<div>\n  <h1>\n    'b'\n    'c'\n", 3, 0},
    {"dt with hr", "<dl><dt>a<hr>b</dl>", kNone, kBody,
     "<dl>\n  <dt>\n    'a'\n  <dd> *\n    <hr>\n  <dt>\n    'b'\n", 2, 0},
    // An empty center prunes itself while it is parsed: the rest of the list is placed before that.
    {"empty center in a dl at the end", "t<dl><center", kNone, kBody, "'t'\n", 5, 0},
    {"empty center splits a dl", "<dl><center></center>x", kNone, kBody, "<dl> *\n  <dt> *\n    'x'\n", 4, 0},
    {"center with text splits a dl", "<dl><dt>a<center>c</center><dd>b</dl>", kNone, kBody,
     "<dl>\n  <dt>\n    'a'\n<center>\n  'c'\n<dl> *\n  <dd>\n    'b'\n", 1, 0},
    {"u inside u with text is its end", "<p><u>a<u>b</p>", kNone, kBody, "<p>\n  <u>\n    'a'\n  'b'\n", 2, 0},
    {"second anchor ends the first", "<a href=x>a<a href=y>b</a>", kNone, kBody,
     "<a href=x>\n  'a'\n<a href=y>\n  'b'\n", 2, 0},
    {"a closed anchor is not re-opened in the next block", "<div><a href=x>a</a></div><div>b</div>", kNone, kBody,
     "<div>\n  <a href=x>\n    'a'\n<div>\n  'b'\n", 1, 0},
    {"a closed anchor round an image stays in its paragraph", "<p>t <a href=x><img src=i></a> c<p>d", kNone, kBody,
     "<p>\n  't '\n  <a href=x>\n    <img src=i>\n  ' c'\n<p>\n  'd'\n", 2, 0},
    {"span end does not pop an enclosing font", "<font color=red><span>a</span>b<p>c</font>", kNone, kBody,
     "<font color=red>\n  <span>\n    'a'\n  'b'\n<p>\n  <font color=red> *\n    'c'\n", 3, 0},
    {"no byte of other text is taken", "<p><span>ab<b>cd</b></span> <i>x</i>", kNone, kBody,
     "<p>\n  <span>\n    'ab'\n    <b>\n      'cd'\n  ' '\n  <i>\n    'x'\n", 1, 0},
    {"blank of an inline element moves out", "<p>a<i> b</i>", kNone, kBody, "<p>\n  'a '\n  <i>\n    'b'\n", 1, 0},
    // However deep the inline elements nest, a blank that opens them is the text's.
    {"blank two inline elements deep moves out", "<p>From:<i><b> Alexander</b></i>", kNone, kBody,
     "<p>\n  'From: '\n  <i>\n    <b>\n      'Alexander'\n", 1, 0},
    {"line end two spans deep moves out", "<p>From:<span><span>\nAlexander</span></span>", kNone, kBody,
     "<p>\n  'From: '\n  <span>\n    <span>\n      'Alexander'\n", 1, 0},
    {"blank opening nested inline elements at a block's start goes", "<p><i><b> x</b></i>", kNone, kBody,
     "<p>\n  <i>\n    <b>\n      'x'\n", 1, 0},
    {"cell keeps a lone blank", "<table><tr><td><b>x</b> </td></tr></table>", kNone, kBody,
     "<table>\n  <tr>\n    <td>\n      <b>\n        'x'\n      ' '\n", 2, 0},
    {"cell loses a blank after text", "<table><tr><td>a </td></tr></table>", kNone, kBody,
     "<table>\n  <tr>\n    <td>\n      'a'\n", 2, 0},
};

// These rows run the file passes on top of the tree builder. A rowspan is cut to the rows that are
// there: 5 in a table of three rows becomes 3, and 99999999999, too big for an int32, becomes 2 in
// a table of two. The first footer group goes to the bottom and the first header group to the top,
// while later groups stay where they stood.
const TreeCase kPassCases[] = {
    {"b in b in b", "<b><b><b>c</b></b></b>", kPasses, kBody, "<b>\n  'c'\n", 3, 0},
    {"u in u with text is its end", "<b>a<b>b</b>", kPasses, kBody, "<b>\n  'a'\n'b'\n", 3, 0},
    {"a list of text becomes an indented div", "<ul>x</ul>", kPasses, kBody,
     "<div style=margin-left: 2em> *\n  'x'\n", 2, 0},
    {"row groups unwrapped", "<table><thead><tr><td>a</thead><tbody><tr><td>b</tbody></table>", kPasses, kBody,
     "<table>\n  <tr>\n    <td>\n      'a'\n  <tr>\n    <td>\n      'b'\n", 2, 0},
    {"footer group drawn below the rows", "<table><tfoot><tr><td>f</td></tr></tfoot><tr><td>b</td></tr></table>",
     kPasses, kBody, "<table>\n  <tr>\n    <td>\n      'b'\n  <tr>\n    <td>\n      'f'\n", 2, 0},
    {"first header group first, first footer group last, later ones where they stand",
     "<table><tr><td>b</td></tr><thead><tr><td>h</td></tr></thead><thead><tr><td>h2</td></tr></thead>"
     "<tfoot><tr><td>f</td></tr></tfoot><tfoot><tr><td>f2</td></tr></tfoot></table>",
     kPasses, kBody,
     "<table>\n  <tr>\n    <td>\n      'h'\n  <tr>\n    <td>\n      'b'\n  <tr>\n    <td>\n      'h2'\n"
     "  <tr>\n    <td>\n      'f2'\n  <tr>\n    <td>\n      'f'\n", 2, 0},
    {"cell loses its last br", "<table><tr><td>a<br></td></tr></table>", kPasses, kBody,
     "<table>\n  <tr>\n    <td>\n      'a'\n", 2, 0},
    {"rowspan past the rows is cut", "<table><tr><td rowspan=5>a<tr><td>b<tr><td>c</table>", kPasses, kBody,
     "<table>\n  <tr>\n    <td rowspan=3>\n      'a'\n  <tr>\n    <td>\n      'b'\n  <tr>\n    <td>\n      'c'\n", 2, 0},
    {"Word 2000 bullets become a list", "<html xmlns:o=\"urn:o\"><p class=MsoListBullet lang=de>a<p class=MsoListBullet>b",
     kPasses, kBody, "<ul> *\n  <li class=MsoListBullet> *\n    'a'\n  <li class=MsoListBullet> *\n    'b'\n", 4, 0},
    {"rowspan that overflows a number", "<table><tr><td rowspan=99999999999>a<tr><td>b</table>", kPasses, kBody,
     "<table>\n  <tr>\n    <td rowspan=2>\n      'a'\n  <tr>\n    <td>\n      'b'\n", 2, 0},
};

// The checks are EXPECTs with the row's name, so a broken row is reported and the rows after it
// still run. The counts are exact, so a repair that begins to report twice fails even when its
// tree is unchanged.
void RunCases(const TreeCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const TreeCase& c = cases[i];
    const TreeRun r = Build(c.html, c.options, c.scope);
    EXPECT_TRUE(r.linksHold) << c.name;
    EXPECT_EQ(r.dump, c.dump) << c.name;
    EXPECT_EQ(r.warnings, c.warnings) << c.name;
    EXPECT_EQ(r.errors, c.errors) << c.name;
  }
}

TEST_F(TreeTest, DocumentLevel) { RunCases(kDocumentCases, std::size(kDocumentCases)); }
TEST_F(TreeTest, BodyRepairs) { RunCases(kBodyCases, std::size(kBodyCases)); }
TEST_F(TreeTest, FilePasses) { RunCases(kPassCases, std::size(kPassCases)); }

// A blank or line end that ends a block's text goes with it: the word after the block begins whole
// on its own line (it once took the blank after its first letter, "T hanks"). Blanks between inline
// elements still part their words.
TEST_F(TreeTest, AWordAfterABlockThatEndsInABlankStaysWhole) {
  struct Case {
    const char* html;
    const char* dump;
  };
  // Only the blank that closes the block is dropped. In the ol row 'one ' keeps its blank because
  // a list follows inside the same item, while 'two' loses its own at the end of the inner item.
  // In the row with a b at the end of the div, 'Hello ' keeps its blank, since the bold word
  // follows on the same line.
  const Case cases[] = {
      {"<div>Hello\n</div>Thanks a lot", "<div>\n  'Hello'\n'Thanks a lot'\n"},
      {"<p>See you\n</p> Ana", "<p>\n  'See you'\n'Ana'\n"},
      {"<blockquote>q </blockquote>after", "<blockquote>\n  'q'\n'after'\n"},
      {"<h2>Title </h2>next", "<h2>\n  'Title'\n'next'\n"},
      {"<ul><li>item </li></ul>last", "<ul>\n  <li>\n    'item'\n'last'\n"},
      {"<ol><li>one <ul><li>two </li></ul>three </li></ol>",
       "<ol>\n  <li>\n    'one '\n    <ul>\n      <li>\n        'two'\n    'three'\n"},
      {"<div>c </div><!-- c -->comment", "<div>\n  'c'\n<!-- c ---->\n'comment'\n"},
      {"<div>Hello\n</div>\n<!-- c -->\nThanks", "<div>\n  'Hello'\n<!-- c ---->\n'Thanks'\n"},
      // The blank an inline element at the block's end hands on goes with the block too.
      {"<div>Hello <b>x </b></div>world", "<div>\n  'Hello '\n  <b>\n    'x'\n'world'\n"},
      {"<div>Hello </div><b>Thanks</b>", "<div>\n  'Hello'\n<b>\n  'Thanks'\n"},
      {"<table><tr><td><p>a </p>b</td></tr></table>",
       "<table>\n  <tr>\n    <td>\n      <p>\n        'a'\n      'b'\n"},
      {"<body><b>x </b></body>after", "<b>\n  'x'\n'after'\n"},
      // Between inline elements the blank stays between the words.
      {"<p><b>Hello </b>world</p>", "<p>\n  <b>\n    'Hello'\n  ' world'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    const TreeRun r = Build(c.html, kNone, kBody);
    // Trimming can empty or shift text nodes, so the links are checked too. The report counts are
    // left out, as they are not what these rows are about.
    EXPECT_TRUE(r.linksHold);
    EXPECT_EQ(r.dump, c.dump);
  }
}

// The pass over a text's tree that unwraps a bare div beginning with a p keeps the div where its end
// parts its last line from the words after it: a browser starts a new line there.
TEST_F(TreeTest, ABareDivBeginningWithAParagraphIsUnwrappedWhereItsEndPartsNoLine) {
  struct Case {
    const char* html;
    const char* dump;
  };
  // In "<div><p>a</p>b</div>c" the end of the div is all that keeps b and c on separate lines, so
  // the div stays. Followed by a p, or by nothing, b ends its line anyway and the div can go. The
  // br row keeps its div as well: without it the br would merely end the line of b, instead of
  // leaving an empty line.
  const Case cases[] = {
      {"<div><p>a</p></div>c", "<p>\n  'a'\n'c'\n"},
      {"<div><p>a</p><p>b</p></div>c", "<p>\n  'a'\n<p>\n  'b'\n'c'\n"},
      {"<div><p>a</p>b</div>", "<p>\n  'a'\n'b'\n"},
      {"<div><p>a</p>b</div><p>c</p>", "<p>\n  'a'\n'b'\n<p>\n  'c'\n"},
      {"<div><p>a</p>b</div>c", "<div>\n  <p>\n    'a'\n  'b'\n'c'\n"},
      {"<div><p>a</p>b</div><b>c</b>", "<div>\n  <p>\n    'a'\n  'b'\n<b>\n  'c'\n"},
      {"<div><p>a</p><i>b</i></div><br>c", "<div>\n  <p>\n    'a'\n  <i>\n    'b'\n<br>\n'c'\n"},
      {"<table><tr><td><div><p>a</p>b</div>c</td></tr></table>",
       "<table>\n  <tr>\n    <td>\n      <div>\n        <p>\n          'a'\n        'b'\n      'c'\n"},
      {"<div><div><p>a</p>b</div>c</div>d", "<div>\n  <div>\n    <p>\n      'a'\n    'b'\n  'c'\n'd'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    // The steps are written out instead of calling Build, because Build can only run the whole set
    // of file passes and these rows need the single one.
    PrepareHTMLParser(0);
    DeriveDependentOptions();
    LexerRun run(c.html);
    HTMLNode_Info* root = BuildHTMLTree(run.lexer);
    ASSERT_NE(root, nullptr);
    // The pass works in place under the root, so the root stays valid and is freed once at the end
    // of the row.
    UnwrapBareDivParagraph(root);
    EXPECT_TRUE(VerifyTreeLinks(root));
    const HTMLNode_Info* body = FindByName(root, "body");
    std::string dump;
    DumpNode(run.lexer, body != nullptr ? body->firstChild : nullptr, 0, &dump);
    EXPECT_EQ(dump, c.dump);
    FreeNodeChain(root);
  }
}

TEST_F(TreeTest, VerifyTreeLinksFindsAWrongParent) {
  LexerRun run("<p>a<b>c</b></p>");
  HTMLNode_Info* root = BuildHTMLTree(run.lexer);
  ASSERT_TRUE(VerifyTreeLinks(root));
  // FindByName hands out const pointers, but the nodes themselves are not const, so casting this
  // away to damage the tree is allowed.
  HTMLNode_Info* b = const_cast<HTMLNode_Info*>(FindByName(root, "b"));
  ASSERT_NE(b, nullptr);
  HTMLNode_Info* p = b->parent;
  // p still lists b among its children while b names the root as its parent, and the check must
  // notice that the two disagree.
  b->parent = root;
  EXPECT_FALSE(VerifyTreeLinks(root));
  b->parent = p;
  // The second damage is of another kind. lastChild now points at the text 'a', although b still
  // follows it as a sibling.
  p->lastChild = p->firstChild;
  EXPECT_FALSE(VerifyTreeLinks(root));
  // The link is put back, and the tree checked once more, before it is freed, so FreeNodeChain
  // walks a whole tree.
  p->lastChild = b;
  EXPECT_TRUE(VerifyTreeLinks(root));
  FreeNodeChain(root);
}

// The inline stack: one entry per tag but font, growth by doubling from 12, the cap, and the a form.
TEST_F(TreeTest, InlineStackPushAndPop) {
  LexerRun run("");
  // The nodes live on the test's stack and borrow string literals as names, so they must not go
  // through FreeNodeChain. The empty input only supplies a lexer with an empty inline stack.
  HTMLNode_Info b{};
  b.nodeType = kHTMLStartTag;
  b.tagDef = TagB;
  b.elementName = const_cast<char*>("b");
  HTMLNode_Info font = b;
  font.tagDef = TagFont;
  font.elementName = const_cast<char*>("font");
  HTMLNode_Info a = b;
  a.tagDef = TagA;
  a.elementName = const_cast<char*>("a");
  PushInlineElement(run.lexer, &b);
  // The second push of the same tag adds nothing, while repeated fonts below are stacked, since
  // nested fonts may differ in their attributes.
  PushInlineElement(run.lexer, &b);
  EXPECT_EQ(run.lexer->inlineStackCount, 1u);
  PushInlineElement(run.lexer, &a);
  for (int i = 0; i < 11; ++i) PushInlineElement(run.lexer, &font);
  // One b, one a and eleven fonts make 13 entries, one more than the first 12 places, so the
  // capacity has doubled to 24.
  EXPECT_EQ(run.lexer->inlineStackCount, 13u);
  EXPECT_EQ(run.lexer->inlineStackCapacity, 24u);
  // Forty more pushes would make 53 entries. The count stops at kMaxInlineStack and the pushes
  // beyond it are dropped without failing.
  for (int i = 0; i < 40; ++i) PushInlineElement(run.lexer, &font);
  EXPECT_EQ(run.lexer->inlineStackCount, kMaxInlineStack);
  // A span end pops nothing when no span is open; b pops its own entry from below the fonts.
  HTMLNode_Info span = b;
  span.tagDef = FindTagDef("span");
  // Popping the top entry here regardless of its tag would close a font that is still open; the
  // dump row with a span inside a font shows the effect on a tree.
  PopInlineElement(run.lexer, &span);
  EXPECT_EQ(run.lexer->inlineStackCount, kMaxInlineStack);
  // b is the lowest entry. It is taken out from under the others, so the count falls by one and
  // the entries above it stay open.
  PopInlineElement(run.lexer, &b);
  EXPECT_EQ(run.lexer->inlineStackCount, kMaxInlineStack - 1);
  EXPECT_FALSE(IsInlineTagPushed(run.lexer, &b));
  // The a form pops the anchor and everything above it.
  PopInlineElement(run.lexer, &a);
  EXPECT_EQ(run.lexer->inlineStackCount, 0u);
  // Neither an anchor that is no longer there nor a null node may take the count below zero.
  PopInlineElement(run.lexer, &a);
  PopInlineElement(run.lexer, nullptr);
  EXPECT_EQ(run.lexer->inlineStackCount, 0u);
}

TEST_F(TreeTest, UTF8Helpers) {
  // 0xC3 announces a second byte, but the text ends. The decoder must not read past the end: it
  // returns 0 further bytes and hands back the raw byte as the character.
  const unsigned char cut[] = {0xC3};
  uint32_t c = 0;
  EXPECT_EQ(DecodeUTF8Char(cut, cut + 1, &c), 0);
  EXPECT_EQ(c, 0xC3u);
  const unsigned char e[] = {0xE2, 0x82, 0xAC};
  // The return value counts the bytes after the first, so a caller steps on by 2 + 1 here. 0xE2,
  // 0x82 and 0xAC carry the bits 0x2, 0x02 and 0x2C, and 0x2000 + 0x80 + 0x2C = 0x20AC.
  EXPECT_EQ(DecodeUTF8Char(e, e + 3, &c), 2);
  EXPECT_EQ(c, 0x20ACu);
  unsigned char out[8];
  // The encoder returns the place after the last byte written, so the difference is the full
  // length of 3, not the count of further bytes that the decoder gives.
  EXPECT_EQ(EncodeUTF8Char(out, 0x20AC) - out, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\xE2\x82\xAC");
}

TEST_F(TreeTest, NonBreakingSpacesBecomeBlanks) {
  LexerRun run("<p>a&nbsp;b</p>");
  HTMLNode_Info* root = BuildHTMLTree(run.lexer);
  HTMLNode_Info* p = const_cast<HTMLNode_Info*>(FindByName(root, "p"));
  ASSERT_NE(p, nullptr);
  // The text is changed in place, and the node afterwards covers exactly "a b" with a plain blank,
  // so a replacement shorter than the character must also shorten the node's range.
  NormalizeNonBreakingSpaces(run.lexer, p->firstChild);
  EXPECT_EQ(NodeText(run.lexer, p->firstChild), "a b");
  FreeNodeChain(root);
}

// A reader that shows pages as a browser does keeps the white space a style keeps: the text under a
// "white-space: pre" element as written, its tabs as tabs, and says how each text was read; other
// readers fold it as ever, and the parse of a pre keeps its tabs only for that reader.
TEST_F(TreeTest, StyledWhiteSpaceIsKeptForAReaderThatAsks) {
  struct Case {
    const char* html;
    const char* element;
    int keep;
    std::string text;
    uint8_t whiteSpace;
  };
  // whiteSpace tells the reader what was done: 0 for folded text, 1 for text kept as under pre, 2
  // for pre-line. A pre-line text still holds its double blanks, so folding them is left to the
  // reader. The nearest element that sets the property wins, so the span's "normal" beats the
  // div's "pre", while a p without a style inherits. "xwhite-space" must not match, so the whole
  // property name is compared.
  const Case cases[] = {
      {"<div style=\"white-space:pre\">a\n\tb</div>", "div", 1, "a\n\tb", 1},
      {"<div style=\"white-space:pre\">a\n\tb</div>", "div", 0, "a b", 0},
      {"<div style=\"color: red; white-space: pre-line\">a  b\nc</div>", "div", 1, "a  b\nc", 2},
      {"<div style=\"white-space: pre\"><span style=\"white-space: normal\">a   b</span></div>", "span", 1, "a b", 0},
      {"<div style=\"white-space: pre\"><p>a  b</p></div>", "p", 1, "a  b", 1},
      {"<p style=\"xwhite-space: pre\">a  b</p>", "p", 1, "a b", 0},
      {"<pre>a\tb</pre>", "pre", 1, "a\tb", 1},
      {"<pre>a\tb</pre>", "pre", 0, "a  b", 0},  // blanks to the parser's own stop, from the tag's column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    LexerRun run(c.html);
    // The flag has to be set before the tree is built, because white space is folded and tabs are
    // expanded during the parse and could not be recovered afterwards.
    run.lexer->keepStyledWhiteSpace = c.keep;
    HTMLNode_Info* root = BuildHTMLTree(run.lexer);
    const HTMLNode_Info* element = FindByName(root, c.element);
    ASSERT_NE(element, nullptr);
    // A text folded away completely would leave no child, so this is asserted before the node is
    // read.
    ASSERT_NE(element->firstChild, nullptr);
    EXPECT_EQ(NodeText(run.lexer, element->firstChild), c.text);
    EXPECT_EQ(element->firstChild->whiteSpace, c.whiteSpace);
    FreeNodeChain(root);
  }
}

TEST_F(TreeTest, StyleLists) {
  // The list is kept sorted by name, and the first value given for a name stays: b keeps 1 and the
  // later 3 is ignored. That is the reverse of a style sheet, where the later declaration wins.
  StyleProp_Info* list = ParseStyleDeclarations(nullptr, "b: 1; a: 2; b: 3");
  char* text = FormatStyleProps(list);
  EXPECT_STREQ(text, "a: 2; b: 1");
  // Both the formatted text and the list belong to the caller and are freed separately.
  FreeParserMemory(text);
  FreeStylePropList(list);
  // The first text has precedence: its red stays and only margin is taken from the second. An
  // element's own style therefore has to be passed first.
  char* merged = MergeStyleText("color: red", "color: blue; margin: 0");
  EXPECT_STREQ(merged, "color: red; margin: 0");
  FreeParserMemory(merged);
  // A value ends before the blanks ahead of its ';' or the end of the text (a rule's block).
  list = ParseStyleDeclarations(nullptr, " text-align: center \r\n; vertical-align:\tmiddle \t");
  text = FormatStyleProps(list);
  EXPECT_STREQ(text, "text-align: center; vertical-align: middle");
  FreeParserMemory(text);
  FreeStylePropList(list);
}

TEST_F(TreeTest, CleanerTurnsPresentationIntoStyle) {
  PrepareHTMLParser(0);
  LexerRun run("<center>x</center><p><font size=6>t</font></p><p>a <font size=+2>b</font> c</p>");
  HTMLNode_Info* root = BuildHTMLTree(run.lexer);
  // The pass is called on its own. A center becomes a div with a style. A font of size 6 that is
  // all a paragraph holds turns the p into an h1, while a font round part of the text becomes a
  // span. Its size=+2 gives 144%, which is two steps of 1.2.
  ReplacePresentationalMarkup(run.lexer, root);
  std::string dump;
  DumpNode(run.lexer, FindByName(root, "body")->firstChild, 0, &dump);
  EXPECT_EQ(dump,
            "<div style=text-align: center>\n  'x'\n<h1>\n  't'\n<p>\n  'a '\n  <span style=font-size: 144%>\n"
            "    'b'\n  ' c'\n");
  EXPECT_TRUE(VerifyTreeLinks(root));
  FreeNodeChain(root);
}

// The page's mode comes from a document type before any tag or text, as a browser's; quirks mode
// without one.
TEST_F(TreeTest, DocumentModeFromTheLeadingDoctype) {
  struct Case {
    const char* html;
    int32_t mode;
  };
  // A comment before the document type does no harm, but a tag does, even a stray "</p>". The 4.01
  // Transitional row has no system identifier and so means quirks mode, while the XHTML 1.0
  // Transitional row means limited quirks.
  static constexpr Case kCases[] = {
      {"<p>a</p>", kModeQuirks},
      {"<!DOCTYPE html><p>a</p>", kModeNoQuirks},
      {"<!-- before --><!doctype html><html><body><p>a</p>", kModeNoQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><p>a</p>",
       kModeLimitedQuirks},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>a</p>", kModeQuirks},
      // A document type after content is no document type to a browser.
      {"<p>a</p><!DOCTYPE html>", kModeQuirks},
      {"<html><!DOCTYPE html><body>a", kModeQuirks},
      {"</p><!DOCTYPE html><p>a</p>", kModeQuirks},
      // The first one decides.
      {"<!DOCTYPE html><!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\"><p>a</p>", kModeNoQuirks},
  };
  for (const Case& c : kCases) {
    LexerRun run(c.html);
    HTMLNode_Info* root = BuildHTMLTree(run.lexer);
    ASSERT_NE(root, nullptr) << c.html;
    // The mode is read from the lexer and not worked out from the tree, because the tree builder
    // can move a late document type to the front, where it would look like a leading one.
    EXPECT_EQ(run.lexer->documentMode, c.mode) << c.html;
    FreeNodeChain(root);
  }
}

}  // namespace
