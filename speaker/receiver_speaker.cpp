#include "receiver_speaker.h"

#include "kv_contract.h"
#include "report.h"
#include "sound_library.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

namespace kvspeaker {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t SampleRate = kv::StreamSampleRate;
// A playback's ring holds a quarter of a second, so that its buffers come
// back at the pace they are heard.
constexpr std::size_t PlaybackSamples = SampleRate / 4;

// The sound output is missing or went away: a condition of the machine, said
// once for every speaker until one plays again.
kvlib::Condition &soundFailing()
{
    static kvlib::Condition failing;
    return failing;
}

} // namespace

bool speakersEnabled()
{
    const char *setting = std::getenv("KVAPI_SPEAKER");
    if (!setting)
        return true;
    const std::string_view value = setting;
    return value != "off" && value != "no" && value != "0";
}

std::shared_ptr<sound::SoundLibrary> sharedSoundLibrary(const std::string &path)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<sound::SoundLibrary>> libraries;
    const std::lock_guard lock(mutex);
    std::shared_ptr<sound::SoundLibrary> &library = libraries[path];
    if (!library)
        library = std::make_shared<sound::SoundLibrary>(path);
    return library;
}

ReceiverSpeaker::ReceiverSpeaker(std::unique_ptr<ReceiverAudio> audio, Settings settings,
                                 const std::string &soundLibrary)
    : audio_(std::move(audio)), settings_(std::move(settings)),
      sound_(sharedSoundLibrary(soundLibrary.empty() ? sound::SoundLibrary::besideThisLibrary() : soundLibrary))
{
    worker_ = std::thread(&ReceiverSpeaker::run, this);
}

ReceiverSpeaker::~ReceiverSpeaker()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        if (playback_)
            playback_->close();
    }
    wake_.notify_all();
    worker_.join();
}

void ReceiverSpeaker::setPlaybackSource(bool playback)
{
    const std::lock_guard lock(mutex_);
    playbackSource_ = playback;
}

std::shared_ptr<SampleRing> ReceiverSpeaker::attachPlayback()
{
    auto ring = std::make_shared<SampleRing>(PlaybackSamples);
    {
        const std::lock_guard lock(mutex_);
        if (playback_)
            playback_->close();
        playback_ = ring;
    }
    wake_.notify_all();
    return ring;
}

void ReceiverSpeaker::detach(const std::shared_ptr<SampleRing> &ring)
{
    // The ring stays until the worker has played what it holds.
    ring->close();
}

void ReceiverSpeaker::playChunk(std::span<std::int16_t> chunk)
{
    audio_->produce(chunk);
    std::shared_ptr<SampleRing> playback;
    bool playbackSource = false;
    {
        const std::lock_guard lock(mutex_);
        playback = playback_;
        playbackSource = playbackSource_;
        if (playback_ && playback_->closedAndEmpty())
            playback_.reset();
    }
    if (!playback)
        return;
    // The played stream moves at the speaker's pace whether it is heard or
    // not; once it has ended, what it still holds is heard to its end even
    // when the audio source is switched back meanwhile (as the window does
    // as soon as the stream is closed).
    const bool ended = playback->closed();
    std::array<std::int16_t, MostChunkSamples> played{};
    const std::size_t count = playback->takeAvailable(std::span(played).first(chunk.size()));
    if (playbackSource || (ended && count > 0))
        std::copy_n(played.begin(), chunk.size(), chunk.begin());
}

void ReceiverSpeaker::run() noexcept
{
    std::string reason;
    std::optional<sound::SoundOutput> output;
    try {
        output = sound_->openOutput(settings_.sink, settings_.deviceName, LatencyMs, reason);
        if (output)
            soundFailing().clear();
        else
            soundFailing().setIn(kvlib::line(reason + "; receivers play silently"));
    } catch (...) {
    }
    audible_ = output.has_value();
    std::array<std::int16_t, MostChunkSamples> storage{};
    const std::span<std::int16_t> chunk =
        std::span(storage).first(std::clamp<std::size_t>(settings_.chunkSamples, 1, MostChunkSamples));
    const auto chunkDuration =
        std::chrono::microseconds(static_cast<std::int64_t>(chunk.size()) * 1'000'000 / SampleRate);
    Clock::time_point due = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        try {
            playChunk(chunk);
            if (output && !output->write(chunk, reason)) {
                soundFailing().setIn(
                    kvlib::line(settings_.deviceName + ": the sound stopped (" + reason + "); it plays silently"));
                output.reset();
                audible_ = false;
                due = Clock::now();
            }
        } catch (...) {
            // Out of memory for one chunk: it is skipped.
        }
        lock.lock();
        if (output)
            continue;
        // Without a sound output nobody hears the receiver: it runs only
        // for a playback, at the wall clock's pace.
        if (!playback_) {
            wake_.wait(lock, [&] { return stopping_ || playback_; });
            due = Clock::now();
            continue;
        }
        due += chunkDuration;
        wake_.wait_until(lock, due, [&] { return stopping_; });
    }
}

} // namespace kvspeaker
