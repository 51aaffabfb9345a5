// What the stream tests of the real library share: headers and blocks of
// the test's own at addresses that never move, a sample read back from a
// block, and the number of threads the process runs.
#pragma once

#include "kvapi_abi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline constexpr std::int32_t HeaderSize = sizeof(DspBufferHeader);
inline constexpr std::int32_t BlockBytes = 2048;

class Buffers {
public:
    Buffers(std::size_t count, std::int32_t length) : headers_(count), blocks_(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            blocks_[i].resize(static_cast<std::size_t>(std::max(length, 1)));
            headers_[i].Data = blocks_[i].data();
            headers_[i].BufferLength = length;
        }
    }
    DspBufferHeader *operator[](std::size_t i) { return &headers_[i]; }
    std::size_t size() const { return headers_.size(); }

private:
    std::vector<DspBufferHeader> headers_;
    std::vector<std::vector<std::byte>> blocks_;
};

// The threads of the process that have not begun to exit. A joined thread
// is past its last instruction, yet the kernel may list it a moment longer,
// until its exit is through; by then it is flagged as exiting.
inline std::size_t threadCount()
{
    constexpr unsigned long Exiting = 0x4; // PF_EXITING in the flags of its stat
    std::size_t living = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue; // gone meanwhile
        // The fields after the name in parentheses (which may hold any
        // character): state, ppid, pgrp, session, tty_nr, tpgid, flags.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        long skipped = 0;
        unsigned long flags = 0;
        fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >> flags;
        if (fields && !(flags & Exiting))
            ++living;
    }
    return living;
}

// Sample index of the block, little-endian.
inline std::uint16_t sampleAt(const DspBufferHeader &header, std::size_t index)
{
    const auto *bytes = static_cast<const unsigned char *>(header.Data);
    return static_cast<std::uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}
