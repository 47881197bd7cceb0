// The image import: the size and alignment an element asks for; each resolution rule by a table of
// pages (link icons, attachment icons and image resources, files beside the page, message parts,
// attachments loaded later, URL images); outside values that try to add keys to a property string;
// pages whose pictures name /etc/passwd, a path out of the page's folder, a link out of it or a web
// address, which are imported without reading those files or the network; image map areas offered
// to the chunk; and the pictures sample imported from its folder.
//
// Each page is parsed and its img element handed to ImportImage (or the page walked), and the records
// of the import's pending list are read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "htmlimport/images_fixture.h"
#include "support/records_fixture.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "mime/mimereader.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/altercontext.h"
#include "store/hooks.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using ImagesTest = ImageImportTest;

// A message part of a GIF's bytes under the content id, as the received message hands it in.
void SetGifPart(MimeImage_Info& part, std::string_view bytes, char* id) {
  part.ImageData = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
  part.ImageSize = static_cast<uint32_t>(bytes.size());
  part.ImageKind = 1;
  part.ContentId = id;
}

// ---- Size, alignment and the attributes -----------------------------------------------------------

TEST_F(ImagesTest, SizesAndAlignmentReachTheURLImage) {
  struct Case {
    const char* html;
    bool allowZero;
    int width;   // the bitmap header's width, as the URL image builder writes it
    int height;
    int floatRecord;  // the float record's side; -1: none
  };
  const Case cases[] = {
      {"<img src='http://e.com/a.gif' width='40' height='30'>", false, 40, 30, -1},
      {"<img src='http://e.com/a.gif' style='width: 64px; height: 2in' width='10'>", false, 64, 192, -1},
      // No size known: none recorded (no made-up 100 by 100), the reader's browser takes the picture's.
      {"<img src='http://e.com/a.gif'>", false, 0, 0, -1},
      {"<img src='http://e.com/a.gif' width='0' height='0'>", false, 0, 0, -1},
      {"<img src='http://e.com/a.gif' width='0' height='0'>", true, 0, 0, -1},
      {"<img src='http://e.com/a.gif' width='auto' height='7'>", false, 0, 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    import_->AllowZeroSize = c.allowZero ? 1 : 0;
    EXPECT_EQ(kRTOk, ImportOne(c.html));
    const PendingRec* bitmap = First(kSigBitmapHeader);
    ASSERT_NE(nullptr, bitmap);
    EXPECT_EQ(c.width, plat::GetU16(bitmap->Bytes.data() + 22));
    EXPECT_EQ(c.height, plat::GetU16(bitmap->Bytes.data() + 24));
    EXPECT_EQ("http://e.com/a.gif", LinkTarget());
  }
}

// A file beside the page that the picture import cannot take fails nothing: the picture stays a
// reference to the address the author wrote, with its alternate text, and the host hears why. What a
// file holds is read from its bytes, whatever its name says.
TEST_F(ImagesTest, AFileThatCannotBeEmbeddedBecomesALinkedPicture) {
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  WriteFile("x.png", std::string("\x89PNG\r\n\x1a\n") + std::string(64, '\0'));
  WriteFile("text.gif", "just a text, not a picture at all\n");
  WriteFile("tiny.jpg", "GIF");
  ASSERT_EQ(0, mkdir((dir_ + "/folder.gif").c_str(), 0700));
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"x.png", "it is a PNG picture, and only GIF and JPEG pictures are embedded"},
      {"text.gif", "the file holds no GIF or JPEG picture"},
      {"tiny.jpg", "the file holds no GIF or JPEG picture"},
      {"folder.gif", "it names a folder, not a picture file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportWarnings warnings;
    EXPECT_EQ(kRTOk, ImportOne(std::string("<img src='") + c.name + "' alt='kept'>"));
    EXPECT_EQ(c.name, LinkTarget());
    EXPECT_EQ("kept", AltText());
    EXPECT_EQ(0u, Count(kSigImageHeader));
    ASSERT_EQ(1u, ImportWarnings::Lines().size());
    EXPECT_EQ(std::string("picture '") + c.name + "' kept as a link to its address: " + c.why,
              ImportWarnings::Lines()[0]);
  }
  // A GIF under a JPEG's name is embedded as the GIF it is, and nothing is said.
  WriteFile("really.jpg", kGif);
  const ImportWarnings warnings;
  EXPECT_EQ(kRTOk, ImportOne("<img src='really.jpg' alt='gif'>"));
  EXPECT_EQ(kGif, ImageData());
  EXPECT_TRUE(ImportWarnings::Lines().empty());
}

// An address no record holds fails nothing either: the alternate text stands where the picture was,
// and the host hears which picture was left out.
TEST_F(ImagesTest, AnAddressTooLongForItsRecordLeavesTheAlternateText) {
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  const std::string huge(1 << 20, 'x');
  struct Case {
    std::string src;
    const char* alt;  // null: none given
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {huge + ".gif", "huge src", "huge src", "its alternate text stands in its place"},
      {"https://example.com/" + huge, "remote", "remote", "its alternate text stands in its place"},
      {"https://example.com/" + huge, nullptr, "", "and it has no alternate text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ImportWarnings warnings;
    const std::string alt = c.alt != nullptr ? std::string(" alt='") + c.alt + "'" : std::string();
    EXPECT_EQ(kRTOk, ImportOne("<img src='" + c.src + "'" + alt + ">"));
    EXPECT_EQ(nullptr, First(kSigStorageLink));
    EXPECT_EQ(0u, Count(kSigImageHeader));
    std::string text;
    for (const PendingRec& r : Records())
      if (r.Signature == kSigTextRun) text += r.Text(8);
    EXPECT_EQ(c.text, text);
    ASSERT_EQ(1u, ImportWarnings::Lines().size());
    const std::string& line = ImportWarnings::Lines()[0];
    EXPECT_EQ(0u, line.find("picture '" + c.src.substr(0, 100) + "...' (" + std::to_string(c.src.size()) +
                            " bytes) left out: its address is too long for its record"))
        << line.substr(0, 300);
    EXPECT_NE(std::string::npos, line.find(c.why)) << line.substr(0, 300);
  }
}

// Every picture keeps its alternate text, a picture by URL too.
TEST_F(ImagesTest, AURLPictureKeepsItsAlternateText) {
  for (const char* html : {"<img src='http://e.com/logo.gif' alt='logo'>", "<img src='logo.gif' alt='logo'>"}) {
    SCOPED_TRACE(html);
    EXPECT_EQ(kRTOk, ImportOne(html));
    EXPECT_EQ("logo", AltText());
    EXPECT_EQ(1u, Count(kSigAltText));
  }
}

TEST_F(ImagesTest, AlignmentComesFromAttributeFloatAndOfficeWrap) {
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  WriteFile("a.gif", kGif);
  struct Case {
    const char* html;
    const char* element;
    int floatSide;  // the float record's side; 0: none
    int vertical;   // the vertical alignment record's value; -1: none
  };
  const Case cases[] = {
      {"<img src='a.gif' align='left'>", "img", 1, -1},
      {"<img src='a.gif' align='RIGHT'>", "img", 2, -1},
      {"<img src='a.gif' align='absmiddle'>", "img", 0, 1},
      {"<img src='a.gif' align='top'>", "img", 0, 2},
      {"<div style='float: right'><span><img src='a.gif' align='top'></span></div>", "img", 2, -1},
      {"<img src='a.gif' style='float:Left'>", "img", 1, -1},
      {"<img src='a.gif' style='float:none'>", "img", 0, -1},
      {"<v:imagedata src='a.gif'></v:imagedata><w:wrap type='square'></w:wrap>", "v:imagedata", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(kRTOk, ImportOne(c.html, c.element));
    ASSERT_EQ(1u, Count(kSigImageHeader));
    const PendingRec* side = First(kSigFloat);
    EXPECT_EQ(c.floatSide, side != nullptr ? plat::GetU16(side->Bytes.data() + 2) : 0);
    const PendingRec* vertical = First(kSigVerticalAlign);
    EXPECT_EQ(c.vertical, vertical != nullptr ? plat::GetU16(vertical->Bytes.data() + 2) : -1);
  }
}

TEST_F(ImagesTest, FloatOfManyNestedPicturesIsFoundWithoutClimbingAgain) {
  // Ten thousand nested elements, each with a picture: each climb stops where an earlier one ended.
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  WriteFile("a.gif", kGif);
  std::string html = "<div style='float:left'>";
  for (int i = 0; i < 10000; ++i) html += "<span><img src='a.gif'>";
  Parse(html);
  int left = 0;
  for (int i = 0; i < 10000; i += 997) {
    FreePendingList(import_.get());
    ASSERT_EQ(kRTOk, ImportImage(walk_.get(), import_.get(), Find("img", i)));
    const PendingRec* side = First(kSigFloat);
    left += side != nullptr && plat::GetU16(side->Bytes.data() + 2) == 1 ? 1 : 0;
  }
  EXPECT_EQ(11, left);
}

TEST_F(ImagesTest, BorderWidthIsTheNumberARecordHolds) {
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  WriteFile("a.gif", kGif);
  struct Case {
    const char* border;
    int width;
  };
  const Case cases[] = {{"2", 2}, {"3px", 3}, {"99999999999999999999999", 65535}, {"-4", 0}, {" -4", 0}, {"x", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.border);
    EXPECT_EQ(kRTOk, ImportOne(std::string("<img src='a.gif' border='") + c.border + "'>"));
    const PendingRec* border = First(kSigBorderInfo);
    ASSERT_NE(nullptr, border);
    EXPECT_EQ(c.width, plat::GetU16(border->Bytes.data() + 10));
  }
}

TEST_F(ImagesTest, OddAddressesGiveAStatusAndNoHalfPicture) {
  struct Case {
    std::string src;
    RTStatus status;
    size_t records;
  };
  const Case cases[] = {
      // Each a URL picture, which keeps its alternate text (in a record of its own: it holds '=').
      {"", kRTOk, 7},
      // An address no record holds: its alternate text, as a text run, stands in its place.
      {std::string(70000, 'a'), kRTOk, 1},
      {"$File", kRTOk, 7},
      {"/0/$File/x.gif", kRTOk, 7},
      {"cid:", kRTOk, 7},
      {"?OpenElement&FieldElemFormat", kRTOk, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src.substr(0, 40));
    EXPECT_EQ(c.status, ImportOne("<img src='" + c.src + "' alt='x=y'>"));
    EXPECT_EQ(c.records, Records().size());
  }
}

TEST_F(ImagesTest, BlankAltTextStandsInForAMissingOne) {
  SetText(&import_->BlankAltString, "*");
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  WriteFile("a.gif", kGif);
  EXPECT_EQ(kRTOk, ImportOne("<img src='a.gif'>"));
  EXPECT_EQ("*", AltText());
  EXPECT_EQ(kRTOk, ImportOne("<img src='a.gif' alt='Harbour &amp; pier'>"));
  EXPECT_EQ("Harbour & pier", AltText());
}

// A sender's alt="" says the picture says nothing: it stays empty, unless the caller asked for the
// blank text.
TEST_F(ImagesTest, AnEmptyAltTextStaysEmpty) {
  SetText(&import_->BlankAltString, "*");
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  WriteFile("a.gif", kGif);
  struct Case {
    uint8_t asked;
    const char* html;
    const char* alt;
  };
  const Case cases[] = {
      {0, "<img src='a.gif' alt=''>", "(none)"},
      {0, "<img src='a.gif' alt>", "(none)"},
      {0, "<img src='a.gif'>", "*"},
      {1, "<img src='a.gif' alt=''>", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    import_->BlankAltAsked = c.asked;
    EXPECT_EQ(kRTOk, ImportOne(c.html));
    EXPECT_EQ(c.alt, AltText());
  }
}

// ---- The rules by which an address is resolved ----------------------------------------------------

TEST_F(ImagesTest, EachRuleWritesItsOwnKindOfPicture) {
  db_->AddDesignNote("icons/fileatt.gif", plat::kNoteClassForm, "i");
  db_->AddDesignNote("icons/fileattsm.gif", plat::kNoteClassForm, "i");
  db_->AddDesignNote("images/logo.gif", plat::kNoteClassForm, "i");
  db_->AddDesignNote("banner.gif", plat::kNoteClassForm, "i");
  db_->AddDesignNote("pic.gif", plat::kNoteClassForm, "i");
  struct Case {
    const char* name;
    const char* html;
    bool inLink;
    bool resolveLocal;
    bool captioned;
    const char* base;
    const char* resource;  // the resource a graphic names; null: none
    const char* url;       // the storage link's text; null: none
    bool nothing;          // no record at all
  };
  const Case cases[] = {
      {"no source", "<img alt='x'>", false, false, false, "", nullptr, nullptr, true},
      {"tab strip", "<img src='cid:_a_tabletab'>", false, false, false, "", nullptr, nullptr, true},
      {"1 link icon", "<a href='x'><img src='/icons/doclink.gif'></a>", true, false, false, "", nullptr, nullptr, true},
      {"1 outside a link", "<img src='/icons/doclink.gif'>", false, false, false, "", nullptr, "/icons/doclink.gif",
       false},
      {"2 attachment icon", "<a href='x'><img src='/icons/fileatt.gif'></a>", true, true, false, "",
       "icons/fileatt.gif", nullptr, false},
      {"3 small icon", "<a href='x'><img src='/db/icons/vwicn005.gif'></a>", true, true, false, "",
       "icons/fileattsm.gif", nullptr, false},
      {"3 captioned", "<a href='x'><img src='/icons/fileattsm.gif'></a>", true, true, true, "", nullptr, nullptr,
       true},
      {"4 after the prefix's slash", "<img src='/db.nsf/images/logo.gif'>", false, true, false, "", "images/logo.gif",
       nullptr, false},
      {"4 after the prefix", "<img src='/images/banner.gif'>", false, true, false, "", "banner.gif", nullptr, false},
      {"4 without resolving", "<img src='/images/banner.gif'>", false, false, false, "", nullptr,
       "/images/banner.gif", false},
      {"5 image resource", "<img src='/db.nsf/pic.gif?OpenImageResource'>", false, true, false, "db.nsf", "pic.gif",
       nullptr, false},
      // The parser writes a backslash of an address as a slash.
      {"6 drive path", "<img src='c:\\web\\a.gif'>", false, false, false, "", nullptr, "c:/web/a.gif", false},
      {"6 drive base", "<img src='a.gif'>", false, false, false, "c:/web/", nullptr, "a.gif", false},
      {"7 no parts", "<img src='cid:abc'>", false, false, false, "", nullptr, "cid:abc", false},
      {"8 attachment of the page", "<img src='/db.nsf/Page/$File/my%20pic.gif?OpenElement'>", false, false, false, "",
       nullptr, "my%20pic.gif?OpenElement", false},
      {"12 web address", "<img src='http://example.com/a.gif'>", false, false, false, "", nullptr,
       "http://example.com/a.gif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    import_->HotspotOpen = c.inLink ? 1 : 0;
    import_->ResolveLocalResources = c.resolveLocal ? 1 : 0;
    import_->CaptionedIcon = c.captioned ? 1 : 0;
    SetBase(c.base);
    EXPECT_EQ(kRTOk, ImportOne(c.html));
    if (c.nothing) {
      EXPECT_TRUE(Records().empty());
      continue;
    }
    const PendingRec* resource = First(kSigResource);
    if (c.resource != nullptr) {
      ASSERT_NE(nullptr, resource);
      EXPECT_TRUE(AnyRecordHolds(c.resource));
      EXPECT_EQ(nullptr, First(kSigStorageLink));
    } else {
      EXPECT_EQ(nullptr, resource);
    }
    if (c.url != nullptr) {
      EXPECT_EQ(c.url, LinkTarget());
      const PendingRec* link = First(kSigStorageLink);
      ASSERT_NE(nullptr, link);
      EXPECT_EQ(1, plat::GetU16(link->Bytes.data() + 6));  // deferred
    }
    EXPECT_EQ(0u, Count(kSigImageSegment));
  }
}

TEST_F(ImagesTest, MessagePartsAreEmbeddedWithTheirOwnRecords) {
  MimeImage_Info second;
  char secondId[] = "flags@harbour";
  SetGifPart(second, kGif, secondId);
  MimeImage_Info first;
  char firstId[] = "other@harbour";
  first.ContentId = firstId;
  first.NextImage = &second;
  walk_->ImportImageParts = &first;

  EXPECT_EQ(kRTOk, ImportOne("<img src='cid:FLAGS@harbour'>"));
  EXPECT_EQ((std::vector<uint16_t>{kSigGraphic, kSigImageHeader, kSigImageSegment}), Signatures());
  EXPECT_EQ(kGif, ImageData());

  EXPECT_EQ(kRTOk, ImportOne("<img src='cid:flags@harbour' alt='Flags' align='bottom' hspace=\"4'\" vspace='2'>"));
  // vspace is an outer margin of the image's border set.
  EXPECT_EQ((std::vector<uint16_t>{kSigBegin, kSigGraphic, kSigImageHeader, kSigImageSegment, kSigBorderInfo,
                                   kSigAltText, kSigVerticalAlign, kSigHTMLAttributes, kSigEnd}),
            Signatures());
  EXPECT_EQ("Flags", AltText());
  EXPECT_EQ(5, plat::GetU16(First(kSigVerticalAlign)->Bytes.data() + 2));
  EXPECT_TRUE(AnyRecordHolds("hspace='4&#39;' vspace='2'"));

  // A content id no part carries writes no picture: its alternate text stands as text in its place.
  EXPECT_EQ(kRTOk, ImportOne("<img src='cid:missing@harbour' alt='x'>"));
  ASSERT_EQ((std::vector<uint16_t>{kSigTextRun}), Signatures());
  EXPECT_EQ("x", Records()[0].Text(8));
  EXPECT_EQ(kRTOk, ImportOne("<img src='cid:missing@harbour'>"));
  EXPECT_TRUE(Records().empty());
  walk_->ImportImageParts = nullptr;
}

// A received message's picture with an empty alternate text that no part carries (or whose bytes make
// no picture) is left out, but a browser draws it as an empty box that keeps the blanks on either side
// of it apart: the blank after it is kept as a non-breaking one, and the reader sees two. Where only
// one blank stands, or the picture is kept, the text is as the sender wrote it.
TEST_F(ImagesTest, TheBlanksAroundAnEmptyPictureLeftOutStayTwo) {
  MimeImage_Info kept;
  char keptId[] = "kept@harbour";
  SetGifPart(kept, kGif, keptId);
  MimeImage_Info broken;
  char brokenId[] = "broken@harbour";
  SetGifPart(broken, "GIF89a", brokenId);  // too short to hold a picture
  kept.NextImage = &broken;
  walk_->ImportImageParts = &kept;
  const std::string nb(1, '\xFF');
  struct Case {
    const char* html;
    std::string text;
  };
  const Case cases[] = {
      {"a <img src='cid:missing@harbour' alt=''> b", "a " + nb + "b"},
      {"a <img src='cid:broken@harbour' alt=''> b", "a " + nb + "b"},
      {"<b>a </b><img src='cid:missing@harbour' alt=''> b", "a " + nb + "b"},
      {"<span style='color:#ff0000'>a </span><img src='cid:missing@harbour' alt=''> b", "a " + nb + "b"},
      {"a <img src='cid:missing@harbour' alt=''>b", "a b"},
      {"a<img src='cid:missing@harbour' alt=''> b", "a b"},
      {"a <img src='cid:kept@harbour' alt=''> b", "a  b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    FreePendingList(import_.get());
    ReleaseImageCache(import_.get());
    Parse(c.html);
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
    std::string text;
    for (const PendingRec& r : Records())
      if (r.Signature == kSigTextRun) text += r.Text(8);
    EXPECT_EQ(c.text, text);
  }
  walk_->ImportImageParts = nullptr;
}

// A received message's picture that no part carries, or whose part's bytes make no picture, is left
// out; a browser draws its alternate text in its place, so the words stay there as text of the line,
// in the look of the text around (bold in a b), blanks and control characters folded as a browser
// folds them. No picture record is written for it; one without an alternate text of the page's (the
// caller's blank one is no word of the sender's) or with an empty one leaves no words.
TEST_F(ImagesTest, TheAlternateTextOfAPictureLeftOutStaysAsText) {
  MimeImage_Info broken;
  char brokenId[] = "broken@harbour";
  SetGifPart(broken, "GIF89a", brokenId);  // too short to hold a picture
  walk_->ImportImageParts = &broken;
  const std::string nb(1, '\xFF');
  struct Case {
    const char* html;
    bool blankAlt;     // the caller asks for "*" where the page gives none
    std::string text;  // the runs' text
    std::string bold;  // the text of the bold runs
  };
  const Case cases[] = {
      {"before <img src='cid:missing@harbour' alt='Company Logo'> after", false, "before Company Logo after", ""},
      {"before <img src='cid:broken@harbour' alt='Company Logo'> after", false, "before Company Logo after", ""},
      {"a <img src='cid:missing@harbour' alt=' Two\n\twords\x01 '> b", false, "a Two words b", ""},
      {"<b>a <img src='cid:missing@harbour' alt='Bold'></b> c", false, "a Bold c", "a Bold"},
      {"a <img src='cid:missing@harbour' alt='&lt;b&gt;&amp;&quot;'> b", false, "a <b>&\" b", ""},
      {"a <img src='cid:missing@harbour' alt='x' width='200' height='50'> b", false, "a x b", ""},
      {"a <img src='cid:missing@harbour'> b", false, "a  b", ""},
      {"a <img src='cid:missing@harbour'> b", true, "a  b", ""},
      {"a <img src='cid:missing@harbour' alt=' '> b", false, "a  b", ""},
      // An office picture's words are its fallback img's, which a browser draws instead.
      {"a <v:imagedata src='cid:missing@harbour' alt='Office'></v:imagedata> b", false, "a  b", ""},
      {"a <img src='cid:missing@harbour' alt=''> b", false, "a " + nb + "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    FreePendingList(import_.get());
    ReleaseImageCache(import_.get());
    SetText(&import_->BlankAltString, c.blankAlt ? "*" : "");
    Parse(c.html);
    EXPECT_EQ(kRTOk, WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1));
    std::string text, bold;
    for (const PendingRec& r : Records()) {
      if (r.Signature != kSigTextRun) continue;
      text += r.Text(8);
      if ((r.Bytes[kTextRunFontIDAt + kFontIDAttributes] & kAttrBold) != 0) bold += r.Text(8);
    }
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.bold, bold);
    EXPECT_EQ(0u, Count(kSigGraphic));
    EXPECT_EQ(0u, Count(kSigAltText));
  }
  SetText(&import_->BlankAltString, "");
  // A stranger's alternate text of any length is cut as every one is, at a whole character, and
  // written in runs the records hold.
  const ImportWarnings warnings;
  FreePendingList(import_.get());
  ReleaseImageCache(import_.get());
  Parse("<p>a <img src='cid:missing@harbour' alt='" + std::string(70000, 'w') + "'> b</p>");
  EXPECT_EQ(kRTOk, WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1));
  size_t words = 0;
  for (const PendingRec& r : Records()) {
    if (r.Signature != kSigTextRun) continue;
    EXPECT_LE(r.Bytes.size(), kTextRunFixedSize + kTextBufferSize);
    const std::string run = r.Text(8);
    words += static_cast<size_t>(std::count(run.begin(), run.end(), 'w'));
  }
  EXPECT_EQ(kMaxKeptNameBytes, words);
  EXPECT_EQ(1u, ImportWarnings::Lines().size());
  walk_->ImportImageParts = nullptr;
}

// ---- Outside values never add keys ---------------------------------------------------------------

TEST_F(ImagesTest, OutsideValuesCannotAddKeysToTheURLImage) {
  struct Case {
    const char* html;
    const char* alt;  // the alternate text record's text
  };
  const Case cases[] = {
      {"<img src='/x/$File/p.gif?OpenElement' alt=\"a ImageWidth='999' Caption='owned'\">",
       "a ImageWidth='999' Caption='owned'"},
      {"<img src='/x/$File/p.gif?OpenElement' alt='a |b| \"c\" it&#39;s'>", "a |b| \"c\" it's"},
      {"<img src='/x/$File/p.gif?OpenElement' alt='plain words'>", "plain words"},
      {"<img src='/x/$File/p.gif?OpenElement' alt='x' hspace=\"1 ImageWidth='999'\" vspace='2 Caption=owned' "
       "border=\"0' Caption='owned\">",
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(kRTOk, ImportOne(c.html));
    EXPECT_EQ(c.alt, AltText());
    EXPECT_EQ(1u, Count(kSigAltText));
    EXPECT_EQ(0u, Count(kSigCaption));
    const PendingRec* bitmap = First(kSigBitmapHeader);
    ASSERT_NE(nullptr, bitmap);
    EXPECT_EQ(0, plat::GetU16(bitmap->Bytes.data() + 22));
    EXPECT_EQ("p.gif?OpenElement", LinkTarget());
    // The alternate text stands inside the picture's wrapper.
    const std::vector<uint16_t> signatures = Signatures();
    ASSERT_FALSE(signatures.empty());
    EXPECT_EQ(kSigEnd, signatures.back());
  }
}

// ---- Files: only beside the page, never outside it -----------------------------------------------

TEST_F(ImagesTest, AFileImportReadsOnlyFilesBesideThePage) {
  std::system(("mkdir -p '" + dir_ + "/page/pics'").c_str());
  WriteFile("page/pics/a.gif", kGif);
  WriteFile("outside.gif", kGif);
  ASSERT_EQ(0, symlink("/etc/passwd", (dir_ + "/page/link.gif").c_str()));
  ASSERT_EQ(0, symlink((dir_ + "/outside.gif").c_str(), (dir_ + "/page/away.gif").c_str()));
  import_->FileImport = 1;
  SetBase(dir_ + "/page/");
  struct Case {
    const char* src;
    bool embedded;
    const char* url;  // the deferred URL image's address when not embedded
  };
  const Case cases[] = {
      {"pics/a.gif", true, nullptr},
      {"pics\\a.gif", true, nullptr},
      {"./pics/a.gif", true, nullptr},
      {"/etc/passwd", false, "/etc/passwd"},
      {"../../etc/passwd", false, "../../etc/passwd"},
      {"../outside.gif", false, "../outside.gif"},
      {"pics/../pics/a.gif", false, "pics/../pics/a.gif"},
      {"..\\outside.gif", false, "../outside.gif"},
      {"link.gif", false, "link.gif"},
      {"away.gif", false, "away.gif"},
      {"missing.gif", false, "missing.gif"},
      {"\\etc\\passwd", false, "/etc/passwd"},
      {"c:/etc/passwd", false, "c:/etc/passwd"},
      {"file:///etc/passwd", false, "file:///etc/passwd"},
      {"http://example.com/a.gif", false, "http://example.com/a.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(kRTOk, ImportOne(std::string("<img src='") + c.src + "' alt='pic'>"));
    EXPECT_FALSE(AnyRecordHolds("root:"));
    if (c.embedded) {
      EXPECT_EQ(kGif, ImageData());
      EXPECT_EQ(nullptr, First(kSigStorageLink));
    } else {
      EXPECT_EQ(0u, Count(kSigImageSegment));
      EXPECT_EQ(c.url, LinkTarget());
    }
  }
}

TEST_F(ImagesTest, TextImportsReadNoFile) {
  WriteFile("a.gif", kGif);
  import_->FileImport = 0;
  for (const std::string& base : {dir_ + "/", std::string("c:/web/"), std::string()}) {
    SCOPED_TRACE(base);
    SetBase(base);
    EXPECT_EQ(kRTOk, ImportOne("<img src='a.gif'>"));
    EXPECT_EQ(0u, Count(kSigImageSegment));
    EXPECT_EQ("a.gif", LinkTarget());
    EXPECT_EQ(kRTOk, ImportOne("<img src='" + dir_ + "/a.gif'>"));
    EXPECT_EQ(0u, Count(kSigImageSegment));
  }
}

TEST_F(ImagesTest, APageNamingSystemFilesImportsWithoutReadingThem) {
  const std::string page =
      "<html><body><img src='/etc/passwd'><img src='../../etc/passwd'>"
      "<img src='http://example.com/logo.gif'></body></html>";
  const std::string path = WriteFile("page.html", page);
  ASSERT_EQ(kRTOk, ParseHTMLFile(path.c_str(), "indent", import_.get()));
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  EXPECT_EQ(0u, Count(kSigImageSegment));
  EXPECT_FALSE(AnyRecordHolds("root:"));
  EXPECT_EQ(3u, Count(kSigStorageLink));
  EXPECT_TRUE(AnyRecordHolds("/etc/passwd"));
  EXPECT_TRUE(AnyRecordHolds("http://example.com/logo.gif"));
  // Each picture's own step succeeds.
  for (int i = 0; i < 3; ++i) {
    FreePendingList(import_.get());
    EXPECT_EQ(kRTOk, ImportImage(walk_.get(), import_.get(), Find("img", i)));
  }

  // The text import refuses such a page, as it refuses every page loading web pictures.
  plat::SettingsRemove("iVornastelNoImageSkip");
  auto other = std::make_unique<AlterContext_Info>();
  other->session = session_.get();
  EXPECT_EQ(kRTRenderingSkipped, ImportHTMLText(page.c_str(), 0, "", other.get(), nullptr, ImportMode::ParseAndConvert));
}

TEST_F(ImagesTest, AFailedEmbedTakesBackWhatItWrote) {
  // A JPEG name on bytes without a frame: the embed fails and leaves no half picture; the picture
  // stays a reference to its address instead of failing the page.
  import_->FileImport = 1;
  SetBase(dir_ + "/");
  WriteFile("bad.jpg", std::string(64, 'x'));
  Parse("<p><img src='http://e.com/a.gif'><img src='bad.jpg' alt='bad'></p>");
  ASSERT_EQ(kRTOk, ImportImage(walk_.get(), import_.get(), Find("img", 0)));
  const size_t before = Records().size();
  EXPECT_EQ(kRTOk, ImportImage(walk_.get(), import_.get(), Find("img", 1)));
  EXPECT_EQ(2 * before + 1, Records().size());  // a second URL picture like the first, with its alt text
  EXPECT_EQ(0u, Count(kSigImageHeader));
  EXPECT_EQ(kSigEnd, Records().back().Signature);
}

TEST_F(ImagesTest, TraceLinesFollowTheLevelReadAtEachImage) {
  import_->ResolveLocalResources = 1;
  SetBase("db.nsf");
  testsupport::LogCapture log;
  plat::SettingsSet("QuorEditDebug", "3");
  EXPECT_EQ(kRTOk, ImportOne("<img src='http://e.com/a.gif'>"));
  EXPECT_EQ((std::vector<std::string>{"CalcBorderSetFromHTML: Step 1", "CalcBorderSetFromHTML: Step 6",
                                      "CalcBorderSetFromHTML: Step 7", "Resolving an image address",
                                      "http://e.com/a.gif", "db.nsf", "Test 3 passed", "Resolved another way"}),
            log.Lines());
  log.Clear();
  plat::SettingsSet("QuorEditDebug", "2");
  EXPECT_EQ(kRTOk, ImportOne("<img src='http://e.com/a.gif'>"));
  EXPECT_TRUE(log.Lines().empty());
  plat::SettingsRemove("QuorEditDebug");
  EngineTraceLevel = 0;
}

// ---- Image resources -----------------------------------------------------------------------------

TEST_F(ImagesTest, ImageResourceSizeComesFromItsPicture) {
  testsupport::Records picture;
  std::vector<uint8_t> header(22, 0);
  plat::PutU16(header.data(), 1);       // GIF
  plat::PutU16(header.data() + 2, 33);  // width
  plat::PutU16(header.data() + 4, 44);  // height
  picture.Graphic().Long(kSigImageHeader, header);
  db_->AddDesignNote("logo.gif", plat::kNoteClassForm, "i",
                     [&](plat::NoteHandle note) { testsupport::AddRichTextInstance(note, "$ImageData", picture); });
  db_->AddDesignNote("form.gif", plat::kNoteClassForm, "");
  uint16_t width = 0, height = 0;
  EXPECT_EQ(1, GetImageResourceSize(session_.get(), db_->Handle(), "logo.gif?OpenImageResource", &width, &height));
  EXPECT_EQ(33, width);
  EXPECT_EQ(44, height);
  width = 7;
  height = 0;
  EXPECT_EQ(1, GetImageResourceSize(session_.get(), db_->Handle(), "LOGO.GIF!x", &width, &height));
  EXPECT_EQ(7, width);
  EXPECT_EQ(44, height);
  EXPECT_EQ(1, GetImageResourceSize(session_.get(), db_->Handle(), "logo.gif", nullptr, nullptr));
  EXPECT_EQ(0, GetImageResourceSize(session_.get(), db_->Handle(), "form.gif", nullptr, nullptr));
  EXPECT_EQ(0, GetImageResourceSize(session_.get(), db_->Handle(), "none.gif", &width, &height));
  EXPECT_EQ(0, GetImageResourceSize(session_.get(), db_->Handle(), "", nullptr, nullptr));
}

// ---- Image maps --------------------------------------------------------------------------------

struct Offer {
  std::string Element, Attribute, Language, Script, Options;
};
std::vector<Offer> gOffers;

RTStatus RecordOffer(TavloRTChunk*, const char* element, const char* attribute, const char* language,
                     const char* script, const char* options) {
  gOffers.push_back({element, attribute, language, script, options != nullptr ? options : ""});
  return kRTOk;
}

TEST_F(ImagesTest, MapAreasAreOfferedToTheChunk) {
  EXPECT_NE(nullptr, LayerHooks.ReplaceHTMLScripting);
  const auto installed = LayerHooks.ReplaceHTMLScripting;
  LayerHooks.ReplaceHTMLScripting = &RecordOffer;
  gOffers.clear();
  SetText(&import_->OptionsText, "UseForOnClick='onmouseover'");
  const std::string html =
      "<img usemap='#m'><map name='m'><area onmouseover='a()' onclick='no()'><area onmouseover='b()'>"
      "<area href='x'></map><map name='other'><area onmouseover='c()'></map>";
  EXPECT_EQ(kRTOk, ImportOne(html));
  EXPECT_TRUE(Records().empty());
  ASSERT_EQ(2u, gOffers.size());
  EXPECT_EQ("area", gOffers[0].Element);
  EXPECT_EQ("onmouseover", gOffers[0].Attribute);
  EXPECT_EQ("Javascript", gOffers[0].Language);
  EXPECT_EQ("a()", gOffers[0].Script);
  EXPECT_EQ("UseForOnClick='onmouseover'", gOffers[0].Options);
  EXPECT_EQ("b()", gOffers[1].Script);
  LayerHooks.ReplaceHTMLScripting = installed;
  // The chunk answers 0: the picture is written as ever.
  EXPECT_EQ(kRTOk, ImportOne("<img src='http://e.com/a.gif' usemap='#m'><map name='m'><area onclick='x()'></map>"));
  EXPECT_EQ("http://e.com/a.gif", LinkTarget());
}

// ---- The pictures sample -------------------------------------------------------------------------

TEST_F(ImagesTest, ThePicturesSampleImportsFromItsFolder) {
  std::string source = __FILE__;
  source = source.substr(0, source.rfind("/tests/"));
  const std::string folder = source + "/samples/html/";
  ASSERT_EQ(kRTOk, ParseHTMLFile((folder + "images.html").c_str(), "indent", import_.get()));
  import_->FileImport = 1;
  SetBase(folder);
  WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  std::vector<uint16_t> types;
  for (const PendingRec& r : Records())
    if (r.Signature == kSigImageHeader) types.push_back(plat::GetU16(r.Bytes.data() + 6));
  EXPECT_EQ((std::vector<uint16_t>{1, 2}), types);
  EXPECT_TRUE(AnyRecordHolds("Flags on the quay & the pier"));
  EXPECT_TRUE(AnyRecordHolds("The market square"));
  EXPECT_EQ("http://www.example.com/images/logo.gif", LinkTarget());
  const std::string gif = testsupport::ReadFileBytes(folder + "images-flags.gif");
  EXPECT_NE(std::string::npos, ImageData().find(gif));
}

}  // namespace

namespace {

// Through the exported classes: a page appended to a note's blank "Body" by its default chunk.
class ImagesAppendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db_ = std::make_unique<testsupport::NotesDb>("htmlimport/append-images.nsf");
    session_ = std::make_unique<LSXLsiSession>();
    ASSERT_EQ(plat::kOK, plat::NoteCreate(db_->Handle(), &note_));
    item_ = new TavloRTItem(session_.get());
    ASSERT_EQ(kRTOk, item_->CreateBackend(note_, "Body", 1));
    chunk_ = item_->DefaultChunk;
    ASSERT_NE(nullptr, chunk_);
    char folder[] = "/tmp/tavlo-append-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override {
    session_.reset();
    plat::NoteClose(note_);
    db_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
    testsupport::ResetPlatform();
  }
  std::string SavedBody() {
    EXPECT_EQ(kRTOk, item_->Save());
    const std::vector<uint8_t> body = testsupport::ItemValue(note_, "Body");
    return std::string(body.begin(), body.end());
  }
  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<testsupport::NotesDb> db_;
  std::unique_ptr<LSXLsiSession> session_;
  plat::NoteHandle note_ = 0;
  TavloRTItem* item_ = nullptr;  // the session's
  TavloRTChunk* chunk_ = nullptr;
  std::string dir_;
};

TEST_F(ImagesAppendTest, AFileImportEmbedsOnlyThePictureBesideThePage) {
  const std::string page = dir_ + "/page.html";
  FILE* f = std::fopen(page.c_str(), "wb");
  const std::string html =
      "<p>Ours <img src='ours.gif'> and <img src='/etc/passwd'><img src='../../etc/passwd'>"
      "<img src='http://example.com/logo.gif'></p>";
  std::fwrite(html.data(), 1, html.size(), f);
  std::fclose(f);
  f = std::fopen((dir_ + "/ours.gif").c_str(), "wb");
  std::fwrite(kGif.data(), 1, kGif.size(), f);
  std::fclose(f);
  EXPECT_EQ(kRTOk, chunk_->AppendHTML("FILE", page.c_str(), ""));
  const std::string body = SavedBody();
  EXPECT_EQ(1u, Occurrences(body, kGif));
  EXPECT_EQ(0u, Occurrences(body, "root:"));
  EXPECT_EQ(2u, Occurrences(body, "/etc/passwd"));
  EXPECT_EQ(1u, Occurrences(body, "http://example.com/logo.gif"));
}

TEST_F(ImagesAppendTest, ThePicturesSampleIsAppended) {
  std::string source = __FILE__;
  source = source.substr(0, source.rfind("/tests/"));
  const std::string folder = source + "/samples/html/";
  EXPECT_EQ(kRTOk, chunk_->AppendHTML("FILE", (folder + "images.html").c_str(), ""));
  const std::string body = SavedBody();
  EXPECT_EQ(1u, Occurrences(body, testsupport::ReadFileBytes(folder + "images-flags.gif")));
  EXPECT_EQ(1u, Occurrences(body, testsupport::ReadFileBytes(folder + "images-squares.jpg")));
  EXPECT_EQ(1u, Occurrences(body, "http://www.example.com/images/logo.gif"));
  EXPECT_EQ(1u, Occurrences(body, "The market square"));
}

}  // namespace
