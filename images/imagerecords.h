// The record layouts that pictures travel in: the graphic record, the image header and image segments
// of a GIF or JPEG picture, the Notes bitmap records, the storage link that stands for a stored
// graphic, and the small records around an embedded picture. Offsets are in the host form that
// AppendCDRecord takes; every field is read and written through platform/bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/base64.h"      // kSigImageHeader, kSigImageSegment, kImageSegmentDataAt
#include "store/elemprops.h"   // kSigAltText, kSigBorderInfo, kSigHTMLAttributes and their sizes
#include "store/recordlist.h"
#include "store/signatures.h"  // every record signature, kImageSegmentDataAt

// Graphic record 0x99 (long form header, 28 bytes).
constexpr uint32_t kGraphicRecordSize = 28;
constexpr size_t kGraphicDestWidth = 6;
constexpr size_t kGraphicDestHeight = 8;
constexpr size_t kGraphicResize = 22;      // WORD: 1 when the destination size applies
constexpr size_t kGraphicVersion = 24;     // BYTE: 2
constexpr size_t kGraphicFlags = 25;       // BYTE: the two flags below
constexpr uint8_t kGraphicVersionValue = 2;
constexpr uint8_t kGraphicSizeInPixels = 0x01;
constexpr uint8_t kGraphicFloats = 0x02;   // aligned "left" or "right"

// Image header 0x7D (long form header, 28 bytes).
constexpr uint32_t kImageHeaderSize = 28;
constexpr size_t kImageHeaderWidth = 8;
constexpr size_t kImageHeaderHeight = 10;
constexpr size_t kImageHeaderSegCount = 16;   // DWORD: segments that carry them
constexpr size_t kImageHeaderFlags = 20;
constexpr uint16_t kImageTypeBMP = 3;

// Image segment 0x7C (long form header): data size, even segment size, then the data and a pad byte.
constexpr size_t kImageSegmentDataSize = 6;
constexpr size_t kImageSegmentSegSize = 8;
constexpr uint32_t kImageSegmentMaxData = 10240;
// One segment record with its largest data; the converter's output block has 50 bytes of room more.
constexpr uint32_t kImageSegmentBlockSize = kImageSegmentMaxData + kImageSegmentDataAt;  // 10,250
constexpr uint32_t kConverterSegmentBlockSize = 10290;

// Notes bitmap records. The header (0x95) is 38 bytes on disk; the segment (0x96) carries run-length
// data of scan lines (its data size counts the data alone); the colour table (0x97) holds 3-byte RGB
// entries and the pattern table (0x98) 24-byte entries (at 8 bits a pixel the pattern's eight colour
// indexes, then leftovers) behind their 6-byte header; the transparency table (0xC5) lists
// transparent colour indexes.
constexpr uint32_t kBitmapHeaderSize = 38;
constexpr size_t kBitmapWidth = 22;
constexpr size_t kBitmapHeight = 24;
constexpr size_t kBitmapBitsPerPixel = 26;
constexpr size_t kBitmapSamplesPerPixel = 28;
constexpr size_t kBitmapBitsPerSample = 30;
constexpr size_t kBitmapSegmentCount = 32;
constexpr size_t kBitmapColorCount = 34;
constexpr size_t kBitmapPatternCount = 36;
constexpr size_t kBitmapSegmentLines = 14;     // WORD: scan lines in the segment
constexpr size_t kBitmapSegmentDataSize = 16;  // WORD: bytes of run-length data
constexpr size_t kBitmapSegmentData = 18;
constexpr size_t kBitmapTableEntries = 6;      // colour and pattern entries begin behind the header
constexpr size_t kBitmapTableEntrySize = 3;     // a colour
constexpr size_t kBitmapPatternEntrySize = 24;
constexpr size_t kBitmapPatternPixels = 8;      // the indexes a pattern run cycles

// Storage link 0xFFC4 (word form header; 24 bytes, then the attachment name).
constexpr uint32_t kStorageLinkSize = 24;
constexpr size_t kStorageLinkType = 4;
constexpr size_t kStorageLinkLoad = 6;
constexpr size_t kStorageLinkFlags = 8;
constexpr size_t kStorageLinkDataLength = 10;
constexpr size_t kStorageLinkName = 24;          // the attachment's name (or the URL), data-length bytes
constexpr uint16_t kStorageTypeAttachment = 1;  // the picture lies in an attachment of the note
constexpr uint16_t kStorageTypeURL = 4;         // the picture lies at a URL

// The wrapper contents of an embedded picture beside the ones of store/elemprops.h (alternate text,
// border, HTML attributes).
constexpr uint32_t kSmallRecordSize = 4;
