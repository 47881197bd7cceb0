// The CSS of a received message that its page keeps: everything but what would run or load from
// outside the message. The decision is made on the tokens a browser reads (htmlimport/csstokens.h),
// and only the at-rule or the declaration that loads goes: the rest of the sheet, its @media blocks
// with their rules, and the other declarations of a style attribute stay.
#pragma once

#include <string>
#include <string_view>

// Where the CSS stands: the content of a style element, or a style attribute (declarations only).
enum class CssPlace { kSheet, kStyleAttribute };

// The CSS written anew from its tokens, in the plain form of css::AppendToken (no '<', so it may stand
// in a style element; a style attribute still needs its escaping for the attribute), without:
// - every at-rule @import;
// - every declaration, at-rule or rule prelude that holds an address other than "cid:" (a url token,
//   url() or src() with a string), an image-set(), image(), cross-fade() or element() (with or without
//   a vendor prefix), an expression(), or a token that has no plain form (a bad string or url, a lone
//   "\" or '<', "<!--");
// - the declarations behavior, -ms-behavior and -moz-binding.
// A rule or at-rule whose prelude goes goes with its block. What a browser reads as one unfinished
// block at the end is closed. An older tokenizer's unicode-range tokens read it alike
// (css::RangeSettler, as the sheet is written).
std::string KeptCss(std::string_view css, CssPlace place);
