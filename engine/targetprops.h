// The target-property family of the command engine: element properties read and written as property
// strings (GetTargetProperties and its writing twin), the HTML attributes of elements (GetHTMLValue
// and its writing twin) and the rebuilding of a form field with its events. The render action of the
// same family lives in engine/render.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/hostapi.h"

// The attribute slots of the HTML-attribute records 0xFF7A and 0xFF7B, in their record order. The
// callers' attribute codes (1 NAME, 2 ID, 3 CLASS, 4 STYLE, 5 TITLE, 6 OTHER) map onto them with
// HTMLAttributeSlot.
enum HTMLAttributeSlot_Index : uint8_t { kSlotID, kSlotClass, kSlotStyle, kSlotTitle, kSlotOther, kSlotName };
constexpr size_t kHTMLAttributeSlots = 6;

// The slot an attribute code names: 1 NAME, 2 ID, 3 CLASS, 4 STYLE, 5 TITLE; 0 and anything above 5
// OTHER.
HTMLAttributeSlot_Index HTMLAttributeSlot(uint16_t attributeCode);

// The six texts of an HTML-attribute record of `length` bytes, each bounded by what the record holds
// (a stated length that runs past the record takes what is left). False for a record shorter than
// its fixed part.
bool ReadHTMLAttributeTexts(const uint8_t* record, uint32_t length, std::string_view (&texts)[kHTMLAttributeSlots]);
