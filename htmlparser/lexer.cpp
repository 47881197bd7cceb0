// The lexer: characters of an input stream become tokens (text, tags with their attributes,
// comments, declarations, processing instructions, sections, server blocks). All token text is kept
// in one growing buffer that nodes refer to by offset. Bad markup is repaired and counted, never
// refused.
#include <algorithm>
#include <cstring>
#include <string>

#include "htmlparser/htmlparser.h"
#include "htmlparser/elementparsers.h"
#include "platform/nocase.h"

namespace {

constexpr uint32_t kFirstBufferCapacity = 8192;

// A token read again more often than a climb through every open element explains.
constexpr uint32_t kMaxTokenRepeats = 4 * kMaxParseDepth;

// Lexer states.
enum LexState : int32_t {
  kStateContent = 0,
  kStateAfterLt = 1,
  kStateEndTag = 2,
  kStateStartTag = 3,
  kStateComment = 4,
  kStateDoctype = 5,
  kStateProcInstr = 6,
  kStateCData = 8,
  kStateSection = 9,
  kStateAsp = 10,
  kStateJste = 11,
  kStatePhp = 12,
};

HTMLNode_Info* SpanNode(HTMLLexer_Info* lexer, int32_t type) {
  HTMLNode_Info* node = CreateParseNode(lexer);
  if (node == nullptr) return nullptr;
  node->nodeType = type;
  node->textStart = lexer->textStart;
  node->textEnd = lexer->textEnd;
  return node;
}

char LastByte(const HTMLLexer_Info* lexer) {
  return lexer->textLength > 0 ? lexer->textBuffer[lexer->textLength - 1] : '\0';
}

void CutBuffer(HTMLLexer_Info* lexer, uint32_t length) {
  lexer->textLength = length;
  if (lexer->textBuffer != nullptr) lexer->textBuffer[length] = '\0';
}

bool SpanEquals(const HTMLLexer_Info* lexer, uint32_t from, std::string_view text) {
  return lexer->textLength - from == text.size() && std::memcmp(lexer->textBuffer + from, text.data(), text.size()) == 0;
}

// The node kind each markup state makes at its end.
HTMLNode_Info* NodeForState(HTMLLexer_Info* lexer, int32_t state) {
  switch (state) {
    case kStateComment: return CreateCommentNode(lexer);
    case kStateDoctype: return CreateDoctypeNode(lexer);
    case kStateProcInstr: return CreateProcInstrNode(lexer);
    case kStateCData: return CreateCDataNode(lexer);
    case kStateSection: return CreateSectionNode(lexer);
    case kStateAsp: return CreateAspNode(lexer);
    case kStateJste: return CreateJsteNode(lexer);
    case kStatePhp: return CreatePhpNode(lexer);
    default: return CreateTextNode(lexer);
  }
}

}  // namespace

// ---- Buffer ----------------------------------------------------------------------------------------

namespace {

// The common case in line: room in the buffer.
inline void PutByte(HTMLLexer_Info* lexer, uint8_t byte) {
  if (lexer->textLength + 1 < lexer->bufferCapacity) {
    lexer->textBuffer[lexer->textLength++] = static_cast<char>(byte);
    lexer->textBuffer[lexer->textLength] = '\0';
  } else {
    AppendByteToBuffer(lexer, byte);
  }
}

}  // namespace

namespace {

// Room for `more` bytes and the closing zero behind the text; false (a fault of the parse) when the
// buffer would pass its limit or memory fails.
bool ReserveBuffer(HTMLLexer_Info* lexer, uint32_t more) {
  const uint64_t needed = static_cast<uint64_t>(lexer->textLength) + more;
  if (needed < lexer->bufferCapacity) return true;
  uint64_t capacity = lexer->bufferCapacity == 0 ? kFirstBufferCapacity : lexer->bufferCapacity;
  while (capacity <= needed) capacity *= 2;
  if (capacity > kMaxParserBlock) capacity = kMaxParserBlock;
  if (capacity <= needed) {
    // The buffer is as large as it may grow: the input is too big to hold.
    FatalParserError("Out of memory!");
    return false;
  }
  auto* grown = static_cast<char*>(ResizeParserMemory(lexer->textBuffer, capacity));
  if (grown == nullptr) return false;
  lexer->textBuffer = grown;
  lexer->bufferCapacity = static_cast<uint32_t>(capacity);
  return true;
}

// Bytes taken in one run by the plain-text loops below.
constexpr uint32_t kPlainRunChunk = 4096;

// Plain text of a memory input, read and appended as runs rather than character by character: the
// printable ASCII bytes that the content state treats alike in every read mode (all but "<" and "&"),
// and blanks where the mode keeps or collapses them without looking back (not while leading white
// space is dropped). Stops at any other character, which the character loop takes. False when the
// buffer could not grow (the parse failed).
bool ReadPlainRun(HTMLLexer_Info* lexer, int32_t* mode) {
  HTMLInput_Info* in = lexer->input;
  const bool blanks = *mode != kReadIgnoreWhitespace;
  const bool collapse = *mode == kReadMixedContent;
  while (CanReadBytesDirectly(in)) {
    const uint8_t* from = in->memText + in->memPosition;
    const uint32_t available = std::min(in->memLength - in->memPosition, kPlainRunChunk);
    if (!ReserveBuffer(lexer, available)) return false;
    char* out = lexer->textBuffer + lexer->textLength;
    char* const start = out;
    int32_t white = lexer->lastWasWhite;
    bool word = false;
    uint32_t n = 0;
    for (; n < available; ++n) {
      const uint8_t b = from[n];
      if (b > ' ' && b < 127 && b != '<' && b != '&') {
        *out++ = static_cast<char>(b);
        white = 0;
        word = true;
      } else if (b == ' ' && blanks) {
        if (!(white && collapse)) *out++ = ' ';
        white = 1;
      } else {
        break;
      }
    }
    if (n == 0) return true;
    SkipDirectBytes(in, n);
    lexer->textLength += static_cast<uint32_t>(out - start);
    lexer->textBuffer[lexer->textLength] = '\0';
    lexer->lastWasWhite = white;
    if (word && *mode == kReadIgnoreWhitespace) *mode = kReadMixedContent;
    if (n < available) return true;
  }
  return true;
}

}  // namespace

void AppendByteToBuffer(HTMLLexer_Info* lexer, uint8_t byte) {
  if (!ReserveBuffer(lexer, 1)) return;
  lexer->textBuffer[lexer->textLength++] = static_cast<char>(byte);
  lexer->textBuffer[lexer->textLength] = '\0';
}

void AppendCharToBuffer(HTMLLexer_Info* lexer, int32_t c) {
  const auto u = static_cast<uint32_t>(c);
  if (u < 0x80) {
    PutByte(lexer, static_cast<uint8_t>(u));
  } else if (lexer->input != nullptr && lexer->input->encoding == kEncodingRaw) {
    AppendByteToBuffer(lexer, static_cast<uint8_t>(u));
  } else if (u < 0x80) {
    AppendByteToBuffer(lexer, static_cast<uint8_t>(u));
  } else if (u <= 0x7FF) {
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0xC0 | (u >> 6)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | (u & 0x3F)));
  } else if (u <= 0xFFFF) {
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0xE0 | (u >> 12)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | (u & 0x3F)));
  } else if (u <= 0x1FFFFF) {
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0xF0 | (u >> 18)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | ((u >> 12) & 0x3F)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | (u & 0x3F)));
  } else {
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0xF8 | ((u >> 24) & 0x03)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | ((u >> 18) & 0x3F)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | ((u >> 12) & 0x3F)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
    AppendByteToBuffer(lexer, static_cast<uint8_t>(0x80 | (u & 0x3F)));
  }
}

void AppendTextToBuffer(HTMLLexer_Info* lexer, const char* text) {
  for (; *text != '\0'; ++text) AppendCharToBuffer(lexer, static_cast<unsigned char>(*text));
}

void ReplaceLastBufferChar(HTMLLexer_Info* lexer, uint8_t byte) {
  if (lexer->textLength > 0) lexer->textBuffer[lexer->textLength - 1] = static_cast<char>(byte);
}

std::string_view NodeText(const HTMLLexer_Info* lexer, const HTMLNode_Info* node) {
  if (lexer->textBuffer == nullptr || node->textEnd <= node->textStart || node->textEnd > lexer->textLength) return {};
  return {lexer->textBuffer + node->textStart, node->textEnd - node->textStart};
}

// ---- Lexer life ------------------------------------------------------------------------------------

namespace {
uint64_t gLexersCreated = 0;
}  // namespace

uint64_t LexersCreated() { return gLexersCreated; }

HTMLLexer_Info* CreateHTMLLexer(HTMLInput_Info* input) {
  auto* lexer = static_cast<HTMLLexer_Info*>(AllocParserMemory(sizeof(HTMLLexer_Info)));
  if (lexer == nullptr) return nullptr;
  ++gLexersCreated;
  // All zero is an empty lexer, its arena too.
  std::memset(static_cast<void*>(lexer), 0, sizeof *lexer);
  lexer->input = input;
  lexer->line = 1;
  lexer->column = 1;
  lexer->versions = kVersionsAllButXML;
  // Never 0, which marks what no lexer made.
  static uint32_t lastParse = 0;
  if (++lastParse == 0) ++lastParse;
  lexer->parse = lastParse;
  SetFaultLexer(lexer);
  return lexer;
}

void DestroyHTMLLexer(HTMLLexer_Info* lexer) {
  if (lexer == nullptr) return;
  if (lexer->tokenPushed) FreeNodeChain(lexer->token);
  FreeNodeChain(lexer->deferredNode);
  FreeParserMemory(lexer->textBuffer);
  for (uint32_t i = 0; i < lexer->inlineStackCount; ++i) {
    InlineStackEntry_Info& entry = lexer->inlineStack[i];
    HTMLNode_Info holder{};
    holder.attributes = entry.attributes;
    FreeNodeAttributes(&holder);
  }
  FreeParserMemory(lexer->inlineStack);
  FreeClassStyleRules(lexer);
  // Last: every node of the parse, the tree's too, lies in it.
  ArenaRelease(&lexer->parseArena);
  SetFaultLexer(nullptr);
  FreeParserMemory(lexer);
}

void PushBackToken(HTMLLexer_Info* lexer) { lexer->tokenPushed = 1; }

bool IsInputAtEnd(const HTMLLexer_Info* lexer) { return IsInputAtEnd(lexer->input); }

bool ExpectsContent(const HTMLNode_Info* node) {
  if (node->nodeType != kHTMLStartTag) return false;
  return node->tagDef == nullptr || (node->tagDef->model & ModelEmpty) == 0;
}

// ---- Token constructors -------------------------------------------------------------------------------

HTMLNode_Info* CreateTextNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLText); }
HTMLNode_Info* CreateCommentNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLComment); }
HTMLNode_Info* CreateDoctypeNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLDoctype); }
HTMLNode_Info* CreateProcInstrNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLProcInstr); }
HTMLNode_Info* CreateSectionNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLSection); }
HTMLNode_Info* CreateCDataNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLCData); }
HTMLNode_Info* CreateAspNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLAsp); }
HTMLNode_Info* CreateJsteNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLJste); }
HTMLNode_Info* CreatePhpNode(HTMLLexer_Info* lexer) { return SpanNode(lexer, kHTMLPhp); }

HTMLNode_Info* CreateTagNode(HTMLLexer_Info* lexer, int32_t type) {
  HTMLNode_Info* node = CreateParseNode(lexer);
  if (node == nullptr) return nullptr;
  node->nodeType = type;
  const std::string_view name = lexer->textBuffer != nullptr
                                    ? std::string_view(lexer->textBuffer + lexer->textStart, lexer->textEnd - lexer->textStart)
                                    : std::string_view();
  if (!NameParseNode(lexer, node, name)) {
    FreeNodeChain(node);
    return nullptr;
  }
  node->textStart = node->textEnd = lexer->textStart;
  return node;
}

HTMLNode_Info* CreateImpliedElement(HTMLLexer_Info* lexer, const char* name) {
  if (name == nullptr) return nullptr;
  HTMLNode_Info* node = CreateParseNode(lexer);
  if (node == nullptr) return nullptr;
  node->nodeType = kHTMLStartTag;
  node->implied = 1;
  if (!NameParseNode(lexer, node, name)) {
    FreeNodeChain(node);
    return nullptr;
  }
  node->textStart = lexer->textStart;
  node->textEnd = lexer->textEnd;
  return node;
}

HTMLNode_Info* CreateNewlineTextNode(HTMLLexer_Info* lexer) {
  lexer->textStart = lexer->textLength;
  AppendByteToBuffer(lexer, '\n');
  lexer->textEnd = lexer->textLength;
  return CreateTextNode(lexer);
}

// ---- Names and references ------------------------------------------------------------------------------

int32_t ReadTagName(HTMLLexer_Info* lexer) {
  // The first letter is already in the buffer, as read.
  if (lexer->textLength > lexer->textStart) {
    char& first = lexer->textBuffer[lexer->textStart];
    first = static_cast<char>(FoldCaseChar(static_cast<unsigned char>(first)));
  }
  for (;;) {
    const int32_t c = ReadInputChar(lexer->input);
    if (!IsNameChar(c)) return c;
    AppendCharToBuffer(lexer, FoldCaseChar(c));
  }
}

namespace {

// What a reference holds so far: the characters it may take next.
enum class ReferenceForm { Start, Name, NumberStart, Decimal, Hex };

bool IsHexDigitChar(int32_t c) { return IsDigitChar(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True when c belongs to the reference, whose form it moves on. A name takes name characters; after
// "&#" a number takes decimal digits, after "&#x" hexadecimal ones, and the first character that is no
// digit stays text, as a browser keeps it: "caf&#233t" is "cafét", and "&#106avascript:" keeps the
// letters after its "j".
bool TakeReferenceChar(ReferenceForm* form, int32_t c) {
  switch (*form) {
    case ReferenceForm::Start:
      *form = c == '#' ? ReferenceForm::NumberStart : ReferenceForm::Name;
      return c == '#' || IsNameChar(c);
    case ReferenceForm::Name:
      return IsNameChar(c);
    case ReferenceForm::NumberStart:
      *form = c == 'x' ? ReferenceForm::Hex : ReferenceForm::Decimal;
      return c == 'x' || IsDigitChar(c);
    case ReferenceForm::Decimal:
      return IsDigitChar(c);
    case ReferenceForm::Hex:
      return IsHexDigitChar(c);
  }
  return false;
}

}  // namespace

void ParseEntityReference(HTMLLexer_Info* lexer, int32_t mode) {
  const uint32_t start = lexer->textLength - 1;  // the "&"
  bool semicolon = false;
  ReferenceForm form = ReferenceForm::Start;
  for (;;) {
    const int32_t c = ReadInputChar(lexer->input);
    if (c == kEndOfInput) break;
    if (c == ';') {
      semicolon = true;
      break;
    }
    if (TakeReferenceChar(&form, c)) {
      AppendCharToBuffer(lexer, c);
      continue;
    }
    UngetInputChar(c, lexer->input);
    break;
  }
  const std::string_view reference(lexer->textBuffer + start, lexer->textLength - start);
  const uint32_t code = DecodeEntityReference(reference);
  if (code == 0) {
    if (reference.size() > 1) {
      const std::string text(reference);
      ReportEntityError(lexer, kEntityUnknown, text.c_str(), 0);
      if (semicolon) AppendByteToBuffer(lexer, ';');
    } else {
      ReportEntityError(lexer, kEntityUnescapedAmpersand, "&", 0);
    }
    return;
  }
  if (!semicolon) {
    const std::string text(reference);
    ReportEntityError(lexer, kEntityMissingSemicolon, text.c_str(), static_cast<int32_t>(code));
  }
  // The table gives "nbsp" a blank's code; kept, it is the character it names (the text is cut next).
  const bool nbsp = code == 160 || (code == 32 && reference == "&nbsp");
  CutBuffer(lexer, start);
  const int32_t encoding = lexer->input->encoding;
  if (lexer->keepNbsp && encoding != kEncodingRaw && nbsp) {
    AppendCharToBuffer(lexer, 160);
  } else if (code == 32) {
    AppendByteToBuffer(lexer, ' ');
  } else if (code == 160 && (mode == kReadPreformatted || mode == kReadIgnoreMarkup || encoding == kEncodingRaw ||
                             encoding == kEncodingAscii || encoding == kEncodingLatin1)) {
    if (!lexer->lastWasWhite || mode == kReadPreformatted || mode == kReadIgnoreMarkup) AppendByteToBuffer(lexer, ' ');
  } else {
    AppendCharToBuffer(lexer, static_cast<int32_t>(code));
    if (code == '&' && !ParserOptions.quoteAmpersand) AppendTextToBuffer(lexer, "amp;");
  }
}

// ---- Tokens ------------------------------------------------------------------------------------------

namespace {

// The text collected since the last token as a text node, or none when there is none.
HTMLNode_Info* PrecedingText(HTMLLexer_Info* lexer) {
  return lexer->textEnd > lexer->textStart ? CreateTextNode(lexer) : nullptr;
}

// End of the input in the middle of a token: the collected text is returned as a node of its kind.
HTMLNode_Info* TokenAtEnd(HTMLLexer_Info* lexer) {
  const int32_t state = lexer->lexState;
  lexer->lexState = kStateContent;
  if (state == kStateContent) {
    lexer->textEnd = lexer->textLength;
    if (lexer->textEnd > lexer->textStart && LastByte(lexer) == ' ') {
      CutBuffer(lexer, lexer->textLength - 1);
      lexer->textEnd = lexer->textLength;
    }
    return PrecedingText(lexer);
  }
  if (state == kStateEndTag || state == kStateStartTag) return nullptr;  // a cut tag is lost
  if (state == kStateComment) {
    ReportWarning(lexer, nullptr, nullptr, kWarnMalformedComment);
  } else {
    ReportWarning(lexer, nullptr, nullptr, kWarnUnexpectedEndOfFile);
  }
  lexer->textEnd = lexer->textLength;
  if (state == kStateAfterLt) return PrecedingText(lexer);
  return NodeForState(lexer, state);
}

// After "<!" that is no comment, declaration or section: drops through the next ">".
void SkipDeclaration(HTMLLexer_Info* lexer, int32_t c) {
  while (c != '>' && c != kEndOfInput) c = ReadInputChar(lexer->input);
}

// Reads a start tag whose first letter is in the buffer: name, attributes, checks.
HTMLNode_Info* ReadStartTag(HTMLLexer_Info* lexer) {
  lexer->textStart = lexer->textLength - 1;
  const int32_t ended = ReadTagName(lexer);
  lexer->textEnd = lexer->textLength;
  HTMLNode_Info* node = CreateTagNode(lexer, kHTMLStartTag);
  CutBuffer(lexer, lexer->textStart);
  lexer->textEnd = lexer->textStart;
  if (ended != '>') {
    if (!IsWhiteChar(ended)) UngetInputChar(ended, lexer->input);
    int32_t empty = 0;
    HTMLAttr_Info* attributes = ReadTagAttributes(lexer, &empty);
    if (node == nullptr) {
      HTMLNode_Info holder{};
      holder.attributes = attributes;
      FreeNodeAttributes(&holder);
    } else {
      node->attributes = attributes;
      if (empty) node->nodeType = kHTMLEmptyTag;
    }
  }
  lexer->lexState = kStateContent;
  if (node == nullptr) return nullptr;

  // The line end that opens an element's content is no text of it, but one after an inline start
  // tag separates words as any other line end ("z<i>" LF "w</i>" reads "z w").
  // A br ends its line itself: the line end after it is no blank at the next line's start.
  const bool inlineStart = node->nodeType == kHTMLStartTag && node->tagDef != nullptr && node->tagDef != TagBr &&
                           (node->tagDef->model & (ModelInline | ModelBlock | ModelField | ModelObject)) == ModelInline;
  // The line end dropped is marked on the tag, for a reader that keeps preformatted text as written.
  if ((ExpectsContent(node) || node->tagDef == TagBr) && !inlineStart) {
    int32_t c = ReadInputChar(lexer->input);
    if (c == '\r') {
      const int32_t next = ReadInputChar(lexer->input);
      if (next != '\n') UngetInputChar(next, lexer->input);
      node->lineBreakAfter = 1;
    } else if (c == '\n') {
      node->lineBreakAfter = 1;
    } else if (c != '\f') {
      UngetInputChar(c, lexer->input);
    }
    lexer->lastWasWhite = 1;
  } else {
    lexer->lastWasWhite = 0;
  }

  if (node->tagDef == nullptr) {
    ReportWarning(lexer, nullptr, node, kWarnUnknownElement);
  } else if (!ParserOptions.inputXml) {
    lexer->versions &= node->tagDef->versions;
    if ((node->tagDef->versions & kVersionsProprietary) != 0 && (node->tagDef == TagNobr || node->tagDef == TagWbr) &&
        !ParserOptions.clean) {
      ReportWarning(lexer, nullptr, node, kWarnProprietaryElement);
    }
    if (node->tagDef->checkAttributes != nullptr) {
      ReportRepeatedAttributes(lexer, node);
      node->tagDef->checkAttributes(lexer, node);
    } else {
      CheckAllAttributes(lexer, node);
    }
  }
  return node;
}

// Reads an end tag whose first letter is in the buffer; none when the input ends inside it.
HTMLNode_Info* ReadEndTag(HTMLLexer_Info* lexer) {
  lexer->textStart = lexer->textLength - 1;
  int32_t c = ReadTagName(lexer);
  lexer->textEnd = lexer->textLength;
  HTMLNode_Info* node = CreateTagNode(lexer, kHTMLEndTag);
  CutBuffer(lexer, lexer->textStart);
  lexer->textEnd = lexer->textStart;
  while (c != '>' && c != kEndOfInput) c = ReadInputChar(lexer->input);
  if (c == kEndOfInput) {
    UngetInputChar(c, lexer->input);
    FreeNodeChain(node);
    return nullptr;
  }
  lexer->lexState = kStateContent;
  lexer->lastWasWhite = 0;
  return node;
}

// A markup opener ("<!--", "<?", ...) was removed from the buffer: returns the text before it, if
// any; otherwise the markup's text starts here.
HTMLNode_Info* EnterMarkup(HTMLLexer_Info* lexer, int32_t state, uint32_t openerLength) {
  CutBuffer(lexer, lexer->textLength - openerLength);
  lexer->lexState = state;
  lexer->textEnd = lexer->textLength;
  if (state == kStateComment) lexer->commentHadDashes = 0;
  if (lexer->textEnd > lexer->textStart) return CreateTextNode(lexer);
  lexer->textStart = lexer->textLength;
  return nullptr;
}

// Ends a markup token whose closing characters were removed from the buffer.
HTMLNode_Info* FinishMarkup(HTMLLexer_Info* lexer, int32_t state) {
  lexer->textEnd = lexer->textLength;
  lexer->lexState = kStateContent;
  lexer->lastWasWhite = 0;
  return NodeForState(lexer, state);
}

}  // namespace

RawTextKind BrowserRawTextOf(std::string_view name) {
  const auto is = [name](std::string_view wanted) {
    return name.size() == wanted.size() && CompareTextNoCaseN(name.data(), wanted.data(), wanted.size()) == 0;
  };
  if (is("title") || is("textarea")) return RawTextKind::kReferences;
  if (is("style") || is("script") || is("xmp") || is("iframe") || is("noembed") || is("noframes"))
    return RawTextKind::kPlain;
  if (is("plaintext")) return RawTextKind::kToEnd;
  return RawTextKind::kNone;
}

HTMLNode_Info* ReadRawTextContent(HTMLLexer_Info* lexer, std::string_view name, RawTextKind kind, bool decode,
                                  bool* ended) {
  *ended = false;
  HTMLInput_Info* in = lexer->input;
  lexer->line = in->line;
  lexer->column = in->column;
  lexer->lastWasWhite = 0;
  lexer->textStart = lexer->textEnd = lexer->textLength;
  const bool toEnd = kind == RawTextKind::kToEnd;
  const auto isAsciiLetter = [](int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (int32_t c = ReadInputChar(in); c != kEndOfInput && !ParserHasFailed(); c = ReadInputChar(in)) {
    if (c == 0) continue;
    if (c == '\r') {
      const int32_t next = ReadInputChar(in);
      if (next != '\n') UngetInputChar(next, in);
      c = '\n';
    }
    if (c != '<' || toEnd) {
      AppendCharToBuffer(lexer, c);
      if (c == '&' && decode && kind == RawTextKind::kReferences) ParseEntityReference(lexer, kReadPreformatted);
      continue;
    }
    const uint32_t tagStart = lexer->textLength;
    AppendByteToBuffer(lexer, '<');
    int32_t next = ReadInputChar(in);
    if (next != '/') {
      if (next == kEndOfInput) break;
      UngetInputChar(next, in);
      continue;
    }
    AppendByteToBuffer(lexer, '/');
    const uint32_t nameStart = lexer->textLength;
    for (next = ReadInputChar(in); isAsciiLetter(next); next = ReadInputChar(in)) AppendByteToBuffer(lexer, static_cast<uint8_t>(next));
    const uint32_t nameLength = lexer->textLength - nameStart;
    if (nameLength == name.size() && CompareTextNoCaseN(lexer->textBuffer + nameStart, name.data(), name.size()) == 0 &&
        (IsWhiteChar(next) || next == '/' || next == '>')) {
      // The rest of the end tag, as a browser reads it: quoted values whole, up to its ">".
      bool afterEquals = false;
      for (int32_t d = next; d != kEndOfInput && d != '>'; d = ReadInputChar(in)) {
        if (d == '=') {
          afterEquals = true;
        } else if (afterEquals && (d == '"' || d == '\'')) {
          const int32_t quote = d;
          do d = ReadInputChar(in);
          while (d != kEndOfInput && d != quote);
          if (d == kEndOfInput) break;
          afterEquals = false;
        } else if (!IsWhiteChar(d)) {
          afterEquals = false;
        }
      }
      CutBuffer(lexer, tagStart);
      *ended = true;
      break;
    }
    if (next == kEndOfInput) break;
    UngetInputChar(next, in);
  }
  lexer->textEnd = lexer->textLength;
  lexer->lexState = kStateContent;
  return lexer->textEnd > lexer->textStart ? CreateTextNode(lexer) : nullptr;
}

namespace {

// Tells the reader of tags of one read, and makes the text of an element a browser reads as text the
// next tokens, when the lexer reads mail.
void NoteStartTag(HTMLLexer_Info* lexer, HTMLNode_Info* tag) {
  if (lexer->tagRead != nullptr && lexer->templateDepth == 0) lexer->tagRead(lexer->tagReadContext, tag);
  if (!lexer->browserRawText || tag->elementName == nullptr) return;
  const std::string_view name = tag->elementName;
  const RawTextKind kind = BrowserRawTextOf(name);
  if (kind == RawTextKind::kNone || name.size() >= sizeof lexer->rawTextElement ||
      (tag->tagDef != nullptr && tag->tagDef->parseContent == ParseScriptContent))
    return;
  tag->nodeType = kHTMLStartTag;
  std::memcpy(lexer->rawTextElement, name.data(), name.size());
  lexer->rawTextElement[name.size()] = '\0';
  lexer->rawTextKind = static_cast<uint8_t>(kind);
  lexer->rawTextEndDue = 0;
}

// The text of the element just read, then its end tag; none when neither is due (or the text was
// empty and no end tag came: the input has ended).
HTMLNode_Info* NextRawTextToken(HTMLLexer_Info* lexer) {
  if (lexer->rawTextKind != 0) {
    const auto kind = static_cast<RawTextKind>(lexer->rawTextKind);
    lexer->rawTextKind = 0;
    bool ended = false;
    HTMLNode_Info* text = ReadRawTextContent(lexer, lexer->rawTextElement, kind, true, &ended);
    lexer->rawTextEndDue = ended ? 1 : 0;
    if (text != nullptr || ParserHasFailed()) return text;
  }
  if (lexer->rawTextEndDue == 0) return nullptr;
  lexer->rawTextEndDue = 0;
  lexer->textStart = lexer->textLength;
  AppendTextToBuffer(lexer, lexer->rawTextElement);
  lexer->textEnd = lexer->textLength;
  HTMLNode_Info* end = CreateTagNode(lexer, kHTMLEndTag);
  CutBuffer(lexer, lexer->textStart);
  lexer->textEnd = lexer->textStart;
  lexer->lastWasWhite = 0;
  return end;
}

bool IsTemplateTag(const HTMLNode_Info* tag) {
  return tag != nullptr && tag->elementName != nullptr && plat::EqualNoCase(tag->elementName, "template");
}

// After the start tag of a template, read by a reader of mail: its content is read as a browser
// reads it (tags, comments, text that a browser reads as text, a script's or style's content) and
// dropped, up to and with the template's own end tag, or to the end of the input.
void PassOverTemplateContent(HTMLLexer_Info* lexer, int32_t mode) {
  lexer->templateDepth = 1;
  while (lexer->templateDepth > 0) {
    HTMLNode_Info* token = ReadNextToken(lexer, mode);
    if (token == nullptr) break;
    lexer->token = nullptr;
    if (IsTemplateTag(token) && token->nodeType == kHTMLStartTag) ++lexer->templateDepth;
    if (IsTemplateTag(token) && token->nodeType == kHTMLEndTag) --lexer->templateDepth;
    if (token->nodeType == kHTMLStartTag && token->tagDef != nullptr &&
        token->tagDef->parseContent == ParseScriptContent) {
      if (HTMLNode_Info* content = ReadScriptContent(lexer, token)) FreeNodeChain(content);
    }
    FreeNodeChain(token);
    if (ParserHasFailed()) break;
  }
  lexer->templateDepth = 0;
}

// The next token; *passed set (and none returned) when what was read was a template a reader of
// mail passes over, after which the caller reads on.
HTMLNode_Info* NextToken(HTMLLexer_Info* lexer, int32_t mode, bool* passed);

}  // namespace

HTMLNode_Info* ReadNextToken(HTMLLexer_Info* lexer, int32_t mode) {
  // Styled white space is read as a pre's is, its tabs as tabs.
  uint8_t kept = 0;
  if (lexer->keepStyledWhiteSpace != 0) {
    if (lexer->styledWhiteSpace != 0 && (mode == kReadMixedContent || mode == kReadIgnoreWhitespace))
      mode = kReadPreformatted;
    if (mode == kReadPreformatted) kept = lexer->styledWhiteSpace != 0 ? lexer->styledWhiteSpace : 1;
    if (lexer->input != nullptr) lexer->input->keepTabs = mode == kReadPreformatted ? 1 : 0;
  }
  // One template after another is passed over in this loop, never by a call deeper per template.
  for (;;) {
    bool passed = false;
    HTMLNode_Info* token = NextToken(lexer, mode, &passed);
    if (passed) continue;
    if (token != nullptr && token->nodeType == kHTMLText && token->whiteSpace == 0) token->whiteSpace = kept;
    return token;
  }
}

namespace {

HTMLNode_Info* NextToken(HTMLLexer_Info* lexer, int32_t mode, bool* passed) {
  // Text handed back while re-opened elements are due comes after them: it waits as the held-back
  // token, so that the current token can change without the text being lost or a copy read twice.
  if (lexer->tokenPushed && lexer->token != nullptr && lexer->token->nodeType == kHTMLText &&
      lexer->insertPoint != nullptr && lexer->deferredNode == nullptr) {
    lexer->deferredNode = lexer->token;
    lexer->tokenPushed = 0;
  }
  if (lexer->tokenPushed &&
      ((lexer->token != nullptr && lexer->token->nodeType != kHTMLText) ||
       (lexer->insertPoint == nullptr && lexer->deferredNode == nullptr))) {
    lexer->tokenPushed = 0;
    HTMLNode_Info* again = lexer->token;
    if (again != lexer->repeatedToken) {
      lexer->repeatedToken = again;
      lexer->repeatCount = 1;
      return again;
    }
    if (++lexer->repeatCount <= kMaxTokenRepeats) return again;
    ReportWarning(lexer, nullptr, again, kWarnDiscardingUnexpected);
    if (again != nullptr && again->parent == nullptr) FreeNodeChain(again);
    lexer->token = nullptr;
    lexer->repeatedToken = nullptr;
    lexer->repeatCount = 0;
  }
  lexer->repeatedToken = nullptr;
  if (lexer->tokenPushed) {
    // Text handed back while another token is already held back: it is read now, never dropped.
    lexer->tokenPushed = 0;
    return lexer->token;
  }
  if (lexer->insertPoint != nullptr || lexer->deferredNode != nullptr) {
    lexer->token = NextReopenedToken(lexer);
    return lexer->token;
  }
  if (lexer->rawTextKind != 0 || lexer->rawTextEndDue != 0) {
    if (HTMLNode_Info* raw = NextRawTextToken(lexer)) return lexer->token = raw;
    if (ParserHasFailed()) return lexer->token = nullptr;
  }
  lexer->token = nullptr;
  HTMLInput_Info* in = lexer->input;
  lexer->line = in->line;
  lexer->column = in->column;
  lexer->lastWasWhite = 0;
  lexer->textStart = lexer->textEnd = lexer->textLength;

  for (;;) {
    if (lexer->lexState == kStateContent && !lexer->insertSpace && CanReadBytesDirectly(in) &&
        !ReadPlainRun(lexer, &mode)) {
      lexer->token = nullptr;
      return nullptr;
    }
    int32_t c = ReadInputChar(in);
    if (c == kEndOfInput) {
      lexer->token = TokenAtEnd(lexer);
      return lexer->token;
    }
    if ((lexer->insertSpace || (IsWhiteChar(c) && in->keptBlank)) && mode != kReadIgnoreWhitespace) {
      AppendByteToBuffer(lexer, ' ');
      lexer->lastWasWhite = 1;
      lexer->insertSpace = 0;
      in->keptBlank = 0;
    }
    if (c == '\r') {
      const int32_t next = ReadInputChar(in);
      if (next != '\n') UngetInputChar(next, in);
      c = '\n';
    }
    if (c == '\n') {
      // A line end in text separates words as a blank does (pages wrap their lines anywhere), and
      // preformatted text keeps it; inside markup it never reaches the token's text.
      if (lexer->lexState != kStateContent || mode == kReadIgnoreMarkup) continue;
      if (mode != kReadPreformatted) c = ' ';
    }
    AppendCharToBuffer(lexer, c);
    if (ParserHasFailed()) {
      lexer->token = nullptr;
      return nullptr;
    }

    switch (lexer->lexState) {
      case kStateContent:
        if (IsWhiteChar(c) && mode == kReadIgnoreWhitespace && lexer->textLength == lexer->textStart + 1) {
          CutBuffer(lexer, lexer->textStart);
          lexer->lastWasWhite = 0;
        } else if (c == '<') {
          lexer->lexState = kStateAfterLt;
        } else if (IsWhiteChar(c)) {
          if (lexer->lastWasWhite) {
            if (mode == kReadIgnoreWhitespace || mode == kReadMixedContent) CutBuffer(lexer, lexer->textLength - 1);
          } else {
            lexer->lastWasWhite = 1;
            if ((mode == kReadIgnoreWhitespace || mode == kReadMixedContent) && c != ' ') ReplaceLastBufferChar(lexer, ' ');
          }
        } else {
          // A reference counts as a character that is no white space: a blank that follows it is
          // kept, though the reference itself may have added one.
          if (c == '&' && mode != kReadIgnoreMarkup) ParseEntityReference(lexer, mode);
          if (mode == kReadIgnoreWhitespace) {
            // Text that begins where blanks are dropped drops a blank still pending too; left
            // pending, it would land after this first character, inside the word.
            mode = kReadMixedContent;
            lexer->insertSpace = 0;
          }
          lexer->lastWasWhite = 0;
        }
        break;

      case kStateAfterLt:
        if (c == '/') {
          const int32_t c2 = ReadInputChar(in);
          if (c2 == kEndOfInput) {
            UngetInputChar(c2, in);
            break;
          }
          AppendCharToBuffer(lexer, c2);
          if (IsLetterChar(c2)) {
            CutBuffer(lexer, lexer->textLength - 3);
            UngetInputChar(c2, in);
            lexer->textEnd = lexer->textLength;
            lexer->lexState = kStateEndTag;
            if (lexer->textEnd > lexer->textStart) {
              if (mode == kReadIgnoreWhitespace && lexer->textBuffer[lexer->textEnd - 1] == ' ') --lexer->textEnd;
              if (lexer->textEnd > lexer->textStart) {
                lexer->token = CreateTextNode(lexer);
                return lexer->token;
              }
            }
            break;
          }
          lexer->lastWasWhite = 0;
          lexer->lexState = kStateContent;
          break;
        }
        if (mode == kReadIgnoreMarkup) {
          lexer->lastWasWhite = 0;
          lexer->lexState = kStateContent;
          break;
        }
        if (c == '!') {
          const int32_t c2 = ReadInputChar(in);
          if (c2 == '-') {
            const int32_t c3 = ReadInputChar(in);
            if (c3 == '-') {
              if (HTMLNode_Info* text = EnterMarkup(lexer, kStateComment, 2)) return lexer->token = text;
              break;
            }
            ReportWarning(lexer, nullptr, nullptr, kWarnMalformedComment);
            SkipDeclaration(lexer, c3);
          } else if (c2 == 'd' || c2 == 'D') {
            HTMLNode_Info* text = EnterMarkup(lexer, kStateDoctype, 2);
            mode = kReadIgnoreWhitespace;
            int32_t d = ReadInputChar(in);
            while (d != kEndOfInput && d != '>' && !IsWhiteChar(d)) d = ReadInputChar(in);
            while (d != kEndOfInput && IsWhiteChar(d)) d = ReadInputChar(in);
            if (d != kEndOfInput) UngetInputChar(d, in);
            if (text != nullptr) return lexer->token = text;
            break;
          } else if (c2 == '[') {
            if (HTMLNode_Info* text = EnterMarkup(lexer, kStateSection, 2)) return lexer->token = text;
            break;
          } else {
            SkipDeclaration(lexer, c2);
          }
          CutBuffer(lexer, lexer->textLength - 2);
          lexer->lexState = kStateContent;
          break;
        }
        if (c == '?' || c == '%' || c == '#') {
          const int32_t state = c == '?' ? kStateProcInstr : (c == '%' ? kStateAsp : kStateJste);
          if (HTMLNode_Info* text = EnterMarkup(lexer, state, 2)) return lexer->token = text;
          break;
        }
        if (IsLetterChar(c)) {
          UngetInputChar(c, in);
          CutBuffer(lexer, lexer->textLength - 2);
          lexer->textEnd = lexer->textLength;
          lexer->lexState = kStateStartTag;
          if (lexer->textEnd > lexer->textStart) return lexer->token = CreateTextNode(lexer);
          break;
        }
        lexer->lexState = kStateContent;
        lexer->lastWasWhite = 0;
        break;

      case kStateEndTag:
        if (HTMLNode_Info* node = ReadEndTag(lexer)) return lexer->token = node;
        break;

      case kStateStartTag:
        lexer->token = ReadStartTag(lexer);
        if (lexer->browserRawText && lexer->templateDepth == 0 && IsTemplateTag(lexer->token)) {
          // A template and what it holds are no part of the page a browser shows; the next token
          // is the one after them. A template written "<template/>" ends there.
          HTMLNode_Info* tag = lexer->token;
          lexer->token = nullptr;
          const bool opened = tag->nodeType == kHTMLStartTag;
          FreeNodeChain(tag);
          if (opened) PassOverTemplateContent(lexer, mode);
          *passed = !ParserHasFailed();
          return nullptr;
        }
        if (lexer->token != nullptr) NoteStartTag(lexer, lexer->token);
        if (lexer->token != nullptr || ParserHasFailed()) return lexer->token;
        break;

      case kStateComment: {
        if (c != '-') break;
        const int32_t c2 = ReadInputChar(in);
        if (c2 == kEndOfInput) {
          UngetInputChar(c2, in);
          break;
        }
        AppendCharToBuffer(lexer, c2);
        if (c2 != '-') break;
        for (;;) {
          // The buffer ends with two hyphens.
          const int32_t c3 = ReadInputChar(in);
          if (c3 == '>') {
            if (lexer->commentHadDashes) ReportWarning(lexer, nullptr, nullptr, kWarnMalformedComment);
            HTMLNode_Info* node = FinishMarkup(lexer, kStateComment);
            // A line end right behind the comment is marked on it and left to the text that follows,
            // where it separates the words around the comment as any line end does.
            const int32_t after = ReadInputChar(in);
            if (after == '\n') {
              if (node != nullptr) node->lineBreakAfter = 1;
              UngetInputChar(after, in);
            } else if (after == '\r') {
              const int32_t next = ReadInputChar(in);
              if (node != nullptr) node->lineBreakAfter = 1;
              UngetInputChar(next, in);
              // A lone carriage return cannot go back with the character after it: a blank stands in.
              if (next != '\n' && mode == kReadMixedContent) lexer->insertSpace = 1;
            } else {
              UngetInputChar(after, in);
            }
            return lexer->token = node;
          }
          if (c3 == kEndOfInput) {
            UngetInputChar(c3, in);
            break;
          }
          if (!lexer->commentHadDashes) {
            lexer->commentHadDashes = 1;
            lexer->line = in->line;
            lexer->column = in->column - 3;
          }
          const uint32_t second = lexer->textLength - 1;
          if (ParserOptions.fixBadComments) lexer->textBuffer[second - 1] = '=';
          AppendCharToBuffer(lexer, c3);
          if (c3 == '-') continue;
          lexer->textBuffer[second] = '=';
          break;
        }
        break;
      }

      case kStateDoctype:
        if (IsWhiteChar(c) && lexer->textLength >= lexer->textStart + 2 &&
            IsWhiteChar(static_cast<unsigned char>(lexer->textBuffer[lexer->textLength - 2]))) {
          CutBuffer(lexer, lexer->textLength - 1);
        } else if (c == '>') {
          CutBuffer(lexer, lexer->textLength - 1);
          HTMLNode_Info* node = FinishMarkup(lexer, kStateDoctype);
          if (node != nullptr) lexer->doctypeVersion = FindGivenDoctype(lexer, node);
          return lexer->token = node;
        }
        break;

      case kStateProcInstr:
        if (SpanEquals(lexer, lexer->textStart, "php")) {
          lexer->lexState = kStatePhp;
        } else if (c == '>' && (!ParserOptions.assumeXmlProcins ||
                                (lexer->textLength >= lexer->textStart + 2 && lexer->textBuffer[lexer->textLength - 2] == '?'))) {
          CutBuffer(lexer, lexer->textLength - 1);
          return lexer->token = FinishMarkup(lexer, kStateProcInstr);
        }
        break;

      case kStateAsp:
      case kStateJste:
      case kStatePhp: {
        const char closer = lexer->lexState == kStateAsp ? '%' : (lexer->lexState == kStateJste ? '#' : '?');
        if (c == '>' && lexer->textLength >= lexer->textStart + 2 && lexer->textBuffer[lexer->textLength - 2] == closer) {
          const int32_t state = lexer->lexState;
          CutBuffer(lexer, lexer->textLength - 2);
          return lexer->token = FinishMarkup(lexer, state);
        }
        break;
      }

      case kStateSection:
        if (c == '[' && SpanEquals(lexer, lexer->textStart, "CDATA[")) {
          CutBuffer(lexer, lexer->textStart);
          lexer->lexState = kStateCData;
        } else if (c == '>' && lexer->textLength >= lexer->textStart + 2 && lexer->textBuffer[lexer->textLength - 2] == ']') {
          CutBuffer(lexer, lexer->textLength - 2);
          return lexer->token = FinishMarkup(lexer, kStateSection);
        }
        break;

      case kStateCData:
        if (c == '>' && lexer->textLength >= lexer->textStart + 3 &&
            std::memcmp(lexer->textBuffer + lexer->textLength - 3, "]]>", 3) == 0) {
          CutBuffer(lexer, lexer->textLength - 3);
          return lexer->token = FinishMarkup(lexer, kStateCData);
        }
        break;

      default:
        lexer->lexState = kStateContent;
        break;
    }
  }
}

}  // namespace

HTMLNode_Info* ReadScriptContent(HTMLLexer_Info* lexer, HTMLNode_Info* element) {
  HTMLInput_Info* in = lexer->input;
  lexer->line = in->line;
  lexer->column = in->column;
  lexer->lastWasWhite = 0;
  lexer->textStart = lexer->textEnd = lexer->textLength;
  const char* name = element->elementName != nullptr ? element->elementName : "";
  const size_t nameLength = std::strlen(name);
  bool endTagSeen = false;
  bool complete = false;
  int64_t endTagStart = -1;  // offset just after the "/" of "</"
  int32_t last = kEndOfInput;

  while (!complete) {
    // Script text is mostly plain: runs without "<", "/" and ">" go to the buffer at once.
    if (CanReadBytesDirectly(in)) {
      const uint8_t* from = in->memText + in->memPosition;
      const uint32_t available = std::min(in->memLength - in->memPosition, kPlainRunChunk);
      uint32_t n = 0;
      while (n < available && from[n] >= ' ' && from[n] < 127 && from[n] != '<' && from[n] != '/' && from[n] != '>') ++n;
      if (n > 0) {
        if (!ReserveBuffer(lexer, n)) break;
        std::memcpy(lexer->textBuffer + lexer->textLength, from, n);
        lexer->textLength += n;
        lexer->textBuffer[lexer->textLength] = '\0';
        lexer->textEnd = lexer->textLength;
        last = from[n - 1];
        SkipDirectBytes(in, n);
        continue;
      }
    }
    int32_t c = ReadInputChar(in);
    if (c == kEndOfInput || ParserHasFailed()) break;
    if (c == '/' && last == '<') {
      if (endTagSeen) ReportWarning(lexer, element, nullptr, kWarnBadCdataContent);
      endTagSeen = true;
      AppendByteToBuffer(lexer, '/');
      endTagStart = lexer->textLength;
      lexer->textEnd = lexer->textLength;
      last = c;
      continue;
    }
    if (c == '>' && endTagStart >= 0) {
      // The end tag's name, with the white space a closing ">" may follow.
      uint32_t nameEnd = lexer->textLength;
      while (nameEnd > static_cast<uint32_t>(endTagStart) &&
             IsWhiteChar(static_cast<unsigned char>(lexer->textBuffer[nameEnd - 1]))) {
        --nameEnd;
      }
      const size_t length = nameEnd - static_cast<uint32_t>(endTagStart);
      if (length == nameLength && CompareTextNoCaseN(lexer->textBuffer + endTagStart, name, length) == 0) {
        lexer->textEnd = static_cast<uint32_t>(endTagStart) - 2;
        CutBuffer(lexer, lexer->textEnd);
        complete = true;
        break;
      }
      ReportWarning(lexer, element, nullptr, kWarnBadCdataContent);
      if (IsJavaScriptElement(element)) {
        // "<\/" keeps a script's string from ending the element in a browser.
        const uint32_t slash = static_cast<uint32_t>(endTagStart) - 1;
        AppendByteToBuffer(lexer, ' ');
        if (ParserHasFailed()) break;
        std::memmove(lexer->textBuffer + slash + 1, lexer->textBuffer + slash, lexer->textLength - 1 - slash);
        lexer->textBuffer[slash] = '\\';
      }
      endTagStart = -1;
      AppendByteToBuffer(lexer, '>');
      lexer->textEnd = lexer->textLength;
      last = c;
      continue;
    }
    if (c == '\r') {
      const int32_t next = ReadInputChar(in);
      if (next != '\n') UngetInputChar(next, in);
      c = '\n';
    }
    if (c == '<') {
      AppendByteToBuffer(lexer, '<');
      lexer->textEnd = lexer->textLength;
      last = c;
      int32_t c2 = ReadInputChar(in);
      if (c2 == kEndOfInput) break;
      if (c2 == '!') {
        c2 = ReadInputChar(in);
        if (c2 == kEndOfInput) break;
        if (c2 != '-') {
          AppendCharToBuffer(lexer, c2);
        } else {
          c2 = ReadInputChar(in);
          if (c2 == kEndOfInput) break;
          if (c2 != '-') {
            AppendCharToBuffer(lexer, c2);
          } else {
            // A comment around the content: kept, with "-->" reduced to ">".
            int32_t hyphens = 0;
            for (;;) {
              const int32_t d = ReadInputChar(in);
              if (d == kEndOfInput) break;
              if (d == '-') {
                ++hyphens;
                continue;
              }
              if (d == '>' && hyphens >= 2) {
                for (int32_t i = 2; i < hyphens; ++i) AppendByteToBuffer(lexer, '-');
                AppendByteToBuffer(lexer, '>');
                break;
              }
              for (int32_t i = 0; i < hyphens; ++i) AppendByteToBuffer(lexer, '-');
              hyphens = 0;
              AppendCharToBuffer(lexer, d);
            }
          }
        }
        last = c2;
      } else if (c2 == '/') {
        UngetInputChar(c2, in);
        continue;
      } else {
        AppendCharToBuffer(lexer, c2);
        last = c2;
      }
      lexer->textEnd = lexer->textLength;
      continue;
    }
    AppendCharToBuffer(lexer, c);
    lexer->textEnd = lexer->textLength;
    last = c;
  }
  if (!complete) {
    ReportWarning(lexer, element, nullptr, kWarnMissingEndTag);
    lexer->textEnd = lexer->textLength;
  }
  return lexer->textEnd > lexer->textStart ? CreateTextNode(lexer) : nullptr;
}
