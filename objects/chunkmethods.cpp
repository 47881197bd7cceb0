// The chunk methods: each checks and prepares its arguments where the command engine and the element
// builders look for them (the session's OptionsText, TextBuffer, CellProperties, column layout,
// hotspot words and the chunk's string slots), hands one action or a few to the gateway
// AlterRichText, and gives back the chunk's status word. What a method places in the session for
// one call is released or cleared before it returns; only AppendLink's slots stay with the chunk.
#include "objects/chunkmethods.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "store/chunkdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "store/dbaccess.h"
#include "store/elementkind.h"
#include "store/hostapi.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/librarylock.h"


namespace {

constexpr size_t kMaxText16 = 0xFFFF;

bool Ready(const TavloRTChunk* chunk) {
  return chunk->Session != nullptr && chunk->Session->State != nullptr && chunk->Item != nullptr &&
         chunk->State != nullptr;
}

// A refusal: nothing reaches the engine, and the status word tells what was refused.
RTStatus Refuse(TavloRTChunk* chunk, RTStatus status) {
  chunk->Status = status;
  return status;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const char* a, std::string_view b) {
  if (a == nullptr) return false;
  size_t i = 0;
  for (; i < b.size(); ++i)
    if (a[i] == '\0' || UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return a[i] == '\0';
}

bool StartsNoCase(const char* text, std::string_view prefix) {
  if (text == nullptr) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (text[i] == '\0' || UpperAscii(text[i]) != UpperAscii(prefix[i])) return false;
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < word.size() && UpperAscii(text[at + i]) == UpperAscii(word[i])) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

size_t Measure(const char* text, size_t limit = kMaxText16) { return text == nullptr ? 0 : strnlen(text, limit); }

// Offset of the last single-byte character ch, stepping by characters so that the trailing byte of a
// multi-byte character is never taken for it; npos when there is none.
size_t LastAsciiChar(std::string_view text, char ch) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data() + i);
    const size_t n = std::max<size_t>(1, plat::LmbcsCharLength(p, text.size() - i));
    if (n == 1 && text[i] == ch) found = i;
    i += n;
  }
  return found;
}

bool HasAsciiChar(const char* text, std::string_view chars) {
  if (text == nullptr) return false;
  for (char c : chars)
    if (LastAsciiChar(text, c) != std::string_view::npos) return true;
  return false;
}

// The byte length of the first `chars` characters of a text (of the whole text when chars is 0).
uint16_t CharsToBytes(const char* text, uint16_t chars) {
  const size_t total = Measure(text);
  if (chars == 0) return static_cast<uint16_t>(total);
  return static_cast<uint16_t>(plat::LmbcsPrefixLength(text, total, chars));
}

// A decimal number with an optional sign and fraction at the start of a text; 0 when there is none.
double ReadDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ') ++text;
  double sign = 1;
  if (*text == '-' || *text == '+') sign = *text++ == '-' ? -1 : 1;
  double value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  if (*text == '.') {
    double scale = 0.1;
    for (++text; *text >= '0' && *text <= '9'; ++text, scale /= 10) value += (*text - '0') * scale;
  }
  return sign * value;
}

// A whole decimal number; false when the text does not begin with a digit.
bool ReadWhole(const char* text, uint32_t* value) {
  if (text == nullptr) return false;
  while (*text == ' ') ++text;
  if (*text < '0' || *text > '9') return false;
  uint32_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) v = std::min<uint32_t>(v * 10 + static_cast<uint32_t>(*text - '0'), 1000000);
  *value = v;
  return true;
}

void EmptyTextBuffer(LSXLsiSession* session) {
  session->TextLength = 0;
  session->TextBuffer[0] = '\0';
}

// Whatever an action left in the text buffer ends with a zero byte.
void TerminateTextBuffer(LSXLsiSession* session) {
  const size_t end = std::min<size_t>(session->TextLength, kTextBufferSize - 1);
  session->TextLength = static_cast<uint16_t>(end);
  session->TextBuffer[end] = '\0';
}

// "Orvel: " and the Notes text of a status, through the host's message routine.
void ShowNotesError(LSXLsiSession* session, RTStatus status) {
  constexpr std::string_view kPrefix = "Orvel: ";
  std::memcpy(session->WorkText, kPrefix.data(), kPrefix.size());
  LoadStatusText(status, session->WorkText + kPrefix.size(), kStatusTextMax + 1);
  ShowHostMessage(session->WorkText);
}

// A pool copy of a text that the engine reads as the session's OptionsText for one call; released
// and OptionsText cleared when it goes.
class CallOptions {
 public:
  explicit CallOptions(LSXLsiSession* session) : session_(session) {}
  ~CallOptions() {
    if (copy_ != nullptr) FreePoolMemory(session_, copy_);
    if (set_) session_->State->OptionsText = nullptr;
  }
  CallOptions(const CallOptions&) = delete;
  CallOptions& operator=(const CallOptions&) = delete;

  // An absent or empty text leaves OptionsText null. False when the copy cannot be had.
  bool Set(const char* text) {
    set_ = true;
    session_->State->OptionsText = nullptr;
    if (text == nullptr || text[0] == '\0') return true;
    copy_ = DuplicatePoolText(session_, POOL_HERE, text, 0);
    if (copy_ == nullptr) return false;
    session_->State->OptionsText = copy_;
    return true;
  }

 private:
  LSXLsiSession* session_;
  char* copy_ = nullptr;
  bool set_ = false;
};

// A pool text owned for the length of one method.
class PoolText {
 public:
  explicit PoolText(LSXLsiSession* session) : session_(session) {}
  ~PoolText() {
    if (data_ != nullptr) FreePoolMemory(session_, data_);
  }
  PoolText(const PoolText&) = delete;
  PoolText& operator=(const PoolText&) = delete;
  char* Allocate(size_t size) {
    if (size > UINT32_MAX) return nullptr;
    data_ = static_cast<char*>(AllocatePoolMemory(session_, POOL_HERE, static_cast<uint32_t>(size), 1));
    return data_;
  }
  char* Copy(const char* text, size_t length) {
    data_ = DuplicatePoolText(session_, POOL_HERE, text, length);
    return data_;
  }
  char* Get() const { return data_; }

 private:
  LSXLsiSession* session_;
  char* data_ = nullptr;
};

// A compiled formula in the session's TextBuffer (its length in TextLength). The compiled form's
// block stays locked until the builder that reads the buffer has run, and is freed then.
class CompiledFormula {
 public:
  CompiledFormula() = default;
  ~CompiledFormula() {
    if (handle_ == plat::kNullHandle) return;
    if (locked_) plat::MemUnlock(plat::MemFamily::Block, handle_);
    plat::MemFree(plat::MemFamily::Block, handle_);
  }
  CompiledFormula(const CompiledFormula&) = delete;
  CompiledFormula& operator=(const CompiledFormula&) = delete;

  // The compiler's status; 263 when the compiled form does not fit the buffer. The buffer is empty
  // unless the result is 0.
  RTStatus Compile(LSXLsiSession* session, const char* text, size_t length) {
    EmptyTextBuffer(session);
    uint16_t compiled = 0;
    const plat::Status st = plat::FormulaCompile(text, length, &handle_, &compiled, nullptr);
    if (st != plat::kOK) {
      handle_ = plat::kNullHandle;
      return st;
    }
    const void* data = plat::MemLock(plat::MemFamily::Block, handle_);
    locked_ = data != nullptr;
    if (data == nullptr || compiled > kTextBufferSize) return kRTNoMemory;
    std::memcpy(session->TextBuffer, data, compiled);
    session->TextLength = compiled;
    return kRTOk;
  }

 private:
  plat::MemHandle handle_ = plat::kNullHandle;
  bool locked_ = false;
};

// The Click event that LotusScript code of a button becomes. Each line ends with a line feed; an
// empty line follows the marked ones.
constexpr std::string_view kClickEventHeader =
    "'++LotusScript Development Environment:2:5:(Options):0:66\n\n"
    "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
    "Declare Sub Click(Source As Button)\n\n"
    "'++LotusScript Development Environment:2:5:(Declarations):0:2\n\n"
    "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
    "Private Sub BindEvents(Byval Objectname_ As String)\n"
    "  Static Source As BUTTON\n"
    "  Set Source = Bind(Objectname_)\n"
    "  On Event Click From Source Call Click\n"
    "End Sub\n\n"
    "'++LotusScript Development Environment:2:2:Click:1:12\n";
constexpr std::string_view kClickSubOpen = "Sub Click(Source As Button)\n";
constexpr std::string_view kClickSubClose = "\nEnd Sub";

// LotusScript code as a button's Click event in TextBuffer; TextLength counts every byte written.
// 263 when it does not fit (the buffer is then empty).
RTStatus WrapClickEvent(LSXLsiSession* session, const char* code, size_t length) {
  EmptyTextBuffer(session);
  const std::string_view body(code, length);
  const bool ownSub = ContainsNoCase(body, "Sub Click");
  const size_t total =
      kClickEventHeader.size() + length + (ownSub ? 0 : kClickSubOpen.size() + kClickSubClose.size());
  if (total + 1 > kTextBufferSize) return kRTNoMemory;
  char* out = session->TextBuffer;
  auto put = [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  };
  put(kClickEventHeader);
  if (!ownSub) put(kClickSubOpen);
  put(body);
  if (!ownSub) put(kClickSubClose);
  *out = '\0';
  session->TextLength = static_cast<uint16_t>(total);
  return kRTOk;
}

// Code of any other kind, as it is, followed by two zero bytes; the length counts one of them. 263
// when it does not fit.
RTStatus CopyCode(LSXLsiSession* session, const char* code, size_t length) {
  EmptyTextBuffer(session);
  if (length + 2 > kTextBufferSize) return kRTNoMemory;
  std::memcpy(session->TextBuffer, code, length);
  session->TextBuffer[length] = '\0';
  session->TextBuffer[length + 1] = '\0';
  session->TextLength = static_cast<uint16_t>(length + 1);
  return kRTOk;
}

// Releases the pool copies of the first `count` cell property slots and clears them.
void ReleaseCellProperties(LSXLsiSession* session, size_t count) {
  for (size_t i = 0; i < count && i < kMaxTableCells; ++i) {
    char*& slot = session->State->CellProperties[i];
    if (slot != nullptr) FreePoolMemory(session, slot);
    slot = nullptr;
  }
}

void FreeStringSlots(TavloRTChunk* chunk) {
  for (int slot = 1; slot <= static_cast<int>(kEventRetStringSlots); ++slot) chunk->CleanupEventRetString(slot);
}

constexpr size_t kAttachNameMax = 255;

// The attachment name of a file path: its last component (after the last '\', else the last '/'),
// at most 255 bytes; when the note already holds an attachment of that name, "Att%d" with the
// name's extension for the first free number below 1,000. Empty when every name is taken.
std::string AttachmentNameOfPath(uint32_t note, std::string_view path) {
  size_t cut = LastAsciiChar(path, '\\');
  if (cut == std::string_view::npos) cut = LastAsciiChar(path, '/');
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  name = name.substr(0, plat::LmbcsFitLength(name.data(), name.size(), kAttachNameMax));
  const size_t dot = LastAsciiChar(name, '.');
  return FreeAttachmentName(note, name, dot == std::string_view::npos ? std::string_view() : name.substr(dot));
}

// ReplaceTextQuick's scope words, tested as case-sensitive substrings.
uint16_t ReplaceScopeFlags(const char* scope) {
  if (scope == nullptr || scope[0] == '\0') return 1;
  uint16_t flags = std::strstr(scope, "EVERYTHING") != nullptr ? 31 : 0;
  if (std::strstr(scope, "NONTEXT") != nullptr) flags |= 2;
  if (std::strstr(scope, "FORMULA") != nullptr) flags |= 4;
  if (std::strstr(scope, "HIDEWHEN") != nullptr) flags |= 8;
  if (std::strstr(scope, "URL") != nullptr) flags |= 0x10;
  // "TEXT" counts unless its first occurrence is the end of "NONTEXT".
  const char* text = std::strstr(scope, "TEXT");
  if (text != nullptr && (text == scope || text[-1] != 'N')) flags |= 1;
  return flags;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Simple appends

RTStatus TavloRTChunk::AppendAnchor(const char* name, uint16_t w) {
  const LibraryGuard guard;
  AlterRichText(kActionAppendAnchor, 0, w, 0, 0, name, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::AppendText(const char* text, uint16_t length, const char* fontSpec) {
  const LibraryGuard guard;
  AlterRichText(kActionAppendText, 0, length, 0, 0, text, fontSpec, nullptr, nullptr);
  if (Item == nullptr || Item->State == nullptr) return Status;
  // Text appended into an empty wrapper leaves the empty run behind: tidy it away.
  if (Status == kRTOk && Item->State->EmptyTextInWrapper != 0 && length != 0)
    AlterRichText(kActionRemoveEmptyText, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  Item->State->EmptyTextInWrapper = 0;
  return Status;
}

RTStatus TavloRTChunk::AppendNewLines(uint16_t count, uint16_t newParagraph) {
  const LibraryGuard guard;
  AlterRichText(kActionAppendNewLines, count, newParagraph, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::AppendTabs(uint16_t count) {
  const LibraryGuard guard;
  AlterRichText(kActionAppendTabs, count, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::AppendPageBreak() {
  const LibraryGuard guard;
  AlterRichText(kActionAppendPageBreak, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::AppendParagraph(const char* style, const char* style2, const char* formula,
                                       uint16_t formulaLength) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  EmptyTextBuffer(Session);
  CompiledFormula compiled;
  if (formula != nullptr && formulaLength != 0) {
    const RTStatus st = compiled.Compile(Session, formula, Measure(formula, formulaLength));
    if (st != kRTOk) {
      EmptyTextBuffer(Session);
      if (st == kRTNoMemory) return Refuse(this, st);
      ErrorNumber = kChunkErrorArgument;
      return Refuse(this, kRTErrorNumberSet);
    }
  }
  AlterRichText(kActionAppendParagraph, 0, 0, 0, 0, style, style2, nullptr, nullptr);
  EmptyTextBuffer(Session);
  return Status;
}

// ---------------------------------------------------------------------------------------------
// Tables

RTStatus PrepareTableLayout(LSXLsiSession* session, const TavloRTItem* item, uint16_t columns, uint16_t fitToWindow,
                            const char* options, const char* const* columnSpecs, uint16_t specCount) {
  if (session == nullptr || session->State == nullptr || item == nullptr || columns < 1 || columns > kMaxTableCells)
    return kRTBadArgument;
  TableFitsWindow = fitToWindow;
  RTSessionState* st = session->State;

  double pixelsPerInch = 96;
  uint32_t ppi = 0;
  if (options != nullptr && GetOptionValue(options, "PixelMultiplier=", session->OptionValue) != 0 &&
      ReadWhole(session->OptionValue, &ppi) && ppi >= 1 && ppi <= 999)
    pixelsPerInch = ppi;

  st->TableBaseWidth = item->DefaultTableWidth;
  const uint16_t base = st->TableBaseWidth;
  const uint16_t evenWidth = static_cast<uint16_t>(base / columns);
  const size_t specColumns = std::min<size_t>(columns, kTableSpecColumns);
  for (size_t i = 0; i < columns; ++i) {
    st->CellProperties[i] = nullptr;
    st->ColumnWidths[i] = evenWidth;
    st->ColumnWidths2[i] = 0;
  }
  for (size_t i = 0; i < specColumns; ++i) {
    const char* spec = (columnSpecs != nullptr && i < specCount) ? columnSpecs[i] : nullptr;
    const size_t length = Measure(spec);
    if (length == 0) continue;
    const size_t capacity = length + kColumnSpecExtra;
    auto* copy = static_cast<char*>(AllocatePoolMemory(session, POOL_HERE, static_cast<uint32_t>(capacity), 1));
    if (copy == nullptr) {
      ReleaseCellProperties(session, specColumns);
      return kRTNoMemory;
    }
    std::memcpy(copy, spec, length);
    copy[length] = '\0';
    st->CellProperties[i] = copy;
    if (GetOptionValue(copy, "Width=", session->OptionValue) == 0) continue;

    const char* value = session->OptionValue;
    const double w = ReadDecimal(value);
    const bool fixed = w <= 0;
    // Widths beyond any page are held to what the twips word can carry below.
    const double magnitude = std::min(fixed ? -w : w, 1e9);
    const long whole = static_cast<long>(magnitude);
    double twips = 0;
    if (FindNoCase(value, "px") != nullptr) {
      std::snprintf(copy + length, capacity - length, " CellHTMLOther=\"width='%ld'\"", whole);
      twips = magnitude / pixelsPerInch * 1440;
    } else if (std::strchr(value, '%') != nullptr) {
      std::snprintf(copy + length, capacity - length, " CellHTMLOther=\"width='%ld%%'\"", whole);
      twips = base * magnitude / 100;
    } else {
      twips = magnitude * 1440;
    }
    st->ColumnWidths[i] = static_cast<uint16_t>(std::min(twips, 65535.0));
    st->ColumnWidths2[i] = fixed ? 1 : 0;
  }
  return kRTOk;
}

void ReleaseTableLayout(LSXLsiSession* session, uint16_t columns) {
  if (session == nullptr || session->State == nullptr) return;
  ReleaseCellProperties(session, std::min<size_t>(columns, kTableSpecColumns));
}

RTStatus TavloRTChunk::AppendTable(uint16_t rows, uint16_t columns, uint16_t fitToWindow, const char* options,
                                   const char* const* columnSpecs, uint16_t specCount) {
  const LibraryGuard guard;
  if (rows < 1 || rows > 255 || columns < 1 || columns > kMaxTableCells) return Refuse(this, kChunkErrorArgument);
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  const RTStatus prepared = PrepareTableLayout(Session, Item, columns, fitToWindow, options, columnSpecs, specCount);
  if (prepared != kRTOk) return Refuse(this, prepared);

  Status = kRTOk;
  AlterRichText(kActionAppendTable, columns, rows, 0, 0, options, nullptr, nullptr, nullptr);
  ReleaseTableLayout(Session, columns);
  return Status;
}

RTStatus TavloRTChunk::AppendRow(uint16_t skipTexts, uint16_t row, const char* const* cellTexts, uint16_t cellCount) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  FreeStringSlots(this);
  char probe[32];
  const char* definition = nullptr;
  if (LastTargetType == kKindTable) {
    std::snprintf(probe, sizeof probe, "Row %u", static_cast<unsigned>(row != 0 ? row : 1));
    definition = probe;
  } else if (LastTargetType != kKindRow) {
    return Refuse(this, kChunkErrorRowTarget);
  }

  RTSessionState* st = Session->State;
  for (size_t i = 0; i < kRowCellTexts; ++i) st->CellProperties[i] = nullptr;
  if (skipTexts == 0 && cellTexts != nullptr) {
    for (size_t i = 0; i < kRowCellTexts && i < cellCount; ++i) {
      const size_t length = Measure(cellTexts[i]);
      if (length == 0) continue;
      st->CellProperties[i] = DuplicatePoolText(Session, POOL_HERE, cellTexts[i], length);
      if (st->CellProperties[i] == nullptr) {
        ReleaseCellProperties(Session, kRowCellTexts);
        return Refuse(this, kRTNoMemory);
      }
    }
  }

  st->QueryResult = 0;
  st->QueryResult2 = 0;
  st->QueryLastTarget = 0;
  AlterRichText(kActionPresence, kPresenceProbe, 0, 0, 0, nullptr, nullptr, definition, nullptr);
  // The template is one row: of a chunk of several rows its last, behind which the new row goes.
  if (Status == kRTOk && st->QueryLastTarget > st->QueryResult && st->QueryLastTarget <= st->QueryResult2)
    st->QueryResult = st->QueryLastTarget;
  // The probe changes nothing; a probe that failed is the answer, and one that found no row (a table
  // or a row that is not there, a row number past the table's rows) fails the call: nothing appended.
  if (Status == kRTOk && st->QueryResult == 0) {
    if (definition != nullptr)
      std::snprintf(Session->WorkText, sizeof Session->WorkText,
                    "Orvel: AppendRow: the chunk selects no table with a row %u", static_cast<unsigned>(row != 0 ? row : 1));
    else
      std::snprintf(Session->WorkText, sizeof Session->WorkText, "Orvel: AppendRow: the chunk selects no row");
    ShowHostMessage(Session->WorkText);
    Status = kRTNotFound;
  }
  if (Status == kRTOk)
    AlterRichText(kActionAppendRow, st->QueryResult, st->QueryResult2, skipTexts, 0, nullptr, nullptr, nullptr,
                  nullptr);
  ReleaseCellProperties(Session, kRowCellTexts);
  return Status;
}

RTStatus TavloRTChunk::ChangeTable(const char* options, uint16_t length) {
  const LibraryGuard guard;
  if (options == nullptr || length == 0) return Refuse(this, kRTOk);
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  PoolText copy(Session);
  if (copy.Copy(options, length) == nullptr) return Refuse(this, kRTNoMemory);
  AlterRichText(kActionChangeTable, 0, 0, 0, 0, copy.Get(), nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::SortByRow(uint16_t column, uint16_t titleRows, uint16_t numeric, uint16_t reverse,
                                 const char* options) {
  const LibraryGuard guard;
  Status = kRTOk;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  if (LastTargetType != kKindTable) return Refuse(this, kChunkErrorSortTarget);
  // Columns count from 1: there is no column 0 to sort by.
  if (column == 0) return Refuse(this, kRTBadArgument);
  char* value = Session->OptionValue;
  constexpr size_t kValueCap = sizeof Session->OptionValue;

  const char* keyKind = "TEXT";
  if (GetOptionValue(options, "SortBy=", value, kValueCap) != 0 &&
      (EqualNoCase(value, "TabLabel") || EqualNoCase(value, "RowLabel")))
    keyKind = "TabLabel";
  uint32_t titleCount = 1;
  if (GetOptionValue(options, "TitleRows=", value, kValueCap) != 0 && ReadWhole(value, &titleCount) &&
      titleCount == 0)
    titleRows = 0;

  // One key column: collect its keys (action 11), then place the rows by them (action 2396).
  auto sortBy = [&](uint16_t keyColumn, bool byNumber, bool backwards) {
    AlterRichText(kActionCollectSortKeys, static_cast<uint16_t>(keyColumn - 1), titleRows,
                  static_cast<uint16_t>(std::min<uint32_t>(titleCount, 0xFFFF)), 0, nullptr, keyKind, nullptr,
                  nullptr);
    if (Status != kRTOk) return;
    const char* mode = byNumber && backwards ? "Reverse Numeric" : byNumber ? "Numeric" : backwards ? "Reverse" : nullptr;
    AlterRichText(kActionSortRows, 0, 0, 0, 0, mode, options, "Row *", this);
  };
  auto yes = [&](const char* key) { return GetOptionValue(options, key, value, kValueCap) != 0 && EqualNoCase(value, "Yes"); };

  // The sort is stable and the least significant key goes first: secondary keys 5 .. 1, then the
  // primary column, which decides.
  char key[40];
  for (int n = 5; n >= 1 && Status == kRTOk; --n) {
    uint32_t keyColumn = 0;
    std::snprintf(key, sizeof key, "SecondaryCol%d=", n);
    int present = GetOptionValue(options, key, value, kValueCap);
    if (present == 0) {
      std::snprintf(key, sizeof key, "SecondaryRow%d=", n);
      present = GetOptionValue(options, key, value, kValueCap);
    }
    if (present == 0) continue;
    if (!ReadWhole(value, &keyColumn) || keyColumn == 0 || keyColumn > 0xFFFF) {
      Status = kRTBadArgument;
      break;
    }
    std::snprintf(key, sizeof key, "SecondaryReverse%d=", n);
    const bool backwards = yes(key);
    std::snprintf(key, sizeof key, "SecondaryNumeric%d=", n);
    const bool byNumber = yes(key);
    sortBy(static_cast<uint16_t>(keyColumn), byNumber, backwards);
  }
  if (Status == kRTOk) sortBy(column, numeric != 0, reverse != 0);
  // Fewer than two rows: nothing to sort is no failure.
  if (Status == kRTBadTarget) Status = kRTOk;
  return Status;
}

// ---------------------------------------------------------------------------------------------
// Layers, links, hotspots

RTStatus TavloRTChunk::AppendLayer(const char* top, const char* left, const char* height, const char* width,
                                   uint16_t zIndex, const char* layerOptions, const char* extra, const char* formula,
                                   uint16_t formulaLength) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  struct Length {
    const char* Name;
    const char* Value;
    const char* Default;
  };
  Length lengths[] = {{"top", top, "auto"}, {"left", left, "auto"}, {"height", height, "150px"}, {"width", width, "250px"}};
  for (Length& l : lengths) {
    if (l.Value == nullptr || l.Value[0] == '\0') {
      l.Value = l.Default;
      continue;
    }
    if (HasAsciiChar(l.Value, " ;")) {
      ErrorNumber = kChunkErrorArgument;
      std::snprintf(Session->WorkText, sizeof Session->WorkText,
                    "ORVEL: Invalid '%s' for AppendLayer. No spaces or semicolons!", l.Name);
      ShowHostMessage(Session->WorkText);
      return Refuse(this, kChunkErrorArgument);
    }
  }

  EmptyTextBuffer(Session);
  CompiledFormula compiled;
  RTStatus compileStatus = kRTOk;
  if (formula != nullptr && formulaLength != 0) {
    compileStatus = compiled.Compile(Session, formula, Measure(formula, formulaLength));
    if (compileStatus != kRTOk) EmptyTextBuffer(Session);  // the layer goes without its formula
  }

  // top;left;width;height;extra: width before height.
  const char* tail = extra != nullptr ? extra : "";
  const size_t size = Measure(lengths[0].Value) + Measure(lengths[1].Value) + Measure(lengths[3].Value) +
                      Measure(lengths[2].Value) + Measure(tail) + 5;
  PoolText layer(Session);
  if (layer.Allocate(size) == nullptr) {
    EmptyTextBuffer(Session);
    return Refuse(this, kRTNoMemory);
  }
  std::snprintf(layer.Get(), size, "%s;%s;%s;%s;%s", lengths[0].Value, lengths[1].Value, lengths[3].Value,
                lengths[2].Value, tail);
  AlterRichText(kActionAppendLayer, zIndex, 0, 0, 0, layerOptions, layer.Get(), nullptr, nullptr);
  // The engine clears the error number at each call: the formula's failure is told after it.
  if (compileStatus != kRTOk && ErrorNumber == 0) ErrorNumber = kChunkErrorArgument;
  EmptyTextBuffer(Session);
  return compileStatus;
}

RTStatus TavloRTChunk::AppendLink(const char* text, uint16_t textLength, const char* target, const char* view,
                                  const char* note, const char* comment, uint16_t commentLength, const char* server,
                                  uint16_t serverLength, const char* anchor, uint16_t anchorLength) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  FreeStringSlots(this);
  Session->State->OptionsText = nullptr;
  CallKind = (text != nullptr && text[0] != '\0') ? 3 : 1;
  // The link builder reads the target and its parts from the slots during the call; they stay.
  auto fill = [this](int slot, const char* value, uint16_t length) {
    if (value == nullptr) return true;
    const size_t n = length != 0 ? Measure(value, length) : Measure(value);
    return SetEventRetString(slot, value, static_cast<uint16_t>(n)) == kRTOk;
  };
  if (!fill(1, target, 0)) return Refuse(this, kRTNoMemory);
  if (!HasAsciiChar(target, ":")) return Refuse(this, kRTBadArgument);
  CallKind = 4;
  if (!fill(2, view, 0) || !fill(3, note, 0) || !fill(4, comment, commentLength) || !fill(5, server, serverLength) ||
      !fill(6, anchor, anchorLength))
    return Refuse(this, kRTNoMemory);
  AlterRichText(kActionAppendLink, textLength, commentLength, serverLength, anchorLength, text, nullptr, nullptr,
                nullptr);
  return kRTOk;
}

RTStatus TavloRTChunk::AppendHotspot(const char* type, const char* code, uint16_t codeLength, const char* text,
                                     const char* label, uint16_t labelLength) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  RTSessionState* st = Session->State;
  CallKind = 0;
  st->HotspotFlags = 0x10;

  struct Word {
    const char* Text;
    uint32_t Value;
  };
  static constexpr Word kTypes[] = {{"ACTION", 2},      {"BUTTON", 3},      {"POPUP", 1},     {"MOUSEOVER", 22},
                                    {"COMPUTEDTEXT", 1}, {"SUBFORM", 14},    {"FILEUPLOAD", 24}, {"FILE UPLOAD", 24}};
  static constexpr Word kCodeKinds[] = {{"COMPUTEDTEXT", 0x40010}, {"FORMULA", 0x10},    {"LOTUSSCRIPT", 0x100},
                                        {"LOTUSCRIPT", 0x100},     {"JAVASCRIPT", 0x200000}, {"FILEUPLOAD", 0},
                                        {"FILE UPLOAD", 0},        {"SUBFORM", 0},       {"TEXT", 0}};
  uint16_t hotspotType = 0;
  for (const Word& w : kTypes) {
    if (FindNoCase(type, w.Text) != nullptr) {
      hotspotType = static_cast<uint16_t>(w.Value);
      break;
    }
  }
  if (hotspotType == 0) return Refuse(this, kRTBadArgument);
  st->HotspotType = hotspotType;
  for (const Word& w : kCodeKinds) {
    if (FindNoCase(type, w.Text) != nullptr) {
      st->HotspotFlags = w.Value;
      break;
    }
  }
  const uint32_t kind = st->HotspotFlags;
  const bool script = kind == 0x100 || kind == 0x200000;
  const char* refusal = nullptr;
  if ((hotspotType == 1 || hotspotType == 22) && script)
    refusal = "Orvel: Error in argument #1";
  else if (hotspotType == 14 && Item->State->DesignBody == 0)
    refusal = "Orvel: Attempt to add subform to data document failed";
  else if (hotspotType == 24 && Item->State->DesignBody == 0)
    refusal = "Orvel: Attempt to add file upload to data document failed";
  else if (hotspotType == 14 && script)
    refusal = "Orvel: Subform specified by other than simple name or formula";
  if (refusal != nullptr) {
    ErrorNumber = kChunkErrorArgument;
    ShowHostMessage(refusal);
    return Refuse(this, kRTBadArgument);
  }

  EmptyTextBuffer(Session);
  CompiledFormula compiled;
  const size_t length = code != nullptr ? Measure(code, codeLength) : 0;
  if (length != 0) {
    RTStatus prepared = kRTOk;
    if ((kind & 0x10) != 0) {
      prepared = compiled.Compile(Session, code, length);
      if (prepared != kRTOk && prepared != kRTNoMemory) {
        ShowNotesError(Session, prepared);
        ErrorNumber = kChunkErrorArgument;
        return Refuse(this, kRTBadArgument);
      }
      if (prepared == kRTOk && Session->TextLength == 0) return Refuse(this, kRTBadArgument);
    } else if ((kind & 0x100) != 0) {
      prepared = WrapClickEvent(Session, code, length);
    } else {
      prepared = CopyCode(Session, code, length);
    }
    if (prepared != kRTOk) {
      EmptyTextBuffer(Session);
      return Refuse(this, prepared);
    }
  }
  if (labelLength == 0) {
    label = "Action Hotspot";
    labelLength = 14;
  }
  AlterRichText(kActionAppendHotspot, 0, 0, codeLength, labelLength, text, label, nullptr, nullptr);
  EmptyTextBuffer(Session);
  return Status;
}

RTStatus TavloRTChunk::SetImageHotspot(const char* codeType, const char* code, uint16_t codeLength,
                                       const char* shapes, const char* name, uint16_t w) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  if (codeType == nullptr) return Refuse(this, kRTErrorNumberSet);
  CallOptions options(Session);
  if (!options.Set(codeType)) return Refuse(this, kRTNoMemory);
  uint32_t kind = 0;
  if (EqualNoCase(codeType, "FORMULA"))
    kind = 1;
  else if (EqualNoCase(codeType, "LOTUSSCRIPT") || EqualNoCase(codeType, "LOTUSCRIPT"))
    kind = 3;
  else if (EqualNoCase(codeType, "JAVASCRIPT"))
    kind = 4;
  else
    return Refuse(this, kRTErrorNumberSet);
  Session->State->HotspotFlags = kind;

  EmptyTextBuffer(Session);
  CompiledFormula compiled;
  const size_t length = code == nullptr ? 0 : codeLength != 0 ? Measure(code, codeLength) : Measure(code);
  if (length != 0) {
    RTStatus prepared = kRTOk;
    if (kind == 1) {
      prepared = compiled.Compile(Session, code, length);
      if (prepared != kRTOk && prepared != kRTNoMemory) {
        ShowNotesError(Session, prepared);
        return Refuse(this, kChunkErrorArgument);
      }
      if (prepared == kRTOk && Session->TextLength == 0) return Refuse(this, kRTOk);
    } else if (kind == 3) {
      prepared = WrapClickEvent(Session, code, length);
    } else {
      prepared = CopyCode(Session, code, length);
    }
    if (prepared != kRTOk) {
      EmptyTextBuffer(Session);
      return Refuse(this, prepared);
    }
  }
  if (name == nullptr || name[0] == '\0') name = "Default";
  AlterRichText(kActionSetImageHotspot, 0, 0, codeLength, w, shapes, name, nullptr, nullptr);
  EmptyTextBuffer(Session);
  return Status;
}

// ---------------------------------------------------------------------------------------------
// Graphics, files, HTML and other rich text

RTStatus TavloRTChunk::AppendGraphic(const char* type, const char* source, const char* options) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  int kind = 0;
  if (type == nullptr || type[0] == '\0' || EqualNoCase(type, "FILE"))
    kind = 1;
  else if (EqualNoCase(type, "URL"))
    kind = 2;
  else if (EqualNoCase(type, "ATTACHMENT"))
    kind = 4;
  else
    return Refuse(this, kRTBadArgument);

  if (kind == 4) {
    // A picture of an attachment the note already holds, as "Attach=" makes one after attaching: the
    // rich text must never name an attachment that is not there.
    if (source == nullptr || source[0] == '\0') return Refuse(this, kRTBadArgument);
    char stored[kSessionTextSize];
    const RTStatus found = GetAttachmentStoredName(Item->NoteHandle, source, stored, sizeof stored);
    if (found != kRTOk) return Refuse(this, found);
    AlterRichText(kActionAppendGraphic, 1, 0, 0, 0, stored, options, nullptr, nullptr);
    return Status;
  }
  if (kind == 2) {
    AlterRichText(kActionAppendGraphic, 2, 0, 0, 0, source, options, nullptr, nullptr);
    return Status;
  }
  const bool attach = GetOptionValue(options, "Attach=", Session->OptionValue) != 0 &&
                      !EqualNoCase(Session->OptionValue, "no");
  if (!attach) {
    CallOptions callOptions(Session);
    if (!callOptions.Set(options)) return Refuse(this, kRTNoMemory);
    Session->State->AppendPABID = 0;
    AlterRichText(kActionAppendGraphicFile, 1, 0, 0, 1, source, nullptr, nullptr, nullptr);
    return Status;
  }

  // The graphic shows an attachment of the note: the file is attached first, under a name no other
  // attachment of the note has. The rich text must never name an attachment that is not there.
  if (source == nullptr || source[0] == '\0') return Refuse(this, kRTBadArgument);
  const std::string name = AttachmentNameOfPath(Item->NoteHandle, source);
  if (name.empty()) return Refuse(this, kRTTargetExists);
  plat::BlockId attachment = plat::kNullBlockId;
  const plat::Status attached = plat::AttachFromFile(Item->NoteHandle, source, name, &attachment);
  if (attached != plat::kOK) return Refuse(this, attached);
  AlterRichText(kActionAppendGraphic, 1, 0, 0, 0, name.c_str(), options, nullptr, nullptr);
  // A graphic that could not be added leaves no attachment behind that nothing shows.
  if (Status != kRTOk) {
    plat::ItemInfo info{};
    uint32_t object = 0;
    if (plat::ItemInfoFirst(Item->NoteHandle, "$FILE", &info) == plat::kOK) {
      // The attachment's file object names the database object that holds its bytes.
      for (plat::Status st = plat::kOK; st == plat::kOK; st = plat::ItemInfoNext(Item->NoteHandle, info.Item, "$FILE", &info)) {
        if (!plat::SameBlockId(info.Item, attachment)) continue;
        if (const uint8_t* value = plat::LockValue(info.Value)) {
          plat::FileObject file{};
          if (info.ValueLength > 2 && plat::ReadFileObject(value + 2, info.ValueLength - 2, &file)) object = file.ObjectId;
          plat::UnlockValue(info.Value);
        }
        break;
      }
    }
    plat::ItemDeleteAt(Item->NoteHandle, attachment);
    if (object != 0) plat::DbObjectFree(Item->Database, object);
  }
  return Status;
}

RTStatus TavloRTChunk::AppendImportFile(const char* path, const char* filter) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  AlterRichText(kActionPrepareInsertion, 3, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (Status != kRTOk) return Status;
  AlterRichText(kActionAppendGraphicFile, Session->State->AppendPABID, 0, 0, 0, path, filter, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::AppendFileAttachment(const char* path, const char* name, uint16_t flag, const char* options) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  CallOptions callOptions(Session);
  if (!callOptions.Set(options)) return Refuse(this, kRTNoMemory);
  AlterRichText(kActionAppendFileAttachment, flag, 0, 0, 0, path, name, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::AppendHTML(const char* type, const char* source, const char* options) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  uint16_t kind = 0;
  if (type == nullptr || type[0] == '\0' || EqualNoCase(type, "FILE"))
    kind = 1;
  else if (EqualNoCase(type, "URL"))
    kind = 2;
  else if (EqualNoCase(type, "BodyContext"))
    kind = 4;
  else if (StartsNoCase(type, "IN"))
    kind = 3;
  else
    return Refuse(this, kRTBadArgument);
  if (kind == 2) {
    // Nothing is fetched from the web: the caller is told rather than given an empty success.
    ShowHostMessage("ORVEL: AppendHTML cannot read a URL; fetch the page and append it as text or from a file.");
    return Refuse(this, kRTBadArgument);
  }
  Session->State->AppendPABID = 0;
  AlterRichText(kActionAppendHTML, kind, 0, 0, 0, source, options, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::AppendRTItem(const char* server, const char* database, uint32_t noteID, const char* itemName) {
  const LibraryGuard guard;
  if (database == nullptr || database[0] == '\0' || itemName == nullptr || itemName[0] == '\0')
    return Refuse(this, kChunkErrorArgument);
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  RTSessionState* st = Session->State;
  PoolText source(Session);
  if (source.Copy(itemName, 0) == nullptr) return Refuse(this, kRTNoMemory);

  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  plat::AttachmentKey key = {};
  const RTStatus opened = OpenDatabaseAndNote(Session, server, database, noteID, nullptr, nullptr, nullptr, &db, &note,
                                              0, Item->AutoDecrypt, &key);
  if (opened != kRTOk) return Refuse(this, opened);

  // The copier finds the source in the session state for this call; link matching may keep a
  // database of its own there, which comes back afterwards.
  const uint32_t keptDatabase = st->CachedDatabase;
  const uint32_t keptNote = st->OpenNote;
  st->CachedDatabase = db;
  st->OpenNote = note;
  st->AppendSource = source.Get();
  RTStatus result = kRTBadArgument;
  if (plat::ItemIsPresent(note, itemName)) {
    AlterRichText(kActionPrepareInsertion, 5, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (Status == kRTOk)
      AlterRichText(kActionAppendRTItem, st->AppendPABID, 0, 0, 0, itemName, nullptr, nullptr, nullptr);
    if (Status != kRTOk && ErrorNumber == 0) ErrorNumber = kChunkErrorNotesCall;
    result = Status;
  } else {
    Status = result;
  }
  st->AppendSource = nullptr;
  st->CachedDatabase = keptDatabase;
  st->OpenNote = keptNote;
  CloseNoteAndDatabase(db, note);
  return result;
}

RTStatus TavloRTChunk::AppendRTChunk(const char* server, const char* database, uint32_t noteID, const char* itemName,
                                     const char* definition, uint16_t keepPABs) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  auto* sourceItem = new (std::nothrow) TavloRTItem(Session);
  if (sourceItem == nullptr) return Refuse(this, kRTNoMemory);
  const RTStatus connected = sourceItem->Connect(server, database, noteID, itemName, 0);
  if (connected != kRTOk) {
    delete sourceItem;
    return Refuse(this, connected);
  }
  // A source definition that does not parse is the caller's mistake (1028), not memory running out.
  auto* sourceChunk = new (std::nothrow) TavloRTChunk(Session, sourceItem);
  const RTStatus defined = sourceChunk != nullptr ? sourceChunk->Redefine(definition) : kRTNoMemory;
  if (defined != kRTOk) {
    delete sourceChunk;
    delete sourceItem;
    return Refuse(this, defined);
  }
  RTSessionState* st = Session->State;
  CallKind = 0;
  st->QueryResult = 0;
  st->QueryResult2 = 0;
  Status = kRTOk;
  if (keepPABs == 0) AlterRichText(kActionPrepareInsertion, 3, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (Status == kRTOk) {
    // The source chunk's records become the range the copier takes.
    sourceChunk->AlterRichText(kActionPresence, kPresenceProbe, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (sourceChunk->Status == kRTOk && st->QueryResult != 0) {
      // The targets' own records, marked in the source's list: the copy takes those, not what lies
      // between two targets. The probe's range stays the copy's bounds.
      const uint32_t first = st->QueryResult, last = st->QueryResult2;
      sourceChunk->AlterRichText(kActionPresence, kPresenceMarkTargets, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      st->QueryResult = first;
      st->QueryResult2 = last;
    }
    if (sourceChunk->Status != kRTOk)
      Status = sourceChunk->Status;
    else if (st->QueryResult != 0)
      AlterRichText(kActionAppendRTChunk, st->AppendPABID, keepPABs, 0, 0, nullptr, nullptr, nullptr, sourceChunk);
    else
      Status = kRTNotFound;
  }
  delete sourceChunk;
  delete sourceItem;
  return Status;
}

namespace {

RTStatus AppendDesignBody(TavloRTChunk* chunk, RTAction code, const char* name) {
  if (name == nullptr) return Refuse(chunk, kRTOk);
  if (!Ready(chunk)) return Refuse(chunk, kRTBadArgument);
  chunk->AlterRichText(kActionPrepareInsertion, 2, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (chunk->Status != kRTOk) return chunk->Status;
  chunk->AlterRichText(code, chunk->Session->State->AppendPABID, 0, 0, 0, name, nullptr, nullptr, chunk);
  return chunk->Status;
}

}  // namespace

RTStatus TavloRTChunk::AppendFormBody(const char* name) { const LibraryGuard guard; return AppendDesignBody(this, kActionAppendFormBody, name); }
RTStatus TavloRTChunk::AppendPageBody(const char* name) { const LibraryGuard guard; return AppendDesignBody(this, kActionAppendPageBody, name); }
RTStatus TavloRTChunk::AppendSubformBody(const char* name) {
  const LibraryGuard guard;
  return AppendDesignBody(this, kActionAppendSubformBody, name);
}

// ---------------------------------------------------------------------------------------------
// Changes

RTStatus TavloRTChunk::ChangeFont(const char* fontSpec, const char* fontSpec2, uint16_t flag) {
  const LibraryGuard guard;
  if (fontSpec == nullptr) return Refuse(this, kRTOk);
  AlterRichText(kActionChangeFont, flag, 0, 0, 0, fontSpec, fontSpec2, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::ChangeParagraph(const char* style, const char* style2, uint16_t flag) {
  const LibraryGuard guard;
  if (style == nullptr) return Refuse(this, kRTOk);
  AlterRichText(kActionChangeParagraph, flag, 0, 0, 0, style, style2, nullptr, nullptr);
  return Status;
}

void TavloRTChunk::ConvertBitmaps(const char* options) {
  const LibraryGuard guard;
  AlterRichText(kActionConvertBitmaps, 0, 0, 0, 0, options, nullptr, nullptr, nullptr);
}

void TavloRTChunk::ExpandPabDefs(const char* options) {
  const LibraryGuard guard;
  AlterRichText(kActionExpandPabDefs, 0, 0, 0, 0, options, nullptr, nullptr, nullptr);
}

RTStatus TavloRTChunk::ExportGraphic(const char* path, const char* options) {
  const LibraryGuard guard;
  if (path == nullptr) return Refuse(this, kRTBadArgument);
  // The storage change is told that it prepares an export by the export's own code.
  AlterRichText(kActionSetGraphicStorage, kActionExportGraphic, 0, 0, 0, "inline", nullptr, nullptr, nullptr);
  if (Status != kRTOk) return Status;
  ConvertBitmaps("");
  if (Status != kRTOk) return Status;
  AlterRichText(kActionExportGraphic, 0, 0, 0, 0, path, options, nullptr, nullptr);
  return Status;
}

int TavloRTChunk::FontInUse(const char* fontSpec) {
  const LibraryGuard guard;
  if (fontSpec == nullptr) return 0;
  if (!Ready(this)) {
    Refuse(this, kRTBadArgument);
    return 0;
  }
  std::strcpy(Session->WorkText, "0");
  AlterRichText(kActionFontInUse, 0, 0, 0, 0, fontSpec, nullptr, nullptr, nullptr);
  return std::strcmp(Session->WorkText, "1") == 0 ? 1 : 0;
}

RTStatus TavloRTChunk::Highlight(uint16_t flag) {
  const LibraryGuard guard;
  AlterRichText(kActionHighlight, flag, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::HighlightText(const char* text, uint16_t length) {
  const LibraryGuard guard;
  if (text == nullptr) return Refuse(this, kChunkErrorArgument);
  AlterRichText(kActionHighlightText, 0, CharsToBytes(text, length), 0, 0, nullptr, text, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::ReplaceTextQuick(const char* find, uint16_t findLength, const char* replacement,
                                        uint16_t replacementLength, const char* scope) {
  const LibraryGuard guard;
  if (find == nullptr || replacement == nullptr) return Refuse(this, kChunkErrorArgument);
  AlterRichText(kActionReplaceText, replacementLength, findLength, ReplaceScopeFlags(scope), 0, replacement, find,
                nullptr, nullptr);
  return Status;
}

// ---------------------------------------------------------------------------------------------
// Removal and attachments

RTStatus TavloRTChunk::Remove() {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  RTSessionState* st = Session->State;
  st->QueryResult = 0;
  st->QueryResult2 = 0;
  // With attachments in the note, the target's record range tells which of them go with it.
  if (Item->NoteHandle != 0 && plat::ItemIsPresent(Item->NoteHandle, plat::kFileItemName)) {
    AlterRichText(kActionPresence, kPresenceLastRecord, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (Status != kRTOk) return Status;
  }
  AlterRichText(kActionRemove, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::RemoveFields(const char* names, uint16_t length) {
  const LibraryGuard guard;
  if (names != nullptr && length == 0) length = static_cast<uint16_t>(Measure(names));
  AlterRichText(kActionRemoveFields, length, 0, 0, 0, names, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::RemoveHotspots() {
  const LibraryGuard guard;
  AlterRichText(kActionRemoveHotspots, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::RemoveSections() {
  const LibraryGuard guard;
  AlterRichText(kActionRemoveSections, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::RemoveLinks(uint16_t flag) {
  const LibraryGuard guard;
  AlterRichText(kActionRemoveLinks, flag, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::RefreshAttachmentIcon(uint16_t flag, const char* options) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  CallOptions callOptions(Session);
  if (!callOptions.Set(options)) return Refuse(this, kRTNoMemory);
  AlterRichText(kActionRefreshAttachmentIcon, flag, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return Status;
}

RTStatus TavloRTChunk::RenameAttachment(const char* newName, uint16_t flag, const char* options) {
  const LibraryGuard guard;
  if (!Ready(this)) return Refuse(this, kRTBadArgument);
  CallOptions callOptions(Session);
  if (!callOptions.Set(options)) return Refuse(this, kRTNoMemory);
  AlterRichText(kActionRenameAttachment, flag, 0, 0, 0, nullptr, newName, nullptr, nullptr);
  return Status;
}

// ---------------------------------------------------------------------------------------------
// Text and queries

uint16_t TavloRTChunk::GetText(const char* definition, char* buffer, size_t capacity, uint16_t flag,
                               const char* options) {
  const LibraryGuard guard;
  if (buffer != nullptr && capacity != 0) buffer[0] = '\0';
  if (!Ready(this)) {
    Refuse(this, kRTBadArgument);
    return 0;
  }
  EmptyTextBuffer(Session);
  Session->WorkText[0] = '\0';
  AlterRichText(kActionGetProperty, kPropertyIdText, flag, 0, 0, options, nullptr, definition, nullptr);
  TerminateTextBuffer(Session);
  if (buffer == nullptr || capacity == 0) return 0;
  // Cut to the room the caller has, never inside a character; a text cut short (here, or by the
  // engine's result) answers kRTNoMemory, so that no caller takes part of a text for the whole.
  const size_t length = plat::LmbcsFitLength(Session->TextBuffer, Session->TextLength, capacity - 1);
  std::memcpy(buffer, Session->TextBuffer, length);
  buffer[length] = '\0';
  if (length < Session->TextLength && (Status == kRTOk || Status == kRTNothingToSave)) Status = kRTNoMemory;
  return static_cast<uint16_t>(length);
}

RTStatus TavloRTChunk::SetText(const char* definition, const char* text, uint16_t length, const char* text2) {
  const LibraryGuard guard;
  if (definition == nullptr || definition[0] == '\0') return Refuse(this, kRTOk);
  if (text == nullptr) text = "";
  AlterRichText(kActionSetProperty, kPropertyIdText, CharsToBytes(text, length), 0, 0, text, text2, definition,
                nullptr);
  return Status;
}

namespace {

// The query methods answer in the session's TextBuffer; without a session there is nothing to answer.
const char* QueryAnswer(TavloRTChunk* chunk) {
  if (chunk->Session == nullptr) return "";
  TerminateTextBuffer(chunk->Session);
  return chunk->Session->TextBuffer;
}

bool StartQuery(TavloRTChunk* chunk) {
  if (!Ready(chunk)) {
    Refuse(chunk, kRTBadArgument);
    if (chunk->Session != nullptr) EmptyTextBuffer(chunk->Session);
    return false;
  }
  chunk->ErrorNumber = 0;
  EmptyTextBuffer(chunk->Session);
  chunk->Session->WorkText[0] = '\0';
  return true;
}

}  // namespace

const char* TavloRTChunk::GetCellBorder(const char* side) {
  const LibraryGuard guard;
  if (!StartQuery(this)) return QueryAnswer(this);
  uint16_t code = 0;
  if (side != nullptr) {
    switch (UpperAscii(side[0])) {
      case 'B': code = 4; break;
      case 'L': code = 1; break;
      case 'R': code = 2; break;
      case 'T': code = 3; break;
      default: break;
    }
  }
  AlterRichText(kActionGetCellBorder, code, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return QueryAnswer(this);
}

const char* TavloRTChunk::GetHTMLValue(const char* attribute, const char* kind) {
  const LibraryGuard guard;
  if (!StartQuery(this) || attribute == nullptr) return QueryAnswer(this);
  const uint16_t kindCode = EqualNoCase(kind, "Table") ? 1 : EqualNoCase(kind, "Cell") ? 2 : 0;
  static constexpr const char* kAttributes[] = {"NAME", "ID", "CLASS", "STYLE", "TITLE", "OTHER"};
  uint16_t code = 0;
  for (uint16_t i = 0; i < 6; ++i)
    if (EqualNoCase(attribute, kAttributes[i])) code = static_cast<uint16_t>(i + 1);
  if (code == 0) return QueryAnswer(this);
  AlterRichText(kActionGetHTMLValue, code, kindCode, 0, 0, attribute, nullptr, nullptr, nullptr);
  return QueryAnswer(this);
}

const char* TavloRTChunk::GetTableProperties(const char* property) {
  const LibraryGuard guard;
  const uint16_t index = FindKindPropertyName(kKindTable, property);
  if (!StartQuery(this)) return QueryAnswer(this);
  // A row, a column or a cell holds none of its table's property records: an empty answer would read
  // as a table without properties. Such a chunk is refused.
  if (LastTargetType != kKindTable) {
    Refuse(this, kRTBadTarget);
    return QueryAnswer(this);
  }
  AlterRichText(kActionGetTableProperties, index, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return QueryAnswer(this);
}

const char* TavloRTChunk::GetTargetProperties(const char* kindName, const char* property) {
  const LibraryGuard guard;
  const ChunkTargetType kind = FindChunkKindByName(kindName);
  const uint16_t index = FindKindPropertyName(kind, property);
  if (!StartQuery(this)) return QueryAnswer(this);
  AlterRichText(kActionGetTargetProperties, index, kind, 0, 0, nullptr, nullptr, nullptr, nullptr);
  TerminateTextBuffer(Session);
  if (property != nullptr && property[0] != '\0') {
    // Only the one property's value: the whole answer may be longer than the option buffer.
    std::string key(property, Measure(property, kSessionTextSize));
    key += '=';
    std::vector<char> value(size_t{Session->TextLength} + 1, '\0');
    if (GetOptionValue(Session->TextBuffer, key.c_str(), value.data(), value.size()) == 0) value[0] = '\0';
    const size_t length = std::strlen(value.data());
    std::memcpy(Session->TextBuffer, value.data(), length + 1);
    Session->TextLength = static_cast<uint16_t>(length);
  }
  return QueryAnswer(this);
}

RTStatus TavloRTChunk::RaiseReplaceHTMLScripting(const char* /*text1*/, const char* /*text2*/, const char* /*text3*/,
                                                 const char* /*text4*/, const char* /*text5*/) {
  const LibraryGuard guard;
  return kRTOk;
}
