// Writing a native MIME message to a file: when a file export meets an item that already holds a
// MIME message as part items, the parts are copied into the export file as they are stored (after the
// header lines) instead of rendering rich text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/notesdb.h"
#include "store/hostapi.h"

class LSXLsiSession;

// Writes every part item of the name, first to last, into the open export file (WriteMimePartToFile).
// A note without the item writes nothing. The walk goes on past a part that cannot be written; the
// result is 0, or the first failure of a part (the walk's own end is not one).
RTStatus WriteMimeItemToFile(LSXLsiSession* session, plat::NoteHandle note, const char* itemName, FILE* file);

// Writes one part item value into the file as it is stored, but with the export file's own line ends:
// every CR LF of the part items becomes a line feed, like the header lines before them (one
// convention in the whole file); only a body whose headers declare the "binary" transfer encoding
// keeps its bytes. The boundary text when the part has one (flag 0x1), the header text when it has
// headers (flag 0x2), then the body. A body kept in a
// database object (flag 0x4) is the name of a "$FILE" attachment of the note: the attachment's bytes
// are written in its place, or the stored name when the note has no attachment of that name.
// 0; kRTBadArgument for a value that is not a well-formed part (nothing written), kRTErrorNumberSet
// (257) when the file takes fewer bytes, the status of reading the attachment when that fails.
RTStatus WriteMimePartToFile(LSXLsiSession* session, plat::NoteHandle note, plat::BlockId item, plat::BlockId value,
                             uint32_t valueLength, FILE* file);
