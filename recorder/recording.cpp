#include "recording.h"

#include <cstdio>

namespace kvrec {
namespace {

// No block for this long: the stream has failed. A block is 128 ms at 8 kHz.
constexpr auto stallLimit = std::chrono::seconds(3);

} // namespace

std::string Recording::deviceText() const
{
    return "device " + std::to_string(receiver_->device()) + " (" + kind_ + ")";
}

std::unique_ptr<Recording> Recording::open(const ReceiverSettings &settings, const std::string &kind)
{
    std::unique_ptr<HeldReceiver> receiver = HeldReceiver::open(settings.device);
    const std::string device = "device " + std::to_string(settings.device) + " (" + kind + ")";
    if (!receiver) {
        std::fprintf(stderr, "kvrecord: %s: does not open\n", device.c_str());
        return nullptr;
    }
    if (!receiver->hasDsp()) {
        std::fprintf(stderr, "kvrecord: %s: has no DSP to record from\n", device.c_str());
        return nullptr;
    }
    if (settings.volume && *settings.volume > receiver->maxVolume()) {
        std::fprintf(stderr, "kvrecord: %s: volume %d above its highest, %d\n", device.c_str(), *settings.volume,
                     receiver->maxVolume());
        return nullptr;
    }
    receiver->switchOn();
    if (settings.frequencyHz && !receiver->tune(*settings.frequencyHz)) {
        std::fprintf(stderr, "kvrecord: %s: does not tune to %lld Hz\n", device.c_str(),
                     static_cast<long long>(*settings.frequencyHz));
        return nullptr;
    }
    if (settings.mode && !receiver->setMode(*settings.mode)) {
        std::fprintf(stderr, "kvrecord: %s: refuses mode %s\n", device.c_str(),
                     std::string(kv::modeName(*settings.mode)).c_str());
        return nullptr;
    }
    if (settings.volume)
        receiver->setVolume(*settings.volume);
    return std::unique_ptr<Recording>(new Recording(std::move(receiver), kind));
}

bool Recording::start(const SessionSettings &settings, StatusDisplay &display)
{
    if (!receiver_->startStream()) {
        std::fprintf(stderr, "kvrecord: %s: its DSP stream does not open\n", deviceText().c_str());
        return false;
    }
    SessionSettings mine = settings;
    mine.device = receiver_->device();
    mine.kind = kind_;
    session_ = std::make_unique<Session>(std::move(mine), display);
    display_ = &display;
    lastBlock_ = lastRestart_ = std::chrono::steady_clock::now();
    return true;
}

void Recording::service()
{
    if (!session_)
        return;
    receiver_->takeReturned([this](std::span<const std::byte> pcm) {
        lastBlock_ = std::chrono::steady_clock::now();
        if (stalled_) {
            stalled_ = false;
            display_->say("kvrecord: " + deviceText() + ": the stream is back");
        }
        const std::optional<kv::Mode> mode = receiver_->mode();
        const Tuning tuning{receiver_->frequencyHz(), mode ? kv::modeName(*mode) : std::string_view("unknown")};
        session_->onBlock(pcm, receiver_->signalStrength(), tuning);
    });
    watchStream();
    session_->tick();
}

void Recording::watchStream()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastBlock_ < stallLimit)
        return;
    if (!stalled_) {
        stalled_ = true;
        std::fprintf(stderr, "kvrecord: %s: no audio for %lld s; the recording goes on in a new file when it is back\n",
                     deviceText().c_str(), static_cast<long long>(stallLimit.count()));
        session_->streamLost();
    }
    if (now - lastRestart_ < stallLimit)
        return;
    lastRestart_ = now;
    receiver_->stopStream();
    receiver_->startStream();
}

void Recording::finish()
{
    if (session_)
        session_->finish();
}

} // namespace kvrec
