// One client of a rigctl server: its socket (non-blocking), the bytes of its
// unfinished line and the answers it has not taken yet, both bounded.
#pragma once

#include "file_descriptor.h"
#include "rig_target.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kvrigctl {

class ClientConnection {
public:
    using Clock = std::chrono::steady_clock;

    ClientConnection(FileDescriptor socket, std::size_t maxLineBytes, std::size_t maxPendingBytes);

    int fd() const { return socket_.get(); }
    // When it last sent a whole line, or connected.
    Clock::time_point idleSince() const { return idleSince_; }
    // When the line it has begun and not finished began; none without one.
    std::optional<Clock::time_point> partialSince() const { return partialSince_; }
    // What to poll for: more commands while its answers are taken, and the
    // way out for answers waiting.
    bool wantsRead() const;
    bool wantsWrite() const { return !pending_.empty(); }
    // Reads what arrived and answers each whole line.
    void readable(RigTarget &rig);
    // Sends what it will take, then answers the lines that were waiting for room.
    void writable(RigTarget &rig);
    // It has gone, broke the rules, or said goodbye and has its answers.
    bool finished() const { return broken_ || ((ended_ || quit_) && pending_.empty()); }

private:
    void answerLines(RigTarget &rig);

    FileDescriptor socket_;
    const std::size_t maxLineBytes_;
    const std::size_t maxPendingBytes_;
    std::string input_;
    std::string pending_;
    bool ended_ = false; // it sends no more
    bool quit_ = false;  // it said "q"
    bool broken_ = false;
    Clock::time_point idleSince_ = Clock::now();
    std::optional<Clock::time_point> partialSince_;
};

} // namespace kvrigctl
