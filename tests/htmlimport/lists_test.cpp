// Lists in the walk: the bullet of each nesting level and its indentation; the list types that
// type attributes and list-style CSS give, on lists and on single items; spacing and margins from a
// list's CSS; one definition for all the plain items of a list; an ordered list inside an unordered
// one; a list at the page's very start; the definition in force before the outermost list restored
// after it; a list that takes over the definition of the table cell it fills; and sixty nested lists,
// deeper than the levels the import builds.
//
// Each page is walked into the pending list; the tests read the definitions the items' paragraph
// references point to.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "htmlimport/walk_records_fixture.h"
#include "store/elemprops.h"

namespace {

constexpr uint16_t kTwipsPerInch = 1440;
// A browser stands each list's items in by the list's 40 pixels of padding.
constexpr uint16_t kListStepTwips = 600;

class ListTest : public WalkRecordsTest {
 protected:
  // The definition the paragraph of that text refers to.
  _CDPABDEFEXT ItemDefinition(const std::string& text) {
    const uint16_t id = ReferenceBefore(text);
    EXPECT_NE(id, 0) << text;
    return DefinitionOf(id);
  }
  void ExpectClosedAll() {
    EXPECT_EQ(import_->ListLevel, 0);
    for (size_t i = 0; i < kImportListLevels; ++i) EXPECT_EQ(import_->ListDefinitions[i], nullptr) << i;
  }
  // The pending records of a table cell whose own paragraph (definition 5 at one inch, its reference
  // and an empty run) is all it holds so far, as the table import writes a cell before its content;
  // the definition's node. A fatal failure leaves it null.
  CDRecordNode* WriteCellOfItsOwnParagraph() {
    import_->TableLevel = 1;
    const uint8_t cell[4] = {static_cast<uint8_t>(kSigTableCell), 4, 0, 0};
    if (AppendPendingRecord(cell, kSigTableCell, sizeof cell, import_.get()) != kRTOk) return nullptr;
    _CDPABDEFEXT own;
    own.PABID = 5;
    own.Length = kPABDefinitionMaxSize;
    own.LeftMargin = kTwipsPerInch;
    uint8_t image[kPABDefinitionMaxSize] = {};
    if (WritePABDefinition(own, image, sizeof image) != kRTOk) return nullptr;
    if (AppendPendingRecord(image, kSigPABDefinition, own.Length, import_.get()) != kRTOk) return nullptr;
    CDRecordNode* definition = import_->PendingTail;
    const uint8_t reference[4] = {static_cast<uint8_t>(kSigPABReference), 4, 5, 0};
    if (AppendPendingRecord(reference, kSigPABReference, sizeof reference, import_.get()) != kRTOk) return nullptr;
    if (AppendPendingText("", 0, nullptr, import_.get()) != kRTOk) return nullptr;
    return definition;
  }
};

TEST_F(ListTest, NestedLevelsTakeTheLevelBulletsAndIndentation) {
  Import("<ul><li>one<ul><li>two<ul><li>three<ul><li>four</li></ul></li></ul></li></ul></li></ul>");
  struct Level {
    const char* text;
    uint32_t type;
    uint16_t leftMargin;
  };
  const Level levels[] = {
      {"one", kListBullet, kTwipsPerInch + kListStepTwips},
      {"two", kListCircle, kTwipsPerInch + 2 * kListStepTwips},
      {"three", kListSquare, kTwipsPerInch + 3 * kListStepTwips},
      {"four", kListSquare, kTwipsPerInch + 4 * kListStepTwips},  // as a browser shows the fourth level
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.text);
    const _CDPABDEFEXT def = ItemDefinition(level.text);
    ASSERT_NE(def.Length, 0);
    EXPECT_TRUE(IsOfListType(def, level.type));
    EXPECT_EQ(def.LeftMargin, level.leftMargin);
    EXPECT_EQ(def.FirstLineLeftMargin, level.leftMargin);
  }
  EXPECT_NE(ItemDefinition("two").PABID, ItemDefinition("one").PABID);
  ExpectClosedAll();
}

TEST_F(ListTest, TypesFromAttributesAndStyles) {
  struct Case {
    const char* html;
    uint32_t type;
  };
  const Case cases[] = {
      {"<ol type=\"A\"><li>t</li></ol>", kListUpperAlpha},
      {"<ol type=\"a\"><li>t</li></ol>", kListLowerAlpha},
      {"<ol type=\"i\"><li>t</li></ol>", kListLowerRoman},
      {"<ol type=\"I\"><li>t</li></ol>", kListUpperRoman},
      {"<ol type=\"1\"><li>t</li></ol>", kListNumbered},
      {"<ol><li>t</li></ol>", kListNumbered},
      {"<ol style=\"list-style-type: upper-roman\" type=\"a\"><li>t</li></ol>", kListUpperRoman},
      {"<ol style=\"list-style-type: lower-latin\"><li>t</li></ol>", kListLowerAlpha},
      {"<ol style=\"list-style: upper-alpha\"><li>t</li></ol>", kListUpperAlpha},
      {"<ul style=\"list-style: square inside\"><li>t</li></ul>", kListSquare},
      {"<ul style=\"list-style: url(cid:_a_checked)\"><li>t</li></ul>", kListChecked},
      {"<ul style=\"list-style-image: none; list-style-type: _a_unchecked\"><li>t</li></ul>", kListUnchecked},
      {"<ul type=\"circle\"><li>t</li></ul>", kListCircle},
      {"<ul type=\"disc\"><li>t</li></ul>", kListBullet},
      {"<ul type=\"nonsense\"><li>t</li></ul>", kListBullet},
      {"<ul style=\"list-style-type: decimal\"><li>t</li></ul>", kListNumbered},
      // An item's own style: its type, and the level rule for a value it does not know. (A list's
      // first item of the other kind is on the list's definition, its mark in its record: these
      // items follow another.)
      {"<ul><li>a</li><li style=\"list-style-type: decimal\">t</li></ul>", kListNumbered},
      {"<ol><li>a</li><li style=\"list-style-type: square\">t</li></ol>", kListSquare},
      {"<ol><li>a</li><li type=\"x\">t</li></ol>", kListBullet},
      {"<ol><li>a</li><li type=\"i\">t</li></ol>", kListLowerRoman},
      {"<ul><li>a<ul><li type=\"x\">t</li></ul></li></ul>", kListCircle},
  };
  for (const Case& c : cases) {
    for (const bool afterText : {false, true}) {
      SCOPED_TRACE(c.html);
      SCOPED_TRACE(afterText);
      // At the page's start records go to the end; after text they go behind it.
      Import(afterText ? std::string("<div>text") + c.html + "</div>" : std::string(c.html));
      const _CDPABDEFEXT def = ItemDefinition("t");
      ASSERT_NE(def.Length, 0);
      EXPECT_TRUE(IsOfListType(def, c.type));
      for (uint32_t other = kListBullet; other <= kListUpperRoman; other <<= 1) {
        if (other != c.type) {
          EXPECT_FALSE(IsOfListType(def, other)) << other;
        }
      }
      ExpectClosedAll();
    }
  }
}

TEST_F(ListTest, SpacingAndMarginsFromTheListsCSS) {
  struct Case {
    const char* style;
    uint16_t after;   // ParagraphSpacingAfter
    uint16_t before;  // ParagraphSpacingBefore
    uint16_t lineSpacing;
    uint16_t leftMargin;   // 0: not looked at
    uint16_t leftPercent;  // 0: not looked at
  };
  const Case cases[] = {
      {"", kSpacingSingle, kSpacingSingle, kSpacingSingle, kTwipsPerInch + kListStepTwips, 0},
      {"margin-bottom: 1em", kSpacingDouble, kSpacingSingle, kSpacingSingle, 0, 0},
      {"margin-bottom: 0.5em", kSpacingOneAndHalf, kSpacingSingle, kSpacingSingle, 0, 0},
      {"margin-bottom: 0.1in", kSpacingOneAndHalf, kSpacingSingle, kSpacingSingle, 0, 0},
      {"margin-bottom: 0.2in", kSpacingDouble, kSpacingSingle, kSpacingSingle, 0, 0},
      {"margin-bottom: 0", kSpacingSingle, kSpacingSingle, kSpacingSingle, 0, 0},
      {"margin-top: 1em", kSpacingSingle, kSpacingDouble, kSpacingSingle, 0, 0},
      {"margin-top: 0.05in", kSpacingSingle, kSpacingOneAndHalf, kSpacingSingle, 0, 0},
      {"line-height: 2em", kSpacingSingle, kSpacingSingle, kSpacingDouble, 0, 0},
      {"line-height: 0.2in", kSpacingSingle, kSpacingSingle, kSpacingOneAndHalf, 0, 0},
      {"line-height: 0.3in", kSpacingSingle, kSpacingSingle, kSpacingDouble, 0, 0},
      // The margin and a browser's padding (to the hundredth of an inch, 1.92 inches).
      {"margin-left: 0.5in", kSpacingSingle, kSpacingSingle, kSpacingSingle, 2764, 0},
      {"margin-left: 1in; padding-left: 0.5in", kSpacingSingle, kSpacingSingle, kSpacingSingle, kTwipsPerInch * 5 / 2,
       0},
      {"margin-left: 10%", kSpacingSingle, kSpacingSingle, kSpacingSingle, 0, 10},
      {"margin-left: 10%; padding-left: 5%", kSpacingSingle, kSpacingSingle, kSpacingSingle, 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Import(std::string("<ul style=\"") + c.style + "\"><li>t</li></ul>");
    const _CDPABDEFEXT def = ItemDefinition("t");
    ASSERT_NE(def.Length, 0);
    EXPECT_EQ(def.ParagraphSpacingAfter, c.after);
    EXPECT_EQ(def.ParagraphSpacingBefore, c.before);
    EXPECT_EQ(def.LineSpacing, c.lineSpacing);
    if (c.leftMargin != 0) {
      EXPECT_EQ(def.LeftMargin, c.leftMargin);
    }
    if (c.leftPercent != 0) {
      EXPECT_EQ(def.LeftMarginPercent, c.leftPercent);
      EXPECT_EQ(def.FirstLineLeftMarginPercent, c.leftPercent);
    }
  }
}

TEST_F(ListTest, PlainItemsShareTheListsDefinition) {
  std::string html = "<ul>";
  for (int i = 0; i < 10; ++i) html += "<li>item" + std::to_string(i) + "</li>";
  html += "</ul>";
  Import(html);
  const std::vector<WalkRecord> definitions = Of(kSigPABDefinition);
  ASSERT_EQ(definitions.size(), 1u);
  const uint16_t id = definitions[0].Definition().PABID;
  EXPECT_EQ(id, 2);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ReferenceBefore("item" + std::to_string(i)), id) << i;
  // Each item: a paragraph record, then the reference, then its text.
  const std::vector<WalkRecord> all = Records();
  int items = 0;
  for (size_t i = 0; i + 2 < all.size(); ++i) {
    if (all[i].Signature == kSigParagraph && all[i + 1].Signature == kSigPABReference && all[i + 2].IsRun()) ++items;
  }
  EXPECT_EQ(items, 10);
}

TEST_F(ListTest, OrderedListInsideAnUnorderedOne) {
  Import("<ul><li>outer<ol><li>first</li><li>second</li></ol></li></ul>");
  const _CDPABDEFEXT outer = ItemDefinition("outer");
  const _CDPABDEFEXT first = ItemDefinition("first");
  EXPECT_TRUE(IsOfListType(outer, kListBullet));
  EXPECT_EQ(outer.LeftMargin, kTwipsPerInch + kListStepTwips);
  EXPECT_TRUE(IsOfListType(first, kListNumbered));
  EXPECT_FALSE(IsOfListType(first, kListBullet));
  EXPECT_EQ(first.LeftMargin, kTwipsPerInch + 2 * kListStepTwips);
  EXPECT_EQ(ReferenceBefore("second"), first.PABID);
  ExpectClosedAll();
}

TEST_F(ListTest, ListAtThePagesStart) {
  Import("<ul><li>a</li></ul>");
  const std::vector<WalkRecord> all = Records();
  ASSERT_GE(all.size(), 4u);
  // The list's definition, then the item: no line break ends a text before it, as there is none.
  EXPECT_EQ(all[0].Signature, kSigPABDefinition);
  EXPECT_EQ(all[0].Definition().PABID, 2);
  EXPECT_EQ(all[1].Signature, kSigParagraph);
  EXPECT_EQ(ReferenceBefore("a"), 2);
  EXPECT_EQ(walk_->nextPABID, 2);
  ExpectClosedAll();
}

// The definition in force before the outermost list (the last one without list marks before it) is
// the walk's again after the list, nested lists or not.
TEST_F(ListTest, DefinitionBeforeTheListIsRestored) {
  for (const char* html : {"<ul><li>a</li></ul>after", "<ul><li>a<ol><li>b</li></ol></li></ul>after"}) {
    SCOPED_TRACE(html);
    FreePendingList(import_.get());
    ResetParagraphState();
    Parse(std::string("<body>") + html + "</body>");
    // A definition of the page before the list, and a list item's one after it.
    _CDPABDEFEXT base;
    base.PABID = 7;
    base.LeftMargin = 2000;
    uint8_t image[kPABDefinitionMaxSize] = {};
    ASSERT_EQ(kRTOk, WritePABDefinition(base, image, sizeof image));
    ASSERT_EQ(kRTOk, AppendPendingRecord(image, kSigPABDefinition, base.Length, import_.get()));
    _CDPABDEFEXT listed = base;
    listed.PABID = 8;
    listed.Flags = kPABBulletList;
    ASSERT_EQ(kRTOk, WritePABDefinition(listed, image, sizeof image));
    ASSERT_EQ(kRTOk, AppendPendingRecord(image, kSigPABDefinition, listed.Length, import_.get()));
    import_->InsertionPoint = import_->PendingTail;
    walk_->nextPABID = 8;
    HTMLNode_Info* list = Find("ul");
    ASSERT_NE(list, nullptr);
    WalkHTMLNodes(walk_.get(), import_.get(), list, 3);
    EXPECT_EQ(plat::GetU16(walk_->currentPABRef + 2), 7);
    _CDPABDEFEXT current;
    ASSERT_EQ(kRTOk, ReadPABDefinition(walk_->currentPAB, sizeof walk_->currentPAB, &current));
    EXPECT_EQ(current.PABID, 7);
    EXPECT_EQ(current.LeftMargin, 2000);
    ExpectClosedAll();
  }
}

// A list that is all a table cell holds changes the cell's own definition instead of writing one,
// and its first item writes no definition either.
TEST_F(ListTest, ListFillingATableCellTakesOverTheCellsDefinition) {
  ResetParagraphState();
  Parse("<table><tr><td><ul><li>a</li></ul></td></tr></table>");
  CDRecordNode* definition = WriteCellOfItsOwnParagraph();
  ASSERT_NE(definition, nullptr);
  import_->InsertionPoint = import_->PendingTail;
  walk_->nextPABID = 5;

  WalkFrame frame = {};
  OpenList(walk_.get(), import_.get(), Find("ul"), 5, frame);
  EXPECT_EQ(Records().size(), 4u);
  EXPECT_EQ(import_->ReuseCellDefinition, 1u);
  EXPECT_EQ(import_->InsertionPoint, definition);
  EXPECT_EQ(import_->ListDefinitions[1], definition);
  _CDPABDEFEXT changed;
  ASSERT_EQ(kRTOk, ReadPABDefinition(definition->Data, definition->Length, &changed));
  EXPECT_EQ(changed.PABID, 5);
  EXPECT_TRUE(IsOfListType(changed, kListBullet));
  EXPECT_EQ(plat::GetU16(walk_->currentPABRef + 2), 5);

  OpenListItem(walk_.get(), import_.get(), Find("li"), 6);
  EXPECT_EQ(import_->ReuseCellDefinition, 0u);
  EXPECT_EQ(Of(kSigPABDefinition).size(), 1u);
  for (const WalkRecord& r : Of(kSigPABReference)) EXPECT_EQ(r.Word(2), 5);
  CloseList(walk_.get(), import_.get(), Find("ul"), frame);
  ExpectClosedAll();
}

// Through the whole walk: after the outermost list the text goes on in the definition of the text
// before it; inside it, an item after a nested list is an item of the enclosing list again, while text
// that continues the enclosing item after the nested list carries no mark.
TEST_F(ListTest, WhatFollowsAList) {
  Import("<div>before<ul><li>a<ol><li>b</li></ol></li><li>c</li></ul>after</div>");
  const uint16_t before = ReferenceBefore("before");
  ASSERT_NE(before, 0);
  EXPECT_EQ(ReferenceBefore("after"), before);
  EXPECT_FALSE(IsOfListType(DefinitionOf(before), kListAny));
  EXPECT_EQ(ReferenceBefore("c"), ReferenceBefore("a"));
  EXPECT_TRUE(IsOfListType(ItemDefinition("c"), kListBullet));
  EXPECT_TRUE(IsOfListType(ItemDefinition("b"), kListNumbered));
  ExpectClosedAll();

  Import("<div><ul><li>a<ol><li>b</li></ol>more</li></ul></div>");
  const _CDPABDEFEXT more = ItemDefinition("more");
  ASSERT_NE(more.Length, 0);
  EXPECT_FALSE(IsOfListType(more, kListAny));
  // At the indentation of the item's text ("a" stands 40 pixels in), not a quarter inch left of it.
  EXPECT_EQ(more.LeftMargin, kTwipsPerInch + kListStepTwips);
  EXPECT_EQ(more.LeftMargin, ItemDefinition("a").LeftMargin);
  ExpectClosedAll();

  Import("<p>before</p><ul><li>a</li></ul><p>after</p>");
  EXPECT_EQ(ItemDefinition("after").LeftMargin, ItemDefinition("before").LeftMargin);
  EXPECT_FALSE(IsOfListType(ItemDefinition("after"), kListAny));
  ExpectClosedAll();
}

// A list right after another stands on what was in force before the first, not on a paragraph of
// that list's last item (a centred block's line, the line after it): what follows both lists, and a
// list nested in a later one, are not centred and not stood in.
TEST_F(ListTest, AListAfterAnotherTakesNoParagraphOfItsItems) {
  struct Case {
    const char* html;
    const char* before;  // the text whose definition `after` stands on, or null
  };
  const Case cases[] = {
      {"<p>before</p><ol><li>a<center>b</center>c</li></ol><ul><li>d</li></ul>after", "before"},
      {"<p>before</p><ol><li>a<ul><li>b</li></ul>c<center>d</center>e</li></ol><ul><li>f</li></ul>after", "before"},
      {"<p>before</p><ol><li>a<dl><dd>b</dd></dl>c<li>d<center>e</center>f</li></ol><ul><li>g</li></ul>after", "before"},
      {"<table><tr><td>x<ol><li>a<dl><dd>b</dd></dl>c<li>d<center>e</center>f</li></ol><ul><li>g</li></ul></td>"
       "<td>y<ol><li>h<ol><li>i<center>j</center>after</li></ol></li></ol></td></tr></table>",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(std::string("<body>") + c.html + "</body>");
    const _CDPABDEFEXT after = ItemDefinition("after");
    EXPECT_EQ(after.JustifyMode, kJustifyLeft);
    if (c.before != nullptr) {
      EXPECT_EQ(ReferenceBefore("after"), ReferenceBefore(c.before));
      EXPECT_EQ(after.LeftMargin, ItemDefinition(c.before).LeftMargin);
    }
    for (const WalkRecord& r : Of(kSigPABDefinition)) {
      const _CDPABDEFEXT def = r.Definition();
      if (!IsOfListType(def, kListAny)) continue;
      EXPECT_EQ(def.JustifyMode, kJustifyLeft) << def.PABID;
    }
    ExpectClosedAll();
  }
}

// A list stands its items in by its own left padding (a browser's 40 pixels where it gives none, none
// where it gives 0) and margin, within the lists around it; its items are set apart by the list's own
// margins, not by those of a paragraph before it, whose definition the list's is derived from; nor
// are a definition list's terms and descriptions, but for the list's own margin at its first.
TEST_F(ListTest, ListsStandWhereABrowserDrawsThem) {
  struct Case {
    const char* html;
    uint16_t leftMargin;
    uint16_t before;  // ParagraphSpacingBefore
    uint16_t after;   // ParagraphSpacingAfter
  };
  const Case cases[] = {
      {"<ul><li>t</li></ul>", kTwipsPerInch + kListStepTwips, kSpacingSingle, kSpacingSingle},
      {"<ul style=\"list-style-type:none;padding-left:0\"><li>t</li></ul>", kTwipsPerInch, kSpacingSingle,
       kSpacingSingle},
      {"<ul style=\"padding-left:20px\"><li>t</li></ul>", kTwipsPerInch + 300, kSpacingSingle, kSpacingSingle},
      {"<ol><li>a<ul style=\"padding-left:10px\"><li>t</li></ul></li></ol>", kTwipsPerInch + kListStepTwips + 150,
       kSpacingSingle, kSpacingSingle},
      {"<p>x</p><ul><li>t</li></ul>", kTwipsPerInch + kListStepTwips, kSpacingSingle, kSpacingSingle},
      {"<p style=\"margin-bottom:1em\">x</p><ol><li>a</li><li>t</li></ol>", kTwipsPerInch + kListStepTwips,
       kSpacingSingle, kSpacingSingle},
      {"<p>x</p><dl><dt>a</dt><dd>t</dd><dt>b</dt><dd>c</dd></dl>", kTwipsPerInch + kListStepTwips, kSpacingSingle,
       kSpacingSingle},
      {"<p>x</p><dl><dt>t</dt><dd>d</dd></dl>", kTwipsPerInch, kSpacingDouble, kSpacingSingle},
      {"<p>x</p><dl><dt>a</dt><dd>t</dd></dl>", kTwipsPerInch + kListStepTwips, kSpacingSingle, kSpacingDouble},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    const _CDPABDEFEXT def = ItemDefinition("t");
    ASSERT_NE(def.Length, 0);
    EXPECT_EQ(def.LeftMargin, c.leftMargin);
    EXPECT_EQ(def.ParagraphSpacingBefore, c.before);
    EXPECT_EQ(def.ParagraphSpacingAfter, c.after);
    ExpectClosedAll();
  }
}

// Many lists in a row, and a long list whose items change their type: each item has its own type
// (the searches for an earlier definition reach a fixed way back, so such pages cost records, not
// their square).
TEST_F(ListTest, ManyListsAndItems) {
  std::string html = "<div>";
  for (int i = 0; i < 1000; ++i) html += "<ul><li>list" + std::to_string(i) + "</li></ul>";
  html += "<ol>";
  for (int i = 0; i < 1000; ++i) {
    html += std::string("<li style=\"list-style-type: ") + (i % 2 != 0 ? "square" : "lower-roman") + "\">item" +
            std::to_string(i) + "</li>";
  }
  html += "</ol></div>";
  Import(html);
  for (const int i : {0, 1, 500, 998, 999}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(IsOfListType(ItemDefinition("list" + std::to_string(i)), kListBullet));
    EXPECT_TRUE(IsOfListType(ItemDefinition("item" + std::to_string(i)), i % 2 != 0 ? kListSquare : kListLowerRoman));
  }
  ExpectClosedAll();
}

// Deeper than the levels the import builds: the lists past the 50th go on at the 50th level (its
// indentation and its bullet), nothing is read or written past it, and every level is undone on the
// way out.
TEST_F(ListTest, SixtyNestedLists) {
  std::string html;
  for (int i = 0; i < 60; ++i) html += "<ul><li>level" + std::to_string(i + 1);
  for (int i = 0; i < 60; ++i) html += "</li></ul>";
  Import(html);
  for (const int level : {1, 2, 49, 50, 51, 60}) {
    SCOPED_TRACE(level);
    const _CDPABDEFEXT def = ItemDefinition("level" + std::to_string(level));
    ASSERT_NE(def.Length, 0);
    const int built = std::min(level, 50);
    EXPECT_EQ(def.LeftMargin, kTwipsPerInch + built * kListStepTwips);
    // A browser's bullets: disc, circle, then square at every deeper level.
    EXPECT_TRUE(IsOfListType(def, level == 1 ? kListBullet : level == 2 ? kListCircle : kListSquare));
  }
  ExpectClosedAll();
}

}  // namespace

// ---- Where lists end, as the records hold it ----------------------------------------------------------

class ListShapeTest : public ListTest {
 protected:
  // The page's paragraphs, one text each from its reference on: the kind of its definition ("ul",
  // "ol", or "-" without list marks; definition 1 is the page's own), its left margin in quarter
  // inches, ":" and its text, a line break written as "/" (an HTML-attributes record as "{value}", a
  // rule as "[rule]").
  // A table's own HTML-attributes record (behind its pre-table record) is the table's, no paragraph's.
  std::vector<std::string> Paragraphs() const {
    std::vector<std::string> out;
    uint16_t before = 0;
    for (const WalkRecord& r : Records()) {
      const uint16_t previous = std::exchange(before, r.Signature);
      if (r.Signature == kSigPABReference) {
        const uint16_t id = r.Word(2);
        const _CDPABDEFEXT def = DefinitionOf(id);
        std::string kind = "-";
        uint16_t margin = 1440;
        if (def.Length != 0) {
          margin = def.LeftMargin;
          if (IsOfListType(def, kListNumbered | kListLowerRoman | kListUpperRoman | kListLowerAlpha | kListUpperAlpha))
            kind = "ol";
          else if (IsOfListType(def, kListAny))
            kind = "ul";
        }
        out.push_back(kind + std::to_string(margin / 360) + ":");
      } else if (r.IsRun() && !out.empty()) {
        for (const char c : r.RunText()) out.back() += c == '\0' ? '/' : c;
      } else if (r.Signature == kSigHRule && !out.empty()) {
        out.back() += "[rule]";
      } else if (r.Signature == kSigHTMLAttributes && !out.empty() && previous != kSigPreTableBegin) {
        const size_t other = r.Word(kHTMLAttributesOtherLengthAt);
        out.back() += "{" + std::string(r.Bytes.begin() + kHTMLAttributesFixedSize,
                                        r.Bytes.begin() + kHTMLAttributesFixedSize + other) + "}";
      }
    }
    return out;
  }
  static std::string Joined(const std::vector<std::string>& paragraphs) {
    std::string text;
    for (const std::string& p : paragraphs) text += (text.empty() ? "" : " | ") + p;
    return text;
  }
};

// Each shape's paragraphs as the walk writes them (the empty paragraph a heading leaves before a list
// holds no line break of the list's: the pass after the walk takes it out, emptylines_test.cpp):
// a heading or pre after a list is on the page's definition, not the list's;
// the blocks of an item are lines of the item's paragraph; a nested list ends without a paragraph of
// its own, and what follows it in the item goes on there without a mark (on the enclosing list's
// definition without its marks, at its indentation), the next outer items on the outer list again.
// At the page's top no margin of a browser's stands above the first block.
TEST_F(ListShapeTest, ListsEndWhereTheSenderEndsThem) {
  struct Case {
    const char* html;
    const char* paragraphs;
  };
  const Case cases[] = {
      {"<h2>One</h2><ol><li>a</li><li>b</li></ol><h2>Two</h2><ol><li>c</li></ol>",
       "-4:{space=\"0 19.9\"}One | -4: | ol5:{space=\"19.9 0\"}a | ol5:b | -4:{space=\"19.9 19.9\"}Two | -4: | ol5:{space=\"19.9 0\"}c"},
      {"<ol><li>a</li></ol><pre>x\ny</pre><ol><li>c</li></ol>", "ol5:a | -4:x/y/ | ol5:{space=\"16 0\"}c"},
      // Text after the list stands below the list's bottom margin, kept on its paragraph.
      {"<ul><li>a</li></ul>after<p>p</p>", "ul5:a | -4:{space=\"16 0\"}after | -4:p"},
      {"<ol><li><p>one</p><p>two</p></li><li><p>three</p></li></ol><p>Four</p>", "ol5:{space=\"0 16\"}one | -5:{in=\"item\" space=\"16 0\"}two | ol5:{space=\"16 16\"}three | -4:Four"},
      {"<ul><li><div>one</div><br>two</li><li>three</li></ul>", "ul5:one/two | ul5:three"},
      {"<ul><li><h3>T</h3>body</li></ul>", "ul5:T | -5:{in=\"item\" space=\"18.7 0\"}body"},
      {"<ol><li>one<ol><li>x</li><li>y</li></ol></li><li>two</li></ol>", "ol5:one | ol7:x | ol7:y | ol5:two"},
      {"<ol><li>a<ol><li>b</li></ol>after</li><li>c</li></ol>", "ol5:a | ol7:b | -5:after | ol5:c"},
      {"<ol><li>a<ul><li>b</li></ul><p>after</p><p>more</p></li><li>c</li></ol>",
       "ol5:{space=\"0 16\"}a | ul7:b | -5:{space=\"16 0\"}after | -5:{in=\"item\" space=\"16 0\"}more | ol5:c"},
      {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li><li>b2</li></ul></li><li>a2</li></ul>",
       "ul5:a | ul7:b | ul9:c | ul7:b2 | ul5:a2"},
      // A table in an item: the paragraph that holds it is the item's; what follows it in the item
      // continues the item without a mark, and nothing is written after it when nothing follows.
      {"<ol><li>a<table><tr><td>T</td></tr></table>after</li><li>c</li></ol>", "ol5:a | ol5: | -4:T | -5:after | ol5:c"},
      {"<ul><li>a<table><tr><td>T</td></tr></table></li><li>c</li></ul>", "ul5:a | ul5: | -4:T | ul5:c"},
      {"<ul><li>a</li></ul><hr><ul><li>c</li></ul>", "ul5:a | -4:[rule]/ | ul5:{space=\"16 0\"}c"},
      // An item that starts with a table starts with an empty paragraph of its own (its mark), so that
      // the table's paragraph (which shows no mark) follows the item's; no line break draws an empty
      // line above the table.
      {"<ul><li><table><tr><td>T</td></tr></table></li><li>b</li></ul>", "ul5: | ul5: | -4:T | ul5:b"},
      // A list that took over its cell: what the cell holds after it is on no list definition (the
      // table below the list by the list's bottom margin).
      {"<table><tr><td><ul><li>a</li></ul><table><tr><td>T</td></tr></table></td></tr></table>",
       "-4: | ul5:a | -4:{space=\"16 0\"} | -4:T | -4: | -4: | -4:"},
      {"<table><tr><td><ul><li>a</li></ul>tail</td></tr></table>", "-4: | ul5:a | -4:{space=\"16 0\"}tail | -4: | -4:"},
      // An item of a mark of its own after a nested list, in a list that took over its cell: it is on
      // the definition of its own at the outer list's margin, not on the nested list's.
      {"<table><tr><td><ul><li>x<ol><li>a</li></ol></li><li type=i>c</li></ul></td></tr></table>",
       "-4: | ul5:x | ol7:a | ol5:{type=\"lower-roman\" space=\"0 16\"}c | -4: | -4:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(Joined(Paragraphs()), c.paragraphs);
    ExpectClosedAll();
  }
}

// A list right after a table stands below it by the list's margin alone: the table ends its own
// line, and no line break (an empty line) stands between them.
TEST_F(ListShapeTest, AListAfterATableBeginsNoEmptyLine) {
  struct Case {
    const char* html;
    const char* paragraphs;
  };
  const Case cases[] = {
      {"<table><tr><td>a</td></tr></table><ul><li>b</li></ul>", "-4: | -4:a | ul5:{space=\"16 0\"}b"},
      {"<p>x</p><table><tr><td>a</td></tr></table><ol><li>b</li></ol><p>after</p>",
       "-4:x | -4:{space=\"16 0\"} | -4:a | ol5:{space=\"16 0\"}b | -4:after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(Joined(Paragraphs()), c.paragraphs);
    ExpectClosedAll();
  }
}

// The numbers a sender gave (a list's start, an item's value) stay with the item they number, as its
// HTML attributes; a start of 1, or a value no item can show (negative, past nine digits), is none
// (but for a list right after another, whose first item carries the number it starts at), and a
// bullet list has no numbers to give.
TEST_F(ListShapeTest, NumbersTheSenderGave) {
  struct Case {
    const char* html;
    const char* paragraphs;
  };
  const Case cases[] = {
      {"<ol start=5><li>a</li><li>b</li></ol>", "ol5:{value=\"5\"}a | ol5:b"},
      {"<ol start=3 type=i><li>a</li></ol>", "ol5:{value=\"3\"}a"},
      {"<ol><li>a</li><li value=10>b</li><li>c</li></ol>", "ol5:a | ol5:{value=\"10\"}b | ol5:c"},
      {"<ol start=7><li value=2>a</li><li>b</li></ol>", "ol5:{value=\"2\"}a | ol5:b"},
      // A list right after another starts at its own number (1 here), which its first item carries;
      // the line break before a list is not written into the last item of the list before it.
      {"<ol start=1><li>a</li></ol><ol start=-2><li>b</li></ol><ol start=99999999999><li>c</li></ol>",
       "ol5:a | ol5:{value=\"1\" space=\"16 0\"}b | ol5:{value=\"1\" space=\"16 0\"}c"},
      {"<ol><li>a</li></ol><ol type=i><li>b</li></ol><ol type=a start=3><li>c</li></ol>",
       "ol5:a | ol5:{value=\"1\" space=\"16 0\"}b | ol5:{value=\"3\" space=\"16 0\"}c"},
      // (A ul's first item beside another list says that it begins one.)
      {"<ul><li>a</li></ul> <!-- --> <ul><li>b</li></ul><ol><li>c</li></ol>",
       "ul5:a | ul5:{begins=\"list\" space=\"16 0\"}b | ol5:{value=\"1\" space=\"16 0\"}c"},
      {"<ul start=4><li>a</li><li value=3>b</li></ul>", "ul5:a | ul5:b"},
      // A value on a bullet list's first item neither numbers it nor parts it from the list after it.
      {"<ul><li value=5>a</li><li>b</li></ul><ol><li value=5>c</li><li>d</li></ol>",
       "ul5:a | ul5:b | ol5:{value=\"5\" space=\"16 0\"}c | ol5:d"},
      {"<ol start=4><li>a<ol start=2><li>b</li></ol></li><li>c</li></ol>",
       "ol5:{value=\"4\"}a | ol7:{value=\"2\"}b | ol5:c"},
      // Nine digits are the most a number keeps: 999,999,999 stays, 1,000,000,000 is none.
      {"<ol start=999999999><li>a</li></ol>", "ol5:{value=\"999999999\"}a"},
      {"<ol start=1000000000><li>a</li></ol>", "ol5:a"},
      {"<ol><li value=999999999>a</li><li value=1000000000>b</li><li value=0999999999>c</li></ol>",
       "ol5:{value=\"999999999\"}a | ol5:b | ol5:{value=\"999999999\"}c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(Joined(Paragraphs()), c.paragraphs);
    // The record is the item's, right after its reference.
    const std::vector<WalkRecord> all = Records();
    for (size_t i = 1; i < all.size(); ++i) {
      if (all[i].Signature == kSigHTMLAttributes) {
        EXPECT_EQ(all[i - 1].Signature, kSigPABReference);
      }
    }
    ExpectClosedAll();
  }
}

// A block inside an item that stands further in than the text before it (a description, a quote) is
// a paragraph of the item: on the item's definition without its marks, moved in by the block's margin
// (a browser's 40 pixels where the page gives none, 600 twips), and said to be the item's by its
// HTML-attributes record; the text after it another such paragraph at the item's text. A block at the
// item's text that a browser sets apart by a margin (a p, a dl, a heading) is such a paragraph too,
// at the item's text, its record saying the margin above it (space="TOP 0", in pixels, collapsed with
// the margin of what stands before it), and the item's own record the margins that collapse through
// its top and bottom; a block without margins stays a line of the item's paragraph, with one line
// break however many blocks begin there. (At the page's top no margin of a browser's stands above
// the first item.)
TEST_F(ListShapeTest, BlocksThatStandInInsideAnItem) {
  struct Case {
    const char* html;
    const char* paragraphs;
    uint16_t moved;  // twips the description or quote stands in from the item's text (0: none)
  };
  const Case cases[] = {
      {"<ul><li>a<dl><dt>term</dt><dd>desc</dd></dl>b</li><li>c</li></ul>",
       "ul5:a | -5:{in=\"item\" space=\"16 0\"}term | -7:{in=\"item\"}desc | -5:{in=\"item\" space=\"16 0\"}b | ul5:c", 600},
      {"<ol><li>a<blockquote>q</blockquote>b</li></ol>", "ol5:a | -7:{in=\"item\" space=\"16 0\"}q | -5:{in=\"item\" space=\"16 0\"}b", 600},
      {"<ul><li>a<dl><dd style='margin-left:1in'>d</dd></dl></li></ul>", "ul5:{space=\"0 16\"}a | -9:{in=\"item\" space=\"16 0\"}d", 1440},
      {"<ul><li><div><p>one</p></div><p>two</p></li></ul>",
       "ul5:{space=\"0 16\"}one | -5:{in=\"item\" space=\"16 0\"}two", 0},
      // Blocks without margins stay lines of the item's paragraph.
      {"<ul><li><div><div>one</div></div><div>two</div>three</li></ul>", "ul5:one/two/three", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Import(c.html);
    EXPECT_EQ(Joined(Paragraphs()), c.paragraphs);
    if (c.moved != 0) {
      const std::vector<WalkRecord> all = Records();
      const auto moved = std::find_if(all.begin(), all.end(), [&](const WalkRecord& r) {
        return r.Signature == kSigPABReference && DefinitionOf(r.Word(2)).LeftMargin != kTwipsPerInch + kListStepTwips &&
               !IsOfListType(DefinitionOf(r.Word(2)), kListAny);
      });
      ASSERT_NE(moved, all.end());
      EXPECT_EQ(DefinitionOf(moved->Word(2)).LeftMargin, kTwipsPerInch + kListStepTwips + c.moved);
    }
    ExpectClosedAll();
  }
}

// A list in a table cell ends with its last item: the cell's own paragraph, which the list's
// definition took over, is not left behind as one more, empty, item; text after the list in the cell
// is no item either. The last item keeps the list's bottom margin, which a browser draws inside the
// cell's bottom in quirks mode too.
TEST_F(ListShapeTest, ListInACellEndsWithItsLastItem) {
  ResetParagraphState();
  Parse("<table><tr><td><ul><li>a</li><li>b</li></ul></td></tr></table>");
  ASSERT_NE(WriteCellOfItsOwnParagraph(), nullptr);
  import_->InsertionPoint = import_->PendingTail;
  const uint8_t end[4] = {static_cast<uint8_t>(kSigTableEnd), 4, 0, 0};
  ASSERT_EQ(kRTOk, AppendPendingRecord(end, kSigTableEnd, sizeof end, import_.get()));
  import_->InsertionPoint = import_->PendingTail->Prev;
  walk_->nextPABID = 5;

  WalkHTMLNodes(walk_.get(), import_.get(), Find("ul"), 5);
  EXPECT_EQ(Joined(Paragraphs()), "ul5:a | ul5:{space=\"0 16\"}b");
  EXPECT_EQ(Records().back().Signature, kSigTableEnd);
  ExpectClosedAll();
}
