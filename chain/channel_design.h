// The filters of a receiver chain for one mode and baseband, designed once
// and shared by every chain and by the meters.
#pragma once

#include "kv_contract.h"
#include "power_response.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kvchain {

using kv::Mode;

inline constexpr double AudioRate = kv::StreamSampleRate;
// The audio band of the 8 kHz stream: its filter passes up to AudioPassHz and
// stops from AudioStopHz, as does an interpolator's against its images.
inline constexpr double AudioPassHz = 3'400;
inline constexpr double AudioStopHz = 4'600;
// Narrow modes see +-16 kHz of the band; wide FM, and any mode near a
// wide-FM station, see +-192 kHz: enough that a station at the edge can
// neither be cut off while it still reaches the channel filter nor fold
// back into it.
inline constexpr double NarrowBasebandRate = 32'000;
inline constexpr double WideBasebandRate = 384'000;

// Which chain a receiver needs: its mode (mono wide FM is wide FM here) and
// whether it sees the wide baseband (see above).
struct ChainConfig {
    Mode mode = Mode::WideFm;
    bool wideBaseband = true;
};

struct ChannelDesign {
    ChainConfig config;
    double basebandRate = 0;
    // For a baseband made from 8 kHz programmes: the factor and filter that
    // bring one up to the baseband rate.
    unsigned stationInterpolation = 1;
    std::vector<float> stationInterpolationTaps;
    // A wide baseband in a narrow mode is brought down to 32 kHz first.
    unsigned frontDecimation = 1; // 1: no such stage
    std::vector<float> frontTaps;
    // The channel filter, a decimating low-pass on the band shifted down by
    // channelCentreHz (the middle of an SSB passband, else 0).
    double channelCentreHz = 0;
    unsigned channelDecimation = 1;
    std::vector<float> channelTaps;
    double ifRate = 0;            // after the channel filter: where the detector works
    unsigned audioDecimation = 1; // down to 8 kHz; 1: already there
    std::vector<float> audioTaps;
    PowerResponse response; // from the baseband to the channel filter's output
};

// Designs on first use, thread-safe; the designs stay valid while any holder keeps them.
class DesignCache {
public:
    // The cache every open receiver of this object shares, made when the
    // first asks and freed when the last lets go. Any thread.
    static std::shared_ptr<DesignCache> shared();

    std::shared_ptr<const ChannelDesign> designFor(ChainConfig config);

    // Called on the designing thread as each design begins (null: nothing),
    // so that a test can see which locks a design runs under.
    using Observer = void (*)(ChainConfig config);
    static void observe(Observer observer);

private:
    static constexpr std::size_t Count = 10; // five modes, two basebands
    std::array<std::once_flag, Count> designed_;
    std::array<std::shared_ptr<const ChannelDesign>, Count> designs_;
};

} // namespace kvchain
