// One open SoapySDR device as a receiver: its controls, which only record
// the wish, and its worker, which alone talks to the device once it is
// open. While the power is on the worker runs the IQ stream through the
// front end and the receiver chain, keeps the channel's power for the
// meters and feeds the recording's ring and the speaker (through the clock
// bridge: the device's clock is not the sound card's); off, the stream is
// deactivated and the speaker silent. The worker believes what the device
// reports, not what it was asked: the front end runs at the rate and mixes
// from the centre the device says it has, read back after every change and
// followed while it streams. A call into the device that does not return
// within the kind's bound is said (call_watch.h); the worker goes on after it.
#pragma once

#include "call_watch.h"
#include "clock_bridge.h"
#include "device_baseband.h"
#include "open_device.h"
#include "rate_plan.h"
#include "record_ring.h"
#include "soapy_settings.h"

#include "channel_design.h"
#include "kind_abi.h"
#include "measurement.h"
#include "playback_tap.h"
#include "receiver_defaults.h"
#include "receiver_speaker.h"
#include "report.h"
#include "wish_state.h"

#include <SoapySDR/Types.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

namespace kvsoapy {

using kv::Mode;

using kvchain::AttenuatorDb;
using kvchain::MaxVolume;

class SdrAudio;

class SdrReceiver {
public:
    using Audio = SdrAudio;

    // The kind's settings (soapy_settings.h); opens the device on a thread of
    // its own, waited for within DeviceBound; throws with the reason it cannot.
    static std::unique_ptr<SdrReceiver> open(std::span<const KvKindSetting> settings, KvKindCaps &caps);
    // A close waits for the worker CloseGrace at most (it may be inside a call
    // to a device that stopped answering); past it, the rest is released in
    // the background.
    static void release(std::unique_ptr<SdrReceiver> receiver) noexcept;

    // Takes the device over; throws std::runtime_error with the reason when
    // it cannot serve as a receiver (no receive channel, no stream).
    SdrReceiver(FoundDevice found, const SoapySettings &settings, std::shared_ptr<kvchain::DesignCache> designs);
    SdrReceiver(const SdrReceiver &) = delete;
    SdrReceiver &operator=(const SdrReceiver &) = delete;
    ~SdrReceiver(); // stops the worker, then closes the stream and releases the device

    bool setFrequency(std::int64_t hz);
    // Where the station is heard: the frequency asked, or the nearest one
    // the device's stream reaches (what the worker found once it tuned).
    std::int64_t frequency() const;
    // The whole Hz its streams reach (stations beyond are clamped): lowest, highest.
    std::pair<std::int64_t, std::int64_t> tunableHz() const;
    bool setMode(std::int32_t code); // false when the device offers no rate that carries it
    // Designs the chain's filters for that mode; safe from any thread, concurrently with the rest.
    void prepareMode(std::int32_t code);
    std::int32_t mode() const;
    void setVolume(std::int32_t volume);
    std::int32_t volume() const;
    void setPower(bool on);
    bool power() const;
    bool setControl(KvControl which, std::int32_t value);
    std::int32_t control(KvControl which) const;
    // The controls this device handles itself (bits of KvControl).
    std::uint32_t ownControls() const;

    // The meters, from the channel's power the worker measured last; 0 while
    // off, after the stream failed, or before it measured the current tuning.
    std::int32_t signalStrength() const;
    std::int32_t rawSignalStrength() const;

    // A recording from the worker's ring or a playback into the speaker.
    std::unique_ptr<SdrAudio> openAudio(std::int32_t direction);

    // The recording's audio: the worker fills it while recording() is set.
    RecordRing &ring() { return ring_; }
    void setRecording(bool on);

    // A playback stream into the speaker, heard while the audio source is 1.
    std::unique_ptr<kvreceiver::PlaybackTap> attachPlayback();

    std::string status() const;

private:
    struct Wish {
        std::int64_t stationHz = kvchain::DefaultFrequencyHz;
        Mode mode = kvchain::DefaultMode;
        bool power = false;
        std::int32_t attenuator = 0; // as set: any value but 0 is on
        std::int32_t agc = 0;
        std::int32_t volume = kvchain::DefaultVolume;
        std::int32_t mute = 0;
        std::int32_t audioSource = 0;                           // 1: the speaker plays the playback stream
        std::uint64_t channelVersion = 0;                       // counts the changes of what reaches the channel
        std::uint64_t tuningVersion = 0;                        // counts the changes of station and mode
        std::int64_t predictedHz = kvchain::DefaultFrequencyHz; // the station as heard, before the worker tuned
    };
    // What the worker asked of the device and what the device reports.
    struct Tuning {
        double askedRate = 0;
        double rate = 0;
        double askedCentreHz = 0;
        double centreHz = 0;
        std::int64_t heardHz = 0;
        bool atCentre = false; // heard on the device's DC spike: no centre took it off
        std::uint64_t tuningVersion = 0;
    };
    // What the callers and the worker share.
    struct Shared {
        Wish wish;
        std::optional<Tuning> tuning;      // the worker's last, for frequency() and status()
        std::map<double, double> ratesRun; // the rate the device ran at for each rate asked
        kvreceiver::Measurement measurement;
        std::string failure; // non-empty once the stream ended for good
    };

    // In mW at the antenna; none when the meters read 0.
    std::optional<double> channelPowerMw() const;
    void run() noexcept;
    void stream(const Wish &wish);
    Tuning tune(const Wish &wish, const kvchain::FrontEndPlan &plan);
    void listen(const Wish &wish, const kvchain::FrontEndPlan &asked, float scale, Tuning &tuning);
    static void hear(Tuning &tuning, const Wish &wish); // where the station is heard from the centre
    double askRate(double rate);
    double askCentre(double centreHz);
    void applyGain(const Wish &wish);
    void publish(const Tuning &tuning);
    UsableBand usableIn(const Shared &shared, Mode mode) const;
    std::int64_t predicted(const Shared &shared, std::int64_t stationHz, Mode mode) const;
    bool interrupted(std::uint64_t channelVersion);
    void changeChannel(const std::function<void(Shared &)> &change);
    void deactivate() noexcept;
    void fail(const std::string &reason);
    bool heard() const { return speaker_ && speaker_->audible(); }

    SoapySettings settings_;
    FoundDevice found_;
    std::shared_ptr<kvchain::DesignCache> designs_;
    StreamHandle stream_;
    IqFormat format_ = IqFormat::Cf32;

    // What the device offers, read at open.
    FrequencySpan span_;
    OfferedRates rates_;
    SoapySDR::Range gainRange_;
    bool hasGains_ = false;
    bool hasGainMode_ = false;
    double baseGainDb_ = 0;

    kvreceiver::WishState<Shared> shared_;

    // The worker's own.
    bool active_ = false;
    double askedRate_ = 0;

    CallWatch watch_; // over the worker's calls into the device
    IqCounters counters_;
    kvlib::Condition overflowed_; // said on the first overflow of the receiver's life
    RecordRing ring_;
    std::atomic<bool> recording_{false};
    std::shared_ptr<ClockBridge> bridge_ = std::make_shared<ClockBridge>();
    std::unique_ptr<kvspeaker::ReceiverSpeaker> speaker_; // none with audio_out = none or KVAPI_SPEAKER=off
    std::thread worker_;
};

} // namespace kvsoapy
