// A session with one item and one chunk, and a generation context set up from an option string.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "htmlgen/xmlgen.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace gentest {

class GenerationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    item = new TavloRTItem(session.get());
    chunk = new TavloRTChunk(session.get(), item);
  }
  void TearDown() override {
    ReleaseContext();
    session.reset();
    testsupport::ResetPlatform();
  }

  // Sets up a fresh context; the options' length is their whole text.
  XMLGen_Info* Setup(const char* options, GenerationArgs args = {}) {
    ReleaseContext();
    ctx = std::make_unique<XMLGen_Info>();
    args.Options = options;
    args.OptionsLength = options != nullptr ? static_cast<uint16_t>(std::strlen(options)) : 0;
    status = SetUpGenerationContext(ctx.get(), chunk, args, &errorNumber);
    return ctx.get();
  }
  XMLGen_Info* SetupMime(const char* options) {
    GenerationArgs args;
    args.MimeSwitch = 1;
    args.PartNumber = 2;
    return Setup(options, args);
  }
  XMLGen_Info* SetupMode(const char* options, const char* mode, int mime = 0) {
    GenerationArgs args;
    args.GenerationModeName = mode;
    args.MimeSwitch = mime;
    return Setup(options, args);
  }
  void ReleaseContext() {
    if (ctx) ReleaseGenerationContext(ctx.get());
    ctx.reset();
  }

  // Stores the records as the "Body" of a new note of db (opened into *note) and loads them.
  CDRecordList_Info* LoadBody(testsupport::NotesDb* db, const testsupport::Records& r, plat::NoteHandle* note) {
    const plat::NoteId id =
        db->AddDocument([&](plat::NoteHandle n) { ASSERT_EQ(0, testsupport::AddRichTextInstance(n, "Body", r)); });
    *note = db->Open(id);
    RTStatus st = 0;
    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, *note, "Body", &st);
    EXPECT_EQ(0, st);
    return list;
  }
  // Points the context's walk over the whole list, with an empty output.
  static void WalkOver(XMLGen_Info* g, const CDRecordList_Info* list) {
    g->OutputCursor = g->OutputBuffer;
    g->OutputBuffer[0] = '\0';
    g->CurrentRecord = list->FirstNode;
    g->RangeEndRecord = list->LastNode;
  }
  // Indexes the list's paragraph definitions as the generation's pre-scan does.
  static void IndexDefinitions(XMLGen_Info* g, const CDRecordList_Info* list) {
    for (CDRecordNode* n = list->FirstNode; n != nullptr; n = n->Next)
      if (n->Signature == 0xFF82 && g->PABDefinitionCount < kPABDefinitionSlots - 1)
        g->PABDefinitionNodes[++g->PABDefinitionCount] = n;
  }

  std::unique_ptr<LSXLsiSession> session;
  TavloRTItem* item = nullptr;
  TavloRTChunk* chunk = nullptr;
  std::unique_ptr<XMLGen_Info> ctx;
  RTStatus status = 0;
  uint16_t errorNumber = 0;
};

}  // namespace gentest
