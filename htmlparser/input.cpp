// The parser's input streams: bytes from a file, a memory text or the text records of a record list,
// turned into characters by the input encoding, with tabs expanded, lines and columns counted,
// control characters dropped and the Windows and Mac character sets mapped to Unicode (the five
// bytes windows-1252 leaves undefined as the control characters of their values).
#include <cstring>

#include "htmlparser/htmlparser.h"
#include "platform/lmbcs.h"
#include "store/recordlist.h"

namespace {

constexpr int32_t kNoByte = -2;
constexpr int32_t kReplacementChar = 0xFFFD;
constexpr CDRecordSignature kSigBidiTextRun = 0xFFE4;

// MacRoman 0x80-0xFF to Unicode (the lower half is ASCII).
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

HTMLInput_Info* NewInput() {
  auto* in = static_cast<HTMLInput_Info*>(AllocParserMemory(sizeof(HTMLInput_Info)));
  if (in == nullptr) return nullptr;
  std::memset(in, 0, sizeof *in);
  in->line = 1;
  in->column = 1;
  in->encoding = ParserOptions.charEncoding;
  in->pendingByte = kNoByte;
  return in;
}

bool IsTextRecord(const CDRecordNode* node) {
  return node->Signature == kSigTextRun || node->Signature == kSigBidiTextRun;
}

// The text of a text record: the node's translated text when it has one, else the record's bytes
// after its fixed part. Empty for a record without text.
std::string_view RecordText(const CDRecordNode* node) {
  if (!IsTextRecord(node) || node->Length == kTextRunFixedSize) return {};
  if (const TextRunExtra* extra = TextRunExtraOf(node); extra != nullptr && extra->Text != nullptr) {
    return {extra->Text, extra->Length};
  }
  if (node->Data == nullptr || node->Length <= kTextRunFixedSize) return {};
  return {reinterpret_cast<const char*>(node->Data) + kTextRunFixedSize, node->Length - kTextRunFixedSize};
}

// Moves the list's cursor on to the next paragraph record or text record holding text (none at the
// end of the list). True when it stopped at a paragraph record.
bool AdvanceRecordCursor(CDRecordList_Info* list) {
  CDRecordNode* node = list->ReadNode == nullptr ? list->FirstNode : list->ReadNode->Next;
  list->ReadTextOffset = kNoReadTextOffset;
  for (; node != nullptr; node = node->Next) {
    if (node->Signature == kSigParagraph) {
      list->ReadNode = node;
      return true;
    }
    if (!RecordText(node).empty()) {
      list->ReadNode = node;
      list->ReadTextOffset = 0;
      return false;
    }
  }
  list->ReadNode = nullptr;
  return false;
}

int32_t NextRecordByte(HTMLInput_Info* in) {
  CDRecordList_Info* list = in->recordList;
  if (list->ReadNode == nullptr) return kEndOfInput;
  if (list->ReadTextOffset != kNoReadTextOffset) {
    const std::string_view text = RecordText(list->ReadNode);
    if (list->ReadTextOffset < text.size()) return static_cast<uint8_t>(text[list->ReadTextOffset++]);
  }
  if (AdvanceRecordCursor(list)) return ' ';
  if (list->ReadNode == nullptr) return kEndOfInput;
  return static_cast<uint8_t>(RecordText(list->ReadNode)[list->ReadTextOffset++]);
}

// The next byte of the source, 0 to 255, or the end.
int32_t NextSourceByte(HTMLInput_Info* in) {
  if (in->pendingByte != kNoByte) {
    const int32_t b = in->pendingByte;
    in->pendingByte = kNoByte;
    return b;
  }
  int32_t b = kEndOfInput;
  if (in->file != nullptr) {
    if (!std::feof(in->file)) {
      const int c = std::getc(in->file);
      if (c != EOF) b = c;
    }
  } else if (in->recordList != nullptr) {
    b = NextRecordByte(in);
  } else if (in->memText != nullptr && in->memPosition < in->memLength) {
    b = in->memText[in->memPosition++];
  }
  if (b != kEndOfInput) ++in->byteOffset;
  return b;
}

void CountReplacedChar(HTMLInput_Info* in, int32_t c) {
  if (in->lexer != nullptr) ReportEncodingError(in->lexer, kEncodingReplaced, c);
}

// A tab, whose column is the input's: the blanks up to the next stop (the first now, the rest
// pending), or the tab itself where tabs are kept.
int32_t ReadTab(HTMLInput_Info* in) {
  const int32_t tabSize = ParserOptions.tabSize < 1 ? 1 : ParserOptions.tabSize;
  const int32_t blanks = tabSize - ((in->column - 1) % tabSize);
  if (in->keepTabs) {
    in->column += blanks;
    return '\t';
  }
  in->pendingTabBlanks = blanks - 1;
  ++in->column;
  in->tabBlank = 1;
  return ' ';
}

// One character of UTF-8 whose lead byte was read. A byte that does not continue the sequence ends
// it and is read again; every malformed form (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a cut sequence) reads as U+FFFD, counted as a replacement.
int32_t DecodeUtf8(HTMLInput_Info* in, int32_t lead) {
  int32_t more;
  int32_t value;
  int32_t least;
  if (lead >= 0xC0 && lead <= 0xDF) {
    more = 1, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    more = 3, value = lead & 0x07, least = 0x10000;
  } else {
    CountReplacedChar(in, lead);
    return kReplacementChar;
  }
  for (int32_t i = 0; i < more; ++i) {
    const int32_t b = NextSourceByte(in);
    if (b == kEndOfInput || (b & 0xC0) != 0x80) {
      if (b != kEndOfInput) in->pendingByte = b;
      CountReplacedChar(in, lead);
      return kReplacementChar;
    }
    value = (value << 6) | (b & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    CountReplacedChar(in, value);
    return kReplacementChar;
  }
  return value;
}

}  // namespace

HTMLInput_Info* OpenFileInput(FILE* file) {
  HTMLInput_Info* in = NewInput();
  if (in != nullptr) in->file = file;
  return in;
}

HTMLInput_Info* OpenMemoryInput(const char* text, uint32_t length) {
  HTMLInput_Info* in = NewInput();
  if (in == nullptr) return nullptr;
  in->memText = reinterpret_cast<const uint8_t*>(text);
  if (text != nullptr) {
    in->memLength = length != 0 ? length : static_cast<uint32_t>(strnlen(text, 0xFFFFFFFFu));
  }
  return in;
}

HTMLInput_Info* OpenRecordListInput(CDRecordList_Info* list, int32_t value) {
  HTMLInput_Info* in = NewInput();
  if (in == nullptr) return nullptr;
  in->recordList = list;
  in->recordListArg = value;
  if (list != nullptr) AdvanceRecordCursor(list);
  return in;
}

int32_t ReadRawInputChar(HTMLInput_Info* in) {
  if (ParserHasFailed()) return kEndOfInput;
  const int32_t b = NextSourceByte(in);
  if (b == kEndOfInput) return kEndOfInput;
  // A 0xFF byte of a memory text or of rich text is a blank the lexer keeps, in every encoding.
  if (b == 0xFF && in->file == nullptr) {
    in->keptBlank = 1;
    return ' ';
  }
  in->keptBlank = 0;
  switch (in->encoding) {
    case kEncodingIso2022:
      if (b == 27) {
        in->iso2022State = 1;
        return b;
      }
      switch (in->iso2022State) {
        case 1: in->iso2022State = b == '$' ? 2 : (b == '(' ? 4 : 0); break;
        case 2: in->iso2022State = b == '(' ? 3 : 5; break;
        case 3: in->iso2022State = 5; break;
        case 4: in->iso2022State = 0; break;
        case 5: return b | 0x80;
        default: break;
      }
      return b;
    case kEncodingUtf8:
      return b < 0x80 ? b : DecodeUtf8(in, b);
    default:
      return b;
  }
}

int32_t ReadInputChar(HTMLInput_Info* in) {
  // The common case in line: a printable ASCII byte of a memory text, which no step changes.
  static_assert(kNoByte == -2, "CanReadBytesDirectly tests for it");
  if (CanReadBytesDirectly(in)) {
    const uint8_t b = in->memText[in->memPosition];
    if (b >= 32 && b < 127 && b != 27) {
      ++in->memPosition;
      ++in->byteOffset;
      in->keptBlank = 0;
      in->tabBlank = 0;
      in->lastColumn = in->column++;
      return b;
    }
  }
  in->tabBlank = 0;
  if (in->charPushed) {
    in->charPushed = 0;
    if (in->pushedChar == '\t') {
      in->lastColumn = in->column;
      return ReadTab(in);
    }
    if (in->pushedChar == '\n') {
      in->column = 1;
      ++in->line;
    } else {
      ++in->column;
    }
    return in->pushedChar;
  }
  in->lastColumn = in->column;
  if (in->pendingTabBlanks > 0) {
    --in->pendingTabBlanks;
    ++in->column;
    return ' ';
  }
  for (;;) {
    int32_t c = ReadRawInputChar(in);
    if (c == kEndOfInput) return kEndOfInput;
    if (c == '\n') {
      in->column = 1;
      ++in->line;
      return c;
    }
    if (c == '\t') return ReadTab(in);
    if (c == 27) return c;
    if (in->encoding != kEncodingRaw && c >= 1 && c <= 31) continue;
    if (in->encoding == kEncodingRaw || in->encoding == kEncodingIso2022) {
      ++in->column;
      return c;
    }
    if (in->encoding == kEncodingMac && c >= 128 && c <= 255) c = kMacRomanHigh[c - 128];
    if (c >= 128 && c <= 159) {
      // The five bytes windows-1252 leaves undefined stay the control characters of their values, as
      // browsers read them: nothing is lost.
      CountReplacedChar(in, c);
      c = plat::Windows1252Char(static_cast<uint8_t>(c));
    }
    ++in->column;
    return c;
  }
}

void UngetInputChar(int32_t c, HTMLInput_Info* in) {
  if (c == ' ' && in->tabBlank) {
    c = '\t';
    in->pendingTabBlanks = 0;
  }
  in->tabBlank = 0;
  in->charPushed = 1;
  in->pushedChar = c;
  if (c == '\n') --in->line;
  in->column = in->lastColumn;
}

bool IsInputAtEnd(const HTMLInput_Info* in) {
  if (in->pendingByte != kNoByte) return false;
  if (in->file != nullptr) return std::feof(in->file) != 0;
  if (in->recordList != nullptr) return in->recordList->ReadNode == nullptr;
  return in->memText == nullptr || in->memPosition >= in->memLength;
}
