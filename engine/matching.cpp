// Keyword and wiki matching inside the walk (2385, 2386, 2398, 2816): the text runs of the target are
// searched for the keywords of the session's keyword index, or read as delimited wiki names, and the
// matches are written as links, popups, highlights or new text while the walk rebuilds the item.
//
// A run that is split keeps the wrapper around it: the BEGIN bracket or text effect ahead of a run is
// held back (the walk context's PendingWrapperList) and replayed around every piece written. Records
// written for a match carry node flag 4, so that a later pass never matches them again.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builders/hotspots.h"
#include "builders/links.h"
#include "builders/richtextcopy.h"
#include "engine/actionfamilies.h"
#include "engine/designcollection.h"
#include "engine/matching.h"
#include "engine/pabhelpers.h"
#include "engine/textruns.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/settings.h"
#include "platform/textlist.h"
#include "platform/timedate.h"
#include "platform/views.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/fontspec.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "store/textsearch.h"

namespace {

constexpr uint32_t kRunTextAt = 8;          // a text run's characters follow its header and FONTID
constexpr size_t kMaxKeywordText = 80;      // a keyword is matched on its first 80 bytes
constexpr size_t kWikiArea = 256;
constexpr size_t kComposeFormulaSize = 1024;
constexpr uint32_t kColorRecordShort = 8;   // a colour record with one colour value ...
constexpr uint32_t kColorRecordLong = 14;   // ... and with a second one
constexpr uint16_t kColorSecondValue = 0x10;           // names, labels and properties of a wiki link
constexpr char kWikiDefaultView[] = "$QVWL";
constexpr char kSearchPrefixSetting[] = "TavloWikiSearchURL";
constexpr char kSearchPrefixDefault[] = "https://www.google.com/search?q=";

// The text records the wiki walk has read (WikiRecordsRead).
std::atomic<uint64_t> g_wikiRecordsRead{0};

bool IsLetter(uint8_t c) { return std::isalpha(c) != 0; }

// Marks the records written while it lives as written by a matching pass.
class MarkWritten {
 public:
  explicit MarkWritten(AlterContext_Info* context) : state_(context->session->State) { state_->MarkAppendedRecords = 1; }
  ~MarkWritten() { state_->MarkAppendedRecords = 0; }
  MarkWritten(const MarkWritten&) = delete;
  MarkWritten& operator=(const MarkWritten&) = delete;

 private:
  RTSessionState* state_;
};

bool Flagged(const AlterContext_Info* context) {
  return context->currentNode != nullptr && (context->currentNode->Flags & kNodeMarkedAppended) != 0;
}

bool LinkOpen(const AlterContext_Info* context) {
  return context->writer.InLinkHotspot != 0 || context->writer.InPopupHotspot != 0;
}

uint16_t WrappedSignature(const AlterActionStep* step) {
  return step->Length >= kBeginEndWrappedAt + 2 ? plat::GetU16(step->Record + kBeginEndWrappedAt) : 0;
}

// The wrapper records of text runs, for every matching code: BEGIN and END of a run are held back or
// dropped, a text effect is held back. true when the record was one of them.
bool HoldWrapper(AlterActionStep* step, AlterContext_Info* context) {
  if (Flagged(context)) return false;
  CDRecordNode* node = context->currentNode;
  if (step->Signature == kSigBegin && WrappedSignature(step) == kSigTextRun) {
    const bool runFollows = node != nullptr && node->Next != nullptr && node->Next->Signature == kSigTextRun;
    context->PendingWrapperList = context->PendingWrapperList == nullptr && runFollows ? node : nullptr;
    DropRecord(step);
    return true;
  }
  if (step->Signature == kSigTextEffect) {
    context->PendingWrapperList = node;
    DropRecord(step);
    return true;
  }
  if (step->Signature == kSigEnd && WrappedSignature(step) == kSigTextRun) {
    context->PendingWrapperList = nullptr;
    DropRecord(step);
    return true;
  }
  return false;
}

// A run that stays as it is: with a wrapper held back, the wrapper is written around it.
RTStatus PassRun(AlterActionStep* step, AlterContext_Info* context) {
  if (context->PendingWrapperList == nullptr || step->Length <= kRunTextAt || !context->modifies) return kRTOk;
  const RTStatus st = ReplayPendingRecords(nullptr, context);
  if (context->PendingWrapperList->Signature == kSigTextEffect) context->PendingWrapperList = nullptr;
  DropRecord(step);
  return st;
}

// A piece of the run's text in the run's font, inside the held-back wrapper.
RTStatus WritePiece(const AlterActionStep* step, uint32_t from, uint32_t to, AlterContext_Info* context) {
  if (to <= from) return kRTOk;
  return AppendTextWithPending(reinterpret_cast<const char*>(step->Record + from), static_cast<int>(to - from),
                               step->Record, context);
}

// ---------------------------------------------------------------------------------------------
// Formula results as text

void AppendJoined(std::string* out, std::string_view piece) {
  if (!out->empty()) out->push_back(';');
  out->append(piece);
}

std::string TimeText(const uint8_t* at) {
  plat::TimeDate td{{plat::GetU32(at), plat::GetU32(at + 4)}};
  char text[81];
  size_t len = 0;
  if (plat::TimeDateToText(td, text, sizeof text, &len) != plat::kOK) return {};
  return std::string(text, len);
}

}  // namespace

std::string EscapedForFormula(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

uint64_t WikiRecordsRead() { return g_wikiRecordsRead.load(std::memory_order_relaxed); }

char QuoteAbsentFrom(std::string_view value) {
  for (char q : {'\'', '"', '|', '~'})
    if (value.find(q) == std::string_view::npos) return q;
  return 0;
}

std::string FormulaResultText(const uint8_t* value, uint32_t length) {
  if (length < 2) return {};
  const uint16_t type = plat::GetU16(value);
  const uint8_t* data = value + 2;
  const uint32_t size = length - 2;
  char number[64];
  switch (type) {
    case 0x0500:
      return std::string(reinterpret_cast<const char*>(data), size);
    case 0x0501: {
      std::string out;
      if (size < 2) return out;
      const uint16_t count = plat::GetU16(data);
      uint32_t text = 2 + 2u * count;
      for (uint16_t i = 0; i < count && 2 + 2u * i + 2 <= size; ++i) {
        const uint16_t n = plat::GetU16(data + 2 + 2 * i);
        if (text + n > size) break;
        if (i > 0) out.push_back(';');
        out.append(reinterpret_cast<const char*>(data + text), n);
        text += n;
      }
      return out;
    }
    case 0x0300:
    case 0x0301: {
      const uint32_t at = type == 0x0301 ? 4 : 0;
      if (size < at + 8) return {};
      double d = 0;
      std::memcpy(&d, data + at, 8);
      std::snprintf(number, sizeof number, "%g", d);
      return number;
    }
    case 0x0400:
      return size >= 8 ? TimeText(data) : std::string();
    case 0x0401: {
      std::string out;
      if (size < 4) return out;
      const uint16_t count = plat::GetU16(data);
      for (uint16_t i = 0; i < count && 4 + 8u * (i + 1) <= size; ++i) AppendJoined(&out, TimeText(data + 4 + 8 * i));
      return out;
    }
    default:
      return {};
  }
}

std::string EvaluateAsText(plat::ComputeHandle compute, plat::NoteHandle note) {
  plat::MemHandle result = plat::kNullHandle;
  uint32_t length = 0;
  std::string text;
  if (plat::ComputeEvaluate(compute, note, &result, &length) == plat::kOK && result != plat::kNullHandle) {
    if (const auto* bytes = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, result))) {
      text = FormulaResultText(bytes, length);
      plat::MemUnlock(plat::MemFamily::Block, result);
    }
  }
  if (result != plat::kNullHandle) plat::MemFree(plat::MemFamily::Block, result);
  return text;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Keyword matching (2386)

// The keyword with the number, cut to kMaxKeywordText bytes; empty when it cannot be read.
std::string KeywordText(const KeywordIndex* index, uint16_t number) {
  uint16_t base = 0;
  for (plat::MemHandle list : index->TextLists) {
    if (list == 0) break;
    uint16_t count = 0;
    if (plat::TextListGetCount(list, false, &count) != plat::kOK) return {};
    if (number < base + count) {
      char text[kMaxKeywordText + 1];
      size_t len = 0;
      char whole[65536];
      if (plat::TextListGetEntry(list, false, static_cast<uint16_t>(number - base), whole, sizeof whole, &len) !=
          plat::kOK)
        return {};
      len = std::min(len, kMaxKeywordText);
      std::memcpy(text, whole, len);
      return std::string(text, len);
    }
    base = static_cast<uint16_t>(base + count);
  }
  return {};
}

// Letter slots: per letter the first offset from `from`, before the record's end `length`, where it
// starts a word (anyPosition false) or stands at all (true); `length` where it does not. The text may
// go on past the record (to `total`) with the records after it.
void FillLetterSlots(KeywordIndex* index, const uint8_t* run, uint32_t length, uint32_t total, uint32_t from,
                     bool anyPosition, bool letterBefore) {
  for (auto& slot : index->LetterSlots) slot = static_cast<uint16_t>(length);
  const uint32_t shortest = std::max<uint32_t>(index->ShortestKeyword, 1);
  for (uint32_t at = from; at < length && at + shortest <= total; ++at) {
    const uint8_t c = run[at];
    if (!IsLetter(c)) continue;
    if (!anyPosition && (at > kRunTextAt ? IsLetter(run[at - 1]) : letterBefore)) continue;
    uint16_t& slot = index->LetterSlots[std::tolower(c) - 'a'];
    if (slot == length) slot = static_cast<uint16_t>(at);
  }
}

bool MatchesAt(const uint8_t* run, uint32_t at, std::string_view keyword) {
  for (size_t i = 0; i < keyword.size(); ++i)
    if (plat::FoldAscii(static_cast<char>(run[at + i])) != plat::FoldAscii(keyword[i])) return false;
  return true;
}

// The keyword's text for the match: the properties formula's result on the keyword's document, or
// the matched text. The options formula, when there is one, replaces the call's option text.
std::string KeywordResult(AlterContext_Info* context, uint32_t noteId, std::string_view matched) {
  RTSessionState* state = context->session->State;
  if (state->MatchPropertiesCompute == 0 && state->MatchFormulaCompute == 0) return std::string(matched);
  plat::NoteHandle note = 0;
  if (plat::NoteOpen(state->CachedDatabase, noteId, 0, &note) != plat::kOK) note = 0;
  if (state->MatchFormulaCompute != 0) {
    const std::string options = EvaluateAsText(state->MatchFormulaCompute, note);
    if (!options.empty() && options.size() < kSessionTextSize) {
      std::memcpy(context->session->PropertyText, options.data(), options.size());
      context->session->PropertyText[options.size()] = '\0';
      state->OptionsText = context->session->PropertyText;
    }
  }
  std::string text = state->MatchPropertiesCompute != 0 ? EvaluateAsText(state->MatchPropertiesCompute, note)
                                                        : std::string(matched);
  if (note != 0) plat::NoteClose(note);
  return text;
}

// Adds the keyword to the report buffer of KeywordMatching (text2, kKeywordReportSize bytes), after
// the separator, while it fits whole.
void Report(AlterContext_Info* context, std::string_view keyword) {
  char* buffer = const_cast<char*>(context->text2);
  if (buffer == nullptr) return;
  char separator[kSessionTextSize] = ",";
  GetOptionValue(context->session->State->OptionsText, "Separator=", separator, sizeof separator);
  const size_t used = std::strlen(buffer);
  const size_t sep = used > 0 ? std::strlen(separator) : 0;
  if (used + sep + keyword.size() + 1 > kKeywordReportSize) return;
  std::memcpy(buffer + used, separator, sep);
  std::memcpy(buffer + used + sep, keyword.data(), keyword.size());
  buffer[used + sep + keyword.size()] = '\0';
}

// The rich text of the keyword's document at the insertion point: the item the properties text names
// (a plain field name), or its "Body" when the call has no properties text. The document is opened
// here for that copy alone; the walk's record counter and node are put back afterwards.
RTStatus CopyKeywordDocument(AlterContext_Info* context, uint32_t noteId) {
  RTSessionState* state = context->session->State;
  plat::NoteHandle note = 0;
  const plat::Status opened = plat::NoteOpen(state->CachedDatabase, noteId, 0, &note);
  if (opened != plat::kOK) return static_cast<RTStatus>(opened);
  const uint32_t savedNote = state->OpenNote;
  const char* savedText1 = context->text1;
  const uint32_t counter = context->recordCounter;
  CDRecordNode* node = context->currentNode;
  state->OpenNote = note;
  if (context->text1 == nullptr || context->text1[0] == '\0') context->text1 = "Body";
  // Paragraph ids of the copy go above every id the item holds and every id an earlier copy of this
  // walk gave: the walk reads the item's records, which do not hold what this walk wrote.
  FindHighestPABID(context);
  const RTStatus st = AppendRichTextSource(context->chunk, context, context->nextPABID);
  context->nextPABID = std::max(context->nextPABID, PabIdRemapTable.Highest);
  context->recordCounter = counter;
  context->currentNode = node;
  context->text1 = savedText1;
  state->OpenNote = savedNote;
  plat::NoteClose(note);
  return st;
}

// The text in a text-run bracket with its colour value, as the font actions write a coloured run.
RTStatus AppendColouredText(const std::string& text, const uint8_t* font, const uint8_t* colorValue,
                            AlterContext_Info* context) {
  OutputStream_Info* writer = &context->writer;
  uint8_t color[kColorRecordLong] = {};
  const bool second = (plat::GetU16(colorValue) & kColorSecondValue) != 0;
  const uint32_t length = second ? kColorRecordLong : kColorRecordShort;
  color[0] = static_cast<uint8_t>(kSigColor);
  color[1] = static_cast<uint8_t>(length);
  std::memcpy(color + kColorValueAt, colorValue, kTextColorValueSize);
  RTStatus st = AppendBeginRecord(kSigTextRun, 0, writer);
  if (st == kRTOk) st = AppendTextRecord(text.data(), static_cast<int>(text.size()), font, writer);
  if (st == kRTOk) st = AppendCDRecord(color, kSigColor, length, writer);
  if (st == kRTOk) st = AppendEndRecord(kSigTextRun, 0, writer);
  return st;
}

// Writes what the mode makes of one match. The records carry node flag 4.
RTStatus WriteMatch(AlterActionStep* step, AlterContext_Info* context, std::string_view matched,
                    const std::string& keyword, uint32_t noteId) {
  RTSessionState* state = context->session->State;
  const uint16_t mode = context->number1;
  if (mode == kLinkMatchKeyword) {
    Report(context, keyword);
    return kRTOk;
  }
  MarkWritten mark(context);
  const std::string visible(matched);
  const char* options = state->OptionsText;
  switch (mode) {
    case kLinkMatchAppend:
    case kLinkMatchInsert:
    case kLinkMatchReplace: {
      const char* properties = context->text1;
      const bool realFormula = state->MatchPropertiesCompute != 0 && properties != nullptr &&
                               std::strpbrk(properties, " @\"+") != nullptr;
      RTStatus st = kRTOk;
      if (mode == kLinkMatchAppend)
        st = AppendTextWithPending(visible.data(), static_cast<int>(visible.size()), step->Record, context);
      if (st != kRTOk) return st;
      st = realFormula ? AppendTextWithPending(keyword.data(), static_cast<int>(keyword.size()), step->Record, context)
                       : CopyKeywordDocument(context, noteId);
      if (st == kRTOk && mode == kLinkMatchInsert)
        st = AppendTextWithPending(visible.data(), static_cast<int>(visible.size()), step->Record, context);
      return st;
    }
    case kLinkMatchHighlight: {
      uint8_t font[8];
      std::memcpy(font, step->Record, sizeof font);
      // The colour goes in as the font actions write it: a colour value in a bracket around the text,
      // so that a later font match sees it; a run inside a wrapper keeps the wrapper's own form.
      FontSpec_Info applied = context->fontSpec[0];
      int needColor = 0;
      int hasEffect = 0;
      ApplyFontSpecExtended(font + 4, nullptr, &needColor, &hasEffect, &applied, &context->fontMask[0]);
      if (needColor == 0 || context->PendingWrapperList != nullptr)
        return AppendTextWithPending(keyword.data(), static_cast<int>(keyword.size()), font, context);
      return AppendColouredText(keyword, font, applied.ExtendedColor, context);
    }
    default: {  // link and popup
      if (state->MatchPropertiesCompute == 0)
        return EmitAnchorLink(visible.c_str(), "", noteId, nullptr, context);
      char hotspot[kSessionTextSize] = "URL";
      GetOptionValue(options, "Hotspot=", hotspot, sizeof hotspot);
      if (mode == kActionLinkMatching && plat::EqualNoCase(hotspot, "URL"))
        return EmitURLLinkHotspot(visible.c_str(), static_cast<uint16_t>(visible.size()), keyword.c_str(),
                                  static_cast<uint16_t>(std::min<size_t>(keyword.size(), UINT16_MAX)), context);
      return EmitPopupHotspot(visible.c_str(), keyword.c_str(), options, context);
    }
  }
}

// Whether the plain text record before this one ends in a letter: a word the records cut goes on.
bool LetterBeforeRecord(const CDRecordNode* node) {
  const CDRecordNode* before = node->Prev;
  return IsReadableTextRun(before) && (before->Flags & kNodeMarkedAppended) == 0 && before->Length > kRunTextAt &&
         IsLetter(before->Data[before->Length - 1]);
}

// The bytes at this record's start that a match begun in an earlier record took (and the rest of that
// match carried on to the next record).
uint32_t TakeCarriedMatch(AlterContext_Info* context, const CDRecordNode* node, uint32_t count) {
  if (context->matchCarryNode == nullptr) return 0;
  if (context->matchCarryNode != node) {
    context->matchCarryNode = nullptr;
    return 0;
  }
  const uint32_t taken = std::min(context->matchCarryBytes, count);
  const uint32_t rest = context->matchCarryBytes - taken;
  context->matchCarryNode = rest > 0 && IsReadableTextRun(node->Next) ? node->Next : nullptr;
  context->matchCarryBytes = context->matchCarryNode != nullptr ? rest : 0;
  return taken;
}

RTStatus MatchKeywords(AlterActionStep* step, AlterContext_Info* context) {
  KeywordIndex* index = context->keywordIndex;
  const CDRecordNode* node = context->currentNode;
  const uint32_t length = std::min<uint32_t>(step->Length, UINT16_MAX);
  if (length < kRunTextAt) return PassRun(step, context);
  // A word the records cut is one word to a reader: the text searched runs on into the plain text
  // records after this one (as far as the longest keyword and one letter more reach), and a whole
  // word sees the letters on both sides of the record. Not inside a held-back wrapper, nor in a target
  // that may end between two text records.
  const bool across = node != nullptr && context->PendingWrapperList == nullptr &&
                      !TargetMayEndBetweenTextRecords(context);
  std::string joined(reinterpret_cast<const char*>(step->Record), length);
  if (across) {
    for (const CDRecordNode* next = node->Next;
         IsReadableTextRun(next) && (next->Flags & kNodeMarkedAppended) == 0 && joined.size() <= length + kMaxKeywordText;
         next = next->Next)
      joined.append(reinterpret_cast<const char*>(next->Data) + kRunTextAt,
                    std::min<size_t>(next->Length - kRunTextAt, length + kMaxKeywordText + 1 - joined.size()));
  }
  const auto* run = reinterpret_cast<const uint8_t*>(joined.data());
  const auto total = static_cast<uint32_t>(joined.size());
  const bool letterBefore = across && LetterBeforeRecord(node);
  const uint32_t carried = node != nullptr ? TakeCarriedMatch(context, node, length - kRunTextAt) : 0;
  uint32_t writtenUpTo = kRunTextAt + carried;
  bool matchedAny = carried > 0;
  // Keywords that may end or stand inside a word are looked for from every letter.
  FillLetterSlots(index, run, length, total, writtenUpTo, index->MatchMode >= 3, letterBefore);
  uint32_t* used = index->KeywordUsed();
  const uint8_t* firstLetters = index->FirstLetters();
  const uint16_t mode = index->MatchMode;

  // Every keyword's matches in the record are found in the one pass, the leftmost first (of two that
  // begin at one place, the keyword listed first): a later pass would look for the others in a body
  // the first matches changed, where a Text chunk named by its text finds its run no more. Each
  // keyword waits at its next match, looked for again only once a match before it has taken its place.
  struct Waiting {
    uint32_t At;
    uint16_t Keyword;
    bool operator>(const Waiting& o) const { return At != o.At ? At > o.At : Keyword > o.Keyword; }
  };
  std::vector<std::string> keywords;
  std::vector<Waiting> queue;
  const auto nextMatch = [&](uint16_t k, uint32_t from) -> uint32_t {
    const std::string& keyword = keywords[k];
    const uint8_t first = firstLetters != nullptr ? firstLetters[k] : 0;
    const bool letter = first >= 'a' && first <= 'z';
    uint32_t at = letter ? std::max<uint32_t>(index->LetterSlots[first - 'a'], from) : from;
    for (; at < length && at + keyword.size() <= total; ++at) {
      if (!MatchesAt(run, at, keyword)) continue;
      const uint32_t end = at + static_cast<uint32_t>(keyword.size());
      const bool before = at > kRunTextAt ? IsLetter(run[at - 1]) : letterBefore;
      const bool after = end < total && IsLetter(run[end]);
      // A candidate inside a word of the wrong kind is passed over; the scan goes on behind it.
      if ((mode == 2 && before) || (mode == 3 && after) || (mode == 1 && (before || after))) continue;
      return at;
    }
    return UINT32_MAX;
  };
  const auto later = [](const Waiting& a, const Waiting& b) { return a > b; };
  for (uint16_t k = 0; k < index->KeywordCount && writtenUpTo < length; ++k) {
    keywords.emplace_back();
    const uint8_t first = firstLetters != nullptr ? firstLetters[k] : 0;
    const bool letter = first >= 'a' && first <= 'z';
    if (letter && index->LetterSlots[first - 'a'] >= length) continue;
    if (index->SingleMatch && used != nullptr && used[k] != 0) continue;
    keywords.back() = KeywordText(index, k);
    if (keywords.back().size() < 2 || writtenUpTo + keywords.back().size() > total) continue;
    const uint32_t at = nextMatch(k, writtenUpTo);
    if (at != UINT32_MAX) queue.push_back({at, k});
  }
  std::make_heap(queue.begin(), queue.end(), later);
  while (!queue.empty() && writtenUpTo < length) {
    std::pop_heap(queue.begin(), queue.end(), later);
    const Waiting next = queue.back();
    queue.pop_back();
    const uint16_t k = next.Keyword;
    if (index->SingleMatch && used != nullptr && used[k] != 0) continue;
    if (next.At < writtenUpTo) {
      // An earlier match took its place: it waits at its next one behind that match.
      const uint32_t at = nextMatch(k, writtenUpTo);
      if (at != UINT32_MAX) {
        queue.push_back({at, k});
        std::push_heap(queue.begin(), queue.end(), later);
      }
      continue;
    }
    uint32_t begin = next.At;
    uint32_t end = begin + static_cast<uint32_t>(keywords[k].size());
    if (index->ReplaceExtra && (mode == 2 || mode == 1))
      while (end < total && IsLetter(run[end])) ++end;
    if (index->ReplaceExtra && (mode == 3 || mode == 1))
      while (begin > writtenUpTo && IsLetter(run[begin - 1])) --begin;
    const std::string_view matched(reinterpret_cast<const char*>(run + begin), end - begin);
    const uint32_t noteId = index->NoteIds != nullptr ? index->NoteIds[k] : 0;
    const std::string result = KeywordResult(context, noteId, matched);

    RTStatus st = kRTOk;
    if (context->modifies) {
      st = WritePiece(step, writtenUpTo, begin, context);
      if (st != kRTOk) return st;
      writtenUpTo = begin;
    }
    st = WriteMatch(step, context, matched, result, noteId);
    if (st != kRTOk) return st;
    if (used != nullptr) used[k] = 1;
    matchedAny = true;
    if (context->chunk != nullptr && context->chunk->State != nullptr) context->chunk->State->MatchAgain = 1;
    writtenUpTo = end;
    // A match that runs on into the next record: that record drops what the match took.
    if (end > length && context->modifies) {
      context->matchCarryNode = node->Next;
      context->matchCarryBytes = end - length;
    }
    if (index->SingleMatch && used != nullptr) continue;
    const uint32_t again = nextMatch(k, writtenUpTo);
    if (again != UINT32_MAX) {
      queue.push_back({again, k});
      std::push_heap(queue.begin(), queue.end(), later);
    }
  }
  if (!matchedAny) return PassRun(step, context);
  if (context->modifies) {
    const RTStatus st = WritePiece(step, std::min(writtenUpTo, length), length, context);
    if (st != kRTOk) return st;
    if (context->PendingWrapperList != nullptr && context->PendingWrapperList->Signature == kSigTextEffect)
      context->PendingWrapperList = nullptr;
  }
  return DropRecord(step);
}

// ---------------------------------------------------------------------------------------------
// Wiki names (2816)

// The text percent-encoded as a URL query component (unreserved characters stay).
std::string QueryEncoded(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The name a target stands for: up to its last '#' when that is not its first character.
std::string_view NameOf(std::string_view target) {
  const size_t hash = target.rfind('#');
  return hash != std::string_view::npos && hash > 0 ? target.substr(0, hash) : target;
}

// The names are read from a stretch of text: the text runs of one paragraph that follow each other,
// with their text effects, brackets and colours, read once and joined, so that a name whose text the
// records cut, or whose parts have fonts of their own, is still one name. The stretch is then written
// once: the text outside the names in its records' own forms, each name as its link or button around
// its visible text in the fonts that text had. Records inside a hotspot are never read as names.

bool WrapsTextRun(const CDRecordNode* node) {
  return node->Length >= kBeginEndWrappedAt + 2 && plat::GetU16(node->Data + kBeginEndWrappedAt) == kSigTextRun;
}

bool IsStretchRecord(const CDRecordNode* node) {
  if (node == nullptr || node->Data == nullptr || (node->Flags & kNodeMarkedAppended) != 0) return false;
  switch (node->Signature) {
    case kSigTextRun:
      return node->Length >= kTextRunFixedSize;
    case kSigTextEffect:
    case kSigColor:
      return true;
    case kSigBegin:
    case kSigEnd:
      return WrapsTextRun(node);
    default:
      return false;
  }
}

// One text run of a stretch with its wrapper records (null where it has none): a bracket holds the
// text records between its BEGIN and END, a bare text record is a group of its own.
struct StretchGroup {
  const CDRecordNode* Effect = nullptr;
  const CDRecordNode* Begin = nullptr;
  const CDRecordNode* Color = nullptr;
  const CDRecordNode* End = nullptr;
  std::vector<const CDRecordNode*> Nodes;  // every record of the group, in order
  size_t FirstText = 0;                    // its text records in Stretch::Texts
  size_t TextCount = 0;
};

struct StretchText {
  const CDRecordNode* Node;
  size_t Group;
  uint32_t At;     // where its characters start in the joined text
  uint32_t Count;
};

struct Stretch {
  std::vector<StretchGroup> Groups;
  std::vector<StretchText> Texts;
  std::string Joined;
};

// The complete groups from `first` on; oneGroup stops after the first (a target that may end between
// two text records). A group the stretch ends in the middle of is left to the walk.
void ReadStretch(const CDRecordNode* first, bool oneGroup, Stretch* out) {
  StretchGroup group;
  bool open = false;
  for (const CDRecordNode* node = first; IsStretchRecord(node); node = node->Next) {
    g_wikiRecordsRead.fetch_add(1, std::memory_order_relaxed);
    const uint16_t signature = node->Signature;
    if (signature == kSigTextEffect) {
      if (open || group.Effect != nullptr) break;
      group.Effect = node;
    } else if (signature == kSigBegin) {
      if (open) break;
      group.Begin = node;
      open = true;
    } else if (signature == kSigColor) {
      if (!open) break;
      group.Color = node;
    } else if (signature == kSigEnd) {
      if (!open) break;
      group.End = node;
      open = false;
    } else {
      const auto count = static_cast<uint32_t>(node->Length - kTextRunFixedSize);
      out->Texts.push_back({node, out->Groups.size(), static_cast<uint32_t>(out->Joined.size()), count});
      out->Joined.append(reinterpret_cast<const char*>(node->Data) + kTextRunFixedSize, count);
      ++group.TextCount;
    }
    group.Nodes.push_back(node);
    if (!open && (signature == kSigEnd || signature == kSigTextRun)) {
      out->Groups.push_back(std::move(group));
      group = StretchGroup{};
      group.FirstText = out->Texts.size();
      if (oneGroup) return;
    }
  }
  if (group.TextCount > 0) {
    out->Joined.resize(out->Texts[group.FirstText].At);
    out->Texts.resize(group.FirstText);
  }
}

// Where the names stand: each close delimiter ends the name that the nearest open delimiter before it
// began (the innermost well-formed name: in "((a((b))" it is "((b))"). Offsets in the text, the
// delimiters included.
struct NameSpan {
  uint32_t Begin;
  uint32_t End;
};
std::vector<NameSpan> FindNames(std::string_view text, const char* open, const char* close) {
  std::vector<NameSpan> names;
  size_t lastOpen = std::string_view::npos;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (lastOpen != std::string_view::npos && i >= lastOpen + 2 && text[i] == close[0] && text[i + 1] == close[1]) {
      names.push_back({static_cast<uint32_t>(lastOpen), static_cast<uint32_t>(i + 2)});
      lastOpen = std::string_view::npos;
      ++i;
      continue;
    }
    if (text[i] == open[0] && text[i + 1] == open[1]) lastOpen = i;
  }
  return names;
}

// What one name becomes.
struct WikiPlan {
  enum class Kind { URL, Document, Compose };
  Kind What = Kind::URL;
  NameSpan Name{};
  uint32_t VisibleBegin = 0;  // the visible text, in the stretch's text
  uint32_t VisibleEnd = 0;
  std::string URL;            // URL links
  plat::NoteId NoteId = 0;    // document links
  std::string Properties;     // document links: class, title, anchor; buttons: the hotspot options
  std::string Formula;        // buttons: the compose formula
};

// A document of the view whose first sorted column is the name: its note id, 0 when none.
plat::NoteId FindWikiDocument(AlterContext_Info* context, const std::string& name) {
  LSXLsiSession* session = context->session;
  const char* view = context->text1 != nullptr && context->text1[0] != '\0' ? context->text1 : kWikiDefaultView;
  uint32_t table = 0;
  // A selection formula has no sorted column to look a name up in: every name stands for the first
  // document it selects, so one search serves every name of the walk.
  if (IsSelectionFormula(view)) {
    if (context->wikiSelectionSearched == 0) {
      context->wikiSelectionSearched = 1;
      if (CollectMatchingNotes(session, session->State->CachedDatabase, view, nullptr, &table, 0) == kRTOk) {
        const std::vector<plat::NoteId> ids = plat::IdTableEntries(table);
        plat::IdTableFree(table);
        context->wikiSelectionFirst = ids.empty() ? 0 : ids.front();
      }
    }
    return context->wikiSelectionFirst;
  }
  // The view's collection stays open in the session for the next name (a keyed look-up in it is a
  // search of its sorted keys); the call closes it when it ends.
  const RTStatus st = CollectMatchingNotes(session, session->State->CachedDatabase, view, name.c_str(), &table, 0);
  if (st != kRTOk) return 0;
  const std::vector<plat::NoteId> ids = plat::IdTableEntries(table);
  plat::IdTableFree(table);
  return ids.empty() ? 0 : ids.front();
}

// What the name at `span` becomes; false when it stays text (a tag it lacks, an empty target, texts
// too long for their areas, a title no quote can enclose, no document and no compose button).
bool PlanWikiName(AlterContext_Info* context, std::string_view text, NameSpan span, WikiPlan* plan) {
  const std::string_view tag = context->text2 != nullptr ? std::string_view(context->text2) : std::string_view();
  const uint32_t tagPart = tag.empty() ? 0 : static_cast<uint32_t>(tag.size()) + 1;
  const std::string_view name = text.substr(span.Begin, span.End - span.Begin);
  if (name.size() < 4 + tagPart + 1) return false;
  if (!tag.empty() && (!plat::StartsWithNoCase(name.substr(2), tag) || name[2 + tag.size()] != ':')) return false;
  const uint32_t innerBegin = span.Begin + 2 + tagPart;
  const std::string_view inner = text.substr(innerBegin, span.End - 2 - innerBegin);
  const size_t bar = inner.find('|');
  const std::string_view target = inner.substr(0, bar);
  if (target.empty() || target.size() >= kWikiArea) return false;
  const auto targetEnd = static_cast<uint32_t>(innerBegin + target.size());
  // The label; without one, or with an empty one, the name the target stands for.
  uint32_t visibleBegin = innerBegin;
  uint32_t visibleEnd = static_cast<uint32_t>(innerBegin + NameOf(target).size());
  bool hasLabel = false;
  if (bar != std::string_view::npos) {
    uint32_t labelBegin = static_cast<uint32_t>(innerBegin + bar + 1);
    uint32_t labelEnd = span.End - 2;
    while (labelEnd > labelBegin && text[labelEnd - 1] == context->wikiClose[0]) --labelEnd;
    if (labelEnd > labelBegin) {
      visibleBegin = labelBegin;
      visibleEnd = labelEnd;
      hasLabel = true;
    }
  }
  plan->Name = span;

  for (const std::string_view scheme : {"http:", "https:", "file:", "mailto:"}) {
    if (!plat::StartsWithNoCase(target, scheme) || target.size() < (scheme == "mailto:" ? 7u : 6u)) continue;
    if (!hasLabel) {
      visibleBegin = static_cast<uint32_t>(innerBegin + scheme.size());
      visibleEnd = targetEnd;
      while (visibleBegin < visibleEnd && (text[visibleBegin] == '/' || text[visibleBegin] == ':')) ++visibleBegin;
    }
    plan->What = WikiPlan::Kind::URL;
    plan->URL.assign(target);
    break;
  }
  if (plan->URL.empty() && plat::StartsWithNoCase(target, "google:") && target.size() >= 8) {
    char prefix[kWikiArea] = {};
    if (!plat::SettingText(kSearchPrefixSetting, prefix, sizeof prefix) || prefix[0] == '\0')
      std::strcpy(prefix, kSearchPrefixDefault);
    plan->What = WikiPlan::Kind::URL;
    plan->URL = std::string(prefix) + QueryEncoded(target.substr(7));
    if (plan->URL.size() > UINT16_MAX) return false;
    if (!hasLabel) {
      visibleBegin = innerBegin + 7;
      visibleEnd = targetEnd;
    }
  }
  if (visibleEnd <= visibleBegin || visibleEnd - visibleBegin >= kWikiArea) return false;
  plan->VisibleBegin = visibleBegin;
  plan->VisibleEnd = visibleEnd;
  if (!plan->URL.empty()) return true;

  const char titleQuote = QuoteAbsentFrom(target);
  if (titleQuote == 0) return false;
  const std::string nameText(NameOf(target));
  plan->NoteId = FindWikiDocument(context, nameText);
  if (plan->NoteId != 0) {
    const size_t hash = target.find('#', 1);
    std::string anchor;
    if (hash != std::string_view::npos) {
      anchor.assign(target.substr(hash + 1));
      for (char& c : anchor)
        if (c == ' ' || c == ':' || c == '\'' || c == '"') c = '_';
    }
    const char anchorQuote = QuoteAbsentFrom(anchor);
    if (anchorQuote == 0) return false;
    plan->What = WikiPlan::Kind::Document;
    plan->Properties = std::string("Class='WikiLink$3' Title=") + titleQuote + std::string(target) + titleQuote + ' ';
    if (hash != std::string_view::npos) plan->Properties += std::string("Anchor=") + anchorQuote + anchor + anchorQuote;
    return true;
  }

  // No document: a button that composes one with the name as its subject.
  const RTSessionState* state = context->session->State;
  if (state->WikiComposeDatabase == nullptr || state->WikiComposeForm == nullptr) return false;
  plan->What = WikiPlan::Kind::Compose;
  plan->Formula = std::string("@Command([Compose]; ") + state->WikiComposeDatabase + "; \"" + state->WikiComposeForm +
                  "\"); @Command([EditGoToField]; \"Subject\"); @Command([EditInsertText]; \"" +
                  EscapedForFormula(nameText) + "\");";
  plan->Properties = "HotspotHTMLClass='WikiLink" + std::string(tag) + "' HotspotHTMLTitle=" + titleQuote +
                     std::string(target) + titleQuote;
  return plan->Formula.size() < kComposeFormulaSize && plan->Properties.size() < kWikiArea;
}

RTStatus WriteNode(AlterContext_Info* context, const CDRecordNode* node) {
  return AppendCDRecord(node->Data, node->Signature, node->Length, &context->writer);
}

// Characters [from, to) of a text record in its run's form: effect, BEGIN, the text, colour, END.
RTStatus WriteInOwnForm(AlterContext_Info* context, const StretchGroup& group, const StretchText& text, uint32_t from,
                        uint32_t to) {
  if (to <= from) return kRTOk;
  RTStatus st = kRTOk;
  if (group.Effect != nullptr) st = WriteNode(context, group.Effect);
  if (st == kRTOk && group.Begin != nullptr) st = WriteNode(context, group.Begin);
  if (st == kRTOk)
    st = AppendTextRecord(reinterpret_cast<const char*>(text.Node->Data) + kTextRunFixedSize + from,
                          static_cast<int>(to - from), text.Node->Data, &context->writer);
  if (st == kRTOk && group.Color != nullptr) st = WriteNode(context, group.Color);
  if (st == kRTOk && group.End != nullptr) st = WriteNode(context, group.End);
  return st;
}

// The visible text of a link or button: its pieces in the fonts of the records that held them, each
// with the font of the link or button over it (its colour and underline; the bold and italic of the
// name's parts stay), so that a reader sees which names are links and which have no page yet.
struct VisiblePieces {
  const Stretch* Text;
  uint32_t Begin;
  uint32_t End;
  const char* Font;  // the font the pieces take, in the property-string form a font change reads
};
RTStatus WriteVisiblePieces(AlterContext_Info* context, void* argument) {
  const auto* pieces = static_cast<const VisiblePieces*>(argument);
  FontSpec_Info specs[2] = {};
  FontSpecMask_Info masks[2] = {};
  ParseFontSpec(pieces->Font, nullptr, context->writer.Item, specs, masks);
  OutputStream_Info* writer = &context->writer;
  const std::vector<StretchText>& texts = pieces->Text->Texts;
  auto it = std::upper_bound(texts.begin(), texts.end(), pieces->Begin,
                             [](uint32_t at, const StretchText& t) { return at < t.At; });
  if (it != texts.begin()) --it;
  for (; it != texts.end() && it->At < pieces->End; ++it) {
    const uint32_t from = std::max(pieces->Begin, it->At);
    const uint32_t to = std::min(pieces->End, it->At + it->Count);
    if (to <= from) continue;
    uint8_t head[kTextRunFixedSize];
    std::memcpy(head, it->Node->Data, sizeof head);
    ColorValue color = 0;
    uint16_t highlight = 0;
    ApplyFontSpec(head + kTextRunFontIDAt, &color, &highlight, &specs[0], &masks[0]);
    // A colour beyond the palette's goes in a colour record, as the link builders write it.
    const bool colored = color != 0 || highlight != 0;
    RTStatus st = colored ? AppendBeginRecord(kSigTextRun, 0, writer) : kRTOk;
    if (st == kRTOk)
      st = AppendTextRecord(pieces->Text->Joined.data() + from, static_cast<int>(to - from), head, writer);
    if (st == kRTOk && colored) st = AppendColorRecord(static_cast<uint8_t>(kSigColor), color, highlight, writer);
    if (st == kRTOk && colored) st = AppendEndRecord(kSigTextRun, 0, writer);
    if (st != kRTOk) return st;
  }
  return kRTOk;
}

RTStatus WriteWikiLink(AlterContext_Info* context, const Stretch& stretch, const WikiPlan& plan) {
  MarkWritten mark(context);
  const TavloRTItem* item = context->writer.Item;
  const char* font = plan.What == WikiPlan::Kind::URL        ? item->URLFontOrDefault()
                     : plan.What == WikiPlan::Kind::Document ? item->HyperlinkFontOrDefault()
                                                             : item->ActionHotspotFontOrDefault();
  VisiblePieces pieces{&stretch, plan.VisibleBegin, plan.VisibleEnd, font};
  const std::string shown = stretch.Joined.substr(plan.VisibleBegin, plan.VisibleEnd - plan.VisibleBegin);
  context->linkTextWriter = &WriteVisiblePieces;
  context->linkTextArgument = &pieces;
  RTStatus st = kRTOk;
  switch (plan.What) {
    case WikiPlan::Kind::URL:
      st = EmitURLLinkHotspot(shown.c_str(), static_cast<uint16_t>(shown.size()), plan.URL.c_str(),
                              static_cast<uint16_t>(plan.URL.size()), context);
      break;
    case WikiPlan::Kind::Document:
      st = EmitAnchorLink(shown.c_str(), "", plan.NoteId, plan.Properties.c_str(), context);
      break;
    case WikiPlan::Kind::Compose: {
      LSXLsiSession* session = context->session;
      plat::MemHandle compiled = plat::kNullHandle;
      uint16_t length = 0;
      st = static_cast<RTStatus>(
          plat::FormulaCompile(plan.Formula.data(), plan.Formula.size(), &compiled, &length, nullptr) &
          plat::kStatusMask);
      if (st == kRTOk) {
        const void* code = plat::MemLock(plat::MemFamily::Block, compiled);
        if (code == nullptr || kHotspotCodeOffset + length > sizeof session->TextBuffer) {
          st = kRTNoMemory;
        } else {
          std::memset(session->TextBuffer, 0, kHotspotCodeOffset);
          std::memcpy(session->TextBuffer + kHotspotCodeOffset, code, length);
          session->TextLength = length;
        }
        if (code != nullptr) plat::MemUnlock(plat::MemFamily::Block, compiled);
        plat::MemFree(plat::MemFamily::Block, compiled);
      }
      if (st == kRTOk)
        st = EmitHotspot(kHotspotKindAction, kHotspotRunFormula, shown.c_str(), static_cast<uint16_t>(shown.size()),
                         plan.Properties.c_str(), 0, context);
      session->TextLength = 0;
      break;
    }
  }
  context->linkTextWriter = nullptr;
  context->linkTextArgument = nullptr;
  return st;
}

// ---------------------------------------------------------------------------------------------
// Earlier wiki links and buttons back to names (2816 with the second number 1): a hotspot whose HTML
// class says a wiki call wrote it becomes its delimited name again, in one walk.

uint16_t WrappedOf(const CDRecordNode* node) {
  return node->Length >= kBeginEndWrappedAt + 2 ? plat::GetU16(node->Data + kBeginEndWrappedAt) : 0;
}

bool OpensHotspotBracket(const CDRecordNode* node) {
  if (node == nullptr || node->Signature != kSigBegin) return false;
  const uint16_t wrapped = WrappedOf(node);
  return wrapped == kSigV4HotspotBegin || wrapped == kSigHotspotBegin || wrapped == kSigV5HotspotBegin;
}

bool ClosesHotspotBracket(const CDRecordNode* node) {
  if (node->Signature != kSigEnd) return false;
  const uint16_t wrapped = WrappedOf(node);
  return wrapped == kSigV4HotspotEnd || wrapped == kSigHotspotEnd || wrapped == kSigV5HotspotEnd ||
         wrapped == kSigV4HotspotBegin || wrapped == kSigHotspotBegin || wrapped == kSigV5HotspotBegin;
}

// One hotspot as the walk meets it: its last record, the type of its begin record, the class and title
// of its HTML attributes, its visible text and the head of its first text run.
struct EarlierHotspot {
  const CDRecordNode* Last = nullptr;
  uint16_t Type = 0;
  std::string Class;
  std::string Title;
  std::string Visible;
  std::vector<const CDRecordNode*> Runs;  // the text runs that hold the visible text
};

// False for a hotspot that holds another one, or that the list ends inside.
bool ReadEarlierHotspot(const CDRecordNode* first, EarlierHotspot* out) {
  const bool bracket = first->Signature == kSigBegin;
  bool begun = false;
  for (const CDRecordNode* node = bracket ? first->Next : first; node != nullptr; node = node->Next) {
    g_wikiRecordsRead.fetch_add(1, std::memory_order_relaxed);
    const uint16_t signature = node->Signature;
    if (node->Data == nullptr) return false;
    if (bracket && OpensHotspotBracket(node)) return false;
    if (bracket && ClosesHotspotBracket(node)) {
      out->Last = node;
      return begun;
    }
    if (signature == kSigV4HotspotBegin || signature == kSigHotspotBegin) {
      if (begun && !bracket) return false;
      if (!begun && node->Length >= 6) out->Type = plat::GetU16(node->Data + 4);
      begun = true;
    } else if (signature == kSigV4HotspotEnd || signature == kSigHotspotEnd) {
      if (!bracket) {
        out->Last = node;
        return begun;
      }
    } else if (signature == kSigHTMLAttributes && node->Length >= kHTMLAttributesTextAt) {
      size_t at = kHTMLAttributesTextAt;
      for (size_t part = 0; part < 4; ++part) {
        const size_t n = plat::GetU16(node->Data + kHTMLAttributesLengthAt + 2 * part);
        if (at + n > node->Length) break;
        const std::string_view text(reinterpret_cast<const char*>(node->Data) + at, n);
        if (part == 1) out->Class.assign(text);
        if (part == 3) out->Title.assign(text);
        at += n;
      }
    } else if (signature == kSigTextRun && node->Length >= kTextRunFixedSize) {
      out->Runs.push_back(node);
      out->Visible.append(reinterpret_cast<const char*>(node->Data) + kTextRunFixedSize, node->Length - kTextRunFixedSize);
      if (out->Visible.size() >= kWikiArea) return false;
    }
  }
  return false;
}

// Whether a wiki call wrote a hotspot of this class: buttons "WikiLink" and the tag, links also the
// URL and search classes.
bool IsWikiClass(std::string_view cls, std::string_view tag, bool link) {
  if (!plat::StartsWithNoCase(cls, "WikiLink")) return false;
  const std::string_view rest = cls.substr(8);
  if (!link) return tag.empty() ? rest.empty() : plat::EqualNoCase(rest, tag);
  if (tag.empty())
    return rest.empty() || plat::EqualNoCase(rest, "google") || plat::EqualNoCase(rest, "http") ||
           plat::EqualNoCase(rest, "https") || plat::EqualNoCase(rest, "file");
  return plat::EqualNoCase(rest, "https") || plat::EqualNoCase(rest, "file") || plat::EqualNoCase(rest, tag);
}

RTStatus TurnBackWikiHotspot(AlterActionStep* step, AlterContext_Info* context) {
  const CDRecordNode* node = context->currentNode;
  if (node == nullptr) return kRTOk;
  const bool starts = OpensHotspotBracket(node) ||
                      ((node->Signature == kSigV4HotspotBegin || node->Signature == kSigHotspotBegin) &&
                       !OpensHotspotBracket(node->Prev));
  if (!starts) return kRTOk;
  EarlierHotspot hotspot;
  const std::string_view tag = context->text2 != nullptr ? std::string_view(context->text2) : std::string_view();
  if (!ReadEarlierHotspot(node, &hotspot) ||
      !IsWikiClass(hotspot.Class, tag, hotspot.Type != kHotspotKindAction))
    return kRTOk;
  // The name part: the visible text, or the title (and the visible text as the label) when they differ.
  std::string namePart = hotspot.Visible;
  if (!hotspot.Title.empty() && hotspot.Title != hotspot.Visible) {
    namePart = hotspot.Title;
    const std::string_view before = std::string_view(hotspot.Title).substr(0, hotspot.Title.find('#'));
    if (!before.empty() && before != hotspot.Visible) namePart += "|" + hotspot.Visible;
  }
  std::string before(context->wikiOpen, 2);
  if (!tag.empty()) before += std::string(tag) + ":";
  std::string after(context->wikiClose, 2);
  if (before.size() + namePart.size() + after.size() >= kWikiArea) return kRTOk;
  // The visible text goes back in the fonts of its parts, so that the name keeps its look from call to
  // call; the rest of the name takes the font of the part next to it.
  const bool visibleFirst = namePart.compare(0, hotspot.Visible.size(), hotspot.Visible) == 0;
  const bool visibleLast = !visibleFirst && namePart.size() > hotspot.Visible.size() &&
                           namePart.compare(namePart.size() - hotspot.Visible.size(), std::string::npos,
                                            hotspot.Visible) == 0;
  const uint8_t* firstHead =
      !hotspot.Runs.empty() ? hotspot.Runs.front()->Data : context->writer.Item->State->TextTemplate;
  const uint8_t* lastHead = !hotspot.Runs.empty() ? hotspot.Runs.back()->Data : firstHead;
  OutputStream_Info* writer = &context->writer;
  auto text = [&](const std::string& piece, const uint8_t* head) {
    return piece.empty() ? kRTOk : AppendTextRecord(piece.data(), static_cast<int>(piece.size()), head, writer);
  };
  RTStatus st = kRTOk;
  if (visibleFirst || visibleLast) {
    if (visibleFirst) after.insert(0, namePart.substr(hotspot.Visible.size()));
    else before += namePart.substr(0, namePart.size() - hotspot.Visible.size());
    st = text(before, firstHead);
    for (const CDRecordNode* run : hotspot.Runs)
      if (st == kRTOk)
        st = AppendTextRecord(reinterpret_cast<const char*>(run->Data) + kTextRunFixedSize,
                              static_cast<int>(run->Length - kTextRunFixedSize), run->Data, writer);
    if (st == kRTOk) st = text(after, lastHead);
  } else {
    st = text(before + namePart + after, firstHead);
  }
  if (st != kRTOk) return st;
  context->skipThroughSequence = static_cast<int32_t>(hotspot.Last->Sequence);
  return DropRecord(step);
}

RTStatus ResolveWikiStretch(AlterActionStep* step, AlterContext_Info* context) {
  Stretch stretch;
  ReadStretch(context->currentNode, TargetMayEndBetweenTextRecords(context), &stretch);
  if (stretch.Groups.empty()) return kRTOk;
  std::vector<WikiPlan> plans;
  for (const NameSpan& span : FindNames(stretch.Joined, context->wikiOpen, context->wikiClose)) {
    WikiPlan plan;
    if (PlanWikiName(context, stretch.Joined, span, &plan)) plans.push_back(std::move(plan));
  }
  // Every record of the stretch is written here, and the walk drops them.
  size_t next = 0;  // the first plan whose name ends after the position written
  RTStatus st = kRTOk;
  for (const StretchGroup& group : stretch.Groups) {
    const uint32_t groupBegin = group.TextCount > 0 ? stretch.Texts[group.FirstText].At : 0;
    const StretchText* lastText = group.TextCount > 0 ? &stretch.Texts[group.FirstText + group.TextCount - 1] : nullptr;
    const uint32_t groupEnd = lastText != nullptr ? lastText->At + lastText->Count : 0;
    while (next < plans.size() && plans[next].Name.End <= groupBegin) ++next;
    if (group.TextCount == 0 || next == plans.size() || plans[next].Name.Begin >= groupEnd) {
      for (const CDRecordNode* node : group.Nodes)
        if (st == kRTOk) st = WriteNode(context, node);
      if (st != kRTOk) return st;
      continue;
    }
    for (size_t i = group.FirstText; i < group.FirstText + group.TextCount && st == kRTOk; ++i) {
      const StretchText& text = stretch.Texts[i];
      uint32_t at = text.At;
      const uint32_t end = text.At + text.Count;
      while (at < end && st == kRTOk) {
        while (next < plans.size() && plans[next].Name.End <= at) ++next;
        if (next < plans.size() && plans[next].Name.Begin <= at) {
          if (at == plans[next].Name.Begin) st = WriteWikiLink(context, stretch, plans[next]);
          at = std::min(plans[next].Name.End, end);
        } else {
          const uint32_t to = next < plans.size() ? std::min(plans[next].Name.Begin, end) : end;
          st = WriteInOwnForm(context, group, text, at - text.At, to - text.At);
          at = to;
        }
      }
    }
    if (st != kRTOk) return st;
  }
  context->skipThroughSequence = static_cast<int32_t>(stretch.Groups.back().Nodes.back()->Sequence);
  return DropRecord(step);
}

// ---------------------------------------------------------------------------------------------
// Found texts (2385, 2398)

RTStatus FindInRun(AlterActionStep* step, AlterContext_Info* context, bool link) {
  if (context->text2 == nullptr || context->number2 == 0 || step->Length <= kRunTextAt) return kRTOk;
  if (link && context->writer.InLinkHotspot != 0) return kRTOk;
  const TavloRTChunk* chunk = context->chunk;
  const char* text = reinterpret_cast<const char*>(step->Record + kRunTextAt);
  const uint32_t length = std::min<uint32_t>(step->Length, UINT16_MAX) - kRunTextAt;
  char* scratch = context->session->WorkText;
  uint32_t from = 0;
  bool found = false;
  while (from < length) {
    uint16_t matchLength = 0;
    const int at = FindTextMatch(text + from, static_cast<uint16_t>(length - from), context->text2, context->number2,
                                 chunk->TextWildcards, chunk->CaseSensitive, chunk->AccentSensitive,
                                 chunk->SearchWordBoundaries, chunk->RegularExpression, &matchLength, nullptr);
    if (at < 0 || matchLength == 0) break;
    CopyBoundedText(scratch, kSessionTextSize, reinterpret_cast<const uint8_t*>(text + from + at), matchLength);
    found = true;
    if (link && context->modifies) {
      RTStatus st = AppendTextRecord(text + from, at, context->writer.Item->State->TextTemplate, &context->writer);
      if (st == kRTOk) st = EmitDocLinkHotspot(text + from + at, matchLength, context, 0);
      if (st != kRTOk) return st;
    }
    from += static_cast<uint32_t>(at) + matchLength;
  }
  if (!link || !found || !context->modifies) return kRTOk;
  const RTStatus st =
      AppendTextRecord(text + from, static_cast<int>(length - from), context->writer.Item->State->TextTemplate, &context->writer);
  return st != kRTOk ? st : DropRecord(step);
}

}  // namespace

RTStatus ApplyMatchingAction(AlterActionStep* step, AlterContext_Info* context) {
  if (step == nullptr || context == nullptr) return kRTBadArgument;
  switch (context->actionCode) {
    case kActionLinkMatching:
      if (HoldWrapper(step, context)) return kRTOk;
      if (step->Signature != kSigTextRun) return kRTOk;
      if (context->keywordIndex == nullptr || Flagged(context) || LinkOpen(context) ||
          (step->Length < context->keywordIndex->ShortestKeyword + kRunTextAt + 0u &&
           (context->currentNode == nullptr || !IsReadableTextRun(context->currentNode->Next)) &&
           (context->matchCarryNode == nullptr || context->matchCarryNode != context->currentNode)))
        return PassRun(step, context);
      return MatchKeywords(step, context);
    case kActionWikiMatching:
      if (context->number2 == 1) return context->modifies ? TurnBackWikiHotspot(step, context) : kRTOk;
      if (!context->modifies || !OpensTextRun(context->currentNode) || Flagged(context) || LinkOpen(context) ||
          context->hotspotDepth > 0)
        return kRTOk;
      return ResolveWikiStretch(step, context);
    case 2385:
      return step->Signature == kSigTextRun ? FindInRun(step, context, true) : kRTOk;
    case 2398:
      return step->Signature == kSigTextRun ? FindInRun(step, context, false) : kRTOk;
    default:
      return kRTOk;
  }
}
