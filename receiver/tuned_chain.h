// A receiver's audio as its chain makes it: the chain for the current
// tuning on the kind's baseband, rebuilt when the channel changes or the
// device moved by itself, with power, mute and volume applied; each
// block's channel power goes back to the meters.
#pragma once

#include "audio_source.h"
#include "chain_kind.h"
#include "receiver_chain.h"
#include "shared_tuning.h"

#include <memory>
#include <vector>

namespace kvreceiver {

class TunedChain final : public kvchain::AudioSource {
public:
    TunedChain(SharedTuning &tuning, std::unique_ptr<KindBaseband> baseband);

    // The next samples; false (and silence) while the receiver is off. What
    // the baseband throws (Interrupted, its failure) passes, the chain then
    // built anew at the next call.
    bool render(std::span<std::int16_t> samples);
    void fill(std::span<std::int16_t> samples) override { render(samples); }
    // Nothing runs until the next render: the baseband may rest.
    void idle();

private:
    void build(KindBaseband::Tuned tuned);

    SharedTuning &tuning_;
    const std::unique_ptr<KindBaseband> source_;
    // The chain and its baseband, built for chainTuning_.
    Tuning chainTuning_;
    KindBaseband::Tuned tuned_;
    std::unique_ptr<kvchain::ReceiverChain> chain_;
    std::vector<float> audio_;
};

} // namespace kvreceiver
