// The parser's option variables, the option table with its value parsers and the option-file reader,
// the implications between options, and the counted reports. In this system the message stream is
// always none: reports only count, and the counts decide whether the HTML import converts a parse.
#include <cstdarg>
#include <cstring>
#include <string>

#include "htmlparser/htmlparser.h"
#include "htmlparser/nametable.h"

// Turns option text into values in ParserOptions, and the parser's complaints into counts and
// flags on the lexer. InitParserOptions fills a hash table from the option rows. ReadOptionText
// then points one shared reader at a text, and ParseOptionLines looks up each name and lets that
// entry's value parser consume the value and move on to the next option line.
// DeriveDependentOptions belongs after the last option text, since it settles values that follow
// from others. Option faults have no lexer to count on, so they go to ParserTotals and stderr.
// FreeParserOptions drops the table and the texts that ParserOptions owns.
HTMLParserOptions_Info ParserOptions;
ParserTotals_Info ParserTotals = {};

namespace {

// Longest texts the value parsers take; longer ones are value errors (names) or cut (texts).
constexpr size_t kMaxOptionName = 60;
// A name of exactly 254 bytes is still taken; ParseNameOption refuses 255 and keeps the old value.
constexpr size_t kMaxNameValue = 254;
constexpr size_t kMaxStringValue = 8190;
constexpr size_t kMaxTagName = 1022;

// Entries are chained through their own next member, and HashOptionName picks the bucket for both
// installing and looking up.
NameTable<OptionEntry_Info, &OptionEntry_Info::next, kOptionBucketCount, HashOptionName> gOptions;
// Becomes true only after all rows are in, so a failed installation is tried again on the next
// call.
bool gOptionsInstalled = false;

// The option reader: the text being read and its current character (-1 at the end).
struct OptionReader {
  // A view, not a copy: the text must outlive the read, which is why ReadOptionText resets the
  // reader when it is done.
  std::string_view text;
  size_t position = 0;
  int32_t current = kEndOfInput;
};
// The value parsers get no reader argument and all work on this one, so only one option text can
// be read at a time.
OptionReader gReader;

// Position is already one past the current character. At the end the position stays put, so
// further calls keep giving kEndOfInput.
int32_t AdvanceReader() {
  // The cast to unsigned char keeps a byte such as 0xFF at 255; as a signed value it would be -1
  // and look like the end of the text.
  gReader.current = gReader.position < gReader.text.size() ? static_cast<unsigned char>(gReader.text[gReader.position++])
                                                           : kEndOfInput;
  return gReader.current;
}

bool IsBlankOrTab(int32_t c) { return c == ' ' || c == '\t'; }

// Skips to the start of the next option line: past the line end, and past continuation lines (lines
// that begin with white space).
void SkipToNextOptionLine() {
  // Each round drops one physical line. The reader may stand anywhere in the line, its line end
  // included, but a caller already at the start of the next option line must not call this, or
  // that option is lost.
  for (;;) {
    while (gReader.current != kEndOfInput && gReader.current != '\n') AdvanceReader();
    if (gReader.current == kEndOfInput) return;
    AdvanceReader();
    // The reader now stands on the first character of a line. A blank or tab there marks a
    // continuation, which goes the way of the line before it.
    if (!IsBlankOrTab(gReader.current)) return;
  }
}

void SkipBlanks() {
  while (IsBlankOrTab(gReader.current)) AdvanceReader();
}

// A word up to white space or the line end.
std::string ReadWord() {
  SkipBlanks();
  std::string word;
  while (gReader.current != kEndOfInput && !IsWhiteChar(gReader.current)) {
    word.push_back(static_cast<char>(gReader.current));
    AdvanceReader();
  }
  return word;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Unequal lengths are ruled out first, so the loop can index both texts with the same position.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerChar(static_cast<unsigned char>(a[i])) != ToLowerChar(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The variable must hold null or text from the parser's allocator, because the old text is
// released here.
void ReplaceText(char** variable, const std::string& text) {
  char* copy = DuplicateParserText(text.data(), static_cast<int64_t>(text.size()));
  // The copy is made before the old text is freed, so running out of memory leaves the previous
  // value in place.
  if (copy == nullptr) return;
  FreeParserMemory(*variable);
  *variable = copy;
}

// The pointer's type is not checked. The option rows must pair integer parsers with int32_t fields
// and text parsers with char* fields, or a parser writes over the wrong kind of memory.
int32_t& IntVariable(void* variable) { return *static_cast<int32_t*>(variable); }

// The 54 rows; built at first use since they point at the option variables.
ParserOption_Info gOptionRows[kOptionRowCount];

void BuildOptionRows() {
  HTMLParserOptions_Info& o = ParserOptions;
  // Each row joins a name, the field it sets and the parser for its value. Two names may share a
  // field, as add-xml-pi and add-xml-decl do, and then the later line in the text wins. The tag
  // list rows have no field, since their parser declares tags instead; markup stores its opposite
  // in onlyErrors.
  const ParserOption_Info rows[kOptionRowCount] = {
      {"indent-spaces", &o.indentSpaces, ParseIntegerOption},
      {"wrap", &o.wrap, ParseIntegerOption},
      {"wrap-attributes", &o.wrapAttributes, ParseBooleanOption},
      {"wrap-script-literals", &o.wrapScriptLiterals, ParseBooleanOption},
      {"wrap-sections", &o.wrapSections, ParseBooleanOption},
      {"wrap-asp", &o.wrapAsp, ParseBooleanOption},
      {"wrap-jste", &o.wrapJste, ParseBooleanOption},
      {"wrap-php", &o.wrapPhp, ParseBooleanOption},
      {"literal-attributes", &o.literalAttributes, ParseBooleanOption},
      {"tab-size", &o.tabSize, ParseIntegerOption},
      {"markup", &o.onlyErrors, ParseInvertedBooleanOption},
      {"quiet", &o.quiet, ParseBooleanOption},
      {"cleaned-up-mark", &o.cleanedUpMark, ParseBooleanOption},
      {"indent", &o.indent, ParseIndentOption},
      {"indent-attributes", &o.indentAttributes, ParseBooleanOption},
      {"hide-endtags", &o.hideEndtags, ParseBooleanOption},
      {"input-xml", &o.inputXml, ParseBooleanOption},
      {"output-xml", &o.outputXml, ParseBooleanOption},
      {"output-xhtml", &o.outputXhtml, ParseBooleanOption},
      {"add-xml-pi", &o.addXmlDecl, ParseBooleanOption},
      {"add-xml-decl", &o.addXmlDecl, ParseBooleanOption},
      {"assume-xml-procins", &o.assumeXmlProcins, ParseBooleanOption},
      {"raw", &o.raw, ParseBooleanOption},
      {"uppercase-tags", &o.uppercaseTags, ParseBooleanOption},
      {"uppercase-attributes", &o.uppercaseAttributes, ParseBooleanOption},
      {"clean", &o.clean, ParseBooleanOption},
      {"logical-emphasis", &o.logicalEmphasis, ParseBooleanOption},
      {"word-2000", &o.word2000, ParseBooleanOption},
      {"drop-empty-paras", &o.dropEmptyParas, ParseBooleanOption},
      {"drop-font-tags", &o.dropFontTags, ParseBooleanOption},
      {"enclose-text", &o.encloseText, ParseBooleanOption},
      {"enclose-block-text", &o.encloseBlockText, ParseBooleanOption},
      {"alt-text", &o.altText, ParseStringOption},
      {"add-xml-space", &o.addXmlSpace, ParseBooleanOption},
      {"fix-bad-comments", &o.fixBadComments, ParseBooleanOption},
      {"split", &o.split, ParseBooleanOption},
      {"break-before-br", &o.breakBeforeBr, ParseBooleanOption},
      {"numeric-entities", &o.numericEntities, ParseBooleanOption},
      {"quote-marks", &o.quoteMarks, ParseBooleanOption},
      {"quote-nbsp", &o.quoteNbsp, ParseBooleanOption},
      {"quote-ampersand", &o.quoteAmpersand, ParseBooleanOption},
      {"write-back", &o.writeBack, ParseBooleanOption},
      {"keep-time", &o.keepTime, ParseBooleanOption},
      {"show-warnings", &o.showWarnings, ParseBooleanOption},
      {"error-file", &o.errorFile, ParseStringOption},
      {"slide-style", &o.slideStyle, ParseNameOption},
      {"new-inline-tags", nullptr, ParseTagListOption},
      {"new-blocklevel-tags", nullptr, ParseTagListOption},
      {"new-empty-tags", nullptr, ParseTagListOption},
      {"new-pre-tags", nullptr, ParseTagListOption},
      {"char-encoding", &o.charEncoding, ParseEncodingOption},
      {"doctype", &o.doctypeMode, ParseDoctypeOption},
      {"fix-backslash", &o.fixBackslash, ParseBooleanOption},
      {"gnu-emacs", &o.gnuEmacs, ParseBooleanOption},
  };
  for (size_t i = 0; i < kOptionRowCount; ++i) gOptionRows[i] = rows[i];
}

OptionEntry_Info* FindEntry(std::string_view name) { return gOptions.Find(name); }

// Expects a reader set to the start of a text. The loop relies on each value parser leaving the
// reader at the start of an option line or at the end; otherwise the rest of a value would be read
// as a name.
void ParseOptionLines() {
  // Loads the first character, since a fresh reader holds kEndOfInput and the loop would end
  // before it began.
  AdvanceReader();
  while (gReader.current != kEndOfInput) {
    // A line that begins with a slash is a comment. Skipping it also drops the indented lines
    // below it, as they count as its continuation.
    if (gReader.current == '/' || gReader.current == '\n' || IsBlankOrTab(gReader.current)) {
      SkipToNextOptionLine();
      continue;
    }
    std::string name;
    bool tooLong = false;
    while (gReader.current != kEndOfInput && gReader.current != ':' && gReader.current != '\n') {
      if (name.size() < kMaxOptionName) {
        name.push_back(static_cast<char>(gReader.current));
      } else {
        // The extra characters are read but not kept. The flag is needed because the 60 characters
        // that were kept could by chance match a real option.
        tooLong = true;
      }
      AdvanceReader();
    }
    const OptionEntry_Info* entry = tooLong ? nullptr : FindEntry(name);
    // An unknown name, or one whose line ends before a colon, has its whole line skipped together
    // with the continuation lines.
    if (entry != nullptr && gReader.current == ':') {
      AdvanceReader();
      // Passes the name held in the table rather than the text just read, so ParseTagListOption
      // can compare it exactly.
      entry->parser(entry->variable, entry->name);
    } else {
      SkipToNextOptionLine();
    }
  }
}

}  // namespace

const ParserOption_Info* ParserOptionRows() {
  // The array starts zeroed, so a null name in the first row means it has not been filled yet.
  if (gOptionRows[0].name == nullptr) BuildOptionRows();
  return gOptionRows;
}

// Letters are raised to upper case first, so names differing only in case fall into the same
// bucket. For "ab" the sum is 31 * 65 + 66 = 2081, then the remainder by the bucket count. Longer
// names wrap around in 32 bits, which is well defined for unsigned values.
uint32_t HashOptionName(std::string_view name) {
  uint32_t h = 0;
  for (char c : name) {
    // Going through signed char makes bytes above 127 count as negative on any platform, whatever
    // the signedness of plain char.
    h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ToUpperChar(static_cast<unsigned char>(c)))));
  }
  return h % kOptionBucketCount;
}

const OptionEntry_Info* FindParserOption(std::string_view name) { return FindEntry(name); }

RTStatus InstallParserOption(const char* name, void* variable, ParseOptionRoutine parser) {
  // A name that is already present gives back its entry, so installing it again redirects the
  // option to the new variable and parser.
  OptionEntry_Info* entry = gOptions.FindOrAdd(name);
  if (entry == nullptr) return kRTNoMemory;
  entry->variable = variable;
  entry->parser = parser;
  return kRTOk;
}

RTStatus InitParserOptions() {
  // The reader is reset even when the table is already installed, so a repeated call drops any
  // text still being read.
  gReader = OptionReader{};
  if (gOptionsInstalled) return kRTOk;
  const ParserOption_Info* rows = ParserOptionRows();
  for (size_t i = 0; i < kOptionRowCount; ++i) {
    if (InstallParserOption(rows[i].name, rows[i].variable, rows[i].parser) != kRTOk) {
      // Takes out the rows installed so far, so a failure leaves an empty table rather than half
      // of one.
      FreeParserOptions();
      return kRTNoMemory;
    }
  }
  gOptionsInstalled = true;
  return kRTOk;
}

// Releases the table and the four texts that ParserOptions owns; the numeric options keep their
// values. A later ReadOptionText installs the table again.
void FreeParserOptions() {
  gOptions.Clear();
  gOptionsInstalled = false;
  FreeParserMemory(ParserOptions.slideStyle);
  FreeParserMemory(ParserOptions.doctypeText);
  FreeParserMemory(ParserOptions.errorFile);
  FreeParserMemory(ParserOptions.altText);
  // Cleared so that a second call, or ReplaceText on a later read, does not free the same memory
  // twice.
  ParserOptions.slideStyle = ParserOptions.doctypeText = ParserOptions.errorFile = ParserOptions.altText = nullptr;
}

// ---- Value parsers ----------------------------------------------------------------------------------

void ParseIntegerOption(void* variable, const char* optionName) {
  SkipBlanks();
  int64_t value = 0;
  bool digits = false;
  while (IsDigitChar(gReader.current)) {
    // Growth stops once the value reaches the limit, which keeps the 64-bit sum from overflowing
    // however many digits follow. For 99999999999 the tenth digit gives 9999999999, the eleventh
    // is passed over, and the value is then cut to 2147483647.
    if (value < 0x7FFFFFFF) value = value * 10 + (gReader.current - '0');
    digits = true;
    AdvanceReader();
  }
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  IntVariable(variable) = static_cast<int32_t>(value);
  if (!digits) ReportBadOptionValue(optionName);
  SkipToNextOptionLine();
}

// Only the first character decides, so "yes", "Y" and "true" all give 1. An unknown or missing
// value stores 0 and is counted as an error.
void ParseBooleanOption(void* variable, const char* optionName) {
  SkipBlanks();
  const int32_t c = gReader.current;
  if (c == 't' || c == 'T' || c == 'y' || c == 'Y' || c == '1') {
    IntVariable(variable) = 1;
  } else if (c == 'f' || c == 'F' || c == 'n' || c == 'N' || c == '0') {
    IntVariable(variable) = 0;
  } else {
    IntVariable(variable) = 0;
    ReportBadOptionValue(optionName);
  }
  SkipToNextOptionLine();
}

// Stores the opposite of the answer: "markup: no" sets onlyErrors to 1. An unknown value is stored
// like a no and reported.
void ParseInvertedBooleanOption(void* variable, const char* optionName) {
  SkipBlanks();
  const int32_t c = gReader.current;
  if (c == 't' || c == 'T' || c == 'y' || c == 'Y') {
    IntVariable(variable) = 0;
  } else if (c == 'f' || c == 'F' || c == 'n' || c == 'N') {
    IntVariable(variable) = 1;
  } else {
    IntVariable(variable) = 1;
    ReportBadOptionValue(optionName);
  }
  SkipToNextOptionLine();
}

void ParseNameOption(void* variable, const char* optionName) {
  const std::string word = ReadWord();
  // A missing or overlong name is reported and leaves the earlier value untouched.
  if (word.empty() || word.size() > kMaxNameValue) {
    ReportBadOptionValue(optionName);
  } else {
    ReplaceText(static_cast<char**>(variable), word);
  }
  SkipToNextOptionLine();
}

// Takes text with or without quotes, over as many continuation lines as follow. "one", a line end
// and an indented "two" give "one two". A missing value stores empty text and is not reported.
void ParseStringOption(void* variable, const char* optionName) {
  (void)optionName;
  SkipBlanks();
  std::string text;
  int32_t delimiter = 0;
  if (gReader.current == '"' || gReader.current == '\'') {
    // Remembers which quote opened the value, so the other kind can appear inside it.
    delimiter = gReader.current;
    AdvanceReader();
  }
  for (;;) {
    int32_t c = gReader.current;
    if (c == kEndOfInput || (delimiter != 0 && c == delimiter)) break;
    // Checked for quoted text too, so a quote left open ends at the first line that is not
    // indented instead of swallowing the options after it.
    if (c == '\n') {
      AdvanceReader();
      if (!IsBlankOrTab(gReader.current)) {
        // The value ends with its line; the reader stands at the next option line.
        ReplaceText(static_cast<char**>(variable), text);
        return;
      }
      // The line end and the indentation of the continuation line make one blank.
      SkipBlanks();
      if (text.size() < kMaxStringValue) text.push_back(' ');
      continue;
    }
    // Without quotes, tabs and other white space become plain blanks; inside quotes they are kept
    // as they stand.
    if (delimiter == 0 && IsWhiteChar(c)) c = ' ';
    // Past the limit the characters are still read but dropped, so the reader reaches the true end
    // of the value.
    if (text.size() < kMaxStringValue) text.push_back(static_cast<char>(c));
    AdvanceReader();
  }
  ReplaceText(static_cast<char**>(variable), text);
  // Passes over the closing quote and whatever follows it on the line.
  SkipToNextOptionLine();
}

// Names are separated by blanks, tabs or commas and may run over continuation lines. Each is
// declared as soon as it is read, and the option's name decides which kind of tag it becomes.
void ParseTagListOption(void* variable, const char* optionName) {
  (void)variable;
  const std::string_view option(optionName);
  for (;;) {
    while (IsBlankOrTab(gReader.current) || gReader.current == ',') AdvanceReader();
    if (gReader.current == '\n') {
      AdvanceReader();
      if (IsBlankOrTab(gReader.current)) continue;  // the list goes on
      return;  // the reader stands at the next option line
    }
    if (gReader.current == kEndOfInput) break;
    std::string name;
    bool tooLong = false;
    while (gReader.current != kEndOfInput && !IsWhiteChar(gReader.current) && gReader.current != ',') {
      if (name.size() < kMaxTagName) {
        // Names are lowered here, so a tag is declared the same way however the option text spells
        // it.
        name.push_back(static_cast<char>(ToLowerChar(gReader.current)));
      } else {
        tooLong = true;
      }
      AdvanceReader();
    }
    if (tooLong) {
      ReportBadOptionValue(optionName);
      // Drops just this name; the names after it are still declared.
      continue;
    }
    if (option == "new-inline-tags") {
      DeclareInlineTag(name);
    } else if (option == "new-blocklevel-tags") {
      DeclareBlockTag(name);
    } else if (option == "new-empty-tags") {
      DeclareEmptyTag(name);
    } else if (option == "new-pre-tags") {
      DeclarePreTag(name);
    }
  }
  // Reached only at the end of the text, where it has nothing left to skip; a list followed by
  // another option returns from inside the loop.
  SkipToNextOptionLine();
}

// Matches without regard to case and gives -1 for an unknown or empty name, which the caller tells
// apart by its sign.
int32_t EncodingFromName(std::string_view name) {
  if (EqualsNoCase(name, "ascii")) return kEncodingAscii;
  if (EqualsNoCase(name, "latin1")) return kEncodingLatin1;
  if (EqualsNoCase(name, "raw")) return kEncodingRaw;
  if (EqualsNoCase(name, "utf8") || EqualsNoCase(name, "utf-8")) return kEncodingUtf8;
  if (EqualsNoCase(name, "iso2022")) return kEncodingIso2022;
  if (EqualsNoCase(name, "mac")) return kEncodingMac;
  return -1;
}

void ParseEncodingOption(void* variable, const char* optionName) {
  const int32_t encoding = EncodingFromName(ReadWord());
  if (encoding < 0) {
    ReportBadOptionValue(optionName);
  } else {
    IntVariable(variable) = encoding;
  }
  SkipToNextOptionLine();
}

// Sets two fields at once: yes and no also switch smartIndent off, while auto turns on both. An
// unknown word is reported and changes neither.
void ParseIndentOption(void* variable, const char* optionName) {
  const std::string word = ReadWord();
  if (EqualsNoCase(word, "yes") || EqualsNoCase(word, "true")) {
    IntVariable(variable) = 1;
    ParserOptions.smartIndent = 0;
  } else if (EqualsNoCase(word, "no") || EqualsNoCase(word, "false")) {
    IntVariable(variable) = 0;
    ParserOptions.smartIndent = 0;
  } else if (EqualsNoCase(word, "auto")) {
    IntVariable(variable) = 1;
    ParserOptions.smartIndent = 1;
  } else {
    ReportBadOptionValue(optionName);
  }
  SkipToNextOptionLine();
}

// A quoted value is a doctype text and selects the user mode; a bare word selects a mode by name.
void ParseDoctypeOption(void* variable, const char* optionName) {
  SkipBlanks();
  if (gReader.current == '"') {
    AdvanceReader();
    std::string text;
    // The text stays within one line: a missing closing quote ends it at the line end, without
    // continuation.
    while (gReader.current != kEndOfInput && gReader.current != '"' && gReader.current != '\n') {
      if (text.size() < kMaxStringValue) text.push_back(static_cast<char>(gReader.current));
      AdvanceReader();
    }
    IntVariable(variable) = kDoctypeUser;
    ReplaceText(&ParserOptions.doctypeText, text);
    SkipToNextOptionLine();
    return;
  }
  const std::string word = ReadWord();
  if (word.empty()) {
    ReportBadOptionValue(optionName);
  } else if (EqualsNoCase(word, "omit")) {
    IntVariable(variable) = kDoctypeOmit;
  } else if (EqualsNoCase(word, "strict")) {
    IntVariable(variable) = kDoctypeStrict;
  } else if (EqualsNoCase(word, "loose") || EqualsNoCase(word, "transitional")) {
    IntVariable(variable) = kDoctypeLoose;
  } else {
    // Any other word, "auto" among them, selects the automatic mode without a report.
    IntVariable(variable) = kDoctypeAuto;
  }
  SkipToNextOptionLine();
}

// ---- Option file and implications ----------------------------------------------------------------------

void ReadOptionText(std::string_view text) {
  if (!gOptionsInstalled && InitParserOptions() != kRTOk) return;
  gReader = OptionReader{text, 0, kEndOfInput};
  ParseOptionLines();
  // The caller's text may go away after this call, so the view of it is dropped.
  gReader = OptionReader{};
}

// False means only that the file could not be opened. Bad values inside it still give true and
// show up in ParserTotals.optionErrors.
bool ReadOptionFile(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "Can't open \"%s\"\n", path);
    return false;
  }
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  std::fclose(file);
  ReadOptionText(text);
  return true;
}

// Returns the declaration made for word-2000, or null when that option is off. The order matters:
// outputXhtml and inputXml both switch on outputXml, so its own consequences must come last. With
// output-xhtml alone, outputXml becomes 1, and then quoteAmpersand becomes 1 and hideEndtags 0.
const TagDef_Info* DeriveDependentOptions() {
  HTMLParserOptions_Info& o = ParserOptions;
  const TagDef_Info* declared = nullptr;
  if (o.encloseBlockText) o.encloseText = 1;
  if (o.smartIndent) o.indent = 1;
  // Zero means no wrapping, expressed as a margin no line is expected to reach. Running this twice
  // does no harm, as the value is then no longer zero.
  if (o.wrap == 0) o.wrap = 0x7FFFFFFF;
  if (o.word2000) declared = DeclareInlineTag("o:p");
  if (o.outputXhtml) {
    o.outputXml = 1;
    o.uppercaseTags = 0;
    o.uppercaseAttributes = 0;
  }
  if (o.inputXml) {
    o.outputXml = 1;
    o.assumeXmlProcins = 1;
  }
  if (o.outputXml) {
    o.quoteAmpersand = 1;
    o.hideEndtags = 0;
  }
  return declared;
}

// ---- Reports -------------------------------------------------------------------------------------------

void WriteParserMessage(FILE* stream, const char* format, ...) {
  // A null stream swallows the message, so callers can write without testing for one.
  if (stream == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
}

void ReportPosition(HTMLLexer_Info* lexer) {
  if (ParserOptions.gnuEmacs) {
    WriteParserMessage(lexer->errorStream, ":%d:%d: ", lexer->line, lexer->column);
  } else {
    WriteParserMessage(lexer->errorStream, "line %d column %d - ", lexer->line, lexer->column);
  }
}

void ReportTagName(HTMLLexer_Info* lexer, const HTMLNode_Info* node) {
  if (node == nullptr) return;
  // Replaces a missing name by empty text, since passing null for %s is undefined.
  const char* name = node->elementName != nullptr ? node->elementName : "";
  switch (node->nodeType) {
    case kHTMLStartTag:
    case kHTMLEmptyTag: WriteParserMessage(lexer->errorStream, "<%s>", name); break;
    case kHTMLEndTag: WriteParserMessage(lexer->errorStream, "</%s>", name); break;
    case kHTMLDoctype: WriteParserMessage(lexer->errorStream, "<!DOCTYPE>"); break;
    case kHTMLText: WriteParserMessage(lexer->errorStream, "plain text"); break;
    default: WriteParserMessage(lexer->errorStream, "%s", name); break;
  }
}

namespace {

bool ShowsMessage(const HTMLLexer_Info* lexer) {
  return ParserOptions.showWarnings && lexer->errorStream != nullptr;
}

// The position and the code of a report; the message texts go to a stream only a host that wants
// them supplies (this system supplies none).
void WriteReport(HTMLLexer_Info* lexer, const char* kind, int32_t code, const char* text) {
  ReportPosition(lexer);
  WriteParserMessage(lexer->errorStream, "%s %d%s%s\n", kind, code, text != nullptr ? ": " : "", text != nullptr ? text : "");
}

// Keeps the first fault that counts an error, where the source stands as it is reported.
void NoteFirstError(HTMLLexer_Info* lexer, int32_t report, int32_t code) {
  // Zero stands for no error yet, so the report kinds stored here must not be zero. Later errors
  // leave the first one as it is.
  if (lexer->firstErrorReport != 0) return;
  lexer->firstErrorReport = report;
  lexer->firstErrorCode = code;
  lexer->firstErrorOffset = lexer->input != nullptr ? lexer->input->byteOffset : 0;
}

}  // namespace

// Gives empty text when there is no lexer or no error was noted. Codes without a wording of their
// own come out as "error " and the number.
std::string FirstErrorText(const HTMLLexer_Info* lexer) {
  if (lexer == nullptr) return {};
  if (lexer->firstErrorReport == kFirstErrorAttribute && lexer->firstErrorCode == kAttrUnexpectedGt)
    return "a '<' inside a tag: missing '>' for end of tag";
  if (lexer->firstErrorReport != kFirstErrorReport) return {};
  switch (lexer->firstErrorCode) {
    case kErrorMissingQuotemark: return "missing quotemark for attribute value";
    case kErrorDuplicateFrameset: return "repeated FRAMESET element";
    case kWarnUnexpectedEndTag: return "unexpected end tag";
    default: return "error " + std::to_string(lexer->firstErrorCode);
  }
}

// The count goes up before any test, so it does not depend on whether warnings are shown.
void ReportWarning(HTMLLexer_Info* lexer, const HTMLNode_Info* element, const HTMLNode_Info* node, int32_t code) {
  (void)element;
  ++lexer->warningCount;
  if (!ParserOptions.showWarnings || lexer->warningCount + lexer->errorCount > 1) return;
  if (code == kWarnProprietaryElement && node != nullptr) {
    if (node->tagDef == TagLayer) lexer->layoutFlags |= 2;
    if (node->tagDef == TagSpacer) lexer->layoutFlags |= 1;
    if (node->tagDef == TagNobr) lexer->layoutFlags |= 4;
  }
  if (ShowsMessage(lexer)) WriteReport(lexer, "Warning", code, node != nullptr ? node->elementName : nullptr);
}

void ReportAttributeError(HTMLLexer_Info* lexer, const HTMLNode_Info* node, const char* attribute, int32_t code) {
  (void)node;
  ++lexer->warningCount;
  // Counting errors stops at seven: with six the next still counts, with seven it returns here.
  // The warning count above keeps growing.
  if (lexer->errorCount > 6) return;
  if (code == kAttrUnexpectedGt) {
    // This one attribute fault counts as an error as well as a warning.
    ++lexer->errorCount;
    NoteFirstError(lexer, kFirstErrorAttribute, code);
  }
  if (!ParserOptions.showWarnings) return;
  if (code == kAttrMissingImageMap) lexer->accessFlags |= 8;
  if (code == kAttrUnexpectedEndOfFile) {
    // The text ran out inside a tag, so the position is moved to where the input stands before the
    // message is written.
    lexer->line = lexer->input->line;
    lexer->column = lexer->input->column;
  }
  if (ShowsMessage(lexer)) WriteReport(lexer, "Attribute", code, attribute);
}

// Each error also counts as a warning. After nine calls on a fresh lexer, warningCount is 9 and
// errorCount 7.
void ReportError(HTMLLexer_Info* lexer, const HTMLNode_Info* element, const HTMLNode_Info* node, int32_t code) {
  (void)element;
  ++lexer->warningCount;
  if (lexer->errorCount > 6) return;
  ++lexer->errorCount;
  NoteFirstError(lexer, kFirstErrorReport, code);
  if (ShowsMessage(lexer)) WriteReport(lexer, "Error", code, node != nullptr ? node->elementName : nullptr);
}

void ReportEntityError(HTMLLexer_Info* lexer, int32_t code, const char* reference, int32_t c) {
  (void)c;
  ++lexer->warningCount;
  if (!ParserOptions.showWarnings) return;
  if (ShowsMessage(lexer)) WriteReport(lexer, "Entity", code, reference);
}

void ReportEncodingError(HTMLLexer_Info* lexer, int32_t code, int32_t c) {
  ++lexer->warningCount;
  if (!ParserOptions.showWarnings) return;
  // Leaves a mark that a character was replaced, but only while warnings are on.
  if (code == kEncodingReplaced) lexer->encodingFlags |= 1;
  // The temporary string lives until the end of this statement, so its pointer stays valid
  // throughout the call.
  if (ShowsMessage(lexer)) WriteReport(lexer, "Encoding", code, std::to_string(c).c_str());
}

void ReportBadOptionValue(const char* optionName) {
  ++ParserTotals.optionErrors;
  std::fprintf(stderr, "Warning - missing or malformed argument for option: %s\n", optionName);
}

void ReportBadOptionName(const char* optionName) {
  ++ParserTotals.optionErrors;
  std::fprintf(stderr, "Warning - unknown option: %s\n", optionName);
}

void ReportMarkupAdvice(HTMLLexer_Info* lexer) {
  // Comes down to whether bit 32 is set. With 16 alone the flags stay; with 32 alone, or both as
  // 48, the two are cleared. This happens even without a stream.
  if ((lexer->accessFlags & (16 | 32)) != 0 && !((lexer->accessFlags & 16) != 0 && (lexer->accessFlags & 32) == 0)) {
    lexer->accessFlags &= ~(16u | 32u);
  }
  FILE* out = lexer->errorStream;
  if (lexer->layoutFlags & 2) {
    WriteParserMessage(out, "The Cascading Style Sheets (CSS) Positioning mechanism\n");
    WriteParserMessage(out, "is recommended in preference to the proprietary <LAYER>\n");
    WriteParserMessage(out, "element due to limited vendor support for LAYER.\n\n");
  }
  if (lexer->layoutFlags & 1) {
    WriteParserMessage(out, "You are recommended to use CSS for controlling white\n");
    WriteParserMessage(out, "space (e.g. for indentation, margins and line spacing).\n");
    WriteParserMessage(out, "The proprietary <SPACER> element has limited vendor support.\n\n");
  }
  if (lexer->layoutFlags & 8) {
    WriteParserMessage(out, "You are recommended to use CSS to specify the font and\n");
    WriteParserMessage(out, "properties such as its size and color. This will reduce\n");
    WriteParserMessage(out, "the size of HTML files and make them easier maintain\n");
    WriteParserMessage(out, "compared with using <FONT> elements.\n\n");
  }
  if (lexer->layoutFlags & 4) {
    WriteParserMessage(out, "You are recommended to use CSS to control line wrapping.\n");
    WriteParserMessage(out, "Use \"white-space: nowrap\" to inhibit wrapping in place\n");
    WriteParserMessage(out, "of inserting <NOBR>...</NOBR> into the markup.\n\n");
  }
  if (lexer->layoutFlags & 16) WriteParserMessage(out, "You are recommended to use CSS to specify page and link colors\n");
}

// A null release or input name is written as empty text. Only the exact name "stdin" selects the
// console wording.
void ReportParsingBanner(FILE* stream, const char* release, const char* inputName) {
  if (inputName != nullptr && std::strcmp(inputName, "stdin") == 0) {
    WriteParserMessage(stream, "Parsing console input (stdin)\n");
  } else {
    WriteParserMessage(stream, "Marbrel (%s) parsing \"%s\"\n", release != nullptr ? release : "",
                       inputName != nullptr ? inputName : "");
  }
}

void ReportDetectedVersion(FILE* stream, HTMLLexer_Info* lexer, const char* inputName, const HTMLNode_Info* doctype) {
  const char* name = inputName != nullptr ? inputName : "";
  if (doctype != nullptr) {
    const std::string_view text = NodeText(lexer, doctype);
    // The view need not end in a null character, so its length is passed as the precision, which
    // printf takes as an int.
    WriteParserMessage(stream, "\n%s: Doctype given is \"%.*s\"", name, static_cast<int>(text.size()), text.data());
  }
  const char* version = DetectedVersionName(lexer);
  WriteParserMessage(stream, "\n%s: Document content looks like %s\n", name, version != nullptr ? version : "HTML proprietary");
}

void ReportDocumentNeedsFixing(FILE* stream) {
  WriteParserMessage(stream, "This document has errors that must be fixed before loading.\n");
}

void ReportSummaryInfo(FILE*, HTMLLexer_Info*) {}
void ReportWarningCount(FILE*, HTMLLexer_Info*) {}
