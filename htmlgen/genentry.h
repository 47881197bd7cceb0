// Generation entry points: the calls that start one HTML or plain-text rendering of a chunk.
//
// GenerateHTMLToMime renders for the MIME builder: into the caller's buffer, into an export file, or,
// when the text does not fit, into a spill file that it attaches to the note. The entry point is not
// built yet: until it is, the call renders nothing (see below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "htmlgen/xmlgen.h"
#include "objects/chunkevents.h"
#include "store/hostapi.h"

class TavloRTChunk;

// Room of the spill-name buffer a caller hands in: the attachment name of a spilled rendering.
constexpr size_t kMimeSpillNameSize = kSpillFileNameSize;

// Renders the chunk in MIME mode.
//   first            passed on unread; mimeSwitch non-zero for MIME mode
//   generationMode   writer format: "HTML", "Plain Text", ...
//   options          generation options; optionsLength 0 means no options
//   output           where the text goes; *outputLength in: bytes of room there, out: bytes written
//   partNumber       1 text/plain alternative, 2 HTML part, 3 plain text of the item
//   spillName        out: the "$FILE" name that received text that did not fit; its first four bytes
//                    are zero when nothing was spilled (spillNameCap bytes of room, at least 4)
//   outputFile       the export file (the text goes there), or none
//   fileName         the target name
//   iconFlags        in and out: document, view, database and anchor link icons the text refers to
//   collapseFlag     in and out: the twisty icon
// Returns the chunk's status after the call. Not built yet: nothing is rendered, *outputLength is 0,
// the spill name is empty, the flags are left as they came, the chunk's Status is set to
// kRTNotAvailable and that is returned (kRTBadArgument for a missing chunk).
RTStatus GenerateHTMLToMime(TavloRTChunk* chunk, int32_t first, int32_t mimeSwitch, const char* generationMode,
                            const char* options, uint16_t optionsLength, char* output, uint32_t* outputLength,
                            uint16_t partNumber, char* spillName, size_t spillNameCap, FILE* outputFile,
                            const char* fileName, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                            uint32_t iconFlags[4], uint32_t* collapseFlag);
