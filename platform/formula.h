// Formulas of the stand-in host: compiling a formula text into a compiled form of our own, turning a
// compiled form back into text, and evaluating it on a note with a typed result.
//
// The compiled form is self-describing and little-endian:
//   WORD  magic 0x4654 (the bytes "TF")
//   BYTE  version (1)
//   BYTE  flags (0)
//   WORD  length n of the normalised text
//   n bytes of the normalised formula text (LMBCS)
// Compiling checks the syntax and normalises the text (spacing, quoting, the case of reserved words
// and of the @functions the stand-in knows), so that decompiling gives text that compiles to the same
// bytes. Bytes after the n text bytes (the pad byte of an item rounded up to even) are ignored.
//
// Evaluation covers a deliberate subset of the formula language (platform/README.md, "Formulas");
// anything outside it is answered with kErrFormulaCannotEvaluate, never guessed at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/status.h"

namespace plat {

constexpr uint16_t kTypeFormula = 0x0600;  // item data type of a compiled formula
constexpr uint16_t kFormulaMagic = 0x4654;
constexpr uint8_t kFormulaVersion = 1;
constexpr size_t kFormulaHeaderSize = 6;
// The longest normalised text: a compiled formula, rounded up to even, fits an item value with its
// data-type word.
constexpr size_t kMaxFormulaText = kMaxItemValue - 2 - kFormulaHeaderSize - 1;
// The longest source text taken by the compiler.
constexpr size_t kMaxFormulaSource = 65535;
// Parentheses and @function arguments nest at most this deep.
constexpr unsigned kMaxFormulaNesting = 64;

// Where a compile error was found: byte offset and length of the offending part of the source
// (length 0 at the end of the text).
struct FormulaError {
  uint32_t Offset;
  uint32_t Length;
};

// Compiles textLength bytes of formula text. On success *formula receives a general memory block
// (MemFamily::Block) holding the compiled form, which the caller frees, and *formulaLength its length.
// An empty or blank text compiles to an empty formula. On a syntax error nothing is allocated, the
// status says what is wrong (kErrFormulaUnexpected, kErrFormulaUnterminated, kErrFormulaIncomplete,
// kErrFormulaMissingParen, kErrFormulaArgumentCount, kErrFormulaTooComplex) and *error (may be null)
// where. Fault point FormulaCompile.
Status FormulaCompile(const char* text, size_t textLength, MemHandle* formula, uint16_t* formulaLength,
                      FormulaError* error = nullptr);

// The length of a compiled form from its header (available bytes readable at formula);
// kErrFormulaDamaged when it is not one of ours or is cut short.
Status FormulaLength(const void* formula, size_t available, uint16_t* length);

// The formula text of a compiled form into buf (NUL-terminated); *textLength (may be null) gets its
// length. kErrFormulaDamaged for a form that is not ours or does not hold a valid formula;
// kErrBufferTooSmall when cap cannot hold the text and its NUL (buf then holds an empty text).
Status FormulaDecompile(const void* formula, size_t formulaLength, char* buf, size_t cap, size_t* textLength);

// Evaluates a compiled form on a note (0: no note, every item reads as an empty text). The result is a
// general memory block that the caller frees: the data-type word followed by the value, as an item
// value would hold it (0x0500 text, 0x0501 text list, 0x0300 number, 0x0301 number list, 0x0400 time,
// 0x0401 time list; lists have a zero range count). *resultLength gets its length. *selected (may be
// null) tells whether the result is true: a number list with an entry that is not zero.
// Fault point FormulaEvaluate.
Status FormulaEvaluate(const void* formula, size_t formulaLength, NoteHandle note, MemHandle* result,
                       uint32_t* resultLength, bool* selected = nullptr);

// A started computation: a copy of a checked compiled form behind a 32-bit handle that is never reused,
// evaluated on any number of notes and then stopped.
using ComputeHandle = uint32_t;
Status ComputeStart(const void* formula, size_t formulaLength, ComputeHandle* compute);
// As FormulaEvaluate; kErrFormulaBadCompute for a handle that names no started computation.
Status ComputeEvaluate(ComputeHandle compute, NoteHandle note, MemHandle* result, uint32_t* resultLength,
                       bool* selected = nullptr);
Status ComputeStop(ComputeHandle compute);
// For tests: computations started and not stopped.
size_t OpenComputeCount();

}  // namespace plat
