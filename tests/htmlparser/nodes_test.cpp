// Nodes, attribute values and their life cycle, the text routines, and the parser under memory
// failure: every allocation of a small page's parse is made to fail in turn, and each run must end
// with the failure reported, no crash and no heap block left behind.
#include <gtest/gtest.h>

#include <string>

#include "parser_fixture.h"
#include "platform/memory.h"

#if defined(TAVLO_SANITIZED_BUILD)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using NodesTest = ParserTest;

HTMLNode_Info* Child(HTMLNode_Info* parent, const char* name) {
  HTMLNode_Info* node = CreateNode();
  node->nodeType = kHTMLStartTag;
  node->elementName = DuplicateParserString(name);
  AppendChild(parent, node);
  return node;
}

TEST_F(NodesTest, NewNodeIsAnEmptyTextNode) {
  HTMLNode_Info* node = CreateNode();
  EXPECT_EQ(node->nodeType, kHTMLText);
  EXPECT_EQ(node->parent, nullptr);
  EXPECT_EQ(node->textStart, 0u);
  EXPECT_EQ(node->importRecord, nullptr);
  FreeNodeChain(node);
  HTMLAttr_Info* value = CreateAttributeValue();
  EXPECT_EQ(value->quoteChar, 0);
  FreeAttributeValue(value);
}

TEST_F(NodesTest, FreeNodeChainFollowsSiblings) {
  const size_t before = plat::HeapLiveBytes();
  HTMLNode_Info* root = CreateNode();
  HTMLNode_Info* a = Child(root, "a");
  Child(root, "b");
  HTMLNode_Info* c = Child(root, "c");
  Child(a, "x");
  AddNodeAttribute(a, "href", "u");
  HTMLAttr_Info* asp = AddNodeAttribute(a, "v", nullptr);
  asp->aspNode = CreateNode();
  // The last child alone.
  UnlinkNode(c);
  FreeNodeChain(c);
  EXPECT_EQ(root->lastChild->elementName, std::string("b"));
  // The first child takes its siblings along.
  FreeNodeChain(root->firstChild);
  root->firstChild = root->lastChild = nullptr;
  FreeNodeChain(root);
  EXPECT_EQ(plat::HeapLiveBytes(), before);
}

TEST_F(NodesTest, TreePrimitivesKeepLinksConsistent) {
  HTMLNode_Info* root = CreateNode();
  HTMLNode_Info* b = Child(root, "b");
  HTMLNode_Info* a = CreateNode();
  PrependChild(root, a);
  HTMLNode_Info* c = CreateNode();
  InsertSiblingAfter(b, c);
  HTMLNode_Info* between = CreateNode();
  InsertSiblingBefore(b, between);
  EXPECT_EQ(root->firstChild, a);
  EXPECT_EQ(a->nextSibling, between);
  EXPECT_EQ(between->nextSibling, b);
  EXPECT_EQ(b->prevSibling, between);
  EXPECT_EQ(root->lastChild, c);
  EXPECT_EQ(c->parent, root);
  EXPECT_EQ(DiscardNode(b), c);
  EXPECT_EQ(between->nextSibling, c);
  EXPECT_EQ(c->prevSibling, between);
  EXPECT_EQ(DiscardNode(c), nullptr);
  EXPECT_EQ(root->lastChild, between);
  HTMLNode_Info* inner = Child(between, "td");
  AssignTagDef(inner);
  between->tagDef = TagTable;
  EXPECT_TRUE(HasAncestorWithTag(inner, TagTable));
  EXPECT_FALSE(HasAncestorWithTag(inner, TagTr));
  EXPECT_FALSE(IsDeclaredTagNode(inner));
  FreeNodeChain(root);
}

TEST_F(NodesTest, RetagKeepsTheFormerTag) {
  LexerRun run("");
  HTMLNode_Info* node = CreateImpliedElement(run.lexer, "listing");
  RetagNode(run.lexer, node, TagPre);
  EXPECT_EQ(node->formerTag, TagListing);
  EXPECT_EQ(node->tagDef, TagPre);
  EXPECT_STREQ(node->elementName, "pre");
  EXPECT_EQ(run.lexer->warningCount, 1u);
  FreeNodeChain(node);
}

TEST_F(NodesTest, CloneInlineNodeCopiesAttributesInOrder) {
  LexerRun run("abc");
  HTMLNode_Info* text = ReadNextToken(run.lexer, kReadMixedContent);
  HTMLNode_Info* b = CreateImpliedElement(run.lexer, "font");
  b->implied = 0;
  AddNodeAttribute(b, "color", "red");
  AddNodeAttribute(b, "size", "2");
  AddNodeAttribute(b, "face", nullptr);
  Child(b, "i");
  HTMLNode_Info* copy = CloneInlineNode(run.lexer, b);
  EXPECT_EQ(copy->tagDef, TagFont);
  EXPECT_STREQ(copy->elementName, "font");
  EXPECT_EQ(copy->firstChild, nullptr);
  EXPECT_EQ(copy->textStart, 3u);
  EXPECT_EQ(copy->textEnd, 3u);
  std::string names;
  for (const HTMLAttr_Info* a = copy->attributes; a != nullptr; a = a->next) {
    names += std::string(a->name) + "=" + (a->value != nullptr ? a->value : "-") + ";";
    EXPECT_NE(a, FindNodeAttributeByName(b, a->name));
  }
  EXPECT_EQ(names, "color=red;size=2;face=-;");
  EXPECT_EQ(copy->attributes->attrDef, FindAttributeDef("color"));
  FreeNodeChain(copy);
  FreeNodeChain(b);
  FreeNodeChain(text);
}

TEST_F(NodesTest, ReopenedTokensComeInStackOrder) {
  LexerRun run("x");
  InlineStackEntry_Info entries[2] = {{TagB, DuplicateParserString("b"), nullptr},
                                      {TagI, DuplicateParserString("i"), nullptr}};
  run.lexer->inlineStack = entries;
  run.lexer->inlineStackCount = 2;
  run.lexer->insertPoint = entries;
  std::string got;
  while (HTMLNode_Info* t = ReadNextToken(run.lexer, kReadMixedContent)) {
    got += DumpToken(run.lexer, t) + (t->implied ? "*" : "");
    FreeNodeChain(t);
  }
  EXPECT_EQ(got, "<b>*<i>*'x'");
  for (auto& e : entries) FreeParserMemory(e.tagName);
  run.lexer->inlineStack = nullptr;
  run.lexer->inlineStackCount = 0;
}

TEST_F(NodesTest, TextRoutines) {
  EXPECT_EQ(CompareTextNoCase("TABLE", "table"), 0);
  EXPECT_NE(CompareTextN("TABLE", "table", 5), 0);
  EXPECT_EQ(CompareTextNoCaseN("TABLE", "table", 5), 0);
  EXPECT_EQ(CompareText("a", "b"), -1);
  EXPECT_EQ(CompareText("b", "a"), 1);
  EXPECT_EQ(CompareText("\xE9", "a"), -1);  // signed bytes
  EXPECT_EQ(CompareTextN("abc", "abd", 2), 0);
  char* s = DuplicateParserText("abc", 10);
  EXPECT_STREQ(s, "abc");
  FreeParserMemory(s);
  s = DuplicateParserText("abc", 2);
  EXPECT_STREQ(s, "ab");
  FreeParserMemory(s);
  EXPECT_EQ(DuplicateParserText("abc", -1), nullptr);
  EXPECT_EQ(DuplicateParserString(nullptr), nullptr);
  EXPECT_TRUE(ContainsTextNoCase("text/JavaScript1.2", "javascript"));
  EXPECT_FALSE(ContainsTextNoCase("java", "javascript"));
  char buf[16] = "x";
  AppendParserString(buf, "yz");
  EXPECT_STREQ(buf, "xyz");
  CopyParserText(buf, "ab", 1);
  EXPECT_STREQ(buf, "ayz");
  EXPECT_EQ(ParserTextLength(buf), 3u);
}

TEST_F(NodesTest, OutputCharacters) {
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  HTMLOutput_Info out{file, kEncodingUtf8, 0};
  for (int32_t c : std::initializer_list<int32_t>{'a', 0xE9, 0x20AC, 0x1F600}) WriteOutputChar(&out, c);
  out.encoding = kEncodingIso2022;
  for (int32_t c : std::initializer_list<int32_t>{27, '$', 'B', 0xB0, 0xA1, 27, '(', 'B', 'x'}) WriteOutputChar(&out, c);
  std::fclose(file);
  EXPECT_EQ(std::string(text, size), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x1B$B\x30\x21\x1B(Bx");
  std::free(text);
}

TEST_F(NodesTest, JavaScriptElements) {
  HTMLNode_Info* node = CreateNode();
  EXPECT_TRUE(IsJavaScriptElement(node));
  AddNodeAttribute(node, "LANGUAGE", "vbscript");
  EXPECT_FALSE(IsJavaScriptElement(node));
  AddNodeAttribute(node, "Type", "text/JavaScript");
  EXPECT_TRUE(IsJavaScriptElement(node));
  FreeNodeChain(node);
}

// The lexer over a small page with every kind of token, as the host reads it.
uint32_t ParsePage(const std::string& page) {
  LexerRun run(page);
  if (run.lexer == nullptr) return 0;
  DumpTokens(run.lexer);
  return run.lexer->warningCount;
}

const char kSmallPage[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
    "<html><head><title>T &amp; U</title><style>p{x:y}</style>\n"
    "<script language=javascript>if (a<b) x='</b>';</script></head>\n"
    "<body bgcolor=white><!-- note -- here --><p class=\"a\" CLASS='b'>Hi&nbsp;there &foo; "
    "<img src=a.gif><br/><a href=\"x\\y\" title=t>link</a><![CDATA[x]]><?php echo 1 ?><% asp %>"
    "<table><tr><td width=3>cell</td></tr></table></body></html>";

std::string Paragraphs(int n);

TEST_F(NodesTest, EveryFailedAllocationEndsTheParseCleanly) {
  // Keep this many live bytes: the tables the fixture built.
  const size_t tables = plat::HeapLiveBytes();
  // The small page in one block of the parse's arena; 5,000 paragraphs take several (also where the
  // tokens the tree does not keep serve the next ones).
  for (const std::string& page : {std::string(kSmallPage), Paragraphs(5000)}) {
    SCOPED_TRACE(page.substr(0, 40));
    const uint32_t clean = ParsePage(page);
    EXPECT_GT(clean, 0u);
    EXPECT_EQ(GetParserFault().status, kRTOk);
    EXPECT_EQ(plat::HeapLiveBytes(), tables);
    unsigned n = 1;
    for (; n < 10000; ++n) {
      PrepareHTMLParser(0);
      plat::FailNth(plat::FaultPoint::HeapAllocate, n);
      ParsePage(page);
      const bool failed = GetParserFault().status != kRTOk;
      plat::ClearFaults();
      EXPECT_EQ(plat::HeapLiveBytes(), tables) << "allocation " << n;
      if (!failed) break;
      EXPECT_EQ(GetParserFault().status, kRTNoMemory);
    }
    EXPECT_GT(n, 10u);
    EXPECT_LT(n, 10000u);
    PrepareHTMLParser(0);
    EXPECT_EQ(GetParserFault().status, kRTOk);
  }
}

// ---- The parse's arena ---------------------------------------------------------------------------------

// n paragraphs with attributes the table knows and one it does not, and an inline element.
std::string Paragraphs(int n) {
  std::string page = "<html><body>";
  for (int i = 0; i < n; ++i) page += "<p class=c id=p" + std::to_string(i) + " data-x=y>word <b>bold</b></p>\n";
  return page + "</body></html>";
}

// Heap blocks a tree of the page takes while it is built (the stream and the lexer not counted).
unsigned HeapBlocksOfATree(const std::string& page) {
  LexerRun run(page);
  plat::FailNth(plat::FaultPoint::HeapAllocate, 1u << 30);
  HTMLNode_Info* root = BuildHTMLTree(run.lexer);
  const unsigned calls = plat::FaultCalls(plat::FaultPoint::HeapAllocate);
  plat::ClearFaults();
  EXPECT_TRUE(VerifyTreeLinks(root));
  FreeNodeChain(root);
  return calls;
}

TEST_F(NodesTest, ATreeTakesItsNodesFromAFewLargeBlocks) {
  const size_t tables = plat::HeapLiveBytes();
  // 2,000 paragraphs: 10,000 nodes and 6,000 attribute values with their texts.
  const unsigned blocks = HeapBlocksOfATree(Paragraphs(2000));
  EXPECT_GT(blocks, 0u);
  EXPECT_LT(blocks, 60u);
  EXPECT_EQ(plat::HeapLiveBytes(), tables);
  EXPECT_EQ(GetParserFault().status, kRTOk);
}

TEST_F(NodesTest, KnownNamesAreTheTablesOwn) {
  LexerRun run("<P CLASS=a Data-X=b><zork Id=z>");
  HTMLNode_Info* p = ReadNextToken(run.lexer, kReadMixedContent);
  HTMLNode_Info* zork = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(zork, nullptr);
  EXPECT_EQ(p->tagDef, TagP);
  EXPECT_EQ(p->elementName, TagP->name);
  EXPECT_STREQ(p->elementName, "p");
  // Attributes stand in reverse order: data-x, then class.
  ASSERT_NE(p->attributes, nullptr);
  ASSERT_NE(p->attributes->next, nullptr);
  EXPECT_STREQ(p->attributes->name, "data-x");
  EXPECT_EQ(p->attributes->attrDef, nullptr);
  EXPECT_EQ(p->attributes->next->attrDef, FindAttributeDef("class"));
  EXPECT_EQ(p->attributes->next->name, FindAttributeDef("class")->name);
  EXPECT_STREQ(p->attributes->next->value, "a");
  // A name the table lacks is a text of the parse, lower case all the same.
  EXPECT_EQ(zork->tagDef, nullptr);
  EXPECT_STREQ(zork->elementName, "zork");
  EXPECT_EQ(zork->attributes->name, AttrId->name);
  FreeNodeChain(p);
  FreeNodeChain(zork);
}

TEST_F(NodesTest, NewNamesAndValuesOnParsedNodesAreFreedAndSharedOnesKept) {
  const size_t tables = plat::HeapLiveBytes();
  {
    LexerRun run("<listing class=a title=t>");
    HTMLNode_Info* node = ReadNextToken(run.lexer, kReadMixedContent);
    ASSERT_NE(node, nullptr);
    // A shared name is never freed: renaming and freeing must leave the tables whole.
    RetagNode(run.lexer, node, TagPre);
    EXPECT_EQ(node->elementName, TagPre->name);
    HTMLAttr_Info* title = FindNodeAttributeByName(node, "title");
    ASSERT_NE(title, nullptr);
    SetAttributeValueText(title, DuplicateParserString("new"));
    SetAttributeNameText(title, DuplicateParserString("alt"));
    EXPECT_STREQ(title->value, "new");
    AddNodeAttribute(node, "lang", "en");
    // A node of the heap among the parse's takes its own name along.
    HTMLNode_Info* child = CreateNode();
    child->elementName = DuplicateParserString("span");
    AppendChild(node, child);
    FreeNodeChain(node);
    EXPECT_STREQ(TagPre->name, "pre");
    EXPECT_STREQ(FindAttributeDef("title")->name, "title");
  }
  EXPECT_EQ(plat::HeapLiveBytes(), tables);
}

// A node or value freed during the parse may serve the parse's next one: that one starts whole, with
// nothing of the freed one's fields, attributes or the import's marks.
TEST_F(NodesTest, ANodeMadeAfterAFreeStartsWhole) {
  LexerRun run("<p class=a title=b>x<i>y</i>");
  HTMLNode_Info* p = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->attributes, nullptr);
  p->importRecord = p;
  p->importSlot = 7;
  p->styleRead = 1;
  p->closedByEndTag = 1;
  p->lineBreakAfter = 1;
  FreeNodeChain(p);
  HTMLNode_Info* x = ReadNextToken(run.lexer, kReadMixedContent);
  HTMLNode_Info* i = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(i, nullptr);
  for (const HTMLNode_Info* node : {x, i}) {
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->nextSibling, nullptr);
    EXPECT_EQ(node->firstChild, nullptr);
    EXPECT_EQ(node->attributes, nullptr);
    EXPECT_EQ(node->importRecord, nullptr);
    EXPECT_EQ(node->importSlot, 0u);
    EXPECT_EQ(node->styleRead, 0);
    EXPECT_EQ(node->closedByEndTag, 0);
    EXPECT_EQ(node->lineBreakAfter, 0);
    EXPECT_EQ(node->storage & kStorageArena, kStorageArena);
  }
  EXPECT_EQ(DumpToken(run.lexer, x), "'x'");
  EXPECT_EQ(DumpToken(run.lexer, i), "<i>");
  FreeNodeChain(x);
  FreeNodeChain(i);
}

#if !defined(TAVLO_SANITIZED_BUILD)
// Outside the sanitizer a freed node or value is taken again by the running parse, and only by it: a
// parse that ends keeps nothing for the next, and a lexer's node freed while another runs stays dead.
TEST_F(NodesTest, AFreedNodeServesTheRunningParseOnly) {
  LexerRun first("<p class=a>x<b>y</b>");
  HTMLNode_Info* p = ReadNextToken(first.lexer, kReadMixedContent);
  ASSERT_NE(p, nullptr);
  HTMLAttr_Info* value = p->attributes;
  FreeNodeChain(p);
  HTMLNode_Info* x = ReadNextToken(first.lexer, kReadMixedContent);
  EXPECT_EQ(x, p);
  HTMLNode_Info* b = ReadNextToken(first.lexer, kReadMixedContent);
  ASSERT_NE(b, nullptr);
  {
    LexerRun second("<q cite=u>z</q>");
    // The first lexer's node, freed while the second runs, does not go to the second.
    FreeNodeChain(b);
    HTMLNode_Info* q = ReadNextToken(second.lexer, kReadMixedContent);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, b);
    EXPECT_NE(q->attributes, value);
    FreeNodeChain(q);
  }
  FreeNodeChain(x);
}
#endif

#if defined(TAVLO_SANITIZED_BUILD)
TEST_F(NodesTest, AFreedNodeOfTheParseCannotBeUsed) {
  LexerRun run("<p class=a>x");
  HTMLNode_Info* p = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(p, nullptr);
  HTMLAttr_Info* cls = p->attributes;
  FreeNodeChain(p);
  EXPECT_TRUE(__asan_address_is_poisoned(p));
  EXPECT_TRUE(__asan_address_is_poisoned(&p->nodeType));
  EXPECT_TRUE(__asan_address_is_poisoned(cls));
  HTMLNode_Info* x = ReadNextToken(run.lexer, kReadMixedContent);
  ASSERT_NE(x, nullptr);
  EXPECT_FALSE(__asan_address_is_poisoned(x));
  FreeNodeChain(x);
}
#endif

TEST_F(NodesTest, EveryFailedAllocationOfTheTableBuildIsReported) {
  ReleaseHTMLParserTables();
  const size_t empty = plat::HeapLiveBytes();
  unsigned n = 1;
  for (; n < 5000; ++n) {
    plat::FailNth(plat::FaultPoint::HeapAllocate, n);
    const RTStatus st = PrepareHTMLParser(1);
    plat::ClearFaults();
    if (st == kRTOk) break;
    EXPECT_EQ(st, kRTNoMemory);
    EXPECT_EQ(plat::HeapLiveBytes(), empty) << "allocation " << n;
    EXPECT_EQ(CountTagDefs(), 0u);
  }
  EXPECT_GT(n, 500u);  // 150 attributes, 115 tags, 252 entities, 54 options, each a name and an entry
  EXPECT_LT(n, 5000u);
  EXPECT_EQ(CountTagDefs(), 115u);
}

}  // namespace
