// Removal and pass-through: what goes, what stays (the text a hotspot held, the container of an
// INSIDE chunk), marks that reach a construct's closing records, and a failed walk that leaves its
// marks behind in no later walk.
#include "engine/removal.h"

#include "edit_fixture.h"
#include "platform/faults.h"

namespace edittest {
namespace {

constexpr uint16_t kURL = 11;
constexpr uint16_t kPopup = 1;
constexpr uint16_t kSection = 12;
constexpr uint32_t kURLText = 0x1000;

using RemovalTest = EditTest;

// A URL hotspot (the URL stored as text, or not) over "site", a note link in brackets, and text.
Records Links(uint32_t flags) {
  Records r;
  r.PabDef(1).PabRef(1).Text("Go to ");
  r.Record(0xFFAD, Hotspot(kURL, flags, "http://example.com/")).Text("site").Record(0x00AE);
  r.Text(" or ");
  r.Begin(kSigLink2).Record(0xFF91, Payload({0, 0, 'c', 0, 0, 0})).End(kSigLink2);
  r.Text(" end");
  return r;
}

TEST_F(RemovalTest, RemoveLinksKeepsTheTextOfEveryLink) {
  Open(Links(0));
  ASSERT_EQ(kRTOk, Run("Everything", kActionRemoveLinks, 0));
  const std::vector<Rec> after = Now();
  EXPECT_EQ("Go to site or  end", AllText(after)) << Show(after);
  EXPECT_EQ(0u, Count(after, kSigV4HotspotBegin));
  EXPECT_EQ(0u, Count(after, kSigV4HotspotEnd));
  EXPECT_EQ(0u, Count(after, kSigLink2));
  EXPECT_EQ(0u, Count(after, kSigBegin));
  EXPECT_EQ(0u, Count(after, kSigEnd));
}

TEST_F(RemovalTest, RemoveLinksWithArgumentKeepsURLsStoredAsText) {
  Open(Links(kURLText));
  ASSERT_EQ(kRTOk, Run("Everything", kActionRemoveLinks, 1));
  const std::vector<Rec> after = Now();
  EXPECT_EQ(1u, Count(after, kSigV4HotspotBegin));
  EXPECT_EQ(1u, Count(after, kSigV4HotspotEnd));
  EXPECT_EQ(0u, Count(after, kSigLink2));  // note links go either way
}

TEST_F(RemovalTest, RemoveLinksKeepsButtons) {
  Records r;
  r.PabDef(1).PabRef(1).Record(0xFFAD, Hotspot(3)).Record(0xFFAB, Cat(std::vector<uint8_t>(12, 0), Text("Go")));
  r.Record(0x00AE).Text("x");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionRemoveLinks, 0));
  EXPECT_EQ(1u, Count(Now(), kSigV4HotspotBegin));
}

TEST_F(RemovalTest, RemoveHotspotsLeavesThePopupText) {
  Records r;
  r.PabDef(1).PabRef(1).Text("please ");
  r.Record(0xFFAD, Hotspot(kPopup, 0, "more")).Text("see").Record(0x00AE).Text(" this");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionRemoveHotspots));
  const std::vector<Rec> after = Now();
  EXPECT_EQ("please see this", AllText(after));
  EXPECT_EQ(0u, Count(after, kSigV4HotspotBegin) + Count(after, kSigV4HotspotEnd));
}

TEST_F(RemovalTest, RemoveSectionsTakesNestedSectionsAndKeepsTheirText) {
  std::vector<uint8_t> bar = Cat(std::vector<uint8_t>(10, 0), Text("Title"));
  bar.push_back(0);
  Records r;
  r.PabDef(1).PabRef(1);
  r.Record(0xFFAD, Hotspot(kSection)).Record(0xFFAC, bar).Text("outer ");
  r.Record(0xFFAD, Hotspot(kSection)).Record(0xFFAC, bar).Text("inner").Record(0x00AE);
  r.Text(" after").Record(0x00AE).Text(" done");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionRemoveSections));
  const std::vector<Rec> after = Now();
  EXPECT_EQ("outer inner after done", AllText(after));
  EXPECT_EQ(0u, Count(after, kSigV4HotspotBegin) + Count(after, kSigV4HotspotEnd) + Count(after, kSigSectionBar));
}

// A CDFIELD with no formulas and the given name.
std::vector<uint8_t> Field(const std::string& name) {
  std::vector<uint8_t> p(32, 0);
  plat::PutU16(p.data() + 26, static_cast<uint16_t>(name.size()));  // the name length (at 30 of the record)
  return Cat(p, Text(name));
}

TEST_F(RemovalTest, RemoveFieldsMatchesTheWholeName) {
  Records r;
  r.PabDef(1).PabRef(1);
  for (const char* name : {"Subject", "Subtotal", "MySubject"}) r.Record(0xFF8A, Field(name)).Text(name);
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", 2430, 4, 0, "Sub*"));
  const std::vector<Rec> fields = Only(Now(), kSigField);
  ASSERT_EQ(1u, fields.size()) << Show(Now());
  EXPECT_EQ("MySubject", std::string(fields[0].Bytes.begin() + 36, fields[0].Bytes.end()));
  ASSERT_EQ(kRTOk, Run("Everything", 2430, 0));
  EXPECT_EQ(0u, Count(Now(), kSigField));
}

TEST_F(RemovalTest, RemoveInsideATableKeepsTheTable) {
  Records r;
  r.PabDef(1).PabRef(1).Text("before").Par().Table(2, 2).Par().PabRef(1).Text("after");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Inside Table 1", kActionRemove));
  const std::vector<Rec> after = Now();
  EXPECT_EQ(1u, Count(after, kSigTableBegin));
  EXPECT_EQ(4u, Count(after, kSigTableCell));
  EXPECT_EQ(1u, Count(after, kSigTableEnd));
  EXPECT_EQ("beforeafter", AllText(after)) << Show(after);
}

TEST_F(RemovalTest, RemoveATableTakesItWhole) {
  Records r;
  r.PabDef(1).PabRef(1).Text("before").Par().Table(2, 2).Par().PabRef(1).Text("after");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Table 1", kActionRemove));
  const std::vector<Rec> after = Now();
  EXPECT_EQ(0u, Count(after, kSigTableBegin) + Count(after, kSigTableCell) + Count(after, kSigTableEnd));
  EXPECT_EQ("beforeafter", AllText(after)) << Show(after);
}

TEST_F(RemovalTest, PassthroughOffDropsBothMarkers) {
  Records r;
  r.PabDef(1).PabRef(1).Text("a").Record(0xFFCC, std::vector<uint8_t>(4, 0)).Text("<b>x</b>");
  r.Record(0xFFCD, std::vector<uint8_t>(4, 0)).Text("z");
  Open(r);
  ASSERT_EQ(kRTOk, Run("Everything", kActionSetPassthruHTML, 0));
  const std::vector<Rec> after = Now();
  EXPECT_EQ(0u, Count(after, kSigHTMLBegin) + Count(after, kSigHTMLEnd));
}

// A removal that fails half-way (memory running out at each allocation in turn) leaves the item as
// it was and no mark behind: a later walk that rewrites everything keeps every record.
TEST_F(RemovalTest, FailedRemovalLeavesNoMarks) {
  bool succeeded = false;
  for (unsigned n = 1; n < 400 && !succeeded; ++n) {
    Open(Links(0));
    plat::FailNth(plat::FaultPoint::MemAllocate, n);
    const RTStatus status = Run("Everything", kActionRemoveLinks, 0);
    plat::ClearFaults();
    if (status == kRTOk) {
      succeeded = true;
      break;
    }
    ASSERT_EQ(kRTOk, Run("Everything", kActionChangeFont, 0, 0, "Red")) << n;
    const std::vector<Rec> after = Now();
    EXPECT_EQ(1u, Count(after, kSigV4HotspotBegin)) << n;
    EXPECT_EQ(1u, Count(after, kSigLink2)) << n;
  }
  EXPECT_TRUE(succeeded);
}

// Removing a file hotspot takes its "$FILE" out of the note once the walk has committed; an
// attachment that no removed record names stays.
TEST_F(RemovalTest, RemovingAFileHotspotDropsItsAttachment) {
  Records r;
  r.PabDef(1).PabRef(1).Text("Attached: ");
  r.Record(0xFFAD, Hotspot(4, 0, std::string("report.pdf\0report.pdf\0", 22))).Text("report.pdf").Record(0x00AE);
  r.Text(" end");
  Open(r);
  const char bytes[] = "%PDF-1.4";
  const plat::TimeDate when = plat::Now();
  ASSERT_EQ(plat::kOK, plat::AttachBytes(note, "report.pdf", bytes, sizeof bytes - 1, when, when));
  ASSERT_EQ(plat::kOK, plat::AttachBytes(note, "report.pd", bytes, sizeof bytes - 1, when, when));
  auto files = [this] {
    size_t n = 0;
    plat::ItemInfo info{};
    for (plat::Status st = plat::ItemInfoFirst(note, plat::kFileItemName, &info); st == plat::kOK;
         st = plat::ItemInfoNext(note, info.Item, plat::kFileItemName, &info))
      ++n;
    return n;
  };
  ASSERT_EQ(2u, files());
  // Through the chunk method, which notes the target's record range before the removal.
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk("File 1"));
  ASSERT_NE(nullptr, chunk);
  ASSERT_EQ(kRTOk, chunk->Remove());
  const std::vector<Rec> after = Now();
  EXPECT_EQ(0u, Count(after, kSigV4HotspotBegin)) << Show(after);
  EXPECT_EQ(1u, files());  // "report.pd" is another file, not a prefix match
}

}  // namespace
}  // namespace edittest
