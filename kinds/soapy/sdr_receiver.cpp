#include "sdr_receiver.h"

#include "sdr_audio.h"

#include "kv_contract.h"
#include "meters.h"
#include "output_scales.h"
#include "receiver_chain.h"
#include "sound_library.h"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kvsoapy {
namespace {

constexpr std::size_t RingSamples = kv::StreamSampleRate; // a second of audio for a recording that falls behind
constexpr std::size_t ChunkSamples = 256;                 // 32 ms of audio at a time: meters and recording stay fresh
// 64 ms chunks, 100 ms between wakes: what the clock bridge's queue is sized for.
constexpr std::size_t SpeakerChunkSamples = 512;
constexpr std::uint32_t SpeakerLatencyMs = 150;
constexpr std::uint32_t SpeakerWakeMs = 100;
constexpr double QuietChannelMw = 1e-12; // -90 dBm: where the AGC starts before it measured anything
constexpr double SameFrequencyHz = 0.5;  // a centre read back in floating point may not come back bit for bit
// A station heard on the device's DC spike has the spike taken out by a
// high-pass a tenth of the lowest audio a channel keeps (SSB's 300 Hz, then
// 0.04 dB down); not in AM, whose carrier sits there: the spike adds to the
// carrier, which the envelope detector and its own DC block take as it is.
constexpr double LowestChannelAudioHz = 300;
constexpr double DcSpikeCornerHz = LowestChannelAudioHz / 10;

kvchain::ChainConfig chainConfig(Mode mode) { return {kv::isWideFm(mode) ? Mode::WideFm : mode, kv::isWideFm(mode)}; }

FrequencySpan spanOf(const SoapySDR::RangeList &ranges)
{
    FrequencySpan span{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const SoapySDR::Range &range : ranges) {
        span.lowestHz = std::min(span.lowestHz, range.minimum());
        span.highestHz = std::max(span.highestHz, range.maximum());
    }
    return span;
}

// What the speaker plays: the SDR's audio, brought onto the sound card's clock.
class BridgedAudio final : public kvchain::AudioSource {
public:
    explicit BridgedAudio(std::shared_ptr<ClockBridge> bridge) : bridge_(std::move(bridge)) {}
    void fill(std::span<std::int16_t> samples) override { bridge_->take(samples); }

private:
    std::shared_ptr<ClockBridge> bridge_;
};

} // namespace

SdrReceiver::SdrReceiver(FoundDevice found, const SoapySettings &settings,
                         std::shared_ptr<kvchain::DesignCache> designs)
    : settings_(settings), found_(std::move(found)), designs_(std::move(designs)),
      watch_("soapy device " + settings_.argsText), ring_(RingSamples)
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

    {
        auto held = shared_.hold(); // no worker yet: the device's calls may be made under it
        Wish &wish = held->wish;
        for (Mode mode : {Mode::WideFm, Mode::NarrowFm, Mode::Am})
            if (planFor(mode, rates_)) {
                wish.mode = mode;
                break;
            }
        if (!planFor(wish.mode, rates_))
            throw std::runtime_error("the device offers no sample rate that carries any mode");
        // What the device runs at when asked each mode's rate, so that a station's
        // frequency is foretold from the real rate before the worker tuned it.
        for (Mode mode : {Mode::WideFm, Mode::NarrowFm})
            if (const std::optional<kvchain::FrontEndPlan> plan = planFor(mode, rates_))
                held->ratesRun[plan->deviceRate] = askRate(plan->deviceRate);
        wish.stationHz = predicted(*held, kvchain::DefaultFrequencyHz, wish.mode);
        wish.predictedHz = wish.stationHz;
        designs_->designFor(chainConfig(wish.mode)); // now rather than at the first reading
    }
    if (!settings_.noAudioOut && kvspeaker::speakersEnabled())
        speaker_ = std::make_unique<kvspeaker::ReceiverSpeaker>(
            std::make_unique<BridgedAudio>(bridge_),
            kvspeaker::ReceiverSpeaker::Settings{settings_.audioOut, "soapy device " + settings_.argsText,
                                                 SpeakerChunkSamples, SpeakerLatencyMs, SpeakerWakeMs},
            sound::SoundLibrary::besideThisKind());
    watch_.start();
    worker_ = std::thread(&SdrReceiver::run, this);
}

SdrReceiver::~SdrReceiver()
{
    shared_.stop();
    watch_.stop(); // a worker still inside a call is the background's now
    worker_.join();
    speaker_.reset();
    stream_.reset();
    found_.device.reset();
}

void SdrReceiver::changeChannel(const std::function<void(Shared &)> &change)
{
    shared_.change([&](Shared &s) {
        change(s);
        ++s.wish.channelVersion;
    });
}

// Its centres' range, widened by the farthest a station is heard from a
// centre at a rate the device runs at, in the mode that reaches farthest.
std::pair<std::int64_t, std::int64_t> SdrReceiver::tunableHz() const
{
    double reach = 0;
    shared_.read([&](const Shared &s) {
        for (Mode mode : {Mode::WideFm, Mode::NarrowFm})
            if (const UsableBand band = usableIn(s, mode); !band.empty())
                reach = std::max(reach, band.farthestHz);
    });
    return {static_cast<std::int64_t>(std::max(0.0, std::ceil(span_.lowestHz - reach))),
            static_cast<std::int64_t>(std::floor(span_.highestHz + reach))};
}

// The usable band in the mode at the rate the device runs at when asked
// the mode's (or else at that rate).
UsableBand SdrReceiver::usableIn(const Shared &shared, Mode mode) const
{
    const std::optional<kvchain::FrontEndPlan> plan = planFor(mode, rates_);
    double rate = plan ? plan->deviceRate : 0;
    if (const auto ran = shared.ratesRun.find(rate); ran != shared.ratesRun.end())
        rate = ran->second;
    return usableBand(needsOf(mode), rate);
}

// Until the worker tuned: the station within what the device's range and
// the rate it runs at reach (on a fixed centre, outside its DC spike).
std::int64_t SdrReceiver::predicted(const Shared &shared, std::int64_t stationHz, Mode mode) const
{
    const UsableBand band = usableIn(shared, mode);
    if (span_.lowestHz == span_.highestHz)
        return heardIn(band, span_.lowestHz, stationHz);
    return reachable(span_, band, stationHz);
}

bool SdrReceiver::setFrequency(std::int64_t hz)
{
    changeChannel([&](Shared &s) {
        s.wish.stationHz = hz;
        s.wish.predictedHz = predicted(s, hz, s.wish.mode);
        ++s.wish.tuningVersion;
    });
    return true;
}

std::int64_t SdrReceiver::frequency() const
{
    return shared_.read([](const Shared &s) {
        if (s.tuning && s.tuning->tuningVersion == s.wish.tuningVersion)
            return s.tuning->heardHz;
        return s.wish.predictedHz;
    });
}

bool SdrReceiver::setMode(std::int32_t code)
{
    const std::optional<Mode> asked = kv::modeFromCode(code);
    if (!asked || !planFor(*asked, rates_))
        return false;
    const Mode mode = *asked;
    designs_->designFor(chainConfig(mode));
    changeChannel([&](Shared &s) {
        s.wish.mode = mode;
        s.wish.predictedHz = predicted(s, s.wish.stationHz, mode);
        ++s.wish.tuningVersion;
    });
    return true;
}

void SdrReceiver::prepareMode(std::int32_t code)
{
    if (const std::optional<Mode> mode = kv::modeFromCode(code))
        designs_->designFor(chainConfig(*mode));
}

std::int32_t SdrReceiver::mode() const
{
    return kv::modeCode(shared_.read([](const Shared &s) { return s.wish.mode; }));
}

void SdrReceiver::setVolume(std::int32_t volume)
{
    shared_.change([&](Shared &s) { s.wish.volume = std::clamp(volume, 0, MaxVolume); });
}

std::int32_t SdrReceiver::volume() const
{
    return shared_.read([](const Shared &s) { return s.wish.volume; });
}

void SdrReceiver::setPower(bool on)
{
    shared_.change([&](Shared &s) {
        s.wish.power = on;
        // From now on a recording waits for the worker's audio, also while the stream starts.
        ring_.setFlowing(on && s.failure.empty());
    });
}

bool SdrReceiver::power() const
{
    return shared_.read([](const Shared &s) { return s.wish.power; });
}

std::uint32_t SdrReceiver::ownControls() const
{
    return (1u << KV_CONTROL_ATTENUATOR) | (1u << KV_CONTROL_MUTE) | (1u << KV_CONTROL_AUDIO_SOURCE)
           | (hasGainMode_ ? 1u << KV_CONTROL_AGC : 0u);
}

bool SdrReceiver::setControl(KvControl which, std::int32_t value)
{
    if (which == KV_CONTROL_ATTENUATOR) {
        changeChannel([&](Shared &s) { s.wish.attenuator = value; });
    } else if (which == KV_CONTROL_AGC) {
        changeChannel([&](Shared &s) { s.wish.agc = value; });
    } else if (which == KV_CONTROL_MUTE) {
        shared_.change([&](Shared &s) { s.wish.mute = value; });
    } else if (which == KV_CONTROL_AUDIO_SOURCE) {
        shared_.change([&](Shared &s) { s.wish.audioSource = value; });
        if (speaker_)
            speaker_->setPlaybackSource(value == 1);
    }
    return true;
}

std::int32_t SdrReceiver::control(KvControl which) const
{
    const Wish wish = shared_.read([](const Shared &s) { return s.wish; });
    switch (which) {
    case KV_CONTROL_ATTENUATOR:
        return wish.attenuator;
    case KV_CONTROL_AGC:
        return wish.agc;
    case KV_CONTROL_MUTE:
        return wish.mute;
    case KV_CONTROL_AUDIO_SOURCE:
        return wish.audioSource;
    default:
        return 0;
    }
}

std::optional<double> SdrReceiver::channelPowerMw() const
{
    return shared_.read([](const Shared &s) -> std::optional<double> {
        if (!s.wish.power || !s.failure.empty())
            return std::nullopt;
        return s.measurement.freshAt(s.wish.channelVersion);
    });
}

std::int32_t SdrReceiver::signalStrength() const { return kvreceiver::signalStrengthOf(channelPowerMw()); }

std::int32_t SdrReceiver::rawSignalStrength() const { return kvreceiver::rawSignalStrengthOf(channelPowerMw()); }

std::unique_ptr<SdrAudio> SdrReceiver::openAudio(std::int32_t direction)
{
    return std::make_unique<SdrAudio>(*this, direction);
}

void SdrReceiver::setRecording(bool on)
{
    if (on)
        ring_.clear();
    recording_ = on;
}

std::unique_ptr<kvreceiver::PlaybackTap> SdrReceiver::attachPlayback()
{
    return std::make_unique<kvreceiver::PlaybackTap>(speaker_.get());
}

std::string SdrReceiver::status() const
{
    std::string state;
    std::optional<Tuning> tuning;
    shared_.read([&](const Shared &s) {
        state = !s.failure.empty() ? "IQ stream ended (" + s.failure + ")" : s.wish.power ? "IQ stream running" : "off";
        tuning = s.tuning;
    });
    char reported[256] = "; not tuned yet";
    if (tuning)
        std::snprintf(reported, sizeof reported,
                      "; the device reports %.0f S/s (asked %.0f) and its centre at %.0f Hz (asked %.0f), the station "
                      "heard at %lld Hz%s",
                      tuning->rate, tuning->askedRate, tuning->centreHz, tuning->askedCentreHz,
                      static_cast<long long>(tuning->heardHz), tuning->atCentre ? " at the device's centre" : "");
    char counts[256];
    std::snprintf(counts, sizeof counts,
                  "; %llu samples, %llu overflows, %llu timeouts, %llu errors; audio dropped %llu, late %llu",
                  static_cast<unsigned long long>(counters_.samples.load()),
                  static_cast<unsigned long long>(counters_.overflows.load()),
                  static_cast<unsigned long long>(counters_.timeouts.load()),
                  static_cast<unsigned long long>(counters_.errors.load()),
                  static_cast<unsigned long long>(ring_.droppedSamples()),
                  static_cast<unsigned long long>(ring_.lateSamples()));
    std::string speaker = "; no speaker";
    if (speaker_) {
        const ClockBridge::Figures f = bridge_->figures();
        char figures[256];
        std::snprintf(figures, sizeof figures,
                      "; speaker%s: clock correction %+.0f ppm, ratio %+.0f ppm (%+.0f..%+.0f), queue %zu..%zu "
                      "samples, %llu underruns, %llu dropped",
                      speaker_->audible() ? "" : " unheard", f.learnedPpm, f.ratioPpm, f.lowestPpm, f.highestPpm,
                      f.lowestFill, f.highestFill, static_cast<unsigned long long>(f.underruns),
                      static_cast<unsigned long long>(f.dropped));
        speaker = figures;
    }
    return SoapySDR::KwargsToString(found_.found) + ": " + state + reported + counts + speaker;
}

bool SdrReceiver::interrupted(std::uint64_t channelVersion)
{
    auto held = shared_.hold();
    return held.stopping() || !held->wish.power || held->wish.channelVersion != channelVersion;
}

void SdrReceiver::fail(const std::string &reason)
{
    const bool first = shared_.change([&](Shared &s) {
        if (!s.failure.empty())
            return false;
        s.failure = reason;
        s.measurement.clear();
        ring_.setFlowing(false);
        return true;
    });
    if (!first)
        return;
    bridge_->stop();
    kvlib::report(kvlib::line("soapy device " + settings_.argsText + ": the IQ stream ended (" + reason
                              + "); meters read 0 and recordings are silent until it is opened again"));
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

void SdrReceiver::run() noexcept
{
    auto held = shared_.hold();
    while (!held.stopping()) {
        if (!held->wish.power || !held->failure.empty()) {
            held->measurement.clear();
            held.unlock();
            bridge_->stop();
            deactivate();
            held.lock();
            held.wait([](const Shared &s) { return s.wish.power && s.failure.empty(); });
            continue;
        }
        const Wish wish = held->wish;
        held.unlock();
        try {
            stream(wish);
        } catch (const ReadInterrupted &) {
        } catch (const std::exception &error) {
            fail(error.what());
            deactivate();
        }
        held.lock();
    }
    ring_.setFlowing(false);
    held.unlock();
    deactivate();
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
SdrReceiver::Tuning SdrReceiver::tune(const Wish &wish, const kvchain::FrontEndPlan &plan)
{
    Tuning tuning;
    tuning.tuningVersion = wish.tuningVersion;
    tuning.askedRate = plan.deviceRate;
    tuning.rate = askRate(plan.deviceRate);
    shared_.change([&](Shared &s) { s.ratesRun[plan.deviceRate] = tuning.rate; });
    const ModeNeeds needs = needsOf(wish.mode);
    const UsableBand band = usableBand(needs, tuning.rate);
    const double offset = offsetWithin(span_, wish.stationHz, preferredOffset(needs, tuning.rate));
    const auto station = static_cast<double>(wish.stationHz);
    for (double side : {offset, -offset}) {
        tuning.askedCentreHz = station + side;
        tuning.centreHz = askCentre(tuning.askedCentreHz);
        if (band.holds(station - tuning.centreHz))
            break;
    }
    hear(tuning, wish);
    return tuning;
}

void SdrReceiver::hear(Tuning &tuning, const Wish &wish)
{
    const UsableBand band = usableBand(needsOf(wish.mode), tuning.rate);
    tuning.heardHz = heardIn(band, tuning.centreHz, wish.stationHz);
    tuning.atCentre = band.onDcSpike(static_cast<double>(tuning.heardHz) - tuning.centreHz);
}

void SdrReceiver::applyGain(const Wish &wish)
{
    SoapySDR::Device &device = *found_.device;
    if (hasGainMode_)
        watch_("setGainMode", [&] { device.setGainMode(SOAPY_SDR_RX, 0, wish.agc != 0); });
    if (hasGains_) {
        const double gain = wish.attenuator ? std::max(gainRange_.minimum(), baseGainDb_ - AttenuatorDb) : baseGainDb_;
        watch_("setGain", [&] { device.setGain(SOAPY_SDR_RX, 0, gain); });
    }
}

void SdrReceiver::publish(const Tuning &tuning)
{
    shared_.change([&](Shared &s) { s.tuning = tuning; });
}

void SdrReceiver::stream(const Wish &wish)
{
    SoapySDR::Device &device = *found_.device;
    const kvchain::FrontEndPlan asked = *planFor(wish.mode, rates_);
    Tuning tuning = tune(wish, asked);
    applyGain(wish);
    if (!active_) {
        const int result = watch_("activateStream", [&] { return device.activateStream(stream_.get()); });
        if (result != 0)
            throw StreamFailed(std::string("activateStream: ") + SoapySDR::errToStr(result));
        active_ = true;
    }

    // |x|^2 in mW at the antenna: back through the device's gain, with the
    // user's calibration; the attenuator's loss stays in, as on any receiver.
    const double deviceGain = hasGains_ ? watch_("getGain", [&] { return device.getGain(SOAPY_SDR_RX, 0); }) : 0;
    const double attenuation = wish.attenuator ? AttenuatorDb : 0;
    const auto scale = static_cast<float>(std::pow(10.0, (settings_.calibrationDb - deviceGain - attenuation) / 20));
    for (;;) { // once for each place the device reports: it may move by itself
        publish(tuning);
        listen(wish, asked, scale, tuning);
        hear(tuning, wish);
    }
}

// The chain on the device's stream, mixed from where tuning says the device
// is, until it reports another rate or centre (read after every chunk of
// audio), which tuning then holds.
void SdrReceiver::listen(const Wish &wish, const kvchain::FrontEndPlan &asked, float scale, Tuning &tuning)
{
    SoapySDR::Device &device = *found_.device;
    kvchain::FrontEndPlan plan = asked;
    plan.deviceRate = tuning.rate;
    plan.offsetHz = tuning.centreHz - static_cast<double>(tuning.heardHz);
    const double initialPower =
        shared_.read([](const Shared &s) { return s.measurement.last(); }).value_or(QuietChannelMw);
    DeviceBaseband source(device, stream_.get(), format_, plan, scale, counters_, watch_,
                          [this, version = wish.channelVersion] { return interrupted(version); });
    source.onOverflow([this] {
        overflowed_.setIn(kvlib::line("soapy device " + settings_.argsText
                                      + ": the device overflowed, samples were lost (counted in its status)"));
    });
    if (tuning.atCentre && wish.mode != Mode::Am)
        source.removeDc(DcSpikeCornerHz);
    kvchain::ReceiverChain chain(designs_->designFor(chainConfig(wish.mode)), source, initialPower);
    std::array<float, ChunkSamples> audio{};
    std::array<std::int16_t, ChunkSamples> pcm{};
    for (;;) {
        chain.render(audio);
        float gain = 0;
        shared_.change([&](Shared &s) {
            s.measurement.report(chain.channelPowerMw(), wish.channelVersion);
            gain = s.wish.mute ? 0.0f : kvchain::volumeGain(s.wish.volume, MaxVolume);
        });
        const bool heard = this->heard();
        if (recording_ || heard) {
            std::transform(audio.begin(), audio.end(), pcm.begin(),
                           [gain](float x) { return kvchain::pcmSample(gain * x); });
            if (recording_)
                ring_.push(pcm); // the device's own clock
            if (heard)
                bridge_->push(pcm); // onto the sound card's
        }
        const double rate = watch_("getSampleRate", [&] { return device.getSampleRate(SOAPY_SDR_RX, 0); });
        const double centre = watch_("getFrequency", [&] { return device.getFrequency(SOAPY_SDR_RX, 0); });
        if ((rate > 0 && rate != tuning.rate) || std::abs(centre - tuning.centreHz) > SameFrequencyHz) {
            tuning.rate = rate > 0 ? rate : tuning.rate;
            tuning.centreHz = centre;
            return;
        }
    }
}

} // namespace kvsoapy
