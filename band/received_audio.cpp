/*
 * Produces each block from one snapshot of the shared tuning, so a change made meanwhile waits for
 * the next block. The chain is dropped, kept or rebuilt to suit; then the audio is rendered, its
 * channel power reported, and the gain applied. Scene time moves on by every block's length,
 * silent ones included, so the stations play on while the power is off.
 */
#include "received_audio.h"

#include "chain_choice.h"
#include "channel_power.h"
#include "output_scales.h"
#include "scratch.h"

#include <algorithm>
#include <cmath>

namespace kvband {

using kvchain::AudioRate;
namespace {

constexpr std::uint64_t NoiseSeed = 0x4B56'5349'4D00'0001;

} // namespace

float volumeGain(std::int32_t volume) { return kvchain::volumeGain(volume, MaxVolume); }

ReceivedAudio::ReceivedAudio(SharedTuning &tuning, kvchain::DesignCache &designs, double startTime)
    : tuning_(tuning), designs_(designs), time_(startTime)
{
}

void ReceivedAudio::fill(std::span<std::int16_t> samples)
{
    const SharedTuning::Snapshot now = tuning_.snapshot();
    const double seconds = static_cast<double>(samples.size()) / AudioRate;
    if (!now.tuning.powerOn) {
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        chain_.reset(); // switched on again, it starts afresh
        baseband_.reset();
        time_ += seconds;
        return;
    }
    if (!chain_ || !sameChannel(chainTuning_, now.tuning)) {
        const auto design = designs_.designFor(chainConfigFor(now.tuning.frequencyHz, now.tuning.mode));
        // The old chain was built on the old baseband, so it goes before that is replaced.
        chain_.reset();
        baseband_ = std::make_unique<SimulatedBaseband>(now.tuning, *design, time_, NoiseSeed);
        chain_ = std::make_unique<kvchain::ReceiverChain>(design, *baseband_,
                                                          expectedChannelPowerMw(now.tuning, time_, *design));
        chainTuning_ = now.tuning;
    }
    const std::span<float> audio = kvchain::scratch(audio_, samples.size());
    chain_->render(audio);
    // Reported with the snapshot's version, which ties the figure to the tuning it was measured
    // on. Mute and volume come later and do not affect it.
    tuning_.reportMeasurement(chain_->channelPowerMw(), now.version);
    const float gain = now.tuning.muted ? 0.0f : volumeGain(now.tuning.volume);
    std::transform(audio.begin(), audio.end(), samples.begin(),
                   [gain](float value) { return kvchain::pcmSample(gain * value); });
    time_ += seconds;
}

} // namespace kvband
