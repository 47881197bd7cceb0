// The table writer: ProcessXMLTable turns the records of a rich-text table into an HTML table, with
// its start tag (attributes, width, borders), rows and cells (spans, widths, borders, colours,
// alignment), tabbed, accordion and data tables; cell contents go back to the record dispatcher one
// level deeper. Also the navigation over the cell records of a table.
//
// Rich text stores a merged cell's content and spans in its last grid position (bottom right) and
// flags the other positions of the merged area as covered; HTML needs the cell at its first position
// (top left). The writer walks the positions in order; at the first position of a merged area it
// jumps to the span record, writes its content, and then goes back (ResumeRecord) to the position
// after the first one.
#include <strings.h>

#include <algorithm>
#include <memory>
#include <new>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "htmlgen/cellrecord.h"
#include "htmlgen/dispatch.h"
#include "htmlgen/escape.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "platform/bytes.h"
#include "store/color.h"
#include "store/elementkind.h"
#include "store/fontspec.h"
#include "store/pabdef.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

// Table begin record (0xA3, 0xCF).
constexpr size_t kTableSpacingHAt = 8;
constexpr size_t kTableSpacingVAt = 10;
constexpr size_t kTableFlagsAt = 12;
constexpr uint16_t kTableFitsWindow = 0x0001;
constexpr uint16_t kTableEmbossed = 0x0004;
constexpr uint16_t kTableExtruded = 0x0008;
constexpr uint16_t kTableRightToLeft = 0x0010;
constexpr uint16_t kTableStyleAll = 0x0080 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x2000 | 0x4000;

// Pre-table record (0xFFFB).
constexpr size_t kPreTableFlagsAt = 4;
constexpr size_t kPreTableSizing1At = 10;
constexpr size_t kPreTableSizing2At = 14;
constexpr size_t kPreTableViewerAt = 18;
constexpr size_t kPreTableColor1At = 24;
constexpr size_t kPreTableColor2At = 28;
constexpr size_t kPreTableInnerFlagsAt = 32;
constexpr size_t kPreTableInnerColorAt = 34;
constexpr uint32_t kPreTableFits = 0x0001 | 0x0040;
constexpr uint8_t kViewerTabbed = 4;
constexpr uint8_t kViewerAccordion = 8;

// Border record (0xFFFC).
constexpr size_t kBorderStyleAt = 8;
constexpr size_t kBorderOuterTopAt = 34, kBorderOuterLeftAt = 36, kBorderOuterBottomAt = 38,
                 kBorderOuterRightAt = 40;

// Tab label (0xFFE3): the text from byte 4, its flags word.
constexpr size_t kTableLabelTextAt = 4;
constexpr uint16_t kLabelNamesRow = 0x0002;

// Resource record (0xFF78, 0xFF5A) of a cell's background image.
constexpr size_t kResourceFlagsAt = 4;
constexpr size_t kResourceNameAt = 34;
constexpr uint16_t kResourceNamedElement = 3;
constexpr uint16_t kResourceSharedImage = 19;
constexpr uint32_t kResourceIsFormula = 0x0001;
constexpr size_t kCellBackgroundRepeatAt = 4;

// Colour records (0xD3, 0xD2): red, green, blue.
constexpr size_t kCellColorAt = 4;

constexpr uint16_t kMaxTableWidth = 28800;  // twenty inches
constexpr size_t kCellColorCap = 19;       // characters of a bgcolor value kept for nested tab rows

constexpr char kTableEndTag[] = "</table>";

bool Has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

bool InRange(const XMLGen_Info* ctx, const CDRecordNode* node) {
  if (node == nullptr) return false;
  return ctx->RangeEndRecord == nullptr || node->Sequence <= ctx->RangeEndRecord->Sequence;
}

bool IsCellNode(const CDRecordNode* node) { return node != nullptr && IsTableCell(node->Signature); }
bool IsTextRun(CDRecordSignature s) { return s == kSigTextRun || s == kSigBidiTextRun; }

unsigned Pixels(unsigned twips) { return static_cast<uint16_t>(twips * 96u / 1440u); }

// The records of a cell at its own level: from the record after `cell` up to the next cell or table
// end of the same table, nested tables passed over. `visit` returns true to stop.
template <typename Visit>
const CDRecordNode* ScanCell(const CDRecordNode* cell, Visit visit) {
  int depth = 0;
  for (const CDRecordNode* node = cell != nullptr ? cell->Next : nullptr; node != nullptr; node = node->Next) {
    const CDRecordSignature s = node->Signature;
    if (IsTableBegin(s)) {
      ++depth;
      continue;
    }
    if (IsTableEnd(s)) {
      if (depth == 0) return nullptr;
      --depth;
      continue;
    }
    if (IsTableCell(s) && depth == 0) return nullptr;
    if (depth == 0 && visit(node)) return node;
  }
  return nullptr;
}

const CDRecordNode* FirstInCell(const CDRecordNode* cell, CDRecordSignature s) {
  return ScanCell(cell, [s](const CDRecordNode* n) { return n->Signature == s; });
}

// A label's text, up to its terminator or the record's end.
std::string_view LabelText(const CDRecordNode* label) {
  if (label == nullptr || label->Data == nullptr || label->Length <= kTableLabelTextAt) return {};
  const char* text = reinterpret_cast<const char*>(label->Data + kTableLabelTextAt);
  return {text, strnlen(text, label->Length - kTableLabelTextAt)};
}

bool NamesRow(const CDRecordNode* n) {
  return n->Signature == kSigTableLabel && (NodeU16(n, kTableLabelFlagsAt) & kLabelNamesRow) != 0;
}

// A text as the value of a cid: URL: what is not safe in a URL, in CSS url() or in a quoted attribute
// is percent-encoded.
std::string CidText(std::string_view name) {
  static constexpr char kSafe[] = "._~-@$!*+,;:=";
  std::string out;
  char hex[4];
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
        (b != 0 && std::strchr(kSafe, c) != nullptr)) {
      out += c;
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  return out;
}

// A pool copy that the writer owns and frees at every exit.
class PoolText {
 public:
  explicit PoolText(LSXLsiSession* session) : session_(session) {}
  ~PoolText() { Reset(); }
  PoolText(const PoolText&) = delete;
  PoolText& operator=(const PoolText&) = delete;
  bool Set(const char* text, size_t length) {
    Reset();
    text_ = static_cast<char*>(AllocatePoolMemory(session_, POOL_HERE, static_cast<uint32_t>(length + 1), 0));
    if (text_ == nullptr) return false;
    std::memcpy(text_, text, length);
    text_[length] = '\0';
    return true;
  }
  void Reset() {
    if (text_ != nullptr) FreePoolMemory(session_, text_);
    text_ = nullptr;
  }
  char* Get() const { return text_; }
  bool Empty() const { return text_ == nullptr || text_[0] == '\0'; }

 private:
  LSXLsiSession* session_;
  char* text_ = nullptr;
};

void CutTrailingBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

// A key test on a text that may not exist: a missing text holds no key.
bool Holds(const char* text, const char* key) {
  if (text == nullptr || *text == '\0') return false;
  char value[8];
  return GetOptionValue(text, key, value) != 0;
}

bool IsYes(const char* text, const char* key) {
  if (text == nullptr) return false;
  char value[8];
  return GetOptionValue(text, key, value) != 0 && strcasecmp(value, "Yes") == 0;
}

// The padding an imported cell keeps of its own ("OrvelPadding="T R B L"", whole pixels) as a
// declaration; empty when it has none or it says anything but four numbers.
std::string OwnCellPadding(const char* other) {
  char value[64];
  if (other == nullptr || GetOptionValue(other, "OrvelPadding=", value, sizeof value) == 0) return {};
  std::string out = "padding:";
  int sides = 0;
  for (const char* p = value; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    size_t digits = 0;
    while (p[digits] >= '0' && p[digits] <= '9') ++digits;
    if (digits == 0 || digits > 4 || (p[digits] != ' ' && p[digits] != '\0') || ++sides > 4) return {};
    out += ' ';
    out.append(p, digits);
    out += "px";
    p += digits;
  }
  return sides == 4 ? out + "; " : std::string();
}

// The other-attributes text of a cell's HTML-attributes record, as a std::string (empty for none).
std::string CellOtherText(const CDRecordNode* attributes) {
  const AttributeText t = HTMLAttributeText(attributes, kAttributeOther);
  return std::string(t.Text, t.Length);
}

// A position no cell of an imported page reached (the end of a short row): the import marks it in the
// cell's HTML attributes. As long as it holds nothing, a browser drew nothing there, and no cell is
// written; text put there since is written in a cell of its own.
bool IsMissingPosition(const CDRecordNode* cell) {
  const CellFields f = ReadCellFields(cell);
  if ((f.Flags & (kCellCoveredByColumns | kCellCoveredByRows)) != 0 || f.RowSpan != 1 || f.ColumnSpan != 1)
    return false;
  bool marked = false;
  const CDRecordNode* content = ScanCell(cell, [&marked](const CDRecordNode* n) {
    const CDRecordSignature s = n->Signature;
    if (s == kSigCellHTMLAttributes) {
      marked = marked || IsYes(CellOtherText(n).c_str(), "OrvelNoCell=");
      return false;
    }
    const bool empty = s == kSigParagraph || s == kSigLargeParagraph || s == kSigPABDefinition ||
                       s == kSigPABReference || (IsTextRun(s) && n->Length <= kTextRunFixedSize);
    return !empty;
  });
  return marked && content == nullptr;
}

// The pre-table record of the table that begins at `begin`: the record list's note of it on the
// table's first cell, else the one the dispatcher remembered when it stands before the table.
CDRecordNode* TablePreTable(const CDRecordNode* begin, CDRecordNode* remembered) {
  for (const CDRecordNode* n = begin->Next; n != nullptr; n = n->Next) {
    if (IsTableBegin(n->Signature) || IsTableEnd(n->Signature)) break;
    if (IsTableCell(n->Signature)) {
      if (const CellExtra* extra = CellExtraOf(n)) return extra->PreTable;
      break;
    }
  }
  return remembered != nullptr && remembered->Sequence < begin->Sequence ? remembered : nullptr;
}

// The grid of one table with merged cells: its cells in record order (nested tables passed over), read
// once. Rich text keeps a merged area's spans in its last position, so the questions the writer asks
// at each position (where does the merged area that begins here keep its content, does this position
// start a cell, does it start a row, which rows hold nothing to write) each walked the table; a table
// whose spans push every row's cell one column on (a staircase) asked them at each of its rows x
// columns positions. The answers here are the walks' own, computed in a pass or two.
struct TableGrids_Info {
  struct Grid {
    struct Cell {
      CDRecordNode* Node = nullptr;
      uint8_t Row = 0, Column = 0, RowSpan = 1, ColumnSpan = 1, Flags = 0;
      int32_t Span = -1;       // the cell FindSpanningCell answers (its index), -1 for none
      bool Start = false;      // IsStartPosition
      bool StartsRow = false;  // StartsTableRow
    };
    std::vector<Cell> Cells;
    // Per row number: some cell of the table stands in it; some position of it starts a cell.
    bool Seen[256] = {};
    bool Started[256] = {};
  };
  std::vector<std::unique_ptr<Grid>> Grids;
  // Every cell of the grids made so far: its grid and its index there.
  std::unordered_map<const CDRecordNode*, std::pair<Grid*, uint32_t>> At;
};

bool Covered(uint8_t flags) { return (flags & (kCellCoveredByColumns | kCellCoveredByRows)) != 0; }
uint16_t PositionKey(int row, int column) { return static_cast<uint16_t>((row << 8) | column); }

// The grids of the outermost table call in progress and the context it writes for: made by that call
// for its own length, in which the records stay as they are, shared by the calls inside it, dropped
// when it returns.
thread_local TableGrids_Info* gTableGrids = nullptr;
thread_local const XMLGen_Info* gTableGridsContext = nullptr;
// The records the walks from cell to cell have visited; the outermost table call adds what its walks
// visited to the context's RecordsWalked.
thread_local uint64_t gCellWalkRecords = 0;

// The grid of the table the cell belongs to, made once; false when there is no grid to ask (outside a
// table call, or memory ran out: the walks answer then).
bool GridCellOf(const XMLGen_Info* ctx, const CDRecordNode* cell, const TableGrids_Info::Grid** grid, uint32_t* index) {
  TableGrids_Info* grids = ctx != nullptr && ctx == gTableGridsContext ? gTableGrids : nullptr;
  if (grids == nullptr || !IsCellNode(cell)) return false;
  try {
    auto found = grids->At.find(cell);
    if (found == grids->At.end()) {
      const CDRecordNode* first = cell;
      for (const CDRecordNode* n = PreviousCellOrTableBegin(ctx, first); IsCellNode(n); n = PreviousCellOrTableBegin(ctx, n))
        first = n;
      auto made = std::make_unique<TableGrids_Info::Grid>();
      std::vector<TableGrids_Info::Grid::Cell>& cells = made->Cells;
      for (CDRecordNode* n = const_cast<CDRecordNode*>(first); IsCellNode(n); n = NextCellOrTableEnd(ctx, n)) {
        const CellFields f = ReadCellFields(n);
        TableGrids_Info::Grid::Cell c;
        c.Node = n;
        c.Row = f.Row;
        c.Column = f.Column;
        c.RowSpan = f.RowSpan;
        c.ColumnSpan = f.ColumnSpan;
        c.Flags = f.Flags;
        cells.push_back(c);
      }
      const int32_t count = static_cast<int32_t>(cells.size());
      // FindSpanningCell: an uncovered cell is its own; a covered one the first later cell whose area
      // begins at its position (rows are bytes: the walk's limit of 255 rows never ends it sooner).
      std::unordered_map<uint16_t, int32_t> nextBeginning;
      for (int32_t i = count - 1; i >= 0; --i) {
        TableGrids_Info::Grid::Cell& c = cells[static_cast<size_t>(i)];
        if (!Covered(c.Flags)) {
          c.Span = i;
        } else {
          const auto next = nextBeginning.find(PositionKey(c.Row, c.Column));
          c.Span = next != nextBeginning.end() ? next->second : -1;
        }
        const int firstRow = c.Row - c.RowSpan + 1, firstColumn = c.Column - c.ColumnSpan + 1;
        if (firstRow >= 0 && firstColumn >= 0) nextBeginning[PositionKey(firstRow, firstColumn)] = i;
      }
      // IsStartPosition: the last earlier cell at each position, and the last earlier cell of each row
      // (the walk back for a span record's first position stops at a row above it).
      std::unordered_map<uint16_t, int32_t> lastAt;
      int32_t lastOfRow[256];
      std::fill(std::begin(lastOfRow), std::end(lastOfRow), -1);
      for (int32_t i = 0; i < count; ++i) {
        TableGrids_Info::Grid::Cell& c = cells[static_cast<size_t>(i)];
        bool start = false;
        if (!IsMissingPosition(c.Node)) {
          const TableGrids_Info::Grid::Cell* span = c.Span >= 0 ? &cells[static_cast<size_t>(c.Span)] : nullptr;
          const bool single = span != nullptr && span->RowSpan == 1 && span->ColumnSpan == 1;
          if (span != nullptr && ((span == &c && single) ||
                                  (!single && span->Row - span->RowSpan + 1 == c.Row &&
                                   span->Column - span->ColumnSpan + 1 == c.Column))) {
            start = true;
          } else if (span == &c && !Covered(c.Flags)) {
            const int firstRow = c.Row - c.RowSpan + 1, firstColumn = c.Column - c.ColumnSpan + 1;
            start = true;
            if (firstRow >= 0 && firstColumn >= 0) {
              int32_t above = -1;
              for (int row = 0; row < firstRow; ++row) above = std::max(above, lastOfRow[row]);
              const auto at = lastAt.find(PositionKey(firstRow, firstColumn));
              if (at != lastAt.end() && at->second > above) start = !Covered(cells[static_cast<size_t>(at->second)].Flags);
            }
          }
        }
        c.Start = start;
        lastAt[PositionKey(c.Row, c.Column)] = i;
        lastOfRow[c.Row] = i;
        made->Seen[c.Row] = true;
        if (start) made->Started[c.Row] = true;
      }
      // StartsTableRow: column 0, or no earlier cell of the same run of its row starts a cell.
      bool startedInRun = false;
      for (int32_t i = 0; i < count; ++i) {
        TableGrids_Info::Grid::Cell& c = cells[static_cast<size_t>(i)];
        if (i == 0 || cells[static_cast<size_t>(i - 1)].Row != c.Row) startedInRun = false;
        c.StartsRow = c.Column == 0 || !startedInRun;
        startedInRun = startedInRun || c.Start;
      }
      TableGrids_Info::Grid* kept = made.get();
      grids->Grids.push_back(std::move(made));
      for (int32_t i = 0; i < count; ++i) grids->At[kept->Cells[static_cast<size_t>(i)].Node] = {kept, static_cast<uint32_t>(i)};
      found = grids->At.find(cell);
      if (found == grids->At.end()) return false;
    }
    *grid = found->second.first;
    *index = found->second.second;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The grids live while the outermost table call writes: it makes them, the calls inside it (for the
// same context) share them. A call for another context (a rendering inside a cell's content) keeps its
// own and gives the outer ones back when it returns.
class TableGridsScope {
 public:
  explicit TableGridsScope(XMLGen_Info* ctx)
      : ctx_(ctx), savedGrids_(gTableGrids), savedContext_(gTableGridsContext), walkedBefore_(gCellWalkRecords) {
    if (gTableGrids != nullptr && gTableGridsContext == ctx) return;
    gTableGrids = new (std::nothrow) TableGrids_Info();
    gTableGridsContext = gTableGrids != nullptr ? ctx : nullptr;
    owns_ = true;
  }
  ~TableGridsScope() {
    if (!owns_) return;
    delete gTableGrids;
    gTableGrids = savedGrids_;
    gTableGridsContext = savedContext_;
    ctx_->RecordsWalked += gCellWalkRecords - walkedBefore_;
  }
  TableGridsScope(const TableGridsScope&) = delete;
  TableGridsScope& operator=(const TableGridsScope&) = delete;

 private:
  XMLGen_Info* ctx_;
  TableGrids_Info* savedGrids_;
  const XMLGen_Info* savedContext_;
  uint64_t walkedBefore_;
  bool owns_ = false;
};

enum class Step { Loop, Return };

class TableWriter {
 public:
  TableWriter(XMLGen_Info* ctx, uint16_t began, uint16_t depth)
      : ctx_(ctx), began_(began), depth_(depth), other_(ctx->Session), caption_(ctx->Session) {}

  RTStatus Run();

 private:
  // Records and steps
  RTStatus TakeAttributes(const CDRecordNode* node);
  void PreTable(CDRecordNode* node);
  Step TableBegin(CDRecordNode* node, RTStatus* status);
  Step Cell(CDRecordNode* node, RTStatus* status);
  Step TableEnd(RTStatus* status);

  void CloseParagraphContainer(const CDRecordNode* node);
  void LookBackForAttributes(const CDRecordNode* begin, bool enclosing);
  void WriteTableAttributes(const CDRecordNode* begin, bool enclosing);
  void AnalyseWidth(const CDRecordNode* begin, uint16_t level);
  void WriteTableBorders(const CDRecordNode* begin, uint16_t level, bool enclosing);
  void WriteEnclosingTable(const CDRecordNode* cell);
  void WriteTabNavigation(const CDRecordNode* preTable);
  void WriteCoveredRow();
  void CloseCell(uint16_t level);
  void CloseCellLists();
  void RowStart(const CDRecordNode* position, const CDRecordNode* span, uint16_t level);
  void WriteRowGroups(const CDRecordNode* span);
  void WriteTabLabelRow(const CDRecordNode* position, const CDRecordNode* span, uint16_t level);
  void CellStart(const CDRecordNode* position, CDRecordNode* span, uint16_t level);
  uint16_t WriteCellAttributes(const CDRecordNode* span, uint16_t level, const CDRecordNode* attributes,
                               const std::string& other);
  bool WriteBackgroundImage(const CDRecordNode* span, std::string* style, std::string* attribute);
  std::string StyleColor(const CDRecordNode* span) const;
  void WriteValign(uint8_t flags);

  // Open-tag stack
  bool OpenAboveTable(const char* tag) const;
  const char* InnermostCellTag() const;
  void CloseTo(const char* tag) { CloseTags(ctx_, kMainTagStack, tag, 1, 1, 0, 0, 0); }
  void Push(const char* tag, uint16_t value = 0) {
    if (PushCloseTagValue(ctx_, kMainTagStack, tag, value) != kRTOk) ctx_->OutputOverflow = 1;
  }

  // Output
  void Put(std::string_view text) { AppendOutput(ctx_, text.data(), text.size()); }
  template <typename... Args>
  void PutFormat(const char* format, Args... args) {
    char text[512];
    const int n = std::snprintf(text, sizeof text, format, args...);
    if (n > 0) Put(std::string_view(text, std::min(static_cast<size_t>(n), sizeof text - 1)));
  }
  void PutEscaped(std::string_view text, int hardBlanks = 0) {
    if (!text.empty()) WriteEscapedText(ctx_, text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)), 1,
                                        hardBlanks, 0);
  }
  bool XHTML() const { return ctx_->GenerationMode != kGenerationHTML; }
  const char* LineBreak() const { return XHTML() ? "<br />" : "<br>"; }
  const char* EmptyEnd() const { return XHTML() ? " />" : ">"; }
  const char* BraceOpen() const { return ctx_->InlineBraceOpen != nullptr ? ctx_->InlineBraceOpen : ""; }
  const char* BraceClose() const { return ctx_->InlineBraceClose != nullptr ? ctx_->InlineBraceClose : ""; }
  bool Sparse() const { return Has(ctx_->MarkupFlags, MarkupFlags::SparseTable); }
  // The walk hands over the cells of a table column one by one, each in a run of its own that the
  // enclosing table (level 0) holds; a run that reaches past its cell (Starts With a column) is
  // written as the table's rows are.
  bool WritingColumn(const CDRecordNode* cell, uint16_t level) const {
    if (level != 0 || ctx_->WalkWord != kKindColumn || ctx_->EnclosingTableOpen == 0) return false;
    const CDRecordNode* next = NextCellOrTableEnd(ctx_, cell);
    return !IsCellNode(next) || (ctx_->RangeEndRecord != nullptr && next->Sequence > ctx_->RangeEndRecord->Sequence);
  }
  bool CSSBorders() const { return Has(ctx_->OutputFlags, OutputFlags::CSSBorders); }
  uint16_t Level() const { return std::min(ctx_->TableDepth, kMaxTableLevels); }
  void Next() {
    if (ctx_->CurrentRecord != nullptr) ctx_->CurrentRecord = ctx_->CurrentRecord->Next;
  }
  RTStatus Status() const { return ctx_->OutputOverflow ? kRTNoMemory : kRTOk; }

  XMLGen_Info* ctx_;
  uint16_t began_;
  uint16_t depth_;
  uint16_t startDepth_ = 0;
  bool begun_ = false;                 // a table begin was met in this call
  bool cellStarted_ = false;           // a cell was started in this call
  bool writeSpans_ = true;             // the cell being started writes its row and column spans
  PoolText other_;                     // the table's other-attributes text, "Caption=" taken out
  PoolText caption_;
  const CDRecordNode* attributes_ = nullptr;
  const CDRecordNode* border_ = nullptr;
  // Per level, for the tables this call writes.
  int dataKind_[kMaxTableLevels + 1] = {};
  // The table's cells take the widths a browser gives them from their contents and the table's own
  // width (an imported table the sender's page sizes so): none of their own is written.
  bool contentWidth_[kMaxTableLevels + 1] = {};
  // The table's own attributes say its cells' padding (an imported page's, as a browser draws it): the
  // records' spacing fields are not written as the cells' padding.
  bool ownPadding_[kMaxTableLevels + 1] = {};
  uint8_t rowFlags_[kMaxTableLevels + 1] = {};
  bool rowFlagsKnown_[kMaxTableLevels + 1] = {};
  bool accordionRowOpen_[kMaxTableLevels + 1] = {};
  bool tableTagWritten_[kMaxTableLevels + 1] = {};
};

// ---------------------------------------------------------------------------------------------
// Open-tag stack

// The tag is open inside the innermost table (or, outside any table tag, anywhere).
bool TableWriter::OpenAboveTable(const char* tag) const {
  for (const CloseTagNode_Info* e = ctx_->OpenTags; e != nullptr; e = e->next) {
    if (strcasecmp(e->closingTag, tag) == 0) return true;
    if (strcasecmp(e->closingTag, kTableEndTag) == 0) return false;
  }
  return false;
}

// "</td>" or "</th>" when a cell of the innermost table is open, else null.
const char* TableWriter::InnermostCellTag() const {
  for (const CloseTagNode_Info* e = ctx_->OpenTags; e != nullptr; e = e->next) {
    if (strcasecmp(e->closingTag, "</td>") == 0) return "</td>";
    if (strcasecmp(e->closingTag, "</th>") == 0) return "</th>";
    if (strcasecmp(e->closingTag, "</tr>") == 0 || strcasecmp(e->closingTag, kTableEndTag) == 0) return nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The record loop

RTStatus TableWriter::Run() {
  startDepth_ = ctx_->TableDepth;
  RTStatus status = kRTOk;
  while (status == kRTOk && InRange(ctx_, ctx_->CurrentRecord)) {
    CDRecordNode* node = ctx_->CurrentRecord;
    const CDRecordSignature s = node->Signature;
    if (s == kSigHTMLAttributes) {
      if (!begun_) status = TakeAttributes(node);
      Next();
    } else if (s == kSigPreTableBegin) {
      PreTable(node);
      Next();
    } else if (s == kSigBorderInfo) {
      border_ = node;
      Next();
    } else if (IsTableBegin(s)) {
      if (TableBegin(node, &status) == Step::Return) return status;
    } else if (IsTableCell(s)) {
      if (Cell(node, &status) == Step::Return) return status;
    } else if (IsTableEnd(s)) {
      if (TableEnd(&status) == Step::Return) return status;
    } else if (s == kSigEnd) {
      Next();
      return status;
    } else if (!begun_ && !cellStarted_) {
      // Nothing of a table is open yet: the record is not a cell's content.
      Next();
    } else {
      status = PrXMLStr(ctx_, began_, static_cast<uint16_t>(depth_ + 1), kXMLRenderAndFinish);
      if (status != kRTOk) break;
      const CDRecordNode* now = ctx_->CurrentRecord;
      if (began_ != 0 && depth_ != 0 && now != nullptr && now->Prev != nullptr && now->Prev->Signature == kSigEnd &&
          NodeU16(now->Prev, kBeginEndWrappedAt) == began_)
        return kRTOk;
      if (now == node) Next();
    }
    if (status == kRTOk) status = Status();
  }
  return status;
}

// Step 1: the table's other attributes, with a caption taken out of them.
RTStatus TableWriter::TakeAttributes(const CDRecordNode* node) {
  attributes_ = node;
  const AttributeText other = HTMLAttributeText(node, kAttributeOther);
  if (other.Length == 0) return kRTOk;
  if (!other_.Set(other.Text, other.Length)) return kRTNoMemory;
  char* text = other_.Get();
  std::vector<char> value(other.Length + 1);
  if (GetOptionValue(text, "Caption=", value.data(), value.size()) != 0 && value[0] != '\0') {
    if (!caption_.Set(value.data(), std::strlen(value.data()))) return kRTNoMemory;
    RemoveOption(text, "Caption=");
  }
  CutTrailingBlanks(text);
  if (*text == '\0') other_.Reset();
  return kRTOk;
}

// The pre-table record announces the table of the next level: its viewer type, and for a tabbed
// table with CSS tabs the navigation list.
void TableWriter::PreTable(CDRecordNode* node) {
  ctx_->PreTableRecord = node;
  const uint16_t next = static_cast<uint16_t>(ctx_->TableDepth + 1);
  if (next > kMaxTableLevels) return;
  const uint8_t viewer = NodeU8(node, kPreTableViewerAt);
  ctx_->AccordionTable[next] = viewer == kViewerAccordion && Has(ctx_->FeatureFlags, FeatureFlags::SupportRico) ? 1 : 0;
  ctx_->TabbedTable[next] = viewer == kViewerTabbed ? 1 : 0;
  if (viewer == kViewerTabbed && Has(ctx_->StyleFlags, StyleFlags::TabbedTablesInCSS)) {
    CloseParagraphContainer(node);
    WriteTabNavigation(node);
  }
}

void TableWriter::WriteTabNavigation(const CDRecordNode* preTable) {
  const unsigned number = ctx_->TableCounter + 1u;
  const CDRecordNode* begin = preTable->Next;
  while (begin != nullptr && !IsTableBegin(begin->Signature) && !IsTableCell(begin->Signature) &&
         !IsTableEnd(begin->Signature))
    begin = begin->Next;
  if (begin == nullptr || !IsTableBegin(begin->Signature)) begin = nullptr;

  // The list's anchor is closed before the list: a list cannot stand inside an anchor.
  PutFormat("<a name=\"ttbl%u\"></a>", number);
  // The tab style sheet styles the list with the id "tabnav"; an id is given once per page.
  if (ctx_->TabNavigationCount++ == 0)
    Put("<ul id=\"tabnav\">");
  else
    PutFormat("<ul id=\"tabnav%u\" class=\"tabnav\">", number);
  std::vector<const CDRecordNode*> labels;
  if (begin != nullptr) {
    // The labels of the table's own rows, nested tables passed over.
    int depth = 0;
    for (const CDRecordNode* n = begin->Next; n != nullptr; n = n->Next) {
      if (IsTableBegin(n->Signature)) {
        ++depth;
      } else if (IsTableEnd(n->Signature)) {
        if (depth-- == 0) break;
      } else if (depth == 0 && NamesRow(n)) {
        labels.push_back(n);
      }
    }
  }
  const unsigned count = static_cast<unsigned>(labels.size());
  const char* onclick = XHTML() ? "onclick" : "onClick";
  for (unsigned i = 1; i <= count; ++i) {
    PutFormat("<li class=\"tab%u\"><a href=\"#ttbl%u\" id='t%ulink%u' %s=\"switchTab(%u, %u, %u)\" ", i, number,
              number, i, onclick, count, number, i);
    const bool first = i == 1;
    const char* text = first ? ctx_->CSSTabSelTextColor : ctx_->CSSTabNoSelTextColor;
    const char* background = first ? ctx_->CSSTabSelBackgroundColor : ctx_->CSSTabNoSelBackgroundColor;
    Put("style=\"color: ");
    PutEscaped(text != nullptr && *text != '\0' ? text : first ? "#ffffcc" : "#333333");
    Put("; background: ");
    PutEscaped(background != nullptr && *background != '\0' ? background : first ? "#cccc99" : "#999966");
    Put("\">");
    PutEscaped(LabelText(labels[i - 1]), 1);
    Put("</a></li>");
  }
  // A list holds at least one item.
  if (count == 0) Put("<li></li>");
  Put("</ul>");
}

// Step 2: a table ends the paragraph before it.
void TableWriter::CloseParagraphContainer(const CDRecordNode* node) {
  static constexpr CDRecordSignature kPassed[] = {kSigLargeParagraph, kSigParagraph, kSigPABDefinition, kSigStyleName,
                                                  kSigPABFormRef,     kSigBorderInfo, kSigPreTableBegin, kSigTableTabs,
                                                  kSigHTMLAttributes, kSigBegin,      kSigEnd};
  const CDRecordNode* reached = node->Prev;
  for (; reached != nullptr; reached = reached->Prev) {
    const CDRecordSignature s = reached->Signature;
    if (IsTextRun(s) && reached->Length <= kTextRunFixedSize) continue;
    if (std::find(std::begin(kPassed), std::end(kPassed), s) == std::end(kPassed)) break;
    if (s == kSigPreTableBegin && node->Signature != kSigPreTableBegin) ctx_->PreTableRecord = const_cast<CDRecordNode*>(reached);
  }
  const bool afterReference = reached != nullptr && reached->Signature == kSigPABReference;
  const uint16_t level = Level();
  if (IsTagOpen(ctx_, kMainTagStack, "</div>", 0)) {
    const bool tabbed = Has(ctx_->StyleFlags, StyleFlags::TabbedTablesInCSS) && ctx_->TabbedTable[level] != 0;
    const bool section = Has(ctx_->StyleFlags, StyleFlags::SectionsInCSS) &&
                         FindOpenTagValue(ctx_, kMainTagStack, "</div>", 0) != 0;
    if (!tabbed && !section && !afterReference) CloseTags(ctx_, kMainTagStack, "</div>", 1, 1, 0, 0, 1);
  }
  // A paragraph holds no table: an open one always ends here.
  if (IsTagOpenBeforeAny(ctx_, kMainTagStack, "</p>", "</td>", "</th>", kTableEndTag)) {
    if (afterReference) {
      Put(LineBreak());
      ctx_->CellEmpty[level] = 0;
    }
    CloseTags(ctx_, kMainTagStack, "</p>", 1, 1, 0, 0, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Table begin

Step TableWriter::TableBegin(CDRecordNode* node, RTStatus* status) {
  CloseParagraphContainer(node);
  CDRecordNode* after = node;
  if (IsTableRowHidden(ctx_, &after) != 0) {
    ctx_->CurrentRecord = after;
    attributes_ = border_ = nullptr;
    other_.Reset();
    caption_.Reset();
    // The call's own table is over.
    return ctx_->TableDepth <= startDepth_ ? Step::Return : Step::Loop;
  }
  if (ctx_->TableDepth >= kMaxTableLevels) {
    *status = kRTNestingError;
    return Step::Return;
  }
  CDRecordNode* pre = TablePreTable(node, ctx_->PreTableRecord);
  ctx_->PreTableRecord = pre;
  const bool hadPreTable = pre != nullptr;
  ++ctx_->TableDepth;
  const uint16_t level = ctx_->TableDepth;
  ++ctx_->TableCounter;
  ctx_->TableNumber[level] = ctx_->TableCounter;
  ctx_->ResumeRecord[level] = nullptr;
  ctx_->ResumePending[level] = 0;
  ctx_->CellEmpty[level] = 0;
  if (!hadPreTable) {
    ctx_->TabbedTable[level] = 0;
    ctx_->AccordionTable[level] = 0;
  }
  begun_ = true;
  rowFlagsKnown_[level] = false;
  accordionRowOpen_[level] = false;
  dataKind_[level] = 0;
  contentWidth_[level] = false;
  ownPadding_[level] = false;

  if (ctx_->AccordionTable[level] != 0) {
    PutFormat("<div id=\"accordionTblDiv%u\">", static_cast<unsigned>(ctx_->TableNumber[level]));
    Push("</div>");
    tableTagWritten_[level] = false;
    // The accordion's rows carry their own tables; the table-level caption has no place.
  } else {
    Put("<table");
    WriteTableAttributes(node, false);
    Put(">");
    Push(kTableEndTag);
    tableTagWritten_[level] = true;
  }
  ctx_->TableSpacing[level][0] = NodeU16(node, kTableSpacingHAt);
  ctx_->TableSpacing[level][1] = NodeU16(node, kTableSpacingVAt);
  Next();
  if (tableTagWritten_[level] && !caption_.Empty()) {
    Put("<caption>");
    PutEscaped(caption_.Get());
    Put("</caption>");
  }
  other_.Reset();
  caption_.Reset();
  attributes_ = border_ = nullptr;
  *status = Status();
  return Step::Loop;
}

void TableWriter::LookBackForAttributes(const CDRecordNode* begin, bool enclosing) {
  bool otherFound = !other_.Empty();
  for (const CDRecordNode* n = begin->Prev; n != nullptr; n = n->Prev) {
    const CDRecordSignature s = n->Signature;
    if (s == kSigPreTableBegin) {
      if (!enclosing) ctx_->PreTableRecord = const_cast<CDRecordNode*>(n);
      break;
    }
    if (s == kSigPABReference || IsTextRun(s) || IsTableCell(s) || IsTableEnd(s) || IsTableBegin(s)) break;
    if (enclosing && (s == kSigBegin || s == kSigEnd)) break;
    if (s == kSigBorderInfo && border_ == nullptr) border_ = n;
    if (s == kSigHTMLAttributes) {
      if (attributes_ == nullptr) attributes_ = n;
      if (!otherFound && HTMLAttributeText(n, kAttributeOther).Length != 0) {
        otherFound = true;
        attributes_ = n;
        if (enclosing) {
          const AttributeText t = HTMLAttributeText(n, kAttributeOther);
          if (other_.Set(t.Text, t.Length)) CutTrailingBlanks(other_.Get());
        } else if (TakeAttributes(n) != kRTOk) {
          ctx_->OutputOverflow = 1;
        }
      }
    }
  }
}

// Step 6 (and step 10 for the enclosing table of a run that starts in a cell): the attributes of the
// table tag, after "<table".
void TableWriter::WriteTableAttributes(const CDRecordNode* begin, bool enclosing) {
  const uint16_t level = enclosing ? 0 : Level();
  if (attributes_ == nullptr || border_ == nullptr) LookBackForAttributes(begin, enclosing);

  // Id, name, class, style and title; the other text comes later.
  char none[1] = "";
  if (attributes_ != nullptr) WriteHTMLAttributes(attributes_->Data, attributes_->Length, ctx_, none);
  const bool haveId = HTMLAttributeText(attributes_, kAttributeId).Length != 0 || Holds(other_.Get(), "id=");
  if (!haveId && (enclosing || Has(ctx_->MarkupFlags, MarkupFlags::AutoTagTable))) {
    const unsigned number = ctx_->TableNumber[level];
    if (level <= 1)
      PutFormat(" id='tbl%u'", number);
    else
      PutFormat(" id='n%utbl%u'", static_cast<unsigned>(level), number);
  }
  if (!enclosing && !other_.Empty()) {
    char value[16];
    if (GetOptionValue(other_.Get(), "OrvelDataTable=", value) != 0) {
      const int kind = std::atoi(value);
      dataKind_[level] = kind >= 1 && kind <= 4 ? kind : 0;
    }
    contentWidth_[level] = IsYes(other_.Get(), "OrvelContentWidth=");
    ownPadding_[level] = Holds(other_.Get(), "cellpadding=");
  }
  if (!other_.Empty()) WriteHTMLAttributes(nullptr, 0, ctx_, other_.Get());

  const CDRecordNode* pre = ctx_->PreTableRecord;
  const uint16_t flags = NodeU16(begin, kTableFlagsAt);
  const bool fits = (flags & kTableFitsWindow) != 0 || (NodeU32(pre, kPreTableFlagsAt) & kPreTableFits) != 0;
  if (level <= kMaxTableLevels) ctx_->TableFits[level] = fits ? 1 : 0;
  ctx_->TableFitsWindow = fits ? 1 : 0;
  const bool sparseWidthOff = Sparse() && !Has(ctx_->MarkupFlags, MarkupFlags::SparseTableWidth);
  if (fits && !Holds(other_.Get(), "width=") && !(enclosing && sparseWidthOff)) Put(" width='100%'");
  if (fits && !enclosing) AnalyseWidth(begin, level);
  WriteTableBorders(begin, level, enclosing);
  if (!enclosing) {
    if ((flags & kTableRightToLeft) != 0) {
      Put(" dir='rtl'");
      ctx_->RightToLeftSeen = 1;
    } else if (ctx_->RightToLeftSeen != 0) {
      Put(" dir='ltr'");
    }
  }
}

// The width of a fit-to-window table: from the least left margin to the greatest right margin of its
// first row.
void TableWriter::AnalyseWidth(const CDRecordNode* begin, uint16_t level) {
  unsigned least = 0, greatest = 0;
  for (const CDRecordNode* n = begin->Next; n != nullptr; n = n->Next) {
    if (IsTableEnd(n->Signature)) break;
    if (!IsTableCell(n->Signature)) continue;
    const CellFields f = ReadCellFields(n);
    if (f.Row != 0) break;
    if (least == 0 || least > f.LeftMargin) least = f.LeftMargin;
    if (greatest == 0 || greatest < f.RightMargin) greatest = f.RightMargin;
  }
  if (least < greatest) ctx_->TableWidth[level] = static_cast<uint16_t>(std::min<unsigned>(greatest - least, kMaxTableWidth));
}

void TableWriter::WriteTableBorders(const CDRecordNode* begin, uint16_t level, bool enclosing) {
  const char* other = other_.Get();
  const bool cssBorders = CSSBorders();
  // Border analysis: uniform when every cell has width 1 on all sides; no borders when none has any.
  bool uniform = true;
  bool noBorders = true;
  if (!enclosing && !Sparse() && cssBorders) {
    bool changedUniform = false, changedNone = false;
    int depth = 0;
    for (const CDRecordNode* n = begin->Next; n != nullptr && !(changedUniform && changedNone); n = n->Next) {
      const CDRecordSignature s = n->Signature;
      if (IsTableBegin(s)) {
        ++depth;
      } else if (IsTableEnd(s)) {
        if (depth-- == 0) break;
      } else if (IsTableCell(s) && depth == 0 && !IsMissingPosition(n)) {
        const CellFields f = ReadCellFields(n);
        if (f.Top != 1 || f.Right != 1 || f.Bottom != 1 || f.Left != 1) uniform = false, changedUniform = true;
        if (f.Top + f.Right + f.Bottom + f.Left > 0) noBorders = false, changedNone = true;
      }
    }
  }
  if (!enclosing) {
    ctx_->TableNoBorders[level] = noBorders ? 1 : 0;
    ctx_->TableBorderMode[level] = noBorders ? 0 : -1;
  }

  auto spacingAttributes = [&] {
    if (border_ == nullptr) return;
    const unsigned top = NodeU16(border_, kBorderOuterTopAt), bottom = NodeU16(border_, kBorderOuterBottomAt);
    const unsigned left = NodeU16(border_, kBorderOuterLeftAt), right = NodeU16(border_, kBorderOuterRightAt);
    if (top + bottom > 0) PutFormat(" vspace=\"%u\"", std::max(top, bottom));
    if (left + right > 0) PutFormat(" hspace=\"%u\"", std::max(left, right));
  };
  auto cellSpacing = [&] {
    if (!Holds(other, "cellspacing=")) Put(" cellspacing='0'");
    if (!Holds(other, "cellpadding=")) Put(" cellpadding='0'");
  };
  char borderStyle[512] = "";
  auto takeBorderStyle = [&] {
    if (border_ == nullptr ||
        WriteBorderStyle(border_->Data, border_->Length, ctx_, borderStyle, sizeof borderStyle) != kRTOk)
      borderStyle[0] = '\0';
  };
  auto styleAttribute = [&](const char* collapse) {
    PutFormat(" style='%sborder-collapse: %s; ", BraceOpen(), collapse);
    Put(borderStyle);
    Put(BraceClose());
    Put("'");
  };
  const bool otherBorder = Holds(other, "border=");
  // The first cell's top width, when the table begins with a cell.
  auto firstCellBorder = [&] {
    const CDRecordNode* first = begin->Next;
    if (first != nullptr && IsTableCell(first->Signature))
      PutFormat(" border='%u'", ReadCellFields(first).Top);
    else
      Put(" border='1'");
  };

  if (enclosing) {
    if (otherBorder || Sparse() || cssBorders) {
      if (!Sparse() && cssBorders) {
        cellSpacing();
        takeBorderStyle();
        styleAttribute("separate");
        spacingAttributes();
      }
    } else {
      firstCellBorder();
    }
    return;
  }

  const bool formU = !otherBorder && !Sparse() && uniform;
  if (formU && !cssBorders) {
    firstCellBorder();
  } else if (formU) {
    cellSpacing();
    takeBorderStyle();
    if (!noBorders || FindNoCase(borderStyle, "border=") != nullptr)
      ctx_->TableBorderMode[level] = 1;
    else
      Put(" border='0'");
    spacingAttributes();
    if (!noBorders || borderStyle[0] != '\0') styleAttribute("collapse");
  } else if (!Sparse() && cssBorders) {
    cellSpacing();
    takeBorderStyle();
    const bool plainBorder = border_ == nullptr || NodeU16(border_, kBorderStyleAt) == 0;
    // The author's own border attribute is not written a second time.
    if (!otherBorder && FindNoCase(borderStyle, "border=") == nullptr && (noBorders || (!uniform && plainBorder)))
      Put(" border='0'");
    if (!noBorders || borderStyle[0] != '\0') styleAttribute("separate");
    spacingAttributes();
  }
}

// Step 10: a run that starts inside a table gets a start tag for it.
void TableWriter::WriteEnclosingTable(const CDRecordNode* cell) {
  const CellExtra* extra = CellExtraOf(cell);
  const CDRecordNode* begin = extra != nullptr ? extra->Table : nullptr;
  if (begin == nullptr) {
    for (const CDRecordNode* n = PreviousCellOrTableBegin(ctx_, cell); n != nullptr;
         n = PreviousCellOrTableBegin(ctx_, n)) {
      if (IsTableBegin(n->Signature)) {
        begin = n;
        break;
      }
    }
  }
  Put("<table");
  if (begin != nullptr) {
    // The attributes and border records stand behind the table begin.
    for (const CDRecordNode* n = begin->Next; n != nullptr; n = n->Next) {
      const CDRecordSignature s = n->Signature;
      if (s == kSigPreTableBegin || s == kSigBegin || s == kSigEnd || IsTextRun(s) || IsTableCell(s)) break;
      if (s == kSigBorderInfo && border_ == nullptr) border_ = n;
      if (s == kSigHTMLAttributes && attributes_ == nullptr) {
        attributes_ = n;
        const AttributeText t = HTMLAttributeText(n, kAttributeOther);
        if (t.Length != 0 && other_.Set(t.Text, t.Length)) {
          RemoveOption(other_.Get(), "Caption=");
          CutTrailingBlanks(other_.Get());
        }
      }
    }
    WriteTableAttributes(begin, true);
  }
  Put(">");
  other_.Reset();
  attributes_ = border_ = nullptr;
  ctx_->EnclosingTableOpen = 1;
  // A column's cells each start a row of their own (Cell), so no row is opened here for them.
  if (ReadCellFields(cell).Column != 0 && !WritingColumn(cell, 0)) {
    Put("<tr>");
    ctx_->EnclosingRowOpen = 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Cells

// A position that starts something to write: a plain cell, or the first position of a merged area.
bool IsStartPosition(XMLGen_Info* ctx, const CDRecordNode* cell) {
  if (IsMissingPosition(cell)) return false;
  const CDRecordNode* span = FindSpanningCell(ctx, cell);
  if (IsCoveredBySpan(ctx, cell, span) != 0) return true;
  const TableGrids_Info::Grid* grid = nullptr;
  uint32_t index = 0;
  if (GridCellOf(ctx, cell, &grid, &index)) return grid->Cells[index].Start;
  // A span record whose first position the table does not hold as a covered cell is written where
  // it stands, so that its content is never lost.
  const CellFields f = ReadCellFields(cell);
  if (span != cell || (f.Flags & (kCellCoveredByColumns | kCellCoveredByRows)) != 0) return false;
  const int firstRow = f.Row - f.RowSpan + 1, firstColumn = f.Column - f.ColumnSpan + 1;
  if (firstRow < 0 || firstColumn < 0) return true;
  for (const CDRecordNode* n = PreviousCellOrTableBegin(ctx, cell); n != nullptr && IsCellNode(n);
       n = PreviousCellOrTableBegin(ctx, n)) {
    const CellFields p = ReadCellFields(n);
    if (p.Row < firstRow) break;
    if (p.Row == firstRow && p.Column == firstColumn)
      return (p.Flags & (kCellCoveredByColumns | kCellCoveredByRows)) == 0;
  }
  return true;
}

void TableWriter::WriteCoveredRow() {
  if (const char* cellTag = InnermostCellTag()) CloseTo(cellTag);
  if (OpenAboveTable("</tr>")) {
    CloseTo("</tr>");
  } else if (ctx_->EnclosingRowOpen != 0) {
    Put("</tr>");
    ctx_->EnclosingRowOpen = 0;
  }
  // An empty row is no row in HTML 4.01 or XHTML: it is left out, and the row spans that cover it
  // are one shorter (CoveredRowsWithin).
}

// The rows from firstRow to lastRow of the cell's table that hold no start position: every position
// of them is covered by a span, so they are not written.
static unsigned CoveredRowsWithin(XMLGen_Info* ctx, const CDRecordNode* cell, int firstRow, int lastRow) {
  if (firstRow > lastRow) return 0;
  const TableGrids_Info::Grid* grid = nullptr;
  uint32_t index = 0;
  if (GridCellOf(ctx, cell, &grid, &index)) {
    unsigned covered = 0;
    for (int row = std::max(firstRow, 0); row <= std::min(lastRow, 255); ++row)
      covered += grid->Seen[row] && !grid->Started[row] ? 1u : 0u;
    return covered;
  }
  const CDRecordNode* first = cell;
  for (const CDRecordNode* n = PreviousCellOrTableBegin(ctx, first); IsCellNode(n); n = PreviousCellOrTableBegin(ctx, n))
    first = n;
  std::vector<uint8_t> seen(static_cast<size_t>(lastRow - firstRow + 1), 0), started(seen.size(), 0);
  for (const CDRecordNode* n = first; IsCellNode(n); n = NextCellOrTableEnd(ctx, n)) {
    const int row = ReadCellFields(n).Row;
    if (row < firstRow || row > lastRow) continue;
    seen[static_cast<size_t>(row - firstRow)] = 1;
    if (IsStartPosition(ctx, n)) started[static_cast<size_t>(row - firstRow)] = 1;
  }
  unsigned covered = 0;
  for (size_t i = 0; i < seen.size(); ++i) covered += seen[i] != 0 && started[i] == 0 ? 1u : 0u;
  return covered;
}

void TableWriter::CloseCellLists() {
  for (;;) {
    const char* list = nullptr;
    for (const CloseTagNode_Info* e = ctx_->OpenTags; e != nullptr && list == nullptr; e = e->next) {
      if (strcasecmp(e->closingTag, "</ul>") == 0 || strcasecmp(e->closingTag, "</ol>") == 0) list = e->closingTag;
      if (strcasecmp(e->closingTag, "</td>") == 0 || strcasecmp(e->closingTag, "</th>") == 0 ||
          strcasecmp(e->closingTag, "</tr>") == 0 || strcasecmp(e->closingTag, kTableEndTag) == 0)
        break;
    }
    if (list == nullptr) return;
    if (CloseTags(ctx_, kMainTagStack, list, 1, 1, 0, 0, 0) == 0) return;
    if (ctx_->ListDepth != 0) PopListLevel(ctx_);
  }
}

// Step 12: the cell before ends: its lists, an empty cell's line break, its element.
void TableWriter::CloseCell(uint16_t level) {
  const char* cellTag = InnermostCellTag();
  if (cellTag == nullptr) return;
  CloseCellLists();
  if (Has(ctx_->ContentFlags, ContentFlags::FillEmptyTableCells) && ctx_->CellEmpty[level] != 0) {
    Put(LineBreak());
    ctx_->CellEmpty[level] = 0;
  }
  CloseTo(cellTag);
}

Step TableWriter::Cell(CDRecordNode* node, RTStatus* status) {
  const uint16_t level = Level();
  // Step 9: a row span written before sends the writer back.
  if (ctx_->ResumeRecord[level] != nullptr && ctx_->ResumePending[level] != 0) {
    ctx_->CurrentRecord = ctx_->ResumeRecord[level];
    ctx_->ResumeRecord[level] = nullptr;
    ctx_->ResumePending[level] = 0;
    if (!IsCellNode(ctx_->CurrentRecord)) return Step::Loop;
    node = ctx_->CurrentRecord;
  }
  // Step 10.
  if (!begun_ && Has(ctx_->StyleFlags, StyleFlags::EncapsulateTable) && ctx_->EnclosingTableOpen == 0 &&
      ctx_->TableDepth == 0)
    WriteEnclosingTable(node);

  // A cell of a column the walk writes is a row of a one-column table, written as it stands: a merged
  // cell's spans reach into columns the table does not have, and its content or the next start
  // position lie in other columns' cells, which are not the column's to write.
  if (WritingColumn(node, level) && ctx_->RenderFirstNode == node) {
    ctx_->PositionCell = node;
    CloseCell(level);
    ctx_->ResumeRecord[level] = nullptr;
    ctx_->ResumePending[level] = 0;
    ctx_->CurrentRecord = node;
    RowStart(node, node, level);
    writeSpans_ = false;
    CellStart(node, node, level);
    writeSpans_ = true;
    *status = Status();
    return Step::Loop;
  }

  // Step 11: covered positions are passed over; a row that is covered whole is still a row.
  CDRecordNode* position = node;
  bool rowCoveredSoFar = ReadCellFields(position).Column == 0;
  while (!IsStartPosition(ctx_, position)) {
    CDRecordNode* next = NextCellOrTableEnd(ctx_, position);
    const bool nextIsCell = IsCellNode(next);
    if (rowCoveredSoFar && (!nextIsCell || ReadCellFields(next).Row != ReadCellFields(position).Row)) WriteCoveredRow();
    if (!nextIsCell) {
      ctx_->CurrentRecord = next;
      *status = Status();
      return next == nullptr ? Step::Return : Step::Loop;
    }
    if (ReadCellFields(next).Row != ReadCellFields(position).Row) rowCoveredSoFar = ReadCellFields(next).Column == 0;
    position = next;
  }
  ctx_->PositionCell = position;

  // Step 12.
  CloseCell(level);

  // Step 13: a merged cell is written at its first position with the span record's content.
  CDRecordNode* span = FindSpanningCell(ctx_, position);
  if (span == nullptr) span = position;
  if (span != position) {
    ctx_->ResumeRecord[level] = NextCellOrTableEnd(ctx_, position);
    ctx_->ResumePending[level] = 0;
  } else if (ctx_->ResumePending[level] == 0) {
    ctx_->ResumeRecord[level] = nullptr;
  }
  ctx_->CurrentRecord = span;

  // Step 14.
  if (StartsTableRow(ctx_, position) != 0) RowStart(position, span, level);
  // Step 15.
  CellStart(position, span, level);
  *status = Status();
  return Step::Loop;
}

void TableWriter::RowStart(const CDRecordNode* position, const CDRecordNode* span, uint16_t level) {
  if (const char* cellTag = InnermostCellTag()) CloseTo(cellTag);
  if (accordionRowOpen_[level]) {
    // The row frames of an accordion: the row's table, its content division and its division.
    CloseTo(kTableEndTag);
    CloseTo("</div>");
    CloseTo("</div>");
    accordionRowOpen_[level] = false;
  } else if (OpenAboveTable("</tr>")) {
    CloseTo("</tr>");
  } else if (level == 0 && ctx_->EnclosingRowOpen != 0) {
    Put("</tr>");
    ctx_->EnclosingRowOpen = 0;
  }

  const unsigned number = ctx_->TableNumber[level];
  const unsigned row = ReadCellFields(position).Row + 1u;
  if (ctx_->AccordionTable[level] != 0 && Has(ctx_->FeatureFlags, FeatureFlags::SupportRico)) {
    PutFormat("<div id=\"ricoTbl%uRow%u\">", number, row);
    Push("</div>");
    const CDRecordNode* label = nullptr;
    int depth = 0;
    for (const CDRecordNode* n = position->Next; n != nullptr && label == nullptr; n = n->Next) {
      if (IsTableBegin(n->Signature)) {
        ++depth;
      } else if (IsTableEnd(n->Signature)) {
        if (depth-- == 0) break;
      } else if (depth == 0 && NamesRow(n)) {
        label = n;
      }
    }
    if (label != nullptr) {
      PutFormat("<div id=\"ricoTbl%uCaption%u\" class=\"accordionTabTitleBar\">", number, row);
      PutEscaped(LabelText(label), 1);
      Put("</div>");
    }
    PutFormat("<div id=\"ricoTbl%uContent%u\" class=\"accordionTabContentBox\">", number, row);
    Push("</div>");
    Put("<table border=\"0\">");
    Push(kTableEndTag);
    accordionRowOpen_[level] = true;
  }
  WriteRowGroups(span);
  if (ctx_->TabbedTable[level] != 0 && Has(ctx_->FeatureFlags, FeatureFlags::VornastelTabs))
    WriteTabLabelRow(position, span, level);

  Put("<tr");
  if (Has(ctx_->MarkupFlags, MarkupFlags::AutoTagRow)) {
    if (level <= 1)
      PutFormat(" id='tbl%u_r%u'", number, row);
    else
      PutFormat(" id='n%utbl%u_r%u'", static_cast<unsigned>(level), number, row);
  }
  // Step 22: the row's vertical alignment from the cell written first in it.
  const CellFields f = ReadCellFields(span);
  const std::string other = CellOtherText(FirstInCell(span, kSigCellHTMLAttributes));
  if (!Holds(other.c_str(), "valign=") && !Sparse()) WriteValign(f.Flags);
  rowFlags_[level] = f.Flags;
  rowFlagsKnown_[level] = true;
  Put(">");
  Push("</tr>");
}

void TableWriter::WriteValign(uint8_t flags) {
  Put(" valign='");
  Put((flags & kCellBottom) != 0 ? "bottom" : (flags & kCellMiddle) != 0 ? "middle" : "top");
  Put("'");
}

void TableWriter::WriteRowGroups(const CDRecordNode* span) {
  const std::string other = CellOtherText(FirstInCell(span, kSigCellHTMLAttributes));
  if (other.empty()) return;
  const char* text = other.c_str();
  if (IsYes(text, "OrvelTHEAD=")) {
    Put("<thead>");
    Push("</thead>");
  } else if (IsYes(text, "OrvelTFOOT=")) {
    if (OpenAboveTable("</thead>")) CloseTo("</thead>");
    Put("<tfoot>");
    Push("</tfoot>");
  } else if (IsYes(text, "OrvelTBODY=")) {
    for (const char* group : {"</thead>", "</tfoot>", "</tbody>"})
      if (OpenAboveTable(group)) CloseTo(group);
    Put("<tbody>");
    Push("</tbody>");
  }
}

// A tabbed table's folder tab in front of a row.
void TableWriter::WriteTabLabelRow(const CDRecordNode* position, const CDRecordNode* span, uint16_t level) {
  Put("<tr style='padding-top: 4px; '><td width='100%' style='border: none; ' ");
  const char* around = level >= 1 ? ctx_->CellBackgroundColors[level - 1] : "";
  if (ctx_->TableDepth != 0 && around[0] != '\0') {
    Put("bgcolor='");
    PutEscaped(around);
    Put("'>");
  } else {
    Put("bgcolor='#ffffff'>");
  }
  PutFormat("<div style='margin-left: %upx; position: relative; top: 1px; '><table ", 5u * ctx_->TableDepth);
  Put("cellspacing='0' cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; "
      "border-right: 2px solid #000000; border-top: 1px solid #000000; '");
  const CDRecordNode* colour = FirstInCell(position, kSigTableCellColor);
  if (colour != nullptr) {
    PutFormat(" bgcolor=\"#%02x%02x%02x\"", NodeU8(colour, kCellColorAt), NodeU8(colour, kCellColorAt + 1),
              NodeU8(colour, kCellColorAt + 2));
  } else {
    const CellFields f = ReadCellFields(span);
    if (f.BackgroundIndex >= 1 && f.BackgroundIndex < kNotesPaletteSize && f.BackgroundIndex <= 239) {
      const ColorValue c = NotesPaletteTable[f.BackgroundIndex];
      PutFormat(" bgcolor='#%02x%02x%02x'", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    } else {
      const std::string style = StyleColor(span);
      if (!style.empty()) PutFormat(" bgcolor=\"%s\"", style.c_str());
    }
  }
  const CDRecordNode* label = ScanCell(position, [](const CDRecordNode* n) { return NamesRow(n); });
  const std::string_view text = LabelText(label);
  if (label != nullptr)
    PutFormat(" width='%u%%'", static_cast<unsigned>((text.size() + 3) / 4 + 15));
  else
    Put(" width='10%'");
  Put("><tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \">");
  const char* image = ctx_->TabGraphic;
  if (image == nullptr || *image == '\0') image = ctx_->MimeMode != 0 ? kBuiltInTabIcon : "/icons/folderp.gif";
  // A message carries the built-in icon as a part only when some tab shows it: a tab that shows a
  // picture of the author's ("TabGraphic=") names no part.
  if (ctx_->MimeMode != 0 && std::strcmp(image, kBuiltInTabIcon) == 0) ctx_->UsedTabIcon = 1;
  Put("<img src='");
  PutEscaped(image);
  Put("' border='0' width='10' height='9' alt='TableTab'");
  Put(EmptyEnd());
  if (label != nullptr)
    PutEscaped(text, 1);
  else
    Put("&lt;No&nbsp;tab&nbsp;label&gt;");
  Put("&nbsp;</span></td></tr></table></div></td></tr>");
}

void TableWriter::CellStart(const CDRecordNode* position, CDRecordNode* span, uint16_t level) {
  // Step 15: a cell still open ends first.
  if (const char* cellTag = InnermostCellTag()) CloseTo(cellTag);

  const CDRecordNode* attributes = FirstInCell(span, kSigCellHTMLAttributes);
  std::string other = CellOtherText(attributes);
  const CellFields pos = ReadCellFields(position);

  // Header decision.
  bool header = false;
  if (ctx_->AutoTHFontSet != 0) {
    const CDRecordNode* lastRun = nullptr;
    for (const CDRecordNode* n = span->Next; n != nullptr && !IsTableCell(n->Signature) && !IsTableEnd(n->Signature) &&
                                             n->Signature != kSigCellHTMLAttributes;
         n = n->Next)
      if (IsTextRun(n->Signature) && n->Data != nullptr && n->Length >= 8) lastRun = n;
    header = lastRun != nullptr && FontMatchesSpec(lastRun->Data + 4, &ctx_->AutoTHFont, &ctx_->AutoTHFontMask) != 0;
  } else if (IsYes(other.c_str(), "OrvelTH=")) {
    header = true;
  }
  const uint32_t dataFlags = FindCellDataFlags(span->Next);
  if (dataFlags != 0) header = true;
  const int kind = dataKind_[level];
  if (((kind == 1 || kind == 2) && pos.Row == 0) || ((kind == 3 || kind == 4) && pos.Column == 0)) header = true;

  Put(header ? "<th" : "<td");
  if (header && (dataFlags & 0x2) != 0)
    Put(" scope=\"row\"");
  else if (header && (dataFlags & 0x1) != 0)
    Put(" scope=\"col\"");
  const uint16_t justification = WriteCellAttributes(span, level, attributes, other);
  Put(">");
  // The cell's end tag keeps the alignment its start tag gave, which a later paragraph of the cell
  // with another must undo.
  Push(header ? "</th>" : "</td>", justification);

  if (Has(ctx_->StyleFlags, StyleFlags::TabbedTablesInCSS) && ctx_->TabbedTable[level] != 0 && pos.Column == 0) {
    PutFormat("<div id=\"ttbl%urow%u\" style=\"display: %s\">", static_cast<unsigned>(ctx_->TableNumber[level]),
              pos.Row + 1u, pos.Row == 0 ? "block" : "none");
    Push("</div>", ctx_->TableDepth);
  }
  ctx_->CellEmpty[level] = 1;
  cellStarted_ = true;
  ctx_->CurrentRecord = span->Next;
}

// The style colour of a cell of a table with colour-style bits, as "#rrggbb"; empty when none.
std::string TableWriter::StyleColor(const CDRecordNode* span) const {
  const CellExtra* extra = CellExtraOf(span);
  if (extra == nullptr || extra->PreTable == nullptr || extra->Table == nullptr) return {};
  const uint16_t flags = NodeU16(extra->Table, kTableFlagsAt);
  if ((flags & kTableStyleAll) == 0) return {};
  const uint32_t c1 = NodeU32(extra->PreTable, kPreTableColor1At), c2 = NodeU32(extra->PreTable, kPreTableColor2At);
  const CellFields f = ReadCellFields(span);
  const unsigned r = f.Row, c = f.Column;
  const TableExtra* table = TableExtraOf(extra->Table);
  const bool lastColumn = table != nullptr && table->Columns != 0 && c == table->Columns - 1u;
  uint32_t chosen;
  if ((flags & kTableStyleAll) == kTableStyleAll)
    chosen = c1;
  else if ((flags & 0x0400) != 0)
    chosen = c % 2 == 1 ? c1 : c2;
  else if ((flags & 0x0800) != 0)
    chosen = r % 2 == 1 ? c1 : c2;
  else if ((flags & 0x0080) != 0)
    chosen = r == 0 || c == 0 ? c1 : c2;
  else if ((flags & 0x0200) != 0)
    chosen = c == 0 ? c1 : c2;
  else if ((flags & 0x0100) != 0)
    chosen = r == 0 ? c1 : c2;
  else if ((flags & 0x2000) != 0)
    chosen = r == 0 || lastColumn ? c1 : c2;
  else
    chosen = lastColumn ? c1 : c2;
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", chosen & 0xFF, (chosen >> 8) & 0xFF, (chosen >> 16) & 0xFF);
  return text;
}

// The background image of a cell: false when it has none.
bool TableWriter::WriteBackgroundImage(const CDRecordNode* span, std::string* style, std::string* attribute) {
  const CDRecordNode* resource = ScanCell(span, [](const CDRecordNode* n) {
    return (n->Signature == kSigTableCellHref || n->Signature == kSigCellBackground) &&
           NodeU16(n, kResourceTypeAt) == kResourceNamedElement && NodeU16(n, kResourceClassAt) == kResourceSharedImage &&
           NodeU16(n, kResourceNameLengthAt) > 0;
  });
  if (resource == nullptr) return false;
  const size_t at = kResourceNameAt + NodeU16(resource, kResourceServerHintAt) + NodeU16(resource, kResourceFileHintAt);
  size_t length = NodeU16(resource, kResourceNameLengthAt);
  if (resource->Data == nullptr || at >= resource->Length) return false;
  length = std::min<size_t>(length, resource->Length - at);
  const char* bytes = reinterpret_cast<const char*>(resource->Data + at);
  std::string name;
  if ((NodeU32(resource, kResourceFlagsAt) & kResourceIsFormula) != 0) {
    std::vector<char> buffer(kFormulaBufferSize);
    uint16_t textLength = 0;
    // A formula that cannot be evaluated names no image.
    if (EvaluateFormulaToText(ctx_, bytes, static_cast<uint16_t>(length), buffer.data(), &textLength) != kRTOk)
      return false;
    name.assign(buffer.data(), strnlen(buffer.data(), textLength));
  } else {
    name.assign(bytes, strnlen(bytes, length));
  }
  const size_t bar = name.find('|');
  if (bar != std::string::npos) name.resize(bar);
  std::replace(name.begin(), name.end(), '\\', '_');
  std::replace(name.begin(), name.end(), '/', '_');
  if (name.empty()) return false;
  const std::string cid = CidText(name);
  *style = "background-image: url(cid:" + cid + ");";
  *attribute = " background=\"cid:" + cid + "\"";
  const CDRecordNode* after = resource->Next;
  if (after != nullptr && after->Signature == kSigCellBackgroundData) {
    const uint8_t repeat = NodeU8(after, kCellBackgroundRepeatAt);
    switch (repeat) {
      case 4: *style += "background-repeat:repeat;"; break;
      case 2: *style += "background-repeat:repeat-y;"; break;
      case 3: *style += "background-repeat:repeat-x;"; break;
      case 5: break;
      default: *style += "background-repeat:no-repeat;"; break;
    }
    *style += repeat == 6 ? "background-position:center;" : "background-position:left top;";
    if (repeat == 5) *style += "background-size:100%;";
  } else {
    *style += "background-repeat:repeat;";
  }
  return true;
}

// The cell's border in CSS: one "border" where its four sides agree, else each side with its own
// width (a cell ruled on one side only keeps that rule).
std::string SideBorders(const CellFields& f, const char* word, const char* colour) {
  char piece[160];
  if (f.Top == f.Right && f.Top == f.Bottom && f.Top == f.Left) {
    std::snprintf(piece, sizeof piece, "border: %upx %s %s; ", static_cast<unsigned>(f.Left), word, colour);
    return piece;
  }
  std::string out;
  const std::pair<const char*, unsigned> sides[] = {
      {"border-top", f.Top}, {"border-left", f.Left}, {"border-right", f.Right}, {"border-bottom", f.Bottom}};
  for (const auto& [name, width] : sides) {
    std::snprintf(piece, sizeof piece, "%s: %upx %s %s; ", name, width, word, colour);
    out += piece;
  }
  return out;
}

// Steps 10 to 21: the attributes of a cell, between "<td" and ">". Answers the justification written
// (kJustifyLeft when none).
uint16_t TableWriter::WriteCellAttributes(const CDRecordNode* span, uint16_t level, const CDRecordNode* attributes,
                                      const std::string& other) {
  const CellFields f = ReadCellFields(span);
  const char* otherText = other.c_str();
  const CellExtra* extra = CellExtraOf(span);

  // Step 10: own attributes; for a column-spanning cell the alignment and width of its paragraph.
  if (attributes != nullptr) WriteHTMLAttributes(attributes->Data, attributes->Length, ctx_, nullptr);
  bool haveDefinition = false;
  _CDPABDEFEXT def;
  unsigned definitionWidth = 0;
  // Every cell's first paragraph gives the cell its alignment (its paragraph is written inside the cell
  // without one); a column-spanning cell takes its width from it too.
  ScanCell(span, [&](const CDRecordNode* n) {
    if (n->Signature == kSigPABDefinition && ReadDefinitionRecord(n, &def)) return haveDefinition = true;
    uint16_t id = 0;
    if (n->Signature == kSigPABReference && PABReferenceID(n, &id) &&
        DefinitionBeforeNode(ctx_, n, MapPABID(ctx_, id), &def))
      return haveDefinition = true;
    return false;
  });
  if (f.ColumnSpan > 1) {
    if (haveDefinition) {
      if (def.RightMargin > def.LeftMargin)
        definitionWidth = Pixels(def.RightMargin - def.LeftMargin);
      else if (f.RightMargin > def.LeftMargin)
        definitionWidth = Pixels(f.RightMargin - def.LeftMargin);
      else
        definitionWidth = 96;
    }
  }

  // Step 11: width.
  const unsigned span_ = f.RightMargin > f.LeftMargin ? f.RightMargin - f.LeftMargin : 0u;
  unsigned pixels = Pixels(span_);
  if (f.Left < pixels) pixels -= f.Left;
  if (haveDefinition && f.ColumnSpan > 1) pixels = definitionWidth;
  const bool fits = level <= kMaxTableLevels && ctx_->TableFits[level] != 0;
  const double percent =
      fits && ctx_->TableWidth[level] > 0 ? static_cast<double>(span_) * 100.0 / ctx_->TableWidth[level] : 0.0;
  const bool noWidth = Holds(otherText, "width=") ||
                       (Sparse() && !Has(ctx_->MarkupFlags, MarkupFlags::SparseTableWidth)) ||
                       (level <= kMaxTableLevels && contentWidth_[level]);
  if (!noWidth) {
    const CDRecordNode* pre = extra != nullptr ? extra->PreTable : ctx_->PreTableRecord;
    const unsigned c = f.Column;
    if (fits && c < 32 && pre != nullptr && (NodeU32(pre, kPreTableSizing1At) & (1u << c)) != 0)
      PutFormat(" width='%u'", pixels);
    else if (fits && c >= 32 && c < 64 && pre != nullptr && (NodeU32(pre, kPreTableSizing2At) & (1u << (c - 32))) != 0)
      PutFormat(" width='%u'", pixels);
    else if (fits && ctx_->TableWidth[level] > 0 && percent > 0)
      PutFormat(" width='%2.0f%%'", percent);
    else
      PutFormat(" width='%u'", pixels);
  }

  // Step 12: data-table attributes and the generated id.
  const bool ownId = HTMLAttributeText(attributes, kAttributeId).Length != 0 || Holds(otherText, "id=");
  bool idWritten = ownId;
  const int kind = dataKind_[level];
  const unsigned r = f.Row + 1u, c = f.Column + 1u;
  if (kind == 1 && f.Row == 0 && !ownId) {
    PutFormat(" id='c%u'", c);
    idWritten = true;
  } else if (kind == 1 && f.Row != 0 && !Holds(otherText, "headers=")) {
    PutFormat(" headers='c%u'", c);
  } else if (kind == 2 && f.Row == 0 && !Holds(otherText, "scope=")) {
    Put(" scope='col'");
  } else if (kind == 3 && f.Column == 0 && !Holds(otherText, "scope=")) {
    Put(" scope='row'");
  } else if (kind == 4 && f.Column == 0 && !ownId) {
    PutFormat(" id='r%u'", r);
    idWritten = true;
  } else if (kind == 4 && f.Column != 0 && !Holds(otherText, "headers=")) {
    PutFormat(" headers='r%u'", r);
  }
  if (Has(ctx_->MarkupFlags, MarkupFlags::AutoTagCell) && !idWritten) {
    const unsigned number = ctx_->TableNumber[level];
    if (level <= 1)
      PutFormat(" id='tbl%u_r%u_c%u'", number, r, c);
    else
      PutFormat(" id='n%utbl%u_r%u_c%u'", static_cast<unsigned>(level), number, r, c);
  }

  // Step 13: background image.
  std::string backgroundStyle, backgroundAttribute;
  if (!Has(ctx_->OutputFlags, OutputFlags::StandardFontTags)) WriteBackgroundImage(span, &backgroundStyle, &backgroundAttribute);

  // Step 14: borders.
  std::string style;
  const uint16_t tableFlags = extra != nullptr ? NodeU16(extra->Table, kTableFlagsAt) : 0;
  const bool innerColour = extra != nullptr && extra->PreTable != nullptr &&
                           (NodeU16(extra->PreTable, kPreTableInnerFlagsAt) & 0x0001) != 0;
  const bool styled = (extra != nullptr && extra->Table != nullptr && (tableFlags & (kTableEmbossed | kTableExtruded)) != 0) ||
                      innerColour;
  const char* borderWord = (tableFlags & kTableExtruded) != 0 ? "ridge" : (tableFlags & kTableEmbossed) != 0 ? "groove" : "solid";
  char colour[16] = "black";
  if (innerColour)
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", NodeU8(extra->PreTable, kPreTableInnerColorAt),
                  NodeU8(extra->PreTable, kPreTableInnerColorAt + 1), NodeU8(extra->PreTable, kPreTableInnerColorAt + 2));
  char piece[160];
  // An imported cell padded otherwise than the table's cells are (the import's key, four numbers of
  // pixels): its own padding.
  const std::string ownPadding = OwnCellPadding(otherText);
  auto padding = [&] {
    if (!ownPadding.empty()) {
      style += ownPadding;
      return;
    }
    const unsigned h = ctx_->TableSpacing[level][0], v = ctx_->TableSpacing[level][1];
    if ((h == 0 && v == 0) || (level <= kMaxTableLevels && ownPadding_[level])) return;
    std::snprintf(piece, sizeof piece, "padding: %6.4fin %6.4fin; ", v / 1440.0, h / 1440.0);
    style += piece;
  };
  const int16_t mode = level <= kMaxTableLevels ? ctx_->TableBorderMode[level] : 0;
  if (mode == -1) {
    const bool allowed = CSSBorders() && !Sparse() && ctx_->MailSectionOpen == 0 &&
                         ctx_->TableNoBorders[level] == 0 && !Holds(otherText, "class=");
    if (allowed && styled) {
      style += backgroundStyle;
      padding();
      auto side = [&](const char* name, unsigned w) {
        if (w == 0)
          std::snprintf(piece, sizeof piece, "%s: none; ", name);
        else
          std::snprintf(piece, sizeof piece, "%s: %upx %s %s; ", name, w, borderWord, colour);
        style += piece;
      };
      if (f.Top == f.Right && f.Top == f.Bottom && f.Top == f.Left) {
        side("border", f.Top);
      } else {
        side("border-top", f.Top);
        side("border-left", f.Left);
        side("border-right", f.Right);
        side("border-bottom", f.Bottom);
      }
      if (!style.empty()) style.pop_back();
    } else if (allowed) {
      char key[kBorderClassKeySize];
      BorderClassKey(f, key);
      if (Has(ctx_->StyleFlags, StyleFlags::MoveStylesInline)) {
        // The rule of exactly these widths; a cell whose rule the style sheet could not keep gets none.
        for (uint16_t i = 0; i < ctx_->BorderClassCount && i < kMaxBorderClassRules; ++i) {
          if (std::strcmp(ctx_->BorderClassKeys[i], key) != 0) continue;
          if (ctx_->BorderClassRules[i] != nullptr) style += ctx_->BorderClassRules[i];
          break;
        }
      } else {
        PutFormat(" class='brdr%s'", key);
      }
    }
  } else if (styled) {
    PutFormat(" border=\"%u\"", f.Left);
    Put(backgroundAttribute);
    style += backgroundStyle;
    padding();
    style += SideBorders(f, borderWord, colour);
  } else {
    PutFormat(" border=\"%u\"", f.Left);
    style += backgroundStyle + SideBorders(f, "solid", "black");
  }

  // Step 15: alignment.
  uint16_t justification = kJustifyLeft;
  if (haveDefinition && !Holds(otherText, "align=") && !Sparse() && !Has(ctx_->OutputFlags, OutputFlags::ForceParagraphs)) {
    if (def.JustifyMode == kJustifyRight)
      Put(" align='right'");
    else if (def.JustifyMode == kJustifyFull)
      Put(" align='justify'");
    else if (def.JustifyMode == kJustifyCenter)
      Put(" align='center'");
    if (def.JustifyMode == kJustifyRight || def.JustifyMode == kJustifyFull || def.JustifyMode == kJustifyCenter)
      justification = def.JustifyMode;
  }

  // Step 16: background colour.
  std::string bgcolor;
  if (!Holds(otherText, "bgcolor=") && !Sparse()) {
    const CDRecordNode* cellColour = FirstInCell(span, kSigTableCellColor);
    if (cellColour != nullptr) {
      std::snprintf(piece, sizeof piece, "#%02x%02x%02x", NodeU8(cellColour, kCellColorAt),
                    NodeU8(cellColour, kCellColorAt + 1), NodeU8(cellColour, kCellColorAt + 2));
      bgcolor = piece;
      PutFormat(" bgcolor=\"%s\"", piece);
    } else if (f.BackgroundIndex >= 1 && f.BackgroundIndex <= 239 && f.BackgroundIndex < kNotesPaletteSize) {
      const ColorValue v = NotesPaletteTable[f.BackgroundIndex];
      std::snprintf(piece, sizeof piece, "#%06x", ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
      bgcolor = piece;
      PutFormat(" bgcolor='%s'", piece);
    } else {
      bgcolor = StyleColor(span);
      if (!bgcolor.empty()) PutFormat(" bgcolor=\"%s\"", bgcolor.c_str());
    }
    if (level <= kMaxTableLevels) {
      char* keep = ctx_->CellBackgroundColors[level];
      if (!bgcolor.empty() && bgcolor.size() <= kCellColorCap)
        std::snprintf(keep, kCellColorTextSize, "%s", bgcolor.c_str());
      else
        keep[0] = '\0';
    }
  }

  // Step 17: vertical alignment where it differs from the row's.
  constexpr uint8_t kAlignBits = kCellMiddle | kCellBottom;
  if (f.Column != 0 && (!rowFlagsKnown_[level] || (f.Flags & kAlignBits) != (rowFlags_[level] & kAlignBits)) &&
      !Holds(otherText, "valign=") && !Sparse())
    WriteValign(f.Flags);

  // Step 18: spans.
  if (writeSpans_ && f.ColumnSpan > 1) PutFormat(" colspan='%u'", static_cast<unsigned>(f.ColumnSpan));
  if (writeSpans_ && f.RowSpan > 1) {
    const unsigned left = CoveredRowsWithin(ctx_, span, f.Row - f.RowSpan + 1, f.Row);
    const unsigned rows = f.RowSpan > left ? f.RowSpan - left : 1u;
    if (rows > 1) PutFormat(" rowspan='%u'", rows);
    if (ctx_->ResumeRecord[level] != nullptr) ctx_->ResumePending[level] = 1;
  }

  // Step 19: padding.
  if (!styled) padding();

  // Step 20: one style attribute.
  if (!style.empty()) {
    while (!style.empty() && style.back() == ' ') style.pop_back();
    PutFormat(" style=\"%s", BraceOpen());
    // The declarations come from records and rules: quotes in them are escaped.
    std::string safe;
    for (const char ch : style) {
      if (ch == '"')
        safe += "&quot;";
      else if (ch == '<')
        safe += "&lt;";
      else if (ch == '&')
        safe += "&amp;";
      else
        safe += ch;
    }
    Put(safe);
    Put(BraceClose());
    Put("\"");
  }
  return justification;
}

// ---------------------------------------------------------------------------------------------
// Table end

Step TableWriter::TableEnd(RTStatus* status) {
  const uint16_t level = Level();
  // Step 16: a row span's content has been written; the positions after its first one follow.
  if (ctx_->ResumeRecord[level] != nullptr && ctx_->ResumePending[level] != 0) {
    ctx_->CurrentRecord = ctx_->ResumeRecord[level];
    ctx_->ResumeRecord[level] = nullptr;
    ctx_->ResumePending[level] = 0;
    return Step::Loop;
  }
  ctx_->ResumeRecord[level] = nullptr;
  // Step 17.
  if (InnermostCellTag() != nullptr) CloseCell(level);
  if (level == 0) {
    // The enclosing table of a run that started in a cell ends here.
    if (OpenAboveTable("</tr>")) CloseTo("</tr>");
    if (ctx_->EnclosingTableOpen != 0) {
      if (ctx_->EnclosingRowOpen != 0) Put("</tr>");
      Put(kTableEndTag);
      ctx_->EnclosingTableOpen = 0;
      ctx_->EnclosingRowOpen = 0;
    }
    Next();
    *status = Status();
    return Step::Return;
  }
  if (ctx_->AccordionTable[level] != 0 && !tableTagWritten_[level]) {
    if (accordionRowOpen_[level]) {
      CloseTo(kTableEndTag);
      CloseTo("</div>");
      CloseTo("</div>");
      accordionRowOpen_[level] = false;
    }
    CloseTo("</div>");
    PutFormat("<script type=\"text/javascript\">{new Rico.Accordion( $('accordionTblDiv%u') );}</script>",
              static_cast<unsigned>(ctx_->TableNumber[level]));
  } else {
    CloseTo(kTableEndTag);
  }
  // Step 18.
  if (ctx_->TableDepth > 0) --ctx_->TableDepth;
  Next();
  *status = Status();
  return ctx_->TableDepth <= startDepth_ ? Step::Return : Step::Loop;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Navigation

CDRecordNode* NextCellOrTableEnd(const XMLGen_Info* /*ctx*/, const CDRecordNode* cell) {
  if (!IsCellNode(cell)) return nullptr;
  int depth = 0;
  for (CDRecordNode* n = cell->Next; n != nullptr; n = n->Next) {
    ++gCellWalkRecords;
    const CDRecordSignature s = n->Signature;
    if (IsTableBegin(s)) {
      ++depth;
    } else if (IsTableEnd(s)) {
      if (depth == 0) return n;
      --depth;
    } else if (IsTableCell(s) && depth == 0) {
      return n;
    }
  }
  return nullptr;
}

CDRecordNode* PreviousCellOrTableBegin(const XMLGen_Info* /*ctx*/, const CDRecordNode* cell) {
  if (!IsCellNode(cell)) return nullptr;
  int depth = 0;
  for (CDRecordNode* n = cell->Prev; n != nullptr; n = n->Prev) {
    ++gCellWalkRecords;
    const CDRecordSignature s = n->Signature;
    if (IsTableEnd(s)) {
      ++depth;
    } else if (IsTableBegin(s)) {
      if (depth == 0) return n;
      --depth;
    } else if (IsTableCell(s) && depth == 0) {
      return n;
    }
  }
  return nullptr;
}

CDRecordNode* FindTableEnd(const XMLGen_Info* ctx, const CDRecordNode* record) {
  const CDRecordNode* n = record;
  if (n != nullptr && IsTableBegin(n->Signature)) {
    // From a table begin: its first cell, or its end when it has none.
    int depth = 0;
    for (CDRecordNode* m = n->Next; m != nullptr; m = m->Next) {
      if (IsTableBegin(m->Signature)) {
        ++depth;
      } else if (IsTableEnd(m->Signature)) {
        if (depth-- == 0) return m;
      } else if (IsTableCell(m->Signature) && depth == 0) {
        n = m;
        break;
      }
    }
  }
  while (IsCellNode(n)) {
    CDRecordNode* next = NextCellOrTableEnd(ctx, n);
    if (next == nullptr) return nullptr;
    if (IsTableEnd(next->Signature)) return next;
    n = next;
  }
  return nullptr;
}

CDRecordNode* FindSpanningCell(const XMLGen_Info* ctx, const CDRecordNode* cell) {
  if (!IsCellNode(cell)) return nullptr;
  const CellFields f = ReadCellFields(cell);
  if ((f.Flags & (kCellCoveredByColumns | kCellCoveredByRows)) == 0) return const_cast<CDRecordNode*>(cell);
  const TableGrids_Info::Grid* grid = nullptr;
  uint32_t index = 0;
  if (GridCellOf(ctx, cell, &grid, &index)) {
    const int32_t span = grid->Cells[index].Span;
    return span >= 0 ? grid->Cells[static_cast<size_t>(span)].Node : nullptr;
  }
  for (CDRecordNode* n = NextCellOrTableEnd(ctx, cell); IsCellNode(n); n = NextCellOrTableEnd(ctx, n)) {
    const CellFields s = ReadCellFields(n);
    // A span begins at most 255 rows above its record.
    if (s.Row > f.Row + 255) break;
    if (s.Row - s.RowSpan + 1 == f.Row && s.Column - s.ColumnSpan + 1 == f.Column) return n;
  }
  return nullptr;
}

int IsCoveredBySpan(const XMLGen_Info* /*ctx*/, const CDRecordNode* a, const CDRecordNode* b) {
  if (!IsCellNode(a) || !IsCellNode(b)) return 0;
  const CellFields fb = ReadCellFields(b);
  const bool single = fb.RowSpan == 1 && fb.ColumnSpan == 1;
  if (a == b && single) return 1;
  if (single) return 0;
  const CellFields fa = ReadCellFields(a);
  return fb.Row - fb.RowSpan + 1 == fa.Row && fb.Column - fb.ColumnSpan + 1 == fa.Column ? 1 : 0;
}

int StartsTableRow(XMLGen_Info* ctx, const CDRecordNode* cell) {
  if (!IsCellNode(cell)) return 0;
  const CellFields f = ReadCellFields(cell);
  if (f.Column == 0) return 1;
  // The common case asks no grid: the cell before in the same row is a plain one, written.
  const CDRecordNode* before = PreviousCellOrTableBegin(ctx, cell);
  if (!IsCellNode(before)) return 1;
  const CellFields b = ReadCellFields(before);
  if (b.Row != f.Row) return 1;
  if (!Covered(b.Flags) && b.RowSpan == 1 && b.ColumnSpan == 1 && !IsMissingPosition(before)) return 0;
  const TableGrids_Info::Grid* grid = nullptr;
  uint32_t index = 0;
  if (GridCellOf(ctx, cell, &grid, &index)) return grid->Cells[index].StartsRow ? 1 : 0;
  for (const CDRecordNode* n = before; n != nullptr; n = PreviousCellOrTableBegin(ctx, n)) {
    if (!IsCellNode(n)) return 1;
    if (ReadCellFields(n).Row != f.Row) return 1;
    if (IsStartPosition(ctx, n)) return 0;
  }
  return 1;
}

int CellSpanContinues(const XMLGen_Info* ctx, const CDRecordNode* cell) {
  if (!IsCellNode(cell)) return 0;
  const CellFields f = ReadCellFields(cell);
  if (f.Column != 0 || (f.Flags & (kCellCoveredByColumns | kCellCoveredByRows)) == 0) return 0;
  int rememberedRow = -1, rememberedColumn = -1;
  for (const CDRecordNode* n = NextCellOrTableEnd(ctx, cell); n != nullptr; n = NextCellOrTableEnd(ctx, n)) {
    if (!IsCellNode(n)) return 1;
    const CellFields g = ReadCellFields(n);
    if (g.Row != f.Row) return 1;
    if (rememberedRow < 0 && (g.Flags & kCellCoveredByColumns) != 0 && (g.Flags & kCellCoveredByRows) == 0) {
      rememberedRow = g.Row;
      rememberedColumn = g.Column;
    }
    if (g.RowSpan > 1 || g.ColumnSpan > 1) {
      if (rememberedRow < 0) return 0;
      if (g.Row - g.RowSpan + 1 == rememberedRow && g.Column - g.ColumnSpan + 1 == rememberedColumn) return 0;
    }
  }
  return 1;
}

RTStatus ProcessXMLTable(XMLGen_Info* ctx, uint16_t beganSignature, uint16_t depth) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr) return kRTBadArgument;
  if (ctx->CurrentRecord == nullptr) return kRTErrorNumberSet;
  TableGridsScope grids(ctx);
  TableWriter writer(ctx, beganSignature, depth);
  return writer.Run();
}
