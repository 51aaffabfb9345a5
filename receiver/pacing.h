// What sets the pace of a receiver's chain, and so how its speaker and a
// recording take its audio: the speaker's clock (speaker_pacing.h: the
// chain is pulled by whoever needs samples) or the device's
// (device_pacing.h: a worker runs the chain as the device's samples come
// and pushes its audio to both).
#pragma once

#include "audio_source.h"
#include "receiver_speaker.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kvreceiver {

// A recording's way to the receiver's audio.
class RecordingTap {
public:
    virtual ~RecordingTap() = default;
    // The next samples; at the recording's pace, waiting for them no longer
    // than a block is due.
    virtual void take(std::span<std::int16_t> samples) = 0;
    // Whether the speaker's clock paces the recording (else the library's).
    virtual bool pacedBySpeaker() const = 0;
};

class Pacing {
public:
    virtual ~Pacing() = default;
    // The receiver's audio as the speaker takes it, on the speaker's worker.
    virtual std::unique_ptr<kvchain::AudioSource> speakerAudio() = 0;
    // From now on the speaker (none: nobody) hears the receiver.
    virtual void start(kvspeaker::ReceiverSpeaker *speaker) = 0;
    // Nothing runs the chain from now on: before the speaker goes.
    virtual void stop() = 0;
    // Switched on or off, under the state's lock (with whether its stream failed).
    virtual void powered(bool on, bool failed) = 0;
    virtual std::unique_ptr<RecordingTap> openRecording() = 0;
    // The pacing's figures for the status line; empty: nothing to say.
    virtual std::string status() const = 0;
};

} // namespace kvreceiver
