// Every method that changes the body, judged from outside on bodies whose elements nest: a font change,
// a paragraph change, a removal and a copy of a definition each reach what their selection holds and
// nothing else, and a range, a list or "*" reaches exactly what its singles reach together. The body is
// read back from its stored records by a reader of this file's own (characters, paragraphs with their
// alignment, tables and pictures), never through the chunk code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "objects/cdfile.h"
#include "objects/genentry.h"
#include "support/capture.h"
#include "support/editorbodies.h"
#include "support/notes_fixture.h"
#include "support/bodymakers.h"
#include "support/records_fixture.h"

namespace {

using bodymakers::kBody;
using Rec = testsupport::StoredRecord;

uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return at + 1 < bytes.size() ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

// The body as a reader sees it. Paragraphs are told apart as the renderer does: a paragraph record, or
// a paragraph reference not right after one, but for those between a large paragraph's marks; a
// table's head, cells and end stand between paragraphs. Each visible character (blanks left out) is one of a text run or of a button's label.
struct Reading {
  std::vector<char> Chars;
  std::vector<uint8_t> Attributes;   // of a text run's character; 0 for a label's
  std::vector<int> Label;            // the label a character belongs to, -1 for a text run's
  std::vector<size_t> Line;          // the paragraph each character stands in (0-based)
  std::vector<std::string> Labels;   // the labels' texts, in order
  std::vector<std::string> Lines;    // each paragraph's characters, "[pic]" for a picture
  std::vector<uint16_t> Justify;     // each paragraph's alignment, from its definition
  std::vector<bool> Hidden;          // each paragraph hidden by a formula, from its definition
  size_t Tables = 0, TableEnds = 0, Pictures = 0;
  std::set<uint16_t> FormulaIds;     // the definitions a hide-when record gives a formula

  std::vector<char> RunChars() const {
    std::vector<char> out;
    for (size_t i = 0; i < Chars.size(); ++i)
      if (Label[i] < 0) out.push_back(Chars[i]);
    return out;
  }
};

Reading Read(const std::vector<Rec>& records) {
  Reading out;
  std::map<uint16_t, uint16_t> justify, flags;
  for (const Rec& r : records)
    if (r.Signature == 0xFF82) {
      justify[WordAt(r.Bytes, 4)] = WordAt(r.Bytes, 6);
      flags[WordAt(r.Bytes, 4)] = WordAt(r.Bytes, 62);
    }
  std::vector<uint16_t> refs;  // each paragraph's definition id
  uint16_t inForce = 0;
  bool open = false, afterMarker = false, sawContent = false;
  auto newLine = [&] {
    out.Lines.emplace_back();
    refs.push_back(inForce);
    open = true;
  };
  auto add = [&](char c, uint8_t attributes, int label) {
    if (!open) newLine();
    out.Chars.push_back(c);
    out.Attributes.push_back(attributes);
    out.Label.push_back(label);
    out.Line.push_back(out.Lines.size() - 1);
    out.Lines.back() += c;
  };
  bool large = false;  // between a large paragraph's marks: paragraph records and references carry it on
  for (const Rec& r : records) {
    const uint16_t s = r.Signature;
    if (s == 0xFF68) {
      const uint16_t flags = WordAt(r.Bytes, 6);
      if ((flags & 0x0002) != 0) large = false;
      else if ((flags & 0x0001) != 0) large = true;
      continue;
    }
    if (large && (s == 0x81 || s == 0x83)) continue;
    if (s == 0x81) {
      newLine();
      afterMarker = sawContent = true;
      continue;
    }
    if (s == 0xFFBB) out.FormulaIds.insert(WordAt(r.Bytes, 4));
    if (s == 0xFF82 || s == 0xFFBB || s == 0xA6) continue;
    if (s == 0x83) {
      inForce = WordAt(r.Bytes, 2);
      if ((!afterMarker && sawContent) || !open) newLine();
      refs.back() = inForce;
      afterMarker = false;
      sawContent = true;
      continue;
    }
    sawContent = true;
    afterMarker = false;
    if (s == 0xA3 || s == 0xCF) {
      ++out.Tables;
      open = false;
    } else if (s == 0xA4 || s == 0xD0) {
      open = false;
    } else if (s == 0xA5 || s == 0xD1) {
      ++out.TableEnds;
      open = false;
    } else if (s == 0xFF85 && r.Bytes.size() >= 8) {
      for (char c : plat::LmbcsToUtf8(std::string(r.Bytes.begin() + 8, r.Bytes.end())))
        if (c != ' ') add(c, r.Bytes[5], -1);
    } else if (s == 0xFFAB && r.Bytes.size() > 16) {
      const int label = static_cast<int>(out.Labels.size());
      out.Labels.emplace_back();
      for (auto at = r.Bytes.begin() + 16; at != r.Bytes.end() && *at != 0; ++at) {
        if (*at == ' ') continue;
        add(static_cast<char>(*at), 0, label);
        out.Labels.back() += static_cast<char>(*at);
      }
    } else if (s == 0x99) {
      if (!open) newLine();
      out.Lines.back() += "[pic]";
      ++out.Pictures;
    }
  }
  for (uint16_t id : refs) {
    out.Justify.push_back(justify.count(id) != 0 ? justify[id] : 0);
    out.Hidden.push_back(flags.count(id) != 0 && (flags[id] & 0x0800) != 0);
  }
  return out;
}

// Where two readings of the paragraphs part: the first paragraph that differs and the two around it.
std::string Difference(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  size_t at = 0;
  while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
  if (at == before.size() && at == after.size()) return "";
  std::string out = std::to_string(before.size()) + " paragraphs, now " + std::to_string(after.size()) +
                    "; from paragraph " + std::to_string(at + 1) + ":";
  for (size_t i = at; i < at + 3; ++i)
    out += " \"" + (i < before.size() ? before[i] : "") + "\" -> \"" + (i < after.size() ? after[i] : "") + "\"";
  return out;
}

using Method = std::function<RTStatus(TavloRTChunk*)>;
using bodymakers::BodyMaker;
using bodymakers::Fixture;
using bodymakers::Sample;

// A collapsible section as the editor writes it (its head paragraph, the bracketed section hotspot with
// its title bar), holding a paragraph, a table of buttons (real buttons and button hotspots) and a
// closing paragraph.
void AddSectionWithTable(testsupport::Records& r, const std::string& name) {
  // The head paragraphs share one centred definition, written where it is first used.
  r.Par();
  if (name == "one") r.PabDef(testsupport::PabSpec{.Id = 2, .Justify = 3});
  r.PabRef(2).Text("");
  r.Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0});
  if (name == "two") r.HtmlAttributes({.Name = "second"});
  r.Begin(0xFFAC).SectionBar(0, {}, name + " title").Color(0, 0, 0).End(0xFFAC).Text("");
  r.Par().PabRef(1).Text(name + " opens");
  r.Par().PabRef(1).PreTable().TableBegin();
  for (uint8_t cell = 0; cell < 4; ++cell) {
    const std::string label = name + "b" + std::to_string(cell + 1);
    r.Cell(cell / 2, cell % 2).PabRef(1).Text("press" + std::to_string(cell + 1) + " ");
    if (cell % 2 == 0) {
      r.Begin(0xFFAD).Record(0xFFAD, {3, 0, 0, 0, 0, 0, 0, 0}).Text(label).Byte(0xAE).End(0x00AE);
    } else {
      std::vector<uint8_t> button(12, 0);
      button.insert(button.end(), label.begin(), label.end());
      button.push_back(0);
      r.Begin(0xFFAD).Record(0xFFAD, {3, 0, 0, 0, 0, 0, 0, 0}).Record(0xFFAB, button).Byte(0xAE).End(0x00AE);
    }
  }
  r.TableEnd();
  r.Par().PabRef(1).Text(name + " closes").Byte(0xAE).End(0x00AE);
}

// An editor-shaped body: three sections, each holding a table (the second one named), with a field, a
// paragraph and a hotspot that carry an id, and a hotspot in a hotspot around them.
testsupport::Records EditorBody() {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("heading");
  AddSectionWithTable(r, "one");
  r.Par().PabRef(1).HtmlAttributes({.Id = "mid"}).Text("between ").Field(1, "Subject").Text("field");
  AddSectionWithTable(r, "two");
  r.Par().PabRef(1).Text("outer ");
  r.Begin(0xFFAD).Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}).Text("hot").HtmlAttributes({.Id = "hs"});
  r.Begin(0xFFAD).Record(0xFFAD, {11, 0, 0, 0, 0, 0, 0, 0}).Text("inner").Byte(0xAE).End(0x00AE);
  r.Text("spot").Byte(0xAE).End(0x00AE);
  AddSectionWithTable(r, "three");
  r.Par().PabRef(1).Text("the end");
  return r;
}

struct BodyCase {
  const char* Name;
  BodyMaker Make;
};

std::vector<BodyCase> Bodies() {
  return {{"gallery.cd", Sample("gallery.cd")},
          {"layout.cd", Sample("layout.cd")},
          {"navigation.cd", Sample("navigation.cd")},
          {"tables.cd", Sample("tables.cd")},
          {"editor.cd", Sample("editor.cd")},
          {"sections with tables", Fixture(EditorBody())},
          {"pass-through across paragraphs", Fixture(editorbodies::PassThroughAcrossParagraphs())},
          {"lists.cd", Sample("lists.cd")},
          {"numbered and bullet lists", Fixture(editorbodies::NumberedAndBulletLists())},
          {"pictures with line breaks in cells", Fixture(editorbodies::PicturesWithLineBreaksInCells())}};
}

// What one definition does, read back from the records of four fresh bodies.
struct Effect {
  std::set<size_t> Struck;     // the characters a font change reaches
  std::set<int> LabelsTaken;   // the labels a removal takes
  std::set<size_t> Aligned;    // the paragraphs a paragraph change reaches
  size_t PicturesTaken = 0;
};

class ChunkChangeTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db = std::make_unique<testsupport::NotesDb>("change/mail.nsf");
    body = Bodies()[GetParam()];
    original = Apply(nullptr, nullptr, nullptr);
    source = db->AddDocument([&](plat::NoteHandle n) { body.Make(n); });
    // The font change marks the characters with an attribute that none of them has yet.
    const struct {
      const char* Change;
      uint8_t Attribute;
    } marks[] = {{"+Strikethrough", 0x08}, {"+Underline", 0x04}, {"+Italic", 0x02}, {"+Bold", 0x01}};
    for (const auto& m : marks) {
      if (std::none_of(original.Attributes.begin(), original.Attributes.end(), [&](uint8_t a) { return (a & m.Attribute) != 0; })) {
        mark = m.Change;
        break;
      }
    }
    // The alignment a paragraph change writes: one that the fewest paragraphs have already.
    const char* const words[] = {"Justify=Right", "Justify=Center", "Justify=Full"};
    const uint16_t values[] = {1, 3, 2};
    size_t fewest = original.Justify.size() + 1;
    for (size_t i = 0; i < 3; ++i) {
      const size_t have = static_cast<size_t>(std::count(original.Justify.begin(), original.Justify.end(), values[i]));
      if (have < fewest) {
        fewest = have;
        align = words[i];
      }
    }
  }
  void TearDown() override {
    db.reset();
    testsupport::ResetPlatform();
  }

  // A fresh body, the definition and the method on it, the body read back.
  Reading Apply(const char* definition, const Method& method, RTStatus* status) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body.Make(note);
    if (definition != nullptr) {
      auto* item = new TavloRTItem(&session);
      EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
      TavloRTChunk* chunk = item->DefineChunk(definition);
      EXPECT_NE(nullptr, chunk) << definition;
      *status = chunk != nullptr ? method(chunk) : kRTOk;
      EXPECT_EQ(kRTOk, item->Save());
    }
    Reading out = Read(testsupport::StoredRecords(note, kBody));
    plat::NoteClose(note);
    return out;
  }

  // The copy of the definition behind a paragraph of a new body, and what it brought.
  Reading Copy(const std::string& definition, RTStatus* status) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    auto* item = new TavloRTItem(&session);
    EXPECT_EQ(kRTOk, item->CreateBackend(note, kBody, 1));
    EXPECT_EQ(kRTOk, item->DefaultChunk->AppendText("L", 1, ""));
    *status = item->DefaultChunk->AppendRTChunk("", "change/mail.nsf", source, kBody, definition.c_str(), 0);
    EXPECT_EQ(kRTOk, item->Save());
    Reading out = Read(testsupport::StoredRecords(note, kBody));
    plat::NoteClose(note);
    // Without the target's own first character.
    if (!out.Chars.empty() && out.Chars[0] == 'L' && out.Label[0] < 0) {
      out.Chars.erase(out.Chars.begin());
      out.Label.erase(out.Label.begin());
    }
    return out;
  }

  // Every method on the definition; each change checked against the others and the body as it was.
  // `named`: the paragraphs a paragraph change may reach, when the definition names them.
  Effect Of(const std::string& definition, bool single = true, const std::set<size_t>* named = nullptr) {
    SCOPED_TRACE(std::string(body.Name) + ": " + definition);
    Effect effect;
    const char* text = definition.c_str();
    RTStatus status = 0;
    // A font change: the text stays, the characters whose attributes differ are the ones reached.
    const Reading struck = Apply(text, [&](TavloRTChunk* c) { return c->ChangeFont(mark.c_str(), "", 0); }, &status);
    EXPECT_TRUE(status == kRTOk || status == kRTNotFound) << status;
    EXPECT_EQ(original.Chars, struck.Chars);
    EXPECT_EQ("", Difference(original.Lines, struck.Lines));
    for (size_t i = 0; i < original.Chars.size() && i < struck.Chars.size(); ++i)
      if (original.Attributes[i] != struck.Attributes[i]) effect.Struck.insert(i);

    // A removal: the text runs' characters left are the ones not reached, in order; whole labels go.
    const Reading removed = Apply(text, [](TavloRTChunk* c) { return c->Remove(); }, &status);
    EXPECT_TRUE(status == kRTOk || status == kRTNotFound) << status;
    std::vector<char> left;
    for (size_t i = 0; i < original.Chars.size(); ++i)
      if (original.Label[i] < 0 && effect.Struck.count(i) == 0) left.push_back(original.Chars[i]);
    const std::vector<char> removedChars = removed.RunChars();
    EXPECT_EQ(std::string(left.begin(), left.end()), std::string(removedChars.begin(), removedChars.end()));
    EXPECT_EQ(removed.Tables, removed.TableEnds);
    EXPECT_LE(removed.Lines.size(), original.Lines.size()) << "the removal added a paragraph";
    size_t kept = 0;
    for (size_t label = 0; label < original.Labels.size(); ++label) {
      if (kept < removed.Labels.size() && removed.Labels[kept] == original.Labels[label]) {
        ++kept;
      } else {
        effect.LabelsTaken.insert(static_cast<int>(label));
      }
    }
    EXPECT_EQ(kept, removed.Labels.size()) << "the removal left a label that was not there";
    EXPECT_LE(removed.Pictures, original.Pictures);
    effect.PicturesTaken = original.Pictures - std::min(original.Pictures, removed.Pictures);

    // A paragraph change: the same paragraphs, characters and fonts; only the selection's paragraphs
    // change their alignment.
    const std::string style = align;
    const Reading aligned = Apply(text, [&](TavloRTChunk* c) { return c->ChangeParagraph(style.c_str(), "", 0); }, &status);
    EXPECT_TRUE(status == kRTOk || status == kRTNotFound) << status;
    EXPECT_EQ("", Difference(original.Lines, aligned.Lines)) << "the paragraph change moved or added a paragraph";
    EXPECT_EQ(original.Attributes, aligned.Attributes);
    // (Paragraphs are compared one for one only where none was added or lost.)
    for (size_t p = 0; original.Lines == aligned.Lines && p < original.Justify.size(); ++p)
      if (original.Justify[p] != aligned.Justify[p]) effect.Aligned.insert(p);
    std::set<size_t> reachedLines;
    for (size_t i : effect.Struck) reachedLines.insert(original.Line[i]);
    for (size_t i = 0; i < original.Chars.size(); ++i)
      if (original.Label[i] >= 0 && effect.LabelsTaken.count(original.Label[i]) != 0) reachedLines.insert(original.Line[i]);
    // Besides the paragraphs of the characters reached, a paragraph that shows no character may change
    // where it touches them (one that holds a layer or a section the selection begins in, or one
    // around a picture); a selection of no characters changes the one paragraph it lies in.
    if (named != nullptr) {
      EXPECT_TRUE(std::includes(named->begin(), named->end(), effect.Aligned.begin(), effect.Aligned.end()))
          << "a paragraph change reached a paragraph the definition does not name";
    } else if (reachedLines.empty()) {
      if (single) {
        EXPECT_LE(effect.Aligned.size(), 1u) << "a selection of no characters aligned several paragraphs";
      }
    } else {
      for (size_t p : effect.Aligned) {
        const bool holdsNoCharacter = std::all_of(original.Line.begin(), original.Line.end(), [&](size_t l) { return l != p; });
        const bool touches = p + 1 >= *reachedLines.begin() && p <= *reachedLines.rbegin() + 1;
        EXPECT_TRUE(reachedLines.count(p) != 0 || (holdsNoCharacter && touches))
            << "paragraph " << p + 1 << " \"" << original.Lines[p] << "\" lies outside the selection";
      }
    }

    // A copy brings the characters reached, in order, the labels and the pictures the removal took.
    const Reading copied = Copy(definition, &status);
    if (status != kRTNotFound) {
      EXPECT_EQ(kRTOk, status);
      std::string expected, labels;
      for (size_t i = 0; i < original.Chars.size(); ++i)
        if (original.Label[i] < 0 && effect.Struck.count(i) != 0) expected += original.Chars[i];
      EXPECT_EQ(expected, [&] {
        const std::vector<char> chars = copied.RunChars();
        return std::string(chars.begin(), chars.end());
      }());
      std::vector<std::string> taken;
      for (int label : effect.LabelsTaken) taken.push_back(original.Labels[static_cast<size_t>(label)]);
      EXPECT_EQ(taken, copied.Labels);
      EXPECT_EQ(effect.PicturesTaken, copied.Pictures);
      EXPECT_EQ(copied.Tables, copied.TableEnds);
    } else {
      EXPECT_TRUE(effect.Struck.empty() && effect.LabelsTaken.empty()) << "the copy found nothing the others reached";
    }
    return effect;
  }

  int Count(const std::string& definition, const char* kind) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body.Make(note);
    auto* item = new TavloRTItem(&session);
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    TavloRTChunk* chunk = item->DefineChunk(definition.c_str());
    const int count = chunk != nullptr ? chunk->GetCount(kind) : -2;
    plat::NoteClose(note);
    return count;
  }

  std::unique_ptr<testsupport::NotesDb> db;
  BodyCase body;
  Reading original;
  plat::NoteId source = 0;
  std::string align;
  std::string mark = "+Strikethrough";
};

Effect Together(const std::vector<Effect>& singles) {
  Effect out;
  for (const Effect& e : singles) {
    out.Struck.insert(e.Struck.begin(), e.Struck.end());
    out.LabelsTaken.insert(e.LabelsTaken.begin(), e.LabelsTaken.end());
    out.Aligned.insert(e.Aligned.begin(), e.Aligned.end());
    out.PicturesTaken += e.PicturesTaken;
  }
  return out;
}

void ExpectSame(const Effect& expected, const Effect& actual, const std::string& definition) {
  SCOPED_TRACE(definition);
  EXPECT_EQ(expected.Struck, actual.Struck);
  EXPECT_EQ(expected.LabelsTaken, actual.LabelsTaken);
  EXPECT_EQ(expected.Aligned, actual.Aligned);
}

// For every kind, and Inside every kind: the singles, and "*", a range and a list against them.
// Pictures are counted, not told apart: a list takes at most the singles' sum and at least the most
// of one (an element nested in another takes its pictures twice over in the sum).
TEST_P(ChunkChangeTest, EveryChangeOfAListIsTheChangeOfItsSingles) {
  const char* const kinds[] = {"Section", "Hotspot", "Button", "Field", "Layer", "Table", "Paragraph", "Graphic"};
  for (const char* kind : kinds) {
    for (const char* relation : {"", "Inside "}) {
      const int count = Count(std::string(kind) + " *", kind);
      SCOPED_TRACE(std::string(body.Name) + ": " + relation + kind + " of " + std::to_string(count));
      if (count <= 0) continue;
      const int tried = std::min(count, 4);
      std::vector<Effect> singles;
      // Plain paragraphs are named: the change reaches them and no other.
      const bool paragraphs = std::string(kind) == "Paragraph" && relation[0] == '\0';
      for (int n = 1; n <= tried; ++n) {
        const std::set<size_t> own = {static_cast<size_t>(n - 1)};
        singles.push_back(Of(relation + std::string(kind) + " " + std::to_string(n), true, paragraphs ? &own : nullptr));
      }
      struct List {
        std::string Text;
        std::vector<int> Numbers;
      };
      std::vector<List> lists = {{"1-" + std::to_string(tried), {}}, {"1," + std::to_string(tried), {1, tried}}};
      for (int n = 1; n <= tried; ++n) lists[0].Numbers.push_back(n);
      if (count <= 4) lists.push_back({"*", lists[0].Numbers});
      for (const List& list : lists) {
        if (list.Numbers.size() < 2 && list.Text != "*") continue;
        const std::string definition = relation + std::string(kind) + " " + list.Text;
        std::vector<Effect> chosen;
        for (int n : list.Numbers) chosen.push_back(singles[static_cast<size_t>(n - 1)]);
        const Effect expected = Together(chosen);
        std::set<size_t> own;
        for (int n : list.Numbers) own.insert(static_cast<size_t>(n - 1));
        const Effect actual = Of(definition, false, paragraphs ? &own : nullptr);
        ExpectSame(expected, actual, definition);
        size_t most = 0;
        for (const Effect& e : chosen) most = std::max(most, e.PicturesTaken);
        EXPECT_LE(actual.PicturesTaken, expected.PicturesTaken) << definition;
        EXPECT_GE(actual.PicturesTaken, most) << definition;
      }
    }
  }
}

// GetCount of a definition with an Everything clause in front of its clauses or behind them answers
// what it answers without it, as GetText and Exists do (found fault: "Everything; Text *" counted
// one text of the 43 on tables.cd, "Everything; Paragraph 4-6" one paragraph of three).
TEST_P(ChunkChangeTest, ACountWithAnEverythingClauseIsTheCountWithoutIt) {
  const char* const kinds[] = {"Paragraph", "Table", "Text", "Graphic", "Hotspot", "Section", "Layer"};
  for (const char* kind : kinds) {
    for (const char* instances : {"*", "1", "2-3"}) {
      const std::string plain = std::string(kind) + " " + instances;
      for (const char* counted : {kind, "Text", "Paragraph"}) {
        SCOPED_TRACE(std::string(body.Name) + ": " + plain + ", GetCount " + counted);
        const int without = Count(plain, counted);
        EXPECT_EQ(without, Count("Everything; " + plain, counted));
        EXPECT_EQ(without, Count(plain + "; Everything", counted));
      }
    }
  }
  EXPECT_EQ(Count("Table 1; Row *", "Row"), Count("Everything; Table 1; Row *", "Row"));
  EXPECT_EQ(Count("Paragraph *", "Paragraph"), Count("Everything", "Paragraph"));
}

// Everything reaches every character and every paragraph, and a match by ID or name reaches what the
// element of that number does.
TEST_P(ChunkChangeTest, EverythingAndMatchesReachWhatTheirElementsDo) {
  const Effect all = Of("Everything");
  EXPECT_EQ(original.Chars.size(), all.Struck.size() + [&] {
    size_t labels = 0;
    for (int l : original.Label) labels += l >= 0 ? 1 : 0;
    return labels;
  }());
  EXPECT_EQ(original.Labels.size(), all.LabelsTaken.size());
  EXPECT_EQ(original.Pictures, all.PicturesTaken);
  struct Match {
    const char* Body;
    const char* Named;
    const char* Numbered;
  };
  const Match matches[] = {{"tables.cd", "Table ID 'timetable' 1", "Table 3"},
                           {"sections with tables", "Paragraph ID 'mid' 1", "Paragraph 10"},
                           {"sections with tables", "Hotspot ID 'hs' 1", "Hotspot 11"},
                           {"sections with tables", "Section Name 'second' 1", "Section 2"},
                           {"sections with tables", "Section Name 'second' *", "Section 2"}};
  for (const Match& m : matches) {
    if (std::string(m.Body) != body.Name) continue;
    const Effect numbered = Of(m.Numbered);
    EXPECT_FALSE(numbered.Struck.empty()) << m.Numbered;
    ExpectSame(numbered, Of(m.Named), m.Named);
    ExpectSame(Of(std::string("Inside ") + m.Numbered), Of(std::string("Inside ") + m.Named), m.Named);
  }
}

// Each paragraph alone, and ranges of them, on every body: a paragraph change reaches the paragraphs
// named and no other (not the next cell, nor the cells of a table that a paragraph only stands
// around), and adds none (found faults: "Paragraph 16" of navigation.cd right-aligned the next cell
// too and added a paragraph; "Paragraph 2-3" of tables.cd right-aligned every cell of table 1).
TEST_P(ChunkChangeTest, AParagraphChangeReachesTheParagraphsNamed) {
  const size_t count = original.Lines.size();
  auto aligned = [&](const std::string& definition) {
    SCOPED_TRACE(std::string(body.Name) + ": " + definition);
    RTStatus status = 0;
    const std::string style = align;
    const Reading changed = Apply(definition.c_str(), [&](TavloRTChunk* c) { return c->ChangeParagraph(style.c_str(), "", 0); }, &status);
    EXPECT_EQ(kRTOk, status);
    EXPECT_EQ("", Difference(original.Lines, changed.Lines));
    std::set<size_t> out;
    for (size_t p = 0; original.Lines == changed.Lines && p < count; ++p)
      if (original.Justify[p] != changed.Justify[p]) out.insert(p);
    return out;
  };
  for (size_t n = 1; n <= std::min<size_t>(count, 24); ++n) {
    const std::set<size_t> reached = aligned("Paragraph " + std::to_string(n));
    EXPECT_TRUE(reached.empty() || reached == std::set<size_t>{n - 1}) << body.Name << ": Paragraph " << n;
  }
  for (size_t from = 1; from + 1 <= count && from <= 20; from += 4) {
    const std::set<size_t> reached = aligned("Paragraph " + std::to_string(from) + "-" + std::to_string(from + 1));
    EXPECT_TRUE(reached.count(from - 1) + reached.count(from) == reached.size()) << body.Name << ": Paragraph " << from;
  }
}

// A hide-when formula set on a selection that begins inside a paragraph (a picture, a hotspot, a
// table, a run after others) hides the paragraphs a paragraph change on it reaches, and no other; it
// adds no paragraph where the selection begins nor hides the paragraphs after it.
TEST_P(ChunkChangeTest, AHideFormulaHidesTheParagraphsTheSelectionLiesIn) {
  const char* const definitions[] = {"Paragraph 2", "Graphic 1",         "Hotspot 1",          "Button 1",  "Field 1",
                                     "Table 1",           "Inside Paragraph 2", "Layer 1",   "Section 1",
                                     "Inside Paragraph 3", "Inside Table 1"};
  for (const char* definition : definitions) {
    SCOPED_TRACE(std::string(body.Name) + ": " + definition);
    RTStatus status = 0;
    const std::string style = align;
    const Reading aligned = Apply(definition, [&](TavloRTChunk* c) { return c->ChangeParagraph(style.c_str(), "", 0); }, &status);
    if (status == kRTNotFound) continue;
    ASSERT_EQ(kRTOk, status);
    ASSERT_EQ("", Difference(original.Lines, aligned.Lines));
    // The setter takes the compiled formula the session's text buffer holds.
    const Reading hidden = Apply(definition, [](TavloRTChunk* c) {
      const std::string formula = "FORMULA!";
      std::memcpy(c->Session->TextBuffer, formula.data(), formula.size());
      c->Session->TextLength = static_cast<uint16_t>(formula.size());
      return c->SetPropertyText("HideFormula", formula.c_str(), static_cast<uint16_t>(formula.size())) != 0 ? kRTOk : c->Status;
    }, &status);
    EXPECT_EQ(kRTOk, status);
    EXPECT_EQ("", Difference(original.Lines, hidden.Lines)) << "the hide-when formula added or moved a paragraph";
    EXPECT_EQ(original.Chars, hidden.Chars);
    EXPECT_EQ(original.Attributes, hidden.Attributes);
    if (original.Lines != hidden.Lines) continue;
    std::vector<bool> expected = original.Hidden;
    for (size_t p = 0; p < expected.size(); ++p)
      if (original.Justify[p] != aligned.Justify[p]) expected[p] = true;
    EXPECT_EQ(expected, hidden.Hidden);
    // One hide-when record more, for a definition the hidden paragraphs use.
    EXPECT_EQ(original.FormulaIds.size() + (expected != original.Hidden ? 1 : 0), hidden.FormulaIds.size());
  }
}

INSTANTIATE_TEST_SUITE_P(NestedBodies, ChunkChangeTest, ::testing::Range<size_t>(0, Bodies().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Bodies()[info.param].Name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
namespace {

// ---------------------------------------------------------------------------------------------
// Small bodies, each showing one rule of what a definition selects.

class ChunkRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    plat::ResetNotesDb();
    db = std::make_unique<testsupport::NotesDb>("rules/mail.nsf");
  }
  void TearDown() override {
    db.reset();
    testsupport::ResetPlatform();
  }

  // The body with the method run on a chunk of the definition: the method's status and the records.
  struct Outcome {
    RTStatus Status = 0;
    std::vector<Rec> Records;
  };
  Outcome Run(const testsupport::Records& body, const char* definition,
              const std::function<RTStatus(TavloRTChunk*)>& method) {
    Outcome out;
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    EXPECT_EQ(plat::kOK, testsupport::AddRichTextInstances(note, kBody, body));
    auto* item = new TavloRTItem(&session);
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    TavloRTChunk* chunk = item->DefineChunk(definition);
    EXPECT_NE(nullptr, chunk) << definition;
    if (chunk != nullptr) out.Status = method(chunk);
    EXPECT_EQ(kRTOk, item->Save());
    out.Records = testsupport::StoredRecords(note, kBody);
    plat::NoteClose(note);
    return out;
  }
  // The page the HTML writer makes of a body after the method on a chunk of the definition (none: the
  // body as made), and the stored records.
  std::string Page(const bodymakers::BodyMaker& body, const char* definition,
                   const std::function<RTStatus(TavloRTChunk*)>& method, std::vector<Rec>* records = nullptr) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    body(note);
    auto* item = new TavloRTItem(&session);
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    if (definition != nullptr) {
      TavloRTChunk* chunk = item->DefineChunk(definition);
      EXPECT_NE(nullptr, chunk) << definition;
      if (chunk != nullptr) {
        EXPECT_EQ(kRTOk, method(chunk)) << definition;
      }
    }
    EXPECT_EQ(kRTOk, item->Save());
    uint32_t length = 0;
    const char* text = GenerateHTML(item->DefaultChunk, nullptr, "HTML", "", 0, nullptr, nullptr, &length);
    const std::string page = text != nullptr ? std::string(text, length) : "<null>";
    if (records != nullptr) *records = testsupport::StoredRecords(note, kBody);
    plat::NoteClose(note);
    return page;
  }
  std::string Text(const testsupport::Records& body, const char* definition) {
    std::string text;
    Run(body, definition, [&](TavloRTChunk* c) {
      char buffer[512] = "";
      c->GetText(nullptr, buffer, sizeof buffer, 1, "|");
      text = buffer;
      return kRTOk;
    });
    return text;
  }
  // The texts of the runs, bold ones between '*', paragraphs parted by " / " as the reader tells them.
  static std::string Shown(const std::vector<Rec>& records) {
    const Reading reading = Read(records);
    std::string out;
    size_t line = 0;
    bool bold = false;
    for (size_t i = 0; i < reading.Chars.size(); ++i) {
      const bool isBold = (reading.Attributes[i] & 0x01) != 0;
      if (reading.Line[i] != line || i == 0) {
        if (bold) out += "*";
        bold = false;
        if (i != 0) out += " / ";
        line = reading.Line[i];
      }
      if (isBold != bold) out += "*";
      bold = isBold;
      out += reading.Chars[i];
    }
    if (bold) out += "*";
    return out;
  }

  std::unique_ptr<testsupport::NotesDb> db;
};

const auto kBold = [](TavloRTChunk* c) { return c->ChangeFont("+Bold", "", 0); };

// A table whose first column is one cell merged down both rows, as the editor writes it: the merged
// cell stands in the column's last position with its spans and borders, the first position is a cell
// the row span covers, with borders of its own that the page does not draw. GetCellBorder answers the
// merged cell's at either position.
TEST_F(ChunkRuleTest, ACellCoveredByAMergeDownRowsAnswersTheMergedCellsBorders) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("Rooms").Par().PabRef(1).TableBegin();
  r.Cell(testsupport::CellSpec{.Row = 0, .Column = 0, .Border = 0x55, .Flags = 0x08, .RowSpan = 0});
  r.PabRef(1).Text("");
  r.Cell(testsupport::CellSpec{.Row = 0, .Column = 1, .Border = 0x55, .RowSpan = 0}).PabRef(1).Text("top");
  r.Cell(testsupport::CellSpec{.Row = 1, .Column = 0, .Flags = 0x02, .BorderWord = 0x1232, .RowSpan = 2, .ColumnSpan = 0});
  r.PabRef(1).Text("both rows");
  r.Cell(testsupport::CellSpec{.Row = 1, .Column = 1, .Border = 0x55, .RowSpan = 0}).PabRef(1).Text("bottom");
  r.TableEnd();
  const struct {
    const char* Definition;
    const char* Borders;  // left, right, top, bottom
  } cases[] = {{"Table 1; Row 1; Column 1", "2,3,2,1"},
               {"Table 1; Row 2; Column 1", "2,3,2,1"},
               {"Table 1; Row 1; Column 2", "1,1,1,1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    std::string borders;
    Run(r, c.Definition, [&](TavloRTChunk* chunk) {
      const char* answer = chunk->GetCellBorder("");
      borders = answer != nullptr ? answer : "(null)";
      return kRTOk;
    });
    EXPECT_EQ(c.Borders, borders);
  }
}

// A layer's or a section's records end where the element does, and what follows them in the paragraph
// that holds the element is that paragraph's again: its runs, and a sub-clause of it, take the words
// before and after the element and none inside it.
TEST_F(ChunkRuleTest, AParagraphGoesOnAfterTheLayerOrSectionItHolds) {
  auto layer = [](testsupport::Records& r) {
    r.Begin(0x006C).Record(0x006C, std::vector<uint8_t>(20, 0));
    r.Par().PabRef(1).Text("inside").End(0x006C);
  };
  auto section = [](testsupport::Records& r) {
    r.Begin(0xFFAD).Record(0xFFAD, {12, 0, 0, 0, 0, 0, 0, 0});
    r.Par().PabRef(1).Text("inside").Byte(0xAE).End(0x00AE);
  };
  for (const auto& element : {std::function<void(testsupport::Records&)>(layer), std::function<void(testsupport::Records&)>(section)}) {
    testsupport::Records r;
    r.PabDef(1).PabRef(1).Text("head");
    r.Par().PabRef(1).Text("holder ");
    element(r);
    r.Text("tail").Par().PabRef(1).Text("next");
    // The reader shows the words after the element's end on the line the element's last paragraph
    // ends; they are the holding paragraph's all the same.
    EXPECT_EQ("head / holder / insidetail / next", Shown(Run(r, "Paragraph 9", kBold).Records));
    const struct {
      const char* Definition;
      const char* Bold;
    } cases[] = {
        {"Paragraph 2", "head / *holder* / inside*tail* / next"},
        {"Paragraph 3", "head / holder / *inside*tail / next"},
        {"Paragraph 2; Text *", "head / *holder* / inside*tail* / next"},
        {"Paragraph 2; Text 2", "head / holder / inside*tail* / next"},
        {"Paragraph 2; NonBlankText 2", "head / holder / inside*tail* / next"},
        {"Paragraph 2; After Text 1", "head / holder / inside*tail* / next"},
        {"Paragraph 2-3", "head / *holder* / *insidetail* / next"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Definition);
      const Outcome bold = Run(r, c.Definition, kBold);
      EXPECT_EQ(kRTOk, bold.Status);
      EXPECT_EQ(c.Bold, Shown(bold.Records));
    }
    EXPECT_EQ("holder |tail", Text(r, "Paragraph 2; Text *"));
  }
}

// Outside the only row of a table lies nothing of the table: nothing is selected, and a removal says so
// and changes no byte.
TEST_F(ChunkRuleTest, OutsideTheOnlyRowOfATableIsNothing) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("before").Par().PabRef(1).TableBegin();
  r.Cell(0, 0).PabRef(1).Text("one").Cell(0, 1).PabRef(1).Text("two").TableEnd();
  r.Par().PabRef(1).Text("after");
  const std::vector<Rec> before = Run(r, "Paragraph 99", kBold).Records;
  int exists = -1;
  Run(r, "Table 1; Outside Row 1", [&](TavloRTChunk* c) {
    exists = c->Exists();
    return kRTOk;
  });
  EXPECT_EQ(0, exists);
  EXPECT_EQ("", Text(r, "Table 1; Outside Row 1"));
  const Outcome removed = Run(r, "Table 1; Outside Row 1", [](TavloRTChunk* c) { return c->Remove(); });
  EXPECT_EQ(kRTNotFound, removed.Status);
  ASSERT_EQ(before.size(), removed.Records.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].Bytes, removed.Records[i].Bytes) << i;
  // Outside the one cell of the row, the row's other cell.
  EXPECT_EQ("before / one / *two* / after", Shown(Run(r, "Table 1; Row 1; Outside Column 1", kBold).Records));
}

// AppendText on a range or list of instances writes behind each of them, as on each alone, in the font
// of the run it follows; on instances that touch too (runs of one paragraph, the paragraphs of a body).
TEST_F(ChunkRuleTest, AppendTextOnARangeWritesBehindEachInstance) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("a").Text("b", {.Attributes = 1}).Text("c").Text("d", {.Attributes = 1});
  r.Par().PabRef(1).Text("e").Par().PabRef(1).Text("f");
  const auto append = [](TavloRTChunk* c) { return c->AppendText("X", 1, ""); };
  const struct {
    const char* Definition;
    const char* Shown;
  } cases[] = {
      {"Text 2-3", "a*bX*cX*d* / e / f"},
      {"Text 2,3", "a*bX*cX*d* / e / f"},
      {"Text 3", "a*b*cX*d* / e / f"},
      {"Paragraph 2-3", "a*b*c*d* / e / X / f / X"},
      {"Paragraph 2", "a*b*c*d* / e / X / f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    const Outcome appended = Run(r, c.Definition, append);
    EXPECT_EQ(kRTOk, appended.Status);
    EXPECT_EQ(c.Shown, Shown(appended.Records));
  }
}

// A pass-through block begun in paragraph 1 and ended alone in paragraph 3 (a style sheet the editor
// keeps as HTML): a removal that takes one of its ends keeps that end's marker, so that what follows
// the block is written as before, its text, bold run and table as elements, not as raw markup in
// another character set (found fault: removing paragraph 3, which reads empty, made the rest of the
// page pass-through). A removal that takes the whole block takes both markers.
TEST_F(ChunkRuleTest, ARemovalTakingOneEndOfAPassThroughBlockLeavesTheRestAsItWas) {
  const testsupport::Records body = editorbodies::PassThroughAcrossParagraphs();
  const auto remove = [](TavloRTChunk* c) { return c->Remove(); };
  auto removed = [&](const char* definition, std::vector<Rec>* records) {
    return Page(bodymakers::Fixture(body), definition, remove, records);
  };
  auto markers = [](const std::vector<Rec>& records) {
    std::string out;
    for (const Rec& r : records)
      if (r.Signature == 0xFFCC || r.Signature == 0xFFCD) out += r.Signature == 0xFFCC ? "begin " : "end ";
    return out;
  };
  std::vector<Rec> records;
  const std::string before = removed(nullptr, &records);
  const size_t restAt = before.find("Selecci");
  ASSERT_NE(std::string::npos, restAt) << before;
  const std::string rest = before.substr(restAt);
  ASSERT_NE(std::string::npos, rest.find("<table")) << rest;
  ASSERT_NE(std::string::npos, rest.find("<b>bold words</b>")) << rest;
  const struct {
    const char* Definition;
    const char* Markers;  // the pass-through markers left, in order
  } cases[] = {
      {"Paragraph 3", "begin end "},
      {"Paragraph 1", "begin end "},
      {"Paragraph 2-3", "begin end "},
      {"Paragraph 1,3", ""},
      {"Paragraph 1-3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    const std::string page = removed(c.Definition, &records);
    EXPECT_EQ(c.Markers, markers(records));
    const size_t at = page.find("Selecci");
    ASSERT_NE(std::string::npos, at) << page;
    EXPECT_EQ(rest, page.substr(at));
  }
}

// On samples/tables.cd, as a caller finds it: a count with an Everything clause is the count without
// it, and AppendText on the paragraphs of a table (which together take the table) writes behind each
// paragraph, as on each alone, and not once behind the table (found faults: counts of 1, 2 and 1; one
// "zz" behind the table where there were 15).
TEST_F(ChunkRuleTest, OnTheTablesSampleCountsWithEverythingAndAppendsOnATablesParagraphs) {
  auto withChunk = [&](const char* definition, const std::function<void(TavloRTChunk*)>& f) {
    LSXLsiSession session;
    plat::NoteHandle note = db->Open(db->AddDocument());
    Sample("tables.cd")(note);
    auto* item = new TavloRTItem(&session);
    EXPECT_EQ(kRTOk, item->ConnectBackend(note, kBody, 0));
    TavloRTChunk* chunk = item->DefineChunk(definition);
    EXPECT_NE(nullptr, chunk) << definition;
    if (chunk != nullptr) f(chunk);
    EXPECT_EQ(kRTOk, item->Save());
    std::vector<Rec> records = testsupport::StoredRecords(note, kBody);
    plat::NoteClose(note);
    return records;
  };
  auto count = [&](const char* definition, const char* kind) {
    int n = -2;
    withChunk(definition, [&](TavloRTChunk* c) { n = c->GetCount(kind); });
    return n;
  };
  const struct {
    const char* Definition;
    const char* Kind;
    int Count;
  } counts[] = {{"Text *", "Text", 43},
                {"Everything; Text *", "Text", 43},
                {"Table *", "Table", 4},
                {"Everything; Table *", "Table", 4},
                {"Paragraph 4-6", "Paragraph", 3},
                {"Everything; Paragraph 4-6", "Paragraph", 3},
                {"Everything; Paragraph 2", "Paragraph", 1}};
  for (const auto& c : counts) EXPECT_EQ(c.Count, count(c.Definition, c.Kind)) << c.Definition;

  // The paragraphs of table 1, each with its text, and where each "zz" lands: behind which text.
  const int paragraphs = count("Table 1; Paragraph *", "Paragraph");
  ASSERT_GT(paragraphs, 1);
  const Reading before = Read(withChunk("Table 1; Paragraph *", [](TavloRTChunk*) {}));
  const Reading after = Read(withChunk("Table 1; Paragraph *", [](TavloRTChunk* c) { EXPECT_EQ(kRTOk, c->AppendText("zz", 2, "")); }));
  size_t written = 0;
  for (const std::string& line : after.Lines) written += line == "zz" ? 1 : 0;
  EXPECT_EQ(static_cast<size_t>(paragraphs), written);
  EXPECT_EQ(before.Lines.size() + written, after.Lines.size());
  // None behind the table's end: the paragraph after the table is the one it was.
  EXPECT_EQ(before.Tables, after.Tables);
}

// A paragraph change of the runs of a numbered list's items (each target begins inside an item)
// changes the items' definition once, so that they stay one list, numbered on, on lists.cd and on a
// body whose definitions stand where the editor writes them; one item changed alone shows its new
// alignment in the page, in its list (found faults: the steps lost their list; a list cut into lists
// numbered 1, 1, 1; the item kept its list's look).
TEST_F(ChunkRuleTest, AParagraphChangeOfListItemsKeepsTheListAndShowsInThePage) {
  const auto right = [](TavloRTChunk* c) { return c->ChangeParagraph("Justify=Right", "", 0); };
  // The part of the page from the first item of the numbered list to the list's end.
  auto numbered = [](const std::string& page, const char* first) {
    const size_t at = page.find(first);
    const size_t open = page.rfind("<ol", at);
    const size_t close = page.find("</ol>", at);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos) return page;
    return page.substr(open, close + 5 - open);
  };
  auto rule = [](const std::string& page, const std::string& list) {
    const size_t classAt = list.find("class=\"pabid");
    if (classAt == std::string::npos) return std::string();
    const std::string name = list.substr(classAt + 7, list.find('"', classAt + 7) - classAt - 7);
    const size_t at = page.find(name + " {");
    return at == std::string::npos ? std::string() : page.substr(at, page.find('}', at) + 1 - at);
  };
  const struct {
    const char* Body;
    bodymakers::BodyMaker Make;
    const char* Items;  // the numbered items' paragraphs
    const char* First;  // the first item's text
    const char* Second; // the second one's
    int Count;
  } cases[] = {{"lists.cd", Sample("lists.cd"), "Paragraph 9-11", "Lock the door.", "Walk to the station.", 3},
               {"numbered and bullet lists", bodymakers::Fixture(editorbodies::NumberedAndBulletLists()),
                "Paragraph 5-7", "lock up", "walk to the", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    for (const char* runs : {"", "; Text *", "; Text 1"}) {
      const std::string definition = c.Items + std::string(runs);
      SCOPED_TRACE(definition);
      const std::string page = Page(c.Make, definition.c_str(), right);
      const std::string list = numbered(page, c.First);
      EXPECT_EQ(1u, [&] {
        size_t n = 0;
        for (size_t at = list.find("<ol"); at != std::string::npos; at = list.find("<ol", at + 1)) ++n;
        return n;
      }()) << list;
      size_t items = 0;
      for (size_t at = list.find("<li"); at != std::string::npos; at = list.find("<li", at + 1)) ++items;
      EXPECT_EQ(static_cast<size_t>(c.Count), items) << list;
      EXPECT_NE(std::string::npos, rule(page, list).find("text-align: right")) << rule(page, list);
      EXPECT_NE(std::string::npos, rule(page, list).find("decimal")) << rule(page, list);
    }
    // The second item alone: in the list still, aligned as changed.
    const std::string single = std::string(c.Items).substr(0, std::string(c.Items).find('-'));
    const std::string second = "Paragraph " + std::to_string(std::stoi(single.substr(10)) + 1);
    const std::string page = Page(c.Make, second.c_str(), right);
    const std::string list = numbered(page, c.First);
    const size_t item = list.rfind("<li", list.find(c.Second));
    ASSERT_NE(std::string::npos, item) << list;
    EXPECT_NE(std::string::npos, list.substr(item, list.find('>', item) - item).find("text-align: right")) << list;
    EXPECT_EQ(std::string::npos, rule(page, list).find("text-align")) << rule(page, list);
  }
}

// Inside a paragraph lies what follows the records that open it: a removal takes its runs and leaves
// its paragraph record, its definition and its reference, so that the paragraph stays, empty, with
// its look; the paragraphs around it keep every record.
TEST_F(ChunkRuleTest, InsideAParagraphLeavesItsOwnOpeningRecords) {
  testsupport::Records r;
  r.PabDef(1).PabRef(1).Text("first");
  r.Par().PabDef(testsupport::PabSpec{.Id = 2, .Justify = 3}).PabRef(2).Text("gone").Text(" too");
  r.Par().PabRef(1).Text("last");
  const Outcome removed = Run(r, "Inside Paragraph 2", [](TavloRTChunk* c) { return c->Remove(); });
  EXPECT_EQ(kRTOk, removed.Status);
  std::vector<uint16_t> signatures;
  for (const Rec& rec : removed.Records) signatures.push_back(rec.Signature);
  EXPECT_EQ((std::vector<uint16_t>{0xFF82, 0x83, 0xFF85, 0x81, 0xFF82, 0x83, 0x81, 0x83, 0xFF85}), signatures);
  const Reading reading = Read(removed.Records);
  EXPECT_EQ((std::vector<std::string>{"first", "", "last"}), reading.Lines);
  EXPECT_EQ((std::vector<uint16_t>{0, 3, 0}), reading.Justify);
}

}  // namespace
