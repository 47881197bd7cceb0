// Lists keep their levels however the page goes out to its file: a page is written out in pieces as
// it grows (a long page, or the small pieces "OutputToEvent=N" asks for), and a piece may end right
// after a table in a list item, or after any tag of a list. What goes on in the item after the table
// stays in it, and the items around deeper lists stay as they are, for every piece size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "htmlparser/htmlparser.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// The smallest and a larger piece size than the pages below write in all.
constexpr int kSmallestPiece = 80;
constexpr int kLargestPiece = 400;

class ListsWrittenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    ReleaseHTMLParserTables();
    db = std::make_unique<testsupport::NotesDb>("objects/listswritten.nsf");
    session = std::make_unique<LSXLsiSession>();
  }
  void TearDown() override {
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    ReleaseHTMLParserTables();
    testsupport::ResetPlatform();
  }

  // A new note whose Body holds the imported page.
  TavloRTItem* Imported(const std::string& body) {
    if (note != 0) plat::NoteClose(note);
    note = db->Open(db->AddDocument());
    auto* item = new TavloRTItem(session.get());  // owned by the session
    EXPECT_EQ(kRTOk, item->CreateBackend(note, "Body", 1));
    EXPECT_EQ(kRTOk, item->DefaultChunk->AppendHTML("IN", ("<html><body>" + body + "</body></html>").c_str(), ""));
    EXPECT_EQ(kRTOk, item->Save());
    return item;
  }

  // The body the item is written as with the options: its lists, items, tables and cells and its
  // text, every other tag and every attribute left out.
  static std::string Skeleton(TavloRTItem* item, const std::string& options) {
    // (A file of each test's own: the tests may run side by side.)
    const std::string path = std::string(::testing::TempDir()) + "listswritten_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".htm";
    std::remove(path.c_str());
    item->ExportToHTML(path.c_str(), "HTML", options.c_str(), static_cast<uint16_t>(options.size()), nullptr);
    const std::string page = testsupport::ReadFileBytes(path);
    std::remove(path.c_str());
    const size_t open = page.find("<body");
    const size_t start = open == std::string::npos ? std::string::npos : page.find('>', open);
    const size_t end = page.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos || end < start) return "(no body) " + page;
    static const char* const kKept[] = {"ul", "ol", "li", "table", "td"};
    std::string out;
    for (size_t at = start + 1; at < end;) {
      if (page[at] != '<') {
        out += page[at++];
        continue;
      }
      const size_t close = page.find('>', at);
      if (close == std::string::npos) break;
      const bool ending = page[at + 1] == '/';
      size_t nameEnd = at + (ending ? 2 : 1);
      while (nameEnd < close && std::isalnum(static_cast<unsigned char>(page[nameEnd]))) ++nameEnd;
      const std::string name = page.substr(at + (ending ? 2 : 1), nameEnd - at - (ending ? 2 : 1));
      for (const char* kept : kKept)
        if (name == kept) out += std::string(ending ? "</" : "<") + name + ">";
      at = close + 1;
    }
    return out;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  std::unique_ptr<LSXLsiSession> session;
  plat::NoteHandle note = 0;
};

TEST_F(ListsWrittenTest, TextAfterATableInANestedItemStaysInItForEveryPieceSize) {
  struct Case {
    const char* body;
    const char* skeleton;
  };
  const Case cases[] = {
      {"<ul><li>a<ul><li>b<table><tr><td>t</td></tr></table>tail</li></ul></li></ul><p>after</p>",
       "<ul><li>a<ul><li>b<table><td>t</td></table>tail</ul></ul>after"},
      {"<ol><li>a<ol><li>b<table><tr><td>t</td></tr></table>tail</li></ol>more</li><li>c</li></ol>",
       "<ol><li>a<ol><li>b<table><td>t</td></table>tail</ol>more<li>c</ol>"},
      {"<ol><li>a<ol><li>b</li><li><table><tr><td>c</td></tr></table></li></ol>tail</li></ol>",
       "<ol><li>a<ol><li>b<li><table><td>c</td></table></ol>tail</ol>"},
      {"<table><tr><td><ul><li>a<ul><li>b<table><tr><td>t</td></tr></table>tail</li></ul></li></ul></td></tr></table>",
       "<table><td><ul><li>a<ul><li>b<table><td>t</td></table>tail</ul></ul></td></table>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TavloRTItem* item = Imported(c.body);
    EXPECT_EQ(c.skeleton, Skeleton(item, ""));
    for (int piece = kSmallestPiece; piece <= kLargestPiece; ++piece) {
      const std::string skeleton = Skeleton(item, "OutputToEvent=" + std::to_string(piece));
      ASSERT_EQ(c.skeleton, skeleton) << "written in pieces of " << piece;
    }
  }
}

// Whether an item is open at the innermost level decides where a deeper list goes (into that item,
// or into an item of its own that shows no mark) and whether an empty item is written; the writer
// knows it however much of the page has gone out already.
struct ListShape {
  const char* body;
  const char* skeleton;
};
const ListShape kItemShapes[] = {
    // A table after a nested list whose last block leaves a margin: its paragraph, which keeps that
    // margin, writes no item of its own.
    {"<ul><li>a<ul><li>b<dl><dt>t</dt><dd>d</dd></dl></li></ul><table><tr><td>T</td></tr></table></li><li>c</li></ul>",
     "<ul><li>a<ul><li>btd</ul><table><td>T</td></table><li>c</ul>"},
    {"<ul><li><table><tr><td>t</td></tr></table><ul><li>b</li></ul></li></ul><p>after</p>",
     "<ul><li><table><td>t</td></table><ul><li>b</ul></ul>after"},
    {"<ol><li><table><tr><td>t</td></tr></table><ol><li>b</li></ol>tail</li><li>c</li></ol>",
     "<ol><li><table><td>t</td></table><ol><li>b</ol>tail<li>c</ol>"},
    {"<ul><li>a</li><li></li><li><ul><li>b</li></ul></li></ul>", "<ul><li>a<li><li><ul><li>b</ul></ul>"},
    {"<ul><li>a<ul><li>b</li></ul></li><li><ul><li>c</li></ul></li></ul>", "<ul><li>a<ul><li>b</ul><li><ul><li>c</ul></ul>"},
    {"<ul><li><ul><li>a</li></ul></li><li><ul><li>b</li></ul></li></ul>", "<ul><li><ul><li>a</ul><li><ul><li>b</ul></ul>"},
    {"<ol><li>a<ol><li>b<ol><li>c</li></ol></li></ol>x</li><li><ol><li>d</li></ol></li></ol>",
     "<ol><li>a<ol><li>b<ol><li>c</ol></ol>x<li><ol><li>d</ol></ol>"},
    {"<ul><li>a<table><tr><td><ul><li>in</li></ul></td></tr></table><ul><li>b</li></ul></li></ul>",
     "<ul><li>a<table><td><ul><li>in</ul></td></table><ul><li>b</ul></ul>"},
    {"<ul><li><table><tr><td><ul><li>in</li></ul></td></tr></table><ul><li>b</li></ul></li></ul>",
     "<ul><li><table><td><ul><li>in</ul></td></table><ul><li>b</ul></ul>"},
    {"<ul><li>a</li></ul><ul><li><ul><li>b</li></ul></li></ul>", "<ul><li>a</ul><ul><li><ul><li>b</ul></ul>"},
    {"<ol><li>a</li></ol><ul><li>x<ul><li>b</li></ul></li></ul>", "<ol><li>a</ol><ul><li>x<ul><li>b</ul></ul>"},
    {"<ul><li>one<ul><li>two<ul><li>three</li></ul></li></ul></li><li><ul><li><ul><li>deep</li></ul></li></ul></li></ul>",
     "<ul><li>one<ul><li>two<ul><li>three</ul></ul><li><ul><li><ul><li>deep</ul></ul></ul>"},
};

TEST_F(ListsWrittenTest, ItemsAroundDeeperListsAndTablesStayForEveryPieceSize) {
  for (const ListShape& c : kItemShapes) {
    SCOPED_TRACE(c.body);
    TavloRTItem* item = Imported(c.body);
    EXPECT_EQ(c.skeleton, Skeleton(item, ""));
    for (int piece = kSmallestPiece; piece <= kLargestPiece; ++piece)
      ASSERT_EQ(c.skeleton, Skeleton(item, "OutputToEvent=" + std::to_string(piece))) << "written in pieces of " << piece;
  }
}

// Mail writes its page in pieces of 8,192 bytes: a long paragraph before the lists, longer by a few
// letters each time, moves that edge over every tag of them.
TEST_F(ListsWrittenTest, ItemsStayWhereAMailPieceEndsInTheLists) {
  constexpr int kMailPiece = 8192;
  constexpr int kLead = kMailPiece - 1300;
  for (const size_t shape : {0u, 3u, 5u}) {
    const ListShape& c = kItemShapes[shape];
    SCOPED_TRACE(c.body);
    for (int more = 0; more < 1000; more += 8) {
      TavloRTItem* item = Imported("<p>" + std::string(kLead + more, 'w') + "</p>" + c.body);
      const std::string whole = Skeleton(item, "");
      ASSERT_EQ(c.skeleton, whole.substr(whole.size() - std::min(whole.size(), std::strlen(c.skeleton)))) << more;
      ASSERT_EQ(whole, Skeleton(item, "OutputToEvent=" + std::to_string(kMailPiece))) << "lead of " << kLead + more;
    }
  }
}

}  // namespace

// A long body has more paragraph definitions than the rendering's table of them holds (a long table
// makes one per cell): a paragraph whose definition stands past them keeps its own alignment, in the
// body and in a cell, as it does before them.
TEST_F(ListsWrittenTest, AParagraphPastTheFirstDefinitionsKeepsItsAlignment) {
  std::string many;
  for (int i = 1; i <= 300; ++i)
    many += "<p style=\"margin-left:" + std::to_string(i) + "px\">x" + std::to_string(i) + "</p>";
  struct Case {
    const char* page;
    const char* written;  // the aligned line as written
  };
  const Case cases[] = {
      // (The block's paragraph says no margins where its definition goes on with the spacing of the
      // paragraph before it.)
      {"a<center>middle</center>b",
       "<div style=\" margin-top: 0px; margin-bottom: 0px;\" align='center' class=\"pabid302\">middle</div>"},
      {"<table><tr><td>a<center>middle</center>b</td></tr></table>",
       "<div style=\" margin-top: 0px; margin-bottom: 0px;\" align='center' class=\"pabid303\">middle</div>"},
      {"a<div align=right>middle</div>b",
       "<div style=\" margin-top: 0px; margin-bottom: 0px;\" align='right' class=\"pabid302\">middle</div>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TavloRTItem* item = Imported(many + c.page);
    const std::string path = std::string(::testing::TempDir()) + "listswritten-align.htm";
    std::remove(path.c_str());
    item->ExportToHTML(path.c_str(), "HTML", "", 0, nullptr);
    const std::string page = testsupport::ReadFileBytes(path);
    std::remove(path.c_str());
    EXPECT_NE(std::string::npos, page.find(c.written)) << page.substr(page.size() > 600 ? page.size() - 600 : 0);
  }
}

// A block in an item that aligns its lines (a centre, a div's align or text-align) is a paragraph of
// the item in that alignment, and the text after it goes on below in the item's; a block without
// one stays a line of the item.
TEST_F(ListsWrittenTest, AnAlignedBlockInAnItemKeepsItsAlignment) {
  struct Case {
    const char* page;
    const char* written;  // the item as written
  };
  const Case cases[] = {
      {"<ol><li>Hello<center>middle</center>Thank you</li></ol>",
       "Hello<div style=\" margin-left: 0.00in;\" align='center' class=\"pabid3\">middle</div>"
       "<div style=\" margin-left: 0.00in;\" class=\"pabid4\">Thank you</div></ol>"},
      {"<ul><li>a<div align=center>b</div>c</li></ul>",
       "a<div style=\" margin-left: 0.00in;\" align='center' class=\"pabid3\">b</div>"
       "<div style=\" margin-left: 0.00in;\" class=\"pabid4\">c</div></ul>"},
      {"<ul><li>a<div style=\"text-align:right\">b</div>c</li></ul>",
       "a<div style=\" margin-left: 0.00in;\" align='right' class=\"pabid3\">b</div>"
       "<div style=\" margin-left: 0.00in;\" class=\"pabid4\">c</div></ul>"},
      {"<ul><li>a<div>b</div>c</li></ul>", "a<br>b<br>c</ul>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TavloRTItem* item = Imported(c.page);
    const std::string path = std::string(::testing::TempDir()) + "listswritten-item.htm";
    std::remove(path.c_str());
    item->ExportToHTML(path.c_str(), "HTML", "", 0, nullptr);
    const std::string page = testsupport::ReadFileBytes(path);
    std::remove(path.c_str());
    EXPECT_NE(std::string::npos, page.find(c.written)) << page;
  }
}
