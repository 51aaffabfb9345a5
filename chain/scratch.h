// A working buffer that keeps its storage between calls of changing sizes.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kvchain {

// The first size elements of buffer, grown when it is shorter. Resizing a
// vector back up to a size it had zero-fills the difference every time: a
// speaker that renders what the sound server asks for (never quite the
// same count) paid that for each stage's buffers on each render.
template <typename T> std::span<T> scratch(std::vector<T> &buffer, std::size_t size)
{
    if (buffer.size() < size)
        buffer.resize(size);
    return std::span<T>(buffer).first(size);
}

} // namespace kvchain
