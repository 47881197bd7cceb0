#include "mime/utf8page.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/nocase.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

// A start tag of the name at the '<' at: the name, then a blank, '/' or '>'.
bool StartTagAt(std::string_view page, size_t at, std::string_view name) {
  if (at + 1 + name.size() >= page.size() || !plat::EqualNoCase(page.substr(at + 1, name.size()), name)) return false;
  const char after = page[at + 1 + name.size()];
  return IsBlank(after) || after == '/' || after == '>';
}

// The position after the '>' that ends the tag starting at at (quoted values passed over); the end of
// the page when the tag is never closed.
size_t TagEnd(std::string_view page, size_t at) {
  char quote = 0;
  for (size_t i = at + 1; i < page.size(); ++i) {
    const char c = page[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // A quote opens a value only after '='; elsewhere it is a stray character of the tag.
      size_t k = i;
      while (k > at && IsBlank(page[k - 1])) --k;
      if (k > at && page[k - 1] == '=') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return page.size();
}

// Whether the meta tag declares a character set: it has a "charset" attribute, or an "http-equiv"
// of Content-Type.
bool DeclaresCharset(std::string_view tag) {
  size_t i = 5;  // after "<meta"
  while (i < tag.size()) {
    while (i < tag.size() && (IsBlank(tag[i]) || tag[i] == '/')) ++i;
    if (i >= tag.size() || tag[i] == '>') break;
    const size_t nameStart = i;
    while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/') ++i;
    const std::string_view name = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    std::string_view value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && IsBlank(tag[i])) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const size_t end = tag.find(quote, i);
        value = tag.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        const size_t valueStart = i;
        while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '>') ++i;
        value = tag.substr(valueStart, i - valueStart);
      }
    }
    if (plat::EqualNoCase(name, "charset")) return true;
    if (plat::EqualNoCase(name, "http-equiv")) {
      while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
      while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
      if (plat::EqualNoCase(value, "content-type")) return true;
    }
  }
  return false;
}

}  // namespace

bool WriteUtf8Page(std::string_view page, const std::function<bool(std::string_view)>& write) {
  struct Range {
    size_t Start, End;
  };
  std::vector<Range> dropped;
  size_t head = std::string_view::npos, html = std::string_view::npos, doctype = std::string_view::npos;
  for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at)) {
    if (page.compare(at, 4, "<!--") == 0) {
      const size_t close = page.find("-->", at + 4);
      at = close == std::string_view::npos ? page.size() : close + 3;
      continue;
    }
    const char next = at + 1 < page.size() ? page[at + 1] : '\0';
    if (!((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '!' || next == '/')) {
      ++at;  // a '<' of the text
      continue;
    }
    const size_t end = TagEnd(page, at);
    if (StartTagAt(page, at, "meta")) {
      if (DeclaresCharset(page.substr(at, end - at))) dropped.push_back({at, end});
    } else if (head == std::string_view::npos && StartTagAt(page, at, "head")) {
      head = end;
    } else if (html == std::string_view::npos && StartTagAt(page, at, "html")) {
      html = end;
    } else if (doctype == std::string_view::npos && html == std::string_view::npos && head == std::string_view::npos &&
               at + 9 <= page.size() && plat::EqualNoCase(page.substr(at, 9), "<!doctype")) {
      doctype = end;
    }
    at = end;
  }
  size_t declareAt = head != std::string_view::npos   ? head
                     : html != std::string_view::npos ? html
                     : doctype != std::string_view::npos ? doctype
                                                         : 0;
  // The declaration never goes inside a tag that is left out.
  for (const Range& r : dropped)
    if (declareAt > r.Start && declareAt < r.End) declareAt = r.Start;
  size_t from = 0;
  bool declared = false;
  const auto upTo = [&](size_t to) { return to <= from || write(page.substr(from, to - from)); };
  for (const Range& r : dropped) {
    if (!declared && declareAt <= r.Start) {
      if (!upTo(declareAt) || !write(kUtf8PageDeclaration)) return false;
      from = declareAt;
      declared = true;
    }
    if (!upTo(r.Start)) return false;
    from = r.End;
  }
  if (!declared) {
    if (!upTo(declareAt) || !write(kUtf8PageDeclaration)) return false;
    from = std::max(from, declareAt);
  }
  return upTo(page.size());
}
