// A walk context around the real record appender, as the command engine sets one up for an insertion:
// a session, an item connected to the "Body" of a note of a fresh database, and the appender's output
// stream into it. Tests call a builder with the context and read the records it appended.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "builders/builders.h"
#include "store/altercontext.h"
#include "objects/chunkmethods.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/notesdb.h"
#include "store/appender.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace buildertest {

// One appended record: its signature and its bytes (header included, without padding).
struct Rec {
  uint16_t Signature = 0;
  std::vector<uint8_t> Bytes;
  uint16_t U16(size_t at) const { return at + 2 <= Bytes.size() ? plat::GetU16(Bytes.data() + at) : 0xFFFF; }
  uint32_t U32(size_t at) const { return at + 4 <= Bytes.size() ? plat::GetU32(Bytes.data() + at) : 0xFFFFFFFF; }
  uint8_t U8(size_t at) const { return at < Bytes.size() ? Bytes[at] : 0xFF; }
  std::string Text(size_t at, size_t length) const {
    return at + length <= Bytes.size() ? std::string(Bytes.begin() + at, Bytes.begin() + at + length) : "<short>";
  }
};

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("builders/test.nsf");
    session = std::make_unique<LSXLsiSession>();
    ASSERT_EQ(plat::kOK, plat::NoteCreate(db->Handle(), &note));
    ASSERT_EQ(plat::kOK, plat::ItemAppend(note, 0, "Body", plat::kTypeRichText, nullptr, 0));
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
    context = std::make_unique<AlterContext_Info>();
    context->session = session.get();
    context->noteHandle = note;
    context->writer.Session = session.get();
    context->writer.Item = item;
    context->writer.KeepCellMargins = 1;
    context->paragraphRecord[0] = static_cast<uint8_t>(kSigParagraph);
    context->paragraphRecord[1] = 2;
    const uint8_t textTemplate[8] = {0x85, 0xFF, 8, 0, 1, 0, 0, 10};
    std::memcpy(item->State->TextTemplate, textTemplate, sizeof textTemplate);
    ASSERT_EQ(kRTOk, OpenOutputSegment(&context->writer));
    TableFitsWindow = 0;
  }
  void TearDown() override {
    plat::ClearFaults();
    if (session != nullptr && session->State != nullptr) ReleaseTableLayout(session.get(), kMaxTableCells);
    context.reset();
    session.reset();  // deletes the item with its output list
    plat::NoteClose(note);
    db.reset();
    TableFitsWindow = 0;
    testsupport::ResetPlatform();
  }

  // The column layout as AppendTable makes it: even widths of the item's default table width, and
  // the column property strings given.
  void Columns(uint16_t columns, const std::vector<const char*>& specs = {}, uint16_t fitToWindow = 0) {
    ASSERT_EQ(kRTOk, PrepareTableLayout(session.get(), item, columns, fitToWindow, nullptr, specs.data(),
                                        static_cast<uint16_t>(specs.size())));
  }

  std::vector<Rec> Records() const {
    std::vector<Rec> out;
    const CDRecordList_Info* list = item->State->OutputList;
    if (list == nullptr) return out;
    for (const CDRecordNode* n = NextCDRecord(list, nullptr); n != nullptr; n = NextCDRecord(list, n))
      out.push_back({n->Signature, std::vector<uint8_t>(n->Data, n->Data + n->Length)});
    return out;
  }
  std::vector<uint16_t> Signatures() const {
    std::vector<uint16_t> out;
    for (const Rec& r : Records()) out.push_back(r.Signature);
    return out;
  }
  // The n-th record of the signature (0 = the first); an empty record when there is none.
  Rec Nth(uint16_t signature, size_t n = 0) const {
    for (const Rec& r : Records())
      if (r.Signature == signature && n-- == 0) return r;
    return {};
  }
  size_t CountOf(uint16_t signature) const {
    size_t count = 0;
    for (const Rec& r : Records()) count += r.Signature == signature ? 1 : 0;
    return count;
  }

  // Ends the output and makes it the item's content, as the engine's write-back does, and saves the
  // note.
  void Commit() {
    ASSERT_EQ(kRTOk, CloseOutputSegment(&context->writer));
    RTItemState* state = item->State;
    state->CachedRecords = state->OutputList;
    state->OutputList = nullptr;
    ASSERT_EQ(kRTOk, item->Commit());
  }

  // Runs the build with each heap allocation failing in turn, from the first, until a run succeeds;
  // after each failing run `failed` checks the state. The build must fail with kRTNoMemory, or with
  // the status the host gives for a failed allocation (mapped by `hostStatus`), and never pass it by.
  template <typename Build, typename Check>
  void SweepAllocations(Build build, Check failed, RTStatus hostStatus = kRTNoMemory) {
    bool succeeded = false;
    for (unsigned n = 1; n < 500 && !succeeded; ++n) {
      SCOPED_TRACE(n);
      TearDown();
      SetUp();
      plat::FailNth(plat::FaultPoint::HeapAllocate, n);
      const RTStatus st = build();
      plat::ClearFaults();
      succeeded = st == kRTOk;
      if (succeeded) break;
      EXPECT_TRUE(st == kRTNoMemory || st == hostStatus) << st;
      failed();
    }
    EXPECT_TRUE(succeeded);
  }

  std::unique_ptr<testsupport::NotesDb> db;
  std::unique_ptr<LSXLsiSession> session;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
  std::unique_ptr<AlterContext_Info> context;
};

}  // namespace buildertest
