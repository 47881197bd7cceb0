// The parser's dictionaries: the tag table (117 rows, declared tags), the attribute table (150 rows)
// and the option table (54 rows), checked by their counts, a few named rows and the model bits.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "parser_fixture.h"

namespace {

using TablesTest = ParserTest;

// Both rows of a doubled name are compared with the single definition stored for it, so the two
// rows must agree in versions and model. A change to only one of them fails here.
TEST_F(TablesTest, TagTableHoldsItsRows) {
  EXPECT_EQ(std::size(TagRows), 117u);
  // nolayer and ilayer stand twice: 115 distinct names.
  std::set<std::string> names;
  for (const TagRow_Info& row : TagRows) names.insert(row.name);
  EXPECT_EQ(names.size(), 115u);
  EXPECT_EQ(CountTagDefs(), 115u);
  for (const TagRow_Info& row : TagRows) {
    const TagDef_Info* def = FindTagDef(row.name);
    ASSERT_NE(def, nullptr) << row.name;
    EXPECT_EQ(def->versions, row.versions) << row.name;
    EXPECT_EQ(def->model, row.model) << row.name;
  }
  EXPECT_EQ(FindTagDef("blah"), nullptr);
  EXPECT_EQ(FindTagDef("P"), nullptr);  // look-ups are exact; the lexer lower-cases
}

// The numbers are written out instead of built from the bit names, so that moving a bit in the
// enumeration shows up as a difference.
TEST_F(TablesTest, NamedTagRows) {
  struct Row {
    const char* name;
    uint32_t versions;
    uint32_t model;
  };
  // Model words as written in hex, against the bit names.
  const Row rows[] = {
      {"html", 0x1F, 0x208002}, {"td", 0x1E, 0x48200}, {"p", 0x1F, 0x408008},  {"object", 0x1C, 0x11814},
      {"img", 0x1F, 0x10011},   {"w:wrap", 0x1F, 0x810011}, {"marquee", 0x80, 0x8010}, {"servlet", 0x100, 0x11810},
  };
  for (const Row& r : rows) {
    const TagDef_Info* def = FindTagDef(r.name);
    ASSERT_NE(def, nullptr) << r.name;
    EXPECT_EQ(def->versions, r.versions) << r.name;
    EXPECT_EQ(def->model, r.model) << r.name;
  }
  // 0x48200 has three bits set and 0x810011 has four, one for each name joined on the right.
  EXPECT_EQ(0x48200u, ModelRow | ModelOptionalEnd | ModelNoIndent);
  EXPECT_EQ(0x810011u, ModelEmpty | ModelInline | ModelImage | ModelOfficeTag);
  EXPECT_EQ(TagTd->checkAttributes, CheckCellAttributes);
  EXPECT_EQ(TagTd->parseContent, ParseBlockContent);
  // A null parseContent means the element has no content parser; br holds nothing to parse.
  EXPECT_EQ(TagBr->parseContent, nullptr);
  // DumpTokens compares parseContent with this routine to decide when to read raw content after a
  // start tag, so style has to share it with script.
  EXPECT_EQ(FindTagDef("style")->parseContent, ParseScriptContent);
  EXPECT_EQ(TagVImagedata, FindTagDef("v:imagedata"));
  EXPECT_EQ(TagXmlGeneric->model, static_cast<uint32_t>(ModelBlock));
  EXPECT_EQ(TagXmlGeneric->versions, 0x1Fu);
  EXPECT_EQ(TagXmlGeneric->name, nullptr);
}

// The global references are filled while the tables are built. A name that is missing from the
// rows, or spelled differently there, would leave its reference null.
TEST_F(TablesTest, AllReferencesTaken) {
  const TagDef_Info* refs[] = {TagHtml, TagHead, TagBody, TagFrameset, TagFrame, TagNoframes, TagMeta, TagTitle,
                               TagBase, TagHr, TagPre, TagListing, TagH1, TagH6, TagP, TagUl, TagOl, TagDir, TagLi,
                               TagDl, TagDt, TagDd, TagTd, TagTh, TagTr, TagCol, TagBr, TagA, TagLink, TagB, TagI,
                               TagStrong, TagEm, TagBig, TagSmall, TagParam, TagOption, TagOptgroup, TagImg, TagMap,
                               TagArea, TagInput, TagNobr, TagWbr, TagFont, TagTt, TagSpacer, TagLayer, TagCenter,
                               TagStyle, TagScript, TagNoscript, TagTable, TagCaption, TagForm, TagTextarea,
                               TagBlockquote, TagApplet, TagObject, TagDiv, TagSpan, TagTbody, TagThead, TagTfoot,
                               TagColgroup, TagVImagedata, TagWWrap};
  for (const TagDef_Info* def : refs) EXPECT_NE(def, nullptr);
  const AttrDef_Info* attrs[] = {AttrHref, AttrSrc,      AttrId,    AttrName,   AttrSummary, AttrAlt,
                                 AttrLongdesc, AttrUsemap, AttrIsmap, AttrLanguage, AttrType, AttrTitle,
                                 AttrXmlns, AttrDatafld, AttrValue, AttrContent, AttrWidth, AttrHeight};
  for (const AttrDef_Info* def : attrs) EXPECT_NE(def, nullptr);
  // Release must null the references as well as empty the tables, since they point at definitions
  // that are gone. TearDown releases once more, so a second release has to work on empty tables.
  ReleaseHTMLParserTables();
  EXPECT_EQ(TagTd, nullptr);
  EXPECT_EQ(AttrHref, nullptr);
  EXPECT_EQ(CountTagDefs(), 0u);
}

// Declaring a known tag reuses its definition, so TagP stays valid. The model bits are joined,
// 0x408008 | 0x140010 = 0x548018, but the versions are replaced.
TEST_F(TablesTest, DeclaringMergesModelBits) {
  const TagDef_Info* p = DeclareInlineTag("p");
  EXPECT_EQ(p, TagP);
  EXPECT_EQ(p->model, 0x408008u | 0x140010u);
  EXPECT_EQ(p->versions, kVersionsProprietary);
  const TagDef_Info* fresh = DeclarePreTag("listing2");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->model, 0x140008u);
  EXPECT_EQ(fresh->parseContent, ParsePreformatted);
  EXPECT_EQ(DeclareEmptyTag("e1")->model, 0x140001u);
  EXPECT_EQ(DeclareBlockTag("b1")->parseContent, ParseBlockContent);
  // 115 built-in names plus listing2, e1 and b1. Declaring p added none.
  EXPECT_EQ(CountTagDefs(), 118u);
}

// word2000 is on without being set here, so deriving the options declares o:p and returns its
// definition. With the option off the return is null, which callers have to expect.
TEST_F(TablesTest, Word2000DeclaresOfficeParagraphs) {
  const TagDef_Info* op = DeriveDependentOptions();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op, FindTagDef("o:p"));
  EXPECT_EQ(op->versions, 0x1C0u);
  EXPECT_EQ(op->model, 0x140010u);
  ParserOptions.word2000 = 0;
  EXPECT_EQ(DeriveDependentOptions(), nullptr);
}

TEST_F(TablesTest, HashesAreTheTablesOwn) {
  EXPECT_EQ(HashTagName(""), 0u);
  EXPECT_EQ(HashTagName("a"), 97u);
  // The hash multiplies by 31, adds the byte and reduces by 397: 31 * 97 + 98 = 3105, which leaves
  // 326.
  EXPECT_EQ(HashTagName("ab"), (31u * 97u + 98u) % 397u);
  // Bytes count as signed.
  EXPECT_EQ(HashTagName("\xE9"), static_cast<uint32_t>(-23) % 397u);
  // Only the hash ignores case. The look-up still compares exactly, so "Tab-Size" finds no option
  // further down.
  EXPECT_EQ(HashOptionName("wrap"), HashOptionName("WRAP"));
}

TEST_F(TablesTest, AssignTagDefLeavesUnknownNamesAlone) {
  HTMLNode_Info* node = CreateNode();
  // A fresh node has no name yet; the call must return false and not read through the null
  // pointer.
  EXPECT_FALSE(AssignTagDef(node));
  node->elementName = DuplicateParserString("tr");
  EXPECT_TRUE(AssignTagDef(node));
  EXPECT_EQ(node->tagDef, TagTr);
  EXPECT_EQ(FindTagParser(node), ParseTableRow);
  // The name is a copy from parser memory, so it is freed before the next one takes its place;
  // writing over the pointer would lose it.
  FreeParserMemory(node->elementName);
  node->elementName = DuplicateParserString("nope");
  EXPECT_FALSE(AssignTagDef(node));
  // A failed look-up keeps the earlier definition. The return value, not tagDef, tells whether the
  // current name is known.
  EXPECT_EQ(node->tagDef, TagTr);
  FreeNodeChain(node);
}

TEST_F(TablesTest, AttributeTableHoldsItsRows) {
  EXPECT_EQ(std::size(AttrRows), 150u);
  std::set<std::string> names;
  for (const AttrRow_Info& row : AttrRows) names.insert(row.name);
  EXPECT_EQ(names.size(), 150u);
  EXPECT_EQ(CountAttrDefs(), 150u);
  // onfocus and event have no row, so a caller must expect null even for names that look like
  // standard attributes.
  EXPECT_EQ(FindAttributeDef("onfocus"), nullptr);
  EXPECT_EQ(FindAttributeDef("event"), nullptr);
  struct Row {
    const char* name;
    uint32_t versions;
    CheckValueRoutine check;
  };
  // A null check means the table names no value routine for that attribute.
  const Row rows[] = {{"abbr", 0x1C, nullptr},          {"xmlns", 0x1F, nullptr},
                      {"onclick", 0x1C, CheckScriptValue}, {"onrowexit", 0x80, CheckScriptValue},
                      {"border", 0x1F, CheckBooleanValue}, {"href", 0x1F, CheckURLValue},
                      {"align", 0x1F, CheckAlignValue},   {"valign", 0x1E, CheckVAlignValue},
                      {"xml:lang", 0x20, nullptr},        {"lowsrc", 0x1C0, CheckURLValue},
                      {"id", 0x1C, CheckIdValue},          {"name", 0x1F, CheckNameValue}};
  for (const Row& r : rows) {
    const AttrDef_Info* def = FindAttributeDef(r.name);
    ASSERT_NE(def, nullptr) << r.name;
    EXPECT_EQ(def->versions, r.versions) << r.name;
    EXPECT_EQ(def->checkValue, r.check) << r.name;
  }
  EXPECT_EQ(AttrAlt->noWrap, 1);
  EXPECT_EQ(AttrValue->noWrap, 1);
  EXPECT_EQ(AttrContent->noWrap, 1);
  EXPECT_EQ(AttrHref->noWrap, 0);
  EXPECT_TRUE(IsURLAttribute("src"));
  EXPECT_TRUE(IsScriptAttribute("onload"));
  EXPECT_FALSE(IsURLAttribute("title"));
  EXPECT_FALSE(IsLiteralAttribute("title"));
  // For a known name the declaration marks the existing row. An unknown name such as "zz" gets a
  // new row with the proprietary versions.
  DeclareLiteralAttribute("title");
  EXPECT_TRUE(IsLiteralAttribute("title"));
  DeclareLiteralAttribute("zz");
  EXPECT_EQ(FindAttributeDef("zz")->versions, kVersionsProprietary);
}

TEST_F(TablesTest, OptionTableHoldsItsRows) {
  const ParserOption_Info* rows = ParserOptionRows();
  std::set<std::string> names;
  for (size_t i = 0; i < kOptionRowCount; ++i) names.insert(rows[i].name);
  EXPECT_EQ(names.size(), 54u);
  for (const std::string& name : names) EXPECT_NE(FindParserOption(name), nullptr) << name;
  // Two option names may share one variable; whichever line is read last decides its value.
  EXPECT_EQ(FindParserOption("add-xml-pi")->variable, FindParserOption("add-xml-decl")->variable);
  EXPECT_EQ(FindParserOption("tab-size")->variable, &ParserOptions.tabSize);
  EXPECT_EQ(FindParserOption("markup")->parser, ParseInvertedBooleanOption);
  EXPECT_EQ(FindParserOption("Tab-Size"), nullptr);
}

// Preparing again over standing tables must not add rows, so the count stays 115. After a release
// the same call has to rebuild all the dictionaries, entities included.
TEST_F(TablesTest, PrepareTwiceAndAfterReleaseBuildsEverything) {
  ASSERT_EQ(PrepareHTMLParser(1), kRTOk);
  EXPECT_EQ(CountTagDefs(), 115u);
  ReleaseHTMLParserTables();
  EXPECT_EQ(FindParserOption("wrap"), nullptr);
  ASSERT_EQ(PrepareHTMLParser(1), kRTOk);
  EXPECT_NE(FindParserOption("wrap"), nullptr);
  EXPECT_EQ(CountAttrDefs(), 150u);
  EXPECT_NE(FindEntityDef("amp"), nullptr);
}

}  // namespace
