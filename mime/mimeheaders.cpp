#include "mime/mimeheaders.h"

#include <cstring>
#include <string_view>

#include "mime/mimeparts.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/directory.h"
#include "platform/lmbcs.h"
#include "platform/settings.h"
#include "store/itemutil.h"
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

// The state of one run over the sixteen lines.
class HeaderWriter {
 public:
  HeaderWriter(LSXLsiSession* session, plat::NoteHandle note, const char* itemName, const char* options,
               MimeTextOutput_Info* out)
      : session_(session), note_(note), itemName_(itemName), options_(options), out_(out),
        line_(session->WorkText, kHeaderLineSize - 1) {
    char value[8];
    useMailFields_ = GetYesNoOption(options_, "UseMailFields=", value, sizeof value, 0) == 1;
    const plat::TimeDate now = plat::Now();
    if (plat::TimeDateToFields(now, &today_) != plat::kOK) today_ = {};
  }

  RTStatus Run() {
    Received();
    From();
    To();
    CopyLine("ExpCopyTo=", "Cc: ", "INetCopyTo", "CopyTo");
    CopyLine("ExpBlindCopyTo=", "Bcc: ", "INetBlindCopyTo", "BlindCopyTo");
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
  char* Value() { return session_->OptionValue; }
  std::string_view ValueText() const { return {session_->OptionValue, valueLength_}; }

  // Reads an option into the value buffer, line breaks folded; false when absent.
  bool Option(const char* key) {
    valueLength_ = 0;
    if (!GetOptionValue(options_, key, Value(), kSessionTextSize)) return false;
    valueLength_ = FoldHeaderValue(Value(), std::strlen(Value()), kSessionTextSize);
    return true;
  }

  bool Has(const char* item) const { return plat::ItemIsPresent(note_, item); }

  // Reads an item as text into the value buffer (multiple values joined by listSeparator), line
  // breaks folded; the length, 0 when the item is missing or unreadable.
  size_t Item(const char* item, const char* listSeparator = ",") {
    valueLength_ = 0;
    char* buffer = Value();
    buffer[0] = '\0';
    plat::ItemInfo info{};
    if (plat::ItemInfoFirst(note_, item, &info) != plat::kOK) return 0;
    size_t length = 0;
    if (info.DataType == plat::kTypeTextList) {
      const uint8_t* value = plat::LockValue(info.Value);
      if (value == nullptr) return 0;
      const size_t dataLength = info.ValueLength >= kTypeWordSize ? info.ValueLength - kTypeWordSize : 0;
      JoinTextList(value + kTypeWordSize, dataLength, buffer, kSessionTextSize, listSeparator, &length);
      plat::UnlockValue(info.Value);
    } else if (info.DataType == kTypeRfc822Text) {
      if (GetRfc822NativeText(note_, item, buffer, kSessionTextSize, &length) != kRTOk) length = 0;
    } else if (plat::ItemToText(note_, item, ',', buffer, kSessionTextSize, &length) != plat::kOK) {
      length = 0;
    }
    buffer[length] = '\0';
    valueLength_ = FoldHeaderValue(buffer, length, kSessionTextSize);
    return valueLength_;
  }

  void Emit() {
    if (line_.Length() == 0) return;
    char* text = session_->WorkText;
    size_t length = line_.Length();
    text[length++] = '\n';
    text[length] = '\0';
    const RTStatus st = WriteMimeText(out_, text, length);
    if (st != kRTOk && result_ == kRTOk) result_ = st;
  }

  void Line(std::string_view head, std::string_view value) {
    line_ = TextAppender(session_->WorkText, kHeaderLineSize - 1);
    line_.Add(head);
    line_.Add(value);
    Emit();
  }

  void Generated(std::string_view head) {
    char text[kGeneratorTextMax + 64];
    std::snprintf(text, sizeof text, "<Generated by %s, %.2d/%.2d/%.4d (mm/dd/yyyy)>", GeneratorText, today_.month, today_.day, today_.year);
    Line(head, text);
  }

  // Every instance and list entry of the item as a header line of its own, each led by head.
  void ItemLines(const char* item, const char* head) {
    const RTStatus st =
        GetItemHeaderText(note_, item, head, "\n", "\n", kNotRetrieved, Value(), kSessionTextSize);
    const std::string_view text(Value());
    if (st != kRTOk || text.empty() || text == head)
      Line(head, kNotRetrieved);
    else
      Line({}, text);
  }

  void Received() {
    if (useMailFields_ && Has("Received")) {
      ItemLines("Received", "Received: ");
      return;
    }
    if (!Has("DeliveredDate")) return;
    char date[kRFC822DateSize];
    std::string_view text = DateOrText("DeliveredDate", date, false);
    if (!text.empty()) Line("Received: (from Orvel API); ", text);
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
    const size_t n = Item(item);
    return {Value(), n};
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
      if (valueLength_ != 0) Line("From: ", ValueText());
      return;
    }
    if (useMailFields_ && Item("INetFrom") != 0) {
      Line("From: ", ValueText());
      return;
    }
    if (!useMailFields_ || !Has("From")) {
      Generated("From: ");
      return;
    }
    size_t length = Item("From");
    if (length != 0 && ValueText().find('=') != std::string_view::npos) length = ResolveFromAddress(length);
    if (length == 0)
      Line("From: ", kNotRetrieved);
    else
      Line("From: ", {Value(), length});
  }

  // A hierarchical From name turned into its Internet address through the address book, when a
  // server or a view is known; the name stays (in lower case) when the look-up gives nothing.
  size_t ResolveFromAddress(size_t length) {
    char name[kSessionTextSize];
    std::memcpy(name, Value(), length + 1);
    char server[kMailServerMax + 1] = {};
    char view[kSessionTextSize] = {};
    const bool haveServer = (GetOptionValue(options_, "UseMailServer=", server, sizeof server) ||
                             plat::SettingText("MailServer", server, sizeof server)) &&
                            server[0] != '\0';
    const bool haveView = GetOptionValue(options_, "UseAddressBookView=", view, sizeof view) && view[0] != '\0';
    if (!haveServer && !haveView) return length;
    LowerCaseText(name, length);
    if (!haveView) std::snprintf(view, sizeof view, "%s", kDefaultAddressView.data());
    char address[kAddressLookupSize];
    if (LookupAddressBookItem(server, view, "InternetAddress", name, address, sizeof address) == kRTOk &&
        address[0] != '\0') {
      const size_t n = FoldHeaderValue(address, std::strlen(address), sizeof address);
      if (n != 0) {
        std::memcpy(Value(), address, n + 1);
        valueLength_ = n;
        return n;
      }
    }
    std::memcpy(Value(), name, length + 1);
    valueLength_ = length;
    return length;
  }

  void To() {
    if (Option("ExpTo=")) {
      if (valueLength_ != 0) Line("To: ", ValueText());
      return;
    }
    if (useMailFields_ && Item("INetSendTo") > 2) {
      Line("To: ", ValueText());
      return;
    }
    if (!useMailFields_ || !Has("SendTo")) {
      Generated("To: ");
      return;
    }
    if (Item("SendTo") == 0)
      Line("To: ", kNotRetrieved);
    else
      Line("To: ", ValueText());
  }

  void CopyLine(const char* option, std::string_view head, const char* internetItem, const char* notesItem) {
    if (Option(option)) {
      if (valueLength_ != 0) Line(head, ValueText());
      return;
    }
    if (!useMailFields_) return;
    if (Item(internetItem) != 0 || Item(notesItem) != 0) Line(head, ValueText());
  }

  // An option whose value is the whole line. A value that is no header line of its own gets the
  // line's field name in front, so it cannot break the header block.
  bool WholeLineFromOption(const char* option, std::string_view field) {
    if (!Option(option)) return false;
    if (valueLength_ == 0) return true;
    if (LooksLikeHeaderLine(ValueText())) {
      Line({}, ValueText());
    } else {
      line_ = TextAppender(session_->WorkText, kHeaderLineSize - 1);
      line_.Add(field);
      line_.Add(": ");
      line_.Add(ValueText());
      Emit();
    }
    return true;
  }

  void WholeLineOption(const char* option, std::string_view field, std::string_view fallback) {
    if (!WholeLineFromOption(option, field)) Line({}, fallback);
  }

  void MimeVersion() {
    if (WholeLineFromOption("ExpMimeVer=", "MIME-Version")) return;
    if (!useMailFields_ || !Has(kMimeVersionItem.data())) {
      Line({}, "MIME-Version: 1.0");
      return;
    }
    if (Item(kMimeVersionItem.data()) == 0)
      Line("MIME-Version: ", kNotRetrieved);
    else
      Line("MIME-Version: ", ValueText());
  }

  void Subject() {
    if (Option("ExpSubject=")) {
      if (valueLength_ != 0) Line("Subject: ", ValueText());
      return;
    }
    if (!useMailFields_ || !Has("Subject")) {
      plat::OriginatorId oid{};
      if (plat::NoteGetOriginatorId(note_, &oid) != plat::kOK) oid = {};
      char text[kSessionTextSize];
      std::snprintf(text, sizeof text, "Export of %s from %.8lx%.8lx%.8lx%.8lx",
                    itemName_ != nullptr ? itemName_ : "", static_cast<unsigned long>(oid.File[1]),
                    static_cast<unsigned long>(oid.File[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                    static_cast<unsigned long>(oid.Note.Innards[0]));
      valueLength_ = FoldHeaderValue(text, std::strlen(text), sizeof text);
      Line("Subject: ", {text, valueLength_});
      return;
    }
    if (Item("Subject") == 0)
      Line("Subject: ", kNotRetrieved);
    else
      Line("Subject: ", ValueText());
  }

  void Date() {
    char date[kSessionTextSize];
    std::string_view text;
    if (Option("ExpDate=")) {
      text = ValueText();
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
      Line("Date: ", text);
    else if (useMailFields_)
      Line("Date: ", kNotRetrieved);
  }

  void DeliveryDate() {
    char date[kRFC822DateSize];
    std::string_view text;
    if (Option("ExpDeliveredDate=")) {
      text = ValueText();
    } else if (useMailFields_ && Has("DeliveredDate")) {
      text = DateOrText("DeliveredDate", date, true);
    }
    if (!text.empty()) Line("Delivery-date: ", text);
  }

  bool ImportanceHigh() { return Item("Importance") == 1 && Value()[0] == '1'; }

  void Priorities() {
    const bool high = useMailFields_ && ImportanceHigh();
    // X-MSMail-Priority
    if (Option("ExpImportance=")) {
      if (valueLength_ != 0) Line("X-MSMail-Priority: ", ValueText());
    } else if (useMailFields_) {
      if (Item("X_MSMail_Priority") != 0)
        Line("X-MSMail-Priority: ", ValueText());
      else if (high)
        Line({}, "X-MSMail-Priority: High");
    }
    // X-Priority
    bool written = false;
    if (useMailFields_) {
      if (Item("X_Priority") != 0) {
        Line("X-Priority: ", ValueText());
        written = true;
      } else if (high) {
        Line({}, "X-Priority: 1");
        written = true;
      }
    }
    if (!written) Line({}, "X-Priority: 3");
    // Importance
    if (high) Line({}, "Importance: High");
  }

  void MimeTrack() {
    if (WholeLineFromOption("MimeTrack=", "X-MIMETrack")) return;
    if (!useMailFields_ || !Has("$MIMETrack")) {
      Line({}, kDefaultMimeTrack);
      return;
    }
    ItemLines("$MIMETrack", "X-MIMETrack: ");
  }

  void Precedence() {
    if (!useMailFields_ || !Has("Precedence")) return;
    // Several values stay on the one line.
    if (Item("Precedence", ", ") == 0)
      Line("Precedence: ", kNotRetrieved);
    else
      Line("Precedence: ", ValueText());
  }

  LSXLsiSession* session_;
  plat::NoteHandle note_;
  const char* itemName_;
  const char* options_;
  MimeTextOutput_Info* out_;
  TextAppender line_;
  bool useMailFields_ = false;
  plat::TimeFields today_{};
  size_t valueLength_ = 0;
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

RTStatus WriteMimeHeaderLines(LSXLsiSession* session, plat::NoteHandle note, const char* itemName,
                              const char* options, MimeTextOutput_Info* out) {
  if (session == nullptr || out == nullptr || (out->File == nullptr && out->Buffer == nullptr)) return kRTBadArgument;
  HeaderWriter writer(session, note, itemName, options, out);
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
    const uint8_t* value = plat::LockValue(info.Value);
    if (value != nullptr && info.ValueLength >= kTypeWordSize) {
      AddValue(text, info.DataType, value + kTypeWordSize, info.ValueLength - kTypeWordSize, OrEmpty(listSeparator),
               prefixText, OrEmpty(defaultText));
    } else {
      text.Add(OrEmpty(defaultText));
    }
    if (value != nullptr) plat::UnlockValue(info.Value);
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
