// The product and version text that generated HTML and MIME carry.
#pragma once

#include <string_view>

inline constexpr char kGeneratorProductText[] = "Tavlo Rich Text Engine 1.0";
static_assert(std::string_view(kGeneratorProductText).size() <= 67, "the generator text holds at most 67 characters");
