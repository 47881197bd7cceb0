#include "store/textsearch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store/altercontext.h"
#include "store/chunkdef.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Characters

// Characters of texts and patterns that FindTextMatch stepped over, in the process so far.
uint64_t g_charactersExamined = 0;

// A text under search: bytes with their length.
struct Text {
  const uint8_t* Bytes;
  size_t Length;

  // Byte length of the character at pos; at least 1 while pos is inside the text.
  size_t CharAt(size_t pos) const {
    ++g_charactersExamined;
    const size_t n = plat::LmbcsCharLength(Bytes + pos, Length - pos);
    return n > 0 ? n : 1;
  }
  // Whether the text holds at least `count` characters; steps over no more of them than that, so
  // that a caller searching a long text piece by piece pays for each piece once, not for the rest of
  // the text at every step.
  bool HasCharacters(size_t count) const {
    size_t pos = 0;
    for (size_t n = 0; n < count; ++n) {
      if (pos >= Length) return false;
      pos += CharAt(pos);
    }
    return true;
  }
  bool IsWordChar(size_t pos) const { return pos < Length && plat::LmbcsIsWordChar(Bytes + pos, Length - pos); }
  bool IsLastChar(size_t pos) const { return pos < Length && pos + CharAt(pos) >= Length; }
  bool IsOneByte(size_t pos, char c) const { return CharAt(pos) == 1 && Bytes[pos] == static_cast<uint8_t>(c); }
  size_t CharCount() const {
    const size_t n = plat::LmbcsCharCount(reinterpret_cast<const char*>(Bytes), Length);
    g_charactersExamined += n;
    return n > 0 ? n : Length;
  }
};

// Compares the pattern characters [p, pEnd) with the text from `at`, one character against one;
// with wildcards a one-byte "?" takes any character. On a match *matched gets the text bytes used.
bool CompareRun(const Text& text, size_t at, const Text& pattern, size_t p, size_t pEnd, bool wildcards,
                unsigned flags, size_t* matched) {
  size_t t = at;
  while (p < pEnd) {
    if (t >= text.Length) return false;
    const size_t pn = std::min(pattern.CharAt(p), pEnd - p);
    const size_t tn = text.CharAt(t);
    const bool any = wildcards && pn == 1 && pattern.Bytes[p] == '?';
    if (!any && plat::LmbcsCompareChar(text.Bytes + t, tn, pattern.Bytes + p, pn, flags) != 0) return false;
    p += pn;
    t += tn;
  }
  *matched = t - at;
  return true;
}

// The matched length of a pattern with a "*" at star whose prefix matched `prefix` bytes from `at`;
// 0 when the suffix is not found (or, with word boundaries, the match is refused).
size_t MatchSuffix(const Text& text, size_t at, size_t prefix, const Text& pattern, size_t star, bool words) {
  const size_t suffixStart = star + 1;
  for (size_t from = at + prefix; from < text.Length; from += text.CharAt(from)) {
    size_t suffix = 0;
    if (!CompareRun(text, from, pattern, suffixStart, pattern.Length, true, plat::kCompareCaseInsensitive, &suffix))
      continue;
    const size_t end = from + suffix;
    // Only the character right after the match decides a word boundary; the one after that is the
    // next word's business ("c*t" is a whole word in "the cat sat").
    if (words && text.IsWordChar(end)) continue;
    return end - at;
  }
  return 0;
}

// Where the first "*" of a wildcard pattern stands (a one-byte character of its own); the pattern's
// length when there is none or wildcards are off.
size_t StarOf(const Text& pattern, bool wildcards) {
  if (!wildcards) return pattern.Length;
  for (size_t p = 0; p < pattern.Length; p += pattern.CharAt(p))
    if (pattern.IsOneByte(p, '*')) return p;
  return pattern.Length;
}

// The characters of the pattern from p to pEnd.
size_t CharsBetween(const Text& pattern, size_t p, size_t pEnd) {
  size_t n = 0;
  for (; p < pEnd; p += pattern.CharAt(p)) ++n;
  return n;
}

}  // namespace

int FindTextMatch(const char* textBytes, uint16_t textLength, const char* patternBytes, uint16_t patternLength,
                  int wildcards, int caseSensitive, int accentSensitive, int wordBoundaries, int /*regularExpression*/,
                  uint16_t* matchLength, const void* /*charsetHandle*/) {
  if (matchLength != nullptr) *matchLength = 0;
  if (textBytes == nullptr || patternBytes == nullptr || textLength == 0 || patternLength == 0) return -1;
  const Text text{reinterpret_cast<const uint8_t*>(textBytes), textLength};
  const Text pattern{reinterpret_cast<const uint8_t*>(patternBytes), patternLength};
  const bool wild = wildcards != 0;
  const bool words = wordBoundaries != 0;
  // A text of fewer characters than the pattern needs holds no match (a wildcard "*" may match none).
  const size_t patternChars = pattern.CharCount();
  const size_t slack = wild ? 1 : 0;
  if (patternChars > slack && !text.HasCharacters(patternChars - slack)) return -1;
  const unsigned flags = (caseSensitive != 0 ? 0u : plat::kCompareCaseInsensitive) |
                         (accentSensitive != 0 ? 0u : plat::kCompareAccentInsensitive);

  const size_t star = StarOf(pattern, wild);

  // Candidates begin at character starts only: a trail byte is no character of its own.
  size_t previous = text.Length;  // start of the character before the candidate; none at first
  for (size_t at = 0; at < text.Length; previous = at, at += text.CharAt(at)) {
    if (words && previous < text.Length && text.IsWordChar(previous)) continue;
    size_t prefix = 0;
    if (!CompareRun(text, at, pattern, 0, star, wild, flags, &prefix)) continue;
    size_t length = 0;
    if (star == pattern.Length) {
      if (words && text.IsWordChar(at + prefix)) continue;  // runs into the next word
      length = prefix;
    } else if (star + 1 == pattern.Length) {
      length = text.Length - at;
    } else {
      length = MatchSuffix(text, at, prefix, pattern, star, words);
      // The suffix was looked for at every character behind this prefix. A later start's prefix,
      // as many characters long, ends no earlier, so no later start can find one either: trying
      // them all would make a miss cost the square of the text's length.
      if (length == 0) return -1;
    }
    if (matchLength != nullptr) *matchLength = static_cast<uint16_t>(length);
    return static_cast<int>(at);
  }
  return -1;
}

uint64_t TextCharactersExamined() { return g_charactersExamined; }

int FindTextMatchAtEnd(const char* textBytes, uint16_t textLength, const char* patternBytes, uint16_t patternLength,
                       int wildcards, int caseSensitive, int accentSensitive, int wordBoundaries,
                       uint16_t* matchLength) {
  if (matchLength != nullptr) *matchLength = 0;
  if (textBytes == nullptr || patternBytes == nullptr || textLength == 0 || patternLength == 0) return -1;
  const Text text{reinterpret_cast<const uint8_t*>(textBytes), textLength};
  const Text pattern{reinterpret_cast<const uint8_t*>(patternBytes), patternLength};
  const bool wild = wildcards != 0;
  const bool words = wordBoundaries != 0;
  const unsigned flags = (caseSensitive != 0 ? 0u : plat::kCompareCaseInsensitive) |
                         (accentSensitive != 0 ? 0u : plat::kCompareAccentInsensitive);
  const size_t star = StarOf(pattern, wild);

  // The text's characters, by where each begins: a match begins at one, and each part of the
  // pattern outside a "*" takes as many characters as it holds.
  std::vector<uint16_t> starts;
  for (size_t at = 0; at < text.Length; at += text.CharAt(at)) starts.push_back(static_cast<uint16_t>(at));
  const size_t chars = starts.size();
  auto beginsWord = [&](size_t i) { return !words || i == 0 || !text.IsWordChar(starts[i - 1]); };
  auto found = [&](size_t i) {
    if (matchLength != nullptr) *matchLength = static_cast<uint16_t>(text.Length - starts[i]);
    return static_cast<int>(starts[i]);
  };
  const size_t prefixChars = CharsBetween(pattern, 0, star);

  if (star == pattern.Length) {
    // A match without a "*" is as many characters long as the pattern: only the text's last that many
    // can hold one that ends with the text.
    if (prefixChars > chars) return -1;
    const size_t i = chars - prefixChars;
    size_t matched = 0;
    if (!beginsWord(i) || !CompareRun(text, starts[i], pattern, 0, star, wild, flags, &matched) ||
        starts[i] + matched != text.Length)
      return -1;
    return found(i);
  }
  if (star + 1 == pattern.Length) {
    // A "*" that ends the pattern runs every match to the text's end: the first match is the one.
    for (size_t i = 0; i + prefixChars <= chars; ++i) {
      size_t matched = 0;
      if (beginsWord(i) && CompareRun(text, starts[i], pattern, 0, star, true, flags, &matched)) return found(i);
    }
    return -1;
  }

  // A suffix: a match takes the first place after its prefix where the suffix is found, so one that ends
  // with the text has its suffix on the text's last characters, and no place between its prefix and
  // those holds the suffix. The last place before them that does (when there is one) bounds where the
  // prefix may end; each start is tried once, and each place once.
  const size_t suffixChars = CharsBetween(pattern, star + 1, pattern.Length);
  if (suffixChars > chars) return -1;
  auto suffixAt = [&](size_t i, size_t* end) {
    size_t matched = 0;
    if (!CompareRun(text, starts[i], pattern, star + 1, pattern.Length, true, plat::kCompareCaseInsensitive, &matched))
      return false;
    *end = starts[i] + matched;
    return !(words && text.IsWordChar(*end));
  };
  const size_t last = chars - suffixChars;
  size_t end = 0;
  if (!suffixAt(last, &end) || end != text.Length) return -1;
  size_t firstPlace = 0;  // the first character at which a prefix may end
  for (size_t i = last; i-- > 0;) {
    if (suffixAt(i, &end)) {
      firstPlace = i + 1;
      break;
    }
  }
  for (size_t place = std::max(firstPlace, prefixChars); place <= last; ++place) {
    const size_t i = place - prefixChars;
    size_t matched = 0;
    if (beginsWord(i) && CompareRun(text, starts[i], pattern, 0, star, true, flags, &matched)) return found(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Replacement

namespace {

// Appends bytes to a bounded output; false (and nothing written) when they do not fit with the
// terminating zero.
struct BoundedOutput {
  char* Start;
  size_t Capacity;
  size_t Used = 0;

  bool Append(const char* bytes, size_t length) {
    if (length > Capacity - 1 - Used) return false;
    if (length > 0) std::memcpy(Start + Used, bytes, length);
    Used += length;
    Start[Used] = '\0';
    return true;
  }
};

size_t MeasureText(const char* text, uint16_t length) {
  if (text == nullptr) return 0;
  return length != 0 ? length : strnlen(text, 0xFFFF);
}

constexpr uint16_t kActionReplaceByMatchLength = 2399;

}  // namespace

uint16_t ReplaceTextMatches(const char* text, uint16_t textLength, AlterContext_Info* context) {
  if (context == nullptr || context->session == nullptr) return 0;
  LSXLsiSession* session = context->session;
  BoundedOutput out{session->OptionValue, sizeof session->OptionValue};
  out.Start[0] = '\0';
  if (text == nullptr) textLength = 0;

  const bool own = context->FindText != nullptr;
  const char* find = own ? context->FindText : context->text2;
  const size_t findLength = own ? MeasureText(find, context->FindTextLength) : MeasureText(find, context->number2);
  const char* replacement = own ? context->ReplacementText : context->text1;
  const size_t replacementLength =
      own ? MeasureText(replacement, context->ReplacementTextLength) : MeasureText(replacement, context->number1);
  const int wildcards = own ? context->FindWildcards : context->textWildcards;
  const TavloRTChunk* chunk = context->chunk;
  const int caseSensitive = chunk != nullptr ? chunk->CaseSensitive : 0;
  const int accentSensitive = chunk != nullptr ? chunk->AccentSensitive : 1;
  const int words = chunk != nullptr ? chunk->SearchWordBoundaries : 0;
  const int regularExpression = chunk != nullptr ? chunk->RegularExpression : 0;

  size_t pos = 0;
  if (find != nullptr && findLength > 0 && findLength <= 0xFFFF) {
    while (pos < textLength) {
      uint16_t matched = 0;
      const int at = FindTextMatch(text + pos, static_cast<uint16_t>(textLength - pos), find,
                                   static_cast<uint16_t>(findLength), wildcards, caseSensitive, accentSensitive, words,
                                   regularExpression, &matched, session->State != nullptr ? session->State->CharsetInfo
                                                                                            : nullptr);
      if (at < 0 || matched == 0) break;
      const char* match = text + pos + at;
      const size_t kept = plat::LmbcsFitLength(match, matched, sizeof session->WorkText - 1);
      std::memcpy(session->WorkText, match, kept);
      session->WorkText[kept] = '\0';

      size_t contributed = replacementLength;
      if (context->actionCode == kActionReplaceByMatchLength) contributed = std::min<size_t>(matched, replacementLength);
      if (!out.Append(text + pos, static_cast<size_t>(at)) ||
          !out.Append(replacement != nullptr ? replacement : "", replacement != nullptr ? contributed : 0)) {
        out.Start[0] = '\0';
        return kReplaceResultTooLong;
      }
      pos += static_cast<size_t>(at) + matched;
    }
  }
  if (!out.Append(text + pos, textLength - pos)) {
    out.Start[0] = '\0';
    return kReplaceResultTooLong;
  }
  return static_cast<uint16_t>(out.Used);
}

// ---------------------------------------------------------------------------------------------
// Walking an item for a named element or a text run

namespace {

constexpr size_t kColorHeader = 2;

// The item's working record list for one search: the list it holds, or one loaded for the search
// and dropped afterwards.
class SearchRecords {
 public:
  explicit SearchRecords(TavloRTItem* item) : item_(item) {
    if (item == nullptr || item->State == nullptr) return;
    if (item->State->CachedRecords != nullptr) {
      list_ = item->State->CachedRecords;
      // A search reads to the body's end: a list a text answer left short of it is read on first.
      if (RecordsPending(list_)) LoadMoreRecords(list_, UINT32_MAX);
      return;
    }
    loaded_ = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
    list_ = loaded_;
  }
  ~SearchRecords() {
    if (loaded_ == nullptr) return;
    FreeCDRecordList(item_->Session, loaded_);
    delete loaded_;
  }
  SearchRecords(const SearchRecords&) = delete;
  SearchRecords& operator=(const SearchRecords&) = delete;

  CDRecordNode* First() const { return list_ != nullptr ? list_->FirstNode : nullptr; }

 private:
  TavloRTItem* item_;
  CDRecordList_Info* list_ = nullptr;
  CDRecordList_Info* loaded_ = nullptr;
};

TavloRTItem* ItemOf(TavloRTChunk* chunk) { return chunk != nullptr ? chunk->Item : nullptr; }

uint16_t WrappedBy(const CDRecordNode* node) {
  return node->Length >= kBeginEndWrappedAt + 2 && node->Data != nullptr ? plat::GetU16(node->Data + kBeginEndWrappedAt) : 0;
}

bool InWindow(uint32_t record, int within, uint32_t first, uint32_t last) {
  if (within != 0) return (first == 0 || record >= first) && (last == 0 || record <= last);
  return record > last;
}

// The name a held name record gives: the HTML id of an HTML-attribute record, or a button's label.
void NameOf(const CDRecordNode* node, const char** name, uint16_t* length) {
  *name = nullptr;
  *length = 0;
  if (node->Data == nullptr) return;
  if (node->Signature == kSigButton) {
    if (node->Length <= kButtonLabelAt) return;
    *name = reinterpret_cast<const char*>(node->Data + kButtonLabelAt);
    *length = static_cast<uint16_t>(node->Length - kButtonLabelAt);
    return;
  }
  if (node->Length < kHTMLAttributesTextAt) return;
  const size_t stated = plat::GetU16(node->Data + kHTMLAttributesLengthAt);
  *name = reinterpret_cast<const char*>(node->Data + kHTMLAttributesTextAt);
  *length = static_cast<uint16_t>(std::min<size_t>(stated, node->Length - kHTMLAttributesTextAt));
}

}  // namespace

uint32_t FindNamedChunkTarget(TavloRTChunk* chunk, int within, uint32_t firstRecord, uint32_t lastRecord,
                              const char* name, uint16_t nameLength, uint16_t mode, ChunkTargetType kind,
                              const char* /*unused*/) {
  if (firstRecord == 0 || lastRecord == 0 || chunk == nullptr) return 0;
  CDRecordSignature element = 0;
  CDRecordSignature nameSignature = kSigHTMLAttributes;
  switch (kind) {
    case kKindTable: element = kSigPreTableBegin; break;
    case kKindButton: element = nameSignature = kSigButton; break;
    case kKindLayer: element = kSigLayer; break;
    default: return 0;  // no other kind carries a name to search
  }

  SearchRecords records(ItemOf(chunk));
  uint32_t count = 0;
  bool inGroup = false;
  const CDRecordNode* nameRecord = nullptr;
  for (const CDRecordNode* node = records.First(); node != nullptr; node = node->Next) {
    if (node->Signature == kSigBegin && WrappedBy(node) == element) {
      ++count;
      inGroup = true;
      nameRecord = nullptr;
    } else if (node->Signature == kSigEnd && WrappedBy(node) == element) {
      inGroup = false;
      nameRecord = nullptr;
    } else if (node->Signature == element && !inGroup) {
      ++count;
    } else if (inGroup && nameRecord == nullptr && node->Signature == nameSignature) {
      nameRecord = node;
    }
    if (nameRecord == nullptr || !InWindow(node->Sequence, within, firstRecord, lastRecord)) continue;
    const char* candidate = nullptr;
    uint16_t candidateLength = 0;
    NameOf(nameRecord, &candidate, &candidateLength);
    if (MatchTextByMode(candidate, candidateLength, name, nameLength, mode, chunk->TextWildcards, chunk->CaseSensitive,
                        chunk->AccentSensitive, chunk->SearchWordBoundaries, chunk->RegularExpression, nullptr,
                        nullptr) != 0)
      return count;
  }
  return 0;
}

namespace {

std::string_view TextOf(const CDRecordNode* node) {
  return {reinterpret_cast<const char*>(node->Data + kTextRunFixedSize), node->Length - kTextRunFixedSize};
}

// The text records of one run as a reader sees it: plain text records (outside a BEGIN/END group) one
// after another in the same font, which the import cuts long text into (inside words, too). A match of
// the run's text is the run's; the record it begins in is the instance found.
class PlainRun {
 public:
  // The run that begins at `first`: its records that follow in the window.
  PlainRun(const CDRecordNode* first, int within, uint32_t firstRecord, uint32_t lastRecord) {
    for (const CDRecordNode* node = first; node != nullptr; node = node->Next) {
      if (!IsReadableTextRun(node) || !InWindow(node->Sequence, within, firstRecord, lastRecord)) break;
      if (node != first && std::memcmp(node->Data + kTextRunFontIDAt, first->Data + kTextRunFontIDAt, kFontIDSize) != 0)
        break;
      nodes_.push_back(node);
    }
  }
  // Whether the record is the first of its run in the window (the records before it are not of it).
  static bool Begins(const CDRecordNode* node, int within, uint32_t firstRecord, uint32_t lastRecord) {
    const CDRecordNode* before = node->Prev;
    return !IsReadableTextRun(before) || !InWindow(before->Sequence, within, firstRecord, lastRecord) ||
           std::memcmp(before->Data + kTextRunFontIDAt, node->Data + kTextRunFontIDAt, kFontIDSize) != 0;
  }

  size_t Size() const { return nodes_.size(); }
  const CDRecordNode* Last() const { return nodes_.back(); }

  // The index of the record in which the first match of the mode begins, or -1.
  long Match(const char* pattern, uint16_t patternLength, uint16_t mode, const TavloRTChunk& chunk) const {
    const bool star = chunk.TextWildcards != 0 && std::memchr(pattern, '*', patternLength) != nullptr;
    // How far into the records after its own a match may reach: a character of the text (three bytes at
    // most) for each of the pattern's and one for a word boundary; a "*" reaches as far as one search
    // takes.
    const size_t reach = star ? kMaxSearched : 3u * (static_cast<size_t>(patternLength) + 1u);
    const uint16_t words = chunk.SearchWordBoundaries;
    switch (mode) {
      // A match of the whole run, or of its start, begins in the run's first record that holds text:
      // empty records of the same font before it hold none of it.
      case kMatchExact: {
        const std::string text = Joined(0, 0, kMaxSearched + 1);
        if (text.size() > kMaxSearched) return -1;
        return Matches(text, pattern, patternLength, mode, chunk) ? FirstWithText() : -1;
      }
      case kMatchStarts: {
        const long first = FirstWithText();
        const std::string text = Joined(0, 0, TextOf(nodes_[static_cast<size_t>(first)]).size() + reach);
        return Matches(text, pattern, patternLength, mode, chunk) ? first : -1;
      }
      case kMatchSubstring:
        for (size_t i = 0; i < nodes_.size(); ++i) {
          const size_t own = TextOf(nodes_[i]).size();
          const size_t from = words != 0 && i > 0 ? WordGoingOn(i) : 0;
          if (from >= own) continue;
          const std::string text = Joined(i, from, own - from + reach);
          const int at = FindTextMatch(text.data(), static_cast<uint16_t>(text.size()), pattern, patternLength,
                                       chunk.TextWildcards, chunk.CaseSensitive, chunk.AccentSensitive, words,
                                       chunk.RegularExpression, nullptr, nullptr);
          if (at >= 0 && static_cast<size_t>(at) < own - from) return static_cast<long>(i);
        }
        return -1;
      case kMatchEnds: {
        // The run's last records, as many as one search takes whole.
        size_t first = nodes_.size() - 1;
        size_t length = TextOf(nodes_[first]).size();
        while (first > 0 && length + TextOf(nodes_[first - 1]).size() <= kMaxSearched)
          length += TextOf(nodes_[--first]).size();
        const std::string text = Joined(first, 0, kMaxSearched);
        const int at = FindTextMatchAtEnd(text.data(), static_cast<uint16_t>(text.size()), pattern, patternLength,
                                          chunk.TextWildcards, chunk.CaseSensitive, chunk.AccentSensitive, words,
                                          nullptr);
        if (at < 0) return -1;
        // A match at the head of records that do not begin the run may begin inside a word.
        if (at == 0 && first > 0 && words != 0 && EndsInWord(first - 1)) return -1;
        size_t offset = static_cast<size_t>(at);
        for (size_t i = first; i < nodes_.size(); ++i) {
          const size_t own = TextOf(nodes_[i]).size();
          if (offset < own) return static_cast<long>(i);
          offset -= own;
        }
        return -1;
      }
      default:
        return -1;
    }
  }

 private:
  static constexpr size_t kMaxSearched = 0xFFFF;

  static bool Matches(const std::string& text, const char* pattern, uint16_t patternLength, uint16_t mode,
                      const TavloRTChunk& chunk) {
    return MatchTextByMode(text.data(), static_cast<uint16_t>(text.size()), pattern, patternLength,
                           static_cast<ChunkMatchMode>(mode), chunk.TextWildcards, chunk.CaseSensitive,
                           chunk.AccentSensitive, chunk.SearchWordBoundaries, chunk.RegularExpression, nullptr,
                           nullptr) != 0;
  }

  // The text of the records from record `first` (its bytes from `from`) on, at most `limit` bytes (and
  // never more than one search takes).
  std::string Joined(size_t first, size_t from, size_t limit) const {
    limit = std::min(limit, kMaxSearched);
    std::string text;
    for (size_t i = first; i < nodes_.size() && text.size() < limit; ++i) {
      std::string_view own = TextOf(nodes_[i]);
      if (i == first) own.remove_prefix(std::min(from, own.size()));
      text.append(own.substr(0, limit - text.size()));
    }
    return text;
  }

  // The first record of the run that holds text (the first record when none does).
  long FirstWithText() const {
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (!TextOf(nodes_[i]).empty()) return static_cast<long>(i);
    return 0;
  }

  bool EndsInWord(size_t i) const {
    const std::string_view text = TextOf(nodes_[i]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t last = text.size();
    for (size_t at = 0; at < text.size(); at += std::max<size_t>(1, plat::LmbcsCharLength(bytes + at, text.size() - at)))
      last = at;
    return last < text.size() && plat::LmbcsIsWordChar(bytes + last, text.size() - last);
  }

  // Where the word that record i-1 ends in goes on to in record i: no whole word begins before.
  size_t WordGoingOn(size_t i) const {
    if (!EndsInWord(i - 1)) return 0;
    const std::string_view text = TextOf(nodes_[i]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t end = 0;
    while (end < text.size() && plat::LmbcsIsWordChar(bytes + end, text.size() - end))
      end += std::max<size_t>(1, plat::LmbcsCharLength(bytes + end, text.size() - end));
    return end;
  }

  std::vector<const CDRecordNode*> nodes_;
};

}  // namespace

uint32_t FindTextChunkTarget(TavloRTChunk* chunk, int within, uint32_t firstRecord, uint32_t lastRecord,
                             const char* text, uint16_t textLength, uint16_t mode, const FontSpec_Info* spec,
                             const FontSpecMask_Info* mask) {
  if (firstRecord == 0 || lastRecord == 0 || chunk == nullptr) return 0;
  // Without a font text nothing is constrained.
  const FontSpec_Info noSpec{};
  const FontSpecMask_Info noMask{};
  if (spec == nullptr || mask == nullptr) {
    spec = &noSpec;
    mask = &noMask;
  }

  SearchRecords records(ItemOf(chunk));
  uint32_t count = 0;
  bool inGroup = false;
  bool seekingColor = false;
  const uint8_t* groupColor = nullptr;
  for (const CDRecordNode* node = records.First(); node != nullptr; node = node->Next) {
    if (node->Signature == kSigBegin && WrappedBy(node) == kSigTextRun) {
      ++count;
      inGroup = true;
      seekingColor = true;
      groupColor = nullptr;
      continue;
    }
    if (node->Signature == kSigEnd) {
      seekingColor = false;
      if (WrappedBy(node) == kSigTextRun) {
        inGroup = false;
        groupColor = nullptr;
      }
      continue;
    }
    if (node->Signature == kSigColor && seekingColor) {
      if (node->Data != nullptr && node->Length >= kColorHeader + kTextColorValueSize)
        groupColor = node->Data + kColorHeader;
      seekingColor = false;
      continue;
    }
    if (node->Signature != kSigTextRun || node->Data == nullptr || node->Length < kTextRunFixedSize) continue;
    if (!inGroup) ++count;
    if (!InWindow(node->Sequence, within, firstRecord, lastRecord)) continue;
    if (!inGroup && mode >= kMatchExact && mode <= kMatchSubstring && text != nullptr && textLength > 0) {
      // A run of plain records is matched as the one text a reader sees; its records are its instances.
      // Each run is judged at its first record in the window.
      if (!PlainRun::Begins(node, within, firstRecord, lastRecord)) continue;
      const PlainRun run(node, within, firstRecord, lastRecord);
      if (run.Size() > 1) {
        if (FontMatchesSpecExtended(node->Data + 4, nullptr, spec, mask) != 0) {
          const long found = run.Match(text, textLength, mode, *chunk);
          if (found >= 0) return count + static_cast<uint32_t>(found);
        }
        count += static_cast<uint32_t>(run.Size() - 1);
        node = run.Last();
        continue;
      }
    }
    if (FontMatchesSpecExtended(node->Data + 4, inGroup ? groupColor : nullptr, spec, mask) == 0) continue;
    const auto* run = reinterpret_cast<const char*>(node->Data + kTextRunFixedSize);
    const auto runLength = static_cast<uint16_t>(node->Length - kTextRunFixedSize);
    if (mode == 0 || MatchTextByMode(run, runLength, text, textLength, mode, chunk->TextWildcards,
                                     chunk->CaseSensitive, chunk->AccentSensitive, chunk->SearchWordBoundaries,
                                     chunk->RegularExpression, nullptr, nullptr) != 0)
      return count;
  }
  return 0;
}
