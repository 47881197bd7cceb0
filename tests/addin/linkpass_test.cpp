// The link pass over a message's "Body": bodies built from readable descriptions (bare links, link
// hotspots bare and wrapped, export and resource links, our own URL hotspots, bad lengths, two
// segments) go through RunLinkPass with settings, and the rewritten records are read back as a list of
// readable lines. Also the hold and trace copies, the NDL texts byte for byte, and injected failures
// at each allocation and at the append of the second segment, after which the body is unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/settings.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using addintest::MailBox;
using testsupport::Records;

constexpr uint16_t kBegin = 0x00DD;
constexpr uint16_t kEnd = 0x00DE;
constexpr uint16_t kHotspot = 0xFFAD;
constexpr uint16_t kLink = 0xFF91;
constexpr uint16_t kExport = 0xFF92;

// Replica 85255E01:001F0E4B, a view and a document.
const std::vector<uint32_t> kDocument = {0x001F0E4B, 0x85255E01, 0x0A3B5C01, 0x85255E01, 0x00A1B2C3,
                                         0x85255E02, 0x1C2D3E4F, 0x85255E01, 0x00D4E5F6, 0x85255E03};
const char* const kReplica = "85255E01001F0E4B";
const char* const kView = "85255E010A3B5C0185255E0200A1B2C3";
const char* const kNote = "85255E011C2D3E4F85255E0300D4E5F6";

std::vector<uint8_t> Target(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(40, 0);
  for (size_t i = 0; i < words.size(); ++i) plat::PutU32(bytes.data() + 4 * i, words[i]);
  return bytes;
}

std::vector<uint8_t> Texts(std::vector<uint8_t> p, std::initializer_list<std::string> texts) {
  for (const std::string& t : texts) {
    p.insert(p.end(), t.begin(), t.end());
    p.push_back(0);
  }
  return p;
}

// 0xFF92 payload: the target, comment, server hint, anchor.
std::vector<uint8_t> ExportPayload(const std::string& comment, const std::string& hint,
                                   const std::vector<uint32_t>& target = kDocument, const std::string& anchor = "") {
  return Texts(Target(target), {comment, hint, anchor});
}

// 0xFF91 payload: the "$Links" index, comment, server hint, anchor.
std::vector<uint8_t> LinkPayload(uint16_t index, const std::string& comment, const std::string& hint) {
  std::vector<uint8_t> p(2, 0);
  plat::PutU16(p.data(), index);
  return Texts(p, {comment, hint, ""});
}

std::vector<uint8_t> HotspotPayload(uint16_t type, uint32_t flags, const std::string& data = "") {
  std::vector<uint8_t> p(8, 0);
  plat::PutU16(p.data(), type);
  plat::PutU32(p.data() + 2, flags);
  plat::PutU16(p.data() + 6, static_cast<uint16_t>(data.size()));
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// A link hotspot (type 11) around a text and an export link, closed by 0xAE.
Records& LinkHotspot(Records& r, const std::string& text, const std::string& comment = "Plan") {
  return r.Word(kHotspot, HotspotPayload(11, 0)).Text(text).Word(kExport, ExportPayload(comment, "CN=Mail1/O=Org"))
      .Byte(0xAE);
}

// The records of every "Body" instance as readable lines: "text" for a text run ("*text*" when blue and
// underlined, "\n" for each zero byte), "url <URL>" for a URL hotspot begin, the signature in hex else.
std::vector<std::string> Lines(plat::NoteHandle note) {
  std::vector<std::string> out;
  plat::ItemInfo info{};
  for (plat::Status st = plat::ItemInfoFirst(note, "Body", &info); st == plat::kOK;
       st = plat::ItemInfoNext(note, info.Item, "Body", &info)) {
    const uint8_t* v = plat::LockValue(info.Value);
    for (size_t at = 2; at + 2 <= info.ValueLength;) {
      const uint16_t word = plat::GetU16(v + at);
      uint16_t sig = word;
      uint32_t len = 0;
      if ((word >> 8) == 0xFF) {
        len = plat::GetU16(v + at + 2);
      } else if ((word >> 8) == 0) {
        len = plat::GetU32(v + at + 2);
      } else {
        sig = word & 0xFF;
        len = word >> 8;
      }
      if (len < 2) break;
      const uint8_t* r = v + at;
      if (sig == 0xFF85) {
        std::string text;
        for (uint32_t i = 8; i < len; ++i) text += r[i] == 0 ? '\n' : static_cast<char>(r[i]);
        out.push_back(r[5] == 4 && r[6] == 4 ? "*" + text + "*" : text);
      } else if (sig == kHotspot && plat::GetU32(r + 6) == 0x1008) {
        out.push_back("url " + std::string(reinterpret_cast<const char*>(r + 12)));
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", sig);
        out.push_back(hex);
      }
      at += len + (len & 1);
    }
    plat::UnlockValue(info.Value);
  }
  return out;
}

class LinkPass : public MailBox {
 protected:
  void SetUp() override {
    MailBox::SetUp();
    context_ = std::make_unique<LinkContext_Info>();
  }
  void TearDown() override {
    DeallocateAllTracked(context_.get());
    plat::ClearFaults();
    MailBox::TearDown();
  }

  // A message whose "Body" holds the records (split into instances of fillLimit bytes).
  plat::NoteHandle Message(const Records& body, size_t fillLimit = 49022) {
    const plat::NoteHandle note = NewMessage({"jdoe@example.com"}, {});
    EXPECT_EQ(plat::ItemDelete(note, "Body"), plat::kOK);
    EXPECT_EQ(testsupport::AddRichTextInstances(note, "Body", body, fillLimit), plat::kOK);
    return note;
  }

  // The settings, then the pass as the handler runs it, with a fresh context.
  int Run(plat::NoteHandle note, std::initializer_list<std::pair<const char*, const char*>> settings,
          uint32_t* modified = nullptr) {
    for (const auto& [key, value] : settings) plat::SettingsSet(key, value);
    DeallocateAllTracked(context_.get());
    std::memset(context_.get(), 0, sizeof(LinkContext_Info));
    CopyTextBounded(context_->LinkText, "Link", sizeof context_->LinkText);
    CopyTextBounded(context_->AttachmentText, "Link", sizeof context_->AttachmentText);
    context_->DebugLevel = static_cast<uint16_t>(plat::SettingNumber("iVornastelDebug"));
    return RunLinkPass(box_, note, "Router", modified, context_.get());
  }

  std::string Attachment(plat::NoteHandle note, const char* name) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (ReadAttachmentBytes(note, name, &data, &size) != 0) return "(none)";
    std::string text(reinterpret_cast<const char*>(data), size);
    plat::HeapFree(data);
    return text;
  }
  static RTStatus ReadAttachmentBytes(plat::NoteHandle note, const char* name, uint8_t** data, uint32_t* size);

  std::unique_ptr<LinkContext_Info> context_;
};

}  // namespace

#include "store/attach.h"

namespace {

RTStatus LinkPass::ReadAttachmentBytes(plat::NoteHandle note, const char* name, uint8_t** data, uint32_t* size) {
  return ReadAttachment(note, name, data, size);
}

const std::string kNotesURL = std::string("notes://Mail1/__") + kReplica + ".nsf/" + kView + "/" + kNote;

// A bare export link between two text runs, through the link conversion modes.
TEST_F(LinkPass, ModesRewriteABareLink) {
  struct Case {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Settings;
    std::vector<std::string> Expected;
  };
  const std::string notesText = std::string("*Doc-Link (Budget) notes:///") + kReplica + "/" + kView + "/" + kNote + " *";
  const Case cases[] = {
      {"URL text", {{"iVornastelDocLinkType", "4"}, {"iVornastelOutboundRendering", "0"}},
       {"See ", kNotesURL, " ", " now"}},
      {"Notes URL text form", {{"iVornastelDocLinkType", "1"}}, {"See ", notesText, " now"}},
      {"NDL label", {{"iVornastelDocLinkType", "2"}}, {"See ", "[Link1]", " now"}},
      {"NDL without label", {{"iVornastelDocLinkType", "18"}}, {"See ", " now"}},
      {"web URL", {{"iVornastelDocLinkType", "32"}, {"iVornastelOutboundRendering", "0"}},
       {"See ", "", std::string("url http://Mail1/__") + kReplica + ".nsf/" + kView + "/" + kNote + "?OpenDocument",
        "*Link*", "00AE", "", " now"}},
      // Nothing is converted: the body stays as it came, with no blank after the link.
      {"left to the rendering", {{"iVornastelDocLinkType", "6"}}, {"See ", "FF92", " now"}},
      {"preserved", {{"iVornastelDocLinkType", "2"}, {"iVornastelDocLinkPreserve", "1"}},
       {"See ", "FF92", " ", "[Link1]", " now"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::SettingsClear();
    Records r;
    r.Text("See ").Word(kExport, ExportPayload("Budget", "CN=Mail1/O=Org")).Text(" now");
    const plat::NoteHandle note = Message(r);
    uint32_t modified = 0;
    EXPECT_EQ(Run(note, {}, &modified), 1);
    for (const auto& [key, value] : c.Settings) plat::SettingsSet(key, value);
    EXPECT_EQ(Run(note, {}, &modified), 1);
    EXPECT_EQ(modified, 1u);
    EXPECT_EQ(Lines(note), c.Expected);
  }
}

// The NDL file of a document link, byte for byte, and its label after the hotspot's text; a link that
// follows with no text run between does not take the text of the one before.
TEST_F(LinkPass, NDLFilesAndLabels) {
  Records r;
  r.Text("Read ");
  LinkHotspot(r, "Q3 report & plan", "Budget");
  r.Word(kExport, ExportPayload("Line\none", "", {0x001F0E4B, 0x85255E01}));
  const plat::NoteHandle note = Message(r);
  plat::SettingsSet("iVornastelHintServer", "Hub");
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}, {"iVornastelAttachmentText", "\"NDL\""}}), 1);
  EXPECT_EQ(Lines(note), (std::vector<std::string>{"Read ", "*Q3 report & plan*", " [Link1]", "[Link2]"}));
  EXPECT_EQ(Attachment(note, "NDL1.ndl"),
            "Auto-generated by iVornastel!<NDL>\n<REPLICA 85255E01:001F0E4B>\n"
            "<VIEW OF85255E01:0A3B5C01-ON85255E02:00A1B2C3>\n<NOTE OF85255E01:1C2D3E4F-ON85255E03:00D4E5F6>\n"
            "<HINT>Mail1</HINT>\n<REM>Budget</REM>\n</NDL>\n");
  // A database link: no view or note line; the default hint server; a comment's line break a blank.
  EXPECT_EQ(Attachment(note, "NDL2.ndl"),
            "Auto-generated by iVornastel!<NDL>\n<REPLICA 85255E01:001F0E4B>\n<HINT>Hub</HINT>\n"
            "<REM>Line one</REM>\n</NDL>\n");
  EXPECT_EQ(context_->LinkCount, 0u);  // counted only when a banner or a limit asks
}

// A document link with an anchor gets the lines and the Notes URL text of a document link.
TEST_F(LinkPass, AnchoredLinkIsWrittenAsADocumentLink) {
  NoteLink_Info link = ReadNoteLink(Target(kDocument).data());
  char text[256];
  BuildLinkURLText("", "Budget", "sec2", link, text, sizeof text);
  EXPECT_EQ(std::string(text), std::string("Doc-Link (Budget) notes:///") + kReplica + "/" + kView + "/" + kNote + " ");
  auto context = std::make_unique<LinkContext_Info>();
  uint16_t number = 0;
  ASSERT_EQ(BuildNDLText(context.get(), 0, 1, &number, "", "c", "sec2", link, "In\rbox"), 0);
  ASSERT_EQ(number, 1);
  EXPECT_EQ(std::string(context->NDLTable[0].Text, context->NDLTable[0].Length),
            "Auto-generated by iVornastel!<NDL>\n<REPLICA 85255E01:001F0E4B>\n<VIEW In box>\n"
            "<NOTE OF85255E01:1C2D3E4F-ON85255E03:00D4E5F6>\n<REM>c</REM>\n</NDL>\n");
  // A comment and a hint that hold '<' and '>' cannot end their elements or add one.
  ASSERT_EQ(BuildNDLText(context.get(), 0, 2, &number, "Hub</HINT><X>", "a</REM><NOTE X>", "", link, ""), 0);
  ASSERT_EQ(number, 2);
  EXPECT_EQ(std::string(context->NDLTable[1].Text, context->NDLTable[1].Length),
            "Auto-generated by iVornastel!<NDL>\n<REPLICA 85255E01:001F0E4B>\n"
            "<VIEW OF85255E01:0A3B5C01-ON85255E02:00A1B2C3>\n<NOTE OF85255E01:1C2D3E4F-ON85255E03:00D4E5F6>\n"
            "<HINT>Hub&#60;/HINT&#62;&#60;X&#62;</HINT>\n<REM>a&#60;/REM&#62;&#60;NOTE X&#62;</REM>\n</NDL>\n");
  BuildLinkURLText("", "Sales", "", ReadNoteLink(Target({1, 2, 3, 4, 5, 6}).data()), text, sizeof text);
  EXPECT_EQ(std::string(text), "View-Link (Sales) notes:///0000000200000001/00000004000000030000000600000005 ");
  DeallocateAllTracked(context.get());
}

// A mapping's template with the link's text: the text is percent-encoded into the URL hotspot.
TEST_F(LinkPass, TemplateTextIsPercentEncoded) {
  Records r;
  LinkHotspot(r, "Q3 report & plan");
  const plat::NoteHandle note = Message(r);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"},
                       {"iVornastelMapDBFrom1", kReplica},
                       {"iVornastelMapDBTo1", "http://%server%/%db%/%view%/%note%%ext%&t=%text%"},
                       {"iVornastelHintServer1", "intranet.example.com"}}),
            1);
  EXPECT_EQ(Lines(note),
            (std::vector<std::string>{"", std::string("url http://intranet.example.com/__") + kReplica + ".nsf/" +
                                              kView + "/" + kNote + "?OpenDocument&t=Q3%20report%20%26%20plan",
                                      "*Q3 report & plan*", "00AE", ""}));
  EXPECT_FALSE(plat::ItemIsPresent(note, "$FILE"));  // a template mapping makes no NDL file
}

// A URL the buffer cannot hold is not written: the link keeps its records.
TEST_F(LinkPass, URLTooLongKeepsTheLink) {
  Records r;
  LinkHotspot(r, std::string(400, '&'));
  const plat::NoteHandle note = Message(r);
  testsupport::LogCapture log;
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "8"},
                       {"iVornastelOutboundRendering", "0"},
                       {"iVornastelMapDBTo", "http://x/%text%"}}),
            1);
  EXPECT_EQ(Lines(note), (std::vector<std::string>{"FFAD", std::string(400, '&'), "FF92", "00AE", " "}));
  bool logged = false;
  for (const std::string& line : log.Lines()) logged = logged || line.find("not written") != std::string::npos;
  EXPECT_TRUE(logged);
}

// Exclude and include lists, replica overrides and the excluded link's text.
TEST_F(LinkPass, ServerListsDecide) {
  struct Case {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Settings;
    const char* Hint;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"excluded server keeps its text", {{"iVornastelExcludeHintServer1", "mail1"}}, "CN=Mail1/O=Org",
       {"*Plan text*"}},
      {"Local excludes a link without hint", {{"iVornastelExcludeHintServer1", "LOCAL"}}, "", {"*Plan text*"}},
      {"replica override includes",
       {{"iVornastelExcludeHintServer1", "Mail1"}, {"iVornastelIncludeReplicaID1", "85255e01001f0e4b"}},
       "CN=Mail1/O=Org", {"*Plan text*", " [Link1]"}},
      {"include list ignored beside excludes",
       {{"iVornastelExcludeHintServer1", "Other"}, {"iVornastelIncludeHintServer1", "Nobody"}}, "CN=Mail1/O=Org",
       {"*Plan text*", " [Link1]"}},
      {"not on the include list", {{"iVornastelIncludeHintServer1", "A"}, {"iVornastelIncludeHintServer2", "B"}},
       "CN=Mail1/O=Org", {"*Plan text*"}},
      {"on the include list", {{"iVornastelIncludeHintServer1", "A"}, {"iVornastelIncludeHintServer2", "Mail1"}},
       "CN=Mail1/O=Org", {"*Plan text*", " [Link1]"}},
      {"excluded and preserved",
       {{"iVornastelExcludeHintServer1", "Mail1"}, {"iVornastelExcludedDocLinkPreserve", "1"}}, "CN=Mail1/O=Org",
       {"FFAD", "Plan text", "FF92", "00AE", " "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::SettingsClear();
    Records r;
    r.Word(kHotspot, HotspotPayload(11, 0)).Text("Plan text").Word(kExport, ExportPayload("c", c.Hint)).Byte(0xAE);
    const plat::NoteHandle note = Message(r);
    for (const auto& [key, value] : c.Settings) plat::SettingsSet(key, value);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
    EXPECT_EQ(Lines(note), c.Expected);
  }
}

// The excluded-link text stands in for an excluded link without text.
TEST_F(LinkPass, ExcludedLinkTextForALinkWithoutText) {
  Records r;
  r.Word(kExport, ExportPayload("c", "CN=Mail1/O=Org"));
  const plat::NoteHandle note = Message(r);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"},
                       {"iVornastelExcludeHintServer1", "Mail1"},
                       {"iVornastelExcludedLinkText", "(internal link)"}}),
            1);
  EXPECT_EQ(Lines(note), (std::vector<std::string>{"(internal link)"}));
}

// A first mapping without template or forced view stops the list: the second is never read.
TEST_F(LinkPass, MappingListStopsAtAnEmptyMapping) {
  Records r;
  r.Word(kExport, ExportPayload("c", ""));
  const plat::NoteHandle note = Message(r);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"},
                       {"iVornastelMapDBFrom1", "0000000000000000"},
                       {"iVornastelMapDBFrom2", kReplica},
                       {"iVornastelMapDBTo2", "http://x/"}}),
            1);
  EXPECT_EQ(context_->MapCount, 0);
  EXPECT_EQ(Lines(note), (std::vector<std::string>{"[Link1]"}));
}

// Targets from "$Links", wrapped hotspots and export links, resource links, and our own URL hotspots.
TEST_F(LinkPass, LinkRecordsAndWrappers) {
  Records r;
  r.Begin(kHotspot);
  LinkHotspot(r, "wrapped");
  r.End(kHotspot);
  r.Word(kHotspot, HotspotPayload(11, 0)).Text("indexed").Word(kLink, LinkPayload(0, "c", "")).Byte(0xAE);
  r.Begin(kExport).Word(kExport, ExportPayload("c", "")).End(kExport);
  // A resource link with its target inline: no hints, the note link, no anchor.
  std::vector<uint8_t> resource(22, 0);
  plat::PutU32(resource.data(), 0x0002);
  plat::PutU16(resource.data() + 4, 2);
  const std::vector<uint8_t> target = Target(kDocument);
  resource.insert(resource.end(), target.begin(), target.end());
  r.Word(0xFFF6, resource);
  r.Word(kHotspot, HotspotPayload(11, 0x1008, "http://web/")).Text("web").Byte(0xAE);
  // An index equal to the count cannot be read: the record stays.
  r.Word(kLink, LinkPayload(1, "c", ""));
  const plat::NoteHandle note = Message(r);
  std::vector<uint8_t> links(2, 0);
  plat::PutU16(links.data(), 1);
  links.insert(links.end(), target.begin(), target.end());
  ASSERT_EQ(testsupport::AddRaw(note, "$Links", 0, links), plat::kOK);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
  EXPECT_EQ(Lines(note),
            (std::vector<std::string>{"*wrapped*", " [Link1]", "*indexed*", " [Link2]", "[Link3]", "[Link4]",
                                      "url http://web/", "web", "00AE", "FF91"}));
}

// Records of bad lengths: a link record too short for its fields stays as it is; a record whose length
// runs past the value stops the pass with 257 and the body stays unchanged.
TEST_F(LinkPass, BadLengths) {
  {
    Records r;
    r.Word(kExport, std::vector<uint8_t>(20, 0)).Text("after");
    const plat::NoteHandle note = Message(r);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
    EXPECT_EQ(Lines(note), (std::vector<std::string>{"FF92", "after"}));
  }
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{0x85, 0xFF, 0x01, 0x00},
                                          std::vector<uint8_t>{0x85, 0xFF, 0x40, 0x00, 1, 0, 0, 10}}) {
    Records r;
    r.Text("before").Raw(bad);
    const plat::NoteHandle note = Message(r);
    const std::vector<std::string> before = Items(note);
    testsupport::LogCapture log;
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
    EXPECT_EQ(Items(note), before);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_NE(log.Lines().front().find("CDR934"), std::string::npos) << log.Lines().front();
  }
}

// A collection never closed goes out as it came.
TEST_F(LinkPass, UnclosedCollectionIsKept) {
  Records r;
  r.Text("a").Begin(kHotspot).Word(kHotspot, HotspotPayload(11, 0)).Text("open");
  const plat::NoteHandle note = Message(r);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
  EXPECT_EQ(Lines(note), (std::vector<std::string>{"a", "00DD", "FFAD", "open"}));
}

// A body larger than one segment becomes two items; a failure at the second append leaves the body.
TEST_F(LinkPass, TwoSegmentsAndAFailedAppend) {
  Records r;
  for (int i = 0; i < 100; ++i) r.Text(std::string(990, static_cast<char>('a' + i % 26)));
  r.Word(kExport, ExportPayload("c", ""));
  {
    const plat::NoteHandle note = Message(r, 30000);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
    const std::vector<std::string> lines = Lines(note);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.back(), "[Link1]");
    std::vector<uint8_t> second = testsupport::ItemValue(note, "Body", 1);
    EXPECT_TRUE(second.size() > 2 && plat::GetU16(second.data() + 2) == 0xFF85);
    EXPECT_EQ(testsupport::ItemValue(note, "Body", 2).size(), 0u);
  }
  const plat::NoteHandle note = Message(r, 30000);
  const std::vector<std::string> before = Items(note);
  plat::FailNth(plat::FaultPoint::ItemAppend, 2);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
  EXPECT_EQ(Items(note), before);
  // An old item that refuses to go: the old body stands again, instance for instance.
  std::vector<std::vector<uint8_t>> instances;
  for (int i = 0; i < 4; ++i) instances.push_back(testsupport::ItemValue(note, "Body", i));
  plat::FailNth(plat::FaultPoint::ItemDelete, 2);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(testsupport::ItemValue(note, "Body", i), instances[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(testsupport::ItemValue(note, "Body", 4).size(), 0u);
}

// Every allocation of the pass failing in turn: a "QuorLinks" line, and the message as it was.
TEST_F(LinkPass, FailedAllocationsLeaveTheBody) {
  Records r;
  r.Text("See ");
  LinkHotspot(r, "Plan");
  r.Word(kExport, ExportPayload("c", ""));
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 50u);
    const plat::NoteHandle note = Message(r);
    const std::vector<std::string> before = Items(note);
    testsupport::LogCapture log;
    plat::FailNth(plat::FaultPoint::MemAllocate, n);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "9"}, {"iVornastelOutboundRendering", "0"}}), 1);
    const bool hit = !plat::FaultPending(plat::FaultPoint::MemAllocate);
    plat::ClearFaults();
    if (!hit) {
      EXPECT_NE(Items(note), before);
      break;
    }
    EXPECT_EQ(Items(note), before);
    bool logged = false;
    for (const std::string& line : log.Lines()) logged = logged || line.rfind("QuorLinks: ", 0) == 0;
    EXPECT_TRUE(logged);
  }
}

// A staged link larger than the pending buffer stops the rewrite.
TEST_F(LinkPass, PendingBufferFull) {
  Records r;
  r.Word(kHotspot, HotspotPayload(11, 0));
  for (int i = 0; i < 40; ++i) r.Text(std::string(1000, 'x'));
  r.Word(kExport, ExportPayload("c", "")).Byte(0xAE);
  const plat::NoteHandle note = Message(r);
  const std::vector<std::string> before = Items(note);
  testsupport::LogCapture log;
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), 1);
  EXPECT_EQ(Items(note), before);
  bool logged = false;
  for (const std::string& line : log.Lines()) logged = logged || line == "QuorLinks: Memory could not be stored at CDR1602";
  EXPECT_TRUE(logged);
}

// Banner and link limit.
TEST_F(LinkPass, BannerAndLimit) {
  Records r;
  r.Text("Hi").Word(kExport, ExportPayload("c", "")).Word(kExport, ExportPayload("c", ""));
  {
    const plat::NoteHandle note = Message(r);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "6"}, {"iVornastelPrependDocLink", "1"},
                         {"iVornastelOutboundRendering", "0"}}),
              1);
    EXPECT_EQ(Lines(note), (std::vector<std::string>{"[NDL links attached at bottom]\n", "\n", "Hi",
                                                     "notes:///__85255E01001F0E4B.nsf/" + std::string(kView) + "/" + kNote,
                                                     " ", "[Link1]", "notes:///__85255E01001F0E4B.nsf/" +
                                                     std::string(kView) + "/" + kNote, " ", "[Link2]"}));
    EXPECT_EQ(context_->LinkCount, 1u);  // without a limit the count stops at the first link
    EXPECT_TRUE(plat::ItemIsPresent(note, "iVornastelStamp"));
  }
  plat::SettingsClear();
  {
    Records plain;
    plain.Text("no links");
    const plat::NoteHandle note = Message(plain);
    const std::vector<std::string> before = Items(note);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}, {"iVornastelPrependDocLink", "1"}}), 1);
    EXPECT_EQ(Items(note), before);
  }
  plat::SettingsClear();
  ASSERT_EQ(plat::DbCreate("log.nsf"), plat::kOK);
  const plat::NoteHandle note = Message(r);
  const std::vector<uint8_t> before = testsupport::ItemValue(note, "Body");
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}, {"iVornastelDocLinkLimit", "1"},
                       {"iVornastelLogDb", "log.nsf"}}),
            1);
  EXPECT_EQ(testsupport::ItemValue(note, "Body"), before);
  EXPECT_EQ(testsupport::ItemValue(note, "Body", 1).size(), 0u);
  EXPECT_FALSE(plat::ItemIsPresent(note, "$FILE"));
  plat::DbHandle log = 0;
  ASSERT_EQ(plat::DbOpen("log.nsf", &log), plat::kOK);
  std::vector<plat::NoteId> ids;
  plat::DbNoteIds(log, plat::kNoteClassDocument, &ids);
  EXPECT_EQ(ids.size(), 1u);
  plat::DbClose(log);
}

// A resource record (0xFFF6) of a note link with its target inline: no hints, the note link, no anchor.
std::vector<uint8_t> InlineResourcePayload() {
  std::vector<uint8_t> resource(22, 0);
  plat::PutU32(resource.data(), 0x0002);
  plat::PutU16(resource.data() + 4, 2);
  const std::vector<uint8_t> target = Target(kDocument);
  resource.insert(resource.end(), target.begin(), target.end());
  return resource;
}

// A document link as the link builder and the HTML import write it: a wrapped hotspot that holds the
// link twice, as a resource and as a wrapped export link, around its text.
Records& BuiltLink(Records& r, const std::string& text) {
  return r.Begin(kHotspot)
      .Word(0xFF7E, HotspotPayload(32, 8))
      .Word(0xFFF6, InlineResourcePayload())
      .Word(kHotspot, HotspotPayload(11, 8))
      .Begin(kExport)
      .Word(kExport, ExportPayload("Minutes", "CN=Mail1/O=Org"))
      .End(kExport)
      .Text(text)
      .Byte(0xAE)
      .End(0xAE);
}

// A link counts once, whatever hotspot or wrapper holds it: the count the limit is held against is
// the number of links the pass decides. 1,000 links under a limit of 1,000 are converted.
TEST_F(LinkPass, ALinkCountsOnceWhateverHoldsIt) {
  struct Case {
    const char* Name;
    std::function<void(Records&)> Body;
    uint32_t Links;
  };
  const Case cases[] = {
      {"built links", [](Records& r) { for (const char* t : {"a", "b", "c"}) BuiltLink(r.Text(" "), t); }, 3},
      {"link hotspots and a wrapped resource",
       [](Records& r) {
         LinkHotspot(r, "cat");
         LinkHotspot(r, "mat");
         r.Begin(kHotspot).Word(0xFF7E, HotspotPayload(32, 8)).Word(0xFFF6, InlineResourcePayload());
         r.Word(kHotspot, HotspotPayload(11, 8)).Word(kExport, ExportPayload("c", "")).Text("Page");
         r.Byte(0xAE).End(0xAE);
       },
       3},
      {"bare links",
       [](Records& r) { r.Word(kExport, ExportPayload("c", "")).Word(kExport, ExportPayload("c", "")); }, 2},
      {"a wrapped export link",
       [](Records& r) { r.Begin(kExport).Word(kExport, ExportPayload("c", "")).End(kExport); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::SettingsClear();
    Records r;
    c.Body(r);
    const plat::NoteHandle note = Message(r);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "1"}, {"iVornastelDocLinkLimit", "1000"}}), 1);
    EXPECT_EQ(context_->LinkCount, c.Links);
    size_t written = 0;
    for (const std::string& line : Lines(note)) written += line.find("Doc-Link (") != std::string::npos;
    EXPECT_EQ(written, c.Links);
  }
  for (const uint32_t limit : {1000u, 999u}) {
    SCOPED_TRACE(limit);
    plat::SettingsClear();
    Records r;
    for (int i = 0; i < 1000; ++i) BuiltLink(r, "x");
    const plat::NoteHandle note = Message(r);
    const std::vector<uint8_t> before = testsupport::ItemValue(note, "Body");
    const std::string limitText = std::to_string(limit);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "1"}, {"iVornastelDocLinkLimit", limitText.c_str()}}), 1);
    EXPECT_EQ(context_->LinkCount, 1000u);
    EXPECT_EQ(testsupport::ItemValue(note, "Body") != before, limit == 1000u);
  }
}

// Past the 200 NDL files a message carries, a link is labelled as broken: the host is told, once.
TEST_F(LinkPass, LinksPastTheLastNDLFileAreSaid) {
  struct Case {
    const char* Name;
    int Links;
    const char* Type;
    std::vector<std::string> Messages;
  };
  const Case cases[] = {
      {"200 links", 200, "2", {}},
      {"202 links", 202, "2",
       {"iVornastel: 2 links have no NDL file (a message carries at most 200): each is labelled "
        "\"[Broken Link (N)]\""}},
      {"201 links without labels", 201, "18",
       {"iVornastel: 1 link has no NDL file (a message carries at most 200): each keeps its text alone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::SettingsClear();
    Records r;
    for (int i = 0; i < c.Links; ++i) r.Word(kExport, ExportPayload("c", ""));
    const plat::NoteHandle note = Message(r);
    testsupport::MessageCapture messages;
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", c.Type}}), 1);
    EXPECT_EQ(messages.Messages(), c.Messages);
    const std::vector<std::string> lines = Lines(note);
    if (std::string(c.Type) == "2") {
      ASSERT_EQ(lines.size(), static_cast<size_t>(c.Links));
      EXPECT_EQ(lines[199], "[Link200]");
      EXPECT_EQ(lines.back(), c.Links > 200 ? "[Broken Link (" + std::to_string(c.Links) + ")]" : "[Link200]");
    }
    EXPECT_NE(Attachment(note, "Link200.ndl"), "(none)");
    EXPECT_EQ(Attachment(note, "Link201.ndl"), "(none)");
  }
}

// Database mappings as a user writes them: a replica id in the colon form or in lower case maps its
// links; an entry that is not used (no replica id, after a gap, a template longer than its 255
// characters) says why in one line and the link is converted as if it were not there.
TEST_F(LinkPass, DatabaseMapEntriesAreReadOrSayWhyNot) {
  const std::string url = std::string("url http://x/__") + kReplica + ".nsf";
  const std::vector<std::string> mapped = {"", url, "*Link*", "00AE", ""};
  const std::string longTemplate = "http://x/" + std::string(250, 'a') + "?t=%text%";
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Settings;
    std::vector<std::string> Expected;
    std::vector<std::string> Said;
  };
  const Case cases[] = {
      {"colon form",
       {{"iVornastelMapDBFrom1", "85255E01:001F0E4B"}, {"iVornastelMapDBTo1", "http://x/%db%"}}, mapped, {}},
      {"lower case",
       {{"iVornastelMapDBFrom1", "85255e01001f0e4b"}, {"iVornastelMapDBTo1", "http://x/%db%"}}, mapped, {}},
      {"after a gap",
       {{"iVornastelMapDBFrom1", "0000000000000001"}, {"iVornastelMapDBTo1", "http://y/"},
        {"iVornastelMapDBFrom3", kReplica}, {"iVornastelMapDBTo3", "http://x/%db%"}},
       {"[Link1]"},
       {"iVornastel: iVornastelMapDBFrom3 is ignored: the mappings end before mapping 2"}},
      {"no replica id",
       {{"iVornastelMapDBFrom1", "85255E01-001F0E4B"}, {"iVornastelMapDBTo1", "http://x/%db%"}},
       {"[Link1]"},
       {"iVornastel: iVornastelMapDBFrom1 '85255E01-001F0E4B' is not a replica id (16 hexadecimal digits, as "
        "85255E01001F0E4B or 85255E01:001F0E4B): it is ignored"}},
      {"a template past 255 characters",
       {{"iVornastelMapDBFrom1", kReplica}, {"iVornastelMapDBTo1", longTemplate}},
       {"[Link1]"},
       {"iVornastel: iVornastelMapDBTo1 is longer than 255 characters: mapping 1 is ignored"}},
      {"an incomplete mapping",
       {{"iVornastelMapDBFrom1", kReplica}, {"iVornastelMapDBFrom2", kReplica}, {"iVornastelMapDBTo2", "http://x/"}},
       {"[Link1]"},
       {"iVornastel: iVornastelMapDBFrom1 has neither iVornastelMapDBTo1 nor iVornastelForceView1: it is ignored, "
        "and so are the mappings after it",
        "iVornastel: iVornastelMapDBFrom2 is ignored: the mappings end before mapping 1"}},
      {"a default template past 255 characters",
       {{"iVornastelDocLinkType", "4"}, {"iVornastelOutboundRendering", "0"}, {"iVornastelMapDBTo", longTemplate}},
       {kNotesURL, " "},
       {"iVornastel: iVornastelMapDBTo is longer than 255 characters: there is no default template"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::SettingsClear();
    plat::SettingsSet("iVornastelDocLinkType", "2");
    for (const auto& [key, value] : c.Settings) plat::SettingsSet(key, value);
    Records r;
    r.Word(kExport, ExportPayload("Budget", "CN=Mail1/O=Org"));
    const plat::NoteHandle note = Message(r);
    testsupport::LogCapture log;
    EXPECT_EQ(Run(note, {}), 1);
    EXPECT_EQ(Lines(note), c.Expected);
    std::vector<std::string> said;
    for (const std::string& line : log.Lines())
      if (line.rfind("iVornastel: ", 0) == 0) said.push_back(line);
    EXPECT_EQ(said, c.Said);
  }
}

// A URL hotspot holds the link's words, and what followed the link follows the hotspot as closely (no
// blank before a period); a URL written as text, or a hotspot that an NDL label or the Notes URL text
// follows, stands apart by a blank.
TEST_F(LinkPass, WhatFollowsAHotspotFollowsItAsClosely) {
  struct Case {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Settings;
    std::vector<std::string> Expected;
  };
  const std::string url = std::string("url http://x/__") + kReplica + ".nsf";
  const Case cases[] = {
      {"URL hotspot", {{"iVornastelDocLinkType", "8"}, {"iVornastelMapDBTo", "http://x/%db%"}},
       {"See the ", "", url, "*database*", "00AE", "", "."}},
      {"web URL", {{"iVornastelDocLinkType", "32"}, {"iVornastelMapDBTo", "http://x/%db%"}},
       {"See the ", "", url, "*database*", "00AE", "", "."}},
      {"mapped NDL type", {{"iVornastelDocLinkType", "2"}, {"iVornastelMapDBFrom1", kReplica},
                           {"iVornastelMapDBTo1", "http://x/%db%"}},
       {"See the ", "", url, "*database*", "00AE", "", "."}},
      {"URL text", {{"iVornastelDocLinkType", "4"}, {"iVornastelMapDBTo", "http://x/%db%"}},
       {"See the ", "FFAD", "database", "FF92", "00AE", " ", "http://x/__" + std::string(kReplica) + ".nsf", " ", "."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::SettingsClear();
    Records r;
    r.Text("See the ");
    LinkHotspot(r, "database");
    r.Text(".");
    const plat::NoteHandle note = Message(r);
    for (const auto& [key, value] : c.Settings) plat::SettingsSet(key, value);
    EXPECT_EQ(Run(note, {{"iVornastelOutboundRendering", "0"}}), 1);
    EXPECT_EQ(Lines(note), c.Expected);
  }
}

// The banner says what the links get: NDL files only where one is made. A database mapping to a URL
// template makes none (its links become URL hotspots); a mapping to a view alone makes one, and so
// does a link of a database no mapping names, wherever it stands among the links.
TEST_F(LinkPass, TheBannerSaysWhatTheLinksGet) {
  struct Case {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Settings;
    bool OtherDatabase;  // a link of a database no mapping names follows
    const char* Banner;
    bool Files;
  };
  const Case cases[] = {
      {"every link mapped to a template", {{"iVornastelMapDBTo1", "http://x/%db%"}}, false,
       "[doclinks converted to URL hotspots]\n", false},
      {"a mapping to a view", {{"iVornastelForceView1", "Inbox"}}, false, "[NDL links attached at bottom]\n", true},
      {"a link no mapping names after a mapped one", {{"iVornastelMapDBTo1", "http://x/%db%"}}, true,
       "[NDL links attached at bottom]\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::SettingsClear();
    Records r;
    r.Text("Hi ").Word(kExport, ExportPayload("c", "CN=Mail1/O=Org")).Text(" and ");
    if (c.OtherDatabase) r.Word(kExport, ExportPayload("d", "", {0x00000002, 0x00000001}));
    const plat::NoteHandle note = Message(r);
    for (const auto& [key, value] : c.Settings) plat::SettingsSet(key, value);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}, {"iVornastelPrependDocLink", "1"},
                         {"iVornastelMapDBFrom1", kReplica}}),
              1);
    const std::vector<std::string> lines = Lines(note);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.Banner);
    EXPECT_EQ(c.Files, plat::ItemIsPresent(note, "$FILE"));
  }
}

// An included replica id is read as a mapping's is.
TEST_F(LinkPass, IncludedReplicaIdsInTheColonForm) {
  Records r;
  r.Word(kExport, ExportPayload("Budget", "CN=Mail1/O=Org"));
  const plat::NoteHandle note = Message(r);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"},
                       {"iVornastelIncludeHintServer1", "Other"},
                       {"iVornastelIncludeReplicaID1", "85255e01:001f0e4b"}}),
            1);
  EXPECT_EQ(Lines(note), (std::vector<std::string>{"[Link1]"}));
}

// With the rendering off, URL text after a link that has words of its own: the words stay a link as
// the sender wrote them, and the URL follows as text.
TEST_F(LinkPass, URLTextAfterALinkWithWords) {
  Records r;
  LinkHotspot(r, "Q3 plan");
  const plat::NoteHandle note = Message(r);
  EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "4"}, {"iVornastelOutboundRendering", "0"}}), 1);
  EXPECT_EQ(Lines(note), (std::vector<std::string>{"FFAD", "Q3 plan", "FF92", "00AE", " ", kNotesURL, " "}));
}

// A named anchor (0xFFCB): the name's length, four bytes, the name.
std::vector<uint8_t> AnchorPayload(const std::string& name) {
  std::vector<uint8_t> p(6, 0);
  plat::PutU16(p.data(), static_cast<uint16_t>(name.size()));
  p.insert(p.end(), name.begin(), name.end());
  return p;
}

// A link to an anchor of the body being converted, in this message (or in no document, as an
// imported page's in-page links name none), is a place in the message's own page: its records stay,
// with no file, no label and no banner for it. A link to another anchor, or to another document's
// anchor of that name, is rewritten as before.
TEST_F(LinkPass, LinksToTheBodysOwnAnchorsStay) {
  constexpr uint16_t kAnchor = 0xFFCB;
  const std::vector<uint32_t> noDocument = {0x001F0E4B, 0x85255E01};
  struct Case {
    const char* Name;
    std::string Anchor;      // the link's anchor
    bool ToThisMessage;      // the link names this message (else the target below)
    std::vector<uint32_t> Target;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"in no document", "plain", false, noDocument,
       {"See ", "FFAD", "Plain", "FF92", "00AE", " now", "FFCB", "there"}},
      {"in this message", "caf\x82", true, {}, {"See ", "FFAD", "Plain", "FF92", "00AE", " now", "FFCB", "there"}},
      {"an anchor the body lacks", "gone", false, noDocument,
       {"[NDL links attached at bottom]\n", "\n", "See ", "*Plain*", " [Link1]", " now", "FFCB", "there"}},
      {"another document's", "plain", false, kDocument,
       {"[NDL links attached at bottom]\n", "\n", "See ", "*Plain*", " [Link1]", " now", "FFCB", "there"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::SettingsClear();
    const plat::NoteHandle note = Message(Records().Text("x"));
    std::vector<uint32_t> target = c.Target;
    if (c.ToThisMessage) {
      plat::OriginatorId oid{};
      ASSERT_EQ(plat::NoteGetOriginatorId(note, &oid), plat::kOK);
      target = {0x001F0E4B, 0x85255E01, 0, 0, 0, 0, oid.File[0], oid.File[1], oid.Note.Innards[0], oid.Note.Innards[1]};
    }
    const std::string name = c.ToThisMessage ? "caf\x82" : "plain";
    Records r;
    r.Text("See ").Word(kHotspot, HotspotPayload(11, 0)).Text("Plain")
        .Word(kExport, ExportPayload("Budget", "", target, c.Anchor)).Byte(0xAE).Text(" now")
        .Word(kAnchor, AnchorPayload(name)).Text("there");
    ASSERT_EQ(plat::ItemDelete(note, "Body"), plat::kOK);
    ASSERT_EQ(testsupport::AddRichTextInstances(note, "Body", r, 49022), plat::kOK);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}, {"iVornastelPrependDocLink", "1"}}), 1);
    EXPECT_EQ(Lines(note), c.Expected);
    EXPECT_EQ(plat::ItemIsPresent(note, "$FILE"), c.Expected.front() != "See ");  // an NDL file, or none
  }
}

// Hold mode, the trace copy, and a limited database.
TEST_F(LinkPass, HoldTraceAndLimitedDatabases) {
  Records r;
  r.Text("Hi");
  {
    const plat::NoteHandle note = Message(r);
    uint32_t modified = 7;
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}, {"iVornastelMode", "1"}}, &modified), 0);
    EXPECT_EQ(modified, 7u);
    char text[16];
    size_t len = 0;
    ASSERT_EQ(plat::ItemGetText(note, "RoutingState", text, sizeof text, &len), plat::kOK);
    EXPECT_STREQ(text, "HOLD");
    ASSERT_EQ(plat::ItemGetText(note, "QUORRoutingState", text, sizeof text, &len), plat::kOK);
    EXPECT_STREQ(text, "");
  }
  plat::SettingsClear();
  {
    // The trace copy: the message's universal id, held, without its attachments; twice into one
    // database, it stays one note.
    ASSERT_EQ(plat::DbCreate("trace.nsf"), plat::kOK);
    const plat::NoteHandle note = Message(r);
    ASSERT_EQ(testsupport::AddAttachment(note, "a.txt", "abc"), plat::kOK);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}, {"iVornastelTraceDb", "trace.nsf"}}), 1);
    plat::DbHandle trace = 0;
    ASSERT_EQ(plat::DbOpen("trace.nsf", &trace), plat::kOK);
    std::vector<plat::NoteId> ids;
    plat::DbNoteIds(trace, plat::kNoteClassDocument, &ids);
    ASSERT_EQ(ids.size(), 1u);
    plat::NoteHandle copy = 0;
    ASSERT_EQ(plat::NoteOpen(trace, ids[0], 0, &copy), plat::kOK);
    plat::UniversalNoteId a{}, b{};
    plat::NoteGetUnid(note, &a);
    plat::NoteGetUnid(copy, &b);
    EXPECT_TRUE(plat::SameUnid(a, b));
    EXPECT_FALSE(plat::ItemIsPresent(copy, "$FILE"));
    EXPECT_TRUE(plat::ItemIsPresent(copy, "Subject"));
    char text[16];
    size_t len = 0;
    ASSERT_EQ(plat::ItemGetText(copy, "RoutingState", text, sizeof text, &len), plat::kOK);
    EXPECT_STREQ(text, "HOLD");
    plat::NoteClose(copy);
    plat::DbClose(trace);
    // A database that does not exist logs a warning and changes nothing.
    testsupport::LogCapture log;
    EXPECT_EQ(CopyToTraceDatabase(note, "missing.nsf"), plat::kErrNoSuchDatabase);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_NE(log.Lines().front().find("Cannot open trace database 'missing.nsf'"), std::string::npos);
  }
  plat::SettingsClear();
  struct Limit {
    std::vector<std::pair<const char*, const char*>> Settings;
    int Result;
  };
  // The mail box's path is "mail.box".
  const Limit limits[] = {
      {{{"iVornastelLimitToDB1", "mail"}}, 1},
      {{{"iVornastelLimitToDB1", "other"}, {"iVornastelLimitToDB2", "box"}}, 1},
      {{{"iVornastelLimitToDB1", "other"}, {"iVornastelLimitToDB3", "box"}}, 0},
  };
  for (const Limit& l : limits) {
    plat::SettingsClear();
    const plat::NoteHandle note = Message(r);
    for (const auto& [key, value] : l.Settings) plat::SettingsSet(key, value);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}}), l.Result);
  }
}

// A message of many attachments, none an NDL file, is looked over in one walk of its items, not one
// walk for each attachment (asking for the attachments by number walks from the first item each time).
TEST_F(LinkPass, TheNdlGuardReadsTheAttachmentsInOneWalk) {
  constexpr int kCount = 300;
  Records r;
  r.Word(kExport, ExportPayload("c", ""));
  const plat::NoteHandle note = Message(r);
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ(testsupport::AddAttachment(note, "part" + std::to_string(i) + ".txt", "x"), plat::kOK);
  ASSERT_EQ(testsupport::AddAttachment(note, "last.NDL", "x"), plat::kOK);
  plat::SettingsSet("iVornastelPreventMultipleProcessing", "1");
  const uint64_t before = plat::ItemsExamined();
  EXPECT_EQ(HasNDLAttachment(context_.get(), note), 1);
  EXPECT_LE(plat::ItemsExamined() - before, 2u * (kCount + 10));
  plat::SettingsClear();
}

// The guards: a stamped message, and one that carries an NDL file with multiple processing prevented.
TEST_F(LinkPass, GuardsLeaveTheMessage) {
  Records r;
  r.Word(kExport, ExportPayload("c", ""));
  for (const char* name : {"x.NDL", "old.ndl"}) {
    const plat::NoteHandle note = Message(r);
    ASSERT_EQ(testsupport::AddAttachment(note, name, "x"), plat::kOK);
    const std::vector<std::string> before = Items(note);
    EXPECT_EQ(Run(note, {{"iVornastelDocLinkType", "2"}, {"iVornastelPreventMultipleProcessing", "1"}}), 1);
    EXPECT_EQ(Items(note), before) << name;
  }
  const plat::NoteHandle other = Message(r);
  ASSERT_EQ(testsupport::AddAttachment(other, "x.ndl.txt", "x"), plat::kOK);
  EXPECT_EQ(HasNDLAttachment(context_.get(), other), 0);
  plat::SettingsClear();
  // A message the pass processed once (its own record, not the stamp item) is left alone after that;
  // one that merely arrives with the stamp is processed.
  const plat::NoteHandle stamped = Message(r);
  ASSERT_EQ(plat::ItemSetTime(stamped, "iVornastelStamp", plat::Now()), plat::kOK);
  const std::vector<std::string> arrived = Items(stamped);
  // (The pass counts, and so records, links where a banner or a limit asks for the count.)
  EXPECT_EQ(Run(stamped, {{"iVornastelDocLinkType", "2"}, {"iVornastelPrependDocLink", "1"}}), 1);
  EXPECT_NE(Items(stamped), arrived);
  EXPECT_TRUE(WasProcessed(stamped));
  const std::vector<std::string> before = Items(stamped);
  EXPECT_EQ(Run(stamped, {{"iVornastelDocLinkType", "2"}}), 1);
  EXPECT_EQ(Items(stamped), before);
}

// The writers' records byte for byte, and the small texts.
TEST_F(LinkPass, RecordsAndTexts) {
  auto rw = std::make_unique<LinkRewrite_Info>();
  std::memset(rw.get(), 0, sizeof(LinkRewrite_Info));
  rw->OwnerContext = context_.get();
  ASSERT_EQ(AddRewriteSegment(rw.get()), 0);
  ASSERT_EQ(AppendLinkTextRecord("abc", rw.get(), 2, true), 0);
  const std::vector<uint8_t> expected = {0x01, 0x00, 0x85, 0xFF, 0x0D, 0x00, 0x01, 0x04, 0x04, 0x0A,
                                         'a',  'b',  'c',  0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(rw->CurrentSegment->SegmentStart, rw->CurrentSegment->SegmentWrite), expected);
  FreeRewriteSegments(rw.get());
  char letters[8];
  EXPECT_EQ(EncodeBase26(27, letters), 2);
  EXPECT_STREQ(letters, "bb");
  EXPECT_EQ(EncodeBase26(0, letters), 0);
  char name[256];
  const size_t length = MakeUniqueFileName("pre", "mid", 7, ".ndl", name);
  EXPECT_EQ(length, std::strlen(name));
  EXPECT_EQ(std::string(name).rfind("premid7_", 0), 0u);
  EXPECT_EQ(std::string(name).substr(length - 4), ".ndl");
  const plat::NoteHandle note = NewMessage({"a@example.com"}, {"x"});
  uint16_t count = 0;
  EXPECT_EQ(CountAttachmentsList(note, "a.ndl", &count), 0);
  EXPECT_EQ(CountAttachmentsList(note, "b.ndl", &count), 0);
  EXPECT_EQ(CountAttachmentsList(note, "a.ndl", &count), 0);
  EXPECT_EQ(count, 2);
}

}  // namespace
