// Stations that are on the air now and then, as a repeater is: each
// transmission (an over) keys the carrier up at a known scene time for a
// few seconds, carries a tone of its own, and leaves nothing but the band's
// noise until the next. The schedule is a function of scene time alone, so
// a station keys on whatever the receiver does; tests and benchmarks read
// it here to know when over n begins and ends and what it carries.
#pragma once

#include <cstdint>

namespace kvband {

struct Over {
    std::int64_t number = 0;
    double start = 0; // s of scene time: the carrier begins to rise
    double end = 0;   // it has fallen to nothing
    double toneHz = 0;
};

// Over n falls in slot n (slots of a fixed length from scene time 0): it
// starts up to latestStart into its slot and lasts between shortest and
// longest, both drawn from a hash of n; its tone is lowestTone + toneStep x
// (n mod tones). The gap after an over is therefore at least slot -
// latestStart - longest and at most slot + latestStart - shortest.
class OverSchedule {
public:
    struct Keying {
        double slotSeconds = 10;
        double latestStartSeconds = 0;
        double shortestSeconds = 1;
        double longestSeconds = 1;
    };
    struct Tones {
        double lowestHz = 1000;
        double stepHz = 0;
        std::int64_t count = 1;
    };

    constexpr OverSchedule(std::uint64_t seed, Keying keying, Tones tones) : seed_(seed), keying_(keying), tones_(tones)
    {
    }

    Over over(std::int64_t number) const;
    // The over in progress at t, or else the next to begin.
    Over overAtOrAfter(double t) const;
    // How far the carrier is keyed up at t: 0 between overs, 1 within one,
    // with raised-cosine edges of KeyEdgeSeconds inside its start and end.
    double keyAt(double t) const;

    static constexpr double KeyEdgeSeconds = 0.002;

private:
    std::uint64_t seed_;
    Keying keying_;
    Tones tones_;
};

// A narrow-FM repeater in the 2 m band: overs of 2-5.5 s, gaps of 3-9.5 s,
// tones 500..2000 Hz in steps of 100 Hz.
inline constexpr std::int64_t RepeaterHz = 145'700'000;
inline constexpr OverSchedule RepeaterOvers{0x6B76'5250'0001, {10, 1.5, 2, 5.5}, {500, 100, 16}};

// An AM air-band channel: calls of 1.5-3.5 s, gaps of 3-8 s, tones
// 400..2050 Hz in steps of 150 Hz.
inline constexpr std::int64_t AirBandHz = 124'350'000;
inline constexpr OverSchedule AirBandOvers{0x6B76'4152'0001, {8, 1.5, 1.5, 3.5}, {400, 150, 12}};

} // namespace kvband
