// Links of the HTML writer: the URL of a document, view or database link built from its NOTELINK,
// the test whether a link points into the note being rendered, and the writing of every URL and
// anchor name that goes into an attribute, so that no text of the document or of a caller's
// answer can end the attribute or the tag it stands in.
//
// The writers of links and hotspots themselves are ProcessXMLDoclink and PXMLH (htmlgen/writers.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "platform/notesdb.h"
#include "store/hostapi.h"

// Kinds of BuildLinkURL: the URL path of the link (2431 is the same), and the note UNID, the replica
// id and the view UNID alone as upper-case hexadecimal text.
constexpr uint16_t kLinkTextURL = 2419;
constexpr uint16_t kLinkTextURLToo = 2431;
constexpr uint16_t kLinkTextNoteUNID = 2322;
constexpr uint16_t kLinkTextReplica = 2323;
constexpr uint16_t kLinkTextViewUNID = 2324;

// Room of a built link URL and of the URL of a URL hotspot (the text and its terminator).
constexpr size_t kLinkURLSize = 4096;

// Writes the text for a NOTELINK (kNoteLinkSize bytes: replica id, view UNID, note UNID) into out
// (cap bytes with the terminator; a text that does not fit is cut), by kind:
//   kLinkTextURL  the database ("/" and BasePathname when the link's replica is the rendered
//                 database's and BasePathname is set, else "__" and the replica id and ".NSF"), then
//                 "/" and the view UNID (or "0") and "/" and the note UNID when the link has them,
//                 with the context's OpenDocumentString, OpenViewString or OpenDatabaseString behind
//                 unless suffixless is set
//   the others    the note UNID, replica id or view UNID as text; any other kind writes nothing
// ctx may be null (the default suffixes, no BasePathname); generationMode is not read. Returns 0.
RTStatus BuildLinkURL(const uint8_t* noteLink, char* out, size_t cap, uint16_t kind, uint16_t generationMode,
                      const XMLGen_Info* ctx, int suffixless);

// 1 when the link's note UNID is the note's own (by the note part of its originator id) or, for a
// note with a "$KeepSent" value of at least 20 bytes, the one that value names; else 0, also
// without a note or a link.
int IsLinkToCurrentNote(plat::NoteHandle note, const uint8_t* noteLink);

// Writes length bytes of a URL as the value of a double-quoted attribute at OutputCursor: a
// backslash as "/", a blank as "%20", "&" as "&amp;", every character that could end the attribute
// or the tag (quotes, angle brackets, control bytes) percent-encoded, and every character beyond
// ASCII as its character reference; the rest, a "javascript:" scheme included, as the author wrote it. 0, or 263 when the output is full.
RTStatus WriteURLAttribute(XMLGen_Info* ctx, const char* url, size_t length);

// Writes an anchor name as the value of a name attribute (at OutputCursor) and as the fragment of an
// in-page link ("#" first). In HTML 4.01 the name stays as written (escaped; in the fragment the name
// in UTF-8 with blanks as "%20" and every byte beyond ASCII percent-encoded, which a browser decodes
// to find the anchor, so that the page holds no byte of the name's own character set); XHTML takes a
// name token, so letters, digits, '.', '-' and ':' stay and every other character is written as '_'
// and its code in hexadecimal ("_20" for a blank, "_u00FC" for a character beyond ASCII), the same
// way on both sides so that links and anchors keep matching. An empty name is "_" in XHTML. 0, or
// 263 when the output is full.
RTStatus WriteAnchorName(XMLGen_Info* ctx, const char* name, size_t length);
RTStatus WriteAnchorFragment(XMLGen_Info* ctx, const char* name, size_t length);

// Evaluates the stored formula (length bytes) on the rendered note and leaves its result as text in
// out (cap bytes with the terminator; a longer result is cut), *textLength its length. When the
// formula cannot be started or evaluated the text is empty and the failing status is returned.
RTStatus FormulaText(XMLGen_Info* ctx, const char* formula, size_t length, char* out, size_t cap,
                     size_t* textLength);
