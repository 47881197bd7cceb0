// Set-up of the walk tests that read records back: an item connected to a note of a fresh database, a
// walk context whose stream diverts every record into the import's pending list, a current paragraph
// definition (id 1, one-inch margins) and reference, and the pending records as a readable list.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/import_fixture.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

// One record of the pending list.
struct WalkRecord {
  uint16_t Signature = 0;
  std::vector<uint8_t> Bytes;
  bool IsRun() const { return Signature == kSigTextRun; }
  std::string RunText() const {
    return Bytes.size() > 8 ? std::string(Bytes.begin() + 8, Bytes.end()) : std::string();
  }
  uint16_t Word(size_t at) const { return Bytes.size() >= at + 2 ? plat::GetU16(Bytes.data() + at) : 0; }
  // A paragraph definition read back; Length 0 when the record is none.
  _CDPABDEFEXT Definition() const {
    _CDPABDEFEXT def;
    if (ReadPABDefinition(Bytes.data(), Bytes.size(), &def) != kRTOk) def.Length = 0;
    return def;
  }
};

class WalkRecordsTest : public WalkTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    OpenWalk("htmlimport/walkrecords.nsf");
    if (HasFatalFailure()) return;
    UseParagraphRecord();
    import_->BasePABID = 1;
    SetDiversion(walk_.get(), import_.get());
  }

  // The walk's paragraph state as an import starts it: definition 1 with one-inch margins in force.
  void ResetParagraphState() {
    _CDPABDEFEXT def;
    def.PABID = 1;
    def.LeftMargin = 1440;
    def.FirstLineLeftMargin = 1440;
    def.Tab[0] = 720;
    ASSERT_EQ(kRTOk, WritePABDefinition(def, walk_->currentPAB, sizeof walk_->currentPAB));
    const uint8_t reference[4] = {static_cast<uint8_t>(kSigPABReference), 4, 1, 0};
    std::memcpy(walk_->currentPABRef, reference, sizeof reference);
    walk_->nextPABID = 1;
    walk_->haveCurrentPAB = 1;
  }

  // Parses the page and walks it into the pending list from a fresh state.
  void Import(std::string_view html) {
    FreePendingList(import_.get());
    import_->ListLevel = 0;
    std::memset(import_->ListDefinitions, 0, sizeof import_->ListDefinitions);
    std::memset(import_->ItemParagraphIDs, 0, sizeof import_->ItemParagraphIDs);
    ResetParagraphState();
    Parse(html);
    WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  }

  std::vector<WalkRecord> Records() const {
    std::vector<WalkRecord> out;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      out.push_back({n->Signature, std::vector<uint8_t>(n->Data, n->Data + n->Length)});
    return out;
  }
  std::vector<WalkRecord> Of(uint16_t signature) const {
    std::vector<WalkRecord> out;
    for (const WalkRecord& r : Records())
      if (r.Signature == signature) out.push_back(r);
    return out;
  }
  // The id of the last paragraph reference before the run holding the text; 0 when none.
  uint16_t ReferenceBefore(const std::string& text) const {
    uint16_t id = 0;
    for (const WalkRecord& r : Records()) {
      if (r.Signature == kSigPABReference) id = r.Word(2);
      if (r.IsRun() && r.RunText() == text) return id;
    }
    return 0;
  }
  // The definition of that id written last, Length 0 when none.
  _CDPABDEFEXT DefinitionOf(uint16_t id) const {
    _CDPABDEFEXT found;
    found.Length = 0;
    for (const WalkRecord& r : Of(kSigPABDefinition))
      if (r.Definition().PABID == id) found = r.Definition();
    return found;
  }

};
