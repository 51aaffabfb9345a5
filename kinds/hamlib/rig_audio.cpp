#include "rig_audio.h"

#include "kv_contract.h"
#include "rig_worker.h"
#include "sound_calls.h"
#include "text_buffer.h"
#include "timed_capture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

// One open stream of a device: a capture or a playback, and the first byte
// of a sample that the last write split.
struct KvKindAudio {
    explicit KvKindAudio(const kvhamlib::RigWorker &rig) : worker(rig) {}
    const kvhamlib::RigWorker &worker;
    std::unique_ptr<kvhamlib::TimedCapture> input;
    std::optional<sound::SoundOutput> output;
    kv::PcmUnpacker unpacker;
    std::vector<std::int16_t> samples;
};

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
    if (settings.audioIn == NoAudio)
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

KvKindAudio *openAudio(const RigSettings &settings, const RigWorker &worker, std::int32_t direction,
                       std::int32_t *pacing, char *reason, std::size_t reasonSize) noexcept
{
    try {
        auto audio = std::make_unique<KvKindAudio>(worker);
        std::string why;
        if (direction == KV_AUDIO_RECORD) {
            if (settings.audioIn == NoAudio) {
                kvlib::copyText("audio_in is none", reason, reasonSize);
                return nullptr;
            }
            std::optional<sound::SoundInput> input =
                soundLibrary().openInput(settings.audioIn, StreamName, LatencyMs, why);
            if (!input) {
                kvlib::copyText(sourceName(settings) + ": " + why, reason, reasonSize);
                return nullptr;
            }
            audio->input = std::make_unique<TimedCapture>(
                std::move(*input), "the recording from " + sourceName(settings)
                                       + ": the sound server gives nothing; it goes on with silence in its time "
                                         "until the server answers again");
        } else if (direction == KV_AUDIO_PLAY) {
            audio->output = soundLibrary().openOutput(settings.audioOut, StreamName, LatencyMs, why);
            if (!audio->output) {
                kvlib::copyText(sinkName(settings) + ": " + why, reason, reasonSize);
                return nullptr;
            }
        } else {
            kvlib::copyText("no audio direction " + std::to_string(direction), reason, reasonSize);
            return nullptr;
        }
        // The sound server's clock paces the stream (a capture's, the wall
        // clock's while the server stalls): read and write block on it.
        *pacing = KV_AUDIO_PACED_BY_DEVICE;
        return audio.release();
    } catch (const std::exception &error) {
        kvlib::copyText(error.what(), reason, reasonSize);
    } catch (...) {
        kvlib::copyText("the audio cannot open", reason, reasonSize);
    }
    return nullptr;
}

std::int32_t readAudio(KvKindAudio *audio, void *pcm, std::int32_t bytes, char *reason, std::size_t reasonSize) noexcept
{
    try {
        if (bytes <= 0 || !audio->input)
            return bytes == 0 ? 0 : -1;
        auto &samples = audio->samples;
        samples.resize(static_cast<std::size_t>(bytes / 2));
        std::string why;
        if (!audio->input->read(samples, why)) {
            kvlib::copyText(why, reason, reasonSize);
            return -1;
        }
        // Switched off (softly or for real), the receiver records silence.
        if (!audio->worker.power())
            std::fill(samples.begin(), samples.end(), std::int16_t{0});
        kv::packPcm(samples, static_cast<std::uint8_t *>(pcm));
        return bytes;
    } catch (...) {
        kvlib::copyText("out of memory for the recording", reason, reasonSize);
        return -1;
    }
}

// Played audio goes to the sound server only: nothing here or anywhere in
// this kind sets PTT (no rig_set_ptt, no RIG_FUNC/LEVEL that keys), so a
// transceiver never transmits what is played.
std::int32_t writeAudio(KvKindAudio *audio, const void *pcm, std::int32_t bytes, char *reason,
                        std::size_t reasonSize) noexcept
{
    try {
        if (bytes <= 0 || !audio->output)
            return bytes == 0 ? 0 : -1;
        auto &samples = audio->samples;
        samples.clear();
        audio->unpacker.unpack({static_cast<const std::uint8_t *>(pcm), static_cast<std::size_t>(bytes)}, samples);
        std::string why;
        if (!samples.empty() && !audio->output->write(samples, why)) {
            kvlib::copyText(why, reason, reasonSize);
            return -1;
        }
        return bytes;
    } catch (...) {
        kvlib::copyText("out of memory for the playback", reason, reasonSize);
        return -1;
    }
}

void closeAudio(KvKindAudio *audio) noexcept
{
    const std::unique_ptr<KvKindAudio> closing(audio);
    if (!closing->output)
        return;
    try {
        // Played to its end, but waited on no longer than the audio still
        // queued: a stalled server does not hold the caller, and the stream
        // closes on the drain's own thread once that returns.
        std::string why;
        const auto queued = std::chrono::microseconds(closing->output->latencyUs(why).value_or(0));
        const auto deadline = Clock::now() + queued + DrainSlack;
        auto output = std::make_shared<sound::SoundOutput>(std::move(*closing->output));
        closing->output.reset();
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
