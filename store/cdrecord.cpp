/*
 * Reads and rewrites the length in record headers, and converts single records between their
 * on-disk and host layouts. A table searched by signature gives a record's on-disk type and host
 * size. One routine serves both directions: it converts the fixed part, then the parts behind it
 * that need conversion, copies the rest unchanged, and corrects the header when the size has
 * changed. The TavloRTItem methods run this under a LibraryGuard with buffers kept in the item's
 * State, so a pointer they return holds its record just until the next conversion on that item.
 */
#include "store/cdrecord.h"

#include <algorithm>
#include <cstring>

#include "store/rtitem.h"
#include "store/signatures.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/ods.h"
#include "store/pool.h"
#include "store/librarylock.h"

// Each row gives a signature, its on-disk type number and the byte size of its fixed part on the
// host. Rows must stay in ascending order of signature value, because FindCanonicalType searches
// by halves; a row out of place can hide itself or others. Several signatures may share a type, as
// the rows with 631 do.
const CanonicalType_Info CanonicalTypeMap[] = {
    {kSigUnnamed0059, 912, 32},
    {kSigFileSegment, 836, 18},
    {kSigFileHeader, 835, 24},
    {kSigDataFlags, 834, 10},
    {kSigBackgroundProperties, 822, 44},
    {kSigBoxSize, 810, 90},
    {kSigPositioning, 809, 72},
    {kSigLayer, 808, 18},
    {kSigSpanBegin, 766, 6},
    {kSigSpanEnd, 766, 6},
    {kSigLayerColor, 645, 8},
    {kSigImageSegment, 706, 10},
    {kSigImageHeader, 705, 28},
    {kSigV5HotspotEnd, 231, 2},
    {kSigDocumentPre26, 114, 24},
    {kSigParagraph, 109, 2},
    {kSigPABReference, 111, 4},
    {kSigDocument, 114, 24},
    {kSigOldLink, 72, 6},
    {kSigOldLinkExport, 97, 44},
    {kSigBitmapHeader, 162, 38},
    {kSigBitmapSegment, 163, 18},
    {kSigColorTable, 164, 6},
    {kSigPatternTable, 165, 6},
    {kSigGraphic, 166, 28},
    {kSigPMMetafileSegment, 171, 10},
    {kSigWindowsMetafileSegment, 172, 10},
    {kSigMacMetafileSegment, 173, 10},
    {kSigCGMMetafile, 170, 16},
    {kSigPMMetafileHeader, 167, 22},
    {kSigWindowsMetafileHeader, 168, 22},
    {kSigMacMetafileHeader, 169, 16},
    {kSigTableBegin, 176, 14},
    {kSigTableCell, 177, 18},
    {kSigTableEnd, 178, 6},
    {kSigStyleName, 188, 44},
    {kSigHotspotEnd, 231, 2},
    {kSigV4HotspotEnd, 231, 2},
    {kSigLayout, 343, 28},
    {kSigLayoutText, 344, 42},
    {kSigLayoutEnd, 345, 18},
    {kSigLayoutField, 346, 42},
    {kSigPABFormRef, 359, 6},
    {kSigPABFormulaRef, 360, 28},
    {kSigLayoutGraphic, 407, 42},
    {kSigLayoutButton, 466, 42},
    {kSigTransparentTable, 541, 10},
    {kSigAlternateEnd, 555, 6},
    {kSigLayoutTableBegin, 176, 14},
    {kSigLayoutTableCell, 177, 18},
    {kSigLayoutTableEnd, 178, 6},
    {kSigColor, 645, 8},
    {kSigTableCellColor, 645, 8},
    {kSigBegin, 577, 6},
    {kSigEnd, 578, 6},
    {kSigVerticalAlign, 579, 4},
    {kSigFloat, 580, 4},
    {kSigTimerInfo, 581, 14},
    {kSigTableRowHeight, 582, 4},
    {kSigCellBackground, 631, 26},
    {kSigBorderImage, 631, 26},
    {kSigTableTabs, 857, 48},
    {kSigEmbeddedCalendarControl, 849, 62},
    {kSigActionExtension, 848, 28},
    {kSigEventLanguageEntry, 847, 16},
    {kSigScriptBlobPart, 695, 18},
    {kSigScriptEvent, 637, 32},
    {kSigLargeParagraph, 909, 16},
    {kSigUnnamedFF69, 818, 158},
    {kSigDecsField, 767, 28},
    {kSigTextPropertiesTable, 765, 6},
    {kSigHref2, 631, 26},
    {kSigInline, 756, 26},
    {kSigV6HotspotBegin, 230, 12},
    {kSigTargetDoubleClick, 629, 12},
    {kSigCaption, 728, 28},
    {kSigLinkColors, 722, 42},
    {kSigTableCellHref, 631, 26},
    {kSigActionBarExtension, 719, 108},
    {kSigHTMLAttributes, 708, 26},
    {kSigCellHTMLAttributes, 708, 26},
    {kSigV5HotspotBegin, 230, 12},
    {kSigTextProperty, 833, 156},
    {kSigPABDefinition, 110, 70},
    {kSigFieldPre36, 112, 34},
    {kSigTextRun, 113, 8},
    {kSigMetafile, 115, 0},
    {kSigBitmap, 116, 0},
    {kSigField, 118, 36},
    {kSigFontTable, 119, 6},
    {kSigHeader, 117, 43},
    {kSigKeyword, 68, 12},
    {kSigLink2, 72, 6},
    {kSigLinkExport2, 97, 44},
    {kSigDDEBegin, 174, 288},
    {kSigDDEEnd, 175, 8},
    {kSigOLEBegin, 218, 18},
    {kSigOLEEnd, 219, 8},
    {kSigHotspotBegin, 230, 12},
    {kSigButton, 237, 16},
    {kSigSectionBar, 308, 12},
    {kSigV4HotspotBegin, 230, 12},
    {kSigExtField, 342, 20},
    {kSigLSObject, 482, 12},
    {kSigHTMLHeader, 492, 6},
    {kSigHTMLSegment, 493, 6},
    {kSigPABHide, 358, 14},
    {kSigActionBar, 340, 22},
    {kSigAction, 350, 50},
    {kSigDocAutoLaunch, 379, 48},
    {kSigTextEffect, 508, 8},
    {kSigStorageLink, 515, 24},
    {kSigAlternateBegin, 554, 16},
    {kSigOLEObjectPlaceholder, 556, 8},
    {kSigHRule, 560, 16},
    {kSigAltText, 561, 12},
    {kSigAnchor, 559, 10},
    {kSigHTMLBegin, 564, 8},
    {kSigHTMLEnd, 565, 8},
    {kSigHTMLFormula, 566, 12},
    {kSigBlobPart, 695, 18},
    {kSigTableLabel, 583, 140},
    {kSigBidiTextRun, 113, 8},
    {kSigBidiTextEffect, 508, 8},
    {kSigRegionBegin, 621, 46},
    {kSigRegionEnd, 622, 42},
    {kSigTransition, 610, 14},
    {kSigFieldHint, 742, 14},
    {kSigPlaceholder, 611, 62},
    {kSigEmbeddedOutline, 620, 270},
    {kSigEmbeddedView, 615, 32},
    {kSigCellBackgroundData, 623, 10},
    {kSigFramesetHeader, 626, 24},
    {kSigFrameset, 627, 50},
    {kSigFrame, 628, 36},
    {kSigTarget, 629, 12},
    {kSigMapElement, 632, 34},
    {kSigAreaElement, 633, 30},
    {kSigResource, 631, 26},
    {kSigEmbeddedControl, 636, 36},
    {kSigHTMLAltText, 561, 12},
    {kSigEvent, 637, 32},
    {kSigPreTableBegin, 640, 44},
    {kSigBorderInfo, 646, 58},
    {kSigEmbeddedScheduleControl, 674, 116},
    {kSigExt2Field, 672, 80},
    {kSigEmbeddedEditControl, 816, 64},
};
// The header declares the array without a bound, so code outside cannot take its size and needs
// this count.
const size_t CanonicalTypeMapCount = sizeof CanonicalTypeMap / sizeof CanonicalTypeMap[0];

// Returns null for a signature without a row, which callers take to mean that no layout is known.
const CanonicalType_Info* FindCanonicalType(CDRecordSignature signature) {
  const auto* end = CanonicalTypeMap + CanonicalTypeMapCount;
  const auto* it = std::lower_bound(CanonicalTypeMap, end, signature,
                                    [](const CanonicalType_Info& row, CDRecordSignature s) { return row.Signature < s; });
  // The search stops at the first row not below the signature. That may be the end of the table or
  // a row of a higher signature, so equality has to be tested before the row is used.
  return (it != end && it->Signature == signature) ? it : nullptr;
}

size_t HeaderSizeOf(CDHeaderForm form) {
  switch (form) {
    case CDHeaderForm::Long: return kLongHeaderSize;
    case CDHeaderForm::Word: return kWordHeaderSize;
    case CDHeaderForm::Byte: break;
  }
  return kByteHeaderSize;
}

// The high byte of the first word picks the form. With the bytes 85 FF 0C 00 the first word is
// 0xFF85, so the signature is 0xFF85 and the length 12, from the second word. With 81 08 the high
// byte is itself the length: signature 0x81, length 8. The length is not compared with avail or
// with the header's size here; CheckCDRecordLength does that for file images.
RTStatus ReadCDRecordHeader(const uint8_t* record, size_t avail, uint32_t* length, CDRecordSignature* signature) {
  uint32_t len = 0;
  CDRecordSignature sig = 0;
  if (record != nullptr && avail >= 2) {
    // The header's words are read as they lie (little-endian), without the on-disk type table: every
    // record of every load passes here.
    const uint16_t first = plat::GetU16(record);
    switch (HeaderFormOf(static_cast<uint8_t>(first >> 8))) {
      case CDHeaderForm::Long:
        sig = first;
        // When the length field is not wholly readable, len stays 0 and the test at the end
        // reports the header as not found.
        if (avail >= kLongHeaderSize) len = plat::GetU32(record + 2);
        break;
      case CDHeaderForm::Word:
        sig = first;
        if (avail >= kWordHeaderSize) len = plat::GetU16(record + 2);
        break;
      case CDHeaderForm::Byte:
        // In this form the high byte is no part of the signature, so it is masked off; in the
        // other two the marker byte stays in it, and the table is searched with the whole word.
        sig = static_cast<CDRecordSignature>(first & 0xFF);
        len = first >> 8;
        break;
    }
  }
  // Both outputs are written before the test, so after a failure they hold whatever was read,
  // possibly one of them nonzero.
  if (length != nullptr) *length = len;
  if (signature != nullptr) *signature = sig;
  if (len == 0 || sig == 0) {
    if (EngineTraceLevel > 2)
      ServerLog("GSBR - Error: record_length=%ld record_type=%ld data_=%ld", 0, static_cast<long>(len),
                static_cast<long>(sig), static_cast<long>(reinterpret_cast<intptr_t>(record)));
    return kRTNotFound;
  }
  return kRTOk;
}

// The record must already carry its form marker in the second byte, since that decides where the
// length goes. The signature is left alone, and on false nothing has been written.
bool WriteCDRecordLength(uint8_t* record, uint32_t length) {
  switch (HeaderFormOf(record[1])) {
    case CDHeaderForm::Long:
      plat::PutU32(record + 2, length);
      return true;
    case CDHeaderForm::Word:
      // A word holds at most 65535; 65536 would be stored as 0, which ReadCDRecordHeader rejects.
      if (length > 0xFFFF) return false;
      plat::PutU16(record + 2, static_cast<uint16_t>(length));
      return true;
    case CDHeaderForm::Byte:
      // The length byte doubles as the form marker: 0 and 0xFF would turn the header into another form.
      if (length == 0 || length > 0xFE) return false;
      record[1] = static_cast<uint8_t>(length);
      return true;
  }
  return false;
}

namespace {

constexpr uint16_t kOdsResourceType = 631;
constexpr uint16_t kOdsNoteLink = 33;
constexpr uint16_t kOdsEightByte = 15;

// One direction of conversion over one record. `in` walks the source, `out` the destination; every
// step is bounded by what the source holds and what the destination can take.
class RecordConverter {
 public:
  // Both buffers are borrowed and must not overlap, because Copy uses memcpy.
  RecordConverter(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstCap, bool toHost)
      : src_(src), srcLen_(srcLen), dst_(dst), dstCap_(dstCap), toHost_(toHost) {}

  size_t Left() const { return srcLen_ - in_; }
  size_t Out() const { return out_; }
  bool Ok() const { return ok_; }
  const uint8_t* Dest() const { return dst_; }

  // Converts one structure; host size is the structure's size on the host side.
  bool Structure(uint16_t odsType, size_t hostSize) {
    // A length of 0 means there is no on-disk layout to convert by.
    const size_t canonical = plat::OdsLength(odsType);
    if (canonical == 0) return false;
    // The direction decides which size is consumed and which is produced: reading takes on-disk
    // bytes and gives host bytes, writing the reverse.
    const size_t need = toHost_ ? canonical : hostSize;
    const size_t give = toHost_ ? hostSize : canonical;
    // out_ never exceeds dstCap_, so the subtraction cannot wrap. A refusal moves neither cursor,
    // which leaves the part in place for a later Copy.
    if (Left() < need || dstCap_ - out_ < give) return false;
    bool done;
    if (toHost_)
      done = plat::OdsRead(src_ + in_, need, odsType, dst_ + out_, give) != 0;
    else
      done = plat::OdsWrite(src_ + in_, need, odsType, dst_ + out_, give) != 0;
    if (!done) return false;
    in_ += need;
    out_ += give;
    return true;
  }

  // Copies up to n bytes unchanged, bounded by what the record has left.
  void Copy(size_t n) {
    // The count may come from a field in the record, so it is cut to what is really there instead
    // of being trusted.
    n = std::min(n, Left());
    if (dstCap_ - out_ < n) {
      // Running out of room is remembered here and not returned; ConvertRecord asks Ok() once,
      // after its last copy.
      ok_ = false;
      n = dstCap_ - out_;
    }
    std::memcpy(dst_ + out_, src_ + in_, n);
    in_ += n;
    out_ += n;
  }

 private:
  const uint8_t* src_;
  size_t srcLen_;
  uint8_t* dst_;
  size_t dstCap_;
  bool toHost_;
  size_t in_ = 0;
  size_t out_ = 0;
  bool ok_ = true;
};

// Converts what follows the fixed part for the kinds that have more to convert. hostFixed must
// point at the fixed part in host layout whichever way the conversion goes, so that the field
// offsets below hold for both. Bytes not consumed here are carried over unchanged by the caller.
void ConvertTrailingParts(RecordConverter& c, CDRecordSignature signature, const uint8_t* hostFixed) {
  if (signature == 0xFF82) {
    // Six words, then up to two 32-bit words, each only when the record holds it.
    if (c.Left() >= 12) {
      for (int i = 0; i < 6; ++i) c.Structure(plat::kOdsWord, 2);
      // With 18 bytes left at the start, the words take 12 and this takes 4; the last 2 are too
      // few for another and go through the caller's copy.
      if (c.Left() >= 4) c.Structure(plat::kOdsDword, 4);
      if (c.Left() >= 4) c.Structure(plat::kOdsDword, 4);
    }
    return;
  }
  if (signature == 0x00A6) {
    if (c.Left() >= 2) c.Structure(plat::kOdsWord, 2);
    return;
  }
  const CanonicalType_Info* row = FindCanonicalType(signature);
  // The test is on the type and not the signature, so that every row with type 631 is covered.
  if (row == nullptr || row->OdsType != kOdsResourceType) return;
  const uint32_t flags = plat::GetU32(hostFixed + 4);
  const uint16_t type = plat::GetU16(hostFixed + 8);
  const uint16_t namedBytes = plat::GetU16(hostFixed + 12);
  // The parts lie one behind the other and the cursors only move forward, so this order must
  // follow the record's: both hints, then the structure chosen by type, then the named bytes.
  c.Copy(plat::GetU16(hostFixed + 14));  // server hint
  c.Copy(plat::GetU16(hostFixed + 16));  // file hint
  if (type == 2) {
    if (flags & 0x2)
      c.Structure(kOdsNoteLink, 40);
    else
      c.Structure(plat::kOdsWord, 2);
  } else if (type == 3) {
    c.Structure(kOdsEightByte, 8);
  }
  if (type == 1 || type == 2 || type == 3 || type == 5) c.Copy(namedBytes);
}

bool ConvertRecord(const uint8_t* record, CDRecordSignature signature, uint32_t* length, uint8_t* out,
                   size_t outCap, bool toHost) {
  // The length on entry is both the size of the source and a bound, so it is checked before any
  // byte is read. It is updated only on success; after a failure the output buffer may be partly
  // written.
  if (record == nullptr || length == nullptr || out == nullptr || *length > kMaxConvertibleRecord) return false;
  const uint32_t len = *length;
  const CanonicalType_Info* row = FindCanonicalType(signature);
  const size_t canonical = row != nullptr ? plat::OdsLength(row->OdsType) : 0;
  // A row may carry host size 0, as kSigMetafile and kSigBitmap do; such records are copied as
  // they are.
  const size_t hostSize = row != nullptr ? row->HostSize : 0;
  // Kinds without a layout, and records too short to hold their fixed part, pass unchanged.
  if (row == nullptr || hostSize == 0 || canonical == 0 || len < (toHost ? canonical : hostSize) || len < 2) {
    if (len > outCap) return false;
    std::memcpy(out, record, len);
    return true;
  }
  RecordConverter c(record, len, out, outCap, toHost);
  if (!c.Structure(row->OdsType, hostSize)) return false;
  // Going to the host, the host layout is what Structure has just written to out; going to disk,
  // it is the source itself. Hence the fixed part has to be converted first.
  const uint8_t* hostFixed = toHost ? out : record;
  ConvertTrailingParts(c, signature, hostFixed);
  // Takes everything not yet consumed, such as text behind the fixed part or a trailing part that
  // was too short to convert.
  c.Copy(c.Left());
  if (!c.Ok()) return false;
  // If a fixed part grows from 10 to 12 bytes, a 30-byte record comes out as 32, and its header
  // must say so.
  const uint32_t newLength = static_cast<uint32_t>(c.Out());
  if (newLength != len) {
    // The length goes into the record's own header form; the form is told by the source record.
    out[1] = record[1];
    // A one-byte length cannot go above 254, so a record in that form that grows past it fails to
    // convert; its form is not changed.
    if (!WriteCDRecordLength(out, newLength)) return false;
  }
  *length = newLength;
  return true;
}

// Allocates on first use and then hands out the same memory each time. Null means there is no
// session or no memory.
uint8_t* TakeConversionBuffer(TavloRTItem* item, PoolBuffer& buffer) {
  if (buffer.Data != nullptr) return buffer.Data;
  if (item->Session == nullptr) return nullptr;
  PoolBlock* block = AllocatePoolBlock(item->Session, POOL_HERE, kConversionBufferSize, 0);
  if (block == nullptr) return nullptr;
  if (block->Data == nullptr) {
    // A block without data is given back and buffer stays untouched, so the next call tries again.
    ReleasePoolBlock(item->Session, block);
    return nullptr;
  }
  buffer.Block = block;
  buffer.Data = static_cast<uint8_t*>(block->Data);
  return buffer.Data;
}

}  // namespace

bool ConvertRecordFromCanonical(const uint8_t* record, CDRecordSignature signature, uint32_t* length,
                                uint8_t* out, size_t outCap) {
  return ConvertRecord(record, signature, length, out, outCap, true);
}

bool ConvertRecordToCanonical(const uint8_t* record, CDRecordSignature signature, uint32_t* length,
                              uint8_t* out, size_t outCap) {
  return ConvertRecord(record, signature, length, out, outCap, false);
}

// Gives the on-disk size of the kind's fixed part, not of a whole record; the caller's length
// comes back when the kind has no known layout.
uint16_t TavloRTItem::CanonicalLength(uint16_t signature, uint16_t length) {
  const LibraryGuard guard;
  const CanonicalType_Info* row = FindCanonicalType(signature);
  if (row == nullptr) return length;
  const uint16_t canonical = plat::OdsLength(row->OdsType);
  return canonical != 0 ? canonical : length;
}

// The host-side counterpart of CanonicalLength, with the same fallback, also for rows whose host
// size is 0.
uint16_t TavloRTItem::NonCanonicalLength(uint16_t signature, uint16_t length) {
  const LibraryGuard guard;
  const CanonicalType_Info* row = FindCanonicalType(signature);
  return (row == nullptr || row->HostSize == 0) ? length : row->HostSize;
}

// The result lies in the item's ConversionBuffer and is not the caller's to free. The record must
// not lie in that buffer, since it is read while the output is written.
uint8_t* TavloRTItem::ConvertFromCanonicalData(const uint8_t* record, uint16_t signature, uint32_t* length) {
  const LibraryGuard guard;
  if (length == nullptr || *length > kMaxConvertibleRecord || State == nullptr) return nullptr;
  uint8_t* out = TakeConversionBuffer(this, State->ConversionBuffer);
  if (out == nullptr) return nullptr;
  return ConvertRecordFromCanonical(record, signature, length, out, kConversionBufferSize) ? out : nullptr;
}

// Uses a second buffer for the source, so a record returned by ConvertFromCanonicalData can be
// passed straight back in. The result again lies in ConversionBuffer and replaces what was there.
uint8_t* TavloRTItem::ConvertToCanonicalData(const uint8_t* record, uint16_t signature, uint32_t* length) {
  const LibraryGuard guard;
  // The length is checked against the limit and record against null before the copy below relies
  // on them.
  if (length == nullptr || *length > kMaxConvertibleRecord || State == nullptr || record == nullptr) return nullptr;
  uint8_t* input = TakeConversionBuffer(this, State->ConversionInput);
  uint8_t* out = TakeConversionBuffer(this, State->ConversionBuffer);
  if (input == nullptr || out == nullptr) return nullptr;
  // Work from a copy: the caller may hand in the conversion buffer itself.
  std::memmove(input, record, *length);
  return ConvertRecordToCanonical(input, signature, length, out, kConversionBufferSize) ? out : nullptr;
}
