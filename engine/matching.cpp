// Keyword and wiki matching inside the walk (2385, 2386, 2398, 2816): the text runs of the target are
// searched for the keywords of the session's keyword index, or read as delimited wiki names, and the
// matches are written as links, popups, highlights or new text while the walk rebuilds the item.
//
// A run that is split keeps the wrapper around it: the BEGIN bracket or text effect ahead of a run is
// held back (the walk context's PendingWrapperList) and replayed around every piece written. Records
// written for a match carry node flag 4, so that a later pass never matches them again.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "builders/links.h"
#include "builders/richtextcopy.h"
#include "engine/actionfamilies.h"
#include "engine/designcollection.h"
#include "engine/matching.h"
#include "engine/pabhelpers.h"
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
constexpr uint32_t kColorRecordShort = 8;   // a colour record with one colour value ...
constexpr uint32_t kColorRecordLong = 14;   // ... and with a second one
constexpr uint16_t kColorSecondValue = 0x10;           // names, labels and properties of a wiki link
constexpr char kWikiDefaultView[] = "$QVWL";
constexpr char kSearchPrefixSetting[] = "TavloWikiSearchURL";
constexpr char kSearchPrefixDefault[] = "https://www.google.com/search?q=";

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

// Letter slots: per letter the first offset from `from` where it starts a word (everyWord false) or
// stands at all (true); the run's length where it does not.
void FillLetterSlots(KeywordIndex* index, const uint8_t* run, uint32_t length, uint32_t from, bool anyPosition) {
  for (auto& slot : index->LetterSlots) slot = static_cast<uint16_t>(length);
  const uint32_t shortest = std::max<uint32_t>(index->ShortestKeyword, 1);
  for (uint32_t at = from; at + shortest <= length; ++at) {
    const uint8_t c = run[at];
    if (!IsLetter(c)) continue;
    if (!anyPosition && at > kRunTextAt && IsLetter(run[at - 1])) continue;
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

RTStatus MatchKeywords(AlterActionStep* step, AlterContext_Info* context) {
  KeywordIndex* index = context->keywordIndex;
  const uint8_t* run = step->Record;
  const uint32_t length = std::min<uint32_t>(step->Length, UINT16_MAX);
  uint32_t writtenUpTo = kRunTextAt;
  bool matchedAny = false;
  // Keywords that may end or stand inside a word are looked for from every letter.
  FillLetterSlots(index, run, length, kRunTextAt, index->MatchMode >= 3);
  uint32_t* used = index->KeywordUsed();
  const uint8_t* firstLetters = index->FirstLetters();

  for (uint16_t k = 0; k < index->KeywordCount && writtenUpTo < length; ++k) {
    const uint8_t first = firstLetters != nullptr ? firstLetters[k] : 0;
    const bool letter = first >= 'a' && first <= 'z';
    if (letter && index->LetterSlots[first - 'a'] >= length) continue;
    if (index->SingleMatch && used != nullptr && used[k] != 0) continue;
    const std::string keyword = KeywordText(index, k);
    if (keyword.size() < 2 || writtenUpTo + keyword.size() > length) continue;
    uint32_t at = letter ? std::max<uint32_t>(index->LetterSlots[first - 'a'], writtenUpTo) : writtenUpTo;
    for (; at + keyword.size() <= length; ++at) {
      if (index->SingleMatch && used != nullptr && used[k] != 0) break;
      if (!MatchesAt(run, at, keyword)) continue;
      uint32_t begin = at;
      uint32_t end = at + static_cast<uint32_t>(keyword.size());
      const bool before = begin > kRunTextAt && IsLetter(run[begin - 1]);
      const bool after = end < length && IsLetter(run[end]);
      // A candidate inside a word of the wrong kind is passed over; the scan goes on behind it.
      const uint16_t mode = index->MatchMode;
      if ((mode == 2 && before) || (mode == 3 && after) || (mode == 1 && (before || after))) {
        if (!index->ReplaceExtra || mode == 1 || (mode == 2 && before) || (mode == 3 && after)) continue;
      }
      if (index->ReplaceExtra && (mode == 2 || mode == 1))
        while (end < length && IsLetter(run[end])) ++end;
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
      FillLetterSlots(index, run, length, end, true);
      at = end - 1;
    }
  }
  if (!matchedAny) return PassRun(step, context);
  if (context->modifies) {
    const RTStatus st = WritePiece(step, writtenUpTo, length, context);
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

RTStatus ResolveWikiName(AlterActionStep* step, AlterContext_Info* context) {
  const uint8_t* run = step->Record;
  const uint32_t length = std::min<uint32_t>(step->Length, UINT16_MAX);
  const std::string_view tag = context->text2 != nullptr ? std::string_view(context->text2) : std::string_view();
  const uint32_t tagPart = tag.empty() ? 0 : static_cast<uint32_t>(tag.size()) + 1;
  if (length < 13 + tagPart) return PassRun(step, context);
  const std::string_view text(reinterpret_cast<const char*>(run + kRunTextAt), length - kRunTextAt);
  if (text[0] != context->wikiOpen[0] || text[1] != context->wikiOpen[1] ||
      text[text.size() - 1] != context->wikiClose[0] || text[text.size() - 2] != context->wikiClose[1])
    return PassRun(step, context);
  if (!tag.empty() && !plat::StartsWithNoCase(text.substr(2), tag)) return PassRun(step, context);
  const std::string_view inner = text.substr(2 + tagPart, text.size() - 4 - tagPart);
  const size_t bar = inner.find('|');
  const std::string_view target = inner.substr(0, bar);
  std::string_view label = bar == std::string_view::npos ? NameOf(target) : inner.substr(bar + 1);
  while (bar != std::string_view::npos && label.size() > 0 && label.back() == context->wikiClose[0])
    label.remove_suffix(1);
  // Names too long for their areas stay text.
  if (target.empty() || target.size() >= kWikiArea || label.size() >= kWikiArea) return PassRun(step, context);

  MarkWritten mark(context);
  const bool hasLabel = bar != std::string_view::npos;
  for (const std::string_view scheme : {"http:", "https:", "file:", "mailto:"}) {
    if (!plat::StartsWithNoCase(target, scheme) || target.size() < (scheme == "mailto:" ? 7u : 6u)) continue;
    std::string_view visible = label;
    if (!hasLabel) {
      visible = target.substr(scheme.size());
      while (!visible.empty() && (visible.front() == '/' || visible.front() == ':')) visible.remove_prefix(1);
    }
    const std::string shown(visible);
    const std::string url(target);
    const RTStatus st = EmitURLLinkHotspot(shown.c_str(), static_cast<uint16_t>(shown.size()), url.c_str(),
                                           static_cast<uint16_t>(url.size()), context);
    return st != kRTOk ? st : DropRecord(step);
  }
  if (plat::StartsWithNoCase(target, "google:") && target.size() >= 8) {
    const std::string_view rest = target.substr(7);
    char prefix[kWikiArea] = {};
    if (!plat::SettingText(kSearchPrefixSetting, prefix, sizeof prefix) || prefix[0] == '\0')
      std::strcpy(prefix, kSearchPrefixDefault);
    const std::string url = std::string(prefix) + QueryEncoded(rest);
    const std::string shown(hasLabel ? label : rest);
    if (url.size() > UINT16_MAX) return PassRun(step, context);
    const RTStatus st = EmitURLLinkHotspot(shown.c_str(), static_cast<uint16_t>(shown.size()), url.c_str(),
                                           static_cast<uint16_t>(url.size()), context);
    return st != kRTOk ? st : DropRecord(step);
  }

  // A document of the view whose first sorted column is the name.
  LSXLsiSession* session = context->session;
  const std::string name(NameOf(target));
  const char* view = context->text1 != nullptr && context->text1[0] != '\0' ? context->text1 : kWikiDefaultView;
  uint32_t table = 0;
  RTStatus st = CollectMatchingNotes(session, session->State->CachedDatabase, view, name.c_str(), &table, 0);
  CloseCachedCollection(session);
  if (st != kRTOk) return PassRun(step, context);
  const std::vector<plat::NoteId> ids = plat::IdTableEntries(table);
  plat::IdTableFree(table);
  if (ids.empty()) return PassRun(step, context);

  const char titleQuote = QuoteAbsentFrom(target);
  const size_t hash = target.find('#', 1);
  std::string anchor;
  if (hash != std::string_view::npos) {
    anchor.assign(target.substr(hash + 1));
    for (char& c : anchor)
      if (c == ' ' || c == ':' || c == '\'' || c == '"') c = '_';
  }
  const char anchorQuote = QuoteAbsentFrom(anchor);
  if (titleQuote == 0 || anchorQuote == 0) return PassRun(step, context);
  std::string properties = "Class='WikiLink$3' Title=";
  properties += titleQuote;
  properties.append(target);
  properties += titleQuote;
  properties += ' ';
  if (hash != std::string_view::npos) {
    properties += "Anchor=";
    properties += anchorQuote;
    properties += anchor;
    properties += anchorQuote;
  }
  const std::string shown(label);
  st = EmitAnchorLink(shown.c_str(), "", ids.front(), properties.c_str(), context);
  return st != kRTOk ? st : DropRecord(step);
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
          step->Length < context->keywordIndex->ShortestKeyword + kRunTextAt + 0u)
        return PassRun(step, context);
      return MatchKeywords(step, context);
    case kActionWikiMatching:
      if (HoldWrapper(step, context)) return kRTOk;
      if (step->Signature != kSigTextRun) return kRTOk;
      if (Flagged(context) || LinkOpen(context)) return PassRun(step, context);
      return ResolveWikiName(step, context);
    case 2385:
      return step->Signature == kSigTextRun ? FindInRun(step, context, true) : kRTOk;
    case 2398:
      return step->Signature == kSigTextRun ? FindInRun(step, context, false) : kRTOk;
    default:
      return kRTOk;
  }
}
