// The link, anchor and popup builders through the real appender: the record sequences of URL and
// document links as AppendLink's slots give them, the replica id written with a colon, the default
// comment and server, anchors without a document, popup kinds and styles, anchor links to the cached
// database and their HTML attributes, and the refusals.
#include <cstring>
#include <string>
#include <vector>

#include "platform/notesdb.h"
#include "store/fontspec.h"
#include "store/rtchunk.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;
using buildertest::Rec;

// Fills the six string slots of a chunk, runs a link or popup builder on the walk context, and
// compares the order and the fields of the records that were appended. The document link tests
// share one replica, view and note id, whose halves differ so that a swapped half shows up. Tests
// that link to stored documents create them in the fixture's database and set it as the session's
// CachedDatabase before the call. The refusal tests also check that no record at all was written,
// so that an item is never left with a begin lacking its end.
constexpr char kReplica[] = "85255E01001CB4D4";
constexpr char kView[] = "0123456789ABCDEF0123456789ABCDEF";
constexpr char kNote[] = "FEDCBA9876543210FEDCBA9876543210";

class LinkTest : public BuilderTest {
 protected:
  // The link builders get no slot texts as arguments; they reach them through context->chunk, so
  // the chunk must be in place before any of them runs.
  void SetUp() override {
    BuilderTest::SetUp();
    chunk = item->DefineChunk("Paragraph 1");
    ASSERT_NE(nullptr, chunk);
    context->chunk = chunk;
  }
  // The slots as AppendLink fills them: target, view, note, comment, server, anchor.
  void Slots(uint16_t callKind, std::vector<const char*> texts) {
    // A test lists only the leading slots; the rest become null and are left unset in the chunk,
    // which is different from setting them to an empty text.
    texts.resize(6, nullptr);
    for (int slot = 1; slot <= 6; ++slot) {
      // Slots are numbered from 1, the vector from 0.
      const char* t = texts[slot - 1];
      if (t != nullptr) {
        ASSERT_EQ(kRTOk, chunk->SetEventRetString(slot, t, static_cast<uint16_t>(std::strlen(t))));
      }
    }
    chunk->CallKind = callKind;
  }
  TavloRTChunk* chunk = nullptr;
};

TEST_F(LinkTest, AURLTargetWritesAURLHotspotWithItsTextInTheURLFont) {
  Slots(4, {"https://example.com/a"});
  ASSERT_EQ(kRTOk, EmitDocLinkHotspot("Example", 7, context.get(), 0));
  // The link colour is not one of the text's own: the run is bracketed with it.
  const std::vector<uint16_t> expected = {kSigBegin, kSigV5HotspotBegin, kSigResource, kSigV4HotspotBegin,
                                          kSigBegin, kSigTextRun,        kSigColor,    kSigEnd,
                                          kSigV4HotspotEnd, kSigEnd};
  EXPECT_EQ(expected, Signatures());
  const Rec resource = Nth(kSigResource);
  EXPECT_EQ(1, resource.U16(kResourceTypeAt));
  EXPECT_EQ(21, resource.U16(kResourceNameLengthAt));
  EXPECT_EQ("https://example.com/a", resource.Text(26, 21));
  const Rec begin = Nth(kSigV4HotspotBegin);
  EXPECT_EQ(11, begin.U16(kHotspotTypeAt));
  EXPECT_EQ(0x1008u, begin.U32(kHotspotFlagsAt));
  // The 21 characters of the URL and one byte more.
  EXPECT_EQ(22, begin.U16(kHotspotDataLengthAt));
  EXPECT_EQ(21u + 15u, begin.Bytes.size());
  const Rec text = Nth(kSigTextRun);
  EXPECT_EQ("Example", text.Text(8, 7));
  // The font id starts at byte 4 of a text run, and the kFontID offsets count from there.
  EXPECT_EQ(4, text.U8(4 + kFontIDColor));  // blue
  EXPECT_NE(0, text.U8(4 + kFontIDAttributes) & kAttrUnderline);
  // A begin or end names the record it brackets: the outer begin names the hotspot's begin, the
  // inner one the text run, and the last end the hotspot's end.
  EXPECT_EQ(kSigV4HotspotBegin, Nth(kSigBegin).U16(kBeginEndWrappedAt));
  EXPECT_EQ(kSigTextRun, Nth(kSigBegin, 1).U16(kBeginEndWrappedAt));
  EXPECT_EQ(kSigV4HotspotEnd, Nth(kSigEnd, 1).U16(kBeginEndWrappedAt));
}

TEST_F(LinkTest, ADocumentLinkHasItsNoteLinkDefaultCommentAndNoServer) {
  // The null fourth slot asks for the default comment, and "*none*" in the fifth for no server
  // name.
  Slots(3, {kReplica, kView, kNote, nullptr, "*none*"});
  ASSERT_EQ(kRTOk, EmitDocLinkHotspot("Doc", 3, context.get(), 0));
  const std::vector<uint16_t> expected = {kSigBegin, kSigV5HotspotBegin, kSigResource, kSigV4HotspotBegin,
                                          kSigBegin, kSigLinkExport2,    kSigEnd,      kSigTextRun,
                                          kSigV4HotspotEnd, kSigEnd};
  EXPECT_EQ(expected, Signatures());
  const Rec exported = Nth(kSigLinkExport2);
  // 44 fixed bytes, the 21 characters of the comment with a terminator, and the terminator of the
  // empty server name: 44 + 22 + 1 = 67.
  EXPECT_EQ(67u, exported.Bytes.size());
  EXPECT_EQ("Click here to view...", exported.Text(44, 21));
  EXPECT_EQ(0x001CB4D4u, exported.U32(4));   // digits 9-16 first
  EXPECT_EQ(0x85255E01u, exported.U32(8));
  EXPECT_EQ(0x89ABCDEFu, exported.U32(12));  // view id: digits 9-16, 1-8, 25-32, 17-24
  EXPECT_EQ(0x01234567u, exported.U32(16));
  // Stored in the same order as the view id, so digits 9-16 of kNote come first.
  EXPECT_EQ(0x76543210u, exported.U32(28));  // document id
  const Rec resource = Nth(kSigResource);
  EXPECT_EQ(2u, resource.U32(4));
  EXPECT_EQ(2, resource.U16(kResourceTypeAt));
  EXPECT_EQ(1, resource.U16(kResourceClassAt));
  EXPECT_EQ(0, resource.U16(kResourceServerHintAt));
  EXPECT_EQ(21, resource.U16(kResourceFileHintAt));
  EXPECT_EQ(66u + 21u, resource.Bytes.size());
  // LinkPartFlags tells which ids the link was given: YYY with replica, view and document, and YNN
  // when there is a replica alone.
  EXPECT_EQ(std::string("YYY"), std::string(LinkPartFlags, 3));
  EXPECT_EQ(21, context->number2);  // the measured comment length is written back
}

TEST_F(LinkTest, AReplicaIdWrittenWithAColonIsADocumentLinkNotAURL) {
  // The call kind is 4, the same as in the URL test, so the form of the target decides which link
  // is made. Without its colon the text equals kReplica.
  Slots(4, {"85255E01:001CB4D4"});
  ASSERT_EQ(kRTOk, EmitDocLinkHotspot("Database", 8, context.get(), 0));
  EXPECT_EQ(2, Nth(kSigResource).U16(kResourceTypeAt));  // a note link, not a URL
  const Rec exported = Nth(kSigLinkExport2);
  ASSERT_FALSE(exported.Bytes.empty());
  EXPECT_EQ(0x001CB4D4u, exported.U32(4));
  EXPECT_EQ(0x85255E01u, exported.U32(8));
  EXPECT_EQ(std::string("YNN"), std::string(LinkPartFlags, 3));
}

TEST_F(LinkTest, AnAnchorWithoutADocumentIsDropped) {
  // The third slot, the document, is null while the sixth holds an anchor.
  Slots(1, {kReplica, kView, nullptr, "Comment", "Server/Org", "section2"});
  ASSERT_EQ(kRTOk, EmitDocLinkHotspot(nullptr, 0, context.get(), 0));
  // Kind 1: the link record alone, no hotspot, no text, no end.
  const std::vector<uint16_t> expected = {kSigBegin, kSigLinkExport2, kSigEnd};
  EXPECT_EQ(expected, Signatures());
  const Rec exported = Nth(kSigLinkExport2);
  // "Comment" and "Server/Org" with their terminators take 8 and 11 bytes, which leaves no room
  // for "section2".
  EXPECT_EQ(44u + 8 + 11, exported.Bytes.size());
  // The explicit length 19 keeps the zero bytes inside the expected string; without it the string
  // would end after "Comment".
  EXPECT_EQ(std::string("Comment\0Server/Org\0", 19), exported.Text(44, 19));
}

TEST_F(LinkTest, TargetsThatAreNeitherURLNorReplicaAreRefused) {
  struct Case {
    const char* Target;
    uint16_t Kind;
    RTStatus Status;
  };
  // A replica id has exactly 16 digits, so the first two cases sit one below and one above that
  // length.
  const Case cases[] = {{"85255E01001CB4D", 1, kRTErrorNumberSet},   // 15 digits
                        {"85255E01001CB4D4A", 1, kRTErrorNumberSet},  // 17 digits
                        {"", 3, kRTBadArgument}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    TearDown();
    SetUp();
    Slots(c.Kind, {c.Target});
    EXPECT_EQ(c.Status, EmitDocLinkHotspot(nullptr, 0, context.get(), 0));
    EXPECT_TRUE(Records().empty());
  }
}

TEST_F(LinkTest, TheHotspotSwitchLeavesTheTextToTheCaller) {
  Slots(3, {kReplica});
  // The final 1 is the switch: the hotspot is opened, but the text passed in is not written.
  ASSERT_EQ(kRTOk, EmitDocLink("Text", 4, context.get(), 0, 1));
  EXPECT_EQ(0u, CountOf(kSigTextRun));
  EXPECT_EQ(1u, CountOf(kSigV4HotspotBegin));
  // The hotspot is still open at this point, so the caller has to close it after adding content of
  // its own.
  ASSERT_EQ(kRTOk, EmitHotspotEnd(context.get(), kSigV4HotspotEnd, 0));
  EXPECT_EQ(kSigEnd, Signatures().back());
}

TEST_F(LinkTest, PopupKindAndStyle) {
  struct Case {
    const char* Properties;
    uint16_t Type;
    uint32_t Flags;
  };
  // The Hotspot value is matched without regard to case. The styles add bits to the base flag 4:
  // none adds 8, giving 0x0C, and Highlight adds 0x100008.
  const Case cases[] = {{"Hotspot='MOUSEover'", 22, 4},
                        {"Style='none'", 1, 0x0C},
                        {"Style='Highlight'", 1, 4 | 0x100008},
                        {nullptr, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Properties != nullptr ? c.Properties : "(none)");
    TearDown();
    SetUp();
    ASSERT_EQ(kRTOk, EmitPopupHotspot("Tip", "Explained here", c.Properties, context.get()));
    const Rec begin = Nth(kSigHotspotBegin);
    EXPECT_EQ(c.Type, begin.U16(kHotspotTypeAt));
    EXPECT_EQ(c.Flags, begin.U32(kHotspotFlagsAt));
    // "Explained here" is 14 characters, and its terminator makes 15.
    EXPECT_EQ(15, begin.U16(kHotspotDataLengthAt));
    EXPECT_EQ(12u + 15u, begin.Bytes.size());
    EXPECT_EQ("Tip", Nth(kSigTextRun).Text(8, 3));
    // A popup opens with kSigHotspotBegin yet closes with kSigV4HotspotEnd, the same end record
    // the links use.
    const std::vector<uint16_t> expected = {kSigBegin, kSigHotspotBegin, kSigTextRun, kSigV4HotspotEnd, kSigEnd};
    EXPECT_EQ(expected, Signatures());
  }
}

TEST_F(LinkTest, AnAnchorLinkPointsAtTheCachedDatabasesDocument) {
  plat::NoteHandle target = 0;
  ASSERT_EQ(plat::kOK, plat::NoteCreate(db->Handle(), &target));
  ASSERT_EQ(plat::kOK, plat::NoteUpdate(target, 0));
  plat::NoteId id = 0;
  ASSERT_EQ(plat::kOK, plat::NoteGetId(target, &id));
  plat::UniversalNoteId unid{};
  ASSERT_EQ(plat::kOK, plat::NoteGetUnid(target, &unid));
  // The handle is closed before the link is built, so the builder has to find the document by its
  // id in CachedDatabase.
  plat::NoteClose(target);
  session->State->CachedDatabase = db->Handle();
  // In the properties, $3 is replaced by text2, so the class becomes "WikiLink" + "Topic", 8 + 5 =
  // 13 characters. $2 stands for the label, which is empty here.
  context->text2 = "Topic";
  ASSERT_EQ(kRTOk, EmitAnchorLink("Widgets", "", id, "Anchor='top' Class='WikiLink$3' Title='$2'", context.get()));
  const std::vector<uint16_t> expected = {kSigBegin,       kSigV5HotspotBegin, kSigResource,       kSigV4HotspotBegin,
                                          kSigLinkExport2, kSigTextRun,        kSigHTMLAttributes, kSigV4HotspotEnd,
                                          kSigEnd};
  EXPECT_EQ(expected, Signatures());
  const Rec exported = Nth(kSigLinkExport2);
  // The text and the anchor with their terminators, 8 + 4 bytes after the 44 fixed ones, make 56.
  EXPECT_EQ(45u + 7 + 4, exported.Bytes.size());
  EXPECT_EQ(std::string("Widgets\0top\0", 12), exported.Text(44, 12));
  EXPECT_EQ(unid.File[0], exported.U32(28));
  const Rec html = Nth(kSigHTMLAttributes);
  EXPECT_EQ(13, html.U16(6));  // class "WikiLinkTopic"
  EXPECT_EQ(0, html.U16(10));  // title "$2" with an empty label
  EXPECT_EQ("WikiLinkTopic", html.Text(26, 13));
}

TEST_F(LinkTest, AnAnchorLinkToAMissingDocumentFailsBeforeWriting) {
  session->State->CachedDatabase = db->Handle();
  // No document with this id was created, and the lookup has to fail before the opening begin is
  // appended.
  EXPECT_NE(kRTOk, EmitAnchorLink("Widgets", "", 0x7FF0, nullptr, context.get()));
  EXPECT_TRUE(Records().empty());
}

TEST_F(LinkTest, TextLinksGoToEveryDocumentTheSelectionFinds) {
  // Two of the three documents match the selection, so a count of 2 shows both that "Other" is
  // left out and that the links do not stop at the first match.
  for (const char* form : {"Topic", "Other", "Topic"}) {
    plat::NoteHandle doc = 0;
    ASSERT_EQ(plat::kOK, plat::NoteCreate(db->Handle(), &doc));
    ASSERT_EQ(plat::kOK, plat::ItemSetText(doc, "Form", form));
    ASSERT_EQ(plat::kOK, plat::NoteUpdate(doc, 0));
    plat::NoteClose(doc);
  }
  session->State->CachedDatabase = db->Handle();
  ASSERT_EQ(kRTOk, EmitTextLink("SELECT Form = \"Topic\"", "Widgets", "", context.get()));
  size_t links = 0;
  // Each link opens one V4 hotspot, so counting those begins counts the links.
  for (uint16_t signature : Signatures()) links += signature == kSigV4HotspotBegin ? 1 : 0;
  EXPECT_EQ(2u, links);
}

TEST_F(LinkTest, AURLTooLongForItsRecordIsRefused) {
  // The URL is 20 + 65400 = 65420 characters long, still below 65535, so the limit enforced here
  // is lower than the largest 16-bit length.
  const std::string url = "https://example.com/" + std::string(65400, 'a');
  EXPECT_EQ(kRTNoMemory, EmitURLLinkHotspot("x", 1, url.c_str(), 0, context.get()));
  EXPECT_TRUE(Records().empty());
}

}  // namespace
