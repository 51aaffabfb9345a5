/*
 * Gives each stream a band that starts at the scene time of its opening and from then on advances
 * by the stream's own count of seconds. Tuning, preparing and the expected power all go through
 * the same chain choice and design cache, so they agree on the channel.
 */
#include "simulated_source.h"

#include "chain_choice.h"
#include "channel_power.h"
#include "simulated_baseband.h"

namespace kvband {
namespace {

constexpr std::uint64_t NoiseSeed = 0x4B56'5349'4D00'0001;

// One stream's band, from the scene time it opened at.
class SimulatedStream final : public kvreceiver::KindBaseband {
public:
    SimulatedStream(kvchain::DesignCache &designs, double startTime) : designs_(designs), time_(startTime) {}

    Tuned tune(const Tuning &tuning, const Context &) override
    {
        const auto design = designs_.designFor(chainConfigFor(tuning.frequencyHz, tuning.mode));
        // Starting at time_ lets a retune carry on the scene: a stream opened at 12 s and retuned
        // after 3 s resumes at 15 s.
        auto baseband = std::make_unique<SimulatedBaseband>(tuning, *design, time_, NoiseSeed);
        return {design, std::move(baseband), expectedChannelPowerMw(tuning, time_, *design)};
    }
    void passed(double seconds) override { time_ += seconds; }

private:
    // Belongs to the SimulatedSource, whose cache must outlive the stream.
    kvchain::DesignCache &designs_;
    double time_;
};

} // namespace

SimulatedSource::SimulatedSource(std::shared_ptr<kvchain::DesignCache> designs) : designs_(std::move(designs)) {}

std::unique_ptr<kvreceiver::KindBaseband> SimulatedSource::openBaseband()
{
    return std::make_unique<SimulatedStream>(*designs_, sceneTime());
}

void SimulatedSource::prepare(const Tuning &tuning)
{
    designs_->designFor(chainConfigFor(tuning.frequencyHz, tuning.mode));
}

std::optional<double> SimulatedSource::expectedPowerMw(const Tuning &tuning) const
{
    const auto design = designs_->designFor(chainConfigFor(tuning.frequencyHz, tuning.mode));
    return expectedChannelPowerMw(tuning, sceneTime(), *design);
}

double SimulatedSource::sceneTime() const
{
    // The steady clock keeps changes of the wall clock from moving the scene.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - openedAt_).count();
}

} // namespace kvband
