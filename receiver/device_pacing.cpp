/*
 * Runs the chain on a worker thread at the pace the device delivers. Each rendered chunk goes to a
 * ring while a recording is open, and to the clock bridge while the speaker is heard, so the two
 * listeners do not hold each other up. The shared tuning state steers the worker: it waits there
 * while the power is off or the stream has failed, and leaves once stop() is called. A failure is
 * recorded once and ends the rendering until the state no longer holds it.
 */
#include "device_pacing.h"

#include "kv_contract.h"
#include "report.h"
#include "tuned_chain.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace kvreceiver {
namespace {

constexpr std::size_t RingSamples = kv::StreamSampleRate; // a second of audio for a recording that falls behind
constexpr std::size_t ChunkSamples = 256;                 // 32 ms of audio at a time: meters and recording stay fresh
// What a recording's block waits past its own time, for a device that delivers in bursts.
constexpr auto BurstSlack = std::chrono::milliseconds(100);

// What the speaker plays: the receiver's audio, brought onto the sound card's clock.
class BridgedAudio final : public kvchain::AudioSource {
public:
    // Shared with the pacing, so the bridge lives as long as either side uses it.
    explicit BridgedAudio(std::shared_ptr<ClockBridge> bridge) : bridge_(std::move(bridge)) {}
    void fill(std::span<std::int16_t> samples) override { bridge_->take(samples); }

private:
    std::shared_ptr<ClockBridge> bridge_;
};

// A recording from the worker's ring, at the library's pace: a block waits
// for the worker until its time has passed, and a little more.
class RingRecording final : public RecordingTap {
public:
    explicit RingRecording(DevicePacing &pacing) : pacing_(pacing) { pacing_.setRecording(true); }
    ~RingRecording() override { pacing_.setRecording(false); }
    void take(std::span<std::int16_t> samples) override
    {
        const auto blockTime =
            std::chrono::duration<double>(static_cast<double>(samples.size()) / kv::StreamSampleRate);
        // A block of 160 samples lasts 20 ms at 8000 samples a second, so its read may wait until
        // 120 ms from now.
        const auto deadline = std::chrono::steady_clock::now()
                              + std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime) + BurstSlack;
        pacing_.ring().read(samples, deadline);
    }
    bool pacedBySpeaker() const override { return false; }

private:
    DevicePacing &pacing_;
};

} // namespace

DevicePacing::DevicePacing(SharedTuning &tuning, ChainKind &kind, std::string deviceName)
    : tuning_(tuning), kind_(kind), deviceName_(std::move(deviceName)), ring_(RingSamples)
{
}

std::unique_ptr<kvchain::AudioSource> DevicePacing::speakerAudio() { return std::make_unique<BridgedAudio>(bridge_); }

void DevicePacing::start(kvspeaker::ReceiverSpeaker *speaker)
{
    speaker_ = speaker;
    worker_ = std::thread(&DevicePacing::run, this);
}

void DevicePacing::stop()
{
    // Makes a second stop, or one without a start, do nothing.
    if (!worker_.joinable())
        return;
    // Must come before the join: the worker leaves its loop only once the state says it is
    // stopping.
    tuning_.state().stop();
    worker_.join();
}

void DevicePacing::setRecording(bool on)
{
    // Cleared before the flag goes up, so a new recording starts without old samples and loses
    // none of those pushed for it.
    if (on)
        ring_.clear();
    recording_ = on;
}

std::unique_ptr<RecordingTap> DevicePacing::openRecording() { return std::make_unique<RingRecording>(*this); }

void DevicePacing::fail(const std::string &reason)
{
    // The test and the write are one change, so only the first reason is kept and reported; a
    // later call finds it set and returns below.
    const bool first = tuning_.change([&](ReceiverState &s) {
        if (!s.failure.empty())
            return false;
        s.failure = reason;
        s.measured.clear();
        ring_.setFlowing(false);
        return true;
    });
    if (!first)
        return;
    bridge_->stop();
    kvlib::report(kvlib::line(deviceName_ + ": the IQ stream ended (" + reason
                              + "); meters read 0 and recordings are silent until it is opened again"));
}

// As the function is noexcept, an exception leaving it would end the program; failures while
// rendering are therefore caught inside and become the stream's recorded end.
void DevicePacing::run() noexcept
{
    TunedChain chain(tuning_, kind_.openBaseband());
    std::array<std::int16_t, ChunkSamples> pcm{};
    auto held = tuning_.state().hold();
    while (!held.stopping()) {
        if (!held->tuning.powerOn || !held->failure.empty()) {
            held->measured.clear();
            // The lock is let go while the bridge and the baseband are stopped, so controls need
            // not wait for a device.
            held.unlock();
            bridge_->stop();
            chain.idle();
            held.lock();
            // The state may have changed while it was unlocked, so the condition is tested on the
            // state as it is now; continue then looks at stopping() before anything is rendered.
            held.wait([](const ReceiverState &s) { return s.tuning.powerOn && s.failure.empty(); });
            continue;
        }
        held.unlock();
        try {
            // Runs without the lock. Whether it ends by false or by Interrupted, the outer loop
            // takes the lock and reads the state afresh.
            while (chain.render(pcm)) {
                if (recording_)
                    ring_.push(pcm); // the device's own clock
                if (heard())
                    bridge_->push(pcm); // onto the sound card's
            }
        } catch (const Interrupted &) {
        } catch (const std::exception &error) {
            // With the failure recorded, the next round takes the waiting branch instead of
            // rendering again.
            fail(error.what());
            chain.idle();
        }
        held.lock();
    }
    ring_.setFlowing(false);
    held.unlock();
    chain.idle();
}

std::string DevicePacing::status() const
{
    char ring[128];
    std::snprintf(ring, sizeof ring, "audio dropped %llu, late %llu",
                  static_cast<unsigned long long>(ring_.droppedSamples()),
                  static_cast<unsigned long long>(ring_.lateSamples()));
    // Without a speaker nothing takes from the bridge, so its figures are left out.
    if (!speaker_)
        return std::string(ring) + "; no speaker";
    const ClockBridge::Figures f = bridge_->figures();
    char figures[256];
    // The sign is printed for gains too: a learned 12.4 ppm shows as +12.
    std::snprintf(figures, sizeof figures,
                  "; speaker%s: clock correction %+.0f ppm, ratio %+.0f ppm (%+.0f..%+.0f), queue %zu..%zu "
                  "samples, %llu underruns, %llu dropped",
                  speaker_->audible() ? "" : " unheard", f.learnedPpm, f.ratioPpm, f.lowestPpm, f.highestPpm,
                  f.lowestFill, f.highestFill, static_cast<unsigned long long>(f.underruns),
                  static_cast<unsigned long long>(f.dropped));
    return ring + std::string(figures);
}

} // namespace kvreceiver
