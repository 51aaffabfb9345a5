// A line handed over a C table into the caller's buffer: a reason, a status
// or a description, each one line without a newline.
#pragma once

#include <cstddef>
#include <string_view>

namespace kvlib {

// How much room whoever asks for such a line gives it.
inline constexpr std::size_t ReasonSize = 512;

// Copies text into buffer[0 .. size), cut to fit and always terminated;
// nothing for a null buffer or a size of 0.
void copyText(std::string_view text, char *buffer, std::size_t size) noexcept;

} // namespace kvlib
