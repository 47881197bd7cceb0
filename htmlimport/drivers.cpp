// The parser drivers (a file, the text records of an item, a text in memory) and the conversion
// driver. A driver runs the HTML parser with the import's options and clean-up passes and leaves the
// lexer and the tree in the import context; ConvertParsedHTML walks the tree into the pending list,
// frees the tree, the lexer and the rules, and replays the list through the appender.
//
// The text nodes point into the lexer's buffer, which holds UTF-8 whatever the input encoding was,
// except with the raw encoding, where it holds the bytes as read. A source in another character set
// is therefore transcoded to UTF-8 before the parse, and CharsetID names what the buffer holds.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "htmlimport/computedstyle.h"
#include "htmlimport/delimited.h"
#include "htmlimport/htmlimport.h"
#include "htmlimport/internal.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/tables.h"
#include "htmlimport/walk.h"
#include "htmlparser/htmlparser.h"
#include "mime/mimereader.h"
#include "mime/outsidepicture.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/settings.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/charset.h"
#include "store/hostapi.h"
#include "store/propstr.h"
#include "store/rtitem.h"
#include "store/signatures.h"

namespace {

// The records begin a paragraph of their own: past the definitions they open with, a paragraph
// reference, or a paragraph record that one follows (a heading, a table's line, a list's first item).
// Text, a picture or a rule first goes on in the paragraph already begun.
bool BeginsParagraph(const CDRecordNode* node) {
  const auto definition = [](const CDRecordNode* n) {
    return n != nullptr && (n->Signature == kSigPABDefinition || n->Signature == kSigPABHide || n->Signature == kSigStyleName);
  };
  while (definition(node)) node = node->Next;
  if (node != nullptr && node->Signature == kSigParagraph) {
    node = node->Next;
    while (definition(node)) node = node->Next;
  }
  return node != nullptr && node->Signature == kSigPABReference;
}

constexpr const char* kPanicLine = "Panic - HTML tree has lost its integrity";
constexpr const char* kURLImagesLine = "iVornastel: Rendering skipped due to URL images";
constexpr size_t kOptionValueMax = 512;
constexpr size_t kDoclinkSettingMax = 256;
// A meta element declaring the page's character set stands in its head: the first bytes suffice.
constexpr size_t kCharsetScanBytes = 65536;

enum class Source { File, Field, Text };

// Which clean-up passes run for which source, in this order.
struct PassRow {
  bool file, field, text;
};

// The option's value (cut to the buffer), or an empty text when it is absent.
std::string OptionValue(const char* options, const char* key) {
  char value[kOptionValueMax] = {};
  if (options == nullptr || GetOptionValue(options, key, value) == 0) return {};
  return value;
}

bool HasWord(const char* words, const char* word) { return words != nullptr && FindWholeWord(words, word) != nullptr; }

void Panic() {
  ServerLog("%s", kRTOk, kPanicLine);
  ShowHostMessage(kPanicLine);
}

// Builds the parser's tables on first use (the add-in builds them at start-up; a program may not).
RTStatus EnsureParserTables() {
  if (CountTagDefs() != 0) return kRTOk;
  return PrepareHTMLParser(1);
}

// Steps 1 and 2 of every driver: the per-run reset and the parser words.
void SetParserWords(const char* words, Source source, const char* options) {
  PrepareHTMLParser(0);
  ParserOptions.writeBack = 1;
  if (HasWord(words, "indent")) ReadOptionText("indent: auto\n");
  if (source != Source::Text) {
    if (HasWord(words, "xml")) ParserOptions.inputXml = 1;
    if (HasWord(words, "asxml") || HasWord(words, "asxhtml")) ParserOptions.outputXhtml = 1;
    if (HasWord(words, "omit")) ParserOptions.hideEndtags = 1;
    if (HasWord(words, "upper")) ParserOptions.uppercaseTags = 1;
    if (HasWord(words, "clean")) ParserOptions.clean = 1;
    if (HasWord(words, "numeric")) ParserOptions.numericEntities = 1;
    if (HasWord(words, "change")) ParserOptions.writeBack = 1;
    if (HasWord(words, "errors")) ParserOptions.onlyErrors = 1;
    if (HasWord(words, "quiet")) ParserOptions.quiet = 1;
    if (HasWord(words, "slides")) ParserOptions.split = 1;
    const std::string encoding = OptionValue(words, "CharEncoding=");
    if (const int32_t e = EncodingFromName(encoding); !encoding.empty() && e >= 0) ParserOptions.charEncoding = e;
    const std::string wrap = OptionValue(words, "Wrap=");
    if (!wrap.empty()) ParserOptions.wrap = std::atoi(wrap.c_str());
  } else {
    const std::string charset = OptionValue(options, "Charset=");
    if (!charset.empty()) {
      if (plat::EqualNoCase(charset.c_str(), "ascii") || plat::EqualNoCase(charset.c_str(), "us-ascii"))
        ParserOptions.charEncoding = kEncodingAscii;
      else if (plat::EqualNoCase(charset.c_str(), "latin1"))
        ParserOptions.charEncoding = kEncodingLatin1;
      else
        ParserOptions.charEncoding = kEncodingUtf8;
    } else {
      const std::string encoding = OptionValue(options, "CharEncoding=");
      if (const int32_t e = EncodingFromName(encoding); !encoding.empty() && e >= 0) ParserOptions.charEncoding = e;
    }
  }
  DeriveDependentOptions();
}

// A text declared in a set the lexer does not read as it stands, as UTF-8: every set a converter
// knows by the label (ICU's alias table: "koi8-r", "gb2312", "cp1251", ...), and, for a label no
// converter knows, the text itself when it is valid UTF-8, else read as windows-1252 (the log names
// the label). False, with nothing changed, for no label, UTF-8 and ASCII.
bool TranscodeDeclared(std::string_view label, std::string* text) {
  if (label.empty()) return false;
  const plat::LabelKind kind = plat::ClassifyCharsetLabel(label);
  if (kind == plat::LabelKind::Utf8 || kind == plat::LabelKind::Ascii) return false;
  std::string utf8;
  bool known = true;
  if (plat::LabelledTextToUtf8(label, *text, &utf8, &known) != plat::kOK) return false;
  if (!known)
    ServerLog("HTML import: the character set \"%.*s\" is unknown; the page is read as %s", kRTOk,
              static_cast<int>(std::min<size_t>(label.size(), 40)), label.data(),
              plat::IsValidUtf8(*text) ? "UTF-8" : "windows-1252");
  text->swap(utf8);
  return true;
}

// Where pattern (lower case) stands in text from at on, case ignored; npos when nowhere.
size_t FindFolded(std::string_view text, std::string_view pattern, size_t at = 0) {
  for (; at + pattern.size() <= text.size(); ++at)
    if (plat::EqualNoCase(text.substr(at, pattern.size()), pattern)) return at;
  return std::string_view::npos;
}

// The character set a meta element of the page declares, found in its first bytes: the value of a
// "charset=" inside a "<meta" tag (both the content form and the HTML5 attribute form).
std::string ScanMetaCharset(std::string_view bytes) {
  bytes = bytes.substr(0, kCharsetScanBytes);
  size_t at = 0;
  while ((at = FindFolded(bytes, "<meta", at)) != std::string_view::npos) {
    const size_t end = bytes.find('>', at);
    const std::string_view tag = bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const size_t key = FindFolded(tag, "charset=");
    if (key != std::string_view::npos) {
      size_t p = key + 8;
      while (p < tag.size() && (tag[p] == '"' || tag[p] == '\'' || tag[p] == ' ')) ++p;
      size_t q = p;
      while (q < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[q])) || tag[q] == '-' || tag[q] == '_' ||
                                tag[q] == '.' || tag[q] == ':'))
        ++q;
      if (q > p) return std::string(tag.substr(p, q - p));
    }
    if (end == std::string_view::npos) break;
    at = end;
  }
  return {};
}

// Steps 5 to 11 over an open input: the tree, the checks, the passes, the doctype, the totals.
RTStatus BuildTree(HTMLInput_Info* input, Source source, HTMLImport_Info* import) {
  HTMLLexer_Info* lexer = CreateHTMLLexer(input);
  if (lexer == nullptr) {
    FreeParserMemory(input);
    return kRTNoMemory;
  }
  input->lexer = lexer;
  import->Lexer = lexer;
  // A received message's non-breaking spaces hold its empty lines and aligned amounts, and so do a
  // page's read from a file: a no-break space is text, never a blank to fold.
  lexer->keepNbsp = import->ReceivedMail != 0 || source == Source::File ? 1 : 0;
  // White space a style keeps is kept as the sender's browser shows it, as a pre's.
  lexer->keepStyledWhiteSpace = 1;
  // What a browser reads as text is text in mail: its sender's markup there is no element.
  lexer->browserRawText = import->ReceivedMail != 0 ? 1 : 0;
  // Pictures from outside the message are decided on the tags as this one reading of the text meets
  // them, before any parser moves or drops one.
  if (import->RefusedPicture != nullptr) {
    *import->RefusedPicture = OutsidePicture_Info{};
    lexer->tagRead = [](void* context, const HTMLNode_Info* tag) {
      auto* found = static_cast<OutsidePicture_Info*>(context);
      if (found->Element.empty()) LoadsOutsidePicture(tag, found);
    };
    lexer->tagReadContext = import->RefusedPicture;
  }
  import->RawText = ParserOptions.charEncoding == kEncodingRaw ? (source == Source::Text ? kRawLmbcs : kRawDeclared) : 0;
  RTStatus status = kRTOk;
  // The input is the parse's to free, also when memory runs out as an exception on the way (the lexer
  // stays with the import, which drops it).
  struct InputRelease {
    HTMLInput_Info* input;
    HTMLLexer_Info* lexer;
    ~InputRelease() {
      if (input == nullptr) return;
      input->lexer = nullptr;
      lexer->input = nullptr;
      FreeParserMemory(input);
    }
  } release{input, lexer};
  if (ParserOptions.inputXml) {
    import->Root = BuildXMLTree(lexer);
  } else {
    lexer->warningCount = 0;
    {
      SheetWhiteSpace sheets(import);
      sheets.Attach(lexer);
      struct Detached {
        HTMLLexer_Info* lexer;
        ~Detached() { SheetWhiteSpace::Detach(lexer); }
      } detached{lexer};
      import->Root = BuildHTMLTree(lexer);
    }
    // Read before the doctype step, which may replace the sender's declaration.
    import->StandardsPage = lexer->documentMode != kModeQuirks ? 1 : 0;
    HTMLNode_Info* root = import->Root;
    if (root == nullptr || !VerifyTreeLinks(root)) {
      if (root != nullptr) Panic();
      status = root == nullptr ? kRTNoMemory : kRTErrorNumberSet;
    }
    if (status == kRTOk && import->RefusedPicture != nullptr && !import->RefusedPicture->Element.empty())
      status = kMimeExternalImageRefused;
    if (status == kRTOk && source == Source::Text && plat::SettingNumber("iVornastelNoImageSkip") == 0 &&
        HasExternalImageSource(root) != 0) {
      ServerLog("%s", kRTOk, kURLImagesLine);
      ShowHostMessage(kURLImagesLine);
      plat::HeapFree(import->DoclinkText);
      import->DoclinkText = nullptr;
      status = kRTRenderingSkipped;
    }
    if (status == kRTOk) {
      const bool file = source == Source::File, field = source == Source::Field, text = source == Source::Text;
      MergeNestedEmphasis(root);
      if (text) UnwrapBareDivParagraph(root);
      ConvertImplicitListToBlockquote(root);
      ConvertBlockquoteToDiv(root);
      DropUndrawnEmptyDivs(import);
      const bool office = IsOfficeHTMLExport(root);
      if (text && office) import->OfficeHTML = 1;
      if ((field || text) && ParserOptions.word2000 != 0 && office) PruneConditionalSections(lexer, root);
      if (ParserOptions.word2000 != 0 && office) {
        // Word and Outlook hide text with a class rule or an inline style: what the clean-up retags
        // (a list paragraph becomes an item) would no longer match the rule that hid it.
        DropHiddenElements(import);
        // The spans and style sheets stay: they give the page its look (a reply's colour, its
        // sheet's class rules), as they do on a page without the Office namespaces.
        CleanOfficeMarkup(lexer, root, true);
      }
      AddQuotationMarks(lexer, root);
      UnwrapRowGroups(root);
      DropRedundantBreaks(lexer, root);
      if (file) RepairRowSpans(lexer, root);
      if (file) RemoveFormElements(lexer, root);
      if (ParserOptions.clean != 0 || ParserOptions.dropFontTags != 0) ReplacePresentationalMarkup(lexer, root);
      if (!VerifyTreeLinks(root)) {
        Panic();
        status = kRTErrorNumberSet;
      }
    }
    if (status == kRTOk && root->firstChild != nullptr) {
      if (ParserOptions.outputXhtml != 0)
        ApplyXHTMLDoctype(lexer, root);
      else
        ApplyHTMLDoctype(lexer, root);
    }
  }
  ParserTotals.warnings += lexer->warningCount;
  ParserTotals.errors += lexer->errorCount;
  release.input = nullptr;
  input->lexer = nullptr;
  lexer->input = nullptr;
  FreeParserMemory(input);
  // Only memory fails a parse; what it built is dropped with it.
  if (status == kRTOk && (ParserHasFailed() || import->Root == nullptr)) status = kRTNoMemory;
  if (status != kRTOk) DropParse(import);
  return status;
}

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::string* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  // Room for the whole file at once: a large page is not copied again at every doubling. A size the
  // parse could not take anyway is left to grow as it reads (and fail later as it always did).
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0 && static_cast<unsigned long>(size) <= kMaxParserBlock) bytes->reserve(static_cast<size_t>(size));
    std::rewind(file);
  }
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Walks the nodes of the list and below it, without recursion; visit answers true to stop.
template <typename Visit>
bool WalkTree(const HTMLNode_Info* list, Visit visit) {
  const HTMLNode_Info* node = list;
  const HTMLNode_Info* top = list != nullptr ? list->parent : nullptr;
  while (node != nullptr) {
    if (visit(node)) return true;
    if (node->firstChild != nullptr) {
      node = node->firstChild;
      continue;
    }
    while (node != nullptr && node != top && node->nextSibling == nullptr) node = node->parent;
    if (node == nullptr || node == top) break;
    node = node->nextSibling;
  }
  return false;
}

// The value of the attribute as it stood first in the tag (the lexer keeps them in reverse order).
const HTMLAttr_Info* FirstAttribute(const HTMLNode_Info* node, const char* name) {
  const HTMLAttr_Info* found = nullptr;
  for (const HTMLAttr_Info* a = node->attributes; a != nullptr; a = a->next)
    if (a->name != nullptr && plat::EqualNoCase(a->name, name)) found = a;
  return found;
}

bool IsElement(const HTMLNode_Info* node, const char* name) {
  return (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) && node->elementName != nullptr &&
         plat::EqualNoCase(node->elementName, name);
}

}  // namespace

void ReleaseRules(HTMLImport_Info* import) {
  if (import == nullptr) return;
  ForgetComputedStyles(import);
  FreeCSSRuleList(&import->RuleListA);
  FreeCSSRuleList(&import->RuleListB);
}

void DropParse(HTMLImport_Info* import) {
  if (import == nullptr) return;
  ReleaseParagraphCache(import);
  ReleaseTextStyleCache(import);
  ReleaseInPageTargets(import);
  ReleaseBorderCache(import);
  ReleaseImageCache(import);
  ForgetStyleMatches(import);
  ForgetTableCursors(import);
  import->UnseenPictureLeftOut = nullptr;  // a node of the tree that goes
  FreeNodeChain(import->Root);
  import->Root = nullptr;
  DestroyHTMLLexer(import->Lexer);
  import->Lexer = nullptr;
}

RTStatus ParseHTMLFile(const char* path, const char* words, HTMLImport_Info* import) {
  if (import == nullptr) return kRTBadArgument;
  if (path == nullptr || path[0] == '\0') return kRTFileOpenFailed;
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return kRTFileOpenFailed;
  if (EnsureParserTables() != kRTOk) return kRTNoMemory;
  SetParserWords(words, Source::File, nullptr);
  // A page in another character set is read in that set: the words may name one, else its meta
  // element does.
  if (OptionValue(words, "CharEncoding=").empty() && ParserOptions.charEncoding == kEncodingUtf8) {
    TranscodeDeclared(ScanMetaCharset(bytes), &bytes);
  }
  if (bytes.size() > kMaxParserBlock) return kRTNoMemory;
  HTMLInput_Info* input = OpenMemoryInput(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (input == nullptr) return kRTNoMemory;
  return BuildTree(input, Source::File, import);
}

RTStatus ParseHTMLFromField(CDRecordList_Info* source, int32_t value, const char* words, HTMLImport_Info* import) {
  if (import == nullptr) return kRTBadArgument;
  if (source == nullptr) return kRTFileOpenFailed;
  if (EnsureParserTables() != kRTOk) return kRTNoMemory;
  SetParserWords(words, Source::Field, nullptr);
  if (plat::EqualNoCase(OptionValue(words, "MarkPassthruHTML=").c_str(), "Yes")) {
    const std::string start = OptionValue(words, "PassthruHTMLStart=");
    const std::string end = OptionValue(words, "PassthruHTMLEnd=");
    if (start.empty() || end.empty()) return kRTNoMemory;
    import->PassthruStart = CopyOwnedText(start.c_str(), start.size());
    import->PassthruEnd = CopyOwnedText(end.c_str(), end.size());
    RTStatus marked = import->PassthruStart != nullptr && import->PassthruEnd != nullptr ? kRTOk : kRTNoMemory;
    if (marked == kRTOk) marked = MarkImportDelimitedHTML(source, import);
    plat::HeapFree(import->PassthruStart);
    plat::HeapFree(import->PassthruEnd);
    import->PassthruStart = import->PassthruEnd = nullptr;
    if (marked != kRTOk) return marked;
  }
  HTMLInput_Info* input = OpenRecordListInput(source, value);
  if (input == nullptr) return kRTFileOpenFailed;
  return BuildTree(input, Source::Field, import);
}

RTStatus ParseHTMLText(const char* text, uint32_t length, const char* words, HTMLImport_Info* import) {
  if (import == nullptr) return kRTBadArgument;
  if (text == nullptr) return kRTFileOpenFailed;
  if (length == 0) length = static_cast<uint32_t>(std::strlen(text));
  if (length == 0) return kRTFileOpenFailed;
  if (EnsureParserTables() != kRTOk) return kRTNoMemory;
  const char* options = import->OptionsText;
  SetParserWords(words, Source::Text, options);

  // The text of exported doclinks: the server's setting, else the option, else "Link".
  char setting[kDoclinkSettingMax + 1] = {};
  std::string doclink;
  if (plat::SettingText("iVornastelDocLinkText", setting, sizeof setting) && setting[0] != '\0')
    doclink = setting;
  else if (char value[kOptionValueMax] = {}; options != nullptr && GetOptionValue(options, "DoclinkText=", value) != 0)
    doclink = value;
  else
    doclink = "Link";
  if (doclink.size() > 1 && doclink.front() == '"' && doclink.back() == '"') doclink = doclink.substr(1, doclink.size() - 2);
  doclink.resize(plat::LmbcsPrefixLength(doclink.data(), doclink.size(), kDoclinkTextMax));
  plat::HeapFree(import->DoclinkText);
  import->DoclinkText = nullptr;
  if (!doclink.empty()) {
    import->DoclinkText = CopyOwnedText(doclink.c_str(), doclink.size());
    if (import->DoclinkText == nullptr) return kRTNoMemory;
  }

  // A text declared in a set the lexer does not read is transcoded to UTF-8 first.
  std::string utf8;
  const char* parsed = text;
  uint32_t parsedLength = length;
  const std::string declared = OptionValue(options, "Charset=");
  if (plat::EqualNoCase(declared, "latin1")) {
    ParserOptions.charEncoding = kEncodingLatin1;
  } else if (!declared.empty()) {
    utf8.assign(text, length);
    if (TranscodeDeclared(declared, &utf8) && utf8.size() <= kMaxParserBlock) {
      ParserOptions.charEncoding = kEncodingUtf8;
      parsed = utf8.data();
      parsedLength = static_cast<uint32_t>(utf8.size());
    }
  }
  HTMLInput_Info* input = OpenMemoryInput(parsed, parsedLength);
  if (input == nullptr) return kRTNoMemory;
  return BuildTree(input, Source::Text, import);
}

RTStatus ConvertParsedHTML(const char* words, AlterContext_Info* walk, HTMLImport_Info* import) {
  if (walk == nullptr || import == nullptr) return kRTBadArgument;
  (void)words;
  const ImportWarningScope warnings;  // the page's lines, counted past the first of each kind
  const char* options = import->OptionsText;

  double pixels = 15;
  if (const std::string v = OptionValue(options, "PixelMultiplier="); !v.empty()) pixels = std::atof(v.c_str());
  if (pixels < 1 || pixels > 99) pixels = 15;
  import->PixelMultiplier = static_cast<float>(pixels);
  double ems = 0.15;
  if (const std::string v = OptionValue(options, "EMMultiplier="); !v.empty()) ems = std::atof(v.c_str());
  if (ems < 0.05 || ems > 1) ems = 0.15;
  import->EMMultiplier = static_cast<float>(ems);
  import->CentimetreFactor = 0.39370078f;
  import->MillimetreFactor = 0.03937008f;
  import->PointFactor = 0.013888889f;
  import->SuppressBlackBackground = plat::EqualNoCase(OptionValue(options, "SuppressBlackBackground=").c_str(), "Yes");

  // The text nodes hold UTF-8 unless the buffer kept the bytes as read: then they are in the set
  // the options or the page declare, or LMBCS where the mail reader translated them.
  import->CharsetID = plat::kCharsetUtf8;
  if (import->RawText != 0) {
    std::string name = OptionValue(options, "charset=");
    char meta[kOptionValueMax] = {};
    if (name.empty() && import->RawText == kRawDeclared && FindMetaCharset(import->Root, meta, sizeof meta) != 0)
      name = meta;
    if (import->RawText == kRawLmbcs && name.empty())
      import->CharsetID = plat::kCharsetLmbcs;
    else
      import->CharsetID = name.empty() ? 0 : CharsetNameToID(name.c_str(), plat::kCharsetUtf8);
  }

  RTStatus replayStatus = kRTOk;
  const bool convert = ParserOptions.onlyErrors == 0 && (import->Lexer == nullptr || import->Lexer->errorCount == 0);
  if (import->Lexer != nullptr && import->Lexer->errorCount != 0) {
    // The page is refused whole: the log says for what and where, which the status alone does not.
    const HTMLLexer_Info* lexer = import->Lexer;
    std::string line = "the parser counted " + std::to_string(lexer->errorCount) +
                       (lexer->errorCount == 1 ? " error" : " errors") + ", the first";
    if (const std::string why = FirstErrorText(lexer); !why.empty()) line += " (" + why + ")";
    line += " at byte offset " + std::to_string(lexer->firstErrorOffset) + " of the HTML";
    ServerLog("Tavlo: the HTML import converted nothing: %s", kRTOk, line.c_str());
  }
  if (convert && import->Root != nullptr) {
    import->LastStatus = kRTOk;
    const RTStatus walked = WalkHTMLNodes(walk, import, import->Root, 1);
    if (walked != kRTOk && import->LastStatus == kRTOk) import->LastStatus = walked;
    if (import->RecordLost != 0) import->LastStatus = kRTNoMemory;
    if (import->TextNotTranslated != kRTOk) import->LastStatus = import->TextNotTranslated;

    // The tree, the lexer, the walk's answers and the rules are done with: given back before the
    // records are copied into the item, so that the two are never held at once.
    ReleaseRules(import);
    DropParse(import);

    if (walk->writer.Item != nullptr) walk->writer.Item->AutoMergeText = 0;
    ClearDiversion(walk);
    DropUndrawnParagraphs(import);
    // The sender's first block is the body's first: the empty paragraph of the blank item the page
    // is written into goes when the page begins with a paragraph of its own.
    if (BeginsParagraph(FirstPendingRecord(import))) DropBlankFirstParagraph(&walk->writer);
    walk->writer.RestartBody = import->ContinueFirstParagraph != 0 ? 1 : 0;
    // Every record is handed over, whatever the appender answers; a refused one is the result.
    struct Handing {
      DefinitionSharing sharing;
      OutputStream_Info* writer;
    } handing{DefinitionSharing(import, walk, FirstPendingRecord(import)), &walk->writer};
    replayStatus = ReplayPendingList(
        import,
        [](const CDRecordNode* node, void* context) {
          auto* h = static_cast<Handing*>(context);
          const RTStatus st = h->sharing.HandOver(node, h->writer);
          h->writer->RestartBody = 0;
          return st;
        },
        &handing);
  }
  DropParse(import);

  if (ParserTotals.errors != 0) return kConvertErrors;
  // A failure of the walk wins over the parser's warnings; no later success clears it.
  if (import->LastStatus != kRTOk) return import->LastStatus;
  if (replayStatus != kRTOk) return replayStatus;
  return ParserTotals.warnings != 0 ? kConvertWarned : kRTOk;
}

int HasExternalImageSource(const HTMLNode_Info* list) {
  return WalkTree(list, [](const HTMLNode_Info* node) {
    if (!IsElement(node, "img")) return false;
    const HTMLAttr_Info* src = FirstAttribute(node, "src");
    if (src == nullptr || src->value == nullptr) return false;
    return !plat::StartsWithNoCase(BrowserAddress(src->value), "cid:");
  }) ? 1 : 0;
}

int FindMetaCharset(const HTMLNode_Info* root, char* out, size_t capacity) {
  if (out != nullptr && capacity > 0) out[0] = '\0';
  if (root == nullptr || out == nullptr || capacity == 0) return 0;
  const HTMLNode_Info* head = FindHeadElement(root);
  if (head == nullptr) return 0;
  for (const HTMLNode_Info* node = head->firstChild; node != nullptr; node = node->nextSibling) {
    if (!IsElement(node, "meta")) continue;
    const HTMLAttr_Info* equiv = FirstAttribute(node, "http-equiv");
    if (equiv == nullptr || equiv->value == nullptr || !plat::EqualNoCase(equiv->value, "content-type")) continue;
    const HTMLAttr_Info* content = FirstAttribute(node, "content");
    if (content == nullptr || content->value == nullptr) continue;
    if (GetOptionValue(content->value, "charset=", out, capacity) != 0) return 1;
  }
  out[0] = '\0';
  return 0;
}

plat::NoteHandle ImportNote(const AlterContext_Info* walk) {
  if (walk == nullptr) return 0;
  const TavloRTItem* item = walk->writer.Item;
  if (item != nullptr && item->NoteHandle != 0) return item->NoteHandle;
  return walk->noteHandle;
}

plat::DbHandle ImportDatabase(const AlterContext_Info* walk) {
  if (walk == nullptr) return 0;
  const TavloRTItem* item = walk->writer.Item;
  if (item != nullptr && item->Database != 0) return item->Database;
  plat::DbHandle db = 0;
  const plat::NoteHandle note = ImportNote(walk);
  if (note != 0 && plat::NoteGetDatabase(note, &db) != plat::kOK) db = 0;
  return db;
}

SheetWhiteSpace::~SheetWhiteSpace() { FreeCSSRuleList(&rules_); }

void SheetWhiteSpace::Attach(HTMLLexer_Info* lexer) {
  lexer->sheetContext = this;
  lexer->sheetRead = [](void* context, const HTMLNode_Info* style) { static_cast<SheetWhiteSpace*>(context)->Read(style); };
  lexer->sheetWhiteSpace = [](void* context, const HTMLNode_Info* element) {
    return static_cast<SheetWhiteSpace*>(context)->Of(element);
  };
}

void SheetWhiteSpace::Detach(HTMLLexer_Info* lexer) {
  lexer->sheetRead = nullptr;
  lexer->sheetWhiteSpace = nullptr;
  lexer->sheetContext = nullptr;
}

void SheetWhiteSpace::Read(const HTMLNode_Info* style) {
  if (!IsCSSStyle(style) || import_->Lexer == nullptr) return;
  for (const HTMLNode_Info* text = style->firstChild; text != nullptr; text = text->nextSibling) {
    if (text->nodeType != kHTMLText) continue;
    const std::string_view css = NodeText(import_->Lexer, text);
    if (FindFolded(css, "white-space") == std::string_view::npos) continue;
    // The sheet's rules join those read so far, in the page's order.
    CSSRule_Info* kept = import_->RuleListA;
    import_->RuleListA = rules_;
    try {
      ParseStyleSheet(import_, css.data(), css.size());
    } catch (const std::bad_alloc&) {
      // Without memory the sheet's white space folds; the walk's own reading of it fails the page.
    }
    rules_ = import_->RuleListA;
    import_->RuleListA = kept;
  }
}

uint8_t SheetWhiteSpace::Of(const HTMLNode_Info* element) {
  if (rules_ == nullptr) return kNoSheetWhiteSpace;
  char* value = nullptr;
  try {
    value = FindStyleValueFromCSSRules(element, "white-space", rules_, nullptr);
  } catch (const std::bad_alloc&) {
    value = nullptr;
  }
  // The tree is still being built: its elements move and go, and one freed may come back at the same
  // address as another.
  ForgetRuleMatches(rules_);
  if (value == nullptr) return kNoSheetWhiteSpace;
  std::string_view word(value);
  while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
  word = word.substr(0, word.find_first_of(" \t!;"));
  uint8_t kept = kNoSheetWhiteSpace;
  if (plat::EqualNoCase(word, "pre") || plat::EqualNoCase(word, "pre-wrap") || plat::EqualNoCase(word, "break-spaces"))
    kept = 1;
  else if (plat::EqualNoCase(word, "pre-line"))
    kept = 2;
  else if (plat::EqualNoCase(word, "normal") || plat::EqualNoCase(word, "nowrap"))
    kept = 0;
  FreeParserMemory(value);
  return kept;
}
