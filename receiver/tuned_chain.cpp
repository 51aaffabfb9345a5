#include "tuned_chain.h"

#include "output_scales.h"
#include "receiver_defaults.h"
#include "scratch.h"

#include <algorithm>

namespace kvreceiver {

TunedChain::TunedChain(SharedTuning &tuning, std::unique_ptr<KindBaseband> baseband)
    : tuning_(tuning), source_(std::move(baseband))
{
}

void TunedChain::build(KindBaseband::Tuned tuned)
{
    chain_.reset(); // before the baseband it reads
    tuned_ = std::move(tuned);
    chain_ = std::make_unique<kvchain::ReceiverChain>(tuned_.design, *tuned_.baseband, tuned_.startPowerMw);
}

void TunedChain::idle()
{
    chain_.reset(); // switched on again, it starts afresh
    tuned_ = {};
    source_->idle();
}

bool TunedChain::render(std::span<std::int16_t> samples)
{
    const SharedTuning::Snapshot now = tuning_.snapshot();
    const double seconds = static_cast<double>(samples.size()) / kvchain::AudioRate;
    if (!now.tuning.powerOn) {
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        idle();
        source_->passed(seconds);
        return false;
    }
    const std::span<float> audio = kvchain::scratch(audio_, samples.size());
    try {
        if (!chain_ || !sameChannel(chainTuning_, now.tuning)) {
            chainTuning_ = now.tuning;
            build(source_->tune(now.tuning, KindBaseband::Context(tuning_, now.version)));
        } else if (std::optional<KindBaseband::Tuned> moved =
                       source_->follow(KindBaseband::Context(tuning_, now.version))) {
            build(std::move(*moved));
        }
        chain_->render(audio);
    } catch (...) {
        chain_.reset(); // a block left half made: the next starts afresh
        tuned_ = {};
        throw;
    }
    tuning_.reportMeasurement(chain_->channelPowerMw(), now.version);
    const float gain = now.tuning.muted ? 0.0f : kvchain::volumeGain(now.tuning.volume, kvchain::MaxVolume);
    std::transform(audio.begin(), audio.end(), samples.begin(),
                   [gain](float value) { return kvchain::pcmSample(gain * value); });
    source_->passed(seconds);
    return true;
}

} // namespace kvreceiver
