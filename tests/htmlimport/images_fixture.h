// Shared set-up of the image import's tests: a connected item on a fresh database, an import context
// diverting into its pending list, a scratch folder, and readers of the records an import wrote.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "htmlimport/imageimport.h"
#include "htmlimport/import_fixture.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/settings.h"
#include "store/altercontext.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"


// A picture of 2 x 3 pixels as far as a reader of its header goes.
inline const std::string kGif("GIF89a\x02\x00\x03\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x02\x00\x03\x00\x00\x02\x02\x44\x01\x00;", 35);

struct PendingRec {
  uint16_t Signature = 0;
  std::vector<uint8_t> Bytes;
  std::string Text(size_t from) const { return Bytes.size() > from ? std::string(Bytes.begin() + from, Bytes.end()) : ""; }
};

class ImageImportTest : public WalkTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    OpenWalk("htmlimport/images.nsf");
    if (HasFatalFailure()) return;
    plat::SettingsRemove("QuorEditDebug");
    import_->LocalResourcePrefix = CopyOwnedText("/images/", 8);
    std::strcpy(import_->ImageView, "$QVIV");
    SetDiversion(walk_.get(), import_.get());
    char folder[] = "/tmp/tavlo-images-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override {
    ReleaseImageCache(import_.get());
    ReleaseBorderCache(import_.get());
    plat::HeapFree(import_->LocalResourcePrefix);
    plat::HeapFree(import_->BlankAltString);
    plat::HeapFree(import_->OptionsText);
    WalkTest::TearDown();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void SetText(char** field, const std::string& text) {
    plat::HeapFree(*field);
    *field = CopyOwnedText(text.c_str(), text.size());
  }
  void SetBase(const std::string& base) {
    std::snprintf(import_->BasePathname, sizeof import_->BasePathname, "%s", base.c_str());
  }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  // Parses the page and imports its n-th element of that name.
  RTStatus ImportOne(const std::string& html, const char* element = "img", int n = 0) {
    FreePendingList(import_.get());
    ReleaseImageCache(import_.get());
    ReleaseBorderCache(import_.get());
    Parse(html);
    HTMLNode_Info* node = Find(element, n);
    EXPECT_NE(nullptr, node) << html;
    if (node == nullptr) return kRTBadArgument;
    return ImportImage(walk_.get(), import_.get(), node);
  }

  std::vector<PendingRec> Records() const {
    std::vector<PendingRec> out;
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      out.push_back({n->Signature, std::vector<uint8_t>(n->Data, n->Data + n->Length)});
    return out;
  }
  size_t Count(uint16_t signature) const {
    size_t n = 0;
    for (const PendingRec& r : Records()) n += r.Signature == signature ? 1 : 0;
    return n;
  }
  const PendingRec* First(uint16_t signature) const {
    for (const CDRecordNode* n = import_->PendingHead; n != nullptr; n = n->Next)
      if (n->Signature == signature) {
        found_ = {n->Signature, std::vector<uint8_t>(n->Data, n->Data + n->Length)};
        return &found_;
      }
    return nullptr;
  }
  std::vector<uint16_t> Signatures() const {
    std::vector<uint16_t> out;
    for (const PendingRec& r : Records()) out.push_back(r.Signature);
    return out;
  }
  // The storage link's text (a URL image's address), "(none)" without one.
  std::string LinkTarget() const {
    const PendingRec* link = First(kSigStorageLink);
    if (link == nullptr || link->Bytes.size() < 24) return "(none)";
    return std::string(link->Bytes.begin() + 24, link->Bytes.begin() + 24 + plat::GetU16(link->Bytes.data() + 10));
  }
  std::string AltText() const {
    const PendingRec* alt = First(kSigAltText);
    if (alt == nullptr || alt->Bytes.size() < 12) return "(none)";
    return std::string(alt->Bytes.begin() + 12, alt->Bytes.begin() + 12 + plat::GetU16(alt->Bytes.data() + 4));
  }
  bool AnyRecordHolds(const std::string& text) const {
    for (const PendingRec& r : Records())
      if (std::string(r.Bytes.begin(), r.Bytes.end()).find(text) != std::string::npos) return true;
    return false;
  }
  std::string ImageData() const {
    std::string out;
    for (const PendingRec& r : Records())
      if (r.Signature == kSigImageSegment && r.Bytes.size() >= 10) out += r.Text(10).substr(0, plat::GetU16(r.Bytes.data() + 6));
    return out;
  }

  std::string dir_;
  mutable PendingRec found_;
};


