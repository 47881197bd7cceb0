// The text-run writer of the HTML writer: one run of rich text (a text record 0xFF85 or 0xFFE4 and the
// records of the same kind and font that follow it) becomes its font markup, its characters escaped
// one by one (entity names, numeric references, line breaks, preserved blanks and tabs), automatic
// links for URLs written in the text, and the closing of its markup.
//
// The record dispatcher (htmlgen/dispatch.h) calls it for every text record in HTML 4.01 and XHTML
// output; the hotspot and layout-region writers call it with CurrentRecord on the record from which the
// run is to be found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "platform/status.h"
#include "store/hostapi.h"

// Limits and texts of the text-run writer.
constexpr uint16_t kMaxPreservedTabBlanks = 80;   // "&nbsp;" written for one tab at most
constexpr uint8_t kTypewriterFace = 4;            // the fixed-pitch face: its blanks show as they stand
// Written for a character that cannot be translated at all.
constexpr char kReplacementCharacterReference[] = "&#65533;";

// Writes the text run at (or, past records that are neither text nor END records, after) CurrentRecord
// and moves CurrentRecord past it; with beganSignature 0xFF85 or 0xFFE4 (the run is the content of a
// BEGIN group of text) on to the group's END record. lineBreak asks that an empty run that stands alone
// in its paragraph be written as a line break inside its font markup.
//
// Every tag the run opens is closed before it returns, and no automatic link stays open. Joined
// records never reach past RangeEndRecord. With EventChunkSize set the output is handed on in pieces
// while the run is written.
//
// 0; 263 when the output no longer fits its buffer (OutputOverflow is set and the rest of the run is
// left out); the output stage's status when a flush fails; 1028 for a context without an output.
RTStatus ProcessXMLText(XMLGen_Info* ctx, uint16_t beganSignature, uint16_t lineBreak);

// The character-set translation the writer uses for characters without an entity name (the
// signature of plat::TranslateText). Tests replace it to reach a failing translation; null restores
// plat::TranslateText.
using TextRunTranslator = plat::Status (*)(uint16_t fromCharset, uint16_t toCharset, const char* src, size_t srcLen,
                                           char* dst, size_t dstCap, size_t* outLen);
void SetTextRunTranslator(TextRunTranslator translator);
