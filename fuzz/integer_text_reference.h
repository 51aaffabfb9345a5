// What integer text means, written independently of the converter: the text
// is split into its parts first, and the value is range-checked as a wide
// number, so an overflow slip in either one shows as a difference.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The value of text for an integer of bits bits (32 or 64), as the number
// boxes accept it; nullopt when it is no such integer.
std::optional<std::int64_t> referenceIntegerText(std::string_view text, int bits);
