// The chunk methods, seen from the engine's side: each test puts a recorder in the engine's place
// and checks the action codes, numbers, texts and session state that a method hands over, and what
// the method makes of the engine's answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/chunkdef.h"
#include "objects/chunkmethods.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/faults.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/status.h"
#include "store/attach.h"
#include "store/elementkind.h"
#include "store/hostapi.h"
#include "store/pool.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;

constexpr const char* kPath = "methods/doc.nsf";
constexpr const char* kSourcePath = "methods/source.nsf";
constexpr const char* kBody = "Body";
// The default answer writes this into AppendPABID when a method prepares an insertion. An expected
// "2352(77,...)" therefore shows that the method reads the session state after the preparing call.
// Tests that plant an old number use others, 99 and 5, so a leftover can't pass for the engine's.
constexpr uint16_t kPABIDFromEngine = 77;

// Keeps a null apart from an empty text, which the summaries depend on: SetText with a null text
// and a null font is expected as "|(null)|", an empty text followed by a font that stayed null. It
// also keeps a null away from the std::string constructor, which may not be given one.
std::string Str(const char* text) { return text != nullptr ? text : "(null)"; }

// What the engine was handed in one call, with the session state it could see.
struct Seen {
  // Both chunk pointers are kept only to be compared. By the time a test reads the record the
  // second chunk may be gone, as in AppendRTChunk, where the source chunk has left the session's
  // list when the method returns, so don't follow them. Strings are copied for the same reason:
  // pool copies are released before the method returns.
  TavloRTChunk* Chunk = nullptr;
  RTAction Code = 0;
  uint16_t N[4] = {};
  std::string Text1, Text2, Extra;
  TavloRTChunk* Second = nullptr;
  std::string Options;
  uint16_t AppendPABID = 0;
  uint16_t TextLength = 0;
  std::string Buffer;  // TextLength bytes of TextBuffer
  // Starts as 'x' so that a check for a closing zero byte fails when the recorder could not read
  // one, which is the case when the text fills the whole buffer.
  char AfterText = 'x';  // the byte behind them
  std::string WorkText;
  std::vector<std::string> Cells;
  std::vector<uint16_t> Widths, Fixed;
  uint16_t BaseWidth = 0;
  uint16_t HotspotType = 0;
  uint32_t HotspotFlags = 0;
  uint16_t CallKind = 0;
  // Counted from 0 here, while SetEventRetString and GetEventRetString count from 1: what a test
  // puts in slot 2 appears as Slots[1].
  std::string Slots[6];
  uint32_t Fits = 0;
  uint16_t QueryResult = 0, QueryResult2 = 0;
  uint32_t CachedDatabase = 0, OpenNote = 0;
  std::string Source;

  // "code(a,b,c,d) text1|text2|extra definition", the second chunk marked when it is the chunk itself.
  std::string Summary() const {
    // AppendRow's probe for row 3, for example, gives "1(0,0,0,0) (null)|(null)|Row 3". Comparing
    // whole lines checks the arguments that should have stayed zero or null as well as those that
    // were set.
    std::string s = std::to_string(Code) + "(" + std::to_string(N[0]) + "," + std::to_string(N[1]) + "," +
                    std::to_string(N[2]) + "," + std::to_string(N[3]) + ") " + Text1 + "|" + Text2 + "|" + Extra;
    // Without a second chunk nothing is added, so an expected line with no mark also states that
    // none was passed.
    if (Second != nullptr) s += Second == Chunk ? " +self" : " +other";
    return s;
  }
};

// Global because the engine entry is a plain function with no place for test data. SetUp empties
// it for each test, and a test that runs several cases empties it again before each one, or the
// calls would add up.
std::vector<Seen> gSeen;
// How the engine answers a call; the default answers like the engine: 1298 for what does not modify.
std::function<RTStatus(TavloRTChunk*, const Seen&)> gAnswer;

// A test's own answer replaces the default completely, including the AppendPABID written below. A
// test that sets gAnswer and still expects 77 in an insertion has to write that number itself, as
// the tests with a source note do.
RTStatus EngineAnswer(TavloRTChunk* chunk, const Seen& call) {
  if (gAnswer) return gAnswer(chunk, call);
  if (call.Code == kActionPrepareInsertion) {
    chunk->Session->State->AppendPABID = kPABIDFromEngine;
    return kRTOk;
  }
  // A method has to take kRTNothingToSave as success: FontInUse, which changes nothing, must leave
  // kRTOk in Status. The first number is passed along because the action code alone doesn't settle
  // whether a call modifies.
  return ActionModifies(call.Code, call.N[0]) ? kRTOk : kRTNothingToSave;
}

// Stands in for the engine through SetAlterRichTextEntry, so its parameters must match that entry
// point. It takes the whole snapshot before it answers, because an answer may change the session.
// A record thus holds what the method had prepared, not what the engine made of it.
RTStatus Recorder(TavloRTChunk* chunk, uint32_t /*note*/, const char* /*itemName*/, RTAction code, uint16_t n1,
                  uint16_t n2, uint16_t n3, uint16_t n4, const char* text1, const char* text2,
                  const char* /*unused*/, chunkdef_info* extra, TavloRTChunk* second) {
  LSXLsiSession* s = chunk->Session;
  RTSessionState* st = s->State;
  Seen c;
  c.Chunk = chunk;
  c.Code = code;
  c.N[0] = n1;
  c.N[1] = n2;
  c.N[2] = n3;
  c.N[3] = n4;
  c.Text1 = Str(text1);
  c.Text2 = Str(text2);
  // The definition is turned back into text so that a test can compare it as "Row 3". "(none)"
  // marks a call that passed no definition at all, which an empty printed text would not tell
  // apart.
  if (extra != nullptr) {
    char printed[kSessionTextSize];
    TavloRTChunk::CalculateDefinition(extra, printed, sizeof printed);
    c.Extra = printed;
  } else {
    c.Extra = "(none)";
  }
  c.Second = second;
  c.Options = Str(st->OptionsText);
  c.AppendPABID = st->AppendPABID;
  c.TextLength = s->TextLength;
  // Copied by length, not up to a zero byte, because compiled formulas are binary and prepared
  // JavaScript counts its closing zero in TextLength.
  c.Buffer.assign(s->TextBuffer, s->TextLength);
  // At TextLength equal to the buffer size the next byte lies outside the buffer, hence the test
  // before the read.
  if (s->TextLength < kTextBufferSize) c.AfterText = s->TextBuffer[s->TextLength];
  c.WorkText = s->WorkText;
  // All cells are taken, not only those of the table being built, so a test can look at any column
  // without knowing the count here. Unused property pointers come out as "(null)".
  for (size_t i = 0; i < kMaxTableCells; ++i) {
    c.Cells.push_back(Str(st->CellProperties[i]));
    c.Widths.push_back(st->ColumnWidths[i]);
    c.Fixed.push_back(st->ColumnWidths2[i]);
  }
  c.BaseWidth = st->TableBaseWidth;
  c.HotspotType = st->HotspotType;
  c.HotspotFlags = st->HotspotFlags;
  c.CallKind = chunk->CallKind;
  for (int i = 0; i < 6; ++i) c.Slots[i] = Str(chunk->EventRetStrings[i]);
  // A global of the table code and not part of the session, which is why SetUp has to put it back
  // to 0 itself.
  c.Fits = TableFitsWindow;
  c.QueryResult = st->QueryResult;
  c.QueryResult2 = st->QueryResult2;
  c.CachedDatabase = st->CachedDatabase;
  c.OpenNote = st->OpenNote;
  c.Source = Str(st->AppendSource);
  gSeen.push_back(c);
  // The answer gets a reference into the vector. It must not start another recorded call, since a
  // further push_back could move the elements and leave that reference dangling.
  return EngineAnswer(chunk, gSeen.back());
}

// Lists the calls in the order they arrived, so comparing it with an expected list checks number,
// order and content of the calls at once. An empty expected list means that the engine was not
// reached.
std::vector<std::string> Summaries() {
  std::vector<std::string> out;
  for (const Seen& c : gSeen) out.push_back(c.Summary());
  return out;
}

// The compiled form of a formula, as the engine would find it in TextBuffer.
std::string Compiled(const char* formula) {
  // The block is copied while locked and freed before returning. Tests compare the count of live
  // blocks with zero right after using this helper, so a handle kept here would look like a leak
  // of the method under test.
  plat::MemHandle h = 0;
  uint16_t length = 0;
  EXPECT_EQ(plat::kOK, plat::FormulaCompile(formula, std::strlen(formula), &h, &length));
  const auto* data = static_cast<const char*>(plat::MemLock(plat::MemFamily::Block, h));
  std::string out(data, length);
  plat::MemUnlock(plat::MemFamily::Block, h);
  plat::MemFree(plat::MemFamily::Block, h);
  return out;
}

// The compiler's status for a formula that does not compile.
RTStatus CompileError(const char* formula) {
  // Asks the compiler itself instead of naming a fixed status, so the tests check that a method
  // passes on or reports this very status. A handle is freed if one came back, to keep the block
  // count at zero.
  plat::MemHandle h = 0;
  uint16_t length = 0;
  const RTStatus st = plat::FormulaCompile(formula, std::strlen(formula), &h, &length);
  if (h != 0) plat::MemFree(plat::MemFamily::Block, h);
  return st;
}

std::string NotesText(RTStatus status) {
  // One byte more than the longest status text, for the closing zero. Tests put "Orvel: " before
  // the result to get the message a method should print.
  char text[kStatusTextMax + 1];
  LoadStatusText(status, text, sizeof text);
  return text;
}

// The text expected in front of LotusScript hotspot code, compared byte for byte. Its size also
// enters the expected TextLength values and the computed longest code that still fits, so a
// changed character here moves those numbers as well.
const std::string kClickHeader =
    "'++LotusScript Development Environment:2:5:(Options):0:66\n"
    "\n"
    "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
    "Declare Sub Click(Source As Button)\n"
    "\n"
    "'++LotusScript Development Environment:2:5:(Declarations):0:2\n"
    "\n"
    "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
    "Private Sub BindEvents(Byval Objectname_ As String)\n"
    "  Static Source As BUTTON\n"
    "  Set Source = Bind(Objectname_)\n"
    "  On Event Click From Source Call Click\n"
    "End Sub\n"
    "\n"
    "'++LotusScript Development Environment:2:2:Click:1:12\n";

class MethodsTest : public ::testing::Test {
 protected:
  // The order matters: the platform is reset before the database is made, the document is stored
  // before it is opened by its id, and the item is connected to that open note. The recorder goes
  // in last, after gSeen has been emptied, so a test starts with no calls on record.
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
    Records body;
    body.PabDef(1).PabRef(1).Text("Hello").Par().Graphic().Table(2, 2);
    id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
    note = db->Open(id);
    // Deliberately not held by a smart pointer: the item belongs to the session it is given, and
    // the fixture only keeps a pointer to it.
    item = new TavloRTItem(session.get());
    // An ASSERT, because without a connected item the chunks of every test below would have
    // nothing to work on; a failure here keeps the test body from running.
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    gSeen.clear();
    gAnswer = nullptr;
    TableFitsWindow = 0;
    SetAlterRichTextEntry(Recorder);
  }
  // The entry is set back first, so nothing that happens during cleanup is recorded. The answer is
  // dropped too, since it may hold references to locals of the finished test. The session, whose
  // item is connected to the note, goes before the note is closed, and the note before its
  // database.
  void TearDown() override {
    SetAlterRichTextEntry(nullptr);
    gAnswer = nullptr;
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    testsupport::ResetPlatform();
  }

  TavloRTChunk* Define(const char* definition) {
    TavloRTChunk* c = item->DefineChunk(definition);
    // EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a value. The
    // definition is printed with the failure since many tests call this in a loop.
    EXPECT_NE(nullptr, c) << definition;
    return c;
  }
  // Released blocks may stay in the list marked free, so the list's length says nothing; only
  // blocks that are not free count. Zero after a method means that it gave back each text it had
  // copied for the engine.
  size_t PoolBlocksInUse() const {
    size_t n = 0;
    for (PoolBlock* b = session->State->PoolList; b != nullptr; b = b->Next)
      if (!b->IsFree()) ++n;
    return n;
  }
  bool StoredNoteHas(const char* name) const {
    // Opens the document anew by its id. The fixture's own handle would also show items that were
    // added but not saved, and the question here is what reached the database.
    const plat::NoteHandle n = db->Open(id);
    const bool has = plat::ItemIsPresent(n, name);
    plat::NoteClose(n);
    return has;
  }

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteId id = 0;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;  // the session's
};

// ---------------------------------------------------------------------------------------------
// Methods that pass their arguments through

struct PassCase {
  const char* Name;
  const char* Definition;
  std::function<RTStatus(TavloRTChunk*)> Run;
  // The summaries expected in order. An empty list stands for a method that succeeds without
  // calling the engine, such as ChangeFont with no font text.
  std::vector<std::string> Calls;
};

TEST_F(MethodsTest, MethodsHandTheirArgumentsToTheEngine) {
  // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is one.
  // The text has three characters in five bytes: one for a, three for the middle character, one
  // for b.
  const std::string twoByte = "a\x10\xB0\xA1" "b";  // a, one double-byte character, b
  // Lengths given in characters reach the engine in bytes: two characters of twoByte become 4 in
  // HighlightText, three become 5 in SetText. A zero length means the whole text, as in
  // RemoveFields, where "a,b" gives 3. ReplaceTextQuick turns its pairs round: the replacement and
  // its number travel first, the text to find and its number second. AppendImportFile and the body
  // methods prepare the insertion first and pass the resulting 77 on.
  const PassCase cases[] = {
      {"AppendAnchor", "Graphic 1", [](TavloRTChunk* c) { return c->AppendAnchor("top", 7); },
       {"2351(0,7,0,0) top|(null)|(none)"}},
      {"AppendNewLines", "Graphic 1", [](TavloRTChunk* c) { return c->AppendNewLines(3, 1); },
       {"2354(3,1,0,0) (null)|(null)|(none)"}},
      {"AppendTabs", "Graphic 1", [](TavloRTChunk* c) { return c->AppendTabs(4); },
       {"2360(4,0,0,0) (null)|(null)|(none)"}},
      {"AppendPageBreak", "Graphic 1", [](TavloRTChunk* c) { return c->AppendPageBreak(); },
       {"2409(0,0,0,0) (null)|(null)|(none)"}},
      {"AppendParagraph without formula", "Graphic 1",
       [](TavloRTChunk* c) { return c->AppendParagraph("LeftMargin=1", "Hide=Web", nullptr, 0); },
       {"2417(0,0,0,0) LeftMargin=1|Hide=Web|(none)"}},
      {"ChangeFont", "Text 1", [](TavloRTChunk* c) { return c->ChangeFont("BLUE +BOLD", "RED", 2); },
       {"2363(2,0,0,0) BLUE +BOLD|RED|(none)"}},
      {"ChangeParagraph", "Text 1", [](TavloRTChunk* c) { return c->ChangeParagraph("Align=Center", nullptr, 1); },
       {"2364(1,0,0,0) Align=Center|(null)|(none)"}},
      {"ChangeTable takes its first length bytes", "Table 1",
       [](TavloRTChunk* c) { return c->ChangeTable("Border=1 Width=9", 8); }, {"2413(0,0,0,0) Border=1|(null)|(none)"}},
      {"ChangeTable length beyond the text", "Table 1", [](TavloRTChunk* c) { return c->ChangeTable("Border=1", 200); },
       {"2413(0,0,0,0) Border=1|(null)|(none)"}},
      {"ConvertBitmaps", "Everything",
       [](TavloRTChunk* c) {
         // The result is not used as a status here, so the case reads the outcome from the chunk's
         // status word.
         c->ConvertBitmaps("Quality=80");
         return c->Status;
       },
       {"2807(0,0,0,0) Quality=80|(null)|(none)"}},
      {"ExpandPabDefs", "Everything",
       [](TavloRTChunk* c) {
         c->ExpandPabDefs("x=1");
         return c->Status;
       },
       {"69(0,0,0,0) x=1|(null)|(none)"}},
      {"ExportGraphic makes the graphic inline and GIF first", "Graphic 1",
       [](TavloRTChunk* c) { return c->ExportGraphic("out.gif", "Format=GIF"); },
       {"68(2367,0,0,0) inline|(null)|(none)", "2807(0,0,0,0) |(null)|(none)",
        "2367(0,0,0,0) out.gif|Format=GIF|(none)"}},
      {"Highlight", "Text 1", [](TavloRTChunk* c) { return c->Highlight(5); }, {"2372(5,0,0,0) (null)|(null)|(none)"}},
      {"HighlightText whole text", "Everything", [](TavloRTChunk* c) { return c->HighlightText("word", 0); },
       {"2373(0,4,0,0) (null)|word|(none)"}},
      {"HighlightText counts characters", "Everything",
       [twoByte](TavloRTChunk* c) { return c->HighlightText(twoByte.c_str(), 2); },
       {"2373(0,4,0,0) (null)|" + twoByte + "|(none)"}},
      {"RemoveFields measures the names", "Everything", [](TavloRTChunk* c) { return c->RemoveFields("a,b", 0); },
       {"2430(3,0,0,0) a,b|(null)|(none)"}},
      {"RemoveFields with its length", "Everything", [](TavloRTChunk* c) { return c->RemoveFields("a,b", 1); },
       {"2430(1,0,0,0) a,b|(null)|(none)"}},
      {"RemoveHotspots", "Everything", [](TavloRTChunk* c) { return c->RemoveHotspots(); },
       {"2389(0,0,0,0) (null)|(null)|(none)"}},
      {"RemoveSections", "Everything", [](TavloRTChunk* c) { return c->RemoveSections(); },
       {"2391(0,0,0,0) (null)|(null)|(none)"}},
      {"RemoveLinks", "Everything", [](TavloRTChunk* c) { return c->RemoveLinks(1); },
       {"2390(1,0,0,0) (null)|(null)|(none)"}},
      {"Remove without attachments", "Graphic 1", [](TavloRTChunk* c) { return c->Remove(); },
       {"2366(0,0,0,0) (null)|(null)|(none)"}},
      {"SetText counts characters", "Everything",
       [twoByte](TavloRTChunk* c) { return c->SetText("Text 1", twoByte.c_str(), 3, "BOLD"); },
       {"10(2332,5,0,0) " + twoByte + "|BOLD|Text 1"}},
      {"SetText of a null text", "Everything", [](TavloRTChunk* c) { return c->SetText("Text 2", nullptr, 0, nullptr); },
       {"10(2332,0,0,0) |(null)|Text 2"}},
      {"AppendImportFile loads first", "Graphic 1",
       [](TavloRTChunk* c) { return c->AppendImportFile("c:\\a.cd", "CD"); },
       {"37(3,0,0,0) (null)|(null)|(none)", "2352(77,0,0,0) c:\\a.cd|CD|(none)"}},
      {"AppendFormBody", "Everything", [](TavloRTChunk* c) { return c->AppendFormBody("Memo"); },
       {"37(2,0,0,0) (null)|(null)|(none)", "2808(77,0,0,0) Memo|(null)|(none) +self"}},
      {"AppendPageBody", "Everything", [](TavloRTChunk* c) { return c->AppendPageBody("Home"); },
       {"37(2,0,0,0) (null)|(null)|(none)", "2809(77,0,0,0) Home|(null)|(none) +self"}},
      {"AppendSubformBody", "Everything", [](TavloRTChunk* c) { return c->AppendSubformBody("Sub"); },
       {"37(2,0,0,0) (null)|(null)|(none)", "2358(77,0,0,0) Sub|(null)|(none) +self"}},
      {"AppendHTML file", "Everything", [](TavloRTChunk* c) { return c->AppendHTML("", "a.html", "Charset=x"); },
       {"2448(1,0,0,0) a.html|Charset=x|(none)"}},
      {"AppendHTML FILE in any case", "Everything", [](TavloRTChunk* c) { return c->AppendHTML("file", "a.html", nullptr); },
       {"2448(1,0,0,0) a.html|(null)|(none)"}},
      {"AppendHTML IN", "Everything", [](TavloRTChunk* c) { return c->AppendHTML("inline", "<b>x</b>", nullptr); },
       {"2448(3,0,0,0) <b>x</b>|(null)|(none)"}},
      {"AppendHTML BodyContext", "Everything", [](TavloRTChunk* c) { return c->AppendHTML("BodyContext", "", nullptr); },
       {"2448(4,0,0,0) |(null)|(none)"}},
      {"AppendGraphic by URL", "Everything",
       [](TavloRTChunk* c) { return c->AppendGraphic("url", "http://h/a.gif", "Width=5"); },
       {"2438(2,0,0,0) http://h/a.gif|Width=5|(none)"}},
      {"ReplaceTextQuick", "Everything",
       [](TavloRTChunk* c) { return c->ReplaceTextQuick("cat", 0, "dog", 2, "FORMULA URL"); },
       {"2392(2,0,20,0) dog|cat|(none)"}},
      {"ChangeFont without a font text", "Text 1", [](TavloRTChunk* c) { return c->ChangeFont(nullptr, "x", 0); }, {}},
      {"ChangeParagraph without a style", "Text 1", [](TavloRTChunk* c) { return c->ChangeParagraph(nullptr, "x", 0); },
       {}},
      {"ChangeTable without options", "Table 1", [](TavloRTChunk* c) { return c->ChangeTable("x", 0); }, {}},
      {"AppendFormBody without a name", "Everything", [](TavloRTChunk* c) { return c->AppendFormBody(nullptr); }, {}},
      {"SetText without a definition", "Everything", [](TavloRTChunk* c) { return c->SetText("", "x", 0, nullptr); }, {}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TavloRTChunk* chunk = Define(c.Definition);
    // A value no method is expected to set. Status must be kRTOk afterwards even in the cases that
    // make no call, so those methods have to clear it themselves.
    chunk->Status = 4711;
    gSeen.clear();
    EXPECT_EQ(kRTOk, c.Run(chunk));
    EXPECT_EQ(kRTOk, chunk->Status);
    EXPECT_EQ(c.Calls, Summaries());
    // The option texts and other copies live for one call only. A block still in use, or an
    // OptionsText left pointing at one, would reach into the next method's call.
    EXPECT_EQ(0u, PoolBlocksInUse());
    EXPECT_EQ(nullptr, session->State->OptionsText);
    // Each case defines a chunk of its own, so it is removed before the next case starts.
    delete chunk;
  }
}

TEST_F(MethodsTest, ReplaceHTMLScriptingDoesNothing) {
  TavloRTChunk* chunk = Define("Everything");
  chunk->Status = 7;
  // Unlike the other methods it reports kRTOk and leaves Status as it was: the 7 set above must
  // survive.
  EXPECT_EQ(kRTOk, chunk->RaiseReplaceHTMLScripting("a", "b", "c", "d", "e"));
  EXPECT_EQ(7, chunk->Status);
  EXPECT_TRUE(gSeen.empty());
}

TEST_F(MethodsTest, RefusalsReachNoEngine) {
  struct RefusalCase {
    const char* Name;
    const char* Definition;
    std::function<RTStatus(TavloRTChunk*)> Run;
    // Expected both as the return value and in the chunk's Status; the two must agree for a
    // refused call.
    RTStatus Result;
  };
  const char* specs[] = {"Width=1"};
  // The limits are tested from just outside: 0 and 256 rows, 0 and 65 columns, while 64 columns go
  // through in a later test. The codes differ by method and reason, so they are part of what is
  // checked: a missing text gives kChunkErrorArgument in HighlightText but kRTBadArgument for the
  // path of ExportGraphic, and an unknown code type of an image hotspot gives kRTErrorNumberSet.
  const RefusalCase cases[] = {
      {"AppendTable no rows", "Everything", [&](TavloRTChunk* c) { return c->AppendTable(0, 3, 0, nullptr, specs, 1); },
       kChunkErrorArgument},
      {"AppendTable 256 rows", "Everything", [](TavloRTChunk* c) { return c->AppendTable(256, 3, 0, nullptr, nullptr, 0); },
       kChunkErrorArgument},
      {"AppendTable 65 columns", "Everything",
       [](TavloRTChunk* c) { return c->AppendTable(2, 65, 0, nullptr, nullptr, 0); }, kChunkErrorArgument},
      {"AppendTable no columns", "Everything", [](TavloRTChunk* c) { return c->AppendTable(2, 0, 0, nullptr, nullptr, 0); },
       kChunkErrorArgument},
      {"AppendRTItem without database", "Everything",
       [](TavloRTChunk* c) { return c->AppendRTItem("", "", 1, "Body"); }, kChunkErrorArgument},
      {"AppendRTItem without item name", "Everything",
       [](TavloRTChunk* c) { return c->AppendRTItem("", "x.nsf", 1, nullptr); }, kChunkErrorArgument},
      {"HighlightText without text", "Everything", [](TavloRTChunk* c) { return c->HighlightText(nullptr, 0); },
       kChunkErrorArgument},
      {"ReplaceTextQuick without find text", "Everything",
       [](TavloRTChunk* c) { return c->ReplaceTextQuick(nullptr, 0, "x", 0, nullptr); }, kChunkErrorArgument},
      {"ReplaceTextQuick without replacement", "Everything",
       [](TavloRTChunk* c) { return c->ReplaceTextQuick("x", 0, nullptr, 0, nullptr); }, kChunkErrorArgument},
      {"AppendGraphic unknown type", "Everything", [](TavloRTChunk* c) { return c->AppendGraphic("BMP", "a", nullptr); },
       kRTBadArgument},
      {"AppendHTML unknown type", "Everything", [](TavloRTChunk* c) { return c->AppendHTML("XML", "a", nullptr); },
       kRTBadArgument},
      {"AppendHTML URL fetches nothing", "Everything",
       [](TavloRTChunk* c) { return c->AppendHTML("URL", "http://x", nullptr); }, kRTBadArgument},
      {"AppendGraphic ATTACHMENT the note lacks", "Everything",
       [](TavloRTChunk* c) { return c->AppendGraphic("ATTACHMENT", "a.gif", nullptr); }, kRTNotFound},
      {"AppendGraphic ATTACHMENT without a name", "Everything",
       [](TavloRTChunk* c) { return c->AppendGraphic("ATTACHMENT", "", nullptr); }, kRTBadArgument},
      {"ExportGraphic without path", "Graphic 1", [](TavloRTChunk* c) { return c->ExportGraphic(nullptr, nullptr); },
       kRTBadArgument},
      {"AppendRow on a graphic", "Graphic 1", [](TavloRTChunk* c) { return c->AppendRow(0, 1, nullptr, 0); },
       kChunkErrorRowTarget},
      {"SortByRow on a row", "Table 1; Row 1", [](TavloRTChunk* c) { return c->SortByRow(1, 1, 0, 0, nullptr); },
       kChunkErrorSortTarget},
      {"SortByRow by column 0", "Table 1", [](TavloRTChunk* c) { return c->SortByRow(0, 1, 0, 0, nullptr); },
       kRTBadArgument},
      {"SetImageHotspot unknown code type", "Graphic 1",
       [](TavloRTChunk* c) { return c->SetImageHotspot("VBSCRIPT", "x", 1, "rect", "n", 0); }, kRTErrorNumberSet},
      {"SetImageHotspot no code type", "Graphic 1",
       [](TavloRTChunk* c) { return c->SetImageHotspot(nullptr, "x", 1, "rect", "n", 0); }, kRTErrorNumberSet},
      {"AppendHotspot unknown type", "Everything",
       [](TavloRTChunk* c) { return c->AppendHotspot("WIDGET", "x", 1, "t", "l", 1); }, kRTBadArgument},
      {"AppendLink target without colon", "Everything",
       [](TavloRTChunk* c) {
         // The numbers after the texts are lengths. The target has no colon, so it is refused
         // before the engine is asked.
         return c->AppendLink("text", 4, "nocolon", "v", "n", nullptr, 0, nullptr, 0, nullptr, 0);
       },
       kRTBadArgument},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TavloRTChunk* chunk = Define(c.Definition);
    gSeen.clear();
    EXPECT_EQ(c.Result, c.Run(chunk));
    EXPECT_EQ(c.Result, chunk->Status);
    // Refusal must come before the first call. A method that had already prepared an insertion,
    // for instance, would show a call with code 37 here.
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(0u, PoolBlocksInUse());
    delete chunk;
  }
}

TEST_F(MethodsTest, FailuresOfEarlierStepsEndTheMethod) {
  // Lets only the preparing call fail. Both methods must then return 1299 and leave out their
  // second call, which would otherwise insert at a position that was not prepared.
  gAnswer = [](TavloRTChunk*, const Seen& c) -> RTStatus { return c.Code == kActionPrepareInsertion ? 1299 : 0; };
  TavloRTChunk* chunk = Define("Everything");
  EXPECT_EQ(1299, chunk->AppendImportFile("a.cd", nullptr));
  EXPECT_EQ(1299, chunk->AppendSubformBody("Sub"));
  EXPECT_EQ((std::vector<std::string>{"37(3,0,0,0) (null)|(null)|(none)", "37(2,0,0,0) (null)|(null)|(none)"}),
            Summaries());
  // Changing how the graphic is stored is the first of ExportGraphic's three calls. When it fails,
  // neither the conversion nor the export may follow, hence the single record.
  gAnswer = [](TavloRTChunk*, const Seen& c) -> RTStatus { return c.Code == kActionSetGraphicStorage ? 1299 : 0; };
  gSeen.clear();
  EXPECT_EQ(1299, chunk->ExportGraphic("out.gif", nullptr));
  EXPECT_EQ(1u, gSeen.size());
}

// ---------------------------------------------------------------------------------------------
// AppendText and the empty wrapper

TEST_F(MethodsTest, AppendTextTidiesAnEmptyWrapperBehindIt) {
  struct TextCase {
    uint16_t Length;
    bool WrapperLeft;
    RTStatus AppendResult;
    std::vector<std::string> Calls;
  };
  // The tidying call with code 49 is made only when three things hold: text was given, the append
  // succeeded, and the flag was raised. Each of the other rows takes one of these away and must
  // show the append alone. The text pointer is passed on even at length 0.
  const TextCase cases[] = {
      {5, false, kRTOk, {"2361(0,5,0,0) Hello|BOLD|(none)"}},
      {5, true, kRTOk, {"2361(0,5,0,0) Hello|BOLD|(none)", "49(0,0,0,0) (null)|(null)|(none)"}},
      {0, true, kRTOk, {"2361(0,0,0,0) Hello|BOLD|(none)"}},
      {5, true, kRTNoMemory, {"2361(0,5,0,0) Hello|BOLD|(none)"}},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Length) + (c.WrapperLeft ? " wrapper" : ""));
    gSeen.clear();
    // The flag is raised inside the answer and not before the method starts, because the method
    // has to look at it after the append. Capturing c by reference is fine, as the answer is
    // replaced at the start of the next round.
    gAnswer = [&c, this](TavloRTChunk*, const Seen& call) -> RTStatus {
      // The appender tells of an empty wrapper while the text goes in.
      if (call.Code == kActionAppendText && c.WrapperLeft) item->State->EmptyTextInWrapper = 1;
      return call.Code == kActionAppendText ? c.AppendResult : kRTOk;
    };
    EXPECT_EQ(c.AppendResult, chunk->AppendText("Hello", c.Length, "BOLD"));
    EXPECT_EQ(c.Calls, Summaries());
    // The flag is cleared on every path, also when the append failed or no tidying was due. Left
    // set, it would make a later AppendText tidy without cause.
    EXPECT_EQ(0u, item->State->EmptyTextInWrapper);
  }
}

// ---------------------------------------------------------------------------------------------
// Tables

TEST_F(MethodsTest, AppendTableLaysOutItsColumns) {
  // Widths and Fixed hold one entry per column of the table, while Specs may be shorter; columns
  // without a spec share the default.
  struct ColumnCase {
    const char* Options;
    std::vector<const char*> Specs;
    uint16_t Columns;
    std::vector<uint16_t> Widths;
    std::vector<uint16_t> Fixed;
    std::vector<std::string> Cells;  // property strings the builder sees
  };
  // A column without a width gets the base width divided by the columns: 8640 / 3 = 2880. A plain
  // number is multiplied by 1440, so 1.5 gives 2160, and 99 would give 142560 and is held at
  // 65535. Percentages are taken of the base: 50% is 4320. A pixel counts 15, so 96px is 1440;
  // PixelMultiplier=120 makes it 12, and the values 0 and 1000 change nothing. A minus sign marks
  // the column as fixed: -100px gives 1500 and 1.
  const ColumnCase cases[] = {
      {nullptr, {}, 3, {2880, 2880, 2880}, {0, 0, 0}, {"(null)", "(null)", "(null)"}},
      {nullptr, {"Width=-2"}, 2, {2880, 4320}, {1, 0}, {"Width=-2", "(null)"}},
      {nullptr, {"Width=50%"}, 2, {4320, 4320}, {0, 0}, {"Width=50% CellHTMLOther=\"width='50%'\"", "(null)"}},
      {nullptr, {"Width=-25%"}, 2, {2160, 4320}, {1, 0}, {"Width=-25% CellHTMLOther=\"width='25%'\"", "(null)"}},
      {nullptr, {"Width=1.5", "", "Color=red"}, 3, {2160, 2880, 2880}, {0, 0, 0}, {"Width=1.5", "(null)", "Color=red"}},
      {nullptr, {"Width=96px"}, 1, {1440}, {0}, {"Width=96px CellHTMLOther=\"width='96'\""}},
      {"PixelMultiplier=120", {"Width=60px"}, 1, {720}, {0}, {"Width=60px CellHTMLOther=\"width='60'\""}},
      {"PixelMultiplier=0", {"Width=96px"}, 1, {1440}, {0}, {"Width=96px CellHTMLOther=\"width='96'\""}},
      {"PixelMultiplier=1000", {"Width=96px"}, 1, {1440}, {0}, {"Width=96px CellHTMLOther=\"width='96'\""}},
      {nullptr, {"Width=-100px"}, 1, {1500}, {1}, {"Width=-100px CellHTMLOther=\"width='100'\""}},
      {nullptr, {"Width=99"}, 1, {65535}, {0}, {"Width=99"}},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const ColumnCase& c : cases) {
    // specs[0] may only be read when there is one; the first case has none.
    SCOPED_TRACE(c.Specs.empty() ? "no specs" : c.Specs[0]);
    gSeen.clear();
    EXPECT_EQ(kRTOk, chunk->AppendTable(2, c.Columns, 1, c.Options, c.Specs.data(),
                                        static_cast<uint16_t>(c.Specs.size())));
    ASSERT_EQ(1u, gSeen.size());
    const Seen& seen = gSeen[0];
    EXPECT_EQ(kActionAppendTable, seen.Code);
    // The method takes rows before columns, but the engine expects the columns first. With 2 rows
    // and 3 columns the call carries 3, then 2.
    EXPECT_EQ(c.Columns, seen.N[0]);
    EXPECT_EQ(2, seen.N[1]);
    EXPECT_EQ(Str(c.Options), seen.Text1);
    // The base used when the item has no table width of its own; the next test sets one.
    EXPECT_EQ(8640, seen.BaseWidth);
    EXPECT_EQ(1u, seen.Fits);
    EXPECT_EQ(c.Widths, std::vector<uint16_t>(seen.Widths.begin(), seen.Widths.begin() + c.Columns));
    EXPECT_EQ(c.Fixed, std::vector<uint16_t>(seen.Fixed.begin(), seen.Fixed.begin() + c.Columns));
    // Widths in percent or pixels are also written into the cell's properties as an HTML width,
    // without the minus sign and without "px": "Width=-100px" adds width='100', "Width=-25%" adds
    // width='25%'. An empty spec leaves the pointer null.
    EXPECT_EQ(c.Cells, std::vector<std::string>(seen.Cells.begin(), seen.Cells.begin() + c.Columns));
    // The cell pointers lead to pool copies that are released after the call, so each must be null
    // again, not just those of the columns in use.
    for (size_t i = 0; i < kMaxTableCells; ++i) EXPECT_EQ(nullptr, session->State->CellProperties[i]);
    EXPECT_EQ(0u, PoolBlocksInUse());
  }
}

TEST_F(MethodsTest, AppendTableTakesTwentyColumnLayoutsAndTheItemWidth) {
  // Replaces the default base of 8640, which also makes the share of a plain column easy to tell:
  // 6400 / 64 = 100.
  item->DefaultTableWidth = 6400;
  // Five specs more than the method takes. Columns 21 to 25 have a spec here and must still come
  // out with the plain share and no properties.
  std::vector<const char*> specs(25, "Width=1");
  TavloRTChunk* chunk = Define("Everything");
  EXPECT_EQ(kRTOk, chunk->AppendTable(1, 64, 0, "", specs.data(), 25));
  ASSERT_EQ(1u, gSeen.size());
  EXPECT_EQ(6400, gSeen[0].BaseWidth);
  EXPECT_EQ(0u, gSeen[0].Fits);
  for (size_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    // The first 20 columns follow "Width=1", which is 1 * 1440; the rest get 100. The widths given
    // by specs are not taken off the base before it is shared out.
    EXPECT_EQ(i < 20 ? 1440 : 100, gSeen[0].Widths[i]);
    EXPECT_EQ(i < 20 ? "Width=1" : "(null)", gSeen[0].Cells[i]);
  }
}

TEST_F(MethodsTest, AppendRowProbesTheRowAndCopiesCellTexts) {
  // Found is what the answer writes into QueryResult; QueryResult2 becomes Found + 4. With 5 the
  // append must carry 5 and 9, the first and last record of the row.
  struct RowCase {
    const char* Definition;
    uint16_t Skip;
    uint16_t Row;
    uint16_t Found;  // first record the probe finds; 0 none
    std::vector<std::string> Calls;
  };
  // Row 0 is looked up as row 1. When the chunk's own definition already ends in a row, the row
  // argument is ignored and the probe passes no definition, as the 7 in the third case shows. The
  // skip flag is handed on as the third number. The last case finds nothing, so only the probe is
  // made.
  const RowCase cases[] = {
      {"Table 1", 0, 0, 5, {"1(0,0,0,0) (null)|(null)|Row 1", "2355(5,9,0,0) (null)|(null)|(none)"}},
      {"Table 1", 0, 3, 5, {"1(0,0,0,0) (null)|(null)|Row 3", "2355(5,9,0,0) (null)|(null)|(none)"}},
      {"Table 1; Row 2", 1, 7, 6, {"1(0,0,0,0) (null)|(null)|(none)", "2355(6,10,1,0) (null)|(null)|(none)"}},
      {"Table 1", 0, 9, 0, {"1(0,0,0,0) (null)|(null)|Row 9"}},
  };
  // An empty text and a null are treated alike: both leave the cell's pointer null, so only A and
  // D arrive.
  const char* texts[] = {"A", "", nullptr, "D"};
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + " row " + std::to_string(c.Row));
    TavloRTChunk* chunk = Define(c.Definition);
    chunk->SetEventRetString(2, "old", 3);
    // An old result that would count as found. If the method didn't clear it, a probe without a
    // hit would still lead to an append.
    session->State->QueryResult = 1;
    gSeen.clear();
    gAnswer = [&c](TavloRTChunk* ch, const Seen& call) -> RTStatus {
      if (call.Code == kActionPresence) {
        EXPECT_EQ(0, call.QueryResult);  // cleared for the probe
        ch->Session->State->QueryResult = c.Found;
        ch->Session->State->QueryResult2 = c.Found != 0 ? static_cast<uint16_t>(c.Found + 4) : 0;
        // This status means no failure, so the method must go on to the append and judge the probe
        // by QueryResult alone.
        return kRTNothingToSave;
      }
      return kRTOk;
    };
    // A probe that finds no row fails the call: nothing is appended.
    EXPECT_EQ(c.Found != 0 ? kRTOk : kRTNotFound, chunk->AppendRow(c.Skip, c.Row, texts, 4));
    EXPECT_EQ(c.Calls, Summaries());
    const std::vector<std::string> expected =
        c.Skip != 0 ? std::vector<std::string>{"(null)", "(null)", "(null)", "(null)"}
                    : std::vector<std::string>{"A", "(null)", "(null)", "D"};
    // Looks at the first record, the probe, so the cell texts must already be in place before the
    // row is looked for. With the skip flag set none are copied.
    EXPECT_EQ(expected, std::vector<std::string>(gSeen[0].Cells.begin(), gSeen[0].Cells.begin() + 4));
    EXPECT_EQ("(null)", gSeen[0].Slots[1]);  // the string slots are freed first
    for (size_t i = 0; i < kRowCellTexts; ++i) EXPECT_EQ(nullptr, session->State->CellProperties[i]);
    EXPECT_EQ(0u, PoolBlocksInUse());
    delete chunk;
  }
}

TEST_F(MethodsTest, AppendRowReportsAProbeThatFailed) {
  // Differs from a probe that finds nothing: here the engine's own status must come back instead
  // of kRTNotFound. The cell text was already copied by then, so the pool check below makes sure
  // the early exit releases it.
  gAnswer = [](TavloRTChunk*, const Seen&) -> RTStatus { return 1299; };
  TavloRTChunk* chunk = Define("Table 1");
  const char* texts[] = {"A"};
  EXPECT_EQ(1299, chunk->AppendRow(0, 1, texts, 1));
  EXPECT_EQ(1u, gSeen.size());
  EXPECT_EQ(0u, PoolBlocksInUse());
}

TEST_F(MethodsTest, SortByRowSortsTheSecondaryKeysFirst) {
  // Column is counted from 1, the engine's key column from 0. Calls left empty marks a case that
  // must be refused.
  struct SortCase {
    const char* Name;
    uint16_t Column, TitleRows, Numeric, Reverse;
    const char* Options;
    std::vector<std::string> Calls;
  };
  // Each key takes two calls: 11 collects the sort texts, 2396 sorts. The keys run from secondary
  // 2 over secondary 1 to the main column, so the main key sorts last and decides; the earlier
  // ones settle ties only if a sort keeps equal rows in order. SecondaryRow1=4 names a key column
  // too and arrives as 3. The TitleRows option travels as the third number, 1 if absent, and at 0
  // it clears the second number as well.
  const SortCase cases[] = {
      {"plain", 2, 1, 0, 0, nullptr,
       {"11(1,1,1,0) (null)|TEXT|(none)", "2396(0,0,0,0) (null)|(null)|Row * +self"}},
      {"numeric and reverse", 1, 2, 1, 1, "",
       {"11(0,2,1,0) (null)|TEXT|(none)", "2396(0,0,0,0) Reverse Numeric||Row * +self"}},
      {"by row label", 3, 1, 1, 0, "SortBy=rowlabel TitleRows=2",
       {"11(2,1,2,0) (null)|TabLabel|(none)", "2396(0,0,0,0) Numeric|SortBy=rowlabel TitleRows=2|Row * +self"}},
      {"no title rows", 1, 1, 0, 1, "TitleRows=0",
       {"11(0,0,0,0) (null)|TEXT|(none)", "2396(0,0,0,0) Reverse|TitleRows=0|Row * +self"}},
      {"secondary keys", 1, 1, 0, 0, "SecondaryCol2=3 SecondaryNumeric2=yes SecondaryRow1=4 SecondaryReverse1=YES",
       {"11(2,1,1,0) (null)|TEXT|(none)",
        "2396(0,0,0,0) Numeric|SecondaryCol2=3 SecondaryNumeric2=yes SecondaryRow1=4 SecondaryReverse1=YES|Row * +self",
        "11(3,1,1,0) (null)|TEXT|(none)",
        "2396(0,0,0,0) Reverse|SecondaryCol2=3 SecondaryNumeric2=yes SecondaryRow1=4 SecondaryReverse1=YES|Row * +self",
        "11(0,1,1,0) (null)|TEXT|(none)",
        "2396(0,0,0,0) (null)|SecondaryCol2=3 SecondaryNumeric2=yes SecondaryRow1=4 SecondaryReverse1=YES|Row * +self"}},
      {"secondary column 0", 1, 1, 0, 0, "SecondaryCol1=0", {}},
  };
  TavloRTChunk* chunk = Define("Table 1");
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.Name);
    gSeen.clear();
    const RTStatus result = chunk->SortByRow(c.Column, c.TitleRows, c.Numeric, c.Reverse, c.Options);
    // Secondary column 0 is refused before anything is sorted, although the main column is valid.
    // Sorting halfway and then failing would leave the table in a mixed order.
    EXPECT_EQ(c.Calls.empty() ? kRTBadArgument : kRTOk, result);
    EXPECT_EQ(c.Calls, Summaries());
  }
}

TEST_F(MethodsTest, SortByRowStopsAtTheFirstFailingStep) {
  TavloRTChunk* chunk = Define("Table 1");
  const char* options = "SecondaryCol1=2";
  // Fewer than two rows to sort is no failure, and nothing further is sorted.
  gAnswer = [](TavloRTChunk*, const Seen& c) -> RTStatus { return c.Code == kActionSortRows ? kRTBadTarget : 0; };
  // Two calls and not four: the secondary key is collected and sorted, the sort reports too few
  // rows, and the main key is no longer tried. Status must be clean as well, not only the return
  // value.
  EXPECT_EQ(kRTOk, chunk->SortByRow(1, 1, 0, 0, options));
  EXPECT_EQ(2u, gSeen.size());
  EXPECT_EQ(kRTOk, chunk->Status);
  gSeen.clear();
  gAnswer = [](TavloRTChunk*, const Seen& c) -> RTStatus { return c.Code == kActionCollectSortKeys ? kRTNoMemory : 0; };
  // A failure while collecting is a real one. It ends the method before the sort, which would
  // otherwise work on incomplete keys.
  EXPECT_EQ(kRTNoMemory, chunk->SortByRow(1, 1, 0, 0, options));
  EXPECT_EQ(1u, gSeen.size());
}

// ---------------------------------------------------------------------------------------------
// Layers and links

TEST_F(MethodsTest, AppendLayerBuildsItsLayerText) {
  struct LayerCase {
    const char *Top, *Left, *Height, *Width, *Extra;
    const char* Text;
  };
  // The text lists top, left, width and height in this order, whereas the method takes height
  // before width: height 30% and width 400px come out as "400px;30%". Null and empty both mean the
  // default, which is auto for the position, 250px for the width and 150px for the height. The
  // extra text follows the last semicolon.
  const LayerCase cases[] = {
      {nullptr, "", nullptr, "", nullptr, "auto;auto;250px;150px;"},
      {"10px", "2em", "30%", "400px", "z=1", "10px;2em;400px;30%;z=1"},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.Text);
    gSeen.clear();
    EXPECT_EQ(kRTOk, chunk->AppendLayer(c.Top, c.Left, c.Height, c.Width, 3, "Name=L1", c.Extra, nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"2442(3,0,0,0) Name=L1|" + std::string(c.Text) + "|(none)"}), Summaries());
    // No formula was given, so the engine must find the text buffer empty and not take older
    // content for one.
    EXPECT_EQ(0, gSeen[0].TextLength);
    EXPECT_EQ(0u, PoolBlocksInUse());
  }
}

TEST_F(MethodsTest, AppendLayerRefusesBlanksAndSemicolonsInItsLengths) {
  testsupport::MessageCapture messages;
  struct BadCase {
    const char *Top, *Left, *Height, *Width;
    const char* Name;
  };
  // One bad value per position, the others null, so the name in the message shows which argument
  // was found at fault. Semicolons are refused because the layer text uses them as separators; one
  // inside a value would shift the fields behind it.
  const BadCase cases[] = {
      {"10 px", nullptr, nullptr, nullptr, "top"},
      {nullptr, "1;2", nullptr, nullptr, "left"},
      {nullptr, nullptr, "5 ", nullptr, "height"},
      {nullptr, nullptr, nullptr, ";", "width"},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    messages.Clear();
    gSeen.clear();
    // Reset for each round, or the number from the round before would satisfy the check below.
    chunk->ErrorNumber = 0;
    EXPECT_EQ(kChunkErrorArgument, chunk->AppendLayer(c.Top, c.Left, c.Height, c.Width, 0, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(kChunkErrorArgument, chunk->ErrorNumber);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ((std::vector<std::string>{"ORVEL: Invalid '" + std::string(c.Name) +
                                        "' for AppendLayer. No spaces or semicolons!"}),
              messages.Messages());
  }
}

TEST_F(MethodsTest, AppendLayerCarriesItsFormulaOrGoesWithoutIt) {
  TavloRTChunk* chunk = Define("Everything");
  const char* formula = "@If(a = 1; \"x\"; \"y\")";
  EXPECT_EQ(kRTOk, chunk->AppendLayer(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, formula,
                                      static_cast<uint16_t>(std::strlen(formula))));
  ASSERT_EQ(1u, gSeen.size());
  EXPECT_EQ(Compiled(formula), gSeen[0].Buffer);
  // If the length stayed, the next method that uses the buffer would hand over this formula as its
  // own.
  EXPECT_EQ(0, session->TextLength);  // cleared once the builder has run
  EXPECT_EQ(0u, plat::MemLiveCount(plat::MemFamily::Block));

  gSeen.clear();
  const RTStatus expected = CompileError("@If(");
  ASSERT_NE(plat::kOK, expected);
  // Two results at once: the return value is the compiler's status, while Status holds the
  // builder's, which succeeded. A caller that checks only Status doesn't learn that the formula is
  // missing; ErrorNumber tells of it.
  EXPECT_EQ(expected, chunk->AppendLayer(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, "@If(", 4));
  ASSERT_EQ(1u, gSeen.size());  // the layer goes in without its formula
  EXPECT_EQ(0, gSeen[0].TextLength);
  EXPECT_EQ(kChunkErrorArgument, chunk->ErrorNumber);
  EXPECT_EQ(kRTOk, chunk->Status);
}

TEST_F(MethodsTest, AppendLinkFillsTheStringSlots) {
  struct LinkCase {
    const char* Text;
    const char* Target;
    uint16_t CallKind;
    std::vector<std::string> Slots;
    bool Called;
  };
  // CallKind and the slots show how far the method got. A valid target reaches kind 4 and fills
  // all six slots; a target without a colon stops at 3 with only the first slot filled; a null
  // text stops at 1 with none. The comment is given with length 4, so "Comment" becomes "Comm",
  // while length 0 takes "Srv" and "Anc" whole.
  const LinkCase cases[] = {
      {"Click", "85255E01:001A2B3C", 4, {"85255E01:001A2B3C", "V", "N", "Comm", "Srv", "Anc"}, true},
      {"", "http://x", 4, {"http://x", "V", "N", "Comm", "Srv", "Anc"}, true},
      {"Click", "nocolon", 3, {"nocolon", "(null)", "(null)", "(null)", "(null)", "(null)"}, false},
      {nullptr, nullptr, 1, {"(null)", "(null)", "(null)", "(null)", "(null)", "(null)"}, false},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(Str(c.Target));
    // Old texts in all slots. A refused call must leave the unfilled ones null, so the method has
    // to empty them before it checks its arguments.
    for (int slot = 1; slot <= 6; ++slot) chunk->SetEventRetString(slot, "stale", 5);
    gSeen.clear();
    // The append is made to fail so that the two outcomes can be told apart: the method still
    // returns kRTOk and only Status carries kRTNoMemory.
    gAnswer = [](TavloRTChunk*, const Seen&) -> RTStatus { return kRTNoMemory; };
    const RTStatus result = chunk->AppendLink(c.Text, 5, c.Target, "V", "N", "Comment", 4, "Srv", 0, "Anc", 0);
    EXPECT_EQ(c.Called ? kRTOk : kRTBadArgument, result);  // the append's outcome stays in the status word
    EXPECT_EQ(c.Called ? kRTNoMemory : kRTBadArgument, chunk->Status);
    EXPECT_EQ(c.CallKind, chunk->CallKind);
    std::vector<std::string> slots;
    for (int slot = 1; slot <= 6; ++slot) slots.push_back(Str(chunk->GetEventRetString(slot)));
    EXPECT_EQ(c.Slots, slots);
    if (c.Called) {
      EXPECT_EQ((std::vector<std::string>{"2353(5,4,0,0) " + Str(c.Text) + "|(null)|(none)"}), Summaries());
      EXPECT_EQ("(null)", gSeen[0].Options);
    } else {
      EXPECT_TRUE(gSeen.empty());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Hotspots

TEST_F(MethodsTest, AppendHotspotChoosesTypeAndCodeKind) {
  // TextLength is the exact length expected; 0 means that it isn't checked, as for compiled
  // formulas, whose end carries no added zero byte.
  struct HotspotCase {
    const char* Type;
    const char* Code;
    uint16_t HotspotType;
    uint32_t Flags;
    std::string Buffer;
    uint16_t TextLength;
  };
  // Kept as a std::string so that a zero byte can be added to it; a literal with one would be cut
  // at the zero when converted.
  const std::string js = "alert(1)";
  // The type text names the hotspot and then the kind of code, in any case, and LOTUSCRIPT with
  // one S is accepted. LotusScript gets the header and a Click frame: 28 bytes for the Sub line
  // with its newline, 7 for "Print 1", 8 for the newline and End Sub. Code that already begins
  // with its own Sub is not framed again. JavaScript and plain text count their closing zero, so
  // "alert(1)" has length 9. ComputedText names no code kind and is compiled as a formula.
  const HotspotCase cases[] = {
      {"Button LotusScript", "Print 1", 3, 0x100,
       kClickHeader + "Sub Click(Source As Button)\nPrint 1\nEnd Sub",
       static_cast<uint16_t>(kClickHeader.size() + 28 + 7 + 8)},
      {"BUTTON LOTUSCRIPT", "sub click(Source As Button)\nEnd Sub", 3, 0x100,
       kClickHeader + "sub click(Source As Button)\nEnd Sub", static_cast<uint16_t>(kClickHeader.size() + 35)},
      {"action javascript", "alert(1)", 2, 0x200000, js + std::string(1, '\0'), 9},  // and a second zero
      {"MouseOver text", "plain", 22, 0, "plain" + std::string(1, '\0'), 6},
      {"Action Formula", "@Command([FileSave])", 2, 0x10, Compiled("@Command([FileSave])"), 0},
      {"ComputedText", "\"x\"", 1, 0x40010, Compiled("\"x\""), 0},
      {"Popup", nullptr, 1, 0x10, "", 0},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const HotspotCase& c : cases) {
    SCOPED_TRACE(c.Type);
    gSeen.clear();
    // An old call kind that must not reach the engine; the method has to set it to 0 first.
    chunk->CallKind = 9;
    const uint16_t codeLength = static_cast<uint16_t>(c.Code != nullptr ? std::strlen(c.Code) : 0);
    EXPECT_EQ(kRTOk, chunk->AppendHotspot(c.Type, c.Code, codeLength, "text", "Label", 5));
    ASSERT_EQ(1u, gSeen.size());
    const Seen& seen = gSeen[0];
    // The third number is the length of the code as the caller gave it, not of the prepared text
    // with header and frame. The fourth is the label's length.
    EXPECT_EQ("2423(0,0," + std::to_string(codeLength) + ",5) text|Label|(none)", seen.Summary());
    EXPECT_EQ(c.HotspotType, seen.HotspotType);
    EXPECT_EQ(c.Flags, seen.HotspotFlags);
    EXPECT_EQ(0, seen.CallKind);
    EXPECT_EQ(c.Buffer, seen.Buffer);
    if (c.TextLength != 0) {  // prepared code, not a compiled formula, ends with a zero byte
      EXPECT_EQ(c.TextLength, seen.TextLength);
      EXPECT_EQ('\0', seen.AfterText);
    }
    EXPECT_EQ(0, session->TextLength);
  }
  // Without a label the hotspot is an "Action Hotspot".
  gSeen.clear();
  chunk->AppendHotspot("ACTION", nullptr, 0, "t", nullptr, 0);
  // The 14 is the length of the default label, measured by the method even though the caller
  // passed 0.
  EXPECT_EQ((std::vector<std::string>{"2423(0,0,0,14) t|Action Hotspot|(none)"}), Summaries());
  EXPECT_EQ(0u, plat::MemLiveCount(plat::MemFamily::Block));
}

TEST_F(MethodsTest, AppendHotspotRefusesWhatCannotBe) {
  testsupport::MessageCapture messages;
  // DesignBody tells whether the rich text belongs to a design element. The first two cases and
  // the last set it to 1 to show that they are refused for another reason.
  struct RefusedCase {
    const char* Type;
    uint32_t DesignBody;
    const char* Message;
  };
  const RefusedCase cases[] = {
      {"POPUP LOTUSSCRIPT", 1, "Orvel: Error in argument #1"},
      {"MouseOver JavaScript", 1, "Orvel: Error in argument #1"},
      {"SUBFORM", 0, "Orvel: Attempt to add subform to data document failed"},
      {"FILE UPLOAD", 0, "Orvel: Attempt to add file upload to data document failed"},
      {"FileUpload", 0, "Orvel: Attempt to add file upload to data document failed"},
      {"Subform LotusScript", 1, "Orvel: Subform specified by other than simple name or formula"},
  };
  // Each refusal has to leave three traces: the status, the chunk's error number and one message.
  // The error number is set to 0 per round so that it can't carry over.
  TavloRTChunk* chunk = Define("Everything");
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.Type);
    item->State->DesignBody = c.DesignBody;
    messages.Clear();
    gSeen.clear();
    chunk->ErrorNumber = 0;
    EXPECT_EQ(kRTBadArgument, chunk->AppendHotspot(c.Type, "x", 1, "t", "l", 1));
    EXPECT_EQ(kChunkErrorArgument, chunk->ErrorNumber);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(std::vector<std::string>{c.Message}, messages.Messages());
  }
  // Subforms and file uploads go into design bodies.
  item->State->DesignBody = 1;
  gSeen.clear();
  // A plain subform name goes in as text with no flags, which is the simple name that the refusal
  // message above speaks of. File uploads are accepted without any code.
  EXPECT_EQ(kRTOk, chunk->AppendHotspot("SUBFORM", "Sub1", 4, "t", "l", 1));
  EXPECT_EQ(kRTOk, chunk->AppendHotspot("File Upload", nullptr, 0, "t", "l", 1));
  ASSERT_EQ(2u, gSeen.size());
  EXPECT_EQ(14, gSeen[0].HotspotType);
  EXPECT_EQ(0u, gSeen[0].HotspotFlags);
  EXPECT_EQ(24, gSeen[1].HotspotType);
}

TEST_F(MethodsTest, AppendHotspotReportsAFormulaThatDoesNotCompile) {
  testsupport::MessageCapture messages;
  TavloRTChunk* chunk = Define("Everything");
  const RTStatus compile = CompileError("@If(");
  // AppendLayer inserts without a formula that doesn't compile; a hotspot is not inserted at all.
  // The compiler's status shows up only as the message text, and the method itself returns
  // kRTBadArgument.
  EXPECT_EQ(kRTBadArgument, chunk->AppendHotspot("ACTION FORMULA", "@If(", 4, "t", "l", 1));
  EXPECT_EQ(kChunkErrorArgument, chunk->ErrorNumber);
  EXPECT_EQ(std::vector<std::string>{"Orvel: " + NotesText(compile)}, messages.Messages());
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(0, session->TextLength);
}

// Code copied into the 65,342-byte TextBuffer is refused when it does not fit, never overrun.
TEST_F(MethodsTest, HotspotCodeThatDoesNotFitTheTextBufferIsRefused) {
  struct SizeCase {
    const char* Type;
    size_t Length;
    RTStatus Result;
  };
  // What the buffer leaves for the code itself: its size less one closing zero, the header, the 28
  // bytes of the Sub line and the 8 of the End Sub part. One byte more has to be refused.
  const size_t wrapped = kTextBufferSize - 1 - kClickHeader.size() - 28 - 8;  // the longest that still fits
  // JavaScript needs two bytes besides the code, the zero counted in TextLength and a second
  // behind it, so it may be at most the buffer size less 2. With a size of 65,342 that is 65,340.
  // 65535 is the largest length the 16-bit argument can express.
  const SizeCase cases[] = {
      {"BUTTON LOTUSSCRIPT", wrapped, kRTOk},
      {"BUTTON LOTUSSCRIPT", wrapped + 1, kRTNoMemory},
      {"BUTTON LOTUSSCRIPT", 65535, kRTNoMemory},
      {"ACTION JAVASCRIPT", kTextBufferSize - 2, kRTOk},
      {"ACTION JAVASCRIPT", kTextBufferSize - 1, kRTNoMemory},
      {"ACTION TEXT", 65535, kRTNoMemory},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.Type) + " " + std::to_string(c.Length));
    // Made of 'x' only, so it doesn't begin with a Sub of its own and the LotusScript cases do get
    // the frame.
    const std::string code(c.Length, 'x');
    gSeen.clear();
    EXPECT_EQ(c.Result, chunk->AppendHotspot(c.Type, code.c_str(), static_cast<uint16_t>(c.Length), "t", "l", 1));
    EXPECT_EQ(c.Result == kRTOk ? 1u : 0u, gSeen.size());
    if (c.Result == kRTOk && std::strstr(c.Type, "JAVA") != nullptr) {
      EXPECT_EQ(c.Length + 1, gSeen[0].TextLength);
    }
    if (c.Result == kRTOk && std::strstr(c.Type, "LOTUS") != nullptr) {
      // At the longest code that fits, the text ends one byte before the end of the buffer and the
      // closing zero takes that last byte.
      EXPECT_EQ(kTextBufferSize - 1, gSeen[0].TextLength);
    }
  }
  // The same bound holds for image-map hotspots.
  const std::string code(kTextBufferSize, 'x');
  EXPECT_EQ(kRTNoMemory, chunk->SetImageHotspot("JavaScript", code.c_str(), 65535, "rect", "n", 0));
  EXPECT_EQ(kRTNoMemory, chunk->SetImageHotspot("LotusScript", code.c_str(), 65535, "rect", "n", 0));
  // SetImageHotspot puts the code type into the session as a pool copy. A refusal has to take that
  // back just like a successful call.
  EXPECT_EQ(0u, PoolBlocksInUse());
  EXPECT_EQ(nullptr, session->State->OptionsText);
}

TEST_F(MethodsTest, SetImageHotspotPreparesItsCode) {
  struct ImageCase {
    const char* CodeType;
    const char* Code;
    uint16_t CodeLength;
    const char* Name;
    uint32_t Flags;
    std::string Buffer;
    std::string Summary;
  };
  // A code length of 0 lets the method measure the formula itself, yet the third number stays at
  // the caller's 0. A null or empty name becomes "Default". LotusScript without code leaves the
  // buffer empty and gets no header. The area text and the last number pass through unchanged.
  const ImageCase cases[] = {
      {"formula", "@True", 0, "", 1, Compiled("@True"), "2447(0,0,0,9) rect 1 2 3 4|Default|(none)"},
      {"LotusScript", "Print 1", 7, nullptr, 3, kClickHeader + "Sub Click(Source As Button)\nPrint 1\nEnd Sub",
       "2447(0,0,7,9) rect 1 2 3 4|Default|(none)"},
      {"LOTUSCRIPT", nullptr, 0, "Spot", 3, "", "2447(0,0,0,9) rect 1 2 3 4|Spot|(none)"},
      {"JavaScript", "go()", 4, "Spot", 4, "go()" + std::string(1, '\0'), "2447(0,0,4,9) rect 1 2 3 4|Spot|(none)"},
  };
  TavloRTChunk* chunk = Define("Graphic 1");
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.CodeType);
    gSeen.clear();
    EXPECT_EQ(kRTOk, chunk->SetImageHotspot(c.CodeType, c.Code, c.CodeLength, "rect 1 2 3 4", c.Name, 9));
    ASSERT_EQ(1u, gSeen.size());
    EXPECT_EQ(c.Summary, gSeen[0].Summary());
    EXPECT_EQ(c.CodeType, gSeen[0].Options);  // the code type is the call's option text
    EXPECT_EQ(c.Flags, gSeen[0].HotspotFlags);
    EXPECT_EQ(c.Buffer, gSeen[0].Buffer);
    // Flag value 1 is the formula case. Compiled code is used by its length, so the byte behind it
    // is not specified.
    if (c.Flags != 1) {
      EXPECT_EQ('\0', gSeen[0].AfterText);
    }
    EXPECT_EQ(nullptr, session->State->OptionsText);
    EXPECT_EQ(0u, PoolBlocksInUse());
  }
  testsupport::MessageCapture messages;
  gSeen.clear();
  // The same failure has a different status in each method: kChunkErrorArgument here,
  // kRTBadArgument in AppendHotspot, kRTErrorNumberSet in AppendParagraph. Callers may depend on
  // the value, so each is checked by itself.
  EXPECT_EQ(kChunkErrorArgument, chunk->SetImageHotspot("Formula", "@If(", 0, "rect", "n", 0));
  EXPECT_EQ(std::vector<std::string>{"Orvel: " + NotesText(CompileError("@If("))},
            messages.Messages());
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(nullptr, session->State->OptionsText);
  EXPECT_EQ(0u, PoolBlocksInUse());
}

// ---------------------------------------------------------------------------------------------
// Graphics and attachments

class GraphicTest : public MethodsTest {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + name;
    // The stream is a temporary that ends with this statement, so the file is written and closed
    // before its path is returned. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Reads the names from the note's own items, independent of the methods under test. They come in
  // item order, so tests can compare the list with the existing names followed by the new one.
  std::vector<std::string> AttachmentNames() const {
    std::vector<std::string> names;
    for (size_t i = 0;; ++i) {
      plat::ItemInfo info{};
      char name[300];
      // Running past the last item is the normal end of this endless loop.
      if (plat::ItemInfoAt(note, i, &info, name, sizeof name) != plat::kOK) break;
      if (std::string(name) != "$FILE") continue;
      const uint8_t* value = plat::LockValue(info.Value);
      plat::FileObject file{};
      plat::ReadFileObject(value + 2, info.ValueLength - 2, &file);
      // The name follows the fixed-size file object, which starts after the first two bytes of the
      // value. It is taken by its stored length and copied before the value is unlocked.
      names.emplace_back(reinterpret_cast<const char*>(value + 2 + plat::kFileObjectSize), file.NameLength);
      plat::UnlockValue(info.Value);
    }
    return names;
  }
};

TEST_F(GraphicTest, AFileGraphicGoesInWithItsOptions) {
  // An old number that must be 0 when the engine is called: this path doesn't prepare an
  // insertion, so nothing else would replace it.
  session->State->AppendPABID = 99;
  TavloRTChunk* chunk = Define("Everything");
  EXPECT_EQ(kRTOk, chunk->AppendGraphic("FILE", "c:\\pics\\a.gif", "Attach=No Width=5"));
  ASSERT_EQ(1u, gSeen.size());
  // A file that isn't attached uses the import action with 1 as the last number, and its options
  // travel in the session's option text. The second text therefore stays null, unlike in the
  // attached case, where the options are passed there.
  EXPECT_EQ("2352(1,0,0,1) c:\\pics\\a.gif|(null)|(none)", gSeen[0].Summary());
  EXPECT_EQ("Attach=No Width=5", gSeen[0].Options);
  EXPECT_EQ(0, gSeen[0].AppendPABID);
  EXPECT_EQ(nullptr, session->State->OptionsText);
  EXPECT_EQ(0u, PoolBlocksInUse());
  EXPECT_TRUE(AttachmentNames().empty());
}

TEST_F(GraphicTest, AnAttachedFileTakesAFreeName) {
  const std::string path = WriteFile("a.gif", "GIF89a-bytes");
  struct NameCase {
    std::vector<std::string> Existing;
    const char* Expected;
  };
  // Names are compared without regard to case, so A.GIF blocks a.gif and att1.GIF blocks Att1.gif.
  // The replacement is Att with the lowest free number and the file's extension. In the last case
  // 0 and 1 are taken, which leaves Att2.gif.
  const NameCase cases[] = {
      {{}, "a.gif"},
      {{"A.GIF"}, "Att0.gif"},
      {{"a.gif", "Att0.gif", "att1.GIF"}, "Att2.gif"},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    // Removes what the case before has attached; otherwise its names would be taken and the
    // expected numbers would shift.
    plat::ItemDelete(note, "$FILE");
    for (const std::string& n : c.Existing) ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, n, "old"));
    gSeen.clear();
    // An empty type is treated as FILE.
    EXPECT_EQ(kRTOk, chunk->AppendGraphic("", path.c_str(), "Attach=Yes"));
    ASSERT_EQ(1u, gSeen.size());
    EXPECT_EQ("2438(1,0,0,0) " + std::string(c.Expected) + "|Attach=Yes|(none)", gSeen[0].Summary());
    std::vector<std::string> expected = c.Existing;
    expected.emplace_back(c.Expected);
    EXPECT_EQ(expected, AttachmentNames());
  }
}

TEST_F(GraphicTest, AFailedAttachAppendsNothing) {
  TavloRTChunk* chunk = Define("Everything");
  const std::string missing = ::testing::TempDir() + "no-such-file.gif";
  // The attachment is made before the engine is called, so a file that can't be read ends the
  // method with the platform's status. "Attach=1" counts as yes here, like "Yes".
  EXPECT_EQ(plat::kErrFileIo, chunk->AppendGraphic("FILE", missing.c_str(), "Attach=1"));
  EXPECT_EQ(plat::kErrFileIo, chunk->Status);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_TRUE(AttachmentNames().empty());
}

// An attachment the note holds is shown under its stored name, with the call's options.
TEST_F(GraphicTest, AnAttachmentOfTheNoteIsShown) {
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, "Old.GIF", "GIF89a"));
  TavloRTChunk* chunk = Define("Everything");
  testsupport::MessageCapture messages;
  // Neither the type nor the name has to match in case. The engine gets "Old.GIF" as stored in the
  // note, not the spelling of the caller.
  EXPECT_EQ(kRTOk, chunk->AppendGraphic("attachment", "old.gif", "Width=5"));
  EXPECT_EQ((std::vector<std::string>{"2438(1,0,0,0) Old.GIF|Width=5|(none)"}), Summaries());
  EXPECT_TRUE(messages.Messages().empty());
  gSeen.clear();
  EXPECT_EQ(kRTBadArgument, chunk->AppendHTML("URL", "http://x", nullptr));
  EXPECT_TRUE(gSeen.empty());
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_NE(std::string::npos, messages.Messages()[0].find("URL"));
}

TEST_F(GraphicTest, AGraphicThatCannotGoInTakesItsAttachmentBack) {
  const std::string path = WriteFile("c.gif", "GIF89a-bytes");
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, "old.gif", "old"));
  // Only the append fails, after the file has been attached. The method must then remove its own
  // attachment, which nothing would refer to, and leave old.gif alone.
  gAnswer = [](TavloRTChunk*, const Seen& c) -> RTStatus {
    return c.Code == kActionAppendGraphic ? kRTNotAvailable : kRTOk;
  };
  TavloRTChunk* chunk = Define("Everything");
  EXPECT_EQ(kRTNotAvailable, chunk->AppendGraphic("FILE", path.c_str(), "Attach=Yes"));
  ASSERT_EQ(1u, gSeen.size());
  EXPECT_EQ(std::vector<std::string>{"old.gif"}, AttachmentNames());
}

TEST_F(GraphicTest, WhenEveryNumberedNameIsTakenNothingIsAttached) {
  const std::string path = WriteFile("b.png", "PNG");
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, "b.png", "x"));
  // Takes the file's own name and all numbered names the method would try. The search is bounded,
  // so it ends with kRTTargetExists instead of going on to higher numbers.
  for (int n = 0; n < kGraphicAttachNameTries; ++n)
    ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, "Att" + std::to_string(n) + ".png", "x"));
  TavloRTChunk* chunk = Define("Everything");
  EXPECT_EQ(kRTTargetExists, chunk->AppendGraphic("file", path.c_str(), "Attach=yes"));
  EXPECT_TRUE(gSeen.empty());
  // The tries plus one for b.png: the count is the same as before the call.
  EXPECT_EQ(static_cast<size_t>(kGraphicAttachNameTries + 1), AttachmentNames().size());
}

TEST_F(MethodsTest, OptionTextsArePoolCopiesForOneCall) {
  struct OptionCase {
    const char* Name;
    std::function<RTStatus(TavloRTChunk*)> Run;
    std::string Summary;
    std::string Options;
  };
  // Options don't show in the summary because they reach the engine through the session's
  // OptionsText, so they are compared separately. An empty option text leaves that pointer null
  // rather than pointing at an empty copy.
  const OptionCase cases[] = {
      {"AppendFileAttachment", [](TavloRTChunk* c) { return c->AppendFileAttachment("c:\\f.txt", "f.txt", 1, "Icon=No"); },
       "2812(1,0,0,0) c:\\f.txt|f.txt|(none)", "Icon=No"},
      {"AppendFileAttachment without options",
       [](TavloRTChunk* c) { return c->AppendFileAttachment("c:\\f.txt", nullptr, 0, ""); },
       "2812(0,0,0,0) c:\\f.txt|(null)|(none)", "(null)"},
      {"RefreshAttachmentIcon", [](TavloRTChunk* c) { return c->RefreshAttachmentIcon(2, "Caption=x"); },
       "2814(2,0,0,0) (null)|(null)|(none)", "Caption=x"},
      {"RenameAttachment", [](TavloRTChunk* c) { return c->RenameAttachment("new.txt", 3, "Keep=Yes"); },
       "2815(3,0,0,0) (null)|new.txt|(none)", "Keep=Yes"},
  };
  TavloRTChunk* chunk = Define("File 1");
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    gSeen.clear();
    EXPECT_EQ(kRTOk, c.Run(chunk));
    ASSERT_EQ(1u, gSeen.size());
    EXPECT_EQ(c.Summary, gSeen[0].Summary());
    EXPECT_EQ(c.Options, gSeen[0].Options);
    EXPECT_EQ(nullptr, session->State->OptionsText);
    EXPECT_EQ(0u, PoolBlocksInUse());
  }
}

TEST_F(MethodsTest, RemoveScansAttachmentsFirst) {
  // With an attachment in the note Remove makes an extra call with code 1 before the removal. An
  // earlier case without attachments shows the removal alone.
  ASSERT_EQ(plat::kOK, testsupport::AddAttachment(note, "f.txt", "x"));
  TavloRTChunk* chunk = Define("Graphic 1");
  // Left from an imagined earlier query. Both must be 0 when the scan starts, or the method could
  // take them for attachments it has found.
  session->State->QueryResult = 3;
  session->State->QueryResult2 = 4;
  EXPECT_EQ(kRTOk, chunk->Remove());
  EXPECT_EQ((std::vector<std::string>{"1(2321,0,0,0) (null)|(null)|(none)", "2366(0,0,0,0) (null)|(null)|(none)"}),
            Summaries());
  EXPECT_EQ(0, gSeen[0].QueryResult);
  EXPECT_EQ(0, gSeen[0].QueryResult2);
}

// ---------------------------------------------------------------------------------------------
// Rich text of other notes

class SourceTest : public MethodsTest {
 protected:
  void SetUp() override {
    // The base comes first because it resets the platform; a source database made before that
    // would not be safe from the reset. TearDown runs the other way round for the same reason.
    MethodsTest::SetUp();
    source = std::make_unique<testsupport::NotesDb>(kSourcePath);
    Records body;
    body.Text("From elsewhere").Par().Graphic();
    // The item is called Memo and not Body, so asking this note for "Body" gives the missing item
    // that the failure test needs.
    sourceId = source->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Memo", body); });
  }
  void TearDown() override {
    source.reset();
    MethodsTest::TearDown();
  }
  std::unique_ptr<testsupport::NotesDb> source;
  plat::NoteId sourceId = 0;
};

TEST_F(SourceTest, AppendRTItemOpensTheSourceForTheCall) {
  TavloRTChunk* chunk = Define("Everything");
  session->State->CachedDatabase = 0;
  // The fixture already holds a note and databases open, so the counts are compared with these
  // values instead of with zero.
  const size_t notesOpen = plat::OpenNoteCount();
  const size_t databasesOpen = plat::OpenDatabaseCount();
  // The checks sit inside the answer because the source note and its database are open only while
  // the method runs; afterwards the state must read 0 again. The answer also writes the PABID,
  // which the default one would otherwise do.
  gAnswer = [](TavloRTChunk* c, const Seen& call) -> RTStatus {
    if (call.Code == kActionPrepareInsertion) c->Session->State->AppendPABID = kPABIDFromEngine;
    if (call.Code == kActionAppendRTItem) {
      EXPECT_TRUE(plat::NoteIsOpen(call.OpenNote));
      EXPECT_TRUE(plat::DbIsOpen(call.CachedDatabase));
      EXPECT_TRUE(plat::ItemIsPresent(call.OpenNote, "Memo"));
    }
    return kRTOk;
  };
  EXPECT_EQ(kRTOk, chunk->AppendRTItem("", kSourcePath, sourceId, "Memo"));
  EXPECT_EQ((std::vector<std::string>{"37(5,0,0,0) (null)|(null)|(none)", "2357(77,0,0,0) Memo|(null)|(none)"}),
            Summaries());
  // The item name is in the session's AppendSource as well as in the first text during the append.
  // The pointer must be null after the call.
  EXPECT_EQ("Memo", gSeen[1].Source);
  EXPECT_EQ(0u, session->State->CachedDatabase);
  EXPECT_EQ(0u, session->State->OpenNote);
  EXPECT_EQ(nullptr, session->State->AppendSource);
  EXPECT_EQ(notesOpen, plat::OpenNoteCount());
  EXPECT_EQ(databasesOpen, plat::OpenDatabaseCount());
  EXPECT_EQ(0u, PoolBlocksInUse());
}

TEST_F(SourceTest, AppendRTItemFailures) {
  TavloRTChunk* chunk = Define("Everything");
  const size_t notesOpen = plat::OpenNoteCount();
  // A missing item.
  EXPECT_EQ(kRTBadArgument, chunk->AppendRTItem(nullptr, kSourcePath, sourceId, "Body"));
  // The source is checked before the insertion is prepared, so a missing item doesn't touch the
  // target.
  EXPECT_TRUE(gSeen.empty());
  // A source that does not open.
  EXPECT_EQ(plat::kErrNoSuchDatabase, chunk->AppendRTItem(nullptr, "methods/none.nsf", sourceId, "Memo"));
  EXPECT_TRUE(gSeen.empty());
  // A failing append without an error number of its own is a failed Notes call.
  gAnswer = [](TavloRTChunk*, const Seen& call) -> RTStatus { return call.Code == kActionAppendRTItem ? 1299 : 0; };
  // The number has to start at 0: kChunkErrorNotesCall is filled in only when the failing append
  // hasn't set a number of its own.
  chunk->ErrorNumber = 0;
  EXPECT_EQ(1299, chunk->AppendRTItem(nullptr, kSourcePath, sourceId, "Memo"));
  EXPECT_EQ(kChunkErrorNotesCall, chunk->ErrorNumber);
  // Compared after all three failures, so a source note left open on any of these paths shows up
  // here.
  EXPECT_EQ(notesOpen, plat::OpenNoteCount());
}

TEST_F(SourceTest, AppendRTChunkCopiesWhatTheSourceChunkFinds) {
  struct ChunkCase {
    uint16_t KeepPABs;
    uint16_t Found;
    RTStatus Result;
    std::vector<std::string> Calls;
  };
  // Without KeepPABs the insertion is prepared and the copy carries the new 77 and 0. With it
  // there is no preparing call, and the copy carries the 5 already in the session and 1. If the
  // probe finds nothing, the method ends with kRTNotFound and neither marks nor copies.
  const ChunkCase cases[] = {
      // The probe, then the walk that marks the targets' records for the copy.
      {0, 4, kRTOk,
       {"37(3,0,0,0) (null)|(null)|(none)", "1(0,0,0,0) (null)|(null)|(none)", "1(2428,0,0,0) (null)|(null)|(none)",
        "2356(77,0,0,0) (null)|(null)|(none) +other"}},
      {1, 4, kRTOk,
       {"1(0,0,0,0) (null)|(null)|(none)", "1(2428,0,0,0) (null)|(null)|(none)",
        "2356(5,1,0,0) (null)|(null)|(none) +other"}},
      {0, 0, kRTNotFound, {"37(3,0,0,0) (null)|(null)|(none)", "1(0,0,0,0) (null)|(null)|(none)"}},
  };
  TavloRTChunk* chunk = Define("Everything");
  // Counts the session's chunks beforehand. The method makes a chunk and an item for the source,
  // and both must be gone after each case, including the one that finds nothing.
  const size_t chunksBefore = [&] {
    size_t n = 0;
    for (TavloRTChunk* c = session->ChunkList; c != nullptr; c = c->Next) ++n;
    return n;
  }();
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.KeepPABs) + "/" + std::to_string(c.Found));
    gSeen.clear();
    session->State->AppendPABID = 5;
    gAnswer = [&c, chunk](TavloRTChunk* ch, const Seen& call) -> RTStatus {
      if (call.Code == kActionPrepareInsertion) ch->Session->State->AppendPABID = kPABIDFromEngine;
      if (call.Code == kActionPresence) {
        EXPECT_NE(chunk, ch);  // the source chunk is probed
        EXPECT_STREQ("Graphic 1", ch->Definition);
        ch->Session->State->QueryResult = c.Found;
        ch->Session->State->QueryResult2 = c.Found;
        return kRTNothingToSave;
      }
      if (call.Code == kActionAppendRTChunk) {
        // The probe's result must still be in the session when the copy starts, since the engine
        // takes the source's records from there.
        EXPECT_EQ(c.Found, call.QueryResult);
      }
      return kRTOk;
    };
    EXPECT_EQ(c.Result, chunk->AppendRTChunk("", kSourcePath, sourceId, "Memo", "Graphic 1", c.KeepPABs));
    EXPECT_EQ(c.Calls, Summaries());
    EXPECT_EQ(0, chunk->CallKind);
    size_t n = 0;
    for (TavloRTChunk* x = session->ChunkList; x != nullptr; x = x->Next) ++n;
    EXPECT_EQ(chunksBefore, n);  // the source chunk and item are gone
    EXPECT_EQ(item, session->ItemList);
    EXPECT_EQ(nullptr, item->Next);
  }
  // A source that cannot be connected, and a definition that does not parse.
  gSeen.clear();
  // Both failures come before the first engine call, so nothing has been prepared in the target.
  // The second also has a connected source item to remove, which the checks on the item list
  // cover.
  EXPECT_NE(kRTOk, chunk->AppendRTChunk("", "methods/none.nsf", sourceId, "Memo", "Graphic 1", 0));
  EXPECT_EQ(kRTBadArgument, chunk->AppendRTChunk("", kSourcePath, sourceId, "Memo", "Frobnicate 1", 0));
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(item, session->ItemList);
  EXPECT_EQ(nullptr, item->Next);
}

// ---------------------------------------------------------------------------------------------
// Text and queries

TEST_F(MethodsTest, GetTextCopiesWhatFitsTheCallersBuffer) {
  // Split after the escape because 'c' is a hex digit and would be read as part of it. In all the
  // text has 7 bytes.
  const std::string text = "ab\x10\xB0\xA1" "cd";  // a three-byte character at offset 2
  gAnswer = [&text](TavloRTChunk* c, const Seen& call) -> RTStatus {
    EXPECT_EQ(0, call.TextLength);  // emptied before the call
    EXPECT_EQ("", call.WorkText);
    // Copies the bytes without a closing zero, so the method must go by TextLength and not by the
    // buffer's content.
    std::memcpy(c->Session->TextBuffer, text.data(), text.size());
    c->Session->TextLength = static_cast<uint16_t>(text.size());
    return kRTNothingToSave;
  };
  struct CapacityCase {
    size_t Capacity;
    uint16_t Copied;
    std::string Buffer;
  };
  // One byte is kept for the closing zero, and the returned count leaves it out. Capacity 5 has
  // room for 4 bytes, but the character at offset 2 ends at byte 5, so only "ab" is copied.
  // Capacity 6 takes it whole and returns 5. The expected strings are built with an explicit
  // length since they contain a zero.
  const CapacityCase cases[] = {
      {0, 0, "#######"},  // capacity 0 writes nothing
      {1, 0, std::string("\0######", 7)},
      {3, 2, std::string("ab\0####", 7)},
      {5, 2, std::string("ab\0####", 7)},  // never half a character
      {6, 5, std::string("ab\x10\xB0\xA1\0#", 7)},
      {100, 7, text},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.Capacity);
    // At least 8 bytes, filled with '#', so bytes behind the stated capacity exist and can be seen
    // to be untouched, even at capacity 0.
    std::vector<char> buffer(std::max<size_t>(c.Capacity, 8), '#');
    gSeen.clear();
    EXPECT_EQ(c.Copied, chunk->GetText("Text 1", buffer.data(), c.Capacity, 1, " / "));
    EXPECT_EQ(c.Buffer, std::string(buffer.data(), c.Buffer.size()));
    EXPECT_EQ((std::vector<std::string>{"9(2332,1,0,0)  / |(null)|Text 1"}), Summaries());
  }
  // A null buffer must give 0 despite the stated capacity of 10.
  EXPECT_EQ(0, chunk->GetText(nullptr, nullptr, 10, 0, nullptr));
}

TEST_F(MethodsTest, QueriesAnswerInTheTextBuffer) {
  struct QueryCase {
    const char* Name;
    std::function<const char*(TavloRTChunk*)> Run;
    std::vector<std::string> Calls;
  };
  // Looked up by name, so the expected call doesn't depend on where the property stands in the
  // table's list.
  const uint16_t widthIndex = FindKindPropertyName(kKindTable, "Width");
  // The side is read in any case and as a whole word or one letter: left 1, right 2, top 3, bottom
  // 4, and null means 0. In GetHTMLValue the two numbers stand for attribute and element. An href
  // of a cell is refused without a call and answers with an empty text.
  const QueryCase cases[] = {
      {"GetCellBorder bottom", [](TavloRTChunk* c) { return c->GetCellBorder("bottom"); },
       {"2407(4,0,0,0) (null)|(null)|(none)"}},
      {"GetCellBorder left", [](TavloRTChunk* c) { return c->GetCellBorder("L"); }, {"2407(1,0,0,0) (null)|(null)|(none)"}},
      {"GetCellBorder right", [](TavloRTChunk* c) { return c->GetCellBorder("r"); }, {"2407(2,0,0,0) (null)|(null)|(none)"}},
      {"GetCellBorder top", [](TavloRTChunk* c) { return c->GetCellBorder("Top"); }, {"2407(3,0,0,0) (null)|(null)|(none)"}},
      {"GetCellBorder all", [](TavloRTChunk* c) { return c->GetCellBorder(nullptr); },
       {"2407(0,0,0,0) (null)|(null)|(none)"}},
      {"GetHTMLValue id of a cell", [](TavloRTChunk* c) { return c->GetHTMLValue("id", "Cell"); },
       {"2421(2,2,0,0) id|(null)|(none)"}},
      {"GetHTMLValue name of a table", [](TavloRTChunk* c) { return c->GetHTMLValue("NAME", "table"); },
       {"2421(1,1,0,0) NAME|(null)|(none)"}},
      {"GetHTMLValue other", [](TavloRTChunk* c) { return c->GetHTMLValue("Other", nullptr); },
       {"2421(6,0,0,0) Other|(null)|(none)"}},
      {"GetHTMLValue href", [](TavloRTChunk* c) { return c->GetHTMLValue("href", "Cell"); }, {}},
      {"GetHTMLValue no attribute", [](TavloRTChunk* c) { return c->GetHTMLValue(nullptr, "Cell"); }, {}},
      {"GetTableProperties", [](TavloRTChunk* c) { return c->GetTableProperties("Width"); },
       {"2414(" + std::to_string(widthIndex) + ",0,0,0) (null)|(null)|(none)"}},
  };
  gAnswer = [](TavloRTChunk* c, const Seen& call) -> RTStatus {
    EXPECT_EQ(0, call.TextLength);
    std::strcpy(c->Session->TextBuffer, "answer");
    c->Session->TextLength = 6;
    return kRTNothingToSave;
  };
  TavloRTChunk* chunk = Define("Table 1");
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    gSeen.clear();
    // An error number and a text from earlier work. The method must clear both, so that a refused
    // query returns an empty text instead of "stale".
    chunk->ErrorNumber = 20017;
    std::strcpy(session->TextBuffer, "stale");
    session->TextLength = 5;
    const char* answer = c.Run(chunk);
    // The answer is the session's own buffer and not a copy, so it holds only until the next
    // method writes there. A caller that needs it longer has to copy it.
    EXPECT_EQ(session->TextBuffer, answer);
    EXPECT_STREQ(c.Calls.empty() ? "" : "answer", answer);
    EXPECT_EQ(c.Calls, Summaries());
    EXPECT_EQ(0, chunk->ErrorNumber);
  }
}

TEST_F(MethodsTest, GetTargetPropertiesCanAnswerOneProperty) {
  gAnswer = [](TavloRTChunk* c, const Seen&) -> RTStatus {
    // The engine is made to answer with the whole property list each time; picking out one
    // property is the method's work. The quoted value with a blank shows that it doesn't simply
    // stop at the next space.
    std::strcpy(c->Session->TextBuffer, "Width=5 Name='a b' Height=7 ");
    c->Session->TextLength = static_cast<uint16_t>(std::strlen(c->Session->TextBuffer));
    return kRTNothingToSave;
  };
  struct PropertyCase {
    const char* Kind;
    const char* Property;
    const char* Answer;
  };
  // Without a property name the list comes back unchanged, with its trailing blank. With one, the
  // name is matched in any case and the quotes are taken off. A name that isn't in the list gives
  // an empty text.
  const PropertyCase cases[] = {
      {"Graphic", "", "Width=5 Name='a b' Height=7 "},
      {"Graphic", nullptr, "Width=5 Name='a b' Height=7 "},
      {"Table", "name", "a b"},
      {"Table", "Height", "7"},
      {"Table", "Depth", ""},
  };
  TavloRTChunk* chunk = Define("Graphic 1");
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(Str(c.Property));
    gSeen.clear();
    EXPECT_STREQ(c.Answer, chunk->GetTargetProperties(c.Kind, c.Property));
    // The buffer is reused for the shortened answer, so its length has to be brought into line as
    // well.
    EXPECT_EQ(std::strlen(c.Answer), session->TextLength);
    const ChunkTargetType kind = FindChunkKindByName(c.Kind);
    ASSERT_EQ(1u, gSeen.size());
    EXPECT_EQ("2436(" + std::to_string(FindKindPropertyName(kind, c.Property)) + "," + std::to_string(kind) +
                  ",0,0) (null)|(null)|(none)",
              gSeen[0].Summary());
  }
}

TEST_F(MethodsTest, FontInUseReadsTheEnginesMark) {
  TavloRTChunk* chunk = Define("Everything");
  // Only exactly "1" counts as in use. "10" checks that the whole mark is compared and not just
  // its first character.
  for (const char* mark : {"1", "0", "", "10"}) {
    SCOPED_TRACE(mark);
    gSeen.clear();
    gAnswer = [mark](TavloRTChunk* c, const Seen& call) -> RTStatus {
      // The method writes "0" before the call, so an engine that says nothing means the font isn't
      // in use.
      EXPECT_EQ("0", call.WorkText);
      std::strcpy(c->Session->WorkText, mark);
      return kRTNothingToSave;
    };
    EXPECT_EQ(std::string(mark) == "1" ? 1 : 0, chunk->FontInUse("Arial"));
    EXPECT_EQ((std::vector<std::string>{"2368(0,0,0,0) Arial|(null)|(none)"}), Summaries());
  }
  gSeen.clear();
  EXPECT_EQ(0, chunk->FontInUse(nullptr));
  EXPECT_TRUE(gSeen.empty());
}

TEST_F(MethodsTest, ReplaceScopeWords) {
  struct ScopeCase {
    const char* Scope;
    uint16_t Flags;
  };
  // Each word adds a bit: TEXT 1, NONTEXT 2, HIDEWHEN 8, and FORMULA with URL 20; EVERYTHING sets
  // all five, 31. Without a scope it is TEXT. The order of words counts: "TEXT NONTEXT" gives 3,
  // "NONTEXT TEXT" gives 2. Lower case is not recognised and yields 0.
  const ScopeCase cases[] = {
      {nullptr, 1},        {"", 1},           {"NONTEXT", 2},        {"TEXT", 1},           {"EVERYTHING", 31},
      {"FORMULA URL", 20}, {"HIDEWHEN TEXT", 9}, {"NONTEXT TEXT", 2}, {"TEXT NONTEXT", 3}, {"text", 0},
  };
  TavloRTChunk* chunk = Define("Everything");
  for (const ScopeCase& c : cases) {
    SCOPED_TRACE(Str(c.Scope));
    gSeen.clear();
    chunk->ReplaceTextQuick("a", 1, "b", 1, c.Scope);
    ASSERT_EQ(1u, gSeen.size());
    EXPECT_EQ(c.Flags, gSeen[0].N[2]);
  }
}

TEST_F(MethodsTest, AppendParagraphCompilesItsFormula) {
  TavloRTChunk* chunk = Define("Everything");
  const char* formula = "@IsNewDoc";
  // The 9 is the length of "@IsNewDoc". The formula is compiled into the text buffer before the
  // call and the length is cleared after it.
  EXPECT_EQ(kRTOk, chunk->AppendParagraph("Align=Left", nullptr, formula, 9));
  ASSERT_EQ(1u, gSeen.size());
  EXPECT_EQ(Compiled(formula), gSeen[0].Buffer);
  EXPECT_EQ(0, session->TextLength);
  EXPECT_EQ(0u, plat::MemLiveCount(plat::MemFamily::Block));
  gSeen.clear();
  // Unlike AppendLayer, which goes in without a formula that doesn't compile, no paragraph is
  // appended here.
  EXPECT_EQ(kRTErrorNumberSet, chunk->AppendParagraph("Align=Left", nullptr, "@If(", 4));
  EXPECT_EQ(kRTErrorNumberSet, chunk->Status);
  EXPECT_EQ(kChunkErrorArgument, chunk->ErrorNumber);
  EXPECT_TRUE(gSeen.empty());
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(MethodsTest, AutoSaveFailureIsTheMethodsStatus) {
  item->AutoSave = 1;
  TavloRTChunk* chunk = Define("Everything");
  // Added to the open note without saving. It can appear in the stored document only if the method
  // that follows saves the note.
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, "Marker", "x"));
  // A change is saved at once ...
  EXPECT_EQ(kRTOk, chunk->AppendTabs(1));
  EXPECT_TRUE(StoredNoteHas("Marker"));
  // ... and a save that fails is the method's failure.
  ASSERT_EQ(plat::kOK, testsupport::AddText(note, "Marker2", "x"));
  // Makes the next save fail. The append itself has succeeded by then, so the save's status must
  // replace it both in the result and in Status.
  plat::FailNth(plat::FaultPoint::NoteUpdate, 1);
  EXPECT_EQ(plat::kErrInjected, chunk->AppendTabs(1));
  EXPECT_EQ(plat::kErrInjected, chunk->Status);
  EXPECT_FALSE(StoredNoteHas("Marker2"));
  // An action that changes nothing never saves.
  plat::FailAlways(plat::FaultPoint::NoteUpdate);
  EXPECT_EQ(0, chunk->FontInUse("Arial"));
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_STREQ("", chunk->GetCellBorder("T"));
  EXPECT_EQ(kRTOk, chunk->Status);
  // Taken back before the cleanup, so it doesn't run with failing saves.
  plat::ClearFaults();
}

// ---------------------------------------------------------------------------------------------
// Through the real walk

TEST_F(MethodsTest, TextIsReadAndSetThroughTheWalk) {
  // Null puts the real engine back, so nothing is recorded in this test and the texts come from
  // the note's records.
  SetAlterRichTextEntry(nullptr);
  Records body;
  body.PabDef(1).PabRef(1).Text("Hello").Par().Text("World").Par();
  // The fixture's body is replaced by two plain paragraphs, so that the expected lengths can be
  // counted by hand.
  ASSERT_EQ(plat::kOK, plat::ItemDelete(note, kBody));
  ASSERT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, kBody, body));
  TavloRTChunk* all = Define("Everything");
  char buffer[64];
  // Two texts of 5 bytes and one blank make 11. The separator goes between the paragraphs only,
  // though the body ends with a paragraph mark.
  EXPECT_EQ(11, all->GetText(nullptr, buffer, sizeof buffer, 1, " "));
  EXPECT_STREQ("Hello World", buffer);
  EXPECT_EQ(kRTOk, all->Status);
  EXPECT_EQ(5, all->GetText("Text 2", buffer, sizeof buffer, 0, nullptr));
  EXPECT_STREQ("World", buffer);
  // A buffer of 5 holds 4 bytes and the closing zero, and the result counts the bytes copied, not
  // the 11 available.
  EXPECT_EQ(4, all->GetText(nullptr, buffer, 5, 1, " "));
  EXPECT_STREQ("Hell", buffer);
  EXPECT_EQ(kRTOk, all->SetText("Text 1", "Bye", 0, nullptr));
  // Reading through the same chunk again must show the change made by SetText: "Bye", the
  // separator and "World" are 3 + 1 + 5 = 9 bytes. The length 0 above had the text measured.
  EXPECT_EQ(9, all->GetText(nullptr, buffer, sizeof buffer, 1, "|"));
  EXPECT_STREQ("Bye|World", buffer);
  EXPECT_EQ(0, all->FontInUse("Bold"));
}

}  // namespace
