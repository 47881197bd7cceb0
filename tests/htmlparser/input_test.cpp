// The parser's input streams: bytes of a file, a memory text or a record list's text records turned
// into characters by the input encoding (tabs, lines and columns, control characters, Windows-1252
// and MacRoman, ISO-2022 escapes, UTF-8 with its malformed forms).
#include <unicode/ucnv.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "parser_fixture.h"
#include "platform/memory.h"
#include "store/recordlist.h"

namespace {

// Every character a stream gives, up to the end; the lexer's warning count in *warnings.
std::vector<int32_t> ReadAll(HTMLInput_Info* in, uint32_t* warnings = nullptr) {
  HTMLLexer_Info* lexer = CreateHTMLLexer(in);
  in->lexer = lexer;
  std::vector<int32_t> out;
  for (int32_t c; (c = ReadInputChar(in)) != kEndOfInput && out.size() < 10000;) out.push_back(c);
  if (warnings != nullptr) *warnings = lexer->warningCount;
  DestroyHTMLLexer(lexer);
  in->lexer = nullptr;
  return out;
}

std::vector<int32_t> ReadMemory(std::string_view bytes, int32_t encoding, uint32_t* warnings = nullptr) {
  ParserOptions.charEncoding = encoding;
  HTMLInput_Info* in = OpenMemoryInput(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::vector<int32_t> out = ReadAll(in, warnings);
  FreeParserMemory(in);
  return out;
}

// A file holding the bytes, read through a file stream.
std::vector<int32_t> ReadFile(std::string_view bytes, int32_t encoding, uint32_t* warnings = nullptr) {
  ParserOptions.charEncoding = encoding;
  FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  HTMLInput_Info* in = OpenFileInput(file);
  std::vector<int32_t> out = ReadAll(in, warnings);
  FreeParserMemory(in);
  std::fclose(file);
  return out;
}

struct StreamCase {
  const char* name;
  std::string bytes;
  int32_t encoding;
  bool fromFile;
  std::vector<int32_t> chars;
  uint32_t warnings;
};

const StreamCase kStreamCases[] = {
    {"TabAtColumnOneGivesFourBlanks", "\tx", kEncodingLatin1, false, {' ', ' ', ' ', ' ', 'x'}, 0},
    {"TabAtColumnThreeGivesTwo", "ab\tx", kEncodingLatin1, false, {'a', 'b', ' ', ' ', 'x'}, 0},
    {"Latin1CrLfIsOneLineEnd", "a\r\nb", kEncodingLatin1, false, {'a', '\n', 'b'}, 0},
    {"RawKeepsCarriageReturn", "a\r\nb", kEncodingRaw, false, {'a', '\r', '\n', 'b'}, 0},
    {"ControlCharactersDropped", std::string("a\x01\x1F" "b", 4), kEncodingUtf8, false, {'a', 'b'}, 0},
    {"NulPasses", std::string("a\0b", 3), kEncodingLatin1, false, {'a', 0, 'b'}, 0},
    {"Windows1252QuoteFromFile", "\x93", kEncodingLatin1, true, {0x201C}, 1},
    // The five bytes windows-1252 leaves undefined are the control characters of their values, as a
    // browser reads them (they were dropped): from a file, from memory and as UTF-8's C2 81.
    {"Windows1252HolesAreTheirControlCharacters", "a\x81\x8D\x8F\x90\x9D" "b", kEncodingLatin1, true,
     {'a', 0x81, 0x8D, 0x8F, 0x90, 0x9D, 'b'}, 5},
    {"Windows1252HolesFromMemory", "a\x81" "b", kEncodingLatin1, false, {'a', 0x81, 'b'}, 1},
    {"Utf8C281IsKept", "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D" "b", kEncodingUtf8, false,
     {'a', 0x81, 0x8D, 0x8F, 0x90, 0x9D, 'b'}, 5},
    {"Utf8C293ThroughWindows1252", "\xC2\x93", kEncodingUtf8, false, {0x201C}, 1},
    {"Utf8EAcute", "\xC3\xA9", kEncodingUtf8, false, {0xE9}, 0},
    {"Utf8FourBytes", "\xF0\x9F\x98\x80", kEncodingUtf8, false, {0x1F600}, 0},
    {"Utf8CutSequenceKeepsTheTagOpener", "\xC3<p", kEncodingUtf8, false, {0xFFFD, '<', 'p'}, 1},
    {"Utf8StrayContinuation", "a\x80" "b", kEncodingUtf8, false, {'a', 0xFFFD, 'b'}, 1},
    {"Utf8Overlong", "\xC0\xBC", kEncodingUtf8, false, {0xFFFD}, 1},
    {"Utf8Surrogate", "\xED\xA0\x80", kEncodingUtf8, false, {0xFFFD}, 1},
    {"Utf8EndInsideSequence", "a\xE2\x82", kEncodingUtf8, false, {'a', 0xFFFD}, 1},
    {"Latin1EAcute", "\xE9", kEncodingLatin1, false, {0xE9}, 0},
    {"Latin1FFIsAKeptBlank", "\xFF", kEncodingLatin1, false, {' '}, 0},
    {"Utf8FFIsAKeptBlankToo", "a\xFF" "b", kEncodingUtf8, false, {'a', ' ', 'b'}, 0},
    {"Utf8FFFromFileIsMalformed", "a\xFF" "b", kEncodingUtf8, true, {'a', 0xFFFD, 'b'}, 1},
    {"Latin1FFFromFileIsYDiaeresis", "\xFF", kEncodingLatin1, true, {0xFF}, 0},
    {"MacRoman", "\x8E\xA5\xDB", kEncodingMac, false, {0xE9, 0x2022, 0x20AC}, 0},
    {"Iso2022TwoByteRunSetsBitSeven", "\x1B$B\x30\x21\x1B(Bx", kEncodingIso2022, false,
     {27, '$', 'B', 0xB0, 0xA1, 27, '(', 'B', 'x'}, 0},
};

class StreamCases : public ParserTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamCases, Characters) {
  const StreamCase& c = GetParam();
  uint32_t warnings = 0;
  const std::vector<int32_t> got =
      c.fromFile ? ReadFile(c.bytes, c.encoding, &warnings) : ReadMemory(c.bytes, c.encoding, &warnings);
  EXPECT_EQ(got, c.chars);
  EXPECT_EQ(warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Input, StreamCases, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

using InputTest = ParserTest;

TEST_F(InputTest, MacRomanAgreesWithIcuOnAll256Bytes) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("macintosh", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  for (int b = 0x80; b <= 0xFE; ++b) {
    const char byte = static_cast<char>(b);
    UChar out[4] = {};
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv, out, 4, &byte, 1, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    ASSERT_EQ(n, 1);
    int32_t expected = out[0];
    // ICU's older table has the currency sign at 0xDB; the euro replaced it in 1998.
    if (b == 0xDB) expected = 0x20AC;
    // 0xCA, the no-break space, and the rest that land in 128-159 would meet the Windows step; none do.
    const std::vector<int32_t> got = ReadMemory(std::string(1, byte), kEncodingMac);
    ASSERT_EQ(got.size(), 1u) << b;
    EXPECT_EQ(got[0], expected) << "byte " << b;
  }
  ucnv_close(conv);
  // ASCII stays as it is; 0xFF from memory is the kept blank, from a file the caron.
  EXPECT_EQ(ReadMemory("A", kEncodingMac), std::vector<int32_t>{'A'});
  EXPECT_EQ(ReadFile("\xFF", kEncodingMac), std::vector<int32_t>{0x02C7});
}

// Where tabs are kept a tab reads as itself and moves the column to the next stop; a tab read as
// blanks and pushed back at its first blank goes back whole, to be read again by the rule then in
// force (a reader that starts keeping tabs after a tag the lexer read one character past).
TEST_F(InputTest, KeptTabsAndATabPushedBack) {
  ParserOptions.charEncoding = kEncodingUtf8;
  struct Case {
    const char* Name;
    const char* Bytes;
    bool Keep;
    bool PushBackFirst;  // the first character read is pushed back, then tabs are kept
    std::vector<int32_t> Chars;
    int32_t Column;  // after the last character
  } cases[] = {
      {"kept at column one", "\tx", true, false, {'\t', 'x'}, 6},
      {"kept at column three", "ab\tx\t", true, false, {'a', 'b', '\t', 'x', '\t'}, 9},
      {"as blanks, pushed back and read again", "\tx", false, true, {' ', ' ', ' ', ' ', 'x'}, 6},
      {"as blanks, pushed back, then kept", "\tx", true, true, {'\t', 'x'}, 6},
      {"a blank pushed back stays a blank", " \tx", true, true, {' ', '\t', 'x'}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HTMLInput_Info* in = OpenMemoryInput(c.Bytes, static_cast<uint32_t>(std::strlen(c.Bytes)));
    std::vector<int32_t> got;
    if (c.PushBackFirst) {
      const int32_t first = ReadInputChar(in);
      EXPECT_EQ(' ', first);
      UngetInputChar(first, in);
      EXPECT_EQ(1, in->column);
    }
    in->keepTabs = c.Keep ? 1 : 0;
    for (int32_t ch; (ch = ReadInputChar(in)) != kEndOfInput;) got.push_back(ch);
    EXPECT_EQ(c.Chars, got);
    EXPECT_EQ(c.Column, in->column);
    FreeParserMemory(in);
  }
}

TEST_F(InputTest, UngetLineEndTakesBackALine) {
  ParserOptions.charEncoding = kEncodingLatin1;
  HTMLInput_Info* in = OpenMemoryInput("a\nb", 3);
  EXPECT_EQ(ReadInputChar(in), 'a');
  EXPECT_EQ(ReadInputChar(in), '\n');
  EXPECT_EQ(in->line, 2);
  UngetInputChar('\n', in);
  EXPECT_EQ(in->line, 1);
  EXPECT_EQ(ReadInputChar(in), '\n');
  EXPECT_EQ(in->line, 2);
  EXPECT_EQ(in->column, 1);
  FreeParserMemory(in);
}

TEST_F(InputTest, FileIsAtItsEndOnlyAfterAReadMetIt) {
  FILE* file = std::tmpfile();
  std::fputs("a", file);
  std::rewind(file);
  HTMLInput_Info* in = OpenFileInput(file);
  EXPECT_FALSE(IsInputAtEnd(in));
  EXPECT_EQ(ReadInputChar(in), 'a');
  EXPECT_FALSE(IsInputAtEnd(in));
  EXPECT_EQ(ReadInputChar(in), kEndOfInput);
  EXPECT_TRUE(IsInputAtEnd(in));
  FreeParserMemory(in);
  std::fclose(file);
}

TEST_F(InputTest, TabSizeBelowOneIsOne) {
  ParserOptions.tabSize = 0;
  EXPECT_EQ(ReadMemory("\tx", kEncodingLatin1), (std::vector<int32_t>{' ', 'x'}));
  ParserOptions.tabSize = -5;
  EXPECT_EQ(ReadMemory("\tx", kEncodingLatin1), (std::vector<int32_t>{' ', 'x'}));
}

// A record list built by hand: text runs and paragraph records as the editor writes them.
class RecordListInput : public ParserTest {
 protected:
  void TearDown() override {
    for (CDRecordNode* n : nodes_) FreeCDRecordNode(n);
    ParserTest::TearDown();
  }
  void Add(CDRecordSignature sig, std::string_view text = {}) {
    CDRecordNode* node = NewCDRecordNode();
    node->Signature = sig;
    node->Length = static_cast<uint32_t>(sig == kSigParagraph ? 2 : kTextRunFixedSize + text.size());
    node->Data = static_cast<uint8_t*>(plat::HeapAllocate(node->Length + 1));
    std::memset(node->Data, 0, node->Length + 1);
    if (sig != kSigParagraph && !text.empty()) std::memcpy(node->Data + kTextRunFixedSize, text.data(), text.size());
    node->Flags |= kNodeOwnsData;
    if (!nodes_.empty()) {
      nodes_.back()->Next = node;
      node->Prev = nodes_.back();
    } else {
      list_.FirstNode = node;
    }
    list_.LastNode = node;
    nodes_.push_back(node);
  }
  std::string Read() {
    ParserOptions.charEncoding = kEncodingLatin1;
    HTMLInput_Info* in = OpenRecordListInput(&list_, 0);
    std::string out;
    for (int32_t c : ReadAll(in)) out.push_back(static_cast<char>(c));
    FreeParserMemory(in);
    return out;
  }
  CDRecordList_Info list_;
  std::vector<CDRecordNode*> nodes_;
};

TEST_F(RecordListInput, ParagraphsReadAsBlanksExceptTheFirst) {
  Add(kSigParagraph);
  Add(kSigTextRun, "a");
  Add(kSigParagraph);
  Add(kSigParagraph);
  Add(0x00A3);  // a table begin: passed over
  Add(0xFFE4, "b");
  Add(kSigTextRun, "");  // the fixed part alone holds no text
  EXPECT_EQ(Read(), "a  b");
  EXPECT_EQ(list_.ReadNode, nullptr);
}

TEST_F(RecordListInput, ReadingStartsAfterTheCurrentRecord) {
  Add(kSigTextRun, "skip");
  Add(kSigTextRun, "x<p>");
  list_.ReadNode = nodes_[0];
  EXPECT_EQ(Read(), "x<p>");
}

TEST_F(RecordListInput, TranslatedTextOfTheExtraBlockWins) {
  Add(kSigTextRun, "raw");
  auto* extra = static_cast<TextRunExtra*>(plat::HeapAllocate(sizeof(TextRunExtra)));
  static char translated[] = "new";
  *extra = TextRunExtra{translated, 3, 0};
  nodes_[0]->Extra = extra;
  EXPECT_EQ(Read(), "new");
}

}  // namespace
