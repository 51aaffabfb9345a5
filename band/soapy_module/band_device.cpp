#include "band_device.h"

#include "tuning.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Errors.h>
#include <SoapySDR/Formats.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kvband {
namespace {

constexpr const char *GainName = "LNA";
constexpr const char *TunerName = "RF";
constexpr const char *CorrectionName = "CORR";
constexpr double MostPpm = 1000;
constexpr double HighestGainDb = 50;
// The simulated receiver's coverage: the band's HF stations (SSB at 7 and
// 14 MHz) are as much part of it as broadcast FM, so the device covers it all.
constexpr double LowestHz = static_cast<double>(kvband::LowestFrequencyHz);
constexpr double HighestHz = static_cast<double>(kvband::HighestFrequencyHz);

void requireReceive(int direction, std::size_t channel)
{
    if (direction != SOAPY_SDR_RX || channel != 0)
        throw std::invalid_argument("kvband: only receive channel 0");
}

} // namespace

BandDevice::BandDevice(const BandSettings &settings) : settings_(settings), correctionPpm_(settings.correctionPpm)
{
    tuning_.rate = settings_.firstRate();
    tunerHz_ = tunerFrequency(static_cast<double>(tuning_.centreHz));
    retune();
}

std::string BandDevice::getDriverKey() const { return DriverName; }
std::string BandDevice::getHardwareKey() const { return "kvband simulated band"; }

SoapySDR::Kwargs BandDevice::getHardwareInfo() const
{
    return {{"serial", Serial}, {"pace", settings_.realTime ? "real" : "fast"}};
}

std::size_t BandDevice::getNumChannels(int direction) const { return direction == SOAPY_SDR_RX ? 1 : 0; }

std::vector<std::string> BandDevice::getStreamFormats(int, std::size_t) const
{
    return {SOAPY_SDR_CF32, SOAPY_SDR_CS16};
}

std::string BandDevice::getNativeStreamFormat(int, std::size_t, double &fullScale) const
{
    fullScale = 1.0;
    return SOAPY_SDR_CF32;
}

SoapySDR::Stream *BandDevice::setupStream(int direction, const std::string &format,
                                          const std::vector<std::size_t> &channels, const SoapySDR::Kwargs &)
{
    requireReceive(direction, 0);
    if (channels.size() > 1 || (channels.size() == 1 && channels[0] != 0))
        throw std::invalid_argument("kvband: only receive channel 0");
    SampleFormat sampleFormat = SampleFormat::Cf32;
    if (format == SOAPY_SDR_CS16)
        sampleFormat = SampleFormat::Cs16;
    else if (format != SOAPY_SDR_CF32)
        throw std::invalid_argument("kvband: stream formats are CF32 and CS16, not " + format);
    return reinterpret_cast<SoapySDR::Stream *>(new BandStream(settings_, sampleFormat));
}

void BandDevice::closeStream(SoapySDR::Stream *stream) { delete reinterpret_cast<BandStream *>(stream); }

std::size_t BandDevice::getStreamMTU(SoapySDR::Stream *) const { return BandStream::Mtu; }

int BandDevice::activateStream(SoapySDR::Stream *stream, int flags, long long, std::size_t numElems)
{
    if (flags != 0 || numElems != 0)
        return SOAPY_SDR_NOT_SUPPORTED;
    reinterpret_cast<BandStream *>(stream)->activate();
    return 0;
}

int BandDevice::deactivateStream(SoapySDR::Stream *stream, int flags, long long)
{
    if (flags != 0)
        return SOAPY_SDR_NOT_SUPPORTED;
    reinterpret_cast<BandStream *>(stream)->deactivate();
    return 0;
}

int BandDevice::readStream(SoapySDR::Stream *stream, void *const *buffs, std::size_t numElems, int &flags,
                           long long &timeNs, long timeoutUs)
{
    auto &band = *reinterpret_cast<BandStream *>(stream);
    const int result = band.read(buffs[0], numElems, flags, timeNs, timeoutUs, tuning());
    wander(band);
    return result;
}

std::vector<std::string> BandDevice::listAntennas(int, std::size_t) const { return {"RX"}; }
std::string BandDevice::getAntenna(int, std::size_t) const { return "RX"; }

std::vector<std::string> BandDevice::listGains(int, std::size_t) const { return {GainName}; }

void BandDevice::setGain(int direction, std::size_t channel, double value)
{
    setGain(direction, channel, GainName, value);
}

void BandDevice::setGain(int direction, std::size_t channel, const std::string &name, double value)
{
    requireReceive(direction, channel);
    if (name != GainName)
        throw std::invalid_argument("kvband: no gain element " + name);
    const std::lock_guard lock(mutex_);
    tuning_.gainDb = std::clamp(value, 0.0, HighestGainDb);
}

double BandDevice::getGain(int, std::size_t) const { return tuning().gainDb; }
double BandDevice::getGain(int, std::size_t, const std::string &) const { return tuning().gainDb; }
SoapySDR::Range BandDevice::getGainRange(int, std::size_t) const { return {0, HighestGainDb, 1}; }
SoapySDR::Range BandDevice::getGainRange(int, std::size_t, const std::string &) const { return {0, HighestGainDb, 1}; }

void BandDevice::setFrequency(int direction, std::size_t channel, double frequency, const SoapySDR::Kwargs &args)
{
    setFrequency(direction, channel, "RF", frequency, args);
}

void BandDevice::setFrequency(int direction, std::size_t channel, const std::string &name, double frequency,
                              const SoapySDR::Kwargs &)
{
    requireReceive(direction, channel);
    const std::lock_guard lock(mutex_);
    if (name == CorrectionName) {
        correctionPpm_ = frequency;
    } else if (name == TunerName) {
        tunerHz_ = tunerFrequency(frequency);
    } else {
        throw std::invalid_argument("kvband: no frequency element " + name);
    }
    retune();
}

// Where its tuner goes when asked for hz: within its reach, on its step; nowhere when its centre is fixed.
std::int64_t BandDevice::tunerFrequency(double hz) const
{
    if (settings_.fixedCentreHz)
        return *settings_.fixedCentreHz;
    const double lowest = settings_.lowestTunedHz ? static_cast<double>(*settings_.lowestTunedHz) : LowestHz;
    const double highest = settings_.highestTunedHz ? static_cast<double>(*settings_.highestTunedHz) : HighestHz;
    auto tuned = static_cast<std::int64_t>(std::llround(std::clamp(hz, lowest, highest)));
    if (settings_.frequencyStepHz) {
        const std::int64_t step = *settings_.frequencyStepHz;
        tuned = (tuned + step / 2) / step * step;
    }
    return tuned;
}

// Its overall frequency, where it really listens: the tuner's, corrected.
void BandDevice::retune()
{
    const auto centre =
        static_cast<std::int64_t>(std::llround(static_cast<double>(tunerHz_) * (1 + correctionPpm_ * 1e-6)));
    if (centre != tuning_.centreHz) {
        tuning_.centreHz = centre;
        ++tuning_.version;
    }
}

double BandDevice::getFrequency(int, std::size_t) const { return static_cast<double>(tuning().centreHz); }

double BandDevice::getFrequency(int, std::size_t, const std::string &name) const
{
    const std::lock_guard lock(mutex_);
    if (name == CorrectionName)
        return correctionPpm_;
    if (name == TunerName)
        return static_cast<double>(tunerHz_);
    throw std::invalid_argument("kvband: no frequency element " + name);
}

std::vector<std::string> BandDevice::listFrequencies(int, std::size_t) const
{
    if (settings_.correctionPpm != 0)
        return {TunerName, CorrectionName};
    return {TunerName};
}

SoapySDR::RangeList BandDevice::getFrequencyRange(int, std::size_t) const
{
    if (settings_.fixedCentreHz)
        return {{static_cast<double>(*settings_.fixedCentreHz), static_cast<double>(*settings_.fixedCentreHz)}};
    return {{LowestHz, HighestHz}};
}

SoapySDR::RangeList BandDevice::getFrequencyRange(int direction, std::size_t channel, const std::string &name) const
{
    if (name == CorrectionName)
        return {{-MostPpm, MostPpm}};
    return getFrequencyRange(direction, channel);
}

bool BandDevice::hasFrequencyCorrection(int, std::size_t) const { return settings_.correctionPpm != 0; }

void BandDevice::setFrequencyCorrection(int direction, std::size_t channel, double ppm)
{
    setFrequency(direction, channel, CorrectionName, ppm, {});
}

double BandDevice::getFrequencyCorrection(int, std::size_t) const
{
    const std::lock_guard lock(mutex_);
    return correctionPpm_;
}

void BandDevice::setSampleRate(int direction, std::size_t channel, double rate)
{
    requireReceive(direction, channel);
    double runs = rate;
    if (settings_.keptRate) {
        runs = *settings_.keptRate; // the call succeeds all the same
    } else if (settings_.onlyRate) {
        if (rate != *settings_.onlyRate)
            throw std::invalid_argument("kvband: sample rate " + std::to_string(rate) + " is refused; it runs at "
                                        + std::to_string(*settings_.onlyRate) + " alone");
    } else if (settings_.rateStep) {
        runs = std::max(1.0, std::round(rate / *settings_.rateStep)) * *settings_.rateStep;
    } else if (std::find(settings_.sampleRates.begin(), settings_.sampleRates.end(), rate)
               == settings_.sampleRates.end()) {
        throw std::invalid_argument("kvband: sample rate " + std::to_string(rate) + " is not offered");
    }
    const std::lock_guard lock(mutex_);
    if (runs != tuning_.rate) {
        tuning_.rate = runs;
        ++tuning_.version;
    }
}

double BandDevice::getSampleRate(int, std::size_t) const { return tuning().rate; }
std::vector<double> BandDevice::listSampleRates(int, std::size_t) const { return settings_.sampleRates; }

SoapySDR::RangeList BandDevice::getSampleRateRange(int, std::size_t) const
{
    SoapySDR::RangeList ranges;
    for (double rate : settings_.sampleRates)
        ranges.emplace_back(rate, rate);
    return ranges;
}

// A device that moves by itself: once, after wander_after samples of a stream.
void BandDevice::wander(const BandStream &stream)
{
    if (!settings_.wanderAfterSamples || wandered_ || stream.delivered() < *settings_.wanderAfterSamples)
        return;
    const std::lock_guard lock(mutex_);
    wandered_ = true;
    tunerHz_ += settings_.wanderHz;
    retune();
}

DeviceTuning BandDevice::tuning() const
{
    const std::lock_guard lock(mutex_);
    return tuning_;
}

} // namespace kvband
