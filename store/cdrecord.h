// CD records: the three header forms, record kinds, and the per-kind layouts by which single records
// convert between their on-disk (canonical) and host forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "store/hostapi.h"

using CDRecordSignature = uint16_t;

// Header forms, told by the high byte of the first word.
enum class CDHeaderForm : uint8_t { Byte, Word, Long };
constexpr size_t kByteHeaderSize = 2;
constexpr size_t kWordHeaderSize = 4;
constexpr size_t kLongHeaderSize = 6;

// Records longer than this are not converted.
constexpr uint32_t kMaxConvertibleRecord = 64382;

struct CanonicalType_Info {
  CDRecordSignature Signature;
  uint16_t OdsType;
  uint16_t HostSize;  // 0: the kind has a canonical type but no host layout
};

// The conversion layouts, ordered by signature.
extern const CanonicalType_Info CanonicalTypeMap[];
extern const size_t CanonicalTypeMapCount;
const CanonicalType_Info* FindCanonicalType(CDRecordSignature signature);

inline CDHeaderForm HeaderFormOf(uint8_t highByteOfFirstWord) {
  if (highByteOfFirstWord == 0x00) return CDHeaderForm::Long;
  if (highByteOfFirstWord == 0xFF) return CDHeaderForm::Word;
  return CDHeaderForm::Byte;
}
size_t HeaderSizeOf(CDHeaderForm form);

// Reads the header of the record at `record`, of which `avail` bytes may be read. 0 with both outputs
// set; 546 when the length or the signature is 0, or the header does not fit in what is readable.
RTStatus ReadCDRecordHeader(const uint8_t* record, size_t avail, uint32_t* length, CDRecordSignature* signature);

// Writes a length into a record's header in the record's own form. False when the form cannot hold it.
bool WriteCDRecordLength(uint8_t* record, uint32_t length);

// Converts one record between layouts into `out` (at least `outCap` bytes). `length` is the record's
// length on entry and the converted length on return. The record is the first `*length` bytes of
// `record`. Returns false when the record is too long or the result does not fit.
bool ConvertRecordFromCanonical(const uint8_t* record, CDRecordSignature signature, uint32_t* length,
                                uint8_t* out, size_t outCap);
bool ConvertRecordToCanonical(const uint8_t* record, CDRecordSignature signature, uint32_t* length,
                              uint8_t* out, size_t outCap);
