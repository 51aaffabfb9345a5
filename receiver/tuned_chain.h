// A receiver's audio as its chain makes it: the chain for the current
// tuning on the kind's baseband, rebuilt when the channel changes, with
// power, mute and volume applied; each block's channel power goes back to
// the meters.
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
    void fill(std::span<std::int16_t> samples) override;

private:
    SharedTuning &tuning_;
    const std::unique_ptr<KindBaseband> source_;
    // The chain and its baseband, built for chainTuning_.
    Tuning chainTuning_;
    KindBaseband::Tuned tuned_;
    std::unique_ptr<kvchain::ReceiverChain> chain_;
    std::vector<float> audio_;
};

} // namespace kvreceiver
