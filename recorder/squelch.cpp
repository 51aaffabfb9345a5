/*
 * Decides from the level of each block which audio belongs to a transmission. While closed or in
 * the attack, blocks collect in the ring; open passes the kept audio to the sink in one piece, and
 * later blocks go straight through until close. The sink thus hears transmissionBegins, then
 * audio, then transmissionEnds.
 */
#include "squelch.h"

#include <algorithm>

namespace kvrec {
namespace {

constexpr std::int64_t bytesOf(std::int64_t samples) { return samples * 2; }
constexpr std::int64_t samplesOf(std::size_t bytes) { return static_cast<std::int64_t>(bytes / 2); }
// The automatic floor: the lower quartile of the last 40 readings (about 5 s
// of blocks), once 8 are there (about 1 s).
constexpr std::size_t floorReadings = 40;
constexpr std::size_t floorReadingsNeeded = 8;

} // namespace

std::optional<int> Squelch::threshold() const
{
    if (settings_.level)
        return settings_.level;
    if (floorLevels_.size() < floorReadingsNeeded)
        return std::nullopt;
    std::vector<int> sorted(floorLevels_.begin(), floorLevels_.end());
    // Index 2 of 8 readings is the third lowest, index 10 of 40 the eleventh. The selection
    // reorders a copy, because floorLevels_ must stay in order of age.
    const auto quartile = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 4);
    std::nth_element(sorted.begin(), quartile, sorted.end());
    return *quartile + settings_.autoMargin;
}

void Squelch::feed(int level, std::span<const std::byte> pcm)
{
    const std::optional<int> limit = threshold();
    // Without a threshold yet, nothing counts as above, so the squelch stays closed while
    // measuring. A level equal to the threshold is not above it.
    const bool above = limit && level > *limit;
    const std::int64_t samples = samplesOf(pcm.size());
    switch (state_) {
    case State::Closed:
        if (!above) {
            measureFloor(level);
            remember(pcm);
            trimRing(settings_.preRollSamples);
            return;
        }
        state_ = State::Attack;
        // Marked before the block is stored, so it points at the first loud byte. The same block
        // then counts towards the attack: 1024 samples against 800 open at once.
        riseAt_ = static_cast<std::int64_t>(ring_.size());
        aboveSamples_ = 0;
        [[fallthrough]];
    case State::Attack:
        remember(pcm);
        if (!above) {
            state_ = State::Closed;
            trimRing(settings_.preRollSamples);
            return;
        }
        aboveSamples_ += samples;
        if (aboveSamples_ >= settings_.attackSamples)
            open();
        return;
    case State::Open:
    case State::Hang:
        sink_.transmissionAudio(pcm);
        writtenSamples_ += samples;
        if (above) {
            state_ = State::Open;
            return;
        }
        // A state still Open marks the first quiet block and restarts the count. With 12000
        // samples of hang and blocks of 1024, the twelfth (12288) closes.
        belowSamples_ = state_ == State::Open ? samples : belowSamples_ + samples;
        state_ = State::Hang;
        if (belowSamples_ >= settings_.hangSamples)
            close();
        return;
    }
}

void Squelch::finish()
{
    if (state_ == State::Open || state_ == State::Hang)
        close();
    // An unfinished attack is dropped without a word to the sink, which was not yet told of it.
    state_ = State::Closed;
    ring_.clear();
}

void Squelch::remember(std::span<const std::byte> pcm) { ring_.insert(ring_.end(), pcm.begin(), pcm.end()); }

void Squelch::trimRing(std::int64_t keepSamples)
{
    const auto keep = static_cast<std::size_t>(bytesOf(keepSamples));
    if (ring_.size() > keep)
        ring_.erase(ring_.begin(), ring_.end() - static_cast<std::ptrdiff_t>(keep));
}

// The file begins pre-roll before the rise: what the ring holds before it
// beyond that was only kept in case the attack failed.
void Squelch::open()
{
    const std::int64_t start = std::max<std::int64_t>(0, riseAt_ - bytesOf(settings_.preRollSamples));
    const std::span<const std::byte> kept(ring_.data() + start, ring_.size() - static_cast<std::size_t>(start));
    state_ = State::Open;
    sink_.transmissionBegins();
    sink_.transmissionAudio(kept);
    // The count includes the pre-roll and, later, the hang, and close compares that total with the
    // minimum. The ring is cleared last because kept views it.
    writtenSamples_ = samplesOf(kept.size());
    ring_.clear();
}

void Squelch::close()
{
    sink_.transmissionEnds(writtenSamples_ >= settings_.minLengthSamples);
    state_ = State::Closed;
    writtenSamples_ = 0;
    belowSamples_ = 0;
}

void Squelch::measureFloor(int level)
{
    // Earlier readings remain, so a return to the automatic threshold can use them at once.
    if (settings_.level)
        return;
    floorLevels_.push_back(level);
    if (floorLevels_.size() > floorReadings)
        floorLevels_.pop_front();
}

} // namespace kvrec
