/*
 * Prepares one run of records for rendering and writes the style block, the end of the head and
 * the body tag. WriteStyleSheetAndHead drives it: StyleScan walks the run once, counts fonts and
 * collects the class rules of paragraph, list and cell-border records, and CloseStyleBlock writes
 * what was collected. WriteBodyFont then picks the body font from the counts, so it has to follow
 * the scan, and WriteBodyTag reads the colour that it settled. The steps share their results
 * through the context: counts, kept rules, BaseFont and table depths. At the end the run's fonts
 * get style mappings, and the depths and per-level table state go back to zero for the pass that
 * writes the records.
 */
#include "htmlgen/head.h"

#include "htmlgen/cellrecord.h"
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "htmlgen/cellrecord.h"
#include "htmlgen/fontmarkup.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/tagstack.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

// The same text is written to open the block and compared later with the tail of the output to
// find out whether the block stayed empty, so both uses must go through this constant.
constexpr char kStyleOpen[] = "<style type=\"text/css\">";
constexpr size_t kStyleOpenLength = sizeof(kStyleOpen) - 1;
constexpr size_t kExtendedPABLength = 70;    // a definition longer than this carries the margin extension
constexpr uint16_t kTwipsPerInch = 1440;
constexpr int kListIndent = 360;             // twips a list item's bullet stands out
// Outside tables and layers a list with a larger margin than this (1.2 inches) is placed like a
// paragraph instead of being measured from the edge or from the previous list.
constexpr uint16_t kPlainListMaxMargin = 1728;
constexpr uint8_t kCountLimit = 255;
// Head start of the default face, size and colour. Another value becomes the body font only when
// its runs outnumber the default's by about this many, so a few odd runs do not change the page.
constexpr uint8_t kCountSeed = 50;
constexpr uint8_t kDefaultFace = 1;
constexpr uint8_t kFamilyListFace = 255;     // the body font is the first row's family list
constexpr uint8_t kDefaultSize = 10;
constexpr uint16_t kLastPaletteColour = 239;
constexpr char kPageBackground[] = "#ffffff";
constexpr size_t kClosingTextSize = 256;

// Table begin record: the two inter-cell spacing words.
constexpr size_t kTableSpacing = 8;
// Second flags of a list definition: the bullet's look and the numbering style.
constexpr uint16_t kBulletCircle = 0x0800;
constexpr uint16_t kBulletUnchecked = 0x2000;
constexpr uint16_t kBulletSquare = 0x1000;
constexpr uint16_t kBulletChecked = 0x0002;
// These reuse bits of the bullet looks: 0x1000 is also the square bullet and 0x0800 the circle.
// The flags can therefore be read only once it is known whether the list is bulleted or numbered.
constexpr uint16_t kNumberAlpha = 0x1000;
constexpr uint16_t kNumberUpper = 0x0800;
constexpr uint16_t kNumberRoman = 0x0002;

void Trace(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

// The end record itself belongs to the run. Without an end record the run goes on to the end of
// the chain, where the null node stops the loops.
bool InRange(const XMLGen_Info* ctx, const CDRecordNode* node) {
  if (node == nullptr) return false;
  return ctx->RangeEndRecord == nullptr || node->Sequence <= ctx->RangeEndRecord->Sequence;
}

// Begin and end records name what they open or close in the word at byte 4. A record too short to
// hold it gives 0, which the callers treat as no match.
uint16_t InnerSignature(const CDRecordNode* node) {
  if (node->Data == nullptr || node->Length < 6) return 0;
  return plat::GetU16(node->Data + 4);
}

bool IsTableBegin(CDRecordSignature s) { return s == kSigTableBegin || s == kSigLayoutTableBegin; }
bool IsTableEnd(CDRecordSignature s) { return s == kSigTableEnd || s == kSigLayoutTableEnd; }
bool IsCell(CDRecordSignature s) { return s == kSigTableCell || s == kSigLayoutTableCell; }
bool IsTextRun(CDRecordSignature s) { return s == kSigTextRun || s == kSigBidiTextRun; }

bool Has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

// The line feed that the options ask for after a block of markup, or nothing.
const char* LineFeed(const XMLGen_Info* ctx) {
  // Quoted-printable output gets no line feed even when the options ask for one. ClassRule also
  // tests the first character of the result to choose between a line feed and a space.
  const bool asked = Has(ctx->OutputFlags, OutputFlags::AddNewlinesNL | OutputFlags::AddNewlinesCRLF);
  return asked && !Has(ctx->EncodingFlags, EncodingFlags::QuotedPrintable) ? "\n" : "";
}

// The value of an option, in the session's option buffer; null when the key is absent.
const char* OptionValue(XMLGen_Info* ctx, const char* key) {
  // Lookups share this one buffer, so a returned value lasts only until the next lookup. Callers
  // append or examine it before they ask for another key.
  char* value = ctx->Session->OptionValue;
  if (ctx->OptionText == nullptr ||
      GetOptionValue(ctx->OptionText, key, value, sizeof ctx->Session->OptionValue) == 0)
    return nullptr;
  return value;
}

// The counters are single bytes. Without the stop at 255 a font used in 256 runs would wrap to
// zero and look unused.
void AddCount(uint8_t& count) {
  if (count < kCountLimit) ++count;
}

// A rule text built in a fixed block; the first piece that does not fit stops all writing.
class RuleText {
 public:
  // The block belongs to the caller and is emptied here, so cap must be at least 1 and two rules
  // cannot be built in one block at the same time.
  RuleText(char* block, size_t cap) : block_(block), cap_(cap) { block_[0] = '\0'; }

  void Put(std::string_view text) {
    // Once a piece has been refused, later ones are dropped too, even if they would fit. The text
    // is then a clean beginning of the rule and not one with a hole in the middle.
    if (failed_) return;
    // The extra byte is the terminator. With 512 bytes of room and 500 used, 11 more characters
    // fit and 12 do not. The subtraction cannot wrap because the length stays below the room.
    if (text.size() + 1 > cap_ - length_) {
      failed_ = true;
      return;
    }
    std::memcpy(block_ + length_, text.data(), text.size());
    length_ += text.size();
    block_[length_] = '\0';
  }
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (failed_) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(block_ + length_, cap_ - length_, format, args);
    va_end(args);
    // vsnprintf returns the length the piece needed, not what it wrote. When that does not fit,
    // the cut-off piece is taken back by ending the text at its old length, so half a declaration
    // never stays.
    if (n < 0 || static_cast<size_t>(n) + 1 > cap_ - length_) {
      block_[length_] = '\0';
      failed_ = true;
      return;
    }
    length_ += static_cast<size_t>(n);
  }
  // Removes the tail once if the text ends in it and otherwise changes nothing. Inline
  // declarations use it to lose their final space.
  void DropTrailing(std::string_view tail) {
    if (length_ >= tail.size() && std::memcmp(block_ + length_ - tail.size(), tail.data(), tail.size()) == 0) {
      length_ -= tail.size();
      block_[length_] = '\0';
    }
  }

  const char* Text() const { return block_; }
  bool Failed() const { return failed_; }

 private:
  char* block_;
  size_t cap_;
  // Characters written so far without the terminator; always less than cap_.
  size_t length_ = 0;
  bool failed_ = false;
};

// 1440 twips make an inch, so the 360 twips of a list bullet give 0.25.
double Inches(double twips) { return twips / kTwipsPerInch; }
// A margin or padding that would reach left of the window (or of its cell) starts at its edge instead.
double EdgeInches(double twips) { return twips > 0 ? twips / kTwipsPerInch : 0.0; }

// ---------------------------------------------------------------------------------------------
// The class rules of the run

// The border declarations of a cell with these widths (pixels), each ended by "; ".
void BorderDeclarations(RuleText& rule, unsigned top, unsigned right, unsigned bottom, unsigned left) {
  // Four equal widths share one declaration: four zeros give no border, four twos a single 2px
  // border.
  if (top == right && top == bottom && top == left) {
    if (top == 0)
      rule.Put("border:none; ");
    else
      rule.Format("border:%upx solid black; ", top);
    return;
  }
  // Unequal widths are spelled out side by side, and a zero side is declared as none instead of
  // being left out. Widths of 1 at top and bottom and 0 at the sides thus give four declarations,
  // two of them none.
  auto side = [&](const char* none, const char* format, unsigned width) {
    if (width == 0)
      rule.Put(none);
    else
      rule.Format(format, width);
  };
  side("border-top:none; ", "border-top:%upx solid black; ", top);
  side("border-left:none; ", "border-left:%upx solid black; ", left);
  side("border-right:none; ", "border-right: %upx solid black; ", right);
  side("border-bottom:none; ", "border-bottom: %upx solid black; ", bottom);
}

// One pass over the run's records. Run feeds table, layer and cell records into the nesting state,
// and ClassRule reads that state when a definition comes up, because the same definition gets
// other margins inside a table than on the open page. An object serves a single run.
class StyleScan {
 public:
  StyleScan(XMLGen_Info* ctx, char* block) : ctx_(ctx), block_(block) {}

  RTStatus Run();

 private:
  // Index into the per-level arrays: 0 outside tables, and the last level for tables nested deeper
  // than the writer keeps.
  uint16_t Level() const { return std::min<uint16_t>(ctx_->TableDepth, kMaxTableLevels); }
  // Decides how margins are read. On the open page the first inch is the page margin and is taken
  // off; within a table or layer other reference points apply.
  bool InTableOrLayer() const { return ctx_->TableDepth != 0 || ctx_->LayerDepth != 0; }
  bool Inline() const { return Has(ctx_->StyleFlags, StyleFlags::MoveStylesInline); }

  void EnterTable(const CDRecordNode* node);
  void LeaveTable();
  RTStatus BorderRule(const CDRecordNode* cell);
  RTStatus ClassRule(CDRecordNode* node);
  void LeftMargin(RuleText& rule, const _CDPABDEFEXT& def, bool list);
  void ListMargins(RuleText& rule, int margin, int reference, bool relativeToPrevious);
  void ListStyle(RuleText& rule, const _CDPABDEFEXT& def, bool bullet);

  XMLGen_Info* ctx_;
  char* block_;
  int tableNesting_ = 0;  // tables open in the scan, beyond the levels the writer keeps
  // The latest cell seen at a level, or null before the table's first one. The nodes belong to the
  // record chain. Cells are noted only when the CSSBorders option is on, so without it margins are
  // not measured from a cell.
  const CDRecordNode* cells_[kMaxTableLevels + 1] = {};
  bool havePrevious_ = false;  // the last definition handled was a list
  // Holds values only while havePrevious_ is true; it is not initialised before that.
  _CDPABDEFEXT previous_;
  bool imageMark_ = false;  // a list rule has named a bullet image
};

void StyleScan::EnterTable(const CDRecordNode* node) {
  // The true nesting is counted apart from the capped depth so that begin and end records stay
  // paired. Two tables beyond the limit need two ends before the depth starts to fall.
  ++tableNesting_;
  ctx_->TableDepth = static_cast<uint16_t>(std::min<int>(tableNesting_, kMaxTableLevels));
  const uint16_t level = Level();
  // A record too short for both spacing words leaves the level's former values in place.
  if (node->Data != nullptr && node->Length >= kTableSpacing + 4) {
    ctx_->TableSpacing[level][0] = plat::GetU16(node->Data + kTableSpacing);
    ctx_->TableSpacing[level][1] = plat::GetU16(node->Data + kTableSpacing + 2);
  }
  // Without this a definition ahead of the new table's first cell would be measured from a cell of
  // an earlier table at the same level.
  cells_[level] = nullptr;
}

void StyleScan::LeaveTable() {
  // The slot has to be cleared before the count drops, while Level still names the table that is
  // closing. An end record without a begin leaves the nesting at zero.
  cells_[Level()] = nullptr;
  if (tableNesting_ > 0) --tableNesting_;
  ctx_->TableDepth = static_cast<uint16_t>(std::min<int>(tableNesting_, kMaxTableLevels));
}

RTStatus StyleScan::BorderRule(const CDRecordNode* cell) {
  // A cell too short to hold its border word gets no rule, and the run continues.
  if (cell->Data == nullptr || cell->Length < kCellBorderWordAt + 2) return kRTOk;
  const CellFields f = ReadCellFields(cell);
  // One key per set of four widths, compared whole: a width of ten or more never makes two sets
  // share a key (and so a rule).
  char key[kBorderClassKeySize];
  BorderClassKey(f, key);
  // Cells with the same four widths share one rule, so a large uniform table adds a single entry.
  for (uint16_t i = 0; i < ctx_->BorderClassCount; ++i)
    if (std::strcmp(ctx_->BorderClassKeys[i], key) == 0) return kRTOk;
  // When the slots are used up, further width sets go without a rule; this does not count as an
  // error.
  if (ctx_->BorderClassCount >= kMaxBorderClassRules) return kRTOk;

  char text[512];
  RuleText rule(text, sizeof text);
  // Class mode: a whole rule for data and header cells; inline mode: the declarations, each ended by
  // "; " so that the cell's other declarations can follow.
  if (!Inline()) rule.Format("td.brdr%s, th.brdr%s {", key, key);
  BorderDeclarations(rule, f.Top, f.Right, f.Bottom, f.Left);
  if (!Inline()) rule.Put("}");
  if (rule.Failed()) return kRTNoMemory;
  // The rule was built on the stack, so the context needs a copy in the session's pool. The count
  // goes up only after the copy has succeeded.
  char* copy = DuplicatePoolText(ctx_->Session, POOL_HERE, rule.Text(), 0);
  if (copy == nullptr) return kRTNoMemory;
  const uint16_t n = ctx_->BorderClassCount++;
  ctx_->BorderClassRules[n] = copy;
  std::memcpy(ctx_->BorderClassKeys[n], key, kBorderClassKeySize);
  return kRTOk;
}

// The margins of a list definition measured from a reference margin: the bullet stands out
// kListIndent twips, so an indent smaller than that is taken up by the padding alone.
void StyleScan::ListMargins(RuleText& rule, int margin, int reference, bool relativeToPrevious) {
  // Measured from a previous list at 1440, a margin of 2160 is a step of 720 and gives 0.25in
  // margin plus the fixed padding. The same margin of 1440 is a step of 0 and gives no margin and
  // 0.25in padding; 1080 is a step of -360 and gives 0.50in padding. When not relative to a
  // previous list, a step under 360 simply ends at margin 0.
  const int step = margin - reference;
  if (relativeToPrevious && step < kListIndent)
    rule.Format("margin-left: 0.0in; padding-left: %4.2fin; ", Inches(kListIndent - step));
  else
    rule.Format("padding-left: 0.25in; margin-left: %4.2fin; ", EdgeInches(step - kListIndent));
}

// Three forms are tried in order: offset, percentage, then the plain margin in twips. The first
// that applies decides, and it may decide to write nothing.
void StyleScan::LeftMargin(RuleText& rule, const _CDPABDEFEXT& def, bool list) {
  // The offset and percentage fields belong to the extension, so they may be used only when the
  // definition is long enough to carry it.
  const bool extended = def.Length > kExtendedPABLength;
  const bool kept = Has(def.Flags2, kPAB2KeepLeft | kPAB2KeepFirst);
  if (extended && Has(def.Flags2, kPAB2LeftOffset)) {
    if (list || kept) return;
    // On the open page the offset includes the page's own inch: 2160 gives 0.50in there. In a
    // table or layer it is taken whole, 1.50in, and exactly one inch writes nothing.
    const uint16_t offset = def.LeftMarginOffset;
    if (InTableOrLayer()) {
      if (offset != kTwipsPerInch) rule.Format("margin-left: %4.2fin; ", Inches(offset));
    } else if (offset > kTwipsPerInch) {
      rule.Format("margin-left: %4.2fin; ", Inches(offset - kTwipsPerInch));
    }
    return;
  }
  // A percentage of zero counts as not given and falls through to the margin in twips.
  if (extended && Has(def.Flags2, kPAB2LeftPercent) && def.LeftMarginPercent != 0) {
    // A list splits its percentage so that the bullet has room in the padding: 20 becomes 13%
    // margin and 7% padding, 5 becomes no margin and 5% padding, and anything below 3 becomes a 2%
    // margin.
    const int percent = def.LeftMarginPercent;
    if (!list)
      rule.Format("margin-left: %3d%%; ", percent);
    else if (percent < 3)
      rule.Put("margin-left: 2%; ");
    else if (percent < 7)
      rule.Format("margin-left: 0%%; padding-left: %3d%%; ", percent);
    else
      rule.Format("margin-left: %3d%%; padding-left: 7%%; ", percent - 7);
    return;
  }

  const int margin = def.LeftMargin;
  // On the open page a paragraph at 2160 gets 0.50in and one at 1440 or less gets nothing. The
  // first list of a row counts from the left edge, so 1440 gives (1440 - 360) / 1440 = 0.75in; a
  // list directly after another counts from that one.
  if (!InTableOrLayer()) {
    if (!list || margin > kPlainListMaxMargin) {
      if (!kept && margin > kTwipsPerInch) rule.Format("margin-left: %4.2fin; ", Inches(margin - kTwipsPerInch));
    } else if (!havePrevious_) {
      rule.Format("padding-left: 0.25in; margin-left: %4.2fin; ", EdgeInches(margin - kListIndent));
    } else {
      ListMargins(rule, margin, previous_.LeftMargin, true);
    }
    return;
  }
  const CDRecordNode* cell = cells_[Level()];
  const bool haveCell = cell != nullptr && cell->Data != nullptr && cell->Length >= kCellLeftMarginAt + 2;
  // A paragraph whose margin equals the cell's needs no declaration. For a first list in a cell
  // with margin 60, a margin of 780 is 720 inside and gives 0.25in, while 240 is only 180 inside,
  // so it is measured from zero and ends at margin 0.
  const int cellMargin = haveCell ? plat::GetU16(cell->Data + kCellLeftMarginAt) : 0;
  if (!list) {
    if (!kept && (!haveCell || margin != cellMargin))
      rule.Format("margin-left: %4.2fin; ", EdgeInches(margin - kTwipsPerInch));
  } else if (havePrevious_) {
    ListMargins(rule, margin, previous_.LeftMargin, true);
  } else if (haveCell) {
    // A list just inside a cell is measured from the cell's margin once it stands out that far.
    if (margin - cellMargin >= kListIndent)
      ListMargins(rule, margin, cellMargin, false);
    else
      ListMargins(rule, margin, 0, false);
  }
}

void StyleScan::ListStyle(RuleText& rule, const _CDPABDEFEXT& def, bool bullet) {
  const char* type;
  const char* image = nullptr;
  if (bullet) {
    // The first flag that matches wins, so the order settles definitions that carry several. The
    // check-box looks name fixed images inside the message; the others use the graphics configured
    // in the context, which may be missing.
    if (Has(def.Flags2, kBulletCircle)) {
      type = "circle";
      image = ctx_->CSSCircleBulletGraphic;
    } else if (Has(def.Flags2, kBulletUnchecked)) {
      type = "circle";
      image = "cid:_a_unchecked";
    } else if (Has(def.Flags2, kBulletSquare)) {
      type = "square";
      image = ctx_->CSSSquareBulletGraphic;
    } else if (Has(def.Flags2, kBulletChecked)) {
      type = "disc";
      image = "cid:_a_checked";
    } else {
      type = "disc";
      image = ctx_->CSSBulletGraphic;
    }
  } else {
    // The style is coded in combinations, and all three bits must be tested first because they
    // would also satisfy each pair: 0x1802 is lower-alpha, 0x1800 upper-alpha, 0x0802 upper-roman
    // and 0x1002 lower-roman. A single bit alone stays decimal.
    const uint16_t f = def.Flags2;
    if (Has(f, kNumberAlpha) && Has(f, kNumberUpper) && Has(f, kNumberRoman))
      type = "lower-alpha";
    else if (Has(f, kNumberRoman) && Has(f, kNumberUpper))
      type = "upper-roman";
    else if (Has(f, kNumberRoman) && Has(f, kNumberAlpha))
      type = "lower-roman";
    else if (Has(f, kNumberAlpha) && Has(f, kNumberUpper))
      type = "upper-alpha";
    else
      type = "decimal";
  }
  if (image != nullptr && image[0] != '\0') {
    rule.Format("list-style: url('%s') %s; ", image, type);
    // CSS lists inherit the image of a list around them, and setting the type alone would not
    // remove it. From the first image on, rules without one therefore set the whole list-style
    // shorthand.
    imageMark_ = true;
  } else if (imageMark_) {
    rule.Format("list-style: url('') %s; ", type);
  } else {
    rule.Format("list-style-type: %s; ", type);
  }
}

RTStatus StyleScan::ClassRule(CDRecordNode* node) {
  _CDPABDEFEXT def;
  // An unreadable definition is passed over without an error so that one bad record does not end
  // the rendering. The memory of the previous list stays as it was.
  if (node->Data == nullptr || ReadPABDefinition(node->Data, node->Length, &def) != kRTOk) return kRTOk;
  if (MapPABID(ctx_, def.PABID) != def.PABID) return kRTOk;  // consolidated into another definition

  // A definition that carries both list flags is treated as a bullet list.
  const bool bullet = Has(def.Flags, kPABBulletList);
  const bool numbered = !bullet && Has(def.Flags, kPABNumberedList);
  const bool list = bullet || numbered;
  const bool extended = def.Length > kExtendedPABLength;
  const bool relative = Has(ctx_->MarkupFlags, MarkupFlags::RelativeIndents);
  const bool outside = !InTableOrLayer();

  // Rules are built one after another in the same scratch block, so a rule must be handed to
  // KeepClassRule before the next definition starts.
  RuleText rule(block_, kXMLScratchSize);
  if (!Inline()) rule.Format("%s.pabid%u {", bullet ? "ul" : numbered ? "ol" : "div", def.PABID);
  if (list) RegisterPABDefinition(ctx_, node);

  // Measures against the previous list, so it has to run before previous_ is replaced further
  // down.
  LeftMargin(rule, def, list);

  // On the open page the percentage is the position of the right edge, so 80 leaves a margin of
  // 20%. In a table or layer it is written as it stands. Values outside 1 to 99 write nothing.
  if (extended && !Has(def.Flags2, kPAB2RightOffset) && Has(def.Flags2, kPAB2RightPercent) &&
      def.RightMarginPercent >= 1 && def.RightMarginPercent <= 99)
    rule.Format("margin-right: %3d%%; ", outside ? 100 - def.RightMarginPercent : def.RightMarginPercent);

  // The first line's indent is the difference between its offset and the left one: 1800 against
  // 1440 gives 0.25in. With RelativeIndents the offset less one inch is used instead. An offset of
  // zero counts only in that relative mode.
  if (extended && Has(def.Flags2, kPAB2FirstOffset)) {
    const uint16_t first = def.FirstLineLeftMarginOffset;
    const uint16_t left = def.LeftMarginOffset;
    if (first != left && (first != 0 || relative)) {
      const double indent =
          relative ? first / 1440.0 - 1 : (static_cast<double>(first) - left + kTwipsPerInch) / 1440.0 - 1;
      rule.Format("text-indent: %4.2fin; ", indent);
    }
  } else if (extended && Has(def.Flags2, kPAB2FirstPercent)) {
    const int first = def.FirstLineLeftMarginPercent;
    if (first != def.LeftMarginPercent)
      rule.Format("text-indent: %3d%%; ", relative ? first : first - def.LeftMarginPercent);
  } else if (def.FirstLineLeftMargin != def.LeftMargin) {
    // A first line at 720 under a left margin of 1440 gives -0.50in, a hanging indent. With
    // RelativeIndents the first line's own margin is the indent, here 0.50in.
    const double first = def.FirstLineLeftMargin;
    const double indent =
        relative ? (first + kTwipsPerInch) / 1440.0 - 1 : (first - def.LeftMargin + kTwipsPerInch) / 1440.0 - 1;
    rule.Format("text-indent: %4.2fin; ", indent);
  }

  if (Has(def.Flags2, kPAB2RTL)) {
    rule.Put(" direction: rtl;");
    // Once one right-to-left definition has been seen, those after it that run left to right say
    // so explicitly; the ones before it carry no direction. The flag lives in the context and is
    // not reset here.
    ctx_->RightToLeftSeen = 1;
  } else if (ctx_->RightToLeftSeen != 0) {
    rule.Put(" direction: ltr;");
  }

  if (list) {
    ListStyle(rule, def, bullet);
    rule.Put("margin-top: 0; margin-bottom: 0; ");
    // The items' alignment (a list does not take one from the page's division around it).
    if (def.JustifyMode == kJustifyRight)
      rule.Put("text-align: right; ");
    else if (def.JustifyMode == kJustifyCenter)
      rule.Put("text-align: center; ");
    const bool spaced =
        def.LineSpacing != 0 || def.ParagraphSpacingBefore != 0 || def.ParagraphSpacingAfter != 0;
    // An inline style can hold declarations for one element only, so the second rule for the items
    // is possible only in class mode.
    if (!Inline() && spaced) {
      // The spacing of a list belongs to its items: their rule follows, empty for now.
      rule.Put("}");
      rule.Put(LineFeed(ctx_)[0] != '\0' ? "\n" : " ");
      rule.Format("%s.pabid%u LI {", bullet ? "ul" : "ol", def.PABID);
    }
  } else {
    // Zero means no declaration, 2 the double value, and any other value the one-and-a-half or
    // half step.
    auto spacing = [&](uint16_t value, const char* two, const char* other) {
      if (value == 2)
        rule.Put(two);
      else if (value != 0)
        rule.Put(other);
    };
    spacing(def.LineSpacing, "line-height: 2em; ", "line-height: 1.5em; ");
    spacing(def.ParagraphSpacingBefore, "margin-top: 1em; ", "margin-top: 0.5em; ");
    spacing(def.ParagraphSpacingAfter, "margin-bottom: 1em; ", "margin-bottom: 0.5em; ");
    // With paragraph tags a definition that has no spacing after it still states half a line, so
    // the gap does not depend on the browser's own paragraph margin.
    if (def.ParagraphSpacingAfter == 0 && Has(ctx_->MarkupFlags, MarkupFlags::UsePTags))
      rule.Put("margin-bottom: 0.5em; ");
  }

  if (!Inline())
    rule.Put("} ");
  else
    rule.DropTrailing(" ");

  // A paragraph between two lists clears this, so the second list is measured from the page edge
  // or its cell again and not from the first.
  havePrevious_ = list;
  if (list) previous_ = def;

  // An incomplete rule is never kept: the scan ends with an out-of-memory status.
  if (rule.Failed()) return kRTNoMemory;
  return KeepClassRule(ctx_, def.PABID, rule.Text());
}

RTStatus StyleScan::Run() {
  // Depths must start at zero because the scan counts them from the run's first record.
  // ResetRunState clears them again for the pass that writes.
  ctx_->TableDepth = 0;
  ctx_->LayerDepth = 0;
  // Only the three default entries are set here; the other counts continue from what the context
  // already holds.
  ctx_->ColourCounts[0] = kCountSeed;
  ctx_->FaceCounts[kDefaultFace] = kCountSeed;
  ctx_->SizeCounts[kDefaultSize] = kCountSeed;
  const bool borders = Has(ctx_->OutputFlags, OutputFlags::CSSBorders);
  const bool standardFonts = Has(ctx_->OutputFlags, OutputFlags::StandardFontTags);

  for (CDRecordNode* node = ctx_->CurrentRecord; InRange(ctx_, node); node = node->Next) {
    const CDRecordSignature s = node->Signature;
    RTStatus st = kRTOk;
    if (IsTextRun(s)) {
      // A run with no text after its fixed part does not count towards the body font. Otherwise
      // each run counts once, however long its text is.
      if (node->Data != nullptr && node->Length > kTextRunFixedSize) {
        AddCount(ctx_->FaceCounts[node->Data[4 + kFontIDFace]]);
        AddCount(ctx_->SizeCounts[node->Data[4 + kFontIDPointSize]]);
        AddCount(ctx_->ColourCounts[node->Data[4 + kFontIDColor]]);
      }
    } else if (IsTableBegin(s)) {
      EnterTable(node);
    } else if (IsTableEnd(s)) {
      LeaveTable();
    } else if (s == kSigBegin && InnerSignature(node) == kSigLayer) {
      // The guard keeps the 16-bit depth from wrapping to zero, which would make layer content
      // look like open page content.
      if (ctx_->LayerDepth < UINT16_MAX) ++ctx_->LayerDepth;
    } else if (s == kSigEnd && InnerSignature(node) == kSigLayer) {
      if (ctx_->LayerDepth != 0) --ctx_->LayerDepth;
    } else if (IsCell(s)) {
      // The cell is noted even when standard font tags rule out border classes, since LeftMargin
      // still measures from it.
      if (borders) {
        cells_[Level()] = node;
        if (!standardFonts) st = BorderRule(node);
      }
    } else if (s == kSigPABDefinition) {
      // Handled at its place in the chain, because the rule depends on the table, layer, cell and
      // preceding list in force at this point.
      st = ClassRule(node);
    }
    if (st != kRTOk) return st;
  }
  return kRTOk;
}

// After "AddStyleSheetInfo=": the class rules and the end of the style block, or the empty block
// taken off again. A long document's rules outgrow the output buffer: they go out under the buffer
// rules as the records' output does, rule by rule.
RTStatus CloseStyleBlock(XMLGen_Info* ctx) {
  const bool standardFonts = Has(ctx->OutputFlags, OutputFlags::StandardFontTags);
  const bool hybrid = Has(ctx->MarkupFlags, MarkupFlags::HybridFontTags);
  const size_t used = static_cast<size_t>(ctx->OutputCursor - ctx->OutputBuffer);
  // True when nothing has followed the opening tag, that is, when the style sheet option added no
  // text of its own. The length check keeps the comparison inside the buffer.
  const bool endsWithOpen =
      used >= kStyleOpenLength && std::memcmp(ctx->OutputCursor - kStyleOpenLength, kStyleOpen, kStyleOpenLength) == 0;
  const bool classBorders = !Has(ctx->StyleFlags, StyleFlags::MoveStylesInline);
  // Border rules count only in class mode, since inline output has no selectors to name them. With
  // standard font tags the collected rules do not keep an otherwise empty block alive.
  const bool noRules = (ctx->PABClassCount == 0 && (ctx->BorderClassCount == 0 || !classBorders)) || standardFonts;
  if (endsWithOpen && noRules) {
    ctx->OutputCursor -= kStyleOpenLength;
    // The cursor has moved back over the tag; zeroing the bytes leaves nothing of it behind the
    // cursor.
    std::memset(ctx->OutputCursor, 0, kStyleOpenLength);
    return kRTOk;
  }
  if (!standardFonts || hybrid) {
    const char* lf = LineFeed(ctx);
    AppendOutputText(ctx, lf);
    for (uint16_t i = 0; i < ctx->PABClassCount; ++i) {
      AppendOutputText(ctx, ctx->PABClassRules[i]);
      AppendOutputText(ctx, lf);
      if (const RTStatus st = ApplyBufferRules(ctx)) return st;
    }
    for (size_t i = 0; i < ClassRulesPastSlots(ctx); ++i) {
      AppendOutputText(ctx, ClassRulePastSlots(ctx, i));
      AppendOutputText(ctx, lf);
      if (const RTStatus st = ApplyBufferRules(ctx)) return st;
    }
    // The cell-border classes the table writer names in class mode.
    for (uint16_t i = 0; classBorders && i < ctx->BorderClassCount; ++i) {
      if (ctx->BorderClassRules[i] == nullptr) continue;
      AppendOutputText(ctx, ctx->BorderClassRules[i]);
      AppendOutputText(ctx, lf);
    }
  }
  AppendOutputText(ctx, "</style>");
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// The body font

uint8_t MostFrequent(const uint8_t (&counts)[256]) {
  // Only a strictly higher count replaces the best, so ties go to the lower index. Colour 0,
  // seeded with 50 and otherwise unused, still wins against another colour with 50 runs and loses
  // to one with 51.
  size_t best = 0;
  for (size_t i = 1; i < 256; ++i)
    if (counts[i] > counts[best]) best = i;
  return static_cast<uint8_t>(best);
}

// Builds the markup of a font without writing it and records it as the item's style mapping of that
// FONTID. The opening markup stays in FontTagsText, the closing tags go to closing.
void BuildFontMapping(XMLGen_Info* ctx, const uint8_t* fontID, const uint8_t* colorValue, int forceSize,
                      int rightToLeft, char* closing, size_t closingCap) {
  ctx->Session->WorkText[0] = '\0';
  closing[0] = '\0';
  // Marks the top of the tag stack so that exactly the tags opened for this font are popped again.
  // Their closing text is collected on the way, and the stack ends as it began.
  const CloseTagNode_Info* top = ctx->OpenTags;
  WriteFontTags(fontID, colorValue, ctx, 1, forceSize, rightToLeft);
  PopCloseTagsToNode(ctx, kMainTagStack, top, closing, closingCap);
  if (ctx->Item != nullptr) ctx->Item->CreateInternalStyleMapping(FontTagsText(ctx), closing, plat::GetU32(fontID));
}

// The declarations of an inline style: between the braces with "UseCurlyBracesInline=", else
// between the first two double quotes.
std::string_view StyleDeclarations(const XMLGen_Info* ctx, std::string_view markup) {
  // Markup this short is taken to hold no style. That case, like a missing opening or closing
  // mark, yields empty declarations and no error.
  constexpr size_t kShortest = 20;
  if (markup.size() <= kShortest) return {};
  const bool braces = ctx->InlineBraceOpen != nullptr && ctx->InlineBraceOpen[0] == '{';
  const char open = braces ? '{' : '"';
  const char close = braces ? '}' : '"';
  const size_t start = markup.find(open);
  if (start == std::string_view::npos) return {};
  const size_t end = markup.find(close, start + 1);
  if (end == std::string_view::npos) return {};
  return markup.substr(start + 1, end - start - 1);
}

void WriteBodyFont(XMLGen_Info* ctx) {
  // The three values are chosen independently, so the result may be a combination that no single
  // run uses.
  const uint8_t face = MostFrequent(ctx->FaceCounts);
  const uint8_t size = MostFrequent(ctx->SizeCounts);
  const uint8_t colour = MostFrequent(ctx->ColourCounts);
  const bool fragment = Has(ctx->OutputFlags, OutputFlags::Fragment);

  if (ctx->Item != nullptr) {
    ctx->Item->DefaultFontFace = kDefaultFace;
    ctx->Item->DefaultFontColor = 0;
    ctx->Item->DefaultFontSize = kDefaultSize;
  }
  const bool familyList = std::memchr(ctx->FontFamilyLists[0], ',', kFontFamilyListSize) != nullptr;
  // BaseFont starts as the default and takes the chosen font only where the output really declares
  // it: in a fragment's font tag or in the body style. When a host option supplies the global
  // style instead, the default stays.
  const uint8_t base[kFontIDSize] = {familyList ? kFamilyListFace : kDefaultFace, 0, 0, kDefaultSize};
  std::memcpy(ctx->BaseFont, base, kFontIDSize);

  if (face == kDefaultFace && colour == 0 && size == kDefaultSize) {
    if (!fragment)
      if (const char* style = OptionValue(ctx, "OpeningGlobalStyle=")) AppendOutputText(ctx, style);
    return;
  }

  // The second byte stays zero: only face, colour and size were counted.
  const uint8_t chosen[kFontIDSize] = {face, 0, colour, size};
  char closing[kClosingTextSize];
  ctx->BaseFontPass = 1;
  BuildFontMapping(ctx, chosen, nullptr, 1, 0, closing, sizeof closing);
  ctx->BaseFontPass = 0;
  // The markup was built for a mapping and not as part of the text, so its font must not remain
  // recorded as the last one written.
  std::memset(ctx->LastFont, 0, kFontIDSize);
  ctx->LastFontPixels = 0;
  ctx->LastLetterSpacing = 0;
  // This is a view and not a copy, so it has to be used before markup for another font is built.
  const std::string_view opening(FontTagsText(ctx));

  if (Has(ctx->OutputFlags, OutputFlags::StandardFontTags)) {
    // A bare font tag without attributes is six characters long, so only longer markup sets
    // anything. ClosingText supplies the matching end tag.
    if (fragment && opening.size() > 6) {
      AppendOutput(ctx, opening.data(), opening.size());
      ctx->ClosingText = "</font>";
      std::memcpy(ctx->BaseFont, chosen, kFontIDSize);
    }
    return;
  }
  // A fragment has no body of its own to style, so in CSS mode it gets no global style.
  if (fragment) return;
  if (const char* style = OptionValue(ctx, "OpeningGlobalStyle=")) {
    AppendOutputText(ctx, style);
    return;
  }
  const std::string_view declarations = StyleDeclarations(ctx, opening);
  AppendOutputText(ctx, kStyleOpen);
  AppendOutputText(ctx, "body {");
  AppendOutput(ctx, declarations.data(), declarations.size());
  AppendOutputText(ctx, "}</style>");
  std::memcpy(ctx->BaseFont, chosen, kFontIDSize);
}

// ---------------------------------------------------------------------------------------------
// Scripts and the end of the head

constexpr const char* kRicoScripts =
    "<script type=\"text/javascript\" src=\"prototype-1.4.0/dist/prototype.js\"></script>"
    "<script type=\"text/javascript\" src=\"rico.js\"></script>";

// A section consists of two blocks whose ids end in e and c. The function hides both and then
// shows the one that ch names, so section markup has to use ids of this form.
constexpr const char* kSectionScript[] = {
    "<script language=\"javascript\" type=\"text/javascript\">",
    "<!--",
    "function expandCollapseSection(i,ch){",
    "  if (document.getElementById){",
    "    document.getElementById('sctn'+i+'e').style.display='none';",
    "    document.getElementById('sctn'+i+'c').style.display='none';",
    "    document.getElementById('sctn'+i+ch).style.display='block';",
    "",
    "  }",
    "}",
    "-->",
    "</script>",
};

// The lines of the tab script; a line holding "%s" takes one of the four tab colours, in order.
constexpr const char* kTabScript[] = {
    "<script language=\"javascript\" type=\"text/javascript\">",
    "<!--",
    "function switchTab(numberOfTabs, tbl, i){",
    "  if (document.getElementById){",
    "    for (f=1;f<numberOfTabs+1;f++){",
    "      document.getElementById('ttbl'+tbl+'row'+f).style.display='none';",
    "      document.getElementById('t'+tbl+'link'+f).style.background='%s';",
    "      document.getElementById('t'+tbl+'link'+f).style.color='%s';",
    "    }",
    "    document.getElementById('ttbl'+tbl+'row'+i).style.display='block';",
    "    document.getElementById('t'+tbl+'link'+i).style.background='%s';",
    "    document.getElementById('t'+tbl+'link'+i).style.color='%s';",
    "  }",
    "}",
    "-->",
    "</script>",
    "<style type=\"text/css\">",
    "",
    "ul#tabnav, ul.tabnav {",
    "font: bold 11px verdana, arial, sans-serif;",
    "list-style-type: none;",
    "padding-bottom: 24px;",
    "border-bottom:1px solid #6c6;",
    "margin: 0;",
    "}",
    "ul#tabnav li, ul.tabnav li {",
    "float: left;",
    "height: 21px;",
    "background-color: #cfc;",
    "margin: 2px 2px 0 2px;",
    "border: 1px solid #6c6;",
    "}",
    "body#tab1 li.tab1, body#tab2 li.tab2,",
    "body#tab3 li.tab3, body#tab4 li.tab4 {",
    "border-bottom: 1px solid #fff;",
    "background-color: #fff;",
    "}",
    "body#tab1 li.tab1 a, body#tab2 li.tab2 a,",
    "body#tab3 li.tab3 a, body#tab4 li.tab4 a {",
    "color: #000;",
    "}",
    "",
    "#tabnav a, .tabnav a {",
    "float: left;",
    "display: block;",
    "color: #666;",
    "text-decoration: none;",
    "padding: 4px;",
    "}",
    "#tabnav a:hover, .tabnav a:hover {",
    "background: #fff;",
    "}",
    "</style>",
};

const char* OrDefault(const char* text, const char* fallback) {
  return text != nullptr && text[0] != '\0' ? text : fallback;
}

void WriteTabScript(XMLGen_Info* ctx) {
  // The order must match the marks in kTabScript: background and text of the unselected tab, then
  // background and text of the selected one.
  const char* colours[] = {
      OrDefault(ctx->CSSTabNoSelBackgroundColor, "#999966"),
      OrDefault(ctx->CSSTabNoSelTextColor, "#333333"),
      OrDefault(ctx->CSSTabSelBackgroundColor, "#cccc99"),
      OrDefault(ctx->CSSTabSelTextColor, "#ffffcc"),
  };
  size_t next = 0;
  for (const char* line : kTabScript) {
    AppendOutputText(ctx, "\n");
    const char* mark = std::strstr(line, "%s");
    // The lines are not printf formats. Only the first mark in a line is replaced, and once the
    // colours are used up a line goes out unchanged.
    if (mark == nullptr || next >= std::size(colours)) {
      AppendOutputText(ctx, line);
      continue;
    }
    AppendOutput(ctx, line, static_cast<size_t>(mark - line));
    AppendOutputText(ctx, colours[next++]);
    AppendOutputText(ctx, mark + 2);
  }
  AppendOutputText(ctx, "\n");
}

// Whether this writer ends the head: without "HeadTag=", or with one that opens the head and leaves
// it open. A given head that ends in "</head>" counts as open: the prologue has taken that end tag
// off again so that the style sheet still lands inside the head, and it is written here after it.
bool HeadLeftOpen(XMLGen_Info* ctx) {
  const char* head = OptionValue(ctx, "HeadTag=");
  // Without the option the head is the built-in one, which still needs its end. A given text
  // without a head tag, or with more text after its end tag, gets nothing added.
  if (head == nullptr) return true;
  if (FindNoCase(head, "<head>") == nullptr) return false;
  constexpr size_t kEndLength = sizeof("</head>") - 1;
  const char* end = FindNoCase(head, "</head>");
  return end == nullptr || end[kEndLength] == '\0';
}

void WriteHeadEnd(XMLGen_Info* ctx) {
  Trace("PrXMLStr - Step 4");
  // For each of the three features, a text given by the host's option replaces the built-in
  // scripts as a whole. All of it must come before the end tag of the head.
  if (Has(ctx->FeatureFlags, FeatureFlags::SupportRico)) {
    const char* given = OptionValue(ctx, "RicoHeader=");
    AppendOutputText(ctx, given != nullptr ? given : kRicoScripts);
  }
  if (Has(ctx->StyleFlags, StyleFlags::SectionsInCSS)) {
    if (const char* given = OptionValue(ctx, "SectionCSSHeader=")) {
      AppendOutputText(ctx, given);
    } else {
      for (const char* line : kSectionScript) {
        AppendOutputText(ctx, "\n");
        AppendOutputText(ctx, line);
      }
      AppendOutputText(ctx, "\n");
    }
  }
  if (Has(ctx->StyleFlags, StyleFlags::TabbedTablesInCSS)) {
    if (const char* given = OptionValue(ctx, "TabbedCSSHeader="))
      AppendOutputText(ctx, given);
    else
      WriteTabScript(ctx);
  }
  AppendOutputText(ctx, "</head>");
}

// ---------------------------------------------------------------------------------------------
// The body tag

// The outermost table starts from the page's background.
void SetPageBackground(XMLGen_Info* ctx) {
  std::snprintf(ctx->CellBackgroundColors[1], kCellColorTextSize, "%s", kPageBackground);
}

void WriteBodyTag(XMLGen_Info* ctx) {
  const bool fragment = Has(ctx->OutputFlags, OutputFlags::Fragment);
  if (!fragment) AppendOutputText(ctx, LineFeed(ctx));
  // A given body text is written even for a fragment and replaces the tag entirely; the page
  // background is then left unset.
  if (const char* given = OptionValue(ctx, "OpeningBody=")) {
    AppendOutputText(ctx, given);
    return;
  }
  if (fragment) return;
  // Relies on WriteBodyFont having settled BaseFont. Index 0 and indexes beyond the palette give
  // black text.
  const uint8_t colour = ctx->BaseFont[kFontIDColor];
  if (Has(ctx->OutputFlags, OutputFlags::StandardFontTags)) {
    AppendOutputText(ctx, "<body bgcolor='#ffffff'>");
  } else if (colour == 0 || colour > kLastPaletteColour) {
    AppendOutputText(ctx, "<body text='#000000' bgcolor='#ffffff'>");
  } else {
    // Red is in the lowest byte, so the bytes are written from low to high: 0x003366CC becomes
    // #cc6633.
    const ColorValue rgb = NotesPaletteTable[colour];
    char tag[64];
    std::snprintf(tag, sizeof tag, "<body text='#%.2x%.2x%.2x' bgcolor='#ffffff'>", rgb & 0xFF, (rgb >> 8) & 0xFF,
                  (rgb >> 16) & 0xFF);
    AppendOutputText(ctx, tag);
  }
  SetPageBackground(ctx);
}

// ---------------------------------------------------------------------------------------------
// A style mapping for every font of the run

void MapRunFonts(XMLGen_Info* ctx) {
  if (ctx->Item == nullptr) return;
  char closing[kClosingTextSize];
  for (const CDRecordNode* node = ctx->CurrentRecord; InRange(ctx, node); node = node->Next) {
    if (!IsTextRun(node->Signature) || node->Data == nullptr || node->Length <= kTextRunFixedSize) continue;
    const uint8_t* fontID = node->Data + 4;
    // The first run that uses a font decides its mapping, including the colour record behind it;
    // later runs with the same font are skipped.
    if (ctx->Item->GetStyleMappingByFontID(plat::GetU32(fontID), 1) != nullptr) continue;
    // A colour applies only when its record directly follows the text run.
    const CDRecordNode* next = node->Next;
    // A colour value follows its record's signature and length bytes: flags, red, green, blue.
    const uint8_t* colour =
        next != nullptr && next->Signature == kSigColor && next->Data != nullptr && next->Length >= 7
            ? next->Data + 2
            : nullptr;
    BuildFontMapping(ctx, fontID, colour, 0, node->Signature == kSigBidiTextRun ? 1 : 0, closing, sizeof closing);
    CloseTags(ctx, kMainTagStack, "*", 0, 0, 0, 0, 0);
    // Same reset as after the body font: markup built only for a mapping must not pass for text
    // already written.
    std::memset(ctx->LastFont, 0, kFontIDSize);
    ctx->LastFontPixels = 0;
    ctx->LastLetterSpacing = 0;
    ctx->BaseFontPass = 0;
  }
}

void ResetRunState(XMLGen_Info* ctx) {
  CloseTags(ctx, kMainTagStack, "*", 0, 0, 0, 0, 0);
  // A table or layer left open at the end of the run would otherwise leave the scan's depth
  // behind, and the writing pass over the same records would start too deep.
  ctx->TableDepth = 0;
  ctx->LayerDepth = 0;
  // The bound is inclusive: level 0 stands for content outside tables and the last level for the
  // deepest one kept.
  for (uint16_t level = 0; level <= kMaxTableLevels; ++level) {
    ctx->ResumeRecord[level] = nullptr;
    ctx->ResumePending[level] = 0;
    ctx->CellEmpty[level] = 0;
  }
  ctx->SectionCount = 0;
  ctx->TableCounter = 0;
  ctx->PositionCell = nullptr;
  for (uint16_t level = 0; level <= kMaxTableLevels; ++level) {
    ctx->TableNumber[level] = 0;
    ctx->TabbedTable[level] = 0;
    ctx->AccordionTable[level] = 0;
    ctx->TableFits[level] = 0;
    ctx->TableNoBorders[level] = 0;
    ctx->TableBorderMode[level] = 0;
  }
}

}  // namespace

RTStatus WriteStyleSheetAndHead(XMLGen_Info* ctx, XMLScratch_Info* scratch) {
  if (ctx == nullptr || ctx->Session == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  // The one block in which the scan builds its paragraph and list rules; without it nothing is
  // written.
  char* block = TakeXMLScratch(scratch);
  if (block == nullptr) return kRTNoMemory;

  const bool fragment = Has(ctx->OutputFlags, OutputFlags::Fragment);
  // A later run of a document whose body is open already adds nothing to the head.
  const bool headOpen = ctx->DocumentBodyOpened == 0 || fragment;
  // With inline styles there is no block to open, but the scan still collects the declarations
  // that go into the elements.
  const bool styleBlock = headOpen && !Has(ctx->StyleFlags, StyleFlags::MoveStylesInline);
  if (styleBlock) AppendOutputText(ctx, kStyleOpen);

  // The scan runs even when the head is already closed, because the class rules, table spacing and
  // counts it records are kept in the context and not only written to the head.
  StyleScan scan(ctx, block);
  if (const RTStatus st = scan.Run()) return st;
  if (headOpen)
    if (const char* info = OptionValue(ctx, "AddStyleSheetInfo=")) AppendOutputText(ctx, info);
  if (styleBlock)
    if (const RTStatus st = CloseStyleBlock(ctx)) return st;

  // A later run keeps the body font of the document's first run, which its body style declares.
  if (headOpen) WriteBodyFont(ctx);
  if (headOpen && !fragment) {
    if (HeadLeftOpen(ctx)) WriteHeadEnd(ctx);
    WriteBodyTag(ctx);
    // Makes later runs skip the head and body tag. A fragment does not set it and is treated as a
    // new start on each run.
    ctx->DocumentBodyOpened = 1;
  } else if (headOpen) {
    WriteBodyTag(ctx);
  }

  // Needs to come before the reset, since building the mappings opens and closes tags on the same
  // stack.
  MapRunFonts(ctx);
  ResetRunState(ctx);
  ctx->PageTopOpen = headOpen && !fragment ? 1 : 0;
  // The append calls above are not checked one by one; text that did not fit shows up in this flag
  // and is reported once, here.
  return ctx->OutputOverflow != 0 ? kRTNoMemory : kRTOk;
}
