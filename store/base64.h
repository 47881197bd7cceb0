// Base64: pictures and attached files go into MIME parts and HTML as base64 text, and base64 from MIME
// parts comes back as bytes. One encoder serves four kinds of source (the image segments of a record
// list, an image resource of a database, a file attached to a note, a block of memory); one decoder
// reads any of it back.
//
// Text is written in lines of 76 characters, each followed by CR LF (or LF alone), the last shorter
// line too; with line breaks off the line ends are left out. Text written into a buffer is
// NUL-terminated and never passes the buffer's capacity: a text that would not fit leaves the buffer
// empty and reports kRTNoMemory (output buffer full) through the optional status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/notesdb.h"
#include "store/attach.h"
#include "store/cdrecord.h"
#include "store/hostapi.h"
#include "store/signatures.h"

class LSXLsiSession;
struct CDRecordNode;

constexpr uint16_t kBase64LineLength = 76;
constexpr size_t kBase64LineRoom = 80;
// Six-bit value of "=" and of characters outside the alphabet (Base64CharValue).
constexpr int kBase64Pad = -2;
constexpr int kBase64NotInAlphabet = -1;

// The encoder's state across the pieces of one text (an attachment arrives in pieces).
struct Base64StreamState {
  uint16_t LineLength = 0;        // characters in Line (0 to 75 between pieces)
  uint16_t PendingBits = 0;       // bits of Accumulator not yet turned into a character
  uint16_t FinalBits = 0;         // pending bits when the input ended
  uint32_t Accumulator = 0;
  uint8_t LastValue = 0;          // last six-bit value taken
  uint8_t LastByte = 0;           // last input byte
  char Line[kBase64LineRoom] = {};
  uint32_t OutputCount = 0;       // characters written: line ends included for a buffer, not for a file
  char* OutputBuffer = nullptr;   // used when there is no file; none with no file means measure only
  FILE* OutputFile = nullptr;
  uint16_t LFLineEnds = 0;        // 1: LF, 0: CR LF
  uint16_t LineBreaks = 1;        // 0: no line ends at all
  size_t OutputCapacity = 0;      // bytes of room at OutputBuffer, its NUL included
  size_t OutputUsed = 0;          // bytes in OutputBuffer (line ends included, NUL not)
  RTStatus Status = kRTOk;        // first failure: kRTNoMemory (buffer full) or plat::kErrFileIo
};

// Six-bit value of an alphabet character; kBase64Pad for '=', kBase64NotInAlphabet for any other.
int Base64CharValue(char c);

// Characters Base64EncodeImage writes into a buffer for the image that starts at the header node
// (NUL not counted); 0 when the node is not an image header followed by an image segment.
uint32_t Base64ImageLength(const CDRecordNode* header, int lfLineEnds, int lineBreaks);

// Writes the image's base64 text into the file when one is given (returns the base64 characters
// without line ends), else into the buffer from its start (returns the characters with line ends;
// the buffer needs Base64ImageLength + 1 bytes). 0 when the node does not start an image
// (kRTBadArgument), the buffer is too small (kRTNoMemory, the buffer left empty) or the file cannot
// be written (plat::kErrFileIo).
uint32_t Base64EncodeImage(char* out, size_t outCap, const CDRecordNode* header, FILE* file, int lfLineEnds,
                           int lineBreaks, RTStatus* status = nullptr);

// Finds the image resource of that name in the database, loads its "$ImageData" and calls the visitor
// with its first image header (null when it has none). False, without a call, when the look-up, the
// item, the note open, the connection or the loading fails.
using ImageHeaderVisitor = void (*)(const CDRecordNode* header, void* context);
bool VisitImageResourceHeader(LSXLsiSession* session, plat::DbHandle db, const char* name,
                              ImageHeaderVisitor visitor, void* context);

// Base64ImageLength of the image of the image resource of that name in the database; 0 for every
// failure (look-up, item, note open, connection, loading, no image in "$ImageData").
uint32_t Base64ImageResourceLength(LSXLsiSession* session, plat::DbHandle db, const char* name, int lfLineEnds,
                                   int lineBreaks);

// Writes the base64 text of the note's attached file of that name (same length, case ignored; the
// first in item order) into the file when one is given, else into the buffer; line ends are always
// written. Returns the characters written (counted as in Base64EncodeImage), the status of a failing
// walk or extraction, 1028 when no attachment has the name (or nothing to write to), kRTNoMemory when
// the buffer is too small (left empty), plat::kErrFileIo when the file cannot be written. A count
// and a status cannot be told apart by value: the optional status is 0 only for a count.
uint32_t Base64EncodeAttachment(plat::NoteHandle note, char* out, size_t outCap, const char* fileName,
                                const plat::AttachmentKey* key, FILE* file, int lfLineEnds,
                                RTStatus* status = nullptr);

// Writes the base64 text of a listed attachment (ListAttachments, AttachmentIndex) into the file as
// Base64EncodeAttachment does, without finding it again; kRTBadArgument without a file.
uint32_t Base64EncodeListedAttachment(plat::NoteHandle note, const NoteAttachment& attachment,
                                      const plat::AttachmentKey* key, FILE* file, int lfLineEnds,
                                      RTStatus* status = nullptr);

// The extraction routine of Base64EncodeAttachment: encodes one piece into the state
// (Base64StreamState) and writes every completed line. Returns 0, or the state's failure, which
// stops the extraction.
plat::Status EncodeAttachmentChunk(const uint8_t* chunk, uint32_t length, void* state);

// Writes the base64 text of the data into the buffer; returns the characters written, line ends
// included. 1028 when the data is absent, the length is 0 or there is no buffer; kRTNoMemory when
// the buffer cannot hold the text and its NUL (left empty). The text needs 4 characters for every 3
// bytes (rounded up), a line end for every line, and the NUL.
uint32_t Base64EncodeBuffer(char* out, size_t outCap, const void* data, uint16_t length, int lfLineEnds,
                            int lineBreaks, RTStatus* status = nullptr);

// Characters of the base64 text of `bytes` input bytes, line ends included, NUL not counted.
constexpr size_t Base64TextLength(size_t bytes, int lfLineEnds, int lineBreaks) {
  const size_t characters = (bytes + 2) / 3 * 4;
  const size_t lines = (characters + kBase64LineLength - 1) / kBase64LineLength;
  return characters + (lineBreaks ? lines * (lfLineEnds ? 1 : 2) : 0);
}
// Room that decoding textLength characters can need: three quarters of them, rounded down.
constexpr size_t Base64DecodedCapacity(uint32_t textLength) { return static_cast<size_t>(textLength) * 3 / 4; }

// Decodes textLength characters of base64 text into out and returns the bytes written. Everything
// outside the alphabet (line ends, blanks, '=') is skipped; padding is not checked and leftover bits
// are dropped. kRTBadArgument for a missing text or buffer; kRTNoMemory when the bytes do not fit in
// outCap (the bytes that fit are written and counted).
uint32_t Base64Decode(const char* text, uint8_t* out, size_t outCap, uint32_t textLength, RTStatus* status = nullptr);

// Image bytes a segment record holds (from kImageSegmentDataAt): its data size, never more than the
// record itself carries; 0 for a node without data.
uint32_t ImageSegmentDataSize(const CDRecordNode* node);

// One step of reading an image: the byte at the position in the current segment record, moving on
// to the next node once the position has passed the segment's data (position 0 is the start of the
// data). At the end of the image it returns 0 and leaves the first node that is not an image segment
// (or none) in *node: a caller tests *node after each call. The caller increments the position.
uint8_t NextImageByte(const CDRecordNode** node, uint32_t* position);
