// The push: the device's clock paces the chain. While the receiver is on,
// a worker of the core's runs the chain as the kind's baseband delivers
// (a device's samples) and pushes each chunk of audio to the recording's
// ring, on the device's clock, and to the speaker through the clock bridge,
// onto the sound card's (clock_bridge.h). A recording keeps the library's
// pace: its read waits for the worker until its block is due. Off, the
// kind's baseband rests and a recording is silent at once. A baseband
// that fails ends the stream for good: said once, the meters read 0 and a
// recording is silent until the receiver is opened again.
#pragma once

#include "chain_kind.h"
#include "clock_bridge.h"
#include "pacing.h"
#include "record_ring.h"
#include "shared_tuning.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace kvreceiver {

class DevicePacing final : public Pacing {
public:
    // deviceName: how the line that says the stream ended names the device.
    DevicePacing(SharedTuning &tuning, ChainKind &kind, std::string deviceName);
    ~DevicePacing() override { stop(); }

    std::unique_ptr<kvchain::AudioSource> speakerAudio() override;
    void start(kvspeaker::ReceiverSpeaker *speaker) override;
    void stop() override;
    void powered(bool on, bool failed) override { ring_.setFlowing(on && !failed); }
    std::unique_ptr<RecordingTap> openRecording() override;
    // The recording's ring and the clock bridge: what was dropped or late,
    // and the bridge's figures.
    std::string status() const override;

    void setRecording(bool on);
    RecordRing &ring() { return ring_; }

private:
    void run() noexcept;
    void fail(const std::string &reason);
    bool heard() const { return speaker_ && speaker_->audible(); }

    SharedTuning &tuning_;
    ChainKind &kind_;
    const std::string deviceName_;
    RecordRing ring_;
    std::atomic<bool> recording_{false};
    const std::shared_ptr<ClockBridge> bridge_ = std::make_shared<ClockBridge>();
    kvspeaker::ReceiverSpeaker *speaker_ = nullptr;
    std::thread worker_;
};

} // namespace kvreceiver
