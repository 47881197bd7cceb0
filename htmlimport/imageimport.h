// What the image import's files share (images.cpp, imagenotes.cpp, localpath.cpp): the picture an
// img element asks for, the records written around an embedded picture, the resolutions through
// notes of the database, and the rule by which an address may name a file on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "htmlimport/htmlimport.h"
#include "platform/notesdb.h"

// Where the records of a step begin in the pending list, so that a step that failed halfway can take
// back what it wrote rather than leave half a picture.
struct PendingMark {
  CDRecordNode* Before;  // the node the step's first record follows, or null (the list's start)
  bool Inserting;        // records went behind the insertion point
};
PendingMark MarkPending(const HTMLImport_Info* import);
// Deletes every record written since the mark.
void RollBackPending(HTMLImport_Info* import, const PendingMark& mark);

// The picture an img (or v:imagedata) element asks for. Texts are LMBCS except Address, which keeps
// the page's bytes; a Has... flag tells an attribute given empty from one not given at all.
struct ImageRequest_Info {
  std::string Address;        // src, after the editor's "../../" cut
  uint16_t Width = 0;         // pixels
  uint16_t Height = 0;
  bool WidthSet = false;
  bool HeightSet = false;
  std::string AltText;
  bool HasAlt = false;
  // What a browser draws in the picture's place when it cannot show it: the page's own alternate
  // text (not the caller's blank one), its blanks and control characters folded into single blanks,
  // none at either end.
  std::string Words;
  std::string Alignment;      // the align text, or the CSS float that replaced it
  bool HasAlignment = false;
  std::string HSpace;
  bool HasHSpace = false;
  std::string VSpace;
  bool HasVSpace = false;
  std::string Border;         // the border attribute's width, written as a number ...
  int32_t BorderWidth = 0;    // ... and that number (0 to 65,535)
  bool HasBorder = false;
  std::string BorderSet;      // the element's border string (CalcBorderSetFromHTML)
};

// ---- Records around a picture (images.cpp) ----------------------------------------------------------

// The alternate text record (0xFFCA); nothing for an empty text.
RTStatus AppendAltTextRecord(AlterContext_Info* walk, std::string_view text);
// The vertical alignment (byte signature 0xDF) for an alignment holding "TOP", "middle", "bottom" or
// "baseline" (tested in that order, case ignored): 2, 1, 5, 0; false when it holds none of them.
bool VerticalAlignmentOf(std::string_view alignment, uint16_t* value);
// The float side for an alignment holding "left" (1) or "right" (2), case ignored; else 0.
uint16_t FloatSideOf(std::string_view alignment);
RTStatus AppendWordRecord(AlterContext_Info* walk, uint8_t signature, uint16_t value);
// The HTML attributes record (0xFF7A) holding text; the text is placed in the record's "other
// attributes" part.
RTStatus AppendHTMLAttributesRecord(AlterContext_Info* walk, std::string_view text);
// "hspace='%s' " and "vspace='%s'" for the spacings present, each value written as it may stand
// between apostrophes of an HTML attribute.
std::string SpacingAttributes(const ImageRequest_Info& image);
// A value as it may stand between the quotes of an HTML attribute.
std::string EscapeAttributeValue(std::string_view value);
// A border record (0xFFFC) of the image's border width, style solid when it is not 0.
RTStatus AppendBorderWidthRecord(AlterContext_Info* walk, int32_t width);

// Trace lines of the image import, written when the engine trace level is above 2.
void ImageTrace(const char* line);

// 1 when the database holds an image resource of that name (cut at its last '?' or '!' for the
// look-up); with both size pointers given, a width or height still 0 is set from the resource's
// picture.
int GetImageResourceSize(LSXLsiSession* session, plat::DbHandle database, const char* name, uint16_t* width,
                         uint16_t* height);

// ---- Pictures kept in notes of the database (imagenotes.cpp) ------------------------------------------

// An address holding "$File" with "/0/" exactly 36 characters before it: the picture attached to the
// note of that universal id; its profile note ("AttachKey") is removed. Writes nothing when the note
// cannot be opened or holds no attachment.
RTStatus ImportProfileImage(AlterContext_Info* walk, HTMLImport_Info* import, const ImageRequest_Info& image);
// An address naming the image view: the picture attached to the note found under the address's key;
// the note is deleted after a good embed unless image notes are kept.
RTStatus ImportImageViewNote(AlterContext_Info* walk, HTMLImport_Info* import, const ImageRequest_Info& image);
// A graphic of a rich-text field that the address names, copied with the image's size, alternate
// text, border, alignment and spacing. *copied tells whether a graphic was copied.
RTStatus CopyFieldGraphic(AlterContext_Info* walk, HTMLImport_Info* import, const ImageRequest_Info& image,
                          bool* copied);

// ---- Files beside the page (localpath.cpp) ----------------------------------------------------------

// A plain relative address: not empty, no scheme or drive (no ':'), no leading '/' or '\', no ".."
// segment ('/' and '\' both separate segments), no NUL.
bool IsPlainRelativeAddress(std::string_view address);
// The canonical path of the existing file that a plain relative address names below the base folder
// (empty: the current folder), symbolic links resolved; false, with path empty, when the address is
// not plain or the file is missing or lies outside the folder.
bool ResolveLocalImagePath(std::string_view baseDirectory, std::string_view address, std::string* path);
