#include "integer_text_reference.h"

#include <charconv>
#include <cstdint>

namespace {

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <typename Predicate> bool allOf(std::string_view digits, Predicate isDigit)
{
    for (const char c : digits)
        if (!isDigit(c))
            return false;
    return true;
}

std::string_view withoutLeadingZeros(std::string_view digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

std::uint64_t readUnsigned(std::string_view digits, int base)
{
    std::uint64_t value = 0;
    if (!digits.empty())
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return value;
}

// A bit pattern of bits bits: at most bits / 4 significant hex digits, taken
// as two's complement.
std::optional<std::int64_t> hexValue(std::string_view digits, int bits)
{
    if (digits.empty() || !allOf(digits, isHexDigit))
        return std::nullopt;
    const std::string_view significant = withoutLeadingZeros(digits);
    if (significant.size() > static_cast<std::size_t>(bits / 4))
        return std::nullopt;
    const auto pattern = static_cast<__int128>(readUnsigned(significant, 16));
    const __int128 signBit = __int128{1} << (bits - 1);
    return static_cast<std::int64_t>(pattern >= signBit ? pattern - 2 * signBit : pattern);
}

std::optional<std::int64_t> decimalValue(std::string_view text, int bits)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !allOf(text, isDecimalDigit))
        return std::nullopt;
    const std::string_view significant = withoutLeadingZeros(text);
    // 19 digits hold every magnitude up to 2^63 and fit into 64 unsigned bits.
    if (significant.size() > 19)
        return std::nullopt;
    const auto magnitude = static_cast<__int128>(readUnsigned(significant, 10));
    const __int128 value = negative ? -magnitude : magnitude;
    const __int128 smallest = -(__int128{1} << (bits - 1));
    const __int128 largest = (__int128{1} << (bits - 1)) - 1;
    if (value < smallest || value > largest)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace

std::optional<std::int64_t> referenceIntegerText(std::string_view text, int bits)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(first);
    for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"})
        if (text.starts_with(prefix))
            return hexValue(text.substr(prefix.size()), bits);
    return decimalValue(text, bits);
}
