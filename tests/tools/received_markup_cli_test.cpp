// What a stranger's markup becomes when a received message goes through `tavlo import` and the note is
// rendered again by `tavlo html`, `tavlo html --xhtml` and `tavlo mime`: text a sender marks as
// pass-through HTML stays text, and a link keeps only an address a reader may follow safely (the
// others keep their text, unlinked, with a warning line). A page the user imports from a file keeps
// its pass-through HTML. Every output is read as a browser reads it (tests/tools/page_markup.py: html5lib)
// and its bytes are searched as well. The blank that opens nested inline
// elements in a reply's header stays the text's, and hidden text of an Office message stays hidden.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../mime/received_fixture.h"
#include "support/command.h"
#include "scratch_cli.h"
#include "support/notes_fixture.h"

namespace {

using received::Leaf;
using received::Message;

// The folder of this file: a build that names its sources relatively gives __FILE__ relative to the
// folder of the test program.
std::string HereFolder() {
  const std::string file = __FILE__;
  const std::string here = file.substr(0, file.find_last_of('/'));
  if (here.empty() || here[0] == '/') return here;
  char program[4096];
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) return here;
  const std::string path(program, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + here;
}

// The hostile text: script, an SVG with an event and a picture with one, written as text in a
// span of the pass-through class.
const std::string kHostileSpan =
    "<span class=\"NotesPassthruHTML\">&lt;script&gt;alert(document.domain)&lt;/script&gt;&lt;svg "
    "onload=alert(1)&gt;&lt;img src=x onerror=alert(2)&gt;</span>";
// The same text as a reader sees it when it stays text.
const std::string kHostileText = "<script>alert(document.domain)</script><svg onload=alert(1)><img src=x onerror=alert(2)>";

class ReceivedMarkupCliTest : public clitest::ScratchCliTest {
 protected:

  // The lines page_markup.py prints for the file (kind "--page" or "--eml").
  std::vector<std::string> Markup(const std::string& kind, const std::string& name) {
    const testsupport::CommandRunApart run = testsupport::RunCommandApart(
        "python3 '" + HereFolder() + "/page_markup.py' " + kind + " '" + dir_ + "/" + name + "'");
    EXPECT_EQ(0, run.Exit) << run.Err;
    return Lines(run.Out);
  }

  // One rendering of the imported note: its name, its bytes (the HTML text of a MIME file decoded)
  // and its markup as Python reads it.
  struct Output {
    std::string Name;
    std::vector<std::string> Lines;
  };
  // The note imported from m.cd rendered three ways.
  std::vector<Output> Renderings() {
    std::vector<Output> out;
    EXPECT_EQ(0, Tavlo("html m.cd -o m.html").Exit);
    EXPECT_EQ(0, Tavlo("html --xhtml m.cd -o mx.html").Exit);
    EXPECT_EQ(0, Tavlo("mime m.cd -o mm.eml").Exit);
    out.push_back({"html", Markup("--page", "m.html")});
    out.push_back({"xhtml", Markup("--page", "mx.html")});
    out.push_back({"mime", Markup("--eml", "mm.eml")});
    return out;
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  static std::string Text(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
      if (l.compare(0, 5, "text\t") == 0) return l.substr(5);
    return {};
  }
};

// The pass-through class in a received message is a span like any other: its text stays text in every
// rendering, in the bytes as well as to a browser.
TEST_F(ReceivedMarkupCliTest, PassthroughClassOfMailIsText) {
  // The picture's address is written with a blank before '=', as a sender writes it to pass the
  // reader's check for pictures from outside; a browser reads it all the same.
  std::string span = kHostileSpan;
  span.replace(span.find("src=x"), 5, "src =x");
  // Beside it, what the import has always dropped from any page: script, frames, forms, a refresh,
  // a base address and event attributes.
  const std::string dropped =
      "<html><head><meta http-equiv=\"refresh\" content=\"0;url=http://example.com/\"><base href=\"http://example.com/\">"
      "</head><body onload=\"alert(3)\"><script>alert(4)</script><iframe name=\"f\"></iframe>"
      "<form action=\"http://example.com/\"><input name=\"q\"></form><p onclick=\"alert(5)\">Hi " + span +
      " there</p></body></html>";
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "quoted-printable", dropped)));
  const testsupport::CommandRunApart imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;

  std::string shown = kHostileText;
  shown.replace(shown.find("src=x"), 5, "src =x");
  for (const Output& o : Renderings()) {
    SCOPED_TRACE(o.Name);
    for (const char* tag : {"tag\tscript", "tag\tsvg", "tag\timg", "tag\tiframe", "tag\tform", "tag\tinput", "tag\tbase"})
      EXPECT_FALSE(Has(o.Lines, tag)) << tag;
    for (const std::string& l : o.Lines) {
      // No event attribute: "attr", the tag, then the name.
      if (l.compare(0, 5, "attr\t") == 0) {
        const size_t name = l.find('\t', 5) + 1;
        EXPECT_NE(0, l.compare(name, 2, "on")) << l;
      }
      EXPECT_EQ(std::string::npos, l.find("refresh")) << l;
    }
    EXPECT_NE(std::string::npos, Text(o.Lines).find("Hi " + shown + " there")) << Text(o.Lines);
  }
  for (const char* page : {"m.html", "mx.html"}) {
    const std::string bytes = Read(page);
    EXPECT_EQ(std::string::npos, bytes.find("<script")) << page;
    EXPECT_EQ(std::string::npos, bytes.find("<svg")) << page;
    EXPECT_NE(std::string::npos, bytes.find("&lt;script&gt;alert(document.domain)&lt;/script&gt;")) << page;
  }
}

// The same span in a page the user imports from a file stays pass-through HTML, as the author asked.
TEST_F(ReceivedMarkupCliTest, PassthroughClassOfAFileStaysMarkup) {
  Write("page.html", "<html><body><p>Hi <span class=\"NotesPassthruHTML\">&lt;b&gt;bold&lt;/b&gt;</span></p></body></html>");
  ASSERT_EQ(0, Tavlo("import page.html -o m.cd").Exit);
  ASSERT_EQ(0, Tavlo("html m.cd -o m.html").Exit);
  EXPECT_NE(std::string::npos, Read("m.html").find("Hi <b>bold</b>")) << Read("m.html");
}

// Each link of a received message: kept with its address when a reader may follow it safely;
// otherwise its text stays, unlinked, and the import says so in one warning line.
TEST_F(ReceivedMarkupCliTest, MailLinksKeepOnlySafeAddresses) {
  struct Case {
    std::string Href;   // as the sender writes it in the HTML
    std::string Text;   // the link's text, one word
    std::string Kept;   // the address the renderings link to; empty: the text is unlinked
  } cases[] = {
      {"javascript:alert(1)", "js1", ""},
      {"JaVaScRiPt:alert(2)", "js2", ""},
      {"jav&#x61;script:alert(3)", "js3", ""},
      {"&#106;avascript:alert(4)", "js4", ""},
      {" \tjava\nscript:alert(5)", "js5", ""},
      {"java&#x09;script:alert(6)", "js6", ""},
      {"vbscript:msgbox(7)", "vbs", ""},
      {"data:text/html;base64,PHNjcmlwdD5hbGVydCg4KTwvc2NyaXB0Pg==", "data", ""},
      {"file:///etc/passwd", "file", ""},
      {"http://example.com/a", "web", "http://example.com/a"},
      {"HTTPS://example.com/b", "secure", "HTTPS://example.com/b"},
      {"mailto:ana@example.com", "mail", "mailto:ana@example.com"},
      {"ftp://ftp.example.com/c", "ftp", "ftp://ftp.example.com/c"},
      {"news:comp.lang.c", "news", "news:comp.lang.c"},
      {"page.html", "relative", "page.html"},
  };
  std::string body = "<p>";
  for (const Case& c : cases) body += "<a href=\"" + c.Href + "\">" + c.Text + "</a> ";
  body += "end</p>";
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "quoted-printable", body)));
  const testsupport::CommandRunApart imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;

  size_t warnings = 0;
  for (size_t at = imported.Err.find("warning: m.eml: link '"); at != std::string::npos;
       at = imported.Err.find("warning: m.eml: link '", at + 1))
    ++warnings;
  size_t cut = 0;
  for (const Case& c : cases) cut += c.Kept.empty() ? 1 : 0;
  EXPECT_EQ(cut, warnings) << imported.Err;

  const std::vector<Output> outputs = Renderings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Href);
    for (const Output& o : outputs) {
      SCOPED_TRACE(o.Name);
      std::vector<std::string> links;
      for (const std::string& l : o.Lines)
        if (l.compare(0, 5, "link\t") == 0 && l.size() > c.Text.size() &&
            l.compare(l.size() - c.Text.size() - 1, std::string::npos, "\t" + c.Text) == 0)
          links.push_back(l);
      if (c.Kept.empty()) {
        EXPECT_TRUE(links.empty()) << links.front();
        EXPECT_NE(std::string::npos, (" " + Text(o.Lines)).find(" " + c.Text + " ")) << Text(o.Lines);
      } else {
        EXPECT_EQ(std::vector<std::string>{"link\t" + c.Kept + "\t" + c.Text}, links);
      }
    }
  }
  // No address of a script, a data page or a local file anywhere in the bytes either.
  for (const char* page : {"m.html", "mx.html", "mm.eml"}) {
    const std::string bytes = Read(page);
    for (const char* word : {"script:", "data:", "file:"})
      EXPECT_EQ(std::string::npos, bytes.find(word)) << page << ": " << word;
  }
}

// The same links in a page the user imports from a file keep what the author wrote.
TEST_F(ReceivedMarkupCliTest, FileLinksKeepTheirAddresses) {
  Write("page.html", "<html><body><p><a href=\"vbscript:msgbox(1)\">vbs</a></p></body></html>");
  const testsupport::CommandRunApart imported = Tavlo("import page.html -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  EXPECT_EQ(std::string::npos, imported.Err.find("warning")) << imported.Err;
  ASSERT_EQ(0, Tavlo("html m.cd -o m.html").Exit);
  EXPECT_TRUE(Has(Markup("--page", "m.html"), "link\tvbscript:msgbox(1)\tvbs"));
}

// The header of a reply as Outlook writes it: the blank that opens the inline elements is the
// text's however deep they nest, in the import and in every rendering of it.
TEST_F(ReceivedMarkupCliTest, ABlankOpeningNestedInlineElementsIsKept) {
  struct Case {
    std::string Body;
    std::string Words;
  } cases[] = {
      {"<p>From:<span><span> One</span></span></p>", "From: One"},
      {"<p>From:<i><b> Alexander</b></i></p>", "From: Alexander"},
      {"<p>From:<span><span>\r\nAlexander</span></span></p>", "From: Alexander"},
      {"<p><b>From:</b><span style='font-size:10pt'><span style='font-family:Tahoma'> Alexander L\r\n<b>Sent:</b>"
       "</span></span></p>",
       "From: Alexander L Sent:"},
  };
  // One message, a paragraph each: the words of all of them in order.
  std::string body, words;
  for (const Case& c : cases) {
    body += c.Body + "\r\n";
    words += (words.empty() ? "" : " ") + c.Words;
  }
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "7bit", body)));
  ASSERT_EQ(0, Tavlo("import m.eml -o m.cd").Exit);
  for (const Output& o : Renderings()) EXPECT_EQ(words, Text(o.Lines)) << o.Name;
}

// A message as Outlook writes it, Office namespaces and all: what its style sheet or a span's own style
// hides stays hidden in the import and every rendering of it.
TEST_F(ReceivedMarkupCliTest, HiddenTextOfAnOfficeMessageStaysHidden) {
  const std::string page =
      "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:w=\"urn:schemas-microsoft-com:office:word\" xmlns:m=\"http://schemas.microsoft.com/office/2004/12/omml\" "
      "xmlns=\"http://www.w3.org/TR/REC-html40\">\r\n<head><meta http-equiv=Content-Type content=\"text/html; "
      "charset=utf-8\"><meta name=Generator content=\"Microsoft Word 15 (filtered medium)\"><style><!--\r\n"
      "p.MsoNormal, li.MsoNormal, div.MsoNormal\r\n\t{margin:0cm;font-size:11.0pt;font-family:\"Calibri\",sans-serif;}\r\n"
      "span.preheader\r\n\t{display:none;}\r\n--></style></head><body lang=EN-US link=\"#0563C1\" vlink=\"#954F72\">"
      "<div class=WordSection1><p class=MsoNormal><span class=preheader>Your invoice is ready<o:p></o:p></span>"
      "<span style='display:none;mso-hide:all'>Preview text<o:p></o:p></span>Dear reader,<o:p></o:p></p>"
      "<p class=MsoNormal>Thank you.<o:p></o:p></p></div></body></html>";
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "quoted-printable", page)));
  ASSERT_EQ(0, Tavlo("import m.eml -o m.cd").Exit);
  for (const Output& o : Renderings()) EXPECT_EQ("Dear reader, Thank you.", Text(o.Lines)) << o.Name;
}

// ---------------------------------------------------------------------------------------------
// The page of `tavlo html m.eml`

// The text in the EBCDIC set as Python's codecs write it, for a part in that set.
std::string Ebcdic(const std::string& codec, const std::string& text) {
  const testsupport::CommandRunApart run = testsupport::RunCommandApart(
      "python3 -c 'import sys; sys.stdout.write(sys.argv[2].encode(sys.argv[1]).hex())' " + codec + " '" + text + "'");
  EXPECT_EQ(0, run.Exit) << run.Err;
  std::string bytes;
  for (size_t i = 0; i + 1 < run.Out.size(); i += 2) bytes += static_cast<char>(std::stoi(run.Out.substr(i, 2), nullptr, 16));
  return bytes;
}

// UTF-7 with the markup characters encoded, as a sender writes it to pass a search of the bytes.
std::string Utf7(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "+ADw-"; break;
      case '>': out += "+AD4-"; break;
      case '=': out += "+AD0-"; break;
      case '"': out += "+ACI-"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The page a user opens from a received message holds nothing that runs, frames, submits or loads
// from outside, by every route a sender has, in every set the part may be written in: the checks are
// made on the decoded text. What the page shows stays.
TEST_F(ReceivedMarkupCliTest, ThePageOfAMessageRunsNothingOfTheSender) {
  const std::string hostile =
      "<html><head><meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">"
      "<base href=\"http://example.com/\"><script>alert(2)</script>"
      "<style>p{color:green}</style><style>.x{width:expression(alert(3))}</style></head>"
      "<body onload=\"alert(4)\"><p onclick=\"alert(5)\">Hello reader</p>"
      "<a href=\"javascript:alert(6)\">js</a> <a href=\"jav&#x61;script:alert(7)\">js2</a> "
      "<a href=\"data:text/html,x\">data</a> <a href=\"http://example.com/a\">web</a>"
      "<svg onload=\"alert(8)\"><circle r=\"1\"/></svg><iframe srcdoc=\"&lt;script&gt;alert(9)&lt;/script&gt;\">f</iframe>"
      "<object data=\"http://example.com/o.swf\"></object><embed type=\"application/x-shockwave-flash\" pluginspage=\"http://example.com/e\">"
      "<form action=\"http://example.com/steal\"><input name=\"q\"><button>Send</button></form>"
      "<noscript><p title=\"&lt;/noscript&gt;&lt;img src =x onerror=alert(10)&gt;\">quiet</p></noscript>"
      "<div style=\"background:url(http://example.com/t.gif)\">styled</div>"
      "<div style=\"color:red;b\\65havior:url(x.htc)\">escaped</div>"
      "<img src=\"cid:logo@x\" onerror=\"alert(11)\" alt=\"logo\"></body></html>";
  struct Case {
    const char* Name;
    std::string Message;
  } cases[] = {
      {"utf-8", Message(Leaf("text/html; charset=utf-8", "quoted-printable", hostile))},
      {"utf-7", Message(Leaf("text/html; charset=utf-7", "7bit", Utf7(hostile)))},
      {"cp037", Message(Leaf("text/html; charset=ibm037", "base64", Ebcdic("cp037", hostile)))},
      {"cp500", Message(Leaf("text/html; charset=ibm500", "base64", Ebcdic("cp500", hostile)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("m.eml", c.Message);
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o m.html");
    ASSERT_EQ(0, page.Exit) << page.Err;
    const std::vector<std::string> lines = Markup("--page", "m.html");
    for (const char* tag : {"tag\tscript", "tag\tsvg", "tag\tiframe", "tag\tobject", "tag\tembed", "tag\tform",
                            "tag\tinput", "tag\tbutton", "tag\tbase", "tag\tnoscript", "tag\tcircle"})
      EXPECT_FALSE(Has(lines, tag)) << tag;
    for (const std::string& l : lines) {
      if (l.compare(0, 5, "attr\t") == 0) {
        const std::string name = l.substr(l.find('\t', 5) + 1);
        EXPECT_NE(0u, name.rfind("on", 0)) << l;
        EXPECT_EQ(std::string::npos, l.find("expression")) << l;
        EXPECT_EQ(std::string::npos, l.find("example.com/t.gif")) << l;
      }
      if (l.compare(0, 5, "link\t") == 0) {
        EXPECT_EQ("link\thttp://example.com/a\tweb", l);
      }
    }
    EXPECT_FALSE(Has(lines, "attr\tmeta\thttp-equiv\trefresh"));
    const std::string bytes = Read("m.html");
    for (const char* word : {"script:", "data:", "behavior", "havior", "steal", "expression"})
      EXPECT_EQ(std::string::npos, bytes.find(word)) << word << "\n" << bytes;
    // The one "alert" left is the text of a title, escaped.
    EXPECT_EQ(bytes.find("alert"), bytes.rfind("alert")) << bytes;
    EXPECT_NE(std::string::npos, bytes.find("title=\"&lt;/noscript&gt;&lt;img src =x onerror=alert(10)&gt;\"")) << bytes;
    // What the page shows stays: its text, its styles, its picture of the message.
    const std::string text = Text(lines);
    for (const char* word : {"Hello reader", "js js2 data web", "quiet", "styled", "escaped"})
      EXPECT_NE(std::string::npos, text.find(word)) << word << "\n" << text;
    EXPECT_TRUE(Has(lines, "attr\timg\tsrc\tcid:logo@x")) << bytes;
    EXPECT_NE(std::string::npos, bytes.find("p{color:green}")) << bytes;
  }
}

// The sender's markup inside a title, a textarea, a style sheet or another element whose content a
// browser reads as text stays text on the page, however its end tag is written (upper case, with
// attributes, missing): a browser reading the page finds no element, attribute or sheet of the
// sender's but those the writer chose, and no sheet that holds "<". In every set the part may come in.
TEST_F(ReceivedMarkupCliTest, TextOnlyElementsStayTextOnThePage) {
  struct Trick {
    const char* Name;
    std::string Html;
  } tricks[] = {
      {"title around a style",
       "<html><head><title><style>p{}</title><img src=\"cid:x\" onerror=\"fetch(`http://evil.example/1`)\"></style>"
       "</title></head><body><p>Hi</p></body></html>"},
      {"upper case, no end of the style",
       "<HTML><HEAD><TITLE><STYLE>p{}</TITLE><IMG SRC=\"cid:x\" ONERROR=\"fetch(`http://evil.example/2`)\"></HEAD>"
       "<BODY><P>Hi</P></BODY></HTML>"},
      {"body onload in a title's style",
       "<title><style></title><body onload=\"fetch(`http://evil.example/3`)\"></style></title><p>Hi</p>"},
      {"sheet in a title's style",
       "<title><style></title><link rel=\"stylesheet\" href=\"http://evil.example/4.css\"></style></title><p>Hi</p>"},
      {"a style's end tag in a sheet's string",
       "<style>q::before{content:\"</style ><img src=cid:x onerror=fetch(`http://evil.example/5`)>\"}</style><p>Hi</p>"},
      {"a comment in a sheet",
       "<style><!-- p{} </style><img src=\"cid:x\" onerror=\"fetch(`http://evil.example/6`)\"> --></style><p>Hi</p>"},
      {"textarea",
       "<textarea><style></textarea><img src=\"cid:x\" onerror=\"fetch(`http://evil.example/7`)\"></style>"
       "</textarea><p>Hi</p>"},
      {"self-closed title",
       "<title/><style></title><img src=\"cid:x\" onerror=\"fetch(`http://evil.example/8`)\"></style><p>Hi</p>"},
      {"xmp", "<xmp><style></xmp><img src=\"cid:x\" onerror=\"fetch(`http://evil.example/9`)\"></style><p>Hi</p>"},
  };
  struct Case {
    std::string Name;
    std::string Message;
  };
  std::vector<Case> cases;
  for (const Trick& t : tricks) {
    const std::string& html = t.Html;
    cases.push_back({std::string(t.Name) + ", utf-8", Message(Leaf("text/html; charset=utf-8", "quoted-printable", html))});
    if (&t - tricks > 1) continue;  // the first two in each set
    cases.push_back({std::string(t.Name) + ", utf-7", Message(Leaf("text/html; charset=utf-7", "7bit", Utf7(html)))});
    cases.push_back({std::string(t.Name) + ", utf-16",
                     Message(Leaf("text/html; charset=utf-16", "base64", received::Wide(html, 2, true, true)))});
    cases.push_back({std::string(t.Name) + ", cp037",
                     Message(Leaf("text/html; charset=ibm037", "base64", Ebcdic("cp037", html)))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("m.eml", c.Message);
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o m.html");
    ASSERT_EQ(0, page.Exit) << page.Err;
    const std::string bytes = Read("m.html");
    const std::vector<std::string> lines = Markup("--page", "m.html");
    for (const char* tag : {"tag\tlink", "tag\tscript", "tag\ttextarea", "tag\txmp"})
      EXPECT_FALSE(Has(lines, tag)) << tag << "\n" << bytes;
    for (const std::string& l : lines) {
      if (l.compare(0, 5, "attr\t") == 0) {
        const std::string name = l.substr(l.find('\t', 5) + 1);
        EXPECT_NE(0u, name.rfind("on", 0)) << l << "\n" << bytes;
        EXPECT_EQ(std::string::npos, l.find("evil")) << l << "\n" << bytes;
      }
    }
    EXPECT_NE(std::string::npos, Text(lines).find("Hi")) << bytes;
    // Every sheet on the page, as a browser ends it, holds no "<".
    for (size_t at = bytes.find("<style"); at != std::string::npos; at = bytes.find("<style", at + 1)) {
      const size_t open = bytes.find('>', at);
      const size_t close = bytes.find("</style", open);
      ASSERT_NE(std::string::npos, close) << bytes;
      EXPECT_EQ(std::string::npos, bytes.substr(open + 1, close - open - 1).find('<')) << bytes;
    }
  }
}

// A link that opens a new window keeps its target, and the page it opens gets no hold on this one.
TEST_F(ReceivedMarkupCliTest, ALinkToANewWindowOpensItApart) {
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "7bit",
                              "<p><a href=\"https://example.com/\" target=\"_blank\" rel=\"opener\">new</a> "
                              "<a href=\"https://example.com/2\">same</a></p>")));
  const testsupport::CommandRunApart page = Tavlo("html m.eml -o m.html");
  ASSERT_EQ(0, page.Exit) << page.Err;
  const std::string bytes = Read("m.html");
  EXPECT_NE(std::string::npos,
            bytes.find("<a href=\"https://example.com/\" target=\"_blank\" rel=\"noopener noreferrer\">new</a> "
                       "<a href=\"https://example.com/2\">same</a>"))
      << bytes;
  const std::vector<std::string> lines = Markup("--page", "m.html");
  EXPECT_TRUE(Has(lines, "attr\ta\trel\tnoopener noreferrer"));
  EXPECT_FALSE(Has(lines, "attr\ta\trel\topener"));
}

// A link keeps the sender's own link types, each once and escaped, beside the two a new window gets;
// "opener" alone goes, the hold on this page it would ask for.
TEST_F(ReceivedMarkupCliTest, ALinkKeepsTheSendersLinkTypes) {
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "7bit",
                              "<p><a href=\"https://example.com/\" target=\"_blank\" rel=\" nofollow NOFOLLOW\tugc "
                              "noopener opener x&quot;y\">new</a> <a href=\"https://example.com/2\" rel=\"nofollow\">"
                              "same</a> <a href=\"https://example.com/3\" rel=\"opener\">plain</a></p>")));
  const testsupport::CommandRunApart page = Tavlo("html m.eml -o m.html");
  ASSERT_EQ(0, page.Exit) << page.Err;
  const std::string bytes = Read("m.html");
  EXPECT_NE(std::string::npos,
            bytes.find("<a href=\"https://example.com/\" target=\"_blank\" rel=\"noopener noreferrer nofollow ugc "
                       "x&quot;y\">new</a> <a href=\"https://example.com/2\" rel=\"nofollow\">same</a> "
                       "<a href=\"https://example.com/3\">plain</a>"))
      << bytes;
  const std::vector<std::string> lines = Markup("--page", "m.html");
  EXPECT_TRUE(Has(lines, "attr\ta\trel\tnoopener noreferrer nofollow ugc x\"y"));
  EXPECT_TRUE(Has(lines, "attr\ta\trel\tnofollow"));
}

// The body an import makes of the message writes its links as the message's own page does, in every
// rendering: a link that opens a new window opens it apart from the reader's page, and each link keeps
// the sender's link types but "opener" (each once, escaped).
TEST_F(ReceivedMarkupCliTest, AnImportedLinkKeepsItsTypesAndOpensANewWindowApart) {
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "7bit",
                              "<p><a href=\"https://example.com/\" target=\"_blank\" rel=\" nofollow NOFOLLOW\tugc "
                              "noopener opener x&quot;y &lt;b&gt; \xC3\xBC\">new</a> <a href=\"https://example.com/2\" "
                              "rel=\"nofollow\">same</a> <a href=\"https://example.com/3\" rel=\"opener\">plain</a> "
                              "<a href=\"https://example.com/4\" target=\"_top\">top</a></p>")));
  const testsupport::CommandRunApart page = Tavlo("html m.eml -o page.html");
  ASSERT_EQ(0, page.Exit) << page.Err;
  std::vector<std::string> expected;
  for (const std::string& line : Markup("--page", "page.html"))
    if (line.rfind("attr\ta\t", 0) == 0) expected.push_back(line);
  ASSERT_EQ((std::vector<std::string>{"attr\ta\thref\thttps://example.com/", "attr\ta\ttarget\t_blank",
                                      "attr\ta\trel\tnoopener noreferrer nofollow ugc x\"y <b> \xC3\xBC",
                                      "attr\ta\thref\thttps://example.com/2", "attr\ta\trel\tnofollow",
                                      "attr\ta\thref\thttps://example.com/3", "attr\ta\thref\thttps://example.com/4",
                                      "attr\ta\ttarget\t_top", "attr\ta\trel\tnoopener noreferrer"}),
            expected);
  const testsupport::CommandRunApart imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  for (const Output& o : Renderings()) {
    SCOPED_TRACE(o.Name);
    std::vector<std::string> links;
    for (const std::string& line : o.Lines)
      if (line.rfind("attr\ta\t", 0) == 0) links.push_back(line);
    EXPECT_EQ(expected, links);
  }
  EXPECT_NE(std::string::npos, Read("m.html").find("rel=\"noopener noreferrer nofollow ugc x&quot;y &lt;b&gt; &#252;\">"))
      << Read("m.html");
}

// A picture from outside the message refuses the page, whatever set hides its markup from a search of
// the part's bytes: the check is made on the decoded text, as the import makes it.
TEST_F(ReceivedMarkupCliTest, APageWithAPictureFromOutsideIsRefusedInEverySet) {
  const std::string tracking = "<html><body><p>Hi</p><img src=\"http://tracker.example.com/p.gif\"></body></html>";
  struct Case {
    const char* Name;
    std::string Message;
  } cases[] = {
      {"utf-8", Message(Leaf("text/html; charset=utf-8", "7bit", tracking))},
      {"utf-7", Message(Leaf("text/html; charset=utf-7", "7bit", Utf7(tracking)))},
      {"cp037", Message(Leaf("text/html; charset=ibm037", "base64", Ebcdic("cp037", tracking)))},
      {"cp500", Message(Leaf("text/html; charset=ibm500", "base64", Ebcdic("cp500", tracking)))},
      {"blanks around '='", Message(Leaf("text/html; charset=utf-8", "7bit", "<p>Hi</p><IMG SRC = \"http://t.example.com/p.gif\">"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove((dir_ + "/m.html").c_str());
    Write("m.eml", c.Message);
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o m.html");
    EXPECT_EQ(1, page.Exit);
    EXPECT_EQ(std::string("tavlo: m.eml: the message loads images from outside it (") +
                  (c.Name == std::string("blanks around '='") ? "<img src=\"http://t.example.com/p.gif\">"
                                                              : "<img src=\"http://tracker.example.com/p.gif\">") +
                  "), and the note does not allow that (status 5081)\n",
              page.Err);
    EXPECT_NE(0, access((dir_ + "/m.html").c_str(), F_OK));
  }
}

// What refuses a message is a picture that loads from outside it, read among the elements of its
// decoded text (tavlo import and tavlo html alike, each line naming the picture): text that quotes
// markup or names an address, and elements that are no pictures (left out of the page, written as
// nothing by the import), refuse nothing; pictures of the message ("cid:") show.
TEST_F(ReceivedMarkupCliTest, OnlyAPictureFromOutsideRefusesAMessage) {
  const std::string gif = "R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=";
  // A reply as Outlook writes it: quoted-printable windows-1252, a picture of the message beside it.
  const auto outlook = [](const std::string& body) {
    return Message(received::Multi("related", {Leaf("text/html; charset=\"windows-1252\"", "quoted-printable",
                                          "<html><head><meta name=Generator content=\"Microsoft Word 15\"></head>"
                                          "<body lang=EN-US><div class=WordSection1>" + body + "</div></body></html>"),
                                     Leaf("image/gif; name=\"image001.gif\"", "base64", received::Gif(),
                                          "Content-ID: <image001.gif@01DA3256.5D1C0E40>")}));
  };
  // As Gmail writes it: a plain alternative, the HTML in UTF-8, base64.
  const auto gmail = [](const std::string& body) {
    return Message(received::Multi("alternative", {Leaf("text/plain; charset=\"UTF-8\"", "7bit", "plain words"),
                                         Leaf("text/html; charset=\"UTF-8\"", "base64", "<div dir=\"ltr\">" + body + "</div>")}));
  };
  struct Case {
    const char* Name;
    std::string Message;
    const char* Refused;  // the picture the lines name; none: both roads show the words
    const char* Words;
  } cases[] = {
      {"markup quoted in text", gmail("Use <code>&lt;img src=\"https://example.com/logo.png\"&gt;</code> in your page."),
       nullptr, "Use <img src=\"https://example.com/logo.png\"> in your page."},
      {"an address in a sentence, markup in a comment",
       outlook("<p class=MsoNormal>Write src=\"http://x\" there<!-- <img src=\"http://x.example/a.gif\"> -->.</p>"), nullptr,
       "Write src=\"http://x\" there."},
      {"script, iframe, embed, object, audio, video",
       gmail("Media<script src=\"http://evil.example/s.js\">var i='<img src=\"http://evil.example/i.gif\">';</script>"
             "<iframe src=\"http://evil.example/f.html\"></iframe><embed src=\"http://evil.example/e.swf\">"
             "<object data=\"http://evil.example/o.swf\"></object><audio src=\"http://evil.example/a.mp3\"></audio>"
             "<video src=\"http://evil.example/v.mp4\" poster=\"http://evil.example/p.gif\"></video> here"),
       nullptr, "Media here"},
      {"a picture of the message, a srcset",
       outlook("<p class=MsoNormal>Logo <img width=1 height=1 src=\"cid:image001.gif@01DA3256.5D1C0E40\"> sizes "
               "<img srcset=\"http://x.example/a.gif 1x\" alt=\"\"></p>"),
       nullptr, "Logo sizes"},
      {"img", outlook("<p class=MsoNormal>Hi<img border=0 width=1 height=1\r\nsrc=\"http://tracker.example.com/o.gif\"></p>"),
       "<img src=\"http://tracker.example.com/o.gif\">", nullptr},
      {"input type=image", gmail("Vote <input TYPE=\"Image\" src=\"http://x.example/vote.gif\">"),
       "<input type=\"image\" src=\"http://x.example/vote.gif\">", nullptr},
      {"a cell's background", gmail("<table><tr><td background=\"http://x.example/bg.gif\">cell</td></tr></table>"),
       "<td background=\"http://x.example/bg.gif\">", nullptr},
      {"the body's background", Message(Leaf("text/html; charset=iso-8859-1", "quoted-printable",
                                             "<html><body background=\"https://x.example/paper.jpg\">Gr\xFC\xDF" "e</body></html>")),
       "<body background=\"https://x.example/paper.jpg\">", nullptr},
      {"office picture", outlook("<v:shape><v:imagedata src=\"http://x.example/v.gif\" o:title=\"\"/></v:shape>"),
       "<v:imagedata src=\"http://x.example/v.gif\">", nullptr},
      {"a data address, as before", gmail("Dot <img src=\"data:image/gif;base64," + gif + "\">"),
       "<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=\">", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::system(("rm -rf '" + dir_ + "'/m.*").c_str());
    Write("m.eml", c.Message);
    const testsupport::CommandRunApart imported = Tavlo("import m.eml -o m.cd");
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o p.html");
    if (c.Refused != nullptr) {
      EXPECT_EQ(1, imported.Exit);
      EXPECT_NE(std::string::npos, imported.Err.find(std::string("the engine's reason: the received message in item Body loads the picture ") +
                                                     c.Refused + " from outside it; the message loads pictures from outside itself (error 5081)\n"))
          << imported.Err;
      EXPECT_EQ(1, page.Exit);
      EXPECT_EQ(std::string("tavlo: m.eml: the message loads images from outside it (") + c.Refused +
                    "), and the note does not allow that (status 5081)\n",
                page.Err);
      continue;
    }
    ASSERT_EQ(0, imported.Exit) << imported.Err;
    ASSERT_EQ(0, page.Exit) << page.Err;
    ASSERT_EQ(0, Tavlo("html m.cd -o m.html").Exit);
    // Nothing that loads from outside reaches the rich text or the page.
    for (const char* name : {"m.cd", "m.html", "p.html"}) EXPECT_EQ(std::string::npos, Read(name).find("evil.example")) << name;
    for (const char* name : {"m.html", "p.html"})
      EXPECT_NE(std::string::npos, Text(Markup("--page", name)).find(c.Words)) << name << ": " << Read(name);
  }
}

// What a browser reads as text is text on both roads: a picture's markup written as the text of a
// title, a textarea, an xmp, an iframe, a noembed, a noframes or after a plaintext refuses neither the
// import nor the page, and neither of them loads it. And the address of a picture of the message is
// read as a browser reads it: blanks, tabs, form feeds and line ends around it go, and the picture
// is the message's own on both roads.
TEST_F(ReceivedMarkupCliTest, TextIsTextAndAnAddressIsReadAsABrowserReadsIt) {
  const std::string tag = "<img src=\"http://x.example/t.gif\">";
  struct TextCase {
    const char* Name;
    std::string Body;
  } texts[] = {
      {"title", "<html><head><title>See " + tag + "</title></head><body><p>Hi there</p></body></html>"},
      {"textarea", "<p>Hi there</p><form><textarea name=a>" + tag + "</textarea></form>"},
      {"xmp", "<p>Hi there</p><xmp>" + tag + "</xmp>"},
      {"iframe", "<p>Hi there</p><iframe>" + tag + "</iframe>"},
      {"noembed", "<p>Hi there</p><noembed>" + tag + "</noembed>"},
      {"noframes", "<p>Hi there</p><noframes>" + tag + "</noframes>"},
      {"plaintext", "<p>Hi there</p><plaintext>" + tag + "</plaintext></body>"},
      {"a title written \"<title/>\"", "<title/>" + tag + "</title><p>Hi there</p>"},
      {"an end tag in capitals, with attributes", "<p>Hi there</p><XMP>" + tag + "</Xmp class=\"a>b\">"},
  };
  const auto loads = [](const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
      if (l.rfind("attr\timg\tsrc\t", 0) == 0 && l.find("cid:") == std::string::npos) return true;
    return false;
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.Name);
    std::system(("rm -rf '" + dir_ + "'/m.* '" + dir_ + "'/p.html").c_str());
    Write("m.eml", Message(Leaf("text/html; charset=utf-8", "quoted-printable", c.Body)));
    const testsupport::CommandRunApart imported = Tavlo("import m.eml -o m.cd");
    ASSERT_EQ(0, imported.Exit) << imported.Err;
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o p.html");
    ASSERT_EQ(0, page.Exit) << page.Err;
    ASSERT_EQ(0, Tavlo("html m.cd -o m.html").Exit);
    for (const char* name : {"m.html", "p.html"}) {
      const std::vector<std::string> lines = Markup("--page", name);
      EXPECT_FALSE(loads(lines)) << name << ": " << Read(name);
      EXPECT_NE(std::string::npos, Text(lines).find("Hi there")) << name << ": " << Read(name);
    }
  }
  // The GIF is 3 by 2: the rendering of the import shows it at that size.
  struct Address {
    const char* Name;
    std::string Written;
  } addresses[] = {
      {"a blank before", " cid:p0@x"},
      {"a line end before", "\r\ncid:p0@x"},
      {"a tab before", "\tcid:p0@x"},
      {"a form feed before", "\fcid:p0@x"},
      {"blanks after", "cid:p0@x  "},
  };
  for (const Address& c : addresses) {
    SCOPED_TRACE(c.Name);
    std::system(("rm -rf '" + dir_ + "'/m.* '" + dir_ + "'/m_files '" + dir_ + "'/p.html").c_str());
    Write("m.eml", Message(received::Multi("related", {Leaf("text/html; charset=utf-8", "7bit",
                                                            "<p>Look</p><img src=\"" + c.Written + "\">"),
                                                       Leaf("image/gif", "base64", received::Gif(), "Content-ID: <p0@x>")})));
    const testsupport::CommandRunApart imported = Tavlo("import m.eml -o m.cd");
    ASSERT_EQ(0, imported.Exit) << imported.Err;
    EXPECT_EQ("", imported.Err);
    ASSERT_EQ(0, Tavlo("html m.cd -o m.html").Exit);
    EXPECT_NE(std::string::npos, Read("m.html").find("height=\"2\" width=\"3\"")) << Read("m.html");
    const testsupport::CommandRunApart page = Tavlo("html m.eml -o p.html");
    ASSERT_EQ(0, page.Exit) << page.Err;
    EXPECT_TRUE(Has(Markup("--page", "p.html"), "attr\timg\tsrc\tcid:p0@x")) << Read("p.html");
  }
}

// A newsletter as mail programs send it keeps its look: its style sheet (in a comment, as they write
// it), its tables with their colours and sizes, its fonts and its pictures by "cid:".
TEST_F(ReceivedMarkupCliTest, ANewslettersLookSurvivesOnItsPage) {
  const std::string newsletter =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
      "<html><head><meta name=\"viewport\" content=\"width=device-width\"><title>News &amp; notes</title>\n"
      "<style type=\"text/css\"><!--\nbody{margin:0} .head > td{font-family:Arial,sans-serif;color:#333}\n"
      "td.pic{background:url(cid:bg@x)}\n--></style></head>\n"
      "<body bgcolor=\"#eeeeee\"><table width=\"600\" cellpadding=\"4\" cellspacing=\"0\" border=\"0\" align=\"center\">"
      "<tr class=\"head\"><td colspan=\"2\" style=\"font-size:20px;font-weight:bold\">Monthly news</td></tr>"
      "<tr><td class=\"pic\" width=\"120\"><img src=\"cid:logo@x\" width=\"100\" height=\"50\" alt=\"Logo\"></td>"
      "<td valign=\"top\"><font face=\"Georgia\" color=\"#336699\">Our <b>news</b> &amp; <i>notes</i></font>"
      "<ul><li>One</li><li>Two</li></ul><a href=\"https://example.com/more\" target=\"_blank\">More</a></td></tr>"
      "</table><pre>  kept  blanks</pre></body></html>";
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "quoted-printable", newsletter)));
  const testsupport::CommandRunApart page = Tavlo("html m.eml -o m.html");
  ASSERT_EQ(0, page.Exit) << page.Err;
  const std::vector<std::string> lines = Markup("--page", "m.html");
  const std::string bytes = Read("m.html");
  for (const char* line :
       {"tag\ttable", "attr\ttable\twidth\t600", "attr\ttable\tcellpadding\t4", "attr\ttable\talign\tcenter",
        "attr\tbody\tbgcolor\t#eeeeee", "attr\ttr\tclass\thead", "attr\ttd\tcolspan\t2",
        "attr\ttd\tstyle\tfont-size:20px;font-weight:bold", "attr\ttd\tvalign\ttop", "attr\timg\tsrc\tcid:logo@x",
        "attr\timg\twidth\t100", "attr\timg\talt\tLogo", "attr\tfont\tface\tGeorgia", "attr\tfont\tcolor\t#336699",
        "tag\tul", "tag\tli", "tag\tb", "tag\ti", "tag\tstyle", "attr\tmeta\tname\tviewport",
        "link\thttps://example.com/more\tMore", "attr\ta\ttarget\t_blank"})
    EXPECT_TRUE(Has(lines, line)) << line << "\n" << bytes;
  EXPECT_NE(std::string::npos, bytes.find("body{margin:0} .head > td{font-family:Arial,sans-serif;color:#333}")) << bytes;
  EXPECT_NE(std::string::npos, bytes.find("td.pic{background:url(cid:bg@x)}")) << bytes;
  EXPECT_NE(std::string::npos, bytes.find("<pre>  kept  blanks</pre>")) << bytes;
  EXPECT_NE(std::string::npos, bytes.find("<title>News &amp; notes</title>")) << bytes;
  EXPECT_EQ(0u, bytes.rfind("<!DOCTYPE html PUBLIC", 0)) << bytes;
  // The page says UTF-8 first in its head, once.
  const size_t head = bytes.find("<head>");
  ASSERT_NE(std::string::npos, head);
  EXPECT_EQ(head + 6, bytes.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"));
  EXPECT_EQ(bytes.find("charset"), bytes.rfind("charset"));
  EXPECT_EQ(std::string("Monthly news"), Text(lines).substr(Text(lines).find("Monthly"), 12));
}

// A digest of a few hundred lists, each with its own space above (a definition of its own): every list
// keeps its bullets or numbers in every rendering, not only the first hundred.
TEST_F(ReceivedMarkupCliTest, EveryListOfADigestKeepsItsItems) {
  std::string html = "<html><body>";
  for (int i = 0; i < 150; ++i) {
    const std::string n = std::to_string(i);
    const char* kind = i % 3 == 0 ? "ol" : "ul";
    html += std::string("<") + kind + " style=\"margin-top:" + std::to_string(1 + i) + "px\"><li>first" + n +
            "</li><li>second" + n + "</li></" + kind + ">";
  }
  Write("digest.html", html + "</body></html>");
  ASSERT_EQ(0, Tavlo("import digest.html -o m.cd").Exit);
  for (const Output& out : Renderings()) {
    SCOPED_TRACE(out.Name);
    size_t items = 0, bullets = 0, numbers = 0;
    for (const std::string& line : out.Lines) {
      items += line == "tag\tli";
      bullets += line == "tag\tul";
      numbers += line == "tag\tol";
    }
    EXPECT_EQ(300u, items);
    EXPECT_EQ(100u, bullets);
    EXPECT_EQ(50u, numbers);
    const std::string text = Text(out.Lines);
    EXPECT_NE(std::string::npos, text.find("first149 second149"));
  }
}

}  // namespace
