// A number that is the whole of a text, read the same whatever the process's
// locale (the window's may write a decimal comma): settings and protocol
// arguments are written with a point.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>

namespace kv {

// None for an empty text, anything after the number, or a value the type
// cannot hold; a floating value must also be finite.
template <class Number> std::optional<Number> wholeNumber(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>)
        if (!std::isfinite(value))
            return std::nullopt;
    return value;
}

} // namespace kv
