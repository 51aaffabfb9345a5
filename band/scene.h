// The band the simulated receiver hears: a fixed set of stations (listed in
// band/README.md, The scene), the noise around them, and their slow fading.
#pragma once

#include "intermittent.h"
#include "programme.h"
#include "receiver_defaults.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kvband {

enum class Modulation { Am, NarrowFm, WideFm, Lsb, Usb, Cw };

struct Station {
    std::int64_t frequencyHz = 0; // the carrier; for LSB and USB the suppressed one
    Modulation modulation = Modulation::Am;
    // AM: the carrier; FM: the whole signal; LSB/USB: a full-scale tone; CW: key down.
    double levelDbm = 0;
    double fadingDepthDb = 0; // peak to peak
    double fadingPeriodSeconds = 1;
    const Programme *programme = nullptr;
    std::string_view description;
    const OverSchedule *keying = nullptr; // when on the air now and then: its overs; else always on
};

inline constexpr double AmModulationDepth = 0.8;
using kvchain::AttenuatorDb;

// The stations whose carrier lies closer than halfWidthHz to centreHz.
std::span<const Station> stationsNear(std::int64_t centreHz, double halfWidthHz);

// How far a station's signal reaches either side of its carrier.
double occupiedHalfWidthHz(Modulation modulation);

// The station's fading at scene time t (s), in dB about its level.
double fadingDb(const Station &station, double t);

// The amplitude (sqrt of mW) of the station's carrier at scene time t, with
// its fading and, when on, the attenuator, were it keyed up.
double fadedAmplitude(const Station &station, double t, bool attenuatorOn);

// How far the station's carrier is keyed up at scene time t: 0 to 1, and 1
// for a station that is always on the air.
double keyAt(const Station &station, double t);

// The carrier's amplitude at t as it is: faded and keyed.
double carrierAmplitude(const Station &station, double t, bool attenuatorOn);

// Noise at the receiver's input: the band's own (atmospheric and man-made,
// falling with frequency; the attenuator lowers it) over the receiver's
// noise figure.
double noiseDensityDbmPerHz(std::int64_t frequencyHz, bool attenuatorOn);

double milliwattsFromDbm(double dbm);

} // namespace kvband
