#include "timed_capture.h"

#include "kv_contract.h"
#include "sound_calls.h"

#include <algorithm>
#include <vector>

namespace kvhamlib {
namespace {

using Clock = TimedCapture::Clock;

constexpr std::size_t ChunkSamples = 256; // 32 ms at a time from the server
// Beyond this the oldest go: what a reader that stopped reading left.
constexpr std::size_t MostCaptured = 2 * kv::StreamSampleRate;
// A failed read that took this long waited on a server that stopped
// answering, which may answer again; one that failed sooner found it gone.
constexpr auto WaitedOnTheServer = std::chrono::seconds(1);
constexpr std::chrono::nanoseconds SampleTime{1'000'000'000 / kv::StreamSampleRate};
// How long after a stall (and after the last audio it dropped) the wall
// clock keeps the time: a server that answers again delivers what it held
// within a fraction of this.
constexpr auto CatchingUp = std::chrono::seconds(2);

std::size_t samplesSince(Clock::time_point from, Clock::time_point now)
{
    return now > from ? static_cast<std::size_t>((now - from) / SampleTime) : 0;
}

} // namespace

TimedCapture::TimedCapture(sound::SoundInput input, std::string stalledLine)
    : stalledLine_(std::move(stalledLine)), thread_(&TimedCapture::capture, std::move(input), shared_)
{
}

TimedCapture::~TimedCapture()
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    // The thread ends after the read under way: at once, or once a stalled
    // server answers or its bound has passed, in the background then.
    auto thread = std::make_shared<std::thread>(std::move(thread_));
    soundFinishedBy([thread] { thread->join(); }, Clock::now() + Slack);
}

void TimedCapture::capture(sound::SoundInput input, std::shared_ptr<Shared> shared)
{
    std::vector<std::int16_t> chunk(ChunkSamples);
    for (;;) {
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->stopping)
                return;
        }
        const auto start = Clock::now();
        std::string why;
        const bool got = input.read(chunk, why);
        const std::lock_guard lock(shared->mutex);
        if (got) {
            std::deque<std::int16_t> &captured = shared->captured;
            captured.insert(captured.end(), chunk.begin(), chunk.end());
            if (captured.size() > MostCaptured)
                captured.erase(captured.begin(),
                               captured.begin() + static_cast<std::ptrdiff_t>(captured.size() - MostCaptured));
        } else if (Clock::now() - start < WaitedOnTheServer) {
            shared->failure = why;
        }
        shared->arrived.notify_all();
        if (shared->failure)
            return;
    }
}

std::size_t TimedCapture::take(std::span<std::int16_t> samples, std::size_t done)
{
    const std::size_t from = done;
    const std::size_t silence = std::min(owedSilence_, samples.size() - done);
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(done), silence, std::int16_t{0});
    owedSilence_ -= silence;
    done += silence;
    std::deque<std::int16_t> &captured = shared_->captured;
    const auto audio = static_cast<std::ptrdiff_t>(std::min(captured.size(), samples.size() - done));
    std::copy_n(captured.begin(), audio, samples.begin() + static_cast<std::ptrdiff_t>(done));
    captured.erase(captured.begin(), captured.begin() + audio);
    done += static_cast<std::size_t>(audio);
    if (clockFrom_)
        *clockFrom_ += SampleTime * (done - from);
    return done;
}

void TimedCapture::keepTime(Clock::time_point now)
{
    const std::size_t dueNow = samplesSince(*clockFrom_, now);
    std::deque<std::int16_t> &captured = shared_->captured;
    const std::size_t held = owedSilence_ + captured.size();
    if (held > dueNow) {
        const std::size_t late = std::min(captured.size(), held - dueNow);
        captured.erase(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(late));
        clockKeptUntil_ = now + CatchingUp;
    } else if (now > clockKeptUntil_) {
        clockFrom_.reset();
    }
}

bool TimedCapture::read(std::span<std::int16_t> samples, std::string &reason)
{
    std::unique_lock lock(shared_->mutex);
    const auto came = [this](std::size_t enough) {
        return shared_->captured.size() >= enough || shared_->failure.has_value();
    };
    std::size_t done = 0;
    for (;;) {
        if (filling_) {
            const auto due = *clockFrom_ + SampleTime * samples.size();
            shared_->arrived.wait_until(lock, due, [&] { return came(1); });
            if (!shared_->captured.empty()) {
                // It answers again: silence for the stall's rest up to now, then what it gives.
                const auto now = Clock::now();
                owedSilence_ =
                    samplesSince(*clockFrom_, now) - std::min(samplesSince(*clockFrom_, now), shared_->captured.size());
                filling_ = false;
                clockKeptUntil_ = now + CatchingUp;
                stalled_.clear();
            } else if (!shared_->failure) {
                std::fill(samples.begin(), samples.end(), std::int16_t{0});
                clockFrom_ = due;
                return true;
            }
        }
        if (clockFrom_)
            keepTime(Clock::now());
        done = take(samples, done);
        if (done == samples.size())
            return true;
        if (shared_->failure) {
            reason = *shared_->failure;
            return false;
        }
        const auto due = Clock::now() + SampleTime * (samples.size() - done) + Slack;
        if (!shared_->arrived.wait_until(lock, due, [&] { return came(samples.size() - done); })) {
            // The server stalled: what it gave, then silence, from the block's end at the wall clock's pace.
            done = take(samples, done);
            std::fill(samples.begin() + static_cast<std::ptrdiff_t>(done), samples.end(), std::int16_t{0});
            clockFrom_ = due - Slack;
            filling_ = true;
            lock.unlock();
            stalled_.setIn(kvlib::line(stalledLine_));
            return true;
        }
    }
}

} // namespace kvhamlib
