#include "htmlgen/prologue.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "htmlgen/escape.h"
#include "htmlgen/tagstack.h"
#include "store/rtchunk.h"
#include "store/session.h"
#include "platform/timedate.h"
#include "store/propstr.h"

namespace {

constexpr char kEverything[] = "Everything";
constexpr char kHeadEnd[] = "</head>";
constexpr size_t kHeadEndLength = sizeof(kHeadEnd) - 1;
// A head given by "HeadTag=" loses its end tag only when the output is longer than this.
constexpr size_t kHeadTrimMinimum = 10;
constexpr char kDefaultLanguage[] = "en";

bool Has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

bool IsMarkupMode(const XMLGen_Info* ctx) {
  return ctx->GenerationMode == kGenerationHTML || ctx->GenerationMode == kGenerationXHTML;
}

// Closes an empty element as the generation mode wants it.
const char* EmptyElementEnd(const XMLGen_Info* ctx) { return ctx->GenerationMode == kGenerationXHTML ? " />" : ">"; }

// The value of an option copied into value (cap bytes); false when the key is absent.
bool ReadOption(const XMLGen_Info* ctx, const char* key, char* value, size_t cap) {
  return ctx->OptionText != nullptr && GetOptionValue(ctx->OptionText, key, value, cap) != 0;
}

RTStatus Append(XMLGen_Info* ctx, const char* text) { return AppendOutputText(ctx, text); }

// Text from the document or the options placed inside markup: escaped, on one line.
RTStatus AppendEscaped(XMLGen_Info* ctx, const char* text) {
  if (text == nullptr) return kRTOk;
  size_t length = std::strlen(text);
  if (length > UINT16_MAX) length = UINT16_MAX;
  return WriteEscapedText(ctx, text, static_cast<uint16_t>(length), 1, 0, 0);
}

// The generator text inside a comment: a comment may hold no "--" and may not end in "-".
void AppendCommentText(XMLGen_Info* ctx, const char* text) {
  char safe[kGeneratorTextMax + 1];
  size_t n = 0;
  for (const char* p = text; *p != '\0' && n < kGeneratorTextMax; ++p) {
    const bool secondDash = *p == '-' && n > 0 && safe[n - 1] == '-';
    safe[n] = secondDash ? ' ' : *p;
    ++n;
  }
  if (n > 0 && safe[n - 1] == '-') safe[n - 1] = ' ';
  safe[n] = '\0';
  Append(ctx, safe);
}

void WriteDateComment(XMLGen_Info* ctx) {
  plat::TimeFields fields{};
  if (plat::TimeDateToFields(ctx->GenerationTime, &fields) != plat::kOK) fields = plat::TimeFields{};
  Append(ctx, "<!-- ");
  AppendCommentText(ctx, GeneratorText);
  char date[32];
  std::snprintf(date, sizeof date, ", %.2d/%.2d/%.4d -->", static_cast<int>(fields.month),
                static_cast<int>(fields.day), static_cast<int>(fields.year));
  Append(ctx, date);
}

void WriteDoctype(XMLGen_Info* ctx, char* value, size_t cap) {
  if (ReadOption(ctx, "Doctype=", value, cap)) {
    Append(ctx, value);
    return;
  }
  if (Has(ctx->OutputFlags, OutputFlags::Fragment)) return;
  Append(ctx, ctx->GenerationMode == kGenerationXHTML ? kXHTMLDoctype : kHTMLDoctype);
}

void WriteOpeningTag(XMLGen_Info* ctx, char* value, size_t cap) {
  if (ReadOption(ctx, "OpeningTag=", value, cap)) {
    Append(ctx, value);
    return;
  }
  if (Has(ctx->OutputFlags, OutputFlags::Fragment)) return;
  if (ctx->GenerationMode == kGenerationXHTML) {
    Append(ctx, "<html xmlns=\"");
    Append(ctx, kXHTMLNamespace);
    Append(ctx, "\" lang=\"");
  } else {
    Append(ctx, "<html lang=\"");
  }
  AppendEscaped(ctx, ReadOption(ctx, "LanguageAbbrev=", value, cap) ? value : kDefaultLanguage);
  Append(ctx, "\">");
  WriteDateComment(ctx);
}

// The ABSTRACT meta element names what was rendered: the chunk's definition and the render's extra
// definition; an "Everything" chunk names only the extra one, and none without it.
void WriteAbstract(XMLGen_Info* ctx, const char* extraDefinition) {
  const char* definition = ctx->Chunk != nullptr ? ctx->Chunk->Definition : nullptr;
  const bool haveExtra = extraDefinition != nullptr && extraDefinition[0] != '\0';
  const bool everything = definition != nullptr && std::strcmp(definition, kEverything) == 0;
  if (everything && !haveExtra) return;
  Append(ctx, "<meta name=\"ABSTRACT\" content=\"");
  if (everything) {
    AppendEscaped(ctx, extraDefinition);
  } else {
    AppendEscaped(ctx, definition != nullptr ? definition : "");
    if (haveExtra) {
      Append(ctx, "; ");
      AppendEscaped(ctx, extraDefinition);
    }
  }
  Append(ctx, "\"");
  Append(ctx, EmptyElementEnd(ctx));
}

void WriteHead(XMLGen_Info* ctx, const char* extraDefinition, char* value, size_t cap) {
  if (ReadOption(ctx, "HeadTag=", value, cap)) {
    Append(ctx, value);
  } else if (!Has(ctx->OutputFlags, OutputFlags::Fragment)) {
    Append(ctx, "<head><title>");
    if (ReadOption(ctx, "Title=", value, cap) && value[0] != '\0') AppendEscaped(ctx, value);
    Append(ctx, "</title>");
    if (ReadOption(ctx, "BaseHREF=", value, cap) && value[0] != '\0') {
      Append(ctx, "<base href=\"");
      AppendEscaped(ctx, value);
      Append(ctx, "\"");
      Append(ctx, EmptyElementEnd(ctx));
    }
    if (!Has(ctx->OutputFlags, OutputFlags::StandardFontTags)) {
      Append(ctx, "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\"");
      Append(ctx, EmptyElementEnd(ctx));
    }
    WriteAbstract(ctx, extraDefinition);
  }
  // The style sheet writer ends the head: a head given whole by "HeadTag=" is opened up again.
  const size_t used = static_cast<size_t>(ctx->OutputCursor - ctx->OutputBuffer);
  if (used > kHeadTrimMinimum && used >= kHeadEndLength &&
      strncasecmp(ctx->OutputCursor - kHeadEndLength, kHeadEnd, kHeadEndLength) == 0) {
    ctx->OutputCursor -= kHeadEndLength;
    std::memset(ctx->OutputCursor, 0, kHeadEndLength);
  }
}

bool Usable(const XMLGen_Info* ctx) {
  return ctx != nullptr && ctx->Session != nullptr && ctx->OutputBuffer != nullptr && ctx->OutputCursor != nullptr &&
         ctx->OutputCursor >= ctx->OutputBuffer && ctx->OutputCursor < ctx->OutputBuffer + ctx->OutputSize;
}

RTStatus Outcome(const XMLGen_Info* ctx) { return ctx->OutputOverflow != 0 ? kRTNoMemory : kRTOk; }

}  // namespace

RTStatus WriteDocumentPrologue(XMLGen_Info* ctx, const char* extraDefinition) {
  if (!Usable(ctx)) return kRTBadArgument;
  // Option values are copied out of the session's option buffer, which escaping may not touch but
  // the next read overwrites.
  char value[kSessionTextSize];
  if (ReadOption(ctx, "Preface=", value, sizeof value)) Append(ctx, value);
  if (IsMarkupMode(ctx)) {
    WriteDoctype(ctx, value, sizeof value);
    WriteOpeningTag(ctx, value, sizeof value);
    WriteHead(ctx, extraDefinition, value, sizeof value);
  }
  return Outcome(ctx);
}

RTStatus WriteDocumentClosing(XMLGen_Info* ctx) {
  if (!Usable(ctx)) return kRTBadArgument;
  char value[kSessionTextSize];
  if (IsMarkupMode(ctx)) {
    const bool fragment = Has(ctx->OutputFlags, OutputFlags::Fragment);
    if (ReadOption(ctx, "ClosingBody=", value, sizeof value))
      Append(ctx, value);
    else if (!fragment)
      Append(ctx, "</body>");
    if (ReadOption(ctx, "ClosingTag=", value, sizeof value))
      Append(ctx, value);
    else if (!fragment)
      Append(ctx, "</html>");
  }
  if (ReadOption(ctx, "Postscript=", value, sizeof value)) Append(ctx, value);
  return Outcome(ctx);
}

uint32_t OutputTextLength(const XMLGen_Info* ctx) {
  if (ctx == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputSize == 0) return 0;
  uint32_t processed = ctx->ProcessedChars < ctx->OutputSize ? ctx->ProcessedChars : ctx->OutputSize;
  if (ctx->OutputCursor != nullptr && ctx->OutputCursor >= ctx->OutputBuffer &&
      ctx->OutputCursor < ctx->OutputBuffer + processed)
    processed = static_cast<uint32_t>(ctx->OutputCursor - ctx->OutputBuffer);
  return processed + static_cast<uint32_t>(strnlen(ctx->OutputBuffer + processed, ctx->OutputSize - processed));
}
