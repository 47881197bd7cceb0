// The page of a received message's HTML part as a file: the reader hands the text over in UTF-8
// whatever set the part was written in, so the page must say UTF-8 too. A browser believes a page's
// own meta declaration over its guess, and the part's declaration names the set the sender wrote in
// ("<meta http-equiv=Content-Type content='text/html; charset=koi8-r'>"): kept, it would show every
// character of another set as garbage.
#pragma once

#include <functional>
#include <string_view>

// The declaration every written page carries, first in its head.
constexpr std::string_view kUtf8PageDeclaration = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";

// Writes the page in pieces through write (false from it ends the writing and is answered): every
// meta element that declares a character set (a "charset" attribute, or "http-equiv" Content-Type) is
// left out, and kUtf8PageDeclaration stands right after the head's start tag (after the html start
// tag, or the doctype, or at the start, for a page that has none). Everything else is written as it
// is. The page is read once, in order; nothing of it is copied.
bool WriteUtf8Page(std::string_view page, const std::function<bool(std::string_view)>& write);
