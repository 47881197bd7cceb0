// The text-run actions: the font answer (13), FontInUse (2368), ChangeFont (2363), Highlight (2372),
// HighlightText (2373) and the text part of ReplaceTextQuick (2392, 2399). A text run is read whole
// ahead of the walk (its effect, bracket and colour records with it), written back as the action
// makes it, and the walk then drops the records the run consumed.
#include "engine/textruns.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/actionfamilies.h"
#include "engine/actions.h"
#include "engine/alterwalk.h"
#include "engine/hotspots.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/chunkdef.h"
#include "store/fontspec.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "store/textsearch.h"

namespace {

constexpr uint32_t kTextEffectSize = 8;
constexpr uint32_t kColorRecordShort = 8;
constexpr uint32_t kColorRecordLong = 14;
// A colour value whose flags carry this bit has a second value behind it.
constexpr uint16_t kColorSecondValue = 0x10;
// The slot of the chunk's string slots that holds the replacement font of code 2399.
constexpr int kReplacementFontSlot = 2;
constexpr uint16_t kPartText = 1;
constexpr uint16_t kActionFontGet = 13;
constexpr uint16_t kActionReplacementFontCode = 2399;

bool WrapsTextRun(const CDRecordNode* node) {
  return node->Signature == kSigBegin && node->Length >= kBeginEndWrappedAt + 2 &&
         plat::GetU16(node->Data + kBeginEndWrappedAt) == kSigTextRun;
}

// The records of one text run as the scan found them, in record order.
struct ScannedRun {
  std::vector<CDRecordNode*> Nodes;  // every node scanned, first to last
  CDRecordNode* Effect = nullptr;    // the text-effect record, when there is one
  CDRecordNode* Begin = nullptr;     // the BEGIN bracket
  CDRecordNode* Color = nullptr;     // the colour record
  CDRecordNode* End = nullptr;       // the END bracket
  bool HasText = false;
};

// From the current node forward: the run's records up to the first END, a text run outside a
// bracket, or the list's last node.
void ScanRun(CDRecordNode* first, ScannedRun* run) {
  for (CDRecordNode* node = first; node != nullptr; node = node->Next) {
    run->Nodes.push_back(node);
    switch (node->Signature) {
      case kSigTextEffect:
        if (node->Length >= kTextEffectSize) run->Effect = node;
        break;
      case kSigBegin:
        run->Begin = node;
        break;
      case kSigColor:
        run->Color = node;
        break;
      case kSigEnd:
        run->End = node;
        return;
      case kSigTextRun:
        run->HasText = true;
        if (run->Begin == nullptr) return;
        break;
      default:
        break;
    }
  }
}

bool IsBracketPart(const ScannedRun& run, const CDRecordNode* node) {
  return node == run.Effect || node == run.Begin || node == run.Color || node == run.End;
}

// The font and colour of one text run of the scan, old and new.
struct RunForm {
  uint8_t OldHead[kTextRunFixedSize];  // the text run's own head
  uint8_t NewHead[kTextRunFixedSize];  // the head in the applied font
  uint8_t OldEffect[kTextEffectSize];
  uint8_t NewEffect[kTextEffectSize];
  uint8_t OldColor[kColorRecordLong];
  uint8_t NewColor[kColorRecordLong];
  uint32_t ColorLength = 0;  // 0: the run has no colour record
  bool HasEffect = false;
  int NeedColor = 0;
  int NeedEffect = 0;
};

void ReadForm(const ScannedRun& run, const CDRecordNode* text, RunForm* form) {
  std::memcpy(form->OldHead, text->Data, kTextRunFixedSize);
  form->HasEffect = run.Effect != nullptr;
  if (form->HasEffect) std::memcpy(form->OldEffect, run.Effect->Data, kTextEffectSize);
  form->ColorLength = 0;
  if (run.Color != nullptr && run.Color->Length >= kColorRecordShort) {
    form->ColorLength = run.Color->Length < kColorRecordLong ? kColorRecordShort : kColorRecordLong;
    std::memcpy(form->OldColor, run.Color->Data, form->ColorLength);
  }
  std::memcpy(form->NewHead, form->OldHead, sizeof form->NewHead);
  std::memcpy(form->NewEffect, form->OldEffect, sizeof form->NewEffect);
  std::memcpy(form->NewColor, form->OldColor, sizeof form->NewColor);
}

// The run's font: the effect record's when there is one.
const uint8_t* OldFont(const RunForm& form) {
  return form.HasEffect ? form.OldEffect + kTextRunFontIDAt : form.OldHead + kTextRunFontIDAt;
}
const uint8_t* OldColorValue(const RunForm& form) {
  return form.ColorLength > 0 ? form.OldColor + kColorValueAt : nullptr;
}

// Applies a font description to the new form; the effect record and the run's head then carry
// the same font.
void ApplyToNewForm(RunForm* form, FontSpec_Info* spec, const FontSpecMask_Info* mask) {
  uint8_t* font = form->HasEffect ? form->NewEffect + kTextRunFontIDAt : form->NewHead + kTextRunFontIDAt;
  ApplyFontSpecExtended(font, form->ColorLength > 0 ? form->NewColor + kColorValueAt : nullptr, &form->NeedColor,
                        &form->NeedEffect, spec, mask);
  if (form->HasEffect) std::memcpy(form->NewHead + kTextRunFontIDAt, font, kFontIDSize);
}

class RunWriter {
 public:
  RunWriter(AlterContext_Info* context, const ScannedRun& run) : context_(context), run_(run) {}

  RTStatus Status() const { return status_; }

  void Record(const void* data, uint16_t signature, uint32_t length) {
    if (status_ == kRTOk) status_ = AppendCDRecord(data, signature, length, &context_->writer);
  }
  void Node(const CDRecordNode* node) { Record(node->Data, node->Signature, node->Length); }
  void Text(const char* chars, uint32_t count, const uint8_t* head) {
    if (status_ == kRTOk) status_ = AppendTextRecord(chars, static_cast<int>(count), head, &context_->writer);
  }

  // Characters in the run's old form: effect, BEGIN, the text under the item's text template,
  // colour, END, each as the run had it.
  void OldForm(const RunForm& form, const char* chars, uint32_t count) {
    if (form.HasEffect) Record(form.OldEffect, kSigTextEffect, kTextEffectSize);
    if (run_.Begin != nullptr) Node(run_.Begin);
    Text(chars, count, context_->writer.Item->State->TextTemplate);
    if (form.ColorLength > 0) Record(form.OldColor, kSigColor, form.ColorLength);
    if (run_.End != nullptr) Node(run_.End);
  }

  // Characters in the new font: an effect record and a colour bracket when the font needs them.
  void NewForm(const RunForm& form, const char* chars, uint32_t count, FontSpec_Info* applied) {
    if (form.NeedEffect) {
      uint8_t effect[kTextEffectSize];
      if (form.HasEffect) {
        std::memcpy(effect, form.NewEffect, sizeof effect);
      } else {
        plat::PutU16(effect, kSigTextEffect);
        plat::PutU16(effect + 2, kTextEffectSize);
        std::memcpy(effect + kTextRunFontIDAt, form.NewHead + kTextRunFontIDAt, kFontIDSize);
      }
      Record(effect, kSigTextEffect, kTextEffectSize);
    }
    if (form.NeedColor && status_ == kRTOk) status_ = AppendBeginRecord(kSigTextRun, 0, &context_->writer);
    Text(chars, count, form.NewHead);
    MarkModified(context_);
    if (form.NeedColor) {
      if (form.ColorLength > 0) {
        Record(form.NewColor, kSigColor, form.ColorLength);
      } else {
        uint8_t color[kColorRecordLong] = {};
        const bool second = (plat::GetU16(applied->ExtendedColor) & kColorSecondValue) != 0;
        const uint32_t length = second ? kColorRecordLong : kColorRecordShort;
        color[0] = static_cast<uint8_t>(kSigColor);
        color[1] = static_cast<uint8_t>(length);
        std::memcpy(color + kColorValueAt, applied->ExtendedColor, kTextColorValueSize);
        Record(color, kSigColor, length);
      }
      if (status_ == kRTOk) status_ = AppendEndRecord(kSigTextRun, 0, &context_->writer);
    }
  }

 private:
  AlterContext_Info* context_;
  const ScannedRun& run_;
  RTStatus status_ = kRTOk;
};

// Whole-run change (2363, 2372) of one text run: 1 when the font matched and the run was written.
bool ChangeWholeRun(AlterContext_Info* context, const ScannedRun& run, const CDRecordNode* text,
                    RunWriter* writer) {
  RunForm form;
  ReadForm(run, text, &form);
  if (!FontMatchesSpecExtended(OldFont(form), OldColorValue(form), &context->fontSpec[1], &context->fontMask[1]))
    return false;
  ApplyToNewForm(&form, &context->fontSpec[0], &context->fontMask[0]);
  writer->NewForm(form, reinterpret_cast<const char*>(text->Data) + kTextRunFixedSize,
                  text->Length - kTextRunFixedSize, &context->fontSpec[0]);
  return true;
}

bool ReplacesText(const AlterContext_Info* context) {
  return context->actionCode == kActionReplaceText || context->actionCode == kActionReplacementFontCode;
}

// The replacement of one match: for 2399 as long as the match, never past the replacement text.
void Replacement(const AlterContext_Info* context, uint16_t matchLength, const char** text, uint32_t* length) {
  *text = context->text1 != nullptr ? context->text1 : "";
  const uint32_t available = static_cast<uint32_t>(std::strlen(*text));
  if (context->actionCode == kActionReplacementFontCode)
    *length = matchLength < available ? matchLength : available;
  else
    *length = context->number1 != 0 && context->number1 <= available ? context->number1 : available;
}

// Kinds whose instances are single text records: a target of one of them may end between two text
// records that follow each other.
bool EndsBetweenTextRecords(ChunkTargetType kind) {
  return kind == kKindText || kind == kKindStylizedText || kind == kKindRawText || kind == kKindRecord ||
         kind == kKindNonBlankText;
}

// Whether a match may run from this run into the plain text records next to it: a word that the
// records cut (as the import cuts long text) is one word to a reader. Not for a run in a bracket, a
// pattern with a "*" (whose reach has no bound), and a target that may end between two text records
// (the rest of such a match would lie outside it).
bool SearchesAcrossRecords(const AlterContext_Info* context, const ScannedRun& run) {
  if (run.Begin != nullptr) return false;
  if (context->textWildcards != 0 && std::memchr(context->text2, '*', context->number2) != nullptr) return false;
  return !TargetMayEndBetweenTextRecords(context);
}

// How many bytes of the plain text records right after this one a match begun in it may reach.
uint32_t MatchReach(const AlterContext_Info* context, const ScannedRun& run, const CDRecordNode* text) {
  if (!IsReadableTextRun(WalkAhead(*context, text)) || !SearchesAcrossRecords(context, run)) return 0;
  // Each pattern character takes one text character (at most three bytes), and a word boundary is
  // told by one character more.
  return 3u * (static_cast<uint32_t>(context->number2) + 1u);
}

// With whole words: where the word that the plain text record before this one ends in goes on to in
// this record (0 when that record ends in no word character, or there is none): no match begins
// before it.
uint32_t WordGoingOn(const AlterContext_Info* context, const ScannedRun& run, const CDRecordNode* text,
                     const char* chars, uint32_t count) {
  const CDRecordNode* before = text->Prev;
  if (context->chunk->SearchWordBoundaries == 0 || !IsReadableTextRun(before) || before->Length <= kTextRunFixedSize ||
      !SearchesAcrossRecords(context, run))
    return 0;
  const auto* last = before->Data + kTextRunFixedSize;
  const size_t lastLength = before->Length - kTextRunFixedSize;
  size_t at = 0;  // the start of the record's last character
  for (size_t next = 0; next < lastLength; next += std::max<size_t>(1, plat::LmbcsCharLength(last + next, lastLength - next)))
    at = next;
  if (!plat::LmbcsIsWordChar(last + at, lastLength - at)) return 0;
  const auto* own = reinterpret_cast<const uint8_t*>(chars);
  uint32_t end = 0;
  while (end < count && plat::LmbcsIsWordChar(own + end, count - end))
    end += static_cast<uint32_t>(std::max<size_t>(1, plat::LmbcsCharLength(own + end, count - end)));
  return end;
}

// The bytes of this record that a match begun in an earlier record took: written in the new form
// (or, for a replacement, dropped: the replacement went out with the match's start). What the match
// takes beyond this record is carried on to the next. Returns the bytes taken here.
uint32_t WriteCarriedMatch(AlterContext_Info* context, const CDRecordNode* text, const RunForm& form, const char* chars,
                           uint32_t count, RunWriter* writer) {
  if (context->matchCarryNode != text) {
    context->matchCarryNode = nullptr;
    return 0;
  }
  const uint32_t taken = context->matchCarryBytes < count ? context->matchCarryBytes : count;
  const uint32_t rest = context->matchCarryBytes - taken;
  context->matchCarryNode = rest > 0 && IsReadableTextRun(text->Next) ? text->Next : nullptr;
  context->matchCarryBytes = context->matchCarryNode != nullptr ? rest : 0;
  if (taken == 0) return 0;
  if (ReplacesText(context))
    MarkModified(context);
  else
    writer->NewForm(form, chars, taken, &context->fontSpec[0]);
  return taken;
}

// Matches inside one text run (2373, 2392, 2399).
void WriteMatches(AlterContext_Info* context, const ScannedRun& run, const CDRecordNode* text, RunWriter* writer) {
  TavloRTItem* item = context->writer.Item;
  TavloRTChunk* chunk = context->chunk;
  RunForm form;
  ReadForm(run, text, &form);
  std::memcpy(item->State->TextTemplate, form.OldHead, kTextRunFixedSize);
  ApplyToNewForm(&form, &context->fontSpec[0], &context->fontMask[0]);

  const char* chars = reinterpret_cast<const char*>(text->Data) + kTextRunFixedSize;
  const uint32_t count = text->Length - kTextRunFixedSize;
  // The wiki call's plain formatting of its names, on a run that has it already, leaves the run one
  // record: cut into pieces of one look, its names would no longer be the run a Text chunk names, and
  // the call that links them would find none.
  if (context->actionCode == kActionHighlightText && (context->number3 & kHighlightOutsideHotspots) != 0 &&
      form.NeedEffect == 0 && form.NeedColor == 0 &&
      std::memcmp(form.NewHead, form.OldHead, sizeof form.NewHead) == 0) {
    writer->OldForm(form, chars, count);
    return;
  }
  // The text searched: this record's, and as much of the plain records after it as a match begun
  // here may reach (bounded by what one search takes). Matches begin in this record only.
  std::string joined;
  const char* searched = chars;
  uint32_t searchedLength = count;
  if (const uint32_t reach = std::min<uint32_t>(MatchReach(context, run, text), 0xFFFF - std::min<uint32_t>(count, 0xFFFF));
      reach > 0) {
    joined.assign(chars, count);
    for (const CDRecordNode* next = WalkAhead(*context, text); IsReadableTextRun(next) && joined.size() < count + reach;
         next = WalkAhead(*context, next)) {
      const size_t wanted = count + reach - joined.size();
      const size_t available = next->Length - kTextRunFixedSize;
      joined.append(reinterpret_cast<const char*>(next->Data) + kTextRunFixedSize, std::min(wanted, available));
    }
    searched = joined.data();
    searchedLength = static_cast<uint32_t>(joined.size());
  }
  const uint32_t carried = WriteCarriedMatch(context, text, form, chars, count, writer);
  uint32_t written = carried;  // characters before this offset are out
  // The search goes on from here: after a match carried over, or after the word that the record
  // before began.
  uint32_t from = carried > 0 ? carried : WordGoingOn(context, run, text, chars, count);
  const void* charset = context->session->State->CharsetInfo;
  while (from < count && writer->Status() == kRTOk) {
    uint16_t matchLength = 0;
    const int found = FindTextMatch(searched + from, static_cast<uint16_t>(searchedLength - from), context->text2,
                                    context->number2, context->textWildcards, chunk->CaseSensitive,
                                    chunk->AccentSensitive, chunk->SearchWordBoundaries, 0, &matchLength, charset);
    if (found < 0) break;
    const uint32_t at = from + static_cast<uint32_t>(found);
    if (at >= count) break;  // the next record's own
    if (matchLength == 0) {
      // An empty match (a lone "*" run out) takes nothing: the search moves one character on.
      from = at + 1;
      continue;
    }
    const uint16_t wholeMatch = matchLength;
    // A match that runs on into the next record: its part here now, the rest with that record.
    if (at + matchLength > count) {
      context->matchCarryNode = text->Next;
      context->matchCarryBytes = at + matchLength - count;
      matchLength = static_cast<uint16_t>(count - at);
    }
    const char* piece = chars + at;
    uint32_t pieceLength = matchLength;
    if (ReplacesText(context)) {
      MarkModified(context);
      Replacement(context, wholeMatch, &piece, &pieceLength);
      const char* slotFont = chunk->GetEventRetString(kReplacementFontSlot);
      if (context->actionCode == kActionReplacementFontCode && slotFont != nullptr && slotFont[0] != '\0') {
        if (ParseFontSpec(slotFont, nullptr, item, &context->fontSpec[2], &context->fontMask[2]) == kRTOk)
          ApplyToNewForm(&form, &context->fontSpec[2], &context->fontMask[2]);
      } else if (item->PermanentPen != 0) {
        ApplyToNewForm(&form, &context->fontSpec[2], &context->fontMask[2]);
      }
    }
    if (at > written) writer->OldForm(form, chars + written, at - written);
    writer->NewForm(form, piece, pieceLength, &context->fontSpec[0]);
    written = from = at + matchLength;
  }
  // An empty record stays: alone in its paragraph it is the line a reader sees as blank.
  if (written < count || count == 0) writer->OldForm(form, chars + written, count - written);
}

}  // namespace

bool TargetMayEndBetweenTextRecords(const AlterContext_Info* context) {
  for (const chunkdef_info* clause = context->firstClause; clause != nullptr; clause = clause->Next)
    if (EndsBetweenTextRecords(clause->TargetType)) return true;
  return false;
}

bool OpensTextRun(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigTextRun || node->Signature == kSigTextEffect || WrapsTextRun(node));
}

RTStatus AlterTextRuns(AlterActionStep* step, AlterContext_Info* context) {
  context->skipThroughSequence = 0;
  step->EmitLength = 0;
  ScannedRun run;
  ScanRun(context->currentNode, &run);
  if (!run.HasText || run.Nodes.empty()) return kRTErrorNumberSet;
  const CDRecordNode* last = run.Nodes.back();

  // The runs' own text records; a record too short for its head is none.
  std::vector<const CDRecordNode*> texts;
  for (const CDRecordNode* node : run.Nodes)
    if (node->Signature == kSigTextRun && node->Length >= kTextRunFixedSize) texts.push_back(node);
  if (texts.empty()) return kRTErrorNumberSet;

  const uint16_t code = context->actionCode;
  RTStatus status = kRTOk;
  bool consumed = false;
  if (code == kActionFontGet || code == kActionFontInUse) {
    RunForm form;
    ReadForm(run, texts.front(), &form);
    LSXLsiSession* session = context->session;
    if (code == kActionFontGet) {
      status = FontToText(OldFont(form), OldColorValue(form), context->writer.Item, session->PropertyText,
                          sizeof session->PropertyText, context->number1);
      const size_t n = std::strlen(session->PropertyText);
      if (n > 0 && session->PropertyText[n - 1] == ' ') session->PropertyText[n - 1] = '\0';
      context->answered = 1;
    } else if (FontMatchesSpecExtended(OldFont(form), OldColorValue(form), &context->fontSpec[1],
                                       &context->fontMask[1])) {
      std::strcpy(session->WorkText, "1");
      context->answered = 1;
    }
    context->skipThroughSequence = last->Sequence;
    return status;
  }

  RunWriter writer(context, run);
  if (code == kActionChangeFont || code == kActionHighlight) {
    bool anyMatch = false;
    for (const CDRecordNode* text : texts) {
      RunForm form;
      ReadForm(run, text, &form);
      if (FontMatchesSpecExtended(OldFont(form), OldColorValue(form), &context->fontSpec[1], &context->fontMask[1]))
        anyMatch = true;
    }
    if (anyMatch) {
      // Every record of the run goes out: the text runs in their new or old form, records of other
      // kinds between them as they are.
      for (const CDRecordNode* node : run.Nodes) {
        if (IsBracketPart(run, node)) continue;
        if (node->Signature == kSigTextRun && node->Length >= kTextRunFixedSize) {
          if (!ChangeWholeRun(context, run, node, &writer)) {
            RunForm form;
            ReadForm(run, node, &form);
            if (form.HasEffect) writer.Record(form.OldEffect, kSigTextEffect, kTextEffectSize);
            if (run.Begin != nullptr) writer.Node(run.Begin);
            writer.Node(node);
            if (form.ColorLength > 0) writer.Record(form.OldColor, kSigColor, form.ColorLength);
            if (run.End != nullptr) writer.Node(run.End);
          }
        } else {
          writer.Node(node);
        }
        if (writer.Status() != kRTOk) break;
      }
      consumed = true;
    }
  } else if ((code == kActionHighlightText || ReplacesText(context)) && context->text2 != nullptr &&
             context->number2 != 0 && (!ReplacesText(context) || (context->number3 & kPartText) != 0) &&
             !(code == kActionHighlightText && (context->number3 & kHighlightOutsideHotspots) != 0 &&
               context->hotspotDepth > 0)) {
    for (const CDRecordNode* node : run.Nodes) {
      if (IsBracketPart(run, node)) continue;
      if (node->Signature == kSigTextRun && node->Length >= kTextRunFixedSize)
        WriteMatches(context, run, node, &writer);
      else
        writer.Node(node);
      if (writer.Status() != kRTOk) break;
    }
    consumed = true;
  }

  if (!consumed && context->modifies) {
    for (const CDRecordNode* node : run.Nodes) {
      writer.Node(node);
      if (writer.Status() != kRTOk) break;
    }
  }
  context->skipThroughSequence = last->Sequence;
  return writer.Status();
}

RTStatus ApplyTextRunAction(AlterActionStep* step, AlterContext_Info* context) {
  const uint16_t code = context->actionCode;
  if ((code == kActionFontGet || code == kActionFontInUse) && context->answered) return kRTOk;
  if (!OpensTextRun(context->currentNode)) return kRTOk;
  return AlterTextRuns(step, context);
}

RTStatus ApplyFontAndTextAction(AlterActionStep* step, AlterContext_Info* context) {
  if (OpensTextRun(context->currentNode)) return AlterTextRuns(step, context);
  return ApplyNonTextFontAndText(step, context);
}
