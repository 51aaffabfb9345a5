// The simulated band as a SoapySDR device, driver "kvband": one receive
// channel over the simulated receiver's coverage with the same stations and
// noise, one gain element, and the sample rates and quirks of band_settings.h. Any
// SoapySDR program can open it (SOAPY_SDR_PLUGIN_PATH names this module's folder).
#pragma once

#include "band_settings.h"
#include "band_stream.h"

#include <SoapySDR/Device.hpp>

#include <mutex>

namespace kvband {

class BandDevice final : public SoapySDR::Device {
public:
    explicit BandDevice(const BandSettings &settings);

    std::string getDriverKey() const override;
    std::string getHardwareKey() const override;
    SoapySDR::Kwargs getHardwareInfo() const override;
    std::size_t getNumChannels(int direction) const override;

    std::vector<std::string> getStreamFormats(int direction, std::size_t channel) const override;
    std::string getNativeStreamFormat(int direction, std::size_t channel, double &fullScale) const override;
    SoapySDR::Stream *setupStream(int direction, const std::string &format, const std::vector<std::size_t> &channels,
                                  const SoapySDR::Kwargs &args) override;
    void closeStream(SoapySDR::Stream *stream) override;
    std::size_t getStreamMTU(SoapySDR::Stream *stream) const override;
    int activateStream(SoapySDR::Stream *stream, int flags, long long timeNs, std::size_t numElems) override;
    int deactivateStream(SoapySDR::Stream *stream, int flags, long long timeNs) override;
    int readStream(SoapySDR::Stream *stream, void *const *buffs, std::size_t numElems, int &flags, long long &timeNs,
                   long timeoutUs) override;

    std::vector<std::string> listAntennas(int direction, std::size_t channel) const override;
    std::string getAntenna(int direction, std::size_t channel) const override;

    std::vector<std::string> listGains(int direction, std::size_t channel) const override;
    void setGain(int direction, std::size_t channel, double value) override;
    void setGain(int direction, std::size_t channel, const std::string &name, double value) override;
    double getGain(int direction, std::size_t channel) const override;
    double getGain(int direction, std::size_t channel, const std::string &name) const override;
    SoapySDR::Range getGainRange(int direction, std::size_t channel) const override;
    SoapySDR::Range getGainRange(int direction, std::size_t channel, const std::string &name) const override;

    void setFrequency(int direction, std::size_t channel, double frequency, const SoapySDR::Kwargs &args) override;
    void setFrequency(int direction, std::size_t channel, const std::string &name, double frequency,
                      const SoapySDR::Kwargs &args) override;
    double getFrequency(int direction, std::size_t channel) const override;
    double getFrequency(int direction, std::size_t channel, const std::string &name) const override;
    std::vector<std::string> listFrequencies(int direction, std::size_t channel) const override;
    SoapySDR::RangeList getFrequencyRange(int direction, std::size_t channel) const override;
    SoapySDR::RangeList getFrequencyRange(int direction, std::size_t channel, const std::string &name) const override;

    bool hasFrequencyCorrection(int direction, std::size_t channel) const override;
    void setFrequencyCorrection(int direction, std::size_t channel, double ppm) override;
    double getFrequencyCorrection(int direction, std::size_t channel) const override;

    void setSampleRate(int direction, std::size_t channel, double rate) override;
    double getSampleRate(int direction, std::size_t channel) const override;
    std::vector<double> listSampleRates(int direction, std::size_t channel) const override;
    SoapySDR::RangeList getSampleRateRange(int direction, std::size_t channel) const override;

private:
    DeviceTuning tuning() const;
    std::int64_t tunerFrequency(double hz) const;
    void retune(); // with mutex_ held
    void wander(const BandStream &stream);

    const BandSettings settings_;
    mutable std::mutex mutex_;
    DeviceTuning tuning_;
    std::int64_t tunerHz_ = 0;
    double correctionPpm_ = 0;
    bool wandered_ = false;
};

} // namespace kvband
