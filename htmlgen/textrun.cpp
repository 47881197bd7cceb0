#include "htmlgen/textrun.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "htmlgen/fontmarkup.h"
#include "htmlgen/output.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "htmlparser/entities.h"
#include "htmlparser/xmltext.h"
#include "store/session.h"
#include "platform/lmbcs.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

constexpr size_t kColorRecordMinimum = kColorValueAt + 5;
constexpr size_t kTranslateOutputSize = 10;
// LMBCS's Unicode group: the group byte, then one UTF-16 code unit, high byte first.
constexpr uint8_t kUnicodeGroup = 0x14;
constexpr size_t kUnicodeGroupLength = 3;

// Flush limits around the event chunk size: a little early right after a break point, a little late
// inside a word, so that a piece rarely ends in the middle of one.
constexpr uint32_t kFlushBeforeAtBreak = 7;
constexpr uint32_t kFlushAfterInWord = 40;

// Markup the end of a run closes, in this order. The emphasis tags of the accessible preset are
// closed with the plain ones, so that a run never leaves "<strong>" or "<em>" open behind it.
constexpr const char* kRunEndTags[] = {"</font>", "</b>", "</strong>", "</i>", "</em>",
                                       "</u>",    "</s>", "</sup>",    "</sub>"};
constexpr char kSpanEndTag[] = "</span>";
static_assert(std::string_view(kRunEndTags[0]) == "</font>" && std::string_view(kRunEndTags[2]) == "</strong>" &&
                  std::string_view(kRunEndTags[6]) == "</s>" && std::string_view(kRunEndTags[8]) == "</sub>",
              "RunEndTagIndex knows the tags by their places");

TextRunTranslator gTranslate = plat::TranslateText;

void Trace(const char* line) {
  if (EngineTraceLevel > 2) ServerLog("%s", kRTOk, line);
}

bool IsTextSignature(const CDRecordNode* node) {
  return node != nullptr && (node->Signature == kSigTextRun || node->Signature == kSigBidiTextRun);
}

// A text record that can be read: its header and FONTID are there.
bool IsReadableText(const CDRecordNode* node) {
  return IsTextSignature(node) && node->Data != nullptr && node->Length >= kTextRunFixedSize;
}

bool HasCharacters(const CDRecordNode* node) { return IsReadableText(node) && node->Length > kTextRunFixedSize; }

bool InRange(const XMLGen_Info* ctx, const CDRecordNode* node) {
  return node != nullptr && (ctx->RangeEndRecord == nullptr || node->Sequence <= ctx->RangeEndRecord->Sequence);
}

// A record that joins the run of `first`: the same kind and the same font.
bool JoinsRun(const CDRecordNode* first, const CDRecordNode* node) {
  return IsReadableText(node) && node->Signature == first->Signature &&
         std::memcmp(node->Data + kTextRunFontIDAt, first->Data + kTextRunFontIDAt, kFontIDSize) == 0;
}

bool EndsParagraphLine(const CDRecordNode* node) {
  switch (node->Signature) {
    case kSigTableBegin:
    case kSigLayoutTableBegin:
    case kSigTableCell:
    case kSigLayoutTableCell:
    case kSigTableEnd:
    case kSigLayoutTableEnd:
    case kSigV5HotspotEnd:
    case kSigHotspotEnd:
    case kSigV4HotspotEnd:
    case kSigHRule:
      return true;
    default:
      return false;
  }
}

// An empty run stands alone when nothing else in its paragraph shows text or ends the line.
bool AloneInParagraph(XMLGen_Info* ctx, const CDRecordNode* run) {
  const CDRecordNode* shown = WalkBackWhile(
      run->Prev, [](const CDRecordNode* p) { return p->Signature != kSigPABReference && !HasCharacters(p); },
      &ctx->ParagraphBeforeEmptyRun, &ctx->RecordsWalked);
  if (shown != nullptr && shown->Signature != kSigPABReference) return false;
  const CDRecordNode* after = WalkForwardWhile(
      run->Next,
      [](const CDRecordNode* n) {
        return n->Signature != kSigPABReference && !HasCharacters(n) && !EndsParagraphLine(n);
      },
      &ctx->ParagraphAfterEmptyRun, &ctx->RecordsWalked);
  return after == nullptr || after->Signature == kSigPABReference;
}

// The colour value of the run: inside a BEGIN group the last colour record among the text records
// after the run, otherwise a colour record right after it; null when there is none.
const uint8_t* RunColor(XMLGen_Info* ctx, const CDRecordNode* run) {
  const CDRecordNode* before = WalkBackWhile(
      run->Prev, [](const CDRecordNode* p) { return IsTextSignature(p); }, &ctx->TextBeforeRun, &ctx->RecordsWalked);
  const CDRecordNode* color = nullptr;
  if (before != nullptr && before->Signature == kSigBegin) {
    for (const CDRecordNode* n = run->Next; n != nullptr; n = n->Next) {
      if (n->Signature == kSigColor) {
        color = n;
      } else if (!IsTextSignature(n)) {
        break;
      }
    }
  } else if (run->Next != nullptr && run->Next->Signature == kSigColor) {
    color = run->Next;
  }
  if (color == nullptr || color->Data == nullptr || color->Length < kColorRecordMinimum) return nullptr;
  return color->Data + kColorValueAt;
}

// The look the import kept for a run that its font cannot say, in the style text of an
// HTML-attributes record inside the run's BEGIN group, behind its text and colour records: a size
// the page gave that the writer would take for none, a size in pixels that the run's points cannot
// say, and an abbreviation's dotted underline. Only these are read, and they change only how the
// run's own font is written.
struct KeptRunLook {
  bool SizeGiven = false;
  uint8_t SizePixels = 0;  // 0: none
  bool DottedUnderline = false;
  int16_t LetterSpacing = 0;  // tenths of a pixel, 0: none
};

// The tenths of a pixel of "letter-spacing: Npx" in a kept look (a sign, at most three digits and one
// decimal): from -100 to 100 pixels, else 0.
int16_t KeptLetterSpacing(std::string_view style) {
  static constexpr std::string_view kSpacing = "letter-spacing: ";
  const size_t at = style.find(kSpacing);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = style.substr(at + kSpacing.size());
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  unsigned whole = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), whole);
  if (error != std::errc() || end == rest.data() || end - rest.data() > 3) return 0;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  unsigned tenth = 0;
  if (rest.size() >= 2 && rest[0] == '.' && rest[1] >= '0' && rest[1] <= '9') {
    tenth = static_cast<unsigned>(rest[1] - '0');
    rest.remove_prefix(2);
  }
  const unsigned tenths = whole * 10 + tenth;
  if (rest.substr(0, 2) != "px" || tenths > 1000) return 0;
  return static_cast<int16_t>(negative ? -static_cast<int>(tenths) : static_cast<int>(tenths));
}

// The pixels of "font-size: Npx" in a kept look: a whole number from 1 to 255, else 0.
uint8_t KeptPixels(std::string_view style) {
  static constexpr std::string_view kSize = "font-size: ";
  const size_t at = style.find(kSize);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = style.substr(at + kSize.size());
  unsigned pixels = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pixels);
  if (error != std::errc() || pixels < 1 || pixels > 255) return 0;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  return rest.substr(0, 2) == "px" ? static_cast<uint8_t>(pixels) : 0;
}

KeptRunLook RunLook(XMLGen_Info* ctx, const CDRecordNode* run) {
  KeptRunLook look;
  const CDRecordNode* before = WalkBackWhile(
      run->Prev, [](const CDRecordNode* p) { return IsTextSignature(p); }, &ctx->TextBeforeRun, &ctx->RecordsWalked);
  if (before == nullptr || before->Signature != kSigBegin) return look;
  for (const CDRecordNode* n = run->Next; n != nullptr; n = n->Next) {
    if (IsTextSignature(n) || n->Signature == kSigColor) continue;
    if (n->Signature != kSigHTMLAttributes) break;
    const AttributeText style = HTMLAttributeText(n, kAttributeStyle);
    const std::string_view text(style.Text != nullptr ? style.Text : "", style.Length);
    look.SizeGiven = text.find("font-size:") != std::string_view::npos;
    look.SizePixels = KeptPixels(text);
    look.DottedUnderline = text.find("text-decoration: underline dotted") != std::string_view::npos;
    look.LetterSpacing = KeptLetterSpacing(text);
    break;
  }
  return look;
}

size_t StackDepth(const XMLGen_Info* ctx) {
  size_t depth = 0;
  for (const CloseTagNode_Info* e = ctx->OpenTags; e != nullptr; e = e->next) ++depth;
  return depth;
}

bool StartsWithNoCase(const uint8_t* text, size_t length, std::string_view prefix) {
  if (length < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(text[i]) != prefix[i]) return false;
  return true;
}

// A single byte that may stand inside an automatic link; any other ends it.
bool StaysInLink(uint8_t b) {
  if (std::isalnum(b)) return true;
  return b != 0 && (b == '&' || std::strchr("_-#,.?!=/\\%@';", b) != nullptr);
}

// Prefixes that open an automatic link: the letter that starts them, the room that must follow the
// letter in the record's text, and whether "ExtraURLHotspotParams=" applies.
struct LinkPrefix {
  char letter;
  std::string_view prefix;
  size_t room;
  bool extraParams;
};
constexpr LinkPrefix kLinkPrefixes[] = {
    {'h', "http://", 9, true},
    {'h', "https://", 9, true},
    {'m', "mailto:", 10, false},
    {'s', "skype:", 10, false},
};

// A text byte's kind for the writer's span path.
constexpr uint8_t kOtherByte = 0;       // escaped, a control, part of a wider character or a break
constexpr uint8_t kLiteralByte = 1;     // printable ASCII written as it stands
constexpr uint8_t kBlankByte = 2;       // a blank: as it stands unless blanks are preserved
constexpr uint8_t kLinkLetterByte = 3;  // as it stands unless an automatic link starts with it

constexpr std::array<uint8_t, 256> MakeByteKinds() {
  std::array<uint8_t, 256> kinds{};
  for (unsigned b = 0x21; b < 0x7F; ++b) kinds[b] = kLiteralByte;
  for (const char c : {'"', '&', '<', '>'}) kinds[static_cast<uint8_t>(c)] = kOtherByte;
  for (const char c : {'h', 'H', 'm', 'M', 's', 'S'}) kinds[static_cast<uint8_t>(c)] = kLinkLetterByte;
  kinds[' '] = kBlankByte;
  return kinds;
}
constexpr std::array<uint8_t, 256> kByteKinds = MakeByteKinds();

// Whether one of the automatic link prefixes, with the room it needs behind it, starts at pos.
bool StartsLinkPrefix(const uint8_t* text, size_t length, size_t pos) {
  const char letter = static_cast<char>(std::tolower(text[pos]));
  for (const LinkPrefix& p : kLinkPrefixes)
    if (p.letter == letter && pos + p.room < length && StartsWithNoCase(text + pos, length - pos, p.prefix))
      return true;
  return false;
}

class TextRunWriter {
 public:
  explicit TextRunWriter(XMLGen_Info* ctx) : ctx_(ctx) {}

  RTStatus Run(uint16_t beganSignature, uint16_t lineBreak);

 private:
  CDRecordNode* WriteRun(CDRecordNode* run, bool asLineBreak);
  void DropRepeatedMarkup(size_t mark, size_t depthBefore);
  void DotUnderline(size_t mark);
  void WriteCharacters(const uint8_t* text, size_t length);
  size_t LiteralSpan(const uint8_t* text, size_t length, size_t pos, bool blanksLiteral, bool linksMade) const;
  size_t PutLiteral(const uint8_t* text, size_t count);
  // A character's text as the writer makes it, before it is put.
  struct WideText {
    char text[64];
    size_t length = 0;
    void Put(std::string_view piece) {
      const size_t n = std::min(piece.size(), sizeof text - length);
      std::memcpy(text + length, piece.data(), n);
      length += n;
    }
    std::string_view View() const { return std::string_view(text, length); }
  };
  void WriteWide(const uint8_t* ch, size_t n);
  void WriteWideText(const uint8_t* ch, size_t n, const void* charsetInfo, WideText& out) const;
  size_t WriteUnicodeGroup(const uint8_t* ch, size_t avail);
  bool OpenLink(const uint8_t* text, size_t length, size_t pos, size_t* used);
  void CloseLink();
  void FlushIfDue(bool breakPoint);
  void CloseRunMarkup();

  void Put(const char* text, size_t length) {
    if (stopped_) return;
    if (AppendOutput(ctx_, text, length) != kRTOk) Stop(kRTNoMemory);
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void PutReference(unsigned value) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "&#%u;", value);
    if (n > 0) Put(text, static_cast<size_t>(n));
  }
  void Stop(RTStatus status) {
    if (!stopped_) status_ = status;
    stopped_ = true;
  }
  void ClearCellEmpty() {
    if (ctx_->TableDepth <= kMaxTableLevels) ctx_->CellEmpty[ctx_->TableDepth] = 0;
  }
  std::string_view LineBreak() const { return ctx_->GenerationMode == kGenerationHTML ? "<br>" : "<br />"; }

  XMLGen_Info* ctx_;
  uint8_t face_ = 0;
  bool stopped_ = false;
  RTStatus status_ = kRTOk;
};

RTStatus TextRunWriter::Run(uint16_t beganSignature, uint16_t lineBreak) {
  Trace("ProcessXMLText - IN");
  CDRecordNode* node = ctx_->CurrentRecord;
  while (node != nullptr && !IsTextSignature(node) && node->Signature != kSigEnd && InRange(ctx_, node) &&
         node->Next != nullptr)
    node = node->Next;
  ctx_->CurrentRecord = node;
  if (ctx_->OutputOverflow) Stop(kRTNoMemory);

  CDRecordNode* last = node;
  if (IsReadableText(node)) {
    const bool standardFonts = (ctx_->OutputFlags & OutputFlags::StandardFontTags) != 0;
    const bool alone = !HasCharacters(node) && !standardFonts && AloneInParagraph(ctx_, node);
    if (HasCharacters(node) || alone) last = WriteRun(node, alone && lineBreak != 0);
  }

  CDRecordNode* next = last != nullptr ? last->Next : nullptr;
  if (beganSignature == kSigTextRun || beganSignature == kSigBidiTextRun)
    while (next != nullptr && next->Signature != kSigEnd) next = next->Next;
  ctx_->CurrentRecord = next;

  if (IsTagOpen(ctx_, kMainTagStack, kSpanEndTag, 0))
    CloseTagsInto(ctx_, kMainTagStack, kSpanEndTag, 1, 1, nullptr, 0, 0, 0, 0);
  if (ctx_->OutputOverflow) Stop(kRTNoMemory);
  Trace("ProcessXMLText - OUT");
  return status_;
}

// Writes the run that begins at `run`; returns the last record it took in.
CDRecordNode* TextRunWriter::WriteRun(CDRecordNode* run, bool asLineBreak) {
  Trace("ProcessXMLText - About to check color value");
  const uint8_t* color = RunColor(ctx_, run);
  const size_t mark = static_cast<size_t>(ctx_->OutputCursor - ctx_->OutputBuffer);
  const size_t depthBefore = StackDepth(ctx_);
  const KeptRunLook look = RunLook(ctx_, run);
  RunFontLook fontLook;
  fontLook.ForceSize = look.SizeGiven;
  fontLook.RightToLeft = run->Signature == kSigBidiTextRun;
  fontLook.SizePixels = look.SizePixels;
  fontLook.LetterSpacing = look.LetterSpacing;
  const RTStatus fontStatus = WriteRunFontTags(run->Data + kTextRunFontIDAt, color, ctx_, fontLook);
  if (fontStatus != kRTOk) Stop(fontStatus);
  if (look.DottedUnderline && !stopped_) DotUnderline(mark);
  Trace("ProcessXMLText - #2");
  if (!stopped_) DropRepeatedMarkup(mark, depthBefore);

  face_ = run->Data[kTextRunFontIDAt];
  if (HasCharacters(run)) {
    ClearCellEmpty();
    WriteCharacters(run->Data + kTextRunFixedSize, run->Length - kTextRunFixedSize);
  } else if (asLineBreak) {
    static constexpr uint8_t kLineBreak[] = {0};
    ClearCellEmpty();
    WriteCharacters(kLineBreak, sizeof kLineBreak);
  }

  // Empty records of the same font are passed over; text records of the same font continue the run.
  CDRecordNode* last = run;
  while (!stopped_) {
    CDRecordNode* next = last->Next;
    while (InRange(ctx_, next) && JoinsRun(run, next) && !HasCharacters(next)) {
      last = next;
      next = next->Next;
    }
    if (!InRange(ctx_, next) || !JoinsRun(run, next)) break;
    last = next;
    ClearCellEmpty();
    WriteCharacters(next->Data + kTextRunFixedSize, next->Length - kTextRunFixedSize);
  }

  CloseLink();
  CloseRunMarkup();
  return last;
}

// Markup identical to the text right before it is already open there: it is taken back, with the
// closing tags it pushed. Markup that closed something on its way in is kept, since what stood before
// it is then no longer open.
// The underline the run's markup from mark on draws is drawn dotted.
void TextRunWriter::DotUnderline(size_t mark) {
  static constexpr std::string_view kForms[][2] = {
      {"text-decoration: underline; ", "text-decoration: underline dotted; "},
      {"<u>", "<u style=\"text-decoration: underline dotted\">"},
  };
  const size_t end = static_cast<size_t>(ctx_->OutputCursor - ctx_->OutputBuffer);
  if (end <= mark) return;
  std::string markup(ctx_->OutputBuffer + mark, end - mark);
  bool changed = false;
  for (const auto& form : kForms) {
    const size_t at = markup.find(form[0]);
    if (at == std::string::npos) continue;
    markup.replace(at, form[0].size(), form[1]);
    changed = true;
  }
  if (!changed) return;
  std::memset(ctx_->OutputBuffer + mark, 0, end - mark);
  ctx_->OutputCursor = ctx_->OutputBuffer + mark;
  Put(markup);
}

void TextRunWriter::DropRepeatedMarkup(size_t mark, size_t depthBefore) {
  const size_t end = static_cast<size_t>(ctx_->OutputCursor - ctx_->OutputBuffer);
  if (end <= mark) return;
  const size_t n = end - mark;
  if (mark < n) return;
  char* markup = ctx_->OutputBuffer + mark;
  if (std::memcmp(markup - n, markup, n) != 0) return;
  if (std::string_view(markup, n).find("</") != std::string_view::npos) return;
  const size_t depthAfter = StackDepth(ctx_);
  for (size_t pushed = depthAfter > depthBefore ? depthAfter - depthBefore : 0; pushed > 0; --pushed)
    CloseTagsInto(ctx_, kMainTagStack, nullptr, 0, 0, nullptr, 0, 0, 0, 0);
  std::memset(markup, 0, n);
  ctx_->OutputCursor = markup;
}

// Counts the bytes from pos on that go out as they stand: printable ASCII that needs no escape,
// blanks when they are not preserved, and the letters that may open an automatic link when no prefix
// starts there. Only asked while no automatic link is open.
size_t TextRunWriter::LiteralSpan(const uint8_t* text, size_t length, size_t pos, bool blanksLiteral,
                                  bool linksMade) const {
  size_t end = pos;
  for (; end < length; ++end) {
    const uint8_t b = text[end];
    const uint8_t kind = kByteKinds[b];
    if (kind == kLiteralByte) continue;
    if (kind == kBlankByte && blanksLiteral) continue;
    if (kind == kLinkLetterByte && (!linksMade || !StartsLinkPrefix(text, length, end))) continue;
    break;
  }
  return end - pos;
}

// Writes up to `count` literal bytes at once where writing them one by one would neither flush nor
// overflow in between; returns how many it wrote (0 leaves them to the byte-by-byte path).
size_t TextRunWriter::PutLiteral(const uint8_t* text, size_t count) {
  if (ctx_->OutputCursor < ctx_->OutputBuffer) return 0;
  const size_t used = static_cast<size_t>(ctx_->OutputCursor - ctx_->OutputBuffer);
  if (used >= ctx_->OutputSize) return 0;
  size_t allowed = std::min(count, ctx_->OutputSize - used - 1);
  if (const uint32_t size = ctx_->EventChunkSize; size != 0) {
    // The lower of the two flush limits: below it no byte of the span would have flushed.
    const size_t limit = size > kFlushBeforeAtBreak ? size - kFlushBeforeAtBreak : 0;
    allowed = std::min(allowed, limit > used ? limit - used : 0);
  }
  if (allowed == 0) return 0;
  std::memcpy(ctx_->OutputCursor, text, allowed);
  ctx_->OutputCursor += allowed;
  *ctx_->OutputCursor = '\0';
  return allowed;
}

void TextRunWriter::WriteCharacters(const uint8_t* text, size_t length) {
  const uint32_t outputFlags = ctx_->OutputFlags;
  const bool preserveSpaces = (outputFlags & OutputFlags::PreserveSpaces) != 0;
  const bool linksMade = (outputFlags & OutputFlags::MakeURLHotspots) != 0;
  bool blankRun = false;
  for (size_t pos = 0; pos < length && !stopped_;) {
    // Plain text goes out in spans; everything else, and the bytes around a flush, one by one.
    if (ctx_->AutoLinkStart == nullptr) {
      const size_t span = LiteralSpan(text, length, pos, !preserveSpaces && face_ != kTypewriterFace, linksMade);
      const size_t written = span > 0 ? PutLiteral(text + pos, span) : 0;
      if (written > 0) {
        pos += written;
        blankRun = false;
        continue;
      }
    }
    size_t n = plat::LmbcsCharLength(text + pos, length - pos);
    if (n == 0) n = 1;
    const uint8_t b = text[pos];
    bool breakPoint = false;
    if (n == kUnicodeGroupLength && b == kUnicodeGroup) {
      n = WriteUnicodeGroup(text + pos, length - pos);
      blankRun = false;
    } else if (n > 1 || b >= 0x80) {
      WriteWide(text + pos, n);
      blankRun = false;
    } else if (b != 0x00 && !IsPageChar(b)) {
      // A control character (or a group byte cut off by the end of the text) is not text that HTML
      // may hold: the reader sees that something stood there.
      Put(kReplacementCharacterReference);
      blankRun = false;
    } else {
      if (ctx_->AutoLinkStart != nullptr && !StaysInLink(b)) CloseLink();
      switch (b) {
        case 0x00:
          Put(LineBreak());
          ClearCellEmpty();
          breakPoint = true;
          break;
        case '\t': {
          const uint16_t blanks = ctx_->PreserveTabs < kMaxPreservedTabBlanks ? ctx_->PreserveTabs : kMaxPreservedTabBlanks;
          if (blanks == 0) Put(" ");
          for (uint16_t i = 0; i < blanks; ++i) Put("&nbsp;");
          breakPoint = true;
          break;
        }
        case ' ': {
          const bool last = pos + 1 == length;
          const bool blankFollows = !last && text[pos + 1] == ' ';
          // Text in the fixed-pitch face is laid out by its blanks (code, aligned columns, what a
          // pre held): a blank that a browser would fold away, one of several or one that begins a
          // line, is written so that it shows. A lone blank between words stays a blank.
          const bool lineStart = pos == 0 || text[pos - 1] == 0x00;
          const bool fixedPitchKept = face_ == kTypewriterFace && (blankRun || blankFollows || lineStart);
          if (fixedPitchKept || (preserveSpaces && (blankRun || blankFollows || last || face_ == kTypewriterFace))) {
            Put("&nbsp;");
            blankRun = true;
          } else {
            Put(" ");
          }
          breakPoint = true;
          break;
        }
        case '"': Put("&quot;"); break;
        case '&': Put("&amp;"); break;
        case '<': Put("&lt;"); break;
        case '>': Put("&gt;"); break;
        case 'h':
        case 'H':
        case 'm':
        case 'M':
        case 's':
        case 'S': {
          size_t used = 0;
          if (OpenLink(text, length, pos, &used)) {
            n = used;
          } else {
            Put(reinterpret_cast<const char*>(text + pos), 1);
          }
          break;
        }
        default:
          Put(reinterpret_cast<const char*>(text + pos), 1);
          break;
      }
      if (b != ' ') blankRun = false;
    }
    pos += n;
    FlushIfDue(breakPoint);
  }
}

// A Unicode-group character: two that form a surrogate pair are one character beyond the Basic
// Multilingual Plane, written as one reference; a surrogate without its partner is no character.
// Returns the bytes taken.
size_t TextRunWriter::WriteUnicodeGroup(const uint8_t* ch, size_t avail) {
  const unsigned unit = plat::LmbcsUnicodeUnit(ch);
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    Put(kReplacementCharacterReference);
    return kUnicodeGroupLength;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    const uint8_t* next = ch + kUnicodeGroupLength;
    const unsigned low = avail >= 2 * kUnicodeGroupLength && next[0] == kUnicodeGroup ? plat::LmbcsUnicodeUnit(next) : 0;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      PutReference(PageChar(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
      return 2 * kUnicodeGroupLength;
    }
    Put(kReplacementCharacterReference);
    return kUnicodeGroupLength;
  }
  if (!IsPageChar(unit)) {
    Put(kReplacementCharacterReference);
    return kUnicodeGroupLength;
  }
  WriteWide(ch, kUnicodeGroupLength);
  return kUnicodeGroupLength;
}

// A character of two or more bytes, or a high byte, through the context's cache of such characters.
void TextRunWriter::WriteWide(const uint8_t* ch, size_t n) {
  const void* charsetInfo =
      ctx_->Session != nullptr && ctx_->Session->State != nullptr ? ctx_->Session->State->CharsetInfo : nullptr;
  const auto* translator = reinterpret_cast<const void*>(gTranslate);
  const uint32_t settings = ((ctx_->ContentFlags & ContentFlags::UseXMLEntities) != 0 ? 1u : 0u) |
                            ((ctx_->StyleFlags & StyleFlags::NoExtendedSpecialCharacters) != 0 ? 2u : 0u);
  WideCharCache_Info& cache = ctx_->WideChars;
  if (n == 0 || n > 3) {
    WideText text;
    WriteWideText(ch, n, charsetInfo, text);
    Put(text.View());
    return;
  }
  if (cache.Filled == 0 || cache.CharsetInfo != charsetInfo || cache.Translator != translator ||
      cache.Settings != settings) {
    std::memset(cache.Entries, 0, sizeof cache.Entries);
    cache.CharsetInfo = charsetInfo;
    cache.Translator = translator;
    cache.Settings = settings;
    cache.Filled = 1;
  }
  uint32_t key = static_cast<uint32_t>(n) << 24;
  for (size_t i = 0; i < n; ++i) key |= static_cast<uint32_t>(ch[i]) << (16 - 8 * i);
  static_assert(WideCharCache_Info::kEntries == 256, "128 single bytes, then 64 pairs of places");
  WideCharCache_Info::Entry* slot = nullptr;
  if (n == 1) {
    slot = &cache.Entries[ch[0] & 0x7F];
  } else {
    const uint32_t mixed = (key ^ (key >> 15)) * 2654435761u;
    WideCharCache_Info::Entry* pair = &cache.Entries[128 + ((mixed >> 26) << 1)];
    slot = pair[1].Key == key || (pair[0].Key != key && pair[0].Key != 0 && pair[1].Key == 0) ? &pair[1] : &pair[0];
  }
  WideCharCache_Info::Entry& entry = *slot;
  if (entry.Key != key) {
    WideText text;
    WriteWideText(ch, n, charsetInfo, text);
    if (text.length > sizeof entry.Text) {
      Put(text.View());
      return;
    }
    std::memcpy(entry.Text, text.text, text.length);
    entry.Length = static_cast<uint8_t>(text.length);
    entry.Key = key;
  }
  Put(entry.Text, entry.Length);
}

// The text of a character of two or more bytes, or a high byte: its entity name, else its
// ISO-8859-1 or Unicode number, else as it stands.
void TextRunWriter::WriteWideText(const uint8_t* ch, size_t n, const void* charsetInfo, WideText& out) const {
  auto Put = [&out](std::string_view text) { out.Put(text); };
  auto PutReference = [&out](unsigned value) {
    out.Put("&#");
    char digits[16];
    out.Put(std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)));
    out.Put(";");
  };
  const char* chars = reinterpret_cast<const char*>(ch);
  if ((ctx_->ContentFlags & ContentFlags::UseXMLEntities) == 0) {
    if (const char* name = FindEntityForLMBCSChar(charsetInfo, chars, static_cast<uint16_t>(n))) {
      Put("&");
      Put(name);
      Put(";");
      return;
    }
  }

  char latin[kTranslateOutputSize];
  size_t latinLength = 0;
  const plat::Status latinStatus =
      gTranslate(plat::kCharsetLmbcs, plat::kCharsetIso88591, chars, n, latin, sizeof latin, &latinLength);
  if (latinStatus == plat::kOK && latinLength == 1) {
    if (latin[0] != '?') {
      // A control character translates to itself: the page holds what a browser shows for it.
      PutReference(PageChar(static_cast<uint8_t>(latin[0])));
      return;
    }
    // No ISO-8859-1 form: the Unicode number instead.
    uint8_t unicode[kTranslateOutputSize];
    size_t unicodeLength = 0;
    const plat::Status unicodeStatus =
        gTranslate(plat::kCharsetLmbcs, plat::kCharsetUnicode, chars, n, reinterpret_cast<char*>(unicode),
                            sizeof unicode, &unicodeLength);
    const unsigned value = static_cast<unsigned>(unicode[1]) * 256u + unicode[0];
    if (unicodeStatus == plat::kOK && unicodeLength == 2 && (value < 0xD800 || value > 0xDFFF))
      PutReference(PageChar(value));
    else
      Put(kReplacementCharacterReference);  // never the raw group bytes
    return;
  }

  if (n == 3 && ch[0] == 0x14 && ch[1] == 0x20 && ch[2] == 0xAC) {
    Put("&euro;");
  } else if (n == 2 && ch[0] == 0x01 && ch[1] == 0x76 &&
             (ctx_->StyleFlags & StyleFlags::NoExtendedSpecialCharacters) == 0) {
    Put("&trade;");
  } else if (latinStatus == plat::kOK && latinLength > 0) {
    PutReference(PageChar(static_cast<uint8_t>(latin[0])));
  } else {
    // Nothing trustworthy came back: a reference that says so rather than stray bytes.
    Put(kReplacementCharacterReference);
  }
}

bool TextRunWriter::OpenLink(const uint8_t* text, size_t length, size_t pos, size_t* used) {
  if ((ctx_->OutputFlags & OutputFlags::MakeURLHotspots) == 0 || ctx_->AutoLinkStart != nullptr) return false;
  const char letter = static_cast<char>(std::tolower(text[pos]));
  for (const LinkPrefix& p : kLinkPrefixes) {
    if (p.letter != letter || pos + p.room >= length || !StartsWithNoCase(text + pos, length - pos, p.prefix))
      continue;
    char* params = ctx_->Session != nullptr ? ctx_->Session->OptionValue : nullptr;
    if (p.extraParams && params != nullptr &&
        GetOptionValue(ctx_->OptionText, "ExtraURLHotspotParams=", params, sizeof(LSXLsiSession::OptionValue))) {
      Put("<a ");
      Put(params);
      Put(" href=\"");
    } else {
      Put("<a href=\"");
    }
    if (stopped_) return false;
    char* start = ctx_->OutputCursor;
    Put(reinterpret_cast<const char*>(text + pos), p.prefix.size());
    if (stopped_) return false;
    ctx_->AutoLinkStart = start;
    *used = p.prefix.size();
    return true;
  }
  return false;
}

// The URL as written so far is the link's target and, once more, its visible text.
void TextRunWriter::CloseLink() {
  char* start = ctx_->AutoLinkStart;
  if (start == nullptr) return;
  ctx_->AutoLinkStart = nullptr;
  if (start < ctx_->OutputBuffer || start > ctx_->OutputCursor) return;
  const size_t length = static_cast<size_t>(ctx_->OutputCursor - start);
  Put("\">");
  // The copy lands behind the quote, so source and destination never overlap.
  Put(start, length);
  Put("</a>");
}

void TextRunWriter::FlushIfDue(bool breakPoint) {
  const uint32_t size = ctx_->EventChunkSize;
  if (size == 0 || stopped_) return;
  const uint64_t limit = breakPoint ? (size > kFlushBeforeAtBreak ? size - kFlushBeforeAtBreak : 0)
                                    : static_cast<uint64_t>(size) + kFlushAfterInWord;
  if (static_cast<uint64_t>(ctx_->OutputCursor - ctx_->OutputBuffer) <= limit) return;
  CloseLink();
  if (stopped_) return;
  RTStatus st = kRTOk;
  if ((ctx_->OutputFlags & OutputFlags::Translation) != 0) st = TranslateOutputCharset(ctx_, 0);
  if (st == kRTOk && (ctx_->EncodingFlags & EncodingFlags::QuotedPrintable) != 0) st = EncodeOutputTransfer(ctx_, 0);
  if (st == kRTOk) st = FlushXMLOutput(ctx_, 0);
  if (st != kRTOk) Stop(st);
}

// Which of kRunEndTags a stack entry holds (its index), or -1. Most entries are other tags, and the
// third character tells most of them apart without a comparison.
int RunEndTagIndex(const char* tag) {
  if (tag == nullptr || tag[0] != '<' || tag[1] != '/') return -1;
  auto is = [tag](size_t index) { return std::strcmp(tag, kRunEndTags[index]) == 0; };
  switch (tag[2]) {
    case 'f': return is(0) ? 0 : -1;
    case 'b': return is(1) ? 1 : -1;
    case 's':
      for (const size_t index : {2u, 6u, 7u, 8u})
        if (is(index)) return static_cast<int>(index);
      return -1;
    case 'i': return is(3) ? 3 : -1;
    case 'e': return is(4) ? 4 : -1;
    case 'u': return is(5) ? 5 : -1;
    default: return -1;
  }
}

void TextRunWriter::CloseRunMarkup() {
  // One look down the stack finds the run end tags that are open; only those are closed, in the
  // order of the list (closing one may take others with it, and none is opened on the way).
  bool open[std::size(kRunEndTags)] = {};
  bool any = false;
  for (const CloseTagNode_Info* e = ctx_->OpenTags; e != nullptr; e = e->next) {
    const int index = RunEndTagIndex(e->closingTag);
    if (index >= 0) open[index] = any = true;
  }
  if (!any) return;
  for (size_t i = 0; i < std::size(kRunEndTags); ++i) {
    const char* tag = kRunEndTags[i];
    if (open[i] && IsTagOpen(ctx_, kMainTagStack, tag, 0))
      CloseTagsInto(ctx_, kMainTagStack, tag, 1, 1, nullptr, 0, 0, 0, 0);
  }
}

}  // namespace

RTStatus ProcessXMLText(XMLGen_Info* ctx, uint16_t beganSignature, uint16_t lineBreak) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr) return kRTBadArgument;
  TextRunWriter writer(ctx);
  return writer.Run(beganSignature, lineBreak);
}

void SetTextRunTranslator(TextRunTranslator translator) {
  gTranslate = translator != nullptr ? translator : plat::TranslateText;
}
