#include "store/cdrecord.h"

#include <algorithm>
#include <cstring>

#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/ods.h"
#include "store/pool.h"

const CanonicalType_Info CanonicalTypeMap[] = {
    {0x0059, 912, 32},
    {0x0060, 836, 18},
    {0x0061, 835, 24},
    {0x0062, 834, 10},
    {0x0063, 822, 44},
    {0x006A, 810, 90},
    {0x006B, 809, 72},
    {0x006C, 808, 18},
    {0x006E, 766, 6},
    {0x006F, 766, 6},
    {0x0072, 645, 8},
    {0x007C, 706, 10},
    {0x007D, 705, 28},
    {0x007F, 231, 2},
    {0x0080, 114, 24},
    {0x0081, 109, 2},
    {0x0083, 111, 4},
    {0x0086, 114, 24},
    {0x008C, 72, 6},
    {0x008D, 97, 44},
    {0x0095, 162, 38},
    {0x0096, 163, 18},
    {0x0097, 164, 6},
    {0x0098, 165, 6},
    {0x0099, 166, 28},
    {0x009A, 171, 10},
    {0x009B, 172, 10},
    {0x009C, 173, 10},
    {0x009D, 170, 16},
    {0x009E, 167, 22},
    {0x009F, 168, 22},
    {0x00A0, 169, 16},
    {0x00A3, 176, 14},
    {0x00A4, 177, 18},
    {0x00A5, 178, 6},
    {0x00A6, 188, 44},
    {0x00AA, 231, 2},
    {0x00AE, 231, 2},
    {0x00B7, 343, 28},
    {0x00B8, 344, 42},
    {0x00B9, 345, 18},
    {0x00BA, 346, 42},
    {0x00BC, 359, 6},
    {0x00BD, 360, 28},
    {0x00C0, 407, 42},
    {0x00C2, 466, 42},
    {0x00C5, 541, 10},
    {0x00C7, 555, 6},
    {0x00CF, 176, 14},
    {0x00D0, 177, 18},
    {0x00D1, 178, 6},
    {0x00D2, 645, 8},
    {0x00D3, 645, 8},
    {0x00DD, 577, 6},
    {0x00DE, 578, 6},
    {0x00DF, 579, 4},
    {0x00E0, 580, 4},
    {0x00E1, 581, 14},
    {0x00E2, 582, 4},
    {0xFF5A, 631, 26},
    {0xFF5B, 631, 26},
    {0xFF5C, 857, 48},
    {0xFF5D, 849, 62},
    {0xFF5E, 848, 28},
    {0xFF5F, 847, 16},
    {0xFF65, 695, 18},
    {0xFF66, 637, 32},
    {0xFF68, 909, 16},
    {0xFF69, 818, 158},
    {0xFF6D, 767, 28},
    {0xFF70, 765, 6},
    {0xFF71, 631, 26},
    {0xFF73, 756, 26},
    {0xFF74, 230, 12},
    {0xFF75, 629, 12},
    {0xFF76, 728, 28},
    {0xFF77, 722, 42},
    {0xFF78, 631, 26},
    {0xFF79, 719, 108},
    {0xFF7A, 708, 26},
    {0xFF7B, 708, 26},
    {0xFF7E, 230, 12},
    {0xFF80, 833, 156},
    {0xFF82, 110, 70},
    {0xFF84, 112, 34},
    {0xFF85, 113, 8},
    {0xFF87, 115, 0},
    {0xFF88, 116, 0},
    {0xFF8A, 118, 36},
    {0xFF8B, 119, 6},
    {0xFF8E, 117, 43},
    {0xFF8F, 68, 12},
    {0xFF91, 72, 6},
    {0xFF92, 97, 44},
    {0xFFA1, 174, 288},
    {0xFFA2, 175, 8},
    {0xFFA7, 218, 18},
    {0xFFA8, 219, 8},
    {0xFFA9, 230, 12},
    {0xFFAB, 237, 16},
    {0xFFAC, 308, 12},
    {0xFFAD, 230, 12},
    {0xFFB0, 342, 20},
    {0xFFB1, 482, 12},
    {0xFFB2, 492, 6},
    {0xFFB3, 493, 6},
    {0xFFBB, 358, 14},
    {0xFFBE, 340, 22},
    {0xFFBF, 350, 50},
    {0xFFC1, 379, 48},
    {0xFFC3, 508, 8},
    {0xFFC4, 515, 24},
    {0xFFC6, 554, 16},
    {0xFFC8, 556, 8},
    {0xFFC9, 560, 16},
    {0xFFCA, 561, 12},
    {0xFFCB, 559, 10},
    {0xFFCC, 564, 8},
    {0xFFCD, 565, 8},
    {0xFFCE, 566, 12},
    {0xFFDC, 695, 18},
    {0xFFE3, 583, 140},
    {0xFFE4, 113, 8},
    {0xFFE5, 508, 8},
    {0xFFE6, 621, 46},
    {0xFFE7, 622, 42},
    {0xFFE8, 610, 14},
    {0xFFE9, 742, 14},
    {0xFFEA, 611, 62},
    {0xFFEC, 620, 270},
    {0xFFED, 615, 32},
    {0xFFEE, 623, 10},
    {0xFFEF, 626, 24},
    {0xFFF0, 627, 50},
    {0xFFF1, 628, 36},
    {0xFFF2, 629, 12},
    {0xFFF4, 632, 34},
    {0xFFF5, 633, 30},
    {0xFFF6, 631, 26},
    {0xFFF7, 636, 36},
    {0xFFF8, 561, 12},
    {0xFFF9, 637, 32},
    {0xFFFB, 640, 44},
    {0xFFFC, 646, 58},
    {0xFFFD, 674, 116},
    {0xFFFE, 672, 80},
    {0xFFFF, 816, 64},
};
const size_t CanonicalTypeMapCount = sizeof CanonicalTypeMap / sizeof CanonicalTypeMap[0];

const CanonicalType_Info* FindCanonicalType(CDRecordSignature signature) {
  const auto* end = CanonicalTypeMap + CanonicalTypeMapCount;
  const auto* it = std::lower_bound(CanonicalTypeMap, end, signature,
                                    [](const CanonicalType_Info& row, CDRecordSignature s) { return row.Signature < s; });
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

RTStatus ReadCDRecordHeader(const uint8_t* record, size_t avail, uint32_t* length, CDRecordSignature* signature) {
  uint32_t len = 0;
  CDRecordSignature sig = 0;
  if (record != nullptr && avail >= 2) {
    uint16_t first = 0;
    plat::OdsRead(record, avail, plat::kOdsWord, &first, sizeof first);
    switch (HeaderFormOf(static_cast<uint8_t>(first >> 8))) {
      case CDHeaderForm::Long:
        sig = first;
        if (avail >= kLongHeaderSize) plat::OdsRead(record + 2, avail - 2, plat::kOdsDword, &len, sizeof len);
        break;
      case CDHeaderForm::Word: {
        sig = first;
        uint16_t w = 0;
        if (avail >= kWordHeaderSize) plat::OdsRead(record + 2, avail - 2, plat::kOdsWord, &w, sizeof w);
        len = w;
        break;
      }
      case CDHeaderForm::Byte:
        sig = static_cast<CDRecordSignature>(first & 0xFF);
        len = first >> 8;
        break;
    }
  }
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

bool WriteCDRecordLength(uint8_t* record, uint32_t length) {
  switch (HeaderFormOf(record[1])) {
    case CDHeaderForm::Long:
      plat::PutU32(record + 2, length);
      return true;
    case CDHeaderForm::Word:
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
  RecordConverter(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstCap, bool toHost)
      : src_(src), srcLen_(srcLen), dst_(dst), dstCap_(dstCap), toHost_(toHost) {}

  size_t Left() const { return srcLen_ - in_; }
  size_t Out() const { return out_; }
  bool Ok() const { return ok_; }
  const uint8_t* Dest() const { return dst_; }

  // Converts one structure; host size is the structure's size on the host side.
  bool Structure(uint16_t odsType, size_t hostSize) {
    const size_t canonical = plat::OdsLength(odsType);
    if (canonical == 0) return false;
    const size_t need = toHost_ ? canonical : hostSize;
    const size_t give = toHost_ ? hostSize : canonical;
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
    n = std::min(n, Left());
    if (dstCap_ - out_ < n) {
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

void ConvertTrailingParts(RecordConverter& c, CDRecordSignature signature, const uint8_t* hostFixed) {
  if (signature == 0xFF82) {
    // Six words, then up to two 32-bit words, each only when the record holds it.
    if (c.Left() >= 12) {
      for (int i = 0; i < 6; ++i) c.Structure(plat::kOdsWord, 2);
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
  if (row == nullptr || row->OdsType != kOdsResourceType) return;
  const uint32_t flags = plat::GetU32(hostFixed + 4);
  const uint16_t type = plat::GetU16(hostFixed + 8);
  const uint16_t namedBytes = plat::GetU16(hostFixed + 12);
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
  if (record == nullptr || length == nullptr || out == nullptr || *length > kMaxConvertibleRecord) return false;
  const uint32_t len = *length;
  const CanonicalType_Info* row = FindCanonicalType(signature);
  const size_t canonical = row != nullptr ? plat::OdsLength(row->OdsType) : 0;
  const size_t hostSize = row != nullptr ? row->HostSize : 0;
  // Kinds without a layout, and records too short to hold their fixed part, pass unchanged.
  if (row == nullptr || hostSize == 0 || canonical == 0 || len < (toHost ? canonical : hostSize) || len < 2) {
    if (len > outCap) return false;
    std::memcpy(out, record, len);
    return true;
  }
  RecordConverter c(record, len, out, outCap, toHost);
  if (!c.Structure(row->OdsType, hostSize)) return false;
  const uint8_t* hostFixed = toHost ? out : record;
  ConvertTrailingParts(c, signature, hostFixed);
  c.Copy(c.Left());
  if (!c.Ok()) return false;
  const uint32_t newLength = static_cast<uint32_t>(c.Out());
  if (newLength != len) {
    // The length goes into the record's own header form; the form is told by the source record.
    out[1] = record[1];
    if (!WriteCDRecordLength(out, newLength)) return false;
  }
  *length = newLength;
  return true;
}

uint8_t* TakeConversionBuffer(TavloRTItem* item, PoolBuffer& buffer) {
  if (buffer.Data != nullptr) return buffer.Data;
  if (item->Session == nullptr) return nullptr;
  PoolBlock* block = AllocatePoolBlock(item->Session, POOL_HERE, kConversionBufferSize, 0);
  if (block == nullptr) return nullptr;
  if (block->Data == nullptr) {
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

uint16_t TavloRTItem::CanonicalLength(uint16_t signature, uint16_t length) {
  const CanonicalType_Info* row = FindCanonicalType(signature);
  if (row == nullptr) return length;
  const uint16_t canonical = plat::OdsLength(row->OdsType);
  return canonical != 0 ? canonical : length;
}

uint16_t TavloRTItem::NonCanonicalLength(uint16_t signature, uint16_t length) {
  const CanonicalType_Info* row = FindCanonicalType(signature);
  return (row == nullptr || row->HostSize == 0) ? length : row->HostSize;
}

uint8_t* TavloRTItem::ConvertFromCanonicalData(const uint8_t* record, uint16_t signature, uint32_t* length) {
  if (length == nullptr || *length > kMaxConvertibleRecord || State == nullptr) return nullptr;
  uint8_t* out = TakeConversionBuffer(this, State->ConversionBuffer);
  if (out == nullptr) return nullptr;
  return ConvertRecordFromCanonical(record, signature, length, out, kConversionBufferSize) ? out : nullptr;
}

uint8_t* TavloRTItem::ConvertToCanonicalData(const uint8_t* record, uint16_t signature, uint32_t* length) {
  if (length == nullptr || *length > kMaxConvertibleRecord || State == nullptr || record == nullptr) return nullptr;
  uint8_t* input = TakeConversionBuffer(this, State->ConversionInput);
  uint8_t* out = TakeConversionBuffer(this, State->ConversionBuffer);
  if (input == nullptr || out == nullptr) return nullptr;
  // Work from a copy: the caller may hand in the conversion buffer itself.
  std::memmove(input, record, *length);
  return ConvertRecordToCanonical(input, signature, length, out, kConversionBufferSize) ? out : nullptr;
}
