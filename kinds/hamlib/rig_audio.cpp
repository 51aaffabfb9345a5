#include "rig_audio.h"

#include "kind_adapter.h"
#include "rig_worker.h"
#include "sound_calls.h"
#include "timed_capture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kvhamlib {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The audio the sound server holds ahead, as for the simulated receivers'
// speaker; the library's blocks of 128 ms are far longer.
constexpr std::uint32_t LatencyMs = sound::DefaultLatencyMs;
// Beyond the audio still queued, for the age of the server's timing and a
// loaded machine.
constexpr auto DrainSlack = 100ms;
constexpr const char *StreamName = "receiver audio";

std::string sourceName(const RigSettings &settings)
{
    return settings.audioIn.empty() ? "the default source" : "source '" + settings.audioIn + "'";
}

std::string sinkName(const RigSettings &settings)
{
    return settings.audioOut.empty() ? "the default sink" : "sink '" + settings.audioOut + "'";
}

} // namespace

bool audioAvailable(const RigSettings &settings, Clock::time_point deadline, std::string &why)
{
    if (settings.noAudioIn)
        return false;
    if (!settings.audioIn.empty())
        return true;
    struct Probe {
        std::mutex mutex;
        bool opened = false;
        std::string reason;
    };
    auto probe = std::make_shared<Probe>();
    const bool answered = soundFinishedBy(
        [probe] {
            std::string reason;
            const bool opened = soundLibrary().openInput({}, StreamName, LatencyMs, reason).has_value();
            const std::lock_guard lock(probe->mutex);
            probe->opened = opened;
            probe->reason = reason;
        },
        deadline);
    if (!answered) {
        why = "the default source did not answer within the open's time";
        return false;
    }
    const std::lock_guard lock(probe->mutex);
    why = "the default source: " + probe->reason;
    return probe->opened;
}

RigAudio::RigAudio(const RigSettings &settings, const RigWorker &worker, std::int32_t direction) : worker_(worker)
{
    std::string why;
    if (direction == KV_AUDIO_RECORD) {
        if (settings.noAudioIn)
            throw std::runtime_error("audio_in is none");
        std::optional<sound::SoundInput> input = soundLibrary().openInput(settings.audioIn, StreamName, LatencyMs, why);
        if (!input)
            throw std::runtime_error(sourceName(settings) + ": " + why);
        input_ = std::make_unique<TimedCapture>(
            std::move(*input), "the recording from " + sourceName(settings)
                                   + ": the sound server gives nothing; it goes on with silence in its time "
                                     "until the server answers again");
    } else if (direction == KV_AUDIO_PLAY) {
        if (settings.noAudioOut)
            throw std::runtime_error("audio_out is none");
        output_ = soundLibrary().openOutput(settings.audioOut, StreamName, LatencyMs, why);
        if (!output_)
            throw std::runtime_error(sinkName(settings) + ": " + why);
    } else {
        throw std::runtime_error("no audio direction " + std::to_string(direction));
    }
}

void RigAudio::read(std::span<std::uint8_t> pcm)
{
    if (!input_)
        throw kvreceiver::AudioFailed("this stream plays");
    samples_.resize(pcm.size() / 2);
    std::string why;
    if (!input_->read(samples_, why))
        throw kvreceiver::AudioFailed(why);
    // Switched off (softly or for real), the receiver records silence.
    if (!worker_.power())
        std::fill(samples_.begin(), samples_.end(), std::int16_t{0});
    kv::packPcm(samples_, pcm.data());
}

// Played audio goes to the sound server only: nothing here or anywhere in
// this kind sets PTT (no rig_set_ptt, no RIG_FUNC/LEVEL that keys), so a
// transceiver never transmits what is played.
void RigAudio::write(std::span<const std::uint8_t> pcm)
{
    if (!output_)
        throw kvreceiver::AudioFailed("this stream records");
    samples_.clear();
    unpacker_.unpack(pcm, samples_);
    std::string why;
    if (!samples_.empty() && !output_->write(samples_, why))
        throw kvreceiver::AudioFailed(why);
}

RigAudio::~RigAudio()
{
    if (!output_)
        return;
    try {
        // A stalled server does not hold the caller: the stream closes on
        // the drain's own thread once that returns.
        std::string why;
        const auto queued = std::chrono::microseconds(output_->latencyUs(why).value_or(0));
        const auto deadline = Clock::now() + queued + DrainSlack;
        auto output = std::make_shared<sound::SoundOutput>(std::move(*output_));
        output_.reset();
        soundFinishedBy(
            [output] {
                std::string reason;
                output->drain(reason);
            },
            deadline);
    } catch (...) {
        // No thread for the drain: the rest is dropped with the stream.
    }
}

} // namespace kvhamlib
