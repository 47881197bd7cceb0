// Pictures that a received message's HTML loads from outside the message. A message that holds one
// is refused (5081) unless its note allows such pictures. The decision is made on elements as the
// parser's lexer reads them from the decoded text, never on the bytes: text that quotes markup, or
// mentions an address, names no picture, and whatever character set hid the markup's bytes, its
// elements are read as the import reads them. The import decides on the tags of its own parse of the
// text, as the lexer reads them (the text is read once); the page of a message on the tokens it
// writes from; FindOutsidePicture serves a reader of the text that reads its elements for nothing else.
//
// A picture is a src of an img element (or of the v:imagedata element of office-suite HTML, which the
// import shows as an img), a src of an input element of type image, and a background attribute of the
// body, a table or a part of one (where a browser shows it). It loads from outside unless its address,
// as a browser reads it (BrowserAddress), begins "cid:" (a part of the message): an address
// on the web, on disk, relative, empty or a data: address alike, for no import or page shows any of
// them from inside the message. Elements that are no pictures (script, iframe, embed, object, audio,
// video) name none: the page leaves them out with their content, and the import writes nothing for
// them. A srcset names none either: neither the page nor the import reads it; nor does what a template
// holds, which a browser keeps inert and the page and the import leave out.
#pragma once

#include <string>
#include <string_view>

#include "htmlparser/htmlparser.h"
#include "platform/notesdb.h"
#include "store/hostapi.h"

// The picture found: the element's and the attribute's names (ASCII lower case) and the address as
// the element gives it (its character references read).
struct OutsidePicture_Info {
  std::string Element;
  std::string Attribute;
  std::string Address;
};

// An address as a browser reads it before it loads anything: without the ASCII white space (tab, line
// feed, form feed, carriage return, blank) at either end, and without tabs and line ends inside.
std::string BrowserAddress(std::string_view written);

// Whether the element (a start or empty tag, of a token or of a tree) loads a picture from outside the
// message; *found (may be null) gets the first such attribute. Every value an attribute is given
// counts, where a browser or the import may read either.
bool LoadsOutsidePicture(const HTMLNode_Info* element, OutsidePicture_Info* found);

// The first picture of an HTML text (UTF-8) that loads from outside the message, read as the import's
// parse of mail reads it: tags only; comments, the content of script, style and template elements
// and what a browser reads as text (htmlparser's BrowserRawTextOf: a title, a textarea, ...) name none. 0 with
// *found (Element empty when none); 263 when memory ran out. The parser's per-parse state is reset,
// as every parse resets it.
RTStatus FindOutsidePicture(std::string_view html, OutsidePicture_Info* found);

// The picture as a reader recognises it, for a line of the log or of a message: the element with the
// attribute, as markup ('<img src="http://example.com/a.gif">'), in ASCII: the address cut after 100
// bytes ("..."), its bytes beyond ASCII, control characters and quotes as %XX.
std::string DescribeOutsidePicture(const OutsidePicture_Info& picture);

// Whether the note allows its message's pictures from outside: its "$DelayedImagesOK" begins "ok" (two
// characters read, any case).
bool NoteAllowsOutsidePictures(plat::NoteHandle note);
