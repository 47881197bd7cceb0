// Text search over LMBCS text: finding a pattern in a text run under a chunk's search options
// (wildcards, case, accents, whole words), replacing every match in a run, and walking an item's
// records for the instance of a named element or of a matching text run.
//
// Texts are byte strings with explicit 16-bit byte lengths; a character may take up to three bytes.
// Characters are always compared decoded (platform/lmbcs.h), and a match never begins in the middle
// of a character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/elementkind.h"
#include "store/fontspec.h"

class TavloRTChunk;
struct AlterContext_Info;

// The first match of the pattern in the text: its byte offset, or -1 (also for an empty text or an
// empty pattern). *matchLength (may be null) receives the number of text bytes matched, 0 when
// there is no match.
//
// With wildcards "?" stands for any one character, and the first "*" splits the pattern into a
// prefix, compared character by character under the case and accent switches, and a suffix, looked
// for at the smallest gap after the prefix and always compared without regard to case. A "*" that
// ends the pattern runs the match to the end of the text. Without wildcards both are plain characters.
//
// With word boundaries a match must begin a word (the character before it is no word character)
// and must not run into the next word (the character right after it is no word character, the last
// character of the text included). A suffix is tested the same way; a match found through a suffix
// is also refused when the second character after it is a word character other than the text's last.
// A "*" that ends the pattern has no end test.
//
// regularExpression is passed along by callers and not used; charsetHandle is the session's
// character-set information, which LMBCS text does not need here.
int FindTextMatch(const char* text, uint16_t textLength, const char* pattern, uint16_t patternLength, int wildcards,
                  int caseSensitive, int accentSensitive, int wordBoundaries, int regularExpression,
                  uint16_t* matchLength, const void* charsetHandle);

// How many characters of texts and patterns FindTextMatch has stepped over, in the process so far: the
// cost of a search, so that a test can tell a search linear in its text from one that walks the rest
// of the text again at every match.
uint64_t TextCharactersExamined();

// The first match, as FindTextMatch finds matches from each character on, that ends where the text
// ends: its byte offset, or -1. *matchLength (may be null) gets its length, 0 when there is none. A
// match begins at a character that begins a word (with word boundaries) of the whole text. The cost is
// linear in the text (times the pattern's characters), also with wildcards, where trying every later
// start would cost the square of the text's length.
int FindTextMatchAtEnd(const char* text, uint16_t textLength, const char* pattern, uint16_t patternLength,
                       int wildcards, int caseSensitive, int accentSensitive, int wordBoundaries,
                       uint16_t* matchLength);

// Returned by ReplaceTextMatches when the result would not fit the session's OptionValue buffer
// (4,095 bytes and the terminating zero). OptionValue then holds an empty text and the caller must
// leave the record as it was.
constexpr uint16_t kReplaceResultTooLong = 0xFFFF;

// Replaces every match of the call's find text in the run by the call's replacement and writes the
// result, zero-terminated, into the session's OptionValue; returns its length without the zero.
//
// The find and replacement texts come from the walk context: FindText/FindTextLength with
// ReplacementText/ReplacementTextLength and the FindWildcards switch when FindText is set, else the
// action's text2/number2 (find) and text1/number1 (replacement) with the context's textWildcards. A
// length of 0 means up to the text's terminating zero; a null replacement is empty. For action 2399
// the replacement contributes as many bytes as each match is long. Case, accent and word switches
// are the chunk's.
//
// Each matched text is kept, zero-terminated, in the session's WorkText for the engine (cut to the
// whole characters that fit). A run without a find text is copied unchanged. A null context, one
// without a session, or a null text with a length gives an empty result.
uint16_t ReplaceTextMatches(const char* text, uint16_t textLength, AlterContext_Info* context);

// The instance number (1, 2, ... among all elements of the kind, counted from the start of the item)
// of the first Table, Button or Layer whose name matches by mode within a window of records, or 0.
//
// The window: with within set, record numbers from firstRecord to lastRecord (a bound of 0 is open);
// otherwise record numbers after lastRecord. A firstRecord or lastRecord of 0 gives 0 at once.
// Tables and layers are named by the HTML id of the HTML-attribute record inside their BEGIN/END
// group; buttons by their label, and only when wrapped in a BEGIN/END group. Every other kind gives
// 0. Names are compared with MatchTextByMode and the chunk's search switches.
//
// The item's working record list is walked; an item that holds none is loaded for the walk and
// the loaded records dropped again.
uint32_t FindNamedChunkTarget(TavloRTChunk* chunk, int within, uint32_t firstRecord, uint32_t lastRecord,
                              const char* name, uint16_t nameLength, uint16_t mode, ChunkTargetType kind,
                              const char* unused);

// The instance number of the first text run in the window (as above) whose font matches the parsed
// font text and whose text passes the mode, or 0. A BEGIN/END group around text runs counts as
// one instance, and its colour record (0x00D2) takes part in the font test. Modes: 0 and 5 and above
// accept every run; 1 a match at 0 covering the whole run; 2 a match at 0; 3 a match ending with the
// run; 4 any match. An empty text matches at 0 with length 0.
uint32_t FindTextChunkTarget(TavloRTChunk* chunk, int within, uint32_t firstRecord, uint32_t lastRecord,
                             const char* text, uint16_t textLength, uint16_t mode, const FontSpec_Info* spec,
                             const FontSpecMask_Info* mask);
