// Native MIME part items: a MIME message kept in a note as several items of one name, each of data type
// 25 and one per entity piece, in message order. Every value (behind its data-type word) is a 20-byte
// part descriptor followed, without gaps, by the boundary text, the header text and the body. The
// builder writes them, the file writer and the reader walk them back.
//
// In front of the parts the builder renews two note items: "MIME_Version", an RFC 822 text item, and
// "$MessageID", a text item made from the note's originator identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/notesdb.h"
#include "store/hostapi.h"

// Data types and on-disk structure types of these items.
constexpr uint16_t kTypeRfc822Text = 0x0502;
constexpr uint16_t kOdsMimePart = 639;
constexpr uint16_t kOdsRfc822Item = 675;

// Descriptor flags.
constexpr uint32_t kMimePartHasBoundary = 0x1;
constexpr uint32_t kMimePartHasHeaders = 0x2;
constexpr uint32_t kMimePartBodyInObject = 0x4;   // the body is the name of a "$FILE" attachment
constexpr uint32_t kMimePartSharedObject = 0x8;   // that object is also an attachment of the note

// Part types.
constexpr uint8_t kMimePartProlog = 1;
constexpr uint8_t kMimePartBody = 2;
constexpr uint8_t kMimePartEpilog = 3;
constexpr uint8_t kMimePartRetrieveInfo = 4;
constexpr uint8_t kMimePartMessage = 5;

constexpr uint16_t kMimePartVersion = 2;
constexpr size_t kMimePartDescSize = 20;
// Item flags of a part item (sign, seal).
constexpr uint16_t kMimePartItemFlags = 0x3;
// One part value is built in a block of this size; descriptor and texts together take at most
// kMimePartValueLimit bytes of it, so the byte count always fits its 16-bit field.
constexpr size_t kMimePartBufferSize = 65406;
constexpr size_t kMimePartValueLimit = 65394;

// The part descriptor in host form. On disk: version (16 bits) at 0, flags (32) at 2, part type (8)
// at 6, reserved (8) at 7, byte count (16) at 8, boundary length (16) at 10, headers length (16) at
// 12, reserved (16) at 14 and (32) at 16, little-endian and packed.
struct MimePartDesc_Info {
  uint16_t Version = kMimePartVersion;
  uint32_t Flags = 0;
  uint8_t PartType = 0;
  uint8_t Reserved1 = 0;
  uint16_t ByteCount = 0;       // boundary + headers + body
  uint16_t BoundaryLength = 0;
  uint16_t HeadersLength = 0;
  uint16_t Reserved2 = 0;
  uint32_t Reserved3 = 0;
};

// Where the texts of one part lie, in bytes from the first byte behind the data-type word.
struct MimePartLayout_Info {
  uint32_t BoundaryOffset = 0;
  uint32_t BoundaryLength = 0;
  uint32_t HeadersOffset = 0;
  uint32_t HeadersLength = 0;
  uint32_t BodyOffset = 0;
  uint32_t BodyLength = 0;
};

// Reads the on-disk descriptor from src (avail bytes readable); false when fewer than 20 bytes.
bool ReadMimePartDesc(const uint8_t* src, size_t avail, MimePartDesc_Info* out);
// Writes the on-disk descriptor into dst (cap bytes of room); false when fewer than 20 bytes.
bool WriteMimePartDesc(const MimePartDesc_Info& desc, uint8_t* dst, size_t cap);

// Builds one part value (the descriptor and the three texts, without the data-type word) into
// buffer and gives its length. The descriptor's byte count and lengths come from the texts.
// kRTBadArgument for a missing buffer; kRTNoMemory when the value would pass cap or
// kMimePartValueLimit (nothing is written then).
RTStatus BuildMimePartValue(uint8_t* buffer, size_t cap, uint32_t flags, uint8_t partType, std::string_view boundary,
                            std::string_view headers, std::string_view body, uint32_t* valueLength);

// Builds a part value in the caller's part buffer and appends it as one item of the name (data
// type 25, item flags 0x3) at the end of the note. The status of the build or of the append.
RTStatus AppendMimePart(plat::NoteHandle note, std::string_view itemName, uint8_t* buffer, size_t cap,
                        uint32_t flags, uint8_t partType, std::string_view boundary, std::string_view headers,
                        std::string_view body);

// Finds the descriptor and the texts of a part item value (data-type word first, valueLength bytes
// in all). kRTBadArgument when the data type is not 25, the value is too short for the descriptor
// or the lengths it states do not fit in the value.
RTStatus LocateMimePart(const uint8_t* value, size_t valueLength, MimePartDesc_Info* desc,
                        MimePartLayout_Info* layout);

// Hands every part item of the name, first to last, to the routine: its descriptor, the bytes
// behind the data-type word and where the texts lie in them. 546 when the note has no item of the
// name; the first failing status of the walk, of locating a part or of the routine stops the walk
// and is returned; 0 after the last instance.
using MimePartRoutine = RTStatus (*)(const MimePartDesc_Info& desc, const uint8_t* part,
                                     const MimePartLayout_Info& layout, void* context);
RTStatus WalkMimeParts(plat::NoteHandle note, std::string_view itemName, MimePartRoutine routine, void* context);

// The RFC 822 item "MIME_Version": a 14-byte descriptor (on-disk type 675) and the texts
// "1.0", "MIME-Version", ": " and "1.0" CR LF; 36 bytes in all.
constexpr std::string_view kMimeVersionItem = "MIME_Version";
constexpr size_t kRfc822DescSize = 14;
constexpr size_t kMimeVersionValueSize = 36;
constexpr uint32_t kMimeVersionFlags = 0xA;

// Writes the "MIME_Version" value (without the data-type word) into dst; its length, or 0 when cap
// is too small.
size_t BuildMimeVersionValue(uint8_t* dst, size_t cap);
// Deletes every "MIME_Version" item of the note and appends the new one (data type 0x0502, item
// flags 0x4). The status of the append, or of a delete that failed for another reason than 546.
RTStatus RenewMimeVersionItem(plat::NoteHandle note);
// The Notes-native value of the first RFC 822 item of the name (length at offset 6, bytes from
// offset 14 of the value behind the type word) as NUL-terminated text. 546 when the note has no such
// item, kRTBadArgument when it is not an RFC 822 text item or is malformed, plat::kErrBufferTooSmall
// when it does not fit in cap (an empty text is written).
RTStatus GetRfc822NativeText(plat::NoteHandle note, std::string_view itemName, char* buffer, size_t cap,
                             size_t* length = nullptr);

// "$MessageID": "<OF" file high "." file low "-ON" note high "." note low (each 8 upper-case hex
// digits of the note's universal id) "@" the local domain ">".
constexpr std::string_view kMessageIdItem = "$MessageID";
constexpr std::string_view kMessageIdDomain = "tavlo.local";
constexpr size_t kMessageIdMax = 64;

// Writes the message id of a universal note id into buffer (NUL-terminated); its length, or 0 when
// cap is too small (an empty text is written when cap > 0).
size_t FormatMessageId(const plat::UniversalNoteId& unid, char* buffer, size_t cap);
// Deletes every "$MessageID" item of the note and appends the new text item (item flags 0x4) made
// from the note's originator identity. The status of reading the identity, of a delete that failed
// for another reason than 546, or of the append.
RTStatus RenewMessageIdItem(plat::NoteHandle note);
