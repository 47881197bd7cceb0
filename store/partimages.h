// The pictures that an HTML part refers to by "cid:" and that its MIME message carries beside it as
// parts of their own: the eight built-in icons (section twisty, tab, list check boxes, link icons)
// and the identifiers that tie a picture to its part. The HTML writers and the MIME builder both take
// them from here, so that every "cid:" of the HTML names a Content-ID of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/hostapi.h"
#include "store/recordlist.h"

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
// attachment without regard to case) with each byte other than a letter, a digit, '.' or '-' (and
// each byte of an LMBCS character of more than one byte) written
// as '_' and two upper-case hexadecimal digits (so that two names never meet in one identifier, and
// the identifier needs no escaping in a header or an address), '_' and the 16-digit boundary key.
// Empty when the key is missing.
std::string StoredPictureContentId(std::string_view attachmentName, const char* boundaryKey);

// The image header of the picture a graphic record embeds: the last one behind the graphic before the
// next text, the end of its construct or the next graphic (whose picture is its own, not this one's).
// Null without one, or when its data size is 0: such a picture has no part.
const CDRecordNode* EmbeddedPictureHeader(const CDRecordList_Info* list, const CDRecordNode* graphic);

// The embedded pictures of a record list by what they hold: one picture, shown by any number of
// graphics, travels in one image part, the part of the first graphic (in record order) that shows a
// picture of its type and bytes; every later graphic showing it names that part (its "carrier"), and
// distinct pictures stay distinct parts. Places are a graphic's item instance and offset (its node's
// extra block), which the Content-ID is made of. Built in one pass: each picture's bytes are hashed
// once and compared only with a picture of the same hash, so the cost is linear in the records.
class PictureParts_Info {
 public:
  // Indexes every graphic of the list that embeds a picture with a place; kRTNoMemory (the index
  // then empty) when memory runs out.
  RTStatus Build(const CDRecordList_Info* list);

  // The place whose part carries the picture of the graphic at the place given: an earlier graphic's
  // when it shows the same picture, else the place itself.
  void CarrierOf(uint16_t instance, uint32_t offset, uint16_t* carrierInstance, uint32_t* carrierOffset) const;

  // Whether the graphic's picture travels in the part of an earlier graphic (it gets none of its own).
  bool Repeats(const CDRecordNode* graphic) const;

  // Graphics whose picture an earlier graphic's part carries.
  size_t RepeatCount() const { return repeats_.size(); }

  // The HTML part names the part of the graphic at the place (a carrier's place): the message carries
  // the parts its HTML names, and only those.
  void MarkShown(uint16_t instance, uint32_t offset);
  // Whether the HTML named the part of the graphic (by its own place).
  bool Shown(const CDRecordNode* graphic) const;

 private:
  struct Repeat {
    uint64_t Place;    // instance << 32 | offset
    uint64_t Carrier;  // the same of the graphic whose part carries the picture
  };
  const Repeat* Find(uint64_t place) const;
  std::vector<Repeat> repeats_;  // by Place
  std::unordered_set<uint64_t> shown_;
};

// A hash of the bytes under the process's own seed, the one the picture index hashes with: a sender
// who would make many pictures meet in one bucket of a table cannot know it.
uint64_t SeededBytesHash(std::string_view bytes);

// An image resource's name as its part and its "cid:" give it: every '\' and '/' made '_', cut
// before the first '|', and CR, LF and NUL left out (a header line must stay one line).
std::string CleanImageResourceName(std::string_view name);
