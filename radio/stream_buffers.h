// The buffers of one DSP stream: allocated together when the stream starts,
// recycled in place while it runs, freed one by one as they come back after
// a stop. The program keeps its own record of each block and of whether the
// library holds it, so that nothing a notification carries decides which
// memory is written or freed.
#pragma once

#include "kvapi_abi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr int DspBufferCount = 10;
inline constexpr std::int32_t DspHeaderSize = sizeof(DspBufferHeader);

struct StreamBuffer {
    std::unique_ptr<DspBufferHeader> header;
    std::unique_ptr<std::byte[]> block;
    std::int32_t capacity = 0;
    bool heldByLibrary = false;

    bool exists() const { return header != nullptr; }
    // Block first, then header.
    void release();
};

class StreamBuffers {
public:
    StreamBuffers() = default;
    StreamBuffers(const StreamBuffers &) = delete;
    StreamBuffers &operator=(const StreamBuffers &) = delete;
    ~StreamBuffers() { abandonHeld(); }

    // Allocates all buffers of a new stream: zeroed headers pointing at their
    // blocks of blockSize bytes, or at no block for a size of 0 or less.
    // Returns false, with nothing allocated, when memory runs out.
    bool allocate(std::int32_t blockSize);

    std::array<StreamBuffer, DspBufferCount> &all() { return buffers_; }

    // The buffer whose header is at address while the library holds it;
    // nullptr for a stale, repeated or foreign address.
    StreamBuffer *heldAt(std::intptr_t address);

    // Gives every buffer the library still holds to the process-wide list of
    // abandoned buffers, so that none is freed while it may still be filled or
    // played; frees the rest.
    void abandonHeld();

private:
    std::array<StreamBuffer, DspBufferCount> buffers_;
};

// Takes the abandoned buffer whose header is at address out of the
// process-wide list; the caller frees it. An empty buffer when none is there.
StreamBuffer takeAbandonedBuffer(std::intptr_t address);
