#include "filter_design.h"

#include "liquid_objects.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace kvchain {

namespace {

// The length liquid-dsp estimates for the edges, made odd: a whole-sample delay.
unsigned estimatedLength(const LowPass &edges)
{
    const auto transition = static_cast<float>((edges.stopHz - edges.passHz) / edges.rate);
    return estimate_req_filter_len(transition, edges.attenuationDb) | 1;
}

std::vector<float> kaiserLowPass(const LowPass &edges, unsigned length)
{
    std::vector<float> taps(length);
    const auto cutoff = static_cast<float>((edges.passHz + edges.stopHz) / 2 / edges.rate);
    liquid_firdes_kaiser(length, cutoff, edges.attenuationDb, 0, taps.data());
    const float sum = std::accumulate(taps.begin(), taps.end(), 0.0f);
    for (float &tap : taps)
        tap /= sum;
    return taps;
}

} // namespace

std::vector<float> lowPassTaps(const LowPass &edges) { return kaiserLowPass(edges, estimatedLength(edges)); }

std::vector<float> lowPassTapsMeeting(const LowPass &edges)
{
    constexpr unsigned LongestLength = 4095;
    unsigned length = estimatedLength(edges);
    std::vector<float> taps = kaiserLowPass(edges, length);
    while (stopbandDb(taps, edges.rate, edges.stopHz) > -edges.attenuationDb && length < LongestLength) {
        length += 2;
        taps = kaiserLowPass(edges, length);
    }
    return taps;
}

double stopbandDb(const std::vector<float> &taps, double rate, double stopHz)
{
    const auto power = [&](double hz) {
        std::complex<double> sum;
        for (std::size_t n = 0; n < taps.size(); ++n)
            sum += static_cast<double>(taps[n])
                   * std::polar(1.0, -2 * std::numbers::pi * hz / rate * static_cast<double>(n));
        return std::norm(sum);
    };
    constexpr int Points = 1000;
    double worst = 0;
    for (int i = 0; i <= Points; ++i)
        worst = std::max(worst, power(stopHz + (rate / 2 - stopHz) * i / Points));
    return 10 * std::log10(worst / power(0));
}

std::vector<float> interpolationTaps(unsigned factor)
{
    constexpr unsigned delayInSamples = 4;
    std::vector<float> taps(2 * factor * delayInSamples + 1);
    liquid_firdes_kaiser(static_cast<unsigned>(taps.size()), 0.5f / static_cast<float>(factor), 60, 0, taps.data());
    const float sum = std::accumulate(taps.begin(), taps.end(), 0.0f);
    for (float &tap : taps)
        tap *= static_cast<float>(factor) / sum;
    return taps;
}

} // namespace kvchain
