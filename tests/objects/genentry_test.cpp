// Whole renderings: the document prologue and closing, the generation entry points (to a buffer, a
// file, the caller's events, another item and a MIME part) and the render action of the engine. The
// documents are checked by independent validators: xmllint against the XHTML 1.0 Transitional DTD
// and onsgmls against the HTML 4.01 Transitional DTD.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/alterrichtext.h"
#include "htmlgen/dispatch.h"
#include "objects/genentry.h"
#include "htmlgen/head.h"
#include "htmlgen/prologue.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/xmlgen.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/faults.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "store/fontspec.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "support/capture.h"
#include "support/command.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "support/validators.h"

namespace {

using testsupport::FontId;
using testsupport::Records;

// ---------------------------------------------------------------------------------------------
// Outside validators

using testsupport::RunCommand;

bool HaveTool(const char* name) { return RunCommand(std::string("command -v ") + name).Exit == 0; }

bool FileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// A scratch folder for the documents the validators read, removed with its files.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/genentry_test_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    for (const std::string& f : files_) unlink(f.c_str());
    if (!path_.empty()) rmdir(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // A path in the folder that is removed with it.
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }
  std::string Write(const std::string& name, std::string_view text) {
    const std::string path = File(name);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return path;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// The catalogs of the HTML 4.01 DTDs, their SGML declaration and their entity sets, as the
// sgml-data package installs them.
constexpr const char* kHtml401Catalog = "/usr/share/sgml/html/dtd/4.01/catalog";
constexpr const char* kHtmlEntityCatalog = "/usr/share/sgml/html/entities/catalog";
// The system XML catalog, which maps the XHTML 1.0 identifiers to w3c-sgml-lib's copies.
constexpr const char* kXmlCatalog = "/etc/xml/catalog";

// The validators' findings, empty when the document is valid. A missing tool fails the test where
// validators are required (dev.sh test, CI) and skips it elsewhere.
#define SKIP_WITHOUT_XMLLINT() \
  TAVLO_REQUIRE_VALIDATOR(HaveTool("xmllint") && FileExists(kXmlCatalog), "xmllint (libxml2-utils) or the XML catalog with w3c-sgml-lib")
#define SKIP_WITHOUT_ONSGMLS()                                                                            \
  TAVLO_REQUIRE_VALIDATOR(HaveTool("onsgmls") && FileExists(kHtml401Catalog) && FileExists(kHtmlEntityCatalog), \
                          "onsgmls (opensp) or the HTML 4.01 DTDs of sgml-data")

std::string XhtmlFindings(std::string_view document) {
  ScratchDir dir;
  const std::string path = dir.Write("document.xhtml", document);
  const testsupport::CommandRun run =
      RunCommand(std::string("XML_CATALOG_FILES=") + kXmlCatalog + " xmllint --noout --nonet --valid '" + path + "'");
  return run.Exit == 0 && run.Output.empty() ? "" : "xmllint exit " + std::to_string(run.Exit) + ":\n" + run.Output;
}

std::string Html401Findings(std::string_view document) {
  ScratchDir dir;
  const std::string path = dir.Write("document.html", document);
  const testsupport::CommandRun run = RunCommand(std::string("SGML_CATALOG_FILES= onsgmls -s -c ") + kHtml401Catalog +
                                                  " -c " + kHtmlEntityCatalog + " '" + path + "'");
  return run.Exit == 0 && run.Output.empty() ? "" : "onsgmls exit " + std::to_string(run.Exit) + ":\n" + run.Output;
}

// ---------------------------------------------------------------------------------------------
// The item: a heading, paragraphs in several fonts, a bullet list and a closing paragraph.

constexpr char kBody[] = "Body";
constexpr uint8_t kFaceSerif = 0;   // "Default Serif"
constexpr uint8_t kFaceSans = 1;    // "Default Sans Serif"
constexpr uint8_t kFaceMono = 4;    // "Default Monospace"
constexpr uint8_t kColorRed = 2;
constexpr uint8_t kColorBlue = 4;

// A paragraph definition of the fixture kit with other flags: bullet or numbered list.
Records& PabDefWithFlags(Records& r, uint16_t id, uint16_t flags, uint16_t leftMargin = 1440) {
  Records one;
  one.PabDef(id, leftMargin);
  std::vector<uint8_t> bytes = one.RecordBytes(0);
  plat::PutU16(bytes.data() + 62, flags);
  return r.Record(0xFF82, std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
}

Records DocumentBody() {
  Records r;
  r.PabDef(1);
  PabDefWithFlags(r, 2, 0x0100 | 0x0400);  // a bullet list
  r.PabRef(1).Text("Quarterly report", FontId{kFaceSans, kAttrBold, kColorRed, 14});
  r.Par().PabRef(1).Text("Plain text, ").Text("bold", FontId{kFaceSans, kAttrBold, 0, 10});
  r.Text(" and ").Text("italic monospace", FontId{kFaceMono, kAttrItalic, 0, 10});
  r.Text(" with <markup> & \"quotes\".");
  r.Par().PabRef(2).Text("First point");
  r.Par().PabRef(2).Text("Second point in blue serif", FontId{kFaceSerif, 0, kColorBlue, 12});
  r.Par().PabRef(1).Text("After the list.");
  return r;
}

class GenEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::SetFixedNow(kNow);
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>("genentry/doc.nsf");
    Load(DocumentBody());
  }
  void TearDown() override {
    SetXMLWriters(nullptr);
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    plat::ClearFixedNow();
    plat::ClearFaults();
    testsupport::ResetPlatform();
  }

  // A document holding the records as its "Body", connected through a new item.
  void Load(const Records& body) {
    if (note != 0) plat::NoteClose(note);
    const plat::NoteId id =
        db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, kBody, body); });
    note = db->Open(id);
    ASSERT_NE(0u, note);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    ASSERT_NE(nullptr, item->DefaultChunk);
    chunk = item->DefaultChunk;
  }

  // GenerateHTML with the options' whole text.
  std::string Render(const char* mode, const char* options = nullptr, TavloRTChunk* on = nullptr,
                     const char* extra = nullptr) {
    TavloRTChunk* c = on != nullptr ? on : chunk;
    uint32_t length = 0;
    const char* text = GenerateHTML(c, extra, mode, options, 0, nullptr, nullptr, &length);
    if (text == nullptr) return "<null>";
    return std::string(text, length);
  }

  static constexpr time_t kNow = 1781430000;  // 2026-06-14, a Sunday

  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
  TavloRTChunk* chunk = nullptr;
};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
size_t Occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The head of every document of the fixture up to the end of its title, by mode.
std::string DocumentStart(bool xhtml) {
  std::string start = "<!-- Generated by iVornastel -->";
  start += xhtml ? kXHTMLDoctype : kHTMLDoctype;
  start += xhtml ? "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">" : "<html lang=\"en\">";
  start += "<!-- " + std::string(GeneratorText) + ", 06/14/2026 -->";
  start += "<head><title></title>";
  return start;
}

// ---------------------------------------------------------------------------------------------
// Prologue and closing

TEST_F(GenEntryTest, AnHtmlDocumentHasItsPrologueAndClosing) {
  const std::string html = Render("HTML");
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_EQ(0, chunk->ErrorNumber);
  EXPECT_TRUE(StartsWith(html, DocumentStart(false) +
                                   "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\"><style type=\"text/css\">"))
      << html;
  EXPECT_FALSE(Contains(html, "ABSTRACT"));  // the "Everything" chunk without an extra definition
  EXPECT_TRUE(Contains(html, "</style></head><body text='#000000' bgcolor='#ffffff'>")) << html;
  EXPECT_TRUE(EndsWith(html, "After the list.</div></body></html>")) << html;
  EXPECT_EQ(html.size(), session->TextLength);
}

TEST_F(GenEntryTest, TheDateCommentStaysAComment) {
  char saved[sizeof GeneratorText];
  std::memcpy(saved, GeneratorText, sizeof saved);
  std::snprintf(GeneratorText, sizeof GeneratorText, "%s", "Tavlo--1.0-");
  const std::string html = Render("HTML");
  std::memcpy(GeneratorText, saved, sizeof saved);
  EXPECT_TRUE(Contains(html, "<html lang=\"en\"><!-- Tavlo- 1.0 , 06/14/2026 --><head>")) << html;
}

TEST_F(GenEntryTest, AnXhtmlDocumentClosesItsEmptyElements) {
  const std::string xhtml = Render("XHTML 1.0 Transitional");
  EXPECT_TRUE(StartsWith(xhtml, DocumentStart(true) + "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\" />"))
      << xhtml;
  EXPECT_TRUE(EndsWith(xhtml, "</body></html>"));
}

struct PrologueCase {
  const char* name;
  const char* mode;
  const char* options;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

void PrintTo(const PrologueCase& c, std::ostream* os) { *os << c.name; }

class PrologueTest : public GenEntryTest, public ::testing::WithParamInterface<PrologueCase> {};

TEST_P(PrologueTest, WritesTheAskedTexts) {
  const PrologueCase& c = GetParam();
  const std::string out = Render(c.mode, c.options);
  for (const std::string& p : c.present) EXPECT_TRUE(Contains(out, p)) << "missing " << p << " in\n" << out;
  for (const std::string& a : c.absent) EXPECT_FALSE(Contains(out, a)) << "unexpected " << a << " in\n" << out;
}

INSTANTIATE_TEST_SUITE_P(
    Options, PrologueTest,
    ::testing::Values(
        PrologueCase{"Title", "HTML", "Title=|A & <B>|", {"<title>A &amp; &lt;B&gt;</title>"}, {}},
        PrologueCase{"BaseHrefHtml",
                     "HTML",
                     "BaseHREF=|http://h/a?x=1&y=\"2\"|",
                     {"</title><base href=\"http://h/a?x=1&amp;y=&quot;2&quot;\"><meta"},
                     {}},
        PrologueCase{"BaseHrefXhtml", "XHTML", "BaseHREF=http://h/", {"<base href=\"http://h/\" /><meta"}, {}},
        PrologueCase{"Language", "XHTML", "LanguageAbbrev=|de\"x|", {" lang=\"de&quot;x\">"}, {" lang=\"en\""}},
        PrologueCase{"StandardFontTags",
                     "HTML",
                     "StandardFontTags=Yes",
                     {"<title></title></head><body bgcolor='#ffffff'>"},
                     {"Content-Style-Type", "<style"}},
        PrologueCase{"Fragment",
                     "HTML",
                     "Generation=Fragment Preface=[pre] Postscript=[post] Doctype=<!DOCTYPE-given>",
                     {"<!-- Generated by iVornastel -->[pre]<!DOCTYPE-given><div", "</div>[post]"},
                     {"<html", "<head", "</head>", "<body", "</body>", "</html>", "<!-- Tavlo"}},
        PrologueCase{"OpeningTagHasNoDateComment",
                     "HTML",
                     "OpeningTag=<html>",
                     {"4.01 Transitional//EN\"><html><head><title>"},
                     {"<!-- Tavlo", "lang="}},
        PrologueCase{"GivenHeadIsEndedAfterTheStyleSheet",
                     "XHTML",
                     "HeadTag=|<head><title>Given</title></HEAD>|",
                     {"<head><title>Given</title><style type=\"text/css\">", "</style></head><body"},
                     {"</HEAD>", "Content-Style-Type"}},
        PrologueCase{"ClosingTexts",
                     "HTML",
                     "ClosingBody=[/body] ClosingTag=[/html] Postscript=[post]",
                     {"After the list.</div>[/body][/html][post]"},
                     {"</body>", "</html>"}},
        PrologueCase{"PlainText",
                     "Plain Text",
                     "Preface=[pre] Postscript=[post]",
                     {"<!-- Generated by iVornastel -->[pre]Quarterly reportPlain text", "After the list.[post]"},
                     {"<html", "<head", "</body>", "<div"}}),
    [](const ::testing::TestParamInfo<PrologueCase>& info) { return std::string(info.param.name); });

TEST_F(GenEntryTest, TheAbstractNamesTheChunkAndTheExtraDefinitionEscaped) {
  TavloRTChunk* table = item->DefineChunk("Table 1");
  ASSERT_NE(nullptr, table);
  const std::string html = Render("HTML", nullptr, table, "Row <2>");
  EXPECT_TRUE(Contains(html, "<meta name=\"ABSTRACT\" content=\"Table 1; Row &lt;2&gt;\"></head>")) << html;
  const std::string xhtml = Render("XHTML", nullptr, table, "Row 2");
  EXPECT_TRUE(Contains(xhtml, "<meta name=\"ABSTRACT\" content=\"Table 1; Row 2\" /></head>")) << xhtml;
  delete table;
  // The "Everything" chunk names only the extra definition.
  const std::string extra = Render("HTML", nullptr, nullptr, "Paragraph 2");
  EXPECT_TRUE(Contains(extra, "<meta name=\"ABSTRACT\" content=\"Paragraph 2\">")) << extra;
}

// ---------------------------------------------------------------------------------------------
// Whole documents before the validators: to a buffer, a file and the events

uint16_t gEventCalls = 0;
std::string gEventText;
uint16_t CollectEvent(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  gEventText.append(text, length);
  ++gEventCalls;
  return 0;
}

enum class Destination { Buffer, File, Events };

struct DocumentCase {
  const char* name;
  const char* mode;
  const char* options;
  Destination destination;
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class ValidDocumentTest : public GenEntryTest, public ::testing::WithParamInterface<DocumentCase> {
 protected:
  // The whole document as it reaches its destination.
  std::string Produce(const DocumentCase& c) {
    switch (c.destination) {
      case Destination::Buffer:
        return Render(c.mode, c.options);
      case Destination::File: {
        const std::string path = dir.File("export.htm");
        ExportToHTML(item, path.c_str(), c.mode, c.options, 0, nullptr);
        EXPECT_EQ(0, item->ErrorNumber);
        return testsupport::ReadFileBytes(path);
      }
      case Destination::Events: {
        gEventText.clear();
        gEventCalls = 0;
        std::string options = std::string("OutputToEvent=Yes OutputAllToEvent=Yes ") + (c.options ? c.options : "");
        uint32_t length = 99;
        const char* rest = GenerateHTML(chunk, nullptr, c.mode, options.c_str(), 0, CollectEvent, nullptr, &length);
        EXPECT_NE(nullptr, rest);
        EXPECT_EQ(0u, length);  // everything went to the events, the closing texts too
        EXPECT_GT(gEventCalls, 0);
        return gEventText;
      }
    }
    return {};
  }
  ScratchDir dir;
};

TEST_P(ValidDocumentTest, TheValidatorAcceptsTheDocument) {
  const DocumentCase& c = GetParam();
  const bool xhtml = std::string_view(c.mode) == "XHTML";
  if (xhtml) {
    SKIP_WITHOUT_XMLLINT();
  } else {
    SKIP_WITHOUT_ONSGMLS();
  }
  const std::string document = Produce(c);
  EXPECT_EQ(kRTOk, chunk->Status);
  // A wrapped document ends its lines before blanks of the text: the words read the same.
  std::string unwrapped = document;
  for (size_t at = unwrapped.find("\n "); at != std::string::npos; at = unwrapped.find("\n ", at)) unwrapped.erase(at, 1);
  ASSERT_TRUE(Contains(unwrapped, "Second point in blue serif")) << document;
  const size_t end = document.find_last_not_of('\n');
  ASSERT_TRUE(EndsWith(document.substr(0, end + 1), "</body></html>")) << document;
  EXPECT_EQ("", xhtml ? XhtmlFindings(document) : Html401Findings(document)) << document;
}

constexpr const char* kHeadExtras =
    "SectionsInCSS=Yes TabbedTablesInCSS=Yes SupportRico=Yes Title=|A & B| BaseHREF=|http://h/?a=1&b=2| "
    "LanguageAbbrev=de";

INSTANTIATE_TEST_SUITE_P(
    Destinations, ValidDocumentTest,
    ::testing::Values(DocumentCase{"HtmlBuffer", "HTML", nullptr, Destination::Buffer},
                      DocumentCase{"XhtmlBuffer", "XHTML", nullptr, Destination::Buffer},
                      DocumentCase{"HtmlFile", "HTML", nullptr, Destination::File},
                      DocumentCase{"XhtmlFile", "XHTML", nullptr, Destination::File},
                      DocumentCase{"HtmlFileWrapped", "HTML", "AddNewlines=CRLF", Destination::File},
                      DocumentCase{"XhtmlFileWrapped", "XHTML", "AddNewlines=CRLF", Destination::File},
                      DocumentCase{"HtmlEvents", "HTML", nullptr, Destination::Events},
                      DocumentCase{"XhtmlEvents", "XHTML", nullptr, Destination::Events},
                      DocumentCase{"HtmlHeadExtras", "HTML", kHeadExtras, Destination::Buffer},
                      DocumentCase{"XhtmlHeadExtras", "XHTML", kHeadExtras, Destination::Buffer},
                      DocumentCase{"HtmlFontTags", "HTML", "StandardFontTags=Yes", Destination::Buffer},
                      DocumentCase{"XhtmlFontTags", "XHTML", "StandardFontTags=Yes", Destination::Buffer},
                      DocumentCase{"HtmlInlineStyles", "HTML", "MoveStylesInline=Yes", Destination::Buffer},
                      DocumentCase{"XhtmlGivenHead", "XHTML", "HeadTag=|<head><title>T</title></head>|",
                                   Destination::Buffer}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

TEST_F(GenEntryTest, ABodyOfMoreRecordsThanA16BitNumberCountsRendersWhole) {
  // 36,000 paragraphs of three records each, then the closing words: more than 108,000 records.
  Records body;
  body.PabDef(1);
  for (int i = 0; i < 36000; ++i) body.PabRef(1).Text(i == 35999 ? "paragraph 36000" : "p").Par();
  body.PabRef(1).Text("the last words");
  Load(body);
  gEventText.clear();
  uint32_t length = 0;
  const char* rest = GenerateHTML(chunk, nullptr, "HTML", "OutputToEvent=Yes", 0, CollectEvent, nullptr, &length);
  ASSERT_NE(nullptr, rest);
  EXPECT_EQ(kRTOk, chunk->Status);
  const std::string html = gEventText + std::string(rest, length);
  EXPECT_EQ(36000u, Occurrences(html, ">p</div>") + 1);
  EXPECT_TRUE(Contains(html, ">paragraph 36000</div>"));
  EXPECT_TRUE(EndsWith(html, "the last words</div></body></html>")) << html.substr(html.size() - 100);
}

TEST_F(GenEntryTest, AnEmptyRenderingIsStillAWholeDocument) {
  SKIP_WITHOUT_XMLLINT();
  TavloRTChunk* table = item->DefineChunk("Table 1");  // the item has no table
  const std::string xhtml = Render("XHTML", nullptr, table);
  delete table;
  EXPECT_TRUE(EndsWith(xhtml, "<body text='#000000' bgcolor='#ffffff'></body></html>")) << xhtml;
  EXPECT_EQ("", XhtmlFindings(xhtml)) << xhtml;
}

TEST_F(GenEntryTest, EveryTargetOfTheChunkGoesToTheWriterUnderOneHead) {
  SKIP_WITHOUT_XMLLINT();
  TavloRTChunk* three = item->DefineChunk("Paragraph 2-4");
  ASSERT_NE(nullptr, three);
  const std::string xhtml = Render("XHTML", nullptr, three);
  delete three;
  size_t bodies = 0;
  for (size_t at = xhtml.find("<body"); at != std::string::npos; at = xhtml.find("<body", at + 1)) ++bodies;
  EXPECT_EQ(1u, bodies) << xhtml;
  EXPECT_EQ("", XhtmlFindings(xhtml)) << xhtml;
}

TEST_F(GenEntryTest, AFailedOptionSkipsTheWalkButTheDocumentIsWhole) {
  SKIP_WITHOUT_ONSGMLS();
  // Image resources from a database that cannot be opened.
  testsupport::MessageCapture messages;
  const std::string html = Render("HTML", "ImageHandling=RESOURCE ImageFilePath=missing/none.nsf");
  EXPECT_EQ(kErrorFormulaOrOpen, chunk->ErrorNumber);
  EXPECT_FALSE(Contains(html, "Quarterly report"));
  EXPECT_TRUE(EndsWith(html, "<body text='#000000' bgcolor='#ffffff'></body></html>")) << html;
  EXPECT_EQ("", Html401Findings(html)) << html;
}

TEST_F(GenEntryTest, ARenderWithAnExtraDefinitionIsFinishedByTheWalk) {
  SKIP_WITHOUT_ONSGMLS();
  const std::string html = Render("HTML", nullptr, nullptr, "Paragraph 2");
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_FALSE(Contains(html, "After the list.")) << html;
  EXPECT_TRUE(EndsWith(html, "</div></body></html>")) << html;
  EXPECT_EQ("", Html401Findings(html)) << html;
}

TEST_F(GenEntryTest, WithoutAllToEventTheEventsAndTheReturnedTextMakeTheDocument) {
  SKIP_WITHOUT_XMLLINT();
  Records big = DocumentBody();
  for (int i = 0; i < 300; ++i)
    big.Par().PabRef(1).Text("Paragraph number " + std::to_string(i) + " with a few words to fill a line.");
  Load(big);
  gEventText.clear();
  gEventCalls = 0;
  uint32_t length = 0;
  const char* rest = GenerateHTML(chunk, nullptr, "XHTML", "OutputToEvent=Yes", 0, CollectEvent, nullptr, &length);
  ASSERT_NE(nullptr, rest);
  EXPECT_GT(gEventCalls, 1);                       // flushed in pieces on the way
  for (const char* p : {"Paragraph number 0 ", "Paragraph number 299 "}) EXPECT_TRUE(Contains(gEventText + rest, p));
  EXPECT_TRUE(EndsWith(rest, "</body></html>"));   // the held end stays in the buffer
  EXPECT_EQ(std::strlen(rest), length);
  EXPECT_EQ("", XhtmlFindings(gEventText + rest));
  EXPECT_EQ(nullptr, chunk->State->ActOnText);      // the event is forgotten after the call
}

TEST_F(GenEntryTest, PassThroughXhtmlLongerThanAnEventIsCleanedWhole) {
  SKIP_WITHOUT_XMLLINT();
  // More pass-through text than one event holds, in text records whose edges cut tags.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "<BR><P CLASS=x>" + std::to_string(i) + " & </P>";
  Records r;
  r.PabDef(1).PabRef(1).PassthruBegin();
  for (size_t at = 0; at < text.size(); at += 10000) r.Text(text.substr(at, 10000));
  r.PassthruEnd();
  Load(r);
  gEventText.clear();
  gEventCalls = 0;
  uint32_t length = 0;
  const char* rest = GenerateHTML(chunk, nullptr, "XHTML", "OutputToEvent=Yes", 0, CollectEvent, nullptr, &length);
  ASSERT_NE(nullptr, rest);
  EXPECT_GT(gEventCalls, 1);
  const std::string document = gEventText + rest;
  EXPECT_TRUE(Contains(document, "<br /><p class=\"x\">0 &amp; </p><br /><p class=\"x\">1 &amp; </p>"));
  EXPECT_TRUE(Contains(document, "<p class=\"x\">2999 &amp; </p>"));
  EXPECT_FALSE(Contains(document, "CLASS=")) << document.substr(0, 500);
  EXPECT_EQ("", XhtmlFindings(document));
}

// ---------------------------------------------------------------------------------------------
// Table chunks

// A paragraph, a 3 x 3 table whose cells read "rRcC" (from 1), and a paragraph after it.
Records ThreeByThree() {
  Records r;
  r.PabDef(1).PabRef(1).Text("before");
  r.TableBegin(0, 0, 0);
  for (uint8_t row = 0; row < 3; ++row) {
    for (uint8_t column = 0; column < 3; ++column)
      r.Cell(testsupport::CellSpec{.Row = row, .Column = column})
          .Text("r" + std::to_string(row + 1) + "c" + std::to_string(column + 1));
  }
  r.TableEnd().PabRef(1).Text("after");
  return r;
}

// The body of a document, from the end of its start tag to its end tag, each tag without its
// attributes.
std::string BodyTags(const std::string& document) {
  const size_t start = document.find('>', document.find("<body"));
  const size_t end = document.rfind("</body>");
  if (start == std::string::npos || end == std::string::npos || end < start) return "<no body>";
  const std::string body = document.substr(start + 1, end - start - 1);
  std::string out;
  for (size_t at = 0; at < body.size();) {
    if (body[at] != '<') {
      out += body[at++];
      continue;
    }
    size_t name = at + 1;
    while (name < body.size() && (std::isalnum(static_cast<unsigned char>(body[name])) || body[name] == '/')) ++name;
    out += body.substr(at, name - at) + ">";
    const size_t close = body.find('>', name);
    at = close == std::string::npos ? body.size() : close + 1;
  }
  return out;
}

// The validators' findings on a document, less those the writers make on purpose for mail programs.
std::vector<std::string> DocumentFindings(std::string_view document, bool xhtml) {
  ScratchDir dir;
  return testsupport::HtmlFindings(dir.Write(xhtml ? "document.xhtml" : "document.html", document), xhtml);
}

TEST_F(GenEntryTest, TableChunksRenderAsTables) {
  SKIP_WITHOUT_XMLLINT();
  SKIP_WITHOUT_ONSGMLS();
  Load(ThreeByThree());
  struct Case {
    const char* definition;
    const char* body;  // the tags without attributes, and the text
  };
  const Case cases[] = {
      // A column is a one-column table, one row per cell.
      {"Inside Table 1; Column 2", "<table><tr><td>r1c2</td></tr><tr><td>r2c2</td></tr><tr><td>r3c2</td></tr></table>"},
      {"Table 1; Row *; Column 3", "<table><tr><td>r1c3</td></tr><tr><td>r2c3</td></tr><tr><td>r3c3</td></tr></table>"},
      {"Inside Table 1; Column 1", "<table><tr><td>r1c1</td></tr><tr><td>r2c1</td></tr><tr><td>r3c1</td></tr></table>"},
      {"Inside Table 1; Row 1", "<table><tr><td>r1c1</td><td>r1c2</td><td>r1c3</td></tr></table>"},
      // A row and the whole table as before.
      {"Inside Table 1; Row 2", "<table><tr><td>r2c1</td><td>r2c2</td><td>r2c3</td></tr></table>"},
      {"Table 1",
       "<table><tr><td>r1c1</td><td>r1c2</td><td>r1c3</td></tr><tr><td>r2c1</td><td>r2c2</td><td>r2c3</td></tr>"
       "<tr><td>r3c1</td><td>r3c2</td><td>r3c3</td></tr></table>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    TavloRTChunk* part = item->DefineChunk(c.definition);
    ASSERT_NE(nullptr, part);
    const std::string xhtml = Render("XHTML", "SuppressDivInfo=Yes", part);
    const std::string html = Render("HTML", "SuppressDivInfo=Yes", part);
    delete part;
    EXPECT_EQ(c.body, BodyTags(xhtml)) << xhtml;
    EXPECT_EQ(c.body, BodyTags(html)) << html;
    EXPECT_EQ(std::vector<std::string>{}, DocumentFindings(xhtml, true)) << xhtml;
    EXPECT_EQ(std::vector<std::string>{}, DocumentFindings(html, false)) << html;
  }
}

// ---------------------------------------------------------------------------------------------
// Lengths in bytes

TEST_F(GenEntryTest, MultiByteOutputIsCopiedWhole) {
  // A title of Cyrillic letters: three LMBCS bytes each; the page writes each as the reference of its
  // Unicode value, whatever the output charset, and the length still reaches the page's end.
  const std::string title = plat::Utf8ToLmbcs("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  ASSERT_GT(title.size(), 6u);
  const std::string options = "Translation=Yes Charset=UTF-8 Title=|" + title + "|";
  const std::string xhtml = Render("XHTML", options.c_str());
  EXPECT_TRUE(Contains(xhtml, "<title>&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;</title>")) << xhtml;
  EXPECT_TRUE(EndsWith(xhtml, "</body></html>")) << xhtml;  // nothing cut off at the end
  EXPECT_EQ(std::strlen(xhtml.c_str()), xhtml.size());
  SKIP_WITHOUT_XMLLINT();
  EXPECT_EQ("", XhtmlFindings(xhtml)) << xhtml;
}

TEST_F(GenEntryTest, ZeroByteLineEndsCountInTheLength) {
  // "AddNewlines=Yes" ends lines with the zero byte of Notes text: the length still reaches the end.
  const std::string html = Render("HTML", "AddNewlines=Yes");
  ASSERT_LT(std::strlen(html.c_str()), html.size());
  EXPECT_TRUE(EndsWith(html, "</body></html>")) << html;
  EXPECT_EQ(std::string::npos, html.find('\n'));
}

// A failed generation hands back no document: a cut one would pass for the whole.
TEST_F(GenEntryTest, AFullBufferHandsBackNoDocument) {
  Records big;
  big.PabDef(1);
  for (int i = 0; i < 2000; ++i) big.Par().PabRef(1).Text("Line " + std::to_string(i) + " of a rendering too long.");
  Load(big);
  uint32_t length = 99;
  const char* text = GenerateHTML(chunk, nullptr, "HTML", "OutputToEvent=No", 0, nullptr, nullptr, &length);
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(kRTNoMemory, chunk->Status);
  EXPECT_EQ(0u, length);
}

struct PoolFailureCase {
  unsigned nth;  // the new pool block that cannot be had: 1 the context, 2 the output buffer, 3 the option copy
  const char* options;
  bool result;
};

void PrintTo(const PoolFailureCase& c, std::ostream* os) { *os << "allocation " << c.nth; }

class PoolFailureTest : public GenEntryTest, public ::testing::WithParamInterface<PoolFailureCase> {};

TEST_P(PoolFailureTest, AFailingAllocationIsTheChunksStatus) {
  const PoolFailureCase& c = GetParam();
  plat::FailNth(plat::FaultPoint::RecordAllocate, c.nth);
  uint32_t length = 99;
  const char* text = GenerateHTML(chunk, nullptr, "HTML", c.options, 0, nullptr, nullptr, &length);
  plat::ClearFaults();
  EXPECT_EQ(kRTNoMemory, chunk->Status);
  EXPECT_EQ(0u, length);
  EXPECT_EQ(c.result, text != nullptr);
  EXPECT_EQ(nullptr, chunk->State->GenContext);
}

// No allocation failure hands back a document: a failed generation has none.
INSTANTIATE_TEST_SUITE_P(Allocations, PoolFailureTest,
                         ::testing::Values(PoolFailureCase{1, nullptr, false}, PoolFailureCase{2, nullptr, false},
                                           PoolFailureCase{3, "Title=x", false}));

// ---------------------------------------------------------------------------------------------
// The MIME rendering is a method a host links by its signature: first integer, MIME switch, writer
// format, options and their length, output, output length, part number, spill name, export file,
// file name, ActOnText, QueryLinkData, icon flags, collapse flag. The table-tab icon's flag does not
// change it (it travels in the chunk's state); a parameter added to it took the symbol away.
TEST(GenerateHTMLToMimeSymbol, TheModuleExportsTheDocumentedSignature) {
  // TavloRTChunk::GenerateHTMLToMime(int, int, char const*, char const*, unsigned short, char*,
  //   unsigned int*, unsigned short, char*, _IO_FILE*, char const*, ActOnTextFn, QueryLinkDataFn,
  //   unsigned int*, unsigned int*)
  constexpr const char* kSymbol =
      "_ZN12TavloRTChunk18GenerateHTMLToMimeEiiPKcS1_tPcPjtS2_P8_IO_FILES1_PFtPS_S1_tEPFtS6_tS1_tPN4plat8TimeDateEPNS9_"
      "15UniversalNoteIdESD_S1_tS1_tS1_tES3_S3_";
  void* module = dlopen(TAVLO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, module) << dlerror();
  EXPECT_NE(nullptr, dlsym(module, kSymbol));
  // The method this test program links is that one.
  using Method = void (TavloRTChunk::*)(int32_t, int32_t, const char*, const char*, uint16_t, char*, uint32_t*,
                                        uint16_t, char*, FILE*, const char*, ActOnTextFn, QueryLinkDataFn,
                                        uint32_t*, uint32_t*);
  const Method method = &TavloRTChunk::GenerateHTMLToMime;
  EXPECT_NE(nullptr, method);
  dlclose(module);
}

// The table-tab icon's flag comes back through the chunk's state, from the built-in icon only.
TEST_F(GenEntryTest, TheTabIconFlagComesBackThroughTheChunkState) {
  Records r;
  r.PreTable(testsupport::PreTableSpec{.Viewer = 4}).TableBegin(0, 0, 0);
  r.Cell(testsupport::CellSpec{}).TableLabel("One").Text("first");
  r.Cell(testsupport::CellSpec{.Row = 1}).TableLabel("Two").Text("second").TableEnd();
  struct Case {
    const char* Options;
    uint32_t Flag;
  };
  const Case cases[] = {{"iVornastelTabs=Yes", 1}, {"iVornastelTabs=Yes TabGraphic=cid:mytab", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    Load(r);
    ASSERT_NE(nullptr, chunk);
    chunk->State->UsedTabIcon = 0;
    std::vector<char> output(kGenerationBufferSize);
    uint32_t length = static_cast<uint32_t>(output.size());
    char spill[kMimeSpillNameSize] = {};
    uint32_t icons[4] = {};
    uint32_t collapse = 0;
    chunk->GenerateHTMLToMime(0, 1, "HTML", c.Options, static_cast<uint16_t>(std::strlen(c.Options)), output.data(),
                              &length, 2, spill, nullptr, "Body", nullptr, nullptr, icons, &collapse);
    EXPECT_EQ(kRTOk, chunk->Status);
    EXPECT_EQ(c.Flag, chunk->State->UsedTabIcon);
  }
}

// GenerateHTMLToMime

class ToMimeTest : public GenEntryTest {
 protected:
  void SetUp() override {
    GenEntryTest::SetUp();
    std::memcpy(savedTemp, EngineTempDirectory, sizeof savedTemp);
    char pattern[] = "/tmp/genentry_spill_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    tempDir = pattern;
    std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s/", pattern);
    output.assign(kGenerationBufferSize, 'x');
  }
  void TearDown() override {
    std::memcpy(EngineTempDirectory, savedTemp, sizeof savedTemp);
    RunCommand("rm -rf '" + tempDir + "'");
    GenEntryTest::TearDown();
  }

  RTStatus ToMime(int32_t mime, const char* options, uint16_t optionsLength, FILE* file = nullptr) {
    length = static_cast<uint32_t>(output.size());
    std::memset(spill, 'x', sizeof spill);
    return GenerateHTMLToMime(chunk, 0, mime, "HTML", options, optionsLength, output.data(), &length, 2, spill,
                              sizeof spill, file, "Body", nullptr, nullptr, icons, &collapse);
  }
  std::string Text() const { return std::string(output.data(), length); }

  char savedTemp[kTempDirectoryMax + 1] = {};
  std::string tempDir;
  std::vector<char> output;
  uint32_t length = 0;
  char spill[kMimeSpillNameSize] = {};
  uint32_t icons[4] = {};
  uint32_t collapse = 0;
};

TEST_F(ToMimeTest, AMimePartIsAFragmentWithCrLfLineEnds) {
  EXPECT_EQ(kRTOk, ToMime(1, nullptr, 0));
  const std::string text = Text();
  // A fragment: the generator comment (there is no export file) and the body's content, no head.
  EXPECT_TRUE(StartsWith(text, "<!-- Generated by iVornastel --><div>")) << text;
  EXPECT_TRUE(Contains(text, "After the list.")) << text;
  EXPECT_TRUE(Contains(text, "\r\n")) << text;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "bare LF at " << at << " in\n" << text;
  EXPECT_EQ(0, spill[0]);
  EXPECT_EQ(0, spill[3]);
}

TEST_F(ToMimeTest, AnOptionsLengthOfZeroMeansNoOptions) {
  EXPECT_EQ(kRTOk, ToMime(0, "Generation=Fragment", 0));
  EXPECT_TRUE(StartsWith(Text(), DocumentStart(false))) << Text();
}

TEST_F(ToMimeTest, TheIconFlagsComeBackAsTheyWent) {
  const uint32_t given[4] = {1, 0, 1, 0};
  std::memcpy(icons, given, sizeof icons);
  collapse = 1;
  EXPECT_EQ(kRTOk, ToMime(1, nullptr, 0));
  EXPECT_EQ(0, std::memcmp(given, icons, sizeof icons));
  EXPECT_EQ(1u, collapse);
}

TEST_F(ToMimeTest, AnExportFileTakesTheWholeDocumentWithLfLineEnds) {
  const std::string path = tempDir + "/part.htm";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  const char options[] = "AddNewlines=CRLF";
  EXPECT_EQ(kRTOk, ToMime(0, options, sizeof options - 1, file));
  std::fclose(file);
  EXPECT_EQ(0u, length);
  const std::string text = testsupport::ReadFileBytes(path);
  EXPECT_TRUE(StartsWith(text, "<!DOCTYPE HTML")) << text;  // a file gets no generator comment
  EXPECT_TRUE(EndsWith(text, "</body></html>\n")) << text;  // every cut line ends, the last one too
  EXPECT_TRUE(Contains(text, "\n"));
  EXPECT_FALSE(Contains(text, "\r"));
}

TEST_F(ToMimeTest, TextBeyondAChunkSpillsIntoAnAttachment) {
  Records big = DocumentBody();
  for (int i = 0; i < 400; ++i)
    big.Par().PabRef(1).Text("Paragraph number " + std::to_string(i) + " with a few words to fill a line.");
  Load(big);
  EXPECT_EQ(kRTOk, ToMime(1, nullptr, 0));
  EXPECT_STREQ("MP2_0.htm", spill);
  EXPECT_EQ(0u, length);  // all of it went to the spill file
  EXPECT_FALSE(FileExists(tempDir + "/MP2_0.htm"));  // attached, then removed from the disk
  plat::ItemInfo info{};
  ASSERT_EQ(plat::kOK, plat::ItemInfoFirst(note, "$FILE", &info));
  const std::string extracted = tempDir + "/extracted.htm";
  ASSERT_EQ(plat::kOK, plat::ExtractToFile(note, info.Item, nullptr, extracted.c_str()));
  const std::string text = testsupport::ReadFileBytes(extracted);
  EXPECT_TRUE(StartsWith(text, "<!-- Generated by iVornastel --><div>")) << text.substr(0, 200);
  EXPECT_TRUE(Contains(text, "Paragraph number 399 with a few words")) << text.substr(text.size() - 300);
}

// ---------------------------------------------------------------------------------------------
// SaveAsHTMLInternal

class SaveAsTest : public GenEntryTest {
 protected:
  std::vector<std::vector<uint8_t>> Body() const { return testsupport::InstanceValues(note, kBody); }
};

// The records of a rich-text value (data-type word first): signature and length of each.
std::vector<std::pair<uint16_t, uint16_t>> RecordHeads(const std::vector<uint8_t>& value) {
  std::vector<std::pair<uint16_t, uint16_t>> heads;
  for (size_t at = 2; at + 4 <= value.size();) {
    const uint16_t sig = plat::GetU16(value.data() + at);
    const uint16_t len = plat::GetU16(value.data() + at + 2);
    heads.emplace_back(sig, len);
    if (len < 4) break;
    at += len + (len % 2);
  }
  return heads;
}

TEST_F(SaveAsTest, ARenderingBecomesOnePassThroughTextItem) {
  const char options[] = "CreateRTItem=No PassthruHTML=Yes";
  const std::string expected = Render("HTML", options);
  SaveAsHTMLInternal(item, "HTMLBody", "HTML", options, 0, nullptr, 0, 0, nullptr, nullptr);
  EXPECT_EQ(0, item->ErrorNumber);
  const std::vector<uint8_t> value = testsupport::ItemValue(note, "HTMLBody");
  ASSERT_GT(value.size(), 2u);
  EXPECT_EQ(plat::kTypeRichText, plat::GetU16(value.data()));
  const auto heads = RecordHeads(value);
  ASSERT_EQ(3u, heads.size());
  const size_t padded = expected.size() + expected.size() % 2;
  EXPECT_EQ((std::pair<uint16_t, uint16_t>{0xFFCC, 8}), heads[0]);
  EXPECT_EQ((std::pair<uint16_t, uint16_t>{0xFF85, static_cast<uint16_t>(8 + padded)}), heads[1]);
  EXPECT_EQ((std::pair<uint16_t, uint16_t>{0xFFCD, 8}), heads[2]);
  const size_t textAt = 2 + 8 + 8;
  EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(value.data() + textAt), expected.size()));
  if (expected.size() % 2 != 0) {
    EXPECT_EQ(0, value[textAt + expected.size()]);
  }
  EXPECT_EQ(Body(), testsupport::InstanceValues(note, kBody));  // the item itself is untouched
}

TEST_F(SaveAsTest, AnExistingItemNeedsOverwrite) {
  const auto before = Body();
  SaveAsHTMLInternal(item, "", "HTML", "CreateRTItem=No", 0, nullptr, 0, 0, nullptr, nullptr);
  EXPECT_EQ(kRTTargetExists, item->LastStatus);
  EXPECT_EQ(kErrorRenderingFailed, item->ErrorNumber);
  EXPECT_EQ(before, Body());
}

TEST_F(SaveAsTest, TheItemReplacesItselfWithItsRendering) {
  const char options[] = "CreateRTItem=No Overwrite=Yes";
  const std::string expected = Render("XHTML", options);
  SaveAsHTMLInternal(item, "", "XHTML", options, 0, nullptr, 0, 0, nullptr, nullptr);
  EXPECT_EQ(0, item->ErrorNumber);
  const auto values = Body();
  ASSERT_EQ(1u, values.size());
  const auto heads = RecordHeads(values[0]);
  ASSERT_EQ(1u, heads.size());
  EXPECT_EQ(0xFF85, heads[0].first);
  EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(values[0].data() + 10), expected.size()));
  EXPECT_EQ(2, item->State->ReplacedByMime);  // later calls work from the loaded records
}

TEST_F(SaveAsTest, AFailedRenderingLeavesTheItemAndIsReported) {
  const auto before = Body();
  // The caller's buffer has no room for the rendering and nothing may be flushed early.
  std::vector<char> small(700, 'x');
  SaveAsHTMLInternal(item, "", "HTML", "CreateRTItem=No Overwrite=Yes OutputToEvent=No", 0, small.data(),
                     small.size(), 0, nullptr, nullptr);
  EXPECT_EQ(kRTNoMemory, item->LastStatus);
  EXPECT_EQ(kErrorRenderingFailed, item->ErrorNumber);
  EXPECT_EQ(before, Body());
  EXPECT_EQ(0, item->State->ReplacedByMime);
}

TEST_F(SaveAsTest, AFailedItemPutsTheFormerItemBack) {
  const auto before = Body();
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  SaveAsHTMLInternal(item, "", "HTML", "CreateRTItem=No Overwrite=Yes", 0, nullptr, 0, 0, nullptr, nullptr);
  plat::ClearFaults();
  EXPECT_EQ(plat::kErrInjected, item->LastStatus);
  EXPECT_EQ(kErrorRenderingFailed, item->ErrorNumber);
  EXPECT_EQ(before, Body());
}

// The marks of "MarkDelimitedHTML=Yes" are written before the rendering: when they cannot be, the
// export stops with that failure instead of rendering the delimited HTML as text.
TEST_F(SaveAsTest, AFailedMarkOfDelimitedHTMLStopsTheExport) {
  Load(Records().Text("a [<b>]bold[</b>] c"));
  const auto before = Body();
  plat::FailNth(plat::FaultPoint::ItemAppend, 1);
  SaveAsHTMLInternal(item, "", "HTML", "MarkDelimitedHTML=Yes CreateRTItem=No Overwrite=Yes", 0, nullptr, 0, 0,
                     nullptr, nullptr);
  plat::ClearFaults();
  EXPECT_EQ(plat::kErrInjected, item->LastStatus);
  EXPECT_EQ(kErrorRenderingFailed, item->ErrorNumber);
  EXPECT_EQ(before, Body());
}

// The rendering replaces the item as its text: the words, and the markup written as text.
TEST_F(SaveAsTest, ANewItemReplacesTheOldOneWithTheRendering) {
  const auto before = Body();
  ConvertToHTML(item, "", "HTML", "Overwrite=Yes OutputToEvent=Yes OutputAllToEvent=Yes", 0, nullptr);
  EXPECT_EQ(0, item->ErrorNumber);
  EXPECT_EQ(kRTOk, item->LastStatus);
  const auto after = Body();
  EXPECT_NE(before, after);
  std::string bytes;
  for (const auto& value : after) bytes.append(value.begin(), value.end());
  EXPECT_NE(std::string::npos, bytes.find("Quarterly report"));
  EXPECT_NE(std::string::npos, bytes.find("&lt;markup&gt;"));
  EXPECT_EQ(nullptr, session->State->OutputChunk);
}

TEST_F(SaveAsTest, ACallersBufferReceivesAnItemRenderingBehindEightBytes) {
  std::vector<char> buffer(kGenerationBufferSize, 'x');
  SaveAsHTMLInternal(item, "Copy", "HTML", "CreateRTItem=No", 0, buffer.data(), buffer.size(), 0, nullptr, nullptr);
  EXPECT_EQ(0, item->ErrorNumber);
  EXPECT_EQ(std::string(8, 'x'), std::string(buffer.data(), 8));
  EXPECT_TRUE(StartsWith(buffer.data() + 8, DocumentStart(false))) << buffer.data() + 8;
}

TEST_F(SaveAsTest, AnExportGoesToItsFileOrToExportHtm) {
  ScratchDir dir;
  const std::string path = dir.File("out.htm");
  ExportToHTML(item, path.c_str(), "HTML", "AddNewlines=CRLF", 0, nullptr);
  EXPECT_EQ(0, item->ErrorNumber);
  const std::string text = testsupport::ReadFileBytes(path);
  EXPECT_TRUE(StartsWith(text, std::string(kHTMLDoctype)));
  EXPECT_TRUE(EndsWith(text, "</body></html>\n"));
  EXPECT_FALSE(Contains(text, "\r"));  // files end their lines with LF alone

  // An empty name writes "export.htm" in the current folder.
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  char pattern[] = "/tmp/genentry_cwd_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  ASSERT_EQ(0, chdir(pattern));
  ExportToHTML(item, "", "HTML", nullptr, 0, nullptr);
  const std::string exported = testsupport::ReadFileBytes("export.htm");
  unlink("export.htm");
  EXPECT_EQ(0, chdir(saved));
  rmdir(pattern);
  EXPECT_TRUE(EndsWith(exported, "</body></html>"));
}

TEST_F(SaveAsTest, AFileThatCannotBeOpenedIsShownAndReported) {
  testsupport::MessageCapture messages;
  ExportToHTML(item, "/no/such/folder/x.htm", "HTML", nullptr, 0, nullptr);
  EXPECT_EQ(kRTNotFound, item->ErrorNumber);
  ASSERT_EQ(1u, messages.Messages().size());
  EXPECT_EQ("ORVEL: Export to HTML filename '/no/such/folder/x.htm' invalid", messages.Messages()[0]);
}

TEST_F(SaveAsTest, CollectHTMLOutputWithoutAnOutputChunkDoesNothing) {
  session->State->OutputChunk = nullptr;
  EXPECT_EQ(0, CollectHTMLOutput(chunk, "text", 4));
  EXPECT_EQ(0, CollectHTMLOutput(nullptr, "text", 4));
}

// ---------------------------------------------------------------------------------------------
// The render action

TEST_F(GenEntryTest, TheRenderActionWithoutAGenerationContextChangesNothing) {
  const auto before = testsupport::InstanceValues(note, kBody);
  chunk->AlterRichText(kActionRender, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kRTOk, chunk->Status);
  EXPECT_EQ(before, testsupport::InstanceValues(note, kBody));
}

// ---------------------------------------------------------------------------------------------
// Style sheet and head

class HeadTest : public GenEntryTest {
 protected:
  void TearDown() override {
    if (ctx) {
      // The dispatcher gives the rules back when its run ends; here the test does.
      for (uint16_t i = 0; i < ctx->PABClassCount; ++i) FreePoolMemory(session.get(), ctx->PABClassRules[i]);
      for (uint16_t i = 0; i < ctx->BorderClassCount; ++i) FreePoolMemory(session.get(), ctx->BorderClassRules[i]);
      ReleaseGenerationContext(ctx.get());
    }
    if (list != nullptr) {
      FreeCDRecordList(session.get(), list);
      delete list;
    }
    GenEntryTest::TearDown();
  }

  // The head writer on the whole item, after an empty output.
  std::string Head(const Records& body, const char* options, const char* mode = "HTML") {
    Load(body);
    RTStatus st = kRTOk;
    list = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, &st);
    EXPECT_EQ(kRTOk, st);
    ctx = std::make_unique<XMLGen_Info>();
    GenerationArgs args;
    args.Options = options;
    args.OptionsLength = options != nullptr ? static_cast<uint16_t>(std::strlen(options)) : 0;
    args.GenerationModeName = mode;
    EXPECT_EQ(kRTOk, SetUpGenerationContext(ctx.get(), chunk, args, nullptr));
    ctx->OutputCursor = ctx->OutputBuffer;
    ctx->OutputBuffer[0] = '\0';
    ctx->CurrentRecord = list->FirstNode;
    ctx->RangeEndRecord = nullptr;
    XMLScratch_Info scratch;
    scratch.Session = session.get();
    EXPECT_EQ(kRTOk, WriteStyleSheetAndHead(ctx.get(), &scratch));
    ReleaseXMLScratch(&scratch);
    return ctx->OutputBuffer;
  }
  std::vector<std::string> Rules() const {
    std::vector<std::string> rules;
    for (uint16_t i = 0; i < ctx->PABClassCount; ++i) rules.emplace_back(ctx->PABClassRules[i]);
    return rules;
  }

  std::unique_ptr<XMLGen_Info> ctx;
  CDRecordList_Info* list = nullptr;
};

// A paragraph definition without the margin-extension flags of the fixture kit's definitions.
Records& Definition(Records& r, uint16_t id, uint16_t flags, uint16_t leftMargin, uint16_t flags2) {
  Records one;
  one.PabDef(id, leftMargin);
  std::vector<uint8_t> bytes = one.RecordBytes(0);
  plat::PutU16(bytes.data() + 62, flags);
  plat::PutU16(bytes.data() + 68, flags2);
  return r.Record(0xFF82, std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
}

struct RuleCase {
  const char* name;
  uint16_t flags;
  uint16_t leftMargin;
  uint16_t flags2;
  const char* options;
  const char* rule;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ClassRuleTest : public HeadTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ClassRuleTest, OneRulePerDefinition) {
  const RuleCase& c = GetParam();
  Records r;
  Definition(r, 7, c.flags, c.leftMargin, c.flags2).PabRef(7).Text("x");
  Head(r, c.options);
  EXPECT_EQ(std::vector<std::string>{c.rule}, Rules());
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, ClassRuleTest,
    ::testing::Values(
        RuleCase{"PlainAtOneInch", 0x0100, 1440, 0, nullptr, "div.pabid7 {} "},
        RuleCase{"PlainIndented", 0x0100, 2160, 0, nullptr, "div.pabid7 {margin-left: 0.50in; } "},
        RuleCase{"PlainInline", 0x0100, 2160, 0, "MoveStylesInline=Yes", "margin-left: 0.50in;"},
        RuleCase{"BulletNear", 0x0400, 1728, 0, nullptr,
                 "ul.pabid7 {padding-left: 0.25in; margin-left: 0.95in; list-style-type: disc; margin-top: 0; "
                 "margin-bottom: 0; } "},
        RuleCase{"BulletFar", 0x0400, 1729, 0, nullptr,
                 "ul.pabid7 {margin-left: 0.20in; list-style-type: disc; margin-top: 0; margin-bottom: 0; } "},
        RuleCase{"BulletImage", 0x0400, 1440, 0, "CSSBulletGraphic=dot.gif",
                 "ul.pabid7 {padding-left: 0.25in; margin-left: 0.75in; list-style: url('dot.gif') disc; "
                 "margin-top: 0; margin-bottom: 0; } "},
        RuleCase{"LowerAlpha", 0x1000, 1440, 0x1802, nullptr,
                 "ol.pabid7 {padding-left: 0.25in; margin-left: 0.75in; list-style-type: lower-alpha; margin-top: "
                 "0; margin-bottom: 0; } "},
        RuleCase{"UpperRoman", 0x1000, 1440, 0x0802, nullptr,
                 "ol.pabid7 {padding-left: 0.25in; margin-left: 0.75in; list-style-type: upper-roman; margin-top: "
                 "0; margin-bottom: 0; } "},
        RuleCase{"RightToLeft", 0x0100, 1440, 0x4000, nullptr, "div.pabid7 { direction: rtl;} "},
        // No margin reaches left of the window: a paragraph under one inch starts at its edge.
        RuleCase{"PlainUnderOneInch", 0x0100, 720, 0, nullptr, "div.pabid7 {} "},
        RuleCase{"PlainAtZero", 0x0100, 0, 0, "MoveStylesInline=Yes", ""},
        RuleCase{"BulletAtZero", 0x0400, 0, 0, nullptr,
                 "ul.pabid7 {padding-left: 0.25in; margin-left: 0.00in; list-style-type: disc; margin-top: 0; "
                 "margin-bottom: 0; } "}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST_F(HeadTest, WithoutDefinitionsTheStyleBlockIsLeftOut) {
  Records r;
  r.Text("only text");
  EXPECT_EQ("</head><body text='#000000' bgcolor='#ffffff'>", Head(r, nullptr));
}

TEST_F(HeadTest, AFragmentGetsNeitherHeadNorBody) {
  Records r;
  r.PabDef(1).PabRef(1).Text("x");
  EXPECT_EQ("", Head(r, "Generation=Fragment"));
  EXPECT_EQ(1, ctx->PABClassCount);  // the rules are there for the paragraphs to write inline
}

TEST_F(HeadTest, TheMostFrequentFontBecomesTheBodyFont) {
  Records r;
  r.PabDef(1).PabRef(1);
  for (int i = 0; i < 60; ++i) r.Text("red words ", FontId{kFaceSans, 0, kColorRed, 10});
  const std::string head = Head(r, nullptr);
  EXPECT_TRUE(Contains(head, "<style type=\"text/css\">body {font-size: 10pt; color: #ff0000; }</style></head>")) << head;
  EXPECT_TRUE(EndsWith(head, "<body text='#ff0000' bgcolor='#ffffff'>")) << head;
  EXPECT_EQ(kColorRed, ctx->BaseFont[kFontIDColor]);
}

TEST_F(HeadTest, CellsWithTheSameBordersShareOneRule) {
  // Cells whose four borders are 1 pixel (two bits each, left first) and one with only a top border.
  auto cell = [](Records& r, uint8_t column, uint8_t borders) {
    r.Byte(0xA4, {0, column, 0x68, 0x01, 0x08, 0x07, 0, 0, borders, 0, 0, 0, 0, 1, 0, 0});
  };
  Records r;
  r.PabDef(1).PabRef(1).TableBegin();
  cell(r, 0, 0x55);
  cell(r, 1, 0x55);
  cell(r, 2, 0x20);
  r.TableEnd();
  Head(r, "CSSBorders=Yes");
  ASSERT_EQ(2, ctx->BorderClassCount);
  EXPECT_STREQ("1111", ctx->BorderClassKeys[0]);
  EXPECT_STREQ("td.brdr1111, th.brdr1111 {border:1px solid black; }", ctx->BorderClassRules[0]);
  EXPECT_STREQ("2000", ctx->BorderClassKeys[1]);
  EXPECT_STREQ("td.brdr2000, th.brdr2000 {border-top:2px solid black; border-left:none; border-right:none; "
            "border-bottom:none; }",
               ctx->BorderClassRules[1]);
}

TEST_F(HeadTest, EveryFontOfTheRunGetsAStyleMapping) {
  Records r;
  r.PabDef(1).PabRef(1).Text("a", FontId{kFaceMono, kAttrItalic, 0, 10}).Text("b");
  Head(r, nullptr);
  const uint8_t mono[4] = {kFaceMono, kAttrItalic, 0, 10};
  EXPECT_NE(nullptr, item->GetStyleMappingByFontID(plat::GetU32(mono), 1));
  EXPECT_EQ(nullptr, ctx->OpenTags);  // no tag stays open after the mappings were built
}

}  // namespace

// ThreeByThree with one merged cell: the first row's first two cells ("wide": its record stands at
// the second position, the first is covered), or the second column's first two rows ("tall", at the
// second row). Each column's cells have a colour of their own (palette 1 to 3).
Records ThreeByThreeMerged(bool wide) {
  Records r;
  r.PabDef(1).PabRef(1).Text("before");
  r.TableBegin(0, 0, 0);
  for (uint8_t row = 0; row < 3; ++row) {
    for (uint8_t column = 0; column < 3; ++column) {
      testsupport::CellSpec spec{.Row = row, .Column = column};
      spec.Background = static_cast<uint16_t>(column + 1);
      std::string text = "r" + std::to_string(row + 1) + "c" + std::to_string(column + 1);
      const uint8_t coveredRow = 0, coveredColumn = wide ? 0 : 1;
      const uint8_t spanRow = wide ? 0 : 1, spanColumn = 1;
      if (row == coveredRow && column == coveredColumn) {
        spec.Flags = wide ? 0x04 : 0x08;
        text.clear();
      } else if (row == spanRow && column == spanColumn) {
        (wide ? spec.ColumnSpan : spec.RowSpan) = 2;
        text = wide ? "wide" : "tall";
      }
      r.Cell(spec).Text(text);
    }
  }
  r.TableEnd().PabRef(1).Text("after");
  return r;
}

// A column of a table with a merged cell is still a one-column table of the column's own cells: no
// cell of another column is written in it, no span reaches past it, and the merged cell's text
// stands where its record stands.
TEST_F(GenEntryTest, AColumnWithAMergedCellWritesOnlyItsOwnCells) {
  SKIP_WITHOUT_XMLLINT();
  SKIP_WITHOUT_ONSGMLS();
  struct Case {
    bool Wide;
    const char* Definition;
    bool OneColumn;    // no span may be written
    const char* Body;  // the tags without attributes, and the text
  };
  const Case cases[] = {
      {true, "Inside Table 1; Column 1", true,
       "<table><tr><td></td></tr><tr><td>r2c1</td></tr><tr><td>r3c1</td></tr></table>"},
      {true, "Inside Table 1; Column 2", true,
       "<table><tr><td>wide</td></tr><tr><td>r2c2</td></tr><tr><td>r3c2</td></tr></table>"},
      {true, "Inside Table 1; Column 3", true,
       "<table><tr><td>r1c3</td></tr><tr><td>r2c3</td></tr><tr><td>r3c3</td></tr></table>"},
      {false, "Inside Table 1; Column 2", true,
       "<table><tr><td></td></tr><tr><td>tall</td></tr><tr><td>r3c2</td></tr></table>"},
      {false, "Table 1; Row *; Column 3", true,
       "<table><tr><td>r1c3</td></tr><tr><td>r2c3</td></tr><tr><td>r3c3</td></tr></table>"},
      // A run that goes on past its column is written as the table's rows are.
      {true, "Table 1; Starts With Column 3", false,
       "<table><tr><td>r1c3</td></tr><tr><td>r2c1</td><td>r2c2</td><td>r2c3</td></tr><tr><td>r3c1</td><td>r3c2</td>"
       "<td>r3c3</td></tr></table>"},
      {false, "Table 1", false,
       "<table><tr><td>r1c1</td><td>tall</td><td>r1c3</td></tr><tr><td>r2c1</td><td>r2c3</td></tr><tr><td>r3c1</td>"
       "<td>r3c2</td><td>r3c3</td></tr></table>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Wide ? "wide: " : "tall: ") + c.Definition);
    Load(ThreeByThreeMerged(c.Wide));
    TavloRTChunk* part = item->DefineChunk(c.Definition);
    ASSERT_NE(nullptr, part);
    const std::string html = Render("HTML", "SuppressDivInfo=Yes", part);
    delete part;
    EXPECT_EQ(c.Body, BodyTags(html)) << html;
    if (c.OneColumn) {
      EXPECT_FALSE(Contains(html, "colspan")) << html;
      EXPECT_FALSE(Contains(html, "rowspan")) << html;
      // Every cell written is the column's own: all in the column's colour.
      std::set<std::string> colours;
      for (size_t at = html.find("bgcolor=", html.find("<table")); at != std::string::npos; at = html.find("bgcolor=", at + 1))
        colours.insert(html.substr(at, 17));
      EXPECT_EQ(1u, colours.size()) << html;
    }
    EXPECT_EQ(std::vector<std::string>{}, DocumentFindings(html, false)) << html;
  }
}
