// A stream's audio on the simulated receiver. A recording records the
// receiver's audio, or the test pattern: from its own chain at the library's
// pace, or, while the receiver has a speaker, from the speaker's tap at the
// speaker's pace. A playback goes to the speaker (heard while the audio
// source is the DSP) and to the playback file, when those are there.
#pragma once

#include "kv_contract.h"
#include "playback_file.h"
#include "receiver_speaker.h"
#include "record_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kvband {

class SimulatedAudio {
public:
    // Recording from a source of its own.
    explicit SimulatedAudio(std::unique_ptr<RecordSource> source);
    // Recording from the speaker's tap.
    SimulatedAudio(kvspeaker::ReceiverSpeaker &speaker, std::shared_ptr<kvspeaker::SampleRing> tap);
    // Playback; either may be missing.
    SimulatedAudio(std::unique_ptr<PlaybackFile> file, kvspeaker::ReceiverSpeaker *speaker);
    SimulatedAudio(const SimulatedAudio &) = delete;
    SimulatedAudio &operator=(const SimulatedAudio &) = delete;
    ~SimulatedAudio(); // ends the tap or the playback into the speaker

    bool pacedBySpeaker() const { return ring_ != nullptr; }

    // pcm.size() is even.
    void read(std::span<std::uint8_t> pcm);
    // A sample may be split across two calls.
    void write(std::span<const std::uint8_t> pcm);

private:
    std::unique_ptr<RecordSource> source_;
    std::unique_ptr<PlaybackFile> file_;
    kvspeaker::ReceiverSpeaker *speaker_ = nullptr;
    std::shared_ptr<kvspeaker::SampleRing> ring_;
    kv::PcmUnpacker unpacker_;
    std::vector<std::int16_t> samples_;
};

} // namespace kvband
