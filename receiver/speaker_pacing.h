// The pull: the speaker's clock paces the chain, which the speaker and a
// recording share (shared_chain.h). A recording takes the speaker's
// samples and, once its block is due and the speaker has not made it,
// runs the chain itself; while nobody hears the receiver, a recording runs
// a chain of its own at the library's pace.
#pragma once

#include "chain_kind.h"
#include "pacing.h"
#include "shared_chain.h"
#include "shared_tuning.h"

#include <memory>

namespace kvreceiver {

class SpeakerPacing final : public Pacing {
public:
    SpeakerPacing(SharedTuning &tuning, ChainKind &kind) : tuning_(tuning), kind_(kind) {}

    std::unique_ptr<kvchain::AudioSource> speakerAudio() override;
    void start(kvspeaker::ReceiverSpeaker *speaker) override { speaker_ = speaker; }
    void stop() override {}
    void powered(bool, bool) override {}
    std::unique_ptr<RecordingTap> openRecording() override;
    // How many samples the speaker skipped to catch up after it stalled
    // behind a recording; empty while it kept up.
    std::string status() const override;

private:
    SharedTuning &tuning_;
    ChainKind &kind_;
    kvspeaker::ReceiverSpeaker *speaker_ = nullptr;
    std::unique_ptr<SharedChain> heard_; // the chain the speaker and a recording share
};

} // namespace kvreceiver
