#include "rig_worker.h"

#include "hamlib_globals.h"
#include "report.h"
#include "rig_mapping.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <utility>

namespace kvhamlib {

namespace {

using namespace std::chrono_literals;

// The window polls the meters ten times a second; a turn of the rig's own
// knob shows within half a second; a lost rig is tried again every second.
constexpr auto MeterInterval = 100ms;
constexpr auto StateInterval = 500ms;
constexpr auto ReconnectInterval = 1s;

constexpr std::uint32_t bit(KvControl control) { return 1u << control; }

// Errors that mean the rig or rigctld stopped answering, as opposed to a
// rig that answered "no" (not available, rejected, out of range).
bool isOutage(int result)
{
    switch (std::abs(result)) {
    case RIG_ETIMEOUT:
    case RIG_EIO:
    case RIG_EPROTO:
    case RIG_BUSERROR:
    case RIG_BUSBUSY:
        return true;
    default:
        return false;
    }
}

// A rigctld that went away turns the next write into SIGPIPE, which would end
// the program; on this thread it only makes the write fail.
void ignoreBrokenPipes()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

} // namespace

bool RigWorker::Wishes::any() const
{
    if (frequency || mode || volume || power)
        return true;
    for (const auto &control : controls)
        if (control)
            return true;
    return false;
}

RigWorker::RigWorker(RigSettings settings, std::string description)
    : settings_(std::move(settings)), description_(std::move(description)), thread_([this] { run(); })
{
}

RigWorker::~RigWorker()
{
    requestStop();
    thread_.join();
}

void RigWorker::requestStop() { shared_.stop(); }

RigWorker::OpenState RigWorker::waitForOpen(Clock::time_point deadline, std::string &reason)
{
    auto held = shared_.hold();
    held.waitUntil(deadline, [](const Shared &s) { return s.openState != OpenState::Opening; });
    reason = held->openFailure;
    return held->openState;
}

KvKindCaps RigWorker::caps() const
{
    return shared_.read([](const Shared &s) {
        return KvKindCaps{.features = 0,
                          .maxVolume = MaxVolume,
                          .controls = s.abilities.controls,
                          .lowestHz = s.abilities.lowestHz,
                          .highestHz = s.abilities.highestHz};
    });
}

bool RigWorker::setFrequency(std::int64_t hz)
{
    if (hz < 0)
        return false;
    shared_.change([&](Shared &s) {
        s.wishes.frequency = hz;
        frequency_ = hz;
    });
    return true;
}

bool RigWorker::setMode(std::int32_t code)
{
    return shared_.change([&](Shared &s) {
        const auto mode = hamlibMode(code, s.abilities.modes);
        if (!mode)
            return false;
        s.wishes.mode = *mode;
        mode_ = code;
        return true;
    });
}

void RigWorker::setVolume(std::int32_t asked)
{
    const std::int32_t volume = std::clamp(asked, 0, MaxVolume);
    shared_.change([&](Shared &s) {
        s.wishes.volume = volume;
        volume_ = volume;
    });
}

void RigWorker::setPower(bool on)
{
    shared_.change([&](Shared &s) {
        s.wishes.power = on;
        on_ = on;
    });
}

bool RigWorker::setControl(KvControl which, std::int32_t value)
{
    shared_.change([&](Shared &s) {
        s.wishes.controls[which] = value;
        controls_[which] = value;
    });
    return true;
}

std::unique_ptr<RigAudio> RigWorker::openAudio(std::int32_t direction) const
{
    return std::make_unique<RigAudio>(settings_, *this, direction);
}

std::string RigWorker::status() const
{
    std::string text = "polls " + std::to_string(polls_) + ", failures " + std::to_string(failures_) + ", outages "
                       + std::to_string(outages_) + ", reconnects " + std::to_string(reconnects_);
    if (const auto readAt = metersReadAt_.load(); readAt != 0) {
        const auto age = Clock::now() - Clock::time_point(Clock::duration(readAt));
        text += ", meters read " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(age).count())
                + " ms ago";
    }
    return text + ", last error: " + shared_.read([](const Shared &s) { return s.lastError; });
}

void RigWorker::run()
{
    ignoreBrokenPipes();
    auto opened = RigHandle::open(settings_);
    if (auto *failure = std::get_if<std::string>(&opened)) {
        shared_.change([&](Shared &s) {
            s.openState = OpenState::Failed;
            s.openFailure = *failure;
            finished_ = true;
        });
        return;
    }
    rig_.emplace(std::move(std::get<RigHandle>(opened)));
    learnAbilities();
    connected_ = true;
    shared_.change([](Shared &s) { s.openState = OpenState::Open; });

    for (;;) {
        Wishes wishes;
        {
            auto held = shared_.hold();
            // While the rig is away or switched off its wishes wait here, the
            // latest of each kind, and go out as soon as it answers again.
            held.waitUntil(nextWake(), [&](const Shared &s) {
                return connected_ && (switchedOff_ ? s.wishes.power.has_value() : s.wishes.any());
            });
            if (held.stopping())
                break;
            if (connected_ && switchedOff_)
                wishes.power = std::exchange(held->wishes.power, std::nullopt);
            else if (connected_)
                wishes = std::exchange(held->wishes, {});
        }
        const auto now = Clock::now();
        if (!connected_) {
            if (now >= nextReconnect_)
                reconnect();
            continue;
        }
        if (wishes.any() && !send(wishes))
            continue;
        if (now >= nextMeterPoll_ && !pollMeters())
            continue;
        if (now >= nextStatePoll_)
            pollState();
    }
    rig_.reset();
    finished_ = true;
}

RigWorker::Clock::time_point RigWorker::nextWake() const
{
    if (!connected_)
        return nextReconnect_;
    return std::min(nextMeterPoll_, nextStatePoll_);
}

void RigWorker::learnAbilities()
{
    RIG *rig = rig_->get();
    Abilities abilities;
    const HamlibLock globals = hamlibGlobals();
    abilities.modes = rig->state.mode_list;
    for (int i = 0; i < HAMLIB_FRQRANGESIZ && !RIG_IS_FRNG_END(rig->state.rx_range_list[i]); ++i) {
        const freq_range_t &range = rig->state.rx_range_list[i];
        abilities.modes |= range.modes;
        const auto lowest = static_cast<std::int64_t>(std::ceil(range.startf));
        const auto highest = static_cast<std::int64_t>(std::floor(range.endf));
        abilities.lowestHz = i == 0 ? lowest : std::min(abilities.lowestHz, lowest);
        abilities.highestHz = std::max(abilities.highestHz, highest);
    }
    abilities.strength = rig_has_get_level(rig, RIG_LEVEL_STRENGTH) != 0;
    abilities.rawStrength = rig_has_get_level(rig, RIG_LEVEL_RAWSTR) != 0;
    abilities.readsAf = rig_has_get_level(rig, RIG_LEVEL_AF) != 0;
    abilities.setsAf = rig_has_set_level(rig, RIG_LEVEL_AF) != 0;
    abilities.switchesPower = rig->caps->set_powerstat != nullptr;
    // The attenuator control is on or off; "on" is the rig's first step.
    abilities.attenuatorDb = rig->state.attenuator[0];
    if (rig_has_set_level(rig, RIG_LEVEL_ATT) && abilities.attenuatorDb > 0)
        abilities.controls |= bit(KV_CONTROL_ATTENUATOR);
    if (rig_has_set_level(rig, RIG_LEVEL_AGC))
        abilities.controls |= bit(KV_CONTROL_AGC);
    if (rig_has_set_level(rig, RIG_LEVEL_IF))
        abilities.controls |= bit(KV_CONTROL_IF_SHIFT);
    if (rig_has_set_func(rig, RIG_FUNC_MUTE))
        abilities.controls |= bit(KV_CONTROL_MUTE);
    if (rig_has_scan(rig, RIG_SCAN_VFO) && rig_has_scan(rig, RIG_SCAN_STOP))
        abilities.controls |= bit(KV_CONTROL_SCAN_MODE);
    abilities_ = abilities;
    shared_.change([&](Shared &s) { s.abilities = abilities; });
}

bool RigWorker::answered(int result)
{
    if (result == RIG_OK)
        return true;
    ++failures_;
    shared_.change([&](Shared &s) { s.lastError = hamlibReason(result); });
    if (!isOutage(result))
        return true;
    ++outages_;
    connected_ = false;
    strength_ = 0;
    rawStrength_ = 0;
    outage_.setIn(kvlib::line(description_ + " stopped answering: " + hamlibReason(result)));
    rig_.reset();
    nextReconnect_ = Clock::now() + ReconnectInterval;
    return false;
}

void RigWorker::reconnect()
{
    auto opened = RigHandle::open(settings_);
    if (auto *failure = std::get_if<std::string>(&opened)) {
        shared_.change([&](Shared &s) { s.lastError = *failure; });
        nextReconnect_ = Clock::now() + ReconnectInterval;
        return;
    }
    rig_.emplace(std::move(std::get<RigHandle>(opened)));
    ++reconnects_;
    outage_.clear();
    connected_ = true;
    nextMeterPoll_ = {};
    nextStatePoll_ = {};
}

bool RigWorker::send(const Wishes &wishes)
{
    RIG *rig = rig_->get();
    if (wishes.power) {
        // On is sent to every rig that can switch; off only when the
        // settings ask for a real power-off.
        const bool realOff = !*wishes.power && settings_.powerOff == PowerOff::Rig;
        if (abilities_.switchesPower && (*wishes.power || realOff)) {
            if (!answered(
                    withHamlib([&] { return rig_set_powerstat(rig, *wishes.power ? RIG_POWER_ON : RIG_POWER_OFF); })))
                return false;
        }
        switchedOff_ = realOff;
    }
    // A rig that is off refuses every query, each after the whole timeout.
    if (switchedOff_)
        return true;
    if (wishes.frequency && !answered(withHamlib([&] {
            return rig_set_freq(rig, RIG_VFO_CURR, static_cast<freq_t>(*wishes.frequency));
        })))
        return false;
    if (wishes.mode
        && !answered(withHamlib([&] { return rig_set_mode(rig, RIG_VFO_CURR, *wishes.mode, RIG_PASSBAND_NOCHANGE); })))
        return false;
    if (wishes.volume && abilities_.setsAf) {
        value_t af{};
        af.f = afLevelOf(*wishes.volume);
        if (!answered(withHamlib([&] { return rig_set_level(rig, RIG_VFO_CURR, RIG_LEVEL_AF, af); })))
            return false;
    }
    for (int which = 0; which < KV_CONTROL_COUNT; ++which) {
        const auto &value = wishes.controls[which];
        if (value && !sendControl(static_cast<KvControl>(which), *value))
            return false;
    }
    return true;
}

bool RigWorker::sendControl(KvControl which, std::int32_t value)
{
    RIG *rig = rig_->get();
    value_t level{};
    switch (which) {
    case KV_CONTROL_ATTENUATOR:
        level.i = value != 0 ? abilities_.attenuatorDb : 0;
        return answered(withHamlib([&] { return rig_set_level(rig, RIG_VFO_CURR, RIG_LEVEL_ATT, level); }));
    case KV_CONTROL_AGC:
        level.i = agcLevelOf(value);
        return answered(withHamlib([&] { return rig_set_level(rig, RIG_VFO_CURR, RIG_LEVEL_AGC, level); }));
    case KV_CONTROL_IF_SHIFT:
        level.i = value;
        return answered(withHamlib([&] { return rig_set_level(rig, RIG_VFO_CURR, RIG_LEVEL_IF, level); }));
    case KV_CONTROL_MUTE:
        return answered(withHamlib([&] { return rig_set_func(rig, RIG_VFO_CURR, RIG_FUNC_MUTE, value != 0 ? 1 : 0); }));
    case KV_CONTROL_SCAN_MODE:
        return answered(
            withHamlib([&] { return rig_scan(rig, RIG_VFO_CURR, value != 0 ? RIG_SCAN_VFO : RIG_SCAN_STOP, 0); }));
    default:
        return true;
    }
}

bool RigWorker::pollMeters()
{
    nextMeterPoll_ = Clock::now() + MeterInterval;
    if (!on_ || switchedOff_)
        return true;
    RIG *rig = rig_->get();
    ++polls_;
    value_t value{};
    if (abilities_.strength) {
        if (!answered(withHamlib([&] { return rig_get_level(rig, RIG_VFO_CURR, RIG_LEVEL_STRENGTH, &value); })))
            return false;
        strength_ = signalStrengthOf(value.i);
        if (!abilities_.rawStrength)
            rawStrength_ = rawSignalStrengthOf(value.i);
    }
    if (abilities_.rawStrength) {
        if (!answered(withHamlib([&] { return rig_get_level(rig, RIG_VFO_CURR, RIG_LEVEL_RAWSTR, &value); })))
            return false;
        rawStrength_ = clampedRawStrength(value.i);
    }
    metersReadAt_ = Clock::now().time_since_epoch().count();
    return true;
}

bool RigWorker::pollState()
{
    nextStatePoll_ = Clock::now() + StateInterval;
    if (switchedOff_)
        return true;
    RIG *rig = rig_->get();
    freq_t hz = 0;
    const int frequencyRead = withHamlib([&] { return rig_get_freq(rig, RIG_VFO_CURR, &hz); });
    if (!answered(frequencyRead))
        return false;
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    const int modeRead = withHamlib([&] { return rig_get_mode(rig, RIG_VFO_CURR, &mode, &width); });
    if (!answered(modeRead))
        return false;
    value_t af{};
    int afRead = -RIG_ENAVAIL;
    if (abilities_.readsAf) {
        afRead = withHamlib([&] { return rig_get_level(rig, RIG_VFO_CURR, RIG_LEVEL_AF, &af); });
        if (!answered(afRead))
            return false;
    }
    // A wish made while these were read is newer than what the rig said.
    shared_.read([&](const Shared &s) {
        if (frequencyRead == RIG_OK && !s.wishes.frequency)
            frequency_ = std::llround(hz);
        if (const auto code = modeCodeOf(mode, mode_); modeRead == RIG_OK && code && !s.wishes.mode)
            mode_ = *code;
        if (afRead == RIG_OK && !s.wishes.volume)
            volume_ = volumeOf(af.f);
    });
    return true;
}

} // namespace kvhamlib
