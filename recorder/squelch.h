// One file per transmission: fed each block of audio with the signal level
// the receiver read for it, the squelch opens once the level has stayed
// above its threshold for the attack time and closes once it has stayed
// below for the hang time. A transmission begins pre-roll before the level
// first rose, from a ring of the audio heard while closed, so its first
// syllable is kept; one shorter than the minimum length is dropped. The
// threshold is fixed or, automatic, the noise floor measured while closed
// plus a margin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace kvrec {

struct SquelchSettings {
    std::optional<int> level;           // none: automatic
    int autoMargin = 10;                // steps of the 0..120 scale above the floor
    std::int64_t attackSamples = 800;   // 0.1 s
    std::int64_t hangSamples = 12000;   // 1.5 s
    std::int64_t preRollSamples = 8000; // 1 s
    std::int64_t minLengthSamples = 0;
};

// What the squelch asks of whoever writes the files.
class TransmissionSink {
public:
    virtual ~TransmissionSink() = default;
    virtual void transmissionBegins() = 0;
    virtual void transmissionAudio(std::span<const std::byte> pcm) = 0;
    // keep: false when it was shorter than the minimum length.
    virtual void transmissionEnds(bool keep) = 0;
};

class Squelch {
public:
    enum class State { Closed, Attack, Open, Hang };

    Squelch(const SquelchSettings &settings, TransmissionSink &sink) : settings_(settings), sink_(sink) {}

    void feed(int level, std::span<const std::byte> pcm);
    // Ends a transmission under way (the recording stops, the receiver was
    // retuned): it is kept or dropped as if the hang had run out; the ring
    // starts anew.
    void finish();

    // A fixed threshold from now on, or none: the automatic one.
    void setLevel(std::optional<int> level) { settings_.level = level; }
    State state() const { return state_; }
    // The threshold in force; none while an automatic one is still measuring.
    std::optional<int> threshold() const;

private:
    void remember(std::span<const std::byte> pcm);
    void trimRing(std::int64_t keepSamples);
    void open();
    void close();
    void measureFloor(int level);

    SquelchSettings settings_;
    TransmissionSink &sink_;
    State state_ = State::Closed;
    std::vector<std::byte> ring_;     // audio heard while closed or attacking, oldest first
    std::int64_t riseAt_ = 0;         // bytes into ring_ where the level rose
    std::int64_t aboveSamples_ = 0;   // in the attack
    std::int64_t belowSamples_ = 0;   // in the hang
    std::int64_t writtenSamples_ = 0; // of the transmission under way
    std::deque<int> floorLevels_;     // the levels read while closed, newest last
};

} // namespace kvrec
