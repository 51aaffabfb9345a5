#include "recorder.h"

#include "scoped_environment.h"
#include "test_target.h"

#include <array>
#include <cstring>

namespace {
constexpr std::size_t BuffersInFlight = 4;
}

Recording record(SimLibrary &library, std::int32_t h, double seconds,
                 const std::function<void(std::size_t)> &afterBlock)
{
    const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", nullptr}};
    Recording recording;
    TestTarget target;
    const std::int32_t blockBytes = library.dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target());
    if (blockBytes <= 0)
        return recording;

    std::array<DspBufferHeader, BuffersInFlight> headers{};
    std::array<std::vector<std::byte>, BuffersInFlight> blocks;
    for (std::size_t i = 0; i < BuffersInFlight; ++i) {
        blocks[i].resize(static_cast<std::size_t>(blockBytes));
        headers[i].Data = blocks[i].data();
        headers[i].BufferLength = blockBytes;
        library.dspInAddBuffer(h, &headers[i], sizeof(DspBufferHeader));
    }
    const auto wanted = static_cast<std::size_t>(seconds * 8000);
    std::size_t queued = BuffersInFlight;
    for (std::size_t block = 0; recording.samples.size() < wanted; ++block) {
        if (!target.waitFor(block + 1))
            break;
        const Posted posted = target.at(block);
        const std::size_t offset = recording.samples.size();
        recording.samples.resize(offset + static_cast<std::size_t>(posted.bytesRecorded) / 2);
        std::memcpy(recording.samples.data() + offset, posted.header->Data,
                    static_cast<std::size_t>(posted.bytesRecorded));
        recording.signalStrength.push_back(library.GetSignalStrength(h));
        recording.rawSignalStrength.push_back(library.GetRawSignalStrength(h));
        if (afterBlock)
            afterBlock(block);
        if (queued * static_cast<std::size_t>(blockBytes / 2) < wanted) {
            library.dspInAddBuffer(h, posted.header, sizeof(DspBufferHeader));
            ++queued;
        }
    }
    recording.complete = recording.samples.size() >= wanted;
    library.dspClose(h);
    return recording;
}

void tune(SimLibrary &library, std::int32_t h, std::uint32_t hz, std::int32_t mode)
{
    library.SetFrequency(h, hz);
    library.SetMode(h, mode);
    library.SetPower(h, KV_TRUE);
}
