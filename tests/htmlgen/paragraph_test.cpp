// Paragraphs, lists and hide-when as HTML: rich text run through the record dispatcher, with the
// style sheet replaced by a seam that registers the list definitions and hands out class rules, so
// that the expected text is the body markup alone.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gen_fixture.h"
#include "render_fixture.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/output.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/paragraph.h"
#include "htmlgen/tagstack.h"
#include "store/elemprops.h"
#include "store/fonttable.h"
#include "store/pabdef.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "store/signatures.h"

namespace {

using testsupport::FontId;
using testsupport::Records;

// The face id AddFaces registers under the name Arial. It is the first member of a FontId, where
// the body text of these tests has face 1, so a run with 20 differs from its surroundings and has
// to name its font.
constexpr uint8_t kArial = 20;
// A colour index, third member of a FontId. A run that has it is expected to come out as color:
// #ff0000, while index 0 is the body colour and writes nothing.
constexpr uint8_t kRed = 2;
// A bit of the style byte, second member of a FontId. It is expected on the run's own span as
// text-decoration: underline, and not on the list item around the run.
constexpr uint8_t kUnderline = 0x04;

// ---------------------------------------------------------------------------------------------
// Paragraph definitions

struct Pab {
  // The id that PabRef names and that class mode turns into a class: id 1 gives pabid1.
  uint16_t id = 1;
  uint16_t flags = 0;        // list and hide bits
  uint16_t flags2 = 0;
  uint16_t justify = 0;
  // Margins count 1440 to the inch, so this default starts the first line one inch in. That is
  // also the point from which the expected list indents are measured.
  uint16_t firstLine = 1440;
  // Goes into the record twice: as the offset itself and, with 1440 added, as the left margin. An
  // offset of 1800 is therefore stored beside a left margin of 3240.
  uint16_t leftOffset = 0;   // with flags2 0x0004
  // Steps of half a line rather than lengths: in the margins 1 comes out as 0.5em and 2 as 1em,
  // and in the line spacing 2 comes out as 2em.
  uint16_t spacing[3] = {};  // line, before, after
};

// Builds an extended paragraph definition from the plain values and appends it as raw bytes. The
// record set is handed back so that a call can be chained, and a failed write shows up as a test
// failure without stopping the test.
Records& AddPab(Records& r, const Pab& p) {
  _CDPABDEFEXT def;
  def.Length = kPABDefinitionExtSize;
  def.PABID = p.id;
  def.JustifyMode = p.justify;
  def.LineSpacing = p.spacing[0];
  def.ParagraphSpacingBefore = p.spacing[1];
  def.ParagraphSpacingAfter = p.spacing[2];
  def.LeftMargin = static_cast<uint16_t>(p.leftOffset + 1440);
  def.FirstLineLeftMargin = p.firstLine;
  def.Flags = p.flags;
  def.Flags2 = p.flags2;
  def.LeftMarginOffset = p.leftOffset;
  // The writer gets a buffer of the largest size a definition can have, and the bytes are cut back
  // to the record's own length afterwards. Left uncut, the zeros behind it would be read as the
  // start of the next record.
  std::vector<uint8_t> bytes(kPABDefinitionMaxSize);
  EXPECT_EQ(0, WritePABDefinition(def, bytes.data(), bytes.size()));
  bytes.resize(def.Length);
  return r.Raw(bytes);
}

// A bullet definition whose left offset counts, because the second flag word says so. Bullet(2,
// 1440, 1800) at the outer level is expected to give (1800 - 1440) / 1440 = 0.25in of padding.
Pab Bullet(uint16_t id, uint16_t firstLine, uint16_t offset) {
  Pab p;
  p.id = id;
  p.flags = kPABBulletList;
  p.flags2 = kPAB2LeftOffset;
  p.firstLine = firstLine;
  p.leftOffset = offset;
  return p;
}
Pab Numbered(uint16_t id, uint16_t firstLine, uint16_t offset) {
  Pab p = Bullet(id, firstLine, offset);
  // The list kind is replaced and not added, so that the definition is not bullet and numbered at
  // once. The second flag word that Bullet set stays, and with it the meaning of the offset.
  p.flags = kPABNumberedList;
  return p;
}
// The second flags of a definition numbered in lower-case roman numerals.
constexpr uint16_t kLowerRomanNumbers = 0x1000 | 0x0002;

// No list and no hide bits, and both margins at one inch: a plain paragraph in which the alignment
// is the one thing to be written.
Pab Aligned(uint16_t id, uint16_t justify) {
  Pab p;
  p.id = id;
  p.justify = justify;
  return p;
}
// Fills the first flag word alone. The bit that hides from the web is in the second word, which
// HideCases sets on the returned value itself.
Pab Hidden(uint16_t id, uint16_t flags) {
  Pab p;
  p.id = id;
  p.flags = flags;
  return p;
}

// A hide-when record for paragraph id with the compiled formula.
Records& AddHideWhen(Records& r, uint16_t id, const char* formula) {
  // The compiled formula comes back in a memory block that belongs to the caller. It has to be
  // locked while its bytes are copied, and unlocked and freed afterwards.
  plat::MemHandle handle = 0;
  uint16_t length = 0;
  EXPECT_EQ(0, plat::FormulaCompile(formula, std::strlen(formula), &handle, &length));
  // The formula starts behind ten bytes, of which the first two are the paragraph id and the rest
  // stay zero. An empty formula is allowed here too: the compiler has to accept a length of 0.
  std::vector<uint8_t> payload(10, 0);
  plat::PutU16(payload.data(), id);
  const auto* compiled = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
  // Copied before the unlock and the free below, after which the pointer into the block is no
  // longer valid.
  payload.insert(payload.end(), compiled, compiled + length);
  plat::MemUnlock(plat::MemFamily::Block, handle);
  plat::MemFree(plat::MemFamily::Block, handle);
  return r.Word(0xFFBB, payload);
}

// A border record with the four outer widths (top, left, bottom, right).
Records& AddBorder(Records& r, uint16_t top, uint16_t left, uint16_t bottom, uint16_t right) {
  // Everything but the four widths stays zero, which is why the expected markup says
  // border-style:none and border-width:0 beside its margins. The widths 4, 6, 2, 3 given here as
  // top, left, bottom, right come out as margin: 4 3 2 6, since CSS goes clockwise from the top.
  std::vector<uint8_t> payload(44, 0);
  plat::PutU16(payload.data() + 30, top);
  plat::PutU16(payload.data() + 32, left);
  plat::PutU16(payload.data() + 34, bottom);
  plat::PutU16(payload.data() + 36, right);
  return r.Word(0xFFFC, payload);
}

// ---------------------------------------------------------------------------------------------
// Seams: the style sheet, and a table writer that stands for a whole table.

std::map<uint16_t, std::string>* gRules = nullptr;

// Takes the place of the style sheet writer and leaves in the context what the paragraph writers
// read later: the base font, the list definitions and the class rules. It writes no text itself,
// so the output begins with the first paragraph.
RTStatus TestHead(XMLGen_Info* ctx, XMLScratch_Info* /*scratch*/) {
  // The font the page is taken to have: face 1, no style bits, colour 0, size 10. Runs with these
  // values need no span, so changing them would alter the expected text of nearly the whole suite.
  const uint8_t body[4] = {1, 0, 0, 10};
  std::memcpy(ctx->BaseFont, body, sizeof body);
  // Looks ahead over the records from the current one without moving the context's position, so
  // the body is still rendered from where it stood.
  for (CDRecordNode* n = ctx->CurrentRecord; n != nullptr; n = n->Next) {
    _CDPABDEFEXT def;
    // Unreadable definitions and those without a list bit are passed over. The second half of the
    // condition relies on the first having filled def.
    if (n->Signature == 0xFF82 && ReadPABDefinition(n->Data, n->Length, &def) == 0 && (def.Flags & kPABListBits) != 0)
      RegisterPABDefinition(ctx, n);
  }
  // Reads the rules through the pointer at render time, so a test can change them between two
  // renders. Ids arrive in ascending order because they are the keys of a map.
  for (const auto& [id, text] : *gRules) {
    // The copy is taken from the session's pool because the context keeps the pointer in its rule
    // table. A failed allocation ends the render with a status instead of leaving a null rule in
    // the table.
    char* copy = DuplicatePoolText(ctx->Session, POOL_HERE, text.c_str(), text.size());
    if (copy == nullptr) return kRTNoMemory;
    // Rule and id are parallel entries under one index. The count goes up with the second
    // assignment, after both places have been written at the same index.
    ctx->PABClassRules[ctx->PABClassCount] = copy;
    ctx->PABClassIDs[ctx->PABClassCount++] = id;
  }
  return 0;
}

// Stands for a table with one fixed piece of markup, so that the paragraph tests do not depend on
// how cells are written. Tests that look at paragraphs inside cells put the default table writer
// back.
RTStatus TestTable(XMLGen_Info* ctx, uint16_t /*began*/, uint16_t /*depth*/) {
  AppendOutputText(ctx, "<table></table>");
  // Steps past the table's records up to its end record and continues behind it. The search stops
  // at the first end record it meets, so a document rendered with this seam must not nest one
  // table in another. When there is no end, the render is finished.
  CDRecordNode* n = ctx->CurrentRecord;
  while (n != nullptr && n->Signature != 0xA5) n = n->Next;
  ctx->CurrentRecord = n != nullptr ? n->Next : nullptr;
  return 0;
}

// Takes a record list from building to markup: Prepare stores it in a note, loads it and sets up
// the context, Render runs the dispatcher on it, and Output returns the text. Tests that call one
// writer directly stop after Prepare and place CurrentRecord by hand.
class ParagraphTest : public gentest::GenerationFixture {
 protected:
  void SetUp() override {
    // The base comes first because the session and the item it creates are used below and in
    // AddFaces.
    GenerationFixture::SetUp();
    db_ = std::make_unique<testsupport::NotesDb>();
    // Points at the test's own map, which is empty now. A test that fills it later in its body
    // still reaches the seam.
    gRules = &rules;
    // Starts from the default set so that all writers except the two named here are the real ones.
    XMLWriterSet writers = DefaultXMLWriters();
    writers.StyleSheetAndHead = TestHead;
    writers.Table = TestTable;
    SetXMLWriters(&writers);
    AddFaces();
  }
  void TearDown() override {
    // Puts the default writers back, since the set is global and the next test would otherwise run
    // with these seams. The releases then go from user to owner: context, record list, note,
    // database, and the session last, which is still needed to free the list.
    SetXMLWriters(nullptr);
    ReleaseContext();
    if (list_ != nullptr) {
      // Two steps, because freeing through the session releases what the list holds, while the
      // list structure itself was allocated separately and is deleted here.
      FreeCDRecordList(session.get(), list_);
      delete list_;
      list_ = nullptr;
    }
    if (note_ != 0) plat::NoteClose(note_);
    note_ = 0;
    db_.reset();
    gRules = nullptr;
    GenerationFixture::TearDown();
  }

  void AddFaces() {
    // A font table with a single face: signature, record length and a count of 1 fill six bytes,
    // and the entry follows. Its id is at byte 6 and its name at byte 8. The zero fill ends the
    // name, so five letters are enough.
    std::vector<uint8_t> record(6 + kFaceSize, 0);
    plat::PutU16(record.data(), kSigFontTable);
    plat::PutU16(record.data() + 2, static_cast<uint16_t>(record.size()));
    plat::PutU16(record.data() + 4, 1);
    record[6] = kArial;
    std::memcpy(record.data() + 8, "Arial", 5);
    ASSERT_EQ(0, RecordFontFaces(item, record.data(), record.size()));
  }

  // Loads the records, sets up a context and hands the paragraph definitions to it the way the
  // render walk does.
  XMLGen_Info* Prepare(const Records& r, const char* options = nullptr, const char* mode = "HTML") {
    // One test may prepare several documents or several option sets. The earlier list and note are
    // released here because loading overwrites both members, and their last owner would be lost.
    if (list_ != nullptr) {
      FreeCDRecordList(session.get(), list_);
      delete list_;
      list_ = nullptr;
    }
    if (note_ != 0) plat::NoteClose(note_);
    list_ = LoadBody(db_.get(), r, &note_);
    XMLGen_Info* g = SetupMode(options, mode);
    EXPECT_EQ(0, status);
    // Both passes have to be done before a paragraph is written: the look-ups for a reference go
    // through the index built here, and without it a definition would not be found.
    WalkOver(g, list_);
    IndexDefinitions(g, list_);
    return g;
  }
  std::string Render(const Records& r, const char* options = nullptr, const char* mode = "HTML") {
    XMLGen_Info* g = Prepare(r, options, mode);
    // The status is kept for the test to check, since the text is returned whether the render
    // succeeded or not. A test that compares only text does not see a failure that happens after
    // the last character.
    renderStatus = PrXMLStr(g, 0, 0, 0);
    return Output();
  }
  // The cursor gives the length, so no terminator is needed. Text already handed out in pieces is
  // no longer in the buffer, and a test that renders in pieces must put the two together.
  std::string Output() const { return std::string(ctx->OutputBuffer, ctx->OutputCursor); }
  // A paragraph "a", then "T" on a second definition whose HTML-attributes record right after its
  // reference holds `other`: where the attributes the import keeps for a block are read.
  std::string RenderKept(const char* other) {
    // SuppressDivInfo leaves out the class, so whatever stands in the second division's tag comes
    // from the attributes record alone. The first paragraph is there to show that the attributes
    // do not spread to a neighbour.
    Records r;
    AddPab(r, Aligned(1, kJustifyLeft));
    AddPab(r, Aligned(2, kJustifyLeft));
    r.PabRef(1).Text("a").Par().PabRef(2);
    r.HtmlAttributes(testsupport::HtmlAttributesSpec{.Other = other});
    r.Text("T");
    return Render(r, "SuppressDivInfo=Yes");
  }
  // Counts from 0 and includes the definitions, so with one definition in front Node(1) is the
  // first record of the body. Going past the end gives null.
  CDRecordNode* Node(size_t n) const {
    CDRecordNode* node = list_->FirstNode;
    while (n-- > 0 && node != nullptr) node = node->Next;
    return node;
  }

  // Class rule text by definition id, as the seam hands it to the context. Inline mode expects
  // bare declarations here, since they go straight into a style attribute.
  std::map<uint16_t, std::string> rules;
  RTStatus renderStatus = 0;
  std::unique_ptr<testsupport::NotesDb> db_;
  plat::NoteHandle note_ = 0;
  // Owned by the fixture. The context points into its nodes, so the list has to outlive any use of
  // the context.
  CDRecordList_Info* list_ = nullptr;
};

// Start tags and end tags of the output must pair up, as XHTML requires.
bool TagsBalanced(const std::string& html, std::string* why) {
  // The names of the elements still open, innermost last. For a ul holding an unclosed li the end
  // tag of the ul meets li on top and the check fails, which is why HTML output with its omitted
  // end tags cannot be checked this way.
  std::vector<std::string> open;
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    const size_t end = html.find('>', at);
    if (end == std::string::npos) {
      *why = "unterminated tag at " + std::to_string(at);
      return false;
    }
    const std::string tag = html.substr(at + 1, end - at - 1);
    // Elements that close themselves leave nothing open. A br written without its slash is not one
    // of them: it is pushed like any start tag and makes the next end tag fail.
    if (tag.empty() || tag.back() == '/') continue;
    if (tag[0] == '/') {
      const std::string name = tag.substr(1);
      if (open.empty() || open.back() != name) {
        *why = "</" + name + "> closes " + (open.empty() ? std::string("nothing") : "<" + open.back() + ">");
        return false;
      }
      open.pop_back();
      continue;
    }
    // The name ends at the first space. Without attributes there is no space, the search gives
    // npos, and the whole tag is taken.
    open.push_back(tag.substr(0, tag.find(' ')));
  }
  if (!open.empty()) {
    *why = "<" + open.back() + "> left open";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Paragraphs

struct ParagraphCase {
  // Also becomes the last part of the test's name, so it has to be unique in the suite and made of
  // letters, digits and underscores.
  const char* name;
  // Null stands for no options at all.
  const char* options;
  const char* mode;
  // Empty means that no definition has a class rule. In inline mode a paragraph then has no style
  // to carry.
  std::map<uint16_t, std::string> rules;
  std::string html;
};

// Without this GoogleTest would print the bytes of the structure when a case fails.
std::ostream& operator<<(std::ostream& os, const ParagraphCase& c) { return os << c.name; }

class ParagraphCases : public ParagraphTest, public ::testing::WithParamInterface<ParagraphCase> {};

// Definitions 1 (left), 2 (right), 3 (centre), 4 (justify); paragraphs "One" (1), "Two" (2), "Three"
// (3), "Four" (4), then an empty paragraph (1) and "Five" (1).
Records AlignedDocument() {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  AddPab(r, Aligned(2, kJustifyRight));
  AddPab(r, Aligned(3, kJustifyCenter));
  AddPab(r, Aligned(4, kJustifyFull));
  r.PabRef(1).Text("One").Par().PabRef(2).Text("Two").Par().PabRef(3).Text("Three").Par();
  // Two paragraph records with only a reference between them make the empty paragraph. The modes
  // differ on it: a division stays empty, while a p element gets a line break.
  r.PabRef(4).Text("Four").Par().PabRef(1).Par().PabRef(1).Text("Five");
  return r;
}

TEST_P(ParagraphCases, WritesTheParagraphMarkup) {
  const ParagraphCase& c = GetParam();
  rules = c.rules;
  EXPECT_EQ(c.html, Render(AlignedDocument(), c.options, c.mode));
  EXPECT_EQ(0, renderStatus);
  // Nothing may be left on the stack of open elements: the end of the document has to close its
  // last paragraph.
  EXPECT_EQ(nullptr, ctx->OpenTags);
}

// One document in ten settings, so that two cases can be read against each other. In inline mode a
// zero left margin is dropped from a division, and a rule that holds nothing else leaves no style
// attribute, but a p element keeps it. With empty divisions forbidden, a paragraph without a rule
// gets no element even when it is right-aligned, so Two follows One directly.
INSTANTIATE_TEST_SUITE_P(
    Modes, ParagraphCases,
    ::testing::Values(
        ParagraphCase{"ClassMode", nullptr, "HTML", {},
                      "<div class=\"pabid1\">One</div><div align='right' class=\"pabid2\">Two</div>"
                      "<div align='center' class=\"pabid3\">Three</div><div align='justify' class=\"pabid4\">Four</div>"
                      "<div class=\"pabid1\"></div><div class=\"pabid1\">Five</div>"},
        ParagraphCase{"SuppressDivInfo", "SuppressDivInfo=Yes", "XHTML", {},
                      "<div>One</div><div align='right'>Two</div><div align='center'>Three</div>"
                      "<div align='justify'>Four</div><div></div><div>Five</div>"},
        ParagraphCase{"PTagsBreakAnEmptyParagraph", "UsePTags=Yes", "HTML", {},
                      "<p class=\"pabid1\">One</p><p align='right' class=\"pabid2\">Two</p>"
                      "<p align='center' class=\"pabid3\">Three</p><p align='justify' class=\"pabid4\">Four</p>"
                      "<p class=\"pabid1\"><br></p><p class=\"pabid1\">Five</p>"},
        ParagraphCase{"PTagsXHTML", "UsePTags=Yes SuppressDivInfo=Yes", "XHTML", {},
                      "<p>One</p><p align='right'>Two</p><p align='center'>Three</p><p align='justify'>Four</p>"
                      "<p><br /></p><p>Five</p>"},
        ParagraphCase{"InlineStyles",
                      "MoveStylesInline=Yes",
                      "HTML",
                      {{1, "margin-left: 0.50in; text-indent: 0.25in;"}, {2, "margin-bottom: 1em;"}},
                      "<div style=\"margin-left: 0.50in; text-indent: 0.25in;\">One</div>"
                      "<div style=\"margin-bottom: 1em;\" align='right'>Two</div><div align='center'>Three</div>"
                      "<div align='justify'>Four</div><div style=\"margin-left: 0.50in; text-indent: 0.25in;\"></div>"
                      "<div style=\"margin-left: 0.50in; text-indent: 0.25in;\">Five</div>"},
        ParagraphCase{"InlineStylesDropAZeroMargin",
                      "MoveStylesInline=Yes UseCurlyBracesInline=YES",
                      "HTML",
                      {{1, "margin-left: 0.00in; text-indent: 0.25in;"}, {2, "margin-left: 0.00in;"}},
                      "<div style=\"{text-indent: 0.25in;}\">One</div><div align='right'>Two</div>"
                      "<div align='center'>Three</div><div align='justify'>Four</div>"
                      "<div style=\"{text-indent: 0.25in;}\"></div><div style=\"{text-indent: 0.25in;}\">Five</div>"},
        ParagraphCase{"InlinePTagsKeepTheZeroMargin",
                      "MoveStylesInline=Yes UsePTags=Yes",
                      "XHTML",
                      {{1, "margin-left: 0.00in; text-indent: 0.25in;"}},
                      "<p style=\"margin-left: 0.00in; text-indent: 0.25in;\">One</p><p align='right'>Two</p>"
                      "<p align='center'>Three</p><p align='justify'>Four</p>"
                      "<p style=\"margin-left: 0.00in; text-indent: 0.25in;\"><br /></p>"
                      "<p style=\"margin-left: 0.00in; text-indent: 0.25in;\">Five</p>"},
        // Without a start tag nothing separates the paragraphs: the reference takes back the line
        // break the paragraph record asked for.
        ParagraphCase{"InlineWithoutEmptyDivisions", "MoveStylesInline=Yes AllowEmptyDivs=No", "HTML",
                      {{3, "line-height: 2em;"}},
                      "OneTwo<div style=\"line-height: 2em;\" align='center'>Three</div>FourFive"},
        ParagraphCase{"StandardFontTags", "StandardFontTags=Yes", "HTML", {},
                      "<br>One<div align='right'>Two</div><div align='center'>Three</div>"
                      "<div align='justify'>Four</div><br><br>Five"},
        ParagraphCase{"StandardFontTagsXHTML", "StandardFontTags=Yes", "XHTML", {},
                      "<br />One<div align='right'>Two</div><div align='center'>Three</div>"
                      "<div align='justify'>Four</div><br /><br />Five"}),
    [](const ::testing::TestParamInfo<ParagraphCase>& info) { return std::string(info.param.name); });

TEST_F(ParagraphTest, OnlyTheFirstParagraphOfAnOpenCellHasNoStartTag) {
  // The item's own first paragraph has its element, whether or not its definition went before.
  Records r;
  // The reference comes before any definition of id 1, on purpose: the first paragraph must get
  // its element although its definition is not yet known.
  r.PabRef(1).Text("first").Par();
  AddPab(r, Aligned(1, kJustifyLeft));
  r.PabRef(1).Text("second");
  EXPECT_EQ("<div class=\"pabid1\">first</div><div class=\"pabid1\">second</div>", Render(r));

  // A cell whose paragraph has no real indent, inside the cell element the table writer opened.
  Pab plain = Aligned(1, kJustifyLeft);
  // The offset word counts and is 0, which makes the definition one without an indent. This is the
  // condition under which a cell can do without an element for its paragraph.
  plain.flags2 = kPAB2LeftOffset;
  Records cell;
  AddPab(cell, plain);
  // The nodes are the definition, the cell, the reference and the text, in that order, so the
  // reference is node 2 and the text node 3.
  cell.Cell(0, 0).PabRef(1).Text("in cell");
  Prepare(cell);
  // Stands for what the table writer would have left behind: an open cell as the innermost
  // element. The reference writer decides by this entry whether the paragraph already has an
  // element around it.
  ASSERT_EQ(0, PushCloseTag(ctx.get(), kMainTagStack, "</td>"));
  ctx->CurrentRecord = Node(2);
  // Neither 0 nor 1, so the check below proves that the writer sets the flag and does not merely
  // leave it alone.
  uint32_t firstInCell = 7;
  ASSERT_EQ(0, WriteParagraphReference(ctx.get(), &firstInCell));
  EXPECT_EQ(1u, firstInCell);
  EXPECT_EQ("", Output());
  // The writer has to move past the reference itself. Otherwise the dispatcher would meet the same
  // record again.
  EXPECT_EQ(Node(3), ctx->CurrentRecord);

  // Without a cell element around it the paragraph needs its own, or its text joins what went before.
  Prepare(cell);
  // The same records and the same starting point as before, with nothing pushed: the open cell
  // alone makes the difference between no output and a division.
  ctx->CurrentRecord = Node(2);
  ASSERT_EQ(0, WriteParagraphReference(ctx.get(), &firstInCell));
  EXPECT_EQ(0u, firstInCell);
  EXPECT_EQ("<div class=\"pabid1\">", Output());

  // A first paragraph that keeps margins of its own (space=) is a block that carries them.
  Records kept;
  AddPab(kept, plain);
  // The attributes record follows directly after the reference, which is still node 2. Margins
  // need an element to carry them, so the plain paragraph gets a division even inside a cell, and
  // the flag says 0.
  kept.Cell(0, 0).PabRef(1);
  kept.HtmlAttributes(testsupport::HtmlAttributesSpec{.Other = "space=\"16 16\""});
  kept.Text("in cell");
  Prepare(kept);
  ASSERT_EQ(0, PushCloseTag(ctx.get(), kMainTagStack, "</td>"));
  ctx->CurrentRecord = Node(2);
  ASSERT_EQ(0, WriteParagraphReference(ctx.get(), &firstInCell));
  EXPECT_EQ(0u, firstInCell);
  EXPECT_EQ("<div style=\" margin-top: 16px; margin-bottom: 16px;\" class=\"pabid1\">", Output());

  // ForceParagraphs gives the cell's paragraph its own start tag.
  Prepare(cell, "ForceParagraphs=Yes");
  ASSERT_EQ(0, PushCloseTag(ctx.get(), kMainTagStack, "</td>"));
  ctx->CurrentRecord = Node(2);
  ASSERT_EQ(0, WriteParagraphReference(ctx.get(), &firstInCell));
  EXPECT_EQ(0u, firstInCell);
  EXPECT_EQ("<div class=\"pabid1\">", Output());
}

// ---------------------------------------------------------------------------------------------
// Rich text in the editor's record order: each definition right after the paragraph record that first
// uses it, the newer margin words in the second flag word.

using testsupport::PabSpec;

TEST_F(ParagraphTest, TheEditorsFirstParagraphKeepsItsElementAndAlignment) {
  struct Case {
    const char* name;
    const char* options;
    const char* mode;
    std::string html;
  };
  const Case cases[] = {
      {"Classes", nullptr, "HTML",
       "<div align='center' class=\"pabid2\">Title</div><div class=\"pabid1\">Body</div>"},
      {"Inline", "MoveStylesInline=Yes AllowEmptyDivs=Yes", "XHTML",
       "<div align='center'>Title</div><div>Body</div>"},
      {"StandardFontTags", "StandardFontTags=Yes", "HTML", "<div align='center'>Title</div><br>Body"},
  };
  // The document starts with a paragraph record before any text. It must not produce an empty
  // paragraph or a leading break, and the title must keep the alignment of a definition that only
  // follows that record.
  Records r;
  r.Par().PabDef(PabSpec{.Id = 2, .Justify = kJustifyCenter}).PabRef(2).Text("Title");
  r.Par().PabDef(PabSpec{.Id = 1}).PabRef(1).Text("Body");
  for (const Case& c : cases) EXPECT_EQ(c.html, Render(r, c.options, c.mode)) << c.name;
}

// A cell's first paragraph is written into the cell itself when its definition says it is plain,
// whatever margin words it carries; the others stay elements of their own.
TEST_F(ParagraphTest, CellParagraphsStandInTheirCells) {
  // Replaces the set from SetUp with one that has the real table writer, because here the markup
  // inside the cells is the subject.
  XMLWriterSet writers = DefaultXMLWriters();
  writers.StyleSheetAndHead = TestHead;
  SetXMLWriters(&writers);
  struct Case {
    const char* name;
    PabSpec spec;
    bool plain;
  };
  // Three full definitions with different second flag words are plain. The short form of the
  // record is not treated so, and its paragraphs keep a division with their class.
  const Case cases[] = {
      {"Offsets0054", PabSpec{.Id = 3, .Flags2 = 0x0054}, true},
      {"KeptOffsets0754", PabSpec{.Id = 3, .Flags2 = 0x0754}, true},
      {"Kept0700", PabSpec{.Id = 3, .Flags2 = 0x0700}, true},
      {"Short70Bytes", PabSpec{.Id = 3, .Short = true}, false},
  };
  for (const Case& c : cases) {
    Records r;
    r.Par().PabDef(PabSpec{.Id = 1}).PabRef(1).Text("Table:").Par();
    // The definition stands inside the first cell, yet the cells after it refer to it as well: a
    // definition holds from where it stands onwards, not just for its cell.
    r.TableBegin().Cell(0, 0).PabDef(c.spec).PabRef(3).Text("Key");
    r.Cell(0, 1).PabRef(3).Text("Type").Cell(1, 0).PabRef(3).Text("Email").TableEnd();
    const std::string td = "<td width='96' border=\"0\" style=\"border: 0px solid black;\">";
    // Builds the expected cell for either outcome, so one expected table serves all cases: two
    // cells in the first row and one in the second.
    auto cell = [&](const char* text) {
      return td + (c.plain ? std::string(text) : "<div class=\"pabid3\">" + std::string(text) + "</div>") + "</td>";
    };
    EXPECT_EQ("<div class=\"pabid1\">Table:</div><table border='0'><tr valign='top'>" + cell("Key") + cell("Type") +
                  "</tr><tr valign='top'>" + cell("Email") + "</tr></table>",
              Render(r))
        << c.name;
  }
}

// A list item's style reaches every run of the item that does not state its own: the first run's font
// goes there only where it changes no other run.
TEST_F(ParagraphTest, AListItemTakesOnlyWhatChangesNoOtherRun) {
  constexpr uint8_t kStrike = 0x08;
  // The same values as the base font the seam sets. A run with this font states nothing of its own
  // and would take over whatever the list item says.
  const FontId body{1, 0, 0, 10};
  struct Case {
    const char* name;
    FontId first;
    FontId rest;
    std::string item;
  };
  // The rule by numbers, with a base size of 10: a first run of 14 followed by one of 10 leaves
  // the item bare, because the second would inherit 14 without saying otherwise. Followed by 8 it
  // may go on the item, since that run states its own size. A shared face goes there as well, a
  // strike on one run does not.
  const Case cases[] = {
      {"StruckFirstLetter", FontId{1, kStrike, 0, 10}, body, "<li>"},
      {"UnderlinedFirstLetter", FontId{1, kUnderline, 0, 10}, body, "<li>"},
      {"BiggerFirstLetter", FontId{1, 0, 0, 14}, body, "<li>"},
      {"RedFirstLetter", FontId{1, 0, kRed, 10}, body, "<li>"},
      {"ArialFirstLetter", FontId{kArial, 0, 0, 10}, body, "<li>"},
      {"AllBigger", FontId{1, 0, 0, 14}, FontId{1, 0, 0, 14}, "<li style=\"font-size: 14pt; \">"},
      {"OthersStateTheirOwnSize", FontId{1, 0, 0, 14}, FontId{1, 0, 0, 8}, "<li style=\"font-size: 14pt; \">"},
      {"AllArialOneStruck", FontId{kArial, kStrike, 0, 10}, FontId{kArial, 0, 0, 10},
       "<li style=\"font-family: 'Arial'; \">"},
  };
  for (const Case& c : cases) {
    Records r;
    r.Par().PabDef(PabSpec{.Id = 3, .Flags = kPABBulletList, .LeftMargin = 1800, .FirstLine = 1800,
                           .LeftOffset = 1800, .FirstOffset = 1800});
    // One word split into two runs, so the first run is a single letter and the second is what the
    // item's style must not change.
    r.PabRef(3).Text("D", c.first).Text("ie Kantine", c.rest);
    const std::string html = Render(r, nullptr, "XHTML");
    EXPECT_NE(std::string::npos, html.find(c.item)) << c.name << "\n" << html;
    const size_t item = html.find("<li");
    ASSERT_NE(std::string::npos, item) << c.name;
    // Cuts out the item's start tag alone. A decoration on a span inside the item is right, but on
    // the item it would be drawn across all its runs and no run could take it back.
    const std::string itemTag = html.substr(item, html.find('>', item) - item);
    EXPECT_EQ(std::string::npos, itemTag.find("text-decoration")) << c.name << "\n" << html;
  }
}

// CSS allows no negative padding, and a list left of one inch starts at the window's edge.
TEST_F(ParagraphTest, AListsPaddingIsNeverNegative) {
  struct Case {
    const char* name;
    PabSpec spec;
    const char* list;
  };
  // The padding is the distance beyond one inch: 1800 gives 360 / 1440 = 0.25in, while 720 would
  // give -0.50in and is held at 0.00in. The old margin words and the newer offset words have to
  // lead to the same result.
  const Case cases[] = {
      {"DefaultMarginsOldWords", PabSpec{.Id = 3, .Flags = kPABBulletList, .LeftMargin = 1800, .FirstLine = 1800, .Short = true},
       "<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid3\">"},
      {"DefaultMarginsNewerWords",
       PabSpec{.Id = 3, .Flags = kPABBulletList, .LeftMargin = 1800, .FirstLine = 1800, .LeftOffset = 1800},
       "<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid3\">"},
      {"HalfAnInch", PabSpec{.Id = 3, .Flags = kPABBulletList, .LeftMargin = 720, .FirstLine = 720, .Short = true},
       "<ul style=\"padding-left: 0.00in; margin-left: 0.00in; \" class=\"pabid3\">"},
      {"OffsetZero", PabSpec{.Id = 3, .Flags = kPABBulletList}, "<ul style=\"padding-left: 0.00in; margin-left: 0.00in; \" class=\"pabid3\">"},
  };
  for (const Case& c : cases) {
    Records r;
    r.Par().PabDef(c.spec).PabRef(3).Text("dot");
    EXPECT_EQ(std::string(c.list) + "<li>dot</li></ul>", Render(r, nullptr, "XHTML")) << c.name;
  }
}

TEST_F(ParagraphTest, ABorderGivesSpacingAttributes) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  AddPab(r, Aligned(2, kJustifyRight));
  r.PabRef(1).Text("x").Par().PabRef(2);
  // The border record comes after the reference it belongs to and before the text. Its top width 4
  // and left width 6 are also expected as vspace and hspace.
  AddBorder(r, 4, 6, 2, 3).Text("bordered");
  EXPECT_EQ("<div class=\"pabid1\">x</div><div style=\" border-style:none;border-width:0;margin: 4 3 2 6;\" vspace=\"4\" "
            "hspace=\"6\" align='right' class=\"pabid2\">bordered</div>",
            Render(r));
  // In inline mode a border alone opens a division even without empty divisions.
  EXPECT_EQ("x<div style=\" border-style:none;border-width:0;margin: 4 3 2 6;\" vspace=\"4\" hspace=\"6\" "
            "align='right'>bordered</div>",
            Render(r, "MoveStylesInline=Yes AllowEmptyDivs=No"));
}

// The margins the import kept where a definition's spacing cannot say them (space="TOP BOTTOM" in
// the record right after the reference, pixels to a tenth) are the block's margin-top and
// margin-bottom, behind what its class says, and an item's li's; a value that is no such number
// reaches the page not at all.
TEST_F(ParagraphTest, KeptMarginsAreTheBlocksOwn) {
  struct Case {
    const char* other;
    const char* declarations;  // "" none
  };
  // A number has at most four digits before the point and one after it: 9999 and 21.4 pass, 12345
  // and 1.25 do not. Signs, exponents, a lone point, a missing second number and text behind the
  // numbers are refused, and one bad number drops both margins. Another attribute in front does no
  // harm.
  const Case cases[] = {
      {"space=\"21.4 21.4\"", " margin-top: 21.4px; margin-bottom: 21.4px;"},
      {"space=\"0 16\"", " margin-top: 0px; margin-bottom: 16px;"},
      {"in=\"item\" space=\"9999 0\"", " margin-top: 9999px; margin-bottom: 0px;"},
      {"space=\"12345 1\"", ""},
      {"space=\"1.25 1\"", ""},
      {"space=\"1e3 2\"", ""},
      {"space=\"-3 1\"", ""},
      {"space=\"5\"", ""},
      {"space=\"5 1;color:red\"", ""},
      {"space=\". 1\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    const std::string declarations(c.declarations);
    const std::string block = declarations.empty() ? "<div>" : "<div style=\"" + declarations + "\">";
    EXPECT_EQ("<div>a</div>" + block + "T</div>", RenderKept(c.other));
  }
  // An item's: on its li, beside its mark and spacing.
  Records r;
  // The rule for this list sets both margins to 0, and the kept margins have to appear on the
  // first item in spite of it. The second item has no attributes record and carries its list style
  // alone.
  AddPab(r, Numbered(4, 1440, 1800));
  r.PabRef(4);
  r.HtmlAttributes(testsupport::HtmlAttributesSpec{.Other = "space=\"16 18.7\""});
  r.Text("one").Par().PabRef(4).Text("two");
  // Set after the cases above have been rendered, so it applies to this last document only.
  rules = {{4, "list-style-type: decimal; margin-top: 0; margin-bottom: 0;"}};
  EXPECT_EQ("<ol style=\"padding-left: 0.25in; margin-left: 0.00in; list-style-type: decimal; margin-top: 0; "
            "margin-bottom: 0;\"><li style=\"list-style-type: decimal; margin-top: 16px; margin-bottom: 18.7px; \">"
            "one</li><li style=\"list-style-type: decimal; \">two</li></ol>",
            Render(r, "MoveStylesInline=Yes", "XHTML"));
}

// The line height the import kept where a definition's spacing cannot say it (lineheight="N" or
// "Npx" in the record right after the reference) is the block's line-height, beside the margins kept;
// a value that is no such number reaches the page not at all.
TEST_F(ParagraphTest, KeptLineHeightIsTheBlocksOwn) {
  struct Case {
    const char* other;
    const char* declarations;  // "" none
  };
  // The limits differ from those of the margins: up to two decimals pass, so 19.25px stays and
  // 1.234 goes. The unit is px or none, and a point needs a digit behind it. With both attributes
  // present the line height follows the margins.
  const Case cases[] = {
      {"lineheight=\"28px\"", " line-height: 28px;"},
      {"lineheight=\"1.2\"", " line-height: 1.2;"},
      {"lineheight=\"19.25px\"", " line-height: 19.25px;"},
      {"space=\"0 16\" lineheight=\"30px\"", " margin-top: 0px; margin-bottom: 16px; line-height: 30px;"},
      {"lineheight=\"12345px\"", ""},
      {"lineheight=\"1.234\"", ""},
      {"lineheight=\"1e3\"", ""},
      {"lineheight=\"-3px\"", ""},
      {"lineheight=\"2em\"", ""},
      {"lineheight=\"5px;color:red\"", ""},
      {"lineheight=\"1.\"", ""},
      {"lineheight=\"px\"", ""},
      {"lineheight=\"\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    const std::string declarations(c.declarations);
    const std::string block = declarations.empty() ? "<div>" : "<div style=\"" + declarations + "\">";
    EXPECT_EQ("<div>a</div>" + block + "T</div>", RenderKept(c.other));
  }
}

// The page's first block stands at the page's top, as a browser draws a page without a document type
// (mail's pages): the spacing its definition gives above it, or a p element's own margin, is taken
// back on it alone; a margin the import kept (space=) is the sender's and stays, and a fragment,
// which is no page, keeps its spacing. Rendered with the real style sheet and head.
class PageTopTest : public rendertest::RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // The real head is needed because the correction at the top of the page depends on a page
    // being written around the body.
    UseHeadSeam(false);
  }
  // What follows the body tag (all of a fragment).
  std::string Body(const Records& r, const char* options) {
    const std::string page = Render(r, options);
    const size_t body = page.find("<body");
    // A fragment has no body tag, so all of its output is the body.
    if (body == std::string::npos) return page;
    const size_t end = page.find('>', body);
    return end == std::string::npos ? page : page.substr(end + 1);
  }
};

TEST_F(PageTopTest, ThePagesFirstBlockHasNoSpaceAbove) {
  struct Case {
    const char* name;
    uint16_t before;       // the first paragraph's spacing above (0, 1 for 1.5, 2 for double)
    const char* other;     // the HTML-attributes record after its reference; "" none
    const char* options;
    const char* body;      // what follows the body tag, up to the second paragraph's text
  };
  // The correction is a second margin-top behind the first, and the later one wins in CSS: the
  // inline case reads 1em and then 0px. A p element is corrected even with no spacing in its
  // definition, because browsers give it a margin of their own. A kept margin of 30 takes the
  // place of the correction.
  const Case cases[] = {
      {"DoubleSpacing", 2, "", "", "<div style=\" margin-top: 0px;\" class=\"pabid1\">a</div><div class=\"pabid2\">b"},
      {"OneAndAHalf", 1, "", "", "<div style=\" margin-top: 0px;\" class=\"pabid1\">a</div><div class=\"pabid2\">b"},
      {"NoSpacing", 0, "", "", "<div class=\"pabid1\">a</div><div class=\"pabid2\">b"},
      {"KeptMargin", 2, "space=\"30 4\"", "",
       "<div style=\" margin-top: 30px; margin-bottom: 4px;\" class=\"pabid1\">a</div><div class=\"pabid2\">b"},
      {"Inline", 2, "", "MoveStylesInline=Yes", "<div style=\"margin-top: 1em; margin-top: 0px;\">a</div><div style=\"margin-top: 1em;\">b"},
      {"PTags", 0, "", "UsePTags=Yes", "<p style=\" margin-top: 0px;\" class=\"pabid1\">a</p><p class=\"pabid2\">b"},
      {"Fragment", 2, "", "Generation=Fragment", "<div style=\"margin-top: 1em;\">a</div><div style=\"margin-top: 1em;\">b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records r;
    Pab first;
    first.spacing[1] = c.before;
    AddPab(r, first);
    // The second paragraph has double spacing in all cases. Since no correction is expected on it,
    // a writer that corrected each block and not just the first would fail here.
    Pab second;
    second.id = 2;
    second.spacing[1] = 2;
    AddPab(r, second);
    r.PabRef(1);
    // No record is added for an empty string, so those cases test a reference without attributes
    // and not one with empty attributes.
    if (c.other[0] != '\0') r.HtmlAttributes(testsupport::HtmlAttributesSpec{.Other = c.other});
    r.Text("a").Par().PabRef(2).Text("b");
    const std::string body = Body(r, c.options);
    // Compares the beginning only, because the text is followed by the end of the page, which is
    // not the subject here.
    EXPECT_EQ(body.substr(0, std::string_view(c.body).size()), c.body) << body;
  }
}

// An empty paragraph is a line, with a border or the bars of the blocks around it as without: its
// division holds a line break, or a browser gives it no height and the line is lost beside the bar.
// The last paragraph, which nothing follows, draws no line either way.
TEST_F(ParagraphTest, AnEmptyBorderedParagraphIsALine) {
  // A bar of width 2 on the left with a distance of 8 to the text. It is expected as a border
  // width of 0 0 0 2 and a padding of 0 0 0 8.
  testsupport::BorderSpec bar;
  bar.Left = 2;
  bar.InnerLeft = 8;
  // The same bar as an outer block's: margin 0, width 2, style and colour. The rest value is the
  // distance of the text from the bar and becomes the paragraph's left margin of 8px.
  const testsupport::HtmlAttributesSpec bars{.Other = "bars=\"0 2 solid cccccc\" rest=\"8\""};
  struct Case {
    const char* name;
    bool border;
    bool outerBars;
    bool last;
    std::string html;
  };
  // Left open at the end on purpose: the cases either close the attribute there or add the margin
  // that the paragraph has inside outer bars.
  const std::string own = "<div style=\" border-style:solid;border-width: 0 0 0 2;padding: 0 0 0 8;";
  const std::string outer = "<blockquote style=\"margin: 0 0 0 0px; padding: 0; border-left: 2px solid #cccccc\">";
  const std::string ownInBars = own + "margin-left: 8px;\">";
  const std::string inBars = "<div style=\" margin-left: 8px;\">";
  const Case cases[] = {
      {"border", true, false, false, own + "\">a</div>" + own + "\"><br></div><div>b</div>"},
      {"bars", false, true, false, outer + inBars + "a</div>" + inBars + "<br></div></blockquote><div>b</div>"},
      {"border and bars", true, true, false,
       outer + ownInBars + "a</div>" + ownInBars + "<br></div></blockquote><div>b</div>"},
      {"last", true, false, true, own + "\">a</div>" + own + "\"></div>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records r;
    AddPab(r, Aligned(1, kJustifyLeft));
    AddPab(r, Aligned(2, kJustifyLeft));
    r.PabRef(2);
    if (c.outerBars) r.HtmlAttributes(bars);
    if (c.border) r.Border(bar);
    r.Text("a").Par().PabRef(2);
    // The second paragraph refers to the same definition but needs its own attributes and border
    // records, since both belong to one reference. Because the bars are equal, one blockquote is
    // expected around both paragraphs.
    if (c.outerBars) r.HtmlAttributes(bars);
    if (c.border) r.Border(bar);
    r.Text("");
    // The paragraph that follows is what makes the empty one a line. In the last case it is left
    // out, and the division is expected without a break.
    if (!c.last) r.Par().PabRef(1).Text("b");
    EXPECT_EQ(c.html, Render(r, "SuppressDivInfo=Yes"));
  }
}

TEST_F(ParagraphTest, AnEmptyDivisionThatIsTheWholeOutputIsTakenBack) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  // Two references with no paragraph record between them: the first opens a division and the
  // second finds it empty. Without its class that division is all there is in the output, and it
  // goes away.
  r.PabRef(1).PabRef(1).Text("x");
  EXPECT_EQ("<div>x</div>", Render(r, "SuppressDivInfo=Yes"));
  // A division that is not all of the output stays.
  EXPECT_EQ("<div class=\"pabid1\"></div><div class=\"pabid1\">x</div>", Render(r));
}

TEST_F(ParagraphTest, AnOpenSectionDivisionIsNotClosedByAParagraph) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  r.Text("x").PabRef(1).Text("in section");
  Prepare(r, "SectionsInCSS=Yes SuppressDivInfo=Yes");
  // Starts at the text behind the definition. The element pushed next is then already open when
  // the first text is written, as in a section that began earlier.
  ctx->CurrentRecord = Node(1);
  // The value 1 marks the entry as a section's division. It has the same end tag as a paragraph's,
  // so without the mark the reference would close the section. The last end tag in the expected
  // text belongs to it, while its start tag was not written here.
  ASSERT_EQ(0, PushCloseTagValue(ctx.get(), kMainTagStack, "</div>", 1));
  ASSERT_EQ(0, PrXMLStr(ctx.get(), 0, 0, 0));
  EXPECT_EQ("x<div>in section</div></div>", Output());
}

// ---------------------------------------------------------------------------------------------
// Lists

TEST_F(ParagraphTest, BulletListItemsThenAParagraph) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  AddPab(r, Bullet(2, 1440, 1800));
  r.PabRef(2).Text("a").Par().PabRef(2).Text("b").Par().PabRef(1).Text("c");
  const std::string list = "<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid2\">";
  // HTML leaves out the end tags of the items and XHTML writes them. With standard font tags the
  // list has no attributes, and the paragraph after it is set off by a break instead of a
  // division.
  EXPECT_EQ(list + "<li>a<li>b</ul><div class=\"pabid1\">c</div>", Render(r));
  EXPECT_EQ(list + "<li>a</li><li>b</li></ul><div class=\"pabid1\">c</div>", Render(r, nullptr, "XHTML"));
  EXPECT_EQ("<ul><li>a<li>b</ul><br>c", Render(r, "StandardFontTags=Yes"));
}

TEST_F(ParagraphTest, NestedBulletListsCloseOnlyTheInnerListOnReturn) {
  Records r;
  AddPab(r, Bullet(2, 1440, 1800));
  AddPab(r, Bullet(3, 2160, 2520));
  r.PabRef(2).Text("a").Par().PabRef(3).Text("b").Par().PabRef(3).Text("c").Par().PabRef(2).Text("d");
  // The inner list stands inside the open item, which is closed after it. Its indent counts from
  // the outer list: 2520 - 1800 = 720, or 0.50in, which is the sum of the rounded 0.12in padding
  // and 0.38in margin.
  EXPECT_EQ("<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid2\"><li>a"
            "<ul style=\"padding-left: 0.12in; margin-left: 0.38in; \" class=\"pabid3\"><li>b</li><li>c</li></ul>"
            "</li><li>d</li></ul>",
            Render(r, nullptr, "XHTML"));
  std::string why;
  EXPECT_TRUE(TagsBalanced(Output(), &why)) << why;
}

TEST_F(ParagraphTest, NumberedListsContinueAtTheSameMarginAndABulletEndsThem) {
  Records r;
  AddPab(r, Numbered(4, 1440, 1800));
  // The second definition numbers in lower-case roman numerals, as its rule says.
  Pab roman = Numbered(5, 1440, 1800);
  // Added to the flags already there, because the bit that makes the left offset count must stay.
  // Without it the two definitions would no longer share a margin as the test needs.
  roman.flags2 |= kLowerRomanNumbers;
  AddPab(r, roman);
  AddPab(r, Bullet(6, 1440, 1800));
  r.PabRef(4).Text("one").Par().PabRef(5).Text("two").Par().PabRef(6).Text("dot");
  // Bare declarations for inline mode. The rule of the definition that opens the list goes on the
  // list element, and each item repeats its own list style, so that the second item can count in
  // roman numerals within a decimal list.
  rules = {{4, "list-style-type: decimal; margin-top: 0; margin-bottom: 0;"},
           {5, "list-style-type: lower-roman; margin-top: 0; margin-bottom: 0;"},
           {6, "list-style-type: square; margin-top: 0; margin-bottom: 0;"}};
  EXPECT_EQ("<ol style=\"padding-left: 0.25in; margin-left: 0.00in; list-style-type: decimal; margin-top: 0; "
            "margin-bottom: 0;\"><li style=\"list-style-type: decimal; \">one</li>"
            "<li style=\"list-style-type: lower-roman; \">two</li></ol>"
            "<ul style=\"padding-left: 0.25in; margin-left: 0.00in; list-style-type: square; margin-top: 0; "
            "margin-bottom: 0;\"><li style=\"list-style-type: square; \">dot</li></ul>",
            Render(r, "MoveStylesInline=Yes", "XHTML"));
  EXPECT_EQ("<ol type=\"1\"><li type=\"1\">one<li type=\"i\">two</ol><ul><li>dot</ul>",
            Render(r, "StandardFontTags=Yes"));
}

TEST_F(ParagraphTest, NestedNumberedListsReturnToTheOuterList) {
  Records r;
  AddPab(r, Numbered(4, 1440, 1800));
  AddPab(r, Numbered(5, 2160, 2520));
  AddPab(r, Aligned(1, kJustifyLeft));
  r.PabRef(4).Text("1").Par().PabRef(5).Text("1.1").Par().PabRef(5).Text("1.2").Par().PabRef(4).Text("2").Par();
  r.PabRef(1).Text("end");
  EXPECT_EQ("<ol style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid4\"><li>1"
            "<ol style=\"padding-left: 0.12in; margin-left: 0.38in; \" class=\"pabid5\"><li>1.1</li><li>1.2</li></ol>"
            "</li><li>2</li></ol><div class=\"pabid1\">end</div>",
            Render(r, nullptr, "XHTML"));
  // The attributes are gone in this mode, so the nesting alone shows that the paragraph at 1800
  // returned to the outer list and did not start a new one.
  EXPECT_EQ("<ol><li>1<ol><li>1.1<li>1.2</ol><li>2</ol><br>end", Render(r, "StandardFontTags=Yes"));
}

// The markup with its attributes left out: the elements alone, as they nest.
std::string Skeleton(const std::string& markup) {
  // Keeps the text and the element names and drops the rest: an li with a style attribute followed
  // by a becomes a bare li followed by a. The slash of an end tag belongs to the name and is kept,
  // the one that closes a br behind a space is not.
  std::string out;
  for (size_t at = 0; at < markup.size();) {
    if (markup[at] != '<') {
      out += markup[at++];
      continue;
    }
    size_t end = at + 1;
    while (end < markup.size() && markup[end] != ' ' && markup[end] != '>') ++end;
    out += markup.substr(at, end - at) + ">";
    at = markup.find('>', end);
    // A tag without its closing bracket ends the loop, with the name written so far already in the
    // result.
    at = at == std::string::npos ? markup.size() : at + 1;
  }
  return out;
}

// Where lists end: a paragraph that is no item closes every level open before it, whatever their
// kinds; a numbered list beside another (its own definition, which says what the other's says) is a
// list of its own; the paragraphs of one list (one id, or definitions that differ) stay one list.
TEST_F(ParagraphTest, ListsEndWhereTheirParagraphsEnd) {
  // Same kind and margins as definition 4 but with space above. As the definitions differ, its
  // paragraph is an item of the same list, whereas definition 6, which says the same as 4, opens a
  // list of its own.
  Pab spaced = Numbered(7, 1440, 1800);
  spaced.spacing[1] = 2;
  struct Case {
    const char* name;
    std::vector<Pab> pabs;
    std::vector<std::pair<uint16_t, const char*>> paragraphs;  // id and text
    const char* html;      // class mode, attributes left out
    const char* xhtml;     // the same in XHTML
    const char* standard;  // StandardFontTags
  };
  // The references 4, 6, 6, 4 make three lists, holding one, two and one item: the return to
  // definition 4 does not reopen the first list, which was closed when 6 began. Inside an outer
  // item the same rule gives two inner lists side by side, and the outer list continues after
  // them.
  const Case cases[] = {
      {"numbered in numbered, then a paragraph",
       {Numbered(4, 1440, 1800), Numbered(5, 2160, 2520), Aligned(1, kJustifyLeft)},
       {{4, "a"}, {5, "b"}, {1, "text"}},
       "<ol><li>a<ol><li>b</ol></ol><div>text</div>",
       "<ol><li>a<ol><li>b</li></ol></li></ol><div>text</div>",
       "<ol><li>a<ol><li>b</ol></ol><br>text"},
      {"numbered in bullets, then a paragraph and bullets",
       {Bullet(2, 1440, 1800), Numbered(5, 2160, 2520), Aligned(1, kJustifyLeft)},
       {{2, "a"}, {5, "b"}, {1, "text"}, {2, "c"}},
       "<ul><li>a<ol><li>b</ol></ul><div>text</div><ul><li>c</ul>",
       "<ul><li>a<ol><li>b</li></ol></li></ul><div>text</div><ul><li>c</li></ul>",
       "<ul><li>a<ol><li>b</ol></ul><br>text<ul><li>c</ul>"},
      {"bullets in numbered, then a paragraph",
       {Numbered(4, 1440, 1800), Bullet(3, 2160, 2520), Aligned(1, kJustifyLeft)},
       {{4, "a"}, {3, "b"}, {1, "text"}},
       "<ol><li>a<ul><li>b</ul></ol><div>text</div>",
       "<ol><li>a<ul><li>b</li></ul></li></ol><div>text</div>",
       "<ol><li>a<ul><li>b</ul></ol><br>text"},
      {"three levels, then a paragraph",
       {Bullet(2, 1440, 1800), Numbered(5, 2160, 2520), Bullet(3, 2880, 3240), Aligned(1, kJustifyLeft)},
       {{2, "a"}, {5, "b"}, {3, "c"}, {1, "text"}},
       "<ul><li>a<ol><li>b<ul><li>c</ul></ol></ul><div>text</div>",
       "<ul><li>a<ol><li>b<ul><li>c</li></ul></li></ol></li></ul><div>text</div>",
       "<ul><li>a<ol><li>b<ul><li>c</ul></ol></ul><br>text"},
      {"two numbered lists side by side",
       {Numbered(4, 1440, 1800), Numbered(6, 1440, 1800)},
       {{4, "a"}, {4, "b"}, {6, "c"}},
       "<ol><li>a<li>b</ol><ol><li>c</ol>",
       "<ol><li>a</li><li>b</li></ol><ol><li>c</li></ol>",
       "<ol><li>a<li>b</ol><ol><li>c</ol>"},
      {"three numbered lists, the third on the first one's definition",
       {Numbered(4, 1440, 1800), Numbered(6, 1440, 1800)},
       {{4, "a"}, {6, "b"}, {6, "c"}, {4, "d"}},
       "<ol><li>a</ol><ol><li>b<li>c</ol><ol><li>d</ol>",
       "<ol><li>a</li></ol><ol><li>b</li><li>c</li></ol><ol><li>d</li></ol>",
       "<ol><li>a</ol><ol><li>b<li>c</ol><ol><li>d</ol>"},
      {"a numbered list after one that holds a nested list",
       {Numbered(4, 1440, 1800), Numbered(5, 2160, 2520), Numbered(6, 1440, 1800)},
       {{4, "a"}, {5, "b"}, {6, "c"}},
       "<ol><li>a<ol><li>b</ol></ol><ol><li>c</ol>",
       "<ol><li>a<ol><li>b</li></ol></li></ol><ol><li>c</li></ol>",
       "<ol><li>a<ol><li>b</ol></ol><ol><li>c</ol>"},
      {"nested numbered lists side by side",
       {Numbered(4, 1440, 1800), Numbered(5, 2160, 2520), Numbered(6, 2160, 2520)},
       {{4, "a"}, {5, "b"}, {6, "c"}, {4, "d"}},
       "<ol><li>a<ol><li>b</ol><ol><li>c</ol><li>d</ol>",
       "<ol><li>a<ol><li>b</li></ol><ol><li>c</li></ol></li><li>d</li></ol>",
       "<ol><li>a<ol><li>b</ol><ol><li>c</ol><li>d</ol>"},
      {"one list of one definition",
       {Numbered(4, 1440, 1800), Aligned(1, kJustifyLeft)},
       {{4, "a"}, {4, "b"}, {4, "c"}, {1, "end"}},
       "<ol><li>a<li>b<li>c</ol><div>end</div>",
       "<ol><li>a</li><li>b</li><li>c</li></ol><div>end</div>",
       "<ol><li>a<li>b<li>c</ol><br>end"},
      {"one list whose item changes its spacing",
       {Numbered(4, 1440, 1800), spaced},
       {{4, "a"}, {7, "b"}, {4, "c"}},
       "<ol><li>a<li>b<li>c</ol>",
       "<ol><li>a</li><li>b</li><li>c</li></ol>",
       "<ol><li>a<li>b<li>c</ol>"},
  };
  for (const Case& c : cases) {
    Records r;
    for (const Pab& p : c.pabs) AddPab(r, p);
    for (size_t i = 0; i < c.paragraphs.size(); ++i) {
      // The paragraph record separates paragraphs, so none is written before the first. One there
      // would be a paragraph of its own.
      if (i != 0) r.Par();
      r.PabRef(c.paragraphs[i].first).Text(c.paragraphs[i].second);
    }
    EXPECT_EQ(c.html, Skeleton(Render(r))) << c.name;
    EXPECT_EQ(c.xhtml, Skeleton(Render(r, nullptr, "XHTML"))) << c.name;
    std::string why;
    // Output still holds the XHTML text of the render just above. The check has to stand before
    // the render with standard font tags, which replaces it by HTML without end tags.
    EXPECT_TRUE(TagsBalanced(Output(), &why)) << c.name << ": " << why;
    EXPECT_EQ(c.standard, Render(r, "StandardFontTags=Yes")) << c.name;
  }
}

// Definitions merged for the style sheet ("ConsolidatePABIDS=": the second list's id written as the
// first's) still make two lists: the references tell them apart.
TEST_F(ParagraphTest, MergedDefinitionsKeepTwoListsApart) {
  Records r;
  AddPab(r, Numbered(4, 1440, 1800));
  AddPab(r, Numbered(6, 1440, 1800));
  r.PabRef(4).Text("a").Par().PabRef(4).Text("b").Par().PabRef(6).Text("c").Par().PabRef(6).Text("d");
  for (const char* mode : {"HTML", "XHTML"}) {
    // Prepared and rendered in two steps, so that the merge can be entered in the context in
    // between.
    XMLGen_Info* g = Prepare(r, nullptr, mode);
    // Id 6 is written as 4 in the style sheet. The writer must compare the ids of the references
    // and not these mapped ones, or c and d would become items of the first list.
    g->ConsolidatedPABIDFrom[0] = 6;
    g->ConsolidatedPABIDTo[0] = 4;
    g->ConsolidatedPABIDCount = 1;
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0));
    EXPECT_EQ(std::strcmp(mode, "HTML") == 0 ? "<ol><li>a<li>b</ol><ol><li>c<li>d</ol>"
                                              : "<ol><li>a</li><li>b</li></ol><ol><li>c</li><li>d</li></ol>",
              Skeleton(Output()))
        << mode;
  }
}

// In a table cell a paragraph that is no item ends the lists of its cell only: a list the table
// stands in goes on after the table. The cell's own list stands in the cell, in no item of a list
// outside it.
TEST_F(ParagraphTest, AParagraphInACellEndsOnlyTheListsOfItsCell) {
  // The real table writer is needed, because the open cell is what marks the limit up to which a
  // paragraph may close lists.
  XMLWriterSet writers = DefaultXMLWriters();
  writers.StyleSheetAndHead = TestHead;
  SetXMLWriters(&writers);
  Records r;
  AddPab(r, Numbered(4, 1440, 1800));
  AddPab(r, Bullet(5, 2160, 2520));
  AddPab(r, Numbered(6, 2880, 3240));
  AddPab(r, Aligned(1, kJustifyLeft));
  // The outer list has one item open when the table begins. In the first cell a bullet list and a
  // numbered one are then open on top of it, and the plain paragraph has to close those two and no
  // more.
  r.PabRef(4).Text("a").Par();
  r.TableBegin().Cell(0, 0).PabRef(5).Text("b").Par().PabRef(6).Text("c").Par().PabRef(1).Text("text");
  r.Cell(0, 1).PabRef(1).Text("x").TableEnd();
  // After the table the same definition has to go on as the second item of the outer list, with no
  // new list element.
  r.Par().PabRef(4).Text("d");
  EXPECT_EQ("<ol><li>a<table><tr><td><ul><li>b<ol><li>c</li></ol></li></ul><div>text</div></td><td><div>x</div></td>"
            "</tr></table></li><li>d</li></ol>",
            Skeleton(Render(r, nullptr, "XHTML")));
  std::string why;
  EXPECT_TRUE(TagsBalanced(Output(), &why)) << why;
  EXPECT_EQ("<ol><li>a<table><tr><td><ul><li>b<ol><li>c</ol></ul><div>text</div></td><td><div>x</div></td></tr></table>"
            "<li>d</ol>",
            Skeleton(Render(r)));
}

// The editor may define an id again further on: the references after the new definition use it.
// The look-ups go through an index; these are the walks back over the list that it stands for.
bool WalkBackForDefinition(const CDRecordNode* node, uint16_t id, _CDPABDEFEXT* def) {
  // Begins with the record before the given one and takes the nearest match, so a later definition
  // hides an earlier one with the same id. Definitions that cannot be read are passed over, and
  // def is written only when the answer is true.
  for (const CDRecordNode* n = node->Prev; n != nullptr; n = n->Prev) {
    _CDPABDEFEXT candidate;
    if (n->Signature == 0xFF82 && n->Data != nullptr && ReadPABDefinition(n->Data, n->Length, &candidate) == 0 &&
        candidate.PABID == id) {
      *def = candidate;
      return true;
    }
  }
  return false;
}

// Goes back over the references, not the definitions, to find the list that the given indent is
// nested in. A reference with no definition or to a paragraph that is no item ends the search,
// because the run of list paragraphs ends there.
bool WalkBackForSmallerIndent(const CDRecordNode* reference, uint16_t indent, uint32_t* difference) {
  for (const CDRecordNode* n = reference->Prev; n != nullptr; n = n->Prev) {
    if (n->Signature != 0x0083) continue;
    _CDPABDEFEXT other;
    // Each reference is judged by the definition in force at its own place. The length check comes
    // first, as the id is in bytes 2 and 3.
    if (n->Length < 4 || !WalkBackForDefinition(n, plat::GetU16(n->Data + 2), &other) ||
        (other.Flags & kPABListBits) == 0)
      return false;
    // Items of the same or a greater indent are passed over. For an indent of 2520 with an item at
    // 1800 before it the difference is 720.
    if (ListIndentOf(other) < indent) {
      *difference = static_cast<uint32_t>(indent - ListIndentOf(other));
      return true;
    }
  }
  return false;
}

TEST_F(ParagraphTest, IndexedLookUpsAnswerAsTheWalkBackWhereIdsAreRedefined) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  AddPab(r, Bullet(2, 1440, 1800));
  r.PabRef(1).Text("a").Par().PabRef(2).Text("b").Par().PabRef(2).Text("c").Par();
  AddPab(r, Bullet(3, 2160, 2520));
  r.PabRef(3).Text("d").Par().PabRef(2).Text("e").Par();
  // Half way: id 2 becomes a deeper list, id 1 a list, and an unreadable definition of id 3 is passed over.
  AddPab(r, Bullet(2, 2880, 3240));
  AddPab(r, Numbered(1, 1440, 1800));
  // Two bytes are too few for a definition. References to id 3 further on must still find the
  // earlier, readable one.
  r.Word(0xFF82, {3, 0});
  r.PabRef(2).Text("f").Par().PabRef(1).Text("g").Par().PabRef(3).Text("h").Par().PabRef(2).Text("i").Par();
  // Id 9 has no definition at all, so the look-up fails for it and the search for a smaller indent
  // has to stop there.
  r.PabRef(9).Text("j").Par().PabRef(1).Text("k").Par().PabRef(2).Text("l");
  XMLGen_Info* g = Prepare(r);
  int references = 0;
  for (const CDRecordNode* n = list_->FirstNode; n != nullptr; n = n->Next) {
    if (n->Signature != 0x0083) continue;
    ++references;
    // Asks at each reference for all ids from 0 to 9 and not just for its own, so ids without a
    // definition and ids defined only further on are covered too.
    for (uint16_t id = 0; id <= 9; ++id) {
      _CDPABDEFEXT walked;
      _CDPABDEFEXT indexed;
      const bool found = WalkBackForDefinition(n, id, &walked);
      ASSERT_EQ(found, DefinitionBeforeNode(g, n, id, &indexed)) << "reference " << references << ", id " << id;
      // Compared only after a hit, since neither structure has been filled otherwise.
      if (found) {
        EXPECT_EQ(walked, indexed) << "reference " << references << ", id " << id;
      }
    }
    // The indents in use, values between and above them, and 0, below which there can be none.
    // Both differences start at 0, so after a miss they must still be equal.
    for (const uint16_t indent : {0, 1800, 2000, 2520, 3240, 4000}) {
      uint32_t walked = 0;
      uint32_t indexed = 0;
      const bool found = WalkBackForSmallerIndent(n, indent, &walked);
      ASSERT_EQ(found, SmallerListIndentBefore(g, n, indent, &indexed)) << "reference " << references;
      EXPECT_EQ(walked, indexed) << "reference " << references << ", indent " << indent;
    }
  }
  // Makes sure that the loop has really seen the whole document. With no references found the
  // comparisons above would pass without testing anything.
  EXPECT_EQ(12, references);
}

TEST_F(ParagraphTest, AListRedefinedHalfWayTakesTheNewIndentFromThere) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  AddPab(r, Bullet(2, 1440, 1800));
  r.PabRef(2).Text("a").Par().PabRef(2).Text("b").Par().PabRef(1).Text("c").Par();
  // The same id with its offset moved from 1800 to 2520. The first list is 0.25in in, the second
  // (2520 - 1440) / 1440 = 0.75in, written as 0.25in padding and 0.50in margin, under the same
  // class name.
  AddPab(r, Bullet(2, 1440, 2520));
  r.PabRef(2).Text("d").Par().PabRef(2).Text("e").Par().PabRef(1).Text("f");
  EXPECT_EQ("<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid2\"><li>a</li><li>b</li></ul>"
            "<div class=\"pabid1\">c</div>"
            "<ul style=\"padding-left: 0.25in; margin-left: 0.50in; \" class=\"pabid2\"><li>d</li><li>e</li></ul>"
            "<div class=\"pabid1\">f</div>",
            Render(r, nullptr, "XHTML"));
}

TEST_F(ParagraphTest, ListTypesOfTheClassRule) {
  struct Case {
    const char* declaration;
    const char* attribute;
  };
  // The last case has a rule without a list style and expects no type attribute, neither on the
  // list nor on its item.
  const Case cases[] = {{"list-style-type: decimal;", " type=\"1\""},     {"list-style-type: upper-alpha;", " type=\"A\""},
                        {"list-style-type: lower-alpha;", " type=\"a\""}, {"list-style-type: upper-roman;", " type=\"I\""},
                        {"list-style-type: lower-roman;", " type=\"i\""}, {"margin-top: 0;", ""}};
  Records r;
  AddPab(r, Numbered(4, 1440, 1800));
  r.PabRef(4).Text("n");
  for (const Case& c : cases) {
    // A whole rule with its selector this time, unlike the bare declarations of the inline tests.
    // The list style has to be found inside the braces.
    rules = {{4, std::string("ol.pabid4 {") + c.declaration + "} "}};
    EXPECT_EQ(std::string("<ol") + c.attribute + "><li" + c.attribute + ">n</ol>", Render(r, "StandardFontTags=Yes"))
        << c.declaration;
  }
}

TEST_F(ParagraphTest, AListItemCarriesSpacingAndTheFontOfItsText) {
  Pab spaced = Bullet(2, 1440, 1800);
  // The three spacings in their order are line, above and below: 2 gives a line height of 2em, 1
  // gives 0.5em above and 2 gives 1em below.
  spaced.spacing[0] = 2;
  spaced.spacing[1] = 1;
  spaced.spacing[2] = 2;
  Records r;
  AddPab(r, spaced);
  // The item's only run, so size, colour and face go on the item as well as on the span. The
  // underline is expected on the span alone.
  r.PabRef(2).Text("big", FontId{kArial, kUnderline, kRed, 12});
  EXPECT_EQ("<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid2\">"
            "<li style=\"line-height: 2em; margin-top: 0.5em; margin-bottom: 1em; font-size: 12pt; color: #ff0000; "
            "font-family: 'Arial'; \">"
            "<span style=\"font-size: 12pt; color: #ff0000; text-decoration: underline; font-family: 'Arial'; \">big"
            "</span></li></ul>",
            Render(r, nullptr, "XHTML"));
}

// The HTML-attributes record right after an item's reference, other attributes value="N", is the
// number its sender gave: the item's value attribute, its digits only. A bullet item shows no number,
// and what is not a value of at most nine digits gives none.
TEST_F(ParagraphTest, AGivenNumberIsTheItemsValue) {
  auto given = [](std::string_view other) {
    // The record builder adds the four bytes of signature and length itself, so the fixed part is
    // shortened by 4 and offsets into it are moved by the same amount.
    std::vector<uint8_t> payload(kHTMLAttributesFixedSize - 4, 0);
    // Written as one byte, which is enough for the short texts used here. The byte that pads the
    // record to an even size is not counted in it.
    payload[kHTMLAttributesOtherLengthAt - 4] = static_cast<uint8_t>(other.size());
    payload.insert(payload.end(), other.begin(), other.end());
    if (payload.size() % 2 != 0) payload.push_back(0);
    return payload;
  };
  Records r;
  AddPab(r, Numbered(4, 1440, 1800));
  AddPab(r, Bullet(6, 2160, 2520));
  r.PabRef(4).Word(kSigHTMLAttributes, given("value=\"5\"")).Text("five").Par().PabRef(4).Text("six").Par();
  // The digits end at the quotation mark, so the item gets 12 and the markup behind it does not
  // reach the page.
  r.PabRef(4).Word(kSigHTMLAttributes, given("value=\"12\"><b>")).Text("twelve").Par();
  r.PabRef(4).Word(kSigHTMLAttributes, given("title=\"7\"")).Text("t").Par();
  r.PabRef(4).Word(kSigHTMLAttributes, given("value=\"1234567890\"")).Text("long").Par();
  // A bullet one level deeper: its value is dropped, although the same kind of record gives a
  // number to the items of the numbered list around it.
  r.PabRef(6).Word(kSigHTMLAttributes, given("value=\"3\"")).Text("dot");
  const std::string list = "<ol style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid4\">";
  const std::string inner = "<ul style=\"padding-left: 0.12in; margin-left: 0.38in; \" class=\"pabid6\">";
  EXPECT_EQ(list + "<li value=\"5\">five<li>six<li value=\"12\">twelve<li>t<li>long" + inner + "<li>dot</ul></ol>",
            Render(r));
  EXPECT_EQ(list + "<li value=\"5\">five</li><li>six</li><li value=\"12\">twelve</li><li>t</li><li>long" + inner +
                "<li>dot</li></ul></li></ol>",
            Render(r, nullptr, "XHTML"));
  EXPECT_EQ("<ol><li value=\"5\">five<li>six<li value=\"12\">twelve<li>t<li>long<ul><li>dot</ul></ol>",
            Render(r, "StandardFontTags=Yes"));
}

TEST_F(ParagraphTest, AnEmptyListParagraphWritesAnEmptyItem) {
  Records r;
  AddPab(r, Bullet(2, 1440, 1800));
  r.PabRef(2).Par().PabRef(2).Text("b");
  const std::string list = "<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid2\">";
  // The empty item is written with its end tag in HTML too, where an item holding text has none.
  EXPECT_EQ(list + "<li><li></li><li>b</ul>", Render(r));
  EXPECT_EQ(list + "<li></li><li></li><li>b</li></ul>", Render(r, nullptr, "XHTML"));
}

TEST_F(ParagraphTest, AListParagraphBeforeATableWritesNoItem) {
  Records r;
  AddPab(r, Bullet(2, 1440, 1800));
  // The table follows the reference directly. The list is opened for it, but the first item
  // appears only with the text after the table.
  r.PabRef(2).TableBegin().Cell(0, 0).Text("cell").TableEnd().Par().PabRef(2).Text("after");
  EXPECT_EQ("<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid2\"><table></table>"
            "<li>after</li></ul>",
            Render(r, nullptr, "XHTML"));
}

// Global because the callback is a plain function with no place for a test's own data. It has to
// be emptied before each render.
std::string gPieces;
RTStatus CollectPiece(TavloRTChunk* /*chunk*/, const char* text, uint16_t length) {
  gPieces.append(text, length);
  return 0;
}

// Whether an item of a level is open is the writer's own note, never read back from the page: where
// a piece of the page has just gone out (right after a table that stands in a list before any item
// of it), a deeper list still goes into an item of its own, in every piece size.
TEST_F(ParagraphTest, ADeeperListAfterATableBeforeAnyItemTakesAnItemInEveryPieceSize) {
  Records r;
  AddPab(r, Bullet(2, 1440, 1800));
  // The left offset is the same as in definition 2, and the first line is what differs: 2880
  // against 1440. The page is expected to show it as a list of its own below the first.
  AddPab(r, Bullet(3, 2880, 1800));
  r.PabRef(2).TableBegin().Cell(0, 0).Text("cell").TableEnd().Par().PabRef(3).Text("b");
  const std::string whole = Render(r);
  // Checks the subject itself before the loop. If the item that wraps the deeper list were missing
  // here, equal output in all piece sizes would prove nothing.
  EXPECT_NE(std::string::npos, whole.find("<table></table><li style=\"list-style-type: none\"><ul")) << whole;
  SetActOnTextRaiser(CollectPiece);
  // From just above the margin the writer keeps free up to a size that holds the whole page, so
  // that a piece boundary falls at each possible place, including right behind the table.
  for (uint32_t piece = kFlushMargin + 1; piece <= whole.size() + kFlushMargin; ++piece) {
    XMLGen_Info* g = Prepare(r, "OutputToEvent=Yes OutputAllToEvent=Yes");
    // Set after Prepare, which creates the context anew for each size.
    g->EventChunkSize = piece;
    gPieces.clear();
    EXPECT_EQ(0, PrXMLStr(g, 0, 0, 0));
    // What has not been sent as a piece is still in the buffer, so the page is the pieces followed
    // by the rest.
    EXPECT_EQ(whole, gPieces + Output()) << "written in pieces of " << piece;
  }
  // The callback is global. Left in place, it would collect text from later tests.
  SetActOnTextRaiser(nullptr);
}

// A list paragraph that holds a table goes on in the item open before it, in XHTML as in HTML: the
// table stands inside that item, not between two items.
TEST_F(ParagraphTest, ATableOfAnItemStaysInTheItem) {
  Records r;
  AddPab(r, Bullet(2, 1440, 1800));
  // The second paragraph holds nothing but the table. It gets no item of its own, and the table
  // joins the item of a.
  r.PabRef(2).Text("a").Par().PabRef(2).TableBegin().Cell(0, 0).Text("cell").TableEnd().Par().PabRef(2).Text("b");
  const std::string list = "<ul style=\"padding-left: 0.25in; margin-left: 0.00in; \" class=\"pabid2\">";
  EXPECT_EQ(list + "<li>a<table></table></li><li>b</li></ul>", Render(r, nullptr, "XHTML"));
  EXPECT_EQ(list + "<li>a<table></table><li>b</ul>", Render(r));
}

TEST_F(ParagraphTest, ListsNestNoDeeperThanTheirLimit) {
  Records r;
  // Three levels more than can be open at once. Each definition is 360 further in than the one
  // before, so each paragraph asks for a deeper list.
  const uint16_t levels = kMaxListLevels + 3;
  for (uint16_t i = 1; i <= levels; ++i) AddPab(r, Bullet(i, static_cast<uint16_t>(360 * i), static_cast<uint16_t>(360 * i)));
  for (uint16_t i = 1; i <= levels; ++i) r.PabRef(i).Text("x").Par();
  Render(r, "StandardFontTags=Yes", "XHTML");
  EXPECT_EQ(0, renderStatus);
  EXPECT_EQ(kMaxListLevels, ctx->ListDepth);
  std::string html = Output();
  // With standard font tags the list elements have no attributes, so searching for the bare start
  // tag counts them all. The depth in the context and the number written must both stop at the
  // limit.
  size_t opened = 0;
  for (size_t at = html.find("<ul>"); at != std::string::npos; at = html.find("<ul>", at + 1)) ++opened;
  EXPECT_EQ(kMaxListLevels, opened);
  std::string why;
  // The paragraphs beyond the limit must still be closed properly, although no list was opened for
  // them.
  EXPECT_TRUE(TagsBalanced(html, &why)) << why;
}

// ---------------------------------------------------------------------------------------------
// Hide-when

struct HideCase {
  const char* name;
  const char* options;
  // The first flag word of the second paragraph's definition. The bit that hides from the web goes
  // in the next member instead.
  uint16_t flags;
  uint16_t flags2;
  const char* formula;  // null: no hide-when record
  bool hidden;
};

std::ostream& operator<<(std::ostream& os, const HideCase& c) { return os << c.name; }

class HideCases : public ParagraphTest, public ::testing::WithParamInterface<HideCase> {};

TEST_P(HideCases, HidesWhatItsFlagsAndFormulaSay) {
  const HideCase& c = GetParam();
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  Pab hidden = Hidden(2, c.flags);
  hidden.flags2 = c.flags2;
  AddPab(r, hidden);
  // Placed after the definition and before the references, so that the formula is known when the
  // paragraph is reached.
  if (c.formula != nullptr) AddHideWhen(r, 2, c.formula);
  // The colour record behind the text belongs to the paragraph as well. It shows as rgb(1,2,3)
  // when the paragraph is shown and must vanish with it, without colouring the paragraph that
  // follows.
  r.PabRef(1).Text("shown").Par().PabRef(2).Text("maybe").Record(0xD2, {0, 0, 1, 2, 3, 0}).Par();
  r.PabRef(1).Text("after");
  const std::string shown = "<div class=\"pabid1\">shown</div>";
  const std::string after = "<div class=\"pabid1\">after</div>";
  const std::string expected =
      c.hidden ? shown + after : shown + "<div class=\"pabid2\"><span style=\"color: rgb(1,2,3); \">maybe</span></div>" + after;
  EXPECT_EQ(expected, Render(r, c.options));
}

// The flags count only with the option on. The reading flag works outside preview and the printing
// flag inside it, and the Notes flag has no effect in web mode. A formula hides when its result is
// a number other than 0, so 2 > 1 hides and text does not, and it needs both the flag in the
// definition and a record.
INSTANTIATE_TEST_SUITE_P(
    Flags, HideCases,
    ::testing::Values(
        HideCase{"HiddenWhenReading", "RespectHiddenFormulas=Yes", kPABHideRead, 0, nullptr, true},
        HideCase{"ReadingFlagIgnoredWithoutTheOption", nullptr, kPABHideRead, 0, nullptr, false},
        HideCase{"PrintingFlagInPreview", "RespectHiddenFormulas=Yes PreviewMode=Yes", kPABHidePrint, 0, nullptr, true},
        HideCase{"PrintingFlagOutsidePreview", "RespectHiddenFormulas=Yes", kPABHidePrint, 0, nullptr, false},
        HideCase{"ReadingFlagInPreview", "RespectHiddenFormulas=Yes PreviewMode=Yes", kPABHideRead, 0, nullptr, false},
        HideCase{"HiddenFromNotes", "RespectHiddenFormulas=Yes", kPABHideNotes, 0, nullptr, true},
        HideCase{"NotesFlagInWebMode", "RespectHiddenFormulas=Yes WebMode=Yes", kPABHideNotes, 0, nullptr, false},
        HideCase{"HiddenFromWeb", "RespectHiddenFormulas=Yes WebMode=Yes", 0, kPAB2HideWeb, nullptr, true},
        HideCase{"FormulaOne", "RespectHiddenFormulas=Yes", kPABHideIf, 0, "1", true},
        HideCase{"FormulaComparison", "RespectHiddenFormulas=Yes", kPABHideIf, 0, "2 > 1", true},
        HideCase{"FormulaZero", "RespectHiddenFormulas=Yes", kPABHideIf, 0, "0", false},
        HideCase{"FormulaText", "RespectHiddenFormulas=Yes", kPABHideIf, 0, "\"yes\"", false},
        HideCase{"FormulaFlagWithoutRecord", "RespectHiddenFormulas=Yes", kPABHideIf, 0, nullptr, false},
        HideCase{"EmptyFormula", "RespectHiddenFormulas=Yes", kPABHideIf, 0, "", false},
        HideCase{"FormulaWithoutItsFlag", "RespectHiddenFormulas=Yes", 0, 0, "1", false}),
    [](const ::testing::TestParamInfo<HideCase>& info) { return std::string(info.param.name); });

TEST_F(ParagraphTest, AHiddenParagraphKeepsItsTable) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  AddPab(r, Hidden(2, kPABHideRead));
  // The hidden paragraph's text goes but the table stays. As no division is opened for the hidden
  // paragraph, the table is written into the one before it.
  r.PabRef(1).Text("a").Par().PabRef(2).Text("gone").TableBegin().Cell(0, 0).Text("c").TableEnd();
  EXPECT_EQ("<div class=\"pabid1\">a<table></table></div>", Render(r, "RespectHiddenFormulas=Yes"));
}

TEST_F(ParagraphTest, TableHiddenWhenAllItsParagraphsAre) {
  struct Case {
    const char* name;
    bool secondHidden;
    bool withParagraphs;
    int hidden;
  };
  // A table with no paragraph references at all counts as hidden, since none of them is shown.
  const Case cases[] = {{"AllHidden", true, true, 1}, {"OneShown", false, true, 0}, {"NoParagraphs", false, false, 1}};
  for (const Case& c : cases) {
    Records r;
    AddPab(r, Hidden(1, kPABHideRead));
    AddPab(r, c.secondHidden ? Hidden(2, kPABHideRead) : Aligned(2, kJustifyLeft));
    r.TableBegin().Cell(0, 0);
    if (c.withParagraphs) r.PabRef(1);
    r.Text("a").Cell(0, 1);
    if (c.withParagraphs) r.PabRef(2);
    r.Text("b").TableEnd().Text("after");
    Prepare(r, "RespectHiddenFormulas=Yes");
    // Two definitions stand in front, so the table's first record is node 2.
    CDRecordNode* table = Node(2);
    CDRecordNode* at = table;
    EXPECT_EQ(c.hidden, IsTableRowHidden(ctx.get(), &at)) << c.name;
    if (c.hidden) {
      // When the table is hidden, the position is moved behind it, here to the text run after,
      // which is the last record of the list. When it is shown, the position must not change,
      // because the caller still has to write the table.
      ASSERT_NE(nullptr, at) << c.name;
      EXPECT_EQ(0xFF85, at->Signature) << c.name;
      EXPECT_EQ(list_->LastNode, at) << c.name;
    } else {
      EXPECT_EQ(table, at) << c.name;
    }
  }
  // Without the option no table counts as hidden.
  Records r;
  AddPab(r, Hidden(1, kPABHideRead));
  r.TableBegin().Cell(0, 0).PabRef(1).Text("a").TableEnd();
  Prepare(r);
  // With one definition in front the table starts at node 1.
  CDRecordNode* at = Node(1);
  EXPECT_EQ(0, IsTableRowHidden(ctx.get(), &at));
}

// ---------------------------------------------------------------------------------------------
// The break before a table

TEST_F(ParagraphTest, TableBreakWithStandardFontTags) {
  struct Case {
    const char* name;
    uint16_t justify;
    const char* mode;
    uint32_t firstInCell;
    const char* html;
    const char* pushed;  // null: nothing
  };
  // Being first in a cell removes the plain break, but not the division of an aligned paragraph,
  // because the alignment has to reach the table. No alignment is treated like left.
  const Case cases[] = {
      {"LeftHTML", kJustifyLeft, "HTML", 0, "<br>", nullptr},
      {"LeftXHTML", kJustifyLeft, "XHTML", 0, "<br />", nullptr},
      {"LeftFirstInCell", kJustifyLeft, "HTML", 1, "", nullptr},
      {"Right", kJustifyRight, "HTML", 0, "<div align='right'>", "</div>"},
      {"Centre", kJustifyCenter, "XHTML", 0, "<div align='center'>", "</div>"},
      {"JustifyFirstInCell", kJustifyFull, "XHTML", 1, "<div align='justify'>", "</div>"},
      {"NoAlignment", kJustifyNone, "XHTML", 0, "<br />", nullptr},
  };
  for (const Case& c : cases) {
    Records r;
    AddPab(r, Aligned(1, c.justify));
    r.PabRef(1).TableBegin().Cell(0, 0).TableEnd();
    Prepare(r, "StandardFontTags=Yes", c.mode);
    // The writer is called directly, without a reference having been rendered, so the id of the
    // current paragraph has to be set by hand.
    ctx->CurrentPABIndex = 1;
    ASSERT_EQ(0, WriteTableBeginBreak(ctx.get(), c.firstInCell)) << c.name;
    EXPECT_EQ(c.html, Output()) << c.name;
    if (c.pushed == nullptr) {
      // A break leaves nothing to close, while a division has to be on the stack so that it is
      // closed after the table.
      EXPECT_EQ(nullptr, ctx->OpenTags) << c.name;
    } else {
      ASSERT_NE(nullptr, ctx->OpenTags) << c.name;
      EXPECT_STREQ(c.pushed, ctx->OpenTags->closingTag) << c.name;
    }
  }
  // An open paragraph is closed first; without StandardFontTags nothing is written.
  Records r;
  AddPab(r, Aligned(1, kJustifyRight));
  r.PabRef(1).TableBegin().TableEnd();
  Prepare(r, "StandardFontTags=Yes");
  ctx->CurrentPABIndex = 1;
  // An open p element has to be closed before the division begins, and its end tag is expected
  // first in the output.
  ASSERT_EQ(0, PushCloseTag(ctx.get(), kMainTagStack, "</p>"));
  ASSERT_EQ(0, WriteTableBeginBreak(ctx.get(), 0));
  EXPECT_EQ("</p><div align='right'>", Output());
  Prepare(r);
  ctx->CurrentPABIndex = 1;
  ASSERT_EQ(0, WriteTableBeginBreak(ctx.get(), 0));
  EXPECT_EQ("", Output());
}

TEST_F(ParagraphTest, TableBreakAddsOneLineBreakAtMost) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  r.PabRef(1).Text("x");
  Prepare(r, "StandardFontTags=Yes", "XHTML");
  ctx->CurrentPABIndex = 1;
  ASSERT_EQ(0, WriteTableBeginBreak(ctx.get(), 0));
  // The second call finds the break of the first at the end of the output and adds none, so two
  // requests in a row do not leave a blank line.
  ASSERT_EQ(0, WriteTableBeginBreak(ctx.get(), 0));
  EXPECT_EQ("<br />", Output());
  ASSERT_EQ(0, WriteTableBeginBreak(ctx.get(), 1));
  EXPECT_EQ("<br />", Output());
  // The mark that the cell is still empty has to be cleared by the call.
  ctx->CellEmpty[0] = 1;
  ASSERT_EQ(0, WriteTableBeginBreak(ctx.get(), 0));
  EXPECT_EQ(0u, ctx->CellEmpty[0]);
}

// ---------------------------------------------------------------------------------------------
// Whole documents stay well-formed in XHTML

TEST_F(ParagraphTest, XHTMLDocumentsAreWellFormed) {
  Records r;
  AddPab(r, Aligned(1, kJustifyLeft));
  AddPab(r, Aligned(2, kJustifyCenter));
  AddPab(r, Bullet(3, 1440, 1800));
  AddPab(r, Numbered(4, 2160, 2520));
  AddPab(r, Bullet(5, 2880, 3240));
  r.PabRef(1).Text("intro", FontId{1, 0x01 | 0x02, 0, 10}).Par();
  // The reference to definition 5 with no text makes an empty item at the third level, just before
  // one with text. The mix of kinds, depths and the jump back from the third level to the first is
  // what puts the nesting to the test.
  r.PabRef(2).Text("centred").Par().PabRef(3).Text("dot").Par().PabRef(4).Text("num").Par().PabRef(5).Par();
  r.PabRef(5).Text("deep", FontId{kArial, 0x10, kRed, 14}).Par().PabRef(3).Text("back").Par().PabRef(1).Text("end");
  // Each set picks another way of writing paragraphs, lists or fonts, and the nesting has to hold
  // in all of them.
  const char* optionSets[] = {nullptr,
                              "iVornastel=Yes",
                              "QuorEditor=",
                              "UsePTags=Yes",
                              "StandardFontTags=Yes",
                              "MoveStylesInline=Yes AllowEmptyDivs=No",
                              "HybridFontTags=Yes WAICompliant=Yes"};
  for (const char* options : optionSets) {
    const std::string html = Render(r, options, "XHTML");
    std::string why;
    EXPECT_TRUE(TagsBalanced(html, &why)) << (options != nullptr ? options : "(none)") << ": " << why << "\n" << html;
    // The balance check would fail on such a break too, but would name the element around it. This
    // one points at the cause.
    EXPECT_EQ(std::string::npos, html.find("<br>")) << html;
  }
}

}  // namespace

namespace {

// Paragraphs in nested blocks that draw bars: the outer blocks' bars, which the paragraphs of the
// inner blocks share, stay open round them; only the bars that differ are closed and opened. Each
// block's bar is written once beside all the paragraphs it holds, so a page of nested framed blocks
// grows with its paragraphs, not with its paragraphs times its depth.
TEST_F(ParagraphTest, NestedBarsAreWrittenOnceAroundTheParagraphsTheyHold) {
  // One bar is margin, width, style and colour, and the bars of a paragraph are listed from the
  // outside in, separated by semicolons. For b that makes a blockquote with a margin of 4px and a
  // left border of 1px.
  const std::string a = "0 1 solid aa0000", b = "4 1 solid 00bb00", c = "4 1 solid 0000cc";
  auto block = [](const char* margin, const char* colour) {
    return std::string("<blockquote style=\"margin: 0 0 0 ") + margin + "px; padding: 0; border-left: 1px solid #" +
           colour + "\">";
  };
  // The rest value of 4 given to all paragraphs with bars becomes their left margin inside the
  // innermost bar.
  const std::string inBars = "<div style=\" margin-left: 4px;\">";
  struct Case {
    const char* name;
    std::vector<std::string> bars;  // per paragraph; empty: none
    std::string html;
  };
  // Neighbours are compared from the outside in. From a;b to a;c the outer bar stays open and only
  // the inner one is closed and replaced. From a;b to c nothing is shared at the outermost level,
  // so both are closed. A paragraph without bars closes all of them, and equal bars after it are
  // opened again.
  const Case cases[] = {
      {"deeper, then back out",
       {a, a + ";" + b, a + ";" + b + ";" + c, a + ";" + b, a},
       block("0", "aa0000") + inBars + "p0</div>" + block("4", "00bb00") + inBars + "p1</div>" + block("4", "0000cc") +
           inBars + "p2</div></blockquote>" + inBars + "p3</div></blockquote>" + inBars + "p4</div></blockquote>"},
      {"siblings in one block",
       {a + ";" + b, a + ";" + c, a + ";" + c},
       block("0", "aa0000") + block("4", "00bb00") + inBars + "p0</div></blockquote>" + block("4", "0000cc") + inBars +
           "p1</div>" + inBars + "p2</div></blockquote></blockquote>"},
      {"another outer block",
       {a + ";" + b, c},
       block("0", "aa0000") + block("4", "00bb00") + inBars + "p0</div></blockquote></blockquote>" +
           block("4", "0000cc") + inBars + "p1</div></blockquote>"},
      {"a paragraph without bars between",
       {a + ";" + b, "", a + ";" + b},
       block("0", "aa0000") + block("4", "00bb00") + inBars + "p0</div></blockquote></blockquote><div>p1</div>" +
           block("0", "aa0000") + block("4", "00bb00") + inBars + "p2</div></blockquote></blockquote>"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Records r;
    AddPab(r, Aligned(1, kJustifyLeft));
    for (size_t i = 0; i < k.bars.size(); ++i) {
      if (i != 0) r.Par();
      r.PabRef(1);
      // A paragraph without bars gets no attributes record at all and is expected as a bare
      // division.
      if (!k.bars[i].empty())
        r.HtmlAttributes(testsupport::HtmlAttributesSpec{.Other = "bars=\"" + k.bars[i] + "\" rest=\"4\""});
      r.Text("p" + std::to_string(i));
    }
    EXPECT_EQ(k.html, Render(r, "SuppressDivInfo=Yes"));
  }
}

}  // namespace
