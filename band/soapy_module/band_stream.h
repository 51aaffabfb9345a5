// One receive stream of a kvband device: the simulated band at the device's
// centre frequency, sample rate and gain, paced by a clock as a real
// receiver's samples are, with the faults the device's settings ask for.
#pragma once

#include "band_settings.h"
#include "simulated_baseband.h"
#include "stream_faults.h"

#include <chrono>
#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kvband {

// What the device is set to; version counts the changes of centre or rate.
struct DeviceTuning {
    std::int64_t centreHz = 100'000'000; // where it really listens
    double rate = 2'400'000;
    double gainDb = 20;
    std::uint64_t version = 0;
};

enum class SampleFormat { Cf32, Cs16 };

class BandStream {
public:
    BandStream(const BandSettings &settings, SampleFormat format);

    void activate();
    void deactivate();
    // As SoapySDR::Device::readStream: the count of samples written to
    // buffer, or a SOAPY_SDR_ error code.
    int read(void *buffer, std::size_t count, int &flags, long long &timeNs, long timeoutUs,
             const DeviceTuning &tuning);

    // Samples delivered over the stream's life.
    std::uint64_t delivered() const { return delivered_; }

    static constexpr std::size_t Mtu = 16384;

private:
    using Clock = std::chrono::steady_clock;

    void restartClock(double rate);
    // Waits until the device's clock has wanted samples ready, or a packet of
    // them: how many of wanted it has then (at least 1), or
    // SOAPY_SDR_OVERFLOW (the reader fell behind) or SOAPY_SDR_TIMEOUT.
    int paced(std::size_t wanted, std::chrono::microseconds timeout);
    void generate(std::span<std::complex<float>> out, const DeviceTuning &tuning);
    void write(void *buffer, std::span<const std::complex<float>> samples, double gainDb) const;

    const BandSettings settings_;
    const SampleFormat format_;
    StreamFaults faults_;
    bool active_ = false;

    // The clock: samples due since clockStart_ at rate_, and those taken or lost since.
    Clock::time_point clockStart_;
    double rate_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t delivered_ = 0; // over the stream's life, for the fault settings

    std::uint64_t builtVersion_ = ~std::uint64_t{0};
    std::unique_ptr<kvband::SimulatedBaseband> band_;
    double sceneTime_ = 0;
    std::vector<std::complex<float>> chunk_;
    std::size_t chunkUsed_ = 0;
    std::vector<std::complex<float>> samples_;
};

} // namespace kvband
