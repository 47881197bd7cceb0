// The border and HTML-attribute writers that the paragraph, table, image, layer and hotspot writers
// share: WriteBorderStyle, WriteHTMLAttributes and the reading of an HTML-attributes record.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "htmlgen/escape.h"
#include "htmlgen/tagstack.h"
#include "htmlgen/writers.h"
#include "platform/bytes.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

// Border record (CDBORDERINFO) fields.
constexpr size_t kBorderStyleAt = 8;
constexpr size_t kBorderWidthAt = 10;      // top, left, bottom, right
constexpr size_t kBorderFlagsAt = 22;
constexpr size_t kBorderInnerAt = 26;      // inner widths: top, left, bottom, right
constexpr size_t kBorderOuterAt = 34;      // outer widths: top, left, bottom, right
constexpr size_t kBorderColorFlagsAt = 42;
constexpr size_t kBorderColorAt = 44;      // red, green, blue
constexpr uint16_t kBorderDropShadow = 0x0001;
constexpr uint16_t kColorIsRGB = 0x0001;
constexpr unsigned kShadowWidth = 12;

// The HTML-attributes record: six lengths, ten reserved bytes, then the texts in the lengths' order.
constexpr size_t kAttributeLengths = 6;

// The engine's own keys in an other-attributes text: they carry engine data, not markup.
constexpr const char* kEngineKeys[] = {"Caption=", "OrvelDataTable=", "OrvelTH=", "OrvelTHEAD=",
                                       "OrvelTBODY=", "OrvelTFOOT=", "OrvelNoCell=", "OrvelContentWidth=", "OrvelPadding=", "src="};

const char* BorderStyleName(uint16_t style) {
  switch (style) {
    case 0: return "none";
    case 2: return "double";
    case 3: return "inset";
    case 4: return "outset";
    case 5: return "ridge";
    case 6: return "groove";
    case 7: return "dotted";
    case 8: return "dashed";
    default: return "solid";
  }
}

class Reader {
 public:
  Reader(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}
  uint16_t U16(size_t at) const { return data_ != nullptr && length_ >= at + 2 ? plat::GetU16(data_ + at) : 0; }
  uint8_t U8(size_t at) const { return data_ != nullptr && length_ > at ? data_[at] : 0; }

 private:
  const uint8_t* data_;
  uint32_t length_;
};

// Four widths in the record's order top, left, bottom, right.
struct Sides {
  unsigned top, left, bottom, right;
  bool Equal() const { return top == left && top == bottom && top == right; }
  bool Zero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

Sides ReadSides(const Reader& r, size_t at) {
  return {r.U16(at), r.U16(at + 2), r.U16(at + 4), r.U16(at + 6)};
}

AttributeText TextOf(const uint8_t* record, uint32_t length, int which) {
  if (record == nullptr || which < 0 || which >= static_cast<int>(kAttributeLengths) ||
      length < kHTMLAttributesTextAt)
    return {"", 0};
  // The texts lie in the order of the lengths.
  size_t at = kHTMLAttributesTextAt;
  for (int i = 0; i < which; ++i) at += plat::GetU16(record + kHTMLAttributesLengthAt + 2 * i);
  if (at >= length) return {"", 0};
  size_t n = plat::GetU16(record + kHTMLAttributesLengthAt + 2 * which);
  if (n > length - at) n = length - at;
  const char* text = reinterpret_cast<const char*>(record + at);
  // A text ends at its first zero byte, should it hold one.
  n = strnlen(text, n);
  return {text, n};
}

bool XHTML(const XMLGen_Info* ctx) { return ctx->GenerationMode != kGenerationHTML; }

// The author's attributes: copied, but "<" and ">" never end the tag; with `quote` every value that
// is not quoted gets double quotes (a blank ends it), and a quote inside such a value becomes
// "&quot;". A value the author quoted is copied to its closing quote.
RTStatus WriteOtherText(XMLGen_Info* ctx, std::string_view text, bool quote) {
  if (text.empty()) return kRTOk;
  std::string out;
  out.reserve(text.size() + 16);
  out += ' ';
  enum class State { Outside, OurValue, AuthorValue } state = State::Outside;
  char authorQuote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "&lt;";
      continue;
    }
    if (c == '>') {
      out += "&gt;";
      continue;
    }
    if (c == '\0' || c == '\r' || c == '\n' || c == '\t') {
      if (state == State::OurValue) {
        out += "\" ";
        state = State::Outside;
      } else if (out.back() != ' ' || state == State::AuthorValue) {
        out += ' ';
      }
      continue;
    }
    switch (state) {
      case State::Outside:
        if (c == ' ' && !out.empty() && out.back() == ' ') break;
        if (quote && c == '=') {
          const char next = i + 1 < text.size() ? text[i + 1] : '\0';
          if (next == '"' || next == '\'') {
            out += c;
            out += next;
            authorQuote = next;
            state = State::AuthorValue;
            ++i;
          } else {
            out += "=\"";
            state = State::OurValue;
          }
        } else {
          out += c;
        }
        break;
      case State::OurValue:
        if (c == '"' || c == '\'') {
          out += "&quot;";
        } else if (c == ' ') {
          out += "\" ";
          state = State::Outside;
        } else {
          out += c;
        }
        break;
      case State::AuthorValue:
        out += c;
        if (c == authorQuote) state = State::Outside;
        break;
    }
  }
  if (state == State::OurValue) out += '"';
  if (state == State::AuthorValue) out += authorQuote;
  return AppendOutput(ctx, out.data(), out.size());
}

void StripEngineKeys(char* text) {
  for (const char* key : kEngineKeys) {
    if (*text == '\0') return;
    while (RemoveOption(text, key) != 0 && *text != '\0') {
    }
  }
}

// Blanks around the text, and those the stripping left behind, say nothing.
std::string_view Trimmed(const char* text) {
  std::string_view v(text);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

}  // namespace

AttributeText HTMLAttributeText(const CDRecordNode* record, int which) {
  if (record == nullptr || record->Data == nullptr) return {"", 0};
  return TextOf(record->Data, record->Length, which);
}

RTStatus WriteBorderStyle(const uint8_t* border, uint32_t length, XMLGen_Info* ctx, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return kRTBadArgument;
  out[0] = '\0';
  if (border == nullptr) return kRTOk;
  const Reader r(border, length);
  const bool shadow = (r.U16(kBorderFlagsAt) & kBorderDropShadow) != 0;
  const uint16_t style = r.U16(kBorderStyleAt);
  std::string css;
  css += "border-style:";
  css += shadow && (style == 0 || style == 1) ? "inset" : BorderStyleName(style);
  css += ';';

  char piece[96];
  const bool rgb = (r.U16(kBorderColorFlagsAt) & kColorIsRGB) != 0;
  const uint8_t red = r.U8(kBorderColorAt), green = r.U8(kBorderColorAt + 1), blue = r.U8(kBorderColorAt + 2);
  if (shadow && red == 0 && green == 0 && blue == 0) {
    css += "border-color:rgb(211,211,211);";
  } else if (rgb) {
    std::snprintf(piece, sizeof piece, "border-color:rgb(%u,%u,%u);", red, green, blue);
    css += piece;
  } else if (shadow) {
    css += "border-color:rgb(211,211,211);";
  }

  // A length without a unit is read as pixels only by a page in quirks mode, as an HTML 4.01 page
  // without a system identifier is; an XHTML page drops it, and its border is drawn three pixels wide
  // on every side.
  const char* unit = ctx != nullptr && XHTML(ctx) ? "px" : "";
  const Sides w = ReadSides(r, kBorderWidthAt);
  if (w.Equal()) {
    if (shadow && w.top < kShadowWidth)
      std::snprintf(piece, sizeof piece, "border-width: %upx %upx %upx %upx;", w.top, kShadowWidth, kShadowWidth,
                    w.left);
    else
      std::snprintf(piece, sizeof piece, "border-width:%u%s;", w.top, unit);
  } else if (shadow) {
    std::snprintf(piece, sizeof piece, "border-width:0px 12px 12px 0px;");
  } else {
    std::snprintf(piece, sizeof piece, "border-width: %u%s %u%s %u%s %u%s;", w.top, unit, w.right, unit, w.bottom, unit,
                  w.left, unit);
  }
  css += piece;

  auto box = [&](const char* name, const Sides& s) {
    if (s.Zero()) return;
    if (s.Equal())
      std::snprintf(piece, sizeof piece, "%s:%u%s;", name, s.top, unit);
    else
      std::snprintf(piece, sizeof piece, "%s: %u%s %u%s %u%s %u%s;", name, s.top, unit, s.right, unit, s.bottom, unit,
                    s.left, unit);
    css += piece;
  };
  box("margin", ReadSides(r, kBorderOuterAt));
  box("padding", ReadSides(r, kBorderInnerAt));

  if (css.size() + 1 > cap) return kRTBadArgument;
  std::memcpy(out, css.c_str(), css.size() + 1);
  return kRTOk;
}

RTStatus WriteHTMLAttributes(const uint8_t* record, uint32_t length, XMLGen_Info* ctx, char* replacement) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr) return kRTBadArgument;
  if (record != nullptr) {
    // The name is stored last but written second.
    static constexpr struct {
      int Which;
      const char* Lead;
    } kNamed[] = {{kAttributeId, " id=\""},
                  {kAttributeName, " name=\""},
                  {kAttributeClass, " class=\""},
                  {kAttributeStyle, " style=\""},
                  {kAttributeTitle, " title=\""}};
    for (const auto& a : kNamed) {
      const AttributeText t = TextOf(record, length, a.Which);
      if (t.Length == 0) continue;
      AppendOutputText(ctx, a.Lead);
      const RTStatus st = WriteEscapedText(ctx, t.Text, static_cast<uint16_t>(t.Length), 1, 0, 0);
      if (st != kRTOk) return st;
      AppendOutputText(ctx, "\"");
    }
  }

  const bool quote = XHTML(ctx) || (ctx->ContentFlags & ContentFlags::AutoQuoteHTMLParams) != 0;
  RTStatus st = kRTOk;
  if (replacement != nullptr) {
    StripEngineKeys(replacement);
    st = WriteOtherText(ctx, Trimmed(replacement), quote);
  } else if (record != nullptr) {
    const AttributeText other = TextOf(record, length, kAttributeOther);
    if (other.Length == 0) return ctx->OutputOverflow ? kRTNoMemory : kRTOk;
    if ((ctx->ContentFlags & ContentFlags::AutoQuoteHTMLParams) != 0) {
      st = WriteOtherText(ctx, std::string_view(other.Text, other.Length), true);
    } else {
      auto* copy = static_cast<char*>(
          AllocatePoolMemory(ctx->Session, POOL_HERE, static_cast<uint32_t>(other.Length + 1), 0));
      if (copy == nullptr) return kRTNoMemory;
      std::memcpy(copy, other.Text, other.Length);
      copy[other.Length] = '\0';
      StripEngineKeys(copy);
      st = WriteOtherText(ctx, Trimmed(copy), quote);
      FreePoolMemory(ctx->Session, copy);
    }
  }
  if (st == kRTOk && ctx->OutputOverflow) st = kRTNoMemory;
  return st;
}

uint32_t FindCellDataFlags(const CDRecordNode* record) {
  constexpr uint16_t kCellElementType = 131;
  constexpr size_t kCountAt = 2, kElementTypeAt = 4, kFlagsAt = 10;
  int depth = 0;
  for (const CDRecordNode* node = record; node != nullptr; node = node->Next) {
    const CDRecordSignature s = node->Signature;
    if (IsTableBegin(s)) {
      ++depth;
    } else if (IsTableEnd(s)) {
      if (depth == 0) return 0;
      --depth;
    } else if (IsTableCell(s)) {
      if (depth == 0) return 0;
    } else if (depth == 0 && (s == kSigCellDataFlags || s == kSigDataFlags) && node->Data != nullptr &&
               node->Length >= kFlagsAt && plat::GetU16(node->Data + kElementTypeAt) == kCellElementType) {
      const uint16_t count = plat::GetU16(node->Data + kCountAt);
      for (uint32_t i = 0; i < count && kFlagsAt + 4 * (i + 1) <= node->Length; ++i) {
        const uint32_t flags = plat::GetU32(node->Data + kFlagsAt + 4 * i);
        if ((flags & 0x3) != 0) return flags;
      }
    }
  }
  return 0;
}
