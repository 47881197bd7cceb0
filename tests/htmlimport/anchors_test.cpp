// Links in the HTML import: each form of href (in-page reference, path into a database, replica
// address in the generator's "/__...NSF" form and as "notes://", absolute, relative and mail
// addresses) becomes the Notes link or URL hotspot it names, with exactly one hotspot end and the
// element's text written once; named anchors keep their text; a URL link's style follows its CSS; a
// target gets its record; addresses that only look like replica addresses, and URLs too long for a
// record, lose nothing.
//
// Each page is parsed and walked into the pending list of an import whose item belongs to a saved
// note, so that in-page links point at that note.
#include <gtest/gtest.h>

#include <string>

#include "htmlimport/link_fixture.h"

namespace {

using linktest::Rec;
using linktest::ReplicaHex;
using linktest::UnidHex;

constexpr const char* kView = "85255E010A3B5C0185255E0200A1B2C3";
constexpr const char* kDoc = "85255E011C2D3E4F85255E0300D4E5F6";
constexpr const char* kReplica = "85255E01001F0E4B";
constexpr const char* kZero = "00000000000000000000000000000000";

class AnchorTest : public linktest::LinkTest {
 protected:
  // The note link and the texts of the first exported link record.
  struct Link {
    bool Found = false;
    std::string Replica, View, Note, Comment, Server, Anchor;
  };
  Link FirstLink() const {
    Link link;
    for (const Rec& r : Records()) {
      if (r.Signature != kSigLinkExport2 || r.Bytes.size() < kLinkExportTextsAt) continue;
      link.Found = true;
      link.Replica = ReplicaHex(r.Bytes.data() + kLinkExportNoteLinkAt);
      link.View = UnidHex(r.Bytes.data() + kLinkExportNoteLinkAt + 8);
      link.Note = UnidHex(r.Bytes.data() + kLinkExportNoteLinkAt + 24);
      std::string texts(r.Bytes.begin() + kLinkExportTextsAt, r.Bytes.end());
      std::string* parts[3] = {&link.Comment, &link.Server, &link.Anchor};
      size_t at = 0;
      for (std::string* part : parts) {
        if (at >= texts.size()) break;
        const size_t end = texts.find('\0', at);
        *part = texts.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? texts.size() : end + 1;
      }
      break;
    }
    return link;
  }
  std::string Expand(std::string text) const {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{R}", replica_}, {"{N}", noteUnid_}}) {
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
    }
    return text;
  }
};

// ---- Each form of href ------------------------------------------------------------------------------------

TEST_F(AnchorTest, EachHrefFormBecomesItsLink) {
  const std::string view = kView;
  const std::string doc = kDoc;
  std::string lowerView = view;
  for (char& c : lowerView) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string html;
    bool notesLink;          // an exported link record; else a URL hotspot
    std::string replica, view, note, anchor;
    std::string url;         // for URL hotspots: the address the records hold
    int hotspotEnds;         // 0xAE end records
    std::string text;        // all text written
    std::string linkedText;  // the text inside the hotspot
  };
  const Case cases[] = {
      {"<a href=\"#sec%20two\">Go there</a>", true, "{R}", kZero, "{N}", "sec two", "", 1, "Go there", "Go there"},
      {"<a href=\"/__" + std::string(kReplica) + ".NSF/" + lowerView + "/" + doc +
           "?OpenDocument\"><img src=\"/icons/doclink.gif\" border=\"0\"></a>",
       true, kReplica, view, doc, "", "", 0, "", ""},
      {"<a href=\"/__" + std::string(kReplica) + ".nsf/" + view + "/" + doc + "?OpenDocument\">The doc</a>", true,
       kReplica, view, doc, "", "", 1, "The doc", "The doc"},
      {"<a href=\"/CN=Mail1/O=Org/__" + std::string(kReplica) + ".NSF/" + view + "/" + doc +
           "?OpenDocument\">Q3 report</a>",
       true, kReplica, view, doc, "", "", 1, "Q3 report", "Q3 report"},
      {"<a href=\"/CN=Mail1/O=Org/__" + std::string(kReplica) + ".NSF/" + view + "?OpenView\">A view</a>", true,
       kReplica, view, kZero, "", "", 1, "A view", "A view"},
      {"<a href=\"/CN=Mail1/__" + std::string(kReplica) + ".NSF?OpenDatabase\">A database</a>", true, kReplica, kZero,
       kZero, "", "", 1, "A database", "A database"},
      {"<a href=\"notes://Mail1/" + std::string(kReplica) + "/" + view + "?OpenView\">Link</a>", true, kReplica, view,
       kZero, "", "", 0, "", ""},
      {"<a href=\"notes://Mail1/" + std::string(kReplica) + "/" + view + "/" + doc + "\"><span>link</span></a>", true,
       kReplica, view, doc, "", "", 0, "", ""},
      {"<a href=\"https://example.com/a?b=1\">site</a>", false, "", "", "", "", "https://example.com/a?b=1", 1, "site",
       "site"},
      {"<a href=\"page.html\">page</a>", false, "", "", "", "", "/base/page.html", 1, "page", "page"},
      {"<a href=\"mailto:someone@example.com\">mail me</a>", false, "", "", "", "", "mailto:someone@example.com", 1,
       "mail me", "mail me"},
      // "#" alone is the page's own top: it stays that address, no link into the database.
      {"<a href=\"#\">top</a>", false, "", "", "", "", "#", 1, "top", "top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import("<html><body>" + c.html + "</body></html>");
    const Link link = FirstLink();
    EXPECT_EQ(link.Found, c.notesLink);
    if (c.notesLink) {
      EXPECT_EQ(link.Replica, Expand(c.replica));
      EXPECT_EQ(link.View, c.view);
      EXPECT_EQ(link.Note, Expand(c.note));
      EXPECT_EQ(link.Anchor, c.anchor);
    } else {
      bool holds = false;
      for (const Rec& r : Records()) holds = holds || (r.Signature == kSigResource && r.Holds(c.url));
      EXPECT_TRUE(holds) << c.url;
    }
    EXPECT_EQ(Count(kSigV4HotspotEnd), c.hotspotEnds);
    EXPECT_EQ(AllText(), c.text);
    EXPECT_EQ(HotspotText(), c.linkedText);
    // The free-standing link's icon came with the link: the img wrote nothing.
    EXPECT_EQ(Count(kSigGraphic), 0);
    EXPECT_EQ(import_->HotspotOpen, 0u);
    EXPECT_EQ(import_->LinkTextTaken, 0u);
  }
}

// A file import's base is the page's folder on the converting machine: it finds pictures and style
// sheets, but a link keeps the address its author wrote.
TEST_F(AnchorTest, AFileImportsLinksKeepTheirAddresses) {
  import_->FileImport = 1;
  for (const char* href : {"page.html", "/x/y.html", "rel/z.html"}) {
    SCOPED_TRACE(href);
    Import(std::string("<html><body><a href=\"") + href + "\">link</a></body></html>");
    bool kept = false, based = false;
    for (const Rec& r : Records()) {
      if (r.Signature != kSigResource) continue;
      kept = kept || r.Holds(href);
      based = based || r.Holds(std::string("/base/") + (href[0] == '/' ? href + 1 : href)) || r.Holds("/base//");
    }
    EXPECT_TRUE(kept);
    EXPECT_FALSE(based);
  }
}

// The server an address names before the database is the link's server hint, which the generator
// writes back in the same place.
TEST_F(AnchorTest, TheServerBeforeTheDatabaseIsKeptAsTheServerHint) {
  const std::pair<std::string, std::string> cases[] = {
      {"/CN=Mail1/O=Org/__" + std::string(kReplica) + ".NSF/" + kView + "/" + kDoc + "?OpenDocument", "CN=Mail1/O=Org"},
      {"//__" + std::string(kReplica) + ".NSF/" + kView + "/" + kDoc + "?OpenDocument", ""},
      {"notes://Mail1/__" + std::string(kReplica) + ".NSF/" + kView + "?OpenView", "Mail1"},
      {"notes://Mail1/" + std::string(kReplica) + "/" + kView + "?OpenView", "Mail1"},
      {"notes:///__" + std::string(kReplica) + ".NSF?OpenDatabase", ""},
  };
  for (const auto& [href, server] : cases) {
    SCOPED_TRACE(href);
    Import("<html><body><a href=\"" + href + "\"><img src=\"i.gif\"></a></body></html>");
    const Link link = FirstLink();
    ASSERT_TRUE(link.Found);
    EXPECT_EQ(link.Server, server);
    EXPECT_EQ(link.Replica, kReplica);
  }
}

TEST_F(AnchorTest, AnInPageLinkWritesItsTextOnceAndKeepsEveryPart) {
  walk_->chunk->CallKind = 7;
  Import("<html><body><a href=\"#top\">back <b>to</b> top</a> after</body></html>");
  const Link link = FirstLink();
  ASSERT_TRUE(link.Found);
  EXPECT_EQ(link.Comment, "back to top");
  EXPECT_EQ(link.Server, "");
  EXPECT_EQ(link.Anchor, "top");
  EXPECT_EQ(AllText(), "back to top after");
  EXPECT_EQ(HotspotText(), "back to top");
  // A comment inside the link is no part of its text.
  Import("<html><body><a href=\"#top\">up<!-- hidden -->wards</a></body></html>");
  EXPECT_EQ(FirstLink().Comment, "upwards");
  EXPECT_EQ(AllText(), "upwards");
  // The chunk's link texts were emptied again.
  for (int slot = 1; slot <= 6; ++slot) EXPECT_EQ(walk_->chunk->GetEventRetString(slot), nullptr);
  EXPECT_EQ(walk_->chunk->CallKind, 7u);
}

TEST_F(AnchorTest, ADocumentPathWithoutAViewUsesTheDefaultView) {
  // The database answers note 0x8008 with its default view.
  plat::NoteHandle view = 0;
  ASSERT_EQ(plat::kOK, plat::NoteCreate(db_->Handle(), &view));
  ASSERT_EQ(plat::kOK, plat::NoteSetClass(view, plat::kNoteClassView | plat::kNoteClassDefault));
  ASSERT_EQ(plat::kOK, plat::NoteUpdate(view, 0));
  plat::OriginatorId oid{};
  ASSERT_EQ(plat::kOK, plat::NoteGetOriginatorId(view, &oid));
  plat::NoteClose(view);
  const std::string viewUnid = UnidHex(reinterpret_cast<const uint8_t*>(&oid));

  std::string lower = kDoc;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Import(std::string("<html><body><a href=\"/__") + kReplica + ".nsf/0/" + lower + "?OpenDocument\">doc</a></body></html>");
  Link link = FirstLink();
  ASSERT_TRUE(link.Found);
  EXPECT_EQ(link.View, viewUnid);
  EXPECT_EQ(link.Note, kDoc);

  Import("<html><body><a href=\"#x\">here</a></body></html>");
  link = FirstLink();
  ASSERT_TRUE(link.Found);
  EXPECT_EQ(link.View, viewUnid);
  EXPECT_EQ(link.Note, noteUnid_);
}

TEST_F(AnchorTest, APathUnderTheBasePathLinksIntoThisDatabase) {
  std::strcpy(import_->BasePathname, "mail/db.nsf");
  struct Case {
    std::string href;
    std::string view, note;
  };
  const Case cases[] = {
      {std::string("/mail/db.nsf/") + kView + "/" + kDoc + "?OpenDocument", kView, kDoc},
      {std::string("/Mail/DB.nsf/") + kView + "?OpenView", kView, kZero},
      {"/mail/db.nsf/?OpenDatabase", kZero, kZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    Import("<html><body><a href=\"" + c.href + "\" title=\"The plan\">plan</a></body></html>");
    const Link link = FirstLink();
    ASSERT_TRUE(link.Found);
    EXPECT_EQ(link.Replica, replica_);
    EXPECT_EQ(link.View, c.view);
    EXPECT_EQ(link.Note, c.note);
    EXPECT_EQ(link.Comment, "The plan");
    EXPECT_EQ(HotspotText(), "plan");
    EXPECT_EQ(Count(kSigV4HotspotEnd), 1);
  }
  // Any other server-relative address is a URL behind the base path.
  Import("<html><body><a href=\"/other/page.html\">other</a></body></html>");
  EXPECT_FALSE(FirstLink().Found);
  bool holds = false;
  for (const Rec& r : Records()) holds = holds || (r.Signature == kSigResource && r.Holds("mail/db.nsf/other/page.html"));
  EXPECT_TRUE(holds);
}

TEST_F(AnchorTest, ReplicaAddressesStayURLsWhenDoclinksAreNotResolvedOrNotHexadecimal) {
  const std::string hrefs[] = {
      std::string("/__") + kReplica + ".NSF/" + kView + "?OpenView",
      "/CN=x/__ZZ255E01001F0E4B.NSF/" + std::string(kView) + "?OpenView",
  };
  for (int resolve = 0; resolve <= 1; ++resolve) {
    for (const std::string& href : hrefs) {
      if (resolve == 1 && href == hrefs[0]) continue;
      SCOPED_TRACE(href);
      import_->ResolveDoclinks = static_cast<uint32_t>(resolve);
      Import("<html><body><a href=\"" + href + "\">text</a></body></html>");
      EXPECT_FALSE(FirstLink().Found);
      bool holds = false;
      for (const Rec& r : Records()) holds = holds || (r.Signature == kSigResource && r.Holds(href));
      EXPECT_TRUE(holds);
      EXPECT_EQ(HotspotText(), "text");
      EXPECT_EQ(Count(kSigV4HotspotEnd), 1);
    }
  }
}

// ---- Named anchors and targets ------------------------------------------------------------------------------

TEST_F(AnchorTest, NamedAnchorsAreWrittenEmptyAndTheirTextFollows) {
  Import("<html><body><a name=\"top\">Top <b>of</b> page</a></body></html>");
  std::vector<Rec> keep;
  const Rec* anchor = First(kSigAnchor, keep);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->Word(kAnchorNameLengthAt), 3u);
  EXPECT_EQ(anchor->Word(2), 14u);  // 13 bytes rounded up to even
  EXPECT_TRUE(anchor->Holds("top"));
  EXPECT_EQ(AllText(), "Top of page");
  EXPECT_EQ(Count(kSigV4HotspotEnd), 0);
}

// An in-page link may name an element's id as well as a named anchor: that element gets the named
// anchor the link goes to, where it begins; ids no link names get none.
TEST_F(AnchorTest, AnElementWhoseIdAnInPageLinkNamesIsItsAnchor) {
  Import("<html><body><p id=\"top\">Head</p><h2 id=\"unused\">T</h2><table id=\"sec\"><tr><td>c</td></tr></table>"
         "<p><a href=\"#top\">up</a> <a href=\"#sec\">s</a></p></body></html>");
  std::vector<std::string> anchors;
  for (const Rec& r : Records())
    if (r.Signature == kSigAnchor) anchors.emplace_back(r.Bytes.begin() + 10, r.Bytes.begin() + 10 + r.Word(kAnchorNameLengthAt));
  EXPECT_EQ(anchors, std::vector<std::string>{"top"});
  EXPECT_EQ(FirstLink().Anchor, "top");
  EXPECT_EQ(AllText(), "HeadTcup s");
}

TEST_F(AnchorTest, ATargetGetsItsRecordAfterTheLink) {
  Import("<html><body><a href=\"http://x.example/\" target=\"_blank\">x</a></body></html>");
  std::vector<Rec> keep;
  const Rec* target = First(kSigTarget, keep);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->Word(2), 18u);
  EXPECT_EQ(target->Word(kAnchorNameLengthAt), 6u);
  EXPECT_EQ(std::string(target->Bytes.begin() + 12, target->Bytes.begin() + 18), "_blank");
  EXPECT_EQ(target->Bytes.size(), 18u);
}

// ---- The URL link's style ------------------------------------------------------------------------------------

TEST_F(AnchorTest, TheURLLinkStyleFollowsTheElementsCSS) {
  struct Case {
    const char* attributes;
    const char* style;
  };
  const Case cases[] = {
      {"", "Blue +Underline"},
      {" style=\"color: red\"", "red +Underline"},
      {" link=\"green\"", "green +Underline"},
      {" style=\"text-decoration: none\"", "Blue -Underline -Strikethrough"},
      {" style=\"text-decoration: line-through\"", "Blue +Strikethrough"},
      {" style=\"text-decoration: underline overline\"", "Blue +Underline"},
      {" style=\"font-size: 16px\"", "Blue +Underline 12pt"},
      {" style=\"font-size: 15px\"", "Blue +Underline 12pt"},
      {" style=\"font-size: 14pt\"", "Blue +Underline 14pt"},
      {" style=\"font-style: italic; font-weight: bold\"", "Blue +Underline +italic +bold"},
      {" style=\"font-style: normal; font-weight: lighter\"", "Blue +Underline -italic -bold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    FreePendingList(import_.get());
    Parse(std::string("<html><body><a href=\"http://x.example/\"") + c.attributes + ">x</a></body></html>");
    HTMLNode_Info* a = Find("a");
    ASSERT_NE(a, nullptr);
    import_->FontColorText[0] = '\0';
    import_->HotspotOpen = 0;
    EXPECT_EQ(ImportAnchor(walk_.get(), import_.get(), a), kRTOk);
    EXPECT_STREQ(import_->FontColorText, c.style);
    EXPECT_EQ(import_->HotspotOpen, 1u);
    import_->HotspotOpen = 0;
  }
}

// A browser underlines a link from its anchor, in the anchor's colour: a link of the sender's own colour
// (or of the colour around it) says that colour on its anchor, one the sender did not underline says
// that alone, and a link of the reader's link colour says nothing.
TEST_F(AnchorTest, TheAnchorKeepsTheColourItsUnderlineIsDrawnIn) {
  struct Case {
    const char* html;
    const char* attributes;  // the texts of the HTML-attributes records the walk writes
  };
  const Case cases[] = {
      {"<a href=\"http://x.example/\" style=\"color:#cc0000\">x</a>", "style=\"color: #cc0000\""},
      {"<p style=\"color:#cc0000\"><a href=\"http://x.example/\" style=\"color:inherit\">x</a></p>",
       "style=\"color: #cc0000\""},
      {"<font color=\"green\"><a href=\"http://x.example/\" style=\"color:currentcolor\">x</a></font>",
       "style=\"color: green\""},
      {"<a href=\"http://x.example/\" style=\"color:#cc0000;text-decoration:none\">x</a>",
       "style=\"text-decoration: none\""},
      {"<a href=\"http://x.example/\" style=\"color:#fff;background-color:#1a73e8\">x</a>",
       "style=\"color: #fff; background-color: #1a73e8\""},
      {"<a href=\"http://x.example/\"><span style=\"color:#cc0000\">x</span></a>", ""},
      // Nothing around gives a colour: the text's own, black (not the reader's link colour).
      {"<a href=\"http://x.example/\" style=\"color:inherit\">x</a>", "style=\"color: #000000\""},
      {"<a href=\"http://x.example/\" style=\"color:expression(alert(1))\">x</a>", ""},
      {"<a href=\"http://x.example/\" style=\"color:#c00 url(x)\">x</a>", ""},
      {"<a href=\"http://x.example/\" style=\"color:rgb(1,2,3) url(x)\">x</a>", ""},
      // A style sheet's colour too (its rules stay for the pages after it).
      {"<style>a {color: rgb(0, 128, 0)}</style><a href=\"http://x.example/\">x</a>", "style=\"color: rgb(0, 128, 0)\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    ASSERT_EQ(kRTOk, Import(std::string("<html><body>") + c.html + "</body></html>"));
    std::string texts;
    for (const Rec& r : Records()) {
      if (r.Signature != kSigHTMLAttributes || r.Bytes.size() < kHTMLAttributesTextAt) continue;
      texts += std::string(r.Bytes.begin() + kHTMLAttributesTextAt, r.Bytes.end()).c_str();
    }
    EXPECT_EQ(texts, c.attributes);
  }
}

// A link drawn as a button keeps the look that sizes it on its anchor: a box of its own (inline-block,
// block) with its padding, the borders that draw it (often of its background's colour), its line
// height, width and alignment; an inline link keeps its padding and background alone, and a value
// that is no plain length, colour or word is not kept.
TEST_F(AnchorTest, AButtonLinkKeepsTheBoxItIsDrawnIn) {
  struct Case {
    const char* style;
    const char* attributes;  // the texts of the HTML-attributes records the walk writes
  };
  const Case cases[] = {
      {"display:inline-block;padding:10px 22px;text-decoration:none",
       "style=\"text-decoration: none; padding: 10px 22px 10px 22px; display: inline-block\""},
      {"border:solid #348eda;border-width:10px 20px;background-color:#348eda;display:inline-block",
       "style=\"background-color: #348eda; border-top: 10px solid #348eda; border-right: 20px solid #348eda; "
       "border-bottom: 10px solid #348eda; border-left: 20px solid #348eda; display: inline-block\""},
      {"display:inline-block;line-height:44px;width:200px;text-align:center;background-color:#222",
       "style=\"background-color: #222; display: inline-block; line-height: 44px; width: 200px; text-align: center\""},
      {"display:block;padding:12px 24px", "style=\"padding: 12px 24px 12px 24px; display: block\""},
      {"padding:10px;line-height:44px;width:200px", "style=\"padding: 10px 10px 10px 10px\""},
      {"display:inline-block;border-left:3px dashed;width:calc(1px + 2px)",
       "style=\"border-left: 3px dashed; display: inline-block\""},
      {"display:inline-block;border:2px solid rgb(1,2,3);line-height:1;x:y",
       "style=\"border-top: 2px solid rgb(1,2,3); border-right: 2px solid rgb(1,2,3); border-bottom: 2px solid "
       "rgb(1,2,3); border-left: 2px solid rgb(1,2,3); display: inline-block; line-height: 1\""},
      {"display:inline-block;border-top:2px solid 3px", "style=\"border-top: 2px solid; display: inline-block\""},
      {"display:inline-block;border:none", "style=\"display: inline-block\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_EQ(kRTOk, Import(std::string("<html><body><a href=\"http://x.example/\" style=\"") + c.style +
                            "\">x</a></body></html>"));
    std::string texts;
    for (const Rec& r : Records()) {
      if (r.Signature != kSigHTMLAttributes || r.Bytes.size() < kHTMLAttributesTextAt) continue;
      texts += std::string(r.Bytes.begin() + kHTMLAttributesTextAt, r.Bytes.end()).c_str();
    }
    EXPECT_EQ(texts, c.attributes);
  }
}

// ---- Bounds ------------------------------------------------------------------------------------------------------

TEST_F(AnchorTest, AURLTooLongForARecordLosesNoText) {
  // The page goes on, and the host hears which link was left out and why.
  const ImportWarnings warnings;
  const std::string url = "http://x.example/" + std::string(100000, 'a');
  const RTStatus walked = Import("<html><body><a href=\"" + url + "\">kept text</a></body></html>");
  EXPECT_EQ(walked, kRTOk);
  EXPECT_EQ(import_->LastStatus, kRTOk);
  EXPECT_EQ(Count(kSigV4HotspotBegin), 0);
  EXPECT_EQ(Count(kSigV4HotspotEnd), 0);
  EXPECT_EQ(AllText(), "kept text");
  ASSERT_EQ(ImportWarnings::Lines().size(), 1u);
  EXPECT_EQ(ImportWarnings::Lines()[0], "link 'http://x.example/" + std::string(83, 'a') +
                                            "...' (100017 bytes) left out: its address is too long for its "
                                            "record; its text is kept");
  // Just past the 16-bit range: never cut to a short address.
  const std::string wrapped = "http://x.example/" + std::string(65536 + 5 - 17, 'b');
  Import("<html><body><a href=\"" + wrapped + "\">t</a></body></html>");
  for (const Rec& r : Records()) EXPECT_FALSE(r.Signature == kSigResource && r.Bytes.size() < 100);
  EXPECT_EQ(AllText(), "t");
}

TEST_F(AnchorTest, AnAnchorWithoutHrefOrChildrenWritesNoLink) {
  Import("<html><body><a href=\"http://x.example/\"></a><a>plain</a></body></html>");
  EXPECT_EQ(Count(kSigV4HotspotBegin), 0);
  EXPECT_EQ(AllText(), "plain");
}

}  // namespace
