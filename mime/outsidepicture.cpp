#include "mime/outsidepicture.h"

#include <cstring>
#include <new>

#include "platform/nocase.h"

namespace {

bool IsElementTag(const HTMLNode_Info* node) {
  return node != nullptr && (node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag) &&
         node->elementName != nullptr;
}

bool Named(const char* name, std::string_view wanted) { return name != nullptr && plat::EqualNoCase(name, wanted); }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The attributes of the element that name a picture: src of img and v:imagedata, src of an input of
// type image, background of the body and of a table and its parts (where a browser shows it).
bool NamesPicture(const HTMLNode_Info* element, const char* attribute) {
  const char* name = element->elementName;
  if (Named(attribute, "background")) {
    for (const std::string_view holder : {"body", "table", "thead", "tbody", "tfoot", "tr", "td", "th"})
      if (Named(name, holder)) return true;
    return false;
  }
  if (!Named(attribute, "src")) return false;
  if (Named(name, "img") || Named(name, "v:imagedata")) return true;
  if (!Named(name, "input")) return false;
  for (const HTMLAttr_Info* a = element->attributes; a != nullptr; a = a->next)
    if (Named(a->name, "type") && a->value != nullptr && plat::EqualNoCase(a->value, "image")) return true;
  return false;
}

}  // namespace

std::string BrowserAddress(std::string_view written) {
  const auto strippedEnd = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (!written.empty() && strippedEnd(written.front())) written.remove_prefix(1);
  while (!written.empty() && strippedEnd(written.back())) written.remove_suffix(1);
  std::string address;
  address.reserve(written.size());
  for (const char c : written)
    if (c != '\t' && c != '\n' && c != '\r') address += c;
  return address;
}

bool LoadsOutsidePicture(const HTMLNode_Info* element, OutsidePicture_Info* found) {
  if (!IsElementTag(element)) return false;
  // The lexer lists the attributes from the last written: the first written that loads is named.
  const HTMLAttr_Info* first = nullptr;
  for (const HTMLAttr_Info* a = element->attributes; a != nullptr; a = a->next) {
    // An attribute without a value names no address.
    if (a->name == nullptr || a->value == nullptr || !NamesPicture(element, a->name)) continue;
    if (!plat::StartsWithNoCase(BrowserAddress(a->value), "cid:")) first = a;
  }
  if (first == nullptr) return false;
  if (found != nullptr) {
    found->Element = Lower(element->elementName);
    found->Attribute = Lower(first->name);
    found->Address = first->value;
  }
  return true;
}

RTStatus FindOutsidePicture(std::string_view html, OutsidePicture_Info* found) try {
  if (found != nullptr) *found = OutsidePicture_Info{};
  // The tables are built on first use: a program that parsed nothing yet has none.
  if (CountTagDefs() == 0 && PrepareHTMLParser(1) != kRTOk) return kRTNoMemory;
  PrepareHTMLParser(0);
  ParserOptions.charEncoding = kEncodingUtf8;
  DeriveDependentOptions();
  HTMLInput_Info* input = OpenMemoryInput(html.data(), static_cast<uint32_t>(html.size()));
  HTMLLexer_Info* lexer = input != nullptr ? CreateHTMLLexer(input) : nullptr;
  RTStatus status = lexer == nullptr ? kRTNoMemory : kRTOk;
  if (lexer != nullptr) {
    input->lexer = lexer;
    lexer->browserRawText = 1;  // as the import reads mail
    for (bool done = false; !done;) {
      HTMLNode_Info* token = ReadNextToken(lexer, kReadPreformatted);
      if (token == nullptr) break;
      done = LoadsOutsidePicture(token, found);
      // What a script or style element holds is its text, as the parse reads it: never tags.
      if (!done && token->nodeType == kHTMLStartTag && token->tagDef != nullptr &&
          token->tagDef->parseContent == ParseScriptContent) {
        if (HTMLNode_Info* content = ReadScriptContent(lexer, token)) FreeNodeChain(content);
      }
      FreeNodeChain(token);
    }
  }
  DestroyHTMLLexer(lexer);
  FreeParserMemory(input);
  if (status == kRTOk && GetParserFault().status != kRTOk) status = GetParserFault().status;
  return status;
} catch (const std::bad_alloc&) {
  return kRTNoMemory;
}

std::string DescribeOutsidePicture(const OutsidePicture_Info& picture) {
  constexpr size_t kShownName = 40;
  constexpr size_t kShownAddress = 100;
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto shown = [](std::string_view text, size_t most) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < most; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b < 0x20 || b >= 0x7F || b == '"')
        out += {'%', kHex[b >> 4], kHex[b & 15]};
      else
        out += static_cast<char>(b);
    }
    if (text.size() > most) out += "...";
    return out;
  };
  std::string line = "<" + shown(picture.Element, kShownName);
  if (picture.Element == "input") line += " type=\"image\"";
  line += " " + shown(picture.Attribute, kShownName) + "=\"" + shown(picture.Address, kShownAddress) + "\">";
  return line;
}

bool NoteAllowsOutsidePictures(plat::NoteHandle note) {
  char allowed[3] = {};
  size_t length = 0;
  return plat::ItemGetText(note, "$DelayedImagesOK", allowed, sizeof allowed, &length) == plat::kOK &&
         plat::StartsWithNoCase(std::string_view(allowed, strnlen(allowed, 2)), "ok");
}
