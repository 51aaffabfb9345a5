// One receiver recorded into a session: opened and tuned as asked, its
// blocks fed to the session with the level and tuning it reads for each. A
// stream that stops delivering is said once and its file ended; the stream
// is opened again until it delivers, and the recording goes on in a new file.
#pragma once

#include "held_receiver.h"
#include "options.h"
#include "session.h"
#include "status_display.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kvrec {

class Recording {
public:
    // Opens and sets up the receiver; on failure says one line and returns none.
    static std::unique_ptr<Recording> open(const ReceiverSettings &receiver, const std::string &kind);

    // Starts the stream; false (said) when it does not open. Until a session
    // begins, what the receiver delivers is let go.
    bool startStream();
    // Records from the sample heard at startsAt on (wall clock; none: at once).
    void beginSession(const SessionSettings &settings, StatusDisplay &display,
                      std::optional<std::chrono::system_clock::time_point> startsAt = std::nullopt);
    int notifyDescriptor() const { return receiver_->notifyDescriptor(); }
    // Takes what the receiver returned, watches the stream, syncs the file.
    void service();
    void finish();
    bool done() const { return session_ && session_->done(); }
    bool failed() const { return session_ && session_->failed(); }
    const Session *session() const { return session_.get(); }
    std::string deviceText() const;

    // For a scan: tunes (false when the receiver refuses), reads back.
    bool tune(std::int64_t hz, kv::Mode mode);
    std::int64_t frequencyHz() const { return receiver_->frequencyHz(); }
    std::int64_t blockSamples() const { return receiver_->blockSamples(); }
    // Asked of each block before the session hears it (samples, frequency,
    // level): false lets it go.
    using BlockGate = std::function<bool(std::int64_t, std::int64_t, int)>;
    void setGate(BlockGate gate) { gate_ = std::move(gate); }
    Session *session() { return session_.get(); }

private:
    Recording(std::unique_ptr<HeldReceiver> receiver, std::string kind)
        : receiver_(std::move(receiver)), kind_(std::move(kind))
    {
    }
    void watchStream();
    void take(std::span<const std::byte> pcm);

    std::unique_ptr<HeldReceiver> receiver_;
    std::string kind_;
    std::unique_ptr<Session> session_;
    std::optional<std::chrono::system_clock::time_point> startsAt_;
    StatusDisplay *display_ = nullptr;
    std::chrono::steady_clock::time_point lastBlock_;
    std::chrono::steady_clock::time_point lastRestart_;
    bool stalled_ = false;
    BlockGate gate_;
};

} // namespace kvrec
