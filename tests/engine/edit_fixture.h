// The fixture of the editing actions' tests: a note in a memory database whose "Body" is built from
// a record description, an item connected to it, a call of the engine with a chunk definition, and
// the item's records after the call, one entry per record with its signature and bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/alterrichtext.h"
#include "engine/alterwalk.h"
#include "engine/routing.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace edittest {

using testsupport::FontId;
using testsupport::Records;

struct Rec {
  uint16_t Signature;
  std::vector<uint8_t> Bytes;  // the whole record, header included
  std::string Text() const {   // a text run's characters
    return Signature == kSigTextRun && Bytes.size() >= 8 ? std::string(Bytes.begin() + 8, Bytes.end()) : std::string();
  }
  uint8_t FontColor() const { return Bytes.size() >= 8 ? Bytes[6] : 0; }
  uint8_t FontAttributes() const { return Bytes.size() >= 8 ? Bytes[5] : 0; }
  uint16_t Word(size_t at) const { return Bytes.size() >= at + 2 ? plat::GetU16(Bytes.data() + at) : 0; }
};

// The text of the records with each hotspot's content in brackets: "the [cat] sat".
inline std::string Linked(const std::vector<Rec>& records) {
  std::string out;
  for (const Rec& r : records) {
    if (r.Signature == kSigTextRun) out += r.Text();
    if (r.Signature == 0xFFAD || r.Signature == 0xFFA9) out += "[";
    if (r.Signature == 0x00AE || r.Signature == 0x00AA) out += "]";
  }
  return out;
}

// The bytes of all records, for "unchanged" checks and searches.
inline std::string AllBytes(const std::vector<Rec>& records) {
  std::string out;
  for (const Rec& r : records) out.append(r.Bytes.begin(), r.Bytes.end());
  return out;
}

inline std::vector<uint8_t> Payload(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }
inline std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
inline std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A hotspot begin's payload: type, flags, data length, data.
inline std::vector<uint8_t> Hotspot(uint16_t type, uint32_t flags = 0, const std::string& data = "") {
  std::vector<uint8_t> p(8, 0);
  plat::PutU16(p.data(), type);
  plat::PutU32(p.data() + 2, flags);
  plat::PutU16(p.data() + 6, static_cast<uint16_t>(data.size()));
  return Cat(p, Text(data));
}

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    SetAlterRouteEntry(nullptr);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("edit/doc.nsf");
  }
  void TearDown() override {
    session.reset();  // the session deletes its items
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  void Open(const Records& body) {
    if (note != 0) plat::NoteClose(note);
    plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", body); });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
  }

  // Runs the action on a chunk of the definition and answers the call's status.
  RTStatus Run(const char* definition, uint16_t code, uint16_t n1 = 0, uint16_t n2 = 0, const char* t1 = nullptr,
               const char* t2 = nullptr, uint16_t n3 = 0, uint16_t n4 = 0) {
    std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(definition));
    EXPECT_NE(nullptr, chunk) << definition;
    if (chunk == nullptr) return 0xFFFF;
    Prepare(chunk.get());
    return AlterRichTextInternal(chunk.get(), note, "Body", code, n1, n2, n3, n4, t1, t2, nullptr, nullptr, nullptr);
  }
  virtual void Prepare(TavloRTChunk* /*chunk*/) {}

  // The item's records as the engine holds them now.
  std::vector<Rec> Now() const {
    std::vector<Rec> out;
    CDRecordList_Info* list = item->State->CachedRecords;
    if (list == nullptr) {
      CDRecordList_Info* loaded = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, nullptr);
      item->State->CachedRecords = loaded;
      list = loaded;
    }
    for (CDRecordNode* node = list != nullptr ? list->FirstNode : nullptr; node != nullptr; node = node->Next)
      out.push_back({node->Signature, std::vector<uint8_t>(node->Data, node->Data + node->Length)});
    return out;
  }
  // A readable list of the records, for failure messages.
  static std::string Show(const std::vector<Rec>& records) {
    std::string out;
    char buf[32];
    for (const Rec& r : records) {
      std::snprintf(buf, sizeof buf, "%04X", r.Signature);
      out += buf;
      if (r.Signature == kSigTextRun) out += "\"" + r.Text() + "\"";
      out += " ";
    }
    return out;
  }
  static std::vector<Rec> Only(const std::vector<Rec>& records, uint16_t signature) {
    std::vector<Rec> out;
    for (const Rec& r : records)
      if (r.Signature == signature) out.push_back(r);
    return out;
  }
  static std::vector<std::string> Texts(const std::vector<Rec>& records) {
    std::vector<std::string> out;
    for (const Rec& r : Only(records, kSigTextRun)) out.push_back(r.Text());
    return out;
  }
  // The characters of all text runs, in order (the appender joins neighbouring runs of one font).
  static std::string AllText(const std::vector<Rec>& records) {
    std::string out;
    for (const Rec& r : Only(records, kSigTextRun)) out += r.Text();
    return out;
  }
  static size_t Count(const std::vector<Rec>& records, uint16_t signature) { return Only(records, signature).size(); }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
};

}  // namespace edittest
