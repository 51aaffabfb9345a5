// A capture from the sound server whose audio keeps the wall clock's time,
// so that a recording lasts as long as it ran whatever the server did. A
// thread of its own reads the server's audio as it comes; a read takes it
// at the server's pace. When the server has given nothing for a read's
// time and Slack more (it stalled), the read gives silence in its place,
// at the wall clock's pace, said once. When the server answers again, its
// audio goes on at its true time: what it delivers late, for time already
// given as silence, is dropped (never heard twice, nor anything after it
// shifted), and where it delivers less than the time since, silence makes
// up the rest.
#pragma once

#include "report.h"
#include "sound_library.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kvhamlib {

class TimedCapture {
public:
    using Clock = std::chrono::steady_clock;
    // A block's time past its due, before its missing audio is silence: as
    // the simulated receiver's recording, which goes on alone then.
    static constexpr auto Slack = std::chrono::milliseconds(250);

    // stalledLine: said once per stall, when the silence begins.
    TimedCapture(sound::SoundInput input, std::string stalledLine);
    TimedCapture(const TimedCapture &) = delete;
    TimedCapture &operator=(const TimedCapture &) = delete;
    // Never waits on the server: a thread inside its call finishes in the background.
    ~TimedCapture();

    // Fills samples, blocking until they came or their time is past; false
    // with the reason once the capture failed for good (the server went away).
    bool read(std::span<std::int16_t> samples, std::string &reason);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<std::int16_t> captured; // what the server gave, not yet taken
        std::optional<std::string> failure;
        bool stopping = false;
    };
    static void capture(sound::SoundInput input, std::shared_ptr<Shared> shared);
    // Takes owed silence, then captured audio, into samples from done on; returns the new done.
    std::size_t take(std::span<std::int16_t> samples, std::size_t done);
    // Drops what would put the recording ahead of the wall clock: audio the
    // server delivers late, for time already given as silence.
    void keepTime(Clock::time_point now);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    const std::string stalledLine_;
    kvlib::Condition stalled_;
    bool filling_ = false; // the server stalled: silence goes out at the wall clock's pace
    // From a stall until the server's pace is steady again, the wall clock
    // keeps the recording's time: what the next sample handed out stands for.
    std::optional<Clock::time_point> clockFrom_;
    Clock::time_point clockKeptUntil_;
    std::size_t owedSilence_ = 0; // samples of the stall's end, before the audio that came after it
    std::thread thread_;
};

} // namespace kvhamlib
