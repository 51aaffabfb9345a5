#include "device_baseband.h"

#include <SoapySDR/Errors.hpp>

#include <algorithm>

namespace kvsoapy {
namespace {

constexpr long ReadTimeoutUs = 100'000;
// A device that was unplugged often just stops: this long without a sample and its stream is over.
constexpr auto LongestSilence = std::chrono::seconds(2);

} // namespace

DeviceBaseband::DeviceBaseband(SoapySDR::Device &device, SoapySDR::Stream *stream, IqFormat format,
                               const kvchain::FrontEndPlan &plan, float scale, IqCounters &counters, CallWatch &watch,
                               std::function<bool()> interrupted)
    : device_(device), stream_(stream), format_(format), deviceRate_(plan.deviceRate), frontEnd_(plan), scale_(scale),
      counters_(counters), watch_(watch), interrupted_(std::move(interrupted))
{
    const std::size_t mtu =
        std::max<std::size_t>(watch_("getStreamMTU", [&] { return device_.getStreamMTU(stream_); }), 1024);
    if (format_ == IqFormat::Cs16)
        raw_.resize(2 * mtu);
    iq_.resize(mtu);
}

void DeviceBaseband::read(std::span<std::complex<float>> baseband)
{
    while (ready_.size() - taken_ < baseband.size()) {
        if (interrupted_())
            throw kvreceiver::Interrupted{};
        readDevice();
    }
    const auto from = ready_.begin() + static_cast<std::ptrdiff_t>(taken_);
    std::transform(from, from + static_cast<std::ptrdiff_t>(baseband.size()), baseband.begin(),
                   [this](std::complex<float> x) { return x * scale_; });
    taken_ += baseband.size();
    if (taken_ * 2 > ready_.size()) {
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(taken_));
        taken_ = 0;
    }
}

void DeviceBaseband::readDevice()
{
    void *buffers[] = {format_ == IqFormat::Cf32 ? static_cast<void *>(iq_.data()) : static_cast<void *>(raw_.data())};
    int flags = 0;
    long long timeNs = 0;
    const std::size_t room = format_ == IqFormat::Cf32 ? iq_.size() : raw_.size() / 2;
    const int result =
        watch_("readStream", [&] { return device_.readStream(stream_, buffers, room, flags, timeNs, ReadTimeoutUs); });
    if (result > 0) {
        const auto count = static_cast<std::size_t>(result);
        if (dcBlock_) {
            if (format_ == IqFormat::Cs16)
                for (std::size_t i = 0; i < count; ++i)
                    iq_[i] = std::complex<float>(raw_[2 * i], raw_[2 * i + 1]) / kvchain::Cs16FullScale;
            dcBlock_->apply(std::span(iq_).first(count));
            frontEnd_.process(std::span(iq_).first(count), ready_);
        } else if (format_ == IqFormat::Cs16) {
            // 16-bit samples are converted block by block inside the front end.
            frontEnd_.process(std::span<const std::int16_t>(raw_).first(2 * count), ready_);
        } else {
            frontEnd_.process(std::span(iq_).first(count), ready_);
        }
        counters_.samples += count;
        lastSamples_ = std::chrono::steady_clock::now();
        return;
    }
    switch (result) {
    case SOAPY_SDR_OVERFLOW:
        ++counters_.overflows;
        if (onOverflow_)
            onOverflow_(); // samples were lost; the stream goes on
        return;
    case 0:
    case SOAPY_SDR_TIMEOUT:
        ++counters_.timeouts;
        if (std::chrono::steady_clock::now() - lastSamples_ > LongestSilence)
            throw StreamFailed("no samples for 2 s");
        return;
    case SOAPY_SDR_CORRUPTION:
    case SOAPY_SDR_TIME_ERROR:
        ++counters_.errors;
        return;
    default:
        ++counters_.errors;
        throw StreamFailed(std::string("readStream: ") + SoapySDR::errToStr(result));
    }
}

} // namespace kvsoapy
