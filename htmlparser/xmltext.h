// XML text for the XHTML writers: the characters and names XML accepts, text and attribute values
// escaped, comments mended, and the token-level clean-up that makes HTML an author wrote (pass-through
// HTML) well-formed inside an XHTML page.
//
// The tree writer of `tavlo parse` writes UTF-8 parser text through the helpers; the HTML writer runs
// its pass-through text, which is LMBCS, through CleanHtmlTokensForXhtml. Both live here, beside the
// tag and entity tables the clean-up reads, so that there is one copy of each rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The namespace given to a prefix that the text uses and never declares, followed by the prefix
// ("urn:x-prefix:o" for o:p), so that an XML parser with namespaces reads the name.
constexpr std::string_view kUndeclaredPrefixNamespace = "urn:x-prefix:";

// A character XML 1.0 allows in a document.
bool IsXmlChar(uint32_t c);
// A character a page may hold as text, raw or as a reference: one XML allows that HTML reads without a
// parse error, so no control but tab, line feed and carriage return (no DEL, no C1 control) and no
// noncharacter.
bool IsPageChar(uint32_t c);
// What a page holds in the character's place: the character, or U+FFFD for one it may not hold (as a
// browser shows it).
inline uint32_t PageChar(uint32_t c) { return IsPageChar(c) ? c : 0xFFFD; }
// The ASCII bytes a name may begin with (letters and the underscore; bytes above ASCII too).
bool IsXmlNameStart(unsigned char c);
// The bytes a name may hold after its first (also digits, '-' and '.').
bool IsXmlNamePart(unsigned char c);

// Appends the UTF-8 form of c.
void PutUtf8(std::string* out, uint32_t c);

// The characters of UTF-8 text, handed to emit one by one: well-formed UTF-8 as it stands; a byte that
// starts no well-formed sequence stands for the Latin-1 character of its value.
template <typename Emit>
void ForEachUtf8Char(std::string_view text, Emit emit) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t n = lead < 0x80                    ? 1
               : lead >= 0xC2 && lead <= 0xDF ? 2
               : lead >= 0xE0 && lead <= 0xEF ? 3
               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                              : 0;
    uint32_t c = lead;
    if (n > 1 && i + n <= text.size()) {
      c = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
          n = 0;
          break;
        }
        c = (c << 6) | (b & 0x3F);
      }
      if (n != 0 && ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)))) n = 0;
    } else if (n > 1) {
      n = 0;
    }
    if (n == 0) {
      c = lead;
      n = 1;
    }
    emit(c);
    i += n;
  }
}

// UTF-8 text with the characters XML forbids left out (read as ForEachUtf8Char reads it).
std::string XmlCharsOnly(std::string_view utf8);

// UTF-8 text with the markup characters escaped and the characters XML forbids left out; in an
// attribute value also the double quote, and tab and line ends as references (so that XML's value
// normalisation keeps them).
std::string XmlEscapedText(std::string_view utf8, bool attribute);

// Comment text that XML accepts: a blank goes between two hyphens and after a hyphen at the end. The
// bytes are otherwise kept as they are; with lmbcs, a character of several bytes is one character
// whatever its bytes are.
std::string MendedXmlComment(std::string_view text, bool lmbcs = false);

// The name as XML reads it: ASCII name characters with at most one colon between two non-empty parts
// ("xmlns:" prefixes an attribute only); empty when the name cannot be written as one.
std::string XmlName(std::string_view name, bool attribute = false);

// The prefix of a name (before its colon), or empty.
std::string XmlPrefixOf(std::string_view name);

// True for an attribute that declares a prefix as XML forbids: one that undeclares it (an empty
// value), declares "xmlns", or binds "xml" to another namespace or another prefix to xml's.
bool XmlRefusesDeclaration(std::string_view name, std::string_view value);

// HTML text made well-formed XML token by token, without repairing the tree: start and end tags keep
// their place, an element opened in this text and closed in another stays as written. Element and
// attribute names are lower-cased, values quoted (an attribute without one gets its own name) and
// each name kept once with its first value, elements that HTML keeps empty (br, img, ...) closed as
// "<br />" and their end tags dropped, an element written "<p/>" given its end tag, a prefix the text
// does not declare declared on its element; "&" that starts no reference is "&amp;", an HTML entity
// name is the numeric reference of its character (XML knows five names), a "<" that starts no tag is
// "&lt;" and ">" in text "&gt;". Comments are mended; declarations, conditional sections and
// processing instructions, which XML cannot carry here, become comments; a comment left open is
// closed at the end of the text. Script and style content with "<" or "&" goes into a CDATA section
// that the script or style sheet reads as a comment. Single-byte control characters XML forbids are
// left out.
//
// The text is LMBCS: a character of several bytes is copied whole, whatever its bytes are. Cost is
// linear in the text.
std::string CleanHtmlTokensForXhtml(std::string_view lmbcs);
