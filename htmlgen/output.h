// The output stage of HTML generation: every generated text leaves through it. The writers gather
// LMBCS text in the context's OutputBuffer; the stage translates it into the output character set,
// applies the quoted-printable transfer encoding when asked, cuts it into lines and hands it to one
// sink: the caller's file, a numbered spill file in the engine's temporary directory, the chunk's
// ActOnText event, or back into OutputBuffer as the generation's result.
//
// The three operations run in this order on one context: TranslateOutputCharset (with the
// Translation flag), EncodeOutputTransfer (with quoted-printable), FlushXMLOutput (always).
//
// Text that a flush had to keep in the buffer (no sink took it) is final: it is marked as processed
// (XMLGen_Info::ProcessedChars) and later calls work only on what the writers appended after it.
// Every result is bounded by the session's work area and by OutputSize; what would not fit fails
// with 263 and leaves the buffer's text as it was.
#pragma once

#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "store/chunkevents.h"
#include "platform/lmbcs.h"
#include "store/hostapi.h"

// The character set of text written to the caller's file when the output is not translated: the
// platform's own, which on this port is UTF-8.
constexpr uint16_t kNativeCharset = plat::kCharsetUtf8;

// A spill file is named "MP<part>_<n>.htm"; the stage tries this many numbers before it gives up.
constexpr int kSpillFileTries = 100;

// Status of a file that cannot be written.
constexpr RTStatus kRTFileWriteFailed = 270;

// Translates the text in OutputBuffer from LMBCS into CharsetNum. 0; 263 when the result does not
// fit the work area or OutputSize; a failing translation's status (the text is left untranslated).
// `final` is accepted for symmetry with the other two operations and not used.
RTStatus TranslateOutputCharset(XMLGen_Info* ctx, int final);

// Applies quoted-printable encoding to the text in OutputBuffer: each byte of a character of two or
// more bytes becomes "=XX" followed by a zero byte (a place where a line may end), a zero byte
// becomes "=0D=0A" ("=0A" for the caller's file), other bytes outside 33..126, tab and space, and
// "=", become "=XX". Characters are measured in CharsetNum when the text was translated, else as
// LMBCS. 0, or 263 when the result does not fit.
RTStatus EncodeOutputTransfer(XMLGen_Info* ctx, int final);

// Cuts the text into lines of MaxLineLength columns (none when 0; with quoted-printable at most 76
// columns, soft line break included) and hands it to the first sink that takes it. A held flush
// (the last of a walk) opens no spill file and raises no event. Afterwards OutputChars and
// OutputCursor describe what is left in the buffer. 0; 263 when a pool block cannot be had or the
// text does not fit; 270 when a file write fails; the event's status when it refuses the text.
RTStatus FlushXMLOutput(XMLGen_Info* ctx, int holdOutput);

// The byte length of the character at p (avail bytes readable) in a Notes character set: 1 for a
// single-byte set, the encoded length otherwise; LMBCS numbers measure as LMBCS. Never more than
// avail; 0 when avail is 0.
size_t OutputCharLength(uint16_t charset, const uint8_t* p, size_t avail);

// Tests replace the ActOnText delivery to watch what the stage hands on; null restores
// RaiseActOnText.
using ActOnTextRaiser = RTStatus (*)(TavloRTChunk* chunk, const char* text, uint16_t length);
void SetActOnTextRaiser(ActOnTextRaiser raiser);
