#include "mime/emlloader.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "mime/mimeparts.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "store/hostapi.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

// One entity: its raw header block (without the empty line) and its body.
struct Entity {
  std::string_view Headers;
  std::string_view Body;
  bool HasHeaders = false;
};

// A header line: a field name of printable characters other than ':' and blanks, then ':'; or a
// continuation line of the header before it.
bool IsHeaderLine(std::string_view line, bool first) {
  if (line.empty()) return false;
  if (line[0] == ' ' || line[0] == '\t') return !first;
  if (first && line.substr(0, 5) == "From ") return true;  // a mailbox file's separator line
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i)
    if (static_cast<unsigned char>(line[i]) <= ' ' || static_cast<unsigned char>(line[i]) > '~') return false;
  return true;
}

// Splits at the first empty line. Where the sender left it out, the headers end at the first line
// that is no header line, and what follows is the body.
Entity SplitEntity(std::string_view text) {
  Entity e;
  if (text.substr(0, 2) == kCrLf) {
    e.Body = text.substr(2);
    return e;
  }
  const size_t end = text.find("\r\n\r\n");
  e.HasHeaders = true;
  size_t at = 0;
  for (bool first = true; at < text.size() && (end == std::string_view::npos || at <= end); first = false) {
    size_t lineEnd = text.find(kCrLf, at);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    if (!IsHeaderLine(text.substr(at, lineEnd - at), first)) {
      e.Headers = text.substr(0, at);
      e.Body = text.substr(at);
      return e;
    }
    at = lineEnd + 2;
  }
  if (end == std::string_view::npos) {
    e.Headers = text;
    return e;
  }
  e.Headers = text.substr(0, end + 2);
  e.Body = text.substr(end + 4);
  return e;
}

// The unfolded value of the first header of the name; empty when there is none.
std::string HeaderValue(std::string_view headers, std::string_view name) {
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find(kCrLf, at);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(at, end - at);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string value(line.substr(name.size() + 1));
      size_t next = end + 2;
      while (next < headers.size() && (headers[next] == ' ' || headers[next] == '\t')) {
        size_t lineEnd = headers.find(kCrLf, next);
        if (lineEnd == std::string_view::npos) lineEnd = headers.size();
        value += headers.substr(next, lineEnd - next);
        next = lineEnd + 2;
      }
      const size_t first = value.find_first_not_of(" \t");
      return first == std::string::npos ? std::string() : value.substr(first);
    }
    at = end + 2;
  }
  return {};
}

// A parameter of a header value (the name without regard to case); empty when there is none. The
// parameters are read in one pass from the front: "key=value" pairs between ';' and blanks, a value
// quoted or ending at the next separator; a word without '=' (the type itself) is passed over.
std::string ParameterOf(const std::string& type, std::string_view name) {
  const auto separator = [](char c) { return c == ';' || c == ' ' || c == '\t'; };
  size_t at = 0;
  while (at < type.size()) {
    if (separator(type[at])) {
      ++at;
      continue;
    }
    const size_t keyStart = at;
    while (at < type.size() && type[at] != '=' && !separator(type[at])) ++at;
    if (at >= type.size() || type[at] != '=') continue;
    const std::string_view key(type.data() + keyStart, at - keyStart);
    const bool wanted = key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0;
    ++at;
    if (at < type.size() && type[at] == '"') {
      const size_t close = type.find('"', at + 1);
      if (wanted) return close == std::string::npos ? std::string() : type.substr(at + 1, close - at - 1);
      if (close == std::string::npos) return {};
      at = close + 1;
      continue;
    }
    const size_t valueStart = at;
    while (at < type.size() && !separator(type[at])) ++at;
    if (wanted) return type.substr(valueStart, at - valueStart);
  }
  return {};
}

// The boundary parameter of a multipart Content-Type; empty for any other entity.
std::string BoundaryOf(std::string_view headers) {
  const std::string type = HeaderValue(headers, "Content-Type");
  if (type.size() < 10 || strncasecmp(type.c_str(), "multipart/", 10) != 0) return {};
  return ParameterOf(type, "boundary");
}

// A text part written in two- or four-byte units (UTF-16, UTF-32: by its label or by a byte-order
// mark at its start) and sent as it is (binary, 8bit, 7bit or no transfer encoding). Its bytes are no
// lines: a CR or LF byte may be half of any character, and its line ends are CR and LF in units.
bool IsUnitsAsTheyCame(std::string_view headers, std::string_view body) {
  const std::string encoding = HeaderValue(headers, "Content-Transfer-Encoding");
  if (strncasecmp(encoding.c_str(), "base64", 6) == 0 || strncasecmp(encoding.c_str(), "quoted-printable", 16) == 0)
    return false;
  const std::string type = HeaderValue(headers, "Content-Type");
  if (!type.empty() && strncasecmp(type.c_str(), "text/", 5) != 0) return false;
  const auto at = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
  if (body.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) return true;
  if (body.size() >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return true;
  const std::string charset = ParameterOf(type, "charset");
  return !charset.empty() && plat::CharsetUnitSize(charset) > 1;
}

// The bytes of the message as it came for a piece of its text with every line end made CR LF: the
// loader splits that text, and a piece whose bytes are no lines is stored as the sender wrote it.
// Pieces are asked for in order, so the walk from text to message goes on from where it stood.
class MessageBytes {
 public:
  MessageBytes(std::string_view message, std::string_view text) : message_(message), text_(text) {}

  // The message's bytes of the piece; the piece itself when its ends fall inside a line end the
  // text widened (no piece the loader makes does).
  std::string_view Of(std::string_view piece) {
    const size_t from = Offset(static_cast<size_t>(piece.data() - text_.data()));
    if (from == std::string_view::npos) return piece;
    const size_t to = Offset(static_cast<size_t>(piece.data() - text_.data()) + piece.size());
    if (to == std::string_view::npos) return piece;
    return message_.substr(from, to - from);
  }

 private:
  size_t Offset(size_t inText) {
    if (inText < textAt_) textAt_ = messageAt_ = 0;
    while (textAt_ < inText && messageAt_ < message_.size()) {
      const char c = message_[messageAt_];
      if (c == '\r' || c == '\n') {
        textAt_ += 2;
        messageAt_ += c == '\r' && messageAt_ + 1 < message_.size() && message_[messageAt_ + 1] == '\n' ? 2 : 1;
      } else {
        ++textAt_;
        ++messageAt_;
      }
    }
    return textAt_ == inText ? messageAt_ : std::string_view::npos;
  }

  std::string_view message_;
  std::string_view text_;
  size_t textAt_ = 0;
  size_t messageAt_ = 0;
};

struct Limit {
  const char* What;  // null: within every limit
  size_t Value;
};

// The limit a header block passes: a block longer than its limit (the message's own block or one a
// part item keeps), or a line (without its line end) longer than kEmlMaxHeaderLine.
Limit HeaderLimitPassed(std::string_view headers, bool own) {
  if (own && headers.size() > kEmlMaxHeaderBlock) return {"bytes in the message's header block", kEmlMaxHeaderBlock};
  if (!own && headers.size() > kEmlMaxPartHeaderBlock) return {"bytes in a part's header block", kEmlMaxPartHeaderBlock};
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find(kCrLf, at);
    if (end == std::string_view::npos) end = headers.size();
    if (end - at > kEmlMaxHeaderLine) return {"bytes in a header line", kEmlMaxHeaderLine};
    at = end + 2;
  }
  return {nullptr, 0};
}

// The log line and the host message, so that whoever sees the refusal learns the limit.
void LogLimit(const char* what, size_t limit) {
  char line[160];
  std::snprintf(line, sizeof line, "Received message refused: over the limit of %zu %s", limit, what);
  ServerLog("%s", kEmlLimitExceeded, line);
  ShowHostMessage(line);
}

// Only the Content-* lines of the message's own header block describe its body.
std::string ContentHeaders(std::string_view headers) {
  std::string kept;
  size_t at = 0;
  bool keeping = false;
  while (at < headers.size()) {
    size_t end = headers.find(kCrLf, at);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(at, end - at);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
      ;  // a continuation keeps the decision of its header
    else
      keeping = line.size() >= 8 && strncasecmp(line.data(), "Content-", 8) == 0;
    if (keeping) {
      kept += line;
      kept += kCrLf;
    }
    at = end + 2;
  }
  return kept;
}

class Loader {
 public:
  Loader(plat::NoteHandle note, const char* item, MessageBytes* original)
      : note_(note), item_(item), original_(original) {}
  ~Loader() { delete[] buffer_; }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  RTStatus Status() const { return status_; }

  bool Prepare() {
    buffer_ = new (std::nothrow) uint8_t[kMimePartBufferSize];
    if (buffer_ == nullptr) status_ = kRTNoMemory;
    return buffer_ != nullptr;
  }

  // An entity under the delimiter of its container (empty for the message itself).
  void Load(std::string_view delimiter, std::string_view headers, std::string_view body, int depth) {
    if (status_ != kRTOk) return;
    if (const Limit limit = HeaderLimitPassed(headers, false); limit.What != nullptr) {
      Refuse(limit.What, limit.Value);
      return;
    }
    const std::string head = std::string(headers) + std::string(kCrLf);
    const std::string boundary = depth < kEmlMaxNesting ? BoundaryOf(headers) : std::string();
    const uint32_t withBoundary = delimiter.empty() ? 0 : kMimePartHasBoundary;
    if (boundary.empty()) {
      Append(withBoundary | kMimePartHasHeaders, kMimePartBody, delimiter, head,
             IsUnitsAsTheyCame(headers, body) ? original_->Of(body) : body);
      return;
    }
    // The lines of the body that are this container's delimiters.
    const std::string open = "--" + boundary;
    struct Mark {
      size_t LineStart, LineEnd;
      bool Closing;
    };
    std::vector<Mark> marks;
    for (size_t at = 0; at <= body.size();) {
      size_t end = body.find(kCrLf, at);
      const bool last = end == std::string_view::npos;
      if (last) end = body.size();
      std::string_view line = body.substr(at, end - at);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      if (line == open || line == open + "--") {
        marks.push_back({at, last ? end : end + 2, line.size() > open.size()});
        if (line.size() > open.size()) break;
      }
      if (last) break;
      at = end + 2;
    }
    if (marks.empty()) {
      Append(withBoundary | kMimePartHasHeaders, kMimePartBody, delimiter, head, body);
      return;
    }
    // The line end in front of a delimiter line belongs to the delimiter.
    auto before = [&](size_t start, size_t lineStart, bool* lead) {
      std::string_view text = body.substr(start, lineStart - start);
      *lead = text.size() >= 2 && text.substr(text.size() - 2) == kCrLf;
      if (*lead) text.remove_suffix(2);
      return text;
    };
    bool lead = false;
    const std::string_view preamble = before(0, marks[0].LineStart, &lead);
    Append(withBoundary | kMimePartHasHeaders, kMimePartProlog, delimiter, head, preamble);
    for (size_t i = 0; i < marks.size(); ++i) {
      const std::string line = (lead ? std::string(kCrLf) : std::string()) +
                               std::string(body.substr(marks[i].LineStart, marks[i].LineEnd - marks[i].LineStart));
      if (marks[i].Closing) {
        Append(kMimePartHasBoundary, kMimePartEpilog, line, {}, body.substr(marks[i].LineEnd));
        return;
      }
      const size_t next = i + 1 < marks.size() ? marks[i + 1].LineStart : body.size();
      const std::string_view content = before(marks[i].LineEnd, next, &lead);
      const Entity child = SplitEntity(content);
      Load(line, child.Headers, child.Body, depth + 1);
    }
    // A container that is never closed ends with its last part.
  }

 private:
  void Refuse(const char* what, size_t limit) {
    status_ = kEmlLimitExceeded;
    LogLimit(what, limit);
  }

  void Append(uint32_t flags, uint8_t type, std::string_view boundary, std::string_view headers,
              std::string_view body) {
    if (status_ != kRTOk) return;
    if (++parts_ > kEmlMaxParts) {
      Refuse("parts", kEmlMaxParts);
      return;
    }
    if (kMimePartDescSize + boundary.size() + headers.size() > kMimePartValueLimit) {
      // Headers within their limits always fit: only a delimiter line with a long tail of blanks is left.
      Refuse("bytes in a delimiter line", kMimePartValueLimit - kMimePartDescSize - headers.size());
      return;
    }
    std::string name;
    if (kMimePartDescSize + boundary.size() + headers.size() + body.size() > kMimePartValueLimit) {
      // The body goes into an attachment, as a server keeps a large body.
      char text[32];
      std::snprintf(text, sizeof text, "mimebody%u", ++spilled_);
      name = text;
      const RTStatus st = plat::AttachBytes(note_, name, body.data(), static_cast<uint32_t>(body.size()),
                                            plat::kNoTime, plat::kNoTime);
      if (st != plat::kOK) {
        status_ = st;
        return;
      }
      flags |= kMimePartBodyInObject;
      body = name;
    }
    status_ = AppendMimePart(note_, item_, buffer_, kMimePartBufferSize, flags, type, boundary, headers, body);
  }

  plat::NoteHandle note_;
  const char* item_;
  MessageBytes* original_;
  uint8_t* buffer_ = nullptr;
  unsigned spilled_ = 0;
  size_t parts_ = 0;
  RTStatus status_ = kRTOk;
};

// Every line end made CR LF.
std::string CrLfLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += kCrLf;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

// A header's text as a note item holds it: LMBCS from the bytes taken as UTF-8.
std::string ItemText(const std::string& value) { return plat::Utf8ToLmbcs(value); }

// "a@x, B <b@y>" into its entries (commas inside quotes or angle brackets do not split).
std::vector<std::string> Addresses(const std::string& list) {
  std::vector<std::string> out;
  std::string entry;
  bool quoted = false;
  int angle = 0;
  for (char c : list) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>' && angle > 0) --angle;
    if (c == ',' && !quoted && angle == 0) {
      out.push_back(entry);
      entry.clear();
      continue;
    }
    entry += c;
  }
  out.push_back(entry);
  std::vector<std::string> trimmed;
  for (std::string& e : out) {
    const size_t first = e.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    trimmed.push_back(ItemText(e.substr(first, e.find_last_not_of(" \t") + 1 - first)));
  }
  return trimmed;
}

// An item's text cut to what an item value holds, at a character boundary; the log says so.
std::string FittedText(const char* item, std::string text) {
  constexpr size_t kRoom = plat::kMaxItemValue - 2;  // the data-type word
  if (text.size() <= kRoom) return text;
  const size_t kept = plat::LmbcsFitLength(text.data(), text.size(), kRoom);
  ServerLog("Received message: the header of the item \"%s\" is longer than an item holds; %zu of its %zu bytes are kept",
            kRTOk, item, kept, text.size());
  text.resize(kept);
  return text;
}

RTStatus SetHeaderItems(plat::NoteHandle note, std::string_view headers) {
  const std::string from = HeaderValue(headers, "From");
  if (!from.empty())
    if (plat::Status st = plat::ItemSetText(note, "From", FittedText("From", ItemText(from)))) return st;
  const struct {
    const char* Header;
    const char* Item;
  } lists[] = {{"To", "SendTo"}, {"Cc", "CopyTo"}};
  for (const auto& l : lists) {
    const std::vector<std::string> entries = Addresses(HeaderValue(headers, l.Header));
    if (entries.empty()) continue;
    // A list value: its data-type word, the entry count, a length word and the text of each entry.
    std::vector<std::string_view> views;
    size_t size = 4;
    for (const std::string& entry : entries) {
      if (size + 2 + entry.size() > plat::kMaxItemValue || views.size() == 0xFFFF) break;
      size += 2 + entry.size();
      views.emplace_back(entry);
    }
    if (views.size() < entries.size())
      ServerLog("Received message: the item \"%s\" holds %zu of the %zu addresses of its header, as many as an item holds",
                kRTOk, l.Item, views.size(), entries.size());
    if (plat::Status st = plat::ItemSetTextList(note, l.Item, views)) return st;
  }
  const std::string subject = HeaderValue(headers, "Subject");
  if (!subject.empty())
    if (plat::Status st = plat::ItemSetText(note, "Subject", FittedText("Subject", ItemText(subject)))) return st;
  const std::string date = HeaderValue(headers, "Date");
  struct tm fields {};
  const char* end = date.empty() ? nullptr : strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S %z", &fields);
  if (end == nullptr && !date.empty()) end = strptime(date.c_str(), "%d %b %Y %H:%M:%S %z", &fields);
  if (end != nullptr) {
    const long offset = fields.tm_gmtoff;
    const time_t utc = timegm(&fields) - offset;
    plat::TimeDate posted{};
    if (plat::TimeDateFromTime(utc, &posted) == plat::kOK)
      if (plat::Status st = plat::ItemSetTime(note, "PostedDate", posted)) return st;
  }
  return kRTOk;
}

}  // namespace

RTStatus LoadEmlIntoNote(std::string_view message, plat::NoteHandle note, const char* bodyItem) {
  if (bodyItem == nullptr || bodyItem[0] == '\0') return kRTBadArgument;
  if (message.size() > kEmlMaxMessageSize) {
    LogLimit("bytes in a message", kEmlMaxMessageSize);
    return kEmlLimitExceeded;
  }
  std::string text;
  try {
    text = CrLfLines(message);
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
  const Entity whole = SplitEntity(text);
  if (!whole.HasHeaders || whole.Headers.find(':') == std::string_view::npos) return kRTBadArgument;
  // Every header block is held to the limits before any of it is parsed.
  if (const Limit limit = HeaderLimitPassed(whole.Headers, true); limit.What != nullptr) {
    LogLimit(limit.What, limit.Value);
    return kEmlLimitExceeded;
  }
  if (const RTStatus st = SetHeaderItems(note, whole.Headers); st != kRTOk) return st;
  std::string content = ContentHeaders(whole.Headers);
  // A message without a Content-Type is plain text in US-ASCII.
  if (HeaderValue(content, "Content-Type").empty()) content = "Content-Type: text/plain; charset=us-ascii\r\n" + content;
  MessageBytes original(message, text);
  Loader loader(note, bodyItem, &original);
  if (!loader.Prepare()) return loader.Status();
  try {
    loader.Load({}, content, whole.Body, 0);
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
  return loader.Status();
}
