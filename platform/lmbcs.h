// Text services of the stand-in host platform: the Notes multi-byte character set (LMBCS) and
// translation between it and the other character sets, named by their Notes numbers.
//
// LMBCS structure (as ICU's "LMBCS-1" converter reads it, group 1 = code page 850 optimisation):
//   00, 09 TAB, 0A LF, 0D CR, 19 and 20..FF     one byte (80..FF are code page 850)
//   07, 0C, 0E, 15..18, 1A..1F                  one byte that stands for nothing (decodes to U+FFFD)
//   01..06, 08, 0B, 0F                          group byte + 1 byte
//   10..13 (double-byte groups), 14 (Unicode)   group byte + 2 bytes (14: code high byte first)
// A character cut short by the end of the text is as long as what is left of it.
//
// One character may be written in several group forms (the euro as 14 20 AC or 03 80), and ICU
// picks its own when it writes: characters are therefore always compared decoded, never by bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace plat {

// Notes character-set numbers that the engine names in code.
constexpr uint16_t kCharsetAscii = 31;
constexpr uint16_t kCharsetIso88591 = 32;
constexpr uint16_t kCharsetUnicode = 160;  // UTF-16, little-endian, no byte-order mark
constexpr uint16_t kCharsetUtf7 = 170;
constexpr uint16_t kCharsetUtf8 = 171;
constexpr uint16_t kCharsetLmbcs = 256;

// The ICU converter that serves a Notes character-set number, or nullptr when the number is unknown.
const char* CharsetConverterName(uint16_t charset);

// Translates srcLen bytes of text in fromCharset into toCharset, through UTF-16. Writes no terminator.
// Input that does not decode is replaced (ICU's substitute, U+FFFD); a character that the target set
// cannot hold is written as "?". When the whole result does not fit in dstCap bytes, the longest
// run of whole characters that fits is written and kErrBufferTooSmall returned.
// *outLen (may be null) receives the number of bytes written, also on failure (then 0).
// Statuses: kErrBadCharset for an unknown number, kErrBadArgument for null buffers with a length
// or a text above 2 GiB, kErrTranslate when ICU fails.
Status TranslateText(uint16_t fromCharset, uint16_t toCharset, const char* src, size_t srcLen, char* dst,
                     size_t dstCap, size_t* outLen);
// The same into a string (replaced; left empty on failure).
Status TranslateString(uint16_t fromCharset, uint16_t toCharset, std::string_view src, std::string* out);

// Character-set labels as mail and pages write them ("koi8-r", "GB2312", "cp1251", "x-sjis",
// "ks_c_5601-1987"), read through ICU's alias table. A label holds letters, digits and "-_.:+" only
// (anything else names no set), at most 40 characters. Labels name the supersets mail readers
// read: GB2312, GBK and their aliases read as GB18030, EUC-KR and KS C 5601 as windows-949, ISO-8859-1
// and Latin-1 as windows-1252.
enum class LabelKind : uint8_t {
  Unknown,  // no converter knows the label (or it is empty, or not a label)
  Utf8,     // UTF-8
  Ascii,    // US-ASCII
  Other,    // any other set a converter reads
};
LabelKind ClassifyCharsetLabel(std::string_view label);
// The text in the set the label names as UTF-8. A label no converter knows gives the text itself
// when it is valid UTF-8, else the text read as windows-1252; *known (may be null) tells which case
// it was. Bytes that do not decode become U+FFFD. kErrBadArgument for a text above 2 GiB or no out,
// kErrTranslate when ICU fails.
Status LabelledTextToUtf8(std::string_view label, std::string_view bytes, std::string* utf8, bool* known);
// Bytes read as windows-1252, as UTF-8 (the five bytes it leaves undefined stand for the C1 controls
// of their values, as browsers read them): every byte is a character, so nothing is lost, and a NUL
// stays a NUL. Needs no converter library; the result is sized once, exactly.
std::string Windows1252ToUtf8(std::string_view bytes);
// The length of that UTF-8.
size_t Windows1252Utf8Length(std::string_view bytes);
// The character of one windows-1252 byte.
char16_t Windows1252Char(uint8_t byte);
// The smallest character of the set the label names, in bytes: 2 for the UTF-16 forms, 4 for the
// UTF-32 forms, 1 for every other set and for a label no converter knows. *converter (may be null)
// receives the name of the converter that reads the label ("UTF-16LE"), empty when none does.
size_t CharsetUnitSize(std::string_view label, std::string* converter = nullptr);
// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Byte length of the UTF-8 character at p, or of its ill-formed start (the maximal subpart a decoder
// replaces with one U+FFFD): 1..avail; 0 when avail is 0 or p is null.
size_t Utf8SequenceLength(const uint8_t* p, size_t avail);
// Byte length of the well-formed UTF-8 character at p: 1..4; 0 when none begins there (a byte that
// begins no character, a character cut short or ill-formed) or avail is 0.
size_t Utf8CharLength(const uint8_t* p, size_t avail);

std::string LmbcsToUtf8(std::string_view lmbcs);
std::string Utf8ToLmbcs(std::string_view utf8);
// The characters of an LMBCS text; a surrogate pair written as two Unicode-group characters is joined.
std::u32string LmbcsDecode(std::string_view lmbcs);
// LMBCS of the characters; values that are no Unicode scalar become U+FFFD.
std::string LmbcsEncode(std::u32string_view text);

// The byte length of the longest prefix of text (length bytes) that is at most limit bytes and ends
// on a character boundary: what a bounded copy may take without cutting a character. A character
// beyond the basic plane (a surrogate pair, two Unicode-group characters) is kept or left whole.
size_t LmbcsFitLength(const char* text, size_t length, size_t limit);

// ICU's simple case mapping of one character (ASCII's alone when ICU cannot be loaded).
char32_t CharToLower(char32_t c);
char32_t CharToUpper(char32_t c);

// LMBCS text lowered through ICU's simple case mapping (each character to one), into dst: at most
// cap-1 bytes of whole characters and a NUL; *outLen (may be null) gets the bytes written.
// kErrBufferTooSmall when the lowered text was cut, kErrBadArgument for no place.
Status LowerCaseText(const char* src, size_t srcLen, char* dst, size_t cap, size_t* outLen);

// Byte length of the character at p: 1..3, never more than avail; 0 when avail is 0 or p is null.
size_t LmbcsCharLength(const uint8_t* p, size_t avail);
// True for a group byte, which begins a character of more than one byte.
bool LmbcsIsLeadByte(uint8_t b);
// Number of characters in len bytes.
size_t LmbcsCharCount(const char* s, size_t len);
// Byte length of the first `chars` characters of the text (all of it when it has fewer).
size_t LmbcsPrefixLength(const char* s, size_t len, size_t chars);
// The character at p, decoded through ICU; *used (may be null) receives its byte length
// (LmbcsCharLength). A half of a surrogate pair comes back as that half. 0 when avail is 0.
char32_t LmbcsDecodeChar(const uint8_t* p, size_t avail, size_t* used);
// The UTF-16 code unit of a Unicode-group character (p[0] 0x14, then two bytes): high byte first, or,
// where the first byte is F6, the second byte as the high byte over a zero low byte (the form a writer
// takes to keep zero bytes, which end text for the host, out of it: U+DE00 is 14 F6 DE).
char16_t LmbcsUnicodeUnit(const uint8_t* p);
// A word character is a letter or a decimal digit of any script, or a combining mark (which belongs
// to the letter before it). Punctuation, including the underscore, blanks and symbols separate words.
bool LmbcsIsWordChar(const uint8_t* p, size_t avail);

// Steps through a text in one character set a character at a time, keeping the converter's state
// from character to character (some sets shift). LMBCS steps by its structure; a set of single bytes,
// a set no converter serves, or any set when ICU cannot be loaded, byte by byte.
class CharsetStepper {
 public:
  explicit CharsetStepper(uint16_t charset);
  ~CharsetStepper();
  CharsetStepper(const CharsetStepper&) = delete;
  CharsetStepper& operator=(const CharsetStepper&) = delete;

  // Byte length of the character at p: 1..avail; 0 when avail is 0.
  size_t Next(const uint8_t* p, size_t avail);

  // Each byte 0x20..0x7E and the tab is a character of its own wherever a character may start (LMBCS,
  // UTF-8, a set of one byte a character, a set the platform does not know): Next need not be asked.
  bool AsciiAlone() const { return lmbcs_ || utf8_ || converter_ == nullptr; }

 private:
  bool lmbcs_;
  bool utf8_;
  void* converter_ = nullptr;  // the ICU converter of a set of several bytes a character
};

// Comparison flags (ours; any combination).
constexpr unsigned kCompareCaseInsensitive = 0x1;    // compare case-folded characters
constexpr unsigned kCompareAccentInsensitive = 0x2;  // compare characters without their accents

// Compares the character at a with the character at b (each of the given availability), decoded,
// under the flags: <0, 0 or >0 by code point order of the compared forms. No character (avail 0)
// sorts first. Without accent folding, characters compare as code points (no normalisation).
// Accent folding takes the canonical decomposition without its non-spacing marks, so a lone
// combining accent compares equal to nothing but another mark.
int LmbcsCompareChar(const uint8_t* a, size_t availA, const uint8_t* b, size_t availB, unsigned flags);
// The same over whole texts: the compared forms of all characters, in order. With accent folding,
// a letter followed by a combining accent equals the precomposed letter.
int LmbcsCompareText(std::string_view a, std::string_view b, unsigned flags);
bool LmbcsTextEqual(std::string_view a, std::string_view b, unsigned flags);

}  // namespace plat
