#include "chain_stages.h"

#include "audio_filters.h"
#include "fir_decimator.h"
#include "fm_discriminator.h"
#include "on_air.h"
#include "output_scales.h"
#include "rational_resampler.h"
#include "rotator.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>

namespace kvbench {
namespace {

using Complex = std::complex<float>;

constexpr std::size_t ChunkAudio = 256; // as the chain renders
constexpr double ChunksPerSecond = kvchain::AudioRate / ChunkAudio;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<Complex> noise(std::size_t count)
{
    std::mt19937 generator(0x4B56);
    std::normal_distribution<float> normal(0, 0.1f);
    std::vector<Complex> samples(count);
    for (Complex &sample : samples)
        sample = {normal(generator), normal(generator)};
    return samples;
}

class Stages {
public:
    Stages(double seconds, const MachineFloors &floors)
        : chunks_(static_cast<std::size_t>(seconds * ChunksPerSecond)), floors_(floors)
    {
    }

    // chunk() does one chunk's work (32 ms of audio); multiplyAdds and bytes copied are per chunk.
    template <class Chunk> void time(const char *name, double multiplyAdds, double bytes, bool inL1, Chunk chunk)
    {
        chunk(); // buffers in place
        const double start = cpuSeconds();
        for (std::size_t i = 0; i < chunks_; ++i)
            chunk();
        const double seconds = cpuSeconds() - start;
        const double arithmetic = floors_.multiplyAddsPerSecond > 0 ? multiplyAdds / floors_.multiplyAddsPerSecond : 0;
        const double copying = bytes / (inL1 ? floors_.l1BytesPerSecond : floors_.l2BytesPerSecond);
        const double perAudioSecond = ChunksPerSecond * 1000;
        costs_.push_back({name, seconds / static_cast<double>(chunks_) * perAudioSecond,
                          std::max(arithmetic, copying) * perAudioSecond});
    }
    std::vector<StageCost> costs() { return std::move(costs_); }

private:
    std::size_t chunks_;
    const MachineFloors &floors_;
    std::vector<StageCost> costs_;
};

// A decimator's real multiply-adds per input are its taps over its factor, twice on complex samples.
template <class Sample>
void timeDecimator(Stages &stages, const char *name, kvchain::FirDecimator<Sample> decimator,
                   std::size_t inputsPerChunk, std::size_t block)
{
    constexpr double Parts = std::is_same_v<Sample, float> ? 1 : 2;
    // Each block from the same block of samples, in L1 as the chain hands it on.
    const unsigned factor = decimator.factor();
    block = std::max<std::size_t>(block / factor, 1) * factor;
    const std::vector<Complex> source = noise(std::min(block, inputsPerChunk));
    std::vector<Sample> input(source.size()), output(inputsPerChunk / factor);
    for (std::size_t n = 0; n < input.size(); ++n)
        if constexpr (std::is_same_v<Sample, float>)
            input[n] = source[n].real();
        else
            input[n] = source[n];
    const std::size_t used = inputsPerChunk / factor * factor;
    const double multiplyAdds = Parts * static_cast<double>(decimator.taps()) / factor * static_cast<double>(used);
    stages.time(name, multiplyAdds, 0, true, [&] {
        for (std::size_t done = 0; done < used; done += block) {
            const std::size_t now = std::min(block, used - done);
            decimator.execute(std::span(input).first(now), std::span(output).subspan(done / factor, now / factor));
        }
    });
}

void timeFrontEnd(Stages &stages, const kvchain::FrontEndPlan &plan)
{
    const kvchain::SdrFrontEnd front(plan);
    const auto deviceChunk = static_cast<std::size_t>(plan.deviceRate / ChunksPerSecond);
    const std::vector<Complex> device = noise(deviceChunk);
    const std::size_t block = front.blockSamples();
    std::vector<Complex> mixed(block);
    kvchain::Rotator rotator(2 * std::numbers::pi * plan.offsetHz / plan.deviceRate);
    // A complex product a sample, and a phasor's update for each four.
    stages.time("mixer", 4.25 * static_cast<double>(deviceChunk), 8.0 * static_cast<double>(deviceChunk), true, [&] {
        for (std::size_t done = 0; done < deviceChunk; done += block) {
            const std::size_t now = std::min(block, deviceChunk - done);
            rotator.mixUp(std::span(device).subspan(done, now), std::span(mixed).first(now));
        }
    });
    if (front.decimator())
        timeDecimator(stages, "front decimator", *front.decimator(), deviceChunk, block);
    if (!front.rationalResampler())
        return;
    // Fed its decimated rate in the blocks the decimator hands on.
    kvchain::RationalResampler resampler = *front.rationalResampler();
    const double decimatedRate = plan.deviceRate / front.decimation();
    const auto inputs = static_cast<std::size_t>(decimatedRate / ChunksPerSecond);
    const std::vector<Complex> decimated = noise(inputs);
    const double outputs = static_cast<double>(inputs) * plan.basebandRate / decimatedRate;
    const std::size_t handedOn = block / front.decimation();
    std::vector<Complex> out;
    out.reserve(inputs + 64);
    stages.time("resampler", 2.0 * static_cast<double>(resampler.tapsPerOutput()) * outputs, 0, true, [&] {
        out.clear();
        for (std::size_t done = 0; done < inputs; done += handedOn)
            resampler.process(std::span(decimated).subspan(done, std::min(handedOn, inputs - done)), out);
    });
}

} // namespace

std::vector<StageCost> stageCosts(const kvchain::ChannelDesign &d, const std::optional<kvchain::FrontEndPlan> &plan,
                                  double seconds, const MachineFloors &floors)
{
    Stages stages(seconds, floors);
    if (plan)
        timeFrontEnd(stages, *plan);

    const auto basebandChunk = static_cast<std::size_t>(d.basebandRate / ChunksPerSecond);
    const std::vector<Complex> baseband = noise(basebandChunk);
    std::vector<Complex> copied(basebandChunk);
    const double bytes = 8.0 * static_cast<double>(basebandChunk);
    stages.time(plan ? "hand-over copy" : "source copy", 0, bytes, false,
                [&] { std::memcpy(copied.data(), baseband.data(), static_cast<std::size_t>(bytes)); });

    const double channelRate = d.basebandRate / d.frontDecimation;
    if (d.frontDecimation > 1)
        timeDecimator(stages, "chain front", kvchain::FirDecimatorCrcf(d.frontDecimation, d.frontTaps), basebandChunk,
                      basebandChunk);
    const auto channelChunk = static_cast<std::size_t>(channelRate / ChunksPerSecond);
    timeDecimator(stages, "channel filter", kvchain::FirDecimatorCrcf(d.channelDecimation, d.channelTaps), channelChunk,
                  channelChunk);

    const auto ifChunk = static_cast<std::size_t>(d.ifRate / ChunksPerSecond);
    const std::vector<Complex> channel = noise(ifChunk);
    stages.time("power meter", 2.0 * static_cast<double>(ifChunk), 0, true, [&] {
        double energy[4] = {};
        for (std::size_t n = 0; n < channel.size(); ++n)
            energy[n % 4] += std::norm(channel[n]);
        double sum = energy[0] + energy[1] + energy[2] + energy[3];
        __asm__ volatile("" : : "m"(sum)); // kept, as the chain keeps it
    });
    std::vector<float> detected(ifChunk);
    const bool wide = kv::isWideFm(d.config.mode);
    kvchain::FmDiscriminator discriminator((wide ? kvchain::WideFmDeviationHz : kvchain::NarrowFmDeviationHz)
                                           / d.ifRate);
    // The conjugate product, the polynomial and its folds; the division counted as one.
    stages.time("FM detector", 16.0 * static_cast<double>(ifChunk), 0, true,
                [&] { discriminator.demodulate(channel, detected); });
    if (d.audioDecimation > 1)
        timeDecimator(stages, "audio filter", kvchain::FirDecimatorRrrf(d.audioDecimation, d.audioTaps), ifChunk,
                      ifChunk);

    std::vector<float> audio(ChunkAudio, 0.25f);
    kvchain::DeEmphasis deEmphasis(kvchain::AudioRate, kvchain::FmPreEmphasisSeconds);
    if (wide)
        stages.time("de-emphasis", ChunkAudio, 0, true, [&] { deEmphasis.apply(audio); });
    std::vector<std::int16_t> pcm(ChunkAudio);
    const float gain = kvchain::volumeGain(200, 255);
    stages.time("output scaling", 2.0 * ChunkAudio, 0, true, [&] {
        std::transform(audio.begin(), audio.end(), pcm.begin(),
                       [gain](float x) { return kvchain::pcmSample(gain * x); });
    });
    return stages.costs();
}

} // namespace kvbench
