// The HTML writer over damaged record lists: with the writers as built, any run of records ends with a
// status, the output never passes its buffer, and the session's pool is whole again afterwards.
#include "htmlgen/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "htmlgen/gen_fixture.h"
#include "bodies.h"
#include "fuzz.h"
#include "platform/notesdb.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using robust::Bytes;
using robust::Rng;

// The null entry hands Setup or SetupMime no option text at all, which is a different case from an
// empty string; the trace further down has to test for it before printing.
const char* const kOptions[] = {
    nullptr,
    "iVornastel=Yes",
    "MaxLineLength=20 UsePTags=Yes",
    "Generation=XHTML FillEmptyTableCells=Yes SuppressFonts=No",
    "CSSBorders=Yes SectionsInCSS=Yes TabbedTablesInCSS=Yes PreserveSpaces=Yes PreserveTabs=Yes",
    "SuppressImages=Yes SuppressLinks=Yes SuppressAttachments=Yes",
    "MakeURLHotspots=Yes UseXMLEntities=Yes ExtendedSpecialCharacters=Yes",
    "Charset=utf-8 ContentTransferEncoding=quoted-printable",
    "ForceFontFace=Arial ForceFontSize=3 ForceFontColor=red StandardFontTags=Yes",
};

// The record list is freed through the base fixture's session, so TearDown frees it before calling
// the base TearDown. SetUp runs the other way round, with the base first.
class RobustDispatch : public gentest::GenerationFixture {
 protected:
  void SetUp() override {
    GenerationFixture::SetUp();
    db = std::make_unique<testsupport::NotesDb>("robust/gen.nsf");
  }
  void TearDown() override {
    FreeList();
    db.reset();
    GenerationFixture::TearDown();
  }
  void FreeList() {
    // A null list makes this safe to repeat: it runs at the start and end of a round and again in
    // TearDown, where it picks up the list of a round that a failed ASSERT left early.
    if (list == nullptr) return;
    FreeCDRecordList(session.get(), list);
    delete list;
    list = nullptr;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  CDRecordList_Info* list = nullptr;
};

TEST_F(RobustDispatch, DamagedListsRenderWithinTheBuffer) {
  Rng rng(robust::Seed(0xD15B0001));
  int rendered = 0;
  for (int round = 0; round < robust::Rounds(120); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const testsupport::Records body = robust::PickBody(rng);
    const std::vector<Bytes> instances = robust::DamagedInstances(rng, body, !rng.OneIn(5));
    // Each damaged byte run is added under the same item name, so the loader meets a Body made of
    // several instances when there is more than one.
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) {
      for (const Bytes& records : instances) testsupport::AddRichText(n, "Body", records);
    });
    const plat::NoteHandle note = db->Open(id);
    FreeList();
    RTStatus st = 0;
    list = LoadCDRecordList(item, 0, nullptr, 0, 0, note, "Body", &st);
    ASSERT_NE(nullptr, list);
    const char* options = rng.Pick(kOptions);
    SCOPED_TRACE(options != nullptr ? options : "(no options)");
    XMLGen_Info* g = rng.OneIn(4) ? SetupMime(options) : Setup(options);
    ASSERT_EQ(kRTOk, status);
    ASSERT_NE(nullptr, g->OutputBuffer);
    // Rewinding the cursor to the buffer's start lets the later comparison count only what this
    // render wrote.
    g->OutputCursor = g->OutputBuffer;
    g->OutputBuffer[0] = '\0';
    g->CurrentRecord = list->FirstNode;
    g->RangeEndRecord = list->LastNode;

    const RTStatus result = PrXMLStr(g, 0, 0, kXMLRenderAndFinish);
    (void)result;  // any status: this test is about staying within bounds
    // The upper bound is inclusive: a cursor equal to OutputBuffer + OutputSize stands just past
    // the last byte and still passes.
    ASSERT_GE(g->OutputCursor, g->OutputBuffer);
    ASSERT_LE(g->OutputCursor, g->OutputBuffer + g->OutputSize);
    if (g->OutputCursor > g->OutputBuffer) ++rendered;
    ReleaseContext();
    FreeList();
    plat::NoteClose(note);
    // This check has to follow ReleaseContext and FreeList, since memory they still held would
    // count as not free.
    ASSERT_TRUE(testsupport::PoolAllFree(session->State->PoolList));
  }
  // Guards against a test that passes because nothing was written: of 120 rounds, at least 61 must
  // move the cursor.
  EXPECT_GT(rendered, robust::Rounds(120) / 2);
}

}  // namespace
