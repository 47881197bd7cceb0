#include "mime/mimeheaders.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mime/mimeparts.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/directory.h"
#include "platform/lmbcs.h"
#include "platform/settings.h"
#include "store/hostapi.h"
#include "store/itemutil.h"
#include "store/base64.h"
#include "store/charset.h"
#include "store/propstr.h"

namespace {

constexpr size_t kTypeWordSize = 2;
constexpr size_t kTimeSize = 8;
constexpr size_t kListHeaderSize = 4;    // entry count and range count of a number or time list
constexpr size_t kRfc822NativeLengthAt = 6;
// A time range as text: two times and the " - " between them.
constexpr size_t kPairTextMax = 2 * plat::kTimeDateTextMax + 4;

constexpr std::string_view kDefaultMimeTrack = "X-MIMETrack: Produced By Tavlo Software ExportToMime";
constexpr std::string_view kDefaultMimeOLE = "X-MimeOLE: Produced By Orvel Rich Text LSX - ExportToMime method";
constexpr std::string_view kDefaultAddressView = "$Users";
constexpr size_t kMailServerMax = 256;
// The most text one header item may give (every instance together); a larger one fails its line.
constexpr size_t kItemTextLimit = size_t{1} << 22;

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A character that breaks a header line: a CR, LF or NUL, or a multi-byte character that holds a CR
// or LF byte (a parser reading the bytes ends the line there all the same).
bool IsBreakCharacter(const char* p, size_t length) {
  if (length == 1) return p[0] == '\r' || p[0] == '\n' || p[0] == '\0';
  for (size_t i = 0; i < length; ++i)
    if (p[i] == '\r' || p[i] == '\n') return true;
  return false;
}

size_t CharacterLength(const char* p, size_t avail) {
  const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(p), avail);
  return n == 0 ? 1 : n;
}

// Hands the text to put piece by piece with its line breaks folded: a run of break characters becomes
// one blank between other characters and nothing at either end. Every piece is handed over before
// the bytes behind it are read, so put may write into the text itself.
template <typename Put>
void FoldBreaks(const char* text, size_t length, Put&& put) {
  bool started = false;
  bool pendingBlank = false;
  for (size_t i = 0; i < length;) {
    const size_t n = CharacterLength(text + i, length - i);
    if (IsBreakCharacter(text + i, n)) {
      pendingBlank = started;
    } else {
      if (pendingBlank) put(" ", 1);
      pendingBlank = false;
      started = true;
      put(text + i, n);
    }
    i += n;
  }
}

// Appends whole characters into a terminated buffer. Once a character does not fit, nothing more is
// taken, so a cut text is always a prefix of what was asked for.
class TextAppender {
 public:
  TextAppender(char* buffer, size_t cap) : buffer_(buffer), cap_(cap) {
    if (buffer_ != nullptr && cap_ > 0) buffer_[0] = '\0';
  }

  void Add(std::string_view text) {
    for (size_t i = 0; i < text.size() && !full_;) {
      const size_t n = CharacterLength(text.data() + i, text.size() - i);
      Put(text.data() + i, n);
      i += n;
    }
  }

  // Adds a value with its line breaks folded: a run of break characters becomes one blank between
  // other characters and nothing at either end.
  void AddFolded(std::string_view text) {
    FoldBreaks(text.data(), text.size(), [this](const char* p, size_t n) { Put(p, n); });
  }

  size_t Length() const { return length_; }
  std::string_view Text() const { return {buffer_, length_}; }

 private:
  void Put(const char* p, size_t n) {
    if (full_ || buffer_ == nullptr || cap_ == 0 || length_ + n > cap_ - 1) {
      full_ = true;
      return;
    }
    std::memcpy(buffer_ + length_, p, n);
    length_ += n;
    buffer_[length_] = '\0';
  }

  char* buffer_;
  size_t cap_;
  size_t length_ = 0;
  bool full_ = false;
};

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A list separator that starts a new line carries the header name again.
void AddListSeparator(TextAppender& out, std::string_view separator, std::string_view prefix) {
  out.Add(separator);
  if (HasLineBreak(separator)) out.Add(prefix);
}

plat::TimeDate ReadTime(const uint8_t* p) { return {{plat::GetU32(p), plat::GetU32(p + 4)}}; }

void AddNumber(TextAppender& out, double number) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", number);
  out.Add(text);
}

// The value of one instance (the bytes behind the data-type word) by its data type.
void AddValue(TextAppender& out, uint16_t dataType, const uint8_t* data, size_t length, std::string_view listSeparator,
              std::string_view prefix, std::string_view defaultText) {
  const char* chars = reinterpret_cast<const char*>(data);
  switch (dataType) {
    case plat::kTypeText:
      out.AddFolded({chars, length});
      return;
    case plat::kTypeTextList: {
      uint16_t count = 0;
      if (plat::TextListCount(data, length, &count) != plat::kOK) break;
      for (uint16_t i = 0; i < count; ++i) {
        const char* entry = nullptr;
        uint16_t entryLength = 0;
        if (plat::TextListEntry(data, length, i, &entry, &entryLength) != plat::kOK) break;
        if (i != 0) AddListSeparator(out, listSeparator, prefix);
        out.AddFolded({entry, entryLength});
      }
      return;
    }
    case kTypeRfc822Text: {
      if (length < kRfc822DescSize) break;
      const size_t native = plat::GetU16(data + kRfc822NativeLengthAt);
      if (kRfc822DescSize + native > length) break;
      out.AddFolded({chars + kRfc822DescSize, native});
      return;
    }
    case plat::kTypeTimeRange: {
      if (length < kListHeaderSize) break;
      const size_t times = plat::GetU16(data);
      const size_t pairs = plat::GetU16(data + 2);
      if (kListHeaderSize + times * kTimeSize + pairs * 2 * kTimeSize > length) break;
      const uint8_t* at = data + kListHeaderSize;
      bool first = true;
      for (size_t i = 0; i < times; ++i, at += kTimeSize) {
        char text[plat::kTimeDateTextMax + 1];
        if (plat::TimeDateToText(ReadTime(at), text, sizeof text, nullptr) != plat::kOK) text[0] = '\0';
        if (!first) AddListSeparator(out, listSeparator, prefix);
        first = false;
        out.Add(text);
      }
      for (size_t i = 0; i < pairs; ++i, at += 2 * kTimeSize) {
        char text[kPairTextMax];
        if (plat::TimeDatePairToText(ReadTime(at), ReadTime(at + kTimeSize), text, sizeof text, nullptr) != plat::kOK)
          text[0] = '\0';
        if (!first) AddListSeparator(out, listSeparator, prefix);
        first = false;
        out.Add(text);
      }
      return;
    }
    case plat::kTypeNumber:
      if (length < 8) break;
      AddNumber(out, plat::GetF64(data));
      return;
    case plat::kTypeNumberRange: {
      if (length < kListHeaderSize) break;
      const size_t numbers = plat::GetU16(data);
      const size_t pairs = plat::GetU16(data + 2);
      if ((numbers == 0 && pairs == 0) || length < kListHeaderSize + 8) break;
      AddNumber(out, plat::GetF64(data + kListHeaderSize));
      return;
    }
    case plat::kTypeTime: {
      if (length < kTimeSize) break;
      char text[plat::kTimeDateTextMax + 1];
      if (plat::TimeDateToText(ReadTime(data), text, sizeof text, nullptr) != plat::kOK) break;
      out.Add(text);
      return;
    }
    default:
      break;
  }
  out.Add(defaultText);
}

std::string_view OrEmpty(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// Lower-cases the single-byte letters of an LMBCS text in place; the bytes of multi-byte characters
// are left alone, since a trailing byte may look like a letter.
void LowerCaseText(char* text, size_t length) {
  for (size_t i = 0; i < length;) {
    const size_t n = CharacterLength(text + i, length - i);
    if (n == 1 && text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    i += n;
  }
}

// A value that begins like a header line: a field name of printable characters and a colon.
bool LooksLikeHeaderLine(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] != ':') {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 33 || c > 126) return false;
    ++i;
  }
  return i > 0 && i < text.size();
}

// ---------------------------------------------------------------------------------------------
// Encoded words and folding

constexpr size_t kEncodedWordMax = 75;  // RFC 2047's limit for one encoded word
constexpr std::string_view kUtf8Name = "utf-8";

bool IsWhite(char c) { return c == ' ' || c == '\t'; }

size_t Utf8CharLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t n = 1;
  if ((lead & 0xE0) == 0xC0)
    n = 2;
  else if ((lead & 0xF0) == 0xE0)
    n = 3;
  else if ((lead & 0xF8) == 0xF0)
    n = 4;
  return std::min(n, text.size() - at);
}

// A byte that cannot stand in a header line as it is.
bool IsUnsafeByte(unsigned char c) { return c >= 0x7F || (c < 0x20 && c != '\t'); }

// A word that must go out encoded: bytes that cannot stand in a header, or a text that a reader would
// take for an encoded word.
bool NeedsEncoding(std::string_view word) {
  for (const char c : word)
    if (IsUnsafeByte(static_cast<unsigned char>(c))) return true;
  return word.find("=?") != std::string_view::npos;
}

// Bytes that a "Q" encoded word may carry as they are wherever encoded words may stand (the set that
// RFC 2047 allows in a phrase, the narrowest).
bool IsQLiteral(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!' || c == '*' ||
         c == '+' || c == '-' || c == '/';
}

size_t QLength(std::string_view bytes) {
  size_t n = 0;
  for (const char c : bytes) n += IsQLiteral(static_cast<unsigned char>(c)) || c == ' ' ? 1 : 3;
  return n;
}

size_t BLength(size_t bytes) { return (bytes + 2) / 3 * 4; }

void AppendQ(std::string_view bytes, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsQLiteral(c)) {
      out->push_back(ch);
    } else if (c == ' ') {
      out->push_back('_');
    } else {
      out->push_back('=');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
    }
  }
}

void AppendB(std::string_view bytes, std::string* out) {
  char text[BLength(kEncodedWordMax) + 1];
  const uint32_t n = Base64EncodeBuffer(text, sizeof text, bytes.data(), static_cast<uint16_t>(bytes.size()), 1, 0);
  if (n < sizeof text) out->append(text, n);
}

// Letters and digits of a character-set name, lower-cased: "ISO-8859-1" and "iso88591" are one set.
std::string NameKey(std::string_view name) {
  std::string key;
  for (const char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) key.push_back(static_cast<char>(std::tolower(c)));
  return key;
}

// The character set of one field's encoded words: the one the options name when it holds every
// character the words carry (the reader then sees the charset the message is written in), else UTF-8.
class WordEncoder {
 public:
  WordEncoder(const char* charsetOption, std::string_view utf8) {
    if (charsetOption == nullptr || charsetOption[0] == '\0') return;
    const uint16_t number = CharsetNameToID(charsetOption, 0);
    if (number == 0 || number == plat::kCharsetUtf8 || number == plat::kCharsetAscii) return;
    const char* name = plat::CharsetConverterName(number);
    // Only a set whose standard name is the one the options gave: the word must name it exactly.
    if (name == nullptr || NameKey(name) != NameKey(charsetOption)) return;
    for (size_t i = 0; i < utf8.size();) {
      const size_t n = Utf8CharLength(utf8, i);
      if (IsUnsafeByte(static_cast<unsigned char>(utf8[i]))) {
        std::string bytes;
        std::string back;
        if (plat::TranslateString(plat::kCharsetUtf8, number, utf8.substr(i, n), &bytes) != plat::kOK ||
            bytes.empty() || plat::TranslateString(number, plat::kCharsetUtf8, bytes, &back) != plat::kOK ||
            back != utf8.substr(i, n))
          return;
      }
      i += n;
    }
    name_.clear();
    for (const char* p = name; *p != '\0'; ++p) name_.push_back(static_cast<char>(std::tolower(*p)));
    number_ = number;
  }

  // The UTF-8 text as encoded words separated by blanks, appended to out. Each word holds whole
  // characters and stays within RFC 2047's 75 characters, the first one also within the line out is
  // still on (when it is the field's first); "Q" where at most half the bytes need escapes (text in
  // a Latin script stays legible), else "B".
  void Encode(std::string_view utf8, std::string* out) const {
    std::vector<std::string> chars;
    std::string all;
    for (size_t i = 0; i < utf8.size();) {
      const size_t n = Utf8CharLength(utf8, i);
      chars.push_back(Bytes(utf8.substr(i, n)));
      all += chars.back();
      i += n;
    }
    size_t escaped = 0;
    for (const char c : all) escaped += IsQLiteral(static_cast<unsigned char>(c)) || c == ' ' ? 0 : 1;
    const bool q = escaped * 2 <= all.size();
    const size_t overhead = name_.size() + 7;  // "=?" name "?Q?" ... "?="
    size_t room = kEncodedWordMax - overhead;
    // On the field's first line the word also has to fit behind what stands there already.
    if (out->size() < kHeaderFoldColumns && kHeaderFoldColumns - out->size() >= overhead + 12)
      room = std::min(room, kHeaderFoldColumns - out->size() - overhead);
    std::string word;
    bool first = true;
    auto flush = [&]() {
      if (word.empty()) return;
      if (!first) out->push_back(' ');
      first = false;
      *out += "=?";
      *out += name_;
      *out += q ? "?Q?" : "?B?";
      if (q)
        AppendQ(word, out);
      else
        AppendB(word, out);
      *out += "?=";
      word.clear();
    };
    for (const std::string& c : chars) {
      const std::string next = word + c;
      if (!word.empty() && (q ? QLength(next) : BLength(next.size())) > room) {
        flush();
        room = kEncodedWordMax - overhead;
      }
      word += c;
    }
    flush();
  }

 private:
  std::string Bytes(std::string_view ch) const {
    if (number_ == plat::kCharsetUtf8) return std::string(ch);
    std::string bytes;
    if (plat::TranslateString(plat::kCharsetUtf8, number_, ch, &bytes) != plat::kOK) return std::string(ch);
    return bytes;
  }

  std::string name_{kUtf8Name};
  uint16_t number_ = plat::kCharsetUtf8;
};

// Unstructured text: each run of words that needs encoding (with the white space between its words)
// becomes encoded words; the other words and the white space around the runs stay as they are.
void EncodeText(std::string_view utf8, const WordEncoder& encoder, std::string* out) {
  size_t i = 0;
  while (i < utf8.size()) {
    if (IsWhite(utf8[i])) {
      out->push_back(utf8[i++]);
      continue;
    }
    size_t end = i;
    while (end < utf8.size() && !IsWhite(utf8[end])) ++end;
    if (!NeedsEncoding(utf8.substr(i, end - i))) {
      out->append(utf8.substr(i, end - i));
      i = end;
      continue;
    }
    // Take further words into the run while they need encoding too.
    size_t runEnd = end;
    for (;;) {
      size_t next = runEnd;
      while (next < utf8.size() && IsWhite(utf8[next])) ++next;
      size_t wordEnd = next;
      while (wordEnd < utf8.size() && !IsWhite(utf8[wordEnd])) ++wordEnd;
      if (next == runEnd || wordEnd == next || !NeedsEncoding(utf8.substr(next, wordEnd - next))) break;
      runEnd = wordEnd;
    }
    encoder.Encode(utf8.substr(i, runEnd - i), out);
    i = runEnd;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
  return text;
}

// The entries of an address list: split at commas that stand outside quoted strings, angle brackets
// and comments.
std::vector<std::string_view> SplitAddresses(std::string_view list) {
  std::vector<std::string_view> entries;
  bool quoted = false;
  int angle = 0;
  int comment = 0;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (quoted) {
      if (c == '\\' && i + 1 < list.size())
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      ++angle;
    } else if (c == '>' && angle > 0) {
      --angle;
    } else if (c == '(') {
      ++comment;
    } else if (c == ')' && comment > 0) {
      --comment;
    } else if (c == ',' && angle == 0 && comment == 0) {
      entries.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  entries.push_back(list.substr(start));
  return entries;
}

// An address goes out as it stands, so it may hold printable ASCII only.
bool IsWritableAddress(std::string_view address) {
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

bool HasSpecials(std::string_view phrase) { return phrase.find_first_of("()<>[]:;@\\,.\"") != std::string_view::npos; }

// A display name with its quotes and their escapes taken off.
std::string Unquote(std::string_view name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string plain;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == '\\' && i + 2 < name.size()) ++i;
    plain.push_back(name[i]);
  }
  return plain;
}

// A display name as a phrase: encoded words when it needs them, a quoted string when it holds
// specials, else as it is.
void AppendPhrase(std::string_view name, const WordEncoder& encoder, std::string* out) {
  if (NeedsEncoding(name)) {
    encoder.Encode(name, out);
  } else if (HasSpecials(name)) {
    out->push_back('"');
    for (const char c : name) {
      if (c == '"' || c == '\\') out->push_back('\\');
      out->push_back(c);
    }
    out->push_back('"');
  } else {
    out->append(name);
  }
}

// One entry of an address list; false when its address cannot be written.
bool AppendAddress(std::string_view entry, const WordEncoder& encoder, std::string* out) {
  entry = Trim(entry);
  // The angle address is the last "<...>" outside a quoted string.
  size_t open = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < entry.size(); ++i) {
    if (quoted) {
      if (entry[i] == '\\' && i + 1 < entry.size())
        ++i;
      else if (entry[i] == '"')
        quoted = false;
    } else if (entry[i] == '"') {
      quoted = true;
    } else if (entry[i] == '<' && open == std::string_view::npos) {
      open = i;
    }
  }
  if (open != std::string_view::npos && !entry.empty() && entry.back() == '>') {
    const std::string_view address = entry.substr(open + 1, entry.size() - open - 2);
    if (!IsWritableAddress(address)) return false;
    const std::string name = Unquote(Trim(entry.substr(0, open)));
    if (!name.empty()) {
      AppendPhrase(name, encoder, out);
      out->push_back(' ');
    }
    out->push_back('<');
    out->append(address);
    out->push_back('>');
    return true;
  }
  // No angle address: an address alone, or a name alone (a Notes name), whose text other than
  // ASCII is encoded like a display name's.
  if (entry.find('@') != std::string_view::npos && entry.find_first_of(" \t\"") == std::string_view::npos) {
    if (!IsWritableAddress(entry)) return false;
    out->append(entry);
    return true;
  }
  if (NeedsEncoding(entry))
    AppendPhrase(Unquote(entry), encoder, out);
  else
    out->append(entry);
  return true;
}

// Folds "name: value" before white space: a fold point is the first blank of a run that stands
// outside a quoted string and angle brackets, behind the first word of the value. Each line takes as
// many fold points as keep it within kHeaderFoldColumns; where none does, the first one that comes.
bool FoldField(std::string_view line, size_t valueStart, bool structured, std::string_view lineEnd,
               std::string* out) {
  std::vector<size_t> points;
  bool quoted = false;
  int angle = 0;
  bool wordSeen = false;
  for (size_t i = valueStart; i < line.size(); ++i) {
    const char c = line[i];
    if (structured && quoted) {
      if (c == '\\' && i + 1 < line.size())
        ++i;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (IsWhite(c)) {
      if (wordSeen && angle == 0 && !IsWhite(line[i - 1])) points.push_back(i);
      continue;
    }
    wordSeen = true;
    if (!structured) continue;
    if (c == '"')
      quoted = true;
    else if (c == '<')
      ++angle;
    else if (c == '>' && angle > 0)
      --angle;
  }
  points.push_back(line.size());
  size_t start = 0;
  size_t k = 0;
  while (start < line.size()) {
    // The farthest point that keeps the line within the columns, else the nearest one.
    while (k < points.size() && points[k] <= start) ++k;
    size_t end = points[k];
    for (size_t j = k; j < points.size() && points[j] - start <= kHeaderFoldColumns; ++j) end = points[j];
    if (end - start > kHeaderLineLimit) return false;
    if (start != 0) out->append(lineEnd);
    out->append(line.substr(start, end - start));
    start = end;
  }
  return true;
}


// The fields whose values are address lists.
HeaderFieldKind KindOf(std::string_view field) {
  for (const char* name : {"From", "To", "Cc", "Bcc"})
    if (field.size() == std::strlen(name) && strncasecmp(field.data(), name, field.size()) == 0)
      return HeaderFieldKind::AddressList;
  return HeaderFieldKind::Text;
}

// The state of one run over the sixteen lines. Values are read whole into value_ (no fixed buffer
// cuts them); every line goes through FormatHeaderField.
class HeaderWriter {
 public:
  HeaderWriter(plat::NoteHandle note, const char* itemName, const char* options, MimeTextOutput_Info* out)
      : note_(note), itemName_(itemName), options_(options), out_(out) {
    char value[8];
    useMailFields_ = GetYesNoOption(options_, "UseMailFields=", value, sizeof value, 0) == 1;
    const std::string charset = OptionText("charset=");
    charset_ = charset;
    const plat::TimeDate now = plat::Now();
    if (plat::TimeDateToFields(now, &today_) != plat::kOK) today_ = {};
  }

  RTStatus Run() {
    Received();
    From();
    To();
    CopyLine("ExpCopyTo=", "Cc", "INetCopyTo", "CopyTo");
    CopyLine("ExpBlindCopyTo=", "Bcc", "INetBlindCopyTo", "BlindCopyTo");
    MimeVersion();
    Subject();
    Date();
    DeliveryDate();
    Priorities();
    MimeTrack();
    WholeLineOption("ExpUnsent=", "X-Unsent", "X-Unsent: 1");
    WholeLineOption("ExpMimeOLE=", "X-MimeOLE", kDefaultMimeOLE);
    Precedence();
    return result_;
  }

 private:
  // The whole value of an option (empty when absent), read into a buffer as long as the options.
  std::string OptionText(const char* key) const {
    if (options_ == nullptr) return {};
    std::vector<char> buffer(std::strlen(options_) + 1);
    if (!GetOptionValue(options_, key, buffer.data(), buffer.size())) return {};
    return buffer.data();
  }

  // Reads an option into value_, line breaks folded; false when absent.
  bool Option(const char* key) {
    value_.clear();
    if (options_ == nullptr) return false;
    std::vector<char> buffer(std::strlen(options_) + 1);
    if (!GetOptionValue(options_, key, buffer.data(), buffer.size())) return false;
    value_.assign(buffer.data(), FoldHeaderValue(buffer.data(), std::strlen(buffer.data()), buffer.size()));
    return true;
  }

  bool Has(const char* item) const { return plat::ItemIsPresent(note_, item); }

  // Reads an item as text into value_ (multiple values joined by listSeparator), line breaks
  // folded; its length, 0 when the item is missing or unreadable.
  size_t Item(const char* item, const char* listSeparator = ",") {
    value_.clear();
    plat::ItemInfo info{};
    if (plat::ItemInfoFirst(note_, item, &info) != plat::kOK) return 0;
    // Room for the whole text: a list's entries and separators, or the text form of any value (a
    // time or number takes at most a dozen times its stored bytes).
    const size_t room = static_cast<size_t>(info.ValueLength) * (12 + std::strlen(listSeparator)) + 256;
    std::vector<char> buffer(room);
    size_t length = 0;
    if (info.DataType == plat::kTypeTextList) {
      const uint8_t* value = plat::LockValue(info.Value);
      if (value == nullptr) return 0;
      const size_t dataLength = info.ValueLength >= kTypeWordSize ? info.ValueLength - kTypeWordSize : 0;
      const RTStatus st =
          JoinTextList(value + kTypeWordSize, dataLength, buffer.data(), buffer.size(), listSeparator, &length);
      plat::UnlockValue(info.Value);
      if (st != kRTOk) length = 0;
    } else if (info.DataType == kTypeRfc822Text) {
      if (GetRfc822NativeText(note_, item, buffer.data(), buffer.size(), &length) != kRTOk) length = 0;
    } else if (plat::ItemToText(note_, item, ',', buffer.data(), buffer.size(), &length) != plat::kOK ||
               length + 1 >= buffer.size()) {
      length = 0;
    }
    buffer[length] = '\0';
    breakInItem_ = HasLineBreak(std::string_view(buffer.data(), length));
    value_.assign(buffer.data(), FoldHeaderValue(buffer.data(), length, buffer.size()));
    return value_.size();
  }

  // An address read from an item is never folded: a line break in it is refused with its line, and
  // the message is not converted (the note keeps its rich text).
  bool AddressRefused(const char* item) {
    if (!breakInItem_) return false;
    ServerLog("MIME conversion refused: the address in %s holds a line break; the message stays in rich text",
              kRTBadArgument, item);
    Fail(kRTBadArgument);
    return true;
  }

  void Fail(RTStatus st) {
    if (st != kRTOk && result_ == kRTOk) result_ = st;
  }

  // A line goes out whole with its line end, or not at all.
  void Emit(std::string text) {
    if (text.empty()) return;
    text.push_back('\n');
    Fail(WriteMimeText(out_, text.data(), text.size()));
  }

  // One field: name, ": " and the value, written by FormatHeaderField.
  void Line(std::string_view name, std::string_view value, HeaderFieldKind kind = HeaderFieldKind::Text) {
    std::string text;
    const RTStatus st = FormatHeaderField(name, value, kind, charset_.c_str(), "\n", &text);
    if (st != kRTOk) {
      Fail(st);
      return;
    }
    Emit(text);
  }

  // Whole lines "Name: value", one per line of the text; a line that is no header line of its own
  // gets the field name in front, so it cannot break the header block.
  void WholeLines(std::string_view text, std::string_view field) {
    while (!text.empty()) {
      const size_t end = text.find('\n');
      const std::string_view one = text.substr(0, end);
      if (LooksLikeHeaderLine(one)) {
        const size_t colon = one.find(':');
        Line(one.substr(0, colon), Trim(one.substr(colon + 1)), KindOf(one.substr(0, colon)));
      } else if (!one.empty()) {
        Line(field, one, KindOf(field));
      }
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }

  void Generated(std::string_view name) {
    char text[kGeneratorTextMax + 64];
    std::snprintf(text, sizeof text, "<Generated by %s, %.2d/%.2d/%.4d (mm/dd/yyyy)>", GeneratorText, today_.month,
                  today_.day, today_.year);
    Line(name, text, HeaderFieldKind::AddressList);
  }

  // Every instance and list entry of the item as a header line of its own, each led by "name: ".
  void ItemLines(const char* item, std::string_view name) {
    const std::string head = std::string(name) + ": ";
    // The text is read whole: the room grows until the text no longer fills it.
    std::string text;
    RTStatus st = kRTOk;
    for (size_t room = kSessionTextSize;; room *= 2) {
      std::vector<char> buffer(room);
      st = GetItemHeaderText(note_, item, head.c_str(), "\n", "\n", kNotRetrieved, buffer.data(), buffer.size());
      const size_t length = strnlen(buffer.data(), buffer.size());
      if (st != kRTOk || length + 1 < room || room >= kItemTextLimit) {
        text.assign(buffer.data(), length);
        if (length + 1 >= room) st = kRTNoMemory;
        break;
      }
    }
    if (st == kRTNoMemory) {
      Fail(st);
      return;
    }
    if (st != kRTOk || text.empty() || text == head)
      Line(name, kNotRetrieved);
    else
      WholeLines(text, name);
  }

  void Received() {
    if (useMailFields_ && Has("Received")) {
      ItemLines("Received", "Received");
      return;
    }
    if (!Has("DeliveredDate")) return;
    char date[kRFC822DateSize];
    const std::string text(DateOrText("DeliveredDate", date, false));
    if (!text.empty()) Line("Received", "(from Orvel API); " + text);
  }

  // The item as an RFC 822 date: its time, or (withFallbackTime) the note's last-modified or the
  // current time when it holds none; the item's text when no date can be formatted.
  std::string_view DateOrText(const char* item, char* date, bool withFallbackTime) {
    plat::TimeDate time{};
    bool haveTime = plat::ItemGetTime(note_, item, &time) == plat::kOK;
    if (!haveTime && withFallbackTime) {
      time = ModifiedOrNow();
      haveTime = true;
    }
    if (haveTime && FormatRFC822Date(time, date, kRFC822DateSize)) return date;
    Item(item);
    return value_;
  }

  plat::TimeDate ModifiedOrNow() const {
    plat::TimeDate modified{};
    if (plat::NoteGetInfo(note_, plat::kNoteMemberModified, &modified, sizeof modified) == plat::kOK &&
        !plat::TimeDateIsEmpty(modified))
      return modified;
    return plat::Now();
  }

  void From() {
    if (Option("ExpFrom=")) {
      if (!value_.empty()) Line("From", value_, HeaderFieldKind::AddressList);
      return;
    }
    if (useMailFields_ && Item("INetFrom") != 0) {
      if (!AddressRefused("INetFrom")) Line("From", value_, HeaderFieldKind::AddressList);
      return;
    }
    if (!useMailFields_ || !Has("From")) {
      Generated("From");
      return;
    }
    if (Item("From") != 0 && AddressRefused("From")) return;
    if (!value_.empty() && value_.find('=') != std::string::npos) ResolveFromAddress();
    if (value_.empty())
      Line("From", kNotRetrieved);
    else
      Line("From", value_, HeaderFieldKind::AddressList);
  }

  // A hierarchical From name turned into its Internet address through the address book, when a
  // server or a view is known; the name stays (in lower case) when the look-up gives nothing.
  void ResolveFromAddress() {
    char server[kMailServerMax + 1] = {};
    char view[kSessionTextSize] = {};
    const bool haveServer = (GetOptionValue(options_, "UseMailServer=", server, sizeof server) ||
                             plat::SettingText("MailServer", server, sizeof server)) &&
                            server[0] != '\0';
    const bool haveView = GetOptionValue(options_, "UseAddressBookView=", view, sizeof view) && view[0] != '\0';
    if (!haveServer && !haveView) return;
    LowerCaseText(value_.data(), value_.size());
    if (!haveView) std::snprintf(view, sizeof view, "%s", kDefaultAddressView.data());
    char address[kAddressLookupSize];
    if (LookupAddressBookItem(server, view, "InternetAddress", value_.c_str(), address, sizeof address) == kRTOk &&
        address[0] != '\0') {
      const size_t n = FoldHeaderValue(address, std::strlen(address), sizeof address);
      if (n != 0) value_.assign(address, n);
    }
  }

  void To() {
    if (Option("ExpTo=")) {
      if (!value_.empty()) Line("To", value_, HeaderFieldKind::AddressList);
      return;
    }
    if (useMailFields_ && Item("INetSendTo") > 2) {
      if (!AddressRefused("INetSendTo")) Line("To", value_, HeaderFieldKind::AddressList);
      return;
    }
    if (!useMailFields_ || !Has("SendTo")) {
      Generated("To");
      return;
    }
    if (Item("SendTo") == 0)
      Line("To", kNotRetrieved);
    else if (!AddressRefused("SendTo"))
      Line("To", value_, HeaderFieldKind::AddressList);
  }

  void CopyLine(const char* option, std::string_view name, const char* internetItem, const char* notesItem) {
    if (Option(option)) {
      if (!value_.empty()) Line(name, value_, HeaderFieldKind::AddressList);
      return;
    }
    if (!useMailFields_) return;
    const bool internet = Item(internetItem) != 0;
    if (internet || Item(notesItem) != 0) {
      if (!AddressRefused(internet ? internetItem : notesItem)) Line(name, value_, HeaderFieldKind::AddressList);
    }
  }

  // An option whose value is the whole line.
  bool WholeLineFromOption(const char* option, std::string_view field) {
    if (!Option(option)) return false;
    const std::string text = value_;
    WholeLines(text, field);
    return true;
  }

  void WholeLineOption(const char* option, std::string_view field, std::string_view fallback) {
    if (!WholeLineFromOption(option, field)) WholeLines(fallback, field);
  }

  void MimeVersion() {
    if (WholeLineFromOption("ExpMimeVer=", "MIME-Version")) return;
    if (!useMailFields_ || !Has(kMimeVersionItem.data())) {
      Line("MIME-Version", "1.0");
      return;
    }
    if (Item(kMimeVersionItem.data()) == 0)
      Line("MIME-Version", kNotRetrieved);
    else
      Line("MIME-Version", value_);
  }

  void Subject() {
    if (Option("ExpSubject=")) {
      if (!value_.empty()) Line("Subject", value_);
      return;
    }
    if (!useMailFields_ || !Has("Subject")) {
      plat::OriginatorId oid{};
      if (plat::NoteGetOriginatorId(note_, &oid) != plat::kOK) oid = {};
      std::vector<char> text(std::strlen(itemName_ != nullptr ? itemName_ : "") + 64);
      std::snprintf(text.data(), text.size(), "Export of %s from %.8lx%.8lx%.8lx%.8lx",
                    itemName_ != nullptr ? itemName_ : "", static_cast<unsigned long>(oid.File[1]),
                    static_cast<unsigned long>(oid.File[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                    static_cast<unsigned long>(oid.Note.Innards[0]));
      const size_t n = FoldHeaderValue(text.data(), std::strlen(text.data()), text.size());
      Line("Subject", {text.data(), n});
      return;
    }
    if (Item("Subject") == 0)
      Line("Subject", kNotRetrieved);
    else
      Line("Subject", value_);
  }

  void Date() {
    char date[kSessionTextSize];
    std::string text;
    if (Option("ExpDate=")) {
      text = value_;
    } else if (useMailFields_) {
      const char* item = Has("PostedDate") ? "PostedDate" : Has("OriginalModTime") ? "OriginalModTime" : nullptr;
      if (item != nullptr) {
        text = DateOrText(item, date, true);
      } else if (FormatRFC822Date(ModifiedOrNow(), date, sizeof date)) {
        text = date;
      } else {
        std::snprintf(date, sizeof date, "%.2d/%.2d/%.4d (mm/dd/yyyy)", today_.month, today_.day, today_.year);
        text = date;
      }
    }
    if (!text.empty())
      Line("Date", text);
    else if (useMailFields_)
      Line("Date", kNotRetrieved);
  }

  void DeliveryDate() {
    char date[kRFC822DateSize];
    std::string text;
    if (Option("ExpDeliveredDate=")) {
      text = value_;
    } else if (useMailFields_ && Has("DeliveredDate")) {
      text = DateOrText("DeliveredDate", date, true);
    }
    if (!text.empty()) Line("Delivery-date", text);
  }

  bool ImportanceHigh() { return Item("Importance") == 1 && value_[0] == '1'; }

  void Priorities() {
    const bool high = useMailFields_ && ImportanceHigh();
    // X-MSMail-Priority
    if (Option("ExpImportance=")) {
      if (!value_.empty()) Line("X-MSMail-Priority", value_);
    } else if (useMailFields_) {
      if (Item("X_MSMail_Priority") != 0)
        Line("X-MSMail-Priority", value_);
      else if (high)
        Line("X-MSMail-Priority", "High");
    }
    // X-Priority
    bool written = false;
    if (useMailFields_) {
      if (Item("X_Priority") != 0) {
        Line("X-Priority", value_);
        written = true;
      } else if (high) {
        Line("X-Priority", "1");
        written = true;
      }
    }
    if (!written) Line("X-Priority", "3");
    // Importance
    if (high) Line("Importance", "High");
  }

  void MimeTrack() {
    if (WholeLineFromOption("MimeTrack=", "X-MIMETrack")) return;
    if (!useMailFields_ || !Has("$MIMETrack")) {
      WholeLines(kDefaultMimeTrack, "X-MIMETrack");
      return;
    }
    ItemLines("$MIMETrack", "X-MIMETrack");
  }

  void Precedence() {
    if (!useMailFields_ || !Has("Precedence")) return;
    // Several values stay on the one line.
    if (Item("Precedence", ", ") == 0)
      Line("Precedence", kNotRetrieved);
    else
      Line("Precedence", value_);
  }

  plat::NoteHandle note_;
  const char* itemName_;
  const char* options_;
  MimeTextOutput_Info* out_;
  std::string charset_;
  std::string value_;
  bool breakInItem_ = false;  // the text Item() read last held a line break before folding
  bool useMailFields_ = false;
  plat::TimeFields today_{};
  RTStatus result_ = kRTOk;
};

}  // namespace

RTStatus WriteMimeText(MimeTextOutput_Info* out, const char* text, size_t length) {
  if (out == nullptr || (out->File == nullptr && out->Buffer == nullptr)) return kRTBadArgument;
  if (length == 0) return kRTOk;
  if (text == nullptr) return kRTBadArgument;
  if (out->File != nullptr) return std::fwrite(text, 1, length, out->File) == length ? kRTOk : kRTErrorNumberSet;
  if (out->Used >= out->Capacity || length > out->Capacity - out->Used - 1) return kRTNoMemory;
  std::memcpy(out->Buffer + out->Used, text, length);
  out->Used += static_cast<uint32_t>(length);
  out->Buffer[out->Used] = '\0';
  return kRTOk;
}

RTStatus FormatHeaderField(std::string_view name, std::string_view value, HeaderFieldKind kind,
                           const char* charset, std::string_view lineEnd, std::string* out) {
  if (out == nullptr) return kRTBadArgument;
  out->clear();
  const std::string utf8 = plat::LmbcsToUtf8(value);
  const WordEncoder encoder(charset, utf8);
  std::string line(name);
  line += ": ";
  const size_t valueStart = line.size();
  if (kind == HeaderFieldKind::AddressList) {
    bool first = true;
    for (const std::string_view entry : SplitAddresses(utf8)) {
      if (Trim(entry).empty()) continue;
      if (!first) line += ", ";
      first = false;
      if (!AppendAddress(entry, encoder, &line)) return kRTBadArgument;
    }
  } else {
    EncodeText(Trim(utf8), encoder, &line);
  }
  if (!FoldField(line, valueStart, kind == HeaderFieldKind::AddressList, lineEnd, out)) {
    out->clear();
    return kRTBadArgument;
  }
  return kRTOk;
}

size_t FoldHeaderValue(char* text, size_t length, size_t cap) {
  if (text == nullptr) return 0;
  // The folded text is never longer than what has been read, so it is written over the text itself.
  size_t write = 0;
  FoldBreaks(text, length, [text, &write](const char* p, size_t n) {
    std::memmove(text + write, p, n);
    write += n;
  });
  if (write < cap) text[write] = '\0';
  return write;
}

RTStatus CheckAddressItems(plat::NoteHandle note) {
  static constexpr const char* kAddressItems[] = {"INetFrom",   "From",   "INetSendTo",      "SendTo",
                                                  "INetCopyTo", "CopyTo", "INetBlindCopyTo", "BlindCopyTo"};
  for (const char* name : kAddressItems) {
    plat::ItemInfo info{};
    if (plat::ItemInfoFirst(note, name, &info) != plat::kOK) continue;
    std::vector<char> buffer(static_cast<size_t>(info.ValueLength) * 2 + 16);
    size_t length = 0;
    if (plat::ItemToText(note, name, ',', buffer.data(), buffer.size(), &length) != plat::kOK) continue;
    if (!HasLineBreak(std::string_view(buffer.data(), length))) continue;
    ServerLog("MIME conversion refused: the address in %s holds a line break; the message stays in rich text",
              kRTBadArgument, name);
    return kRTBadArgument;
  }
  return kRTOk;
}

RTStatus WriteMimeHeaderLines(LSXLsiSession* session, plat::NoteHandle note, const char* itemName,
                              const char* options, MimeTextOutput_Info* out) {
  if (session == nullptr || out == nullptr || (out->File == nullptr && out->Buffer == nullptr)) return kRTBadArgument;
  HeaderWriter writer(note, itemName, options, out);
  return writer.Run();
}

RTStatus GetItemHeaderText(plat::NoteHandle note, const char* itemName, const char* prefix,
                           const char* listSeparator, const char* instanceSeparator, const char* defaultText,
                           char* out, size_t cap) {
  if (out == nullptr || cap == 0) return kRTBadArgument;
  if (itemName == nullptr) return kRTOk;
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, itemName, &info);
  if (st == plat::kErrNoSuchItem) return kRTOk;
  if (st != plat::kOK) return st;

  TextAppender text(out, cap);
  const std::string_view prefixText = OrEmpty(prefix);
  bool first = true;
  while (st == plat::kOK) {
    if (!first) text.Add(OrEmpty(instanceSeparator));
    first = false;
    text.Add(prefixText);
    {
      const plat::LockedValue locked(info.Value);
      const uint8_t* value = locked.Data();
      if (value != nullptr && info.ValueLength >= kTypeWordSize) {
        AddValue(text, info.DataType, value + kTypeWordSize, info.ValueLength - kTypeWordSize,
                 OrEmpty(listSeparator), prefixText, OrEmpty(defaultText));
      } else {
        text.Add(OrEmpty(defaultText));
      }
    }
    st = plat::ItemInfoNext(note, info.Item, itemName, &info);
    if (st == kHostNextInstanceValid) st = plat::kOK;
  }
  return st == plat::kErrNoSuchItem ? kRTOk : st;
}

RTStatus LookupAddressBookItem(const char* server, const char* view, const char* itemName, const char* key,
                               char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return kHostNotFound;
  TextAppender keyText(out, outSize);
  keyText.Add(OrEmpty(key));
  char found[kSessionTextSize];
  size_t length = 0;
  if (plat::DirectoryLookup(OrEmpty(server), OrEmpty(view), OrEmpty(key), OrEmpty(itemName), found, sizeof found,
                            &length) != plat::kOK)
    return kHostNotFound;
  TextAppender result(out, outSize);
  result.Add({found, length});
  return kRTOk;
}

int FormatRFC822Date(const plat::TimeDate& time, char* out, size_t cap) {
  if (out == nullptr || cap == 0) return 0;
  out[0] = '\0';
  if (cap < kRFC822DateSize) return 0;
  plat::TimeFields f{};
  if (plat::TimeDateToFields(time, &f) != plat::kOK) return 0;
  const char* weekday = f.weekday >= 1 && f.weekday <= 7 ? kWeekdays[f.weekday - 1] : "???";
  const char* month = f.month >= 1 && f.month <= 12 ? kMonths[f.month - 1] : "???";
  // East of Greenwich is positive here; daylight saving moves local time one hour further east.
  const int32_t offset = f.zoneMinutes + (f.daylight ? 60 : 0);
  const int32_t magnitude = offset < 0 ? -offset : offset;
  const int n = std::snprintf(out, cap, "%s, %2d %s %4d %02d:%02d:%02d %c%02d%02d", weekday, f.day, month, f.year,
                              f.hour, f.minute, f.second, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}
