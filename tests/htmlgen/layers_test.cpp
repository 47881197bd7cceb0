// Layers and layout regions as positioned divisions, in both markup modes, on records as the element
// builders and the editor write them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "render_fixture.h"
#include "store/csslength.h"
#include "support/records_fixture.h"

namespace {

using rendertest::Has;
using testsupport::Records;

// Stores the value low byte first and grows the vector when the two bytes do not fit, so 1440
// (0x05A0) is written as A0 05.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
  if (v.size() < at + 2) v.resize(at + 2);
  v[at] = static_cast<uint8_t>(value);
  v[at + 1] = static_cast<uint8_t>(value >> 8);
}
// The low half goes first, which makes the four bytes little-endian as a whole; 3 becomes 03 00 00
// 00.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  Put16(v, at, static_cast<uint16_t>(value));
  Put16(v, at + 2, static_cast<uint16_t>(value >> 16));
}
// WriteCSSLength writes through a bare pointer, so the vector must be long enough before data() is
// taken; growing it later could move the storage.
void PutLength(std::vector<uint8_t>& v, size_t at, double pixels) {
  CSSLength_Info length;
  length.Length = pixels;
  length.Units = kCSSUnitPixels;
  if (v.size() < at + kCSSLengthSize) v.resize(at + kCSSLengthSize);
  WriteCSSLength(length, v.data() + at, kCSSLengthSize);
}

// Byte-header records: the payload starts at the record's offset 2.
std::vector<uint8_t> Positioning(uint8_t scheme, uint32_t z, double top, double left) {
  // Bytes that no line below sets stay zero in the record.
  std::vector<uint8_t> p(70, 0);
  p[0] = scheme;
  Put32(p, 2, z);
  PutLength(p, 6, top);
  PutLength(p, 18, left);
  return p;
}
std::vector<uint8_t> BoxSize(double width, double height) {
  std::vector<uint8_t> p(24, 0);
  PutLength(p, 0, width);
  PutLength(p, 12, height);
  return p;
}

// Takes the records by value and returns them with the layer appended, so a test can chain on what
// follows the layer. Without text the layer still carries its paragraph records, which is what
// makes the empty case worth testing.
Records Layer(Records r, uint8_t scheme, bool withText) {
  r.Begin(0x6C).Byte(0x6C, {0, 0}).Byte(0x6B, Positioning(scheme, 3, 40, 380)).Byte(0x6A, BoxSize(220, 60))
      .Byte(0x72, {1, 0, 255, 255, 224, 0}).Par().PabDef(1).PabRef(1);
  if (withText) r.Text("Free entry");
  return r.End(0x6C);
}

// Measures are 1440 to the inch and are expected at 96 pixels to the inch: a width of 4320 gives
// 288px and a height of 1440 gives 96px.
std::vector<uint8_t> Region(uint16_t left, uint16_t width, uint16_t height) {
  std::vector<uint8_t> p(6, 0);
  Put16(p, 0, left);
  Put16(p, 2, width);
  Put16(p, 4, height);
  return p;
}
// Uses the units of Region, with fractions of a pixel cut off: a top of 144 is 9.6 pixels and is
// expected as 9px, a height of 288 is 19.2 and is expected as 19px.
std::vector<uint8_t> LayoutField(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint32_t flags,
                                 uint8_t face = 1, uint8_t size = 10) {
  std::vector<uint8_t> p(28, 0);
  Put16(p, 0, left);
  Put16(p, 2, top);
  Put16(p, 4, width);
  Put16(p, 6, height);
  p[8] = face;
  p[11] = size;
  Put32(p, 20, flags);
  return p;
}

class LayersTest : public rendertest::RenderFixture {};

TEST_F(LayersTest, ALayerIsAPositionedDivisionAroundItsContent) {
  const Records r = Layer(Records(), 1, true).Text("after");
  const std::string html = Render(r);
  EXPECT_TRUE(Has(html, "<div style=\"position: absolute; top: 40px; left: 380px; z-index: 3; width: 220px; "
                        "height: 60px; background-color: rgb(255,255,224); \">"))
      << html;
  EXPECT_TRUE(Has(html, "Free entry")) << html;
  // Together with the next line this fixes the order text, closing tag, following text, so the
  // division closes after its content and before what comes next.
  EXPECT_LT(html.find("Free entry"), html.find("</div>")) << html;
  EXPECT_LT(html.find("</div>"), html.find("after")) << html;
  // The depth must be back at zero once the layer's end record has been written, or later content
  // would still count as inside a layer.
  EXPECT_EQ(0, ctx->LayerDepth);
  EXPECT_TRUE(Findings(html, false).empty()) << html;
  const std::string xhtml = Xhtml(r);
  EXPECT_TRUE(Findings(xhtml, true).empty()) << xhtml;
}

TEST_F(LayersTest, AnEmptyLayerIsAnEmptyDivisionAndAnOddSchemeIsAbsolute) {
  const std::string html = Render(Layer(Records(), 7, false).Text("after"));
  EXPECT_TRUE(Has(html, "position: absolute; ")) << html;
  // The closing tag follows the style directly, so the layer's textless paragraph leaves no markup
  // of its own.
  EXPECT_TRUE(Has(html, "; \"></div>after")) << html;
  EXPECT_EQ(0, ctx->LayerDepth);
}

TEST_F(LayersTest, LayoutRegionsAndFields) {
  struct Case {
    const char* name;
    Records records;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // The page margin is 1440, so a region at 2880 lands on (2880 - 1440) / 15 = 96px. A left of 720
  // lies inside the margin and is expected as 0px, not as a negative offset.
  const Case cases[] = {
      {"a region of text elements only is an empty division",
       Records().Byte(0xB7, Region(720, 4320, 1440)).Byte(0xB8, {0, 0}).Byte(0xB9, {0, 0}).Text("after"),
       {"<div style=\"position:relative;top:0px;left:0px;z-index:1; width:288px;height:96px; \"></div>after"}, {}},
      {"the page margin is taken off the left",
       Records().Byte(0xB7, Region(2880, 1440, 1440)).Byte(0xB9, {0, 0}), {"left:96px;"}, {}},
      {"a single-line opaque field has a border, its text inside",
       Records().Byte(0xB7, Region(1440, 4320, 1440)).Byte(0xBA, LayoutField(1440, 144, 1440, 288, 0x20000001))
           .Text("Name").Byte(0xB9, {0, 0}),
       {"position:absolute;top:9px;left:0px;z-index:2; width:96px;height:19px; ", "text-align:center; ",
        "border:1px solid black;\">Name</div></div>"},
       {}},
      {"a transparent field has none",
       Records().Byte(0xB7, Region(1440, 4320, 1440)).Byte(0xBA, LayoutField(1440, 0, 1440, 288, 0x10000001))
           .Text("x").Byte(0xB9, {0, 0}),
       {}, {"border:"}},
  };
  // Each case is rendered in both modes, and the findings must be empty in both, so a case that
  // only checks for absent text still proves well-formed markup.
  for (const Case& c : cases) {
    const std::string html = Render(c.records);
    for (const char* p : c.present) EXPECT_TRUE(Has(html, p)) << c.name << ": " << html;
    for (const char* a : c.absent) EXPECT_FALSE(Has(html, a)) << c.name << ": " << html;
    EXPECT_TRUE(Findings(html, false).empty()) << c.name << ": " << html;
    const std::string xhtml = Xhtml(c.records);
    EXPECT_TRUE(Findings(xhtml, true).empty()) << c.name << ": " << xhtml;
  }
}

TEST_F(LayersTest, AFieldsFontGoesIntoItsStyleAndLeavesTheTagStackAsItWas) {
  const Records r = Records().Byte(0xB7, Region(1440, 4320, 1440))
                        .Byte(0xBA, LayoutField(1440, 0, 1440, 288, 0, 4, 18)).Text("Big").Byte(0xB9, {0, 0});
  // Only prepares the context, so that the region writer can be called directly and the tag stack
  // looked at right after it.
  XMLGen_Info* g = Prepare(r, nullptr, "HTML");
  // Gives the stack a known entry before the region is written. The later comparison is by node
  // address, so popping this entry and pushing an equal one would also be noticed.
  PushCloseTag(g, kMainTagStack, "</p>");
  const CloseTagNode_Info* top = g->OpenTags;
  EXPECT_EQ(0, WriteLayoutRegion(g, 0));
  const std::string html(g->OutputBuffer, g->OutputCursor);
  EXPECT_EQ(top, g->OpenTags) << html;
  const size_t field = html.find("z-index:2;");
  // The assertion has to stop the test here, because substr with npos throws.
  ASSERT_NE(std::string::npos, field) << html;
  // The font's declarations stand inside the field's own style, not in markup of their own before it.
  EXPECT_TRUE(Has(html.substr(field), "font-size")) << html;
  // No markup of the field's font stands before the field's division; the run's own span is inside it.
  EXPECT_GT(html.find("<span"), html.find("\">", field)) << html;
  // Without a span the comparison above would pass on npos; this line demands that the span exists
  // and closes before the field and the region do.
  EXPECT_TRUE(Has(html, "</span></div></div>")) << html;
  EXPECT_TRUE(Findings(html, false).empty()) << html;
}

}  // namespace
