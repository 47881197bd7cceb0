// What of a received message's CSS its page keeps, decided on the tokens a browser reads.
//
// The CSS is read in units as a browser's parser cuts it: at-rules (to their ';' or their block),
// rules (a prelude and its block), and in a block or a style attribute declarations (to their ';').
// Each unit is written into a buffer of its own while it is read; when it ends, it goes to the output
// or it goes whole. A block whose prelude was kept is read unit by unit in turn, so one declaration
// that loads costs only itself; a block whose prelude went is passed over. Brackets are followed with
// a stack of the closers they wait for, never by recursion: a sender's nesting costs memory linear in
// it, never the stack. At the end the output is read again and must hold nothing that loads.
#include "htmlimport/receivedcss.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "htmlimport/csstokens.h"
#include "platform/nocase.h"

namespace {

using css::Token;
using css::TokenType;

bool IsMessageAddress(std::string_view address) {
  return address.size() >= 4 && plat::EqualNoCase(address.substr(0, 4), "cid:");
}

std::string Lowered(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower;
}

// A name lowered and without its vendor prefix: "-WebKit-Image-Set" is "image-set".
std::string BareName(std::string_view name) {
  std::string bare = Lowered(name);
  if (bare.size() > 1 && bare[0] == '-' && bare[1] != '-') {
    const size_t dash = bare.find('-', 1);
    if (dash != std::string::npos) bare.erase(0, dash + 1);
  }
  return bare;
}

bool InList(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The closer a token opens a bracket for (0 for none), and the closer a token is (0 for none).
char OpensFor(TokenType type) {
  switch (type) {
    case TokenType::kFunction:
    case TokenType::kOpenParen: return ')';
    case TokenType::kOpenSquare: return ']';
    case TokenType::kOpenCurly: return '}';
    default: return 0;
  }
}
char Closer(TokenType type) {
  switch (type) {
    case TokenType::kCloseParen: return ')';
    case TokenType::kCloseSquare: return ']';
    case TokenType::kCloseCurly: return '}';
    default: return 0;
  }
}

// Whether what was seen so far would load from outside the message or run, token by token: a url
// token with an address other than "cid:"; url() and src() unless their first argument is a "cid:"
// string; the functions that take an address as a string, or run; @import; a bad url.
class LoadCheck {
 public:
  void See(const Token& token) {
    if (addressDue_ && token.type != TokenType::kWhitespace) {
      addressDue_ = false;
      if (token.type != TokenType::kString || !IsMessageAddress(token.value)) loads_ = true;
    }
    switch (token.type) {
      case TokenType::kUrl:
        if (!IsMessageAddress(token.value)) loads_ = true;
        break;
      case TokenType::kBadUrl: loads_ = true; break;
      case TokenType::kFunction: {
        const std::string name = BareName(token.value);
        if (name == "url" || name == "src")
          addressDue_ = true;
        else if (InList(name, {"image-set", "image", "cross-fade", "element", "expression"}))
          loads_ = true;
        break;
      }
      case TokenType::kAtKeyword:
        if (BareName(token.value) == "import") loads_ = true;
        break;
      default: break;
    }
  }
  bool Loads() const { return loads_; }

 private:
  bool loads_ = false;
  bool addressDue_ = false;
};

class Filter {
 public:
  explicit Filter(CssPlace place) {
    contexts_.push_back(place == CssPlace::kSheet ? Context::kTopRules : Context::kBlock);
  }

  void Take(const Token& token) {
    if (!skipping_.empty()) {
      Skip(token);
      return;
    }
    if (!brackets_.empty()) {
      Add(token);
      return;
    }
    const Context context = contexts_.back();
    if (kind_ == Unit::kMaybeDeclaration && TakeAfterName(token)) return;
    if (TakeStructure(token, context)) return;
    StartUnit(token, context);
    Add(token);
  }

  std::string Finish() {
    if (skipping_.empty()) {
      if (kind_ == Unit::kDeclaration || kind_ == Unit::kAtRule || kind_ == Unit::kNone) {
        // What the end of the text left open, closed.
        while (!brackets_.empty()) {
          Token close;
          close.type = brackets_.back() == ')' ? TokenType::kCloseParen
                       : brackets_.back() == ']' ? TokenType::kCloseSquare
                                                 : TokenType::kCloseCurly;
          Add(close);
        }
        Keep();
      } else {
        Drop();
      }
    }
    while (contexts_.size() > 1) CloseContext();
    return std::move(out_);
  }

 private:
  // What a block holds: the rules of a sheet's top level (around which "<!--" and "-->" may stand),
  // the rules of a group rule (@media, @supports, ...), or declarations with rules nested among them.
  enum class Context : uint8_t { kTopRules, kRules, kBlock };
  enum class Unit : uint8_t { kNone, kAtRule, kRule, kMaybeDeclaration, kDeclaration };

  // After a name in a block, blanks and a ':' make the unit a declaration; anything else makes it a
  // nested rule ("a:hover {", "p {"). True when the token was taken.
  bool TakeAfterName(const Token& token) {
    if (token.type == TokenType::kWhitespace) {
      Add(token);
      return true;
    }
    if (token.type == TokenType::kColon) {
      kind_ = Unit::kDeclaration;
      if (refusedName_) bad_ = true;
      Add(token);
      return true;
    }
    kind_ = Unit::kRule;
    return false;
  }

  // Blanks, and the tokens that end a unit, open its block or close the block it stands in. True when
  // the token was taken; false when it is part of the unit like any other.
  bool TakeStructure(const Token& token, Context context) {
    switch (token.type) {
      case TokenType::kWhitespace: Add(token); return true;
      case TokenType::kOpenCurly:
        if (kind_ == Unit::kDeclaration && custom_) return false;  // a block in a custom property's value
        OpenBlock(context);
        return true;
      case TokenType::kSemicolon: return TakeSemicolon(token, context);
      case TokenType::kCloseCurly:
        if (contexts_.size() == 1) return false;  // a stray '}' is part of what it stands in
        if (kind_ == Unit::kRule) Drop();
        else Keep();
        CloseContext();
        return true;
      case TokenType::kCdo:
      case TokenType::kCdc:
        // Around a sheet these markers stand for nothing.
        if (context != Context::kTopRules || kind_ != Unit::kNone) return false;
        Keep();
        return true;
      default: return false;
    }
  }

  bool TakeSemicolon(const Token& token, Context context) {
    if (kind_ == Unit::kDeclaration || kind_ == Unit::kAtRule || (kind_ == Unit::kNone && context == Context::kBlock)) {
      Add(token);
      Keep();
      return true;
    }
    // A rule's prelude: a block ends it unfinished there; in a list of rules it runs on to its '{'.
    if (context != Context::kBlock) return false;
    Drop();
    return true;
  }

  // The first token of a unit tells what it is: an at-rule, a name in a block that may begin a
  // declaration, else a rule.
  void StartUnit(const Token& token, Context context) {
    if (kind_ != Unit::kNone) return;
    if (token.type == TokenType::kAtKeyword) {
      kind_ = Unit::kAtRule;
      group_ = InList(BareName(token.value),
                      {"media", "supports", "document", "layer", "container", "scope", "starting-style"});
    } else if (token.type == TokenType::kIdent && context == Context::kBlock) {
      kind_ = Unit::kMaybeDeclaration;
      custom_ = token.value.compare(0, 2, "--") == 0;
      refusedName_ = plat::EqualNoCase(token.value, "behavior") || plat::EqualNoCase(token.value, "-ms-behavior") ||
                     plat::EqualNoCase(token.value, "-moz-binding");
    } else {
      kind_ = Unit::kRule;
    }
  }

  void Add(const Token& token) {
    check_.See(token);
    if (!bad_ && (check_.Loads() || !Write(token))) {
      bad_ = true;
      unit_.clear();
      ranges_.Reset();
    }
    if (const char closer = OpensFor(token.type)) brackets_.push_back(closer);
    else if (!brackets_.empty() && Closer(token.type) == brackets_.back()) brackets_.pop_back();
  }

  void Skip(const Token& token) {
    if (const char closer = OpensFor(token.type)) skipping_.push_back(closer);
    else if (Closer(token.type) == skipping_.back()) skipping_.pop_back();
  }

  // The prelude read so far gets its block: kept, the block is read unit by unit; else passed over.
  void OpenBlock(Context context) {
    if (bad_) {
      Drop();
      skipping_.push_back('}');  // it is empty: nothing was being passed over
      return;
    }
    const Context inner = kind_ == Unit::kAtRule && group_ && context != Context::kBlock ? Context::kRules
                                                                                          : Context::kBlock;
    Token open;
    open.type = TokenType::kOpenCurly;
    Write(open);
    Keep();
    contexts_.push_back(inner);
  }

  void CloseContext() {
    Token close;
    close.type = TokenType::kCloseCurly;
    css::AppendToken(&out_, &outEnd_, close);
    contexts_.pop_back();
    Drop();
  }

  // The token into the unit, in its plain form; false for a token without one.
  bool Write(const Token& token) {
    if (!css::AppendToken(&unit_, &unitEnd_, token)) return false;
    ranges_.Wrote(&unit_, token);
    return true;
  }

  void Keep() {
    if (!bad_) {
      // A unit ends with ';', '{' or the end of its block or of the text, none of which goes on a
      // unicode range: its ranges are all decided within it.
      ranges_.Flush(&unit_);
      out_ += unit_;
      outEnd_ = unitEnd_;
    }
    Drop();
  }

  void Drop() {
    unit_.clear();
    ranges_.Reset();
    unitEnd_ = outEnd_;
    kind_ = Unit::kNone;
    bad_ = custom_ = group_ = refusedName_ = false;
    check_ = LoadCheck();
    brackets_.clear();
  }

  std::vector<Context> contexts_;
  std::string out_;
  css::WrittenEnd outEnd_;
  // The unit being read: its plain text, where that text ends, what it is, whether it goes.
  std::string unit_;
  css::WrittenEnd unitEnd_;
  css::RangeSettler ranges_;  // the unit's "u"s an older tokenizer would start a range at
  Unit kind_ = Unit::kNone;
  bool bad_ = false;
  bool custom_ = false;       // a declaration of a custom property ("--x")
  bool group_ = false;        // an at-rule whose block holds rules
  bool refusedName_ = false;  // a declaration that would bind behaviour
  LoadCheck check_;
  std::string brackets_;  // the closers the unit's open brackets wait for, innermost last
  std::string skipping_;  // the same, of a block being passed over
};

// Whether the written CSS, read again, holds nothing that loads and nothing without a plain form.
bool LoadsNothing(std::string_view written) {
  css::Tokenizer tokens(written);
  LoadCheck check;
  Token token;
  while (tokens.Next(&token)) {
    check.See(token);
    if (check.Loads() || token.type == TokenType::kBadString || token.type == TokenType::kCdo ||
        (token.type == TokenType::kDelim && (token.value == "<" || token.value == "\\")))
      return false;
  }
  return true;
}

}  // namespace

std::string KeptCss(std::string_view css, CssPlace place) {
  Filter filter(place);
  css::Tokenizer tokens(css);
  Token token;
  while (tokens.Next(&token)) filter.Take(token);
  // Read alike by the tokenizers that still make unicode-range tokens (settled unit by unit as the
  // units were written): none of them finds an address where ours finds a string.
  std::string kept = filter.Finish();
  if (!LoadsNothing(kept)) kept.clear();
  return kept;
}
