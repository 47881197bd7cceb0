// The table actions: row keys for sorting (11, 2), the sort rewrite (2396, 2397), AppendRow (2355),
// ChangeTable (2413), GetTableProperties (2414), GetCellBorder (2407), fit to window (33, 34), cell
// margins (35), CellColor (38, 2394), RowLabel (41, 42), cell borders (2393), merge and unmerge
// (2405, 2406).
#include "engine/tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builders/richtextcopy.h"
#include "engine/actionfamilies.h"
#include "engine/alterwalk.h"
#include "engine/pabhelpers.h"
#include "engine/removal.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/elementkind.h"
#include "store/elemprops.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr uint16_t kCodeRowKeyByKind = 2;
constexpr uint16_t kCodeCollectKeys = 11;
constexpr uint16_t kCodeFitGet = 33;
constexpr uint16_t kCodeFitSet = 34;
constexpr uint16_t kCodeCellMargins = 35;
constexpr uint16_t kCodeCellColorGet = 38;
constexpr uint16_t kCodeRowLabelGet = 41;
constexpr uint16_t kCodeRowLabelSet = 42;
constexpr uint16_t kCodeCellBorders = 2393;
constexpr uint16_t kCodeCellColorSet = 2394;
constexpr uint16_t kCodeSortRewrite = 2397;
constexpr uint16_t kCodeMerge = 2405;
constexpr uint16_t kCodeUnmerge = 2406;

// Cell record fields.
constexpr size_t kCellLeftAt = 4;
constexpr size_t kCellRightAt = 6;
constexpr size_t kCellWidthAt = 8;
constexpr size_t kCellBorderAt = 10;
constexpr size_t kCellFlagsAt = 11;
constexpr size_t kCellBorderWordAt = 12;
constexpr size_t kCellColorAt = 16;
constexpr size_t kCellSize = 18;
constexpr uint8_t kCellUsesColor = 0x01;
constexpr uint8_t kCellUsesBorderWord = 0x02;
constexpr uint8_t kCellMergedRight = 0x04;
constexpr uint8_t kCellMergedBelow = 0x08;
// Table begin: the flags word; bit 0 fits the window.
constexpr size_t kTableFlagsAt = 12;
constexpr size_t kTableBeginSize = 14;
// Pre-table record: flags and the row count.
constexpr size_t kPreTableFlagsAt = 4;
constexpr size_t kPreTableRowsAt = 8;
constexpr uint32_t kPreTableFits = 0x01;
constexpr uint32_t kPreTableForce = 0x40;
constexpr size_t kPreTableBlock = 144;
// Row label and row timer.
constexpr size_t kLabelTextAt = 4;
constexpr size_t kLabelSize = 140;
// RowLabelSet clears 128 bytes from offset 4 and copies at most 127, so the label keeps a closing
// null; 4 + 128 = 132 lies within the 140 bytes of kLabelSize.
constexpr size_t kLabelMax = 127;
constexpr size_t kTimerIntervalAt = 2;
constexpr size_t kTimerSize = 14;
constexpr size_t kCellColorRGBAt = 2;
// Row keys.
constexpr uint32_t kKeyTextMax = 1023;
constexpr uint16_t kFirstKeyRoom = 255;
constexpr size_t kBarTitleAt = 14;
constexpr size_t kButtonTextAt = 16;
constexpr size_t kOLENameLengthAt = 4;
constexpr size_t kOLENameAt = 18;

// Serves as the text of a key that has none. It is not pool memory: SetKeyText tells the two apart
// by KeyLength and frees a text only when that is above 0.
char kEmptyKey[] = "";

// The length test covers the cell fields up to the color word at 16 and 17, so code behind it
// reads and writes them without testing again.
bool IsCell(const AlterActionStep* step) { return IsTableCell(step->Signature) && step->Length >= kCellSize; }
uint8_t CellRow(const uint8_t* cell) { return cell[kTableCellRowAt]; }
uint8_t CellColumn(const uint8_t* cell) { return cell[kTableCellColumnAt]; }


// ---------------------------------------------------------------------------------------------
// Row keys

RTStatus SetKeyText(AlterContext_Info* context, const uint8_t* text, uint32_t length) {
  if (context->rowKeyCount == 0) return kRTOk;
  RowKey_Info& key = context->rowKeys[context->rowKeyCount - 1];
  if (length > kKeyTextMax) length = kKeyTextMax;
  // Set before the test for an empty text: the first record of the wanted kind decides the row's
  // key even when it holds nothing, and later ones are passed over until AddRowKey opens the next
  // row.
  context->answered = 1;
  if (length == 0) return kRTOk;
  char* copy = DuplicatePoolText(context->session, POOL_HERE, reinterpret_cast<const char*>(text), length);
  if (copy == nullptr) return kRTNoMemory;
  // The copy is made before the old text is freed, so a failed allocation leaves the key whole.
  if (key.KeyLength > 0) FreePoolMemory(context->session, key.KeyText);
  key.KeyText = copy;
  key.KeyLength = static_cast<uint16_t>(length);
  return kRTOk;
}

// The key is the sort column's own: a first column without text keys its row as empty rather than
// by the text of a column to its right.
bool ColumnPasses(const AlterContext_Info* context) {
  // number1 counts columns from 0, as the cell record does. CollectKeys notes the column at each
  // cell of the sorted table, so there the test holds for the records up to the next cell.
  return context->number1 == context->writer.CellColumn[OutputDepth(context)];
}

// The key kind of the second text: the whole word, or (prefix) its beginning.
bool KindIs(const char* text, const char* word, bool prefix = false) {
  if (text == nullptr) return false;
  return prefix ? plat::TextStartsWithNoCase(text, word) : plat::TextEqualNoCase(text, word);
}

// Builds one key per row while the records pass. A cell in column 0 opens a new key; the records
// behind it supply the text, by the kind in text2. The table of the first cell fixes the depth, so
// cells and texts of tables nested in it are passed over.
RTStatus CollectKeys(const AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  const size_t depth = OutputDepth(context);
  if (IsCell(step)) {
    if (context->targetTableDepth == 0) context->targetTableDepth = context->openTables;
    if (context->openTables != context->targetTableDepth) return kRTOk;
    const uint8_t row = CellRow(step->Record);
    const uint8_t column = CellColumn(step->Record);
    context->writer.CellRow[depth] = row;
    context->writer.CellColumn[depth] = column;
    // Column 0 marks a new row, which makes the record before this cell the last of the row above:
    // a cell at record 40 closes that row at 39.
    if (column == 0) {
      if (context->rowKeyCount > 0)
        context->rowKeys[context->rowKeyCount - 1].LastRecord = context->recordCounter - 1;
      context->writer.RowCounter[depth] = static_cast<uint8_t>(row + 1);
      const RTStatus status = AddRowKey(context);
      if (status != kRTOk) return status;
      // With number2 set, row 0 is a title row in any case and number3 can widen that: 0 or 1
      // leaves row 0 alone, 3 takes rows 0, 1 and 2.
      if (context->number2 != 0 && (row == 0 || row < context->number3))
        context->rowKeys[context->rowKeyCount - 1].TitleRow = 1;
    }
    return kRTOk;
  }
  if (IsTableEnd(s)) {
    // At a table's end openTables no longer counts that table, hence the + 1. A nested table's end
    // fails the test and leaves the row open.
    if (context->rowKeyCount > 0 && context->openTables + 1 == context->targetTableDepth)
      context->rowKeys[context->rowKeyCount - 1].LastRecord = context->recordCounter - 1;
    return kRTOk;
  }
  if (context->answered || context->openTables != context->targetTableDepth) return kRTOk;
  if (s == kSigTextRun && step->Length > kTextRunFixedSize && KindIs(context->text2, "TEXT") && ColumnPasses(context)) {
    const bool titleRow = context->number2 != 0 && context->writer.CellRow[depth] == 0;
    return SetKeyText(context, step->Record + kTextRunFixedSize, titleRow ? 0 : step->Length - kTextRunFixedSize);
  }
  if (s == kSigSectionBar && KindIs(context->text2, "SECTION", true) && step->Length > kBarTitleAt) {
    const uint8_t* title = step->Record + kBarTitleAt;
    return SetKeyText(context, title, strnlen(reinterpret_cast<const char*>(title), step->Length - kBarTitleAt));
  }
  if (s == kSigTableLabel && (KindIs(context->text2, "TABLABEL", true) || KindIs(context->text2, "ROWLABEL", true)) &&
      ColumnPasses(context) && step->Length > kLabelTextAt) {
    const uint8_t* label = step->Record + kLabelTextAt;
    return SetKeyText(context, label, strnlen(reinterpret_cast<const char*>(label), step->Length - kLabelTextAt));
  }
  return kRTOk;
}

// Code 2: the last key that an earlier key walk left, filled by the kind the second text names.
RTStatus FillKeyByKind(const AlterActionStep* step, AlterContext_Info* context) {
  // Works on the last key alone and adds none. Kinds are matched as whole words here, where
  // CollectKeys accepts a beginning for sections and labels.
  if (context->rowKeyCount == 0 || context->answered) return kRTOk;
  const uint16_t s = step->Signature;
  const char* kind = context->text2;
  if (s == kSigTextRun && step->Length > kTextRunFixedSize && KindIs(kind, "TEXT") && ColumnPasses(context))
    return SetKeyText(context, step->Record + kTextRunFixedSize, step->Length - kTextRunFixedSize);
  if (s == kSigSectionBar && KindIs(kind, "SECTION") && step->Length > kBarTitleAt) {
    const uint8_t* title = step->Record + kBarTitleAt;
    return SetKeyText(context, title, strnlen(reinterpret_cast<const char*>(title), step->Length - kBarTitleAt));
  }
  if (s == kSigOLEBegin && KindIs(kind, "OLEFileName") && step->Length > kOLENameAt) {
    // The declared name length is held to what the record has: 300 declared in a record of 118
    // bytes gives 118 - 18 = 100.
    const uint32_t declared = plat::GetU16(step->Record + kOLENameLengthAt);
    const uint32_t available = step->Length - kOLENameAt;
    return SetKeyText(context, step->Record + kOLENameAt, declared < available ? declared : available);
  }
  if (s == kSigButton && KindIs(kind, "BUTTON") && step->Length > kButtonTextAt)
    return SetKeyText(context, step->Record + kButtonTextAt, step->Length - kButtonTextAt);
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// AppendRow, ChangeTable, GetTableProperties

RTStatus AppendRowInTarget(AlterActionStep* step, AlterContext_Info* context) {
  // The row count stands ahead of the rows, so it is raised as the pre-table record passes; the
  // row itself follows at the table's end.
  if (step->Signature == kSigPreTableBegin && step->Length > kPreTableRowsAt) {
    // The count is a byte: a table of 255 rows keeps saying 255.
    if (step->Record[kPreTableRowsAt] == 0xFF) return kRTOk;
    uint8_t* copy = EditableCopy(step, context);
    if (copy == nullptr) return kRTNoMemory;
    ++copy[kPreTableRowsAt];
    return kRTOk;
  }
  if (!IsTableEnd(step->Signature) || context->answered || context->openTables + 1 != context->targetTableDepth)
    return kRTOk;
  return AppendRowCopy(context);
}

}  // namespace

// Covers the case of a Row target, which begins behind the table's pre-table record, out of reach
// for AppendRowInTarget. number1 is the record number of a cell in the row, counted from 1. From
// there the code looks back for the table's begin and has the count in front of it rewritten, for
// instance 4 to 5. When a step finds nothing, the table is left as it is.
RTStatus PlanAppendRow(AlterContext_Info* context) {
  if (context == nullptr || context->chunk == nullptr || context->chunk->LastTargetType != kKindRow ||
      context->number1 == 0)
    return kRTOk;
  CDRecordList_Info* list = WorkingRecordList(context);
  CDRecordNode* node = list != nullptr ? list->FirstNode : nullptr;
  for (uint32_t n = 1; node != nullptr && n < context->number1; ++n) node = node->Next;
  if (node == nullptr || !IsTableCell(node->Signature)) return kRTOk;
  // The begin of the table the row lies in: the tables that end before the row are stepped over.
  CDRecordNode* begin = nullptr;
  int32_t closed = 0;
  // Going backwards, an end comes before its begin. With a nested table in an earlier row, its end
  // raises closed to 1, its begin lowers it to 0, and the next begin is the one wanted.
  for (CDRecordNode* p = node->Prev; p != nullptr && begin == nullptr; p = p->Prev) {
    if (IsTableEnd(p->Signature)) {
      ++closed;
    } else if (IsTableBegin(p->Signature)) {
      if (closed == 0) begin = p;
      else --closed;
    }
  }
  if (begin == nullptr) return kRTOk;
  for (CDRecordNode* p = TableHeadOf(begin); p != nullptr && p != begin; p = p->Next)
    if (p->Signature == kSigPreTableBegin && p->Length > kPreTableRowsAt && p->Data[kPreTableRowsAt] != 0xFF)
      return RewriteRecordByte(context, p, kPreTableRowsAt, static_cast<uint8_t>(p->Data[kPreTableRowsAt] + 1));
  return kRTOk;
}

namespace {

bool CycleOption(const AlterContext_Info* context, uint32_t* value) {
  char text[32];
  if (GetOptionValue(context->text1, "RowCycleMilliseconds=", text, sizeof text) == 0) return false;
  *value = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  return true;
}

// Applies the options in text1 to the records that carry them: the begin and the pre-table record
// through ReadTableProperties, the row cycle through the timer record. A timer is changed where it
// stands; when none stands just before the table's end, one is written there.
RTStatus ChangeTable(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  LSXLsiSession* session = context->session;
  if (IsTableBegin(s)) {
    const uint32_t room = step->Length < kTableBeginSize ? kTableBeginSize : step->Length;
    uint8_t* copy = TakeReplacement(step, context, room);
    if (copy == nullptr) return kRTNoMemory;
    std::memcpy(copy, step->Record, step->Length);
    // openTables already counts the table that begins here, so more than 1 means a nested one,
    // written with the layout signature.
    const CDRecordSignature written = context->openTables > 1 ? kSigLayoutTableBegin : kSigTableBegin;
    const RTStatus status = ReadTableProperties(session, context, written, copy, room, context->text1, 0);
    if (status != kRTOk) return status;
    copy[0] = static_cast<uint8_t>(written);
    // The copy goes straight to the writer under its own signature; dropping the step's record
    // then keeps the table from beginning twice.
    const RTStatus appended = AppendCDRecord(copy, written, room, &context->writer);
    if (appended != kRTOk) return appended;
    MarkModified(context);
    return DropRecord(step);
  }
  if (s == kSigPreTableBegin) {
    const uint32_t room = step->Length > kPreTableBlock ? step->Length + 50 : kPreTableBlock;
    uint8_t* copy = TakeReplacement(step, context, room);
    if (copy == nullptr) return kRTNoMemory;
    std::memcpy(copy, step->Record, step->Length);
    const RTStatus status = ReadTableProperties(session, context, s, copy, room, context->text1, 0);
    if (status != kRTOk) return status;
    step->EmitRecord = copy;
    // The length is read back from the copy's header, since it can differ from step->Length once
    // the properties are in, and is refused when it exceeds the room.
    step->EmitLength = plat::GetU16(copy + 2);
    if (step->EmitLength > room) return kRTBadArgument;
    MarkModified(context);
    return kRTOk;
  }
  uint32_t interval = 0;
  if (IsTableEnd(s) && CycleOption(context, &interval)) {
    const CDRecordNode* node = context->currentNode;
    const CDRecordNode* p1 = node != nullptr ? node->Prev : nullptr;
    const CDRecordNode* p2 = p1 != nullptr ? p1->Prev : nullptr;
    // A timer one or two records back was given the interval by the branch below when it passed; a
    // second one would repeat it.
    if ((p1 == nullptr || p1->Signature != kSigTimerInfo) && (p2 == nullptr || p2->Signature != kSigTimerInfo)) {
      uint8_t timer[kTimerSize] = {};
      timer[0] = static_cast<uint8_t>(kSigTimerInfo);
      timer[1] = static_cast<uint8_t>(kTimerSize);
      plat::PutU32(timer + kTimerIntervalAt, interval);
      MarkModified(context);
      return AppendCDRecord(timer, kSigTimerInfo, kTimerSize, &context->writer);
    }
    return kRTOk;
  }
  if (s == kSigTimerInfo && step->Length >= kTimerIntervalAt + 4 && CycleOption(context, &interval)) {
    uint8_t* copy = EditableCopy(step, context);
    if (copy == nullptr) return kRTNoMemory;
    plat::PutU32(copy + kTimerIntervalAt, interval);
  }
  return kRTOk;
}

// The innermost BEGIN open at the current record wraps a pre-table record.
bool InsidePreTableBracket(const AlterContext_Info* context) {
  return context->beginDepth > 0 && context->beginStack[context->beginDepth] == kSigPreTableBegin;
}

}  // namespace

// One answer for a table's properties, whichever method asks (GetTableProperties, GetTargetProperties
// of a Table): the same records give the same keys.
RTStatus AnswerTableProperties(const AlterActionStep* step, AlterContext_Info* context) {
  // Gathers the answer over several records into one text buffer, with the written state passed
  // from writer to writer. The pre-table record has a flag of its own because it comes ahead of
  // the begin and must not shut it out; each of the two answers once.
  LSXLsiSession* session = context->session;
  char* out = session->TextBuffer;
  const size_t cap = sizeof session->TextBuffer;
  RTStatus status = kRTOk;
  WrittenKeys_Info* written = &context->tablePropertyState;
  const uint16_t s = step->Signature;
  if (s == kSigPreTableBegin && !context->preTableAnswered) {
    status = WriteTableProperties(step->Record, step->Length, out, cap, context->number1, written);
    context->preTableAnswered = 1;
  } else if (IsTableBegin(s) && !context->answered) {
    status = WriteTableStyleProperties(step->Record, step->Length, out, cap, context->number1, written);
    context->answered = 1;
  } else if (s == kSigTimerInfo) {
    status = WriteRowCycleProperty(step->Record, step->Length, out, cap, context->number1, written);
  } else if (s == kSigHTMLAttributes && InsidePreTableBracket(context)) {
    status = WriteHTMLAttributeProperties(step->Record, step->Length, out, cap, context->number1, written, "Table", 20,
                                          0);
  } else if (s == kSigTableTabs && !context->answered) {
    status = WriteTableTabProperties(step->Record, step->Length, context->writer.Item, out, cap, context->number1,
                                     written);
  }
  session->TextLength = static_cast<uint16_t>(strnlen(out, cap - 1));
  return status;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Cells

// The record of the merged cell that covers a position (flagged as hidden by a merge): the editor keeps
// a merged cell's borders, as its content, in the last position of its area, later in the same table,
// and leaves the covered positions' own border fields as they were before the merge. Null when the
// table holds none (a damaged table).
const uint8_t* CoveringCell(const CDRecordNode* node, uint8_t row, uint8_t column) {
  int nested = 0;
  for (const CDRecordNode* n = node != nullptr ? node->Next : nullptr; n != nullptr; n = n->Next) {
    if (IsTableBegin(n->Signature)) {
      ++nested;
    } else if (IsTableEnd(n->Signature)) {
      if (nested-- == 0) return nullptr;
    } else if (nested == 0 && IsTableCell(n->Signature) && n->Length >= kCellSize && n->Data != nullptr) {
      const uint8_t* c = n->Data;
      if ((c[kCellFlagsAt] & (kCellMergedRight | kCellMergedBelow)) != 0) continue;
      const int rows = c[kTableCellRowSpanAt] > 1 ? c[kTableCellRowSpanAt] : 1;
      const int columns = c[kTableCellColumnSpanAt] > 1 ? c[kTableCellColumnSpanAt] : 1;
      // The area reaches up and left from the cell that holds it: at row 2, column 3 with spans 2
      // and 3 it covers rows 1 to 2 and columns 1 to 3. Counting in int keeps a span larger than
      // the row number from wrapping below 0.
      if (row <= CellRow(c) && row > CellRow(c) - rows && column <= CellColumn(c) && column > CellColumn(c) - columns)
        return c;
    }
  }
  return nullptr;
}

// The borders of the cell a reader sees at the target's first cell: for a position that a merge
// covers, those of the merged cell, which the page draws there.
RTStatus GetCellBorder(const AlterActionStep* step, AlterContext_Info* context) {
  if (!IsCell(step) || context->answered) return kRTOk;
  const uint8_t* cell = step->Record;
  if ((cell[kCellFlagsAt] & (kCellMergedRight | kCellMergedBelow)) != 0) {
    if (const uint8_t* covering = CoveringCell(context->currentNode, CellRow(cell), CellColumn(cell)))
      cell = covering;
  }
  int value[4];
  // The word holds four bits a side, lowest first: 0x2013 gives 3,1,0,2. Without the flag the byte
  // is read the same way, two bits a side, with values up to 3.
  if ((cell[kCellFlagsAt] & kCellUsesBorderWord) != 0) {
    const uint16_t word = plat::GetU16(cell + kCellBorderWordAt);
    for (int i = 0; i < 4; ++i) value[i] = (word >> (4 * i)) & 0x0F;
  } else {
    for (int i = 0; i < 4; ++i) value[i] = (cell[kCellBorderAt] >> (2 * i)) & 0x03;
  }
  LSXLsiSession* session = context->session;
  int n = 0;
  if (context->number1 == 0)
    n = std::snprintf(session->TextBuffer, sizeof session->TextBuffer, "%d,%d,%d,%d", value[0], value[1], value[2], value[3]);
  else if (context->number1 <= 4)
    n = std::snprintf(session->TextBuffer, sizeof session->TextBuffer, "%d", value[context->number1 - 1]);
  session->TextLength = static_cast<uint16_t>(n > 0 ? n : 0);
  context->answered = 1;
  return kRTOk;
}

RTStatus FitGet(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || step->Signature != kSigTableBegin || step->Length < kTableFlagsAt + 2) return kRTOk;
  std::snprintf(context->session->WorkText, sizeof context->session->WorkText, "%s",
                (plat::GetU16(step->Record + kTableFlagsAt) & 1) != 0 ? "TRUE" : "FALSE");
  context->answered = 1;
  return kRTOk;
}

// Sets or clears the fit flag in the begin and pre-table records. When the item's ForceToWindow is
// set, the begin also switches on the rewriting of the cells behind it, whose widths are scaled by
// DefaultTableWidth. Depths beyond the state arrays share their last slot.
RTStatus FitSet(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t s = step->Signature;
  const int32_t level = context->openTables > 0 ? context->openTables : 0;
  const size_t slot = static_cast<size_t>(level) < kOutputTableDepths ? static_cast<size_t>(level) : kOutputTableDepths - 1;
  TavloRTItem* item = context->writer.Item;
  if (IsTableBegin(s) && step->Length >= kTableFlagsAt + 2) {
    context->fitToWindow[slot] = item->State->ForceToWindow != 0;
    uint8_t* copy = EditableCopy(step, context);
    if (copy == nullptr) return kRTNoMemory;
    uint16_t flags = plat::GetU16(copy + kTableFlagsAt);
    flags = context->number2 != 0 ? static_cast<uint16_t>(flags | 1) : static_cast<uint16_t>(flags & ~1);
    plat::PutU16(copy + kTableFlagsAt, flags);
    return kRTOk;
  }
  if (IsCell(step) && context->fitToWindow[slot] != 0) {
    uint8_t* copy = EditableCopy(step, context);
    if (copy == nullptr) return kRTNoMemory;
    const uint32_t width =
        static_cast<uint32_t>(plat::GetU16(copy + kCellWidthAt)) * item->DefaultTableWidth / 28800u;
    // The first cell keeps its own left edge and each later one starts at the right edge before
    // it, so rounding leaves no gaps. A width of 7200 with a DefaultTableWidth of 14400 becomes
    // 3600; from a left of 1000 the edges then run 1000, 4600, 8200. This relies on a row's cells
    // arriving in column order.
    const uint32_t left = CellColumn(copy) == 0 ? plat::GetU16(copy + kCellLeftAt) : context->fitLastRight[slot];
    const uint32_t right = left + width > 0xFFFF ? 0xFFFF : left + width;
    plat::PutU16(copy + kCellLeftAt, static_cast<uint16_t>(left));
    plat::PutU16(copy + kCellRightAt, static_cast<uint16_t>(right));
    context->fitLastRight[slot] = static_cast<uint16_t>(right);
    return kRTOk;
  }
  if (IsTableEnd(s)) {
    context->fitToWindow[slot] = 0;
    context->writer.mergeRuns = 0;
    return kRTOk;
  }
  if (s == kSigPreTableBegin && step->Length >= kPreTableFlagsAt + 4) {
    uint8_t* copy = EditableCopy(step, context);
    if (copy == nullptr) return kRTNoMemory;
    uint32_t flags = plat::GetU32(copy + kPreTableFlagsAt);
    if (context->number2 != 0) {
      flags |= kPreTableFits;
      if (item->State->ForceToWindow != 0) flags |= kPreTableForce;
    } else {
      flags &= ~(kPreTableFits | kPreTableForce);
    }
    plat::PutU32(copy + kPreTableFlagsAt, flags);
  }
  return kRTOk;
}

// Limits count from 1, and a last row or column of 0 means the first one again. Nothing stops
// after a match: over rows 1 to 2 and columns 1 to 3 the margins left are those of the last cell
// to pass, row 2, column 3.
RTStatus CellMargins(const AlterActionStep* step, AlterContext_Info* context) {
  if (!IsCell(step)) return kRTOk;
  const uint32_t row = CellRow(step->Record) + 1u;
  const uint32_t column = CellColumn(step->Record) + 1u;
  const uint32_t lastRow = context->number3 != 0 ? context->number3 : context->number1;
  const uint32_t lastColumn = context->number4 != 0 ? context->number4 : context->number2;
  if (row < context->number1 || row > lastRow || column < context->number2 || column > lastColumn) return kRTOk;
  RTSessionState* state = context->session->State;
  state->CellMarginResult[0] = plat::GetU16(step->Record + kCellLeftAt);
  state->CellMarginResult[1] = plat::GetU16(step->Record + kCellRightAt);
  return kRTOk;
}

// Takes the color index from the first cell and the RGB color from a color record. The first cell
// answers even without the color flag, leaving ParsedColorIndex as it came. The color record is
// gated by ParsedColor, not by answered, so a value standing there from before the walk would keep
// it from being read.
RTStatus CellColorGet(const AlterActionStep* step, AlterContext_Info* context) {
  RTSessionState* state = context->session->State;
  if (IsCell(step) && !context->answered) {
    if ((step->Record[kCellFlagsAt] & kCellUsesColor) != 0)
      state->ParsedColorIndex = plat::GetU16(step->Record + kCellColorAt);
    context->answered = 1;
    return kRTOk;
  }
  if (step->Signature == kSigTableCellColor && step->Length >= kCellColorRGBAt + 3 && state->ParsedColor == 0) {
    const uint8_t* rgb = step->Record + kCellColorRGBAt;
    state->ParsedColor = rgb[0] | (rgb[1] << 8) | (static_cast<uint32_t>(rgb[2]) << 16);
    context->answered = 1;
  }
  return kRTOk;
}

RTStatus WriteCellColor(AlterContext_Info* context) {
  const ColorValue color = context->session->State->ParsedColor;
  MarkModified(context);
  return AppendColorRecord(static_cast<uint8_t>(kSigTableCellColor), color, 0, &context->writer);
}

// Gives the target's cells one color. An index goes into the cell record itself; an RGB color
// needs a record behind the cell, written when the next cell or the table's end shows that the
// cell is over. A color record already there is changed in place for an RGB color and dropped
// otherwise, and it sets answered so that the table's end adds no second one.
RTStatus CellColorSet(AlterActionStep* step, AlterContext_Info* context) {
  RTSessionState* state = context->session->State;
  const bool rgbOnly = state->ParsedColor != 0 && state->ParsedColorIndex == 0;
  if (IsCell(step)) {
    const bool firstOfTable = CellRow(step->Record) == 0 && CellColumn(step->Record) == 0;
    if (!context->atTargetStart && rgbOnly && !firstOfTable) {
      const RTStatus status = WriteCellColor(context);
      if (status != kRTOk) return status;
    } else {
      context->answered = 0;
    }
    uint8_t* copy = EditableCopy(step, context);
    if (copy == nullptr) return kRTNoMemory;
    plat::PutU16(copy + kCellColorAt, state->ParsedColorIndex);
    copy[kCellFlagsAt] |= kCellUsesColor;
    if (state->ParsedColor == 0) context->answered = 1;
    return kRTOk;
  }
  if (IsTableEnd(step->Signature)) {
    if (!context->atTargetStart && rgbOnly && !context->answered) {
      context->answered = 1;
      return WriteCellColor(context);
    }
    return kRTOk;
  }
  if (step->Signature == kSigTableCellColor) {
    context->answered = 1;
    if (!rgbOnly) return DropRecord(step);
    if (step->Length < kCellColorRGBAt + 4) return kRTOk;
    uint8_t* copy = EditableCopy(step, context);
    if (copy == nullptr) return kRTNoMemory;
    copy[kCellColorRGBAt] = static_cast<uint8_t>(state->ParsedColor & 0xFF);
    copy[kCellColorRGBAt + 1] = static_cast<uint8_t>((state->ParsedColor >> 8) & 0xFF);
    copy[kCellColorRGBAt + 2] = static_cast<uint8_t>((state->ParsedColor >> 16) & 0xFF);
    copy[kCellColorRGBAt + 3] = 0;
  }
  return kRTOk;
}

RTStatus RowLabelGet(const AlterActionStep* step, AlterContext_Info* context) {
  if (context->answered || step->Signature != kSigTableLabel || step->Length <= kLabelTextAt) return kRTOk;
  const uint8_t* label = step->Record + kLabelTextAt;
  LSXLsiSession* session = context->session;
  CopyBoundedText(session->WorkText, sizeof session->WorkText, label,
                  strnlen(reinterpret_cast<const char*>(label), step->Length - kLabelTextAt));
  context->answered = 1;
  return kRTOk;
}

// The shortest of number2, the text up to its null and 127 counts. A null text or a number2 of 0
// gives an empty label.
uint32_t LabelLength(const AlterContext_Info* context) {
  if (context->text1 == nullptr) return 0;
  const uint32_t n = static_cast<uint32_t>(strnlen(context->text1, context->number2));
  return n < kLabelMax ? n : kLabelMax;
}

// Changes a row's label where it stands or adds one. Column 0 opens the row by clearing answered;
// a label record met after it is edited and sets answered; if column 1 comes first, a new label is
// written ahead of that cell, at the end of the first cell's content. Nested tables are left out
// by the depth test.
RTStatus RowLabelSet(AlterActionStep* step, AlterContext_Info* context) {
  if (context->openTables != context->targetTableDepth) return kRTOk;
  if (step->Signature == kSigTableLabel && !context->answered) {
    if (step->Length < kLabelTextAt + kLabelMax + 1) return kRTOk;
    uint8_t* copy = EditableCopy(step, context);
    if (copy == nullptr) return kRTNoMemory;
    const uint32_t n = LabelLength(context);
    std::memset(copy + kLabelTextAt, 0, kLabelMax + 1);
    if (n > 0) std::memcpy(copy + kLabelTextAt, context->text1, n);
    context->answered = 1;
    return kRTOk;
  }
  if (!IsCell(step)) return kRTOk;
  if (CellColumn(step->Record) == 0) {
    context->answered = 0;
  } else if (CellColumn(step->Record) == 1 && !context->answered) {
    context->answered = 1;
    return WriteRowLabel(context);
  }
  return kRTOk;
}

// Border characters of code 2393: '0' and 'N' clear a side, a digit gives its value.
RTStatus CellBorders(AlterActionStep* step, AlterContext_Info* context) {
  if (!IsCell(step)) return kRTOk;
  if (context->text1 == nullptr || strnlen(context->text1, 4) < 4) return kRTBadArgument;
  uint8_t* copy = EditableCopy(step, context);
  if (copy == nullptr) return kRTNoMemory;
  // The characters come in another order than GetCellBorder answers: the first goes to bits 8 to
  // 11, the second to 12 to 15, the third to 0 to 3, the fourth to 4 to 7. "1234" gives the word
  // 0x2143, which as a border word reads back as 3,4,1,2.
  static constexpr int kWordShift[4] = {8, 12, 0, 4};
  static constexpr int kByteShift[4] = {4, 6, 0, 2};
  uint16_t word = plat::GetU16(copy + kCellBorderWordAt);
  uint8_t byte = copy[kCellBorderAt];
  for (int i = 0; i < 4; ++i) {
    const char c = context->text1[i];
    int value = 0;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c != 'N' && c != 'n') value = -1;
    if (value >= 0) word = static_cast<uint16_t>((word & ~(0x0F << kWordShift[i])) | ((value & 0x0F) << kWordShift[i]));
    // The byte takes '0' to '2' alone; for other characters it keeps the side's bits.
    if (c == '0' || c == '1' || c == '2')
      byte = static_cast<uint8_t>((byte & ~(0x03 << kByteShift[i])) | ((c - '0') << kByteShift[i]));
  }
  plat::PutU16(copy + kCellBorderWordAt, word);
  copy[kCellBorderAt] = byte;
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Merge and unmerge

RTStatus MergeCells(AlterActionStep* step, AlterContext_Info* context) {
  // Merges the cells from row number1, column number2 to row number3, column number4, counted from
  // 1. Covered cells keep their records and are flagged; the last cell carries the spans and gets
  // a paragraph definition with the left margin of the first cell and the right margin of the
  // last. The cells must pass in table order, since the first leaves in selectedPAB what the last
  // completes.
  const uint16_t s = step->Signature;
  // The last cell was written with a paragraph and reference of its own, so the paragraph records
  // that follow it in the source are dropped, up to and including the first reference. The next
  // cell ends this state too.
  if (context->mergePending != 0 && !IsCell(step)) {
    if (s == kSigPABReference) {
      context->mergePending = 0;
      return DropRecord(step);
    }
    if (s == kSigParagraph) return DropRecord(step);
  }
  if (!IsCell(step)) return kRTOk;
  context->mergePending = 0;
  const uint32_t row = CellRow(step->Record) + 1u;
  const uint32_t column = CellColumn(step->Record) + 1u;
  if (row < context->number1 || row > context->number3 || column < context->number2 || column > context->number4)
    return kRTOk;
  const uint8_t flags = step->Record[kCellFlagsAt];
  // A cell that already belongs to a merge is refused, so that areas do not overlap.
  if ((flags & (kCellMergedRight | kCellMergedBelow)) != 0 || step->Record[kTableCellColumnSpanAt] > 1 ||
      step->Record[kTableCellRowSpanAt] >= 2)
    return kRTErrorNumberSet;
  uint8_t* copy = EditableCopy(step, context);
  if (copy == nullptr) return kRTNoMemory;
  // For rows 1 to 2 and columns 1 to 2, both cells of row 1 are flagged below, row 2 column 1 is
  // flagged right, and row 2 column 2 stays unflagged as the cell that shows.
  if (row < context->number3) copy[kCellFlagsAt] |= kCellMergedBelow;
  else if (column < context->number4) copy[kCellFlagsAt] |= kCellMergedRight;
  const size_t depth = OutputDepth(context);
  // The writer keeps no left offset of a table that the walk passes through unchanged: the margins
  // are the cell's own.
  constexpr uint16_t offset = 0;
  if (row == context->number1 && column == context->number2) {
    // The definition noted for the column is taken when its slot holds one, else the current
    // definition; columns beyond the slots use slot 0.
    const uint8_t* columnPAB =
        context->writer.ColumnPABs[depth] + kColumnPABsHead + (column - 1 < kColumnPABSlots ? column - 1 : 0) * kPABDefinitionMax;
    std::memcpy(context->selectedPAB, plat::GetU16(columnPAB) == kSigPABDefinition ? columnPAB : context->currentPAB,
                kPABDefinitionMax);
    const uint16_t left = static_cast<uint16_t>(plat::GetU16(copy + kCellLeftAt) + offset);
    plat::PutU16(context->selectedPAB + kPABLeftMarginOffset, left);
    plat::PutU16(context->selectedPAB + kPABFirstLineOffset, left);
    return kRTOk;
  }
  if (row == context->number3 && column == context->number4) {
    context->mergePending = 1;
    const uint16_t right = plat::GetU16(copy + kCellRightAt);
    plat::PutU16(context->selectedPAB + kPABRightMarginOffset, static_cast<uint16_t>(right > offset ? right - offset : 0));
    const uint16_t id = static_cast<uint16_t>(context->writer.CurrentPABID + column + 1000);
    plat::PutU16(context->selectedPAB + 4, id);
    copy[kTableCellRowSpanAt] = static_cast<uint8_t>(context->number3 - context->number1 + 1);
    copy[kTableCellColumnSpanAt] = static_cast<uint8_t>(context->number4 - context->number2 + 1);
    context->answered = 1;
    // The order matters: the cell, its paragraph, the definition, then the reference that names it
    // by the same ID. The step's own record is dropped at the end because the copy is already out.
    RTStatus status = AppendCDRecord(copy, s, step->Length, &context->writer);
    if (status == kRTOk) status = AppendCDRecord(context->paragraphRecord, kSigParagraph, 2, &context->writer);
    uint32_t pabLength = plat::GetU16(context->selectedPAB + 2);
    if (pabLength > kPABDefinitionMax || pabLength < 70) pabLength = kPABDefinitionMax;
    if (status == kRTOk) status = AppendCDRecord(context->selectedPAB, kSigPABDefinition, pabLength, &context->writer);
    uint8_t reference[4];
    std::memcpy(reference, context->currentPABRef, sizeof reference);
    plat::PutU16(reference + kPABReferenceIDAt, id);
    if (status == kRTOk) status = AppendCDRecord(reference, kSigPABReference, sizeof reference, &context->writer);
    if (status != kRTOk) return status;
    return DropRecord(step);
  }
  copy[kTableCellRowSpanAt] = 1;
  copy[kTableCellColumnSpanAt] = 1;
  return kRTOk;
}

// Touches flags and spans alone; content stays in the cell where it lies, so nothing is spread
// back over the former area.
RTStatus UnmergeCells(AlterActionStep* step, AlterContext_Info* context) {
  if (!IsCell(step)) return kRTOk;
  uint8_t* copy = EditableCopy(step, context);
  if (copy == nullptr) return kRTNoMemory;
  copy[kCellFlagsAt] = static_cast<uint8_t>(copy[kCellFlagsAt] & ~(kCellMergedRight | kCellMergedBelow));
  copy[kTableCellRowSpanAt] = 1;
  copy[kTableCellColumnSpanAt] = 1;
  return kRTOk;
}

}  // namespace

RTStatus AddRowKey(AlterContext_Info* context) {
  LSXLsiSession* session = context->session;
  if (context->rowKeyCount == UINT16_MAX) return kRTNoMemory;
  if (context->rowKeys == nullptr || context->rowKeyCount >= context->rowKeyCapacity) {
    // The array doubles as it fills, so that a long table costs a few copies, not one per row.
    const uint32_t room = context->rowKeys == nullptr ? kFirstKeyRoom : 2u * context->rowKeyCapacity;
    // From a capacity of 65280 the doubled room of 130560 no longer fits 16 bits and is held to
    // 65535.
    const uint16_t capacity = static_cast<uint16_t>(room > UINT16_MAX ? UINT16_MAX : room);
    auto* grown = static_cast<RowKey_Info*>(AllocatePoolMemory(session, POOL_HERE, capacity * sizeof(RowKey_Info), 1));
    if (grown == nullptr) return kRTNoMemory;
    if (context->rowKeys != nullptr) {
      // The keys move with their text pointers, so the old array is freed without freeing the
      // texts.
      std::memcpy(grown, context->rowKeys, context->rowKeyCount * sizeof(RowKey_Info));
      FreePoolMemory(session, context->rowKeys);
    }
    context->rowKeys = grown;
    context->rowKeyCapacity = capacity;
  }
  RowKey_Info& key = context->rowKeys[context->rowKeyCount++];
  // The range is one record long until CollectKeys sees the next row or the table's end and sets
  // LastRecord.
  key.FirstRecord = key.LastRecord = context->recordCounter;
  key.KeyText = kEmptyKey;
  key.KeyLength = 0;
  key.TitleRow = 0;
  context->answered = 0;
  return kRTOk;
}

RTStatus AppendRowCopy(AlterContext_Info* context) {
  RTSessionState* state = context->session->State;
  // The record range to copy comes in through the two query results, which must be set before the
  // walk reaches the table's end.
  context->resultFirst = state->QueryResult;
  context->resultLast = state->QueryResult2;
  const uint32_t counter = context->recordCounter;
  // AppendRichTextSource works on this same context, so the walk's place is kept aside and put
  // back, on failure as well.
  CDRecordNode* node = context->currentNode;
  const RTStatus status = AppendRichTextSource(context->chunk, context, 0);
  context->recordCounter = counter;
  context->currentNode = node;
  if (status == kRTOk) {
    context->answered = 1;
    MarkModified(context);
  }
  return status;
}

RTStatus WriteRowLabel(AlterContext_Info* context) {
  uint8_t label[kLabelSize] = {};
  plat::PutU16(label, kSigTableLabel);
  plat::PutU16(label + 2, static_cast<uint16_t>(kLabelSize));
  const uint32_t n = LabelLength(context);
  if (n > 0) std::memcpy(label + kLabelTextAt, context->text1, n);
  MarkModified(context);
  return AppendCDRecord(label, kSigTableLabel, kLabelSize, &context->writer);
}

// Tests neither answered nor the kind of color, unlike CellColorSet, so those conditions are the
// caller's.
RTStatus WriteFinalCellColor(AlterContext_Info* context) { return WriteCellColor(context); }

// Sends the record to the handler of the context's action code. Handlers share answered, the
// numbers and the texts in the context, but give them different meanings: number1 is a column in a
// key walk and a row in a merge. A code without a handler lets the record pass.
RTStatus ApplyTableAction(AlterActionStep* step, AlterContext_Info* context) {
  switch (context->actionCode) {
    case kCodeCollectKeys:
      return CollectKeys(step, context);
    case kCodeRowKeyByKind:
      return FillKeyByKind(step, context);
    // The rows are written again in key order; the originals must go or they would stand twice.
    case kActionSortRows:
    case kCodeSortRewrite:
      return DropRecord(step);
    case kActionAppendRow:
      return AppendRowInTarget(step, context);
    case kActionChangeTable:
      return ChangeTable(step, context);
    case kActionGetTableProperties:
      return AnswerTableProperties(step, context);
    case kActionGetCellBorder:
      return GetCellBorder(step, context);
    case kCodeFitGet:
      return FitGet(step, context);
    case kCodeFitSet:
      return FitSet(step, context);
    case kCodeCellMargins:
      return CellMargins(step, context);
    case kCodeCellColorGet:
      return CellColorGet(step, context);
    case kCodeCellColorSet:
      return CellColorSet(step, context);
    case kCodeRowLabelGet:
      return RowLabelGet(step, context);
    case kCodeRowLabelSet:
      return RowLabelSet(step, context);
    case kCodeCellBorders:
      return CellBorders(step, context);
    case kCodeMerge:
      return MergeCells(step, context);
    case kCodeUnmerge:
      return UnmergeCells(step, context);
    default:
      return kRTOk;
  }
}
