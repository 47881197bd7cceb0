// The `a` element: a named anchor, a Notes link (from an in-page reference, a path into a database or
// a replica address), a file-attachment hotspot (attachlinks.cpp) or a URL hotspot styled by the
// element's CSS. What was consumed is told to the walker through HotspotOpen, LinkTextTaken and
// SkipNextImage.
//
// The Notes link builders read the link from the chunk's six link texts and its CallKind; they are
// filled here for one link and emptied again right after it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "builders/links.h"
#include "htmlimport/computedstyle.h"
#include "htmlimport/imageimport.h"
#include "htmlimport/internal.h"
#include "htmlimport/nodelookup.h"
#include "htmlimport/stylesheet.h"
#include "htmlimport/walk.h"
#include "htmlparser/entities.h"
#include "htmlparser/htmlparser.h"
#include "htmlparser/xmltext.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/elemprops.h"
#include "store/propstr.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/signatures.h"

namespace {

constexpr std::string_view kClipboardPrefix = "~clipbrd.ncf";
constexpr std::string_view kZeroUnid = "00000000000000000000000000000000";
constexpr size_t kUnidChars = 32;
constexpr size_t kReplicaChars = 16;
constexpr const char* kDefaultDoclinkText = "Link";
constexpr const char* kLinkStyleBlue = "Blue +Underline";
// Link kinds of the chunk's CallKind: a link record alone, or a hotspot carrying visible text.
constexpr uint16_t kLinkRecordOnly = 1;
constexpr uint16_t kLinkWithText = 3;
// Fixed parts of the anchor and target records before their texts.
constexpr size_t kAnchorFixedSize = 10;
constexpr size_t kTargetFixedSize = 12;
constexpr size_t kOptionValueMax = 512;

using plat::FindNoCaseIn;
using plat::HoldsNoCase;

bool IsHexText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view AttributeText(const HTMLNode_Info* node, const char* name) {
  const HTMLAttr_Info* attr = FindAttribute(node, name);
  return attr != nullptr && attr->value != nullptr ? std::string_view(attr->value) : std::string_view();
}

// The universal id as 32 upper-case digits: file part high and low word, note part high and low word.
// Eight upper-case hex digits of the word, the first the highest (asked once per link: no format
// string parsed each time).
void PutHex8(std::string& out, uint32_t word) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(word >> shift) & 0xF];
}

std::string UnidText(const plat::UniversalNoteId& unid) {
  std::string text;
  text.reserve(kUnidChars);
  for (const uint32_t word : {unid.File[1], unid.File[0], unid.Note.Innards[1], unid.Note.Innards[0]})
    PutHex8(text, word);
  return text;
}

std::string ReplicaText(plat::DbHandle db) {
  plat::TimeDate replica{};
  if (db == 0 || plat::DbGetReplicaId(db, &replica) != plat::kOK) return std::string(kReplicaChars, '0');
  std::string text;
  text.reserve(kReplicaChars);
  PutHex8(text, replica.Innards[1]);
  PutHex8(text, replica.Innards[0]);
  return text;
}

// A CSS value of the element (its own style, then the rules), or none.
std::optional<std::string> StyleOf(HTMLNode_Info* node, const char* property, const HTMLImport_Info* import) {
  if (const CSSProperty known = property != nullptr ? CSSPropertyByName(property) : CSSProperty::Count;
      known != CSSProperty::Count) {
    const char* kept = ComputedText(import, node, known);
    if (kept == nullptr) return std::nullopt;
    return std::string(kept);
  }
  char* value = ImportStyleValue(import, node, property);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  FreeParserMemory(value);
  return text;
}

// Every blank the generator wrote as "%20" back as a blank.
std::string DecodeBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && text.substr(i, 3) == "%20") {
      out.push_back(' ');
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The text an anchor shows: its text nodes in document order (not those of a script or style inside
// it, which show nothing), the first of them, and how many there are. One walk of the subtree, by
// the parent links.
struct AnchorText {
  HTMLNode_Info* First = nullptr;
  std::string Text;
  size_t TextNodes = 0;
};

bool HidesItsText(const HTMLNode_Info* node) {
  return node->elementName != nullptr &&
         (CompareTextNoCase(node->elementName, "script") == 0 || CompareTextNoCase(node->elementName, "style") == 0);
}

AnchorText CollectAnchorText(const HTMLLexer_Info* lexer, HTMLNode_Info* element) {
  AnchorText found;
  if (lexer == nullptr) return found;
  for (HTMLNode_Info* n = element->firstChild; n != nullptr;) {
    if (n->nodeType == kHTMLText && n->textStart < n->textEnd) {
      if (found.First == nullptr) found.First = n;
      found.Text += NodeText(lexer, n);
      ++found.TextNodes;
    }
    if (n->firstChild != nullptr && !HidesItsText(n) && n->nodeType != kHTMLComment) {
      n = n->firstChild;
      continue;
    }
    while (n != element && n->nextSibling == nullptr) n = n->parent;
    if (n == element) break;
    n = n->nextSibling;
  }
  return found;
}

// One Notes link being put together: the chunk's link texts and kind, filled for one call of the
// builder and emptied afterwards whatever happened (the chunk's own kind comes back).
class NotesLink {
 public:
  explicit NotesLink(AlterContext_Info* walk)
      : walk_(walk), savedKind_(walk->chunk != nullptr ? walk->chunk->CallKind : 0) {}
  ~NotesLink() { Clear(); }
  NotesLink(const NotesLink&) = delete;
  NotesLink& operator=(const NotesLink&) = delete;

  uint16_t Kind = kLinkRecordOnly;
  std::string Replica, View{kZeroUnid}, Note{kZeroUnid}, Comment, Server, Anchor;

  // The link record (and for kind 3 its hotspot, closed again) with the visible text: the text node
  // itself through the import's text writer when one node holds it, else the text.
  RTStatus Emit(HTMLImport_Info* import, HTMLNode_Info* textNode, const std::string& text) {
    TavloRTChunk* chunk = walk_->chunk;
    if (chunk == nullptr) return kRTBadArgument;
    walk_->number1 = walk_->number2 = walk_->number3 = walk_->number4 = 0;
    chunk->CallKind = Kind;
    const std::string* parts[6] = {&Replica, &View, &Note, &Comment, &Server, &Anchor};
    for (int slot = 1; slot <= 6; ++slot) {
      const std::string& part = *parts[slot - 1];
      // A text no record could hold is refused before its length is taken to 16 bits.
      if (part.size() > kMaxAppendRecord) return kRTNoMemory;
      const RTStatus st = chunk->SetEventRetString(slot, part.c_str(), static_cast<uint16_t>(part.size()));
      if (st != kRTOk) return st;
    }
    if (text.size() > kMaxAppendRecord) return kRTNoMemory;
    HTMLNode_Info* before = import->CurrentNode;
    import->CurrentNode = textNode;
    const RTStatus st = EmitDocLinkHotspot(text.empty() ? nullptr : text.c_str(), static_cast<uint16_t>(text.size()),
                                           walk_, 1);
    import->CurrentNode = before;
    return st;
  }

 private:
  void Clear() {
    if (walk_->chunk == nullptr) return;
    for (int slot = 1; slot <= 6; ++slot) walk_->chunk->CleanupEventRetString(slot);
    walk_->number1 = walk_->number2 = walk_->number3 = walk_->number4 = 0;
    walk_->chunk->CallKind = savedKind_;
  }
  AlterContext_Info* walk_;
  uint16_t savedKind_;
};

// The 32 characters at `at` when they are there.
std::string_view IdAt(std::string_view text, size_t at) {
  return at + kUnidChars <= text.size() ? text.substr(at, kUnidChars) : std::string_view();
}

class AnchorImport {
 public:
  AnchorImport(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node)
      : walk_(walk), import_(import), node_(node) {}

  RTStatus Run();
  // The named anchor of an element's id that an in-page link names.
  RTStatus WriteIdAnchor(std::string_view id) { return WriteNamedAnchor(id); }

 private:
  RTStatus WriteNamedAnchor(std::string_view name);
  RTStatus WriteTarget(std::string_view target);
  RTStatus WriteLinkTypes(std::string_view types);
  RTStatus InPageLink();
  bool DatabasePathForm(std::string* replica, std::string_view* rest);
  RTStatus DatabasePathLink(const std::string& replica, std::string_view rest);
  bool ReplicaAddressForm(std::string* replica, std::string_view* rest, std::string_view* server);
  RTStatus ReplicaAddressLink(const std::string& replica, std::string_view rest, std::string_view server);
  RTStatus URLHotspot();
  void BuildLinkStyle();
  std::string ButtonLook() const;
  std::string UnderlineColour() const;

  // The anchor's text in LMBCS, and the node that alone holds it (null when several do).
  void TakeAnchorText(std::string* text, HTMLNode_Info** single);
  std::string DefaultViewID();
  const std::string& NoteUnid();
  std::string Title() const { return ImportTextToLmbcs(import_, AttributeText(node_, "title")); }
  // The anchor the link goes to, in LMBCS (a long one cut, and said so).
  std::string LinkAnchor() const {
    std::string anchor = ImportTextToLmbcs(import_, anchorPart_);
    CutLongName(import_, "link's anchor", anchorPart_, &anchor);
    return anchor;
  }

  AlterContext_Info* walk_;
  HTMLImport_Info* import_;
  HTMLNode_Info* node_;
  std::string_view href_;
  // The sender's own decoration of the link leaves out the underline (BuildLinkStyle).
  bool notUnderlined_ = false;
  std::string anchorPart_;
  std::string noteUnid_;
  bool haveUnid_ = false;
};

const std::string& AnchorImport::NoteUnid() {
  if (!haveUnid_) {
    haveUnid_ = true;
    plat::OriginatorId oid{};
    const plat::NoteHandle note = ImportNote(walk_);
    noteUnid_ = note != 0 && plat::NoteGetOriginatorId(note, &oid) == plat::kOK ? UnidText(plat::UnidOf(oid))
                                                                                  : std::string(kZeroUnid);
  }
  return noteUnid_;
}

// Found once per import: the originator id of the database's default view, or zeros.
std::string AnchorImport::DefaultViewID() {
  if (import_->DefaultViewID[0] == '\0') {
    std::string id(kZeroUnid);
    const plat::DbHandle db = ImportDatabase(walk_);
    plat::NoteHandle view = 0;
    if (db != 0 && plat::NoteOpen(db, plat::kDefaultViewNoteId, 0, &view) == plat::kOK) {
      plat::OriginatorId oid{};
      if (plat::NoteGetOriginatorId(view, &oid) == plat::kOK) id = UnidText(plat::UnidOf(oid));
      plat::NoteClose(view);
    }
    std::memcpy(import_->DefaultViewID, id.c_str(), kUnidChars + 1);
  }
  return std::string(import_->DefaultViewID, strnlen(import_->DefaultViewID, kDefaultViewIDSize - 1));
}

void AnchorImport::TakeAnchorText(std::string* text, HTMLNode_Info** single) {
  const AnchorText shown = CollectAnchorText(import_->Lexer, node_);
  *text = ImportTextToLmbcs(import_, shown.Text);
  *single = shown.TextNodes == 1 ? shown.First : nullptr;
}

RTStatus AnchorImport::WriteNamedAnchor(std::string_view name) {
  std::string lmbcs = ImportTextToLmbcs(import_, name);
  CutLongName(import_, "anchor name", name, &lmbcs);
  std::string record(kAnchorFixedSize + lmbcs.size(), '\0');
  uint8_t* r = reinterpret_cast<uint8_t*>(record.data());
  plat::PutU16(r, kSigAnchor);
  plat::PutU16(r + 2, static_cast<uint16_t>((record.size() + 1) & ~size_t{1}));
  plat::PutU16(r + kAnchorNameLengthAt, static_cast<uint16_t>(lmbcs.size()));
  std::memcpy(r + kAnchorFixedSize, lmbcs.data(), lmbcs.size());
  RTStatus st = AppendCDRecord(r, kSigAnchor, static_cast<uint32_t>(record.size()), &walk_->writer);
  if (st == kRTOk) st = AppendPendingText("", 0, ImportTextTemplate(walk_), import_);
  return st;
}

RTStatus AnchorImport::WriteTarget(std::string_view target) {
  std::string lmbcs = ImportTextToLmbcs(import_, target);
  CutLongName(import_, "link target", target, &lmbcs);
  std::string record(kTargetFixedSize + lmbcs.size(), '\0');
  uint8_t* r = reinterpret_cast<uint8_t*>(record.data());
  plat::PutU16(r, kSigTarget);
  plat::PutU16(r + 2, static_cast<uint16_t>(record.size()));
  plat::PutU16(r + kAnchorNameLengthAt, static_cast<uint16_t>(lmbcs.size()));
  std::memcpy(r + kTargetFixedSize, lmbcs.data(), lmbcs.size());
  const uint32_t length = static_cast<uint32_t>((record.size() + 1) & ~size_t{1});
  record.resize(length, '\0');
  return AppendCDRecord(reinterpret_cast<uint8_t*>(record.data()), kSigTarget, length, &walk_->writer);
}

// A reference to a named anchor of this page: a link to the current note that shows the element's text.
RTStatus AnchorImport::InPageLink() {
  std::string text;
  HTMLNode_Info* single = nullptr;
  TakeAnchorText(&text, &single);
  NotesLink link(walk_);
  link.Kind = kLinkWithText;
  link.Replica = ReplicaText(ImportDatabase(walk_));
  link.View = DefaultViewID();
  link.Note = NoteUnid();
  link.Comment = text;
  link.Server = "*NONE*";
  link.Anchor = LinkAnchor();
  const RTStatus st = link.Emit(import_, single, text);
  import_->HotspotOpen = 0;
  // Only a written link took the text; otherwise the walker writes it as plain text.
  if (st == kRTOk) import_->LinkTextTaken = 1;
  return st;
}

// "/" and the base path, or "/__", 16 replica digits and ".nsf" at the 20th character.
bool AnchorImport::DatabasePathForm(std::string* replica, std::string_view* rest) {
  if (import_->ResolveDoclinks == 0 || href_.size() < 2 || href_[0] != '/' || href_[1] == '/' ||
      HoldsNoCase(href_, "$FILE"))
    return false;
  const std::string_view base(import_->BasePathname, strnlen(import_->BasePathname, kBasePathnameSize));
  const std::string_view after = href_.substr(1);
  // An empty base path would take every server-relative address for this database.
  if (!base.empty() && plat::StartsWithNoCase(after, base)) {
    *replica = ReplicaText(ImportDatabase(walk_));
    *rest = after.size() > base.size() + 1 ? after.substr(base.size() + 1) : std::string_view();
  } else if (href_.size() >= 22 && href_.substr(1, 2) == "__" && plat::EqualNoCase(href_.substr(19, 4), ".nsf") &&
             IsHexText(href_.substr(3, kReplicaChars))) {
    *replica = std::string(href_.substr(3, kReplicaChars));
    *rest = href_.substr(23);
  } else {
    return false;
  }
  if (!rest->empty() && rest->front() == '/') rest->remove_prefix(1);
  return true;
}

// A database link, or a view or document link when the rest of the path names them.
RTStatus AnchorImport::DatabasePathLink(const std::string& replica, std::string_view rest) {
  NotesLink link(walk_);
  link.Kind = kLinkRecordOnly;
  link.Replica = replica;
  const bool openDocument = HoldsNoCase(rest, "OpenDocument");
  const bool openView = HoldsNoCase(rest, "OpenView");
  // The 32 characters of a document id count when the end, '?', '!' or '#' follows them (with
  // "OpenDocument"), or the end or '#'.
  auto documentAt = [&](size_t at) -> std::string_view {
    const std::string_view id = IdAt(rest, at);
    if (id.empty()) return id;
    const size_t after = at + kUnidChars;
    if (after == rest.size() || rest[after] == '#') return id;
    if (openDocument && (rest[after] == '?' || rest[after] == '!')) return id;
    return {};
  };
  if (rest.size() > kUnidChars &&
      ((openDocument && rest[32] == '/') || (openView && (rest[32] == '?' || rest[32] == '!')) ||
       (rest.size() > 64 && rest[32] == '/' && (rest.size() == 65 || rest[65] == '#')))) {
    link.View = Upper(rest.substr(0, kUnidChars));
    if (rest[32] == '/') {
      const std::string_view note = documentAt(33);
      if (!note.empty()) link.Note = Upper(note);
    }
  } else if (openDocument && rest.substr(0, 2) == "0/") {
    link.View = DefaultViewID();
    const std::string_view note = documentAt(2);
    if (!note.empty()) link.Note = Upper(note);
  }
  std::string text;
  HTMLNode_Info* single = nullptr;
  const HTMLNode_Info* first = node_->firstChild;
  const bool withText = first != nullptr && !(first->elementName != nullptr && CompareTextNoCase(first->elementName, "img") == 0);
  if (withText) {
    TakeAnchorText(&text, &single);
    link.Kind = kLinkWithText;
  }
  const std::string title = Title();
  if (!title.empty()) link.Comment = title;
  link.Anchor = LinkAnchor();
  const RTStatus st = link.Emit(import_, single, text);
  // The builder closed the hotspot it opened; the walker is asked for no second end.
  import_->HotspotOpen = 0;
  if (st == kRTOk) {
    if (withText) import_->LinkTextTaken = 1;
    import_->SkipNextImage = 1;
  }
  return st;
}

// "/__", 16 replica digits and ".nsf" (any case: the generator writes ".NSF"), or "notes://", a
// server and a '/' followed by the replica digits.
//
// The server the address names before the database (the generator writes the link's server hint
// there) is kept as the link's server hint, so that the link is written back to the same address.
bool AnchorImport::ReplicaAddressForm(std::string* replica, std::string_view* rest, std::string_view* server) {
  if (import_->ResolveDoclinks == 0) return false;
  const bool notesScheme = plat::StartsWithNoCase(href_, "notes://");
  bool found = false;
  for (size_t at = href_.find("/__"); at != std::string_view::npos; at = href_.find("/__", at + 1)) {
    const std::string_view from = href_.substr(at);
    if (from.size() >= 22 && plat::EqualNoCase(from.substr(19, 4), ".nsf") && IsHexText(from.substr(3, kReplicaChars))) {
      *replica = std::string(from.substr(3, kReplicaChars));
      *rest = from.substr(23);
      if (notesScheme && at >= 8) *server = href_.substr(8, at - 8);
      else if (href_[0] == '/' && at > 1) *server = href_.substr(1, at - 1);
      found = true;
      break;
    }
  }
  if (!found && notesScheme) {
    const size_t slash = href_.find('/', 8);
    if (slash != std::string_view::npos && href_.size() - slash >= 17 &&
        IsHexText(href_.substr(slash + 1, kReplicaChars))) {
      *replica = std::string(href_.substr(slash + 1, kReplicaChars));
      *rest = href_.substr(slash + 1 + kReplicaChars);
      *server = href_.substr(8, slash - 8);
      found = true;
    }
  }
  if (!found) return false;
  if (!rest->empty() && rest->front() == '/') rest->remove_prefix(1);
  return true;
}

RTStatus AnchorImport::ReplicaAddressLink(const std::string& replica, std::string_view rest, std::string_view server) {
  NotesLink link(walk_);
  link.Kind = kLinkRecordOnly;
  link.Replica = replica;
  link.Server = ImportTextToLmbcs(import_, server);
  std::string text;
  HTMLNode_Info* single = nullptr;
  bool withText = false;
  if (node_->firstChild != nullptr && FindNextElement(node_->firstChild, "img", "img", nullptr, nullptr) == nullptr) {
    HTMLNode_Info* first = FindTextNodeAfter(node_, nullptr, 0);
    const char* doclinkText = import_->DoclinkText != nullptr ? import_->DoclinkText : kDefaultDoclinkText;
    if (first != nullptr && import_->Lexer != nullptr) {
      const std::string shown = ImportTextToLmbcs(import_, NodeText(import_->Lexer, first));
      if (plat::EqualNoCase(shown, doclinkText)) {
        // The exported doclink's own word: the Notes link shows its own, so the word goes.
        HTMLNode_Info* span = node_->firstChild;
        if (span != nullptr && span->elementName != nullptr && CompareTextNoCase(span->elementName, "span") == 0 &&
            span->firstChild == first && first->nextSibling == nullptr) {
          DiscardNode(span);
        } else {
          DiscardNode(first);
        }
      } else {
        TakeAnchorText(&text, &single);
        withText = true;
        if (import_->FontColorText[0] == '\0') {
          std::memcpy(import_->FontColorText, kLinkStyleBlue, std::strlen(kLinkStyleBlue) + 1);
        }
        import_->LinkTextNode = first;
      }
    }
  }
  if (withText) link.Kind = kLinkWithText;
  if (plat::StartsWithNoCase(href_, "notes:")) {
    if (rest.size() >= kUnidChars && (rest.size() == kUnidChars || rest[32] == '/' || rest[32] == '?')) {
      link.View = std::string(rest.substr(0, kUnidChars));
      const std::string_view note = rest.size() > kUnidChars && rest[32] == '/' ? IdAt(rest, 33) : std::string_view();
      const size_t after = 33 + kUnidChars;
      if (!note.empty() && (after == rest.size() || rest[after] == '?' || rest[after] == '!' || rest[after] == '#'))
        link.Note = std::string(note);
    }
  } else if (rest.size() > kUnidChars) {
    const bool openDocument = HoldsNoCase(rest, "OpenDocument");
    if ((openDocument && rest[32] == '/') || (HoldsNoCase(rest, "OpenView") && (rest[32] == '?' || rest[32] == '!'))) {
      const std::string upper = Upper(rest);
      link.View = upper.substr(0, kUnidChars);
      const std::string_view note = rest[32] == '/' ? IdAt(upper, 33) : std::string_view();
      const size_t after = 33 + kUnidChars;
      if (openDocument && !note.empty() && after < upper.size() &&
          (upper[after] == '?' || upper[after] == '!' || upper[after] == '#'))
        link.Note = std::string(note);
    }
  }
  const std::string title = Title();
  if (!title.empty()) link.Comment = title;
  link.Anchor = LinkAnchor();
  const RTStatus st = link.Emit(import_, single, text);
  // A kind-3 link's hotspot was closed by the builder and a kind-1 link opens none: one end only.
  import_->HotspotOpen = 0;
  import_->LinkTextNode = nullptr;
  import_->SkipNextImage = 1;
  if (st == kRTOk && withText) import_->LinkTextTaken = 1;
  return st;
}

// Half-up rounding of 0.77 points per pixel, or the value's integer part.
int LinkFontPoints(std::string_view value) {
  const std::string text(value);
  const double number = std::strtod(text.c_str(), nullptr);
  if (HoldsNoCase(value, "px")) return static_cast<int>(std::floor(number * 0.77 + 0.5));
  return static_cast<int>(number);
}

void AnchorImport::BuildLinkStyle() {
  auto style = [&](const char* property) { return StyleOf(node_, property, import_); };
  std::string spec;
  std::optional<std::string> color = style("color");
  if (!color || color->empty()) {
    const std::string_view link = AttributeText(node_, "link");
    color = link.empty() ? std::string("Blue") : std::string(link);
  }
  spec = color->substr(0, kFontColorTextSize - 1);
  const std::optional<std::string> decoration = style("text-decoration");
  notUnderlined_ = decoration && !HoldsNoCase(*decoration, "underline");
  if (!decoration) {
    spec += " +Underline";
  } else if (*decoration == "none") {
    spec += " -Underline -Strikethrough";
  } else {
    const bool underline = HoldsNoCase(*decoration, "underline");
    if (underline) spec += " +Underline";
    if (HoldsNoCase(*decoration, "line-through")) spec += " +Strikethrough";
    if (import_->HotspotOpen != 0 && !underline) spec += " -Underline";
  }
  if (const std::optional<std::string> size = style("font-size"); size && !size->empty()) {
    spec += " " + std::to_string(LinkFontPoints(*size)) + "pt";
  }
  if (const std::optional<std::string> fontStyle = style("font-style")) {
    if (HoldsNoCase(*fontStyle, "normal")) spec += " -italic";
    else if (HoldsNoCase(*fontStyle, "italic")) spec += " +italic";
  }
  if (const std::optional<std::string> weight = style("font-weight")) {
    if (HoldsNoCase(*weight, "normal") || HoldsNoCase(*weight, "lighter")) spec += " -bold";
    else if (HoldsNoCase(*weight, "bold")) spec += " +bold";
  }
  const size_t n = std::min(spec.size(), kFontColorTextSize - 1);
  std::memcpy(import_->FontColorText, spec.data(), n);
  import_->FontColorText[n] = '\0';
}

RTStatus AnchorImport::URLHotspot() {
  // The address: absolute as it stands; server-relative or relative behind the base path the caller
  // gave. A file import's base is the page's folder on the converting machine, which serves to find
  // local pictures and style sheets only: its links keep the address the author wrote.
  const std::string_view base(import_->BasePathname, strnlen(import_->BasePathname, kBasePathnameSize));
  std::string address(href_);
  if (import_->FileImport == 0 && href_.find(':') == std::string_view::npos && !href_.empty()) {
    const bool serverRelative = href_[0] == '/' && (href_.size() < 2 || href_[1] != '/') &&
                                !(!base.empty() && plat::StartsWithNoCase(href_.substr(1), base));
    const bool relative = (href_[0] >= 'a' && href_[0] <= 'z') || (href_[0] >= 'A' && href_[0] <= 'Z') ||
                          (href_[0] >= '0' && href_[0] <= '9');
    if (serverRelative || relative) address = std::string(base) + std::string(href_);
  }
  const std::string url = ImportTextToLmbcs(import_, address);
  if (!URLLinkFits(url.size())) {
    // No record holds the address: the text stays, as plain text, and the page goes on.
    WarnNotKept(import_, "link", address, "left out: its address is too long for its record; its text is kept");
    return kRTOk;
  }
  BuildLinkStyle();
  std::string text;
  HTMLNode_Info* single = nullptr;
  TakeAnchorText(&text, &single);
  // Lengths 0: the builder measures the texts itself, so no length is cut to 16 bits here.
  RTStatus st = EmitURLLink(text.c_str(), 0, url.c_str(), 0, walk_, 1);
  if (st != kRTOk) return st;
  import_->HotspotOpen = 1;
  st = AppendPendingText("", 0, ImportTextTemplate(walk_), import_);
  const std::string_view target = AttributeText(node_, "target");
  const bool newWindow = FindAttribute(node_, "target") != nullptr;
  if (st == kRTOk && newWindow) st = WriteTarget(target);
  // A received message's link keeps its sender's link types, and one that opens a new window opens it
  // apart from the reader's page, as the message's own page writes it.
  if (st == kRTOk && import_->ReceivedMail != 0) st = WriteLinkTypes(ReceivedLinkTypes(AttributeText(node_, "rel"), newWindow));
  // A browser underlines a link's whole text from the anchor itself, and no style inside it takes that
  // away: a link its sender did not underline says so on its anchor.
  // So is the look of a link drawn as a button, its background and padding, which no record of rich
  // text holds.
  const std::string button = ButtonLook();
  import_->LinkLookKept = button.find("background-color") != std::string::npos ? 1 : 0;
  // A browser draws that underline in the anchor's own colour: the sender's, where the anchor has one.
  const std::string colour = notUnderlined_ ? std::string() : UnderlineColour();
  if (st == kRTOk && (notUnderlined_ || !colour.empty() || !button.empty())) {
    std::string look = notUnderlined_ ? "text-decoration: none" : colour.empty() ? "" : "color: " + colour;
    if (!button.empty()) look += (look.empty() ? "" : "; ") + button;
    st = AppendHTMLAttributesRecord(walk_, "style=\"" + look + "\"");
  }
  return st;
}

namespace {

// A value of the sender's that is written into the anchor's style as it stands: only words of
// letters, digits and the marks of lengths and colours ("#1a73e8", "rgb(26, 115, 232)", "10px"), at
// most 48 characters. Anything else is not kept.
std::string PlainCssValue(const char* value) {
  if (value == nullptr) return {};
  std::string_view v = value;
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.empty() || v.size() > 48) return {};
  for (const char c : v) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                       c == '.' || c == ',' || c == '%' || c == '(' || c == ')' || c == ' ' || c == '-';
    if (!plain) return {};
  }
  return std::string(v);
}

}  // namespace

// "background-color: C; padding: T R B L" of the anchor's own style, each part only when given.
std::string AnchorImport::ButtonLook() const {
  auto style = [&](CSSProperty property) { return ComputedText(import_, node_, property); };
  std::string look;
  const std::string background = PlainCssValue(style(CSSProperty::BackgroundColor));
  if (!background.empty() && !HoldsNoCase(background, "transparent") && !HoldsNoCase(background, "inherit") &&
      !HoldsNoCase(background, "none") && !HoldsNoCase(background, "initial"))
    look = "background-color: " + background;
  std::string sides[4];
  bool anyPadding = false;
  static constexpr CSSProperty kSides[4] = {CSSProperty::PaddingTop, CSSProperty::PaddingRight,
                                            CSSProperty::PaddingBottom, CSSProperty::PaddingLeft};
  for (size_t i = 0; i < 4; ++i) {
    sides[i] = PlainCssValue(style(kSides[i]));
    if (sides[i].empty() || sides[i].find(' ') != std::string::npos) sides[i] = "0";
    if (std::strtod(sides[i].c_str(), nullptr) > 0) anyPadding = true;
  }
  if (anyPadding)
    look += (look.empty() ? "" : "; ") + std::string("padding: ") + sides[0] + " " + sides[1] + " " + sides[2] + " " +
            sides[3];
  // A button drawn by its borders (of the background's colour, as often as not) keeps each side a
  // browser draws.
  struct Edge {
    std::string_view Side;
    CSSProperty Style, Width, Colour;
  };
  static constexpr Edge kEdges[4] = {
      {"border-top", CSSProperty::BorderTopStyle, CSSProperty::BorderTopWidth, CSSProperty::BorderTopColor},
      {"border-right", CSSProperty::BorderRightStyle, CSSProperty::BorderRightWidth, CSSProperty::BorderRightColor},
      {"border-bottom", CSSProperty::BorderBottomStyle, CSSProperty::BorderBottomWidth, CSSProperty::BorderBottomColor},
      {"border-left", CSSProperty::BorderLeftStyle, CSSProperty::BorderLeftWidth, CSSProperty::BorderLeftColor}};
  for (const Edge& edge : kEdges) {
    const std::string lineStyle = PlainCssValue(style(edge.Style));
    if (lineStyle.empty()) continue;
    bool drawn = false;
    for (const char* word : {"solid", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset"})
      drawn = drawn || plat::EqualNoCase(lineStyle, word);
    if (!drawn) continue;
    std::string width = PlainCssValue(style(edge.Width));
    if (width.empty() || width.find(' ') != std::string::npos) width = "medium";
    // A colour's forms only: "#348eda", "rgb(...)" or a name.
    std::string colour = PlainCssValue(style(edge.Colour));
    const bool hex = colour.size() > 1 && colour[0] == '#' &&
                     std::all_of(colour.begin() + 1, colour.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    const bool functional = (plat::StartsWithNoCase(colour, "rgb(") || plat::StartsWithNoCase(colour, "rgba(") ||
                             plat::StartsWithNoCase(colour, "hsl(") || plat::StartsWithNoCase(colour, "hsla(")) &&
                            colour.back() == ')' && std::count(colour.begin(), colour.end(), '(') == 1;
    const bool named = !colour.empty() && !plat::EqualNoCase(colour, lineStyle) &&
                       std::all_of(colour.begin(), colour.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
    if (!hex && !functional && !named) colour.clear();
    look += (look.empty() ? "" : "; ") + std::string(edge.Side) + ": " + width + " " + lineStyle +
            (colour.empty() ? "" : " " + colour);
  }
  // A link drawn as a box of its own (inline-block, block) stands as tall and wide as its padding,
  // borders, line height and width make it, and its text where its alignment puts it; an inline
  // link's padding and line height leave its line as it is.
  const std::string display = PlainCssValue(style(CSSProperty::Display));
  if (plat::EqualNoCase(display, "inline-block") || plat::EqualNoCase(display, "block")) {
    look += (look.empty() ? "" : "; ") + std::string("display: ") + (display[0] == 'b' || display[0] == 'B' ? "block" : "inline-block");
    for (const CSSProperty property :
         {CSSProperty::LineHeight, CSSProperty::Width, CSSProperty::Height, CSSProperty::TextAlign}) {
      const std::string value = PlainCssValue(style(property));
      if (!value.empty() && value.find(' ') == std::string::npos && !HoldsNoCase(value, "inherit"))
        look += std::string("; ") + std::string(kCSSProperties[static_cast<size_t>(property)].Name) + ": " + value;
    }
  }
  return look;
}

// The colour the anchor's own style gives it, a plain value as the button's. One that takes the
// colour around it ("inherit") is that of the nearest element above that gives one, looked for a
// few levels up only (the writer's anchor stands in no element of that colour), black where none up
// to the root gives one; none when no plain colour is found.
std::string AnchorImport::UnderlineColour() const {
  constexpr int kColourClimb = 32;
  HTMLNode_Info* node = node_;
  for (int level = 0; node != nullptr && level < kColourClimb; ++level, node = node->parent) {
    std::optional<std::string> given = StyleOf(node, "color", import_);
    if (!given && node != node_ && ElementNameIs(node, "font")) {
      const std::string_view attribute = AttributeText(node, "color");
      if (!attribute.empty()) given = std::string(attribute);
    }
    if (!given) {
      if (node == node_) return {};
      continue;
    }
    const std::string colour = PlainCssValue(given ? given->c_str() : nullptr);
    if (HoldsNoCase(colour, "inherit") || HoldsNoCase(colour, "currentcolor")) continue;
    for (const char* word : {"initial", "unset", "revert", "transparent"})
      if (HoldsNoCase(colour, word)) return {};
    // A colour's forms only: "#c00", "rgb(...)", "hsl(...)" or a name.
    const bool functional = (plat::StartsWithNoCase(colour, "rgb(") || plat::StartsWithNoCase(colour, "rgba(") ||
                             plat::StartsWithNoCase(colour, "hsl(") || plat::StartsWithNoCase(colour, "hsla(")) &&
                            colour.back() == ')' && std::count(colour.begin(), colour.end(), '(') == 1;
    const bool named = !colour.empty() && std::all_of(colour.begin(), colour.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    const bool hex = colour.size() > 1 && colour[0] == '#' && std::all_of(colour.begin() + 1, colour.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    return functional || named || hex ? colour : std::string();
  }
  // Nothing up to the root gives one: the text's own colour, black, not the reader's link colour.
  return node == nullptr ? "#000000" : std::string();
}

// The link types as the anchor's "rel" attribute, in the other attributes of an HTML-attributes record
// of the hotspot: each type escaped, a character outside ASCII as its reference (the other attributes
// go out as their bytes), and as many whole types as the record holds.
RTStatus AnchorImport::WriteLinkTypes(std::string_view types) {
  if (types.empty()) return kRTOk;
  const std::u32string characters = plat::LmbcsDecode(ImportTextToLmbcs(import_, types));
  constexpr size_t kRoom = kMaxAppendRecord - kHTMLAttributesFixedSize - 1;
  std::string text = "rel=\"";
  size_t kept = text.size();  // the text up to the last whole type
  for (const char32_t c : characters) {
    if (c == ' ') kept = text.size();
    switch (c) {
      case '&': text += "&amp;"; break;
      case '"': text += "&quot;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      default:
        if (c >= 0x20 && c < 0x7F)
          text += static_cast<char>(c);
        else
          text += "&#" + std::to_string(PageChar(c)) + ';';
        break;
    }
    if (text.size() + 1 > kRoom) {
      text.resize(kept);
      break;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() == 5) return kRTOk;
  text += '"';
  return AppendHTMLAttributesRecord(walk_, text);
}

RTStatus AnchorImport::Run() {
  href_ = AttributeText(node_, "href");
  if (plat::StartsWithNoCase(href_, kClipboardPrefix)) href_.remove_prefix(kClipboardPrefix.size());
  const bool hasHref = !href_.empty();
  const size_t hash = href_.find('#');
  if (hash != std::string_view::npos && hash + 1 < href_.size()) anchorPart_ = DecodeBlanks(href_.substr(hash + 1));

  RTStatus st = kRTOk;
  const std::string_view name = AttributeText(node_, "name");
  // The engine writes named anchors empty, so whatever the element holds is walked as usual.
  if (!name.empty()) st = WriteNamedAnchor(name);
  if (st != kRTOk || !hasHref) return st;
  if (node_->firstChild == nullptr && !HoldsNoCase(href_, "$FILE")) return st;

  char editor[kOptionValueMax] = {};
  if (href_.substr(0, 6) == "../../" && import_->OptionsText != nullptr &&
      GetOptionValue(import_->OptionsText, "QuorEditor=", editor) != 0 && plat::EqualNoCase(editor, "FCKeditor"))
    href_.remove_prefix(5);

  // A sender's link that runs script or opens what is no page of the web (javascript:, data:, file:)
  // is no link of the reader's: the text stays, and the host is told.
  if (import_->ReceivedMail != 0 && !MailMayLinkTo(href_)) {
    WarnNotKept(import_, "link", href_, "left out: a received message may not link to that kind of address; its text is kept");
    return kRTOk;
  }
  // "#" alone is the page's own top, no anchor of it: it stays that address.
  if (href_ == "#") return URLHotspot();
  if (href_[0] == '#') return InPageLink();
  std::string replica;
  std::string_view rest;
  std::string_view server;
  if (DatabasePathForm(&replica, &rest)) return DatabasePathLink(replica, rest);
  if (ReplicaAddressForm(&replica, &rest, &server)) return ReplicaAddressLink(replica, rest, server);
  if (import_->AutoAttachFiles != 0 && ImportAttachmentLink(walk_, import_, node_, href_, NoteUnid(), &st)) return st;
  return URLHotspot();
}

}  // namespace

namespace {

// The schemes a link of a received message keeps: the web, mail, files and news, the message's own
// parts, and the database's links (its other forms carry no scheme).
constexpr std::string_view kMailLinkSchemes[] = {"http", "https", "mailto", "ftp", "news", "cid", "notes"};

bool IsSchemeLetter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string AddressScheme(std::string_view href) {
  std::string scheme;
  for (size_t at = 0; at < href.size();) {
    uint32_t c = static_cast<unsigned char>(href[at]);
    size_t length = 1;
    if (c == '&') {
      size_t end = at + 1;
      while (end < href.size() && end - at < 40 &&
             (href[end] == '#' || IsSchemeLetter(static_cast<unsigned char>(href[end])) ||
              (href[end] >= '0' && href[end] <= '9')))
        ++end;
      if (end < href.size() && href[end] == ';') ++end;
      const uint32_t named = DecodeEntityReference(href.substr(at, end - at));
      if (named != 0) {
        c = named;
        length = end - at;
      }
    }
    at += length;
    if (c <= 0x20 || c == 0x7F) continue;
    if (c == ':') return scheme;
    const bool inScheme = IsSchemeLetter(c) || (!scheme.empty() && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!inScheme) break;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return {};
}

bool MailMayLinkTo(std::string_view href) {
  const std::string scheme = AddressScheme(href);
  if (scheme.empty()) return true;
  for (const std::string_view kept : kMailLinkSchemes)
    if (scheme == kept) return true;
  return false;
}

struct InPageTargets_Info {
  std::unordered_set<std::string> Names;
};

void ReleaseInPageTargets(HTMLImport_Info* import) {
  if (import == nullptr) return;
  delete import->InPageTargets;
  import->InPageTargets = nullptr;
}

RTStatus ImportIdTarget(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr) return kRTOk;
  const std::string_view id = AttributeText(node, "id");
  if (id.empty()) return kRTOk;
  // An anchor that has a name of its own writes that; one with an address is a link.
  if (ElementNameIs(node, "a") && (FindAttribute(node, "href") != nullptr || AttributeText(node, "name") == id)) return kRTOk;
  try {
    if (import->InPageTargets == nullptr) {
      // Every link of the tree, once: what "#..." names, as a link's anchor reads it.
      auto targets = std::make_unique<InPageTargets_Info>();
      std::vector<const HTMLNode_Info*> stack;
      if (import->Root != nullptr) stack.push_back(import->Root);
      while (!stack.empty()) {
        const HTMLNode_Info* n = stack.back();
        stack.pop_back();
        if ((n->nodeType == kHTMLStartTag || n->nodeType == kHTMLEmptyTag) && n->elementName != nullptr &&
            ElementNameIs(n, "a")) {
          std::string_view href = AttributeText(n, "href");
          if (plat::StartsWithNoCase(href, kClipboardPrefix)) href.remove_prefix(kClipboardPrefix.size());
          if (href.size() > 1 && href[0] == '#') targets->Names.insert(DecodeBlanks(href.substr(1)));
        }
        for (const HTMLNode_Info* c = n->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
      }
      import->InPageTargets = targets.release();
    }
    if (import->InPageTargets->Names.count(std::string(id)) == 0) return kRTOk;
    AnchorImport anchor(walk, import, node);
    return anchor.WriteIdAnchor(id);
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
}

RTStatus ImportAnchor(AlterContext_Info* walk, HTMLImport_Info* import, HTMLNode_Info* node) {
  if (walk == nullptr || import == nullptr || node == nullptr) return kRTBadArgument;
  AnchorImport anchor(walk, import, node);
  return anchor.Run();
}
