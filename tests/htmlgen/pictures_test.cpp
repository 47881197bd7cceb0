// The image writer on picture records as the editor writes them: its attributes, the sources each
// "ImageHandling=" gives, the Content-ID a MIME part names, hostile URLs and names, and validity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "htmlgen/markupout.h"
#include "htmlgen/pictures.h"
#include "htmlgen/writers.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "render_fixture.h"
#include "support/capture.h"
#include "store/partimages.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "support/records_fixture.h"

namespace {

using rendertest::Has;
using testsupport::BorderSpec;
using testsupport::HtmlAttributesSpec;
using testsupport::Records;

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
  if (v.size() < at + 2) v.resize(at + 2);
  v[at] = static_cast<uint8_t>(value);
  v[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutText(std::vector<uint8_t>& v, size_t at, std::string_view text) {
  if (v.size() < at + text.size()) v.resize(at + text.size());
  std::memcpy(v.data() + at, text.data(), text.size());
}

// Payloads below start behind the record header: offsets are the record's own minus the header.
std::vector<uint8_t> GraphicPayload(uint16_t width = 0, uint16_t height = 0) {
  std::vector<uint8_t> p(22, 0);
  Put16(p, 0, width);
  Put16(p, 2, height);
  Put16(p, 16, width != 0 || height != 0 ? 1 : 0);
  p[18] = 2;
  p[19] = 0x01;  // pixels
  return p;
}
std::vector<uint8_t> ImageHeaderPayload(uint16_t type, uint16_t width, uint16_t height) {
  std::vector<uint8_t> p(22, 0);
  Put16(p, 0, type);
  Put16(p, 2, width);
  Put16(p, 4, height);
  return p;
}
std::vector<uint8_t> AltPayload(std::string_view text) {
  std::vector<uint8_t> p(8, 0);
  Put16(p, 0, static_cast<uint16_t>(text.size()));
  PutText(p, 8, text);
  return p;
}
std::vector<uint8_t> StorageLinkPayload(uint16_t type, std::string_view text) {
  std::vector<uint8_t> p(20, 0);
  Put16(p, 0, type);
  Put16(p, 6, static_cast<uint16_t>(text.size()));
  PutText(p, 20, text);
  return p;
}
// A reference to an image resource: type 3, class 19, no hints, a zero replica id, then the name
// (with formula set, a compiled formula that gives it).
std::vector<uint8_t> ResourcePayload(std::string_view name, uint32_t replicaLow = 0, bool formula = false) {
  std::vector<uint8_t> p(30, 0);
  p[0] = formula ? 1 : 0;
  Put16(p, 4, 3);
  Put16(p, 6, 19);
  Put16(p, 8, static_cast<uint16_t>(name.size()));
  Put16(p, 22, static_cast<uint16_t>(replicaLow));
  Put16(p, 24, static_cast<uint16_t>(replicaLow >> 16));
  PutText(p, 30, name);
  return p;
}

// A stored GIF picture, 32 by 16, in its BEGIN/END bracket.
Records Gif(Records r = Records()) {
  return r.Begin(0x99).Long(0x99, GraphicPayload()).Long(0x7D, ImageHeaderPayload(1, 32, 16)).End(0x99);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class PicturesTest : public rendertest::RenderFixture {
 protected:
  // Renders, with the item pointing at the loaded note.
  std::string Run(const Records& r, const char* options = nullptr, const char* mode = "HTML") {
    XMLGen_Info* g = Prepare(r, options, mode);
    item->NoteHandle = note_;
    renderStatus = PrXMLStr(g, 0, 0, 0);
    return std::string(ctx->OutputBuffer, ctx->OutputCursor);
  }
  std::string RunMime(const Records& r, const char* options, const char* mode) {
    FreeList();
    if (note_ != 0) plat::NoteClose(note_);
    list_ = LoadBody(db_.get(), r, &note_);
    item->NoteHandle = note_;
    XMLGen_Info* g = SetupMode(options, mode, 1);
    EXPECT_EQ(0, status);
    WalkOver(g, list_);
    renderStatus = PrXMLStr(g, 0, 0, 0);
    return std::string(ctx->OutputBuffer, ctx->OutputCursor);
  }
  std::string Key() {
    plat::OriginatorId oid{};
    EXPECT_EQ(plat::kOK, plat::NoteGetOriginatorId(note_, &oid));
    char text[24];
    std::snprintf(text, sizeof text, "%08X%08X", oid.Note.Innards[1], oid.Note.Innards[0]);
    return text;
  }
};

TEST_F(PicturesTest, AltBorderAndSpacingComeOnceEach) {
  const Records r = Records()
                        .Begin(0x99)
                        .Long(0x99, GraphicPayload())
                        .Long(0x7D, ImageHeaderPayload(1, 32, 16))
                        .Word(0xFFCA, AltPayload("logo"))
                        .Border({.Style = 1, .Top = 1, .Left = 1, .Bottom = 1, .Right = 1, .OuterTop = 5})
                        .End(0x99);
  const std::string html = Run(r);
  EXPECT_TRUE(Has(html, " alt=\"logo\" border=\"1\" vspace=\"5\" style=\"border-style:")) << html;
  EXPECT_FALSE(Has(html, "hspace")) << html;
  EXPECT_EQ(1u, Count(html, "border=")) << html;
  EXPECT_EQ(1u, Count(html, " height=\"16\"")) << html;
  EXPECT_EQ(1u, Count(html, " width=\"32\"")) << html;
  EXPECT_TRUE(Has(html, ".gif\" alt=") || Has(html, "gif\"")) << html;
  const std::string xhtml = Run(r, nullptr, "XHTML");
  EXPECT_TRUE(Has(xhtml, " />")) << xhtml;
  EXPECT_TRUE(Findings(html, false).empty());
  EXPECT_TRUE(Findings(xhtml, true).empty());
}

TEST_F(PicturesTest, TheAuthorsSourceAndSizeStandOnce) {
  const Records r = Records()
                        .Begin(0x99)
                        .Long(0x99, GraphicPayload())
                        .Long(0x7D, ImageHeaderPayload(1, 32, 16))
                        .HtmlAttributes({.Other = "src=x.gif width=20"})
                        .End(0x99);
  const std::string html = Run(r);
  EXPECT_EQ(1u, Count(html, "src=")) << html;
  // A border and the author's own style still make one style attribute.
  const std::string styled = Run(Records().Begin(0x99).Long(0x99, GraphicPayload(10, 10))
                                     .Border({.Style = 1, .Top = 1, .Left = 1, .Bottom = 1, .Right = 1})
                                     .HtmlAttributes({.Style = "color: red"}).End(0x99),
                                 nullptr, "XHTML");
  EXPECT_EQ(1u, Count(styled, "style=")) << styled;
  EXPECT_TRUE(Findings(styled, true).empty()) << styled;
  EXPECT_TRUE(Has(html, " src=\"x.gif\"")) << html;
  EXPECT_EQ(1u, Count(html, "width=")) << html;
  EXPECT_TRUE(Has(html, " width=\"20\"")) << html;
  EXPECT_EQ(1u, Count(html, "height=")) << html;
  EXPECT_TRUE(Findings(html, false).empty());
  const std::string xhtml = Run(r, nullptr, "XHTML");
  EXPECT_TRUE(Findings(xhtml, true).empty()) << xhtml;
}

TEST_F(PicturesTest, SizeAltAndBlankAlt) {
  struct Case {
    const char* name;
    Records records;
    const char* options;
    std::vector<const char*> present;
  };
  const Case cases[] = {
      {"a graphic without a size gets an empty alt",
       Records().Begin(0x99).Long(0x99, GraphicPayload()).Long(0x7D, ImageHeaderPayload(1, 0, 0)).End(0x99), nullptr,
       {" alt=\"\""}},
      {"the graphic's own size in pixels",
       Records().Begin(0x99).Long(0x99, GraphicPayload(40, 30)).Long(0x7D, ImageHeaderPayload(1, 8, 8)).End(0x99),
       nullptr, {" height=\"30\" width=\"40\""}},
      {"alt equal to BlankAltString is written empty",
       Records().Begin(0x99).Long(0x99, GraphicPayload()).Long(0x7D, ImageHeaderPayload(1, 8, 8))
           .Word(0xFFCA, AltPayload("spacer")).End(0x99),
       "BlankAltString=spacer", {" alt=\"\""}},
      {"float left", Records().Begin(0x99).Long(0x99, GraphicPayload()).Long(0x7D, ImageHeaderPayload(1, 8, 8))
                         .Byte(0xE0, {1, 0}).End(0x99),
       nullptr, {" align='left'"}},
  };
  for (const Case& c : cases) {
    const std::string html = Run(c.records, c.options);
    for (const char* p : c.present) EXPECT_TRUE(Has(html, p)) << c.name << ": " << html;
    EXPECT_EQ(1u, Count(html, "alt=")) << c.name << ": " << html;
  }
  // Without size information no size is made up: the browser takes the picture's own.
  const std::string unsized =
      Run(Records().Begin(0x99).Long(0x99, GraphicPayload()).Long(0x7D, ImageHeaderPayload(1, 0, 0)).End(0x99), nullptr);
  EXPECT_EQ(0u, Count(unsized, "height=")) << unsized;
  EXPECT_EQ(0u, Count(unsized, "width=")) << unsized;
}

TEST_F(PicturesTest, AQuoteBreakingURLStaysInsideItsAttribute) {
  const Records r = Records()
                        .Begin(0x99)
                        .Long(0x99, GraphicPayload(10, 10))
                        .Word(0xFFC4, StorageLinkPayload(4, "http://x/a\"><script>alert(1)</script>&b=1"))
                        .Word(0xFFCA, AltPayload("<b>bold</b> \"quoted\""))
                        .End(0x99);
  const std::string xhtml = Run(r, nullptr, "XHTML");
  EXPECT_FALSE(Has(xhtml, "<script")) << xhtml;
  EXPECT_FALSE(Has(xhtml, "<b>")) << xhtml;
  EXPECT_TRUE(Has(xhtml, "src=\"http://x/a%22%3E%3Cscript%3Ealert(1)%3C/script%3E&amp;b=1\"")) << xhtml;
  EXPECT_TRUE(Findings(xhtml, true).empty()) << xhtml;
}

TEST_F(PicturesTest, SuppressedPicturesWriteNothingAndLeaveTheEndToTheWalk) {
  XMLGen_Info* g = Prepare(Gif(Records().Text("a")).Text("b"), "SuppressImages=Yes", "HTML");
  item->NoteHandle = note_;
  CDRecordNode* graphic = list_->FirstNode;
  while (graphic->Signature != 0x99) graphic = graphic->Next;
  g->CurrentRecord = graphic;
  EXPECT_EQ(0, PXMLGr(g, 0, 0));
  EXPECT_EQ(std::string(), std::string(g->OutputBuffer, g->OutputCursor));
  ASSERT_NE(nullptr, g->CurrentRecord->Next);
  EXPECT_EQ(0xDE, g->CurrentRecord->Next->Signature);
  // Inside an attachment hotspot the icon is written all the same.
  g->AttachmentHotspotOpen = 1;
  g->CurrentRecord = graphic;
  EXPECT_EQ(0, PXMLGr(g, 0, 0));
  EXPECT_TRUE(Has(std::string(g->OutputBuffer, g->OutputCursor), "<img")) ;
}

TEST_F(PicturesTest, InAMimePartTheSourceIsTheContentIdOfThePicturesPart) {
  for (const char* mode : {"HTML", "XHTML"}) {
    const std::string html = RunMime(Gif(), nullptr, mode);
    const CDRecordNode* graphic = list_->FirstNode;
    while (graphic->Signature != 0x99) graphic = graphic->Next;
    const GraphicExtra* extra = GraphicExtraOf(graphic);
    ASSERT_NE(nullptr, extra);
    char id[64];
    ASSERT_NE(0u, FormatPictureContentId(id, sizeof id, false, extra->Instance, extra->Offset, Key().c_str()));
    const std::string expected = std::string(" src=\"cid:") + id + "\"";
    EXPECT_TRUE(Has(html, expected)) << mode << ": " << html;
    EXPECT_TRUE(Findings(html, std::strcmp(mode, "XHTML") == 0).empty()) << html;
  }
}

TEST_F(PicturesTest, ImageResourceReferences) {
  const Records r = Records().Begin(0x99).Long(0x99, GraphicPayload(10, 10))
                        .Word(0xFFF6, ResourcePayload("images\\logo.gif|Logo")).End(0x99);
  EXPECT_TRUE(Has(RunMime(r, nullptr, "HTML"), " src=\"cid:images_logo.gif\""));
  // The item has no database path here: the name and the suffix alone.
  const std::string web = Run(r, "InPlaceImageURLDirectory=/web");
  EXPECT_TRUE(Has(web, " src=\"images/logo.gif?OpenImageResource\"")) << web;
  EXPECT_TRUE(Has(RunMime(r, "WAICompliant=Yes", "HTML"), " alt=\"images_logo.gif\""));
}

TEST_F(PicturesTest, AFormulaNamedResourceIsReadOnceForTheSourceAndThePart) {
  const std::string source = "\"images/\" + \"lo\" + \"go.gif|Logo\"";
  plat::MemHandle h = plat::kNullHandle;
  uint16_t length = 0;
  ASSERT_EQ(0, plat::FormulaCompile(source.data(), source.size(), &h, &length));
  const std::string compiled(static_cast<const char*>(plat::MemLock(plat::MemFamily::Block, h)), length);
  plat::MemUnlock(plat::MemFamily::Block, h);
  plat::MemFree(plat::MemFamily::Block, h);
  const Records r = Records().Begin(0x99).Long(0x99, GraphicPayload(10, 10))
                        .Word(0xFFF6, ResourcePayload(compiled, 0, true)).End(0x99);
  const std::string html = RunMime(r, nullptr, "XHTML");
  const CDRecordNode* resource = list_->FirstNode;
  while (resource->Signature != 0xFFF6) resource = resource->Next;
  std::string name;
  ASSERT_EQ(0, ReadImageResourceName(session.get(), item, resource, &name));
  EXPECT_EQ("images/logo.gif|Logo", name);
  // The MIME part of the resource is named by the same cleaned name.
  EXPECT_TRUE(Has(html, " src=\"cid:" + CleanImageResourceName(name) + "\"")) << html;
  EXPECT_TRUE(Has(html, " src=\"cid:images_logo.gif\"")) << html;
  // A formula that cannot be evaluated gives an empty name and its status; the picture it stands in
  // is written without that source, and the rendering goes on.
  const Records broken = Records().Word(0xFFF6, ResourcePayload("\x01\x02garbage", 0, true));
  RunMime(broken, nullptr, "HTML");
  const Records brokenPicture = Records().Begin(0x99).Long(0x99, GraphicPayload(10, 10))
                                    .Word(0xFFF6, ResourcePayload("\x01\x02garbage", 0, true)).End(0x99).Text("after");
  for (const bool mime : {false, true}) {
    const std::string out = mime ? RunMime(brokenPicture, nullptr, "HTML") : Run(brokenPicture);
    EXPECT_EQ(0, renderStatus) << out;
    EXPECT_TRUE(Has(out, "after")) << out;
    EXPECT_FALSE(Has(out, "cid:\"")) << out;
  }
  RunMime(broken, nullptr, "HTML");
  name = "x";
  EXPECT_NE(0, ReadImageResourceName(session.get(), item, list_->FirstNode, &name));
  EXPECT_EQ("", name);
}

// A stored GIF picture whose one segment holds the bytes; with a name, an HTML-attributes record
// gives it one.
Records GifWithBytes(std::string_view bytes, const char* name = nullptr, Records r = Records()) {
  std::vector<uint8_t> segment(4, 0);
  Put16(segment, 0, static_cast<uint16_t>(bytes.size()));
  Put16(segment, 2, static_cast<uint16_t>(bytes.size() + (bytes.size() & 1)));
  PutText(segment, 4, bytes);
  if (segment.size() & 1) segment.push_back(0);
  r.Begin(0x99).Long(0x99, GraphicPayload(10, 10)).Long(0x7D, ImageHeaderPayload(1, 8, 8)).Long(0x7C, segment);
  if (name != nullptr) r.HtmlAttributes({.Name = name});
  return r.End(0x99);
}

// The value of the first src attribute.
std::string Source(const std::string& html) {
  const size_t at = html.find(" src=\"");
  if (at == std::string::npos) return "(none)";
  const size_t from = at + 6;
  return html.substr(from, html.find('"', from) - from);
}

class DiskPicturesTest : public PicturesTest {
 protected:
  void SetUp() override {
    PicturesTest::SetUp();
    char folder[] = "/tmp/tavlo-pictures-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override {
    rendertest::RunCommand("rm -rf '" + dir_ + "'");
    PicturesTest::TearDown();
  }
  std::string dir_;
};

// Each DISK form writes the picture into the folder it names and links the file where it wrote it:
// below the URL folder when one is given, else by the folder's own path (no page file here). A name
// from the document never leaves the folder.
TEST_F(DiskPicturesTest, EachFormLinksTheFileItWrote) {
  const std::string bytes = "GIF89a-picture";
  struct Case {
    const char* Name;
    std::string Options;
    bool Named;
    std::string Source;  // the src; its file below the folder is the part after the URL folder
    std::string File;
  };
  const Case cases[] = {
      {"a name from the document, no URL folder", "ImageUseName=Yes", true, dir_ + "/escape.gif", "escape.gif"},
      {"a name from the document, a URL folder", "ImageUseName=Yes ImageURLDirectory=pics/", true,
       "pics/escape.gif", "escape.gif"},
      {"the made name in a subfolder", "DefaultSubdirectory=sub ImageURLDirectory=pics", false,
       "pics/sub/Body_0_", "sub/Body_0_"},
      {"the made name, no URL folder", "", false, dir_ + "/Body_0_", "Body_0_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    rendertest::RunCommand("rm -rf '" + dir_ + "'/*");
    const Records picture = GifWithBytes(bytes, c.Named ? "../../escape" : nullptr);
    const std::string options = "ImageHandling=DISK ImageDirectory=" + dir_ + " " + c.Options;
    const std::string html = Run(picture, options.c_str());
    EXPECT_EQ(0, renderStatus) << html;
    const std::string src = Source(html);
    ASSERT_EQ(0u, src.rfind(c.Source, 0)) << html;
    const std::string file = c.File + src.substr(c.Source.size());
    EXPECT_EQ(bytes, testsupport::ReadFileBytes(dir_ + "/" + file)) << file;
    struct stat st {};
    ASSERT_EQ(0, ::stat((dir_ + "/" + file).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
  }
  struct stat st {};
  EXPECT_NE(0, ::stat("/tmp/escape.gif", &st));
}

// A second rendering into the folder writes a file of its own and links it; a symbolic link planted
// under the picture's name is not followed, and its target keeps its bytes.
TEST_F(DiskPicturesTest, RenderingsNeverOverwriteAFileOrFollowALink) {
  const std::string options = "ImageHandling=DISK ImageURLDirectory=pics ImageDirectory=" + dir_;
  const std::string first = Source(Run(GifWithBytes("GIF89a-first"), options.c_str()));
  ASSERT_EQ(0u, first.rfind("pics/Body_0_", 0)) << first;
  const std::string name = first.substr(5);
  const std::string second = Source(Run(GifWithBytes("GIF89a-second"), options.c_str()));
  const std::string stem = name.substr(0, name.size() - 4);
  EXPECT_EQ("pics/" + stem + "-1.gif", second);
  EXPECT_EQ("GIF89a-first", testsupport::ReadFileBytes(dir_ + "/" + name));
  EXPECT_EQ("GIF89a-second", testsupport::ReadFileBytes(dir_ + "/" + stem + "-1.gif"));

  rendertest::RunCommand("rm -f '" + dir_ + "'/*");
  const std::string target = dir_ + "-target";
  std::ofstream(target) << "precious";
  ASSERT_EQ(0, ::symlink(target.c_str(), (dir_ + "/" + name).c_str()));
  EXPECT_EQ("pics/" + stem + "-1.gif", Source(Run(GifWithBytes("GIF89a-third"), options.c_str())));
  EXPECT_EQ(0, renderStatus);
  EXPECT_EQ("precious", testsupport::ReadFileBytes(target));
  EXPECT_EQ("GIF89a-third", testsupport::ReadFileBytes(dir_ + "/" + stem + "-1.gif"));
  std::remove(target.c_str());
}

// With no folder named, a DISK form writes into the engine's temporary folder and names the file bare
// (the name the file got: a second rendering's picture of the same name is a file of its own).
TEST_F(DiskPicturesTest, NoFolderWritesIntoTheTemporaryFolderUnderABareName) {
  testsupport::MessageCapture messages;
  // The engine's temporary folder is one of this test's own, so that what lands there is seen.
  const std::string saved = EngineTempDirectory;
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s/", dir_.c_str());
  const std::string first = Source(Run(GifWithBytes("GIF89a-x"), "ImageHandling=DISK"));
  const int firstStatus = renderStatus;
  const std::string second = Source(Run(GifWithBytes("GIF89a-y"), "ImageHandling=DISK"));
  const int secondStatus = renderStatus;
  const std::string third = Source(Run(GifWithBytes("GIF89a-z"), "ImageHandling=DISK ImageURLDirectory=/pics"));
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s", saved.c_str());
  EXPECT_EQ(0, firstStatus);
  EXPECT_EQ(0, secondStatus);
  ASSERT_TRUE(std::regex_match(first, std::regex("Body_0_[0-9a-f]+\\.gif"))) << first;
  const std::string stem = first.substr(0, first.size() - 4);
  EXPECT_EQ(stem + "-1.gif", second);
  EXPECT_EQ("/pics/" + stem + "-2.gif", third);
  EXPECT_EQ("GIF89a-x", testsupport::ReadFileBytes(dir_ + "/" + first));
  EXPECT_EQ("GIF89a-y", testsupport::ReadFileBytes(dir_ + "/" + second));
  EXPECT_EQ("GIF89a-z", testsupport::ReadFileBytes(dir_ + "/" + stem + "-2.gif"));
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir_ + "/" + first).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(0u, messages.Messages().size());
}

// A paragraph of many pictures: each file is named by the offset of the byte behind its graphic
// record in the item (from the item's data-type word), and counting those offsets visits each record
// once, not once for every picture before it.
TEST_F(DiskPicturesTest, ThePicturesOfAParagraphCountTheirOffsetsAlongIt) {
  constexpr int kPictures = 300;
  Records r;
  r.PabDef(1).PabRef(1);
  std::vector<size_t> graphics;
  for (int i = 0; i < kPictures; ++i) {
    graphics.push_back(r.Count() + 1);  // behind its BEGIN record
    r = GifWithBytes("GIF89a-" + std::to_string(i), nullptr, r);
  }
  const std::string options = "ImageHandling=DISK ImageURLDirectory=pics ImageDirectory=" + dir_;
  const std::string html = Run(r, options.c_str());
  EXPECT_EQ(0, renderStatus);
  std::vector<std::string> expected, written;
  for (const size_t g : graphics) {
    char name[64];
    std::snprintf(name, sizeof name, "Body_0_%x.gif", static_cast<unsigned>((2 + r.OffsetOf(g) + r.PaddedLengthOf(g)) & 0xFFFF));
    expected.push_back(std::string("pics/") + name);
  }
  const std::regex source(" src=\"([^\"]*)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), source), end; it != end; ++it) written.push_back((*it)[1]);
  EXPECT_EQ(expected, written);
  EXPECT_EQ("GIF89a-0", testsupport::ReadFileBytes(dir_ + "/" + expected.front().substr(5)));
  EXPECT_EQ("GIF89a-299", testsupport::ReadFileBytes(dir_ + "/" + expected.back().substr(5)));
  EXPECT_LE(ctx->RecordsWalked, r.Count());
}

// A picture whose bytes cannot be written is shown without a source and the page goes on; one kept
// by its address keeps it.
TEST_F(DiskPicturesTest, APictureWithoutBytesStaysWithoutASource) {
  testsupport::MessageCapture messages;
  const std::string options = "ImageHandling=DISK ImageDirectory=" + dir_;
  const Records empty = Records()
                            .Begin(0x99)
                            .Long(0x99, GraphicPayload(10, 10))
                            .Long(0x7D, ImageHeaderPayload(1, 8, 8))
                            .End(0x99)
                            .Text("after");
  std::string html = Run(empty, options.c_str());
  EXPECT_EQ(0, renderStatus);
  EXPECT_FALSE(Has(html, "Body_0_")) << html;
  EXPECT_TRUE(Has(html, "after")) << html;
  EXPECT_EQ("", rendertest::RunCommand("ls -A '" + dir_ + "'"));
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_TRUE(Has(messages.Messages()[0], "shown without its source")) << messages.Messages()[0];

  const Records byAddress = Records()
                                .Begin(0x99)
                                .Long(0x99, GraphicPayload(10, 10))
                                .Word(0xFFC4, StorageLinkPayload(4, "http://example.com/a.gif"))
                                .End(0x99);
  html = Run(byAddress, options.c_str());
  EXPECT_EQ(0, renderStatus);
  EXPECT_EQ("http://example.com/a.gif", Source(html)) << html;

  // An image resource the database does not hold.
  messages.Clear();
  const Records resource = Records()
                               .Begin(0x99)
                               .Long(0x99, GraphicPayload(10, 10))
                               .Word(0xFFF6, ResourcePayload("absent.gif"))
                               .End(0x99)
                               .Text("after");
  html = Run(resource, options.c_str());
  EXPECT_EQ(0, renderStatus);
  EXPECT_FALSE(Has(html, "absent.gif")) << html;
  EXPECT_TRUE(Has(html, "after")) << html;
  EXPECT_EQ("", rendertest::RunCommand("ls -A '" + dir_ + "'"));
  bool told = false;
  for (const std::string& m : messages.Messages()) told = told || Has(m, "absent.gif could not be written");
  EXPECT_TRUE(told) << ::testing::PrintToString(messages.Messages());
}

// Without a URL folder a file is linked relative to the page's folder when the page is a file.
TEST_F(DiskPicturesTest, AFileIsLinkedRelativeToThePage) {
  struct Case {
    const char* Page;    // the page's folder; null: no page file
    const char* Folder;  // where the file was written
    const char* Name;
    const char* Address;
  };
  const Case cases[] = {
      {"/srv/www", "/srv/www/page_files", "a.gif", "page_files/a.gif"},
      {"/srv/www/pages", "/srv/www/pictures", "sub/a b.gif", "../pictures/sub/a b.gif"},
      {"", "out/page_files", "a.gif", "out/page_files/a.gif"},
      {"out", "out/x:y", "a.gif", "./x:y/a.gif"},
      {nullptr, "/srv/www/page_files", "a.gif", "/srv/www/page_files/a.gif"},
      {nullptr, "pics", "a.gif", "pics/a.gif"},
  };
  XMLGen_Info* g = Prepare(Records().Text("x"), nullptr, "HTML");
  for (const Case& c : cases) {
    g->PageFolder = c.Page != nullptr ? DuplicatePoolText(session.get(), POOL_HERE, c.Page, 0) : nullptr;
    EXPECT_EQ(c.Address, markupout::WrittenFileAddress(g, c.Folder, c.Name)) << c.Folder;
    if (g->PageFolder != nullptr) FreePoolMemory(session.get(), g->PageFolder);
    g->PageFolder = nullptr;
  }
}

}  // namespace
