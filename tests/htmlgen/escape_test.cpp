// Escaping of texts that are not text runs, and formula texts evaluated before they are escaped.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gen_fixture.h"
#include "htmlgen/escape.h"
#include "htmlgen/tagstack.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "support/notes_fixture.h"

namespace {

using gentest::GenerationFixture;

// One row of the table-driven escape test. The text is a std::string and not a char pointer
// because some rows hold zero bytes, which stand for line breaks or are part of a multi-byte
// character.
struct EscapeCase {
  const char* name;
  const char* options;
  std::string text;  // LMBCS bytes
  int singleLine;
  int hardBlanks;
  std::string expected;
  const char* mode = nullptr;  // generation mode name; null for HTML 4.01
};

// GoogleTest uses this operator when it prints a parameter, so a failing row shows up by its name
// and not as a dump of the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const EscapeCase& c) { return os << c.name; }

// The table is a function-local static, built on the first call, so it exists when the suite
// registration below asks for it, whatever the order of static initialization.
const std::vector<EscapeCase>& EscapeCases() {
  // Rows with a zero byte pass an explicit length, since a plain literal would end there. Some
  // literals are split, as in "\xe1" "e", because a hex escape swallows every hex digit that
  // follows it. Surrogate pairs become one number: D83D and DE01 give 0x10000 + (0x3D << 10) +
  // 0x201 = 0x1F601, which is 128513.
  static const std::vector<EscapeCase> cases = {
      // Markup characters.
      {"MarkupCharacters", nullptr, "a<b & \"c\" > d", 1, 0, "a&lt;b &amp; &quot;c&quot; &gt; d"},
      {"PlainPunctuation", nullptr, "x%;=!~", 1, 0, "x%;=!~"},
      // Line breaks and line ends.
      {"BreakDroppedSingleLine", nullptr, std::string("a\0b", 3), 1, 0, "ab"},
      {"BreakInHTML", nullptr, std::string("a\0b", 3), 0, 0, "a<br>b"},
      {"BreakInXHTML", nullptr, std::string("a\0b", 3), 0, 0, "a<br />b", "XHTML"},
      {"LineEndsDroppedSingleLine", nullptr, "a\r\nb", 1, 0, "ab"},
      {"LineEndsKeptOtherwise", nullptr, "a\r\nb", 0, 0, "a\r\nb"},
      // Control characters and DEL.
      {"Delete", nullptr, "\x7f", 1, 0, "&#65533;"},
      {"ControlThatStandsForNothing", nullptr, "a\x07z", 1, 0, "a&#65533;z"},
      {"LoneGroupByteAtEnd", nullptr, "x\x14", 1, 0, "x&#65533;"},
      // Tabs.
      {"TabKeptWithoutPreserveTabs", nullptr, "a\tb", 1, 0, "a\tb"},
      {"TabAsHardBlanks", "PreserveTabs=2", "a\tb", 1, 0, "a&nbsp;&nbsp;b"},
      // Blanks.
      {"TwoBlanksStay", nullptr, "a  b", 1, 0, "a  b"},
      {"TwoBlanksPreserved", "PreserveSpaces=Yes", "a  b", 1, 0, "a&nbsp;&nbsp;b"},
      {"OneBlankPreservedStaysBlank", "PreserveSpaces=Yes", "a b", 1, 0, "a b"},
      {"TrailingBlankAlwaysHard", nullptr, "a b  ", 1, 0, "a b &nbsp;"},
      {"HardBlanks", nullptr, "Tab  one two", 1, 1, "Tab&nbsp;&nbsp;one&nbsp;two"},
      // Code page 850 bytes with names.
      {"Pound", nullptr, "\x9c", 1, 0, "&pound;"},
      {"InvertedQuestion", nullptr, "\xa8", 1, 0, "&iquest;"},
      {"Registered", nullptr, "\xa9", 1, 0, "&reg;"},
      {"RegisteredNotExtended", "ExtendedSpecialCharacters=No", "\xa9", 1, 0, "&#174;"},
      {"InvertedExclamation", nullptr, "\xad", 1, 0, "&iexcl;"},
      {"Copyright", nullptr, "\xb8", 1, 0, "&copy;"},
      {"Cent", nullptr, "\xbd", 1, 0, "&cent;"},
      {"Yen", nullptr, "\xbe", 1, 0, "&yen;"},
      {"NoBreakSpace", nullptr, "\xff", 1, 0, "&nbsp;"},
      {"UnnamedHighByte", nullptr, "caf\x82", 1, 0, "caf&#233;"},
      {"TitleInCodePage850", nullptr, "Caf\x82 Gr\x94\xe1" "e", 1, 0, "Caf&#233; Gr&#246;&#223;e"},
      // Numeric references for high bytes carry the character's Unicode number.
      {"XMLEntitiesPound", "UseXMLEntities=Yes", "\x9c", 1, 0, "&#163;"},
      {"XMLEntitiesAccent", "UseXMLEntities=Yes", "caf\x82", 1, 0, "caf&#233;"},
      // Group forms: every character other than ASCII is numbered by its Unicode value.
      {"EuroUnicodeGroup", nullptr, "\x14\x20\xac", 1, 0, "&euro;"},
      {"EuroGroup3", nullptr, "\x03\x80", 1, 0, "&euro;"},
      {"TradeGroup1", nullptr, "\x01\x76", 1, 0, "&trade;"},
      {"TradeGroup3", nullptr, "\x03\x99", 1, 0, "&trade;"},
      {"TradeNotExtended", "ExtendedSpecialCharacters=No", "\x01\x76", 1, 0, "&#8482;"},
      {"GroupCharacterNumbered", nullptr, "\x01\x82x", 1, 0, "&#233;x"},
      {"CyrillicNumbered", nullptr, "\x14\x04\x10\x14\x04\x4f", 1, 0, "&#1040;&#1103;"},
      {"SurrogatePairOneReference", nullptr, "\x14\xd8\x3d\x14\xde\x01", 1, 0, "&#128513;"},
      {"LoneSurrogateReplaced", nullptr, "\x14\xd8\x3dx", 1, 0, "&#65533;x"},
      // A unit whose low byte is zero, as the converter writes it (F6, then the high byte): the
      // low surrogates of U+1F600, U+10000 and U+20000, and U+4E00.
      {"ZeroLowByteSurrogates", nullptr, "\x14\xd8\x3d\x14\xf6\xde \x14\xf6\xd8\x14\xf6\xdc \x14\xd8\x40\x14\xf6\xdc", 1,
       0, "&#128512; &#65536; &#131072;"},
      {"ZeroLowByteCharacter", nullptr, "\x14\xf6\x4e", 1, 0, "&#19968;"},
      {"C1ControlReplaced", nullptr, std::string("\x14\x00\x85", 3), 1, 0, "&#65533;"},
      // Controls in their group forms (U+0001, U+000B, U+0085) and noncharacters (U+FFFE, U+FDD0) are no
      // text a page may hold: a browser shows U+FFFD.
      {"ControlsInGroupForms", nullptr, "a\x0F!b\x0F+c\x0F\x85" "d", 1, 0, "a&#65533;b&#65533;c&#65533;d"},
      {"Noncharacters", nullptr, "\x14\xff\xfe\x14\xfd\xd0", 1, 0, "&#65533;&#65533;"},
      // A group form of a markup character is escaped like the character.
      {"UnicodeGroupLessThan", nullptr, std::string("\x14\x00\x3c", 3), 1, 0, "&lt;"},
      {"UnicodeGroupAmpersand", nullptr, std::string("\x14\x00&", 3), 1, 0, "&amp;"},
      {"UnicodeGroupTrailingBlank", nullptr, std::string("a\x14\x00\x20", 4), 1, 0, "a&nbsp;"},
      // A character whose bytes hold a markup byte or a zero byte goes out as a reference.
      {"MarkupByteInsideCharacter", nullptr, "\x14\x20\x3c", 1, 0, "&#8252;"},
      {"ZeroByteInsideCharacter", nullptr, std::string("\x14\x01\x00", 3), 1, 0, "&#256;"},
      // Some attributes are quoted with apostrophes: an apostrophe in the text never ends one.
      {"Apostrophe", nullptr, "O'Neil", 1, 0, "O&#39;Neil"},
      {"UnicodeGroupApostrophe", nullptr, std::string("\x14\x00'", 3), 1, 0, "&#39;"},
      {"ApostropheInsideCharacter", nullptr, "\x14\x20\x27", 1, 0, "&#8231;"},
  };
  return cases;
}

// Base for the tests that write through the generator's output buffer. Start has to run before
// Output or Write, because g is null until then.
class EscapeFixture : public GenerationFixture {
 protected:
  // Sets up a generator with the given options and mode, then rewinds the cursor to the start of
  // the buffer and puts a NUL there, so that Output shows only what the test itself writes.
  void Start(const char* options, const char* mode = nullptr) {
    g = SetupMode(options, mode);
    ASSERT_EQ(0, status);
    g->OutputCursor = g->OutputBuffer;
    g->OutputBuffer[0] = '\0';
  }
  // Takes the text up to the cursor rather than up to the first NUL, so a cursor that moved too
  // far or not far enough changes the result. The closing NUL is checked separately by the tests
  // that care about it.
  std::string Output() const { return std::string(g->OutputBuffer, g->OutputCursor); }
  // The length parameter is 16 bits wide, so a text must stay below 65536 bytes. A nonzero formula
  // flag means that the bytes are a compiled formula, whose result is escaped in place of the
  // bytes.
  RTStatus Write(const std::string& text, int singleLine = 1, int hardBlanks = 0, int formula = 0) {
    return WriteEscapedText(g, text.data(), static_cast<uint16_t>(text.size()), singleLine, hardBlanks, formula);
  }
  XMLGen_Info* g = nullptr;
};

class EscapeTest : public EscapeFixture, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, WritesExactHTML) {
  const EscapeCase& c = GetParam();
  Start(c.options, c.mode);
  ASSERT_EQ(0, Write(c.text, c.singleLine, c.hardBlanks));
  EXPECT_EQ(c.expected, Output());
  // The buffer stays NUL-terminated after a write, with the cursor on the NUL so that the next
  // write replaces it.
  EXPECT_EQ('\0', *g->OutputCursor);
  EXPECT_EQ(0u, g->OutputOverflow);
}

// The row name becomes part of the test name, so names in the table must be unique and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EscapeTest, ::testing::ValuesIn(EscapeCases()),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

TEST_F(EscapeFixture, AppendsToTargetText) {
  Start(nullptr);
  char title[64] = "<title>";
  // Appending starts at the NUL already in the target. The text that was there is not escaped
  // again: "<title>" keeps its angle brackets while the 7 new bytes are escaped.
  ASSERT_EQ(0, EscapeTextToOutput(g, "R&D <1>", 7, title, sizeof title, 1, 0, 0));
  EXPECT_STREQ("<title>R&amp;D &lt;1&gt;", title);
  EXPECT_EQ("", Output());  // the cursor is not moved by a foreign target
}

TEST_F(EscapeFixture, TargetWithoutRoomIsLeftAsItWas) {
  Start(nullptr);
  char target[10] = "ab";
  // Each "<" grows to the 4 bytes of "&lt;", so the call needs 2 + 8 + 1 = 11 bytes, one more than
  // the target has. Nothing is appended, not even the first "&lt;", which would have fitted.
  EXPECT_EQ(263, EscapeTextToOutput(g, "<<", 2, target, sizeof target, 1, 0, 0));
  EXPECT_STREQ("ab", target);
  EXPECT_EQ(1u, g->OutputOverflow);
  // The overflow mark is cleared by hand before the next case, which needs 2 + 5 + 1 = 8 bytes and
  // fits.
  g->OutputOverflow = 0;
  ASSERT_EQ(0, EscapeTextToOutput(g, "<x", 2, target, sizeof target, 1, 0, 0));
  EXPECT_STREQ("ab&lt;x", target);

  // With no NUL inside its size, the target has no end to append at, which gives 1028 like the
  // missing generator and the null text with a nonzero length below. A null text of length 0 is
  // accepted as empty.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(1028, EscapeTextToOutput(g, "x", 1, unterminated, sizeof unterminated, 1, 0, 0));
  EXPECT_EQ(1028, EscapeTextToOutput(nullptr, "x", 1, target, sizeof target, 1, 0, 0));
  EXPECT_EQ(1028, WriteEscapedText(g, nullptr, 3, 1, 0, 0));
  EXPECT_EQ(0, WriteEscapedText(g, nullptr, 0, 1, 0, 0));
}

TEST_F(EscapeFixture, OutputOverflowWritesNothing) {
  Start(nullptr);
  ASSERT_EQ(0, Write("abc"));
  // Room for exactly "&amp;" and the NUL after "abc".
  g->OutputSize = 3 + 5 + 1;
  // "&x" needs 6 bytes where 5 are free, so the whole text is refused and the cursor stays behind
  // "abc" although "&amp;" alone would fit.
  EXPECT_EQ(263, Write("&x"));
  EXPECT_EQ("abc", Output());
  EXPECT_EQ('\0', *g->OutputCursor);
  EXPECT_EQ(1u, g->OutputOverflow);
  // The overflow mark is still 1 from the refused write and does not stop this one. It fills the
  // buffer to the last byte, so the single "y" after it fails.
  EXPECT_EQ(0, Write("&"));
  EXPECT_EQ("abc&amp;", Output());
  EXPECT_EQ(263, Write("y"));
}

TEST_F(EscapeFixture, LineBreakMarksTheCellAsNotEmpty) {
  Start(nullptr);
  // The table depth is the index into CellEmpty, so the entry at 2 belongs to the innermost open
  // table.
  g->TableDepth = 2;
  g->CellEmpty[2] = 1;
  ASSERT_EQ(0, Write(std::string("a\0b", 3), 1));
  EXPECT_EQ(1u, g->CellEmpty[2]);  // a dropped break is no content
  ASSERT_EQ(0, Write(std::string("a\0b", 3), 0));
  EXPECT_EQ(0u, g->CellEmpty[2]);
  // Both writes are in the buffer one after the other: "ab" with the break dropped, then "a<br>b".
  EXPECT_EQ("aba<br>b", Output());
}

// ---------------------------------------------------------------------------------------------
// Formulas

class EscapeFormulaTest : public EscapeFixture {
 protected:
  // Returns the compiled formula as a copy, so the memory block can be unlocked and freed here and
  // does not disturb the live block count that a test checks later. The copy goes by length
  // because compiled bytes may include zeros. EXPECT is used since ASSERT cannot stand in a
  // function that returns a value.
  std::string Compile(const std::string& source) {
    plat::MemHandle h = plat::kNullHandle;
    uint16_t length = 0;
    EXPECT_EQ(0, plat::FormulaCompile(source.data(), source.size(), &h, &length));
    const auto* p = static_cast<const char*>(plat::MemLock(plat::MemFamily::Block, h));
    std::string compiled(p, length);
    plat::MemUnlock(plat::MemFamily::Block, h);
    plat::MemFree(plat::MemFamily::Block, h);
    return compiled;
  }
};

struct FormulaCase {
  const char* name;
  const char* source;
  const char* expected;
};

// The result is turned into text first and escaped afterwards. Entries of a text list are joined
// with ";", while a number list gives only its first number.
TEST_F(EscapeFormulaTest, ResultsAreEscapedInPlaceOfTheFormula) {
  const FormulaCase cases[] = {
      {"Text", "\"R&D <1>\"", "R&amp;D &lt;1&gt;"},
      {"TextList", "\"a\" : \"b<\"", "a;b&lt;"},
      {"Number", "3 / 4", "0.75"},
      {"NumberListFirstOnly", "1.5 : 2 : 3", "1.5"},
  };
  Start(nullptr);
  for (const FormulaCase& c : cases) {
    g->OutputCursor = g->OutputBuffer;
    g->OutputBuffer[0] = '\0';
    ASSERT_EQ(0, Write(Compile(c.source), 1, 0, 1)) << c.name;
    EXPECT_EQ(c.expected, Output()) << c.name;
  }
  // Every evaluation has to close its compute handle and free its blocks, and so does Compile. A
  // leak in any of the cases above shows up in these two counts.
  EXPECT_EQ(0u, plat::OpenComputeCount());
  EXPECT_EQ(0u, plat::MemLiveCount(plat::MemFamily::Block));
}

TEST_F(EscapeFormulaTest, EvaluatedOnTheItemsNote) {
  testsupport::NotesDb db;
  const plat::NoteId id =
      db.AddDocument([](plat::NoteHandle note) { testsupport::AddText(note, "Subject", "Fish & \"Chips\""); });
  const plat::NoteHandle note = db.Open(id);
  ASSERT_NE(0u, note);
  Start(nullptr);
  // Field names in the formula are looked up on the note of the current item, so the item has to
  // carry the open note during the write.
  item->NoteHandle = note;
  const RTStatus st = Write(Compile("Subject"), 1, 0, 1);
  // The item is detached and the note closed before the status is asserted, because a failing
  // ASSERT leaves the test at once and would skip this cleanup.
  item->NoteHandle = 0;
  plat::NoteClose(note);
  ASSERT_EQ(0, st);
  EXPECT_EQ("Fish &amp; &quot;Chips&quot;", Output());
}

// A command formula, bytes that are no formula and an empty formula all report success with no
// output, so the caller goes on as if the text were empty.
TEST_F(EscapeFormulaTest, FormulaThatCannotBeEvaluatedWritesNothing) {
  Start(nullptr);
  EXPECT_EQ(0, Write(Compile("@Command([FileSave])"), 1, 0, 1));
  EXPECT_EQ(0, Write("not a compiled formula", 1, 0, 1));
  EXPECT_EQ(0, Write("", 1, 0, 1));
  EXPECT_EQ("", Output());
  EXPECT_EQ(0u, plat::OpenComputeCount());
}

TEST_F(EscapeFormulaTest, LongFormulaIsCutBeforeEvaluation) {
  Start(nullptr);
  std::vector<char> buffer(kFormulaBufferSize);
  const std::string text(65400, 'q');
  uint16_t length = 0;
  // The evaluation fails because a run of "q" is no compiled formula, but the buffer and the
  // length still show the bytes that were taken. 65400 bytes are cut to 65341 and closed with a
  // NUL.
  EXPECT_NE(0, EvaluateFormulaToText(g, text.data(), static_cast<uint16_t>(text.size()), buffer.data(), &length));
  EXPECT_EQ(65341, length);
  EXPECT_EQ('q', buffer[65340]);
  EXPECT_EQ('\0', buffer[65341]);

  // A formula of 65342 bytes is kept whole, one byte more than remains of a longer one after the
  // cut. Only the length matters here, so the status is not looked at.
  const std::string exact(65342, 'q');
  EvaluateFormulaToText(g, exact.data(), static_cast<uint16_t>(exact.size()), buffer.data(), &length);
  EXPECT_EQ(65342, length);
}

// Result values built by hand: the evaluator never makes time pairs.
std::vector<uint8_t> TypeWord(uint16_t type) {
  // A result value begins with a two-byte type word. The helpers below append counts, lengths and
  // times after it.
  std::vector<uint8_t> v(2);
  plat::PutU16(v.data(), type);
  return v;
}
// Appends the low byte first, so 3 becomes the bytes 03 00.
void AddU16(std::vector<uint8_t>* v, uint16_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void AddTime(std::vector<uint8_t>* v, const plat::TimeDate& t) {
  // Each word of the time goes out as four bytes, lowest first, in the order in which the words
  // are stored.
  for (uint32_t w : t.Innards)
    for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(w >> (8 * i)));
}
plat::TimeDate Time(int day, int hour) {
  // Value initialization leaves minutes and seconds at zero, so Time(1, 9) reads as "2024-03-01
  // 09:00:00".
  plat::TimeFields f{};
  f.year = 2024;
  f.month = 3;
  f.day = day;
  f.hour = hour;
  plat::TimeDate t{};
  EXPECT_EQ(0, plat::TimeDateFromFields(f, &t));
  return t;
}
std::string ResultText(const std::vector<uint8_t>& value, size_t cap = kFormulaBufferSize) {
  std::vector<char> out(cap);
  const size_t n = FormulaResultToText(value.data(), value.size(), out.data(), cap);
  // The returned length excludes the NUL. Comparing it with strlen shows both that the text is
  // terminated and that no zero byte lies inside it.
  EXPECT_EQ(n, std::strlen(out.data()));
  return std::string(out.data(), n);
}

TEST(FormulaResultText, TimeListGivesTimesThenPairs) {
  std::vector<uint8_t> v = TypeWord(plat::kTypeTimeRange);
  // The first count is the number of single times, the second the number of pairs. One pair takes
  // two times, so 2 and 1 call for four times, singles first.
  AddU16(&v, 2);
  AddU16(&v, 1);
  AddTime(&v, Time(1, 9));
  AddTime(&v, Time(2, 10));
  AddTime(&v, Time(3, 11));
  AddTime(&v, Time(4, 12));
  EXPECT_EQ("2024-03-01 09:00:00;2024-03-02 10:00:00;2024-03-03 11:00:00 - 2024-03-04 12:00:00", ResultText(v));

  std::vector<uint8_t> pairsOnly = TypeWord(plat::kTypeTimeRange);
  // With no single times the text begins directly with the pair and has no leading ";".
  AddU16(&pairsOnly, 0);
  AddU16(&pairsOnly, 1);
  AddTime(&pairsOnly, Time(3, 11));
  AddTime(&pairsOnly, Time(4, 12));
  EXPECT_EQ("2024-03-03 11:00:00 - 2024-03-04 12:00:00", ResultText(pairsOnly));

  // A single time has no counts: its words follow the type word directly.
  std::vector<uint8_t> single = TypeWord(plat::kTypeTime);
  AddTime(&single, Time(5, 8));
  EXPECT_EQ("2024-03-05 08:00:00", ResultText(single));
}

TEST(FormulaResultText, MalformedAndOtherTypesGiveEmptyText) {
  std::vector<uint8_t> shortList = TypeWord(plat::kTypeTimeRange);
  // The list claims three times but holds one. The result is empty rather than the one time that
  // could be read.
  AddU16(&shortList, 3);
  AddU16(&shortList, 0);
  AddTime(&shortList, Time(1, 9));
  EXPECT_EQ("", ResultText(shortList));
  // A type word with no number behind it gives empty text, as do a type that has no text form here
  // and a value too short for even the type word.
  EXPECT_EQ("", ResultText(TypeWord(plat::kTypeNumber)));
  EXPECT_EQ("", ResultText(TypeWord(plat::kTypeRichText)));
  EXPECT_EQ("", ResultText({}));
}

TEST(FormulaResultText, BoundedByCapacity) {
  std::vector<uint8_t> text = TypeWord(plat::kTypeText);
  for (char c : std::string("abcdef")) text.push_back(static_cast<uint8_t>(c));
  // The capacity includes the NUL, so 4 leaves room for three characters. A plain text is cut at
  // that point, unlike the lists below, which lose whole entries.
  EXPECT_EQ("abc", ResultText(text, 4));

  std::vector<uint8_t> list = TypeWord(plat::kTypeTextList);
  // A text list holds the entry count, then one length per entry, then all characters without
  // separators. Lengths 2, 0 and 2 split "abcd" into "ab", an empty entry and "cd", and the empty
  // entry keeps its separator.
  AddU16(&list, 3);
  AddU16(&list, 2);
  AddU16(&list, 0);
  AddU16(&list, 2);
  for (char c : std::string("abcd")) list.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ("ab;;cd", ResultText(list));
  // A separator is written only together with its entry. "ab;;" would fit into 5 bytes with its
  // NUL, but the second ";" belongs to "cd", which does not fit.
  EXPECT_EQ("ab;", ResultText(list, 5));  // the last entry is left out whole

  std::vector<uint8_t> times = TypeWord(plat::kTypeTimeRange);
  AddU16(&times, 2);
  AddU16(&times, 0);
  AddTime(&times, Time(1, 9));
  AddTime(&times, Time(2, 10));
  // One time takes 19 characters. The second with its ";" would bring the text to 39 plus the NUL,
  // above 30, so it is dropped as a whole.
  EXPECT_EQ("2024-03-01 09:00:00", ResultText(times, 30));
}

}  // namespace
