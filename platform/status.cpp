/*
 * Turns a status code into English text by a linear search of a constant table, and writes a
 * numbered fallback for codes without a row. The caller supplies the buffer, and the result is the
 * number of characters really written, without the NUL.
 */
#include "platform/status.h"

#include <cstdio>
#include <cstring>

namespace plat {
namespace {

struct StatusRow {
  Status code;
  const char* text;
};

// Codes here are compared with a masked status, so a row whose code has bits outside kStatusMask
// would never match. Order matters only if two rows share a code.
constexpr StatusRow kStatusTexts[] = {
    {kErrNoMemory, "Insufficient memory"},
    {kErrBadHandle, "Invalid handle"},
    {kErrLocked, "Memory block is locked"},
    {kErrBadArgument, "Invalid argument"},
    {kErrNotSupported, "Operation not supported by this platform"},
    {kErrInjected, "Injected failure"},
    {kErrBadCharset, "Unknown character set"},
    {kErrTranslate, "Text could not be translated"},
    {kErrBufferTooSmall, "Buffer too small"},
    {kErrNoSuchDatabase, "Database does not exist"},
    {kErrDatabaseExists, "Database already exists"},
    {kErrNoSuchNote, "Invalid or nonexistent document"},
    {kErrPathTooLong, "Path name is too long"},
    {kErrConflict, "Document was changed by someone else since it was opened"},
    {kErrNotSealed, "Document is not encrypted"},
    {kErrCannotDecrypt, "You do not have the key to decrypt this document"},
    {kErrNoSuchObject, "Database object does not exist"},
    {kErrObjectRange, "Read or write past the end of a database object"},
    {kErrFileIo, "File could not be read or written"},
    {kErrItemTooLarge, "Item value is too large"},
    {kErrNoUserId, "No user ID is available for signing"},
    {kErrNoCharsetLibrary, "The character-set library (ICU) could not be loaded"},
    {kErrNoteFull, "The document holds 65,535 items, as many as it can hold"},
    {kErrFormulaUnexpected, "Formula error: unexpected character or word"},
    {kErrFormulaUnterminated, "Formula error: quoted text or keyword is not terminated"},
    {kErrFormulaIncomplete, "Formula error: the formula ends too early"},
    {kErrFormulaMissingParen, "Formula error: missing )"},
    {kErrFormulaArgumentCount, "Formula error: wrong number of arguments for @function"},
    {kErrFormulaTooComplex, "Formula error: formula is too long or nested too deeply"},
    {kErrFormulaDamaged, "Compiled formula is damaged or of an unknown version"},
    {kErrFormulaCannotEvaluate, "Formula cannot be evaluated by this platform"},
    {kErrFormulaDataType, "Incorrect data type for operator or @function"},
    {kErrFormulaDivideByZero, "Formula error: division by zero"},
    {kErrFormulaBadCompute, "Invalid formula computation handle"},
    {kErrTextListFull, "Text list is full"},
    {kErrBitmapDamaged, "Bitmap data cannot be decoded"},
    {kErrBitmapTransparency, "Bitmap has more than one transparent color"},
    {kErrBitmapCompressed, "BMP file is compressed: only uncompressed BMP files can be converted"},
    {263, "Insufficient memory or buffer full"},
    {kErrNoSuchItem, "Note item not found"},
    {kErrNotFound, "Entry not found in index"},
};

}  // namespace

size_t StatusText(Status status, char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return 0;
  // Bits outside the mask are dropped first, so a status that carries extra bits finds the same
  // text as the bare code.
  const Status code = status & kStatusMask;
  const char* text = nullptr;
  for (const auto& row : kStatusTexts) {
    // The search does not stop at a match, so the last row with the code would win over an earlier
    // one.
    if (row.code == code) text = row.text;
  }
  // Both branches leave in n the length the full text would have, even when snprintf had to cut
  // it.
  int n;
  if (text != nullptr)
    n = std::snprintf(buf, cap, "%s", text);
  else
    n = std::snprintf(buf, cap, "Platform status %u", static_cast<unsigned>(code));
  // After a negative result the buffer's content cannot be relied on, so it is made an empty text.
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  // A cut text must not be reported at its full length. "Invalid handle" has 14 characters; with
  // cap 8 the buffer holds "Invalid" and the result is 7.
  return static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

}  // namespace plat
