#include "stream_faults.h"

#include <SoapySDR/Logger.hpp>

#include <algorithm>

namespace kvband {
namespace {

constexpr std::size_t LongestShortRead = 873;

} // namespace

StreamFaults::StreamFaults(const BandSettings &settings)
    : failAfterSamples_(settings.failAfterSamples), overflowEverySamples_(settings.overflowEverySamples),
      shortReads_(settings.shortReads)
{
}

bool StreamFaults::gone(std::uint64_t delivered)
{
    if (failed_)
        return true;
    if (!failAfterSamples_ || delivered < *failAfterSamples_)
        return false;
    failed_ = true;
    SoapySDR::logf(SOAPY_SDR_ERROR, "kvband: the device is gone after %llu samples (fail_after)",
                   static_cast<unsigned long long>(delivered));
    return true;
}

bool StreamFaults::overflowDue(std::uint64_t delivered)
{
    if (overflowEverySamples_ && delivered >= nextOverflowAt_ && delivered > 0) {
        nextOverflowAt_ = delivered + *overflowEverySamples_;
        return true;
    }
    if (!nextOverflowAt_ && overflowEverySamples_)
        nextOverflowAt_ = *overflowEverySamples_;
    return false;
}

std::size_t StreamFaults::allowed(std::size_t wanted, std::uint64_t delivered)
{
    if (failAfterSamples_)
        wanted = std::min<std::size_t>(wanted, *failAfterSamples_ - delivered);
    wanted = std::max<std::size_t>(wanted, 1);
    random_ = random_ * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t draw = random_ >> 33;
    if (!shortReads_ || draw % 4 != 0)
        return wanted;
    return 1 + static_cast<std::size_t>((draw >> 2) % std::min(wanted, LongestShortRead));
}

} // namespace kvband
