// What one core of this machine can do at most, measured here and now, so
// that a stage's cost can be set against what it must at least spend: its
// multiply-adds at the fused multiply-add peak, its bytes at the copy
// bandwidth of the cache its data lives in.
#pragma once

namespace kvbench {

struct MachineFloors {
    double multiplyAddsPerSecond = 0; // real multiply-adds, eight lanes, both pipes full
    double l1BytesPerSecond = 0;      // bytes copied (read once, written once) within L1
    double l2BytesPerSecond = 0;      // the same for a block that lives in L2
};

// Takes about a second. The multiply-add peak is 0 where the CPU runs no
// AVX2 and FMA.
MachineFloors measureMachineFloors();

} // namespace kvbench
