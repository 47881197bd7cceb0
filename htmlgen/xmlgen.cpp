/*
 * Turns the caller's arguments and a text of "Key=" options into a filled generation context, and
 * releases that context afterwards. Set-up settles the session, output buffer and MIME mode,
 * applies a preset, and then lets single options adjust it; plain text stops after the line and
 * charset options, while HTML and XHTML go on to markup, fonts, directories and links. Option
 * values pass through one buffer in the session, so a value must be used or copied before the next
 * read. The steps depend on their order, since later ones test flags and sizes that earlier ones
 * stored.
 */
#include "htmlgen/xmlgen.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "htmlgen/attachments.h"
#include "htmlgen/pabindex.h"
#include "htmlgen/pictures.h"
#include "htmlgen/tagstack.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/nocase.h"
#include "platform/lmbcs.h"
#include "platform/settings.h"
#include "store/charset.h"
#include "store/dbaccess.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"

namespace {

using plat::TextEqualNoCase;
using plat::TextStartsWithNoCase;

// A substring test that ignores case, not a word test: the value "table, cell" matches both
// "Table" and "Cell" without the list being split.
bool Contains(const char* text, const char* pattern) { return FindNoCase(text, pattern) != nullptr; }

// The leading decimal number of a text (an optional sign, then digits), saturated to the range of
// long; 0 when there is none.
long LeadingNumber(const char* text) {
  // Null, an empty text and a text such as "abc" all give 0, so a caller that must tell them from
  // a real "0" has to look at the text itself.
  if (text == nullptr) return 0;
  while (*text == ' ') ++text;
  bool negative = false;
  // Either sign is stepped over, but only '-' makes the result negative. Blanks are skipped before
  // the sign and not after it, so "- 5" gives 0.
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const int digit = *text - '0';
    // The test comes before the multiplication because signed overflow is undefined. With a 64-bit
    // long and value at 922337203685477580, a digit 7 still passes and gives exactly LONG_MAX,
    // while 8 saturates.
    if (value > (LONG_MAX - digit) / 10) return negative ? LONG_MIN : LONG_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// Byte length of at most maxChars whole LMBCS characters of text that fit in maxBytes bytes.
size_t PrefixWithin(const char* text, size_t length, size_t maxChars, size_t maxBytes) {
  // Characters and bytes are counted apart, since an LMBCS character can take several bytes. With
  // two-byte characters and maxBytes 5 the result is 4: the third character would end at byte 6
  // and is left out whole.
  size_t used = 0;
  for (size_t chars = 0; chars < maxChars && used < length;) {
    const size_t n = plat::LmbcsCharLength(reinterpret_cast<const uint8_t*>(text) + used, length - used);
    // A length of 0 has to end the loop, because used would no longer advance.
    if (n == 0 || used + n > maxBytes) break;
    used += n;
    ++chars;
  }
  return used;
}

// Removes one separator at most: "img/" becomes "img", "img//" becomes "img/", and a lone "/"
// becomes empty. Null is accepted, so the result of a failed or absent copy can be passed straight
// in.
void StripTrailingSeparator(char* text) {
  if (text == nullptr) return;
  const size_t n = std::strlen(text);
  if (n > 0 && (text[n - 1] == '\\' || text[n - 1] == '/')) text[n - 1] = '\0';
}

// Works in place on the caller's copy and accepts null, which lets UrlDirectory call it before
// looking at the status of the copy.
void BackslashesToSlashes(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text)
    if (*text == '\\') *text = '/';
}

// Reads the options of one generation into the context. Every value passes through the session's
// option value buffer, which the next read overwrites.
class OptionReader {
 public:
  // The reader holds pointers only: the option text and the session must outlive it, and two
  // readers on one session would overwrite each other's values.
  OptionReader(XMLGen_Info* ctx, const char* options)
      : ctx_(ctx), options_(options), value_(ctx->Session->OptionValue), cap_(sizeof ctx->Session->OptionValue) {}

  // Present (possibly empty): the value is in Value().
  bool Given(const char* key) { return options_ != nullptr && GetOptionValue(options_, key, value_, cap_) != 0; }
  // Present with a non-empty value.
  bool NonEmpty(const char* key) { return Given(key) && value_[0] != '\0'; }
  // The pointer stays the same from read to read while the text behind it changes. It is writable,
  // and several callers strip a trailing separator in it before copying.
  char* Value() { return value_; }

  // A flag option: "Yes" sets the bit, "No" clears it, anything else leaves it.
  void Flag(const char* key, uint32_t bit, uint32_t& word) {
    // An absent option leaves the word as it was. Callers rely on this to set a default bit just
    // before the call, as ReadMarkupSwitches does for AllowEmptyDivs.
    word = GetOptionFlag(options_, key, value_, cap_, bit, word);
  }
  // The bit set for the value yesWord, cleared for noWord (any other non-empty value when none).
  void FlagWords(const char* key, uint32_t bit, uint32_t& word, const char* yesWord, const char* noWord) {
    // The words can be given in reverse for a bit with a negative meaning: "No" as yesWord for
    // ImageOverwrite sets the ImageNoOverwrite bit.
    word = GetOptionFlagWords(options_, key, value_, cap_, bit, word, yesWord, noWord);
  }
  // A switch option: "Yes" turns 0 into 1, "No" a non-zero value into 0.
  void Switch(const char* key, uint32_t& value) {
    value = static_cast<uint32_t>(GetYesNoOption(options_, key, value_, cap_, static_cast<int>(value)));
  }

  // A pool copy of a text; null and 263 when the pool has none.
  RTStatus Copy(const char* text, char** field) {
    *field = DuplicatePoolText(ctx_->Session, POOL_HERE, text, 0);
    return *field == nullptr ? kRTNoMemory : kRTOk;
  }
  // A text option: a pool copy of a non-empty value, else none.
  RTStatus Text(const char* key, char** field) {
    *field = nullptr;
    // An empty value counts as absent here, so the field stays null. The old pointer is
    // overwritten without being freed; the field must not hold a pool copy at the time of the
    // call.
    if (!NonEmpty(key)) return kRTOk;
    return Copy(value_, field);
  }
  // A text option without its trailing separator.
  RTStatus TextNoSeparator(const char* key, char** field) {
    const RTStatus st = Text(key, field);
    // Runs even after a failed or skipped copy, when the field is null, which the helper accepts.
    StripTrailingSeparator(*field);
    return st;
  }

 private:
  // Borrowed from the caller; supplies the session whose pool receives the copies.
  XMLGen_Info* ctx_;
  const char* options_;
  char* value_;
  size_t cap_;
};

// Keys and defaults of the built-in link icons.
struct LinkIconRow {
  // A pointer to member, so that one loop in ReadLinkAndGraphicOptions can fill all the icons.
  char* XMLGen_Info::*field;
  const char* key;
  // Used when LocalDominoSymbols is on; it then wins over a value given for the key.
  const char* fileName;
  // Used in MIME mode when neither local symbols nor an option supplies the icon.
  const char* contentReference;
};
constexpr LinkIconRow kLinkIcons[] = {
    {&XMLGen_Info::DBLinkGraphic, "DBLinkGraphic=", "dblink.gif", "cid:_a_dblink"},
    {&XMLGen_Info::ViewLinkGraphic, "ViewLinkGraphic=", "viewlink.gif", "cid:_a_viewlink"},
    {&XMLGen_Info::DoclinkGraphic, "DoclinkGraphic=", "doclink.gif", "cid:_a_doclink"},
    {&XMLGen_Info::AnchorLinkGraphic, "AnchorLinkGraphic=", "textlink.gif", "cid:_an_anchorlink"},
};

// The default-font rows: face name, notes.ini variable of the CSS family (none for the last row)
// and the generic family.
struct FontRow {
  const char* face;
  // Null means that no setting is looked up and the family list consists of the generic family
  // alone.
  const char* setting;
  const char* generic;
};
// The position of a row is its index in FontFaceNames and FontFamilyLists, and InitialFont1 and
// SubstituteFont1 address row 0, so rows must not be reordered on their own.
constexpr FontRow kFontRowsTable[kFontRows] = {
    {"Default Sans Serif", "StaticFont1", "sans-serif"},
    {"Default Serif", "StaticFont0", "serif"},
    {"Default Monospace", "StaticFont4", "monospace"},
    {"Default MultiLingual", "StaticFont2", "sans-serif"},
    {"Default User Interface", nullptr, "sans-serif"},
};
// notes.ini values are read with at most this many characters; this many of them are used.
constexpr size_t kStaticFontReadMax = 64;
// A limit in characters; FillFontRows adds a limit in bytes, and whichever is reached first cuts
// the name.
constexpr size_t kStaticFontUsedChars = 32;
// The character limit for the InitialFont and SubstituteFont values, applied together with the
// byte size of the target field.
constexpr size_t kFontOptionChars = 31;

// Every owned text of the context, for the release.
constexpr char* XMLGen_Info::*kOwnedTexts[] = {
    &XMLGen_Info::OptionText,
    &XMLGen_Info::ImageURLDirectory,
    &XMLGen_Info::AttachmentURLDirectory,
    &XMLGen_Info::InPlaceImageURLDirectory,
    &XMLGen_Info::InPlaceAttachmentURLDirectory,
    &XMLGen_Info::ImageDirectory,
    &XMLGen_Info::AttachmentDirectory,
    &XMLGen_Info::DefaultSubdirectory,
    &XMLGen_Info::PageFolder,
    &XMLGen_Info::RenderingFolder,
    &XMLGen_Info::AttachmentGraphic,
    &XMLGen_Info::LinkURLDirectory,
    &XMLGen_Info::BrokenLinkURL,
    &XMLGen_Info::BrokenLinkGraphic,
    &XMLGen_Info::CollapseGraphic,
    &XMLGen_Info::ExpandGraphic,
    &XMLGen_Info::TabGraphic,
    &XMLGen_Info::DelimitedHTMLStart,
    &XMLGen_Info::DelimitedHTMLEnd,
    &XMLGen_Info::CSSBulletGraphic,
    &XMLGen_Info::CSSCircleBulletGraphic,
    &XMLGen_Info::CSSSquareBulletGraphic,
    &XMLGen_Info::CSSCheckBulletGraphic,
    &XMLGen_Info::DBLinkGraphic,
    &XMLGen_Info::ViewLinkGraphic,
    &XMLGen_Info::DoclinkGraphic,
    &XMLGen_Info::AnchorLinkGraphic,
    &XMLGen_Info::OpenDatabaseString,
    &XMLGen_Info::OpenViewString,
    &XMLGen_Info::OpenDocumentString,
    &XMLGen_Info::OpenImageResourceString,
    &XMLGen_Info::OpenElementString,
    &XMLGen_Info::CSSTabNoSelBackgroundColor,
    &XMLGen_Info::CSSTabNoSelTextColor,
    &XMLGen_Info::CSSTabSelBackgroundColor,
    &XMLGen_Info::CSSTabSelTextColor,
    &XMLGen_Info::DoclinkText,
    &XMLGen_Info::BlankAltString,
    &XMLGen_Info::FileNamesFld,
    &XMLGen_Info::SeeAttachedMsg,
};

// Sets starting values for a whole group of flags. It must run before the single options are read,
// so that for example "StandardFontTags=Yes" can still bring back what a preset switched off.
void ApplyPresets(XMLGen_Info* ctx, OptionReader& r) {
  // This key needs the value "Yes"; with any other value the second key is still tried.
  const bool presetA = r.Given("iVornastel=") && TextEqualNoCase(r.Value(), "Yes");
  // Here the presence of the key is enough, whatever its value. When both presets are asked for,
  // the first one wins.
  const bool presetB = !presetA && r.Given("QuorEditor=");
  if (!presetA && !presetB) {
    // Without a preset EncapsulateTable is the default; "EncapsulateTable=No" removes it later in
    // ReadMarkupSwitches.
    ctx->StyleFlags |= StyleFlags::EncapsulateTable;
    return;
  }
  ctx->OutputFlags &= ~OutputFlags::StandardFontTags;
  ctx->OutputFlags |= OutputFlags::PreserveSpaces | OutputFlags::CSSBorders | OutputFlags::Fragment |
                      OutputFlags::ForceParagraphs;
  ctx->StyleFlags |= StyleFlags::MoveStylesInline;
  ctx->ContentFlags |= ContentFlags::FillEmptyTableCells;
  ctx->MarkupFlags |= MarkupFlags::AllowEmptyDivs;
  // PresetMode is tested again in ReadMarkupOptions, where it decides whether SeeAttachedMsg is
  // read at all.
  ctx->FeatureFlags |= FeatureFlags::VornastelSections | FeatureFlags::VornastelTabs | FeatureFlags::PresetMode;
  ctx->PreserveTabs = 3;
  // The Force fields are switches holding 0 or 1, so a later "ForceFontSize=No" puts this back to
  // 0.
  ctx->ForceFontSize = 1;
  ctx->ForceFontFace = 1;
  if (presetA) {
    ctx->MarkupFlags &= ~MarkupFlags::HybridFontTags;
    ctx->OutputFlags |= OutputFlags::WAICompliant;
  } else {
    ctx->StyleFlags |= StyleFlags::DoclinksRelative;
    ctx->MarkupFlags |= MarkupFlags::HybridFontTags;
    ctx->ForceFontColor = 1;
  }
}

// Needs MimeMode and the QuotedPrintable bit to be settled already. It may leave 0, which
// ReadNewlines takes as "no length chosen yet" and may replace.
void ReadLineLength(XMLGen_Info* ctx, OptionReader& r) {
  if (r.Given("MaxLineLength=")) {
    const long n = LeadingNumber(r.Value());
    // A number below the minimum, or a text without digits, gives the default and not the minimum,
    // while one above the limit is capped. The comparison is made on the long, before the cast to
    // 16 bits could wrap it.
    ctx->MaxLineLength = n >= kMinLineLength ? static_cast<uint16_t>(n > kMaxLineLengthLimit ? kMaxLineLengthLimit : n)
                                             : kDefaultLineLength;
  } else {
    ctx->MaxLineLength = ctx->MimeMode != 0 ? kDefaultLineLength : 0;
  }
  // Applies to a length the caller asked for as well as to the MIME default.
  if ((ctx->EncodingFlags & EncodingFlags::QuotedPrintable) != 0 && ctx->MaxLineLength > kQuotedPrintableLineLength)
    ctx->MaxLineLength = kQuotedPrintableLineLength;
}

// CharsetNum wins over Charset by its mere presence: with an unusable number the default is taken
// and the charset name is not looked at.
void ReadCharset(XMLGen_Info* ctx, OptionReader& r) {
  ctx->CharsetNum = kDefaultCharsetNum;
  if (r.Given("CharsetNum=")) {
    const long n = LeadingNumber(r.Value());
    // Zero, negative numbers and numbers above 65535 fall back to the default. Without the range
    // test 65537 would turn into charset 1 in the 16-bit field.
    ctx->CharsetNum = (n > 0 && n <= UINT16_MAX) ? static_cast<uint16_t>(n) : kDefaultCharsetNum;
  } else if (r.Given("Charset=")) {
    ctx->CharsetNum = CharsetNameToID(r.Value(), kDefaultCharsetNum);
  }
}

// Runs after ReadLineLength, because it fills in a line length only where that step left 0.
void ReadNewlines(XMLGen_Info* ctx, OptionReader& r) {
  if (r.Given("AddNewlines=")) {
    bool known = true;
    if (TextEqualNoCase(r.Value(), "Yes") || TextEqualNoCase(r.Value(), "NL"))
      ctx->OutputFlags |= OutputFlags::AddNewlinesNL;
    else if (TextEqualNoCase(r.Value(), "CRLF"))
      ctx->OutputFlags |= OutputFlags::AddNewlinesCRLF;
    else
      known = false;
    // Asking for line breaks implies a line length. An unknown word, "No" included, changes
    // neither the flags nor the length.
    if (known && ctx->MaxLineLength == 0) ctx->MaxLineLength = kDefaultLineLength;
  }
  const bool qp = (ctx->EncodingFlags & EncodingFlags::QuotedPrintable) != 0;
  // MIME and quoted-printable output use CRLF line ends, so a request for plain NL is overridden
  // here, and CRLF is set even when AddNewlines is absent.
  if (ctx->MimeMode != 0 || qp) {
    ctx->OutputFlags &= ~OutputFlags::AddNewlinesNL;
    ctx->OutputFlags |= OutputFlags::AddNewlinesCRLF;
  }
  // Quoted-printable lines must stay within 76 columns, so encoded text is always cut.
  if (qp && ctx->MaxLineLength == 0) ctx->MaxLineLength = kQuotedPrintableLineLength;
}

// Decides how large the pieces of event output are. A size already present in the context is kept
// when the option is absent; the fallback replaces only 0.
void ReadEventChunkSize(XMLGen_Info* ctx, OptionReader& r) {
  const uint32_t fallback = ctx->MimeMode != 0 ? kEventChunkMime : kEventChunkDefault;
  if (r.Given("OutputToEvent=")) {
    if (TextEqualNoCase(r.Value(), "Yes")) {
      ctx->EventChunkSize = kEventChunkMime;
      ctx->OutputFlags |= OutputFlags::OutputToEvent;
    } else if (TextEqualNoCase(r.Value(), "No")) {
      // "No" gives size 0 and leaves the OutputToEvent flag untouched, whereas the "Yes" and
      // number branches set it.
      ctx->EventChunkSize = 0;
    } else {
      const long n = LeadingNumber(r.Value());
      // Limits are checked on the signed number, before the cast to unsigned. Negative and
      // oversized values give the maximum, and 1 up to just below the minimum gives the minimum;
      // 0, also the result of a text without digits, stays 0.
      if (n < 0 || n > static_cast<long>(kEventChunkMax))
        ctx->EventChunkSize = kEventChunkMax;
      else if (n > 0 && n < static_cast<long>(kEventChunkMin))
        ctx->EventChunkSize = kEventChunkMin;
      else
        ctx->EventChunkSize = static_cast<uint32_t>(n);
      ctx->OutputFlags |= OutputFlags::OutputToEvent;
    }
    // Read only when OutputToEvent is given, so on its own OutputAllToEvent has no effect.
    r.Flag("OutputAllToEvent=", ContentFlags::OutputAllToEvent, ctx->ContentFlags);
  } else if (ctx->EventChunkSize == 0) {
    ctx->EventChunkSize = fallback;
  }
}

RTStatus ReadTabColorsAndLinkText(XMLGen_Info* ctx, OptionReader& r) {
  // TabbedTablesInCSS must have been read before this call; without it the four colour options are
  // not looked at and their fields stay as they are.
  if ((ctx->StyleFlags & StyleFlags::TabbedTablesInCSS) != 0) {
    RTStatus st = r.Text("CSSTabNoSelBackgroundColor=", &ctx->CSSTabNoSelBackgroundColor);
    if (st == kRTOk) st = r.Text("CSSTabNoSelTextColor=", &ctx->CSSTabNoSelTextColor);
    if (st == kRTOk) st = r.Text("CSSTabSelBackgroundColor=", &ctx->CSSTabSelBackgroundColor);
    if (st == kRTOk) st = r.Text("CSSTabSelTextColor=", &ctx->CSSTabSelTextColor);
    if (st != kRTOk) return st;
  }
  // Only an absent option gives "Link". An empty one goes on to Text, which leaves the field null,
  // so a caller can switch the default text off.
  if (!r.Given("DoclinkText=")) return r.Copy("Link", &ctx->DoclinkText);
  return r.Text("DoclinkText=", &ctx->DoclinkText);
}

// Bits are only added here and none is cleared, so a value that names nothing known changes
// nothing. A value may name several parts: "Row+Cell" sets two bits.
void ReadAutoTagAndClass(XMLGen_Info* ctx, OptionReader& r) {
  if (r.Given("AutoTag=")) {
    const char* v = r.Value();
    if (Contains(v, "All")) {
      ctx->MarkupFlags |= MarkupFlags::AutoTagTable | MarkupFlags::AutoTagRow | MarkupFlags::AutoTagCell;
    } else {
      if (Contains(v, "Table")) ctx->MarkupFlags |= MarkupFlags::AutoTagTable;
      if (Contains(v, "Row")) ctx->MarkupFlags |= MarkupFlags::AutoTagRow;
      if (Contains(v, "Cell")) ctx->MarkupFlags |= MarkupFlags::AutoTagCell;
    }
  }
  if (r.Given("AutoClass=")) {
    const char* v = r.Value();
    if (Contains(v, "All")) {
      ctx->MarkupFlags |= MarkupFlags::AutoClassTable | MarkupFlags::AutoClassRow | MarkupFlags::AutoClassColumn |
                          MarkupFlags::AutoClassSection;
    } else {
      if (Contains(v, "Table")) ctx->MarkupFlags |= MarkupFlags::AutoClassTable;
      if (Contains(v, "Row")) ctx->MarkupFlags |= MarkupFlags::AutoClassRow;
      if (Contains(v, "Column")) ctx->MarkupFlags |= MarkupFlags::AutoClassColumn;
      if (Contains(v, "Section")) ctx->MarkupFlags |= MarkupFlags::AutoClassSection;
    }
  }
}

// LocalDominoSymbols is settled here, and ReadImagesAndAttachments and ReadLinkAndGraphicOptions
// both test it, so this has to run before them.
void ReadMarkupSwitches(XMLGen_Info* ctx, OptionReader& r) {
  r.Flag("UsePTags=", MarkupFlags::UsePTags, ctx->MarkupFlags);
  // The default is forced on before the option is read, so only an explicit "No" turns it off.
  ctx->MarkupFlags |= MarkupFlags::AllowEmptyDivs;
  r.Flag("AllowEmptyDivs=", MarkupFlags::AllowEmptyDivs, ctx->MarkupFlags);
  // The opposite default: whatever the bit was, it is cleared first and only "Yes" sets it.
  ctx->MarkupFlags &= ~MarkupFlags::RelativeIndents;
  r.Flag("RelativeIndents=", MarkupFlags::RelativeIndents, ctx->MarkupFlags);
  r.Flag("SectionsInCSS=", StyleFlags::SectionsInCSS, ctx->StyleFlags);
  r.Flag("ImageRelativeToPage=", StyleFlags::ImageRelativeToPage, ctx->StyleFlags);
  r.Flag("DoclinksRelative=", StyleFlags::DoclinksRelative, ctx->StyleFlags);
  r.Switch("LocalDominoSymbols=", ctx->LocalDominoSymbols);
  r.Flag("FillEmptyTableCells=", ContentFlags::FillEmptyTableCells, ctx->ContentFlags);
  r.Flag("UseXMLEntities=", ContentFlags::UseXMLEntities, ctx->ContentFlags);
  r.Flag("EncapsulateTable=", StyleFlags::EncapsulateTable, ctx->StyleFlags);
  r.Flag("RespectHiddenFormulas=", StyleFlags::RespectHiddenFormulas, ctx->StyleFlags);
  // The two modes are read only while hidden formulas are respected; otherwise the options are
  // ignored and their bits stay as they were.
  if ((ctx->StyleFlags & StyleFlags::RespectHiddenFormulas) != 0) {
    r.Flag("PreviewMode=", ContentFlags::PreviewMode, ctx->ContentFlags);
    r.Flag("WebMode=", ContentFlags::WebMode, ctx->ContentFlags);
  }
  if (r.Given("PreserveTabs=")) {
    if (TextEqualNoCase(r.Value(), "Yes")) {
      ctx->PreserveTabs = 3;
    } else if (TextEqualNoCase(r.Value(), "No")) {
      ctx->PreserveTabs = 0;
    } else {
      const long n = LeadingNumber(r.Value());
      // The number is held between 0 and 80: "-4" gives 0, "120" gives 80, and a text without
      // digits gives 0, the same as "No".
      ctx->PreserveTabs = static_cast<uint16_t>(n < 0 ? 0 : (n > 80 ? 80 : n));
    }
  }
  if (r.Given("RaiseLinkEvent=")) {
    const char* v = r.Value();
    // The start of the value decides, not its whole content: "All" sets both bits, but "Doc,URL"
    // sets the document bit alone because the text does not start with "URL".
    if (TextStartsWithNoCase(v, "Doc") || TextStartsWithNoCase(v, "All")) ctx->OutputFlags |= OutputFlags::RaiseLinkEventDoc;
    if (TextStartsWithNoCase(v, "URL") || TextStartsWithNoCase(v, "All")) ctx->OutputFlags |= OutputFlags::RaiseLinkEventURL;
  }
}

// The choice between font tags and CSS made in the middle decides which later options are read:
// the thresholds Font1 to Font6 with standard tags, CSSBorders without them.
void ReadFontOptions(XMLGen_Info* ctx, OptionReader& r) {
  static constexpr uint16_t kThresholds[kFontSizeThresholdCount] = {8, 10, 12, 14, 18, 24};
  std::memcpy(ctx->FontSizeThresholds, kThresholds, sizeof kThresholds);

  if (r.Given("SuppressFonts=")) {
    const char* v = r.Value();
    // "all" must be the whole value; otherwise the parts are looked for anywhere in it, so
    // "face,size" sets two of the four bits.
    if (TextEqualNoCase(v, "all")) {
      ctx->ContentFlags |= ContentFlags::SuppressFontFace | ContentFlags::SuppressFontSize |
                           ContentFlags::SuppressFontAttributes | ContentFlags::SuppressFontColor;
    } else {
      if (Contains(v, "face")) ctx->ContentFlags |= ContentFlags::SuppressFontFace;
      if (Contains(v, "attr")) ctx->ContentFlags |= ContentFlags::SuppressFontAttributes;
      if (Contains(v, "color") || Contains(v, "colour")) ctx->ContentFlags |= ContentFlags::SuppressFontColor;
      if (Contains(v, "size")) ctx->ContentFlags |= ContentFlags::SuppressFontSize;
    }
  }
  r.Flag("SuppressImages=", ContentFlags::SuppressImages, ctx->ContentFlags);
  r.Flag("SuppressAttachments=", ContentFlags::SuppressAttachments, ctx->ContentFlags);
  r.Flag("SuppressLinks=", ContentFlags::SuppressLinks, ctx->ContentFlags);
  r.Flag("SuppressDivInfo=", MarkupFlags::SuppressDivInfo, ctx->MarkupFlags);
  r.Flag("SparseTable=", MarkupFlags::SparseTable, ctx->MarkupFlags);
  // Flag leaves the bit alone for "Width", which is neither "Yes" nor "No", so the option is read
  // a second time; "Width" then turns on the sparse table as well as its width variant.
  if (r.Given("SparseTable=") && TextEqualNoCase(r.Value(), "Width"))
    ctx->MarkupFlags |= MarkupFlags::SparseTable | MarkupFlags::SparseTableWidth;

  r.Flag("HybridFontTags=", MarkupFlags::HybridFontTags, ctx->MarkupFlags);
  r.Flag("StandardFontTags=", OutputFlags::StandardFontTags, ctx->OutputFlags);
  if ((ctx->OutputFlags & OutputFlags::StandardFontTags) != 0) {
    static constexpr const char* kKeys[kFontSizeThresholdCount] = {"Font1=", "Font2=", "Font3=",
                                                                   "Font4=", "Font5=", "Font6="};
    for (size_t i = 0; i < kFontSizeThresholdCount; ++i) {
      // Each threshold is independent: a missing one keeps its default from the table above.
      if (!r.Given(kKeys[i])) continue;
      const long n = LeadingNumber(r.Value());
      // The last threshold may be 72, the others at most 71. "Font6=72" is taken, while "Font1=72"
      // is dropped and leaves 8 in place.
      const long top = i + 1 == kFontSizeThresholdCount ? 72 : 71;
      if (n >= 1 && n <= top) ctx->FontSizeThresholds[i] = static_cast<uint16_t>(n);
    }
  } else {
    r.Flag("CSSBorders=", OutputFlags::CSSBorders, ctx->OutputFlags);
  }
  r.Switch("ForceFontSize=", ctx->ForceFontSize);
  r.Switch("ForceFontFace=", ctx->ForceFontFace);
  r.Switch("ForceFontColor=", ctx->ForceFontColor);
  r.Switch("ForceDirection=", ctx->ForceDirection);
}

// Works in two passes: built-in names and settings first, then the options, which replace a face
// name or a whole family list.
void FillFontRows(XMLGen_Info* ctx, OptionReader& r) {
  for (size_t row = 0; row < kFontRows; ++row) {
    const FontRow& f = kFontRowsTable[row];
    // The copies below write no terminator; it comes from this zero fill, so the fill must stay
    // ahead of them.
    std::memset(ctx->FontFaceNames[row], 0, kFontFaceNameSize);
    std::memset(ctx->FontFamilyLists[row], 0, kFontFamilyListSize);
    std::memcpy(ctx->FontFaceNames[row], f.face, std::strlen(f.face));
    char setting[kStaticFontReadMax + 1];
    const size_t genericLength = std::strlen(f.generic);
    char* list = ctx->FontFamilyLists[row];
    size_t used = 0;
    if (f.setting != nullptr && plat::SettingText(f.setting, setting, sizeof setting)) {
      // Only the part before the first '|' is the family name. For the first row a setting
      // "Helvetica|9" becomes the list "Helvetica,sans-serif".
      const size_t length = strcspn(setting, "|");
      // The family name, a comma and the generic family must fit the list with its terminator.
      const size_t room = kFontFamilyListSize - 1 - 1 - genericLength;
      // The name is the part that gets cut, on a character boundary, so that the generic family
      // behind it is kept whole.
      used = PrefixWithin(setting, length, kStaticFontUsedChars, room);
      std::memcpy(list, setting, used);
      list[used++] = ',';
    }
    std::memcpy(list + used, f.generic, genericLength);
  }
  static constexpr const char* kInitial[kFontRows] = {"InitialFont1=", "InitialFont2=", "InitialFont3=",
                                                      "InitialFont4=", "InitialFont5="};
  static constexpr const char* kSubstitute[kFontRows] = {"SubstituteFont1=", "SubstituteFont2=", "SubstituteFont3=",
                                                         "SubstituteFont4=", "SubstituteFont5="};
  for (size_t row = 0; row < kFontRows; ++row) {
    // A given but empty option clears the face name, since the field is zeroed and nothing is
    // copied into it.
    if (r.Given(kInitial[row])) {
      const char* v = r.Value();
      const size_t n = PrefixWithin(v, std::strlen(v), kFontOptionChars, kFontFaceNameSize - 1);
      std::memset(ctx->FontFaceNames[row], 0, kFontFaceNameSize);
      std::memcpy(ctx->FontFaceNames[row], v, n);
    }
    // Replaces the whole list, the generic family included; nothing is appended to the given
    // value.
    if (r.Given(kSubstitute[row])) {
      const char* v = r.Value();
      const size_t n = PrefixWithin(v, std::strlen(v), kFontOptionChars, kFontFamilyListSize - 1);
      std::memset(ctx->FontFamilyLists[row], 0, kFontFamilyListSize);
      std::memcpy(ctx->FontFamilyLists[row], v, n);
    }
  }
}

// The order of the tests decides when a value holds several words: "IGNORE" wins over the disk
// word, and that wins over the last one. No match gives the default handling. The caller supplies
// the word and result that differ between images and attachments.
uint16_t HandlingFromValue(const char* value, const char* disk, const char* last, uint16_t lastValue) {
  if (Contains(value, "IGNORE")) return kHandlingIgnore;
  if (Contains(value, disk)) return kHandlingDisk;
  if (Contains(value, last)) return lastValue;
  return kHandlingDefault;
}

// Must follow ReadMarkupSwitches, which settles LocalDominoSymbols, and precede ReadDirectories,
// which tests the attachment handling. Only a failed pool copy ends it with an error status; an
// image database that does not open is reported through errorNumber and the generation goes on.
RTStatus ReadImagesAndAttachments(XMLGen_Info* ctx, OptionReader& r, const GenerationArgs& args,
                                  uint16_t* errorNumber) {
  if (r.Given("AttachmentHandling="))
    ctx->AttachmentHandling = HandlingFromValue(r.Value(), "DISK", "NAME", kAttachmentHandlingName);
  if (r.Given("ImageHandling=")) {
    ctx->ImageHandling = HandlingFromValue(r.Value(), "DISK", "RESOURCE", kImageHandlingResource);
    if (ctx->ImageHandling == kHandlingDisk || ctx->ImageHandling == kImageHandlingResource) {
      // The words are reversed because the bit is the negative one: "ImageOverwrite=No" sets
      // ImageNoOverwrite.
      r.FlagWords("ImageOverwrite=", ImageFlags::ImageNoOverwrite, ctx->ImageFlags, "No", "Yes");
      r.Flag("ImageUseName=", ImageFlags::ImageUseName, ctx->ImageFlags);
      // On by default for these two kinds of handling, so it takes "ImageResourceToDisk=No" to
      // clear it.
      ctx->ImageFlags |= ImageFlags::ImageResourceToDisk;
      r.Flag("ImageResourceToDisk=", ImageFlags::ImageResourceToDisk, ctx->ImageFlags);
      r.Flag("ImageUNIDAsFolder=", ImageFlags::ImageUNIDAsFolder, ctx->ImageFlags);
    }
  }

  // The directory has two uses, for local link symbols and for images written to disk; with
  // neither in effect the option is not read.
  if (ctx->LocalDominoSymbols != 0 || ctx->ImageHandling == kHandlingDisk) {
    const RTStatus st = r.TextNoSeparator("ImageDirectory=", &ctx->ImageDirectory);
    if (st != kRTOk) return st;
  }

  if (ctx->ImageHandling == kImageHandlingResource) {
    // A copy of its own, because reading ImageFilePath next overwrites the shared value buffer.
    // The zero fill supplies the terminator.
    char server[kImageServerSize] = {};
    if (r.Given("ImageServer=")) {
      const char* v = r.Value();
      std::memcpy(server, v, PrefixWithin(v, std::strlen(v), sizeof server - 1, sizeof server - 1));
    }
    // The item's database is only borrowed: OwnsImageDatabase is not set here, so the release does
    // not close it.
    ctx->ImageDatabase = ctx->Item != nullptr ? ctx->Item->Database : 0;
    if (!r.NonEmpty("ImageFilePath=")) {
      ctx->OutputFlags |= OutputFlags::ImageDatabaseIsItemDatabase;
    } else {
      // The open may format messages in the session's buffers, the option value among them.
      // A path too long for the platform names no database; it is not cut into another one.
      char path[plat::kMaxPath + 1] = {};
      const size_t pathLength = std::strlen(r.Value());
      if (pathLength < sizeof path) std::memcpy(path, r.Value(), pathLength);
      plat::DbHandle db = 0;
      if (pathLength >= sizeof path || OpenDatabaseByName(ctx->Session, server, path, &db) != kRTOk || db == 0) {
        // The borrowed handle is dropped too, so that images are not looked up in the item's
        // database in place of the one that was named.
        ctx->ImageDatabase = 0;
        if (errorNumber != nullptr) *errorNumber = kErrorFormulaOrOpen;
      } else {
        ctx->ImageDatabase = db;
        // Marks a handle opened here, which ReleaseGenerationContext has to close.
        ctx->OwnsImageDatabase = 1;
      }
    }
  }

  // The page's folder, to which the files written beside it are relative.
  if (args.OutputFile != nullptr && args.FileName != nullptr) {
    const char* last = nullptr;
    for (const char* p = args.FileName; *p != '\0'; ++p)
      if (*p == '\\' || *p == '/') last = p;
    // Length of the folder part without its separator: "out/page.html" gives 3 and so "out", while
    // "page.html" gives 0. For "/page.html" the separator itself is kept, or the root would look
    // like no folder.
    const size_t length = last == nullptr ? 0 : last == args.FileName ? 1 : static_cast<size_t>(last - args.FileName);
    // Copy passes length 0 for a whole text, so for an empty folder the full name is copied first
    // and the terminator written below cuts it to nothing.
    ctx->PageFolder = DuplicatePoolText(ctx->Session, POOL_HERE, args.FileName, length == 0 ? 0 : length);
    if (ctx->PageFolder == nullptr) return kRTNoMemory;
    ctx->PageFolder[length] = '\0';
  }
  // A subdirectory is joined below the image or attachment directory: it must stay inside it.
  if (r.Given("DefaultSubdirectory=")) {
    // Stripping comes before the check and the copy, so "sub/" is stored as "sub" and a lone "/"
    // as an empty subdirectory.
    StripTrailingSeparator(r.Value());
    if (IsSafeRelativePath(r.Value()) != 0) {
      const RTStatus st = r.Copy(r.Value(), &ctx->DefaultSubdirectory);
      if (st != kRTOk) return st;
    } else {
      // A refused value leaves the field null; the name of the page is not used as a substitute,
      // since that branch needs the option to be absent.
      ShowHostMessage("DefaultSubdirectory property pair specifies invalid directory.  Ignored!");
    }
  } else if ((ctx->ImageFlags & ImageFlags::ImageUNIDAsFolder) == 0 && args.OutputFile != nullptr &&
             args.FileName != nullptr) {
    const char* name = args.FileName;
    for (const char* p = args.FileName; *p != '\0'; ++p)
      if (*p == '\\' || *p == '/') name = p + 1;
    // The page's name up to its first dot becomes the folder: "out/page.v2.html" gives "page".
    const size_t length = strcspn(name, ".");
    ctx->DefaultSubdirectory = DuplicatePoolText(ctx->Session, POOL_HERE, name, length == 0 ? 0 : length);
    if (ctx->DefaultSubdirectory == nullptr) return kRTNoMemory;
    // A name that starts with a dot, or an empty one, has length 0, which would otherwise stand
    // for the whole text; the copy is cut to an empty subdirectory.
    if (length == 0) ctx->DefaultSubdirectory[0] = '\0';
  }
  return kRTOk;
}

// Eight hexadecimal digits at most; the group ends at its first other character.
uint32_t HexGroup(const char* text) {
  // Each digit shifts the earlier ones up by four bits, so "1A2" gives 0x1A2. Stopping at a
  // foreign character also keeps the loop from reading past the terminator.
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

// UseUNIDValid tells whether the identifier holds a value; it is raised only after all four parts
// are stored.
void ReadUseUNID(XMLGen_Info* ctx, OptionReader& r) {
  ctx->UseUNIDValid = 0;
  if (!r.Given("UseUNID=")) return;
  const char* v = r.Value();
  // The length is checked before the offsets 8, 16 and 24 are used, which would lie outside a
  // shorter text.
  if (std::strlen(v) != 32) {
    ShowHostMessage("UseUNID property pair specifies invalid UNID.  Ignored!");
    return;
  }
  // In each pair the first eight digits go to index 1 and the next eight to index 0, so the order
  // of the text is not the order of the array.
  ctx->UseUNID.File[1] = HexGroup(v);
  ctx->UseUNID.File[0] = HexGroup(v + 8);
  ctx->UseUNID.Note.Innards[1] = HexGroup(v + 16);
  ctx->UseUNID.Note.Innards[0] = HexGroup(v + 24);
  ctx->UseUNIDValid = 1;
}

// A URL directory: the option's value without its trailing separator when given, else the default
// URL directory, else empty; always with '/' separators. Null result and 263 when the pool fails.
RTStatus UrlDirectory(OptionReader& r, const char* key, const char* defaultDirectory, bool emptyCountsAsAbsent,
                      const char* fallback, char** out) {
  const char* source = fallback;
  bool given = r.Given(key);
  // For such a key an empty value means "use the default", whereas for the others it asks for an
  // empty directory even when a default exists.
  if (given && emptyCountsAsAbsent && r.Value()[0] == '\0') given = false;
  if (given) {
    StripTrailingSeparator(r.Value());
    source = r.Value();
  } else if (defaultDirectory != nullptr) {
    source = defaultDirectory;
  }
  // The copy is made before the separators are changed, so a default directory passed in stays
  // untouched.
  const RTStatus st = r.Copy(source, out);
  BackslashesToSlashes(*out);
  return st;
}

// Turns an empty directory into null, so that afterwards null stands for "no directory". The copy
// goes back to the pool first.
void DropIfEmpty(XMLGen_Info* ctx, char** field) {
  if (*field != nullptr && (*field)[0] == '\0') {
    FreePoolMemory(ctx->Session, *field);
    *field = nullptr;
  }
}

// The default URL directory is handed to the caller, who frees it, also after an error. The image
// handling options and the attachment handling must have been read before.
RTStatus ReadDirectories(XMLGen_Info* ctx, OptionReader& r, char** defaultUrl) {
  if (r.NonEmpty("DefaultURLDirectory=")) {
    StripTrailingSeparator(r.Value());
    if (r.Copy(r.Value(), defaultUrl) != kRTOk) return kRTNoMemory;
    BackslashesToSlashes(*defaultUrl);
  }
  // Stays null when no default was given; UrlDirectory then uses its fallback.
  const char* def = *defaultUrl;
  if (UrlDirectory(r, "ImageURLDirectory=", def, false, "", &ctx->ImageURLDirectory) != kRTOk) return kRTNoMemory;
  if (UrlDirectory(r, "InPlaceImageURLDirectory=", def, true, "", &ctx->InPlaceImageURLDirectory) != kRTOk)
    return kRTNoMemory;
  DropIfEmpty(ctx, &ctx->InPlaceImageURLDirectory);
  // An empty value already means the default here, so "*NONE*" is the way to ask for an empty
  // directory. The test has to come after DropIfEmpty, which would otherwise turn the emptied text
  // into null.
  if (ctx->InPlaceImageURLDirectory != nullptr && std::strcmp(ctx->InPlaceImageURLDirectory, "*NONE*") == 0)
    ctx->InPlaceImageURLDirectory[0] = '\0';
  if (ctx->AttachmentHandling == kHandlingDisk) {
    if (r.NonEmpty("AttachmentDirectory=")) {
      // NonEmpty has ensured at least one character, so n - 1 is a valid index.
      const size_t n = std::strlen(r.Value());
      if (r.Value()[n - 1] == '\\' || r.Value()[n - 1] == '/') r.Value()[n - 1] = '\0';
      if (r.Copy(r.Value(), &ctx->AttachmentDirectory) != kRTOk) return kRTNoMemory;
    } else {
      // The engine's temporary folder. Every copy there is a file of its own (made exclusively, never
      // through a link, readable by its owner only, renamed on a clash), and the link names it.
      if (EngineTempDirectory[0] == '\0') SelectEngineTempDirectory();
      // A copy is shortened so that the engine's own variable stays unchanged. A lone "/" is kept,
      // as the root needs it.
      std::string temp(EngineTempDirectory);
      while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
      if (r.Copy(temp.c_str(), &ctx->AttachmentDirectory) != kRTOk) return kRTNoMemory;
    }
  }
  if (UrlDirectory(r, "AttachmentURLDirectory=", def, false, "", &ctx->AttachmentURLDirectory) != kRTOk)
    return kRTNoMemory;
  DropIfEmpty(ctx, &ctx->AttachmentURLDirectory);
  if (UrlDirectory(r, "InPlaceAttachmentURLDirectory=", def, false, "", &ctx->InPlaceAttachmentURLDirectory) !=
      kRTOk)
    return kRTNoMemory;
  DropIfEmpty(ctx, &ctx->InPlaceAttachmentURLDirectory);
  return kRTOk;
}

// Expects LocalDominoSymbols, MimeMode and the MimeCidReferences bit to be settled. defaultUrl may
// be null and is only read; ReadMarkupOptions frees it.
RTStatus ReadLinkAndGraphicOptions(XMLGen_Info* ctx, OptionReader& r, const char* defaultUrl) {
  r.Flag("AutoQuoteHTMLParams=", ContentFlags::AutoQuoteHTMLParams, ctx->ContentFlags);
  r.Flag("MarkDelimitedHTML=", ContentFlags::MarkDelimitedHTML, ctx->ContentFlags);
  if ((ctx->ContentFlags & ContentFlags::MarkDelimitedHTML) != 0) {
    RTStatus st = r.Text("DelimitedHTMLStart=", &ctx->DelimitedHTMLStart);
    if (st == kRTOk) st = r.Text("DelimitedHTMLEnd=", &ctx->DelimitedHTMLEnd);
    // Marking needs the item's cached records; without them the two delimiters are read and
    // released again with no effect.
    if (st == kRTOk && ctx->Item != nullptr && ctx->Item->State != nullptr &&
        ctx->Item->State->CachedRecords != nullptr)
      st = MarkDelimitedHTMLRecords(ctx->Session, ctx->Item->State->CachedRecords, ctx->DelimitedHTMLStart,
                                    ctx->DelimitedHTMLEnd);
    // The delimiters serve only the marking above, so they are freed before the status is looked
    // at, and nulled so that the release does not free them a second time.
    FreePoolMemory(ctx->Session, ctx->DelimitedHTMLStart);
    FreePoolMemory(ctx->Session, ctx->DelimitedHTMLEnd);
    ctx->DelimitedHTMLStart = nullptr;
    ctx->DelimitedHTMLEnd = nullptr;
    if (st != kRTOk) return st;
  }

  // Narrower than MIME mode alone: the bit is set during set-up only when the message goes to a
  // buffer and not to a file.
  const bool cid = ctx->MimeMode != 0 && (ctx->StyleFlags & StyleFlags::MimeCidReferences) != 0;
  const char* linkDefault = ctx->MimeMode != 0 ? "notes://" : (defaultUrl != nullptr ? defaultUrl : "/");
  if (UrlDirectory(r, "LinkURLDirectory=", nullptr, false, linkDefault, &ctx->LinkURLDirectory) != kRTOk)
    return kRTNoMemory;
  // Set to 1 first because the switch changes a value only on an explicit word; "No" brings it to
  // 0.
  ctx->AttachmentTextInLink = 1;
  r.Switch("AttachmentTextInLink=", ctx->AttachmentTextInLink);

  struct TextRow {
    char* XMLGen_Info::*field;
    const char* key;
  };
  static constexpr TextRow kGraphics[] = {
      {&XMLGen_Info::AttachmentGraphic, "AttachmentGraphic="},
      {&XMLGen_Info::CSSBulletGraphic, "CSSBulletGraphic="},
      {&XMLGen_Info::CSSCircleBulletGraphic, "CSSCircleBulletGraphic="},
      {&XMLGen_Info::CSSSquareBulletGraphic, "CSSSquareBulletGraphic="},
      {&XMLGen_Info::CSSCheckBulletGraphic, "CSSCheckBulletGraphic="},
  };
  for (const TextRow& row : kGraphics)
    if (r.Text(row.key, &(ctx->*row.field)) != kRTOk) return kRTNoMemory;

  // A message carries the link icons it shows as parts of its own, whether its text goes to a buffer
  // or to a file: a server path would be a picture no mail reader can load.
  for (const LinkIconRow& row : kLinkIcons) {
    // The sources are tried in order: local symbols, a non-empty option, then the content
    // reference in MIME mode. With none of them the icon stays null.
    char** field = &(ctx->*row.field);
    RTStatus st = kRTOk;
    if (ctx->LocalDominoSymbols != 0)
      st = r.Copy(row.fileName, field);
    else if (r.NonEmpty(row.key))
      st = r.TextNoSeparator(row.key, field);
    else if (ctx->MimeMode != 0)
      st = r.Copy(row.contentReference, field);
    if (st != kRTOk) return st;
  }

  if (r.TextNoSeparator("BrokenLinkGraphic=", &ctx->BrokenLinkGraphic) != kRTOk) return kRTNoMemory;
  if (r.TextNoSeparator("BrokenLinkURL=", &ctx->BrokenLinkURL) != kRTOk) return kRTNoMemory;
  if (r.TextNoSeparator("ExpandGraphic=", &ctx->ExpandGraphic) != kRTOk) return kRTNoMemory;
  if (r.TextNoSeparator("CollapseGraphic=", &ctx->CollapseGraphic) != kRTOk) return kRTNoMemory;
  // The built-in reference is used only after the option has left the field null, so a given
  // graphic wins.
  if (ctx->CollapseGraphic == nullptr && cid && r.Copy("cid:_a_collapse", &ctx->CollapseGraphic) != kRTOk)
    return kRTNoMemory;
  if (r.TextNoSeparator("TabGraphic=", &ctx->TabGraphic) != kRTOk) return kRTNoMemory;
  if (ctx->TabGraphic == nullptr && cid && r.Copy(kBuiltInTabIcon, &ctx->TabGraphic) != kRTOk)
    return kRTNoMemory;

  static constexpr TextRow kStrings[] = {
      {&XMLGen_Info::OpenDatabaseString, "OpenDatabaseString="},
      {&XMLGen_Info::OpenViewString, "OpenViewString="},
      {&XMLGen_Info::OpenDocumentString, "OpenDocumentString="},
      {&XMLGen_Info::OpenImageResourceString, "OpenImageResourceString="},
      {&XMLGen_Info::OpenElementString, "OpenElementString="},
      {&XMLGen_Info::BlankAltString, "BlankAltString="},
      {&XMLGen_Info::FileNamesFld, "FileNamesFld="},
  };
  for (const TextRow& row : kStrings)
    if (r.Text(row.key, &(ctx->*row.field)) != kRTOk) return kRTNoMemory;
  return kRTOk;
}

// The options that only rich (HTML and XHTML) renderings read.
RTStatus ReadMarkupOptions(XMLGen_Info* ctx, OptionReader& r, const GenerationArgs& args, uint16_t* errorNumber) {
  // Runs ahead of the rest, although the order of the steps below is what matters: flags first,
  // then the steps that test them.
  ReadEventChunkSize(ctx, r);
  if (r.Given("BasePathname=")) {
    const char* v = r.Value();
    // One byte less than the field is the most that is copied, and no terminator is written, so
    // the field must be zero on entry.
    std::memcpy(ctx->BasePathname, v, PrefixWithin(v, std::strlen(v), kBasePathnameSize - 1, kBasePathnameSize - 1));
  }
  r.Flag("ConsolidatePABIDS=", StyleFlags::ConsolidatePABIDS, ctx->StyleFlags);
  r.Flag("PreserveSpaces=", OutputFlags::PreserveSpaces, ctx->OutputFlags);
  r.Flag("WAICompliant=", OutputFlags::WAICompliant, ctx->OutputFlags);
  r.Flag("MoveStylesInline=", StyleFlags::MoveStylesInline, ctx->StyleFlags);
  // Has to be read before ReadTabColorsAndLinkText, which tests this flag.
  r.Flag("TabbedTablesInCSS=", StyleFlags::TabbedTablesInCSS, ctx->StyleFlags);
  r.FlagWords("ExtendedSpecialCharacters=", StyleFlags::NoExtendedSpecialCharacters, ctx->StyleFlags, "No", "Yes");
  if (ReadTabColorsAndLinkText(ctx, r) != kRTOk) return kRTNoMemory;
  ReadAutoTagAndClass(ctx, r);
  ReadMarkupSwitches(ctx, r);
  ReadFontOptions(ctx, r);
  FillFontRows(ctx, r);
  r.Flag("SupportRico=", FeatureFlags::SupportRico, ctx->FeatureFlags);
  r.Flag("iVornastelSections=", FeatureFlags::VornastelSections, ctx->FeatureFlags);
  r.Flag("iVornastelTabs=", FeatureFlags::VornastelTabs, ctx->FeatureFlags);
  if ((ctx->FeatureFlags & FeatureFlags::PresetMode) != 0 &&
      r.Text("SeeAttachedMsg=", &ctx->SeeAttachedMsg) != kRTOk)
    return kRTNoMemory;

  ctx->AutoTHFontSet = 0;
  if (r.NonEmpty("AutoTHFont=")) {
    FontSpec_Info specs[2] = {};
    FontSpecMask_Info masks[2] = {};
    // A font text that cannot be parsed is no error: AutoTHFontSet stays 0. Only the first of the
    // two results is kept.
    if (ParseFontSpec(r.Value(), nullptr, ctx->Item, specs, masks) == kRTOk) {
      ctx->AutoTHFont = specs[0];
      ctx->AutoTHFontMask = masks[0];
      ctx->AutoTHFontSet = 1;
    }
  }

  RTStatus st = ReadImagesAndAttachments(ctx, r, args, errorNumber);
  if (st != kRTOk) return st;
  ReadUseUNID(ctx, r);
  char* defaultUrl = nullptr;
  st = ReadDirectories(ctx, r, &defaultUrl);
  if (st == kRTOk) st = ReadLinkAndGraphicOptions(ctx, r, defaultUrl);
  // Freed here on success and on failure alike; the directories hold copies of their own.
  FreePoolMemory(ctx->Session, defaultUrl);
  return st;
}

}  // namespace

// Null and unknown names give HTML. Prefixes allow longer names such as "XHTML 1.0 Strict", but
// "XHTML 1.1" matches neither XHTML test and ends as HTML.
uint16_t GenerationModeFromName(const char* name) {
  if (name == nullptr) return kGenerationHTML;
  if (TextEqualNoCase(name, "HTML") || TextStartsWithNoCase(name, "HTML 4.01")) return kGenerationHTML;
  if (TextStartsWithNoCase(name, "XHTML 1.0") || TextEqualNoCase(name, "XHTML")) return kGenerationXHTML;
  if (TextEqualNoCase(name, "Plain Text") || TextEqualNoCase(name, "Passthrough")) return kGenerationPlainText;
  return kGenerationHTML;
}

// Accepts a path that cannot lead out of the folder it is joined to, judging by its text alone and
// not by the file system. Null is refused; an empty path is accepted and means the folder itself.
int IsSafeRelativePath(const char* path) {
  if (path == nullptr) return 0;
  if (path[0] == '\0') return 1;
  if (path[0] == '/' || path[0] == '\\') return 0;
  if (std::strchr(path, ':') != nullptr) return 0;  // a drive or a URL scheme
  const char* component = path;
  for (const char* p = path;; ++p) {
    // The terminator counts as a separator too, otherwise a last component such as the one in
    // "a/.." would go unchecked.
    if (*p == '/' || *p == '\\' || *p == '\0') {
      const size_t n = static_cast<size_t>(p - component);
      // Whole components are compared, so "a/../b" is refused while "a..b" and "..." pass.
      if ((n == 1 && component[0] == '.') || (n == 2 && component[0] == '.' && component[1] == '.')) return 0;
      if (*p == '\0') break;
      component = p + 1;
    }
  }
  return 1;
}

// The context must come in zeroed: flags are added with OR, pointers that have no source are left
// alone, and ownership marks are only ever set. After an error the context may be partly filled,
// and ReleaseGenerationContext can free what it holds.
RTStatus SetUpGenerationContext(XMLGen_Info* ctx, TavloRTChunk* chunk, const GenerationArgs& args,
                                 uint16_t* errorNumber) {
  if (errorNumber != nullptr) *errorNumber = 0;
  if (ctx == nullptr || chunk == nullptr || chunk->Session == nullptr || chunk->Session->State == nullptr)
    return kRTBadArgument;
  LSXLsiSession* session = chunk->Session;
  ctx->ActOnText = args.ActOnText;
  ctx->QueryLinkData = args.QueryLinkData;
  // Stored before the first allocation, because the release needs the session to give memory back
  // after a failure.
  ctx->Session = session;

  ctx->MimeMode = args.MimeSwitch != 0 ? 1 : 0;
  ctx->MimePartNumber = args.PartNumber;
  ctx->OutputFile = args.OutputFile;

  if (args.OutputBuffer != nullptr && args.OutputLength != nullptr) {
    ctx->OutputBuffer = args.OutputBuffer;
    ctx->OutputSize = *args.OutputLength;
    // The whole given size is cleared, so *OutputLength must be the true capacity of the caller's
    // buffer. That buffer stays the caller's: OwnsOutputBuffer is not set.
    std::memset(ctx->OutputBuffer, 0, ctx->OutputSize);
  } else {
    ctx->OutputBuffer = static_cast<char*>(AllocatePoolMemory(session, POOL_HERE, kGenerationBufferSize, 1));
    if (ctx->OutputBuffer == nullptr) return kRTNoMemory;
    ctx->OutputSize = kGenerationBufferSize;
    ctx->OwnsOutputBuffer = 1;
  }

  if (args.Options != nullptr && args.OptionsLength != 0) {
    // The options need no terminator within OptionsLength; the copy ends at the first zero byte or
    // at that length, and gets a terminator of its own.
    const size_t length = strnlen(args.Options, args.OptionsLength);
    ctx->OptionText = static_cast<char*>(AllocatePoolMemory(session, POOL_HERE, static_cast<uint32_t>(length + 1), 0));
    if (ctx->OptionText == nullptr) return kRTNoMemory;
    std::memcpy(ctx->OptionText, args.Options, length);
    ctx->OptionText[length] = '\0';
  }

  ctx->GenerationMode = GenerationModeFromName(args.GenerationModeName);

  ctx->ImageHandling = kHandlingDefault;
  ctx->AttachmentHandling = kHandlingDefault;
  // The cursor must point into the buffer before the comment is appended on the next step.
  ctx->OutputCursor = ctx->OutputBuffer;
  if (ctx->OutputFile == nullptr && AppendOutputText(ctx, kGeneratorComment) != kRTOk) return kRTNoMemory;
  ctx->Item = chunk->Item;
  ctx->Chunk = chunk;
  ctx->GenerationTime = plat::Now();

  if (ctx->MimeMode != 0) {
    if (ctx->OutputFile == nullptr) {
      ctx->OutputFlags |= OutputFlags::Fragment;
      ctx->StyleFlags |= StyleFlags::MoveStylesInline | StyleFlags::MimeCidReferences;
    } else if (Contains(args.FileName, ".eml")) {
      // Only a starting value: for HTML and XHTML an AttachmentHandling option read later replaces
      // it.
      ctx->AttachmentHandling = kHandlingDisk;
    }
    ctx->OutputFlags |= OutputFlags::Translation;
  }

  OptionReader r(ctx, ctx->OptionText);
  ApplyPresets(ctx, r);
  // With no second word given, any other non-empty value clears the bit, even one set by a preset
  // or by MIME mode.
  r.FlagWords("Generation=", OutputFlags::Fragment, ctx->OutputFlags, "Fragment", nullptr);
  if ((ctx->OutputFlags & OutputFlags::Fragment) != 0) ctx->StyleFlags |= StyleFlags::MoveStylesInline;
  r.Flag("Translation=", OutputFlags::Translation, ctx->OutputFlags);
  r.Flag("MakeURLHotspots=", OutputFlags::MakeURLHotspots, ctx->OutputFlags);
  // Must come before the line length and newline steps, which both test the QuotedPrintable bit.
  r.FlagWords("ContentTransferEncoding=", EncodingFlags::QuotedPrintable, ctx->EncodingFlags, "quoted-printable",
              nullptr);
  const bool braces = r.Given("UseCurlyBracesInline=") && TextEqualNoCase(r.Value(), "YES");
  // These point to string literals, not to pool memory, so they are not among the texts the
  // release frees.
  ctx->InlineBraceOpen = braces ? "{" : "";
  ctx->InlineBraceClose = braces ? "}" : "";
  ReadLineLength(ctx, r);
  r.Switch("NewlineOnParagraph=", ctx->NewlineOnParagraph);
  ReadCharset(ctx, r);
  r.Flag("ForceParagraphs=", OutputFlags::ForceParagraphs, ctx->OutputFlags);
  ReadNewlines(ctx, r);

  if (ctx->GenerationMode == kGenerationPlainText) {
    // Event options are not read for plain text; the size depends on the MIME mode alone.
    ctx->EventChunkSize = ctx->MimeMode != 0 ? kEventChunkMime : kEventChunkDefault;
    return kRTOk;
  }
  return ReadMarkupOptions(ctx, r, args, errorNumber);
}

void ReleaseGenerationContext(XMLGen_Info* ctx) {
  if (ctx == nullptr) return;
  LSXLsiSession* session = ctx->Session;
  // A new pool text in the context has to be added to this table, or it would not be given back.
  for (char* XMLGen_Info::*field : kOwnedTexts) {
    if (ctx->*field != nullptr && session != nullptr) FreePoolMemory(session, ctx->*field);
    // Cleared in any case, so a second call finds nothing to free again.
    ctx->*field = nullptr;
  }
  if (ctx->OwnsOutputBuffer != 0 && session != nullptr) FreePoolMemory(session, ctx->OutputBuffer);
  // A buffer supplied by the caller is left as it is, with its pointer still in the context. An
  // owned one takes the cursor with it, so its text must be used before the release.
  if (ctx->OwnsOutputBuffer != 0) {
    ctx->OutputBuffer = nullptr;
    ctx->OutputCursor = nullptr;
    ctx->OwnsOutputBuffer = 0;
  }
  FreeCloseTagStacks(ctx);
  ReleasePABLookups(ctx);
  ReleaseClassIndex(ctx);
  ReleaseStoredPictures(ctx);
  ReleaseNoteAttachments(ctx);
  ReleaseDiskCopies(ctx);
  // Closes only a database opened by ReadImagesAndAttachments; the item's database belongs to
  // others and merely has its handle cleared below.
  if (ctx->OwnsImageDatabase != 0 && ctx->ImageDatabase != 0) plat::DbClose(ctx->ImageDatabase);
  ctx->OwnsImageDatabase = 0;
  ctx->ImageDatabase = 0;
}
