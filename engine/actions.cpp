/*
 * Applies one alter action to one record of a walk. ApplyAlterAction starts a step that would emit
 * the record unchanged, finds the handler through the action code's family, and appends what the
 * handler left in the step if the walk modifies. The property actions are implemented here:
 * readers leave their answers in the session's buffers and state, setters replace or drop the
 * step's record. The context's `answered` flag carries over from record to record, so that
 * first-match actions act once. Replacement records from the session pool belong to the step and
 * are released after the append.
 */
#include "engine/actions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "engine/actionfamilies.h"
#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "store/appender.h"
#include "store/elementkind.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

// Record kinds the property actions answer for.

// Fixed parts (header included) ahead of each kind's text.
constexpr uint32_t kSectionBarFixed = 14;
constexpr uint32_t kAnchorFixed = 10;
constexpr uint32_t kButtonFixed = 16;
// A target states its name length at the same offset as an anchor, but its name starts two bytes
// later.
constexpr uint32_t kTargetFixed = 12;
constexpr uint32_t kBlobFixed = 18;

// A word-form record's length field holds at most this.
constexpr uint32_t kMaxWordRecord = 0xFFFF;
// The text result slot holds at most this many bytes of text (with separators) before its NUL.
constexpr uint32_t kTextResultMax = 65340;


LSXLsiSession* SessionOf(const AlterContext_Info* context) { return context->session; }
TavloRTItem* ItemOf(const AlterContext_Info* context) { return context->writer.Item; }

// The caller's text for a setter: `length` bytes that must all be there (a text that ends early, or
// a missing text with a length, is refused rather than read past).
bool CallerTextHolds(const char* text, uint32_t length) {
  // A zero length needs no text, so null is accepted there. "abc" with a length of 5 is refused,
  // since strnlen stops at 3.
  if (length == 0) return true;
  return text != nullptr && strnlen(text, length) == length;
}

// The bytes of a record's text behind its fixed part, bounded by the record: `declared` is the
// length the record states (or the rest of the record when it states none).
uint32_t TextBehind(uint32_t recordLength, uint32_t fixed, uint32_t declared) {
  // A record of 20 bytes with a fixed part of 10 yields at most 10, whatever it declares. Callers
  // whose records state no length pass the whole record length, which always exceeds the rest and
  // so selects it.
  if (recordLength <= fixed) return 0;
  const uint32_t available = recordLength - fixed;
  return declared < available ? declared : available;
}

// The name length an anchor or target record states; 0 when the record is too short to say.
uint32_t DeclaredNameLength(const AlterActionStep* step) {
  return step->Length >= kAnchorNameLengthAt + 2 ? plat::GetU16(step->Record + kAnchorNameLengthAt) : 0;
}

// Replaces the whole text result. The extra byte of capacity is for the closing zero, and the
// limit keeps the copied length within the 16-bit TextLength.
void SetTextResult(LSXLsiSession* session, const uint8_t* text, uint32_t length) {
  const size_t copied = CopyBoundedText(session->TextBuffer, kTextResultMax + 1, text, length);
  session->TextLength = static_cast<uint16_t>(copied);
}

// ---------------------------------------------------------------------------------------------
// Record numbers and presence

RTStatus RecordNumbers(AlterContext_Info* context) {
  // Marking mode only flags the node as part of the target and records no number.
  if (context->number1 == kPresenceMarkTargets) {
    if (context->currentNode != nullptr) context->currentNode->Flags |= kNodeInTarget;
    return kRTOk;
  }
  RTSessionState* state = SessionOf(context)->State;
  // The first hit sets QueryResult and each later one moves QueryResult2 along, so a target over
  // records 4 to 6 ends with 4 and 6; 0 means no hit yet.
  if (state->QueryResult == 0) state->QueryResult = context->recordCounter;
  // One record is enough for these two queries, so the status that is not kRTOk ends the walk
  // before QueryResult2 is set.
  if (context->number1 == kPresenceFirstRecord || context->number1 == kPresenceExists) return kRTNotFound;
  state->QueryResult2 = context->recordCounter;
  return kRTOk;
}

// Decides which records leave a target empty: paragraph marks, paragraph definitions and
// references, brackets, and text runs that hold no more than their fixed part.
bool CountsAsNothing(uint16_t signature, uint32_t length) {
  switch (signature) {
    case kSigTextRun:
      return length <= kTextRunFixedSize;
    case kSigParagraph:
    case kSigPABReference:
    case kSigPABFormRef:
    case kSigBegin:
    case kSigEnd:
    case kSigPABDefinition:
    case kSigPABHide:
      return true;
    default:
      return false;
  }
}

// The first record with content raises QueryValue and ends the walk through kRTNotFound. That
// status therefore means the question is settled, and the answer lies in QueryValue.
RTStatus ContainsSomething(const AlterActionStep* step, AlterContext_Info* context) {
  if (CountsAsNothing(step->Signature, step->Length)) return kRTOk;
  ++SessionOf(context)->State->QueryValue;
  return kRTNotFound;
}

// Works like ContainsSomething, but only a text run with at least one byte of text counts.
RTStatus ContainsText(const AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigTextRun || step->Length <= kTextRunFixedSize) return kRTOk;
  ++SessionOf(context)->State->QueryValue;
  return kRTNotFound;
}

// ---------------------------------------------------------------------------------------------
// Texts

// A line break inside a paragraph is stored as a zero byte in the run's text; a caller reads it as the
// line feed it is (a zero would end the caller's text there).
void LineBreaksAsLineFeeds(char* text, size_t length) {
  // Works on the copy in the session buffer, never on the record; the length must leave out the
  // closing zero, which would otherwise become a line feed too.
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\0') text[i] = '\n';
  }
}

// The characters a reader reads in a record: a text run's, or a button's label (up to the zero that
// pads it). Empty for every other record.
struct ReadBytes {
  // Points into the step's record, so it is valid only as long as that record is.
  const uint8_t* Data = nullptr;
  uint32_t Length = 0;
};
ReadBytes ReadText(const AlterActionStep* step) {
  if (step->Signature == kSigTextRun && step->Length > kTextRunFixedSize)
    return {step->Record + kTextRunFixedSize, static_cast<uint32_t>(step->Length - kTextRunFixedSize)};
  if (step->Signature == kSigButton && step->Length > kButtonFixed) {
    const uint8_t* label = step->Record + kButtonFixed;
    const uint8_t* end = label + (step->Length - kButtonFixed);
    // The search is bounded by the record, so a label without a zero byte runs to the record's
    // end.
    return {label, static_cast<uint32_t>(std::find(label, end, 0) - label)};
  }
  return {};
}

// The text runs and button labels of the target, joined by text1. A text longer than the result holds
// is answered as far as it fits, in whole characters, and the walk stops with kRTNoMemory: the caller
// is told it was cut.
RTStatus GetText(const AlterActionStep* step, AlterContext_Info* context) {
  const ReadBytes text = ReadText(step);
  // Records without readable text add no separator either, because they leave before the joining
  // starts.
  if (text.Length == 0 || context->answered) return kRTOk;
  LSXLsiSession* session = SessionOf(context);
  const uint8_t* run = text.Data;
  const uint32_t runLength = text.Length;
  // With number2 at 0 only the first text is wanted; any other value collects all of them.
  if (context->number2 == 0) {
    SetTextResult(session, run, runLength);
    LineBreaksAsLineFeeds(session->TextBuffer, session->TextLength);
    context->answered = 1;
    return session->TextLength < runLength ? kRTNoMemory : kRTOk;
  }
  // TextLength carries the collected length from one record to the next, so it has to be 0 when
  // the walk starts.
  uint32_t used = session->TextLength;
  if (used > kTextResultMax) used = kTextResultMax;
  if (used > 0 && context->text1 != nullptr) {
    // The search runs one byte past the limit, so an overlong separator is still seen as too long
    // by the test below.
    const size_t separator = strnlen(context->text1, kTextResultMax + 1);
    if (used + separator > kTextResultMax) {
      context->answered = 1;
      return kRTNoMemory;
    }
    std::memcpy(session->TextBuffer + used, context->text1, separator);
    used += static_cast<uint32_t>(separator);
  }
  // The capacity counts the closing zero. With 65332 bytes used, 9 are passed and at most 8 bytes
  // of text go in; a run of 20 is cut and reported.
  const size_t copied = CopyBoundedText(session->TextBuffer + used, kTextResultMax - used + 1, run, runLength);
  LineBreaksAsLineFeeds(session->TextBuffer + used, copied);
  used += static_cast<uint32_t>(copied);
  session->TextBuffer[used] = '\0';
  session->TextLength = static_cast<uint16_t>(used);
  if (copied < runLength) {
    // Marked as answered so that no later record is added behind a text that was cut.
    context->answered = 1;
    return kRTNoMemory;
  }
  return kRTOk;
}

// The first text run of the target gives way to the caller's text and the later ones are dropped,
// so the new text appears once however many runs there were.
RTStatus SetText(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigTextRun) return kRTOk;
  // A run without text is kept even after the answer; only runs that carry text are removed.
  if (context->answered) return step->Length > kTextRunFixedSize ? DropRecord(step) : kRTOk;
  const uint32_t textLength = context->number2;
  if (!CallerTextHolds(context->text1, textLength) || textLength > kMaxAppendRecord - kTextRunFixedSize)
    return kRTBadArgument;

  TavloRTItem* item = ItemOf(context);
  RTSessionState* state = SessionOf(context)->State;
  OutputStream_Info* writer = &context->writer;
  uint8_t head[kTextRunFixedSize];
  // The font is applied to a local copy, so the item's own text template stays as it is.
  std::memcpy(head, item->State->TextTemplate, sizeof head);
  if (context->text2 != nullptr || item->PermanentPen != 0)
    ApplyFontSpec(head + 4, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0], &context->fontMask[0]);

  RTStatus status = kRTOk;
  // Text straight after a table end needs a paragraph and a reference of its own first. The flag
  // is cleared only once both are written.
  if (writer->LastWasTableEnd != 0) {
    status = AppendCDRecord(context->paragraphRecord, kSigParagraph, sizeof context->paragraphRecord, writer);
    if (status == kRTOk)
      status = AppendCDRecord(context->currentPABRef, kSigPABReference, sizeof context->currentPABRef, writer);
    if (status != kRTOk) return status;
    writer->LastWasTableEnd = 0;
  }
  // If the run being replaced was empty, an empty run is written ahead of the new text.
  if (step->Length <= kTextRunFixedSize) {
    status = AppendTextRecord("", 0, head, writer);
    if (status != kRTOk) return status;
  }
  const bool colored = state->TextColor != 0 || state->TextColorFlags != 0;
  // The steps below share one status: after a failure none of the later appends runs, and the
  // failure is what the caller gets.
  if (colored) status = AppendBeginRecord(kSigTextRun, 0, writer);
  if (status == kRTOk) status = AppendTextRecord(context->text1, static_cast<int>(textLength), head, writer);
  if (status == kRTOk && colored)
    status =
        AppendColorRecord(static_cast<uint8_t>(kSigColor), state->TextColor, state->TextColorFlags, writer);
  if (status == kRTOk && colored) status = AppendEndRecord(kSigTextRun, 0, writer);
  if (status != kRTOk) return status;
  context->answered = 1;
  MarkModified(context);
  // The new text has already gone to the writer, so the old run must not be emitted after it.
  return DropRecord(step);
}

// ---------------------------------------------------------------------------------------------
// Section titles, anchors, buttons

RTStatus GetSectionTitle(const AlterActionStep* step, AlterContext_Info* context) {
  // The title goes to WorkText, not to the text result. There is no `answered` test, so with
  // several section bars the last one read remains.
  if (step->Signature != kSigSectionBar) return kRTOk;
  LSXLsiSession* session = SessionOf(context);
  const uint32_t n = TextBehind(step->Length, kSectionBarFixed, step->Length);
  CopyBoundedText(session->WorkText, sizeof session->WorkText, step->Record + kSectionBarFixed, n);
  return kRTOk;
}

// Rebuilds a record around a new text: its fixed part copied (a record too short for it keeps what
// it has, the rest zero), the text behind it, the length field set. `stored` is the length written
// into the record, `emitted` the length handed on; both come from the caller's layout.
RTStatus RebuildWithText(AlterActionStep* step, AlterContext_Info* context, uint32_t fixed, uint32_t stored,
                         uint32_t emitted, uint32_t room) {
  // The caller must have checked text1 against number2, and `room` must hold the fixed part plus
  // the text; it may be larger than what is emitted.
  uint8_t* record = TakeReplacement(step, context, room);
  if (record == nullptr) return kRTNoMemory;
  std::memcpy(record, step->Record, step->Length < fixed ? step->Length : fixed);
  plat::PutU16(record, step->Signature);
  plat::PutU16(record + 2, static_cast<uint16_t>(stored));
  // The test matters because text1 may be null when the length is 0.
  if (context->number2 > 0) std::memcpy(record + fixed, context->text1, context->number2);
  step->EmitRecord = record;
  step->EmitLength = emitted;
  MarkModified(context);
  return kRTOk;
}

RTStatus SetSectionTitle(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigSectionBar) return kRTOk;
  const uint32_t textLength = context->number2;
  if (!CallerTextHolds(context->text1, textLength)) return kRTBadArgument;
  // The length is rounded up to an even number and then checked. A title of 4 bytes gives 19 and
  // becomes 20; one of 5 bytes gives 20 and stays.
  uint32_t length = textLength + kSectionBarFixed + 1;  // the title and its zero byte
  if (length & 1u) ++length;
  if (length > kMaxWordRecord) return kRTBadArgument;
  return RebuildWithText(step, context, kSectionBarFixed, length, length, length);
}

RTStatus GetAnchorText(const AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigAnchor || context->answered) return kRTOk;
  const uint32_t declared = DeclaredNameLength(step);
  // Bounded by both the stated name length and the record, so a wrong name length cannot lead past
  // the record's end.
  SetTextResult(SessionOf(context), step->Record + kAnchorFixed, TextBehind(step->Length, kAnchorFixed, declared));
  context->answered = 1;
  return kRTOk;
}

RTStatus SetAnchorText(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigAnchor || context->answered) return kRTOk;
  // The name is read up to its zero byte and number2 is not used; null stands for an empty name.
  const char* text = context->text1 != nullptr ? context->text1 : "";
  // The name, its zero byte and the fixed part must fit the record work area.
  const size_t textLength = strnlen(text, sizeof context->RecordWorkArea);
  if (textLength + kAnchorFixed + 1 > sizeof context->RecordWorkArea) return kRTBadArgument;
  uint8_t* record = context->RecordWorkArea;
  std::memset(record, 0, kAnchorFixed + textLength + 2);
  std::memcpy(record, step->Record, step->Length < kAnchorFixed ? step->Length : kAnchorFixed);
  // The record's length is padded but the name length is not: a name of 5 bytes gives 15, stored
  // as 16, with 5 in the name length field.
  auto length = static_cast<uint32_t>(kAnchorFixed + textLength);
  if (length & 1u) ++length;
  plat::PutU16(record, step->Signature);
  plat::PutU16(record + 2, static_cast<uint16_t>(length));
  plat::PutU16(record + kAnchorNameLengthAt, static_cast<uint16_t>(textLength));
  std::memcpy(record + kAnchorFixed, text, textLength);
  step->EmitRecord = record;
  step->EmitLength = length;
  context->answered = 1;
  MarkModified(context);
  return kRTOk;
}

RTStatus GetButtonText(const AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigButton) return kRTOk;
  // A later button in the target overwrites the answer of an earlier one, since nothing marks the
  // action as answered.
  SetTextResult(SessionOf(context), step->Record + kButtonFixed, TextBehind(step->Length, kButtonFixed, step->Length));
  return kRTOk;
}

RTStatus SetButtonText(AlterActionStep* step, AlterContext_Info* context) {
  if (step->Signature != kSigButton) return kRTOk;
  const uint32_t textLength = context->number2;
  if (!CallerTextHolds(context->text1, textLength)) return kRTBadArgument;
  // Unlike a section title, the label gets no zero byte and no padding in the stored length: 5
  // bytes give 21. The block is one zero byte larger than what is emitted.
  const uint32_t length = textLength + kButtonFixed;
  if (length > kMaxWordRecord) return kRTBadArgument;
  return RebuildWithText(step, context, kButtonFixed, length, length, length + 1);
}

// ---------------------------------------------------------------------------------------------
// Target frames

RTStatus GetTargetFrame(const AlterActionStep* step, AlterContext_Info* context) {
  // Only the first target record answers, and its name goes to WorkText.
  if (step->Signature != kSigTarget || context->answered) return kRTOk;
  LSXLsiSession* session = SessionOf(context);
  const uint32_t declared = DeclaredNameLength(step);
  CopyBoundedText(session->WorkText, sizeof session->WorkText, step->Record + kTargetFixed,
                  TextBehind(step->Length, kTargetFixed, declared));
  context->answered = 1;
  return kRTOk;
}

// A target record naming the caller's frame, built whole in `record` (room for its padded length).
uint32_t BuildTargetRecord(uint8_t* record, const AlterContext_Info* context) {
  // A name of 5 bytes gives 17, padded to 18. Both callers reserve one byte beyond the name for
  // this padding.
  uint32_t length = kTargetFixed + context->number2;
  if (length & 1u) ++length;
  std::memset(record, 0, length);
  plat::PutU16(record, kSigTarget);
  plat::PutU16(record + 2, static_cast<uint16_t>(length));
  plat::PutU16(record + kAnchorNameLengthAt, context->number2);
  if (context->number2 > 0) std::memcpy(record + kTargetFixed, context->text1, context->number2);
  return length;
}

bool EndsChunkElement(const AlterActionStep* step, const AlterContext_Info* context) {
  // Tells whether this record closes the element the first clause selects. It matches either
  // directly or as an end record whose word at offset 4 names one of the listed signatures; the
  // length test makes sure that word is there.
  if (context->firstClause == nullptr) return false;
  const ElementKind_Info* kind = ElementKindRow(context->firstClause->TargetType);
  if (kind == nullptr) return false;
  constexpr size_t kSlots = sizeof kind->EndSignatures / sizeof kind->EndSignatures[0];
  if (SignatureListHas(kind->EndSignatures, kSlots, step->Signature)) return true;
  return step->Signature == kSigEnd && step->Length >= 6 &&
         SignatureListHas(kind->EndSignatures, kSlots, plat::GetU16(step->Record + 4));
}

RTStatus SetTargetFrame(AlterActionStep* step, AlterContext_Info* context) {
  // Works in two ways: each target record met is renamed, and if none has come by the time the
  // element closes, a new one is inserted before the closing record.
  const uint32_t textLength = context->number2;
  // The extra byte is the possible padding, so the padded length still fits the record's length
  // word.
  if (!CallerTextHolds(context->text1, textLength) || kTargetFixed + textLength + 1 > kMaxWordRecord)
    return kRTBadArgument;
  if (step->Signature == kSigTarget) {
    const uint32_t held = DeclaredNameLength(step);
    uint8_t* record = nullptr;
    uint32_t length = 0;
    // The length test guards against a record that states a name longer than it holds.
    if (held == textLength && step->Length >= kTargetFixed + textLength) {
      // A name of the same length is overwritten in a copy of the record as it is.
      length = step->Length;
      record = TakeReplacement(step, context, length);
      if (record == nullptr) return kRTNoMemory;
      std::memcpy(record, step->Record, length);
      if (textLength > 0) std::memcpy(record + kTargetFixed, context->text1, textLength);
    } else {
      record = TakeReplacement(step, context, kTargetFixed + textLength + 1);
      if (record == nullptr) return kRTNoMemory;
      length = BuildTargetRecord(record, context);
      // The fixed part is the record's own; only the name and the lengths change.
      std::memcpy(record + 4, step->Record + 4,
                  step->Length < kTargetFixed ? (step->Length > 4 ? step->Length - 4 : 0) : kTargetFixed - 4);
      // The copy above can bring back the old name length, so the new one is written again.
      plat::PutU16(record + kAnchorNameLengthAt, static_cast<uint16_t>(textLength));
    }
    step->EmitRecord = record;
    step->EmitLength = length;
    context->answered = 1;
    MarkModified(context);
    return kRTOk;
  }
  // `answered` is set by a rename as well as by an insertion, so an element that already has a
  // target gets no second one.
  if (context->answered || !EndsChunkElement(step, context)) return kRTOk;
  uint8_t* record = TakeReplacement(step, context, kTargetFixed + textLength + 1);
  if (record == nullptr) return kRTNoMemory;
  const uint32_t length = BuildTargetRecord(record, context);
  // The target is appended directly, ahead of the step's own record, which ApplyAlterAction still
  // emits unchanged afterwards.
  const RTStatus status = context->modifies ? AppendCDRecord(record, kSigTarget, length, &context->writer) : kRTOk;
  if (status != kRTOk) return status;
  context->answered = 1;
  MarkModified(context);
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// Blob readers

RTStatus ReadBlob(const AlterActionStep* step, AlterContext_Info* context, uint16_t signature, uint16_t owner) {
  // Takes the first part with the wanted signature whose owner word matches. Parts that are too
  // short or belong to another owner are passed over without an error, and the search goes on.
  if (step->Signature != signature || context->answered || step->Length < kBlobFixed) return kRTOk;
  if (plat::GetU16(step->Record + kBlobOwnerAt) != owner) return kRTOk;
  const uint32_t declared = plat::GetU16(step->Record + kBlobLengthAt);
  SetTextResult(SessionOf(context), step->Record + kBlobFixed, TextBehind(step->Length, kBlobFixed, declared));
  context->answered = 1;
  return kRTOk;
}

// ---------------------------------------------------------------------------------------------
// The family table

struct FamilyRow {
  uint16_t Code;
  AlterActionFamily Family;
};

// A new code must be inserted in its place in the order; the compile-time check below refuses a
// row that is out of order or repeated.
constexpr FamilyRow kFamilyTable[] = {
    {1, AlterActionFamily::Property},      {2, AlterActionFamily::Table},
    {5, AlterActionFamily::Hotspot},       {6, AlterActionFamily::Hotspot},
    {7, AlterActionFamily::Property},      {8, AlterActionFamily::Property},
    {9, AlterActionFamily::Property},      {10, AlterActionFamily::Property},
    {11, AlterActionFamily::Table},        {12, AlterActionFamily::Hotspot},
    {13, AlterActionFamily::TextRun},      {14, AlterActionFamily::Paragraph},
    {15, AlterActionFamily::Hotspot},      {16, AlterActionFamily::Property},
    {17, AlterActionFamily::Property},     {18, AlterActionFamily::Hotspot},
    {19, AlterActionFamily::Hotspot},      {20, AlterActionFamily::Hotspot},
    {21, AlterActionFamily::Hotspot},      {22, AlterActionFamily::Property},
    {23, AlterActionFamily::Property},     {24, AlterActionFamily::Paragraph},
    {25, AlterActionFamily::Paragraph},    {26, AlterActionFamily::Paragraph},
    {27, AlterActionFamily::Paragraph},    {29, AlterActionFamily::Graphic},
    {30, AlterActionFamily::Graphic},      {31, AlterActionFamily::Graphic},
    {32, AlterActionFamily::Graphic},      {33, AlterActionFamily::Table},
    {34, AlterActionFamily::Table},        {35, AlterActionFamily::Table},
    {36, AlterActionFamily::Paragraph},    {38, AlterActionFamily::Table},
    {39, AlterActionFamily::Graphic},      {40, AlterActionFamily::Graphic},
    {41, AlterActionFamily::Table},        {42, AlterActionFamily::Table},
    {43, AlterActionFamily::Property},     {44, AlterActionFamily::Property},
    {48, AlterActionFamily::Removal},      {50, AlterActionFamily::Graphic},
    {51, AlterActionFamily::Graphic},      {52, AlterActionFamily::Graphic},
    {53, AlterActionFamily::Graphic},      {55, AlterActionFamily::Hotspot},
    {56, AlterActionFamily::Graphic},      {61, AlterActionFamily::Property},
    {62, AlterActionFamily::Property},     {63, AlterActionFamily::Property},
    {64, AlterActionFamily::Property},     {65, AlterActionFamily::Hotspot},
    {66, AlterActionFamily::Hotspot},      {67, AlterActionFamily::Graphic},
    {68, AlterActionFamily::Graphic},      {69, AlterActionFamily::Paragraph},
    {70, AlterActionFamily::Hotspot},      {2304, AlterActionFamily::Property},
    {2305, AlterActionFamily::Property},   {2355, AlterActionFamily::Table},
    {2362, AlterActionFamily::Hotspot},    {2363, AlterActionFamily::FontAndText},
    {2364, AlterActionFamily::Paragraph},  {2366, AlterActionFamily::Removal},
    {2367, AlterActionFamily::Graphic},    {2368, AlterActionFamily::TextRun},
    {2372, AlterActionFamily::FontAndText}, {2373, AlterActionFamily::TextRun},
    {2385, AlterActionFamily::Matching},   {2386, AlterActionFamily::Matching},
    {2387, AlterActionFamily::Hotspot},    {2388, AlterActionFamily::Hotspot},
    {2389, AlterActionFamily::Removal},    {2390, AlterActionFamily::Removal},
    {2391, AlterActionFamily::Removal},    {2392, AlterActionFamily::FontAndText},
    {2393, AlterActionFamily::Table},      {2394, AlterActionFamily::Table},
    {2396, AlterActionFamily::Table},      {2397, AlterActionFamily::Table},
    {2398, AlterActionFamily::Matching},   {2399, AlterActionFamily::FontAndText},
    {2405, AlterActionFamily::Table},      {2406, AlterActionFamily::Table},
    {2407, AlterActionFamily::Table},      {2413, AlterActionFamily::Table},
    {2414, AlterActionFamily::Table},      {2416, AlterActionFamily::TargetProperty},
    {2419, AlterActionFamily::TargetProperty}, {2421, AlterActionFamily::TargetProperty},
    {2422, AlterActionFamily::TargetProperty}, {2430, AlterActionFamily::Removal},
    {2436, AlterActionFamily::TargetProperty}, {2437, AlterActionFamily::TargetProperty},
    {2447, AlterActionFamily::Graphic},    {2807, AlterActionFamily::Graphic},
    {2814, AlterActionFamily::Graphic},    {2815, AlterActionFamily::Graphic},
    {2816, AlterActionFamily::Matching},
};

// The comparison is strict, so equal neighbours fail too and each code has exactly one family.
constexpr bool CodesAscend() {
  for (size_t i = 1; i < std::size(kFamilyTable); ++i)
    if (kFamilyTable[i - 1].Code >= kFamilyTable[i].Code) return false;
  return true;
}
static_assert(CodesAscend(), "the family table's codes ascend: the last is the highest");

// The family of every code up to the highest, by code: asked once per record of every walk.
constexpr uint16_t kHighestFamilyCode = kFamilyTable[std::size(kFamilyTable) - 1].Code;
// Built at compile time and indexed directly by code. Codes without a row, such as 3, keep the
// value-initialised entry, which the assertion below ties to None.
constexpr auto kFamilyByCode = [] {
  std::array<AlterActionFamily, kHighestFamilyCode + 1> byCode{};
  for (const FamilyRow& row : kFamilyTable) byCode[row.Code] = row.Family;
  return byCode;
}();
static_assert(AlterActionFamily{} == AlterActionFamily::None, "a code the table lacks has no family");

// Null for a code without a family; ApplyAlterAction then lets the record pass unchanged.
AlterActionHandler HandlerOf(AlterActionFamily family) {
  switch (family) {
    case AlterActionFamily::Property:
      return ApplyPropertyAction;
    case AlterActionFamily::TextRun:
      return ApplyTextRunAction;
    case AlterActionFamily::FontAndText:
      return ApplyFontAndTextAction;
    case AlterActionFamily::Removal:
      return ApplyRemovalAction;
    case AlterActionFamily::Table:
      return ApplyTableAction;
    case AlterActionFamily::Hotspot:
      return ApplyHotspotAction;
    case AlterActionFamily::Graphic:
      return ApplyGraphicAction;
    case AlterActionFamily::Paragraph:
      return ApplyParagraphAction;
    case AlterActionFamily::TargetProperty:
      return ApplyTargetPropertyAction;
    case AlterActionFamily::Matching:
      return ApplyMatchingAction;
    case AlterActionFamily::None:
      break;
  }
  return nullptr;
}

}  // namespace

void MarkModified(AlterContext_Info* context) {
  if (TavloRTItem* item = ItemOf(context)) item->Modified = 1;
}

// A zero-filled replacement record of `size` bytes from the session pool, taken by the step.
uint8_t* TakeReplacement(AlterActionStep* step, AlterContext_Info* context, uint32_t size) {
  // The new block is obtained before the old one is released, so a failed allocation leaves the
  // step as it was. After a second call for the same step, the pointer from the first is no longer
  // valid.
  PoolBlock* block = AllocatePoolBlock(SessionOf(context), POOL_HERE, size, 1);
  if (block == nullptr) return nullptr;
  if (block->Data == nullptr) {
    // A block without data still has to be returned to the pool.
    ReleasePoolBlock(SessionOf(context), block);
    return nullptr;
  }
  if (step->OwnedBlock != nullptr) ReleasePoolBlock(SessionOf(context), step->OwnedBlock);
  step->OwnedBlock = block;
  return static_cast<uint8_t*>(block->Data);
}

// Copies whole characters only and always closes the text with a zero, which the capacity
// includes. With a capacity of 5 and three two-byte characters, two are copied and 4 is returned.
size_t CopyBoundedText(char* destination, size_t capacity, const uint8_t* text, size_t length) {
  if (destination == nullptr || capacity == 0) return 0;
  size_t used = 0;
  if (text != nullptr) {
    while (used < length) {
      size_t n = plat::LmbcsCharLength(text + used, length - used);
      // A character length of 0 is taken as one byte, otherwise the loop would never advance.
      if (n == 0) n = 1;
      if (used + n > capacity - 1) break;
      used += n;
    }
    std::memcpy(destination, text, used);
  }
  destination[used] = '\0';
  return used;
}

// The bound comes first because a code may lie beyond the table's last entry.
AlterActionFamily FindAlterActionFamily(uint16_t actionCode) {
  return actionCode <= kHighestFamilyCode ? kFamilyByCode[actionCode] : AlterActionFamily::None;
}

// The getters among these actions leave the step alone, so the record passes on as it came; a
// status other than kRTOk ends the walk.
RTStatus ApplyPropertyAction(AlterActionStep* step, AlterContext_Info* context) {
  switch (context->actionCode) {
    case 1:
      return RecordNumbers(context);
    case 2304:
      return ContainsSomething(step, context);
    case 2305:
      return ContainsText(step, context);
    case 7:
      return GetSectionTitle(step, context);
    case 8:
      return SetSectionTitle(step, context);
    case 9:
      return GetText(step, context);
    case 10:
      return SetText(step, context);
    case 16:
      return GetAnchorText(step, context);
    case 17:
      return SetAnchorText(step, context);
    case 22:
      return GetButtonText(step, context);
    case 23:
      return SetButtonText(step, context);
    case 43:
      return GetTargetFrame(step, context);
    case 44:
      return SetTargetFrame(step, context);
    case 61:
      // Codes 61 and 63 share one reader and differ only in the part's signature and in the owner
      // it must name.
      return ReadBlob(step, context, kSigScriptBlobPart, kSigScriptEvent);
    case 63:
      return ReadBlob(step, context, kSigBlobPart, kSigEvent);
    default:  // 62 and 64: every record passes unchanged
      return kRTOk;
  }
}

RTStatus ApplyAlterAction(const uint8_t* record, uint16_t signature, uint32_t length, AlterContext_Info* context) {
  if (context == nullptr || record == nullptr || context->session == nullptr || context->writer.Item == nullptr)
    return kRTBadArgument;
  // The step starts with the record itself as its output, so a handler that changes nothing passes
  // it on.
  AlterActionStep step{record, signature, length, record, length, nullptr};
  CDRecordNode* node = context->currentNode;
  RTStatus status = kRTOk;

  // Records an action consumed ahead of the walk, and records marked for removal, are dropped.
  const bool consumed = node != nullptr && static_cast<int32_t>(node->Sequence) <= context->skipThroughSequence;
  // With skipThroughSequence at 12, the nodes up to sequence 12 are dropped without reaching a
  // handler; the next one clears the mark. A record without a node is never dropped here.
  if (consumed || (node != nullptr && (node->Flags & kNodeTouched) != 0)) {
    step.EmitLength = 0;
  } else {
    context->skipThroughSequence = 0;
    if (AlterActionHandler handler = HandlerOf(FindAlterActionFamily(context->actionCode))) {
      status = handler(&step, context);
      if (status != kRTOk) {
        // On failure nothing is appended for this record, and the step's block is released here
        // because the release at the end is not reached.
        if (step.OwnedBlock != nullptr) ReleasePoolBlock(context->session, step.OwnedBlock);
        return status;
      }
    }
  }

  context->atTargetStart = 0;
  if (context->modifies && step.EmitLength > 0) {
    RTSessionState* state = context->session->State;
    // Applies only if the matching action left the node's own data untouched. The mark is passed
    // to the append through the session state and cleared right after, whatever the append
    // returned, so that later records do not inherit it.
    const bool keepMark = (context->actionCode == kActionLinkMatching || context->actionCode == kActionWikiMatching) &&
                          node != nullptr && step.EmitRecord == node->Data && (node->Flags & kNodeMarkedAppended) != 0;
    if (keepMark) state->MarkAppendedRecords = 1;
    // Appended under the signature of the incoming record, so a replacement has to stay the same
    // kind of record.
    status = AppendCDRecord(step.EmitRecord, signature, step.EmitLength, &context->writer);
    if (keepMark) state->MarkAppendedRecords = 0;
  }
  // A dropped record is a change too, though no handler needs to have reported it; the two
  // highlight actions are left out.
  if (context->modifies && step.EmitLength == 0 && context->actionCode != kActionHighlight &&
      context->actionCode != kActionHighlightText)
    context->writer.Item->Modified = 1;
  // Must come after the append, since the emitted record may lie in this block.
  if (step.OwnedBlock != nullptr) ReleasePoolBlock(context->session, step.OwnedBlock);
  return status;
}

// An emit length of 0 is the sign for removal: ApplyAlterAction appends nothing for such a step.
RTStatus DropRecord(AlterActionStep* step) {
  step->EmitLength = 0;
  return kRTOk;
}

// Caps the writer's table depth at kMaxOutputTableDepth, so that deeper nesting shares the last
// level.
size_t OutputDepth(const AlterContext_Info* context) {
  const uint32_t d = context->writer.OutputTableDepth;
  return d < kMaxOutputTableDepth ? d : kMaxOutputTableDepth;
}

// Gives a handler a copy of the same length to change in place, already set as the step's output.
// The item counts as modified from this call on, even if the handler then changes nothing.
uint8_t* EditableCopy(AlterActionStep* step, AlterContext_Info* context) {
  uint8_t* copy = TakeReplacement(step, context, step->Length);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, step->Record, step->Length);
  step->EmitRecord = copy;
  MarkModified(context);
  return copy;
}
