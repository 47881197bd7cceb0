// Damaged rich text through the whole conversion: HTML from a chunk, native MIME part items in the
// note, and the paged buffer form. Every outcome is a status; texts keep to their room and the part
// items written are ones a reader can walk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bodies.h"
#include "fuzz.h"
#include "objects/genentry.h"
#include "mime/mimeparts.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/notesdb.h"
#include "store/pool.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using robust::Bytes;
using robust::Rng;

// Besides the two real names the mode can be empty, null or unknown, and GenerateHTML has to
// answer for each of them.
const char* const kModes[] = {"HTML", "XHTML", "", nullptr, "Bogus"};
// Each entry is a whole option string, picked at random per round. Some hold values out of the
// ordinary, such as a line length of 1 or a font size of 999, and the same string serves the HTML,
// note and paged conversions of its round.
const char* const kOptions[] = {
    "",
    "iVornastel=Yes",
    "MaxLineLength=1 UsePTags=Yes",
    "Generation=XHTML FillEmptyTableCells=Yes",
    "CSSBorders=Yes SectionsInCSS=Yes TabbedTablesInCSS=Yes PreserveSpaces=Yes PreserveTabs=Yes",
    "SuppressImages=Yes SuppressLinks=Yes SuppressAttachments=Yes",
    "MakeURLHotspots=Yes UseXMLEntities=Yes ExtendedSpecialCharacters=Yes",
    "Charset=utf-8 ContentTransferEncoding=quoted-printable QuotedPrintable=Yes",
    "ForceFontFace='\x10\x27\x3B' ForceFontSize=999 ForceFontColor=COLOR999 StandardFontTags=Yes",
    "Charset=shift_jis Translation=Yes",
    "OutputToEvent=Yes",
};

// The context that WalkMimeParts hands back to CountPart through its void pointer.
struct Walked {
  size_t Parts = 0;
};
RTStatus CountPart(const MimePartDesc_Info&, const uint8_t*, const MimePartLayout_Info&, void* context) {
  ++static_cast<Walked*>(context)->Parts;
  return kRTOk;
}

// The note is a member and not a local of the test, so when an ASSERT leaves the test early,
// TearDown still closes the note that was open at that moment.
class RobustRender : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("robust/render.nsf");
  }
  void TearDown() override {
    session.reset();
    // A note handle of 0 means none was opened. The close has to come before db.reset(), while the
    // database the note belongs to is still there.
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
};

TEST_F(RobustRender, DamagedItemsConvertToHTMLAndMIMEWithinBounds) {
  Rng rng(robust::Seed(0x4E4D0001));
  testsupport::LogCapture log;
  int rendered = 0;
  for (int round = 0; round < robust::Rounds(60); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const testsupport::Records body = robust::PickBody(rng);
    const std::vector<Bytes> instances = robust::DamagedInstances(rng, body, !rng.OneIn(5));
    // The callback fills the document before its id is returned, so the open below finds the
    // damaged instances in place. They share the name Body and are added in order, as one item of
    // several instances.
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) {
      for (const Bytes& records : instances) testsupport::AddRichText(n, "Body", records);
    });
    // Closes the note of the previous round; in the first round note is still 0. The item made in
    // that round was deleted at its end, so nothing made here still works on the old handle.
    if (note != 0) plat::NoteClose(note);
    note = db->Open(id);
    auto* item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
    const char* options = rng.Pick(kOptions);
    const char* mode = rng.Pick(kModes);
    SCOPED_TRACE(options);

    TavloRTChunk* chunk = item->DefineChunk(rng.OneIn(3) ? "Table 1" : "Everything");
    ASSERT_NE(nullptr, chunk);
    uint32_t length = 0;
    const char* html = GenerateHTML(chunk, rng.OneIn(4) ? "Text *" : nullptr, mode, options, 0, nullptr, nullptr, &length);
    // Null is an accepted answer for damaged input. Only a text that was returned is checked, and
    // it must then be given back to the session's pool.
    if (html != nullptr) {
      // Strictly less, so that the terminator read on the next line still lies inside a buffer of
      // kGenerationBufferSize bytes.
      ASSERT_LT(length, kGenerationBufferSize);
      ASSERT_EQ('\0', html[length]);
      if (length > 0) ++rendered;
      FreePoolMemory(session.get(), const_cast<char*>(html));  // the caller's to give back
    }
    // The chunk was defined by the item, so it goes while the item still exists; the item itself
    // is needed for the two conversions below.
    delete chunk;

    // The note form: part items a reader can walk, or a status.
    item->ConvertToMIME("MimeBody", "", nullptr, "HTML", options, 0, "", 0, nullptr);
    // The outcome is read from LastStatus. Only a conversion that reports success must have left
    // part items that can be walked from first to last.
    if (item->LastStatus == kRTOk) {
      Walked walked;
      EXPECT_EQ(kRTOk, WalkMimeParts(note, "MimeBody", &CountPart, &walked));
    }

    // The paged buffer form into a small buffer.
    const uint32_t cap = rng.Pick({1u, 2u, 64u, 500u, 4096u});
    // The block has exactly cap bytes, so a write past the stated room leaves the allocation,
    // where a memory checker can report it. With a cap of 1 there is room for the terminator
    // alone.
    std::unique_ptr<char[]> page(new char[cap]);
    uint32_t pageLength = cap;
    item->GenerateMIMEForRTItem(0, "", nullptr, "HTML", options, 0, "", 0, page.get(), &pageLength, nullptr, nullptr);
    // A result equal to cap would mean that no terminator was found within the room.
    ASSERT_LT(robust::BoundedLength(page.get(), cap), cap);
    ASSERT_LE(pageLength, cap);
    delete item;
  }
  // More than a quarter of the rounds must give a text that is not empty, or the test would also
  // pass when nearly every body was refused.
  EXPECT_GT(rendered, robust::Rounds(60) / 4);
}

}  // namespace
