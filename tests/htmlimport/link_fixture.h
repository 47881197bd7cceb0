// Shared set-up of the link and attachment-link tests: a saved note (so that it has a universal id)
// with a "Body" item connected to an item of a fresh database, a walk context whose chunk carries the
// link texts, and the pending list read back as records. Links resolve into Notes links; the base
// path is "/base/" and the image view "$QVIV".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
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
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace linktest {

// One record of the pending list.
struct Rec {
  uint16_t Signature = 0;
  std::vector<uint8_t> Bytes;
  bool IsRun() const { return Signature == kSigTextRun || Signature == kSigBidiTextRun; }
  std::string RunText() const { return Bytes.size() > 8 ? std::string(Bytes.begin() + 8, Bytes.end()) : std::string(); }
  bool Holds(std::string_view text) const {
    return std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()).find(text) !=
           std::string_view::npos;
  }
  uint16_t Word(size_t at) const { return at + 2 <= Bytes.size() ? plat::GetU16(Bytes.data() + at) : 0; }
};

// The texts a note link holds, as 16, 32 and 32 upper-case digits.
inline std::string ReplicaHex(const uint8_t* p) {
  char text[17];
  std::snprintf(text, sizeof text, "%08X%08X", plat::GetU32(p + 4), plat::GetU32(p));
  return text;
}
inline std::string UnidHex(const uint8_t* p) {
  char text[33];
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X", plat::GetU32(p + 4), plat::GetU32(p), plat::GetU32(p + 12),
                plat::GetU32(p + 8));
  return text;
}

class LinkTest : public WalkTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    OpenWalk("htmlimport/links.nsf");
    if (HasFatalFailure()) return;
    // Saved once, so that the note has the universal id the links name.
    ASSERT_EQ(plat::kOK, plat::NoteUpdate(note_, 0));
    plat::OriginatorId oid{};
    ASSERT_EQ(plat::kOK, plat::NoteGetOriginatorId(note_, &oid));
    noteUnid_ = UnidHex(reinterpret_cast<const uint8_t*>(&oid));
    plat::TimeDate replica{};
    ASSERT_EQ(plat::kOK, plat::DbGetReplicaId(db_->Handle(), &replica));
    replica_ = ReplicaHex(reinterpret_cast<const uint8_t*>(&replica));
    walk_->chunk = item_->DefaultChunk;
    UseParagraphRecord();
    import_->ResolveDoclinks = 1;
    import_->AutoAttachFiles = 1;
    std::strcpy(import_->BasePathname, "/base/");
    std::strcpy(import_->ImageView, "$QVIV");
    SetDiversion(walk_.get(), import_.get());
  }

  // Parses the page and walks it into a fresh pending list; the walk's status.
  RTStatus Import(std::string_view html) {
    FreePendingList(import_.get());
    import_->DefaultViewID[0] = '\0';
    Parse(html);
    return WalkHTMLNodes(walk_.get(), import_.get(), import_->Root, 1);
  }

  std::vector<Rec> Records() const {
    std::vector<Rec> out;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      out.push_back({n->Signature, std::vector<uint8_t>(n->Data, n->Data + n->Length)});
    return out;
  }
  int Count(uint16_t signature) const {
    int n = 0;
    for (const Rec& r : Records()) n += r.Signature == signature ? 1 : 0;
    return n;
  }
  const Rec* First(uint16_t signature, std::vector<Rec>& keep) const {
    keep = Records();
    for (const Rec& r : keep)
      if (r.Signature == signature) return &r;
    return nullptr;
  }
  std::string AllText() const {
    std::string out;
    for (const Rec& r : Records())
      if (r.IsRun()) out += r.RunText();
    return out;
  }
  // The text inside hotspots (between a hotspot begin and its end record).
  std::string HotspotText() const {
    std::string out;
    bool inside = false;
    for (const Rec& r : Records()) {
      if (r.Signature == kSigV4HotspotBegin || r.Signature == kSigHotspotBegin) inside = true;
      if (r.Signature == kSigV4HotspotEnd || r.Signature == kSigHotspotEnd) inside = false;
      if (inside && r.IsRun()) out += r.RunText();
    }
    return out;
  }

  std::string noteUnid_;
  std::string replica_;
};

}  // namespace linktest
