// Received mail through `tavlo import` and `tavlo html`, as a user runs them on messages written as
// their senders write them (tests/mime/received_fixture.h): the words a reader sees in the rendering
// of the imported note (read by html5lib, as a browser reads it), the attachments written beside the .CD file
// and sent again, and the two commands answering alike for the same message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../mime/python_reader.h"
#include "../mime/received_fixture.h"
#include "support/command.h"
#include "scratch_cli.h"
#include "support/notes_fixture.h"

namespace {

using received::Leaf;
using received::Message;
using received::Multi;
using received::Wide;

const std::string kHere = std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/'));
const std::string kSource = kHere.substr(0, kHere.find_last_of('/', kHere.find_last_of('/') - 1));

class ReceivedCliTest : public clitest::ScratchCliTest {
 protected:
  void SetUp() override {
    char* root = realpath(kSource.c_str(), nullptr);
    ASSERT_NE(nullptr, root);
    source_ = root;
    std::free(root);
    ScratchCliTest::SetUp();
  }

  using Run = testsupport::CommandRunApart;
  // The words a reader sees in the rendering of the message imported into a .CD file.
  std::string ImportedWords(const std::string& message, const std::string& attach = {}) {
    Write("m.eml", message);
    const Run imported = Tavlo("import m.eml -o m.cd");
    EXPECT_EQ(0, imported.Exit) << imported.Err;
    const Run rendered = Tavlo("html m.cd -o m.html" + attach);
    EXPECT_EQ(0, rendered.Exit) << rendered.Err;
    return mimetest::ReadWithPython(dir_ + "/m.html", true).Words();
  }

  // The character sets the page's meta elements declare, and its words read in the first of them
  // (by html5lib, as a browser reads a page).
  struct PageReading {
    std::vector<std::string> Declared;
    std::string Words;
  };
  PageReading ReadPage(const std::string& path) {
    const testsupport::CommandRun run =
        testsupport::RunCommand("python3 '" + mimetest::ScriptPath() + "' --page '" + path + "'");
    EXPECT_EQ(0, run.Exit) << run.Output;
    PageReading reading;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("declared\t", 0) == 0) reading.Declared.push_back(line.substr(9));
      if (line.rfind("words\t-\t", 0) == 0) reading.Words = line.substr(8);
    }
    return reading;
  }

  std::string source_;  // the source tree, as an absolute path
};

// The page `tavlo html IN.eml` writes is UTF-8 and says so, whatever the part declared and however
// (the HTML 4 http-equiv form in any case, the HTML5 charset attribute, none at all), so a browser
// reads its words right.
TEST_F(ReceivedCliTest, ThePageOfAMessageDeclaresUtf8) {
  const std::string russian = "\xD0\x9A\xD0\xBE\xD0\xBC\xD1\x83: \xD0\xA2\xD0\xB5\xD0\xBC\xD0\xB0";
  const std::string chinese = "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
  std::string outlook16;  // Outlook's UTF-16: a little-endian mark, then the page
  for (const char c : std::string("\xFF\xFE") + "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=unicode\">"
                                               "</head><body><p>caf\xE9 \x80</p></body></html>") {
    outlook16 += c;
    if (static_cast<unsigned char>(c) == 0x80) {
      outlook16.back() = '\xAC';
      outlook16 += '\x20';
    } else if (c != '\xFF' && c != '\xFE') {
      outlook16 += '\0';
    }
  }
  struct Case {
    const char* Name;
    std::string Charset, Encoding, Body, Words;
  } cases[] = {
      {"koi8-r, http-equiv", "koi8-r", "quoted-printable",
       "<html><head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">\r\n</head>"
       "<body><p>\xEB\xCF\xCD\xD5: \xF4\xC5\xCD\xC1</p></body></html>",
       russian},
      {"windows-1251, upper case", "windows-1251", "8bit",
       "<HTML><HEAD><TITLE>x</TITLE><META HTTP-EQUIV='content-type' CONTENT='text/html;charset=windows-1251'></HEAD>"
       "<BODY><P>\xCA\xEE\xEC\xF3: \xD2\xE5\xEC\xE0</P></BODY></HTML>",
       russian},
      {"gb2312, HTML5 attribute", "gb2312", "base64",
       "<!DOCTYPE html><html><head><meta charset=\"gb2312\"><title>t</title></head><body><p>\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7</p></body></html>",
       chinese},
      {"iso-2022-jp, no declaration", "iso-2022-jp", "7bit",
       "<html><head><title>t</title></head><body><p>\x1B$BF|K\\8l\x1B(B</p></body></html>", japanese},
      {"a fragment", "gb2312", "base64", "<p>\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7</p>", chinese},
      {"UTF-16 from Outlook", "utf-16", "base64", outlook16, "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("m.eml", Message(Leaf("text/html; charset=\"" + c.Charset + "\"", c.Encoding, c.Body)));
    const Run run = Tavlo("html m.eml -o page.html");
    ASSERT_EQ(0, run.Exit) << run.Err;
    const PageReading page = ReadPage(dir_ + "/page.html");
    EXPECT_EQ(std::vector<std::string>{"utf-8"}, page.Declared);
    EXPECT_EQ(c.Words, page.Words);
  }
  // The README's sample: Outlook on the web's koi8-r reply.
  ASSERT_EQ(0, Tavlo("html '" + source_ + "/samples/mail/received.eml' -o received.html").Exit);
  const PageReading page = ReadPage(dir_ + "/received.html");
  EXPECT_EQ(std::vector<std::string>{"utf-8"}, page.Declared);
  EXPECT_NE(std::string::npos,
            page.Words.find("\xD0\x9E\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE: 19"))
      << page.Words;
}

// Characters beyond the Basic Multilingual Plane come through the import and its rendering, and
// through `tavlo html`, from UTF-8 and from UTF-16 (each order, in base64 and sent as it is): those
// whose low surrogate ends in a zero byte (U+10000, U+1F600, U+20000, U+10FC00) as the others.
TEST_F(ReceivedCliTest, CharactersBeyondTheBmpComeThrough) {
  const char* const chars[] = {"\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF0\xA0\x80\x80", "\xF4\x8F\xB0\x80",
                               "\xF0\x9F\x8E\x89", "\xF0\x9F\x98\x8A", "\xF0\x9F\x91\x8D"};
  std::string words;
  for (const char* c : chars) words += std::string(words.empty() ? "" : " ") + "a" + c + "b";
  const std::string page = "<html><body><p>" + words + "</p></body></html>\r\n";
  struct Case {
    const char* Name;
    const char* Charset;
    const char* Encoding;
    std::string Body;
  } cases[] = {
      {"UTF-8", "utf-8", "8bit", page},
      {"UTF-8 in quoted-printable", "utf-8", "quoted-printable", page},
      {"UTF-16LE with a mark in base64", "utf-16", "base64", Wide(page, 2, true, true)},
      {"UTF-16BE sent as it is", "utf-16be", "binary", Wide(page, 2, false, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(words, ImportedWords(Message(Leaf(std::string("text/html; charset=") + c.Charset, c.Encoding, c.Body))));
    ASSERT_EQ(0, Tavlo("html m.eml -o page.html").Exit);
    EXPECT_EQ(words, ReadPage(dir_ + "/page.html").Words);
  }
}

// A part labelled UTF-8 with one stray byte is read by sequence: its UTF-8 as it is, the stray byte
// as its windows-1252 character. Both commands say so in one warning line, without -v.
TEST_F(ReceivedCliTest, AStrayByteIsReadAloneWithOneWarning) {
  const std::string valid = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, caf\xC3\xA9 \xE2\x80\x94";
  Write("m.eml", Message(Leaf("text/html; charset=\"utf-8\"", "8bit", "<html><body><p>" + valid + "\xFF</p></body></html>")));
  const std::string words = valid + "\xC3\xBF";
  const std::string warning =
      "tavlo: warning: m.eml: the HTML part declared \"utf-8\" holds 1 byte that begins no UTF-8 character; read as "
      "windows-1252\n";
  const Run page = Tavlo("html m.eml -o page.html");
  ASSERT_EQ(0, page.Exit) << page.Err;
  EXPECT_EQ(warning, page.Err);
  EXPECT_EQ(words, ReadPage(dir_ + "/page.html").Words);
  const Run imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  EXPECT_EQ(warning, imported.Err);
  ASSERT_EQ(0, Tavlo("html m.cd -o m.html").Exit);
  EXPECT_EQ(words, mimetest::ReadWithPython(dir_ + "/m.html", true).Words());
}

// Mail to a list of 1,000 comes in by both commands; a header block past the limit is refused with
// a line that names the limit, without -v.
TEST_F(ReceivedCliTest, MailToAListComesInAndALimitIsNamed) {
  const auto message = [](int recipients, size_t filler) {
    std::string headers = "From: a@example.com\r\nTo: ";
    for (int i = 0; i < recipients; ++i)
      headers += "member" + std::to_string(i) + "@lists.example.org" + (i + 1 < recipients ? ",\r\n " : "\r\n");
    while (headers.size() < filler) headers += "X-Relay: relay" + std::to_string(headers.size()) + ".example.net\r\n";
    return headers + "Subject: list\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>to all of you</p>\r\n";
  };
  Write("list.eml", message(1000, 0));
  const Run html = Tavlo("html list.eml -o list.html");
  EXPECT_EQ(0, html.Exit) << html.Err;
  EXPECT_NE(std::string::npos, Read("list.html").find("<p>to all of you</p>"));
  const Run imported = Tavlo("import list.eml -o list.cd");
  EXPECT_EQ(0, imported.Exit) << imported.Err;
  Write("big.eml", message(1000, (size_t{1} << 20) + 100));
  for (const char* job : {"html big.eml -o big.html", "import big.eml -o big.cd"}) {
    SCOPED_TRACE(job);
    const Run refused = Tavlo(job);
    EXPECT_NE(0, refused.Exit);
    EXPECT_NE(std::string::npos, refused.Err.find("over the limit of 1048576 bytes in the message's header block"))
        << refused.Err;
  }
}


// References in a part of another set mean the characters they name, and the set's own bytes read
// right (windows-1251 "я" among them).
TEST_F(ReceivedCliTest, ReferencesInAnyCharsetNameTheirCharacters) {
  struct Case {
    const char* Charset;
    std::string Body;
    std::string Words;
  } cases[] = {
      {"iso-8859-1", "<p>caf&eacute; &#233; &euro; &rsquo;s &#8217;t caf\xE9</p>",
       "caf\xC3\xA9 \xC3\xA9 \xE2\x82\xAC \xE2\x80\x99s \xE2\x80\x99t caf\xC3\xA9"},
      {"windows-1251", "<p>&#1103; \xEE\xF2\xE4\xE5\xEB \xF0\xE0\xF1\xEF\xE8\xF1\xE0\xED\xE8\xFF</p>",
       "\xD1\x8F \xD0\xBE\xD1\x82\xD0\xB4\xD0\xB5\xD0\xBB "
       "\xD1\x80\xD0\xB0\xD1\x81\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x8F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Charset);
    EXPECT_EQ(c.Words, ImportedWords(Message(Leaf(std::string("text/html; charset=") + c.Charset,
                                                  "quoted-printable", c.Body))));
  }
}

// A line end is a blank after a tag, after an inline start tag, in UTF-8 and in a translated set; the
// page `tavlo html` writes keeps the line ends of the part.
TEST_F(ReceivedCliTest, LineEndsSeparateWords) {
  struct Case {
    const char* Charset;
    const char* Encoding;
    std::string Body;
    std::string Words;
    std::string Page;  // what the page of `tavlo html` holds
  } cases[] = {
      {"utf-8", "quoted-printable", "<p><b>x</b>\r\ny z<i>\nw</i></p>", "x y z w", "</b>\ny"},
      {"utf-8", "7bit", "<p><b><span>From:</span></b><span>\nAlexander L</span></p>", "From: Alexander L",
       "<span>\nAlexander"},
      {"big5", "base64", "<p><b>\xA4\xA4</b>\r\n\xA4\xE5</p>", "\xE4\xB8\xAD \xE6\x96\x87", "</b>\n\xE6\x96\x87"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    const std::string message = Message(Leaf(std::string("text/html; charset=") + c.Charset, c.Encoding, c.Body));
    EXPECT_EQ(c.Words, ImportedWords(message));
    ASSERT_EQ(0, Tavlo("html m.eml -o page.html").Exit);
    EXPECT_NE(std::string::npos, Read("page.html").find(c.Page)) << Read("page.html");
  }
}

// An HTML file declaring its set by a label with dashes or suffixes is read in that set.
TEST_F(ReceivedCliTest, HtmlFilesDeclaringLabelsAreReadInThem) {
  struct Case {
    const char* Name;
    std::string Page;
    std::string Words;
  } cases[] = {
      {"gb2312", "<html><head><meta charset=gb2312></head><body><p>\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7</p></body></html>",
       "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C"},
      {"koi8-r",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"></head>"
       "<body><p>\xEB\xCF\xCD\xD5: \xF4\xC5\xCD\xC1</p></body></html>",
       "\xD0\x9A\xD0\xBE\xD0\xBC\xD1\x83: \xD0\xA2\xD0\xB5\xD0\xBC\xD0\xB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("page.html", c.Page);
    ASSERT_EQ(0, Tavlo("import page.html -o page.cd").Exit);
    ASSERT_EQ(0, Tavlo("html page.cd -o out.html").Exit);
    EXPECT_EQ(c.Words, mimetest::ReadWithPython(dir_ + "/out.html", true).Words());
  }
}

// The attachments of an imported message: in the note with a hotspot each at the end of the text,
// written beside the .CD file (its folder made anew with it, owner-only files), shown in the rendering and
// sent again whole by `tavlo mime --attach`.
TEST_F(ReceivedCliTest, AttachmentsAreKeptWrittenAndSentAgain) {
  const std::string pdf = "%PDF-1.4\n% the report\n%%EOF\n";
  const std::string message = Message(Multi(
      "mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>see the report</p>"),
                Leaf("application/pdf; name=\"report.pdf\"", "base64", pdf,
                     "Content-Disposition: attachment; filename=\"report.pdf\"")}));
  EXPECT_EQ("see the report", ImportedWords(message, " --attach m_attachments/report.pdf"));
  // The page links the copy it wrote beside it.
  EXPECT_NE(std::string::npos, Read("m.html").find("href=\"m_files/report.pdf\"><img")) << Read("m.html");
  EXPECT_EQ(pdf, Read("m_files/report.pdf"));
  for (const char* written : {"/m_attachments/report.pdf", "/m_files/report.pdf"}) {
    struct stat st {};
    ASSERT_EQ(0, stat((dir_ + written).c_str(), &st)) << written;
    EXPECT_EQ(0600u, st.st_mode & 0777) << written;
  }
  // Importing again replaces the folder with the .CD file: the files beside it are always its own.
  ASSERT_EQ(0, Tavlo("import m.eml -o m.cd").Exit);
  EXPECT_EQ(pdf, Read("m_attachments/report.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/m_attachments-1"));

  const Run sent = Tavlo("mime m.cd -o back.eml --attach m_attachments/report.pdf");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  const mimetest::PythonReading reading = mimetest::ReadWithPython(dir_ + "/back.eml");
  bool found = false;
  for (const std::string& line : reading.Of("file")) found = found || line.find("\treport.pdf") != std::string::npos;
  EXPECT_TRUE(found);
  bool bytes = false;
  for (const std::string& line : reading.Of("part")) bytes = bytes || line.find("the report\\n%%EOF") != std::string::npos;
  EXPECT_TRUE(bytes);
}

// Rendering an imported message takes its attachments from the folder the import wrote beside it
// and changes nothing there: the page's files go into a folder of the page's own, which each
// rendering replaces, and the import's folder is never that one.
TEST_F(ReceivedCliTest, RenderingTheImportKeepsTheAttachmentsBesideIt) {
  const std::string pdf = "%PDF-1.4\n% the minutes\n%%EOF\n";
  Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>the minutes</p>"),
                                         Leaf("application/pdf; name=\"minutes.pdf\"", "base64", pdf,
                                              "Content-Disposition: attachment; filename=\"minutes.pdf\"")})));
  const Run imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  ASSERT_EQ(1u, folders.size());
  const std::string attachments = folders[0] + "/minutes.pdf";
  ASSERT_EQ(pdf, Read(attachments));
  // Rendered twice with the attachment given; without it the rendering is refused, saying what to give.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const Run rendered = Tavlo("html m.cd -o m.html --attach " + attachments);
    ASSERT_EQ(0, rendered.Exit) << rendered.Err;
    EXPECT_EQ(pdf, Read(attachments));
    EXPECT_NE(std::string::npos, Read("m.html").find("src=\"m_files/")) << Read("m.html");
  }
  // Without --attach the file is taken from the folder beside the .CD file, for the page and for the
  // message sent again. (This run was refused before, "give the file with --attach".)
  const Run without = Tavlo("html m.cd -o m.html");
  ASSERT_EQ(0, without.Exit) << without.Err;
  EXPECT_EQ(pdf, Read("m_files/minutes.pdf"));
  EXPECT_EQ(pdf, Read(attachments));
  const Run sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  bool carried = false;
  for (const std::string& line : mimetest::ReadWithPython(dir_ + "/back.eml").Of("part"))
    carried = carried || line.find("the minutes\\n%%EOF") != std::string::npos;
  EXPECT_TRUE(carried);
}

// The folder beside an imported .CD file gives the files its hotspots name unless --attach gives one
// of the same name; only the folder's own regular files count (a link in it may point anywhere), and
// without the folder there is nothing to take: the rendering is refused, saying what to give.
TEST_F(ReceivedCliTest, TheAttachmentsFolderGivesWhatAttachDoesNot) {
  const std::string pdf = "%PDF-1.4\n% the minutes\n%%EOF\n";
  Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>the minutes</p>"),
                                         Leaf("application/pdf; name=\"minutes.pdf\"", "base64", pdf,
                                              "Content-Disposition: attachment; filename=\"minutes.pdf\"")})));
  ASSERT_EQ(0, Tavlo("import m.eml -o m.cd").Exit);
  ASSERT_EQ(pdf, Read("m_attachments/minutes.pdf"));

  // A file given with --attach wins over the folder's file of the same name.
  std::filesystem::create_directory(dir_ + "/given");
  Write("given/minutes.pdf", "%PDF-1.4\n% corrected\n%%EOF\n");
  const Run given = Tavlo("html m.cd -o m.html --attach given/minutes.pdf");
  ASSERT_EQ(0, given.Exit) << given.Err;
  EXPECT_EQ(Read("given/minutes.pdf"), Read("m_files/minutes.pdf"));

  // A link in the folder in place of the file is not followed, nor a folder of the name taken.
  Write("secret.txt", "not for the page");
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "folder");
    std::filesystem::remove_all(dir_ + "/m_attachments/minutes.pdf");
    if (link)
      std::filesystem::create_symlink(dir_ + "/secret.txt", dir_ + "/m_attachments/minutes.pdf");
    else
      std::filesystem::create_directory(dir_ + "/m_attachments/minutes.pdf");
    const Run refused = Tavlo("html m.cd -o x.html");
    EXPECT_EQ(1, refused.Exit);
    EXPECT_NE(std::string::npos, refused.Err.find("give the file with --attach")) << refused.Err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/x_files"));
  }
  // A link in place of the folder is no folder.
  std::filesystem::remove_all(dir_ + "/m_attachments");
  std::filesystem::create_directory(dir_ + "/elsewhere");
  Write("elsewhere/minutes.pdf", pdf);
  std::filesystem::create_directory_symlink(dir_ + "/elsewhere", dir_ + "/m_attachments");
  EXPECT_EQ(1, Tavlo("html m.cd -o x.html").Exit);
  // No folder: the same refusal.
  std::filesystem::remove(dir_ + "/m_attachments");
  const Run none = Tavlo("mime m.cd -o x.eml");
  EXPECT_EQ(1, none.Exit);
  EXPECT_NE(std::string::npos, none.Err.find("give the file with --attach")) << none.Err;
}

// The folder beside an imported .CD file gives only the files its hotspots name, matched as they are
// named first and then without case: a file nothing names is never read (one of 65 MiB failed the
// command, "Insufficient memory"), and a file whose name differs only in case is not taken for the
// one the body names (sorted first, it was, and the message carried its bytes).
TEST_F(ReceivedCliTest, TheAttachmentsFolderGivesOnlyWhatTheBodyNames) {
  Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>the notes</p>"),
                                         Leaf("text/plain; name=\"a.txt\"", "base64", "notes file\n",
                                              "Content-Disposition: attachment; filename=\"a.txt\"")})));
  ASSERT_EQ(0, Tavlo("import m.eml -o m.cd").Exit);
  ASSERT_EQ("notes file\n", Read("m_attachments/a.txt"));
  Write("m_attachments/big.bin", "");
  std::filesystem::resize_file(dir_ + "/m_attachments/big.bin", 65u << 20);
  Write("m_attachments/A.TXT", "other bytes\n");
  auto sent = [this](const std::string& words) {
    const Run run = Tavlo("mime m.cd -o back.eml");
    EXPECT_EQ(0, run.Exit) << run.Err;
    std::string parts;
    for (const std::string& line : mimetest::ReadWithPython(dir_ + "/back.eml").Of("part")) parts += line;
    return parts.find(words) != std::string::npos;
  };
  EXPECT_TRUE(sent("notes file\\n"));
  EXPECT_FALSE(sent("other bytes"));
  const Run rendered = Tavlo("html m.cd -o m.html");
  ASSERT_EQ(0, rendered.Exit) << rendered.Err;
  EXPECT_EQ("notes file\n", Read("m_files/a.txt"));
  // No file as the body names it: the one of that name without case.
  std::filesystem::remove(dir_ + "/m_attachments/a.txt");
  EXPECT_TRUE(sent("other bytes"));
}

// A name cut for the note is the name the file is written under: the cut that leaves blanks at its end
// drops them (the file's name drops them as well; the rendering and the message then looked for the
// name with the blanks and failed, "give the file with --attach").
TEST_F(ReceivedCliTest, ACutNameIsTheFilesNameWithoutItsTrailingBlanks) {
  const std::string declared = std::string(130, 'a') + "   b";
  const std::string kept(130, 'a');
  Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>cut</p>"),
                                         Leaf("text/plain", "base64", "cut\n",
                                              "Content-Disposition: attachment; filename=\"" + declared + "\"")})));
  const Run imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/m_attachments"))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{kept}, files);
  const Run rendered = Tavlo("html m.cd -o m.html");
  ASSERT_EQ(0, rendered.Exit) << rendered.Err;
  EXPECT_EQ("cut\n", Read("m_files/" + kept));
  const Run sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  std::vector<std::string> names;
  for (const std::string& line : mimetest::ReadWithPython(dir_ + "/back.eml").Of("file"))
    names.push_back(line.substr(line.rfind('\t') + 1));
  EXPECT_EQ(std::vector<std::string>{kept}, names);
}

// The folder beside a .CD file is that body's: an import that replaces the file replaces the folder
// (a second message's import wrote "x_attachments-1", and `tavlo mime x.cd` sent the first message's
// file under the second's body), one without attachments leaves none, and a link in the folder's
// place is replaced, never followed.
TEST_F(ReceivedCliTest, AnImportReplacesTheFolderOfTheFileItReplaces) {
  auto message = [](const std::string& text) {
    return Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>" + text + "</p>"),
                                   Leaf("text/plain; name=\"a.txt\"", "base64", text + " file\n",
                                        "Content-Disposition: attachment; filename=\"a.txt\"")}));
  };
  Write("first.eml", message("first"));
  Write("second.eml", message("second"));
  ASSERT_EQ(0, Tavlo("import first.eml -o x.cd").Exit);
  ASSERT_EQ("first file\n", Read("x_attachments/a.txt"));
  ASSERT_EQ(0, Tavlo("import second.eml -o x.cd").Exit);
  EXPECT_EQ("second file\n", Read("x_attachments/a.txt"));
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ((std::vector<std::string>{"first.eml", "second.eml", "x.cd", "x_attachments"}), entries);
  const Run sent = Tavlo("mime x.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  std::string parts;
  for (const std::string& line : mimetest::ReadWithPython(dir_ + "/back.eml").Of("part")) parts += line;
  EXPECT_NE(std::string::npos, parts.find("second file\\n")) << parts;
  EXPECT_EQ(std::string::npos, parts.find("first file\\n")) << parts;

  // A link in the folder's place goes; what it points to stays as it was.
  std::filesystem::remove_all(dir_ + "/x_attachments");
  std::filesystem::create_directory(dir_ + "/elsewhere");
  Write("elsewhere/a.txt", "mine\n");
  std::filesystem::create_directory_symlink(dir_ + "/elsewhere", dir_ + "/x_attachments");
  ASSERT_EQ(0, Tavlo("import first.eml -o x.cd").Exit);
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ + "/x_attachments"));
  EXPECT_EQ("first file\n", Read("x_attachments/a.txt"));
  EXPECT_EQ("mine\n", Read("elsewhere/a.txt"));

  // A message without attachments, and a page, leave no folder.
  Write("plain.eml", Message(Leaf("text/html; charset=utf-8", "7bit", "<p>plain</p>")));
  ASSERT_EQ(0, Tavlo("import plain.eml -o x.cd").Exit);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x_attachments"));
  ASSERT_EQ(0, Tavlo("import first.eml -o x.cd").Exit);
  Write("page.html", "<p>a page</p>");
  ASSERT_EQ(0, Tavlo("import page.html -o x.cd").Exit);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x_attachments"));
}

// A folder goes in place with its file or not at all: when the file cannot take its place (a folder
// stands at its name), the job fails, its new folder is gone and the one an earlier run left stays as
// it was (an import had put its new attachments folder in place already, and the earlier one was
// lost). The same for the page's folder of `tavlo html`; and with no earlier folder, none is left.
TEST_F(ReceivedCliTest, AFolderIsPutInPlaceWithItsFileOrNotAtAll) {
  Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>new</p>"),
                                         Leaf("text/plain; name=\"a.txt\"", "base64", "new file\n",
                                              "Content-Disposition: attachment; filename=\"a.txt\"")})));
  ASSERT_EQ(0, Tavlo("import m.eml -o m.cd").Exit);
  const struct {
    const char* Job;
    const char* Output;
    const char* Folder;
  } cases[] = {
      {"import m.eml -o x.cd", "x.cd", "x_attachments"},
      {"html m.cd -o x.html", "x.html", "x_files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Job);
    std::filesystem::create_directory(dir_ + "/" + c.Output);
    for (const bool earlier : {true, false}) {
      if (earlier) {
        std::filesystem::create_directory(dir_ + "/" + c.Folder);
        Write(std::string(c.Folder) + "/a.txt", "earlier file\n");
      }
      const Run r = Tavlo(c.Job);
      EXPECT_EQ(1, r.Exit) << r.Err;
      EXPECT_NE(std::string::npos, r.Err.find(std::string("cannot write ") + c.Output)) << r.Err;
      EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/" + c.Output));
      if (earlier) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/" + c.Folder))
          names.push_back(entry.path().filename().string());
        EXPECT_EQ(std::vector<std::string>{"a.txt"}, names);
        EXPECT_EQ("earlier file\n", Read(std::string(c.Folder) + "/a.txt"));
        std::filesystem::remove_all(dir_ + "/" + c.Folder);
      } else {
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + c.Folder));
      }
      // Nothing of the job's temporaries stays beside them.
      for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
    }
  }
}

// A name is the same characters wherever it goes: the file beside the .CD file, the file the page
// writes and links, and the attachment of the message sent again.
TEST_F(ReceivedCliTest, ANameIsTheSameCharactersOnDiskInThePageAndInMime) {
  const std::string pdf = "%PDF-1.4\n% plan\n%%EOF\n";
  const std::string name = "\xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD.pdf";  // "План.pdf"
  Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>the plan</p>"),
                                         Leaf("application/pdf", "base64", pdf,
                                              "Content-Disposition: attachment;\n filename*=UTF-8''%D0%9F%D0%BB%D0%B0%D0%BD.pdf")})));
  const Run imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  EXPECT_EQ(pdf, Read("m_attachments/" + name));
  const Run rendered = Tavlo("html m.cd -o m.html --attach 'm_attachments/" + name + "'");
  ASSERT_EQ(0, rendered.Exit) << rendered.Err;
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/m_files"))
    if (entry.path().extension() == ".pdf") written.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{name}, written);
  EXPECT_EQ(pdf, Read("m_files/" + name));
  EXPECT_NE(std::string::npos, Read("m.html").find("href=\"m_files/%D0%9F%D0%BB%D0%B0%D0%BD.pdf\"")) << Read("m.html");

  const Run sent = Tavlo("mime m.cd -o back.eml --attach 'm_attachments/" + name + "'");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  bool found = false;
  for (const std::string& line : mimetest::ReadWithPython(dir_ + "/back.eml").Of("file"))
    found = found || line.find("\t" + name) != std::string::npos;
  EXPECT_TRUE(found);
}

// A name cut for the note keeps its last extension whole in the file beside the .CD file, in the file
// the page writes and in the attachment of the message sent again: an inner ".exe" never ends it, and
// a name of emoji keeps its ".txt".
TEST_F(ReceivedCliTest, ACutNameKeepsItsLastExtensionOnDiskAndInMime) {
  const struct {
    std::string Declared;
    std::string Kept;
  } cases[] = {
      {"AAAAs.exe" + received::Emoji(80) + ".txt", "AAAAs.exe" + received::Emoji(19) + ".txt"},
      {received::Emoji(60) + ".txt", received::Emoji(21) + ".txt"},
      {received::Emoji(87) + ".txt", received::Emoji(21) + ".txt"},
  };
  const std::string text = "the notes\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Declared.size()) + " bytes");
    std::filesystem::remove_all(dir_ + "/m_attachments");
    std::filesystem::remove_all(dir_ + "/m_files");
    Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>notes</p>"),
                                           Leaf("text/plain; charset=utf-8", "base64", text,
                                                "Content-Disposition: attachment;\n filename*=UTF-8''" +
                                                    received::ExtendedParameter(c.Declared))})));
    const Run imported = Tavlo("import m.eml -o m.cd");
    ASSERT_EQ(0, imported.Exit) << imported.Err;
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/m_attachments"))
      kept.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{c.Kept}, kept);
    const Run rendered = Tavlo("html m.cd -o m.html --attach 'm_attachments/" + c.Kept + "'");
    ASSERT_EQ(0, rendered.Exit) << rendered.Err;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/m_files"))
      if (entry.path().extension() == ".txt") written.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{c.Kept}, written);
    EXPECT_EQ(text, Read("m_files/" + c.Kept));

    const Run sent = Tavlo("mime m.cd -o back.eml --attach 'm_attachments/" + c.Kept + "'");
    ASSERT_EQ(0, sent.Exit) << sent.Err;
    std::vector<std::string> files;
    for (const std::string& line : mimetest::ReadWithPython(dir_ + "/back.eml").Of("file"))
      files.push_back(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(std::vector<std::string>{c.Kept}, files);
  }
}

// A name of 140 Latin-1 characters fits a file: cut at a character to 255 UTF-8 bytes with its
// extension. A folder of attachments that cannot be filled is not left behind.
TEST_F(ReceivedCliTest, ALongNameFitsAFileAndAFailedFolderGoes) {
  std::string encoded, kept;
  for (int i = 0; i < 140; ++i) encoded += "%E9";
  for (int i = 0; i < 125; ++i) kept += "\xC3\xA9";
  kept += ".pdf";
  const std::string pdf = "%PDF-1.4\n" + std::string(60000, 'x') + "\n%%EOF\n";
  Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>long</p>"),
                                         Leaf("application/pdf", "base64", pdf,
                                              "Content-Disposition: attachment;\n filename*=iso-8859-1''" + encoded + ".pdf")})));
  const Run imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  EXPECT_EQ(pdf, Read("m_attachments/" + kept));

  // Files of at most 40 KB: the .CD file is written, the attachment is not.
  const Run failed = testsupport::RunCommandApart("cd '" + dir_ + "' && trap '' XFSZ && ulimit -f 40 && '" + TAVLO_CLI +
                                                  "' import m.eml -o n.cd");
  EXPECT_NE(0, failed.Exit);
  EXPECT_NE(std::string::npos, failed.Err.find("cannot write")) << failed.Err;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/n_attachments"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/n.cd"));
}

// The names on disk keep nothing that misleads, and the error stream shows such characters escaped.
TEST_F(ReceivedCliTest, MisleadingNamesAreReplacedOnDiskAndEscapedOnTheErrorStream) {
  Write("m.eml", Message(Multi("mixed", {Leaf("text/html; charset=utf-8", "7bit", "<p>see</p>"),
                                         Leaf("application/octet-stream", "base64", "exe",
                                              "Content-Disposition: attachment;\n filename*=UTF-8''invoice%E2%80%AEfdp.exe"),
                                         Leaf("application/pdf", "base64", "pdf",
                                              "Content-Disposition: attachment; filename=\"-rf.pdf\"")})));
  const Run imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/m_attachments"))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{"_rf.pdf", "invoice_fdp.exe"}), files);
  // The rendering names them as the files are named.
  const Run rendered = Tavlo("html m.cd -o m.html --attach m_attachments/invoice_fdp.exe --attach m_attachments/_rf.pdf");
  ASSERT_EQ(0, rendered.Exit) << rendered.Err;
  EXPECT_EQ("exe", Read("m_files/invoice_fdp.exe"));
  EXPECT_EQ("pdf", Read("m_files/_rf.pdf"));

  const Run escaped = Tavlo("html m.cd -o x.html --attach 'gone/in\xE2\x80\xAEvoice\xC2\x9B\x1B[2J.exe'");
  EXPECT_NE(0, escaped.Exit);
  EXPECT_NE(std::string::npos, escaped.Err.find("gone/in\\u{202E}voice\\x9B\\x1B[2J.exe")) << escaped.Err;
  EXPECT_EQ(std::string::npos, escaped.Err.find("\xE2\x80\xAE"));
  EXPECT_EQ(std::string::npos, escaped.Err.find('\x1B'));
}

// Both commands answer alike: a PNG shown under a JPEG label is refused by each; a JPEG under a GIF
// label is embedded at its own size; a "picture" that is none is left out and the text goes on; a
// too deep message is refused naming the limit.
TEST_F(ReceivedCliTest, BothCommandsAnswerAlike) {
  const std::string jpeg = testsupport::ReadFileBytes(source_ + "/samples/html/images-squares.jpg");
  const auto related = [](const std::string& label, const std::string& bytes) {
    return Message(Multi("related", {Leaf("text/html; charset=utf-8", "7bit", "<p>pic</p><img src=\"cid:x1\">"),
                                     Leaf(label, "base64", bytes, "Content-ID: <x1>")}));
  };
  received::Entity deep = Leaf("text/html; charset=utf-8", "7bit", "<p>deep</p>");
  for (int i = 0; i < 17; ++i) deep = Multi("mixed", {deep});
  struct Case {
    const char* Name;
    std::string Message;
    int Exit;
    const char* Said;
  } cases[] = {
      {"png as jpeg", related("image/jpeg", received::Png()), 1, "14409"},
      {"jpeg as gif", related("image/gif", jpeg), 0, ""},
      {"no picture", related("image/jpeg", "this is no picture"), 0, ""},
      {"too deep", Message(deep), 1, "more than 16 nested multipart containers"},
  };
  auto folders = [this] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.is_directory()) names.insert(entry.path().string());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("c.eml", c.Message);
    const Run page = Tavlo("html c.eml -o c.html");
    const std::set<std::string> before = folders();
    const Run imported = Tavlo("import c.eml -o c.cd");
    EXPECT_EQ(c.Exit, page.Exit) << page.Err;
    EXPECT_EQ(c.Exit, imported.Exit) << imported.Err;
    if (c.Exit != 0) {
      EXPECT_NE(std::string::npos, page.Err.find(c.Said)) << page.Err;
      EXPECT_NE(std::string::npos, imported.Err.find(c.Said)) << imported.Err;
      continue;
    }
    // The rendering of the import with the files the import wrote beside it (in the folder it made),
    // as dev.sh gives them.
    std::string attach;
    for (const std::string& folder : folders())
      if (before.count(folder) == 0 && folder.find("_files") == std::string::npos)
        for (const auto& entry : std::filesystem::directory_iterator(folder))
          attach += " --attach '" + entry.path().string() + "'";
    const Run again = Tavlo("html c.cd -o r.html" + attach);
    ASSERT_EQ(0, again.Exit) << again.Err;
    const std::string rendered = Read("r.html");
    EXPECT_NE(std::string::npos, rendered.find("pic")) << rendered;
    if (std::string(c.Name) == "jpeg as gif") {
      EXPECT_NE(std::string::npos, rendered.find("width=\"32\"")) << rendered;
      EXPECT_NE(std::string::npos, rendered.find("height=\"16\"")) << rendered;
    }
  }
  // Headers without the blank line after them: the body still comes through.
  Write("gap.eml", "From: a@example.com\r\nSubject: no gap\r\nContent-Type: text/html\r\n<p>body text</p>\r\n");
  ASSERT_EQ(0, Tavlo("html gap.eml -o gap.html").Exit);
  EXPECT_NE(std::string::npos, Read("gap.html").find("<p>body text</p>"));
}

// The shipped received message (Outlook on the web's koi8-r reply): imported and rendered again with
// its attachment, every word of its HTML part comes once and in order, no character is lost, the
// picture keeps its own size and the PDF is in the note, beside the .CD file and in the rendering.
TEST_F(ReceivedCliTest, TheReceivedSampleComesInWhole) {
  const std::string sample = source_ + "/samples/mail/received.eml";
  const mimetest::PythonReading original = mimetest::ReadWithPython(sample);
  ASSERT_EQ(0, original.ExitCode);
  const std::string words = original.Words();
  ASSERT_NE(std::string::npos, words.find("\xD0\x9E\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE: 19"));
  const std::string pdfName = "\xD0\xA0\xD0\xB0\xD1\x81\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5_"
                              "\xD0\xB7\xD0\xB8\xD0\xBC\xD0\xB0_2024.pdf";
  const Run imported = Tavlo("import '" + sample + "' -o r.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  EXPECT_EQ(0u, Read("r_attachments/" + pdfName).rfind("%PDF-1.4", 0));
  const Run rendered = Tavlo("html r.cd -o r.html --attach 'r_attachments/" + pdfName + "'");
  ASSERT_EQ(0, rendered.Exit) << rendered.Err;
  const std::string page = Read("r.html");
  EXPECT_EQ(words, mimetest::ReadWithPython(dir_ + "/r.html", true).Words());
  EXPECT_NE(std::string::npos, page.find("_2024.pdf\"><img")) << page;
  EXPECT_EQ(std::string::npos, page.find("&#65533;")) << page;
  EXPECT_NE(std::string::npos, page.find("height=\"16\" width=\"32\"")) << page;
  // The page of the message itself: the same words, in UTF-8.
  ASSERT_EQ(0, Tavlo("html '" + sample + "' -o page.html").Exit);
  EXPECT_EQ(std::string::npos, Read("page.html").find("\xEF\xBF\xBD"));
}

// After `tavlo import`, every part of a message in the shapes mail programs send is the text, a
// picture the text shows, or a file beside the .CD file (and of the note) with its bytes, and one
// warning line names each part the import changed or could not keep: an invitation sent inline
// without a name (Outlook), a picture named only as a table cell's background, a JPEG cut short or
// with garbage behind its signature, an address no part carries, an address of a part that is no
// picture.
TEST_F(ReceivedCliTest, EveryPartIsTheTextAPictureOrAFileWithAWarning) {
  const std::string jpeg = testsupport::ReadFileBytes(source_ + "/samples/html/images-squares.jpg");
  const std::string gif = received::Gif();
  const std::string pdf = "%PDF-1.4\n% the agenda\n%%EOF\n";
  const std::string ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  const auto html = [](const std::string& body) {
    return Leaf("text/html; charset=utf-8", "quoted-printable", "<html><body>" + body + "</body></html>");
  };
  const auto plain = [](const std::string& text) { return Leaf("text/plain; charset=utf-8", "7bit", text); };
  const auto picture = [](const std::string& type, const std::string& bytes, const std::string& id,
                          const std::string& extra = "") {
    return Leaf(type, "base64", bytes, "Content-ID: <" + id + ">" + extra);
  };
  struct Case {
    const char* Name;
    std::string Message;
    std::vector<std::pair<std::string, std::string>> Files;  // beside the .CD file: name, bytes
    std::vector<std::string> Warnings;
    const char* Picture;  // the size the rendering of the import shows the message's picture at; none: ""
  } cases[] = {
      {"Outlook invitation",
       Message(Multi("mixed", {Multi("alternative", {plain("Review"), html("<p>Review</p>"),
                                                      Leaf("text/calendar; charset=utf-8; method=REQUEST", "base64", ics)}),
                               Leaf("application/pdf; name=\"agenda.pdf\"", "base64", pdf,
                                    "Content-Disposition: attachment; filename=\"agenda.pdf\"")})),
       {{"agenda.pdf", pdf}, {"file001.ics", ics}},
       {},
       ""},
      {"Gmail picture and file",
       Message(Multi("mixed", {Multi("related", {Multi("alternative", {plain("Look"), html("<p>Look</p><img src=\"cid:ii_1\">")}),
                                                 picture("image/gif; name=\"a.gif\"", gif, "ii_1", "\nContent-Disposition: inline; filename=\"a.gif\"")}),
                               Leaf("application/pdf; name=\"agenda.pdf\"", "base64", pdf,
                                    "Content-Disposition: attachment; filename=\"agenda.pdf\"")})),
       {{"agenda.pdf", pdf}},
       {},
       "height=\"2\" width=\"3\""},
      {"Apple Mail",
       Message(Multi("alternative", {plain("Look"), Multi("related", {html("<p>Look</p><img src=\"cid:8C1F@apple\">"),
                                                                     picture("image/jpeg", jpeg, "8C1F@apple")})})),
       {},
       {},
       "height=\"16\" width=\"32\""},
      {"cell background",
       Message(Multi("related", {html("<table><tr><td style=\"background-image:url(cid:bg@x)\">On the picture</td>"
                                      "<td background=\"cid:bg2@x\">Beside</td></tr></table>"),
                                 picture("image/gif", gif, "bg@x"), picture("image/gif", gif, "bg2@x")})),
       {{"file001.gif", gif}, {"Att0.gif", gif}},
       {"picture 'cid:bg@x' kept as the attachment 'file001.gif': the text shows it nowhere as a picture (a table "
        "cell's background or a link names it)",
        "picture 'cid:bg2@x' kept as the attachment 'Att0.gif': the text shows it nowhere as a picture (a table "
        "cell's background or a link names it)"},
       ""},
      {"JPEG cut to 20 bytes",
       Message(Multi("related", {html("<p>pic</p><img src=\"cid:x1\">"), picture("image/jpeg", jpeg.substr(0, 20), "x1")})),
       {{"file001.jpg", jpeg.substr(0, 20)}},
       {"picture 'cid:x1' kept as the attachment 'file001.jpg': its part (image/jpeg) holds no GIF or JPEG picture "
        "that can be shown"},
       ""},
      {"garbage after a JPEG signature",
       Message(Multi("related", {html("<p>pic</p><img src=\"cid:x1\">"),
                                 picture("image/jpeg; name=\"photo.jpg\"", "\xFF\xD8\xFF" + std::string(200, 'g'), "x1")})),
       {{"photo.jpg", "\xFF\xD8\xFF" + std::string(200, 'g')}},
       {"picture 'cid:x1' kept as the attachment 'photo.jpg': its part (image/jpeg) holds no GIF or JPEG picture "
        "that can be shown"},
       ""},
      {"an address no part carries, and one of a part that is no picture",
       Message(Multi("related", {html("<p>pic</p><img src=\"cid:gone@x\"><img src=\"cid:doc@x\">"),
                                 Leaf("application/pdf", "base64", pdf, "Content-ID: <doc@x>")})),
       {{"file001.pdf", pdf}},
       {"picture 'cid:doc@x' kept as the attachment 'file001.pdf': its part (application/pdf) holds no GIF or JPEG "
        "picture that can be shown",
        "picture 'cid:gone@x' left out: no part of the message carries it"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::system(("rm -rf '" + dir_ + "/m_attachments' '" + dir_ + "/m.cd'").c_str());
    Write("m.eml", c.Message);
    const Run imported = Tavlo("import m.eml -o m.cd");
    ASSERT_EQ(0, imported.Exit) << imported.Err;
    std::vector<std::string> warnings;
    for (size_t at = 0; at < imported.Err.size();) {
      const size_t end = imported.Err.find('\n', at);
      const std::string line = imported.Err.substr(at, end - at);
      const std::string prefix = "tavlo: warning: m.eml: ";
      EXPECT_EQ(0u, line.rfind(prefix, 0)) << line;
      warnings.push_back(line.substr(std::min(prefix.size(), line.size())));
      at = end == std::string::npos ? imported.Err.size() : end + 1;
    }
    EXPECT_EQ(c.Warnings, warnings);
    std::vector<std::pair<std::string, std::string>> files;
    if (std::filesystem::is_directory(dir_ + "/m_attachments"))
      for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/m_attachments"))
        files.emplace_back(entry.path().filename().string(), Read("m_attachments/" + entry.path().filename().string()));
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> expected = c.Files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, files);
    // The note holds the same files: the rendering links each one.
    std::string attach;
    for (const auto& [name, bytes] : c.Files) attach += " --attach 'm_attachments/" + name + "'";
    const Run rendered = Tavlo("html m.cd -o m.html" + attach);
    ASSERT_EQ(0, rendered.Exit) << rendered.Err;
    const std::string page = Read("m.html");
    for (const auto& [name, bytes] : c.Files) {
      EXPECT_NE(std::string::npos, page.find("href=\"m_files/" + name + "\"")) << name << "\n" << page;
      EXPECT_EQ(bytes, Read("m_files/" + name)) << name;
    }
    for (const char* size : {"height=\"2\" width=\"3\"", "height=\"16\" width=\"32\""})
      EXPECT_EQ(size == std::string(c.Picture), page.find(size) != std::string::npos) << size << "\n" << page;
  }
}

// A picture no part of the message carries is left out, as the import's warning says: neither the
// rendering of the import nor the MIME message made of it names it, whether the message has other
// pictures or none. Its alternate text, which a browser draws in its place, stays there as text: a
// stranger's text, escaped where the page holds it.
TEST_F(ReceivedCliTest, APictureNoPartCarriesIsLeftOutAsSaid) {
  const std::string html =
      "<p>Before</p><img src=\"cid:nope\" alt=\"gone\"><p>After <img src=\"cid:nope\" "
      "alt=\"&lt;script&gt;x&lt;/script&gt;&amp;\"></p>";
  const struct {
    const char* Name;
    std::string Message;
  } cases[] = {
      {"no other part", Message(Leaf("text/html; charset=utf-8", "7bit", "<html><body>" + html + "</body></html>"))},
      {"beside a picture",
       Message(Multi("related", {Leaf("text/html; charset=utf-8", "7bit",
                                      "<html><body>" + html + "<img src=\"cid:here@x\"></body></html>"),
                                 Leaf("image/gif", "base64", received::Gif(), "Content-ID: <here@x>")}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("m.eml", c.Message);
    const Run imported = Tavlo("import m.eml -o m.cd");
    ASSERT_EQ(0, imported.Exit) << imported.Err;
    EXPECT_EQ("tavlo: warning: m.eml: picture 'cid:nope' left out: no part of the message carries it\n", imported.Err);
    const Run rendered = Tavlo("html m.cd -o m.html");
    ASSERT_EQ(0, rendered.Exit) << rendered.Err;
    const Run converted = Tavlo("mime m.cd -o m.out.eml");
    ASSERT_EQ(0, converted.Exit) << converted.Err;
    for (const std::string& out : {Read("m.html"), Read("m.out.eml")}) {
      EXPECT_EQ(std::string::npos, out.find("nope")) << out;
      EXPECT_NE(std::string::npos, out.find("Before")) << out;
      EXPECT_NE(std::string::npos, out.find("After")) << out;
      EXPECT_EQ(std::string::npos, out.find("<script")) << out;
      EXPECT_NE(std::string::npos, out.find("&lt;script&gt;x&lt;/script&gt;&amp;")) << out;
    }
    EXPECT_EQ("Before gone After <script>x</script>&", mimetest::ReadWithPython(dir_ + "/m.html", true).Words());
  }
}

// A stranger's message that names thousands of missing pictures and refused links gets, of each kind,
// the first lines and one line that counts the rest: the user reads the warnings, the terminal is not
// flooded.
TEST_F(ReceivedCliTest, WarningsOfAKindAreBoundedPerMessage) {
  std::string body = "<p>Many</p>";
  for (int i = 0; i < 1000; ++i) body += "<img src=\"cid:gone" + std::to_string(i) + "@x\">";
  for (int i = 0; i < 300; ++i) body += "<a href=\"javascript:f(" + std::to_string(i) + ")\">t</a> ";
  body += "<a href=\"data:text/html,x\">d</a>";
  Write("m.eml", Message(Leaf("text/html; charset=utf-8", "7bit", "<html><body>" + body + "</body></html>")));
  const Run imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i)
    expected.push_back("link 'javascript:f(" + std::to_string(i) +
                       ")' left out: a received message may not link to that kind of address; its text is kept");
  for (int i = 0; i < 20; ++i)
    expected.push_back("picture 'cid:gone" + std::to_string(i) + "@x' left out: no part of the message carries it");
  expected.push_back("... and 281 more: link left out: a received message may not link to that kind of address; its "
                     "text is kept");
  expected.push_back("... and 980 more: picture left out: no part of the message carries it");
  std::vector<std::string> warnings;
  std::istringstream lines(imported.Err);
  const std::string prefix = "tavlo: warning: m.eml: ";
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(0u, line.rfind(prefix, 0)) << line;
    warnings.push_back(line.substr(std::min(prefix.size(), line.size())));
  }
  EXPECT_EQ(expected, warnings);
}

}  // namespace
