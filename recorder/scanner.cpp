/*
 * Steps one receiver through a list of channels and stays where the squelch opens. For a block,
 * admit comes first: it advances the sample counters and notices a foreign tune. Then step reads
 * those counters and the squelch to choose between staying and calling tuneNext. A successful tune
 * puts the state back to Looking, whichever state it came from.
 */
#include "scanner.h"

#include <algorithm>

namespace kvrec {
namespace {

constexpr std::size_t hitsShown = 3;

std::string timeOfDay(std::time_t moment)
{
    std::tm fields{};
    localtime_r(&moment, &fields);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &fields);
    return text;
}

} // namespace

Scanner::Scanner(std::vector<ScanChannel> channels, ScanTimes times, ChannelMeter &meter)
    : channels_(std::move(channels)), times_(times), meter_(meter)
{
}

bool Scanner::start()
{
    for (std::size_t tried = 0; tried < channels_.size(); ++tried)
        if (tuneNext())
            return true;
    return false;
}

const ScanChannel *Scanner::channel() const
{
    return state_ == State::Paused || channels_.empty() ? nullptr : &channels_[current_];
}

bool Scanner::tune(std::size_t index)
{
    // A refusal leaves channel, state and counters as they were, so the next step tries again with
    // another channel. expectedHz_ takes the frequency the meter reports, so a receiver that lands
    // slightly off is not mistaken for a foreign tune.
    const std::optional<std::int64_t> tuned = meter_.measure(channels_[index]);
    if (!tuned)
        return false;
    current_ = index;
    expectedHz_ = *tuned;
    onChannel_ = 0;
    state_ = State::Looking;
    return true;
}

// A priority round, when one is due, comes before the next channel of the rotation.
bool Scanner::tuneNext()
{
    if (priorityDue_.empty() && heard_ - lastPriority_ >= times_.priorityEverySamples) {
        lastPriority_ = heard_;
        for (std::size_t index = 0; index < channels_.size(); ++index)
            if (channels_[index].priority && index != current_)
                priorityDue_.push_back(index);
    }
    if (!priorityDue_.empty()) {
        const std::size_t index = priorityDue_.front();
        priorityDue_.pop_front();
        return tune(index);
    }
    // A priority round leaves nextInRotation_ alone: on channel 0 with 1 next and 2 a priority,
    // the order is 2, then 1. It advances before tuning, so a refused channel is passed over.
    const std::size_t index = nextInRotation_;
    nextInRotation_ = (nextInRotation_ + 1) % channels_.size();
    return tune(index);
}

bool Scanner::admit(std::int64_t samples, std::int64_t frequencyHz, int level)
{
    heard_ += samples;
    if (frequencyHz != expectedHz_) {
        // Someone else tuned: follow them until they leave the receiver alone.
        state_ = State::Paused;
        // Taking over the foreign frequency makes later blocks on it match, so the resume time
        // runs from the last change.
        expectedHz_ = frequencyHz;
        lastForeignTune_ = heard_;
        meter_.tunedElsewhere(frequencyHz);
    }
    level_ = level;
    if (state_ == State::Paused)
        return true;
    // Judged before this block is added: with 1024 to settle and blocks of 1024, the first is
    // withheld and the second heard.
    const bool settled = onChannel_ >= times_.settleSamples;
    onChannel_ += samples;
    return settled;
}

void Scanner::hit()
{
    hits_.push_front({channels_[current_].name, std::time(nullptr)});
    if (hits_.size() > hitsShown)
        hits_.pop_back();
}

void Scanner::step(bool squelchActive)
{
    // Holding counts a hit per opening, not per block, hence the edge.
    const bool rose = squelchActive && !wasActive_;
    wasActive_ = squelchActive;
    switch (state_) {
    case State::Looking:
        if (squelchActive) {
            state_ = State::Hit;
            hit();
        } else if (onChannel_ >= times_.dwellSamples) {
            tuneNext();
        }
        return;
    case State::Hit:
        if (squelchActive)
            return;
        if (times_.stayAfterHit)
            state_ = State::Holding;
        else
            tuneNext();
        return;
    case State::Holding:
        if (rose)
            hit();
        return;
    case State::Paused:
        if (!squelchActive && heard_ - lastForeignTune_ >= times_.resumeAfterSamples)
            tuneNext();
        return;
    }
}

std::string Scanner::statusText() const
{
    std::string text;
    if (const ScanChannel *on = channel())
        text = on->name + " " + std::to_string(on->frequencyHz) + " Hz";
    else
        text = "paused at " + std::to_string(expectedHz_) + " Hz";
    text += " " + std::to_string(level_);
    if (!hits_.empty()) {
        text += " | hits";
        for (const ScanHit &hit : hits_)
            text += " " + hit.name + " " + timeOfDay(hit.at);
    }
    return text;
}

} // namespace kvrec
