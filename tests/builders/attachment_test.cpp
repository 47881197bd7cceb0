// The file attachment builder driven with a walk context and the real appender: the "$FILE" item and
// the file hotspot that names it, an attachment already made, signing (with a signer double), the
// built-in icon that stands in while icon drawing is not built (read by Python as a GIF), and the
// attachment taken back when the hotspot cannot be written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "builders/buildersigs.h"
#include "images/images.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/signing.h"
#include "store/attach.h"
#include "support/command.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;

constexpr char kContent[] = "%PDF-1.4 quarterly report\n\x01\x02\x03 binary tail";

class AttachmentTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    char dir[] = "/tmp/tavlo-attach-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    folder = dir;
    path = folder + "/report.pdf";
    std::ofstream(path, std::ios::binary).write(kContent, sizeof kContent - 1);
  }
  void TearDown() override {
    plat::SetSigner(nullptr);
    std::remove(path.c_str());
    std::remove((folder + "/out.pdf").c_str());
    std::remove((folder + "/icon.gif").c_str());
    rmdir(folder.c_str());
    BuilderTest::TearDown();
  }
  size_t FileItems() const {
    size_t count = 0;
    plat::ItemInfo info{};
    for (plat::Status st = plat::ItemInfoFirst(note, plat::kFileItemName, &info); st == plat::kOK;
         st = plat::ItemInfoNext(note, info.Item, plat::kFileItemName, &info))
      ++count;
    return count;
  }

  std::string folder;
  std::string path;
};

TEST_F(AttachmentTest, TheFileIsAttachedAndNamedByItsHotspot) {
  ASSERT_EQ(kRTOk, EmitFileAttachment(path.c_str(), "report.pdf", nullptr, 0, nullptr, context.get()));
  // The icon carries its caption drawn into the picture, so no text run follows it.
  EXPECT_EQ((std::vector<uint16_t>{kSigBegin, kSigHotspotBegin, kSigGraphic, kSigImageHeader,
                                   kSigImageSegment, kSigHotspotEnd, kSigEnd}),
            Signatures());
  EXPECT_EQ(kSigV4HotspotBegin, Nth(kSigBegin).U16(4));
  EXPECT_EQ(0, Nth(kSigBegin).U16(2));
  EXPECT_EQ(kSigV4HotspotEnd, Nth(kSigEnd).U16(4));
  const Rec hotspot = Nth(kSigHotspotBegin);
  ASSERT_EQ(34u, hotspot.Bytes.size());
  EXPECT_EQ(4, hotspot.U16(4));
  EXPECT_EQ(0x08u, hotspot.U32(6));
  EXPECT_EQ(22, hotspot.U16(10));
  EXPECT_EQ(std::string("report.pdf\0report.pdf\0", 22), hotspot.Text(12, 22));

  // The note holds the file under its attachment name, and it extracts to the same bytes.
  EXPECT_EQ(1u, FileItems());
  const std::string out = folder + "/out.pdf";
  ASSERT_EQ(kRTOk, ExtractAttachment(note, "report.pdf", out.c_str()));
  EXPECT_EQ(std::string(kContent, sizeof kContent - 1), testsupport::ReadFileBytes(out));
}

TEST_F(AttachmentTest, TheCaptionedIconIsAGifOfTheSizeItsHeaderStates) {
  ASSERT_EQ(kRTOk, EmitFileAttachment(path.c_str(), "report.pdf", "Report", 0, "UseText='(see attached)'",
                                      context.get()));
  const Rec header = Nth(kSigImageHeader), segment = Nth(kSigImageSegment);
  const uint32_t size = header.U32(12);
  EXPECT_EQ(1, header.U16(6));
  // The small icon set draws the caption beside the 23 x 32 icon: wider than the icon alone.
  const uint16_t width = header.U16(8), height = header.U16(10);
  EXPECT_GT(width, 23);
  EXPECT_EQ(1u, header.U32(16));
  // The segment holds the bytes, padded to an even length (the segment size says so).
  const uint32_t even = size + (size & 1u);
  EXPECT_EQ(even + 10, segment.Bytes.size());
  EXPECT_EQ(size, segment.U16(6));
  EXPECT_EQ(even, segment.U16(8));
  // The caption is in the picture; "UseText=" follows as text.
  const Rec text = Nth(kSigTextRun);
  EXPECT_EQ("(see attached)", text.Text(8, text.Bytes.size() - 8));

  // Python, apart from the engine, reads the picture's GIF header and its first image's size.
  const std::string gif = folder + "/icon.gif";
  std::ofstream(gif, std::ios::binary)
      .write(reinterpret_cast<const char*>(segment.Bytes.data() + 10), static_cast<std::streamsize>(size));
  const std::string command =
      "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); assert d[:6]==b'GIF89a', d[:6]; "
      "w,h=struct.unpack('<HH',d[6:10]); i=d.index(b','); iw,ih=struct.unpack('<HH',d[i+5:i+9]); "
      "assert d[-1:]==b';'; print(w,h,iw,ih)\" '" + gif + "'";
  const testsupport::CommandRun read = testsupport::RunCommand(command);
  EXPECT_EQ(0, read.Exit) << read.Output;
  const std::string expected = std::to_string(width) + " " + std::to_string(height) + " " +
                               std::to_string(width) + " " + std::to_string(height) + "\n";
  EXPECT_EQ(expected, read.Output);
}

// The note's names are LMBCS; the caption shows their characters: the icon drawn for a Cyrillic name
// is the one drawn for its UTF-8 form, not for its LMBCS bytes.
TEST_F(AttachmentTest, TheCaptionShowsTheNamesCharacters) {
  const std::string utf8 = "\xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD.pdf";  // "План.pdf"
  const std::string stored = plat::LmbcsToUtf8(plat::Utf8ToLmbcs(utf8)) == utf8 ? plat::Utf8ToLmbcs(utf8) : "";
  ASSERT_FALSE(stored.empty());
  ASSERT_NE(utf8, stored);
  ASSERT_EQ(kRTOk, EmitFileAttachment(path.c_str(), stored.c_str(), stored.c_str(), 0, nullptr, context.get()));
  const Rec header = Nth(kSigImageHeader), segment = Nth(kSigImageSegment);
  const std::string drawn(reinterpret_cast<const char*>(segment.Bytes.data() + 10), header.U32(12));
  auto icon = [](const std::string& caption) {
    std::vector<unsigned char> out(65406);
    unsigned int length = static_cast<unsigned int>(out.size());
    EXPECT_EQ(0, AnnotateGifToBuffer(nullptr, caption.c_str(), out.data(), &length, 0, 12, ".pdf", nullptr));
    return std::string(reinterpret_cast<const char*>(out.data()), length);
  };
  const std::string right = icon(utf8);
  ASSERT_FALSE(right.empty());
  EXPECT_NE(right, icon(stored));
  EXPECT_EQ(right, drawn);
}

TEST_F(AttachmentTest, AnAttachmentAlreadyMadeIsNotTouched) {
  ASSERT_EQ(kRTOk, EmitFileAttachment("c:\\temp\\report.pdf", "report.pdf", nullptr, 0, "AlreadyAttached=Yes",
                                      context.get()));
  EXPECT_EQ(0u, FileItems());
  EXPECT_EQ(std::string("report.pdf\0report.pdf\0", 22), Nth(kSigHotspotBegin).Text(12, 22));
}

TEST_F(AttachmentTest, AFileThatCannotBeReadWritesNothing) {
  const std::string missing = folder + "/missing.pdf";
  EXPECT_EQ(plat::kErrFileIo, EmitFileAttachment(missing.c_str(), "missing.pdf", nullptr, 0, nullptr, context.get()));
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(0u, FileItems());
  EXPECT_EQ(kRTBadArgument, EmitFileAttachment(path.c_str(), "", nullptr, 0, nullptr, context.get()));
}

TEST_F(AttachmentTest, TheAttachmentIsTakenBackWhenTheHotspotFails) {
  // A file hotspot inside another is refused by the appender.
  context->writer.InFileHotspot = 1;
  EXPECT_EQ(kRTNestingError, EmitFileAttachment(path.c_str(), "report.pdf", nullptr, 0, nullptr, context.get()));
  EXPECT_EQ(0u, FileItems());
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  EXPECT_NE(kRTOk, ReadAttachment(note, "report.pdf", &bytes, &size));
  if (bytes != nullptr) plat::HeapFree(bytes);

  // A picture file in place of the icon goes through the editor's import filter for it; one that
  // fails fails the hotspot, and nothing is kept.
  TearDown();
  SetUp();
  plat::SettingsSet("EDITIMP1", std::string("GIF Image,0,") + TAVLO_GIF_IMPORT_FILTER + ",,.GIF,");
  EXPECT_EQ(0x4202, EmitFileAttachment(path.c_str(), "report.pdf", nullptr, 0, "UseGraphic=/no/such/pic.gif",
                                       context.get()));
  EXPECT_EQ(0u, FileItems());
  // Without a filter for it, a picture format the engine does not convert shows nothing.
  TearDown();
  SetUp();
  ASSERT_EQ(kRTOk, EmitFileAttachment(path.c_str(), "report.pdf", nullptr, 0, "UseGraphic=c:/pic.tif", context.get()));
  EXPECT_EQ(0u, CountOf(kSigGraphic));
  EXPECT_EQ(1u, FileItems());
  // A GIF file without a filter is embedded as it is.
  TearDown();
  SetUp();
  const std::string gif = folder + "/pic.gif";
  {
    FILE* f = std::fopen(gif.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite("GIF89a\x10\0\x08\0picture", 1, 17, f);
    std::fclose(f);
  }
  ASSERT_EQ(kRTOk, EmitFileAttachment(path.c_str(), "report.pdf", nullptr, 0, ("UseGraphic=" + gif).c_str(),
                                      context.get()));
  EXPECT_EQ(1u, CountOf(kSigGraphic));
  EXPECT_EQ(1u, FileItems());
  // Present but empty: no picture at all.
  TearDown();
  SetUp();
  ASSERT_EQ(kRTOk, EmitFileAttachment(path.c_str(), "report.pdf", nullptr, 0, "UseGraphic=''", context.get()));
  EXPECT_EQ(0u, CountOf(kSigGraphic));
  EXPECT_EQ(1u, FileItems());
}

TEST_F(AttachmentTest, AnAllocationFailingAnywhereLeavesNoAttachmentBehind) {
  // Whether the attaching or the hotspot fails, a failed call leaves the note without the file.
  SweepAllocations([&] { return EmitFileAttachment(path.c_str(), "report.pdf", nullptr, 0, nullptr, context.get()); },
                   [&] { EXPECT_EQ(0u, FileItems()); }, plat::kErrNoMemory);
  EXPECT_EQ(1u, FileItems());
}

plat::Status FixedSigner(const void* data, uint32_t length, plat::MemHandle* signature, uint32_t* signatureLength) {
  if (plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, 5, signature) != plat::kOK)
    return plat::kErrNoMemory;
  auto* bytes = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, *signature));
  const char kSignature[5] = {'S', 'I', 'G', static_cast<char>(length), static_cast<const char*>(data)[0]};
  std::memcpy(bytes, kSignature, sizeof kSignature);
  plat::MemUnlock(plat::MemFamily::Block, *signature);
  *signatureLength = 5;
  return plat::kOK;
}

TEST_F(AttachmentTest, SigningTheHotspotData) {
  // No user ID here: the hotspot stays unsigned.
  ASSERT_EQ(kRTOk, EmitFileAttachment(path.c_str(), "r.pdf", "r.pdf", 0, "Sign=Yes AlreadyAttached=Yes", context.get()));
  EXPECT_EQ(0x08u, Nth(kSigHotspotBegin).U32(6));
  EXPECT_EQ(24u, Nth(kSigHotspotBegin).Bytes.size());

  TearDown();
  SetUp();
  plat::SetSigner(&FixedSigner);
  ASSERT_EQ(kRTOk, EmitFileAttachment(path.c_str(), "r.pdf", "r.pdf", 0, "Sign=Yes AlreadyAttached=Yes", context.get()));
  const Rec hotspot = Nth(kSigHotspotBegin);
  EXPECT_EQ(0x10008u, hotspot.U32(6));
  EXPECT_EQ(12, hotspot.U16(10));
  ASSERT_EQ(12u + 12 + 2 + 5, hotspot.Bytes.size());
  EXPECT_EQ(5, hotspot.U16(24));
  EXPECT_EQ(std::string("SIG\x0Cr", 5), hotspot.Text(26, 5));
}

}  // namespace
