// The attachment hotspot in each attachment handling mode: links into the note, copies detached into a
// folder, named anchors and the mail preset's note; hostile names, missing attachments and folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "htmlgen/attachments.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/tagstack.h"
#include "platform/notesdb.h"
#include "render_fixture.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using rendertest::Has;
using testsupport::Records;

// A classic file hotspot begin (type 4) with the internal and the display name, its icon, and its end.
Records FileHotspot(std::string_view internal, std::string_view display) {
  std::vector<uint8_t> p(8, 0);
  p[0] = 4;  // type
  std::string data(internal);
  data += '\0';
  data += display;
  data += '\0';
  p[6] = static_cast<uint8_t>(data.size());
  p[7] = static_cast<uint8_t>(data.size() >> 8);
  p.insert(p.end(), data.begin(), data.end());
  return Records().Word(0xFFA9, p).Text("icon").Byte(0xAA, {}).Text("after");
}

class AttachmentsTest : public rendertest::RenderFixture {
 protected:
  // Sets up the context on the hotspot, the note holding the given attachments.
  XMLGen_Info* At(const Records& r, const char* options, const char* mode = "HTML", int mime = 0,
                  std::vector<std::pair<std::string, std::string>> files = {}) {
    FreeList();
    if (note_ != 0) plat::NoteClose(note_);
    const plat::NoteId id = db_->AddDocument([&](plat::NoteHandle n) {
      ASSERT_EQ(0, testsupport::AddRichTextInstance(n, "Body", r));
      for (const auto& f : files) ASSERT_EQ(0, testsupport::AddAttachment(n, f.first, f.second));
    });
    note_ = db_->Open(id);
    RTStatus st = 0;
    list_ = LoadCDRecordList(item, 0, nullptr, 0, 0, note_, "Body", &st);
    item->NoteHandle = note_;
    XMLGen_Info* g = SetupMode(options, mode, mime);
    EXPECT_EQ(0, status);
    WalkOver(g, list_);
    return g;
  }
  static std::string Out(const XMLGen_Info* g) { return std::string(g->OutputBuffer, g->OutputCursor); }
  std::string dir = "/tmp/tavlo-attach-" + std::to_string(getpid());
  void TearDown() override {
    std::system(("rm -rf '" + dir + "'").c_str());
    RenderFixture::TearDown();
  }
};

TEST_F(AttachmentsTest, TheDefaultLinksIntoTheNoteWithTheGivenUnid) {
  XMLGen_Info* g = At(FileHotspot("a b\"<x>.txt", "<b>report</b>.txt"),
                      "UseUNID=0123456789ABCDEF0123456789ABCDEF InPlaceAttachmentURLDirectory=/web FileNamesFld=Names");
  EXPECT_EQ(0, AttachmentHotspotOpen(g));
  EXPECT_EQ("<a href=\"/web/0/0123456789abcdef0123456789abcdef/$FILE/a%20b%22%3Cx%3E.txt\">", Out(g));
  EXPECT_EQ(1u, g->AttachmentHotspotOpen);
  EXPECT_EQ(1u, g->LinkOpen);
  EXPECT_TRUE(IsTagOpen(g, kMainTagStack, "</a>", 1));
  EXPECT_EQ(0xFF85, g->CurrentRecord->Signature);
  char names[256];
  size_t length = 0;
  ASSERT_EQ(plat::kOK, plat::ItemGetText(note_, "Names", names, sizeof names, &length));
  EXPECT_STREQ("a b\"<x>.txt", names);
  // A second time adds no second entry.
  g->CurrentRecord = list_->FirstNode;
  EXPECT_EQ(0, AttachmentHotspotOpen(g));
  size_t textLength = 0;
  char all[256];
  ASSERT_EQ(plat::kOK, plat::ItemToText(note_, "Names", ';', all, sizeof all, &textLength));
  EXPECT_STREQ("a b\"<x>.txt", all);
}

TEST_F(AttachmentsTest, DiskModeDetachesIntoTheFolderUnderAPlainName) {
  const std::string options = "AttachmentHandling=DISK AttachmentDirectory=" + dir +
                              " AttachmentURLDirectory=/files AttachmentGraphic=clip.gif";
  XMLGen_Info* g = At(FileHotspot("ATT1", "../my report.txt"), options.c_str(), "XHTML", 0, {{"ATT1", "hello"}});
  EXPECT_EQ(0, AttachmentHotspotOpen(g));
  EXPECT_EQ("<a href=\"/files/my%20report.txt\"><img src=\"clip.gif\" alt=\" ../my report.txt \" border=\"0\" />"
            "../my report.txt",
            Out(g));
  std::ifstream copy(dir + "/my report.txt");
  std::stringstream text;
  text << copy.rdbuf();
  EXPECT_EQ("hello", text.str());
  struct stat st {};
  EXPECT_NE(0, ::stat((dir + "/../my report.txt").c_str(), &st));
  EXPECT_EQ(1u, g->LinkOpen);
}

// Each detached copy is a file of its own: a second rendering into the folder does not overwrite the
// first one's copy, a link planted under the name is not followed, and only the owner may read it.
TEST_F(AttachmentsTest, DiskModeNeverOverwritesAFileOrFollowsALink) {
  const std::string options = "AttachmentHandling=DISK AttachmentDirectory=" + dir + " AttachmentURLDirectory=/files";
  XMLGen_Info* g = At(FileHotspot("ATT1", "agenda.txt"), options.c_str(), "HTML", 0, {{"ATT1", "first"}});
  ASSERT_EQ(0, AttachmentHotspotOpen(g));
  EXPECT_EQ("<a href=\"/files/agenda.txt\">agenda.txt", Out(g));
  g = At(FileHotspot("ATT1", "agenda.txt"), options.c_str(), "HTML", 0, {{"ATT1", "second"}});
  ASSERT_EQ(0, AttachmentHotspotOpen(g));
  // The display name stays the text the reader sees; the link names the copy.
  EXPECT_EQ("<a href=\"/files/agenda-1.txt\">agenda.txt", Out(g));
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_EQ("first", read(dir + "/agenda.txt"));
  EXPECT_EQ("second", read(dir + "/agenda-1.txt"));
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir + "/agenda-1.txt").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);

  // A symbolic link named like the attachment: its target keeps its bytes.
  const std::string target = dir + "-target";
  std::ofstream(target) << "precious";
  ASSERT_EQ(0, ::symlink(target.c_str(), (dir + "/report.txt").c_str()));
  g = At(FileHotspot("ATT1", "report.txt"), options.c_str(), "HTML", 0, {{"ATT1", "payload"}});
  ASSERT_EQ(0, AttachmentHotspotOpen(g));
  EXPECT_EQ("<a href=\"/files/report-1.txt\">report.txt", Out(g));
  EXPECT_EQ("precious", read(target));
  EXPECT_EQ("payload", read(dir + "/report-1.txt"));
  std::remove(target.c_str());
}

// An attachment the note does not hold: the anchor is written, the host hears which, and the walk ends
// with the not-found status (the rendering did not do what it was asked).
TEST_F(AttachmentsTest, AMissingAttachmentEndsTheWalkWithNotFound) {
  testsupport::MessageCapture messages;
  const std::string options = "AttachmentHandling=DISK AttachmentDirectory=" + dir;
  XMLGen_Info* g = At(FileHotspot("GONE", "gone.txt"), options.c_str());
  EXPECT_EQ(kRTNotFound, AttachmentHotspotOpen(g));
  EXPECT_EQ("<a href=\"" + dir + "/gone.txt\">gone.txt", Out(g));
  EXPECT_EQ(1u, g->LinkOpen);
  EXPECT_EQ("", rendertest::RunCommand("ls -A '" + dir + "'"));
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_TRUE(Has(messages.Messages()[0], "GONE"));
}

// Without a URL folder the copy is linked where it was written (here, with no page file, by the
// folder's own path); with no folder named the copy goes into the engine's temporary folder, a file of
// its own there, renamed when the name is taken.
TEST_F(AttachmentsTest, DiskModeLinksTheCopyWhereItIsOrInTheTemporaryFolder) {
  const std::string options = "AttachmentHandling=DISK AttachmentDirectory=" + dir;
  XMLGen_Info* g = At(FileHotspot("ATT1", "notes 1.txt"), options.c_str(), "HTML", 0, {{"ATT1", "hello"}});
  ASSERT_EQ(0, AttachmentHotspotOpen(g));
  EXPECT_EQ("<a href=\"" + dir + "/notes%201.txt\">notes 1.txt", Out(g));
  EXPECT_EQ("hello", testsupport::ReadFileBytes(dir + "/notes 1.txt"));

  testsupport::MessageCapture messages;
  // The engine's temporary folder is one of this test's own, so that what lands there is seen.
  const std::string own = dir + "-temp";
  ASSERT_EQ(0, ::mkdir(own.c_str(), 0700));
  const std::string saved = EngineTempDirectory;
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s/", own.c_str());
  for (const char* expected : {"temp.txt", "temp-1.txt"}) {
    g = At(FileHotspot("ATT1", "temp.txt"), "AttachmentHandling=DISK", "HTML", 0, {{"ATT1", "hello"}});
    ASSERT_EQ(0, AttachmentHotspotOpen(g));
    EXPECT_EQ("<a href=\"" + own + "/" + expected + "\">temp.txt", Out(g));
    EXPECT_EQ("hello", testsupport::ReadFileBytes(own + "/" + expected));
    struct stat st {};
    ASSERT_EQ(0, ::lstat((own + "/" + expected).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
  }
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s", saved.c_str());
  rendertest::RunCommand("rm -rf '" + own + "'");
  EXPECT_EQ(0u, messages.Messages().size());
}

// A note of many attachments, each shown by its hotspot: the rendering reads the note's attachments
// once and finds each hotspot's there, so that its walks over the note's items do not grow with the
// hotspots times the attachments (a look-up by name walks from the first item).
TEST_F(AttachmentsTest, DiskModeFindsEachAttachmentWithoutAWalkOfItsOwn) {
  constexpr int kCount = 300;
  Records r;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    r.Raw(FileHotspot(name, name).Bytes());
    files.emplace_back(name, "bytes " + std::to_string(i));
  }
  const std::string options = "AttachmentHandling=DISK AttachmentDirectory=" + dir;
  XMLGen_Info* g = At(r, options.c_str(), "HTML", 0, files);
  const uint64_t before = plat::ItemsExamined();
  ASSERT_EQ(0, PrXMLStr(g, 0, 0, 0));
  EXPECT_LE(plat::ItemsExamined() - before, 2u * (kCount + 2));
  for (const int i : {0, kCount / 2, kCount - 1}) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    EXPECT_TRUE(Has(Out(g), "<a href=\"" + dir + "/" + name + "\">" + name)) << name;
    EXPECT_EQ("bytes " + std::to_string(i), testsupport::ReadFileBytes(dir + "/" + name));
  }
}

TEST_F(AttachmentsTest, DiskModeWithoutItsFolderOpensNoAnchor) {
  XMLGen_Info* g = At(FileHotspot("ATT1", "a.txt"), "AttachmentHandling=DISK AttachmentDirectory=/proc/tavlo/no");
  const CloseTagNode_Info* top = g->OpenTags;
  EXPECT_EQ(0, AttachmentHotspotOpen(g));
  EXPECT_FALSE(Has(Out(g), "<a")) << Out(g);
  EXPECT_EQ(top, g->OpenTags);
  EXPECT_EQ(0u, g->LinkOpen);
}

TEST_F(AttachmentsTest, NamedAnchorsNotesAndSuppression) {
  struct Case {
    const char* name;
    const char* options;
    const char* mode;
    int mime;
    const char* expected;
  };
  const Case cases[] = {
      {"a named anchor, the name escaped", "AttachmentHandling=NAME", "HTML", 0,
       "<a name=\"x&quot;&lt;y\"></a>x&quot;&lt;y"},
      {"XHTML's name is a token", "AttachmentHandling=NAME", "XHTML", 0, "<a name=\"x__y\"></a>x&quot;&lt;y"},
      {"in a MIME part the name is marked as an attachment", "AttachmentHandling=NAME", "HTML", 1,
       "<a name=\"x&quot;&lt;y\"></a>&lt;attachment: x&quot;&lt;y&gt;"},
      {"the mail preset's note", "iVornastel=Yes", "HTML", 0, "<i>(See attached file: 'x&quot;&lt;y')</i>"},
      {"ignored", "AttachmentHandling=IGNORE", "HTML", 0, ""},
  };
  for (const Case& c : cases) {
    XMLGen_Info* g = At(FileHotspot("ATT", "x\"<y"), c.options, c.mode, c.mime);
    EXPECT_EQ(0, AttachmentHotspotOpen(g)) << c.name;
    EXPECT_EQ(c.expected, Out(g)) << c.name;
    EXPECT_EQ(0u, g->LinkOpen) << c.name;
    EXPECT_EQ(0xFF85, g->CurrentRecord->Signature) << c.name;
  }
}

TEST_F(AttachmentsTest, ASuppressedAttachmentSkipsToTheHotspotEndAndClosesAnOpenAnchor) {
  XMLGen_Info* g = At(FileHotspot("ATT", "a.txt"), "SuppressAttachments=Yes");
  AppendOutputText(g, "<a href=\"x\">");
  PushCloseTag(g, kMainTagStack, "</a>");
  g->LinkOpen = 1;
  EXPECT_EQ(0, AttachmentHotspotOpen(g));
  EXPECT_EQ("<a href=\"x\"></a>", Out(g));
  EXPECT_EQ(0xAA, g->CurrentRecord->Signature);
  EXPECT_EQ(0u, g->LinkOpen);
  EXPECT_EQ(0u, g->AttachmentHotspotOpen);
}

}  // namespace
