// What a chunk selects, judged from outside the router: bodies a reader knows (imported pages, the
// engine's samples, an editor-shaped body) are changed through the public chunk API and read back
// from their records. A range, a list or "*" must act as its single indexes applied together; the
// singles of a kind must each take exactly the reader's Nth element; the relations must take what
// lies before, after, outside or up to the single.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "objects/cdfile.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "store/fontspec.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

constexpr const char* kBody = "Body";

struct Rec {
  uint16_t Signature;
  std::vector<uint8_t> Bytes;
};

std::vector<Rec> ReadRecords(plat::NoteHandle note) {
  std::vector<Rec> records;
  for (const std::vector<uint8_t>& value : testsupport::InstanceValues(note, kBody)) {
    size_t at = 2;
    while (at + 2 <= value.size()) {
      const uint8_t high = value[at + 1];
      uint16_t signature = 0;
      uint32_t length = 0;
      if (high == 0xFF) {
        signature = plat::GetU16(value.data() + at);
        length = plat::GetU16(value.data() + at + 2);
      } else if (high == 0) {
        signature = plat::GetU16(value.data() + at);
        length = plat::GetU32(value.data() + at + 2);
      } else {
        signature = value[at];
        length = high;
      }
      if (length < 2 || at + length > value.size()) break;
      records.push_back({signature, std::vector<uint8_t>(value.begin() + at, value.begin() + at + length)});
      at += length + (length & 1);
    }
  }
  return records;
}

std::string Dump(const std::vector<Rec>& records) {
  std::string out;
  for (const Rec& r : records) {
    char head[16];
    std::snprintf(head, sizeof head, "%04X", r.Signature);
    out += head;
    if (r.Signature == 0xFF85)
      out += "'" + plat::LmbcsToUtf8(std::string(r.Bytes.begin() + 8, r.Bytes.end())) + "'";
    if (r.Signature == 0xA4 || r.Signature == 0xD0) out += "[" + std::to_string(r.Bytes[2]) + std::to_string(r.Bytes[3]) + "]";
    out += ' ';
  }
  return out;
}

// The body as a reader sees it, one line per paragraph: its text, bold runs between '*'; table
// structure as lines of their own ("<table>", "<cell r,c>", "</table>"), a picture as "[pic]".
// Paragraphs are told apart as the renderer does: a paragraph record, or a paragraph reference not
// right after one (definitions between them belong to the paragraph that follows).
std::vector<std::string> View(const std::vector<Rec>& records) {
  std::vector<std::string> lines;
  bool open = false;       // a paragraph line is open
  bool afterMarker = false;  // the last structural record was a paragraph record (definitions skipped)
  bool sawContent = false;   // a record other than a definition has passed
  auto newLine = [&] {
    lines.emplace_back();
    open = true;
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const Rec& r = records[i];
    const uint16_t s = r.Signature;
    if (s == 0x81) {
      newLine();
      afterMarker = true;
      sawContent = true;
      continue;
    }
    if (s == 0xFF82 || s == 0xFFBB || s == 0xA6) continue;
    if (s == 0x83) {
      if ((!afterMarker && sawContent) || !open) newLine();
      afterMarker = false;
      sawContent = true;
      continue;
    }
    sawContent = true;
    afterMarker = false;
    if (s == 0xA3 || s == 0xCF) {
      lines.push_back("<table>");
      open = false;
    } else if (s == 0xA4 || s == 0xD0) {
      lines.push_back("<cell " + std::to_string(r.Bytes[2] + 1) + "," + std::to_string(r.Bytes[3] + 1) + ">");
      open = false;
    } else if (s == 0xA5 || s == 0xD1) {
      lines.push_back("</table>");
      open = false;
    } else if (s == 0xFF85) {
      if (!open) newLine();
      const std::string text = plat::LmbcsToUtf8(std::string(r.Bytes.begin() + 8, r.Bytes.end()));
      if (text.empty()) continue;
      const bool bold = (r.Bytes[5] & kAttrBold) != 0;
      lines.back() += bold ? "*" + text + "*" : text;
    } else if (s == 0x99) {
      if (!open) newLine();
      lines.back() += "[pic]";
    }
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + " / ";
  return out;
}

using Method = std::function<RTStatus(TavloRTChunk*)>;
using BodyMaker = std::function<void(plat::NoteHandle note, LSXLsiSession* session)>;

BodyMaker Html(std::string html) {
  return [html](plat::NoteHandle note, LSXLsiSession* session) {
    auto* item = new TavloRTItem(session);
    ASSERT_EQ(kRTOk, item->CreateBackend(note, kBody, 1));
    ASSERT_EQ(kRTOk, item->DefaultChunk->AppendHTML("IN", html.c_str(), ""));
    ASSERT_EQ(kRTOk, item->Save());
  };
}

BodyMaker Sample(std::string name) {
  return [name](plat::NoteHandle note, LSXLsiSession*) {
    const std::string path = std::string(TAVLO_SAMPLES_DIR) + "/" + name;
    ASSERT_EQ(kRTOk, LoadCDFileIntoNote(path.c_str(), note, kBody, nullptr)) << path;
  };
}

BodyMaker Fixture(testsupport::Records records) {
  return [records](plat::NoteHandle note, LSXLsiSession*) {
    ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, kBody, records));
  };
}

std::string Divs(int n) {
  std::string html = "<html><body>";
  for (int i = 0; i < n; ++i) html += "<div>line" + std::to_string(i) + "</div>";
  return html + "</body></html>";
}

const Method kBold = [](TavloRTChunk* c) { return c->ChangeFont("+Bold", "", 0); };
const Method kRemove = [](TavloRTChunk* c) { return c->Remove(); };

class ChunkOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db = std::make_unique<testsupport::NotesDb>("oracle/mail.nsf");
  }
  void TearDown() override {
    db.reset();
    testsupport::ResetPlatform();
  }
  struct Outcome {
    RTStatus Status = 0;
    std::vector<std::string> Lines;
  };
  // A fresh body, the definition, the method, the body read back.
  Outcome Run(const BodyMaker& body, const char* definition, const Method& method) {
    Outcome out;
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note, &session);
    if (definition != nullptr) {
      auto* item = new TavloRTItem(&session);
      EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
      TavloRTChunk* chunk = item->DefineChunk(definition);
      EXPECT_NE(nullptr, chunk) << definition;
      if (chunk != nullptr) out.Status = method(chunk);
      EXPECT_EQ(kRTOk, item->Save());
    }
    out.Lines = View(ReadRecords(note));
    plat::NoteClose(note);
    return out;
  }
  std::string Records(const BodyMaker& body) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note, &session);
    std::string d = Dump(ReadRecords(note));
    plat::NoteClose(note);
    return d;
  }
  std::unique_ptr<testsupport::NotesDb> db;
};

TEST_F(ChunkOracleTest, Probe) {
  const char* env = std::getenv("ORACLE_PROBE");
  if (env == nullptr) GTEST_SKIP();
  const BodyMaker body = std::string(env).find(".cd") != std::string::npos ? Sample(env) : Html(testsupport::ReadFileBytes(env));
  std::printf("%s\n", Records(body).c_str());
  std::printf("orig %s\n", Joined(Run(body, nullptr, kBold).Lines).c_str());
  std::string defs = std::getenv("ORACLE_DEFS") != nullptr ? std::getenv("ORACLE_DEFS") : "";
  size_t at = 0;
  while (at < defs.size()) {
    size_t end = defs.find('|', at);
    if (end == std::string::npos) end = defs.size();
    const std::string d = defs.substr(at, end - at);
    at = end + 1;
    Outcome b1 = Run(body, d.c_str(), kBold);
    std::printf("%-24s bold   %d %s\n", d.c_str(), b1.Status, Joined(b1.Lines).c_str());
    Outcome r1 = Run(body, d.c_str(), kRemove);
    std::printf("%-24s remove %d %s\n", d.c_str(), r1.Status, Joined(r1.Lines).c_str());
  }
}

}  // namespace
