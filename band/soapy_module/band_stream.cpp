#include "band_stream.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Errors.h>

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

} // namespace

BandStream::BandStream(const BandSettings &settings, SampleFormat format)
    : settings_(settings), format_(format), faults_(settings)
{
}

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

int BandStream::read(void *buffer, std::size_t count, int &flags, long long &timeNs, long timeoutUs,
                     const DeviceTuning &tuning)
{
    flags = 0;
    const auto timeout = std::chrono::microseconds(std::max(timeoutUs, 0L));
    if (!active_) {
        std::this_thread::sleep_for(timeout);
        return SOAPY_SDR_TIMEOUT;
    }
    if (faults_.gone(delivered_))
        return SOAPY_SDR_STREAM_ERROR;
    if (tuning.rate != rate_)
        restartClock(tuning.rate);
    if (faults_.overflowDue(delivered_)) {
        taken_ += static_cast<std::uint64_t>(rate_ * PacketSeconds); // a packet lost
        return SOAPY_SDR_OVERFLOW;
    }
    std::size_t wanted = faults_.allowed(std::min(count, Mtu), delivered_);
    if (settings_.realTime) {
        const int ready = paced(wanted, timeout);
        if (ready < 0)
            return ready;
        wanted = static_cast<std::size_t>(ready);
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

int BandStream::paced(std::size_t wanted, std::chrono::microseconds timeout)
{
    const double pace = rate_ * (1 + settings_.clockPpm * 1e-6); // samples per second of the wall clock
    const auto due = [&](std::uint64_t samples) {
        return clockStart_
               + std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(static_cast<double>(samples) / pace));
    };
    const Clock::time_point now = Clock::now();
    const auto produced = static_cast<std::uint64_t>(std::chrono::duration<double>(now - clockStart_).count() * pace);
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
    return static_cast<int>(std::min<std::uint64_t>(wanted, std::max<std::uint64_t>(available - taken_, 1)));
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
