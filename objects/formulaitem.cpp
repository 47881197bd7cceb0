#include "objects/formulaitem.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "store/rtitem.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "platform/ods.h"
#include "store/itemutil.h"
#include "store/pool.h"
#include "store/signatures.h"
#include "store/librarylock.h"

namespace {

// Deletes every item of the name; having none is not a failure.
RTStatus DeleteAll(uint32_t note, const char* name) {
  const RTStatus st = plat::ItemDelete(note, name);
  return st == kHostNoSuchItem ? kRTOk : st;
}

// The status text is loaded into a local buffer first because the finished message is formatted
// into the session's WorkText, whose former content is lost. Without a session nothing is shown.
void ShowCompileError(TavloRTItem* item, RTStatus status) {
  LSXLsiSession* session = item->Session;
  if (session == nullptr) return;
  char text[kStatusTextMax + 1];
  LoadStatusText(status, text, sizeof text);
  std::snprintf(session->WorkText, sizeof session->WorkText, "Orvel: %s", text);
  ShowHostMessage(session->WorkText);
}

// Byte length of the longest run of whole characters of text within limit bytes.
size_t WholeCharacters(const char* text, size_t limit) {
  // Looking at limit + 1 bytes is enough to tell that a text is too long without reading further.
  // With a limit of 31, a two-byte character in bytes 31 and 32 is dropped whole, leaving 30.
  return plat::LmbcsFitLength(text, strnlen(text, limit + 1), limit);
}

}  // namespace

uint16_t GetFormulaItem(TavloRTItem* item, const char* itemName, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = '\0';
  if (item == nullptr || itemName == nullptr || item->NoteHandle == 0) return 0;
  plat::ItemInfo info{};
  if (plat::ItemInfoFirst(item->NoteHandle, itemName, &info) != plat::kOK) return 0;
  if (info.DataType != plat::kTypeFormula || info.ValueLength < 2) return 0;
  const uint8_t* value = plat::LockValue(info.Value);
  if (value == nullptr) return 0;
  size_t length = 0;
  const plat::Status st = plat::FormulaDecompile(value + 2, info.ValueLength - 2, buffer, capacity, &length);
  plat::UnlockValue(info.Value);
  // The result type holds 16 bits: a length of 65536 would come back as 0 beside a filled buffer,
  // so such a text counts as a failure and the buffer is emptied.
  if (st != plat::kOK || length > UINT16_MAX) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<uint16_t>(length);
}

RTStatus SetFormulaItem(TavloRTItem* item, const char* itemName, const char* formulaText, uint16_t length) {
  if (item == nullptr || itemName == nullptr) return kRTBadArgument;
  const uint32_t note = item->NoteHandle;
  // Tested before the text pointer, so a null text with length 0 is a valid request to delete.
  if (length == 0) return DeleteAll(note, itemName);
  if (formulaText == nullptr) return kRTBadArgument;

  plat::MemHandle compiled = plat::kNullHandle;
  uint16_t compiledLength = 0;
  // Compiling comes before the delete: a formula with an error must leave the stored items in
  // place.
  const plat::Status cs = plat::FormulaCompile(formulaText, length, &compiled, &compiledLength);
  if (cs != plat::kOK) {
    ShowCompileError(item, cs);
    item->ErrorNumber = kErrorFormulaCompile;
    // This status sends the caller to the item's ErrorNumber, set just above; the compiler's own
    // status goes into the message.
    return kRTErrorNumberSet;
  }
  RTStatus st = DeleteAll(note, itemName);
  if (st == kRTOk) {
    const auto* formula = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, compiled));
    if (formula == nullptr) {
      st = kRTNoMemory;
    } else {
      // Stored formulas take an even number of bytes: one zero byte more for an odd length.
      std::vector<uint8_t> value(formula, formula + compiledLength);
      // A compiled length of 13 is stored as 14 bytes. Working on a copy also lets the block be
      // unlocked before the append.
      if ((value.size() & 1u) != 0) value.push_back(0);
      plat::MemUnlock(plat::MemFamily::Block, compiled);
      st = plat::ItemAppend(note, 0, itemName, plat::kTypeFormula, value.data(), static_cast<uint32_t>(value.size()));
    }
  }
  plat::MemFree(plat::MemFamily::Block, compiled);
  return st;
}

RTStatus ResetHeaderFooter(TavloRTItem* item, uint16_t isHeader, const char* text, uint32_t fontID,
                           const char* fontName) {
  if (item == nullptr) return kRTBadArgument;
  const char* name = isHeader != 0 ? kHeaderItemName : kFooterItemName;
  if (text == nullptr) text = "";
  if (fontName == nullptr) fontName = "";
  // The record: the header structure (its on-disk length), then the text and its NUL.
  constexpr size_t kFixed = 43;
  // The fields written below end exactly at byte 43: 5 bytes up to the font name, 32 for the name,
  // 4 for the font id and 2 for the text length. A smaller on-disk length would let the text
  // overwrite them.
  const size_t fixed = plat::OdsLength(kOdsCDHeader) >= kFixed ? plat::OdsLength(kOdsCDHeader) : kFixed;
  const size_t textLength = strnlen(text, plat::kMaxItemValue);
  const size_t recordLength = fixed + textLength + 1;
  // With 43 fixed bytes, a text of 5 gives a record of 49 (its NUL included) and a value of 50.
  // The record's own length field keeps 49; the pad byte belongs to the value alone.
  const size_t valueLength = recordLength + (recordLength & 1u);
  // The two extra bytes are the data type word that is stored in front of the value.
  if (valueLength + 2 > plat::kMaxItemValue) return plat::kErrItemTooLarge;

  LSXLsiSession* session = item->Session;
  auto* record = static_cast<uint8_t*>(
      AllocatePoolMemory(session, POOL_HERE, static_cast<uint32_t>(valueLength), 1));
  // The copies below write no NUL after the font name or the text, and no pad byte: all of these
  // rely on the pool block arriving zero-filled.
  if (record == nullptr) return kRTNoMemory;
  plat::PutU16(record, kSigHeader);
  plat::PutU16(record + 2, static_cast<uint16_t>(recordLength));
  record[4] = 0x20;  // font pitch and family
  std::memcpy(record + 5, fontName, WholeCharacters(fontName, kHeaderFontNameMax));
  plat::PutU32(record + 5 + kHeaderFontNameField, fontID);
  plat::PutU16(record + 9 + kHeaderFontNameField, static_cast<uint16_t>(textLength + 1));
  std::memcpy(record + fixed, text, textLength);

  const uint32_t note = item->NoteHandle;
  RTStatus st = DeleteAll(note, name);
  if (st == kRTOk)
    st = plat::ItemAppend(note, 0, name, plat::kTypeRichText, record, static_cast<uint32_t>(valueLength));
  FreePoolMemory(session, record);
  return st;
}

RTStatus CalculateRTItemCRC(TavloRTItem* item, char* buffer, size_t capacity, uint16_t sizeDigits,
                            uint16_t sumDigits) {
  if (buffer == nullptr || capacity == 0) return kRTBadArgument;
  if (item == nullptr || item->IsConnected == 0 || item->NoteHandle == 0 || item->ItemName == nullptr) {
    buffer[0] = '\0';
    return kRTOk;
  }
  return ItemChecksumText(item->NoteHandle, item->ItemName, buffer, capacity, sizeDigits, sumDigits);
}

void CleanupArgBuffer(TavloRTItem* /*item*/, uint16_t /*number*/) {}

// The exported class's doors to the work above.
uint16_t TavloRTItem::GetFormulaItem(const char* itemName, char* buffer, size_t capacity) {
  // The leading :: selects the free function. Without it the name would find this member first,
  // and the call with the item as an extra argument would not compile.
  const LibraryGuard guard;
  return ::GetFormulaItem(this, itemName, buffer, capacity);
}
RTStatus TavloRTItem::SetFormulaItem(const char* itemName, const char* formulaText, uint16_t length) {
  const LibraryGuard guard;
  return ::SetFormulaItem(this, itemName, formulaText, length);
}
RTStatus TavloRTItem::ResetHeaderFooter(uint16_t isHeader, const char* text, uint32_t fontID, const char* fontName) {
  const LibraryGuard guard;
  return ::ResetHeaderFooter(this, isHeader, text, fontID, fontName);
}
RTStatus TavloRTItem::CalculateRTItemCRC(char* buffer, size_t capacity, uint16_t sizeDigits, uint16_t sumDigits) {
  const LibraryGuard guard;
  return ::CalculateRTItemCRC(this, buffer, capacity, sizeDigits, sumDigits);
}
void TavloRTItem::CleanupArgBuffer(uint16_t number) { const LibraryGuard guard; ::CleanupArgBuffer(this, number); }
