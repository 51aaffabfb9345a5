#include "sdr_stream.h"

#include "kv_contract.h"
#include "receiver_defaults.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Errors.hpp>

#include <algorithm>
#include <cmath>

namespace kvsoapy {
namespace {

constexpr double QuietChannelMw = 1e-12; // -90 dBm: where the AGC starts before it measured anything
constexpr double SameFrequencyHz = 0.5;  // a centre read back in floating point may not come back bit for bit
// A station heard on the device's DC spike has the spike taken out by a
// high-pass a tenth of the lowest audio a channel keeps (SSB's 300 Hz, then
// 0.04 dB down); not in AM, whose carrier sits there: the spike adds to the
// carrier, which the envelope detector and its own DC block take as it is.
constexpr double LowestChannelAudioHz = 300;
constexpr double DcSpikeCornerHz = LowestChannelAudioHz / 10;

kvchain::ChainConfig chainConfig(Mode mode) { return {kv::isWideFm(mode) ? Mode::WideFm : mode, kv::isWideFm(mode)}; }

} // namespace

// The device's IQ stream for one tuning, mixed from where the device says
// it is, until the core leaves the tuning or the device moves.
class SdrReceiver::Stream final : public kvreceiver::KindBaseband {
public:
    explicit Stream(SdrReceiver &receiver) : receiver_(receiver) {}

    Tuned tune(const kvreceiver::Tuning &wish, const Context &context) override;
    // The rate and centre are read back after every block of audio.
    std::optional<Tuned> follow(const Context &context) override;
    void idle() override { receiver_.deactivate(); }

private:
    Tuned listen(const Context &context);

    SdrReceiver &receiver_;
    kvchain::FrontEndPlan asked_;
    DeviceTuning tuning_;
    float scale_ = 1;
};

std::unique_ptr<kvreceiver::KindBaseband> SdrReceiver::Kind::openBaseband()
{
    return std::make_unique<Stream>(receiver_);
}

void SdrReceiver::Kind::prepare(const kvreceiver::Tuning &tuning)
{
    receiver_.designs_->designFor(chainConfig(tuning.mode));
}

kvreceiver::KindBaseband::Tuned SdrReceiver::Stream::tune(const kvreceiver::Tuning &wish, const Context &context)
{
    SoapySDR::Device &device = *receiver_.found_.device;
    asked_ = *planFor(wish.mode, receiver_.rates_);
    tuning_ = receiver_.tune(wish, asked_);
    receiver_.applyGain(wish);
    if (!receiver_.active_) {
        const int result =
            receiver_.watch_("activateStream", [&] { return device.activateStream(receiver_.stream_.get()); });
        if (result != 0)
            throw StreamFailed(std::string("activateStream: ") + SoapySDR::errToStr(result));
        receiver_.active_ = true;
    }

    // |x|^2 in mW at the antenna: back through the device's gain, with the
    // user's calibration; the attenuator's loss stays in, as on any receiver.
    const double deviceGain =
        receiver_.hasGains_ ? receiver_.watch_("getGain", [&] { return device.getGain(SOAPY_SDR_RX, 0); }) : 0;
    const double attenuation = wish.attenuatorOn ? kvchain::AttenuatorDb : 0;
    scale_ = static_cast<float>(std::pow(10.0, (receiver_.settings_.calibrationDb - deviceGain - attenuation) / 20));
    return listen(context);
}

std::optional<kvreceiver::KindBaseband::Tuned> SdrReceiver::Stream::follow(const Context &context)
{
    SoapySDR::Device &device = *receiver_.found_.device;
    const double rate = receiver_.watch_("getSampleRate", [&] { return device.getSampleRate(SOAPY_SDR_RX, 0); });
    const double centre = receiver_.watch_("getFrequency", [&] { return device.getFrequency(SOAPY_SDR_RX, 0); });
    if ((rate <= 0 || rate == tuning_.rate) && std::abs(centre - tuning_.centreHz) <= SameFrequencyHz)
        return std::nullopt;
    tuning_.rate = rate > 0 ? rate : tuning_.rate;
    tuning_.centreHz = centre;
    hear(tuning_);
    return listen(context);
}

// Once for each place the device reports: it may move by itself.
kvreceiver::KindBaseband::Tuned SdrReceiver::Stream::listen(const Context &context)
{
    receiver_.publish(tuning_);
    kvchain::FrontEndPlan plan = asked_;
    plan.deviceRate = tuning_.rate;
    plan.offsetHz = tuning_.centreHz - static_cast<double>(tuning_.heardHz);
    auto source = std::make_unique<DeviceBaseband>(*receiver_.found_.device, receiver_.stream_.get(), receiver_.format_,
                                                   plan, scale_, receiver_.counters_, receiver_.watch_,
                                                   [context] { return context.leftBehind(); });
    source->onOverflow([this] {
        receiver_.overflowed_.setIn(
            kvlib::line("soapy device " + receiver_.settings_.argsText
                        + ": the device overflowed, samples were lost (counted in its status)"));
    });
    if (tuning_.atCentre && tuning_.mode != Mode::Am)
        source->removeDc(DcSpikeCornerHz);
    return {receiver_.designs_->designFor(chainConfig(tuning_.mode)), std::move(source),
            context.lastPowerMw().value_or(QuietChannelMw)};
}

void SdrReceiver::deactivate() noexcept
{
    if (!active_)
        return;
    active_ = false;
    try {
        watch_("deactivateStream", [&] { return found_.device->deactivateStream(stream_.get()); });
    } catch (...) {
    }
}

// A device that refuses a rate keeps its own; either way the rate it reports is the one it runs at.
double SdrReceiver::askRate(double rate)
{
    SoapySDR::Device &device = *found_.device;
    if (rate != askedRate_) {
        deactivate(); // many devices take a new rate only while stopped
        askedRate_ = rate;
        try {
            watch_("setSampleRate", [&] { device.setSampleRate(SOAPY_SDR_RX, 0, rate); });
        } catch (const std::exception &) {
        }
    }
    const double reported = watch_("getSampleRate", [&] { return device.getSampleRate(SOAPY_SDR_RX, 0); });
    return reported > 0 ? reported : rate;
}

// Its steps may be coarse, its range narrower than it says, its centre
// fixed: where it is is what it reports, its overall frequency.
double SdrReceiver::askCentre(double centreHz)
{
    SoapySDR::Device &device = *found_.device;
    watch_("setFrequency",
           [&] { device.setFrequency(SOAPY_SDR_RX, 0, std::clamp(centreHz, span_.lowestHz, span_.highestHz)); });
    return watch_("getFrequency", [&] { return device.getFrequency(SOAPY_SDR_RX, 0); });
}

// The centre a quarter of the real rate from the station, else on its
// other side; a station neither leaves in the usable band is heard on the
// last one's DC spike when it lies there, else at the nearest frequency the
// last one holds.
SdrReceiver::DeviceTuning SdrReceiver::tune(const kvreceiver::Tuning &wish, const kvchain::FrontEndPlan &plan)
{
    DeviceTuning tuning;
    tuning.stationHz = wish.frequencyHz;
    tuning.mode = wish.mode;
    tuning.askedRate = plan.deviceRate;
    tuning.rate = askRate(plan.deviceRate);
    reported_.change([&](Reported &s) { s.ratesRun[plan.deviceRate] = tuning.rate; });
    const ModeNeeds needs = needsOf(wish.mode);
    const UsableBand band = usableBand(needs, tuning.rate);
    const double offset = offsetWithin(span_, wish.frequencyHz, preferredOffset(needs, tuning.rate));
    const auto station = static_cast<double>(wish.frequencyHz);
    for (double side : {offset, -offset}) {
        tuning.askedCentreHz = station + side;
        tuning.centreHz = askCentre(tuning.askedCentreHz);
        if (band.holds(station - tuning.centreHz))
            break;
    }
    hear(tuning);
    return tuning;
}

void SdrReceiver::hear(DeviceTuning &tuning)
{
    const UsableBand band = usableBand(needsOf(tuning.mode), tuning.rate);
    tuning.heardHz = heardIn(band, tuning.centreHz, tuning.stationHz);
    tuning.atCentre = band.onDcSpike(static_cast<double>(tuning.heardHz) - tuning.centreHz);
}

void SdrReceiver::applyGain(const kvreceiver::Tuning &wish)
{
    SoapySDR::Device &device = *found_.device;
    if (hasGainMode_)
        watch_("setGainMode", [&] { device.setGainMode(SOAPY_SDR_RX, 0, wish.agcOn); });
    if (hasGains_) {
        const double gain =
            wish.attenuatorOn ? std::max(gainRange_.minimum(), baseGainDb_ - kvchain::AttenuatorDb) : baseGainDb_;
        watch_("setGain", [&] { device.setGain(SOAPY_SDR_RX, 0, gain); });
    }
}

void SdrReceiver::publish(const DeviceTuning &tuning)
{
    reported_.change([&](Reported &s) { s.tuning = tuning; });
}

} // namespace kvsoapy
