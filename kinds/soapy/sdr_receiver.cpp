#include "sdr_receiver.h"

#include "sdr_status.h"
#include "sdr_stream.h"

#include "kv_contract.h"
#include "sound_library.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Formats.hpp>

#include <algorithm>
#include <limits>

namespace kvsoapy {
namespace {

// 64 ms chunks, 100 ms between wakes: what the clock bridge's queue is sized for.
constexpr std::size_t SpeakerChunkSamples = 512;
constexpr std::uint32_t SpeakerLatencyMs = 150;
constexpr std::uint32_t SpeakerWakeMs = 100;

FrequencySpan spanOf(const SoapySDR::RangeList &ranges)
{
    FrequencySpan span{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const SoapySDR::Range &range : ranges) {
        span.lowestHz = std::min(span.lowestHz, range.minimum());
        span.highestHz = std::max(span.highestHz, range.maximum());
    }
    return span;
}

} // namespace

SdrReceiver::SdrReceiver(FoundDevice found, const SoapySettings &settings,
                         std::shared_ptr<kvchain::DesignCache> designs)
    : settings_(settings), found_(std::move(found)), designs_(std::move(designs)),
      watch_("soapy device " + settings_.argsText)
{
    SoapySDR::Device &device = *found_.device;
    if (device.getNumChannels(SOAPY_SDR_RX) == 0)
        throw std::runtime_error("the device has no receive channel");
    const SoapySDR::RangeList frequencies = device.getFrequencyRange(SOAPY_SDR_RX, 0);
    if (frequencies.empty())
        throw std::runtime_error("the device gives no frequency range");
    span_ = spanOf(frequencies);
    rates_.listed = device.listSampleRates(SOAPY_SDR_RX, 0);
    for (const SoapySDR::Range &range : device.getSampleRateRange(SOAPY_SDR_RX, 0))
        rates_.ranges.push_back({range.minimum(), range.maximum()});

    hasGains_ = !device.listGains(SOAPY_SDR_RX, 0).empty();
    hasGainMode_ = device.hasGainMode(SOAPY_SDR_RX, 0);
    if (hasGains_) {
        gainRange_ = device.getGainRange(SOAPY_SDR_RX, 0);
        baseGainDb_ = std::clamp(settings_.gainDb.value_or((gainRange_.minimum() + gainRange_.maximum()) / 2),
                                 gainRange_.minimum(), gainRange_.maximum());
    }

    const std::vector<std::string> formats = device.getStreamFormats(SOAPY_SDR_RX, 0);
    const bool floats = std::find(formats.begin(), formats.end(), SOAPY_SDR_CF32) != formats.end();
    if (!floats && std::find(formats.begin(), formats.end(), SOAPY_SDR_CS16) == formats.end())
        throw std::runtime_error("the device streams neither CF32 nor CS16");
    format_ = floats ? IqFormat::Cf32 : IqFormat::Cs16;
    stream_ = StreamHandle(&device, device.setupStream(SOAPY_SDR_RX, floats ? SOAPY_SDR_CF32 : SOAPY_SDR_CS16, {0}));

    kvreceiver::Tuning start;
    {
        auto held = reported_.hold(); // no worker yet: the device's calls may be made under it
        for (Mode mode : {Mode::WideFm, Mode::NarrowFm, Mode::Am})
            if (planFor(mode, rates_)) {
                start.mode = mode;
                break;
            }
        if (!planFor(start.mode, rates_))
            throw std::runtime_error("the device offers no sample rate that carries any mode");
        // What the device runs at when asked each mode's rate, so that a station's
        // frequency is foretold from the real rate before the worker tuned it.
        for (Mode mode : {Mode::WideFm, Mode::NarrowFm})
            if (const std::optional<kvchain::FrontEndPlan> plan = planFor(mode, rates_))
                held->ratesRun[plan->deviceRate] = askRate(plan->deviceRate);
        start.frequencyHz = predicted(*held, kvchain::DefaultFrequencyHz, start.mode);
    }
    const std::string name = "soapy device " + settings_.argsText;
    kvreceiver::ChainReceiver::Setup setup{kvreceiver::ChainReceiver::Clock::Device, name, std::nullopt, start};
    if (!settings_.noAudioOut)
        setup.speaker = kvreceiver::ChainReceiver::Speaker{
            {settings_.audioOut, name, SpeakerChunkSamples, SpeakerLatencyMs, SpeakerWakeMs},
            sound::SoundLibrary::besideThisKind()};
    watch_.start();
    core_ = std::make_unique<kvreceiver::ChainReceiver>(std::make_unique<Kind>(*this), std::move(setup));
}

SdrReceiver::~SdrReceiver()
{
    watch_.stop(); // a worker still inside a call is the background's now
    core_.reset(); // its worker first, then the speaker
    stream_.reset();
    found_.device.reset();
}

// Its centres' range, widened by the farthest a station is heard from a
// centre at a rate the device runs at, in the mode that reaches farthest.
std::pair<std::int64_t, std::int64_t> SdrReceiver::tunableHz() const
{
    double reach = 0;
    reported_.read([&](const Reported &s) {
        for (Mode mode : {Mode::WideFm, Mode::NarrowFm})
            if (const UsableBand band = usableIn(s, mode); !band.empty())
                reach = std::max(reach, band.farthestHz);
    });
    return {static_cast<std::int64_t>(std::max(0.0, std::ceil(span_.lowestHz - reach))),
            static_cast<std::int64_t>(std::floor(span_.highestHz + reach))};
}

// The usable band in the mode at the rate the device runs at when asked
// the mode's (or else at that rate).
UsableBand SdrReceiver::usableIn(const Reported &reported, Mode mode) const
{
    const std::optional<kvchain::FrontEndPlan> plan = planFor(mode, rates_);
    double rate = plan ? plan->deviceRate : 0;
    if (const auto ran = reported.ratesRun.find(rate); ran != reported.ratesRun.end())
        rate = ran->second;
    return usableBand(needsOf(mode), rate);
}

// Until the worker tuned: the station within what the device's range and
// the rate it runs at reach (on a fixed centre, outside its DC spike).
std::int64_t SdrReceiver::predicted(const Reported &reported, std::int64_t stationHz, Mode mode) const
{
    const UsableBand band = usableIn(reported, mode);
    if (span_.lowestHz == span_.highestHz)
        return heardIn(band, span_.lowestHz, stationHz);
    return reachable(span_, band, stationHz);
}

bool SdrReceiver::setFrequency(std::int64_t hz)
{
    core_->setFrequency(hz);
    return true;
}

// Until the worker tuned the station asked, where it is foretold.
std::int64_t SdrReceiver::frequency() const
{
    const kvreceiver::Tuning wish = core_->tuning();
    return reported_.read([&](const Reported &s) {
        if (s.tuning && s.tuning->stationHz == wish.frequencyHz && s.tuning->mode == wish.mode)
            return s.tuning->heardHz;
        return predicted(s, wish.frequencyHz, wish.mode);
    });
}

bool SdrReceiver::setMode(std::int32_t code)
{
    const std::optional<Mode> asked = kv::modeFromCode(code);
    if (!asked || !planFor(*asked, rates_))
        return false;
    core_->setMode(*asked);
    return true;
}

void SdrReceiver::prepareMode(std::int32_t code)
{
    if (const std::optional<Mode> mode = kv::modeFromCode(code))
        core_->prepareMode(*mode);
}

std::uint32_t SdrReceiver::ownControls() const
{
    return (1u << KV_CONTROL_ATTENUATOR) | (1u << KV_CONTROL_MUTE) | (1u << KV_CONTROL_AUDIO_SOURCE)
           | (hasGainMode_ ? 1u << KV_CONTROL_AGC : 0u);
}

std::string SdrReceiver::status() const
{
    SdrStatus status;
    status.device = SoapySDR::KwargsToString(found_.found);
    status.failure = core_->failure();
    status.powerOn = power();
    if (const std::optional<DeviceTuning> tuning = reported_.read([](const Reported &s) { return s.tuning; }))
        status.reported = SdrStatus::Reported{tuning->rate,          tuning->askedRate, tuning->centreHz,
                                              tuning->askedCentreHz, tuning->heardHz,   tuning->atCentre};
    status.samples = counters_.samples.load();
    status.overflows = counters_.overflows.load();
    status.timeouts = counters_.timeouts.load();
    status.errors = counters_.errors.load();
    status.core = core_->status();
    return statusText(status);
}

} // namespace kvsoapy
