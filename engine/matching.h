// Keyword and wiki matching: what the matching methods of the front door share with the walk's
// matching actions (engine/matching.cpp, reached through ApplyMatchingAction).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/formula.h"

// A formula result (data-type word and value, as FormulaEvaluate gives it) as text: text as it is;
// a text list joined with ";"; a number, or the first of a number list, as "%g"; a time as text; a
// time list its times joined with ";"; any other type "".
std::string FormulaResultText(const uint8_t* value, uint32_t length);
// A started computation evaluated on the note (0: none) as text; "" when the evaluation fails.
std::string EvaluateAsText(plat::ComputeHandle compute, plat::NoteHandle note);
// The quote character for a property value taken from document text: the first of ' " | ~ that
// the value does not hold; 0 when it holds them all (the value then cannot be quoted).
char QuoteAbsentFrom(std::string_view value);
// Each backslash and double quote preceded by a backslash, for a text between double quotes in a
// formula.
std::string EscapedForFormula(std::string_view text);
// The text records the wiki walk has read, process-wide (a cost counter for tests).
uint64_t WikiRecordsRead();
