// Reading the attributes of a start tag: names and values up to ">" or "/>", references decoded,
// white space in values collapsed, ASP and PHP blocks taken in place of attributes, and the usual
// faults of hand-written markup reported. Tag text leaves nothing in the buffer: names and values
// are copied out and the buffer is cut back.
#include <algorithm>
#include <cstring>
#include <string>

#include "htmlparser/htmlparser.h"

namespace {

bool IsQuote(int32_t c) { return c == '"' || c == '\''; }

// The end of the input, counting a character pushed back as still to come.
bool NothingLeft(const HTMLInput_Info* in) {
  return in->charPushed ? in->pushedChar == kEndOfInput : IsInputAtEnd(in);
}

// The buffer from `start` on, cut back to `start`.
std::string_view CutBufferText(HTMLLexer_Info* lexer, uint32_t start) {
  if (lexer->textBuffer == nullptr) return {};
  const std::string_view text(lexer->textBuffer + start, lexer->textLength - start);
  lexer->textLength = start;
  return text;
}

// Copies the buffer from `start` on into the parse's arena and cuts the buffer back to `start`.
// A zero byte ends the text, as it ends any C string.
char* TakeBufferText(HTMLLexer_Info* lexer, uint32_t start) {
  std::string_view text = CutBufferText(lexer, start);
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  char* copy = CopyParseText(lexer, text);
  if (lexer->textBuffer != nullptr) lexer->textBuffer[start] = '\0';
  return copy;
}

// Adds every character up to and including closer and ">", then makes the text between a node.
HTMLNode_Info* ReadServerBlock(HTMLLexer_Info* lexer, char closer, HTMLNode_Info* (*make)(HTMLLexer_Info*)) {
  const uint32_t start = lexer->textLength;
  for (;;) {
    const int32_t c = ReadInputChar(lexer->input);
    if (c == kEndOfInput || ParserHasFailed()) break;
    AppendCharToBuffer(lexer, c);
    if (c == '>' && lexer->textLength >= start + 2 && lexer->textBuffer[lexer->textLength - 2] == closer) {
      lexer->textLength -= 2;
      lexer->textBuffer[lexer->textLength] = '\0';
      break;
    }
  }
  if (lexer->textLength == start) return nullptr;
  lexer->textStart = start;
  lexer->textEnd = lexer->textLength;
  return make(lexer);
}

// Reports a fault that counts an error, placing it at the byte given when it is the first.
void ReportErrorAt(HTMLLexer_Info* lexer, const char* name, int32_t code, uint64_t at) {
  const bool first = lexer->firstErrorReport == 0;
  if (code == kAttrUnexpectedGt)
    ReportAttributeError(lexer, lexer->token, name, code);
  else
    ReportError(lexer, nullptr, lexer->token, code);
  if (first && lexer->firstErrorReport != 0) lexer->firstErrorOffset = at;
}

// The byte of the character just read (one byte: the caller read an ASCII character).
uint64_t JustRead(const HTMLInput_Info* in) { return in->byteOffset > 0 ? in->byteOffset - 1 : 0; }

}  // namespace

bool IsValidAttributeName(const char* name) {
  if (name == nullptr || !IsLetterChar(static_cast<unsigned char>(name[0]))) return false;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (!IsNameChar(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

HTMLNode_Info* ReadAspInAttribute(HTMLLexer_Info* lexer) { return ReadServerBlock(lexer, '%', CreateAspNode); }
HTMLNode_Info* ReadPhpInAttribute(HTMLLexer_Info* lexer) { return ReadServerBlock(lexer, '?', CreatePhpNode); }

char* ReadAttributeName(HTMLLexer_Info* lexer, int32_t* empty, HTMLNode_Info** asp, HTMLNode_Info** php,
                        const AttrDef_Info** def) {
  HTMLInput_Info* in = lexer->input;
  *asp = nullptr;
  *php = nullptr;
  *def = nullptr;
  lexer->tagClosedBySlash = 0;
  int32_t c;
  for (;;) {
    c = ReadInputChar(in);
    if (IsWhiteChar(c)) continue;
    if (c == '/') {
      const int32_t next = ReadInputChar(in);
      if (next == '>') {
        *empty = 1;
        return nullptr;
      }
      UngetInputChar(next, in);
      break;  // the name starts with "/"
    }
    if (c == '>') return nullptr;
    if (c == '<') {
      const uint64_t at = JustRead(in);
      const int32_t next = ReadInputChar(in);
      if (next == '%') {
        *asp = ReadAspInAttribute(lexer);
      } else if (next == '?') {
        *php = ReadPhpInAttribute(lexer);
      } else {
        UngetInputChar(next, in);
        ReportErrorAt(lexer, nullptr, kAttrUnexpectedGt, at);
      }
      return nullptr;
    }
    if (IsQuote(c)) {
      ReportAttributeError(lexer, lexer->token, nullptr, kAttrUnexpectedQuote);
      continue;
    }
    if (c == kEndOfInput) {
      ReportAttributeError(lexer, lexer->token, nullptr, kAttrUnexpectedEndOfFile);
      UngetInputChar(c, in);
      return nullptr;
    }
    break;
  }
  const uint32_t start = lexer->textLength;
  for (;;) {
    AppendCharToBuffer(lexer, FoldCaseChar(c));
    c = ReadInputChar(in);
    if (IsWhiteChar(c)) break;
    if (c == '<' || c == '=' || c == '>' || c == kEndOfInput) {
      UngetInputChar(c, in);
      break;
    }
    if (c == '/') {
      // "<input disabled/>": the slash closes the tag, it is no part of the name.
      const int32_t next = ReadInputChar(in);
      if (next == '>') {
        lexer->tagClosedBySlash = 1;
        break;
      }
      UngetInputChar(next, in);
    }
    if (ParserHasFailed()) break;
  }
  // A name the table holds is the table's own; others are copied.
  if (lexer->textBuffer != nullptr) {
    const std::string_view name(lexer->textBuffer + start, lexer->textLength - start);
    *def = FindAttributeDef(name.substr(0, std::min(name.size(), name.find('\0'))));
  }
  if (*def != nullptr) {
    CutBufferText(lexer, start);
    lexer->textBuffer[start] = '\0';
    return (*def)->name;
  }
  return TakeBufferText(lexer, start);
}

int32_t ReadValueInAngles(HTMLLexer_Info* lexer) {
  HTMLInput_Info* in = lexer->input;
  int32_t quote = '"';
  int32_t c = ReadInputChar(in);
  if (c == kEndOfInput) return quote;
  AppendCharToBuffer(lexer, c);
  const bool server = c == '%' || c == '?' || c == '@';
  for (;;) {
    c = ReadInputChar(in);
    if (c == kEndOfInput || ParserHasFailed()) break;
    if (c == '>') {
      if (server) {
        AppendCharToBuffer(lexer, c);
      } else {
        UngetInputChar(c, in);
      }
      break;
    }
    if (!server && IsWhiteChar(c)) break;
    AppendCharToBuffer(lexer, c);
    if (IsQuote(c)) {
      if (c == '"') quote = '\'';
      for (;;) {
        const int32_t d = ReadInputChar(in);
        if (d == kEndOfInput) break;
        AppendCharToBuffer(lexer, d);
        if (d == c) break;
      }
    }
  }
  return quote;
}

char* ReadAttributeValue(HTMLLexer_Info* lexer, const char* name, int32_t foldCase, int32_t* empty, int32_t* quote) {
  HTMLInput_Info* in = lexer->input;
  *quote = '"';
  int32_t c = ReadInputChar(in);
  while (IsWhiteChar(c)) c = ReadInputChar(in);
  if (c != '=') {
    UngetInputChar(c, in);
    return nullptr;
  }
  c = ReadInputChar(in);
  while (IsWhiteChar(c)) c = ReadInputChar(in);

  const uint32_t start = lexer->textLength;
  if (c == '<') {
    AppendByteToBuffer(lexer, '<');
    *quote = ReadValueInAngles(lexer);
    return TakeBufferText(lexer, start);
  }
  int32_t delimiter = 0;
  uint64_t opened = 0;  // the byte of the opening quote
  if (IsQuote(c)) {
    delimiter = c;
    *quote = c;
    opened = JustRead(in);
  } else {
    UngetInputChar(c, in);
  }

  const bool url = IsURLAttribute(name);
  // CSS reads every blank of a style: one after an escape ends the escape, a second one parts two
  // values, so none is folded or left out.
  const bool style = name != nullptr && CompareTextNoCase(name, "style") == 0;
  uint32_t angles = 0;
  bool sawGt = false;
  bool closed = false;  // the quoted value met its own quote
  for (;;) {
    c = ReadInputChar(in);
    if (c == kEndOfInput || ParserHasFailed()) {
      ReportAttributeError(lexer, lexer->token, name, kAttrUnexpectedEndOfFile);
      UngetInputChar(kEndOfInput, in);
      break;
    }
    if (delimiter == 0) {
      if (c == '>') {
        UngetInputChar(c, in);
        break;
      }
      if (IsQuote(c)) {
        ReportAttributeError(lexer, lexer->token, name, kAttrUnexpectedQuote);
        break;
      }
      if (c == '<') ReportErrorAt(lexer, name, kAttrUnexpectedGt, JustRead(in));
      if (c == '/') {
        const int32_t next = ReadInputChar(in);
        UngetInputChar(next, in);
        if (next == '>' && !url) {
          *empty = 1;
          // The ">" was pushed back; the slash is consumed and ends the value.
          break;
        }
      }
    } else {
      if (c == delimiter) {
        closed = true;
        break;
      }
      if (c == '\r') {
        const int32_t next = ReadInputChar(in);
        if (next != '\n') UngetInputChar(next, in);
        c = '\n';
      }
      if (c == '\n' && !style) continue;
      if (c == '<' || c == '>') ++angles;
      if (c == '>') sawGt = true;
    }
    if (c == '&') {
      AppendByteToBuffer(lexer, '&');
      ParseEntityReference(lexer, kReadIgnoreWhitespace);
      continue;
    }
    if (c == '\\') {
      const int32_t next = ReadInputChar(in);
      if (next == '\n') {
        c = '\n';
      } else {
        UngetInputChar(next, in);
      }
    }
    if (IsWhiteChar(c)) {
      if (delimiter == 0) break;
      if (!ParserOptions.literalAttributes) {
        if (!style && lexer->textLength > start && lexer->textBuffer[lexer->textLength - 1] == ' ') continue;
        c = ' ';
      }
    }
    if (foldCase) c = ToLowerChar(c);
    AppendCharToBuffer(lexer, c);
  }

  // A value its own quote closed is one value, whatever it holds, as a browser reads it: alternate
  // text drawn with arrows, a tooltip or a data- attribute holding a snippet of markup. Only a value
  // that ran to the end of the input, many tags in it, most likely lacks its closing quote.
  if (delimiter != 0 && !closed && angles > 10 && sawGt && !ParserOptions.literalAttributes &&
      !IsScriptAttribute(name) &&
      !(url && std::strncmp(lexer->textBuffer != nullptr ? lexer->textBuffer + start : "", "javascript:", 11) == 0)) {
    ReportErrorAt(lexer, nullptr, kErrorMissingQuotemark, opened);
  }
  if (lexer->textLength == start && delimiter == 0) return nullptr;
  return TakeBufferText(lexer, start);
}

HTMLAttr_Info* ReadTagAttributes(HTMLLexer_Info* lexer, int32_t* empty) {
  HTMLAttr_Info* list = nullptr;
  *empty = 0;
  while (!NothingLeft(lexer->input) && !ParserHasFailed()) {
    HTMLNode_Info* asp = nullptr;
    HTMLNode_Info* php = nullptr;
    const AttrDef_Info* def = nullptr;
    char* name = ReadAttributeName(lexer, empty, &asp, &php, &def);
    if (name == nullptr) {
      if (asp == nullptr && php == nullptr) break;
      HTMLAttr_Info* value = CreateParseAttribute(lexer);
      if (value == nullptr) {
        FreeNodeChain(asp);
        FreeNodeChain(php);
        break;
      }
      value->aspNode = asp;
      value->phpNode = php;
      value->next = list;
      list = value;
      continue;
    }
    int32_t quote = '"';
    char* text = nullptr;
    const bool closed = lexer->tagClosedBySlash != 0;
    if (closed) {
      *empty = 1;
    } else {
      text = ReadAttributeValue(lexer, name, 0, empty, &quote);
    }
    // Both texts lie in the parse's arena: a value not made, or dropped, leaves them there.
    if (IsValidAttributeName(name)) {
      HTMLAttr_Info* value = CreateParseAttribute(lexer);
      if (value == nullptr) break;
      value->name = name;
      value->value = text;
      value->storage |= kStorageNameKept | kStorageValueKept;
      value->quoteChar = quote;
      value->attrDef = def;
      value->next = list;
      list = value;
    } else {
      ReportAttributeError(lexer, lexer->token, text != nullptr ? text : name, kAttrBadValue);
    }
    // A value ended by "/>" closes the tag: the ">" waits in the stream.
    if (closed) break;
    if (*empty) {
      (void)ReadInputChar(lexer->input);  // the ">" pushed back after "/"
      break;
    }
  }
  return list;
}
