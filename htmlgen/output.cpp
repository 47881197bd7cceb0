#include "htmlgen/output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "store/attach.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/dbaccess.h"
#include "store/pool.h"

namespace {

ActOnTextRaiser gActOnTextRaiser = nullptr;

RTStatus RaiseText(TavloRTChunk* chunk, const char* text, uint16_t length) {
  return gActOnTextRaiser != nullptr ? gActOnTextRaiser(chunk, text, length) : RaiseActOnText(chunk, text, length);
}

char* WorkArea(XMLGen_Info* ctx) {
  if (ctx->Session == nullptr || ctx->Session->State == nullptr) return nullptr;
  return ctx->Session->State->OutputScratch;
}
constexpr size_t kWorkAreaSize = sizeof(RTSessionState::OutputScratch);
static_assert(kWorkAreaSize == kGenerationBufferSize, "the work area holds one output buffer");

// Keeps the processed mark inside the text: a writer that moved the cursor back over processed text
// (to take off an end tag) has shortened it.
void ClampProcessed(XMLGen_Info* ctx) {
  if (ctx->ProcessedChars > ctx->OutputSize) ctx->ProcessedChars = ctx->OutputSize;
  if (ctx->OutputCursor != nullptr && ctx->OutputCursor >= ctx->OutputBuffer &&
      ctx->OutputCursor < ctx->OutputBuffer + ctx->ProcessedChars)
    ctx->ProcessedChars = static_cast<uint32_t>(ctx->OutputCursor - ctx->OutputBuffer);
}

// Length of the text in the buffer: as recorded by the stage, else the processed part and what the
// writers appended after it, measured up to its terminator.
uint32_t TextLength(XMLGen_Info* ctx) {
  if (ctx->OutputCharsRecorded && ctx->OutputChars >= ctx->ProcessedChars && ctx->OutputChars <= ctx->OutputSize)
    return ctx->OutputChars;
  ClampProcessed(ctx);
  const uint32_t p = ctx->ProcessedChars;
  return p + static_cast<uint32_t>(strnlen(ctx->OutputBuffer + p, ctx->OutputSize - p));
}

// The output character sets that write printable ASCII, tabs and line ends as the same bytes as LMBCS.
bool KeepsPlainAscii(uint16_t charset) {
  return charset == plat::kCharsetLmbcs || charset == 257 || charset == 258 || charset == plat::kCharsetUtf8 ||
         charset == plat::kCharsetIso88591 || charset == plat::kCharsetAscii;
}

// The text is printable ASCII, tabs and line ends only.
bool PlainAscii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b > 0x7E) return false;
  }
  return true;
}

// Replaces the unprocessed tail of the buffer (from ProcessedChars to oldLength) by `length` bytes.
RTStatus ReplaceTail(XMLGen_Info* ctx, uint32_t oldLength, const char* text, size_t length) {
  const uint32_t p = ctx->ProcessedChars;
  if (p + length + 1 > ctx->OutputSize) {
    ctx->OutputOverflow = 1;
    return kRTNoMemory;
  }
  if (length > 0 && text != ctx->OutputBuffer + p) std::memmove(ctx->OutputBuffer + p, text, length);
  const uint32_t end = p + static_cast<uint32_t>(length);
  const uint32_t clearTo = std::min<uint32_t>(std::max(oldLength, end) + 1, ctx->OutputSize);
  std::memset(ctx->OutputBuffer + end, 0, clearTo - end);
  ctx->OutputChars = end;
  ctx->OutputCharsRecorded = 1;
  ctx->OutputCursor = ctx->OutputBuffer + end;
  return kRTOk;
}

// Past the text's terminator the buffer holds zero bytes already (every writer and ReplaceTail keep
// it so): only the text and its terminator are cleared, not the whole buffer at every flush.
void EmptyBuffer(XMLGen_Info* ctx, uint32_t textLength) {
  size_t used = textLength;
  if (ctx->OutputCursor != nullptr && ctx->OutputCursor > ctx->OutputBuffer + used)
    used = static_cast<size_t>(ctx->OutputCursor - ctx->OutputBuffer);
  std::memset(ctx->OutputBuffer, 0, std::min<size_t>(used + 1, ctx->OutputSize));
  ctx->OutputChars = 0;
  ctx->ProcessedChars = 0;
  ctx->OutputCharsRecorded = 0;
}

// ---------------------------------------------------------------------------------------------
// Spill files

// Opens the first free "MP<part>_<n>.htm" in the temporary directory, as every file of a rendering is
// created (plat::CreateFileExclusive): a name another conversion holds is left to it and the next
// number is tried. The file becomes an attachment of the note under its name, so a name one of the
// note's attachments has already (without regard to case: a forwarded message's, say) is passed over
// too.
void OpenSpillFile(XMLGen_Info* ctx) {
  std::vector<std::string> held;  // lower case
  const plat::NoteHandle note = ctx->Item != nullptr ? ctx->Item->NoteHandle : 0;
  if (note != 0 && ListAttachmentNamesLower(note, &held) != kRTOk) return;
  std::sort(held.begin(), held.end());
  for (int n = 0; n < kSpillFileTries; ++n) {
    char name[kSpillFileNameSize];
    const int nameLen = std::snprintf(name, sizeof name, "MP%d_%d.htm", static_cast<int>(ctx->MimePartNumber),
                                      static_cast<int>(ctx->SpillFileCount) + n);
    if (nameLen <= 0 || static_cast<size_t>(nameLen) >= sizeof name) return;
    std::string lower(name, static_cast<size_t>(nameLen));
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (std::binary_search(held.begin(), held.end(), lower)) continue;
    if (std::strlen(EngineTempDirectory) + static_cast<size_t>(nameLen) + 1 >= kSpillFilePathSize) return;
    std::string path;
    FILE* file = plat::CreateFileExclusive(EngineTempDirectory, name, &path, nullptr, plat::TakenName::Fail);
    if (file == nullptr) {
      if (errno == EEXIST) continue;
      return;  // the directory itself is unusable: no number will do better
    }
    if (path.size() >= kSpillFilePathSize) {
      std::fclose(file);
      ::unlink(path.c_str());  // created just now by this call, so it is ours
      return;
    }
    std::memcpy(ctx->SpillFileName, name, static_cast<size_t>(nameLen) + 1);
    std::memcpy(ctx->SpillFilePath, path.c_str(), path.size() + 1);
    ctx->SpillFile = file;
    ++ctx->SpillFileCount;
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Sinks

enum class Sink { None, CallerFile, SpillFile, Event };

Sink ChooseSink(const XMLGen_Info* ctx, int holdOutput) {
  if (ctx->OutputFile != nullptr) return Sink::CallerFile;
  if (ctx->SpillFile != nullptr) return Sink::SpillFile;
  if ((ctx->OutputFlags & OutputFlags::OutputToEvent) != 0 && !holdOutput) return Sink::Event;
  return Sink::None;
}

RTStatus WriteFile(FILE* file, const char* text, size_t length) {
  if (length == 0) return kRTOk;
  return std::fwrite(text, 1, length, file) == length ? kRTOk : kRTFileWriteFailed;
}

RTStatus RaiseInPieces(XMLGen_Info* ctx, const char* text, size_t length) {
  constexpr size_t kPiece = 65000;
  while (length > 0) {
    const size_t n = std::min(length, kPiece);
    const RTStatus st = RaiseText(ctx->Chunk, text, static_cast<uint16_t>(n));
    if (st != kRTOk) return st;
    text += n;
    length -= n;
  }
  return kRTOk;
}

// The caller's file receives the text in the output character set when it was translated, else in
// the platform's own: it is translated once, never twice.
RTStatus WriteCallerFile(XMLGen_Info* ctx, const char* text, size_t length, bool translateToNative) {
  if (!translateToNative) return WriteFile(ctx->OutputFile, text, length);
  if (length == 0) return kRTOk;
  char* block = static_cast<char*>(AllocatePoolMemory(ctx->Session, POOL_HERE, kGenerationBufferSize, 0));
  if (block == nullptr) return kRTNoMemory;
  size_t out = 0;
  const plat::Status st =
      plat::TranslateText(plat::kCharsetLmbcs, kNativeCharset, text, length, block, kGenerationBufferSize, &out);
  RTStatus result = kRTOk;
  if (st == plat::kErrBufferTooSmall)
    result = kRTNoMemory;
  else if (st != plat::kOK)
    result = st;
  else
    result = WriteFile(ctx->OutputFile, block, out);
  FreePoolMemory(ctx->Session, block);
  return result;
}

// Hands the processed part kept from earlier flushes and the newly processed text to the sink.
RTStatus Deliver(XMLGen_Info* ctx, Sink sink, const char* fresh, size_t freshLength, bool nativeForFile) {
  const char* kept = ctx->OutputBuffer;
  const size_t keptLength = ctx->ProcessedChars;
  RTStatus st = kRTOk;
  switch (sink) {
    case Sink::CallerFile:
      st = WriteCallerFile(ctx, kept, keptLength, nativeForFile);
      if (st == kRTOk) st = WriteCallerFile(ctx, fresh, freshLength, nativeForFile);
      break;
    case Sink::SpillFile:
      st = WriteFile(ctx->SpillFile, kept, keptLength);
      if (st == kRTOk) st = WriteFile(ctx->SpillFile, fresh, freshLength);
      break;
    case Sink::Event:
      st = RaiseInPieces(ctx, kept, keptLength);
      if (st == kRTOk) st = RaiseInPieces(ctx, fresh, freshLength);
      break;
    case Sink::None:
      break;
  }
  return st;
}

// ---------------------------------------------------------------------------------------------
// Cutting into lines

struct CutState {
  bool inTag = false;
  bool closingTag = false;
  bool haveSpace = false;
  size_t lastSpace = 0;
};

constexpr size_t kNone = static_cast<size_t>(-1);

// The bytes that quoted-printable text keeps as they are: printable ASCII but "=", the tab and the space.
constexpr auto kQpLiteral = [] {
  std::array<bool, 256> table{};
  for (int b = 33; b <= 126; ++b) table[b] = b != '=';
  table['\t'] = table[' '] = true;
  return table;
}();

// The bytes at which a quoted-printable line may change its cut: markers, line feeds, blanks, the
// characters of tags and ";".
constexpr auto kCutByte = [] {
  std::array<bool, 256> table{};
  for (const char c : {'\0', '\n', ' ', '/', ';', '<', '>'}) table[static_cast<uint8_t>(c)] = true;
  return table;
}();

// Chooses where the line that starts at s ends: returns its length (at least 1) and whether the
// cut is a hard one (no candidate). The line breaks after a space-separated word, before or after a
// tag, after ";", at a soft-break marker, preferring tag boundaries.
size_t ChooseLineLength(const uint8_t* text, size_t s, size_t n, size_t m, bool qp, CutState& st, bool* hard) {
  size_t g = s;
  size_t l = s;
  size_t b = kNone;
  size_t t = kNone;
  auto column = [&](size_t x) { return x - l + 1; };
  auto fits = [&](size_t candidate) {
    return (candidate == kNone || column(g) <= m) && g + 1 - s < m + 1000 && g > s;
  };
  for (;;) {
    // The scan ends at the end of the text, two widths past the last line feed or m + 1000 bytes
    // into the line; bytes that are no candidate change nothing but the column, so the scan goes
    // straight to the next byte that is one, or to the column where a found candidate ends it.
    const size_t limit = std::min({n, l + 2 * m, s + m + 1000});
    const size_t stop = b != kNone ? std::min(limit, l + m - 1) : limit;
    while (g < stop && !kCutByte[text[g]]) ++g;
    if (g >= limit) break;
    const uint8_t c = text[g];
    switch (c) {
      case 0:
        if (fits(b)) b = g;
        break;
      case '\n':
        l = g;
        break;
      case ' ':
        st.closingTag = false;
        st.haveSpace = true;
        st.lastSpace = g;
        if (!st.inTag) {
          if (fits(b)) b = g - 1;
          if (fits(t) && (text[g - 1] == '>' || (g + 1 < n && text[g + 1] == '<'))) t = g;
        }
        break;
      case '/':
        if (g > s && text[g - 1] == '<') st.closingTag = true;
        break;
      case ';':
        if (!st.inTag && fits(b)) b = g;
        break;
      case '<':
        st.inTag = true;
        if (fits(b)) b = g - 1;
        break;
      case '>':
        st.inTag = false;
        if (st.closingTag) {
          if (fits(t)) t = g;
        } else if (g + 1 < n && text[g + 1] == '<' && !(g + 2 < n && text[g + 2] == '/')) {
          if (fits(t)) t = g;
        }
        if (fits(b)) b = g;
        st.closingTag = false;
        break;
      default:
        break;
    }
    if (b != kNone && column(g) >= m) break;
    ++g;
  }

  *hard = false;
  const bool spaceInLine = st.haveSpace && st.lastSpace >= s;
  size_t len;
  if (b == kNone && (!spaceInLine || n - s <= m)) {
    *hard = true;
    len = std::min(n - s, m);
    if (qp) {
      // Never split an "=XX" escape; one that ends the cut whole stays on the line.
      const size_t e = s + len;
      if (len > 1 && text[e - 1] == '=')
        len -= 1;
      else if (len >= 3 && text[e - 2] == '=')
        len -= 2;
    }
  } else if (b == kNone) {
    len = st.lastSpace - s + 1;
  } else if (t == kNone || (t > b && column(t) > m)) {
    len = b - s + 1;
  } else {
    len = t - s + 1;
  }
  if (!*hard) st.haveSpace = false;
  return len;
}

// The state of cutting text that is not quoted-printable, within one flush.
struct TextCutState {
  bool inTag = false;
  char quote = 0;  // the quote of the attribute value the scan is in, or 0
};

// Chooses the line of text that is not quoted-printable that starts at s, `lead` columns already
// being on it: a line end there stands for white space, so the line breaks only before a blank that
// is in the text already, outside a tag or between a tag's attributes (never inside a quoted value),
// and never after the first character of the line. The longest such line of at most m columns; where
// none fits, the line runs to the first place there is (or to the end of the text): a line end put
// between other characters would split a word or a reference. A line feed of the text ends its line
// (*lineFeed). Returns the line's length.
size_t ChooseTextLineLength(const uint8_t* text, size_t s, size_t n, size_t m, size_t lead, TextCutState& st,
                            bool* lineFeed) {
  *lineFeed = false;
  size_t best = kNone;
  for (size_t g = s; g < n; ++g) {
    const uint8_t c = text[g];
    if (c == '\n') {
      *lineFeed = true;
      return g - s + 1;
    }
    if (st.inTag && st.quote != 0) {
      if (c == st.quote) st.quote = 0;
      continue;
    }
    if ((c == ' ' || c == '\t') && g > s && text[g - 1] != ' ' && text[g - 1] != '\t') {
      if (lead + (g - s) <= m) {
        best = g;
      } else {
        return (best != kNone ? best : g) - s;
      }
    }
    if (c == '<') {
      st.inTag = true;
    } else if (st.inTag && c == '>') {
      st.inTag = false;
    } else if (st.inTag && (c == '"' || c == '\'')) {
      st.quote = static_cast<char>(c);
    }
  }
  // As with quoted-printable text, the last place within the columns ends the line even where the
  // rest would fit: the cut text is the same whatever else a later flush brings.
  return (best != kNone ? best : n) - s;
}

// Width of a quoted-printable line of the first len bytes at s, soft line break included: escapes
// count three, literal bytes one, soft-break markers nothing except the last (which becomes the
// soft break); a final space is written "=20" before the soft break.
size_t QpTokenLength(const uint8_t* text, size_t at, size_t n) {
  if (text[at] == '=') return std::min<size_t>(3, n - at);
  return 1;
}

// Shortens a quoted-printable line until it fits m columns, cutting only between whole tokens.
size_t FitQpLine(const uint8_t* text, size_t s, size_t len, size_t n, size_t m) {
  const size_t end = s + len;
  size_t width = 0;  // without markers and without the ending
  size_t pos = s;
  size_t best = 0;
  while (pos < end) {
    const uint8_t c = text[pos];
    if (c == '=' || c == 0) {
      const size_t tok = QpTokenLength(text, pos, n);
      if (pos + tok > end) break;
      if (c != 0) width += tok;
      pos += tok;
      if (width + 1 <= m) best = pos - s;
      continue;
    }
    // A run of literal bytes, a column each: the line may end behind any of them, with the soft
    // break's "=" (and "=20" for a final space) after it. The last place that fits is taken.
    size_t run = pos + 1;
    while (run < end && text[run] != '=' && text[run] != 0) ++run;
    if (width + 2 <= m) {
      size_t k = std::min(run, pos + (m - 1 - width));
      while (k > pos && text[k - 1] == ' ' && width + (k - pos) + 3 > m) --k;
      if (k > pos) best = k - s;
    }
    width += run - pos;
    pos = run;
  }
  if (best == 0) best = QpTokenLength(text, s, n);
  return best;
}

// Appends bytes to a block; false when they do not fit.
struct ByteSink {
  char* data;
  size_t cap;
  size_t used = 0;
  bool Put(const char* p, size_t k) {
    if (k == 0) return true;
    if (k > cap - used) return false;
    std::memcpy(data + used, p, k);
    used += k;
    return true;
  }
  bool Put(char c) { return Put(&c, 1); }
};

// Appends text[from..to) of one line to out: quoted-printable soft-break markers are left out (the
// last one of the line becomes the "=" of its soft break), and in other text a line feed becomes the
// line end asked for (a zero byte, or CR LF where no CR stands before it). False when out is full.
bool PutLineText(const uint8_t* text, size_t from, size_t to, bool qp, bool nulLineEnd, bool crlfLineEnd,
                 ByteSink& out) {
  const auto* chars = reinterpret_cast<const char*>(text);
  if (!qp && !nulLineEnd && !crlfLineEnd) return out.Put(chars + from, to - from);
  const uint8_t mark = qp ? 0 : '\n';
  for (size_t i = from; i < to;) {
    const auto* found = static_cast<const uint8_t*>(std::memchr(text + i, mark, to - i));
    const size_t at = found != nullptr ? static_cast<size_t>(found - text) : to;
    if (!out.Put(chars + i, at - i)) return false;
    if (at == to) break;
    bool ok;
    if (qp)
      ok = at + 1 == to ? out.Put('=') : true;
    else if (nulLineEnd)
      ok = out.Put('\0');
    else if (at == 0 || text[at - 1] != '\r')
      // A line feed that a writer put into the text ends its line the way every cut line ends: a
      // text with CR LF line ends (a MIME part) holds no bare LF.
      ok = out.Put("\r\n", 2);
    else
      ok = out.Put('\n');
    if (!ok) return false;
    i = at + 1;
  }
  return true;
}

// Cuts text[0..n) into lines and appends them with their line ends to out, which holds the whole
// result: a line is as long as its cut makes it. Quoted-printable lines end in soft line breaks
// wherever they are cut; other text keeps the line the flush ends in open unless the flush is held
// (the last of a walk), and goes on in it at the next flush.
RTStatus CutLines(XMLGen_Info* ctx, const uint8_t* text, size_t n, size_t m, bool qp, std::string_view lineEnd,
                  bool held, ByteSink& out) {
  const bool nulLineEnd = lineEnd.size() == 1 && lineEnd[0] == '\0';
  const bool crlfLineEnd = lineEnd == std::string_view("\r\n", 2);
  CutState st;
  TextCutState textState;
  size_t s = 0;
  while (s < n) {
    bool hard = false;
    bool lineFeed = false;
    size_t len;
    if (qp) {
      len = FitQpLine(text, s, ChooseLineLength(text, s, n, m, qp, st, &hard), n, m);
    } else {
      len = ChooseTextLineLength(text, s, n, m, ctx->OpenLineColumns, textState, &lineFeed);
    }
    // Text that stops here without a cut goes on at the next flush, in this line.
    const bool keepOpen = !qp && !held && !lineFeed && s + len == n;
    const size_t lineStart = out.used;
    bool ok = PutLineText(text, s, s + len, qp, nulLineEnd, crlfLineEnd, out);
    if (ok && qp) {
      // Every line end in encoded text is a soft one: the encoder escaped every real line break.
      const bool empty = out.used == lineStart;
      if (empty || out.data[out.used - 1] != '=') {
        if (!empty && out.data[out.used - 1] == ' ') {
          out.used -= 1;
          ok = out.Put("=20=", 4);
        } else {
          ok = out.Put('=');
        }
      }
    }
    // A line feed of the text has become the line end already.
    if (ok && !lineFeed && !keepOpen) ok = out.Put(lineEnd.data(), lineEnd.size());
    if (!ok) return kRTNoMemory;
    if (!qp) ctx->OpenLineColumns = keepOpen ? static_cast<uint32_t>(ctx->OpenLineColumns + len) : 0;
    s += len;
  }
  return kRTOk;
}

}  // namespace

void SetActOnTextRaiser(ActOnTextRaiser raiser) { gActOnTextRaiser = raiser; }

size_t OutputCharLength(uint16_t charset, const uint8_t* p, size_t avail) {
  if (p == nullptr) return 0;
  plat::CharsetStepper stepper(charset);
  return stepper.Next(p, avail);
}

RTStatus TranslateOutputCharset(XMLGen_Info* ctx, int /*final*/) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr) return kRTBadArgument;
  char* work = WorkArea(ctx);
  if (work == nullptr) return kRTBadArgument;
  const uint32_t total = TextLength(ctx);
  const uint32_t p = ctx->ProcessedChars;
  const size_t tail = total - p;
  if (tail == 0) return ReplaceTail(ctx, total, nullptr, 0);
  // Most text is plain ASCII, which these sets write as LMBCS does: it stays where it is.
  if (tail <= kWorkAreaSize && KeepsPlainAscii(ctx->CharsetNum) && PlainAscii(ctx->OutputBuffer + p, tail))
    return ReplaceTail(ctx, total, ctx->OutputBuffer + p, tail);
  size_t out = 0;
  const plat::Status st =
      plat::TranslateText(plat::kCharsetLmbcs, ctx->CharsetNum, ctx->OutputBuffer + p, tail, work, kWorkAreaSize, &out);
  if (st == plat::kErrBufferTooSmall) {
    ctx->OutputOverflow = 1;
    return kRTNoMemory;
  }
  if (st != plat::kOK) return st;
  return ReplaceTail(ctx, total, work, out);
}

RTStatus EncodeOutputTransfer(XMLGen_Info* ctx, int /*final*/) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr) return kRTBadArgument;
  char* work = WorkArea(ctx);
  if (work == nullptr) return kRTBadArgument;
  const uint32_t total = TextLength(ctx);
  const uint32_t p = ctx->ProcessedChars;
  const auto* text = reinterpret_cast<const uint8_t*>(ctx->OutputBuffer);
  plat::CharsetStepper stepper((ctx->OutputFlags & OutputFlags::Translation) != 0 ? ctx->CharsetNum : plat::kCharsetLmbcs);
  static constexpr char kHex[] = "0123456789ABCDEF";
  ByteSink out{work, kWorkAreaSize};
  auto escape = [&](uint8_t b) {
    const char e[3] = {'=', kHex[b >> 4], kHex[b & 0xF]};
    return out.Put(e, 3);
  };
  const bool asciiAlone = stepper.AsciiAlone();
  bool ok = true;
  for (uint32_t i = p; i < total && ok;) {
    if (asciiAlone && kQpLiteral[text[i]]) {
      // A run of characters that stand for themselves goes over at once.
      uint32_t end = i + 1;
      while (end < total && kQpLiteral[text[end]]) ++end;
      ok = out.Put(reinterpret_cast<const char*>(text + i), end - i);
      i = end;
      continue;
    }
    const size_t len = stepper.Next(text + i, total - i);
    if (len >= 2) {
      for (size_t k = 0; k < len && ok; ++k) ok = escape(text[i + k]) && out.Put('\0');
    } else {
      const uint8_t b = text[i];
      if (b == 0)
        ok = ctx->OutputFile != nullptr ? out.Put("=0A", 3) : out.Put("=0D=0A", 6);
      else if ((b >= 33 && b <= 126 && b != '=') || b == '\t' || b == ' ')
        ok = out.Put(static_cast<char>(b));
      else
        ok = escape(b);
    }
    i += static_cast<uint32_t>(len == 0 ? 1 : len);
  }
  if (!ok) {
    ctx->OutputOverflow = 1;
    return kRTNoMemory;
  }
  return ReplaceTail(ctx, total, work, out.used);
}

RTStatus FlushXMLOutput(XMLGen_Info* ctx, int holdOutput) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputSize == 0) return kRTBadArgument;
  char* work = WorkArea(ctx);
  if (work == nullptr) return kRTBadArgument;
  const bool qp = (ctx->EncodingFlags & EncodingFlags::QuotedPrintable) != 0;
  const uint32_t total = TextLength(ctx);
  const uint32_t p = ctx->ProcessedChars;

  if (ctx->MimeMode != 0 && ctx->SpillFile == nullptr && !holdOutput && ctx->OutputFile == nullptr)
    OpenSpillFile(ctx);
  const Sink sink = ChooseSink(ctx, holdOutput);
  const bool translated = (ctx->OutputFlags & OutputFlags::Translation) != 0;

  size_t m = ctx->MaxLineLength;
  if (qp && (m == 0 || m > kQuotedPrintableLineLength)) m = kQuotedPrintableLineLength;

  const char* fresh = ctx->OutputBuffer + p;
  size_t freshLength = total - p;
  if (m != 0) {
    std::string_view lineEnd;
    if ((ctx->OutputFlags & OutputFlags::AddNewlinesCRLF) != 0)
      lineEnd = sink == Sink::CallerFile ? std::string_view("\n", 1) : std::string_view("\r\n", 2);
    else if ((ctx->OutputFlags & OutputFlags::AddNewlinesNL) != 0)
      lineEnd = std::string_view("\0", 1);
    ByteSink lines{work, kWorkAreaSize};
    const RTStatus st =
        CutLines(ctx, reinterpret_cast<const uint8_t*>(fresh), freshLength, m, qp, lineEnd, holdOutput != 0, lines);
    if (st != kRTOk) {
      ctx->OutputChars = total;
      ctx->OutputCharsRecorded = 1;
      return st;
    }
    fresh = work;
    freshLength = lines.used;
  }

  if (sink != Sink::None) {
    // Wrapped lines for the caller's file leave in the platform's character set unless the text
    // was translated already; unwrapped text goes out as it stands.
    const RTStatus st = Deliver(ctx, sink, fresh, freshLength, m != 0 && !translated);
    EmptyBuffer(ctx, total);
    ctx->OutputCursor = ctx->OutputBuffer;
    return st;
  }

  // No sink: what was processed stays as the result and is never processed again.
  if (m != 0) {
    if (freshLength > 0 && fresh[freshLength - 1] == '\0') --freshLength;
    const RTStatus st = ReplaceTail(ctx, total, fresh, freshLength);
    if (st != kRTOk) {
      ctx->OutputChars = total;
      ctx->OutputCharsRecorded = 1;
      return st;
    }
  }
  ctx->ProcessedChars = p + static_cast<uint32_t>(freshLength);
  ctx->OutputChars = ctx->ProcessedChars;
  ctx->OutputCharsRecorded = 0;
  ctx->OutputCursor = ctx->OutputBuffer + ctx->OutputChars;
  return kRTOk;
}
