/*
 * Owns the header and block memory of a stream's buffers and keeps it alive while the library may
 * still touch it. Buffers marked as held move to a process-wide list when the stream is
 * reallocated or destroyed, and are taken out again by header address. An incoming address is only
 * compared with this record, not followed.
 */
#include "stream_buffers.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

bool isAt(const StreamBuffer &buffer, std::intptr_t address)
{
    return reinterpret_cast<std::intptr_t>(buffer.header.get()) == address;
}

// Kept until they come back or the program ends; by then the library has
// been released and cannot touch them.
std::vector<StreamBuffer> &abandonedBuffers()
{
    static std::vector<StreamBuffer> buffers;
    return buffers;
}

} // namespace

void StreamBuffer::release()
{
    block.reset();
    header.reset();
    capacity = 0;
    heldByLibrary = false;
}

bool StreamBuffers::allocate(std::int32_t blockSize)
{
    abandonHeld();
    const std::int32_t capacity = std::max(blockSize, 0);
    for (StreamBuffer &buffer : buffers_) {
        buffer.header.reset(new (std::nothrow) DspBufferHeader{});
        if (capacity > 0)
            buffer.block.reset(new (std::nothrow) std::byte[static_cast<std::size_t>(capacity)]);
        // A blockSize of -1 was clamped to 0, where a null block is expected; only a positive size
        // makes a missing block a failure.
        if (!buffer.header || (capacity > 0 && !buffer.block)) {
            for (StreamBuffer &allocated : buffers_)
                allocated.release();
            return false;
        }
        buffer.capacity = capacity;
        buffer.header->Data = buffer.block.get();
    }
    return true;
}

StreamBuffer *StreamBuffers::heldAt(std::intptr_t address)
{
    const auto found = std::find_if(buffers_.begin(), buffers_.end(), [address](const StreamBuffer &buffer) {
        return buffer.heldByLibrary && isAt(buffer, address);
    });
    return found == buffers_.end() ? nullptr : &*found;
}

void StreamBuffers::abandonHeld()
{
    for (StreamBuffer &buffer : buffers_) {
        if (buffer.heldByLibrary)
            abandonedBuffers().push_back(std::move(buffer));
        // After a move this clears the capacity and the held flag, which the move leaves as they
        // were, so heldAt() no longer considers the slot.
        buffer.release();
    }
}

StreamBuffer takeAbandonedBuffer(std::intptr_t address)
{
    auto &abandoned = abandonedBuffers();
    const auto found = std::find_if(abandoned.begin(), abandoned.end(),
                                    [address](const StreamBuffer &buffer) { return isAt(buffer, address); });
    if (found == abandoned.end())
        return {};
    // Moved out first, because erase() destroys the list's element.
    StreamBuffer buffer = std::move(*found);
    abandoned.erase(found);
    return buffer;
}
