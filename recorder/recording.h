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
#include <memory>
#include <optional>
#include <string>

namespace kvrec {

class Recording {
public:
    // Opens and sets up the receiver; on failure says one line and returns none.
    static std::unique_ptr<Recording> open(const ReceiverSettings &receiver, const std::string &kind);

    // Starts the stream and the session; false (said) when it does not open.
    bool start(const SessionSettings &settings, StatusDisplay &display);
    int notifyDescriptor() const { return receiver_->notifyDescriptor(); }
    // Takes what the receiver returned, watches the stream, syncs the file.
    void service();
    void finish();
    bool done() const { return session_ && session_->done(); }
    bool failed() const { return session_ && session_->failed(); }
    const Session *session() const { return session_.get(); }
    std::string deviceText() const;

private:
    Recording(std::unique_ptr<HeldReceiver> receiver, std::string kind)
        : receiver_(std::move(receiver)), kind_(std::move(kind))
    {
    }
    void watchStream();

    std::unique_ptr<HeldReceiver> receiver_;
    std::string kind_;
    std::unique_ptr<Session> session_;
    StatusDisplay *display_ = nullptr;
    std::chrono::steady_clock::time_point lastBlock_;
    std::chrono::steady_clock::time_point lastRestart_;
    bool stalled_ = false;
};

} // namespace kvrec
