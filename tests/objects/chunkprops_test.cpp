#include "objects/chunkprops.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;

constexpr const char* kBody = "Body";

// ---------------------------------------------------------------------------------------------
// A stand-in engine: records each call and leaves the answers the test prepared where the real
// engine would, noting what each place held when the call came.

struct EngineCall {
  RTAction Code;
  // For most calls the first number is the property id and the second the length of the text or
  // the number to set. The opening call for PassthruHTML carries the value itself in the first.
  uint16_t Numbers[4];
  std::string Text1;  // the first Numbers[1] bytes of text1 (all of it up to its zero when 0)
  bool HadText1;
};

// The optional texts tell "leave that place alone" (no value) from "write an empty text". The
// query numbers have no such state: each call writes them, as 0 unless the test set them.
struct FakeEngine {
  std::vector<EngineCall> Calls;
  RTStatus Result = 0;
  std::optional<std::string> TextBuffer, WorkText, PropertyText;
  // Copied byte for byte, so the answer may hold zeros; TextBuffer above goes through a "%s"
  // format and would stop at the first one.
  std::optional<std::vector<uint8_t>> RawTextBuffer;  // with its length in TextLength
  uint16_t QueryValue = 0, QueryResult = 0, QueryResult2 = 0, RecordType = 0, AppendPABID = 0;
  // What the places held when the last call came.
  std::string SeenTextBuffer, SeenWorkText, SeenPropertyText;
  uint16_t SeenQueryResult = 0, SeenQueryResult2 = 0, SeenQueryValue = 0;
};
FakeEngine gEngine;

RTStatus Engine(TavloRTChunk* chunk, uint32_t, const char*, RTAction code, uint16_t n1, uint16_t n2, uint16_t n3,
                uint16_t n4, const char* text1, const char*, const char*, chunkdef_info*, TavloRTChunk*) {
  LSXLsiSession* s = chunk->Session;
  RTSessionState* st = s->State;
  EngineCall call{code, {n1, n2, n3, n4}, {}, text1 != nullptr};
  // An explicit length keeps zero bytes inside a compiled formula; strlen serves only when the
  // caller passed 0.
  if (text1 != nullptr) call.Text1.assign(text1, n2 != 0 ? n2 : std::strlen(text1));
  gEngine.Calls.push_back(call);
  gEngine.SeenTextBuffer = s->TextBuffer;
  gEngine.SeenWorkText = s->WorkText;
  gEngine.SeenPropertyText = s->PropertyText;
  gEngine.SeenQueryResult = st->QueryResult;
  gEngine.SeenQueryResult2 = st->QueryResult2;
  gEngine.SeenQueryValue = st->QueryValue;
  if (gEngine.TextBuffer) {
    std::snprintf(s->TextBuffer, sizeof s->TextBuffer, "%s", gEngine.TextBuffer->c_str());
    s->TextLength = static_cast<uint16_t>(gEngine.TextBuffer->size());
  }
  if (gEngine.RawTextBuffer) {
    if (!gEngine.RawTextBuffer->empty())
      std::memcpy(s->TextBuffer, gEngine.RawTextBuffer->data(), gEngine.RawTextBuffer->size());
    s->TextLength = static_cast<uint16_t>(gEngine.RawTextBuffer->size());
  }
  if (gEngine.WorkText) std::snprintf(s->WorkText, sizeof s->WorkText, "%s", gEngine.WorkText->c_str());
  if (gEngine.PropertyText)
    std::snprintf(s->PropertyText, sizeof s->PropertyText, "%s", gEngine.PropertyText->c_str());
  // These five overwrite the session state on each call, so a value a test plants there lasts for
  // one engine call only.
  st->QueryValue = gEngine.QueryValue;
  st->QueryResult = gEngine.QueryResult;
  st->QueryResult2 = gEngine.QueryResult2;
  st->QueryRecordType = gEngine.RecordType;
  st->AppendPABID = gEngine.AppendPABID;
  return gEngine.Result;
}

class ChunkPropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    gEngine = {};
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("chunkprops/doc.nsf");
    Records body;
    // The body holds one text run and one graphic, which the tests address as "Text 1" and
    // "Graphic 1".
    body.PabDef(1).PabRef(1).Text("Hello").Par().Graphic();
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    chunk = item->DefineChunk("Graphic 1");
    ASSERT_NE(nullptr, chunk);
    // Installed last, so nothing that connecting the item or defining the chunk may do is logged,
    // and tests can count calls from zero.
    SetAlterRichTextEntry(Engine);
  }
  void TearDown() override {
    SetAlterRichTextEntry(nullptr);
    // The session is dropped while the note and its database are still open; the database goes
    // last of the three.
    session.reset();
    // The handle is still 0 when SetUp stopped before the note was opened.
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }
  // Reads a property as text. The buffer starts full of 'Z', so an answer without its terminating
  // zero shows up as trailing letters. The maximum must not exceed the 256 bytes of the buffer,
  // and must not be 0, since then nothing is written, not even the zero.
  std::string Text(const char* name, uint16_t max = 200, uint16_t* length = nullptr) {
    char buffer[256];
    std::memset(buffer, 'Z', sizeof buffer);
    const uint16_t n = chunk->GetPropertyText(name, buffer, max);
    if (length != nullptr) *length = n;
    return buffer;
  }
  // Valid only after at least one call has been logged; back() on an empty vector is undefined.
  const EngineCall& LastCall() const { return gEngine.Calls.back(); }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
  TavloRTChunk* chunk = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The table and the look-up

TEST(ChunkPropertyTableTest, SixtyFourSortedRowsAndAnEndRow) {
  // The end row lies just past the counted rows and is known by its null name.
  EXPECT_EQ(nullptr, ChunkPropertyTable[kChunkPropertyCount].Name);
  for (size_t i = 0; i < kChunkPropertyCount; ++i) {
    const PropertyDef_Info& row = ChunkPropertyTable[i];
    SCOPED_TRACE(row.Name);
    ASSERT_NE(nullptr, row.Name);
    if (i > 0) {
      // Strictly less, ignoring case: this rules out names out of order and also two names that
      // differ only in case. A new row must go in at its sorted place.
      EXPECT_LT(strcasecmp(ChunkPropertyTable[i - 1].Name, row.Name), 0);
    }
    EXPECT_GE(row.PropertyId, 2301);
    EXPECT_LE(row.PropertyId, 2632);
    // The form agrees with the storage kind.
    EXPECT_EQ(row.StorageKind < kStorageWorkTextTrue ? kPropertyText : kPropertyNumber, row.ValueType);
    // Every name is found in any case.
    std::string upper = row.Name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Compares addresses, so the look-up has to return the table's own row and not an equal one.
    EXPECT_EQ(&row, FindChunkPropertyDef(upper.c_str()));
    EXPECT_EQ(&row, FindChunkPropertyDef(row.Name));
  }
}

// Pins sample rows field by field. HideFormula and TextAttributes share the id 2333 but differ in
// storage kind and actions, so an id alone does not identify a row. LinkURL is read-only and still
// names a set action.
TEST(ChunkPropertyTableTest, RowsAsTheyStand) {
  struct Case {
    const char* Name;
    uint16_t Id, Kind, Get, Set;
    uint32_t ReadOnly, Local;
  } cases[] = {
      {"GraphicStorage", 2630, kStorageWorkText, 67, 68, 0, 0},
      {"Exists", 2315, kStorageQueryResult, 2315, 0, 1, 1},
      {"HideFormula", 2333, kStorageTextBuffer, 24, 25, 0, 0},
      {"TextAttributes", 2333, kStoragePropertyText, 13, 2363, 0, 0},
      {"LinkURL", 2341, kStoragePropertyText, 15, 2362, 1, 0},
      {"PassthruHTML", 2612, kStorageWorkTextTrue, 47, 48, 0, 1},
      {"LastRecord", 2321, kStorageQueryResult2, 1, 0, 1, 0},
      {"UnzoomedDefinition", 2335, kStorageTextBuffer, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const PropertyDef_Info* row = FindChunkPropertyDef(c.Name);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(c.Id, row->PropertyId);
    EXPECT_EQ(c.Kind, row->StorageKind);
    EXPECT_EQ(c.Get, row->GetAction);
    EXPECT_EQ(c.Set, row->SetAction);
    EXPECT_EQ(c.ReadOnly, row->ReadOnly);
    EXPECT_EQ(c.Local, row->Local);
  }
}

TEST(ChunkPropertyTableTest, UnknownNamesStopEarly) {
  EXPECT_EQ(nullptr, FindChunkPropertyDef("Aardvark"));  // sorts before the first row
  // Begins with the whole of an existing name, Font, so a look-up that accepted a prefix would
  // fail here.
  EXPECT_EQ(nullptr, FindChunkPropertyDef("Fonts"));
  EXPECT_EQ(nullptr, FindChunkPropertyDef("Zebra"));
  EXPECT_EQ(nullptr, FindChunkPropertyDef(""));
  EXPECT_EQ(nullptr, FindChunkPropertyDef(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Reading through the engine

TEST_F(ChunkPropsTest, GraphicStorageReadsAndSetsThroughTheEngine) {
  gEngine.WorkText = "Storage Link Attachment";
  uint16_t length = 0;
  EXPECT_EQ("Storage Link Attachment", Text("GraphicStorage", 200, &length));
  EXPECT_EQ(23, length);
  ASSERT_EQ(1u, gEngine.Calls.size());
  EXPECT_EQ(67, LastCall().Code);
  EXPECT_EQ(2630, LastCall().Numbers[0]);
  EXPECT_FALSE(LastCall().HadText1);

  // A length of 0 means "measure the text": the engine receives 6 for "inline".
  EXPECT_EQ(1, chunk->SetPropertyText("GraphicStorage", "inline", 0));
  EXPECT_EQ(68, LastCall().Code);
  EXPECT_EQ(2630, LastCall().Numbers[0]);
  EXPECT_EQ(6, LastCall().Numbers[1]);
  EXPECT_EQ("inline", LastCall().Text1);
}

// The maximum counts the terminating zero: 6 leaves room for the five bytes of "Hello", and 12 is
// just enough for the eleven of "Hello world".
TEST_F(ChunkPropsTest, TextAnswersAreCutToWholeCharactersBeforeTheEnd) {
  gEngine.TextBuffer = "Hello world";
  uint16_t length = 0;
  EXPECT_EQ("Hello", Text("Text", 6, &length));  // five bytes and the terminating zero
  EXPECT_EQ(5, length);
  EXPECT_EQ("Hello world", Text("text", 12, &length));
  EXPECT_EQ(11, length);
  EXPECT_EQ(9, LastCall().Code);
  EXPECT_EQ(2332, LastCall().Numbers[0]);

  const std::string han = plat::Utf8ToLmbcs("ab\xE6\x97\xA5");  // a, b and a three-byte character
  // Two single bytes and one character of three. A maximum of 5 leaves four bytes for text, so the
  // last character would be split and is dropped whole; 6 leaves five and everything fits.
  ASSERT_EQ(5u, han.size());
  gEngine.TextBuffer = han;
  EXPECT_EQ("ab", Text("Text", 5, &length));  // the character does not fit before the zero
  EXPECT_EQ(2, length);
  EXPECT_EQ(han, Text("Text", 6, &length));
  EXPECT_EQ(3, length);  // counted in characters

  // FontColor is answered from PropertyText, so the prepared answer moves there.
  gEngine.TextBuffer.reset();
  gEngine.PropertyText = "Arial";
  EXPECT_EQ("Arial", Text("FontColor"));
  EXPECT_EQ(13, LastCall().Code);
  EXPECT_EQ(2318, LastCall().Numbers[0]);
  char untouched[4] = "ab";
  EXPECT_EQ(0, chunk->GetPropertyText("FontColor", untouched, 0));  // no room: nothing written
  EXPECT_STREQ("ab", untouched);
}

TEST_F(ChunkPropsTest, ThePlaceOfTheAnswerIsClearedBeforeTheCall) {
  std::snprintf(session->TextBuffer, sizeof session->TextBuffer, "old");
  std::snprintf(session->WorkText, sizeof session->WorkText, "old");
  std::snprintf(session->PropertyText, sizeof session->PropertyText, "old");
  session->State->QueryResult = session->State->QueryResult2 = session->State->QueryValue = 9;

  EXPECT_EQ("", Text("Text"));  // the engine answers nothing: nothing of before shows
  EXPECT_EQ("", gEngine.SeenTextBuffer);
  // Only the place the row reads from is cleared. A Text read empties TextBuffer and leaves
  // WorkText as it was.
  EXPECT_EQ("old", gEngine.SeenWorkText);
  EXPECT_EQ("", Text("SectionTitle"));
  EXPECT_EQ("", gEngine.SeenWorkText);
  EXPECT_EQ("", Text("ParagraphStyle"));
  EXPECT_EQ("", gEngine.SeenPropertyText);
  session->State->QueryResult = session->State->QueryResult2 = session->State->QueryValue = 9;
  chunk->GetPropertyNumber("LastRecord");
  // LastRecord takes its answer from the second result, yet both results are cleared before the
  // call, while QueryValue keeps its 9.
  EXPECT_EQ(0, gEngine.SeenQueryResult);
  EXPECT_EQ(0, gEngine.SeenQueryResult2);
  EXPECT_EQ(9, gEngine.SeenQueryValue);
  chunk->GetPropertyNumber("ContainsText");
  EXPECT_EQ(0, gEngine.SeenQueryValue);
}

// Reads each row once as a number and once as text. A "true" in any case counts as 1 and "no" as
// 0, and "-120 bytes" gives its leading number, -120; the text form keeps the engine's spelling.
// FirstRecord and LastRecord send the same action 1 and differ only in which result they pick, 5
// or 9 here.
TEST_F(ChunkPropsTest, NumberAnswersByStorageKind) {
  struct Case {
    const char* Name;
    const char* WorkText;
    const char* PropertyText;
    uint16_t QueryValue, QueryResult, QueryResult2, RecordType, AppendPABID;
    double Number;
    const char* Text;
    RTAction Code;
  } cases[] = {
      {"HotspotBorder", "true", nullptr, 0, 0, 0, 0, 0, 1, "true", 18},
      {"ImageInPixels", "no", nullptr, 0, 0, 0, 0, 0, 0, "no", 39},
      {"CellIsMerged", nullptr, "TRUE", 0, 0, 0, 0, 0, 1, "TRUE", 2601},
      {"ContainsText", nullptr, nullptr, 7, 0, 0, 0, 0, 7, "7", 2305},
      {"FirstRecord", nullptr, nullptr, 0, 5, 9, 0, 0, 5, "5", 1},
      {"LastRecord", nullptr, nullptr, 0, 5, 9, 0, 0, 9, "9", 1},
      {"RecordType", nullptr, nullptr, 0, 0, 0, 133, 0, 133, "133", 0},
      {"GraphicHeight", nullptr, "1.5", 0, 0, 0, 0, 0, 1.5, "1.5", 29},
      {"FileSize", nullptr, "-120 bytes", 0, 0, 0, 0, 0, -120, "-120 bytes", 66},
      {"PABID", nullptr, nullptr, 0, 0, 0, 0, 12, 12, "12", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    gEngine = {};
    if (c.WorkText != nullptr) gEngine.WorkText = c.WorkText;
    if (c.PropertyText != nullptr) gEngine.PropertyText = c.PropertyText;
    gEngine.QueryValue = c.QueryValue;
    gEngine.QueryResult = c.QueryResult;
    gEngine.QueryResult2 = c.QueryResult2;
    gEngine.RecordType = c.RecordType;
    gEngine.AppendPABID = c.AppendPABID;
    EXPECT_DOUBLE_EQ(c.Number, chunk->GetPropertyNumber(c.Name));
    // Starts at 99 so that the 0 expected below must come from the call. Number properties report
    // a length of 0 even though text was written.
    uint16_t length = 99;
    EXPECT_EQ(c.Text, Text(c.Name, 200, &length));
    EXPECT_EQ(0, length);
    // One engine call for the number and one for the text: the first answer is not reused.
    ASSERT_EQ(2u, gEngine.Calls.size());
    EXPECT_EQ(c.Code, LastCall().Code);
    EXPECT_EQ(FindChunkPropertyDef(c.Name)->PropertyId, LastCall().Numbers[0]);
  }
}

// The number is taken from the start of the text: "42abc" gives 42, and a text with no leading
// number gives 0.
TEST_F(ChunkPropsTest, ATextPropertyReadAsANumber) {
  gEngine.WorkText = "42abc";
  EXPECT_DOUBLE_EQ(42, chunk->GetPropertyNumber("GraphicStorage"));
  gEngine.WorkText = "none";
  EXPECT_DOUBLE_EQ(0, chunk->GetPropertyNumber("GraphicStorage"));
}

TEST_F(ChunkPropsTest, UnknownNamesGiveNothing) {
  char buffer[16] = "junk";
  double number = 42;
  // An unknown name empties the text buffer but leaves the caller's number alone, so 42 survives.
  // A caller that ignores the 0 returned would go on with its old number.
  EXPECT_EQ(0, chunk->GetPropertyInternal("NoSuchThing", buffer, sizeof buffer, &number, 1));
  EXPECT_STREQ("", buffer);
  EXPECT_DOUBLE_EQ(42, number);
  EXPECT_DOUBLE_EQ(0, chunk->GetPropertyNumber("NoSuchThing"));
  EXPECT_EQ(0, chunk->SetPropertyText("NoSuchThing", "x", 0));
  EXPECT_EQ(0, chunk->SetPropertyNumber("NoSuchThing", 1));
  EXPECT_TRUE(gEngine.Calls.empty());
}

// ---------------------------------------------------------------------------------------------
// Local rows

TEST_F(ChunkPropsTest, DefinitionIsCutBeforeTheMaximum) {
  TavloRTChunk* inside = item->DefineChunk("Inside Table 1; Row 2");
  ASSERT_NE(nullptr, inside);
  char buffer[16];
  // Five bytes hold "Insi" and the zero. The return value is 0 although text was written, so it
  // cannot be used as a length here.
  EXPECT_EQ(0, inside->GetPropertyText("Definition", buffer, 5));
  EXPECT_STREQ("Insi", buffer);
  EXPECT_EQ(0, inside->GetPropertyText("definition", buffer, sizeof buffer));
  // Fifteen characters plus the zero fill the buffer of 16 exactly.
  EXPECT_STREQ("Inside Table 1;", buffer);
  EXPECT_TRUE(gEngine.Calls.empty());
}

TEST_F(ChunkPropsTest, SearchSwitchesAreTheChunksOwn) {
  struct Case {
    const char* Name;
    // A pointer to member lets the loop check that the property and the chunk's field are the same
    // storage, in both directions.
    uint16_t TavloRTChunk::*Field;
  } cases[] = {
      {"CaseSensitive", &TavloRTChunk::CaseSensitive},
      {"AccentSensitive", &TavloRTChunk::AccentSensitive},
      {"TextWildcards", &TavloRTChunk::TextWildcards},
      {"SearchWordBoundaries", &TavloRTChunk::SearchWordBoundaries},
      {"SetImpliedProperties", &TavloRTChunk::SetImpliedProperties},
      {"RegularExpression", &TavloRTChunk::RegularExpression},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fraction is dropped, so 1.9 is stored as 1 and not rounded to 2.
    EXPECT_EQ(1, chunk->SetPropertyNumber(c.Name, 1.9));
    EXPECT_EQ(1, chunk->*c.Field);
    EXPECT_DOUBLE_EQ(1, chunk->GetPropertyNumber(c.Name));
    // Local numbers are written with six decimals, unlike numbers from the engine, which read as
    // "7" or "133".
    EXPECT_EQ("1.000000", Text(c.Name));
    EXPECT_EQ(1, chunk->SetPropertyNumber(c.Name, 0));
    EXPECT_EQ("0.000000", Text(c.Name));
    // Set past the property on purpose: a field holding 5 still reads as 1, so readers see only 0
    // or 1.
    chunk->*c.Field = 5;
    EXPECT_DOUBLE_EQ(1, chunk->GetPropertyNumber(c.Name));
    EXPECT_EQ(0, chunk->SetPropertyText(c.Name, "1", 0));  // local, no text handler, no message
  }
  EXPECT_TRUE(gEngine.Calls.empty());
}

TEST_F(ChunkPropsTest, LocalRowsWithoutAHandler) {
  EXPECT_EQ("0.000000", Text("TargetRow"));
  // The session's PropertyText holds a plain "0" at this point, while the caller receives
  // "0.000000".
  EXPECT_STREQ("0", session->PropertyText);
  EXPECT_EQ("0.000000", Text("TargetNth"));
  EXPECT_DOUBLE_EQ(0, chunk->GetPropertyNumber("TargetColumn"));
  EXPECT_EQ("", Text("UnzoomedDefinition"));
  // The row names get action 47, but it is local, so the read is answered without the engine.
  EXPECT_EQ("0.000000", Text("PassthruHTML"));
  EXPECT_TRUE(gEngine.Calls.empty());
  testsupport::MessageCapture messages;
  EXPECT_EQ(0, chunk->SetPropertyText("Font", "Bold", 0));
  // Font and CellColor fail with 0 and no message, unlike the refused sets further down, which
  // each show one.
  EXPECT_EQ(0, chunk->SetPropertyNumber("CellColor", 3));
  EXPECT_TRUE(messages.Messages().empty());
  EXPECT_TRUE(gEngine.Calls.empty());
}

// The read-only rows that the engine can answer are read through the get action their row names;
// TargetType and UnzoomedDefinition come from the chunk.
TEST_F(ChunkPropsTest, ReadOnlyRowsAnswerThroughTheirGetActions) {
  struct Case {
    const char* Name;
    RTAction Code;
    uint16_t Id;
    bool InPropertyText;  // else the TextBuffer
  } cases[] = {
      {"Font", 13, 2317, true},          {"FontFace", 13, 2319, true}, {"CellColor", 38, 2606, false},
      {"UnformattedText", 9, 2610, false}, {"SimpleParagraphStyle", 14, 2614, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Emptied per case, so an answer left in the other buffer by the previous case cannot be
    // picked up by mistake.
    gEngine = {};
    (c.InPropertyText ? gEngine.PropertyText : gEngine.TextBuffer) = std::string("answer of ") + c.Name;
    EXPECT_EQ(std::string("answer of ") + c.Name, Text(c.Name));
    ASSERT_EQ(1u, gEngine.Calls.size());
    EXPECT_EQ(c.Code, LastCall().Code);
    EXPECT_EQ(c.Id, LastCall().Numbers[0]);
  }
  gEngine = {};
  EXPECT_EQ("Graphic", Text("TargetType"));
  EXPECT_EQ("", Text("UnzoomedDefinition"));
  // UnzoomedDefinition is empty until the chunk has been zoomed, hence the reads on both sides of
  // this call.
  ASSERT_EQ(1, chunk->ZoomIn("Graphic 1"));
  EXPECT_EQ("Graphic 1", Text("UnzoomedDefinition"));
  EXPECT_TRUE(gEngine.Calls.empty());
}

// The same rows through the engine itself, on the body's first text run.
TEST_F(ChunkPropsTest, ReadOnlyRowsReadTheRecords) {
  SetAlterRichTextEntry(nullptr);
  TavloRTChunk* text = item->DefineChunk("Text 1");
  ASSERT_NE(nullptr, text);
  char buffer[256];
  text->GetPropertyText("UnformattedText", buffer, sizeof buffer);
  EXPECT_STREQ("Hello", buffer);
  text->GetPropertyText("Font", buffer, sizeof buffer);
  // Only asks that some font is named, so the test does not depend on which one the records
  // resolve to.
  EXPECT_NE("", std::string(buffer));
  text->GetPropertyText("FontFace", buffer, sizeof buffer);
  EXPECT_NE("", std::string(buffer));
  text->GetPropertyText("TargetType", buffer, sizeof buffer);
  EXPECT_STREQ("Text", buffer);
}

// Exists is a local row that does call the engine, with action 1 and its own id as the first
// number, not with the 2315 its row names as get action. A result of 4 reads as 1, and 0 reads as
// 0 in the six-decimal form of local numbers.
TEST_F(ChunkPropsTest, ExistsAsksThePresenceTest) {
  gEngine.QueryResult = 4;
  EXPECT_DOUBLE_EQ(1, chunk->GetPropertyNumber("Exists"));
  ASSERT_FALSE(gEngine.Calls.empty());
  EXPECT_EQ(1, LastCall().Code);
  EXPECT_EQ(2315, LastCall().Numbers[0]);
  gEngine.QueryResult = 0;
  EXPECT_EQ("0.000000", Text("Exists"));
}

TEST_F(ChunkPropsTest, PassthruHTMLIsSetInTwoCalls) {
  EXPECT_EQ(1, chunk->SetPropertyNumber("PassthruHTML", -1));
  ASSERT_EQ(2u, gEngine.Calls.size());
  EXPECT_EQ(48, gEngine.Calls[0].Code);
  // The first number is the value and not the property id; -1 cut to 16 bits is 0xFFFF.
  EXPECT_EQ(0xFFFF, gEngine.Calls[0].Numbers[0]);
  EXPECT_EQ(49, gEngine.Calls[1].Code);

  gEngine = {};
  gEngine.Result = kRTNotAvailable;
  EXPECT_EQ(0, chunk->SetPropertyNumber("PassthruHTML", 1));
  EXPECT_EQ(1u, gEngine.Calls.size());  // no closing pass after a failed opening
  // The engine's own status stays on the chunk, so a caller that got 0 can find out why.
  EXPECT_EQ(kRTNotAvailable, chunk->Status);
}

// ---------------------------------------------------------------------------------------------
// Action formulas

std::vector<uint8_t> Compile(const std::string& text) {
  plat::MemHandle h = plat::kNullHandle;
  uint16_t length = 0;
  EXPECT_EQ(plat::kOK, plat::FormulaCompile(text.data(), text.size(), &h, &length));
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, h));
  // The bytes are copied out while the block is locked, since the pointer is good only until the
  // unlock; the block is then freed here.
  std::vector<uint8_t> out(p, p + length);
  plat::MemUnlock(plat::MemFamily::Block, h);
  plat::MemFree(plat::MemFamily::Block, h);
  return out;
}

TEST_F(ChunkPropsTest, ActionFormulaReadsAsFormulaText) {
  // A compiled formula is binary, so it is handed over raw, with its size in TextLength, and the
  // read has to turn it back into source text.
  gEngine.RawTextBuffer = Compile("@Prompt([Ok]; \"Hi\"; \"There\")");
  char buffer[200];
  const uint16_t length = chunk->GetPropertyText("ActionFormula", buffer, sizeof buffer);
  EXPECT_EQ(20, LastCall().Code);
  EXPECT_EQ(2301, LastCall().Numbers[0]);
  EXPECT_EQ("@Prompt([Ok]; \"Hi\"; \"There\")", std::string(buffer));
  EXPECT_EQ(std::strlen(buffer), length);

  gEngine.RawTextBuffer = std::vector<uint8_t>{'x', 'y', 'z'};  // not a stored formula
  chunk->GetPropertyText("ActionFormula", buffer, sizeof buffer);
  char status[kStatusTextMax + 1];
  LoadStatusText(plat::kErrFormulaDamaged, status, sizeof status);
  // Damaged data does not fail the read: the buffer receives the status text behind "*** Error: ",
  // which a caller must tell apart from a real formula.
  EXPECT_EQ(std::string("*** Error: ") + status, std::string(buffer));

  gEngine.RawTextBuffer = std::vector<uint8_t>{};  // no formula: an empty text
  EXPECT_EQ(0, chunk->GetPropertyText("ActionFormula", buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
}

TEST_F(ChunkPropsTest, ActionFormulaIsCompiledForTheEngine) {
  const std::string formula = "@Command([FileSave])";
  // Compiled separately from the same text, so the bytes the engine receives can be compared one
  // for one, zeros included.
  const std::vector<uint8_t> compiled = Compile(formula);
  EXPECT_EQ(1, chunk->SetPropertyText("ActionFormula", formula.c_str(), 0));
  EXPECT_EQ(21, LastCall().Code);
  EXPECT_EQ(2301, LastCall().Numbers[0]);
  EXPECT_EQ(compiled.size(), LastCall().Numbers[1]);
  EXPECT_EQ(std::string(compiled.begin(), compiled.end()), LastCall().Text1);
  // The compiled size is left in the session as well as passed in the call.
  EXPECT_EQ(compiled.size(), session->TextLength);

  testsupport::MessageCapture messages;
  // Cleared so that an empty log proves the broken formula stopped before the engine was reached.
  gEngine.Calls.clear();
  EXPECT_EQ(0, chunk->SetPropertyText("ActionFormula", "@If(", 0));
  EXPECT_TRUE(gEngine.Calls.empty());
  ASSERT_EQ(1u, messages.Messages().size());
  // rfind with position 0 is a test for a prefix. This message begins with "Orvel: ", without the
  // "@" that the refused sets below carry.
  EXPECT_EQ(0u, messages.Messages()[0].rfind("Orvel: ", 0));
  EXPECT_STREQ(messages.Messages()[0].c_str(), session->MessageBuffer);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(ChunkPropsTest, RefusedSetsShowTheirMessages) {
  testsupport::MessageCapture messages;
  EXPECT_EQ(0, chunk->SetPropertyText("exists", "1", 0));
  EXPECT_EQ(0, chunk->SetPropertyText("GraphicHeight", "2", 0));
  EXPECT_EQ(0, chunk->SetPropertyNumber("LINKURL", 1));
  EXPECT_EQ(0, chunk->SetPropertyNumber("graphicwidth", 1));
  // Messages spell the name as the table does, whatever the caller typed: "exists" becomes
  // 'Exists'. LinkURL is refused as read-only although its row has a set action, so that flag
  // decides; GraphicHeight and GraphicWidth can be written in principle but have no way to do it.
  EXPECT_EQ((std::vector<std::string>{"@Orvel: Unable to set read-only property 'Exists'",
                                      "@Orvel: No handler enabled to set property 'GraphicHeight'",
                                      "@Orvel: Unable to set read-only property 'LinkURL'",
                                      "@Orvel: No handler enabled to set property 'GraphicWidth'"}),
            messages.Messages());
  EXPECT_EQ((std::vector<int>{6, 6, 6, 6}), messages.Codes());
  EXPECT_TRUE(gEngine.Calls.empty());
}

TEST_F(ChunkPropsTest, TextSetsPassTheLengthAndReportTheEngine) {
  // A length other than 0 limits the text: 5 passes only "Hello" of "Hello there".
  EXPECT_EQ(1, chunk->SetPropertyText("Text", "Hello there", 5));
  EXPECT_EQ(10, LastCall().Code);
  EXPECT_EQ(2332, LastCall().Numbers[0]);
  EXPECT_EQ(5, LastCall().Numbers[1]);
  EXPECT_EQ("Hello", LastCall().Text1);

  gEngine.Result = kRTNotAvailable;
  EXPECT_EQ(0, chunk->SetPropertyText("Text", "x", 0));
  EXPECT_EQ(kRTNotAvailable, chunk->Status);

  gEngine.Result = kRTNothingToSave;  // success that saves nothing
  EXPECT_EQ(1, chunk->SetPropertyText("Text", "x", 0));
}

TEST_F(ChunkPropsTest, NumberSetsPassTheNumberCutTo16Bits) {
  EXPECT_EQ(1, chunk->SetPropertyNumber("SectionTitle", 70000.7));
  EXPECT_EQ(8, LastCall().Code);
  EXPECT_EQ(2331, LastCall().Numbers[0]);
  // 70000.7 loses its fraction, and 70000 less 65536 leaves 4464. The number travels where a text
  // set puts its length, and the null text tells the two apart.
  EXPECT_EQ(70000 & 0xFFFF, LastCall().Numbers[1]);
  EXPECT_FALSE(LastCall().HadText1);
  EXPECT_EQ(1, chunk->SetPropertyNumber("SectionTitle", 1e300));  // out of range: 0
  EXPECT_EQ(0, LastCall().Numbers[1]);
}

TEST_F(ChunkPropsTest, APropertyStringSetsTheFirstRowItNames) {
  // With a null text the first argument is read as a property string of name=value pairs. Just one
  // call is made, so the Text pair after SectionTitle is ignored.
  EXPECT_EQ(1, chunk->SetPropertyText("SectionTitle='Intro' Text='x'", nullptr, 0));
  ASSERT_EQ(1u, gEngine.Calls.size());
  EXPECT_EQ(8, LastCall().Code);
  EXPECT_EQ(2331, LastCall().Numbers[0]);
  EXPECT_EQ(5, LastCall().Numbers[1]);
  EXPECT_EQ("Intro", LastCall().Text1);

  gEngine.Calls.clear();
  // Bars quote a value just as apostrophes do, which lets it hold a space. The name sectiontitlex
  // must not be taken for SectionTitle, so names have to match in full.
  EXPECT_EQ(1, chunk->SetPropertyText("text=|a b| sectiontitlex=1", nullptr, 0));
  ASSERT_EQ(1u, gEngine.Calls.size());
  EXPECT_EQ(10, LastCall().Code);
  EXPECT_EQ("a b", LastCall().Text1);

  gEngine.Calls.clear();
  EXPECT_EQ(0, chunk->SetPropertyText("SectionTitle", nullptr, 0));  // no '='
  EXPECT_EQ(0, chunk->SetPropertyText("Exists=1 Height=2", nullptr, 0));  // no row with a set action
  EXPECT_TRUE(gEngine.Calls.empty());
}

}  // namespace
