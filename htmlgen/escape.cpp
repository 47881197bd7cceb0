#include "htmlgen/escape.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "htmlgen/tagstack.h"
#include "htmlparser/xmltext.h"
#include "store/hostapi.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/timedate.h"

namespace {

// Appends to a terminated text inside a fixed capacity. The first piece that does not fit stops all
// further writing, so a caller can undo the whole text at once.
class BoundedText {
 public:
  BoundedText(char* buffer, size_t cap, size_t at) : buffer_(buffer), cap_(cap), at_(at) {}

  void Put(const char* text, size_t length) {
    if (failed_) return;
    if (at_ >= cap_ || length + 1 > cap_ - at_) {
      failed_ = true;
      return;
    }
    std::memcpy(buffer_ + at_, text, length);
    at_ += length;
    buffer_[at_] = '\0';
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void PutByte(uint8_t b) {
    const char c = static_cast<char>(b);
    Put(&c, 1);
  }
  void PutReference(uint32_t code) {
    char ref[16];
    const int n = std::snprintf(ref, sizeof ref, "&#%u;", static_cast<unsigned>(code));
    Put(ref, static_cast<size_t>(n));
  }

  bool Failed() const { return failed_; }
  size_t End() const { return at_; }

 private:
  char* buffer_;
  size_t cap_;
  size_t at_;
  bool failed_ = false;
};

constexpr uint32_t kReplacementCharacter = 0xFFFD;


// One character of the text, as the escaping rules see it.
enum class CharKind {
  Ascii,     // below 0x80, in its one-byte form or in a group form that decodes to it
  HighByte,  // a single byte of 0x80 and above: a code page 850 character
  Multi,     // any other character of two or more bytes
};

struct TextChar {
  CharKind kind;
  uint32_t value;  // the byte for Ascii and HighByte, the decoded character for Multi
  size_t length;
};

TextChar CharAt(const uint8_t* text, size_t length, size_t at) {
  const uint8_t* p = text + at;
  const size_t avail = length - at;
  size_t n = plat::LmbcsCharLength(p, avail);
  if (n == 0) n = 1;
  if (n == 1) return {p[0] < 0x80 ? CharKind::Ascii : CharKind::HighByte, p[0], 1};
  // LMBCS's Unicode group carries a UTF-16 unit: a surrogate half stays that half.
  const char32_t c = n == 3 && p[0] == 0x14 ? plat::LmbcsUnicodeUnit(p) : plat::LmbcsDecodeChar(p, n, nullptr);
  // A group form of an ASCII character is that character: a '<' in the Unicode group must be
  // escaped like any other.
  if (c < 0x80) return {CharKind::Ascii, static_cast<uint32_t>(c), n};
  return {CharKind::Multi, static_cast<uint32_t>(c), n};
}

bool IsBlankAt(const uint8_t* text, size_t length, size_t at) {
  if (at >= length) return false;
  const TextChar c = CharAt(text, length, at);
  return c.kind == CharKind::Ascii && c.value == ' ';
}

// The code page 850 characters that have entity names.
const char* HighByteEntity(uint8_t b, bool noExtended) {
  switch (b) {
    case 0x9C: return "&pound;";
    case 0xA8: return "&iquest;";
    case 0xA9: return noExtended ? nullptr : "&reg;";
    case 0xAD: return "&iexcl;";
    case 0xB8: return "&copy;";
    case 0xBD: return "&cent;";
    case 0xBE: return "&yen;";
    case 0xFF: return "&nbsp;";
    default: return nullptr;
  }
}

void ClearCellEmpty(XMLGen_Info* ctx) {
  if (ctx->TableDepth <= kMaxTableLevels) ctx->CellEmpty[ctx->TableDepth] = 0;
}

void EscapeInto(XMLGen_Info* ctx, const uint8_t* text, size_t length, BoundedText* out, bool singleLine,
                bool hardBlanks) {
  const bool noExtended = (ctx->StyleFlags & StyleFlags::NoExtendedSpecialCharacters) != 0;
  const bool xmlEntities = (ctx->ContentFlags & ContentFlags::UseXMLEntities) != 0;
  const bool preserveSpaces = (ctx->OutputFlags & OutputFlags::PreserveSpaces) != 0;

  size_t at = 0;
  while (at < length && !out->Failed()) {
    const TextChar c = CharAt(text, length, at);
    const uint8_t* p = text + at;

    if (c.kind == CharKind::Multi) {
      if (c.value == 0x20AC) {
        out->Put("&euro;");
      } else if (c.value == 0x2122 && !noExtended) {
        out->Put("&trade;");
      } else if (c.value >= 0xD800 && c.value <= 0xDBFF) {
        // A pair of surrogate halves is one character beyond the Basic Multilingual Plane.
        const size_t next = at + c.length;
        const TextChar low = next < length ? CharAt(text, length, next) : TextChar{CharKind::Ascii, 0, 0};
        if (low.kind == CharKind::Multi && low.value >= 0xDC00 && low.value <= 0xDFFF) {
          out->PutReference(PageChar(0x10000 + ((c.value - 0xD800) << 10) + (low.value - 0xDC00)));
          at = next + low.length;
          continue;
        }
        out->PutReference(kReplacementCharacter);
      } else {
        out->PutReference(PageChar(c.value));
      }
      at += c.length;
      continue;
    }

    if (c.kind == CharKind::HighByte) {
      const uint8_t b = static_cast<uint8_t>(c.value);
      const char* entity = xmlEntities ? nullptr : HighByteEntity(b, noExtended);
      if (entity != nullptr) {
        out->Put(entity);
      } else {
        // Numbered by the character it stands for, as the text-run writer numbers it.
        const char32_t code = plat::LmbcsDecodeChar(p, 1, nullptr);
        out->PutReference(PageChar(code));
      }
      at += c.length;
      continue;
    }

    const uint8_t b = static_cast<uint8_t>(c.value);
    switch (b) {
      case 0x00:
        if (!singleLine) {
          out->Put(ctx->GenerationMode == kGenerationHTML ? "<br>" : "<br />");
          ClearCellEmpty(ctx);
        }
        break;
      case '\t':
        if (ctx->PreserveTabs == 0) {
          out->PutByte('\t');
        } else {
          for (uint16_t i = 0; i < ctx->PreserveTabs; ++i) out->Put("&nbsp;");
        }
        break;
      case ' ': {
        const size_t next = at + c.length;
        const bool last = next >= length;
        if (hardBlanks || last || (preserveSpaces && IsBlankAt(text, length, next))) {
          out->Put("&nbsp;");
          size_t run = next;
          while (IsBlankAt(text, length, run)) {
            out->Put("&nbsp;");
            run += CharAt(text, length, run).length;
          }
          at = run;
          continue;
        }
        out->PutByte(' ');
        break;
      }
      case '"': out->Put("&quot;"); break;
      // Some attributes are quoted with apostrophes; the text may stand in any of them.
      case '\'': out->Put("&#39;"); break;
      case '&': out->Put("&amp;"); break;
      case '<': out->Put("&lt;"); break;
      case '>': out->Put("&gt;"); break;
      case '\r':
      case '\n':
        if (!singleLine) out->PutByte(b);
        break;
      default:
        if (b >= 0x21 && b <= 0x7E)
          out->PutByte(b);
        else
          out->PutReference(kReplacementCharacter);  // a control character stood here
        break;
    }
    at += c.length;
  }
}

plat::TimeDate ReadTime(const uint8_t* p) { return plat::TimeDate{{plat::GetU32(p), plat::GetU32(p + 4)}}; }

// Appends an entry (with the separator first when text stands before it) only when all of it fits.
void AppendEntry(char* out, size_t cap, size_t* used, const char* entry, size_t length, bool separated) {
  const size_t need = length + (separated && *used > 0 ? 1 : 0);
  if (need + 1 > cap - *used) return;
  if (separated && *used > 0) out[(*used)++] = ';';
  std::memcpy(out + *used, entry, length);
  *used += length;
  out[*used] = '\0';
}

}  // namespace

size_t FormulaResultToText(const uint8_t* result, size_t resultLength, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return 0;
  out[0] = '\0';
  if (result == nullptr || resultLength < 2) return 0;
  const uint16_t type = plat::GetU16(result);
  const uint8_t* data = result + 2;
  const size_t size = resultLength - 2;
  size_t used = 0;

  switch (type) {
    case plat::kTypeText: {
      const size_t n = size < cap - 1 ? size : cap - 1;
      std::memcpy(out, data, n);
      used = n;
      out[used] = '\0';
      break;
    }
    case plat::kTypeTextList: {
      uint16_t count = 0;
      if (plat::TextListCount(data, size, &count) != plat::kOK) break;
      for (uint16_t i = 0; i < count; ++i) {
        const char* entry = nullptr;
        uint16_t entryLength = 0;
        if (plat::TextListEntry(data, size, i, &entry, &entryLength) != plat::kOK) break;
        // Every entry after the first is preceded by a separator, empty entries included.
        const size_t need = entryLength + (i > 0 ? 1 : 0);
        if (need + 1 > cap - used) break;
        if (i > 0) out[used++] = ';';
        std::memcpy(out + used, entry, entryLength);
        used += entryLength;
        out[used] = '\0';
      }
      break;
    }
    case plat::kTypeNumber:
    case plat::kTypeNumberRange: {
      const uint8_t* number = data;
      if (type == plat::kTypeNumberRange) {
        if (size < 4 || plat::GetU16(data) == 0) break;
        number = data + 4;
      }
      if (static_cast<size_t>(number - data) + 8 > size) break;
      char text[64];
      const int n = std::snprintf(text, sizeof text, "%g", plat::GetF64(number));
      if (n > 0) AppendEntry(out, cap, &used, text, static_cast<size_t>(n), false);
      break;
    }
    case plat::kTypeTime: {
      if (size < 8) break;
      char text[kTimeTextSize];
      size_t n = 0;
      if (plat::TimeDateToText(ReadTime(data), text, sizeof text, &n) == plat::kOK)
        AppendEntry(out, cap, &used, text, n, false);
      break;
    }
    case plat::kTypeTimeRange: {
      if (size < 4) break;
      const size_t singles = plat::GetU16(data);
      const size_t pairs = plat::GetU16(data + 2);
      if (4 + singles * 8 + pairs * 16 > size) break;
      const uint8_t* p = data + 4;
      for (size_t i = 0; i < singles; ++i, p += 8) {
        char text[kTimeTextSize];
        size_t n = 0;
        if (plat::TimeDateToText(ReadTime(p), text, sizeof text, &n) == plat::kOK)
          AppendEntry(out, cap, &used, text, n, i > 0);
      }
      for (size_t i = 0; i < pairs; ++i, p += 16) {
        char text[kTimePairTextSize];
        size_t n = 0;
        if (plat::TimeDatePairToText(ReadTime(p), ReadTime(p + 8), text, sizeof text, &n) == plat::kOK)
          AppendEntry(out, cap, &used, text, n, true);
      }
      break;
    }
    default:
      break;
  }
  return used;
}

RTStatus EvaluateFormulaToText(XMLGen_Info* ctx, const char* formula, uint16_t length, char* buffer,
                               uint16_t* textLength) {
  if (ctx == nullptr || buffer == nullptr || textLength == nullptr || (formula == nullptr && length > 0))
    return kRTBadArgument;
  const size_t copied = length > kFormulaMaxLength ? kFormulaCutLength : length;
  if (copied > 0) std::memcpy(buffer, formula, copied);
  buffer[copied] = '\0';
  *textLength = static_cast<uint16_t>(copied);

  plat::ComputeHandle compute = 0;
  if (plat::Status st = plat::ComputeStart(buffer, copied, &compute)) {
    ServerLog("%s", st, "A formula of the rich text could not be evaluated; its text is left empty");
    return st;
  }
  const plat::NoteHandle note = ctx->Item != nullptr ? ctx->Item->NoteHandle : 0;
  plat::MemHandle result = plat::kNullHandle;
  uint32_t resultLength = 0;
  plat::Status st = plat::ComputeEvaluate(compute, note, &result, &resultLength);
  if (st == plat::kOK) {
    const auto* value = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, result));
    if (value != nullptr) {
      const uint32_t available = plat::MemSize(plat::MemFamily::Block, result);
      const size_t n = FormulaResultToText(value, resultLength < available ? resultLength : available, buffer,
                                           kFormulaBufferSize);
      *textLength = static_cast<uint16_t>(n);
      plat::MemUnlock(plat::MemFamily::Block, result);
    } else {
      st = plat::kErrBadHandle;
    }
    plat::MemFree(plat::MemFamily::Block, result);
  }
  plat::ComputeStop(compute);
  // The caller goes on without the text; the log says why it is missing.
  if (st != plat::kOK) ServerLog("%s", st, "A formula of the rich text could not be evaluated; its text is left empty");
  return st;
}

namespace {

// Escapes at offset start of target; *end receives the offset of the new terminating NUL.
RTStatus EscapeAt(XMLGen_Info* ctx, const char* text, uint16_t length, char* target, size_t targetCap, size_t start,
                  int singleLine, int hardBlanks, int formula, size_t* end) {
  *end = start;
  if (length == 0) return kRTOk;
  if (text == nullptr) return kRTBadArgument;

  BoundedText out(target, targetCap, start);
  if (formula) {
    auto* buffer = static_cast<char*>(plat::HeapAllocate(kFormulaBufferSize));
    if (buffer == nullptr) return kRTNoMemory;
    uint16_t resultLength = 0;
    // A formula that cannot be evaluated writes nothing: its compiled form is no text to show.
    if (EvaluateFormulaToText(ctx, text, length, buffer, &resultLength) == kRTOk)
      EscapeInto(ctx, reinterpret_cast<const uint8_t*>(buffer), resultLength, &out, singleLine != 0, hardBlanks != 0);
    plat::HeapFree(buffer);
  } else {
    EscapeInto(ctx, reinterpret_cast<const uint8_t*>(text), length, &out, singleLine != 0, hardBlanks != 0);
  }
  if (out.Failed()) {
    target[start] = '\0';
    ctx->OutputOverflow = 1;
    return kRTNoMemory;
  }
  *end = out.End();
  return kRTOk;
}

}  // namespace

RTStatus EscapeTextToOutput(XMLGen_Info* ctx, const char* text, uint16_t length, char* target, size_t targetCap,
                            int singleLine, int hardBlanks, int formula) {
  if (ctx == nullptr || target == nullptr || targetCap == 0) return kRTBadArgument;
  const size_t start = strnlen(target, targetCap);
  if (start >= targetCap) return kRTBadArgument;
  size_t end = start;
  return EscapeAt(ctx, text, length, target, targetCap, start, singleLine, hardBlanks, formula, &end);
}

RTStatus WriteEscapedText(XMLGen_Info* ctx, const char* text, uint16_t length, int singleLine, int hardBlanks,
                          int formula) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor < ctx->OutputBuffer) return kRTBadArgument;
  const size_t used = static_cast<size_t>(ctx->OutputCursor - ctx->OutputBuffer);
  if (used >= ctx->OutputSize) {
    ctx->OutputOverflow = 1;
    return kRTNoMemory;
  }
  // Written at the cursor, whatever a writer may have left behind it.
  *ctx->OutputCursor = '\0';
  size_t end = 0;
  const RTStatus status = EscapeAt(ctx, text, length, ctx->OutputCursor, ctx->OutputSize - used, 0, singleLine,
                                   hardBlanks, formula, &end);
  if (status == kRTOk) ctx->OutputCursor += end;
  return status;
}
