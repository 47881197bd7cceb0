// The page of a received message's HTML part, written for a browser. The sender is a stranger and the
// page is opened by the reader: it keeps the message's look (style sheets, tables, fonts, pictures by
// "cid:") and nothing that runs, loads from outside or sends anything away. The rules are the mail
// import's: links keep only the schemes MailMayLinkTo keeps, a picture from outside the message refuses
// the page as it refuses the import (mime/outsidepicture.h).
//
// The page is read by our lexer from the decoded UTF-8 text and written anew, token by token, in one
// plain form: names from a short list of elements and attributes, every value quoted and escaped,
// every text escaped. So a browser reads exactly the tokens written here, whatever tricks the sender's
// bytes held; nothing of the sender's markup is copied through. Where a browser's tokeniser reads
// text up to an end tag (title, style and the like), the writer reads the sender's text by the same
// rule, and writes it so that the browser is back where the writer is at that element's end.
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlimport/receivedcss.h"
#include "htmlparser/htmlparser.h"
#include "htmlparser/xmltext.h"
#include "mime/mimereader.h"
#include "mime/outsidepicture.h"
#include "mime/utf8page.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"

namespace {

bool InList(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Elements written as they came (without the attributes the page may not keep). Everything a browser
// would run, frame, submit, or read in another namespace is absent; so is every element whose content
// a browser reads as text, but for title (written as text) and style (its sheet checked).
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

// What a browser's tokeniser reads as text after a start tag is read by its rule (BrowserRawTextOf,
// ReadRawTextContent), the import's rule for mail too. noscript is read as markup, as a browser that
// runs no script reads it; its tags are not written.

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
  if (name == "reversed") return element == "ol";
  if (name == "name") return InList(element, {"a", "map", "meta"});
  if (name == "content") return element == "meta";
  if (name == "href" || name == "target" || name == "rel") return element == "a" || element == "area";
  if (name == "shape" || name == "coords") return element == "area";
  if (name == "src" || name == "usemap") return element == "img";
  if (name == "media") return element == "style";
  return false;
}

bool StartsCid(std::string_view address) {
  return address.size() >= 4 && plat::EqualNoCase(address.substr(0, 4), "cid:");
}

// The bytes of the UTF-8 sequence that a byte starts (1 for a byte that starts none).
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// The UTF-8 text escaped; a character a page may not hold (a control a sender wrote, raw or as a
// reference the parser read) is written as U+FFFD, as a browser shows it.
void AppendEscaped(std::string* out, std::string_view text, bool attribute) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto lead = static_cast<unsigned char>(c);
    if (lead >= 0x80) {
      const size_t n = Utf8SequenceLength(lead);
      uint32_t code = n == 1 ? 0 : lead & (0x7F >> n);
      bool whole = n > 1 && at + n <= text.size();
      for (size_t i = 1; whole && i < n; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        whole = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
      }
      if (!whole) {
        *out += kReplacement;  // no UTF-8: a browser shows U+FFFD for the byte too
        continue;
      }
      if (IsPageChar(code)) {
        out->append(text.substr(at, n));
      } else {
        *out += kReplacement;
      }
      at += n - 1;
      continue;
    }
    if (lead != 0 && !IsPageChar(lead)) {
      *out += kReplacement;
      continue;
    }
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
  PageWriter(bool outsidePictures, const std::function<bool(std::string_view)>& write, OutsidePicture_Info* refused)
      : outsidePictures_(outsidePictures), write_(write), refused_(refused) {}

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
      lexer->keepNbsp = 1;  // a sender's non-breaking spaces hold empty lines and aligned amounts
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
    // The content a browser reads as text is read now, by the browser's rule, with its end tag: none
    // of it is ever read as markup, and nothing after its end is read as its content.
    const RawTextKind kind = start ? BrowserRawTextOf(name) : RawTextKind::kNone;
    if (kind != RawTextKind::kNone) {
      // The references of a title or textarea stay as they came: a browser reads them there.
      bool ended = false;
      HTMLNode_Info* text = ReadRawTextContent(lexer_, name, kind, false, &ended);
      const std::string content(text != nullptr ? NodeText(lexer_, text) : std::string_view());
      FreeNodeChain(text);
      return skipping_.empty() ? RawElement(token, name, kind, content) : kRTOk;
    }
    const RTStatus status = Element(token, type, name, start);
    return status == kRTOk ? Preformatted(token, type, name) : status;
  }

  // Preformatted text (a pre, or an element whose style keeps white space) reads as the sender wrote
  // it: its tabs as they came, not blanks to the next stop of the source, and the line end after a
  // tag, which the lexer drops. After a pre's own start tag a browser drops one line end, so the one
  // written there keeps the first line as it was. A line end after the tag of raw content (a style,
  // a script) was that content's and is gone with it. Elsewhere white space is the browser's to
  // collapse.
  RTStatus Preformatted(const HTMLNode_Info* token, int type, std::string_view name) {
    if (!skipping_.empty()) return kRTOk;
    if (type == kHTMLStartTag && !IsVoid(name)) {
      if (KeepsWhiteSpace(token, name)) {
        preformatted_.push_back({std::string(name), 1});
      } else if (!preformatted_.empty() && preformatted_.back().Name == name) {
        ++preformatted_.back().Depth;
      }
    } else if (type == kHTMLEndTag && !preformatted_.empty() && preformatted_.back().Name == name) {
      if (--preformatted_.back().Depth == 0) preformatted_.pop_back();
    }
    lexer_->input->keepTabs = preformatted_.empty() ? 0 : 1;
    if (token->lineBreakAfter && (type == kHTMLStartTag || type == kHTMLEmptyTag) && !preformatted_.empty())
      return Put("\n") ? kRTOk : kRTFileOpenFailed;
    return kRTOk;
  }

  // A pre, or a kept element styled "white-space: pre", "pre-wrap" or "break-spaces" (the last
  // declaration holds).
  static bool KeepsWhiteSpace(const HTMLNode_Info* token, std::string_view name) {
    if (name == "pre") return true;
    const HTMLAttr_Info* style = First(token, "style");
    if (style == nullptr || style->value == nullptr || !IsKeptElement(name)) return false;
    std::string css;
    for (const char c : std::string_view(style->value)) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
        css += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    bool keeps = false;
    for (size_t at = css.find("white-space:"); at != std::string::npos; at = css.find("white-space:", at + 1)) {
      if (at > 0 && css[at - 1] != ';' && css[at - 1] != '{') continue;  // "-webkit-white-space", "xwhite-space"
      const std::string_view value = std::string_view(css).substr(at + 12);
      keeps = value.rfind("break-spaces", 0) == 0 || (value.rfind("pre", 0) == 0 && value.rfind("pre-line", 0) != 0);
    }
    return keeps;
  }

  // An element whose content a browser reads as text. A title is written with its text escaped (its
  // character references stay as they came: a browser reads them there as it would have); the text of
  // xmp and plaintext is shown, as preformatted text; a style sheet is checked and written so that it
  // holds no "<"; the rest go with their content.
  RTStatus RawElement(HTMLNode_Info* token, std::string_view name, RawTextKind kind, std::string_view content) {
    if (name == "style") return Sheet(token, content);
    if (name != "title" && name != "xmp" && name != "plaintext") return kRTOk;
    if (!Declare()) return kRTFileOpenFailed;
    const std::string_view tag = name == "title" ? "title" : "pre";
    std::string text = "<";
    text += tag;
    if (name == "title") WriteAttributes(token, name, &text);
    text += '>';
    if (!Put(text)) return kRTFileOpenFailed;
    if (kind == RawTextKind::kReferences) {
      for (size_t at = 0; at < content.size();) {
        const size_t amp = std::min(content.find('&', at), content.size());
        if (Write(content.substr(at, amp - at), false) != kRTOk) return kRTFileOpenFailed;
        if (amp < content.size() && !Put("&")) return kRTFileOpenFailed;
        at = amp + 1;
      }
    } else if (Write(content, false) != kRTOk) {
      return kRTFileOpenFailed;
    }
    text = "</";
    text += tag;
    text += '>';
    return Put(text) ? kRTOk : kRTFileOpenFailed;
  }

  // A style sheet, without the at-rules and declarations that would load from outside or run. No "<"
  // of it reaches the page: one that is left after the comment marks around the sheet is written as
  // the CSS escape of the same character, so that no end tag, nor anything else, can stand in it.
  RTStatus Sheet(HTMLNode_Info* token, std::string_view sheet) {
    // Mail programs write a sheet inside "<!--" and "-->", which CSS reads as nothing.
    const size_t first = sheet.find_first_not_of(" \t\r\n\f");
    if (first != std::string_view::npos && sheet.substr(first, 4) == "<!--") {
      sheet.remove_prefix(first + 4);
      const size_t last = sheet.find_last_not_of(" \t\r\n\f");
      if (last != std::string_view::npos && last >= 2 && sheet.substr(last - 2, 3) == "-->") sheet = sheet.substr(0, last - 2);
    }
    const std::string kept = KeptCss(sheet, CssPlace::kSheet);
    sheet = kept;
    if (!Declare()) return kRTFileOpenFailed;
    std::string text = "<style";
    WriteAttributes(token, "style", &text);
    text += '>';
    for (size_t at = 0; at < sheet.size();) {
      const size_t lt = std::min(sheet.find('<', at), sheet.size());
      text.append(sheet, at, lt - at);
      if (lt < sheet.size()) text += "\\3c ";
      at = lt + 1;
    }
    text += "</style>";
    return Put(text) ? kRTOk : kRTFileOpenFailed;
  }

  RTStatus Element(HTMLNode_Info* token, int type, std::string_view name, bool start) {
    // Inside a left-out element everything is left out, up to its own end tag.
    if (!skipping_.empty()) {
      if (type == kHTMLEndTag && name == skipping_) {
        if (--skipDepth_ == 0) skipping_.clear();
      } else if (type == kHTMLStartTag && name == skipping_) {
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
      // A tag written "<x/>" ends here.
      if (type == kHTMLStartTag) {
        skipping_ = std::string(name);
        skipDepth_ = 1;
      }
      return kRTOk;
    }
    // A picture from outside refuses the page, also where the page would leave its element out: the
    // import reads the same elements, and a message is refused on both or on neither.
    if (start && !outsidePictures_ && LoadsOutsidePicture(token, refused_)) return kMimeExternalImageRefused;
    if (!IsKeptElement(name)) return kRTOk;  // the tag goes, what it holds stays
    if (BrowserRawTextOf(name) != RawTextKind::kNone) return kRTOk;  // written whole with its start tag
    if (type == kHTMLEndTag) {
      if (IsVoid(name)) return kRTOk;
      if (!declared_ && (name == "head" || name == "html")) {
        if (!Declare()) return kRTFileOpenFailed;
      }
      std::string text = "</";
      text += name;
      text += '>';
      return Put(text) ? kRTOk : kRTFileOpenFailed;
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
    if (!Put(text)) return kRTFileOpenFailed;
    if (head && !declared_) return Declare() ? kRTOk : kRTFileOpenFailed;
    return kRTOk;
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
    std::string_view rel;  // the sender's link types, written after the rest
    for (const HTMLAttr_Info* a : attributes) {
      const std::string_view name = a->name;
      std::string_view value = a->value != nullptr ? a->value : "";
      if (!IsKeptAttribute(element, name) || std::find(written.begin(), written.end(), name) != written.end())
        continue;
      if (name == "rel") {
        rel = value;
        written.push_back(name);
        continue;
      }
      if (name == "href" && !MailMayLinkTo(value)) continue;
      // A picture comes from the message; from outside only where the note allows it, and never by
      // a scheme a link may not have.
      std::string kept;
      if (name == "background" || name == "src") {
        kept = BrowserAddress(value);
        if (!StartsCid(kept) && !(outsidePictures_ && MailMayLinkTo(kept))) continue;
        value = kept;
      }
      if (name == "style") {
        kept = KeptCss(value, CssPlace::kStyleAttribute);
        if (kept.find_first_not_of(" \t\n") == std::string::npos) continue;
        value = kept;
      }
      if (name == "usemap" && (value.empty() || value[0] != '#')) continue;
      written.push_back(name);
      // A boolean attribute: present or not, whatever value the sender gave it.
      if (name == "reversed") {
        *text += " reversed";
        continue;
      }
      *text += ' ';
      *text += name;
      *text += "=\"";
      AppendEscaped(text, value, true);
      *text += '"';
    }
    const std::string types =
        ReceivedLinkTypes(rel, std::find(written.begin(), written.end(), "target") != written.end());
    if (!types.empty()) {
      *text += " rel=\"";
      AppendEscaped(text, types, true);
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
    for (size_t at = 0, end = 0; at < text.size(); at = end) {
      // A piece ends at the start of a character, never inside one.
      end = std::min(text.size(), at + kPiece);
      while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      AppendEscaped(&pending_, text.substr(at, end - at), attribute);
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
  OutsidePicture_Info* refused_;
  HTMLLexer_Info* lexer_ = nullptr;
  std::string pending_;
  std::string skipping_;
  size_t skipDepth_ = 0;
  // The open elements that keep white space, each with the count of its name's elements open in it.
  struct Kept {
    std::string Name;
    size_t Depth;
  };
  std::vector<Kept> preformatted_;
  bool declared_ = false;
  bool wroteDoctype_ = false;
};

}  // namespace

RTStatus WriteReceivedPage(std::string_view page, plat::NoteHandle note, const std::function<bool(std::string_view)>& write,
                           OutsidePicture_Info* refused) try {
  PageWriter writer(NoteAllowsOutsidePictures(note), write, refused);
  return writer.Run(page);
} catch (const std::bad_alloc&) {
  return kRTNoMemory;
}

std::string ReceivedLinkTypes(std::string_view senders, bool newWindow) {
  std::string joined;
  std::unordered_set<std::string> seen{"opener"};  // lower case
  const auto add = [&](std::string_view type) {
    std::string lower(type);
    for (char& c : lower) c = static_cast<char>(plat::FoldAscii(c));
    if (!seen.insert(std::move(lower)).second) return;
    if (!joined.empty()) joined += ' ';
    joined += type;
  };
  if (newWindow) {
    add("noopener");
    add("noreferrer");
  }
  constexpr std::string_view kBlanks = " \t\n\f\r";
  for (size_t at = senders.find_first_not_of(kBlanks); at != std::string_view::npos;
       at = senders.find_first_not_of(kBlanks, at)) {
    const size_t end = std::min(senders.find_first_of(kBlanks, at), senders.size());
    add(senders.substr(at, end - at));
    at = end;
  }
  return joined;
}
