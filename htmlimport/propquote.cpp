// The quote that wraps an outside value in a property string. A value is read back up to its closing
// quote, so a value holding the quote would end early and let the rest pass as keys of its own.
#include <cstring>

#include "htmlimport/walk.h"

char ChoosePropertyQuote(const char* value) {
  if (value == nullptr) return '\'';
  for (const char quote : {'\'', '"', '|'})
    if (std::strchr(value, quote) == nullptr) return quote;
  return 0;
}
