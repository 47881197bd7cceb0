/*
 * Converts between the bytes of CD records and property text made of Key=value pairs. Each writer
 * checks the record's signature and size, then appends the requested pairs to the caller's
 * NUL-terminated buffer; written-key flags passed from call to call stop a key from appearing
 * twice when several records describe one element. The readers go the other way and patch record
 * bytes in place from a property string, using the session's OptionValue buffer for the value
 * being read. That buffer is shared, so a value must be used or copied before the next key is
 * read.
 */
#include "store/elemprops.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "store/altercontext.h"
#include "store/rtchunk.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "store/color.h"
#include "store/csslength.h"
#include "store/fontspec.h"
#include "store/propstr.h"
#include "store/recordlist.h"
#include "store/signatures.h"
#include "platform/nocase.h"

namespace {

// --- Small text helpers -------------------------------------------------------------------------

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Results longer than 127 bytes are cut and a formatting error gives an empty string, so this
// suits short numeric pairs only. Record texts of arbitrary length are joined with std::string
// instead.
std::string Format(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return std::string(buffer, n < 0 ? 0 : static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n)
                                                                                 : sizeof buffer - 1);
}

// A number with a fixed count of decimals and a point whatever the process locale, as "%.Nf" gives it
// in the C locale.
std::string Fixed(double value, int decimals) {
  // The buffer holds the longest finite double in fixed notation, 309 digits before the point,
  // plus the few decimals used here. Fixed(2160 / 1440.0, 1) gives "1.5".
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

// Drops the fraction, as a conversion to a 32-bit long does for values in range; NaN gives 0 and
// values beyond the range stop at its ends rather than being undefined.
int32_t TruncateToInt32(double value) {
  // The range tests come before the cast because converting NaN or an out-of-range double to
  // int32_t is undefined in C++. A value of 12.9 gives 12 and -12.9 gives -12.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// A leading whole number: blanks, a sign, digits; 0 when there are none. Stops at the ends of the
// 32-bit range.
int32_t WholeNumber(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // The magnitude is held at 2147483648, one above the positive limit, so that the most negative
  // 32-bit value can still be formed. The 64-bit type leaves room for the multiplication by ten
  // before the clamp, and a positive text that reaches the clamp is lowered to 2147483647 after
  // the sign is applied.
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Inches given as a decimal text, in twips, cut to the 16-bit field that holds them.
uint16_t InchesToTwipsWord(const char* text) {
  // There are 1440 twips to an inch: "1.25" gives 1800. The fraction of a twip is dropped, not
  // rounded.
  return static_cast<uint16_t>(TruncateToInt32(LeadingDecimalNumber(text) * 1440.0));
}

// A text of a record as "%.*s" takes it: the given bytes up to the first NUL.
std::string_view RecordText(const uint8_t* bytes, size_t length) {
  const char* text = reinterpret_cast<const char*>(bytes);
  // The search is bounded by length because a record text need not end in a NUL. The result points
  // into the record, so it is valid only as long as the record's bytes are.
  const void* nul = std::memchr(text, '\0', length);
  return std::string_view(text, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length);
}

// --- Records ------------------------------------------------------------------------------------

// The bytes a record holds: the given size, cut to the length its header claims when that is less.
// 0 when the header cannot be read.
struct RecordView {
  // Borrowed from the caller; the view neither copies nor frees the record.
  const uint8_t* Bytes = nullptr;
  size_t Size = 0;
  CDRecordSignature Signature = 0;
};

// Fills the view only on success; on failure it is left as it was, so callers must test the result
// before using it. Taking the smaller of the two sizes keeps later reads inside both the caller's
// buffer and the record itself: a header claiming 40 bytes in a 100-byte buffer gives Size 40.
bool ViewRecord(const uint8_t* record, size_t recordSize, RecordView* view) {
  uint32_t length = 0;
  CDRecordSignature signature = 0;
  if (record == nullptr || ReadCDRecordHeader(record, recordSize, &length, &signature) != kRTOk) return false;
  view->Bytes = record;
  view->Size = length < recordSize ? length : recordSize;
  view->Signature = signature;
  return true;
}

// The text part of a record: `length` bytes from `offset`, bounded by what the record holds.
std::string_view BoundedText(const RecordView& record, size_t offset, size_t length) {
  // This test comes first because Size - offset is unsigned and would wrap for an offset beyond
  // the end. With Size 20, offset 16 and a claimed length of 10, the text is cut to 4 bytes.
  if (offset >= record.Size) return {};
  const size_t room = record.Size - offset;
  return RecordText(record.Bytes + offset, length < room ? length : room);
}

// --- Output -------------------------------------------------------------------------------------

// Appends whole pairs to a NUL-terminated text. Once a pair does not fit, nothing more is appended,
// so the text never holds a pair cut in two or a later pair without an earlier one.
class PairWriter {
 public:
  // The buffer must already hold a NUL-terminated text, which may be empty; new pairs go behind
  // it. Without a NUL inside cap the writer stays invalid, and Status then reports a bad argument.
  // Finding the NUL also establishes used_ <= cap_ - 1, on which the room calculation in Put
  // relies.
  PairWriter(char* out, size_t cap) {
    if (out == nullptr || cap == 0) return;
    const void* nul = std::memchr(out, '\0', cap);
    if (nul == nullptr) return;
    out_ = out;
    cap_ = cap;
    used_ = static_cast<size_t>(static_cast<const char*>(nul) - out);
  }

  bool Valid() const { return out_ != nullptr; }

  // Takes a complete pair, including its closing blank, since the piece is the unit that is either
  // written whole or refused. The result tells the caller whether the key may be marked as
  // written.
  bool Put(std::string_view piece) {
    if (out_ == nullptr || full_) return false;
    // One byte of the capacity is kept for the NUL. With cap 10 and 4 bytes used, a piece of 5
    // fits and a piece of 6 sets full_, after which shorter pieces are refused too.
    if (piece.size() > cap_ - 1 - used_) {
      full_ = true;
      return false;
    }
    std::memcpy(out_ + used_, piece.data(), piece.size());
    used_ += piece.size();
    out_[used_] = '\0';
    return true;
  }

  // Because a failed Put is remembered in full_, a writer may ignore the individual results and
  // return this once at the end. Pairs appended before the buffer ran out stay in it.
  RTStatus Status() const { return out_ == nullptr ? kRTBadArgument : full_ ? kRTNoMemory : kRTOk; }

 private:
  char* out_ = nullptr;
  size_t cap_ = 0;
  size_t used_ = 0;
  // Goes from false to true at most once in the life of the writer; nothing resets it.
  bool full_ = false;
};

// The property index of one writer call and the element's written-keys flags.
class KeySelection {
 public:
  // The index is either one key or the kind's all-properties number, given as all. The flags may
  // be null: then no key counts as done and marking has no effect, so repeated calls write the
  // same pairs again.
  KeySelection(uint16_t index, uint16_t all, WrittenKeys_Info* written) : index_(index), all_(all), written_(written) {}

  bool All() const { return index_ == all_; }
  // The key is asked for: all properties, or its own index.
  bool Asked(uint16_t key) const { return index_ == all_ || index_ == key; }
  // Keys outside the flag array count as not written, and Mark ignores them, so a large index
  // cannot reach beyond the array.
  bool Done(uint16_t key) const { return written_ != nullptr && key < kWrittenKeySlots && written_->Written[key] != 0; }
  void Mark(uint16_t key) {
    if (written_ != nullptr && key < kWrittenKeySlots) written_->Written[key] = 1;
  }
  // Asked for and not written yet.
  bool Open(uint16_t key) const { return Asked(key) && !Done(key); }

 private:
  uint16_t index_;
  uint16_t all_;
  // Owned by the caller, who passes the same flags to the writers of one element's records.
  // Whichever record is written first therefore supplies a key that several records could give.
  WrittenKeys_Info* written_;
};

// The opening checks every record writer shares. False when the writer has nothing to do; *status
// then says why (0 for a record of another kind).
bool StartWriter(const uint8_t* record, size_t recordSize, const PairWriter& out, size_t fixedSize,
                 std::initializer_list<CDRecordSignature> signatures, RecordView* view, RTStatus* status) {
  *status = kRTBadArgument;
  // The status is preset to a bad argument, so an invalid output buffer, an unreadable header and,
  // at the end, a record shorter than fixedSize report it without setting it again. On success the
  // status also still holds that preset value, and callers return the PairWriter's status instead.
  if (!out.Valid() || !ViewRecord(record, recordSize, view)) return false;
  bool known = false;
  for (CDRecordSignature s : signatures) known = known || s == view->Signature;
  // A record of another kind is not an error: a caller can offer a record to a writer without
  // sorting by signature first, and the output is left untouched.
  if (!known) {
    *status = kRTOk;
    return false;
  }
  return view->Size >= fixedSize;
}

std::string RGBText(uint8_t red, uint8_t green, uint8_t blue) { return Format("RGB%d,%d,%d", red, green, blue); }

// A table colour as its palette name when it is one of the palette's colours, else as an RGB text.
std::string TableColorText(ColorValue color) {
  // The search starts at palette entry 1 and skips colour 0, so black comes out as RGB0,0,0 and
  // not as a name. The lowest byte is red: 0x030201 becomes RGB1,2,3 if the palette has no such
  // colour.
  if (color != 0) {
    for (size_t i = 1; i < kNotesPaletteSize; ++i) {
      if (NotesPaletteTable[i] == color) {
        char name[32];
        ColorIndexToText(static_cast<uint16_t>(i), name, sizeof name, 0);
        return name;
      }
    }
  }
  return RGBText(static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color >> 16));
}

// The quote character is picked from the text itself, so it can differ from pair to pair. The
// closing blank separates this pair from the next one appended.
std::string QuotedPair(std::string_view key, std::string_view text) {
  const char quote = PickQuoteChar(text.data(), static_cast<int>(text.size()));
  std::string pair(key);
  pair += quote;
  pair += text;
  pair += quote;
  pair += ' ';
  return pair;
}

// The offset must not exceed record.Size, or the remaining size would wrap; the callers ensure
// this by checking the fixed size first. A length that cannot be read gives an empty text, and the
// pair is still written with an empty value, such as Top=''.
std::string CSSLengthText(const RecordView& record, size_t offset) {
  CSSLength_Info length;
  if (!ReadCSSLength(record.Bytes + offset, record.Size - offset, &length)) return {};
  char text[512] = "";
  FormatCSSLength(length, text, sizeof text);
  return text;
}

// --- Readers' access to option values ------------------------------------------------------------

// Reads options of one property string into the session's OptionValue. A property string that lies
// in that buffer itself is read from a copy, so reading a value never overwrites the text it is read
// from.
class OptionReader {
 public:
  // When the property string lies inside OptionValue, the first Get would overwrite it, hence the
  // copy, which is bounded by the end of that buffer. std::less is used because comparing
  // unrelated pointers with < has no guaranteed order. After copying, props_ points into copy_, so
  // pass the reader by reference; a copied reader would still point into the first one's string.
  OptionReader(LSXLsiSession* session, const char* props) : session_(session), props_(props) {
    if (props_ == nullptr) return;
    const char* begin = session_->OptionValue;
    const char* end = begin + sizeof session_->OptionValue;
    if (!std::less<const char*>()(props_, begin) && std::less<const char*>()(props_, end)) {
      copy_.assign(props_, strnlen(props_, static_cast<size_t>(end - props_)));
      props_ = copy_.c_str();
    }
  }

  // Hands out the copy when one was made. Code that calls the option functions directly with
  // OptionValue as its buffer must take the text from here and not from its own props argument.
  const char* Props() const { return props_; }

  // The value of the key, or null when it is absent. Valid until the next read. A reader asks for
  // dozens of keys: the text is indexed once, at the first.
  const char* Get(const char* key) {
    // A null property string makes every key absent, so a reader run with it changes only what it
    // sets without an option, such as the initial values.
    if (props_ == nullptr) return nullptr;
    if (!index_) index_.emplace(props_);
    return index_->GetOptionValue(key, session_->OptionValue, sizeof session_->OptionValue) != 0
               ? session_->OptionValue
               : nullptr;
  }
  bool Has(const char* key) { return Get(key) != nullptr; }

  // Parses a colour name into the session's last parsed colour (locals when the state is missing).
  bool Color(const char* text, ColorValue* value) {
    // The session state keeps the index and the colour of the latest parse, and ParsedIndex reads
    // the index back from there. Read it directly after a successful Color call, before another
    // colour is parsed. Without a state the index goes to a local and ParsedIndex returns 0.
    uint16_t localIndex = 0;
    uint16_t* index = session_->State != nullptr ? &session_->State->ParsedColorIndex : &localIndex;
    ColorValue parsed = 0;
    const bool ok = ParseColorName(text, index, &parsed) == kRTOk;
    // Stored even when the name was not understood, so the result of Color, not the stored value,
    // tells whether there is a colour.
    if (session_->State != nullptr) session_->State->ParsedColor = parsed;
    *value = parsed;
    return ok;
  }
  uint16_t ParsedIndex() const { return session_->State != nullptr ? session_->State->ParsedColorIndex : 0; }

  LSXLsiSession* Session() const { return session_; }

 private:
  LSXLsiSession* session_;
  const char* props_;
  std::string copy_;
  std::optional<PropertyIndex> index_;
};

// Stores red, green and blue in that order from the lowest byte up, the same order TableColorText
// takes a colour apart. Writes three bytes and leaves the one behind them alone.
void PutRGB(uint8_t* at, ColorValue value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
}

}  // namespace

// --- Writers ----------------------------------------------------------------------------------------

RTStatus WriteLayerProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written) {
  // Takes the z-index, scheme, browser offsets, top and left from a positioning record. Width and
  // height live in a separate box-size record handled by WriteLayerBoxProperties, which uses the
  // same key numbers and can share the same flags.
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, kLayerPositionSize, {kSigPositioning}, &r, &status)) return status;
  KeySelection keys(index, kLayerPropertyAll, written);

  if (keys.Open(kLayerPropZIndex) &&
      w.Put(Format("ZIndex=%d ", static_cast<int32_t>(plat::GetU32(r.Bytes + 4)))))
    keys.Mark(kLayerPropZIndex);
  if (keys.Open(kLayerPropScheme)) {
    // The byte at offset 2 picks the word; 1 and values without a case of their own give
    // "absolute".
    const char* scheme = "absolute";
    switch (r.Bytes[2]) {
      case 0: scheme = "static"; break;
      case 2: scheme = "relative"; break;
      case 3: scheme = "fixed"; break;
      default: break;
    }
    if (w.Put(std::string("Scheme=") + scheme + " ")) keys.Mark(kLayerPropScheme);
  }
  const struct {
    uint16_t Key;
    const char* Name;
    size_t Offset;
  } offsets[] = {{kLayerPropBrowserLeftOffset, "BrowserLeftOffset", 56},
                 {kLayerPropBrowserRightOffset, "BrowserRightOffset", 64}};
  for (const auto& o : offsets) {
    if (!keys.Open(o.Key)) continue;
    // The offsets are stored as doubles but written as whole numbers without their fraction: 12.75
    // is written as 12. NaN is written as 0.
    const double value = plat::GetF64(r.Bytes + o.Offset);
    if (w.Put(Format("%s=%ld ", o.Name, static_cast<long>(TruncateToInt32(value))))) keys.Mark(o.Key);
  }
  const struct {
    uint16_t Key;
    const char* Name;
    size_t Offset;
  } lengths[] = {{kLayerPropTop, "Top", 8}, {kLayerPropLeft, "Left", 20}};
  // A key is marked only if its pair fitted, because && stops before Mark when Put fails.
  for (const auto& l : lengths) {
    if (keys.Open(l.Key) && w.Put(std::string(l.Name) + "='" + CSSLengthText(r, l.Offset) + "' ")) keys.Mark(l.Key);
  }
  return w.Status();
}

RTStatus WriteLayerBoxProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                 WrittenKeys_Info* written) {
  // Supplies the two layer keys missing from the positioning record. The CSS lengths sit at
  // offsets 2 and 14, and the check against kLayerBoxSize has to come before either is read.
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, kLayerBoxSize, {kSigBoxSize}, &r, &status)) return status;
  KeySelection keys(index, kLayerPropertyAll, written);
  if (keys.Open(kLayerPropWidth) && w.Put("Width='" + CSSLengthText(r, 2) + "' ")) keys.Mark(kLayerPropWidth);
  if (keys.Open(kLayerPropHeight) && w.Put("Height='" + CSSLengthText(r, 14) + "' ")) keys.Mark(kLayerPropHeight);
  return w.Status();
}

RTStatus WriteHRuleProperties(const CDRecordNode* node, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written) {
  // Works on a list node and not on a bare record because the rule's colour may be refined by the
  // record that follows it. The node's own Signature and Length are used; the header bytes are not
  // read again.
  PairWriter w(out, cap);
  if (!w.Valid() || node == nullptr) return kRTBadArgument;
  if (node->Signature != kSigHRule) return kRTOk;
  if (node->Data == nullptr || node->Length < kHRuleSize) return kRTBadArgument;
  const uint8_t* rule = node->Data;
  const uint32_t flags = plat::GetU32(rule + 4);
  const uint16_t width = plat::GetU16(rule + 8);
  const uint16_t height = plat::GetU16(rule + 10);
  const uint16_t color = plat::GetU16(rule + 12);
  const uint16_t gradient = plat::GetU16(rule + 14);
  // This bit also decides the unit of the width further down: a percentage when set, twips when
  // clear.
  const bool fit = (flags & 0x4) != 0;
  KeySelection keys(index, kHRPropertyAll, written);

  // FitToWindow, No3DShadow, Width and Height keep no written flag: a rule is one record.
  if (index == kHRPropFitToWindow)
    w.Put(fit ? "FitToWindow='Yes' " : "FitToWindow='No' ");
  else if (keys.All() && fit)
    w.Put("FitToWindow='Yes' ");
  // When all properties are asked for, only a set bit is reported; a "No" appears only when this
  // property is asked for by its own index. FitToWindow above follows the same pattern.
  if (flags & 0x8) {
    if (keys.Asked(kHRPropNo3DShadow)) w.Put("No3DShadow='Yes' ");
  } else if (index == kHRPropNo3DShadow) {
    w.Put("No3DShadow='No' ");
  }

  if (keys.Open(kHRPropColor)) {
    // Stays true when there is nothing to write, so the key is marked as dealt with. Only a pair
    // that did not fit leaves it open.
    bool ok = true;
    if (flags & 0x1) {
      std::string text;
      const CDRecordNode* next = node->Next;
      // A colour record directly behind the rule takes precedence over the palette index. Its flag
      // word at offset 2 can declare the colour as system or none, with system tested first; a
      // record too short for that word counts as having no flags. Otherwise the index and the
      // colour record together give the text.
      if (next != nullptr && next->Signature == kSigColor && next->Data != nullptr) {
        const uint16_t colorFlags = next->Length >= 4 ? plat::GetU16(next->Data + 2) : 0;
        if (colorFlags & 0x0008) {
          text = "system";
        } else if (colorFlags & 0x0004) {
          text = "none";
        } else {
          char buffer[64];
          ColorValueToText(color, next->Data, next->Length, buffer, sizeof buffer, 0);
          text = buffer;
        }
      } else {
        char buffer[64];
        ColorIndexToText(color, buffer, sizeof buffer, 0);
        text = buffer;
      }
      ok = w.Put("Color='" + text + "' ");
    } else if (index == kHRPropColor) {
      ok = w.Put("Color='none' ");
    }
    if (ok) keys.Mark(kHRPropColor);
  }
  if (keys.Open(kHRPropGradientColor)) {
    bool ok = true;
    // The gradient colour comes from its palette index alone, without a look at the following
    // record.
    if (flags & 0x2) {
      char buffer[64];
      ColorIndexToText(gradient, buffer, sizeof buffer, 0);
      ok = w.Put(std::string("GradientColor='") + buffer + "' ");
    } else if (index == kHRPropGradientColor) {
      ok = w.Put("GradientColor='none' ");
    }
    if (ok) keys.Mark(kHRPropGradientColor);
  }
  // With the fit bit a stored 75 is written as '75%'. Without it the value is in twips, so 2160 is
  // written as '1.5' inches.
  if (keys.Asked(kHRPropWidth))
    w.Put(fit ? Format("Width='%d%%' ", width) : "Width='" + Fixed(width / 1440.0, 1) + "' ");
  if (keys.Asked(kHRPropHeight)) w.Put("Height='" + Fixed(height / 1440.0, 1) + "' ");
  return w.Status();
}

RTStatus WriteImageMapProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                 WrittenKeys_Info*) {
  // Ignores the written flags, so a repeated call with the same record appends the name again. The
  // name follows the fixed part, its length is the word at offset 8, and a length running past the
  // record is cut to what is there.
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, kImageMapFixedSize, {kSigMapElement}, &r, &status)) return status;
  if (index == kImageMapPropName || index == kImageMapPropertyAll) {
    const std::string_view name = BoundedText(r, kImageMapFixedSize, plat::GetU16(r.Bytes + 8));
    w.Put("MapName='" + std::string(name) + "' ");
  }
  return w.Status();
}

RTStatus WriteMapAreaProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                WrittenKeys_Info*) {
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, kMapAreaSize, {kSigAreaElement}, &r, &status)) return status;
  // Null flags are passed on purpose of the selection: Asked alone decides, and each area record
  // writes its own shape and tab index.
  KeySelection keys(index, kMapAreaPropertyAll, nullptr);
  if (keys.Asked(kMapAreaPropShape)) {
    const char* shape = "rectangle";
    // A value without a case here, 1 included, is written as rectangle.
    switch (plat::GetU16(r.Bytes + 8)) {
      case 2: shape = "circle"; break;
      case 3: shape = "polygon"; break;
      case 4: shape = "default"; break;
      default: break;
    }
    w.Put(std::string("Shape=") + shape + " ");
  }
  if (keys.Asked(kMapAreaPropTabIndex)) w.Put(Format("TabIndex=%d ", plat::GetU16(r.Bytes + 10)));
  return w.Status();
}

RTStatus WriteTableProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written) {
  // Covers the table keys held by the pre-table record. WriteTableStyleProperties can write some
  // of the same keys with less detail, so when both share flags this writer has to run first for
  // its width, row display and border colour to be kept.
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, kPreTableFixedSize, {kSigPreTableBegin}, &r, &status)) return status;
  KeySelection keys(index, kTablePropertyAll, written);
  const uint32_t flags = plat::GetU32(r.Bytes + 4);

  if (keys.Open(kTablePropWidth)) {
    // Fit to window needs both bits. Flags 0x0041 give FIT_TO_WINDOW, 0x0001 gives
    // FIT_WITH_MARGINS, and 0x0040 without 0x0001 gives FIXED.
    const char* width = (flags & 0x0041) == 0x0041 ? "FIT_TO_WINDOW" : (flags & 0x0001) ? "FIT_WITH_MARGINS" : "FIXED";
    if (w.Put(std::string("TableWidth=") + width + " ")) keys.Mark(kTablePropWidth);
  }
  if (keys.Open(kTablePropRowDisplay)) {
    std::string display;
    bool animated = true;
    // The animated kinds are sorted out first because their text carries the transition as a
    // second pair. That pair goes out in the same Put, so either both are in the output or neither
    // is.
    switch (r.Bytes[18]) {
      case 1: display = "ANIMATED Transition=ADVANCE_ON_CLICK"; break;
      case 2: display = "ANIMATED Transition=CONTINUALLY"; break;
      case 3: display = "ANIMATED Transition=ONCE"; break;
      case 6: display = "ANIMATED Transition=ONCE_ON_CLICK"; break;
      default: animated = false; break;
    }
    if (!animated) {
      switch (r.Bytes[18]) {
        case 4:
          display = "TABBED";
          // With none of the three side bits set no TabSide is written; ReadPreTable stores the
          // top side in just that way.
          if (flags & 0x0100)
            display += " TabSide=LEFT";
          else if (flags & 0x0200)
            display += " TabSide=BOTTOM";
          else if (flags & 0x0400)
            display += " TabSide=RIGHT";
          break;
        case 5: display = (flags & 0x0080) ? "PROGRAMMABLE_TABBED" : "PROGRAMMABLE"; break;
        case 8: display = "CAPTIONS"; break;
        default: display = "BASIC"; break;
      }
    }
    if (w.Put("RowDisplay=" + display + " ")) {
      keys.Mark(kTablePropRowDisplay);
      // The text already holds the transition.
      if (animated) keys.Mark(kTablePropTransition);
    }
  }
  const struct {
    uint16_t Key;
    const char* Name;
    size_t Offset;
  } colors[] = {{kTablePropBodyColor, "TableBodyColor=", 24}, {kTablePropColor, "TableColor=", 28}};
  for (const auto& c : colors) {
    if (keys.Open(c.Key) && w.Put(c.Name + TableColorText(plat::GetU32(r.Bytes + c.Offset)) + " ")) keys.Mark(c.Key);
  }
  if (keys.Open(kTablePropCellBorderColor)) {
    const uint8_t red = r.Bytes[34], green = r.Bytes[35], blue = r.Bytes[36];
    // Black is left out when all properties are asked for, and the key stays open.
    // WriteTableStyleProperties can then write RGB0,0,0 if it runs later with the same flags.
    if ((red | green | blue) != 0 || index == kTablePropCellBorderColor) {
      if (w.Put("CellBorderColor=" + RGBText(red, green, blue) + " ")) keys.Mark(kTablePropCellBorderColor);
    }
  }
  // Written whatever its flag holds.
  if (index == kTablePropBorderEffects || (keys.All() && (flags & 0x0004))) {
    if (w.Put(Format("BorderEffects=%s ", (flags & 0x0004) ? "DROP_SHADOW" : "NONE")))
      keys.Mark(kTablePropBorderEffects);
  }
  return w.Status();
}

RTStatus WriteTableTabProperties(const uint8_t* record, size_t recordSize, TavloRTItem* item, char* out, size_t cap,
                                 uint16_t index, WrittenKeys_Info* written) {
  // Writes the keys kept in the tabs record. The item is only handed on to FontToText for the tab
  // font.
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, kTableTabsFixedSize, {kSigTableTabs}, &r, &status)) return status;
  KeySelection keys(index, kTablePropertyAll, written);

  // These keys take their flag also when the record holds no value for them.
  if (keys.Open(kTablePropTabIndent)) {
    const uint16_t indent = plat::GetU16(r.Bytes + 14);
    // A zero indent is written only when asked for by its own index, as "0.00"; otherwise the key
    // is just marked. An indent of 360 twips gives "0.25".
    if ((indent == 0 && index != kTablePropTabIndent) || w.Put("TabIndent=\"" + Fixed(indent / 1440.0, 2) + "\" "))
      keys.Mark(kTablePropTabIndent);
  }
  if (keys.Open(kTablePropTabsEqual)) {
    const uint16_t equal = plat::GetU16(r.Bytes + 12);
    if ((equal == 0 && index != kTablePropTabsEqual) || w.Put(equal != 0 ? "TabsEqual=Yes " : "TabsEqual=No "))
      keys.Mark(kTablePropTabsEqual);
  }
  if (keys.Open(kTablePropTabFont)) {
    bool ok = true;
    // Two conditions guard the font: the word at offset 40 must be at least 14, and the record
    // must really reach the end of the font part. If either fails, nothing is read from offset 48
    // on and the key is still marked.
    if (plat::GetU16(r.Bytes + 40) >= 14 && r.Size >= kTableTabsFontSize) {
      char font[256];
      FontToText(r.Bytes + 48, r.Bytes + 56, item, font, sizeof font, kFontPropFont);
      ok = w.Put(std::string("TabFont='") + font + "' ");
    }
    if (ok) keys.Mark(kTablePropTabFont);
  }
  return w.Status();
}

RTStatus WriteTableStyleProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                   WrittenKeys_Info* written) {
  // Accepts ordinary and layout table begin records. With flags shared with WriteTableProperties,
  // the width, row display and border colour written here act as fallbacks for keys that are still
  // open.
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, kTableBeginSize, {kSigTableBegin, kSigLayoutTableBegin}, &r, &status))
    return status;
  KeySelection keys(index, kTablePropertyAll, written);
  const uint16_t flags = plat::GetU16(r.Bytes + 12);

  if (keys.Open(kTablePropWidth) &&
      w.Put(std::string("TableWidth=") + ((flags & 0x0001) ? "FIT_WITH_MARGINS" : "FIXED") + " "))
    keys.Mark(kTablePropWidth);
  // This record yields no more than BASIC here; the tabbed, animated and other displays come from
  // byte 18 of the pre-table record.
  if (keys.Open(kTablePropRowDisplay) && w.Put("RowDisplay=BASIC ")) keys.Mark(kTablePropRowDisplay);
  if (keys.Open(kTablePropColorStyle)) {
    // Every colour-style bit at once is what "SOLID" sets; it is written back as such.
    const char* style = "NONE";
    // The mask is the sum of the seven style bits tested below, so this test has to stay first:
    // with all bits set, the next one would already answer Alternating_Rows. If several but not
    // all bits are set, the first match in this order decides.
    if ((flags & 0x6F80) == 0x6F80)
      style = "Solid";
    else if (flags & 0x0800)
      style = "Alternating_Rows";
    else if (flags & 0x0400)
      style = "Alternating_Columns";
    else if (flags & 0x0080)
      style = "Left_Top";
    else if (flags & 0x0200)
      style = "Left";
    else if (flags & 0x2000)
      style = "Right_Top";
    else if (flags & 0x4000)
      style = "Right";
    else if (flags & 0x0100)
      style = "Top";
    if (w.Put(std::string("TableColorStyle=") + style + " ")) keys.Mark(kTablePropColorStyle);
  }
  if (keys.Open(kTablePropCellBorderStyle)) {
    bool ok = true;
    // Groove is tested before ridge, so it wins when both bits are set. With neither bit, SOLID is
    // written only if this key was asked for by its own index; in a listing of all properties it
    // is left out but still marked.
    if (flags & 0x0004)
      ok = w.Put("CellBorderStyle=GROOVE ");
    else if (flags & 0x0008)
      ok = w.Put("CellBorderStyle=RIDGE ");
    else if (index == kTablePropCellBorderStyle)
      ok = w.Put("CellBorderStyle=SOLID ");
    if (ok) keys.Mark(kTablePropCellBorderStyle);
  }
  if (keys.Open(kTablePropCellBorderColor) && w.Put("CellBorderColor=RGB0,0,0 ")) keys.Mark(kTablePropCellBorderColor);
  return w.Status();
}

RTStatus WriteRowCycleProperty(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                               WrittenKeys_Info* written) {
  // The interval is the 32-bit value at offset 2, read as signed. It is marked once written, but
  // the mark does not hold back a later call.
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, kRowTimerFixedSize, {kSigTimerInfo}, &r, &status)) return status;
  KeySelection keys(index, kTablePropertyAll, written);
  // Written whatever its flag holds.
  if (keys.Asked(kTablePropRowCycle) &&
      w.Put(Format("RowCycleMilliseconds=%ld ", static_cast<long>(static_cast<int32_t>(plat::GetU32(r.Bytes + 2))))))
    keys.Mark(kTablePropRowCycle);
  return w.Status();
}

namespace {

// Shared by the alternative text and caption writers, which differ only in signature, text offset,
// key and name. The text length is the word at offset 4, and BoundedText cuts it to the record.
// textOffset doubles as the minimum record size, so it must lie at or behind offset 6 for that
// word to be readable.
RTStatus WriteGraphicText(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                          WrittenKeys_Info* written, CDRecordSignature signature, size_t textOffset, uint16_t key,
                          const char* name) {
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  if (!StartWriter(record, recordSize, w, textOffset, {signature}, &r, &status)) return status;
  KeySelection keys(index, kGraphicPropertyAll, written);
  if (keys.Open(key) && w.Put(QuotedPair(name, BoundedText(r, textOffset, plat::GetU16(r.Bytes + 4)))))
    keys.Mark(key);
  return w.Status();
}

}  // namespace

RTStatus WriteAltTextProperty(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written) {
  return WriteGraphicText(record, recordSize, out, cap, index, written, kSigAltText, kAltTextFixedSize,
                          kGraphicPropAltText, "AltText=");
}

RTStatus WriteCaptionProperty(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                              WrittenKeys_Info* written) {
  return WriteGraphicText(record, recordSize, out, cap, index, written, kSigCaption, kCaptionFixedSize,
                          kGraphicPropCaption, "Caption=");
}

RTStatus WriteCaptionPropertyAt8(const uint8_t* record, size_t recordSize, char* out, size_t cap, uint16_t index,
                                 WrittenKeys_Info* written) {
  // The same caption pair under key 8 in place of kGraphicPropCaption: both the index that asks
  // for it and the flag that marks it are slot 8. The all-properties number is still
  // kGraphicPropertyAll.
  return WriteGraphicText(record, recordSize, out, cap, index, written, kSigCaption, kCaptionFixedSize, 8,
                          "Caption=");
}

RTStatus WriteHTMLAttributeProperties(const uint8_t* record, size_t recordSize, char* out, size_t cap,
                                      uint16_t index, WrittenKeys_Info* written, const char* prefix,
                                      uint16_t baseIndex, uint16_t allIndex) {
  // The six parts occupy consecutive keys from baseIndex on, so different element kinds can place
  // them anywhere in their own lists. The prefix goes in front of each name: a prefix "Row" gives
  // RowHTMLId, RowHTMLClass and so on.
  PairWriter w(out, cap);
  RecordView r;
  RTStatus status;
  // The whole block of keys has to lie within the flag array; a base too close to its end is
  // refused before anything is written.
  if (baseIndex + kHTMLAttributeParts > kWrittenKeySlots) return kRTBadArgument;
  if (!StartWriter(record, recordSize, w, kHTMLAttributesFixedSize, {kSigHTMLAttributes, kSigCellHTMLAttributes},
                   &r, &status))
    return status;
  KeySelection keys(index, allIndex, written);
  // If any part has been written already, this record adds nothing, even when a different part is
  // asked for. The attributes of one element therefore come from one record and are not mixed from
  // two.
  for (uint16_t k = 0; k < kHTMLAttributeParts; ++k)
    if (keys.Done(static_cast<uint16_t>(baseIndex + k))) return kRTOk;

  static const char* const kParts[kHTMLAttributeParts] = {"Id", "Class", "Style", "Title", "Other", "Name"};
  const std::string pre = prefix != nullptr ? prefix : "";
  size_t offset = kHTMLAttributesFixedSize;
  for (uint16_t k = 0; k < kHTMLAttributeParts; ++k) {
    // The six lengths stand from offset 4 on, two bytes apart. The offset must advance for
    // unwanted parts too: with lengths 3, 0 and 5, the third text begins 3 bytes behind the fixed
    // part.
    const size_t length = plat::GetU16(r.Bytes + 4 + 2 * k);
    // The parts follow one another; a length that runs past the record takes only what is left.
    const std::string_view text = BoundedText(r, offset, length);
    offset = offset + length < r.Size ? offset + length : r.Size;
    // In a listing of all properties empty parts are skipped; a part asked for by its own index is
    // written even when empty.
    const bool wanted = keys.All() ? length != 0 : index == baseIndex + k;
    if (!wanted) continue;
    if (!w.Put(pre + "HTML" + kParts[k] + "='" + std::string(text) + "' ")) break;
    keys.Mark(static_cast<uint16_t>(baseIndex + k));
  }
  return w.Status();
}

// --- Readers ----------------------------------------------------------------------------------------

RTStatus ReadHRuleProperties(LSXLsiSession* session, uint8_t* record, size_t recordSize, const char* props) {
  // Changes a rule record in place, touching its flag word and its two colour indexes. Keys that
  // are absent leave their colours as they were, and a record of another kind is returned
  // untouched with success.
  RecordView r;
  if (session == nullptr || !ViewRecord(record, recordSize, &r)) return kRTBadArgument;
  if (r.Signature != kSigHRule) return kRTOk;
  if (recordSize < kHRuleSize) return kRTBadArgument;
  OptionReader options(session, props);
  char* value = session->OptionValue;
  const size_t valueCap = sizeof session->OptionValue;

  uint32_t flags = plat::GetU32(record + 4);
  // GetOptionFlag uses OptionValue as its working buffer, so the text comes from options.Props(),
  // which is a copy if the caller's string lies in that buffer. The flags are gathered locally and
  // stored once at the end.
  flags = GetOptionFlag(options.Props(), "FitToWindow=", value, valueCap, 0x4, flags);
  flags = GetOptionFlag(options.Props(), "No3DShadow=", value, valueCap, 0x8, flags);

  const struct {
    const char* Key;
    size_t Offset;
    uint32_t Flag;
  } colors[] = {{"Color=", 12, 0x1}, {"GradientColor=", 14, 0x2}};
  for (const auto& c : colors) {
    const char* text = options.Get(c.Key);
    if (text == nullptr) continue;
    ColorValue parsed = 0;
    // "none" stores 0xFFFF and clears the flag, and the writer goes by the flag. A colour name
    // that cannot be parsed changes neither the index nor the flag.
    if (plat::EqualNoCase(text, "none")) {
      plat::PutU16(record + c.Offset, 0xFFFF);
      flags &= ~c.Flag;
    } else if (options.Color(text, &parsed)) {
      plat::PutU16(record + c.Offset, options.ParsedIndex());
      flags |= c.Flag;
    }
  }
  plat::PutU32(record + 4, flags);
  return kRTOk;
}

namespace {

// Updates the 16-bit flag word at offset 12 of a table begin record, the word
// WriteTableStyleProperties reads. Each value is finished with before the next Get, since they all
// pass through the same buffer.
void ReadTableBegin(OptionReader& options, uint8_t* record) {
  uint16_t flags = plat::GetU16(record + 12);
  if (const char* width = options.Get("TableWidth="); width != nullptr && plat::StartsWithNoCase(width, "FIT")) flags |= 0x0001;
  // Bit 0x0040 stands for any display other than BASIC. Without a RowDisplay key, a TabSide key
  // alone sets it as well; with RowDisplay=BASIC the TabSide key has no effect here.
  if (const char* display = options.Get("RowDisplay="); display != nullptr) {
    if (plat::EqualNoCase(display, "BASIC"))
      flags &= ~0x0040;
    else
      flags |= 0x0040;
  } else if (options.Has("TabSide=")) {
    flags |= 0x0040;
  }
  if (const char* style = options.Get("CellBorderStyle="); style != nullptr) {
    // One border style at a time: the new one replaces the other.
    flags &= ~0x000C;
    if (plat::StartsWithNoCase(style, "Groove") || plat::StartsWithNoCase(style, "Emboss"))
      flags |= 0x0004;
    else if (plat::StartsWithNoCase(style, "Ridge") || plat::StartsWithNoCase(style, "Extrude"))
      flags |= 0x0008;
  }
  if (const char* style = options.Get("TableColorStyle="); style != nullptr) {
    static const struct {
      const char* Word;
      uint16_t Bits;
    } kStyles[] = {{"ALTERNATING_ROWS", 0x0800}, {"ALTERNATING_COLUMNS", 0x0400}, {"LEFT_TOP", 0x0080},
                   {"LEFT", 0x0200},             {"RIGHT_TOP", 0x2000},           {"RIGHT", 0x4000},
                   {"TOP", 0x0100}};
    if (plat::EqualNoCase(style, "NONE")) {
      flags &= ~0x6F80;
    } else if (plat::EqualNoCase(style, "SOLID")) {
      flags |= 0x6F80;
    } else {
      // Words are compared whole, so LEFT does not match LEFT_TOP and the order of the table does
      // not matter.
      for (const auto& s : kStyles)
        if (plat::EqualNoCase(style, s.Word)) flags |= s.Bits;
    }
  }
  plat::PutU16(record + 12, flags);
}

RTStatus ReadTableTabs(OptionReader& options, AlterContext_Info* context, uint8_t* record, size_t recordSize,
                       int initialise) {
  // The indent and the equal-width setting are stored before the font is looked at, so they remain
  // in the record even if the font text is rejected afterwards.
  if (const char* indent = options.Get("TabIndent="); indent != nullptr)
    plat::PutU16(record + 14, InchesToTwipsWord(indent));
  if (const char* equal = options.Get("TabsEqual="); equal != nullptr)
    plat::PutU16(record + 12, plat::EqualNoCase(equal, "YES") ? 1 : 0);
  // The same two conditions WriteTableTabProperties sets before it reads the font. A record
  // without the font part is not an error: the font option is passed over.
  if (plat::GetU16(record + 40) < 14 || recordSize < kTableTabsFontSize) return kRTOk;
  const char* font = options.Get("TabFont=");
  if (font == nullptr) return kRTOk;

  uint8_t* fontID = record + 48;
  // Starting values for a new record must be in place before the font is applied, because the
  // masks limit what ApplyFontSpec changes. For an existing record, the present font is the
  // starting point.
  if (initialise) {
    fontID[kFontIDFace] = 1;
    fontID[kFontIDAttributes] = 0;
    fontID[kFontIDColor] = 0;
    fontID[kFontIDPointSize] = 10;
  }
  FontSpec_Info localSpecs[2] = {};
  FontSpecMask_Info localMasks[2] = {};
  // With a context, its own specs and masks are filled and stay available to the caller; without
  // one, zeroed locals serve for this call.
  FontSpec_Info* specs = context != nullptr ? context->fontSpec : localSpecs;
  FontSpecMask_Info* masks = context != nullptr ? context->fontMask : localMasks;
  const TavloRTItem* item = context != nullptr && context->chunk != nullptr ? context->chunk->Item : nullptr;
  const RTStatus status = ParseFontSpec(font, nullptr, item, specs, masks);
  if (status != kRTOk) return status;

  LSXLsiSession* session = options.Session();
  ColorValue localColor = 0;
  uint16_t localFlags = 0;
  ColorValue* textColor = session->State != nullptr ? &session->State->TextColor : &localColor;
  uint16_t* textColorFlags = session->State != nullptr ? &session->State->TextColorFlags : &localFlags;
  ApplyFontSpec(fontID, textColor, textColorFlags, &specs[0], &masks[0]);
  // If the text colour is 0, the colour is taken from the palette by the font's colour index. The
  // index is checked against the palette size first.
  if (*textColor == 0 && fontID[kFontIDColor] < kNotesPaletteSize) *textColor = NotesPaletteTable[fontID[kFontIDColor]];
  // Offsets 56 to 61 hold the tab font's colour: the word 1, then red, green, blue and a zero
  // byte. WriteTableTabProperties passes this address to FontToText together with the font at 48.
  plat::PutU16(record + 56, 1);
  PutRGB(record + 58, *textColor);
  record[61] = 0;
  // A size of 0 can be left by an existing record or by the parsed text, so it is replaced by 10
  // only after the font has been applied.
  if (fontID[kFontIDPointSize] == 0) fontID[kFontIDPointSize] = 10;
  return kRTOk;
}

// Edits the flag word at offset 4, the display kind at offset 18 and several fields in between and
// behind. Flags and kind are kept in locals and stored at the end, so later options see the
// results of earlier ones. The caller must have checked that recordCap covers the fixed part.
RTStatus ReadPreTable(OptionReader& options, uint8_t* record, size_t recordCap, int initialise) {
  uint32_t flags = plat::GetU32(record + 4);
  uint8_t kind = record[18];
  auto clearShowTabs = [&] {
    // Bit 0x0080 separates programmable tables with tabs from those without. On a new record the
    // flags keep whatever the caller put there; only an existing record has the bit removed.
    if (!initialise) flags &= ~0x0080u;
  };

  if (const char* found = options.Get("RowDisplay="); found != nullptr) {
    const std::string display = found;  // the transition is read into the same buffer
    if (plat::EqualNoCase(display, "BASIC")) {
      kind = 0;
      clearShowTabs();
    } else if (plat::EqualNoCase(display, "TABBED")) {
      kind = 4;
      clearShowTabs();
    } else if (plat::EqualNoCase(display, "CAPTIONS")) {
      kind = 8;
      clearShowTabs();
    } else if (plat::EqualNoCase(display, "TABBED_PROGRAMMABLE")) {
      kind = 5;
      flags |= 0x0088;
    } else if (plat::EqualNoCase(display, "PROGRAMMABLE")) {
      kind = 5;
      flags |= 0x0008;
      clearShowTabs();
    } else if (plat::EqualNoCase(display, "ANIMATED")) {
      clearShowTabs();
      const char* transition = options.Get("Transition=");
      // A missing transition means advance on click. An unknown one leaves the display kind as it
      // was.
      if (transition == nullptr || plat::EqualNoCase(transition, "ADVANCE_ON_CLICK"))
        kind = 1;
      else if (plat::EqualNoCase(transition, "CONTINUALLY"))
        kind = 2;
      else if (plat::EqualNoCase(transition, "ONCE"))
        kind = 3;
      else if (plat::EqualNoCase(transition, "ONCE_ON_CLICK"))
        kind = 6;
    }
  } else if (options.Has("TabSide=") && !(flags & 0x0080)) {
    kind = 4;
  }

  // The side is looked at only for tables with tabs, judged by the kind and flags as just updated.
  // This block therefore has to follow the one for RowDisplay.
  if (kind == 4 || (flags & 0x0080)) {
    if (const char* side = options.Get("TabSide="); side != nullptr) {
      const uint32_t sides = 0x0700;
      uint32_t bit = 0;
      if (plat::EqualNoCase(side, "Left"))
        bit = 0x0100;
      else if (plat::EqualNoCase(side, "Bottom"))
        bit = 0x0200;
      else if (plat::EqualNoCase(side, "Right"))
        bit = 0x0400;
      if (bit != 0) {
        // The three side bits exclude one another, so an existing record loses the old one first.
        // Top has no bit of its own: it is stored by clearing all three. An unknown word changes
        // nothing.
        if (!initialise) flags &= ~sides;
        flags |= bit;
      } else if (plat::EqualNoCase(side, "Top") && !initialise) {
        flags &= ~sides;
      }
    }
  }

  if (const char* effects = options.Get("BorderEffects="); effects != nullptr) {
    if (plat::EqualNoCase(effects, "DROP_SHADOW"))
      flags |= 0x0004;
    else
      flags &= ~0x0004u;
  }

  ColorValue cellBorder = 0;
  const char* cellBorderText = options.Get("CellBorderColor=");
  if (cellBorderText != nullptr && options.Color(cellBorderText, &cellBorder)) {
    // Bit 0x0020 records that the colour is not black. The word at 32 gets its low bit in either
    // case, and the colour bytes go to 34, 35 and 36, where WriteTableProperties reads them.
    if (cellBorder != 0)
      flags |= 0x0020;
    else
      flags &= ~0x0020u;
    plat::PutU16(record + 32, plat::GetU16(record + 32) | 0x0001);
    PutRGB(record + 34, cellBorder);
  } else if (initialise) {
    plat::PutU16(record + 32, 1);
  }

  if (initialise) {
    // A new table with a colour style gets two grey defaults. They must be set before TableColor
    // and TableBodyColor are read, so that an explicit colour replaces them.
    if (const char* style = options.Get("TableColorStyle="); style != nullptr && !plat::EqualNoCase(style, "NONE")) {
      plat::PutU32(record + 24, 0x808080);
      plat::PutU32(record + 28, 0xC0C0C0);
    }
  }
  if (const char* color = options.Get("TableColor="); color != nullptr) plat::PutU32(record + 28, ParseColorText(color));
  if (const char* color = options.Get("TableBodyColor="); color != nullptr)
    plat::PutU32(record + 24, ParseColorText(color));
  // The height is given in inches and stored in twips: "0.5" gives 720.
  if (const char* height = options.Get("MinRowHeight="); height != nullptr)
    plat::PutU16(record + 20, InchesToTwipsWord(height));

  RTStatus status = kRTOk;
  if (const char* name = options.Get("TableName="); name != nullptr) {
    // The name goes behind the fixed part, padded to even length; it must fit the caller's buffer
    // and the record's 16-bit length.
    const size_t limit = recordCap < 0xFFFF ? recordCap : 0xFFFF;
    const size_t room = limit - kPreTableFixedSize;
    const size_t given = std::strlen(name);
    // The cut falls on a character boundary, so a multi-byte character is not split. Example with
    // a 5-byte single-byte name: with room 5 the padding would not fit, so the name is cut to 4
    // bytes and the status says so; with room 6 all 5 bytes are kept and one zero byte is added.
    size_t length = plat::LmbcsFitLength(name, given, room);
    if ((length & 1) && length + 1 > room) length = plat::LmbcsFitLength(name, length, length - 1);
    if (length < given) status = kRTNoMemory;
    std::memcpy(record + kPreTableFixedSize, name, length);
    if (length & 1) record[kPreTableFixedSize + length++] = 0;
    // Both lengths include the padding byte: a 5-byte name gives 6 here and kPreTableFixedSize + 6
    // as the record length. When no TableName is given, the old name and both lengths stay as they
    // are.
    plat::PutU16(record + 38, static_cast<uint16_t>(length));
    plat::PutU16(record + 2, static_cast<uint16_t>(kPreTableFixedSize + length));
  }

  if (const char* width = options.Get("TableWidth="); width != nullptr) {
    if (plat::StartsWithNoCase(width, "FIT")) {
      flags |= 0x0001;
      // Fit to window is stored as 0x0041, the pair of bits that WriteTableProperties tests for.
      if (plat::EqualNoCase(width, "FIT_TO_WINDOW")) flags |= 0x0040;
    } else if (!initialise) {
      flags &= ~0x0041u;
    }
  }
  plat::PutU32(record + 4, flags);
  record[18] = kind;
  // A shortened name is reported only here, after the remaining options have been applied; the
  // record is complete and usable apart from the cut.
  return status;
}

// Changes a border record in place; the caller has checked its size. The style comes before the
// thicknesses because NONE zeroes all four sides, which an explicit thickness may then set again.
void ApplyBorder(OptionReader& options, uint8_t* record, int initialise) {
  if (initialise) {
    plat::PutU16(record + 24, 12);
    for (size_t offset = 10; offset <= 16; offset += 2) plat::PutU16(record + offset, 0);
  }
  if (const char* style = options.Get("BorderStyle="); style != nullptr) {
    // The position in this list is the number stored at offset 8, so the order is part of the
    // record format: SOLID is 1 and DASHED is 8. A word not in the list leaves the style alone.
    static const char* const kStyles[] = {"NONE",   "SOLID",  "DOUBLE", "INSET",   "OUTSET", "RIDGE",
                                          "GROOVE", "DOTTED", "DASHED", "PICTURE", "IMAGE"};
    for (uint16_t i = 0; i < sizeof kStyles / sizeof kStyles[0]; ++i) {
      if (!plat::EqualNoCase(style, kStyles[i])) continue;
      plat::PutU16(record + 8, i);
      if (i == 0)
        for (size_t offset = 10; offset <= 16; offset += 2) plat::PutU16(record + offset, 0);
      break;
    }
  }
  const struct {
    const char* Key;
    size_t Offset;
  } thicknesses[] = {{"BorderThicknessTop=", 10},
                     {"BorderThicknessLeft=", 12},
                     {"BorderThicknessBottom=", 14},
                     {"BorderThicknessRight=", 16}};
  for (const auto& t : thicknesses) {
    const char* value = options.Get(t.Key);
    // A side's own key wins over the common one. BorderThickness=2 with BorderThicknessTop=5 gives
    // 5 for the top and 2 for the other three sides.
    if (value == nullptr) value = options.Get("BorderThickness=");
    if (value == nullptr) continue;
    int32_t width;
    if (plat::EqualNoCase(value, "thin"))
      width = 2;
    else if (plat::EqualNoCase(value, "medium"))
      width = 4;
    else if (plat::EqualNoCase(value, "thick"))
      width = 6;
    else
      width = WholeNumber(value);
    // The words thin, medium and thick stand for 2, 4 and 6. Other text is read as a whole number,
    // so a text without leading digits gives 0, and only the low 16 bits are stored.
    plat::PutU16(record + t.Offset, static_cast<uint16_t>(width));
  }
  const struct {
    const char* Key;
    size_t Offset;
  } outer[] = {{"OuterBottom=", 38}, {"OuterTop=", 34}, {"OuterLeft=", 36}, {"OuterRight=", 40}};
  for (const auto& o : outer)
    if (const char* value = options.Get(o.Key); value != nullptr)
      plat::PutU16(record + o.Offset, static_cast<uint16_t>(WholeNumber(value)));

  if (const char* effects = options.Get("BorderEffects="); effects != nullptr) {
    uint16_t flags = plat::GetU16(record + 22);
    if (plat::EqualNoCase(effects, "DROP_SHADOW")) {
      flags |= 0x1;
      // This read overwrites the text effects points to, so effects must not be compared again
      // after it. Without a BorderShadow key an existing record keeps its shadow width, and a new
      // one gets 12.
      if (const char* shadow = options.Get("BorderShadow="); shadow != nullptr)
        plat::PutU16(record + 24, static_cast<uint16_t>(WholeNumber(shadow)));
      else if (initialise)
        plat::PutU16(record + 24, 12);
    } else if (plat::EqualNoCase(effects, "NONE")) {
      // NONE removes the flag and the shadow width together. A word other than the two leaves both
      // as they were.
      flags &= ~0x1;
      plat::PutU16(record + 24, 0);
    }
    plat::PutU16(record + 22, flags);
  }
  if (const char* color = options.Get("BorderColor="); color != nullptr) {
    ColorValue value = 0;
    // The low bit at offset 42 marks the colour as set and is stored together with the three bytes
    // at 44. A name that cannot be parsed leaves the record's colour alone.
    if (options.Color(color, &value)) {
      plat::PutU16(record + 42, plat::GetU16(record + 42) | 0x0001);
      PutRGB(record + 44, value);
    }
  }
  if (const char* padding = options.Get("PaddingLeft="); padding != nullptr)
    plat::PutU16(record + 28, static_cast<uint16_t>(WholeNumber(padding)));
}

}  // namespace

RTStatus ReadTableProperties(LSXLsiSession* session, AlterContext_Info* context, CDRecordSignature signature,
                             uint8_t* record, size_t recordCap, const char* props, int initialise) {
  // Chooses the reader by the signature argument, not by the record's own header, so the two must
  // agree. Each case checks that the buffer covers the fixed part before its reader touches it,
  // and signatures without a case succeed without a change. Only tabs records use the context.
  if (session == nullptr || record == nullptr) return kRTBadArgument;
  switch (signature) {
    case kSigTableBegin:
    case kSigLayoutTableBegin: {
      if (recordCap < kTableBeginSize) return kRTBadArgument;
      OptionReader options(session, props);
      ReadTableBegin(options, record);
      return kRTOk;
    }
    case kSigTableTabs: {
      if (recordCap < kTableTabsFixedSize) return kRTBadArgument;
      OptionReader options(session, props);
      return ReadTableTabs(options, context, record, recordCap, initialise);
    }
    case kSigPreTableBegin: {
      if (recordCap < kPreTableFixedSize) return kRTBadArgument;
      OptionReader options(session, props);
      // Gets the capacity and not the present record length, because a new table name can make
      // this record longer.
      return ReadPreTable(options, record, recordCap, initialise);
    }
    case kSigBorderInfo: return ReadBorderProperties(session, signature, record, recordCap, props, initialise);
    default: return kRTOk;
  }
}

RTStatus ReadBorderProperties(LSXLsiSession* session, CDRecordSignature signature, uint8_t* record,
                              size_t recordSize, const char* props, int initialise) {
  // Can be called directly or through ReadTableProperties; it repeats the argument checks, so both
  // ways are covered.
  if (session == nullptr || record == nullptr) return kRTBadArgument;
  if (signature != kSigBorderInfo) return kRTOk;
  if (recordSize < kBorderRecordSize) return kRTBadArgument;
  OptionReader options(session, props);
  ApplyBorder(options, record, initialise);
  return kRTOk;
}

int ReadHTMLAttributeProperties(LSXLsiSession* session, uint8_t* record, size_t recordCap, const char* prefix,
                                const char* props, RTStatus* status) {
  RTStatus localStatus = kRTOk;
  RTStatus& result = status != nullptr ? *status : localStatus;
  // Set at the start, so the caller's variable is valid on every return. The return value answers
  // another question: 1 if at least one attribute text was stored, else 0.
  result = kRTOk;
  if (session == nullptr || record == nullptr || recordCap < kHTMLAttributesFixedSize) {
    result = kRTBadArgument;
    return 0;
  }
  OptionReader options(session, props);
  const std::string pre = prefix != nullptr ? prefix : "";
  static const char* const kKeys[kHTMLAttributeParts] = {"HTMLID=", "HTMLClass=", "HTMLStyle=",
                                                         "HTMLTitle=", "HTMLOther=", "HTMLName="};
  // The texts follow one another behind the fixed part, within the buffer and the 16-bit length.
  const size_t limit = recordCap < 0xFFFF ? recordCap : 0xFFFF;
  size_t offset = kHTMLAttributesFixedSize;
  int any = 0;
  for (size_t k = 0; k < kHTMLAttributeParts; ++k) {
    // The length is cleared before the key is looked up, so an attribute missing from the property
    // string ends up empty. The record is rebuilt as a whole and old texts are not merged with new
    // ones.
    plat::PutU16(record + 4 + 2 * k, 0);
    const char* value = options.Get((pre + kKeys[k]).c_str());
    // Only the last part has a second spelling: with a prefix "Row", RowHTMLName is tried first
    // and then RowName.
    if (value == nullptr && k == kHTMLAttributeParts - 1) value = options.Get((pre + "Name=").c_str());
    if (value == nullptr) continue;
    const size_t given = std::strlen(value);
    // The offset grows by no more than the room found here, so limit - offset cannot wrap. A text
    // that is too long is cut at a character boundary and reported through the status, while the
    // loop goes on with the remaining parts.
    const size_t length = plat::LmbcsFitLength(value, given, limit - offset);
    if (length < given) result = kRTNoMemory;
    std::memcpy(record + offset, value, length);
    plat::PutU16(record + 4 + 2 * k, static_cast<uint16_t>(length));
    offset += length;
    if (length != 0) any = 1;
  }
  // The record length covers the fixed part and the stored texts, without padding. With an ID of 2
  // bytes and a style of 3, the lengths are 2, 0, 3, 0, 0, 0 and the record is 5 bytes longer than
  // its fixed part.
  plat::PutU16(record + 2, static_cast<uint16_t>(offset));
  return any;
}
