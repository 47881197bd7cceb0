// Text runs as HTML: escaping, entities and numeric references of non-ASCII text, preserved blanks
// and tabs, font markup in both styles, joining of records, empty runs, automatic links and event
// pieces. Rich text runs through the record dispatcher, with the style sheet replaced by a seam that
// sets the body font, so that the expected text is the body markup alone.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gen_fixture.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/output.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/textrun.h"
#include "store/fonttable.h"
#include "store/pabdef.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "store/recordlist.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "store/signatures.h"

namespace {

using testsupport::FontId;
using testsupport::Records;

constexpr uint8_t kSans = 1;  // the body face
constexpr uint8_t kArial = 20;
constexpr uint8_t kBold = 0x01, kItalic = 0x02, kUnderline = 0x04, kStrike = 0x08, kSup = 0x10, kSub = 0x20;
constexpr uint8_t kRed = 2;

FontId Font(uint8_t face, uint8_t attributes, uint8_t color, uint8_t size) { return FontId{face, attributes, color, size}; }
const FontId kRedFont = Font(kSans, 0, kRed, 10);

RTStatus TestHead(XMLGen_Info* ctx, XMLScratch_Info* /*scratch*/) {
  const uint8_t body[4] = {kSans, 0, 0, 10};
  std::memcpy(ctx->BaseFont, body, sizeof body);
  return 0;
}

// A colour record with the RGB value.
Records& AddColor(Records& r, uint8_t red, uint8_t green, uint8_t blue, uint8_t highlight = 0) {
  return r.Record(0xD2, {0, highlight, red, green, blue, 0});
}

// A bidirectional text record.
Records& AddBidi(Records& r, std::string_view text, FontId font) {
  std::vector<uint8_t> payload = {font.Face, font.Attributes, font.Color, font.Size};
  payload.insert(payload.end(), text.begin(), text.end());
  return r.Word(0xFFE4, payload);
}

std::string gEvents;
std::vector<size_t> gEventPieces;
RTStatus CaptureEvent(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  gEvents.append(text, length);
  gEventPieces.push_back(length);
  return 0;
}

plat::Status FailingTranslate(uint16_t /*from*/, uint16_t /*to*/, const char* /*src*/, size_t /*len*/, char* dst,
                              size_t /*cap*/, size_t* outLen) {
  // What a failing service leaves behind must never reach the output.
  dst[0] = 'Z';
  *outLen = 0;
  return plat::kErrTranslate;
}
plat::Status TwoByteTranslate(uint16_t /*from*/, uint16_t /*to*/, const char* /*src*/, size_t /*len*/, char* dst,
                              size_t /*cap*/, size_t* outLen) {
  dst[0] = 'A';
  dst[1] = 'B';
  *outLen = 2;
  return plat::kOK;
}

class TextRunTest : public gentest::GenerationFixture {
 protected:
  void SetUp() override {
    GenerationFixture::SetUp();
    db_ = std::make_unique<testsupport::NotesDb>();
    XMLWriterSet writers = DefaultXMLWriters();
    writers.StyleSheetAndHead = TestHead;
    SetXMLWriters(&writers);
    AddFaces();
    gEvents.clear();
    gEventPieces.clear();
  }
  void TearDown() override {
    SetXMLWriters(nullptr);
    SetActOnTextRaiser(nullptr);
    SetTextRunTranslator(nullptr);
    ReleaseContext();
    FreeList();
    db_.reset();
    GenerationFixture::TearDown();
  }
  void FreeList() {
    if (list_ != nullptr) {
      FreeCDRecordList(session.get(), list_);
      delete list_;
      list_ = nullptr;
    }
    if (note_ != 0) plat::NoteClose(note_);
    note_ = 0;
  }

  void AddFaces() {
    std::vector<uint8_t> record(6 + kFaceSize, 0);
    plat::PutU16(record.data(), kSigFontTable);
    plat::PutU16(record.data() + 2, static_cast<uint16_t>(record.size()));
    plat::PutU16(record.data() + 4, 1);
    record[6] = kArial;
    std::memcpy(record.data() + 8, "Arial", 5);
    ASSERT_EQ(0, RecordFontFaces(item, record.data(), record.size()));
  }

  XMLGen_Info* Prepare(const Records& r, const char* options = nullptr, const char* mode = "HTML") {
    FreeList();
    list_ = LoadBody(db_.get(), r, &note_);
    XMLGen_Info* g = SetupMode(options, mode);
    EXPECT_EQ(0, status);
    WalkOver(g, list_);
    TestHead(g, nullptr);
    IndexDefinitions(g, list_);
    return g;
  }
  std::string Render(const Records& r, const char* options = nullptr, const char* mode = "HTML") {
    XMLGen_Info* g = Prepare(r, options, mode);
    renderStatus = PrXMLStr(g, 0, 0, 0);
    return Output();
  }
  // One text record's text, rendered.
  std::string RenderText(std::string_view text, const char* options = nullptr, const char* mode = "HTML",
                         FontId font = {}) {
    Records r;
    r.Text(text, font);
    return Render(r, options, mode);
  }
  std::string Output() const { return std::string(ctx->OutputBuffer, ctx->OutputCursor); }
  CDRecordNode* Node(size_t n) const {
    CDRecordNode* node = list_->FirstNode;
    while (n-- > 0 && node != nullptr) node = node->Next;
    return node;
  }

  RTStatus renderStatus = 0;
  std::unique_ptr<testsupport::NotesDb> db_;
  plat::NoteHandle note_ = 0;
  CDRecordList_Info* list_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Characters

struct CharCase {
  const char* name;
  std::string text;
  const char* options;
  const char* mode;
  std::string html;
};

std::ostream& operator<<(std::ostream& os, const CharCase& c) { return os << c.name; }

class CharCases : public TextRunTest, public ::testing::WithParamInterface<CharCase> {};

TEST_P(CharCases, WritesTheCharacters) {
  const CharCase& c = GetParam();
  EXPECT_EQ(c.html, RenderText(c.text, c.options, c.mode));
  EXPECT_EQ(0, renderStatus);
  EXPECT_EQ(nullptr, ctx->OpenTags);
}

INSTANTIATE_TEST_SUITE_P(
    Escaping, CharCases,
    ::testing::Values(
        CharCase{"MarkupCharacters", "a<b & \"c\" >d", nullptr, "HTML", "a&lt;b &amp; &quot;c&quot; &gt;d"},
        CharCase{"LineBreakHTML", std::string("one\0two", 7), nullptr, "HTML", "one<br>two"},
        CharCase{"LineBreakXHTML", std::string("one\0two", 7), nullptr, "XHTML", "one<br />two"},
        CharCase{"OtherBytesAsTheyAre", "a\rb~{}", nullptr, "HTML", "a\rb~{}"},
        CharCase{"BlanksPlain", "a  b ", nullptr, "HTML", "a  b "},
        CharCase{"PreservedDoubleBlank", "a  b", "PreserveSpaces=Yes", "HTML", "a&nbsp;&nbsp;b"},
        CharCase{"PreservedSingleBlank", "a b", "PreserveSpaces=Yes", "HTML", "a b"},
        CharCase{"PreservedTrailingBlank", "a b ", "PreserveSpaces=Yes", "HTML", "a b&nbsp;"},
        CharCase{"PreservedThreeBlanks", "a   b c", "PreserveSpaces=Yes", "HTML", "a&nbsp;&nbsp;&nbsp;b c"},
        CharCase{"TabAsBlank", "a\tb", nullptr, "HTML", "a b"},
        CharCase{"TabNotPreserved", "a\tb", "PreserveTabs=No", "HTML", "a b"},
        CharCase{"TabPreserved", "a\tb", "PreserveTabs=Yes", "HTML", "a&nbsp;&nbsp;&nbsp;b"},
        CharCase{"TabFiveBlanks", "a\tb", "PreserveTabs=5", "HTML", "a&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;b"},
        // Code page 850 bytes (group 1) and characters of the other groups.
        CharCase{"EntityOfCodePage850", "caf\x82", nullptr, "HTML", "caf&eacute;"},
        CharCase{"EntityOfGroupTwo", "\x02\xD6", nullptr, "HTML", "&alpha;"},
        CharCase{"EuroEntity", "\x14\x20\xAC", nullptr, "HTML", "&euro;"},
        CharCase{"TradeEntity", "\x01\x76", nullptr, "HTML", "&trade;"},
        CharCase{"NoBreakSpaceByNumber", "a\xFF" "b", nullptr, "HTML", "a&#160;b"},
        CharCase{"NoEntityLatinNumber", std::string("\x14\x00\xA0", 3), nullptr, "HTML", "&#160;"},
        CharCase{"UnicodeGroupEntity", std::string("\x14\x00\xAD", 3), nullptr, "HTML", "&shy;"},
        CharCase{"NoEntityUnicodeNumber", "\x14\x4E\x2D\x14\x65\x87", nullptr, "HTML", "&#20013;&#25991;"},
        CharCase{"BoxDrawingUnicodeNumber", "\xB0", nullptr, "HTML", "&#9617;"},
        CharCase{"XMLEntitiesLatin", "caf\x82", "UseXMLEntities=Yes", "HTML", "caf&#233;"},
        CharCase{"XMLEntitiesEuro", "\x14\x20\xAC", "UseXMLEntities=Yes", "XHTML", "&#8364;"},
        CharCase{"XMLEntitiesTrade", "\x01\x76", "UseXMLEntities=Yes", "XHTML", "&#8482;"},
        CharCase{"CharacterCutShort", "a\x14\x20", nullptr, "HTML", "a&#65533;"},
        // Controls are no text HTML or XML may hold; the reader sees that something stood there.
        CharCase{"ControlCharacters", "a\x07" "b\x1B" "c\x7F" "d", nullptr, "XHTML", "a&#65533;b&#65533;c&#65533;d"},
        CharCase{"DanglingGroupByte", "a\x14", nullptr, "HTML", "a&#65533;"},
        CharCase{"C1ControlInUnicodeGroup", std::string("x\x14\x00\x85", 4), nullptr, "HTML", "x&#65533;"},
        // The group forms a sender's "&#1;", "&#11;" or "&#133;" is stored in, or AppendText's text holds,
        // and noncharacters: U+FFFD, as a browser shows them (they were written as "&#1;", ...).
        CharCase{"C0ControlsInGroupForm", "a\x0F!b\x0F+c", nullptr, "HTML", "a&#65533;b&#65533;c"},
        CharCase{"C0ControlsInGroupFormXHTML", "a\x0F!b\x0F+c", nullptr, "XHTML", "a&#65533;b&#65533;c"},
        CharCase{"C1ControlInGroupForm", "x\x0F\x85y", "UseXMLEntities=Yes", "XHTML", "x&#65533;y"},
        CharCase{"Noncharacters", "\x14\xFF\xFE\x14\xFF\xFF\x14\xFD\xD0", nullptr, "XHTML", "&#65533;&#65533;&#65533;"},
        CharCase{"LineEndsStay", "a\r\nb", nullptr, "XHTML", "a\r\nb"},
        // Two Unicode-group characters that form a surrogate pair are one character.
        CharCase{"SurrogatePair", std::string("\x14\xD8\x3D\x14\xDE\x00", 6), nullptr, "HTML", "&#128512;"},
        CharCase{"SurrogatePairXML", std::string("a\x14\xD8\x3D\x14\xDE\x00" "b", 8), "UseXMLEntities=Yes", "XHTML", "a&#128512;b"},
        // The converter writes a unit whose low byte is zero as F6 and its high byte: the low
        // surrogates of U+1F600, U+10000, U+20000 and U+10FC00, and U+4E00.
        CharCase{"SurrogatePairsZeroLowByte",
                 "\x14\xD8\x3D\x14\xF6\xDE \x14\xF6\xD8\x14\xF6\xDC \x14\xD8\x40\x14\xF6\xDC \x14\xDB\xFF\x14\xF6\xDC", nullptr,
                 "HTML", "&#128512; &#65536; &#131072; &#1113088;"},
        CharCase{"ZeroLowByteCharacter", "\x14\xF6\x4E", nullptr, "HTML", "&#19968;"},
        CharCase{"LoneHighSurrogate", "\x14\xD8\x3Dx", nullptr, "HTML", "&#65533;x"},
        CharCase{"HighSurrogateAtTheEnd", "x\x14\xD8\x3D", nullptr, "HTML", "x&#65533;"},
        CharCase{"LoneLowSurrogate", std::string("\x14\xDE\x00y", 4), nullptr, "HTML", "&#65533;y"},
        CharCase{"TwoHighSurrogates", std::string("\x14\xD8\x3D\x14\xD8\x3D\x14\xDE\x00", 9), nullptr, "HTML", "&#65533;&#128512;"}),
    [](const ::testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

TEST_F(TextRunTest, TheTypewriterFaceKeepsEveryBlank) {
  EXPECT_EQ("<span style=\"font-family: monospace; \">a&nbsp;b</span>",
            RenderText("a b", "PreserveSpaces=Yes", "HTML", Font(kTypewriterFace, 0, 0, 10)));
  EXPECT_EQ("<span style=\"font-family: monospace; \">a b</span>",
            RenderText("a b", nullptr, "HTML", Font(kTypewriterFace, 0, 0, 10)));
}

// Fixed-pitch text (what a pre held) shows every blank a browser would fold away: one of several, or
// one that begins a line; a lone blank between words stays a blank, and other faces are as before.
TEST_F(TextRunTest, FixedPitchBlanksShowAsTheyStand) {
  struct Case {
    std::string text;
    uint8_t face;
    const char* mode;
    const char* html;
  };
  const Case cases[] = {
      {"x     y", kTypewriterFace, "HTML", "x&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;y"},
      {std::string("a\0    b", 7), kTypewriterFace, "HTML", "a<br>&nbsp;&nbsp;&nbsp;&nbsp;b"},
      {std::string("a\0 b c", 6), kTypewriterFace, "XHTML", "a<br />&nbsp;b c"},
      {" a", kTypewriterFace, "HTML", "&nbsp;a"},
      {"a b", kTypewriterFace, "HTML", "a b"},
      {"x     y", 1, "HTML", "x     y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string html = RenderText(c.text, nullptr, c.mode, Font(c.face, 0, 0, 10));
    const size_t open = html.find('>');
    const std::string inner =
        c.face == kTypewriterFace && open != std::string::npos ? html.substr(open + 1, html.size() - open - 8) : html;
    EXPECT_EQ(c.html, inner);
  }
}

// A translation that fails outright writes a replacement reference, never what the service left.
TEST_F(TextRunTest, AFailedTranslationWritesAReplacementReference) {
  struct Case {
    const char* name;
    std::string text;
    const char* options;
    TextRunTranslator translator;
    const char* html;
  };
  const Case cases[] = {
      {"Failed", "x\x14\x4E\x2Dy", nullptr, FailingTranslate, "x&#65533;y"},
      {"FailedHighByte", "\xB0", "UseXMLEntities=Yes", FailingTranslate, "&#65533;"},
      {"FailedEuro", "\x14\x20\xAC", "UseXMLEntities=Yes", FailingTranslate, "&euro;"},
      {"FailedTrade", "\x01\x76", "UseXMLEntities=Yes", FailingTranslate, "&trade;"},
      {"FailedTradePlain", "\x01\x76", "UseXMLEntities=Yes ExtendedSpecialCharacters=No", FailingTranslate,
       "&#65533;"},
      {"EntityNeedsNoTranslation", "\x82", nullptr, FailingTranslate, "&eacute;"},
      {"TwoBytesGiveTheFirst", "\x14\x4E\x2D", nullptr, TwoByteTranslate, "&#65;"},
  };
  for (const Case& c : cases) {
    SetTextRunTranslator(c.translator);
    EXPECT_EQ(c.html, RenderText(c.text, c.options)) << c.name;
  }
  SetTextRunTranslator(nullptr);
  EXPECT_EQ("&#20013;", RenderText("\x14\x4E\x2D"));
}

// ---------------------------------------------------------------------------------------------
// Font markup

struct FontCase {
  const char* name;
  const char* options;
  const char* mode;
  FontId font;
  std::string html;
  std::string rest = "y";  // what the plain run after it writes
};

std::ostream& operator<<(std::ostream& os, const FontCase& c) { return os << c.name; }

class FontCases : public TextRunTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(FontCases, WrapsTheRunInItsMarkupAndClosesIt) {
  const FontCase& c = GetParam();
  Records r;
  r.Text("x", c.font).Text("y");
  EXPECT_EQ(c.html + c.rest, Render(r, c.options, c.mode));
  EXPECT_EQ(nullptr, ctx->OpenTags);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, FontCases,
    ::testing::Values(
        FontCase{"SpanFace", nullptr, "HTML", Font(kArial, 0, 0, 10), "<span style=\"font-family: 'Arial'; \">x</span>"},
        FontCase{"SpanSizeAndColour", nullptr, "HTML", Font(kSans, 0, kRed, 14),
                 "<span style=\"font-size: 14pt; color: #ff0000; \">x</span>"},
        FontCase{"SpanBold", nullptr, "HTML", Font(kSans, kBold, 0, 10), "<b>x</b>"},
        FontCase{"SpanItalic", nullptr, "XHTML", Font(kSans, kItalic, 0, 10), "<i>x</i>"},
        FontCase{"SpanUnderline", nullptr, "HTML", Font(kSans, kUnderline, 0, 10),
                 "<span style=\"text-decoration: underline; \">x</span>"},
        FontCase{"SpanStrike", nullptr, "HTML", Font(kSans, kStrike, 0, 10),
                 "<span style=\"text-decoration: line-through; \">x</span>"},
        FontCase{"SpanSuperscript", nullptr, "HTML", Font(kSans, kSup, 0, 10), "<sup>x</sup>"},
        FontCase{"SpanSubscript", nullptr, "HTML", Font(kSans, kSub, 0, 10), "<sub>x</sub>"},
        FontCase{"SpanEverything", nullptr, "XHTML", Font(kArial, kBold | kItalic | kStrike, kRed, 18),
                 "<span style=\"font-size: 18pt; color: #ff0000; text-decoration: line-through; font-family: 'Arial'; \">"
                 "<b><i>x</i></b></span>"},
        FontCase{"FontFace", "StandardFontTags=Yes", "HTML", Font(kArial, 0, 0, 10), "<font face='Arial'>x</font>"},
        FontCase{"FontSizeAndColour", "StandardFontTags=Yes", "HTML", Font(kSans, 0, kRed, 14),
                 "<font color='Red' size='4'>x</font>"},
        FontCase{"FontEmphasis", "StandardFontTags=Yes", "XHTML", Font(kSans, kBold | kItalic | kUnderline | kStrike, 0, 10),
                 "<b><i><u><s>x</s></u></i></b>"},
        FontCase{"FontScripts", "HybridFontTags=Yes", "HTML", Font(kSans, kSup | kSub, 0, 10), "<sup><sub>x</sub></sup>"},
        // The accessible preset's emphasis is closed at the end of the run like the plain one.
        FontCase{"WAIEmphasisClosed", "WAICompliant=Yes", "XHTML", Font(kSans, kBold | kItalic, 0, 10),
                 "<strong><em>x</em></strong>"},
        FontCase{"WAIFontMarkupClosed", "WAICompliant=Yes StandardFontTags=Yes", "HTML",
                 Font(kArial, kBold | kItalic, 0, 10), "<font face='Arial'><strong><em>x</em></strong></font>"},
        FontCase{"WAIPreset", "iVornastel=Yes", "XHTML", Font(kSans, kBold, 0, 12),
                 "<span style=\"font-size: 12pt; font-family: sans-serif; \"><strong>x</strong></span>",
                 "<span style=\"font-size: 10pt; font-family: sans-serif; \">y</span>"}),
    [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

TEST_F(TextRunTest, TheAccessiblePresetLeavesNothingOpen) {
  Records r;
  r.Text("bold ", Font(kSans, kBold, 0, 10)).Text("both ", Font(kSans, kBold | kItalic, 0, 10)).Text("plain");
  EXPECT_EQ("<strong>bold </strong><strong><em>both </em></strong>plain", Render(r, "WAICompliant=Yes", "XHTML"));
  EXPECT_EQ(nullptr, ctx->OpenTags);
}

TEST_F(TextRunTest, AColourRecordGivesTheRunItsColour) {
  Records r;
  r.Text("a");
  AddColor(r, 1, 2, 3).Text("b");
  EXPECT_EQ("<span style=\"color: rgb(1,2,3); \">a</span>b", Render(r));

  // Inside a BEGIN group the last colour among the text records after the run counts.
  Records group;
  group.Begin(0xFF85).Text("c");
  AddColor(group, 1, 2, 3);
  AddColor(group, 4, 5, 6, 0x80).End(0xFF85);
  EXPECT_EQ("<span style=\"background: #ffffc2;color: rgb(4,5,6); \">c</span>", Render(group));
}

// An HTML-attributes record inside a run's BEGIN group, behind its text and colour records, keeps what
// the run's font cannot say: a size given (written even where it is the body's, as the run's own
// size) and an abbreviation's dotted underline. Outside a group, or before the text, it says nothing.
Records& AddLook(Records& r, std::string_view style) {
  std::vector<uint8_t> payload(22, 0);
  plat::PutU16(payload.data() + 4, static_cast<uint16_t>(style.size()));
  payload.insert(payload.end(), style.begin(), style.end());
  if (payload.size() % 2 != 0) payload.push_back(0);
  return r.Word(0xFF7A, payload);
}

TEST_F(TextRunTest, AKeptLookBesideTheRunShowsItsSizeAndDottedLine) {
  struct Case {
    const char* name;
    Records records;
    const char* options;
    std::string html;
  };
  const FontId underlined = Font(kSans, kUnderline, 0, 10);
  std::vector<Case> cases;
  {
    Records r;
    r.Begin(0xFF85).Text("ten");
    AddLook(r, "font-size: 10pt").End(0xFF85).Text(" plain");
    cases.push_back({"size given", r, nullptr, "<span style=\"font-size: 10pt; \">ten</span> plain"});
  }
  {
    Records r;
    r.Begin(0xFF85).Text("big", Font(kSans, 0, 0, 14));
    AddLook(r, "font-size: 10pt").End(0xFF85);
    cases.push_back({"the run's own size", r, nullptr, "<span style=\"font-size: 14pt; \">big</span>"});
  }
  {
    Records r;
    r.Begin(0xFF85).Text("red");
    AddColor(r, 255, 0, 0);
    AddLook(r, "font-size: 10pt").End(0xFF85);
    cases.push_back({"behind a colour", r, nullptr, "<span style=\"font-size: 10pt; color: rgb(255,0,0); \">red</span>"});
  }
  {
    Records r;
    r.Begin(0xFF85).Text("WHO", underlined);
    AddLook(r, "text-decoration: underline dotted").End(0xFF85);
    cases.push_back({"dotted", r, nullptr, "<span style=\"text-decoration: underline dotted; \">WHO</span>"});
  }
  {
    Records r;
    r.Begin(0xFF85).Text("WHO", underlined);
    AddLook(r, "text-decoration: underline dotted").End(0xFF85);
    cases.push_back({"dotted in font tags", r, "StandardFontTags=Yes",
                     "<u style=\"text-decoration: underline dotted\">WHO</u>"});
  }
  {
    Records r;
    r.Text("loose");
    AddLook(r, "font-size: 10pt").Text(" x");
    cases.push_back({"outside a group", r, nullptr, "loose x"});
  }
  {
    Records r;
    r.Begin(0xFF85);
    AddLook(r, "font-size: 10pt").Text("after").End(0xFF85);
    cases.push_back({"before the text", r, nullptr, "after"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.html, Render(c.records, c.options));
    EXPECT_EQ(nullptr, ctx->OpenTags);
  }
}

// The letter spacing a kept look says is the run's span's; a run after it without one is not spaced
// (its span is not taken on), and a value that is no such length reaches the page not at all.
TEST_F(TextRunTest, AKeptLetterSpacingSpacesTheRunAlone) {
  struct Case {
    const char* look;
    const char* html;
  };
  const Case cases[] = {
      {"letter-spacing: 4px", "<span style=\"letter-spacing: 4px; \">wide</span> plain"},
      {"letter-spacing: -0.5px", "<span style=\"letter-spacing: -0.5px; \">wide</span> plain"},
      {"font-size: 10pt; letter-spacing: 1.6px", "<span style=\"font-size: 10pt; letter-spacing: 1.6px; \">wide</span> plain"},
      {"letter-spacing: 101px", "wide plain"},
      {"letter-spacing: 4em", "wide plain"},
      {"letter-spacing: 4px;color:red", "<span style=\"letter-spacing: 4px; \">wide</span> plain"},
      {"letter-spacing: 1.25px", "wide plain"},
      {"letter-spacing: --1px", "wide plain"},
      {"letter-spacing: px", "wide plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look);
    Records r;
    r.Begin(0xFF85).Text("wide");
    AddLook(r, c.look).End(0xFF85).Text(" plain");
    EXPECT_EQ(c.html, Render(r));
    EXPECT_EQ(nullptr, ctx->OpenTags);
  }
}

TEST_F(TextRunTest, RecordsOfTheSameFontFormOneRun) {
  Records r;
  r.Text("a", kRedFont).Text("", kRedFont).Text("b", kRedFont).Text("c");
  EXPECT_EQ("<span style=\"color: #ff0000; \">ab</span>c", Render(r));
  EXPECT_EQ(Node(4), nullptr);

  // A bidirectional record does not join a plain one of the same font.
  Records bidi;
  bidi.Text("a", kRedFont);
  AddBidi(bidi, "b", kRedFont);
  EXPECT_EQ("<span style=\"color: #ff0000; \">a</span><span style=\"color: #ff0000; direction: rtl;\">b</span>",
            Render(bidi));

  // Joining stops at the end of the range.
  Records range;
  range.Text("a", kRedFont).Text("b", kRedFont);
  Prepare(range);
  ctx->RangeEndRecord = Node(0);
  ASSERT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("<span style=\"color: #ff0000; \">a</span>", Output());
}

TEST_F(TextRunTest, TheContentOfATextGroupEndsAtItsEndRecord) {
  Records r;
  r.Begin(0xFF85).Text("a").Text("skipped", Font(kSans, kBold, 0, 10)).End(0xFF85).Text("c");
  EXPECT_EQ("ac", Render(r));
}

// One paragraph of many font changes, as a received message's alternating emphasis or sizes give it:
// the long paragraph is written as its pairs of runs are alone, and finding what stands before each
// run (the group that decides its colour) visits each record once, not every run before it.
TEST_F(TextRunTest, AParagraphOfManyFontChangesIsWalkedOnce) {
  struct Case {
    const char* name;
    FontId first, second;
    std::string pair;
  };
  const Case cases[] = {
      {"bold and italic", Font(kSans, kBold, 0, 10), Font(kSans, kItalic, 0, 10), "<b>s</b><i>t</i>"},
      {"sizes", Font(kSans, 0, 0, 14), Font(kSans, 0, 0, 12),
       "<span style=\"font-size: 14pt; \">s</span><span style=\"font-size: 12pt; \">t</span>"},
      {"face and underline", Font(kArial, 0, 0, 10), Font(kSans, kUnderline, 0, 10),
       "<span style=\"font-family: 'Arial'; \">s</span><span style=\"text-decoration: underline; \">t</span>"},
      {"strike and superscript", Font(kSans, kStrike, 0, 10), Font(kSans, kSup, 0, 10),
       "<span style=\"text-decoration: line-through; \">s</span><sup>t</sup>"},
      {"colour and subscript", kRedFont, Font(kSans, kSub, 0, 10), "<span style=\"color: #ff0000; \">s</span><sub>t</sub>"},
  };
  constexpr int kPairs = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.pair, Render(Records().Text("s", c.first).Text("t", c.second)));
    Records r;
    std::string expected;
    for (int i = 0; i < kPairs; ++i) {
      r.Text("s", c.first).Text("t", c.second);
      expected += c.pair;
    }
    EXPECT_EQ(expected, Render(r));
    EXPECT_EQ(0, renderStatus);
    EXPECT_LE(ctx->RecordsWalked, r.Count());
  }
}

// ---------------------------------------------------------------------------------------------
// Empty runs

TEST_F(TextRunTest, AnEmptyRunAloneInItsParagraphIsALineBreakInItsMarkup) {
  struct Case {
    const char* name;
    const char* options;
    const char* mode;
    const char* html;
  };
  const Case cases[] = {
      {"HTML", "SuppressDivInfo=Yes", "HTML", "<div><span style=\"color: #ff0000; \"><br></span></div><div>next</div>"},
      {"XHTML", "SuppressDivInfo=Yes", "XHTML",
       "<div><span style=\"color: #ff0000; \"><br /></span></div><div>next</div>"},
      {"StandardFontTags", "StandardFontTags=Yes", "HTML", "<br>next"},
  };
  for (const Case& c : cases) {
    Records r;
    r.PabDef(1).PabRef(1).Text("", kRedFont).Par().PabRef(1).Text("next");
    EXPECT_EQ(c.html, Render(r, c.options, c.mode)) << c.name;
  }
}

// A paragraph of anchors, each with the empty run an import writes behind it: the long paragraph is
// written as one anchor is alone, and deciding whether each empty run stands alone visits each record
// a bounded number of times, not every record up to the paragraph's end.
TEST_F(TextRunTest, EmptyRunsOfALongParagraphAreDecidedInOneWalk) {
  constexpr int kAnchors = 600;
  auto paragraph = [](int anchors) {
    Records r;
    r.PabDef(1).PabRef(1);
    for (int i = 0; i < anchors; ++i) r.Anchor("a" + std::to_string(i)).Text("", kRedFont);
    return r;
  };
  const std::string one = Render(paragraph(1), "SuppressDivInfo=Yes");
  const std::string first = "<a name=\"a0\"></a>";
  const size_t at = one.find(first);
  ASSERT_NE(std::string::npos, at) << one;
  std::string expected = one.substr(0, at);
  const std::string behind = one.substr(at + first.size());
  const size_t end = behind.find("</div>");
  ASSERT_NE(std::string::npos, end) << one;
  for (int i = 0; i < kAnchors; ++i) expected += "<a name=\"a" + std::to_string(i) + "\"></a>" + behind.substr(0, end);
  expected += behind.substr(end);
  const Records r = paragraph(kAnchors);
  EXPECT_EQ(expected, Render(r, "SuppressDivInfo=Yes"));
  EXPECT_EQ(0, renderStatus);
  EXPECT_LE(ctx->RecordsWalked, 4 * r.Count());
}

TEST_F(TextRunTest, AnEmptyRunBesideTextWritesNothing) {
  Records r;
  r.PabDef(1).PabRef(1).Text("", kRedFont).Text("text").Text("", Font(kSans, kBold, 0, 10));
  EXPECT_EQ("<div>text</div>", Render(r, "SuppressDivInfo=Yes"));

  // Without the line-break flag an empty run alone writes its markup only.
  Records alone;
  alone.PabDef(1).PabRef(1).Par().Text("", kRedFont);
  Prepare(alone, "SuppressDivInfo=Yes");
  ctx->CurrentRecord = Node(3);
  ASSERT_EQ(0, ProcessXMLText(ctx.get(), 0, 0));
  EXPECT_EQ("<span style=\"color: #ff0000; \"></span>", Output());
  EXPECT_EQ(nullptr, ctx->CurrentRecord);
}

// ---------------------------------------------------------------------------------------------
// Automatic links

struct LinkCase {
  const char* name;
  std::string text;
  const char* options;
  std::string html;
};

std::ostream& operator<<(std::ostream& os, const LinkCase& c) { return os << c.name; }

class LinkCases : public TextRunTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkCases, MakesLinksOfURLs) {
  const LinkCase& c = GetParam();
  EXPECT_EQ(c.html, RenderText(c.text, c.options, "XHTML"));
  EXPECT_EQ(nullptr, ctx->AutoLinkStart);
}

INSTANTIATE_TEST_SUITE_P(
    URLs, LinkCases,
    ::testing::Values(
        LinkCase{"Http", "see (http://x.org/a?b=1) now", "MakeURLHotspots=Yes",
                 "see (<a href=\"http://x.org/a?b=1\">http://x.org/a?b=1</a>) now"},
        LinkCase{"HttpsUpperCase", "HTTPS://Host.example/p", "MakeURLHotspots=Yes",
                 "<a href=\"HTTPS://Host.example/p\">HTTPS://Host.example/p</a>"},
        LinkCase{"AmpersandKept", "http://x.org/?a=1&b=2 end", "MakeURLHotspots=Yes",
                 "<a href=\"http://x.org/?a=1&amp;b=2\">http://x.org/?a=1&amp;b=2</a> end"},
        LinkCase{"EndsAtQuote", "\"http://abc.de\"", "MakeURLHotspots=Yes",
                 "&quot;<a href=\"http://abc.de\">http://abc.de</a>&quot;"},
        LinkCase{"ExtraParameters", "http://x.org/a b", "MakeURLHotspots=Yes ExtraURLHotspotParams='target=\"_blank\"'",
                 "<a target=\"_blank\" href=\"http://x.org/a\">http://x.org/a</a> b"},
        LinkCase{"MailtoWithoutExtras", "mailto:a@b.cd", "MakeURLHotspots=Yes ExtraURLHotspotParams='class=\"x\"'",
                 "<a href=\"mailto:a@b.cd\">mailto:a@b.cd</a>"},
        LinkCase{"Skype", "call skype:someone.x", "MakeURLHotspots=Yes",
                 "call <a href=\"skype:someone.x\">skype:someone.x</a>"},
        LinkCase{"TooShort", "http://ab", "MakeURLHotspots=Yes", "http://ab"},
        LinkCase{"JustLongEnough", "http://abc", "MakeURLHotspots=Yes", "<a href=\"http://abc\">http://abc</a>"},
        LinkCase{"MailtoTooShort", "mailto:a@b", "MakeURLHotspots=Yes", "mailto:a@b"},
        LinkCase{"NonASCIIStaysInTheLink", "http://x.org/caf\x82 x", "MakeURLHotspots=Yes",
                 "<a href=\"http://x.org/caf&eacute;\">http://x.org/caf&eacute;</a> x"},
        LinkCase{"LineBreakEndsIt", std::string("http://x.org\0y", 14), "MakeURLHotspots=Yes",
                 "<a href=\"http://x.org\">http://x.org</a><br />y"},
        LinkCase{"OptionOff", "http://x.org/a", nullptr, "http://x.org/a"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(TextRunTest, ALinkNeverSpansTwoRuns) {
  Records r;
  r.Text("http://x.org/a").Text("b", kRedFont);
  EXPECT_EQ("<a href=\"http://x.org/a\">http://x.org/a</a><span style=\"color: #ff0000; \">b</span>",
            Render(r, "MakeURLHotspots=Yes"));
}

// ---------------------------------------------------------------------------------------------
// Markup repeated right behind the same markup, and what the run leaves behind

TEST_F(TextRunTest, MarkupRepeatedRightBehindItselfIsTakenBack) {
  Records r;
  r.Text("x", kRedFont);
  Prepare(r, "StandardFontTags=Yes");
  ASSERT_EQ(0, AppendOutputText(ctx.get(), "<font color='Red'>"));
  ASSERT_EQ(0, PushCloseTag(ctx.get(), kMainTagStack, "</font>"));
  ASSERT_EQ(0, ProcessXMLText(ctx.get(), 0, 0));
  EXPECT_EQ("<font color='Red'>x</font>", Output());
  EXPECT_EQ(nullptr, ctx->OpenTags);
}

TEST_F(TextRunTest, ARunClosesAnOpenSpanButNotOtherTags) {
  Records r;
  r.Text("x");
  Prepare(r);
  std::memcpy(ctx->LastFont, ctx->BaseFont, sizeof ctx->LastFont);
  ASSERT_EQ(0, PushCloseTag(ctx.get(), kMainTagStack, "</div>"));
  ASSERT_EQ(0, PushCloseTag(ctx.get(), kMainTagStack, "</span>"));
  ASSERT_EQ(0, ProcessXMLText(ctx.get(), 0, 0));
  EXPECT_EQ("x</span>", Output());
  ASSERT_NE(nullptr, ctx->OpenTags);
  EXPECT_STREQ("</div>", ctx->OpenTags->closingTag);
  EXPECT_EQ(nullptr, ctx->OpenTags->next);
}

TEST_F(TextRunTest, TextClearsTheEmptyCellFlag) {
  Records r;
  r.Text("").Text("x");
  Prepare(r);
  ctx->TableDepth = 2;
  ctx->CellEmpty[2] = 1;
  ASSERT_EQ(0, ProcessXMLText(ctx.get(), 0, 0));
  EXPECT_EQ(1u, ctx->CellEmpty[2]);
  EXPECT_EQ(Node(1), ctx->CurrentRecord);
  ASSERT_EQ(0, ProcessXMLText(ctx.get(), 0, 0));
  EXPECT_EQ(0u, ctx->CellEmpty[2]);
}

TEST_F(TextRunTest, WriterFindsTheRunPastOtherRecords) {
  Records r;
  r.PabDef(1).Record(0xA6, {1, 0}).Text("found").Text("next", Font(kSans, kBold, 0, 10));
  Prepare(r);
  ASSERT_EQ(0, ProcessXMLText(ctx.get(), 0, 0));
  EXPECT_EQ("found", Output());
  EXPECT_EQ(Node(3), ctx->CurrentRecord);
}

TEST_F(TextRunTest, AFullBufferStopsTheRunWith263) {
  Records r;
  r.Text(std::string(400, 'a'));
  Prepare(r);
  ctx->OutputSize = 100;
  ctx->EventChunkSize = 0;
  EXPECT_EQ(kRTNoMemory, ProcessXMLText(ctx.get(), 0, 0));
  EXPECT_EQ(1u, ctx->OutputOverflow);
  EXPECT_LT(Output().size(), 100u);
}

// ---------------------------------------------------------------------------------------------
// Event pieces

TEST_F(TextRunTest, ALongRunReachesTheEventInPieces) {
  SetActOnTextRaiser(CaptureEvent);
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  Records r;
  r.Text(std::string(150, 'a') + " " + words);
  const std::string html = Render(r, "OutputToEvent=100");
  EXPECT_EQ(0, renderStatus);
  // The last piece stays in the buffer as the generation's result.
  EXPECT_EQ(std::string(150, 'a') + " " + words, gEvents + html);
  ASSERT_EQ(3u, gEventPieces.size());
  // Inside a word the piece goes when the output is past the size plus 40, after a blank when it
  // is past the size less 7: 9 letters and a blank, then 17 words.
  EXPECT_EQ(141u, gEventPieces[0]);
  EXPECT_EQ(95u, gEventPieces[1]);
  EXPECT_EQ(95u, gEventPieces[2]);
  EXPECT_EQ("word word word word ", html);
}

// Plain text goes out in spans, not byte by byte, and the pieces must still end where the rule puts
// them: after the character that takes the output past the size plus 40 inside a word, or past the
// size less 7 at a blank or tab. The expected pieces are worked out here character by character, from
// each character's text as it is written alone, at chunk sizes that put the cut at every kind of
// place: inside a word, at a blank, after an escape, after a reference.
TEST_F(TextRunTest, SpansCutThePiecesWhereTheRuleSays) {
  SetActOnTextRaiser(CaptureEvent);
  const std::vector<std::string> kinds = {"word", " ", "&", "<b>", "\"q\"", "\t", "caf\x82", "\x14\x20\xAC",
                                          "hhm", "Sms", "0123456789", "  ", "abcdefghijklmnopqrstuvwxyz0123456789"};
  std::vector<std::string> characters;
  for (int i = 0; i < 240; ++i) {
    const std::string& kind = kinds[(i * 7) % kinds.size()];
    // Each LMBCS character of the kind on its own: a group byte keeps its two trailing bytes.
    for (size_t at = 0; at < kind.size();) {
      const size_t n = kind[at] == '\x14' ? 3 : 1;
      characters.push_back(kind.substr(at, n));
      at += n;
    }
  }
  std::map<std::string, std::string> written;
  std::string whole;
  for (const std::string& c : characters) {
    whole += c;
    if (written.count(c) == 0) written[c] = RenderText(c);
  }
  for (const size_t size : {80u, 91u, 100u, 117u, 130u}) {
    std::vector<size_t> expected;
    size_t used = 0;
    for (const std::string& c : characters) {
      used += written[c].size();
      const bool breakPoint = c == " " || c == "\t";
      if (used > (breakPoint ? size - 7 : size + 40)) {
        expected.push_back(used);
        used = 0;
      }
    }
    const std::string options = "OutputToEvent=" + std::to_string(size);
    Records r;
    r.Text(whole);
    gEvents.clear();
    gEventPieces.clear();
    const std::string html = Render(r, options.c_str());
    ASSERT_EQ(0, renderStatus) << options;
    std::string all;
    for (const std::string& c : characters) all += written[c];
    EXPECT_EQ(all, gEvents + html) << options;
    // The run's end may hand on one more piece; the ones before it are the rule's.
    ASSERT_GE(gEventPieces.size(), expected.size()) << options;
    ASSERT_GE(expected.size(), 10u) << options;
    EXPECT_EQ(expected, std::vector<size_t>(gEventPieces.begin(), gEventPieces.begin() + expected.size()))
        << options;
  }
}

// Characters of two or three bytes are remembered for the rest of the rendering: many different ones
// (more than are kept at once) repeated in one run are each written as they are alone.
TEST_F(TextRunTest, RepeatedWideCharactersAreWrittenAsAlone) {
  std::vector<std::string> characters;
  for (int b = 0x80; b <= 0xFF; ++b) characters.push_back(std::string(1, static_cast<char>(b)));
  for (const uint16_t unit : {0x03A9, 0x03B1, 0x041F, 0x65E5, 0x20AC, 0x00AD, 0x4E2D, 0x0085, 0xDC00})
    characters.push_back(std::string{'\x14', static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)});
  for (const char* options : {static_cast<const char*>(nullptr), "UseXMLEntities=Yes"}) {
    std::vector<std::string> alone;
    for (const std::string& c : characters) alone.push_back(RenderText(c, options));
    std::string text;
    std::string expected;
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < characters.size(); ++i) {
        const size_t k = (i * 37 + static_cast<size_t>(round) * 11) % characters.size();
        text += characters[k];
        expected += alone[k];
      }
    }
    EXPECT_EQ(expected, RenderText(text, options)) << (options != nullptr ? options : "");
  }
  // Within one rendering the same character follows the translator in use, not an earlier one's text.
  SetTextRunTranslator(FailingTranslate);
  EXPECT_EQ("&#65533;&#65533;", RenderText("\x14\x4E\x2D\x14\x4E\x2D"));
  SetTextRunTranslator(nullptr);
  EXPECT_EQ("&#20013;&#20013;", RenderText("\x14\x4E\x2D\x14\x4E\x2D"));
}

TEST_F(TextRunTest, AnOpenLinkIsCompletedBeforeAPiece) {
  SetActOnTextRaiser(CaptureEvent);
  Records r;
  r.Text("http://x.org/" + std::string(150, 'p'));
  Render(r, "OutputToEvent=100 MakeURLHotspots=Yes");
  EXPECT_EQ(0, renderStatus);
  const std::string first(gEvents.data(), gEventPieces.at(0));
  EXPECT_EQ("<a href=\"" + std::string("http://x.org/") + std::string(119, 'p') + "\">http://x.org/" +
                std::string(119, 'p') + "</a>",
            first);
  EXPECT_EQ(first, gEvents);
  EXPECT_EQ(std::string(31, 'p'), Output());
}

}  // namespace
