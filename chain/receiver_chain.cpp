/*
 * Turns baseband into 8 kHz audio a chunk at a time: optional front decimation, a shift for
 * channels off 0 Hz, the channel filter, a power measurement, detection, then the audio-rate
 * filters. The constructor picks the stages from the design and the mode, and rendering mostly
 * just tests which exist. Oscillators, filters and the AGC carry on from one chunk to the next, so
 * audio must be rendered in stream order. The buffers are shared by all chunks and partly
 * overwritten in place.
 */
#include "receiver_chain.h"

#include "on_air.h"
#include "scratch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvchain {
namespace {

constexpr std::size_t ChunkSamples = 256; // 32 ms of audio at a time keeps the buffers small
constexpr double DcBlockHz = 30;
// AM fades slowly, so its AGC is slow both ways; SSB's must catch each syllable at once.
constexpr Agc::Timing AmAgc{0.15, 0.15};
constexpr Agc::Timing SsbAgc{0.002, 0.4};
constexpr float SsbAudioLevel = 0.7f;

Nco oscillator(double hz, double rate)
{
    // liquid-dsp takes the frequency in radians per sample: 1500 Hz at 12000 Hz gives 2 pi / 8,
    // about 0.785.
    Nco nco = createdOrThrow(Nco{nco_crcf_create(LIQUID_VCO)});
    nco_crcf_set_frequency(nco.get(), static_cast<float>(2 * std::numbers::pi * hz / rate));
    return nco;
}

} // namespace

ReceiverChain::ReceiverChain(std::shared_ptr<const ChannelDesign> design, BasebandSource &source,
                             double initialChannelPowerMw, const ChainKernels &kernels)
    : design_(std::move(design)), source_(source)
{
    const ChannelDesign &d = *design_;

    if (d.frontDecimation > 1)
        front_.emplace(d.frontDecimation, d.frontTaps, kernels);
    const double channelRate = d.basebandRate / d.frontDecimation;
    // Both oscillators run at the same frequency in Hz but step differently, as one works before
    // the channel filter's decimation and the other after it. The sideband modes need a non-zero
    // centre, since detect uses productDetector_ without a test.
    if (d.channelCentreHz != 0) {
        channelShift_ = oscillator(d.channelCentreHz, channelRate);
        productDetector_ = oscillator(d.channelCentreHz, d.ifRate);
    }
    channel_.emplace(d.channelDecimation, d.channelTaps, kernels);
    if (d.audioDecimation > 1)
        audioDecimator_.emplace(d.audioDecimation, d.audioTaps, kernels);

    const double initialPower = initialChannelPowerMw;
    // Each mode must create either discriminator_ or agc_: detect dereferences agc_ untested when
    // there is no discriminator.
    switch (d.config.mode) {
    case Mode::Am:
        agc_.emplace(d.ifRate, AmAgc, initialPower);
        dcBlock_.emplace(AudioRate, DcBlockHz);
        break;
    case Mode::Lsb:
    case Mode::Usb:
        agc_.emplace(d.ifRate, SsbAgc, initialPower);
        break;
    case Mode::NarrowFm:
        discriminator_.emplace(NarrowFmDeviationHz / d.ifRate, kernels);
        break;
    case Mode::WideFm:
    case Mode::WideFmMono:
        discriminator_.emplace(WideFmDeviationHz / d.ifRate, kernels);
        deEmphasis_.emplace(AudioRate, FmPreEmphasisSeconds);
        break;
    }
}

void ReceiverChain::render(std::span<float> audio)
{
    double energy = 0;
    for (std::size_t done = 0; done < audio.size(); done += ChunkSamples) {
        const std::span<float> chunk = audio.subspan(done, std::min(ChunkSamples, audio.size() - done));
        renderChunk(chunk);
        // Weighted by length, as the last chunk may be short: of 300 samples, the second chunk's
        // 44 count for 44/300 of the mean.
        energy += channelPowerMw_ * static_cast<double>(chunk.size());
    }
    // An empty request keeps the last reading instead of dividing by zero.
    if (!audio.empty())
        channelPowerMw_ = energy / static_cast<double>(audio.size());
}

void ReceiverChain::renderChunk(std::span<float> audio)
{
    const ChannelDesign &d = *design_;
    const std::size_t count = audio.size();

    // The decimations together must equal this ratio for the chunk to come out at count samples: a
    // ratio of 12 turns 256 into 3072 inputs, which factors 3, 2 and 2 bring back to 256.
    const std::span<std::complex<float>> baseband =
        scratch(baseband_, count * static_cast<std::size_t>(d.basebandRate / AudioRate));
    source_.read(baseband);

    std::span<std::complex<float>> channelInput = baseband;
    if (front_) {
        channelInput = scratch(narrowed_, baseband.size() / d.frontDecimation);
        front_->execute(baseband, channelInput);
    }
    // The channel filter has real taps, so its passband is symmetric about 0 Hz and a single
    // sideband must be centred there first.
    if (channelShift_)
        nco_crcf_mix_block_down(channelShift_.get(), channelInput.data(), channelInput.data(),
                                static_cast<unsigned>(channelInput.size()));
    const std::span<std::complex<float>> channelOut = scratch(channelOut_, channelInput.size() / d.channelDecimation);
    channel_->execute(channelInput, channelOut);

    // Four partial sums, so that no addition waits on the one before.
    double energy[4] = {};
    for (std::size_t n = 0; n < channelOut.size(); ++n)
        energy[n % 4] += std::norm(channelOut[n]);
    // Measured before detect, whose AGC scales these same samples in place.
    channelPowerMw_ = (energy[0] + energy[1] + energy[2] + energy[3]) / static_cast<double>(channelOut.size());

    const std::span<float> detected = scratch(detected_, channelOut.size());
    detect(channelOut, detected);
    if (audioDecimator_)
        audioDecimator_->execute(detected, audio);
    else
        std::copy(detected.begin(), detected.end(), audio.begin());
    // Both audio filters were set up for AudioRate, so they have to follow the decimation.
    if (deEmphasis_)
        deEmphasis_->apply(audio);
    if (dcBlock_)
        dcBlock_->apply(audio);
}

void ReceiverChain::detect(std::span<std::complex<float>> channel, std::span<float> detected)
{
    if (discriminator_) {
        discriminator_->demodulate(channel, detected);
        return;
    }
    agc_->apply(channel);
    if (design_->config.mode == Mode::Am) {
        // The envelope rides on the carrier's level, a constant offset that dcBlock_ takes out
        // later.
        std::transform(channel.begin(), channel.end(), detected.begin(),
                       [](std::complex<float> x) { return std::abs(x); });
        return;
    }
    // Product detector: back up by the passband's centre, then the real part.
    nco_crcf_mix_block_up(productDetector_.get(), channel.data(), channel.data(),
                          static_cast<unsigned>(channel.size()));
    std::transform(channel.begin(), channel.end(), detected.begin(),
                   [](std::complex<float> x) { return SsbAudioLevel * x.real(); });
}

} // namespace kvchain
