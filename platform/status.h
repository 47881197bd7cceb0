// Statuses of the stand-in host platform: 16-bit values, 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using Status = uint16_t;

constexpr Status kOK = 0;
constexpr Status kErrNoMemory = 7;          // a memory block could not be allocated
constexpr Status kErrBadHandle = 8;         // a handle that names nothing (or was freed)
constexpr Status kErrLocked = 9;            // freeing a block that is still locked
constexpr Status kErrBadArgument = 10;      // a call made with an argument it cannot use
constexpr Status kErrNotSupported = 11;     // the stand-in does not do this
constexpr Status kErrNoSuchItem = 546;      // no such item, no further instance, no such attachment
constexpr Status kErrNotFound = 1028;       // not found in a view or table
constexpr Status kErrInjected = 12;         // a failure injected by a test
constexpr Status kErrBadCharset = 13;       // unknown character set number
constexpr Status kErrTranslate = 14;        // text could not be translated
constexpr Status kErrBufferTooSmall = 15;   // the caller's buffer is too small
constexpr Status kErrNoSuchDatabase = 16;   // no database has the path
constexpr Status kErrDatabaseExists = 17;   // a database already has the path
constexpr Status kErrNoSuchNote = 18;       // the database holds no note of that id or universal id
constexpr Status kErrPathTooLong = 19;      // a path longer than the platform allows
constexpr Status kErrConflict = 20;         // the note was saved through another handle meanwhile
constexpr Status kErrNotSealed = 21;        // decrypting a note that is not sealed
constexpr Status kErrCannotDecrypt = 22;    // the note is sealed with a key the user does not hold
constexpr Status kErrNoSuchObject = 23;     // no database object of that id (and type)
constexpr Status kErrObjectRange = 24;      // a read or write past the end of a database object
constexpr Status kErrFileIo = 25;           // a file on disk could not be read or written
constexpr Status kErrItemTooLarge = 26;     // an item value larger than the platform allows
constexpr Status kErrNoUserId = 27;         // signing needs a user ID, and the stand-in has none
constexpr Status kErrNoCharsetLibrary = 28;  // the character-set library (ICU) could not be loaded
constexpr Status kErrNoteFull = 29;         // a note holds 65,535 items, as many as it can number

// Formulas and text lists (a block of their own, clear of the values above).
constexpr Status kErrFormulaUnexpected = 60;      // compile: a character or word out of place
constexpr Status kErrFormulaUnterminated = 61;    // compile: quoted text or a [keyword] not closed
constexpr Status kErrFormulaIncomplete = 62;      // compile: the formula ends where more must follow
constexpr Status kErrFormulaMissingParen = 63;    // compile: a '(' without its ')'
constexpr Status kErrFormulaArgumentCount = 64;   // compile: wrong number of arguments for an @function
constexpr Status kErrFormulaTooComplex = 65;      // compile: nested too deeply, or the formula too long
constexpr Status kErrFormulaDamaged = 66;         // a compiled formula that is not one of ours
constexpr Status kErrFormulaCannotEvaluate = 67;  // evaluate: outside what the stand-in evaluates
constexpr Status kErrFormulaDataType = 68;        // evaluate: wrong data type for an operator or @function
constexpr Status kErrFormulaDivideByZero = 69;    // evaluate: division by zero
constexpr Status kErrFormulaBadCompute = 70;      // a formula computation handle that names nothing
constexpr Status kErrTextListFull = 71;           // a text list has no room for another entry

// The bitmap converter.
constexpr Status kErrBitmapDamaged = 80;          // bitmap records the converter cannot decode
constexpr Status kErrBitmapTransparency = 1173;   // a transparency table with more than one entry
constexpr Status kErrBitmapCompressed = 81;       // a BMP file whose pixels are compressed (RLE and others)

// The low 14 bits carry the status proper; the high bits are flags.
constexpr Status kStatusMask = 0x3FFF;
constexpr size_t kStatusTextMax = 1024;

// Writes the text of a status into buf (at most cap-1 characters and a NUL); returns the length written.
// The text depends only on status & 0x3FFF.
size_t StatusText(Status status, char* buf, size_t cap);

}  // namespace plat
