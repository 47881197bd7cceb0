/*
 * Turns the font of a text run into opening HTML markup and finds the face names and CSS family
 * values this needs. Both writers go through BuildFontTags, where a builder compares the run with
 * the context's base and last fonts, builds the text in the session's WorkText and pushes the
 * matching closing tags. The text is then appended to the output, or left in WorkText for a
 * build-only caller. A failure takes the pushed tags off again; either way the run becomes the
 * last font, so runs have to come in document order. Family values are cached in the context by
 * face id alone.
 */
#include "htmlgen/fontmarkup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "htmlgen/tagstack.h"
#include "htmlparser/xmltext.h"
#include "store/fonttable.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "platform/nocase.h"

// The builder hands kFontMarkupSize, not the array's own size, to Markup and to the closing helper
// as the capacity, so a larger constant would let them write past WorkText.
static_assert(kFontMarkupSize == sizeof(LSXLsiSession::WorkText), "the markup is built in the session's WorkText");

namespace {

struct RunFont {
  uint8_t face;
  uint8_t attributes;
  uint8_t color;
  uint8_t size;
};

RunFont ReadFont(const uint8_t* id) {
  return {id[kFontIDFace], id[kFontIDAttributes], id[kFontIDColor], id[kFontIDPointSize]};
}

// A terminated text of fixed capacity; the first piece that does not fit stops all writing.
class Markup {
 public:
  // The buffer needs at least one byte, as the NUL is written at once. Built over WorkText, this
  // also wipes the markup of the previous run.
  Markup(char* buffer, size_t cap) : buffer_(buffer), cap_(cap) { buffer_[0] = '\0'; }

  void Put(std::string_view text) {
    if (failed_) return;
    // length_ stays below cap_, so the subtraction cannot wrap. With cap_ 4096 and length_ 4090
    // six bytes are left: a text of five fits with its NUL, one of six does not.
    if (text.size() + 1 > cap_ - length_) {
      failed_ = true;
      return;
    }
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    buffer_[length_] = '\0';
  }
  // A number in decimal, as "%u" writes it, without the cost of a formatted print per run.
  void PutNumber(unsigned value) {
    char text[16];
    // to_chars writes no NUL, so the length comes from the end pointer; a 32-bit value has at most
    // ten digits.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    Put(std::string_view(text, static_cast<size_t>(end - text)));
  }
  // A byte as two lower-case hexadecimal digits, as "%.2x" writes it.
  void PutHexByte(uint8_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Both digits are written even for small values: 10 gives "0a". A colour of three such bytes
    // thus has six digits.
    const char text[2] = {kDigits[value >> 4], kDigits[value & 0xF]};
    Put(std::string_view(text, 2));
  }
  // snprintf returns the length of the whole text, cut or not, so a format has to expand to fewer
  // than 64 characters. Arguments that the format does not use are ignored.
  void PutFormat(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, a, b, c);
    if (n > 0) Put(std::string_view(text, static_cast<size_t>(n)));
  }
  // Attribute text: what would end the attribute or open markup is written as a reference; a character
  // a page may not hold (a control) as U+FFFD.
  void PutAttributeText(const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const size_t length = std::strlen(text);
    for (size_t at = 0; at < length;) {
      size_t n = plat::LmbcsCharLength(p + at, length - at);
      // A length of 0 counts as one byte, otherwise the loop would never move on.
      if (n == 0) n = 1;
      if (n > 1) {
        bool unsafe = false;
        // The later bytes of a multi-byte character can equal a quote or a markup character. A
        // reader that goes byte by byte would end the attribute there, so such a character is
        // written as a number instead of its raw bytes.
        for (size_t i = 1; i < n; ++i) unsafe = unsafe || p[at + i] == '"' || p[at + i] == '\'' || p[at + i] == '&' ||
                                                p[at + i] == '<' || p[at + i] == '>';
        const char32_t c = plat::LmbcsDecodeChar(p + at, n, nullptr);
        if (!unsafe && IsPageChar(c)) {
          Put(std::string_view(text + at, n));
        } else {
          PutFormat("&#%u;", PageChar(c));
        }
      } else {
        switch (p[at]) {
          case '&': Put("&amp;"); break;
          case '<': Put("&lt;"); break;
          case '>': Put("&gt;"); break;
          case '"': Put("&quot;"); break;
          case '\'': Put("&#39;"); break;
          default:
            // Single bytes from 0x80 up pass through as they are; only controls and 0x7F become
            // references.
            if (p[at] >= 0x20 && p[at] != 0x7F) {
              Put(std::string_view(text + at, 1));
            } else {
              PutFormat("&#%u;", PageChar(p[at]));
            }
            break;
        }
      }
      at += n;
    }
  }

  // Takes on what another writer appended to the text.
  void Resync() { length_ = strnlen(buffer_, cap_); }

  const char* Text() const { return buffer_; }
  size_t Length() const { return length_; }
  bool Failed() const { return failed_; }

 private:
  char* buffer_;
  size_t cap_;
  size_t length_ = 0;
  bool failed_ = false;
};

// The inline brace texts of the context may be null, and a string_view must not be made from a
// null pointer.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Serves one run: after SuppressesAll, one of the two Build methods is called once, then Built and
// PushBase are read. The markup and the stack entries belong together, so whoever drops the markup
// must also pop the stack down to PushBase.
class FontTagBuilder {
 public:
  FontTagBuilder(XMLGen_Info* ctx, const uint8_t* fontID, const uint8_t* colorValue, const RunFontLook& look)
      : ctx_(ctx),
        markup_(ctx->Session->WorkText, kFontMarkupSize),
        run_(ReadFont(fontID)),
        base_(ReadFont(ctx->BaseFont)),
        last_(ReadFont(ctx->LastFont)),
        fontID_(fontID),
        colorValue_(colorValue),
        forceSize_(look.ForceSize),
        rightToLeft_(look.RightToLeft),
        sizePixels_(look.SizePixels),
        letterSpacing_(look.LetterSpacing) {
    const uint32_t flags = ctx->ContentFlags;
    noFace_ = (flags & ContentFlags::SuppressFontFace) != 0;
    noSize_ = (flags & ContentFlags::SuppressFontSize) != 0;
    noAttributes_ = (flags & ContentFlags::SuppressFontAttributes) != 0;
    noColor_ = (flags & ContentFlags::SuppressFontColor) != 0;
    wai_ = (ctx->OutputFlags & OutputFlags::WAICompliant) != 0;
    // Read before this run can set RightToLeftSeen itself. Once a right-to-left run has been
    // marked, later left-to-right markup states its direction too.
    rightToLeftSeen_ = ctx->RightToLeftSeen != 0 || ctx->ForceDirection != 0;
    pushBase_ = ctx->OpenTags;
  }

  bool SuppressesAll() const { return noFace_ && noSize_ && noAttributes_ && noColor_; }

  RTStatus BuildFontMarkup() {
    const bool colorShows = !noColor_ && ColorDiffers();
    // Sizes are compared after GetHTMLFontSize has mapped them, so two point sizes that share one
    // HTML size need no attribute.
    const bool sizeShows =
        !noSize_ && (ctx_->ForceFontSize != 0 || forceSize_ ||
                     GetHTMLFontSize(ctx_, run_.size) != GetHTMLFontSize(ctx_, base_.size));
    // FaceKnown also fills faceName_, which the face attribute below writes. It stands last so
    // that an unchanged or suppressed face costs no lookup.
    const bool faceShows = !noFace_ && FaceDiffers() && FaceKnown();

    if (colorShows || sizeShows || faceShows || rightToLeft_) {
      const bool baseFontElement = (ctx_->OutputFlags & OutputFlags::StandardFontTags) != 0 &&
                                   (ctx_->OutputFlags & OutputFlags::Fragment) == 0 && ctx_->BaseFontPass != 0;
      markup_.Put(baseFontElement ? "<basefont" : "<font");
      if (colorShows) {
        markup_.Put(" color='");
        if (colorValue_ != nullptr) {
          markup_.Put("#");
          // Bytes 0 and 1 hold the flags, 2 to 4 red, green and blue: 255, 128, 0 becomes
          // "#ff8000".
          for (int i = 2; i <= 4; ++i) markup_.PutHexByte(colorValue_[i]);
        } else {
          char color[32];
          ColorIndexToText(run_.color, color, sizeof color, 0);
          markup_.PutAttributeText(color);
        }
        markup_.Put("'");
      }
      if (sizeShows) {
        markup_.Put(" size='");
        markup_.PutNumber(GetHTMLFontSize(ctx_, run_.size));
        markup_.Put("'");
      }
      if (faceShows) {
        markup_.Put(" face='");
        markup_.PutAttributeText(faceName_);
        markup_.Put("'");
      }
      if (rightToLeft_) {
        markup_.Put(" dir='rtl'");
        ctx_->RightToLeftSeen = 1;
      } else if (rightToLeftSeen_) {
        markup_.Put(" dir='ltr'");
      }
      if (baseFontElement) {
        // An empty element: XHTML closes it in the tag, HTML 4.01 has no end tag for it.
        markup_.Put(ctx_->GenerationMode == kGenerationXHTML ? " />" : ">");
      } else {
        markup_.Put(">");
        if (RTStatus status = Push("</font>")) return status;
      }
    }

    // Here the attributes are measured against the item's default, while span markup measures them
    // against the base font. A font element has no style, so underline and strikeout become tags
    // as well.
    const uint8_t defaultAttributes = ctx_->Item != nullptr ? ctx_->Item->DefaultFontAttributes : 0;
    if (!noAttributes_ && run_.attributes != defaultAttributes) return OpenEmphasis(true);
    return kRTOk;
  }

  RTStatus BuildSpanMarkup() {
    // A span that no longer fits the run is closed in the output itself, ahead of the new markup.
    if (IsTagOpen(ctx_, kMainTagStack, "</span>", 0)) {
      // The open span was made for the previous run, hence the comparison with last_ and not
      // base_. A colour value counts as a change even when it repeats, because the context keeps
      // no colour value of the last run. Suppressed properties are left out, as the span never
      // showed them.
      const bool shows = (run_.face != last_.face && !noFace_) ||
                         ((run_.color != last_.color || colorValue_ != nullptr) && !noColor_) ||
                         ((run_.size != last_.size || sizePixels_ != ctx_->LastFontPixels) && !noSize_) ||
                         letterSpacing_ != ctx_->LastLetterSpacing;
      if (shows) CloseTags(ctx_, kMainTagStack, "</span>", 1, 1, 0, 0, 0);
    }

    // Emphasis that the previous run had and this one has not ends here.
    struct Ended {
      uint8_t bit;
      const char* tag;
      const char* other;
    };
    // Both forms are listed because bold and italic may have been opened as either. Underline and
    // strikeout are missing since span markup puts them in the style and opens no tag for them.
    static constexpr Ended kEnded[] = {
        {kAttrBold, "</b>", "</strong>"},
        {kAttrItalic, "</i>", "</em>"},
        {kAttrSuperscript, "</sup>", nullptr},
        {kAttrSubscript, "</sub>", nullptr},
    };
    for (const Ended& e : kEnded) {
      // Passes over what the last run did not have or this one still has: from bold italic to
      // italic, only the bold tags are closed.
      if ((last_.attributes & e.bit) == 0 || (run_.attributes & e.bit) != 0) continue;
      for (const char* tag : {e.tag, e.other}) {
        if (tag != nullptr)
          CloseTagsInto(ctx_, kMainTagStack, tag, 1, 1, ctx_->Session->WorkText, kFontMarkupSize, 0, 0, 0);
      }
    }
    // The closing tags were written to WorkText without markup_ knowing. After one "</b>" the
    // length must become 4, or the next Put would overwrite the tag.
    markup_.Resync();
    // Taken again because the closings may have removed the entry noted in the constructor; a
    // rollback must stop at one that still exists.
    pushBase_ = ctx_->OpenTags;

    const bool attributesDiffer = run_.attributes != base_.attributes;
    // Unlike font markup this compares the points themselves, since CSS can show each size. A size
    // in pixels always counts as different, the base font having none.
    const bool sizeDiffers = ctx_->ForceFontSize != 0 || forceSize_ || run_.size != base_.size || sizePixels_ != 0;
    const bool wanted =
        ColorDiffers() || FaceDiffers() || sizeDiffers || attributesDiffer || rightToLeft_ || letterSpacing_ != 0;
    // An open span is taken on only if it already says everything about this run. The attributes
    // are part of the compared FONTID, because underline and strikeout are in the style too.
    const bool sameSpan = IsTagOpen(ctx_, kMainTagStack, "</span>", 1) &&
                          std::memcmp(fontID_, ctx_->LastFont, kFontIDSize) == 0 && colorValue_ == nullptr &&
                          sizePixels_ == ctx_->LastFontPixels && letterSpacing_ == ctx_->LastLetterSpacing &&
                          !rightToLeft_ && !rightToLeftSeen_;
    if (wanted && !sameSpan) {
      if (RTStatus status = OpenSpan(attributesDiffer, sizeDiffers)) return status;
    }
    if (attributesDiffer) return OpenEmphasis(false);
    return kRTOk;
  }

  // The markup built, and the stack entry below everything this call pushed.
  const Markup& Built() const { return markup_; }
  const CloseTagNode_Info* PushBase() const { return pushBase_; }

 private:
  bool ColorDiffers() const {
    return ctx_->ForceFontColor != 0 || run_.color != base_.color || colorValue_ != nullptr;
  }
  bool FaceDiffers() const { return ctx_->ForceFontFace != 0 || run_.face != base_.face; }
  // The face name is looked up only for markup that shows it.
  bool FaceKnown() {
    if (faceLooked_) return faceKnown_;
    faceLooked_ = true;
    faceKnown_ = FontFaceText(ctx_, run_.face, faceName_, sizeof faceName_) != 0;
    return faceKnown_;
  }

  RTStatus Push(const char* closingTag) { return PushCloseTag(ctx_, kMainTagStack, closingTag); }

  // Builds the span in a buffer of its own, so that one without declarations, or one that does not
  // fit, leaves nothing in markup_. In the first case no closing tag is pushed either and the
  // answer is still kRTOk.
  RTStatus OpenSpan(bool attributesDiffer, bool sizeDiffers) {
    char text[kFontMarkupSize];
    Markup span(text, sizeof text);
    span.Put("<span style=\"");
    span.Put(OrEmpty(ctx_->InlineBraceOpen));
    bool any = false;
    auto add = [&](std::string_view part) {
      span.Put(part);
      any = true;
    };

    if (sizeDiffers && !noSize_) {
      span.Put("font-size: ");
      // A size in pixels wins: 13 gives "13px", while 0 with a 10 point font gives "10pt".
      span.PutNumber(sizePixels_ != 0 ? sizePixels_ : run_.size);
      span.Put(sizePixels_ != 0 ? "px; " : "pt; ");
      any = true;
    }
    if (letterSpacing_ != 0) {
      char pixels[24];
      // Tenths of a pixel: 15 gives "1.5px; ", 20 gives "2px; " and -5 gives "-0.5px; ".
      std::snprintf(pixels, sizeof pixels, "%gpx; ", letterSpacing_ / 10.0);
      add("letter-spacing: ");
      span.Put(pixels);
    }
    if (colorValue_ != nullptr) {
      const uint16_t flags = plat::GetU16(colorValue_);
      // One background at most, in the order yellow, pink, blue; with yellow and pink both set it
      // is yellow. The constants bring their own semicolon, so none is added.
      const char* background = (flags & kHighlightYellow) != 0 ? kHighlightYellowBackground
                               : (flags & kHighlightPink) != 0 ? kHighlightPinkBackground
                               : (flags & kHighlightBlue) != 0 ? kHighlightBlueBackground
                                                               : nullptr;
      if (background != nullptr) {
        add("background: ");
        span.Put(background);
      }
    }
    if (ColorDiffers() && !noColor_) {
      add("color: ");
      if (colorValue_ != nullptr) {
        span.Put("rgb(");
        for (int i = 2; i <= 4; ++i) {
          span.PutNumber(colorValue_[i]);
          span.Put(i < 4 ? "," : ")");
        }
      } else {
        char color[32];
        ColorIndexToText(run_.color, color, sizeof color, 1);
        span.PutAttributeText(color);
      }
      span.Put("; ");
    }
    // Inside a link's anchor that draws the underline, the run's own would be a second line, in the
    // run's colour over the anchor's: the sender's page shows the anchor's alone. (Text of the link
    // that a block took out of the anchor draws its own.)
    const bool underline = (run_.attributes & kAttrUnderline) != 0;
    // With kAnchorTextUnderlined the run's line is left out wherever the run stands; with another
    // nonzero value only while an "</a>" is still to be closed.
    const bool byAnchor = underline && (ctx_->LinkAnchorUnderlines == kAnchorTextUnderlined ||
                                        (ctx_->LinkAnchorUnderlines != 0 && IsTagOpen(ctx_, kMainTagStack, "</a>", 0) != 0));
    const bool strikeout = (run_.attributes & kAttrStrikethrough) != 0;
    if (attributesDiffer) {
      // Both lines go into one declaration, since a second text-decoration in the same style would
      // replace the first. Struck and underlined text whose underline the anchor draws gets
      // "line-through" alone.
      if (strikeout)
        add(underline && !byAnchor ? "text-decoration: underline line-through; " : "text-decoration: line-through; ");
      else if (underline && !byAnchor)
        add("text-decoration: underline; ");
      else if (!underline && ctx_->LinkAnchorOpen != 0)
        add("text-decoration: none; ");
    } else if (ctx_->LinkAnchorOpen != 0 && !underline) {
      add("text-decoration: none; ");
    }
    char family[kFontFamilyValueSize];
    // The value is there only for a face the item knows.
    if (FaceDiffers() && !noFace_ && FontFamilyValue(ctx_, run_.face, family, sizeof family)) {
      add("font-family: ");
      span.Put(family);
      span.Put("; ");
    }
    if (rightToLeft_) {
      add("direction: rtl;");
      ctx_->RightToLeftSeen = 1;
    } else if (rightToLeftSeen_) {
      add("direction: ltr;");
    }
    // A run that differs from the base only in being bold usually ends here: it needs no style,
    // and OpenEmphasis adds its tag.
    if (!any) return kRTOk;

    span.Put(OrEmpty(ctx_->InlineBraceClose));
    span.Put("\">");
    if (span.Failed()) return kRTNoMemory;
    markup_.Put(std::string_view(span.Text(), span.Length()));
    return Push("</span>");
  }

  // Bold and italic (and, with all set, underline and strikeout), superscript and subscript that the
  // run has and that are not open already.
  RTStatus OpenEmphasis(bool all) {
    struct Emphasis {
      uint8_t bit;
      bool inStyle;  // span markup writes it in the style instead
      const char* open;
      const char* close;
      const char* waiOpen;
      const char* waiClose;
    };
    // The order of the rows is the nesting order. Closing tags are pushed in the same order, so
    // bold, opened first, is closed last.
    static constexpr Emphasis kEmphasis[] = {
        {kAttrBold, false, "<b>", "</b>", "<strong>", "</strong>"},
        {kAttrItalic, false, "<i>", "</i>", "<em>", "</em>"},
        {kAttrUnderline, true, "<u>", "</u>", nullptr, nullptr},
        {kAttrStrikethrough, true, "<s>", "</s>", nullptr, nullptr},
        {kAttrSuperscript, false, "<sup>", "</sup>", nullptr, nullptr},
        {kAttrSubscript, false, "<sub>", "</sub>", nullptr, nullptr},
    };
    for (const Emphasis& e : kEmphasis) {
      if ((run_.attributes & e.bit) == 0 || (e.inStyle && !all)) continue;
      // An emphasis still open from an earlier run is not opened again, whichever of its two forms
      // was used then.
      if (IsTagOpen(ctx_, kMainTagStack, e.close, 0)) continue;
      if (e.waiClose != nullptr && IsTagOpen(ctx_, kMainTagStack, e.waiClose, 0)) continue;
      const bool wai = wai_ && e.waiOpen != nullptr;
      markup_.Put(wai ? e.waiOpen : e.open);
      if (RTStatus status = Push(wai ? e.waiClose : e.close)) return status;
    }
    return kRTOk;
  }

  XMLGen_Info* ctx_;
  Markup markup_;
  RunFont run_;
  RunFont base_;
  RunFont last_;
  const uint8_t* fontID_;
  const uint8_t* colorValue_;
  bool forceSize_;
  bool rightToLeft_;
  uint8_t sizePixels_;
  int16_t letterSpacing_;
  bool noFace_ = false;
  bool noSize_ = false;
  bool noAttributes_ = false;
  bool noColor_ = false;
  bool wai_ = false;
  bool rightToLeftSeen_ = false;
  bool faceLooked_ = false;
  bool faceKnown_ = false;
  // Large enough for a font-family list, which can take the place of the item's face name.
  char faceName_[kFontFamilyListSize] = {};
  const CloseTagNode_Info* pushBase_;
};

}  // namespace

// A name longer than the room is cut to cap - 1 bytes and still answered with 1, whereas
// FontFamilyValue answers 0.
int FontFaceText(const XMLGen_Info* ctx, uint8_t faceID, char* out, size_t cap) {
  if (ctx == nullptr || out == nullptr || cap == 0 || ctx->Item == nullptr) return 0;
  char face[kFaceNameSize] = {};
  if (FindFaceByID(ctx->Item, faceID, face, sizeof face) == 0) return 0;
  const char* written = face;
  for (size_t row = 0; row < kFontRows; ++row) {
    const char* initial = ctx->FontFaceNames[row];
    // The first empty name ends the table, so rows behind it are not looked at. A name that fills
    // its field without a NUL is passed over, as it cannot be compared as a terminated text.
    if (strnlen(initial, kFontFaceNameSize) == 0) break;
    if (strnlen(initial, kFontFaceNameSize) < kFontFaceNameSize && plat::EqualNoCase(face, initial)) {
      written = ctx->FontFamilyLists[row];
      break;
    }
  }
  const size_t length = std::min(strnlen(written, kFontFamilyListSize), cap - 1);
  std::memcpy(out, written, length);
  out[length] = '\0';
  return 1;
}

namespace {

bool PlainFamilyChar(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == ' ' || b == '-' ||
         b == '_';
}

// One family name as a CSS string: '...' with every character but letters, digits, blank, "-" and
// "_" escaped as "\HEX ".
void PutQuotedFamily(Markup& out, const char* name, size_t length) {
  const auto* p = reinterpret_cast<const uint8_t*>(name);
  out.Put("'");
  for (size_t at = 0; at < length;) {
    size_t n = plat::LmbcsCharLength(p + at, length - at);
    if (n == 0) n = 1;
    if (n == 1 && PlainFamilyChar(p[at])) {
      out.Put(std::string_view(name + at, 1));
    } else {
      char32_t c = plat::LmbcsDecodeChar(p + at, n, nullptr);
      if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
      // The blank ends the escape: "A;b" becomes 'A\3B b'. Without it the "b" would be read as a
      // further hexadecimal digit. Zero, surrogates and values above 0x10FFFF are no valid CSS
      // escapes and have become U+FFFD above.
      out.PutFormat("\\%X ", static_cast<unsigned>(c));
    }
    at += n;
  }
  out.Put("'");
}

}  // namespace

namespace {

int MakeFontFamilyValue(const XMLGen_Info* ctx, uint8_t faceID, char* out, size_t cap) {
  char face[kFaceNameSize] = {};
  if (FindFaceByID(ctx->Item, faceID, face, sizeof face) == 0) return 0;
  Markup value(out, cap);
  for (size_t row = 0; row < kFontRows; ++row) {
    const char* initial = ctx->FontFaceNames[row];
    if (strnlen(initial, kFontFaceNameSize) == 0) break;
    if (strnlen(initial, kFontFaceNameSize) < kFontFaceNameSize && plat::EqualNoCase(face, initial)) {
      // A list of families: plain names (the generic ones among them) stay as they are.
      const std::string_view list(ctx->FontFamilyLists[row], strnlen(ctx->FontFamilyLists[row], kFontFamilyListSize));
      size_t at = 0;
      // Entries are trimmed and empty ones dropped: "x, y;z," gives x, 'y\3B z'. The "<=" lets the
      // empty rest after a last comma pass through, and at then moves beyond the size and ends the
      // loop.
      while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = list.substr(at, end - at);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (!entry.empty()) {
          if (value.Length() != 0) value.Put(", ");
          bool plain = true;
          for (char c : entry) plain = plain && PlainFamilyChar(static_cast<uint8_t>(c));
          // Generic families have to stay unquoted, because CSS takes a quoted 'serif' for the
          // name of a real font.
          if (plain)
            value.Put(entry);
          else
            PutQuotedFamily(value, entry.data(), entry.size());
        }
        at = end + 1;
      }
      return value.Failed() ? 0 : 1;
    }
  }
  PutQuotedFamily(value, face, strnlen(face, sizeof face));
  return value.Failed() ? 0 : 1;
}

}  // namespace

int FontFamilyValue(const XMLGen_Info* ctx, uint8_t faceID, char* out, size_t cap) {
  if (ctx == nullptr || out == nullptr || cap == 0 || ctx->Item == nullptr) return 0;
  FontFamilyCache_Info& cache = ctx->FontFamilies;
  // Shifted by one so that 0 can mark a free entry. Sixteen bits are needed, as face 255 has the
  // key 256.
  const uint16_t key = static_cast<uint16_t>(faceID + 1);
  const FontFamilyCache_Info::Entry* found = nullptr;
  for (const FontFamilyCache_Info::Entry& e : cache.Entries) {
    if (e.Face == key) {
      found = &e;
      break;
    }
  }
  if (found == nullptr) {
    // Entries are replaced in turn, the one filled longest ago first; Next stays below kEntries.
    FontFamilyCache_Info::Entry& e = cache.Entries[cache.Next % FontFamilyCache_Info::kEntries];
    cache.Next = (cache.Next + 1) % FontFamilyCache_Info::kEntries;
    e.Face = key;
    // A failure is cached too, as kUnknown, so a face the item does not know is searched for only
    // once while its entry lasts.
    e.Length = MakeFontFamilyValue(ctx, faceID, e.Value, sizeof e.Value) != 0
                   ? static_cast<uint16_t>(strnlen(e.Value, sizeof e.Value))
                   : FontFamilyCache_Info::kUnknown;
    found = &e;
  }
  // A value that does not fit the caller's room is none, as when it is made there.
  if (found->Length == FontFamilyCache_Info::kUnknown || found->Length + 1u > cap) return 0;
  std::memcpy(out, found->Value, found->Length);
  out[found->Length] = '\0';
  return 1;
}

void ForgetFontFamilies(XMLGen_Info* ctx) {
  if (ctx == nullptr) return;
  // Clearing the keys is enough, since no face has the key 0. Values left over from another item
  // would otherwise be found under the same face id.
  for (FontFamilyCache_Info::Entry& e : ctx->FontFamilies.Entries) e.Face = 0;
  ctx->FontFamilies.Next = 0;
}

// The answer points into WorkText itself, so it holds only until the next markup is built there; a
// caller who needs it longer must copy it.
const char* FontTagsText(const XMLGen_Info* ctx) {
  return ctx != nullptr && ctx->Session != nullptr ? ctx->Session->WorkText : "";
}

namespace {

RTStatus BuildFontTags(const uint8_t* fontID, const uint8_t* colorValue, XMLGen_Info* ctx, bool buildOnly,
                       const RunFontLook& look) {
  if (fontID == nullptr || ctx == nullptr || ctx->Session == nullptr) return kRTBadArgument;

  // Overflows of the closing helpers show only in this flag; watch it for this call alone.
  const uint32_t overflowBefore = ctx->OutputOverflow;
  ctx->OutputOverflow = 0;

  FontTagBuilder builder(ctx, fontID, colorValue, look);
  RTStatus status = kRTOk;
  if (!builder.SuppressesAll()) {
    const bool fontMarkup = (ctx->OutputFlags & OutputFlags::StandardFontTags) != 0 ||
                            (ctx->MarkupFlags & MarkupFlags::HybridFontTags) != 0;
    status = fontMarkup ? builder.BuildFontMarkup() : builder.BuildSpanMarkup();
  }
  const Markup& markup = builder.Built();
  // Two kinds of overflow meet here: that of the builder's own text and that of the closing
  // helpers, which report only through the flag.
  if (status == kRTOk && (markup.Failed() || ctx->OutputOverflow != 0)) {
    ctx->OutputOverflow = 1;
    status = kRTNoMemory;
  }
  if (status == kRTOk && !buildOnly) status = AppendOutput(ctx, markup.Text(), markup.Length());
  // Closing tags of markup that was not written must not be written later either.
  if (status != kRTOk) PopCloseTagsToNode(ctx, kMainTagStack, builder.PushBase(), nullptr, 0);
  // Puts back an overflow from before this call, which would otherwise be lost by the reset above.
  ctx->OutputOverflow |= overflowBefore;
  // Done last, because BuildSpanMarkup compares with LastFont and its companions in the context.
  // It is done after a failure and for suppressed fonts as well.
  std::memcpy(ctx->LastFont, fontID, kFontIDSize);
  ctx->LastFontPixels = look.SizePixels;
  ctx->LastLetterSpacing = look.LetterSpacing;
  return status;
}

}  // namespace

RTStatus WriteFontTags(const uint8_t* fontID, const uint8_t* colorValue, XMLGen_Info* ctx, int buildOnly,
                       int forceSize, int rightToLeft) {
  // Pixel size and letter spacing stay 0 here, so a span of the previous run that showed either is
  // closed.
  RunFontLook look;
  look.ForceSize = forceSize != 0;
  look.RightToLeft = rightToLeft != 0;
  return BuildFontTags(fontID, colorValue, ctx, buildOnly != 0, look);
}

RTStatus WriteRunFontTags(const uint8_t* fontID, const uint8_t* colorValue, XMLGen_Info* ctx, const RunFontLook& look) {
  return BuildFontTags(fontID, colorValue, ctx, false, look);
}
