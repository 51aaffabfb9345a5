// One open SoapySDR device as a receiver: the receiver core
// (chain_receiver.h) at the device's pace, whose worker alone talks to the
// device once it is open, through this kind's baseband (sdr_stream.cpp).
// While the power is on the worker tunes the device and runs its IQ stream
// through the front end into the core's chain; off, the stream is
// deactivated. The baseband believes what the device reports, not what it
// was asked: the front end runs at the rate and mixes from the centre the
// device says it has, read back after every change and followed while it
// streams. A call into the device that does not return within the kind's
// bound is said (call_watch.h); the worker goes on after it.
#pragma once

#include "call_watch.h"
#include "device_baseband.h"
#include "open_device.h"
#include "rate_plan.h"
#include "soapy_settings.h"

#include "chain_receiver.h"
#include "channel_design.h"
#include "kind_abi.h"
#include "receiver_defaults.h"
#include "report.h"
#include "wish_state.h"

#include <SoapySDR/Types.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace kvsoapy {

using kv::Mode;

using kvchain::MaxVolume;

class SdrReceiver {
public:
    using Audio = kvreceiver::ChainAudio;

    // The kind's settings (soapy_settings.h); opens the device on a thread of
    // its own, waited for within DeviceBound; throws with the reason it cannot.
    static std::unique_ptr<SdrReceiver> open(std::span<const KvKindSetting> settings, KvKindCaps &caps);
    // A close waits for the worker kvlib::CloseGrace at most (it may be inside a call
    // to a device that stopped answering); past it, the rest is released in
    // the background.
    static void release(std::unique_ptr<SdrReceiver> receiver) noexcept;

    // Takes the device over; throws std::runtime_error with the reason when
    // it cannot serve as a receiver (no receive channel, no stream).
    SdrReceiver(FoundDevice found, const SoapySettings &settings, std::shared_ptr<kvchain::DesignCache> designs);
    SdrReceiver(const SdrReceiver &) = delete;
    SdrReceiver &operator=(const SdrReceiver &) = delete;
    ~SdrReceiver(); // stops the core's worker, then closes the stream and releases the device

    bool setFrequency(std::int64_t hz);
    // Where the station is heard: the frequency asked, or the nearest one
    // the device's stream reaches (what the worker found once it tuned).
    std::int64_t frequency() const;
    // The whole Hz its streams reach (stations beyond are clamped): lowest, highest.
    std::pair<std::int64_t, std::int64_t> tunableHz() const;
    bool setMode(std::int32_t code); // false when the device offers no rate that carries it
    // Designs the chain's filters for that mode; safe from any thread, concurrently with the rest.
    void prepareMode(std::int32_t code);
    std::int32_t mode() const { return kv::modeCode(core_->tuning().mode); }
    void setVolume(std::int32_t volume) { core_->setVolume(volume); }
    std::int32_t volume() const { return core_->tuning().volume; }
    void setPower(bool on) { core_->setPower(on); }
    bool power() const { return core_->tuning().powerOn; }
    bool setControl(KvControl which, std::int32_t value) { return core_->setControl(which, value); }
    std::int32_t control(KvControl which) const { return core_->control(which); }
    // The controls this device handles itself (bits of KvControl).
    std::uint32_t ownControls() const;

    // The meters, from the channel's power the worker measured last; 0 while
    // off, after the stream failed, or before it measured the current tuning.
    std::int32_t signalStrength() const { return core_->signalStrength(); }
    std::int32_t rawSignalStrength() const { return core_->rawSignalStrength(); }

    // A recording from the worker's ring or a playback into the speaker.
    std::unique_ptr<Audio> openAudio(std::int32_t direction) { return core_->openAudio(direction); }

    std::string status() const;

private:
    class Kind;   // the device under the core (sdr_stream.cpp)
    class Stream; // its IQ stream as the core's baseband

    // What the worker asked of the device and what the device reports.
    struct DeviceTuning {
        std::int64_t stationHz = 0; // the station and mode it tuned for
        Mode mode = kvchain::DefaultMode;
        double askedRate = 0;
        double rate = 0;
        double askedCentreHz = 0;
        double centreHz = 0;
        std::int64_t heardHz = 0;
        bool atCentre = false; // heard on the device's DC spike: no centre took it off
    };
    // What the callers and the worker share besides the core's wish.
    struct Reported {
        std::optional<DeviceTuning> tuning; // the worker's last, for frequency() and status()
        std::map<double, double> ratesRun;  // the rate the device ran at for each rate asked
    };

    UsableBand usableIn(const Reported &reported, Mode mode) const;
    std::int64_t predicted(const Reported &reported, std::int64_t stationHz, Mode mode) const;
    // The worker's, on the device.
    DeviceTuning tune(const kvreceiver::Tuning &wish, const kvchain::FrontEndPlan &plan);
    static void hear(DeviceTuning &tuning); // where the station is heard from the centre
    double askRate(double rate);
    double askCentre(double centreHz);
    void applyGain(const kvreceiver::Tuning &wish);
    void publish(const DeviceTuning &tuning);
    void deactivate() noexcept;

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

    kvreceiver::WishState<Reported> reported_;

    // The worker's own.
    bool active_ = false;
    double askedRate_ = 0;

    CallWatch watch_; // over the worker's calls into the device
    IqCounters counters_;
    kvlib::Condition overflowed_;                     // said on the first overflow of the receiver's life
    std::unique_ptr<kvreceiver::ChainReceiver> core_; // last: its worker calls into the device
};

} // namespace kvsoapy
