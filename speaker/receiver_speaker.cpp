#include "receiver_speaker.h"

#include "background.h"
#include "kv_contract.h"
#include "pace.h"
#include "report.h"
#include "sound_library.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace kvspeaker {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t SampleRate = kv::StreamSampleRate;
// A playback's ring holds the most a wake takes, so that a wake finds all
// it takes there (a smaller one let a late wake play part of its chunk
// from the receiver) and its buffers come back at the pace they are heard.
constexpr std::size_t PlaybackSamples = ReceiverSpeaker::MostChunkSamples;

std::chrono::microseconds durationOf(std::size_t samples)
{
    return std::chrono::microseconds(static_cast<std::int64_t>(samples) * 1'000'000 / SampleRate);
}

// The sound output is missing or went away: a condition of the machine, said
// once for every speaker until one plays again.
kvlib::Condition &soundFailing()
{
    static kvlib::Condition failing;
    return failing;
}

} // namespace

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

struct ReceiverSpeaker::State {
    State(std::unique_ptr<kvchain::AudioSource> heard, Settings chosen, std::shared_ptr<sound::SoundLibrary> library)
        : audio(std::move(heard)), settings(std::move(chosen)), sound(std::move(library))
    {
    }
    void run() noexcept;
    // The worker's two pacings, one after the other, each with the lock held
    // between its chunks and returning once stopping: the sound server's
    // until the sound stops (then the samples of the chunk it wrote last, 0
    // when it stopped before one), then the wall clock's for a playback.
    std::size_t paceByServer(std::unique_lock<std::mutex> &lock);
    void paceByWallClock(std::unique_lock<std::mutex> &lock, std::size_t lastChunk);
    // One chunk of samples: the receiver's audio, the playback over it,
    // written to the sound output while there is one.
    void render(std::unique_lock<std::mutex> &lock, std::size_t samples);
    // Over the receiver's audio in chunk, the playback stream's while it is the source.
    void mixPlayback(std::span<std::int16_t> chunk);
    void soundStopped();
    std::size_t mostSamples() const { return std::clamp<std::size_t>(settings.chunkSamples, 1, MostChunkSamples); }

    std::unique_ptr<kvchain::AudioSource> audio;
    const Settings settings;
    std::shared_ptr<sound::SoundLibrary> sound;

    std::atomic<bool> audible{true};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool playbackSource = false;
    std::shared_ptr<SampleRing> playback;

    // The worker's alone.
    std::optional<sound::SoundOutput> output;
    std::string reason;
    std::array<std::int16_t, MostChunkSamples> storage{};
};

ReceiverSpeaker::ReceiverSpeaker(std::unique_ptr<kvchain::AudioSource> audio, Settings settings,
                                 const std::string &soundLibrary)
    : state_(std::make_shared<State>(
        std::move(audio), std::move(settings),
        sharedSoundLibrary(soundLibrary.empty() ? sound::SoundLibrary::besideThisLibrary() : soundLibrary)))
{
    worker_ = std::make_shared<std::thread>([state = state_] { state->run(); });
}

ReceiverSpeaker::~ReceiverSpeaker()
{
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (state_->playback)
            state_->playback->close();
    }
    state_->wake.notify_all();
    try {
        kvlib::finishedBy([worker = worker_] { worker->join(); }, Clock::now() + kvlib::CloseGrace);
    } catch (...) {
        worker_->join(); // no thread for the release: waited for here
    }
}

bool ReceiverSpeaker::audible() const { return state_->audible; }

void ReceiverSpeaker::setPlaybackSource(bool playback)
{
    const std::lock_guard lock(state_->mutex);
    state_->playbackSource = playback;
}

std::shared_ptr<SampleRing> ReceiverSpeaker::attachPlayback()
{
    auto ring = std::make_shared<SampleRing>(PlaybackSamples);
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->playback)
            state_->playback->close();
        state_->playback = ring;
    }
    state_->wake.notify_all();
    return ring;
}

void ReceiverSpeaker::detach(const std::shared_ptr<SampleRing> &ring)
{
    // The ring stays until the worker has played what it holds.
    ring->close();
}

void ReceiverSpeaker::State::mixPlayback(std::span<std::int16_t> chunk)
{
    std::shared_ptr<SampleRing> ring;
    bool heardNow = false;
    {
        const std::lock_guard lock(mutex);
        ring = playback;
        heardNow = playbackSource;
        if (playback && playback->closedAndEmpty())
            playback.reset();
    }
    if (!ring)
        return;
    // The played stream moves at the speaker's pace whether it is heard or
    // not; once it has ended, what it still holds is heard to its end even
    // when the audio source is switched back meanwhile (as the window does
    // as soon as the stream is closed).
    const bool ended = ring->closed();
    std::array<std::int16_t, MostChunkSamples> played{};
    const std::size_t count = ring->takeAvailable(std::span(played).first(chunk.size()));
    if (heardNow || (ended && count > 0))
        std::copy_n(played.begin(), chunk.size(), chunk.begin());
}

void ReceiverSpeaker::State::run() noexcept
{
    try {
        output = sound->openOutput(settings.sink, settings.deviceName, settings.latencyMs, reason);
        if (output)
            soundFailing().clear();
        else
            soundFailing().setIn(kvlib::line(reason + "; receivers play silently"));
    } catch (...) {
    }
    audible = output.has_value();
    std::unique_lock lock(mutex);
    const std::size_t lastChunk = output ? paceByServer(lock) : 0;
    paceByWallClock(lock, lastChunk);
}

std::size_t ReceiverSpeaker::State::paceByServer(std::unique_lock<std::mutex> &lock)
{
    const std::chrono::milliseconds cycle(std::min(settings.wakeMs, settings.latencyMs));
    Pace pace(SampleRate, settings.latencyMs);
    std::size_t room = 0; // what this wake writes and has not written yet
    bool served = false;  // all this wake's samples are written
    while (!stopping) {
        if (room == 0) {
            // Asleep on its own clock, this thread is not woken by each of
            // the server's messages (a request each sink period or two, a
            // release of each block written).
            if (served && wake.wait_for(lock, cycle, [&] { return stopping; }))
                break;
            lock.unlock();
            std::optional<std::size_t> asked;
            try {
                // At once unless it runs ahead of the server's requests.
                asked = output->writable(1, reason);
            } catch (...) {
                reason = "out of memory";
            }
            if (asked)
                room = pace.take(Clock::now(), *asked);
            else
                soundStopped();
            lock.lock();
            if (!output)
                return 0;
            if (stopping)
                break;
        }
        const std::size_t samples = std::clamp<std::size_t>(room, 1, mostSamples());
        room -= std::min(room, samples);
        served = room == 0;
        render(lock, samples);
        if (!output)
            return samples;
    }
    return 0;
}

void ReceiverSpeaker::State::paceByWallClock(std::unique_lock<std::mutex> &lock, std::size_t lastChunk)
{
    // Without a sound output nobody hears the receiver: it runs only for a
    // playback, at the wall clock's pace.
    Clock::time_point due = Clock::now();
    for (std::size_t samples = lastChunk;; samples = mostSamples()) {
        if (samples > 0 && !playback) {
            wake.wait(lock, [&] { return stopping || playback; });
            due = Clock::now();
        } else if (samples > 0) {
            due += durationOf(samples);
            wake.wait_until(lock, due, [&] { return stopping; });
        }
        if (stopping)
            return;
        render(lock, mostSamples());
    }
}

void ReceiverSpeaker::State::render(std::unique_lock<std::mutex> &lock, std::size_t samples)
{
    const std::span<std::int16_t> chunk = std::span(storage).first(samples);
    try {
        // With the lock held: once stopping is set, the receiver's audio
        // (which may be gone with its receiver) is never asked again.
        audio->fill(chunk);
    } catch (...) {
        std::fill(chunk.begin(), chunk.end(), std::int16_t{0});
    }
    lock.unlock();
    try {
        mixPlayback(chunk);
        if (output && !output->queue(chunk, reason))
            soundStopped();
    } catch (...) {
        // Out of memory for one chunk: it is skipped.
    }
    lock.lock();
}

void ReceiverSpeaker::State::soundStopped()
{
    soundFailing().setIn(kvlib::line(settings.deviceName + ": the sound stopped (" + reason + "); it plays silently"));
    output.reset();
    audible = false;
}

} // namespace kvspeaker
