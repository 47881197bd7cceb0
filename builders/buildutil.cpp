/*
 * Gives the element builders what they share: reading options out of a property string, and laying
 * out records in pool memory for the context's output stream. The builders of variable-length
 * records add up the full length, get a RecordBuffer for it, write the fixed head, copy the
 * variable parts behind it in a set order and hand the result to Append. The buffer goes back to
 * the pool when it leaves scope, so early returns need no cleanup. Text colour travels through the
 * session state: StyledTextTemplate sets it and AppendColoredText reads it, so for one text they
 * must run in that order.
 */
#include "builders/buildutil.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "builders/buildersigs.h"
#include "store/altercontext.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/fontspec.h"
#include "store/signatures.h"
#include "platform/bytes.h"
#include "store/appender.h"
#include "store/csslength.h"
#include "store/elemprops.h"
#include "store/pool.h"
#include "store/propstr.h"
#include "store/recordlist.h"

namespace buildutil {

Option::~Option() { delete[] text_; }

// An object can be read again: the earlier value is dropped first. A missing key is no error; it
// answers kRTOk with present_ false, and only a failed allocation gives another status. With null
// properties or a null key text_ stays null, otherwise it is at least an empty string.
RTStatus Option::Read(const char* properties, const char* key) {
  delete[] text_;
  text_ = nullptr;
  present_ = false;
  length_ = 0;
  if (properties == nullptr || key == nullptr) return kRTOk;
  // A value is never longer than the text it is read from.
  const size_t cap = std::strlen(properties) + 1;
  text_ = new (std::nothrow) char[cap];
  if (text_ == nullptr) return kRTNoMemory;
  // Terminated beforehand, so that the strlen below has a string to measure even if the lookup
  // stores nothing.
  text_[0] = '\0';
  present_ = GetOptionValue(properties, key, text_, cap) != 0;
  length_ = std::strlen(text_);
  return kRTOk;
}

RecordBuffer::~RecordBuffer() {
  if (block_ != nullptr) ReleasePoolBlock(session_, block_);
}

// Gets a block for a record of size bytes plus one spare, which the callers that pad a record to
// even length write into. Several callers set only the fields they need and skip terminators,
// reserved bytes and absent ids, so they depend on the block arriving zeroed.
RTStatus RecordBuffer::Allocate(size_t size) {
  if (size > kMaxAppendRecord) return kRTBadArgument;
  // A second call ends the life of the first block and of pointers taken from Data(). block_ is
  // overwritten just below even when the new allocation fails, so the destructor cannot release
  // the old block twice.
  if (block_ != nullptr) ReleasePoolBlock(session_, block_);
  data_ = nullptr;
  block_ = AllocatePoolBlock(session_, POOL_HERE, static_cast<uint32_t>(size + 1), 1);
  // A block without data stays in block_, and the destructor releases it.
  if (block_ == nullptr || block_->Data == nullptr) return kRTNoMemory;
  data_ = static_cast<uint8_t*>(block_->Data);
  return kRTOk;
}


// An inch is 1440 twips, and fractions of a twip are dropped: "1.5" gives 2160. On false *twips is
// left untouched.
bool InchesToTwips(const char* text, uint16_t* twips) {
  const double value = LeadingDecimalNumber(text) * 1440.0;
  // The range is checked before the cast because converting a double that does not fit 16 bits is
  // undefined. 45.5 inches is 65520 and passes, 46 is 66240 and fails. Written as a negated
  // comparison, the first test also refuses a NaN; values between -1 and 0 truncate to 0.
  if (!(value > -1.0) || value >= 65536.0) return false;
  *twips = static_cast<uint16_t>(value);
  return true;
}

namespace {

// Reads at most eight hex digits and stops at the first other character. Fewer digits give a small
// number, not a left-aligned one: "1A" is 26.
uint32_t HexHalf(const char* digits, size_t available) {
  uint32_t value = 0;
  for (size_t i = 0; i < 8 && i < available; ++i) {
    const char c = digits[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    value = (value << 4) | d;
  }
  return value;
}

}  // namespace

// The halves are stored in swapped order: from "0123456789ABCDEF" the value 0x01234567 goes to out
// + 4 and 0x89ABCDEF to out. With exact set, a text that is not 16 characters long leaves the id
// all zero; otherwise a longer text is cut and a shorter one fills what it can, so "1234" sets
// only the second four bytes.
void ReadReplicaId(const char* text, size_t length, uint8_t out[8], bool exact) {
  std::memset(out, 0, buildsig::kReplicaIdSize);
  if (text == nullptr || (exact && length != 16)) return;
  length = std::min<size_t>(length, 16);
  if (length > 8) plat::PutU32(out, HexHalf(text + 8, length - 8));
  plat::PutU32(out + 4, HexHalf(text, length));
}

RTStatus Append(AlterContext_Info* context, const uint8_t* record, CDRecordSignature signature, uint32_t length) {
  return AppendCDRecord(record, signature, length, &context->writer);
}

RTStatus AppendParagraph(AlterContext_Info* context) {
  uint8_t record[2] = {static_cast<uint8_t>(kSigParagraph), 2};
  // The walk presets its paragraph record; a context that has none gets the plain one.
  if (context->paragraphRecord[0] == static_cast<uint8_t>(kSigParagraph)) record[1] = context->paragraphRecord[1];
  return Append(context, record, kSigParagraph, sizeof record);
}

// Sets only the signature and length bytes in the stream's own template. Bytes 2 and 3 go out as
// the stream holds them, so they must be right before the call.
RTStatus AppendPABReference(AlterContext_Info* context) {
  uint8_t* reference = context->writer.PABRefTemplate;
  reference[0] = static_cast<uint8_t>(kSigPABReference);
  reference[1] = 4;
  return Append(context, reference, kSigPABReference, 4);
}

// Null when the stream has no item or the item no state. AppendTemplateText passes that null on,
// while StyledTextTemplate puts its own default in its place.
uint8_t* TextTemplate(AlterContext_Info* context) {
  TavloRTItem* item = context->writer.Item;
  return item != nullptr && item->State != nullptr ? item->State->TextTemplate : nullptr;
}

RTStatus AppendTemplateText(AlterContext_Info* context, const char* text, size_t length) {
  if (length > kMaxAppendRecord - 8) return kRTBadArgument;
  return AppendTextRecord(text, static_cast<int>(length), TextTemplate(context), &context->writer);
}

// Works on a copy of the held template, so the styling does not change the template later plain
// text uses. With a null fontText nothing is parsed or cleared, and the spec, mask and colour
// already held are applied again.
void StyledTextTemplate(AlterContext_Info* context, const char* fontText, uint8_t out[8]) {
  std::memset(out, 0, 8);
  if (const uint8_t* held = TextTemplate(context)) {
    std::memcpy(out, held, 8);
  } else {
    out[kTextRunFontIDAt + kFontIDFace] = 1;
    out[kTextRunFontIDAt + kFontIDPointSize] = 10;
  }
  RTSessionState* state = context->session->State;
  if (fontText != nullptr) {
    // Cleared before parsing, so that a font text naming no colour does not inherit that of an
    // earlier text.
    state->TextColor = 0;
    state->TextColorFlags = 0;
    ParseFontSpec(fontText, nullptr, context->writer.Item, context->fontSpec, context->fontMask);
  }
  ApplyFontSpec(out + kTextRunFontIDAt, &state->TextColor, &state->TextColorFlags, &context->fontSpec[0],
                &context->fontMask[0]);
}

// Text without colour is a single text record. Coloured text becomes four: begin, text, colour,
// end, with the colour following the text it belongs to inside the bracket.
RTStatus AppendColoredText(AlterContext_Info* context, const char* text, size_t length, const uint8_t* fontTemplate) {
  if (length > kMaxAppendRecord - kTextRunFixedSize) return kRTNoMemory;
  OutputStream_Info* w = &context->writer;
  const RTSessionState* state = context->session->State;
  const bool colored = state->TextColor != 0 || state->TextColorFlags != 0;
  RTStatus st = kRTOk;
  if (colored && (st = AppendBeginRecord(kSigTextRun, 0, w)) != kRTOk) return st;
  if ((st = AppendTextRecord(text, static_cast<int>(length), fontTemplate, w)) != kRTOk) return st;
  if (!colored) return kRTOk;
  if ((st = AppendColorRecord(static_cast<uint8_t>(kSigColor), state->TextColor, state->TextColorFlags, w)) != kRTOk)
    return st;
  return AppendEndRecord(kSigTextRun, 0, w);
}

RTStatus AppendNoteLinkResource(AlterContext_Info* context, CDRecordSignature signature, std::string_view server,
                                std::string_view fileHint, const uint8_t noteLink[kNoteLinkSize],
                                std::string_view name) {
  const size_t length = buildsig::kResourceFixedSize + server.size() + fileHint.size() + kNoteLinkSize + name.size();
  // Tested ahead of Allocate, so an over-long record answers kRTNoMemory here; Allocate would
  // answer kRTBadArgument.
  if (length > kMaxAppendRecord || name.size() > UINT16_MAX) return kRTNoMemory;
  RecordBuffer buffer(context->session);
  const RTStatus st = buffer.Allocate(length);
  if (st != kRTOk) return st;
  uint8_t* r = buffer.Data();
  plat::PutU16(r, signature);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  plat::PutU32(r + 4, 2);
  plat::PutU16(r + kResourceTypeAt, 2);
  plat::PutU16(r + kResourceClassAt, 1);
  // Counts the name alone. The note link lies between the file hint and the name and is in no
  // length field but the record's own.
  plat::PutU16(r + kResourceNameLengthAt, static_cast<uint16_t>(name.size()));
  plat::PutU16(r + kResourceServerHintAt, static_cast<uint16_t>(server.size()));
  plat::PutU16(r + kResourceFileHintAt, static_cast<uint16_t>(fileHint.size()));
  uint8_t* at = r + buildsig::kResourceFixedSize;
  if (!server.empty()) std::memcpy(at, server.data(), server.size());
  at += server.size();
  if (!fileHint.empty()) std::memcpy(at, fileHint.data(), fileHint.size());
  at += fileHint.size();
  std::memcpy(at, noteLink, kNoteLinkSize);
  at += kNoteLinkSize;
  if (!name.empty()) std::memcpy(at, name.data(), name.size());
  return Append(context, r, signature, static_cast<uint32_t>(length));
}

RTStatus AppendTextHotspotBegin(AlterContext_Info* context, CDRecordSignature signature, uint16_t type, uint32_t flags,
                                std::string_view text, size_t extraZeros) {
  const size_t length = buildsig::kHotspotBeginFixedSize + text.size() + 1 + extraZeros;
  if (length > kMaxAppendRecord) return kRTNoMemory;
  RecordBuffer buffer(context->session);
  const RTStatus st = buffer.Allocate(length);
  if (st != kRTOk) return st;
  uint8_t* r = buffer.Data();
  plat::PutU16(r, signature);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  plat::PutU16(r + kHotspotTypeAt, type);
  plat::PutU32(r + kHotspotFlagsAt, flags);
  // Covers the text and its NUL but not extraZeros, which only the record length includes. For
  // "Close" with three extra zeros the record is 12 + 5 + 1 + 3 = 21 bytes and the data length 6.
  plat::PutU16(r + kHotspotDataLengthAt, static_cast<uint16_t>(text.size() + 1));
  if (!text.empty()) std::memcpy(r + kHotspotDataAt, text.data(), text.size());
  return Append(context, r, signature, static_cast<uint32_t>(length));
}

// Fills out with the paragraph definition in force, or with a default when the stream holds no
// valid one. The full maximum size is copied whatever the held length, so out must have room for
// kPABDefinitionMaxSize bytes.
void CurrentDefinition(const AlterContext_Info* context, uint8_t out[90]) {
  const uint8_t* held = context->writer.CurrentPABDefinition;
  const uint16_t length = plat::GetU16(held + 2);
  if (plat::GetU16(held) == kSigPABDefinition && length >= kPABDefinitionFixedSize) {
    std::memcpy(out, held, kPABDefinitionMaxSize);
    // The copied header must not claim more bytes than were copied.
    if (length > kPABDefinitionMaxSize) plat::PutU16(out + 2, kPABDefinitionMaxSize);
    return;
  }
  // The default has one-inch left margins (1440 twips), a first tab at half an inch and a right
  // margin of 100 percent.
  _CDPABDEFEXT def;
  def.Length = kPABDefinitionExtSize;
  def.PABID = 1;
  def.LeftMargin = 1440;
  def.FirstLineLeftMargin = 1440;
  def.Tab[0] = 720;
  def.Flags2 = kPAB2LeftOffset | kPAB2FirstOffset | kPAB2RightPercent | kPAB2KeepRight;
  def.LeftMarginOffset = 1440;
  def.FirstLineLeftMarginOffset = 1440;
  def.RightMarginPercent = 100;
  std::memset(out, 0, kPABDefinitionMaxSize);
  WritePABDefinition(def, out, kPABDefinitionMaxSize);
}

// The parts follow the head as server, file hint, replica id, name, without terminators, so their
// order and the lengths in the head must agree.
RTStatus AppendResource(AlterContext_Info* context, const ResourceRecord& resource) {
  const size_t replica = resource.WithReplica ? buildsig::kReplicaIdSize : 0;
  const size_t length =
      buildsig::kResourceFixedSize + resource.Server.size() + resource.FileHint.size() + replica + resource.Name.size();
  if (resource.Name.size() > UINT16_MAX || resource.Server.size() > UINT16_MAX || resource.FileHint.size() > UINT16_MAX)
    return kRTBadArgument;
  RecordBuffer buffer(context->session);
  const RTStatus st = buffer.Allocate(length);
  if (st != kRTOk) return st;
  uint8_t* r = buffer.Data();
  plat::PutU16(r, resource.Signature);
  plat::PutU16(r + 2, static_cast<uint16_t>(length));
  plat::PutU32(r + 4, resource.Flags);
  plat::PutU16(r + 8, resource.Type);
  plat::PutU16(r + 10, resource.Class);
  plat::PutU16(r + 12, static_cast<uint16_t>(resource.Name.size()));
  plat::PutU16(r + 14, static_cast<uint16_t>(resource.Server.size()));
  plat::PutU16(r + 16, static_cast<uint16_t>(resource.FileHint.size()));
  uint8_t* at = r + buildsig::kResourceFixedSize;
  if (!resource.Server.empty()) std::memcpy(at, resource.Server.data(), resource.Server.size());
  at += resource.Server.size();
  if (!resource.FileHint.empty()) std::memcpy(at, resource.FileHint.data(), resource.FileHint.size());
  at += resource.FileHint.size();
  if (resource.WithReplica) {
    // A null id still takes its eight bytes, left as the buffer holds them, because the length
    // already counts them.
    if (resource.ReplicaId != nullptr) std::memcpy(at, resource.ReplicaId, buildsig::kReplicaIdSize);
    at += buildsig::kReplicaIdSize;
  }
  if (!resource.Name.empty()) std::memcpy(at, resource.Name.data(), resource.Name.size());
  size_t written = length;
  // The padding byte enters the record length but not the name length. Server 3, hint 4, replica
  // id 8 and name 6 make 26 + 21 = 47 bytes, written as 48.
  if (resource.EvenHeader && (written & 1) != 0) {
    r[written++] = 0;  // the buffer holds one byte more for the padding
    plat::PutU16(r + 2, static_cast<uint16_t>(written));
  }
  return Append(context, r, resource.Signature, static_cast<uint32_t>(written));
}

RTStatus ResourceHints::Read(const char* properties, const char* serverKey, const char* fileKey,
                             const char* replicaKey, bool exactReplica) {
  RTStatus st = server_.Read(properties, serverKey);
  if (st == kRTOk) st = file_.Read(properties, fileKey);
  if (st == kRTOk) st = replica_.Read(properties, replicaKey);
  if (st != kRTOk) return st;
  ReadReplicaId(replica_.Text(), replica_.Length(), replicaId_, exactReplica);
  return kRTOk;
}

// ReplicaId then points into this object, which must therefore outlive the append. WithReplica is
// not touched: the caller decides whether the id is written.
void ResourceHints::ApplyTo(ResourceRecord* resource) const {
  resource->Server = server_.View();
  resource->FileHint = file_.View();
  resource->ReplicaId = replicaId_;
}

// Null properties, or a reader that answers 0, append nothing and still give kRTOk.
RTStatus AppendHTMLAttributes(AlterContext_Info* context, CDRecordSignature signature, const char* prefix,
                              const char* properties, bool evenHeader) {
  if (properties == nullptr) return kRTOk;
  // The six texts all come from the property string: it bounds their sum.
  const size_t cap = std::min<size_t>(kHTMLAttributesFixedSize + std::strlen(properties) + 2, kMaxAppendRecord);
  RecordBuffer buffer(context->session);
  RTStatus st = buffer.Allocate(cap);
  if (st != kRTOk) return st;
  uint8_t* r = buffer.Data();
  plat::PutU16(r, signature);
  // The record starts out as its fixed part alone; the final length is read back from this field
  // after the reader has run.
  plat::PutU16(r + 2, static_cast<uint16_t>(kHTMLAttributesFixedSize));
  RTStatus filled = kRTOk;
  if (ReadHTMLAttributeProperties(context->session, r, cap, prefix, properties, &filled) == 0) return kRTOk;
  // A text cut to the record would change the attribute: refuse rather than write it cut.
  if (filled != kRTOk) return filled == kRTNoMemory ? kRTBadArgument : filled;
  uint32_t length = plat::GetU16(r + 2);
  if ((length & 1u) != 0 && evenHeader) {
    // Even when the texts fill cap completely, this byte exists: it is the spare one Allocate
    // adds.
    r[length] = 0;
    ++length;
    plat::PutU16(r + 2, static_cast<uint16_t>(length));
  }
  return Append(context, r, signature, length);
}

}  // namespace buildutil
