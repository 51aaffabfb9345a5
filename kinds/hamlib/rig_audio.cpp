#include "rig_audio.h"

#include "kv_contract.h"
#include "rig_worker.h"
#include "sound_library.h"
#include "text_buffer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

// One open stream of a device: a capture or a playback, and the first byte
// of a sample that the last write split.
struct KvKindAudio {
    explicit KvKindAudio(const kvhamlib::RigWorker &rig) : worker(rig) {}
    const kvhamlib::RigWorker &worker;
    std::optional<sound::SoundInput> input;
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

// One per loaded kind object, loaded on the first stream or probe.
sound::SoundLibrary &soundLibrary()
{
    static sound::SoundLibrary library(sound::SoundLibrary::besideThisKind());
    return library;
}

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

// Sound-server calls that took longer than their caller would wait. Each
// finishes on its own thread (libpulse bounds every request to the server)
// and is joined at the latest when this object unloads, before the sound
// library it uses is released.
class Stragglers {
public:
    ~Stragglers()
    {
        for (auto &[thread, completion] : threads_)
            thread.join();
    }

    void add(std::thread thread, std::shared_ptr<Completion> completion)
    {
        const std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            const std::lock_guard finished(it->second->mutex);
            if (it->second->finished) {
                it->first.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        threads_.emplace_back(std::move(thread), std::move(completion));
    }

private:
    std::mutex mutex_;
    std::list<std::pair<std::thread, std::shared_ptr<Completion>>> threads_;
};

Stragglers &stragglers()
{
    soundLibrary(); // constructed first, so destroyed after the threads are joined
    static Stragglers threads;
    return threads;
}

// Runs work on a thread of its own and waits for it until deadline: true
// when it finished by then. Otherwise the thread is left to finish; work
// must own whatever it touches.
bool finishedBy(std::function<void()> work, Clock::time_point deadline)
{
    auto &later = stragglers();
    auto completion = std::make_shared<Completion>();
    std::thread thread([completion, work = std::move(work)] {
        work();
        {
            const std::lock_guard lock(completion->mutex);
            completion->finished = true;
        }
        completion->done.notify_all();
    });
    bool finished = false;
    {
        std::unique_lock lock(completion->mutex);
        finished = completion->done.wait_until(lock, deadline, [&] { return completion->finished; });
    }
    if (finished)
        thread.join();
    else
        later.add(std::move(thread), std::move(completion));
    return finished;
}

std::string sourceName(const RigSettings &settings)
{
    return settings.audioIn.empty() ? "the default source" : "source '" + settings.audioIn + "'";
}

std::string sinkName(const RigSettings &settings)
{
    return settings.audioOut.empty() ? "the default sink" : "sink '" + settings.audioOut + "'";
}

} // namespace

bool audioAvailable(const RigSettings &settings, Clock::time_point deadline)
{
    if (settings.audioIn == NoAudio)
        return false;
    if (!settings.audioIn.empty())
        return true;
    auto opened = std::make_shared<std::atomic<bool>>(false);
    const bool answered = finishedBy(
        [opened] {
            std::string reason;
            *opened = soundLibrary().openInput({}, StreamName, LatencyMs, reason).has_value();
        },
        deadline);
    return answered && *opened;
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
            audio->input = soundLibrary().openInput(settings.audioIn, StreamName, LatencyMs, why);
            if (!audio->input) {
                kvlib::copyText(sourceName(settings) + ": " + why, reason, reasonSize);
                return nullptr;
            }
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
        // The sound server's clock paces the stream: read and write block on it.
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
        finishedBy(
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
