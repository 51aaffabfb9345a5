#include "band_stream.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Errors.h>
#include <SoapySDR/Logger.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

namespace kvband {
namespace {

constexpr double UsableFraction = 0.45; // of the rate, either side: the device's anti-alias filter keeps out the rest
constexpr std::size_t ChunkProgrammeSamples = 64; // 8 ms of the band at a time
constexpr double BufferSeconds = 0.5;             // what the device holds for a reader that is late; more is lost
constexpr double PacketSeconds = 0.002;           // it hands samples over in packets of this much
constexpr std::uint64_t NoiseSeed = 0x4B56'4241'4E44'0001;
constexpr std::size_t LongestShortRead = 873;

} // namespace

BandStream::BandStream(const BandSettings &settings, SampleFormat format) : settings_(settings), format_(format) {}

void BandStream::activate()
{
    active_ = true;
    rate_ = 0; // the clock starts with the first read
}

void BandStream::deactivate() { active_ = false; }

void BandStream::restartClock(double rate)
{
    clockStart_ = Clock::now();
    rate_ = rate;
    taken_ = 0;
}

std::size_t BandStream::shortened(std::size_t count)
{
    random_ = random_ * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t draw = random_ >> 33;
    if (!settings_.shortReads || draw % 4 != 0)
        return count;
    return 1 + static_cast<std::size_t>((draw >> 2) % std::min(count, LongestShortRead));
}

int BandStream::read(void *buffer, std::size_t count, int &flags, long long &timeNs, long timeoutUs,
                     const DeviceTuning &tuning)
{
    flags = 0;
    const auto timeout = std::chrono::microseconds(std::max(timeoutUs, 0L));
    if (!active_) {
        std::this_thread::sleep_for(timeout);
        return SOAPY_SDR_TIMEOUT;
    }
    if (failed_)
        return SOAPY_SDR_STREAM_ERROR;
    if (settings_.failAfterSamples && delivered_ >= *settings_.failAfterSamples) {
        failed_ = true;
        SoapySDR::logf(SOAPY_SDR_ERROR, "kvband: the device is gone after %llu samples (fail_after)",
                       static_cast<unsigned long long>(delivered_));
        return SOAPY_SDR_STREAM_ERROR;
    }
    if (tuning.rate != rate_)
        restartClock(tuning.rate);
    if (settings_.overflowEverySamples && delivered_ >= nextOverflowAt_ && delivered_ > 0) {
        nextOverflowAt_ = delivered_ + *settings_.overflowEverySamples;
        taken_ += static_cast<std::uint64_t>(rate_ * PacketSeconds); // a packet lost
        return SOAPY_SDR_OVERFLOW;
    }
    if (!nextOverflowAt_ && settings_.overflowEverySamples)
        nextOverflowAt_ = *settings_.overflowEverySamples;

    std::size_t wanted = std::min(count, Mtu);
    if (settings_.failAfterSamples)
        wanted = std::min<std::size_t>(wanted, *settings_.failAfterSamples - delivered_);
    wanted = shortened(std::max<std::size_t>(wanted, 1));

    if (settings_.realTime) {
        const double pace = rate_ * (1 + settings_.clockPpm * 1e-6); // samples per second of the wall clock
        const auto due = [&](std::uint64_t samples) {
            return clockStart_
                   + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(samples) / pace));
        };
        const Clock::time_point now = Clock::now();
        const auto produced =
            static_cast<std::uint64_t>(std::chrono::duration<double>(now - clockStart_).count() * pace);
        if (produced > taken_ + static_cast<std::uint64_t>(BufferSeconds * rate_)) {
            taken_ = produced; // the reader fell behind: the device's buffer ran over
            return SOAPY_SDR_OVERFLOW;
        }
        const std::uint64_t packet = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(PacketSeconds * rate_));
        if (produced < taken_ + std::min<std::uint64_t>(wanted, packet)) {
            const Clock::time_point ready = due(taken_ + std::min<std::uint64_t>(wanted, packet));
            if (ready > now + timeout) {
                std::this_thread::sleep_for(timeout);
                return SOAPY_SDR_TIMEOUT;
            }
            std::this_thread::sleep_until(ready);
        }
        const auto available =
            static_cast<std::uint64_t>(std::chrono::duration<double>(Clock::now() - clockStart_).count() * pace);
        wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted, std::max<std::uint64_t>(available - taken_, 1)));
    }

    samples_.resize(wanted);
    generate(samples_, tuning);
    write(buffer, samples_, tuning.gainDb);
    timeNs = static_cast<long long>(static_cast<double>(taken_) * 1e9 / rate_);
    flags |= SOAPY_SDR_HAS_TIME;
    taken_ += wanted;
    delivered_ += wanted;
    return static_cast<int>(wanted);
}

void BandStream::generate(std::span<std::complex<float>> out, const DeviceTuning &tuning)
{
    if (tuning.version != builtVersion_ || !band_) {
        const kvband::BasebandRate rate = kvband::BasebandRate::at(tuning.rate);
        band_ = std::make_unique<kvband::SimulatedBaseband>(
            kvband::SimulatedBaseband::Window{tuning.centreHz, false, UsableFraction * tuning.rate, true}, rate,
            sceneTime_, NoiseSeed);
        chunk_.assign(ChunkProgrammeSamples * rate.interpolation, {});
        chunkUsed_ = chunk_.size();
        builtVersion_ = tuning.version;
    }
    for (std::size_t done = 0; done < out.size();) {
        if (chunkUsed_ == chunk_.size()) {
            band_->read(chunk_);
            chunkUsed_ = 0;
            sceneTime_ += static_cast<double>(chunk_.size()) / tuning.rate;
        }
        const std::size_t step = std::min(out.size() - done, chunk_.size() - chunkUsed_);
        std::copy_n(chunk_.begin() + static_cast<std::ptrdiff_t>(chunkUsed_), step,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
        chunkUsed_ += step;
        done += step;
    }
}

// Full scale is 1 (CF32) or 32767 (CS16); what the gain lifts past it clips, as an ADC does.
void BandStream::write(void *buffer, std::span<const std::complex<float>> samples, double gainDb) const
{
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20));
    const auto clip = [](float x) { return std::clamp(x, -1.0f, 1.0f); };
    if (format_ == SampleFormat::Cf32) {
        auto *out = static_cast<std::complex<float> *>(buffer);
        for (std::size_t i = 0; i < samples.size(); ++i)
            out[i] = {clip(samples[i].real() * gain), clip(samples[i].imag() * gain)};
        return;
    }
    auto *out = static_cast<std::int16_t *>(buffer);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[2 * i] = static_cast<std::int16_t>(std::lround(clip(samples[i].real() * gain) * 32767));
        out[2 * i + 1] = static_cast<std::int16_t>(std::lround(clip(samples[i].imag() * gain) * 32767));
    }
}

} // namespace kvband
