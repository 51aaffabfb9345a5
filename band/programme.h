// The programmes the stations of the scene carry. Each is a function of time
// alone, so a station plays on without a break whatever the receiver does,
// and its level at any instant is known without playing it.
#pragma once

#include "intermittent.h"
#include "kv_contract.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kvband {

// Programmes are made at the stream's rate: nothing above 4 kHz would survive.
inline constexpr double ProgrammeRate = kv::StreamSampleRate;

class Programme {
public:
    // Writes out.size() samples, the first at time start (s of scene time),
    // one every 1/ProgrammeRate s; the audio stays within -1 .. 1.
    virtual void render(double start, std::span<float> out) const = 0;
    // The mean square of the audio around time t: the power the meters expect.
    virtual double meanSquareAt(double t) const = 0;

protected:
    constexpr Programme() = default;
    ~Programme() = default;
};

struct Partial {
    double hz = 0;
    double amplitude = 0;
};

// Tones that never change: a test tone, a two-tone test, a tune-up carrier.
class SteadyTones final : public Programme {
public:
    constexpr explicit SteadyTones(std::span<const Partial> partials) : partials_(partials) {}
    void render(double start, std::span<float> out) const override;
    double meanSquareAt(double t) const override;

private:
    std::span<const Partial> partials_;
};

// Up to three notes a step (0 Hz: no note), each with two overtones, struck at
// the start of every step and released before the next; the steps repeat.
struct Chord {
    std::array<double, 3> notesHz{};
};

class Melody final : public Programme {
public:
    constexpr Melody(std::span<const Chord> steps, double stepSeconds, double noteAmplitude)
        : steps_(steps), stepSeconds_(stepSeconds), noteAmplitude_(noteAmplitude)
    {
    }
    void render(double start, std::span<float> out) const override;
    double meanSquareAt(double t) const override;

private:
    const Chord &stepAt(double t) const;
    double envelopeAt(double t) const;

    std::span<const Chord> steps_;
    double stepSeconds_ = 1;
    double noteAmplitude_ = 0;
};

// A Morse identifier followed by a long tone and a pause, repeated. A tone
// of 0 Hz gives the key's envelope itself (0 up, 1 down), to key a carrier.
class MorseIdent final : public Programme {
public:
    struct Timing {
        double wordsPerMinute = 20;
        double longToneSeconds = 0;
        double pauseSeconds = 0;
    };

    constexpr MorseIdent(std::string_view text, Timing timing, double toneHz, double amplitude)
        : text_(text), timing_(timing), toneHz_(toneHz), amplitude_(amplitude)
    {
    }
    void render(double start, std::span<float> out) const override;
    double meanSquareAt(double t) const override;

private:
    // One key-down or key-up stretch, in s of scene time.
    struct Segment {
        double start = 0;
        double end = 0;
        bool keyDown = false;
    };
    Segment segmentAt(double t) const;
    double cycleSeconds() const;
    double keyEnvelope(const Segment &segment, double t) const;

    std::string_view text_;
    Timing timing_;
    double toneHz_ = 0;
    double amplitude_ = 0;
};

// Speech-like bursts: syllables of a voiced vowel (harmonics of a pitch that
// varies from syllable to syllable, shaped by the vowel's formants) in
// phrases with pauses between them. The same seed gives the same talk.
class Speech final : public Programme {
public:
    constexpr Speech(std::uint64_t seed, double pitchHz, double syllableSeconds)
        : seed_(seed), pitchHz_(pitchHz), syllableSeconds_(syllableSeconds)
    {
    }
    void render(double start, std::span<float> out) const override;
    double meanSquareAt(double t) const override;

    static constexpr double TalkingMeanSquare = 0.05;

private:
    struct Syllable;
    Syllable syllableAt(double t) const;

    std::uint64_t seed_ = 0;
    double pitchHz_ = 120;
    double syllableSeconds_ = 0.2;
};

// The tone of each over of an intermittent station while it lasts, from
// phase 0 at its start; silence between overs, where its carrier is off.
class OverTones final : public Programme {
public:
    constexpr OverTones(const OverSchedule &schedule, double amplitude) : schedule_(schedule), amplitude_(amplitude) {}
    void render(double start, std::span<float> out) const override;
    double meanSquareAt(double t) const override;

private:
    const OverSchedule &schedule_;
    double amplitude_ = 0;
};

} // namespace kvband
