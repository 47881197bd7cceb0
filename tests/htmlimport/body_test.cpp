// The body element, quoted mail and sections of the HTML import: the body's page colour as the note's
// "$PaperColorEx" and "$PaperColor" items (one of each after two imports; none for colours that do not
// parse), the class the body takes from the item name, the quoted part of a web-mail reply rebuilt as a
// collapsible section with the reply line as its title (and its limits: short or other first texts,
// reply lines past the scratch they are built in), the engine's own export of a collapsed section with
// all three title parts or the subject alone, and the recogniser of that export.
//
// A page is parsed and walked into the import's pending list, whose records the tests read; the item is
// connected to a note of a fresh database, which receives the page colour items.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "htmlimport/import_fixture.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/color.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

constexpr size_t kBarTitleAt = 14;
constexpr uint32_t kBarPostReply = 0x8000;

class BodyTest : public WalkTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    OpenWalk("htmlimport/body.nsf");
    if (HasFatalFailure()) return;
    UseParagraphRecord();
    import_->BasePABID = 1;
    SetDiversion(walk_.get(), import_.get());
  }

  void Import(std::string_view html) {
    FreePendingList(import_.get());
    Parse(html);
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  }

  // The texts of the runs, in list order.
  std::vector<std::string> RunTexts() const {
    std::vector<std::string> out;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      if ((n->Signature == kSigTextRun || n->Signature == kSigBidiTextRun) && n->Length > 8)
        out.emplace_back(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    return out;
  }
  const CDRecordNode* First(CDRecordSignature signature) const {
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      if (n->Signature == signature) return n;
    return nullptr;
  }
  // Position of the first record of that signature (or the run with that text); -1 when none.
  int IndexOf(CDRecordSignature signature, const char* text = nullptr) const {
    int i = 0;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next, ++i) {
      if (n->Signature != signature) continue;
      if (text == nullptr) return i;
      if (n->Length > 8 && std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) == text) return i;
    }
    return -1;
  }
  std::string BarTitle() const {
    const CDRecordNode* bar = First(kSigSectionBar);
    if (bar == nullptr || bar->Length <= kBarTitleAt) return "(no bar)";
    return std::string(reinterpret_cast<const char*>(bar->Data) + kBarTitleAt);
  }
  bool BarIsPostReply() const {
    const CDRecordNode* bar = First(kSigSectionBar);
    return bar != nullptr && (plat::GetU32(bar->Data + 4) & kBarPostReply) != 0;
  }
  size_t Instances(const char* name) const {
    size_t n = 0;
    plat::ItemInfo info{};
    for (plat::Status st = plat::ItemInfoFirst(note_, name, &info); st == plat::kOK;
         st = plat::ItemInfoNext(note_, info.Item, name, &info))
      ++n;
    return n;
  }

};

// ---- The body ---------------------------------------------------------------------------------------------

TEST_F(BodyTest, PageColourBecomesOneColourItemAndTheIndex) {
  for (int round = 0; round < 2; ++round) {
    Import("<html><body bgcolor=\"#ffffcc\"><p>x</p></body></html>");
    EXPECT_EQ(import_->LastStatus, kRTOk);
  }
  ASSERT_EQ(Instances("$PaperColorEx"), 1u);
  plat::ItemInfo info{};
  ASSERT_EQ(plat::ItemInfoFirst(note_, "$PaperColorEx", &info), plat::kOK);
  EXPECT_EQ(info.DataType, plat::kTypeRichText);
  EXPECT_NE(info.Flags & plat::kItemSummary, 0);
  ASSERT_EQ(info.ValueLength, 2u + 8u);
  const uint8_t* value = plat::LockValue(info.Value);
  ASSERT_NE(value, nullptr);
  const uint8_t expected[8] = {0xD2, 8, 0x01, 0x00, 0xFF, 0xFF, 0xCC, 0};
  EXPECT_EQ(std::memcmp(value + 2, expected, 8), 0);
  plat::UnlockValue(info.Value);
  uint16_t index = 0;
  ColorValue color = 0;
  ASSERT_EQ(ParseColorName("#ffffcc", &index, &color), kRTOk);
  double number = -1;
  ASSERT_EQ(plat::ItemGetNumber(note_, "$PaperColor", &number), plat::kOK);
  EXPECT_EQ(number, static_cast<double>(index));
  EXPECT_EQ(Instances("$PaperColor"), 1u);
}

// The body's style, its own or a style sheet's, gives the page colour over its bgcolor attribute.
TEST_F(BodyTest, PageColourOfTheBodysStyle) {
  struct Case {
    const char* html;
    uint8_t rgb[3];
  };
  const Case cases[] = {
      {"<html><head><style>body {background-color: #ffeecc}</style></head><body><p>x</p></body></html>", {0xFF, 0xEE, 0xCC}},
      {"<html><body style=\"background:#336699\" bgcolor=\"#ff0000\"><p>x</p></body></html>", {0x33, 0x66, 0x99}},
      {"<html><head><style>body {background-color: transparent}</style></head><body bgcolor=\"#00ff00\"><p>x</p>"
       "</body></html>",
       {0x00, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(import_->LastStatus, kRTOk);
    plat::ItemInfo info{};
    ASSERT_EQ(plat::ItemInfoFirst(note_, "$PaperColorEx", &info), plat::kOK);
    ASSERT_EQ(info.ValueLength, 2u + 8u);
    const uint8_t* value = plat::LockValue(info.Value);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::memcmp(value + 2 + 4, c.rgb, 3), 0);
    plat::UnlockValue(info.Value);
  }
}

TEST_F(BodyTest, ColoursThatDoNotParseWriteNothing) {
  for (const char* html : {"<body bgcolor=\"transparent\">x</body>", "<body bgcolor=\"TRANSPARENT\">x</body>",
                           "<body bgcolor=\"nosuchcolour\">x</body>", "<body bgcolor=\"\">x</body>",
                           "<body>x</body>"}) {
    SCOPED_TRACE(html);
    Import(html);
    EXPECT_FALSE(plat::ItemIsPresent(note_, "$PaperColorEx"));
    EXPECT_FALSE(plat::ItemIsPresent(note_, "$PaperColor"));
  }
}

TEST_F(BodyTest, TheBodyTakesTheItemsClass) {
  Import("<body><p>x</p></body>");
  const HTMLAttr_Info* cls = FindAttribute(Find("body"), "class");
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(cls->value, "RTFBody");
  Import("<body class=\"mine\"><p>x</p></body>");
  cls = FindAttribute(Find("body"), "class");
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(cls->value, "mine");
}

// ---- Quoted mail --------------------------------------------------------------------------------------

TEST_F(BodyTest, AQuotedReplyBecomesASectionTitledByItsReplyLine) {
  Import(
      "<body><p>Thanks!</p><div class=\"gmail_quote\">On Mon, Jan 5, 2026 at 10:00 AM John Smith &lt;"
      "<a href=\"mailto:john@example.com\">john@example.com</a>&gt; wrote:<br>"
      "<blockquote class=\"gmail_quote\">Quoted text</blockquote>After</div><p>Tail</p></body>");
  const std::string title = BarTitle();
  EXPECT_EQ(title.rfind("john@example.com---Mon, Jan 5, 2026 at 10:00 AM John Smith", 0), 0u) << title;
  EXPECT_NE(title.find("---On Mon, Jan 5, 2026 at 10:00 AM John Smith"), std::string::npos) << title;
  EXPECT_EQ(title.substr(title.size() - 8), ", wrote:");
  EXPECT_TRUE(BarIsPostReply());
  // The reply line and the quoted message stand inside the section, before its end (the last
  // hotspot end: the reply line's mail link ends its own hotspot first).
  int end = -1;
  int at = 0;
  for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next, ++at)
    if (n->Signature == kSigV4HotspotEnd) end = at;
  ASSERT_GE(end, 0);
  EXPECT_GT(IndexOf(kSigTextRun, "Quoted text"), IndexOf(kSigSectionBar));
  EXPECT_LT(IndexOf(kSigTextRun, "Quoted text"), end);
  EXPECT_LT(IndexOf(kSigTextRun, "Thanks!"), IndexOf(kSigSectionBar));
  // What follows the quoted message is kept, in the section; the page goes on after the div.
  EXPECT_GT(IndexOf(kSigTextRun, "After"), IndexOf(kSigTextRun, "Quoted text"));
  EXPECT_LT(IndexOf(kSigTextRun, "After"), end);
  EXPECT_GT(IndexOf(kSigTextRun, "Tail"), end);
}

// A gmail_quote blockquote is a blockquote like any other: its own paragraph, indented, and what
// follows it at its level is converted.
TEST_F(BodyTest, AQuoteBlockquoteEndsNothing) {
  Import("<body><div>Short <blockquote class=\"gmail_quote\" style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;"
         "padding-left:1ex\">Quoted</blockquote>Tail text</div></body>");
  const std::vector<std::string> runs = RunTexts();
  const auto at = [&runs](const std::string& text) {
    return std::find(runs.begin(), runs.end(), text) - runs.begin();
  };
  ASSERT_LT(at("Tail text"), static_cast<long>(runs.size()));
  EXPECT_LT(at("Short "), at("Quoted"));
  EXPECT_LT(at("Quoted"), at("Tail text"));
  // The quote stands in a paragraph of its own: a paragraph record comes between the texts.
  int paragraphs = 0;
  int i = 0;
  for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next, ++i)
    if (n->Signature == kSigParagraph && i > IndexOf(kSigTextRun, "Short ") && i < IndexOf(kSigTextRun, "Quoted"))
      ++paragraphs;
  EXPECT_GE(paragraphs, 1);
}

// Each text with the left margin (twips) of the definition its paragraph refers to: "text@1800".
std::string TextsAtMargins(const CDRecordNode* head) {
  std::vector<std::pair<uint16_t, uint16_t>> margins;  // id, left margin of the latest definition
  uint16_t current = 0;
  std::string out;
  for (const CDRecordNode* n = head; n != nullptr; n = n->Next) {
    if (n->Signature == kSigPABDefinition && n->Length >= 16) {
      const uint16_t id = plat::GetU16(n->Data + 4);
      std::erase_if(margins, [id](const auto& m) { return m.first == id; });
      margins.emplace_back(id, plat::GetU16(n->Data + 14));
    } else if (n->Signature == kSigPABReference && n->Length >= 4) {
      current = plat::GetU16(n->Data + 2);
    } else if (n->Signature == kSigTextRun && n->Length > 8) {
      const auto found = std::find_if(margins.begin(), margins.end(), [current](const auto& m) { return m.first == current; });
      out += (out.empty() ? "" : " ") + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + "@" +
             (found != margins.end() ? std::to_string(found->second) : "?");
    }
  }
  return out;
}

// A quote indents what it holds by a browser's 40 pixels (600 twips) past what holds it: a quote in a
// quote stands further in, and what follows the inner quote in the outer one (text, a paragraph)
// stands where the outer one's text does; after the outer quote the page's margin is back.
TEST_F(BodyTest, QuotesInQuotesStandFurtherIn) {
  const struct {
    const char* Html;
    const char* Expected;
  } cases[] = {
      {"<p>top</p><blockquote>outer<blockquote>inner</blockquote>after</blockquote><p>out</p>",
       "top@1440 outer@2040 inner@2640 after@2040 out@1440"},
      {"<p>top</p><blockquote><p>one</p><blockquote><p>two</p><blockquote><p>three</p></blockquote><p>back</p>"
       "</blockquote><p>again</p></blockquote><p>out</p>",
       "top@1440 one@2040 two@2640 three@3240 back@2640 again@2040 out@1440"},
      {"<table><tr><td><blockquote>a<blockquote>b</blockquote>c</blockquote></td></tr></table>",
       "a@2040 b@2640 c@2040"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Html);
    Import(std::string("<body>") + c.Html + "</body>");
    EXPECT_EQ(TextsAtMargins(import_->PendingHead), c.Expected);
  }
}

// The left border of a quote, as web mail writes one, stands what it holds further in, as its margin
// and padding do: a paragraph whose own border record draws the border and the padding stands at the
// margins, borders and paddings around it plus its own margin (a browser draws the border there and
// the text past it); a border of style none draws nothing and moves nothing. In twips, 15 a pixel, to
// the twip: what follows the inner quote stands where the outer one's text does.
TEST_F(BodyTest, LeftBordersOfQuotesAddToTheIndentation) {
  const std::string framed = "<blockquote style=\"border-left:2px solid #ccc;padding-left:8px;margin-left:4px\">";
  const struct {
    std::string Html;
    const char* Expected;
  } cases[] = {
      // The outer quote's box at 4 pixels, the inner one's at 4 + 2 + 8 + 4 = 18.
      {"<p>top</p>" + framed + "outer" + framed + "inner</blockquote>after</blockquote><p>out</p>",
       "top@1440 outer@1500 inner@1710 after@1500 out@1440"},
      // Blocks inside a framed quote stand where the quote's frame does (their paragraph draws it).
      {"<p>top</p>" + framed + "<div>one</div>" + framed + "<div>two</div></blockquote></blockquote>",
       "top@1440 one@1500 two@1710"},
      // No border: the margin and the padding alone stand the text in, 12 pixels.
      {"<p>top</p><blockquote style=\"border-left:2px none #ccc;padding-left:8px;margin-left:4px\">plain</blockquote>",
       "top@1440 plain@1620"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Html);
    Import("<body>" + c.Html + "</body>");
    EXPECT_EQ(TextsAtMargins(import_->PendingHead), c.Expected);
  }
}

// A web-mail reply's quote whose text stands in a block of its own ("<blockquote><div dir=ltr>"):
// the quote's paragraph, with its left border, holds that text, so no empty bordered paragraph stands
// before it. A block with an alignment of its own keeps its own paragraph.
TEST_F(BodyTest, AQuotesFirstBlockWritesIntoTheQuotesParagraph) {
  const struct {
    const char* Block;
    int Paragraphs;  // paragraph records between the quote's border and its text
  } cases[] = {{"<div dir=\"ltr\">", 0}, {"<div>", 0}, {"<p>", 0}, {"<div align=\"center\">", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Block);
    Import(std::string("<body><div dir=\"ltr\">text</div><br><div class=\"gmail_quote\"><div dir=\"ltr\" "
                       "class=\"gmail_attr\">On Mon, Dec 14, 2026 at 9:12 AM Ann wrote:<br></div><blockquote "
                       "class=\"gmail_quote\" style=\"margin:0px 0px 0px 0.8ex;border-left:1px solid "
                       "rgb(204,204,204);padding-left:1ex\">") +
           c.Block + "quoted</" + (c.Block[1] == 'p' ? "p" : "div") + "></blockquote></div></body>");
    const int border = IndexOf(kSigBorderInfo);
    const int quoted = IndexOf(kSigTextRun, "quoted");
    ASSERT_GE(border, 0);
    ASSERT_GT(quoted, border);
    int paragraphs = 0, i = 0;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next, ++i)
      if (n->Signature == kSigParagraph && i > border && i < quoted) ++paragraphs;
    EXPECT_EQ(c.Paragraphs, paragraphs);
  }
}

// A positioned div's content is written inside its layer, between the layer's begin and end; what
// follows the div comes after the layer.
TEST_F(BodyTest, APositionedDivsContentStandsInItsLayer) {
  Import("<body><p>Before</p><div style=\"position:absolute;left:10px;top:20px;width:100px;height:50px\">"
         "Layer text<p>More</p></div><p>After</p></body>");
  int begin = -1, end = -1, i = 0;
  for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next, ++i) {
    if (n->Length < 6 || plat::GetU16(n->Data + 4) != kSigLayer) continue;  // the bracket's inner signature
    if (n->Signature == kSigBegin && begin < 0) begin = i;
    if (n->Signature == kSigEnd) end = i;
  }
  ASSERT_GE(begin, 0);
  ASSERT_GT(end, begin);
  EXPECT_LT(IndexOf(kSigTextRun, "Before"), begin);
  for (const char* inside : {"Layer text", "More"}) {
    EXPECT_GT(IndexOf(kSigTextRun, inside), begin) << inside;
    EXPECT_LT(IndexOf(kSigTextRun, inside), end) << inside;
  }
  EXPECT_GT(IndexOf(kSigTextRun, "After"), end);
}

// What a browser hides (display: none, inline or by a rule) is not converted.
TEST_F(BodyTest, HiddenTextIsLeftOut) {
  Import("<html><head><style>.preheader{display:none;font-size:1px} td .h{display: none !important}</style>"
         "</head><body><span class=preheader>This is an invoice for your purchase</span>"
         "<div style=\"display:none\">Inline hidden</div><p>Seen</p><table><tr><td><p class=h>Rule hidden</p>"
         "Cell</td></tr></table><p style=\"display:block\">Shown</p></body></html>");
  const std::vector<std::string> runs = RunTexts();
  for (const char* hidden : {"This is an invoice for your purchase", "Inline hidden", "Rule hidden"})
    EXPECT_EQ(std::find(runs.begin(), runs.end(), hidden), runs.end()) << hidden;
  for (const char* shown : {"Seen", "Cell", "Shown"})
    EXPECT_NE(std::find(runs.begin(), runs.end(), shown), runs.end()) << shown;
}

// The name and the word in any case, beside other declarations, from a rule of any list: hidden.
TEST_F(BodyTest, HiddenTextIsLeftOutWhateverTheCase) {
  for (const char* page : {"<div style=\"DISPLAY:NONE\">Hidden</div><p>Seen</p>",
                           "<div style=\"color:red; Display : None\">Hidden</div><p>Seen</p>",
                           "<style>.x{COLOR:red;DISPLAY:none}</style><div class=x>Hidden</div><p>Seen</p>",
                           "<style>p{color:red}</style><div><span style=\"display:none\">Hidden</span></div><p>Seen</p>"}) {
    SCOPED_TRACE(page);
    Import(page);
    const std::vector<std::string> runs = RunTexts();
    EXPECT_EQ(std::find(runs.begin(), runs.end(), "Hidden"), runs.end());
    EXPECT_NE(std::find(runs.begin(), runs.end(), "Seen"), runs.end());
  }
}

TEST_F(BodyTest, OtherFirstTextsMakeOrdinaryBlocks) {
  for (const char* first : {"On Mon, John &lt;", "Hello there, this line is long enough to pass &lt;",
                            "On my way home I met someone who wrote to me &lt;"}) {
    SCOPED_TRACE(first);
    const std::string page = std::string("<body><p>x</p><div class=\"gmail_quote\">") + first +
                             "<a href=\"mailto:a@b.c\">a@b.c</a>&gt;<p>y</p></div></body>";
    Import(page);
    // The third one has a link and a long "On " text: it is a reply; the others are not.
    const bool reply = std::strncmp(first, "On my", 5) == 0;
    EXPECT_EQ(First(kSigSectionBar) != nullptr, reply);
  }
}

TEST_F(BodyTest, AReplyLinePastTheScratchIsCutAtAWholeCharacter) {
  std::string line = "On ";
  // Characters of three bytes in LMBCS as in UTF-8: 4,096 bytes end inside one.
  while (line.size() < 6000) line += "\xE6\x97\xA5\xE6\x9C\xAC ";
  Import("<body><div class=\"gmail_quote\">" + line + "<a href=\"mailto:a@b.c\">a@b.c</a> wrote:<p>q</p></div></body>");
  const std::string title = BarTitle();
  ASSERT_NE(title, "(no bar)");
  // The line in the title (after the second separator) is whole LMBCS characters, at most 4,095 bytes.
  const size_t second = title.find("---", title.find("---") + 3);
  ASSERT_NE(second, std::string::npos);
  const std::string reply = title.substr(second + 3, title.size() - second - 3 - 8);
  EXPECT_LE(reply.size(), 4095u);
  EXPECT_GT(reply.size(), 4000u);
  const std::u32string decoded = plat::LmbcsDecode(reply);
  EXPECT_EQ(decoded.find(U'\uFFFD'), std::u32string::npos);
}

// ---- Exported collapsed sections ---------------------------------------------------------------------------

constexpr const char* kExportedSection =
    "<body><p>x</p><div><table><tr><td><img src=\"cid:_a_collapse\" alt=\"Inactive - section collapsed\"></td>"
    "<td>Ann Sender</td><td>Budget</td><td>May 3</td></tr></table><div>Inside</div></div><p>Out</p></body>";

TEST_F(BodyTest, RecognisesTheExportedSectionAndItsTitleParts) {
  struct Case {
    const char* html;
    const char* element;
    int expected;
    const char* p1;
    const char* p2;
    const char* p3;
  };
  const Case cases[] = {
      {kExportedSection, "div", 1, "Ann Sender", "Budget", "May 3"},
      {kExportedSection, "table", 1, "Ann Sender", "Budget", "May 3"},
      {"<div><table><tr><td><img alt=\"Inactive - section collapsed\"></td><td></td></tr></table></div>", "div", 1,
       "Unknown", "", ""},
      {"<div><table><tr><td><b><img src=\"cid:_a_collapse\"></b></td><td>A</td><td>B</td></tr></table></div>", "div",
       1, "A", "B", ""},
      {"<div><img src=\"cid:_a_collapse\"> Only the subject</div>", "div", 1, "", " Only the subject", ""},
      {"<div><span></span><div><img src=\"cid:_a_collapse\">S</div></div>", "div", 1, "", "S", ""},
      {"<div><table><tr><td><img src=\"cid:other\"></td><td>A</td></tr></table></div>", "div", 0, "", "", ""},
      {"<div><p>no icon</p></div>", "div", 0, "", "", ""},
      // Deeper than the export ever puts it: not looked for.
      {"<div><table><tr><td><b><i><u><s><img src=\"cid:_a_collapse\"></s></u></i></b></td></tr></table></div>",
       "div", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Parse(c.html);
    char p1[64] = {}, p2[100] = {}, p3[64] = {};
    EXPECT_EQ(IsCollapsedSectionMarkup(import_.get(), Find(c.element), p1, p2, p3), c.expected);
    EXPECT_EQ(IsCollapsedSectionMarkup(import_.get(), Find(c.element), nullptr, nullptr, nullptr), c.expected);
    if (c.expected == 0) continue;
    EXPECT_STREQ(p1, c.p1);
    EXPECT_STREQ(p2, c.p2);
    EXPECT_STREQ(p3, c.p3);
  }
}

TEST_F(BodyTest, TheExportedSectionIsRebuiltWithItsTitle) {
  Import(kExportedSection);
  EXPECT_EQ(BarTitle(), "Ann Sender---May 3---Budget");
  EXPECT_TRUE(BarIsPostReply());
  const int end = IndexOf(kSigV4HotspotEnd);
  ASSERT_GE(end, 0);
  EXPECT_GT(IndexOf(kSigTextRun, "Inside"), IndexOf(kSigSectionBar));
  EXPECT_LT(IndexOf(kSigTextRun, "Inside"), end);
  EXPECT_GT(IndexOf(kSigTextRun, "Out"), end);

  Import("<body><p>x</p><div><img src=\"cid:_a_collapse\">Subject alone</div><p>Out</p></body>");
  EXPECT_EQ(BarTitle(), "Subject alone");
  EXPECT_FALSE(BarIsPostReply());
}

TEST_F(BodyTest, TheTitlePartOfAnExportedSectionIsNotWrittenAgain) {
  Import("<body><p>x</p><div><span></span><div><img src=\"cid:_a_collapse\">Subj</div><p>Body text</p></div></body>");
  EXPECT_EQ(BarTitle(), "Subj");
  EXPECT_FALSE(BarIsPostReply());
  EXPECT_EQ(IndexOf(kSigTextRun, "Subj"), -1);
  const int end = IndexOf(kSigV4HotspotEnd);
  ASSERT_GE(end, 0);
  EXPECT_GT(IndexOf(kSigTextRun, "Body text"), IndexOf(kSigSectionBar));
  EXPECT_LT(IndexOf(kSigTextRun, "Body text"), end);
}

}  // namespace
