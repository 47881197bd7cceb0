// The pieces of the item's HTML import (TavloRTItem::ConvertFromHTMLBackend) that build what the
// import is given: the style sheet read from a CSS file resource and the option text with the local
// resource prefix.
#pragma once

#include <cstdint>
#include <string>

class TavloRTItem;

// The CSS text of the file resource of the item's database that "UseCSSFile=" in options names
// (absent: "fck_editorarea.css"; an empty value: none), every zero byte, carriage return, line feed
// and tab a blank; a plat::HeapAllocate text the caller frees, *length its length. Null (length 0)
// when there is no name, no such resource or no "$FileData" in it.
char* ReadImportStyleSheet(TavloRTItem* item, const char* options, uint32_t* length);

// options (cut to optionsLength bytes when that is not 0; null: none), a blank when there were
// options, and "LocalResourcePrefix=" with the prefix's prefixLength bytes in the first quote of
// ' " | it does not hold; without the pair when it holds all three. Neither text is read past a NUL.
std::string PrefixedImportOptions(const char* options, uint16_t optionsLength, const char* prefix,
                                  uint16_t prefixLength);
