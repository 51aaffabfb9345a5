/*
 * Synthesises what the receiver hears at one fixed tuning and turns it into audio. Stations and
 * noise are summed into a complex baseband, narrowed by one or two decimating filters, measured
 * for power, detected according to the mode and shaped at the audio rate. The constructor builds
 * just the stages the design and mode need, and rendering skips the empty ones. Filters,
 * oscillators and AGC carry their state from chunk to chunk, so audio must be rendered in order.
 */
#include "receiver_chain.h"

#include "channel_power.h"
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvsim {
namespace {

constexpr std::size_t ChunkSamples = 256; // 32 ms of audio at a time keeps the buffers small
constexpr double DcBlockHz = 30;
// AM fades slowly, so its AGC is slow both ways; SSB's must catch each syllable at once.
constexpr Agc::Timing AmAgc{0.15, 0.15};
constexpr Agc::Timing SsbAgc{0.002, 0.4};
constexpr float SsbAudioLevel = 0.7f;

FirDecimCrcf decimator(unsigned factor, std::vector<float> taps)
{
    return createdOrThrow(FirDecimCrcf{firdecim_crcf_create(factor, taps.data(), static_cast<unsigned>(taps.size()))});
}

Nco oscillator(double hz, double rate)
{
    Nco nco = createdOrThrow(Nco{nco_crcf_create(LIQUID_VCO)});
    // The step is in radians per sample: 1000 Hz at a rate of 8000 gives 2 pi / 8, about 0.785.
    // The rate must therefore be that of the samples being mixed.
    nco_crcf_set_frequency(nco.get(), static_cast<float>(2 * std::numbers::pi * hz / rate));
    return nco;
}

} // namespace

ReceiverChain::ReceiverChain(const Tuning &tuning, std::shared_ptr<const ChannelDesign> design, double startTime,
                             std::uint64_t noiseSeed)
    : tuning_(tuning), design_(std::move(design)), noise_(noiseSeed)
{
    const ChannelDesign &d = *design_;
    for (const Station &station : stationsNear(tuning.frequencyHz, d.basebandRate / 2)) {
        // Signed: a station at 100.2 MHz lies at +200000 Hz when tuned to 100 MHz.
        const auto offset = static_cast<double>(station.frequencyHz - tuning.frequencyHz);
        stations_.emplace_back(station, offset, d, startTime, tuning.attenuatorOn);
    }
    // Density times bandwidth, which for complex samples equals the sample rate: 1e-17 mW per Hz
    // over 1 MHz is 1e-11 mW.
    noisePowerPerSample_ = milliwattsFromDbm(noiseDensityDbmPerHz(tuning.frequencyHz, tuning.attenuatorOn)) * d.basebandRate;

    if (d.frontDecimation > 1)
        front_ = decimator(d.frontDecimation, d.frontTaps);
    const double channelRate = d.basebandRate / d.frontDecimation;
    if (d.channelCentreHz != 0) {
        // Both oscillators have the same frequency in Hz but different rates, because the first
        // mixes before the channel filter's decimation and the second after it.
        channelShift_ = oscillator(d.channelCentreHz, channelRate);
        productDetector_ = oscillator(d.channelCentreHz, d.ifRate);
    }
    channel_ = decimator(d.channelDecimation, d.channelTaps);
    if (d.audioDecimation > 1) {
        // Copied because the design is shared and const, while liquid takes a non-const pointer.
        std::vector<float> taps = d.audioTaps;
        audioDecimator_ = createdOrThrow(
            FirDecimRrrf{firdecim_rrrf_create(d.audioDecimation, taps.data(), static_cast<unsigned>(taps.size()))});
    }

    // The AGC starts where the channel's power is, so a stream does not open with a blast.
    const double initialPower = expectedChannelPowerMw(tuning, startTime, d);
    switch (d.config.mode) {
    case Mode::Am:
        agc_.emplace(d.ifRate, AmAgc, initialPower);
        // The AM envelope carries the carrier as a constant level, which this removes.
        dcBlock_.emplace(AudioRate, DcBlockHz);
        break;
    case Mode::Lsb:
    case Mode::Usb:
        agc_.emplace(d.ifRate, SsbAgc, initialPower);
        break;
    case Mode::NarrowFm:
        // Deviation over sample rate scales the output so that a swing of the full deviation reads
        // as 1 or -1.
        discriminator_ = createdOrThrow(FreqDem{freqdem_create(static_cast<float>(NarrowFmDeviationHz / d.ifRate))});
        break;
    case Mode::WideFm:
    case Mode::WideFmMono:
        discriminator_ = createdOrThrow(FreqDem{freqdem_create(static_cast<float>(WideFmDeviationHz / d.ifRate))});
        deEmphasis_.emplace(AudioRate, FmPreEmphasisSeconds);
        break;
    }
}

bool ReceiverChain::serves(const Tuning &tuning) const
{
    return sameChannel(tuning, tuning_);
}

void ReceiverChain::render(std::span<float> audio)
{
    double energy = 0;
    for (std::size_t done = 0; done < audio.size(); done += ChunkSamples) {
        const std::span<float> chunk = audio.subspan(done, std::min(ChunkSamples, audio.size() - done));
        renderChunk(chunk);
        // Weighted by length, since the last chunk may be short: 600 samples run as 256, 256 and
        // 88, and powers of 1, 1 and 2 average to 688 / 600, about 1.15.
        energy += channelPowerMw_ * static_cast<double>(chunk.size());
    }
    if (!audio.empty())
        channelPowerMw_ = energy / static_cast<double>(audio.size());
}

void ReceiverChain::renderChunk(std::span<float> audio)
{
    const ChannelDesign &d = *design_;
    const std::size_t count = audio.size();

    // Zeroed for each chunk because stations and noise add to it. The interpolation has to equal
    // the product of the three decimations for the lengths to meet: 256 samples times 32 make
    // 8192, and dividing by 4, 4 and 2 leads back to 256.
    baseband_.assign(count * d.stationInterpolation, {});
    for (StationSignal &station : stations_)
        station.addTo(baseband_);
    noise_.addTo(baseband_, noisePowerPerSample_);

    std::span<std::complex<float>> channelInput = baseband_;
    if (front_) {
        narrowed_.resize(baseband_.size() / d.frontDecimation);
        firdecim_crcf_execute_block(front_.get(), baseband_.data(), static_cast<unsigned>(narrowed_.size()), narrowed_.data());
        channelInput = narrowed_;
    }
    if (channelShift_)
        nco_crcf_mix_block_down(channelShift_.get(), channelInput.data(), channelInput.data(),
                                static_cast<unsigned>(channelInput.size()));
    channelOut_.resize(channelInput.size() / d.channelDecimation);
    firdecim_crcf_execute_block(channel_.get(), channelInput.data(), static_cast<unsigned>(channelOut_.size()),
                                channelOut_.data());

    double energy = 0;
    for (const std::complex<float> &sample : channelOut_)
        energy += std::norm(sample);
    // Mean squared magnitude, taken before detect(), whose AGC rescales these samples in place.
    // The chunk must not be empty, or this divides by zero.
    channelPowerMw_ = energy / static_cast<double>(channelOut_.size());

    detected_.resize(channelOut_.size());
    detect(channelOut_, detected_);
    if (audioDecimator_)
        firdecim_rrrf_execute_block(audioDecimator_.get(), detected_.data(), static_cast<unsigned>(count), audio.data());
    else
        std::copy(detected_.begin(), detected_.end(), audio.begin());
    if (deEmphasis_)
        deEmphasis_->apply(audio);
    if (dcBlock_)
        dcBlock_->apply(audio);
}

void ReceiverChain::detect(std::span<std::complex<float>> channel, std::span<float> detected)
{
    if (discriminator_) {
        freqdem_demodulate_block(discriminator_.get(), channel.data(), static_cast<unsigned>(channel.size()), detected.data());
        return;
    }
    // FM returned above without gain control, as its discriminator looks at phase and not at
    // amplitude.
    agc_->apply(channel);
    if (design_->config.mode == Mode::Am) {
        std::transform(channel.begin(), channel.end(), detected.begin(), [](std::complex<float> x) { return std::abs(x); });
        return;
    }
    // Product detector: back up by the passband's centre, then the real part.
    nco_crcf_mix_block_up(productDetector_.get(), channel.data(), channel.data(), static_cast<unsigned>(channel.size()));
    // With the centre at 1500 Hz, a tone 1000 Hz above the tuning passed the filter at -500 and is
    // now back at 1000, so its real part is the 1000 Hz tone.
    std::transform(channel.begin(), channel.end(), detected.begin(), [](std::complex<float> x) { return SsbAudioLevel * x.real(); });
}

} // namespace kvsim
