// The pictures that an HTML part refers to by "cid:" and that its MIME message carries beside it as
// parts of their own: the eight built-in icons (section twisty, tab, list check boxes, link icons)
// and the identifiers that tie a picture to its part. The HTML writers and the MIME builder both take
// them from here, so that every "cid:" of the HTML names a Content-ID of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/hostapi.h"

// The built-in icons, in the order of the table in partimages.cpp. The four link icons follow one
// another in the order the generation reports them (document, view, database, anchor).
enum BuiltInIcon : uint16_t {
  kIconCollapse = 0,   // section twisty, 16 x 16
  kIconTableTab,       // tab of a tabbed table, 10 x 9
  kIconChecked,        // checked list bullet, 7 x 7
  kIconUnchecked,      // unchecked list bullet, 7 x 7
  kIconDocLink,        // document link, 12 x 14
  kIconViewLink,       // view link, 12 x 14
  kIconDbLink,         // database link, 12 x 14
  kIconAnchorLink,     // anchor link, 12 x 14
  kBuiltInIconCount
};

struct BuiltInIcon_Info {
  const char* FileName;     // "collapse.gif": the name in the Content-Type and of the icon's file
  const char* ContentId;    // "<_a_collapse>": the HTML refers to it as "cid:" and the text inside
  uint16_t Width;
  uint16_t Height;
  const char* const* Base64Lines;  // the GIF as base64 in lines of 76 characters (the last shorter)
  size_t LineCount;
};

// The row of an icon; null for a value outside the enumeration.
const BuiltInIcon_Info* GetBuiltInIcon(uint16_t icon);
// The icon's base64 text with lineEnd behind every line (the last too); empty for an unknown icon.
std::string BuiltInIconBase64(uint16_t icon, std::string_view lineEnd);
// The icon's GIF bytes; empty for an unknown icon.
std::vector<uint8_t> BuiltInIconBytes(uint16_t icon);

// The identifier of an embedded picture, without angle brackets: "_%d_%.6d%.6x" with 2 for a JPEG
// and 1 otherwise, the graphic's item instance and its offset in that instance (the graphic node's
// extra block), followed by the 16-digit boundary key, all in upper case. Written NUL-terminated;
// its length, 0 (empty text) when cap cannot hold it or the key is missing.
size_t FormatPictureContentId(char* out, size_t cap, bool jpeg, uint16_t instance, uint32_t offset,
                              const char* boundaryKey);

// The identifier of a picture kept once in an attachment of the note (images/images.h), which every
// graphic showing it names: "_f_", the attachment's name in ASCII lower case (the note finds an
// attachment without regard to case) with each byte other than a letter, a digit, '.' or '-' written
// as '_' and two upper-case hexadecimal digits (so that two names never meet in one identifier, and
// the identifier needs no escaping in a header or an address), '_' and the 16-digit boundary key.
// Empty when the key is missing.
std::string StoredPictureContentId(std::string_view attachmentName, const char* boundaryKey);

// An image resource's name as its part and its "cid:" give it: every '\' and '/' made '_', cut
// before the first '|', and CR, LF and NUL left out (a header line must stay one line).
std::string CleanImageResourceName(std::string_view name);
