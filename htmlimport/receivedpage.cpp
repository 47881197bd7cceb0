// The page of a received message's HTML part, written for a browser. The sender is a stranger and the
// page is opened by the reader: it keeps the message's look (style sheets, tables, fonts, pictures by
// "cid:") and nothing that runs, loads from outside or sends anything away. The rules are the mail
// import's: links keep only the schemes MailMayLinkTo keeps, a picture from outside the message refuses
// the page as it refuses the import.
//
// The page is read by our lexer from the decoded UTF-8 text and written anew, token by token, in one
// plain form: names from a short list of elements and attributes, every value quoted and escaped,
// every text escaped. So a browser reads exactly the tokens written here, whatever tricks the sender's
// bytes held; nothing of the sender's markup is copied through.
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlimport/receivedcss.h"
#include "htmlparser/htmlparser.h"
#include "mime/mimereader.h"
#include "mime/utf8page.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"

namespace {

bool InList(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Elements written as they came (without the attributes the page may not keep). Everything a browser
// would run, frame, submit, or read in another namespace is absent; so is every element whose content
// a browser reads as raw text, but for style, whose content is checked.
bool IsKeptElement(std::string_view name) {
  return InList(name, {"html", "head", "body", "title", "style", "meta", "div", "span", "p", "br", "hr", "h1",
                       "h2", "h3", "h4", "h5", "h6", "a", "img", "map", "area", "table", "thead", "tbody", "tfoot",
                       "tr", "td", "th", "caption", "colgroup", "col", "ul", "ol", "li", "dl", "dt", "dd", "b", "i",
                       "u", "s", "strike", "em", "strong", "small", "big", "sub", "sup", "font", "center",
                       "blockquote", "pre", "code", "tt", "kbd", "samp", "var", "cite", "q", "abbr", "acronym",
                       "address", "del", "ins", "mark", "section", "article", "header", "footer", "nav", "aside",
                       "main", "figure", "figcaption", "wbr", "bdo", "bdi", "nobr", "details", "summary", "time",
                       "label", "dfn"});
}

// Elements left out with everything inside them: what runs, frames or plays, and the other namespaces,
// whose content a browser reads by other rules.
bool IsDroppedWithContent(std::string_view name) {
  return InList(name, {"script", "iframe", "object", "applet", "noembed", "noframes", "frameset", "template", "svg",
                       "math", "audio", "video", "canvas", "xml", "select", "textarea"});
}

// Elements that never have content or an end tag.
bool IsVoid(std::string_view name) { return InList(name, {"br", "hr", "img", "area", "col", "wbr", "meta"}); }

// Attributes of look and structure that any kept element may carry.
bool IsKeptAttribute(std::string_view element, std::string_view name) {
  if (InList(name, {"style", "class", "id", "title", "lang", "dir", "align", "valign", "width", "height", "border",
                    "cellpadding", "cellspacing", "bgcolor", "color", "face", "size", "colspan", "rowspan", "alt",
                    "nowrap", "hspace", "vspace", "span", "start", "clear", "rules", "frame", "summary", "headers",
                    "scope", "abbr", "axis", "char", "charoff", "noshade", "compact", "text", "link", "vlink",
                    "alink", "leftmargin", "topmargin", "rightmargin", "bottommargin", "marginwidth",
                    "marginheight", "datetime", "open", "background"}))
    return true;
  if (name == "type") return InList(element, {"ol", "ul", "li"});
  if (name == "value") return element == "li";
  if (name == "name") return InList(element, {"a", "map", "meta"});
  if (name == "content") return element == "meta";
  if (name == "href" || name == "target") return element == "a" || element == "area";
  if (name == "shape" || name == "coords") return element == "area";
  if (name == "src" || name == "usemap") return element == "img";
  if (name == "media") return element == "style";
  return false;
}

bool StartsCid(std::string_view address) {
  return address.size() >= 4 && plat::EqualNoCase(address.substr(0, 4), "cid:");
}

void AppendEscaped(std::string* out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"':
        if (attribute) *out += "&quot;";
        else *out += c;
        break;
      case '\0': break;
      default: *out += c; break;
    }
  }
}

class PageWriter {
 public:
  PageWriter(bool outsidePictures, const std::function<bool(std::string_view)>& write)
      : outsidePictures_(outsidePictures), write_(write) {}

  RTStatus Run(std::string_view page) {
    // The tables are built on first use: a program that parsed nothing yet has none.
    if (CountTagDefs() == 0 && PrepareHTMLParser(1) != kRTOk) return kRTNoMemory;
    PrepareHTMLParser(0);
    ParserOptions.charEncoding = kEncodingUtf8;
    DeriveDependentOptions();
    HTMLInput_Info* input = OpenMemoryInput(page.data(), static_cast<uint32_t>(page.size()));
    HTMLLexer_Info* lexer = input != nullptr ? CreateHTMLLexer(input) : nullptr;
    RTStatus status = lexer == nullptr ? kRTNoMemory : kRTOk;
    if (lexer != nullptr) {
      input->lexer = lexer;
      lexer_ = lexer;
      while (status == kRTOk) {
        HTMLNode_Info* token = ReadNextToken(lexer, kReadPreformatted);
        if (token == nullptr) break;
        status = Token(token);
        FreeNodeChain(token);
      }
    }
    if (status == kRTOk && !declared_) status = Put(kUtf8PageDeclaration) ? kRTOk : kRTFileOpenFailed;
    if (status == kRTOk && !Flush()) status = kRTFileOpenFailed;
    DestroyHTMLLexer(lexer);
    FreeParserMemory(input);
    if (status == kRTOk && GetParserFault().status != kRTOk) status = GetParserFault().status;
    return status;
  }

 private:
  RTStatus Token(HTMLNode_Info* token) {
    const int type = token->nodeType;
    const std::string_view name = token->elementName != nullptr ? token->elementName : "";
    const bool start = type == kHTMLStartTag || type == kHTMLEmptyTag;
    // What raw content a start tag brings along is read now, with its end tag, so that it is never
    // read as markup.
    HTMLNode_Info* content = nullptr;
    const bool raw =
        type == kHTMLStartTag && token->tagDef != nullptr && token->tagDef->parseContent == ParseScriptContent;
    if (raw) content = ReadScriptContent(lexer_, token);
    const RTStatus status = Element(token, type, name, start, raw, content);
    if (content != nullptr) FreeNodeChain(content);
    return status;
  }

  RTStatus Element(HTMLNode_Info* token, int type, std::string_view name, bool start, bool raw,
                   HTMLNode_Info* content) {
    // Inside a left-out element everything is left out, up to its own end tag.
    if (!skipping_.empty()) {
      if (type == kHTMLEndTag && name == skipping_) {
        if (--skipDepth_ == 0) skipping_.clear();
      } else if (type == kHTMLStartTag && name == skipping_ && !raw) {
        ++skipDepth_;
      }
      return kRTOk;
    }
    if (type == kHTMLDoctype) {
      if (declared_ || wroteDoctype_) return kRTOk;
      wroteDoctype_ = true;
      std::string text = "<!DOCTYPE";
      std::string_view inner = NodeText(lexer_, token);
      text += ' ';
      for (const char c : inner)
        if (c != '<' && c != '>' && c != '\0') text += c;
      text += '>';
      return Put(text) ? kRTOk : kRTFileOpenFailed;
    }
    if (type == kHTMLText) {
      const std::string_view text = NodeText(lexer_, token);
      if (!declared_ && text.find_first_not_of(" \t\r\n\f") != std::string_view::npos && !Declare())
        return kRTFileOpenFailed;
      return Write(text, false);
    }
    if (type != kHTMLStartTag && type != kHTMLEmptyTag && type != kHTMLEndTag) return kRTOk;  // comments and the rest
    if (start && IsDroppedWithContent(name)) {
      // A tag written "<x/>" or one whose content was read with it ends here.
      if (type == kHTMLStartTag && !raw) {
        skipping_ = std::string(name);
        skipDepth_ = 1;
      }
      return kRTOk;
    }
    if (!IsKeptElement(name)) return kRTOk;  // the tag goes, what it holds stays
    if (name == "style" && start) {
      std::string_view sheet = content != nullptr ? NodeText(lexer_, content) : std::string_view();
      // The lexer keeps a comment around a sheet ("<!-- ... -->", as mail programs write it) as "<"
      // and ">", which CSS would read as the start of the first rule: they go.
      const size_t first = sheet.find_first_not_of(" \t\r\n\f");
      if (first != std::string_view::npos && sheet[first] == '<') {
        sheet.remove_prefix(first + 1);
        const size_t last = sheet.find_last_not_of(" \t\r\n\f");
        if (last != std::string_view::npos && sheet[last] == '>') sheet = sheet.substr(0, last);
      }
      if (FindNoCase(sheet, "</style") != std::string_view::npos) return kRTOk;
      if (!Declare()) return kRTFileOpenFailed;
      std::string text = "<style";
      WriteAttributes(token, name, &text);
      text += '>';
      text += KeptCss(sheet, CssPlace::kSheet);
      text += "</style>";
      return Put(text) ? kRTOk : kRTFileOpenFailed;
    }
    if (name == "style") return kRTOk;  // written whole with its start tag
    if (type == kHTMLEndTag) {
      if (IsVoid(name)) return kRTOk;
      if (name == "title") inTitle_ = false;
      if (!declared_ && (name == "head" || name == "html")) {
        if (!Declare()) return kRTFileOpenFailed;
      }
      std::string text = "</";
      text += name;
      text += '>';
      return Put(text) ? kRTOk : kRTFileOpenFailed;
    }
    if (inTitle_) return kRTOk;  // a title is text only
    if (name == "img") {
      const HTMLAttr_Info* src = First(token, "src");
      if (src != nullptr && src->value != nullptr && !StartsCid(src->value) && !outsidePictures_)
        return kMimeExternalImageRefused;
    }
    if (name == "meta" && (First(token, "name") == nullptr || First(token, "http-equiv") != nullptr ||
                           First(token, "charset") != nullptr))
      return kRTOk;
    const bool head = name == "head";
    if (!head && name != "html" && !Declare()) return kRTFileOpenFailed;
    std::string text = "<";
    text += name;
    WriteAttributes(token, name, &text);
    text += '>';
    if (type == kHTMLEmptyTag && !IsVoid(name)) text += "</" + std::string(name) + ">";
    else if (name == "title") inTitle_ = true;
    if (!Put(text)) return kRTFileOpenFailed;
    if (head && !declared_) return Declare() ? kRTOk : kRTFileOpenFailed;
    return kRTOk;
  }

  static std::string_view::size_type FindNoCase(std::string_view text, std::string_view what) {
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
      if (text.size() - at >= what.size() && plat::EqualNoCase(text.substr(at, what.size()), what)) return at;
    return std::string_view::npos;
  }

  static const HTMLAttr_Info* First(const HTMLNode_Info* token, const char* name) {
    // The lexer keeps the attributes in reverse source order: the first written is the last listed.
    const HTMLAttr_Info* found = nullptr;
    for (const HTMLAttr_Info* a = token->attributes; a != nullptr; a = a->next)
      if (a->name != nullptr && std::strcmp(a->name, name) == 0) found = a;
    return found;
  }

  // The attributes the page keeps, in source order, each name once with its first value.
  void WriteAttributes(const HTMLNode_Info* token, std::string_view element, std::string* text) {
    std::vector<const HTMLAttr_Info*> attributes;
    for (const HTMLAttr_Info* a = token->attributes; a != nullptr; a = a->next)
      if (a->name != nullptr) attributes.push_back(a);
    std::reverse(attributes.begin(), attributes.end());
    std::vector<std::string_view> written;
    for (const HTMLAttr_Info* a : attributes) {
      const std::string_view name = a->name;
      std::string_view value = a->value != nullptr ? a->value : "";
      if (!IsKeptAttribute(element, name) || std::find(written.begin(), written.end(), name) != written.end())
        continue;
      if (name == "href" && !MailMayLinkTo(value)) continue;
      // A picture comes from the message; from outside only where the note allows it, and never by
      // a scheme a link may not have.
      if ((name == "background" || name == "src") && !StartsCid(value) && !(outsidePictures_ && MailMayLinkTo(value)))
        continue;
      std::string kept;
      if (name == "style") {
        kept = KeptCss(value, CssPlace::kStyleAttribute);
        if (kept.find_first_not_of(" \t\n") == std::string::npos) continue;
        value = kept;
      }
      if (name == "usemap" && (value.empty() || value[0] != '#')) continue;
      written.push_back(name);
      *text += ' ';
      *text += name;
      *text += "=\"";
      AppendEscaped(text, value, true);
      *text += '"';
    }
  }

  // The page's own declaration of UTF-8, once, before anything but the doctype, the html start tag,
  // the head start tag and blanks.
  bool Declare() {
    if (declared_) return true;
    declared_ = true;
    return Put(kUtf8PageDeclaration);
  }

  // Escaped straight into the pending output, a piece at a time: a text of any size (a message's
  // whole body may be one) costs no copy of its own size.
  RTStatus Write(std::string_view text, bool attribute) {
    for (size_t at = 0; at < text.size(); at += kPiece) {
      AppendEscaped(&pending_, text.substr(at, kPiece), attribute);
      if (pending_.size() >= kPiece && !Flush()) return kRTFileOpenFailed;
    }
    return kRTOk;
  }

  // The page goes out in pieces of some size, not a call per token.
  static constexpr size_t kPiece = 1u << 16;
  bool Put(std::string_view text) {
    pending_ += text;
    return pending_.size() < kPiece || Flush();
  }
  bool Flush() {
    if (pending_.empty()) return true;
    const bool ok = write_(pending_);
    pending_.clear();
    return ok;
  }

  const bool outsidePictures_;
  const std::function<bool(std::string_view)>& write_;
  HTMLLexer_Info* lexer_ = nullptr;
  std::string pending_;
  std::string skipping_;
  size_t skipDepth_ = 0;
  bool declared_ = false;
  bool wroteDoctype_ = false;
  bool inTitle_ = false;
};

}  // namespace

RTStatus WriteReceivedPage(std::string_view page, plat::NoteHandle note,
                           const std::function<bool(std::string_view)>& write) try {
  // The reader's own rule: a note that allows delayed pictures allows pictures from outside.
  char allowed[3] = {};
  size_t length = 0;
  const bool outsidePictures =
      plat::ItemGetText(note, "$DelayedImagesOK", allowed, sizeof allowed, &length) == plat::kOK &&
      plat::EqualNoCase(std::string_view(allowed, strnlen(allowed, 2)), "ok");
  PageWriter writer(outsidePictures, write);
  return writer.Run(page);
} catch (const std::bad_alloc&) {
  return kRTNoMemory;
}
