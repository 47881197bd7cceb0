#include "store/chunkdef.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "store/rtchunk.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "platform/lmbcs.h"
#include "store/textsearch.h"
#include "store/librarylock.h"

namespace {

constexpr char kBlank = ' ';
// Stands in the scanning copy for every byte of a multi-byte character, so that no trail byte is
// ever taken for a separator, a quote, a digit or a letter of a keyword.
constexpr char kOpaqueByte = '\x01';

// A definition as the scanner sees it: `upper` is the caller's text with its one-byte ASCII letters
// upper-cased, `shape` is `upper` with the bytes of multi-byte characters made opaque. All three
// have the same length, so a position found in `shape` addresses the same character in the others.
struct DefinitionText {
  std::string_view original;
  std::string upper;
  std::string shape;
};

bool BuildDefinitionText(std::string_view original, DefinitionText* out) {
  try {
    out->original = original;
    out->upper.assign(original);
    out->shape.assign(original);
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t i = 0;
  while (i < original.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(original.data()) + i;
    const size_t n = plat::LmbcsCharLength(p, original.size() - i);
    if (n <= 1) {
      const char c = original[i];
      if (c >= 'a' && c <= 'z') out->upper[i] = out->shape[i] = static_cast<char>(c - 'a' + 'A');
      ++i;
    } else {
      for (size_t k = 0; k < n; ++k) out->shape[i + k] = kOpaqueByte;
      i += n;
    }
  }
  return true;
}

// One clause of the definition: the byte range [begin, end) of the texts.
class ClauseScanner {
 public:
  ClauseScanner(const DefinitionText& text, size_t begin, size_t end) : t_(text), begin_(begin), end_(end) {}

  size_t Begin() const { return begin_; }
  size_t End() const { return end_; }
  char At(size_t pos) const { return pos < end_ ? t_.shape[pos] : '\0'; }
  size_t SkipBlanks(size_t pos) const {
    while (pos < end_ && t_.shape[pos] == kBlank) ++pos;
    return pos;
  }
  size_t Find(size_t pos, char c) const {
    while (pos < end_ && t_.shape[pos] != c) ++pos;
    return pos;
  }
  bool StartsWith(size_t pos, std::string_view word) const {
    return pos <= end_ && end_ - pos >= word.size() && std::string_view(t_.shape).substr(pos, word.size()) == word;
  }
  std::string_view Original(size_t from, size_t to) const { return t_.original.substr(from, to - from); }
  std::string_view Upper(size_t from, size_t to) const { return std::string_view(t_.upper).substr(from, to - from); }

 private:
  const DefinitionText& t_;
  size_t begin_;
  size_t end_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsQuote(char c) { return c == '\'' || c == '"' || c == '|'; }

struct TypeWord {
  std::string_view Word;
  ChunkTargetType Kind;
};

// The type words of the language. Where one word begins another ("GRAPHIC" and "GRAPHICHOTSPOT",
// "PARAGRAPH" and "PARAGRAPHLIST") the longest one that the text begins with is taken, so every kind
// can be named. "HR", the name the printer writes for horizontal rules, is read back as well.
constexpr TypeWord kTypeWords[] = {
    {"EVERYTHING", kKindEverything},
    {"TABLE", kKindTable},
    {"HOTSPOT", kKindHotspot},
    {"COLUMN", kKindColumn},
    {"ROW", kKindRow},
    {"BUTTON", kKindButton},
    {"SECTION", kKindSection},
    {"DOCLINK", kKindDoclink},
    {"FILE", kKindFile},
    {"RECORD", kKindRecord},
    {"STYLIZEDTEXT", kKindStylizedText},
    {"RAWTEXT", kKindRawText},
    {"OLEOBJECT", kKindOleObject},
    {"ANCHOR", kKindAnchor},
    {"IMAGEHOTSPOT", kKindGraphicHotspot},
    {"GRAPHICHOTSPOT", kKindGraphicHotspot},
    {"GRAPHIC", kKindGraphic},
    {"HYPERLINK", kKindHyperlink},
    {"POPUP", kKindPopup},
    {"ACTIONHOTSPOT", kKindActionHotspot},
    {"FIELD", kKindField},
    {"EVENT", kKindEvent},
    {"PARAGRAPHLIST", kKindParagraphList},
    {"PARAGRAPH", kKindParagraph},
    {"XML", kKindXML},
    {"HTML", kKindHTML},
    {"XHTML", kKindXHTML},
    {"SUBFORM", kKindSubform},
    {"COMPUTEDTEXT", kKindComputedText},
    {"HORIZONTALRULE", kKindHR},
    {"HR", kKindHR},
    {"PASSTHRUHTML", kKindPassthruHTML},
    {"LAYER", kKindLayer},
    {"LAYOUT", kKindLayoutRegion},
    {"URLLINK", kKindURLLink},
    {"IMAGEMAP", kKindImageMap},
    {"IGNORE", kKindIgnored},
    {"DELIMITEDHTML", kKindDelimitedHTML},
    {"TEXT", kKindText},
    {"NONBLANKTEXT", kKindNonBlankText},
};

bool FindTypeWord(const ClauseScanner& s, size_t pos, ChunkTargetType* kind) {
  size_t best = 0;
  for (const TypeWord& w : kTypeWords) {
    if (w.Word.size() > best && s.StartsWith(pos, w.Word)) {
      best = w.Word.size();
      *kind = w.Kind;
    }
  }
  return best > 0;
}

// Row and Column select within a table: the clause before must hold a table, a row or a column. The
// container may be entered by Contains or by Inside («Inside Table 1; Row 2-3»).
bool ContextHolds(const chunkdef_info* context, ChunkTargetType a, ChunkTargetType b) {
  if (context == nullptr) return false;
  if (context->Relation != kRelationContains && context->Relation != kRelationInside) return false;
  return context->TargetType == a || context->TargetType == b;
}

// "WITH" after Starts or Ends, the character after it and the blanks that follow.
size_t SkipWith(const ClauseScanner& s, size_t pos) {
  if (!s.StartsWith(pos, "WITH")) return pos;
  pos += 4;
  if (pos < s.End()) ++pos;
  return s.SkipBlanks(pos);
}

// A decimal number up to its first non-digit (none: 0). False when it does not fit 16 bits, or when
// `needDigit` asks for one and none is there.
bool ReadNumber(const ClauseScanner& s, size_t* pos, uint16_t* value, bool needDigit = false) {
  if (needDigit && !IsDigit(s.At(*pos))) return false;
  uint32_t n = 0;
  while (IsDigit(s.At(*pos))) {
    n = n * 10 + static_cast<uint32_t>(s.At(*pos) - '0');
    if (n > 0xFFFF) return false;
    ++*pos;
  }
  *value = static_cast<uint16_t>(n);
  return true;
}

// How the index list is read. The current form reads it whole: each entry a number, a range "n-m"
// with n not above m, or "*", entries separated by ","; anything else (a "*" in a range, a range
// whose end is missing or lies before its start, a second number without a comma, a decimal point)
// says nothing clear and refuses the definition. The older form keeps its lenient reading: it stops
// at the first character that is not part of an entry, and "n-" or "5-2" select the single index n.
enum class IndexReading { kStrict, kLenient };

// The one entry "*" in [pos, limit), blanks around it allowed.
bool IsStarEntry(const ClauseScanner& s, size_t pos, size_t limit) {
  pos = s.SkipBlanks(pos);
  if (pos >= limit || s.At(pos) != '*') return false;
  pos = s.SkipBlanks(pos + 1);
  return pos >= limit || s.At(pos) == ',';
}

// The index list in [pos, limit): empty gives the single index 1, a "*" entry every index.
RTStatus ParseIndexList(const ClauseScanner& s, size_t pos, size_t limit, chunkdef_info* clause,
                        IndexReading reading = IndexReading::kStrict) {
  const bool strict = reading == IndexReading::kStrict;
  pos = s.SkipBlanks(pos);
  if (pos >= limit) {
    clause->IndexCount = 1;
    clause->IndexStart[0] = 1;
    clause->IndexEnd[0] = 0;
    return kRTOk;
  }
  bool every = false;
  for (size_t i = pos; i < limit; ++i) {
    if (s.At(i) == '*') every = true;
  }
  if (every && !strict) {
    clause->IndexCount = 0;
    return kRTOk;
  }
  uint16_t count = 0;
  for (;;) {
    pos = s.SkipBlanks(pos);
    uint16_t start = 0;
    uint16_t end = 0;
    if (strict && IsStarEntry(s, pos, limit)) {
      pos = s.SkipBlanks(s.SkipBlanks(pos) + 1);
    } else {
      if (!ReadNumber(s, &pos, &start, strict)) return kRTBadArgument;
      if (pos < limit && s.At(pos) == '-') {
        ++pos;
        if (!ReadNumber(s, &pos, &end, strict)) return kRTBadArgument;
        if (strict && end < start) return kRTBadArgument;
      }
      if (count == kMaxClauseIndexes) return kRTBadArgument;
      clause->IndexStart[count] = start;
      clause->IndexEnd[count] = end;
      ++count;
    }
    pos = s.SkipBlanks(pos);
    if (pos < limit && s.At(pos) == ',') {
      ++pos;
      continue;
    }
    break;
  }
  if (strict && pos < limit) return kRTBadArgument;
  clause->IndexCount = every ? 0 : count;
  return kRTOk;
}

// Where the older form keeps the match text of its Text clauses.
struct TwinScratch {
  char* Buffer;
  size_t Capacity;
};

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The match text and index list of a clause in the current form: an optional mode word, then a
// quoted text (the closing quote is needed) or nothing, then the index list. A word that is no mode
// word refuses the definition.
RTStatus ParseMatchAndIndexes(const ClauseScanner& s, size_t afterType, chunkdef_info* clause) {
  const size_t q = s.SkipBlanks(afterType);
  if (q >= s.End() || IsDigit(s.At(q)) || s.At(q) == '*') return ParseIndexList(s, q, s.End(), clause);

  ChunkMatchMode mode = kMatchExact;
  size_t r = q;
  if (!IsQuote(s.At(q))) {
    if (s.StartsWith(q, "STARTS"))
      mode = kMatchStarts;
    else if (s.StartsWith(q, "ENDS"))
      mode = kMatchEnds;
    else if (s.StartsWith(q, "SUBSTR"))
      mode = kMatchSubstring;
    else if (s.StartsWith(q, "ID"))
      mode = kMatchID;
    else if (s.StartsWith(q, "NAME"))
      mode = kMatchName;
    else
      return kRTBadArgument;
    while (IsUpperLetter(s.At(r))) ++r;
    r = s.SkipBlanks(r);
  }
  if (r < s.End() && IsQuote(s.At(r))) {
    const size_t from = r + 1;
    const size_t close = s.Find(from, s.At(r));
    if (close >= s.End()) return kRTBadArgument;
    clause->MatchText = CopyText(s.Original(from, close));
    if (clause->MatchText == nullptr) return kRTNoMemory;
    clause->MatchMode = mode;
    return ParseIndexList(s, close + 1, s.End(), clause);
  }
  // A mode word without a text compares nothing ("Text STARTS 2" is the second text run).
  clause->MatchMode = kMatchNone;
  return ParseIndexList(s, r, s.End(), clause);
}

// The older form: a match text only for Text clauses, after the index list or in its place.
RTStatus ParseTwinTextAndIndexes(const ClauseScanner& s, size_t afterType, chunkdef_info* clause,
                                 const TwinScratch& scratch) {
  const size_t q = s.SkipBlanks(afterType);
  size_t open = s.End();
  if (clause->TargetType == kKindText) {
    for (size_t i = q; i < s.End(); ++i) {
      if (s.At(i) == '\'' || s.At(i) == '{') {
        open = i;
        break;
      }
    }
  }
  size_t list = q;
  while (list < open && !IsDigit(s.At(list)) && s.At(list) != '*') ++list;
  const RTStatus st = ParseIndexList(s, list, open, clause, IndexReading::kLenient);
  if (st != kRTOk || open == s.End()) return st;
  const size_t from = open + 1;
  const size_t close = s.Find(from, s.At(open) == '{' ? '}' : '\'');
  size_t to = close;
  while (to > from && s.At(to - 1) == kBlank) --to;
  const std::string_view text = s.Upper(from, to);
  if (scratch.Buffer == nullptr || text.size() >= scratch.Capacity) return kRTNoMemory;
  std::memcpy(scratch.Buffer, text.data(), text.size());
  scratch.Buffer[text.size()] = '\0';
  clause->MatchText = CopyText(text);
  return clause->MatchText != nullptr ? kRTOk : kRTNoMemory;
}

RTStatus ParseClause(const ClauseScanner& s, const chunkdef_info* context, chunkdef_info* clause,
                     const TwinScratch* twin) {
  const size_t p = s.SkipBlanks(s.Begin());
  const size_t blank = s.Find(p, kBlank);
  if (s.StartsWith(p, "EVERYTHING")) {
    // The whole body is one: a number or a word behind it says something it cannot mean.
    if (s.SkipBlanks(p + std::string_view("EVERYTHING").size()) != s.End()) return kRTBadArgument;
    clause->Relation = kRelationEverything;
    clause->TargetType = kKindEverything;
    clause->IndexCount = 0;
    return kRTOk;
  }
  if (blank == s.End()) return kRTBadArgument;
  const size_t second = s.SkipBlanks(blank);

  size_t word = second;
  if (s.StartsWith(p, "CONTAINS")) {
    clause->Relation = kRelationContains;
  } else if (s.StartsWith(p, "INSIDE")) {
    clause->Relation = kRelationInside;
  } else if (s.StartsWith(p, "OUTSIDE")) {
    clause->Relation = kRelationOutside;
  } else if (s.StartsWith(p, "BEFORE")) {
    clause->Relation = kRelationBefore;
  } else if (s.StartsWith(p, "AFTER")) {
    clause->Relation = kRelationAfter;
  } else if (s.StartsWith(p, "START")) {
    clause->Relation = kRelationStartsWith;
    word = SkipWith(s, second);
  } else if (s.StartsWith(p, "END")) {
    clause->Relation = kRelationEndsWith;
    word = SkipWith(s, second);
  } else {
    clause->Relation = kRelationContains;
    word = p;
  }

  ChunkTargetType kind = 0;
  if (!FindTypeWord(s, word, &kind)) return kRTBadArgument;
  if (kind == kKindColumn && !ContextHolds(context, kKindTable, kKindRow)) return kRTBadArgument;
  // A row is looked for in a table; in a column it would be one cell, which "Row r; Column c" names.
  if (kind == kKindRow && !ContextHolds(context, kKindTable, twin != nullptr ? kKindColumn : kKindTable))
    return kRTBadArgument;
  clause->TargetType = kind;

  const size_t afterType = s.Find(word, kBlank);
  if (afterType == s.End()) {
    clause->IndexCount = 1;
    clause->IndexStart[0] = 1;
    clause->IndexEnd[0] = 0;
    return kRTOk;
  }
  return twin != nullptr ? ParseTwinTextAndIndexes(s, afterType, clause, *twin)
                         : ParseMatchAndIndexes(s, afterType, clause);
}

// The length of the text without a multi-byte character that its end cuts short. Such a fragment is
// no character; kept in a match text, it would take the closing quote of the printed form as its own
// trail byte, and the printed definition would no longer read back as itself.
size_t WithoutCutCharacter(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < length) {
    const size_t n = plat::LmbcsCharLength(p + i, length - i);
    if (i + n == length && plat::LmbcsIsLeadByte(p[i])) {
      const uint8_t whole[3] = {p[i], ' ', ' '};
      if (n < plat::LmbcsCharLength(whole, sizeof whole)) return i;
    }
    i += n;
  }
  return length;
}

chunkdef_info* ParseDefinition(chunkdef_info* context, const char* definition, uint32_t* simple, RTStatus* status,
                               const TwinScratch* twin) {
  if (simple != nullptr) *simple = 0;
  RTStatus st = kRTBadArgument;
  chunkdef_info* head = nullptr;
  chunkdef_info* tail = nullptr;
  bool allSimple = true;
  DefinitionText text;
  // The definition is worked on in a copy the size of the session's work text; a longer one is
  // refused rather than cut.
  size_t length = definition != nullptr ? strnlen(definition, kSessionTextSize) : kSessionTextSize;
  if (length < kSessionTextSize) {
    length = WithoutCutCharacter(definition, length);
    if (!BuildDefinitionText(std::string_view(definition, length), &text)) {
      st = kRTNoMemory;
    } else {
      st = kRTOk;
      const chunkdef_info* previous = context;
      size_t pos = 0;
      for (;;) {
        size_t semi = pos;
        while (semi < length && text.shape[semi] != ';') ++semi;
        // A ";" with no clause behind it (at the end, or before another ";") leaves the chain unclear.
        if (semi == pos) {
          st = kRTBadArgument;
          break;
        }
        {
          auto* clause = new (std::nothrow) chunkdef_info{};
          if (clause == nullptr) {
            st = kRTNoMemory;
            break;
          }
          if (tail != nullptr)
            tail->Next = clause;
          else
            head = clause;
          tail = clause;
          st = ParseClause(ClauseScanner(text, pos, semi), previous, clause, twin);
          if (st != kRTOk) break;
          allSimple = allSimple && IsSimpleClause(*clause);
          // Everything after a clause is that clause's instance: a row or a column behind it is
          // looked for in the clause before it ("Table 2; Everything; Row 1").
          if (clause->TargetType != kKindEverything || previous == nullptr) previous = clause;
        }
        if (semi >= length) break;
        pos = semi + 1;
      }
      if (st == kRTOk && head == nullptr) st = kRTBadArgument;
    }
  }
  if (status != nullptr) *status = st;
  if (st != kRTOk) {
    FreeChunkClauses(head);
    return nullptr;
  }
  if (simple != nullptr) *simple = allSimple ? 1 : 0;
  return head;
}

// ---------------------------------------------------------------------------------------------
// Printing

class BoundedText {
 public:
  BoundedText(char* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void Put(std::string_view text) {
    if (overflow_) return;
    if (text.size() >= capacity_ - length_) {
      overflow_ = true;
      return;
    }
    std::memcpy(out_ + length_, text.data(), text.size());
    length_ += text.size();
  }
  void PutNumber(unsigned value) {
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "%u", value);
    Put(std::string_view(digits, n > 0 ? static_cast<size_t>(n) : 0));
  }
  RTStatus Finish() {
    out_[overflow_ ? 0 : length_] = '\0';
    return overflow_ ? kRTNoMemory : kRTOk;
  }

 private:
  char* out_;
  size_t capacity_;
  size_t length_ = 0;
  bool overflow_ = false;
};

bool HasOneByteChar(std::string_view text, char c) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i);
    if (n <= 1 && text[i] == c) return true;
    i += n > 0 ? n : 1;
  }
  return false;
}

// The quote a match text is printed in: the double quote, or another quote character the parser
// reads when the text itself holds double quotes, so that the printed form reads back whole.
char PickMatchQuote(std::string_view text) {
  for (const char q : {'"', '\'', '|'})
    if (!HasOneByteChar(text, q)) return q;
  return '"';
}

std::string_view RelationWord(ChunkRelation relation) {
  switch (relation) {
    case kRelationEverything: return "Everything";
    case kRelationContains: return "";
    case kRelationInside: return "Inside ";
    case kRelationOutside: return "Outside ";
    case kRelationBefore: return "Before ";
    case kRelationAfter: return "After ";
    case kRelationStartsWith: return "Starts With ";
    case kRelationEndsWith: return "Ends With ";
    default: return "Error ";
  }
}

std::string_view ModeWord(ChunkMatchMode mode) {
  switch (mode) {
    case kMatchStarts: return "Starts ";
    case kMatchEnds: return "Ends ";
    case kMatchSubstring: return "Substring ";
    case kMatchID: return "ID ";
    case kMatchName: return "NAME ";
    default: return "";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

chunkdef_info* ParseChunkDefinition(LSXLsiSession* /*session*/, chunkdef_info* context, const char* definition,
                                    uint32_t* simple, RTStatus* status) {
  return ParseDefinition(context, definition, simple, status, nullptr);
}

chunkdef_info* ParseChunkDefinitionTwin(char* scratch, size_t scratchCapacity, chunkdef_info* context,
                                        const char* definition, uint32_t* simple, RTStatus* status) {
  const TwinScratch twin{scratch, scratchCapacity};
  return ParseDefinition(context, definition, simple, status, &twin);
}

void FreeChunkClauses(chunkdef_info* clauses) {
  while (clauses != nullptr) {
    chunkdef_info* next = clauses->Next;
    delete[] clauses->MatchText;
    delete clauses;
    clauses = next;
  }
}

chunkdef_info* CopyChunkClauses(const chunkdef_info* clauses) {
  chunkdef_info* head = nullptr;
  chunkdef_info* tail = nullptr;
  for (const chunkdef_info* c = clauses; c != nullptr; c = c->Next) {
    auto* copy = new (std::nothrow) chunkdef_info{};
    if (copy == nullptr) {
      FreeChunkClauses(head);
      return nullptr;
    }
    copy->Relation = c->Relation;
    copy->TargetType = c->TargetType;
    copy->IndexCount = c->IndexCount;
    std::memcpy(copy->IndexStart, c->IndexStart, sizeof copy->IndexStart);
    std::memcpy(copy->IndexEnd, c->IndexEnd, sizeof copy->IndexEnd);
    copy->MatchMode = c->MatchMode;
    if (tail != nullptr)
      tail->Next = copy;
    else
      head = copy;
    tail = copy;
    if (c->MatchText != nullptr) {
      copy->MatchText = CopyText(c->MatchText);
      if (copy->MatchText == nullptr) {
        FreeChunkClauses(head);
        return nullptr;
      }
    }
  }
  return head;
}

chunkdef_info* LastChunkClause(chunkdef_info* clauses) {
  while (clauses != nullptr && clauses->Next != nullptr) clauses = clauses->Next;
  return clauses;
}

bool IsSimpleClause(const chunkdef_info& clause) {
  return clause.Relation == kRelationContains && clause.IndexCount == 1 && clause.IndexEnd[0] <= clause.IndexStart[0];
}

chunkdef_info* GetChunkClauseList(TavloRTChunk* chunk) {
  if (chunk == nullptr || chunk->State == nullptr) return nullptr;
  return chunk->State->Clauses;
}

RTStatus TavloRTChunk::CalculateDefinition(const chunkdef_info* clauses, char* output, size_t capacity) {
  const LibraryGuard guard;
  if (output == nullptr || capacity == 0) return kRTBadArgument;
  BoundedText out(output, capacity);
  if (clauses == nullptr) out.Put("Everything");
  for (const chunkdef_info* c = clauses; c != nullptr; c = c->Next) {
    if (c != clauses) out.Put("; ");
    // A Contains clause of the Everything kind keeps its relation word, or it would read back as
    // the Everything relation.
    if (c->Relation == kRelationContains && c->TargetType == kKindEverything)
      out.Put("Contains ");
    else
      out.Put(RelationWord(c->Relation));
    if (!(c->Relation == kRelationEverything && c->TargetType == kKindEverything)) {
      out.Put(ChunkKindName(c->TargetType, "Error"));
      out.Put(" ");
    }
    if (c->MatchMode != kMatchNone && c->MatchText != nullptr) {
      const std::string_view text = c->MatchText;
      const char quote = PickMatchQuote(text);
      out.Put(ModeWord(c->MatchMode));
      out.Put(std::string_view(&quote, 1));
      out.Put(text);
      out.Put(std::string_view(&quote, 1));
      out.Put(" ");
    }
    if (c->Relation == kRelationEverything) continue;
    if (c->IndexCount == 0) {
      out.Put("*");
      continue;
    }
    const size_t count = c->IndexCount < kMaxClauseIndexes ? c->IndexCount : kMaxClauseIndexes;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) out.Put(",");
      out.PutNumber(c->IndexStart[i]);
      if (c->IndexEnd[i] > c->IndexStart[i]) {
        out.Put("-");
        out.PutNumber(c->IndexEnd[i]);
      }
    }
  }
  return out.Finish();
}

int MatchTextByMode(const char* text, uint16_t textLength, const char* pattern, uint16_t patternLength,
                    ChunkMatchMode mode, uint16_t textWildcards, uint16_t caseSensitive, uint16_t accentSensitive,
                    uint16_t searchWordBoundaries, uint16_t regularExpression, uint16_t* matchLength,
                    const void* charsetHandle) {
  if (matchLength != nullptr) *matchLength = 0;
  if (mode == kMatchNone) return 1;
  if (text == nullptr) textLength = 0;
  int position = 0;
  uint16_t length = 0;
  if (pattern != nullptr && patternLength > 0) {
    position = FindTextMatch(text, textLength, pattern, patternLength, textWildcards, caseSensitive, accentSensitive,
                             searchWordBoundaries, regularExpression, &length, charsetHandle);
  }
  if (matchLength != nullptr) *matchLength = static_cast<uint16_t>(length);
  switch (mode) {
    case kMatchExact: return position == 0 && length >= textLength ? 1 : 0;
    case kMatchStarts: return position == 0 ? 1 : 0;
    case kMatchEnds:
      if (position < 0) return 0;
      if (static_cast<size_t>(position) + length == textLength) return 1;
    {
      // The first match does not end with the text; a later one may.
      uint16_t endLength = 0;
      if (FindTextMatchAtEnd(text, textLength, pattern, patternLength, textWildcards, caseSensitive, accentSensitive,
                             searchWordBoundaries, &endLength) < 0)
        return 0;
      if (matchLength != nullptr) *matchLength = endLength;
      return 1;
    }
    case kMatchSubstring: return position >= 0 ? 1 : 0;
    default: return 1;
  }
}
