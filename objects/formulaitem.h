// Work of an item on other items of its note: reading and writing compiled formula items (such as
// "$WindowTitle" and "$HTMLHeadTag"), replacing the print header or footer by one header record, and
// the checksum of the connected item as a digit text. They act for the item on its note handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"
#include "store/signatures.h"

class TavloRTItem;

// The item's error number after a formula that does not compile.
constexpr uint16_t kErrorFormulaCompile = 20017;
// Header record (CDHEADER, on-disk type 117): signature, font name field and its longest name.
constexpr uint16_t kOdsCDHeader = 117;
constexpr size_t kHeaderFontNameField = 32;
constexpr size_t kHeaderFontNameMax = 31;
constexpr const char* kHeaderItemName = "$Header";
constexpr const char* kFooterItemName = "$Footer";

// The formula text of the note's formula item (data type 0x600) into buffer, NUL-terminated, and its
// length. The buffer first receives an empty text. A missing item, another data type, a formula that
// cannot be turned into text, an empty formula, and a text that does not fit in capacity with its NUL
// all give 0 and an empty buffer.
uint16_t GetFormulaItem(TavloRTItem* item, const char* itemName, char* buffer, size_t capacity);

// Compiles the first length bytes of formulaText and replaces every item of the name by one formula
// item holding the compiled formula (length rounded up to even, no item flags); the result is the
// status of that append. length 0 deletes every item of the name and gives 0. A formula that does not
// compile leaves the note as it was, shows "Orvel: " and the status text, sets the item's error
// number to 20017 and gives 257.
RTStatus SetFormulaItem(TavloRTItem* item, const char* itemName, const char* formulaText, uint16_t length);

// Replaces "$Header" (isHeader non-zero) or "$Footer" by one header record with the text, the FONTID
// and the font name (cut to 31 bytes of whole characters), as a composite item; 263 when no pool block
// can be had. The result is the status of the append.
RTStatus ResetHeaderFooter(TavloRTItem* item, uint16_t isHeader, const char* text, uint32_t fontID,
                           const char* fontName);

// The checksum digits of the connected item (ItemChecksumText); an item that is not connected or has
// no note gives an empty text and 0.
RTStatus CalculateRTItemCRC(TavloRTItem* item, char* buffer, size_t capacity, uint16_t sizeDigits,
                            uint16_t sumDigits);

// Kept for callers that release argument buffers; there is nothing to release.
void CleanupArgBuffer(TavloRTItem* item, uint16_t number);
