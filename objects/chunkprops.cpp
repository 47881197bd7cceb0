/*
 * Reads and writes the named properties of a rich-text chunk. A name is looked up in a table whose
 * row says where the answer lands, which engine actions get and set it, and whether the property
 * is handled here or goes straight to AlterRichText. Answers come back through session buffers and
 * counters that many rows share, so a read empties the row's place, calls the engine and then
 * copies the answer out. Text and number reads meet in GetPropertyInternal, which converts between
 * the two forms. The setters check the row, then store a flag in the chunk or call the engine and
 * judge the outcome by Status.
 */
#include "objects/chunkprops.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "store/elementkind.h"
#include "store/rtchunk.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "store/hostapi.h"
#include "store/propstr.h"
#include "store/librarylock.h"

// Sorted by name without regard to case; several names share an id and differ in their other columns.
const PropertyDef_Info ChunkPropertyTable[kChunkPropertyCount + 1] = {
    {"AccentSensitive", kPropertyNumber, kStorageChunkFlag, 2622, 0, 0, 0, 0, 1},
    {"ActionFormula", kPropertyText, kStorageTextBuffer, 2301, 20, 21, 0, 0, 1},
    {"AnchorText", kPropertyText, kStorageTextBuffer, 2302, 16, 17, 0, 0, 0},
    {"ButtonText", kPropertyText, kStorageTextBuffer, 2303, 22, 23, 0, 0, 0},
    {"CaseSensitive", kPropertyNumber, kStorageChunkFlag, 2611, 0, 0, 0, 0, 1},
    {"CellColor", kPropertyText, kStorageTextBuffer, 2606, 38, 2394, 0, 0, 1},
    {"CellIsMerged", kPropertyNumber, kStoragePropertyTextTrue, 2601, 2601, 0, 1, 0, 0},
    {"ContainsSomething", kPropertyNumber, kStorageQueryValue, 2304, 2304, 0, 1, 0, 0},
    {"ContainsText", kPropertyNumber, kStorageQueryValue, 2305, 2305, 0, 1, 0, 0},
    {"Definition", kPropertyText, kStorageTextBuffer, 2306, 0, 0, 1, 0, 1},
    {"Exists", kPropertyNumber, kStorageQueryResult, 2315, 2315, 0, 1, 0, 1},
    {"FileName", kPropertyText, kStorageWorkText, 2337, 12, 0, 1, 0, 0},
    {"FileSize", kPropertyNumber, kStoragePropertyNumber, 2629, 66, 0, 1, 0, 0},
    {"FirstRecord", kPropertyNumber, kStorageQueryResult, 2316, 1, 0, 1, 0, 0},
    {"Font", kPropertyText, kStoragePropertyText, 2317, 13, 2363, 0, 0, 1},
    {"FontColor", kPropertyText, kStoragePropertyText, 2318, 13, 2363, 0, 0, 0},
    {"FontFace", kPropertyText, kStoragePropertyText, 2319, 13, 2363, 0, 0, 1},
    {"GraphicFormat", kPropertyText, kStorageWorkText, 2617, 50, 0, 1, 0, 0},
    {"GraphicHeight", kPropertyNumber, kStoragePropertyNumber, 2345, 29, 0, 0, 0, 0},
    {"GraphicOffset", kPropertyText, kStorageWorkText, 2618, 51, 0, 1, 0, 0},
    {"GraphicRatio", kPropertyNumber, kStoragePropertyNumber, 2619, 52, 0, 1, 0, 0},
    {"GraphicStorage", kPropertyText, kStorageWorkText, 2630, 67, 68, 0, 0, 0},
    {"GraphicUnit", kPropertyText, kStorageWorkText, 2620, 53, 0, 1, 0, 0},
    {"GraphicWidth", kPropertyNumber, kStoragePropertyNumber, 2346, 31, 0, 0, 0, 0},
    {"HideFormula", kPropertyText, kStorageTextBuffer, 2333, 24, 25, 0, 0, 0},
    {"HotspotBorder", kPropertyNumber, kStorageWorkTextTrue, 2320, 18, 0, 0, 0, 0},
    {"ImageInPixels", kPropertyNumber, kStorageWorkTextTrue, 2607, 39, 0, 0, 0, 0},
    {"InsideHotspot", kPropertyNumber, kStorageQueryValue, 2615, 0, 0, 1, 0, 0},
    {"LastRecord", kPropertyNumber, kStorageQueryResult2, 2321, 1, 0, 1, 0, 0},
    {"LinkAnchorText", kPropertyText, kStoragePropertyText, 2338, 15, 2362, 0, 0, 1},
    {"LinkHintServer", kPropertyText, kStoragePropertyText, 2339, 15, 2362, 0, 0, 1},
    {"LinkNoteUniversalID", kPropertyText, kStoragePropertyText, 2322, 15, 2362, 0, 0, 1},
    {"LinkPopupText", kPropertyText, kStoragePropertyText, 2340, 15, 2362, 0, 0, 1},
    {"LinkReplicaID", kPropertyText, kStoragePropertyText, 2323, 15, 2362, 0, 0, 1},
    {"LinkURL", kPropertyText, kStoragePropertyText, 2341, 15, 2362, 1, 0, 0},
    {"LinkViewUniversalID", kPropertyText, kStoragePropertyText, 2324, 15, 2362, 0, 0, 1},
    {"MaxRightMargin", kPropertyNumber, kStoragePropertyNumber, 2604, 36, 0, 1, 0, 0},
    {"MinLeftMargin", kPropertyNumber, kStoragePropertyNumber, 2605, 36, 0, 1, 0, 0},
    {"OLEFileName", kPropertyText, kStorageWorkText, 2621, 12, 0, 1, 0, 0},
    {"OriginalFileName", kPropertyText, kStorageWorkText, 2621, 12, 0, 1, 0, 0},
    {"PABID", kPropertyNumber, kStorageAppendPABID, 2343, 26, 0, 1, 0, 0},
    {"ParagraphStyle", kPropertyText, kStoragePropertyText, 2327, 14, 2364, 0, 0, 0},
    {"PassthruHTML", kPropertyNumber, kStorageWorkTextTrue, 2612, 47, 48, 0, 0, 1},
    {"PointSize", kPropertyNumber, kStoragePropertyNumber, 2328, 13, 0, 0, 0, 0},
    {"PopupText", kPropertyText, kStorageTextBuffer, 2340, 15, 2362, 0, 0, 1},
    {"RecordType", kPropertyNumber, kStorageQueryRecordType, 2330, 0, 0, 1, 0, 0},
    {"RegularExpression", kPropertyNumber, kStorageChunkFlag, 2632, 0, 0, 0, 0, 1},
    {"RowLabel", kPropertyText, kStorageWorkText, 2608, 41, 42, 0, 0, 0},
    {"SearchWordBoundaries", kPropertyNumber, kStorageChunkFlag, 2613, 0, 0, 0, 0, 1},
    {"SectionTitle", kPropertyText, kStorageWorkText, 2331, 7, 8, 0, 0, 0},
    {"SetImpliedProperties", kPropertyNumber, kStorageChunkFlag, 2616, 0, 0, 0, 0, 1},
    {"SimpleParagraphStyle", kPropertyText, kStoragePropertyText, 2614, 14, 2364, 0, 0, 1},
    {"StyleName", kPropertyText, kStorageWorkText, 2344, 27, 0, 1, 0, 0},
    {"TableFitToWindow", kPropertyNumber, kStorageWorkTextTrue, 2347, 33, 0, 0, 0, 0},
    {"TargetColumn", kPropertyNumber, kStoragePropertyNumber, 2602, 0, 0, 1, 0, 1},
    {"TargetFrame", kPropertyText, kStorageWorkText, 2609, 43, 44, 0, 0, 0},
    {"TargetNth", kPropertyNumber, kStoragePropertyNumber, 2623, 0, 0, 1, 0, 1},
    {"TargetRow", kPropertyNumber, kStoragePropertyNumber, 2603, 0, 0, 1, 0, 1},
    {"TargetType", kPropertyText, kStorageWorkText, 2348, 0, 0, 1, 0, 1},
    {"Text", kPropertyText, kStorageTextBuffer, 2332, 9, 10, 0, 0, 0},
    {"TextAttributes", kPropertyText, kStoragePropertyText, 2333, 13, 2363, 0, 0, 0},
    {"TextWildcards", kPropertyNumber, kStorageChunkFlag, 2334, 0, 0, 0, 0, 1},
    {"UnformattedText", kPropertyText, kStorageTextBuffer, 2610, 9, 10, 0, 0, 1},
    {"UnzoomedDefinition", kPropertyText, kStorageTextBuffer, 2335, 0, 0, 1, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {

constexpr const char* kReadOnlyMessage = "@Orvel: Unable to set read-only property '%s'";
constexpr const char* kNoHandlerMessage = "@Orvel: No handler enabled to set property '%s'";
// Property names are short; a longer one cannot name a row.
constexpr size_t kMaxPropertyKey = 64;

// Formats into the session's TextBuffer when there is a session, so a text or compiled formula
// held there is lost; take an answer out of it before calling this. Without a session a local
// buffer serves, which lets SetPropertyNumber report a refusal on a chunk that has none.
void ShowPropertyMessage(LSXLsiSession* session, const char* format, const char* name) {
  char own[kMessageBufferSize];
  char* out = session != nullptr ? session->TextBuffer : own;
  const size_t cap = session != nullptr ? sizeof session->TextBuffer : sizeof own;
  std::snprintf(out, cap, format, name != nullptr ? name : "");
  ShowHostMessage(out);
}

// Relies on the numeric order of the storage kinds: those that hold text must stay below
// kStorageWorkTextTrue. A kind placed on the wrong side would be read by the wrong one of
// TextAnswer and NumberAnswer and come back as an empty text or 0.
bool IsTextForm(const PropertyDef_Info& row) { return row.StorageKind < kStorageWorkTextTrue; }

// Copies the longest run of whole characters of text (length bytes) that leaves room for the
// terminating zero in capacity bytes; returns the number of characters copied. Nothing is written
// without a buffer or room.
uint16_t CopyAnswer(const char* text, size_t length, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  // One byte is kept back for the terminating zero, so a capacity of 1 yields just an empty text.
  const size_t used = plat::LmbcsFitLength(text, length, capacity - 1);
  // The destination is the caller's and may overlap the session buffer that text points into,
  // which memmove allows and memcpy does not.
  if (used > 0) std::memmove(buffer, text, used);
  buffer[used] = '\0';
  // The result counts characters, not bytes. With multi-byte characters it is smaller than the
  // number of bytes written, so it cannot be used as an offset to the end of the text.
  return static_cast<uint16_t>(plat::LmbcsCharCount(buffer, used));
}

// A text held in a fixed buffer of the session: its bytes up to the terminating zero or the end.
std::string_view HeldText(const char* buffer, size_t capacity) { return {buffer, strnlen(buffer, capacity)}; }

// The whole text has to be the word, in upper or lower case: "True" counts, while "TRUE " with a
// trailing blank, "1" and "yes" do not.
bool IsTrueText(std::string_view text) { return text.size() == 4 && strncasecmp(text.data(), "TRUE", 4) == 0; }

// A decimal number at the start of the text (blanks, an optional sign, digits, an optional
// fraction); 0 when there is none.
double ReadDecimal(std::string_view text) {
  // For " -12.5 cm" the blank is skipped, the sign is noted, the digits give 12, the fraction adds
  // 5 * 0.1, and reading stops at the next blank with -12.5. Exponents are not understood, so
  // "1e3" gives 1. The decimal sign is a point whatever the locale, unlike with strtod.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Either sign is stepped over, but only a minus is remembered.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) value += (text[i] - '0') * scale;
  }
  return negative ? -value : value;
}

// Empties the place where the engine will leave the answer of the row's get action.
void ClearStorage(LSXLsiSession* session, uint16_t kind) {
  RTSessionState* state = session->State;
  // These places outlive a call and are shared between rows. If an action left its place alone,
  // the answer to an earlier question would be returned as the answer to this one.
  switch (kind) {
    case kStorageTextBuffer:
      session->TextBuffer[0] = '\0';
      session->TextLength = 0;
      break;
    case kStorageWorkText:
    case kStorageWorkTextTrue: session->WorkText[0] = '\0'; break;
    case kStoragePropertyText:
    case kStoragePropertyTextTrue:
    case kStoragePropertyNumber: session->PropertyText[0] = '\0'; break;
    case kStorageQueryValue:
      if (state != nullptr) state->QueryValue = 0;
      break;
    case kStorageQueryResult:
    case kStorageQueryResult2:
      // Both halves go together because FirstRecord and LastRecord name the same get action and
      // each reads one of the two values.
      if (state != nullptr) state->QueryResult = state->QueryResult2 = 0;
      break;
    case kStorageQueryRecordType:
      if (state != nullptr) state->QueryRecordType = 0;
      break;
    case kStorageAppendPABID:
      if (state != nullptr) state->AppendPABID = 0;
      break;
    // Chunk flags live in the chunk itself, so there is nothing in the session to empty and the
    // flag must not be touched.
    default: break;
  }
}

// The text answer the engine left for a text row.
std::string_view TextAnswer(LSXLsiSession* session, uint16_t kind) {
  // The result points into the session's buffer and is not a copy. It holds only until the next
  // engine call or message writes there, so callers copy or parse it at once.
  switch (kind) {
    case kStorageTextBuffer: return HeldText(session->TextBuffer, sizeof session->TextBuffer);
    case kStorageWorkText: return HeldText(session->WorkText, sizeof session->WorkText);
    case kStoragePropertyText: return HeldText(session->PropertyText, sizeof session->PropertyText);
    default: return {};
  }
}

// The number answer of a number row; its text form goes into text (capacity bytes) when given.
double NumberAnswer(LSXLsiSession* session, uint16_t kind, char* text, size_t capacity) {
  const RTSessionState* state = session->State;
  std::string_view held;
  switch (kind) {
    case kStorageWorkTextTrue:
      held = HeldText(session->WorkText, sizeof session->WorkText);
      // The text form is the word the engine left, not a digit: a caller asking for text sees
      // "TRUE" where a caller asking for a number gets 1. CopyAnswer does nothing when text is
      // null.
      CopyAnswer(held.data(), held.size(), text, capacity);
      return IsTrueText(held) ? 1 : 0;
    case kStoragePropertyTextTrue:
      held = HeldText(session->PropertyText, sizeof session->PropertyText);
      CopyAnswer(held.data(), held.size(), text, capacity);
      return IsTrueText(held) ? 1 : 0;
    case kStoragePropertyNumber:
      held = HeldText(session->PropertyText, sizeof session->PropertyText);
      CopyAnswer(held.data(), held.size(), text, capacity);
      return ReadDecimal(held);
    case kStorageQueryValue: {
      // A session without state answers 0, the same as a state that was cleared and not filled.
      const unsigned value = state != nullptr ? state->QueryValue : 0u;
      if (text != nullptr && capacity > 0) std::snprintf(text, capacity, "%u", value);
      return value;
    }
    default: break;
  }
  // The remaining kinds are signed counters in the session state, gathered in one variable so that
  // they share the "%ld" text form below.
  long value = 0;
  if (state != nullptr) {
    switch (kind) {
      case kStorageQueryResult: value = state->QueryResult; break;
      case kStorageQueryResult2: value = state->QueryResult2; break;
      case kStorageQueryRecordType: value = state->QueryRecordType; break;
      case kStorageAppendPABID: value = state->AppendPABID; break;
      default: break;  // no number the engine answers: 0
    }
  }
  if (text != nullptr && capacity > 0) std::snprintf(text, capacity, "%ld", value);
  return static_cast<double>(value);
}

bool NameEquals(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Look-up and messages

const PropertyDef_Info* FindPropertyDef(const PropertyDef_Info* table, const char* name) {
  if (table == nullptr || name == nullptr) return nullptr;
  // The scan ends at the row with the null name or after kMaxPropertyScan rows, whichever comes
  // first, so a table without an end row is not read without limit.
  for (size_t i = 0; i < kMaxPropertyScan && table[i].Name != nullptr; ++i) {
    const int order = strcasecmp(table[i].Name, name);
    if (order == 0) return &table[i];
    // Depends on the table being sorted without regard to case. Looking for "Fog" stops at "Font",
    // the first name that sorts after it. A row added out of order could end the search early and
    // hide itself or the rows behind it.
    if (order > 0) return nullptr;
  }
  return nullptr;
}

const PropertyDef_Info* FindChunkPropertyDef(const char* name) { return FindPropertyDef(ChunkPropertyTable, name); }

void ShowReadOnlyPropertyMessage(LSXLsiSession* session, const char* name) {
  ShowPropertyMessage(session, kReadOnlyMessage, name);
}

void ShowNoHandlerPropertyMessage(LSXLsiSession* session, const char* name) {
  ShowPropertyMessage(session, kNoHandlerMessage, name);
}

namespace {

// These rows are marked Local, yet SetPropertyText sends them to the engine as if they were not.
// PopupText is covered too, since it carries the same id as LinkPopupText.
bool IsLinkProperty(uint16_t id) {
  switch (id) {
    case kPropLinkNoteUniversalID:
    case kPropLinkReplicaID:
    case kPropLinkViewUniversalID:
    case kPropLinkAnchorText:
    case kPropLinkHintServer:
    case kPropLinkPopupText: return true;
    default: return false;
  }
}

}  // namespace

int32_t TruncatePropertyNumber(double value) {
  // Converting a double that does not fit is undefined in C++, so NaN and values out of range
  // become 0 first. The limits allow for the dropped fraction: 2147483647.9 still gives 2147483647
  // and -2147483648.9 gives -2147483648. Within range the cut is towards zero, so -2.9 gives -2.
  if (std::isnan(value) || value <= -2147483649.0 || value >= 2147483648.0) return 0;
  return static_cast<int32_t>(value);
}

// ---------------------------------------------------------------------------------------------
// Reading

uint16_t TavloRTChunk::GetPropertyInternal(const char* name, char* buffer, uint16_t maxLength, double* number,
                                           int asNumber) {
  // GetPropertyText and GetPropertyNumber already hold a guard when they call this, so the guard
  // has to allow nesting on one thread.
  const LibraryGuard guard;
  // Done before the look-up so that an unknown name or a missing session still leaves the caller a
  // valid empty text.
  if (buffer != nullptr && maxLength > 0) buffer[0] = '\0';
  const PropertyDef_Info* row = FindChunkPropertyDef(name);
  if (row == nullptr || Session == nullptr) return 0;
  // A number asked of a text property is read from its text, which then needs a place to go.
  char scratch[kSessionTextSize];
  if (buffer == nullptr && asNumber != 0 && number != nullptr && IsTextForm(*row)) {
    buffer = scratch;
    maxLength = sizeof scratch;
    buffer[0] = '\0';
  }
  // Has to come before any engine call below, for local rows as well, because several of those
  // read their answer from the same storage.
  ClearStorage(Session, row->StorageKind);

  // Rows that are not Local need no code of their own: the row's get action is run and its storage
  // kind tells where to find the answer. Adding such a property takes only a table row in its
  // sorted place.
  if (row->Local == 0) {
    AlterRichText(row->GetAction, row->PropertyId, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (IsTextForm(*row)) {
      const std::string_view answer = TextAnswer(Session, row->StorageKind);
      const uint16_t length = CopyAnswer(answer.data(), answer.size(), buffer, maxLength);
      // Parsed from the session's full answer, not from the caller's copy, so a short buffer
      // cannot cut digits off the number.
      if (asNumber != 0 && number != nullptr) *number = ReadDecimal(answer);
      return length;
    }
    const double value = NumberAnswer(Session, row->StorageKind, asNumber == 0 ? buffer : nullptr, maxLength);
    if (number != nullptr) *number = value;
    // Number rows return 0 even when their text form was written to buffer; the return value is a
    // length for text rows only.
    return 0;
  }

  uint16_t length = 0;
  double value = 0;
  switch (row->PropertyId) {
    case kPropActionFormula: {
      Session->TextBuffer[0] = '\0';
      Session->TextLength = 0;
      AlterRichText(kActionGetFormula, kPropActionFormula, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      // TextLength is the size of the compiled formula, which is binary and may hold zero bytes,
      // so strlen would not do. The clamp keeps the copy inside TextBuffer whatever length is
      // reported.
      const size_t stored = std::min<size_t>(Session->TextLength, sizeof Session->TextBuffer);
      if (stored != 0) {
        const std::vector<char> formula(Session->TextBuffer, Session->TextBuffer + stored);
        size_t textLength = 0;
        const plat::Status st = plat::FormulaDecompile(formula.data(), formula.size(), Session->TextBuffer,
                                                       sizeof Session->TextBuffer, &textLength);
        if (st != plat::kOK) {
          char status[kStatusTextMax + 1];
          LoadStatusText(st, status, sizeof status);
          // The failure is returned as the property's text, so a caller sees "*** Error: ..."
          // where the formula would be, and the length counts that message.
          std::snprintf(Session->TextBuffer, sizeof Session->TextBuffer, "*** Error: %s", status);
        }
      } else {
        Session->TextBuffer[0] = '\0';
      }
      const std::string_view text = HeldText(Session->TextBuffer, sizeof Session->TextBuffer);
      length = CopyAnswer(text.data(), text.size(), buffer, maxLength);
      break;
    }
    case kPropLinkNoteUniversalID:
    case kPropLinkReplicaID:
    case kPropLinkViewUniversalID:
    case kPropLinkAnchorText:
    case kPropLinkHintServer:
    case kPropLinkPopupText: {
      // The link actions answer in PropertyText whatever the row's storage says (PopupText's is
      // the TextBuffer), and leave it alone when the target holds no link.
      Session->PropertyText[0] = '\0';
      AlterRichText(row->GetAction, row->PropertyId, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      const std::string_view text = HeldText(Session->PropertyText, sizeof Session->PropertyText);
      length = CopyAnswer(text.data(), text.size(), buffer, maxLength);
      break;
    }
    case kPropFont:
    case kPropFontFace:
    case kPropCellColor:
    case kPropUnformattedText:
    case kPropSimpleParagraphStyle: {
      // Read-only here: answered by the get action the row names, as the engine's own rows are.
      AlterRichText(row->GetAction, row->PropertyId, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      const std::string_view answer = TextAnswer(Session, row->StorageKind);
      length = CopyAnswer(answer.data(), answer.size(), buffer, maxLength);
      break;
    }
    case kPropTargetType: {
      // LastTargetType is 0 when there is no kind to name, and the answer is then an empty text.
      const char* kind = LastTargetType != 0 ? ChunkKindName(static_cast<ChunkTargetType>(LastTargetType), "") : "";
      length = CopyAnswer(kind, std::strlen(kind), buffer, maxLength);
      break;
    }
    case kPropUnzoomedDefinition:
      if (UnzoomedDefinition != nullptr)
        length = CopyAnswer(UnzoomedDefinition, std::strlen(UnzoomedDefinition), buffer, maxLength);
      break;
    case kPropDefinition:
      if (Definition != nullptr) CopyAnswer(Definition, std::strlen(Definition), buffer, maxLength);
      break;
    case kPropExists: value = Exists() != 0 ? 1 : 0; break;
    // The setter stores the flag words as given, so a flag set to 5 is kept as 5 but reads back as
    // 1.
    case kPropAccentSensitive: value = AccentSensitive != 0 ? 1 : 0; break;
    case kPropCaseSensitive: value = CaseSensitive != 0 ? 1 : 0; break;
    case kPropRegularExpression: value = RegularExpression != 0 ? 1 : 0; break;
    case kPropSearchWordBoundaries: value = SearchWordBoundaries != 0 ? 1 : 0; break;
    case kPropSetImpliedProperties: value = SetImpliedProperties != 0 ? 1 : 0; break;
    case kPropTextWildcards: value = TextWildcards != 0 ? 1 : 0; break;
    case kPropTargetRow:
    case kPropTargetColumn:
    // The answer is a constant 0: value keeps its initial 0, and PropertyText is filled to agree
    // with it.
    case kPropTargetNth: std::snprintf(Session->PropertyText, sizeof Session->PropertyText, "0"); break;
    default: break;  // no handler: an empty text or 0
  }

  // Local number rows are turned into text here with six decimals, so a flag that is set reads
  // "1.000000", unlike engine rows, which keep the engine's own wording. For a text row asked as a
  // number, the text just copied to buffer, or to scratch, is parsed instead.
  if (!IsTextForm(*row)) {
    if (asNumber == 0 && buffer != nullptr && maxLength > 0) {
      char text[400];  // "%f" of a double in the widest case
      std::snprintf(text, sizeof text, "%f", value);
      CopyAnswer(text, std::strlen(text), buffer, maxLength);
    }
    if (asNumber != 0 && number != nullptr) *number = value;
  } else if (asNumber != 0 && number != nullptr) {
    *number = buffer != nullptr && maxLength > 0 ? ReadDecimal(HeldText(buffer, maxLength)) : 0;
  }
  return length;
}

uint16_t TavloRTChunk::GetPropertyText(const char* name, char* buffer, uint16_t maxLength) {
  const LibraryGuard guard;
  return GetPropertyInternal(name, buffer, maxLength, nullptr, 0);
}

double TavloRTChunk::GetPropertyNumber(const char* name) {
  const LibraryGuard guard;
  double number = 0;
  // An unknown name or a missing session leaves number at 0, which the caller cannot tell from a
  // property whose value is 0.
  GetPropertyInternal(name, nullptr, 0, &number, 1);
  return number;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Compiles the formula text and hands the compiled form to the engine through the session's
// TextBuffer. 1 when the engine took it.
int SetActionFormula(TavloRTChunk* chunk, const char* text, uint16_t length) {
  // The caller must have checked that the chunk has a session. A failed compile shows a message
  // and leaves the chunk's Status as it was; later failures are recorded in Status.
  LSXLsiSession* session = chunk->Session;
  plat::MemHandle compiled = plat::kNullHandle;
  uint16_t compiledLength = 0;
  const plat::Status cs = plat::FormulaCompile(text, length, &compiled, &compiledLength);
  if (cs != plat::kOK) {
    char status[kStatusTextMax + 1];
    LoadStatusText(cs, status, sizeof status);
    // The message is cut to fit the message buffer.
    constexpr int kRoom = static_cast<int>(sizeof session->MessageBuffer) - 8;
    std::snprintf(session->MessageBuffer, sizeof session->MessageBuffer, "Orvel: %.*s", kRoom, status);
    ShowHostMessage(session->MessageBuffer);
    return 0;
  }
  const auto* formula = static_cast<const char*>(plat::MemLock(plat::MemFamily::Block, compiled));
  // From here on this function owns the compiled block and must free it on each way out. It is
  // unlocked only if the lock succeeded.
  if (formula == nullptr || compiledLength > sizeof session->TextBuffer) {
    if (formula != nullptr) plat::MemUnlock(plat::MemFamily::Block, compiled);
    plat::MemFree(plat::MemFamily::Block, compiled);
    chunk->Status = kRTNoMemory;
    return 0;
  }
  // Binary data, copied without a terminating zero; TextLength carries its size. The copy has to
  // be made before the block is unlocked and freed.
  std::memcpy(session->TextBuffer, formula, compiledLength);
  session->TextLength = compiledLength;
  plat::MemUnlock(plat::MemFamily::Block, compiled);
  plat::MemFree(plat::MemFamily::Block, compiled);
  // Cleared so that the test after the call sees the outcome of this call and not an older
  // failure.
  chunk->Status = kRTOk;
  chunk->AlterRichText(kActionSetFormula, kPropActionFormula, compiledLength, 0, 0, session->TextBuffer, nullptr,
                       nullptr, nullptr);
  return chunk->Status == kRTOk ? 1 : 0;
}

}  // namespace

int TavloRTChunk::SetPropertyText(const char* name, const char* text, uint16_t length) {
  const LibraryGuard guard;
  if (name == nullptr || Session == nullptr) return 0;
  const PropertyDef_Info* row = nullptr;
  const char* value = text;
  uint16_t valueLength = length;

  if (text == nullptr) {
    // Property-string mode: the first row of the table that the string names is the one set.
    if (std::strchr(name, '=') == nullptr) return 0;
    for (size_t i = 0; i < kMaxPropertyScan && ChunkPropertyTable[i].Name != nullptr; ++i) {
      const PropertyDef_Info& r = ChunkPropertyTable[i];
      // Rows without a set action are passed over, so a string cannot set the search flags such as
      // CaseSensitive; those go through SetPropertyNumber.
      if (r.SetAction == 0) continue;
      char key[kMaxPropertyKey + 2];
      std::snprintf(key, sizeof key, "%s=", r.Name);
      // The key includes the equals sign. Rows are tried in table order, not in the order of the
      // string, and one call sets one property: if both SectionTitle and Text are given,
      // SectionTitle is set. The value replaces whatever WorkText held.
      if (GetOptionValue(name, key, Session->WorkText, sizeof Session->WorkText) != 0) {
        row = &r;
        value = Session->WorkText;
        valueLength = static_cast<uint16_t>(strnlen(Session->WorkText, sizeof Session->WorkText - 1));
        break;
      }
    }
    if (row == nullptr) return 0;
  } else {
    // A length of 0 means "measure it". The limit of 0xFFFF keeps the result within 16 bits, so a
    // longer text is cut to 65535 bytes.
    if (valueLength == 0) valueLength = static_cast<uint16_t>(strnlen(text, 0xFFFF));
    for (size_t i = 0; i < kMaxPropertyScan && ChunkPropertyTable[i].Name != nullptr; ++i) {
      if (NameEquals(ChunkPropertyTable[i].Name, name)) {
        row = &ChunkPropertyTable[i];
        break;
      }
    }
    if (row == nullptr) return 0;
    // Tested before the missing set action, because a row may have both. FileSize is reported as
    // read-only, while PointSize, which is writable by its row but has no set action, gets the
    // other message.
    if (row->ReadOnly != 0) {
      ShowReadOnlyPropertyMessage(Session, row->Name);
      return 0;
    }
    if (row->Local == 0 && row->SetAction == 0) {
      ShowNoHandlerPropertyMessage(Session, row->Name);
      return 0;
    }
  }

  if (row->Local == 0 || IsLinkProperty(row->PropertyId)) {
    Status = kRTOk;
    AlterRichText(row->SetAction, row->PropertyId, valueLength, 0, 0, value, nullptr, nullptr, nullptr);
    return Status == kRTOk ? 1 : 0;
  }
  if (row->PropertyId == kPropActionFormula) return SetActionFormula(this, value, valueLength);
  // Other local rows, such as FontFace or CaseSensitive, cannot be set from text; the call returns
  // 0 without a message.
  return 0;
}

int TavloRTChunk::SetPropertyNumber(const char* name, double number) {
  const LibraryGuard guard;
  const PropertyDef_Info* row = FindChunkPropertyDef(name);
  if (row == nullptr) return 0;
  if (row->ReadOnly != 0) {
    ShowReadOnlyPropertyMessage(Session, row->Name);
    return 0;
  }
  if (row->Local == 0 && row->SetAction == 0) {
    ShowNoHandlerPropertyMessage(Session, row->Name);
    return 0;
  }
  const int32_t whole = TruncatePropertyNumber(number);
  // Only the low 16 bits go on, both to the engine and into the flags: -1 becomes 65535 and 70000
  // becomes 4464.
  const auto word = static_cast<uint16_t>(whole);
  if (row->Local == 0) {
    Status = kRTOk;
    // The number travels in the argument that carries the text length in SetPropertyText, and the
    // text pointer is null.
    AlterRichText(row->SetAction, row->PropertyId, word, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return Status == kRTOk ? 1 : 0;
  }
  switch (row->PropertyId) {
    // The search flags are only stored in the chunk; no engine call is made and Status is left
    // alone.
    case kPropTextWildcards: TextWildcards = word; return 1;
    case kPropCaseSensitive: CaseSensitive = word; return 1;
    case kPropSearchWordBoundaries: SearchWordBoundaries = word; return 1;
    case kPropSetImpliedProperties: SetImpliedProperties = word; return 1;
    case kPropAccentSensitive: AccentSensitive = word; return 1;
    case kPropRegularExpression: RegularExpression = word; return 1;
    case kPropPassthruHTML:
      Status = kRTOk;
      // Here the word takes the first argument, where other rows pass their property id.
      AlterRichText(row->SetAction, word, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      // The closing pass runs only on an opening that took.
      if (Status != kRTOk) return 0;
      AlterRichText(kActionPassthruHTMLEnd, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      return Status == kRTOk ? 1 : 0;
    // Reached by local text rows, the link properties among them, which take no number.
    default: return 0;
  }
}
