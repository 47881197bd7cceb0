// The declaration of UTF-8 that a page of a received message's HTML part carries, first in its head:
// the reader hands the text over in UTF-8 whatever set the part was written in, and a browser believes
// a page's own meta declaration over its guess, so the part's own declaration (which names the set
// the sender wrote in) never stands in the page.
#pragma once

#include <string_view>

constexpr std::string_view kUtf8PageDeclaration = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
