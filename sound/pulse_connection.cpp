/*
 * Runs one sound server stream entirely on the calling thread. connect brings up loop, context,
 * sink format and stream in that order. Playback samples pass through framesOf, which converts
 * them if needed, to pa_stream_write; captured fragments pass through captured_ to the reader.
 * Waiting happens in runUntil, which turns the loop once under a deadline and checks that context
 * and stream are still good, so callers just repeat it until their own condition holds. Failures
 * return false or nullopt with the text in reason.
 */
#include "pulse_connection.h"

#include "pulse_format.h"
#include "pulse_stream.h"
#include "scratch.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sound {
namespace {

using Clock = std::chrono::steady_clock;

// The server sizes its own buffers to the latency asked. No automatic timing
// updates: they woke the stream's thread and the server ten times a second
// for a figure only latencyUs asks for, and it asks the server itself.
constexpr auto StreamFlags = PA_STREAM_ADJUST_LATENCY;
// Enough for what one write leaves queued to go out; the loop stops earlier
// once nothing is left to do.
constexpr int MostPendingRuns = 16;
// The sink formats a playback stream plays at itself: up to 96 kHz, mono or stereo.
constexpr std::uint32_t MostRaise = 12;
constexpr std::uint8_t MostChannels = 2;

struct SinkFormat {
    bool described = false;
    pa_sample_spec sample{};
    pa_channel_map map{};
};

// The server calls this with the sink's data, then once more with eol set and no data. On an error
// only the eol call comes, so described stays false.
void sinkDescribed(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    if (eol != 0 || !info)
        return;
    auto *format = static_cast<SinkFormat *>(userdata);
    format->described = true;
    format->sample = info->sample_spec;
    format->map = info->channel_map;
}

// Interpolation can overshoot the 16-bit range, so the value is clamped before rounding: 33000
// becomes 32767, and -0.6 becomes -1. Converting an out-of-range value would not saturate by
// itself.
std::int16_t toSample(float value)
{
    constexpr float Lowest = std::numeric_limits<std::int16_t>::min();
    constexpr float Highest = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::lrint(std::clamp(value, Lowest, Highest)));
}

// Returns false so that a caller can fail and set the reason in one statement.
bool timedOut(std::string &reason)
{
    reason = "PulseAudio: the sound server did not answer within "
             + std::to_string(PulseConnection::ServerTimeout.count()) + " s";
    return false;
}

} // namespace

void PulseConnection::Loop::operator()(pa_mainloop *loop) const { pa_mainloop_free(loop); }

void PulseConnection::Context::operator()(pa_context *context) const
{
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void PulseConnection::Stream::operator()(pa_stream *stream) const
{
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void PulseConnection::Operation::operator()(pa_operation *operation) const
{
    // After a timeout the operation is still running. Cancelling it keeps its callback from firing
    // later with userdata that is gone, such as the local SinkFormat in learnSinkFormat.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

bool PulseConnection::failed(std::string &reason) const
{
    reason = serverError(context_ ? pa_context_errno(context_.get()) : PA_ERR_INTERNAL);
    return false;
}

bool PulseConnection::runUntil(Deadline deadline, std::string &reason)
{
    // Microseconds, as pa_mainloop_prepare takes them in an int; five seconds is 5,000,000 and
    // fits. A remainder of zero or less must stop here, because a negative timeout means waiting
    // without limit.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return timedOut(reason);
    // One loop iteration in its three steps, since pa_mainloop_iterate can only block indefinitely
    // or not at all.
    if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop_.get()) < 0
        || pa_mainloop_dispatch(loop_.get()) < 0)
        return failed(reason);
    // The loop itself runs on without error when the server goes away; only the states of context
    // and stream show it.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())))
        return failed(reason);
    // No stream exists yet while connect waits for the context or asks for the sink.
    if (stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get())))
        return failed(reason);
    return true;
}

bool PulseConnection::sendPending(std::string &reason)
{
    // Writing only queues data in the client library; the loop has to turn for it to reach the
    // server. These turns do not block, and one that dispatches nothing ends the loop.
    for (int run = 0; run < MostPendingRuns; ++run) {
        const int dispatched = pa_mainloop_iterate(loop_.get(), 0, nullptr);
        if (dispatched < 0)
            return failed(reason);
        if (dispatched == 0)
            break;
    }
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get())))
        return failed(reason);
    return true;
}

bool PulseConnection::complete(pa_operation *started, std::string &reason)
{
    // Owned before anything else, so each return below releases the operation.
    const std::unique_ptr<pa_operation, Operation> operation(started);
    const Deadline deadline = Clock::now() + ServerTimeout;
    if (!operation)
        return failed(reason);
    while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING)
        if (!runUntil(deadline, reason))
            return false;
    // A cancelled operation is no longer running but not done either, and counts as failed.
    return pa_operation_get_state(operation.get()) == PA_OPERATION_DONE || failed(reason);
}

std::optional<PulseConnection> PulseConnection::open(const StreamRequest &request, std::string &reason)
{
    PulseConnection connection;
    if (!connection.connect(request, reason))
        return std::nullopt;
    // The connection can be moved out because no callback was given a pointer to it.
    return connection;
}

bool PulseConnection::connect(const StreamRequest &request, std::string &reason)
{
    capture_ = request.direction == kv::StreamDirection::Record;
    loop_.reset(pa_mainloop_new());
    if (!loop_) {
        reason = serverError(PA_ERR_INTERNAL);
        return false;
    }
    context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), request.applicationName.c_str()));
    if (!context_) {
        reason = serverError(PA_ERR_INTERNAL);
        return false;
    }
    // One deadline for context and stream together: time spent on the sink query in between also
    // counts against the stream's wait.
    const Deadline deadline = Clock::now() + ServerTimeout;
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return failed(reason);
    while (pa_context_get_state(context_.get()) != PA_CONTEXT_READY)
        if (!runUntil(deadline, reason))
            return false;

    // Has to come before the stream is created and its buffers are sized, as both use format_.
    if (!capture_ && !learnSinkFormat(request, reason))
        return false;
    stream_.reset(
        pa_stream_new(context_.get(), request.streamName.c_str(), &format_, channelMap_ ? &*channelMap_ : nullptr));
    if (!stream_)
        return failed(reason);
    const BufferSizes sizes =
        bufferSizes(request.latencyMs, static_cast<std::uint32_t>(pa_frame_size(&format_)), format_.rate);
    pa_buffer_attr attributes{};
    attributes.maxlength = ServerChooses;
    const char *device = request.device.empty() ? nullptr : request.device.c_str();
    int connected = 0;
    if (capture_) {
        attributes.tlength = ServerChooses;
        attributes.prebuf = ServerChooses;
        attributes.minreq = ServerChooses;
        attributes.fragsize = sizes.blockBytes; // the blocks the server hands over
        connected = pa_stream_connect_record(stream_.get(), device, &attributes, StreamFlags);
    } else {
        attributes.tlength = sizes.targetBytes;
        attributes.prebuf = ServerChooses; // playback starts once the buffer is full
        attributes.minreq = sizes.refillBytes;
        attributes.fragsize = ServerChooses;
        connected = pa_stream_connect_playback(stream_.get(), device, &attributes, StreamFlags, nullptr, nullptr);
    }
    if (connected < 0)
        return failed(reason);
    while (pa_stream_get_state(stream_.get()) != PA_STREAM_READY)
        if (!runUntil(deadline, reason))
            return false;
    return true;
}

bool PulseConnection::learnSinkFormat(const StreamRequest &request, std::string &reason)
{
    SinkFormat sink;
    const char *name = request.device.empty() ? "@DEFAULT_SINK@" : request.device.c_str();
    if (!complete(pa_context_get_sink_info_by_name(context_.get(), name, sinkDescribed, &sink), reason))
        return false;
    // A 48 kHz sink gives 48000 / 8000 = 6 and is accepted with one or two channels. 44.1 kHz
    // leaves a remainder of 4100, and 192 kHz gives 24, above MostRaise; both keep the default
    // format, which is no error.
    const std::uint32_t raise = sink.sample.rate / StreamFormat.rate;
    if (!sink.described || sink.sample.rate % StreamFormat.rate != 0 || raise < 1 || raise > MostRaise
        || sink.sample.channels < 1 || sink.sample.channels > MostChannels)
        return true; // 8 kHz mono, converted by the server
    format_ = {PA_SAMPLE_S16NE, sink.sample.rate, sink.sample.channels};
    channelMap_ = sink.map;
    // A stereo sink at 8 kHz needs no interpolator, only each sample repeated per channel.
    if (raise > 1)
        interpolator_.emplace(kvchain::audioInterpolatorTo(sink.sample.rate));
    return true;
}

// For a 48 kHz stereo sink, 80 samples become 480 values and then 960 interleaved ones. The result
// lies in frames_ and holds only until the next call.
std::span<const std::int16_t> PulseConnection::raise(std::span<const std::int16_t> samples)
{
    const std::size_t perSample = interpolator_ ? interpolator_->factor() : 1;
    std::span<float> raised;
    if (interpolator_) {
        // The floats keep the 16-bit scale rather than -1 .. 1, which is what toSample expects
        // back.
        audio_.assign(samples.begin(), samples.end());
        raised = kvchain::scratch(raised_, samples.size() * perSample);
        interpolator_->process(audio_, raised);
    }
    const std::span<std::int16_t> frames = kvchain::scratch(frames_, samples.size() * perSample * format_.channels);
    auto frame = frames.begin();
    for (std::size_t i = 0; i < samples.size() * perSample; ++i) {
        const std::int16_t value = interpolator_ ? toSample(raised[i]) : samples[i];
        frame = std::fill_n(frame, format_.channels, value);
    }
    return frames;
}

bool PulseConnection::playback(std::string &reason) const
{
    if (capture_)
        reason = "PulseAudio: a capture stream takes no samples";
    return !capture_;
}

std::optional<std::size_t> PulseConnection::roomBytes(std::string &reason) const
{
    const std::size_t room = pa_stream_writable_size(stream_.get());
    // The library reports an error as the largest size_t, which would otherwise pass for endless
    // room.
    if (room == static_cast<std::size_t>(-1)) {
        failed(reason);
        return std::nullopt;
    }
    return room;
}

std::span<const std::byte> PulseConnection::framesOf(std::span<const std::int16_t> samples)
{
    // Samples that already fit the stream are not copied, so the bytes then point into the
    // caller's own buffer.
    const bool asGiven = format_.rate == StreamFormat.rate && format_.channels == 1;
    return std::as_bytes(asGiven ? samples : raise(samples));
}

bool PulseConnection::write(std::span<const std::int16_t> samples, std::string &reason)
{
    if (!playback(reason))
        return false;
    auto bytes = framesOf(samples);
    const std::size_t frameBytes = pa_frame_size(&format_);
    Deadline deadline = Clock::now() + ServerTimeout;
    while (!bytes.empty()) {
        const std::optional<std::size_t> room = roomBytes(reason);
        if (!room)
            return false;
        // Room for less than a frame would round down to a write of zero bytes, so the loop waits
        // for a further request. With 4-byte frames, 1023 bytes of room take 1020.
        if (*room < frameBytes) {
            if (!runUntil(deadline, reason))
                return false;
            continue;
        }
        // Whole frames only, so that the server never splits one.
        const std::size_t now = std::min(*room, bytes.size()) / frameBytes * frameBytes;
        // Copied by the server's client library: no callback to free it.
        if (pa_stream_write(stream_.get(), bytes.data(), now, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return failed(reason);
        bytes = bytes.subspan(now);
        // Restarted after each piece taken: the timeout limits how long the server may stall, not
        // how long a large write lasts.
        deadline = Clock::now() + ServerTimeout;
    }
    return sendPending(reason);
}

bool PulseConnection::queue(std::span<const std::int16_t> samples, std::string &reason)
{
    if (!playback(reason))
        return false;
    const std::span<const std::byte> bytes = framesOf(samples);
    // The server holds what it did not ask for too: it asks for that much
    // less later.
    if (!bytes.empty() && pa_stream_write(stream_.get(), bytes.data(), bytes.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return failed(reason);
    return sendPending(reason);
}

std::size_t PulseConnection::bytesPerSample() const
{
    // At 48 kHz stereo, 4 bytes a frame times 6 frames makes 24 bytes per 8 kHz sample.
    return pa_frame_size(&format_) * (interpolator_ ? interpolator_->factor() : 1);
}

std::optional<std::size_t> PulseConnection::writable(std::size_t atLeast, std::string &reason)
{
    if (!playback(reason))
        return std::nullopt;
    const std::size_t perSample = bytesPerSample();
    const pa_buffer_attr *buffer = pa_stream_get_buffer_attr(stream_.get());
    // Asking for more than the target length could wait for room that never comes. With tlength
    // 4800 and 24 bytes per sample, a request for 500 is cut to 200. The inner max keeps the upper
    // bound at 1 or more, as clamp requires, and a request for 0 waits for one sample.
    const std::size_t wanted =
        std::clamp<std::size_t>(atLeast, 1, buffer ? std::max<std::size_t>(buffer->tlength / perSample, 1) : 1);
    const Deadline deadline = Clock::now() + ServerTimeout;
    // Requests that came in since the last call count first.
    if (!sendPending(reason))
        return std::nullopt;
    for (;;) {
        const std::optional<std::size_t> room = roomBytes(reason);
        if (!room)
            return std::nullopt;
        // Rounded down, so a part of a sample's room is not promised.
        if (*room / perSample >= wanted)
            return *room / perSample;
        if (!runUntil(deadline, reason))
            return std::nullopt;
    }
}

bool PulseConnection::takeCaptured(std::span<std::byte> &out, std::string &reason)
{
    while (!out.empty()) {
        // Left-over bytes go out before the next fragment is fetched, which keeps the order and
        // lets assign below replace an empty buffer.
        if (!captured_.empty()) {
            const std::size_t now = std::min(captured_.size(), out.size());
            std::copy_n(captured_.begin(), now, out.begin());
            captured_.erase(captured_.begin(), captured_.begin() + static_cast<std::ptrdiff_t>(now));
            out = out.subspan(now);
            continue;
        }
        const void *data = nullptr;
        std::size_t length = 0;
        if (pa_stream_peek(stream_.get(), &data, &length) < 0)
            return failed(reason);
        // Nothing captured yet. This is success with out not filled, and there is no fragment to
        // drop.
        if (length == 0)
            return true;
        // A hole in the server's buffer (data null) is heard as silence.
        const auto *bytes = static_cast<const std::byte *>(data);
        if (bytes)
            captured_.assign(bytes, bytes + length);
        else
            captured_.assign(length, std::byte{0});
        // Dropped only after copying, since data is not valid beyond this call. A hole has to be
        // dropped too, or the next peek would return it again.
        if (pa_stream_drop(stream_.get()) < 0)
            return failed(reason);
    }
    return true;
}

bool PulseConnection::read(std::span<std::int16_t> samples, std::string &reason)
{
    if (!capture_) {
        reason = "PulseAudio: a playback stream gives no samples";
        return false;
    }
    auto out = std::as_writable_bytes(samples);
    Deadline deadline = Clock::now() + ServerTimeout;
    while (!out.empty()) {
        // takeCaptured shortens out as it fills it, so a changed size means progress and restarts
        // the deadline; otherwise the loop runs until more arrives.
        const std::size_t before = out.size();
        if (!takeCaptured(out, reason))
            return false;
        if (out.size() != before)
            deadline = Clock::now() + ServerTimeout;
        else if (!runUntil(deadline, reason))
            return false;
    }
    return true;
}

std::optional<std::uint64_t> PulseConnection::latencyUs(std::string &reason)
{
    // The stream has no automatic timing updates, so without this request pa_stream_get_latency
    // would have no current figures.
    if (!complete(pa_stream_update_timing_info(stream_.get(), nullptr, nullptr), reason))
        return std::nullopt;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_.get(), &latency, &negative) != 0) {
        failed(reason);
        return std::nullopt;
    }
    // The library gives the magnitude and the sign apart; a negative latency is reported as 0.
    return negative ? 0 : latency;
}

bool PulseConnection::drain(std::string &reason)
{
    if (capture_)
        return true;
    // The interpolator still holds the end of what was written.
    if (interpolator_ && !write(std::vector<std::int16_t>(interpolator_->held()), reason))
        return false;
    return complete(pa_stream_drain(stream_.get(), nullptr, nullptr), reason);
}

bool PulseConnection::flush(std::string &reason)
{
    if (capture_)
        return true;
    // Otherwise the tail of the dropped audio would sound at the start of the next write.
    if (interpolator_)
        interpolator_->clear();
    return complete(pa_stream_flush(stream_.get(), nullptr, nullptr), reason);
}

} // namespace sound
