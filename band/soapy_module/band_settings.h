// The arguments a kvband device takes besides driver and serial, for the
// tests of programs that read it (all optional):
//   pace=real|fast        samples come at the sample rate (default) or as fast as asked for
//   short_reads=yes|no    now and then a read returns fewer samples than asked, as USB devices do (default yes)
//   fail_after=N          after N samples the stream fails for good, as if the device was unplugged
//   overflow_every=N      every N samples a read reports an overflow and samples are lost
//   rates=R1/R2/...       the sample rates offered (Hz, whole multiples of 8 kHz) instead of the usual set
//   clock_ppm=P           the device's crystal is off by P ppm: in real time its samples come that much fast (or slow)
// and the quirks of real devices, which still claim the usual rates and
// range but do not do all they are asked:
//   keeps_rate=R          runs at R whatever rate it is asked, accepting the call
//   refuses_rates=R       runs at R and refuses every other rate with an error
//   rate_step=N           rounds every rate asked to the nearest multiple of N Hz
//   freq_step=S           rounds every centre asked to the nearest multiple of S Hz
//   centre=F              its centre is F for good (its range says so) and asking to move it does nothing
//   tunes=LO/HI           its tuner reaches LO..HI Hz alone (its range still claims 9 kHz..1.8 GHz)
//   ppm=P                 its frequency correction: it really listens P ppm above its tuner's frequency,
//                         as its overall frequency (tuner "RF" and correction "CORR") says
//   wander_after=N        after N samples of a stream its centre moves by wander_hz (default 20 kHz)
//   wander_hz=H           by itself, as a tuner relocking or another program sharing the device
#pragma once

#include <SoapySDR/Types.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvband {

inline constexpr const char *DriverName = "kvband";
inline constexpr const char *Serial = "kvband-0";

struct BandSettings {
    bool realTime = true;
    bool shortReads = true;
    std::optional<std::uint64_t> failAfterSamples;
    std::optional<std::uint64_t> overflowEverySamples;
    double clockPpm = 0;
    std::vector<double> sampleRates{240'000, 256'000, 384'000, 1'152'000, 2'304'000, 2'400'000};

    // Quirks: what the device does with what it is asked.
    std::optional<double> keptRate;
    std::optional<double> onlyRate; // refuses every other
    std::optional<double> rateStep;
    std::optional<std::int64_t> frequencyStepHz;
    std::optional<std::int64_t> fixedCentreHz;
    std::optional<std::int64_t> lowestTunedHz;
    std::optional<std::int64_t> highestTunedHz;
    double correctionPpm = 0;
    std::optional<std::uint64_t> wanderAfterSamples;
    std::int64_t wanderHz = 20'000;

    // The rate it runs at before it is asked for one.
    double firstRate() const;

    // Throws std::invalid_argument naming the argument that is wrong.
    static BandSettings from(const SoapySDR::Kwargs &args);
};

} // namespace kvband
