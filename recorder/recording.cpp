/*
 * Connects a held receiver to a session. After open() and startStream(), the caller runs service()
 * repeatedly: it passes the returned blocks through take(), checks for a stalled stream and lets
 * the session do its periodic work. beginSession() may come later, and until then blocks only
 * prove that the stream is alive. Stall timing uses the steady clock, which clock adjustments do
 * not move, while the start moment is compared with the wall clock.
 */
#include "recording.h"

#include <algorithm>
#include <cstdio>

namespace kvrec {
namespace {

// No block for this long: the stream has failed. A block is 128 ms at 8 kHz.
constexpr auto stallLimit = std::chrono::seconds(3);
// At 8 kHz this is exactly 125, so turning samples into microseconds loses nothing.
constexpr std::int64_t microsecondsPerSample = 1'000'000 / kv::StreamSampleRate;

} // namespace

std::string Recording::deviceText() const
{
    return "device " + std::to_string(receiver_->device()) + " (" + kind_ + ")";
}

std::unique_ptr<Recording> Recording::open(const ReceiverSettings &settings, const std::string &kind)
{
    std::unique_ptr<HeldReceiver> receiver = HeldReceiver::open(settings.device);
    // The same text as deviceText(), built here because no Recording exists yet.
    const std::string device = "device " + std::to_string(settings.device) + " (" + kind + ")";
    if (!receiver) {
        std::fprintf(stderr, "kvrecord: %s: does not open\n", device.c_str());
        return nullptr;
    }
    if (!receiver->hasDsp()) {
        std::fprintf(stderr, "kvrecord: %s: has no DSP to record from\n", device.c_str());
        return nullptr;
    }
    // Checked before switchOn() and tuning, so too high a volume is refused before the receiver's
    // settings are touched.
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
    // The constructor is private, so make_unique cannot call it. On the earlier returns the
    // unique_ptr lets go of the receiver.
    return std::unique_ptr<Recording>(new Recording(std::move(receiver), kind));
}

bool Recording::startStream()
{
    if (!receiver_->startStream()) {
        std::fprintf(stderr, "kvrecord: %s: its DSP stream does not open\n", deviceText().c_str());
        return false;
    }
    // Stall times count from here; left at their defaults, they could make watchStream() report a
    // loss before the first block was due.
    lastBlock_ = lastRestart_ = std::chrono::steady_clock::now();
    return true;
}

void Recording::beginSession(const SessionSettings &settings, StatusDisplay &display,
                             std::optional<std::chrono::system_clock::time_point> startsAt)
{
    SessionSettings mine = settings;
    mine.device = receiver_->device();
    mine.kind = kind_;
    session_ = std::make_unique<Session>(std::move(mine), display);
    // Kept as a plain pointer and used by take(), so the display must outlive its use by this
    // recording.
    display_ = &display;
    startsAt_ = startsAt;
}

void Recording::service()
{
    // Blocks are taken before the watch, so one that was waiting refreshes lastBlock_ and is not
    // mistaken for a stall.
    receiver_->takeReturned([this](std::span<const std::byte> pcm) { take(pcm); });
    if (!session_)
        return;
    watchStream();
    session_->tick();
}

// A block has just been filled: its last sample was heard now. A session
// that starts at a given moment begins at the sample heard then.
void Recording::take(std::span<const std::byte> pcm)
{
    const auto now = std::chrono::system_clock::now();
    // Set before any return below: a block dropped for lack of a session, for being early or by
    // the gate still shows a working stream.
    lastBlock_ = std::chrono::steady_clock::now();
    if (!session_)
        return;
    if (startsAt_) {
        const auto blockStart =
            now - std::chrono::microseconds(static_cast<std::int64_t>(pcm.size() / 2) * microsecondsPerSample);
        if (now <= *startsAt_)
            return;
        // How far into the block the start lies. With 1024 samples (128 ms) and a start 50 ms
        // before the end, late is 78000 us, so 624 samples or 1248 bytes are cut and 400 samples
        // remain. Doubling after the division keeps the cut on a sample boundary.
        const auto late = std::chrono::duration_cast<std::chrono::microseconds>(*startsAt_ - blockStart).count();
        if (late > 0)
            pcm = pcm.subspan(std::min(pcm.size(), static_cast<std::size_t>(late / microsecondsPerSample) * 2));
        // Only the first block is cut; later ones pass whole.
        startsAt_.reset();
    }
    if (stalled_) {
        stalled_ = false;
        display_->say("kvrecord: " + deviceText() + ": the stream is back");
    }
    const std::optional<kv::Mode> mode = receiver_->mode();
    const Tuning tuning{receiver_->frequencyHz(), mode ? kv::modeName(*mode) : std::string_view("unknown")};
    const int level = receiver_->signalStrength();
    if (gate_ && !gate_(static_cast<std::int64_t>(pcm.size() / 2), tuning.frequencyHz, level))
        return;
    session_->onBlock(pcm, level, tuning);
}

void Recording::watchStream()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastBlock_ < stallLimit)
        return;
    // The flag makes the message and streamLost() happen once per stall; take() clears it when
    // recording resumes.
    if (!stalled_) {
        stalled_ = true;
        std::fprintf(stderr, "kvrecord: %s: no audio for %lld s; the recording goes on in a new file when it is back\n",
                     deviceText().c_str(), static_cast<long long>(stallLimit.count()));
        session_->streamLost();
    }
    // Restarts are spaced by the same limit. lastBlock_ is left alone, so attempts continue until
    // a block arrives: silent since second 10, the stream is reopened at about 13, 16 and so on.
    if (now - lastRestart_ < stallLimit)
        return;
    lastRestart_ = now;
    receiver_->stopStream();
    receiver_->startStream();
}

bool Recording::tune(std::int64_t hz, kv::Mode mode)
{
    // A refused frequency leaves the mode untouched. The mode is read after tuning and set only if
    // it differs or cannot be read.
    return receiver_->tune(hz) && (receiver_->mode() == mode || receiver_->setMode(mode));
}

void Recording::finish()
{
    if (session_)
        session_->finish();
}

} // namespace kvrec
