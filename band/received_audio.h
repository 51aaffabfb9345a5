// The receiver's audio as its DSP records it: the chain for the current
// tuning, rebuilt when the tuning changes, with power, mute and volume
// applied; each block's channel power goes back to the meters.
#pragma once

#include "audio_source.h"
#include "channel_design.h"
#include "receiver_chain.h"
#include "shared_tuning.h"
#include "simulated_baseband.h"

#include <memory>
#include <vector>

namespace kvband {

class ReceivedAudio final : public kvchain::AudioSource {
public:
    // Scene time startTime (s) is where the stream begins.
    ReceivedAudio(SharedTuning &tuning, kvchain::DesignCache &designs, double startTime);
    void fill(std::span<std::int16_t> samples) override;

private:
    SharedTuning &tuning_;
    kvchain::DesignCache &designs_;
    double time_ = 0;
    // The chain and its baseband, built for chainTuning_.
    Tuning chainTuning_;
    std::unique_ptr<SimulatedBaseband> baseband_;
    std::unique_ptr<kvchain::ReceiverChain> chain_;
    std::vector<float> audio_;
};

// The gain of a volume setting: a square law, as a volume control's taper;
// 0 is silence.
float volumeGain(std::int32_t volume);

} // namespace kvband
