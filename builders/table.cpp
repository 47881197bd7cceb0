// The table builder: a whole new table from the table's property string and the column layout that
// AppendTable leaves in the session state.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "builders/builders.h"
#include "builders/buildersigs.h"
#include "builders/buildutil.h"
#include "store/altercontext.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/nocase.h"
#include "platform/bytes.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/elemprops.h"
#include "store/fontspec.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"

using buildutil::Append;
using buildutil::InchesToTwips;
using buildutil::Option;

// When non-zero, AppendCells gives each cell a share of TableBaseWidth, and EmitTable writes
// 0x0003 instead of 0x0002 in the begin record of a table without a property string.
uint32_t TableFitsWindow = 0;

namespace {

// Size of the one pool block that EmitTable lends out in turn: first to the pre-table record, then
// to the table's begin record, then to the cell record. Each user clears the part it needs before
// filling it.
constexpr size_t kScratchSize = 4096;
constexpr uint16_t kDefaultLeftMargin = 1440;
constexpr uint16_t kFitToWindowLeftMargin = 1080;
constexpr uint16_t kCellInset = 40;  // column paragraphs keep this far from the cell's sides
// The fraction a column gets when it is exactly as wide as TableBaseWidth; narrower columns get a
// proportional part.
constexpr uint32_t kFractionalWhole = 28800;

// Paragraph definition fields.
constexpr size_t kDefID = 4, kDefLeft = 14, kDefRight = 16, kDefFirstLeft = 18, kDefFlags = 62, kDefFlags2 = 68;
constexpr size_t kDefLeftOffset = 70, kDefFirstLeftOffset = 74, kDefRightPercent = 80;
// Bytes 0 to 69 come from the definition in force. The fields from offset 70 on start at zero and
// hold only what the builder writes itself.
constexpr size_t kDefCopied = 70;  // the part of the definition in force that new definitions take
constexpr uint16_t kDefDropBits = 0x1400;

// Cell fields.
constexpr size_t kCellRow = 2, kCellColumn = 3, kCellLeft = 4, kCellRight = 6, kCellFraction = 8, kCellBorder = 10,
                 kCellFlags = 11, kCellBorder4 = 12, kCellRowSpan = 14, kCellColumnSpan = 15, kCellBackground = 16;
// ApplyColumn sets or clears the coloured, centre and bottom bits one by one, so the default bit
// 0x02 survives it.
constexpr uint8_t kCellColored = 0x01, kCellDefaultFlags = 0x02, kCellCenter = 0x20, kCellBottom = 0x80;

// The four sides of "CellBorder=": top, bottom, left, right; each 0 none, 1 single, 2 double.
struct CellBorders {
  // The defaults apply when there is no "CellBorder=" key: 0x55 is four two-bit fields and 0x1111
  // four four-bit fields, each holding 1, a single line on every side.
  uint8_t Border = 0x55;
  uint16_t Border4 = 0x1111;
};

// Maps a digit or its letter to a line style; -1 tells ReadCellBorders that the character names
// none.
int SideValue(char c) {
  switch (c) {
    case '0': case 'N': case 'n': return 0;
    case '1': case 'S': case 's': return 1;
    case '2': case 'D': case 'd': return 2;
    default: return -1;
  }
}

// Reads up to four side characters. A missing or unknown one repeats the side before it, but an
// unknown first character, or an empty value, leaves all four sides at 0. "12" gives top 1 and
// bottom, left and right 2.
CellBorders ReadCellBorders(const char* value) {
  int sides[4] = {};
  const size_t length = std::strlen(value);
  const int first = length > 0 ? SideValue(value[0]) : -1;
  if (first >= 0) {
    sides[0] = first;
    for (size_t i = 1; i < 4; ++i) {
      const int v = i < length ? SideValue(value[i]) : -1;
      sides[i] = v >= 0 ? v : sides[i - 1];
    }
  }
  const auto top = static_cast<unsigned>(sides[0]), bottom = static_cast<unsigned>(sides[1]),
             left = static_cast<unsigned>(sides[2]), right = static_cast<unsigned>(sides[3]);
  CellBorders b;
  // Both words keep the order left, right, top, bottom from the low bits up, two bits a side here
  // and four in Border4. "12" packs to 0x9A and 0x2122.
  b.Border = static_cast<uint8_t>((top << 4) | (bottom << 6) | left | (right << 2));
  b.Border4 = static_cast<uint16_t>((top << 8) | (bottom << 12) | left | (right << 4));
  return b;
}

// The first id for the table's paragraph definitions: two past the id in force where the enclosing
// table began, and past every definition the item already holds.
uint16_t FirstTableID(AlterContext_Info* context) {
  const OutputStream_Info& w = context->writer;
  const size_t depth = std::min<size_t>(w.OutputTableDepth, kMaxOutputTableDepth);
  // The id is kept in 32 bits while it is raised, so going one past a held id cannot wrap. With 5
  // saved the search starts at 7; a held definition 9 moves it to 10.
  uint32_t id = static_cast<uint32_t>(w.SavedPABID[depth]) + 2;
  TavloRTItem* item = w.Item;
  const CDRecordList_Info* list = item != nullptr && item->State != nullptr ? item->State->CachedRecords : nullptr;
  if (list != nullptr)
    for (const CDRecordNode* n = NextCDRecord(list, nullptr); n != nullptr; n = NextCDRecord(list, n))
      if (n->Signature == kSigPABDefinition && n->Length >= kDefID + 2) {
        const uint16_t held = plat::GetU16(n->Data + kDefID);
        if (held >= id) id = static_cast<uint32_t>(held) + 1;
      }
  return static_cast<uint16_t>(std::min<uint32_t>(id, 0xFFFF));
}

// The checks made before anything is written: every length that lands in a twips word fits it.
struct TableGeometry {
  // EmitTable carries this margin into the table's own definition; AppendExtensions may replace it
  // before the begin record and the cells are written.
  uint16_t LeftMargin = kDefaultLeftMargin;
  uint16_t ColumnSpacing = 0;
  uint16_t RowSpacing = 0;
  // Set when either side margin is named in the property string; it makes EmitTable write a
  // paragraph definition for the table itself.
  bool MarginGiven = false;
};

// EmitTable calls this before its first append, so a refused length leaves the item without a
// half-written table. The session's OptionValue buffer serves every lookup, so each value has to
// be converted before the next key is read.
RTStatus CheckTable(LSXLsiSession* session, const char* props, uint16_t columns, TableGeometry* g) {
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  if (GetOptionValue(props, "TableMarginLeft=", value, cap) != 0) {
    if (!InchesToTwips(value, &g->LeftMargin)) return kRTBadArgument;
    g->MarginGiven = true;
  }
  // Only the presence of the right margin counts here; its value is not converted.
  if (GetOptionValue(props, "TableMarginRight=", value, cap) != 0) g->MarginGiven = true;
  if (GetOptionValue(props, "ColumnSpacing=", value, cap) != 0 && !InchesToTwips(value, &g->ColumnSpacing))
    return kRTBadArgument;
  if (GetOptionValue(props, "RowSpacing=", value, cap) != 0 && !InchesToTwips(value, &g->RowSpacing))
    return kRTBadArgument;
  // The height is converted just to prove that it can be. AppendCellExtras converts it again when
  // it writes the record, and it does so for column 0 alone, which is why only the first column's
  // string is checked.
  uint16_t unused = 0;
  const char* first = session->State->CellProperties[0];
  if (first != nullptr && GetOptionValue(first, "RowHeight=", value, cap) != 0 && !InchesToTwips(value, &unused))
    return kRTBadArgument;
  // The cells' margins run from the table's left margin across every column.
  uint32_t right = std::max<uint32_t>(g->LeftMargin, kDefaultLeftMargin);
  // The sum runs in 32 bits so that it can be compared with the word limit. Three columns of 21600
  // from 1440 reach 66240 and are refused. Starting from at least 1440 also covers the 1080 margin
  // that AppendExtensions may choose later.
  for (uint16_t c = 0; c < columns; ++c) right += session->State->ColumnWidths[c];
  return right <= 0xFFFF ? kRTOk : kRTBadArgument;
}

// The table's own paragraph definition and its reference.
RTStatus AppendTableDefinition(AlterContext_Info* context, uint16_t left, uint16_t id) {
  uint8_t def[kPABDefinitionMaxSize] = {};
  uint8_t current[kPABDefinitionMaxSize];
  // The definition in force supplies the record header and the formatting; the margins, flags and
  // id are then replaced.
  buildutil::CurrentDefinition(context, current);
  std::memcpy(def, current, kDefCopied);
  plat::PutU16(def + kDefLeft, left);
  plat::PutU16(def + kDefRight, 0);
  plat::PutU16(def + kDefFirstLeft, left);
  plat::PutU16(def + kDefLeftOffset, left);
  plat::PutU16(def + kDefFirstLeftOffset, left);
  plat::PutU16(def + kDefRightPercent, 100);
  plat::PutU16(def + kDefFlags, static_cast<uint16_t>(plat::GetU16(def + kDefFlags) & ~kDefDropBits));
  plat::PutU16(def + kDefFlags2, 0x0494);
  plat::PutU16(def + kDefID, id);
  // The record's length is its own length word, copied along with the definition in force.
  RTStatus st = Append(context, def, kSigPABDefinition, plat::GetU16(def + 2));
  if (st != kRTOk) return st;
  // The reference template takes the new id only after the definition has been appended, so a
  // failed append leaves the template as it was.
  plat::PutU16(context->writer.PABRefTemplate + 2, id);
  return buildutil::AppendPABReference(context);
}

// The border image record: the resource layout with the "Border..." keys.
RTStatus AppendBorderImage(AlterContext_Info* context, const char* props) {
  Option name;
  buildutil::ResourceHints hints;
  // Name and location are both read before the record is put together, so a failed read appends
  // nothing.
  RTStatus st = name.Read(props, "BorderImage=");
  if (st == kRTOk) st = hints.Read(props, "BorderServer=", "BorderFilePath=", "BorderReplica=", true);
  if (st != kRTOk) return st;
  buildutil::ResourceRecord r;
  r.Signature = kSigBorderImage;
  r.Flags = hints.FileGiven() ? 0x000C : 0;
  r.Type = 3;
  r.Class = 19;
  hints.ApplyTo(&r);
  r.Name = name.View();
  return buildutil::AppendResource(context, r);
}

// The records between the table's definition and its begin: the pre-table record and, in a BEGIN
// bracket, the tab, border and HTML attribute records.
RTStatus AppendExtensions(AlterContext_Info* context, const char* props, uint16_t columns, uint16_t rows,
                          uint8_t* scratch, uint16_t* left) {
  // Looks for the keys of each record group first, because the opening bracket has to be written
  // before the pre-table record. `left` goes in as the checked margin and comes back as the one
  // the begin record and the cells must use.
  LSXLsiSession* session = context->session;
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  // "BorderThickness" is searched as plain text without its equals sign, so longer keys that begin
  // with that word count as well.
  const bool borders = GetOptionValue(props, "BorderColor=", value, cap) != 0 ||
                       GetOptionValue(props, "BorderStyle=", value, cap) != 0 ||
                       GetOptionValue(props, "BorderEffects=", value, cap) != 0 ||
                       FindNoCase(props, "BorderThickness") != nullptr;
  const bool html = FindNoCase(props, "TableHTML") != nullptr || GetOptionValue(props, "TableName=", value, cap) != 0;
  const bool tabs = GetOptionValue(props, "TabIndent=", value, cap) != 0 ||
                    GetOptionValue(props, "TabFont=", value, cap) != 0 ||
                    GetOptionValue(props, "TabsEqual=", value, cap) != 0;
  const bool bracket = borders || html || tabs;
  RTStatus st = kRTOk;
  // Opened here and closed at the end of the function: every optional record must land between the
  // two.
  if (bracket && (st = AppendBeginRecord(kSigPreTableBegin, 1, &context->writer)) != kRTOk) return st;

  std::memset(scratch, 0, kScratchSize);
  plat::PutU16(scratch, kSigPreTableBegin);
  plat::PutU16(scratch + 2, static_cast<uint16_t>(kPreTableFixedSize));
  scratch[8] = static_cast<uint8_t>(rows);
  scratch[9] = static_cast<uint8_t>(columns);
  // The fixed-width word has one bit per column: columns past 32 cannot be marked.
  uint32_t fixed = 0;
  for (uint16_t c = 0; c < columns && c < 32; ++c)
    if (session->State->ColumnWidths2[c] != 0) fixed |= 1u << c;
  // With ColumnWidths2 non-zero for columns 0 and 2, the word is 0x00000005.
  plat::PutU32(scratch + 10, fixed);
  // The defaults are in place before the property string is read, so what the string sets replaces
  // them. The length is then taken back from the record for the append.
  ReadTableProperties(session, context, kSigPreTableBegin, scratch, kScratchSize, props, 1);
  // The conversion result needs no test, since CheckTable has already accepted this value.
  if (GetOptionValue(props, "TableMarginLeft=", value, cap) != 0) InchesToTwips(value, left);
  // Read after the margin, so a table that fits the window starts at 1080 even when a left margin
  // is given.
  if (GetOptionValue(props, "TableWidth=", value, cap) != 0 && plat::TextEqualNoCase(value, "FIT_TO_WINDOW"))
    *left = kFitToWindowLeftMargin;
  if ((st = Append(context, scratch, kSigPreTableBegin, plat::GetU16(scratch + 2))) != kRTOk) return st;

  if (tabs) {
    uint8_t record[kTableTabsFontSize] = {};
    plat::PutU16(record, kSigTableTabs);
    plat::PutU16(record + 2, static_cast<uint16_t>(kTableTabsFontSize));
    plat::PutU16(record + 40, 14);
    const uint8_t font[4] = {1, 0, 0, 10};
    std::memcpy(record + 48, font, sizeof font);
    ReadTableProperties(session, context, kSigTableTabs, record, sizeof record, props, 1);
    // The length word has been through ReadTableProperties; the bound keeps the append inside the
    // local buffer.
    const uint32_t length = std::min<uint32_t>(plat::GetU16(record + 2), sizeof record);
    if ((st = Append(context, record, kSigTableTabs, length)) != kRTOk) return st;
  }
  if (!bracket) return kRTOk;

  if (borders) {
    uint8_t record[kBorderRecordSize] = {};
    plat::PutU16(record, kSigBorderInfo);
    plat::PutU16(record + 2, static_cast<uint16_t>(kBorderRecordSize));
    // The four words at 10, 12, 14 and 16 start at 1, ahead of ReadBorderProperties, so they stand
    // unless the string changes them.
    for (size_t at = 10; at <= 16; at += 2) plat::PutU16(record + at, 1);
    plat::PutU16(record + 24, 12);
    ReadBorderProperties(session, kSigBorderInfo, record, sizeof record, props, 0);
    if ((st = Append(context, record, kSigBorderInfo, sizeof record)) != kRTOk) return st;
    constexpr uint16_t kBorderStyleImage = 10;
    // The style is taken from the finished record, not from the string; an image key alone,
    // without that style, writes no image record.
    if (plat::GetU16(record + 8) == kBorderStyleImage && GetOptionValue(props, "BorderImage=", value, cap) != 0 &&
        (st = AppendBorderImage(context, props)) != kRTOk)
      return st;
  }
  if (html && (st = buildutil::AppendHTMLAttributes(context, kSigHTMLAttributes, "Table", props, true)) != kRTOk)
    return st;
  return AppendEndRecord(kSigPreTableBegin, 1, &context->writer);
}

// The column's paragraph definition, made in the first row: the definition in force, fitted inside
// the cell.
RTStatus AppendColumnDefinition(AlterContext_Info* context, const uint8_t* cell, uint16_t id, uint16_t column) {
  // The left edge is moved inside the cell without losing the indent of the first line. With a
  // cell from 1440 to 4320, a paragraph at 1440 whose first line is at 1800 becomes 1480 and 1840,
  // and its right edge becomes 4280.
  uint8_t def[kPABDefinitionMaxSize] = {};
  uint8_t current[kPABDefinitionMaxSize];
  buildutil::CurrentDefinition(context, current);
  std::memcpy(def, current, kDefCopied);
  const int32_t inner = static_cast<int32_t>(plat::GetU16(cell + kCellLeft)) + kCellInset;
  int32_t left = plat::GetU16(def + kDefLeft);
  int32_t first = plat::GetU16(def + kDefFirstLeft);
  if (left < inner) {
    const int32_t d = first - left;
    if (d >= 0) {
      left = inner;
      first = inner + d;
    } else {
      // For a hanging indent the first line is the leftmost edge, so it takes the inner limit and
      // the body keeps its distance: 1440 with a first line at 1080 becomes 1840 and 1480.
      first = inner;
      left = inner - d;
    }
  }
  // Catches the case where the body already lies inside the cell but the first line still sticks
  // out to the left.
  if (first < inner) first = inner;
  const int32_t right = std::max<int32_t>(0, static_cast<int32_t>(plat::GetU16(cell + kCellRight)) - kCellInset);
  plat::PutU16(def + kDefLeft, static_cast<uint16_t>(std::min<int32_t>(left, 0xFFFF)));
  plat::PutU16(def + kDefFirstLeft, static_cast<uint16_t>(std::min<int32_t>(first, 0xFFFF)));
  plat::PutU16(def + kDefRight, static_cast<uint16_t>(right));
  plat::PutU16(def + kDefFlags,
               static_cast<uint16_t>((plat::GetU16(def + kDefFlags) | 0x0086) & ~kDefDropBits));
  plat::PutU16(def + kDefRightPercent, 100);
  plat::PutU16(def + kDefFlags2, 0x0440);
  plat::PutU16(def + kDefID, id);
  const RTStatus st = Append(context, def, kSigPABDefinition, plat::GetU16(def + 2));
  if (st != kRTOk) return st;
  OutputStream_Info& w = context->writer;
  const size_t depth = std::min<size_t>(w.OutputTableDepth, kMaxOutputTableDepth);
  // Kept per table depth and column, because the definition is appended in the first row only;
  // AppendCells reads the id back from here for each row.
  std::memcpy(w.ColumnPABs[depth] + kColumnPABsHead + column * kPABDefinitionMax, def, kPABDefinitionMax);
  return kRTOk;
}

// The cell's colour, font and alignment from the column's property string.
void ApplyColumn(AlterContext_Info* context, const char* spec, uint8_t* cell) {
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  // The same cell buffer serves one column after another, so each property below is either set or
  // cleared; otherwise a column would inherit its neighbour's colour or alignment.
  uint8_t flags = cell[kCellFlags];
  if (GetOptionValue(spec, "CellColor=", value, cap) != 0 &&
      ParseColorName(value, &state->ParsedColorIndex, &state->ParsedColor) == kRTOk) {
    plat::PutU16(cell + kCellBackground, state->ParsedColorIndex);
    flags |= kCellColored;
  } else {
    plat::PutU16(cell + kCellBackground, 0);
    flags &= static_cast<uint8_t>(~kCellColored);
  }
  // Cleared before the font is parsed: AppendCellContent takes a non-zero value as the sign to
  // write a colour, and a column without "TextFont=" must not pick up the previous one.
  state->TextColor = 0;
  if (GetOptionValue(spec, "TextFont=", value, cap) != 0) {
    ParseFontSpec(value, nullptr, context->writer.Item, context->fontSpec, context->fontMask);
    if (uint8_t* font = buildutil::TextTemplate(context))
      ApplyFontSpec(font + 4, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0], &context->fontMask[0]);
  }
  // At most one of the two bits ends up set; a missing or different value leaves both clear.
  flags &= static_cast<uint8_t>(~(kCellCenter | kCellBottom));
  if (GetOptionValue(spec, "VertAlign=", value, cap) != 0) {
    if (plat::TextStartsWithNoCase(value, "Center")) flags |= kCellCenter;
    else if (plat::TextStartsWithNoCase(value, "Bottom")) flags |= kCellBottom;
  }
  cell[kCellFlags] = flags;
}

// The cell's text and the records that follow it.
RTStatus AppendCellContent(AlterContext_Info* context, const char* spec, uint16_t column) {
  // ApplyColumn must have run for this column first, as it leaves the text colour in the session
  // state.
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  OutputStream_Info* w = &context->writer;
  Option text;
  RTStatus st = text.Read(spec, "Text=");
  if (st != kRTOk) return st;
  // Without a "Text=" key the whole property string is the cell's text.
  const char* cellText = text.Present() ? text.Text() : spec;
  const size_t cellLength = text.Present() ? text.Length() : std::strlen(spec);
  // A coloured text is enclosed in its own text-run bracket, with the colour record behind the
  // text and before the end record.
  if (state->TextColor != 0) {
    if ((st = AppendBeginRecord(kSigTextRun, 0, w)) != kRTOk) return st;
    if ((st = buildutil::AppendTemplateText(context, cellText, cellLength)) != kRTOk) return st;
    if ((st = AppendColorRecord(static_cast<uint8_t>(kSigColor), state->TextColor, state->TextColorFlags, w)) !=
        kRTOk)
      return st;
    if ((st = AppendEndRecord(kSigTextRun, 0, w)) != kRTOk) return st;
  } else if ((st = buildutil::AppendTemplateText(context, cellText, cellLength)) != kRTOk) {
    return st;
  }
  return buildutil::AppendCellExtras(context, spec, column);
}

}  // namespace

// Writes the row's own records with the first column, then the records that belong to the single
// cell. An absent key writes nothing, and the first failing append ends the work.
RTStatus buildutil::AppendCellExtras(AlterContext_Info* context, const char* spec, uint16_t column) {
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  OutputStream_Info* w = &context->writer;
  RTStatus st = kRTOk;
  char* value = session->OptionValue;
  const size_t cap = sizeof session->OptionValue;
  if (column == 0) {
    uint16_t height = 0;
    // A height that does not convert is skipped rather than reported.
    if (GetOptionValue(spec, "RowHeight=", value, cap) != 0 && InchesToTwips(value, &height)) {
      uint8_t record[buildsig::kRowHeightSize] = {static_cast<uint8_t>(kSigTableRowHeight),
                                                  static_cast<uint8_t>(buildsig::kRowHeightSize)};
      plat::PutU16(record + 2, height);
      if ((st = Append(context, record, kSigTableRowHeight, sizeof record)) != kRTOk) return st;
    }
    for (auto [key, kind] : {std::pair{"TabLabel=", uint16_t{2}}, {"RowName=", uint16_t{1}}}) {
      Option label;
      if ((st = label.Read(spec, key)) != kRTOk) return st;
      if (!label.Present()) continue;
      // The label is cut to one byte less than kNameRecordLabel.
      const auto length = static_cast<uint16_t>(std::min<size_t>(label.Length(), kNameRecordLabel - 1));
      if ((st = AppendNameRecord(kind, label.Text(), length, w)) != kRTOk) return st;
    }
  }
  Option image;
  if ((st = image.Read(spec, "BackgroundImage=")) != kRTOk) return st;
  if (image.Given() &&
      (st = EmitGraphic(3, 19, image.Text(), spec, 1, context, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr)) !=
          kRTOk)
    return st;
  // The cell record itself carries only the colour index; this record adds the colour value. A
  // colour of 0 gets no such record.
  if (GetOptionValue(spec, "CellColor=", value, cap) != 0 &&
      ParseColorName(value, &state->ParsedColorIndex, &state->ParsedColor) == kRTOk && state->ParsedColor != 0 &&
      (st = AppendColorRecord(static_cast<uint8_t>(kSigTableCellColor), state->ParsedColor, 0, w)) != kRTOk)
    return st;
  if (FindNoCase(spec, "CellHTML") != nullptr)
    return buildutil::AppendHTMLAttributes(context, kSigCellHTMLAttributes, "Cell", spec, false);
  return kRTOk;
}

namespace {

// Rows and columns of cells, each with its paragraph, reference and text.
RTStatus AppendCells(AlterContext_Info* context, const char* props, uint16_t columns, uint16_t rows, uint16_t left,
                     uint16_t firstID, uint8_t* scratch) {
  // One cell record is prepared up front and reused; the loop changes only position, fraction,
  // colour and flags. For each cell the order is cell record, paragraph, definition (first row),
  // reference, text.
  LSXLsiSession* session = context->session;
  RTSessionState* state = session->State;
  OutputStream_Info& w = context->writer;
  uint8_t* cell = scratch;
  std::memset(cell, 0, buildsig::kTableCellSize);
  // The table's begin record is already out at this point, so the limit is 2 here, while EmitTable
  // compares with 0 when it picks the begin signature.
  const bool outer = w.OutputTableDepth < 2;
  const CDRecordSignature signature = outer ? kSigTableCell : kSigLayoutTableCell;
  cell[0] = static_cast<uint8_t>(signature);
  cell[1] = static_cast<uint8_t>(buildsig::kTableCellSize);
  CellBorders borders;
  char* value = session->OptionValue;
  if (GetOptionValue(props, "CellBorder=", value, sizeof session->OptionValue) != 0) borders = ReadCellBorders(value);
  cell[kCellBorder] = borders.Border;
  cell[kCellFlags] = kCellDefaultFlags;
  plat::PutU16(cell + kCellBorder4, borders.Border4);
  cell[kCellRowSpan] = 1;
  cell[kCellColumnSpan] = 1;
  const size_t depth = std::min<size_t>(w.OutputTableDepth, kMaxOutputTableDepth);
  const uint16_t base = state->TableBaseWidth;

  for (uint16_t r = 0; r < rows; ++r) {
    // Each row starts again at the left margin.
    uint32_t x = left;
    for (uint16_t c = 0; c < columns; ++c) {
      const uint16_t width = state->ColumnWidths[c];
      uint32_t fraction = 0;
      // The base test avoids dividing by zero. A width of 1440 on a base of 5760 gives 7200. Even
      // the widest word times 28800 stays within 32 bits, and the result is capped to a word.
      if (TableFitsWindow != 0 && base != 0)
        fraction = std::min<uint32_t>(static_cast<uint32_t>(width) * kFractionalWhole / base, 0xFFFF);
      plat::PutU16(cell + kCellFraction, static_cast<uint16_t>(fraction));
      cell[kCellRow] = static_cast<uint8_t>(r);
      cell[kCellColumn] = static_cast<uint8_t>(c);
      // Both edges fit a word because CheckTable has added up the same widths.
      plat::PutU16(cell + kCellLeft, static_cast<uint16_t>(x));
      plat::PutU16(cell + kCellRight, static_cast<uint16_t>(x + width));
      x += width;
      const char* spec = c < kMaxTableCells ? state->CellProperties[c] : nullptr;
      if (spec != nullptr) {
        ApplyColumn(context, spec, cell);
      } else {
        // Undoes what an earlier column with a property string left in the shared buffer.
        plat::PutU16(cell + kCellBackground, 0);
        cell[kCellFlags] = kCellDefaultFlags;
      }
      RTStatus st = Append(context, cell, signature, buildsig::kTableCellSize);
      if (st == kRTOk) st = buildutil::AppendParagraph(context);
      // firstID belongs to the table's own definition, so with firstID 7 the columns take 8, 9, 10
      // and so on.
      if (st == kRTOk && r == 0) st = AppendColumnDefinition(context, cell, static_cast<uint16_t>(firstID + 1 + c), c);
      if (st != kRTOk) return st;
      // Names the column's definition for the next reference alone; it is set back to 0 right
      // after, before any error is returned.
      w.NextPABID = plat::GetU16(w.ColumnPABs[depth] + kColumnPABsHead + c * kPABDefinitionMax + kDefID);
      st = buildutil::AppendPABReference(context);
      w.NextPABID = 0;
      if (st != kRTOk) return st;
      st = spec != nullptr ? AppendCellContent(context, spec, c) : buildutil::AppendTemplateText(context, nullptr, 0);
      if (st != kRTOk) return st;
    }
  }
  return kRTOk;
}

}  // namespace

// Checks everything first, then writes a leading paragraph, the table, and a paragraph behind it.
// A null text1 is accepted and gives a table without the definition and extension records.
RTStatus EmitTable(uint16_t columns, uint16_t rows, AlterContext_Info* context) {
  if (context == nullptr || context->session == nullptr || context->session->State == nullptr ||
      context->writer.Item == nullptr || context->writer.Item->State == nullptr)
    return kRTBadArgument;
  if (columns == 0 || columns > kMaxBuiltTableColumns || rows == 0 || rows > kMaxBuiltTableRows) return kRTBadArgument;
  LSXLsiSession* session = context->session;
  const char* props = context->text1;
  TableGeometry geometry;
  RTStatus st = CheckTable(session, props, columns, &geometry);
  if (st != kRTOk) return st;

  if ((st = buildutil::AppendParagraph(context)) != kRTOk) return st;
  PoolBlock* block = AllocatePoolBlock(session, POOL_HERE, kScratchSize, 1);
  if (block == nullptr || block->Data == nullptr) {
    // A block without data still has to go back to the pool.
    if (block != nullptr) ReleasePoolBlock(session, block);
    return kRTNoMemory;
  }
  auto* scratch = static_cast<uint8_t*>(block->Data);
  OutputStream_Info& w = context->writer;
  uint16_t left = geometry.LeftMargin;
  // Taken before the table adds definitions of its own, which the search would otherwise count.
  const uint16_t firstID = FirstTableID(context);

  // Kept as a lambda so that every early return inside it still passes the single release of the
  // pool block below.
  auto body = [&]() -> RTStatus {
    RTStatus s = kRTOk;
    if (props != nullptr) {
      // openTables is signed; a negative count is treated as 0 before it serves as an index.
      const size_t inputDepth = std::min<size_t>(static_cast<size_t>(std::max(context->openTables, 0)),
                                                 kMaxOutputTableDepth);
      // The table needs its own definition when a margin is given or when it is built inside
      // another table.
      if ((geometry.MarginGiven || w.InTable[inputDepth] != 0) &&
          (s = AppendTableDefinition(context, left, firstID)) != kRTOk)
        return s;
      if ((s = AppendExtensions(context, props, columns, rows, scratch, &left)) != kRTOk) return s;
    }
    // The block still holds the pre-table record, so the begin record's bytes are cleared again.
    std::memset(scratch, 0, buildsig::kTableBeginSize);
    const CDRecordSignature begin = w.OutputTableDepth == 0 ? kSigTableBegin : kSigLayoutTableBegin;
    scratch[0] = static_cast<uint8_t>(begin);
    scratch[1] = static_cast<uint8_t>(buildsig::kTableBeginSize);
    // Must follow AppendExtensions, which may have changed the margin.
    plat::PutU16(scratch + 2, left);
    plat::PutU16(scratch + 4, 40);
    plat::PutU16(scratch + 6, 60);
    plat::PutU16(scratch + 8, geometry.ColumnSpacing);
    plat::PutU16(scratch + 10, geometry.RowSpacing);
    plat::PutU16(scratch + 12, props == nullptr && TableFitsWindow != 0 ? 0x0003 : 0x0002);
    if (props != nullptr) ReadTableProperties(session, context, begin, scratch, buildsig::kTableBeginSize, props, 1);
    if ((s = Append(context, scratch, begin, buildsig::kTableBeginSize)) != kRTOk) return s;
    if ((s = AppendCells(context, props, columns, rows, left, firstID, scratch)) != kRTOk) return s;

    char* value = session->OptionValue;
    if (GetOptionValue(props, "RowCycleMilliseconds=", value, sizeof session->OptionValue) != 0) {
      uint8_t timer[buildsig::kRowTimerSize] = {static_cast<uint8_t>(kSigTimerInfo),
                                                static_cast<uint8_t>(buildsig::kRowTimerSize)};
      // Text that does not start with a number gives 0.
      plat::PutU32(timer + 2, static_cast<uint32_t>(std::strtol(value, nullptr, 10)));
      if ((s = Append(context, timer, kSigTimerInfo, sizeof timer)) != kRTOk) return s;
    }
    const CDRecordSignature end = w.OutputTableDepth < 2 ? kSigTableEnd : kSigLayoutTableEnd;
    uint8_t endRecord[buildsig::kTableEndSize] = {static_cast<uint8_t>(end), static_cast<uint8_t>(buildsig::kTableEndSize)};
    return Append(context, endRecord, end, sizeof endRecord);
  };
  st = body();
  ReleasePoolBlock(session, block);
  if (st != kRTOk) return st;

  // Closes with a paragraph, a reference and an empty text run, so that whatever is appended next
  // stands behind the table.
  if ((st = buildutil::AppendParagraph(context)) != kRTOk) return st;
  if ((st = buildutil::AppendPABReference(context)) != kRTOk) return st;
  w.NextPABID = 0;
  return buildutil::AppendTemplateText(context, nullptr, 0);
}
