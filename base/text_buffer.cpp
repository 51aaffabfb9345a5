#include "text_buffer.h"

#include <algorithm>
#include <cstring>

namespace kvlib {

void copyText(std::string_view text, char *buffer, std::size_t size) noexcept
{
    if (!buffer || size == 0)
        return;
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

} // namespace kvlib
