#include "platform/formula.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "platform/timedate.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compiles a text; the compiled bytes, or empty on failure.
struct Compiled {
  plat::Status Status = plat::kOK;
  Bytes Form;
  // On a syntax error, its Offset is the byte position in the source text.
  plat::FormulaError Error{};
};

// The block is read under a lock, then unlocked and freed before returning, so callers own nothing
// but the vector. When compiling fails there is no block to release and Form stays empty.
Compiled Compile(std::string_view text) {
  Compiled c;
  plat::MemHandle h = plat::kNullHandle;
  uint16_t length = 0;
  c.Status = plat::FormulaCompile(text.data(), text.size(), &h, &length, &c.Error);
  if (c.Status == plat::kOK) {
    const auto* p = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, h));
    c.Form.assign(p, p + length);
    plat::MemUnlock(plat::MemFamily::Block, h);
    plat::MemFree(plat::MemFamily::Block, h);
  }
  return c;
}

// Builds the string from the reported length, which is 0 after a failure, so a refused form gives
// "". The status is optional for callers that compare just the text.
std::string Decompile(const Bytes& form, plat::Status* status = nullptr) {
  std::vector<char> buf(70000);
  size_t length = 0;
  const plat::Status st = plat::FormulaDecompile(form.data(), form.size(), buf.data(), buf.size(), &length);
  if (status != nullptr) *status = st;
  return std::string(buf.data(), length);
}

// Status is that of compiling when the text does not compile, and that of evaluating otherwise.
struct Evaluated {
  plat::Status Status = plat::kOK;
  Bytes Value;
  bool Selected = false;
};

// Takes over the block: the handle is freed here and must not be used afterwards.
Bytes TakeResult(plat::MemHandle h, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, h));
  Bytes out(p, p + length);
  plat::MemUnlock(plat::MemFamily::Block, h);
  plat::MemFree(plat::MemFamily::Block, h);
  return out;
}

// Compiles and evaluates in one step. A note handle of 0 evaluates without a note.
Evaluated Evaluate(std::string_view text, plat::NoteHandle note) {
  Evaluated e;
  const Compiled c = Compile(text);
  if (c.Status != plat::kOK) {
    e.Status = c.Status;
    return e;
  }
  plat::MemHandle h = plat::kNullHandle;
  uint32_t length = 0;
  e.Status = plat::FormulaEvaluate(c.Form.data(), c.Form.size(), note, &h, &length, &e.Selected);
  if (e.Status == plat::kOK) e.Value = TakeResult(h, length);
  return e;
}

// Expected result values, data-type word first.
Bytes Word(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
// Shifting the bits out with the low byte first gives the stored order whatever the byte order of
// the machine.
void AppendDouble(Bytes* b, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) b->push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
void AppendTime(Bytes* b, const plat::TimeDate& t) {
  for (uint32_t w : t.Innards)
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(w >> (8 * i)));
}
// A single text carries no length of its own; it runs to the end of the value, so "" is just the
// two type bytes.
Bytes Text(std::string_view s) {
  Bytes b = Word(0x0500);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
// All the lengths come before all the characters. For "a" and "b" the bytes are 01 05, 02 00, 01
// 00, 01 00, then 'a' and 'b', with no terminators.
Bytes TextList(std::initializer_list<std::string_view> entries) {
  Bytes b = Word(0x0501);
  const Bytes count = Word(static_cast<uint16_t>(entries.size()));
  b.insert(b.end(), count.begin(), count.end());
  for (auto e : entries) {
    const Bytes len = Word(static_cast<uint16_t>(e.size()));
    b.insert(b.end(), len.begin(), len.end());
  }
  for (auto e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}
Bytes Number(double d) {
  Bytes b = Word(0x0300);
  AppendDouble(&b, d);
  return b;
}
// The count is written as one byte followed by three zero bytes, so this helper suits lists of up
// to 255 numbers. The zero bytes also say that the value holds no ranges.
Bytes NumberList(std::initializer_list<double> numbers) {
  Bytes b = Word(0x0301);
  b.push_back(static_cast<uint8_t>(numbers.size()));
  b.insert(b.end(), {0, 0, 0});
  for (double d : numbers) AppendDouble(&b, d);
  return b;
}
Bytes Time(const plat::TimeDate& t) {
  Bytes b = Word(0x0400);
  AppendTime(&b, t);
  return b;
}
// Uses the same four-byte head as NumberList, followed by the times.
Bytes TimeList(std::initializer_list<plat::TimeDate> times) {
  Bytes b = Word(0x0401);
  b.push_back(static_cast<uint8_t>(times.size()));
  b.insert(b.end(), {0, 0, 0});
  for (const auto& t : times) AppendTime(&b, t);
  return b;
}

// Fields not named here stay zero through the initialiser. A date that cannot be converted is
// reported as a failure, but the caller still receives a value.
plat::TimeDate At(int y, int mo, int d, int h, int mi, int s) {
  plat::TimeFields f{};
  f.year = y;
  f.month = mo;
  f.day = d;
  f.hour = h;
  f.minute = mi;
  f.second = s;
  plat::TimeDate t{};
  EXPECT_EQ(plat::TimeDateFromFields(f, &t), plat::kOK);
  return t;
}

class FormulaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first, since the database and its note are created in the state it leaves.
    testsupport::ResetPlatform();
    db = std::make_unique<testsupport::NotesDb>("formula/test.nsf");
    when = At(2024, 3, 5, 14, 30, 0);
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) {
      testsupport::AddText(n, "Subject", "Hello World");
      testsupport::AddTextList(n, "Tags", {"a", "b"});
      testsupport::AddNumber(n, "Count", 3);
      testsupport::AddTime(n, "When", when);
      // The first word counts single values and the second counts ranges: two numbers and no
      // range.
      Bytes numbers = {2, 0, 0, 0};
      AppendDouble(&numbers, 1.5);
      AppendDouble(&numbers, -2);
      testsupport::AddRaw(n, "Numbers", plat::kTypeNumberRange, numbers);
      // The opposite case, no single value but one range from 1 to 2. The evaluator has no result
      // for such an item, which a later test relies on.
      Bytes ranged = {0, 0, 1, 0};
      AppendDouble(&ranged, 1);
      AppendDouble(&ranged, 2);
      testsupport::AddRaw(n, "Ranged", plat::kTypeNumberRange, ranged);
      testsupport::AddRichText(n, "Body", testsupport::TextRecord("rich"));
    });
    note = db->Open(id);
    ASSERT_NE(note, 0u);
    // Taken after the note is open, so blocks the open note may hold belong to the starting count
    // and are not mistaken for leaks.
    blocks = plat::MemLiveCount(plat::MemFamily::Block);
  }
  void TearDown() override {
    // Compared before the note is closed, while the state matches the one in which the count was
    // taken.
    EXPECT_EQ(plat::MemLiveCount(plat::MemFamily::Block), blocks);
    plat::NoteClose(note);
    plat::ClearFixedNow();
    db.reset();
    testsupport::ResetPlatform();
  }

  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  plat::TimeDate when{};
  size_t blocks = 0;
};

// ----- compiling ---------------------------------------------------------------------------------

TEST_F(FormulaTest, CompiledFormIsHeaderAndNormalisedText) {
  // After the two leading bytes and the version word comes the text length, 5, and then "1 + x":
  // the outer blanks are gone and the operator has gained its own.
  const Compiled c = Compile("  1+x ");
  ASSERT_EQ(c.Status, plat::kOK);
  EXPECT_EQ(c.Form, (Bytes{0x54, 0x46, 0x01, 0x00, 0x05, 0x00, '1', ' ', '+', ' ', 'x'}));
  // Blank source is not an error; it compiles to the bare six-byte header with length 0.
  const Compiled empty = Compile(" \r\n\t");
  ASSERT_EQ(empty.Status, plat::kOK);
  EXPECT_EQ(empty.Form, (Bytes{0x54, 0x46, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Decompile(empty.Form), "");
}

struct NormalCase {
  const char* Source;
  const char* Normal;
};

// Keywords and known functions take their standard spelling, while names the compiler does not
// know, as in @Unknown, are kept. Operators get a blank on both sides, except the list colon and
// signs. Text in braces becomes quoted text with its inner quotes escaped. Extra parentheses, the
// spelling of numbers, a final semicolon and empty argument brackets stay as written.
const NormalCase kNormalCases[] = {
    {"@if(x=1;\"a\";\"b\")", "@If(x = 1; \"a\"; \"b\")"},
    {"{say \"hi\"} + \"back\\\\slash\"", "\"say \\\"hi\\\"\" + \"back\\\\slash\""},
    {"select @all", "SELECT @All"},
    {"x:=1;x;", "x := 1; x;"},
    {"-1:2", "-1:2"},
    {"a - -1*+2/3", "a - -1 * +2 / 3"},
    {"rem {note};\"x\"", "REM \"note\"; \"x\""},
    {"@Command([Compose];\"srv\":\"db.nsf\";\"Memo\")", "@Command([Compose]; \"srv\":\"db.nsf\"; \"Memo\")"},
    {"!a&b|c", "!a & b | c"},
    {"a<>b;a><b;a!=b;a<=b;a>=b", "a <> b; a >< b; a != b; a <= b; a >= b"},
    {"@Unknown(1) + @now", "@Unknown(1) + @Now"},
    {"field Subject := @uppercase(Subject)", "FIELD Subject := @UpperCase(Subject)"},
    {"(1 + (2))", "(1 + (2))"},
    {"1.5e3 + .5", "1.5e3 + .5"},
    {"@Today()", "@Today()"},
};

TEST_F(FormulaTest, CompileNormalisesAndDecompileRoundTrips) {
  for (const auto& c : kNormalCases) {
    SCOPED_TRACE(c.Source);
    const Compiled first = Compile(c.Source);
    ASSERT_EQ(first.Status, plat::kOK);
    // Starts at a value other than success, so the check below proves that the call set it.
    plat::Status st = 1;
    const std::string text = Decompile(first.Form, &st);
    EXPECT_EQ(st, plat::kOK);
    EXPECT_EQ(text, c.Normal);
    // The decompiled text compiles to the very same bytes.
    EXPECT_EQ(Compile(text).Form, first.Form);
  }
}

TEST_F(FormulaTest, TextWithMultiByteCharactersKeepsTheirTrailBytes) {
  // U+2022 in the Unicode group: its last byte is a double quote, which must not end the text.
  const std::string bullet = "\x14\x20\x22";
  // After the bullet come an escaped quote and the closing one, so a scanner that misjudged the
  // width of the character would end the text in the wrong place.
  const Compiled c = Compile("\"" + bullet + "\\\"\"");
  ASSERT_EQ(c.Status, plat::kOK);
  EXPECT_EQ(Decompile(c.Form), "\"" + bullet + "\\\"\"");
  EXPECT_EQ(Evaluate("\"" + bullet + "\"", note).Value, Text(bullet));
}

struct ErrorCase {
  std::string Source;
  plat::Status Status;
  uint32_t Offset;
};

TEST_F(FormulaTest, SyntaxErrorsGiveTheirStatusAndPlace) {
  // One parenthesis more than allowed. Offsets start at 0, so the first one too many sits at
  // offset kMaxFormulaNesting, where the error is expected.
  const std::string deep = std::string(plat::kMaxFormulaNesting + 1, '(') + "1" +
                           std::string(plat::kMaxFormulaNesting + 1, ')');
  // The place depends on the kind of error. Unterminated text points at its opening mark, so "1 +
  // {abc" gives 4. An incomplete formula or a missing parenthesis points at the end, so "(1 + 2"
  // gives 6. A wrong number of arguments points at the function name, and an unexpected token at
  // itself.
  const ErrorCase cases[] = {
      {"\"abc", plat::kErrFormulaUnterminated, 0},
      {"1 + {abc", plat::kErrFormulaUnterminated, 4},
      {"@Command([Compose", plat::kErrFormulaUnterminated, 9},
      {"1 +", plat::kErrFormulaIncomplete, 3},
      {"x := ", plat::kErrFormulaIncomplete, 5},
      {"(1 + 2", plat::kErrFormulaMissingParen, 6},
      {"@Left(\"a\"; 1", plat::kErrFormulaMissingParen, 12},
      {"@If(1; 2)", plat::kErrFormulaArgumentCount, 0},
      {"x + @Left(\"a\")", plat::kErrFormulaArgumentCount, 4},
      {"@Text(1; 2; 3)", plat::kErrFormulaArgumentCount, 0},
      {"@Today(1)", plat::kErrFormulaArgumentCount, 0},
      {"1 2", plat::kErrFormulaUnexpected, 2},
      {"1 # 2", plat::kErrFormulaUnexpected, 2},
      {"@ + 1", plat::kErrFormulaUnexpected, 0},
      {"(1;2)", plat::kErrFormulaUnexpected, 2},
      {"REM 1", plat::kErrFormulaUnexpected, 4},
      {"a;;b", plat::kErrFormulaUnexpected, 2},
      {"[]", plat::kErrFormulaUnexpected, 0},
      {deep, plat::kErrFormulaTooComplex, plat::kMaxFormulaNesting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    const Compiled r = Compile(c.Source);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Error.Offset, c.Offset);
    EXPECT_TRUE(r.Form.empty());
  }
  char text[256];
  plat::StatusText(plat::kErrFormulaMissingParen, text, sizeof text);
  EXPECT_STREQ(text, "Formula error: missing )");
}

TEST_F(FormulaTest, OverlongFormulaIsRefused) {
  // The quotes count towards the limit: this text is two bytes over it, and the one below,
  // shortened by two, meets it exactly.
  const std::string big = "\"" + std::string(plat::kMaxFormulaText, 'a') + "\"";
  EXPECT_EQ(Compile(big).Status, plat::kErrFormulaTooComplex);
  const std::string fits = "\"" + std::string(plat::kMaxFormulaText - 2, 'a') + "\"";
  EXPECT_EQ(Compile(fits).Status, plat::kOK);
}

TEST_F(FormulaTest, InjectedCompileFailure) {
  // The fault is used up by the first compile, so the same text compiles on the second try.
  plat::FailNth(plat::FaultPoint::FormulaCompile, 1);
  EXPECT_EQ(Compile("1").Status, plat::kErrInjected);
  EXPECT_EQ(Compile("1").Status, plat::kOK);
}

// ----- decompiling -------------------------------------------------------------------------------

TEST_F(FormulaTest, DecompileRefusesDamagedFormsAndSmallBuffers) {
  const Bytes good = Compile("\"abc\"").Form;
  Bytes padded = good;
  // Bytes after the length given in the header are ignored, so a form may be followed by padding.
  padded.push_back(0);
  EXPECT_EQ(Decompile(padded), "\"abc\"");

  Bytes badMagic = good;
  badMagic[0] = 0;
  Bytes badVersion = good;
  badVersion[2] = 2;
  // The header still promises five bytes of text but four are left.
  Bytes cut(good.begin(), good.end() - 1);
  // Header and length agree here, yet "1 +" is no complete formula, so the text itself is examined
  // too.
  Bytes badText = {0x54, 0x46, 0x01, 0x00, 0x03, 0x00, '1', ' ', '+'};
  for (const Bytes* form : {&badMagic, &badVersion, &cut, &badText}) {
    plat::Status st = 0;
    EXPECT_EQ(Decompile(*form, &st), "");
    EXPECT_EQ(st, plat::kErrFormulaDamaged);
  }

  // The text has five characters and needs six bytes. The filling shows that a refused call
  // empties the buffer, and the 99 that it resets the length.
  char small[5] = "xxxx";
  size_t length = 99;
  EXPECT_EQ(plat::FormulaDecompile(good.data(), good.size(), small, sizeof small, &length), plat::kErrBufferTooSmall);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(length, 0u);
  char exact[6];
  EXPECT_EQ(plat::FormulaDecompile(good.data(), good.size(), exact, sizeof exact, &length), plat::kOK);
  EXPECT_STREQ(exact, "\"abc\"");

  // The length comes from the form's own header: 6 + 5 = 11, although the buffer passed in has 12
  // bytes.
  uint16_t total = 0;
  EXPECT_EQ(plat::FormulaLength(padded.data(), padded.size(), &total), plat::kOK);
  EXPECT_EQ(total, good.size());
}

// ----- evaluating --------------------------------------------------------------------------------

struct EvalCase {
  const char* Formula;
  // The whole stored value, type word included, so a result of the right content but the wrong
  // type fails.
  Bytes Expected;
};

// Comparisons and logical operators give the numbers 1 and 0. Item and variable names ignore case,
// but comparing texts does not: "a" = "A" is 0. A missing item reads as empty text and has no
// elements, and a formula that ends in an assignment also gives empty text.
TEST_F(FormulaTest, EvaluatesTheSubsetWithTypedResults) {
  // Lists are combined entry by entry, the shorter one repeating its last entry: "a", "b" plus
  // "1", "2", "3" gives "a1", "b2", "b3". A list equals a single value when one of its entries
  // does. A sign binds tighter than the colon, so -1:2 is -1 and 2. Given a text, @Left takes what
  // stands before its first occurrence and @Right what follows it: "Hello" cut at "l" gives "He"
  // and "lo".
  const EvalCase cases[] = {
      // text
      {"\"abc\"", Text("abc")},
      {"Subject", Text("Hello World")},
      {"subject", Text("Hello World")},
      {"Missing", Text("")},
      {"\"a\" + \"b\" + Subject", Text("abHello World")},
      {"@Text(12.5)", Text("12.5")},
      {"@Text(Count)", Text("3")},
      {"@Text(When)", Text("2024-03-05 14:30:00")},
      {"@Trim(\"  a   b  \")", Text("a b")},
      {"@UpperCase(\"abc\x82\")", Text("ABC\x90")},
      {"@LowerCase(\"ABC\")", Text("abc")},
      {"@Left(\"Hello\"; 2)", Text("He")},
      {"@Left(\"Hello\"; 99)", Text("Hello")},
      {"@Left(\"Hello\"; -1)", Text("")},
      {"@Right(\"Hello\"; 3)", Text("llo")},
      {"@Left(\"Hello\"; \"l\")", Text("He")},
      {"@Right(\"Hello\"; \"l\")", Text("lo")},
      {"@Right(\"Hello\"; \"z\")", Text("")},
      {"@If(Count > 2; \"big\"; \"small\")", Text("big")},
      {"@If(Count = 1; \"one\"; Count = 3; \"three\"; \"other\")", Text("three")},
      {"@If(0; \"a\"; \"b\")", Text("b")},
      {"x := \"a\"; X + \"b\"", Text("ab")},
      {"REM \"note\"; \"y\"", Text("y")},
      {"x := 1", Text("")},
      {"", Text("")},
      // the branch not taken is not evaluated
      {"@If(1; \"a\"; @Command([Compose]))", Text("a")},
      // text lists
      {"Tags", TextList({"a", "b"})},
      {"\"x\" + Tags", TextList({"xa", "xb"})},
      {"Tags + (\"1\" : \"2\" : \"3\")", TextList({"a1", "b2", "b3"})},
      {"Tags : \"c\"", TextList({"a", "b", "c"})},
      {"@Trim(\" \" : \"x \" : \"\" : \" y\")", TextList({"x", "y"})},
      {"@UpperCase(Tags)", TextList({"A", "B"})},
      {"@Text(1 : 2)", TextList({"1", "2"})},
      // numbers
      {"Count", Number(3)},
      {"1 + 2 * 3", Number(7)},
      {"(1 + 2) * 3", Number(9)},
      {"-Count + 1", Number(-2)},
      {"7 / 2", Number(3.5)},
      {"@Elements(Tags)", Number(2)},
      {"@Elements(Missing)", Number(0)},
      {"\"a\" = \"a\" & 1 < 2", Number(1)},
      {"\"a\" = \"A\"", Number(0)},
      {"Tags = \"b\"", Number(1)},
      {"!(1 = 2)", Number(1)},
      {"0 | 0", Number(0)},
      {"@IsDocBeingModified", Number(0)},
      {"@True + @Yes + @False + @No", Number(2)},
      {"When = When", Number(1)},
      // number lists
      {"1 : 2 : 3", NumberList({1, 2, 3})},
      {"Numbers", NumberList({1.5, -2})},
      {"Numbers * 2", NumberList({3, -4})},
      {"-1:2", NumberList({-1, 2})},
      // times
      {"When", Time(when)},
      {"@If(1; When; When)", Time(when)},
      // time lists
      {"When : When", TimeList({when, when})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Formula);
    const Evaluated e = Evaluate(c.Formula, note);
    EXPECT_EQ(e.Status, plat::kOK);
    EXPECT_EQ(e.Value, c.Expected);
  }
}

TEST_F(FormulaTest, NowAndTodayFollowTheClock) {
  const plat::TimeDate now = At(2023, 11, 2, 9, 15, 30);
  time_t t = 0;
  // The clock is fixed by a time_t, so the date goes through a conversion first; TearDown releases
  // the clock again.
  ASSERT_EQ(plat::TimeDateToTime(now, &t), plat::kOK);
  plat::SetFixedNow(t);
  EXPECT_EQ(Evaluate("@Now", note).Value, Time(now));
  // @Today is the same day at midnight, a full time value and not one without a time part.
  EXPECT_EQ(Evaluate("@Today", note).Value, Time(At(2023, 11, 2, 0, 0, 0)));
  EXPECT_EQ(Evaluate("@Text(@Today)", note).Value, Text("2023-11-02 00:00:00"));
}

TEST_F(FormulaTest, SelectionTellsWhetherTheResultIsTrue) {
  const Evaluated all = Evaluate("SELECT @All", note);
  EXPECT_EQ(all.Value, Number(1));
  EXPECT_TRUE(all.Selected);
  EXPECT_TRUE(Evaluate("SELECT Subject = \"Hello World\"", note).Selected);
  EXPECT_FALSE(Evaluate("SELECT Count > 5", note).Selected);
  // A text result does not select the note, even when it looks like a true number.
  EXPECT_FALSE(Evaluate("\"1\"", note).Selected);
}

TEST_F(FormulaTest, WithoutANoteEveryItemIsEmpty) {
  // The handle 0 stands for no note: Subject reads as empty text instead of causing an error.
  EXPECT_EQ(Evaluate("Subject + \"!\"", 0).Value, Text("!"));
}

TEST_F(FormulaTest, AnswersWhatItCannotEvaluate) {
  // The commands, lookups and field assignments are valid syntax that the evaluator declines. The
  // last three fail on their operands: arithmetic on a time, an item holding a range, and rich
  // text.
  const char* cases[] = {
      "@Command([Compose])",
      "@DbColumn(\"\"; \"\"; \"View\"; 1)",
      "FIELD Subject := \"x\"",
      "DEFAULT Subject := \"x\"",
      "@Text(1; \"F\")",
      "@Now([ServerTime]; \"srv\")",
      "[Compose]",
      "When + 1",
      "Ranged",
      "Body",
  };
  for (const char* formula : cases) {
    SCOPED_TRACE(formula);
    const Evaluated e = Evaluate(formula, note);
    // A status of its own keeps these apart from syntax and type errors, and no partial value is
    // returned.
    EXPECT_EQ(e.Status, plat::kErrFormulaCannotEvaluate);
    EXPECT_TRUE(e.Value.empty());
  }
  char text[256];
  plat::StatusText(plat::kErrFormulaCannotEvaluate, text, sizeof text);
  EXPECT_STREQ(text, "Formula cannot be evaluated by this platform");
}

TEST_F(FormulaTest, EvaluationErrors) {
  // Operands are not converted silently: text and number do not mix in a sum or a list, and a text
  // is no condition for @If. Count is 3 on the note, so the last divisor is 0.
  const struct {
    const char* Formula;
    plat::Status Status;
  } cases[] = {
      {"\"a\" + 1", plat::kErrFormulaDataType},
      {"Subject : Count", plat::kErrFormulaDataType},
      {"@UpperCase(1)", plat::kErrFormulaDataType},
      {"@If(\"x\"; 1; 2)", plat::kErrFormulaDataType},
      {"-\"x\"", plat::kErrFormulaDataType},
      {"\"a\" * \"b\"", plat::kErrFormulaDataType},
      {"1 / (Count - 3)", plat::kErrFormulaDivideByZero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Formula);
    EXPECT_EQ(Evaluate(c.Formula, note).Status, c.Status);
  }
}

TEST_F(FormulaTest, ResultsLargerThanAnItemValueAreRefused) {
  // Each operand of 40000 bytes is acceptable; their sum of 80000 is not. The variable keeps the
  // source at about half that size, so the formula itself still compiles.
  const std::string formula = "x := \"" + std::string(40000, 'a') + "\"; x + x";
  EXPECT_EQ(Evaluate(formula, note).Status, plat::kErrItemTooLarge);
}

TEST_F(FormulaTest, EvaluateRefusesDamagedFormsAndInjectedFailures) {
  const Bytes bad = {0x54, 0x46, 0x09, 0x00, 0x01, 0x00, '1'};
  // Both outputs start with a stray value, and a failed call must clear them so that a caller does
  // not lock or free a handle it was never given.
  plat::MemHandle h = 77;
  uint32_t length = 77;
  EXPECT_EQ(plat::FormulaEvaluate(bad.data(), bad.size(), note, &h, &length), plat::kErrFormulaDamaged);
  EXPECT_EQ(h, plat::kNullHandle);
  EXPECT_EQ(length, 0u);
  plat::FailNth(plat::FaultPoint::FormulaEvaluate, 1);
  EXPECT_EQ(Evaluate("1", note).Status, plat::kErrInjected);
}

TEST_F(FormulaTest, ComputationsEvaluateOnManyNotesUntilStopped) {
  const plat::NoteId otherId = db->AddDocument([](plat::NoteHandle n) { testsupport::AddText(n, "Subject", "Other"); });
  const plat::NoteHandle other = db->Open(otherId);
  // The formula is compiled once and its form then serves both notes.
  const Bytes form = Compile("@UpperCase(Subject)").Form;
  plat::ComputeHandle compute = 0;
  ASSERT_EQ(plat::ComputeStart(form.data(), form.size(), &compute), plat::kOK);
  EXPECT_EQ(plat::OpenComputeCount(), 1u);
  for (const auto& [n, expected] : {std::pair{note, Text("HELLO WORLD")}, std::pair{other, Text("OTHER")}}) {
    plat::MemHandle h = plat::kNullHandle;
    uint32_t length = 0;
    ASSERT_EQ(plat::ComputeEvaluate(compute, n, &h, &length), plat::kOK);
    // Each evaluation returns a block of its own. TakeResult frees it, without which the count in
    // TearDown would not match.
    EXPECT_EQ(TakeResult(h, length), expected);
  }
  EXPECT_EQ(plat::ComputeStop(compute), plat::kOK);
  EXPECT_EQ(plat::OpenComputeCount(), 0u);
  // A stopped handle is refused for stopping and for evaluating alike.
  EXPECT_EQ(plat::ComputeStop(compute), plat::kErrFormulaBadCompute);
  plat::MemHandle h = plat::kNullHandle;
  uint32_t length = 0;
  EXPECT_EQ(plat::ComputeEvaluate(compute, note, &h, &length), plat::kErrFormulaBadCompute);
  const Bytes bad = {1, 2, 3};
  EXPECT_EQ(plat::ComputeStart(bad.data(), bad.size(), &compute), plat::kErrFormulaDamaged);
  // A failed start overwrites the old handle with 0, so the stopped one does not remain in the
  // variable.
  EXPECT_EQ(compute, 0u);
  // This note was opened after the starting count was taken, so it has to be closed before
  // TearDown compares.
  plat::NoteClose(other);
}

}  // namespace
