// The simulated band under the receiver core: each stream's baseband from
// the scene at that stream's time, the filters the band's chain choice
// needs, and what the meters show while no chain measures (the scene's
// expected channel power). Scene time runs from the receiver's opening.
#pragma once

#include "chain_kind.h"
#include "channel_design.h"

#include <chrono>
#include <memory>
#include <optional>

namespace kvband {

class SimulatedSource final : public kvreceiver::ChainKind {
public:
    explicit SimulatedSource(std::shared_ptr<kvchain::DesignCache> designs);

    std::unique_ptr<kvreceiver::KindBaseband> openBaseband() override;
    void prepare(const kvreceiver::Tuning &tuning) override;
    std::optional<double> expectedPowerMw(const kvreceiver::Tuning &tuning) const override;

private:
    double sceneTime() const;

    const std::shared_ptr<kvchain::DesignCache> designs_; // shared with every other open simulated receiver
    const std::chrono::steady_clock::time_point openedAt_ = std::chrono::steady_clock::now();
};

} // namespace kvband
