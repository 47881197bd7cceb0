/*
 * Serialises a parsed HTML or XML tree as an XML document in UTF-8, turning what XML cannot hold
 * into comments or leaving it out. Each run passes over the tree twice: the first pass collects
 * the namespace prefixes in use, and the second writes the nodes. The order matters, because the
 * prefixes are declared on the document element's start tag, before the names that need them are
 * written. Both passes follow the parent or sibling links with loops, so deep nesting does not
 * consume call stack. Element and attribute names go through XmlName in both passes, which keeps
 * the collected prefixes in step with the written names.
 */
#include "tools/xhtmlwriter.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "htmlparser/htmlparser.h"
#include "htmlparser/xmltext.h"

namespace {

// A name of the parser's tree, which may be missing.
std::string_view TextOf(const char* text) { return text != nullptr ? text : std::string_view(); }

// The name has already been through XmlName, but the value is still unescaped; StartTag escapes it
// when writing.
struct Attribute {
  std::string name;
  std::string value;
};

// The node's attributes in source order (the parser keeps them reversed), each name once with its
// first value; a bare attribute gets its own name as value.
std::vector<Attribute> AttributesOf(const HTMLNode_Info* node) {
  std::vector<const HTMLAttr_Info*> list;
  for (const HTMLAttr_Info* a = node->attributes; a != nullptr; a = a->next) list.push_back(a);
  std::vector<Attribute> out;
  std::set<std::string> seen;
  // Reading the reversed list backwards restores source order, so for x="1" x="2" the first insert
  // into the set succeeds for "1" and the later "2" is skipped. Duplicates are compared after
  // XmlName, since two different source names that become equal would also break XML's rule of
  // unique attributes.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const HTMLAttr_Info* a = *it;
    std::string name = XmlName(TextOf(a->name), true);
    if (name.empty() || !seen.insert(name).second) continue;
    std::string value = a->value != nullptr ? a->value : name;
    // The name is already in the set by now, so a refused declaration also blocks later attributes
    // of the same name.
    if (XmlRefusesDeclaration(name, value)) continue;
    out.push_back({std::move(name), std::move(value)});
  }
  return out;
}

// End tag nodes count as elements too, so the writer gives them a start tag like the others.
bool IsElement(const HTMLNode_Info* node) {
  return node->nodeType == kHTMLStartTag || node->nodeType == kHTMLEmptyTag || node->nodeType == kHTMLEndTag;
}

// Every prefix that names of the subtree use, walked without recursion.
void CollectPrefixes(const HTMLNode_Info* root, std::set<std::string>* prefixes) {
  const HTMLNode_Info* node = root;
  while (node != nullptr) {
    if (IsElement(node)) {
      const std::string name = XmlName(TextOf(node->elementName));
      if (!XmlPrefixOf(name).empty()) prefixes->insert(XmlPrefixOf(name));
      for (const Attribute& a : AttributesOf(node)) {
        const std::string p = XmlPrefixOf(a.name);
        // An xmlns:p attribute declares a prefix rather than using one, and XML does not let xmlns
        // itself be declared.
        if (!p.empty() && p != "xmlns") prefixes->insert(p);
      }
    }
    if (node->firstChild != nullptr) {
      node = node->firstChild;
      continue;
    }
    while (node != nullptr && node != root && node->nextSibling == nullptr) node = node->parent;
    // The climb above stops at the first ancestor with a next sibling. Reaching the root ends the
    // walk, so siblings of the root are not visited.
    if (node == nullptr || node == root) break;
    node = node->nextSibling;
  }
  // The xml prefix is bound by definition and needs no declaration.
  prefixes->erase("xml");
}

// A doctype XML reads: a name, then PUBLIC with two literals or SYSTEM with one, or nothing.
bool IsWritableDoctype(std::string_view text) {
  // The three lambdas share this cursor and move it forward, so the order of their calls below is
  // the grammar being checked.
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
  };
  auto word = [&]() {
    const size_t from = i;
    while (i < text.size() && IsXmlNamePart(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(from, i - from);
  };
  auto literal = [&](bool publicId) {
    skip();
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    const char q = text[i++];
    while (i < text.size() && text[i] != q) {
      const auto c = static_cast<unsigned char>(text[i]);
      // strchr also matches the terminating zero of its list, so a NUL passes this test; the next
      // check refuses it as a control character.
      if (publicId && !(std::isalnum(c) || std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr)) return false;
      if (c >= 0x80 || c < 0x20) return false;
      ++i;
    }
    if (i >= text.size()) return false;
    ++i;
    return true;
  };
  skip();
  if (i >= text.size() || !IsXmlNameStart(static_cast<unsigned char>(text[i]))) return false;
  word();
  skip();
  // A bare name is enough, as in "html".
  if (i == text.size()) return true;
  const std::string_view keyword = word();
  if (keyword == "PUBLIC") {
    if (!literal(true) || !literal(false)) return false;
  } else if (keyword == "SYSTEM") {
    if (!literal(false)) return false;
  } else {
    return false;
  }
  skip();
  // Anything left over refuses the doctype, including an internal subset in brackets after the
  // literals.
  return i == text.size();
}

class Writer {
 public:
  Writer(FILE* out, const HTMLLexer_Info* lexer) : out_(out), lexer_(lexer) {}

  void Document(const HTMLNode_Info* root) {
    Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // The document element: the html element, else the first element; other elements at the top
    // (only XML input has them) go inside it, so that the file keeps one root.
    const HTMLNode_Info* top = nullptr;
    size_t elements = 0;
    for (const HTMLNode_Info* n = root->firstChild; n != nullptr; n = n->nextSibling) {
      if (IsElement(n) && !XmlName(TextOf(n->elementName)).empty()) {
        if (top == nullptr) top = n;
        ++elements;
      }
    }
    for (const HTMLNode_Info* n = root->firstChild; n != nullptr; n = n->nextSibling) {
      // The first top-level doctype is written ahead of any comments, even those before it in the
      // source, and the search then stops. Later top-level doctypes are dropped, since the loops
      // below pass over them.
      if (n->nodeType == kHTMLDoctype && top != nullptr) {
        const std::string_view text = NodeText(lexer_, n);
        if (IsWritableDoctype(text)) {
          Put("<!DOCTYPE ");
          Put(std::string(text));
          Put(">\n");
        } else {
          Comment("DOCTYPE " + std::string(text));
          Put("\n");
        }
        break;
      }
    }
    std::set<std::string> prefixes;
    CollectPrefixes(root, &prefixes);
    if (top == nullptr) {
      // Nothing but comments and the like: an empty document element keeps the file readable.
      for (const HTMLNode_Info* n = root->firstChild; n != nullptr; n = n->nextSibling) Misc(n);
      Put("<html xmlns=\"http://www.w3.org/1999/xhtml\"></html>\n");
      return;
    }
    for (const HTMLNode_Info* n = root->firstChild; n != top; n = n->nextSibling) {
      if (n->nodeType != kHTMLDoctype && !IsElement(n)) {
        Misc(n);
        Put("\n");
      }
    }
    rootPrefixes_ = prefixes;
    DocumentElement(top, elements);
    Put("\n");
    for (const HTMLNode_Info* n = top->nextSibling; n != nullptr; n = n->nextSibling) {
      // XML allows no text outside the document element. It is filtered here, while the loop
      // before the element relies on Misc writing nothing for text.
      if (!IsElement(n) && n->nodeType != kHTMLDoctype && n->nodeType != kHTMLText) {
        Misc(n);
        Put("\n");
      }
    }
  }

  // The stream's error flag stays set once a write fails, so a single check at the end covers the
  // unchecked calls in Put.
  bool Failed() const { return std::ferror(out_) != 0; }

 private:
  void Put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), out_); }
  void Put(const char* s) { std::fputs(s, out_); }

  void Comment(std::string_view text) {
    Put("<!--");
    Put(MendedXmlComment(XmlCharsOnly(text)));
    Put("-->");
  }

  // Nodes other than elements and text.
  void Misc(const HTMLNode_Info* n) {
    const std::string_view text = NodeText(lexer_, n);
    switch (n->nodeType) {
      case kHTMLComment: Comment(text); break;
      case kHTMLCData: {
        std::string plain = XmlCharsOnly(text);
        size_t at;
        while ((at = plain.find("]]>")) != std::string::npos) plain.replace(at, 3, "]]]]><![CDATA[>");
        Put("<![CDATA[" + plain + "]]>");
        break;
      }
      case kHTMLProcInstr: {
        // A target XML accepts (a name without a colon, not "xml") and no "?>" inside; else a comment.
        size_t end = 0;
        while (end < text.size() && IsXmlNamePart(static_cast<unsigned char>(text[end]))) ++end;
        const std::string target(text.substr(0, end));
        // The test for end > 0 must come first: it guarantees that the text is not empty before
        // its first and last characters are read. A target of "xml" is reserved, so a stray XML
        // declaration becomes a comment and cannot clash with the one Document writes.
        const bool writable = end > 0 && IsXmlNameStart(static_cast<unsigned char>(text[0])) &&
                              CompareTextNoCase(target.c_str(), "xml") != 0 &&
                              (end == text.size() || text[end] == ' ') &&
                              text.find("?>") == std::string_view::npos && text.back() != '?';
        if (writable) {
          Put("<?" + XmlCharsOnly(text) + "?>");
        } else {
          Comment("?" + std::string(text));
        }
        break;
      }
      case kHTMLSection: Comment("[" + std::string(text) + "]"); break;
      case kHTMLAsp: Comment("%" + std::string(text) + "%"); break;
      case kHTMLJste: Comment("#" + std::string(text) + "#"); break;
      case kHTMLPhp: Comment("?php " + std::string(text)); break;
      // Reached for a doctype nested inside an element, or for one at the top when there is no
      // document element.
      case kHTMLDoctype: Comment("DOCTYPE " + std::string(text)); break;
      default: break;
    }
  }

  void StartTag(const HTMLNode_Info* n, const std::string& name, bool empty, bool declarePrefixes) {
    Put("<" + name);
    std::vector<Attribute> attributes = AttributesOf(n);
    for (const Attribute& a : attributes) Put(" " + a.name + "=\"" + XmlEscapedText(a.value, true) + "\"");
    if (declarePrefixes) {
      for (const std::string& p : rootPrefixes_) {
        // A declaration already on the element wins, because repeating xmlns:p would be a
        // duplicate attribute. Otherwise prefix p gets the fixed namespace start followed by p,
        // which gives different prefixes different names.
        bool declared = false;
        for (const Attribute& a : attributes) declared = declared || a.name == "xmlns:" + p;
        if (!declared) Put(" xmlns:" + p + "=\"" + std::string(kUndeclaredPrefixNamespace) + p + "\"");
      }
    }
    Put(empty ? " />" : ">");
  }

  // The node and everything below it, walked without recursion.
  void Subtree(const HTMLNode_Info* start, bool declarePrefixes) {
    struct Open {
      const HTMLNode_Info* node;
      std::string name;
    };
    // The ancestors of the current node whose children are being written, with their written
    // names, so that end tags match without calling XmlName again.
    std::vector<Open> open;
    const HTMLNode_Info* n = start;
    for (;;) {
      bool descended = false;
      if (n->nodeType == kHTMLText) {
        Put(XmlEscapedText(NodeText(lexer_, n), false));
      } else if (IsElement(n)) {
        const std::string name = XmlName(TextOf(n->elementName));
        const bool declare = declarePrefixes && n == start;
        if (name.empty()) {
          // A name XML cannot read: its content is kept, without the element.
        } else if (n->firstChild == nullptr) {
          const bool emptyModel = n->tagDef != nullptr && (n->tagDef->model & ModelEmpty) != 0;
          // For HTML input only elements with an empty content model use the short form, so br
          // gives <br /> but a childless p gives <p></p>. An HTML parser would read <p /> as an
          // unclosed start tag.
          if (emptyModel || ParserOptions.inputXml) {
            StartTag(n, name, true, declare);
          } else {
            StartTag(n, name, false, declare);
            Put("</" + name + ">");
          }
        } else {
          StartTag(n, name, false, declare);
        }
        if (n->firstChild != nullptr) {
          // Pushed even when the name is empty: the climb below needs the entry to find its way
          // back, and the empty name tells it to write no end tag.
          open.push_back({n, name});
          n = n->firstChild;
          descended = true;
        }
      } else {
        Misc(n);
      }
      if (descended) continue;
      // Moves to the next node, closing elements that are finished. In <p><i>x</i>y</p>, x has no
      // sibling, so i is popped and closed, and then its sibling y is next; after y, p is closed
      // and the walk returns.
      for (;;) {
        if (n == start) return;
        if (n->nextSibling != nullptr) {
          n = n->nextSibling;
          break;
        }
        const Open o = open.back();
        open.pop_back();
        if (!o.name.empty()) Put("</" + o.name + ">");
        n = o.node;
      }
    }
  }

  // The document element with the other top-level elements (only XML input has them) inside it.
  void DocumentElement(const HTMLNode_Info* top, size_t elements) {
    if (elements <= 1) {
      Subtree(top, true);
      return;
    }
    const std::string name = XmlName(TextOf(top->elementName));
    // Always written in the long form, even if this element has no children, because the other
    // top-level elements follow inside it. Its name is not empty, as Document picks only elements
    // with a usable name.
    StartTag(top, name, false, true);
    for (const HTMLNode_Info* c = top->firstChild; c != nullptr; c = c->nextSibling) Subtree(c, false);
    for (const HTMLNode_Info* c = top->nextSibling; c != nullptr; c = c->nextSibling) {
      // Comments and other nodes are left out here because Document writes them after the end tag.
      if (IsElement(c)) Subtree(c, false);
    }
    Put("</" + name + ">");
  }

  FILE* out_;
  const HTMLLexer_Info* lexer_;
  std::set<std::string> rootPrefixes_;
};

}  // namespace

// The stream stays open and is not flushed, so the result covers only errors the stream has
// recorded so far, including any from before the call.
bool WriteXhtmlDocument(FILE* out, const HTMLLexer_Info* lexer, const HTMLNode_Info* root) {
  Writer writer(out, lexer);
  writer.Document(root);
  return !writer.Failed();
}
