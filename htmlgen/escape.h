// Escaping of LMBCS text that is not a text run (titles, captions, tab labels, field, hotspot and link
// texts, alternate texts) into HTML. Unlike the text-run writer this looks up no entity names, makes
// no links: every character other than ASCII is a numeric reference of its Unicode value (a few code
// page 850 bytes by their entity names), and a control character the reference of U+FFFD, so that the
// output stays plain ASCII whatever the text holds.
//
// The text may instead be a compiled formula; it is then evaluated on the item's note and its result
// is escaped in its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "htmlgen/xmlgen.h"
#include "store/hostapi.h"

// Work area of a formula evaluation: the compiled formula, then the text of its result.
constexpr size_t kFormulaBufferSize = 65536;
// A longer compiled formula is cut to kFormulaCutLength bytes before it is evaluated.
constexpr size_t kFormulaMaxLength = 65342;
constexpr size_t kFormulaCutLength = 65341;
// Text forms of a time and of a time pair.
constexpr size_t kTimeTextSize = 80;
constexpr size_t kTimePairTextSize = 163;

// Escapes length bytes of text (or, with formula set, the result of the compiled formula they hold)
// and appends the HTML at target's terminating NUL; target holds at most targetCap bytes with the NUL.
//   singleLine  line breaks (NUL), CR and LF are dropped
//   hardBlanks  every blank becomes "&nbsp;"
//   formula     the text is a compiled formula to evaluate first
// 0; 263 when the escaped text does not fit (target is left as it was and OutputOverflow is set);
// 1028 for a missing context or target, or a target without a NUL inside targetCap.
RTStatus EscapeTextToOutput(XMLGen_Info* ctx, const char* text, uint16_t length, char* target, size_t targetCap,
                            int singleLine, int hardBlanks, int formula);

// EscapeTextToOutput at OutputCursor, bounded by OutputSize; the cursor moves past what was written.
RTStatus WriteEscapedText(XMLGen_Info* ctx, const char* text, uint16_t length, int singleLine, int hardBlanks,
                          int formula);

// Evaluates the compiled formula (length bytes; longer ones are cut as above) on the item's note and
// leaves the result as text in buffer (at least kFormulaBufferSize bytes), NUL-terminated, with its
// length in *textLength. When the formula cannot be started or evaluated the buffer holds the
// compiled formula itself and *textLength its (cut) length; the answer is then the failing status,
// otherwise 0.
RTStatus EvaluateFormulaToText(XMLGen_Info* ctx, const char* formula, uint16_t length, char* buffer,
                               uint16_t* textLength);

// The text of a formula result (a value that begins with its 16-bit data type): a text as it is, a
// text list joined with ";", a number or the first number of a list with "%g", a time and the times
// of a time list, then its time pairs, joined with ";"; any other type gives an empty text. Written
// NUL-terminated into out (cap bytes with the NUL); entries that do not fit are left out whole, a
// text is cut. Returns the length written.
size_t FormulaResultToText(const uint8_t* result, size_t resultLength, char* out, size_t cap);
