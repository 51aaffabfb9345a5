// A device's IQ stream as a receiver chain's baseband: reads until enough
// samples came (a read may return as few as one), through the front end
// that mixes the tuning offset out and brings the rate down, scaled to mW
// at the antenna. Counts overflows, timeouts and errors; a stream that
// failed (StreamFailed), or a tuning left behind (kvreceiver::Interrupted), ends
// the read with an exception.
#pragma once

#include "audio_filters.h"
#include "baseband_source.h"
#include "call_watch.h"
#include "chain_kind.h"
#include "sdr_front_end.h"

#include <SoapySDR/Device.hpp>

#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kvsoapy {

// What befell the device's IQ stream, for the kind's status line.
struct IqCounters {
    std::atomic<std::uint64_t> overflows{0};
    std::atomic<std::uint64_t> timeouts{0};
    std::atomic<std::uint64_t> errors{0};
    std::atomic<std::uint64_t> samples{0};
};

// The stream failed for good; what() says how.
struct StreamFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class IqFormat { Cf32, Cs16 };

class DeviceBaseband final : public kvchain::BasebandSource {
public:
    DeviceBaseband(SoapySDR::Device &device, SoapySDR::Stream *stream, IqFormat format,
                   const kvchain::FrontEndPlan &plan, float scale, IqCounters &counters, CallWatch &watch,
                   std::function<bool()> interrupted);

    void read(std::span<std::complex<float>> baseband) override;
    // Called on every overflow the stream counts: samples were lost.
    void onOverflow(std::function<void()> report) { onOverflow_ = std::move(report); }
    // From now on the device's DC (its spike) is taken out of its samples
    // before the front end, by a high-pass at cornerHz.
    void removeDc(double cornerHz) { dcBlock_.emplace(deviceRate_, cornerHz); }

private:
    void readDevice();

    SoapySDR::Device &device_;
    SoapySDR::Stream *const stream_;
    const IqFormat format_;
    const double deviceRate_;
    kvchain::SdrFrontEnd frontEnd_;
    std::optional<kvchain::IqDcBlock> dcBlock_;
    const float scale_;
    IqCounters &counters_;
    CallWatch &watch_;
    const std::function<bool()> interrupted_;
    std::function<void()> onOverflow_;

    std::vector<std::int16_t> raw_;          // CS16 as read, or
    std::vector<std::complex<float>> iq_;    // CF32 as read (or CS16 converted, to remove its DC)
    std::vector<std::complex<float>> ready_; // baseband not yet taken
    std::size_t taken_ = 0;
    std::chrono::steady_clock::time_point lastSamples_ = std::chrono::steady_clock::now();
};

} // namespace kvsoapy
