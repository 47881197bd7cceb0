// The hotspot and link writers: URL hotspots and resource links, document, view and database links
// with their URLs, icons and link events, popups, computed text and script hotspots, the nesting
// depth of hotspots and the end of the sections they hold. Records are built as the editor and the
// element builders write them; hostile texts are checked by reading the XHTML back with Python's XML
// parser, so that no element or attribute appears that the writers did not write on purpose.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "htmlgen/links.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "render_fixture.h"
#include "store/rtchunk.h"
#include "support/capture.h"
#include "support/records_fixture.h"

namespace {

using rendertest::Has;
using testsupport::FontId;
using testsupport::Records;
using Bytes = std::vector<uint8_t>;

void Add16(Bytes& b, uint16_t v) { b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8)); }
void Add32(Bytes& b, uint32_t v) { Add16(b, static_cast<uint16_t>(v)), Add16(b, static_cast<uint16_t>(v >> 16)); }
void AddText(Bytes& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }

// A hotspot begin (0xFFAD, 0xFFA9) of a type with flags and data.
Bytes Begin(uint16_t type, uint32_t flags, std::string_view data) {
  Bytes p;
  Add16(p, type);
  Add32(p, flags);
  Add16(p, static_cast<uint16_t>(data.size()));
  AddText(p, data);
  return p;
}

// A NOTELINK: replica, view and note ids from small numbers (0 leaves an id empty).
Bytes NoteLink(uint32_t replica, uint32_t view, uint32_t note) {
  Bytes b;
  Add32(b, replica), Add32(b, 0x01020304);
  for (uint32_t id : {view, note}) {
    Add32(b, id), Add32(b, id != 0 ? 0x0A0B0C0D : 0), Add32(b, id), Add32(b, id != 0 ? 0x11121314 : 0);
  }
  return b;
}

// A link record 0xFF92 with its NOTELINK and texts.
Bytes LinkExport(const Bytes& link, std::string_view comment, std::string_view server, std::string_view anchor) {
  Bytes b = link;
  for (std::string_view t : {comment, server, anchor}) {
    AddText(b, t);
    b.push_back(0);
  }
  return b;
}

// A resource record 0xFFF6: type 1 with a URL, or type 2 with a NOTELINK.
Bytes Resource(uint16_t type, std::string_view server, std::string_view file, const Bytes& link, std::string_view name) {
  Bytes b;
  Add32(b, link.empty() ? 0 : 2);
  Add16(b, type), Add16(b, 1), Add16(b, static_cast<uint16_t>(name.size()));
  Add16(b, static_cast<uint16_t>(server.size())), Add16(b, static_cast<uint16_t>(file.size()));
  b.resize(b.size() + 8, 0);
  AddText(b, server), AddText(b, file);
  b.insert(b.end(), link.begin(), link.end());
  AddText(b, name);
  return b;
}

// A script event (0xFFF9) and the blob parts (0xFFDC, at most `piece` bytes each) of its code.
Records& Event(Records& r, uint16_t type, uint16_t action, std::string_view code, size_t piece = 200,
               uint32_t length = UINT32_MAX) {
  Bytes e;
  Add32(e, 0), Add16(e, type), Add16(e, action), Add32(e, length == UINT32_MAX ? code.size() : length);
  e.resize(28, 0);
  r.Record(0xFFF9, e);
  for (size_t at = 0; at < code.size(); at += piece) {
    const std::string_view part = code.substr(at, piece);
    Bytes b;
    Add16(b, 0xFFF9), Add16(b, static_cast<uint16_t>(part.size())), Add16(b, 20000);
    b.resize(b.size() + 8, 0);
    AddText(b, part);
    r.Record(0xFFDC, b);
  }
  return r;
}

Records& Target(Records& r, std::string_view frame) {
  Bytes b;
  Add16(b, static_cast<uint16_t>(frame.size()));
  b.resize(8, 0);
  AddText(b, frame);
  return r.Record(0xFFF2, b);
}

// A URL hotspot as the link builder writes it: the bracket, the V5 marker, the URL resource, the V4
// begin with the URL, the text and the end.
Records& URLLink(Records& r, std::string_view url, std::string_view text) {
  r.Begin(0xFFAD).Record(0xFF7E, Begin(32, 8, ""));
  r.Record(0xFFF6, Resource(1, "", "", {}, url));
  std::string data(url);
  data.push_back('\0');
  return r.Record(0xFFAD, Begin(11, 0x1008, data)).Text(text).Byte(0xAE).End(0xFFAD);
}

class HotspotTest : public rendertest::RenderFixture {
 protected:
  // The element and attribute names of an XHTML fragment, as Python's XML parser reads them, one
  // "tag attr attr" line per element in document order.
  static std::string Elements(const std::string& xhtml) {
    const std::string path = rendertest::TempFile("elements.xml", "<div>" + xhtml + "</div>");
    const std::string out = rendertest::RunCommand(
        "python3 -c \"import sys, xml.etree.ElementTree as E\n"
        "for e in E.parse(sys.argv[1]).getroot().iter():\n"
        "  print(' '.join([e.tag] + sorted(e.attrib)))\" '" +
        path + "'");
    unlink(path.c_str());
    return out;
  }
  // The attribute values of an XHTML fragment's elements, "tag attr=value" per attribute.
  static std::string Values(const std::string& xhtml) {
    const std::string path = rendertest::TempFile("values.xml", "<div>" + xhtml + "</div>");
    const std::string out = rendertest::RunCommand(
        "python3 -c \"import sys, xml.etree.ElementTree as E\n"
        "for e in E.parse(sys.argv[1]).getroot().iter():\n"
        "  for k in sorted(e.attrib): print(e.tag + ' ' + k + '=' + e.attrib[k])\" '" +
        path + "'");
    unlink(path.c_str());
    return out;
  }
  void ExpectValid(const std::string& body, bool xhtml) {
    if (xhtml ? testsupport::HaveXhtmlValidator() : testsupport::HaveHtml401Validator())
      EXPECT_EQ(std::vector<std::string>{}, Findings(body, xhtml)) << body;
    else
      EXPECT_FALSE(testsupport::ValidatorsRequired()) << "a validator is missing, and this run requires it";
  }
};

// A URL's characters beyond ASCII are written as character references: a browser reads the address
// the author wrote, and the page holds none of the URL's LMBCS bytes (it stays ASCII, valid UTF-8).
TEST_F(HotspotTest, URLHotspotsWriteTheirCharactersBeyondASCIIAsReferences) {
  struct Case {
    const char* name;
    const char* utf8;  // the URL as the author wrote it
    const char* href;  // as written
  };
  const Case cases[] = {
      {"Latin", "http://e.com/caf\xC3\xA9?q=\xC3\xBC", "<a href=\"http://e.com/caf&#233;?q=&#252;\">"},
      {"Greek", "http://e.com/\xCE\xB1\xCE\xB2", "<a href=\"http://e.com/&#945;&#946;\">"},
      {"beyond the plane", "http://e.com/\xF0\x9F\x98\x80", "<a href=\"http://e.com/&#128512;\">"},
      {"escaped already", "http://e.com/%C3%A9", "<a href=\"http://e.com/%C3%A9\">"},
  };
  for (const Case& c : cases) {
    const std::string url = plat::Utf8ToLmbcs(c.utf8);
    for (const char* mode : {"HTML", "XHTML"}) {
      Records r;
      r.PabRef(1).Text("Read ");
      URLLink(r, url, "this");
      const std::string html = Render(r, nullptr, mode);
      EXPECT_EQ(0, renderStatus) << c.name;
      EXPECT_TRUE(Has(html, c.href)) << c.name << " " << mode << "\n" << html;
      EXPECT_TRUE(std::all_of(html.begin(), html.end(), [](char ch) { return static_cast<uint8_t>(ch) < 0x80; }))
          << c.name << " " << mode << "\n" << html;
      ExpectValid(html, std::strcmp(mode, "XHTML") == 0);
    }
  }
}

TEST_F(HotspotTest, URLHotspotsEncodeTheirURLAndCloseAtTheHotspotEnd) {
  Records r;
  r.PabRef(1).Text("Read ");
  URLLink(r, "C:\\my files\\a.htm?x=1&y=2", "the terms");
  r.Text(" now.");
  const std::string html = Render(r);
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(html, "<a href=\"C:/my%20files/a.htm?x=1&amp;y=2\">")) << html;
  EXPECT_TRUE(Has(html, "the terms</span></a>") || Has(html, "the terms</a>")) << html;
  EXPECT_TRUE(Has(html, " now.")) << html;
  EXPECT_EQ(0, ctx->HotspotDepth);
  EXPECT_EQ(0u, ctx->LinkAnchorOpen);
  ExpectValid(html, false);
  ExpectValid(Xhtml(r), true);
}

TEST_F(HotspotTest, HostileURLsPopupsAndNamesWriteNoMarkupOfTheirOwn) {
  Records r;
  r.PabRef(1);
  URLLink(r, "http://x/\"><script>alert(1)</script><a b=\"", "quote");
  URLLink(r, "javascript:alert('hi')", "script");
  r.Begin(0xFFAD).Record(0xFFA9, Begin(1, 4, std::string("\"><img src=x onerror=alert(1)> & 'q'") + '\0'));
  r.Text("popup").Byte(0xAE).End(0xFFAD);
  r.Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "<b onclick=\"x\">Comment</b>", "", ""));
  r.Anchor("<i>mark</i> \"up\"");
  const std::string xhtml = Xhtml(r, "WAICompliant=Yes");
  EXPECT_EQ(0, renderStatus);
  EXPECT_EQ(
      "div\n"
      "div class\n"  // the paragraph
      "a href\n"
      "a href\n"
      "a onclick style title\n"
      "a href title\n"
      "img alt border src\n"
      "a name\n",
      Elements(xhtml))
      << xhtml;
  const std::string values = Values(xhtml);
  EXPECT_TRUE(Has(values, "a href=http://x/%22%3E%3Cscript%3Ealert(1)%3C/script%3E%3Ca%20b=%22\n")) << values;
  EXPECT_TRUE(Has(values, "a href=javascript:alert(%27hi%27)\n")) << values;
  EXPECT_TRUE(Has(values, "a title=\"><img src=x onerror=alert(1)> & 'q'\n")) << values;
  EXPECT_TRUE(Has(values, "a title=<b onclick=\"x\">Comment</b>\n")) << values;
  ExpectValid(xhtml, true);
}

TEST_F(HotspotTest, URLLinkEventsTakeTheCallersAnswerEscapedOrKeepTheURL) {
  struct Case {
    const char* name;
    const char* answer;  // null: the callback answers nothing
    const char* href;
  };
  static const char* answer = nullptr;
  static int raised = 0;
  const QueryLinkDataFn callback = [](TavloRTChunk* c, uint16_t kind, const char* text, uint16_t, plat::TimeDate*,
                                      plat::UniversalNoteId*, plat::UniversalNoteId*, const char*, uint16_t,
                                      const char*, uint16_t, const char*, uint16_t) -> uint16_t {
    ++raised;
    EXPECT_EQ(2, kind);
    EXPECT_STREQ("http://example.com/a", text);
    if (answer != nullptr) c->SetEventRetString(1, answer, static_cast<uint16_t>(std::strlen(answer)));
    return 0;
  };
  const Case cases[] = {
      {"answered", "http://proxy/?u=1&v=2", "<a href=\"http://proxy/?u=1&amp;v=2\">"},
      {"hostile answer", "x\"><b>", "<a href=\"x%22%3E%3Cb%3E\">"},
      {"no answer", nullptr, "<a href=\"http://example.com/a\">"},
  };
  for (const Case& c : cases) {
    Records r;
    r.PabRef(1);
    URLLink(r, "http://example.com/a", "link");
    XMLGen_Info* g = Prepare(r, "RaiseLinkEvent=URL", "HTML");
    chunk->State->QueryLinkData = callback;
    // A stale answer of an earlier call is not taken for this one.
    chunk->SetEventRetString(1, "stale", 5);
    answer = c.answer;
    raised = 0;
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0));
    const std::string html(g->OutputBuffer, g->OutputCursor);
    EXPECT_TRUE(Has(html, c.href)) << c.name << "\n" << html;
    EXPECT_EQ(1, raised) << c.name;
    chunk->State->QueryLinkData = nullptr;
  }
}

TEST_F(HotspotTest, DocumentViewAndDatabaseLinksBuildTheirURLsAndIcons) {
  struct Case {
    const char* name;
    Bytes link;
    const char* server;
    const char* anchor;
    const char* href;
    const char* icon;
    uint32_t XMLGen_Info::*used;
  };
  const Case cases[] = {
      {"document", NoteLink(7, 3, 5), "", "",
       "notes:///__0102030400000007.NSF/0A0B0C0D00000003111213140000000"
       "3/0A0B0C0D00000005111213140000000 5?OpenDocument",
       "cid:_a_doclink", &XMLGen_Info::UsedDoclinkIcon},
      {"document on a server", NoteLink(7, 0, 5), "Mail/Acme", "",
       "notes://Mail/Acme/__0102030400000007.NSF/0/", "cid:_a_doclink", &XMLGen_Info::UsedDoclinkIcon},
      {"view", NoteLink(7, 3, 0), "", "", "?OpenView\"", "cid:_a_viewlink", &XMLGen_Info::UsedViewLinkIcon},
      {"database", NoteLink(7, 0, 0), "", "", "notes:///__0102030400000007.NSF?OpenDatabase\"", "cid:_a_dblink",
       &XMLGen_Info::UsedDBLinkIcon},
      {"anchor", NoteLink(7, 3, 5), "", "part two", "?OpenDocument#part%20two\"", "cid:_an_anchorlink",
       &XMLGen_Info::UsedAnchorLinkIcon},
  };
  for (const Case& c : cases) {
    Records r;
    r.PabRef(1).Record(0xFF92, LinkExport(c.link, "Minutes", c.server, c.anchor)).Text("after");
    XMLGen_Info* g = Prepare(r, "", "HTML");
    ReleaseContext();
    g = SetupMime("");
    WalkOver(g, list_);
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0)) << c.name;
    std::string html(g->OutputBuffer, g->OutputCursor);
    // MIME parts break their lines between attributes.
    html.erase(std::remove(html.begin(), html.end(), '\r'), html.end());
    std::replace(html.begin(), html.end(), '\n', ' ');
    for (size_t twice = html.find("  "); twice != std::string::npos; twice = html.find("  ")) html.erase(twice, 1);
    // The expectations are written with a blank where a digit group ends, for reading.
    std::string href = c.href;
    href.erase(std::remove(href.begin(), href.end(), ' '), href.end());
    EXPECT_TRUE(Has(html, href)) << c.name << "\n" << html;
    EXPECT_TRUE(Has(html, std::string("<img src=\"") + c.icon + "\" alt=\"\" border=\"0\"></a>")) << c.name << html;
    EXPECT_TRUE(Has(html, "after")) << c.name;
    EXPECT_EQ(1u, g->*c.used) << c.name;
    ReleaseContext();

    // The same link drawn as its text (the anchor of a link hotspot): no picture, and no icon for the
    // message to carry.
    g = SetupMime("");
    WalkOver(g, list_);
    while (g->CurrentRecord != nullptr && g->CurrentRecord->Signature != 0xFF92) g->CurrentRecord = g->CurrentRecord->Next;
    ASSERT_NE(nullptr, g->CurrentRecord) << c.name;
    EXPECT_EQ(0, ProcessXMLDoclink(g, 0, 0, 0)) << c.name;
    html.assign(g->OutputBuffer, g->OutputCursor);
    EXPECT_FALSE(Has(html, "<img")) << c.name << html;
    EXPECT_EQ(0u, g->UsedDoclinkIcon + g->UsedViewLinkIcon + g->UsedDBLinkIcon + g->UsedAnchorLinkIcon) << c.name;
  }
}

TEST_F(HotspotTest, BrokenLinksAreWrittenBrokenAndTheRestOfTheBodyFollows) {
  testsupport::MessageCapture messages;
  auto shown = [](const testsupport::MessageCapture& m, const std::string& text) {
    return std::find(m.Messages().begin(), m.Messages().end(), text) != m.Messages().end();
  };
  Records r;
  r.PabRef(1).Record(0xFF91, Bytes{0, 0, 'c', 0}).Text("after the first");
  // Without a "$Links" item the link is broken, the message shown, and the walk goes on.
  std::string html = Render(r, "WAICompliant=Yes");
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(html, "<a href=\"/\" title=\"c\"><img src=\"/icons/actn116.gif\" alt=\"actn116.gif icon\"")) << html;
  EXPECT_TRUE(Has(html, "after the first")) << html;
  EXPECT_TRUE(shown(messages, "ORVEL: Broken $Links reference"));

  // An index at the count, and a count larger than the value holds, are out of the list.
  for (const uint16_t count : {uint16_t{1}, uint16_t{5}}) {
    Records links;
    links.PabRef(1).Record(0xFF91, Bytes{1, 0}).Text("after");
    XMLGen_Info* g = Prepare(links, "BrokenLinkURL=/broken.html", "HTML");
    Bytes value;
    Add16(value, 0), Add16(value, count);
    const Bytes one = NoteLink(7, 3, 5);
    value.insert(value.end(), one.begin(), one.end());
    ASSERT_EQ(0, plat::ItemAppend(note_, 0, "$Links", 0, value.data() + 2, static_cast<uint32_t>(value.size() - 2)));
    item->NoteHandle = note_;
    g->Item = item;
    testsupport::MessageCapture listed;
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0));
    html.assign(g->OutputBuffer, g->OutputCursor);
    EXPECT_TRUE(Has(html, "<a href=\"/broken.html\">")) << html;
    EXPECT_TRUE(shown(listed, "ORVEL: Broken $Links reference - not in list")) << count;
    item->NoteHandle = 0;
  }
}

// A URL resource whose hints claim more bytes than its record holds puts its name past the record's
// end: the name is empty, no link is written, no byte past the record is read, and the text follows.
TEST_F(HotspotTest, AURLResourceWhoseNameLiesPastItsRecordWritesNoLink) {
  Bytes resource = Resource(1, "s", "", {}, "");
  resource[10] = 200;  // the server hint's length
  Records r;
  r.PabRef(1).Text("before ");
  r.Begin(0xFFAD).Record(0xFFF6, resource).Text("linked").End(0xFFAD);
  r.Text(" after");
  const std::string html = Render(r);
  EXPECT_EQ(0, renderStatus);
  EXPECT_FALSE(Has(html, "<a")) << html;
  EXPECT_TRUE(Has(html, "before linked after")) << html;
}

TEST_F(HotspotTest, PopupsComputedTextAndScriptHotspots) {
  Records r;
  r.PabRef(1);
  // A popup from the builder's records, one without text (plain content) and a script hotspot.
  r.Begin(0xFFAD).Record(0xFFA9, Begin(1, 4, std::string("Net of VAT") + '\0')).Text("net").Byte(0xAA).End(0xFFAD);
  r.Begin(0xFFAD).Record(0xFFA9, Begin(1, 4, "")).Text("plain").Byte(0xAA).End(0xFFAD);
  r.Begin(0xFFAD).Record(0xFFAD, Begin(2, 0x20000C, ""));
  Event(r, 1, 4, "alert('a')", 4);
  Event(r, 5, 4, "hint();");
  Event(r, 7, 1, "ignored");
  Event(r, 3, 4, "cut here", 200, 3);
  Event(r, 0, 4, "a second click");
  r.Text("Check").Byte(0xAE).End(0xFFAD);
  r.Begin(0xFFAD).Record(0xFFAD, Begin(2, 0x20000C, ""));
  Event(r, 1, 1, "formula only");
  r.Text("inert").Byte(0xAE).End(0xFFAD);
  const std::string html = Render(r);
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(html, "<a onclick=\"return false;\" title=\"Net of VAT\" style=\"text-decoration: none; "
                        "background: #ffffc2\">"))
      << html;
  EXPECT_TRUE(Has(html, "<a href=\"\" OnClick=\"alert(&#39;a&#39;); return false;\" OnMouseOver=\"hint();return "
                        "false;\" OnMouseDown=\"cut; return false;\">"))
      << html;
  EXPECT_FALSE(Has(html, "ignored")) << html;
  EXPECT_FALSE(Has(html, "a second click")) << html;
  // A popup without text is plain content.
  const size_t plain = html.find("plain");
  ASSERT_NE(std::string::npos, plain);
  EXPECT_EQ(std::string::npos, html.substr(html.find("net"), plain - html.find("net")).find("<a")) << html;
  // No event record of JavaScript: no anchor.
  const size_t inert = html.find("inert");
  ASSERT_NE(std::string::npos, inert);
  EXPECT_EQ(html.rfind("<a href=\"\""), html.find("<a href=\"\"")) << html;
  // XHTML names the events in lower case.
  const std::string xhtml = Xhtml(r);
  EXPECT_TRUE(Has(xhtml, "onclick=\"alert(&#39;a&#39;); return false;\" onmouseover=")) << xhtml;
  ExpectValid(Render(r, "StandardFontTags=Yes"), false);
}

// A button as the hotspot builder writes it: the bracket, the begin record of a formula button, the
// button record (flags, width, height, lines, font, then the label) and the end.
Records& ButtonHotspot(Records& r, std::string_view label, bool pad = false, Bytes font = {0, 0, 0, 0}) {
  Bytes button{0x02, 0, 0x40, 0x0B, 0, 0, 0, 0};
  button.insert(button.end(), font.begin(), font.end());
  AddText(button, label);
  if (pad) button.push_back(0);
  return r.Begin(0xFFAD).Record(0xFFAD, Begin(3, 0x1C, "code")).Record(0xFFAB, button).Byte(0xAE).End(0xFFAD);
}

// A button is not pressed in a page, but its label is text the reader reads: escaped, where the
// button stands, after the line break the paragraph record before it asks for.
TEST_F(HotspotTest, AButtonsLabelIsWrittenWhereTheButtonStands) {
  struct Case {
    const char* Name;
    std::string Label;
    bool Pad;
    bool SecondLine;
    const char* Html;
    const char* Xhtml;
  };
  const Case cases[] = {
      {"label", "Save order", false, false, "Before Save order after", "Before Save order after"},
      {"padded label", "Send", true, false, "Before Send after", "Before Send after"},
      {"markup in the label", "<b>&amp;", false, false, "Before &lt;b&gt;&amp;amp; after",
       "Before &lt;b&gt;&amp;amp; after"},
      {"on the second line", "Go", false, true, "Before<br>Go after", "Before<br />Go after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Records r;
    r.PabRef(1).Text("Before");
    if (c.SecondLine) r.Par();
    else r.Text(" ");
    ButtonHotspot(r, c.Label, c.Pad).Text(" after");
    const std::string html = Render(r);
    EXPECT_EQ(0, renderStatus);
    EXPECT_TRUE(Has(html, c.Html)) << html;
    const std::string xhtml = Xhtml(r);
    EXPECT_TRUE(Has(xhtml, c.Xhtml)) << xhtml;
  }
}

// A button given a text font of its own shows its label in that font, which ends with the label;
// the text around it keeps its own.
TEST_F(HotspotTest, AButtonWithItsOwnFontShowsItsLabelInIt) {
  struct Case {
    const char* Name;
    Bytes Font;  // face, attributes, colour index, point size
    const char* Html;
  };
  const Case cases[] = {
      {"no font of its own", {0, 0, 0, 0}, "Before Go after"},
      {"bold, 14 points", {0, 0x01, 0, 14}, "Before <span style=\"font-size: 14pt; font-family: serif; \"><b>Go</b></span> after"},
      {"red", {0, 0, 2, 10}, "Before <span style=\"color: #ff0000; font-family: serif; \">Go</span> after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Records r;
    r.PabRef(1).Text("Before ");
    ButtonHotspot(r, "Go", false, c.Font).Text(" after");
    const std::string html = Render(r);
    EXPECT_EQ(0, renderStatus);
    EXPECT_TRUE(Has(html, c.Html)) << html;
  }
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST_F(HotspotTest, ComputedTextShowsTheFormulasResultOrNothing) {
  plat::MemHandle compiled = plat::kNullHandle;
  uint16_t length = 0;
  ASSERT_EQ(plat::kOK, plat::FormulaCompile("\"Total: \" + @Text(6*7)", 22, &compiled, &length));
  const std::string formula(static_cast<const char*>(plat::MemLock(plat::MemFamily::Block, compiled)), length);
  plat::MemUnlock(plat::MemFamily::Block, compiled);
  plat::MemFree(plat::MemFamily::Block, compiled);
  Records r;
  r.PabRef(1).Begin(0xFFAD).Record(0xFFA9, Begin(1, 0x40000 | 0x10, formula)).Text("").Byte(0xAA).End(0xFFAD);
  r.Text("end");
  const std::string html = Render(r);
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(html, "Total: 42")) << html;

  // A formula that cannot be evaluated writes nothing of its compiled form, the log says so, and the
  // rendering goes on.
  XMLGen_Info* g = Prepare(Records().Text("x"), nullptr, "HTML");
  char out[16] = "old";
  size_t n = 9;
  testsupport::LogCapture log;
  EXPECT_EQ(0, FormulaText(g, "\x01\x02garbage", 9, out, sizeof out, &n));
  EXPECT_STREQ("", out);
  EXPECT_EQ(0u, n);
  EXPECT_NE(std::string::npos, Joined(log.Lines()).find("A formula of the rich text could not be evaluated")) << Joined(log.Lines());
}

// A popup, a computed text, a URL hotspot and a picture's name whose formulas cannot be evaluated are
// written without their text; the rest of the body follows.
TEST_F(HotspotTest, FormulasThatCannotBeEvaluatedStopNothing) {
  const std::string damaged = "\x01\x02garbage";
  Records r;
  r.PabRef(1).Text("one ");
  r.Begin(0xFFAD).Record(0xFFA9, Begin(1, 0x10, damaged)).Text("popup").Byte(0xAA).End(0xFFAD);
  r.Text(" two ");
  r.Begin(0xFFAD).Record(0xFFA9, Begin(1, 0x40000 | 0x10, damaged)).Text("").Byte(0xAA).End(0xFFAD);
  r.Text(" three ");
  r.Begin(0xFFAD).Record(0xFFAD, Begin(11, 0x1000 | 0x10, damaged)).Text("web").Byte(0xAE).End(0xFFAD);
  r.Text(" four");
  testsupport::LogCapture log;
  const std::string html = Render(r);
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(html, "one <a onclick=\"return false;\" title=\"\"")) << html;
  EXPECT_TRUE(Has(html, "popup</a> two ")) << html;
  EXPECT_TRUE(Has(html, " three web four")) << html;
  EXPECT_FALSE(Has(html, "garbage")) << html;
  EXPECT_NE(std::string::npos, Joined(log.Lines()).find("could not be evaluated")) << Joined(log.Lines());
  ExpectValid(html, false);
}

// The depth a text inside is written at, read by a seam in place of the text writer.
uint16_t gDepthSeen = 0;
RTStatus NoteDepth(XMLGen_Info* x, uint16_t, uint16_t) {
  gDepthSeen = x->HotspotDepth;
  x->CurrentRecord = x->CurrentRecord->Next;
  return 0;
}

TEST_F(HotspotTest, HotspotDepthCountsHotspotsNotTheirRecords) {
  struct Case {
    const char* name;
    Records records;
    uint16_t depthInside;
  };
  Records v5;
  v5.Record(0xFF7E, Begin(32, 8, "")).Text("x").Byte(0x7F);
  Records pair;
  pair.Record(0xFFAD, Begin(12, 8, "")).Record(0xFFA9, Begin(3, 4, "")).Text("x").Byte(0xAE);
  Records nested;
  nested.Begin(0xFFAD).Record(0xFFAD, Begin(12, 8, "")).Begin(0xFFAD).Record(0xFFAD, Begin(12, 8, "")).Text("x");
  nested.Byte(0xAE).End(0xFFAD).Byte(0xAE).End(0xFFAD);
  Records classic;
  classic.PabRef(1).Record(0xFFA9, Begin(3, 4, "")).Text("x").Byte(0xAA).Byte(0xAA).Byte(0x7F);
  const Case cases[] = {
      {"V5 begin", v5, 0}, {"classic after V4", pair, 1}, {"nested", nested, 2}, {"ends past the begins", classic, 1}};
  for (const Case& c : cases) {
    XMLGen_Info* g = Prepare(c.records, nullptr, "HTML");
    XMLWriterSet writers = DefaultXMLWriters();
    writers.StyleSheetAndHead = rendertest::BaseFontOnly;
    writers.Text = NoteDepth;
    SetXMLWriters(&writers);
    gDepthSeen = 99;
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0)) << c.name;
    EXPECT_EQ(c.depthInside, gDepthSeen) << c.name;
    EXPECT_EQ(0, g->HotspotDepth) << c.name;
  }
}

TEST_F(HotspotTest, SectionsInAHotspotOpenWithTheirBarAndCloseWithTheHotspot) {
  const FontId font;
  Records r;
  r.PabRef(1).Text("before");
  r.Begin(0xFFAD).Record(0xFFAD, Begin(12, 8, "")).Begin(0xFFAC).SectionBar(0x10000000, font, "Outer").End(0xFFAC);
  r.Par().PabRef(1).Text("outer text");
  r.Begin(0xFFAD).Record(0xFFAD, Begin(12, 8, "")).Begin(0xFFAC).SectionBar(0x30000000, font, "Inner").End(0xFFAC);
  r.Par().PabRef(1).Text("inner text").Byte(0xAE).End(0xFFAD);
  r.Par().PabRef(1).Text("outer again").Byte(0xAE).End(0xFFAD);
  r.Par().PabRef(1).Text("after");

  const std::string css = Render(r, "SectionsInCSS=Yes");
  EXPECT_EQ(0, renderStatus);
  // Each section's expanded block holds its own text and ends at its own hotspot end.
  const size_t inner = css.find("inner text"), innerEnd = css.find("</div>", inner);
  const size_t outerAgain = css.find("outer again"), after = css.find("after");
  ASSERT_NE(std::string::npos, innerEnd) << css;
  EXPECT_LT(innerEnd, outerAgain) << css;
  EXPECT_LT(css.find("</div>", outerAgain), after) << css;
  EXPECT_TRUE(Has(css, "id=\"sctn1e\"") && Has(css, "id=\"sctn2e\"")) << css;
  ExpectValid(css, false);
  ExpectValid(Xhtml(r, "SectionsInCSS=Yes"), true);

  // Bar tables end with the closing rule of their border style: style 3 two pixels, style 1 none.
  const std::string bars = Render(r, "iVornastelSections=Yes");
  EXPECT_TRUE(Has(bars, "<hr width='100%' size='2px' color='#000000' style='margin-top: 0.25em;'>")) << bars;
  EXPECT_EQ(1u, [&] {
    size_t n = 0;
    for (size_t at = bars.find("<hr"); at != std::string::npos; at = bars.find("<hr", at + 1)) ++n;
    return n;
  }()) << bars;
  EXPECT_EQ(0, ctx->HotspotDepth);
}

TEST_F(HotspotTest, ListsOpenedInAHotspotCloseAtItsEndButNotAcrossACell) {
  XMLGen_Info* g = Prepare(Records().Byte(0xAE).Text("x"), nullptr, "HTML");
  g->CurrentRecord = list_->FirstNode;
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</td>"));
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</ul>"));
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</li>"));
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</ol>"));
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</li>"));
  g->HotspotDepth = 1;
  EXPECT_EQ(0, PXMLH(g, 0, 1));
  EXPECT_EQ("</li></ol></li></ul>", std::string(g->OutputBuffer, g->OutputCursor));
  EXPECT_TRUE(IsTagOpen(g, kMainTagStack, "</td>", 1));
  EXPECT_EQ(0, g->HotspotDepth);

  // A list the link stands in stays open after the link's anchor; one begun inside it closes first.
  g = Prepare(Records().Byte(0xAE).Text("x"), nullptr, "HTML");
  g->CurrentRecord = list_->FirstNode;
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</ol>"));
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</li>"));
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</a>"));
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</ul>"));
  g->HotspotDepth = 1;
  EXPECT_EQ(0, PXMLH(g, 0, 1));
  EXPECT_EQ("</ul>", std::string(g->OutputBuffer, g->OutputCursor));
  EXPECT_TRUE(IsTagOpen(g, kMainTagStack, "</a>", 1));
  EXPECT_TRUE(IsTagOpen(g, kMainTagStack, "</ol>", 0));

  // Under a division the list stays open; the depth never goes below 0.
  g = Prepare(Records().Byte(0xAE).End(0xFFAD).Text("x"), nullptr, "HTML");
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</ul>"));
  ASSERT_EQ(0, PushCloseTag(g, kMainTagStack, "</div>"));
  EXPECT_EQ(0, PXMLH(g, 0, 1));
  EXPECT_EQ("", std::string(g->OutputBuffer, g->OutputCursor));
  EXPECT_EQ(0, g->HotspotDepth);
  // The END right behind the end record went with it.
  ASSERT_NE(nullptr, g->CurrentRecord);
  EXPECT_EQ(0xFF85, g->CurrentRecord->Signature);
}

// The editor's bracket closes on the END of the hotspot's end record: sixty such links in one paragraph
// render as sixty anchors, each group ending with its own END (they once nested one level deeper each,
// and the fifty-first passed the deepest nesting allowed).
TEST_F(HotspotTest, HotspotsBracketedUpToTheirEndRecordEachEndTheirGroup) {
  Records r;
  r.PabRef(1);
  for (int i = 0; i < 60; ++i) {
    r.Begin(0xFFAD).Record(0xFF7E, Begin(32, 8, ""));
    const std::string url = "http://example.com/" + std::to_string(i);
    r.Record(0xFFF6, Resource(1, "", "", {}, url));
    std::string data(url);
    data.push_back('\0');
    r.Record(0xFFAD, Begin(11, 0x1008, data)).Text("link" + std::to_string(i)).Byte(0xAE).End(0xAE).Text(" ");
  }
  const std::string html = Render(r);
  EXPECT_EQ(0, renderStatus);
  size_t anchors = 0;
  for (size_t at = html.find("</a>"); at != std::string::npos; at = html.find("</a>", at + 1)) ++anchors;
  EXPECT_EQ(60u, anchors) << html;
  EXPECT_TRUE(Has(html, "link59</a>")) << html;
  EXPECT_EQ(0, ctx->HotspotDepth);
}

TEST_F(HotspotTest, NamedElementHotspotsWriteTheirWholeAnchor) {
  Records r;
  r.PabRef(1).Record(0xFFAD, Begin(11, 0x1, ""));
  r.Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "c", "", ""));
  Target(r, "_blank\"x");
  r.Text("the ").Text("minutes").Graphic().Byte(0xAE).Text(" after");
  const std::string html = Render(r);
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(html, "?OpenDocument\" target=\"_blank&quot;x\">")) << html;
  EXPECT_TRUE(Has(html, "minutes")) << html;
  EXPECT_TRUE(Has(html, "</a>")) << html;
  EXPECT_TRUE(Has(html, " after")) << html;
  EXPECT_EQ(0, ctx->HotspotDepth);
  ExpectValid(html, false);
}

// A link's anchor draws its text's underline, in the anchor's colour: an underlined run inside it writes
// none of its own, which would draw a second line in the run's colour (a URL link's, a named link's
// such as a wiki call writes, a document link's hotspot); an anchor whose attributes take the underline
// away (in its style text, or in a style attribute among its other attributes, as the import keeps a
// sender's link) leaves the run's own underline to the run.
TEST_F(HotspotTest, AnUnderlinedRunLeavesItsLineToAnAnchorThatDrawsOne) {
  enum Kind { kURL, kNamed, kDoclink, kNoteResource };
  struct Case {
    Kind kind;
    testsupport::HtmlAttributesSpec attributes;
    bool attributed;
    bool ownLine;  // the run writes its underline
  };
  const Case cases[] = {
      {kURL, {}, false, false},
      {kURL, {.Other = "style=\"text-decoration: none\""}, true, true},
      {kURL, {.Other = "rel=\"nofollow\" style='color: red; text-decoration:none'"}, true, true},
      {kURL, {.Style = "text-decoration: none"}, true, true},
      {kURL, {.Other = "data-style=\"text-decoration: none\""}, true, false},
      {kNamed, {}, false, false},
      {kNamed, {.Class = "WikiLink", .Title = "Page"}, true, false},
      {kNamed, {.Other = "style=\"text-decoration: none\""}, true, true},
      {kDoclink, {}, false, false},
      {kNoteResource, {}, false, false},
  };
  const FontId underlined{1, 0x04, 4, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", attributes " << c.attributed);
    Records r;
    r.PabRef(1).Text("See ");
    switch (c.kind) {
      case kURL:
        r.Begin(0xFFAD).Record(0xFF7E, Begin(32, 8, ""));
        r.Record(0xFFF6, Resource(1, "", "", {}, "http://example.com/"));
        r.Record(0xFFAD, Begin(11, 0x1008, std::string("http://example.com/") + '\0'));
        break;
      case kNamed:
        r.Record(0xFFAD, Begin(11, 0x1, "")).Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "c", "", ""));
        break;
      case kDoclink:
        r.Record(0xFFAD, Begin(11, 0, "")).Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "c", "", ""));
        break;
      case kNoteResource:
        r.Begin(0xFFAD).Record(0xFF7E, Begin(32, 8, ""));
        r.Record(0xFFF6, Resource(2, "", "", NoteLink(7, 3, 5), "")).Record(0xFFAD, Begin(11, 0, ""));
        break;
    }
    if (c.attributed) r.HtmlAttributes(c.attributes);
    r.Text("under", underlined).Byte(0xAE);
    if (c.kind == kURL || c.kind == kNoteResource) r.End(0xFFAD);
    r.Text(" after");
    const std::string out = Render(r);
    EXPECT_EQ(0, renderStatus);
    const size_t text = out.find("under</span>");
    ASSERT_NE(std::string::npos, text) << out;
    const size_t span = out.rfind("<span", text);
    ASSERT_NE(std::string::npos, span) << out;
    EXPECT_TRUE(Has(out.substr(0, span), "<a ")) << out;
    EXPECT_EQ(c.ownLine, Has(out.substr(span, text - span), "underline")) << out;
  }
}

TEST_F(HotspotTest, LinkTextOverTwoParagraphsKeepsBlocksOutOfTheAnchor) {
  Records r;
  r.PabDef(1).PabRef(1).Text("Read ");
  r.Begin(0xFFAD).Record(0xFF7E, Begin(32, 8, "")).Record(0xFFF6, Resource(1, "", "", {}, "http://example.com/"));
  r.Record(0xFFAD, Begin(11, 0x1008, "http://example.com/")).Text("the first").Par().PabRef(1).Text("and second");
  r.Byte(0xAE).End(0xFFAD).Text(" line.");
  for (const bool xhtml : {false, true}) {
    const std::string out = xhtml ? Xhtml(r) : Render(r);
    EXPECT_EQ(0, renderStatus);
    EXPECT_TRUE(Has(out, "and second")) << out;
    ExpectValid(out, xhtml);
  }
}

TEST_F(HotspotTest, SuppressLinksLeavesTheirTextPlain) {
  Records r;
  r.PabRef(1);
  URLLink(r, "http://example.com/", "plain words");
  const std::string html = Render(r, "SuppressLinks=Yes");
  EXPECT_EQ(0, renderStatus);
  EXPECT_FALSE(Has(html, "<a ")) << html;
  EXPECT_TRUE(Has(html, "plain words")) << html;
}

TEST_F(HotspotTest, InPageLinksAndAnchorsKeepMatchingNames) {
  Records r;
  r.PabRef(1).Anchor("Part two").Text("x");
  r.Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "c", "", "Part two"));
  XMLGen_Info* g = Prepare(r, "iVornastel=Yes", "XHTML");
  // The link names the note being written.
  plat::OriginatorId oid{};
  ASSERT_EQ(plat::kOK, plat::NoteGetOriginatorId(note_, &oid));
  const uint32_t own[2] = {oid.Note.Innards[0], oid.Note.Innards[1]};
  for (CDRecordNode* n = list_->FirstNode; n != nullptr; n = n->Next)
    if (n->Signature == 0xFF92) plat::PutU32(n->Data + 4 + 24 + 8, own[0]), plat::PutU32(n->Data + 4 + 24 + 12, own[1]);
  item->NoteHandle = note_;
  g->Item = item;
  EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0));
  const std::string xhtml(g->OutputBuffer, g->OutputCursor);
  EXPECT_TRUE(Has(xhtml, "<a name=\"Part_20two\"></a>")) << xhtml;
  EXPECT_TRUE(Has(xhtml, "<a href=\"#Part_20two\" title=\"c\"><img src=\"textlink.gif\"") ||
              Has(xhtml, "<a href=\"#Part_20two\" title=\"c\"><img src=\"/icons/textlink.gif\""))
      << xhtml;
  ExpectValid(xhtml, true);
}

// A link to an anchor of the body being written goes to that anchor of the page: the links of a page
// imported before the message had an id name no document, and a link to the rendered note is one too.
// The fragment is the name in UTF-8, percent-encoded beyond ASCII (HTML) or the name token the anchor
// has (XHTML). A link whose anchor the body does not hold, or that names another document, keeps its
// address.
TEST_F(HotspotTest, LinksToTheBodysOwnAnchorsAreFragmentsOfThePage) {
  struct Case {
    const char* name;
    Bytes link;
    bool ownNote;          // the link names the rendered note
    const char* anchor;    // the link's anchor name (LMBCS)
    const char* mode;      // "HTML", "XHTML" or "MIME"
    const char* href;      // the start of the link as written
  };
  const Case cases[] = {
      {"no document, html", NoteLink(7, 0, 0), false, "plain", "HTML", "<a href=\"#plain\""},
      {"no document, xhtml", NoteLink(7, 0, 0), false, "plain", "XHTML", "<a href=\"#plain\""},
      {"no document, mime", NoteLink(7, 0, 0), false, "plain", "MIME", "<a href=\"#plain\""},
      {"no document, a view", NoteLink(7, 3, 0), false, "plain", "HTML", "<a href=\"#plain\""},
      {"beyond ASCII, html", NoteLink(7, 0, 0), false, "caf\x82", "HTML", "<a href=\"#caf%C3%A9\""},
      {"beyond ASCII, xhtml", NoteLink(7, 0, 0), false, "caf\x82", "XHTML", "<a href=\"#caf_u00E9\""},
      {"beyond ASCII, mime", NoteLink(7, 0, 0), false, "caf\x82", "MIME", "<a href=\"#caf%C3%A9\""},
      {"a blank, html", NoteLink(7, 0, 0), false, "two words", "HTML", "<a href=\"#two%20words\""},
      {"the rendered note, html", NoteLink(7, 3, 5), true, "plain", "HTML", "<a href=\"#plain\""},
      {"the rendered note, mime", NoteLink(7, 3, 5), true, "plain", "MIME", "<a href=\"#plain\""},
      {"an anchor the body lacks", NoteLink(7, 0, 0), false, "elsewhere", "HTML",
       "<a href=\"//__0102030400000007.NSF?OpenDatabase#elsewhere\""},
      {"another document", NoteLink(7, 3, 5), false, "plain", "HTML", "<a href=\"//__0102030400000007.NSF/"},
  };
  plat::OriginatorId oid{};
  for (const Case& c : cases) {
    Records r;
    r.PabRef(1).Record(0xFF92, LinkExport(c.link, "Contents", "", c.anchor)).Text("x");
    r.Par().PabRef(1).Anchor("plain").Text("here").Par().PabRef(1).Anchor("caf\x82").Text("there");
    r.Par().PabRef(1).Anchor("two words").Text("both");
    const bool mime = std::strcmp(c.mode, "MIME") == 0;
    XMLGen_Info* g = Prepare(r, "", mime ? "HTML" : c.mode);
    if (mime) {
      g = SetupMime("");
      WalkOver(g, list_);
    }
    if (c.ownNote) {
      ASSERT_EQ(plat::kOK, plat::NoteGetOriginatorId(note_, &oid));
      for (CDRecordNode* n = list_->FirstNode; n != nullptr; n = n->Next)
        if (n->Signature == 0xFF92)
          plat::PutU32(n->Data + 4 + 24 + 8, oid.Note.Innards[0]), plat::PutU32(n->Data + 4 + 24 + 12, oid.Note.Innards[1]);
    }
    item->NoteHandle = note_;
    g->Item = item;
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0)) << c.name;
    std::string html(g->OutputBuffer, g->OutputCursor);
    html.erase(std::remove(html.begin(), html.end(), '\r'), html.end());
    std::replace(html.begin(), html.end(), '\n', ' ');
    EXPECT_TRUE(Has(html, c.href)) << c.name << "\n" << html;
    // The page holds no byte beyond ASCII: every name went out as a reference or an escape.
    EXPECT_TRUE(std::all_of(html.begin(), html.end(), [](char ch) { return static_cast<uint8_t>(ch) < 0x80; }))
        << c.name << "\n" << html;
    if (!mime) ExpectValid(html, std::strcmp(c.mode, "XHTML") == 0);
    ReleaseContext();
  }
}

// A table of contents of many entries: each link finds its anchor through one index of the body's
// anchors, not a walk over the body per link.
TEST_F(HotspotTest, ManyInPageLinksReadTheBodyOnce) {
  for (const int entries : {20, 300}) {
    Records r;
    for (int i = 0; i < entries; ++i)
      r.PabRef(1).Record(0xFF92, LinkExport(NoteLink(7, 0, 0), "entry", "", "a" + std::to_string(i))).Text("x").Par();
    for (int i = 0; i < entries; ++i) r.PabRef(1).Anchor("a" + std::to_string(i)).Text("here").Par();
    const std::string html = Render(r);
    EXPECT_EQ(0, renderStatus);
    for (int i = 0; i < entries; ++i)
      EXPECT_TRUE(Has(html, "<a href=\"#a" + std::to_string(i) + "\"")) << entries << " entries, link " << i;
    EXPECT_LE(ctx->RecordsWalked, 4 * r.Count()) << entries << " entries";
  }
}

TEST_F(HotspotTest, DocumentLinkEventsHandThePartsOnAndTakeTheAnswer) {
  struct Seen {
    uint16_t Kind;
    std::string Database, Comment;
  };
  static Seen seen;
  static const char* code4 = nullptr;
  const QueryLinkDataFn callback = [](TavloRTChunk* c, uint16_t kind, const char* text, uint16_t, plat::TimeDate*,
                                      plat::UniversalNoteId*, plat::UniversalNoteId*, const char* a, uint16_t,
                                      const char*, uint16_t, const char*, uint16_t) -> uint16_t {
    seen = {kind, text != nullptr ? text : "", a != nullptr ? a : ""};
    if (code4 != nullptr) {
      c->SetEventRetString(1, code4, static_cast<uint16_t>(std::strlen(code4)));
      c->CallKind = 4;
    }
    return 0;
  };
  for (const char* answer : {"https://web/doc?id=1&x=\"y\"", static_cast<const char*>(nullptr)}) {
    Records r;
    r.PabRef(1).Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "Minutes", "", ""));
    XMLGen_Info* g = Prepare(r, "RaiseLinkEvent=Doc", "HTML");
    chunk->State->QueryLinkData = callback;
    code4 = answer;
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0));
    const std::string html(g->OutputBuffer, g->OutputCursor);
    EXPECT_EQ(0, seen.Kind);
    EXPECT_EQ("__0102030400000007.NSF", seen.Database);
    EXPECT_EQ("Minutes", seen.Comment);
    if (answer != nullptr)
      EXPECT_TRUE(Has(html, "<a href=\"https://web/doc?id=1&amp;x=%22y%22\">")) << html;
    else
      EXPECT_TRUE(Has(html, "<a href=\"//__0102030400000007.NSF/")) << html;
    chunk->State->QueryLinkData = nullptr;
  }
}

TEST_F(HotspotTest, LocalDominoSymbolsWriteEachIconOnce) {
  char folder[] = "/tmp/tavlo-icons-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string directory = std::string(folder) + "/icons";
  const std::string options = "LocalDominoSymbols=Yes ImageDirectory=" + directory;
  Records r;
  r.PabRef(1).Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "a", "", "")).Record(0xFF92, LinkExport(NoteLink(7, 0, 0), "b", "", ""));
  const std::string html = Render(r, options.c_str());
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(html, "<img src=\"doclink.gif\"")) << html;
  EXPECT_TRUE(Has(html, "<img src=\"dblink.gif\"")) << html;
  for (const char* name : {"doclink.gif", "dblink.gif"}) {
    std::ifstream icon(directory + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(icon)), std::istreambuf_iterator<char>());
    EXPECT_EQ("GIF8", bytes.substr(0, 4)) << name;
  }
  EXPECT_FALSE(std::ifstream(directory + "/viewlink.gif").good());

  // A second rendering into the folder, where a symbolic link is planted as "dblink.gif": each icon is
  // a file of its own, which the source names, and the link's target keeps its bytes.
  const std::string target = std::string(folder) + "/precious";
  std::ofstream(target) << "precious";
  ASSERT_EQ(0, std::remove((directory + "/dblink.gif").c_str()));
  ASSERT_EQ(0, ::symlink(target.c_str(), (directory + "/dblink.gif").c_str()));
  const std::string again = Render(r, options.c_str());
  EXPECT_EQ(0, renderStatus);
  EXPECT_TRUE(Has(again, "<img src=\"doclink-1.gif\"")) << again;
  EXPECT_TRUE(Has(again, "<img src=\"dblink-1.gif\"")) << again;
  std::ifstream kept(target);
  EXPECT_EQ("precious", std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()));
  rendertest::RunCommand(std::string("rm -rf '") + folder + "'");

  // Without a folder named, each rendering gets a new one of its own in the engine's temporary folder.
  std::vector<std::string> made;
  for (int run = 0; run < 2; ++run) {
    Render(r, "LocalDominoSymbols=Yes");
    EXPECT_EQ(0, renderStatus);
    ASSERT_NE(nullptr, ctx->RenderingFolder);
    made.emplace_back(ctx->RenderingFolder);
    EXPECT_EQ(0u, made.back().rfind(EngineTempDirectory, 0)) << made.back();
    EXPECT_TRUE(std::ifstream(made.back() + "/doclink.gif").good()) << made.back();
  }
  EXPECT_NE(made[0], made[1]);
  for (const std::string& m : made) rendertest::RunCommand("rm -rf '" + m + "'");
}

TEST_F(HotspotTest, BuildLinkURLTextsAndTheNoteBeingWritten) {
  const Bytes link = NoteLink(7, 3, 5);
  char out[kLinkURLSize];
  EXPECT_EQ(0, BuildLinkURL(link.data(), out, sizeof out, kLinkTextReplica, 0, nullptr, 0));
  EXPECT_STREQ("0102030400000007", out);
  EXPECT_EQ(0, BuildLinkURL(link.data(), out, sizeof out, kLinkTextNoteUNID, 0, nullptr, 0));
  EXPECT_STREQ("0A0B0C0D000000051112131400000005", out);
  EXPECT_EQ(0, BuildLinkURL(link.data(), out, sizeof out, kLinkTextURL, 0, nullptr, 1));
  EXPECT_STREQ("__0102030400000007.NSF/0A0B0C0D000000031112131400000003/0A0B0C0D000000051112131400000005", out);
  EXPECT_EQ(0, BuildLinkURL(link.data(), out, 8, kLinkTextURL, 0, nullptr, 0));
  EXPECT_STREQ("__01020", out);
  EXPECT_EQ(0, BuildLinkURL(link.data(), out, sizeof out, 9999, 0, nullptr, 0));
  EXPECT_STREQ("", out);
  EXPECT_EQ(0, IsLinkToCurrentNote(0, link.data()));
}

}  // namespace

// The mail header of a reply closes with its section: a table after the section has its CSS borders
// as one that no header stands before.
TEST_F(HotspotTest, TablesAfterAMailHeaderSectionKeepTheirBorders) {
  const FontId font;
  Records table;
  table.TableBegin(0, 0, 0).Cell(testsupport::CellSpec{.Border = 0x15}).Text("cell").TableEnd();
  Records plain;
  plain.PabRef(1).Text("before").Par();
  Records reply;
  reply.PabRef(1).Text("before");
  reply.Begin(0xFFAD).Record(0xFFAD, Begin(12, 8, "")).Begin(0xFFAC).SectionBar(0, font, "Memo---Re: plan---May 3");
  reply.DataFlags(0x62, 128, {}).End(0xFFAC).Par().PabRef(1).Text("quoted").Byte(0xAE).End(0xFFAD).Par();
  for (size_t i = 0; i < table.Count(); ++i) {
    plain.Raw(table.RecordBytes(i));
    reply.Raw(table.RecordBytes(i));
  }
  auto lastTable = [](const std::string& html) {
    const size_t at = html.rfind("<table");
    return at == std::string::npos ? std::string() : html.substr(at, html.find("</table>", at) - at);
  };
  for (const char* options : {"CSSBorders=Yes", "CSSBorders=Yes iVornastelSections=Yes"}) {
    SCOPED_TRACE(options);
    const std::string expected = lastTable(Render(plain, options));
    ASSERT_NE(std::string::npos, expected.find("border")) << expected;
    const std::string html = Render(reply, options);
    EXPECT_EQ(expected, lastTable(html)) << html;
    EXPECT_EQ(0u, ctx->MailSectionOpen);
  }
}

// A document link that stands inside a URL hotspot's text writes no anchor of its own: anchors never
// nest, on the dispatcher's path as in the hotspot walk.
TEST_F(HotspotTest, ADocumentLinkInsideAURLHotspotOpensNoSecondAnchor) {
  Records r;
  r.PabRef(1);
  r.Begin(0xFFAD).Record(0xFF7E, Begin(32, 8, ""));
  r.Record(0xFFF6, Resource(1, "", "", {}, "http://example.com/"));
  r.Record(0xFFAD, Begin(11, 0x1008, std::string("http://example.com/") + '\0')).Text("see ");
  r.Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "c", "", "")).Text(" here").Byte(0xAE).End(0xFFAD);
  r.Text(" then ").Record(0xFF92, LinkExport(NoteLink(7, 3, 5), "c", "", ""));
  const std::string html = Render(r);
  EXPECT_EQ(0, renderStatus);
  const size_t first = html.find("<a "), close = html.find("</a>");
  ASSERT_NE(std::string::npos, close) << html;
  EXPECT_EQ(std::string::npos, html.substr(first + 1, close - first).find("<a ")) << html;
  EXPECT_TRUE(Has(html, "see ") && Has(html, " here</a>")) << html;
  // The link after the hotspot is an anchor of its own again.
  EXPECT_TRUE(Has(html.substr(close), " then <a href=\"")) << html;
  ExpectValid(html, false);
  ExpectValid(Xhtml(r), true);
}
