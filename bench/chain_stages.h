// Where a job's time goes in the receiver chain: each stage on its own, fed
// as the chain feeds it (the same blocks, at its own rate), timed, and set
// against its floor: its arithmetic at the multiply-add peak or its bytes at
// the copy bandwidth, whichever is more.
#pragma once

#include "channel_design.h"
#include "machine_floors.h"
#include "sdr_front_end.h"

#include <optional>
#include <string>
#include <vector>

namespace kvbench {

struct StageCost {
    std::string name;
    double ms = 0;      // CPU per second of 8 kHz audio
    double floorMs = 0; // the least it could cost
};

std::vector<StageCost> stageCosts(const kvchain::ChannelDesign &design,
                                  const std::optional<kvchain::FrontEndPlan> &plan, double seconds,
                                  const MachineFloors &floors);

} // namespace kvbench
