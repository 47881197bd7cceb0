// Positioned divs as layers: which divs count as positioned; the layer property entries taken from a
// div's CSS (inline and from the style sheet), each value in a quote it does not hold and dropped when
// it holds all three, never cut; and the layer a positioned div becomes, whose HTML class and id
// arrive in the layer's attribute record exactly as the page gave them, whatever quotes they hold.
#include <gtest/gtest.h>

#include <string>

#include "htmlimport/walk_records_fixture.h"

namespace {

constexpr const char* kLayerNames[] = {
    "position", "left", "top", "right", "bottom", "width", "height", "background-color", nullptr,
};

class LayerTest : public WalkRecordsTest {
 protected:
  std::string LayerEntries(HTMLNode_Info* node, size_t capacity = 2048) {
    std::string out(capacity, 'x');
    out[0] = '\0';
    AppendLayerStyleProperties(import_.get(), node, kLayerNames, out.data(), capacity);
    return std::string(out.c_str());
  }
  // The HTML id and class the layer's attribute record carries ("(none)" without the record).
  std::string LayerIdAndClass() {
    const std::vector<WalkRecord> records = Of(kSigHTMLAttributes);
    if (records.empty()) return "(none)";
    const WalkRecord& r = records[0];
    const size_t idLength = r.Word(4);
    const size_t classLength = r.Word(6);
    if (r.Bytes.size() < idLength + classLength) return "(bad)";
    const std::string text(r.Bytes.end() - static_cast<ptrdiff_t>(idLength + classLength), r.Bytes.end());
    return "id[" + text.substr(0, idLength) + "] class[" + text.substr(idLength) + "]";
  }
};

TEST_F(LayerTest, PositionedDivs) {
  struct Case {
    const char* html;
    int positioned;
  };
  const Case cases[] = {
      {"<div>x</div>", 0},
      {"<div style=\"z-index: 999\">x</div>", 0},
      {"<div style=\"z-index: 5\">x</div>", 1},
      {"<div style=\"z-index: -1\">x</div>", 1},
      {"<div style=\"left: 10px\">x</div>", 1},
      {"<div style=\"position: relative\">x</div>", 1},
      {"<div style=\"bottom: 0\">x</div>", 1},
      {"<div style=\"width: 100px; margin-left: 3px\">x</div>", 0},
      {"<style type=\"text/css\">div.pinned { top: 4px }</style><div class=\"pinned\">x</div>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Parse(c.html);
    FreeCSSRuleList(&import_->RuleListA);
    if (HTMLNode_Info* style = Find("style"); style != nullptr && style->firstChild != nullptr) {
      const std::string_view css = NodeText(import_->Lexer, style->firstChild);
      Sheet(css);
    }
    EXPECT_EQ(IsPositionedDiv(import_.get(), Find("div")), c.positioned);
  }
}

TEST_F(LayerTest, LayerEntriesFromTheDivsCSS) {
  Parse("<div class=\"box\" style=\"position: absolute; left: 10px; top: 20px; width: 100px\">x</div>");
  EXPECT_EQ(LayerEntries(Find("div")), "position='absolute' left='10px' top='20px' width='100px' ");
  Sheet("div.box { height: 5em; background-color: #ff0000; right: 1in; }");
  EXPECT_EQ(LayerEntries(Find("div")),
            "position='absolute' left='10px' top='20px' right='1in' width='100px' height='5em' "
            "background-color='#ff0000' ");
  // An entry that does not fit is left out whole.
  EXPECT_EQ(LayerEntries(Find("div"), 30), "position='absolute' ");
  const std::string upToTop = "position='absolute' left='10px' top='20px' ";
  EXPECT_EQ(LayerEntries(Find("div"), upToTop.size() + 1), upToTop);
}

TEST_F(LayerTest, LayerValuesKeepTheirQuotes) {
  struct Case {
    const char* html;
    const char* entries;
  };
  const Case cases[] = {
      {"<div style=\"left: 1'0px\">x</div>", "left=\"1'0px\" "},
      {"<div style='left: 1\"0px'>x</div>", "left='1\"0px' "},
      {"<div style=\"left: 1'0&quot;px\">x</div>", "left=|1'0\"px| "},
      {"<div style=\"left: 1'0&quot;p|x; top: 2px\">x</div>", "top='2px' "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Parse(c.html);
    EXPECT_EQ(LayerEntries(Find("div")), c.entries);
  }
}

TEST_F(LayerTest, PositionedDivBecomesALayer) {
  struct Case {
    const char* attributes;
    const char* idAndClass;
  };
  const Case cases[] = {
      {"class=\"box\"", "id[] class[box]"},
      {"class=\"box\" id=\"main\"", "id[main] class[box]"},
      {"class=\"b'ox\"", "id[] class[b'ox]"},
      {"class='b\"ox'", "id[] class[b\"ox]"},
      {"class=\"b'o&quot;x\"", "id[] class[b'o\"x]"},
      // A value holding all three quotes cannot be carried: it is dropped, and the id stays its own.
      {"class=\"b'o&quot;|x\" id=\"main\"", "id[main] class[]"},
      {"class=\"b'o&quot;|x\"", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    FreePendingList(import_.get());
    ResetParagraphState();
    Parse(std::string("<div ") + c.attributes + " style=\"position: absolute; left: 10px; z-index: 3\">x</div>");
    import_->LastStatus = 1;
    EXPECT_EQ(ImportPositionedDiv(walk_.get(), import_.get(), Find("div")), kRTOk);
    EXPECT_EQ(import_->LastStatus, kRTOk);  // the div's paragraph style was read
    EXPECT_EQ(LayerIdAndClass(), c.idAndClass);
    // The layer is whole: its begin and end brackets, the layer record, its positioning.
    EXPECT_EQ(Of(kSigLayer).size(), 1u);
    EXPECT_EQ(Of(kSigBegin).size(), 1u);
    EXPECT_EQ(Of(kSigEnd).size(), 1u);
  }
  EXPECT_EQ(ImportPositionedDiv(walk_.get(), import_.get(), nullptr), kRTBadArgument);
}

// A class value that reads like further keys stays one value: the layer's class is all of it.
TEST_F(LayerTest, ClassTextStaysOneValue) {
  ResetParagraphState();
  Parse("<div class=\"x' Text='y\" style=\"left: 1px\">x</div>");
  EXPECT_EQ(ImportPositionedDiv(walk_.get(), import_.get(), Find("div")), kRTOk);
  const std::string idAndClass = LayerIdAndClass();
  EXPECT_NE(idAndClass.find("class[x' Text='y]"), std::string::npos) << idAndClass;
}

// Through the walk: a positioned div becomes a layer, and its text is still written.
TEST_F(LayerTest, WalkedPositionedDiv) {
  Import("<p>before</p><div class=\"note\" style=\"position: absolute; top: 2em; z-index: 4\">inside</div>");
  EXPECT_EQ(Of(kSigLayer).size(), 1u);
  EXPECT_EQ(LayerIdAndClass(), "id[] class[note]");
  bool inside = false;
  for (const WalkRecord& r : Records()) inside = inside || (r.IsRun() && r.RunText() == "inside");
  EXPECT_TRUE(inside);
  EXPECT_EQ(import_->LastStatus, kRTOk);
}

// The layer's paragraph takes the div's paragraph style, and nothing a table left in the change set.
TEST_F(LayerTest, LayerParagraphInTheDivsStyle) {
  for (const bool afterTableChanges : {false, true}) {
    SCOPED_TRACE(afterTableChanges);
    FreePendingList(import_.get());
    ResetParagraphState();
    Parse("<div style=\"position: absolute; left: 4px; text-align: center\">x</div>");
    if (afterTableChanges) {
      import_->TableLevel = 1;
      ResetChangeSet(walk_.get(), import_.get());
      import_->TableLevel = 0;
    }
    EXPECT_EQ(ImportPositionedDiv(walk_.get(), import_.get(), Find("div")), kRTOk);
    const std::vector<WalkRecord> definitions = Of(kSigPABDefinition);
    ASSERT_EQ(definitions.size(), 1u);
    const _CDPABDEFEXT def = definitions[0].Definition();
    EXPECT_EQ(def.JustifyMode, kJustifyCenter);
    EXPECT_EQ(def.Flags & ~kPABTouched, 0);
  }
}

}  // namespace
