// What the receiver chain alone costs, on replayed IQ of the simulated band:
// CPU (user + system) per second of 8 kHz audio for each job, with each
// filter's taps, designed and measured stopband and multiply-adds per input
// sample, each stage's own cost beside its floor (chain_stages.h) and the
// kernels' instruction set. bench/chain_vs_gnuradio runs it beside GNU
// Radio's flowgraph.
//   kv_bench_chain [--seconds S] [--job NAME]...
#include "baseband_rate.h"
#include "chain_kernels.h"
#include "chain_stages.h"
#include "channel_design.h"
#include "filter_design.h"
#include "receiver_chain.h"
#include "sdr_front_end.h"
#include "simulated_baseband.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using kv::Mode;

struct Job {
    const char *name;
    Mode mode;
    double deviceRate;      // the IQ's rate
    std::int64_t stationHz; // where the station is; the IQ is centred offsetHz above it
};

constexpr Job Jobs[] = {
    {"wfm-384k", Mode::WideFm, 384'000, 100'000'000},    {"nfm-32k", Mode::NarrowFm, 32'000, 145'500'000},
    {"nfm-240k", Mode::NarrowFm, 240'000, 145'500'000},  {"wfm-1152k", Mode::WideFm, 1'152'000, 100'000'000},
    {"wfm-2400k", Mode::WideFm, 2'400'000, 100'000'000},
};

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The IQ a device would give: the band centred offsetHz above the station, a few seconds, replayed in a loop.
class ReplayedIq {
public:
    ReplayedIq(const Job &job, double offsetHz)
    {
        const kvband::BasebandRate rate = kvband::BasebandRate::at(job.deviceRate);
        kvband::SimulatedBaseband band(
            {job.stationHz + static_cast<std::int64_t>(offsetHz), false, 0.45 * job.deviceRate, true}, rate, 0, 0x4B56);
        samples_.resize(static_cast<std::size_t>(job.deviceRate) / 4 / rate.interpolation
                        * rate.interpolation); // 0.25 s
        band.read(samples_);
    }
    // The next samples as they lie in the replay, at most count of them: no copy.
    std::span<const std::complex<float>> next(std::size_t count)
    {
        const std::size_t step = std::min(count, samples_.size() - at_);
        const std::span<const std::complex<float>> samples = std::span(samples_).subspan(at_, step);
        at_ = (at_ + step) % samples_.size();
        return samples;
    }
    void read(std::span<std::complex<float>> out)
    {
        for (std::size_t done = 0; done < out.size();) {
            const std::size_t step = std::min(out.size() - done, samples_.size() - at_);
            std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(at_), step,
                        out.begin() + static_cast<std::ptrdiff_t>(done));
            at_ = (at_ + step) % samples_.size();
            done += step;
        }
    }

private:
    std::vector<std::complex<float>> samples_;
    std::size_t at_ = 0;
};

// The front end (if the IQ is not already at the design's rate) feeding the chain.
class FrontEndSource final : public kvchain::BasebandSource {
public:
    FrontEndSource(ReplayedIq &iq, const kvchain::FrontEndPlan *plan) : iq_(iq)
    {
        if (plan) {
            frontEnd_ = std::make_unique<kvchain::SdrFrontEnd>(*plan);
            ratio_ = plan->deviceRate / plan->basebandRate;
        }
    }
    void read(std::span<std::complex<float>> baseband) override
    {
        if (!frontEnd_) {
            iq_.read(baseband);
            return;
        }
        while (ready_.size() - taken_ < baseband.size()) {
            const double wanted = static_cast<double>(baseband.size() - (ready_.size() - taken_)) * ratio_;
            frontEnd_->process(iq_.next(static_cast<std::size_t>(std::ceil(wanted)) + 16), ready_);
        }
        const auto from = ready_.begin() + static_cast<std::ptrdiff_t>(taken_);
        std::copy_n(from, baseband.size(), baseband.begin());
        taken_ += baseband.size();
        if (taken_ * 2 > ready_.size()) {
            ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(taken_));
            taken_ = 0;
        }
    }
    const kvchain::SdrFrontEnd *frontEnd() const { return frontEnd_.get(); }

private:
    ReplayedIq &iq_;
    std::unique_ptr<kvchain::SdrFrontEnd> frontEnd_;
    double ratio_ = 1;
    std::vector<std::complex<float>> ready_;
    std::size_t taken_ = 0;
};

void run(const Job &job, double seconds, kvchain::DesignCache &designs, const kvbench::MachineFloors &floors)
{
    const bool wide = kv::isWideFm(job.mode);
    const auto design = designs.designFor({job.mode, wide});
    std::optional<kvchain::FrontEndPlan> plan;
    if (job.deviceRate != design->basebandRate) {
        const double clean = wide ? 100'000 : 8'000;
        plan = kvchain::FrontEndPlan{job.deviceRate, design->basebandRate,
                                     std::max(design->basebandRate - clean, job.deviceRate / 4), clean, 80};
    }
    ReplayedIq iq(job, plan ? plan->offsetHz : 0);
    FrontEndSource source(iq, plan ? &*plan : nullptr);
    kvchain::ReceiverChain chain(design, source, 1e-9);
    std::vector<float> audio(256);
    const auto blocks = static_cast<std::size_t>(seconds * kvchain::AudioRate / 256);
    chain.render(audio); // designs and buffers in place before the clock starts
    const double start = cpuSeconds();
    for (std::size_t i = 0; i < blocks; ++i)
        chain.render(audio);
    const double cpu = cpuSeconds() - start;
    const double audioSeconds = static_cast<double>(blocks) * 256 / kvchain::AudioRate;

    // Real multiply-adds per input sample, filter by filter: taps / factor per input, two for each on
    // complex samples, since the decimators compute only the outputs they keep; one branch of the
    // resampler's bank per output.
    double macs = 0;
    std::string stages;
    const auto stage = [&](const char *what, std::size_t taps, double perInput, std::optional<double> stopDb,
                           double designedDb) {
        macs += perInput;
        char line[240];
        char measured[32] = "not measured";
        if (stopDb)
            std::snprintf(measured, sizeof measured, "%.1f dB", *stopDb);
        std::snprintf(line, sizeof line,
                      "    %-16s %5zu taps, stopband %-12s (designed -%2.0f dB), %6.2f multiply-adds per input "
                      "sample\n",
                      what, taps, measured, designedDb, perInput);
        stages += line;
    };
    double rateFactor = 1; // input samples per sample at this stage's input
    if (plan) {
        const kvchain::SdrFrontEnd &front = *source.frontEnd();
        if (front.decimation() > 1) {
            const double decimated = plan->deviceRate / front.decimation();
            const std::vector<float> taps =
                kvchain::lowPassTapsMeeting({plan->deviceRate, plan->cleanHz, decimated - plan->cleanHz, 80});
            const double perInput = 2.0 * static_cast<double>(taps.size()) / front.decimation();
            stage("front decimator", taps.size(), perInput,
                  kvchain::stopbandDb(taps, plan->deviceRate, decimated - plan->cleanHz), 80);
        }
        // Taps per output: one branch of the bank (its images designed 3 dB further down).
        if (front.resamples()) {
            const double perInput =
                2.0 * static_cast<double>(front.resamplerTaps()) * plan->basebandRate / plan->deviceRate;
            stage("front resampler", front.resamplerTaps(), perInput, std::nullopt, 83);
        }
        rateFactor = plan->deviceRate / plan->basebandRate;
    }
    const double channelRate = design->basebandRate / design->frontDecimation;
    if (design->frontDecimation > 1) {
        const double perInput =
            2.0 * static_cast<double>(design->frontTaps.size()) / design->frontDecimation / rateFactor;
        stage("chain front", design->frontTaps.size(), perInput,
              kvchain::stopbandDb(design->frontTaps, design->basebandRate, 22'000), 80);
    }
    const double channelStop = wide ? 90'000 : 7'500;
    const double channelPerInput = 2.0 * static_cast<double>(design->channelTaps.size()) / design->channelDecimation
                                   / rateFactor / design->frontDecimation;
    stage("channel filter", design->channelTaps.size(), channelPerInput,
          kvchain::stopbandDb(design->channelTaps, channelRate, channelStop), wide ? 80 : 70);
    if (design->audioDecimation > 1) {
        const double perInput =
            static_cast<double>(design->audioTaps.size()) / design->audioDecimation * (design->ifRate / job.deviceRate);
        stage("audio filter", design->audioTaps.size(), perInput,
              kvchain::stopbandDb(design->audioTaps, design->ifRate, 4'600), 60);
    }

    const std::vector<kvbench::StageCost> costs = kvbench::stageCosts(*design, plan, seconds, floors);
    double floorMs = 0;
    for (const kvbench::StageCost &cost : costs)
        floorMs += cost.floorMs;
    std::printf("CHAIN|%s|%.0f|%.2f|%.2f|%.1f|%.3f\n", job.name, job.deviceRate, cpu / audioSeconds * 1000,
                cpu / (audioSeconds * job.deviceRate) * 1e9, macs, floorMs);
    std::printf("%s", stages.c_str());
    for (const kvbench::StageCost &cost : costs)
        std::printf("STAGE|%s|%s|%.3f|%.3f\n", job.name, cost.name.c_str(), cost.ms, cost.floorMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 20;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--job") && i + 1 < argc)
            wanted.emplace_back(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--job NAME]...\n", argv[0]);
            return 2;
        }
    }
    kvchain::DesignCache designs;
    const kvbench::MachineFloors floors = kvbench::measureMachineFloors();
    std::printf("# one core: %.1f G multiply-adds per s at the FMA peak; copies %.1f GB/s within L1, %.1f GB/s in L2\n",
                floors.multiplyAddsPerSecond * 1e-9, floors.l1BytesPerSecond * 1e-9, floors.l2BytesPerSecond * 1e-9);
    std::printf("# kernels: %s\n", kvchain::nameOf(kvchain::chosenInstructionSet()));
    std::printf("# CHAIN|job|input rate|ms CPU per s of 8 kHz audio|ns per input sample|multiply-adds per input "
                "sample|floor, ms per s (the stages' floors)\n");
    std::printf("# STAGE|job|stage|ms CPU per s of 8 kHz audio, on its own|its floor, ms per s\n");
    for (const Job &job : Jobs)
        if (wanted.empty() || std::find(wanted.begin(), wanted.end(), job.name) != wanted.end())
            run(job, seconds, designs, floors);
    return 0;
}
