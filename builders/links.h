// Links and popups: document, view and database links, URL links, links to documents of the cached
// database, and popup hotspots, written through the walk context's record appender.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;

// Set to 'Y' by EmitDocLink for each part of the last document link that was given: [0] the replica
// id, [1] the view id, [2] the document id; 'N' before any link (read by the command engine).
extern char LinkPartFlags[3];

// Appends a link to a database, view or document from the link texts of the context's chunk (slot 1
// the target, 2 the view id, 3 the document id, 4 the comment, 5 the server, 6 the anchor) and its
// CallKind (3: a visible text is given, 1: none, 4: a URL target). A target holding ':', '/' or '.'
// is a URL and goes to EmitURLLink, except a replica id written as 8 hexadecimal digits, ':' and 8
// digits. The ids are left in the session state's LinkReplicaID, LinkViewUNID and LinkNoteUNID.
//   text, textLength: the visible text (may be null).
//   unused: not read.
//   hotspotSwitch: non-zero opens the hotspot and leaves the visible text to the caller.
// 0 on success; kRTBadArgument (1028) without a target; 257 for a target that is neither a URL nor
// a replica id of 16 digits (nothing written); kRTNoMemory when a text does not fit its record; else
// the first failing append's status. The hotspot is left open.
RTStatus EmitDocLink(const char* text, uint16_t textLength, AlterContext_Info* context, int unused, int hotspotSwitch);

// Appends the begin of a link hotspot to a URL and, unless hotspotSwitch is set, the visible text in
// the item's URL font (or what the context's linkTextWriter writes, when it is set). Lengths 0 mean the texts' own lengths. 0 on success, kRTNoMemory for a URL or
// text too long for its record, else the first failing append's status. The hotspot is left open.
RTStatus EmitURLLink(const char* text, uint16_t textLength, const char* url, uint16_t urlLength,
                     AlterContext_Info* context, int hotspotSwitch);
// Whether a URL of that many (LMBCS) bytes fits the records of a link to it.
bool URLLinkFits(size_t urlLength);

// Appends a whole link to the document with the given note id in the session state's cached
// database (view LinkViewOID); the visible text is `text` (written by the context's linkTextWriter
// when it is set), the link's name `label` or, when that is empty, `text`. properties (may be null): "Anchor=" and the HTML attributes "ID=", "Class=",
// "Style=", "Title=", "Other=", "Name=". 0 on success, else the first failing status.
RTStatus EmitAnchorLink(const char* text, const char* label, uint32_t noteId, const char* properties,
                        AlterContext_Info* context);

// Appends a link to each document that the selection (a "SELECT " formula or a view name) selects
// under the key, each showing the key. 0 when all were written, else the first failing status (of
// the note collection or of a write).
RTStatus EmitTextLink(const char* selection, const char* key, const char* label, AlterContext_Info* context);

// Appends the begin of a popup hotspot showing popupText ("Hotspot=Mouseover" opens it on mouse-over,
// "Style=" Highlight or None) and, unless hotspotSwitch is set, the visible text in the item's popup
// font. 0 on success, else the first failing status. The hotspot is left open.
RTStatus EmitPopup(const char* visible, const char* popupText, const char* properties, AlterContext_Info* context,
                   int hotspotSwitch);

// Closes a hotspot: the 2-byte hotspot end record under `signature` (0xAE) and its END bracket.
// unused: not read. The END's status.
RTStatus EmitHotspotEnd(AlterContext_Info* context, uint16_t signature, int unused);

// The builders above followed by EmitHotspotEnd(0xAE) when they succeeded (EmitDocLinkHotspot not
// for a chunk CallKind of 1, which opens no hotspot).
RTStatus EmitDocLinkHotspot(const char* text, uint16_t textLength, AlterContext_Info* context, int unused);
RTStatus EmitURLLinkHotspot(const char* text, uint16_t textLength, const char* url, uint16_t urlLength,
                            AlterContext_Info* context);
RTStatus EmitPopupHotspot(const char* visible, const char* popupText, const char* properties,
                          AlterContext_Info* context);
