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

void TunedChain::fill(std::span<std::int16_t> samples)
{
    const SharedTuning::Snapshot now = tuning_.snapshot();
    const double seconds = static_cast<double>(samples.size()) / kvchain::AudioRate;
    if (!now.tuning.powerOn) {
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        chain_.reset(); // switched on again, it starts afresh
        tuned_ = {};
        source_->passed(seconds);
        return;
    }
    if (!chain_ || !sameChannel(chainTuning_, now.tuning)) {
        chain_.reset();
        tuned_ = source_->tune(now.tuning);
        chain_ = std::make_unique<kvchain::ReceiverChain>(tuned_.design, *tuned_.baseband, tuned_.startPowerMw);
        chainTuning_ = now.tuning;
    }
    const std::span<float> audio = kvchain::scratch(audio_, samples.size());
    chain_->render(audio);
    tuning_.reportMeasurement(chain_->channelPowerMw(), now.version);
    const float gain = now.tuning.muted ? 0.0f : kvchain::volumeGain(now.tuning.volume, kvchain::MaxVolume);
    std::transform(audio.begin(), audio.end(), samples.begin(),
                   [gain](float value) { return kvchain::pcmSample(gain * value); });
    source_->passed(seconds);
}

} // namespace kvreceiver
