#include "channel_design.h"

#include "filter_design.h"
#include "liquid_objects.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>

namespace kvchain {
namespace {

constexpr double ResponseBinHz = 62.5;

// |H|^2 of taps at rate, on points binHz apart from 0 Hz up (FFT order).
std::vector<double> powerGains(const std::vector<float> &taps, double rate, double centreHz)
{
    const auto points = static_cast<unsigned>(std::lround(rate / ResponseBinHz));
    std::vector<std::complex<float>> input(points), output(points);
    for (std::size_t n = 0; n < taps.size() && n < points; ++n)
        input[n] =
            std::polar(taps[n], static_cast<float>(2 * std::numbers::pi * centreHz * static_cast<double>(n) / rate));
    const FftPlan plan =
        createdOrThrow(FftPlan{fft_create_plan(points, input.data(), output.data(), LIQUID_FFT_FORWARD, 0)});
    fft_execute(plan.get());
    std::vector<double> power(points);
    for (std::size_t k = 0; k < points; ++k)
        power[k] = std::norm(output[k]);
    return power;
}

PowerResponse responseOf(const ChannelDesign &design)
{
    const auto points = static_cast<std::size_t>(std::lround(design.basebandRate / ResponseBinHz));
    const double channelRate = design.basebandRate / design.frontDecimation;
    const std::vector<double> channel = powerGains(design.channelTaps, channelRate, design.channelCentreHz);
    std::vector<double> front(points, 1.0);
    if (design.frontDecimation > 1)
        front = powerGains(design.frontTaps, design.basebandRate, 0);

    const auto channelPoints = static_cast<std::int64_t>(channel.size());
    std::vector<double> gains(points);
    for (std::size_t i = 0; i < points; ++i) {
        // Centred bin i is the frequency (i - points/2) bins; after the front
        // stage it lands where it folds to at the channel filter's rate.
        const std::int64_t bin = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(points / 2);
        const auto frontIndex =
            static_cast<std::size_t>((bin + static_cast<std::int64_t>(points)) % static_cast<std::int64_t>(points));
        const auto channelIndex = static_cast<std::size_t>(((bin % channelPoints) + channelPoints) % channelPoints);
        gains[i] = front[frontIndex] * channel[channelIndex];
    }
    return {std::move(gains), ResponseBinHz};
}

ChainConfig normalised(ChainConfig config)
{
    if (isWideFm(config.mode))
        return {Mode::WideFm, true};
    return config;
}

std::size_t indexOf(ChainConfig config)
{
    return (static_cast<std::size_t>(config.mode) - 1) * 2 + (config.wideBaseband ? 1 : 0);
}

ChannelDesign design(ChainConfig config)
{
    ChannelDesign d;
    d.config = config;
    d.basebandRate = config.wideBaseband ? WideBasebandRate : NarrowBasebandRate;
    d.stationInterpolation = static_cast<unsigned>(d.basebandRate / AudioRate);
    d.stationInterpolationTaps = interpolationTaps(d.stationInterpolation);

    double channelRate = d.basebandRate;
    if (config.wideBaseband && config.mode != Mode::WideFm) {
        d.frontDecimation = static_cast<unsigned>(WideBasebandRate / NarrowBasebandRate);
        d.frontTaps = lowPassTapsMeeting({WideBasebandRate, 10'000, 22'000, 80});
        channelRate = NarrowBasebandRate;
    }

    // The channel filter is what keeps a strong neighbour out: it must reach
    // its stopband attenuation, which the length estimate alone falls short of.
    switch (config.mode) {
    case Mode::WideFm:
    case Mode::WideFmMono: // never asked for: a chain config names it wide FM
        d.channelDecimation = 2;
        d.channelTaps = lowPassTapsMeeting({channelRate, 70'000, 90'000, 80});
        break;
    case Mode::Am:
        d.channelDecimation = 2;
        d.channelTaps = lowPassTapsMeeting({channelRate, 3'800, 4'600, 70});
        break;
    case Mode::NarrowFm:
        d.channelDecimation = 2;
        d.channelTaps = lowPassTapsMeeting({channelRate, 6'000, 7'500, 70});
        break;
    case Mode::Lsb:
    case Mode::Usb:
        // 300 .. 2700 Hz from the carrier, on its side of it.
        d.channelCentreHz = config.mode == Mode::Usb ? 1'500 : -1'500;
        d.channelDecimation = 4;
        d.channelTaps = lowPassTapsMeeting({channelRate, 1'200, 1'550, 60});
        break;
    }
    d.ifRate = channelRate / d.channelDecimation;
    d.audioDecimation = static_cast<unsigned>(d.ifRate / AudioRate);
    if (d.audioDecimation > 1)
        d.audioTaps = lowPassTaps({d.ifRate, AudioPassHz, AudioStopHz, 60});
    d.response = responseOf(d);
    return d;
}

std::atomic<DesignCache::Observer> designObserver = nullptr;

} // namespace

void DesignCache::observe(Observer observer) { designObserver = observer; }

std::shared_ptr<DesignCache> DesignCache::shared()
{
    static std::mutex mutex;
    static std::weak_ptr<DesignCache> cache;
    const std::lock_guard lock(mutex);
    std::shared_ptr<DesignCache> designs = cache.lock();
    if (!designs) {
        designs = std::make_shared<DesignCache>();
        cache = designs;
    }
    return designs;
}

std::shared_ptr<const ChannelDesign> DesignCache::designFor(ChainConfig config)
{
    const ChainConfig key = normalised(config);
    const std::size_t index = indexOf(key);
    std::call_once(designed_[index], [&] {
        if (const Observer observer = designObserver)
            observer(key);
        designs_[index] = std::make_shared<const ChannelDesign>(design(key));
    });
    return designs_[index];
}

} // namespace kvchain
