// The import's front ends and drivers: the options each reads into the context, the statuses of each
// way out (no source, web images refused, parser errors, a text that does not translate), that the
// walk's stream is never left diverted, the character set the text nodes are read in (UTF-8, Latin-1
// and raw sources, a page whose meta element declares another set), and AppendHTML through the
// exported classes: received mail's pass-through class, hidden text on pages with and without Office
// namespaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlparser/htmlparser.h"
#include "platform/faults.h"
#include "platform/lmbcs.h"
#include "platform/settings.h"
#include "store/altercontext.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

// A zero-filled walk context of the session, as the engine makes one per call.
struct Walk {
  explicit Walk(LSXLsiSession* session) : context(new AlterContext_Info{}) { context->session = session; }
  ~Walk() { delete context; }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  bool Diverted() const { return context->writer.ImportContext != nullptr || context->writer.AppendPendingRecord != nullptr; }
  AlterContext_Info* context;
};

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
    plat::SettingsRemove("iVornastelNoImageSkip");
    plat::SettingsRemove("iVornastelDocLinkText");
    char folder[] = "/tmp/tavlo-import-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override {
    plat::ClearFaults();
    plat::SettingsRemove("iVornastelNoImageSkip");
    plat::SettingsRemove("iVornastelDocLinkText");
    ReleaseHTMLParserTables();
    ParserOptions = HTMLParserOptions_Info{};
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string WriteFile(const std::string& name, std::string_view bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // The text of the first text node below the body, as the lexer's buffer holds it.
  static std::string FirstText(const HTMLImport_Info& import) {
    std::vector<const HTMLNode_Info*> stack{import.Root};
    while (!stack.empty()) {
      const HTMLNode_Info* node = stack.back();
      stack.pop_back();
      if (node->nodeType == kHTMLText && node->parent != nullptr && node->parent->elementName != nullptr &&
          std::string_view(node->parent->elementName) == "p")
        return std::string(NodeText(import.Lexer, node));
      for (const HTMLNode_Info* c = node->lastChild; c != nullptr; c = c->prevSibling) stack.push_back(c);
    }
    return {};
  }

  LSXLsiSession session_;
  std::string dir_;
};

TEST_F(FrontEndTest, MissingSourcesAnswer259AndLeaveNothingDiverted) {
  Walk walk(&session_);
  EXPECT_EQ(ImportHTMLFile((dir_ + "/none.html").c_str(), "", walk.context), kRTFileOpenFailed);
  EXPECT_FALSE(walk.Diverted());
  EXPECT_EQ(ImportHTMLText("", 0, "", walk.context, nullptr, ImportMode::ParseAndConvert), kRTFileOpenFailed);
  auto kept = std::make_unique<HTMLImport_Info>();
  EXPECT_EQ(ImportHTMLText(nullptr, 0, "", walk.context, kept.get(), ImportMode::ParseOnly), kRTFileOpenFailed);
  EXPECT_EQ(kept->OptionsText, nullptr);
  EXPECT_EQ(ImportHTMLField(nullptr, 0, "", walk.context), kRTFileOpenFailed);
  EXPECT_FALSE(walk.Diverted());
}

TEST_F(FrontEndTest, WebImagesAreRefusedUnlessTheServerAllowsThem) {
  struct Case {
    const char* html;
    const char* setting;  // "iVornastelNoImageSkip", null: absent
    RTStatus expected;
  };
  const Case cases[] = {
      {"<p>x<img src=\"http://example.com/a.gif\"></p>", nullptr, kRTRenderingSkipped},
      {"<div><table><tr><td><img src='HTTPS://example.com/b.png'></td></tr></table></div>", nullptr, kRTRenderingSkipped},
      // Converted: a walk without an item has nowhere to write the pictures and records.
      {"<p>x<img src=\"cid:part1@example\"></p>", nullptr, kRTBadArgument},
      {"<p>x<img src=\"CID:part1@example\"></p>", nullptr, kRTBadArgument},
      {"<p>x<img alt=\"no source\"></p>", nullptr, kRTBadArgument},
      {"<p>x<img src=\"http://example.com/a.gif\"></p>", "1", kRTBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    if (c.setting != nullptr) plat::SettingsSet("iVornastelNoImageSkip", c.setting);
    Walk walk(&session_);
    EXPECT_EQ(ImportHTMLText(c.html, 0, "", walk.context, nullptr, ImportMode::ParseAndConvert), c.expected);
    EXPECT_FALSE(walk.Diverted());
  }
}

TEST_F(FrontEndTest, ParserErrorsEndTheImportWith257) {
  // A frameset given twice is an error the parser counts.
  const char* html = "<html><frameset><frame src=a.html></frameset><frameset><frame src=b.html></frameset></html>";
  Walk walk(&session_);
  EXPECT_EQ(ImportHTMLText(html, 0, "", walk.context, nullptr, ImportMode::ParseAndConvert), kRTErrorNumberSet);
  EXPECT_FALSE(walk.Diverted());
}

TEST_F(FrontEndTest, OptionsReachTheContext) {
  struct Case {
    std::string options;
    uint8_t size3;
    std::string imageView;
    std::string basePath;
    uint32_t resolveDoclinks, resolveResources, autoAttach, allowZero, preserveNotes;
    float pixels, ems;
  };
  const std::string longPath(700, 'p');
  const std::string longOption = "BasePathname=" + longPath + " ImageView=" + std::string(50, 'v');
  const Case cases[] = {
      {"", 12, "$QVIV", "", 1, 0, 1, 0, 0, 15, 0.15f},
      {"Size3=13 ImageView=MyView PreserveImageNotes=Yes AllowZeroSize=Yes", 13, "MyView", "", 1, 0, 1, 1, 1, 15, 0.15f},
      {"Size3=0", 12, "$QVIV", "", 1, 0, 1, 0, 0, 15, 0.15f},
      {"Size3=300", 12, "$QVIV", "", 1, 0, 1, 0, 0, 15, 0.15f},
      {"Size3=255", 255, "$QVIV", "", 1, 0, 1, 0, 0, 15, 0.15f},
      {"ResolveDoclinks=NO ResolveLocalResources=Yes AutoAttachFiles=No", 12, "$QVIV", "", 0, 1, 0, 0, 0, 15, 0.15f},
      {"QuorEditor=FCKeditor ResolveDoclinks=NO", 12, "$QVIV", "", 0, 1, 1, 0, 0, 15, 0.15f},
      {"BasePathname=c:\\web\\site", 12, "$QVIV", "c:/web/site", 1, 0, 1, 0, 0, 15, 0.15f},
      {"PixelMultiplier=20 EMMultiplier=0.2", 12, "$QVIV", "", 1, 0, 1, 0, 0, 20, 0.2f},
      {"PixelMultiplier=150 EMMultiplier=0.01", 12, "$QVIV", "", 1, 0, 1, 0, 0, 15, 0.15f},
      {longOption, 12, std::string(31, 'v'), std::string(511, 'p'), 1, 0, 1, 0, 0, 15, 0.15f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Walk walk(&session_);
    // Parsed with the options, then converted with them: the kept context shows what was read.
    auto kept = std::make_unique<HTMLImport_Info>();
    ASSERT_EQ(ImportHTMLText("<p>x</p>", 0, c.options.c_str(), walk.context, kept.get(), ImportMode::ParseOnly), kRTOk);
    EXPECT_NE(kept->Root, nullptr);
    // A walk without an item has nowhere to replay the records into.
    EXPECT_EQ(ImportHTMLText(nullptr, 0, c.options.c_str(), walk.context, kept.get(), ImportMode::ConvertKept),
              kRTBadArgument);
    EXPECT_EQ(kept->FontSizes[3], c.size3);
    EXPECT_EQ(kept->FontSizes[0], 10);
    EXPECT_EQ(kept->FontSizes[7], 32);
    EXPECT_EQ(std::string(kept->ImageView), c.imageView);
    EXPECT_EQ(std::string(kept->BasePathname), c.basePath);
    EXPECT_EQ(kept->ResolveDoclinks, c.resolveDoclinks);
    EXPECT_EQ(kept->ResolveLocalResources, c.resolveResources);
    EXPECT_EQ(kept->AutoAttachFiles, c.autoAttach);
    EXPECT_EQ(kept->AllowZeroSize, c.allowZero);
    EXPECT_EQ(kept->PreserveImageNotes, c.preserveNotes);
    EXPECT_FLOAT_EQ(kept->PixelMultiplier, c.pixels);
    EXPECT_FLOAT_EQ(kept->EMMultiplier, c.ems);
    EXPECT_EQ(kept->BasePABID, 1);
    // The conversion took the tree, the lexer and every owned text with it.
    EXPECT_EQ(kept->Root, nullptr);
    EXPECT_EQ(kept->Lexer, nullptr);
    EXPECT_EQ(kept->OptionsText, nullptr);
    EXPECT_EQ(kept->LocalResourcePrefix, nullptr);
    EXPECT_FALSE(walk.Diverted());
  }
}

TEST_F(FrontEndTest, DoclinkTextComesFromTheServerOrTheOptions) {
  struct Case {
    const char* setting;
    std::string options;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, "", "Link"},
      {nullptr, "DoclinkText=\"Open it\"", "Open it"},
      {nullptr, "DoclinkText=" + std::string(80, 'd'), std::string(64, 'd')},
      {"Server text", "DoclinkText=Mine", "Server text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    plat::SettingsRemove("iVornastelDocLinkText");
    if (c.setting != nullptr) plat::SettingsSet("iVornastelDocLinkText", c.setting);
    Walk walk(&session_);
    auto kept = std::make_unique<HTMLImport_Info>();
    ASSERT_EQ(ImportHTMLText("<p>x</p>", 0, c.options.c_str(), walk.context, kept.get(), ImportMode::ParseOnly), kRTOk);
    ASSERT_NE(kept->DoclinkText, nullptr);
    EXPECT_EQ(std::string(kept->DoclinkText), c.expected);
    ReleaseImportContents(kept.get());
  }
}

TEST_F(FrontEndTest, TextIsReadInTheSetItIsWrittenIn) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* options;
    std::string text;      // the paragraph as the lexer holds it
    uint16_t charsetID;    // what the readers take it as
  };
  const Case cases[] = {
      {"UTF-8", "<p>Gr\xC3\xBC\xC3\x9F" "e</p>", "", "Gr\xC3\xBC\xC3\x9F" "e", plat::kCharsetUtf8},
      {"Latin-1 declared in the options", "<p>Gr\xFC\xDF" "e</p>", "Charset=iso-8859-1", "Gr\xC3\xBC\xC3\x9F" "e", plat::kCharsetUtf8},
      {"Windows-1252 declared in the options", "<p>\x93quoted\x94</p>", "Charset=windows-1252",
       "\xE2\x80\x9Cquoted\xE2\x80\x9D", plat::kCharsetUtf8},
      {"raw, as the mail reader leaves LMBCS", "<p>abc</p>", "CharEncoding=raw", "abc", plat::kCharsetLmbcs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walk walk(&session_);
    auto kept = std::make_unique<HTMLImport_Info>();
    ASSERT_EQ(ImportHTMLText(c.bytes.c_str(), 0, c.options, walk.context, kept.get(), ImportMode::ParseOnly), kRTOk);
    EXPECT_EQ(FirstText(*kept), c.text);
    EXPECT_EQ(ImportHTMLText(nullptr, 0, c.options, walk.context, kept.get(), ImportMode::ConvertKept), kRTBadArgument);
    EXPECT_EQ(kept->CharsetID, c.charsetID);
  }
}

TEST_F(FrontEndTest, FileImportReadsThePageInTheSetItsMetaDeclares) {
  const std::string path = WriteFile("latin.html",
                                     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                                     "<title>t</title></head><body><p>Gr\xFC\xDF" "e</p></body></html>");
  auto import = std::make_unique<HTMLImport_Info>();
  ASSERT_EQ(ParseHTMLFile(path.c_str(), "indent", import.get()), kRTOk);
  EXPECT_EQ(FirstText(*import), "Gr\xC3\xBC\xC3\x9F" "e");
  char charset[32];
  EXPECT_EQ(FindMetaCharset(import->Root, charset, sizeof charset), 1);
  EXPECT_STREQ(charset, "iso-8859-1");
  ReleaseImportContents(import.get());

  // Raw bytes stay as read, and the readers take them in the declared set.
  import = std::make_unique<HTMLImport_Info>();
  ASSERT_EQ(ParseHTMLFile(path.c_str(), "indent CharEncoding=raw", import.get()), kRTOk);
  EXPECT_EQ(FirstText(*import), "Gr\xFC\xDF" "e");
  Walk walk(&session_);
  EXPECT_EQ(ConvertParsedHTML("indent", walk.context, import.get()), kRTBadArgument);
  EXPECT_EQ(import->CharsetID, plat::kCharsetIso88591);
  ReleaseImportContents(import.get());
}

// A page read from a file keeps its no-break spaces as the characters they are, as a received
// message does: a div or a span holding one alone holds text, and the line it draws stays.
TEST_F(FrontEndTest, AFileKeepsItsNoBreakSpaces) {
  struct Case {
    const char* body;
    std::string text;
  };
  const Case cases[] = {
      {"<p>&nbsp;</p>", "\xC2\xA0"},
      {"<p>a&nbsp;&#160;b</p>", "a\xC2\xA0\xC2\xA0" "b"},
      {"<p><span>&nbsp;</span></p>", "\xC2\xA0"},
      {"<p>x &nbsp;</p>", "x \xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string path = WriteFile("nbsp.html", std::string("<html><body>") + c.body + "</body></html>");
    auto import = std::make_unique<HTMLImport_Info>();
    ASSERT_EQ(ParseHTMLFile(path.c_str(), "", import.get()), kRTOk);
    std::string text;
    for (HTMLNode_Info* n = import->Root; n != nullptr;) {
      if (n->nodeType == kHTMLText) text += std::string(NodeText(import->Lexer, n));
      if (n->firstChild != nullptr) {
        n = n->firstChild;
        continue;
      }
      while (n != nullptr && n->nextSibling == nullptr) n = n->parent;
      if (n != nullptr) n = n->nextSibling;
    }
    EXPECT_EQ(text, c.text);
    ReleaseImportContents(import.get());
  }
}

// A page whose text does not translate into LMBCS fails its conversion with the translation's status,
// whatever the walk answered: raw bytes declared in "VISCII", a set the host names (3314) that no
// converter serves. They were kept as they were, to read as code page 850.
TEST_F(FrontEndTest, TextThatDoesNotTranslateFailsTheConversion) {
  const std::string path = WriteFile("viscii.html",
                                     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=VISCII\">"
                                     "</head><body><p>Vi\xF2t</p></body></html>");
  auto import = std::make_unique<HTMLImport_Info>();
  ASSERT_EQ(ParseHTMLFile(path.c_str(), "indent CharEncoding=raw", import.get()), kRTOk);
  Walk walk(&session_);
  EXPECT_EQ(ConvertParsedHTML("indent", walk.context, import.get()), plat::kErrBadCharset);
  EXPECT_EQ(import->CharsetID, 3314);
  ReleaseImportContents(import.get());
}

TEST_F(FrontEndTest, FindMetaCharsetReadsOnlyContentTypeMetas) {
  struct Case {
    const char* head;
    int found;
    const char* name;
  };
  const Case cases[] = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\">", 1, "windows-1250"},
      {"<meta http-equiv=\"content-type\" content=\"text/html\">", 0, ""},
      {"<meta name=\"description\" content=\"a charset=utf-8 page\">", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    Walk walk(&session_);
    auto kept = std::make_unique<HTMLImport_Info>();
    const std::string html = std::string("<html><head><title>t</title>") + c.head + "</head><body><p>x</p></body></html>";
    ASSERT_EQ(ImportHTMLText(html.c_str(), 0, "", walk.context, kept.get(), ImportMode::ParseOnly), kRTOk);
    char name[8] = "junk";
    EXPECT_EQ(FindMetaCharset(kept->Root, name, sizeof name), c.found);
    // Cut to the buffer, never past it.
    EXPECT_EQ(std::string(name), std::string(c.name).substr(0, 7));
    ReleaseImportContents(kept.get());
  }
}

TEST_F(FrontEndTest, DeepTreesAreSearchedWithoutRecursion) {
  // Built by hand: the parser itself keeps its trees far shallower.
  HTMLNode_Info* root = CreateNode();
  HTMLNode_Info* at = root;
  for (int i = 0; i < 200000; ++i) {
    HTMLNode_Info* child = CreateNode();
    child->nodeType = kHTMLStartTag;
    AppendChild(at, child);
    at = child;
  }
  HTMLNode_Info* img = CreateNode();
  img->nodeType = kHTMLEmptyTag;
  img->elementName = DuplicateParserString("img");
  AddNodeAttribute(img, "src", "http://example.com/deep.gif");
  AppendChild(at, img);
  EXPECT_EQ(HasExternalImageSource(root), 1);
  // Freed from the bottom up: the parser's own release goes down the levels one call each.
  for (HTMLNode_Info* node = img; node != nullptr;) {
    HTMLNode_Info* parent = node->parent;
    if (parent != nullptr) parent->firstChild = parent->lastChild = nullptr;
    node->parent = nullptr;
    FreeNodeChain(node);
    node = parent;
  }
}

TEST_F(FrontEndTest, ParseOnlyKeepsTheParseForALaterConversion) {
  Walk walk(&session_);
  auto kept = std::make_unique<HTMLImport_Info>();
  ASSERT_EQ(ImportHTMLText("<p>one</p>", 0, "Size2=9", walk.context, kept.get(), ImportMode::ParseOnly), kRTOk);
  ASSERT_NE(kept->Lexer, nullptr);
  EXPECT_STREQ(kept->OptionsText, "Size2=9");
  EXPECT_FALSE(walk.Diverted());
  // A second parse into the same context frees the first.
  ASSERT_EQ(ImportHTMLText("<p>two</p>", 0, "Size2=11", walk.context, kept.get(), ImportMode::ParseOnly), kRTOk);
  EXPECT_EQ(FirstText(*kept), "two");
  EXPECT_EQ(ImportHTMLText(nullptr, 0, "Size2=7", walk.context, kept.get(), ImportMode::ConvertKept), kRTBadArgument);
  EXPECT_EQ(kept->FontSizes[2], 7);
  EXPECT_EQ(kept->Root, nullptr);
}

TEST_F(FrontEndTest, FailedAllocationsLeaveNothingDiverted) {
  Walk walk(&session_);
  const std::string path = WriteFile("page.html", "<p>x</p>");
  // What the import answers when nothing fails (this bare walk has no item to write into).
  const RTStatus clean = ImportHTMLFile(path.c_str(), "", walk.context);
  EXPECT_NE(clean, kRTNoMemory);
  for (unsigned n = 1; n < 5000; ++n) {
    SCOPED_TRACE(n);
    plat::FailNth(plat::FaultPoint::HeapAllocate, n);
    const RTStatus status = ImportHTMLFile(path.c_str(), "", walk.context);
    const bool pending = plat::FaultPending(plat::FaultPoint::HeapAllocate);
    plat::ClearFaults();
    EXPECT_FALSE(walk.Diverted());
    if (pending) {
      EXPECT_EQ(status, clean);
      break;
    }
    EXPECT_TRUE(status == kRTNoMemory || status == clean) << status;
  }
}

// Through the exported classes: a note's blank "Body" and its default chunk.
class AppendHTMLTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    ASSERT_EQ(plat::NoteCreate(db_.Handle(), &note_), plat::kOK);
    item_ = new TavloRTItem(&session_);
    ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), kRTOk);
    chunk_ = item_->DefaultChunk;
    ASSERT_NE(chunk_, nullptr);
  }
  void TearDown() override {
    plat::NoteClose(note_);
    FrontEndTest::TearDown();
  }
  std::vector<uint8_t> SavedBody() {
    EXPECT_EQ(item_->Save(), kRTOk);
    return testsupport::ItemValue(note_, "Body");
  }

  testsupport::NotesDb db_;
  plat::NoteHandle note_ = 0;
  TavloRTItem* item_ = nullptr;  // the session's
  TavloRTChunk* chunk_ = nullptr;
};

TEST_F(AppendHTMLTest, MissingFileAnswers259WithError20032) {
  const std::vector<uint8_t> before = SavedBody();
  EXPECT_EQ(chunk_->AppendHTML("", (dir_ + "/missing.html").c_str(), ""), kRTFileOpenFailed);
  EXPECT_EQ(chunk_->ErrorNumber, kImportNoSourceError);
  EXPECT_EQ(SavedBody(), before);
}

TEST_F(AppendHTMLTest, WebImagesAnswer14409AndWriteNothing) {
  const std::vector<uint8_t> before = SavedBody();
  EXPECT_EQ(chunk_->AppendHTML("IN", "<p>Hello <img src=\"http://example.com/x.gif\"></p>", ""), kRTRenderingSkipped);
  EXPECT_EQ(chunk_->ErrorNumber, kRTRenderingSkipped);
  EXPECT_EQ(SavedBody(), before);
}

TEST_F(AppendHTMLTest, ConversionWritesThePage) {
  auto count = [](const std::vector<uint8_t>& body) {
    const std::string bytes(body.begin(), body.end());
    size_t n = 0;
    for (size_t at = bytes.find("Hello"); at != std::string::npos; at = bytes.find("Hello", at + 1)) ++n;
    return n;
  };
  const std::vector<uint8_t> before = SavedBody();
  EXPECT_EQ(chunk_->AppendHTML("IN", "<p>Hello</p>", ""), kRTOk);
  EXPECT_EQ(count(SavedBody()), count(before) + 1);
  const std::string path = WriteFile("page.html", "<p>Hello</p>");
  EXPECT_EQ(chunk_->AppendHTML("FILE", path.c_str(), ""), kRTOk);
  EXPECT_EQ(count(SavedBody()), count(before) + 2);
  EXPECT_EQ(chunk_->AppendImportFile(path.c_str(), "Tavlo page.htm"), kRTOk);
}

// A chunk converting a received message's HTML reads the pass-through class as an ordinary span,
// whether or not a parse was kept for it: no pass-through record, the marked text stays text. The
// same call for a caller's own text keeps the class's meaning.
TEST_F(AppendHTMLTest, ReceivedMailHasNoPassthroughHTML) {
  auto holds = [](const std::vector<uint8_t>& body, std::string_view bytes) {
    return std::string(body.begin(), body.end()).find(bytes) != std::string::npos;
  };
  const std::string_view begin("\xCC\xFF\x08\x00", 4);
  const char* page = "<p>Hi <span class=\"NotesPassthruHTML\">&lt;b&gt;bold&lt;/b&gt;</span></p>";
  chunk_->State->ReceivedMail = 1;
  EXPECT_EQ(chunk_->AppendHTML("IN", page, ""), kRTOk);
  chunk_->State->ReceivedMail = 0;
  std::vector<uint8_t> body = SavedBody();
  EXPECT_FALSE(holds(body, begin));
  EXPECT_TRUE(holds(body, "<b>bold</b>"));

  ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), kRTOk);
  chunk_ = item_->DefaultChunk;
  ASSERT_NE(chunk_, nullptr);
  EXPECT_EQ(chunk_->AppendHTML("IN", page, ""), kRTOk);
  body = SavedBody();
  EXPECT_TRUE(holds(body, begin));
}

// What a browser hides stays out of the note on a page as Word and Outlook write it (Office namespaces,
// whose clean-up strips spans and style elements) as on any other: by a class rule, by a rule of a
// style element without a type, and inline on a span and on a paragraph.
TEST_F(AppendHTMLTest, HiddenTextIsLeftOutWhateverThePagesNamespaces) {
  const std::string body =
      "<head><style type=\"text/css\">.pre{display:none}</style><style><!--\np.MsoNormal{margin:0cm}\n"
      "span.hid{display:none}\n--></style></head><body><div class=WordSection1><span class=pre>RuleHidden</span>"
      "<p class=MsoNormal><span style='display:none;mso-hide:all'>SpanHidden<o:p></o:p></span>Seen<span "
      "class=hid>UntypedHidden</span></p><p style=\"display:none\">ParagraphHidden</p><p>Shown</p></div></body></html>";
  for (const char* html : {"<html>", "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                                     "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                                     "xmlns:w=\"urn:schemas-microsoft-com:office:word\" "
                                     "xmlns=\"http://www.w3.org/TR/REC-html40\">"}) {
    SCOPED_TRACE(html);
    ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), kRTOk);
    chunk_ = item_->DefaultChunk;
    ASSERT_NE(chunk_, nullptr);
    EXPECT_EQ(chunk_->AppendHTML("IN", (html + body).c_str(), ""), kRTOk);
    const std::vector<uint8_t> saved = SavedBody();
    const std::string bytes(saved.begin(), saved.end());
    for (const char* hidden : {"RuleHidden", "SpanHidden", "UntypedHidden", "ParagraphHidden"})
      EXPECT_EQ(bytes.find(hidden), std::string::npos) << hidden;
    for (const char* shown : {"Seen", "Shown"}) EXPECT_NE(bytes.find(shown), std::string::npos) << shown;
  }
}

// A page as Word and Outlook write it (Office namespaces) keeps the look its spans and its style sheet
// give, as the same page without the namespaces does: a reply's colour from a class rule, a span's own
// colour, a span's class rule, each in the colour record behind its text.
TEST_F(AppendHTMLTest, AnOfficePageKeepsItsSpansAndClassRules) {
  const struct {
    const char* Body;
    std::string_view Colour;  // the red, green and blue bytes of a colour the page shows
  } cases[] = {
      {"<head><style><!--\np.MsoNormal{margin:0in;font-size:11.0pt;color:#1F497D}\n--></style></head><body>"
       "<div class=WordSection1><p class=MsoNormal>Blue reply<o:p></o:p></p></div></body></html>",
       std::string_view("\x1F\x49\x7D", 3)},
      {"<body><p class=MsoNormal><span style='color:#00B050'>green</span> plain</p></body></html>",
       std::string_view("\x00\xB0\x50", 3)},
      {"<head><style>span.EmailStyle17{color:#C00000}</style></head><body><p class=MsoNormal><span "
       "class=EmailStyle17>red</span></p></body></html>",
       std::string_view("\xC0\x00\x00", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    std::vector<std::string> bodies;
    for (const char* html : {"<html>", "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                                       "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                                       "xmlns:w=\"urn:schemas-microsoft-com:office:word\" "
                                       "xmlns=\"http://www.w3.org/TR/REC-html40\">"}) {
      ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), kRTOk);
      chunk_ = item_->DefaultChunk;
      ASSERT_NE(chunk_, nullptr);
      EXPECT_EQ(chunk_->AppendHTML("IN", (html + std::string(c.Body)).c_str(), ""), kRTOk);
      const std::vector<uint8_t> saved = SavedBody();
      bodies.emplace_back(saved.begin(), saved.end());
    }
    for (const std::string& body : bodies) EXPECT_NE(body.find(c.Colour), std::string::npos);
  }
}

// The body begins with the sender's first block, whatever it is: up to the first thing a reader sees
// (a word, a line break, a table, a rule) one paragraph begins, the page's first, and no empty one of
// the blank item stands before it. A table stands in the paragraph it begins with, as the editor
// writes it; text, a line break or a rule first goes on in the blank item's own paragraph.
TEST_F(AppendHTMLTest, TheBodyBeginsWithTheSendersFirstBlock) {
  struct Case {
    const char* html;
    std::string_view firstText;  // the first text a reader sees
  };
  const Case cases[] = {
      {"<p>Para</p><p>next</p>", "Para"},
      {"<p style=\"margin:0\">Para</p><p>next</p>", "Para"},
      {"<div>Div</div>", "Div"},
      {"<h1>Head</h1><p>next</p>", "Head"},
      {"<h4>Head</h4>", "Head"},
      {"<ul><li>Item</li></ul>", "Item"},
      {"<ol><li>Item</li><li>two</li></ol>after", "Item"},
      {"<table><tr><td>Cell</td></tr></table>", "Cell"},
      {"<pre>Pre</pre>", "Pre"},
      {"<blockquote>Quote</blockquote>", "Quote"},
      {" <!-- a note --> <p>Spaced</p>", "Spaced"},
      {"Bare <b>text</b><p>next</p>", "Bare "},
      {"<hr>Ruled", "Ruled"},
      {"<br>Broken", std::string_view("\0", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), kRTOk);
    chunk_ = item_->DefaultChunk;
    ASSERT_NE(chunk_, nullptr);
    ASSERT_EQ(chunk_->AppendHTML("IN", (std::string("<html><body>") + c.html + "</body></html>").c_str(), ""), kRTOk);
    ASSERT_EQ(item_->Save(), kRTOk);
    const std::vector<testsupport::StoredRecord> records = testsupport::StoredRecords(note_, "Body");
    // A paragraph begins at a paragraph record, and at a reference that none stands before.
    int begun = 0;
    uint16_t before = 0;
    std::string first;
    for (const testsupport::StoredRecord& r : records) {
      const bool text = r.Signature == kSigTextRun && r.Bytes.size() > kTextRunFixedSize;
      if (text || r.Signature == kSigBegin || r.Signature == kSigPreTableBegin || IsTableBegin(r.Signature) ||
          r.Signature == kSigGraphic || r.Signature == kSigHRule)
        break;
      if (r.Signature == kSigParagraph || (r.Signature == kSigPABReference && before != kSigParagraph)) ++begun;
      if (r.Signature != kSigPABDefinition) before = r.Signature;
    }
    for (const testsupport::StoredRecord& r : records)
      if (r.Signature == kSigTextRun && r.Bytes.size() > kTextRunFixedSize) {
        first.assign(r.Bytes.begin() + kTextRunFixedSize, r.Bytes.end());
        break;
      }
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(first.substr(0, c.firstText.size()), c.firstText);
  }
}

}  // namespace
