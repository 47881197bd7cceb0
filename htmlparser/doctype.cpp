// Doctypes: which HTML version a declaration names, which versions the content still fits, and the
// repair that makes the declaration agree with the document (kept, replaced, removed, or an XHTML 1.0
// declaration with its namespace), plus the XML declaration for XML output.
#include <cstring>
#include <string>
#include <string_view>

#include "htmlparser/htmlparser.h"
#include "platform/nocase.h"

// Works out what a doctype says and rewrites it to suit the content and the output options.
// FindGivenDoctype reads a version flag from the declaration, and ChooseHTMLVersion picks one from
// lexer->versions, the set of versions the content still fits. ApplyHTMLDoctype and
// ApplyXHTMLDoctype use these flags and ParserOptions to edit the root's children, appending new
// declaration text to the lexer's buffer and pointing the node's span at it. DoctypeDocumentMode
// stands apart: it needs only the declaration's text and sorts it into quirks, limited-quirks or
// no-quirks mode.
const char kXhtmlNamespace[] = "http://www.w3.org/1999/xhtml";
const char kXhtmlStrictPublicId[] = "-//W3C//DTD XHTML 1.0 Strict//EN";
const char kXhtmlTransitionalPublicId[] = "-//W3C//DTD XHTML 1.0 Transitional//EN";

namespace {
constexpr char kStrictSystemId[] = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd";
constexpr char kTransitionalSystemId[] = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd";
constexpr char kFramesetSystemId[] = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd";
constexpr char kGeneratorName[] = "Marbrel";
}  // namespace

// Several rows share a flag, and RowForVersion returns the first match, so the 4.01 rows must stay
// ahead of the 4.0 rows. A page declared as HTML 4.0 Transitional is therefore reported, and
// rewritten when a new declaration is needed, as HTML 4.01 Transitional.
const DoctypeVersion_Info DoctypeVersions[kDoctypeVersionCount] = {
    {"HTML 4.01", "XHTML 1.0 Strict", kStrictSystemId, kVersionHTML40Strict},
    {"HTML 4.01 Transitional", "XHTML 1.0 Transitional", kTransitionalSystemId, kVersionHTML40Loose},
    {"HTML 4.01 Frameset", "XHTML 1.0 Frameset", kFramesetSystemId, kVersionHTML40Frames},
    {"HTML 4.0", "XHTML 1.0 Strict", kStrictSystemId, kVersionHTML40Strict},
    {"HTML 4.0 Transitional", "XHTML 1.0 Transitional", kTransitionalSystemId, kVersionHTML40Loose},
    {"HTML 4.0 Frameset", "XHTML 1.0 Frameset", kFramesetSystemId, kVersionHTML40Frames},
    {"HTML 3.2", "XHTML 1.0 Transitional", kTransitionalSystemId, kVersionHTML32},
    {"HTML 2.0", "XHTML 1.0 Strict", kStrictSystemId, kVersionHTML20},
};

namespace {

const DoctypeVersion_Info* RowForVersion(HTMLVersionFlags version) {
  for (const DoctypeVersion_Info& row : DoctypeVersions) {
    if (row.version == version) return &row;
  }
  return nullptr;
}

// The size test must come first: a view into the lexer's buffer has no terminator of its own, so
// the comparison could otherwise run past its end.
bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareTextNoCaseN(text.data(), prefix.data(), prefix.size()) == 0;
}

// Screens out 0 and masks of several bits. A mask could pass an overlap test with lexer->versions
// without saying which one version was declared.
bool IsSingleVersion(HTMLVersionFlags v) {
  return v == kVersionHTML20 || v == kVersionHTML32 || v == kVersionHTML40Strict || v == kVersionHTML40Loose ||
         v == kVersionHTML40Frames;
}

// Compares the identifier at `id` (up to the next "/" or the end) with a version name.
bool IdentifierIs(std::string_view id, const char* name) {
  // Comparing the whole word keeps "HTML 4.0" from matching "HTML 4.0 Transitional//EN", whose
  // word is the longer "HTML 4.0 Transitional". With no slash, find gives npos and substr takes
  // all the rest.
  const size_t end = id.find('/');
  const std::string_view word = id.substr(0, end);
  return word == name;
}

// Makes a doctype node the root's first child, spanning the text appended to the buffer by `append`.
HTMLNode_Info* EnsureDoctypeNode(HTMLNode_Info* root) {
  // An existing doctype is reused where it stands, with its old text; only a new one is put in
  // front. Callers then set the text with SpanAppendedText.
  HTMLNode_Info* node = GetDoctypeNode(root);
  if (node != nullptr) return node;
  node = CreateNode();
  if (node == nullptr) return nullptr;
  node->nodeType = kHTMLDoctype;
  PrependChild(root, node);
  return node;
}

// Nodes refer to their text by offsets into the shared buffer, so the start must be read before
// the bytes are appended. At textLength 200, the 17 characters of the XML declaration give the
// span 200 to 217, end excluded. A reused node simply leaves its former text behind in the buffer.
void SpanAppendedText(HTMLLexer_Info* lexer, HTMLNode_Info* node, const std::string& text) {
  const uint32_t start = lexer->textLength;
  for (char c : text) AppendByteToBuffer(lexer, static_cast<uint8_t>(c));
  node->textStart = start;
  node->textEnd = lexer->textLength;
}

}  // namespace

bool FindMisCasedKeyword(const char* keyword, const char* text, size_t length) {
  const size_t n = std::strlen(keyword);
  for (size_t at = 0; at + n < length; ++at) {
    // The first occurrence in any case settles the answer; later ones are not looked at.
    if (CompareTextNoCaseN(text + at, keyword, n) == 0) return std::strncmp(text + at, keyword, n) != 0;
  }
  return false;
}

// A keyword that is absent counts as correct, so a bare or SYSTEM doctype is not faulted for
// lacking the others. The identifiers are searched too: a public identifier ending in "//en" fails
// just as a lower-case "public" does.
bool IsDoctypeKeywordCaseOK(HTMLLexer_Info* lexer, const HTMLNode_Info* doctype) {
  const std::string_view text = NodeText(lexer, doctype);
  for (const char* keyword : {"SYSTEM", "PUBLIC", "//DTD", "//W3C", "//EN"}) {
    if (FindMisCasedKeyword(keyword, text.data(), text.size())) return false;
  }
  return true;
}

// Returns one version flag, or 0 when no known version is named. It also has side effects: it may
// warn, set badDoctype and upper-case the keyword in the lexer's buffer.
HTMLVersionFlags FindGivenDoctype(HTMLLexer_Info* lexer, HTMLNode_Info* doctype) {
  std::string_view text = NodeText(lexer, doctype);
  if (!StartsNoCase(text, "html ")) return 0;
  // This check has to run before the keyword is overwritten below, or a lower-case "public" would
  // already be corrected and go unreported.
  if (!IsDoctypeKeywordCaseOK(lexer, doctype)) ReportWarning(lexer, nullptr, doctype, kWarnDtypeNotUpperCase);
  // The 5 skips "html " with its blank, which the test above has guaranteed. The keyword is
  // replaced by one of the same length, so no offset in the buffer shifts.
  char* keyword = lexer->textBuffer + doctype->textStart + 5;
  const std::string_view rest = text.substr(5);
  if (StartsNoCase(rest, "SYSTEM ")) {
    std::memcpy(keyword, "SYSTEM", 6);
    // A SYSTEM declaration carries no public identifier, so there is no version name to read.
    return 0;
  }
  if (StartsNoCase(rest, "PUBLIC ")) {
    std::memcpy(keyword, "PUBLIC", 6);
  } else {
    // Only noted here; ApplyHTMLDoctype reports it later. Reading goes on, since a quoted
    // identifier may still follow.
    lexer->badDoctype = 1;
  }
  const size_t quote = text.find('"');
  if (quote == std::string_view::npos) return 0;
  // The view runs on past the closing quote to the end of the declaration; IdentifierIs cuts the
  // name at the next slash.
  const std::string_view id = text.substr(quote + 1);
  constexpr std::string_view kW3C = "-//W3C//DTD ";
  constexpr std::string_view kIETF = "-//IETF//DTD ";
  if (id.substr(0, kW3C.size()) == kW3C) {
    const std::string_view name = id.substr(kW3C.size());
    for (size_t row = 1; row < kDoctypeVersionCount; ++row) {
      if (IdentifierIs(name, DoctypeVersions[row].htmlName)) return DoctypeVersions[row].version;
    }
    return 0;
  }
  if (id.substr(0, kIETF.size()) == kIETF) {
    if (IdentifierIs(id.substr(kIETF.size()), DoctypeVersions[0].htmlName)) return DoctypeVersions[0].version;
  }
  return 0;
}

// The order of the list is the preference: the first version still in lexer->versions wins. If
// HTML 2.0 and 3.2 are ruled out and ParseBlockContent has cleared the Strict bit for bare text,
// the answer is Loose, ahead of Frames. It returns 0 when none of the five is left.
HTMLVersionFlags ChooseHTMLVersion(const HTMLLexer_Info* lexer) {
  for (HTMLVersionFlags bit : {kVersionHTML20, kVersionHTML32, kVersionHTML40Strict, kVersionHTML40Loose,
                               kVersionHTML40Frames}) {
    if (lexer->versions & bit) return bit;
  }
  return 0;
}

// A declared version that still fits wins over an earlier one that fits as well: with Loose
// declared and both 3.2 and Loose possible, this gives Loose where ChooseHTMLVersion would give
// 3.2. A declared version that does not fit is reported on every call, including calls through
// DetectedVersionName.
HTMLVersionFlags ApparentHTMLVersion(HTMLLexer_Info* lexer) {
  if (IsSingleVersion(lexer->doctypeVersion) && (lexer->versions & lexer->doctypeVersion) != 0) return lexer->doctypeVersion;
  if (lexer->doctypeVersion != 0) ReportWarning(lexer, nullptr, nullptr, kWarnInconsistentVersion);
  return ChooseHTMLVersion(lexer);
}

const char* DetectedVersionName(HTMLLexer_Info* lexer) {
  const DoctypeVersion_Info* row = RowForVersion(ApparentHTMLVersion(lexer));
  if (row == nullptr) return nullptr;
  return lexer->isXHTML ? row->xhtmlName : row->htmlName;
}

HTMLNode_Info* GetDoctypeNode(const HTMLNode_Info* root) {
  for (HTMLNode_Info* child = root->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->nodeType == kHTMLDoctype) return child;
  }
  return nullptr;
}

HTMLNode_Info* FindHtmlElement(const HTMLNode_Info* root) {
  for (HTMLNode_Info* child = root->firstChild; child != nullptr; child = child->nextSibling) {
    // The null test matters if TagHtml itself is null: text and other nodes without a tag
    // definition would then compare equal to it.
    if (child->tagDef != nullptr && child->tagDef == TagHtml) return child;
  }
  return nullptr;
}

HTMLNode_Info* FindHeadElement(const HTMLNode_Info* root) {
  const HTMLNode_Info* html = FindHtmlElement(root);
  if (html == nullptr) return nullptr;
  for (HTMLNode_Info* child = html->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->tagDef != nullptr && child->tagDef == TagHead) return child;
  }
  return nullptr;
}

// Adds the namespace or corrects a differing one; a tree without an html element is left as it is.
void SetHtmlNamespace(HTMLLexer_Info* lexer, HTMLNode_Info* root, const char* ns) {
  HTMLNode_Info* html = FindHtmlElement(root);
  if (html == nullptr) return;
  HTMLAttr_Info* xmlns = FindNodeAttributeByName(html, "xmlns");
  if (xmlns == nullptr) {
    HTMLAttr_Info* value = CreateAttributeValue();
    if (value == nullptr) return;
    value->quoteChar = '"';
    value->name = DuplicateParserString("xmlns");
    value->value = DuplicateParserString(ns);
    // Either copy may have failed, so the attribute is linked in only once both exist; until then
    // it belongs to this function, which must free it.
    if (value->name == nullptr || value->value == nullptr) {
      FreeAttributeValue(value);
      return;
    }
    value->attrDef = FindAttrDefForValue(value);
    value->next = html->attributes;
    html->attributes = value;
    return;
  }
  if (xmlns->value == nullptr || std::strcmp(xmlns->value, ns) != 0) {
    ReportWarning(lexer, nullptr, html, kWarnInconsistentNamespace);
    char* copy = DuplicateParserString(ns);
    // If the copy fails, the old value stays although the warning has already gone out.
    if (copy != nullptr) SetAttributeValueText(xmlns, copy);
  }
}

// The malformed-doctype warning precedes every early return, so it appears even when the output is
// XML or the doctype is omitted.
bool ApplyHTMLDoctype(HTMLLexer_Info* lexer, HTMLNode_Info* root) {
  if (lexer->badDoctype) ReportWarning(lexer, nullptr, nullptr, kWarnMalformedDoctype);
  if (ParserOptions.outputXml) return true;
  HTMLNode_Info* doctype = GetDoctypeNode(root);
  HTMLVersionFlags version = 0;
  switch (ParserOptions.doctypeMode) {
    case kDoctypeOmit:
      DiscardNode(doctype);
      return true;
    case kDoctypeStrict:
      DiscardNode(doctype);
      // The node is gone, so the pointer must be cleared: the XHTML branch below passes doctype to
      // DiscardNode and would otherwise discard it a second time.
      doctype = nullptr;
      version = kVersionHTML40Strict;
      break;
    case kDoctypeLoose:
      DiscardNode(doctype);
      doctype = nullptr;
      version = kVersionHTML40Loose;
      break;
    case kDoctypeUser:
      // In user mode this value mainly gets past the zero test below. It shapes the text only when
      // doctypeText is null, and a Strict declaration is then written.
      version = kVersionHTML40Strict;
      break;
    default:
      if (doctype != nullptr) {
        // A doctype whose version was not recognised is left untouched, not replaced by a guess
        // from the content.
        if (lexer->doctypeVersion == 0) return false;
        if (IsSingleVersion(lexer->doctypeVersion) && (lexer->versions & lexer->doctypeVersion) != 0) return true;
      }
      version = ChooseHTMLVersion(lexer);
      break;
  }
  if (version == 0) return false;
  // XHTML input gets no HTML declaration: the doctype is dropped and the namespace on the html
  // element identifies the document instead.
  if (ParserOptions.inputXml || lexer->isXHTML) {
    DiscardNode(doctype);
    SetHtmlNamespace(lexer, root, kXhtmlNamespace);
    return true;
  }
  doctype = EnsureDoctypeNode(root);
  if (doctype == nullptr) return false;
  std::string text = "html PUBLIC ";
  if (ParserOptions.doctypeMode == kDoctypeUser && ParserOptions.doctypeText != nullptr) {
    // Inserted as it stands, so the option's text must bring its own quotes; ApplyXHTMLDoctype, in
    // contrast, adds them when they are missing.
    text += ParserOptions.doctypeText;
  } else if (version == kVersionHTML20) {
    text += "\"-//IETF//DTD HTML 2.0//EN\"";
  } else {
    text += "\"-//W3C//DTD ";
    // The row cannot be null here: version is nonzero and is one of the five single flags, each of
    // which has a row in the table.
    text += RowForVersion(version)->htmlName;
    text += "//EN\"";
  }
  SpanAppendedText(lexer, doctype, text);
  return true;
}

bool ApplyXHTMLDoctype(HTMLLexer_Info* lexer, HTMLNode_Info* root) {
  HTMLNode_Info* doctype = GetDoctypeNode(root);
  if (ParserOptions.doctypeMode == kDoctypeOmit) {
    DiscardNode(doctype);
    return true;
  }
  std::string publicId = kXhtmlTransitionalPublicId;
  std::string systemId = kTransitionalSystemId;
  // Transitional is the default. Automatic mode moves to Strict only while the content has kept
  // its Strict bit, which bare text in a block, for one, clears.
  if (ParserOptions.doctypeMode == kDoctypeStrict ||
      (ParserOptions.doctypeMode == kDoctypeAuto && (lexer->versions & kVersionHTML40Strict) != 0)) {
    publicId = kXhtmlStrictPublicId;
    systemId = kStrictSystemId;
  }
  SetHtmlNamespace(lexer, root, kXhtmlNamespace);
  doctype = EnsureDoctypeNode(root);
  if (doctype == nullptr) return false;
  if (ParserOptions.doctypeMode == kDoctypeUser && ParserOptions.doctypeText != nullptr) {
    publicId = ParserOptions.doctypeText;
    // The built-in address belongs to the built-in identifier and must not be paired with the
    // user's.
    systemId.clear();
  }
  std::string text = "html PUBLIC ";
  if (!publicId.empty() && publicId[0] == '"') {
    text += publicId;
  } else {
    text += "\"" + publicId + "\"";
  }
  // The 6 covers four blanks of indent and two quotes. The Transitional address has 55 characters,
  // so its line needs 61: a wrap of 61 or less drops the indent, 62 or more keeps it.
  if (systemId.size() + 6 >= static_cast<size_t>(ParserOptions.wrap)) {
    text += "\n\"";
  } else {
    text += "\n    \"";
  }
  text += systemId + "\"";
  SpanAppendedText(lexer, doctype, text);
  return false;
}

// Only the first child is examined, and a new declaration goes in front of everything. XML
// requires it to come first, so call this after the doctype step: EnsureDoctypeNode also prepends,
// and would push the declaration into second place. True means that the tree already began with
// one.
bool EnsureXMLDeclaration(HTMLLexer_Info* lexer, HTMLNode_Info* root) {
  HTMLNode_Info* first = root->firstChild;
  if (first != nullptr && first->nodeType == kHTMLProcInstr && NodeText(lexer, first).substr(0, 3) == "xml") return true;
  HTMLNode_Info* node = CreateNode();
  if (node == nullptr) return false;
  node->nodeType = kHTMLProcInstr;
  SpanAppendedText(lexer, node, "xml version=\"1.0\"");
  PrependChild(root, node);
  return false;
}

// Returns true only when a meta element was added. The content is matched by its beginning, in any
// case, so an earlier mark with more text after the name also counts and repeated runs do not pile
// up marks. Another program's generator meta neither blocks the new one nor is removed.
bool AddGeneratorMeta(HTMLLexer_Info* lexer, HTMLNode_Info* root) {
  HTMLNode_Info* head = FindHeadElement(root);
  if (head == nullptr) return false;
  for (HTMLNode_Info* child = head->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->tagDef != TagMeta || child->tagDef == nullptr) continue;
    const HTMLAttr_Info* name = FindNodeAttributeByName(child, "name");
    const HTMLAttr_Info* content = FindNodeAttributeByName(child, "content");
    if (name != nullptr && name->value != nullptr && CompareTextNoCase(name->value, "generator") == 0 &&
        content != nullptr && content->value != nullptr &&
        CompareTextNoCaseN(content->value, kGeneratorName, std::strlen(kGeneratorName)) == 0) {
      return false;
    }
  }
  HTMLNode_Info* meta = CreateImpliedElement(lexer, "meta");
  if (meta == nullptr) return false;
  AddNodeAttribute(meta, "content", kGeneratorName);
  AddNodeAttribute(meta, "name", "generator");
  PrependChild(head, meta);
  return true;
}

namespace {

// Public identifiers that begin so put a page in quirks mode: the document types of browsers and
// editors older than HTML 4.01, as the HTML standard lists them.
constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};
// HTML 4.01's loose document types: quirks mode without a system identifier, limited-quirks with one.
constexpr std::string_view kLoose401Prefixes[] = {"-//W3C//DTD HTML 4.01 Frameset//",
                                                  "-//W3C//DTD HTML 4.01 Transitional//"};
// These give limited-quirks mode with or without a system identifier, unlike the 4.01 pair above.
constexpr std::string_view kLimitedQuirksPrefixes[] = {"-//W3C//DTD XHTML 1.0 Frameset//",
                                                       "-//W3C//DTD XHTML 1.0 Transitional//"};

// The standard compares identifiers in ASCII case only.
bool SameNoCase(std::string_view a, std::string_view b) { return plat::EqualNoCase(a, b); }

bool IsDoctypeBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void SkipBlanks(std::string_view* text) {
  while (!text->empty() && IsDoctypeBlank(text->front())) text->remove_prefix(1);
}

// A quoted identifier at the text's start (either quote), taken off it; false when none stands there
// or its closing quote is missing (a browser then reads the page in quirks mode).
bool TakeQuoted(std::string_view* text, std::string_view* id) {
  SkipBlanks(text);
  if (text->empty() || (text->front() != '"' && text->front() != '\'')) return false;
  // Only the same kind of quote closes the identifier, so the other kind may appear inside it. For
  // "HTML" in quotes, close is 5: the identifier is the 4 characters from 1, and 6 are taken off
  // the text.
  const size_t close = text->find(text->front(), 1);
  if (close == std::string_view::npos) return false;
  *id = text->substr(1, close - 1);
  text->remove_prefix(close + 1);
  return true;
}

// On failure the text is left unchanged, so the caller can try the next keyword. No blank is
// required after the keyword.
bool TakeKeyword(std::string_view* text, std::string_view keyword) {
  if (!plat::StartsWithNoCase(*text, keyword)) return false;
  text->remove_prefix(keyword.size());
  return true;
}

}  // namespace

DocumentMode DoctypeDocumentMode(std::string_view text) {
  SkipBlanks(&text);
  size_t nameEnd = 0;
  while (nameEnd < text.size() && !IsDoctypeBlank(text[nameEnd])) ++nameEnd;
  // The whole name must be html, in any case; an empty declaration or a longer name such as
  // "htmlx" ends here.
  if (!SameNoCase(text.substr(0, nameEnd), "html")) return kModeQuirks;
  text.remove_prefix(nameEnd);
  SkipBlanks(&text);
  std::string_view publicId, systemId;
  bool hasPublic = false, hasSystem = false;
  if (TakeKeyword(&text, "PUBLIC")) {
    if (!TakeQuoted(&text, &publicId)) return kModeQuirks;
    hasPublic = true;
    SkipBlanks(&text);
    // A public identifier may stand alone, but whatever follows it must be a quoted system
    // identifier. Text after that one is ignored.
    if (!text.empty()) {
      if (!TakeQuoted(&text, &systemId)) return kModeQuirks;
      hasSystem = true;
    }
  } else if (TakeKeyword(&text, "SYSTEM")) {
    if (!TakeQuoted(&text, &systemId)) return kModeQuirks;
    hasSystem = true;
  } else if (!text.empty()) {
    // Reached for leftover text that starts with neither keyword; a plain "html" has none left and
    // goes on to no-quirks mode.
    return kModeQuirks;
  }
  const auto begins = [&](std::string_view prefix) { return plat::StartsWithNoCase(publicId, prefix); };
  if (hasSystem && SameNoCase(systemId, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
    return kModeQuirks;
  if (hasPublic) {
    // These are compared whole, not as prefixes: "HTML" as a prefix would catch every identifier
    // that merely starts with those letters.
    for (const std::string_view whole : {"-//W3O//DTD W3 HTML Strict 3.0//EN//", "-/W3C/DTD HTML 4.0 Transitional/EN",
                                         "HTML"})
      if (SameNoCase(publicId, whole)) return kModeQuirks;
    for (const std::string_view prefix : kQuirksPublicPrefixes)
      if (begins(prefix)) return kModeQuirks;
    // "-//W3C//DTD HTML 4.01 Transitional//EN" alone gives quirks mode, and with a system
    // identifier limited quirks. The 4.0 Transitional identifier never gets this far, as the list
    // above has already matched it.
    for (const std::string_view prefix : kLoose401Prefixes)
      if (begins(prefix)) return hasSystem ? kModeLimitedQuirks : kModeQuirks;
    for (const std::string_view prefix : kLimitedQuirksPrefixes)
      if (begins(prefix)) return kModeLimitedQuirks;
  }
  return kModeNoQuirks;
}
