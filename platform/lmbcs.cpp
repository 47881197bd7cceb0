#include "platform/lmbcs.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/icu.h"

namespace plat {
namespace {

struct CharsetRow {
  uint16_t number;
  const char* converter;  // ICU converter name
};

// Notes character-set numbers and the ICU converters that serve them. The three LMBCS numbers differ
// only in the optimisation group a writer prefers; group 1 (code page 850) is the one engine text uses.
constexpr CharsetRow kCharsets[] = {
    {256, "LMBCS-1"},
    {257, "LMBCS-1"},
    {258, "LMBCS-1"},
    {171, "UTF-8"},
    {170, "UTF-7"},
    {160, "UTF-16LE"},
    {32, "ISO-8859-1"},
    {31, "US-ASCII"},
    {80, "windows-1250"},
    {81, "windows-1251"},
    {82, "windows-1252"},
    {33, "ISO-8859-2"},
    {34, "ISO-8859-3"},
    {35, "ISO-8859-4"},
    {36, "ISO-8859-5"},
    {37, "ISO-8859-6"},
    {38, "ISO-8859-7"},
    {39, "ISO-8859-8"},
    {40, "ISO-8859-9"},
    {3303, "EUC-KR"},
    {26, "Big5"},
    {27, "GBK"},  // a superset of GB2312, so GB2312 text reads the same
    {28, "Shift_JIS"},
    {23, "EUC-JP"},
    {3276, "ISO-2022-JP"},
    {3301, "EUC-JP"},
    {3302, "EUC-TW"},
    {3304, "GB2312"},  // EUC-CN
    {3306, "ibm-921"},
    {3307, "ibm-922"},
    {3308, "KOI8-R"},
    {3309, "ibm-720"},
    {3310, "ibm-1258"},
    {3311, "ISO-8859-10"},
    {3356, "ISO-8859-8"},  // ISO-8859-8-I: the same characters, logical order
    {3357, "ISO-8859-8"},  // ISO-8859-8-E
    {3072, "ibm-856"},
    {144, "TIS-620"},
    {64, "IBM037"},
};
constexpr size_t kCharsetCount = sizeof(kCharsets) / sizeof(kCharsets[0]);
constexpr size_t kLmbcsRow = 0;

int FindRow(uint16_t number) {
  for (size_t i = 0; i < kCharsetCount; ++i) {
    if (kCharsets[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

// A cached converter exists only once ICU is loaded.
struct ConverterCloser {
  void operator()(UConverter* c) const { Icu()->ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Opening a converter costs a lookup and an allocation; the character services decode one character
// at a time, so each thread keeps the converters it has used. A converter is reset before each use.
UConverter* ConverterFor(size_t row) {
  const IcuCommon* icu = Icu();
  if (icu == nullptr) return nullptr;
  thread_local std::array<ConverterPtr, kCharsetCount> cache;
  if (!cache[row]) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr cnv(icu->ucnv_open(kCharsets[row].converter, &err));
    if (U_FAILURE(err) || !cnv) return nullptr;
    // The host writes "?" for a character the target set cannot hold, and callers test for it.
    UErrorCode subErr = U_ZERO_ERROR;
    static const UChar kQuestion[] = {u'?'};
    icu->ucnv_setSubstString(cnv.get(), kQuestion, 1, &subErr);
    cache[row] = std::move(cnv);
  }
  icu->ucnv_reset(cache[row].get());
  return cache[row].get();
}

bool DecodeToUtf16(size_t row, const char* src, size_t len, std::u16string* out) {
  out->clear();
  if (len == 0) return true;
  if (len > static_cast<size_t>(INT32_MAX)) return false;
  UConverter* cnv = ConverterFor(row);
  if (cnv == nullptr) return false;
  const IcuCommon* icu = Icu();
  // A byte gives at most two UTF-16 units in every set of the table; measure again if not.
  std::vector<UChar> buf(std::min(len * 2 + 2, static_cast<size_t>(INT32_MAX)));
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = icu->ucnv_toUChars(cnv, buf.data(), static_cast<int32_t>(buf.size()), src,
                                 static_cast<int32_t>(len), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR && n > 0) {
    buf.resize(static_cast<size_t>(n));
    err = U_ZERO_ERROR;
    n = icu->ucnv_toUChars(cnv, buf.data(), n, src, static_cast<int32_t>(len), &err);
  }
  if (U_FAILURE(err) || n < 0 || static_cast<size_t>(n) > buf.size()) return false;
  out->assign(buf.data(), static_cast<size_t>(n));
  return true;
}

// Written in one pass into room for the longest the text can become. The converter's own count ahead
// of the writing (ICU's preflight) is not used: it counts in pieces, and LMBCS picks the group of a
// character that several groups hold by the group it wrote last, which each piece forgets, so the
// count can differ from what one pass writes (Cyrillic or Greek mixed with Chinese, Japanese or
// Korean, past about 4 KB). One pass also makes a text's bytes the same whatever room it is given.
bool EncodeFromUtf16(size_t row, const char16_t* text, size_t len, std::string* out) {
  out->clear();
  if (len == 0) return true;
  if (len > static_cast<size_t>(INT32_MAX)) return false;
  UConverter* cnv = ConverterFor(row);
  if (cnv == nullptr) return false;
  const IcuCommon* icu = Icu();
  // ICU takes at most 0x3FFFFFFF units and 0x7FFFFFFF bytes of room a call; a longer text goes in
  // several calls, the converter keeping its state between them.
  constexpr size_t kUnitsAtOnce = 0x3FFFFFFF;
  constexpr size_t kRoomAtOnce = 0x7FFFFFFF;
  const auto* source = reinterpret_cast<const UChar*>(text);
  const UChar* const sourceEnd = source + len;
  size_t written = 0;
  out->resize((len + 10) * static_cast<size_t>(icu->ucnv_getMaxCharSize(cnv)));
  for (;;) {
    const size_t units = std::min(static_cast<size_t>(sourceEnd - source), kUnitsAtOnce);
    const size_t room = std::min(out->size() - written, kRoomAtOnce);
    const bool last = units == static_cast<size_t>(sourceEnd - source);
    char* target = out->data() + written;
    UErrorCode err = U_ZERO_ERROR;
    icu->ucnv_fromUnicode(cnv, &target, target + room, &source, source + units, nullptr, last, &err);
    written = static_cast<size_t>(target - out->data());
    // More than the converter's largest character for each unit: more room for the rest.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      if (room < kRoomAtOnce) out->resize(out->size() * 2);
      continue;
    }
    if (U_FAILURE(err)) {
      out->clear();
      return false;
    }
    if (last) break;
  }
  out->resize(written);
  // Most text takes far less than that room: a string a caller keeps does not keep the room too.
  if (out->capacity() - written > written) out->shrink_to_fit();
  return true;
}

// The single bytes of LMBCS, decoded once through ICU.
const std::array<char32_t, 256>& SingleByteTable() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    const bool icu = Icu() != nullptr;
    for (size_t b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      std::u16string u;
      if (icu) {
        t[b] = (DecodeToUtf16(kLmbcsRow, &byte, 1, &u) && u.size() == 1) ? u[0] : 0xFFFD;
      } else {
        // Without the converter only the bytes that are ASCII in every LMBCS group are known.
        const bool ascii = b >= 0x20 ? b < 0x80 : (b == 0 || b == '\t' || b == '\n' || b == '\r');
        t[b] = ascii ? static_cast<char32_t>(b) : 0xFFFD;
      }
    }
    return t;
  }();
  return table;
}

// Bytes after a group byte (0 for a byte that stands alone), by byte value below 0x20.
constexpr uint8_t kTrailBytes[0x20] = {
    0, 1, 1, 1, 1, 1, 1, 0,  // 00-07
    1, 0, 0, 1, 0, 0, 0, 1,  // 08-0F
    2, 2, 2, 2, 2, 0, 0, 0,  // 10-17
    0, 0, 0, 0, 0, 0, 0, 0,  // 18-1F
};

bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c >= 0xD800 && c <= 0xDFFF) {
    out.push_back(static_cast<char16_t>(c));  // a lone half stays what it was
  } else if (c > 0x10FFFF) {
    out.push_back(u'\uFFFD');
  } else if (c >= 0x10000) {
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// ASCII's own case mapping: what the case services do without ICU.
char32_t AsciiLower(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }
char32_t AsciiUpper(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// The form under which a character is compared.
void AppendCompareKey(char32_t c, unsigned flags, std::u32string& out) {
  const IcuCommon* icu = Icu();
  const bool foldCase = (flags & kCompareCaseInsensitive) != 0;
  auto put = [&](char32_t x) {
    if (foldCase) {
      x = icu != nullptr ? static_cast<char32_t>(icu->u_foldCase(static_cast<UChar32>(x), U_FOLD_CASE_DEFAULT))
                         : AsciiLower(x);
    }
    out.push_back(x);
  };
  if ((flags & kCompareAccentInsensitive) == 0 || !IsScalar(c) || c < 0x80 || icu == nullptr) {
    put(c);
    return;
  }
  // No canonical decomposition is longer than a few characters; a longer one is taken as none.
  UChar decomposition[16];
  int32_t length = -1;
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfd = icu->unorm2_getNFDInstance(&err);
  if (U_SUCCESS(err) && nfd != nullptr)
    length = icu->unorm2_getDecomposition(nfd, static_cast<UChar32>(c), decomposition, 16, &err);
  if (U_FAILURE(err) || length > 16) {
    put(c);
    return;
  }
  if (length <= 0) {  // no decomposition: the character is its own
    length = 0;
    U16_APPEND_UNSAFE(decomposition, length, static_cast<UChar32>(c));
  }
  bool hasMark = false;
  for (int32_t i = 0; i < length;) {
    UChar32 x;
    U16_NEXT(decomposition, i, length, x);
    if (icu->u_charType(x) == U_NON_SPACING_MARK) hasMark = true;
  }
  // Only accents are taken away: a decomposition without them (a Hangul syllable into its jamo)
  // leaves the character as it is.
  if (!hasMark) {
    put(c);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 x;
    U16_NEXT(decomposition, i, length, x);
    if (icu->u_charType(x) != U_NON_SPACING_MARK) put(static_cast<char32_t>(x));
  }
}

std::u32string CompareKey(const std::u32string& text, unsigned flags) {
  std::u32string key;
  key.reserve(text.size());
  for (char32_t c : text) AppendCompareKey(c, flags, key);
  return key;
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

const char* CharsetConverterName(uint16_t charset) {
  const int row = FindRow(charset);
  return row < 0 ? nullptr : kCharsets[row].converter;
}

namespace {

// Printable ASCII, tabs and line ends are the same bytes in UTF-8 and in LMBCS: text of nothing else
// (most of what an import or a rendering translates) needs no trip through UTF-16 and the converters.
bool SameBytesInBoth(int fromRow, int toRow, const char* src, size_t srcLen) {
  auto utf8OrLmbcs = [](int row) {
    const uint16_t number = kCharsets[row].number;
    return number == kCharsetUtf8 || std::strcmp(kCharsets[row].converter, "LMBCS-1") == 0;
  };
  if (!utf8OrLmbcs(fromRow) || !utf8OrLmbcs(toRow)) return false;
  for (size_t i = 0; i < srcLen; ++i) {
    const auto b = static_cast<unsigned char>(src[i]);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b > 0x7E) return false;
  }
  return true;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// LMBCS to UTF-8 without the trip through UTF-16 and the converters, for text of single bytes and
// Unicode-group characters (what the engine writes, and all a rendering sends). The characters are
// those ICU decodes; text with another group, a byte that stands for nothing, a surrogate or a
// character cut short is left to ICU (false, out unspecified).
// A Unicode-group character (14 and two bytes) that is its code unit. Left to the converter:
// surrogates (which pair up across characters) and FFFE and FFFF (the converter's marks for what it lacks).
bool PlainUnicodeGroup(const uint8_t* p) {
  const char16_t c = LmbcsUnicodeUnit(p);
  return (c < 0xD800 || c > 0xDFFF) && c < 0xFFFE;
}

template <typename Append>
bool DecodeLmbcsDirectly(const char* src, size_t len, Append append) {
  const auto* p = reinterpret_cast<const uint8_t*>(src);
  const std::array<char32_t, 256>& single = SingleByteTable();
  for (size_t i = 0; i < len;) {
    const uint8_t b = p[i];
    char32_t c;
    if (b == 0x14) {
      if (len - i < 3 || !PlainUnicodeGroup(p + i)) return false;
      c = LmbcsUnicodeUnit(p + i);
      i += 3;
    } else {
      if (LmbcsIsLeadByte(b)) return false;
      c = single[b];
      if (c == 0xFFFD) return false;
      ++i;
    }
    append(c);
  }
  return true;
}

bool LmbcsToUtf8Directly(const char* src, size_t len, std::string* out) {
  out->clear();
  out->reserve(len + len / 2);
  return DecodeLmbcsDirectly(src, len, [out](char32_t c) { AppendUtf8(c, *out); });
}

// The length of the longest prefix of UTF-8 text that ends on a character and is at most limit bytes.
size_t Utf8FitLength(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

Status TranslateText(uint16_t fromCharset, uint16_t toCharset, const char* src, size_t srcLen, char* dst,
                     size_t dstCap, size_t* outLen) {
  if (outLen != nullptr) *outLen = 0;
  if ((src == nullptr && srcLen != 0) || (dst == nullptr && dstCap != 0)) return kErrBadArgument;
  if (srcLen > static_cast<size_t>(INT32_MAX)) return kErrBadArgument;
  const int fromRow = FindRow(fromCharset);
  const int toRow = FindRow(toCharset);
  if (fromRow < 0 || toRow < 0) return kErrBadCharset;
  if (SameBytesInBoth(fromRow, toRow, src, srcLen)) {
    // One byte a character: the longest prefix that fits is the capacity.
    const size_t n = std::min(srcLen, dstCap);
    if (n != 0) std::memmove(dst, src, n);
    if (outLen != nullptr) *outLen = n;
    return n == srcLen ? kOK : kErrBufferTooSmall;
  }
  if (Icu() == nullptr) return kErrNoCharsetLibrary;
  std::string out;
  if (std::strcmp(kCharsets[fromRow].converter, "LMBCS-1") == 0 && kCharsets[toRow].number == kCharsetUtf8 &&
      LmbcsToUtf8Directly(src, srcLen, &out)) {
    // UTF-8 keeps no state: the longest prefix of whole characters is the translation cut there.
    const size_t n = Utf8FitLength(out, dstCap);
    if (n != 0) std::memcpy(dst, out.data(), n);
    if (outLen != nullptr) *outLen = n;
    return n == out.size() ? kOK : kErrBufferTooSmall;
  }

  std::u16string pivot;
  if (!DecodeToUtf16(static_cast<size_t>(fromRow), src, srcLen, &pivot)) return kErrTranslate;
  if (!EncodeFromUtf16(static_cast<size_t>(toRow), pivot.data(), pivot.size(), &out)) return kErrTranslate;
  if (out.size() <= dstCap) {
    if (!out.empty()) std::memcpy(dst, out.data(), out.size());
    if (outLen != nullptr) *outLen = out.size();
    return kOK;
  }

  // Too long: the longest prefix of whole characters whose own translation fits. Translating the
  // prefix by itself (rather than cutting the full result) also closes the shifts of stateful sets.
  std::vector<size_t> bounds;  // starts of the code points of the pivot, then its end
  for (size_t i = 0; i < pivot.size();) {
    bounds.push_back(i);
    i += (U16_IS_LEAD(pivot[i]) && i + 1 < pivot.size() && U16_IS_TRAIL(pivot[i + 1])) ? 2 : 1;
  }
  bounds.push_back(pivot.size());
  size_t lo = 0, hi = bounds.size() - 1;  // the prefix of bounds[lo] units fits, bounds[hi] does not
  std::string best;
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    std::string trial;
    if (!EncodeFromUtf16(static_cast<size_t>(toRow), pivot.data(), bounds[mid], &trial)) return kErrTranslate;
    if (trial.size() <= dstCap) {
      lo = mid;
      best = std::move(trial);
    } else {
      hi = mid;
    }
  }
  if (!best.empty()) std::memcpy(dst, best.data(), best.size());
  if (outLen != nullptr) *outLen = best.size();
  return kErrBufferTooSmall;
}

Status TranslateString(uint16_t fromCharset, uint16_t toCharset, std::string_view src, std::string* out) {
  if (out == nullptr) return kErrBadArgument;
  out->clear();
  if (src.size() > static_cast<size_t>(INT32_MAX)) return kErrBadArgument;
  const int fromRow = FindRow(fromCharset);
  const int toRow = FindRow(toCharset);
  if (fromRow < 0 || toRow < 0) return kErrBadCharset;
  if (SameBytesInBoth(fromRow, toRow, src.data(), src.size())) {
    out->assign(src);
    return kOK;
  }
  if (Icu() == nullptr) return kErrNoCharsetLibrary;
  if (std::strcmp(kCharsets[fromRow].converter, "LMBCS-1") == 0 && kCharsets[toRow].number == kCharsetUtf8 &&
      LmbcsToUtf8Directly(src.data(), src.size(), out))
    return kOK;
  std::u16string pivot;
  if (!DecodeToUtf16(static_cast<size_t>(fromRow), src.data(), src.size(), &pivot)) return kErrTranslate;
  if (!EncodeFromUtf16(static_cast<size_t>(toRow), pivot.data(), pivot.size(), out)) return kErrTranslate;
  return kOK;
}

namespace {

constexpr size_t kLabelMax = 40;

// The ICU name the label is read under, or empty when it is no label.
std::string ConverterForLabel(std::string_view label) {
  while (!label.empty() && (label.front() == ' ' || label.front() == '\t')) label.remove_prefix(1);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.remove_suffix(1);
  if (label.empty() || label.size() > kLabelMax) return {};
  std::string lower;
  for (char c : label) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == ':' || c == '+';
    // ICU takes a name with a path separator for a converter file: a label never reaches a path.
    if (!plain) return {};
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  // The supersets mail readers read these labels as; senders write their characters under them.
  static constexpr struct {
    const char* Label;
    const char* Converter;
  } kSupersets[] = {
      {"gb2312", "GB18030"},       {"gbk", "GB18030"},          {"x-gbk", "GB18030"},
      {"cp936", "GB18030"},        {"ms936", "GB18030"},        {"windows-936", "GB18030"},
      {"euc-cn", "GB18030"},       {"x-euc-cn", "GB18030"},     {"csgb2312", "GB18030"},
      {"gb_2312-80", "GB18030"},   {"gb_2312", "GB18030"},      {"chinese", "GB18030"},
      {"iso-ir-58", "GB18030"},    {"gb18030", "GB18030"},
      {"euc-kr", "windows-949"},   {"ks_c_5601-1987", "windows-949"}, {"ks_c_5601-1989", "windows-949"},
      {"ks_c_5601", "windows-949"}, {"ksc5601", "windows-949"}, {"ksc_5601", "windows-949"},
      {"korean", "windows-949"},   {"cp949", "windows-949"},    {"csksc56011987", "windows-949"},
      {"iso-8859-1", "windows-1252"}, {"iso8859-1", "windows-1252"}, {"iso_8859-1", "windows-1252"},
      {"latin1", "windows-1252"},  {"l1", "windows-1252"},      {"cp819", "windows-1252"},
      {"iso-ir-100", "windows-1252"}, {"csisolatin1", "windows-1252"},
  };
  for (const auto& row : kSupersets)
    if (lower == row.Label) return row.Converter;
  return lower;
}

struct LabelConverter {
  UConverter* Converter = nullptr;
  ~LabelConverter() {
    if (Converter != nullptr) Icu()->ucnv_close(Converter);
  }
};

// Opens the converter for a label; null when no converter knows it (or ICU is missing).
UConverter* OpenLabel(std::string_view label, LabelConverter* holder) {
  const std::string name = ConverterForLabel(label);
  if (name.empty()) return nullptr;
  const IcuCommon* icu = Icu();
  if (icu == nullptr) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = icu->ucnv_open(name.c_str(), &err);
  if (U_FAILURE(err)) {
    if (cnv != nullptr) icu->ucnv_close(cnv);
    return nullptr;
  }
  holder->Converter = cnv;
  return cnv;
}

bool SameConverter(UConverter* cnv, const char* name) {
  const IcuCommon* icu = Icu();
  UErrorCode err = U_ZERO_ERROR;
  const char* mine = icu->ucnv_getName(cnv, &err);
  UErrorCode err2 = U_ZERO_ERROR;
  const char* theirs = icu->ucnv_getCanonicalName(name, "", &err2);
  if (U_FAILURE(err) || mine == nullptr) return false;
  if (U_SUCCESS(err2) && theirs != nullptr && std::strcmp(mine, theirs) == 0) return true;
  return icu->ucnv_compareNames(mine, name) == 0;
}

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

LabelKind ClassifyCharsetLabel(std::string_view label) {
  const std::string name = ConverterForLabel(label);
  if (name == "utf-8" || name == "utf8") return LabelKind::Utf8;
  if (name == "us-ascii" || name == "ascii") return LabelKind::Ascii;
  LabelConverter holder;
  UConverter* cnv = OpenLabel(label, &holder);
  if (cnv == nullptr) return LabelKind::Unknown;
  if (SameConverter(cnv, "UTF-8")) return LabelKind::Utf8;
  if (SameConverter(cnv, "US-ASCII")) return LabelKind::Ascii;
  return LabelKind::Other;
}

namespace {

// The bytes of the UTF-8 character at p when it is well-formed (*valid true), else of its longest
// ill-formed start, the maximal subpart a decoder replaces as one (at least 1). avail > 0.
size_t Utf8Sequence(const uint8_t* p, size_t avail, bool* valid) {
  const uint8_t b = p[0];
  *valid = true;
  if (b < 0x80) return 1;
  size_t len = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b == 0xE0) len = 3, lo = 0xA0;
  else if (b >= 0xE1 && b <= 0xEC) len = 3;
  else if (b == 0xED) len = 3, hi = 0x9F;
  else if (b >= 0xEE && b <= 0xEF) len = 3;
  else if (b == 0xF0) len = 4, lo = 0x90;
  else if (b >= 0xF1 && b <= 0xF3) len = 4;
  else if (b == 0xF4) len = 4, hi = 0x8F;
  size_t have = len == 0 ? 0 : 1;
  if (have == 1 && avail > 1 && p[1] >= lo && p[1] <= hi) {
    have = 2;
    while (have < len && have < avail && p[have] >= 0x80 && p[have] <= 0xBF) ++have;
  }
  *valid = len != 0 && have == len;
  return have == 0 ? 1 : have;
}

}  // namespace

size_t Utf8SequenceLength(const uint8_t* p, size_t avail) {
  if (p == nullptr || avail == 0) return 0;
  bool valid = false;
  return Utf8Sequence(p, avail, &valid);
}

size_t Utf8CharLength(const uint8_t* p, size_t avail) {
  if (p == nullptr || avail == 0) return 0;
  bool valid = false;
  const size_t n = Utf8Sequence(p, avail, &valid);
  return valid ? n : 0;
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    bool valid = false;
    i += Utf8Sequence(p + i, n - i, &valid);
    if (!valid) return false;
  }
  return true;
}

namespace {

// Windows-1252 0x80-0x9F as Unicode; the five bytes the set leaves undefined are the C1 controls.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// UTF-16 units appended as UTF-8; a surrogate pair cut by the end of the units is left for the next
// call (*pending holds its first half), a lone surrogate becomes U+FFFD.
void AppendUtf16(const char16_t* units, size_t n, char16_t* pending, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = units[i];
    if (*pending != 0) {
      const char16_t high = *pending;
      *pending = 0;
      if (U16_IS_TRAIL(cp)) {
        cp = U16_GET_SUPPLEMENTARY(high, cp);
      } else {
        out->append("\xEF\xBF\xBD");
      }
    }
    if (cp < 0x10000 && U16_IS_LEAD(cp)) {
      *pending = static_cast<char16_t>(cp);
      continue;
    }
    if (cp < 0x10000 && U16_IS_TRAIL(cp)) cp = 0xFFFD;
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

}  // namespace

char16_t Windows1252Char(uint8_t b) { return b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t{b}; }

size_t Windows1252Utf8Length(std::string_view bytes) {
  size_t size = 0;
  for (const char c : bytes) {
    const char16_t u = Windows1252Char(static_cast<uint8_t>(c));
    size += u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
  }
  return size;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out(Windows1252Utf8Length(bytes), '\0');
  char* w = out.data();
  for (const char c : bytes) {
    const char16_t u = Windows1252Char(static_cast<uint8_t>(c));
    if (u < 0x80) {
      *w++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *w++ = static_cast<char>(0xC0 | (u >> 6));
      *w++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *w++ = static_cast<char>(0xE0 | (u >> 12));
      *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

size_t CharsetUnitSize(std::string_view label, std::string* converter) {
  if (converter != nullptr) converter->clear();
  LabelConverter holder;
  UConverter* cnv = OpenLabel(label, &holder);
  if (cnv == nullptr) return 1;
  if (converter != nullptr) {
    UErrorCode err = U_ZERO_ERROR;
    const char* name = Icu()->ucnv_getName(cnv, &err);
    if (U_SUCCESS(err) && name != nullptr) *converter = name;
  }
  const int8_t least = Icu()->ucnv_getMinCharSize(cnv);
  return least == 2 || least == 4 ? static_cast<size_t>(least) : 1;
}

Status LabelledTextToUtf8(std::string_view label, std::string_view bytes, std::string* utf8, bool* known) {
  if (utf8 == nullptr) return kErrBadArgument;
  utf8->clear();
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return kErrBadArgument;
  // The sets most mail is written in read as they are; no converter is opened for them.
  const std::string name = ConverterForLabel(label);
  if (((name == "utf-8" || name == "utf8") && IsValidUtf8(bytes)) ||
      ((name == "us-ascii" || name == "ascii") && IsAscii(bytes))) {
    if (known != nullptr) *known = true;
    utf8->assign(bytes);
    return kOK;
  }
  if (name == "windows-1252" || name == "cp1252") {
    if (known != nullptr) *known = true;
    *utf8 = Windows1252ToUtf8(bytes);
    return kOK;
  }
  // Without ICU no other label can be read, and reading the text as another set would lose it unseen.
  if (Icu() == nullptr) return kErrNoCharsetLibrary;
  LabelConverter holder;
  UConverter* cnv = OpenLabel(label, &holder);
  if (known != nullptr) *known = cnv != nullptr;
  if (cnv == nullptr) {
    if (IsValidUtf8(bytes)) {
      utf8->assign(bytes);
      return kOK;
    }
    *utf8 = Windows1252ToUtf8(bytes);
    return kOK;
  }
  if (bytes.empty()) return kOK;
  // Read in pieces through a small room of UTF-16 units, so that a large text costs its UTF-8 and
  // no more: a set of one byte a character gives at most three UTF-8 bytes a byte, the room is made
  // for about half again the text and grows only when the text needs it.
  utf8->reserve(bytes.size() + bytes.size() / 2);
  const IcuCommon* icu = Icu();
  constexpr size_t kRoom = 16384;
  std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[kRoom]);
  if (units == nullptr) return kErrNoMemory;
  const char* source = bytes.data();
  const char* const sourceEnd = bytes.data() + bytes.size();
  char16_t pending = 0;
  for (;;) {
    UChar* target = reinterpret_cast<UChar*>(units.get());
    UErrorCode err = U_ZERO_ERROR;
    icu->ucnv_toUnicode(cnv, &target, target + kRoom, &source, sourceEnd, nullptr, true, &err);
    const size_t made = static_cast<size_t>(target - reinterpret_cast<UChar*>(units.get()));
    AppendUtf16(units.get(), made, &pending, utf8);
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(err)) {
      utf8->clear();
      return kErrTranslate;
    }
    break;
  }
  if (pending != 0) utf8->append("\xEF\xBF\xBD");
  return kOK;
}

std::string LmbcsToUtf8(std::string_view lmbcs) {
  std::string out;
  TranslateString(kCharsetLmbcs, kCharsetUtf8, lmbcs, &out);
  return out;
}

std::string Utf8ToLmbcs(std::string_view utf8) {
  std::string out;
  TranslateString(kCharsetUtf8, kCharsetLmbcs, utf8, &out);
  return out;
}

std::u32string LmbcsDecode(std::string_view lmbcs) {
  std::u16string units;
  std::u32string out;
  out.reserve(lmbcs.size());
  if (DecodeLmbcsDirectly(lmbcs.data(), lmbcs.size(), [&out](char32_t c) { out.push_back(c); })) return out;
  out.clear();
  if (Icu() == nullptr) {
    // Character by character, as far as the services can tell them without the converter.
    const auto* p = reinterpret_cast<const uint8_t*>(lmbcs.data());
    for (size_t i = 0, used = 0; i < lmbcs.size(); i += used)
      out.push_back(LmbcsDecodeChar(p + i, lmbcs.size() - i, &used));
    return out;
  }
  if (!DecodeToUtf16(kLmbcsRow, lmbcs.data(), lmbcs.size(), &units)) return out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size();) {
    UChar32 c;
    U16_NEXT(units.data(), i, units.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string LmbcsEncode(std::u32string_view text) {
  // Printable ASCII, tabs and line ends are their own bytes in LMBCS, as the converter writes them.
  if (std::all_of(text.begin(), text.end(),
                  [](char32_t c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r'; }))
    return std::string(text.begin(), text.end());
  std::u16string units;
  units.reserve(text.size());
  for (char32_t c : text) AppendUtf16(IsScalar(c) ? c : U'\uFFFD', units);
  std::string out;
  EncodeFromUtf16(kLmbcsRow, units.data(), units.size(), &out);
  return out;
}

size_t LmbcsCharLength(const uint8_t* p, size_t avail) {
  if (p == nullptr || avail == 0) return 0;
  const size_t len = p[0] < 0x20 ? 1u + kTrailBytes[p[0]] : 1u;
  return len < avail ? len : avail;
}

bool LmbcsIsLeadByte(uint8_t b) { return b < 0x20 && kTrailBytes[b] != 0; }

size_t LmbcsCharCount(const char* s, size_t len) {
  if (s == nullptr) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  size_t count = 0;
  for (size_t i = 0; i < len; i += LmbcsCharLength(p + i, len - i)) ++count;
  return count;
}

size_t LmbcsPrefixLength(const char* s, size_t len, size_t chars) {
  if (s == nullptr) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  size_t i = 0;
  for (size_t n = 0; n < chars && i < len; ++n) i += LmbcsCharLength(p + i, len - i);
  return i;
}

char16_t LmbcsUnicodeUnit(const uint8_t* p) {
  constexpr uint8_t kZeroLowByte = 0xF6;
  return p[1] == kZeroLowByte ? static_cast<char16_t>(p[2] << 8) : static_cast<char16_t>((p[1] << 8) | p[2]);
}

char32_t LmbcsDecodeChar(const uint8_t* p, size_t avail, size_t* used) {
  const size_t len = LmbcsCharLength(p, avail);
  if (used != nullptr) *used = len;
  if (len == 0) return 0;
  if (len == 1 && !LmbcsIsLeadByte(p[0])) return SingleByteTable()[p[0]];
  if (len == 3 && p[0] == 0x14 && PlainUnicodeGroup(p)) return LmbcsUnicodeUnit(p);
  UConverter* cnv = ConverterFor(kLmbcsRow);
  if (cnv == nullptr) return 0xFFFD;
  UChar units[4];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n =
      Icu()->ucnv_toUChars(cnv, units, 4, reinterpret_cast<const char*>(p), static_cast<int32_t>(len), &err);
  return U_SUCCESS(err) && n > 0 ? static_cast<char32_t>(units[0]) : 0xFFFD;
}

bool LmbcsIsWordChar(const uint8_t* p, size_t avail) {
  if (LmbcsCharLength(p, avail) == 0) return false;
  const auto c = static_cast<UChar32>(LmbcsDecodeChar(p, avail, nullptr));
  const IcuCommon* icu = Icu();
  if (icu == nullptr) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (icu->u_isalnum(c)) return true;
  const int8_t type = icu->u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

CharsetStepper::CharsetStepper(uint16_t charset)
    : lmbcs_(charset == kCharsetLmbcs || charset == 257 || charset == 258), utf8_(charset == kCharsetUtf8) {
  const int row = FindRow(charset);
  if (lmbcs_ || utf8_ || row < 0) return;
  // Whether a set has characters of several bytes is learnt once: opening a converter costs a name
  // look-up, and the output stage makes a stepper at every flush.
  static std::array<std::atomic<uint8_t>, kCharsetCount> kinds{};  // 0 not known, 1 one byte, 2 several
  constexpr uint8_t kOneByte = 1, kSeveral = 2;
  if (kinds[row].load(std::memory_order_relaxed) == kOneByte) return;
  const IcuCommon* icu = Icu();
  if (icu == nullptr) return;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = icu->ucnv_open(kCharsets[row].converter, &err);
  if (U_SUCCESS(err) && cnv != nullptr && icu->ucnv_getMaxCharSize(cnv) > 1) {
    converter_ = cnv;
    kinds[row].store(kSeveral, std::memory_order_relaxed);
  } else if (cnv != nullptr) {
    icu->ucnv_close(cnv);
    if (U_SUCCESS(err)) kinds[row].store(kOneByte, std::memory_order_relaxed);
  }
}

CharsetStepper::~CharsetStepper() {
  if (converter_ != nullptr) Icu()->ucnv_close(static_cast<UConverter*>(converter_));
}

size_t CharsetStepper::Next(const uint8_t* p, size_t avail) {
  if (p == nullptr || avail == 0) return 0;
  if (lmbcs_) return LmbcsCharLength(p, avail);
  if (utf8_) return Utf8SequenceLength(p, avail);
  if (converter_ == nullptr) return 1;
  const char* src = reinterpret_cast<const char*>(p);
  UErrorCode err = U_ZERO_ERROR;
  Icu()->ucnv_getNextUChar(static_cast<UConverter*>(converter_), &src, reinterpret_cast<const char*>(p) + avail, &err);
  const size_t used = static_cast<size_t>(src - reinterpret_cast<const char*>(p));
  return used == 0 ? 1 : std::min(used, avail);
}

int LmbcsCompareChar(const uint8_t* a, size_t availA, const uint8_t* b, size_t availB, unsigned flags) {
  const bool noA = LmbcsCharLength(a, availA) == 0;
  const bool noB = LmbcsCharLength(b, availB) == 0;
  if (noA || noB) return static_cast<int>(noB) - static_cast<int>(noA);
  std::u32string keyA, keyB;
  AppendCompareKey(LmbcsDecodeChar(a, availA, nullptr), flags, keyA);
  AppendCompareKey(LmbcsDecodeChar(b, availB, nullptr), flags, keyB);
  return Sign(keyA.compare(keyB));
}

int LmbcsCompareText(std::string_view a, std::string_view b, unsigned flags) {
  return Sign(CompareKey(LmbcsDecode(a), flags).compare(CompareKey(LmbcsDecode(b), flags)));
}

bool LmbcsTextEqual(std::string_view a, std::string_view b, unsigned flags) {
  return LmbcsCompareText(a, b, flags) == 0;
}


namespace {

// The byte length of the character at p, a character beyond the basic plane whole: its surrogate
// pair is two Unicode-group characters, which no cut may part (either half alone is no character).
size_t LmbcsWholeCharLength(const uint8_t* p, size_t avail) {
  constexpr size_t kGroupChar = 3;
  const size_t n = LmbcsCharLength(p, avail);
  if (n != kGroupChar || p[0] != 0x14 || avail < 2 * kGroupChar || p[kGroupChar] != 0x14) return n;
  const char16_t high = LmbcsUnicodeUnit(p);
  const char16_t low = LmbcsUnicodeUnit(p + kGroupChar);
  return high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF ? 2 * kGroupChar : n;
}

}  // namespace

size_t LmbcsFitLength(const char* text, size_t length, size_t limit) {
  if (text == nullptr) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t used = 0;
  while (used < length) {
    const size_t n = LmbcsWholeCharLength(p + used, length - used);
    if (n == 0 || used + n > limit) break;
    used += n;
  }
  return used;
}

}  // namespace plat

namespace plat {

char32_t CharToLower(char32_t c) {
  const IcuCommon* icu = Icu();
  if (icu == nullptr || c > 0x10FFFF) return AsciiLower(c);
  return static_cast<char32_t>(icu->u_tolower(static_cast<UChar32>(c)));
}

char32_t CharToUpper(char32_t c) {
  const IcuCommon* icu = Icu();
  if (icu == nullptr || c > 0x10FFFF) return AsciiUpper(c);
  return static_cast<char32_t>(icu->u_toupper(static_cast<UChar32>(c)));
}

Status LowerCaseText(const char* src, size_t srcLen, char* dst, size_t cap, size_t* outLen) {
  if (outLen != nullptr) *outLen = 0;
  if (dst == nullptr || cap == 0 || (src == nullptr && srcLen != 0)) return kErrBadArgument;
  std::u32string text = LmbcsDecode(std::string_view(src != nullptr ? src : "", srcLen));
  for (char32_t& c : text) c = CharToLower(c);
  const std::string lowered = LmbcsEncode(text);
  const size_t n = LmbcsFitLength(lowered.data(), lowered.size(), cap - 1);
  if (n != 0) std::memcpy(dst, lowered.data(), n);
  dst[n] = '\0';
  if (outLen != nullptr) *outLen = n;
  return n == lowered.size() ? kOK : kErrBufferTooSmall;
}

}  // namespace plat
