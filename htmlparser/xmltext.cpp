#include "htmlparser/xmltext.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "htmlparser/entities.h"
#include "htmlparser/htmlparser.h"
#include "platform/lmbcs.h"

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsPageChar(uint32_t c) {
  const bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
  return IsXmlChar(c) && !(c >= 0x7F && c <= 0x9F) && !noncharacter;
}

bool IsXmlNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool IsXmlNamePart(unsigned char c) { return IsXmlNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

void PutUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string XmlCharsOnly(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  ForEachUtf8Char(utf8, [&](uint32_t c) {
    if (IsXmlChar(c)) PutUtf8(&out, c);
  });
  return out;
}

std::string XmlEscapedText(std::string_view utf8, bool attribute) {
  std::string out;
  out.reserve(utf8.size());
  ForEachUtf8Char(utf8, [&](uint32_t c) {
    if (!IsXmlChar(c)) return;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
        } else {
          out += '"';
        }
        break;
      case '\t':
      case '\n':
      case '\r':
        if (attribute) {
          out += "&#" + std::to_string(c) + ";";
        } else {
          out += static_cast<char>(c);
        }
        break;
      default: PutUtf8(&out, c);
    }
  });
  return out;
}

std::string MendedXmlComment(std::string_view text, bool lmbcs) {
  std::string out;
  out.reserve(text.size());
  bool hyphen = false;  // the last character written is a hyphen
  for (size_t i = 0; i < text.size();) {
    size_t n = lmbcs ? plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text.data() + i), text.size() - i) : 1;
    if (n == 0) n = 1;
    const bool isHyphen = n == 1 && text[i] == '-';
    if (isHyphen && hyphen) out += ' ';
    out.append(text.data() + i, n);
    hyphen = isHyphen;
    i += n;
  }
  if (hyphen) out += ' ';
  return out;
}

std::string XmlName(std::string_view n, bool attribute) {
  if (n.empty()) return {};
  const size_t colon = n.find(':');
  auto part = [](std::string_view p) {
    if (p.empty() || !IsXmlNameStart(static_cast<unsigned char>(p[0]))) return false;
    for (char c : p) {
      if (!IsXmlNamePart(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  bool ok;
  if (colon == std::string_view::npos) {
    ok = part(n);
  } else {
    ok = part(n.substr(0, colon)) && part(n.substr(colon + 1));
    // "xmlns:" declares a prefix: an attribute may, an element may not be named so.
    if (ok && !attribute && n.substr(0, colon) == "xmlns") ok = false;
  }
  if (!ok) return {};
  // Names of bytes above ASCII would have to be letters of a known encoding: keep ASCII names only,
  // which is all HTML's names are.
  for (char c : n) {
    if (static_cast<unsigned char>(c) >= 0x80) return {};
  }
  return std::string(n);
}

std::string XmlPrefixOf(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
}

bool XmlRefusesDeclaration(std::string_view name, std::string_view value) {
  constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
  if (XmlPrefixOf(name) != "xmlns") return false;
  if (name == "xmlns:xmlns" || value.empty()) return true;
  if (name == "xmlns:xml") return value != kXmlNamespace;
  return value == kXmlNamespace;
}

// ---------------------------------------------------------------------------------------------
// The token-level clean-up

namespace {

// The elements that HTML keeps empty, from the tag table's content models.
const std::unordered_set<std::string>& EmptyElements() {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> set;
    for (const TagRow_Info& row : TagRows) {
      if ((row.model & ModelEmpty) != 0) set.insert(row.name);
    }
    return set;
  }();
  return names;
}

// HTML's entity names with the code of their character. The lexer reads "nbsp" as a blank; written
// into a page, the author's no-break space stays one.
const std::unordered_map<std::string_view, uint32_t>& EntityCodes() {
  static const std::unordered_map<std::string_view, uint32_t> codes = [] {
    std::unordered_map<std::string_view, uint32_t> map;
    for (const EntityDef_Info& row : EntityDefs()) map.try_emplace(row.name, row.code);
    map["nbsp"] = 0xA0;
    return map;
  }();
  return codes;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Where `what` (lower-case ASCII) next stands in text from `from` on, ignoring case; npos for nowhere.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
  if (what.empty() || text.size() < what.size()) return std::string_view::npos;
  for (size_t at = from; at + what.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < what.size()) {
      char c = text[at + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != what[k]) break;
      ++k;
    }
    if (k == what.size()) return at;
  }
  return std::string_view::npos;
}

struct Attribute {
  std::string name;
  std::string value;  // escaped
};

class TokenCleaner {
 public:
  explicit TokenCleaner(std::string_view in) : in_(in), mask_(in) {
    // Decisions read a copy of the text whose trail bytes of characters of several bytes are masked,
    // so that a byte of such a character never reads as markup; what is written comes from the text.
    for (size_t i = 0; i < in.size();) {
      size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(in.data() + i), in.size() - i);
      if (n == 0) n = 1;
      for (size_t k = 1; k < n; ++k) mask_[i + k] = kMaskedByte;
      i += n;
    }
    scan_ = mask_;
    lastGreater_ = scan_.rfind('>');
    lastSectionEnd_ = scan_.rfind("]]>");
    out_.reserve(in.size() + in.size() / 8);
  }

  std::string Run() {
    while (at_ < in_.size()) {
      const auto c = static_cast<unsigned char>(scan_[at_]);
      if (c == '<') {
        if (tagToTheEnd_ || !Markup()) {
          out_ += "&lt;";
          ++at_;
        }
      } else if (c == '&') {
        Reference(&out_);
      } else {
        TextChar(&out_, false);
      }
    }
    return std::move(out_);
  }

 private:
  // One character of text or of a value at at_, escaped as XML needs.
  void TextChar(std::string* out, bool value) {
    const auto* p = reinterpret_cast<const uint8_t*>(in_.data() + at_);
    size_t n = plat::LmbcsCharLength(p, in_.size() - at_);
    if (n == 0) n = 1;
    if (n > 1) {
      out->append(in_.data() + at_, n);
      at_ += n;
      return;
    }
    const unsigned char c = *p;
    ++at_;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return;
    if (c == '<') {
      *out += "&lt;";
    } else if (c == '>') {
      *out += "&gt;";
    } else if (value && c == '"') {
      *out += "&quot;";
    } else if (value && (c == '\t' || c == '\n' || c == '\r')) {
      *out += "&#" + std::to_string(c) + ";";
    } else {
      out->push_back(static_cast<char>(c));
    }
  }

  // At an "&": a reference XML reads is written as one, anything else makes the "&" text.
  void Reference(std::string* out) {
    size_t i = at_ + 1;
    if (i < in_.size() && scan_[i] == '#') {
      ++i;
      const bool hex = i < in_.size() && (scan_[i] == 'x' || scan_[i] == 'X');
      if (hex) ++i;
      const size_t digits = i;
      uint64_t code = 0;
      while (i < in_.size() && (hex ? IsHexDigit(scan_[i]) : IsDigit(scan_[i]))) {
        const unsigned char d = scan_[i];
        const unsigned v = IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
        if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + v;
        ++i;
      }
      if (i > digits && i < in_.size() && scan_[i] == ';' && code <= 0x10FFFF && IsXmlChar(static_cast<uint32_t>(code))) {
        *out += "&#" + std::to_string(code) + ";";
        at_ = i + 1;
        return;
      }
    } else {
      while (i < in_.size() && (IsAsciiLetter(scan_[i]) || (i > at_ + 1 && IsDigit(scan_[i])))) ++i;
      if (i > at_ + 1 && i < in_.size() && scan_[i] == ';') {
        const std::string_view name = in_.substr(at_ + 1, i - at_ - 1);
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
          out->append(in_.data() + at_, i + 1 - at_);
          at_ = i + 1;
          return;
        }
        const auto found = EntityCodes().find(name);
        if (found != EntityCodes().end()) {
          *out += "&#" + std::to_string(found->second) + ";";
          at_ = i + 1;
          return;
        }
      }
    }
    *out += "&amp;";
    ++at_;
  }

  // At a "<": writes the markup it starts and answers true, or false when it starts none. A search
  // that fails once fails for every later start too, so each is made only where it can succeed and
  // what it passes over is consumed: the cost stays linear.
  bool Markup() {
    const std::string_view rest = scan_.substr(at_);
    if (rest.starts_with("<!--")) {
      size_t end = scan_.find("-->", at_ + 4);
      const bool closed = end != std::string_view::npos;
      if (!closed) end = in_.size();
      Comment(in_.substr(at_ + 4, end - at_ - 4));
      at_ = closed ? end + 3 : end;
      return true;
    }
    if (rest.starts_with("<![CDATA[")) {
      if (lastSectionEnd_ == std::string_view::npos || lastSectionEnd_ < at_ + 9) return false;
      const size_t end = scan_.find("]]>", at_ + 9);
      out_.append(in_.data() + at_, end + 3 - at_);
      at_ = end + 3;
      return true;
    }
    // Every other markup ends at a ">".
    if (lastGreater_ == std::string_view::npos || lastGreater_ < at_) return false;
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      // A declaration, a conditional section or a processing instruction: kept as a comment.
      // The comment keeps the "?" of an instruction (as a processing instruction's text reads).
      const size_t end = scan_.find('>', at_ + 2);
      const size_t from = rest[1] == '!' ? at_ + 2 : at_ + 1;
      Comment(in_.substr(from, end - from));
      at_ = end + 1;
      return true;
    }
    if (rest.starts_with("</")) return EndTag();
    if (rest.size() > 1 && IsAsciiLetter(rest[1])) return StartTag();
    return false;
  }

  void Comment(std::string_view text) {
    out_ += "<!--";
    std::string plain;
    for (size_t i = 0; i < text.size();) {
      size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text.data() + i), text.size() - i);
      if (n == 0) n = 1;
      const auto c = static_cast<unsigned char>(text[i]);
      if (n > 1 || c >= 0x20 || c == '\t' || c == '\n' || c == '\r') plain.append(text.data() + i, n);
      i += n;
    }
    out_ += MendedXmlComment(plain, true);
    out_ += "-->";
  }

  // A tag name from at_ on: the bytes up to a blank, "/" or ">".
  std::string_view NameAt(size_t* i) const {
    const size_t from = *i;
    while (*i < in_.size() && !IsBlank(scan_[*i]) && scan_[*i] != '/' && scan_[*i] != '>') ++*i;
    return in_.substr(from, *i - from);
  }

  bool EndTag() {
    size_t i = at_ + 2;
    if (i >= in_.size() || !IsAsciiLetter(scan_[i])) return false;
    const std::string name = XmlName(Lowered(NameAt(&i)));
    const size_t end = scan_.find('>', i);
    if (name.empty() || end == std::string_view::npos) return false;
    // An empty element was closed at its start tag.
    if (EmptyElements().count(name) == 0) out_ += "</" + name + ">";
    at_ = end + 1;
    return true;
  }

  // The value of an attribute from i on (i after the "="), escaped; false when a quote is not closed.
  bool Value(size_t* i, std::string* value) {
    const std::string_view saved = in_, savedScan = scan_;
    size_t end;
    size_t from = *i;
    if (*i < in_.size() && (scan_[*i] == '"' || scan_[*i] == '\'')) {
      end = scan_.find(scan_[*i], *i + 1);
      if (end == std::string_view::npos) return false;
      from = *i + 1;
      *i = end + 1;
    } else {
      end = *i;
      while (end < in_.size() && !IsBlank(scan_[end]) && scan_[end] != '>') ++end;
      *i = end;
    }
    // The value's characters go through the text rules with the end of the input at the value's end.
    in_ = saved.substr(0, end);
    scan_ = savedScan.substr(0, end);
    const size_t resume = at_;
    at_ = from;
    while (at_ < end) {
      if (scan_[at_] == '&') {
        Reference(value);
      } else {
        TextChar(value, true);
      }
    }
    at_ = resume;
    in_ = saved;
    scan_ = savedScan;
    return true;
  }

  bool StartTag() {
    size_t i = at_ + 1;
    const std::string name = XmlName(Lowered(NameAt(&i)));
    if (name.empty()) return false;
    std::vector<Attribute> attributes;
    std::set<std::string> seen;
    bool selfClosed = false;
    for (;;) {
      while (i < in_.size() && (IsBlank(scan_[i]) || (scan_[i] == '/' && (i + 1 >= in_.size() || scan_[i + 1] != '>')))) ++i;
      if (i >= in_.size()) return TagToTheEnd();
      if (scan_[i] == '>') {
        ++i;
        break;
      }
      if (scan_[i] == '/') {
        selfClosed = true;
        i += 2;
        break;
      }
      const size_t from = i;
      ++i;  // a name's first byte may be anything but a blank, "/" or ">"
      while (i < in_.size() && !IsBlank(scan_[i]) && scan_[i] != '/' && scan_[i] != '>' && scan_[i] != '=') ++i;
      const std::string attributeName = XmlName(Lowered(in_.substr(from, i - from)), true);
      size_t j = i;
      while (j < in_.size() && IsBlank(scan_[j])) ++j;
      std::string value;
      bool hasValue = false;
      if (j < in_.size() && scan_[j] == '=') {
        ++j;
        while (j < in_.size() && IsBlank(scan_[j])) ++j;
        if (!Value(&j, &value)) return TagToTheEnd();
        hasValue = true;
        i = j;
      }
      if (attributeName.empty() || !seen.insert(attributeName).second) continue;
      if (!hasValue) value = attributeName;
      if (XmlRefusesDeclaration(attributeName, value)) continue;
      attributes.push_back({attributeName, std::move(value)});
    }
    out_ += "<" + name;
    for (const Attribute& a : attributes) out_ += " " + a.name + "=\"" + a.value + "\"";
    DeclarePrefixes(name, attributes);
    const bool empty = EmptyElements().count(name) != 0;
    if (empty) {
      out_ += " />";
    } else if (selfClosed) {
      out_ += "></" + name + ">";
    } else {
      out_ += ">";
    }
    at_ = i;
    if (!empty && !selfClosed && (name == "script" || name == "style")) RawText(name);
    return true;
  }

  // No ">" outside a quoted value closes the tag: it runs to the end of the text, and all of the rest
  // is text.
  bool TagToTheEnd() {
    tagToTheEnd_ = true;
    return false;
  }

  // A prefix of the element's or its attributes' names that the tag itself does not declare is
  // declared there.
  void DeclarePrefixes(const std::string& name, const std::vector<Attribute>& attributes) {
    std::set<std::string> prefixes;
    if (const std::string p = XmlPrefixOf(name); !p.empty()) prefixes.insert(p);
    for (const Attribute& a : attributes) {
      if (const std::string p = XmlPrefixOf(a.name); !p.empty() && p != "xmlns") prefixes.insert(p);
    }
    prefixes.erase("xml");
    for (const std::string& p : prefixes) {
      const bool declared = std::any_of(attributes.begin(), attributes.end(),
                                        [&](const Attribute& a) { return a.name == "xmlns:" + p; });
      if (!declared) out_ += " xmlns:" + p + "=\"" + std::string(kUndeclaredPrefixNamespace) + p + "\"";
    }
  }

  // The content of a script or style element, up to its end tag: as written when XML reads it as
  // text, else inside a CDATA section that the script or style sheet reads as a comment.
  void RawText(const std::string& name) {
    size_t end = FindNoCase(scan_, "</" + name, at_);
    if (end == std::string_view::npos) end = in_.size();
    std::string content;
    for (size_t i = at_; i < end;) {
      size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(in_.data() + i), end - i);
      if (n == 0) n = 1;
      const auto c = static_cast<unsigned char>(scan_[i]);
      if (n > 1 || c >= 0x20 || c == '\t' || c == '\n' || c == '\r') content.append(in_.data() + i, n);
      i += n;
    }
    at_ = end;
    if (content.find_first_of("<&") == std::string::npos) {
      out_ += content;
      return;
    }
    for (size_t at = content.find("]]>"); at != std::string::npos; at = content.find("]]>", at + 15))
      content.replace(at, 3, "]]]]><![CDATA[>");
    const bool script = name == "script";
    out_ += script ? "//<![CDATA[\n" : "/*<![CDATA[*/";
    out_ += content;
    out_ += script ? "\n//]]>" : "/*]]>*/";
  }

  // Not markup, not a blank, no letter or digit: what a trail byte reads as.
  static constexpr char kMaskedByte = 0x7F;

  std::string_view in_;
  std::string mask_;
  std::string_view scan_;
  size_t at_ = 0;
  std::string out_;
  size_t lastGreater_ = 0;     // the last ">" of the text, or npos
  size_t lastSectionEnd_ = 0;  // the last "]]>" of the text, or npos
  bool tagToTheEnd_ = false;
};

}  // namespace

std::string CleanHtmlTokensForXhtml(std::string_view lmbcs) { return TokenCleaner(lmbcs).Run(); }
