#include "pulse_stream.h"

#include "pulse_format.h"

#include <pulse/simple.h>

#include <algorithm>

namespace sound {
namespace {

constexpr std::uint32_t BytesPerSample = sizeof(std::int16_t);
constexpr std::uint32_t BytesPerMs = StreamFormat.rate * BytesPerSample / 1000;
// Below this the server wakes the writer so often that a loaded machine misses
// its turn and the speaker runs dry.
constexpr std::uint32_t ShortestLatencyMs = 20;

bool failed(int error, std::string &reason)
{
    reason = serverError(error);
    return false;
}

} // namespace

BufferSizes bufferSizes(std::uint32_t latencyMs)
{
    const std::uint32_t targetBytes = std::max(latencyMs, ShortestLatencyMs) * BytesPerMs;
    // Topped up in halves, whole samples so that the server never splits
    // one: in quarters the client woke twice as often, which cost the
    // speaker a tenth of its receiver's CPU on top.
    return {targetBytes, targetBytes / 2 / BytesPerSample * BytesPerSample};
}

void PulseStream::Free::operator()(pa_simple *stream) const { pa_simple_free(stream); }

std::optional<PulseStream> PulseStream::open(const StreamRequest &request, std::string &reason)
{
    if (request.direction == kv::StreamDirection::Play) {
        std::optional<PulsePlayback> playback = PulsePlayback::open(request, reason);
        if (!playback)
            return std::nullopt;
        return PulseStream(std::move(*playback));
    }
    pa_buffer_attr attributes{};
    attributes.maxlength = ServerChooses;
    attributes.tlength = ServerChooses;
    attributes.prebuf = ServerChooses;
    attributes.minreq = ServerChooses;
    attributes.fragsize = bufferSizes(request.latencyMs).targetBytes;
    int error = 0;
    pa_simple *stream = pa_simple_new(nullptr, request.applicationName.c_str(), PA_STREAM_RECORD,
                                      request.device.empty() ? nullptr : request.device.c_str(),
                                      request.streamName.c_str(), &StreamFormat, nullptr, &attributes, &error);
    if (!stream) {
        failed(error, reason);
        return std::nullopt;
    }
    return PulseStream(stream);
}

bool PulseStream::write(std::span<const std::int16_t> samples, std::string &reason)
{
    if (!playback_) {
        reason = "PulseAudio: a capture stream takes no samples";
        return false;
    }
    return playback_->write(samples, reason);
}

bool PulseStream::read(std::span<std::int16_t> samples, std::string &reason)
{
    if (!capture_) {
        reason = "PulseAudio: a playback stream gives no samples";
        return false;
    }
    int error = 0;
    return pa_simple_read(capture_.get(), samples.data(), samples.size_bytes(), &error) == 0 || failed(error, reason);
}

std::optional<std::uint64_t> PulseStream::latencyUs(std::string &reason)
{
    if (playback_)
        return playback_->latencyUs(reason);
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(capture_.get(), &error);
    if (latency == static_cast<pa_usec_t>(-1)) {
        failed(error, reason);
        return std::nullopt;
    }
    return latency;
}

bool PulseStream::drain(std::string &reason) { return !playback_ || playback_->drain(reason); }

bool PulseStream::flush(std::string &reason) { return !playback_ || playback_->flush(reason); }

} // namespace sound
