// The output stage: translation, quoted-printable, line cutting and the sinks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "gen_fixture.h"
#include "htmlgen/output.h"
#include "htmlgen/tagstack.h"
#include "platform/faults.h"
#include "platform/lmbcs.h"

namespace {

using gentest::GenerationFixture;

// Shows zero bytes as "~" and line ends as "|", so expectations read as one line.
std::string Show(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0')
      out += '~';
    else if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      out += "|", ++i;
    else if (bytes[i] == '\n')
      out += '/';
    else
      out += bytes[i];
  }
  return out;
}

// A quoted-printable decoder as a mail reader applies it: "=XX" is a byte, "=" at a line end a soft
// line break, a plain line end a line break; the line end ahead of the next part belongs to it.
bool DecodeQuotedPrintable(const std::string& text, std::string* out) {
  out->clear();
  std::string body = text;
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < body.size();) {
    if (body[i] == '=') {
      if (body.compare(i, 3, "=\r\n") == 0) {
        i += 3;
        continue;
      }
      if (i + 1 == body.size()) {
        i += 1;  // a soft break that ends the text
        continue;
      }
      if (i + 2 >= body.size() || hex(body[i + 1]) < 0 || hex(body[i + 2]) < 0) return false;
      out->push_back(static_cast<char>(hex(body[i + 1]) * 16 + hex(body[i + 2])));
      i += 3;
    } else {
      out->push_back(body[i++]);
    }
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> g_raised;
RTStatus CollectRaised(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  g_raised.emplace_back(text, length);
  return 0;
}

class OutputTest : public GenerationFixture {
 protected:
  void SetUp() override {
    GenerationFixture::SetUp();
    g_raised.clear();
    SetActOnTextRaiser(&CollectRaised);
    std::strcpy(savedTemp, EngineTempDirectory);
  }
  void TearDown() override {
    SetActOnTextRaiser(nullptr);
    if (g != nullptr && g->SpillFile != nullptr) std::fclose(g->SpillFile);
    std::strcpy(EngineTempDirectory, savedTemp);
    if (!tempDir.empty()) std::system(("rm -rf '" + tempDir + "'").c_str());
    GenerationFixture::TearDown();
  }

  // A bare context over a buffer of the given size.
  XMLGen_Info* Context(uint16_t maxLine, uint32_t outputFlags = 0, uint32_t size = kGenerationBufferSize) {
    ctx = std::make_unique<XMLGen_Info>();
    g = ctx.get();
    buffer.assign(size, '\0');
    g->Session = session.get();
    g->Chunk = chunk;
    g->OutputBuffer = buffer.data();
    g->OutputSize = size;
    g->OutputCursor = g->OutputBuffer;
    g->MaxLineLength = maxLine;
    g->OutputFlags = outputFlags;
    g->CharsetNum = 32;
    return g;
  }
  void Put(const std::string& text) { ASSERT_EQ(0, AppendOutput(g, text.data(), text.size())); }
  std::string Kept() const { return std::string(g->OutputBuffer, g->OutputChars); }
  void UseTempDirectory() {
    char pattern[] = "/tmp/htmlgen-spill-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    tempDir = pattern;
    std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s/", pattern);
  }
  // Runs the stage as the writers do: translation, encoding, flush.
  RTStatus Stage(int hold) {
    if ((g->OutputFlags & OutputFlags::Translation) != 0) {
      const RTStatus st = TranslateOutputCharset(g, hold);
      if (st != 0) return st;
    }
    if ((g->EncodingFlags & EncodingFlags::QuotedPrintable) != 0) {
      const RTStatus st = EncodeOutputTransfer(g, hold);
      if (st != 0) return st;
    }
    return FlushXMLOutput(g, hold);
  }

  XMLGen_Info* g = nullptr;
  std::vector<char> buffer;
  char savedTemp[kTempDirectoryMax + 1] = {};
  std::string tempDir;
};

// LMBCS text with characters of code page 850 (single bytes: ü 0x81, ß 0xE1) and of the Unicode
// group (0x14 and the code, high byte first: € and 中), and its UTF-8 form.
const std::string kLmbcsSample = "Gr\x81\xE1" "e \x14\x20\xAC \x14\x4E\x2D <b>ok</b>";
const std::string kUtf8Sample = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE4\xB8\xAD <b>ok</b>";

TEST_F(OutputTest, TheSampleIsTheSameTextInBothForms) {
  EXPECT_EQ(kUtf8Sample, plat::LmbcsToUtf8(kLmbcsSample));
}

struct TranslationCase {
  uint16_t charset;
  std::string expected;
};
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << "charset " << c.charset; }
class TranslationTest : public OutputTest, public ::testing::WithParamInterface<TranslationCase> {};

TEST_P(TranslationTest, LmbcsIntoTheOutputCharacterSet) {
  Context(0, OutputFlags::Translation);
  g->CharsetNum = GetParam().charset;
  Put(kLmbcsSample);
  ASSERT_EQ(0, TranslateOutputCharset(g, 0));
  EXPECT_EQ(GetParam().expected, Kept());
  EXPECT_EQ(g->OutputBuffer + g->OutputChars, g->OutputCursor);
  ASSERT_EQ(0, FlushXMLOutput(g, 1));  // no sink: the text stays as it is
  EXPECT_EQ(GetParam().expected, Kept());
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, TranslationTest,
    ::testing::Values(TranslationCase{171, kUtf8Sample},
                      TranslationCase{32, "Gr\xFC\xDF" "e ? ? <b>ok</b>"},
                      TranslationCase{31, "Gr??e ? ? <b>ok</b>"},
                      TranslationCase{82, "Gr\xFC\xDF" "e \x80 ? <b>ok</b>"}));

TEST_F(OutputTest, TranslatedTextMayHoldZeroBytes) {
  Context(0, OutputFlags::Translation);
  g->CharsetNum = plat::kCharsetUnicode;
  Put(plat::Utf8ToLmbcs("A\xC3\xBC\xE4\xB8\xAD"));
  ASSERT_EQ(0, TranslateOutputCharset(g, 0));
  EXPECT_EQ(std::string("A\0\xFC\0\x2D\x4E", 6), Kept());
  ASSERT_EQ(0, FlushXMLOutput(g, 1));
  EXPECT_EQ(std::string("A\0\xFC\0\x2D\x4E", 6), Kept());
}

TEST_F(OutputTest, TranslationFailuresLeaveTheText) {
  Context(0, OutputFlags::Translation);
  g->CharsetNum = 9999;
  Put("abc");
  EXPECT_EQ(plat::kErrBadCharset, TranslateOutputCharset(g, 0));
  EXPECT_STREQ("abc", g->OutputBuffer);
  // A result that outgrows the buffer fails with 263 and leaves the text.
  Context(0, OutputFlags::Translation, 16);
  g->CharsetNum = 171;
  const std::string lmbcs(15, '\x81');  // 30 bytes in UTF-8
  Put(lmbcs);
  EXPECT_EQ(263, TranslateOutputCharset(g, 0));
  EXPECT_EQ(lmbcs, std::string(g->OutputBuffer));
  EXPECT_EQ(1u, g->OutputOverflow);
}

struct EncodingCase {
  const char* name;
  std::string input;
  uint16_t charset;  // 0: the text is LMBCS (not translated)
  std::string expected;
};
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }
class EncodingTest : public OutputTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, QuotedPrintableBytes) {
  const EncodingCase& c = GetParam();
  Context(0, c.charset != 0 ? OutputFlags::Translation : 0);
  g->CharsetNum = c.charset;
  Put(c.input);
  ASSERT_EQ(0, EncodeOutputTransfer(g, 0));
  EXPECT_EQ(Show(c.expected), Show(Kept())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, EncodingTest,
    ::testing::Values(
        EncodingCase{"plain", "<p class=x>a b\tc</p>", 0, "<p class=3Dx>a b\tc</p>"},
        EncodingCase{"controls and high bytes", "\x01\x7F\x1F~!", 32, "=01=7F=1F~!"},
        EncodingCase{"latin-1", "\xFC\xDF", 32, "=FC=DF"},
        EncodingCase{"utf-8 with markers", "a\xC3\xBC\xE4\xB8\xAD", 171,
                     std::string("a=C3\0=BC\0=E4\0=B8\0=AD\0", 21)},
        EncodingCase{"lmbcs code page 850 and group", "\x81\x14\x4E\x2D", 0, std::string("=81=14\0=4E\0=2D\0", 15)},
        EncodingCase{"shift_jis", "A\x82\xA0", 28, std::string("A=82\0=A0\0", 9)}));

TEST_F(OutputTest, AZeroByteIsALineBreakOfTheText) {
  Context(0);
  std::memcpy(g->OutputBuffer, "a\0b", 3);
  g->OutputChars = 3;
  g->OutputCharsRecorded = 1;
  ASSERT_EQ(0, EncodeOutputTransfer(g, 0));
  EXPECT_EQ("a=0D=0Ab", Kept());
  Context(0);
  std::memcpy(g->OutputBuffer, "a\0b", 3);
  g->OutputChars = 3;
  g->OutputCharsRecorded = 1;
  g->OutputFile = stdout;
  ASSERT_EQ(0, EncodeOutputTransfer(g, 0));
  EXPECT_EQ("a=0Ab", Kept());
  g->OutputFile = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Cutting into lines

struct CutCase {
  const char* name;
  uint16_t maxLine;
  uint32_t flags;
  std::string input;
  std::string expected;  // as Show() writes it
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
class CutTest : public OutputTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTest, LinesEndAtTheLastCandidate) {
  const CutCase& c = GetParam();
  Context(c.maxLine, c.flags);
  Put(c.input);
  ASSERT_EQ(0, FlushXMLOutput(g, 1));
  EXPECT_EQ(c.expected, Show(Kept())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Plain, CutTest,
    ::testing::Values(
        CutCase{"two words after a tag", 72, OutputFlags::AddNewlinesCRLF, "<p>Hello World", "<p>Hello| World|"},
        CutCase{"no candidate", 72, OutputFlags::AddNewlinesCRLF, "abcdef", "abcdef|"},
        // A line end stands for white space: it goes only where white space is, so no word and no
        // character reference is ever split, whatever the length of the line.
        CutCase{"no cut inside a word", 72, OutputFlags::AddNewlinesCRLF, std::string(144, 'x'),
                std::string(144, 'x') + "|"},
        CutCase{"semicolon", 72, OutputFlags::AddNewlinesCRLF, "a;b", "a;b|"},
        CutCase{"reference at the column", 20, OutputFlags::AddNewlinesCRLF, "Hier wird ben&ouml;tigt, was fehlt",
                "Hier wird| ben&ouml;tigt, was| fehlt|"},
        CutCase{"tag at the column", 20, OutputFlags::AddNewlinesCRLF, "<span>word</span>If you can",
                "<span>word</span>If| you| can|"},
        CutCase{"closing tag boundary", 72, OutputFlags::AddNewlinesCRLF, "text</b> more", "text</b>| more|"},
        CutCase{"between attributes, not inside a value", 24, OutputFlags::AddNewlinesCRLF,
                "<span style=\"font-family: Courier New\" class=\"x\">a</span>",
                "<span| style=\"font-family: Courier New\"| class=\"x\">a</span>|"},
        CutCase{"first candidate past the column", 20, OutputFlags::AddNewlinesCRLF,
                std::string(30, 'x') + " y", std::string(30, 'x') + "| y|"},
        CutCase{"no line end", 72, 0, "<p>Hello World", "<p>Hello World"},
        CutCase{"zero line ends", 72, OutputFlags::AddNewlinesNL, "a\nb", "a~b"},
        CutCase{"zero line ends between lines", 72, OutputFlags::AddNewlinesNL, "<p>Hello World",
                "<p>Hello~ World"},
        CutCase{"no wrapping", 0, OutputFlags::AddNewlinesCRLF, "<p>Hello World", "<p>Hello World"}));

// Text that reaches the stage in pieces is cut as if it had come at once: a flush that is not the
// last of a walk leaves its line open instead of ending it where the writers happened to stop.
TEST_F(OutputTest, AFlushThatIsNotTheLastLeavesItsLineOpen) {
  Context(20, OutputFlags::AddNewlinesCRLF);
  Put("Hier wird ben");
  ASSERT_EQ(0, FlushXMLOutput(g, 0));
  Put("&ouml;tigt, was fehlt");
  ASSERT_EQ(0, FlushXMLOutput(g, 1));
  EXPECT_EQ("Hier wird| ben&ouml;tigt, was| fehlt|", Show(Kept()));
}

// Quoted-printable lines: at most the line length, soft break included, and decoding gives the text.
struct QpCase {
  const char* name;
  std::string utf8;
  uint16_t charset;
  uint16_t maxLine;
  std::string lmbcs = {};  // the input as given; else the UTF-8 text in LMBCS
};
void PrintTo(const QpCase& c, std::ostream* os) { *os << c.name; }
class QuotedPrintableTest : public OutputTest, public ::testing::WithParamInterface<QpCase> {};

TEST_P(QuotedPrintableTest, LinesFitAndDecodeToTheText) {
  const QpCase& c = GetParam();
  Context(c.maxLine, OutputFlags::Translation | OutputFlags::AddNewlinesCRLF);
  g->CharsetNum = c.charset;
  g->EncodingFlags = EncodingFlags::QuotedPrintable;
  Put(c.lmbcs.empty() ? plat::Utf8ToLmbcs(c.utf8) : c.lmbcs);
  ASSERT_EQ(0, Stage(1));
  const std::string out = Kept();
  EXPECT_EQ(std::string::npos, out.find('\0')) << c.name;
  const size_t limit = c.maxLine == 0 ? 76 : c.maxLine;
  for (const std::string& line : Lines(out)) {
    EXPECT_LE(line.size(), limit) << c.name << ": " << line;
    EXPECT_FALSE(line.size() >= 2 && line[line.size() - 2] == ' ' && line.back() == '=') << line;
    EXPECT_NE(' ', line.back()) << line;
  }
  std::string expected;
  ASSERT_EQ(0, plat::TranslateString(plat::kCharsetUtf8, c.charset, c.utf8, &expected));
  std::string decoded;
  ASSERT_TRUE(DecodeQuotedPrintable(out, &decoded)) << out;
  EXPECT_EQ(expected, decoded) << c.name;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kMixed = "<html><body><p class=\"x\">Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBC" "nchen; "
                           "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 \xE2\x82\xAC 5 = 5</p>" +
                           Repeat("<td>\xC3\xA9t\xC3\xA9</td>", 12) + Repeat("\xE4\xB8\xAD", 60) +
                           Repeat("=", 50) + Repeat("word ", 30) + "<img alt=\"" + Repeat("a b ", 30) + "\">" +
                           Repeat("x", 200) + "</body></html>";

INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedPrintableTest,
    ::testing::Values(QpCase{"utf-8 at 76", kMixed, 171, 76}, QpCase{"utf-8 at 20", kMixed, 171, 20},
                      QpCase{"utf-8 at 33", kMixed, 171, 33}, QpCase{"latin-1 at 76", kMixed, 32, 76},
                      QpCase{"latin-1 at 21", kMixed, 32, 21}, QpCase{"no length given", kMixed, 171, 0},
                      QpCase{"escapes only", Repeat("=", 40), 32, 76},
                      QpCase{"spaces in a tag", "<img alt=aaaaaaaaaa bbbbbbbbbbbbbbbbbbbb>", 32, 20},
                      QpCase{"code page 850 and Unicode group into utf-8", Repeat(kUtf8Sample, 8), 171, 76,
                             Repeat(kLmbcsSample, 8)},
                      QpCase{"code page 850 and Unicode group into latin-1", Repeat(kUtf8Sample, 8), 32, 76,
                             Repeat(kLmbcsSample, 8)},
                      QpCase{"shift_jis", "\xE3\x81\x82\xE3\x81\x84 " + Repeat("\xE6\xBC\xA2", 40), 28, 40}));

TEST_F(OutputTest, QuotedPrintableEscapesAreNotSplitAndLinesEndSoftly) {
  Context(76, OutputFlags::AddNewlinesCRLF);
  g->EncodingFlags = EncodingFlags::QuotedPrintable;
  Put(std::string(40, '='));
  ASSERT_EQ(0, Stage(1));
  EXPECT_EQ(Repeat("=3D", 25) + "=|" + Repeat("=3D", 15) + "=|", Show(Kept()));
}

TEST_F(OutputTest, AFinalSpaceIsWrittenAsAnEscape) {
  Context(20, OutputFlags::AddNewlinesCRLF);
  g->EncodingFlags = EncodingFlags::QuotedPrintable;
  Put("<" + std::string(15, 'x') + " " + std::string(10, '=') + ">");
  ASSERT_EQ(0, Stage(1));
  EXPECT_EQ("<xxxxxxxxxxxxxxx=20=|=3D=3D=3D=3D=3D=3D=|=3D=3D=3D=3D>=|", Show(Kept()));
}

// ---------------------------------------------------------------------------------------------
// Sinks

TEST_F(OutputTest, CallerFileGetsTranslatedTextOnceWithPlainLineFeeds) {
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  Context(72, OutputFlags::Translation | OutputFlags::AddNewlinesCRLF);
  g->MimeMode = 1;
  g->OutputFile = file;
  Put(plat::Utf8ToLmbcs("<p>Gr\xC3\xBC\xC3\x9F" "e</p>"));
  ASSERT_EQ(0, Stage(0));
  EXPECT_EQ(0u, g->OutputChars);
  EXPECT_EQ(g->OutputBuffer, g->OutputCursor);
  EXPECT_EQ('\0', g->OutputBuffer[0]);
  Put(plat::Utf8ToLmbcs("\xE2\x82\xAC"));
  ASSERT_EQ(0, Stage(1));
  std::fflush(file);
  std::rewind(file);
  char got[64] = {};
  const size_t n = std::fread(got, 1, sizeof got, file);
  // The first flush was not the last: its line stays open for the text of the next one.
  EXPECT_EQ("<p>Gr\xFC\xDF" "e</p>?\n", std::string(got, n));
  std::fclose(file);
  g->OutputFile = nullptr;
}

TEST_F(OutputTest, CallerFileWithoutTranslationGetsThePlatformsCharacterSet) {
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  Context(72, OutputFlags::AddNewlinesCRLF);
  g->OutputFile = file;
  Put(plat::Utf8ToLmbcs("M\xC3\xBCnchen \xE4\xB8\xAD"));
  ASSERT_EQ(0, Stage(1));
  // Without wrapping the buffer goes out as it stands.
  g->MaxLineLength = 0;
  Put("\x81");
  ASSERT_EQ(0, Stage(1));
  std::fflush(file);
  std::rewind(file);
  char got[64] = {};
  const size_t n = std::fread(got, 1, sizeof got, file);
  EXPECT_EQ("M\xC3\xBCnchen\n \xE4\xB8\xAD\n\x81", std::string(got, n));
  std::fclose(file);
  g->OutputFile = nullptr;
}

TEST_F(OutputTest, MimeTextSpillsIntoAnExclusiveNumberedFile) {
  UseTempDirectory();
  // Another conversion holds the first name: its file is neither deleted nor written.
  { std::ofstream(tempDir + "/MP2_0.htm") << "other"; }
  Context(72, OutputFlags::AddNewlinesCRLF);
  g->MimeMode = 1;
  g->MimePartNumber = 2;
  Put("<p>Hello World");
  ASSERT_EQ(0, Stage(1));
  EXPECT_EQ(nullptr, g->SpillFile);  // a held flush opens none
  EXPECT_EQ("<p>Hello| World|", Show(Kept()));
  Put("more");
  ASSERT_EQ(0, Stage(0));
  ASSERT_NE(nullptr, g->SpillFile);
  EXPECT_STREQ("MP2_1.htm", g->SpillFileName);
  EXPECT_EQ(tempDir + "/MP2_1.htm", std::string(g->SpillFilePath));
  EXPECT_EQ(1, g->SpillFileCount);
  EXPECT_EQ(0u, g->OutputChars);
  Put("last");
  ASSERT_EQ(0, Stage(1));  // an open spill file takes held text too
  std::fclose(g->SpillFile);
  g->SpillFile = nullptr;
  // "more" and "last" reached the stage in two flushes but stand side by side in the text.
  EXPECT_EQ("<p>Hello\r\n World\r\nmorelast\r\n", ReadFile(tempDir + "/MP2_1.htm"));
  EXPECT_EQ("other", ReadFile(tempDir + "/MP2_0.htm"));
  struct stat st {};
  ASSERT_EQ(0, stat((tempDir + "/MP2_1.htm").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// A temporary directory that is not there yet is made as the folders of every rendering's files are:
// for its owner only, whatever the process's file mask lets others have.
TEST_F(OutputTest, ASpillFileMakesItsMissingDirectoryForItsOwnerOnly) {
  UseTempDirectory();
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s/spill/", tempDir.c_str());
  Context(0);
  g->MimeMode = 1;
  g->MimePartNumber = 4;
  Put("<p>text");
  const mode_t mask = umask(022);
  const RTStatus status = Stage(0);
  umask(mask);
  ASSERT_EQ(0, status);
  ASSERT_NE(nullptr, g->SpillFile);
  EXPECT_EQ(tempDir + "/spill/MP4_0.htm", std::string(g->SpillFilePath));
  struct stat st {};
  ASSERT_EQ(0, stat((tempDir + "/spill").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(g->SpillFilePath, &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(OutputTest, WhenEveryNameIsTakenTheTextStays) {
  UseTempDirectory();
  for (int n = 0; n < kSpillFileTries; ++n) std::ofstream(tempDir + "/MP3_" + std::to_string(n) + ".htm") << n;
  Context(0);
  g->MimeMode = 1;
  g->MimePartNumber = 3;
  Put("<p>text");
  ASSERT_EQ(0, Stage(0));
  EXPECT_EQ(nullptr, g->SpillFile);
  EXPECT_EQ("<p>text", Kept());
  EXPECT_EQ("0", ReadFile(tempDir + "/MP3_0.htm"));
}

TEST_F(OutputTest, TheEventTakesUnheldText) {
  Context(72, OutputFlags::OutputToEvent | OutputFlags::AddNewlinesCRLF);
  Put("<p>Hello World");
  ASSERT_EQ(0, Stage(0));
  ASSERT_EQ(1u, g_raised.size());
  EXPECT_EQ("<p>Hello\r\n World", g_raised[0]);  // the line stays open for what follows
  EXPECT_EQ(0u, g->OutputChars);
  Put("end");
  ASSERT_EQ(0, Stage(1));
  EXPECT_EQ(1u, g_raised.size());
  EXPECT_EQ("end|", Show(Kept()));
  // Kept text goes with the next unheld flush, before the new text.
  Put("again");
  ASSERT_EQ(0, Stage(0));
  ASSERT_EQ(3u, g_raised.size());
  EXPECT_EQ("end\r\n", g_raised[1]);
  EXPECT_EQ("again", g_raised[2]);
}

// A chunk whose caller gave no ActOnText callback takes the text and drops it.
TEST_F(OutputTest, AChunkWithoutACallbackDropsTheEventText) {
  SetActOnTextRaiser(nullptr);
  Context(0, OutputFlags::OutputToEvent);
  Put("<p>x");
  EXPECT_EQ(kRTOk, Stage(0));
}

TEST_F(OutputTest, TextKeptWithoutASinkIsNeverProcessedAgain) {
  Context(76, OutputFlags::Translation | OutputFlags::AddNewlinesCRLF);
  g->CharsetNum = 171;
  g->EncodingFlags = EncodingFlags::QuotedPrintable;
  Put(plat::Utf8ToLmbcs("a=\xC3\xBC"));
  ASSERT_EQ(0, Stage(0));
  EXPECT_EQ("a=3D=C3=BC=|", Show(Kept()));
  EXPECT_EQ(g->OutputChars, g->ProcessedChars);
  Put(plat::Utf8ToLmbcs("b=\xC3\xA9"));
  ASSERT_EQ(0, Stage(0));
  EXPECT_EQ("a=3D=C3=BC=|b=3D=C3=A9=|", Show(Kept()));
  std::string decoded;
  ASSERT_TRUE(DecodeQuotedPrintable(Kept(), &decoded));
  EXPECT_EQ("a=\xC3\xBC" "b=\xC3\xA9", decoded);
}

TEST_F(OutputTest, KeptTextThatOutgrowsTheBufferFailsWith263) {
  Context(20, OutputFlags::AddNewlinesCRLF, 48);
  Put(std::string(46, 'x'));
  // Three lines with their line ends are more than the buffer holds.
  EXPECT_EQ(263, FlushXMLOutput(g, 1));
  EXPECT_EQ(std::string(46, 'x'), std::string(g->OutputBuffer));
  EXPECT_EQ(1u, g->OutputOverflow);
  // Appends never run past the buffer either.
  EXPECT_EQ(263, AppendOutputText(g, "12345678"));
  EXPECT_EQ(46u, std::strlen(g->OutputBuffer));
}

TEST_F(OutputTest, OutputKeptInThePoolBufferNeverRunsPastIt) {
  // As the writers work without a sink: append a piece, then run the stage unheld.
  Context(72, OutputFlags::AddNewlinesCRLF);
  const std::string piece = "<p>" + std::string(995, 'x') + "</p>";
  RTStatus st = 0;
  int pieces = 0;
  while (st == 0 && pieces < 100) {
    st = AppendOutput(g, piece.data(), piece.size());
    if (st == 0) st = Stage(0);
    ++pieces;
  }
  EXPECT_EQ(263, st);
  EXPECT_GT(pieces, 50);
  EXPECT_LT(pieces, 70);
  EXPECT_LT(std::strlen(g->OutputBuffer), static_cast<size_t>(kGenerationBufferSize));
  EXPECT_EQ(1u, g->OutputOverflow);
}

TEST_F(OutputTest, LongKeptTextReachesTheEventInPieces) {
  Context(0, OutputFlags::OutputToEvent, 200000);
  Put(std::string(100000, 'k'));
  ASSERT_EQ(0, Stage(1));
  EXPECT_TRUE(g_raised.empty());
  Put("x");
  ASSERT_EQ(0, Stage(0));
  ASSERT_EQ(3u, g_raised.size());
  EXPECT_EQ(65000u, g_raised[0].size());
  EXPECT_EQ(35000u, g_raised[1].size());
  EXPECT_EQ("x", g_raised[2]);
  EXPECT_EQ(0u, g->OutputChars);
}

// The lines are cut straight into the work area: a flush takes no block of its own, so it goes on
// when the pool has none to give.
TEST_F(OutputTest, AFlushTakesNoBlockOfItsOwn) {
  testsupport::LogCapture log;
  Context(72, OutputFlags::AddNewlinesCRLF);
  Put("<p>Hello World");
  plat::FailAlways(plat::FaultPoint::RecordAllocate);
  const RTStatus st = FlushXMLOutput(g, 1);
  plat::ClearFaults();
  ASSERT_EQ(0, st);
  EXPECT_EQ("<p>Hello| World|", Show(Kept()));
}

// A word far longer than the line (a long URL, an attribute value) makes a line as long as itself:
// the rendering neither splits it nor fails.
TEST_F(OutputTest, AWordLongerThanAThousandColumnsMakesItsOwnLine) {
  for (const uint32_t flags : {OutputFlags::AddNewlinesCRLF, OutputFlags::AddNewlinesNL}) {
    Context(30, flags);
    const std::string word(2200, 'y');
    Put("a " + word + " b\n<a href=\"" + word + "\">c</a>");
    ASSERT_EQ(0, FlushXMLOutput(g, 1)) << flags;
    // The line end a held flush closes the text with is kept only where it is a CR LF.
    const bool crlf = flags == OutputFlags::AddNewlinesCRLF;
    const std::string end = crlf ? "|" : "~";
    const std::string expected =
        "a" + end + " " + word + end + " b" + end + "<a" + end + " href=\"" + word + "\">c</a>" + (crlf ? "|" : "");
    EXPECT_TRUE(expected == Show(Kept())) << flags << ": " << Show(Kept()).substr(0, 80);
  }
}

struct CharLengthCase {
  uint16_t charset;
  std::string bytes;
  size_t length;
};
void PrintTo(const CharLengthCase& c, std::ostream* os) { *os << "charset " << c.charset << ", " << c.bytes.size() << " bytes"; }
class CharLengthTest : public ::testing::TestWithParam<CharLengthCase> {};
TEST_P(CharLengthTest, MeasuredInTheCharacterSet) {
  const CharLengthCase& c = GetParam();
  EXPECT_EQ(c.length, OutputCharLength(c.charset, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
}
INSTANTIATE_TEST_SUITE_P(Sets, CharLengthTest,
                         ::testing::Values(CharLengthCase{171, "\xE4\xB8\xAD", 3}, CharLengthCase{171, "a\xE4", 1},
                                           CharLengthCase{171, "\xE4\xB8", 2}, CharLengthCase{32, "\xFC\xDF", 1},
                                           CharLengthCase{28, "\x82\xA0", 2}, CharLengthCase{160, std::string("A\0", 2), 2},
                                           CharLengthCase{256, "\x14\x4E\x2D", 3}, CharLengthCase{256, "\x81", 1},
                                           CharLengthCase{9999, "\xE4\xB8", 1}, CharLengthCase{171, "", 0}));

}  // namespace
