// A channel-by-channel scan: the scan looks at each channel for its dwell,
// the first block after a tune let go while the meter settles; a channel
// whose squelch opens is a hit, held while the squelch is open and through
// its hang, recorded by the session as any transmission is, then the scan
// goes on at the next channel (or stays there). Priority channels are
// looked at between two channels every so often. A tune the scan did not
// make (a client of the device's rigctl server) pauses it until no other
// tune has come for the resume time. Every time is counted in samples of the
// stream, so a scan runs alike at any pace of the simulated band.
//
// The scan asks a ChannelMeter to measure the channels; the one here tunes a
// receiver to one at a time. One that measures many channels of an SDR's
// span from one block could serve the same scanner.
#pragma once

#include "kv_contract.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kvrec {

struct ScanChannel {
    std::string name;
    std::int64_t frequencyHz = 0;
    kv::Mode mode = kv::Mode::NarrowFm;
    std::optional<int> squelch; // none: the scan's own
    bool priority = false;
};

class ChannelMeter {
public:
    virtual ~ChannelMeter() = default;
    // Begins measuring the channel (its level comes with the blocks that
    // follow); the frequency the receiver is on then, or none when it refuses.
    virtual std::optional<std::int64_t> measure(const ScanChannel &channel) = 0;
    // Someone else has tuned the receiver to hz: the scan is paused there.
    virtual void tunedElsewhere(std::int64_t hz) = 0;
};

struct ScanTimes {
    std::int64_t settleSamples = 1024; // one update of the meter
    std::int64_t dwellSamples = 3072;
    std::int64_t priorityEverySamples = 2 * kv::StreamSampleRate;
    std::int64_t resumeAfterSamples = 5 * kv::StreamSampleRate;
    bool stayAfterHit = false;
};

struct ScanHit {
    std::string name;
    std::time_t at = 0;
};

class Scanner {
public:
    enum class State { Looking, Hit, Holding, Paused };

    Scanner(std::vector<ScanChannel> channels, ScanTimes times, ChannelMeter &meter);

    // Tunes the first channel; false when no channel tunes.
    bool start();
    // A block has come: whether the session is to hear it (not while the
    // meter settles). Notices a tune the scan did not make.
    bool admit(std::int64_t samples, std::int64_t frequencyHz, int level);
    // After the blocks were heard: squelchActive while it is opening, open or hanging.
    void step(bool squelchActive);

    State state() const { return state_; }
    // The channel being looked at; none while paused.
    const ScanChannel *channel() const;
    int lastLevel() const { return level_; }
    const std::deque<ScanHit> &lastHits() const { return hits_; }
    // "RPT 145700000 Hz 34 | hits RPT 10:15:02 AIR 10:14:40", for the status line.
    std::string statusText() const;

private:
    bool tuneNext();
    bool tune(std::size_t index);
    void hit();

    std::vector<ScanChannel> channels_;
    ScanTimes times_;
    ChannelMeter &meter_;
    State state_ = State::Looking;
    std::size_t current_ = 0;
    std::size_t nextInRotation_ = 0;
    std::deque<std::size_t> priorityDue_;
    std::int64_t expectedHz_ = -1; // where the scan put the receiver
    std::int64_t heard_ = 0;       // samples since the scan began
    std::int64_t onChannel_ = 0;   // samples since the last tune
    std::int64_t lastPriority_ = 0;
    std::int64_t lastForeignTune_ = 0;
    bool wasActive_ = false;
    int level_ = 0;
    std::deque<ScanHit> hits_; // newest first
};

} // namespace kvrec
