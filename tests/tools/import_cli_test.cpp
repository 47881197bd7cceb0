// `tavlo import` as a user runs it: the statuses of a failed import in one line, exit 1 and no file
// written; the command line's faults; and the styled sample page, which imports into its .cd file.
// A page whose pictures or links cannot be kept imports all the same, with a warning line for each.
// A received message (.eml, written by Python's email package) is stored in a note and converted as
// its "Body" connects: a message with a PNG picture, one loading pictures from outside and one
// without an HTML part fail in one line; the multipart/related message with quoted-printable UTF-8
// HTML and a GIF by "cid:" imports with its text and its picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

// The source tree, from the samples folder the build names (absolute, whatever the folder the test
// runs in, which a path taken from __FILE__ need not be).
const std::string kSource = std::string(TAVLO_SAMPLES_DIR).substr(0, std::string(TAVLO_SAMPLES_DIR).rfind('/'));

class ImportCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-importcli-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs tavlo in the test's folder with the arguments.
  using Run = testsupport::CommandRunApart;
  Run Tavlo(const std::string& args) {
    return testsupport::RunCommandApart("cd '" + dir_ + "' && '" + TAVLO_CLI + "' " + args);
  }
  // The names in the folder, one a line.
  std::string Listing() {
    const std::string list = dir_ + "/.list";
    std::system(("ls -A '" + dir_ + "' >'" + list + "'").c_str());
    std::string names = testsupport::ReadFileBytes(list);
    std::remove(list.c_str());
    const size_t at = names.find(".list\n");
    if (at != std::string::npos) names.erase(at, 6);
    return names;
  }

  std::string dir_;
};

TEST_F(ImportCliTest, MissingFileNamesStatus259AndError20032AndWritesNothing) {
  const Run r = Tavlo("import missing.html -o out.cd");
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 2) << r.Err;
  EXPECT_NE(r.Err.find("status 259"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("error 20032"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\ntavlo: missing.html: the engine's reason: a file to import cannot be opened (error 20032)\n"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(Listing(), "");
}

TEST_F(ImportCliTest, StyledSampleImports) {
  const Run r = Tavlo("import '" + kSource + "/samples/html/styled.html'");
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(Listing(), "styled.cd\n");
}

TEST_F(ImportCliTest, WrongCommandLinesExitWith2) {
  for (const char* args : {"import", "import a.html b.html", "import a.html --xhtml", "import a.html --to x@example.com",
                           "import a.html --tokens"}) {
    SCOPED_TRACE(args);
    const Run r = Tavlo(args);
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("Try 'tavlo --help'"), std::string::npos) << r.Err;
  }
}

// A message into the test's folder.
std::string WriteMessage(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

// The failure's line, then the engine's reason on a line of its own.
TEST_F(ImportCliTest, AMessageThatCannotBeConvertedFailsWithTheEnginesReason) {
  struct Case {
    const char* File;
    const char* Message;
    const char* Said;
    const char* Reason;
  };
  const Case cases[] = {
      {"png.eml",
       "From: a@example.com\nSubject: png\nMIME-Version: 1.0\nContent-Type: multipart/related;\n"
       " boundary=\"==b==\"\n\n--==b==\nContent-Type: text/html; charset=\"utf-8\"\n"
       "Content-Transfer-Encoding: 7bit\n\nx<img src=\"cid:p\">\n\n--==b==\nContent-Type: image/png\n"
       "Content-Transfer-Encoding: base64\nContent-ID: <p>\nContent-Disposition: inline\n\niVBORw0KGgowMDAw\n\n"
       "--==b==--\n",
       "(status 14409): iVornastel: Rendering skipped due to PNG images",
       "iVornastel: Rendering skipped due to PNG images"},
      {"external.eml",
       "From: a@example.com\nSubject: ext\nContent-Type: text/html; charset=\"utf-8\"\n"
       "Content-Transfer-Encoding: 7bit\nMIME-Version: 1.0\n\n<img src=\"http://example.com/a.gif\">x\n",
       "(status 257, error 5081)",
       "the received message in item Body loads the picture <img src=\"http://example.com/a.gif\"> from outside it; the "
       "message loads pictures from outside itself (error 5081)"},
      {"plain.eml", "From: a@example.com\nSubject: plain\nMIME-Version: 1.0\nContent-Type: text/plain\n\nhello\n",
       "not found (status 546)", "the message holds no HTML part to convert"},
      // A value whose closing quote never comes swallowed the rest of the page: the parser's error is
      // named with the byte of the HTML where the value opens, and the failure in the engine's words.
      {"unclosed.eml",
       "From: a@example.com\nSubject: q\nContent-Type: text/html; charset=\"utf-8\"\nMIME-Version: 1.0\n\n"
       "<p>Hi</p><p title=\"x>>>>>>>>>>>>>>>>>>>>>>>>>>\n",
       ": a call of the host failed (status 20014)\n",
       "the HTML import converted nothing: the parser counted 1 error, the first (missing quotemark for attribute "
       "value) at byte offset 18 of the HTML; the received message in item Body was not converted: the import of its "
       "HTML part failed (status 20014, error 20014)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    WriteMessage(dir_, c.File, c.Message);
    const Run r = Tavlo(std::string("import ") + c.File + " -o out.cd");
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 2) << r.Err;
    EXPECT_EQ(r.Err.rfind(std::string("tavlo: ") + c.File + ": the message cannot be imported: ", 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find(c.Said), std::string::npos) << r.Err;
    const std::string reason = std::string("\ntavlo: ") + c.File + ": the engine's reason: " + c.Reason + "\n";
    EXPECT_EQ(r.Err.size() - reason.size(), r.Err.rfind(reason)) << r.Err;
    std::remove((dir_ + "/" + c.File).c_str());
    EXPECT_EQ(Listing(), "");
  }
}

// A page with a '<' inside a tag is refused with the place of the '<' (a byte offset in the file).
TEST_F(ImportCliTest, APageRefusedForAParserErrorNamesItAndItsPlace) {
  WriteMessage(dir_, "tag.html", "<p>one</p><img src=\"a.gif\" <p>two</p>");
  const Run r = Tavlo("import tag.html -o tag.cd");
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err,
            "tavlo: tag.html: the HTML import failed: the engine reported an error (status 257, error 20014)\n"
            "tavlo: tag.html: the engine's reason: the HTML import converted nothing: the parser counted 1 error, the "
            "first (a '<' inside a tag: missing '>' for end of tag) at byte offset 27 of the HTML; a call of the host "
            "failed (error 20014)\n");
  EXPECT_EQ(Listing(), "tag.html\n");
}

// Quoted values that hold many '<' and '>' (alternate text drawn with arrows, a tooltip or a data-
// attribute holding markup) are one value each, as a browser reads them: the message imports, and the
// picture's alternate text in the page of the .cd file is the one a browser reads in the message
// (html5lib reads both).
TEST_F(ImportCliTest, QuotedValuesHoldingAnglesImportAsABrowserReadsThem) {
  const std::string html =
      "<p title=\"<b>one</b> <i>two</i> <u>three</u>\">Hello</p>"
      "<div data-card='<p class=\"a\">1</p><p>2</p><p>3</p>'>card</div>"
      "<img alt=\">>>>>>>>>>> Shop now <<<<<<<<<<<\" src=\"cid:logo\"><p>after</p>";
  WriteMessage(dir_, "arrows.eml",
               "Content-Type: multipart/related; boundary=\"b\"\nMIME-Version: 1.0\nFrom: a@example.com\n"
               "Subject: sale\n\n--b\nContent-Type: text/html; charset=\"utf-8\"\n\n" +
                   html +
                   "\n--b\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\nContent-ID: <logo>\n"
                   "Content-Disposition: inline\n\n"
                   "R0lGODlhIAAQAIEAAP///8geHh48yPDIKCH5BAEAAAAALAAAAAAgABAAAAImjI+py+0Po5y0LoGz\n"
                   "3rz7D4biSJbmiabYwLbuC8fyTNf2jef6HhcAOw==\n--b--\n");
  WriteMessage(dir_, "arrows.html", html);
  for (const char* input : {"arrows.eml", "arrows.html"}) {
    SCOPED_TRACE(input);
    const Run r = Tavlo(std::string("import ") + input + " -o arrows.cd");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const Run page = Tavlo("html arrows.cd -o arrows.out.html");
    ASSERT_EQ(page.Exit, 0) << page.Err;
    const std::string text = testsupport::ReadFileBytes(dir_ + "/arrows.out.html");
    for (const char* word : {"Hello", "card", "after"}) EXPECT_NE(text.find(word), std::string::npos) << word;
    if (std::string(input) == "arrows.html") continue;  // a file's picture by cid: names no part
    const std::string script =
        "import html5lib,sys\n"
        "alts=[[e.get('alt') for e in html5lib.parse(open(f,'rb').read(),namespaceHTMLElements=False).iter('img')]"
        " for f in sys.argv[1:]]\n"
        "print(alts[0]==alts[1] and alts[0]==['>>>>>>>>>>> Shop now <<<<<<<<<<<'])\n";
    // Debian's Python, which holds html5lib.
    const Run reading = testsupport::RunCommandApart("cd '" + dir_ + "' && /usr/bin/python3 -c \"" + script +
                                                     "\" arrows.html arrows.out.html");
    EXPECT_EQ(reading.Out, "True\n") << reading.Err << text;
  }
}

// A template's content is inert in a browser: a picture from outside there loads nothing and refuses
// nothing. The message imports, and the text of the imported body is the text of the message's page
// (both read with html5lib): the template's words are in neither.
TEST_F(ImportCliTest, ATemplateIsLeftOutAsThePageLeavesIt) {
  WriteMessage(dir_, "card.eml",
               "From: a@example.com\nSubject: card\nContent-Type: text/html; charset=\"utf-8\"\nMIME-Version: 1.0\n\n"
               "<p>Hello</p><template id=\"row\"><p>hidden <img src=\"http://example.com/a.gif\"></p>"
               "<template><img src=\"https://example.com/b.png\"></template><b>unseen</b></template>"
               "<table><tr><td>cell</td><template><td>ghost</td></template></tr></table><p>after</p>\n");
  const Run r = Tavlo("import card.eml -o card.cd");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  ASSERT_EQ(Tavlo("html card.cd -o imported.html").Exit, 0);
  ASSERT_EQ(Tavlo("html card.eml -o page.html").Exit, 0);
  const std::string script =
      "import html5lib,sys\n"
      "words=[' '.join(w for t in html5lib.parse(open(f,'rb').read(),namespaceHTMLElements=False).find('body')"
      ".itertext() for w in t.split()) for f in sys.argv[1:]]\n"
      "print(words[0]==words[1], words[0])\n";
  const Run reading = testsupport::RunCommandApart("cd '" + dir_ + "' && /usr/bin/python3 -c \"" + script +
                                                   "\" imported.html page.html");
  EXPECT_EQ(reading.Out, "True Hello cell after\n") << reading.Err;
}

// Invoices and reports: a table with a header cell in the HTML part and a file beside it. The
// header cell's record once made the attachment's walk refuse the item.
TEST_F(ImportCliTest, AHeaderCellAndAnAttachmentImport) {
  const char* kTables[] = {"<table><tr><th>Item</th></tr><tr><td>tea</td></tr></table>",
                           "<table><tr><th scope=\"row\">Item</th><td>tea</td></tr></table>",
                           "<table><tr><td><b>Item</b></td></tr><tr><td>tea</td></tr></table>"};
  for (const char* table : kTables) {
    SCOPED_TRACE(table);
    WriteMessage(dir_, "invoice.eml",
                 std::string("From: shop@example.com\r\nTo: ana@example.com\r\nSubject: Invoice\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                             "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>") +
                     table +
                     "</body></html>\r\n--b1\r\nContent-Type: application/pdf; name=\"invoice.pdf\"\r\n"
                     "Content-Disposition: attachment; filename=\"invoice.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                     "JVBERi0xLjQKJSBhbiBpbnZvaWNlCiUlRU9GCg==\r\n--b1--\r\n");
    const Run r = Tavlo("import invoice.eml -o invoice.cd");
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(Listing(), "invoice.cd\ninvoice.eml\ninvoice_attachments\n");
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ + "/invoice_attachments/invoice.pdf"), "%PDF-1.4\n% an invoice\n%%EOF\n");
    // The page shows the table and the attachment.
    const Run page = Tavlo("html invoice.cd -o invoice.html --attach invoice_attachments/invoice.pdf");
    EXPECT_EQ(page.Exit, 0) << page.Err;
    const std::string html = testsupport::ReadFileBytes(dir_ + "/invoice.html");
    EXPECT_NE(html.find("Item"), std::string::npos);
    EXPECT_NE(html.find("tea"), std::string::npos);
    EXPECT_NE(html.find("invoice.pdf"), std::string::npos);
    std::system(("rm -rf '" + dir_ + "'/invoice*").c_str());
  }
}

TEST_F(ImportCliTest, AMessageTakesNoOptionsAndMustBeReadable) {
  Run r = Tavlo("import '" + kSource + "/tests/data/mime/related.eml' --options Size1=8");
  EXPECT_EQ(r.Exit, 2);
  EXPECT_NE(r.Err.find("--options belongs to the import of an HTML file"), std::string::npos) << r.Err;
  r = Tavlo("import missing.eml");
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "tavlo: missing.eml: cannot read the file: No such file or directory\n");
  EXPECT_EQ(Listing(), "");
}

TEST_F(ImportCliTest, ARelatedMessageImportsWithItsText) {
  const Run r = Tavlo("import '" + kSource + "/tests/data/mime/related.eml' -o related.cd");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Listing(), "related.cd\n");
  const Run html = Tavlo("html related.cd -o related.html");
  ASSERT_EQ(html.Exit, 0) << html.Err;
  const std::string page = testsupport::ReadFileBytes(dir_ + "/related.html");
  for (const char* text : {"Gr&uuml;&szlig;e", "<b>aus</b>", "<i>Z&uuml;rich</i>", "bis bald", "<img"})
    EXPECT_NE(page.find(text), std::string::npos) << text << " in " << page;
}

// Pages deeper or larger than any the import keeps structure for: 100,000 nested divisions, 60 nested
// lists, 11 nested tables and a table of 300 rows by 70 columns import under the sanitizers without
// crashing, and a reader finds their words in the rendering.
TEST_F(ImportCliTest, DeepAndLargePagesImportWithTheirWords) {
  std::string divs, lists, tables, grid;
  for (int i = 0; i < 100000; ++i) divs += "<div>";
  divs += "deep words";
  for (int i = 0; i < 100000; ++i) divs += "</div>";
  for (int i = 0; i < 60; ++i) lists += "<ul><li>level" + std::to_string(i);
  for (int i = 0; i < 60; ++i) lists += "</li></ul>";
  for (int i = 0; i < 11; ++i) tables += "<table><tr><td>cell" + std::to_string(i);
  for (int i = 0; i < 11; ++i) tables += "</td></tr></table>";
  grid = "<table>";
  for (int row = 0; row < 300; ++row) {
    grid += "<tr>";
    for (int column = 0; column < 70; ++column) grid += "<td>r" + std::to_string(row) + "c" + std::to_string(column) + "</td>";
    grid += "</tr>";
  }
  grid += "</table>";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"divs", divs, {"deep words"}},
      {"lists", lists, {"level0", "level49", "level59"}},
      {"tables", tables, {"cell0", "cell8", "cell10"}},
      {"grid", grid, {"r0c0", "r0c69", "r299c0", "r299c69"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = dir_ + "/" + c.name + ".html";
    FILE* f = std::fopen(page.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string html = "<html><body>" + c.body + "</body></html>";
    std::fwrite(html.data(), 1, html.size(), f);
    std::fclose(f);
    const Run r = Tavlo(std::string("import ") + c.name + ".html -o " + c.name + ".cd");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const Run rendered = Tavlo(std::string("html ") + c.name + ".cd -o " + c.name + ".out.html");
    ASSERT_EQ(rendered.Exit, 0) << rendered.Err;
    const std::string out = testsupport::ReadFileBytes(dir_ + "/" + c.name + ".out.html");
    for (const std::string& word : c.words) EXPECT_NE(out.find(word), std::string::npos) << word;
  }
}

// The message of `tavlo mime` with the soft line breaks of quoted-printable taken out.
std::string Unfolded(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '=' && message.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
    } else if (message[i] == '=' && message.compare(i + 1, 1, "\n") == 0) {
      i += 1;
    } else {
      out += message[i];
    }
  }
  return out;
}

// What the import writes the command reads again: a page of paragraphs imports, renders through
// `html` and converts through `mime` with every paragraph.
TEST_F(ImportCliTest, APageOfParagraphsImportsAndRendersAgain) {
  std::string html = "<html><body>";
  for (int i = 1; i <= 3000; ++i) html += "<p>paragraph " + std::to_string(i) + " of the long page</p>";
  html += "<p>the closing words</p></body></html>";
  {
    FILE* f = std::fopen((dir_ + "/long.html").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(html.data(), 1, html.size(), f);
    std::fclose(f);
  }
  const Run imported = Tavlo("import long.html -o long.cd");
  ASSERT_EQ(imported.Exit, 0) << imported.Err;
  const Run rendered = Tavlo("html long.cd -o long.out.html");
  ASSERT_EQ(rendered.Exit, 0) << rendered.Err;
  const Run converted = Tavlo("mime long.cd -o long.eml");
  ASSERT_EQ(converted.Exit, 0) << converted.Err;
  for (const std::string& out :
       {testsupport::ReadFileBytes(dir_ + "/long.out.html"), Unfolded(testsupport::ReadFileBytes(dir_ + "/long.eml"))}) {
    for (const char* words : {"paragraph 1 of the long page", "paragraph 1500 of the long page",
                              "paragraph 3000 of the long page", "the closing words"})
      EXPECT_NE(out.find(words), std::string::npos) << words;
  }
}

// A body of more than 16 MiB, as the import writes for a large page, is read by `html` and `mime`:
// the limit is a memory budget, not the size of the file.
TEST_F(ImportCliTest, ABodyAbove16MiBRendersAndConverts) {
  testsupport::Records body;
  body.PabDef(1);
  std::string words;
  while (words.size() < 60000) words += "many words ";
  for (int i = 1; i <= 290; ++i) body.PabRef(1).Text("part " + std::to_string(i) + " " + words).Par();
  body.PabRef(1).Text("the closing words");
  std::string file{'\x01', '\x00'};
  file.append(reinterpret_cast<const char*>(body.Bytes().data()), body.Bytes().size());
  ASSERT_GT(file.size(), 16u * 1024u * 1024u);
  {
    FILE* f = std::fopen((dir_ + "/big.cd").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  const Run rendered = Tavlo("html big.cd -o big.html");
  ASSERT_EQ(rendered.Exit, 0) << rendered.Err;
  const Run converted = Tavlo("mime big.cd -o big.eml");
  ASSERT_EQ(converted.Exit, 0) << converted.Err;
  for (const std::string& out :
       {testsupport::ReadFileBytes(dir_ + "/big.html"), Unfolded(testsupport::ReadFileBytes(dir_ + "/big.eml"))}) {
    for (const char* words : {"part 1 many words", "part 290 many words", "the closing words"})
      EXPECT_NE(out.find(words), std::string::npos) << words;
  }
}

// What the import cannot keep fails nothing: the page imports, exit 0, and one warning line names each
// picture or link and why; the rendering still shows every one of them as well as it can.
TEST_F(ImportCliTest, PicturesAndLinksThatCannotBeKeptAreWarnedAboutOneLineEach) {
  auto write = [this](const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  write("pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
  write("notes.gif", "just a text\n");
  ASSERT_EQ(0, mkdir((dir_ + "/folder.gif").c_str(), 0700));
  const std::string huge(1 << 20, 'x');
  const std::string link = "https://example.com/" + std::string(100000, 'a');
  write("page.html", "<html><body><p>Start</p><p><img src=\"pic.png\" alt=\"png\"><img src=\"notes.gif\" alt=\"text\">"
                     "<img src=\"folder.gif\" alt=\"folder\"><img src=\"" + huge + ".gif\" alt=\"huge src\"></p>"
                     "<p><a href=\"" + link + "\">Long link text</a></p><p>End</p></body></html>");
  const Run r = Tavlo("import page.html -o page.cd");
  ASSERT_EQ(r.Exit, 0) << r.Err.substr(0, 2000);
  const std::vector<std::string> expected = {
      "tavlo: warning: page.html: picture 'pic.png' kept as a link to its address: it is a PNG picture, and only "
      "GIF and JPEG pictures are embedded",
      "tavlo: warning: page.html: picture 'notes.gif' kept as a link to its address: the file holds no GIF or "
      "JPEG picture",
      "tavlo: warning: page.html: picture 'folder.gif' kept as a link to its address: it names a folder, not a "
      "picture file",
      "tavlo: warning: page.html: picture '" + huge.substr(0, 100) + "...' (1048580 bytes) left out: its address "
      "is too long for its record; its alternate text stands in its place",
      "tavlo: warning: page.html: link '" + link.substr(0, 100) + "...' (100020 bytes) left out: its address is "
      "too long for its record; its text is kept",
  };
  std::vector<std::string> lines;
  for (size_t at = 0; at < r.Err.size();) {
    const size_t end = r.Err.find('\n', at);
    lines.push_back(r.Err.substr(at, end - at));
    at = end == std::string::npos ? r.Err.size() : end + 1;
  }
  EXPECT_EQ(lines, expected);
  const Run rendered = Tavlo("html page.cd -o page.out.html");
  ASSERT_EQ(rendered.Exit, 0) << rendered.Err;
  const std::string out = testsupport::ReadFileBytes(dir_ + "/page.out.html");
  for (const char* shown : {"Start", "<img src=\"pic.png\" alt=\"png\"", "<img src=\"notes.gif\" alt=\"text\"",
                            "<img src=\"folder.gif\" alt=\"folder\"", "huge src", "Long link text", "End"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown;
  EXPECT_EQ(out.find("xxxxxxxxxx"), std::string::npos);
  EXPECT_EQ(out.find("aaaaaaaaaa"), std::string::npos);
}

TEST_F(ImportCliTest, HelpNamesTheJob) {
  const std::string out = dir_ + "/help.txt";
  std::system(("'" + std::string(TAVLO_CLI) + "' --help >'" + out + "'").c_str());
  const std::string help = testsupport::ReadFileBytes(out);
  EXPECT_NE(help.find("tavlo import IN.html [-o OUT.cd] [--options TEXT]"), std::string::npos);
  EXPECT_NE(help.find("tavlo import IN.eml [-o OUT.cd]"), std::string::npos);
}

// The help says what a message's pictures do to its import, as the import does it: what it cannot
// keep is a warning line, a picture from outside or a PNG picture refuses the message.
TEST_F(ImportCliTest, HelpSaysWhichPicturesWarnAndWhichRefuse) {
  const Run help = Tavlo("--help");
  ASSERT_EQ(help.Exit, 0) << help.Err;
  EXPECT_NE(help.Out.find(
                "                   A picture or link the import cannot keep (a picture it cannot embed,\n"
                "                   an address too long for its record, a \"cid:\" picture no part of the\n"
                "                   message carries) does not fail it: one warning line each on standard\n"
                "                   error names it and says why. A message whose HTML shows a picture\n"
                "                   from outside the message (error 5081) or a PNG or SVG picture (status\n"
                "                   14409) is refused: exit status 1, nothing written.\n"),
            std::string::npos)
      << help.Out;
  EXPECT_NE(help.Out.find("An IN.eml is a received message: html writes the text of its HTML part (UTF-8), and\n"
                          "refuses it as import does when it shows a picture from outside the message or a PNG\n"
                          "or SVG picture.\n"),
            std::string::npos)
      << help.Out;
  // As said: a picture no part carries is a warning, the two others refuse the message.
  WriteMessage(dir_, "gone.eml",
               "From: a@example.com\nSubject: gone\nMIME-Version: 1.0\nContent-Type: text/html; charset=\"utf-8\"\n"
               "Content-Transfer-Encoding: 7bit\n\n<p>x</p><img src=\"cid:gone@x\">\n");
  const Run gone = Tavlo("import gone.eml -o gone.cd");
  EXPECT_EQ(gone.Exit, 0) << gone.Err;
  EXPECT_EQ(gone.Err, "tavlo: warning: gone.eml: picture 'cid:gone@x' left out: no part of the message carries it\n");
}

}  // namespace
