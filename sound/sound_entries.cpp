// sound.so: the table of sound_abi.h over PulseConnection.
#include "pulse_connection.h"
#include "pulse_stream.h"
#include "sound_abi.h"
#include "text_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

struct KvSoundStream {
    sound::PulseConnection stream;
};

namespace {

// No exception leaves the object: one that would (out of memory) fails the call.
template <typename Call, typename Result>
Result guarded(Call call, Result failure, char *reason, size_t reasonSize) noexcept
{
    try {
        std::string why;
        Result result = call(why);
        if (result == failure)
            kvlib::copyText(why, reason, reasonSize);
        return result;
    } catch (const std::exception &error) {
        kvlib::copyText(std::string("sound: ") + error.what(), reason, reasonSize);
        return failure;
    }
}

KvSoundStream *open(kv::StreamDirection direction, const char *device, const char *streamName, uint32_t latencyMs,
                    char *reason, size_t reasonSize)
{
    return guarded(
        [&](std::string &why) -> KvSoundStream * {
            const sound::StreamRequest request{direction, device ? device : "", program_invocation_short_name,
                                               streamName ? streamName : "", latencyMs};
            std::optional<sound::PulseConnection> stream = sound::PulseConnection::open(request, why);
            return stream ? new KvSoundStream{std::move(*stream)} : nullptr;
        },
        static_cast<KvSoundStream *>(nullptr), reason, reasonSize);
}

KvSoundStream *openPlayback(const char *sinkName, const char *streamName, uint32_t latencyMs, char *reason,
                            size_t reasonSize)
{
    return open(kv::StreamDirection::Play, sinkName, streamName, latencyMs, reason, reasonSize);
}

KvSoundStream *openCapture(const char *sourceName, const char *streamName, uint32_t latencyMs, char *reason,
                           size_t reasonSize)
{
    return open(kv::StreamDirection::Record, sourceName, streamName, latencyMs, reason, reasonSize);
}

int32_t write(KvSoundStream *stream, const int16_t *samples, int32_t count, char *reason, size_t reasonSize)
{
    return guarded(
        [&](std::string &why) {
            return stream->stream.write({samples, static_cast<size_t>(count)}, why) ? count : -1;
        },
        -1, reason, reasonSize);
}

int32_t queue(KvSoundStream *stream, const int16_t *samples, int32_t count, char *reason, size_t reasonSize)
{
    return guarded(
        [&](std::string &why) {
            return stream->stream.queue({samples, static_cast<size_t>(count)}, why) ? count : -1;
        },
        -1, reason, reasonSize);
}

int32_t writable(KvSoundStream *stream, int32_t atLeast, char *reason, size_t reasonSize)
{
    return guarded(
        [&](std::string &why) {
            const std::optional<std::size_t> room =
                stream->stream.writable(static_cast<std::size_t>(std::max(atLeast, int32_t{0})), why);
            return room ? static_cast<int32_t>(std::min<std::size_t>(*room, INT32_MAX)) : -1;
        },
        -1, reason, reasonSize);
}

int32_t read(KvSoundStream *stream, int16_t *samples, int32_t count, char *reason, size_t reasonSize)
{
    return guarded(
        [&](std::string &why) {
            return stream->stream.read({samples, static_cast<size_t>(count)}, why) ? count : -1;
        },
        -1, reason, reasonSize);
}

int64_t latencyUs(KvSoundStream *stream, char *reason, size_t reasonSize)
{
    return guarded(
        [&](std::string &why) {
            const std::optional<std::uint64_t> latency = stream->stream.latencyUs(why);
            return latency ? static_cast<int64_t>(*latency) : int64_t{-1};
        },
        int64_t{-1}, reason, reasonSize);
}

int32_t drain(KvSoundStream *stream, char *reason, size_t reasonSize)
{
    return guarded([&](std::string &why) { return stream->stream.drain(why) ? 1 : 0; }, 0, reason, reasonSize);
}

int32_t flush(KvSoundStream *stream, char *reason, size_t reasonSize)
{
    return guarded([&](std::string &why) { return stream->stream.flush(why) ? 1 : 0; }, 0, reason, reasonSize);
}

void close(KvSoundStream *stream) { delete stream; }

constexpr KvSoundTable Table{
    KV_SOUND_CONTRACT_VERSION, openPlayback, openCapture, write, writable, queue, read, latencyUs, drain, flush, close,
};

} // namespace

extern "C" KV_SOUND_EXPORT const KvSoundTable *kv_sound_table() { return &Table; }
