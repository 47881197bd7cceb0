// The command engine over damaged items: presence answers, text reads and a rebuilding action walk
// whatever loads, and a rebuild never costs the stored item anything: over a list that lost records
// it is refused and the item stays byte for byte, and any failure leaves the item as it was.
#include "engine/alterrichtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bodies.h"
#include "engine/alterwalk.h"
#include "fuzz.h"
#include "store/chunkdef.h"
#include "objects/chunkprops.h"
#include "objects/itemprops.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using robust::Bytes;
using robust::Rng;

constexpr const char* kBody = "Body";
// An action that rebuilds the item and has no work of its own inside a target.
constexpr uint16_t kPlainModifyingCode = 4;

const char* const kDefinitions[] = {
    "Everything",      "Graphic 1",         "Table 1",       "Inside Table 1; Row 2", "Text 2",
    "Paragraph 3",     "Section 1",         "Hotspot 1",     "Before Graphic 1",      "After Table 1",
    "Text 'Hello' 1",  "Outside Table 1",   "Table *",       "Text *",                "Inside Hotspot 1",
    "Table 1; Row 1; Column 2", "Starts With Paragraph 2", "Ends With Table 1", "Text Substring 'a' *",
};

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& values) {
  std::vector<uint8_t> out;
  for (const auto& v : values)
    if (v.size() > 2) out.insert(out.end(), v.begin() + 2, v.end());
  return out;
}

class RobustWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    SetAlterRouteEntry(nullptr);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("robust/walk.nsf");
  }
  void TearDown() override {
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  void OpenRaw(const std::vector<Bytes>& instances) {
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) {
      for (const Bytes& records : instances) testsupport::AddRichText(n, kBody, records);
    });
    if (note != 0) plat::NoteClose(note);
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
  }
  std::vector<uint8_t> Stored() const { return Joined(testsupport::InstanceValues(note, kBody)); }
  bool Truncated() {
    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, note, kBody);
    const bool truncated = list != nullptr && list->Truncated != 0;
    FreeCDRecordList(session.get(), list);
    delete list;
    return truncated;
  }
  RTStatus Run(TavloRTChunk* chunk, uint16_t code, uint16_t n1 = 0) {
    return AlterRichTextInternal(chunk, note, kBody, code, n1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  RTSessionState* State() const { return session->State; }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
};

TEST_F(RobustWalk, DamagedItemsAreWalkedAndNeverLoseRecords) {
  Rng rng(robust::Seed(0xA17E0001));
  int refused = 0, rebuilt = 0;
  for (int round = 0; round < robust::Rounds(160); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const testsupport::Records body = robust::PickBody(rng);
    OpenRaw(robust::DamagedInstances(rng, body));
    item->CacheRecords = 0;
    const std::vector<uint8_t> before = Stored();
    const bool truncated = Truncated();

    const char* definition = rng.Pick(kDefinitions);
    SCOPED_TRACE(definition);
    TavloRTChunk* chunk = item->DefineChunk(definition);
    ASSERT_NE(nullptr, chunk);

    // Reading walks: answers within the records, nothing stored changes.
    State()->QueryResult = State()->QueryResult2 = 0;
    const RTStatus located = Run(chunk, kActionPresence, kPresenceLocate);
    ASSERT_EQ(kRTOk, located);
    ASSERT_LE(State()->QueryResult, State()->QueryResult2);
    ASSERT_EQ(kRTOk, Run(chunk, kActionPresence, kPresenceExists));
    Run(chunk, kActionGetProperty, kPropertyIdText);
    ASSERT_LE(session->TextLength, sizeof session->TextBuffer);
    char text[16];
    const uint16_t got = chunk->GetText(nullptr, text, 1 + rng.Below(sizeof text), 0, nullptr);
    ASSERT_LT(got, sizeof text);
    ASSERT_EQ('\0', text[got]);  // the text itself may hold NUL bytes
    ASSERT_EQ(before, Stored());

    // A rebuild: refused over a list that lost records; whatever fails leaves the item as it was.
    const RTStatus status = Run(chunk, kPlainModifyingCode);
    if (truncated) {
      ASSERT_EQ(kRTErrorNumberSet, status);
    }
    if (status != kRTOk) {
      ASSERT_EQ(before, Stored());
      ++refused;
    } else {
      ++rebuilt;
      ASSERT_FALSE(Truncated());  // what a rebuild writes reads back whole
    }
    ASSERT_EQ(nullptr, item->State->OutputList);

    // Through the gateway as well, narrowed by another definition for the one call.
    const std::vector<uint8_t> now = Stored();
    chunk->AlterRichText(kPlainModifyingCode, 0, 0, 0, 0, nullptr, nullptr, rng.Pick(kDefinitions), nullptr);
    if (chunk->Status != kRTOk) {
      ASSERT_EQ(now, Stored());
    }
    delete chunk;
    delete item;
    item = nullptr;
  }
  EXPECT_GT(refused, 20);
  EXPECT_GT(rebuilt, 20);
}

// The chunk methods that change text, fonts, paragraphs and elements, with hostile arguments, over
// damaged items: whatever they answer, an item whose records could not all be read is left as it was,
// and so is any item whose change failed.
TEST_F(RobustWalk, ChunkMethodsNeverCostTheItemRecords) {
  Rng rng(robust::Seed(0xA17E0003));
  const std::vector<std::string> fonts = {"BOLD", "+ITALIC -BOLD", "12pt Arial RED", "999pt", "HighlightYellow",
                                          "RGB(1,2,3) Plain", "COLOR999", "'Times"};
  const std::vector<std::string> styles = {"LEFTMARGIN=1.5", "Justify=center +KEEP_TOGETHER", "Tabs='L1 R2 C3'",
                                           "BULLET", "-LIST_TYPE", "LEFTMARGIN=1e99 Tabs=1,2,3,4,5,6,7,8,9,10"};
  const std::vector<std::string> words = {"Hello", "a", "*", "?", "\x10\x27\x3B", "World", "x y", ""};
  int changed = 0, failed = 0;
  for (int round = 0; round < robust::Rounds(120); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const testsupport::Records body = robust::PickBody(rng);
    OpenRaw(robust::DamagedInstances(rng, body, !rng.OneIn(4)));
    const std::vector<uint8_t> before = Stored();
    const bool truncated = Truncated();
    const char* definition = rng.Pick(kDefinitions);
    SCOPED_TRACE(definition);
    TavloRTChunk* chunk = item->DefineChunk(definition);
    ASSERT_NE(nullptr, chunk);
    chunk->TextWildcards = static_cast<uint16_t>(rng.Below(2));
    chunk->CaseSensitive = static_cast<uint16_t>(rng.Below(2));

    // Queries first: they change nothing.
    chunk->Exists();
    chunk->GetCount(rng.Pick({"Text", "Table", "Row", "Paragraph", "Frobnicate", ""}));
    chunk->GetTargetProperties(rng.Pick({"Text", "Table", "Graphic"}), rng.Pick({"Font", "TableWidth", "Bogus"}));
    const std::string find = rng.Pick(words);
    chunk->FindTextChunk(rng.Below(2), find.c_str(), static_cast<uint16_t>(find.size()), rng.Pick({"", "Exact", "Substring"}),
                         nullptr);
    ASSERT_EQ(before, Stored());

    const std::string font = rng.Pick(fonts), style = rng.Pick(styles);
    // Now and then a text longer than any record can hold.
    const std::string word = rng.OneIn(8) ? std::string(rng.Range(30000, 65535), 'L') : rng.Pick(words);
    RTStatus st = 0;
    switch (rng.Below(8)) {
      case 0: st = chunk->ChangeFont(font.c_str(), rng.OneIn(2) ? rng.Pick(fonts).c_str() : nullptr, 0); break;
      case 1: st = chunk->ChangeParagraph(style.c_str(), rng.OneIn(2) ? rng.Pick(styles).c_str() : nullptr, 0); break;
      case 2: st = chunk->Remove(); break;
      case 3: st = chunk->RemoveHotspots(); break;
      case 4: st = chunk->ReplaceTextQuick(word.c_str(), 0, rng.Pick(words).c_str(), 0, nullptr); break;
      case 5: st = chunk->SetText(definition, word.c_str(), static_cast<uint16_t>(word.size()), nullptr); break;
      case 6: st = chunk->Highlight(static_cast<uint16_t>(rng.Below(2))); break;
      default:
        chunk->AlterRichText(kActionRemoveEmptyText, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        st = chunk->Status;
        break;
    }
    if (st != kRTOk && st != kRTNothingToSave) {
      ASSERT_EQ(before, Stored());
      ++failed;
    } else {
      ++changed;
      if (!truncated) {
        ASSERT_FALSE(Truncated());  // what a change writes reads back whole
      }
    }
    if (truncated) {
      ASSERT_EQ(before, Stored());
    }
    ASSERT_EQ(nullptr, item->State->OutputList);
    delete chunk;
    delete item;
    item = nullptr;
  }
  EXPECT_GT(changed, 10);
  EXPECT_GT(failed, 10);
}

// Properties by name over damaged items: every row read into small room stays terminated within it,
// and set from hostile texts (long ones, NaN, huge numbers) changes the item only through the engine.
TEST_F(RobustWalk, PropertiesByNameKeepToTheirRoom) {
  Rng rng(robust::Seed(0xA17E0004));
  testsupport::MessageCapture messages;
  const double kNumbers[] = {0.0, -1.0, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 65536.0, 2.5};
  for (int round = 0; round < robust::Rounds(40); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    OpenRaw(robust::DamagedInstances(rng, robust::PickBody(rng)));
    const std::vector<uint8_t> before = Stored();
    const bool truncated = Truncated();
    TavloRTChunk* chunk = item->DefineChunk(rng.Pick(kDefinitions));
    ASSERT_NE(nullptr, chunk);
    for (size_t k = 0; k < kChunkPropertyCount; ++k) {
      const char* name = ChunkPropertyTable[k].Name;
      SCOPED_TRACE(name);
      const uint16_t room = static_cast<uint16_t>(rng.Below(12));
      std::unique_ptr<char[]> text(new char[room == 0 ? 1 : room]);
      std::memset(text.get(), 'x', room == 0 ? 1 : room);
      const uint16_t n = chunk->GetPropertyText(name, room == 0 ? nullptr : text.get(), room);
      if (room > 0) {
        ASSERT_LT(n, room);
        ASSERT_LT(robust::BoundedLength(text.get(), room), room);
      }
      chunk->GetPropertyNumber(name);
      if (rng.OneIn(4)) {
        const std::string value = rng.OneIn(4) ? std::string(rng.Range(5000, 70000), 'v') : "TRUE";
        chunk->SetPropertyText(name, value.c_str(), static_cast<uint16_t>(std::min<size_t>(value.size(), 0xFFFF)));
      }
      if (rng.OneIn(4)) chunk->SetPropertyNumber(name, rng.Pick(kNumbers));
    }
    for (size_t k = 0; k < kItemPropertyCount; ++k) {
      char text[8];
      item->GetPropertyText(ItemPropertyTable[k].Name, text, static_cast<uint16_t>(rng.Below(sizeof text + 1)));
      item->GetPropertyNumber(ItemPropertyTable[k].Name);
    }
    if (truncated) {
      ASSERT_EQ(before, Stored());  // no change may cost a damaged item its unread records
    }
    delete chunk;
    delete item;
    item = nullptr;
  }
}

// Found by the tests above, once they loaded what a successful change had written: paragraph
// references, table begins and cells get the length byte of their fixed size when they are written
// out, but were written with the length they came with, so a longer or shorter record left a header
// that disagreed with its bytes and the rest of the item unreadable. They now come out in their fixed
// size, cut or filled with zeros.
struct ResizedCase {
  const char* Name;
  uint16_t Signature;
  std::vector<uint8_t> Payload;  // behind the two header bytes
  uint32_t Written;              // the length it is written with
};

TEST_F(RobustWalk, FixedSizeRecordsAreWrittenInTheirOwnSize) {
  const ResizedCase cases[] = {
      {"long paragraph reference", 0x0083, {1, 0, 0xAA, 0xBB, 0xCC, 0xDD}, 4},
      {"bare paragraph reference", 0x0083, {}, 4},
      {"long table begin", 0x00A3, std::vector<uint8_t>(30, 0x11), 14},
      {"short table begin", 0x00A3, {0, 0}, 14},
      {"long cell", 0x00A4, std::vector<uint8_t>(40, 0), 18},
      {"bare cell", 0x00A4, {}, 18},
  };
  for (const ResizedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::Records body;
    body.PabDef(1).PabRef(1).Text("a").Par();
    if (c.Signature == 0x0083) {
      body.Byte(0x83, c.Payload).Text("b");
    } else if (c.Signature == 0x00A3) {
      body.Byte(0xA3, c.Payload).Cell(0, 0).Text("b").TableEnd();
    } else {
      body.TableBegin().Byte(0xA4, c.Payload).Text("b").TableEnd();
    }
    body.Par().Text("c");
    OpenRaw({body.Bytes()});
    TavloRTChunk* chunk = item->DefineChunk("Everything");
    ASSERT_NE(nullptr, chunk);
    ASSERT_EQ(kRTOk, Run(chunk, kPlainModifyingCode));
    delete chunk;

    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, note, kBody);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->Truncated);
    std::vector<std::pair<uint16_t, uint32_t>> got;
    for (const CDRecordNode* n = list->FirstNode; n != nullptr; n = n->Next) got.emplace_back(n->Signature, n->Length);
    FreeCDRecordList(session.get(), list);
    delete list;
    // Every record of the item is still there, each of the kind in its fixed size.
    ASSERT_EQ(body.Count(), got.size());
    size_t found = 0;
    for (const auto& [signature, length] : got) {
      if (signature != c.Signature) continue;
      EXPECT_EQ(c.Written, length);
      ++found;
    }
    EXPECT_GE(found, 1u);
    EXPECT_EQ(kSigTextRun, got.back().first);
    delete item;
    item = nullptr;
  }
}

// A rebuild that changes nothing over an undamaged item keeps it byte for byte, however it is split.
TEST_F(RobustWalk, UndamagedItemsSurviveARebuild) {
  Rng rng(robust::Seed(0xA17E0002));
  for (int round = 0; round < robust::Rounds(30); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const testsupport::Records body = robust::PickValidBody(rng);
    OpenRaw(robust::DamagedInstances(rng, body, false));
    const std::vector<uint8_t> before = Stored();
    TavloRTChunk* chunk = item->DefineChunk(rng.Pick(kDefinitions));
    ASSERT_NE(nullptr, chunk);
    // A definition that finds nothing in the body answers kRTNotFound; the item stays either way.
    const RTStatus status = Run(chunk, kPlainModifyingCode);
    ASSERT_TRUE(status == kRTOk || status == kRTNotFound) << status;
    ASSERT_EQ(before, Stored());
    delete chunk;
    delete item;
    item = nullptr;
  }
}

}  // namespace
