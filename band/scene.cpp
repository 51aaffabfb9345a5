/*
 * Holds the simulated band: a fixed table of stations with their programmes, and the functions
 * that give their strength and the noise around them at a scene time. A caller finds stations with
 * stationsNear, then asks for the amplitude of each, which combines level, fading, attenuator and
 * keying. Levels are added in dB and turned into amplitudes last, as the square root of
 * milliwatts. Nothing here changes at run time, so the same time and tuning give the same answer.
 */
#include "scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kvband {
namespace {

// ---- Programmes -------------------------------------------------------------------

constexpr std::array TestTone{Partial{1000, 0.667}}; // 50 kHz of the 75 kHz deviation
// The amplitudes sum to 0.9, so the peaks stay below the clamp at 1 and the test signal is not
// distorted.
constexpr std::array TwoToneTest{Partial{700, 0.45}, Partial{1900, 0.45}};
constexpr std::array TuneUpTone{Partial{1000, 0.9}};

constexpr std::array OrganChords{Chord{{261.63, 329.63, 392.00}}, Chord{{220.00, 261.63, 329.63}},
                                 Chord{{174.61, 220.00, 261.63}}, Chord{{196.00, 246.94, 293.66}}};
constexpr std::array PopChords{Chord{{293.66, 369.99, 440.00}}, Chord{{246.94, 293.66, 369.99}},
                               Chord{{196.00, 246.94, 293.66}}, Chord{{220.00, 277.18, 329.63}}};
// Notes left out of a chord are 0 Hz and silent, so these steps have a single voice and the
// closing Chord{{0}} is a rest.
constexpr std::array FluteTune{Chord{{523.25}}, Chord{{587.33}}, Chord{{659.25}}, Chord{{523.25}},
                               Chord{{659.25}}, Chord{{698.46}}, Chord{{783.99}}, Chord{{0}}};
constexpr std::array FolkTune{Chord{{392.00}}, Chord{{440.00}}, Chord{{493.88}}, Chord{{392.00}},
                              Chord{{329.63}}, Chord{{293.66}}, Chord{{392.00}}, Chord{{0}}};

// The programmes refer to the arrays above, and the stations point to the programmes, so all of
// them must live as long as the program. As programmes hold no playing state, two stations can
// share one, as the organ chords are.
constexpr SteadyTones TestToneProgramme{TestTone};
constexpr SteadyTones TwoToneProgramme{TwoToneTest};
constexpr SteadyTones TuneUpProgramme{TuneUpTone};
constexpr Melody OrganProgramme{OrganChords, 1.6, 0.2};
constexpr Melody PopProgramme{PopChords, 0.9, 0.2};
constexpr Melody FluteProgramme{FluteTune, 0.35, 0.55};
constexpr Melody FolkProgramme{FolkTune, 0.45, 0.55};
constexpr Speech MaleTalk{0x6B76'0001, 115, 0.19};
constexpr Speech FemaleTalk{0x6B76'0002, 205, 0.17};
constexpr Speech MaleAmateur{0x6B76'0003, 130, 0.21};
constexpr Speech FemaleAmateur{0x6B76'0004, 190, 0.2};
constexpr Speech Announcer{0x6B76'0005, 140, 0.18};
constexpr Speech RepeaterUser{0x6B76'0006, 125, 0.2};
constexpr MorseIdent IntervalSignal{"KVS KVS", {18, 2.0, 1.5}, 800, 0.8};
// A tone of 0 Hz yields the bare key envelope, which keys the CW carrier instead of modulating it.
constexpr MorseIdent BeaconKeying{"VVV DE KVSIM", {20, 3.0, 1.0}, 0, 1.0};
constexpr MorseIdent StationIdent{"KV FM", {22, 0.0, 2.0}, 1000, 0.6};
constexpr OverTones RepeaterTones{RepeaterOvers, 0.5}; // 1.5 kHz of the 3 kHz deviation
constexpr OverTones AirBandTones{AirBandOvers, 0.7};

// ---- The stations -----------------------------------------------------------------

constexpr std::array Stations{
    Station{549'000, Modulation::Am, -48, 3, 40, &OrganProgramme, "organ chords"},
    Station{657'000, Modulation::Am, -62, 6, 25, &MaleTalk, "talk, male voice"},
    Station{810'000, Modulation::Am, -55, 4, 30, &FluteProgramme, "flute tune"},
    Station{1'215'000, Modulation::Am, -80, 12, 12, &FemaleTalk, "talk, female voice, deep skywave fading"},
    Station{1'440'000, Modulation::Am, -70, 5, 20, &IntervalSignal, "Morse interval signal KVS, 800 Hz"},
    Station{7'090'000, Modulation::Lsb, -96, 10, 9, &MaleAmateur, "amateur voice, male"},
    Station{7'150'000, Modulation::Lsb, -92, 2, 30, &TuneUpProgramme, "tune-up tone, 1000 Hz"},
    Station{14'100'000, Modulation::Cw, -104, 8, 15, &BeaconKeying, "CW beacon VVV DE KVSIM, long dash"},
    Station{14'230'000, Modulation::Usb, -98, 8, 11, &FemaleAmateur, "amateur voice, female"},
    Station{14'285'000, Modulation::Usb, -95, 2, 30, &TwoToneProgramme, "two-tone test, 700 + 1900 Hz"},
    Station{88'600'000, Modulation::WideFm, -72, 2, 50, &Announcer, "talk, announcer"},
    Station{91'300'000, Modulation::WideFm, -58, 1, 60, &PopProgramme, "pop chords"},
    Station{94'800'000, Modulation::WideFm, -84, 3, 35, &FolkProgramme, "folk tune, weak"},
    Station{97'700'000, Modulation::WideFm, -63, 1, 45, &FemaleTalk, "talk, female voice"},
    Station{100'000'000, Modulation::WideFm, -50, 1, 60, &TestToneProgramme, "steady 1000 Hz test tone"},
    Station{103'500'000, Modulation::WideFm, -66, 2, 40, &OrganProgramme, "organ chords"},
    Station{106'200'000, Modulation::WideFm, -56, 1, 55, &StationIdent, "Morse identifier KV FM, 1000 Hz"},
    Station{AirBandHz, Modulation::Am, -76, 3, 15, &AirBandTones, "air band calls, a tone each", &AirBandOvers},
    Station{145'500'000, Modulation::NarrowFm, -100, 4, 7, &RepeaterUser, "calling channel, male voice"},
    Station{RepeaterHz, Modulation::NarrowFm, -70, 2, 20, &RepeaterTones, "repeater overs, a tone each",
            &RepeaterOvers},
};

// stationsNear searches by halving, which works only on a sorted table; a station added out of
// order stops the build here.
static_assert(std::is_sorted(Stations.begin(), Stations.end(),
                             [](const Station &a, const Station &b) { return a.frequencyHz < b.frequencyHz; }));

constexpr double ThermalNoiseDbmPerHz = -174;
constexpr double ReceiverNoiseFigureDb = 8;
// The formula for band noise reaches this limit at about 0.6 MHz, so of the stations above only
// the one on 549 kHz is affected.
constexpr double HighestBandNoiseDb = 60; // keeps the lowest frequencies from drowning

} // namespace

// Both edges are exclusive: 100 kHz around 100 MHz finds stations above 99.9 and below 100.1 MHz.
// The result is empty when none is in reach, and a half-width of 0 misses even a station at the
// centre. The span points into the static table, so it stays valid.
std::span<const Station> stationsNear(std::int64_t centreHz, double halfWidthHz)
{
    const auto reach = static_cast<std::int64_t>(std::ceil(halfWidthHz));
    const auto first =
        std::upper_bound(Stations.begin(), Stations.end(), centreHz - reach,
                         [](std::int64_t hz, const Station &station) { return hz < station.frequencyHz; });
    const auto last =
        std::lower_bound(first, Stations.end(), centreHz + reach,
                         [](const Station &station, std::int64_t hz) { return station.frequencyHz < hz; });
    return {first, last};
}

// The farthest a station's signal reaches from its carrier; for Lsb and Usb that is on one side
// only.
double occupiedHalfWidthHz(Modulation modulation)
{
    switch (modulation) {
    case Modulation::WideFm:
        return 100'000;
    case Modulation::NarrowFm:
        return 8'000;
    case Modulation::Am:
        return 5'000;
    case Modulation::Lsb:
    case Modulation::Usb:
        return 3'000;
    case Modulation::Cw:
        return 500;
    }
    return 0;
}

double fadingDb(const Station &station, double t)
{
    if (station.fadingDepthDb <= 0)
        return 0;
    // Two slow sines at unrelated rates, with a phase of the station's own.
    const double phase = 2 * std::numbers::pi * std::fmod(static_cast<double>(station.frequencyHz) * 0.618034e-3, 1.0);
    // The shape stays within -1 .. 1 (0.7 + 0.3), so a depth of 12 dB swings the level by at most
    // 6 dB either way. The phase derived from the frequency keeps stations from fading in step.
    const double w = 2 * std::numbers::pi / station.fadingPeriodSeconds;
    const double shape = 0.7 * std::sin(w * t + phase) + 0.3 * std::sin(w * t / 0.41 + 1.7 * phase);
    return station.fadingDepthDb / 2 * shape;
}

double fadedAmplitude(const Station &station, double t, bool attenuatorOn)
{
    const double dbm = station.levelDbm + fadingDb(station, t) - (attenuatorOn ? AttenuatorDb : 0);
    // The square of the amplitude is the power in mW: -60 dBm is 1e-6 mW, an amplitude of 0.001.
    return std::sqrt(milliwattsFromDbm(dbm));
}

// A station without a schedule is on the air all the time.
double keyAt(const Station &station, double t) { return station.keying ? station.keying->keyAt(t) : 1; }

double carrierAmplitude(const Station &station, double t, bool attenuatorOn)
{
    return fadedAmplitude(station, t, attenuatorOn) * keyAt(station, t);
}

double noiseDensityDbmPerHz(std::int64_t frequencyHz, bool attenuatorOn)
{
    // Quiet rural surroundings: the band's noise over kTB falls by 28.6 dB a decade.
    const double megahertz = static_cast<double>(frequencyHz) / 1e6;
    // At 1 MHz this is 53.6 dB, at 100 MHz -3.6 dB. At 0 Hz the logarithm is minus infinity and
    // the limit of 60 dB applies.
    const double bandDb =
        std::min(HighestBandNoiseDb, 53.6 - 28.6 * std::log10(megahertz)) - (attenuatorOn ? AttenuatorDb : 0);
    // Independent noises add as powers, not in dB. The attenuator lowers only the band's share, as
    // the receiver's own noise arises behind it: at 100 MHz 0.44 + 6.31 gives 8.3 dB over thermal,
    // about -165.7 dBm/Hz, and attenuation can bring that no lower than -166.
    const double aboveThermal = std::pow(10.0, bandDb / 10) + std::pow(10.0, ReceiverNoiseFigureDb / 10);
    return ThermalNoiseDbmPerHz + 10 * std::log10(aboveThermal);
}

double milliwattsFromDbm(double dbm) { return std::pow(10.0, dbm / 10); }

} // namespace kvband
