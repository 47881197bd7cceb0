#include "store/filename.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/lmbcs.h"
#include "store/attach.h"

namespace {

// One character read from UTF-8: its code and its length, or 0 for a byte that begins no character
// (an overlong form, a surrogate, a cut or stray byte).
struct Utf8Char {
  char32_t Code;
  size_t Length;
};

Utf8Char ReadUtf8(std::string_view text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return {b, 1};
  size_t n = 0;
  char32_t code = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    code = b & 0x07;
  } else {
    return {0, 0};
  }
  if (at + n > text.size()) return {0, 0};
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return {0, 0};
    code = code << 6 | (c & 0x3F);
  }
  if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return {0, 0};
  return {code, n};
}

// Characters a reader does not see, or sees as something else, in a file name. Each row is a range
// of code points, first and last, and whether the characters are drawn (as a slash) or are unseen:
// an unseen one is also escaped on a terminal.
constexpr struct {
  char32_t First;
  char32_t Last;
  bool Drawn;
} kHiddenOrMisleading[] = {
    {0x0000, 0x001F, false},     // C0 controls
    {0x007F, 0x009F, false},     // DEL and the C1 controls (U+009B reads as CSI on a terminal)
    {0x00AD, 0x00AD, false},     // soft hyphen
    {0x034F, 0x034F, false},     // combining grapheme joiner
    {0x061C, 0x061C, false},     // Arabic letter mark
    {0x115F, 0x1160, false},     // Hangul fillers
    {0x17B4, 0x17B5, false},     // Khmer inherent vowels, drawn as nothing
    {0x180B, 0x180F, false},     // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F, false},     // zero-width space, non-joiner, joiner; left-to-right and right-to-left marks
    {0x2028, 0x202E, false},     // line and paragraph separators; bidirectional embeddings and overrides
    {0x2044, 0x2044, true},      // fraction slash
    {0x2060, 0x206F, false},     // word joiner, invisible operators, bidirectional isolates, deprecated formats
    {0x2215, 0x2216, true},      // division slash, set minus (a backslash)
    {0x2571, 0x2572, true},      // box-drawing diagonals
    {0x29F5, 0x29F5, true},      // reverse solidus operator
    {0x29F8, 0x29F9, true},      // big solidus, big reverse solidus
    {0x3164, 0x3164, false},     // Hangul filler
    {0xFE68, 0xFE68, true},      // small reverse solidus
    {0xFEFF, 0xFEFF, false},     // zero-width no-break space (byte-order mark)
    {0xFF0F, 0xFF0F, true},      // fullwidth solidus
    {0xFF3C, 0xFF3C, true},      // fullwidth reverse solidus
    {0xFFA0, 0xFFA0, false},     // halfwidth Hangul filler
    {0xFFF9, 0xFFFB, false},     // interlinear annotation marks
    {0xFFFE, 0xFFFF, false},     // not characters
    {0x1D173, 0x1D17A, false},   // musical formatting characters
    {0xE0000, 0xE007F, false},   // tags
};

// 0: a plain character; 1: one drawn as another; 2: one not seen at all.
int Misleading(char32_t c) {
  for (const auto& row : kHiddenOrMisleading)
    if (c >= row.First && c <= row.Last) return row.Drawn ? 1 : 2;
  return 0;
}

// The characters a file name of the systems a copy may go to cannot hold.
bool Reserved(char32_t c) {
  return c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A stored name as the note's look-ups compare it (a whole character at a time).
std::string Lowered(std::string_view text) { return FoldedName(text); }

}  // namespace

std::string CleanReceivedFileName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const Utf8Char c = ReadUtf8(name, at);
    if (c.Length == 0) {
      out += kFileNameStandIn;
      ++at;
      continue;
    }
    if (Misleading(c.Code) != 0 || Reserved(c.Code))
      out += kFileNameStandIn;
    else
      out.append(name.substr(at, c.Length));
    at += c.Length;
  }
  size_t first = 0;
  while (first < out.size() && IsBlank(out[first])) ++first;
  out.erase(0, first);
  while (!out.empty() && (out.back() == '.' || IsBlank(out.back()))) out.pop_back();
  if (out.find_first_not_of('.') == std::string::npos) return std::string();
  // An option to a program the file is handed to, or a file hidden from a listing.
  for (char& c : out) {
    if (c != '-' && c != '.') break;
    c = kFileNameStandIn;
  }
  return out;
}

namespace {

// Where the name's declared extension starts: its last '.', when that is not its first character.
size_t ExtensionStart(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// The last character boundary at or before `bytes` of the text.
size_t CharacterBoundary(std::string_view text, size_t bytes) {
  while (bytes > 0 && bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return bytes;
}

// A name cut short ends where the cut fell: blanks there would be trimmed from the name again as it
// becomes a file's (the note's name and the file's would differ), so they go at once.
void TrimCutEnd(std::string* name) {
  while (name->size() > 1 && IsBlank(name->back())) name->pop_back();
}

}  // namespace

std::string FitFileName(std::string_view name, size_t limit) {
  if (name.size() <= limit) return std::string(name);
  const size_t dot = ExtensionStart(name);
  if (dot != std::string_view::npos && name.size() - dot <= limit / 4) {
    const std::string_view extension = name.substr(dot);
    const std::string_view stem = name.substr(0, dot);
    std::string out(stem.substr(0, CharacterBoundary(stem, limit - extension.size())));
    out += extension;
    return out;
  }
  // The declared extension cannot be kept whole: the cut name shows none, so that no dot within it
  // passes for the extension ("report.exe" out of "report.exe.<long text>").
  std::string out(name.substr(0, CharacterBoundary(name, limit)));
  for (char& c : out)
    if (c == '.') c = kFileNameStandIn;
  TrimCutEnd(&out);
  return out;
}

std::string StoredFileName(std::string_view name, size_t lmbcsLimit) {
  std::string stored = plat::Utf8ToLmbcs(name);
  if (name.size() <= kDiskFileNameMax && stored.size() <= lmbcsLimit) return stored;
  const size_t dot = ExtensionStart(name);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  // An extension that takes more than a quarter of either room is no name's tail worth keeping.
  if (extension.size() > kDiskFileNameMax / 4 || plat::Utf8ToLmbcs(extension).size() > lmbcsLimit / 4) return {};
  // The ends of the stem's characters within the UTF-8 room the extension leaves.
  std::vector<size_t> ends;
  const size_t room = kDiskFileNameMax - extension.size();
  for (size_t at = 0; at < stem.size();) {
    const size_t length = std::max<size_t>(ReadUtf8(stem, at).Length, 1);
    if (at + length > room) break;
    at += length;
    ends.push_back(at);
  }
  // The longest stem that fits the note with the extension: a character more never makes the LMBCS
  // form shorter, so halving finds it with a few conversions.
  auto storedWith = [&](size_t end) {
    std::string cut(stem.substr(0, end));
    if (extension.empty()) TrimCutEnd(&cut);
    cut += extension;
    return plat::Utf8ToLmbcs(cut);
  };
  size_t low = 0, high = ends.size();  // the stem up to end number `low` fits; none past `high` does
  while (low < high) {
    const size_t mid = low + (high - low + 1) / 2;
    if (storedWith(ends[mid - 1]).size() <= lmbcsLimit)
      low = mid;
    else
      high = mid - 1;
  }
  if (low == 0) return {};
  return storedWith(ends[low - 1]);
}

std::string DiskFileNameOf(std::string_view lmbcsName) {
  const size_t nul = lmbcsName.find('\0');
  if (nul != std::string_view::npos) lmbcsName = lmbcsName.substr(0, nul);
  // Converted first: a byte of a character of another set can look like a slash or a control.
  return FitFileName(CleanReceivedFileName(plat::LmbcsToUtf8(lmbcsName)), kDiskFileNameMax);
}

std::string EscapedForTerminal(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  char hex[16];
  for (size_t at = 0; at < name.size();) {
    const Utf8Char c = ReadUtf8(name, at);
    if (c.Length == 0) {
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[at]));
      out += hex;
      ++at;
      continue;
    }
    if (c.Code == '\\') {
      out += "\\\\";
    } else if (Misleading(c.Code) == 2) {
      if (c.Code < 0x100)
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c.Code));
      else
        std::snprintf(hex, sizeof hex, "\\u{%04X}", static_cast<unsigned>(c.Code));
      out += hex;
    } else {
      out.append(name.substr(at, c.Length));
    }
    at += c.Length;
  }
  return out;
}

RTStatus AttachmentNameSet::Load(plat::NoteHandle note) {
  std::vector<std::string> names;
  const RTStatus st = ListAttachmentNamesLower(note, &names);
  for (std::string& name : names) taken_.insert(std::move(name));
  return st;
}

bool AttachmentNameSet::Holds(std::string_view name) const { return taken_.count(Lowered(name)) != 0; }

void AttachmentNameSet::Reserve(std::string_view name) {
  if (name.empty()) return;
  std::string lowered = Lowered(name);
  if (taken_.insert(lowered).second) {
    reservedOnly_.emplace(std::move(lowered), 1);
  } else if (const auto reserved = reservedOnly_.find(lowered); reserved != reservedOnly_.end()) {
    ++reserved->second;
  }
}

bool AttachmentNameSet::TakeReserved(std::string_view name) {
  if (name.empty()) return false;
  const auto reserved = reservedOnly_.find(Lowered(name));
  if (reserved == reservedOnly_.end() || reserved->second != 1) return false;
  reservedOnly_.erase(reserved);
  return true;
}

std::string AttachmentNameSet::Take(std::string_view name, std::string_view extension) {
  if (!name.empty() && taken_.insert(Lowered(name)).second) return std::string(name);
  const std::string lowExtension = Lowered(extension);
  unsigned long& next = next_[lowExtension];
  for (;; ++next) {
    std::string candidate = "Att" + std::to_string(next) + std::string(extension);
    if (taken_.insert(Lowered(candidate)).second) {
      ++next;
      return candidate;
    }
  }
}
