// The receiver library's stream alone, without the window: the simulated
// receiver's test pattern at time scale 0, ten buffers handed back from
// within each post, as fast as the library goes. Every sample is checked
// against the counter pattern, so a fast figure cannot hide a lost block.
#include "bench_report.h"
#include "kv_contract.h"
#include "library_by_path.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr std::int32_t HeaderSize = sizeof(DspBufferHeader);
constexpr std::int32_t BlockBytes = 2048;

struct Counting {
    KvNotifyTarget base;
    SimLibrary *lib = nullptr;
    std::int32_t h = 0;
    std::size_t wanted = 0;
    std::size_t done = 0;
    std::uint64_t nextByte = 0;
    std::uint64_t wrongBytes = 0;
    std::mutex mutex;
    std::condition_variable finished;
};

void posted(KvNotifyTarget *target, std::uint32_t, intptr_t, intptr_t lparam)
{
    auto *self = reinterpret_cast<Counting *>(target);
    auto *header = reinterpret_cast<DspBufferHeader *>(lparam);
    const auto *bytes = static_cast<const std::uint8_t *>(header->Data);
    for (std::int32_t i = 0; i < header->BytesRecorded; ++i, ++self->nextByte)
        self->wrongBytes += bytes[i] != kv::counterPatternByte(self->nextByte);
    const std::lock_guard lock(self->mutex);
    if (++self->done + 10 <= self->wanted)
        self->lib->dspInAddBuffer(self->h, header, HeaderSize);
    self->finished.notify_all();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s KVAPI32.DLL [blocks]\n", argv[0]);
        return 2;
    }
    const std::size_t blocks = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3000;
    setenv("KVAPI_TIME_SCALE", "0", 1);
    setenv("KVAPI_TEST_PATTERN", "1", 1);
    const std::unique_ptr<SimLibrary> library = loadLibraryAlone(argv[1]);
    if (!library)
        return 1;
    SimLibrary &lib = *library;
    Counting counting;
    counting.base.post = posted;
    counting.lib = &lib;
    counting.h = lib.OpenRadioDevice(0);
    counting.wanted = blocks;
    std::vector<std::vector<std::uint8_t>> memory(10, std::vector<std::uint8_t>(BlockBytes));
    std::vector<DspBufferHeader> headers(memory.size());
    const auto start = std::chrono::steady_clock::now();
    lib.dspInOpen(counting.h, KV_DSP_STREAM_FORMAT, &counting.base);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        headers[i] = DspBufferHeader{memory[i].data(), BlockBytes, 0, {}};
        lib.dspInAddBuffer(counting.h, &headers[i], HeaderSize);
    }
    {
        std::unique_lock lock(counting.mutex);
        counting.finished.wait(lock, [&] { return counting.done >= blocks; });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lib.dspClose(counting.h);
    const double megabytesPerSecond = static_cast<double>(blocks) * BlockBytes / seconds / 1e6;
    reportFigure("library alone: recorded test pattern, time scale 0", formatNumber(megabytesPerSecond, 0) + " MB/s",
                 "> 32 MB/s", megabytesPerSecond > 32, FigureKind::Target);
    reportFigure("library alone: bytes off the counter pattern",
                 std::to_string(counting.wrongBytes) + " of " + std::to_string(counting.nextByte), "0",
                 counting.wrongBytes == 0 && counting.nextByte == blocks * BlockBytes, FigureKind::Integrity);
    return 0;
}
