#include "speaker_pacing.h"

#include "kv_contract.h"
#include "receiver_speaker.h"
#include "tuned_chain.h"

#include <chrono>

namespace kvreceiver {
namespace {

// How long past its due time a block waits for the speaker's samples. The
// speaker makes them once a wake, what was played since the last, so a
// block begun just after a wake finds its samples at the next, up to a wake
// period (at the speaker's settings, which the receivers it paces keep:
// LatencyMs) late. A wake later than that (a busy machine; its chunk then
// up to MostChunkSamples) leaves the block to run the chain itself.
constexpr auto SpeakerSlack = std::chrono::milliseconds(kvspeaker::ReceiverSpeaker::LatencyMs);

// What the speaker plays of the receiver: the chain it shares with a recording.
class HeardAudio final : public kvchain::AudioSource {
public:
    explicit HeardAudio(SharedChain &chain) : chain_(chain) {}
    void fill(std::span<std::int16_t> samples) override { chain_.speakerTake(samples); }

private:
    SharedChain &chain_;
};

// A recording from the chain it shares with the speaker, each block due
// when its audio has had its time since the recording began.
class SharedRecording final : public RecordingTap {
public:
    explicit SharedRecording(SharedChain &chain) : chain_(chain) { chain_.startRecording(); }
    void take(std::span<std::int16_t> samples) override
    {
        recorded_ += samples.size();
        const auto due =
            start_ + SpeakerSlack + std::chrono::microseconds(recorded_ * 1'000'000 / kv::StreamSampleRate);
        chain_.recordingTake(samples, due);
    }
    bool pacedBySpeaker() const override { return true; }

private:
    SharedChain &chain_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t recorded_ = 0;
};

// A recording from a chain of its own, at the library's pace.
class OwnRecording final : public RecordingTap {
public:
    OwnRecording(SharedTuning &tuning, std::unique_ptr<KindBaseband> baseband) : chain_(tuning, std::move(baseband)) {}
    void take(std::span<std::int16_t> samples) override { chain_.fill(samples); }
    bool pacedBySpeaker() const override { return false; }

private:
    TunedChain chain_;
};

} // namespace

std::unique_ptr<kvchain::AudioSource> SpeakerPacing::speakerAudio()
{
    heard_ = std::make_unique<SharedChain>(std::make_unique<TunedChain>(tuning_, kind_.openBaseband()));
    return std::make_unique<HeardAudio>(*heard_);
}

std::unique_ptr<RecordingTap> SpeakerPacing::openRecording()
{
    if (speaker_ && speaker_->audible())
        return std::make_unique<SharedRecording>(*heard_);
    return std::make_unique<OwnRecording>(tuning_, kind_.openBaseband());
}

std::string SpeakerPacing::status() const
{
    // Nothing to say while it kept up.
    const std::uint64_t skipped = heard_ ? heard_->speakerSkipped() : 0;
    return skipped == 0 ? ""
                        : "speaker skipped " + std::to_string(skipped)
                              + " samples to catch up after it stalled behind a recording";
}

} // namespace kvreceiver
